// Spreadsheet grids built through the core's grid calls as the spreadsheet reader builds them:
// fills and border lines in one grid item under the text, cell text aligned, spread into empty
// neighbours or stopped by filled ones, centred across merged ranges, wrapped, anchored,
// turned, and mirrored on right-to-left sheets.
#include "layout_fixture.h"

#include "edr_grid.h"
#include "edr_style.h"
#include "griditem.h"

#include <memory>

namespace {

const int32_t kInch = 65536;
const int32_t kRow = kInch / 4;
const double kPx = kInch / 96.0;

class GridLayoutTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        sectionStyle("width: 1000px");
    }
    // A grid of rows x columns (each column one inch, each row a quarter inch) with a frame line
    // on its left and top edges, so that the test can find the sheet's corner.
    Edr_Grid *makeGrid(int32_t rows, int32_t columns, int32_t rowHeight = kRow)
    {
        auto *src = (Edr_GridSource *)Pal_Mem_calloc(1, sizeof(Edr_GridSource));
        src->rows = rows;
        src->columns = columns;
        Edr_Grid *g = nullptr;
        EXPECT_EQ(Edr_Grid_create(src, &g), 0);
        std::vector<int32_t> h((size_t)rows, rowHeight), w((size_t)columns, kInch);
        EXPECT_EQ(Edr_Grid_setSheet(g, rows, columns, h.data(), w.data()), 0);
        Edr_GridLineRun left{0, rows - 1, 1, 0, {0, 0}}, top{0, columns - 1, 1, 0, {0, 0}};
        EXPECT_EQ(Edr_Grid_addLineRun(g, 1, 0, &left), 0);
        EXPECT_EQ(Edr_Grid_addLineRun(g, 0, 0, &top), 0);
        // Rule 0: the plain cell style.
        Edr_Rule *plain = nullptr;
        EXPECT_EQ(Edr_Rule_create(&plain), 0);
        EXPECT_EQ(Edr_Grid_addRule(g, plain), 0);
        return g;
    }
    // A cell style: keywords (property, code) and an optional integer rotation.
    uint16_t addStyle(Edr_Grid *g, std::initializer_list<std::pair<int, int>> keywords, int rotation = 0)
    {
        Edr_Rule *r = nullptr;
        EXPECT_EQ(Edr_Rule_create(&r), 0);
        Edr_StyleValue v;
        for (auto &k : keywords) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, k.first, (uint16_t)k.second);
            EXPECT_EQ(Edr_Rule_appendProperty(r, &v), 0);
        }
        if (rotation) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initInteger(&v, 143, rotation);
            EXPECT_EQ(Edr_Rule_appendProperty(r, &v), 0);
        }
        EXPECT_EQ(Edr_Grid_addRule(g, r), 0);
        return (uint16_t)(g->ruleCount - 1);
    }
    void cell(Edr_Grid *g, uint16_t style, int32_t column, int32_t row, const std::string &t, int32_t kind = 1)
    {
        std::u16string s = u(t);
        EXPECT_EQ(Edr_Grid_addCell(g, style, column, row, kind, s.c_str(), (int32_t)s.size(), nullptr), 0);
    }
    void place(Edr_Grid *g)
    {
        Edr_Node *n = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGrid(doc, section, EDR_POS_LAST_CHILD, &n, g), 0);
        held.push_back(n);
        ASSERT_EQ(layout(), 0);
        LayoutView *v = view(0);
        ASSERT_NE(v, nullptr);
        all = items(v);
        ASSERT_FALSE(all.empty());
        grid = nullptr;
        for (DisplayItem *i : all)
            if (i->ops == &DisplayItem_gridOps)
                grid = reinterpret_cast<GridItem *>(i);
        ASSERT_NE(grid, nullptr);
        // The frame lines give the sheet's top-left corner.
        ASSERT_GE(grid->lines->vCount, 1);
        ASSERT_GE(grid->lines->hCount, 1);
        left = grid->lines->v[0].x + grid->head.originX;
        top = grid->lines->h[0].y + grid->head.originY;
    }
    // The shown boxes of the text items, in pixels from the sheet's corner (y down), in order.
    struct Shown {
        std::string text;
        double x0, x1, y0, y1; /* visible part */
        double ix0, ix1;       /* the whole text */
        const DisplayItem *item;
    };
    std::vector<Shown> texts()
    {
        std::vector<Shown> r;
        for (DisplayItem *i : all) {
            DisplayItem *t = Layout_clippedInner(i, nullptr);
            if (!t)
                t = i;
            if (Layout_itemKind(t) != ITEM_KIND_TEXT)
                continue;
            Rect b = Layout_itemBounds(i), w = Layout_itemBounds(t);
            r.push_back(Shown{textOf(t), (b.x0 - left) / kPx, (b.x1 - left) / kPx, (top - b.y1) / kPx, (top - b.y0) / kPx,
                              (w.x0 - left) / kPx, (w.x1 - left) / kPx, i});
        }
        return r;
    }
    // Every call keeps its answer alive until the test ends.
    const Shown *find(const std::string &prefix)
    {
        for (auto &s : texts())
            if (s.text.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(std::make_unique<Shown>(s));
                return found.back().get();
            }
        return nullptr;
    }
    std::vector<std::unique_ptr<Shown>> found;

    std::vector<DisplayItem *> all;
    GridItem *grid = nullptr;
    int32_t left = 0, top = 0;
};

TEST_F(GridLayoutTest, FillsAndLinesFormOneItemUnderTheText)
{
    Edr_Grid *g = makeGrid(3, 3);
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    ASSERT_EQ(Edr_Grid_setPalette(g, 2, red), 0);
    ASSERT_EQ(Edr_Grid_setPalette(g, 3, blue), 0);
    // A plain fill takes its second colour; a pattern blends both (alpha: a quarter of the sum).
    Edr_GridFill plain{1, 1, 1, 1, {0, 0}, {3, 2}, 1};
    Edr_GridFill pattern{0, 2, 2, 2, {0, 0}, {2, 3}, 5};
    ASSERT_EQ(Edr_Grid_addFill(g, &plain), 0);
    ASSERT_EQ(Edr_Grid_addFill(g, &pattern), 0);
    Edr_GridLineRun thin{0, 2, 1, 2, {0, 0}}, dbl{1, 2, 6, 60, {0, 0}}, none{0, 2, 0, 2, {0, 0}};
    ASSERT_EQ(Edr_Grid_addLineRun(g, 1, 3, &thin), 0);
    ASSERT_EQ(Edr_Grid_addLineRun(g, 0, 3, &dbl), 0);  /* colour slot 60: palette entry 0 */
    ASSERT_EQ(Edr_Grid_addLineRun(g, 0, 2, &none), 0); /* kind 0 draws nothing */
    cell(g, 0, 0, 0, "A");
    place(g);
    // The grid item comes before the text it lies under.
    const DisplayItem *firstText = nullptr;
    for (DisplayItem *i : all)
        if (!firstText && Layout_clippedInner(i, nullptr))
            firstText = i;
    ASSERT_NE(firstText, nullptr);
    EXPECT_LT(std::find(all.begin(), all.end(), &grid->head), std::find(all.begin(), all.end(), firstText));
    ASSERT_EQ(grid->fills->count, 2);
    const GridFill &f0 = grid->fills->fills[0];
    EXPECT_EQ(memcmp(f0.colour, red, 4), 0);
    EXPECT_EQ(f0.corners[0].x + grid->head.originX - left, kInch);
    EXPECT_EQ(f0.corners[1].x - f0.corners[0].x, kInch);
    EXPECT_EQ(top - (f0.corners[2].y + grid->head.originY), kRow);
    EXPECT_EQ(f0.corners[2].y - f0.corners[0].y, kRow);
    const uint8_t blend[4] = {127, 0, 127, 127};
    EXPECT_EQ(memcmp(grid->fills->fills[1].colour, blend, 4), 0);
    EXPECT_EQ(grid->fills->fills[1].corners[1].x - grid->fills->fills[1].corners[0].x, 3 * kInch);
    ASSERT_EQ(grid->lines->vCount, 2);
    ASSERT_EQ(grid->lines->hCount, 2);
    const GridVLine &v = grid->lines->v[1];
    EXPECT_EQ(v.x + grid->head.originX - left, 3 * kInch);
    EXPECT_EQ(v.y1 - v.y0, 3 * kRow);
    EXPECT_EQ(v.width, 1638);
    EXPECT_EQ(v.flags, 0xAu | 1u << 4);
    EXPECT_EQ(memcmp(v.colour, red, 4), 0);
    const GridHLine &h = grid->lines->h[1];
    EXPECT_EQ(h.width, 3276); /* a double line */
    EXPECT_EQ(h.flags, 0xAu | 6u << 4);
    EXPECT_EQ(h.x0 + grid->head.originX - left, kInch);
    EXPECT_EQ(h.x1 - h.x0, 2 * kInch);
    EXPECT_EQ(top - (h.y + grid->head.originY), 3 * kRow);
    const uint8_t black[4] = {0, 0, 0, 255};
    EXPECT_EQ(memcmp(h.colour, black, 4), 0);
    // The item's box holds the whole sheet.
    Rect b = Layout_itemBounds(&grid->head);
    EXPECT_LE(b.x0, left);
    EXPECT_GE(b.x1, left + 3 * kInch);
}

TEST_F(GridLayoutTest, NowrapTextSpreadsIntoEmptyNeighboursOnly)
{
    Edr_Grid *g = makeGrid(4, 4);
    const uint16_t nowrap = addStyle(g, {{PROP_WHITE_SPACE, KW_NOWRAP}});
    const uint16_t right = addStyle(g, {{PROP_WHITE_SPACE, KW_NOWRAP}, {PROP_TEXT_ALIGN, KW_RIGHT}});
    // Row 0: the right neighbour is empty (an empty continuation cell does not stop it).
    cell(g, nowrap, 0, 0, "AAAAAAAAAAAAAAAAAAAA");
    cell(g, 0, 1, 0, "", 4);
    // Row 1: a neighbour with text stops it at the cell's edge.
    cell(g, nowrap, 0, 1, "BBBBBBBBBBBBBBBBBBBB");
    cell(g, 0, 1, 1, "x");
    // Row 2: right-aligned text in column 3 spreads to the left.
    cell(g, right, 3, 2, "CCCCCCCCCCCCCCCCCCCC");
    // Row 3: a blocker at column 2 stops the spread there.
    cell(g, nowrap, 0, 3, "DDDDDDDDDDDDDDDDDDDD");
    ASSERT_EQ(Edr_Grid_addBlocker(g, 2, 3, 3), 0);
    place(g);
    const double pad = 1747 / kPx;
    const Shown *a = find("AAAA");
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->x0, pad, 1);
    EXPECT_NEAR(a->x1, a->ix1, 1); /* all of it shows: 20 characters, past column 0 */
    EXPECT_GT(a->x1, 150);
    const Shown *b = find("BBBB");
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b->x1, 96 - pad, 1); /* clipped at its own cell */
    EXPECT_GT(b->ix1, 150);
    const Shown *c = find("CCCC");
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->ix1, 4 * 96 - pad, 1);
    EXPECT_LT(c->x0, 3 * 96 - 50); /* shows to the left of its cell */
    EXPECT_NEAR(c->x0, c->ix0, 1);
    const Shown *d = find("DDDD");
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(d->x1, 2 * 96 - pad, 1);
    // Vertical anchor: bottom by default, within the row.
    EXPECT_LE(a->y1, 24 + 0.5);
    EXPECT_GE(a->y0, 0);
}

TEST_F(GridLayoutTest, MergedRangeCentresAcrossItsColumns)
{
    Edr_Grid *g = makeGrid(2, 4);
    const uint16_t centred = addStyle(g, {{PROP_WHITE_SPACE, KW_NOWRAP}, {PROP_TEXT_ALIGN, KW_CENTER}});
    const uint16_t across = addStyle(g, {{PROP_TEXT_ALIGN, 168}});
    ASSERT_EQ(Edr_Grid_addMerged(g, 1, 0, 3, 0), 0);
    cell(g, centred, 1, 0, "MID");
    cell(g, across, 0, 1, "X");
    place(g);
    const Shown *m = find("MID");
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR((m->ix0 + m->ix1) / 2, 96 + 1.5 * 96, 1);
    // Centre across a selection centres in its own cell when nothing is merged.
    const Shown *x = find("X");
    ASSERT_NE(x, nullptr);
    EXPECT_NEAR((x->ix0 + x->ix1) / 2, 48, 1);
}

// Text centred across a selection centres over the blank cells after it that carry the same
// alignment; a blank cell of another alignment or a cell with text ends the selection.
TEST_F(GridLayoutTest, CentreAcrossSpansTheFollowingBlankCellsOfItsSelection)
{
    Edr_Grid *g = makeGrid(3, 5);
    const uint16_t across = addStyle(g, {{PROP_TEXT_ALIGN, 168}});
    // Row 0: columns 0 to 2 selected, column 3 blank but plain.
    cell(g, across, 0, 0, "TITLE");
    cell(g, across, 1, 0, "", 4);
    cell(g, across, 2, 0, "", 4);
    cell(g, 0, 3, 0, "", 4);
    // Row 1: the selection starts in column 1 and holds text in column 2 (it ends there).
    cell(g, across, 1, 1, "SUB");
    cell(g, across, 2, 1, "y");
    // Row 2: the blank cell after it has another alignment.
    cell(g, across, 0, 2, "ONE");
    cell(g, 0, 1, 2, "", 4);
    place(g);
    const struct {
        const char *text;
        double centre;
    } want[] = {{"TITLE", 1.5 * 96}, {"SUB", 1.5 * 96}, {"ONE", 48}};
    for (const auto &w : want) {
        SCOPED_TRACE(w.text);
        const Shown *t = find(w.text);
        ASSERT_NE(t, nullptr);
        EXPECT_NEAR((t->ix0 + t->ix1) / 2, w.centre, 1);
    }
}

TEST_F(GridLayoutTest, WrappingCellsBreakWithinTheCellAndFollowTheirAnchor)
{
    Edr_Grid *g = makeGrid(1, 3, kInch); /* rows one inch tall */
    const uint16_t top = addStyle(g, {{135, KW_TOP}});
    const uint16_t centre = addStyle(g, {{135, KW_CENTER}});
    cell(g, top, 0, 0, "aaaa bbbb cccc dddd");
    cell(g, centre, 1, 0, "m");
    cell(g, 0, 2, 0, "b");
    place(g);
    std::vector<Shown> t = texts();
    double lowest = 0;
    int lines = 0;
    for (auto &s : t)
        if (s.ix1 < 96) {
            EXPECT_LE(s.ix1, 96 - 1747 / kPx + 0.5) << s.text;
            lowest = std::max(lowest, s.y1);
            lines++;
        }
    EXPECT_GE(lines, 2);
    const Shown *first = find("aaaa");
    ASSERT_NE(first, nullptr);
    EXPECT_LT(first->y0, 2); /* hangs from the top */
    const Shown *m = find("m");
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR((m->y0 + m->y1) / 2, 48, 2);
    const Shown *b = find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b->y1, 96, 1); /* the default anchor is the bottom */
}

TEST_F(GridLayoutTest, TurnedCellStacksItsTextAlongTheCellHeight)
{
    Edr_Grid *g = makeGrid(1, 2, kInch * 2);
    const uint16_t turned = addStyle(g, {}, 90);
    cell(g, turned, 0, 0, "UPWARDS");
    place(g);
    const Shown *t = find("UPWARDS");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->item->matrix, nullptr);
    EXPECT_EQ(t->item->matrix->a, 0);
    EXPECT_EQ(t->item->matrix->b, 65536);
    // Taller than wide, inside the first column, starting at the cell's bottom.
    EXPECT_GT(t->y1 - t->y0, 50);
    EXPECT_LT(t->x1 - t->x0, 30);
    EXPECT_GE(t->x0, -1);
    EXPECT_LE(t->x1, 97);
    EXPECT_NEAR(t->y1, 192 - 1747 / kPx, 2);
}

TEST_F(GridLayoutTest, RightToLeftSheetsMirror)
{
    Edr_Grid *g = makeGrid(1, 3);
    g->sheet->rtl = 1;
    const uint8_t red[4] = {255, 0, 0, 255};
    ASSERT_EQ(Edr_Grid_setPalette(g, 2, red), 0);
    Edr_GridFill f{0, 0, 0, 0, {0, 0}, {2, 2}, 1};
    ASSERT_EQ(Edr_Grid_addFill(g, &f), 0);
    cell(g, 0, 0, 0, "R");
    place(g);
    // Column 0 is the rightmost: the frame line of its left edge stands at the sheet's right.
    const int32_t right = left;
    const GridFill &fill = grid->fills->fills[0];
    EXPECT_EQ(std::max(fill.corners[0].x, fill.corners[1].x) + grid->head.originX, right);
    EXPECT_EQ(std::abs(fill.corners[1].x - fill.corners[0].x), kInch);
    const Shown *r = find("R");
    ASSERT_NE(r, nullptr);
    // Text of a right-to-left sheet stands at its cell's right (the sheet's reading start).
    EXPECT_NEAR(r->ix1, -1747 / kPx, 1);
}

TEST_F(GridLayoutTest, LargeAndHostileSheetsLayOutWithoutFault)
{
    // 2,000 rows of 8 cells, merged ranges and blockers beyond the text, huge heights.
    Edr_Grid *g = makeGrid(2000, 8, 0x7FFFFFF);
    EXPECT_EQ(g->sheet->height, INT32_MAX); /* the sum stops at the largest length */
    const uint16_t nowrap = addStyle(g, {{PROP_WHITE_SPACE, KW_NOWRAP}, {PROP_TEXT_ALIGN, KW_CENTER}});
    for (int32_t r = 0; r < 2000; r++)
        for (int32_t c = 0; c < 8; c += 2)
            cell(g, (r + c) % 3 == 0 ? nowrap : 0, c, r, "cell text that runs on");
    EXPECT_EQ(Edr_Grid_addMerged(g, 0, 0, 7, 1999), 0);
    EXPECT_EQ(Edr_Grid_addBlocker(g, 5, 0, 1999), 0);
    // A cell style index past the table uses the grid's style; a slant past 90 degrees is straight.
    cell(g, 999, 1, 1, "x");
    cell(g, nowrap, 0, 0, "a second cell at the same place");
    Edr_GridLineRun odd{0, 1999, 3, 200, {170, -170}};
    EXPECT_EQ(Edr_Grid_addLineRun(g, 1, 4, &odd), 0);
    place(g);
    EXPECT_GT(texts().size(), 7000u);
}

} // namespace
