// Screen points hit on the view's own display items, as the program's taps reach them: through the
// display's zoom and pan and the view's scale into the items' space, then the core's view hit test
// (the last item drawn wins, hidden items and removed nodes are passed over, a shape counts only
// on its shape, text gives the character under the point).
#include "dispman_fixture.h"

#include "edr_selection.h"
#include "edr_url.h"
#include "font.h"
#include "layoutservices.h"
#include "url.h"
#include "path.h"
#include "shapeitems.h"
#include "textitem.h"

namespace {

// The view's scale of this layout: a view pixel (65536 view units, y down) is 1024 item units,
// y up.
constexpr int32_t kItemsPerPixel = 1024;
const Matrix kItemsToView{64 * 65536, 0, 0, -64 * 65536, 0, 0};

Rect itemRect(int x0, int y0, int x1, int y1)
{
    return Rect{x0 * kItemsPerPixel, -y1 * kItemsPerPixel, x1 * kItemsPerPixel, -y0 * kItemsPerPixel};
}

const DisplayItemOps kPlainOps = {nullptr, nullptr, nullptr};

// The items of the one page the fake layout shows.
std::vector<DisplayItem *> g_chains;
std::atomic<int> g_walks{0};

const Matrix *g_toView = &kItemsToView;
int32_t g_itemsBelow = 0; /* a long page's origin */
bool g_chainByChain = false; /* each chain in a call of its own, as a page laid out block by block */

int withItems(void *, Edr_Doc *, intptr_t, intptr_t, Dispman_ItemsFn fn, void *user)
{
    g_walks++;
    if (!g_chainByChain)
        return fn(user, g_chains.data(), (int)g_chains.size(), g_toView, g_itemsBelow);
    for (DisplayItem *chain : g_chains)
        if (int rc = fn(user, &chain, 1, g_toView, g_itemsBelow))
            return rc;
    return 0;
}

class DispmanItemHitTest : public DispmanTest {
protected:
    void SetUp() override
    {
        DispmanTest::SetUp();
        g_chains.clear();
        g_walks = 0;
        g_toView = &kItemsToView;
        g_itemsBelow = 0;
        g_chainByChain = false;
        Dispman_ViewOps o = layout.ops();
        o.withItems = withItems;
        Dispman_setViewOps(ctx, &o);
    }
    void TearDown() override
    {
        g_chains.clear();
        Path_destroy(triangle);
        DispmanTest::TearDown();
    }
    void link(DisplayItem *item, Edr_Node *node, const Rect &box)
    {
        item->box = box;
        item->node = node;
        if (g_chains.empty()) {
            g_chains.push_back(item);
            return;
        }
        DisplayItem *last = g_chains.back();
        while (last->next)
            last = last->next;
        last->next = item;
    }
    // The screen pixel showing view pixel (x, y), through the frame's zoom and pan.
    Point toScreen(double x, double y)
    {
        Matrix m;
        EXPECT_EQ(Dispman_getFrameTransform(display, &m), 0);
        Point s;
        Matrix_transformPoint(&s, (int32_t)(x * 65536), (int32_t)(y * 65536), &m);
        return Point{s.x >> 16, s.y >> 16};
    }
    // A display showing the page at zoom 2 from (30, 40).
    void showZoomed(FakePage *p)
    {
        ASSERT_EQ(Dispman_createDisplay(ctx, &display, &screen, nullptr, 0xFF336699u, nullptr), 0);
        Edr_Doc *ddoc = nullptr;
        Edr_Node *group = nullptr;
        Dispman_getDisplayedNode(display, &ddoc, &group);
        ASSERT_EQ(Engine_insertFrame(ctx, ddoc, group, nullptr, p->doc, (void *)1, 0, 0x20000, 30 * 65536, 40 * 65536),
                  0);
        page = p;
    }
    Edr_Node *hit(Point s, Edr_Doc **doc = nullptr, Point *at = nullptr)
    {
        return Dispman_hitTest(nullptr, doc, at, nullptr, nullptr, nullptr, nullptr, display, s.x, s.y, 0);
    }

    Path *triangle = nullptr;
};

TEST_F(DispmanItemHitTest, TapsReachTheItemsThroughZoomAndTheViewsScale)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    showZoomed(p);
    Edr_Node *box = addBox(p, 0, 0, 0, 0, 0), *under = addBox(p, 0, 0, 0, 0, 0);
    Edr_Node *shape = addBox(p, 0, 0, 0, 0, 0), *hiddenNode = addBox(p, 0, 0, 0, 0, 0);
    Edr_Node *para = addBox(p, 0, 0, 0, 0, 0), *gone = addBox(p, 0, 0, 0, 0, 0);
    Edr_Node *text = addText(p, para, 0, 0, u"Hello world");
    // A group only the tree holds, as most of a parsed page is.
    Edr_Node *treeOnly = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(p->doc, p->boxes[0].node, EDR_POS_LAST_CHILD, 2, &treeOnly), 0);
    Edr_Obj_release(p->doc, treeOnly);
    ASSERT_EQ(Edr_Obj_remove(p->doc, gone), 0);

    DisplayItem plain{}, below{}, hidden{}, removed{}, bare{};
    ShapeItem tri{};
    TextItem words{};
    FontRun noFont{};
    for (DisplayItem *i : {&plain, &below, &hidden, &removed, &bare})
        i->ops = &kPlainOps;
    link(&plain, box, itemRect(10, 10, 60, 40));
    link(&below, under, itemRect(70, 10, 130, 70));
    // The lower-left half of the box above, drawn over it.
    ASSERT_EQ(Path_create(&triangle, 0x10000), 0);
    Path_moveTo(triangle, 0, 0);
    Path_lineTo(triangle, 60 * kItemsPerPixel, 0);
    Path_lineTo(triangle, 0, 60 * kItemsPerPixel);
    Path_close(triangle);
    static const ShapeMode fill{0, 0, {}};
    tri.head.ops = &DisplayItem_shapeOps;
    tri.head.originX = 70 * kItemsPerPixel;
    tri.head.originY = -70 * kItemsPerPixel;
    tri.path = triangle;
    tri.mode = &fill;
    tri.fill = FillRecord{0, 0xFF000000};
    link(&tri.head, shape, Rect{0, 0, 60 * kItemsPerPixel, 60 * kItemsPerPixel});
    // Eleven characters over 44 pixels, without a font: four pixels each.
    words.head.ops = &DisplayItem_textOps;
    words.head.originX = 10 * kItemsPerPixel;
    words.head.originY = -110 * kItemsPerPixel;
    words.chars = u"Hello world";
    words.count = 11;
    words.run = &noFont;
    link(&words.head, text, Rect{0, 0, 44 * kItemsPerPixel, 10 * kItemsPerPixel}); /* view y 100 to 110 */
    hidden.flags = DISPLAY_FLAG_HIDDEN;
    link(&hidden, hiddenNode, itemRect(10, 10, 60, 40));
    link(&removed, gone, itemRect(150, 10, 190, 40));
    link(&bare, treeOnly, itemRect(150, 150, 190, 190));

    struct Case {
        const char *name;
        double x, y; /* view pixels */
        Edr_Node *node;
    } cases[] = {
        {"a plain item", 20, 20, box},
        {"under a hidden item drawn last", 55, 35, box},
        {"on the shape, drawn over the box", 80, 70 - 10, shape},
        {"the shape's box off its shape: the box under it", 120, 20, under},
        {"a removed node's item", 160, 20, nullptr},
        {"a group only the tree holds", 170, 170, treeOnly},
        {"a text item", 20, 105, text},
        {"nothing", 100, 250, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Edr_Doc *doc = nullptr;
        Point at{};
        const int refs = c.node ? Edr_Node_refCount(c.node) : 0;
        Edr_Node *n = hit(toScreen(c.x + 0.25, c.y + 0.25), &doc, &at);
        EXPECT_EQ(n, c.node);
        if (!n)
            continue;
        EXPECT_EQ(doc, p->doc);
        EXPECT_NEAR(at.x / 65536.0, c.x + 0.25, 0.5) << "the view point comes back";
        EXPECT_NEAR(at.y / 65536.0, c.y + 0.25, 0.5);
        EXPECT_EQ(Edr_Node_refCount(n), refs + 1);
        Edr_Obj_release(doc, n);
    }
    // The display shows view (85, 85), where nothing is, at screen (200, 210); taken without the
    // zoom that screen point would be view (170, 170), the tree-only group.
    const Point empty = toScreen(85, 85);
    EXPECT_EQ(empty.x, 200);
    EXPECT_EQ(empty.y, 210);
    EXPECT_EQ(hit(empty), nullptr);
    EXPECT_GT(g_walks.load(), 0);

    // A selection at a point takes the character under it and the side of its middle.
    ASSERT_EQ(Dispman_selectAtPoint(display, toScreen(10 + 4 * 7 + 1, 95).x, toScreen(0, 105).y, 0, 0, EDR_SELECT_WORD),
              0);
    char16_t *selectedText = nullptr;
    int32_t caret = -1;
    ASSERT_EQ(Edr_Doc_getSelectedText(p->doc, &selectedText, &caret), 0);
    ASSERT_NE(selectedText, nullptr);
    EXPECT_EQ(std::u16string(selectedText), u"world");
    Pal_Mem_free(selectedText);
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right half" : "left half");
        ASSERT_EQ(Dispman_selectAtPoint(display, toScreen(10 + 4 * 3 + (right ? 3 : 1), 95).x, toScreen(0, 105).y, 0,
                                        0, EDR_SELECT_CARET),
                  0);
        Edr_Selection *s = nullptr;
        ASSERT_EQ(Edr_Doc_getSelection(p->doc, &s), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->start, right ? 4 : 3);
        Edr_Selection_destroy(p->doc, s);
    }
    Edr_Doc_clearSelection(p->doc);
    Dispman_destroyDisplay(ctx, &display);
}

// Two blocks' chains whose items overlap (a block's content reaching into the next one): the
// item drawn last wins the tap whether the chains come in one call or one call each, and the
// item under it keeps no reference from the tap.
TEST_F(DispmanItemHitTest, TheItemDrawnLastWinsAcrossChainsHandedOneByOne)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    showZoomed(p);
    Edr_Node *lowerNode = addBox(p, 0, 0, 0, 0, 0), *upperNode = addBox(p, 0, 0, 0, 0, 0);
    DisplayItem lower{}, upper{};
    lower.ops = upper.ops = &kPlainOps;
    lower.box = itemRect(10, 10, 60, 40);
    lower.node = lowerNode;
    upper.box = itemRect(30, 20, 90, 60);
    upper.node = upperNode;
    g_chains = {&lower, &upper};
    struct Case {
        const char *name;
        double x, y;
        Edr_Node *node;
    } cases[] = {
        {"where both blocks' items lie", 40, 30, upperNode},
        {"the first block's item alone", 20, 15, lowerNode},
        {"the second block's item alone", 80, 50, upperNode},
        {"nothing", 120, 120, nullptr},
    };
    for (bool oneByOne : {false, true}) {
        g_chainByChain = oneByOne;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (oneByOne ? ", one call each" : ", one call"));
            const int lowerRefs = Edr_Node_refCount(lowerNode), upperRefs = Edr_Node_refCount(upperNode);
            Edr_Node *n = hit(toScreen(c.x + 0.25, c.y + 0.25));
            EXPECT_EQ(n, c.node);
            EXPECT_EQ(Edr_Node_refCount(lowerNode), lowerRefs + (n == lowerNode ? 1 : 0));
            EXPECT_EQ(Edr_Node_refCount(upperNode), upperRefs + (n == upperNode ? 1 : 0));
            if (n)
                Edr_Obj_release(p->doc, n);
        }
    }
    g_chains.clear();
    Dispman_destroyDisplay(ctx, &display);
}

// The program's pages: an inch of items (65536 units, y up) is 96 view pixels, a scale no 16.16
// matrix from view to items holds (65536 / 96 is 682.67). Taps on the lines of a page 10,000
// pixels down (or 30,000, or 90,000 through a moved origin), in the top and the bottom pixel of
// each 12-pixel line, land on that line as they do on the first lines.
TEST_F(DispmanItemHitTest, TapsFarDownALongPageLandOnTheLineUnderThem)
{
    static const Matrix program{96 * 65536, 0, 0, -96 * 65536, 0, 0};
    g_toView = &program;
    // View pixels to items; every edge below is a multiple of 3 pixels, so the units are whole.
    auto rows = [](int x0, int y0, int x1, int y1) {
        return Rect{x0 * 2048 / 3, -y1 * 2048 / 3, x1 * 2048 / 3, -y0 * 2048 / 3};
    };
    makeScreen();
    FakePage *p = makePage(200, 31000);
    const int tops[] = {0, 12, 24, 9990, 10002, 10014, 10026, 29994, 30006, 90000, 90012};
    constexpr int kLines = sizeof tops / sizeof tops[0];
    DisplayItem items[kLines] = {};
    Edr_Node *lines[kLines];
    for (int i = 0; i < kLines; i++) {
        lines[i] = addBox(p, 0, 0, 0, 0, 0);
        items[i].ops = &kPlainOps;
        link(&items[i], lines[i], rows(0, tops[i], 150, tops[i] + 12));
    }
    // Beyond 32,767 pixels the page is seen through an origin (87,000 pixels down here): the view
    // counts from there, and the items stand that much lower than the view's scale says.
    const int kOrigin = 87000;
    for (int panTo : {0, 9990 - 100, 29994 - 100, 90000 - 100}) {
        const int origin = panTo > 32000 ? kOrigin : 0;
        g_itemsBelow = origin * 2048 / 3;
        ASSERT_EQ(Dispman_createDisplay(ctx, &display, &screen, nullptr, 0xFF336699u, nullptr), 0);
        Edr_Doc *ddoc = nullptr;
        Edr_Node *group = nullptr;
        Dispman_getDisplayedNode(display, &ddoc, &group);
        ASSERT_EQ(Engine_insertFrame(ctx, ddoc, group, nullptr, p->doc, (void *)1, 0, 0x10000, 0,
                                     -(panTo - origin) * 65536),
                  0);
        for (int i = 0; i < kLines; i++) {
            if (tops[i] < panTo || tops[i] + 12 > panTo + 320)
                continue;
            for (double y : {tops[i] + 1.0, tops[i] + 11.0}) {
                SCOPED_TRACE("line at " + std::to_string(tops[i]) + ", tapped at " + std::to_string(y));
                Edr_Doc *doc = nullptr;
                Point at{};
                Edr_Node *n = hit(toScreen(40.5, y - origin), &doc, &at);
                EXPECT_EQ(n, lines[i]);
                EXPECT_EQ(at.y, (int32_t)(y - origin) * 65536) << "the view point comes back";
                if (n)
                    Edr_Obj_release(doc, n);
            }
        }
        Dispman_destroyDisplay(ctx, &display);
    }
}

// A control answers for itself where it is tapped (a list gives the option under the point, a
// control may leave part of its box to what lies below); the control is asked with the point
// relative to its item's origin, in the items' space.
namespace widgetfake {
Edr_Node *g_option = nullptr;
std::vector<Point> g_asked;
// The list control's box is 40 pixels wide: its left half shows the option, its right half
// answers for the control itself, and the bottom 10 pixels are a gap the control does not take.
int hitWidget(int32_t, Edr_Node *node, int32_t x, int32_t y, Edr_Node **out, Point *)
{
    g_asked.push_back(Point{x, y});
    if (y < 10 * kItemsPerPixel)
        return 0;
    *out = x < 20 * kItemsPerPixel ? g_option : node;
    return 1;
}
} // namespace widgetfake

TEST_F(DispmanItemHitTest, AControlGivesTheNodeItHasUnderTheTap)
{
    DisplayLayoutServices services{};
    services.hitWidget = widgetfake::hitWidget;
    DisplayList_setLayoutServices(&services);
    makeScreen();
    FakePage *p = makePage(200, 300);
    showZoomed(p);
    Edr_Node *under = addBox(p, 0, 0, 0, 0, 0), *list = addBox(p, 0, 0, 0, 0, 0);
    Edr_Node *option = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(p->doc, list, EDR_POS_LAST_CHILD, 2, &option), 0);
    Edr_Obj_release(p->doc, option); /* only the tree holds it, as a parsed page's options */
    static int control; /* the control record the node carries */
    ASSERT_EQ(Edr_Obj_setGroupKind(p->doc, list, 1, &control), 0);
    widgetfake::g_option = option;
    widgetfake::g_asked.clear();
    DisplayItem below{}, widget{};
    below.ops = &kPlainOps;
    link(&below, under, itemRect(10, 10, 100, 100));
    widget.ops = &DisplayItem_widgetOps;
    widget.originX = 30 * kItemsPerPixel; /* the control at view (30, 20)-(70, 60) */
    widget.originY = -60 * kItemsPerPixel;
    link(&widget, list, Rect{0, 0, 40 * kItemsPerPixel, 40 * kItemsPerPixel});

    struct Case {
        const char *name;
        double x, y; /* view pixels */
        Edr_Node *node;
    } cases[] = {
        {"the list's option", 35, 25, option},
        {"the list itself", 65, 25, list},
        {"the gap the list leaves: the box below", 35, 55, under},
        {"beside the list: the box below", 80, 25, under},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Edr_Doc *doc = nullptr;
        Edr_Node *n = hit(toScreen(c.x + 0.25, c.y + 0.25), &doc);
        EXPECT_EQ(n, c.node);
        if (n) {
            EXPECT_GE(Edr_Node_refCount(n), 1);
            Edr_Obj_release(doc, n);
        }
    }
    EXPECT_EQ(Edr_Node_refCount(option), 0) << "the option's reference is given back";
    // The first tap (screen pixel (100, 90), view (35, 25)) was asked at (5, 35) pixels from the
    // control's origin, y up.
    ASSERT_FALSE(widgetfake::g_asked.empty());
    EXPECT_EQ(widgetfake::g_asked[0].x, 5 * kItemsPerPixel);
    EXPECT_EQ(widgetfake::g_asked[0].y, 35 * kItemsPerPixel);
    Dispman_destroyDisplay(ctx, &display);
    ASSERT_EQ(Edr_Obj_setGroupKind(p->doc, list, 0, nullptr), 0);
    DisplayList_setLayoutServices(nullptr);
}

// With bit 0 a hit gives the element that takes the focus, also when only the tree holds it (as
// it holds a parsed page's links): the link around the box tapped, with a reference of its own.
TEST_F(DispmanItemHitTest, TheFocusTargetOfATapIsGivenWhenOnlyTheTreeHoldsIt)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    showZoomed(p);
    Edr_Node *anchorNode = nullptr, *inner = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(p->doc, p->boxes[0].node, EDR_POS_LAST_CHILD, 2, &anchorNode), 0);
    Url *url = Edr_Url_fromAscii("file:///target.html");
    ASSERT_EQ(Edr_Obj_setLink(p->doc, anchorNode, url), 0);
    Edr_Url_destroy(url);
    ASSERT_EQ(Edr_Obj_insertNewGroup(p->doc, anchorNode, EDR_POS_LAST_CHILD, 2, &inner), 0);
    Edr_Obj_release(p->doc, inner);
    Edr_Obj_release(p->doc, anchorNode);
    ASSERT_EQ(Edr_Node_refCount(anchorNode), 0);
    DisplayItem box{};
    box.ops = &kPlainOps;
    link(&box, inner, itemRect(10, 10, 60, 40));

    const Point s = toScreen(20, 20);
    Edr_Doc *doc = nullptr;
    Edr_Node *n = Dispman_hitTest(nullptr, &doc, nullptr, nullptr, nullptr, nullptr, nullptr, display, s.x, s.y, 0);
    EXPECT_EQ(n, inner);
    if (n)
        Edr_Obj_release(doc, n);
    n = Dispman_hitTest(nullptr, &doc, nullptr, nullptr, nullptr, nullptr, nullptr, display, s.x, s.y,
                        DISPMAN_HIT_FOCUS_TARGET);
    EXPECT_EQ(n, anchorNode);
    if (n) {
        EXPECT_EQ(Edr_Node_refCount(n), 1);
        Edr_Obj_release(doc, n);
    }
    EXPECT_EQ(Edr_Node_refCount(inner), 0) << "the box's reference is given back";
    Dispman_destroyDisplay(ctx, &display);
}

// The character under a tap on text drawn with one of the program's faces (DejaVu Sans Mono, so
// every character has the same advance): a point in a character's left half puts the caret before
// it, in its right half after it, also at zoom 2.
TEST_F(DispmanItemHitTest, TextHitsFindTheCharacterThroughTheFont)
{
    Url *folder = Url_fromAscii((std::string("file://root") + DISPMAN_TEST_FONT_FOLDER + "/").c_str());
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(FontEngine_start(ctx, folder), 0);
    Url_destroy(folder);
    const char *names[] = {"DejaVu Sans Mono"};
    Font *font = nullptr;
    ASSERT_EQ(Font_open(ctx, names, 1, 0, nullptr, &font), 0);
    const std::u16string chars = u"Hello world";
    const int32_t size = 12 * 65536;
    FontRun run{0, 0, size, font, 0, 0, {0, 0, 0}};
    Rect whole;
    int32_t all = 0;
    ASSERT_EQ(Font_measureText(font, size, 0, &run.decoration, FONT_NO_WIDTH_LIMIT, chars.data(), (int32_t)chars.size(),
                               0, 0, &all, &whole),
              0);
    ASSERT_EQ(all, 11);
    const double advance = double(whole.x1) / 11 / kItemsPerPixel; /* view pixels a character */
    ASSERT_GT(advance, 3.0);

    makeScreen();
    FakePage *p = makePage(200, 300);
    showZoomed(p);
    Edr_Node *para = addBox(p, 0, 0, 0, 0, 0);
    Edr_Node *text = addText(p, para, 0, 0, chars.c_str());
    TextItem words{};
    words.head.ops = &DisplayItem_textOps;
    words.head.originX = 10 * kItemsPerPixel; /* the baseline starts at view (10, 60) */
    words.head.originY = -60 * kItemsPerPixel;
    words.chars = chars.c_str();
    words.count = (uint32_t)chars.size();
    words.run = &run;
    // The item's box runs on past the text (room a justified line leaves): only the font's
    // advances place the characters.
    link(&words.head, text, Rect{0, -3 * kItemsPerPixel, whole.x1 + 40 * kItemsPerPixel, 12 * kItemsPerPixel});

    for (int index : {0, 3, 7, 10})
        for (bool right : {false, true}) {
            SCOPED_TRACE(std::to_string(index) + (right ? " right" : " left"));
            const double x = 10 + advance * (index + (right ? 0.8 : 0.2));
            const Point s = toScreen(x, 55);
            ASSERT_EQ(Dispman_selectAtPoint(display, s.x, s.y, 0, 0, EDR_SELECT_CARET), 0);
            Edr_Selection *sel = nullptr;
            ASSERT_EQ(Edr_Doc_getSelection(p->doc, &sel), 0);
            ASSERT_NE(sel, nullptr);
            EXPECT_EQ(sel->start, index + (right ? 1 : 0));
            EXPECT_EQ(sel->anchor, text);
            Edr_Selection_destroy(p->doc, sel);
        }
    Edr_Doc_clearSelection(p->doc);
    Dispman_destroyDisplay(ctx, &display);
    g_chains.clear();
    Font_close(font);
    FontEngine_destroy(ctx);
}

} // namespace
