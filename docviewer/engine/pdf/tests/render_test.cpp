// The render driver against poppler and MuPDF: a cairo-made document's pages written by the
// driver and by pdftoppm and mutool draw at the same size, the peers' pages quantised to RGB565 as
// the phone draws, scored by PSNR; the driver's refusals of bad files and arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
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


class PdfRender : public SandboxedTest {
protected:
    std::string dir() { return sandbox.path("").toStdString(); }
    std::string cairoPdf(const std::string &draw) { return PdfTest_cairoPdf(dir(), "doc", draw); }
};

} // namespace

TEST_F(PdfRender, PagesScoreAgainstPopplerAndMupdf)
{
    // Text in two faces and sizes, filled and stroked shapes with curves, a picture, on two pages;
    // the second page's disc is clipped to a square.
    const std::string pdf = cairoPdf("c.set_source_rgb(0, 0, 0)\n"
                                     "c.select_font_face('DejaVu Sans')\n"
                                     "c.set_font_size(14)\n"
                                     "c.move_to(12, 30)\n"
                                     "c.show_text('Render driver, page one')\n"
                                     "c.select_font_face('DejaVu Serif')\n"
                                     "c.set_font_size(24)\n"
                                     "c.move_to(12, 70)\n"
                                     "c.show_text('Serif 24')\n"
                                     "c.set_source_rgb(0.9, 0.2, 0.1)\n"
                                     "c.arc(60, 140, 35, 0, 2 * math.pi)\n"
                                     "c.fill()\n"
                                     "c.set_source_rgb(0.1, 0.3, 0.8)\n"
                                     "c.set_line_width(4)\n"
                                     "c.move_to(110, 100)\n"
                                     "c.curve_to(170, 110, 100, 180, 160, 200)\n"
                                     "c.stroke()\n"
                                     "c.set_source_rgb(0.2, 0.7, 0.2)\n"
                                     "c.move_to(20, 230); c.line_to(90, 230); c.line_to(55, 185); c.close_path()\n"
                                     "c.fill()\n"
                                     "c.show_page()\n"
                                     "img = cairo.ImageSurface(cairo.FORMAT_RGB24, 8, 8)\n"
                                     "d = img.get_data()\n"
                                     "for y in range(8):\n"
                                     "    for x in range(8):\n"
                                     "        o = y * img.get_stride() + 4 * x\n"
                                     "        d[o:o + 4] = bytes([32 * y, 0, 32 * x, 0])\n"
                                     "img.mark_dirty()\n"
                                     "c.save(); c.translate(20, 20); c.scale(10, 10)\n"
                                     "p = cairo.SurfacePattern(img); p.set_filter(cairo.FILTER_NEAREST)\n"
                                     "c.set_source(p); c.paint(); c.restore()\n"
                                     "c.set_source_rgb(0, 0, 0)\n"
                                     "c.select_font_face('DejaVu Sans')\n"
                                     "c.set_font_size(12)\n"
                                     "c.move_to(12, 130)\n"
                                     "c.show_text('Page two: a picture above')\n"
                                     "c.save(); c.rectangle(40, 150, 60, 60); c.clip()\n"
                                     "c.set_source_rgb(0.6, 0.1, 0.6); c.arc(70, 180, 45, 0, 2 * math.pi); c.fill()\n"
                                     "c.restore()\n"
                                     "c.show_page()\n");
    const std::string prefix = dir() + "/ours";
    PdfRenderResult r{};
    ASSERT_EQ(PdfRender_run(pdf.c_str(), prefix.c_str(), nullptr, &r), PDF_RENDER_OK);
    EXPECT_EQ(r.pageCount, 2);
    EXPECT_EQ(r.pagesWritten, 2);
    EXPECT_GT(r.firstPageMs, 0);
    EXPECT_GE(r.totalMs, r.firstPageMs);

    int rc = 0;
    PdfTest_run("pdftoppm -r 96 -png " + pdf + " " + dir() + "/poppler 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    PdfTest_run("mutool draw -q -r 96 -o " + dir() + "/mupdf-%d.png " + pdf + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    for (int page = 1; page <= 2; page++) {
        const QImage ours(QString::fromStdString(prefix + "-" + std::to_string(page) + ".png"));
        ASSERT_EQ(ours.width(), 240);
        ASSERT_EQ(ours.height(), 320);
        for (const std::string peer : {"poppler", "mupdf"}) {
            const QImage ref(QString::fromStdString(dir() + "/" + peer + "-" + std::to_string(page) + ".png"));
            ASSERT_EQ(ref.size(), ours.size()) << peer;
            const double score = psnr565(ours, ref);
            RecordProperty(peer + "_page" + std::to_string(page) + "_psnr", std::to_string(score));
            EXPECT_GT(score, 22.0) << peer << " page " << page;
        }
    }
    // The disc (centre 70,180, radius 45 points) shows inside its clip (points 40..100 by 150..210)
    // and not above it: at 96 dpi a point is 4/3 of a pixel.
    const QImage ours2(QString::fromStdString(prefix + "-2.png"));
    const QColor inside = ours2.pixelColor(93, 240), above = ours2.pixelColor(93, 190);
    EXPECT_TRUE(inside.red() > 120 && inside.green() < 60 && inside.blue() > 120) << inside.name().toStdString();
    EXPECT_TRUE(above.red() > 240 && above.green() > 240 && above.blue() > 240) << above.name().toStdString();
}

TEST_F(PdfRender, RefusesWhatItCannotDraw)
{
    const std::string out = dir() + "/x";
    std::ofstream(dir() + "/junk.pdf") << "%PDF-1.4\nthis is not a document\n";
    const std::string good = PdfFixtures_dir() + "/two_pages.pdf";
    PdfRenderResult r{};
    EXPECT_EQ(PdfRender_run(nullptr, out.c_str(), nullptr, &r), PDF_RENDER_BAD_ARGUMENT);
    EXPECT_EQ(PdfRender_run((dir() + "/missing.pdf").c_str(), out.c_str(), nullptr, &r), PDF_RENDER_NO_FILE);
    EXPECT_EQ(PdfRender_run((dir() + "/junk.pdf").c_str(), out.c_str(), nullptr, &r), PDF_RENDER_NO_DOCUMENT);
    EXPECT_NE(r.agentCode, 0);
    PdfRenderOptions o{};
    o.firstPage = 3;
    EXPECT_EQ(PdfRender_run(good.c_str(), out.c_str(), &o, &r), PDF_RENDER_NO_PAGE);
    EXPECT_EQ(r.pageCount, 2);
    o = PdfRenderOptions{};
    o.dpi = -5;
    EXPECT_EQ(PdfRender_run(good.c_str(), out.c_str(), &o, &r), PDF_RENDER_BAD_ARGUMENT);
    // One page at a quarter of the size: 612 by 792 points at 18 dpi.
    o = PdfRenderOptions{};
    o.dpi = 18;
    o.firstPage = o.lastPage = 2;
    ASSERT_EQ(PdfRender_run(good.c_str(), out.c_str(), &o, &r), PDF_RENDER_OK);
    EXPECT_EQ(r.pagesWritten, 1);
    const QImage second(QString::fromStdString(out + "-2.png"));
    EXPECT_EQ(second.size(), QSize(198, 153)) << "the rotated page lies on its side";
    EXPECT_TRUE(QImage(QString::fromStdString(out + "-1.png")).isNull()) << "only the page asked for";
}

// The driver builds the pages it is asked for one by one, as page-on-demand documents are built:
// page 1 of a long file does not wait for the others to be translated. Pages 2 to 40 here have no
// usable MediaBox, which fails a page's translation (5967): page 1 is written all the same, and
// asking for page 7 fails on that page alone.
TEST_F(PdfRender, PagesAreTranslatedOnlyWhenAskedFor)
{
    const std::string script = dir() + "/pages.py", pdf = dir() + "/pages.pdf";
    std::ofstream(script) << "import sys\n"
                             "sys.path.insert(0, '"
                          << PDF_TEST_SCRIPTS
                          << "')\n"
                             "from make_pdf import Pdf\n"
                             "count = 40\n"
                             "p = Pdf()\n"
                             "p.add(b'<< /Type /Catalog /Pages 2 0 R >>')\n"
                             "p.add(b'<< /Type /Pages /Kids [%s] /Count %d >>' % "
                             "(b' '.join(b'%d 0 R' % (4 + i) for i in range(count)), count))\n"
                             "p.stream(b'0 0 1 rg 10 10 50 50 re f')\n"
                             "for i in range(count):\n"
                             "    box = b'[0 0 100 80]' if i == 0 else b'[100 80 0 0]'\n"
                             "    p.add(b'<< /Type /Page /Parent 2 0 R /MediaBox %s /Contents 3 0 R >>' % box)\n"
                             "open(sys.argv[1], 'wb').write(p.build())\n";
    int rc = 0;
    PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + script + " " + pdf + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const std::string prefix = dir() + "/ours";
    PdfRenderOptions o{};
    o.firstPage = o.lastPage = 1;
    PdfRenderResult r{};
    ASSERT_EQ(PdfRender_run(pdf.c_str(), prefix.c_str(), &o, &r), PDF_RENDER_OK) << "agent " << r.agentCode;
    EXPECT_EQ(r.pageCount, 40);
    EXPECT_EQ(r.pagesWritten, 1);
    const QImage first(QString::fromStdString(prefix + "-1.png"));
    ASSERT_EQ(first.size(), QSize(133, 107));
    const QColor square = first.pixelColor(30, 80);
    EXPECT_TRUE(square.blue() > 200 && square.red() < 40) << square.name().toStdString();
    o.firstPage = o.lastPage = 7;
    EXPECT_EQ(PdfRender_run(pdf.c_str(), prefix.c_str(), &o, &r), PDF_RENDER_NO_DOCUMENT);
    EXPECT_EQ(r.agentCode, 5967);
    EXPECT_EQ(r.pagesWritten, 0);
}

// A DCT picture's Decode array maps its samples as the raw decoder's do: a grey JPEG with
// [1 0] is drawn inverted, an RGB one with [1 0 0 1 1 0] with red and blue inverted, as
// poppler and MuPDF draw them (the JPEG decoder asks its owner for the lookup).
TEST_F(PdfRender, JpegDecodeArraysMapTheSamplesAsThePeersDo)
{
    const std::string script = dir() + "/dct.py", pdf = dir() + "/dct.pdf";
    std::ofstream(script) << R"PY(
import io, sys
from PIL import Image
def jpeg(mode, f):
    im = Image.new(mode, (48, 48))
    im.putdata([f(x, y) for y in range(48) for x in range(48)])
    b = io.BytesIO(); im.save(b, 'JPEG', quality=95); return b.getvalue()
grey = jpeg('L', lambda x, y: 5 * x)
rgb = jpeg('RGB', lambda x, y: (5 * x, 5 * y, 120))
def image(data, space, decode):
    return (b'<< /Type /XObject /Subtype /Image /Width 48 /Height 48 /ColorSpace /%s /BitsPerComponent 8 '
            b'/Filter /DCTDecode %s /Length %d >>\nstream\n' % (space, decode, len(data)) + data + b'\nendstream')
content = b'q 72 0 0 72 10 10 cm /A Do Q q 72 0 0 72 90 10 cm /B Do Q q 72 0 0 72 170 10 cm /C Do Q'
objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 252 92] /Contents 4 0 R '
        b'/Resources << /XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> >> >>',
        b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
        image(grey, b'DeviceGray', b'/Decode [1 0]'), image(rgb, b'DeviceRGB', b'/Decode [1 0 0 1 1 0]'),
        image(rgb, b'DeviceRGB', b'')]
out = b'%PDF-1.4\n'; offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out)); out += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
xref = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1) + b''.join(b'%010d 00000 n \n' % o for o in offsets)
out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, xref)
open(sys.argv[1], 'wb').write(out)
)PY";
    int rc = 0;
    PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + script + " " + pdf + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const std::string prefix = dir() + "/ours";
    PdfRenderOptions o{};
    o.dpi = 72;
    ASSERT_EQ(PdfRender_run(pdf.c_str(), prefix.c_str(), &o, nullptr), PDF_RENDER_OK);
    PdfTest_run("pdftoppm -r 72 -png " + pdf + " " + dir() + "/poppler 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    PdfTest_run("mutool draw -q -r 72 -o " + dir() + "/mupdf-%d.png " + pdf + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const QImage ours(QString::fromStdString(prefix + "-1.png"));
    ASSERT_EQ(ours.size(), QSize(252, 92));
    // Each picture's inside (a 4-point margin keeps its smoothed edge out).
    const char *const names[] = {"grey [1 0]", "RGB [1 0 0 1 1 0]", "RGB without Decode"};
    for (const std::string peer : {"poppler", "mupdf"}) {
        const QImage ref(QString::fromStdString(dir() + "/" + peer + "-1.png"));
        ASSERT_EQ(ref.size(), ours.size()) << peer;
        for (int i = 0; i < 3; i++) {
            const QRect area(14 + 80 * i, 14, 64, 64);
            const double score = psnr565(ours.copy(area), ref.copy(area));
            RecordProperty(peer + "_picture" + std::to_string(i) + "_psnr", std::to_string(score));
            EXPECT_GT(score, 30.0) << peer << ": " << names[i];
        }
    }
    // The inverted samples: the grey picture's left edge is white; the RGB Decode picture's left
    // edge bright red with blue at 255 - 120, the plain one's dark red with blue at 120.
    const QColor grey = ours.pixelColor(16, 46), decoded = ours.pixelColor(96, 46), plain = ours.pixelColor(176, 46);
    EXPECT_GT(grey.value(), 220);
    EXPECT_GT(decoded.red(), 220);
    EXPECT_NEAR(decoded.blue(), 135, 12);
    EXPECT_LT(plain.red(), 40);
    EXPECT_NEAR(plain.blue(), 120, 12);
}

// Pictures with alpha as cairo writes them (an image with an SMask), over a coloured band and the
// white page: a disc and a half-transparent strip from an ARGB picture, and a picture whose alpha
// is only 0 or 255 (its right half clear), against mutool draw. Drawn on black, the transparent
// parts differ from the peer in thousands of pixels.
TEST_F(PdfRender, PicturesWithAlphaShowWhatLiesBehindThem)
{
    const std::string pdf = cairoPdf("img = cairo.ImageSurface(cairo.FORMAT_ARGB32, 64, 64)\n"
                                     "p = cairo.Context(img)\n"
                                     "p.set_source_rgba(0.9, 0.2, 0.2, 1); p.arc(32, 32, 28, 0, 2 * math.pi); p.fill()\n"
                                     "p.set_source_rgba(0.2, 0.2, 0.9, 0.5); p.rectangle(0, 40, 64, 24); p.fill()\n"
                                     "hard = cairo.ImageSurface(cairo.FORMAT_ARGB32, 32, 32)\n"
                                     "p = cairo.Context(hard)\n"
                                     "p.set_source_rgb(0.1, 0.6, 0.1); p.rectangle(0, 0, 16, 32); p.fill()\n"
                                     "c.set_source_rgb(0.95, 0.9, 0.5); c.rectangle(0, 0, 180, 110); c.fill()\n"
                                     "c.save(); c.translate(10, 20); c.scale(100 / 64, 100 / 64)\n"
                                     "c.set_source_surface(img, 0, 0); c.paint(); c.restore()\n"
                                     "c.save(); c.translate(110, 60); c.scale(2, 2)\n"
                                     "c.set_source_surface(hard, 0, 0); c.paint(); c.restore()\n"
                                     "c.show_page()\n");
    const std::string prefix = dir() + "/ours";
    ASSERT_EQ(PdfRender_run(pdf.c_str(), prefix.c_str(), nullptr, nullptr), PDF_RENDER_OK);
    int rc = 0;
    PdfTest_run("mutool draw -q -r 96 -o " + dir() + "/mupdf-%d.png " + pdf + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const QImage ours(QString::fromStdString(prefix + "-1.png")), ref(QString::fromStdString(dir() + "/mupdf-1.png"));
    ASSERT_EQ(ref.size(), ours.size());
    int differ = 0;
    for (int y = 0; y < ours.height(); y++)
        for (int x = 0; x < ours.width(); x++) {
            const QRgb a = ours.pixel(x, y), b = ref.pixel(x, y);
            differ += std::abs(qRed(a) - qRed(b)) > 64 || std::abs(qGreen(a) - qGreen(b)) > 64 ||
                      std::abs(qBlue(a) - qBlue(b)) > 64;
        }
    const double score = psnr565(ours, ref), share = double(differ) / (ours.width() * ours.height());
    RecordProperty("mupdf_psnr", std::to_string(score));
    RecordProperty("mupdf_differing_share", std::to_string(share));
    EXPECT_GT(score, 28.0);
    EXPECT_LT(share, 0.01) << differ << " pixels plainly differ";
    // A transparent corner of the disc's picture shows the band; the clear half of the other
    // picture, below the band, the page (points 160, 118 at 4/3 pixel a point).
    const QColor corner = ours.pixelColor(16, 30), below = ours.pixelColor(213, 163);
    EXPECT_TRUE(corner.red() > 220 && corner.green() > 210 && corner.blue() < 160) << corner.name().toStdString();
    EXPECT_TRUE(below.red() > 240 && below.green() > 240 && below.blue() > 240) << below.name().toStdString();
}

// What the engine leaves out on purpose, against the peers that draw it: a dash pattern (the line
// is drawn solid), an axial shading (not painted), Lab and Separation fills (mid-grey at half
// opacity) and a Type 1 glyph built with seac (no outline). Each gap's area is masked and checked
// for the engine's own drawing; the rest of the page scores against poppler and MuPDF as usual.
TEST_F(PdfRender, KnownGapsAreMaskedAndListed)
{
    const std::string pdf = dir() + "/gaps.pdf";
    int rc = 0;
    PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + PDF_TEST_SCRIPTS + "/make_gaps_pdf.py " + pdf + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const std::string prefix = dir() + "/ours";
    ASSERT_EQ(PdfRender_run(pdf.c_str(), prefix.c_str(), nullptr, nullptr), PDF_RENDER_OK);
    PdfTest_run("pdftoppm -r 96 -png " + pdf + " " + dir() + "/poppler 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    PdfTest_run("mutool draw -q -r 96 -o " + dir() + "/mupdf-%d.png " + pdf + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const QImage ours(QString::fromStdString(prefix + "-1.png"));
    ASSERT_EQ(ours.size(), QSize(400, 400));

    // The page is 300 points square at 96 dpi: x = 4/3 point, y = 4/3 (300 - point).
    const auto px = [](double x, double y) { return QPoint(int(x * 4 / 3), int((300 - y) * 4 / 3)); };
    const auto box = [&](double x0, double y0, double x1, double y1) { return QRect(px(x0, y1), px(x1, y0)); };
    const auto white = [](QColor c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; };
    const auto halfGrey = [](QColor c) {
        return std::abs(c.red() - 191) < 12 && std::abs(c.green() - 191) < 12 && std::abs(c.blue() - 191) < 12;
    };
    const auto inked = [](const QImage &im, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); y++)
            for (int x = r.left(); x <= r.right(); x++)
                n += qGray(im.pixel(x, y)) < 100;
        return n;
    };
    struct Gap {
        const char *name;
        QRect mask;
        QPoint probe;                    /* a point where the peers and the engine differ */
        std::function<bool(QColor)> oursAt, peersAt;
    };
    // The dash [12 12] from x 20 leaves a gap at 32..44 points; the seac glyph would stand at
    // 164..208 by 20..84 points.
    const std::vector<Gap> gaps = {
        {"dash pattern drawn solid", box(16, 200, 284, 210), px(38, 205), [](QColor c) { return c.value() < 60; },
         white},
        {"axial shading not painted", box(18, 118, 142, 182), px(80, 150), white, [&](QColor c) { return !white(c); }},
        {"Lab fill as mid-grey", box(158, 118, 212, 182), px(185, 150), halfGrey,
         [](QColor c) { return c.red() > 200 && c.green() < 120; }},
        {"Separation fill as mid-grey", box(228, 118, 282, 182), px(255, 150), halfGrey,
         [](QColor c) { return c.red() > 200 && c.green() < 120; }},
        {"seac glyph without outline", box(158, 16, 214, 90), px(186, 40), white,
         [](QColor c) { return c.value() < 60; }},
    };
    std::vector<QRect> masks;
    for (const Gap &g : gaps) {
        masks.push_back(g.mask);
        EXPECT_TRUE(g.oursAt(ours.pixelColor(g.probe))) << g.name << ": " << ours.pixelColor(g.probe).name().toStdString();
    }
    EXPECT_EQ(inked(ours, gaps[4].mask), 0) << "the seac glyph draws nothing";
    // The plain "A" of the same font is drawn: 20 points wide and 48 high from (24, 20).
    EXPECT_GT(inked(ours, box(26, 22, 42, 66)), 400);

    for (const std::string peer : {"poppler", "mupdf"}) {
        const QImage ref(QString::fromStdString(dir() + "/" + peer + "-1.png"));
        ASSERT_EQ(ref.size(), ours.size()) << peer;
        for (const Gap &g : gaps)
            EXPECT_TRUE(g.peersAt(ref.pixelColor(g.probe)))
                << peer << " draws the gap: " << g.name << " " << ref.pixelColor(g.probe).name().toStdString();
        const double masked = psnr565(ours, ref, masks), whole = psnr565(ours, ref);
        RecordProperty(peer + "_masked_psnr", std::to_string(masked));
        RecordProperty(peer + "_whole_psnr", std::to_string(whole));
        EXPECT_GT(masked, 25.0) << peer;
        EXPECT_LT(whole, masked - 3) << peer << ": the masks hide real differences";
    }
}
