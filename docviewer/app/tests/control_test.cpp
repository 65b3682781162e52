// Controls, hit regions and the pointer state: which controls lie under a point, what each gets
// from a tick's dispatch, and that a control ending itself in its own handler is safe.
#include "ui/ui_control.h"
#include "ui/ui_widget.h"
#include "pal_mem.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One call of onPointer as the handler saw it; x and y are relative to the control's own corner.
// The name is copied, so an entry can still be read after its control has been freed.
struct Event {
    std::string who;
    int kind, x, y, topmost, notFirst;
};

// The fixture owns one of these and every control made by make() writes to it, so the order of
// entries across controls is the order of delivery. A hover entry is the name, "+" for joining or
// "-" for leaving, then the previous control's name if one was passed; a key entry is the name,
// ":" and the flags in decimal.
struct Log {
    std::vector<Event> pointer;
    std::vector<std::string> hover, keys;
};

// The head must stay the first member: the handlers, freeTest and the tests turn a UiControl
// pointer into a TestControl pointer by a plain cast.
struct TestControl {
    UiControl head;
    std::string name;
    Log *log;
    bool releaseOnPress;
    TestControl **self; /* nulled when freed */
    // The start value -1 equals neither 0 nor 1, so a control ends nothing on hover unless a test
    // sets this.
    int endOnHover = -1;   /* as it joins (1) or leaves (0) the active list it ends... */
    UiControl *victim = nullptr; /* ...this control (itself when null) */
};

// The free routine given to UiControl_init. It deletes the whole TestControl, matching the new in
// make(), and clears the test's pointer first, which lets a test see whether the control has been
// freed.
void freeTest(UiControl *c)
{
    TestControl *t = (TestControl *)c;
    if (t->self)
        *t->self = nullptr;
    delete t;
}

int onPointer(UiControl *c, int kind, int32_t x, int32_t y, int topmost, int, int notFirst)
{
    TestControl *t = (TestControl *)c;
    // Logged before any release, so a control that ends itself still leaves its press in the log.
    t->log->pointer.push_back({t->name, kind, x, y, topmost, notFirst});
    if (kind == UI_POINTER_PRESS && t->releaseOnPress) {
        // UiControl_release takes the address of a pointer, so a local copy is handed over.
        // Nothing after the call reads t or c's fields.
        UiControl *me = c;
        UiControl_release(&me);
    }
    return 1;
}

void onHover(UiControl *c, int inside, UiControl *previous)
{
    TestControl *t = (TestControl *)c;
    t->log->hover.push_back(t->name + (inside ? "+" : "-") + (previous ? ((TestControl *)previous)->name : ""));
    if (t->endOnHover == inside) {
        UiControl *gone = t->victim ? t->victim : c;
        // Disarmed before the release: t may be gone once it returns, and a hover call made during
        // it must not release a second time.
        t->endOnHover = -1;
        UiControl_release(&gone);
    }
}

int onKey(UiControl *c, uint32_t flags)
{
    TestControl *t = (TestControl *)c;
    t->log->keys.push_back(t->name + ":" + std::to_string(flags));
    return 1;
}

// Gives each test a new tree with a root widget of 240 by 320, a pointer state and an empty log.
// The tests pass the same 240 by 320 to dispatch as the screen size.
struct UiControlTest : ::testing::Test {
    UiTree *tree = nullptr;
    UiPointerState *ps = nullptr;
    Log log;

    void SetUp() override
    {
        ASSERT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
        ASSERT_NE(UiWidget_create(tree, nullptr, 0, 0, 240, 320, 0), nullptr);
        ASSERT_EQ(UiPointerState_create(&ps), 0);
    }
    void TearDown() override
    {
        UiPointerState_destroy(ps);
        UiTree_destroy(tree);
    }
    // A control at (x, y) with a rectangle region of w by h at its corner.
    TestControl *make(const char *name, int x, int y, int w, int h, UiWidget *parent = nullptr, TestControl **self = nullptr)
    {
        // The empty braces zero the head and the flags, so releaseOnPress starts false.
        TestControl *t = new TestControl{};
        t->name = name;
        t->log = &log;
        t->self = self;
        // The region is relative to the control, but x and y are screen coordinates even with a
        // parent: an inner control made at (20, 20) in an outer one at (10, 10) is hit at (25,
        // 25), not first at (30, 30). A nonzero result means failure; the block is then deleted
        // here and the caller gets null.
        if (UiControl_init(nullptr, &t->head, freeTest, tree, parent, UiRegion_createRect(0, 0, w, h), x, y)) {
            delete t;
            return nullptr;
        }
        t->head.pointer = onPointer;
        t->head.hover = onHover;
        t->head.key = onKey;
        return t;
    }
    // Gives the names under a point in the order UiTree_hitList returns them. The array is the
    // caller's to free, but the controls in it are not. The cast needs every control in the tree
    // to come from make().
    std::vector<std::string> hitNames(int x, int y)
    {
        int n = 0;
        UiControl **list = UiTree_hitList(tree, x, y, &n);
        std::vector<std::string> names;
        for (int i = 0; i < n; i++)
            names.push_back(((TestControl *)list[i])->name);
        Pal_Mem_free(list);
        return names;
    }
    void tap(int x, int y) /* press and release, each seen by its own tick */
    {
        // The move goes first because the press is taken at the last position fed; a move fed
        // after the press is ignored until a dispatch.
        UiPointerState_feedMove(ps, x, y);
        UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
        UiPointerState_dispatch(ps, tree, 240, 320);
        UiPointerState_setButtons(ps, 0);
        UiPointerState_dispatch(ps, tree, 240, 320);
    }
};

TEST(UiRegion, EdgesAndShapes)
{
    struct Case {
        UiRegion *r;
        int x, y, hits;
    };
    // Covers x 10 to 39 and y 20 to 59: the near edges belong to the box, while x 40 and y 60 are
    // already outside.
    UiRegion *rect = UiRegion_createRect(10, 20, 30, 40);
    // Negative sizes extend left and up from the corner: 40 - 30 = 10 and 60 - 40 = 20, stored as
    // a box with a positive width. The circle below likewise drops the sign of its radius.
    UiRegion *turned = UiRegion_createRect(40, 60, -30, -40); /* the same box */
    UiRegion *circle = UiRegion_createCircle(50, 50, -5);
    ASSERT_TRUE(rect && turned && circle);
    EXPECT_EQ(turned->x, 10);
    EXPECT_EQ(turned->width, 30);
    EXPECT_EQ(circle->radius, 5);
    // For the circle the edge counts as inside: (53, 54) is 9 + 16 = 25 from the centre in
    // squares, equal to 5 * 5, while (54, 54) gives 32 and misses.
    const Case cases[] = {
        {rect, 10, 20, 1},  {rect, 39, 59, 1},  {rect, 40, 30, 0},  {rect, 20, 60, 0},  {rect, 9, 30, 0},
        {turned, 10, 20, 1}, {turned, 39, 59, 1}, {turned, 40, 59, 0},
        {circle, 55, 50, 1}, {circle, 50, 45, 1}, {circle, 54, 54, 0}, {circle, 53, 54, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UiRegion_contains(c.r, c.x, c.y), c.hits) << c.x << "," << c.y;
    UiRegion_setEnabled(rect, 0);
    EXPECT_EQ(UiRegion_contains(rect, 20, 30), 0);
    // With the centre now at the origin, (5, 0) is a hit only if the radius is still 5, so the
    // zeros passed here must not overwrite it.
    UiRegion_update(circle, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(UiRegion_contains(circle, 5, 0), 1);
    for (UiRegion *r : {rect, turned, circle})
        Pal_Mem_free(r);
}

TEST(UiJitterFilter, StillThroughJitterRawWhileMoving)
{
    UiJitterFilter f{};
    EXPECT_EQ(UiJitterFilter_feed(&f, 100), 100);
    // A finger resting on a point shakes by a pixel: the output stays put.
    for (int s : {101, 99, 100, 101, 99, 101, 100, 99})
        EXPECT_EQ(UiJitterFilter_feed(&f, s), 100) << s;
    // A steady move leaves still mode and follows the finger exactly.
    int32_t out = 0;
    // Only the last output is compared, which leaves the filter free to lag for the first few
    // samples before it gives up still mode.
    for (int s = 101; s <= 106; s++)
        out = UiJitterFilter_feed(&f, s);
    EXPECT_EQ(out, 106);
    EXPECT_EQ(f.still, 0);
    EXPECT_EQ(UiJitterFilter_feed(&f, 110), 110);
    // Resting again: still mode, and shaking no longer moves the output.
    for (int i = 0; i < 4; i++)
        UiJitterFilter_feed(&f, 110);
    EXPECT_EQ(f.still, 1);
    EXPECT_EQ(UiJitterFilter_feed(&f, 111), 110);
    EXPECT_EQ(UiJitterFilter_feed(&f, 109), 110);
    // An emptied filter starts at the next touch, wherever it is.
    f.count = 0;
    EXPECT_EQ(UiJitterFilter_feed(&f, 7), 7);
}

TEST_F(UiControlTest, HitListIsTopmostFirstAndSkipsHiddenAndClippedWidgets)
{
    TestControl *outer = make("outer", 10, 10, 100, 100);
    TestControl *inner = make("inner", 20, 20, 30, 30, outer->head.node);
    TestControl *over = make("over", 40, 40, 50, 50);
    ASSERT_TRUE(outer && inner && over);
    EXPECT_EQ(hitNames(25, 25), (std::vector<std::string>{"inner", "outer"}));
    // The point (45, 45) is inside all three rectangles, yet inner and outer are not listed: the
    // list holds the topmost control and those it is nested in, not whatever lies beneath it.
    EXPECT_EQ(hitNames(45, 45), (std::vector<std::string>{"over"})); /* drawn later, so on top */
    EXPECT_EQ(hitNames(5, 5), std::vector<std::string>{});
    UiControl_setState(&over->head, UI_CONTROL_HIDDEN);
    EXPECT_EQ(hitNames(45, 45), (std::vector<std::string>{"inner", "outer"}));
    UiControl_setState(&outer->head, UI_CONTROL_HIDDEN); /* hides its subtree */
    EXPECT_EQ(hitNames(25, 25), std::vector<std::string>{});
    UiControl_setState(&outer->head, UI_CONTROL_NORMAL);
    // Outer moves by 190, so inner goes from x 20 to 210 and covers 210 to 239. Outer now spans
    // 200 to 299, of which x 245 is beyond the root's width of 240.
    UiControl_move(&outer->head, 200, 10); /* inner moves along, half of outer leaves the screen */
    EXPECT_EQ(hitNames(215, 25), (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(hitNames(245, 15), std::vector<std::string>{}); /* outside the screen-sized root */
}

TEST_F(UiControlTest, PressAndReleaseBetweenTwoTicksArriveAsAPairInOneTick)
{
    TestControl *a = make("a", 10, 10, 50, 50);
    ASSERT_TRUE(a);
    UiPointerState_feedMove(ps, 30, 35);
    UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
    UiPointerState_feedMove(ps, 90, 90); /* ignored: the press waits for its dispatch */
    UiPointerState_setButtons(ps, 0);
    UiPointerState_dispatch(ps, tree, 240, 320);
    // Other events may come between the two, so just the first and the last are checked.
    ASSERT_GE(log.pointer.size(), 2u);
    EXPECT_EQ(log.pointer.front().kind, UI_POINTER_PRESS);
    // 30 - 10 and 35 - 10: the place of the press. Had the later move to (90, 90) counted, this
    // would be 80.
    EXPECT_EQ(log.pointer.front().x, 20);
    EXPECT_EQ(log.pointer.front().y, 25);
    EXPECT_EQ(log.pointer.front().topmost, 1);
    EXPECT_EQ(log.pointer.back().kind, UI_POINTER_RELEASE);
    EXPECT_EQ(ps->pressCount, 0);
    const size_t events = log.pointer.size();
    UiPointerState_dispatch(ps, tree, 240, 320);
    EXPECT_EQ(log.pointer.size(), events); /* nothing is delivered twice */
}

TEST_F(UiControlTest, ADispatchedPressMovesAndReleasesThePressedControlsEvenOutsideThem)
{
    TestControl *outer = make("outer", 0, 0, 100, 100);
    TestControl *inner = make("inner", 10, 10, 20, 20, outer->head.node);
    ASSERT_TRUE(outer && inner);
    UiPointerState_feedMove(ps, 15, 15);
    UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
    UiPointerState_dispatch(ps, tree, 240, 320);
    // Both the control hit and the one it is nested in are held as pressed, inner first.
    ASSERT_EQ(ps->pressCount, 2);
    log.pointer.clear();
    for (int x = 150; x <= 200; x += 10) /* a steady drag off both controls, and past the screen */
        UiPointerState_feedMove(ps, x, 400);
    UiPointerState_dispatch(ps, tree, 240, 320);
    // Six moves before one tick arrive as a single move for each pressed control, at the last x:
    // 200 - 10 = 190. Its y is 319 - 10 = 309.
    ASSERT_EQ(log.pointer.size(), 2u);
    EXPECT_EQ(log.pointer[0].who, "inner");
    EXPECT_EQ(log.pointer[0].kind, UI_POINTER_MOVE);
    EXPECT_EQ(log.pointer[0].x, 190);
    EXPECT_EQ(log.pointer[0].y, 309); /* clamped to the screen's last row */
    EXPECT_EQ(log.pointer[0].topmost, 0);
    EXPECT_EQ(log.pointer[1].who, "outer");
    EXPECT_EQ(log.pointer[1].notFirst, 1);
    UiPointerState_setButtons(ps, 0);
    UiPointerState_dispatch(ps, tree, 240, 320);
    EXPECT_EQ(log.pointer.back().kind, UI_POINTER_RELEASE);
    EXPECT_EQ(ps->pressCount, 0);
}

TEST_F(UiControlTest, AControlEndingItselfInItsPressHandlerIsFreedAfterTheDelivery)
{
    TestControl *alive = nullptr;
    TestControl *outer = make("outer", 0, 0, 100, 100);
    TestControl *inner = make("inner", 10, 10, 20, 20, outer->head.node, &alive);
    ASSERT_TRUE(outer && inner);
    // Set after make(), which only stores the variable's address; freeTest sets it back to null.
    alive = inner;
    inner->releaseOnPress = true;
    UiPointerState_feedMove(ps, 15, 15);
    UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
    UiPointerState_dispatch(ps, tree, 240, 320);
    EXPECT_EQ(alive, nullptr);
    // The dead control's slot is emptied in place and the count stays 2, so outer keeps index 1.
    // Code that walks these lists must therefore expect null entries.
    ASSERT_EQ(ps->pressCount, 2);
    EXPECT_EQ(ps->press[0], nullptr);
    EXPECT_EQ(ps->active[0], nullptr);
    EXPECT_EQ(ps->press[1], &outer->head);
    EXPECT_EQ(hitNames(15, 15), (std::vector<std::string>{"outer"}));
    UiPointerState_setButtons(ps, 0);
    UiPointerState_dispatch(ps, tree, 240, 320);
    EXPECT_EQ(log.pointer.back().who, "outer");
    EXPECT_EQ(log.pointer.back().kind, UI_POINTER_RELEASE);
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x20), 0); /* the dead control's slot is empty */
}

TEST_F(UiControlTest, ThePressedControlBecomesActiveUnlessThePressedOneKeepsTheList)
{
    TestControl *a = make("a", 0, 0, 50, 50);
    TestControl *b = make("b", 100, 0, 50, 50);
    TestControl *tools = make("tools", 0, 100, 50, 50);
    ASSERT_TRUE(a && b && tools);
    tools->head.stateBits |= UI_CONTROL_KEEP_ACTIVE;
    tap(10, 10);
    EXPECT_EQ(log.hover, std::vector<std::string>{"a+"});
    EXPECT_TRUE(a->head.stateBits & UI_CONTROL_POINTER_ACTIVE);
    tap(110, 10);
    // The old control leaves before the new one joins. No name follows the signs, so no previous
    // control was passed.
    EXPECT_EQ(log.hover, (std::vector<std::string>{"a+", "a-", "b+"}));
    EXPECT_FALSE(a->head.stateBits & UI_CONTROL_POINTER_ACTIVE);
    tap(10, 110); /* a tool bar press leaves keys going to b */
    EXPECT_EQ(log.hover.size(), 3u);
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x20), 1);
    EXPECT_EQ(log.keys, std::vector<std::string>{"b:32"});
    // Being on the active list is not enough to get keys: once b is inactive the call reports 0.
    UiControl_setState(&b->head, UI_CONTROL_INACTIVE);
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x20), 0);
    UiPointerState_setActive(ps, &a->head);
    EXPECT_EQ(UiPointerState_keyToActive(ps, 0x40), 1);
    EXPECT_EQ(log.keys.back(), "a:64");
    tap(200, 200); /* a press on nothing empties the list */
    EXPECT_EQ(ps->activeCount, 0);
    EXPECT_EQ(log.hover.back(), "a-");
}

TEST_F(UiControlTest, AHoverRoutineMayEndItselfOrALaterMemberOfTheActiveList)
{
    // inner lies inside outer, so a press on it makes the active list (inner, outer); ending outer
    // ends inner with it.
    const struct {
        int inside; /* the hover that ends: joining (1) or leaving (0) the list */
        bool outer; /* inner ends outer, else itself */
        // The expected hover log, and the names left in the active list with emptied slots
        // skipped. A control ended before its turn gets no hover call: when inner ends outer on
        // leaving, "outer-" is missing, and on joining, "outer+" is.
        std::vector<std::string> hover, active;
    } cases[] = {
        {0, false, {"inner-", "outer-", "b+"}, {"b"}},
        {0, true, {"inner-", "b+"}, {"b"}},
        {1, false, {"inner+", "outer+"}, {"outer"}},
        {1, true, {"inner+"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.inside ? "joining, " : "leaving, ")
                                        << (c.outer ? "ends outer" : "ends itself"));
        TestControl *outer = make("outer", 0, 0, 100, 100);
        TestControl *inner = make("inner", 10, 10, 20, 20, outer->head.node);
        TestControl *b = make("b", 150, 0, 50, 50);
        ASSERT_TRUE(outer && inner && b);
        // The leaving cases need (inner, outer) on the active list beforehand; the log is then
        // cleared so that their joining does not count.
        if (!c.inside)
            tap(15, 15);
        log.hover.clear();
        inner->endOnHover = c.inside;
        inner->victim = c.outer ? &outer->head : nullptr;
        // A tap at x 15 makes inner and outer join; one at x 160 hits b, which makes them leave.
        tap(c.inside ? 15 : 160, 15);
        EXPECT_EQ(log.hover, c.hover);
        std::vector<std::string> active;
        for (int i = 0; i < ps->activeCount; i++)
            if (ps->active[i])
                active.push_back(((TestControl *)ps->active[i])->name);
        EXPECT_EQ(active, c.active);
        // The tree and the pointer state are shared by all the cases, so the list is emptied and
        // the surviving controls released before the next round. Inner is gone by now in every
        // case; outer survives only where inner ended itself.
        UiPointerState_setActive(ps, nullptr);
        UiControl *rest = &b->head;
        UiControl_release(&rest);
        if (!c.outer) {
            rest = &outer->head;
            UiControl_release(&rest);
        }
    }
}

TEST_F(UiControlTest, HoverMovesAndHeldMovesReachTheControlsOnlyWhenAskedFor)
{
    TestControl *a = make("a", 0, 0, 50, 50);
    ASSERT_TRUE(a);
    UiPointerState_feedMove(ps, 20, 20);
    UiPointerState_dispatch(ps, tree, 240, 320);
    EXPECT_TRUE(log.pointer.empty());
    UiPointerState_setButtons(ps, UI_BUTTON_HOVER);
    UiPointerState_feedMove(ps, 20, 20);
    UiPointerState_dispatch(ps, tree, 240, 320);
    ASSERT_EQ(log.pointer.size(), 1u);
    EXPECT_EQ(log.pointer[0].kind, UI_POINTER_HOVER);
    UiPointerState_dispatch(ps, tree, 240, 320); /* the request was used up */
    EXPECT_EQ(log.pointer.size(), 1u);
    UiPointerState_setButtons(ps, UI_BUTTON_DOWN | UI_BUTTON_HOLD);
    UiPointerState_dispatch(ps, tree, 240, 320);
    log.pointer.clear();
    // No new input is fed, yet with the hold button bit set the tick sends the pressed control a
    // hold followed by a move.
    UiPointerState_dispatch(ps, tree, 240, 320);
    ASSERT_EQ(log.pointer.size(), 2u);
    EXPECT_EQ(log.pointer[0].kind, UI_POINTER_HOLD);
    EXPECT_EQ(log.pointer[1].kind, UI_POINTER_MOVE);
}

TEST_F(UiControlTest, AGroupSharesPointerEventsAndTheCheckedMark)
{
    TestControl *a = make("a", 0, 0, 50, 50);
    TestControl *b = make("b", 100, 0, 50, 50);
    TestControl *c = make("c", 0, 100, 50, 50);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(UiGroup_join(&a->head, &b->head), 0);
    ASSERT_EQ(UiGroup_join(&a->head, &c->head), 0);
    EXPECT_EQ(a->head.group->count, 3);
    // One call on a reaches all three members, each with the point relative to itself: for b, 110
    // - 100 = 10. Only b lies under the point, so b is marked topmost although the call was made
    // on a.
    UiControl_deliverPointer(&a->head, UI_POINTER_PRESS, 110, 10, 0, 0);
    ASSERT_EQ(log.pointer.size(), 3u);
    EXPECT_EQ(log.pointer[1].who, "b");
    EXPECT_EQ(log.pointer[1].x, 10);
    EXPECT_EQ(log.pointer[1].topmost, 1);
    EXPECT_EQ(log.pointer[0].topmost, 0);
    UiControl_setChecked(&b->head, 1);
    // The mark set on b is read through a, since it belongs to the group.
    EXPECT_TRUE(UiControl_isChecked(&a->head));
    UiControl *gone = &c->head;
    UiControl_release(&gone);
    EXPECT_EQ(a->head.group->count, 2);
    gone = &b->head;
    UiControl_release(&gone); /* one member left: the group is freed */
    EXPECT_EQ(a->head.group, nullptr);
}

TEST_F(UiControlTest, AHiddenControlTakesItsDrawingWithIt)
{
    TestControl *a = make("a", 20, 20, 40, 40);
    ASSERT_TRUE(a);
    // The drawing is a child widget of the control's node, placed in screen coordinates; the
    // control itself paints nothing.
    UiWidget *face = UiWidget_create(tree, a->head.node, 20, 20, 40, 40, 0);
    ASSERT_NE(face, nullptr);
    face->draw = [](UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, 0xff0000); };
    // A separate canvas for each state, so that red left from the first drawing cannot show up in
    // the hidden one.
    TreePixels shown(240, 320), hidden(240, 320);
    shown.draw(tree);
    shown.save("control_shown");
    EXPECT_EQ(shown.at(30, 30), Ui_rgb565(0xff0000));
    UiControl_setState(&a->head, UI_CONTROL_HIDDEN);
    hidden.draw(tree);
    hidden.save("control_hidden");
    EXPECT_EQ(hidden.at(30, 30), 0);
    // Moved while hidden: the face must follow by 80 to cover 100 to 139, and show there, not at
    // its old place, once the control is visible again.
    UiControl_move(&a->head, 100, 100);
    UiControl_setState(&a->head, UI_CONTROL_NORMAL);
    TreePixels moved(240, 320);
    moved.draw(tree);
    EXPECT_EQ(moved.at(30, 30), 0);
    EXPECT_EQ(moved.at(110, 110), Ui_rgb565(0xff0000));
}

} // namespace
