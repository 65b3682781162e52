// Charts of workbooks: the value lists and reference tokens, the chart record's ownership rules,
// and charts LibreOffice Calc wrote (make_charts.py): each series takes the values of the cells
// it names (as python3-xlrd reads them), the chart kinds, names and axis scales.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "edr_doc.h"
#include "edr_url.h"
#include "engine.h"
#include "ole.h"
#include "pal_mem.h"
#include "chart_fixture.h"
#include "xls_chart.h"
#include "xls_reader.h"
#include "xls_records.h"

namespace {

std::string fixture(const std::string &name) { return chartFixture(name); }

std::u16string text(const char16_t *t) { return t ? std::u16string(t) : std::u16string(u"(null)"); }

std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

} // namespace

TEST(ChartValues, ReferenceTokensAndValueLists)
{
    // A cell reference with both relative flags.
    const uint8_t cell[] = {0x3A, 0x00, 0x00, 0x05, 0x00, 0x02, 0xC0};
    Ref3dToken *t = nullptr;
    ASSERT_EQ(Formula_readRef3d(cell, sizeof cell, &t), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sheet, 0);
    EXPECT_EQ(t->row, 5);
    EXPECT_EQ(t->column, 2);
    EXPECT_EQ(t->columnRelative, 1);
    EXPECT_EQ(t->rowRelative, 1);
    Pal_Mem_free(t);
    // An area over rows 1-4 of column 1 on external sheet 1.
    const uint8_t area[] = {0x3B, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00};
    ASSERT_EQ(Formula_readRef3d(area, sizeof area, &t), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sheet, 1);
    EXPECT_EQ(t->row, 1);
    EXPECT_EQ(t->lastRow, 4);
    EXPECT_EQ(t->column, 1);
    EXPECT_EQ(t->lastColumn, 1);
    Pal_Mem_free(t);
    // Another token, no bytes, a token cut short: no token and no error.
    const uint8_t other[] = {0x1E, 0x05, 0x00};
    struct {
        const uint8_t *bytes;
        size_t length;
    } none[] = {{other, sizeof other}, {nullptr, 0}, {cell, 0}, {cell, 6}, {area, 10}};
    for (auto &c : none) {
        t = reinterpret_cast<Ref3dToken *>(1);
        EXPECT_EQ(Formula_readRef3d(c.bytes, c.length, &t), 0);
        EXPECT_EQ(t, nullptr);
    }
    EXPECT_EQ(Formula_readRef3d(cell, sizeof cell, nullptr), CHART_BAD_INDEX);

    ChartValues *v = ChartValues_create(3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(ChartValues_count(v), 3u);
    EXPECT_EQ(ChartValues_setNumber(2.5, v, 0), 0);
    char16_t *s = (char16_t *)Pal_Mem_malloc(4 * sizeof(char16_t));
    memcpy(s, u"abc", 4 * sizeof(char16_t));
    EXPECT_EQ(ChartValues_setText(s, v, 1), 0);
    v->items[2].kind = CHART_VALUE_INVALID;
    EXPECT_EQ(ChartValues_getNumber(v, 0), 2.5);
    EXPECT_EQ(ChartValues_getNumber(v, 1), 0.0);
    EXPECT_EQ(ChartValues_getNumber(v, 2), 1.0);  // an invalid reference reads as 1
    EXPECT_EQ(ChartValues_getNumber(v, 3), 0.0);  // out of range
    char16_t *got = ChartValues_getText(v, 1);
    EXPECT_EQ(text(got), u"abc");
    Pal_Mem_free(got);
    got = ChartValues_getText(v, 2);
    EXPECT_EQ(text(got), u"#REF");
    Pal_Mem_free(got);
    EXPECT_EQ(ChartValues_getText(v, 0), nullptr);
    EXPECT_EQ(ChartValues_getText(v, 7), nullptr);
    // Setters refuse indexes outside the list; the caller keeps its text.
    EXPECT_EQ(ChartValues_setNumber(1, v, 3), CHART_BAD_INDEX);
    EXPECT_EQ(ChartValues_setText(nullptr, nullptr, 0), CHART_NULL);
    ChartValues_destroy(v);

    ChartValues *empty = ChartValues_create(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(ChartValues_count(empty), 0u);
    EXPECT_EQ(ChartValues_getNumber(empty, 0), 0.0);
    EXPECT_EQ(ChartValues_getText(empty, 0), nullptr);
    ChartValues_destroy(empty);
}

TEST(ChartModel, OwnershipCountsAndSharedLists)
{
    // A chart never read is released without touching its empty members.
    Chart *c = Chart_create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refs, 1u);
    EXPECT_EQ(Chart_addRef(c), 0);
    Chart_release(c);
    EXPECT_EQ(c->refs, 1u);
    c->refs = 0xFFFFFFFFu;
    EXPECT_EQ(Chart_addRef(c), CHART_COUNT_LIMIT);
    EXPECT_EQ(c->refs, 0xFFFFFFFFu);
    c->refs = 1;
    Chart_release(c);

    // Automatic categories share the values' list, which is freed once (ASan watches).
    ChartSeries *s = ChartSeries_create();
    ASSERT_NE(s, nullptr);
    s->valueType = 1;
    s->categoryType = 3;
    ASSERT_EQ(ChartSeries_allocValues(s, 4, 4), 0);
    EXPECT_EQ(s->links[2]->values, s->links[1]->values);
    ChartSeries_destroy(s);
    // Categories named by a reference get a list of their own.
    s = ChartSeries_create();
    s->valueType = 1;
    s->categoryType = 3;
    s->links[2]->refType = 2;
    ASSERT_EQ(ChartSeries_allocValues(s, 2, 4), 0);
    EXPECT_NE(s->links[2]->values, s->links[1]->values);
    EXPECT_EQ(ChartValues_count(s->links[2]->values), 2u);
    ChartSeries_destroy(s);
    // Data types other than numbers and texts.
    s = ChartSeries_create();
    s->valueType = 1;
    s->categoryType = 2;
    EXPECT_EQ(ChartSeries_allocValues(s, 2, 2), CHART_BAD_TYPE);
    EXPECT_NE(s->links[1]->values, nullptr); // link 1 keeps its list
    ChartSeries_destroy(s);

    void **array = nullptr;
    uint16_t count = 0;
    EXPECT_EQ(PtrArray_append(&array, &count, nullptr), 0);
    EXPECT_EQ(count, 0);
    int a = 0;
    EXPECT_EQ(PtrArray_append(&array, &count, &a), 0);
    EXPECT_EQ(PtrArray_append(&array, &count, &a), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(PtrArray_append(nullptr, &count, &a), CHART_NULL);
    void **none = nullptr;
    uint16_t one = 1;
    EXPECT_EQ(PtrArray_append(&none, &one, &a), CHART_BAD_INDEX);
    Pal_Mem_free(array);
}

namespace {

// A chart substream made record by record.
struct ChartBytes {
    std::string s;
    void rec(uint16_t type, const std::string &body = std::string())
    {
        s += char(type & 0xFF);
        s += char(type >> 8);
        s += char(body.size() & 0xFF);
        s += char(body.size() >> 8);
        s += body;
    }
    static std::string u16s(std::initializer_list<uint16_t> v)
    {
        std::string b;
        for (uint16_t x : v) {
            b += char(x & 0xFF);
            b += char(x >> 8);
        }
        return b;
    }
    static std::string f64(double d)
    {
        std::string b(8, '\0');
        memcpy(&b[0], &d, 8);
        return b;
    }
};

} // namespace

TEST(ChartReader, BlocksCachedValuesAndDamage)
{
    // A pie with a hole and one series of three cached numbers; the series' categories are
    // automatic, so a category value (SIINDEX 2) must not overwrite the values.
    auto make = [](uint16_t hole, uint16_t categoryType, bool cut) {
        ChartBytes b;
        b.rec(0x0809, ChartBytes::u16s({0x0600, 0x0020, 0, 0, 0, 0, 0, 0}));
        b.rec(0x1002, ChartBytes::u16s({0, 0, 0, 0, 0, 144, 0, 72}));  // 144 by 72 points
        b.rec(0x1033);
        b.rec(0x1003, ChartBytes::u16s({categoryType, 1, 3, 3, 1, 0}));
        b.rec(0x1033);
        b.rec(0x100D, std::string("\0\0\4\0Cats", 8));  // the series name, 8-bit characters
        b.rec(0x1034);
        b.rec(0x1041, ChartBytes::u16s({0, 0, 0, 0, 0, 4000, 0, 4000, 0}));
        b.rec(0x1033);
        b.rec(0x1014, std::string(20, '\0'));
        b.rec(0x1033);
        b.rec(0x1019, ChartBytes::u16s({0, hole, 0}));
        b.rec(0x1034);
        b.rec(0x1034);
        if (!cut)
            b.rec(0x1034);
        b.rec(0x1065, ChartBytes::u16s({1}));
        for (uint16_t i = 0; i < 3; i++)
            b.rec(0x0203, ChartBytes::u16s({i, 0, 0}) + ChartBytes::f64(10.0 * (i + 1)));
        b.rec(0x0203, ChartBytes::u16s({0, 7, 0}) + ChartBytes::f64(99));  // a series the chart lacks
        b.rec(0x1065, ChartBytes::u16s({2}));
        b.rec(0x0204, ChartBytes::u16s({0, 0, 0, 1}) + std::string("\0X", 2));
        b.rec(0x000A);
        b.rec(0x0042, ChartBytes::u16s({1252})); // what follows the substream
        return b.s;
    };
    std::string bytes = make(50, 3, false);
    Chart *c = Chart_create();
    Chart_setDefaults(c);
    size_t next = 0;
    ASSERT_EQ(Xls_readChart(nullptr, (const uint8_t *)bytes.data(), bytes.size(), 0, c, &next), 0);
    EXPECT_EQ(next, bytes.size() - 6);
    EXPECT_EQ(c->type, CHART_TYPE_DOUGHNUT);
    EXPECT_EQ(c->plotArea.area.pattern, 0);  // a pie's plot area is not drawn
    EXPECT_EQ(c->plotArea.line.pattern, 5);
    EXPECT_EQ(c->box[2], 2 * 65536);         // points over 72: inches
    EXPECT_EQ(c->box[3], 65536);
    ASSERT_EQ(c->seriesCount, 1);
    EXPECT_EQ(text(c->series[0]->name), u"Cats");
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(ChartValues_getNumber(c->series[0]->links[1]->values, i), 10.0 * (i + 1));
    Chart_release(c);

    // Without a hole it is a plain pie.
    bytes = make(0, 3, false);
    c = Chart_create();
    Chart_setDefaults(c);
    ASSERT_EQ(Xls_readChart(nullptr, (const uint8_t *)bytes.data(), bytes.size(), 0, c, nullptr), 0);
    EXPECT_EQ(c->type, CHART_TYPE_PIE);
    Chart_release(c);

    // A series of an unknown category type fails the chart; so does a block that does not follow.
    bytes = make(0, 2, false);
    c = Chart_create();
    Chart_setDefaults(c);
    EXPECT_EQ(Xls_readChart(nullptr, (const uint8_t *)bytes.data(), bytes.size(), 0, c, nullptr), CHART_BAD_TYPE);
    Chart_release(c);
    std::string broken = bytes;
    const size_t at = broken.find(std::string("\x03\x10", 2));
    ASSERT_NE(at, std::string::npos);
    broken.replace(broken.find(std::string("\x33\x10\0\0", 4), at), 4, std::string("\x42\0\0\0", 4));
    c = Chart_create();
    Chart_setDefaults(c);
    EXPECT_EQ(Xls_readChart(nullptr, (const uint8_t *)broken.data(), broken.size(), 0, c, nullptr), CHART_ERR_FORMAT);
    Chart_release(c);

    // Every cut of a good substream ends in a code or a chart, never outside the bytes.
    bytes = make(50, 3, false);
    for (size_t n = 0; n < bytes.size(); n++) {
        c = Chart_create();
        Chart_setDefaults(c);
        Xls_readChart(nullptr, (const uint8_t *)bytes.data(), n, 0, c, nullptr);
        Chart_release(c);
    }
    // A block left open at the end keeps what was read and frees the rest.
    bytes = make(50, 3, true);
    c = Chart_create();
    Chart_setDefaults(c);
    Xls_readChart(nullptr, (const uint8_t *)bytes.data(), bytes.size(), 0, c, nullptr);
    Chart_release(c);
}

TEST(ChartReader, LibreOfficeChartsTakeTheCellsTheyName)
{
    const std::string stream = workbookStream(fixture("charts.xls"));
    ASSERT_FALSE(stream.empty());
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    // xlrd's cells: sheet, row, column, value.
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
    ASSERT_GT(cells.size(), 20u);
    ASSERT_EQ(book.sheets.size(), 3u);
    ASSERT_EQ(book.sheets[0].charts.size(), 3u);
    ASSERT_EQ(book.sheets[1].charts.size(), 1u);
    ASSERT_EQ(book.sheets[2].charts.size(), 0u);
    // The shapes sheet's drawing and its objects (a rectangle and an oval) are kept for output.
    EXPECT_FALSE(book.drawingGroup.empty());
    EXPECT_EQ(book.sheets[2].objects, (std::vector<uint16_t>{2, 3}));
    // The rectangle's text, from its TXO record and the CONTINUE records after it.
    ASSERT_EQ(book.sheets[2].texts.size(), 1u);
    EXPECT_EQ(book.sheets[2].texts[0].object, 0u);
    EXPECT_EQ(book.sheets[2].texts[0].text, u"Boxed words");
    const int kinds[] = {CHART_TYPE_BAR, CHART_TYPE_LINE, CHART_TYPE_PIE, CHART_TYPE_BAR};
    const int seriesCounts[] = {2, 2, 1, 2};
    int k = 0;
    for (size_t si = 0; si < book.sheets.size(); si++) {
        const XlsSheet &sheet = book.sheets[si];
        const std::string name(sheet.name.begin(), sheet.name.end());
        for (const XlsSheetChart &sc : sheet.charts) {
            SCOPED_TRACE(k);
            const Chart *c = sc.chart.get();
            EXPECT_TRUE(sc.embedded);
            EXPECT_EQ(c->type, kinds[k]);
            ASSERT_EQ(c->seriesCount, seriesCounts[k]);
            for (uint16_t s = 0; s < c->seriesCount; s++) {
                const ChartSeries *se = c->series[s];
                // Series s takes column s + 1, rows 1-4; its name is row 0's text.
                const std::string head = cells[name + "!0," + std::to_string(s + 1)];
                EXPECT_EQ("'" + narrow(text(se->name)) + "'", head);
                ASSERT_EQ(ChartValues_count(se->links[1]->values), 4u);
                for (uint32_t i = 0; i < 4; i++) {
                    const std::string want = cells[name + "!" + std::to_string(i + 1) + "," + std::to_string(s + 1)];
                    EXPECT_DOUBLE_EQ(ChartValues_getNumber(se->links[1]->values, i), std::stod(want));
                    char16_t *cat = ChartValues_getText(se->links[2]->values, i);
                    const std::u16string got = text(cat);
                    Pal_Mem_free(cat);
                    EXPECT_EQ("'" + narrow(got) + "'", cells[name + "!" + std::to_string(i + 1) + ",0"]);
                }
            }
            // The anchors lie on the sheet, each chart in its own cells.
            int32_t box[4];
            Xls_anchorRect(&book, &sheet, sc.anchor, box);
            EXPECT_GT(box[2] - box[0], 2 * 65536);
            EXPECT_GT(box[3] - box[1], 65536);
            k++;
        }
    }
    // The three charts of the first sheet do not overlap: bars left of the lines, the pie below.
    int32_t bars[4], lines4[4], pie[4];
    Xls_anchorRect(&book, &book.sheets[0], book.sheets[0].charts[0].anchor, bars);
    Xls_anchorRect(&book, &book.sheets[0], book.sheets[0].charts[1].anchor, lines4);
    Xls_anchorRect(&book, &book.sheets[0], book.sheets[0].charts[2].anchor, pie);
    EXPECT_LE(bars[2], lines4[0] + 65536 / 8);
    EXPECT_LE(bars[3], pie[1] + 65536 / 8);

    // Value axes: the automatic one covers 0-20 with headroom in steps of 5; the stacked chart's
    // fixed range 0-40 with a major unit of 8 gives five intervals, and its stacked values sum.
    ChartScale sc;
    Chart_valueScale(book.sheets[0].charts[0].chart.get(), &sc);
    EXPECT_TRUE(sc.drawn);
    EXPECT_EQ(sc.min, 0);
    EXPECT_EQ(sc.step, 5);
    EXPECT_EQ(sc.max, 25);
    EXPECT_EQ(sc.intervals, 5);
    const Chart *stacked = book.sheets[1].charts[0].chart.get();
    Chart_valueScale(stacked, &sc);
    EXPECT_EQ(sc.min, 0);
    EXPECT_EQ(sc.max, 40);
    EXPECT_EQ(sc.step, 8);
    EXPECT_EQ(sc.intervals, 5);
    EXPECT_TRUE(stacked->groupFlags & 2);
    EXPECT_EQ(Chart_seriesValue(stacked, 1, 0), 15);  // 12 + 3
    EXPECT_EQ(Chart_seriesValue(stacked, 0, 3), 4.5);
}

// Charts with two axis groups (AXESUSED 2): each AXISPARENT's plot box and axes go into its own
// group, the second into the secondary group, which the chart owns (and frees); an axis group
// index or an axis-group count outside the two is a format error.
TEST(ChartReader, SecondaryAxisGroupsKeepTheirOwnAxes)
{
    auto make = [](uint16_t used, uint16_t secondIndex) {
        ChartBytes b;
        b.rec(0x0809, ChartBytes::u16s({0x0600, 0x0020, 0, 0, 0, 0, 0, 0}));
        b.rec(0x1002, ChartBytes::u16s({0, 0, 0, 0, 0, 144, 0, 72}));
        b.rec(0x1033);
        b.rec(0x1046, ChartBytes::u16s({used}));
        const uint16_t indexes[2] = {0, secondIndex};
        for (int g = 0; g < 2; g++) {
            // Plot boxes in 1/4000 of the chart: the primary one (100, 200) 3000 by 2000, the
            // secondary one (300, 400) 3100 by 2100.
            b.rec(0x1041, ChartBytes::u16s({indexes[g], uint16_t(100 + 200 * g), 0, uint16_t(200 + 200 * g), 0,
                                            uint16_t(3000 + 100 * g), 0, uint16_t(2000 + 100 * g), 0}));
            b.rec(0x1033);
            b.rec(0x101D, ChartBytes::u16s({1}) + std::string(16, '\0'));  // a value axis
            b.rec(0x1033);
            b.rec(0x1034);
            if (g == 0) {
                b.rec(0x101D, ChartBytes::u16s({0}) + std::string(16, '\0'));  // a category axis
                b.rec(0x1033);
                b.rec(0x1034);
            }
            b.rec(0x1034);
        }
        b.rec(0x1034);
        b.rec(0x000A);
        return b.s;
    };
    std::string bytes = make(2, 1);
    Chart *c = Chart_create();
    Chart_setDefaults(c);
    ASSERT_EQ(Xls_readChart(nullptr, (const uint8_t *)bytes.data(), bytes.size(), 0, c, nullptr), 0);
    ASSERT_NE(c->secondary, nullptr);
    EXPECT_EQ(c->secondary->chart, c);
    EXPECT_EQ(c->primary.chart, c);
    EXPECT_NE(c->primary.value, nullptr);
    EXPECT_NE(c->primary.category, nullptr);
    EXPECT_NE(c->secondary->value, nullptr);
    EXPECT_NE(c->secondary->value, c->primary.value);
    EXPECT_EQ(c->secondary->category, nullptr) << "the secondary group has only its value axis";
    EXPECT_EQ(c->primary.plot[0], 100);
    EXPECT_EQ(c->primary.plot[3], 2000);
    EXPECT_EQ(c->secondary->plot[0], 300);
    EXPECT_EQ(c->secondary->plot[3], 2100);
    Chart_release(c);

    // A third axis group, or a count of groups other than one or two, is not a chart.
    for (const auto &bad : {make(2, 2), make(3, 1), make(0, 1)}) {
        c = Chart_create();
        Chart_setDefaults(c);
        EXPECT_EQ(Xls_readChart(nullptr, (const uint8_t *)bad.data(), bad.size(), 0, c, nullptr), CHART_ERR_FORMAT);
        Chart_release(c);
    }
}

// Axis titles go to the axes of the group whose block holds them, and the axis-group count starts
// the groups afresh: the primary group loses the axes read before it, a count of 1 drops a
// second group. Each case: the records between CHART's BEGIN and END, then the expected titles
// (value and category axis of each group; "-" no axis, "" an axis without a title).
TEST(ChartReader, AxisGroupsOwnTheirTitlesAndTheCountStartsThemAfresh)
{
    auto text = [](uint16_t link, const std::string &title) {
        ChartBytes b;
        b.rec(0x1025, std::string(32, '\0'));
        b.rec(0x1033);
        b.rec(0x100D, ChartBytes::u16s({0}) + char(title.size()) + '\0' + title);
        b.rec(0x1027, ChartBytes::u16s({link, 0, 0}));
        b.rec(0x1034);
        return b.s;
    };
    auto axis = [](uint16_t type) {
        ChartBytes b;
        b.rec(0x101D, ChartBytes::u16s({type}) + std::string(16, '\0'));
        b.rec(0x1033);
        b.rec(0x1034);
        return b.s;
    };
    auto group = [](uint16_t index, const std::string &content) {
        ChartBytes b;
        b.rec(0x1041, ChartBytes::u16s({index, 100, 0, 200, 0, 3000, 0, 2000, 0}));
        b.rec(0x1033);
        b.s += content;
        b.rec(0x1034);
        return b.s;
    };
    auto used = [](uint16_t n) {
        ChartBytes b;
        b.rec(0x1046, ChartBytes::u16s({n}));
        return b.s;
    };
    struct Case {
        std::string records;
        const char *primaryValue, *primaryCategory, *secondaryValue, *secondaryCategory; /* null: no group */
    };
    const Case cases[] = {
        // Titles in both groups: each group's own axes take them.
        {used(2) + group(0, axis(1) + axis(0) + text(2, "Money") + text(3, "Months")) +
             group(1, axis(1) + axis(0) + text(2, "Share") + text(3, "Weeks")),
         "Money", "Months", "Share", "Weeks"},
        // The second group's titles with its axes only: the primary group's untitled axes stay so.
        {used(2) + group(0, axis(1) + axis(0)) + group(1, axis(1) + axis(0) + text(2, "Share") + text(3, "Weeks")),
         "", "", "Share", "Weeks"},
        // A value title in a group without a value axis goes nowhere.
        {used(2) + group(0, axis(1)) + group(1, axis(0) + text(2, "Lost")), "", "-", "-", ""},
        // A count read after a group clears the primary group's axes and the second group.
        {used(2) + group(0, axis(1) + axis(0) + text(2, "Old")) + group(1, axis(1)) + used(1) + group(0, axis(0)),
         "-", "", nullptr, nullptr},
        {used(1) + group(0, axis(1) + text(2, "Old")) + used(2) + group(1, axis(0) + text(3, "New")),
         "-", "-", "-", "New"},
    };
    auto title = [](const ChartAxis *a) -> std::string {
        if (!a)
            return "-";
        std::string t;
        for (const char16_t *p = a->title ? a->title->text : nullptr; p && *p; p++)
            t += char(*p);
        return t;
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(i);
        ChartBytes b;
        b.rec(0x0809, ChartBytes::u16s({0x0600, 0x0020, 0, 0, 0, 0, 0, 0}));
        b.rec(0x1002, ChartBytes::u16s({0, 0, 0, 0, 0, 144, 0, 72}));
        b.rec(0x1033);
        b.s += cases[i].records;
        b.rec(0x1034);
        b.rec(0x000A);
        Chart *c = Chart_create();
        Chart_setDefaults(c);
        ASSERT_EQ(Xls_readChart(nullptr, (const uint8_t *)b.s.data(), b.s.size(), 0, c, nullptr), 0);
        EXPECT_EQ(title(c->primary.value), cases[i].primaryValue);
        EXPECT_EQ(title(c->primary.category), cases[i].primaryCategory);
        EXPECT_EQ(c->primary.chart, c);
        if (!cases[i].secondaryValue) {
            EXPECT_EQ(c->secondary, nullptr);
        } else {
            ASSERT_NE(c->secondary, nullptr);
            EXPECT_EQ(c->secondary->chart, c);
            EXPECT_EQ(title(c->secondary->value), cases[i].secondaryValue);
            EXPECT_EQ(title(c->secondary->category), cases[i].secondaryCategory);
        }
        Chart_release(c);
    }
}
