// Metafile pictures through layout and the display list: make_metafile.py's WMF and EMF pictures
// opened as documents, laid out and drawn into a phone-sized screen; the red, blue and green parts
// of each stand, relative to one another, where LibreOffice draws them (data/libreoffice-ink.txt,
// written by make_ink.py from LibreOffice Draw's PDF), and the picture keeps its proportions.
// Metafiles LibreOffice wrote itself (data/drawn.wmf and drawn.emf, from make_drawn.py) are drawn
// the same way.
#include "metafile.h"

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

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen565.h"

namespace {

const int W = 240, H = 320;

const std::string &fixtures() { return OfficeTest_fixtures(MF_TEST_PYTHON, std::string(MF_TEST_SCRIPTS) + "/make_metafile.py"); }

using Box = std::array<double, 4>; /* left, top, right, bottom */
const char *const kColours[3] = {"red", "blue", "green"};

// The colour class of a pixel as make_ink.py sorts LibreOffice's: -1 for none.
int colourOf(uint32_t c)
{
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    if (r > 180 && g < 80 && b < 80)
        return 0;
    if (b > 180 && r < 80 && g < 80)
        return 1;
    if (g > 100 && r < 80 && b < 80)
        return 2;
    return -1;
}

// What a picture shows: each colour's box as fractions of the box holding all of them (absent
// colours not set), and that box's width over its height.
struct Parts {
    bool present[3] = {false, false, false};
    Box box[3]{};
    double aspect = 0;
};

bool picturesDecoded(Edr_Node *n)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_GROUP && !picturesDecoded(c))
            return false;
        if (Edr_Node_getType(c) != EDR_NODE_RESOURCE || !c->u.resource.image)
            continue;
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

std::map<std::string, Parts> libreOfficeParts()
{
    std::map<std::string, Parts> out;
    std::istringstream lines(OfficeTest_readFile(std::string(MF_TEST_SCRIPTS) + "/data/libreoffice-ink.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream v(line);
        std::string name;
        v >> name;
        Parts p;
        for (int k = 0; k < 3; k++) {
            std::string field[4];
            for (std::string &f : field)
                v >> f;
            p.present[k] = field[0] != "-";
            for (int e = 0; p.present[k] && e < 4; e++)
                p.box[k][size_t(e)] = std::stod(field[e]);
        }
        v >> p.aspect;
        out[name] = p;
    }
    return out;
}

class MetafileRenderTest : public SandboxedTest, public TestEngine {
protected:
    Edr_Doc *doc = nullptr;
    Edr_AgentOps ops{};

    void SetUp() override
    {
        fixtures();
        Web_installUrlServices();
        ASSERT_NO_FATAL_FAILURE(
            startEngine(EngineSetup_drawing(MF_TEST_FONT_FOLDER, sandbox.path("data").toStdU16String(), u"ZQKWMFRENDER")));
        ASSERT_EQ(Wmf_fillAgentOps(ctx, &ops), 0);
    }
    void TearDown() override
    {
        if (doc)
            Edr_Doc_release(doc);
        stopEngine();
        Web_removeUrlServices();
    }
    // Opens the picture, lays it out and draws its page into the screen at the largest scale that
    // fits; the parts it shows.
    void draw(const std::string &name, Parts *out)
    {
        // LibreOffice's own metafiles are kept in data/; the others come from the generator.
        const std::string kept = std::string(MF_TEST_SCRIPTS) + "/data/" + name;
        const std::string bytes = OfficeTest_readFile(QFile::exists(QString::fromStdString(kept)) ? kept
                                                                                              : fixtures() + "/" + name);
        const bool emf = name.size() > 4 && name.compare(name.size() - 4, 4, ".emf") == 0;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        Edr_Doc_setAgent(doc, &ops);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), emf ? "image/x-emf" : "image/x-wmf",
                                          name.c_str(), &s),
                  0);
        ASSERT_EQ(ops.open(ctx, &ops, nullptr, s, doc, root), 0);
        ASSERT_TRUE(picturesDecoded(root));
        Edr_readLock(doc);
        const int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        ASSERT_EQ(rc, 0);

        Rect bounds;
        ASSERT_EQ(LayoutView_getBounds(nullptr, doc, 1, 0, &bounds), 0);
        const double pw = bounds.x1 / 65536.0, ph = bounds.y1 / 65536.0;
        const double scale = std::min(W / pw, H / ph);
        const Matrix m{int32_t(scale * 65536), 0, 0, int32_t(scale * 65536), 0, 0};
        TestScreen565 screen;
        ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &screen.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(screen.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                       QString("metafile_") + QString::fromStdString(name));

        int px[3][4];
        for (auto &b : px) {
            b[0] = b[1] = 1 << 20;
            b[2] = b[3] = -1;
        }
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const int k = colourOf(screen.rgb(x, y));
                if (k < 0)
                    continue;
                px[k][0] = std::min(px[k][0], x);
                px[k][1] = std::min(px[k][1], y);
                px[k][2] = std::max(px[k][2], x + 1);
                px[k][3] = std::max(px[k][3], y + 1);
            }
        int all[4] = {1 << 20, 1 << 20, -1, -1};
        for (int k = 0; k < 3; k++) {
            out->present[k] = px[k][2] > 0;
            if (!out->present[k])
                continue;
            all[0] = std::min(all[0], px[k][0]);
            all[1] = std::min(all[1], px[k][1]);
            all[2] = std::max(all[2], px[k][2]);
            all[3] = std::max(all[3], px[k][3]);
        }
        ASSERT_GT(all[2], all[0]) << "nothing coloured drawn";
        const double w = all[2] - all[0], h = all[3] - all[1];
        for (int k = 0; k < 3; k++)
            if (out->present[k])
                out->box[k] = {(px[k][0] - all[0]) / w, (px[k][1] - all[1]) / h, (px[k][2] - all[0]) / w,
                               (px[k][3] - all[1]) / h};
        out->aspect = w / h;
    }
};

} // namespace

// Plain and placeable WMF (rectangles, an ellipse, a polygon), the WMF pie, chord and stretched
// bitmap, the EMF world transform, pie and stretched bits, and a drawing LibreOffice Draw saved as
// WMF and as EMF (a rectangle, a turned ellipse, a triangle and text): each colour's part in
// its place and the proportions kept, within 3 % (about six screen pixels across the picture;
// LibreOffice's edges are anti-aliased, ours are not).
TEST_F(MetafileRenderTest, PicturesLandWhereLibreOfficeDrawsThem)
{
    const std::map<std::string, Parts> reference = libreOfficeParts();
    ASSERT_EQ(reference.size(), 6u);
    for (const auto &[name, want] : reference) {
        SCOPED_TRACE(name);
        if (doc) {
            Edr_Doc_release(doc);
            doc = nullptr;
        }
        Parts got;
        draw(name, &got);
        if (HasFatalFailure())
            return;
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(kColours[k]);
            ASSERT_EQ(got.present[k], want.present[k]);
            for (size_t e = 0; want.present[k] && e < 4; e++)
                EXPECT_NEAR(got.box[k][e], want.box[k][e], 0.03) << "edge " << e;
        }
        EXPECT_NEAR(got.aspect / want.aspect, 1.0, 0.03);
    }
}
