// The document view's own input paths: page turning by swipes and a held slide in its bottom
// strip, the select key's long press, the modifier keys that give the pointer to the document or
// make a press zoom-drag, and the glides that bring a rectangle or a point of the document into view.
#include "app_internal.h"
#include "host_texts.h"
#include "paged_doc_hooks.h"
#include "ui/ui_docview.h"
#include "ui/ui_gesture.h"
#include "ui/ui_widget.h"
#include "ustring.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Pages : PagedDocHooks<Pages> {
    int32_t count = 5, page = 0;
    int32_t rect[4] = {0, 0, 240, 600};
    std::vector<int32_t> asked;
    static Pages *current;
};
Pages *Pages::current = nullptr;

char16_t *text(int id) { return id == DOCVIEW_PAGE_TEXT_ID ? Ustring_strdup(u"Page ") : nullptr; }
const App_HostServices kPageHost = {text, nullptr, measure, nullptr};

struct Calls {
    int32_t panX = 0, panY = 0, pans = 0;
    std::vector<int32_t> zooms; /* scale, x, y, moving */
    std::vector<std::string> doc;
    int longPresses = 0;
    std::vector<int> activations;
    int linkMode = 0;
};
Calls *g_calls = nullptr;

struct View {
    AppContext app{};
    App_Settings settings{};
    UiDocView *view = nullptr;
    Pages pages;
    Calls calls;
    View()
    {
        Pages::current = &pages;
        g_calls = &calls;
        g_clock = 1000;
        App_setHostServices(&kPageHost);
        App_setClock(testClock);
        app.settings = &settings;
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        EXPECT_EQ(UiDocView_create(&app, 240, 300, &view), 0);
        view->pages = UiDocView_PageOps{Pages::pageCount, Pages::currentPage, Pages::goTo, Pages::pageRect, nullptr,
                                      nullptr};
        view->pan = [](AppContext *, int32_t dx, int32_t dy, int) {
            g_calls->panX += dx;
            g_calls->panY += dy;
            g_calls->pans++;
            return 1;
        };
        view->zoomTo = [](AppContext *, int32_t z, int32_t x, int32_t y, int moving) {
            g_calls->zooms.insert(g_calls->zooms.end(), {z, x, y, moving});
            return 1;
        };
        view->docPointer = [](AppContext *, int code, int32_t x, int32_t y) {
            g_calls->doc.push_back(std::to_string(code) + "@" + std::to_string(x) + "," + std::to_string(y));
            return 0;
        };
        view->longPressed = [](AppContext *) { g_calls->longPresses++; };
        view->activate = [](AppContext *, int follow) {
            g_calls->activations.push_back(follow);
            return 0;
        };
        view->linkMode = [](AppContext *) { return g_calls->linkMode; };
        tick(0); /* the band with the page strip settles in */
    }
    ~View()
    {
        UiDocView_destroy(view);
        UiTree_destroy(app.uiTree);
        App_setClock(nullptr);
        App_setHostServices(nullptr);
    }
    int tick(uint32_t ms)
    {
        g_clock += ms;
        App_TickResult r{};
        r.elapsedMs = ms ? ms : 40;
        UiDocView_animate(view, &r);
        return r.busy;
    }
    void pointer(int phase, int32_t x, int32_t y) { UiDocView_pointer(view, phase, x, y, g_clock, 0); }
    std::u16string counter() const { return view->pageText ? std::u16string(view->pageText) : u""; }
    int32_t stripY() const { return UiDocView_pageHeight(view) - 10; }
};
} // namespace

TEST(DocViewPageTurning, SwipesInTheBottomStripTurnPagesWithinTheDocument)
{
    const struct {
        int32_t from, dx, to;
        const char16_t *counter;
    } cases[] = {
        {2, -60, 3, u"Page 4/5"}, /* to the left: the next page */
        {2, 60, 1, u"Page 2/5"},  /* to the right: the previous one */
        {4, -60, 4, u"Page 5/5"}, /* the last page stays, the counter shows */
        {0, 60, 0, u"Page 1/5"},
        {2, -20, 2, u""},         /* under 32 pixels: a tap, no turn */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " by " << c.dx);
        View t;
        UiDocView_setPageTurning(t.view, 1, 12200);
        t.pages.page = c.from;
        t.pointer(1, 150, t.stripY());
        t.tick(40);
        t.pointer(2, 150 + c.dx, t.stripY());
        t.tick(40);
        t.pointer(3, 150 + c.dx, t.stripY());
        t.tick(40);
        EXPECT_EQ(t.pages.page, c.to);
        EXPECT_EQ(t.counter(), c.counter);
        EXPECT_EQ(t.calls.panX, 0); /* the page itself never moved */
        EXPECT_EQ(t.view->pageTurn, 1);
    }
}

TEST(DocViewPageTurning, AHeldPressSlidesAPagePerFourteenPixels)
{
    View t;
    UiDocView_setPageTurning(t.view, 1, 12200);
    t.pages.page = 1;
    t.pointer(1, 150, t.stripY());
    EXPECT_TRUE(t.tick(1000)); /* still timing */
    EXPECT_EQ(t.view->pageTurn, 2);
    t.tick(300);
    EXPECT_EQ(t.view->pageTurn, 3);
    t.pointer(2, 136, t.stripY());
    t.tick(40);
    EXPECT_EQ(t.pages.page, 2);
    t.pointer(2, 122, t.stripY());
    t.tick(40);
    EXPECT_EQ(t.pages.page, 3);
    EXPECT_EQ(t.counter(), u"Page 4"); /* without the total while sliding */
    t.pointer(2, 0, t.stripY()); /* a place past the last page turns nothing */
    t.tick(40);
    EXPECT_EQ(t.pages.page, 3);
    t.pointer(2, 164, t.stripY()); /* back to the right, before the slide's start */
    t.tick(40);
    EXPECT_EQ(t.pages.page, 0);
    t.pointer(3, 164, t.stripY());
    t.tick(40);
    EXPECT_EQ(t.pages.page, 0); /* the release turns nothing more */
    EXPECT_EQ(t.view->pageTurn, 1);
    EXPECT_EQ((std::vector<int32_t>{2, 3, 0}), t.pages.asked);
}

TEST(DocViewPageTurning, MovedUpOutOfTheStripItDragsThePageFromThePress)
{
    View t;
    UiDocView_setPageTurning(t.view, 1, 12200);
    const int32_t y = t.stripY();
    t.pointer(1, 100, y);
    t.pointer(2, 104, y - 20);
    t.tick(40);
    EXPECT_EQ(t.view->pageTurn, 1);
    EXPECT_EQ(t.view->gesture->state, UI_GESTURE_DRAG);
    t.pointer(2, 104, y - 60);
    EXPECT_EQ(t.calls.panY, -60); /* the whole way from the press */
    t.pointer(3, 104, y - 60);
    EXPECT_EQ(t.pages.page, 0);
    // Without page turning the same press drags at once.
    View off;
    off.pointer(1, 100, y);
    off.pointer(2, 100, y - 30);
    EXPECT_EQ(off.calls.panY, -30);
}

TEST(DocViewSelect, AHeldSelectBecomesALongPressAQuickOneFollowsTheLink)
{
    View t;
    UiDocView_handleKey(t.view, 0x74); /* select pressed and held */
    EXPECT_TRUE(t.tick(500));
    EXPECT_EQ(t.calls.longPresses, 0);
    t.tick(201);
    EXPECT_EQ(t.calls.longPresses, 1);
    t.tick(1000);
    EXPECT_EQ(t.calls.longPresses, 1); /* told once */
    UiDocView_handleKey(t.view, 0x4c);
    EXPECT_TRUE(t.calls.activations.empty());
    UiDocView_handleKey(t.view, 0x74);
    t.tick(300);
    UiDocView_handleKey(t.view, 0x4c);
    EXPECT_EQ(t.calls.activations, std::vector<int>{1});
    t.tick(1000);
    EXPECT_EQ(t.calls.longPresses, 1);
    // A plain press activates, unless the document's link mode is 2.
    UiDocView_handleKey(t.view, 0x64);
    EXPECT_EQ(t.calls.activations, (std::vector<int>{1, 0}));
    t.calls.linkMode = 2;
    UiDocView_handleKey(t.view, 0x64);
    EXPECT_EQ(t.calls.activations.size(), 2u);
}

TEST(DocViewLatches, TheDocumentModifierGivesThePointerToTheDocument)
{
    View t;
    UiDocView_handleKey(t.view, 0x100000 | 0x30);
    t.pointer(1, 50, 60);
    t.pointer(2, 80, 60);
    t.pointer(3, 80, 60);
    EXPECT_EQ(t.calls.doc, (std::vector<std::string>{"1@50,239", "4@80,239", "3@80,239", "3@80,239"}));
    EXPECT_EQ(t.calls.pans, 0);
    EXPECT_EQ(t.view->gesture->state, UI_GESTURE_IDLE);
    UiDocView_handleKey(t.view, 0x100000 | 0x8);
    t.pointer(1, 50, 60);
    t.pointer(2, 80, 60);
    EXPECT_EQ(t.calls.panX, 30);
    EXPECT_EQ(t.calls.doc.size(), 4u);
}

TEST(DocViewLatches, TheZoomModifierMakesAPressAZoomDrag)
{
    View t;
    UiDocView_handleKey(t.view, 0x200000 | 0x30);
    t.pointer(1, 120, 150);
    EXPECT_EQ(t.view->gesture->state, UI_GESTURE_ZOOM_DRAG);
    t.pointer(3, 120, 150);
    UiDocView_handleKey(t.view, 0x200000 | 0x8);
    t.pointer(1, 120, 150);
    EXPECT_EQ(t.view->gesture->state, UI_GESTURE_DRAG);
}

TEST(DocViewGlides, ARectangleOffScreenGlidesToTheMiddleThenZooms)
{
    View t;
    // Document coordinates count up from the view's bottom: this box lies below the view.
    const int32_t below[4] = {20, -200, 60, -100};
    UiDocView_ensureVisible(t.view, below, 0x20000);
    EXPECT_EQ(t.view->gesture->state, UI_GESTURE_GLIDE);
    for (int i = 0; i < 20 && t.view->gesture->state == UI_GESTURE_GLIDE; i++)
        t.tick(40);
    EXPECT_EQ(t.view->gesture->state, UI_GESTURE_IDLE);
    // Its centre (40, 450 from the top) comes to the view's middle (120, 150).
    EXPECT_NEAR(t.calls.panX, 80, 2);
    EXPECT_NEAR(t.calls.panY, -300, 2);
    ASSERT_EQ(t.calls.zooms.size(), 4u);
    EXPECT_EQ(t.calls.zooms[0], 0x20000);

    View inside;
    const int32_t shown[4] = {20, 100, 60, 200};
    UiDocView_ensureVisible(inside.view, shown, 0);
    EXPECT_EQ(inside.view->gesture->state, UI_GESTURE_IDLE); /* in view and no zoom: nothing */
    UiDocView_ensureVisible(inside.view, shown, 0x18000);
    EXPECT_EQ((std::vector<int32_t>{0x18000, 40, 150, 0}), inside.calls.zooms); /* around its centre */
    EXPECT_EQ(inside.calls.pans, 0);
}

TEST(DocViewGlides, APointOffScreenComesBackToTheMiddle)
{
    View t;
    UiDocView_showPoint(t.view, 100, 150); /* on screen: nothing */
    EXPECT_EQ(t.view->gesture->state, UI_GESTURE_IDLE);
    UiDocView_showPoint(t.view, 400, 150);
    EXPECT_EQ(t.view->gesture->state, UI_GESTURE_GLIDE);
    for (int i = 0; i < 20 && t.view->gesture->state == UI_GESTURE_GLIDE; i++)
        t.tick(40);
    EXPECT_NEAR(t.calls.panX, -280, 2);
    EXPECT_NEAR(t.calls.panY, 1, 2);
    EXPECT_TRUE(t.calls.zooms.empty());
}
