// Word documents paged through layout: each page of word6-pages.doc (make_fixtures.py: three
// pages parted by page breaks, a title page with its own header and footer, then even and odd
// ones on facing pages) shows at its top the header and at its bottom the footer of that page,
// with the page's text between them; each page is drawn and kept as a screenshot, its ink in the
// header's and the footer's bands.
#include "word_fixture.h"
#include "../../testsupport/office_fixture.h"
#include "peerskip.h"
#include "serverprocess.h"
#include "../../testsupport/word_layout_fixture.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Line {
    std::string text;
    double top, bottom; /* inches from the page's top */
    double left;        /* inches from the page's left edge */
};

class WordPagesTest : public WordLayoutTest {
protected:
    WordPagesTest() : WordLayoutTest(WORD_TEST_FONT_FOLDER, u"ZQKWORDPAGES") {}

    // The text lines of a page, top to bottom, with the words of one line joined.
    std::vector<Line> lines(LayoutView *v)
    {
        std::vector<Line> items;
        for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next) {
            const std::string t = asciiText(i);
            if (t.find_first_not_of(' ') == std::string::npos)
                continue;
            const Rect b = Layout_itemBounds(i);
            items.push_back({t, -b.y1 / 65536.0, -b.y0 / 65536.0, b.x0 / 65536.0});
        }
        std::stable_sort(items.begin(), items.end(), [](const Line &a, const Line &b) { return a.top < b.top; });
        std::vector<Line> out;
        for (const Line &l : items) {
            if (!out.empty() && l.top < out.back().bottom - 0.01) {
                out.back().text += l.text;
                out.back().left = std::min(out.back().left, l.left);
                continue;
            }
            out.push_back(l);
        }
        for (Line &l : out) {
            const size_t a = l.text.find_first_not_of(' '), b = l.text.find_last_not_of(' ');
            l.text = l.text.substr(a, b - a + 1);
        }
        return out;
    }

    // The rows of a border-styles table (one word each, R1 to R9, then "After") stand as far
    // apart as LibreOffice prints them (name-pdf.txt), within 0.005 inch.
    void expectRowsAsPrinted(const std::string &name, const char *const what[9])
    {
        open(wordFixture(name + ".doc"));
        ASSERT_GE(pageCount(), 1);
        std::map<std::string, std::pair<double, double>> printed = printedWords(wordFixture(name + "-pdf.txt"));
        std::map<std::string, std::pair<double, double>> laid = words(view(0));
        const char *rows[] = {"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "After"};
        for (const char *word : rows) {
            ASSERT_TRUE(laid.count(word)) << word;
            ASSERT_TRUE(printed.count(word)) << word;
        }
        for (size_t k = 0; k + 1 < std::size(rows); k++) {
            SCOPED_TRACE(what[k]);
            EXPECT_NEAR(laid[rows[k + 1]].second - laid[rows[k]].second,
                        printed[rows[k + 1]].second - printed[rows[k]].second, 0.005);
        }
    }
};

} // namespace

TEST_F(WordPagesTest, EveryPageShowsItsOwnHeaderAndFooter)
{
    open(wordFixture("word6-pages.doc"));
    const char *expected[3][3] = {{"Title header", "Text of page one", "Title footer"},
                                  {"Even header", "Text of page two", "Even footer"},
                                  {"Odd header", "Text of page three", "Odd footer"}};
    const int pages = pageCount();
    ASSERT_EQ(pages, 3);
    for (int p = 0; p < pages; p++) {
        SCOPED_TRACE(p);
        const std::vector<Line> got = lines(view(p));
        ASSERT_EQ(got.size(), 3u);
        for (size_t k = 0; k < 3; k++)
            EXPECT_EQ(got[k].text, expected[p][k]) << k;
        // Word's letter page: the header half an inch from the top (its header distance), the
        // text below the one-inch top margin, the footer's bottom half an inch above the page's.
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, 1, p, &bounds), 0);
        // View bounds are in CSS pixels (16.16), 96 to the inch; layout's lines in inches.
        const double width = (bounds.x1 - bounds.x0) / 65536.0 / 96, height = (bounds.y1 - bounds.y0) / 65536.0 / 96;
        EXPECT_NEAR(width, 8.5, 0.01);
        EXPECT_NEAR(height, 11, 0.01);
        EXPECT_NEAR(got[0].top, 0.5, 0.05);
        EXPECT_NEAR(got[1].top, 1.0, 0.05);
        EXPECT_NEAR(got[2].bottom, 10.5, 0.05);
        for (size_t k = 0; k < 3; k++)
            EXPECT_NEAR(got[k].left, 1.25, 0.02) << "between the side margins " << k;

        // The whole page drawn on the screen: ink in the header's and the footer's bands, none
        // between the header and the text.
        TestScreen565 s;
        const double scale = drawPage(p, s, QString("word_page_%1").arg(p + 1));
        auto inkRows = [&](double from, double to) {
            int rows = 0;
            for (int y = int(from * scale); y < std::min(int(to * scale) + 1, (int)s.H); y++)
                for (int x = 0; x < s.W; x++)
                    if ((s.rgb(x, y) & 0xFF) < 128) {
                        rows++;
                        break;
                    }
            return rows;
        };
        EXPECT_GT(inkRows(got[0].top, got[0].bottom), 0) << "header";
        EXPECT_GT(inkRows(got[2].top, got[2].bottom), 0) << "footer";
        EXPECT_EQ(inkRows(got[0].bottom + 0.05, got[1].top - 0.05), 0) << "between header and text";
        EXPECT_EQ(inkRows(got[1].bottom + 0.05, got[2].top - 0.05), 0) << "between text and footer";
    }
}

// Shown on the phone's 240-pixel screen (fit width): the page narrows to the screen and its side
// margins with it, so each page still holds its header, its text and its footer on one line each.
TEST_F(WordPagesTest, PagesNarrowedToTheScreenKeepTheirLines)
{
    ASSERT_EQ(Layout_setViewSize(ctx, nullptr, 240, 320), 0);
    open(wordFixture("word6-pages.doc"));
    const int pages = pageCount();
    ASSERT_EQ(pages, 3);
    for (int p = 0; p < pages; p++) {
        SCOPED_TRACE(p);
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, 1, p, &bounds), 0);
        EXPECT_EQ(bounds.x1, 240 * 65536);
        const std::vector<Line> got = lines(view(p));
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].text.rfind("Text of page", 0), 0u);
        for (const Line &l : got)
            EXPECT_NEAR(l.left, 240 * 1800.0 / 12240 / 96, 0.02) << l.text;
    }
}

// The viewer shows a document inside its root document: there a long letter (long.doc, 400
// paragraphs LibreOffice wrote) loses none of its text to the page size its section now names,
// whether or not layout pages it.
TEST_F(WordPagesTest, ShownByTheRootDocumentEveryParagraphIsLaidOut)
{
    ASSERT_EQ(Layout_setViewSize(ctx, nullptr, 240, 320), 0);
    Edr_Doc *host = nullptr;
    Edr_Node *hostRoot = nullptr, *el = nullptr, *frame = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &host, &hostRoot), 0);
    Edr_Doc_setRoot(host, 1);
    open(wordFixture("long.doc"), false);
    EXPECT_EQ(Edr_Obj_insertNewGroup(host, hostRoot, EDR_POS_LAST_CHILD, 48, &el), 0);
    EXPECT_EQ(Edr_Obj_insertNewFrame(host, el, EDR_POS_LAST_CHILD, &frame, doc, nullptr), 0);
    layOutDocument();
    std::vector<int> seen(400, 0);
    for (int p = 0, n = pageCount(); p < n; p++)
        for (const Line &l : lines(view(p))) {
            int n = -1;
            if (sscanf(l.text.c_str(), "Paragraph %d of", &n) == 1 && n >= 0 && n < 400)
                seen[(size_t)n]++;
        }
    for (int n = 0; n < 400; n++)
        EXPECT_EQ(seen[(size_t)n], 1) << n;
    if (frame)
        Edr_Obj_release(host, frame);
    if (el)
        Edr_Obj_release(host, el);
    Edr_Obj_release(host, hostRoot);
    Engine_releaseDocument(host);
}

// Two columns with roman page numbers (columns.doc, make_columns.py, LibreOffice's Letter page
// whose side margins it wrote as 1974 twips, columns half an inch apart): the 120 lines fill the
// left column, then the right one a column and the gap further, then the next page, each once and
// in order; every page
// shows its number in lower-case roman in its header and footer, as LibreOffice prints them, on as
// many pages as LibreOffice prints.
TEST_F(WordPagesTest, SectionColumnsFillInTurnAndPagesAreNumberedInTheirFormat)
{
    open(wordFixture("columns.doc"));
    std::vector<std::string> printedHeaders, printedFooters;
    std::istringstream printed(wordFixture("columns-pdf.txt"));
    for (std::string line; std::getline(printed, line);) {
        const size_t h = line.find("Header of page "), f = line.find("Footer of page ");
        if (h != std::string::npos)
            printedHeaders.push_back(line.substr(h, line.find_last_not_of(' ') + 1 - h));
        if (f != std::string::npos)
            printedFooters.push_back(line.substr(f, line.find_last_not_of(' ') + 1 - f));
    }
    ASSERT_GE(printedHeaders.size(), 2u);
    ASSERT_EQ(printedFooters.size(), printedHeaders.size());
    const int pages = pageCount();
    ASSERT_EQ(pages, (int)printedHeaders.size());
    std::vector<int> order;
    for (int p = 0; p < pages; p++) {
        SCOPED_TRACE(p);
        const std::vector<Line> got = lines(view(p));
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got.front().text, printedHeaders[(size_t)p]);
        EXPECT_EQ(got.back().text, printedFooters[(size_t)p]);
        // The body's lines by column: a left edge at the margin or one column and gap further.
        std::vector<int> columns[2];
        for (DisplayItem *i = view(p)->items; i; i = i->next) {
            int32_t n = 0;
            const char16_t *chars = Layout_itemKind(i) == ITEM_KIND_TEXT ? Layout_itemText(i, &n) : nullptr;
            const std::string t(chars, chars + n);
            int number = 0;
            if (sscanf(t.c_str(), "Line %d", &number) != 1)
                continue;
            const double left = Layout_itemBounds(i).x0 / 65536.0;
            const int column = left < 3 ? 0 : 1;
            const double margin = 1974 / 1440.0, columnWidth = (8.5 - 2 * margin - 0.5) / 2;
            EXPECT_NEAR(left, column ? margin + columnWidth + 0.5 : margin, 0.02) << number;
            columns[column].push_back(number);
        }
        if (p + 1 < pages) {
            EXPECT_FALSE(columns[1].empty()) << "a page before the last fills both columns";
        }
        for (const auto &c : columns)
            order.insert(order.end(), c.begin(), c.end());
    }
    ASSERT_EQ(order.size(), 120u);
    for (int k = 0; k < 120; k++)
        EXPECT_EQ(order[(size_t)k], k + 1);
    // The first page drawn, kept as a screenshot: ink in both columns.
    TestScreen565 s;
    const double scale = drawPage(0, s, "word_columns_page_1");
    for (double from : {1.37, 4.5}) {
        int ink = 0;
        for (int y = int(2 * scale); y < int(9 * scale); y++)
            for (int x = int(from * scale); x < int((from + 2.6) * scale); x++)
                ink += (s.rgb(x, y) & 0xFF) < 128;
        EXPECT_GT(ink, 0) << from;
    }
}

// A table's columns laid out at their widths (tables.doc, make_tables.py: columns of 1, 3 and 2
// inches): each row's texts start a column's width apart.
// The letter's paragraph that asks for a new page (LibreOffice prints it at the top of its second
// page, and so does layout): the lines before it are on the first page, it and the rest on the
// second, itself the first line there.
TEST_F(WordPagesTest, APageBreakBeforeStartsTheNextPage)
{
    open(wordFixture("letter.doc"));
    ASSERT_EQ(pageCount(), 2);
    const std::vector<Line> first = lines(view(0)), second = lines(view(1));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.front().text.substr(0, 4), "Dear");
    EXPECT_EQ(second.front().text, "Second page text.");
    for (const Line &l : first)
        EXPECT_EQ(l.text.find("Second page"), std::string::npos);
}

TEST_F(WordPagesTest, TableColumnsKeepTheirWidths)
{
    open(wordFixture("tables.doc"));
    ASSERT_GE(pageCount(), 1);
    std::map<std::string, double> left;
    for (DisplayItem *i = view(0)->items; i; i = i->next) {
        int32_t n = 0;
        const char16_t *chars = Layout_itemKind(i) == ITEM_KIND_TEXT ? Layout_itemText(i, &n) : nullptr;
        if (n == 2)
            left[std::string(chars, chars + n)] = Layout_itemBounds(i).x0 / 65536.0;
    }
    for (const char *row : {"1", "2"}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(left.count(std::string("A") + row) && left.count(std::string("B") + row) &&
                    left.count(std::string("C") + row));
        EXPECT_NEAR(left[std::string("B") + row] - left[std::string("A") + row], 1, 0.02);
        EXPECT_NEAR(left[std::string("C") + row] - left[std::string("B") + row], 3, 0.02);
    }
}

// LibreOffice's centred table with borders, shading, a column span, a vertical merge and an
// exact row height (table-styles.doc, make_table_styles.py): the columns after the first keep
// the inch between their words that LibreOffice prints (table-styles-pdf.txt: each word's left
// and top in points), the row of exact height is as high as printed, the cells' text stays at
// their left, and the drawn page shows the green and yellow cells at their places.
TEST_F(WordPagesTest, StyledTableStandsWhereLibreOfficePrintsIt)
{
    open(wordFixture("table-styles.doc"));
    ASSERT_GE(pageCount(), 1);
    std::map<std::string, std::pair<double, double>> printed = printedWords(wordFixture("table-styles-pdf.txt"));
    ASSERT_EQ(printed.size(), 12u);
    // A run's first word stands for it.
    std::map<std::string, std::pair<double, double>> laid = words(view(0));
    for (const char *word : {"Red", "Blue", "Green", "Wide", "Tall", "B3", "C3", "B4", "C4"})
        ASSERT_TRUE(laid.count(word)) << word;
    auto across = [](std::map<std::string, std::pair<double, double>> &m, const char *a, const char *b) {
        return m[b].first - m[a].first;
    };
    for (auto pair : {std::make_pair("Blue", "Green"), std::make_pair("B3", "C3"), std::make_pair("B4", "C4")})
        EXPECT_NEAR(across(laid, pair.first, pair.second), across(printed, pair.first, pair.second), 0.03) << pair.first;
    EXPECT_NEAR(laid["B4"].second - laid["B3"].second, printed["B4"].second - printed["B3"].second, 0.03)
        << "the exact row height";
    // The first row's height takes in the second cell's 3-point double bottom border whole (two
    // lines and the gap between them), as printed.
    EXPECT_NEAR(laid["Wide"].second - laid["Blue"].second, printed["Wide"].second - printed["Blue"].second, 0.005)
        << "the row over a double border";
    // Text at the cells' top: the row's words in line with the row's first.
    EXPECT_NEAR(laid["Tall"].second, laid["B3"].second, 0.01);
    // Text at the cells' left (the table's own alignment does not centre it): the words of a
    // column start together.
    EXPECT_NEAR(laid["Red"].first, laid["Wide"].first, 0.01);
    EXPECT_NEAR(laid["Red"].first, laid["Tall"].first, 0.01);
    // The page drawn, kept as a screenshot.
    TestScreen565 s;
    const double scale = drawPage(0, s, "word_table_styles");
    // Pixels of a colour in a word's cell: across inches from the word, a sixth of an inch down.
    auto count = [&](const std::string &word, double across, QRgb want) {
        const double x0 = laid[word].first, y0 = laid[word].second;
        return colourPixels(s, scale, x0, y0, x0 + across, y0 + 0.15, want);
    };
    EXPECT_GT(count("Green", 0.9, qRgb(0, 255, 0)), 20);
    EXPECT_GT(count("Wide", 2.9, qRgb(255, 255, 0)), 60) << "yellow over the three columns";
    EXPECT_EQ(count("Red", 0.9, qRgb(0, 255, 0)), 0);
}

// Bottom borders of Word's two-line forms (border-styles.doc, make_border_styles.py): a 3-point
// solid line, a 3-point double line of equal lines, and thin-thick and thick-thin lines with small,
// medium and large gaps (Word's codes 11, 12, 14, 17 and 18, 2 to 5.25 points in all), each under
// a row of one word. Each row is as high as LibreOffice prints it (border-styles-pdf.txt), so each
// border takes the room of both its lines and the gap between them, not of the one line Word
// stores the width of.
TEST_F(WordPagesTest, TwoLineBordersTakeTheRoomLibreOfficePrintsThemIn)
{
    const char *what[] = {"solid",
                          "double",
                          "thin-thick, small gap",
                          "thick-thin, small gap",
                          "thin-thick, small gap, 3-point thick line",
                          "thin-thick, medium gap",
                          "thin-thick, large gap",
                          "thick-thin, large gap",
                          "thin-thick, large gap, 3-point thick line"};
    expectRowsAsPrinted("border-styles", what);
}

// The same table with its small, medium and large gap thin-thick borders turned into Word's
// thin-thick-thin forms (border-styles-three.doc, codes 13, 16 and 19): each row as high as
// LibreOffice prints it.
TEST_F(WordPagesTest, ThreeLineBordersTakeTheRoomLibreOfficePrintsThemIn)
{
    const char *what[] = {"solid",
                          "double",
                          "thin-thick-thin, small gap",
                          "thick-thin, small gap",
                          "thin-thick, small gap, 3-point thick line",
                          "thin-thick-thin, medium gap",
                          "thin-thick-thin, large gap",
                          "thick-thin, large gap",
                          "thin-thick, large gap, 3-point thick line"};
    expectRowsAsPrinted("border-styles-three", what);
}

// Word's triple line (border-styles-triple.doc: the borders of rows R2, R3, R6 and R7 turned into
// triple lines of 1, 1.5, 1 and 2.25 points stored) shows as one solid line of the stored width, so
// a row over one is its text plus that width. LibreOffice prints a triple differently (a double
// line three times wider again), so only its text height and its other rows are the reference.
TEST_F(WordPagesTest, TripleBordersTakeTheRoomOfOneSolidLine)
{
    open(wordFixture("border-styles-triple.doc"));
    ASSERT_GE(pageCount(), 1);
    std::map<std::string, std::pair<double, double>> printed = printedWords(wordFixture("border-styles-triple-pdf.txt"));
    std::map<std::string, std::pair<double, double>> laid = words(view(0));
    const char *rows[] = {"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "After"};
    for (const char *word : rows) {
        ASSERT_TRUE(laid.count(word)) << word;
        ASSERT_TRUE(printed.count(word)) << word;
    }
    auto gap = [&](std::map<std::string, std::pair<double, double>> &at, size_t k) {
        return at[rows[k + 1]].second - at[rows[k]].second;
    };
    const double text = gap(printed, 0) - 3.0 / 72; // the first row's border is a 3-point solid line
    const double triplePoints[9] = {0, 1, 1.5, 0, 0, 1, 2.25, 0, 0};
    for (size_t k = 0; k + 1 < std::size(rows); k++) {
        SCOPED_TRACE(rows[k]);
        const double want = triplePoints[k] ? text + triplePoints[k] / 72 : gap(printed, k);
        EXPECT_NEAR(gap(laid, k), want, 0.005);
    }
}

// A column list wider than the page (word6-many-columns.doc, make_fixtures.py: 80 columns of no
// width, half an inch apart) still lays the text out on one page, each word once, from the margin.
TEST_F(WordPagesTest, ColumnsWiderThanThePageStillShowTheText)
{
    open(wordFixture("word6-many-columns.doc"));
    ASSERT_EQ(pageCount(), 1);
    std::vector<std::string> shown;
    for (const Line &l : lines(view(0))) {
        shown.push_back(l.text);
        EXPECT_NEAR(l.left, 1.25, 0.02) << l.text;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Odd header", "Text", "in", "columns"}));
}

// A bulleted list as LibreOffice itself saves it in a .doc (the level's text the single character
// U+F0B7 in the font "Symbol", a tab after it): each item shows the bullet, then the tab's white
// space and the item's text on the bullet's line; nothing is drawn between the bullet and the text
// (the tab drew a missing-glyph box in the bullet's symbol font, and in text fonts too).
TEST_F(WordPagesTest, BulletsLibreOfficeSavesShowNoBoxBeforeTheirText)
{
    if (!ServerProcess::available("soffice"))
        SUITE_SKIP_MISSING_PEER("soffice") << ": the bulleted list was not made";
    const std::string folder = sandbox.path("lo").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    {
        std::ofstream html(folder + "/bullets.html");
        html << "<html><body><p>Before</p><ul><li>First item</li><li>Second item</li></ul>"
                "<p>Tabbed\tafter</p></body></html>";
    }
    ASSERT_TRUE(OfficeTest_libreOfficeConvert(folder, "doc:MS Word 97", {folder + "/bullets.html"}));
    open(readFileString(folder + "/bullets.doc"));
    ASSERT_GE(pageCount(), 1);
    LayoutView *v = view(0);
    // The items of each list line: the bullet's and the text's boxes (16.16 inches).
    std::vector<std::pair<Rect, Rect>> items;
    Rect bullet{};
    bool haveBullet = false;
    for (DisplayItem *i = v->items; i; i = i->next) {
        int32_t n = 0;
        const char16_t *chars = Layout_itemKind(i) == ITEM_KIND_TEXT ? Layout_itemText(i, &n) : nullptr;
        if (n == 1 && chars[0] == 0x2022) {
            bullet = Layout_itemBounds(i);
            haveBullet = true;
        } else if (haveBullet && n > 0 && chars[0] != ' ' && chars[0] != '\t') {
            items.push_back({bullet, Layout_itemBounds(i)});
            haveBullet = false;
        }
    }
    ASSERT_EQ(items.size(), 2u) << "two bullets U+2022, each followed by its item's text";
    for (const auto &[b, t] : items) {
        // The text on the bullet's line, past it.
        EXPECT_LT(std::abs(b.y1 - t.y1), 65536 / 24) << "the item's text moved off the bullet's line";
        EXPECT_GT(t.x0, b.x1);
        // Drawn at four times the size (four screen pixels a CSS pixel, 96 of those an inch) with
        // the gap on screen: no ink in it.
        const int k = 4;
        auto px = [k](int32_t inches) { return int(inches * 96.0 * k / 65536); };
        const int x0 = px(b.x1) + 2, x1 = px(t.x0) - 2, top = px(-t.y1), bottom = px(-t.y0);
        ASSERT_GT(x1, x0);
        TestScreen565 s;
        const int ox = x0 - 10, oy = top - 10;
        const Matrix m{k * 65536, 0, 0, k * 65536, -ox * 65536, -oy * 65536};
        ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), s.W, s.H, s.W * 2, QImage::Format_RGB16),
                       "word_bullet_gap");
        int ink = 0;
        for (int y = top - oy; y < bottom - oy && y < s.H; y++)
            for (int x = x0 - ox; x < x1 - ox && x < s.W; x++)
                if ((s.rgb(x, y) & 0xFFFFFF) != 0xFFFFFF)
                    ink++;
        EXPECT_EQ(ink, 0) << "something drawn between the bullet and its text";
    }
}

// Preset shapes in a Word document as LibreOffice saves it (star, heart, lightning, sun, moon,
// face, donut, block arc, notched arrow, a flowchart document, a scroll and a chevron, in a grid
// of three columns on the first page), drawn by the viewer and by LibreOffice from the same
// .doc: each shape's ink covers the same parts of its box (a 5 by 5 grid of how much of each cell
// is inked) as LibreOffice's. As their boxes, as they were drawn, they covered the grid's corners.
TEST_F(WordPagesTest, PresetShapesCoverWhatLibreOfficeCovers)
{
    if (!ServerProcess::available("soffice"))
        SUITE_SKIP_MISSING_PEER("soffice") << ": the document was not made";
    if (!ServerProcess::available("pdftoppm"))
        SUITE_SKIP_MISSING_PEER("pdftoppm") << ": LibreOffice's render was not read";
    // (LibreOffice draws the circular arrow of a .doc otherwise than the same records in a .ppt,
    // where the presentation test compares it.)
    const char *const types[] = {"star5", "heart", "lightning", "sun", "moon", "smiley", "ring", "block-arc",
                                 "chevron", "notched-right-arrow", "flowchart-document", "vertical-scroll"};
    const int count = int(sizeof types / sizeof types[0]);
    // Each shape 5 cm square, 6.5 cm apart, from 1 cm right of and below the paragraph's corner.
    const double size = 5, pitch = 6.5, first = 1;
    const std::string folder = sandbox.path("lo").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/printed")));
    {
        std::ofstream f(folder + "/shapes.fodt");
        f << R"X(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="shape" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#cc0000"
   draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:horizontal-pos="from-left"
   style:vertical-rel="paragraph" style:horizontal-rel="paragraph"/></style:style>
 </office:automatic-styles>
 <office:body><office:text><text:p>)X";
        for (int i = 0; i < count; i++)
            f << "<draw:custom-shape text:anchor-type=\"paragraph\" draw:style-name=\"shape\" svg:x=\"" << first + pitch * (i % 3)
              << "cm\" svg:y=\"" << first + pitch * (i / 3) << "cm\" svg:width=\"" << size << "cm\" svg:height=\"" << size
              << "cm\"><draw:enhanced-geometry draw:type=\"" << types[i] << "\"/></draw:custom-shape>";
        f << "</text:p></office:text></office:body></office:document>\n";
    }
    ASSERT_TRUE(OfficeTest_libreOfficeConvert(folder, "doc:MS Word 97", {folder + "/shapes.fodt"}));
    ASSERT_TRUE(OfficeTest_libreOfficeConvert(folder + "/printed", "pdf", {folder + "/shapes.doc"}));
    const ProgramAnswer raster = programResult("pdftoppm", {"-r", "60", "-f", "1", "-l", "1",
                                                            QString::fromStdString(folder + "/printed/shapes.pdf"),
                                                            QString::fromStdString(folder + "/printed/page")},
                                               120000);
    ASSERT_EQ(raster.status, 0) << raster.err.toStdString();
    const QStringList pages = QDir(QString::fromStdString(folder + "/printed")).entryList({"page*.ppm"}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 1);
    const QImage printed = QImage(QString::fromStdString(folder + "/printed/") + pages[0]).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(printed.isNull());
    open(readFileString(folder + "/shapes.doc"));
    ASSERT_GE(pageCount(), 1);
    TestScreen565 screen;
    drawPage(0, screen, "word_preset_shapes");

    enum { GRID = 5 };
    auto red = [](uint32_t c) { return int(c >> 16 & 0xFF) > 120 && int(c >> 8 & 0xFF) < 100; };
    // The red pixels' box over the page, and the shares of a 5 by 5 grid over each shape's ink
    // inside the part of that box its place in the three columns gives it.
    auto grids = [&](auto pixel, int w, int h, std::vector<std::vector<double>> *out) {
        int b[4] = {w, h, -1, -1};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (red(pixel(x, y))) {
                    b[0] = std::min(b[0], x);
                    b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x + 1);
                    b[3] = std::max(b[3], y + 1);
                }
        if (b[2] <= b[0])
            return false;
        // The ink spans three columns and four rows of pitch, less the gap after the last.
        const double across = (b[2] - b[0]) / (2 * pitch + size), down = (b[3] - b[1]) / (3 * pitch + size);
        out->clear();
        for (int i = 0; i < count; i++) {
            const int x0 = b[0] + int((i % 3) * pitch * across - 0.5 * across), x1 = b[0] + int(((i % 3) * pitch + size) * across + 0.5 * across);
            const int y0 = b[1] + int((i / 3) * pitch * down - 0.5 * down), y1 = b[1] + int(((i / 3) * pitch + size) * down + 0.5 * down);
            int s[4] = {x1, y1, x0 - 1, y0 - 1};
            for (int y = std::max(y0, 0); y < std::min(y1, h); y++)
                for (int x = std::max(x0, 0); x < std::min(x1, w); x++)
                    if (red(pixel(x, y))) {
                        s[0] = std::min(s[0], x);
                        s[1] = std::min(s[1], y);
                        s[2] = std::max(s[2], x + 1);
                        s[3] = std::max(s[3], y + 1);
                    }
            std::vector<double> cells(GRID * GRID, 0);
            if (s[2] > s[0] && s[3] > s[1]) {
                std::vector<int> all(GRID * GRID), hit(GRID * GRID);
                for (int y = s[1]; y < s[3]; y++)
                    for (int x = s[0]; x < s[2]; x++) {
                        const size_t k = size_t((y - s[1]) * GRID / (s[3] - s[1]) * GRID + (x - s[0]) * GRID / (s[2] - s[0]));
                        all[k]++;
                        hit[k] += red(pixel(x, y));
                    }
                for (size_t k = 0; k < cells.size(); k++)
                    cells[k] = all[k] ? double(hit[k]) / all[k] : 0;
            }
            out->push_back(cells);
        }
        return true;
    };
    std::vector<std::vector<double>> want, got;
    ASSERT_TRUE(grids([&](int x, int y) { return uint32_t(printed.pixel(x, y)); }, printed.width(), printed.height(), &want));
    ASSERT_TRUE(grids([&](int x, int y) { return screen.rgb(x, y); }, screen.W, screen.H, &got));
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(types[i]);
        double worst = 0, sum = 0;
        for (size_t k = 0; k < want[size_t(i)].size(); k++) {
            const double d = std::fabs(got[size_t(i)][k] - want[size_t(i)][k]);
            worst = std::max(worst, d);
            sum += d;
        }
        EXPECT_LT(sum / (GRID * GRID), 0.1) << "on average";
        EXPECT_LT(worst, 0.35) << "in one cell";
    }
}
