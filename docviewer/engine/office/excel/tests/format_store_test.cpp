// The workbook format store: number-format slots, shared strings kept once, users and the store's
// life. (The store a workbook's sheets hold is checked with the agent's tests.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pal_mem.h"
#include "xls_chart.h"
#include "xls_format_store.h"

using namespace std::string_literals;

namespace {

char16_t *copy(const char16_t *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    char16_t *t = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (n + 1));
    memcpy(t, s, sizeof(char16_t) * (n + 1));
    return t;
}

Edr_GridString shared(const char16_t *text, std::vector<XlsRun> runs = {})
{
    Edr_GridString s{copy(text), 0, nullptr, (uint32_t)runs.size()};
    while (text[s.length])
        s.length++;
    if (!runs.empty()) {
        s.runs = (XlsRun *)Pal_Mem_malloc(sizeof(XlsRun) * runs.size());
        memcpy(s.runs, runs.data(), sizeof(XlsRun) * runs.size());
    }
    return s;
}

} // namespace

// Slots up to 1024 are kept (the table grows to hold them, an old text is replaced); 1025 is
// refused with 14 and no store with 16, the text freed either way (LeakSanitizer checks).
TEST(FormatStore, NumberFormatSlots)
{
    Edr_GridFormat *store = nullptr;
    ASSERT_EQ(Edr_GridFormat_create(&store), 0);
    Edr_GridFormat *same = store;
    EXPECT_EQ(Edr_GridFormat_create(&same), 0);
    EXPECT_EQ(same, store);
    EXPECT_EQ(Edr_GridFormat_create(nullptr), GRIDFORMAT_NULL);
    EXPECT_EQ(store->palette[10][2], 0xFF);
    EXPECT_EQ(Edr_GridFormat_setEntry(store, 1024, copy(u"0.0")), 0);
    EXPECT_EQ(store->numberFormatSlots, 1025);
    EXPECT_EQ(store->numberFormats[1000], nullptr);
    EXPECT_EQ(Edr_GridFormat_setEntry(store, 3, copy(u"#")), 0);
    EXPECT_EQ(Edr_GridFormat_setEntry(store, 3, copy(u"#,##0")), 0);
    EXPECT_EQ(std::u16string(store->numberFormats[3]), u"#,##0");
    EXPECT_EQ(Edr_GridFormat_setEntry(store, 1025, copy(u"0")), GRIDFORMAT_BAD_INDEX);
    EXPECT_EQ(store->numberFormatSlots, 1025);
    EXPECT_EQ(Edr_GridFormat_setEntry(nullptr, 1, copy(u"0")), GRIDFORMAT_NULL);
    Edr_GridFormat_releaseReader(&store);
    EXPECT_EQ(store, nullptr);
}

// The same text with the same runs is kept once (the second copy freed); different runs or text
// make new entries.
TEST(FormatStore, SharedStringsAreKeptOnce)
{
    Edr_GridFormat *store = nullptr;
    ASSERT_EQ(Edr_GridFormat_create(&store), 0);
    const struct {
        const char16_t *text;
        std::vector<XlsRun> runs;
        uint32_t index;
    } cases[] = {
        {u"apples", {}, 0},
        {u"pears", {}, 1},
        {u"apples", {}, 0},
        {u"apples", {{2, 5}}, 2},
        {u"apples", {{2, 5}}, 2},
        {u"apples", {{2, 6}}, 3},
        {u"", {}, 4},
        {u"", {}, 4},
        {u"pears", {}, 1},
    };
    for (const auto &c : cases) {
        Edr_GridString s = shared(c.text, c.runs);
        uint32_t index = 99;
        ASSERT_EQ(Edr_GridFormat_addString(store, &s, &index), 0);
        EXPECT_EQ(index, c.index) << std::string(c.text, c.text + 1);
    }
    EXPECT_EQ(store->stringCount, 5u);
    Edr_GridString s = shared(u"lost");
    uint32_t index = 0;
    EXPECT_EQ(Edr_GridFormat_addString(nullptr, &s, &index), GRIDFORMAT_NULL);
    Edr_GridFormat_releaseReader(&store);
}

// A shared-string table given whole replaces the old one (freed with its texts and runs:
// LeakSanitizer checks); strings added later are matched against the new table.
TEST(FormatStore, SharedStringTableReplacedWhole)
{
    Edr_GridFormat *store = nullptr;
    ASSERT_EQ(Edr_GridFormat_create(&store), 0);
    uint32_t index = 0;
    for (const char16_t *t : {u"old", u"older"}) {
        Edr_GridString s = shared(t, {{1, 2}});
        ASSERT_EQ(Edr_GridFormat_addString(store, &s, &index), 0);
    }
    Edr_GridString *table = (Edr_GridString *)Pal_Mem_malloc(2 * sizeof(Edr_GridString));
    ASSERT_NE(table, nullptr);
    table[0] = shared(u"first");
    table[1] = shared(u"second", {{0, 3}});
    ASSERT_EQ(Edr_GridFormat_setStrings(store, table, 2), 0);
    ASSERT_EQ(store->stringCount, 2u);
    EXPECT_EQ(std::u16string(store->strings[1].text, store->strings[1].length), u"second");
    const struct {
        const char16_t *text;
        std::vector<XlsRun> runs;
        uint32_t index;
    } cases[] = {{u"second", {{0, 3}}, 1}, {u"first", {}, 0}, {u"old", {{1, 2}}, 2}, {u"second", {}, 3}};
    for (const auto &c : cases) {
        Edr_GridString s = shared(c.text, c.runs);
        ASSERT_EQ(Edr_GridFormat_addString(store, &s, &index), 0);
        EXPECT_EQ(index, c.index);
    }
    EXPECT_EQ(store->stringCount, 4u);
    // An empty table, and no store: the given strings are freed.
    ASSERT_EQ(Edr_GridFormat_setStrings(store, nullptr, 0), 0);
    EXPECT_EQ(store->stringCount, 0u);
    table = (Edr_GridString *)Pal_Mem_malloc(sizeof(Edr_GridString));
    ASSERT_NE(table, nullptr);
    table[0] = shared(u"dropped", {{0, 1}});
    EXPECT_EQ(Edr_GridFormat_setStrings(nullptr, table, 1), GRIDFORMAT_NULL);
    Edr_GridFormat_releaseReader(&store);
}

// Users: the store lives while any is left. The reader's user goes first; a chart's user can go
// while a grid keeps the store; the last removal frees it. Names find the first user added.
TEST(FormatStore, UsersKeepTheStore)
{
    Edr_GridFormat *store = nullptr;
    ASSERT_EQ(Edr_GridFormat_create(&store), 0);
    int grid = 0, chart = 0, other = 0;
    Edr_GridFormatUser *g = nullptr;
    ASSERT_EQ(Edr_GridFormat_addGrid(store, &grid, u"Sheet", &g), 0);
    EXPECT_EQ(Edr_GridFormat_addGrid(store, nullptr, u"x", nullptr), GRIDFORMAT_NULL);
    Edr_GridFormatUser *c = Edr_GridFormat_createUser(GRIDFORMAT_USER_CHART, &chart, nullptr);
    ASSERT_NE(c, nullptr);
    Edr_GridFormat_appendUser(store, c);
    Edr_GridFormatUser *twin = nullptr;
    ASSERT_EQ(Edr_GridFormat_addGrid(store, &other, u"Sheet", &twin), 0);
    EXPECT_EQ(Edr_GridFormat_createUser(4, &grid, nullptr), nullptr);
    EXPECT_EQ(Edr_GridFormat_findUserByName(store, u"Sheet"), g);
    EXPECT_EQ(Edr_GridFormat_findUserByName(store, u"None"), nullptr);
    EXPECT_EQ(Edr_GridFormat_setType(g, 2), 0);
    EXPECT_EQ(g->state, 2);
    EXPECT_EQ(Edr_GridFormat_setType(nullptr, 2), GRIDFORMAT_NULL);
    Edr_GridFormat_releaseReader(&store);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->users, g);
    // The reader is gone: releasing it again changes nothing.
    Edr_GridFormat_releaseReader(&store);
    EXPECT_EQ(store->users, g);
    Edr_GridFormat_removeUser(&store, c);
    ASSERT_NE(store, nullptr);
    Edr_GridFormat_removeUser(&store, g);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(Edr_GridFormat_findUserByName(store, u"Sheet"), twin);
    Edr_GridFormat_removeUser(&store, twin);
    EXPECT_EQ(store, nullptr);
}

// Cell formats are appended as they come; with reuse an equal one is found.
TEST(FormatStore, CellFormatsAndRotation)
{
    Edr_GridFormat *store = nullptr;
    ASSERT_EQ(Edr_GridFormat_create(&store), 0);
    XlsXf a{}, b{};
    b.align = 135 << 8;
    int32_t i = -1;
    ASSERT_EQ(Edr_GridFormat_addCellFormat(store, &a, 0, &i), 0);
    EXPECT_EQ(i, 0);
    ASSERT_EQ(Edr_GridFormat_addCellFormat(store, &b, 0, &i), 0);
    EXPECT_EQ(i, 1);
    ASSERT_EQ(Edr_GridFormat_addCellFormat(store, &a, 0, &i), 0);
    EXPECT_EQ(i, 2);
    ASSERT_EQ(Edr_GridFormat_addCellFormat(store, &b, 1, &i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(Edr_GridFormat_getRotation(&store->cellFormats[1]), -45);
    EXPECT_EQ(Edr_GridFormat_getRotation(nullptr), 0);
    EXPECT_EQ(Edr_GridFormat_addBuiltinStyle(store, 0x8000), 0);
    EXPECT_EQ(store->builtinStyleCount, 1u);
    Edr_GridFormat_releaseReader(&store);
}

// A chart's user: an embedded chart has no name, a chart sheet its sheet's; the chart reads the
// store's palette and number formats. Removing a chart's user while a grid still holds the store
// keeps the store; removing the grid's user afterwards destroys it. Only chart users draw.
TEST(FormatStore, ChartUsersKeepTheStoreWithTheGrids)
{
    Edr_GridFormat *store = nullptr;
    ASSERT_EQ(Edr_GridFormat_create(&store), 0);
    ASSERT_EQ(Edr_GridFormat_setEntry(store, 164, copy(u"0.0%")), 0);
    int grid = 0;
    Edr_GridFormatUser *g = nullptr;
    ASSERT_EQ(Edr_GridFormat_addGrid(store, &grid, u"Data", &g), 0);
    Chart *embedded = Chart_create(), *sheet = Chart_create();
    ASSERT_TRUE(embedded && sheet);
    ChartSeries *series = ChartSeries_create();
    ASSERT_NE(series, nullptr);
    series->links[1] = (ChartLink *)Pal_Mem_calloc(1, sizeof(ChartLink));
    ASSERT_NE(series->links[1], nullptr);
    series->links[1]->formatIndex = 164;
    ASSERT_EQ(PtrArray_append((void ***)&embedded->series, &embedded->seriesCount, series), 0);
    Edr_GridFormatUser *e = nullptr, *s = nullptr;
    ASSERT_EQ(Edr_GridFormat_addChart(store, embedded, u"ignored", 1, &e), 0);
    ASSERT_EQ(Edr_GridFormat_addChart(store, sheet, u"Chart1", 0, &s), 0);
    EXPECT_EQ(e->kind, GRIDFORMAT_USER_CHART);
    EXPECT_EQ(e->name, nullptr);
    EXPECT_EQ(s->kind, GRIDFORMAT_USER_CHART_SHEET);
    EXPECT_EQ(Edr_GridFormat_findUserByName(store, u"Chart1"), s);
    EXPECT_EQ(embedded->formatStore, store);
    EXPECT_EQ(embedded->palette, (const uint8_t(*)[4])store->palette);
    ASSERT_NE(series->links[1]->format, nullptr);
    EXPECT_EQ(std::u16string(series->links[1]->format), u"0.0%");
    EXPECT_EQ(Edr_GridFormat_addChart(store, nullptr, nullptr, 1, nullptr), GRIDFORMAT_NULL);
    EXPECT_EQ(Edr_GridFormat_insertChart(g, nullptr, nullptr), GRIDFORMAT_WRONG_KIND);
    Edr_GridFormat_releaseReader(&store);
    Edr_GridFormat_releaseChart(embedded);
    EXPECT_EQ(embedded->formatStore, nullptr);
    Edr_GridFormat_releaseChart(embedded); // a second release changes nothing
    Edr_GridFormat_releaseChart(sheet);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->users, g);
    EXPECT_EQ(g->next, nullptr);
    Edr_GridFormat_removeUser(&store, g);
    EXPECT_EQ(store, nullptr);
    Chart_release(embedded);
    Chart_release(sheet);
}

// SUPBOOK records: the own workbook's (4 bytes) without a document, another workbook's document
// and sheet names kept as stored (8- and 16-bit), a record claiming more than it holds kept cut
// at its end, a body under 4 bytes skipped; a later external-sheet table replaces the earlier.
TEST(FormatStore, SupbooksAndExternalSheets)
{
    Edr_GridFormat *store = nullptr;
    ASSERT_EQ(Edr_GridFormat_create(&store), 0);
    auto stored8 = [](const std::string &t) { return std::string{(char)t.size(), 0, 0} + t; };
    const std::string own = std::string{2, 0, 1, 4};
    const std::string other = std::string{2, 0} + stored8("\x01other.xls") + stored8("One") + std::string{2, 0, 1} + "T\0w\0"s;
    const std::string cut = std::string{3, 0} + stored8("book") + std::string{9, 0, 0} + "ab";
    for (const std::string &b : {own, other, cut, std::string{1, 0}})
        ASSERT_EQ(Edr_GridFormat_addSupbook(store, (const uint8_t *)b.data(), b.size()), 0);
    ASSERT_EQ(store->supbookCount, 3u);
    const Edr_GridSupbook *a = store->supbooks, *b = a->next, *c = b->next;
    auto text = [](const Edr_GridStoredText &t) { return std::string((const char *)t.bytes, t.length); };
    EXPECT_EQ(a->sheetCount, 2);
    EXPECT_EQ(a->document.bytes, nullptr);
    EXPECT_EQ(a->sheetNameCount, 0);
    EXPECT_EQ(text(b->document), stored8("\x01other.xls"));
    ASSERT_EQ(b->sheetNameCount, 2);
    EXPECT_EQ(text(b->sheetNames[0]), stored8("One"));
    EXPECT_EQ(text(b->sheetNames[1]), (std::string{2, 0, 1} + "T\0w\0"s));
    EXPECT_EQ(c->sheetCount, 3);
    EXPECT_EQ(text(c->document), stored8("book"));
    ASSERT_EQ(c->sheetNameCount, 1);
    EXPECT_EQ(text(c->sheetNames[0]), (std::string{9, 0, 0} + "ab"));
    EXPECT_EQ(c->next, nullptr);
    const XlsExternSheet first[2] = {{0, 0, 0}, {0, 1, 1}}, second[1] = {{1, 0, 0}};
    ASSERT_EQ(Edr_GridFormat_setExternSheets(store, first, 2), 0);
    ASSERT_EQ(Edr_GridFormat_setExternSheets(store, second, 1), 0);
    ASSERT_EQ(store->externSheetCount, 1u);
    EXPECT_EQ(store->externSheets[0].supbook, 1);
    Edr_GridFormat_releaseReader(&store); // everything is freed (LeakSanitizer checks)
    EXPECT_EQ(store, nullptr);
}

// Blocks left with the store: one taken back stays with its owner, the others are released with
// the store; a block that is not there cannot be taken back.
TEST(FormatStore, ParkedBlocksAreReleasedWithTheStore)
{
    static int released;
    released = 0;
    auto release = [](void *p) {
        released++;
        Pal_Mem_free(p);
    };
    Edr_GridFormat *store = nullptr;
    ASSERT_EQ(Edr_GridFormat_create(&store), 0);
    void *kept = Pal_Mem_malloc(8), *left = Pal_Mem_malloc(8), *also = Pal_Mem_malloc(8);
    ASSERT_EQ(Edr_GridFormat_park(store, kept, release), 0);
    ASSERT_EQ(Edr_GridFormat_park(store, left, release), 0);
    ASSERT_EQ(Edr_GridFormat_park(store, also, release), 0);
    EXPECT_EQ(Edr_GridFormat_park(store, nullptr, release), GRIDFORMAT_NULL);
    EXPECT_EQ(Edr_GridFormat_takeBack(store, kept), 0);
    EXPECT_EQ(Edr_GridFormat_takeBack(store, kept), GRIDFORMAT_NULL);
    Edr_GridFormat_releaseReader(&store);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(released, 2);
    Pal_Mem_free(kept);
}
