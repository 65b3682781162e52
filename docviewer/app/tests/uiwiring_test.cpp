// The pointer of the running program reaches the engine-drawn controls through the application's
// dispatch state: the queued events of a tick each dispatched in turn, the document view as the
// control under every point of the view that nothing above it takes, a control placed over the
// view taking its presses alone, a press and release between two ticks still arriving as a pair,
// presses held back while a message shows, and the widget tree's per-tick animation surviving a
// routine that ends widgets.
#include "app_internal.h"
#include "host_texts.h"
#include "paged_doc_hooks.h"
#include "test_skin.h"
#include "tree_pixels.h"
#include "ui/ui_button.h"
#include "ui/ui_control.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"
#include "ui/ui_widget.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

const uint32_t kGrey = 0x808080;

struct Pans {
    static Pans *current;
    std::vector<std::vector<int32_t>> moves; /* dx, dy, moving */
    static int pan(AppContext *, int32_t dx, int32_t dy, int moving)
    {
        current->moves.push_back({dx, dy, moving});
        return 1;
    }
    int32_t sumY() const
    {
        int32_t s = 0;
        for (const auto &m : moves)
            s += m[1];
        return s;
    }
};
Pans *Pans::current = nullptr;

struct Wiring : ::testing::Test {
    AppContext app{};
    App_RunState run{};
    App_Settings settings{};
    UiScreen screen{};
    UiSkin *skin = nullptr;
    Pans pans;
    std::vector<int> activations;
    int panelStandIn = 0;

    void SetUp() override
    {
        g_clock = 10000;
        App_setClock(testClock);
        App_setHostServices(&kHost);
        Pans::current = &pans;
        screen.width = 240;
        screen.height = 320;
        app.screen = &screen;
        app.settings = &settings;
        app.mode = APP_MODE_DOCUMENT;
        app.runState = &run;
        ASSERT_EQ(App_InputQueue_init(&run.input), 0);
        run.inputMade = 1;
        ASSERT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        app.root = UiWidget_create(app.uiTree, nullptr, 0, 0, 240, 320, 0);
        app.root->draw = [](UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, 0xffffff); };
        app.backgroundLayer = UiWidget_create(app.uiTree, app.root, 0, 0, 240, 320, 0);
        ASSERT_EQ(UiDocView_create(&app, 240, 320, &app.docView), 0);
        app.docView->pan = Pans::pan;
        app.docView->linkAt = nullptr;
        app.docView->pages = UiDocView_PageOps{};
        skin = testSkin(app.uiTree, {{10, 20, 20, kGrey}});
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(UiPointerState_create(&app.pointerState), 0);
        ASSERT_EQ(App_makeViewControl(&app), 0);
        ASSERT_NE(app.viewControl, nullptr);
    }
    void TearDown() override
    {
        UiPointerState_destroy(app.pointerState);
        UiDocView_destroy(app.docView);
        UiTree_destroy(app.uiTree);
        UiSkin_destroy(skin);
        App_InputQueue_final(&run.input);
        App_setHostServices(nullptr);
        App_setClock(nullptr);
    }
    // The facade's side: events queued as the shell's window hands them over.
    void queue(int phase, int x, int y, int buttons = 1)
    {
        App_PointerEvent e = {phase, x, y, phase == APP_POINTER_RELEASE ? 0 : buttons};
        Pal_Mutex_lock(&run.input.mutex);
        App_PointerQueue_push(&run.pointer, &e);
        Pal_Mutex_unlock(&run.input.mutex);
    }
    // A drag as a finger makes it: a sample for each tick.
    void drag(int x, int fromY, int toY, int steps)
    {
        queue(APP_POINTER_PRESS, x, fromY);
        tick();
        for (int i = 1; i <= steps; i++) {
            queue(APP_POINTER_MOVE, x, fromY + (toY - fromY) * i / steps);
            tick();
        }
        queue(APP_POINTER_RELEASE, x, toY);
    }
    // One tick's pointer work, 40 ms after the last.
    void tick()
    {
        g_clock += 40;
        App_pumpPointer(&app);
    }
    UiButton *button(UiWidget *parent, int x, int y)
    {
        UiButton *b = nullptr;
        EXPECT_EQ(UiButton_createFromSkin(&app, skin, &b, parent, x, y, 10, nullptr), 0);
        if (b)
            UiButton_setActivation(b, [](UiButton *, void *arg, int released) {
                ((Wiring *)arg)->activations.push_back(released);
            }, this);
        return b;
    }
};

} // namespace

TEST_F(Wiring, ADragOnTheViewPansThePage)
{
    drag(120, 250, 50, 10);
    tick();
    ASSERT_FALSE(pans.moves.empty()) << "the drag never reached the document view";
    // The page follows the finger up by the whole drag (the jitter filter only steadies the
    // first samples of the touch).
    EXPECT_EQ(pans.sumY(), -200);
    EXPECT_FALSE(app.pointerState->buttonDown);
    EXPECT_EQ(app.pointerState->pressCount, 0);
    // Samples of one tick come to the controls as one move (the queue keeps the newest): the
    // first move of a touch is steadied half-way, later ones are taken as they come.
    pans.moves.clear();
    queue(APP_POINTER_PRESS, 120, 250);
    queue(APP_POINTER_MOVE, 120, 200);
    queue(APP_POINTER_MOVE, 120, 150);
    tick();
    EXPECT_EQ(pans.sumY(), -50);
    queue(APP_POINTER_MOVE, 120, 100);
    queue(APP_POINTER_RELEASE, 120, 100);
    tick();
    EXPECT_EQ(pans.sumY(), -150);
}

TEST_F(Wiring, AButtonOverTheViewTakesItsPressesAndTheViewTheRest)
{
    UiButton *b = button(app.docView->widget, 100, 100);
    ASSERT_NE(b, nullptr);
    // Held down: the button shows its pressed (bright) look on the screen.
    queue(APP_POINTER_PRESS, 110, 110);
    tick();
    TreePixels held(240, 320);
    held.draw(app.uiTree);
    held.save("wiring_button_held");
    EXPECT_EQ(held.at(110, 110), 0xffff);
    queue(APP_POINTER_MOVE, 110, 60);
    queue(APP_POINTER_MOVE, 110, 30);
    queue(APP_POINTER_MOVE, 110, 20);
    queue(APP_POINTER_RELEASE, 110, 20);
    tick();
    EXPECT_EQ(activations, std::vector<int>{0}) << "the button's press was not its own";
    EXPECT_TRUE(pans.moves.empty()) << "the view moved the page for a press on the button";
    TreePixels after(240, 320);
    after.draw(app.uiTree);
    EXPECT_EQ(after.at(110, 110), Ui_rgb565(kGrey));

    // A tap on the button activates it on press and release; a drag beside it pans.
    activations.clear();
    queue(APP_POINTER_PRESS, 105, 105);
    queue(APP_POINTER_RELEASE, 105, 105);
    tick();
    EXPECT_EQ(activations, (std::vector<int>{0, 1}));
    drag(30, 250, 150, 5);
    tick();
    EXPECT_LT(pans.sumY(), -50);
    EXPECT_EQ(activations.size(), 2u);
    UiButton_release(&b);
}

// A finger held still on a button sends nothing more, yet each tick reports it (and asks for the
// next tick): the button shows its tip once held past its delay.
TEST_F(Wiring, AFingerHeldStillIsReportedEveryTick)
{
    UiButton *b = button(app.docView->widget, 100, 100);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(UiButton_change(b, UI_BUTTON_CHANGE_TIP, [] {
                  static UiButtonChange v{};
                  v.tip = (char16_t *)u"Tip";
                  return &v;
              }(), nullptr),
              0);
    queue(APP_POINTER_PRESS, 110, 110);
    tick();
    EXPECT_TRUE(app.pointerBusy);
    int ticks = 0;
    for (; ticks < 20 && !b->tipBubble; ticks++)
        tick(); /* 40 ms each */
    ASSERT_NE(b->tipBubble, nullptr) << "a press held still never showed the tip";
    EXPECT_EQ(ticks, 11) << "the tip did not come at the first tick past its 400 ms";
    EXPECT_TRUE(app.pointerBusy);
    queue(APP_POINTER_RELEASE, 110, 110);
    tick();
    EXPECT_FALSE(app.pointerBusy);
    EXPECT_EQ(b->tipBubble, nullptr);
    EXPECT_EQ(activations, (std::vector<int>{0, 1}));
    UiButton_release(&b);
}

TEST_F(Wiring, APressAndReleaseBetweenTwoTicksStillArriveAsAPair)
{
    UiButton *b = button(app.docView->widget, 100, 100);
    ASSERT_NE(b, nullptr);
    // The application's own entry points: both buttons changes come before the tick's dispatch.
    App_feedPointerMove(&app, 110, 110);
    App_setPointerButtons(&app, UI_BUTTON_DOWN);
    App_setPointerButtons(&app, 0);
    App_dispatchPointer(&app);
    EXPECT_EQ(activations, (std::vector<int>{0, 1}));
    // The active control is the button now; keys reach it through the context.
    EXPECT_EQ(app.pointerState->activeCount, 1);
    activations.clear();
    EXPECT_EQ(App_keyToActive(&app, 0x60), 1);
    EXPECT_EQ(activations, (std::vector<int>{0, 1}));
    App_setActive(&app, nullptr);
    EXPECT_EQ(App_keyToActive(&app, 0x60), 0);
    UiButton_release(&b);
}

TEST_F(Wiring, WhileAMessageShowsANewPressReachesNothingButOneGoingOnEnds)
{
    UiButton *b = button(app.docView->widget, 100, 100);
    ASSERT_NE(b, nullptr);
    // A tap on the button and a drag on the page, in one tick.
    auto tapButtonAndDrag = [&] {
        queue(APP_POINTER_PRESS, 110, 110);
        queue(APP_POINTER_RELEASE, 110, 110);
        drag(30, 250, 150, 5);
        tick();
    };
    app.messagePanel = reinterpret_cast<MessagePanel *>(&panelStandIn);
    tapButtonAndDrag();
    EXPECT_TRUE(activations.empty());
    EXPECT_TRUE(pans.moves.empty());

    // A drag that began before the message still gets its moves and its release.
    app.messagePanel = nullptr;
    queue(APP_POINTER_PRESS, 30, 250);
    queue(APP_POINTER_MOVE, 30, 240);
    tick();
    app.messagePanel = reinterpret_cast<MessagePanel *>(&panelStandIn);
    queue(APP_POINTER_MOVE, 30, 200);
    queue(APP_POINTER_MOVE, 30, 150);
    queue(APP_POINTER_RELEASE, 30, 150);
    tick();
    EXPECT_LT(pans.sumY(), -50);
    EXPECT_FALSE(app.pointerState->buttonDown);

    // Outside document mode the page is out of sight (leaving the mode hides it) and nothing of
    // it is pressed either; the explorer's own controls take the presses there.
    app.messagePanel = nullptr;
    app.mode = APP_MODE_EXPLORER;
    UiWidget_setVisible(app.docView->widget, 0);
    pans.moves.clear();
    tapButtonAndDrag();
    EXPECT_TRUE(activations.empty());
    EXPECT_TRUE(pans.moves.empty());
    UiButton_release(&b);
}

TEST_F(Wiring, TheViewsControlGoesWithTheViewAndLeavesTheListsEmpty)
{
    queue(APP_POINTER_PRESS, 120, 200);
    tick();
    ASSERT_EQ(app.pointerState->pressCount, 1);
    EXPECT_EQ(app.pointerState->press[0], app.viewControl);
    UiDocView_destroy(app.docView);
    app.docView = nullptr;
    EXPECT_EQ(app.viewControl, nullptr);
    EXPECT_EQ(app.pointerState->press[0], nullptr);
    EXPECT_EQ(app.pointerState->active[0], nullptr);
    // The rest of the press goes nowhere, and nothing reads the freed control.
    queue(APP_POINTER_MOVE, 120, 100);
    queue(APP_POINTER_RELEASE, 120, 100);
    tick();
    EXPECT_TRUE(pans.moves.empty());
}

namespace {

struct ThreePages : PagedDocHooks<ThreePages> {
    int32_t count = 3, page = 1;
    int32_t rect[4] = {0, 0, 240, 600};
    std::vector<int32_t> asked;
    static ThreePages *current;
};
ThreePages *ThreePages::current = nullptr;

// The running program's tick for the view: the queued pointer work, then the view's own step
// (the bottom strip's turn is decided there).
struct PagedWiring : Wiring {
    ThreePages pages;
    void SetUp() override
    {
        Wiring::SetUp();
        ThreePages::current = &pages;
        app.docView->pages = UiDocView_PageOps{ThreePages::pageCount, ThreePages::currentPage, ThreePages::goTo,
                                             ThreePages::pageRect, nullptr, nullptr};
        UiDocView_setPageTurning(app.docView, 1, 0); /* on, as the default settings have it */
        viewTick(); /* the band with the page strip settles in */
    }
    void viewTick()
    {
        tick();
        App_TickResult r{};
        r.frames = 1;
        r.elapsedMs = 40;
        UiDocView_animate(app.docView, &r);
    }
    int32_t stripY() const { return UiDocView_pageHeight(app.docView) - 10; }
};

} // namespace

// A flick up that starts in the bottom strip, its release in the same tick as its move, scrolls
// the page like any drag; the same quick gesture sideways still turns the page.
TEST_F(PagedWiring, AQuickFlickUpFromTheBottomStripScrollsAndDoesNotTurn)
{
    const int32_t y = stripY();
    queue(APP_POINTER_PRESS, 120, y);
    viewTick();
    EXPECT_EQ(app.docView->pageTurn, 2);
    queue(APP_POINTER_MOVE, 120, y - 40);
    queue(APP_POINTER_MOVE, 120, y - 90);
    queue(APP_POINTER_RELEASE, 120, y - 90);
    viewTick();
    EXPECT_EQ(pages.page, 1) << "a vertical flick near the bottom turned the page";
    EXPECT_TRUE(pages.asked.empty());
    EXPECT_LT(pans.sumY(), -12) << "the flick did not scroll the page";
    EXPECT_EQ(app.docView->pageTurn, 1);
    EXPECT_FALSE(app.docView->pressed);

    pans.moves.clear();
    queue(APP_POINTER_PRESS, 200, y);
    viewTick();
    queue(APP_POINTER_MOVE, 150, y);
    queue(APP_POINTER_MOVE, 100, y);
    queue(APP_POINTER_RELEASE, 100, y);
    viewTick();
    EXPECT_EQ(pages.page, 2) << "a swipe to the left did not go on to the next page";
    EXPECT_EQ(app.docView->pageTurn, 1);
}

// The window reports a pointer at -1, -1 while a dialog or view covers the document: a press
// there is nowhere on the page, so nothing is pressed (it would otherwise land in the corner and
// a tap there follow a link), and a press going on is not dragged into the corner either.
TEST_F(Wiring, APointerOffTheDocumentPressesNothing)
{
    static int lookups;
    lookups = 0;
    app.docView->linkAt = [](AppContext *, int32_t, int32_t) -> char16_t * {
        lookups++;
        return nullptr;
    };
    queue(APP_POINTER_PRESS, -1, -1);
    tick();
    EXPECT_FALSE(app.pointerState->buttonDown);
    EXPECT_EQ(app.pointerState->pressCount, 0);
    queue(APP_POINTER_RELEASE, -1, -1);
    tick();
    EXPECT_EQ(lookups, 0) << "a press off the document reached the view";
    EXPECT_TRUE(pans.moves.empty());

    queue(APP_POINTER_PRESS, 120, 200);
    queue(APP_POINTER_MOVE, 120, 150);
    tick();
    const int32_t moved = pans.sumY();
    EXPECT_LT(moved, 0);
    queue(APP_POINTER_MOVE, -1, -1);
    tick();
    EXPECT_EQ(pans.sumY(), moved) << "a point off the document dragged the page to the corner";
    queue(APP_POINTER_RELEASE, -1, -1);
    tick();
    EXPECT_FALSE(app.pointerState->buttonDown);
}

namespace {

struct Animated {
    UiWidget *self = nullptr, *victim = nullptr;
    int calls = 0;
    bool endSelf = false;
};

int animateEnding(void *arg, int, uint32_t)
{
    Animated *a = (Animated *)arg;
    a->calls++;
    if (a->victim) {
        UiWidget_destroy(a->victim);
        a->victim = nullptr;
    }
    if (a->endSelf)
        UiWidget_destroy(a->self);
    return 1;
}

} // namespace

// A routine that ends its own widget and the sibling after it (a slide that has arrived, a panel
// closing another): the sibling is not visited, the others still are, and nothing is read freed.
TEST(WidgetAnimation, ARoutineMayEndItsOwnWidgetAndItsSiblings)
{
    UiTree *tree = nullptr;
    ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
    UiWidget *root = UiWidget_create(tree, nullptr, 0, 0, 240, 320, 0);
    Animated first, second, third;
    UiWidget *w1 = UiWidget_create(tree, root, 0, 0, 10, 10, 0);
    UiWidget *w2 = UiWidget_create(tree, root, 0, 0, 10, 10, 0);
    UiWidget *w3 = UiWidget_create(tree, root, 0, 0, 10, 10, 0);
    UiWidget *inner = UiWidget_create(tree, w1, 0, 0, 5, 5, 0);
    Animated innerA;
    first.self = w1;
    first.endSelf = true;
    first.victim = w2;
    second.self = w2;
    third.self = w3;
    innerA.self = inner;
    w1->animate = w2->animate = w3->animate = inner->animate = animateEnding;
    w1->animateArg = &first;
    w2->animateArg = &second;
    w3->animateArg = &third;
    inner->animateArg = &innerA;
    EXPECT_EQ(UiTree_animate(tree, 1, 40), 1);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0) << "a sibling ended before its turn was still animated";
    EXPECT_EQ(innerA.calls, 0) << "the children of an ended widget were still animated";
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(root->firstChild, w3);
    EXPECT_EQ(UiTree_animate(tree, 1, 40), 1);
    EXPECT_EQ(third.calls, 2);
    UiTree_destroy(tree);
}
