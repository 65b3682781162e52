// The metafile agent: each input form (plain, placeable and clipboard WMF, EMF) draws the same
// picture, a red rectangle, a blue ellipse, a triangle and a line of text, mapped from its
// 1000 by 500 window into the 8.5 by 6.3 inch page keeping its proportions; a record that names
// more than it holds is skipped and the rest still draws; damaged files never crash.
#include "metafile.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "edr_words.h"
#include "engine.h"
#include "path.h"
#include "sandbox.h"

#include "office_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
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
        case EDR_NODE_GROUP:
            collect(ctx, c, d);
            break;
        default:
            break;
        }
    }
}

class MetafileTest : public SandboxedTest {
protected:
    Engine_Context *ctx = nullptr;
    Engine_HostOptions options{};
    std::vector<Edr_Doc *> docs;
    Edr_AgentOps ops{};

    void SetUp() override
    {
        fixtures();
        ctx = Engine_newContext();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(Engine_init(ctx, &options), 0);
        ASSERT_EQ(Wmf_fillAgentOps(ctx, &ops), 0);
    }
    void TearDown() override
    {
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        Engine_destroy(ctx);
        Engine_freeContext(ctx);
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

// 1000 by 500 units into 8.5 by 6.3 inches keeping proportions: 0.0085 inch a unit.
int32_t at(double units) { return (int32_t)(units * 0.0085 * 65536); }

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
        expectNear(d.paths[0].y1, -at(100), "rectangle top");
        expectNear(d.paths[0].y0, -at(300), "rectangle bottom");
        // The ellipse in (600, 350)-(900, 450) and the triangle's apex at y 480.
        expectNear(d.paths[1].x0, at(600), "ellipse left");
        expectNear(d.paths[1].x1, at(900), "ellipse right");
        expectNear(d.paths[2].y0, -at(480), "triangle apex");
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
        GTEST_SKIP() << "wmf2svg (libwmf-bin) is not installed";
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

TEST_F(MetafileTest, OversizedRecordsAreSkippedAndTheRestDraws)
{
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
