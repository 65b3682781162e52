// Pages as desktop generators make them, read on the 240-pixel screen: wrappers of a fixed desktop
// width, tables wider than the screen, navigation bars of floated items, compact lists, headings
// of long words and long hyphenated names. In the screen-width layout the lines fit the screen,
// what cannot shrink widens the page (so that the viewer can pan to it), no text is drawn over
// other text and words are cut where a reader would cut them.
#include "html_fixture.h"
#include "readable_lines.h"
#include "testfiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

class WidePagesTest : public HtmlLayoutTest {
protected:
    LayoutViewOptions fit{Layout_fromPx(240), Layout_fromPx(320)};

    Edr_Doc *laidOut(const std::string &html, bool fitWidth = true, const std::string &url = std::string())
    {
        Edr_Doc *d = parse(html, url);
        if (!d)
            return nullptr;
        Edr_Module_setReflowMode(ctx, d, fitWidth ? LAYOUT_MODE_FIT_WIDTH : 0, fitWidth ? &fit : nullptr);
        EXPECT_EQ(layoutPage(d), 0);
        return d;
    }
    double pageWidth(Edr_Doc *d)
    {
        LayoutView *v = pageView(d);
        return v ? Layout_toPx(v->header.rect.x1) : 0;
    }
    // The text of each line of the page, top to bottom (runs of one block on one baseline).
    static std::vector<std::string> lines(const std::vector<TextRun> &runs)
    {
        std::map<std::pair<double, double>, std::string> byPlace; /* (top, left) of the line's first run */
        std::map<std::pair<Edr_Node *, int32_t>, std::pair<double, double>> placeOf;
        std::vector<const TextRun *> sorted;
        for (const TextRun &t : runs)
            sorted.push_back(&t);
        std::sort(sorted.begin(), sorted.end(), [](const TextRun *a, const TextRun *b) {
            return a->y0 != b->y0 ? a->y0 < b->y0 : a->x0 < b->x0;
        });
        for (const TextRun *t : sorted) {
            auto key = std::make_pair(t->block, t->baseline);
            auto at = placeOf.find(key);
            if (at == placeOf.end())
                at = placeOf.emplace(key, std::make_pair(t->y0, t->x0)).first;
            byPlace[at->second] += t->text;
        }
        std::vector<std::string> out;
        for (auto &entry : byPlace) {
            std::string s = entry.second;
            for (char &c : s)
                if (c == '?')
                    c = ' '; /* no-break spaces */
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            while (!s.empty() && s.front() == ' ')
                s.erase(s.begin());
            if (!s.empty())
                out.push_back(s);
        }
        return out;
    }
    static std::string joined(const std::vector<std::string> &v)
    {
        std::string s;
        for (const std::string &l : v)
            s += "[" + l + "] ";
        return s;
    }
    // Every text node's characters, white space aside, are those of the runs made for it.
    void expectEveryCharacterShown(Edr_Doc *d, const std::vector<TextRun> &runs)
    {
        std::map<Edr_Node *, std::string> shown;
        for (const TextRun &t : runs)
            for (char c : t.text)
                if (c != ' ' && c != '?')
                    shown[t.node] += (char)tolower(c); /* text-transform shows another case */
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) != EDR_NODE_TEXT)
                return;
            std::string want;
            for (int32_t k = 0; k < n->u.text.count; k++) {
                const char16_t c = n->u.text.chars[k];
                if (c != ' ' && c != '\n' && c != '\t' && c != 0xA0)
                    want += c < 128 ? (char)tolower(c) : '?';
            }
            if (!want.empty()) {
                EXPECT_EQ(shown[n], want) << "a text of the page is not shown whole";
            }
        });
    }
};

const char kProse[] = "The viewer reflows a page to the width of the screen so that it reads without "
                      "scrolling sideways, whatever width its author laid it out for. ";

// A desktop theme's body and wrappers of 995 px (minimum and fixed widths, one centred by auto
// margins): in the screen-width layout every line wraps inside the screen and the page is the
// screen's width, a table of 100 % inside is laid out at its columns' least widths, not at the
// wrapper's; the desktop layout keeps the widths.
TEST_F(WidePagesTest, DesktopWidthWrappersGiveWayToTheScreen)
{
    const std::string page = std::string("<!DOCTYPE html><html><head><style>"
                                         "body { min-width: 995px; font-family: monospace; font-size: 12px }"
                                         "div.document { width: 995px; min-width: 995px; margin: 0 auto }"
                                         "div.body { width: 995px; padding: 0 20px }"
                                         "</style></head><body><div class=document><div class=body><h1>Title</h1>"
                                         "<p>") +
                             kProse + kProse + "</p><table style='width: 100%' border=1><tr><td>one two</td>" +
                             "<td>three four</td></tr></table><p>" + kProse + "</p></div></div></body></html>";
    Edr_Doc *d = laidOut(page);
    ASSERT_NE(d, nullptr);
    const std::vector<TextRun> runs = textRuns(d);
    const ReadableReport r = checkReadable(runs, 240, 150, 80);
    for (const std::string &n : r.narrow)
        ADD_FAILURE() << n;
    for (const std::string &o : r.overlaps)
        ADD_FAILURE() << o;
    EXPECT_GT(r.lines, 6u);
    for (const TextRun &t : runs)
        if (!t.blank) {
            EXPECT_LE(t.inkX1, 240.5) << "\"" << t.text << "\" runs off the screen";
        }
    EXPECT_LE(pageWidth(d), 240.5) << "nothing on the page is wider than the screen";
    expectEveryCharacterShown(d, runs);

    Edr_Doc *desktop = laidOut(page, false);
    ASSERT_NE(desktop, nullptr);
    EXPECT_GE(pageWidth(desktop), 995) << "the desktop layout keeps the page's widths";
}

// A four-column table whose words cannot shrink to the screen (and preformatted lines wider than
// it) stays wider than the screen: the page's width says how wide, so that the viewer can pan to
// its last column, every cell's text is there whole, no two cells' text overlap, and the text
// outside the table still wraps at the screen's width.
TEST_F(WidePagesTest, ContentThatCannotShrinkWidensThePageAndShowsEveryCell)
{
    const std::string page = std::string("<!DOCTYPE html><html><head><style>body { font-family: monospace; "
                                         "font-size: 12px }</style></head><body><p>") +
                             kProse +
                             "</p><table border=1><tr><th>smallint</th><th>autoincrement</th>"
                             "<th>integer_primary_key</th><th>description_of_the_column</th></tr>"
                             "<tr><td>aaaaaaaaaaaaaaa</td><td>bbbbbbbbbbbbbbbbbb</td><td>cccccccccccccccccccc</td>"
                             "<td>dddddddddddddddddddd eeee</td></tr></table>"
                             "<pre>a preformatted line of seventy characters, wider than the screen is.</pre><p>" +
                             kProse + "</p></body></html>";
    for (bool fitWidth : {true, false}) {
        SCOPED_TRACE(fitWidth ? "screen-width layout" : "desktop layout");
        Edr_Doc *d = laidOut(page, fitWidth);
        ASSERT_NE(d, nullptr);
        const std::vector<TextRun> runs = textRuns(d);
        expectEveryCharacterShown(d, runs);
        double right = 0, cellsRight = 0;
        for (const TextRun &t : runs) {
            right = std::max(right, t.inkX1);
            if (t.text.find("dddd") != std::string::npos || t.text.find("description") != std::string::npos)
                cellsRight = std::max(cellsRight, t.inkX1);
        }
        EXPECT_GT(cellsRight, 400) << "the last column stands where it is, right of the screen";
        EXPECT_GE(pageWidth(d), right - 0.5) << "the page reaches the table's last column";
        const ReadableReport r = checkReadable(runs, fitWidth ? 240 : 1e6, 0, 0);
        for (const std::string &o : r.overlaps)
            ADD_FAILURE() << o;
        if (fitWidth) {
            for (const TextRun &t : runs)
                if (t.text.find("reflows") != std::string::npos || t.text.find("viewer") != std::string::npos) {
                    EXPECT_LE(t.inkX1, 240.5) << "the prose wraps at the screen: \"" << t.text << "\"";
                }
        }
    }
}

// Javadoc's navigation bars: a top bar of a given height holding a list of floated items (two
// rows of them on a narrow screen), and a sub-navigation of floated lists of floated items beside
// a search field floated right ("SUMMARY: NESTED | FIELD | CONSTR | METHOD", "DETAIL: ..."). A
// float holds the floats inside it, so nothing after it is drawn over their lower rows.
TEST_F(WidePagesTest, NavigationBarsOfFloatedItemsAreNotDrawnOverEachOther)
{
    const std::string page =
        "<!DOCTYPE html><html><head><style>"
        "body { font-family: monospace; font-size: 14px; margin: 0 }"
        ".topNav { background-color: #4D7A97; color: #FFFFFF; float: left; padding: 0; width: 100%; clear: right;"
        " height: 2.8em; padding-top: 10px; overflow: hidden; font-size: 12px }"
        ".subNav { background-color: #dee3e9; float: left; width: 100%; overflow: hidden; font-size: 12px }"
        ".subNav div { clear: left; float: left; padding: 0 0 5px 6px; text-transform: uppercase }"
        "ul.navList, ul.subNavList { float: left; margin: 0 25px 0 0; padding: 0 }"
        "ul.navList li { list-style: none; float: left; padding: 5px 6px; text-transform: uppercase }"
        "ul.navListSearch { float: right; margin: 0; padding: 0 }"
        "ul.navListSearch li { list-style: none; float: right; padding: 5px 6px; text-transform: uppercase }"
        "ul.navListSearch li label { position: relative; right: -16px }"
        "ul.subNavList li { list-style: none; float: left }"
        "</style></head><body><header><nav><div class=fixedNav><div class=topNav>"
        "<ul class=navList><li><a href=#o>Overview</a></li><li><a href=#p>Package</a></li><li>Class</li>"
        "<li><a href=#u>Use</a></li><li><a href=#t>Tree</a></li><li><a href=#i>Index</a></li>"
        "<li><a href=#h>Help</a></li></ul></div>"
        "<div class=subNav><ul class=navList><li><a href=#a>All&nbsp;Classes</a></li></ul>"
        "<ul class=navListSearch><li><label for=search>SEARCH:</label>"
        "<input type=text id=search value=search><input type=reset id=reset value=reset></li></ul>"
        "<div><ul class=subNavList><li>Summary:&nbsp;</li><li>Nested&nbsp;|&nbsp;</li>"
        "<li><a href=#f>Field</a>&nbsp;|&nbsp;</li><li><a href=#c>Constr</a>&nbsp;|&nbsp;</li>"
        "<li><a href=#m>Method</a></li></ul>"
        "<ul class=subNavList><li>Detail:&nbsp;</li><li><a href=#f>Field</a>&nbsp;|&nbsp;</li>"
        "<li><a href=#c>Constr</a>&nbsp;|&nbsp;</li><li><a href=#m>Method</a></li></ul></div>"
        "</div></div></nav></header><div class=navPadding>&nbsp;</div>"
        "<p>The class description below the navigation.</p></body></html>";
    for (bool fitWidth : {true, false}) {
        SCOPED_TRACE(fitWidth ? "screen-width layout" : "desktop layout");
        Edr_Doc *d = laidOut(page, fitWidth);
        ASSERT_NE(d, nullptr);
        const std::vector<TextRun> runs = textRuns(d);
        const ReadableReport r = checkReadable(runs, 240, 0, 0);
        for (const std::string &o : r.overlaps)
            ADD_FAILURE() << "overlapping text: " << o;
        expectEveryCharacterShown(d, runs);
        // The sub-navigation's two lists stand one after the other, below the top bar's items.
        double helpBottom = 0, summaryTop = 1e9, detailTop = 1e9, methodBottom = 0, descriptionTop = 1e9;
        for (const TextRun &t : runs) {
            if (t.text == "HELP")
                helpBottom = t.y1;
            if (t.text.rfind("SUMMARY", 0) == 0)
                summaryTop = t.y0;
            if (t.text.rfind("DETAIL", 0) == 0)
                detailTop = t.y0;
            if (t.text.rfind("METHOD", 0) == 0 && t.y0 < detailTop)
                methodBottom = std::max(methodBottom, t.y1);
            if (t.text.find("description") != std::string::npos)
                descriptionTop = std::min(descriptionTop, t.y0);
        }
        EXPECT_GE(summaryTop, helpBottom - 0.5);
        if (fitWidth) {
            EXPECT_LT(summaryTop, detailTop) << "the second list does not fit beside the first";
        }
        EXPECT_GE(descriptionTop, methodBottom - 0.5) << "the page's text starts below the navigation";
    }
}

// A compact definition list asks for 80 % line heights (and font sizes): its lines are still at
// least as far apart as their text is high, so that a line's descenders do not reach into the
// next, in either layout.
TEST_F(WidePagesTest, LinesOfACompactListDoNotOverlap)
{
    std::string page = "<!DOCTYPE html><html><head><style>body { font-family: monospace; font-size: 12px }"
                       "dt { font-size: 12px }</style></head><body><dl compact>";
    for (int i = 0; i < 6; i++)
        page += "<dt>term_" + std::to_string(i) + "_with_underscores</dt><dd>the definition of the term, "
                "long enough to wrap to two lines or more on the screen</dd>";
    page += "</dl></body></html>";
    for (bool fitWidth : {true, false}) {
        SCOPED_TRACE(fitWidth ? "screen-width layout" : "desktop layout");
        Edr_Doc *d = laidOut(page, fitWidth);
        ASSERT_NE(d, nullptr);
        std::vector<TextRun> runs = textRuns(d);
        // Each line's baseline and the size of its glyphs: 12 px for the terms, 80 % of it for the
        // definitions.
        std::map<int32_t, double> sizeOf;
        for (const TextRun &t : runs)
            if (!t.blank)
                sizeOf[t.baseline] = t.text.rfind("term_", 0) == 0 ? 12 : 12 * 0.8;
        ASSERT_GE(sizeOf.size(), 12u);
        // From top to bottom (y grows upwards in layout units) each baseline is at least the
        // fixture face's height (DejaVu Sans Mono, 1.16 em) below the one before.
        std::vector<std::pair<int32_t, double>> baselines(sizeOf.rbegin(), sizeOf.rend());
        for (size_t i = 1; i < baselines.size(); i++) {
            const double pitch = Layout_toPx(baselines[i - 1].first - baselines[i].first);
            const double least = std::min(baselines[i - 1].second, baselines[i].second) * 1.16 - 0.5;
            EXPECT_GE(pitch, least) << "line " << i << " is " << pitch << " px below the one before";
        }
        const ReadableReport r = checkReadable(runs, 240, 0, 0);
        for (const std::string &o : r.overlaps)
            ADD_FAILURE() << "overlapping text: " << o;
    }
}

// A word too long for an empty line is cut where a reader would cut it: at a no-break space
// ("Chapter 2. / Debian package"), after a hyphen ("cmake- / generator- / expressions(7)"), and
// only a word with neither at the last character that fits, which is drawn whole inside the
// screen. Words that fit are never cut.
TEST_F(WidePagesTest, LongWordsAreCutAtHyphensAndNoBreakSpacesFirst)
{
    // 24 px DejaVu Sans Mono: 14.45 px a character, 15 characters in the 224 px between the margins.
    const std::string page =
        "<!DOCTYPE html><html><head><style>body { font-family: monospace; font-size: 24px; margin: 0 8px }"
        "h1 { font-size: 24px; margin: 0 }</style></head><body>"
        "<h1>Chapter&nbsp;2.&nbsp;Debian package management</h1>"
        "<p>see cmake-generator-expressions(7) and -12345678901234567 and "
        "abcdefghijklmnopqrstuvwxyz</p></body></html>";
    Edr_Doc *d = laidOut(page);
    ASSERT_NE(d, nullptr);
    const std::vector<TextRun> runs = textRuns(d);
    const std::vector<std::string> got = lines(runs);
    const std::vector<std::string> want = {"Chapter 2.", "Debian package", "management", "see", "cmake-",
                                           "generator-", "expressions(7)", "and", "-12345678901234", "567 and",
                                           "abcdefghijklmno", "pqrstuvwxyz"};
    EXPECT_EQ(got, want) << joined(got);
    for (const TextRun &t : runs)
        if (!t.blank) {
            EXPECT_LE(t.inkX1, 232.5) << "\"" << t.text << "\" passes the right margin";
        }
}

// The real pages of four more generators' documentation (Sphinx for Python and CMake, DocBook's
// for the Debian Reference, javadoc), where installed: at 240 px every line of text outside
// tables and preformatted blocks stays inside the screen unless the page says it is wider, and
// no two runs of text are drawn over each other. LAYOUT_WIDE_PAGES names a file with more paths.
TEST_F(WidePagesTest, DocumentationPagesOfOtherGeneratorsReadAtTheScreenWidth)
{
    std::vector<std::string> paths = {"/usr/share/doc/python3-doc/html/library/functions.html",
                                      "/usr/share/doc/python3-doc/html/genindex-A.html",
                                      "/usr/share/doc/python3-doc/html/library/copy.html",
                                      "/usr/share/doc/cmake-doc/html/manual/cmake-generator-expressions.7.html",
                                      "/usr/share/doc/cmake-doc/html/manual/cmake-buildsystem.7.html",
                                      "/usr/share/debian-reference/ch02.en.html",
                                      "/usr/share/doc/libargparse4j-java/api/net/sourceforge/argparse4j/"
                                      "annotation/Arg.html"};
    if (const char *more = getenv("LAYOUT_WIDE_PAGES")) {
        std::istringstream list(readFileString(more));
        for (std::string p; std::getline(list, p);)
            if (!p.empty())
                paths.push_back(p);
    }
    size_t read = 0;
    for (const std::string &path : paths) {
        std::ifstream probe(path);
        if (!probe)
            continue;
        SCOPED_TRACE(path);
        Edr_Doc *d = laidOut(readFileString(path), true, "file://" + path);
        ASSERT_NE(d, nullptr);
        read++;
        const std::vector<TextRun> runs = textRuns(d);
        const ReadableReport r = checkReadable(runs, 240, 0, 0);
        size_t past = 0, total = 0;
        const double width = pageWidth(d);
        for (const TextRun &t : runs)
            if (!t.blank) {
                total++;
                past += t.inkX1 > 241;
                EXPECT_LE(t.inkX1, width + 0.5) << "\"" << t.text << "\" is beyond the page's own width";
            }
        std::printf("%s: %zu runs, %zu right of the screen, page %.0f px wide, %zu overlaps\n", path.c_str(), total,
                    past, width, r.overlaps.size());
        for (const std::string &o : r.overlaps)
            ADD_FAILURE() << "overlapping text: " << o;
        Engine_releaseDocument(d);
        pages.erase(std::find(pages.begin(), pages.end(), d));
    }
    if (!read)
        GTEST_SKIP() << "no documentation package installed";
}

} // namespace
