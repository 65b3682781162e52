// Form controls taken out of the line: floated controls that text flows beside, absolutely
// positioned controls placed by their offsets (or where the line had them) without taking room
// from it, placed where headless Chromium places them; and controls that are not shown, which
// make nothing to draw but keep their place on the line.
#include "peerskip.h"
#include "html_fixture.h"

#include <QRegularExpression>

#include <map>
#include <string>
#include <vector>

#include "chromium.h"
#include "layout_item.h"
#include "layout_view.h"
#include "sandbox.h"
#include "widget.h"

class ControlBoxesTest : public HtmlLayoutTest {
protected:
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        Layout_installDisplayServices();
    }
    // The page laid out as it asks (not fitted to the screen, which keeps positioned boxes in the flow).
    Edr_Doc *layOut(const std::string &html)
    {
        Edr_Doc *d = parse(html);
        if (!d)
            return nullptr;
        EXPECT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
        EXPECT_EQ(layoutPage(d), 0);
        return d;
    }
    // Left, top, width and height in pixels of the widget item of node, or of the first text run
    // starting with word; empty when there is none.
    static std::vector<double> boxOf(const DisplayItem *i)
    {
        return {Layout_toPx(i->originX + i->box.x0), -Layout_toPx(i->originY + i->box.y1),
                Layout_toPx(i->box.x1 - i->box.x0), Layout_toPx(i->box.y1 - i->box.y0)};
    }
    std::vector<double> controlBox(LayoutView *v, Edr_Node *node)
    {
        for (DisplayItem *i = v->items; i; i = i->next)
            if (i->node == node && Layout_itemKind(i) == ITEM_KIND_WIDGET)
                return boxOf(i);
        return {};
    }
    std::vector<double> wordBox(LayoutView *v, const std::string &word)
    {
        for (DisplayItem *i = v->items; i; i = i->next)
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textOf(i).rfind(word, 0) == 0)
                return boxOf(i);
        return {};
    }
    std::vector<Edr_Node *> controls(Edr_Doc *d)
    {
        std::vector<Edr_Node *> found;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Widget_ofNode(n))
                found.push_back(n);
        });
        return found;
    }
};

namespace {

const char kOutOfLinePage[] =
    "<!DOCTYPE html><html><head><meta charset=utf-8><style>"
    "input { margin: 0; font: 13px 'DejaVu Sans Mono'; box-sizing: border-box }"
    "div { width: 200px; clear: both }"
    "</style></head><body style=\"margin: 0; font: 13px 'DejaVu Sans Mono'\">"
    // Floated first: the lines beside it start after (end before) it.
    "<div><input id=a style='float: left; width: 60px; height: 40px'><span id=alpha>Alpha</span> beside<br>"
    "<span id=bravo>Bravo</span></div>"
    "<div><input id=b style='float: right; width: 70px; height: 40px'><span id=charlie>Charlie</span> "
    "beside<br><span id=delta>Delta</span></div>"
    // Floated in the middle of a line: the line it is met on gives way to it too.
    "<div><span id=echo>Echo</span> <input id=c style='float: right; width: 50px; height: 20px'>"
    "<span id=foxtrot>Foxtrot</span></div>"
    // Positioned by offsets, and with none (where the line had it); neither takes room from the line.
    "<div><span id=golf>Golf</span><input id=d style='position: absolute; left: 120px; top: 260px; "
    "width: 60px; height: 20px'><span id=hotel>Hotel</span></div>"
    "<div><span id=india>India</span><input id=e style='position: absolute; width: 40px; height: 20px'>"
    "<span id=juliet>Juliet</span></div>"
    "<div style='position: relative; height: 30px'>Kilo<input id=f style='position: absolute; right: 10px; "
    "bottom: 5px; width: 30px; height: 12px'></div>"
    // A left float met mid-line moves what the line holds past it; one the line has no room left
    // for goes below the line.
    "<div><span id=lima>Lima</span> <input id=g style='float: left; width: 50px; height: 20px'>"
    "<span id=mike>Mike</span></div>"
    "<div><span id=november>November</span> oscar papa <input id=h style='float: right; width: 80px; "
    "height: 20px'><span id=quebec>Quebec</span></div>"
    "</body></html>";

} // namespace

TEST_F(ControlBoxesTest, FloatedAndPositionedControlsArePlacedAsChromiumPlacesThem)
{
    Edr_Doc *d = layOut(kOutOfLinePage);
    ASSERT_NE(d, nullptr);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    const std::vector<Edr_Node *> found = controls(d);
    ASSERT_EQ(found.size(), 8u);
    std::map<std::string, std::vector<double>> got;
    const char *ids[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (size_t k = 0; k < found.size(); k++)
        got[ids[k]] = controlBox(v, found[k]);
    for (const char *w : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India", "Juliet", "Lima", "Mike",
                          "November", "Quebec"})
        got[QString(w).toLower().toStdString()] = wordBox(v, w);

    // Without the browser, the rules themselves (pixels; text lines are 15 high).
    const struct {
        const char *id;
        double left, top; /* -1: not checked here */
    } rules[] = {
        {"a", 0, 0},     {"alpha", 60, 0},   {"bravo", 60, 15},  /* beside the left float */
        {"b", 130, 40},  {"charlie", 0, 40}, {"delta", 0, 55},   /* the right float at the right */
        {"echo", 0, 80}, {"c", 150, 80},     {"foxtrot", -1, 80}, /* met mid-line, same line */
        {"d", 120, 260}, {"golf", 0, 100},   {"hotel", 0 + 4 * 7.8, 100},
        {"e", -1, 115},  {"india", 0, 115},  {"juliet", -1, 115},
        {"f", 160, 143}, /* against its positioned block's box */
        {"g", 0, 160},   {"lima", 50, 160},  {"mike", 50 + 5 * 7.8, 160},
        {"november", 0, 180}, {"h", 120, 195}, {"quebec", 0, 195},
    };
    for (const auto &r : rules) {
        const auto &g = got[r.id];
        ASSERT_EQ(g.size(), 4u) << r.id;
        if (r.left >= 0) {
            EXPECT_NEAR(g[0], r.left, 1.5) << r.id;
        }
        EXPECT_NEAR(g[1], r.top, 3) << r.id;
    }
    // What follows an out-of-flow control on its line starts where the control would have started.
    EXPECT_NEAR(got["hotel"][0], got["golf"][0] + got["golf"][2], 0.5);
    EXPECT_NEAR(got["juliet"][0], got["india"][0] + got["india"][2], 0.5);
    EXPECT_NEAR(got["e"][0], got["juliet"][0], 0.5) << "the static place of a control without offsets";
    EXPECT_NEAR(got["foxtrot"][0], got["echo"][0] + got["echo"][2] + 7.8, 1.5);

    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    std::string page = kOutOfLinePage;
    page.insert(page.rfind("</body>"), kIdBoxScript);
    TestSandbox box;
    const QString dom = chromiumDom(box, browser, "outofline.html", page);
    ASSERT_FALSE(dom.isEmpty());
    const auto want = boxesById(dom);
    for (const auto &[id, g] : got) {
        auto it = want.find(id);
        ASSERT_TRUE(it != want.end()) << id;
        const auto &w = it->second; /* left, top, right, bottom */
        const bool word = id.size() > 1;
        EXPECT_NEAR(g[0], w[0], 2) << id;
        EXPECT_NEAR(g[1], w[1], word ? 3 : 2) << id;
        if (!word) {
            EXPECT_NEAR(g[2], w[2] - w[0], 1) << id;
            EXPECT_NEAR(g[3], w[3] - w[1], 1) << id;
        }
    }
}

// A hidden input is no box at all; any other control that is not shown draws nothing and is not
// hit, but keeps a place of its style's size (at least one unit square) on the line, so the words
// after it stay where they would be with the control shown at that size.
TEST_F(ControlBoxesTest, AControlThatIsNotShownKeepsItsPlaceButMakesNoItem)
{
    const struct {
        const char *control;
        bool shown;
        LayoutUnit gap; /* between "Before" and "After", in layout units; -1: the control's own width */
        int items;      /* widget items on the page */
    } cases[] = {
        {"<input style='width: 50px; height: 20px'>", true, -1, 1},
        {"<input style='width: 50px; height: 20px'>", false, Layout_fromPx(50), 0},
        {"<input>", false, 1, 0},
        {"<input type=checkbox>", false, 1, 0},
        {"<input type=hidden>", true, 0, 0},
        {"<input type=hidden style='width: 50px'>", true, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.control) + (c.shown ? " shown" : " not shown"));
        Edr_Doc *d = parse(std::string("<body style=\"margin: 0; font: 13px 'DejaVu Sans Mono'\"><div>Before") +
                           c.control + "After</div></body>");
        ASSERT_NE(d, nullptr);
        const std::vector<Edr_Node *> found = controls(d);
        ASSERT_EQ(found.size(), 1u);
        if (!c.shown) {
            ASSERT_EQ(Widget_clearFlags(Widget_ofNode(found[0]), WIDGET_FLAG_SHOWN), 0);
        }
        ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        ASSERT_EQ(layoutPage(d), 0);
        LayoutView *v = pageView(d);
        ASSERT_NE(v, nullptr);
        const DisplayItem *before = nullptr, *after = nullptr;
        int items = 0;
        for (DisplayItem *i = v->items; i; i = i->next) {
            items += Layout_itemKind(i) == ITEM_KIND_WIDGET;
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textOf(i) == "Before")
                before = i;
            if (Layout_itemKind(i) == ITEM_KIND_TEXT && textOf(i) == "After")
                after = i;
        }
        ASSERT_TRUE(before && after);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(after->originY, before->originY) << "on one line";
        const LayoutUnit gap = (after->originX + after->box.x0) - (before->originX + before->box.x1);
        if (c.gap >= 0) {
            EXPECT_EQ(gap, c.gap);
        } else {
            EXPECT_EQ(gap, Layout_fromPx(50));
        }
    }
}

// Right to left the line fills from the right: a control without offsets keeps its right edge
// where the line had it, and a float met mid-line on the line's start side (the right) moves what
// the line holds leftwards past it.
TEST_F(ControlBoxesTest, RightToLeftLinesGiveWayFromTheRight)
{
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=utf-8><style>"
        "input { margin: 0; font: 13px 'DejaVu Sans Mono'; box-sizing: border-box; height: 20px }"
        "</style></head><body style=\"margin: 0; font: 13px 'DejaVu Sans Mono'\">"
        "<div dir=rtl style='width: 200px'><input id=a style='width: 40px'><input id=e style='float: right; "
        "width: 20px'><input id=b style='position: absolute; width: 30px'><input id=c style='float: left; "
        "width: 25px'><input id=d style='width: 40px'></div>"
        "</body></html>";
    Edr_Doc *d = layOut(page);
    ASSERT_NE(d, nullptr);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    const std::vector<Edr_Node *> found = controls(d);
    ASSERT_EQ(found.size(), 5u);
    const struct {
        const char *id;
        double left;
    } rules[] = {{"a", 140}, {"e", 180}, {"b", 110}, {"c", 0}, {"d", 100}};
    std::map<std::string, std::vector<double>> got;
    for (size_t k = 0; k < found.size(); k++) {
        got[rules[k].id] = controlBox(v, found[k]);
        ASSERT_EQ(got[rules[k].id].size(), 4u) << rules[k].id;
        EXPECT_NEAR(got[rules[k].id][0], rules[k].left, 0.5) << rules[k].id;
        EXPECT_NEAR(got[rules[k].id][1], 0, 0.5) << rules[k].id;
    }

    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    std::string withScript = page;
    withScript.insert(withScript.rfind("</body>"), kIdBoxScript);
    TestSandbox box;
    const auto want = boxesById(chromiumDom(box, browser, "rtl.html", withScript));
    for (const auto &[id, g] : got) {
        auto it = want.find(id);
        ASSERT_TRUE(it != want.end()) << id;
        EXPECT_NEAR(g[0], it->second[0], 1) << id;
        EXPECT_NEAR(g[1], it->second[1], 1) << id;
    }
}

// Floated controls without a width of their own float at their own width, not at the width of
// the line: right floats line up from the right edge and the words flow beside them.
TEST_F(ControlBoxesTest, ControlsFloatAtTheirOwnWidth)
{
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=utf-8><style>"
        "input, select, button { margin: 0; font: 13px 'DejaVu Sans Mono' }"
        "</style></head><body style=\"margin: 0; font: 13px 'DejaVu Sans Mono'\"><div style='width: 200px'>"
        "<input id=a type=checkbox style='float: right'><button id=b style='float: right'>Go</button>"
        "<input id=c type=radio style='float: left'><span id=oscar>Oscar</span></div></body></html>";
    Edr_Doc *d = layOut(page);
    ASSERT_NE(d, nullptr);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    const std::vector<Edr_Node *> found = controls(d);
    ASSERT_EQ(found.size(), 3u);
    const auto a = controlBox(v, found[0]), b = controlBox(v, found[1]), c = controlBox(v, found[2]);
    const auto oscar = wordBox(v, "Oscar");
    ASSERT_TRUE(a.size() == 4 && b.size() == 4 && c.size() == 4 && oscar.size() == 4);
    EXPECT_NEAR(a[0] + a[2], 200, 0.5) << "the first right float at the line's right edge";
    EXPECT_NEAR(b[0] + b[2], a[0], 0.5) << "the second one against the first";
    EXPECT_NEAR(c[0], 0, 0.5);
    EXPECT_NEAR(oscar[0], c[2], 0.5) << "the words beside the left float";
    EXPECT_NEAR(oscar[1], 0, 3) << "on the floats' line";
    EXPECT_LT(a[2], 30) << "a check box floats at its own width";

    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    std::string withScript = page;
    withScript.insert(withScript.rfind("</body>"), kIdBoxScript);
    TestSandbox box;
    const auto want = boxesById(chromiumDom(box, browser, "floats.html", withScript));
    ASSERT_EQ(want.count("a"), 1u);
    ASSERT_EQ(want.count("oscar"), 1u);
    // Natural sizes are the widgets' own; where each float's edge lies, and where the words
    // start, follow the browser's.
    EXPECT_NEAR(a[0] + a[2], want.at("a")[2], 1);
    EXPECT_NEAR(oscar[1], want.at("oscar")[1], 3);
}
