// The scroll view: offsets kept to the content, the background's slower motion, dragging and the
// glide after a flick (through the pointer state and the tree's ticks), the focus moved by keys
// over a grid of items, and the clipped drawing.
#include "app_internal.h"
#include "host_texts.h"
#include "ui/ui_control.h"
#include "ui/ui_scrollbar.h"
#include "ui/ui_scrollview.h"
#include "ui/ui_widget.h"
#include "pal_mem.h"
#include "test_skin.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Item {
    UiControl head;
    uint32_t rgb;
};

void freeItem(UiControl *c) { delete (Item *)c; }

void drawItem(UiWidget *w, UiCanvas *c)
{
    const Item *it = (const Item *)w->control;
    const uint32_t rgb = (it->head.stateBits & UI_CONTROL_FOCUSED) ? 0xffff00 : it->rgb;
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, rgb);
}

struct ScrollViews : ::testing::Test {
    AppContext app{};
    App_Settings settings{};
    UiSkin *skin = nullptr;
    UiPointerState *ps = nullptr;
    std::vector<int> edges;

    void SetUp() override
    {
        g_clock = 1000;
        App_setClock(testClock);
        app.settings = &settings;
        ASSERT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        UiWidget *root = UiWidget_create(app.uiTree, nullptr, 0, 0, 240, 320, 0);
        ASSERT_NE(root, nullptr);
        root->draw = [](UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, 0xffffff); };
        skin = testSkin(app.uiTree, {{40, 30, 30, 0x000080}});
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(UiPointerState_create(&ps), 0);
    }
    void TearDown() override
    {
        UiPointerState_destroy(ps);
        UiTree_destroy(app.uiTree);
        UiSkin_destroy(skin);
        App_setClock(nullptr);
    }
    UiScrollView *make(int32_t contentW, int32_t contentH, int bounded = 1, uint32_t flags = UI_SCROLLVIEW_DRAG)
    {
        UiScrollViewParams p{flags, 20, 40, 200, 200, 0, 0, bounded, 0, 0, contentW, contentH, 40};
        return UiScrollView_create(&app, skin, nullptr, &p);
    }
    // A grid of cols x rows items of 40 by 30, 50 apart across and 40 down.
    void fill(UiScrollView *v, int cols, int rows)
    {
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++) {
                Item *it = new Item{};
                it->rgb = 0x00c000;
                ASSERT_EQ(UiControl_init(&app, &it->head, freeItem, app.uiTree, nullptr, UiRegion_createRect(0, 0, 40, 30),
                                         0, 0), 0);
                it->head.node->width = 40;
                it->head.node->height = 30;
                it->head.node->draw = drawItem;
                ASSERT_EQ(UiScrollView_addItem(v, &it->head, 10 + 50 * c, 10 + 40 * r), 0);
            }
    }
    void tick(uint32_t ms)
    {
        g_clock += ms;
        UiPointerState_dispatch(ps, app.uiTree, 240, 320);
        UiTree_animate(app.uiTree, 1, ms);
    }
    void drag(int x0, int y0, int x1, int y1, int steps, uint32_t msPerStep)
    {
        UiPointerState_feedMove(ps, x0, y0);
        UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
        tick(msPerStep);
        for (int i = 1; i <= steps; i++) {
            UiPointerState_feedMove(ps, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
            tick(msPerStep);
        }
        UiPointerState_setButtons(ps, 0);
        tick(msPerStep);
    }
    static std::pair<int32_t, int32_t> offset(const UiScrollView *v)
    {
        int32_t x, y;
        UiScrollView_getOffset(v, &x, &y);
        return {x, y};
    }
};

TEST_F(ScrollViews, OffsetsStayOnTheContentAndTheBackgroundMovesAtTwoThirds)
{
    const struct {
        int32_t contentW, contentH;
        int bounded;
        int32_t askX, askY, x, y;
    } cases[] = {
        {400, 600, 1, -100, -250, -100, -250},
        {400, 600, 1, 50, 30, 0, 0},          /* not past the start */
        {400, 600, 1, -500, -900, -200, -400}, /* nor past the end */
        {100, 120, 1, 0, 0, 100, 80},         /* a small content sits at the far edge */
        {400, 600, 0, 70, -900, 70, -900},    /* unbounded: anywhere */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.contentW << "x" << c.contentH << " asked " << c.askX << "," << c.askY);
        UiScrollView *v = make(c.contentW, c.contentH, c.bounded);
        ASSERT_NE(v, nullptr);
        UiScrollViewParams p{};
        p.offsetX = c.askX;
        p.offsetY = c.askY;
        UiScrollView_set(v, 2, &p);
        EXPECT_EQ(offset(v), std::make_pair(c.x, c.y));
        EXPECT_EQ(v->content->x, 20 + c.x);
        EXPECT_EQ(v->content->y, 40 + c.y);
        UiScrollView_release(&v);
    }
    // The background: 2/3 of the offset within one tile, counted back from the tile's end when negative.
    const struct {
        int32_t offset, place;
    } bg[] = {{0, 0}, {30, 20}, {50, 3}, {-3, 27}, {-30, 9}, {-200, 16}};
    UiScrollView *v = make(400, 600, 0);
    ASSERT_NE(v, nullptr);
    for (const auto &b : bg) {
        UiScrollViewParams p{};
        p.offsetY = b.offset;
        UiScrollView_set(v, 2, &p);
        EXPECT_EQ(v->background->y - 40, b.place) << b.offset;
    }
    UiScrollView_release(&v);
}

TEST_F(ScrollViews, DraggingMovesTheContentAndAFlickGlidesOnOnlyWhenKinetic)
{
    UiScrollView *v = make(200, 2000);
    ASSERT_NE(v, nullptr);
    int starts = 0;
    UiScrollView_setDragStart(v, [](void *arg, int) { ++*(int *)arg; }, &starts);
    drag(100, 200, 100, 100, 20, 100); /* slowly: 0.05 pixel per millisecond */
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(offset(v).second, -100);
    EXPECT_EQ(v->speed, 0);
    settings.userFlags = 0x200;
    drag(100, 200, 100, 100, 20, 100);
    EXPECT_EQ(v->speed, 0); /* no faster than 0.1: stops dead */
    drag(100, 200, 100, 100, 5, 10); /* 2 pixels per millisecond */
    EXPECT_NE(v->speed, 0);
    const int32_t released = offset(v).second;
    int ticks = 0;
    while (UiTree_animate(app.uiTree, 1, 40) && ticks < 100)
        ticks++;
    EXPECT_GE(ticks, 18); /* slows evenly to a stop in 800 ms */
    EXPECT_LE(ticks, 21);
    EXPECT_LT(offset(v).second, released - 300);
    settings.userFlags = 0;
    drag(100, 200, 100, 100, 5, 10);
    EXPECT_EQ(v->speed, 0);
    UiScrollView_release(&v);
}

TEST_F(ScrollViews, KeysMoveTheFocusAlongTheGridAndScrollItIntoView)
{
    UiScrollView *v = make(160, 10 + 40 * 10);
    ASSERT_NE(v, nullptr);
    fill(v, 3, 10);
    UiScrollView_setEdge(v, [](void *arg, int dir) {
        ((std::vector<int> *)arg)->push_back(dir);
        return 0;
    }, &edges);
    auto focused = [&]() {
        const UiControl *c = UiScrollView_focusedItem(v);
        return c ? std::make_pair(c->x, c->y) : std::make_pair(-1, -1);
    };
    EXPECT_EQ(UiControl_deliverKey(&v->head, 0x8), 0); /* releases move nothing */
    EXPECT_EQ(UiControl_deliverKey(&v->head, 0x220), 1);
    EXPECT_EQ(focused(), std::make_pair(10, 10)); /* the first item in view */
    UiControl_deliverKey(&v->head, 0x120);
    EXPECT_EQ(focused(), std::make_pair(60, 10));
    UiControl_deliverKey(&v->head, 0x220);
    EXPECT_EQ(focused(), std::make_pair(60, 50));
    UiControl_deliverKey(&v->head, 0x8020); /* four rows down, scrolled into view */
    EXPECT_EQ(focused(), std::make_pair(60, 210));
    EXPECT_EQ(offset(v).second, 200 - 12 - 240);
    for (int i = 0; i < 3; i++)
        UiControl_deliverKey(&v->head, 0x8020);
    EXPECT_EQ(focused(), std::make_pair(60, 370)); /* the last row keeps it */
    EXPECT_EQ(offset(v).second, 200 - 410);        /* the content's end */
    UiControl_deliverKey(&v->head, 0x10020);
    EXPECT_EQ(focused(), std::make_pair(60, 210));
    for (int i = 0; i < 6; i++)
        UiControl_deliverKey(&v->head, 0x80 | 0x20);
    EXPECT_EQ(focused(), std::make_pair(60, 10));
    EXPECT_EQ(edges, std::vector<int>{UI_EDGE_UP}); /* nothing above the first row */
    EXPECT_EQ(offset(v).second, 0);
    // During a drag keys wait.
    UiPointerState_feedMove(ps, 115, 85); /* between the items */
    UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
    tick(40);
    EXPECT_EQ(UiControl_deliverKey(&v->head, 0x220), 0);
    UiPointerState_setButtons(ps, 0);
    tick(40);
    EXPECT_EQ(UiScrollView_focusedItem(v), nullptr); /* the press took the focus away */
    UiControl_setFocus(&v->head, 1);
    EXPECT_EQ(focused(), std::make_pair(10, 10));
    UiScrollView_release(&v);
}

// An item whose node holds a widget reaching below it (a caption) is scrolled until that widget
// too stands inside the view's margin, not only the node's own box.
TEST_F(ScrollViews, TheFocusScrollTakesInWhatAnItemHolds)
{
    for (int caption : {0, 1}) {
        UiScrollView *v = make(160, 10 + 40 * 10);
        ASSERT_NE(v, nullptr);
        fill(v, 1, 10);
        if (caption) {
            UiWidget *n = v->items[4].control->node;
            UiWidget_create(app.uiTree, n, n->x, n->y + 30, 40, 20, 0);
        }
        UiControl_deliverKey(&v->head, 0x220); /* the first item */
        for (int i = 0; i < 3; i++)
            UiControl_deliverKey(&v->head, 0x220);
        EXPECT_EQ(offset(v).second, 0) << "rows 0-3 stand inside the view";
        UiControl_deliverKey(&v->head, 0x220); /* row 4: content 170 to 200, its caption to 220 */
        EXPECT_EQ(UiScrollView_focusedItem(v), v->items[4].control);
        EXPECT_EQ(offset(v).second, caption ? 200 - 12 - 220 : 200 - 12 - 200) << "caption " << caption;
        UiScrollView_release(&v);
    }
}

// A plain widget put into the content stands at its content place and moves with the content;
// the view takes it along when it goes (the leak checker sees one left behind).
TEST_F(ScrollViews, APlainWidgetInTheContentMovesWithIt)
{
    UiScrollView *v = make(160, 10 + 40 * 10);
    ASSERT_NE(v, nullptr);
    fill(v, 1, 10);
    UiWidget *w = UiWidget_create(app.uiTree, nullptr, 0, 0, 100, 8, 0);
    ASSERT_NE(w, nullptr);
    UiScrollView_addWidget(v, w, 60, 250);
    EXPECT_EQ(UiWidget_parent(w), v->content);
    const int32_t cx = v->content->x, cy = v->content->y;
    EXPECT_EQ(cy, 40);
    EXPECT_EQ(std::make_pair(w->x, w->y), std::make_pair(cx + 60, cy + 250));
    for (int i = 0; i < 5; i++)
        UiControl_deliverKey(&v->head, 0x220); /* down to row 4: the content moves up 12 */
    ASSERT_EQ(offset(v).second, -12);
    EXPECT_EQ(std::make_pair(w->x, w->y), std::make_pair(cx + 60, cy + 250 - 12));
    UiScrollView_release(&v);
}

// An item its owner ends while the view lives (a file removed from a list) leaves the view: the
// focus and the keys' walk go over the items left, and none reads the freed one (the sanitizer
// catches that). An item moved out of the view before the view ends is no longer watched by it.
TEST_F(ScrollViews, AnItemEndedByItsOwnerLeavesTheView)
{
    UiScrollView *v = make(400, 800);
    ASSERT_NE(v, nullptr);
    fill(v, 1, 3);
    ASSERT_EQ(v->itemCount, 3);
    UiControl *middle = v->items[1].control;
    UiControl *last = v->items[2].control;
    UiControl_setFocus(&v->head, 1);
    EXPECT_EQ(UiScrollView_focusedItem(v), v->items[0].control);
    UiControl_release(&middle);
    EXPECT_EQ(v->itemCount, 2);
    UiControl_deliverKey(&v->head, 0x220);
    EXPECT_EQ(UiScrollView_focusedItem(v), last) << "the focus did not step over the ended item";
    // The focused item ends: nothing is focused, and the next key starts at the first again.
    UiControl_release(&last);
    EXPECT_EQ(v->itemCount, 1);
    EXPECT_EQ(UiScrollView_focusedItem(v), nullptr);
    UiControl_deliverKey(&v->head, 0x220);
    EXPECT_EQ(UiScrollView_focusedItem(v), v->items[0].control);
    // Moved out and outliving the view.
    UiControl *moved = v->items[0].control;
    UiWidget_reparent(moved->node, app.uiTree->root);
    UiScrollView_release(&v);
    UiControl_release(&moved);
}

TEST_F(ScrollViews, ItemsAreDrawnOnlyInsideTheViewOverTheTiledBackground)
{
    UiScrollView *v = make(400, 800, 1, UI_SCROLLVIEW_DRAG | UI_SCROLLVIEW_VBAR);
    ASSERT_NE(v, nullptr);
    EXPECT_NE(v->vbar, nullptr);
    EXPECT_EQ(v->viewWidth, 200 - UiScrollBar_thickness(&app, 1));
    fill(v, 6, 20);
    UiScrollViewParams p{};
    p.offsetY = -25;
    UiScrollView_set(v, 2, &p);
    EXPECT_EQ(UiScrollBar_getPosition(v->vbar), 25);
    TreePixels shot(240, 320);
    shot.draw(app.uiTree);
    shot.save("scrollview_grid");
    EXPECT_EQ(shot.at(35, 45), Ui_rgb565(0x00c000));  /* the first row, cut at the view's top */
    EXPECT_EQ(shot.at(35, 39), Ui_rgb565(0xffffff));  /* nothing above the view */
    EXPECT_EQ(shot.at(22, 42), Ui_rgb565(0x000080));  /* the background between items */
    EXPECT_EQ(shot.at(50, 245), Ui_rgb565(0xffffff)); /* below the view */
    UiScrollView_release(&v);
    TreePixels gone(240, 320);
    gone.draw(app.uiTree);
    EXPECT_EQ(gone.at(35, 45), Ui_rgb565(0xffffff));
}

} // namespace
