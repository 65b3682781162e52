// Clip paths on the page against poppler and MuPDF: discs over a picture and over text, an
// even-odd ring, a disc inside a turned square, and text in render mode 7 clipping a fill, drawn
// by the render driver and by pdftoppm and mutool draw at the same size. Beyond the PSNR of the
// whole page, the pixels where the two pictures plainly differ are counted: a clip cut to its
// bounding rectangle shows the content in the corners of that rectangle, thousands of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "pdf_render.h"
#include "sandbox.h"

// Qt last: its keyword macros would rename fields of the engine's headers.
#include <QColor>
#include <QImage>

#include "psnr565.h"

namespace {

// Pixels where some channel differs by more than 96 of 255: content shown where the peer shows
// the background or the other way round (an antialiased edge differs by less, or in a thin line).
int plainDifferences(const QImage &ours, const QImage &ref)
{
    const int w = std::min(ours.width(), ref.width()), h = std::min(ours.height(), ref.height());
    int n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const QRgb a = ours.pixel(x, y), b = ref.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 96 || std::abs(qGreen(a) - qGreen(b)) > 96 ||
                std::abs(qBlue(a) - qBlue(b)) > 96)
                n++;
        }
    return n;
}

bool isWhite(const QColor &c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; }

class PdfClip : public SandboxedTest {
protected:
    std::string dir() { return sandbox.path("").toStdString(); }
    std::string cairoPdf(const std::string &draw) { return PdfTest_cairoPdf(dir(), "clips", draw); }
    // Draws every page with the driver, pdftoppm and mutool at dpi; checks each page's PSNR and
    // plain differences against both peers (none checked when maxDifferences < 0). The plain
    // differences of the pages, poppler's then MuPDF's, are added to counts when given.
    void compare(const std::string &pdf, int pages, int dpi, double minPsnr, int maxDifferences,
                 std::vector<int> *counts = nullptr, const std::string &name = "ours")
    {
        const std::string prefix = dir() + "/" + name;
        PdfRenderOptions o{};
        o.dpi = dpi;
        PdfRenderResult r{};
        ASSERT_EQ(PdfRender_run(pdf.c_str(), prefix.c_str(), &o, &r), PDF_RENDER_OK);
        ASSERT_EQ(r.pagesWritten, pages);
        int rc = 0;
        const std::string res = std::to_string(dpi);
        PdfTest_run("pdftoppm -r " + res + " -png " + pdf + " " + dir() + "/poppler 2>&1", &rc);
        ASSERT_EQ(rc, 0);
        PdfTest_run("mutool draw -q -r " + res + " -o " + dir() + "/mupdf-%d.png " + pdf + " 2>&1", &rc);
        ASSERT_EQ(rc, 0);
        for (int page = 1; page <= pages; page++) {
            const QImage ours(QString::fromStdString(prefix + "-" + std::to_string(page) + ".png"));
            ASSERT_FALSE(ours.isNull()) << page;
            for (const std::string peer : {"poppler", "mupdf"}) {
                // pdftoppm numbers its pages with as many digits as the last page needs.
                const QImage ref(QString::fromStdString(dir() + "/" + peer + "-" + std::to_string(page) + ".png"));
                ASSERT_FALSE(ref.isNull()) << peer << " page " << page;
                const double score = psnr565(ours, ref);
                const int differ = plainDifferences(ours, ref);
                RecordProperty(peer + "_page" + std::to_string(page) + "_psnr", std::to_string(score));
                RecordProperty(peer + "_page" + std::to_string(page) + "_differ", std::to_string(differ));
                EXPECT_GT(score, minPsnr) << peer << " page " << page;
                if (maxDifferences >= 0) {
                    EXPECT_LE(differ, maxDifferences) << peer << " page " << page;
                }
                if (counts)
                    counts->push_back(differ);
            }
        }
    }
    QImage ours(int page) { return QImage(QString::fromStdString(dir() + "/ours-" + std::to_string(page) + ".png")); }
};

} // namespace

TEST_F(PdfClip, PathClipsCutToTheirShapeAsThePeersDo)
{
    // Page 1: a picture (a smooth 16 by 16 ramp stretched over 140 points) through a disc.
    // Page 2: large bold text through a disc. Page 3: a fill through an even-odd ring.
    // Page 4: a fill through a disc inside a square turned by 45 degrees (nested clips), then,
    // after the clips are undone, a fill no clip cuts. Page 5: words inside a disc and in the
    // corner of its bounds; the ring of page 3 holds a word in its hole.
    const std::string pdf = cairoPdf("img = cairo.ImageSurface(cairo.FORMAT_RGB24, 16, 16)\n"
                                     "d = img.get_data()\n"
                                     "for y in range(16):\n"
                                     "    for x in range(16):\n"
                                     "        o = y * img.get_stride() + 4 * x\n"
                                     "        d[o:o + 4] = bytes([16 * x, 64, 16 * y, 0])\n"
                                     "img.mark_dirty()\n"
                                     "c.save(); c.arc(90, 120, 60, 0, 2 * math.pi); c.clip()\n"
                                     "c.translate(20, 50); c.scale(140 / 16, 140 / 16)\n"
                                     "c.set_source_surface(img, 0, 0); c.paint(); c.restore()\n"
                                     "c.show_page()\n"
                                     "c.save(); c.arc(90, 110, 55, 0, 2 * math.pi); c.clip()\n"
                                     "c.set_source_rgb(0.1, 0.2, 0.7)\n"
                                     "c.select_font_face('DejaVu Sans', cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)\n"
                                     "c.set_font_size(110)\n"
                                     "c.move_to(8, 150); c.show_text('OM')\n"
                                     "c.restore(); c.show_page()\n"
                                     "c.save(); c.arc(90, 120, 70, 0, 2 * math.pi)\n"
                                     "c.new_sub_path(); c.arc(90, 120, 35, 0, 2 * math.pi)\n"
                                     "c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD); c.clip()\n"
                                     "c.set_source_rgb(0.8, 0.1, 0.1); c.rectangle(10, 30, 160, 180); c.fill()\n"
                                     "c.set_source_rgb(0, 0, 0); c.select_font_face('DejaVu Sans')\n"
                                     "c.set_font_size(14); c.move_to(72, 125); c.show_text('HOLE')\n"
                                     "c.restore(); c.show_page()\n"
                                     "c.save(); c.move_to(90, 30); c.line_to(180, 120); c.line_to(90, 210)\n"
                                     "c.line_to(0, 120); c.close_path(); c.clip()\n"
                                     "c.save(); c.arc(90, 120, 80, 0, 2 * math.pi); c.clip()\n"
                                     "c.set_source_rgb(0.1, 0.6, 0.2); c.rectangle(0, 20, 180, 200); c.fill()\n"
                                     "c.restore(); c.restore()\n"
                                     "c.set_source_rgb(0.2, 0.2, 0.2); c.rectangle(10, 225, 160, 10); c.fill()\n"
                                     "c.show_page()\n"
                                     "c.save(); c.arc(90, 120, 80, 0, 2 * math.pi); c.clip()\n"
                                     "c.set_source_rgb(0, 0, 0); c.select_font_face('DejaVu Sans')\n"
                                     "c.set_font_size(14); c.move_to(70, 125); c.show_text('in')\n"
                                     "c.move_to(12, 56); c.show_text('out')\n"
                                     "c.restore(); c.show_page()\n");
    compare(pdf, 5, 96, 26.0, 600);
    // At 96 dpi a point is 4/3 of a pixel. Each clip's bounding square has its corners empty.
    const QImage picture = ours(1), text = ours(2), ring = ours(3), nested = ours(4), words = ours(5);
    auto inked = [](const QImage &im, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += !isWhite(im.pixelColor(x, y));
        return n;
    };
    EXPECT_TRUE(isWhite(picture.pixelColor(45, 90))) << "corner of the picture's disc";
    EXPECT_FALSE(isWhite(picture.pixelColor(120, 160))) << "the picture at the disc's centre";
    EXPECT_FALSE(isWhite(text.pixelColor(120, 160))) << "the text at the disc's centre";
    EXPECT_TRUE(isWhite(ring.pixelColor(120, 160))) << "the ring's hole";
    EXPECT_TRUE(isWhite(ring.pixelColor(44, 74))) << "the ring's bounding corner";
    EXPECT_FALSE(isWhite(ring.pixelColor(120, 90))) << "the ring";
    // The disc (radius 80) reaches past the square's edges (63.6 from the centre) at 45 degrees:
    // there the square cuts; the disc cuts the corners of its bounds and the square's tips.
    EXPECT_TRUE(isWhite(nested.pixelColor(120 + 68, 160 - 68))) << "inside the disc, outside the square";
    EXPECT_TRUE(isWhite(nested.pixelColor(27, 67))) << "corner of the disc's bounds";
    EXPECT_FALSE(isWhite(nested.pixelColor(120 + 100, 160))) << "inside both";
    EXPECT_FALSE(isWhite(nested.pixelColor(120, 160)));
    EXPECT_FALSE(isWhite(nested.pixelColor(20, 306))) << "after the clips are undone";
    EXPECT_EQ(inked(ring, 96, 146, 160, 170), 0) << "the word in the ring's hole";
    EXPECT_GT(inked(words, 93, 148, 118, 168), 20) << "the word inside the disc";
    EXPECT_EQ(inked(words, 14, 56, 60, 78), 0) << "the word in the corner of the disc's bounds";
}

TEST_F(PdfClip, TextInModeSevenClipsWhatFollows)
{
    // "HOW" in Helvetica at 150 points, render mode 7, then a red fill over the text's place and
    // beyond: only the letters show red. The clip ends at Q; the blue bar after it is whole.
    // The peers draw Helvetica with another face than ours, so the page is held to differ from
    // them no more than the same letters simply filled in red do (a clip by the letters' bounds
    // would paint their whole box).
    const std::string bar = "0.1 0.2 0.8 rg 40 300 540 60 re f\n";
    const std::string clipped = "q BT /F1 150 Tf 7 Tr 60 520 Td (HOW) Tj ET\n"
                                "0.85 0.1 0.1 rg 40 480 540 200 re f Q\n" + bar;
    const std::string filled = "q 0.85 0.1 0.1 rg BT /F1 150 Tf 60 520 Td (HOW) Tj ET Q\n" + bar;
    const std::string pdf = dir() + "/mode7.pdf", plain = dir() + "/filled.pdf";
    std::ofstream(pdf, std::ios::binary) << PdfTest_pageBytes(clipped);
    std::ofstream(plain, std::ios::binary) << PdfTest_pageBytes(filled);
    std::vector<int> clipCounts, fillCounts;
    compare(plain, 1, 40, 20.0, -1, &fillCounts, "filled");
    compare(pdf, 1, 40, 20.0, -1, &clipCounts);
    ASSERT_EQ(clipCounts.size(), 2u);
    ASSERT_EQ(fillCounts.size(), 2u);
    for (int peer = 0; peer < 2; peer++)
        EXPECT_LE(clipCounts[peer], fillCounts[peer] + fillCounts[peer] / 10 + 50) << (peer ? "mupdf" : "poppler");
    // At 40 dpi a point is 5/9 of a pixel; the page is 340 by 440. The fill's rectangle outside
    // the letters (above them, inside the O's counter) stays white; the H's stem is red.
    const QImage page = ours(1);
    EXPECT_TRUE(isWhite(page.pixelColor(50, 440 - 650 * 5 / 9))) << "above the letters";
    EXPECT_TRUE(isWhite(page.pixelColor(226 * 5 / 9, 440 - 574 * 5 / 9))) << "the O's counter";
    const QColor stem = page.pixelColor((60 + 18) * 5 / 9, 440 - 570 * 5 / 9);
    EXPECT_TRUE(stem.red() > 180 && stem.green() < 80) << stem.name().toStdString();
    EXPECT_FALSE(isWhite(page.pixelColor(300, 440 - 330 * 5 / 9))) << "the bar after Q";
}

TEST_F(PdfClip, PiledUpClipsEndInAPage)
{
    // Hostile input: 20,000 triangles made clips one after the other (without q, so all stay in
    // force), then a fill and text. The page is drawn in good time; what shows lies inside the
    // triangles' common part (a clip path is drawn as a picture within a picture, so only the
    // innermost few cut by their shape).
    std::string content;
    for (int i = 0; i < 20000; i++)
        content += "100 100 m 500 100 l 300 " + std::to_string(500 + i % 7) + " l h W n\n";
    content += "0.2 0.5 0.9 rg 0 0 612 792 re f BT /F1 40 Tf 200 150 Td (Pile) Tj ET\n";
    const std::string pdf = dir() + "/pile.pdf";
    std::ofstream(pdf, std::ios::binary) << PdfTest_pageBytes(content);
    PdfRenderOptions o{};
    o.dpi = 36;
    PdfRenderResult r{};
    ASSERT_EQ(PdfRender_run(pdf.c_str(), (dir() + "/pile").c_str(), &o, &r), PDF_RENDER_OK);
    EXPECT_LT(r.totalMs, 60000);
    const QImage page(QString::fromStdString(dir() + "/pile-1.png"));
    ASSERT_EQ(page.size(), QSize(306, 396));
    // At 36 dpi a point is half a pixel: the triangle's middle is blue, its bounding corners white.
    EXPECT_FALSE(isWhite(page.pixelColor(150, 396 - 200 / 2)));
    EXPECT_TRUE(isWhite(page.pixelColor(60, 396 - 480 / 2)));
    EXPECT_TRUE(isWhite(page.pixelColor(240, 396 - 480 / 2)));
}
