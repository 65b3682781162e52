// Lists against headless Chromium: the boxes of lists and their items (the built-in indent of
// ul and ol, nested lists, a list's own margins and padding, start and value) and the first word
// of every line, at 240 px and 1024 px in DejaVu Sans Mono. The markers stand outside the
// content, so they change no box; their text and place are checked by ListsTest and the picture
// markers' by PictureTest.
//
// The engine's built-in sheet indents a list by a margin of 30 pt with 1.33 em above and below
// (browsers: a 40 px padding and 1 em, none for nested lists). The browser is given that rule as
// a sheet of the page, so the boxes compare; with it a list's padding: 0 keeps the indent.
#include "peerskip.h"
#include "html_fixture.h"

#include <QRegularExpression>

#include <map>

#include "chromium.h"
#include "layout_item.h"
#include "layout_view.h"

namespace {

const char kListRule[] = "ul, ol { margin: 1.3333333em 0 1.3333333em 30pt; padding: 0 }";

// The roots' padding keeps the first list's margin inside them on both sides.
const char kRootStyle[] = "padding: 1px 0; ";

const char kFont[] = "font-family: 'DejaVu Sans Mono'; font-size: 16px; line-height: 20px";

// Every element's id, the lists and items measured.
const char kBody[] =
    "<ul id=a><li id=a1>apple</li><li id=a2>pear and plum and a long line of fruit that wraps over</li></ul>"
    "<ol id=b><li id=b1>one</li><li id=b2>two<ol id=c style='list-style-type: lower-roman'>"
    "<li id=c1>inner</li><li id=c2>inner item with words enough to wrap</li></ol></li><li id=b3>three</li></ol>"
    "<ul id=d style='list-style-type: square; padding-left: 20px; margin: 4px 10px'><li id=d1>square</li></ul>"
    "<ol id=e start=9 style='margin: 0; padding-left: 3em'><li id=e1>nine</li><li id=e2 value=100>hundred</li>"
    "<li id=e3>next</li></ol>"
    "<ul id=f style='list-style-type: none; padding: 0'><li id=f1>bare</li></ul>";

const char *const kIds[] = {"a", "a1", "a2", "b", "b1", "b2", "c", "c1", "c2", "b3",
                            "d", "d1", "e", "e1", "e2", "e3", "f", "f1"};

// Each root's boxes relative to the root, and the first word of each of its lines (marker text
// is not in the DOM's text, so it takes no part on either side).
const char kScript[] = R"(<script>
window.addEventListener('load', function () {
 document.querySelectorAll('.root').forEach(function (rootEl) {
  var root = rootEl.getBoundingClientRect(), w = rootEl.getAttribute('data-w');
  rootEl.querySelectorAll('[id]').forEach(function (el) {
    var r = el.getBoundingClientRect();
    el.setAttribute('data-r' + w, [r.left - root.left, r.top - root.top, r.width, r.height].join(','));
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

class ListsChromiumTest : public HtmlLayoutTest {
protected:
    Edr_Node *byId(Edr_Doc *d, const char *id)
    {
        Edr_Node *found = nullptr;
        const std::u16string want = u(id);
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            char16_t *v = nullptr;
            if (!found && Edr_Node_getType(n) == EDR_NODE_GROUP && Edr_Obj_getId(d, n, &v) == 0 && v &&
                std::u16string(v) == want)
                found = n;
            Pal_Mem_free(v);
        });
        return found;
    }
};

TEST_F(ListsChromiumTest, ListBoxesAndLinesAgree)
{
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    const int widths[] = {240, 1024};
    TestSandbox box;
    // Each width in a root of its own; ids are unique within a root only, so the browser's boxes
    // are told apart by the attribute's name.
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8>"
                       "<style>body{margin:0} " + std::string(kListRule) + "</style></head><body>";
    for (int w : widths)
        html += "<div class=root data-w=" + std::to_string(w) + " style=\"display: flow-root; width: " +
                std::to_string(w) + "px; " + kRootStyle + kFont + "\">" + kBody + "</div>";
    html += std::string(kScript) + "</body></html>";
    const QString dom = chromiumDom(box, browser, "lists.html", html);
    ASSERT_FALSE(dom.isEmpty());

    for (int w : widths) {
        SCOPED_TRACE(w);
        std::map<std::string, std::vector<double>> want;
        QRegularExpression re(QString("id=\"(\\w+)\"[^>]*data-r%1=\"([^\"]*)\"").arg(w));
        for (auto it = re.globalMatch(dom); it.hasNext();) {
            auto m = it.next();
            std::vector<double> r;
            for (const QString &f : m.captured(2).split(','))
                r.push_back(f.toDouble());
            want[m.captured(1).toStdString()] = r;
        }
        std::vector<std::string> wantLines;
        QRegularExpression lre(QString("data-w=\"%1\"[^>]*data-lines=\"([^\"]*)\"").arg(w));
        auto lm = lre.match(dom);
        ASSERT_TRUE(lm.hasMatch());
        for (const QString &s : lm.captured(1).split('|', Qt::SkipEmptyParts))
            wantLines.push_back(s.toStdString());
        ASSERT_GE(wantLines.size(), 12u) << "a line at least for each of the twelve items";

        Edr_Doc *d = parse(std::string("<!DOCTYPE html><html><body style=\"margin: 0\"><div id=root style=\"") +
                           kRootStyle + kFont + "\">" + kBody + "</div></body></html>");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(Layout_setViewSize(ctx, d, w, 320), 0);
        ASSERT_EQ(layoutPage(d), 0);
        LayoutView *v = pageView(d);
        ASSERT_NE(v, nullptr);
        double root[4];
        ASSERT_TRUE(blockRect(v, byId(d, "root"), root));
        EXPECT_NEAR(root[2], w, 1.0) << "the page's content width";
        for (const char *id : kIds) {
            SCOPED_TRACE(id);
            ASSERT_EQ(want.count(id), 1u) << "missing from the browser's page";
            Edr_Node *n = byId(d, id);
            ASSERT_NE(n, nullptr);
            double r[4];
            ASSERT_TRUE(blockRect(v, n, r));
            r[0] -= root[0];
            r[1] -= root[1];
            for (int q = 0; q < 4; q++)
                EXPECT_NEAR(r[q], want[id][q], 1.0) << "field " << q;
        }
        // The first word of each line, text nodes only (the markers are items of their list items).
        std::vector<std::string> got;
        int32_t lastTop = INT32_MIN;
        for (DisplayItem *i : items(v)) {
            if (Layout_itemKind(i) != ITEM_KIND_TEXT || !i->node || Edr_Node_getType(i->node) != EDR_NODE_TEXT)
                continue;
            const std::string s = textOf(i);
            const size_t a = s.find_first_not_of(" \t\n");
            if (a == std::string::npos)
                continue;
            if (i->originY != lastTop) {
                lastTop = i->originY;
                got.push_back(s.substr(a, s.find_first_of(" \t\n", a) - a));
            }
        }
        EXPECT_EQ(got, wantLines);
    }
}

} // namespace
