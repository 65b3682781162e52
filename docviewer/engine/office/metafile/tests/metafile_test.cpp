// The metafile agent: each input form (plain, placeable and clipboard WMF, EMF) draws the same
// picture, a red rectangle, a blue ellipse, a triangle and a line of text, mapped from its
// 1000 by 500 window into the 8.5 by 6.3 inch page keeping its proportions; a record that names
// more than it holds is skipped and the rest still draws; damaged files never crash.
#include "peerskip.h"
#include "metafile.h"
#include "image.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "edr_words.h"
#include "engine.h"
#include "engine_fixture.h"
#include "path.h"
#include "sandbox.h"

#include "office_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string &fixtures() { return OfficeTest_fixtures(MF_TEST_PYTHON, std::string(MF_TEST_SCRIPTS) + "/make_metafile.py"); }

std::string readFile(const std::string &name) { return OfficeTest_readFile(fixtures() + "/" + name); }

struct Drawn {
    std::vector<Rect> paths;   /* bounds, 16.16 inches, y upwards from the page's top */
    std::vector<Rect> pictures; /* boxes of bitmaps, 16.16 inches, y downwards */
    std::string text;
    int32_t textX = 0, textY = 0;
};

void collect(Engine_Context *ctx, Edr_Node *n, Drawn *d)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        switch (Edr_Node_getType(c)) {
        case EDR_NODE_PATH: {
            Rect r{};
            EXPECT_EQ(Path_getBounds(ctx, c->u.path, &r), 0);
            d->paths.push_back(r);
            break;
        }
        case EDR_NODE_BYTES: {
            Edr_TextStream t;
            Edr_TextStream_init(&t, c->u.bytes.bytes, c->u.bytes.count);
            while (Edr_TextStream_next(&t) == 0 && t.count) {
                for (size_t i = 0; i < t.count; i++)
                    d->text += (char)t.chars[i];
                d->textX = t.x;
                d->textY = t.y;
            }
            Edr_TextStream_finalise(&t);
            break;
        }
        case EDR_NODE_GROUP: {
            // A bitmap: its position, the matrix from its pixels, and the picture.
            int32_t pos[2] = {0, 0}, m[6] = {0, 0, 0, 0, 0, 0};
            for (Edr_Node *k = Edr_Node_getFirstChild(c); k; k = k->next) {
                if (Edr_Node_getType(k) == EDR_NODE_STYLE && Edr_Style_getProperty(&k->u.style) == 74) {
                    pos[0] = (int32_t)k->u.style.v1;
                    pos[1] = (int32_t)k->u.style.v2;
                } else if (Edr_Node_getType(k) == EDR_NODE_STYLE && Edr_Style_getProperty(&k->u.style) == 134) {
                    memcpy(m, (const int32_t *)k->u.style.v1, sizeof m);
                } else if (Edr_Node_getType(k) == EDR_NODE_RESOURCE && k->u.resource.image) {
                    const int32_t w = (int32_t)((int64_t)m[0] * k->u.resource.params[3] / 72);
                    const int32_t h = (int32_t)(-(int64_t)m[3] * k->u.resource.params[4] / 72);
                    d->pictures.push_back(Rect{pos[0], -pos[1], pos[0] + w, -pos[1] + h});
                }
            }
            collect(ctx, c, d);
            break;
        }
        default:
            break;
        }
    }
}

class MetafileTest : public SandboxedTest, public TestEngine {
protected:
    std::vector<Edr_Doc *> docs;
    Edr_AgentOps ops{};

    void SetUp() override
    {
        fixtures();
        EngineSetup setup;
        setup.install = {EngineSetup_installs(Image_installEngineModules)}; // bitmaps in pictures
        setup.dataFolder = sandbox.path("data").toStdU16String();
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_EQ(Wmf_fillAgentOps(ctx, &ops), 0);
    }
    void TearDown() override
    {
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        stopEngine();
    }
    int open(const std::string &bytes, Drawn *out)
    {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "image/x-wmf", "t.wmf", &s), 0);
        const int e = ops.open(ctx, &ops, nullptr, s, doc, root);
        collect(ctx, root, out);
        return e;
    }
};

// 1000 by 500 units into 8.5 by 6.3 inches keeping proportions: 0.0085 inch a unit, the picture
// 4.25 inches high and centred down the page, its top edge 1.025 inches down.
int32_t at(double units) { return (int32_t)(units * 0.0085 * 65536); }
int32_t atY(double units) { return (int32_t)((1.025 + units * 0.0085) * 65536); }

void expectNear(int32_t got, int32_t want, const char *what)
{
    EXPECT_NEAR(got, want, 65536 / 50) << what; // within a fiftieth of an inch
}

TEST_F(MetafileTest, EveryFormDrawsThePictureInPlace)
{
    for (const char *name : {"plain.wmf", "placeable.wmf", "clip16.wmf", "picture.emf"}) {
        SCOPED_TRACE(name);
        Drawn d;
        ASSERT_EQ(open(readFile(name), &d), 0);
        ASSERT_EQ(d.paths.size(), 3u);
        // The rectangle (100, 100)-(500, 300); paths count y upwards from the top edge.
        expectNear(d.paths[0].x0, at(100), "rectangle left");
        expectNear(d.paths[0].x1, at(500), "rectangle right");
        expectNear(d.paths[0].y1, -atY(100), "rectangle top");
        expectNear(d.paths[0].y0, -atY(300), "rectangle bottom");
        // The ellipse in (600, 350)-(900, 450) and the triangle's apex at y 480.
        expectNear(d.paths[1].x0, at(600), "ellipse left");
        expectNear(d.paths[1].x1, at(900), "ellipse right");
        expectNear(d.paths[2].y0, -atY(480), "triangle apex");
        EXPECT_NE(d.text.find("Hello"), std::string::npos) << d.text;
        expectNear(d.textX, at(600), "text start");
    }
}

// libwmf's wmf2svg reads the same file: relative to the red rectangle, the ellipse, the
// triangle and the text stand where it puts them.
TEST_F(MetafileTest, ShapesStandWhereWmf2svgPutsThem)
{
    std::ifstream ref(fixtures() + "/placeable.wmf.ref");
    if (!ref.good())
        SUITE_SKIP_MISSING_PEER("wmf2svg (libwmf-bin)");
    double want[6];
    for (double &w : want)
        ref >> w;
    Drawn d;
    ASSERT_EQ(open(readFile("placeable.wmf"), &d), 0);
    ASSERT_EQ(d.paths.size(), 3u);
    // Paths count y upwards from the top edge; turn them back to grow downwards.
    const double rx = d.paths[0].x0, ry = -d.paths[0].y1;
    const double rw = d.paths[0].x1 - d.paths[0].x0, rh = d.paths[0].y1 - d.paths[0].y0;
    auto u = [&](double x) { return (x - rx) / rw; };
    auto v = [&](double y) { return (y - ry) / rh; };
    const Rect &e = d.paths[1];
    const double got[6] = {u((e.x0 + e.x1) / 2.0), v(-(e.y0 + e.y1) / 2.0), (e.x1 - e.x0) / 2.0 / rw,
                           (e.y1 - e.y0) / 2.0 / rh, v(-d.paths[2].y0), u(d.textX)};
    const char *what[6] = {"ellipse centre x", "ellipse centre y", "ellipse radius x", "ellipse radius y",
                           "triangle apex", "text start"};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(got[i], want[i], 0.02) << what[i];
}

// Metafiles LibreOffice Draw wrote (data/drawn.wmf and drawn.emf, from make_drawn.py: a red
// rectangle, a turned ellipse, a triangle and text, each shape one polygon record): the triangle's
// box, the ellipse's centre and the text's start stand, relative to the red rectangle, where
// LibreOffice's SVG export of the same files puts them (data/drawn.ref).
TEST_F(MetafileTest, LibreOfficeMetafilesStandWhereLibreOfficePutsThem)
{
    const std::string data = std::string(MF_TEST_SCRIPTS) + "/data/";
    std::istringstream ref(OfficeTest_readFile(data + "drawn.ref"));
    int files = 0;
    for (std::string line; std::getline(ref, line); files++) {
        std::istringstream v(line);
        std::string name;
        double want[7];
        v >> name;
        for (double &w : want)
            v >> w;
        SCOPED_TRACE(name);
        Drawn d;
        ASSERT_EQ(open(OfficeTest_readFile(data + name), &d), 0);
        ASSERT_EQ(d.paths.size(), 3u);
        // Paths count y upwards from the top edge; turn them back to grow downwards.
        const Rect &red = d.paths[0], &ellipse = d.paths[1], &triangle = d.paths[2];
        const double rx = red.x0, ry = -red.y1, rw = red.x1 - red.x0, rh = red.y1 - red.y0;
        auto u = [&](double x) { return (x - rx) / rw; };
        auto down = [&](double y) { return (y - ry) / rh; };
        const double got[7] = {u(triangle.x0), down(-triangle.y1), u(triangle.x1), down(-triangle.y0),
                               u((ellipse.x0 + ellipse.x1) / 2.0), down(-(ellipse.y0 + ellipse.y1) / 2.0), u(d.textX)};
        const char *what[7] = {"triangle left", "triangle top", "triangle right", "triangle bottom",
                               "ellipse centre x", "ellipse centre y", "text start"};
        for (int i = 0; i < 7; i++)
            EXPECT_NEAR(got[i], want[i], 0.02) << what[i];
        EXPECT_NE(d.text.find("Drawn text"), std::string::npos) << d.text;
    }
    EXPECT_EQ(files, 2);
}

// Arcs, pies and chords, and a stretched bitmap where libwmf's wmf2svg puts it (relative to the
// red rectangle).
TEST_F(MetafileTest, ArcsAndBitmapsStandWhereWmf2svgPutsThem)
{
    Drawn d;
    ASSERT_EQ(open(readFile("features.wmf"), &d), 0);
    ASSERT_EQ(d.paths.size(), 4u);
    const double rx = d.paths[0].x0, ry = -d.paths[0].y1;
    const double rw = d.paths[0].x1 - d.paths[0].x0, rh = d.paths[0].y1 - d.paths[0].y0;
    auto u = [&](double x) { return (x - rx) / rw; };
    auto v = [&](double y) { return (y - ry) / rh; };
    struct Case {
        const char *what;
        double left, top, right, bottom; /* relative to the rectangle, y downwards */
    } cases[] = {
        // The pie from 3 o'clock round through 12 to 9: the upper half of its box.
        {"pie", (700 - 100) / 400.0, (320 - 100) / 200.0, (900 - 100) / 400.0, (400 - 100) / 200.0},
        // The chord from the right end of the middle line round the top to the left end.
        {"chord", (600 - 100) / 400.0, (10 - 100) / 200.0, (900 - 100) / 400.0, (50 - 100) / 200.0},
        // The open arc likewise, the top half of its box.
        {"arc", 0, (410 - 100) / 200.0, (300 - 100) / 400.0, (450 - 100) / 200.0},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].what);
        const Rect &r = d.paths[1 + i];
        EXPECT_NEAR(u(r.x0), cases[i].left, 0.02);
        EXPECT_NEAR(u(r.x1), cases[i].right, 0.02);
        EXPECT_NEAR(v(-r.y1), cases[i].top, 0.03);
        EXPECT_NEAR(v(-r.y0), cases[i].bottom, 0.03);
    }
    ASSERT_EQ(d.pictures.size(), 1u);
    const Rect &p = d.pictures[0];
    double want[4] = {(550 - 100) / 400.0, (350 - 100) / 200.0, 0.5, 0.5};
    std::ifstream ref(fixtures() + "/features.wmf.ref");
    if (ref.good())
        for (double &w : want)
            ref >> w;
    EXPECT_NEAR(u(p.x0), want[0], 0.02);
    EXPECT_NEAR(v(p.y0), want[1], 0.02);
    EXPECT_NEAR((p.x1 - p.x0) / rw, want[2], 0.02);
    EXPECT_NEAR((p.y1 - p.y0) / rh, want[3], 0.02);
}

// EMF: a world transform moves what follows it until it is reset; stretched DIB bits and a pie.
TEST_F(MetafileTest, WorldTransformsAndDibBitsInEnhancedMetafiles)
{
    Drawn d;
    ASSERT_EQ(open(readFile("features.emf"), &d), 0);
    ASSERT_EQ(d.paths.size(), 2u);
    expectNear(d.paths[0].x0, at(100), "moved rectangle left");
    expectNear(d.paths[0].x1, at(300), "moved rectangle right");
    expectNear(d.paths[0].y1, -atY(50), "moved rectangle top");
    expectNear(d.paths[0].y0, -atY(150), "moved rectangle bottom");
    // The pie's quarter from 3 o'clock to 12, after the reset: (700, 50)-(800, 150).
    expectNear(d.paths[1].x0, at(700), "pie left");
    expectNear(d.paths[1].x1, at(800), "pie right");
    expectNear(d.paths[1].y1, -atY(50), "pie top");
    expectNear(d.paths[1].y0, -atY(150), "pie bottom");
    ASSERT_EQ(d.pictures.size(), 1u);
    expectNear(d.pictures[0].x0, at(400), "bitmap left");
    expectNear(d.pictures[0].y0, atY(300), "bitmap top");
    expectNear(d.pictures[0].x1, at(600), "bitmap right");
    expectNear(d.pictures[0].y1, atY(400), "bitmap bottom");
}

// EMF window-to-viewport mappings (mapping.emf): an isotropic mapping takes the smaller of its two
// scales on both axes, each axis keeping its own direction (a viewport flipped upwards stays
// flipped, the other axis does not turn round); a scaled viewport extent scales what follows and
// a zero denominator leaves it as it was (those two as LibreOffice's SVG export places them).
TEST_F(MetafileTest, EnhancedMetafileViewportsMapByTheirMode)
{
    Drawn d;
    ASSERT_EQ(open(readFile("mapping.emf"), &d), 0);
    ASSERT_EQ(d.paths.size(), 4u);
    const struct {
        const char *what;
        double left, top, right, bottom; /* picture units */
    } want[] = {
        {"isotropic square", 0, 0, 500, 500},
        {"viewport halved across", 600, 0, 800, 400},
        {"zero denominator", 900, 100, 950, 200},
        {"isotropic, flipped upwards", 0, 400, 100, 500},
    };
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(want[i].what);
        expectNear(d.paths[i].x0, at(want[i].left), "left");
        expectNear(d.paths[i].x1, at(want[i].right), "right");
        expectNear(d.paths[i].y1, -atY(want[i].top), "top");
        expectNear(d.paths[i].y0, -atY(want[i].bottom), "bottom");
    }
}

// Windows metafiles that set viewports after their window (viewports.wmf, placeable and plain): a
// viewport twice the window, a viewport origin moved by half of it, an isotropic mapping over a
// square viewport and a viewport flipped upwards leave every rectangle where the window alone puts
// it, as LibreOffice draws these files (its SVG export, checked when the fixture was made); the
// picture is neither blown up by the viewport's size nor moved out of its box.
TEST_F(MetafileTest, WindowsMetafileViewportsLeaveThePictureInItsWindow)
{
    const struct {
        const char *what;
        double left, top, right, bottom; /* window units */
    } want[] = {
        {"viewport twice the window", 100, 100, 500, 300},
        {"viewport origin moved", 100, 100, 300, 200},
        {"isotropic over a square viewport", 600, 350, 900, 450},
        {"viewport flipped upwards", 700, 50, 900, 150},
    };
    for (const char *file : {"viewports.wmf", "viewports_plain.wmf"}) {
        SCOPED_TRACE(file);
        Drawn d;
        ASSERT_EQ(open(readFile(file), &d), 0);
        ASSERT_EQ(d.paths.size(), 4u);
        for (size_t i = 0; i < 4; i++) {
            SCOPED_TRACE(want[i].what);
            expectNear(d.paths[i].x0, at(want[i].left), "left");
            expectNear(d.paths[i].x1, at(want[i].right), "right");
            expectNear(d.paths[i].y1, -atY(want[i].top), "top");
            expectNear(d.paths[i].y0, -atY(want[i].bottom), "bottom");
        }
    }
}

// The record that offsets the viewport origin by a distance is not one the player acts on
// (viewport_offset.wmf, placeable and plain): the rectangles after each offset stand where the
// window alone puts them, and playback goes on past it. The readers we could compare with do not
// agree on it (libwmf moves the picture against the offset, LibreOffice by a fraction of it that
// depends on the header), so the record stays ignored, as the plain viewport-origin record is.
TEST_F(MetafileTest, ViewportOffsetsLeaveThePictureInItsWindow)
{
    const double want[3][4] = {{0, 0, 100, 100}, {300, 100, 400, 200}, {600, 300, 700, 400}};
    for (const char *file : {"viewport_offset.wmf", "viewport_offset_plain.wmf"}) {
        SCOPED_TRACE(file);
        Drawn d;
        ASSERT_EQ(open(readFile(file), &d), 0);
        ASSERT_EQ(d.paths.size(), 3u);
        for (size_t i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            expectNear(d.paths[i].x0, at(want[i][0]), "left");
            expectNear(d.paths[i].y1, -atY(want[i][1]), "top");
            expectNear(d.paths[i].x1, at(want[i][2]), "right");
            expectNear(d.paths[i].y0, -atY(want[i][3]), "bottom");
        }
    }
}

// A Windows metafile whose viewport is scaled as it goes (viewport_scale.wmf): each scaling
// multiplies the last one and scales what follows about the window's origin, as libwmf's
// wmf2svg puts the rectangles (read relative to a square drawn before any scaling).
TEST_F(MetafileTest, ScaledViewportsScaleWhatFollowsAsWmf2svgDoes)
{
    std::ifstream ref(fixtures() + "/viewport_scale.wmf.ref");
    if (!ref.good())
        SUITE_SKIP_MISSING_PEER("wmf2svg (libwmf-bin)");
    std::vector<std::array<double, 4>> want;
    std::array<double, 4> r{};
    while (ref >> r[0] >> r[1] >> r[2] >> r[3])
        want.push_back(r);
    ASSERT_EQ(want.size(), 4u);
    Drawn d;
    ASSERT_EQ(open(readFile("viewport_scale.wmf"), &d), 0);
    ASSERT_EQ(d.paths.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        expectNear(d.paths[i].x0, at(want[i][0]), "left");
        expectNear(d.paths[i].y1, -atY(want[i][1]), "top");
        expectNear(d.paths[i].x1, at(want[i][2]), "right");
        expectNear(d.paths[i].y0, -atY(want[i][3]), "bottom");
    }
}

// What libwmf cannot show of a scaled viewport (it neither makes an isotropic mapping square nor
// plays a zero denominator): an isotropic mapping takes the smaller of the two scales on both
// axes, a zero denominator leaves its axis as it was, and in the text mode nothing is scaled.
TEST_F(MetafileTest, ScaledViewportsFollowTheMapMode)
{
    Drawn d;
    ASSERT_EQ(open(readFile("viewport_scale_rules.wmf"), &d), 0);
    ASSERT_EQ(d.paths.size(), 7u);
    const struct {
        const char *what;
        double left, top, right, bottom; /* window units */
    } want[] = {
        {"isotropic after x 2, y 1.5", 150, 0, 300, 150},
        {"zero denominators", 200, 300, 400, 450},
        {"text mode", 800, 400, 900, 500},
    };
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(want[i].what);
        const Rect &p = d.paths[4 + i];
        expectNear(p.x0, at(want[i].left), "left");
        expectNear(p.x1, at(want[i].right), "right");
        expectNear(p.y1, -atY(want[i].top), "top");
        expectNear(p.y0, -atY(want[i].bottom), "bottom");
    }
}

// Blits: a pattern blit fills its box with the brush; DIB bits to the device stand where libwmf's
// wmf2svg puts them; bit-block and stretched blits of device-dependent bitmaps fill their
// destination boxes (relative to the red rectangle, y downwards).
TEST_F(MetafileTest, BlitsInWindowsMetafilesStandInTheirBoxes)
{
    Drawn d;
    ASSERT_EQ(open(readFile("blits.wmf"), &d), 0);
    ASSERT_EQ(d.paths.size(), 2u);
    const double rx = d.paths[0].x0, ry = -d.paths[0].y1;
    const double rw = d.paths[0].x1 - d.paths[0].x0, rh = d.paths[0].y1 - d.paths[0].y0;
    auto u = [&](double x) { return (x - rx) / rw; };
    auto v = [&](double y) { return (y - ry) / rh; };
    // The pattern blit over (600, 350)-(700, 450).
    const Rect &g = d.paths[1];
    EXPECT_NEAR(u(g.x0), (600 - 100) / 400.0, 0.02);
    EXPECT_NEAR(u(g.x1), (700 - 100) / 400.0, 0.02);
    EXPECT_NEAR(v(-g.y1), (350 - 100) / 200.0, 0.03);
    EXPECT_NEAR(v(-g.y0), (450 - 100) / 200.0, 0.03);
    struct Case {
        const char *what;
        double left, top, width, height;
    } cases[] = {
        {"DIB bits to the device", 0, (350 - 100) / 200.0, 40 / 400.0, 20 / 200.0},
        {"bit-block blit", (300 - 100) / 400.0, (350 - 100) / 200.0, 160 / 400.0, 80 / 200.0},
        {"stretched blit", (800 - 100) / 400.0, (380 - 100) / 200.0, 150 / 400.0, 100 / 200.0},
    };
    std::ifstream ref(fixtures() + "/blits.wmf.ref");
    if (ref.good())
        ref >> cases[0].left >> cases[0].top >> cases[0].width >> cases[0].height;
    ASSERT_EQ(d.pictures.size(), 3u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].what);
        const Rect &p = d.pictures[i];
        EXPECT_NEAR(u(p.x0), cases[i].left, 0.02);
        EXPECT_NEAR(v(p.y0), cases[i].top, 0.02);
        EXPECT_NEAR((p.x1 - p.x0) / rw, cases[i].width, 0.02);
        EXPECT_NEAR((p.y1 - p.y0) / rh, cases[i].height, 0.02);
    }
}

// EMF blits: a pattern blit without a bitmap, a bit-block blit at the bitmap's size, a stretched
// blit and DIB bits to the device, each at its destination.
TEST_F(MetafileTest, BlitsInEnhancedMetafilesStandInTheirBoxes)
{
    Drawn d;
    ASSERT_EQ(open(readFile("blits.emf"), &d), 0);
    ASSERT_EQ(d.paths.size(), 1u);
    expectNear(d.paths[0].x0, at(50), "pattern left");
    expectNear(d.paths[0].x1, at(150), "pattern right");
    expectNear(d.paths[0].y1, -atY(50), "pattern top");
    expectNear(d.paths[0].y0, -atY(150), "pattern bottom");
    ASSERT_EQ(d.pictures.size(), 3u);
    const double boxes[3][4] = {{200, 50, 204, 52}, {300, 50, 500, 150}, {600, 50, 604, 52}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        expectNear(d.pictures[i].x0, at(boxes[i][0]), "left");
        expectNear(d.pictures[i].y0, atY(boxes[i][1]), "top");
        expectNear(d.pictures[i].x1, at(boxes[i][2]), "right");
        expectNear(d.pictures[i].y1, atY(boxes[i][3]), "bottom");
    }
}

// Bitmaps whose sizes promise more than their records hold are skipped, computed in 64 bits.
TEST_F(MetafileTest, BitmapsLargerThanTheirRecordsAreSkipped)
{
    std::string bytes = readFile("features.emf");
    // The DIB header of the stretched bits: width and height made huge.
    const size_t at40 = bytes.find(std::string("\x28\0\0\0\x04\0\0\0\x02\0\0\0", 12));
    ASSERT_NE(at40, std::string::npos);
    struct Case {
        uint32_t width, height;
    } cases[] = {{0x7FFF, 0x7FFF}, {0xFFFFFFFF, 2}, {4, 0x80000000}, {0x10000, 0x10000}};
    for (Case &c : cases) {
        std::string b = bytes;
        for (int k = 0; k < 4; k++) {
            b[at40 + 4 + k] = (char)(c.width >> (8 * k));
            b[at40 + 8 + k] = (char)(c.height >> (8 * k));
        }
        Drawn d;
        ASSERT_EQ(open(b, &d), 0) << c.width << "x" << c.height;
        EXPECT_TRUE(d.pictures.empty());
        EXPECT_EQ(d.paths.size(), 2u) << "the rest still draws";
    }
}

TEST_F(MetafileTest, OversizedRecordsAreSkippedAndTheRestDraws)
{
    {
        // A record claiming size 0 is its 8-byte header alone; the rectangle after it draws.
        Drawn d;
        EXPECT_EQ(open(readFile("zero_size.emf"), &d), 0);
        EXPECT_EQ(d.paths.size(), 2u);
    }
    for (const char *name : {"bad_polygon.wmf", "bad_polygon.emf"}) {
        SCOPED_TRACE(name);
        Drawn d;
        EXPECT_EQ(open(readFile(name), &d), 0);
        EXPECT_EQ(d.paths.size(), 2u); // the triangle that claims too many points is not drawn
        EXPECT_NE(d.text.find("Hello"), std::string::npos);
    }
}

TEST_F(MetafileTest, RecognitionByMimeAndContent)
{
    struct Mime {
        const char16_t *type;
        int confidence;
    } mimes[] = {{u"image/x-wmf", 100}, {u"IMAGE/X-EMF", 100}, {u"application/x-msmetafile", 100}, {u"image/png", 0}};
    for (const Mime &m : mimes) {
        int c = -1;
        EXPECT_EQ(Wmf_mimeConfidence(ctx, &ops, m.type, &c), 0);
        EXPECT_EQ(c, m.confidence) << (int)m.type[0];
    }
    // With the stream's size known, a WMF header must give that size: one behind a clipboard
    // header counts 8 bytes fewer and is left to the MIME type; a placeable header with a wrong
    // checksum is not claimed.
    struct Sniff {
        const char *file;
        int confidence;
    } sniffs[] = {{"plain.wmf", 100}, {"placeable.wmf", 100}, {"clip16.wmf", 0}, {"picture.emf", 100},
                  {"bad_checksum.wmf", 0}};
    for (const Sniff &s : sniffs) {
        const std::string b = readFile(s.file);
        Edr_Stream *st = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(b.data(), b.size(), nullptr, nullptr, &st), 0);
        int c = 0, kind = 0;
        EXPECT_EQ(Wmf_sniff(ctx, &ops, st, &c, &kind), 0);
        EXPECT_EQ(c, s.confidence) << s.file;
        EXPECT_EQ(kind, s.confidence ? (int)WMF_CONTENT_KIND : 0) << s.file;
        Edr_Stream_close(st);
    }
    Drawn d;
    EXPECT_EQ(open(readFile("bad_checksum.wmf"), &d), METAFILE_ERR_NOT_METAFILE);
    EXPECT_EQ(open(std::string(100, 'x'), &d), METAFILE_ERR_NOT_METAFILE);
}

TEST_F(MetafileTest, FlippedAndCutBytesNeverCrashOrHang)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    uint32_t x = 99;
    for (const char *name : {"placeable.wmf", "picture.emf"}) {
        const std::string good = readFile(name);
        for (int round = 0; round < 200 && std::chrono::steady_clock::now() < deadline; round++) {
            std::string b = good;
            if (round % 8 == 7) {
                b.resize(b.size() * (round % 5 + 1) / 6);
            } else {
                for (int k = 0; k < 3; k++) {
                    x = x * 1103515245 + 12345;
                    b[(x >> 8) % b.size()] = (char)(x >> 24);
                }
            }
            Drawn d;
            open(b, &d);
        }
    }
}

} // namespace

// Clips: each is a clip change of the picture's group before what it cuts, undone when its saved
// level is restored, and every clip still in force is undone at the picture's end, so nothing
// drawn after the picture is cut. A rectangle clip stands where its corners map; a path
// bracket selected as the clip keeps its fill rule.
TEST_F(MetafileTest, ClipsCutWhatFollowsUntilTheirLevelEnds)
{
    struct Event {
        char kind; /* C clip, U undo, P path */
        Rect bounds;
        int type;
    };
    auto events = [this](const std::string &bytes, std::vector<Event> *out) {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, "t.wmf", &s), 0);
        ASSERT_EQ(ops.open(ctx, &ops, nullptr, s, doc, root), 0);
        std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
            for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
                if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                    walk(c);
                } else if (Edr_Node_getType(c) == EDR_NODE_PATH) {
                    Rect r{};
                    Path_getBounds(ctx, c->u.path, &r);
                    out->push_back(Event{'P', r, 0});
                } else if (Edr_Node_getType(c) == EDR_NODE_STYLE && Edr_Style_getProperty(&c->u.style) == 136) {
                    const int type = Edr_Style_getType(&c->u.style);
                    if (type == 206) {
                        out->push_back(Event{'U', Rect{}, type});
                    } else {
                        Rect r{};
                        EXPECT_EQ(Path_getBounds(ctx, (const Path *)c->u.style.v1, &r), 0);
                        out->push_back(Event{'C', r, type});
                    }
                }
            }
        };
        walk(root);
    };
    auto kinds = [](const std::vector<Event> &e) {
        std::string s;
        for (const Event &x : e)
            s += x.kind;
        return s;
    };

    std::vector<Event> wmf;
    events(readFile("clips.wmf"), &wmf);
    ASSERT_EQ(kinds(wmf), "CPUPCPU");
    EXPECT_EQ(wmf[0].type, 12);
    expectNear(wmf[0].bounds.x0, at(100), "clip left");
    expectNear(wmf[0].bounds.x1, at(500), "clip right");
    expectNear(wmf[0].bounds.y1, -atY(100), "clip top");
    expectNear(wmf[0].bounds.y0, -atY(300), "clip bottom");
    expectNear(wmf[1].bounds.x1, at(900), "the cut rectangle keeps its own outline");
    expectNear(wmf[4].bounds.x0, at(20), "open clip left");
    expectNear(wmf[4].bounds.x1, at(980), "open clip right");

    std::vector<Event> emf;
    events(readFile("clips.emf"), &emf);
    ASSERT_EQ(kinds(emf), "CPUCU");
    EXPECT_EQ(emf[0].type, 12) << "winding fill mode";
    expectNear(emf[0].bounds.x0, at(200), "bracket clip left");
    expectNear(emf[0].bounds.x1, at(400), "bracket clip right");
    expectNear(emf[0].bounds.y1, -atY(100), "bracket clip top");
    expectNear(emf[0].bounds.y0, -atY(300), "bracket clip bottom");
}

// The object table as the players keep it: stock brushes 1 to 3 are the greys 185, 175 and 170;
// a brush deleted while selected is deselected, so what follows is outlined and not filled (it
// was filled with the deleted brush); a path bracket's move, line, curve from the current
// position and line make one figure, the curve kept a curve.
TEST_F(MetafileTest, StockBrushesAndDeletedSelectionsAsTheTableSays)
{
    struct Shape {
        uint32_t fill;
        int paint, moves, curves;
    };
    std::vector<Shape> shapes;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    const std::string bytes = readFile("objects.emf");
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, "t.emf", &s), 0);
    ASSERT_EQ(ops.open(ctx, &ops, nullptr, s, doc, root), 0);
    uint32_t fill = 0;
    int paint = 0;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                walk(c);
            } else if (Edr_Node_getType(c) == EDR_NODE_STYLE && Edr_Style_getProperty(&c->u.style) == 29) {
                fill = (uint32_t)c->u.style.v1;
            } else if (Edr_Node_getType(c) == EDR_NODE_STYLE && Edr_Style_getProperty(&c->u.style) == 125) {
                paint = Edr_Style_getType(&c->u.style);
            } else if (Edr_Node_getType(c) == EDR_NODE_PATH) {
                struct Counts {
                    int moves = 0, curves = 0;
                } counts;
                Path_WalkTable table;
                Path_WalkTable_init(&table);
                for (int code : {PATH_CODE_END, PATH_CODE_HIDDEN_LINE, PATH_CODE_CLOSE, PATH_CODE_LINE, PATH_CODE_QUAD})
                    table.fn[code] = [](const Point *, void *, const Point *, const Point *) { return 0; };
                table.fn[PATH_CODE_MOVE] = [](const Point *, void *u, const Point *, const Point *) {
                    static_cast<Counts *>(u)->moves++;
                    return 0;
                };
                table.fn[PATH_CODE_CUBIC] = [](const Point *, void *u, const Point *, const Point *) {
                    static_cast<Counts *>(u)->curves++;
                    return 0;
                };
                EXPECT_EQ(Path_walk(c->u.path, &table, &counts), 0);
                shapes.push_back(Shape{fill, paint, counts.moves, counts.curves});
            }
        }
    };
    walk(root);
    auto colour = [](uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t rgba[4] = {r, g, b, 255};
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initColour(&v, 29, rgba);
        return (uint32_t)v.v1;
    };
    ASSERT_EQ(shapes.size(), 5u);
    const uint8_t greys[3] = {185, 175, 170};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(shapes[size_t(i)].fill, colour(greys[i], greys[i], greys[i])) << "stock brush";
        EXPECT_EQ(shapes[size_t(i)].paint, 194) << "filled, no outline";
    }
    EXPECT_EQ(shapes[3].paint, 196) << "the deleted brush still filled";
    EXPECT_EQ(shapes[4].paint, 194);
    EXPECT_EQ(shapes[4].moves, 1) << "the bracket's lines and curve are one figure";
    EXPECT_EQ(shapes[4].curves, 1) << "the curve drawn as a curve";
}

// A broken object table, saved state or fill rule ends the picture with its code (what came
// before it is drawn): a full table 13061, a brush made again in its slot 13062, a brush style
// past 2 13065, a restore with nothing saved 13066, a fill mode other than 1 and 2 13067.
TEST_F(MetafileTest, BrokenObjectTablesAndStatesEndWithTheirCodes)
{
    const struct {
        const char *file;
        int code;
    } cases[] = {{"table_full.wmf", 13061}, {"slot_in_use.emf", 13062}, {"brush_style.emf", 13065}, {"restore_unsaved.wmf", 13066},
                 {"fill_mode.emf", 13067}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Drawn d;
        EXPECT_EQ(open(readFile(c.file), &d), c.code);
        EXPECT_EQ(d.paths.size(), 1u) << "the rectangle before the fault, and nothing after it";
    }
}
