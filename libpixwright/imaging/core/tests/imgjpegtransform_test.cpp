/*
 * Checks how rectangles are mapped, pixel blocks turned and codes chosen for JPEG turns and
 * mirrors, mostly against a table written out by hand. source_of gives, for a code from 0 to 7 and
 * an output pixel, the source pixel that must appear there, and swaps tells whether the code
 * exchanges width and height. MapRect and Pixels are compared with that table directly. The code
 * for a mirror kind and an angle is checked by doing the two steps one after the other and
 * comparing with the single step. AlignRect runs through a list of rectangles with their expected
 * outcome.
 */
#include "imgjpegtransform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

/* Where output pixel (X, Y) comes from in a source rectangle, written out per code. */
ImgPoint source_of(int code, const ImgRect &r, int X, int Y)
{
    // R and B are the last column and row inside the half-open rectangle: {16, 8, 48, 24} gives 47
    // and 23, so R - X is still inside for X = 0.
    const int L = r.left, T = r.top, R = r.right - 1, B = r.bottom - 1;
    switch (code) {
    case 1: return {R - X, T + Y};
    case 2: return {L + X, B - Y};
    case 3: return {L + Y, B - X};
    case 4: return {R - X, B - Y};
    case 5: return {R - Y, T + X};
    case 6: return {L + Y, T + X};
    case 7: return {R - Y, B - X};
    default: return {L + X, T + Y};
    }
}

// These are the codes whose source x depends on the output Y in the table above; a 32 x 16 source
// then gives a 16 x 32 output.
bool swaps(int code) { return code == 3 || code == 5 || code == 6 || code == 7; }

TEST(ImgJpegTransform, MapRectFollowsThePixelTable)
{
    // The rectangle starts away from the origin and is not square, so a forgotten offset or
    // wrongly exchanged sides give a wrong pixel.
    const ImgRect src = {16, 8, 48, 24};   // 32 x 16
    for (int code = 0; code < 8; ++code) {
        const int ow = swaps(code) ? 16 : 32, oh = swaps(code) ? 32 : 16;
        for (int Y = 0; Y < oh; Y += 3)
            for (int X = 0; X < ow; X += 5) {
                const ImgRect one = {X, Y, X + 1, Y + 1};
                ImgRect got;
                // A one-pixel rectangle must land on exactly one pixel although a mirror exchanges
                // its edges: code 1 with X = 0 gives left 47 and right 48. Code 3 at (5, 3) gives
                // x = 16 + 3 = 19 and y = 23 - 5 = 18.
                ImgJpegTransform_MapRect(code, &src, &one, &got);
                const ImgPoint want = source_of(code, src, X, Y);
                ASSERT_EQ(got.left, want.x) << "code " << code << " at " << X << "," << Y;
                ASSERT_EQ(got.top, want.y) << "code " << code << " at " << X << "," << Y;
                ASSERT_EQ(got.right - got.left, 1);
                ASSERT_EQ(got.bottom - got.top, 1);
            }
        // a whole MCU keeps its size, its sides exchanged by a quarter turn
        const ImgRect block = {8, 0, 16, 16};
        ImgRect got;
        // The 8 x 16 block fits into both output shapes. With code 3 its columns 8-15 come from
        // source rows 15 down to 8 and its rows 0-15 from source columns 16-31, so the result is
        // {16, 8, 32, 16}.
        ImgJpegTransform_MapRect(code, &src, &block, &got);
        EXPECT_EQ(got.right - got.left, swaps(code) ? 16 : 8) << code;
        EXPECT_EQ(got.bottom - got.top, swaps(code) ? 8 : 16) << code;
        EXPECT_GE(got.left, src.left);
        EXPECT_LE(got.right, src.right);
        EXPECT_GE(got.top, src.top);
        EXPECT_LE(got.bottom, src.bottom);
    }
}

/* A block of distinct samples, rows padded to 4 bytes. */
std::vector<uint8_t> block(int w, int h, int bpp, int *stride)
{
    *stride = ((w * bpp * 8 + 31) / 32) * 4;
    // Padding stays 0. The 5 x 3 blocks with 3 channels reach at most 14 + 120 = 134, so no sample
    // wraps round in its byte.
    std::vector<uint8_t> b((size_t)*stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c)
                b[(size_t)y * *stride + x * bpp + c] = (uint8_t)(y * w + x + 60 * c);
    return b;
}

TEST(ImgJpegTransform, PixelsTurnBlocksAsTheTableSays)
{
    for (int bits : {8, 24}) {
        const int bpp = bits / 8, w = 5, h = 3;
        int stride = 0;
        const std::vector<uint8_t> src = block(w, h, bpp, &stride);
        const ImgRect whole = {0, 0, w, h};
        for (int code = 0; code < 8; ++code) {
            const int ow = swaps(code) ? h : w, oh = swaps(code) ? w : h;
            // Turned rows have their own length and padding: 3 pixels of 24 bits take 9 bytes,
            // padded to 12, while the source rows of 5 pixels take 16.
            const int outStride = swaps(code) ? ((ow * bits + 31) / 32) * 4 : stride;
            std::vector<uint8_t> dst((size_t)outStride * oh + 16, 0);
            ASSERT_EQ(ImgJpegTransform_Pixels(src.data(), dst.data(), w, h, stride, code, bits), 0);
            for (int Y = 0; Y < oh; ++Y)
                for (int X = 0; X < ow; ++X) {
                    const ImgPoint p = source_of(code, whole, X, Y);
                    for (int c = 0; c < bpp; ++c)
                        ASSERT_EQ(dst[(size_t)Y * outStride + X * bpp + c], src[(size_t)p.y * stride + p.x * bpp + c])
                            << "bits " << bits << " code " << code << " at " << X << "," << Y;
                }
        }
    }
    int stride = 0;
    std::vector<uint8_t> src = block(4, 4, 1, &stride), dst(64);
    // Three calls answered with -1: a code past 7, a depth of 16 bits, and a stride of 2 bytes
    // that cannot hold a row of 4.
    EXPECT_EQ(ImgJpegTransform_Pixels(src.data(), dst.data(), 4, 4, stride, 8, 8), -1);
    EXPECT_EQ(ImgJpegTransform_Pixels(src.data(), dst.data(), 4, 4, stride, 1, 16), -1);
    EXPECT_EQ(ImgJpegTransform_Pixels(src.data(), dst.data(), 4, 4, 2, 1, 8), -1);
}

/* The code of a mirror kind and an angle is the turn followed by the mirror. */
TEST(ImgJpegTransform, MirrorAngleCodesTurnThenMirror)
{
    const int w = 5, h = 3;
    int stride = 0;
    const std::vector<uint8_t> src = block(w, h, 1, &stride);
    auto apply = [](const std::vector<uint8_t> &in, int iw, int ih, int code, int *ow, int *oh) {
        const int inStride = ((iw * 8 + 31) / 32) * 4;
        *ow = swaps(code) ? ih : iw;
        *oh = swaps(code) ? iw : ih;
        // The padding starts at 0 here and in the source block, so the test can compare whole
        // vectors and not just the pixels.
        std::vector<uint8_t> out((size_t)(((*ow * 8 + 31) / 32) * 4) * *oh, 0);
        EXPECT_EQ(ImgJpegTransform_Pixels(in.data(), out.data(), iw, ih, inStride, code, 8), 0);
        return out;
    };
    for (int kind = 0; kind < 4; ++kind)
        for (int angle = 0; angle < 360; angle += 90) {
            int tw, th, mw, mh, cw, ch;
            const std::vector<uint8_t> turnedImg = apply(src, w, h, ImgJpegTransform_FromMirrorAngle(0, angle), &tw, &th);
            // The order matters. For kind 1 and angle 90, output (0, 0) comes from (0, 4) of the
            // turned picture, which is source pixel (4, 2), as code 7 says. Mirroring before the
            // turn would take it from (0, 0).
            const std::vector<uint8_t> both = apply(turnedImg, tw, th, ImgJpegTransform_FromMirrorAngle(kind, 0), &mw, &mh);
            const std::vector<uint8_t> once = apply(src, w, h, ImgJpegTransform_FromMirrorAngle(kind, angle), &cw, &ch);
            EXPECT_EQ(cw, mw);
            EXPECT_EQ(ch, mh);
            EXPECT_EQ(once, both) << "kind " << kind << " angle " << angle;
        }
    EXPECT_EQ(ImgJpegTransform_FromMirrorAngle(3, 180), 0);
    EXPECT_EQ(ImgJpegTransform_FromMirrorAngle(1, 90), 7);
    // An unknown kind, an angle that is no quarter turn and a negative angle give 0 as well, so
    // the answer alone does not tell them from a plain copy.
    EXPECT_EQ(ImgJpegTransform_FromMirrorAngle(4, 90), 0);
    EXPECT_EQ(ImgJpegTransform_FromMirrorAngle(0, 45), 0);
    EXPECT_EQ(ImgJpegTransform_FromMirrorAngle(0, -90), 0);
}

TEST(ImgJpegTransform, AlignRectToTheMcuGrid)
{
    // a 100 x 70 picture with 16 x 16 MCUs holds 96 x 64 pixels of whole MCUs
    const struct {
        const char *what;
        bool hasRect;
        ImgRect rect;
        int kind, angle, snap;
        // Where this is 0, the rectangle and the three outputs must be left as they were, hence
        // the -1 values in those rows.
        int ok;
        ImgRect aligned;
        int code, ow, oh;
    } cases[] = {
        {"whole picture", false, {}, 0, 0, 0, 1, {}, 0, 96, 64},
        {"whole picture turned", false, {}, 0, 90, 0, 1, {}, 3, 64, 96},
        {"rectangle on the grid", true, {16, 16, 48, 32}, 2, 0, 0, 1, {16, 16, 48, 32}, 1, 32, 16},
        {"rectangle off the grid without snap", true, {10, 16, 48, 32}, 0, 0, 0, 0, {10, 16, 48, 32}, -1, -1, -1},
        {"snapped within the whole MCUs", true, {10, 20, 90, 70}, 0, 270, 1, 1, {0, 16, 96, 64}, 5, 48, 96},
        {"on the grid but past the whole MCUs", true, {96, 0, 112, 16}, 0, 0, 0, 0, {96, 0, 112, 16}, -1, -1, -1},
        {"snapped to nothing", true, {97, 10, 99, 12}, 0, 0, 1, 0, {97, 10, 99, 12}, -1, -1, -1},
    };
    // The snapped case goes 10 to 0, 20 to 16, 90 to 96 and 70 to 80, cut back to 64; the 96 x 48
    // result turned by 270 degrees is 48 x 96. {97, 10, 99, 12} snaps to left 96 and right 112,
    // cut back to 96, so nothing is left.
    for (const auto &c : cases) {
        ImgRect r = c.rect;
        int code = -1;
        int32_t ow = -1, oh = -1;
        EXPECT_EQ(ImgJpegTransform_AlignRect(100, 70, 16, 16, c.hasRect ? &r : nullptr, c.kind, c.angle, c.snap,
                                             &code, &ow, &oh),
                  c.ok)
            << c.what;
        if (c.hasRect) {
            EXPECT_EQ(r.left, c.aligned.left) << c.what;
            EXPECT_EQ(r.top, c.aligned.top) << c.what;
            EXPECT_EQ(r.right, c.aligned.right) << c.what;
            EXPECT_EQ(r.bottom, c.aligned.bottom) << c.what;
        }
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(ow, c.ow) << c.what;
        EXPECT_EQ(oh, c.oh) << c.what;
    }
    // An MCU width of 0 is refused, and so is an 8 x 8 picture, which holds no whole 16 x 16 MCU
    // even with snap.
    EXPECT_EQ(ImgJpegTransform_AlignRect(100, 70, 0, 16, nullptr, 0, 0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ImgJpegTransform_AlignRect(8, 8, 16, 16, nullptr, 0, 0, 1, nullptr, nullptr, nullptr), 0);
    // a rectangle reaching the end of the number range is refused, not wrapped round onto the grid
    ImgRect far = {0, 0, INT32_MAX, INT32_MAX - 1};
    // Rounding 2147483647 up to a multiple of 16 would give 2147483648, one more than an int32_t
    // holds.
    EXPECT_EQ(ImgJpegTransform_AlignRect(100, 60, 16, 16, &far, 0, 0, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(far.right, INT32_MAX);
}

} // namespace
