// Spreadsheet grid support: grid tables, merged ranges and overflowing runs, and the workbook
// references that groups keep, driven through a fake spreadsheet reader.
#include "core_fixture.h"
#include "edr_grid.h"
#include "pal_mem_internal.h"

#include <map>

namespace {

// A grid takes over its source and whatever hangs from it, so this test frees nothing but the grid
// itself. The blocks come from the Pal_Mem calls because the grid gives them back there.
TEST(GridTest, CreateAndDestroyFreeOnlyWhatExists)
{
    Edr_Grid_destroy(nullptr);
    Edr_Grid *g = nullptr;
    EXPECT_EQ(Edr_Grid_create(nullptr, &g), EDR_NULL_ARGUMENT);
    auto *src = (Edr_GridSource *)Pal_Mem_calloc(1, sizeof(Edr_GridSource));
    src->rows = 3;
    src->columns = 2;
    src->sub[1] = Pal_Mem_malloc(8);
    ASSERT_EQ(Edr_Grid_create(src, &g), 0);
    // Index 3 is valid with 3 rows because there is one more row line than there are rows, 0 to 3.
    g->rowLines[3].owned = Pal_Mem_malloc(4);
    auto *o = (Edr_Overflow *)Pal_Mem_calloc(1, sizeof(Edr_Overflow));
    o->kind = 128; /* no text of its own */
    g->overflow = o;
    // Clearing frees the tables but leaves the grid itself usable, which is why it can be cleared
    // again and must still be destroyed.
    Edr_Grid_clear(g);
    EXPECT_EQ(g->rowLines, nullptr);
    EXPECT_EQ(g->overflow, nullptr);
    Edr_Grid_clear(g); /* again: nothing left to free */
    Edr_Grid_destroy(g);
}

TEST(GridTest, AFailedCreationFreesTheSourceItTookOver)
{
    auto *src = (Edr_GridSource *)Pal_Mem_calloc(1, sizeof(Edr_GridSource));
    src->rows = 100000; /* the row lines need a system block, which the limit refuses */
    src->columns = 2;
    src->sub[0] = Pal_Mem_malloc(1 << 20);
    // Read after the source and its block are allocated, so a limit of exactly this amount leaves
    // no room for a further system block.
    const size_t held = Pal_Mem_debugHeld();
    Pal_Mem_setLimit(held);
    Edr_Grid *g = nullptr;
    EXPECT_EQ(Edr_Grid_create(src, &g), EDR_NO_MEMORY);
    Pal_Mem_setLimit(0);
    Pal_Mem_takeFailure();
    EXPECT_EQ(g, nullptr);
    // The count must have dropped by at least the block's 1048576 bytes. A source left behind by
    // the failed creation would keep it at the old level.
    EXPECT_LE(Pal_Mem_debugHeld() + (1 << 20), held); /* the source's block went with it */
}

TEST(GridTest, MergedRangesAndSpans)
{
    // The ranges follow the table's header in the same storage, so the buffer has room for the
    // header and two ranges. A plain byte array would not be sure of the table's alignment.
    alignas(Edr_MergedTable) uint8_t raw[sizeof(Edr_MergedTable) + 2 * sizeof(Edr_MergedRange)];
    auto *t = reinterpret_cast<Edr_MergedTable *>(raw);
    t->count = 2;
    // Bounds are inclusive: 1 to 3 in the first coordinate, 1 to 2 in the second.
    t->range[0] = {1, 1, 3, 2};
    t->range[1] = {0, 0, 5, 5}; /* overlaps: the first range wins */
    EXPECT_EQ(Edr_CellRanges_find(t, 2, 2), 0);
    EXPECT_EQ(Edr_CellRanges_find(t, 4, 4), 1);
    EXPECT_EQ(Edr_CellRanges_find(t, 6, 0), -1);
    int32_t span[2];
    // The position (3, 1) lies in the first range. The extent of the second coordinate comes
    // first: 2 - 1 + 1 = 2, then 3 - 1 + 1 = 3.
    Edr_CellRanges_getSpan(span, t, 3, 1);
    EXPECT_EQ(span[0], 2);
    EXPECT_EQ(span[1], 3);
    // A position in no range gives this large fixed pair, not 1 by 1, so a caller cannot take the
    // result as a cell's size without allowing for a miss.
    Edr_CellRanges_getSpan(span, t, 9, 9);
    EXPECT_EQ(span[0], 65536);
    EXPECT_EQ(span[1], 256);
    EXPECT_EQ(Edr_pointsTo16ths(72), 65536); /* one inch */
    EXPECT_EQ(Edr_pointsTo16ths(1), 910);   /* rounded from 910.2 */
    EXPECT_EQ(Edr_16thsToPoints(65536), 72);
}

TEST(GridTest, SheetTablesSumSaturateRefuseOutsideIndexesAndFreeEverything)
{
    auto *src = (Edr_GridSource *)Pal_Mem_calloc(1, sizeof(Edr_GridSource));
    src->rows = 3;
    src->columns = 2;
    Edr_Grid *g = nullptr;
    ASSERT_EQ(Edr_Grid_create(src, &g), 0);
    const int32_t heights[] = {100, -5, 300}, widths[] = {7, 9};
    EXPECT_EQ(Edr_Grid_addFill(g, nullptr), EDR_NULL_ARGUMENT);
    Edr_GridFill fill{0, 0, 1, 2, {0, 0}, {1, 2}, 1};
    EXPECT_EQ(Edr_Grid_addFill(g, &fill), EDR_NULL_ARGUMENT); /* no sheet yet */
    EXPECT_EQ(Edr_Grid_setSheet(g, -1, 2, heights, widths), EDR_NULL_ARGUMENT);
    EXPECT_EQ(Edr_Grid_setSheet(g, EDR_GRID_MAX_ROWS + 1, 2, heights, widths), EDR_TOO_LARGE);
    ASSERT_EQ(Edr_Grid_setSheet(g, 3, 2, heights, widths), 0);
    // Good only until the next Edr_Grid_setSheet, which replaces the sheet. The checks after that
    // call read g->sheet afresh.
    Edr_GridSheet *s = g->sheet;
    // Bottoms are running totals of the heights: 100, then 100 + 0, then 100 + 300 = 400, and the
    // last one is the sheet's height.
    EXPECT_EQ(s->rowBottoms[0], 100);
    EXPECT_EQ(s->rowBottoms[1], 100); /* a negative height counts as 0 */
    EXPECT_EQ(s->rowBottoms[2], 400);
    EXPECT_EQ(s->height, 400);
    EXPECT_EQ(s->width, 16);
    EXPECT_EQ(Edr_Grid_paletteColour(g, 0)[3], 255);
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(Edr_Grid_setPalette(g, 0, red), 0);
    EXPECT_EQ(Edr_Grid_setPalette(g, 57, red), EDR_TOO_LARGE);
    // Entry 0 has to be red before this read. The write to 57 was refused, so the 255 here shows
    // the fallback at work.
    EXPECT_EQ(Edr_Grid_paletteColour(g, 57)[0], 255); /* 57 and above: entry 0 */
    EXPECT_EQ(Edr_Grid_addFill(g, &fill), 0);
    Edr_GridLineRun run{0, 2, 1, 3, {0, 0}};
    // Passing 1 selects column lines, 0 to 2 for two columns, and 0 selects row lines, 0 to 3 for
    // three rows. An index equal to the count is therefore the far edge, and the one after it is
    // refused.
    EXPECT_EQ(Edr_Grid_addLineRun(g, 1, 2, &run), 0); /* the right edge */
    EXPECT_EQ(Edr_Grid_addLineRun(g, 1, 3, &run), EDR_TOO_LARGE);
    EXPECT_EQ(Edr_Grid_addLineRun(g, 0, 3, &run), 0); /* the bottom edge */
    EXPECT_EQ(Edr_Grid_addLineRun(g, 0, -1, &run), EDR_TOO_LARGE);
    Edr_GridCellItem *cell = nullptr;
    // Row comes before column here: row 2 exists on this sheet of 3 rows, but column 2 does not.
    EXPECT_EQ(Edr_Grid_addCell(g, 0, 2, 0, 1, u"x", 1, &cell), EDR_TOO_LARGE);
    // Null text is refused only with a length; the loop further down adds cells with null text and
    // length 0.
    EXPECT_EQ(Edr_Grid_addCell(g, 0, 0, 0, 1, nullptr, 3, &cell), EDR_NULL_ARGUMENT);
    ASSERT_EQ(Edr_Grid_addCell(g, 1, 1, 2, 1, u"abc", 3, &cell), 0);
    EXPECT_EQ(cell->length, 3);
    EXPECT_EQ(cell->text[3], 0);
    // Runs are chained after the cell in the order they are added, and take their column from it.
    // They are not cells of their own: the count below is 1 + 40 = 41.
    EXPECT_EQ(Edr_Grid_addCellRun(cell, 2, u"de", 2), 0);
    EXPECT_EQ(Edr_Grid_addCellRun(cell, 0, u"f", 1), 0);
    ASSERT_NE(cell->next, nullptr);
    EXPECT_EQ(cell->next->runStyle, 2);
    EXPECT_EQ(cell->next->column, 1);
    ASSERT_NE(cell->next->next, nullptr);
    for (int i = 0; i < 40; i++) /* grows past its first capacity */
        ASSERT_EQ(Edr_Grid_addCell(g, 0, i % 2, 2, 4, nullptr, 0, nullptr), 0);
    EXPECT_EQ(s->cellCount, 41);
    // Column comes before row in these arguments, unlike in Edr_Grid_addCell: a last value of 2 is
    // refused below because the columns are 0 and 1. A last value smaller than the first is
    // refused too.
    EXPECT_EQ(Edr_Grid_addMerged(g, 0, 0, 1, 1), 0);
    EXPECT_EQ(Edr_Grid_addMerged(g, 1, 0, 0, 1), EDR_TOO_LARGE);
    EXPECT_EQ(Edr_Grid_addMerged(g, 0, 0, 2, 1), EDR_TOO_LARGE);
    EXPECT_TRUE(Edr_CellRanges_contains(s->merged, 1, 1));
    EXPECT_EQ(Edr_Grid_addBlocker(g, 1, 0, 2), 0);
    EXPECT_EQ(Edr_Grid_addBlocker(g, 1, 2, 0), EDR_TOO_LARGE);
    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Rule_create(&rule), 0);
    // The grid keeps the rule from here on, so the variable can be reused and the test never frees
    // either rule. These rules are counted on the grid, run rules on its sheet.
    EXPECT_EQ(Edr_Grid_addRule(g, rule), 0);
    ASSERT_EQ(Edr_Rule_create(&rule), 0);
    EXPECT_EQ(Edr_Grid_addRunRule(g, rule), 0);
    EXPECT_EQ(g->ruleCount, 1);
    EXPECT_EQ(s->runRuleCount, 1);
    // A second sheet replaces the first; destroying frees all of it (LeakSanitizer checks).
    ASSERT_EQ(Edr_Grid_setSheet(g, 1, 1, heights, widths), 0);
    EXPECT_EQ(g->sheet->cellCount, 0);
    // Two of these add up to 4294967294, which does not fit in 32 bits. The totals stop at
    // INT32_MAX, where wrapping would make them negative.
    const int32_t huge[] = {INT32_MAX, INT32_MAX};
    ASSERT_EQ(Edr_Grid_setSheet(g, 2, 2, huge, huge), 0);
    EXPECT_EQ(g->sheet->height, INT32_MAX);
    EXPECT_EQ(g->sheet->width, INT32_MAX);
    Edr_Grid_destroy(g);
}

TEST(GridTest, OverflowRunEndsAtGapsRowsKindsAndStyles)
{
    // Each item is row, column, item kind and text kind. From index 0 the next two items each move
    // one column along the same row, and the fourth jumps from column 2 to 4, so the run ends at
    // index 2.
    const Edr_GridItem items[] = {
        {0, 0, 4, 6}, {0, 1, 4, 6}, {0, 2, 4, 6}, /* a run of three */
        {0, 4, 4, 6},                              /* column gap */
        {1, 5, 4, 6}, {2, 6, 4, 6},                /* next row */
        {3, 0, 4, 6}, {3, 1, 5, 6},                /* other item kind */
        {4, 0, 4, 6}, {4, 1, 4, 1},                /* other text kind */
        {5, 0, 4, 1}, {5, 1, 4, 6},                /* start that does not overflow */
    };
    Edr_GridLayout layout = {};
    layout.items = items;
    layout.itemCount = (int32_t)(sizeof items / sizeof items[0]);
    // The end is the index of the run's last item, and a search begun in mid-run looks forward
    // only. Both 12, one past the last item, and -1 give 0, which is also a valid index, so
    // callers must check the range themselves.
    const struct {
        int32_t index, end;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {11, 11}, {12, 0}, {-1, 0}};
    for (auto &c : cases)
        EXPECT_EQ(Edr_CellRanges_findRunEnd(&layout, c.index), c.end) << "index " << c.index;
    const int32_t ids[] = {7, 9};
    layout.sheetIds = ids;
    layout.sheetCount = 2;
    EXPECT_TRUE(Edr_Grid_hasSheet(&layout, 9));
    EXPECT_FALSE(Edr_Grid_hasSheet(&layout, 8));
}

/* ---- a fake spreadsheet reader ---- */

struct FakeWorkbook {
    // Starts at 1 for the test's own hold, so each reference record shows up as one more.
    uint32_t refs = 1;
    int collected = 0, applied = 0;
    int failCollect = 0;
};
struct FakeCell {
    std::u16string sheet;
    int32_t row, column;
    int kind = 0;
    std::u16string text;
};
// The position lives in the list object, while the cells are borrowed from the reader, so what is
// written through a cell pointer lands in the reader's own vector.
struct FakeCells {
    std::vector<FakeCell> *cells;
    size_t at = 0;
};
struct FakeReader {
    std::vector<Edr_WorkbookRef *> dropped;
    std::map<std::u16string, Edr_Grid *> sheets;
    std::vector<FakeCell> cells;
    std::vector<FakeCell> applied;
};
// The call table holds plain function pointers, whose lambdas can capture nothing, so they reach
// the running test's reader through this. It must be set before a call that uses it.
FakeReader *gReader;

// The entries are matched to the structure's fields by position alone, so their order must follow
// its declaration.
const Edr_WorkbookCalls kFakeCalls = {
    [](void *w) {
        auto *wb = static_cast<FakeWorkbook *>(w);
        // A full count is refused with an error, since one more would wrap it to 0.
        if (wb->refs == UINT32_MAX)
            return 11;
        wb->refs++;
        return 0;
    },
    [](void *w) { static_cast<FakeWorkbook *>(w)->refs--; },
    [](Edr_WorkbookRef *ref) { gReader->dropped.push_back(ref); },
    [](void *w, void **list) {
        auto *wb = static_cast<FakeWorkbook *>(w);
        // Counted before the failure check, so a refused attempt counts as well.
        wb->collected++;
        if (wb->failCollect)
            return 1;
        *list = new FakeCells{&gReader->cells};
        return 0;
    },
    [](void *w, void *, Edr_Doc *, Edr_Node *) {
        static_cast<FakeWorkbook *>(w)->applied++;
        // A copy taken at this moment, so the test sees only what was written to the cells before
        // they were applied.
        gReader->applied = gReader->cells;
        return 0;
    },
    [](void *l) -> void * {
        auto *c = static_cast<FakeCells *>(l);
        c->at = 0;
        return c->cells->empty() ? nullptr : &(*c->cells)[0];
    },
    [](void *l) -> void * {
        auto *c = static_cast<FakeCells *>(l);
        // Steps first, then checks the bound: with four cells it yields indexes 1, 2 and 3, then
        // null. The first cell comes from the call above, which also rewinds.
        return ++c->at < c->cells->size() ? &(*c->cells)[c->at] : nullptr;
    },
    [](void *l) { delete static_cast<FakeCells *>(l); },
    [](void *cell) -> const char16_t * {
        auto *c = static_cast<FakeCell *>(cell);
        return c->sheet.empty() ? nullptr : c->sheet.c_str();
    },
    [](void *cell, int32_t *row, int32_t *column) {
        *row = static_cast<FakeCell *>(cell)->row;
        *column = static_cast<FakeCell *>(cell)->column;
        return 0;
    },
    [](void *cell, int kind) {
        static_cast<FakeCell *>(cell)->kind = kind;
        return 0;
    },
    [](void *cell, const char16_t *text) {
        static_cast<FakeCell *>(cell)->text = text;
        return 0;
    },
    [](void *, const char16_t *name) -> Edr_Grid * {
        // The name becomes a std::u16string for the lookup, so it must not be null. Cells without
        // a sheet report a null name and have to be skipped before this call.
        auto it = gReader->sheets.find(name);
        return it == gReader->sheets.end() ? nullptr : it->second;
    },
};

class WorkbookTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        gReader = &reader;
        Edr_Workbook_setCalls(&kFakeCalls);
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    }
    void TearDown() override
    {
        Edr_Doc_release(doc);
        Edr_Workbook_setCalls(nullptr);
        gReader = nullptr;
        CoreEngineTest::TearDown();
    }
    FakeReader reader;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
};

TEST_F(WorkbookTest, ReferencesCountTheWorkbookAndDropTheirSheetEntryOnce)
{
    FakeWorkbook wb;
    // The workbook is held once for each reference record, however many holders the record has: 1
    // + 1 = 2 here, and adding a holder to the record leaves that alone.
    Edr_WorkbookRef *ref = Edr_Workbook_createRef(&wb, doc, nullptr);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->refs, 1u);
    EXPECT_EQ(wb.refs, 2u);
    EXPECT_EQ(Edr_Workbook_addRef(ref), 0);
    EXPECT_EQ(Edr_Workbook_addRef(nullptr), 16);
    uint32_t saved = ref->refs;
    ref->refs = UINT32_MAX;
    EXPECT_EQ(Edr_Workbook_addRef(ref), 11);
    // The true count of 2 must be back before the releases, or the second one would not reach 0
    // and drop the sheet entry.
    ref->refs = saved;
    Edr_Workbook_releaseRef(ref);
    EXPECT_TRUE(reader.dropped.empty());
    Edr_Workbook_releaseRef(ref);
    ASSERT_EQ(reader.dropped.size(), 1u);
    EXPECT_EQ(wb.refs, 1u);
    Edr_Workbook_releaseRef(nullptr);

    FakeWorkbook full;
    full.refs = UINT32_MAX;
    // When the workbook refuses another hold, no reference is made. Having no workbook at all is
    // allowed, as the next creation shows.
    EXPECT_EQ(Edr_Workbook_createRef(&full, doc, nullptr), nullptr);
    Edr_WorkbookRef *bare = Edr_Workbook_createRef(nullptr, doc, nullptr);
    ASSERT_NE(bare, nullptr);
    Edr_Workbook_releaseRef(bare);
}

TEST_F(WorkbookTest, AttachedGroupsAreFoundChildrenFirstAndReleaseWithTheTree)
{
    FakeWorkbook wb;
    Edr_Node *outer = nullptr, *plain = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &outer), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &plain), 0);
    Edr_WorkbookRef *a = Edr_Workbook_createRef(&wb, doc, nullptr);
    Edr_WorkbookRef *b = Edr_Workbook_createRef(&wb, doc, nullptr);
    ASSERT_EQ(Edr_Doc_attachWorkbook(a, doc, outer), 0);
    // Attaching adds a new group as the last child of the given node. This one follows outer and
    // plain, while the group for a lies inside outer and is met first.
    ASSERT_EQ(Edr_Doc_attachWorkbook(b, doc, root), 0);
    EXPECT_EQ(a->refs, 2u);
    // Another attachment with its own destroy routine is not a workbook group.
    static int other = 0;
    ASSERT_EQ(Edr_Doc_setNodeUserData(doc, plain, &other, [](void *) {}), 0);
    Edr_Workbook_releaseRef(a); /* the groups keep them now */
    Edr_Workbook_releaseRef(b);

    Edr_Node **groups = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Edr_Doc_collectWorkbookGroups(doc, root, &groups, &count), 0);
    ASSERT_EQ(count, 2);
    void *datum = nullptr;
    Edr_Doc_getNodeUserData(doc, groups[0], &datum);
    EXPECT_EQ(datum, a); /* inside outer, which comes before root's last child */
    EXPECT_EQ(Edr_Obj_getParent(doc, groups[0]), outer);
    // Gives back the hold that asking for the parent took; the test's own hold on outer is still
    // needed for the removal below.
    Edr_Obj_release(doc, outer);
    Edr_Doc_getNodeUserData(doc, groups[1], &datum);
    EXPECT_EQ(datum, b);
    // The caller owns the array and one hold on each group in it, and must give back both.
    for (int i = 0; i < count; i++)
        Edr_Obj_release(doc, groups[i]);
    Pal_Mem_free(groups);

    // The test's own hold plus one for each of the two records.
    EXPECT_EQ(wb.refs, 3u);
    ASSERT_EQ(Edr_Obj_remove(doc, outer), 0);
    // With the holds gone, the two calls below can free outer and the group inside it. That group
    // was the last holder of a, so the workbook's count falls from 3 to 2, while b stays attached
    // under root.
    Edr_Obj_release(doc, outer);
    Edr_Obj_release(doc, plain);
    Edr_Doc_collectDeleted(doc);
    Edr_Doc_freeNodes(doc);
    EXPECT_EQ(wb.refs, 2u) << "removing the group released its reference";
    EXPECT_EQ(reader.dropped.size(), 1u);
}

TEST_F(WorkbookTest, RefreshCopiesOverflowTextIntoCellsOfLoadedSheets)
{
    FakeWorkbook wb;
    // Nothing is attached yet, so the refresh succeeds without asking the workbook for its cells.
    EXPECT_EQ(Edr_Doc_refreshWorkbooks(nullptr, doc), 0);
    EXPECT_EQ(wb.collected, 0);

    Edr_WorkbookRef *ref = Edr_Workbook_createRef(&wb, doc, nullptr);
    ASSERT_EQ(Edr_Doc_attachWorkbook(ref, doc, root), 0);
    Edr_Workbook_releaseRef(ref);

    auto *src = (Edr_GridSource *)Pal_Mem_calloc(1, sizeof(Edr_GridSource));
    Edr_Grid *grid = nullptr;
    ASSERT_EQ(Edr_Grid_create(src, &grid), 0);
    auto *o = (Edr_Overflow *)Pal_Mem_calloc(1, sizeof(Edr_Overflow));
    o->row = 2;
    o->column = 3;
    // Five letters and a terminator: the copy below writes only the letters, and the zeroed sixth
    // unit ends the text.
    o->text = (char16_t *)Pal_Mem_calloc(6, sizeof(char16_t));
    std::u16string word = u"Total";
    std::copy(word.begin(), word.end(), o->text);
    grid->overflow = o;
    // The map only borrows the grid, so it must outlive the last refresh and is destroyed by the
    // test at the end.
    reader.sheets[u"Sheet2"] = grid;
    reader.cells = {
        {u"Sheet2", 2, 3, 0, u""},  /* matches */
        {u"Sheet2", 2, 4, 0, u""},  /* other column */
        {u"Sheet9", 2, 3, 0, u""},  /* sheet not loaded */
        {u"", 2, 3, 0, u""},        /* no sheet */
    };
    ASSERT_EQ(Edr_Doc_refreshWorkbooks(nullptr, doc), 0);
    EXPECT_EQ(wb.collected, 1);
    EXPECT_EQ(wb.applied, 1);
    ASSERT_EQ(reader.applied.size(), 4u);
    // Sheet, row and column must all agree. The other three cells each miss on one point and keep
    // kind 0.
    EXPECT_EQ(reader.applied[0].kind, 3);
    EXPECT_EQ(reader.applied[0].text, u"Total");
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(reader.applied[i].kind, 0) << i;

    // The collecting call's own error comes back from the refresh, and nothing is applied, so that
    // count stays at 1.
    wb.failCollect = 1;
    EXPECT_EQ(Edr_Doc_refreshWorkbooks(nullptr, doc), 1);
    EXPECT_EQ(wb.applied, 1);
    Edr_Grid_destroy(grid);
}

} // namespace
