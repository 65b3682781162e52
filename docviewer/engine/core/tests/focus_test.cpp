// Focus over a grid of links: the nearest-item scores as a table, arrow keys moving between
// links through a small view whose items are the links' boxes, select activating then clicking
// (which navigates), taps focusing and clearing, and the keys left to the caller.
#include "core_fixture.h"

#include "edr_focus.h"
#include "edr_navigate.h"
#include "url.h"
#include "urlservices.h"

namespace {

TEST(FocusScore, TableOfDirectionsAndModes)
{
    const Rect q = {100, 100, 140, 120}; /* the focused item */
    const Point p = {120, 110};
    const int32_t D = 1073741824;
    struct Case {
        const char *name;
        Rect r;
        uint32_t flags, options;
        int32_t score;
    } cases[] = {
        {"below, beyond the point", {100, 140, 140, 160}, EDR_DIR_DOWN, 0, 140 - 120 + D + 0},
        {"below and to the right, secondary by sixteenths", {120, 140, 160, 160}, EDR_DIR_DOWN, 0, 20 + D + 20 / 16},
        {"below but outside the band", {200, 140, 240, 160}, EDR_DIR_DOWN, 0, EDR_SCORE_NONE},
        {"overlapping the focus: not beyond, no distance bonus", {100, 105, 140, 125}, EDR_DIR_DOWN, 0, 5},
        {"not beyond, strict", {100, 105, 140, 125}, EDR_DIR_DOWN | EDR_FIND_STRICT, 0, EDR_SCORE_NONE},
        {"above", {100, 60, 140, 80}, EDR_DIR_UP, 0, 100 - 80 + D},
        {"right", {180, 100, 220, 120}, EDR_DIR_RIGHT, 0, 180 - 140 + D},
        {"left", {20, 104, 60, 124}, EDR_DIR_LEFT, 0, 100 - 60 + D},
        {"left but above the band", {20, 40, 60, 60}, EDR_DIR_LEFT, 0, EDR_SCORE_NONE},
        {"no direction: distance to the point", {0, 0, 20, 20}, 0, 0, 110 + 100},
        {"area mode keeps only what lies inside", {100, 140, 140, 160}, EDR_DIR_DOWN | EDR_FIND_AREA, 0,
         EDR_SCORE_NONE},
        {"area mode with overlap test", {100, 100, 140, 120}, EDR_DIR_DOWN | EDR_FIND_AREA, 1, 0},
        {"area mode with overlap test, disjoint", {300, 300, 340, 320}, EDR_DIR_DOWN | EDR_FIND_AREA, 1,
         EDR_SCORE_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Edr_View_score(&c.r, &q, &p, c.flags, c.options), c.score);
    }
}

// A view of a 3 x 3 grid of links with a focus record, as layout keeps them.
struct GridView {
    Edr_Doc *doc;
    std::vector<Edr_FocusItem> items;
    Edr_Node *focus = nullptr;
    int state = 0;
    static Edr_Doc *document(void *v) { return static_cast<GridView *>(v)->doc; }
    static int getFocus(void *v, Edr_Node **n, int *s)
    {
        *n = static_cast<GridView *>(v)->focus;
        *s = static_cast<GridView *>(v)->state;
        return 0;
    }
    static int setFocus(void *v, Edr_Node *n, int s)
    {
        static_cast<GridView *>(v)->focus = n;
        static_cast<GridView *>(v)->state = n ? s : 0;
        return 0;
    }
    Rect rectOf(Edr_Node *n)
    {
        for (auto &i : items)
            if (i.node == n || i.node->parent == n)
                return i.rect;
        return Rect{0, 0, 0, 0};
    }
    static const Edr_ViewHandler *handler();
    // The widget move layout makes: the nearest focusable item beyond the focus in that direction.
    static int moveFocus(void *v, int move, int *lost)
    {
        auto *g = static_cast<GridView *>(v);
        int dir = move == EDR_MOVE_UP ? EDR_DIR_UP : move == EDR_MOVE_DOWN ? EDR_DIR_DOWN
                  : move == EDR_MOVE_RIGHT                                  ? EDR_DIR_RIGHT
                                                                            : EDR_DIR_LEFT;
        Rect q = g->rectOf(g->focus);
        if (dir == EDR_DIR_UP || dir == EDR_DIR_DOWN)
            q.x0 = 0, q.x1 = 240; /* the band is the width of the view */
        else
            q.y0 = g->rectOf(g->focus).y0, q.y1 = g->rectOf(g->focus).y1;
        Rect f = g->rectOf(g->focus);
        Point p = {(f.x0 + f.x1) / 2, (f.y0 + f.y1) / 2};
        Edr_Node *next = nullptr;
        Edr_View_findNearest(g->doc, handler(), v, &q, &p, (uint32_t)dir | EDR_FIND_FOCUSABLE | EDR_FIND_STRICT, &next);
        if (next)
            g->focus = next;
        *lost = 0;
        return 0;
    }
    static int forEachItem(void *v, int, Edr_FocusItemFn visit, void *data)
    {
        for (auto &i : static_cast<GridView *>(v)->items)
            if (visit(&i, data))
                break;
        return 0;
    }
    static int hitTest(void *v, int32_t x, int32_t y, Edr_Node **n)
    {
        *n = nullptr;
        for (auto &i : static_cast<GridView *>(v)->items)
            if (Rect_containsPoint(&i.rect, x, y))
                *n = i.node;
        return 0;
    }
};
const Edr_ViewHandler *GridView::handler()
{
    static const Edr_ViewHandler h = {document, getFocus, setFocus, moveFocus, forEachItem, hitTest};
    return &h;
}

class FocusTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        Web_installUrlServices();
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        Url *u = Url_fromAscii("http://grid.example/index.html");
        Edr_Doc_setUrl(doc, u);
        Url_destroy(u);
        view.doc = doc;
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++) {
                Edr_Node *a = nullptr, *t = nullptr;
                ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &a), 0);
                std::string href = "l" + std::to_string(row) + std::to_string(col) + ".html";
                Url *link = Url_fromAscii(href.c_str());
                ASSERT_EQ(Edr_Obj_setLink(doc, a, link), 0);
                Url_destroy(link);
                ASSERT_EQ(Edr_Obj_insertNewText(doc, a, EDR_POS_LAST_CHILD, &t, u"link", 4), 0);
                links[row][col] = a;
                nodes.push_back(a);
                nodes.push_back(t);
                view.items.push_back({t, Rect{10 + col * 80, 20 + row * 100, 70 + col * 80, 40 + row * 100}, 1});
            }
    }
    void TearDown() override
    {
        for (Edr_Node *n : nodes)
            Edr_Doc_nodeRelease(doc, n);
        Edr_Node_releaseLocked(doc, root);
        Edr_Doc_release(doc);
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        CoreEngineTest::TearDown();
        Web_removeUrlServices();
    }
    static void onNavigate(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<FocusTest *>(user);
        char *text = Url_toAscii(static_cast<Edr_NavRequest *>(e->payload)->url, URL_ALL);
        std::lock_guard<std::mutex> g(self->lock);
        self->navigated.push_back(text ? text : "");
        Pal_Mem_free(text);
    }
    int key(int code, int k = 0, int x = 0, int y = 0)
    {
        const intptr_t input[4] = {code, k, x, y};
        const Rect visible = {0, 0, 240, 320};
        return Edr_View_handleInput(GridView::handler(), &view, input, &visible);
    }

    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    Edr_Node *links[3][3] = {};
    std::vector<Edr_Node *> nodes;
    GridView view;
    std::vector<std::string> navigated;
};

TEST_F(FocusTest, FocusTargetsAreTheLinks)
{
    Edr_readLock(doc);
    EXPECT_EQ(Edr_Node_findFocusTarget(doc, view.items[4].node), links[1][1]) << "a link's text focuses the link";
    EXPECT_EQ(Edr_Node_findFocusTarget(doc, root), nullptr);
    EXPECT_TRUE(Edr_Node_isFocusable(doc, links[0][0]));
    EXPECT_TRUE(Edr_Node_isFocusable(doc, view.items[0].node));
    EXPECT_FALSE(Edr_Node_isFocusable(doc, root));
    Edr_readUnlock(doc);
}

TEST_F(FocusTest, ArrowKeysMoveBetweenLinks)
{
    EXPECT_EQ(key(EDR_INPUT_KEY_DOWN, EDR_KEY_UP), 1);
    ASSERT_NE(view.focus, nullptr) << "without a focus a key focuses a link in the view";
    view.focus = links[0][0];
    struct Step {
        int key;
        int row, col;
    } steps[] = {{EDR_KEY_RIGHT, 0, 1}, {EDR_KEY_RIGHT, 0, 2}, {EDR_KEY_RIGHT, 0, 2}, {EDR_KEY_DOWN, 1, 2},
                 {EDR_KEY_DOWN, 2, 2},  {EDR_KEY_LEFT, 2, 1},  {EDR_KEY_UP, 1, 1},    {EDR_KEY_UP, 0, 1},
                 {EDR_KEY_LEFT, 0, 0},  {EDR_KEY_LEFT, 0, 0}};
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(key(EDR_INPUT_KEY_DOWN, s.key), 1);
        EXPECT_EQ(view.focus, links[s.row][s.col]);
    }
    EXPECT_EQ(key(EDR_INPUT_KEY_DOWN, EDR_KEY_CALLER_1), 0);
    EXPECT_EQ(key(EDR_INPUT_KEY_DOWN, EDR_KEY_CALLER_2), 0);
    EXPECT_EQ(key(EDR_INPUT_KEY_UP, EDR_KEY_DOWN), 0);
    EXPECT_EQ(key(99), 0) << "unknown codes are the caller's";
}

TEST_F(FocusTest, SelectActivatesThenClicksAndTapsFocus)
{
    view.focus = links[1][2];
    EXPECT_EQ(key(EDR_INPUT_KEY_DOWN, EDR_KEY_SELECT), 1);
    EXPECT_EQ(view.state, EDR_FOCUS_ACTIVE);
    EXPECT_EQ(key(EDR_INPUT_KEY_DOWN, EDR_KEY_SELECT), 1);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        return !navigated.empty();
    })) << "the second select clicks the link";
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(navigated[0], "http://grid.example/l12.html");
    }

    EXPECT_EQ(key(EDR_INPUT_POINTER_DOWN, 0, 95, 230), 1);
    EXPECT_EQ(view.focus, links[2][1]) << "a tap focuses the link under it";
    EXPECT_EQ(view.state, EDR_FOCUS_NORMAL);
    EXPECT_EQ(key(EDR_INPUT_POINTER_UP, 0, 95, 230), 1);
    EXPECT_EQ(key(EDR_INPUT_POINTER_DOWN, 0, 95, 230), 1);
    EXPECT_EQ(view.state, EDR_FOCUS_ACTIVE) << "a second tap activates it";
    EXPECT_EQ(key(EDR_INPUT_POINTER_DOWN, 0, 200, 300), 1);
    EXPECT_EQ(view.focus, nullptr) << "a tap outside every link clears the focus";
}

// The core's own hit test over a view's items: the last item hit in drawing order wins; a shape
// counts only on its shape, a widget gives the node its control names, hidden items and items of
// nodes no longer in the tree are passed over; the point comes back relative to the item and a
// text item gives its character position. A handler without its own hit test taps through it.
TEST_F(FocusTest, HitTestWalksTheItemsOfTheView)
{
    Edr_Node *shape = nullptr, *widget = nullptr, *option = nullptr, *gone = nullptr, *goneRef = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &shape), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &widget), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, widget, EDR_POS_LAST_CHILD, 1, &option), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &gone), 0);
    ASSERT_EQ(Edr_Obj_addRef(doc, gone, &goneRef), 0); /* the view's item still names it */
    ASSERT_EQ(Edr_Obj_remove(doc, gone), 0);
    nodes.insert(nodes.end(), {shape, widget, option});
    Edr_FocusItem s{shape, Rect{0, 0, 240, 320}, 1};
    s.kind = EDR_ITEM_SHAPE; /* a bar along the left edge, drawn over everything */
    Edr_FocusItem w{widget, Rect{160, 250, 230, 300}, 1};
    w.kind = EDR_ITEM_WIDGET; /* its control has a node in its upper half only */
    Edr_FocusItem hidden{links[0][0], Rect{0, 0, 100, 100}, 0};
    Edr_FocusItem removed{gone, Rect{90, 120, 150, 140}, 1};
    view.items.insert(view.items.end(), {s, w, hidden, removed});
    for (auto &i : view.items)
        if (i.kind == EDR_ITEM_OTHER && i.visible && i.node != gone)
            i.kind = EDR_ITEM_TEXT;

    Edr_ViewHandler h = *GridView::handler();
    h.hitTest = nullptr;
    static Edr_Node *widgetAnswer;
    widgetAnswer = option;
    h.hitShape = [](void *, const Edr_FocusItem *item, int32_t x, int32_t) { return x - item->rect.x0 < 15 ? 1 : 0; };
    h.hitWidget = [](void *, const Edr_FocusItem *item, int32_t, int32_t y, Edr_Node **n) {
        *n = y < (item->rect.y0 + item->rect.y1) / 2 ? widgetAnswer : nullptr;
        return 0;
    };
    // Layout's item is only safe to read while the document is locked against a layout pass.
    static Edr_Doc *lockedDoc;
    static int askedUnlocked;
    lockedDoc = doc;
    askedUnlocked = 0;
    h.textPosition = [](void *, const Edr_FocusItem *item, int32_t x, int32_t, int32_t *pos, int *after) {
        askedUnlocked += lockedDoc->tree.readers > 0 ? 0 : 1;
        *pos = (x - item->rect.x0) / 15; /* four characters over 60 units */
        *after = (x - item->rect.x0) % 15 >= 8;
        return 0;
    };

    struct Case {
        const char *name;
        int32_t x, y;
        Edr_Node *node;
        Point at;
        int32_t position;
    } cases[] = {
        {"a link's text", 95, 230, view.items[7].node, {5, 10}, 0},
        {"the text's last character", 149, 125, view.items[4].node, {59, 5}, 3},
        {"on the shape, over a link", 12, 25, shape, {12, 25}, -1},
        {"the shape's box off its shape", 200, 10, nullptr, {0, 0}, -1},
        {"a widget's upper half", 200, 260, widgetAnswer, {40, 10}, -1},
        {"a widget with nothing there", 200, 290, nullptr, {0, 0}, -1},
        {"a hidden item drawn last", 20, 25, view.items[0].node, {10, 5}, 0},
        {"a removed node's item drawn last", 120, 130, view.items[4].node, {30, 10}, 2},
        {"nothing", 5 + 80, 80, nullptr, {0, 0}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Edr_Node *n = reinterpret_cast<Edr_Node *>(1);
        Edr_ViewHit hit;
        const int refs = c.node ? Edr_Node_refCount(c.node) : 0;
        ASSERT_EQ(Edr_View_hitTest(&h, &view, c.x, c.y, &n, &hit, 1), 0);
        EXPECT_EQ(n, c.node);
        if (!n) {
            EXPECT_EQ(hit.item.node, nullptr);
            continue;
        }
        EXPECT_EQ(hit.at.x, c.at.x);
        EXPECT_EQ(hit.at.y, c.at.y);
        EXPECT_EQ(hit.position, c.position);
        EXPECT_EQ(hit.after, c.position >= 0 && c.at.x % 15 >= 8 ? 1 : 0);
        Edr_Node *plain = nullptr;
        ASSERT_EQ(Edr_View_hitTest(&h, &view, c.x, c.y, &plain, nullptr, 0), 0);
        EXPECT_EQ(plain, n);
        // Each answer holds its own reference.
        EXPECT_EQ(Edr_Node_refCount(n), refs + 2);
        Edr_Obj_release(doc, plain);
        Edr_Obj_release(doc, n);
        EXPECT_EQ(Edr_Node_refCount(n), refs);
    }
    EXPECT_EQ(askedUnlocked, 0) << "a text item was asked for its position after the lock was let go";
    Edr_Node *none = option;
    EXPECT_EQ(Edr_View_hitTest(nullptr, &view, 1, 1, &none, nullptr, 0), EDR_NULL_ARGUMENT);
    EXPECT_EQ(none, nullptr);

    // Taps through the core's hit test: the link under the point, then nothing.
    const Rect visible = {0, 0, 240, 320};
    const intptr_t tap[4] = {EDR_INPUT_POINTER_DOWN, 0, 95, 230};
    EXPECT_EQ(Edr_View_handleInput(&h, &view, tap, &visible), 1);
    EXPECT_EQ(view.focus, links[2][1]);
    const intptr_t outside[4] = {EDR_INPUT_POINTER_DOWN, 0, 100, 80};
    EXPECT_EQ(Edr_View_handleInput(&h, &view, outside, &visible), 1);
    EXPECT_EQ(view.focus, nullptr);
    view.items.clear();
    Edr_Obj_release(doc, goneRef);
}

// A view point taken back into the items' space: exact for scales no 16.16 inverse holds (96 view
// units an item unit, y flipped, at the top and 30,000 pixels down; a third; a quarter turn), and
// refused for a matrix without an inverse or a point whose item point lies outside 32 bits.
TEST(ViewPointBack, GoesBackThroughTheDrawingMatrixExactly)
{
    struct Case {
        const char *name;
        Matrix m;
        int32_t x, y;
        int rc;
        Point out;
    } cases[] = {
        {"an inch a 96th, y up: the top", {96 * 65536, 0, 0, -96 * 65536, 0, 0}, 96 * 65536, 12 * 65536, 0,
         {65536, -8192}},
        {"30,000 pixels down", {96 * 65536, 0, 0, -96 * 65536, 0, 0}, 0, 30000 * 65536, 0, {0, -20480000}},
        {"a third, panned", {21845, 0, 0, 21845, 1000, -1000}, 21845 * 3 + 1000, 21845 * 9 - 1000, 0,
         {3 * 65536, 9 * 65536}},
        {"a quarter turn", {0, 65536, -65536, 0, 0, 0}, 5, 7, 0, {7, -5}},
        {"no inverse", {0, 0, 0, 0, 0, 0}, 1, 1, 1, {0, 0}},
        {"outside 32 bits", {1, 0, 0, 1, 0, 0}, INT32_MAX, 0, 1, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Point p{0, 0};
        ASSERT_EQ(Edr_View_pointBack(&c.m, c.x, c.y, &p), c.rc);
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
    }
}

// A view shown zoomed: its points reach the items through the view's scale (here twice the
// items' size, scrolled 100 units to the right and 40 down), so a tap lands on the item drawn
// under it and the point comes back in the items' space. A node that only the tree holds (as most
// of a parsed page is) is still hit, and the answer holds a reference of its own.
TEST_F(FocusTest, HitTestGoesThroughTheViewsScaleAndHitsNodesOnlyTheTreeHolds)
{
    Edr_Node *plain = nullptr, *text = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &plain), 0);
    ASSERT_EQ(Edr_Obj_insertNewText(doc, plain, EDR_POS_LAST_CHILD, &text, u"words", 5), 0);
    Edr_Obj_release(doc, text); /* now only the tree holds the text */
    nodes.push_back(plain);
    ASSERT_EQ(Edr_Node_refCount(text), 0);
    view.items.push_back({text, Rect{300, 300, 400, 320}, 1});

    struct Zoomed {
        static int scale(void *, Matrix *m)
        {
            *m = Matrix{131072, 0, 0, 131072, -100, -40}; /* view (x, y) -> items (x / 2 + 50, y / 2 + 20) */
            return 0;
        }
    };
    Edr_ViewHandler h = *GridView::handler();
    h.hitTest = nullptr;
    h.getItemsToView = Zoomed::scale;
    struct Case {
        const char *name;
        int32_t x, y; /* view points */
        Edr_Node *node;
        Point at;
    } cases[] = {
        // The first link's item is (10, 20)-(70, 40): the view shows it at (-80, 0)-(40, 40).
        {"the first link, zoomed", 30, 10, view.items[0].node, {65 - 10, 25 - 20}},
        {"where the unscaled point would hit the first link", 60, 30, nullptr, {0, 0}},
        {"the middle link", 2 * 120 - 100, 2 * 130 - 40, view.items[4].node, {120 - 90, 130 - 120}},
        {"a text only the tree holds", 2 * 350 - 100, 2 * 310 - 40, text, {50, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Edr_Node *n = nullptr;
        Edr_ViewHit hit;
        const int refs = c.node ? Edr_Node_refCount(c.node) : 0;
        ASSERT_EQ(Edr_View_hitTest(&h, &view, c.x, c.y, &n, &hit, 0), 0);
        EXPECT_EQ(n, c.node);
        if (!n)
            continue;
        EXPECT_EQ(hit.at.x, c.at.x);
        EXPECT_EQ(hit.at.y, c.at.y);
        EXPECT_EQ(Edr_Node_refCount(n), refs + 1);
        Edr_Obj_release(doc, n);
    }
    // A tap at a view point focuses the link drawn there.
    const Rect visible = {0, 0, 240, 320};
    const intptr_t tap[4] = {EDR_INPUT_POINTER_DOWN, 0, 2 * 200 - 100, 2 * 230 - 40};
    EXPECT_EQ(Edr_View_handleInput(&h, &view, tap, &visible), 1);
    EXPECT_EQ(view.focus, links[2][2]);
    // A view whose scale cannot be had hits nothing.
    h.getItemsToView = [](void *, Matrix *) -> int { return EDR_NO_VIEW; };
    Edr_Node *n = plain;
    EXPECT_EQ(Edr_View_hitTest(&h, &view, 30, 10, &n, nullptr, 0), EDR_NO_VIEW);
    EXPECT_EQ(n, nullptr);
    view.items.clear();
}

} // namespace
