// Geometry of generated pages against headless Chromium: the same tree is written as HTML with
// inline styles and built in the engine; every block's box and the first word of every line
// must agree within 1 px. Fonts: DejaVu Sans Mono by family name on both sides.
#include "peerskip.h"
#include "layout_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <functional>
#include <map>

#include "chromium.h"

namespace {

// One tree of nested elements feeds both sides of the comparison: writeHtml turns it into markup
// for the browser and build turns it into engine nodes. A null tag marks a text child, which uses
// only text. An element uses tag for the HTML, element as the engine's type number for the same
// thing, and css word for word on both sides. The tag and the number must therefore mean the same
// element, or the two pages differ before layout starts.
struct Spec {
    const char *tag;
    int element;
    std::string css;
    std::string text;             /* for a text child */
    std::vector<Spec> children;
};

Spec T(const std::string &t) { return Spec{nullptr, 0, "", t, {}}; }
Spec E(const char *tag, int element, const std::string &css, std::vector<Spec> children)
{
    return Spec{tag, element, css, "", std::move(children)};
}
Spec DIV(const std::string &css, std::vector<Spec> children) { return E("div", 37, css, std::move(children)); }
Spec P(const std::string &css, std::vector<Spec> children) { return E("p", 88, css, std::move(children)); }
Spec SPAN(const std::string &css, std::vector<Spec> children) { return E("span", 98, css, std::move(children)); }

// A case is laid out in a root of width pixels on both sides. Its index in the list, not its name,
// ties the browser's results to it.
struct Case {
    const char *name;
    int width;
    std::vector<Spec> body;
};

// Only < and & need replacing, because the result goes between tags. Styles are not passed through
// here, so a css string must not contain a double quote.
std::string escape(const std::string &s)
{
    std::string r;
    for (char c : s)
        r += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return r;
}

// Ids are given out in preorder: an element takes its number before its children do, and text
// takes none. In the InlineSpans case the paragraph is e0 and its two spans are e1 and e2. build
// must visit elements in the same order, since the test matches them by number alone.
void writeHtml(const Spec &s, std::string &out, int caseNo, int &id)
{
    if (!s.tag) {
        out += escape(s.text);
        return;
    }
    out += "<" + std::string(s.tag) + " id=\"c" + std::to_string(caseNo) + "e" + std::to_string(id++) +
           "\" style=\"" + s.css + "\">";
    for (const Spec &c : s.children)
        writeHtml(c, out, caseNo, id);
    out += "</" + std::string(s.tag) + ">";
}

// Boxes are stored as left, top, width and height relative to the case's root, so cases stacked on
// one page don't shift each other. For the lines, each word's first rectangle gives its top, and a
// top more than 2 px from the last recorded one starts a new line. The words are joined with a
// bar, so case texts must not contain one.
const char kScript[] = R"(<script>
window.addEventListener('load', function () {
 document.querySelectorAll('.root').forEach(function (rootEl) {
  var root = rootEl.getBoundingClientRect();
  rootEl.querySelectorAll('[id]').forEach(function (el) {
    var r = el.getBoundingClientRect();
    el.setAttribute('data-r', [r.left - root.left, r.top - root.top, r.width, r.height].join(','));
  });
  var lines = [], last = null;
  var walker = document.createTreeWalker(rootEl, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    var n = walker.currentNode, re = /\S+/g, m;
    while ((m = re.exec(n.data))) {
      var range = document.createRange();
      range.setStart(n, m.index); range.setEnd(n, m.index + m[0].length);
      var rects = range.getClientRects();
      if (!rects.length) continue;
      var top = Math.round(rects[0].top);
      if (last === null || Math.abs(top - last) > 2) { lines.push(m[0]); last = top; }
    }
  }
  rootEl.setAttribute('data-lines', lines.join('|'));
 });
});
</script>)";

class ChromiumTest : public LayoutTest {
protected:
    // Appends each element to order before going into its children, so order[k] is the element
    // writeHtml numbered k. Text nodes are created but not recorded.
    Edr_Node *build(Edr_Node *parent, const Spec &s, std::vector<Edr_Node *> &order)
    {
        if (!s.tag)
            return text(parent, s.text);
        Edr_Node *n = group(parent, s.element, s.css);
        order.push_back(n);
        for (const Spec &c : s.children)
            build(n, c, order);
        return n;
    }
};

// Both the browser's roots and the engine's section get this string. The family name is in single
// quotes because the string ends up inside a double-quoted style attribute.
const std::string kFont = "font-family: 'DejaVu Sans Mono'; font-size: 16px; line-height: normal";

// Expected numbers come from the browser, but can be checked by hand. In Percentages, the first
// block is 120 px of content with 12 px padding on each side, so its box is 144 wide and starts at
// 24. In AutoMarginCentring the box is 122 wide with its borders, so it starts at (240 - 122) / 2
// = 59. The pre element sets its margin and font itself, since a browser's default style for it
// would otherwise apply.
std::vector<Case> cases()
{
    return {
        {"NestedBlocksWithMarginsBordersPadding", 240,
         {DIV("margin: 10px 5px; border: 3px solid black; padding: 4px 7px",
              {DIV("margin: 6px 0; padding: 2px; border: 1px solid red", {T("hello world")}),
               DIV("margin: 12px 3px", {T("second block of text here that wraps over lines")})})}},
        {"Percentages", 240,
         {DIV("width: 50%; margin-left: 10%; padding: 0 5%", {T("half")}),
          DIV("width: 75%", {DIV("width: 50%; border: 2px solid", {T("quarter")})})}},
        {"AutoMarginCentring", 240, {DIV("width: 120px; margin: 8px auto; border: 1px solid", {T("centred box")})}},
        {"TextAlignWrapped", 240,
         {DIV("text-align: center", {T("the quick brown fox jumps over the lazy dog again and again")}),
          DIV("text-align: right", {T("right aligned words in a row")})}},
        {"LineHeight", 240,
         {DIV("line-height: 30px", {T("tall lines of text that wrap onto several lines of the box")}),
          DIV("line-height: 2", {T("double spaced")})}},
        {"Pre", 240, {E("pre", 91, "margin: 0; font-family: 'DejaVu Sans Mono'", {T("line one\nline two\n\nafter blank")})}},
        {"NoWrap", 240, {DIV("white-space: nowrap", {T("a long line that is not wrapped at all by the browser")})}},
        {"InlineSpans", 240,
         {P("margin: 4px 0", {T("some "), SPAN("", {T("spanned")}), T(" text with "), SPAN("", {T("more spans")}),
                              T(" that flows across the width of the page")})}},
        {"WideViewParagraphs", 1024,
         {P("margin: 16px 0", {T("a paragraph at a wide view width that still wraps because it is long enough "
                                 "to need more than one line of about one hundred characters each")}),
          P("margin: 16px 0", {T("short")})}},
        {"FloatsWithClear", 240,
         {DIV("float: left; width: 60px; height: 40px; border: 1px solid", {}),
          DIV("clear: left; border: 1px solid", {T("below the float")})}},
    };
}

TEST_F(ChromiumTest, BoxesAndLinesAgree)
{
    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    TestSandbox box;
    std::vector<Case> all = cases();
    // The browser lays every case out in one run: each case in a root of its own width.
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8><style>body{margin:0}</style></head><body>";
    // The flow-root display keeps the children's margins and floats inside the root. Without it a
    // first child's top margin would collapse through the root and vanish from the measured
    // offsets.
    for (size_t n = 0; n < all.size(); n++) {
        html += "<div class=root data-case=" + std::to_string(n) + " style=\"display:flow-root; width:" +
                std::to_string(all[n].width) + "px; " + kFont + "\">";
        // Numbering restarts for each case, so an element is identified by case and number
        // together.
        int id = 0;
        for (const Spec &s : all[n].body)
            writeHtml(s, html, (int)n, id);
        html += "</div>";
    }
    html += std::string(kScript) + "</body></html>";
    const QString dom = chromiumDom(box, browser, "cases.html", html);
    ASSERT_FALSE(dom.isEmpty());
    std::map<std::pair<int, int>, std::vector<double>> rects;
    // The dumped page has its attributes in double quotes, and data-r comes after id because the
    // script added it later. Excluding > keeps a match within one tag, so an element without a box
    // can't pick up the next one's.
    QRegularExpression re("id=\"c(\\d+)e(\\d+)\"[^>]*data-r=\"([^\"]*)\"");
    for (auto it = re.globalMatch(dom); it.hasNext();) {
        auto m = it.next();
        std::vector<double> r;
        for (const QString &f : m.captured(3).split(','))
            r.push_back(f.toDouble());
        rects[{m.captured(1).toInt(), m.captured(2).toInt()}] = r;
    }
    std::map<int, std::vector<std::string>> lineWords;
    QRegularExpression lre("data-case=\"(\\d+)\"[^>]*data-lines=\"([^\"]*)\"");
    for (auto it = lre.globalMatch(dom); it.hasNext();) {
        auto m = it.next();
        // Skipping empty parts makes a case without words give no entries rather than one empty
        // word.
        for (const QString &w : m.captured(2).split('|', Qt::SkipEmptyParts))
            lineWords[m.captured(1).toInt()].push_back(w.toStdString());
    }

    for (size_t n = 0; n < all.size(); n++) {
        const Case &c = all[n];
        SCOPED_TRACE(c.name);
        Edr_Node *s2 = nullptr;
        // Each case gets a fresh section, so blocks of the case before can't push its boxes down.
        // Assigning it to the fixture's section makes the styling and build calls below work on
        // the new group.
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 43, &s2), 0);
        Edr_Obj_remove(doc, section);
        Edr_Obj_release(doc, section);
        section = s2;
        sectionStyle("width: " + std::to_string(c.width) + "px; " + kFont);
        std::vector<Edr_Node *> order;
        for (const Spec &s : c.body)
            build(section, s, order);
        ASSERT_EQ(layout(), 0);
        LayoutView *v = view();
        ASSERT_NE(v, nullptr);
        for (size_t k = 0; k < order.size(); k++) {
            // A skipped span still uses up its k, which keeps the later elements in step with the
            // browser's ids.
            if (order[k]->u.group.elementType == 98)
                continue; /* inline boxes have no box of their own here */
            auto want = rects.find({(int)n, (int)k});
            ASSERT_NE(want, rects.end()) << "element " << k << " missing from the browser's page";
            double r[4];
            ASSERT_TRUE(blockRect(v, order[k], r)) << "element " << k;
            for (int q = 0; q < 4; q++)
                EXPECT_NEAR(r[q], want->second[q], 1.0) << "element e" << k << " field " << q;
        }
        // Lines start with the same words.
        std::vector<std::string> got;
        // Stands for no line yet, so the first text item with a word opens one.
        int lastTop = INT32_MIN;
        for (DisplayItem *i : items(v)) {
            if (Layout_itemKind(i) != ITEM_KIND_TEXT || textCount(i) == 0)
                continue;
            std::string s = textOf(i);
            size_t a = s.find_first_not_of(" \t\n");
            // Blank items are passed over before lastTop changes, so a line that begins with a
            // separate space still reports its first real word.
            if (a == std::string::npos)
                continue;
            if (i->originY != lastTop) {
                lastTop = i->originY;
                // When the word runs to the end of the item, the search gives npos and substr cuts
                // the huge length down to what is left.
                got.push_back(s.substr(a, s.find_first_of(" \t\n", a) - a));
            }
        }
        EXPECT_EQ(got, lineWords[(int)n]);
    }
}

} // namespace
