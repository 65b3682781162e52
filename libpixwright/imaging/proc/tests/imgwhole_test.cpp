// Whole-image operations on noise pictures of odd sizes in tiles of several sizes, against the
// numpy reference written from their formulas; row unpacking, default palettes, format codes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imgwhole.h"
#include "imgtestutil.h"

namespace {

// Runs operations that change a whole image in place and compares the result with files from the
// reference script, over several tile sizes. The fixture owns the library; make and pixels carry
// packed pictures into images and back, and countCalls collects the progress percentages for the
// tests to inspect. Small cases with values worked out by hand cover depths that are refused, null
// images, tile order and cancelling. The remaining tests need no library: they call the row,
// palette, format and band functions directly on plain buffers.
struct Whole : ::testing::Test {
    ImgLibrary *lib = nullptr;
    void SetUp() override { ASSERT_EQ(ImgLib_Create(&lib), 0); }
    void TearDown() override { ImgLib_Destroy(lib); }

    ImgImage *make(const std::vector<uint8_t> &pic, int w, int h, int bpp, int tile)
    {
        return imageFrom(lib, pic, w, h, bpp, tile);
    }
    static std::vector<uint8_t> pixels(ImgImage *img) { return imagePixels(img); }
};

int countCalls(int percent, void *user)
{
    // The user pointer must be a vector of int; returning 1 lets the operation continue, where 0
    // would cancel it.
    auto *seen = static_cast<std::vector<int> *>(user);
    seen->push_back(percent);
    return 1;
}

TEST_F(Whole, OperationsMatchTheReference)
{
    const int w = 131, h = 67;
    std::vector<uint8_t> pic = noisePicture((size_t)w * h * 3, 35);
    PeerDir dir;
    ASSERT_TRUE(runWholeReference(dir, pic, w, h));
    // The optional second operation runs on the result of the first, and bpp is the depth after
    // both. Mirror then flip equals a half turn, and grey followed by RGB gives three equal
    // channels at 24 bits.
    struct Case {
        const char *name;
        int (*op)(ImgImage *, ImgProgressFn, void *);
        int (*second)(ImgImage *, ImgProgressFn, void *);
        int bpp;
    } const cases[] = {
        {"desaturate", ImgImage_Desaturate, nullptr, 24}, {"grey8", ImgImage_ToGrey8, nullptr, 8},
        {"rgb24", ImgImage_ToGrey8, ImgImage_ToRgb24, 24}, {"mirror", ImgImage_Mirror, nullptr, 24},
        {"flip", ImgImage_Flip, nullptr, 24},             {"turn180", ImgImage_Mirror, ImgImage_Flip, 24},
    };
    for (const Case &c : cases)
        for (int tile : {16, 50, 256}) {
            ImgImage *img = make(pic, w, h, 24, tile);
            std::vector<int> seen;
            ASSERT_EQ(c.op(img, countCalls, &seen), 0) << c.name;
            if (c.second) {
                ASSERT_EQ(c.second(img, nullptr, nullptr), 0) << c.name;
            }
            EXPECT_EQ(img->bpp, c.bpp) << c.name;
            EXPECT_EQ(pixels(img), readFile(dir.path(c.name))) << c.name << " tile " << tile;
            // Only the first operation reports into the list, so the final 100 is its own.
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), 100) << c.name;
            ImgImage_Destroy(img);
        }
}

TEST_F(Whole, EdgeCases)
{
    std::vector<uint8_t> green = {0, 255, 0};
    ImgImage *img = make(green, 1, 1, 24, 16);
    ImgImage *copy = nullptr;
    // The copy is taken before the original is changed, as Desaturate works in place and both
    // conversions need the same green pixel.
    ASSERT_EQ(ImgImage_Clone(img, nullptr, nullptr, &copy), 0);
    ASSERT_EQ(ImgImage_Desaturate(img, nullptr, nullptr), 0);
    // Green weighs 0.587 * 255 = 149.7. Desaturate yields 149 and ToGrey8 yields 150, so the two
    // are not interchangeable to the last unit.
    EXPECT_EQ(pixels(img), (std::vector<uint8_t>{149, 149, 149}));
    ASSERT_EQ(ImgImage_ToGrey8(copy, nullptr, nullptr), 0);
    EXPECT_EQ(pixels(copy), (std::vector<uint8_t>{150}));
    // Converting an image that is already grey succeeds and keeps it at 8 bits.
    EXPECT_EQ(ImgImage_ToGrey8(copy, nullptr, nullptr), 0);
    EXPECT_EQ(copy->bpp, 8);
    EXPECT_EQ(ImgImage_Flip(img, nullptr, nullptr), 0); // one row: nothing to do
    EXPECT_EQ(ImgImage_Mirror(img, nullptr, nullptr), 0);
    ImgImage_Destroy(img);
    ImgImage_Destroy(copy);

    ImgImage *odd = nullptr;
    ASSERT_EQ(ImgImage_Create(lib, 4, 4, 16, 100, 100, 16, 1, &odd), 0);
    EXPECT_EQ(ImgImage_ToGrey8(odd, nullptr, nullptr), IMG_ERR_DEPTH);
    EXPECT_EQ(ImgImage_Desaturate(odd, nullptr, nullptr), IMG_ERR_DEPTH);
    EXPECT_EQ(ImgImage_ToRgb24(odd, nullptr, nullptr), IMG_ERR_DEPTH);
    ImgImage_Destroy(odd);
    EXPECT_EQ(ImgImage_Mirror(nullptr, nullptr, nullptr), IMG_ERR_ARG);

    // the narrow tile comes first after a mirror
    ImgImage *wide = nullptr;
    // 300 columns in tiles of 128 are 128, 128 and 44 wide. Mirrored, the widths run 44, 128, 128,
    // so the tiles start at 0, 44 and 44 + 128 = 172.
    ASSERT_EQ(ImgImage_Create(lib, 300, 3, 8, 100, 100, 128, 1, &wide), 0);
    ASSERT_EQ(ImgImage_Mirror(wide, nullptr, nullptr), 0);
    EXPECT_EQ(wide->tiles[0].width, 44);
    EXPECT_EQ(wide->tiles[1].x, 44);
    EXPECT_EQ(wide->tiles[2].x, 172);
    ImgImage_Destroy(wide);

    // a cancel stops the operation with -5
    std::vector<uint8_t> pic(40 * 40 * 3, 7);
    ImgImage *big = make(pic, 40, 40, 24, 16);
    auto cancel = [](int, void *) { return 0; };
    // Just the error code is checked here, not the pixels a cancelled operation leaves behind;
    // Flip then runs on the same image.
    EXPECT_EQ(ImgImage_Desaturate(big, cancel, nullptr), IMG_ERR_CANCELLED);
    EXPECT_EQ(ImgImage_Flip(big, cancel, nullptr), IMG_ERR_CANCELLED);
    ImgImage_Destroy(big);
}

TEST(WholeHelpers, UnpackingPalettesAndFormats)
{
    // Samples are packed from the high bits down: 0x1B is 00 01 10 11, which scaled by 85 gives 0,
    // 85, 170, 255. Four-bit samples are multiplied by 16, so 0xF gives 240 and not 255, and of a
    // 16-bit sample the first byte counts.
    struct Case {
        int bits;
        std::vector<uint8_t> src;
        std::vector<uint8_t> grey;
    } const cases[] = {
        {2, {0x1B, 0x40}, {0, 85, 170, 255, 85, 0}},
        {1, {0xA0, 0x80}, {255, 0, 255, 0, 0, 0, 0, 0, 255}},
        {4, {0xF1, 0x80}, {240, 16, 128}},
        {8, {3, 200}, {3, 200}},
        {16, {9, 255, 77, 0}, {9, 77}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out(c.grey.size() * 3, 0xAA);
        ImgRow_UnpackToRgb24(c.src.data(), out.data(), c.bits, (int)c.grey.size());
        for (size_t i = 0; i < c.grey.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[i * 3 + k], c.grey[i]) << c.bits << " bits, sample " << i;
    }
    uint8_t untouched[3] = {1, 2, 3};
    // An unsupported bit count of 3 must leave the output as it was.
    ImgRow_UnpackToRgb24(cases[0].src.data(), untouched, 3, 1);
    EXPECT_EQ(untouched[0], 1);

    ImgPaletteEntry pal[256];
    // The fill value shows whether an entry was written; a request for 3 entries must write
    // nothing.
    memset(pal, 0x77, sizeof pal);
    ImgPal_MakeDefault(pal, 3, 1);
    EXPECT_EQ(pal[0].blue, 0x77);
    ImgPal_MakeDefault(pal, 16, 1);
    // A 16-entry grey ramp steps by 17, so entry 15 reaches 15 * 17 = 255.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pal[i].red, 17 * i);
    ImgPal_MakeDefault(pal, 2, 0);
    // The colour table is a 6 x 6 x 6 cube with red changing slowest and a step of 42: entry 188
    // is red 5, green 1, blue 2, so 210, 42, 84. The entries from 216 on lie past the cube and are
    // checked at both ends.
    EXPECT_EQ(pal[36 * 5 + 6 * 1 + 2].red, 210);
    EXPECT_EQ(pal[36 * 5 + 6 * 1 + 2].green, 42);
    EXPECT_EQ(pal[36 * 5 + 6 * 1 + 2].blue, 84);
    EXPECT_EQ(pal[216].red, 255);
    EXPECT_EQ(pal[255].blue, 255);

    struct Fmt {
        int code, depth;
    } const fmts[] = {{1, 24}, {4, 24}, {5, 16}, {6, 16}, {4101, 16}, {16, 8}, {7, 0}};
    // Code 7 stands for the unknown ones, which give depth 0.
    for (const Fmt &f : fmts)
        EXPECT_EQ(ImgFmt_Depth(f.code), f.depth) << f.code;
    EXPECT_EQ(ImgFmt_FromDepth(24, 1), 1);
    // The second argument picks between two codes of the same depth; a depth without a code, such
    // as 32, gives 0.
    EXPECT_EQ(ImgFmt_FromDepth(24, 0), 2);
    EXPECT_EQ(ImgFmt_FromDepth(16, 1), 4101);
    EXPECT_EQ(ImgFmt_FromDepth(16, 0), 5);
    EXPECT_EQ(ImgFmt_FromDepth(8, 0), 16);
    EXPECT_EQ(ImgFmt_FromDepth(32, 0), 0);
}

TEST(WholeHelpers, DesaturateBandKernel)
{
    // The pointer starts out non-null so that the null written by Create can be seen. A sum of 0
    // means the kernel asks for no neighbouring rows.
    void *ctx = (void *)1;
    int above = -1, below = -1;
    ASSERT_EQ(ImgDesat_Create(&ctx, &above, &below), 0);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(above + below, 0);
    EXPECT_EQ(ImgDesat_Create(&ctx, nullptr, &below), IMG_ERR_ARG);
    // four rows of one green pixel; rows 1 and 2 are the band's own
    std::vector<uint8_t> band = {0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0};
    // One row above and one below belong to the neighbours, so rows 0 and 3 keep their 255 while
    // the first bytes of rows 1 and 2, at 4 and 8, become 149.
    std::vector<int> seen;
    ASSERT_EQ(ImgDesat_ProcessBand(ctx, band.data(), 1, 4, 4, 24, 1, 1, countCalls, &seen), 0);
    EXPECT_EQ(band[1], 255);
    EXPECT_EQ(band[4], 149);
    EXPECT_EQ(band[8], 149);
    EXPECT_EQ(band[13], 255);
    // Progress counts rows of the whole buffer: finishing row 1 of 4 is 2 * 100 / 4 = 50, and row
    // 2 gives 75.
    EXPECT_EQ(seen, (std::vector<int>{50, 75}));
    EXPECT_EQ(ImgDesat_ProcessBand(ctx, band.data(), 1, 4, 4, 16, 0, 0, nullptr, nullptr), IMG_ERR_DEPTH);
    EXPECT_EQ(ImgDesat_ProcessBand(ctx, band.data(), 1, 4, 4, 8, 0, 0, nullptr, nullptr), 0);
    ImgDesat_Free(ctx);
}

} // namespace
