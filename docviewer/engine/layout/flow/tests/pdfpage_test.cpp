// PDF pages through layout: a page made by cairo opened with the PDF agent, laid out into its view
// and drawn by the display list into a phone-sized RGB565 screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "edr_focus.h"
#include "engine.h"
#include "drawing_engine_fixture.h"
#include "focus_move.h"
#include "geom_rect.h"
#include "font.h"
#include "image.h"
#include "layout.h"
#include "layout_view.h"
#include "pdf_agent.h"
#include "sandbox.h"
#include "screenshot.h"
#include "testfiles.h"
#include <QImage>
#include "urlservices.h"

#include "screen565.h"
#include "pdfobjects.h"
#include "placed_drawing.h"

namespace {

const int W = 240, H = 320;

struct Screen : TestScreen565 {
    bool isRed(int x, int y) const
    {
        const uint32_t c = rgb(x, y);
        return (c >> 16) > 0xE0 && ((c >> 8) & 0xFF) < 0x20 && (c & 0xFF) < 0x20;
    }
    bool isWhite(int x, int y) const { return rgb(x, y) == 0xFFFFFF; }
    int darkIn(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint32_t c = rgb(x, y);
                if ((c >> 16) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60)
                    n++;
            }
        return n;
    }
};

Matrix scalePan(double scale)
{
    return Matrix{int32_t(scale * 65536), 0, 0, int32_t(scale * 65536), 0, 0};
}

class PdfPageTest : public SandboxedTest, public TestEngine {
protected:
    Edr_Doc *doc = nullptr;

    void SetUp() override
    {
        Web_installUrlServices();
        EngineSetup setup = EngineSetup_drawing(LAYOUT_TEST_FONT_FOLDER, pathUtf16(LAYOUT_TEST_IMAGE_DATA), u"ZQKPDFLAYOUT");
        setup.install.push_back(EngineSetup_installs(Pdf_installAgent));
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
    }
    void TearDown() override
    {
        if (doc)
            Edr_Doc_release(doc);
        stopEngine();
        Web_removeUrlServices();
    }
    // Writes a page with cairo's PDF surface from the python drawing code (cairo context `c`).
    std::string cairoPdf(double width, double height, const std::string &draw)
    {
        const std::string path = sandbox.path("/page.pdf").toStdString();
        const std::string script = sandbox.path("/page.py").toStdString();
        std::ofstream(script) << "import cairo\n"
                              << "s = cairo.PDFSurface('" << path << "', " << width << ", " << height << ")\n"
                              << "c = cairo.Context(s)\n"
                              << draw << "s.finish()\n";
        EXPECT_EQ(std::system(("/usr/bin/python3 " + script).c_str()), 0);
        return readFileString(path);
    }
    void openAndLayOut(const std::string &bytes)
    {
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        const Edr_AgentOps *ops = nullptr;
        for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
            if (e->ops.open == Pdf_agentOpen)
                ops = &e->ops;
        ASSERT_NE(ops, nullptr);
        Edr_Doc_setAgent(doc, ops);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/pdf", "test.pdf", &s), 0);
        ASSERT_EQ(ops->open(ctx, ops, nullptr, s, doc, root), 0);
        Edr_readLock(doc);
        const int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        ASSERT_EQ(rc, 0);
    }
};

} // namespace

TEST_F(PdfPageTest, APageBecomesAViewOfItsSizeWithItsTextAndShapes)
{
    // 180 by 240 points is 240 by 320 CSS pixels: the page fills the screen at scale 1.
    openAndLayOut(cairoPdf(180, 240,
                           "c.set_source_rgb(1, 0, 0)\n"
                           "c.rectangle(30, 150, 90, 60)\n"
                           "c.fill()\n"
                           "c.set_source_rgb(0, 0, 0)\n"
                           "c.select_font_face('DejaVu Sans')\n"
                           "c.set_font_size(20)\n"
                           "c.move_to(20, 40)\n"
                           "c.show_text('Hello PDF')\n"
                           "c.set_source_rgb(0, 0, 1)\n"
                           "c.set_font_size(40)\n"
                           "c.move_to(20, 110)\n"
                           "c.show_text('WW')\n"));
    Rect bounds{};
    ASSERT_EQ(LayoutView_getBounds(nullptr, doc, 1, 0, &bounds), 0);
    EXPECT_NEAR((bounds.x1 - bounds.x0) / 65536.0, 240, 0.5);
    EXPECT_NEAR((bounds.y1 - bounds.y0) / 65536.0, 320, 0.5);
    EXPECT_EQ(LayoutView_background(nullptr, doc, 1, 0), 0xFFFFFFFFu);

    Screen s;
    const Matrix m = scalePan(1);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    const QString shot = saveScreenshot(
        QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16), "layout_pdf_page");
    // The rectangle: points (30, 150)-(120, 210) are pixels (40, 200)-(160, 280).
    EXPECT_TRUE(s.isRed(42, 202));
    EXPECT_TRUE(s.isRed(100, 240));
    EXPECT_TRUE(s.isRed(157, 277));
    EXPECT_FALSE(s.isRed(36, 240));
    EXPECT_FALSE(s.isRed(164, 240));
    EXPECT_FALSE(s.isRed(100, 196));
    EXPECT_FALSE(s.isRed(100, 284));
    // The text: baseline at 40 points (53 pixels), starting 20 points (27 pixels) in.
    EXPECT_GT(s.darkIn(24, 30, 180, 58), 40);
    EXPECT_EQ(s.darkIn(0, 0, 24, 320), 0);
    // The blue text, twice the size: baseline at 110 points (147 pixels), capitals about 40
    // pixels high, in the colour given and not in black.
    int blueTop = -1, blueBottom = -1, blue = 0;
    for (int y = 60; y < 200; y++)
        for (int x = 0; x < W; x++) {
            const uint32_t c = s.rgb(x, y);
            if ((c & 0xFF) > 0xC0 && (c >> 16) < 0x40 && ((c >> 8) & 0xFF) < 0x40) {
                blue++;
                blueTop = blueTop < 0 ? y : blueTop;
                blueBottom = y;
            }
        }
    EXPECT_GT(blue, 200);
    EXPECT_NEAR(blueBottom, 146, 3);
    EXPECT_NEAR(blueBottom - blueTop, 38, 6);
    EXPECT_EQ(s.darkIn(0, 60, 240, 320), 0);

    // Half size: the rectangle moves with the scale.
    Screen half;
    const Matrix mh = scalePan(0.5);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &mh, &half.bitmap, nullptr), 0);
    EXPECT_TRUE(half.isRed(50, 120));
    EXPECT_FALSE(half.isRed(100, 240));
}

namespace {

// Waits (generously) until every picture resource of the tree is decoded.
bool picturesDecoded(Edr_Node *n)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_GROUP && !picturesDecoded(c))
            return false;
        if (Edr_Node_getType(c) != EDR_NODE_RESOURCE || !c->u.resource.image)
            continue;
        // A minute for each picture, not a count of naps: a loaded machine stretches both.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            uint32_t status = 0;
            Image_getInfo(static_cast<Image *>(c->u.resource.image), nullptr, nullptr, &status);
            if (status & IMAGE_STATUS_FINAL)
                break;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

} // namespace

TEST_F(PdfPageTest, PicturesLandWhereTheirMatrixPutsThem)
{
    // A 4 by 2 pixel picture, blue left half and green right half, drawn 120 by 60 points at
    // (30, 60) points: pixels (40, 80)-(200, 160) on the screen, blue left of x 120.
    openAndLayOut(cairoPdf(180, 240,
                           "img = cairo.ImageSurface(cairo.FORMAT_RGB24, 4, 2)\n"
                           "d = img.get_data()\n"
                           "for y in range(2):\n"
                           "    for x in range(4):\n"
                           "        o = y * img.get_stride() + 4 * x\n"
                           "        d[o:o + 4] = bytes([255, 0, 0, 0]) if x < 2 else bytes([0, 255, 0, 0])\n"
                           "img.mark_dirty()\n"
                           "c.translate(30, 60)\n"
                           "c.scale(30, 30)\n"
                           "p = cairo.SurfacePattern(img)\n"
                           "p.set_filter(cairo.FILTER_NEAREST)\n"
                           "c.set_source(p)\n"
                           "c.paint()\n"));
    ASSERT_TRUE(picturesDecoded(Edr_Doc_getRoot(doc)));
    Screen s;
    const Matrix m = scalePan(1);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_pdf_picture");
    const uint32_t blue = 0x0000FF, green = 0x00FF00;
    EXPECT_EQ(s.rgb(45, 85), blue);
    EXPECT_EQ(s.rgb(80, 155), blue); /* the scaler may blend the pixels' seam around x 120 */
    EXPECT_EQ(s.rgb(160, 85), green);
    EXPECT_EQ(s.rgb(195, 155), green);
    EXPECT_TRUE(s.isWhite(35, 120));
    EXPECT_TRUE(s.isWhite(205, 120));
    EXPECT_TRUE(s.isWhite(120, 75));
    EXPECT_TRUE(s.isWhite(120, 165));
}

namespace {

// A one-page document of 180 by 240 points with the given content and annotations.
// A page of 180 x 240 points; its font F1 is Helvetica unless given, F2 is there when given.
std::string handMadePdf(const std::string &content, const std::string &annots,
                        const std::string &f1 = "/Helvetica /Encoding /WinAnsiEncoding", const std::string &f2 = "")
{
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 180 240] /Resources << /Font << /F1 5 0 R" +
            std::string(f2.empty() ? "" : " /F2 6 0 R") + " >> >> /Contents 4 0 R /Annots " + annots + " >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont " + f1 + " >>",
    };
    if (!f2.empty())
        objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont " + f2 + " >>");
    return pdfFromObjects(objs);
}

} // namespace

TEST_F(PdfPageTest, LinkAreasShowTheirBorderAndCoverTheirArea)
{
    // A link over points (30, 150)-(120, 210) with a 4-point blue border: pixels (40, 40)-(160, 120).
    openAndLayOut(handMadePdf("", "[<< /Type /Annot /Subtype /Link /Rect [30 150 120 210] /Border [0 0 4] "
                                  "/C [0 0 1] /A << /S /URI /URI (http://example.com/) >> >>]"));
    Screen s;
    const Matrix m = scalePan(1);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_pdf_link");
    const uint32_t blue = 0x0000FF;
    EXPECT_EQ(s.rgb(42, 80), blue);
    EXPECT_EQ(s.rgb(157, 80), blue);
    EXPECT_EQ(s.rgb(100, 42), blue);
    EXPECT_EQ(s.rgb(100, 117), blue);
    EXPECT_TRUE(s.isWhite(100, 80)) << "the tap area is filled with a clear colour";
    EXPECT_TRUE(s.isWhite(36, 80));
    EXPECT_TRUE(s.isWhite(100, 124));
    // Each link group's items cover the link area, so a tap there finds the link.
    Edr_Node *page = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
    int links = 0;
    for (Edr_Node *c = Edr_Node_getFirstChild(page); c; c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        links++;
        Rect box{};
        ASSERT_EQ(LayoutView_nodeBox(nullptr, doc, 1, 0, c, &box), 0);
        EXPECT_NEAR(box.x0 / 65536.0, 40, 1.5);
        EXPECT_NEAR(box.x1 / 65536.0, 160, 1.5);
        EXPECT_NEAR(box.y0 / 65536.0, 40, 1.5);
        EXPECT_NEAR(box.y1 / 65536.0, 120, 1.5);
    }
    EXPECT_EQ(links, 2) << "the outline and the tap area";
}

TEST_F(PdfPageTest, LinkAreasAreFocusCandidates)
{
    // The focus keys' walk over focusable boxes (and with it the direction search) finds the link
    // area by its own shape: the link element over pixels (40, 40)-(160, 120), x right, y down.
    openAndLayOut(handMadePdf("", "[<< /Type /Annot /Subtype /Link /Rect [30 150 120 210] /Border [0 0 4] "
                                  "/C [0 0 1] /A << /S /URI /URI (http://example.com/) >> >>]"));
    struct Seen {
        Edr_Node *target;
        Rect rect;
    };
    std::vector<Seen> seen;
    ASSERT_EQ(Focus_forEachCandidate(
                  doc,
                  [](Edr_Doc *d, Edr_Node *node, DisplayItem *, const Rect *rect, void *data, int, int) -> int {
                      static_cast<std::vector<Seen> *>(data)->push_back({Edr_Node_findFocusTarget(d, node), *rect});
                      return 0;
                  },
                  -1, &seen),
              0);
    ASSERT_FALSE(seen.empty()) << "the link area is no focus candidate";
    Rect all = seen[0].rect;
    for (const Seen &s : seen) {
        EXPECT_NE(s.target, nullptr);
        EXPECT_EQ(s.target, seen[0].target) << "one link, one element";
        Rect_union(&all, &s.rect);
    }
    // The walk hands document units: inches (16.16), y up.
    EXPECT_NEAR(all.x0 * 96 / 65536.0, 40, 3);
    EXPECT_NEAR(all.x1 * 96 / 65536.0, 160, 3);
    EXPECT_NEAR(-all.y1 * 96 / 65536.0, 40, 3);
    EXPECT_NEAR(-all.y0 * 96 / 65536.0, 120, 3);
}

TEST_F(PdfPageTest, CharacterAndWordSpacingWidenTheRun)
{
    // The same line twice, 12 points, the second with 6 points between characters and 12 more
    // between words: 11 characters and one space make it 66 + 12 points (104 pixels) wider.
    openAndLayOut(handMadePdf("BT /F1 12 Tf 10 200 Td (Hello world) Tj ET "
                              "BT /F1 12 Tf 6 Tc 12 Tw 10 120 Td (Hello world) Tj ET",
                              "[]"));
    Screen s;
    const Matrix m = scalePan(1);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_pdf_spacing");
    auto inkRight = [&](int y0, int y1) {
        int right = -1;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < W; x++)
                if (s.darkIn(x, y, x + 1, y + 1))
                    right = x > right ? x : right;
        return right;
    };
    // Baselines at 40 and 120 points from the top: 53 and 160 pixels.
    const int plain = inkRight(35, 58), spaced = inkRight(142, 165);
    ASSERT_GT(plain, 20);
    EXPECT_NEAR(spaced - plain, 104 - 8, 10) << "the last character's spacing follows its ink";
}

TEST_F(PdfPageTest, ClipsHideWhatLiesOutsideThemAsPopplerDoes)
{
    // Points map to pixels by 4/3 with y from the top (py = (240 - y) * 4/3). Each case names
    // a point that shows and one the clip hides.
    const std::string content =
        // A red disc of radius 45 about (60, 60) clipped to the square 30..90.
        "1 0 0 rg q 30 30 60 60 re W n 60 15 m 84.85 15 105 35.15 105 60 c 105 84.85 84.85 105 60 105 c "
        "35.15 105 15 84.85 15 60 c 15 35.15 35.15 15 60 15 c f Q "
        // Nested clips intersect: a tall blue bar shows only in 100..170 by 60..120.
        "q 100 20 70 100 re W n 80 60 100 100 re W n 0 0 1 rg 90 10 90 220 re f Q "
        // Undoing the inner clip restores the outer one, not none: red in 10..30, blue in 40..70.
        "q 10 130 60 50 re W n q 10 130 20 50 re W n 1 0 0 rg 0 120 180 70 re f Q "
        "0 0 1 rg 40 120 140 70 re f Q "
        // The even-odd rule on a rectangle: green only inside it.
        "q 20 190 60 30 re W* n 0 0.5 0 rg 0 185 180 50 re f Q "
        // Content wholly outside its clip draws nothing; after the last Q nothing clips.
        "q 140 190 10 10 re W n 1 0 0 rg 150 210 20 20 re f Q "
        "0 0 0 rg 100 190 30 30 re f";
    const std::string bytes = handMadePdf(content, "[]");
    openAndLayOut(bytes);
    Screen s;
    const Matrix m = scalePan(1);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    const QImage ours(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16);
    saveScreenshot(ours, "layout_pdf_clips");

    const uint32_t red = 0xFF0000, blue = 0x0000FF, white = 0xFFFFFF, black = 0x000000;
    struct Probe {
        int x, y;
        uint32_t colour;
        const char *what;
    } probes[] = {
        {80, 240, red, "disc inside its clip"},       {27, 240, white, "disc left of its clip"},
        {80, 287, white, "disc below its clip"},     {180, 200, blue, "bar inside both clips"},
        {127, 187, white, "bar outside the outer"}, {200, 267, white, "bar outside the inner"},
        {200, 133, white, "bar above both"},         {27, 113, red, "inner clip"},
        {47, 113, white, "between the clips"},       {73, 113, blue, "outer clip after Q"},
        {133, 113, white, "outside the outer clip"}, {120, 53, white, "outside the even-odd clip"},
        {153, 47, black, "unclipped after Q"},       {213, 27, white, "wholly outside its clip"},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(s.rgb(p.x, p.y), p.colour) << p.what;
    const uint32_t green = s.rgb(67, 47);
    EXPECT_TRUE((green & 0xFF00FF) == 0 && (green >> 8) > 0x70 && (green >> 8) < 0x90) << "green inside the even-odd clip";

    // Against poppler at the same size: only antialiased edge pixels may differ much.
    const std::string pdf = sandbox.path("/clips.pdf").toStdString();
    std::ofstream(pdf, std::ios::binary) << bytes;
    const std::string out = sandbox.path("/poppler").toStdString();
    ASSERT_EQ(std::system(("pdftoppm -r 96 -singlefile -png " + pdf + " " + out).c_str()), 0);
    const QImage ref = QImage(QString::fromStdString(out + ".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ref.width(), W);
    ASSERT_EQ(ref.height(), H);
    int differ = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const QRgb r = ref.pixel(x, y);
            const uint32_t o = s.rgb(x, y);
            const int d = std::max({std::abs(qRed(r) - int(o >> 16)), std::abs(qGreen(r) - int(o >> 8 & 0xFF)),
                                    std::abs(qBlue(r) - int(o & 0xFF))});
            differ += d > 100;
        }
    // Edges that fall on a third of a pixel are shaded differently (about 300 pixels); unclipped,
    // the disc alone would add some 5000.
    EXPECT_LT(differ, 600);
}

TEST_F(PdfPageTest, SymbolRunsTakeTheStandardFontsWidths)
{
    // A run of Symbol's Greek letters, 12 points. The stand-in face's Greek glyphs are wider,
    // so spaced by its own widths the run ends some 19 pixels right of where poppler (drawing
    // the URW font, whose widths are the standard ones) ends it.
    const std::string bytes = handMadePdf("BT /F1 12 Tf 6 200 Td (abgdepqrstuwxyzABGD) Tj ET", "[]", "/Symbol");
    openAndLayOut(bytes);
    Screen s;
    const Matrix m = scalePan(1);
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_pdf_symbol_runs");
    const std::string pdf = sandbox.path("/symbols.pdf").toStdString();
    std::ofstream(pdf, std::ios::binary) << bytes;
    const std::string out = sandbox.path("/poppler").toStdString();
    ASSERT_EQ(std::system(("pdftoppm -r 96 -singlefile -png " + pdf + " " + out).c_str()), 0);
    const QImage ref = QImage(QString::fromStdString(out + ".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ref.size(), QSize(W, H));
    auto dark = [](QRgb c) { return qRed(c) < 0x60 && qGreen(c) < 0x60 && qBlue(c) < 0x60; };
    // The inked columns of the band, left to right, in ours and in poppler's.
    auto inkColumns = [&](int y0, int y1, bool peer) {
        std::vector<int> cols;
        for (int x = 0; x < W; x++)
            for (int y = y0; y < y1; y++)
                if (peer ? dark(ref.pixel(x, y)) : s.darkIn(x, y, x + 1, y + 1) > 0) {
                    cols.push_back(x);
                    break;
                }
        return cols;
    };
    // The baseline is 40 points from the top (53 pixels); the band covers ascent and descent.
    const std::vector<int> ours = inkColumns(35, 60, false), peer = inkColumns(35, 60, true);
    ASSERT_GT(peer.size(), 100u);
    ASSERT_FALSE(ours.empty());
    // The run starts at its pen and ends where the standard widths end it (about 170 pixels on).
    // Faces differ in their outlines: a few pixels either way.
    EXPECT_NEAR(ours.front(), peer.front(), 3);
    EXPECT_NEAR(ours.back(), peer.back(), 5);
    // The glyphs in between sit where poppler's do: the inked columns mostly agree.
    int shared = 0;
    for (int x : ours)
        shared += std::binary_search(peer.begin(), peer.end(), x) ? 1 : 0;
    EXPECT_GT(shared, int(peer.size()) * 3 / 4);
}

namespace {

// Text, a round shape, a clipped disc, a shaded band, a smoothly scaled picture and a stroked
// curve: the drawing paths a PDF page takes (glyph masks, filled and stroked outlines, clips,
// shadings, pictures).
const char *mixedPage()
{
    return "c.set_source_rgb(0, 0, 0)\n"
           "c.select_font_face('DejaVu Sans')\n"
           "c.set_font_size(13)\n"
           "for i in range(9):\n"
           "    c.move_to(7 + i % 3, 20 + 25 * i)\n"
           "    c.show_text('Line %d of some text' % i)\n"
           "c.set_source_rgb(0.8, 0.2, 0.2)\n"
           "c.arc(120, 60, 33, 0, 6.2832)\n"
           "c.fill()\n"
           "c.save()\n"
           "c.rectangle(20, 100, 50, 40)\n"
           "c.clip()\n"
           "c.set_source_rgb(0.2, 0.3, 0.8)\n"
           "c.arc(45, 120, 30, 0, 6.2832)\n"
           "c.fill()\n"
           "c.restore()\n"
           "g = cairo.LinearGradient(90, 0, 170, 0)\n"
           "g.add_color_stop_rgb(0, 0.9, 0.7, 0.1)\n"
           "g.add_color_stop_rgb(1, 0.1, 0.5, 0.3)\n"
           "c.set_source(g)\n"
           "c.rectangle(90, 110, 80, 30)\n"
           "c.fill()\n"
           "img = cairo.ImageSurface(cairo.FORMAT_RGB24, 4, 3)\n"
           "d = img.get_data()\n"
           "for y in range(3):\n"
           "    for x in range(4):\n"
           "        o = y * img.get_stride() + 4 * x\n"
           "        d[o:o + 4] = bytes([60 * x, 90 * y, 255 - 50 * x, 0])\n"
           "img.mark_dirty()\n"
           "c.translate(40, 160)\n"
           "c.scale(23, 19)\n"
           "c.set_source_surface(img, 0, 0)\n"
           "c.paint()\n"
           "c.identity_matrix()\n"
           "c.set_source_rgb(0.1, 0.3, 0.8)\n"
           "c.set_line_width(2.5)\n"
           "c.move_to(100, 170)\n"
           "c.curve_to(150, 175, 110, 220, 170, 232)\n"
           "c.stroke()\n";
}

} // namespace

TEST_F(PdfPageTest, APageDrawnInColumnsAndBandsEqualsItsWholeDrawing)
{
    // Text, a round shape, a clipped disc, a shaded band and a smoothly scaled picture: each is
    // drawn the same whatever part of the screen a pass covers. The display manager draws the
    // page in such parts, so any pixel that differs shows as a seam.
    openAndLayOut(cairoPdf(180, 240, mixedPage()));
    ASSERT_TRUE(picturesDecoded(Edr_Doc_getRoot(doc)));
    struct Band {
        int x0, y0, x1, y1;
    };
    std::vector<Band> columns, rows;
    for (int x = 0; x < W; x = x < 30 ? 30 : x + 40)
        columns.push_back(Band{x, 0, std::min(W, x < 30 ? 30 : x + 40), H});
    for (int y = 0; y < H; y = y < 13 ? 13 : y + 37)
        rows.push_back(Band{0, y, W, std::min(H, y < 13 ? 13 : y + 37)});
    struct Case {
        const char *name;
        double scale, panX, panY;
    } cases[] = {{"scale1", 1, 0, 0}, {"scale169", 1.69, 0, 0}, {"scale169pan", 1.69, 37, 211},
                 {"scale07", 0.7, 5, 0}};
    for (const Case &c : cases)
        for (const auto *parts : {&columns, &rows}) {
            SCOPED_TRACE(std::string(c.name) + (parts == &columns ? " columns" : " rows"));
            const Matrix m{int32_t(c.scale * 65536), 0, 0, int32_t(c.scale * 65536), int32_t(-c.panX * 65536),
                           int32_t(-c.panY * 65536)};
            Screen whole, pieced;
            ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &whole.bitmap, nullptr), 0);
            for (const Band &b : *parts) {
                Bitmap part = pieced.bitmap;
                part.pixels += (size_t)b.y0 * part.stride + (size_t)b.x0 * 2;
                part.width = b.x1 - b.x0;
                part.height = b.y1 - b.y0;
                Matrix moved = m;
                moved.tx -= b.x0 * 65536;
                moved.ty -= b.y0 * 65536;
                ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &moved, &part, nullptr), 0);
            }
            int differ = 0, ink = 0;
            for (size_t i = 0; i < whole.pixels.size(); i++) {
                differ += whole.pixels[i] != pieced.pixels[i];
                ink += whole.pixels[i] != 0xFFFF;
            }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(ink, W * H / 20) << "too little drawn to compare";
            if (differ) {
                saveScreenshot(QImage(reinterpret_cast<const uchar *>(whole.pixels.data()), W, H, W * 2,
                                      QImage::Format_RGB16),
                               "layout_pdf_strips_whole");
                saveScreenshot(QImage(reinterpret_cast<const uchar *>(pieced.pixels.data()), W, H, W * 2,
                                      QImage::Format_RGB16),
                               "layout_pdf_strips_parts");
            }
        }
}

TEST_F(PdfPageTest, WholePixelsMovedFromTheMatrixToTheDeviceOriginDrawTheSamePixels)
{
    // Glyph masks, filled and stroked outlines, a clip, a shading and a picture: a glyph placed a
    // pixel off or an edge with a part-covered row where the coordinates run below zero shows
    // here (the page's text stood a pixel higher before).
    openAndLayOut(cairoPdf(180, 240, mixedPage()));
    ASSERT_TRUE(picturesDecoded(Edr_Doc_getRoot(doc)));
    for (double scale : {1.0, 1.69, 0.7}) {
        const Matrix m = scalePan(scale);
        Screen base;
        PlacedDrawing_draw(ctx, doc, m, 0, 0, base);
        for (const auto &steps : PlacedDrawing_moves(H)) {
            SCOPED_TRACE("scale " + std::to_string(scale) + ", " + std::to_string(steps.first * 3) + "," +
                         std::to_string(steps.second * 3) + " px moved into the matrix");
            Screen moved;
            PlacedDrawing_draw(ctx, doc, m, steps.first, steps.second, moved);
            int first = -1;
            const int differ = PlacedDrawing_differ(base, moved, &first);
            EXPECT_EQ(differ, 0) << "first at (" << first % W << ", " << first / W << ")";
            if (differ) {
                saveScreenshot(QImage(reinterpret_cast<const uchar *>(base.pixels.data()), W, H, W * 2,
                                      QImage::Format_RGB16),
                               "layout_pdf_origin_base");
                saveScreenshot(QImage(reinterpret_cast<const uchar *>(moved.pixels.data()), W, H, W * 2,
                                      QImage::Format_RGB16),
                               "layout_pdf_origin_moved");
            }
        }
        int ink = 0;
        for (uint16_t p : base.pixels)
            ink += p != 0xFFFF;
        EXPECT_GT(ink, W * H / 20) << "too little drawn to compare";
    }
}
