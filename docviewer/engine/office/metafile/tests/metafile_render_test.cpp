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
#include "edr_style.h"
#include "edr_url.h"
#include "edr_words.h"
#include "engine.h"
#include "drawing_engine_fixture.h"
#include "font.h"
#include "image.h"
#include "layout.h"
#include "layout_view.h"
#include "office_fixture.h"
#include "pal_mem.h"
#include "peerskip.h"
#include "serverprocess.h"
#include "sandbox.h"
#include "screenshot.h"
#include "urlservices.h"

#include <QDir>
#include <QFile>
#include <QString>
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
// colours not set), and that box's width over its height; the box of its dark ink (text) in the
// same fractions; and, in pixels, the box holding the colours.
struct Parts {
    bool present[3] = {false, false, false};
    Box box[3]{};
    double aspect = 0;
    bool darkPresent = false;
    Box dark{};
    int all[4] = {0, 0, 0, 0};
};

bool isDark(uint32_t c)
{
    return int(c >> 16 & 0xFF) < 110 && int(c >> 8 & 0xFF) < 110 && int(c & 0xFF) < 110;
}

// The parts of a picture of w by h pixels.
template <typename Pixel>
bool partsOf(Pixel pixel, int w, int h, Parts *out)
{
    int px[4][4];
    for (auto &b : px) {
        b[0] = b[1] = 1 << 20;
        b[2] = b[3] = -1;
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t c = pixel(x, y);
            const int k = isDark(c) ? 3 : colourOf(c);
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
    if (all[2] <= all[0])
        return false;
    const double bw = all[2] - all[0], bh = all[3] - all[1];
    auto rel = [&](const int *b) {
        return Box{(b[0] - all[0]) / bw, (b[1] - all[1]) / bh, (b[2] - all[0]) / bw, (b[3] - all[1]) / bh};
    };
    for (int k = 0; k < 3; k++)
        if (out->present[k])
            out->box[k] = rel(px[k]);
    out->darkPresent = px[3][2] > 0;
    if (out->darkPresent)
        out->dark = rel(px[3]);
    out->aspect = bw / bh;
    std::copy(all, all + 4, out->all);
    return true;
}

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
        const std::string kept = name[0] == '/' ? name : std::string(MF_TEST_SCRIPTS) + "/data/" + name;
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
                       QString("metafile_") + QString::fromStdString(name).section('/', -1));

        ASSERT_TRUE(partsOf([&](int x, int y) { return screen.rgb(x, y); }, W, H, out)) << "nothing coloured drawn";
        pageWidth = pw * scale;
        pageHeight = ph * scale;
    }
    double pageWidth = 0, pageHeight = 0; /* of the page last drawn, in screen pixels */
};

// Two drawings LibreOffice Draw saves as WMF and EMF and then draws from those metafiles as PNG
// pictures: "face", a portrait page with two circles, a curved smile (a Bezier path) and the
// word "Requests" set right-aligned against the page's right edge; "labels", a red square and
// labels in Cyrillic, Greek and Chinese, one with an apostrophe and a bullet, one bold and
// underlined in another face, and one turned a quarter turn. Made once for the test program; empty when LibreOffice failed.
const char *const kDrawingHead = R"X(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">
 <office:styles/>
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="%1cm" fo:page-height="%2cm"/></style:page-layout>
  <style:style style:name="red" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#ff0000"/></style:style>
  <style:style style:name="blue" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#0000ff"/></style:style>
  <style:style style:name="green" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#00a000"/></style:style>
  <style:style style:name="plain" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none"/></style:style>
  <style:style style:name="big" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/><style:text-properties fo:font-size="28pt" style:font-name="Liberation Sans" fo:font-family="'Liberation Sans'"/></style:style>
  <style:style style:name="label" style:family="paragraph"><style:text-properties fo:font-size="20pt"/></style:style>
  <style:style style:name="marked" style:family="paragraph"><style:text-properties fo:font-size="20pt" style:font-name="Liberation Serif" fo:font-family="'Liberation Serif'" fo:font-weight="bold" style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:drawing><draw:page draw:name="page1" draw:master-page-name="Default">
)X";
const char *const kDrawingTail = "</draw:page></office:drawing></office:body></office:document>\n";

const char *const kFace = R"X(
  <draw:ellipse draw:style-name="blue" svg:x="1cm" svg:y="1cm" svg:width="4cm" svg:height="4cm"/>
  <draw:ellipse draw:style-name="red" svg:x="6cm" svg:y="1cm" svg:width="4cm" svg:height="4cm"/>
  <draw:path draw:style-name="green" svg:x="1cm" svg:y="6cm" svg:width="9cm" svg:height="3cm"
   svg:viewBox="0 0 9000 3000" svg:d="M 0 0 C 3000 3000 6000 3000 9000 0 Z"/>
  <draw:frame draw:style-name="plain" svg:x="4cm" svg:y="12cm" svg:width="8cm" svg:height="2cm">
   <draw:text-box><text:p text:style-name="big">Requests</text:p></draw:text-box></draw:frame>
)X";

const char *const kLabels = R"X(
  <draw:rect draw:style-name="red" svg:x="0.5cm" svg:y="0.5cm" svg:width="2cm" svg:height="2cm"/>
  <draw:frame draw:style-name="plain" svg:x="4cm" svg:y="0.5cm" svg:width="8cm" svg:height="1.5cm">
   <draw:text-box><text:p text:style-name="label">Привет мир</text:p></draw:text-box></draw:frame>
  <draw:frame draw:style-name="plain" svg:x="4cm" svg:y="2.5cm" svg:width="8cm" svg:height="1.5cm">
   <draw:text-box><text:p text:style-name="label">Ωμέγα</text:p></draw:text-box></draw:frame>
  <draw:frame draw:style-name="plain" svg:x="4cm" svg:y="4.5cm" svg:width="8cm" svg:height="1.5cm">
   <draw:text-box><text:p text:style-name="marked">Underlined</text:p></draw:text-box></draw:frame>
  <draw:frame draw:style-name="plain" svg:x="4cm" svg:y="6.5cm" svg:width="8cm" svg:height="1.5cm">
   <draw:text-box><text:p text:style-name="label">中文标签</text:p></draw:text-box></draw:frame>
  <draw:frame draw:style-name="plain" svg:x="4cm" svg:y="8.2cm" svg:width="8cm" svg:height="1.5cm">
   <draw:text-box><text:p text:style-name="label">It’s • here</text:p></draw:text-box></draw:frame>
  <draw:frame draw:style-name="plain" draw:transform="rotate(1.5707963268) translate(16cm 9cm)" svg:width="7cm"
   svg:height="1.5cm"><draw:text-box><text:p text:style-name="label">Turned</text:p></draw:text-box></draw:frame>
)X";

const std::string &libreOfficeMetafiles()
{
    static QTemporaryDir *dir = nullptr;
    static std::string folder;
    if (dir)
        return folder;
    dir = new QTemporaryDir();
    static struct Cleanup {
        ~Cleanup() { delete dir; }
    } cleanup;
    const std::string at = dir->path().toStdString();
    const struct {
        const char *name, *width, *height, *body;
    } drawings[] = {{"face", "12", "16", kFace}, {"labels", "20", "10", kLabels}};
    std::vector<std::string> sources, pictures;
    for (const auto &d : drawings) {
        QFile f(QString::fromStdString(at) + "/" + d.name + ".fodg");
        if (!f.open(QIODevice::WriteOnly))
            return folder;
        f.write((QString(kDrawingHead).arg(d.width, d.height) + QString::fromUtf8(d.body) + kDrawingTail).toUtf8());
        f.close();
        sources.push_back(at + "/" + d.name + ".fodg");
        for (const char *kind : {".wmf", ".emf"})
            pictures.push_back(at + "/" + d.name + kind);
    }
    if (OfficeTest_libreOfficeConvert(at, "wmf", sources) && OfficeTest_libreOfficeConvert(at, "emf", sources)) {
        // LibreOffice's PNG of a picture is named after the picture: one folder a kind.
        for (const char *kind : {"wmf", "emf"}) {
            const std::string out = at + "/" + kind;
            QDir().mkpath(QString::fromStdString(out));
            std::vector<std::string> these;
            for (const std::string &p : pictures)
                if (p.compare(p.size() - 3, 3, kind) == 0)
                    these.push_back(p);
            if (!OfficeTest_libreOfficeConvert(out, "png", these))
                return folder;
        }
        folder = at;
    }
    return folder;
}

// The parts of LibreOffice's PNG render.
bool printedParts(const std::string &png, Parts *out)
{
    const QImage printed = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    return !printed.isNull() &&
           partsOf([&](int x, int y) { return uint32_t(printed.pixel(x, y)); }, printed.width(), printed.height(), out);
}

// A picture's text: each text node's characters (UTF-8), with the font family, weight,
// decoration and the transform in force where it stands.
struct Label {
    std::string text, family;
    int weight = 0, decoration = -1;
    bool turned = false;
};

void labelsOf(Edr_Node *n, std::vector<Label> *out, Label state)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
            labelsOf(c, out, state);
        } else if (Edr_Node_getType(c) == EDR_NODE_STYLE) {
            const Edr_StyleValue *v = &c->u.style;
            switch (Edr_Style_getProperty(v)) {
            case 37: {
                char16_t *f = Edr_Style_copyString(v);
                state.family = f ? QString::fromUtf16(f).toStdString() : "";
                Pal_Mem_free(f);
                break;
            }
            case 43: state.weight = Edr_Style_getType(v); break; // a keyword is the value's type
            case 80: state.decoration = Edr_Style_getType(v); break;
            case 134: state.turned = true; break;
            default: break;
            }
        } else if (Edr_Node_getType(c) == EDR_NODE_BYTES) {
            Edr_TextStream t;
            Edr_TextStream_init(&t, c->u.bytes.bytes, c->u.bytes.count);
            Label l = state;
            while (Edr_TextStream_next(&t) == 0 && t.count)
                l.text += QString::fromUtf16(t.chars, int(t.count)).toStdString();
            Edr_TextStream_finalise(&t);
            out->push_back(l);
        }
    }
}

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

// LibreOffice's metafiles of its own drawings (see libreOfficeMetafiles): each colour's part and
// the text where LibreOffice's render of the same metafile puts them, within 3 % of the picture.
// The smile's curve bottoms out where the curve does (drawn through its control points, straight,
// it reached the box's bottom in the EMF); the word "Requests" ends where LibreOffice ends it, in
// the face the file names, not cut by the picture's clip; and the portrait picture, fitted into
// the landscape page, stands in the page's middle (it filled the left 56 %).
TEST_F(MetafileRenderTest, LibreOfficeCurvesAndClippedTextStandWhereLibreOfficeDrawsThem)
{
    if (!ServerProcess::available("soffice"))
        SUITE_SKIP_MISSING_PEER("soffice") << ": LibreOffice's metafiles were not made";
    const std::string &at = libreOfficeMetafiles();
    ASSERT_FALSE(at.empty());
    for (const char *kind : {"wmf", "emf"}) {
        SCOPED_TRACE(kind);
        const std::string name = std::string("face.") + kind;
        Parts want, got;
        ASSERT_TRUE(printedParts(at + "/" + kind + "/face.png", &want));
        if (doc) {
            Edr_Doc_release(doc);
            doc = nullptr;
        }
        draw(at + "/" + name, &got);
        if (HasFatalFailure())
            return;
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(kColours[k]);
            ASSERT_TRUE(got.present[k] && want.present[k]);
            for (size_t e = 0; e < 4; e++)
                EXPECT_NEAR(got.box[k][e], want.box[k][e], 0.03) << "edge " << e;
        }
        ASSERT_TRUE(got.darkPresent && want.darkPresent);
        for (size_t e = 0; e < 4; e++)
            EXPECT_NEAR(got.dark[e], want.dark[e], 0.03) << "text edge " << e;
        // The colours span 1 to 10 of the picture's 12 cm across; the picture is as high as the page
        // and three quarters as wide as high.
        const double width = pageHeight * 0.75, left = (pageWidth - width) / 2;
        EXPECT_NEAR(got.all[0], left + width / 12, 3) << "the picture is not in the page's middle";
        EXPECT_NEAR(got.all[2], left + width * 10 / 12, 3);
    }
}

// The labels drawing's text as the player reads it: 8-bit WMF text in the character set of its
// font (Cyrillic, Greek and Chinese came out as Latin-1 bytes, and the Windows code page's
// apostrophe and bullet as control characters that showed as boxes), the underlined label in its face,
// bold and underlined, and the turned one under a transform; drawn, all the text's ink lies where
// LibreOffice's render puts it, the turned label running up the picture's right side.
TEST_F(MetafileRenderTest, LibreOfficeLabelsKeepTheirCharactersFacesAndTurn)
{
    if (!ServerProcess::available("soffice"))
        SUITE_SKIP_MISSING_PEER("soffice") << ": LibreOffice's metafiles were not made";
    const std::string &at = libreOfficeMetafiles();
    ASSERT_FALSE(at.empty());
    for (const char *kind : {"wmf", "emf"}) {
        SCOPED_TRACE(kind);
        if (doc) {
            Edr_Doc_release(doc);
            doc = nullptr;
        }
        Parts got, want;
        draw(at + "/labels." + kind, &got);
        if (HasFatalFailure())
            return;
        std::vector<Label> labels;
        labelsOf(Edr_Doc_getRoot(doc), &labels, Label{});
        std::map<std::string, Label> byText;
        for (const Label &l : labels)
            if (l.text.find_first_not_of(' ') != std::string::npos)
                byText[l.text] = l;
        for (const char *text : {"Привет мир", "Ωμέγα", "中文标签", "Underlined", "Turned", "It’s • here"})
            EXPECT_TRUE(byText.count(text)) << "no label " << text;
        const Label &marked = byText["Underlined"];
        EXPECT_EQ(marked.family, "Liberation Serif");
        EXPECT_EQ(marked.weight, 28) << "bold";
        EXPECT_EQ(marked.decoration, 149) << "underlined";
        EXPECT_FALSE(marked.turned);
        EXPECT_TRUE(byText["Turned"].turned);
        EXPECT_EQ(byText["Ωμέγα"].decoration, 0);

        ASSERT_TRUE(printedParts(at + "/" + kind + "/labels.png", &want));
        ASSERT_TRUE(got.darkPresent && want.darkPresent);
        // In red squares (2 cm) from the square's corner; the text spans about eight of them across.
        for (size_t e = 0; e < 4; e++)
            EXPECT_NEAR(got.dark[e], want.dark[e], 0.3) << "text edge " << e;
    }
}
