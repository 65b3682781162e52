// Slides of drawings through layout and the display list: a presentation LibreOffice Impress made
// (make_ppt.py: a picture, a rotated rectangle, a shaded rectangle, a line with an arrowhead, a
// mirrored right triangle, no text) drawn page by page into a phone-sized screen; each page's ink
// lies where LibreOffice's own render of the same file puts it (drawings-ink.txt).
#include "ppt.h"

#include "bitmap.h"
#include "config.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "engine.h"
#include "drawing_engine_fixture.h"
#include "font.h"
#include "image.h"
#include "layout.h"
#include "layout_item.h"
#include "layout_font.h"
#include "layout_view.h"
#include "office_fixture.h"
#include "peerskip.h"
#include "serverprocess.h"
#include "sandbox.h"
#include "screenshot.h"
#include "urlservices.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen565.h"

namespace {

const int W = 240, H = 320;

struct Screen : TestScreen565 {
    // The box of pixels darker than light grey in any channel within (0, 0)-(w, h).
    bool ink(int w, int h, int box[4]) const
    {
        box[0] = w;
        box[1] = h;
        box[2] = box[3] = -1;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint32_t c = rgb(x, y);
                const uint32_t m = std::min({c >> 16, (c >> 8) & 0xFF, c & 0xFF});
                if (m >= 200)
                    continue;
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
        return box[2] > 0;
    }
};

bool picturesDecoded(Edr_Node *n)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_GROUP && !picturesDecoded(c))
            return false;
        if (Edr_Node_getType(c) != EDR_NODE_RESOURCE || !c->u.resource.image)
            continue;
        bool final = false;
        for (int i = 0; i < 20000 && !final; i++) {
            uint32_t status = 0;
            Image_getInfo(static_cast<Image *>(c->u.resource.image), nullptr, nullptr, &status);
            final = (status & IMAGE_STATUS_FINAL) != 0;
            if (!final)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!final)
            return false;
    }
    return true;
}

// Style properties set anywhere under n.
void styleProps(Edr_Node *n, std::vector<int32_t> *out)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_STYLE)
            out->push_back(Edr_Style_getProperty(&c->u.style));
        else if (Edr_Node_getType(c) == EDR_NODE_GROUP)
            styleProps(c, out);
    }
}

class PptRenderTest : public SandboxedTest, public TestEngine {
protected:
    Edr_Doc *doc = nullptr;
    Edr_AgentOps ops{};

    void SetUp() override
    {
        Web_installUrlServices();
        ASSERT_NO_FATAL_FAILURE(
            startEngine(EngineSetup_drawing(PPT_TEST_FONT_FOLDER, pathUtf16(PPT_TEST_IMAGE_DATA), u"ZQKPPTRENDER")));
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
        ASSERT_TRUE(picturesDecoded(root));
        Edr_readLock(doc);
        const int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        ASSERT_EQ(rc, 0);
    }
    // Draws page i (from 0) into the screen at the largest scale that fits and gives the box of
    // its ink as fractions of the page (left, top, right, bottom).
    void drawPage(int i, const QString &shot, Screen *s, int box[4], double got[4])
    {
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, i + 1, 0, &bounds), 0);
        const double pw = bounds.x1 / 65536.0, ph = bounds.y1 / 65536.0;
        const double scale = std::min(W / pw, H / ph);
        const int sw = int(pw * scale), sh = int(ph * scale);
        const Matrix m{int32_t(scale * 65536), 0, 0, int32_t(scale * 65536), 0, 0};
        ASSERT_EQ(LayoutView_render(nullptr, doc, i + 1, 0, &m, &s->bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s->pixels.data()), W, H, W * 2, QImage::Format_RGB16), shot);
        ASSERT_TRUE(s->ink(sw, sh, box));
        got[0] = double(box[0]) / sw;
        got[1] = double(box[1]) / sh;
        got[2] = double(box[2]) / sw;
        got[3] = double(box[3]) / sh;
    }
    // Draws each slide of a shaded-fill fixture and compares its rectangle's colours at a 5 x 5
    // grid with LibreOffice's render of the same file (one slide a line: the box, then 25 colours);
    // a null name leaves its slide out.
    void expectLibreOfficeShading(const char *ppt, const char *printedFile, const std::vector<const char *> &names)
    {
        openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/" + ppt));
        std::vector<std::vector<uint32_t>> printed;
        std::istringstream lines(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/" + printedFile));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream v(line);
            double skip;
            v >> skip >> skip >> skip >> skip;
            printed.emplace_back();
            for (std::string hex; v >> hex;)
                printed.back().push_back(uint32_t(std::strtoul(hex.c_str(), nullptr, 16)));
        }
        ASSERT_EQ(printed.size(), names.size());
        const double fractions[5] = {0.1, 0.3, 0.5, 0.7, 0.9};
        for (size_t p = 0; p < printed.size(); p++) {
            if (!names[p])
                continue; // a slide the test leaves out
            SCOPED_TRACE(names[p]);
            ASSERT_EQ(printed[p].size(), 25u);
            Screen s;
            int box[4];
            double got[4];
            drawPage(int(p), QString("ppt_shaded_") + names[p], &s, box, got);
            for (int row = 0; row < 5; row++)
                for (int col = 0; col < 5; col++) {
                    const int x = box[0] + int(fractions[col] * (box[2] - box[0]));
                    const int y = box[1] + int(fractions[row] * (box[3] - box[1]));
                    const uint32_t want = printed[p][size_t(row * 5 + col)], drawn = s.rgb(x, y) & 0xFFFFFF;
                    int gap = 0;
                    for (int shift : {16, 8, 0})
                        gap = std::max(gap, std::abs(int((want >> shift) & 0xFF) - int((drawn >> shift) & 0xFF)));
                    // The screen's 16-bit colours and a pixel of ramp offset stay well inside this; a
                    // reversed or turned ramp is off by a quarter of the ramp or more somewhere.
                    EXPECT_LE(gap, 24) << "at " << fractions[col] << ", " << fractions[row] << std::hex
                                       << ": LibreOffice " << want << ", drawn " << drawn;
                }
        }
    }
    // One box a line, as make_ppt.py's ink_bounds writes them.
    static std::vector<std::vector<double>> inkFile(const char *name)
    {
        std::vector<std::vector<double>> reference;
        std::istringstream lines(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/" + name));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream v(line);
            std::vector<double> box(4);
            v >> box[0] >> box[1] >> box[2] >> box[3];
            reference.push_back(box);
        }
        return reference;
    }
};

} // namespace

TEST_F(PptRenderTest, DrawingsLandWhereLibreOfficeDrawsThem)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/drawings.ppt"));
    const std::vector<std::vector<double>> reference = inkFile("drawings-ink.txt");
    ASSERT_EQ(reference.size(), 5u);
    struct Case {
        const char *name;
        double tolerance;  /* of the page's width or height */
    } cases[] = {
        {"picture", 0.02},
        {"rotated", 0.03},
        {"shaded", 0.02},  /* filled in its plain colour: layout draws no ramps on slides yet */
        {"arrow", 0.04},   /* the arrowhead is drawn by LibreOffice, not yet by layout */
        {"mirrored", 0.02},
    };
    Edr_Node *page = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
    for (int i = 0; i < 5; i++, page = page ? page->next : nullptr) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_NE(page, nullptr);
        Screen s;
        int box[4];
        double got[4];
        drawPage(i, QString("ppt_drawings_") + cases[i].name, &s, box, got);
        if (HasFatalFailure())
            return;
        if (i == 2) {
            std::vector<int32_t> props;
            styleProps(page, &props);
            EXPECT_NE(std::find(props.begin(), props.end(), 109), props.end()) << "a gradient fill";
        }
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], reference[i][k], cases[i].tolerance) << "edge " << k;
        if (i == 0) {
            // The picture's left half is blue and its right half green, rows the right way up.
            const int cy = (box[1] + box[3]) / 2, q = (box[2] - box[0]) / 4;
            EXPECT_EQ(s.rgb(box[0] + q, cy) & 0xFFFF00, 0u) << std::hex << s.rgb(box[0] + q, cy);
            EXPECT_GT(s.rgb(box[0] + q, cy) & 0xFF, 0xC0u);
            EXPECT_GT((s.rgb(box[2] - q, cy) >> 8) & 0xFF, 0x80u);
            EXPECT_LT(s.rgb(box[2] - q, cy) & 0xFF, 0x40u);
        }
    }
}

// The preset shapes with routines of their own (line and arrow callouts, the wedge ellipse and
// cloud callouts, bracket and brace pairs, the rounded frame, cube, can and folded corner), one a
// slide at their default adjusts: each slide's ink, pointers and shaded faces included, lies
// where LibreOffice's own render of the same file puts it (presets-ink.txt).
TEST_F(PptRenderTest, PresetShapesLandWhereLibreOfficeDrawsThem)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/presets.ppt"));
    const std::vector<std::vector<double>> reference = inkFile("presets-ink.txt");
    const char *names[] = {"line_callout_48", "line_callout_181", "right_arrow_callout", "wedge_ellipse_callout",
                           "cloud_callout",   "bracket_pair",     "brace_pair",          "rounded_frame",
                           "cube",            "can",              "folded_corner"};
    const size_t count = sizeof names / sizeof names[0];
    ASSERT_EQ(reference.size(), count);
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(names[i]);
        Screen s;
        int box[4];
        double got[4];
        drawPage((int)i, QString("ppt_preset_") + names[i], &s, box, got);
        if (HasFatalFailure())
            return;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], reference[i][k], 0.02) << "edge " << k;
    }
}

// Text that runs top to bottom (vertical.ppt, make_ppt.py: a tall frame whose text LibreOffice
// writes with a vertical text flow): turned a quarter turn clockwise about the frame's centre,
// its first line at the frame's right and its words running down from the frame's top, its ink
// where LibreOffice's render puts it (vertical-ink.txt): tall and narrow, not across the slide.
TEST_F(PptRenderTest, VerticalTextTurnsAsLibreOfficeDrawsIt)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/vertical.ppt"));
    const std::vector<std::vector<double>> reference = inkFile("vertical-ink.txt");
    ASSERT_EQ(reference.size(), 1u);
    Screen s;
    int box[4];
    double got[4];
    drawPage(0, "ppt_vertical_text", &s, box, got);
    if (HasFatalFailure())
        return;
    EXPECT_GT(box[3] - box[1], 4 * (box[2] - box[0])) << "taller than wide";
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(got[k], reference[0][k], 0.03) << "edge " << k;
}

// Text boxes laid out as paragraphs: a bulleted outline list, a centred and a right-aligned
// paragraph, one a slide, each slide's ink where LibreOffice's render of the same file puts it
// (paragraphs-ink.txt); the list's ink starts at its bullets.
TEST_F(PptRenderTest, ParagraphsLandWhereLibreOfficeDrawsThem)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/paragraphs.ppt"));
    const std::vector<std::vector<double>> reference = inkFile("paragraphs-ink.txt");
    ASSERT_EQ(reference.size(), 3u);
    const char *names[3] = {"list", "centred", "right"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(names[i]);
        Screen s;
        int box[4];
        double got[4];
        drawPage(i, QString("ppt_paragraphs_") + names[i], &s, box, got);
        if (HasFatalFailure())
            return;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], reference[i][k], 0.02) << "edge " << k;
        // The alignment: the ink's centre as LibreOffice's.
        EXPECT_NEAR((got[0] + got[2]) / 2, (reference[i][0] + reference[i][2]) / 2, 0.01);
    }
}

// Text in rotated frames (rotated.ppt, make_ppt.py: one line turned 30 degrees anticlockwise, two
// lines turned 20 degrees clockwise off the slide's centre, the first line again in a turned
// rectangle mirrored across and in one mirrored upside down) turns with its shape about the
// shape's centre: each slide's ink box, and the height of the ink at the box's left and right
// quarters (which way the lines slope), where LibreOffice's render puts them (rotated-ink.txt).
TEST_F(PptRenderTest, RotatedTextTurnsWithItsShape)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/rotated.ppt"));
    std::vector<std::vector<double>> reference;
    {
        std::istringstream lines(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/rotated-ink.txt"));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream v(line);
            std::vector<double> row(6);
            for (double &d : row)
                v >> d;
            reference.push_back(row);
        }
    }
    ASSERT_EQ(reference.size(), 4u);
    const char *names[4] = {"anticlockwise", "clockwise", "mirrored", "upturned"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        Screen s;
        int box[4];
        double got[4];
        drawPage(i, QString("ppt_rotated_") + names[i], &s, box, got);
        if (HasFatalFailure())
            return;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], reference[i][k], 0.03) << "edge " << k;
        // The mean height of the ink in the box's left and right quarters.
        Rect page;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, i + 1, 0, &page), 0);
        const double scale = std::min(W / (page.x1 / 65536.0), H / (page.y1 / 65536.0));
        const int sh = int(page.y1 / 65536.0 * scale);
        const int q = (box[2] - box[0]) / 4;
        double side[2] = {0, 0};
        for (int part = 0; part < 2; part++) {
            const int from = part ? box[2] - q : box[0], to = part ? box[2] : box[0] + q;
            double sum = 0;
            int n = 0;
            for (int y = box[1]; y < box[3]; y++)
                for (int x = from; x < to; x++) {
                    const uint32_t c = s.rgb(x, y);
                    if (std::min({c >> 16, (c >> 8) & 0xFF, c & 0xFF}) < 200) {
                        sum += y + 0.5;
                        n++;
                    }
                }
            ASSERT_GT(n, 0);
            side[part] = sum / n / sh;
        }
        EXPECT_NEAR(side[0], reference[i][4], 0.03) << "left quarter";
        EXPECT_NEAR(side[1], reference[i][5], 0.03) << "right quarter";
        // The slope's sense, beyond any tolerance: up to the right for an anticlockwise turn.
        EXPECT_EQ(side[0] > side[1], reference[i][4] > reference[i][5]);
        EXPECT_GT(std::abs(side[0] - side[1]), 0.5 * std::abs(reference[i][4] - reference[i][5]));
    }
}

// Paragraphs that wrap, turned with their shape (turned.ppt, make_ppt.py: words wrapping onto three
// lines in a box 6 cm wide, turned 30 degrees anticlockwise, a quarter turn anticlockwise, and
// centred at 30 degrees): the text is laid out as in a level box, lines, wrapping and alignment
// kept, then turned about the box's centre. Each slide's ink box lies where LibreOffice's render
// puts it, and the ink reaches as far along the turned lines and across them as LibreOffice's
// (turned-ink.txt): text left level, or drawn as one unwrapped line, reaches far across the turn
// or far along it.
TEST_F(PptRenderTest, TurnedParagraphsWrapAndTurnWithTheirShape)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/turned.ppt"));
    std::vector<std::vector<double>> reference;
    {
        std::istringstream lines(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/turned-ink.txt"));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream v(line);
            std::vector<double> row(6);
            for (double &d : row)
                v >> d;
            reference.push_back(row);
        }
    }
    ASSERT_EQ(reference.size(), 3u);
    const struct {
        const char *name;
        double degrees; /* anticlockwise */
    } cases[] = {{"thirty", 30}, {"ninety", 90}, {"centred", 30}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].name);
        Screen s;
        int box[4];
        double got[4];
        drawPage(i, QString("ppt_turned_") + cases[i].name, &s, box, got);
        if (HasFatalFailure())
            return;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], reference[i][k], 0.02) << "edge " << k;
        Rect page;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, i + 1, 0, &page), 0);
        const double scale = std::min(W / (page.x1 / 65536.0), H / (page.y1 / 65536.0));
        const double sw = page.x1 / 65536.0 * scale;
        // The ink's reach along the lines (turned anticlockwise, screen y down), across them and
        // down the screen, as fractions of the page's width.
        const double a = cases[i].degrees * M_PI / 180, c = std::cos(a), n = std::sin(a);
        double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
        for (int y = box[1]; y < box[3]; y++)
            for (int x = box[0]; x < box[2]; x++) {
                const uint32_t px = s.rgb(x, y);
                if (std::min({px >> 16, (px >> 8) & 0xFF, px & 0xFF}) >= 200)
                    continue;
                const double along = (x + 0.5) * c - (y + 0.5) * n, across = (x + 0.5) * n + (y + 0.5) * c;
                const double d[3] = {along, across, y + 0.5};
                for (int k = 0; k < 3; k++) {
                    lo[k] = std::min(lo[k], d[k]);
                    hi[k] = std::max(hi[k], d[k]);
                }
            }
        const double along = (hi[0] - lo[0] + 1) / sw, across = (hi[1] - lo[1] + 1) / sw;
        const double level = (hi[2] - lo[2] + 1) / sw;
        EXPECT_NEAR(along, reference[i][4], 0.015) << "along the lines";
        EXPECT_NEAR(across, reference[i][5], 0.015) << "across the lines";
        // Three lines across: the turn the ink lies along is the box's, not the level one.
        EXPECT_LT(across, 0.6 * level);
    }
}

// Slide text keeps the spaces it was typed with (spaces.ppt, make_ppt.py: two words eight spaces
// apart, a line beginning with four): each slide's ink box where LibreOffice's render puts it
// (spaces-ink.txt), the gap as wide and the indented line as far in.
TEST_F(PptRenderTest, SpacesKeepTheirWidth)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/spaces.ppt"));
    const std::vector<std::vector<double>> reference = inkFile("spaces-ink.txt");
    ASSERT_EQ(reference.size(), 2u);
    const char *names[2] = {"gap", "lead"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(names[i]);
        Screen s;
        int box[4];
        double got[4];
        drawPage(i, QString("ppt_spaces_") + names[i], &s, box, got);
        if (HasFatalFailure())
            return;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], reference[i][k], 0.015) << "edge " << k;
    }
}

// A box that does not grow with its text lets the text run out of it, as LibreOffice draws it
// (overflow.ppt, make_ppt.py: six 28-point lines in a box two lines high, anchored at its top,
// then at its bottom): the box's rule gives no height, so nothing is cut, and the ink runs below
// the box, then above it, where LibreOffice's render puts it (overflow-ink.txt).
TEST_F(PptRenderTest, TextRunsOutOfABoxThatDoesNotGrow)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/overflow.ppt"));
    const std::vector<std::vector<double>> reference = inkFile("overflow-ink.txt");
    ASSERT_EQ(reference.size(), 2u);
    const char *names[2] = {"top", "bottom"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(names[i]);
        Screen s;
        int box[4];
        double got[4];
        drawPage(i, QString("ppt_overflow_") + names[i], &s, box, got);
        if (HasFatalFailure())
            return;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], reference[i][k], 0.015) << "edge " << k;
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, i + 1, 0, &bounds), 0);
        const double boxHeight = 2.5 / 2.54 / (bounds.y1 / 65536.0);
        EXPECT_GT(got[3] - got[1], 1.8 * boxHeight) << "all six lines show";
    }
}

// Shaded rectangles at 90 and 45 degrees, which LibreOffice saves as fill angles -270 and -315
// (make_angled_gradients.py), show LibreOffice's colours at a 5 x 5 grid over the rectangle: the
// 90 degree ramp starts at the side LibreOffice starts it from (-90 starts at the other one) and
// the 45 degree ramp runs corner to corner, not across.
TEST_F(PptRenderTest, ShadedFillsPastHalfATurnRunAsLibreOfficeDrawsThem)
{
    expectLibreOfficeShading("angled-gradients.ppt", "angled-gradients-pdf.txt", {"90_degrees", "45_degrees"});
}

// Boxes that are not square shaded from the outline in (make_inset_rings.py: a wide and a tall
// rectangle with LibreOffice's rectangular fill, saved as fill type 6) show LibreOffice's colours:
// each ring keeps one inset from every side, so the middle colour runs along the box's length
// instead of shrinking to a point as rings stretched with the box would.
TEST_F(PptRenderTest, RingsFromTheOutlineKeepOneInsetInBoxesThatAreNotSquare)
{
    expectLibreOfficeShading("inset-rings.ppt", "inset-rings-pdf.txt", {"wide", "tall"});
}

// Shaded fills whose angles are stored positive, as writers other than LibreOffice store them
// (make_positive_gradients.py: LibreOffice's fills at the eight 45-degree angles with each angle
// rewritten as itself plus a turn), linear and fading from the middle to both sides, show the
// colours LibreOffice draws for the same file from half a turn on, where the fill's colours change
// places. Below half a turn the fills take the line their angle's steps give, which at 45 and 135
// degrees and for the fills fading from the middle differs from LibreOffice's (the reader's table
// checks those). At half a turn the fill runs top to bottom like the one at no turn.
TEST_F(PptRenderTest, ShadedFillsAtPositiveAnglesShowLibreOfficeColours)
{
    expectLibreOfficeShading("positive-gradients.ppt", "positive-gradients-pdf.txt",
                             {"linear_0", nullptr, "linear_90", nullptr, "linear_180", "linear_225", "linear_270",
                              "linear_315", "axial_0", nullptr, nullptr, nullptr, "axial_180", "axial_225", "axial_270",
                              "axial_315"});
}

// Shaded fills from a point out and from the middle to both sides (make_ring_gradients.py) show
// LibreOffice's colours: a square shaded from its outline in has rectangular rings about its centre
// with the back colour in the middle; shaded from a corner (fill type 5 with no fill-to
// rectangle, and with the bottom right one) the fill colour stands in that corner and the rings
// reach the far sides; the fills fading from the middle keep the same colour at both ends at every
// angle of the turn, the ones past half a turn included.
TEST_F(PptRenderTest, RingAndAxialFillsShowLibreOfficeColours)
{
    expectLibreOfficeShading("ring-gradients.ppt", "ring-gradients-pdf.txt",
                             {"centre_square", "top_left", "bottom_right", "axial_0", "axial_45", "axial_90",
                              "axial_135", "axial_180", "axial_225", "axial_270", "axial_315"});
}

// Linear fills at the eight 45-degree angles as LibreOffice saves them (make_positive_gradients.py:
// its 45 degrees as -315 and so on) show LibreOffice's colours; its 180 degrees, saved as -180 with
// the colours exchanged, runs along the line of no turn and not backwards, which drew it upside down.
TEST_F(PptRenderTest, LinearFillsAsLibreOfficeSavesThemShowItsColours)
{
    expectLibreOfficeShading("native-gradients.ppt", "native-gradients-pdf.txt",
                             {"linear_0", "linear_45", "linear_90", "linear_135", "linear_180", "linear_225",
                              "linear_270", "linear_315"});
}

// Raised and lowered runs stand where the layout's rule for sub and super puts them: a fifth of
// their reduced size below the line's baseline and 0.55 of it above, at 0.6 of the text's size,
// whether the run names its position itself (scripts.ppt's first slide, LibreOffice's "H2O x2")
// or takes it from its master (the second slide's " raised", whose own position make_ppt.py took
// away under a title master that raises its text; "Level" names the baseline itself).
TEST_F(PptRenderTest, RaisedAndLoweredRunsStandOffTheBaselineByTheirSize)
{
    openAndLayOut(OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/scripts.ppt"));
    struct Run {
        std::string text;
        int32_t baseline = 0, size = 0; /* the item's origin y (up) and font size (16.16 points) */
    };
    auto runsOf = [&](int page) {
        std::vector<Run> runs;
        Edr_ViewEntry *e = nullptr;
        EXPECT_EQ(Edr_View_findByIndex(&e, doc, page, 0), 0);
        if (!e)
            return runs;
        const LayoutView *v = reinterpret_cast<LayoutView *>(Edr_View_getObject(e));
        for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next) {
            if (Layout_itemKind(i) != ITEM_KIND_TEXT)
                continue;
            int32_t n = 0;
            const char16_t *t = Layout_itemText(i, &n);
            runs.push_back(Run{std::string(t, t + n), i->originY, Layout_textItem(i)->font->spec.size});
        }
        Edr_View_release(e, doc, 0);
        return runs;
    };
    const int32_t reduced = 39322; /* of the text's size, 16.16 */
    const std::vector<Run> first = runsOf(0), second = runsOf(1);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 2u);
    const struct {
        const Run &run, &base;
        const char *text;
        int kind; /* 0 on the baseline, 1 lowered, 3 raised (Font_subSuperScale's kinds) */
    } table[] = {
        {first[1], first[0], "2", 1},
        {first[2], first[0], "O x", 0},
        {first[3], first[0], "2", 3},
        {first[4], first[0], " end", 0},
        {second[1], second[0], " raised", 3},
    };
    EXPECT_EQ(first[0].text, "H");
    EXPECT_EQ(second[0].text, "Level");
    for (const auto &c : table) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.run.text, c.text);
        if (!c.kind) {
            EXPECT_EQ(c.run.size, c.base.size);
            EXPECT_EQ(c.run.baseline, c.base.baseline);
            continue;
        }
        EXPECT_EQ(c.run.size, int32_t((int64_t)c.base.size * reduced / 65536)) << "at 0.6 of the text's size";
        const int32_t shift = Font_subSuperScale(nullptr, c.kind, c.run.size);
        EXPECT_GT(shift, 0);
        EXPECT_EQ(c.run.baseline - c.base.baseline, c.kind == 1 ? -shift : shift);
    }
}

// The start of a flat presentation file for LibreOffice to convert.
const char *const kPresentationHead = R"X(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
)X";

// An enhanced metafile in a slide as LibreOffice saves it (the picture store's bounds in
// hundredths of a millimetre, the metafile's records in its 96-dpi device's pixels): the picture,
// a red rectangle filling its own frame, fills the frame it is placed in (2 to 22 cm across a
// 28 cm slide, 2 to 12 cm down 15.75 cm); it shrank to a dot in the frame's corner.
TEST_F(PptRenderTest, EnhancedMetafilesLibreOfficeSavesFillTheirFrames)
{
    if (!ServerProcess::available("soffice"))
        SUITE_SKIP_MISSING_PEER("soffice") << ": the presentation was not made";
    // The metafile: header, null pen, a red brush, the rectangle, the end.
    std::string emf;
    auto put = [&emf](std::initializer_list<uint32_t> words) {
        for (uint32_t v : words)
            for (int k = 0; k < 4; k++)
                emf += char(v >> (8 * k) & 0xFF);
    };
    std::string body;
    std::swap(emf, body);
    put({37, 12, 0x80000008});              // select the null pen
    put({39, 24, 1, 0, 0x0000FF, 0});       // red brush, index 1
    put({37, 12, 1});
    put({43, 24, 0, 0, 1000, 500});         // rectangle
    put({14, 20, 0, 16, 20});               // end of file
    std::swap(emf, body);
    const uint32_t total = 108 + uint32_t(body.size());
    put({1, 108, 0, 0, 999, 499, 0, 0, 26458, 13229, 0x464D4520, 0x10000, total, 5, 2, 0, 0, 1000, 500, 264, 132, 0, 0, 0});
    emf.resize(108, '\0');
    emf += body;
    const std::string folder = sandbox.path("lo").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    {
        std::ofstream f(folder + "/picture.fodp");
        f << kPresentationHead << R"X( <office:styles/>
 <office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm"
  fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="28cm" fo:page-height="15.75cm"/>
 </style:page-layout></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation><draw:page draw:name="page1" draw:master-page-name="Default">
  <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="10cm"><draw:image><office:binary-data>)X"
          << QByteArray::fromStdString(emf).toBase64().toStdString()
          << "</office:binary-data></draw:image></draw:frame>\n</draw:page></office:presentation></office:body></office:document>\n";
    }
    ASSERT_TRUE(OfficeTest_libreOfficeConvert(folder, "ppt", {folder + "/picture.fodp"}));
    openAndLayOut(readFileString(folder + "/picture.ppt"));
    Screen s;
    int box[4];
    double got[4];
    drawPage(0, "ppt_emf_picture", &s, box, got);
    const double want[4] = {2 / 28.0, 2 / 15.75, 22 / 28.0, 12 / 15.75};
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(got[k], want[k], 0.02) << "edge " << k;
}

// Preset shape types as LibreOffice Impress saves them (stars, explosion, heart, lightning, sun,
// moon, face, donut, block arc, "no" symbol, arrows, the flowchart family, brackets and braces):
// one a slide, drawn by the viewer and by LibreOffice from the same .ppt. Each shape's ink stands
// where LibreOffice's does, and covers the same parts of that box (a 5 by 5 grid of how much of
// each cell is inked); drawn as their box, as they were, the shapes cover the grid's corners.
TEST_F(PptRenderTest, PresetShapeTypesCoverWhatLibreOfficeCovers)
{
    if (!ServerProcess::available("soffice"))
        SUITE_SKIP_MISSING_PEER("soffice") << ": the presentation was not made";
    if (!ServerProcess::available("pdftoppm"))
        SUITE_SKIP_MISSING_PEER("pdftoppm") << ": LibreOffice's render was not read";
    const char *const types[] = {"star5", "star4", "star8", "star24", "bang", "heart", "lightning", "sun", "moon", "smiley",
                                 "ring", "block-arc", "forbidden", "notched-right-arrow", "striped-right-arrow",
                                 "up-down-arrow", "left-right-arrow", "circular-arrow", "quad-arrow", "pentagon-right",
                                 "chevron", "flowchart-decision", "flowchart-data", "flowchart-predefined-process",
                                 "flowchart-document", "flowchart-multidocument", "flowchart-terminator",
                                 "flowchart-preparation", "flowchart-manual-input", "flowchart-manual-operation",
                                 "flowchart-off-page-connector", "flowchart-card", "flowchart-punched-tape",
                                 "flowchart-summing-junction", "flowchart-collate", "flowchart-sort", "flowchart-extract",
                                 "flowchart-merge", "flowchart-stored-data", "flowchart-delay", "flowchart-sequential-access",
                                 "flowchart-magnetic-disk", "flowchart-direct-access-storage", "flowchart-display",
                                 "left-bracket", "right-brace", "mso-spt89", "vertical-scroll", "horizontal-scroll"};
    const size_t count = sizeof types / sizeof types[0];
    const std::string folder = sandbox.path("lo").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    {
        std::ofstream f(folder + "/shapes.fodp");
        f << kPresentationHead << R"X(<office:automatic-styles><style:style style:name="shape" style:family="graphic"><style:graphic-properties draw:fill="solid"
 draw:fill-color="#cc0000" draw:stroke="none"/></style:style></office:automatic-styles>
<office:body><office:presentation>
)X";
        for (const char *t : types)
            f << "<draw:page draw:name=\"" << t << "\"><draw:custom-shape draw:style-name=\"shape\" svg:x=\"6cm\" svg:y=\"5cm\" "
              << "svg:width=\"10cm\" svg:height=\"8cm\"><draw:enhanced-geometry draw:type=\"" << t
              << "\"/></draw:custom-shape></draw:page>\n";
        f << "</office:presentation></office:body></office:document>\n";
    }
    ASSERT_TRUE(OfficeTest_libreOfficeConvert(folder, "ppt", {folder + "/shapes.fodp"}));
    const std::string printed = folder + "/printed";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(printed)));
    ASSERT_TRUE(OfficeTest_libreOfficeConvert(printed, "pdf", {folder + "/shapes.ppt"}));
    const ProgramAnswer raster = programResult("pdftoppm", {"-r", "40", QString::fromStdString(printed + "/shapes.pdf"),
                                                            QString::fromStdString(printed + "/page")},
                                               120000);
    ASSERT_EQ(raster.status, 0) << raster.err.toStdString();
    QStringList pages = QDir(QString::fromStdString(printed)).entryList({"page*.ppm"}, QDir::Files, QDir::Name);
    ASSERT_EQ(size_t(pages.size()), count);
    openAndLayOut(readFileString(folder + "/shapes.ppt"));

    enum { GRID = 5 };
    // The ink's box as fractions of the page and, within it, the inked share of each grid cell.
    struct Ink {
        double box[4] = {0, 0, 0, 0};
        double cell[GRID * GRID] = {};
    };
    auto inkOf = [](auto inked, int w, int h, Ink *out) {
        int b[4] = {w, h, -1, -1};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (inked(x, y)) {
                    b[0] = std::min(b[0], x);
                    b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x + 1);
                    b[3] = std::max(b[3], y + 1);
                }
        if (b[2] <= b[0])
            return false;
        out->box[0] = double(b[0]) / w;
        out->box[1] = double(b[1]) / h;
        out->box[2] = double(b[2]) / w;
        out->box[3] = double(b[3]) / h;
        int all[GRID * GRID] = {}, hit[GRID * GRID] = {};
        for (int y = b[1]; y < b[3]; y++)
            for (int x = b[0]; x < b[2]; x++) {
                const int k = (y - b[1]) * GRID / (b[3] - b[1]) * GRID + (x - b[0]) * GRID / (b[2] - b[0]);
                all[k]++;
                hit[k] += inked(x, y);
            }
        for (int k = 0; k < GRID * GRID; k++)
            out->cell[k] = all[k] ? double(hit[k]) / all[k] : 0;
        return true;
    };
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(types[i]);
        const QImage page = QImage(QString::fromStdString(printed) + "/" + pages[int(i)]).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(page.isNull());
        Ink want, got;
        ASSERT_TRUE(inkOf([&page](int x, int y) { return qRed(page.pixel(x, y)) > 120 && qGreen(page.pixel(x, y)) < 100; },
                          page.width(), page.height(), &want));
        Screen s;
        int box[4];
        double frame[4];
        drawPage(int(i), QString("ppt_type_") + types[i], &s, box, frame);
        if (HasFatalFailure())
            return;
        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, int(i) + 1, 0, &bounds), 0);
        const double pw = bounds.x1 / 65536.0, ph = bounds.y1 / 65536.0, scale = std::min(W / pw, H / ph);
        const int sw = int(pw * scale), sh = int(ph * scale);
        ASSERT_TRUE(inkOf(
            [&s](int x, int y) {
                const uint32_t c = s.rgb(x, y);
                return int(c >> 16 & 0xFF) > 120 && int(c >> 8 & 0xFF) < 100;
            },
            sw, sh, &got));
        // Within 4 % of the page: a brace's or an arrow's thin tip shows fewer pixels on the
        // phone's screen than in LibreOffice's larger render.
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got.box[k], want.box[k], 0.04) << "edge " << k;
        double worst = 0, sum = 0;
        for (int k = 0; k < GRID * GRID; k++) {
            worst = std::max(worst, std::fabs(got.cell[k] - want.cell[k]));
            sum += std::fabs(got.cell[k] - want.cell[k]);
        }
        EXPECT_LT(sum / (GRID * GRID), 0.08) << "on average";
        EXPECT_LT(worst, 0.3) << "in one cell";
    }
}
