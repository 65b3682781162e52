// The panorama stitcher: its geometry for 320 x 240 frames in both sweeps, the sink's calls, and
// sweeps over a generated scene whose frames overlap by a known amount, with and without a
// sideways shift, found by the edge-map match and reported in the crop rectangle.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "imgpano.h"

namespace {

struct Sink {
    int opened = 0, closed = 0, rowLength = 0, rowBytes = 0, quality = -1, direction = -1;
    bool refuse = false;
    int refuseRow = -1;         // the row (counted from 0 as offered) the sink refuses, as a full disk
    int offered = 0;
    int closeResult = 1;
    std::vector<std::vector<uint8_t>> rows;
};
Sink *g_sink = nullptr;

void *openSink(const char *, int rowLength, int rowBytes, int quality)
{
    g_sink->opened++;
    g_sink->rowLength = rowLength;
    g_sink->rowBytes = rowBytes;
    g_sink->quality = quality;
    return g_sink->refuse ? nullptr : g_sink;
}
int writeSink(void *handle, const uint8_t *row)
{
    Sink *s = (Sink *)handle;
    if (s->offered++ == s->refuseRow)
        return 0;
    s->rows.emplace_back(row, row + s->rowLength * 3);
    return 1;
}
int closeSink(const char *, void *handle, int direction)
{
    ((Sink *)handle)->closed++;
    ((Sink *)handle)->direction = direction;
    return ((Sink *)handle)->closeResult;
}

// A scene of soft blobs with some texture: edges everywhere, no repeats.
struct Scene {
    int w, h;
    std::vector<uint8_t> px;
    Scene(int w_, int h_, unsigned seed) : w(w_), h(h_), px((size_t)w_ * h_ * 3)
    {
        std::mt19937 rng(seed);
        struct Blob { double x, y, r; int c[3]; };
        std::vector<Blob> blobs;
        for (int i = 0; i < w * h / 900; ++i)
            blobs.push_back({(double)(rng() % w), (double)(rng() % h), 6.0 + rng() % 20,
                             {(int)(rng() % 256), (int)(rng() % 256), (int)(rng() % 256)}});
        std::vector<double> v((size_t)w * h * 3, 128.0);
        for (const Blob &b : blobs)
            for (int y = std::max(0, (int)(b.y - b.r)); y <= std::min(h - 1, (int)(b.y + b.r)); ++y)
                for (int x = std::max(0, (int)(b.x - b.r)); x <= std::min(w - 1, (int)(b.x + b.r)); ++x)
                    if (hypot(x - b.x, y - b.y) < b.r)
                        for (int c = 0; c < 3; ++c) {
                            double &t = v[((size_t)y * w + x) * 3 + c];
                            t = t * 0.3 + b.c[c] * 0.7;
                        }
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = (uint8_t)v[i];
    }
    std::vector<uint8_t> frame(int x0, int y0, int fw, int fh) const
    {
        int stride = (fw * 3 + 3) & ~3;
        std::vector<uint8_t> f((size_t)stride * fh);
        for (int y = 0; y < fh; ++y)
            memcpy(&f[(size_t)y * stride], &px[((size_t)(y0 + y) * w + x0) * 3], (size_t)fw * 3);
        return f;
    }
};

TEST(ImgPano, GeometryAndSink)
{
    const int K = (int)(350 * atan(120.0 / 350));
    EXPECT_EQ(K, 115);
    std::vector<uint8_t> in(320 * 240 * 3, 100), out(in);
    int w = 320, h = 240;
    ASSERT_TRUE(ImgPano_WarpRows(out.data(), &w, &h, 24, 350));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 231);
    // a flat frame stays flat inside, white where the scaling reaches past its sides
    EXPECT_EQ(out[(115 * 320 + 160) * 3], 100);
    EXPECT_EQ(out[(0 * 320 + 0) * 3], 255);

    for (int direction : {1, 0}) {
        Sink sink;
        g_sink = &sink;
        ImgPanoStitcher *st = ImgPano_Create("pano.jpg", 320, 240, 24, 0, direction, 150, nullptr);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->focal, 350);
        EXPECT_EQ(st->margin, direction ? 70 : 96);
        EXPECT_EQ(st->quality, 100);
        EXPECT_EQ(ImgPano_AddFrame(st, in.data()), 0); // no sink yet
        ASSERT_EQ(ImgPano_SetCallbacks(st, openSink, writeSink, closeSink), 1);
        std::vector<uint8_t> frame(960 * 240, 90);
        ASSERT_EQ(ImgPano_AddFrame(st, frame.data()), 1);
        EXPECT_EQ(sink.rowLength, direction ? 320 : 240);
        EXPECT_EQ(sink.rowBytes, 960);
        EXPECT_EQ(st->stripWidth, direction ? 320 : 128);
        EXPECT_EQ(st->stripHeight, direction ? 102 : 240);
        EXPECT_EQ(sink.rows.size(), direction ? 231u - 102 : 301u - 128); // K = 150 across 320
        ImgRect r = {-1, -1, -1, -1};
        EXPECT_EQ(ImgPano_Finish(st, &r), 0);
        EXPECT_EQ(sink.closed, 1);
        EXPECT_EQ(sink.direction, direction);
        EXPECT_EQ(sink.rows.size() % 16, 0u);
        EXPECT_EQ(r.bottom, (int)sink.rows.size());
    }
    // a sink that does not open fails the first frame and every later one; nothing is closed
    Sink refusing;
    refusing.refuse = true;
    g_sink = &refusing;
    ImgPanoStitcher *st = ImgPano_Create("p", 320, 240, 24, 0, 1, -5, nullptr);
    EXPECT_EQ(st->quality, 0);
    ImgPano_SetCallbacks(st, openSink, writeSink, closeSink);
    std::vector<uint8_t> frame(960 * 240, 90);
    EXPECT_EQ(ImgPano_AddFrame(st, frame.data()), 0);
    EXPECT_EQ(ImgPano_AddFrame(st, frame.data()), 0);
    ImgRect r = {-1, -1, -1, -1};
    ImgPano_Finish(st, &r);
    EXPECT_EQ(refusing.closed, 0);
    EXPECT_EQ(r.left, -1);
    EXPECT_EQ(ImgPano_Create(nullptr, 320, 240, 24, 0, 1, 50, nullptr), nullptr);
    for (int bpp : {8, 32})
        EXPECT_EQ(ImgPano_Create("p", 320, 240, bpp, 0, 1, 50, nullptr), nullptr) << bpp;
    EXPECT_EQ(ImgPano_AddFrame(nullptr, frame.data()), 0);
}

// Frame sizes from a host are checked before anything is sized by them: sizes outside 16 to
// 8192 are refused at creation, and the extreme sizes that are taken either stitch or refuse
// their frames cleanly (a sweep too short to match anything), in both directions and depths,
// with nothing read or written outside the frames and buffers (the sanitizers watch).
TEST(ImgPano, HostileFrameSizesAreRefusedOrStitchedCleanly)
{
    const int refused[][2] = {{0, 240},      {-320, 240},       {15, 240},     {320, 15},       {8193, 240},
                              {320, 8193},   {INT_MAX, INT_MAX}, {INT_MIN, 240}, {240, INT_MIN},  {65536, 65536}};
    for (const auto &size : refused)
        for (int direction : {0, 1})
            EXPECT_EQ(ImgPano_Create("p", size[0], size[1], 24, 0, direction, 50, nullptr), nullptr)
                << size[0] << "x" << size[1];
    struct Case {
        int w, h, bpp;
    } const taken[] = {{16, 16, 24}, {16, 16, 16}, {8192, 16, 24}, {16, 8192, 16}, {17, 8192, 24}, {8192, 17, 16}};
    for (const Case &k : taken)
        for (int direction : {0, 1}) {
            SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " at " << k.bpp << " bits, direction " << direction);
            Sink sink;
            g_sink = &sink;
            ImgPanoStitcher *st = ImgPano_Create("p", k.w, k.h, k.bpp, 0, direction, 50, nullptr);
            ASSERT_NE(st, nullptr);
            ASSERT_EQ(ImgPano_SetCallbacks(st, openSink, writeSink, closeSink), 1);
            const size_t stride = ((size_t)k.w * (k.bpp / 8) + 3) & ~(size_t)3;
            std::vector<uint8_t> frame(stride * k.h, 77);
            const int first = ImgPano_AddFrame(st, frame.data());
            const int second = ImgPano_AddFrame(st, frame.data());
            EXPECT_TRUE(first == 0 || first == 1);
            EXPECT_LE(second, first) << "a frame after a refused one is refused too";
            for (const std::vector<uint8_t> &row : sink.rows)
                EXPECT_EQ(row.size(), (size_t)sink.rowLength * 3);
            const size_t written = sink.rows.size();
            ImgRect r = {-1, -1, -1, -1};
            EXPECT_EQ(ImgPano_Finish(st, &r), 0);
            EXPECT_EQ(sink.closed, sink.opened) << "an opened sink is closed once, stitched to the end or not";
            if (!second) {
                EXPECT_EQ(sink.rows.size(), written) << "a broken sweep is not flushed";
                EXPECT_EQ(r.left, -1);
            }
        }
}

// A sweep that breaks off after its first frame opened the sink (the second frame's overlap cannot
// be placed) still gives the host its handle back at the finish, once, with nothing flushed and no
// crop; before, the host's file and encoder stayed open for good.
TEST(ImgPano, BrokenSweepClosesTheSinkItOpened)
{
    struct Case {
        int w, h, bpp, direction;
    } const cases[] = {{16, 8192, 16, 1}, {17, 8192, 24, 1}, {8192, 16, 24, 0}, {8192, 17, 16, 0}};
    int broken = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " direction " << k.direction);
        Sink sink;
        g_sink = &sink;
        ImgPanoStitcher *st = ImgPano_Create("p", k.w, k.h, k.bpp, 0, k.direction, 50, nullptr);
        ASSERT_NE(st, nullptr);
        ImgPano_SetCallbacks(st, openSink, writeSink, closeSink);
        const size_t stride = ((size_t)k.w * (k.bpp / 8) + 3) & ~(size_t)3;
        std::vector<uint8_t> frame(stride * k.h, 77);
        const int first = ImgPano_AddFrame(st, frame.data());
        const int second = ImgPano_AddFrame(st, frame.data());
        const int third = ImgPano_AddFrame(st, frame.data());
        const size_t written = sink.rows.size();
        ImgRect r = {-1, -1, -1, -1};
        ImgPano_Finish(st, &r);
        if (first && !second) {
            ++broken;
            EXPECT_EQ(third, 0);
            EXPECT_EQ(sink.opened, 1);
            EXPECT_EQ(sink.closed, 1);
            EXPECT_EQ(sink.direction, k.direction);
            EXPECT_EQ(sink.rows.size(), written);
            EXPECT_EQ(r.left, -1);
            EXPECT_EQ(r.bottom, -1);
        }
    }
    EXPECT_GT(broken, 0) << "no case broke off after its first frame";
}

// Frames of a vertical sweep 161 rows apart (the warped height less the matched depth): every
// match finds no sideways shift and the crop keeps 17 pixels off each side; a second frame taken
// 8 pixels to the right is placed 8 pixels right and the crop's left edge moves by it.
TEST(ImgPano, VerticalSweepFindsItsShifts)
{
    Scene scene(360, 760, 4);
    for (int shift : {0, 8}) {
        Sink sink;
        g_sink = &sink;
        ImgPanoStitcher *st = ImgPano_Create("v", 320, 240, 24, 0, 1, 90, nullptr);
        ImgPano_SetCallbacks(st, openSink, writeSink, closeSink);
        std::vector<int> seen;
        for (int k = 0; k < 4; ++k) {
            std::vector<uint8_t> f = scene.frame(20 + (k == 1 ? shift : 0), 161 * k, 320, 240);
            ASSERT_EQ(ImgPano_AddFrame(st, f.data()), 1) << k;
            seen.push_back(st->cross);
        }
        EXPECT_EQ(seen[1], shift); // placed 8 to the right of the strip, which then follows it
        EXPECT_EQ(seen[2], 0);
        EXPECT_EQ(seen[3], 0);
        ImgRect r;
        ImgPano_Finish(st, &r);
        EXPECT_EQ(r.left, 17 + shift);
        EXPECT_EQ(r.right, 320 - 17);
        EXPECT_EQ(r.bottom, (int)sink.rows.size());
        EXPECT_GE(sink.rows.size(), 3u * 161);
        EXPECT_EQ(sink.rows.size() % 16, 0u);
    }
}

// The same as a horizontal sweep: frames 203 columns apart (about 301 warped less 96); output rows are
// 240 long, and the crop keeps 22 and 20 pixels off.
TEST(ImgPano, HorizontalSweepComesOutTurned)
{
    Scene scene(1000, 280, 6);
    Sink sink;
    g_sink = &sink;
    ImgPanoStitcher *st = ImgPano_Create("h", 320, 240, 24, 0, 0, 90, nullptr);
    ImgPano_SetCallbacks(st, openSink, writeSink, closeSink);
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> f = scene.frame(203 * k, 20, 320, 240);
        ASSERT_EQ(ImgPano_AddFrame(st, f.data()), 1) << k;
        EXPECT_EQ(st->cross, 0) << k;
    }
    ImgRect r;
    ImgPano_Finish(st, &r);
    EXPECT_EQ(r.left, 22);
    EXPECT_EQ(r.right, 220);
    ASSERT_FALSE(sink.rows.empty());
    EXPECT_EQ(sink.rows[0].size(), 240u * 3);
    EXPECT_GE(sink.rows.size(), 2u * 203);
}

// The sink's answers count: a row it refuses (a full disk under the host's encoder) fails the
// frame being written, or the finish while the strip is flushed, and no later row is offered, since
// it would land out of place; a close that fails fails the finish. Either way the sink is closed
// once and the crop rectangle is left as it was, so the host never crops a file that is not the
// stitch. The same sweep taken whole gives the row counts at which each stage writes.
TEST(ImgPano, RefusedRowsAndFailedClosesFailTheStitch)
{
    struct Sweep {
        int direction;
        Scene scene;
        int x, y, stepX, stepY;
    } const sweeps[] = {{1, Scene(360, 760, 4), 20, 0, 0, 161}, {0, Scene(1000, 280, 6), 0, 20, 203, 0}};
    for (const Sweep &w : sweeps) {
        SCOPED_TRACE(testing::Message() << "direction " << w.direction);
        // refuseRow -1: whole; closeResult 0: the close fails
        auto run = [&](Sink &sink, std::vector<int> &added, std::vector<size_t> &after, ImgRect &r) {
            g_sink = &sink;
            ImgPanoStitcher *st = ImgPano_Create("p", 320, 240, 24, 0, w.direction, 90, nullptr);
            ASSERT_NE(st, nullptr);
            ImgPano_SetCallbacks(st, openSink, writeSink, closeSink);
            for (int k = 0; k < 3; ++k) {
                std::vector<uint8_t> f = w.scene.frame(w.x + w.stepX * k, w.y + w.stepY * k, 320, 240);
                added.push_back(ImgPano_AddFrame(st, f.data()));
                after.push_back(sink.rows.size());
            }
            r = {-1, -1, -1, -1};
            added.push_back(ImgPano_Finish(st, &r));
            after.push_back(sink.rows.size());
        };
        Sink whole;
        std::vector<int> added;
        std::vector<size_t> after;
        ImgRect r;
        run(whole, added, after, r);
        ASSERT_EQ(added, (std::vector<int>{1, 1, 1, 0}));
        ASSERT_GT(after[3], after[2]) << "the strip's flush writes rows";
        EXPECT_EQ(r.bottom, (int)after[3]);

        // row refused -> the stage it falls in (frames 0..2, 3 the finish's flush)
        const struct {
            int row, stage;
        } refusals[] = {{0, 0},
                        {(int)after[0] - 1, 0},
                        {(int)after[0], 1},
                        {(int)after[1] + 5, 2},
                        {(int)after[2], 3},
                        {(int)after[3] - 1, 3}};
        for (const auto &c : refusals) {
            for (int closeResult : {1, 0}) {
                SCOPED_TRACE(testing::Message() << "row " << c.row << " refused, close answers " << closeResult);
                Sink sink;
                sink.refuseRow = c.row;
                sink.closeResult = closeResult;
                std::vector<int> got;
                std::vector<size_t> rows;
                run(sink, got, rows, r);
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(got[k], k < c.stage ? 1 : 0) << "frame " << k;
                EXPECT_EQ(got[3], IMG_PANO_OUTPUT_FAILED);
                EXPECT_EQ(sink.offered, c.row + 1) << "nothing offered after the refused row";
                ASSERT_EQ(sink.rows.size(), (size_t)c.row);
                for (int i = 0; i < c.row; ++i)
                    ASSERT_EQ(sink.rows[i], whole.rows[i]) << i;
                EXPECT_EQ(sink.closed, 1);
                EXPECT_EQ(r.left, -1);
                EXPECT_EQ(r.bottom, -1);
            }
        }

        // every row taken, the close fails
        Sink failing;
        failing.closeResult = 0;
        std::vector<int> got;
        std::vector<size_t> rows;
        run(failing, got, rows, r);
        EXPECT_EQ(got, (std::vector<int>{1, 1, 1, IMG_PANO_OUTPUT_FAILED}));
        EXPECT_EQ(failing.rows, whole.rows);
        EXPECT_EQ(failing.closed, 1);
        EXPECT_EQ(r.left, -1);
        EXPECT_EQ(r.bottom, -1);
    }
}

// A caller's strip buffer gets the strip as the frame holds it, strip height rows of strip width
// pixels padded to 4 bytes, in a buffer of exactly that size: after the first frame it is the
// warped frame's last strip rows (vertical) or columns (horizontal). Frames 241 rows high at 16
// bits make the horizontal sweep's turned strip larger than the caller's buffer.
TEST(ImgPano, CallerStripBufferHoldsTheStripInFrameOrientation)
{
    Scene scene(400, 300, 13);
    for (int bpp : {24, 16})
        for (int direction : {1, 0}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, direction " << direction);
            const int W = 320, H = 241, bp = bpp / 8;
            const size_t stride = ((size_t)W * bp + 3) & ~(size_t)3;
            std::vector<uint8_t> frame(stride * H);
            const std::vector<uint8_t> f24 = scene.frame(30, 20, W, H);
            const size_t s24 = ((size_t)W * 3 + 3) & ~(size_t)3;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    memcpy(&frame[y * stride + x * bp], &f24[y * s24 + x * 3], (size_t)bp);
            std::vector<uint8_t> warped(frame);
            int w = W, h = H;
            ASSERT_TRUE(direction ? ImgPano_WarpRows(warped.data(), &w, &h, bpp, W * 350 / 320)
                                  : ImgPano_WarpColumns(warped.data(), &w, &h, bpp, W * 350 / 320));
            const int D = (W + H) * 65 / 1120;
            const int M = direction ? std::min(H / 3 - 10, H / 2 - D - 5) : std::min(W / 3 - 10, W / 2 - D - 5);
            const int sw = direction ? W : D + M, sh = direction ? D + M : H;
            const size_t srb = ((size_t)sw * bp + 3) & ~(size_t)3;
            std::vector<uint8_t> strip(srb * sh); // exactly the caller's size: the sanitizer sees any byte past it
            Sink sink;
            g_sink = &sink;
            ImgPanoStitcher *st = ImgPano_Create("strip", W, H, bpp, 0, direction, 90, strip.data());
            ASSERT_NE(st, nullptr);
            ImgPano_SetCallbacks(st, openSink, writeSink, closeSink);
            ASSERT_EQ(ImgPano_AddFrame(st, frame.data()), 1);
            ASSERT_EQ(st->stripWidth, sw);
            ASSERT_EQ(st->stripHeight, sh);
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    const uint8_t *want = direction ? &warped[(size_t)(h - sh + y) * stride + (size_t)x * bp]
                                                    : &warped[(size_t)y * stride + (size_t)(w - sw + x) * bp];
                    ASSERT_EQ(memcmp(&strip[y * srb + (size_t)x * bp], want, (size_t)bp), 0) << x << "," << y;
                }
            ImgRect r;
            ImgPano_Finish(st, &r);
        }
}

// The match answers "nothing matched" rather than reading past what it was given: no maps, no
// stitcher or a record that is not one, and maps no larger than twice the reach.
TEST(ImgPano, MatchWithoutMapsOrStitcherMatchesNothing)
{
    Sink sink;
    g_sink = &sink;
    ImgPanoStitcher *st = ImgPano_Create("m", 320, 240, 24, 0, 1, 90, nullptr); // reach 8 blocks
    ASSERT_NE(st, nullptr);
    std::vector<uint16_t> map(40 * 40, 0x8000);
    int off[2] = {-1, -1};
    EXPECT_EQ(ImgPano_Match(map.data(), map.data(), 40, 40, off, st), 0); // a perfect match at (0, 0)
    ImgPanoStitcher bogus;
    memset(&bogus, 0, sizeof bogus);
    struct Case { const uint16_t *a, *b; int cols, rows; const ImgPanoStitcher *st; };
    const Case cases[] = {{map.data(), map.data(), 40, 40, nullptr}, {nullptr, map.data(), 40, 40, st},
                          {map.data(), nullptr, 40, 40, st},         {map.data(), map.data(), 40, 40, &bogus},
                          {map.data(), map.data(), 16, 40, st},      {map.data(), map.data(), 40, 16, st},
                          {map.data(), map.data(), 0, 0, st}};
    for (const Case &c : cases) {
        off[0] = off[1] = -1;
        EXPECT_EQ(ImgPano_Match(c.a, c.b, c.cols, c.rows, off, c.st), 100000000);
        EXPECT_EQ(off[0], 0);
        EXPECT_EQ(off[1], 0);
    }
    EXPECT_EQ(ImgPano_Match(map.data(), map.data(), 40, 40, nullptr, st), 100000000);
    ImgRect r;
    ImgPano_Finish(st, &r);
}

} // namespace

// The projection for a horizontal sweep works along the rows: the width shrinks to 2K + 1 with
// K = trunc(F * atan((W / 2) / F)), the height stays, the centre column is the frame's centre
// column unchanged, and columns away from the centre are stretched about the middle row, so
// their top and bottom corners fall outside the frame and turn white.
TEST(ImgPano, ColumnProjectionWarpsAcross)
{
    const int W = 120, H = 60, F = 50;
    std::vector<uint8_t> in((size_t)W * H * 3), out;
    std::mt19937 rng(7);
    for (uint8_t &b : in)
        b = (uint8_t)(rng() % 250);
    out = in;
    const int K = (int)(F * atan((W / 2.0) / F));
    int w = W, h = H;
    ASSERT_TRUE(ImgPano_WarpColumns(out.data(), &w, &h, 24, F));
    const int Ww = w;
    ASSERT_EQ(Ww, std::min(2 * K + 1, W));
    EXPECT_EQ(h, H);
    // the warped columns come first in rows that keep their length
    auto at = [&](int x, int y, int c) { return out[((size_t)y * W + x) * 3 + c]; };
    for (int y = 0; y < H; ++y)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(at(K, y, c), in[((size_t)y * W + W / 2) * 3 + c]) << y;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(at(0, 0, c), 255);
        EXPECT_EQ(at(Ww - 1, H - 1, c), 255);
    }
    EXPECT_NE(at(2, H / 2, 0), 255);    // the middle row reaches the edges
    w = 1;
    EXPECT_FALSE(ImgPano_WarpColumns(out.data(), &w, &h, 24, F));
    w = W;
    EXPECT_FALSE(ImgPano_WarpColumns(nullptr, &w, &h, 24, F));
    EXPECT_FALSE(ImgPano_WarpColumns(out.data(), &w, &h, 32, F));
}

namespace {

// The projection as its steps read, into a separate picture: output line i of the lines along
// the sweep blends source lines t and t + 1, then is scaled along itself about its centre;
// byte-wise arithmetic, white past the frame. Lines are rows (vertical) or columns.
std::vector<uint8_t> referenceWarp(const std::vector<uint8_t> &in, int W, int H, int bp, int F, bool rows,
                                   int *outLines)
{
    const size_t stride = ((size_t)W * bp + 3) & ~(size_t)3;
    const int count = rows ? H : W, length = rows ? W : H;
    auto px = [&](auto &pic, int line, int j) {
        return rows ? &pic[(size_t)line * stride + (size_t)j * bp] : &pic[(size_t)j * stride + (size_t)line * bp];
    };
    const int K = (int)(F * atan((count / 2.0) / F));
    const int lines = std::min(2 * K + 1, count);
    std::vector<uint8_t> out(in);
    std::vector<uint8_t> blend((size_t)length * bp);
    for (int i = 0; i < lines; ++i) {
        const int k = i - K, ak = std::abs(k);
        const int scale = (int)(65536 / cos((double)ak / F) + 0.5);
        const int pos = (int)(F * 256.0 * tan((double)ak / F) + 0.5);
        int t, w = 0;
        if (k >= 0) {
            t = count / 2 + (pos >> 8);
            w = pos & 255;
        } else {
            t = count / 2 - (pos >> 8);
            if (pos & 255) {
                t -= 1;
                w = 256 - (pos & 255);
            }
        }
        if (t < 0 || t >= count || (w && t + 1 >= count)) {
            for (int j = 0; j < length; ++j)
                memset(px(out, i, j), 255, bp);
            continue;
        }
        for (int j = 0; j < length; ++j)
            for (int b = 0; b < bp; ++b) {
                const int a = px(in, t, j)[b], c = w ? px(in, t + 1, j)[b] : a;
                blend[(size_t)j * bp + b] = (uint8_t)(a + ((w * (c - a)) >> 8));
            }
        const int c = length / 2;
        for (int j = 0; j < length; ++j) {
            const int64_t off = (int64_t)scale * (j - c);
            const int64_t src = c + (off >> 16);
            const int f = (int)(off & 0xFFFF);
            uint8_t *o = px(out, i, j);
            if (src < 0 || src >= length || (src == length - 1 && f)) {
                memset(o, 255, bp);
                continue;
            }
            for (int b = 0; b < bp; ++b) {
                const int p0 = blend[(size_t)src * bp + b], p1 = f ? blend[(size_t)(src + 1) * bp + b] : p0;
                o[b] = (uint8_t)(p0 + (((int64_t)f * (p1 - p0)) >> 16));
            }
        }
    }
    *outLines = lines;
    return out;
}

} // namespace

// Warping in place gives what the separate reference gives, byte for byte, for both sweeps, both
// depths, padded rows, odd sizes, and focal lengths short enough to leave source lines behind.
TEST(ImgPano, InPlaceWarpMatchesTheReference)
{
    struct Case {
        int W, H, bp, F;
    } cases[] = {{320, 240, 3, 350}, {101, 77, 3, 110}, {101, 77, 2, 40}, {64, 200, 2, 70}, {33, 9, 3, 3},
                 // the shortest focal length, and one so long that every line reads its own place
                 {21, 17, 3, 1}, {19, 23, 2, 1}, {21, 17, 2, INT_MAX}, {18, 31, 3, 1 << 28}};
    std::mt19937 rng(11);
    for (const Case &t : cases)
        for (bool rows : {true, false}) {
            SCOPED_TRACE(testing::Message() << t.W << "x" << t.H << " bp " << t.bp << " F " << t.F << " rows " << rows);
            const size_t stride = ((size_t)t.W * t.bp + 3) & ~(size_t)3;
            std::vector<uint8_t> in(stride * t.H);
            for (uint8_t &b : in)
                b = (uint8_t)rng();
            int lines = 0;
            const std::vector<uint8_t> want = referenceWarp(in, t.W, t.H, t.bp, t.F, rows, &lines);
            std::vector<uint8_t> got(in);
            int w = t.W, h = t.H;
            ASSERT_TRUE(rows ? ImgPano_WarpRows(got.data(), &w, &h, t.bp * 8, t.F)
                             : ImgPano_WarpColumns(got.data(), &w, &h, t.bp * 8, t.F));
            EXPECT_EQ(rows ? h : w, lines);
            EXPECT_EQ(rows ? w : h, rows ? t.W : t.H);
            // only the warped lines are compared: what lies beyond them is left over
            for (int line = 0; line < lines; ++line)
                for (int j = 0; j < (rows ? t.W : t.H); ++j) {
                    const size_t at = rows ? (size_t)line * stride + (size_t)j * t.bp : (size_t)j * stride + (size_t)line * t.bp;
                    ASSERT_EQ(memcmp(&got[at], &want[at], t.bp), 0) << "line " << line << " pixel " << j;
                }
        }
}

// A vertical sweep of 5-6-5 frames cut from the same scene finds the shifts the 24-bit sweep finds,
// and its rows reach the sink widened to 24 bits as the frames' pixels widen.
TEST(ImgPano, SixteenBitFramesStitchLikeTwentyFourBit)
{
    Scene scene(360, 760, 4);
    auto to565 = [](const std::vector<uint8_t> &f24, int w, int h) {
        const size_t s24 = ((size_t)w * 3 + 3) & ~(size_t)3, s16 = ((size_t)w * 2 + 3) & ~(size_t)3;
        std::vector<uint8_t> f(s16 * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = &f24[y * s24 + x * 3];
                const unsigned v = (p[0] >> 3) | (p[1] >> 2) << 5 | (p[2] >> 3) << 11;
                f[y * s16 + x * 2] = (uint8_t)v;
                f[y * s16 + x * 2 + 1] = (uint8_t)(v >> 8);
            }
        return f;
    };
    Sink sink;
    g_sink = &sink;
    ImgPanoStitcher *st = ImgPano_Create("v16", 320, 240, 16, 0, 1, 90, nullptr);
    ASSERT_NE(st, nullptr);
    ImgPano_SetCallbacks(st, openSink, writeSink, closeSink);
    std::vector<int> seen;
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> f = to565(scene.frame(20 + (k == 1 ? 8 : 0), 161 * k, 320, 240), 320, 240);
        ASSERT_EQ(ImgPano_AddFrame(st, f.data()), 1) << k;
        seen.push_back(st->cross);
    }
    EXPECT_EQ(seen, std::vector<int>({0, 8, 0}));
    ASSERT_FALSE(sink.rows.empty());
    ASSERT_EQ(sink.rows[0].size(), 320u * 3);
    // every written byte is a widened 5-6-5 field: low bits clear (blue and red 3, green 2)
    for (const auto &row : sink.rows)
        for (size_t x = 0; x < 320; ++x) {
            ASSERT_EQ(row[3 * x] & 7, 0);
            ASSERT_EQ(row[3 * x + 1] & 3, 0);
            ASSERT_EQ(row[3 * x + 2] & 7, 0);
        }
    ImgRect r;
    ImgPano_Finish(st, &r);
    EXPECT_EQ(r.left, 17 + 8);
    EXPECT_EQ(sink.rows.size() % 16, 0u);
}

// A first frame's rows reach the sink as the frame's own projection: a vertical sweep's rows are
// the warped rows, a horizontal sweep's the warped columns, each read from the last row up. The
// frame handed in stays as it was.
TEST(ImgPano, FirstFrameRowsAreTheFramesProjection)
{
    Scene scene(400, 300, 9);
    for (int direction : {1, 0}) {
        SCOPED_TRACE(direction);
        const std::vector<uint8_t> frame = scene.frame(30, 20, 320, 240);
        std::vector<uint8_t> handed(frame), warped(frame);
        int w = 320, h = 240;
        ASSERT_TRUE(direction ? ImgPano_WarpRows(warped.data(), &w, &h, 24, 350)
                              : ImgPano_WarpColumns(warped.data(), &w, &h, 24, 350));
        Sink sink;
        g_sink = &sink;
        ImgPanoStitcher *st = ImgPano_Create("first", 320, 240, 24, 0, direction, 90, nullptr);
        ImgPano_SetCallbacks(st, openSink, writeSink, closeSink);
        ASSERT_EQ(ImgPano_AddFrame(st, handed.data()), 1);
        EXPECT_EQ(handed, frame) << "the frame is only read";
        const int written = (direction ? h : w) - (direction ? st->stripHeight : st->stripWidth);
        ASSERT_EQ((int)sink.rows.size(), written);
        for (int r = 0; r < written; ++r)
            for (int x = 0; x < (direction ? 320 : 240); ++x) {
                const uint8_t *want = direction ? &warped[((size_t)r * 320 + x) * 3] : &warped[((size_t)(239 - x) * 320 + r) * 3];
                ASSERT_EQ(memcmp(&sink.rows[r][3 * x], want, 3), 0) << "row " << r << " pixel " << x;
            }
        ImgRect out;
        ImgPano_Finish(st, &out);
    }
}

// Edge maps read 4 x 4 blocks of the region from frames whose rows are padded to 4 bytes, 5-6-5
// pixels weighted blue x 8, green x 4, red x 8; a region reaching outside the frame by as little as
// one pixel, or with no whole block, gives no map and leaves the sizes alone.
TEST(ImgPano, EdgeMapReadsBlocksOfTheRegionInsideTheFrame)
{
    const int W = 29, H = 22; // odd width: both depths pad their rows
    std::mt19937 rng(5);
    for (int bp : {3, 2}) {
        SCOPED_TRACE(bp);
        const size_t stride = ((size_t)W * bp + 3) & ~(size_t)3;
        std::vector<uint8_t> frame(stride * H);
        for (uint8_t &b : frame)
            b = (uint8_t)rng();
        auto sample = [&](int x, int y) {
            const uint8_t *p = &frame[(size_t)y * stride + (size_t)x * bp];
            if (bp == 3)
                return p[0] + p[1] + p[2];
            const int v = p[0] | p[1] << 8;
            return (v & 31) * 8 + ((v >> 5) & 63) * 4 + (v >> 11) * 8;
        };
        const ImgRect region = {W - 4 * 6 - 1, 1, W - 1, H}; // 6 x 5 blocks up to the frame's last row
        int cols = W, rows = H;
        uint16_t *map = ImgPano_EdgeMap(frame.data(), &cols, &rows, bp * 8, &region);
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(cols, 6);
        ASSERT_EQ(rows, 5);
        auto block = [&](int bx, int by) {
            int sum = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    sum += sample(region.left + 4 * bx + x, region.top + 4 * by + y);
            return sum;
        };
        for (int by = 0; by < rows; ++by)
            for (int bx = 0; bx < cols; ++bx) {
                int want = 0;
                if (bx > 0 && by > 0 && bx < cols - 1 && by < rows - 1)
                    want = (uint16_t)(block(bx, by - 1) + block(bx, by + 1) + block(bx - 1, by) + block(bx + 1, by) -
                                      4 * block(bx, by) + 0x8000);
                EXPECT_EQ(map[by * cols + bx], want) << bx << "," << by;
            }
        free(map);
        const ImgRect refused[] = {{-1, 0, 15, 16}, {0, -1, 16, 15}, {W - 15, 0, W + 1, 16},
                                   {0, H - 15, 16, H + 1}, {12, 0, 4, 16}, {0, 12, 16, 4}, {0, 0, 3, 16}};
        for (const ImgRect &r : refused) {
            SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
            cols = W, rows = H;
            EXPECT_EQ(ImgPano_EdgeMap(frame.data(), &cols, &rows, bp * 8, &r), nullptr);
            EXPECT_EQ(cols, W);
            EXPECT_EQ(rows, H);
        }
    }
}
