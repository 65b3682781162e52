// Brightness and contrast, colour balance and the negative: whole images in tiles against the
// numpy reference of their formulas and ImageMagick's -negate; the row filters on bands.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imglut.h"
#include "imgsepia.h"
#include "imgtestutil.h"

namespace {

// Checks the filters for brightness and contrast, colour balance, negative, solarize and sepia, on
// whole images cut into tiles and on single bands of rows. The Lut fixture makes one noise picture
// and has the reference results written to its own directory; a test then builds an image, runs a
// filter and compares the bytes. Pixels are held blue first, while the files exchanged with
// ImageMagick are red first, so the channels are swapped on the way out and back. The row
// functions are also called directly, with their own stride and with rows to leave alone at either
// end.
const int W = 131, H = 67;

struct Lut : ::testing::Test {
    ImgLibrary *lib = nullptr;
    std::vector<uint8_t> pic;
    PeerDir dir;
    void SetUp() override
    {
        ASSERT_EQ(ImgLib_Create(&lib), 0);
        pic = noisePicture((size_t)W * H * 3, 35);
        ASSERT_TRUE(runWholeReference(dir, pic, W, H));
    }
    void TearDown() override { ImgLib_Destroy(lib); }
    // The picture is no multiple of 16 or 50 either way (131 = 8 * 16 + 3, 67 = 4 * 16 + 3), so
    // the right and bottom tiles are partial. With 256 it fits in one tile. The result must not
    // depend on the tile size.
    ImgImage *make(int tile) { return imageFrom(lib, pic, W, H, 24, tile); }
    static std::vector<uint8_t> pixels(ImgImage *img) { return imagePixels(img); }
};

TEST_F(Lut, BrightnessContrastAndColourBalanceMatchTheReference)
{
    // Each pair is part of the name of its reference file, such as bc_-20_60, so a new pair needs
    // a file of that name in the fixture's directory.
    struct BC {
        int b, c;
    } const bcs[] = {{0, 0}, {200, 0}, {0, 127}, {-128, 0}, {40, -128}, {-20, 60}};
    for (int tile : {16, 256})
        for (const BC &c : bcs) {
            ImgImage *img = make(tile);
            ASSERT_EQ(ImgLut_BrightnessContrastImage(img, c.b, c.c, nullptr, nullptr), 0);
            EXPECT_EQ(pixels(img), readFile(dir.path("bc_" + std::to_string(c.b) + "_" + std::to_string(c.c))))
                << c.b << "," << c.c;
            ImgImage_Destroy(img);
        }
    struct CB {
        int r, g, b;
    } const cbs[] = {{50, 0, 0}, {0, -100, 30}, {-7, 100, -55}};
    for (const CB &c : cbs) {
        ImgImage *img = make(50);
        ASSERT_EQ(ImgLut_ColorBalanceImage(img, c.r, c.g, c.b, nullptr, nullptr), 0);
        EXPECT_EQ(pixels(img), readFile(dir.path("cb_" + std::to_string(c.r) + "_" + std::to_string(c.g) + "_" +
                                                  std::to_string(c.b))));
        ImgImage_Destroy(img);
    }
    ImgImage *img = make(50);
    // Both ends of the range, -100 and 100, are used above; 101 is the first value refused. A null
    // image, in the next call, counts as success for brightness and contrast.
    EXPECT_EQ(ImgLut_ColorBalanceImage(img, 101, 0, 0, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgLut_BrightnessContrastImage(nullptr, 1, 1, nullptr, nullptr), 0);
    ImgImage_Destroy(img);
    ImgImage *grey = nullptr;
    ASSERT_EQ(ImgImage_Create(lib, 4, 4, 8, 100, 100, 16, 1, &grey), 0);
    EXPECT_EQ(ImgLut_ColorBalanceImage(grey, 10, 0, 0, nullptr, nullptr), IMG_ERR_DEPTH);
    ImgImage_Destroy(grey);
}

TEST_F(Lut, NegativeMatchesImageMagick)
{
    Picture rgb;
    rgb.width = W;
    rgb.height = H;
    rgb.px = pic;
    // Swaps blue and red, because a PPM file stores red first.
    for (size_t i = 0; i < rgb.px.size(); i += 3)
        std::swap(rgb.px[i], rgb.px[i + 2]);
    writePnm(dir.path("in.ppm"), rgb);
    ASSERT_EQ(runPeer("convert '" + dir.path("in.ppm") + "' -negate '" + dir.path("neg.ppm") + "'"), 0);
    Picture want;
    ASSERT_TRUE(readPnm(dir.path("neg.ppm"), want));
    for (int tile : {16, 256}) {
        ImgImage *img = make(tile);
        ASSERT_EQ(ImgFx_Negative(img, nullptr, nullptr), 0);
        std::vector<uint8_t> got = pixels(img);
        for (size_t i = 0; i < got.size(); i += 3)
            std::swap(got[i], got[i + 2]);
        EXPECT_EQ(got, want.px) << "tile " << tile;
        ASSERT_EQ(ImgFx_Negative(img, nullptr, nullptr), 0);
        EXPECT_EQ(pixels(img), pic); // twice restores the picture
        // a cancel at the first report leaves exactly one tile changed
        auto cancel = [](int, void *) { return 0; };
        // The image equals pic again at this point, so the bytes that differ afterwards come from
        // this run alone. A callback returning 0 cancels, even when the single 256 tile has
        // already covered the whole picture.
        EXPECT_EQ(ImgFx_Negative(img, cancel, nullptr), IMG_ERR_CANCELLED);
        std::vector<uint8_t> after = pixels(img);
        int changed = 0;
        for (size_t i = 0; i < after.size(); ++i)
            changed += after[i] != pic[i];
        // The tile is clipped to the picture: 16 * 16 * 3 = 768 bytes, or 131 * 67 * 3 = 26,331
        // for tile size 256. A negated byte never equals the old one, since 255 - v = v has no
        // whole solution (127 becomes 128), so the count shows how much of the tile was reached.
        int firstTile = std::min(tile, W) * std::min(tile, H) * 3;
        EXPECT_LE(changed, firstTile);
        EXPECT_GT(changed, firstTile * 9 / 10);
        ImgImage_Destroy(img);
    }
}

TEST_F(Lut, SolarizeMatchesImageMagick)
{
    Picture rgb;
    rgb.width = W;
    rgb.height = H;
    rgb.px = pic;
    for (size_t i = 0; i < rgb.px.size(); i += 3)
        std::swap(rgb.px[i], rgb.px[i + 2]);
    writePnm(dir.path("in.ppm"), rgb);
    ASSERT_EQ(runPeer("convert '" + dir.path("in.ppm") + "' -solarize 50% '" + dir.path("sol.ppm") + "'"), 0);
    Picture want;
    ASSERT_TRUE(readPnm(dir.path("sol.ppm"), want));
    for (int tile : {16, 256}) {
        ImgImage *img = make(tile);
        ASSERT_EQ(ImgFx_Solarize(img, nullptr, nullptr), 0);
        std::vector<uint8_t> got = pixels(img);
        for (size_t i = 0; i < got.size(); i += 3)
            std::swap(got[i], got[i + 2]);
        EXPECT_EQ(got, want.px) << "tile " << tile;
        ImgImage_Destroy(img);
    }
    ImgLut *table = nullptr;
    ImgMargins m;
    ASSERT_EQ(ImgFx_SolarizeCreate(&table, &m), 0);
    // Levels up to 127 stay and those from 128 on become 255 - v: 128 gives 127, 200 gives 55, 255
    // gives 0. No result is above 127, so the second pass finds nothing to change.
    std::vector<uint8_t> row = {127, 128, 200, 255};
    ASSERT_EQ(ImgFx_SolarizeRow(table, row.data(), 4, 1, 8, 4, 0, 0, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(row, (std::vector<uint8_t>{127, 127, 55, 0}));
    ASSERT_EQ(ImgFx_SolarizeRow(table, row.data(), 4, 1, 8, 4, 0, 0, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(row, (std::vector<uint8_t>{127, 127, 55, 0})); // twice does not restore
    EXPECT_EQ(ImgFx_SolarizeRow(table, row.data(), 4, 1, 16, 4, 0, 0, 0, 1, nullptr, nullptr), IMG_ERR_DEPTH);
    ImgFx_SolarizeFree(table);
    ImgFx_SolarizeFree(nullptr);
}

TEST_F(Lut, SepiaMatchesTheReferenceAsImageAndBand)
{
    std::vector<uint8_t> want = readFile(dir.path("sepia"));
    for (int tile : {16, 256}) {
        ImgImage *img = make(tile);
        std::vector<int> seen;
        // The lambda captures nothing, so that it can be passed as a plain function pointer; the
        // vector travels through the user pointer. Returning 1 lets the filter go on.
        auto record = [](int p, void *u) {
            static_cast<std::vector<int> *>(u)->push_back(p);
            return 1;
        };
        ASSERT_EQ(ImgFx_Sepia(img, record, &seen), 0);
        EXPECT_EQ(pixels(img), want) << "tile " << tile;
        EXPECT_EQ(seen.back(), 100);
        ImgImage_Destroy(img);
    }
    // the band filter over the whole picture as one band, and over its middle rows only
    ImgFxSepiaRecord *rec = nullptr;
    // Starting at -1 shows whether Create fills the margins in: untouched ones would add up to -2.
    // Zero means that the filter needs no neighbouring rows.
    ImgMargins m = {-1, -1};
    ASSERT_EQ(ImgFx_SepiaCreate(&rec, &m), 0);
    EXPECT_EQ(m.above + m.below, 0);
    std::vector<uint8_t> band = pic;
    std::vector<int> seen;
    auto record = [](int p, void *u) {
        static_cast<std::vector<int> *>(u)->push_back(p);
        return 1;
    };
    // The stride is 131 * 3 = 393 bytes, without padding to a multiple of four, so the filter has
    // to step by the stride it is given.
    ASSERT_EQ(ImgFx_SepiaRow(rec, band.data(), W, H, 24, W * 3, 0, 0, 0, H, record, &seen), 0);
    EXPECT_EQ(band, want);
    EXPECT_EQ(seen.back(), 100);
    band = pic;
    // The arguments 2 and 3 are the rows to leave alone at the top and bottom of the band; the
    // loop below expects those from pic and the others from the reference.
    ASSERT_EQ(ImgFx_SepiaRow(rec, band.data(), W, H, 24, W * 3, 2, 3, 0, H, nullptr, nullptr), 0);
    for (int y = 0; y < H; ++y) {
        const std::vector<uint8_t> &ref = (y < 2 || y >= H - 3) ? pic : want;
        ASSERT_EQ(memcmp(&band[(size_t)y * W * 3], &ref[(size_t)y * W * 3], W * 3), 0) << "row " << y;
    }
    EXPECT_EQ(ImgFx_SepiaRow(rec, band.data(), W, H, 8, W, 0, 0, 0, H, nullptr, nullptr), IMG_ERR_DEPTH);
    // The tint holds three tables of 256 entries one after the other, so 0, 256 and 512 are the
    // entries for level 0.
    EXPECT_EQ(rec->tint[0] + rec->tint[256] + rec->tint[512], 0); // level 0 stays black
    ImgFx_SepiaFree(rec);
    ImgFx_SepiaFree(nullptr);
    // pure primaries become level 127 in the grey step
    std::vector<uint8_t> primaries = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    // Lightness is the mean of the largest and the smallest channel: (255 + 0) / 2 = 127 after
    // truncation, the same for red, green and blue. The step needs no record, hence the null.
    ASSERT_EQ(ImgFx_GreyByLightnessRows(nullptr, primaries.data(), 3, 1, 24, 9, 0, 0, 0, 1, nullptr, nullptr), 0);
    for (uint8_t v : primaries)
        EXPECT_EQ(v, 127);
    int r = 255, b = 0;
    // Red and blue are overwritten with hue and saturation, while green goes in by value.
    ImgColor_RgbToHsl(&r, 0, &b);
    EXPECT_EQ(r, 0);   // hue of red
    EXPECT_EQ(b, 255); // full saturation
    ImgImage *grey = nullptr;
    ASSERT_EQ(ImgImage_Create(lib, 4, 4, 8, 100, 100, 16, 1, &grey), 0);
    EXPECT_EQ(ImgFx_Sepia(grey, nullptr, nullptr), IMG_ERR_DEPTH);
    ImgImage_Destroy(grey);
}

TEST(LutRows, TablesAndBandsOfRows)
{
    ImgLut *lut = nullptr;
    ImgMargins m = {-1, -1};
    // Full contrast turns the table into a step between 127 and 128.
    ASSERT_EQ(ImgLut_CreateBrightnessContrast(0, 127, &lut, &m), 0);
    EXPECT_EQ(m.above + m.below, 0);
    EXPECT_EQ(lut->table[127], 0);
    EXPECT_EQ(lut->table[128], 255);
    // a bottom-up band (negative stride) with one row skipped at each end
    std::vector<uint8_t> rows = {100, 200, 0, 0, 100, 200, 0, 0, 100, 200, 0, 0, 100, 200, 0, 0};
    std::vector<int> seen;
    auto record = [](int p, void *u) {
        static_cast<std::vector<int> *>(u)->push_back(p);
        return 1;
    };
    // The band starts at the last row in memory and walks back 4 bytes at a time. The first and
    // last rows are skipped; in the two between, 100 becomes 0 and 200 becomes 255, and these two
    // rows give the reports 50 and 100.
    ASSERT_EQ(ImgLut_Apply(lut, rows.data() + 12, 2, 4, 8, -4, 1, 1, 0, 4, record, &seen), 0);
    EXPECT_EQ(rows, (std::vector<uint8_t>{100, 200, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 100, 200, 0, 0}));
    EXPECT_EQ(seen, (std::vector<int>{50, 100}));
    EXPECT_EQ(ImgLut_Apply(lut, rows.data(), 2, 4, 16, 4, 0, 0, 0, 4, nullptr, nullptr), IMG_ERR_DEPTH);
    ImgLut_Free(lut);
    ImgLut_Free(nullptr);

    ImgColorBalance *cb = nullptr;
    ASSERT_EQ(ImgLut_CreateColorBalance(50, 0, 0, &cb, &m), 0);
    // Red is the third byte of each pixel. A balance of 50 scales it by half as much again instead
    // of adding 50: 100 becomes 150, and 200 would be 300 and is held at 255.
    std::vector<uint8_t> px = {10, 20, 100, 10, 20, 200};
    ASSERT_EQ(ImgLut_ApplyColorBalance(cb, px.data(), 2, 1, 24, 6, 0, 0, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{10, 20, 150, 10, 20, 255}));
    EXPECT_EQ(ImgLut_ApplyColorBalance(cb, px.data(), 2, 1, 8, 6, 0, 0, 0, 1, nullptr, nullptr), IMG_ERR_DEPTH);
    EXPECT_EQ(ImgLut_ApplyColorBalance(nullptr, px.data(), 2, 1, 24, 6, 0, 0, 0, 1, nullptr, nullptr), IMG_ERR_ARG);
    ImgLut_FreeColorBalance(cb);

    // A non-null start value proves that Create itself writes the null. The negative needs no
    // table, so the row function accepts that null as its record.
    void *neg = (void *)1;
    ASSERT_EQ(ImgFx_NegativeCreate(&neg, &m), 0);
    EXPECT_EQ(neg, nullptr);
    // The width is 3 in a stride of 4, so the last byte is padding and must keep its 9, while 7
    // becomes 255 - 7 = 248.
    std::vector<uint8_t> grey = {0, 255, 7, 9};
    ASSERT_EQ(ImgFx_NegativeRow(neg, grey.data(), 3, 1, 8, 4, 0, 0, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(grey, (std::vector<uint8_t>{255, 0, 248, 9}));
    EXPECT_EQ(ImgFx_NegativeRow(neg, grey.data(), 3, 1, 32, 4, 0, 0, 0, 1, nullptr, nullptr), IMG_ERR_DEPTH);
    ImgFx_NegativeFree(neg);
}

} // namespace
