// The converters' colour quantiser: the built palettes' edge cases, and pictures mapped through
// the median-cut and popularity palettes compared with PIL's own quantiser on the same picture.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <array>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "codecpeer.h"
#include "imgcvt.h"

namespace {

struct Cvt {
    ImgConverter *c = nullptr;
    ImgPaletteEntry target[256];
    Cvt(uint32_t code, const ImgPaletteEntry *source = nullptr)
    {
        memset(target, 0xAB, sizeof target);
        EXPECT_EQ(ImgCvt_Create(code, 0, source, target, &c), 0);
    }
    ~Cvt() { ImgCvt_Free(c); }
};

// blue, green, red rows
std::vector<uint8_t> rowOf(std::initializer_list<std::array<int, 3>> pixels)
{
    std::vector<uint8_t> row;
    for (const auto &p : pixels)
        for (int v : p)
            row.push_back((uint8_t)v);
    return row;
}

TEST(Quantiser, SingleColourMedianCut)
{
    Cvt q(0x180004);
    auto row = rowOf({{100, 100, 100}, {100, 100, 100}});
    ASSERT_EQ(ImgCvt_AddHistogram(row.data(), 2, q.c), 0);
    ASSERT_EQ(ImgCvt_BuildPalette(q.c), 0);
    ImgPaletteEntry *pal = nullptr;
    int count = 0;
    ASSERT_EQ(ImgCvt_GetPalette(q.c, &pal, &count), 0);
    EXPECT_EQ(pal, q.target);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(pal[0].red, 97);   // level 3: 3 x 32 + 1
    EXPECT_EQ(pal[0].green, 97);
    EXPECT_EQ(pal[0].blue, 97);
    EXPECT_EQ(q.c->table[ImgCvt_Cell(row.data(), 0, q.c)], 0u);
    EXPECT_EQ(ImgCvt_AddHistogram(nullptr, 1, q.c), -3);
    EXPECT_EQ(ImgCvt_GetPalette(q.c, nullptr, &count), -3);
}

TEST(Quantiser, PopularityKeepsTheMostFrequentFirstAndReports256)
{
    Cvt q(0x180008);
    auto row = rowOf({{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}, {16, 240, 16}});
    ASSERT_EQ(ImgCvt_AddHistogram(row.data(), 6, q.c), 0);
    ASSERT_EQ(ImgCvt_AddHistogram(row.data(), 3, q.c), 0);   // red counted again
    ASSERT_EQ(ImgCvt_BuildPalette(q.c), 0);
    ImgPaletteEntry *pal = nullptr;
    int count = 0;
    ASSERT_EQ(ImgCvt_GetPalette(q.c, &pal, &count), 0);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(pal[0].red, 0xF0);   // red, six times
    EXPECT_EQ(pal[0].blue, 0);
    EXPECT_EQ(pal[1].blue, 0xF0);  // blue, twice
    EXPECT_EQ(pal[2].green, 0xF0);
    EXPECT_EQ(pal[2].red, 0x10);
    EXPECT_EQ(pal[3].red, 0xAB);   // beyond the listed cells: as it was
    EXPECT_EQ(q.c->table[ImgCvt_Cell(row.data(), 5, q.c)], 2u);
}

TEST(Quantiser, SpreadReductionOfAnEvenPalette)
{
    ImgPaletteEntry source[256];
    for (auto &e : source)
        e = {10, 20, 30, 0};
    Cvt q(0x80004, source);
    EXPECT_EQ(q.c->targetCount, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(q.target[i].red, 30);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(q.c->table[i], 0u);
    // a grey ramp: each round takes the lower entry of the farthest pair among those left, so the
    // picks are greys 0 to 15, and light greys map to the lightest pick
    for (int i = 0; i < 256; ++i)
        source[i] = {(uint8_t)i, (uint8_t)i, (uint8_t)i, 0};
    Cvt g(0x80004, source);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(g.target[i].red, i);
    EXPECT_EQ(g.c->table[250], 15u);
    EXPECT_EQ(g.c->table[3], 3u);
}

// PSNR of a picture mapped through a quantiser's palette, and of PIL's quantize to as many colours.
void compare(uint32_t code, int colours, const char *method, double margin)
{
    PeerDir dir;
    const int w = 64, h = 48;
    Picture pic = makePicture(w, h, 3, 7);
    std::string pnm = dir.path("q.ppm"), out = dir.path("pil.txt");
    writePnm(pnm, pic);
    ASSERT_EQ(sh("/usr/bin/python3 -c \"import sys, math; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                 "q = im.quantize(colors=" + std::to_string(colours) + ", method=" + method + ").convert('RGB'); "
                 "a = im.tobytes(); b = q.tobytes(); m = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a); "
                 "open(sys.argv[2], 'w').write(str(10 * math.log10(255 * 255 / max(m, 1e-9))))\" " + pnm + " " + out),
              0);
    double pil = 0;
    FILE *f = fopen(out.c_str(), "r");
    ASSERT_TRUE(f);
    ASSERT_EQ(fscanf(f, "%lf", &pil), 1);
    fclose(f);
    Cvt q(code);
    std::vector<uint8_t> rows((size_t)w * h * 3);
    for (int i = 0; i < w * h; ++i)   // blue, green, red
        for (int c = 0; c < 3; ++c)
            rows[(size_t)i * 3 + c] = pic.px[(size_t)i * 3 + 2 - c];
    for (int y = 0; y < h; ++y)
        ASSERT_EQ(ImgCvt_AddHistogram(rows.data() + (size_t)y * w * 3, w, q.c), 0);
    ASSERT_EQ(ImgCvt_BuildPalette(q.c), 0);
    EXPECT_LE(q.c->targetCount, colours);
    double err = 0;
    for (int i = 0; i < w * h; ++i) {
        uint32_t index = q.c->table[ImgCvt_Cell(rows.data(), i, q.c)];
        ASSERT_LT(index, (uint32_t)colours);
        const ImgPaletteEntry &e = q.target[index];
        int got[3] = {e.blue, e.green, e.red};
        for (int c = 0; c < 3; ++c)
            err += (double)(got[c] - rows[(size_t)i * 3 + c]) * (got[c] - rows[(size_t)i * 3 + c]);
    }
    double ours = 10 * log10(255.0 * 255.0 / (err / (w * h * 3)));
    ::testing::Test::RecordProperty("ours", std::to_string(ours));
    ::testing::Test::RecordProperty("pil", std::to_string(pil));
    EXPECT_GT(ours, pil - margin) << "ours " << ours << " PIL " << pil;
}

TEST(Quantiser, MedianCutNearPil)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    compare(0x180004, 16, "Image.Quantize.MEDIANCUT", 6.0);
}

TEST(Quantiser, PopularityNearPil)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    // popularity colours are the lower corners of 4-bit cells, which caps it near 29 dB on noise
    compare(0x180008, 256, "Image.Quantize.MEDIANCUT", 10.0);
}

} // namespace
