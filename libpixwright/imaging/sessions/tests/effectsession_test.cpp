// The effects session: effects tried on the display, applied, undone, and saved as a chain of
// band filters; the saved pixels against the formulas of the tables.
#include <gtest/gtest.h>

#include "peerskip.h"
#include <unistd.h>

#include "codecpeer.h"
#include "testhost.h"

namespace {

const ImgEffectsOps *E(ImgSession *s)
{
    return (const ImgEffectsOps *)s->ops;
}

// Saves the session's picture as PNG (the viewing session comes next and is closed) and reads
// it back through PIL.
bool saveAndRead(ImgSession *s, const std::string &out, Picture &back)
{
    ImgSession *next = nullptr;
    int q = 90;
    if (s->ops->saveAs(s, out.c_str(), &q, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next) != 0 || !next)
        return false;
    next->ops->close(next);
    return pilDecode(out, back);
}

int bc(int v, int b, int c)
{
    int e = v + b;
    if (e < c)
        return 0;
    if (e > 255 - c)
        return 255;
    int r = ((255 - 2 * c) / 2 + (e - c) * 255) / (255 - 2 * c);
    return r < 0 ? 0 : r > 255 ? 255 : r;
}

TEST(EffectsSession, AppliedChainSavedExactly)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    Picture pic = makePicture(70, 90, 3, 31);   // taller than a band: the chain crosses bands
    std::string ppm = dir.path("e.ppm"), src = dir.path("e.png");
    writePnm(ppm, pic);
    ASSERT_EQ(sh("convert " + ppm + " " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_EFFECTS, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ASSERT_EQ(chooseEffect(s, 3), 0);        // negative
    ASSERT_EQ(E(s)->apply(s), 0);
    ASSERT_EQ(chooseEffect(s, 4), 0);        // grey, then taken back
    ASSERT_EQ(E(s)->apply(s), 0);
    ASSERT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(s->ops->undo(s), 0);            // nothing left: no error, the negative stays
    ASSERT_EQ(chooseEffect(s, 1), 0);        // brightness and contrast, tried at 20
    ASSERT_EQ(E(s)->setLevel(s, 20), 0);
    ImgEffectRange range;
    ASSERT_EQ(E(s)->getRange(s, 1, &range), 0);
    EXPECT_EQ(range.min, -128);
    EXPECT_EQ(E(s)->getRange(s, 3, &range), 0x4200A);
    EXPECT_EQ(E(s)->getRange(s, 99, &range), 0x42003);
    host.save("effects_preview");
    // the display shows the picture through the same chain
    Picture shown = host.picture();
    ImgRect dest;
    ImgView_GetDestRect(s->document->workspace->view, &dest);
    int cx = (dest.left + dest.right) / 2, cy = (dest.top + dest.bottom) / 2;
    ImgPoint p = {cx, cy};
    ImgView_DisplayToImage(s->document->workspace->view, &p);
    int expectRed = bc(255 - pic.at(p.x, p.y, 0), 20, 20);
    EXPECT_NEAR(shown.at(cx, cy, 0), expectRed, 12);
    // only applied effects are saved
    ASSERT_EQ(E(s)->apply(s), 0);
    Picture back;
    ASSERT_TRUE(saveAndRead(s, dir.path("e-out.png"), back));
    int worst = 0;
    for (size_t i = 0; i < pic.px.size(); ++i)
        worst = std::max(worst, std::abs(bc(255 - pic.px[i], 20, 20) - back.px[i]));
    EXPECT_EQ(worst, 0);
}

TEST(EffectsSession, EmbossAndSepiaSaveAsJpeg)
{
    if (!peerToolsPresent())
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    PeerDir dir;
    Picture pic = makePicture(64, 48, 3, 32);
    std::string src = dir.path("f.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_EFFECTS, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ASSERT_EQ(chooseEffect(s, 21), 0);
    ASSERT_EQ(E(s)->apply(s), 0);
    ASSERT_EQ(chooseEffect(s, 22), 0);
    ASSERT_EQ(E(s)->setLevel(s, 3), 0);
    host.save("effects_emboss_preview");
    ASSERT_EQ(E(s)->apply(s), 0);                // only applied effects are saved
    std::string out = dir.path("f-out.jpg");
    ImgSession *next = nullptr;
    int q = 80;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), &q, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    next->ops->close(next);
    Picture back;
    ASSERT_TRUE(djpeg(dir, readFile(out), "", back));
    EXPECT_EQ(back.width, 64);
    EXPECT_EQ(back.height, 48);
    // sepia leaves no grey: red above blue
    int redAbove = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            redAbove += back.at(x, y, 0) >= back.at(x, y, 2);
    EXPECT_GT(redAbove, 64 * 48 * 9 / 10);
}

// Writes the picture as the PNG the session opens and runs the image library's numpy reference
// of the effects on it (its outputs beside it in the folder); the picture as B, G, R in bgr.
bool withReferences(const PeerDir &dir, const Picture &pic, const std::string &png, std::vector<uint8_t> &bgr)
{
    std::string ppm = png + ".ppm";
    writePnm(ppm, pic);
    if (sh("convert " + ppm + " " + png) != 0)
        return false;
    bgr.resize(pic.px.size());
    for (size_t i = 0; i < pic.px.size(); i += 3) {
        bgr[i] = pic.px[i + 2];
        bgr[i + 1] = pic.px[i + 1];
        bgr[i + 2] = pic.px[i];
    }
    writeFile(dir.path("in"), bgr);
    return sh(std::string("/usr/bin/python3 '") + TEST_SOURCE_DIR + "/../../proc/tests/effects_reference.py' " +
              std::to_string(pic.width) + " " + std::to_string(pic.height) + " 24 " + dir.path("in") + " " +
              dir.path("")) == 0;
}

// Soften, blur, oil paint, edges, sketch and sharpening saved through the band chain equal the
// effects written from their rules (the image library's numpy reference), across bands.
TEST(EffectsSession, NeighbourhoodEffectsSavedLikeTheReference)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    const int W = 41, H = 75;                    // taller than a band: the margins cross bands
    Picture pic = makePicture(W, H, 3, 33);
    std::string src = dir.path("n.png");
    std::vector<uint8_t> bgr;
    ASSERT_TRUE(withReferences(dir, pic, src, bgr));
    struct Case {
        uint32_t type;
        int level;
        const char *reference;                  // none: the picture unchanged
    } cases[] = {
        {2, 0, "smooth"},      {5, 7, "blur_7"},       {5, 15, "blur_15"},     {9, 3, "oil_3"},
        {9, 0, nullptr},       {14, 60, "edges_60_0"}, {15, 30, "edges_30_1"}, {16, 40, "sharpen_40"},
        {16, 0, nullptr},
        // the warps: whole-picture effects done in memory before the write (17 as a band filter)
        {6, 30, "bulge_30"},   {7, 100, "pinch_100"},  {10, 20, "twirl_20"},   {17, 30, "curve_0_30"},
        {18, -12, "curve_1_-12"}, {19, 30, "curve_2_30"}, {20, -12, "curve_3_-12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " level " + std::to_string(c.level));
        TestEngine e;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_EFFECTS, src.c_str());
        ASSERT_TRUE(s);
        TestHost host;
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        ASSERT_EQ(chooseEffect(s, c.type), 0);
        ASSERT_EQ(E(s)->setLevel(s, c.level), 0);   // soften has no level: kept, no error
        ASSERT_EQ(E(s)->apply(s), 0);
        Picture back;
        ASSERT_TRUE(saveAndRead(s, dir.path("n-out.png"), back));
        ASSERT_EQ(back.px.size(), pic.px.size());
        std::vector<uint8_t> want = pic.px;
        if (c.reference) {
            std::vector<uint8_t> ref = readFile(dir.path(c.reference));
            ASSERT_EQ(ref.size(), bgr.size());
            for (size_t i = 0; i < ref.size(); i += 3) {
                want[i] = ref[i + 2];
                want[i + 1] = ref[i + 1];
                want[i + 2] = ref[i];
            }
        }
        int wrong = 0;
        for (size_t i = 0; i < want.size(); ++i)
            wrong += want[i] != back.px[i];
        EXPECT_EQ(wrong, 0);
    }
}

// On a reduced display the spatial effects run with scaled sizes: the strongest blur and oil paint
// still change much of the shown picture, and oil paint at radius 0 shows it as it is.
TEST(EffectsSession, SpatialEffectsPreviewedAtTheDisplaysReduction)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    Picture pic = makePicture(480, 640, 3, 34);  // twice the display: shown at half size
    std::string ppm = dir.path("p.ppm"), src = dir.path("p.png");
    writePnm(ppm, pic);
    ASSERT_EQ(sh("convert " + ppm + " " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_EFFECTS, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    Picture plain = host.picture();
    auto differing = [&](const Picture &a) {
        int n = 0;
        for (size_t i = 0; i < a.px.size(); ++i)
            n += a.px[i] != plain.px[i];
        return n;
    };
    ASSERT_EQ(chooseEffect(s, 9), 0);
    EXPECT_EQ(differing(host.picture()), 0);
    ASSERT_EQ(E(s)->setLevel(s, 15), 0);
    EXPECT_GT(differing(host.picture()), (int)plain.px.size() / 8);
    host.save("effects_oil_preview");
    ASSERT_EQ(chooseEffect(s, 5), 0);
    ASSERT_EQ(E(s)->setLevel(s, 15), 0);
    EXPECT_GT(differing(host.picture()), (int)plain.px.size() / 8);
    ImgEffectRange range;
    ASSERT_EQ(E(s)->getRange(s, 5, &range), 0);
    EXPECT_EQ(range.min, 3);
    EXPECT_EQ(range.max, 15);
    EXPECT_EQ(E(s)->getRange(s, 2, &range), 0x4200A);
    s->ops->close(s);
}

} // namespace

namespace {

// Colour adjusting: one gain per channel, each set through the channel it is chosen for, saved
// by the balance formula min(255, v * (100 + gain) / 100).
TEST(EffectsSession, ColourAdjustingGainsPerChannel)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    Picture pic = makePicture(40, 30, 3, 77);
    std::string ppm = dir.path("c.ppm"), src = dir.path("c.png");
    writePnm(ppm, pic);
    ASSERT_EQ(sh("convert " + ppm + " " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_EFFECTS, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ImgEffectRange range;
    ASSERT_EQ(E(s)->getRange(s, 24, &range), 0);
    EXPECT_EQ((std::vector<int>{range.min, range.max, range.start, range.step}), std::vector<int>({-100, 100, 0, 10}));
    ASSERT_EQ(chooseEffect(s, 24), 0);
    const int gains[3] = {50, 0, -30};
    for (int c : {2, 1, 0}) {
        ASSERT_EQ(E(s)->setChannel(s, 0, c), 0);
        ASSERT_EQ(E(s)->setLevel(s, gains[c]), 0);
    }
    ASSERT_EQ(E(s)->setChannel(s, 0, 1), 0);
    ASSERT_EQ(E(s)->setLevel(s, 500), 0);   // held at the range's top, the others unchanged
    ASSERT_EQ(E(s)->setLevel(s, 0), 0);
    ASSERT_EQ(E(s)->apply(s), 0);
    std::string out = dir.path("c-out.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    next->ops->close(next);
    Picture back;
    ASSERT_TRUE(pilDecode(out, back));
    ASSERT_EQ(back.px.size(), pic.px.size());
    int worst = 0;
    for (size_t i = 0; i < pic.px.size(); ++i) {
        const int g = gains[i % 3];
        worst = std::max(worst, std::abs(std::min(255, pic.px[i] * (100 + g) / 100) - back.px[i]));
    }
    EXPECT_EQ(worst, 0);
}

} // namespace

namespace {

// A warp tried on the display moves the shown picture as the saved one moves (the picture is
// shown at its own size, so the display is the reference through 5-6-5); a warp followed by a
// band effect is saved in list order; an undone warp leaves the picture as it was.
TEST(EffectsSession, WarpsPreviewedAndSavedInListOrder)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    const int W = 60, H = 44;
    Picture pic = makePicture(W, H, 3, 35);
    std::string src = dir.path("w.png");
    std::vector<uint8_t> bgr;
    ASSERT_TRUE(withReferences(dir, pic, src, bgr));
    std::vector<uint8_t> twirl = readFile(dir.path("twirl_100"));
    ASSERT_EQ(twirl.size(), bgr.size());

    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_EFFECTS, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ImgEffectRange range;
    ASSERT_EQ(E(s)->getRange(s, 10, &range), 0);
    EXPECT_EQ((std::vector<int>{range.min, range.max, range.start, range.step}), (std::vector<int>{0, 100, 0, 4}));
    ASSERT_EQ(E(s)->getRange(s, 19, &range), 0);
    EXPECT_EQ((std::vector<int>{range.min, range.max, range.start, range.step}), (std::vector<int>{-30, 30, 0, 1}));

    // the whirl at its strongest on the display
    ASSERT_EQ(chooseEffect(s, 10), 0);
    ASSERT_EQ(E(s)->setLevel(s, 100), 0);
    host.save("effects_whirl_preview");
    ImgRect dest;
    ASSERT_EQ(ImgView_GetDestRect(s->document->workspace->view, &dest), 0);
    ASSERT_EQ(dest.right - dest.left, W);
    ASSERT_EQ(dest.bottom - dest.top, H);
    Picture shown = host.picture();
    int worst = 0, moved = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                int want = twirl[((size_t)y * W + x) * 3 + 2 - c];
                worst = std::max(worst, std::abs(shown.at(dest.left + x, dest.top + y, c) - want));
                moved += want != pic.at(x, y, c);
            }
    EXPECT_LE(worst, 8);                        // 5-6-5 steps
    EXPECT_GT(moved, W * H);

    // applied, then a negative after it; a pinch tried and undone does not count
    ASSERT_EQ(E(s)->apply(s), 0);
    ASSERT_EQ(chooseEffect(s, 7), 0);
    ASSERT_EQ(E(s)->setLevel(s, 60), 0);
    ASSERT_EQ(E(s)->apply(s), 0);
    ASSERT_EQ(s->ops->undo(s), 0);
    ASSERT_EQ(chooseEffect(s, 3), 0);
    ASSERT_EQ(E(s)->apply(s), 0);
    Picture back;
    ASSERT_TRUE(saveAndRead(s, dir.path("w-out.png"), back));
    ASSERT_EQ(back.px.size(), pic.px.size());
    int wrong = 0;
    for (size_t i = 0; i < back.px.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            wrong += back.px[i + c] != 255 - twirl[i + 2 - c];
    EXPECT_EQ(wrong, 0);
}

} // namespace

namespace {

// An additional effect for the tests: green becomes the mean of the row above, the row and the
// row below (a missing neighbour counts as the row itself), so a band needs one row of margin
// on each side. The same rule runs on the whole picture and on bands.
struct Smear {
    int width = 0, height = 0, begun = 0, bands = 0;
    static void run(Smear *m, uint8_t *rows, int count, int above, int below, int first, int last)
    {
        const int stride = (m->width * 3 + 3) & ~3;
        std::vector<uint8_t> was(rows, rows + (size_t)stride * count);
        for (int y = first; y < last; ++y)
            for (int x = 0; x < m->width; ++x) {
                const int up = y > 0 || above ? y - 1 : y, down = y + 1 < count || below ? y + 1 : y;
                int sum = was[(size_t)up * stride + x * 3 + 1] + was[(size_t)y * stride + x * 3 + 1] +
                          was[(size_t)down * stride + x * 3 + 1];
                rows[(size_t)y * stride + x * 3 + 1] = (uint8_t)(sum / 3);
            }
    }
    static void *create(const int info[7], uint32_t) { return new Smear{info[0], info[1]}; }
    static int start(void *, int params[8])
    {
        params[0] = 1;      // band begin wanted
        params[4] = params[6] = 1;
        return 0;
    }
    static int apply(void *i, uint8_t *px, int size[2], int[4])
    {
        run((Smear *)i, px, size[1], 0, 0, 0, size[1]);
        return 0;
    }
    static int begin(void *i, ImgDocument *, int, int) { return ++((Smear *)i)->begun, 0; }
    static int band(void *i, uint8_t *rows, int count, int m[4])
    {
        ((Smear *)i)->bands++;
        run((Smear *)i, rows, count, m[1], m[3], m[1], count - m[3]);
        return 0;
    }
    static void destroy(void *i) { delete (Smear *)i; }
};

void *noInstance(const int[7], uint32_t) { return nullptr; }

// Additional effects: registered as types 25 and 26, tried on the display through their
// whole-picture function and saved at full size through bands of 8 rows with their margins,
// giving the same pixels as the rule done on the whole picture; incomplete or failing ones and
// a stopped save.
TEST(EffectsSession, AdditionalEffectsPreviewedAndSavedInBands)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    const int W = 30, H = 29;                   // bands of 8 rows and a short last one
    Picture pic = makePicture(W, H, 3, 36);
    std::string ppm = dir.path("x.ppm"), src = dir.path("x.png");
    writePnm(ppm, pic);
    ASSERT_EQ(sh("convert " + ppm + " " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_EFFECTS, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ImgExtEffectOps smear = {Smear::create, Smear::start, {nullptr, nullptr}, Smear::apply,
                             Smear::begin,  Smear::band,  Smear::destroy};
    ImgExtEffectOps noStart = smear, noCreate = smear;
    noStart.start = nullptr;
    noCreate.create = noInstance;
    uint32_t type = 0, t2 = 0, t3 = 0;
    EXPECT_EQ(E(s)->registerEffect(s, &smear, nullptr), 0x42003);
    ASSERT_EQ(E(s)->registerEffect(s, &smear, &type), 0);
    ASSERT_EQ(E(s)->registerEffect(s, &noStart, &t2), 0);
    ASSERT_EQ(E(s)->registerEffect(s, &noCreate, &t3), 0);
    EXPECT_EQ(type, 25u);
    EXPECT_EQ(t2, 26u);
    EXPECT_EQ(chooseEffect(s, t2), 0x4202B);
    EXPECT_EQ(chooseEffect(s, t3), 0x4202C);
    EXPECT_EQ(chooseEffect(s, 28), 0x4202A);   // no such additional effect
    ImgEffectRange range;
    EXPECT_EQ(E(s)->getRange(s, type, &range), 0x4200A);

    Picture before = host.picture();
    ASSERT_EQ(chooseEffect(s, type), 0);
    EXPECT_EQ(E(s)->setLevel(s, 3), 0x42003);   // an additional effect has no level
    Picture tried = host.picture();
    int changed = 0;
    for (size_t i = 1; i < tried.px.size(); i += 3)
        changed += tried.px[i] != before.px[i];
    EXPECT_GT(changed, 0);
    ASSERT_EQ(E(s)->apply(s), 0);

    // the rule on the whole source picture, in B, G, R rows
    Smear ref{W, H};
    const int stride = (W * 3 + 3) & ~3;
    std::vector<uint8_t> want((size_t)stride * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                want[(size_t)y * stride + x * 3 + c] = pic.at(x, y, 2 - c);
    Smear::run(&ref, want.data(), H, 0, 0, 0, H);

    // a save that cannot write (its folder is missing) after the bands ran keeps the session,
    // the shown picture as it was and the picture without the effect, so it is done once below
    Picture applied = host.picture();
    std::string nowhere = dir.path("missing/x-out.png");
    ImgSession *kept = nullptr;
    int q0 = 90;
    EXPECT_NE(s->ops->saveAs(s, nowhere.c_str(), &q0, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &kept), 0);
    EXPECT_EQ(kept, s);
    ASSERT_EQ(s->ops->redraw(s, 0), 0);
    EXPECT_TRUE(host.picture().px == applied.px);

    // a save stopped while the bands run writes nothing and keeps the session
    auto stopAt30 = [](int percent, int, void *) { return percent >= 30 ? 1 : 0; };
    std::string out = dir.path("x-out.png");
    ImgSession *next = nullptr;
    int q = 90;
    EXPECT_EQ(s->ops->saveAs(s, out.c_str(), &q, (uint32_t)IMG_CLASS_VIEW, stopAt30, nullptr, &next), 0x4200B);
    EXPECT_EQ(next, s);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), &q, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    next->ops->close(next);
    Picture back;
    ASSERT_TRUE(pilDecode(out, back));
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                wrong += back.at(x, y, c) != want[(size_t)y * stride + x * 3 + 2 - c];
    EXPECT_EQ(wrong, 0);
}

// A list holding an additional effect is replayed on the picture in memory, in place: its band
// effects run band by band over the picture's own rows and the additional effect's bands read
// their margins as they were before it. Either way round the pixels equal the streamed chain's
// with the rule done on the whole picture before or after it.
TEST(EffectsSession, InMemoryReplayEqualsTheStreamedChain)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    const int W = 61, H = 53;                   // bands of 16 and of 8 with short last ones
    Picture pic = makePicture(W, H, 3, 37);
    const int stride = (W * 3 + 3) & ~3;
    auto smeared = [&](const Picture &p) {
        Smear m{W, H};
        std::vector<uint8_t> rows((size_t)stride * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    rows[(size_t)y * stride + x * 3 + c] = p.at(x, y, 2 - c);
        Smear::run(&m, rows.data(), H, 0, 0, 0, H);
        Picture out = p;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    out.px[((size_t)y * W + x) * 3 + c] = rows[(size_t)y * stride + x * 3 + 2 - c];
        return out;
    };
    struct Fx {
        uint32_t type;
        int level;      // -1: none
    } chain[] = {{5, 5}, {16, 60}, {22, 3}, {3, -1}};   // blur, sharpen, emboss, negative
    // the session's save of the chain, with the smear before it, after it or not at all
    auto saved = [&](const std::string &source, int smearAt, Picture &back) {
        TestEngine e;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_EFFECTS, source.c_str());
        if (!s)
            return false;
        TestHost host;
        ImgExtEffectOps ops = {Smear::create, Smear::start, {nullptr, nullptr}, Smear::apply,
                               Smear::begin,  Smear::band,  Smear::destroy};
        uint32_t smear = 0;
        bool ok = s->ops->setDisplay(s, &host.desc) == 0 && E(s)->registerEffect(s, &ops, &smear) == 0;
        for (int i = 0; ok && i <= 4; ++i) {
            if (i == smearAt)
                ok = chooseEffect(s, smear) == 0 && E(s)->apply(s) == 0;
            if (ok && i < 4)
                ok = chooseEffect(s, chain[i].type) == 0 &&
                     (chain[i].level < 0 || E(s)->setLevel(s, chain[i].level) == 0) && E(s)->apply(s) == 0;
        }
        if (!ok) {
            s->ops->close(s);
            return false;
        }
        return saveAndRead(s, dir.path("replayed.png"), back);
    };
    std::string ppm = dir.path("r.ppm"), src = dir.path("r.png"), pre = dir.path("r-smeared.png");
    writePnm(ppm, pic);
    ASSERT_EQ(sh("convert " + ppm + " " + src), 0);
    writePnm(ppm, smeared(pic));
    ASSERT_EQ(sh("convert " + ppm + " " + pre), 0);
    Picture streamed, after, streamedFromSmeared, before;
    ASSERT_TRUE(saved(src, -1, streamed));
    ASSERT_TRUE(saved(src, 4, after));
    ASSERT_TRUE(saved(pre, -1, streamedFromSmeared));
    ASSERT_TRUE(saved(src, 0, before));
    EXPECT_FALSE(streamed.px == pic.px);
    EXPECT_TRUE(after.px == smeared(streamed).px);
    EXPECT_TRUE(before.px == streamedFromSmeared.px);
}

} // namespace

namespace {

ImgEffectsInfo infoOf(ImgSession *s)
{
    ImgEffectsInfo info;
    EXPECT_EQ(s->ops->getInfo(s, &info), 0);
    return info;
}

// Opens an effects session on a generated PNG of the size, shown on a 240x320 host.
struct EffectsFixture {
    PeerDir dir;
    Picture pic;
    TestEngine e;
    TestHost host;
    ImgSession *s = nullptr;
    EffectsFixture(int w, int h)
    {
        pic = makePicture(w, h, 3, 40);
        std::string ppm = dir.path("f.ppm"), src = dir.path("f.png");
        writePnm(ppm, pic);
        if (sh("convert " + ppm + " " + src) != 0)
            return;
        s = e.open((uint32_t)IMG_CLASS_EFFECTS, src.c_str());
        if (s && s->ops->setDisplay(s, &host.desc) != 0) {
            s->ops->close(s);
            s = nullptr;
        }
    }
    ~EffectsFixture()
    {
        if (s)
            s->ops->close(s);
    }
};

TEST(EffectsSession, ChoiceListSelectionAndLevelKeys)
{
    EffectsFixture f(80, 60);
    ImgSession *s = f.s;
    ASSERT_TRUE(s);
    ImgEffectsInfo info = infoOf(s);
    EXPECT_EQ(info.selectionMode, 1);
    EXPECT_EQ(info.current, -1);
    EXPECT_EQ(info.pictureWidth, 80);
    Picture plain = f.host.picture();

    EXPECT_EQ(E(s)->selectType(s, 5), 0x4208D);          // no choice list yet
    const uint32_t zeros[2] = {0, 0};
    EXPECT_EQ(E(s)->setChoices(s, zeros, 2), 0x42003);
    const uint32_t list[5] = {5, 0, 16, 24, 22};
    ASSERT_EQ(E(s)->setChoices(s, list, 5), 0);
    EXPECT_EQ(infoOf(s).choiceCount, 4);                 // the zero is left out
    EXPECT_EQ(E(s)->selectNext(s), 0x4200A);             // selection mode
    EXPECT_EQ(s->ops->control(s, 2, nullptr), 0x4200A);  // down arrow: no selection kind

    // SelectType enters effect mode at the type's start level; levels clamp, keys step
    ASSERT_EQ(E(s)->selectType(s, 5), 0);
    info = infoOf(s);
    EXPECT_EQ(info.selectionMode, 0);
    EXPECT_EQ(info.current, 0);
    EXPECT_EQ(info.type, 5u);
    EXPECT_EQ(info.level, 3);
    ASSERT_EQ(E(s)->setLevel(s, 500), 0);
    EXPECT_EQ(infoOf(s).level, 15);
    Picture blurred = f.host.picture();
    EXPECT_FALSE(blurred.px == plain.px);
    f.host.shown = 0;
    EXPECT_EQ(s->ops->control(s, 10, nullptr), 0);       // already at the top: not drawn again
    EXPECT_EQ(f.host.shown, 0);
    EXPECT_EQ(s->ops->control(s, 11, nullptr), 0);
    EXPECT_EQ(infoOf(s).level, 14);
    EXPECT_EQ(s->ops->control(s, 3, nullptr), 0x4200A);  // left in effect mode
    EXPECT_EQ(E(s)->setChannel(s, 0, 1), 0x4200A);       // not colour adjusting

    // down arrow: the next choice; sharpness keeps an unstepped level
    ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);
    EXPECT_EQ(infoOf(s).type, 16u);
    ASSERT_EQ(E(s)->setLevel(s, 7), 0);
    EXPECT_EQ(infoOf(s).level, 7);

    // colour adjusting: each channel is its own byte
    ASSERT_EQ(E(s)->selectNext(s), 0);
    EXPECT_EQ(infoOf(s).type, 24u);
    EXPECT_EQ(E(s)->setChannel(s, 1, 1), 0x42003);
    ASSERT_EQ(E(s)->setChannel(s, 0, 1), 0);
    ASSERT_EQ(E(s)->setLevel(s, -30), 0);
    EXPECT_EQ(infoOf(s).level, -30);
    ASSERT_EQ(E(s)->setChannel(s, 0, 0), 0);
    EXPECT_EQ(infoOf(s).level, 0);
    ImgEffectRange range;
    ASSERT_EQ(E(s)->getRange(s, 24, &range), 0);
    EXPECT_EQ((std::vector<int>{range.min, range.max, range.start, range.step}), (std::vector<int>{-100, 100, 0, 10}));
    EXPECT_EQ(E(s)->getRange(s, 0, &range), 0x42003);

    ASSERT_EQ(E(s)->selectLast(s), 0);
    EXPECT_EQ(infoOf(s).type, 22u);
    EXPECT_EQ(E(s)->selectNext(s), 0);                   // on the last entry: nothing changes
    EXPECT_EQ(infoOf(s).current, 3);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(E(s)->selectPrevious(s), 0);
    info = infoOf(s);
    EXPECT_EQ(info.current, -1);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(E(s)->selectPrevious(s), 0);
    EXPECT_TRUE(f.host.picture().px == plain.px);        // the preview is the base
    EXPECT_EQ(E(s)->setLevel(s, 3), 0x4200A);            // no current effect
    EXPECT_EQ(E(s)->apply(s), 0x4200A);
    EXPECT_EQ(E(s)->reserved35(s), 0);
}

TEST(EffectsSession, ApplyUndoDiscardAndRebuild)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    EffectsFixture f(90, 70);
    ImgSession *s = f.s;
    ASSERT_TRUE(s);
    Picture plain = f.host.picture();
    const uint32_t list[2] = {3, 4};                     // negative, grey
    ASSERT_EQ(E(s)->setChoices(s, list, 2), 0);
    ASSERT_EQ(E(s)->selectType(s, 3), 0);
    Picture negative = f.host.picture();
    ASSERT_EQ(E(s)->apply(s), 0);
    EXPECT_EQ(infoOf(s).current, -1);
    EXPECT_TRUE(f.host.picture().px == negative.px);     // the base now holds it
    int modified = 0;
    ASSERT_EQ(s->ops->isModified(s, &modified), 0);
    EXPECT_EQ(modified, 1);
    ASSERT_EQ(E(s)->selectType(s, 4), 0);
    ASSERT_EQ(E(s)->apply(s), 0);
    Picture both = f.host.picture();
    EXPECT_FALSE(both.px == negative.px);
    ASSERT_EQ(s->ops->undo(s), 0);                       // back to the snapshot
    EXPECT_TRUE(f.host.picture().px == negative.px);
    EXPECT_EQ(s->ops->undo(s), 0);                       // one level only: nothing changes
    EXPECT_TRUE(f.host.picture().px == negative.px);

    ASSERT_EQ(E(s)->discardAll(s), 0);
    EXPECT_TRUE(f.host.picture().px == plain.px);
    ASSERT_EQ(s->ops->isModified(s, &modified), 0);
    EXPECT_EQ(modified, 0);

    // a rebuild (SetDisplay) drops what was applied: the save writes the picture unchanged
    ASSERT_EQ(E(s)->selectType(s, 3), 0);
    ASSERT_EQ(E(s)->apply(s), 0);
    ASSERT_EQ(s->ops->setDisplay(s, &f.host.desc), 0);
    ASSERT_EQ(s->ops->isModified(s, &modified), 0);
    EXPECT_EQ(modified, 0);
    // an effect tried but not applied is not saved either
    ASSERT_EQ(E(s)->selectType(s, 4), 0);
    EXPECT_FALSE(f.host.picture().px == plain.px);
    Picture back;
    ImgSession *kept = f.s;
    f.s = nullptr;
    ASSERT_TRUE(saveAndRead(kept, f.dir.path("same.png"), back));
    EXPECT_TRUE(back.px == f.pic.px);
}

// A list holding a warp is replayed on the picture in memory, in place: a pool without room for a
// second copy of the picture never has to ask its low-memory handler, and the save completes.
int lowMemoryCalls = 0;
void countLowMemory(int level, void *)
{
    lowMemoryCalls += level == 0;
}
void noAux(void *) {}

TEST(EffectsSession, WholePictureReplayNeedsNoCopyOfThePicture)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    EffectsFixture f(200, 150);
    ImgSession *s = f.s;
    ASSERT_TRUE(s);
    const uint32_t list[2] = {10, 3};                    // whirl, negative
    ASSERT_EQ(E(s)->setChoices(s, list, 2), 0);
    ASSERT_EQ(E(s)->selectType(s, 10), 0);
    ASSERT_EQ(E(s)->setLevel(s, 60), 0);
    ASSERT_EQ(E(s)->apply(s), 0);
    ASSERT_EQ(E(s)->selectType(s, 3), 0);
    ASSERT_EQ(E(s)->apply(s), 0);
    ImgPool *pool = s->document->workspace->pool;
    // room for the save's records and band buffers (a few rows), not for a 200 x 150 copy (90 kB)
    pool->capacity = pool->reserve + pool->inUse + 65536;
    lowMemoryCalls = 0;
    ASSERT_EQ(ImgPool_SetLowMemoryHandler(pool, countLowMemory, noAux, nullptr), 0);
    Picture back;
    ImgSession *kept = f.s;
    f.s = nullptr;
    ASSERT_TRUE(saveAndRead(kept, f.dir.path("whirled.png"), back));
    // the replay works on the picture in place: no copy of it had to be made room for
    EXPECT_EQ(lowMemoryCalls, 0);
    EXPECT_EQ(back.width, 200);
    EXPECT_FALSE(back.px == f.pic.px);
}

// The applied list holds 64 effects: the 65th Apply is refused and changes nothing, and the 64
// are all replayed in the save (an even number of negatives gives the picture back).
TEST(EffectsSession, AppliedListBoundedAndReplayedWhole)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    EffectsFixture f(40, 30);
    ImgSession *s = f.s;
    ASSERT_TRUE(s);
    Picture plain = f.host.picture();
    const uint32_t neg = 3;
    ASSERT_EQ(E(s)->setChoices(s, &neg, 1), 0);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(E(s)->selectType(s, 3), 0) << i;
        ASSERT_EQ(E(s)->apply(s), 0) << i;
    }
    EXPECT_TRUE(f.host.picture().px == plain.px);
    ASSERT_EQ(E(s)->selectType(s, 3), 0);
    Picture tried = f.host.picture();
    EXPECT_EQ(E(s)->apply(s), 0x4200E);
    EXPECT_TRUE(f.host.picture().px == tried.px);        // still tried, not applied
    Picture back;
    ImgSession *kept = f.s;
    f.s = nullptr;
    ASSERT_TRUE(saveAndRead(kept, f.dir.path("even.png"), back));
    EXPECT_TRUE(back.px == f.pic.px);
}

TEST(EffectsSession, SelectionModeChoosesTheRegionEffectsWorkOn)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    EffectsFixture f(120, 80);
    ImgSession *s = f.s;
    ASSERT_TRUE(s);
    const ImgRect shown = {60, 120, 180, 200};           // the picture centred, unscaled
    EXPECT_EQ(E(s)->setSelectionKind(s, 1, nullptr), 0); // no kind yet: nothing happens
    EXPECT_EQ(infoOf(s).selectionKind, 0);
    ASSERT_EQ(E(s)->setSelectionKind(s, 0, nullptr), 0); // the middle half, moved by keys
    ImgEffectsInfo info = infoOf(s);
    EXPECT_EQ(info.selectionKind, 3);
    EXPECT_EQ(info.selection.left, shown.left + 30);
    EXPECT_EQ(info.selection.top, shown.top + 20);
    EXPECT_EQ(info.selection.right, shown.left + 90);
    EXPECT_EQ(info.selection.bottom, shown.top + 60);
    EXPECT_EQ(info.selectionPicture.left, 30);
    EXPECT_EQ(info.selectionPicture.bottom, 60);
    f.host.save("effects_selection");
    Picture framed = f.host.picture();
    int frameInk = 0;
    for (int x = info.selection.left + 2; x < info.selection.right - 2; ++x)
        frameInk += framed.at(x, info.selection.top, 0) != f.pic.at(x - shown.left, info.selection.top - shown.top, 0);
    EXPECT_GT(frameInk, 40);                             // the frame is drawn along the top edge

    // a move stops at the picture's edge
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(s->ops->control(s, 3, nullptr), 0);
    info = infoOf(s);
    EXPECT_EQ(info.selection.left, shown.left);
    EXPECT_EQ(info.selection.right, shown.left + 60);
    // keep ratio 2:1 about the centre
    const int ratio[2] = {2, 1};
    ASSERT_EQ(E(s)->setSelectionKind(s, 2, ratio), 0);
    info = infoOf(s);
    EXPECT_EQ(info.selectionKind, 2);
    EXPECT_EQ(info.selection.right - info.selection.left, 60);
    EXPECT_EQ(info.selection.bottom - info.selection.top, 30);
    EXPECT_EQ(E(s)->setSelectionKind(s, 7, nullptr), 0x42003);

    // the pointer: a press outside the picture is refused; the body drags the selection
    int outside[2] = {10, 10};
    EXPECT_EQ(s->ops->control(s, 17, outside), 0x4200A);
    EXPECT_EQ(s->ops->control(s, 18, outside), 0x4200A);   // not pressed
    int at[2] = {(info.selection.left + info.selection.right) / 2, (info.selection.top + info.selection.bottom) / 2};
    ASSERT_EQ(s->ops->control(s, 17, at), 0);
    int to[2] = {at[0] + 10, at[1] + 5};
    ASSERT_EQ(s->ops->control(s, 18, to), 0);
    ASSERT_EQ(s->ops->control(s, 16, to), 0);
    ImgEffectsInfo moved = infoOf(s);
    EXPECT_EQ(moved.selection.left, info.selection.left + 10);
    EXPECT_EQ(moved.selection.top, info.selection.top + 5);
    EXPECT_EQ(moved.selectionKind, 3);                   // a body drag makes it a move

    // effects then work on the selected region, fitted into the display
    const ImgRect region = moved.selectionPicture;
    const uint32_t neg = 3;
    ASSERT_EQ(E(s)->setChoices(s, &neg, 1), 0);
    ASSERT_EQ(E(s)->selectType(s, 3), 0);
    info = infoOf(s);
    EXPECT_EQ(info.selectionMode, 0);
    EXPECT_EQ(info.selectionKind, 3);                    // kept in effect mode
    ImgPoint corner = {0, 0};
    ASSERT_EQ(s->ops->imageToDisplay(s, &corner), 0);
    const int rw = region.right - region.left, rh = region.bottom - region.top;
    int fw = 0, fh = 0;
    ImgSize_Fit(rw, rh, &fw, &fh, 240, 320);
    EXPECT_EQ(corner.x, (240 - fw) / 2);
    EXPECT_EQ(corner.y, (320 - fh) / 2);
    Picture shownNow = f.host.picture();
    ImgPoint p = {corner.x + fw / 2, corner.y + fh / 2};
    ImgPoint q = p;
    ASSERT_EQ(s->ops->displayToImage(s, &q), 0);
    EXPECT_NEAR(shownNow.at(p.x, p.y, 1), 255 - f.pic.at(region.left + q.x, region.top + q.y, 1), 12);
    // back to selection mode: the picture unchanged
    ASSERT_EQ(E(s)->setSelectionKind(s, 3, nullptr), 0);
    EXPECT_EQ(infoOf(s).selectionMode, 1);
}

} // namespace

namespace {

// With a selection the saved picture has the effects inside the selected region only, on every
// write path: the streamed chain (exact against the formula), a single inflate and a list holding
// a warp (the picture outside the region exactly as it was, the inside changed).
TEST(EffectsSession, SavedEffectsStayInsideTheSelection)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    struct Fx {
        uint32_t type;
        int level;      // -1: none
    };
    struct Case {
        const char *name;
        std::vector<Fx> list;
        bool negativeOnly;
    } cases[] = {
        {"negative, streamed", {{3, -1}}, true},
        // the sharpening reads blurred rows around the region: those must stay out of the file
        {"blur and sharpen, streamed", {{5, 5}, {16, 60}}, false},
        {"inflate alone", {{6, 40}}, false},
        {"whirl and negative, in memory", {{10, 60}, {3, -1}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EffectsFixture f(200, 150);
        ImgSession *s = f.s;
        ASSERT_TRUE(s);
        ASSERT_EQ(E(s)->setSelectionKind(s, 0, nullptr), 0);     // the middle half
        const ImgRect region = infoOf(s).selectionPicture;
        std::vector<uint32_t> types;
        for (const Fx &fx : c.list)
            types.push_back(fx.type);
        ASSERT_EQ(E(s)->setChoices(s, types.data(), (int)types.size()), 0);
        for (const Fx &fx : c.list) {
            ASSERT_EQ(E(s)->selectType(s, fx.type), 0);
            if (fx.level >= 0) {
                ASSERT_EQ(E(s)->setLevel(s, fx.level), 0);
            }
            ASSERT_EQ(E(s)->apply(s), 0);
        }
        ASSERT_GT(region.right - region.left, 20);
        ASSERT_GT(region.bottom - region.top, 20);
        Picture back;
        ImgSession *kept = f.s;
        f.s = nullptr;
        ASSERT_TRUE(saveAndRead(kept, f.dir.path("selected.png"), back));
        ASSERT_EQ(back.width, 200);
        ASSERT_EQ(back.height, 150);
        int outsideChanged = 0, insideWrong = 0, insideChanged = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool inside = x >= region.left && x < region.right && y >= region.top && y < region.bottom;
                for (int k = 0; k < 3; ++k) {
                    const int was = f.pic.at(x, y, k), now = back.at(x, y, k);
                    if (!inside)
                        outsideChanged += now != was;
                    else if (c.negativeOnly)
                        insideWrong += now != 255 - was;
                    else
                        insideChanged += now != was;
                }
            }
        EXPECT_EQ(outsideChanged, 0);
        EXPECT_EQ(insideWrong, 0);
        if (!c.negativeOnly) {
            EXPECT_GT(insideChanged, (region.right - region.left) * (region.bottom - region.top));
        }
    }
}

// An additional effect for a selection: green becomes the mean of the pixel and its four
// neighbours (a neighbour outside the picture counts as the pixel itself), so it needs one
// pixel of margin on every side. Its bands are as wide as its region plus the side margins it
// is handed; the region comes from its creation.
struct Cross {
    int left = 0, top = 0, right = 0, bottom = 0;
    static ImgRect created;
    static void run(uint8_t *rows, int width, int count, const int m[4])
    {
        const int stride = (width * 3 + 3) & ~3;
        std::vector<uint8_t> was(rows, rows + (size_t)stride * count);
        auto g = [&](int x, int y) { return (int)was[(size_t)y * stride + x * 3 + 1]; };
        for (int y = m[1]; y < count - m[3]; ++y)
            for (int x = m[0]; x < width - m[2]; ++x) {
                const int l = x > 0 ? x - 1 : x, r = x + 1 < width ? x + 1 : x;
                const int u = y > 0 ? y - 1 : y, d = y + 1 < count ? y + 1 : y;
                rows[(size_t)y * stride + x * 3 + 1] = (uint8_t)((g(x, y) + g(l, y) + g(r, y) + g(x, u) + g(x, d)) / 5);
            }
    }
    static void *create(const int info[7], uint32_t)
    {
        created = {info[3], info[4], info[5], info[6]};
        return new Cross{info[3], info[4], info[5], info[6]};
    }
    static int start(void *, int params[8])
    {
        params[3] = params[4] = params[5] = params[6] = 1;
        return 0;
    }
    static int apply(void *, uint8_t *px, int size[2], int[4])
    {
        const int none[4] = {0, 0, 0, 0};
        run(px, size[0], size[1], none);
        return 0;
    }
    static int band(void *i, uint8_t *rows, int count, int m[4])
    {
        const Cross *c = (const Cross *)i;
        run(rows, m[0] + (c->right - c->left) + m[2], count, m);
        return 0;
    }
    static void destroy(void *i) { delete (Cross *)i; }
};
ImgRect Cross::created;

// Saved with a selection, an additional effect is created for the selected region and its bands
// read the pixels around the region as their margins on all four sides: the region's edge
// pixels equal the rule done on the whole picture, and nothing outside the region changes, also
// when a built-in effect follows it.
TEST(EffectsSession, AdditionalEffectOnASelectionReadsItsMarginsAroundTheRegion)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    for (bool thenNegative : {false, true}) {
        SCOPED_TRACE(thenNegative ? "then a negative" : "alone");
        EffectsFixture f(200, 150);
        ImgSession *s = f.s;
        ASSERT_TRUE(s);
        ImgExtEffectOps cross = {Cross::create, Cross::start, {nullptr, nullptr}, Cross::apply,
                                 nullptr,       Cross::band,  Cross::destroy};
        uint32_t type = 0;
        ASSERT_EQ(E(s)->registerEffect(s, &cross, &type), 0);
        ASSERT_EQ(E(s)->setSelectionKind(s, 0, nullptr), 0);     // the middle half
        const ImgRect region = infoOf(s).selectionPicture;
        ASSERT_GT(region.left, 0);
        ASSERT_GT(region.top, 0);
        std::vector<uint32_t> types = {type, 3};
        ASSERT_EQ(E(s)->setChoices(s, types.data(), thenNegative ? 2 : 1), 0);
        ASSERT_EQ(E(s)->selectType(s, type), 0);
        EXPECT_EQ(Cross::created.left, region.left);
        EXPECT_EQ(Cross::created.top, region.top);
        EXPECT_EQ(Cross::created.right, region.right);
        EXPECT_EQ(Cross::created.bottom, region.bottom);
        ASSERT_EQ(E(s)->apply(s), 0);
        if (thenNegative) {
            ASSERT_EQ(E(s)->selectType(s, 3), 0);
            ASSERT_EQ(E(s)->apply(s), 0);
        }
        Picture back;
        ImgSession *kept = f.s;
        f.s = nullptr;
        ASSERT_TRUE(saveAndRead(kept, f.dir.path("cross.png"), back));
        ASSERT_EQ(back.width, 200);
        ASSERT_EQ(back.height, 150);
        auto g = [&](int x, int y) {
            x = x < 0 ? 0 : x > 199 ? 199 : x;
            y = y < 0 ? 0 : y > 149 ? 149 : y;
            return (int)f.pic.at(x, y, 1);
        };
        int outsideChanged = 0, insideWrong = 0, edgeWrong = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool inside = x >= region.left && x < region.right && y >= region.top && y < region.bottom;
                for (int k = 0; k < 3; ++k) {
                    const int was = f.pic.at(x, y, k), now = back.at(x, y, k);
                    if (!inside) {
                        outsideChanged += now != was;
                        continue;
                    }
                    int want = k != 1 ? was : (g(x, y) + g(x - 1, y) + g(x + 1, y) + g(x, y - 1) + g(x, y + 1)) / 5;
                    if (thenNegative)
                        want = 255 - want;
                    const bool edge = x == region.left || x == region.right - 1 || y == region.top ||
                                      y == region.bottom - 1;
                    insideWrong += now != want;
                    edgeWrong += edge && now != want;
                }
            }
        EXPECT_EQ(outsideChanged, 0);
        EXPECT_EQ(insideWrong, 0);
        EXPECT_EQ(edgeWrong, 0);
    }
}

TEST(EffectsSession, RatioSelectionKeepsItsShapeUnderKeysAndEdgeDrags)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    EffectsFixture f(120, 80);
    ImgSession *s = f.s;
    ASSERT_TRUE(s);
    const ImgRect shown = {60, 120, 180, 200};
    ASSERT_EQ(E(s)->setSelectionKind(s, 0, nullptr), 0);
    const int ratio[2] = {2, 1};
    ASSERT_EQ(E(s)->setSelectionKind(s, 2, ratio), 0);
    ImgRect r = infoOf(s).selection;
    auto centreX = [](const ImgRect &x) { return (x.left + x.right) / 2; };
    auto centreY = [](const ImgRect &x) { return (x.top + x.bottom) / 2; };
    auto ratioOk = [](const ImgRect &x) {
        return std::abs((x.right - x.left) - 2 * (x.bottom - x.top)) <= 2;
    };
    ASSERT_TRUE(ratioOk(r));

    // a key shrinks about the centre and keeps the ratio; growing stops inside the picture
    ASSERT_EQ(s->ops->control(s, 1, nullptr), 0);
    ImgRect k = infoOf(s).selection;
    EXPECT_LT(k.right - k.left, r.right - r.left);
    EXPECT_TRUE(ratioOk(k));
    EXPECT_NEAR(centreX(k), centreX(r), 1);
    EXPECT_NEAR(centreY(k), centreY(r), 1);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);
    k = infoOf(s).selection;
    EXPECT_TRUE(ratioOk(k));
    EXPECT_GE(k.left, shown.left);
    EXPECT_GE(k.top, shown.top);
    EXPECT_LE(k.right, shown.right);
    EXPECT_LE(k.bottom, shown.bottom);

    // shrink again, then drag the top edge up: the width follows about the old centre, not about
    // the display's corner
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(s->ops->control(s, 1, nullptr), 0);
    r = infoOf(s).selection;
    int at[2] = {centreX(r), r.top};
    ASSERT_EQ(s->ops->control(s, 17, at), 0);
    int to[2] = {at[0], at[1] - 6};
    ASSERT_EQ(s->ops->control(s, 18, to), 0);
    ASSERT_EQ(s->ops->control(s, 16, to), 0);
    ImgRect d = infoOf(s).selection;
    EXPECT_EQ(d.top, r.top - 6);
    EXPECT_EQ(d.bottom, r.bottom);
    EXPECT_TRUE(ratioOk(d));
    EXPECT_NEAR(centreX(d), centreX(r), 1);
}

} // namespace

namespace {

// The neighbourhood effect twice with a negative between, on selections that touch the picture's
// edges (no margin to read on those sides) and one wholly inside: the saved picture equals the
// three rules done in turn on the region, each reading the picture around it as it then stands.
TEST(EffectsSession, AdditionalEffectsInARowOnSelectionsAtThePicturesEdges)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    struct Case {
        const char *name;
        int key, presses;   // selection key moves from the middle half (3 left, 4 right, 1 up, 2 down)
        int key2, presses2;
    } cases[] = {
        {"top-left corner", 3, 30, 1, 30},
        {"bottom-right corner", 4, 30, 2, 30},
        {"middle", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EffectsFixture f(120, 80);
        ImgSession *s = f.s;
        ASSERT_TRUE(s);
        ImgExtEffectOps cross = {Cross::create, Cross::start, {nullptr, nullptr}, Cross::apply,
                                 nullptr,       Cross::band,  Cross::destroy};
        uint32_t type = 0;
        ASSERT_EQ(E(s)->registerEffect(s, &cross, &type), 0);
        ASSERT_EQ(E(s)->setSelectionKind(s, 0, nullptr), 0);
        for (int i = 0; i < c.presses; ++i)
            ASSERT_EQ(s->ops->control(s, (uint32_t)c.key, nullptr), 0);
        for (int i = 0; i < c.presses2; ++i)
            ASSERT_EQ(s->ops->control(s, (uint32_t)c.key2, nullptr), 0);
        const ImgRect region = infoOf(s).selectionPicture;
        if (c.key == 3) {
            ASSERT_EQ(region.left, 0);
            ASSERT_EQ(region.top, 0);
        } else if (c.key == 4) {
            ASSERT_EQ(region.right, 120);
            ASSERT_EQ(region.bottom, 80);
        }
        std::vector<uint32_t> types = {type, 3};
        ASSERT_EQ(E(s)->setChoices(s, types.data(), 2), 0);
        for (uint32_t t : {type, 3u, type}) {
            ASSERT_EQ(E(s)->selectType(s, t), 0);
            ASSERT_EQ(E(s)->apply(s), 0);
        }
        EXPECT_EQ(Cross::created.left, region.left);
        EXPECT_EQ(Cross::created.bottom, region.bottom);
        Picture back;
        f.s = nullptr;
        ASSERT_TRUE(saveAndRead(s, f.dir.path("rows.png"), back));
        ASSERT_EQ(back.width, 120);
        ASSERT_EQ(back.height, 80);
        // the three rules in turn on a copy
        Picture want = f.pic;
        auto put = [&](int x, int y, int k, int v) { want.px[((size_t)y * 120 + x) * 3 + k] = (uint8_t)v; };
        auto inside = [&](int x, int y) {
            return x >= region.left && x < region.right && y >= region.top && y < region.bottom;
        };
        auto crossRule = [&]() {
            const Picture was = want;
            auto g = [&](int x, int y) {
                x = x < 0 ? 0 : x > 119 ? 119 : x;
                y = y < 0 ? 0 : y > 79 ? 79 : y;
                return (int)was.at(x, y, 1);
            };
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 120; ++x)
                    if (inside(x, y))
                        put(x, y, 1, (g(x, y) + g(x - 1, y) + g(x + 1, y) + g(x, y - 1) + g(x, y + 1)) / 5);
        };
        crossRule();
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                for (int k = 0; k < 3 && inside(x, y); ++k)
                    put(x, y, k, 255 - want.at(x, y, k));
        crossRule();
        EXPECT_EQ(maxDiff(back, want), 0);
    }
}

} // namespace
