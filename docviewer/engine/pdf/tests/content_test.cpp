// Page content into nodes: the tree a page builds (golden dumps read through the document core),
// paths and clips, strings and their encodings, links and pages built on demand.
#include "pdf_fixture.h"

#include "edr_pathlist.h"
#include "edr_url.h"
#include "pal_thread.h"
#include "edr_style.h"
#include "path.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

} // namespace

TEST_F(PdfTest, APageOfTextBuildsItsGoldenTree)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytes("BT /F1 12 Tf 72 720 Td (Hello) Tj (, PDF) Tj ET 0 0 1 rg BT /F1 24 Tf 72 600 Td (Big) Tj ET"),
                   &doc),
              0);
    // Page-start changes, then the colour, size and family once, two runs of one text node,
    // then only what changed before the second text object.
    EXPECT_EQ(dump(doc), "group 1\n"
                         "  style 137 kw 68\n"
                         "  style 138 kw 193\n"
                         "  style 29 #000000ff\n"
                         "  style 38 len 10922\n"
                         "  style 37 'Helvetica'\n"
                         "  style 74 pair 0,0\n"
                         "  text 65536,-65536 'Hello'\n"
                         "  text 90416,-65536 ', PDF'\n"
                         "  style 29 #0000ffff\n"
                         "  style 38 len 21845\n"
                         "  text 65536,-174762 'Big'\n");
}

TEST_F(PdfTest, InterpreterStatesDropOperatorsOutOfPlace)
{
    struct Case {
        const char *content;
        const char *tail; /* the dump after the two page-start changes */
    } cases[] = {
        {"", ""},
        {"10 10 l (x) Tj 1 2 add", ""},                    /* path, text and calculator words out of place */
        {"BX 0 0 5 5 re EX f", "  style 134 kw 0\n"},    /* BX and EX are taken inside a path */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(PdfTest_pageBytes(c.content), &doc), 0);
        const std::string d = dump(doc);
        const std::string head = "group 1\n  style 137 kw 68\n  style 138 kw 193\n";
        ASSERT_EQ(d.substr(0, head.size()), head);
        if (*c.tail)
            EXPECT_NE(d.find("shape"), std::string::npos) << d;
        else
            EXPECT_EQ(d, head);
    }
}

TEST_F(PdfTest, OperandErrorsEndTheRunButNotThePage)
{
    // Operands left over, too many operands and a Q too many each end the content run; the
    // page and what it built before stand.
    for (const std::string &content : {std::string("BT /F1 12 Tf 72 720 Td (A) Tj ET 1 2 3 w (B) Tj"),
                                       std::string("BT /F1 12 Tf 72 720 Td (A) Tj ET ") + [] {
                                           std::string s;
                                           for (int i = 0; i < 101; i++)
                                               s += "1 ";
                                           return s + "w";
                                       }(),
                                       std::string("BT /F1 12 Tf 72 720 Td (A) Tj ET Q BT (B) Tj ET"),
                                       // line caps and joins beyond the three there are
                                       std::string("BT /F1 12 Tf 72 720 Td (A) Tj ET 3 J BT (B) Tj ET"),
                                       std::string("BT /F1 12 Tf 72 720 Td (A) Tj ET 7 j BT (B) Tj ET"),
                                       std::string("BT /F1 12 Tf 72 720 Td (A) Tj ET ") + [] {
                                           std::string s; // saved states beyond any page's need
                                           for (int i = 0; i < 5000; i++)
                                               s += "q ";
                                           return s + "BT (B) Tj ET";
                                       }()}) {
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(PdfTest_pageBytes(content), &doc), 0) << content;
        EXPECT_EQ(allText(doc), u"A") << content;
    }
}

TEST_F(PdfTest, ExtremeNumbersSaturateInsteadOfOverflowing)
{
    // Sizes, matrices and positions far outside any page: the text still lands in the tree.
    for (const char *content : {"BT /F1 100000000 Tf (A) Tj (B) Tj ET BT /F1 12 Tf (C) Tj ET",
                                "BT /F1 -5 Tf 99999999 99999999 Td (A) Tj ET BT /F1 0 Tf (B) Tj ET BT /F1 12 Tf (C) Tj ET",
                                "99999999999999999999999999999999999999.0 0 0 9999999999999999999999.0 0 0 cm BT /F1 12 Tf (A) Tj ET "
                                "0 0 1000000 1000000 re f",
                                "BT /F1 12 Tf 0 0 0 0 0 0 Tm (A) Tj 100000 Tz 99999 Tc 99999 Tw (B C) Tj ET BT /F1 9 Tf (C) Tj ET"}) {
        SCOPED_TRACE(content);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(PdfTest_pageBytes(content), &doc), 0);
        EXPECT_FALSE(allText(doc).empty());
    }
}

TEST_F(PdfTest, FamilyNamesWithBytesBeyondAsciiStillShowTheirText)
{
    for (const char *base : {"Caf#E9", "Caf#C3#A9", "#FF#FE"}) {
        SCOPED_TRACE(base);
        const std::string font = std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + base + " >>";
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(PdfTest_pageBytes("BT /F2 12 Tf (x) Tj ET", "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", font), &doc),
                  0);
        EXPECT_EQ(allText(doc), u"x");
    }
}

TEST_F(PdfTest, SavedStatesNestAndUnwind)
{
    // A thousand levels deep and back: every level freed, and one Q more ends the run.
    std::string content;
    for (int i = 0; i < 1000; i++)
        content += "q 0 0 1 1 re W n ";
    content += "BT /F1 12 Tf (In) Tj ET ";
    for (int i = 0; i < 1000; i++)
        content += "Q ";
    content += "BT /F1 12 Tf (Out) Tj ET Q BT /F1 12 Tf (Lost) Tj ET";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytes(content), &doc), 0);
    EXPECT_EQ(allText(doc), u"InOut");
    const std::string d = dump(doc);
    EXPECT_EQ(count(d, "clip nonzero"), 1000);
    EXPECT_EQ(count(d, "style 136 kw 206"), 1000);
}

TEST_F(PdfTest, PathsBecomeSharedShapesAndClipsStyleChanges)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("drawing.pdf", &doc), 0);
    const std::string d = dump(doc);
    EXPECT_EQ(count(d, "shape"), 2) << d;
    EXPECT_EQ(count(d, "style 136 clip nonzero"), 1) << d;
    EXPECT_EQ(count(d, "style 136 kw 206"), 1) << d; // the Q undoes the clip
    EXPECT_LT(d.find("clip nonzero"), d.find("kw 206"));

    // The same path list painted twice on one page shares one record.
    ASSERT_EQ(open(PdfTest_pageBytes("0 0 10 10 re f BT /F1 9 Tf (x) Tj ET 0 0 10 10 re f"), &doc), 0);
    Edr_Node *first = nullptr, *second = nullptr;
    for (Edr_Node *n = page(doc, 0)->u.group.first; n; n = n->next)
        if (Edr_Node_getType(n) == EDR_NODE_SHAPE)
            (first ? second : first) = n;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->u.shape, second->u.shape);
}

TEST_F(PdfTest, APageWithoutAUsableMediaBoxFails)
{
    // Corners written the other way round, or a box of no area, count as no box at all.
    const std::string plain = PdfTest_pageBytes("BT /F1 12 Tf 72 700 Td (R) Tj ET");
    const std::string written = "[0 0 612 792]";
    for (const char *box : {"[612 792 0 0]", "[0 0 0 0]    ", "[0 0 612 792]"}) {
        std::string bytes = plain;
        const size_t at = bytes.find(written);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, written.size(), box);
        ASSERT_EQ(bytes.size(), plain.size()) << box; // the cross-reference offsets hold
        Edr_Doc *doc = nullptr;
        EXPECT_EQ(open(bytes, &doc), written == box ? 0 : int(PDF_ERR_MEDIABOX)) << box;
    }
}

TEST_F(PdfTest, PageRotationsPlaceTheUpperLeftCornerAtTheOrigin)
{
    // A string at (72, 700) on a 612 by 792 page; each rotation maps the page's upper-left corner,
    // as the page is seen, to the origin. Rotations other than quarter turns place the page as 0.
    const struct {
        int rotation;
        float x, y; /* points */
    } cases[] = {
        {0, 72, 700 - 792},   {90, 700, -72},  {-270, 700, -72}, {180, 612 - 72, -700}, {-180, 612 - 72, -700},
        {270, 792 - 700, 72 - 612}, {-90, 792 - 700, 72 - 612}, {45, 72, 700 - 792},  {360, 72, 700 - 792},
    };
    const float k = 65536.0f / 72.0f;
    for (const auto &c : cases) {
        // The page's Rotate entry follows its resources.
        const std::string bytes = PdfTest_pageBytes("BT /F1 12 Tf 72 700 Td (R) Tj ET",
                                                    "<< /Font << /F1 5 0 R >> >> /Rotate " +
                                                        std::to_string(c.rotation));
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0) << c.rotation;
        const std::vector<PdfTextRun> runs = texts(doc);
        ASSERT_EQ(runs.size(), 1u) << c.rotation;
        EXPECT_NEAR(runs[0].x / k, c.x, 0.05) << c.rotation;
        EXPECT_NEAR(runs[0].y / k, c.y, 0.05) << c.rotation;
    }
}

TEST_F(PdfTest, RectanglesKeepTheirShapeUnderRotation)
{
    // A square turned by 45 degrees: its four corners go through the matrix, so the path has
    // a corner straight above the centre instead of collapsing into an axis-aligned box.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("drawing.pdf", &doc), 0);
    Edr_Node *shape = nullptr;
    for (Edr_Node *n = page(doc, 0)->u.group.first; n; n = n->next)
        if (Edr_Node_getType(n) == EDR_NODE_SHAPE && !shape)
            shape = n;
    ASSERT_NE(shape, nullptr);
    const uint32_t *pos = static_cast<const uint32_t *>(shape->u.shape->items);
    const uint32_t *end = pos + shape->u.shape->count;
    Edr_PathRecord rec{};
    Edr_PathState st;
    Edr_PathState_initDefault(&st);
    ASSERT_EQ(Edr_PathList_readRecord(&pos, end, &rec, &st), 0);
    EXPECT_EQ(st.fill, 0xFF0000FFu);
    // Collect the distinct points of the record: four corners of a diamond.
    std::vector<std::pair<int32_t, int32_t>> pts;
    for (int32_t i = 0; i + 2 < rec.wordCount; i++) {
        const int32_t code = rec.path[i];
        if (code == 9 || code == 5) {
            pts.emplace_back(rec.path[i + 1], rec.path[i + 2]);
            i += 2;
        }
    }
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    ASSERT_EQ(pts.size(), 4u);
    const float k = 65536.0f / 72.0f;
    // (300, 400) is the origin corner; the square spans 141.4 points across.
    const int32_t left = pts.front().first, right = pts.back().first;
    EXPECT_NEAR(right - left, 141.42f * k, 2 * k);
}

TEST_F(PdfTest, StringsDecodeEveryByteThroughTheirEncoding)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("strings.pdf", &doc), 0);
    const std::vector<PdfTextRun> runs = texts(doc);
    ASSERT_EQ(runs.size(), 3u);
    // Differences [65 /Euro /B]: a zero byte in the middle does not end the string.
    EXPECT_EQ(runs[0].text, u"\u20AC\uFFFDB");
    // [(A) -500 (B)]: B starts half an em after A ends.
    EXPECT_EQ(runs[1].text, u"A");
    EXPECT_EQ(runs[2].text, u"B");
    const float k = 65536.0f / 72.0f;
    const float widthA = 667.0f / 1000.0f * 10.0f; // Helvetica's A
    EXPECT_NEAR(runs[2].x - runs[1].x, (widthA + 5.0f) * k, 0.3f * k);
    EXPECT_EQ(runs[1].y, runs[2].y);
}

TEST_F(PdfTest, WinAnsiAndSymbolCodesDecodeToTheirCharacters)
{
    const std::string symbol = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytes("BT /F1 10 Tf (\\200\\222\\201) Tj /F2 10 Tf (A\\200) Tj ET",
                        "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", symbol),
                   &doc),
              0);
    const std::vector<PdfTextRun> runs = texts(doc);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, u"\u20AC\u2019\u0081");
    EXPECT_EQ(runs[1].text, u"\u0391\uFFFD");
}

TEST_F(PdfTest, HiddenAnnotationsAndAppearancesOfOtherStatesShowNothing)
{
    const std::string ap = "BT /F1 12 Tf 0 5 Td (Shown) Tj ET";
    auto annot = [](const std::string &extra, const char *uri) {
        return "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] " + extra + " /A << /S /URI /URI (" +
               uri + ") >> >>";
    };
    const std::string bytes = PdfTest_pageBytesWith(
        "BT /F1 12 Tf 72 700 Td (Page) Tj ET", "<< /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]",
        {annot("/F 2 /AP << /N 11 0 R >>", "http://a.example/hidden"),
         annot("/F 32", "http://a.example/noview"),
         annot("/AP << /N << /On 11 0 R >> >> /AS /Off", "http://a.example/otherstate"),
         annot("/F 4 /AP << /N << /On 11 0 R >> >> /AS /On", "http://a.example/on"),
         annot("", "http://a.example/plain"),
         "<< /Type /XObject /Subtype /Form /BBox [0 0 128 20] /Resources << /Font << /F1 5 0 R >> >> /Length " +
             std::to_string(ap.size()) + " >>\nstream\n" + ap + "\nendstream"});
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    EXPECT_EQ(allText(doc), u"PageShown");
    EXPECT_EQ(links(doc), (std::vector<std::string>{"http://a.example/on", "http://a.example/plain"})) << dump(doc);
}

TEST_F(PdfTest, LinksKeepOnlySafeTargets)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("links.pdf", &doc), 0);
    const std::vector<std::string> l = links(doc);
    ASSERT_EQ(l.size(), 2u) << dump(doc);
    EXPECT_EQ(l[0], "http://example.org/a"); // the first line of the URI only
    EXPECT_NE(l[1].find("other.pdf"), std::string::npos);
    // Every annotation still gets its areas, linked or not; the first has no border outline.
    const std::string d = dump(doc);
    EXPECT_EQ(count(d, "style 125 kw 194"), 4);
    EXPECT_EQ(count(d, "style 125 kw 196"), 3);

    struct Case {
        const char *text;
        int uri, remote;
    } cases[] = {
        {"http://a.b/", 1, 0}, {"HTTPS://a.b/", 1, 0}, {"mailto:x@y", 1, 0}, {"javascript:x", 0, 0},
        {"file:///etc/passwd", 0, 0}, {"other.pdf", 0, 1}, {"sub/other.pdf", 0, 1}, {"../x.pdf", 0, 0},
        {"a/../../x.pdf", 0, 0}, {"/etc/x.pdf", 0, 0}, {"c:\\x.pdf", 0, 0}, {"a..b.pdf", 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Pdf_isSafeUri(c.text), c.uri) << c.text;
        EXPECT_EQ(Pdf_isSafeRemotePath(c.text), c.remote) << c.text;
    }
}

namespace {

// The box of the pixels of a grey PGM page darker than threshold (x0, y0, x1, y1 in pixels);
// false when the file is not such a page or nothing is that dark.
bool pgmInk(const std::string &pgm, int threshold, int box[4], int *width)
{
    std::ifstream in(pgm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxv = 0;
    in >> magic >> w >> h >> maxv;
    in.get();
    if (magic != "P5" || w <= 0 || h <= 0 || maxv != 255)
        return false;
    std::vector<unsigned char> px(size_t(w) * size_t(h));
    in.read(reinterpret_cast<char *>(px.data()), std::streamsize(px.size()));
    if (!in)
        return false;
    box[0] = w, box[1] = h, box[2] = box[3] = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (px[size_t(y) * size_t(w) + size_t(x)] < threshold) {
                box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1), box[3] = std::max(box[3], y + 1);
            }
    if (width)
        *width = w;
    return box[2] >= 0;
}

struct ClipBox {
    bool pop;    /* the end of the innermost clip */
    bool evenOdd;
    double x0, y0, x1, y1; /* points, y growing downward from the page's top */
};

void collectClips(Engine_Context *ctx, Edr_Node *group, std::vector<ClipBox> &out)
{
    const double k = 65536.0 / 72.0;
    for (Edr_Node *n = group->u.group.first; n; n = n->next) {
        if (Edr_Node_getType(n) == EDR_NODE_GROUP) {
            collectClips(ctx, n, out);
            continue;
        }
        if (Edr_Node_getType(n) != EDR_NODE_STYLE || Edr_Style_getProperty(&n->u.style) != EDR_PROP_PATH)
            continue;
        const Edr_StyleValue &v = n->u.style;
        if (v.type != EDR_STYLE_PATH && v.type != EDR_STYLE_PATH2) {
            out.push_back({true, false, 0, 0, 0, 0});
            continue;
        }
        Rect r{};
        ASSERT_EQ(Path_getBounds(ctx, reinterpret_cast<const Path *>(v.v1), &r), 0);
        out.push_back({false, v.type == EDR_STYLE_PATH2, r.x0 / k, -r.y1 / k, r.x1 / k, -r.y0 / k});
    }
}

// mutool's trace of the page: each clip's points through its transform, bounded; each pop.
std::vector<ClipBox> mupdfClips(const std::string &pdfPath)
{
    int rc = 0;
    const std::string trace = PdfTest_run("mutool draw -F trace " + pdfPath + " 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    std::vector<ClipBox> out;
    const std::regex tag("<(clip_path winding=\"(\\w+)\" transform=\"([^\"]*)\"|pop_clip/|(moveto|lineto) x=\"([^\"]*)\" "
                         "y=\"([^\"]*)\"|/clip_path)");
    double m[6] = {};
    bool inClip = false;
    for (std::sregex_iterator it(trace.begin(), trace.end(), tag), end; it != end; ++it) {
        const std::smatch &t = *it;
        const std::string all = t[1].str();
        if (all.rfind("clip_path", 0) == 0) {
            std::istringstream words(t[3].str());
            for (double &d : m)
                words >> d;
            out.push_back({false, t[2].str() == "eofill", 1e9, 1e9, -1e9, -1e9});
            inClip = true;
        } else if (all == "/clip_path") {
            inClip = false;
        } else if (all == "pop_clip/") {
            out.push_back({true, false, 0, 0, 0, 0});
        } else if (inClip) {
            const double x = std::stod(t[5].str()), y = std::stod(t[6].str());
            const double dx = m[0] * x + m[2] * y + m[4], dy = m[1] * x + m[3] * y + m[5];
            ClipBox &b = out.back();
            b.x0 = std::min(b.x0, dx), b.y0 = std::min(b.y0, dy);
            b.x1 = std::max(b.x1, dx), b.y1 = std::max(b.y1, dy);
        }
    }
    return out;
}

} // namespace

TEST_F(PdfTest, ClipsEnclosePathsWhereMupdfClips)
{
    // A rotated rectangle, an even-odd pair of triangles under a scale with a nested clip inside,
    // and a rotated form's box; each clip paints something, or mutool drops it.
    const std::string content =
        "q 30 0 0 30 0 0 cm q 0.7071 0.7071 -0.7071 0.7071 10 5 cm 0 0 4 2 re W n 1 0 0 rg 0 0 10 10 re f Q Q "
        "q 2 0 0 1.5 10 20 cm 100 100 m 200 100 l 150 200 l h 120 120 m 180 120 l 150 170 l h W* n "
        "0 0 1 rg 0 0 300 300 re f q 160 140 m 190 140 l 190 190 l 160 190 l h W n 0 1 0 rg 0 0 300 300 re f Q Q "
        "/Fm1 Do";
    const std::string form = "0 0 1 rg -100 -100 500 500 re f";
    const std::string bytes = PdfTest_pageBytes(
        content, "<< /XObject << /Fm1 6 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [10 20 110 70] /Matrix [0.8660 0.5 -0.5 0.8660 300 400] /Length " +
            std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
    const QString path = sandbox.writeFile("/clips.pdf", QByteArray(bytes.data(), int(bytes.size())));
    const std::vector<ClipBox> theirs = mupdfClips(path.toStdString());
    ASSERT_EQ(theirs.size(), 8u);

    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    std::vector<ClipBox> ours;
    collectClips(ctx, Edr_Doc_getRoot(doc), ours);
    ASSERT_EQ(ours.size(), theirs.size()) << dump(doc);
    for (size_t i = 0; i < ours.size(); i++) {
        EXPECT_EQ(ours[i].pop, theirs[i].pop) << i;
        if (ours[i].pop || theirs[i].pop)
            continue;
        // The form's box is one rectangle: either rule gives the same area.
        if (i + 2 < ours.size()) {
            EXPECT_EQ(ours[i].evenOdd, theirs[i].evenOdd) << i;
        }
        // Corners land on whole document units (1/910 point) after truncation.
        EXPECT_NEAR(ours[i].x0, theirs[i].x0, 0.05) << i;
        EXPECT_NEAR(ours[i].y0, theirs[i].y0, 0.05) << i;
        EXPECT_NEAR(ours[i].x1, theirs[i].x1, 0.05) << i;
        EXPECT_NEAR(ours[i].y1, theirs[i].y1, 0.05) << i;
    }
}

TEST_F(PdfTest, ClippingTextModesClipToTheGlyphsWhereMupdfDoes)
{
    // A page-wide rectangle painted inside the text's clip inks exactly the glyphs' bounds on
    // mutool's page. Mode 7 puts no ink of its own; mode 4 paints the turned and
    // slanted run it clips to, inside the same bounds. Glyphs of straight lines only, so that
    // control points and outline bounds agree.
    struct Case {
        const char *content, *shown;
        double em; /* the text's size in points */
    } cases[] = {
        {"q BT /F1 48 Tf 7 Tr 50 600 Td (HIT) Tj ET 1 0 0 rg 0 0 612 792 re f Q", "", 48},
        {"q BT /F1 30 Tf 4 Tr 0.866 0.5 -0.3 0.9 200 300 Tm (LW) Tj ET 0 0 1 rg 0 0 612 792 re f Q", "LW", 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const std::string bytes = PdfTest_pageBytes(c.content);
        const QString path = sandbox.writeFile("/textclip.pdf", QByteArray(bytes.data(), int(bytes.size())));
        int rc = 0;
        const std::string trace = PdfTest_run("mutool draw -F trace " + path.toStdString() + " 2>/dev/null", &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_NE(trace.find("<clip_text"), std::string::npos) << trace;
        // The ink of mutool's page at 288 dpi, bounded, in points from the page's top-left corner.
        const std::string pgm = sandbox.path("/textclip.pgm").toStdString();
        PdfTest_run("mutool draw -r 288 -c gray -o " + pgm + " " + path.toStdString() + " 2>/dev/null", &rc);
        ASSERT_EQ(rc, 0);
        int ink[4];
        ASSERT_TRUE(pgmInk(pgm, 128, ink, nullptr)) << "mutool inked nothing";
        const int ix0 = ink[0], iy0 = ink[1], ix1 = ink[2], iy1 = ink[3];
        const double theirs[4] = {ix0 / 4.0, iy0 / 4.0, ix1 / 4.0, iy1 / 4.0};

        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0);
        std::vector<ClipBox> ours;
        collectClips(ctx, Edr_Doc_getRoot(doc), ours);
        ASSERT_EQ(ours.size(), 2u) << dump(doc);
        EXPECT_FALSE(ours[0].pop);
        EXPECT_FALSE(ours[0].evenOdd);
        EXPECT_TRUE(ours[1].pop) << "undone at Q";
        // Our Helvetica stand-in and mutool's differ a little (by 2 points in the capitals at 48):
        // a twentieth of the em; a glyph misplaced or mis-scaled is off by far more.
        const double tol = c.em / 20;
        EXPECT_NEAR(ours[0].x0, theirs[0], tol);
        EXPECT_NEAR(ours[0].y0, theirs[1], tol);
        EXPECT_NEAR(ours[0].x1, theirs[2], tol);
        EXPECT_NEAR(ours[0].y1, theirs[3], tol);
        std::u16string shown;
        for (const PdfTextRun &r : texts(doc))
            shown += r.text;
        EXPECT_EQ(shown, std::u16string(c.shown, c.shown + strlen(c.shown)));
    }
}

TEST_F(PdfTest, ClippingTextGathersOutlinesUpToABound)
{
    // 240,000 glyphs of clipping text: their outlines would far outgrow the stream that shows them.
    std::string content = "BT /F1 10 Tf 7 Tr 0 700 Td ";
    for (int i = 0; i < 2400; i++)
        content += "(" + std::string(100, 'W') + ") Tj ";
    content += "ET";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytes(content), &doc), 0);
    const int32_t bound = 1 << 22; /* the agent's bound on one text object's clip, in path words */
    int clips = 0;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *group) {
        for (Edr_Node *n = group->u.group.first; n; n = n->next) {
            if (Edr_Node_getType(n) == EDR_NODE_GROUP) {
                walk(n);
            } else if (Edr_Node_getType(n) == EDR_NODE_STYLE && Edr_Style_getProperty(&n->u.style) == EDR_PROP_PATH &&
                       (n->u.style.type == EDR_STYLE_PATH || n->u.style.type == EDR_STYLE_PATH2)) {
                clips++;
                const auto *p = reinterpret_cast<const Path *>(n->u.style.v1);
                EXPECT_GT(Path_getDataSize(p), bound / 2);
                EXPECT_LT(Path_getDataSize(p), bound + 4096);
            }
        }
    };
    walk(Edr_Doc_getRoot(doc));
    EXPECT_EQ(clips, 1);
}

TEST_F(PdfTest, PagesOnDemandLeavePlaceholdersUntilBuilt)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("two_pages.pdf", &doc, true), 0);
    ASSERT_NE(page(doc, 1), nullptr);
    EXPECT_NE(page(doc, 1)->flags & EDR_FLAG_PAGE_PENDING, 0u);
    EXPECT_EQ(texts(doc, page(doc, 1)).size(), 0u);
    int32_t type = 0;
    Edr_Obj_getElementType(doc, page(doc, 1), &type);
    EXPECT_EQ(type, 1) << "a placeholder shows the first page's size";
    const Edr_AgentOps *ops = agent();
    ASSERT_EQ(ops->buildPage(doc, 1, 0, 0), 0);
    EXPECT_EQ(texts(doc, page(doc, 1)).size(), 1u);
    // The rotated page got a rule of its own, with width and height swapped.
    Edr_Obj_getElementType(doc, page(doc, 1), &type);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(ops->buildPage(doc, 5, 0, 0), PDF_ERR_NO_PAGE);

    // A document opened whole has no PDF document left to build pages from.
    Edr_Doc *whole = nullptr;
    ASSERT_EQ(openFixture("two_pages.pdf", &whole), 0);
    EXPECT_EQ(ops->buildPage(whole, 1, 0, 0), PDF_ERR_NO_DOCUMENT);
    EXPECT_EQ(texts(whole, page(whole, 1)).size(), 1u);
}

TEST_F(PdfTest, OnlyTheAgentsOpenOffersPagesOnDemand)
{
    // A document that would take pages on demand: through the agent's open page 2 waits; the
    // open underneath, which offers nothing, translates every page and keeps no PDF document.
    const std::string bytes = PdfFixtures_read("two_pages.pdf");
    for (const bool viaAgent : {true, false}) {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        doc->pageOnDemand = true;
        Edr_Doc_setAgent(doc, agent());
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/pdf", "t.pdf", &s), 0);
        const int rc = viaAgent ? Pdf_agentOpen(ctx, agent(), nullptr, s, doc, root)
                                : Pdf_open(ctx, agent(), nullptr, s, doc, root);
        ASSERT_EQ(rc, 0) << viaAgent;
        ASSERT_NE(page(doc, 1), nullptr) << viaAgent;
        EXPECT_EQ(texts(doc, page(doc, 1)).size(), viaAgent ? 0u : 1u) << viaAgent;
        EXPECT_EQ((page(doc, 1)->flags & EDR_FLAG_PAGE_PENDING) != 0, viaAgent) << viaAgent;
        EXPECT_EQ(agent()->buildPage(doc, 1, 0, 0), viaAgent ? 0 : PDF_ERR_NO_DOCUMENT) << viaAgent;
        EXPECT_EQ(texts(doc, page(doc, 1)).size(), 1u) << viaAgent;
    }
    // A stream that is no PDF is closed and the failure returned (the sanitiser sees the close).
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    Edr_Stream *s = nullptr;
    const std::string junk = "not a PDF at all";
    ASSERT_EQ(Edr_Stream_createMemory(junk.data(), junk.size(), "application/pdf", "t.pdf", &s), 0);
    EXPECT_NE(Pdf_open(ctx, agent(), nullptr, s, doc, root), 0);
}

TEST_F(PdfTest, TheDocumentTellsItsPageCountOnOpening)
{
    // The count poppler reads, for each way of opening: whole, on demand, first page only.
    const std::string path = PdfFixtures_dir() + "/two_pages.pdf";
    int rc = 0;
    const std::string info = PdfTest_run("pdfinfo " + path + " 2>/dev/null", &rc);
    ASSERT_EQ(rc, 0);
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    const int32_t poppler = atoi(info.c_str() + at + 6);
    ASSERT_EQ(poppler, 2);
    Edr_Doc *whole = nullptr, *onDemand = nullptr;
    EXPECT_EQ(Edr_Doc_getPageCount(nullptr), 0);
    ASSERT_EQ(openFixture("two_pages.pdf", &whole), 0);
    EXPECT_EQ(Edr_Doc_getPageCount(whole), poppler);
    ASSERT_EQ(openFixture("two_pages.pdf", &onDemand, true), 0);
    EXPECT_EQ(Edr_Doc_getPageCount(onDemand), poppler) << "known before page 2 is built";

    Edr_Doc *first = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_createFirstPageOnly(ctx, &first, &root), 0);
    docs.push_back(first);
    EXPECT_EQ(Edr_Doc_getPageCount(first), 0) << "nothing declared before the agent opens it";
    const std::string bytes = PdfFixtures_read("two_pages.pdf");
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/pdf", "t.pdf", &s), 0);
    ASSERT_EQ(agent()->open(ctx, agent(), nullptr, s, first, root), 0);
    EXPECT_EQ(page(first, 1), nullptr) << "only the first page is made";
    EXPECT_EQ(Edr_Doc_getPageCount(first), poppler) << "but the count is the document's";

    // A Count far beyond the file's objects is not believed: no placeholder for every claimed page.
    std::string lying = bytes;
    const std::string kids = "/Kids [3 0 R 4 0 R] /Count 2 ";
    const size_t k = lying.find(kids);
    ASSERT_NE(k, std::string::npos);
    lying.replace(k, kids.size(), "/Kids[3 0 R 4 0 R]/Count 9999");
    ASSERT_EQ(lying.size(), bytes.size());
    Edr_Doc *lied = nullptr;
    ASSERT_EQ(open(lying, &lied, true), 0);
    EXPECT_GE(Edr_Doc_getPageCount(lied), 2);
    EXPECT_LE(Edr_Doc_getPageCount(lied), 8) << "at most one page per object";
    int32_t pages = 0;
    for (Edr_Node *n = Edr_Doc_getRoot(lied)->u.group.first; n; n = n->next)
        pages++;
    EXPECT_EQ(pages, Edr_Doc_getPageCount(lied));
}

TEST_F(PdfTest, AFaultyFirstPageDoesNotFailTheOpenOnDemand)
{
    // The first page's font is missing: the text is lost, the open succeeds and page 2 builds.
    std::string bytes = PdfFixtures_read("two_pages.pdf");
    const size_t at = bytes.find("/F1 6 0 R");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 9, "/F9 6 0 R");
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc, true), 0);
    EXPECT_EQ(agent()->buildPage(doc, 1, 0, 0), 0);
}

TEST_F(PdfTest, SelfNestingFormsAndInlineImagesStayBounded)
{
    // A form that draws itself ends at the nesting bound; the text after it is still there.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("self_form.pdf", &doc), 0);
    const std::string d = dump(doc);
    EXPECT_GE(count(d, "shape"), 1);
    EXPECT_EQ(allText(doc), u"Hello, PDF");
    // Inline image data holding "EI" without white space before it is image data; the text
    // after the real end marker is read as content.
    ASSERT_EQ(openFixture("inline_image.pdf", &doc), 0);
    EXPECT_EQ(allText(doc), u"Hello, PDF");
}

TEST_F(PdfTest, ColoursPackAsTheDeviceFamiliesGive)
{
    struct Case {
        const char *op;
        const char *colour;
    } cases[] = {
        {"0.5 g", "#7f7f7fff"},        {"1.5 g", "#ffffffff"},       {"1 -1 0 rg", "#ff0000ff"},
        {"0 0 0 1 k", "#000000ff"},    {"0 0 0 0 k", "#ffffffff"},   {"1 0 0 0 k", "#00ffffff"},
        {"/DeviceCMYK cs", "#ffffffff"}, {"/Pattern cs /P1 scn", "#80808080"},
        {"[/Indexed /DeviceRGB 255 <00>] cs 1 sc", "#80808080"},
        // A spot colour paints as mid-grey; DeviceN takes its operands as the alternate's.
        {"[/Separation /Spot /DeviceCMYK /Identity] cs 1 scn", "#80808080"},
        {"[/DeviceN [/A /B] /DeviceCMYK /Identity] cs 1 0 0 0 scn", "#00ffffff"},
        {"[/ICCBased << /N 3 >>] cs 0 1 0 sc", "#00ff00ff"},
        {"[/ICCBased << /N 1 /Alternate /DeviceCMYK >>] cs 0 0 0 1 sc", "#000000ff"},
        {"[/CalRGB << >>] cs 0 0 1 sc", "#0000ffff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(PdfTest_pageBytes(std::string(c.op) + " BT /F1 12 Tf (x) Tj ET"), &doc), 0);
        EXPECT_NE(dump(doc).find(std::string("style 29 ") + c.colour), std::string::npos) << dump(doc);
    }
}

TEST_F(PdfTest, OnlyFormsOfType1AreDrawn)
{
    // A type other than the integer 1 is passed over without an error.
    for (const char *type : {"", "/FormType 1", "/FormType 2", "/FormType 1.5", "/FormType /One"}) {
        const std::string form = "BT /F1 12 Tf 10 10 Td (Form) Tj ET";
        const std::string bytes = PdfTest_pageBytesWith(
            "/X1 Do BT /F1 12 Tf 72 700 Td (Page) Tj ET", "<< /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >>",
            {"<< /Type /XObject /Subtype /Form " + std::string(type) +
             " /BBox [0 0 100 100] /Resources << /Font << /F1 5 0 R >> >> /Length " +
             std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"});
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0) << type;
        const bool drawn = !*type || strcmp(type, "/FormType 1") == 0;
        EXPECT_EQ(allText(doc), drawn ? u"FormPage" : u"Page") << type;
    }
}

TEST_F(PdfTest, AppearancesMapTheirBoxOntoTheAnnotationRectangle)
{
    // The appearance's box [10 10 110 60] lands on the rectangle [200 300 400 400]: its filled
    // rectangle (the whole box) covers the rectangle exactly, whatever the box's origin.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("appearance.pdf", &doc), 0);
    Edr_Node *shape = nullptr;
    for (Edr_Node *n = page(doc, 0)->u.group.first; n; n = n->next)
        if (Edr_Node_getType(n) == EDR_NODE_SHAPE)
            shape = n;
    ASSERT_NE(shape, nullptr) << dump(doc);
    const uint32_t *pos = static_cast<const uint32_t *>(shape->u.shape->items);
    Edr_PathRecord rec{};
    Edr_PathState st;
    Edr_PathState_initDefault(&st);
    ASSERT_EQ(Edr_PathList_readRecord(&pos, pos + shape->u.shape->count, &rec, &st), 0);
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (int32_t i = 0; i + 2 < rec.wordCount; i++) {
        if (rec.path[i] == 9 || rec.path[i] == 5) {
            x0 = std::min(x0, rec.path[i + 1]);
            x1 = std::max(x1, rec.path[i + 1]);
            y0 = std::min(y0, rec.path[i + 2]);
            y1 = std::max(y1, rec.path[i + 2]);
            i += 2;
        }
    }
    const double k = 65536.0 / 72.0;
    EXPECT_NEAR(x0 / k, 200, 0.5);
    EXPECT_NEAR(x1 / k, 400, 0.5);
    // Device y counts down from the top of the 792-point page.
    EXPECT_NEAR(-y1 / k, 792 - 400, 0.5);
    EXPECT_NEAR(-y0 / k, 792 - 300, 0.5);
}

TEST_F(PdfTest, FontsWithoutUsableProgramsAreMatchedByName)
{
    // A Type 1 font whose program cannot be read, and a composite font without a program (its
    // UCS-2 CMap predefined): both still show their text under the family their BaseFont names.
    const std::string type1 = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sample-BoldItalic "
                              "/FontDescriptor << /FontFile 7 0 R >> >>";
    std::string bytes = PdfTest_pageBytes("BT /F2 10 Tf 72 700 Td (Text) Tj /F3 10 Tf <0057006900640065> Tj ET",
                                          "<< /Font << /F1 5 0 R /F2 6 0 R /F3 << /Type /Font /Subtype /Type0 "
                                          "/BaseFont /Other /Encoding /UniGB-UCS2-H /DescendantFonts [<< /Type /Font "
                                          "/Subtype /CIDFontType0 /BaseFont /Other /CIDSystemInfo << /Registry "
                                          "(Adobe) /Ordering (GB1) /Supplement 2 >> >>] >> >> >>",
                                          type1);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    const std::string d = dump(doc);
    EXPECT_NE(d.find("style 37 'Sample-BoldItalic,Sample'"), std::string::npos) << d;
    EXPECT_NE(d.find("style 43 kw 28"), std::string::npos) << d; /* bold */
    EXPECT_NE(d.find("style 41 kw 78"), std::string::npos) << d; /* italic */
    // The GB1 collection's name follows the font's own, so a face for its script is found.
    EXPECT_NE(d.find("style 37 'Other,Adobe-GB1'"), std::string::npos) << d;
    EXPECT_EQ(allText(doc), u"TextWide");
}

TEST_F(PdfTest, TheCoresPageLoopBuildsARequestedPage)
{
    // Opened page by page, the document keeps its source, so the core's load job can ask the
    // agent for page 2; page 1 is then let go.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("two_pages.pdf", &doc, true), 0);
    ASSERT_NE(Edr_Doc_getSourceStream(doc), nullptr);
    ASSERT_EQ(texts(doc, page(doc, 1)).size(), 0u);
    ASSERT_EQ(Edr_Doc_requestPage(doc, Edr_Doc_getRoot(doc), 1), 0);
    bool built = false;
    for (int i = 0; i < 10000 && !built; i++) {
        Edr_readLock(doc);
        built = Edr_Doc_getCurrentPage(doc) == 1 && texts(doc, page(doc, 1)).size() == 1;
        Edr_readUnlock(doc);
        if (!built)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(built);
}

TEST_F(PdfTest, Type3GlyphsRunAsContentAndSelfReferenceStaysBounded)
{
    // Glyph "a" is a filled square; "b" has no procedure and only advances; "c" shows text in
    // its own font, which would nest without end.
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/FirstChar 65 /LastChar 67 /Widths [1000 500 1000] /Encoding << /Differences [65 /a /b /c] >> "
        "/CharProcs << /a 7 0 R /c 8 0 R >> /Resources << /Font << /T 6 0 R >> >> >>";
    std::string bytes = PdfTest_pageBytes("BT /T 10 Tf 100 700 Td (ABA) Tj ET BT /T 10 Tf (C) Tj ET "
                                          "BT /F1 10 Tf (after) Tj ET",
                                          "<< /Font << /F1 5 0 R /T 6 0 R >> >>", font);
    // Two more objects: the glyph procedures, after the page's six.
    const std::string procA = "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f";
    const std::string procC = "BT /T 1 Tf (C) Tj ET";
    const size_t xref = bytes.find("xref\n");
    std::string objs = "7 0 obj\n<< /Length " + std::to_string(procA.size()) + " >>\nstream\n" + procA +
                       "\nendstream\nendobj\n";
    const size_t at8 = xref + objs.size();
    objs += "8 0 obj\n<< /Length " + std::to_string(procC.size()) + " >>\nstream\n" + procC + "\nendstream\nendobj\n";
    // An update section after the original file adds them.
    const size_t prev = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
    std::string update = bytes + objs;
    const size_t newXref = update.size();
    char line[64];
    update += "xref\n7 2\n";
    snprintf(line, sizeof line, "%010zu 00000 n \n%010zu 00000 n \n", bytes.size(), bytes.size() + (at8 - xref));
    update += line;
    update += "trailer\n<< /Size 9 /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
              std::to_string(newXref) + "\n%%EOF\n";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(update, &doc), 0);
    const std::string d = dump(doc);
    // The two A glyphs are the same path list at different places: two shape nodes.
    EXPECT_GE(count(d, "shape"), 2) << d;
    EXPECT_EQ(allText(doc), u"after");
}

TEST_F(PdfTest, AStopRequestEndsALongPageWithinAFewOperators)
{
    // A page of a hundred thousand strokes translated on an engine thread that is asked to stop
    // at once: the translation ends with 47 instead of running to the end.
    std::string content;
    for (int i = 0; i < 100000; i++)
        content += "0 0 m 1 1 l S ";
    struct Job {
        PdfTest *test;
        std::string bytes;
        int result = -1;
        Edr_Doc *doc = nullptr;
        std::atomic<bool> go{false}; /* the stop is asked before the translation starts */
    } job{this, PdfTest_pageBytes(content)};
    Pal_Thread *thread = nullptr;
    ASSERT_EQ(Pal_Thread_create(ctx, &thread, PAL_THREAD_PRIORITY_NORMAL,
                                [](void *arg) {
                                    auto *j = static_cast<Job *>(arg);
                                    while (!j->go)
                                        std::this_thread::yield();
                                    j->result = j->test->open(j->bytes, &j->doc);
                                },
                                &job, "pdfStopTest", 0),
              0);
    Pal_Thread_requestStop(thread);
    job.go = true;
    ASSERT_EQ(Pal_Thread_join(thread), 0);
    EXPECT_EQ(job.result, PDF_STOPPED);
}

TEST_F(PdfTest, Type3GlyphsInClippingModesClipToWhatTheyFillWhereMupdfDoes)
{
    // Glyph "a" fills two squares (one beside the other, a gap between); in mode 7 a run "AA" at
    // 40 points paints nothing and clips a page-wide red fill to the glyphs' squares; mode 4 paints
    // the glyphs and clips alike; mode 3 paints nothing and does not clip. The clip's bounds
    // against the ink of mutool's page at 288 dpi.
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/FirstChar 65 /LastChar 65 /Widths [1000] /Encoding << /Differences [65 /a] >> "
        "/CharProcs << /a 7 0 R >> >>";
    const std::string procA = "1000 0 0 0 1000 1000 d1 0 0 400 1000 re f 600 0 400 500 re f";
    struct Case {
        int mode;
        bool clips;
    } cases[] = {{7, true}, {4, true}, {3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string content = "q BT /T 40 Tf " + std::to_string(c.mode) +
                                    " Tr 100 600 Td (AA) Tj ET 1 0 0 rg 0 0 612 792 re f Q";
        std::string bytes = PdfTest_pageBytes(content, "<< /Font << /F1 5 0 R /T 6 0 R >> >>", font);
        const std::string objs = "7 0 obj\n<< /Length " + std::to_string(procA.size()) + " >>\nstream\n" + procA +
                                 "\nendstream\nendobj\n";
        const size_t prev = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
        std::string update = bytes + objs;
        const size_t newXref = update.size();
        char line[64];
        snprintf(line, sizeof line, "%010zu 00000 n \n", bytes.size());
        update += std::string("xref\n7 1\n") + line + "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(prev) +
                  " >>\nstartxref\n" + std::to_string(newXref) + "\n%%EOF\n";
        const QString path = sandbox.writeFile("/type3clip.pdf", QByteArray(update.data(), int(update.size())));
        int rc = 0;
        const std::string pgm = sandbox.path("/type3clip.pgm").toStdString();
        PdfTest_run("mutool draw -r 288 -c gray -o " + pgm + " " + path.toStdString() + " 2>/dev/null", &rc);
        ASSERT_EQ(rc, 0);
        int ink[4], w = 0;
        ASSERT_TRUE(pgmInk(pgm, 250, ink, &w)) << "mutool inked nothing";
        const int ix0 = ink[0], ix1 = ink[2], iy0 = ink[1], iy1 = ink[3];
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(update, &doc), 0);
        std::vector<ClipBox> ours;
        collectClips(ctx, Edr_Doc_getRoot(doc), ours);
        if (!c.clips) {
            EXPECT_TRUE(ours.empty()) << dump(doc);
            // Nothing but the page-wide fill: mutool inks the whole page.
            EXPECT_LE(ix0, 1);
            EXPECT_GE(ix1, w - 1);
            EXPECT_EQ(count(dump(doc), "shape"), 1) << "only the page-wide fill is painted";
            continue;
        }
        ASSERT_EQ(ours.size(), 2u) << dump(doc);
        EXPECT_FALSE(ours[0].pop);
        EXPECT_TRUE(ours[1].pop) << "undone at Q";
        // Two glyphs of 40 points from x 100: the second one's right square ends at 180.
        EXPECT_NEAR(ours[0].x0, ix0 / 4.0, 0.5);
        EXPECT_NEAR(ours[0].y0, iy0 / 4.0, 0.5);
        EXPECT_NEAR(ours[0].x1, ix1 / 4.0, 0.5);
        EXPECT_NEAR(ours[0].y1, iy1 / 4.0, 0.5);
        EXPECT_NEAR(ours[0].x0, 100, 0.5);
        EXPECT_NEAR(ours[0].x1, 180, 0.5);
        // Mode 7: the glyphs' squares are not painted (one shape, the red fill); mode 4 paints them.
        EXPECT_EQ(count(dump(doc), "shape") > 1, c.mode == 4) << dump(doc);
    }
}
