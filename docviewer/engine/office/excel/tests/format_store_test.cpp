// The workbook format store: number-format slots, shared strings kept once, users and the store's
// life. (The store a workbook's sheets hold is checked with the agent's tests.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pal_mem.h"
#include "xls_format_store.h"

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
