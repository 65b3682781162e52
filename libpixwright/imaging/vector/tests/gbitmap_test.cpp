// Pixel formats, blends, spans with the clip box and clip mask, the open layer and clearing.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gbitmap.h"

namespace {

// Checks the bitmap layer on small in-memory images against exact pixel values. Each test builds a
// Surface, which owns the bytes and a GBitmap set up over them, paints through the GBitmap
// functions and reads the result back as an integer with word(). Span tests also set the clip box,
// mask or layer on the bitmap and place its cursor before painting. The wanted numbers include the
// rounding of the integer arithmetic, so a change of weights or shifts shows up here.
struct Surface {
    std::vector<uint8_t> px;
    GBitmap bm{};
    Surface(int format, int w, int h, uint8_t fill = 0)
    {
        int bpp = GBitmap_BytesPerPixel(format);
        // Eight spare bytes follow the last row and hold the same fill, so a scan of all of px
        // also covers writes just past the image.
        px.assign((size_t)w * h * bpp + 8, fill);
        // The info takes the address of px's buffer, so px must have its final size before this
        // and must not be resized afterwards.
        GBitmapInfo info{0, 0, w, h, format, w * bpp, px.data()};
        EXPECT_EQ(GBitmap_Init(&bm, &info), 1);
    }
    // Assembles the pixel lowest address first, whatever the host's byte order. A 24-bit pixel
    // stored as blue, green, red therefore reads as 0xRRGGBB, while format 32 keeps red in its
    // first byte and reads as 0x00BBGGRR.
    uint32_t word(int x, int y = 0) const
    {
        const uint8_t *p = px.data() + (size_t)y * bm.stride + (size_t)x * bm.bytesPerPixel;
        uint32_t v = 0;
        for (int i = 0; i < bm.bytesPerPixel; ++i)
            v |= (uint32_t)p[i] << (8 * i);
        return v;
    }
    uint8_t *at(int x, int y = 0) { return px.data() + (size_t)y * bm.stride + (size_t)x * bm.bytesPerPixel; }
};

TEST(GBitmap, OpaquePixelsByFormat)
{
    // Channels are cut to their top bits, not rounded: for format 16, 0xF8 >> 3 = 31, 0x84 >> 2 =
    // 33 and 0x2C >> 3 = 5 pack to 0xFC25. Format 8 keeps the red value alone, and 4128 differs
    // from 32 in its top byte, set to 0xFF.
    struct Case {
        int format;
        uint32_t want;   // (r, g, b) = (0xF8, 0x84, 0x2C) packed
    } const cases[] = {{8, 0xF8},        {12, 0xF82},        {268, 0xF82},     {15, 0x7E05},  {16, 0xFC25},
                       {18, 62u << 12 | 33u << 6 | 11u},    {24, 0xF8842C},     {32, 0x002C84F8}, {4128, 0xFF2C84F8}, {-16, 0xFC25}};
    for (const Case &c : cases) {
        Surface s(c.format, 3, 1);
        GBitmap_WritePixel(&s.bm, 0xF8, 0x84, 0x2C);
        EXPECT_EQ(s.word(0), c.want) << c.format;
        // The neighbour must stay zero: a write wider than the format's pixel would spill into it.
        EXPECT_EQ(s.word(1), 0u);
    }
    GBitmapInfo bad{0, 0, 4, 4, 17, 16, nullptr};
    GBitmap bm;
    EXPECT_EQ(GBitmap_Init(&bm, &bad), 0);
}

TEST(GBitmap, BlendsByFormat)
{
    // The weight is alpha cut to the channel's depth, plus one. In 565, alpha 239 gives (239 >> 3)
    // + 1 = 30, and 31 * 30 >> 5 = 29. In 24-bit the weight is 129 of 256: going up, 255 * 129 >>
    // 8 = 128, but going down the negative product shifts to -129 and leaves 126, hence 0x7E and
    // not 0x7F.
    struct Case {
        const char *name;
        int format;
        uint32_t old;
        int r, g, b, alpha;
        uint32_t want;
    } const cases[] = {
        {"565 half", 16, 0x0000, 0, 0, 255, 128, 16},
        {"565 alpha 239: 30/32", 16, 0x0000, 0, 0, 255, 239, (31 * 30) >> 5},
        {"565 alpha 240 writes", 16, 0x0000, 0, 0, 255, 240, 31},
        {"grey 240 still blends", 8, 0, 255, 0, 0, 240, 240},
        {"grey 255 writes", 8, 7, 200, 0, 0, 255, 200},
        {"24 up", 24, 0x000000, 255, 255, 255, 128, 0x808080},
        {"24 down", 24, 0xFFFFFF, 0, 0, 0, 128, 0x7E7E7E},
        {"alpha 0 leaves", 24, 0x123456, 255, 255, 255, 0, 0x123456},
        {"32 is not blended", 32, 0x00010203, 255, 255, 255, 100, 0x00010203},
        {"268 is not blended", 268, 0x0123, 255, 255, 255, 100, 0x0123},
        {"444", 12, 0x000, 255, 0, 0, 128, (15 * 9 >> 4) << 8},
        {"555", 15, 0x0000, 0, 255, 0, 64, (31 * 9 >> 5) << 5},
        {"4128 over clear", 4128, 0x00000000, 200, 100, 50, 128, 0x80193264},
        {"4128 over half", 4128, 0x80000000, 200, 100, 50, 128, 0xC0193264},
        {"666 half white", 18, 0x000000, 255, 255, 255, 128, (32u << 12) | (32u << 6) | 32u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(c.format, 1, 1);
        for (int i = 0; i < s.bm.bytesPerPixel; ++i)
            s.px[(size_t)i] = (uint8_t)(c.old >> (8 * i));
        GBitmap_Blend(&s.bm, c.r, c.g, c.b, c.alpha, s.at(0));
        EXPECT_EQ(s.word(0), c.want);
    }
}

TEST(GBitmap, SolidSpansClipAndMoveTheCursor)
{
    // Both are pure red and differ only in the fourth byte, the alpha.
    const uint8_t opaque[4] = {255, 0, 0, 255}, faint[4] = {255, 0, 0, 100};
    struct Case {
        const char *name;
        int format, row, x, xLast;
        const uint8_t *colour;
        const char *want;   // per column of row 0: '#' written, '.' untouched, '~' blended
    } const cases[] = {
        {"inside", 24, 0, 2, 4, opaque, "..###..."},
        {"left of the clip", 24, 0, -3, 2, opaque, ".##....."},
        {"right of the clip", 24, 0, 5, 12, opaque, ".....##."},
        {"row outside the clip", 24, 1, 0, 7, opaque, "........"},
        {"faint", 24, 0, 0, 2, faint, ".~~....."},
        {"32 opaque", 32, 0, 2, 3, opaque, "..##...."},
        {"32 faint", 32, 0, 2, 3, faint, "........"},
        {"268 faint", 268, 0, 2, 3, faint, "........"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(c.format, 8, 3);
        // Both clip edges are inclusive: columns 1 to 6 may be painted, so a span from 5 to 12
        // writes just 5 and 6.
        s.bm.clipLeft = 1;
        s.bm.clipRight = 6;
        s.bm.clipTop = 0;
        s.bm.clipBottom = 0;
        GBitmap_StartRow(&s.bm, c.row);
        GBitmap_MoveCursorTo(&s.bm, c.x);
        int32_t x = c.x;
        GBitmap_SolidSpan(&s.bm, &x, c.row, c.xLast, c.colour);
        // Position advances by the full span even where clipping or the format painted nothing;
        // otherwise the next span on the row would start in the wrong place. For the span from 5
        // to 12 the cursor ends at 13, offset 39, past the 24-byte row.
        EXPECT_EQ(x, c.xLast + 1);
        EXPECT_EQ(s.bm.cursorX, c.xLast + 1);
        EXPECT_EQ(s.bm.cursorOffset, c.row * s.bm.stride + (c.xLast + 1) * s.bm.bytesPerPixel);
        std::string got;
        for (int i = 0; i < 8; ++i) {
            uint32_t v = s.word(i, 0);
            got += v == 0 ? '.' : (c.format == 24 ? (v == 0xFF0000 ? '#' : '~') : '#');
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(GBitmap, ClipMaskScalesPaintingAndLayersTakeValues)
{
    Surface s(24, 6, 1);
    std::vector<uint8_t> maskBytes = {0, 255, 240, 128, 10, 0};
    GLayerMask mask{(int16_t)s.bm.stride, 3, 6, 0, 0, 0, 6, 1, maskBytes.data()};
    // 3-byte pixels address byte (offset * 3) >> 3: offsets 0, 3, 6, 9, 12, 15 give 0, 1, 2, 3, 4, 5
    s.bm.mask = &mask;
    const uint8_t opaque[4] = {0, 0, 200, 255};
    GBitmap_StartRow(&s.bm, 0);
    int32_t x = 0;
    GBitmap_SolidSpan(&s.bm, &x, 0, 5, opaque);
    // Mask 240 already stores the full 200, where weighting would give 200 * 241 >> 8 = 188;
    // GBitmap_Blend on a grey bitmap still blends at that alpha. Below it the weight is mask + 1:
    // 128 gives 100 and 10 gives 8.
    const uint32_t want[6] = {0, 200, 200, 200 * 129 >> 8, 200 * 11 >> 8, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.word(i) & 0xFF, want[i]) << i;

    // the open layer: alpha 255 stores, alpha 0 moves by at most one level toward the value
    Surface t(16, 4, 1);
    std::vector<uint8_t> layerBytes = {10, 200, 0, 0};
    GLayerMask layer{(int16_t)t.bm.stride, 2, 4, 0, 0, 0, 4, 1, layerBytes.data()};
    t.bm.layer = &layer;
    GBitmap_StartRow(&t.bm, 0);
    x = 0;
    // Alpha 0 still has weight 1: 10 + (90 >> 8) stays 10, while 200 + (-100 >> 8) drops to 199
    // because the shift rounds down.
    GBitmap_LayerSpan(&t.bm, &x, 0, 1, 100, 0);
    EXPECT_EQ(layerBytes[0], 10);
    EXPECT_EQ(layerBytes[1], 199);
    x = 2;
    GBitmap_MoveCursorTo(&t.bm, 2);
    GBitmap_LayerSpan(&t.bm, &x, 0, 3, 77, 255);
    EXPECT_EQ(layerBytes[2], 77);
    EXPECT_EQ(layerBytes[3], 77);
    EXPECT_EQ(t.word(0), 0u);   // layers never paint
}

// Clearing packs the colour as the bitmap's format has it: a 5-6-5 bitmap gets a 5-6-5 pixel.
TEST(GBitmap, ClearingUsesTheFormatsOwnPixel)
{
    const uint8_t colour[4] = {0x12, 0x34, 0x56, 0x78};
    // The fourth colour byte, 0x78, appears in none of the results, and a null colour clears to
    // white.
    struct Case {
        int format;
        const uint8_t *colour;
        uint32_t want;
    } const cases[] = {{16, colour, (0x12u >> 3) << 11 | (0x34u >> 2) << 5 | 0x56u >> 3},
                       {12, colour, 0x135},
                       {24, colour, 0x123456},
                       {16, nullptr, 0xFFFF},
                       {8, colour, 0x12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Surface s(c.format, 9, 5, 0xAA);
        s.bm.clipLeft = 2;
        s.bm.clipTop = 1;
        s.bm.clipRight = 20;    // beyond the bitmap: cut at its width
        s.bm.clipBottom = 2;    // inclusive
        GBitmap_FillRect(&s.bm, c.colour);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) {
                // No upper bound on x is needed, as clipRight lies beyond the nine columns.
                bool inside = x >= 2 && y >= 1 && y <= 2;
                // Cuts the fill pattern to the pixel's size: two bytes shift by 16 and leave
                // 0xAAAA.
                uint32_t aa = 0xAAAAAAAAu >> (32 - 8 * s.bm.bytesPerPixel);
                ASSERT_EQ(s.word(x, y), inside ? c.want : aa) << x << "," << y;
            }
    }
    Surface one(16, 4, 4, 0xAA);
    // With inclusive edges, four equal values select one pixel, not an empty box.
    one.bm.clipLeft = one.bm.clipRight = one.bm.clipTop = one.bm.clipBottom = 1;
    GBitmap_FillRect(&one.bm, colour);
    int changed = 0;
    for (uint8_t b : one.px)
        changed += b != 0xAA;
    // At most two, not exactly two: the colour packs to 0x11AA, whose low byte equals the fill, so
    // only one byte differs.
    EXPECT_LE(changed, 2);
    EXPECT_EQ(one.word(1, 1), (0x12u >> 3) << 11 | (0x34u >> 2) << 5 | 0x56u >> 3);
}

} // namespace
