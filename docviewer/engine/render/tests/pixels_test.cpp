/*
 * Checks scaling, conversion, rotation, moving, cropping and colour adjustment on small pictures
 * whose results can mostly be worked out by hand. The tests take zeroed bitmaps from make, write
 * pixels straight into them, call the engine and compare the bytes or the returned error code. One
 * test compares against Qt's scaling within a tolerance, and the last looks at the scaler's weight
 * tables directly. Bitmaps held by BitmapPtr free themselves, while bitmaps and surfaces held by
 * raw pointer are destroyed by hand.
 */
#include "pixels.h"
#include "surface.h"
#include "pal_mem.h"

#include <QImage>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Frees through the engine's own call, so a test that leaves early on a failed ASSERT still
// releases its bitmaps.
struct BitmapDeleter {
    void operator()(Bitmap *b) const { Bitmap_destroy(b); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

BitmapPtr make(int w, int h, uint32_t format)
{
    Bitmap *b = nullptr;
    EXPECT_EQ(Bitmap_create(&b, w, h, format, 72), 0);
    // Clears stride times height, row padding included, so pixels a test never writes read as
    // zero.
    std::memset(b->pixels, 0, size_t(b->stride) * size_t(h));
    return BitmapPtr(b);
}

// Reads one byte per pixel, so it only suits format 0; it stops at the width and leaves the row
// padding out.
std::vector<int> greyRow(const Bitmap *b, int y)
{
    return std::vector<int>(b->pixels + y * b->stride, b->pixels + y * b->stride + b->width);
}

TEST(Scaling, NearestIndexMapping)
{
    // The wanted rows fit index x * (in - 1) / (target - 1) with a half going down: for 2 -> 5 the
    // positions are 0, 0.25, 0.5, 0.75 and 1, so the middle pixel still takes the 10. First and
    // last pixels therefore map onto each other, and a single target pixel takes the first.
    struct {
        std::vector<uint8_t> in;
        int target;
        std::vector<int> want;
    } cases[] = {
        {{10, 20}, 5, {10, 10, 10, 20, 20}},
        {{10, 20}, 3, {10, 10, 20}},
        {{10, 20, 30}, 2, {10, 30}},
        {{10, 20, 30}, 3, {10, 20, 30}},
        {{10, 20, 30}, 1, {10}},
    };
    for (const auto &c : cases) {
        auto src = make(int(c.in.size()), 1, 0);
        std::memcpy(src->pixels, c.in.data(), c.in.size());
        auto dst = make(c.target, 1, 0);
        ASSERT_EQ(Bitmap_scaleNearest(src.get(), c.target, 1, dst.get(), 0, 0), 0);
        EXPECT_EQ(greyRow(dst.get(), 0), c.want) << c.in.size() << " -> " << c.target;
    }
    auto a = make(2, 2, 6), b = make(2, 2, 0);
    EXPECT_EQ(Bitmap_scaleNearest(a.get(), 2, 2, b.get(), 0, 0), SCALE_ERR_FORMATS);
    // Narrowing to 4-4-4 keeps white white and black black at every dither level.
    auto white = make(4, 4, 4);
    // Plain indexing over all 16 pixels works because four 2-byte pixels fill an 8-byte row
    // without padding.
    for (int i = 0; i < 16; ++i)
        reinterpret_cast<uint16_t *>(white->pixels)[i] = 0xFFFF;
    auto narrow = make(8, 8, 1);
    ASSERT_EQ(Bitmap_scaleNearest(white.get(), 8, 8, narrow.get(), 0, 0), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(reinterpret_cast<uint16_t *>(narrow->pixels + y * narrow->stride)[x], 0xFFF);
}

TEST(Scaling, FilterWeightsAndSizeRules)
{
    int32_t w[4];
    // Weights are in 1024ths. On a source pixel the Mitchell filter gives 1/18, 8/9, 1/18 and 0,
    // which round to 57, 910, 57 and 0 and still add up to 1024.
    Scale_mitchellWeights(0, w);
    EXPECT_EQ(w[0], 57);
    EXPECT_EQ(w[1], 910);
    EXPECT_EQ(w[2], 57);
    EXPECT_EQ(w[3], 0);
    Scale_mitchellWeights(1u << 30, w); // one half: symmetric
    EXPECT_EQ(w[0], w[3]);
    EXPECT_EQ(w[1], w[2]);
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 1024);

    // Doubling both sides is refused for a source only 3 wide, fewer than the filter's four taps.
    // The square one is refused because its width stays at 10 while the height grows.
    auto thin = make(3, 10, 0), sq = make(10, 10, 0), out = make(10, 20, 0);
    EXPECT_EQ(Bitmap_scaleFiltered(thin.get(), 6, 20, out.get(), 0, 0), SCALE_ERR_SIZES);
    EXPECT_EQ(Bitmap_scaleFiltered(sq.get(), 10, 20, out.get(), 0, 0), SCALE_ERR_SIZES);
    uint8_t px[400];
    EXPECT_EQ(Bitmap_scaleCopy(px, 1, 5, 4, px, 2, 10, 4, 2, 10, 0, 0, 0, 0), SCALE_ERR_SIZES);
    // Growing one way while shrinking the other, 10x10 to 20x5, is a size error too.
    EXPECT_EQ(Bitmap_scaleCopy(px, 10, 10, 10, px, 20, 5, 20, 20, 5, 0, 0, 0, 0), SCALE_ERR_SIZES);
    EXPECT_EQ(Bitmap_scaleCopy(px, 10, 10, 20, px, 20, 20, 20, 20, 20, 0, 0, 6, 4), SCALE_ERR_FORMATS);
}

// A smooth picture scaled by each method stays close to Qt's own smooth scaling.
TEST(Scaling, MethodsAgreeWithQImageOnSmoothPictures)
{
    const int S = 16, T = 40;
    auto src = make(S, S, 0);
    QImage ref(S, S, QImage::Format_Grayscale8);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // Stays within 27 to 227, so the conversion to a byte cannot wrap.
            const int v = int(127 + 100 * std::sin(x * 0.3) * std::cos(y * 0.25));
            src->pixels[y * src->stride + x] = uint8_t(v);
            ref.scanLine(y)[x] = uchar(v);
        }
    const QImage qs =
        ref.scaled(T, T, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    for (int level : {0, 1, 2}) {
        auto dst = make(T, T, 0);
        ASSERT_EQ(Bitmap_blit(nullptr, src.get(), T, T, dst.get(), 0, 0, level), 0);
        int worst = 0;
        // Leaves a two-pixel border out of the comparison, so differences in how the edges are
        // handled do not count.
        for (int y = 2; y < T - 2; ++y)
            for (int x = 2; x < T - 2; ++x)
                worst = std::max(worst, std::abs(int(dst->pixels[y * dst->stride + x]) - int(qs.scanLine(y)[x])));
        EXPECT_LE(worst, level == 0 ? 40 : 16) << "level " << level;
    }
    // A window of the scaled picture equals the same part of the whole.
    auto whole = make(T, T, 0), window = make(10, 8, 0);
    ASSERT_EQ(Bitmap_scaleFiltered(src.get(), T, T, whole.get(), 0, 0), 0);
    // The offsets go row first, then column: 12, 7 starts at row 12, column 7, as the index below
    // shows.
    ASSERT_EQ(Bitmap_scaleFiltered(src.get(), T, T, window.get(), 12, 7), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(window->pixels[y * window->stride + x], whole->pixels[(y + 12) * whole->stride + x + 7]);
}

TEST(Pixels, ReduceConvertRotateMoveCrop)
{
    auto img = make(5, 5, 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            reinterpret_cast<uint16_t *>(img->pixels + y * img->stride)[x] = uint16_t((x == 4 ? 31 : 1) << 11);
    // Averages 2x2 blocks in place and keeps the old stride, so 5x5 becomes 3x3. The odd last
    // column and row have no partner and are averaged over the pixels that exist.
    Pixels_reduce(4, img->pixels, int32_t(img->stride), 5, 5, 1);
    EXPECT_EQ(reinterpret_cast<uint16_t *>(img->pixels)[0] >> 11, 1);
    EXPECT_EQ(reinterpret_cast<uint16_t *>(img->pixels)[2] >> 11, 31); // the last column averages one pixel wide
    EXPECT_EQ(reinterpret_cast<uint16_t *>(img->pixels + 2 * img->stride)[1] >> 11, 1);

    struct {
        uint32_t format;
        uint16_t want;
    } red[] = {{4, 0xF800}, {3, 0x001F}, {1, 0x0F00}};
    for (const auto &c : red) {
        uint16_t out = 0;
        // Red sits in the low byte of a colour value. The single-colour and the row converter have
        // to agree on where it goes in each format.
        Pixels_getConverters(c.format)->convertColour(0x000000FF, &out);
        EXPECT_EQ(out, c.want) << c.format;
        const uint8_t rgb[3] = {255, 0, 0};
        Pixels_getConverters(c.format)->convertRgbRow(rgb, 1, reinterpret_cast<uint8_t *>(&out));
        EXPECT_EQ(out, c.want) << c.format;
    }
    EXPECT_EQ(Pixels_getConverters(0), nullptr);
    const uint8_t rgba[8] = {255, 0, 0, 7, 0, 0, 255, 9};
    uint16_t two[2];
    uint8_t alpha[2];
    Pixels_getRgbaAlphaRowConverter(4, nullptr)(rgba, 2, reinterpret_cast<uint8_t *>(two), alpha);
    EXPECT_EQ(two[0], 0xF800);
    EXPECT_EQ(two[1], 0x001F);
    EXPECT_EQ(alpha[1], 9);
    // Passing a non-null second argument makes the lookup for format 4 return null, so callers
    // have to test the result before calling it.
    EXPECT_EQ(Pixels_getRgbaAlphaRowConverter(4, rgba), nullptr);

    // Rotations of a 3x2 rectangle.
    const uint16_t src[6] = {1, 2, 3, 4, 5, 6}; // rows from the top: {1,2,3} {4,5,6}
    uint16_t cw[6] = {}, ccw[6] = {}, half[6] = {};
    Rect r{0, 0, 3, 2};
    // Strides are in bytes: three 2-byte pixels make 6 going in, and the turned picture is two
    // wide, hence 4 coming out. Clockwise, the left column read upwards, 4 then 1, becomes the top
    // row.
    Pixels_rotateClockwise(reinterpret_cast<const uint8_t *>(src), 6, reinterpret_cast<uint8_t *>(cw), 4, &r);
    Pixels_rotateCounterClockwise(reinterpret_cast<const uint8_t *>(src), 6, reinterpret_cast<uint8_t *>(ccw), 4, &r);
    Pixels_rotate180(reinterpret_cast<const uint8_t *>(src), 6, reinterpret_cast<uint8_t *>(half), 6, &r);
    EXPECT_EQ(std::vector<uint16_t>(cw, cw + 6), (std::vector<uint16_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(std::vector<uint16_t>(ccw, ccw + 6), (std::vector<uint16_t>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(std::vector<uint16_t>(half, half + 6), (std::vector<uint16_t>{6, 5, 4, 3, 2, 1}));

    // Moving a rectangle one pixel right within itself keeps every pixel once.
    auto sb = make(6, 1, 0);
    for (int i = 0; i < 6; ++i)
        sb->pixels[i] = uint8_t(i + 1);
    Surface *s = nullptr;
    ASSERT_EQ(Surface_createForBitmap(nullptr, &s, sb.get()), 0);
    Rect mv{0, 0, 4, 1};
    Point to{1, 0};
    // Source and target overlap in columns 1 to 3. A plain left-to-right copy would read pixels it
    // had just overwritten and spread the 1 along the row.
    Surface_moveRect(s, &mv, &to);
    EXPECT_EQ(std::vector<uint8_t>(sb->pixels, sb->pixels + 6), (std::vector<uint8_t>{1, 1, 2, 3, 4, 6}));
    Surface_destroy(s);

    // Cropping partly outside fills the outside with the colour.
    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, 2, 2, 0, 72), 0);
    std::memset(b->pixels, 9, b->stride * 2);
    Rect crop{1, 0, 4, 2};
    // Takes the address of b, so b is read again afterwards. Columns 1 to 3 are kept: the first
    // holds the old 9 and the other two lie outside the picture.
    ASSERT_EQ(Bitmap_crop(nullptr, &b, &crop, 0x808080), 0);
    EXPECT_EQ(b->width, 3);
    EXPECT_EQ(b->pixels[0], 9);
    EXPECT_EQ(b->pixels[1], 0x80);
    Bitmap_destroy(b);

    // Colour adjustment of grey: gain 2, offset 0.
    auto g = make(3, 1, 0), g2 = make(3, 1, 0);
    g->pixels[0] = 10, g->pixels[1] = 100, g->pixels[2] = 200;
    // Gains are 16.16 fixed point, and grey uses the fourth one: the first three are 1, yet the
    // values double. 200 becomes 400 and is clamped to 255.
    ColourAdjust adj{{0x10000, 0x10000, 0x10000, 0x20000}, {0, 0, 0, 0}};
    ASSERT_EQ(Bitmap_adjustColours(g2.get(), g.get(), &adj), 0);
    EXPECT_EQ(g2->pixels[0], 20);
    EXPECT_EQ(g2->pixels[1], 200);
    EXPECT_EQ(g2->pixels[2], 255);
}

} // namespace

namespace {

TEST(Scaling, StepTables)
{
    // The argument is a 32-bit fraction of the way between two source pixels; the weight falls
    // from 32 to 0 as it grows.
    EXPECT_EQ(Scale_upWeight(0), 32);
    EXPECT_EQ(Scale_upWeight(0x80000000u), 16);
    EXPECT_EQ(Scale_upWeight(0xFFFFFFFFu), 0);
    // Enlarging 4 -> 10: weights fall within each interval and the pair moves on at bit 7.
    uint8_t up[10];
    int32_t used = 0;
    EXPECT_EQ(Scale_buildUpTable(up, 4, 10, 0, 10, &used), 0);
    EXPECT_EQ(used, 4);
    int moves = 0, stops = 0;
    for (uint8_t e : up) {
        moves += (e & SCALE_STEP_NEXT) != 0;
        stops += (e & SCALE_STEP_STOP) != 0;
    }
    EXPECT_EQ(moves, 3); // pairs (0,1) -> (1,2) -> (2,3) -> the last pixel alone
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(up[0] & SCALE_STEP_WEIGHT, 32); // before the first source pixel
    EXPECT_EQ(up[9] & SCALE_STEP_WEIGHT, 0);  // past the last pair
    // Shrinking: every target pixel's taps add up to exactly 32.
    for (int T : {2, 3, 5, 7, 9}) {
        int32_t firstSource = -1, count = 0;
        uint8_t *down = Scale_buildDownTable(10, T, 0, T, &firstSource, &count);
        ASSERT_NE(down, nullptr);
        EXPECT_EQ(firstSource, 0);
        EXPECT_EQ(count, 10);
        int sum = 0, targets = 0;
        // The table's length is not returned, so the walk ends after T entries marked NEXT, each
        // closing one target pixel. A sum other than 32 would make flat areas lighter or darker.
        for (size_t k = 0; targets < T; ++k) {
            sum += down[k] & SCALE_STEP_WEIGHT;
            if (down[k] & SCALE_STEP_NEXT) {
                EXPECT_EQ(sum, 32) << "target " << targets << " of " << T;
                sum = 0;
                ++targets;
            }
        }
        // The table is allocated by the builder and belongs to the caller.
        Pal_Mem_free(down);
    }
}

} // namespace
