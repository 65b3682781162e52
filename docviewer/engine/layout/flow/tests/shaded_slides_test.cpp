// Shaded fills on slides: a presentation LibreOffice Impress made and saved as .ppt
// (make_gradients.py: one rectangle a slide, shaded red to blue left to right, top to bottom,
// corner to corner and from the centre out), opened by the presentation agent, laid out and drawn.
// Each slide's colours at a grid of points in the rectangle are those of LibreOffice's own render
// of the same file (gradients-pdf.txt), so the ramp runs the way LibreOffice draws it.
#include "ppt.h"

#include "bitmap.h"
#include "config.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "drawing_engine_fixture.h"
#include "font.h"
#include "image.h"
#include "layout.h"
#include "layout_view.h"
#include "office_fixture.h"
#include "sandbox.h"
#include "screenshot.h"
#include "urlservices.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "screen565.h"

namespace {

const double kFractions[5] = {0.1, 0.3, 0.5, 0.7, 0.9};

// One slide of gradients-pdf.txt: the rectangle's box as fractions of the page and its colours
// at the grid points, row by row from the top.
struct PrintedSlide {
    double box[4];
    std::vector<uint32_t> colours;
};

std::vector<PrintedSlide> printedSlides()
{
    std::vector<PrintedSlide> out;
    std::istringstream lines(OfficeTest_readFile(std::string(LAYOUT_TEST_OWN_FILES) + "/gradients-pdf.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream v(line);
        PrintedSlide s;
        v >> s.box[0] >> s.box[1] >> s.box[2] >> s.box[3];
        for (std::string hex; v >> hex;)
            s.colours.push_back(uint32_t(std::strtoul(hex.c_str(), nullptr, 16)));
        out.push_back(s);
    }
    return out;
}

class ShadedSlidesTest : public SandboxedTest, public TestEngine {
protected:
    Edr_Doc *doc = nullptr;
    Edr_AgentOps ops{};

    void SetUp() override
    {
        Web_installUrlServices();
        ASSERT_NO_FATAL_FAILURE(
            startEngine(EngineSetup_drawing(LAYOUT_TEST_FONT_FOLDER, pathUtf16(LAYOUT_TEST_IMAGE_DATA), u"ZQKSHADEDSLIDES")));
        ASSERT_EQ(Ppt_fillAgentOps(ctx, &ops), 0);
    }
    void TearDown() override
    {
        if (doc)
            Edr_Doc_release(doc);
        stopEngine();
        Web_removeUrlServices();
    }
    void openAndLayOut(const std::string &bytes)
    {
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        Edr_Doc_setAgent(doc, &ops);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/vnd.ms-powerpoint", "d.ppt", &s), 0);
        ASSERT_EQ(ops.open(ctx, &ops, nullptr, s, doc, root), 0);
        Edr_readLock(doc);
        const int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        ASSERT_EQ(rc, 0);
    }
    // Draws page i (from 0) across the screen's width; the drawn page's size in pixels.
    void drawPage(int i, const QString &shot, TestScreen565 *s, int *sw, int *sh)
    {
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, i + 1, 0, &bounds), 0);
        const double pw = bounds.x1 / 65536.0, ph = bounds.y1 / 65536.0;
        const double scale = std::min(TestScreen565::W / pw, TestScreen565::H / ph);
        *sw = int(pw * scale);
        *sh = int(ph * scale);
        const Matrix m{int32_t(scale * 65536), 0, 0, int32_t(scale * 65536), 0, 0};
        ASSERT_EQ(LayoutView_render(nullptr, doc, i + 1, 0, &m, &s->bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s->pixels.data()), TestScreen565::W, TestScreen565::H,
                              TestScreen565::W * 2, QImage::Format_RGB16),
                       shot);
    }
};

int channelGap(uint32_t a, uint32_t b)
{
    int gap = 0;
    for (int shift : {16, 8, 0})
        gap = std::max(gap, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return gap;
}

} // namespace

// Every linear slide's rectangle shows LibreOffice's colours at 25 points: the ramp starts at the
// side or corner LibreOffice starts it from, runs the same way (the two diagonals each from their
// own corner, along the diagonal and not across it) and spreads over the same extent. The slide
// shaded from the centre out stands where LibreOffice draws it, filled edge to edge.
TEST_F(ShadedSlidesTest, ShadedRectanglesShowLibreOfficeColours)
{
    openAndLayOut(OfficeTest_readFile(std::string(LAYOUT_TEST_OWN_FILES) + "/gradients.ppt"));
    const std::vector<PrintedSlide> printed = printedSlides();
    ASSERT_EQ(printed.size(), 5u);
    const char *names[] = {"left to right", "top to bottom", "bottom left to top right", "top left to bottom right",
                           "from the centre"};
    for (size_t p = 0; p < printed.size(); p++) {
        SCOPED_TRACE(names[p]);
        const PrintedSlide &ref = printed[p];
        ASSERT_EQ(ref.colours.size(), 25u);
        TestScreen565 s;
        int sw = 0, sh = 0;
        drawPage(int(p), QString("layout_shaded_slide_%1").arg(p), &s, &sw, &sh);
        ASSERT_GT(sw, 0);
        const double x0 = ref.box[0] * sw, y0 = ref.box[1] * sh;
        const double w = (ref.box[2] - ref.box[0]) * sw, h = (ref.box[3] - ref.box[1]) * sh;
        if (p == 4) {
            // Every pixel of the rectangle is painted (nothing white inside it), none outside.
            int inside = 0, outside = 0;
            for (int y = 0; y < sh; y++)
                for (int x = 0; x < sw; x++) {
                    const bool white = (s.rgb(x, y) & 0xFFFFFF) == 0xFFFFFF;
                    const bool in = x >= x0 + 1 && x < x0 + w - 1 && y >= y0 + 1 && y < y0 + h - 1;
                    const bool near = x >= x0 - 2 && x < x0 + w + 2 && y >= y0 - 2 && y < y0 + h + 2;
                    inside += in && white;
                    outside += !near && !white;
                }
            EXPECT_EQ(inside, 0);
            EXPECT_EQ(outside, 0);
            continue;
        }
        for (int row = 0; row < 5; row++)
            for (int col = 0; col < 5; col++) {
                const int x = int(x0 + kFractions[col] * w), y = int(y0 + kFractions[row] * h);
                const uint32_t want = ref.colours[size_t(row * 5 + col)], got = s.rgb(x, y) & 0xFFFFFF;
                // A ramp a pixel or two off and the screen's 16-bit colours stay well inside this;
                // a ramp turned, reversed or spread over another extent is off by a quarter of the
                // ramp or more somewhere on the grid.
                EXPECT_LE(channelGap(want, got), 24)
                    << "at " << kFractions[col] << ", " << kFractions[row] << std::hex << ": LibreOffice " << want
                    << ", drawn " << got;
            }
    }
}
