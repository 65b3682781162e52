// Row conversions between depths: each conversion's cases worked by hand, one row per code, and round
// trips through the palettes the quantiser builds (24 to 8 and 4 bits by look-up, 8 to 4 by the
// spread reduction) that come back near the picture's own colours.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imgcvt.h"

namespace {

struct Case {
    uint32_t code;
    std::vector<uint8_t> src;
    int count;
    std::vector<uint8_t> want;
};

std::vector<uint8_t> convert(uint32_t code, const std::vector<uint8_t> &src, int count, size_t outBytes,
                             const ImgPaletteEntry *source = nullptr)
{
    ImgConverter *c = nullptr;
    EXPECT_EQ(ImgCvt_Create(code, 0, source, nullptr, &c), 0);
    std::vector<uint8_t> out(outBytes, 0xAA);
    ImgCvt_ConvertRow(src.data(), out.data(), count, c);
    ImgCvt_Free(c);
    return out;
}

TEST(ImgCvt, ConversionsByHand)
{
    ImgPaletteEntry pal[256] = {};
    pal[1] = {0x1F, 0x80, 0xF0, 0};   // blue, green, red
    pal[2] = {0, 0, 255, 0};          // pure red: black by the palette decision (86 of 255)
    pal[3] = {0, 255, 255, 0};        // yellow: white
    const Case cases[] = {
        {0x10004, {0xB0}, 5, {0x10, 0x11, 0x00}},
        {0x10008, {0xB0}, 5, {1, 0, 1, 1, 0}},
        {0x1000C, {0x80}, 2, {0xFF, 0x0F, 0, 0}},
        {0x10010, {0x40}, 2, {0, 0, 0xFF, 0x7F}},
        {0x40008, {0x3A, 0x50}, 3, {3, 10, 5}},
        {0x4000C, {0x10}, 2, {0x81, 0x0F, 0, 0}},   // entry 1: 0xF81; entry 0: black
        {0x80010, {1}, 1, {0x03, 0x7A}},            // 30 << 10 | 16 << 5 | 3
        {0x80001, {2, 3, 1, 0, 3, 3, 3, 3, 3}, 9, {0x6F, 0x80}}, // 0 1 1 0 1 1 1 1 | 1, unused bits clear
        {0xC0010, {0x8F, 0x0F}, 1, {0x1E, 0x7A}},   // 0xF8F: 30, 16, 30 in 5-5-5
        {0x10000C, {0x01, 0x7E}, 1, {0x80, 0x0F}},  // 5-5-5 (31, 16, 1): 0xF80
        {0x18000C, {0x1F, 0x80, 0xFF}, 1, {0x81, 0x0F}},
        {0x180010, {250, 3, 255}, 1, {0x3F, 0xF8}}, // rounded 5-6-5, held at 255 before the shift
        {0x180001, {0, 0, 255, 150, 150, 150}, 2, {0x40}}, // red weighs 76 here: black; grey 150 white
        {0xC0001, {0xFF, 0x0F, 0x00, 0x08}, 2, {0x80}},   // white; red 8 alone: 2 of 8, black
        {0x100001, {0xFF, 0x7F}, 1, {0x80}},
    };
    for (const Case &k : cases) {
        std::vector<uint8_t> got = convert(k.code, k.src, k.count, k.want.size(), pal);
        EXPECT_EQ(got, k.want) << std::hex << k.code;
    }
    // a row of 4-bit pixels ends in the high nibble of its last byte; the next byte is untouched
    std::vector<uint8_t> got = convert(0x10004, {0xE0}, 3, 3, pal);
    EXPECT_EQ(got, (std::vector<uint8_t>{0x11, 0x10, 0xAA}));
    // an unknown pair writes nothing
    got = convert(0x180007, {1, 2, 3}, 1, 2, pal);
    EXPECT_EQ(got, (std::vector<uint8_t>{0xAA, 0xAA}));
}

std::vector<uint8_t> photo(int n, unsigned seed, int levels)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> p((size_t)n * 3);
    for (int i = 0; i < n; ++i) {
        int k = (int)(rng() % (unsigned)levels);
        p[3 * i] = (uint8_t)(k * 37 % 256), p[3 * i + 1] = (uint8_t)(k * 91 % 256), p[3 * i + 2] = (uint8_t)(255 - k * 13 % 256);
    }
    return p;
}

// 24 to 8 and 4 bits by the table the palette build fills, back to 24 through that palette.
TEST(ImgCvt, NarrowingThroughTheBuiltPaletteComesBackNearby)
{
    const int n = 500;
    struct Step {
        uint32_t code, back;
        int levels, tolerance;
    } const steps[] = {{0x180008, 0x80018, 40, 16}, {0x180004, 0x40018, 12, 48}};
    for (const Step &s : steps) {
        std::vector<uint8_t> pic = photo(n, 3, s.levels);
        ImgConverter *c = nullptr;
        ImgPaletteEntry target[256] = {};
        ASSERT_EQ(ImgCvt_Create(s.code, 0, nullptr, target, &c), 0);
        ASSERT_EQ(ImgCvt_AddHistogram(pic.data(), n, c), 0);
        ASSERT_EQ(ImgCvt_BuildPalette(c), 0);
        ImgPaletteEntry *pal = nullptr;
        int count = 0;
        ASSERT_EQ(ImgCvt_GetPalette(c, &pal, &count), 0);
        std::vector<uint8_t> narrow((size_t)n, 0);
        ImgCvt_ConvertRow(pic.data(), narrow.data(), n, c);
        ImgConverter *w = nullptr;
        ASSERT_EQ(ImgCvt_Create(s.back, 0, pal, nullptr, &w), 0);
        std::vector<uint8_t> wide((size_t)n * 3, 0);
        ImgCvt_ConvertRow(narrow.data(), wide.data(), n, w);
        int worst = 0;
        for (int i = 0; i < n * 3; ++i)
            worst = std::max(worst, abs(wide[i] - pic[i]));
        EXPECT_LE(worst, s.tolerance) << std::hex << s.code;
        ImgCvt_Free(w);
        ImgCvt_Free(c);
    }
}

// 8 to 4 bits: the 256 greys reduced to 16 spread picks; every pixel takes the pick nearest its grey.
TEST(ImgCvt, EightToFourThroughTheSpreadPicks)
{
    ImgPaletteEntry greys[256], picks[256] = {};
    for (int i = 0; i < 256; ++i)
        greys[i] = {(uint8_t)i, (uint8_t)i, (uint8_t)i, 0};
    ImgConverter *c = nullptr;
    ASSERT_EQ(ImgCvt_Create(0x80004, 0, greys, picks, &c), 0);
    std::vector<uint8_t> row(256), out(128);
    for (int i = 0; i < 256; ++i)
        row[i] = (uint8_t)i;
    ImgCvt_ConvertRow(row.data(), out.data(), 256, c);
    for (int i = 0; i < 256; ++i) {
        int nibble = i & 1 ? out[i >> 1] & 15 : out[i >> 1] >> 4, nearest = 255;
        for (int k = 0; k < 16; ++k)
            nearest = std::min(nearest, abs(picks[k].green - i));
        EXPECT_EQ(abs(picks[nibble].green - i), nearest) << i;
    }
    ImgCvt_Free(c);
}

} // namespace
