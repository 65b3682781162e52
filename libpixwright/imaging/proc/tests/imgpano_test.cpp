// The panorama stitcher: its geometry for 320 x 240 frames in both sweeps, the sink's calls, and
// sweeps over a generated scene whose frames overlap by a known amount, with and without a
// sideways shift, found by the edge-map match and reported in the crop rectangle.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "imgpano.h"

namespace {

struct Sink {
    int opened = 0, closed = 0, rowLength = 0, rowBytes = 0, quality = -1, direction = -1;
    bool refuse = false;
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
    s->rows.emplace_back(row, row + s->rowLength * 3);
    return 1;
}
void closeSink(const char *, void *handle, int direction)
{
    ((Sink *)handle)->closed++;
    ((Sink *)handle)->direction = direction;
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
    std::vector<uint8_t> in(320 * 240 * 3, 100), out(320 * 240 * 3);
    EXPECT_EQ(ImgPano_WarpRows(in.data(), out.data(), 320, 240, 350), 231);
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
    EXPECT_EQ(ImgPano_Create("p", 320, 240, 16, 0, 1, 50, nullptr), nullptr);
    EXPECT_EQ(ImgPano_AddFrame(nullptr, frame.data()), 0);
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

} // namespace

// The projection for a horizontal sweep works along the rows: the width shrinks to 2K + 1 with
// K = trunc(F * atan((W / 2) / F)), the height stays, the centre column is the frame's centre
// column unchanged, and columns away from the centre are stretched about the middle row, so
// their top and bottom corners fall outside the frame and turn white.
TEST(ImgPano, ColumnProjectionWarpsAcross)
{
    const int W = 120, H = 60, F = 50;
    std::vector<uint8_t> in((size_t)W * H * 3), out(in.size(), 0);
    std::mt19937 rng(7);
    for (uint8_t &b : in)
        b = (uint8_t)(rng() % 250);
    const int K = (int)(F * atan((W / 2.0) / F));
    const int Ww = ImgPano_WarpColumns(in.data(), out.data(), W, H, F);
    ASSERT_EQ(Ww, std::min(2 * K + 1, W));
    for (int y = 0; y < H; ++y)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(out[((size_t)y * Ww + K) * 3 + c], in[((size_t)y * W + W / 2) * 3 + c]) << y;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out[(size_t)0 * 3 + c], 255);
        EXPECT_EQ(out[((size_t)(H - 1) * Ww + Ww - 1) * 3 + c], 255);
    }
    EXPECT_NE(out[((size_t)(H / 2) * Ww + 2) * 3], 255);    // the middle row reaches the edges
    EXPECT_EQ(ImgPano_WarpColumns(in.data(), out.data(), 1, H, F), 0);
    EXPECT_EQ(ImgPano_WarpColumns(nullptr, out.data(), W, H, F), 0);
}
