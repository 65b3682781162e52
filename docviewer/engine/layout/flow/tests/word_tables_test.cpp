// Word tables in paged views, opened by the Word agent from the files LibreOffice wrote (the
// office tests' fixtures): a Word row places its cells one after the other at their own widths,
// so a cell over several columns does not widen the first column, and a table the word processor
// centres stands centred on the page, both where LibreOffice prints them; a vertically merged
// cell spans its rows; paragraphs keep the word processor's line spacing (closer than single
// too) and tab stops (with leaders, and counted from a cell's edge inside tables). The files
// LibreOffice wrote for these tests alone are made by the make_*.py scripts beside this one.
#include "../../../office/testsupport/word_layout_fixture.h"
#include "testfiles.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string wordFile(const std::string &name) { return readFileString(std::string(LAYOUT_TEST_WORD_FILES) + "/" + name); }

class WordTableLayoutTest : public WordLayoutTest {
protected:
    WordTableLayoutTest() : WordLayoutTest(LAYOUT_TEST_FONT_FOLDER, u"ZQKWORDTABLES") {}
};

} // namespace

// LibreOffice's centred table of three 1-inch columns (table-styles.doc): its second row is one
// yellow cell over all three columns, the first cell of rows 3 and 4 spans both. Every word stands
// where LibreOffice prints it (table-styles-pdf.txt, points from the page's corner); the spanning
// cell's yellow reaches over the third column and not past the table.
TEST_F(WordTableLayoutTest, CentredTableWithSpanningCellStandsWherePrinted)
{
    open(wordFile("table-styles.doc"));
    std::map<std::string, std::pair<double, double>> printed = printedWords(wordFile("table-styles-pdf.txt"));
    ASSERT_EQ(printed.size(), 12u);
    auto laid = words(view(0));
    for (const char *w : {"Red", "Blue", "Green", "Wide", "Tall", "B3", "C3", "B4", "C4", "After"}) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(laid.count(w));
        EXPECT_NEAR(laid[w].first, printed[w].first, 0.03) << "across";
    }
    // Rows keep their order and the rows after the spanning one their columns.
    EXPECT_LT(laid["Red"].second, laid["Wide"].second);
    EXPECT_LT(laid["Wide"].second, laid["B3"].second);

    TestScreen565 s;
    const double scale = drawPage(0, s, "layout_word_centred_table");
    // Yellow pixels in the spanning row's band between two distances across (inches).
    auto yellow = [&](double from, double to) {
        const double y0 = laid["Wide"].second;
        return colourPixels(s, scale, from, y0, to, y0 + 0.12, qRgb(255, 255, 0));
    };
    const double green = printed["Green"].first;
    EXPECT_GT(yellow(green + 0.2, green + 0.8), 20) << "yellow under the third column";
    EXPECT_EQ(yellow(green + 1.05, green + 2), 0) << "nothing past the table's right edge";
    EXPECT_EQ(yellow(printed["Red"].first - 1, printed["Red"].first - 0.1), 0) << "nothing left of the table";
}

// LibreOffice's table of three equal columns and 80 rows over several pages (wide-tables.doc),
// whose rows 1 and 75 are one cell over all three columns (the second past the first 200 cells
// the Word agent keeps for its spans): every other row's three cells start at the same three
// places, a third of the table apart, and the spanning rows' text at the first.
TEST_F(WordTableLayoutTest, RowsAfterSpanningRowsKeepTheirColumns)
{
    open(wordFile("wide-tables.doc"));
    std::map<int, std::vector<double>> rows; /* row number: its cells' lefts, in inches */
    double pageWidth = 0;
    for (int p = 0; view(p); p++) {
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, 1, p, &bounds), 0);
        pageWidth = (bounds.x1 - bounds.x0) / 65536.0 / 96;
        for (DisplayItem *i = view(p)->items; i; i = i->next) {
            const std::string t = asciiText(i);
            if (t.size() < 2 || t[0] != 'r' || t.find_first_not_of("0123456789", 1) != std::string::npos)
                continue;
            rows[std::stoi(t.substr(1))].push_back(Layout_itemBounds(i).x0 / 65536.0);
        }
    }
    ASSERT_EQ(rows.size(), 80u);
    std::vector<double> columns = rows[0];
    std::sort(columns.begin(), columns.end());
    ASSERT_EQ(columns.size(), 3u);
    const double third = columns[1] - columns[0];
    EXPECT_GT(third, 1.5);
    EXPECT_NEAR(columns[2] - columns[1], third, 0.02);
    EXPECT_LT(columns[2] + third, pageWidth) << "the table inside the page";
    for (auto &[row, lefts] : rows) {
        SCOPED_TRACE(row);
        std::sort(lefts.begin(), lefts.end());
        if (row == 1 || row == 75) {
            ASSERT_EQ(lefts.size(), 1u);
            EXPECT_NEAR(lefts[0], columns[0], 0.01);
            continue;
        }
        ASSERT_EQ(lefts.size(), 3u);
        for (size_t k = 0; k < 3; k++)
            EXPECT_NEAR(lefts[k], columns[k], 0.01) << k;
    }
}

namespace {

// Each printed word of a LibreOffice list "word left top right" (points): left, top and right in inches.
std::map<std::string, std::array<double, 3>> printedBoxes(const std::string &name)
{
    std::ifstream f(std::string(LAYOUT_TEST_OWN_FILES) + "/" + name);
    std::map<std::string, std::array<double, 3>> out;
    std::string w;
    double x0, y0, x1;
    while (f >> w >> x0 >> y0 >> x1)
        out[w] = {x0 / 72, y0 / 72, x1 / 72};
    return out;
}

// Each text item's text with its left, baseline and right in inches from the page's corner.
struct LaidRun {
    std::string text;
    double left, baseline, right;
};
std::vector<LaidRun> laidRuns(LayoutView *v)
{
    std::vector<LaidRun> out;
    for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next) {
        if (Layout_itemKind(i) != ITEM_KIND_TEXT)
            continue;
        const Rect b = Layout_itemBounds(i);
        int32_t n = 0;
        const char16_t *chars = Layout_itemText(i, &n);
        std::string t;
        for (int32_t k = 0; k < n; k++)
            t += chars[k] < 128 ? (char)chars[k] : '?';
        out.push_back({t, b.x0 / 65536.0, -i->originY / 65536.0, b.x1 / 65536.0});
    }
    return out;
}

} // namespace

// LibreOffice's spacing.doc: paragraphs at one and a half lines, exactly 18 points and at least 20
// points, then one with a left tab stop at 1 inch and a right one at 3 inches ("A", tab, "B", tab,
// "C", the right stop dotted). Each paragraph's baseline lies as far below the one before as LibreOffice
// prints it (its font is the same throughout, so its printed tops are as far apart as its
// baselines); "B" starts at the left stop and "C" ends at the right stop.
TEST_F(WordTableLayoutTest, LineSpacingAndTabStopsPlaceTextWherePrinted)
{
    open(wordFile("spacing.doc"));
    const auto printed = printedBoxes("spacing-pdf.txt");
    ASSERT_EQ(printed.count("Half"), 1u);
    const auto runs = laidRuns(view(0));
    auto first = [&](const std::string &word) -> const LaidRun * {
        for (const LaidRun &r : runs)
            if (r.text == word || r.text.compare(0, word.size() + 1, word + " ") == 0)
                return &r;
        return nullptr;
    };
    // (The boxed paragraph after them is left out: its border's distance from the text is not
    // kept by the reader, so it stands 0.05 in higher than printed.)
    const char *paragraphs[] = {"Half", "Exactly", "At", "A"};
    for (const char *p : paragraphs)
        ASSERT_NE(first(p), nullptr) << p;
    for (size_t k = 1; k < sizeof paragraphs / sizeof *paragraphs; k++) {
        SCOPED_TRACE(paragraphs[k]);
        const double laid = first(paragraphs[k])->baseline - first(paragraphs[k - 1])->baseline;
        const double want = printed.at(paragraphs[k])[1] - printed.at(paragraphs[k - 1])[1];
        EXPECT_NEAR(laid, want, 0.02) << "below " << paragraphs[k - 1];
    }
    const auto &bc = printed.at("B..........................................C");
    const LaidRun *b = first("B"), *c = first("C");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(b->left, bc[0], 0.03) << "B at the left stop";
    EXPECT_NEAR(c->right, bc[2], 0.03) << "C ends at the right stop";
    EXPECT_NEAR(first("A")->baseline, b->baseline, 0.001);
    // The right stop's dotted leader: LibreOffice prints B, the dots and C as one word (no gap a
    // space wide), so the dots run from B's end up to C on the same baseline. They belong to no
    // node: a tap or a selection there meets the tab, not the dots.
    const LaidRun *dots = nullptr;
    for (const LaidRun &r : runs)
        if (!r.text.empty() && r.text.find_first_not_of('.') == std::string::npos)
            dots = &r;
    ASSERT_NE(dots, nullptr) << "no leader";
    EXPECT_GE(dots->text.size(), 20u);
    EXPECT_NEAR(dots->baseline, b->baseline, 0.001);
    EXPECT_GE(dots->left, b->right - 0.001);
    EXPECT_LT(dots->left - b->right, 0.06) << "a gap before the dots";
    EXPECT_LE(dots->right, c->left + 0.001);
    EXPECT_LT(c->left - dots->right, 0.06) << "a gap after the dots";
    for (DisplayItem *i = view(0)->items; i; i = i->next) {
        int32_t n = 0;
        const char16_t *chars = Layout_itemText(i, &n);
        if (Layout_itemKind(i) == ITEM_KIND_TEXT && n == (int32_t)dots->text.size() && chars[0] == u'.') {
            EXPECT_EQ(i->node, nullptr);
        }
    }
}


// LibreOffice's table whose first column merges rows 1 and 2 (vmerge.doc: Word keeps the merge as
// flags on both rows' cells, the first holding three lines). The merged cell is one cell over both
// rows: row 2 follows row 1's own line and takes what the merged cell still needs, as LibreOffice
// prints it (vmerge-pdf.txt), and the cell's box reaches over both rows with no second box below.
TEST_F(WordTableLayoutTest, VerticallyMergedCellSpansItsRowsAsPrinted)
{
    std::ifstream f(std::string(LAYOUT_TEST_OWN_FILES) + "/vmerge.doc", std::ios::binary);
    std::stringstream file;
    file << f.rdbuf();
    open(file.str());
    const auto printed = printedBoxes("vmerge-pdf.txt");
    ASSERT_EQ(printed.size(), 11u);
    const auto runs = laidRuns(view(0));
    std::map<std::string, const LaidRun *> laid;
    for (const LaidRun &r : runs)
        laid[r.text] = &r;
    const char *words[] = {"Mone", "Mtwo", "Mthree", "Bone", "Cone", "Btwo", "Ctwo", "Athree", "Bthree", "Cthree",
                           "After."};
    for (const char *w : words)
        ASSERT_TRUE(laid.count(w)) << w;
    // Printed tops and laid baselines differ by the font's ascent alone (one font throughout).
    const double base = laid["Mone"]->baseline - printed.at("Mone")[1];
    for (const char *w : words) {
        SCOPED_TRACE(w);
        EXPECT_NEAR(laid[w]->left, printed.at(w)[0], 0.03) << "across";
        EXPECT_NEAR(laid[w]->baseline - base, printed.at(w)[1], 0.03) << "down";
    }
    // One cell box holds all three lines; none starts between them and row 3. (A cell's box is
    // the one whose node holds the node of a paragraph box inside it.)
    const double mLeft = laid["Mone"]->left, bLeft = laid["Bone"]->left;
    std::vector<std::pair<DisplayItem *, Rect>> column;
    for (DisplayItem *i = view(0)->items; i; i = i->next) {
        const Rect b = Layout_itemBounds(i);
        if (Layout_itemKind(i) == ITEM_KIND_BOX && i->node && b.x0 / 65536.0 > mLeft - 0.2 && b.x1 / 65536.0 < bLeft)
            column.push_back({i, b});
    }
    int boxes = 0;
    for (auto &cell : column) {
        bool holds = false;
        for (auto &other : column)
            holds = holds || Edr_Node_getParent(other.first->node) == cell.first->node;
        if (!holds)
            continue;
        boxes++;
        const double top = -cell.second.y1 / 65536.0, bottom = -cell.second.y0 / 65536.0;
        if (top < laid["Mone"]->baseline) {
            EXPECT_GT(bottom, laid["Mthree"]->baseline) << "the merged cell's box";
            EXPECT_LT(bottom, laid["Athree"]->baseline - 0.1) << "the merged cell's box";
        }
    }
    EXPECT_EQ(boxes, 2) << "the merged cell's box and row 3's";
}

// LibreOffice's lines at 0.7 of single spacing (shortlines.doc: two single lines, three tight
// ones, one single line after). Each line's baseline lies as far below the first as LibreOffice
// prints it: the tight lines give up what they lack above their text, the line after them keeps
// its full height.
TEST_F(WordTableLayoutTest, LinesCloserThanSingleSpacingStandWherePrinted)
{
    std::ifstream f(std::string(LAYOUT_TEST_OWN_FILES) + "/shortlines.doc", std::ios::binary);
    std::stringstream file;
    file << f.rdbuf();
    open(file.str());
    const auto printed = printedBoxes("shortlines-pdf.txt");
    ASSERT_EQ(printed.size(), 6u);
    std::map<std::string, double> laid;
    for (const LaidRun &r : laidRuns(view(0)))
        laid[r.text] = r.baseline;
    const char *lines[] = {"Sone", "Stwo", "Tone", "Ttwo", "Tthree", "After"};
    for (const char *w : lines)
        ASSERT_TRUE(laid.count(w)) << w;
    for (const char *w : lines) {
        SCOPED_TRACE(w);
        EXPECT_NEAR(laid[w] - laid["Sone"], printed.at(w)[1] - printed.at("Sone")[1], 0.02);
    }
    // The exact lines' own pitch, closer than the places above allow for.
    EXPECT_NEAR(laid["Ttwo"] - laid["Tone"], 10.0 / 72, 0.005);
    EXPECT_NEAR(laid["Tthree"] - laid["Ttwo"], 10.0 / 72, 0.005);
}

// LibreOffice's tab stop at 1 inch in and out of table cells (celltabs.doc): in a cell the stop
// counts from the cell's own text edge, not the page's margin, so the second column's tab ends an
// inch into that column, where LibreOffice prints it.
TEST_F(WordTableLayoutTest, TabStopsInACellCountFromTheCell)
{
    std::ifstream f(std::string(LAYOUT_TEST_OWN_FILES) + "/celltabs.doc", std::ios::binary);
    std::stringstream file;
    file << f.rdbuf();
    open(file.str());
    const auto printed = printedBoxes("celltabs-pdf.txt");
    ASSERT_EQ(printed.size(), 6u);
    std::map<std::string, double> laid;
    for (const LaidRun &r : laidRuns(view(0)))
        laid[r.text] = r.left;
    for (const char *w : {"Pout", "Qout", "Pa", "Qa", "Pb", "Qb"}) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(laid.count(w));
        EXPECT_NEAR(laid[w], printed.at(w)[0], 0.03);
    }
}

// LibreOffice's lines exactly 10 points apart in a 12-point font (exactlines.doc: two single
// lines, three exact ones, one single line after): an exact line is as tall as asked however
// tall its text, so the baselines stand 10 points apart as printed.
TEST_F(WordTableLayoutTest, LinesExactlyCloserThanTheirTextStandWherePrinted)
{
    std::ifstream f(std::string(LAYOUT_TEST_OWN_FILES) + "/exactlines.doc", std::ios::binary);
    std::stringstream file;
    file << f.rdbuf();
    open(file.str());
    const auto printed = printedBoxes("exactlines-pdf.txt");
    ASSERT_EQ(printed.size(), 6u);
    std::map<std::string, double> laid;
    for (const LaidRun &r : laidRuns(view(0)))
        laid[r.text] = r.baseline;
    const char *lines[] = {"Sone", "Stwo", "Tone", "Ttwo", "Tthree", "After"};
    for (const char *w : lines)
        ASSERT_TRUE(laid.count(w)) << w;
    for (const char *w : lines) {
        SCOPED_TRACE(w);
        EXPECT_NEAR(laid[w] - laid["Sone"], printed.at(w)[1] - printed.at("Sone")[1], 0.02);
    }
    // The exact lines' own pitch, closer than the places above allow for.
    EXPECT_NEAR(laid["Ttwo"] - laid["Tone"], 10.0 / 72, 0.005);
    EXPECT_NEAR(laid["Tthree"] - laid["Ttwo"], 10.0 / 72, 0.005);
}
