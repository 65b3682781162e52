// Pages laid out and drawn through the view routines into a 240x320 RGB565 screen: blocks land
// on their pixels at any zoom and pan, and an HTML page parsed by the HTML agent, styled by the
// cascade and drawn with the font engine puts its text and blocks where headless Chromium does.
// The parser's header names a field "slots": it comes before Qt's keywords are defined.
#include "peerskip.h"
#include "engine_draw_fixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <array>
#include <map>

#include "displaylist.h"
#include "edr_url.h"
#include "font.h"
#include "layout_view.h"
#include "edr_grid.h"
#include "marquee.h"
#include "chromium.h"
#include "screenshot.h"
#include "urlservices.h"

#include "screen565.h"

void StyleValues_installPayloadOps(void);

namespace {

enum { W = 240, H = 320 };

struct Screen : TestScreen565 {
    bool near(int x, int y, uint32_t want, int tolerance = 12) const
    {
        const uint32_t got = rgb(x, y);
        for (int k = 0; k < 3; k++) {
            const int a = int((got >> (8 * k)) & 0xFF), b = int((want >> (8 * k)) & 0xFF);
            if (std::abs(a - b) > tolerance)
                return false;
        }
        return true;
    }
    // The box (x0, y0, x1, y1 exclusive) of pixels darker than mid grey inside the area; x0 = -1 when none.
    std::array<int, 4> ink(int ax0, int ay0, int ax1, int ay1) const
    {
        std::array<int, 4> r{-1, -1, -1, -1};
        for (int y = ay0; y < ay1; y++)
            for (int x = ax0; x < ax1; x++) {
                const uint32_t c = rgb(x, y);
                if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) >= 3 * 128)
                    continue;
                if (r[0] < 0)
                    r = {x, y, x + 1, y + 1};
                r[0] = std::min(r[0], x);
                r[1] = std::min(r[1], y);
                r[2] = std::max(r[2], x + 1);
                r[3] = std::max(r[3], y + 1);
            }
        return r;
    }
};


Matrix scalePan(double scale, double panX, double panY)
{
    return Matrix{int32_t(scale * 65536), 0, 0, int32_t(scale * 65536), int32_t(-panX * 65536),
                  int32_t(-panY * 65536)};
}

} // namespace

class RenderTest : public EngineDrawTest<HtmlLayoutTest> {
protected:
    // A page parsed by the HTML agent and laid out for the screen's width.
    Edr_Doc *htmlPage(const std::string &html)
    {
        Edr_Doc *d = parse(html);
        if (!d)
            return nullptr;
        EXPECT_EQ(Layout_setViewSize(ctx, d, W, H), 0);
        EXPECT_EQ(layoutPage(d), 0);
        return d;
    }
};

TEST_F(RenderTest, ColouredBlockLandsOnItsPixelsAtAnyZoomAndPan)
{
    // A tree built node by node with the basic style source, at the screen's width.
    Layout_setStyleOps(&LayoutBasicStyle_ops);
    ASSERT_EQ(Layout_setViewSize(ctx, doc, W, H), 0);
    group(section, 37, "height: 30px");
    group(section, 37, "margin-left: 20px; width: 100px; height: 50px; background-color: rgb(200, 30, 30)");
    group(section, 37, "margin: 10px 40px; height: 20px; border: 4px solid rgb(20, 40, 200)");
    ASSERT_EQ(layout(), 0);
    Rect bounds;
    ASSERT_EQ(LayoutView_getBounds(nullptr, doc, 1, 0, &bounds), 0);
    EXPECT_EQ(bounds.x0, 0);
    EXPECT_EQ(bounds.y0, 0);
    EXPECT_EQ(bounds.x1, W * 65536);
    EXPECT_GE(bounds.y1, 118 * 65536);
    EXPECT_EQ(LayoutView_background(nullptr, doc, 1, 0), 0xFFFFFFFFu);

    const uint32_t red = 0xC81E1E, blue = 0x1428C8, white = 0xFFFFFF;
    {
        Screen s;
        const Matrix m = scalePan(1, 0, 0);
        ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                       "layout_render_block");
        // Red block: x 20-120, y 30-80.
        struct P { int x, y; uint32_t c; } table[] = {
            {20, 30, red}, {119, 79, red}, {70, 55, red}, {19, 55, white}, {120, 55, white}, {70, 29, white},
            {70, 80, white},
            // Border ring: x 40-200, y 90-118 (20px content plus 4px borders).
            {40, 90, blue}, {199, 117, blue}, {43, 100, blue}, {44, 100, white}, {196, 100, blue}, {120, 94, white},
            {120, 93, blue}, {39, 100, white}, {120, 118, white}};
        for (const P &p : table)
            EXPECT_TRUE(s.near(p.x, p.y, p.c)) << p.x << "," << p.y << " is " << std::hex << s.rgb(p.x, p.y);
    }
    {
        // Zoom 2 panned by (30, 40) screen pixels: the red block covers x 10-210, y 20-120.
        Screen s;
        const Matrix m = scalePan(2, 30, 40);
        ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
        EXPECT_TRUE(s.near(10, 20, red));
        EXPECT_TRUE(s.near(209, 119, red));
        EXPECT_TRUE(s.near(9, 70, white));
        EXPECT_TRUE(s.near(210, 70, white));
        EXPECT_TRUE(s.near(100, 19, white));
        EXPECT_TRUE(s.near(100, 120, white));
    }
    // The node under a point and a node's box, in view coordinates.
    Edr_Node *hit = nullptr;
    int32_t index = -1;
    int after = -1;
    ASSERT_EQ(LayoutView_nodeAtPoint(nullptr, doc, 1, 0, 70 << 16, 55 << 16, &hit, &index, &after), 0);
    ASSERT_NE(hit, nullptr);
    Rect box;
    EXPECT_EQ(LayoutView_nodeBox(nullptr, doc, 1, 0, hit, &box), 0);
    EXPECT_NEAR(box.x0 / 65536.0, 20, 0.01);
    EXPECT_NEAR(box.y0 / 65536.0, 30, 0.01);
    EXPECT_NEAR(box.x1 / 65536.0, 120, 0.01);
    EXPECT_NEAR(box.y1 / 65536.0, 80, 0.02);
    Edr_Obj_release(doc, hit);
    // Beside the block only the section holds the point.
    ASSERT_EQ(LayoutView_nodeAtPoint(nullptr, doc, 1, 0, 230 << 16, 55 << 16, &hit, &index, &after), 0);
    EXPECT_EQ(hit, section);
    if (hit)
        Edr_Obj_release(doc, hit);
    ASSERT_EQ(LayoutView_nodeAtPoint(nullptr, doc, 1, 0, 100 << 16, 4000 << 16, &hit, &index, &after), 0);
    EXPECT_EQ(hit, nullptr);
    // A missing view is reported, not drawn.
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    EXPECT_EQ(LayoutView_render(nullptr, doc, 7, 0, &m, &s.bitmap, nullptr), EDR_NO_VIEW);
    EXPECT_EQ(LayoutView_getBounds(nullptr, doc, 1, 3, &bounds), EDR_NO_VIEW);
    int32_t cost = -1;
    const Rect area{0, 0, W, H};
    RenderOptions o;
    Render_initOptions(ctx, &o);
    o.cost[0] = 1 << 20;
    o.cost[1] = 5;
    EXPECT_EQ(LayoutView_estimateCost(nullptr, doc, 1, 0, &m, &area, &o, &cost), 0);
    EXPECT_GE(cost, 10) << "two box items at 5 each";
}

TEST_F(RenderTest, HtmlPageDrawsTextAndBlocksWhereChromiumDoes)
{
    const std::string body =
        "<div style=\"background-color: #1e3cc8; height: 24px\"></div>"
        "<p style=\"margin: 10px 8px\"><span id=t>Hello world</span></p>"
        "<h1 style=\"margin: 6px 0 0 12px; font-size: 20px\"><span id=h>Big</span></h1>"
        "<div id=b style=\"margin: 8px 0 0 30px; width: 60px; height: 20px; background: rgb(20, 160, 60)\"></div>";
    const std::string style = "<style>body { font-family: 'DejaVu Sans'; font-size: 16px } p { color: #000 }</style>";
    Edr_Doc *page = htmlPage("<!DOCTYPE html><html><head>" + style + "</head><body style=\"margin: 0\">" + body + "</body></html>");
    ASSERT_NE(page, nullptr);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_html");
    // The built-in rules and the page's CSS both apply: the blue band spans the screen's width.
    EXPECT_TRUE(s.near(0, 0, 0x1E3CC8));
    EXPECT_TRUE(s.near(239, 23, 0x1E3CC8));
    EXPECT_TRUE(s.near(120, 24, 0xFFFFFF));

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    const std::string script = kIdBoxScript;
    const std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8>" + style +
                             "</head><body style=\"width: 240px; margin: 0\">" + body + script + "</body></html>";
    const QString dom = chromiumDom(box, browser, "page.html", html);
    ASSERT_FALSE(dom.isEmpty());
    std::map<std::string, std::vector<double>> rect = boxesById(dom);
    ASSERT_EQ(rect["t"].size(), 4u) << dom.toStdString();
    ASSERT_EQ(rect["h"].size(), 4u);
    ASSERT_EQ(rect["b"].size(), 4u);

    // The green block: its edges near the browser's. The line of the 20px heading is up to 3px
    // taller than the browser's (its normal line height), which moves what follows it down.
    const std::vector<double> &b = rect["b"];
    const uint32_t green = 0x14A03C;
    EXPECT_TRUE(s.near(int(b[0] + 1.5), int(b[1] + 1.5), green)) << b[0] << "," << b[1];
    EXPECT_TRUE(s.near(int(b[2] - 1.5), int(b[1] + 8), green)) << b[2] << "," << b[1];
    EXPECT_TRUE(s.near(int(b[0] - 1.5), int((b[1] + b[3]) / 2), 0xFFFFFF));
    EXPECT_TRUE(s.near(int(b[0] + 10), int(b[3] + 5), 0xFFFFFF));

    // Text ink lies inside the browser's box of the same words, starting at its left edge.
    for (const char *id : {"t"}) {
        SCOPED_TRACE(id);
        const std::vector<double> &r = rect[id];
        const int x0 = std::max(0, int(r[0]) - 4), y0 = std::max(0, int(r[1]) - 4);
        const int x1 = std::min(int(W), int(r[2]) + 5), y1 = std::min(int(H), int(r[3]) + 5);
        std::array<int, 4> ink = s.ink(x0, y0, x1, y1);
        ASSERT_GE(ink[0], 0) << "no text drawn near the browser's box";
        EXPECT_NEAR(ink[0], r[0], 3.0);
        EXPECT_LE(ink[2], r[2] + 4);
        EXPECT_GE(ink[2], r[2] - 4);
        EXPECT_GE(ink[1], r[1] - 2);
        EXPECT_LE(ink[3], r[3] + 4);
    }
}


// The page's colour fills the whole screen under short content, as a browser fills its window:
// the body's colour from a style sheet, its style attribute or bgcolor (within and around its
// margins), the html element's from a style sheet, and the html element's over the body's.
// Every probe, away from the text, matches Chromium's screenshot of the same page.
TEST_F(RenderTest, PageColourFillsTheScreenAsChromiumFillsItsWindow)
{
    const struct {
        const char *name, *head, *bodyTag;
        uint32_t colour;
    } pages[] = {
        {"body_rule", "<style>body { background: #00c000; }</style>", "<body>", 0x00C000},
        {"body_colour_rule", "<style>body { background-color: #0000c0 }</style>", "<body>", 0x0000C0},
        {"html_rule", "<style>html { background: #c0c000 }</style>", "<body>", 0xC0C000},
        {"style_attribute", "", "<body style=\"background-color:#c00000\">", 0xC00000},
        {"bgcolor", "", "<body bgcolor=\"#c06000\">", 0xC06000},
        {"body_margin", "<style>body { margin: 40px 30px; background: #00a0a0 }</style>", "<body>", 0x00A0A0},
    };
    std::string browser = chromiumPath();
    TestSandbox box;
    // The browser's screenshots of all the pages, taken side by side.
    std::vector<std::pair<std::string, QString>> sources;
    for (const auto &p : pages)
        sources.emplace_back(std::string("<!DOCTYPE html><html><head><meta charset=utf-8>") + p.head + "</head>" +
                                 p.bodyTag + "<p style=\"font-size: 12px\">Hi</p></body></html>",
                             QString::fromUtf8(p.name));
    const std::vector<QImage> shots = browser.empty() ? std::vector<QImage>() : chromiumScreenshots(box, browser, sources);
    for (const auto &p : pages) {
        SCOPED_TRACE(p.name);
        const size_t index = (size_t)(&p - pages);
        const std::string &html = sources[index].first;
        Edr_Doc *page = htmlPage(html);
        ASSERT_NE(page, nullptr);
        Screen s;
        const Matrix m = scalePan(1, 0, 0);
        ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                       QStringLiteral("layout_render_page_") + QString::fromUtf8(p.name));
        // The page as tall as the screen at least, so nothing around it shows the screen's white.
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, page, 0, 0, &bounds), 0);
        EXPECT_GE(bounds.y1 - bounds.y0, (H - 1) * 65536) << "the page is shorter than the screen";
        EXPECT_EQ(LayoutView_background(nullptr, page, 0, 0) & 0xFFFFFF, p.colour);
        // Corners, the margins' band and the screen's lower half; the text stays near the top left.
        const std::pair<int, int> probes[] = {{1, 1},     {238, 1},   {1, 318},  {238, 318}, {120, 3},
                                              {4, 160},   {235, 160}, {120, 120}, {60, 250}, {200, 300}};
        for (auto [x, y] : probes)
            EXPECT_TRUE(s.near(x, y, p.colour)) << x << "," << y << " is " << std::hex << s.rgb(x, y);
        if (browser.empty())
            continue;
        const QImage &theirs = shots[index];
        ASSERT_FALSE(theirs.isNull()) << "the browser made no screenshot";
        ASSERT_EQ(theirs.size(), QSize(W, H));
        for (auto [x, y] : probes) {
            const uint32_t c = theirs.pixel(x, y) & 0xFFFFFF;
            EXPECT_TRUE(s.near(x, y, c)) << x << "," << y << ": ours " << std::hex << s.rgb(x, y) << ", Chromium's " << c;
        }
    }
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium") << ": the pages were checked against their colours only";
}

// With both coloured, as in a browser the html element's colour fills the screen and the body's
// colours only the body's own box (inside its margins, as tall as its content).
TEST_F(RenderTest, HtmlAndBodyColoursBothShowAsInChromium)
{
    const std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8><style>html { background: #c0c000 } "
                             "body { margin: 40px 30px; background: #00a0a0 }</style></head><body>"
                             "<p style=\"font-size: 12px; margin: 0; height: 30px\">Hi</p></body></html>";
    Edr_Doc *page = htmlPage(html);
    ASSERT_NE(page, nullptr);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   QStringLiteral("layout_render_html_and_body"));
    // The margins' band and below the body in html's colour; the body's box (30..210, 40..70) in its own.
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {{1, 1, 0xC0C000},    {238, 1, 0xC0C000},  {120, 20, 0xC0C000}, {10, 55, 0xC0C000},
                  {230, 55, 0xC0C000}, {120, 80, 0xC0C000}, {120, 300, 0xC0C000}, {1, 318, 0xC0C000},
                  {120, 45, 0x00A0A0}, {200, 65, 0x00A0A0}, {32, 68, 0x00A0A0},   {100, 60, 0x00A0A0}};
    for (const auto &p : probes)
        EXPECT_TRUE(s.near(p.x, p.y, p.colour)) << p.x << "," << p.y << " is " << std::hex << s.rgb(p.x, p.y);
    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium") << ": the page was checked against its colours only";
    TestSandbox box;
    const QImage theirs = chromiumScreenshot(box, browser, html, QStringLiteral("html_and_body"));
    ASSERT_FALSE(theirs.isNull()) << "the browser made no screenshot";
    for (const auto &p : probes) {
        const uint32_t c = theirs.pixel(p.x, p.y) & 0xFFFFFF;
        EXPECT_TRUE(s.near(p.x, p.y, c)) << p.x << "," << p.y << ": ours " << std::hex << s.rgb(p.x, p.y) << ", Chromium's " << c;
    }
}

// The viewer shows a document inside its root document, so the page it lays out has a parent:
// that page too is at least the screen's height, its colour over the whole screen. A page framed
// by an ordinary document keeps its content's height (the frame scrolls it).
TEST_F(RenderTest, PageTheViewersRootDocumentShowsFillsTheScreen)
{
    const std::string html = "<!DOCTYPE html><html><head><style>body { background: #00c000; }</style></head>"
                             "<body><p style=\"font-size: 12px\">Hello</p></body></html>";
    const struct {
        const char *name;
        int root;
        bool fills;
    } hosts[] = {{"shown_by_root", 1, true}, {"framed_by_page", 0, false}};
    for (const auto &h : hosts) {
        SCOPED_TRACE(h.name);
        Edr_Doc *host = nullptr;
        Edr_Node *hostRoot = nullptr, *el = nullptr, *frame = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &host, &hostRoot), 0);
        Edr_Doc_setRoot(host, h.root);
        Edr_Doc *page = parse(html);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(Layout_setViewSize(ctx, page, W, H), 0);
        EXPECT_EQ(Edr_Obj_insertNewGroup(host, hostRoot, EDR_POS_LAST_CHILD, 48, &el), 0);
        EXPECT_EQ(Edr_Obj_insertNewFrame(host, el, EDR_POS_LAST_CHILD, &frame, page, nullptr), 0);
        EXPECT_EQ(Edr_Doc_parentIsRoot(page), h.root);
        ASSERT_EQ(layoutPage(page), 0);
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, page, 0, 0, &bounds), 0);
        EXPECT_EQ(LayoutView_background(nullptr, page, 0, 0) & 0xFFFFFF, 0x00C000u);
        if (h.fills) {
            EXPECT_GE(bounds.y1 - bounds.y0, (H - 1) * 65536) << "the shown page is shorter than the screen";
            Screen s;
            const Matrix m = scalePan(1, 0, 0);
            ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
            saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                           "layout_render_page_shown_by_root");
            for (auto [x, y] : {std::pair<int, int>{1, 1}, {238, 1}, {120, 160}, {1, 318}, {238, 318}, {120, 300}})
                EXPECT_TRUE(s.near(x, y, 0x00C000)) << x << "," << y << " is " << std::hex << s.rgb(x, y);
        } else {
            EXPECT_LT(bounds.y1 - bounds.y0, H / 2 * 65536) << "a framed page took the screen's height";
        }
        if (frame)
            Edr_Obj_release(host, frame);
        if (el)
            Edr_Obj_release(host, el);
        Edr_Obj_release(host, hostRoot);
        Engine_releaseDocument(host);
    }
}

TEST_F(RenderTest, TableCellsDrawWhereChromiumPutsThem)
{
    const std::string body =
        "<table cellspacing=3 cellpadding=2 style=\"font-family: 'DejaVu Sans Mono'; font-size: 16px\">"
        "<tr><td id=a bgcolor=\"#c81e1e\">red cell</td><td id=b bgcolor=\"#1e3cc8\">blue</td></tr>"
        "<tr><td id=c colspan=2 bgcolor=\"#14a03c\">a green cell over two columns with text that wraps</td></tr>"
        "</table>";
    Edr_Doc *page = htmlPage("<!DOCTYPE html><html><body style=\"margin: 0\">" + body + "</body></html>");
    ASSERT_NE(page, nullptr);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_table");
    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    const std::string script = kIdBoxScript;
    const QString dom = chromiumDom(box, browser, "table.html", 
        "<!DOCTYPE html><html><head><meta charset=utf-8></head><body style=\"width: 240px; margin: 0\">" + body +
        script + "</body></html>");
    ASSERT_FALSE(dom.isEmpty());
    std::map<std::string, std::vector<double>> rect = boxesById(dom);
    // Each cell's colour fills the browser's cell box a little inside its edges (the font
    // engine's lines may be a fraction of a pixel taller than the browser's, three lines
    // move the bottom edge by up to 3 px), and the spacing between the cells stays white.
    const std::pair<const char *, uint32_t> cells[] = {{"a", 0xC81E1E}, {"b", 0x1E3CC8}, {"c", 0x14A03C}};
    for (const auto &c : cells) {
        SCOPED_TRACE(c.first);
        const std::vector<double> &r = rect[c.first];
        ASSERT_EQ(r.size(), 4u) << dom.toStdString();
        for (auto [x, y] : {std::pair<double, double>{r[0] + 2, r[1] + 2}, {r[2] - 2, r[1] + 2},
                            {r[0] + 2, r[3] - 4}, {r[2] - 2, r[3] - 4}})
            EXPECT_TRUE(s.near(int(x), int(y), c.second)) << x << "," << y << " is " << std::hex << s.rgb(int(x), int(y));
    }
    EXPECT_TRUE(s.near(int(rect["a"][2] + 1), int(rect["a"][1] + 5), 0xFFFFFF));
    EXPECT_TRUE(s.near(int(rect["a"][0] + 5), int(rect["a"][3] + 1), 0xFFFFFF));
}

TEST_F(RenderTest, RelativeBlocksMoveByTheirOffsetsWhereChromiumPutsThem)
{
    const std::string body =
        "<div id=a style=\"height: 20px; background: #c81e1e\"></div>"
        "<div id=b style=\"position: relative; left: 30px; top: 15px; width: 50px; height: 20px; background: #1e3cc8\"></div>"
        "<div id=c style=\"height: 20px; background: #14a03c\"></div>"
        "<div id=d style=\"position: relative; right: 10px; bottom: 5px; margin-left: 40px; height: 10px; "
        "background: #000000\"></div>"
        "<div id=e style=\"position: relative; left: 10%; width: 40px; height: 10px; background: #c81e1e\"></div>";
    Edr_Doc *page = htmlPage("<!DOCTYPE html><html><body style=\"margin: 0; width: 240px\">" + body + "</body></html>");
    ASSERT_NE(page, nullptr);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    // Fitted to the window's width, positions are static (the blocks stay in the flow).
    ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
    EXPECT_TRUE(s.near(40, 25, 0x1E3CC8));
    // Laid out as the page asks, they move.
    Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
    ASSERT_EQ(layoutPage(page), 0);
    s = Screen();
    ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_relative");
    // Without the browser: the green block keeps the place the blue one left (y 40-60); the blue
    // one is moved to x 30-80, y 35-55 and, positioned, paints over the green one.
    EXPECT_TRUE(s.near(100, 45, 0x14A03C));
    EXPECT_TRUE(s.near(50, 37, 0x1E3CC8));
    EXPECT_TRUE(s.near(50, 50, 0x1E3CC8));
    EXPECT_TRUE(s.near(50, 25, 0xFFFFFF)) << "the blue block's old place is empty";

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    const QString dom = chromiumDom(box, browser, "relative.html",
                                    "<!DOCTYPE html><html><head><meta charset=utf-8></head><body style=\"width: 240px; "
                                    "margin: 0\">" + body + kIdBoxScript + "</body></html>");
    ASSERT_FALSE(dom.isEmpty());
    std::map<std::string, std::vector<double>> rect = boxesById(dom);
    const std::pair<const char *, uint32_t> blocks[] = {{"c", 0x14A03C}, {"d", 0x000000}, {"e", 0xC81E1E}};
    for (const auto &b : blocks) {
        SCOPED_TRACE(b.first);
        const std::vector<double> &r = rect[b.first];
        ASSERT_EQ(r.size(), 4u) << dom.toStdString();
        // (The black block, positioned, covers the green one's lowest 5 rows.)
        for (auto [x, y] : {std::pair<double, double>{r[0] + 1, r[1] + 1}, {r[2] - 1, r[1] + 1}, {r[2] - 1, r[3] - 6}})
            EXPECT_TRUE(s.near(int(x), int(y), b.second)) << x << "," << y << " is " << std::hex << s.rgb(int(x), int(y));
        if (r[0] >= 2) {
            EXPECT_TRUE(s.near(int(r[0]) - 1, int(r[3] - 2), 0xFFFFFF)) << "left of the block";
        }
    }
    // The blue block, over the green one, where the browser puts it.
    const std::vector<double> &r = rect["b"];
    ASSERT_EQ(r.size(), 4u);
    for (auto [x, y] : {std::pair<double, double>{r[0] + 1, r[1] + 1}, {r[2] - 1, r[3] - 1}})
        EXPECT_TRUE(s.near(int(x), int(y), 0x1E3CC8)) << x << "," << y << " is " << std::hex << s.rgb(int(x), int(y));
    EXPECT_TRUE(s.near(int(r[0]) - 1, int(r[1] + 1), 0xFFFFFF));
}

namespace {

// Overlapping positioned blocks paint in z-index order (auto below 1 below 3) whatever their
// order in the page; Chromium's elementFromPoint names the block on top at each probe.
TEST_F(RenderTest, PositionedBlocksStackByZIndexAsChromiumDoes)
{
    const std::string body =
        "<div id=a style=\"position: relative; z-index: 3; width: 60px; height: 30px; background: #c81e1e\"></div>"
        "<div id=b style=\"position: relative; z-index: 1; top: -15px; left: 20px; width: 60px; height: 30px; "
        "background: #1e3cc8\"></div>"
        "<div id=c style=\"position: relative; top: -30px; left: 40px; width: 60px; height: 30px; "
        "background: #14a03c\"></div>";
    Edr_Doc *page = htmlPage("<!DOCTYPE html><html><body style=\"margin: 0; width: 240px\">" + body + "</body></html>");
    ASSERT_NE(page, nullptr);
    Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
    ASSERT_EQ(layoutPage(page), 0);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_zindex");
    // a over b (3 over 1), b over c (1 over auto): the page's order would give the opposite.
    const struct {
        int x, y;
        const char *id;
        uint32_t colour;
    } probes[] = {{40, 22, "a", 0xC81E1E}, {60, 38, "b", 0x1E3CC8}, {90, 50, "c", 0x14A03C}, {10, 10, "a", 0xC81E1E}};
    for (const auto &p : probes)
        EXPECT_TRUE(s.near(p.x, p.y, p.colour)) << p.x << "," << p.y << " is " << std::hex << s.rgb(p.x, p.y);

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    std::string script = "<script>window.addEventListener('load', function () { var hits = [];";
    for (const auto &p : probes)
        script += " hits.push(document.elementFromPoint(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ").id);";
    script += " var out = document.createElement('pre'); out.id = 'hits'; out.textContent = hits.join(',');"
              " document.body.appendChild(out); });</script>";
    const QString dom = chromiumDom(box, browser, "zindex.html",
                                    "<!DOCTYPE html><html><head><meta charset=utf-8></head><body style=\"width: 240px; "
                                    "margin: 0\">" + body + script + "</body></html>");
    QRegularExpression re("<pre id=\"hits\">([^<]*)</pre>");
    auto match = re.match(dom);
    ASSERT_TRUE(match.hasMatch()) << dom.toStdString();
    const QStringList hits = match.captured(1).split(',');
    ASSERT_EQ(hits.size(), (int)(sizeof probes / sizeof probes[0]));
    for (int i = 0; i < hits.size(); i++)
        EXPECT_EQ(hits[i].toStdString(), probes[i].id) << "probe " << i;
}

} // namespace

namespace {

// Absolutely positioned blocks sit where their offsets put them in the page's area (left and top,
// right with a width, no top keeping the flow's place) and take no room from the flow; the boxes
// agree with Chromium's getBoundingClientRect and their colours show inside them.
TEST_F(RenderTest, AbsoluteBlocksArePlacedAsChromiumPlacesThem)
{
    const std::string body =
        "<div id=a style=\"position: absolute; left: 30px; top: 100px; width: 50px; height: 20px; "
        "background: #c81e1e\"></div>"
        "<div id=b style=\"position: absolute; right: 20px; top: 10px; width: 40px; height: 30px; "
        "background: #1e3cc8\"></div>"
        "<div id=c style=\"height: 60px; background: #14a03c\"></div>"
        "<div id=d style=\"position: absolute; left: 100px; width: 30px; height: 10px; margin-top: 4px; "
        "background: #202020\"></div>"
        "<div id=e style=\"height: 20px; background: #e0c020\"></div>"
        "<div id=f style=\"position: absolute; left: 150px; top: 200px; width: 40px; padding: 5px; "
        "border: 2px solid #202020; background: #c81e1e\"><div id=g style=\"height: 10px; "
        "background: #1e3cc8\"></div></div>";
    // A strict document type for both engines (widths are content widths).
    const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                             "\"http://www.w3.org/TR/html4/strict.dtd\">"
                             "<html style=\"position: relative; width: 240px\"><head><meta "
                             "charset=utf-8></head><body style=\"margin: 0; width: 240px\">" + body;
    Edr_Doc *doc = htmlPage(page + "</body></html>");
    ASSERT_NE(doc, nullptr);
    Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
    ASSERT_EQ(layoutPage(doc), 0);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_absolute");
    const struct {
        const char *id;
        int x0, y0, x1, y1;
        uint32_t colour;
    } boxes[] = {
        {"a", 30, 100, 80, 120, 0xC81E1E},  {"b", 180, 10, 220, 40, 0x1E3CC8},
        {"c", 0, 0, 240, 60, 0x14A03C},     {"d", 100, 64, 130, 74, 0x202020}, /* over e: above the flow */
        {"e", 0, 60, 240, 80, 0xE0C020},    {"f", 150, 200, 204, 224, 0xC81E1E}, /* padding inside a frame */
        {"g", 157, 207, 197, 217, 0x1E3CC8},
    };
    for (const auto &b : boxes) {
        if (b.id[0] == 'e' || b.id[0] == 'f') { /* e is partly covered by d; f is a frame */
            EXPECT_TRUE(s.near(b.x0 + 2, b.y0 + 2, b.colour)) << b.id << " is " << std::hex << s.rgb(b.x0 + 2, b.y0 + 2);
            continue;
        }
        EXPECT_TRUE(s.near(b.x0 + 2, b.y0 + 2, b.colour)) << b.id << " is " << std::hex << s.rgb(b.x0 + 2, b.y0 + 2);
        EXPECT_TRUE(s.near(b.x1 - 3, b.y1 - 3, b.colour)) << b.id << " is " << std::hex << s.rgb(b.x1 - 3, b.y1 - 3);
    }
    EXPECT_TRUE(s.near(151, 201, 0x202020)) << "f's border is " << std::hex << s.rgb(151, 201);

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    const auto rects = boxesById(chromiumDom(box, browser, "absolute.html", page + kIdBoxScript + "</body></html>"));
    for (const auto &b : boxes) {
        auto it = rects.find(b.id);
        ASSERT_TRUE(it != rects.end() && it->second.size() == 4) << b.id;
        const double want[4] = {double(b.x0), double(b.y0), double(b.x1), double(b.y1)};
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(it->second[i], want[i], 1.0) << b.id << " edge " << i;
    }
}

} // namespace

namespace {

// A marquee draws its content only inside its box: it starts beyond the right edge (nothing
// shows, not even past the box), and after five steps of 10px the block inside shows at x 70-100.
TEST_F(RenderTest, MarqueeContentMovesInsideItsBoxOnly)
{
    StyleValues_installPayloadOps();
    Layout_setStyleOps(&LayoutBasicStyle_ops);
    ASSERT_EQ(Layout_setViewSize(ctx, doc, W, H), 0);
    group(section, 37, "height: 30px");
    Edr_Node *box = group(section, 37);
    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Rule_create(&rule), 0);
    const std::u16string css = u("margin-left: 20px; width: 100px; height: 20px");
    ASSERT_EQ(Css_parseDeclarations(css.c_str(), css.size(), rule), 0);
    MarqueeSettings settings{MARQUEE_BY_SCROLL, MARQUEE_TO_LEFT, 10, 60, 0};
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initMarqueeProperty(&v, &settings);
    ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
    ASSERT_EQ(Edr_Obj_setStyleProps(doc, box, rule), 0);
    group(box, 37, "width: 30px; height: 20px; background-color: rgb(200, 30, 30)");
    ASSERT_EQ(layout(), 0);
    const uint32_t red = 0xC81E1E, white = 0xFFFFFF;
    const Matrix m = scalePan(1, 0, 0);
    {
        Screen s;
        ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
        for (int x : {25, 70, 115, 125, 140})
            EXPECT_TRUE(s.near(x, 40, white)) << x << " is " << std::hex << s.rgb(x, 40);
    }
    MarqueeItem *marquee = nullptr;
    for (DisplayItem *i : items(view(0)))
        if (i->ops == &Layout_marqueeOps)
            marquee = reinterpret_cast<MarqueeItem *>(i);
    ASSERT_NE(marquee, nullptr);
    for (int tick = 0; tick < 50 && marquee->done < 5; tick++) {
        RectList list = nullptr;
        ASSERT_EQ(RectList_create(&list), 0);
        ASSERT_EQ(Marquee_step(doc, list), 0);
        RectList_destroy(&list);
    }
    ASSERT_EQ(marquee->done, 5);
    Screen s;
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_marquee");
    for (auto [x, c] : {std::pair<int, uint32_t>{66, white}, {73, red}, {97, red}, {104, white}, {125, white}})
        EXPECT_TRUE(s.near(x, 40, c)) << x << " is " << std::hex << s.rgb(x, 40);
}

} // namespace

namespace {

// A word-processing page with page borders draws them round its body on every page.
TEST_F(RenderTest, PageBordersDrawRoundTheBodyOfEveryPage)
{
    Layout_setStyleOps(&LayoutBasicStyle_ops);
    Edr_Doc_setKind(doc, EDR_STATE_WORD);
    sectionStyle("width: 200px; height: 240px; margin: 30px 20px; border: 3px solid rgb(200, 30, 30)");
    for (int i = 0; i < 30; i++)
        text(group(section, 37, "font-family: monospace; font-size: 12px; line-height: 20px; margin: 0"),
             "line " + std::to_string(i));
    ASSERT_EQ(layout(), 0);
    const uint32_t red = 0xC81E1E, white = 0xFFFFFF;
    for (int page = 0; page < 2; page++) {
        Screen s;
        const Matrix m = scalePan(1, 0, 0);
        ASSERT_EQ(LayoutView_render(nullptr, doc, 1, page, &m, &s.bitmap, nullptr), 0) << page;
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                       page ? "layout_render_page_border_2" : "layout_render_page_border_1");
        // The body is x 20-180, y 30-210; the 3 px border stands just outside it.
        EXPECT_TRUE(s.near(18, 120, red)) << page;
        EXPECT_TRUE(s.near(181, 120, red)) << page;
        EXPECT_TRUE(s.near(100, 28, red)) << page;
        EXPECT_TRUE(s.near(100, 211, red)) << page;
        EXPECT_TRUE(s.near(15, 120, white)) << page;
        EXPECT_TRUE(s.near(185, 120, white)) << page;
        EXPECT_TRUE(s.near(100, 25, white)) << page;
        EXPECT_TRUE(s.near(100, 215, white)) << page;
        // Text inside it.
        const auto inked = s.ink(20, 30, 180, 210);
        EXPECT_GE(inked[0], 0) << page;
    }
}

// A sheet drawn: a filled cell, the border lines between the cells (double below the first row)
// and the cells' text, where the sheet's geometry puts them.
TEST_F(RenderTest, SpreadsheetGridDrawsFillsLinesAndText)
{
    Layout_setStyleOps(&LayoutBasicStyle_ops);
    ASSERT_EQ(Layout_setViewSize(ctx, doc, W, H), 0);
    auto *src = (Edr_GridSource *)Pal_Mem_calloc(1, sizeof(Edr_GridSource));
    src->rows = 3;
    src->columns = 3;
    Edr_Grid *g = nullptr;
    ASSERT_EQ(Edr_Grid_create(src, &g), 0);
    const int32_t px = 65536 / 96;
    const int32_t heights[] = {30 * px, 30 * px, 30 * px}, widths[] = {60 * px, 60 * px, 60 * px};
    ASSERT_EQ(Edr_Grid_setSheet(g, 3, 3, heights, widths), 0);
    const uint8_t red[4] = {200, 30, 30, 255}, blue[4] = {20, 40, 200, 255};
    ASSERT_EQ(Edr_Grid_setPalette(g, 2, red), 0);
    ASSERT_EQ(Edr_Grid_setPalette(g, 3, blue), 0);
    Edr_GridFill fill{1, 1, 1, 1, {0, 0}, {0, 2}, 1};
    ASSERT_EQ(Edr_Grid_addFill(g, &fill), 0);
    for (int i = 0; i <= 3; i++) {
        Edr_GridLineRun v{0, 2, 1, 3, {0, 0}}, h{0, 2, i == 1 ? 6 : 1, 3, {0, 0}};
        ASSERT_EQ(Edr_Grid_addLineRun(g, 1, i, &v), 0);
        ASSERT_EQ(Edr_Grid_addLineRun(g, 0, i, &h), 0);
    }
    Edr_Rule *plain = nullptr;
    ASSERT_EQ(Edr_Rule_create(&plain), 0);
    ASSERT_EQ(Edr_Grid_addRule(g, plain), 0);
    ASSERT_EQ(Edr_Grid_addCell(g, 0, 2, 1, 1, u"WWWW", 4, nullptr), 0);
    Edr_Node *n = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGrid(doc, section, EDR_POS_LAST_CHILD, &n, g), 0);
    held.push_back(n);
    ASSERT_EQ(layout(), 0);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_grid");
    // The sheet's top-left corner is found by its frame lines: the first inked row and column.
    int left = -1, top = -1;
    for (int y = 0; y < 60 && top < 0; y++)
        if (s.rgb(30, y) != 0xFFFFFF)
            top = y;
    for (int x = 0; x < 40 && left < 0; x++)
        if (s.rgb(x, 15) != 0xFFFFFF)
            left = x;
    ASSERT_GE(left, 0);
    ASSERT_GE(top, 0);
    // Fill of cell (1, 1): x 60-120, y 30-60 from the corner.
    EXPECT_TRUE(s.near(left + 90, top + 45, 0xC81E1E)) << std::hex << s.rgb(left + 90, top + 45);
    EXPECT_TRUE(s.near(left + 30, top + 45, 0xFFFFFF)) << std::hex << s.rgb(left + 30, top + 45);
    // Lines between the cells; the double line below row 0 is thicker than the others.
    auto inked = [&](int x0, int x1, int y) {
        for (int x = x0; x <= x1; x++)
            if (s.rgb(x, y) != 0xFFFFFF)
                return true;
        return false;
    };
    EXPECT_TRUE(inked(left + 59, left + 61, top + 75));
    EXPECT_FALSE(inked(left + 63, left + 117, top + 75));
    auto thickness = [&](int x, int y0) { /* the ink across the line: how much red is missing */
        int n = 0;
        for (int y = y0 - 6; y <= y0 + 6; y++)
            n += 255 - (int)(s.rgb(x, y) >> 16);
        return n;
    };
    EXPECT_GT(thickness(left + 30, top + 30), thickness(left + 30, top + 60));
    // The text of cell (2, 1) is inked inside its cell.
    int ink = 0;
    for (int x = left + 121; x < left + 179; x++)
        for (int y = top + 31; y < top + 59; y++)
            ink += s.rgb(x, y) != 0xFFFFFF ? 1 : 0;
    EXPECT_GT(ink, 20);
}

} // namespace

#include "edr_navigate.h"
#include "event.h"
#include "frameitem.h"
#include "layout_install.h"
#include "wait.h"

namespace {

// A frameset page 240x320: its frames side by side and stacked where its rows and cols put them
// (the rectangles Chromium gives the same frames, within a pixel), each showing its own page.
class FrameRenderTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Frame pages are laid out by their documents' own passes.
        ASSERT_EQ(Layout_installHooks(ctx), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        pages.clear();
        // Frame documents may still be in a pass: the engine's end waits for them, so the hooks
        // stay in the engine until then and only the process-wide services go afterwards.
        RenderTest::TearDown();
        Layout_removeCoreServices();
    }
    // As the program does: the engine's requests for frame pages are loaded into their documents.
    static void onNavigate(Engine_Context *ctx, Event *e, void *, int *)
    {
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        if (r && Html_childLoadOf(r)) {
            EXPECT_EQ(Html_loadChildRequest(ctx, r), 1);
        }
    }
    // The page at file (the sandbox's), parsed for an area of W x H pixels.
    Edr_Doc *framesetPage(const QString &file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const HtmlOpenOptions area{{0, 0}, -1, -1, W * 65536 / 96, H * 65536 / 96};
        return parse(f.readAll().toStdString(), "file://root" + file.toStdString(), &area);
    }
    // Every frame element's frame document has a laid-out first view.
    static bool framesShow(Edr_Doc *d, size_t count)
    {
        Edr_readLock(d);
        size_t shown = 0;
        for (Edr_Node *el : elements(d, {48})) {
            LayoutUnit w = 0, h = 0;
            Layout_frameViewSize(Edr_Node_findFrameChild(el), &w, &h);
            shown += w > 0 && h > 0;
        }
        Edr_readUnlock(d);
        return shown == count;
    }
    // The frame items of the page: their boxes in pixels (left, top, right, bottom), named by
    // the page's frame elements in document order.
    std::map<std::string, std::array<double, 4>> frameBoxes(Edr_Doc *d, const std::vector<std::string> &names)
    {
        std::map<std::string, std::array<double, 4>> out;
        const std::vector<Edr_Node *> order = elements(d, {48});
        LayoutView *v = pageView(d);
        for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next) {
            if (i->ops != &Layout_frameOps)
                continue;
            const size_t k = std::find(order.begin(), order.end(), i->node) - order.begin();
            if (k >= names.size())
                continue;
            const Rect b = Layout_itemBounds(i);
            out[names[k]] = {b.x0 * 96.0 / 65536, -b.y1 * 96.0 / 65536, b.x1 * 96.0 / 65536, -b.y0 * 96.0 / 65536};
        }
        return out;
    }
};

TEST_F(FrameRenderTest, FramesetShowsEachFramesPageInItsPlaceAsChromiumPlacesThem)
{
    TestSandbox box;
    box.writeFile("a.html", "<html><body style='margin:0;background:#c81e1e'><p>a</p></body></html>");
    box.writeFile("b.html", "<html><body style='margin:0'><div style='height:600px;background:#1e3cc8'></div></body></html>");
    box.writeFile("c.html", "<html><body bgcolor='#14a03c'></body></html>");
    const std::string frames =
        "<frameset cols='80,*' frameborder=0 border=0 framespacing=0>"
        "<frame id=a src=a.html frameborder=0>"
        "<frameset rows='40%,*' frameborder=0 border=0 framespacing=0>"
        "<frame id=b src=b.html frameborder=0><frame id=c src=c.html frameborder=0></frameset></frameset>";
    const QString index = box.writeFile("index.html", QByteArray::fromStdString("<html><head></head>" + frames + "</html>"));
    Edr_Doc *d = framesetPage(index);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitUntil([&] { return framesShow(d, 3); }));
    Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
    ASSERT_EQ(layoutPage(d), 0);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_frameset");
    const struct {
        const char *id;
        int x0, y0, x1, y1;
        uint32_t colour;
    } want[] = {{"a", 0, 0, 80, 320, 0xC81E1E}, {"b", 80, 0, 240, 128, 0x1E3CC8}, {"c", 80, 128, 240, 320, 0x14A03C}};
    const auto ours = frameBoxes(d, {"a", "b", "c"});
    for (const auto &f : want) {
        auto it = ours.find(f.id);
        ASSERT_TRUE(it != ours.end()) << f.id;
        const double edges[4] = {double(f.x0), double(f.y0), double(f.x1), double(f.y1)};
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(it->second[i], edges[i], 1.0) << f.id << " edge " << i;
        // Each frame's page colour fills it up to its edges (b's tall page is cut at its frame).
        for (auto p : {std::make_pair(f.x0 + 2, (f.y0 + f.y1) / 2), std::make_pair(f.x1 - 3, f.y1 - 3)})
            EXPECT_TRUE(s.near(p.first, p.second, f.colour))
                << f.id << " at " << p.first << "," << p.second << " is " << std::hex << s.rgb(p.first, p.second);
    }
    // a's text is drawn inside its frame: dark pixels, which a's red page colour is not.
    int textPixels = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 80; x++)
            textPixels += ((s.rgb(x, y) >> 16) & 0xFF) < 0x60;
    EXPECT_GT(textPixels, 5);

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    // The frameset fills an iframe of the same size; the page reads its frames' boxes.
    const QString wrapped = QString::fromStdString("<html><head></head>" + frames + "</html>").toHtmlEscaped();
    const QString dom = chromiumDom(
        box, browser, "chromium.html",
        "<html><head><script>window.addEventListener('load', function () {"
        " var d = document.querySelector('iframe').contentDocument;"
        " d.querySelectorAll('frame').forEach(function (el) {"
        "  var r = el.getBoundingClientRect(); var p = document.createElement('p');"
        "  p.id = el.id; p.setAttribute('data-r', [r.left, r.top, r.right, r.bottom].join(','));"
        "  document.body.appendChild(p); });});</script></head><body style='margin:0'>"
        "<iframe style='border:0;display:block' width=240 height=320 srcdoc=\"" + wrapped.toStdString() +
            "\"></iframe></body></html>");
    const auto rects = boxesById(dom);
    for (const auto &f : want) {
        auto it = rects.find(f.id);
        ASSERT_TRUE(it != rects.end() && it->second.size() == 4) << f.id;
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(it->second[i], ours.at(f.id)[i], 1.0) << f.id << " edge " << i;
    }
}

// Frames keep their default sunken border inside their place (darker left and top, lighter right
// and bottom); a frame without a page keeps its place empty and the next frame stays where it is.
TEST_F(FrameRenderTest, FramesDrawTheirBordersAndKeepTheirPlacesWithoutAPage)
{
    TestSandbox box;
    box.writeFile("a.html", "<html><body bgcolor='#c81e1e'></body></html>");
    const QString index = box.writeFile("index.html", "<frameset cols='*,*,*'><frame src=a.html><frame>"
                                                      "<frame src=a.html></frameset>");
    Edr_Doc *d = framesetPage(index);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitUntil([&] { return framesShow(d, 2); }));
    ASSERT_EQ(layoutPage(d), 0);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_frame_borders");
    const auto boxes = frameBoxes(d, {"a", "empty", "c"});
    ASSERT_EQ(boxes.size(), 2u); /* the empty frame has no page to show */
    EXPECT_NEAR(boxes.at("c")[0], 160 + 2, 1.0);
    EXPECT_TRUE(s.near(0, 160, 0x808080)) << std::hex << s.rgb(0, 160);
    EXPECT_TRUE(s.near(40, 0, 0x808080)) << std::hex << s.rgb(40, 0);
    EXPECT_TRUE(s.near(79, 160, 0xA0A0A0)) << std::hex << s.rgb(79, 160);
    EXPECT_TRUE(s.near(40, 319, 0xA0A0A0)) << std::hex << s.rgb(40, 319);
    EXPECT_TRUE(s.near(40, 160, 0xC81E1E)) << std::hex << s.rgb(40, 160);
    EXPECT_TRUE(s.near(120, 160, 0xFFFFFF)) << std::hex << s.rgb(120, 160);
    EXPECT_TRUE(s.near(200, 160, 0xC81E1E)) << std::hex << s.rgb(200, 160);
}

// Reflowed for the screen, a frameset's frames come one below the other, each as large as its
// page's view (its width no more than the screen's), so nothing needs panning sideways.
// On the screen (fit-width layout) a frameset keeps its columns side by side, each frame as large
// as its page's view, the whole frameset scaled down to the screen's width: here an 80-pixel
// column beside a page 480 pixels wide, 560 pixels in all, drawn at 240 / 560. Before, the
// columns came one below the other.
TEST_F(FrameRenderTest, FitWidthLayoutKeepsColumnsSideBySideScaledToTheWidth)
{
    TestSandbox box;
    box.writeFile("a.html", "<html><body style='margin:0;background:#c81e1e'><div style='height:40px'></div></body></html>");
    box.writeFile("b.html", "<html><body style='margin:0'><div style='width:480px;height:600px;background:#1e3cc8'>"
                            "</div></body></html>");
    const QString index = box.writeFile("index.html", "<frameset cols='80,*' frameborder=0><frame src=a.html "
                                                      "frameborder=0><frame src=b.html frameborder=0></frameset>");
    ASSERT_EQ(Layout_setViewSize(ctx, nullptr, W, H), 0);
    Edr_Doc *d = framesetPage(index);
    ASSERT_NE(d, nullptr);
    // A frame's page may first be laid out at the screen's width, before the frameset's pass gave
    // it its column, and laid out again at the column's width by its own document's next pass.
    auto firstFrameWidth = [&] {
        LayoutUnit w = 0, h = 0;
        Edr_readLock(d);
        const auto frames = elements(d, {48});
        if (!frames.empty())
            Layout_frameViewSize(Edr_Node_findFrameChild(frames[0]), &w, &h);
        Edr_readUnlock(d);
        return Layout_toPx(w);
    };
    ASSERT_TRUE(waitUntil([&] { return framesShow(d, 2) && std::abs(firstFrameWidth() - 80) <= 1; }))
        << "the first frame's page is " << firstFrameWidth() << " pixels wide";
    ASSERT_EQ(layoutPage(d), 0);
    double viewPx[2][2];
    Edr_readLock(d);
    const auto frames = elements(d, {48});
    for (int i = 0; i < 2; i++) {
        LayoutUnit w = 0, h = 0;
        Layout_frameViewSize(Edr_Node_findFrameChild(frames[i]), &w, &h);
        viewPx[i][0] = Layout_toPx(w);
        viewPx[i][1] = Layout_toPx(h);
    }
    Edr_readUnlock(d);
    EXPECT_NEAR(viewPx[1][0], 480, 1.0);
    const double scale = W / (viewPx[0][0] + viewPx[1][0]);
    const auto boxes = frameBoxes(d, {"a", "b"});
    ASSERT_EQ(boxes.size(), 2u);
    const auto &a = boxes.at("a"), &b = boxes.at("b");
    const struct {
        const char *what;
        double got, want;
    } edges[] = {
        {"a left", a[0], 0},
        {"a top", a[1], 0},
        {"a right", a[2], 80 * scale},
        {"a bottom", a[3], viewPx[0][1] * scale},
        {"b left", b[0], a[2]}, /* beside a */
        {"b top", b[1], 0},
        {"b right", b[2], W},
        {"b bottom", b[3], viewPx[1][1] * scale},
    };
    for (const auto &e : edges)
        EXPECT_NEAR(e.got, e.want, 1.0) << e.what;
    Screen s;
    Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_frames_fit_width");
    EXPECT_TRUE(s.near(int(a[2] / 2), 5, 0xC81E1E)) << std::hex << s.rgb(int(a[2] / 2), 5);
    EXPECT_TRUE(s.near(int(b[0]) + 10, 5, 0x1E3CC8)) << std::hex << s.rgb(int(b[0]) + 10, 5);
    EXPECT_TRUE(s.near(236, int(b[3]) - 3, 0x1E3CC8)) << std::hex << s.rgb(236, int(b[3]) - 3);
    EXPECT_TRUE(s.near(int(b[0]) + 10, int(b[3]) + 4, 0xFFFFFF)) << std::hex << s.rgb(int(b[0]) + 10, int(b[3]) + 4);
}

// An iframe stands in its line at its given size (300 by 150 pixels without one) and shows its
// page there; the boxes are Chromium's.
TEST_F(FrameRenderTest, IframesShowTheirPagesInTheLineAsChromiumPlacesThem)
{
    // Standards mode for both engines (Chromium's quirks mode drops the strut of a line that holds
    // only replaced elements).
    const std::string kStrict = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                                "\"http://www.w3.org/TR/html4/strict.dtd\">";
    TestSandbox box;
    box.writeFile("a.html", "<html><body bgcolor='#c81e1e'></body></html>");
    const std::string body = "<div style='height:20px'></div><div style='font-size:16px'>"
                             "<iframe id=f src=a.html width=100 height=50 frameborder=0></iframe>"
                             "<iframe id=g src=a.html frameborder=0></iframe></div>";
    const QString index = box.writeFile(
        "index.html", QByteArray::fromStdString(kStrict + "<html><body style='margin:0'>" + body + "</body></html>"));
    Edr_Doc *d = framesetPage(index);
    ASSERT_NE(d, nullptr);
    Edr_readLock(d);
    const std::vector<Edr_Node *> iframes = elements(d, {60});
    Edr_readUnlock(d);
    ASSERT_EQ(iframes.size(), 2u);
    ASSERT_TRUE(waitUntil([&] {
        Edr_readLock(d);
        int shown = 0;
        for (Edr_Node *el : iframes) {
            LayoutUnit w = 0, h = 0;
            Layout_frameViewSize(Edr_Node_findFrameChild(el), &w, &h);
            shown += w > 0;
        }
        Edr_readUnlock(d);
        return shown == 2;
    }));
    ASSERT_EQ(layoutPage(d), 0);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_iframe");
    std::map<std::string, std::array<double, 4>> ours;
    LayoutView *v = pageView(d);
    for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next)
        if (i->ops == &Layout_frameOps) {
            const Rect b = Layout_itemBounds(i);
            ours[i->node == iframes[0] ? "f" : "g"] = {b.x0 * 96.0 / 65536, -b.y1 * 96.0 / 65536,
                                                       b.x1 * 96.0 / 65536, -b.y0 * 96.0 / 65536};
        }
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_NEAR(ours["f"][2] - ours["f"][0], 100, 1.0);
    EXPECT_NEAR(ours["f"][3] - ours["f"][1], 50, 1.0);
    EXPECT_NEAR(ours["g"][2] - ours["g"][0], 300, 1.0); /* past the line: on the next, cut by the screen */
    EXPECT_TRUE(s.near(50, (int)(ours["f"][1] + 25), 0xC81E1E)) << std::hex << s.rgb(50, (int)(ours["f"][1] + 25));
    EXPECT_TRUE(s.near(100, (int)(ours["g"][1] + 75), 0xC81E1E)) << std::hex << s.rgb(100, (int)(ours["g"][1] + 75));

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    const auto rects = boxesById(chromiumDom(
        box, browser, "chromium.html",
        kStrict + "<html><body style='margin:0; width:240px'>" + body + kIdBoxScript + "</body></html>"));
    for (const char *id : {"f", "g"}) {
        auto it = rects.find(id);
        ASSERT_TRUE(it != rects.end() && it->second.size() == 4) << id;
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(it->second[i], ours[id][i], 1.0) << id << " edge " << i;
    }
}

// A page with today's short document type is laid out in standards mode, as Chromium lays it out:
// a given width is the content's, borders and padding come outside it.
TEST_F(RenderTest, ShortDocumentTypeMeansStandardsBoxesAsInChromium)
{
    const std::string page = "<!DOCTYPE html><html><body style=\"margin: 0; width: 240px\">"
                             "<div id=a style=\"width: 100px; height: 20px; padding: 10px; border: 5px solid #202020; "
                             "background: #c81e1e\"></div><div id=b style=\"width: 50%; height: 10px; padding: 0 4px; "
                             "background: #1e3cc8\"></div>";
    Edr_Doc *doc = htmlPage(page + "</body></html>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Edr_Doc_getLayoutMode(doc), 0);
    Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
    ASSERT_EQ(layoutPage(doc), 0);
    std::map<std::string, std::array<double, 4>> ours;
    Edr_readLock(doc);
    const auto divs = elements(doc, {37});
    Edr_readUnlock(doc);
    ASSERT_EQ(divs.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        Rect r;
        ASSERT_EQ(LayoutView_nodeBox(nullptr, doc, 0, 0, divs[i], &r), 0);
        ours[i ? "b" : "a"] = {r.x0 / 65536.0, r.y0 / 65536.0, r.x1 / 65536.0, r.y1 / 65536.0};
    }
    EXPECT_NEAR(ours["a"][2] - ours["a"][0], 130, 1.0);
    EXPECT_NEAR(ours["a"][3] - ours["a"][1], 50, 1.0);
    EXPECT_NEAR(ours["b"][2] - ours["b"][0], 128, 1.0);

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    const auto rects = boxesById(chromiumDom(box, browser, "standards.html", page + kIdBoxScript + "</body></html>"));
    for (const char *id : {"a", "b"}) {
        auto it = rects.find(id);
        ASSERT_TRUE(it != rects.end() && it->second.size() == 4) << id;
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(it->second[i], ours[id][i], 1.0) << id << " edge " << i;
    }
}

// Absolutely positioned boxes inside a positioned block are placed against its padding box: by
// left and top, by right and bottom, stretched between top and bottom without a height; a fixed
// box inside it is placed against the page. Boxes as Chromium's, colours in the render.
TEST_F(RenderTest, PositionedParentContainsItsAbsoluteBoxesAsInChromium)
{
    const std::string body =
        "<div id=p style=\"position: relative; margin: 30px 10px 0 20px; padding: 5px; border: 3px solid #202020; "
        "height: 150px; background: #e0e0e0\">"
        "<div id=a style=\"position: absolute; left: 10px; top: 20px; width: 40px; height: 30px; "
        "background: #c81e1e\"></div>"
        "<div id=b style=\"position: absolute; right: 0; bottom: 0; width: 50px; height: 20px; "
        "background: #1e3cc8\"></div>"
        "<div id=c style=\"position: absolute; left: 100px; top: 10px; bottom: 40px; width: 20px; "
        "background: #14a03c\"></div>"
        "<div id=d style=\"position: fixed; left: 5px; top: 5px; width: 10px; height: 10px; "
        "background: #e0c020\"></div></div>";
    const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                             "\"http://www.w3.org/TR/html4/strict.dtd\">"
                             "<html><head><meta charset=utf-8></head><body style=\"margin: 0; width: 240px\">" + body;
    Edr_Doc *doc = htmlPage(page + "</body></html>");
    ASSERT_NE(doc, nullptr);
    Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
    ASSERT_EQ(layoutPage(doc), 0);
    Screen s;
    const Matrix m = scalePan(1, 0, 0);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_render_absolute_contained");
    const struct {
        const char *id;
        int x0, y0, x1, y1;
        uint32_t colour;
    } want[] = {{"p", 20, 30, 230, 196, 0x202020}, {"a", 33, 53, 73, 83, 0xC81E1E}, {"b", 177, 173, 227, 193, 0x1E3CC8},
                {"c", 123, 43, 143, 153, 0x14A03C}, {"d", 5, 5, 15, 15, 0xE0C020}};
    Edr_readLock(doc);
    const auto divs = elements(doc, {37});
    Edr_readUnlock(doc);
    ASSERT_EQ(divs.size(), 5u);
    std::map<std::string, std::array<double, 4>> ours;
    for (size_t i = 0; i < 5; i++) {
        Rect r;
        ASSERT_EQ(LayoutView_nodeBox(nullptr, doc, 0, 0, divs[i], &r), 0) << want[i].id;
        ours[want[i].id] = {r.x0 / 65536.0, r.y0 / 65536.0, r.x1 / 65536.0, r.y1 / 65536.0};
    }
    for (const auto &w : want) {
        const double edges[4] = {double(w.x0), double(w.y0), double(w.x1), double(w.y1)};
        if (w.id[0] != 'p') { /* the parent's node box also holds the fixed box */
            for (int i = 0; i < 4; i++)
                EXPECT_NEAR(ours[w.id][i], edges[i], 1.0) << w.id << " edge " << i;
        }
        EXPECT_TRUE(s.near(w.x0 + 1, w.y0 + 1, w.colour)) << w.id << " is " << std::hex << s.rgb(w.x0 + 1, w.y0 + 1);
        EXPECT_TRUE(s.near(w.x1 - 2, w.y1 - 2, w.colour)) << w.id << " is " << std::hex << s.rgb(w.x1 - 2, w.y1 - 2);
    }

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    TestSandbox box;
    const auto rects = boxesById(chromiumDom(box, browser, "contained.html", page + kIdBoxScript + "</body></html>"));
    for (const auto &w : want) {
        auto it = rects.find(w.id);
        ASSERT_TRUE(it != rects.end() && it->second.size() == 4) << w.id;
        const double edges[4] = {double(w.x0), double(w.y0), double(w.x1), double(w.y1)};
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(it->second[i], edges[i], 1.0) << w.id << " edge " << i;
    }
}

// A marquee element of a real page scrolls: its attributes give the marquee value, so its
// content is held by a marquee item moving by its scroll amount.
TEST_F(RenderTest, MarqueeElementOfAPageBecomesAMovingMarquee)
{
    Edr_Doc *doc = htmlPage("<html><body style=\"margin: 0\"><marquee scrollamount=10 scrolldelay=100 "
                            "direction=right>Breaking news</marquee><p>after</p></body></html>");
    ASSERT_NE(doc, nullptr);
    LayoutView *v = pageView(doc);
    ASSERT_NE(v, nullptr);
    const MarqueeItem *m = nullptr;
    for (DisplayItem *i = v->items; i && !m; i = i->next)
        if (i->ops == &Layout_marqueeOps)
            m = reinterpret_cast<const MarqueeItem *>(i);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value.behaviour, MARQUEE_BY_SCROLL);
    EXPECT_EQ(m->value.direction, MARQUEE_TO_RIGHT);
    EXPECT_EQ(m->value.amount, 10);
    EXPECT_EQ(m->value.delay, 100);
    ASSERT_NE(m->content, nullptr);
    EXPECT_EQ(Layout_itemKind(m->content), ITEM_KIND_TEXT);
}

} // namespace
