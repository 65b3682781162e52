// The cells a chart's series name: the ordered set and its cursor, typed values and their
// conversions, and the cells of LibreOffice's charts (make_charts.py) filled with what their
// sheets show, against python3-xlrd's cells.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <cstring>

#include "edr_url.h"
#include "engine.h"
#include "ole.h"
#include "pal_mem.h"
#include "chart_fixture.h"
#include "xls_chart.h"
#include "xls_reader.h"

namespace {

struct SetHolder {
    ChartCellSet *set = ChartCellSet_create();
    ~SetHolder() { ChartCellSet_destroy(set); }
};

CellPos at(uint32_t row, uint32_t column) { return CellPos{row, column}; }

std::u16string textOf(const ChartCell *c)
{
    char16_t *t = ChartCell_dupText(c);
    std::u16string s = t ? std::u16string(t) : std::u16string(u"(null)");
    Pal_Mem_free(t);
    return s;
}

ChartCell *textCell(const char16_t *text, CellPos pos = at(0, 0))
{
    ChartCell *c = ChartCell_create(u"Sheet1", &pos, CHART_CELL_TEXT);
    EXPECT_EQ(ChartCell_setText(c, text), 0);
    return c;
}

std::string fixture(const std::string &name) { return chartFixture(name); }

} // namespace

TEST(ChartCellSet, KeepsCellsInPlaceOrderWithOneCellAPlace)
{
    SetHolder h;
    ASSERT_NE(h.set, nullptr);
    EXPECT_EQ(ChartCellSet_first(h.set), nullptr);
    const CellPos order[] = {at(2, 1), at(1, 5), at(1, 2)};
    for (const CellPos &p : order) {
        ChartCell *c = ChartCell_create(u"Sheet1", &p, CHART_CELL_INTEGER);
        ASSERT_EQ(ChartCell_setInteger(c, (int32_t)(p.row * 10 + p.column)), 0);
        ASSERT_EQ(ChartCellSet_insert(&c, h.set), 0);
    }
    std::vector<std::pair<uint32_t, uint32_t>> walked;
    for (ChartCell *c = ChartCellSet_first(h.set); c; c = ChartCellSet_next(h.set))
        walked.push_back({c->pos.row, c->pos.column});
    EXPECT_EQ(walked, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {1, 5}, {2, 1}}));
    // The cursor stays on the last cell at the end.
    EXPECT_EQ(ChartCellSet_next(h.set), nullptr);
    EXPECT_EQ(h.set->cursor, 2u);

    // A second cell at a place takes the first's place with its own value; the caller's pointer
    // names the kept cell.
    ChartCell *kept = ChartCellSet_find(h.set, &order[1]);
    ASSERT_NE(kept, nullptr);
    ChartCell *again = ChartCell_create(u"Sheet1", &order[1], CHART_CELL_DOUBLE);
    ASSERT_EQ(ChartCell_setDouble(again, 2.5), 0);
    ASSERT_EQ(ChartCellSet_insert(&again, h.set), 0);
    EXPECT_EQ(again, kept);
    EXPECT_EQ(h.set->count, 3u);
    EXPECT_EQ(ChartCell_getType(kept), CHART_CELL_DOUBLE);
    EXPECT_DOUBLE_EQ(ChartCell_getDouble(kept), 2.5);
    EXPECT_EQ(textOf(kept), u"2.5");

    // Searching: the equal cell, else the first after; the count past the end.
    const struct {
        CellPos pos;
        uint32_t index;
    } searches[] = {{at(0, 0), 0}, {at(1, 2), 0}, {at(1, 3), 1}, {at(1, 5), 1}, {at(1, 9), 2}, {at(2, 1), 2}, {at(2, 2), 3}};
    for (const auto &s : searches)
        EXPECT_EQ(ChartCellSet_search(&s.pos, h.set), s.index) << s.pos.row << "," << s.pos.column;
    const CellPos missing = at(1, 3);
    EXPECT_EQ(ChartCellSet_find(h.set, &missing), nullptr);
    EXPECT_EQ(CellPos_compare(nullptr, &missing), 0);

    // Assigning to an index past the end or from an untyped cell is refused.
    ChartCell *none = ChartCell_create(nullptr, &missing, CHART_CELL_NONE);
    EXPECT_EQ(ChartCellSet_assign(none, 0, h.set), CHART_BAD_INDEX);
    EXPECT_EQ(ChartCellSet_assign(kept, 3, h.set), CHART_BAD_INDEX);
    EXPECT_EQ(ChartCell_getSheetName(none), nullptr);
    EXPECT_EQ(ChartCell_getPosition(none), nullptr);
    ChartCell_destroy(none);
}

TEST(ChartCell, ConversionsBetweenNumbersAndTexts)
{
    const CellPos p = at(3, 4);
    // Texts to numbers read what the number readers read.
    const struct {
        const char16_t *text;
        int32_t type;
        int32_t integer;
        double number;
        const char16_t *printed;
    } fromText[] = {
        {u"12abc", CHART_CELL_INTEGER, 12, 0, u"12"},
        {u"abc", CHART_CELL_INTEGER, 0, 0, u"0"},
        {u"-7", CHART_CELL_INTEGER, -7, 0, u"-7"},
        {u"99999999999", CHART_CELL_INTEGER, INT32_MAX, 0, u"2147483647"},
        {u"2.75x", CHART_CELL_DOUBLE, 0, 2.75, u"2.75"},
        {u"", CHART_CELL_DOUBLE, 0, 0.0, u"0"},
        {nullptr, CHART_CELL_INTEGER, 0, 0, u"0"},
    };
    for (const auto &c : fromText) {
        ChartCell *cell = textCell(c.text, p);
        EXPECT_EQ(ChartCell_convert(cell, c.type), 0);
        EXPECT_EQ(ChartCell_getType(cell), c.type);
        EXPECT_EQ(ChartCell_getInteger(cell), c.integer);
        EXPECT_DOUBLE_EQ(ChartCell_getDouble(cell), c.number);
        EXPECT_EQ(textOf(cell), c.printed);
        ChartCell_destroy(cell);
    }
    // Doubles truncate toward zero; integers widen with their text reprinted.
    ChartCell *d = ChartCell_create(nullptr, &p, CHART_CELL_DOUBLE);
    ASSERT_EQ(ChartCell_setDouble(d, 2.75), 0);
    EXPECT_EQ(ChartCell_convert(d, CHART_CELL_INTEGER), 0);
    EXPECT_EQ(ChartCell_getInteger(d), 2);
    EXPECT_EQ(textOf(d), u"2");
    ASSERT_EQ(ChartCell_setInteger(d, 3), 0);
    EXPECT_EQ(ChartCell_convert(d, CHART_CELL_DOUBLE), 0);
    EXPECT_DOUBLE_EQ(ChartCell_getDouble(d), 3.0);
    EXPECT_EQ(textOf(d), u"3");
    // A number becomes text with its printed form; typed setters refuse other types.
    EXPECT_EQ(ChartCell_convert(d, CHART_CELL_TEXT), 0);
    EXPECT_EQ(textOf(d), u"3");
    EXPECT_EQ(ChartCell_setInteger(d, 1), CHART_BAD_INDEX);
    EXPECT_EQ(ChartCell_setDouble(d, 1), CHART_BAD_INDEX);
    EXPECT_EQ(ChartCell_convert(d, CHART_CELL_NONE), CHART_NULL);
    EXPECT_EQ(ChartCell_convert(nullptr, CHART_CELL_TEXT), CHART_NULL);
    ChartCell_destroy(d);
    ChartCell *n = ChartCell_create(nullptr, &p, CHART_CELL_DOUBLE);
    ASSERT_EQ(ChartCell_setDouble(n, -1e300), 0);
    EXPECT_EQ(ChartCell_convert(n, CHART_CELL_INTEGER), 0);
    EXPECT_EQ(ChartCell_getInteger(n), INT32_MIN);
    CellPos *got = ChartCell_getPosition(n);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->row, 3u);
    EXPECT_EQ(got->column, 4u);
    Pal_Mem_free(got);
    ChartCell_destroy(n);
}

// An area's index walks down a single column, along a single row, and through a block down each
// column and then the next;
// references and areas in value lists read their cells from the set (texts converted to
// numbers) and collect their cells.
TEST(ChartValues, AreasAndReferencesReadAndCollectTheirCells)
{
    const struct {
        uint32_t firstRow, lastRow, firstColumn, lastColumn, index, row, column;
    } places[] = {
        {2, 6, 1, 1, 0, 2, 1},  {2, 6, 1, 1, 4, 6, 1},      // one column: down the rows
        {3, 3, 1, 5, 0, 3, 1},  {3, 3, 1, 5, 3, 3, 4},      // one row: along the columns
        {0, 1, 0, 1, 1, 1, 0},  {0, 1, 0, 1, 2, 0, 1},      // a block: down a column, then the next
        {0, 1, 0, 1, 3, 1, 1},  {10, 12, 7, 7, 2, 12, 7},
    };
    for (const auto &p : places) {
        CellPos *c = ChartValues_areaCell(p.firstRow, p.lastRow, p.firstColumn, p.lastColumn, p.index);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->row, p.row) << p.index;
        EXPECT_EQ(c->column, p.column) << p.index;
        Pal_Mem_free(c);
    }

    // Sheet1!B3:B5 and a list holding a reference to Sheet1!A1, a number and a text.
    ChartValues *area = ChartValues_createArea(u"Sheet1", 2, 4, 1, 1);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(ChartValues_count(area), 3u);
    EXPECT_EQ(ChartValues_createArea(u"Sheet1", 4, 2, 1, 1), nullptr);
    ChartValues *list = ChartValues_create(3);
    ASSERT_EQ(ChartValues_setReference(u"Sheet1", 0, 0, list, 0), 0);
    ASSERT_EQ(ChartValues_setNumber(7.5, list, 1), 0);
    char16_t *t = (char16_t *)Pal_Mem_malloc(4 * sizeof(char16_t));
    memcpy(t, u"abc", 4 * sizeof(char16_t));
    ASSERT_EQ(ChartValues_setText(t, list, 2), 0);
    EXPECT_EQ(ChartValues_setReference(u"Sheet1", 0, 0, list, 3), CHART_BAD_INDEX);
    EXPECT_EQ(ChartValues_setReference(u"Sheet1", 0, 0, area, 0), CHART_BAD_INDEX);

    SetHolder h;
    ASSERT_EQ(ChartValues_collectCells(area, h.set), 0);
    ASSERT_EQ(ChartValues_collectCells(list, h.set), 0);
    std::vector<std::pair<uint32_t, uint32_t>> collected;
    for (ChartCell *c = ChartCellSet_first(h.set); c; c = ChartCellSet_next(h.set)) {
        collected.push_back({c->pos.row, c->pos.column});
        EXPECT_EQ(std::u16string(ChartCell_getSheetName(c)), u"Sheet1");
    }
    EXPECT_EQ(collected, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {2, 1}, {3, 1}, {4, 1}}));

    // Before the sheets are read the cells hold 0; then the sheet's texts.
    EXPECT_EQ(ChartValues_getNumber(area, 1, h.set), 0.0);
    const struct {
        CellPos pos;
        const char16_t *text;
    } shown[] = {{at(0, 0), u"Title"}, {at(2, 1), u"1.5"}, {at(3, 1), u"-2"}, {at(4, 1), u"x"}};
    for (const auto &s : shown) {
        ChartCell *c = ChartCellSet_find(h.set, &s.pos);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(ChartCell_convert(c, CHART_CELL_TEXT), 0);
        ASSERT_EQ(ChartCell_setText(c, s.text), 0);
    }
    char16_t *title = ChartValues_getText(list, 0, h.set);
    EXPECT_EQ(std::u16string(title ? title : u"(null)"), u"Title");
    Pal_Mem_free(title);
    EXPECT_EQ(ChartValues_getNumber(list, 1, h.set), 7.5);
    char16_t *third = ChartValues_getText(list, 2, h.set);
    EXPECT_EQ(std::u16string(third ? third : u"(null)"), u"abc");
    Pal_Mem_free(third);
    char16_t *x = ChartValues_getText(area, 2, h.set);
    EXPECT_EQ(std::u16string(x ? x : u"(null)"), u"x");
    Pal_Mem_free(x);
    EXPECT_EQ(ChartValues_getNumber(area, 0, h.set), 1.5);
    EXPECT_EQ(ChartValues_getNumber(area, 1, h.set), -2.0);
    EXPECT_EQ(ChartValues_getNumber(area, 2, h.set), 0.0);   // a text that is no number
    EXPECT_EQ(ChartValues_getNumber(area, 3, h.set), 0.0);   // past the area
    EXPECT_EQ(ChartValues_getNumber(area, 0), 0.0);          // no cells to read
    EXPECT_EQ(ChartValues_getText(list, 0), nullptr);
    // The converted cell keeps its number for the next reader.
    const CellPos b3 = at(2, 1);
    EXPECT_EQ(ChartCell_getType(ChartCellSet_find(h.set, &b3)), CHART_CELL_DOUBLE);

    // A reference without a sheet, or a list of another kind, cannot be collected.
    ChartValues *nameless = ChartValues_create(1);
    ASSERT_EQ(ChartValues_setReference(nullptr, 1, 1, nameless, 0), 0);
    EXPECT_EQ(ChartValues_collectCells(nameless, h.set), CHART_BAD_INDEX);
    ChartValues odd{};
    odd.kind = 3;
    EXPECT_EQ(ChartValues_collectCells(&odd, h.set), CHART_BAD_INDEX);
    EXPECT_EQ(ChartValues_collectCells(nullptr, h.set), CHART_NULL);
    ChartValues_destroy(nameless);
    ChartValues_destroy(list);
    ChartValues_destroy(area);
}

// Every cell each series names (its name, values and categories), once, in place order; filled,
// each shows its sheet's text at that place.
TEST(ChartCells, LibreOfficeChartsCollectTheCellsTheirSeriesName)
{
    const std::string stream = workbookStream(fixture("charts.xls"));
    ASSERT_FALSE(stream.empty());
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    std::map<std::string, std::string> cells;
    std::istringstream lines(fixture("charts-cells.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string sheet, row, column, value;
        std::getline(f, sheet, '\t');
        std::getline(f, row, '\t');
        std::getline(f, column, '\t');
        std::getline(f, value);
        cells[sheet + "!" + row + "," + column] = value;
    }
    ASSERT_GT(book.sheets.size(), 1u);
    int charts = 0;
    for (const XlsSheet &sheet : book.sheets) {
        const std::string name(sheet.name.begin(), sheet.name.end());
        for (const XlsSheetChart &sc : sheet.charts) {
            SCOPED_TRACE(name + " chart " + std::to_string(charts));
            const Chart *chart = sc.chart.get();
            ChartCellSet *set = nullptr;
            ASSERT_EQ(Chart_collectCells(&book, chart, &set), 0);
            ASSERT_NE(set, nullptr);
            // Series s names row 0 of column s + 1 and its rows 1-4, and the categories of column 0.
            std::set<std::pair<uint32_t, uint32_t>> want;
            for (uint16_t s = 0; s < chart->seriesCount; s++)
                for (uint32_t r = 0; r <= 4; r++) {
                    want.insert({r, (uint32_t)s + 1});
                    if (r)
                        want.insert({r, 0});
                }
            std::set<std::pair<uint32_t, uint32_t>> got;
            CellPos last{0, 0};
            bool first = true;
            for (ChartCell *c = ChartCellSet_first(set); c; c = ChartCellSet_next(set)) {
                EXPECT_TRUE(first || CellPos_compare(&last, &c->pos) < 0);
                first = false;
                last = c->pos;
                got.insert({c->pos.row, c->pos.column});
                EXPECT_EQ(std::u16string(ChartCell_getSheetName(c)), sheet.name);
                EXPECT_EQ(ChartCell_getType(c), CHART_CELL_INTEGER);
            }
            EXPECT_EQ(got, want);
            ASSERT_EQ(Xls_fillChartCells(&book, set), 0);
            for (ChartCell *c = ChartCellSet_first(set); c; c = ChartCellSet_next(set)) {
                const std::string key = name + "!" + std::to_string(c->pos.row) + "," + std::to_string(c->pos.column);
                ASSERT_TRUE(cells.count(key)) << key;
                ASSERT_EQ(ChartCell_getType(c), CHART_CELL_TEXT);
                std::string xlrd = cells[key];
                const std::u16string shown = textOf(c);
                const std::string ours(shown.begin(), shown.end());
                if (xlrd.size() >= 2 && xlrd.front() == '\'')
                    EXPECT_EQ("'" + ours + "'", xlrd) << key;
                else
                    EXPECT_DOUBLE_EQ(std::stod(ours), std::stod(xlrd)) << key;
            }
            ChartCellSet_destroy(set);
            charts++;
        }
    }
    EXPECT_EQ(charts, 4);
}

// A reference to a whole sheet names 16 million cells: the set stops at its limit and the
// collection fails cleanly instead of growing without bound.
TEST(ChartCells, AWholeSheetReferenceStopsAtTheSetsLimit)
{
    const std::string stream = workbookStream(fixture("charts.xls"));
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    ASSERT_FALSE(book.sheets.empty());
    ASSERT_FALSE(book.sheets[0].charts.empty());
    const Chart *chart = book.sheets[0].charts[0].chart.get();
    ASSERT_GT(chart->seriesCount, 0);
    ChartLink *link = chart->series[0]->links[1];
    ASSERT_EQ(link->refType, 2);
    ASSERT_GE(link->formulaLength, 11);
    ASSERT_EQ(link->formula[0] & 0x3F, 0x3B) << "an area reference";
    // Rows 0-65535, columns 0-255.
    const uint8_t saved[8] = {link->formula[3], link->formula[4], link->formula[5], link->formula[6],
                              link->formula[7], link->formula[8], link->formula[9], link->formula[10]};
    const uint8_t whole[8] = {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0};
    memcpy(link->formula + 3, whole, 8);
    ChartCellSet *set = nullptr;
    EXPECT_EQ(Chart_collectCells(&book, chart, &set), CHART_COUNT_LIMIT);
    EXPECT_EQ(set, nullptr);
    memcpy(link->formula + 3, saved, 8);
}
