// Pictures of HTML pages: <img> elements load their PNG, JPEG and GIF files through the image
// library (relative and absolute file addresses), take their given or natural size where headless
// Chromium puts them, and draw their pixels into a 240x320 RGB565 screen; a damaged and a missing
// file show the broken-picture frame; a picture without a given size takes its room once its size
// is known; background pictures tile their boxes as Chromium tiles them. The pictures are made by
// PIL in the test.
// The parser's header names a field "slots": it comes before Qt's keywords are defined.
#include "peerskip.h"
#include "html_fixture.h"
#include "readable_lines.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "background.h"
#include "chromium.h"
#include "displaylist.h"
#include "edr_events.h"
#include "edr_url.h"
#include "font.h"
#include "image.h"
#include "layout_view.h"
#include "pal_mem.h"
#include "screenshot.h"
#include "urlservices.h"

#include "screen565.h"

namespace {

enum { W = 240, H = 320 };

struct Screen : TestScreen565 {
    bool near(int x, int y, uint32_t want, int tolerance = 24) const
    {
        const uint32_t got = rgb(x, y);
        for (int k = 0; k < 3; k++) {
            const int a = int((got >> (8 * k)) & 0xFF), b = int((want >> (8 * k)) & 0xFF);
            if (std::abs(a - b) > tolerance)
                return false;
        }
        return true;
    }
    // Pixels inside the area that are not white.
    int inked(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(int(H), y1); y++)
            for (int x = std::max(0, x0); x < std::min(int(W), x1); x++)
                n += rgb(x, y) != 0xFFFFFF;
        return n;
    }
    QImage image() const
    {
        return QImage(reinterpret_cast<const uchar *>(pixels.data()), W, H, W * 2, QImage::Format_RGB16).copy();
    }
};


const uint32_t kRed = 0xC81E1E, kYellow = 0xE6C814, kBlue = 0x1E3CC8, kBlack = 0x000000, kGreen = 0x14A03C;

} // namespace

class PictureTest : public HtmlLayoutTest {
protected:
    TestSandbox box;

    void beforeInit() override
    {
        HtmlLayoutTest::beforeInit();
        ASSERT_EQ(Font_installEngineModule(ctx), 0);
        ASSERT_EQ(Image_installEngineModules(ctx), 0);
        fontFolder = u"file://root" + u(LAYOUT_TEST_FONT_FOLDER) + u"/";
        dataFolder = u(LAYOUT_TEST_IMAGE_DATA);
    }
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        ASSERT_EQ(Render_createState(ctx), 0);
        Layout_setFontOps(nullptr);
        // The pictures: two colours each, so a flipped or cut picture shows.
        const std::string script = box.path("pictures.py").toStdString();
        std::ofstream(script) << "import sys\n"
                                 "from PIL import Image\n"
                                 "d = sys.argv[1]\n"
                                 "a = Image.new('RGB', (40, 30), (200, 30, 30))\n"
                                 "a.paste((230, 200, 20), (0, 15, 40, 30))\n"
                                 "a.save(d + '/a.png')\n"
                                 "b = Image.new('RGB', (50, 20), (30, 60, 200))\n"
                                 "b.paste((0, 0, 0), (25, 0, 50, 20))\n"
                                 "b.save(d + '/b.jpg', quality=95)\n"
                                 "c = Image.new('RGB', (30, 30), (20, 160, 60))\n"
                                 "c.save(d + '/c.gif')\n"
                                 "t = Image.new('RGB', (16, 16), (200, 30, 30))\n"
                                 "t.paste((30, 60, 200), (8, 0, 16, 8))\n"
                                 "t.paste((20, 160, 60), (0, 8, 8, 16))\n"
                                 "t.paste((230, 200, 20), (8, 8, 16, 16))\n"
                                 "t.save(d + '/t.png')\n";
        ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + box.path("").toStdString()).c_str()), 0);
        box.writeFile("broken.png", QByteArray("\x89PNG\r\n\x1a\n this is no picture", 28));
    }
    void TearDown() override
    {
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        pages.clear();
        Render_destroyState(ctx);
        HtmlLayoutTest::TearDown();
    }
    // The engine reads the machine's own files under the host "root".
    std::string fileUrl(const char *name) { return "file://root" + box.path(name).toStdString(); }
    // The page parsed as if read from the sandbox, so that relative addresses resolve there.
    Edr_Doc *parseAt(const std::string &html)
    {
        Edr_Doc *d = parse(html, fileUrl("page.html"));
        if (!d)
            return nullptr;
        EXPECT_EQ(Layout_setViewSize(ctx, d, W, H), 0);
        return d;
    }
    static std::vector<Edr_Node *> resources(Edr_Doc *d)
    {
        std::vector<Edr_Node *> r;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) == EDR_NODE_RESOURCE)
                r.push_back(n);
        });
        return r;
    }
    // The resources of the document's background pictures (the first numbered groups').
    static std::vector<Edr_Node *> backgroundResources(Edr_Doc *d)
    {
        std::vector<Edr_Node *> r;
        for (int32_t n = 1; n < 64; n++) {
            Edr_Node *g = nullptr;
            Edr_Doc_findNumberedGroup(d, n, &g);
            if (!g)
                continue;
            if (Edr_Node *c = Edr_Node_getFirstChild(g))
                r.push_back(c);
            Edr_Obj_release(d, g);
        }
        return r;
    }
    // Runs the document's queued changes (the loads' starts and ends) until no picture loads,
    // then waits for the manager's passes to be over (one begun before the sizes were known would
    // leave the page's view as it laid it out).
    bool settle(Edr_Doc *d)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            Edr_ChangeQueue_run(d, 1);
            bool loading = false;
            for (Edr_Node *n : resources(d))
                loading |= Edr_Obj_getResourceState(d, n) == 4;
            for (Edr_Node *n : backgroundResources(d))
                loading |= Edr_Obj_getResourceState(d, n) == 4;
            if (!loading)
                return quietPassCount(d) >= 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The box of the picture of the img element with that id, in screen pixels.
    static std::vector<double> pictureBox(Edr_Doc *d, Edr_Node *img)
    {
        Edr_Node *res = nullptr;
        for (Edr_Node *c = Edr_Node_getFirstChild(img); c; c = c->next)
            if (Edr_Node_getType(c) == EDR_NODE_RESOURCE)
                res = c;
        Rect r{};
        if (!res || LayoutView_nodeBox(nullptr, d, 0, 0, res, &r) != 0 || Rect_isEmpty(&r))
            return {};
        return {r.x0 / 65536.0, r.y0 / 65536.0, r.x1 / 65536.0, r.y1 / 65536.0};
    }
    // Chromium's 240x320 screenshot of the page, written into the sandbox under that name.
    QImage chromiumShot(const std::string &browser, const std::string &page, const QString &name)
    {
        QImage shot = chromiumScreenshot(box, browser, page, name);
        EXPECT_FALSE(shot.isNull()) << "the browser made no screenshot";
        return shot;
    }
    Edr_Node *byId(Edr_Doc *d, const char *id)
    {
        Edr_Node *found = nullptr;
        const std::u16string want = u(id);
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            char16_t *v = nullptr;
            if (!found && Edr_Node_getType(n) == EDR_NODE_GROUP && Edr_Obj_getId(d, n, &v) == 0 && v) {
                if (std::u16string(v) == want)
                    found = n;
            }
            Pal_Mem_free(v);
        });
        return found;
    }
};

TEST_F(PictureTest, PicturesTakeChromiumsBoxesAndDrawTheirPixels)
{
    const std::string body =
        "<p style=\"margin: 0\"><img id=a src=\"a.png\"><img id=b src=\"b.jpg\" width=100 height=40></p>"
        "<p style=\"margin: 0\"><img id=c src=\"" + fileUrl("c.gif") + "\" style=\"width: 60px\">"
        "<img id=e src=\"missing.png\" alt=\"Gone\" width=50 height=30></p>"
        "<p style=\"margin: 0\"><img id=d src=\"broken.png\" alt=\"Broken\"></p>";
    const std::string style = "<style>body { font-family: 'DejaVu Sans'; font-size: 16px; margin: 0 }</style>";
    Edr_Doc *page = parseAt("<!DOCTYPE html><html><head>" + style + "</head><body>" + body + "</body></html>");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(resources(page).size(), 5u);

    // Before the pictures' sizes are known, only the ones with a given size take room. The
    // pictures load on the engine's workers, which may have read the first one's size before this
    // layout; then it takes its room and the second picture follows it.
    ASSERT_EQ(layoutPage(page), 0);
    Edr_Node *a = byId(page, "a"), *b = byId(page, "b"), *c = byId(page, "c"), *d = byId(page, "d"),
             *e = byId(page, "e");
    ASSERT_TRUE(a && b && c && d && e);
    const std::vector<double> first = pictureBox(page, a);
    ASSERT_EQ(pictureBox(page, b).size(), 4u);
    EXPECT_NEAR(pictureBox(page, b)[0], first.empty() ? 0 : first[2], 0.01)
        << (first.empty() ? "the first picture takes no room yet" : "the second picture follows the first");

    ASSERT_TRUE(settle(page)) << "the pictures never finished loading";
    for (Edr_Node *n : resources(page))
        EXPECT_EQ(Edr_Obj_getResourceState(page, n), n->parent == d || n->parent == e ? 1 : 2);
    ASSERT_EQ(layoutPage(page), 0);
    Screen s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, page, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(s.image(), "layout_pictures");

    std::map<std::string, std::vector<double>> ours;
    for (const char *id : {"a", "b", "c", "d", "e"})
        ours[id] = pictureBox(page, byId(page, id));
    // Natural, given and proportional sizes.
    const std::pair<const char *, std::pair<double, double>> sizes[] = {
        {"a", {40, 30}}, {"b", {100, 40}}, {"c", {60, 60}}, {"e", {50, 30}}};
    for (const auto &sz : sizes) {
        SCOPED_TRACE(sz.first);
        const std::vector<double> &r = ours[sz.first];
        ASSERT_EQ(r.size(), 4u);
        EXPECT_NEAR(r[2] - r[0], sz.second.first, 0.02);
        EXPECT_NEAR(r[3] - r[1], sz.second.second, 0.02);
    }

    // Pixels: the two halves of each picture, the scaled ones included.
    auto at = [&](const char *id, double fx, double fy) {
        const std::vector<double> &r = ours[id];
        return std::pair<int, int>{int(r[0] + fx * (r[2] - r[0])), int(r[1] + fy * (r[3] - r[1]))};
    };
    const struct {
        const char *id;
        double fx, fy;
        uint32_t colour;
    } probes[] = {{"a", 0.5, 0.2, kRed},  {"a", 0.5, 0.8, kYellow}, {"a", 0.05, 0.05, kRed}, {"a", 0.95, 0.95, kYellow},
                  {"b", 0.2, 0.5, kBlue}, {"b", 0.8, 0.5, kBlack},  {"b", 0.05, 0.1, kBlue}, {"c", 0.5, 0.5, kGreen},
                  {"c", 0.04, 0.96, kGreen}, {"c", 0.96, 0.04, kGreen}};
    for (const auto &p : probes) {
        auto [x, y] = at(p.id, p.fx, p.fy);
        EXPECT_TRUE(s.near(x, y, p.colour)) << p.id << " at " << x << "," << y << " is " << std::hex << s.rgb(x, y);
    }
    // Nothing is drawn beyond a picture's edges.
    EXPECT_TRUE(s.near(int((ours["c"][0] + ours["c"][2]) / 2), int(ours["c"][1]) - 1, 0xFFFFFF, 4));
    // The damaged and the missing file show a frame (and the alternative text) in their boxes.
    for (const char *id : {"d", "e"}) {
        SCOPED_TRACE(id);
        const std::vector<double> &r = ours[id];
        ASSERT_EQ(r.size(), 4u);
        EXPECT_GT(s.inked(int(r[0]), int(r[1]), int(r[2]), int(r[3])), 20);
    }
    EXPECT_GT(ours["d"][2] - ours["d"][0], 40) << "the frame makes room for \"Broken\"";

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    // The browser names the same file without the engine's host.
    std::string theirBody = body;
    const std::string ourUrl = fileUrl("c.gif");
    theirBody.replace(theirBody.find(ourUrl), ourUrl.size(), "file://" + box.path("c.gif").toStdString());
    const std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8>" + style + "</head><body style=\"width: 240px\">" +
                             theirBody + kIdBoxScript + "</body></html>";
    const QString dom = chromiumDom(box, browser, "page.html", html);
    ASSERT_FALSE(dom.isEmpty());
    std::map<std::string, std::vector<double>> theirs = boxesById(dom);
    // The loaded pictures sit where the browser puts them; the line below pictures may stand up
    // to 2 px off (the font's line height). (The browser draws a broken picture with its
    // alternative text as an inline box of the text's size, whatever size it was given; this
    // viewer keeps the given size and draws the frame in it.)
    for (const char *id : {"a", "b", "c"}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(theirs[id].size(), 4u) << dom.toStdString();
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(ours[id][k], theirs[id][k], k % 2 ? 2.5 : 0.5) << k;
    }
}

TEST_F(PictureTest, ALinePictureWiderThanTheRoomLeftStartsTheNextLine)
{
    const std::string body = "<p style=\"margin: 0\">Some words <img id=a src=\"a.png\" style=\"width: 200px\"></p>";
    Edr_Doc *page = parseAt("<!DOCTYPE html><html><body style=\"margin: 0; font-family: 'DejaVu Sans'\">" + body +
                            "</body></html>");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(settle(page));
    ASSERT_EQ(layoutPage(page), 0);
    std::vector<double> r = pictureBox(page, byId(page, "a"));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[0], 0, 0.01);
    EXPECT_GT(r[1], 10) << "below the words' line";
    EXPECT_NEAR(r[2] - r[0], 200, 0.02);
    EXPECT_NEAR(r[3] - r[1], 150, 0.02);
}

// Background pictures named by a style sheet, a style attribute, the shorthand and the background
// attribute tile the padding box from where background-position puts the first tile, in the
// directions background-repeat allows, above the background colour: the screen matches
// Chromium's screenshot of the same page. The tile has four coloured quarters, so an offset,
// a flip or a missing row shows.
TEST_F(PictureTest, BackgroundPicturesTileTheirBoxesAsChromiumDoes)
{
    const std::string page =
        "<!DOCTYPE html><html><head><style>body { margin: 0 } div { width: 100px; height: 50px; margin: 0 0 6px 0 }"
        " .k { background: url(t.png) no-repeat 50% 50% }</style></head><body>"
        "<div style=\"background-image: url(t.png)\"></div>"
        "<div class=k></div>"
        "<div style=\"background: url(t.png) repeat-x 10px 5px\"></div>"
        "<div style=\"background: #ccc url(t.png) repeat-y 100% 100%\"></div>"
        "<div style=\"background: url(t.png) no-repeat -4px -6px; width: 30px; height: 20px; padding: 5px;"
        " border: 3px solid #000\"></div>"
        "<table background=t.png cellspacing=0 cellpadding=0 style=\"width: 70px; height: 40px\"><tr><td></td></tr>"
        "</table></body></html>";
    Edr_Doc *d = parseAt(page);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(backgroundResources(d).size(), 6u) << "one picture for each rule and the attribute";
    ASSERT_TRUE(settle(d)) << "the pictures never finished loading";
    for (Edr_Node *n : backgroundResources(d))
        EXPECT_EQ(Edr_Obj_getResourceState(d, n), 2);
    ASSERT_EQ(layoutPage(d), 0);
    Screen s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(s.image(), "layout_backgrounds");

    // Without the browser: the first tile of the first block at the top left, upright.
    EXPECT_TRUE(s.near(2, 2, kRed)) << std::hex << s.rgb(2, 2);
    EXPECT_TRUE(s.near(12, 2, kBlue)) << std::hex << s.rgb(12, 2);
    EXPECT_TRUE(s.near(2, 12, kGreen)) << std::hex << s.rgb(2, 12);
    EXPECT_TRUE(s.near(98, 48, kRed)) << std::hex << s.rgb(98, 48) << " (tiles cover the block)";

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    const QImage theirs = chromiumShot(browser, page, "chromium");
    ASSERT_FALSE(theirs.isNull());
    saveScreenshot(theirs, "layout_backgrounds_chromium");
    // Block by block (the browser's boxes: 56 pixels apart, the bordered one 36 by 26 wide and
    // tall plus its border, the table 70 by 40), the share of pixels whose colour differs.
    const struct {
        int x0, y0, x1, y1;
    } areas[] = {{0, 0, 100, 50}, {0, 56, 100, 106}, {0, 112, 100, 162}, {0, 168, 100, 218}, {0, 224, 46, 270},
                 {0, 276, 70, 316}};
    for (const auto &a : areas) {
        SCOPED_TRACE(a.y0);
        int differ = 0;
        for (int y = a.y0; y < a.y1; y++)
            for (int x = a.x0; x < a.x1; x++)
                differ += !s.near(x, y, theirs.pixel(x, y) & 0xFFFFFF);
        EXPECT_LE(differ, (a.x1 - a.x0) * (a.y1 - a.y0) / 50) << differ << " pixels differ";
    }
}

// A list's list-style-image draws its picture as each item's marker where Chromium draws it: on
// the line's baseline, its right edge 7 pixels left of the content, in lines of any height; an
// item whose picture cannot be loaded falls back to its list-style-type.
TEST_F(PictureTest, ListPictureMarkersStandWhereChromiumDrawsThem)
{
    const std::string page =
        "<!DOCTYPE html><html><body style=\"margin: 0\"><ul style=\"margin: 0; padding-left: 60px; "
        "list-style-image: url(t.png); font: 16px/20px 'DejaVu Sans Mono'\"><li>one</li>"
        "<li style=\"font-size: 40px; line-height: 50px\">two</li></ul>"
        "<ul style=\"margin: 0; padding-left: 60px; list-style: square url(missing.png); "
        "font: 16px/20px 'DejaVu Sans Mono'\"><li>three</li></ul></body></html>";
    Edr_Doc *d = parseAt(page);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(settle(d)) << "the pictures never finished loading";
    ASSERT_EQ(layoutPage(d), 0);
    Screen s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(s.image(), "layout_list_pictures");
    // The pixels of one colour in the marker column (left of the content at 60), as boxes.
    auto boxes = [](auto colourAt, uint32_t want) {
        std::vector<std::array<int, 4>> found; /* x0, y0, x1, y1 of each run of rows */
        for (int y = 0; y < H; y++) {
            int x0 = -1, x1 = -1;
            for (int x = 0; x < 60; x++)
                if (colourAt(x, y, want)) {
                    if (x0 < 0)
                        x0 = x;
                    x1 = x;
                }
            if (x0 < 0)
                continue;
            if (!found.empty() && found.back()[3] == y - 1)
                found.back()[3] = y;
            else
                found.push_back({x0, y, x1, y});
        }
        return found;
    };
    const auto ours = boxes([&](int x, int y, uint32_t c) { return s.near(x, y, c); }, kRed);
    ASSERT_EQ(ours.size(), 2u) << "one picture per item of the first list";
    EXPECT_EQ(ours[0][2] - ours[0][0], 7);
    EXPECT_EQ(ours[0][2] + 8, 52) << "the picture's right edge 7 pixels left of the content";
    // The second list's picture is missing: its square marker shows, black, left of the content.
    int dark = 0;
    for (int y = 70; y < 90; y++)
        for (int x = 30; x < 60; x++)
            dark += s.near(x, y, kBlack, 80);
    EXPECT_GT(dark, 4) << "the square stands in for the missing picture";

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    const QImage theirs = chromiumShot(browser, page, "markers");
    ASSERT_FALSE(theirs.isNull());
    saveScreenshot(theirs, "layout_list_pictures_chromium");
    auto near = [&](int x, int y, uint32_t want) {
        const uint32_t got = theirs.pixel(x, y) & 0xFFFFFF;
        for (int k = 0; k < 3; k++)
            if (std::abs(int((got >> (8 * k)) & 0xFF) - int((want >> (8 * k)) & 0xFF)) > 24)
                return false;
        return true;
    };
    for (uint32_t colour : {kRed, kYellow}) {
        SCOPED_TRACE(colour);
        const auto mine = boxes([&](int x, int y, uint32_t c) { return s.near(x, y, c); }, colour);
        const auto chromes = boxes(near, colour);
        ASSERT_EQ(mine.size(), chromes.size());
        for (size_t k = 0; k < mine.size(); k++)
            for (int j = 0; j < 4; j++)
                EXPECT_NEAR(mine[k][j], chromes[k][j], 1) << "marker " << k << " edge " << j;
    }
}

// Plain pictures of 16 pixels (layout keeps them 10922 units, two thirds of a unit short) cover
// exactly 16 by 16 screen pixels where Chromium draws them: side by side without a gap, at the top
// of the page, and further in and down.
TEST_F(PictureTest, SixteenPixelPicturesCoverTheirPixelsAsChromiumDoes)
{
    std::string imgs;
    for (const char *id : {"p0", "p1", "p2", "p3", "p4"})
        imgs += std::string("<img id=") + id + " src=t.png width=16 height=16>";
    const std::string page = "<!DOCTYPE html><html><body style=\"margin: 0\">"
                             "<div style=\"font-size: 0; line-height: 0\">" + imgs + "</div>"
                             "<div style=\"font-size: 0; line-height: 0; padding: 29px 0 0 13px\">"
                             "<img id=q src=t.png width=16 height=16></div></body></html>";
    Edr_Doc *d = parseAt(page);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(settle(d)) << "the pictures never finished loading";
    ASSERT_EQ(layoutPage(d), 0);
    Screen s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(s.image(), "layout_sixteen");
    EXPECT_EQ(s.inked(0, 0, W, H), 6 * 16 * 16) << "every picture 16 by 16 pixels";
    // Without the browser: the row's quarters from the page's top-left pixel on, no gap between.
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(s.near(16 * k, 0, kRed)) << std::hex << s.rgb(16 * k, 0);
        EXPECT_TRUE(s.near(16 * k + 15, 15, kYellow)) << std::hex << s.rgb(16 * k + 15, 15);
    }

    std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    const QImage theirs = chromiumShot(browser, page, "sixteen");
    ASSERT_FALSE(theirs.isNull());
    saveScreenshot(theirs, "layout_sixteen_chromium");
    // The row at the page's top, pixel for pixel.
    int theirInk = 0, differ = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < W; x++) {
            const uint32_t p = theirs.pixel(x, y) & 0xFFFFFF;
            theirInk += p != 0xFFFFFF;
            differ += !s.near(x, y, p);
        }
    EXPECT_EQ(theirInk, 5 * 16 * 16);
    EXPECT_EQ(differ, 0) << "pixels where the browser draws another colour";
    // The further picture covers exactly the pixels its box rounds to.
    const std::vector<double> q = pictureBox(d, byId(d, "q"));
    ASSERT_EQ(q.size(), 4u);
    const int qx = int(std::lround(q[0])), qy = int(std::lround(q[1]));
    EXPECT_EQ(s.inked(qx, qy, qx + 16, qy + 16), 16 * 16);
    EXPECT_EQ(s.inked(0, 20, W, H), 16 * 16);
    // Where the browser puts it: a line of zero-sized text with no line height is as tall as the
    // picture alone.
    int theirX = W, theirY = H;
    for (int y = 20; y < H; y++)
        for (int x = 0; x < W; x++)
            if ((theirs.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                theirX = std::min(theirX, x);
                theirY = std::min(theirY, y);
            }
    EXPECT_EQ(qx, theirX);
    EXPECT_EQ(qy, theirY);
}

// A background that names no loadable picture (a missing or damaged file, a picture turned off
// again by a later rule, a number no picture has) adds nothing and the page still lays out; a
// secure page loads no plain-http background.
TEST_F(PictureTest, BackgroundsWithoutADrawablePictureAddNothing)
{
    Edr_Doc *d = parseAt("<html><body style=\"margin: 0\">"
                         "<div style=\"background: url(missing.png); width: 50px; height: 20px\"></div>"
                         "<div style=\"background: url(broken.png); width: 50px; height: 20px\"></div>"
                         "<div style=\"background: url(t.png); background-image: none; height: 20px\"></div>"
                         "</body></html>");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(backgroundResources(d).size(), 2u) << "the picture turned off is not loaded";
    ASSERT_TRUE(settle(d));
    for (Edr_Node *n : backgroundResources(d))
        EXPECT_EQ(Edr_Obj_getResourceState(d, n), 1) << "finished without a picture";
    ASSERT_EQ(layoutPage(d), 0);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    for (DisplayItem *i = v->items; i; i = i->next)
        EXPECT_NE(i->ops, &Layout_backgroundOps);

    // A number without a picture.
    Layout L{};
    L.doc = d;
    L.ops = Layout_styleOps();
    BackgroundSpec spec{};
    spec.reference = 4000;
    spec.area = Rect{0, -65536, 65536, 0};
    BoxList *list = BoxList_create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Background_addItem(&L, &spec, nullptr, list), 0);
    EXPECT_FALSE(BoxList_hasItems(list));
    BoxList_destroy(list);

    Edr_Doc *secure = parse("<html><body><div style=\"background: url(http://example.invalid/a.png)\"></div>"
                            "<table background=\"http://example.invalid/b.png\"><tr><td>x</td></tr></table>"
                            "</body></html>",
                            "https://example.invalid/page.html");
    ASSERT_NE(secure, nullptr);
    EXPECT_TRUE(backgroundResources(secure).empty());
}

// The first tile's place: lengths from the area's left and top edges, percentages align the same
// point of picture and area (50% centres it whatever the sizes).
TEST(BackgroundTile, PositionsFromTheLeftAndTopEdges)
{
    const Rect area{1000, -9000, 9000, -1000}; /* 8000 wide and tall, top at -1000 */
    const Rect picture{0, 0, 2000, 1000};
    const struct {
        int32_t xIsLength, x, yIsLength, y;
        Point want;
    } cases[] = {
        {1, 0, 1, 0, {1000, -2000}},                          /* top left */
        {1, 500, 1, 300, {1500, -2300}},                      /* lengths in */
        {0, 50 << 16, 0, 50 << 16, {4000, -5500}},            /* centred */
        {0, 100 << 16, 0, 100 << 16, {7000, -9000}},          /* bottom right */
        {0, 0, 0, 100 << 16, {1000, -9000}},                  /* bottom left */
        {1, -700, 0, 0, {300, -2000}},                        /* a negative length */
    };
    for (const auto &c : cases) {
        BackgroundSpec spec{};
        spec.area = area;
        spec.xIsLength = c.xIsLength;
        spec.x = c.x;
        spec.yIsLength = c.yIsLength;
        spec.y = c.y;
        Point p{};
        Background_placeTile(&spec, &picture, &p);
        EXPECT_EQ(p.x, c.want.x) << c.x;
        EXPECT_EQ(p.y, c.want.y) << c.y;
    }
}

// A picture drawn from a coarse decoding (the image library decodes a picture far larger than
// the screen at a fraction of its pixels) leaves the page's drawing short of its final form, and
// the drawing says so; a page whose picture is decoded whole draws complete and says nothing.
// Both pictures are shown at their own size.
TEST_F(PictureTest, APictureDrawnFromACoarseDecodingReportsPendingItems)
{
    const std::string script = box.path("big.py").toStdString();
    std::ofstream(script) << "import sys\n"
                             "from PIL import Image\n"
                             "a = Image.new('RGB', (400, 300), (200, 30, 30))\n"
                             "a.paste((30, 60, 200), (120, 0, 400, 300))\n"
                             "a.save(sys.argv[1] + '/whole.jpg', quality=90)\n"
                             "b = Image.new('RGB', (1024, 768), (200, 30, 30))\n"
                             "b.paste((30, 60, 200), (120, 0, 1024, 768))\n"
                             "b.save(sys.argv[1] + '/coarse.jpg', quality=90)\n";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + box.path("").toStdString()).c_str()), 0);
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    auto pageOf = [&](const char *file) {
        Edr_Doc *page = parseAt(std::string("<!DOCTYPE html><html><body style=\"margin: 0\"><img src=\"") + file +
                                "\"></body></html>");
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(page && settle(page)) << "the picture never finished loading";
        EXPECT_TRUE(page && layoutPage(page) == 0);
        return page;
    };

    Edr_Doc *whole = pageOf("whole.jpg");
    ASSERT_FALSE(HasFailure());
    Screen full;
    int32_t pending = 0;
    ASSERT_EQ(LayoutView_render(nullptr, whole, 0, 0, &m, &full.bitmap, nullptr, &pending), 0);
    EXPECT_EQ(pending, 0) << "the whole picture left something pending";
    EXPECT_TRUE(full.near(20, 48, kRed));
    EXPECT_TRUE(full.near(200, 48, kBlue));
    // Without a word to set, the drawing is the same.
    Screen plain;
    ASSERT_EQ(LayoutView_render(nullptr, whole, 0, 0, &m, &plain.bitmap, nullptr), 0);
    EXPECT_EQ(plain.pixels, full.pixels);

    Edr_Doc *coarse = pageOf("coarse.jpg");
    ASSERT_FALSE(HasFailure());
    Screen s;
    ASSERT_EQ(LayoutView_render(nullptr, coarse, 0, 0, &m, &s.bitmap, nullptr, &pending), 0);
    EXPECT_EQ(pending, 1) << "drawn from a coarse decoding";
    EXPECT_TRUE(s.near(20, 48, kRed)) << "the coarse picture still shows";
    EXPECT_TRUE(s.near(200, 48, kBlue));
}

// A documentation site's navigation bar: links floated right fill the first line's right side,
// then a missing logo with its alternative text and the breadcrumb trail flow inline. The logo's
// frame is wider than the room the floats leave on the first line: it goes down to where there is
// room, as a word would, instead of being drawn over the floated links, in either layout.
TEST_F(PictureTest, AMissingPictureBesideFloatsGoesBelowThemNotOverThem)
{
    const std::string page =
        "<!DOCTYPE html><html><head><style>"
        "body { font-family: 'DejaVu Sans'; font-size: 14px; width: 240px; margin: 0 8px }"
        "div.related ul { margin: 0; padding: 0 0 0 10px; list-style: none }"
        "div.related li { display: inline }"
        "div.related li.right { float: right; margin-right: 5px }"
        "</style></head><body><div class=related><ul>"
        "<li class=right><a href=#i>index</a></li><li class=right><a href=#m>modules</a> |</li>"
        "<li class=right><a href=#n>next</a> |</li>"
        "<li><img id=logo src=\"missing.svg\" alt=\"python logo\" style=\"vertical-align: middle\"></li>"
        "<li><a href=#h>Python</a> &raquo;</li><li><a href=#d>3.11.2 Documentation</a> &raquo;</li>"
        "</ul></div><p>The page's text.</p></body></html>";
    LayoutViewOptions fit{Layout_fromPx(W), Layout_fromPx(H)};
    for (bool fitWidth : {true, false}) {
        SCOPED_TRACE(fitWidth ? "screen-width layout" : "desktop layout");
        Edr_Doc *d = parseAt(page);
        ASSERT_NE(d, nullptr);
        Edr_Module_setReflowMode(ctx, d, fitWidth ? LAYOUT_MODE_FIT_WIDTH : 0, fitWidth ? &fit : nullptr);
        ASSERT_TRUE(settle(d));
        ASSERT_EQ(layoutPage(d), 0);
        const std::vector<double> logo = pictureBox(d, byId(d, "logo"));
        ASSERT_EQ(logo.size(), 4u) << "the missing picture shows its frame";
        EXPECT_GT(logo[2] - logo[0], 60) << "the frame holds the alternative text";
        size_t runs = 0;
        for (const TextRun &t : textRuns(d)) {
            if (t.blank)
                continue;
            runs++;
            const bool apart = t.inkX1 <= logo[0] + 0.5 || t.inkX0 >= logo[2] - 0.5 || t.y1 <= logo[1] + 0.5 ||
                               t.y0 >= logo[3] - 0.5;
            EXPECT_TRUE(apart) << "\"" << t.text << "\" at " << t.inkX0 << "," << t.y0 << " under the picture's frame at "
                               << logo[0] << "," << logo[1] << "-" << logo[2] << "," << logo[3];
        }
        EXPECT_GE(runs, 7u);
    }
}
