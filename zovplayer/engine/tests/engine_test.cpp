// Engine interface, loading, frame clock, timelines and dirty rectangles, on images built by
// the test writer.
#include "testport.h"
#include "zovengine.h"
#include "zovport.h"
#include "zovmovie.h"
#include "zovraster.h"
#include "zovwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace zovw;

namespace {

struct Fb {
    int w, h;
    std::vector<uint16_t> px;
    Fb(int w_, int h_) : w(w_), h(h_), px(size_t(w_ * h_), 0) {}
    uint16_t at(int x, int y) const { return px[size_t(y * w + x)]; }
};

constexpr uint16_t kRed565 = 0xF800, kWhite565 = 0xFFFF, kBlue565 = 0x001F;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { testport::reset(); }
    void TearDown() override { ZovDestroy(inst); }

    // Creates the instance, lends it the buffer at quality 0 and starts the clock.
    void start(const Movie &m, Fb &fb)
    {
        ASSERT_NE(nullptr, create(m.image()));
        attach(fb);
        ASSERT_EQ(1, ZovStart(inst));
    }
    ZovInstance *create(const Bytes &img, int *status = nullptr)
    {
        int st = -1;
        inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, &st);
        if (status) *status = st;
        return inst;
    }
    void attach(Fb &fb, int quality = 0)
    {
        ZovSetQuality(inst, quality);
        ASSERT_EQ(1, ZovSetFrameBuffer(inst, fb.w, fb.h, fb.w * 2, 16, fb.px.data()));
        int x, y, w, h;
        ZovGetDirtyRect(inst, &x, &y, &w, &h);
    }
    ZovInstance *inst = nullptr;
};

// A 100 x 80 movie, 12 frames a second; a red square of 20 px at depth 1.
Bytes squareShape(int id, uint32_t colour)
{
    Shape s;
    int f = s.addFill(FillStyle::solid(colour));
    s.rectangle(0, 0, 400, 400, f);
    return tag(TagDefineShape, s.body(id, 1));
}

Bytes place(int depth, int character, int xPx, int yPx, bool move = false)
{
    Place p;
    p.depth = depth;
    p.character = move ? 0 : character;
    p.move = move;
    p.hasMatrix = true;
    p.matrix = Matrix::translate(xPx * 20, yPx * 20);
    return placeObject2(p);
}

}  // namespace

TEST_F(EngineTest, CreateRefusesBadImagesWithTheSpecifiedStatus)
{
    Movie m(10, 10);
    m.add(setBackground(255, 255, 255));  // with the label: past the 28-byte minimum
    m.add(frameLabel("start"));
    m.frame();
    Bytes good = m.image();
    struct Case { const char *name; Bytes img; int status; bool ok; } cases[] = {
        {"28 bytes or less", Bytes(good.begin(), good.begin() + 28), 0, false},
        {"version 6", [&] { Bytes b = good; b[3] = 6; return b; }(), 3, false},
        {"ZOC version 4", [&] { Bytes b = good; b[2] = 'C'; b[3] = 4; return b; }(), 3, false},
        {"wrong magic", [&] { Bytes b = good; b[0] = 'X'; return b; }(), 3, false},
        {"declared length beyond the cap",
         [&] { Bytes b = m.compressed(); b[7] = 0x7F; return b; }(), 0, false},
        {"declared length below the headers",
         [&] { Bytes b = good; b[4] = 20; b[5] = b[6] = b[7] = 0; return b; }(), 0, false},
        {"plain image", good, 0, true},
        {"compressed image", m.compressed(), 0, true},
    };
    for (auto &c : cases) {
        testport::reset();
        int st = -1;
        ZovInstance *i = ZovCreate(c.img.data(), int(c.img.size()), 0, nullptr, &st);
        EXPECT_EQ(c.ok, i != nullptr) << c.name;
        EXPECT_EQ(c.status, st) << c.name;
        ZovDestroy(i);
    }
    int st = -1;
    EXPECT_EQ(nullptr, ZovCreate(nullptr, 0, 0, nullptr, &st));
    EXPECT_EQ(0, st);
}

TEST_F(EngineTest, NullInstanceCallsReturnZero)
{
    int x;
    EXPECT_EQ(0, ZovStart(nullptr));
    EXPECT_EQ(0, ZovHandleEvent(nullptr, ZovEventTick, 0, 1));
    EXPECT_EQ(0, ZovGetDirtyRect(nullptr, &x, &x, &x, &x));
    EXPECT_EQ(0, ZovSetFrameBuffer(nullptr, 1, 1, 4, 16, &x));
    EXPECT_EQ(nullptr, ZovGetUserData(nullptr));
    EXPECT_EQ(0, ZovDestroy(nullptr));
}

TEST_F(EngineTest, InflateImageHandlesDeclaredLengths)
{
    Movie m(10, 10);
    m.add(setBackground(255, 255, 255));  // with the label: past the 28-byte minimum
    m.add(frameLabel("start"));
    m.frame();
    Bytes z = m.compressed();
    uint8_t *out = nullptr;
    int len = int(z.size());
    ASSERT_EQ(1, ZovInflateImage(z.data(), &out, &len));
    Bytes plain = m.image();
    ASSERT_EQ(int(plain.size()), len);
    EXPECT_EQ(0, std::memcmp(out, plain.data(), plain.size()));
    ZovPortFree(out);

    Bytes smaller = z;
    smaller[4] = uint8_t(plain.size() - 2);   // the body does not fit: refused
    len = int(smaller.size());
    EXPECT_EQ(0, ZovInflateImage(smaller.data(), &out, &len));

    Bytes larger = z;
    larger[4] = uint8_t(plain.size() + 10);   // tail zero-filled
    len = int(larger.size());
    ASSERT_EQ(1, ZovInflateImage(larger.data(), &out, &len));
    EXPECT_EQ(int(plain.size()) + 10, len);
    EXPECT_EQ(0, out[len - 1]);
    ZovPortFree(out);

    Bytes p = m.image();
    len = int(p.size());
    ASSERT_EQ(1, ZovInflateImage(p.data(), &out, &len));
    EXPECT_EQ(p.data(), out);
}

TEST_F(EngineTest, InfoStringsSelectLinesByTheirNumbers)
{
    // The info tag is read only as the first tag, where a 240 x 320 frame puts it (byte 20).
    Movie m(240, 320);
    m.add(infoStrings({u"A", u"B"}));
    m.frame();
    Bytes img = m.image();
    struct Case { int line; const char16_t *want; } cases[] = {
        {1, u"A"}, {3, u"B"}, {2, nullptr}, {4, nullptr}, {7, nullptr}};
    for (auto &c : cases) {
        uint16_t *s = ZovGetInfoString(img.data(), int(img.size()), c.line);
        if (!c.want) { EXPECT_EQ(nullptr, s) << c.line; continue; }
        ASSERT_NE(nullptr, s) << c.line;
        EXPECT_EQ(std::u16string(c.want), std::u16string(reinterpret_cast<char16_t *>(s)));
        ZovPortFree(s);
    }
    Movie four(240, 320);
    four.add(infoStrings({u"T", u"C", u"Au", u"X"}));
    Bytes plainFour = four.image();
    uint16_t *p4 = ZovGetInfoString(plainFour.data(), int(plainFour.size()), 4);
    EXPECT_NE(nullptr, p4) << "plain image";
    ZovPortFree(p4);
    Bytes z = four.compressed();
    uint16_t *s = ZovGetInfoString(z.data(), int(z.size()), 4);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(std::u16string(u"X"), std::u16string(reinterpret_cast<char16_t *>(s)));
    ZovPortFree(s);
}

TEST_F(EngineTest, FrameBufferOfUnsupportedDepthIsReportedAsFailure)
{
    Movie m(10, 10);
    m.add(setBackground(255, 255, 255));  // with the label: past the 28-byte minimum
    m.add(frameLabel("start"));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    std::vector<uint16_t> px(100);
    EXPECT_EQ(0, ZovSetFrameBuffer(inst, 10, 10, 20, 15, px.data()));
    EXPECT_EQ(0, ZovSetFrameBuffer(inst, 10, 10, 20, 16, nullptr));
    EXPECT_EQ(0, ZovSetFrameBuffer(inst, 10, 10, 8, 16, px.data())) << "rows shorter than the width";
    EXPECT_EQ(1, ZovSetFrameBuffer(inst, 10, 10, 20, 16, px.data()));
    EXPECT_EQ(kWhite565, px[0]) << "filled with the background";
}

TEST_F(EngineTest, FrameClockPacesTicksAndPauses)
{
    Movie m(10, 10, 0x0C00);
    m.add(setBackground(255, 255, 255));  // with the label: past the 28-byte minimum
    m.add(frameLabel("start"));   // 12 frames a second: 83 ms, timer 8 ms
    m.frame();
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(10, 10);
    attach(fb);
    ASSERT_EQ(1, ZovStart(inst));
    EXPECT_EQ(8, testport::state().timerPeriod);
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 0)) << "due at once";
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventTick, 0, 0)) << "next frame 83 ms away";
    testport::state().nowMs += 40;
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventTick, 0, 0));
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1)) << "forced step";
    testport::state().nowMs += 100;
    ZovPause(inst);
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventTick, 0, 1));
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventSound, 0, 0x10102));
    ZovResume(inst);
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 0));
}

TEST_F(EngineTest, FrameDueJustBeforeMidnightIsNotHeldUntilNextDay)
{
    Movie m(10, 10);
    m.add(setBackground(255, 255, 255));  // with the label: past the 28-byte minimum
    m.add(frameLabel("start"));
    m.frame();
    testport::state().nowMs = 24u * 3600 * 1000 - 10;
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(10, 10);
    attach(fb);
    ZovStart(inst);
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 0));
    testport::state().nowMs = 24u * 3600 * 1000 + 200;   // wrapped to 200 ms after midnight
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 0));
}

TEST_F(EngineTest, RateZeroMovieStillPlays)
{
    Movie m(10, 10, 0);
    m.add(setBackground(255, 255, 255));  // with the label: past the 28-byte minimum
    m.add(frameLabel("start"));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(10, 10);
    attach(fb);
    ZovStart(inst);
    EXPECT_GE(testport::state().timerPeriod, 1);
    EXPECT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));
}

TEST_F(EngineTest, TruncatedImageIsCreatedButNeverStarts)
{
    Movie m(10, 10);
    m.add(setBackground(255, 255, 255));  // with the label: past the 28-byte minimum
    m.add(frameLabel("start"));
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(place(1, 1, 0, 0));
    m.frame();
    Bytes img = m.image();
    img.resize(img.size() - 6);   // the first ShowFrame is missing
    ASSERT_NE(nullptr, create(img));
    Fb fb(10, 10);
    attach(fb);
    ZovStart(inst);
    EXPECT_EQ(0, testport::state().timerStarts);
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventTick, 0, 1));
}

TEST_F(EngineTest, PlacementMoveAndRemovalRedrawExactlyWhatChanged)
{
    Movie m(100, 80);
    m.add(setBackground(0, 0, 255));
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(place(1, 1, 10, 10));
    m.frame();                           // frame 0: square at (10,10)
    m.add(place(1, 0, 60, 40, true));
    m.frame();                           // frame 1: moved to (60,40)
    m.frame();                           // frame 2: nothing changes
    m.add(removeObject2(1));
    m.frame();                           // frame 3: removed
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(100, 80);
    attach(fb, 0);
    EXPECT_EQ(kRed565, fb.at(20, 20));
    EXPECT_EQ(kBlue565, fb.at(50, 50));
    EXPECT_EQ(kRed565, fb.at(10, 10));
    EXPECT_EQ(kBlue565, fb.at(9, 9));
    EXPECT_EQ(kBlue565, fb.at(30, 30));
    ZovStart(inst);
    ASSERT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));   // frame 1 (the first tick steps)
    int x, y, w, h;
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_EQ(kBlue565, fb.at(20, 20));
    EXPECT_EQ(kRed565, fb.at(70, 50));
    // The changed area covers the old and new squares and little more.
    EXPECT_LE(x, 10); EXPECT_LE(y, 10);
    EXPECT_GE(x + w, 80); EXPECT_GE(y + h, 60);
    EXPECT_GE(x, 7); EXPECT_GE(y, 7);
    EXPECT_LE(x + w, 83); EXPECT_LE(y + h, 63);
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_EQ(0, w) << "read twice: zeros";

    ASSERT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));   // frame 2: nothing changes
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, h);

    ASSERT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));   // frame 3: removed
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_EQ(kBlue565, fb.at(70, 50));
    EXPECT_LE(x, 60); EXPECT_GE(x + w, 80);
    EXPECT_GE(x, 57); EXPECT_LE(x + w, 83);
}

TEST_F(EngineTest, LoopingRebuildsTheDisplayListFromTheFirstFrame)
{
    Movie m(60, 40);
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(squareShape(2, rgba(0, 0, 255)));
    m.add(place(1, 1, 0, 0));
    m.frame();                         // frame 0: red at (0,0)
    m.add(place(2, 2, 40, 20));
    m.frame();                         // frame 1: plus blue at (40,20)
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(60, 40);
    attach(fb);
    EXPECT_EQ(kRed565, fb.at(5, 5));
    EXPECT_EQ(kWhite565, fb.at(45, 25));
    ZovStart(inst);
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    EXPECT_EQ(kBlue565, fb.at(45, 25));
    int x, y, w, h;
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    ZovHandleEvent(inst, ZovEventTick, 0, 1);   // loops to frame 0: blue goes, red stays
    EXPECT_EQ(kWhite565, fb.at(45, 25));
    EXPECT_EQ(kRed565, fb.at(5, 5));
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_GE(x, 37) << "the kept red square is not repainted";
}

TEST_F(EngineTest, SpritesRunTheirOwnTimelines)
{
    Movie m(60, 40);
    m.add(squareShape(1, rgba(255, 0, 0)));
    // A sprite of two frames: the square at (0,0), then at (30,0).
    m.add(defineSprite(2, 2, {place(1, 1, 0, 0), showFrame(), place(1, 0, 30, 0, true), showFrame()}));
    m.add(place(1, 2, 0, 10));
    m.frame();
    m.frame();
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(60, 40);
    attach(fb);
    EXPECT_EQ(kRed565, fb.at(5, 15));
    EXPECT_EQ(kWhite565, fb.at(35, 15));
    ZovStart(inst);
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    EXPECT_EQ(kWhite565, fb.at(5, 15));
    EXPECT_EQ(kRed565, fb.at(35, 15));
    ZovHandleEvent(inst, ZovEventTick, 0, 1);   // the sprite loops on its own
    EXPECT_EQ(kRed565, fb.at(5, 15));
    EXPECT_EQ(kWhite565, fb.at(35, 15));
}

// How many sprites deep the display list goes below o.
static int spriteNesting(const ZovObject *o)
{
    int deepest = 0;
    for (const ZovObject *c = o->firstChild; c; c = c->next)
        if (c->timeline) deepest = std::max(deepest, 1 + spriteNesting(c));
    return deepest;
}

TEST_F(EngineTest, SpritesThatPlaceThemselvesStopInsteadOfNestingWithoutEnd)
{
    // Each sprite shows a red square and places the next sprite 20 px to the right; the
    // movie places sprite 2. A sprite is never placed inside itself, at any distance.
    struct Case { const char *what; std::vector<std::vector<Bytes>> sprites; int nesting; std::vector<int> redAt; int whiteAt; };
    const Case cases[] = {
        {"a sprite that places itself", {{place(1, 1, 0, 0), place(2, 2, 20, 0), showFrame()}}, 1, {5}, 25},
        {"two sprites that place each other",
         {{place(1, 1, 0, 0), place(2, 3, 20, 0), showFrame()}, {place(1, 1, 0, 0), place(2, 2, 20, 0), showFrame()}},
         2, {5, 25}, 45},
        {"a sprite that places itself on its second frame",
         {{place(1, 1, 0, 0), showFrame(), place(2, 2, 20, 0), showFrame()}}, 1, {5}, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Movie m(80, 40);
        m.add(squareShape(1, rgba(255, 0, 0)));
        for (size_t i = 0; i < c.sprites.size(); ++i)
            m.add(defineSprite(int(i) + 2, int(std::count(c.sprites[i].begin(), c.sprites[i].end(), showFrame())),
                               c.sprites[i]));
        m.add(place(1, 2, 0, 10));
        m.frame();
        Fb fb(80, 40);
        ASSERT_NE(nullptr, create(m.image()));
        attach(fb);
        ZovStart(inst);
        for (int i = 0; i < 3; ++i) ZovHandleEvent(inst, ZovEventTick, 0, 1);
        EXPECT_EQ(c.nesting, spriteNesting(&ZovInstanceDisplay(inst)->root));
        for (int x : c.redAt) EXPECT_EQ(kRed565, fb.at(x, 15)) << "at " << x;
        EXPECT_EQ(kWhite565, fb.at(c.whiteAt, 15));
        ZovDestroy(inst);
        inst = nullptr;
    }
}

TEST_F(EngineTest, ALongChainOfSpritesStopsAtTheNestingLimitAndStillPlays)
{
    // Sprite k shows a red bar and places sprite k + 1 a little further on: a chain two
    // thousand deep shows what a chain of exactly the limit shows, and keeps playing.
    auto chain = [](int sprites) {
        Movie m(100, 40);
        Shape bar;
        bar.rectangle(0, 0, 40, 400, bar.addFill(FillStyle::solid(rgba(255, 0, 0))));
        m.add(tag(TagDefineShape, bar.body(1, 1)));
        for (int k = 0; k < sprites; ++k) {
            std::vector<Bytes> tags{place(1, 1, 0, 0)};
            if (k + 1 < sprites) tags.push_back(place(2, k + 3, 2, 0));
            tags.push_back(showFrame());
            m.add(defineSprite(k + 2, 1, tags));
        }
        m.add(place(1, 2, 0, 10));
        m.frame();
        return m.image();
    };
    Fb limit(100, 40), deep(100, 40);
    for (Fb *fb : {&limit, &deep}) {
        ASSERT_NE(nullptr, create(chain(fb == &limit ? ZovNestingMax : 2000)));
        attach(*fb);
        ZovStart(inst);
        for (int i = 0; i < 3; ++i) ZovHandleEvent(inst, ZovEventTick, 0, 1);
        EXPECT_EQ(ZovNestingMax, spriteNesting(&ZovInstanceDisplay(inst)->root));
        ZovDestroy(inst);
        inst = nullptr;
    }
    EXPECT_GT(std::count(limit.px.begin(), limit.px.end(), kRed565), ZovNestingMax * 10);
    EXPECT_TRUE(limit.px == deep.px);
}

// Buttons and sprites that place each other by way of the button's records, and a ring of three
// sprites: nothing nests without end, the movie plays, and the sprites' own squares show.
TEST_F(EngineTest, ButtonsAndRingsOfSpritesPlacingEachOtherStopAtTheLimit)
{
    const Actions none;
    struct Case { const char *what; std::vector<Bytes> defs; std::vector<int> redAt; };
    const Case cases[] = {
        {"a button showing a sprite that places the button",
         {defineButton(2, {{1 | 2 | 4 | 8, 3, 1, Matrix::translate(0, 0)}}, none),
          defineSprite(3, 1, {place(1, 1, 0, 0), place(2, 2, 20, 0), showFrame()})},
         {}},   // a button's records are shown without a timeline of their own
        {"a sprite placing a button that shows the sprite",
         {defineSprite(2, 1, {place(1, 1, 0, 0), place(2, 3, 20, 0), showFrame()}),
          defineButton(3, {{1 | 2 | 4 | 8, 2, 1, Matrix::translate(0, 0)}}, none)},
         {5}},
        {"three sprites in a ring",
         {defineSprite(2, 1, {place(1, 1, 0, 0), place(2, 3, 20, 0), showFrame()}),
          defineSprite(3, 1, {place(1, 1, 0, 0), place(2, 4, 20, 0), showFrame()}),
          defineSprite(4, 1, {place(1, 1, 0, 0), place(2, 2, 20, 0), showFrame()})},
         {5, 25, 45}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Movie m(80, 40);
        m.add(squareShape(1, rgba(255, 0, 0)));
        for (const Bytes &d : c.defs) m.add(d);
        m.add(place(1, 2, 0, 10));
        m.frame();
        Fb fb(80, 40);
        ASSERT_NE(nullptr, create(m.image()));
        attach(fb);
        ZovStart(inst);
        for (int i = 0; i < 3; ++i) {
            ZovHandleEvent(inst, ZovEventTick, 0, 1);
            ZovHandleEvent(inst, ZovEventPointerMove, 5, 15);
        }
        EXPECT_LE(spriteNesting(&ZovInstanceDisplay(inst)->root), ZovNestingMax);
        for (int x : c.redAt) EXPECT_EQ(kRed565, fb.at(x, 15)) << "at " << x;
        ZovDestroy(inst);
        inst = nullptr;
    }
}

TEST_F(EngineTest, ShapesScaledPastTheCoordinateRangeStillCoverTheView)
{
    // A square of 1500 px from just before the origin, grown 16383 times inside a sprite grown as much and
    // placed at the view's corner: far past 32-bit coordinates, it covers the whole view.
    Movie m(60, 40);
    Shape big;
    big.rectangle(-20, -20, 30000, 30000, big.addFill(FillStyle::solid(rgba(255, 0, 0))));
    m.add(tag(TagDefineShape, big.body(1, 1)));
    Place grown;
    grown.depth = 1;
    grown.character = 1;
    grown.hasMatrix = true;
    grown.matrix = Matrix::scale(0x3FFF0000, 0x3FFF0000);
    m.add(defineSprite(2, 1, {placeObject2(grown), showFrame()}));
    grown.character = 2;
    grown.matrix = Matrix::scale(0x3FFF0000, 0x3FFF0000);
    m.add(placeObject2(grown));
    m.frame();
    Fb fb(60, 40);
    ASSERT_NE(nullptr, create(m.image()));
    attach(fb);
    ZovStart(inst);
    ZovHandleEvent(inst, ZovEventTick, 0, 1);
    EXPECT_EQ(size_t(60 * 40), size_t(std::count(fb.px.begin(), fb.px.end(), kRed565)));
}

TEST_F(EngineTest, OneFrameMovieStopsInsteadOfLooping)
{
    Movie m(20, 20);
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(place(1, 1, 0, 0));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(20, 20);
    attach(fb);
    ZovStart(inst);
    for (int i = 0; i < 3; ++i) ZovHandleEvent(inst, ZovEventTick, 0, 1);
    int x, y, w, h;
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_EQ(0, w);
    EXPECT_EQ(kRed565, fb.at(5, 5));
}

TEST_F(EngineTest, BitmapsFromJpegAndLosslessData)
{
    // Left half: a JPEG of solid green made by cjpeg; right half: a lossless blue bitmap.
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) { rgb[i] = 0; rgb[i + 1] = 255; rgb[i + 2] = 0; }
    Bytes jpeg = cjpeg(16, 16, rgb);
    ASSERT_FALSE(jpeg.empty()) << "cjpeg (libjpeg-turbo-progs) is needed";
    Movie m(32, 16);
    m.add(defineBitsJpeg2(1, jpeg));
    m.add(defineBitsLossless(2, 2, 2, std::vector<uint32_t>(4, rgba(0, 0, 255)), 1));
    Shape s;
    int a = s.addFill(FillStyle::bitmap(1, Matrix::scale(20 << 16, 20 << 16)));
    int b = s.addFill(FillStyle::bitmap(2, Matrix::scale(160 << 16, 160 << 16, 320, 0)));
    int c = s.addFill(FillStyle::bitmap(99, Matrix()));   // no such bitmap: opaque red
    s.rectangle(0, 0, 320, 320, a);
    s.rectangle(320, 0, 640, 160, b);
    s.rectangle(320, 160, 640, 320, c);
    m.add(tag(TagDefineShape2, s.body(3, 2)));
    m.add(place(1, 3, 0, 0));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(32, 16);
    attach(fb);
    uint16_t g = fb.at(8, 8);
    EXPECT_LE(g >> 11, 1); EXPECT_GE((g >> 5) & 63, 60); EXPECT_LE(g & 31, 1);
    EXPECT_EQ(kBlue565, fb.at(24, 4));
    EXPECT_EQ(kRed565, fb.at(24, 12));
}

// Other writers store a JPEG bitmap after an empty image (SOI straight followed by EOI), as
// ffmpeg's muxer writes every video frame: the picture shown is the one after it, in both JPEG
// bitmap tags.
TEST_F(EngineTest, JpegBitmapsAfterAnEmptyImageShowTheImage)
{
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) { rgb[i] = 0; rgb[i + 1] = 255; rgb[i + 2] = 0; }
    const Bytes jpeg = cjpeg(16, 16, rgb);
    ASSERT_FALSE(jpeg.empty()) << "cjpeg (libjpeg-turbo-progs) is needed";
    Bytes prefixed = {0xFF, 0xD8, 0xFF, 0xD9};
    prefixed.insert(prefixed.end(), jpeg.begin(), jpeg.end());
    for (int tagCode : {int(TagDefineBitsJpeg2), int(TagDefineBitsJpeg3)}) {
        testport::reset();
        Movie m(16, 16);
        m.add(tagCode == TagDefineBitsJpeg2 ? defineBitsJpeg2(1, prefixed)
                                            : defineBitsJpeg3(1, prefixed, std::vector<uint8_t>(256, 255)));
        Shape s;
        s.rectangle(0, 0, 320, 320, s.addFill(FillStyle::bitmap(1, Matrix::scale(20 << 16, 20 << 16))));
        m.add(tag(TagDefineShape2, s.body(2, 2)));
        m.add(place(1, 2, 0, 0));
        m.frame();
        ZovDestroy(inst);
        inst = nullptr;
        ASSERT_NE(nullptr, create(m.image())) << tagCode;
        Fb fb(16, 16);
        attach(fb);
        const uint16_t g = fb.at(8, 8);
        EXPECT_LE(g >> 11, 1) << tagCode;
        EXPECT_GE((g >> 5) & 63, 60) << tagCode << ": the bitmap is not the JPEG's green";
        EXPECT_LE(g & 31, 1) << tagCode;
    }
}

TEST_F(EngineTest, QualityChangesRedrawAndKeepThePicture)
{
    Movie m(40, 40);
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(place(1, 1, 10, 10));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(40, 40);
    attach(fb, 2);
    EXPECT_EQ(kRed565, fb.at(20, 20));
    EXPECT_EQ(1, ZovSetQuality(inst, 2));
    int x, y, w, h;
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_EQ(0, w) << "same quality changes nothing";
    EXPECT_EQ(1, ZovSetQuality(inst, 0));
    EXPECT_EQ(kRed565, fb.at(20, 20));
    EXPECT_EQ(kWhite565, fb.at(5, 5));
}

TEST_F(EngineTest, BitmapsAreSmoothedInStillPicturesUnlessTheFillRefuses)
{
    // A bitmap of two texels, red and blue, stretched to 40 px each: the top band through a
    // fill that may be smoothed, the bottom band through one that never is.
    struct Case { int frames; bool topMixed; } cases[] = {{1, true}, {2, false}};
    for (const Case &c : cases) {
        testport::reset();
        Movie m(80, 40);
        m.add(defineBitsLossless(1, 2, 1, {rgba(255, 0, 0), rgba(0, 0, 255)}, 1));
        Shape s;
        int smooth = s.addFill(FillStyle::bitmap(1, Matrix::scale(800 << 16, 800 << 16)));
        FillStyle hard = FillStyle::bitmap(1, Matrix::scale(800 << 16, 800 << 16, 0, 400));
        hard.type = 0x43;
        int never = s.addFill(hard);
        s.rectangle(0, 0, 1600, 400, smooth);
        s.rectangle(0, 400, 1600, 800, never);
        m.add(tag(TagDefineShape2, s.body(2, 2)));
        m.add(place(1, 2, 0, 0));
        for (int f = 0; f < c.frames; ++f) m.frame();
        ZovDestroy(inst);
        ASSERT_NE(nullptr, create(m.image()));
        Fb fb(80, 40);
        attach(fb, 2);
        auto mixed = [](uint16_t px) { return (px >> 11) > 4 && (px >> 11) < 27 && (px & 31) > 4 && (px & 31) < 27; };
        // Deep inside each texel the colour is pure either way; between the texel centres the
        // smoothed band blends them.
        EXPECT_EQ(kRed565, fb.at(10, 10)) << c.frames;
        EXPECT_EQ(kBlue565, fb.at(70, 10)) << c.frames;
        for (int x : {36, 44}) {
            EXPECT_EQ(c.topMixed, mixed(fb.at(x, 10))) << c.frames << " frames, x " << x;
            EXPECT_FALSE(mixed(fb.at(x, 30))) << c.frames << " frames, x " << x;
        }
        // Smoothing is gradual: a quarter of the way between the centres red still leads.
        if (c.topMixed) {
            EXPECT_GT(fb.at(30, 10) >> 11, fb.at(30, 10) & 31);
        }
    }
}

TEST(Paint, UnitStepBitmapsAreCopiedWithoutSmoothing)
{
    struct Case { int64_t a, b; int type, supersampling, allowed; int smoothed; } cases[] = {
        {0x10008, 0, 0x41, 0, 1, 0},       // within the unit band
        {0x10011, 0, 0x41, 0, 1, 1},       // just outside it
        {-0x10000, 0, 0x40, 0, 1, 0},      // mirrored unit step
        {0x4000, 0, 0x41, 2, 1, 0},        // a quarter texel per sample is one per pixel
        {0x10000, 0x100, 0x41, 0, 1, 1},   // rotated
        {0x20000, 0, 0x43, 0, 1, 0},       // fill type refuses smoothing
        {0x20000, 0, 0x41, 0, 0, 0},       // the picture moves: not allowed
    };
    for (const Case &c : cases) {
        ZovPaint p;
        ZovPaintInit(&p);
        p.kind = ZovPaintBitmap;
        p.fillType = c.type;
        p.ia = c.a;
        p.ib = c.b;
        ZovPaintChooseSmoothing(&p, c.supersampling, c.allowed);
        EXPECT_EQ(c.smoothed, p.smoothed) << std::hex << c.a << " type " << c.type;
    }
}

namespace {

Bytes rectShape(int id, int x0, int y0, int x1, int y1, uint32_t colour, bool lineOnly = false)
{
    Shape s;
    if (lineOnly) {
        int l = s.addLine({40, colour});
        s.rectangle(x0 * 20, y0 * 20, x1 * 20, y1 * 20, 0, l);
    } else {
        int f = s.addFill(FillStyle::solid(colour));
        s.rectangle(x0 * 20, y0 * 20, x1 * 20, y1 * 20, f);
    }
    return tag(TagDefineShape, s.body(id, 1));
}

Bytes placeMask(int depth, int character, int clipDepth, int xPx = 0)
{
    Place p;
    p.depth = depth;
    p.character = character;
    p.clipDepth = clipDepth;
    p.hasMatrix = true;
    p.matrix = Matrix::translate(xPx * 20, 0);
    return placeObject2(p);
}

}  // namespace

TEST_F(EngineTest, MasksClipTheObjectsUpToTheirClipDepth)
{
    struct Probe { int x, y; uint16_t colour; };
    struct Case {
        const char *what;
        std::vector<Bytes> tags;
        std::vector<Probe> probes;
    } cases[] = {
        {"mask over the left 40 px clips depth 2 only",
         {rectShape(1, 0, 0, 40, 60, rgba(0, 255, 0)), rectShape(2, 0, 0, 100, 30, rgba(0, 0, 255)),
          rectShape(3, 0, 30, 100, 60, rgba(255, 0, 0)), placeMask(1, 1, 2), place(2, 2, 0, 0), place(3, 3, 0, 0)},
         {{20, 15, kBlue565}, {70, 15, kWhite565}, {20, 45, kRed565}, {70, 45, kRed565}}},
        {"a mask without fill clips nothing",
         {rectShape(1, 0, 0, 40, 60, rgba(0, 255, 0), true), rectShape(2, 0, 0, 100, 30, rgba(0, 0, 255)),
          placeMask(1, 1, 2), place(2, 2, 0, 0)},
         {{20, 15, kBlue565}, {70, 15, kBlue565}}},
        {"nested masks show their intersection",
         {rectShape(1, 0, 0, 60, 60, rgba(0, 255, 0)), rectShape(2, 40, 0, 100, 60, rgba(0, 255, 0)),
          rectShape(3, 0, 0, 100, 60, rgba(0, 0, 255)), placeMask(1, 1, 4), placeMask(2, 2, 3), place(3, 3, 0, 0)},
         {{20, 30, kWhite565}, {50, 30, kBlue565}, {80, 30, kWhite565}}},
        {"objects below the mask are not clipped",
         {rectShape(1, 0, 0, 40, 60, rgba(0, 255, 0)), rectShape(2, 0, 0, 100, 60, rgba(255, 0, 0)),
          rectShape(3, 0, 0, 100, 30, rgba(0, 0, 255)), place(1, 2, 0, 0), placeMask(2, 1, 3), place(3, 3, 0, 0)},
         {{20, 15, kBlue565}, {70, 15, kRed565}, {70, 45, kRed565}}},
    };
    for (const Case &c : cases) {
        testport::reset();
        Movie m(100, 60);
        for (const Bytes &t : c.tags) m.add(t);
        m.frame();
        ZovDestroy(inst);
        ASSERT_NE(nullptr, create(m.image())) << c.what;
        // Both buffers live as long as the instance, which keeps drawing into the last one.
        Fb fbs[2] = {Fb(100, 60), Fb(100, 60)};
        for (int quality : {0, 2}) {
            Fb &fb = fbs[quality / 2];
            attach(fb, quality);
            for (const Probe &p : c.probes)
                EXPECT_EQ(p.colour, fb.at(p.x, p.y)) << c.what << " at " << p.x << "," << p.y << " quality " << quality;
        }
    }
}

TEST_F(EngineTest, MovingAMaskRepaintsWhatItUncovers)
{
    Movie m(100, 40);
    m.add(rectShape(1, 0, 0, 30, 40, rgba(0, 255, 0)));
    m.add(rectShape(2, 0, 0, 100, 40, rgba(0, 0, 255)));
    m.add(placeMask(1, 1, 2));
    m.add(place(2, 2, 0, 0));
    m.frame();
    Place mv;
    mv.depth = 1;
    mv.move = true;
    mv.hasMatrix = true;
    mv.matrix = Matrix::translate(60 * 20, 0);
    m.add(placeObject2(mv));
    m.frame();
    Fb fb(100, 40);
    start(m, fb);
    EXPECT_EQ(kBlue565, fb.at(15, 20));
    EXPECT_EQ(kWhite565, fb.at(75, 20));
    ASSERT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));
    EXPECT_EQ(kWhite565, fb.at(15, 20));
    EXPECT_EQ(kBlue565, fb.at(75, 20));
    int x, y, w, h;
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_LE(x, 0);
    EXPECT_GE(x + w, 90);
}

TEST_F(EngineTest, MorphShapesAreDrawnBetweenTheirOutlinesAtTheRatio)
{
    // A square that grows from 20 to 60 px wide while its colour goes from red to blue, with
    // an outline that thickens from 2 to 6 px.
    MorphShape ms;
    int f = ms.addFill(rgba(255, 0, 0), rgba(0, 0, 255));
    ms.start.rectangle(200, 200, 600, 600, f);
    ms.end.rectangle(200, 200, 1400, 600, 0);
    struct Case { int ratio; int rightEdgePx; uint16_t colour; } cases[] = {
        {0, 30, kRed565}, {65535, 70, kBlue565}, {32768, 50, 0}};
    for (const Case &c : cases) {
        testport::reset();
        Movie m(100, 40);
        m.add(tag(TagDefineMorphShape, ms.body(1)));
        Place p;
        p.depth = 1;
        p.character = 1;
        p.ratio = c.ratio;
        m.add(placeObject2(p));
        m.frame();
        ZovDestroy(inst);
        ASSERT_NE(nullptr, create(m.image()));
        Fb fb(100, 40);
        attach(fb);
        uint16_t inside = fb.at(c.rightEdgePx - 3, 20);
        if (c.colour) {
            EXPECT_EQ(c.colour, inside) << "ratio " << c.ratio;
        } else {
            EXPECT_TRUE((inside >> 11) > 10 && (inside >> 11) < 20 && (inside & 31) > 10 && (inside & 31) < 20)
                << "half way is purple: " << std::hex << inside;
        }
        EXPECT_EQ(kWhite565, fb.at(c.rightEdgePx + 2, 20)) << "ratio " << c.ratio;
        EXPECT_EQ(kWhite565, fb.at(5, 20)) << "ratio " << c.ratio;
    }
}

TEST_F(EngineTest, ChangingTheRatioRedrawsTheMorph)
{
    MorphShape ms;
    int f = ms.addFill(rgba(255, 0, 0), rgba(255, 0, 0));
    int l = ms.addLine({40, 120, rgba(0, 0, 255), rgba(0, 0, 255)});
    ms.start.select(0, f, l);
    ms.start.moveTo(200, 200);
    ms.start.lineTo(600, 200);
    ms.start.curveTo(800, 400, 600, 600);
    ms.start.lineTo(200, 600);
    ms.start.lineTo(200, 200);
    ms.end.moveTo(200, 200);
    ms.end.lineTo(1400, 200);
    ms.end.curveTo(1600, 400, 1400, 600);
    ms.end.lineTo(200, 600);
    ms.end.lineTo(200, 200);
    Movie m(100, 40);
    m.add(tag(TagDefineMorphShape, ms.body(1)));
    Place p;
    p.depth = 1;
    p.character = 1;
    p.ratio = 0;
    m.add(placeObject2(p));
    m.frame();
    Place mv;
    mv.depth = 1;
    mv.move = true;
    mv.ratio = 65535;
    m.add(placeObject2(mv));
    m.frame();
    Fb fb(100, 40);
    start(m, fb);
    EXPECT_EQ(kRed565, fb.at(20, 20));
    EXPECT_EQ(kWhite565, fb.at(60, 20));
    ASSERT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));
    EXPECT_EQ(kRed565, fb.at(60, 20));
    EXPECT_EQ(kBlue565, fb.at(40, 10)) << "the thickened outline along the top";
    EXPECT_EQ(kBlue565, fb.at(40, 12));
    EXPECT_EQ(kRed565, fb.at(40, 14));
    int x, y, w, h;
    ZovGetDirtyRect(inst, &x, &y, &w, &h);
    EXPECT_GE(x + w, 80);
}

TEST_F(EngineTest, EventParameterHoldsAWholePointer)
{
    // The sound event carries the host's sound handle; on a 64-bit host it must not be cut.
    static_assert(std::is_same<decltype(&ZovHandleEvent), int (*)(ZovInstance *, int, intptr_t, int)>::value,
                  "the first event parameter is pointer-sized");
    Movie m(20, 20);
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(place(1, 1, 0, 0));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    int handle = 0;
    EXPECT_EQ(0, ZovHandleEvent(inst, ZovEventSound, reinterpret_cast<intptr_t>(&handle), 1));
}

TEST_F(EngineTest, StaticTextDrawsGlyphOutlinesOfItsFonts)
{
    // Glyph 0 a full em square, glyph 1 a triangle; 20 px high text on a baseline at 30 px.
    Shape square, triangle;
    square.rectangle(0, -1024, 1024, 0, 1);
    triangle.polygon({{0, 0}, {1024, 0}, {512, -1024}}, 1);
    TextRun red;
    red.font = 1; red.height = 400;
    red.hasColour = true; red.colour = rgba(255, 0, 0);
    red.hasX = true; red.x = 200; red.hasY = true; red.y = 600;
    red.glyphs = {{0, 600}, {1, 600}};
    TextRun blue;
    blue.hasColour = true; blue.colour = rgba(0, 0, 255);
    blue.glyphs = {{0, 600}, {7, 200}};   // glyph 7 does not exist: only its advance counts
    TextRun after;
    after.glyphs = {{0, 600}};
    struct Case { const char *what; Bytes font; int version; } cases[] = {
        {"DefineFont with DefineText", defineFont(1, {square, triangle}), 1},
        {"DefineFont2 with wide offsets and DefineText2", defineFont2Wide(1, "Sq", {square, triangle}), 2},
    };
    for (const Case &c : cases) {
        testport::reset();
        Movie m(120, 40);
        m.add(c.font);
        m.add(defineText(2, c.version, 0, 2400, 0, 800, Matrix(), {red, blue, after}));
        m.add(place(1, 2, 0, 0));
        m.frame();
        ZovDestroy(inst);
        ASSERT_NE(nullptr, create(m.image())) << c.what;
        Fb fb(120, 40);
        attach(fb, 2);
        struct Probe { int x, y; uint16_t colour; } probes[] = {
            {20, 20, kRed565}, {35, 20, kWhite565}, {20, 35, kWhite565}, {20, 5, kWhite565},
            {50, 25, kRed565}, {42, 12, kWhite565},
            {80, 20, kBlue565}, {115, 20, kBlue565}, {100, 20, kWhite565}};
        for (const Probe &p : probes)
            EXPECT_EQ(p.colour, fb.at(p.x, p.y)) << c.what << " at " << p.x << "," << p.y;
    }
}

TEST_F(EngineTest, HitTestsFindTheTopmostShapeUnderAPoint)
{
    // Depth 1: a frame (a square with a square hole, one fill: even-odd); depth 2: a stroked
    // line at x = 50; depth 3: a mask over x < 50 clipping depths 4 and 5; depth 4: a square
    // outside the mask; depth 5: a square inside it.
    Movie m(100, 60);
    Shape frame;
    int f = frame.addFill(FillStyle::solid(rgba(255, 0, 0)));
    frame.rectangle(0, 0, 800, 800, f);
    frame.polygon({{200, 200}, {600, 200}, {600, 600}, {200, 600}}, f);
    m.add(tag(TagDefineShape, frame.body(1, 1)));
    Shape stroke;
    int l = stroke.addLine({60, rgba(0, 0, 255)});
    stroke.select(0, 0, l);
    stroke.moveTo(1000, 200);
    stroke.lineTo(1000, 1000);
    m.add(tag(TagDefineShape, stroke.body(2, 1)));
    m.add(rectShape(3, 0, 0, 50, 60, rgba(0, 255, 0)));
    m.add(rectShape(4, 60, 30, 80, 50, rgba(0, 0, 255)));
    m.add(rectShape(5, 0, 40, 40, 60, rgba(0, 0, 255)));
    m.add(place(1, 1, 0, 0));
    m.add(place(2, 2, 0, 0));
    m.add(placeMask(3, 3, 5));
    m.add(place(4, 4, 0, 0));
    m.add(place(5, 5, 0, 0));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(100, 60);
    attach(fb, 2);
    ZovDisplay *d = ZovInstanceDisplay(inst);
    ASSERT_NE(nullptr, d);
    struct Case { int x, y, depth; } cases[] = {
        {5, 5, 1},      // the frame's solid part
        {20, 20, 0},    // its hole
        {60, 60, 0},    // nothing there
        {50, 30, 2},    // on the 3 px line
        {53, 30, 0},    // just beside it
        {70, 40, 0},    // under the mask's clip depth but outside the mask: hidden
        {20, 50, 5},    // masked square inside the mask, above the frame
    };
    for (const Case &c : cases) {
        ZovObject *o = ZovDisplayHitObject(d, c.x, c.y);
        EXPECT_EQ(c.depth, o ? o->depth : 0) << c.x << "," << c.y;
    }
}

TEST(Surface, FiveBitChannelsWidenThroughThePhoneTable)
{
    struct Case { uint32_t v; uint32_t expect; } cases[] = {
        {0, 0}, {1, 15}, {11, 95}, {12, 95}, {13, 111}, {27, 223}, {28, 223}, {29, 239}, {31, 255}};
    for (const Case &c : cases) {
        EXPECT_EQ(0xFF000000u | c.expect << 16, ZovArgbFrom555(c.v << 10)) << c.v;
        EXPECT_EQ(0xFF000000u | c.expect << 8, ZovArgbFrom555(c.v << 5)) << c.v;
        EXPECT_EQ(0xFF000000u | c.expect, ZovArgbFrom555(c.v)) << c.v;
    }
}

TEST_F(EngineTest, FreedCharactersGoUnlessShownAndExportedNamesAreFound)
{
    auto freeCharacter = [](int id) { BitWriter w; w.u16(id); return tag(3, w.take()); };
    BitWriter ex;
    ex.u16(3);
    ex.u16(1); ex.str("Square");
    ex.u16(2); ex.str("Other");
    ex.u16(2); ex.str("Square");   // a name already exported is not taken again
    Movie m(60, 20);
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(squareShape(2, rgba(0, 0, 255)));
    m.add(tag(56, ex.take()));
    m.add(place(1, 1, 0, 0));
    m.add(freeCharacter(1));   // on show: stays
    m.add(freeCharacter(2));   // unused: goes
    m.add(freeCharacter(9));   // unknown: nothing happens
    m.add(place(2, 2, 40, 0)); // its character is gone: nothing is placed
    m.add(place(3, 1, 20, 0));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    Fb fb(60, 20);
    attach(fb);
    EXPECT_EQ(kRed565, fb.at(5, 5));
    EXPECT_EQ(kRed565, fb.at(25, 5));
    EXPECT_EQ(kWhite565, fb.at(45, 5));
    ZovTimeline *root = ZovInstanceRoot(inst);
    ASSERT_NE(nullptr, root);
    EXPECT_NE(nullptr, ZovCharFind(root, 1));
    EXPECT_EQ(nullptr, ZovCharFind(root, 2));
    struct Case { const char *name; int id; } cases[] = {{"Square", 1}, {"square", 1}, {"OTHER", 2}, {"none", -1}, {nullptr, -1}};
    for (const Case &c : cases) EXPECT_EQ(c.id, ZovExportFind(root, c.name)) << (c.name ? c.name : "null");
}

TEST_F(EngineTest, ABitmapThatAFillStillSamplesIsNotFreed)
{
    auto freeCharacter = [](int id) { BitWriter w; w.u16(id); return tag(3, w.take()); };
    Movie m(20, 20);
    m.add(defineBitsLossless(1, 2, 2, std::vector<uint32_t>(4, rgba(0, 0, 255)), 1));
    Shape s;
    int f = s.addFill(FillStyle::bitmap(1, Matrix::scale(200 << 16, 200 << 16)));
    s.rectangle(0, 0, 400, 400, f);
    m.add(tag(TagDefineShape2, s.body(2, 2)));
    m.add(place(1, 2, 0, 0));
    m.frame();
    m.add(freeCharacter(1));
    m.add(place(1, 2, 1, 0, true));   // moved: drawn again from the same bitmap
    m.frame();
    Fb fb(20, 20);
    start(m, fb);
    EXPECT_EQ(kBlue565, fb.at(10, 10));
    ASSERT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));
    EXPECT_EQ(kBlue565, fb.at(10, 10));
    EXPECT_NE(nullptr, ZovCharFind(ZovInstanceRoot(inst), 1));
}

TEST_F(EngineTest, BackgroundPictureLiesUnderTheMovie)
{
    // The stand-in host fills its picture with the word 0x000000FF: blue once made opaque.
    struct Case { const char *what; uint32_t runFlags; bool refuses; uint16_t background; } cases[] = {
        {"no picture asked for", 0, false, 0x07E0},
        {"the host's picture", ZovRunBackgroundPicture, false, kBlue565},
        {"the host has none: the background colour", ZovRunBackgroundPicture, true, 0x07E0},
    };
    for (const Case &c : cases) {
        testport::reset();
        testport::state().fillBitmapRefuses = c.refuses;
        Movie m(40, 40);
        m.add(setBackground(0, 255, 0));
        m.add(squareShape(1, rgba(255, 0, 0)));
        m.add(place(1, 1, 10, 10));
        m.frame();
        m.add(place(1, 1, 12, 10, true));
        m.frame();
        ZovDestroy(inst);
        Bytes img = m.image();
        inst = ZovCreate(img.data(), int(img.size()), c.runFlags, nullptr, nullptr);
        ASSERT_NE(nullptr, inst) << c.what;
        Fb fb(40, 40);
        attach(fb, 2);
        ASSERT_EQ(1, ZovStart(inst));
        EXPECT_EQ(c.background, fb.at(2, 2)) << c.what;
        EXPECT_EQ(c.background, fb.at(37, 37)) << c.what;
        EXPECT_EQ(kRed565, fb.at(20, 20)) << c.what;
        // Two steps: the second loops back to the first frame and rebuilds the list.
        ASSERT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));
        ASSERT_EQ(1, ZovHandleEvent(inst, ZovEventTick, 0, 1));
        EXPECT_EQ(c.background, fb.at(2, 2)) << c.what << " after the loop";
        EXPECT_EQ(c.background, fb.at(31, 20)) << c.what << " where the moved square stood";
        EXPECT_EQ(kRed565, fb.at(20, 20)) << c.what;
        // A larger buffer gets a picture of its own size.
        Fb big(60, 50);
        attach(big, 2);
        EXPECT_EQ(c.background, big.at(58, 48)) << c.what << " in a larger buffer";
    }
}

// A movie of six frames whose red square stands further right on each: the frame shows in the picture.
Movie walkingSquare(bool stopOnFirstFrame)
{
    Movie m(120, 40);
    m.add(setBackground(255, 255, 255));
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(place(1, 1, 0, 10));
    if (stopOnFirstFrame) m.add(doAction(Actions().op(ActStop)));
    m.frame();
    for (int f = 1; f < 6; ++f) {
        m.add(place(1, 0, f * 20, 10, true));
        m.frame();
    }
    return m;
}

TEST_F(EngineTest, RestartStartsOverAsAFreshInstanceDoes)
{
    struct Case { int ticks; bool stopScript; bool pause; };
    const Case cases[] = {{0, false, false}, {3, false, false}, {5, false, true}, {8, false, false},
                          {3, true, false}, {3, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks, stop script " << c.stopScript
                                        << (c.pause ? ", paused" : ", stopped"));
        const Movie m = walkingSquare(c.stopScript);
        Fb freshFb(120, 40);
        start(m, freshFb);
        for (int k = 0; k < c.ticks; ++k) ZovHandleEvent(inst, ZovEventTick, 0, 1);
        const int freshFrame = ZovInstanceRoot(inst)->frame;
        ZovDestroy(inst);
        inst = nullptr;

        Fb fb(120, 40);
        start(m, fb);
        for (int k = 0; k < 4; ++k) ZovHandleEvent(inst, ZovEventTick, 0, 1);
        const int before = ZovInstanceRoot(inst)->frame;
        EXPECT_EQ(1, ZovRestart(inst));
        EXPECT_EQ(before, ZovInstanceRoot(inst)->frame) << "a restart while playing does nothing";
        c.pause ? ZovPause(inst) : ZovStop(inst);
        ZovHandleEvent(inst, ZovEventTick, 0, 1);
        EXPECT_EQ(1, ZovRestart(inst));
        for (int k = 0; k < c.ticks; ++k) ZovHandleEvent(inst, ZovEventTick, 0, 1);
        EXPECT_EQ(freshFrame, ZovInstanceRoot(inst)->frame);
        EXPECT_TRUE(fb.px == freshFb.px) << "the same picture";
        ZovDestroy(inst);
        inst = nullptr;
    }
}

// A movie clip placed on the root's only frame walks on its own six frames. A restart starts the
// clip over too: a clip that kept its object would keep its own frame and show elsewhere.
TEST_F(EngineTest, RestartStartsMovieClipsOverToo)
{
    Movie m(120, 40);
    m.add(setBackground(255, 255, 255));
    m.add(squareShape(1, rgba(255, 0, 0)));
    std::vector<Bytes> clip = {place(1, 1, 0, 0), showFrame()};
    for (int f = 1; f < 6; ++f) {
        clip.push_back(place(1, 0, f * 20, 0, true));
        clip.push_back(showFrame());
    }
    m.add(defineSprite(2, 6, clip));
    m.add(place(1, 2, 0, 10));
    m.frame();
    for (int ticks : {0, 2}) {
        SCOPED_TRACE(testing::Message() << ticks << " ticks after the restart");
        Fb freshFb(120, 40);
        start(m, freshFb);
        for (int k = 0; k < ticks; ++k) ZovHandleEvent(inst, ZovEventTick, 0, 1);
        ZovDestroy(inst);
        inst = nullptr;

        Fb fb(120, 40);
        start(m, fb);
        for (int k = 0; k < 3; ++k) ZovHandleEvent(inst, ZovEventTick, 0, 1);
        EXPECT_EQ(kWhite565, fb.at(5, 15)) << "the clip walked on";
        ZovStop(inst);
        EXPECT_EQ(1, ZovRestart(inst));
        for (int k = 0; k < ticks; ++k) ZovHandleEvent(inst, ZovEventTick, 0, 1);
        EXPECT_EQ(kRed565, fb.at(5 + 20 * ticks, 15));
        EXPECT_TRUE(fb.px == freshFb.px) << "the same picture as a fresh instance";
        ZovDestroy(inst);
        inst = nullptr;
    }
}

// An 8-bit frame buffer: RGB 3-3-2 bytes until the host gives a palette, then indices of the
// palette in both coverage modes; a new buffer drops the palette, and other depths refuse one.
TEST_F(EngineTest, AnEightBitBufferDrawsThroughThePaletteTheHostGives)
{
    Movie m(40, 40);
    m.add(squareShape(1, rgba(255, 0, 0)));
    m.add(place(1, 1, 10, 10));
    m.frame();
    ASSERT_NE(nullptr, create(m.image()));
    // Every mix of 0, 128 and 255: red is entry 18, white entry 26.
    std::vector<uint32_t> list = {27};
    for (uint32_t r : {0u, 128u, 255u})
        for (uint32_t g : {0u, 128u, 255u})
            for (uint32_t b : {0u, 128u, 255u}) list.push_back(r << 16 | g << 8 | b);
    std::vector<uint8_t> px(40 * 40, 0x55);   // lent for the whole test: the engine draws into it
    for (int quality : {0, 2}) {
        ZovSetQuality(inst, quality);
        ASSERT_EQ(1, ZovSetFrameBuffer(inst, 40, 40, 40, 8, px.data()));
        EXPECT_EQ(0xE0, px[20 * 40 + 20]) << "3-3-2 red before a palette";
        EXPECT_EQ(0xFF, px[5 * 40 + 5]);
        ASSERT_EQ(1, ZovSetColorTable(inst, list.data()));
        int red = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint8_t v = px[size_t(y * 40 + x)];
                const bool inside = x >= 11 && x < 29 && y >= 11 && y < 29;
                const bool outside = x < 9 || x > 30 || y < 9 || y > 30;
                if (inside) { ASSERT_EQ(18, v) << "quality " << quality << " at " << x << "," << y; }
                if (outside) { ASSERT_EQ(26, v) << "quality " << quality << " at " << x << "," << y; }
                red += v == 18;
            }
        EXPECT_NEAR(400, red, 40) << "quality " << quality;
    }
    const uint32_t empty[1] = {0};
    EXPECT_EQ(0, ZovSetColorTable(inst, empty));
    EXPECT_EQ(0, ZovSetColorTable(inst, nullptr));
    Fb fb(40, 40);
    attach(fb);
    EXPECT_EQ(0, ZovSetColorTable(inst, list.data())) << "a 16-bit buffer takes no palette";
    EXPECT_EQ(kRed565, fb.at(20, 20));
}

// A frame moves its objects in rising depth, and the search starts where the last one was found:
// moves in any order, at a depth held twice, after the object found last was removed and after a
// rebuild still reach the first object of their depth and nothing else.
TEST_F(EngineTest, ModifyFindsTheFirstObjectOfItsDepthInAnyOrder)
{
    ZovDisplay d;
    ASSERT_TRUE(ZovDisplayInit(&d));
    ZovPlaceInfo info{};
    ZovMatrixIdentity(&info.matrix);
    ZovColorTransformInit(&info.cxform);
    const int depths[] = {1, 2, 3, 5, 8, 13, 21, 21, 34};
    for (int depth : depths) {
        info.depth = depth;
        ASSERT_NE(ZovDisplayPlace(&d, &d.root, &info), nullptr);
    }
    auto ratios = [&] {
        std::vector<int> v;
        for (ZovObject *o = d.root.firstChild; o; o = o->next) v.push_back(o->ratio);
        return v;
    };
    auto modify = [&](int depth, int ratio) {
        ZovPlaceInfo m{};
        m.flags = 0x11;
        m.depth = depth;
        m.ratio = ratio;
        return ZovDisplayModify(&d.root, &m);
    };
    struct Case { int depth, ratio; bool found; };
    const Case cases[] = {{13, 1, true}, {21, 2, true}, {34, 3, true}, {2, 4, true}, {5, 5, true},
                          {4, 6, false}, {1, 7, true}, {40, 8, false}, {21, 9, true}, {8, 10, true}};
    std::vector<int> want(std::size(depths), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(modify(c.depth, c.ratio) != nullptr, c.found);
        const int at = int(std::find(std::begin(depths), std::end(depths), c.depth) - std::begin(depths));
        if (c.found) want[size_t(at)] = c.ratio;
        EXPECT_EQ(ratios(), want);
    }
    // The object found last goes; the next search starts from the first again.
    ZovDisplayRemoveDepth(&d, &d.root, 8);
    want.erase(want.begin() + 4);
    // Its memory may serve an object of another parent; places under the root stay there.
    info.depth = 9;
    ASSERT_NE(ZovDisplayPlace(&d, d.root.firstChild, &info), nullptr);
    info.depth = 10;
    ZovObject *ten = ZovDisplayPlace(&d, &d.root, &info);
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->next, modify(13, 0));
    ZovDisplayRemoveDepth(&d, &d.root, 10);
    EXPECT_NE(modify(13, 11), nullptr);
    want[4] = 11;
    ZovDisplayRemoveDepth(&d, &d.root, 13);
    want.erase(want.begin() + 4);
    EXPECT_NE(modify(21, 12), nullptr);
    want[4] = 12;
    EXPECT_EQ(ratios(), want);
    // A rebuild: the object found while it ran gives its place to the old one, which is found after.
    ZovObject *saved = nullptr;
    ZovDisplayBeginRebuild(&d, &d.root, &saved);
    for (int depth : {1, 3}) {
        info.depth = depth;
        ASSERT_NE(ZovDisplayPlace(&d, &d.root, &info), nullptr);
    }
    ZovObject *passing = modify(3, 0);
    ASSERT_NE(passing, nullptr);
    ZovDisplayEndRebuild(&d, &d.root, saved);
    ZovObject *kept = modify(3, 13);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->ratio, 13);
    int count = 0;
    for (ZovObject *o = d.root.firstChild; o; o = o->next) count += o->depth == 3;
    EXPECT_EQ(count, 1);
    ZovDisplayFree(&d);
}
