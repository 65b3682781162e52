// white-space: pre-wrap against headless Chromium: the same text in blocks of pre-wrap style is
// laid out here and in the browser (DejaVu Sans Mono by family name on both sides, 16 px, so one
// character is 9.63 px and a 240 px block holds 24); every block's box agrees within 1 px and the
// lines start with the same words at the same heights.
#include "peerskip.h"
#include "layout_fixture.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <map>

#include "chromium.h"

namespace {

struct Case {
    const char *name;
    int width;
    std::string css; /* besides white-space: pre-wrap and the font */
    std::string text;
};

std::vector<Case> cases()
{
    return {
        // Wraps at spaces like normal text, but keeps each space.
        {"WrapsAtSpaces", 240, "", "the quick brown fox jumps over the lazy dog and runs far away again"},
        {"RunsOfSpacesKept", 240, "", "a    b     c      d       e        f         g          h"},
        // A line break in the text ends the line; an empty line keeps its height.
        {"LineBreaksKept", 240, "", "first line\nsecond line\n\nafter an empty line"},
        // Spaces at the start of a line are kept, also after a break in the text.
        {"LeadingSpaces", 240, "", "   indented\n      more indented words that go on past the edge"},
        // Spaces where the line wraps hang past its end: the next line starts with the next word.
        {"SpacesAtTheWrapHang", 240, "", "abcdefghijklmnopqrstu          vwxyz and on"},
        // A word longer than the line has no place to break: it stays whole on its line.
        {"LongWordOverflows", 240, "", "short averyveryveryverylongwordthatdoesnotfit tail"},
        // Tabs move to the next stop of eight spaces.
        {"Tabs", 240, "", "a\tb\tc\nxx\tyy\tzz\tww"},
        {"TextAlignCentre", 240, "text-align: center", "centred words on a line\nand a short one"},
        {"WithPaddingAndBorder", 240, "padding: 5px 7px; border: 3px solid", "boxed text that wraps inside its padding"},
        {"WideBlock", 1024, "", "a wide block at the desktop width holds about one hundred characters on each line, "
                                "so this sentence needs a second line to end\nthen a break"},
        // Line breaks alone.
        {"OnlyBreaks", 240, "", "\n\n\n"},
    };
}

const std::string kFont = "font-family: 'DejaVu Sans Mono'; font-size: 16px; line-height: normal";

std::string escape(const std::string &s)
{
    std::string r;
    for (char c : s)
        r += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return r;
}

// Each block's box relative to its case's root, and the first word of each line with the line's
// top: a line starts where a word's top differs from the last by more than 2 px.
const char kScript[] = R"(<script>
window.addEventListener('load', function () {
 document.querySelectorAll('.root').forEach(function (rootEl) {
  var root = rootEl.getBoundingClientRect();
  var b = rootEl.firstElementChild, r = b.getBoundingClientRect();
  rootEl.setAttribute('data-r', [r.left - root.left, r.top - root.top, r.width, r.height].join(','));
  var lines = [], last = null;
  var walker = document.createTreeWalker(rootEl, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    var n = walker.currentNode, re = /\S+/g, m;
    while ((m = re.exec(n.data))) {
      var range = document.createRange();
      range.setStart(n, m.index); range.setEnd(n, m.index + m[0].length);
      var rects = range.getClientRects();
      if (!rects.length) continue;
      var top = Math.round(rects[0].top - root.top);
      if (last === null || Math.abs(top - last) > 2) { lines.push(m[0] + '@' + top); last = top; }
    }
  }
  rootEl.setAttribute('data-lines', lines.join('|'));
 });
});
</script>)";

class PreWrapTest : public LayoutTest {};

TEST_F(PreWrapTest, BoxesAndLinesAgreeWithChromium)
{
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    TestSandbox box;
    const std::vector<Case> all = cases();
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8><style>body{margin:0}</style></head><body>";
    for (size_t n = 0; n < all.size(); n++)
        html += "<div class=root data-case=" + std::to_string(n) + " style=\"display:flow-root; width:" +
                std::to_string(all[n].width) + "px; " + kFont + "\"><div style=\"white-space: pre-wrap; " +
                all[n].css + "\">" + escape(all[n].text) + "</div></div>";
    html += std::string(kScript) + "</body></html>";
    const QString dom = chromiumDom(box, browser, "prewrap.html", html);
    ASSERT_FALSE(dom.isEmpty()) << "the browser gave no page";
    std::map<int, std::vector<double>> rects;
    std::map<int, std::vector<std::pair<std::string, int>>> lineStarts;
    QRegularExpression re("data-case=\"(\\d+)\"[^>]*data-r=\"([^\"]*)\"[^>]*data-lines=\"([^\"]*)\"");
    for (auto it = re.globalMatch(dom); it.hasNext();) {
        auto m = it.next();
        const int n = m.captured(1).toInt();
        for (const QString &f : m.captured(2).split(','))
            rects[n].push_back(f.toDouble());
        for (const QString &w : m.captured(3).split('|', Qt::SkipEmptyParts)) {
            const int at = w.lastIndexOf('@');
            lineStarts[n].push_back({w.left(at).toStdString(), w.mid(at + 1).toInt()});
        }
    }
    ASSERT_EQ(rects.size(), all.size()) << "the browser's page lacks cases";

    for (size_t n = 0; n < all.size(); n++) {
        const Case &c = all[n];
        SCOPED_TRACE(c.name);
        Edr_Node *s2 = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 43, &s2), 0);
        Edr_Obj_remove(doc, section);
        Edr_Obj_release(doc, section);
        section = s2;
        sectionStyle("width: " + std::to_string(c.width) + "px; " + kFont);
        Edr_Node *block = group(section, 37, "white-space: pre-wrap; " + c.css);
        text(block, c.text);
        ASSERT_EQ(layout(), 0);
        LayoutView *v = view();
        ASSERT_NE(v, nullptr);
        double r[4];
        ASSERT_TRUE(blockRect(v, block, r));
        for (int q = 0; q < 4; q++)
            EXPECT_NEAR(r[q], rects[(int)n][q], 1.0) << "box field " << q;
        // Lines: the first word of each and its top, from the text items (a tab or a run of spaces
        // may be an item of its own, so words are looked for across the items of a line).
        std::vector<std::pair<std::string, int>> got;
        int lastTop = INT32_MIN;
        bool wordTaken = false;
        for (DisplayItem *i : items(v)) {
            if (Layout_itemKind(i) != ITEM_KIND_TEXT || textCount(i) == 0)
                continue;
            const int top = (int)std::lround(-Layout_toPx(i->originY + i->box.y1));
            if (lastTop == INT32_MIN || std::abs(top - lastTop) > 2) {
                lastTop = top;
                wordTaken = false;
            }
            if (wordTaken)
                continue;
            const std::string s = textOf(i);
            const size_t a = s.find_first_not_of(" \t\n");
            if (a == std::string::npos)
                continue;
            got.push_back({s.substr(a, s.find_first_of(" \t\n", a) - a), top});
            wordTaken = true;
        }
        const auto &want = lineStarts[(int)n];
        ASSERT_EQ(got.size(), want.size()) << "lines with words";
        for (size_t k = 0; k < got.size(); k++) {
            EXPECT_EQ(got[k].first, want[k].first) << "line " << k;
            EXPECT_NEAR(got[k].second, want[k].second, 1) << "line " << k << " top";
        }
    }
}

} // namespace
