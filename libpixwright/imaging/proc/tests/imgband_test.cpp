// The band driver against the same filter run over the whole picture at once: a five-row
// vertical mean needs its margins, so any row fed without its context shows; the bands' shapes;
// the posterise tables and tile rule.
#include <gtest/gtest.h>

#include <vector>

#include "imgband.h"
#include "imgtestutil.h"

namespace {

// What the driver handed the kernel in one call. rows counts the context rows too; first and after
// are the context rows above and below; base is the image row on which the band starts.
struct Shape {
    int rows, first, after, base;
};

// Mean of the five rows around each produced row, clamped to the rows the band holds (which at
// the image's edges are all there are).
int meanKernel(void *ctx, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first, int after, int base,
               int, ImgProgressFn, void *)
{
    // The cancel and bad-margin checks pass no context, so recording is optional.
    if (ctx)
        static_cast<std::vector<Shape> *>(ctx)->push_back({rows, first, after, base});
    // Only pixel bytes are averaged; padding at the row's end is left alone.
    int bytes = width * bpp / 8;
    // Results go to a separate buffer because the rows further down still need the original values
    // of the rows above them.
    std::vector<uint8_t> out((size_t)rowBytes * rows);
    for (int y = first; y < rows - after; ++y)
        for (int i = 0; i < bytes; ++i) {
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                // With two context rows on each inner side, this clamp acts only at the image's
                // own edges. If the driver gave too few, it would repeat a wrong row and the
                // comparison with meanOfWhole would fail.
                int yy = std::min(std::max(y + dy, 0), rows - 1);
                sum += band[(size_t)yy * rowBytes + i];
            }
            out[(size_t)y * rowBytes + i] = (uint8_t)(sum / 5);
        }
    // Only the produced rows are written back; the context rows keep what the driver put there.
    for (int y = first; y < rows - after; ++y)
        memcpy(band + (size_t)y * rowBytes, &out[(size_t)y * rowBytes], bytes);
    return 0;
}

// The expected answer: the same mean over an unpadded picture, clamped to the image's height
// instead of a band's.
std::vector<uint8_t> meanOfWhole(const std::vector<uint8_t> &pic, int w, int h, int bp)
{
    std::vector<uint8_t> out(pic.size());
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * bp; ++i) {
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                sum += pic[(size_t)std::min(std::max(y + dy, 0), h - 1) * w * bp + i];
            out[(size_t)y * w * bp + i] = (uint8_t)(sum / 5);
        }
    return out;
}

TEST(ImgBand, BandsCarryTheirContext)
{
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgLib_Create(&lib), 0);
    // Two rows each way, matching the kernel's reach of dy = -2..2.
    ImgMargins m = {2, 2};
    // The heights include a single row, fewer than the margins ask for, and 67, which is no
    // multiple of the 16 rows a band produces.
    for (int h : {1, 10, 20, 40, 67})
        for (int bpp : {8, 24})
            for (int tile : {16, 50}) {
                const int w = 37;
                std::vector<uint8_t> pic = noisePicture((size_t)w * h * bpp / 8, (unsigned)h);
                ImgImage *img = imageFrom(lib, pic, w, h, bpp, tile);
                std::vector<Shape> shapes;
                std::vector<int> seen;
                // The lambda captures nothing so that it converts to a plain function pointer; the
                // list travels through the user argument. Returning 1 lets the run go on.
                auto record = [](int p, void *u) {
                    static_cast<std::vector<int> *>(u)->push_back(p);
                    return 1;
                };
                ASSERT_EQ(ImgImage_ProcessBands(img, &shapes, meanKernel, &m, record, &seen), 0);
                EXPECT_EQ(imagePixels(img), meanOfWhole(pic, w, h, bpp / 8)) << h << " rows, tile " << tile;
                EXPECT_EQ(seen.back(), 100);
                // Ten rows fit in one band, whatever the tile size.
                if (h == 10) {
                    ASSERT_EQ(shapes.size(), 1u);
                    EXPECT_EQ(shapes[0].rows, 10);
                }
                // Forty rows are produced as 16 + 16 + 8 for both tile sizes, so the bands do not
                // follow the tiles.
                if (h == 40) {
                    ASSERT_EQ(shapes.size(), 3u);
                    EXPECT_EQ(shapes[0].rows - shapes[0].first - shapes[0].after, 16);
                    EXPECT_EQ(shapes[1].rows - shapes[1].first - shapes[1].after, 16);
                    EXPECT_EQ(shapes[2].rows - shapes[2].first - shapes[2].after, 8);
                    EXPECT_EQ(shapes[1].first, 2);
                    EXPECT_EQ(shapes[1].after, 2);
                    // The second band produces from row 16 on and carries two context rows, so it
                    // starts at 16 - 2 = 14.
                    EXPECT_EQ(shapes[1].base, 14);
                }
                ImgImage_Destroy(img);
            }
    std::vector<uint8_t> pic(40 * 40, 1);
    ImgImage *img = imageFrom(lib, pic, 40, 40, 8, 16);
    // Returning 0 from the first report must stop the run and surface as IMG_ERR_CANCELLED.
    auto cancel = [](int, void *) { return 0; };
    EXPECT_EQ(ImgImage_ProcessBands(img, nullptr, meanKernel, &m, cancel, nullptr), IMG_ERR_CANCELLED);
    ImgMargins bad = {-1, 0};
    EXPECT_EQ(ImgImage_ProcessBands(img, nullptr, meanKernel, &bad, nullptr, nullptr), IMG_ERR_ARG);
    // the negative as a band filter through the driver equals the whole-image negative
    ImgMargins none = {0, 0};
    auto negative = [](void *c, uint8_t *b, int w, int r, int bpp, int rb, int f, int a, int base, int ih,
                       ImgProgressFn p, void *u) { return ImgFx_NegativeRow(c, b, w, r, bpp, rb, f, a, base, ih, p, u); };
    ASSERT_EQ(ImgImage_ProcessBands(img, nullptr, negative, &none, nullptr, nullptr), 0);
    // The cancelled run cannot have changed the picture, since the mean of ones is one, so the
    // negative is 255 - 1 = 254 everywhere.
    for (uint8_t v : imagePixels(img))
        ASSERT_EQ(v, 254);
    ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
}

// Compares small embossed pictures byte for byte with reference files, then checks a flat picture
// and how ImgEmboss_Create limits its parameters.
TEST(ImgEmboss, ModesAndDirectionsMatchTheReference)
{
    const int W = 131, H = 67, w = 23, h = 20;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * 3, 35);
    PeerDir dir;
    // The reference run fills the directory with the files that readFile loads below, so it must
    // succeed before anything else is read.
    ASSERT_TRUE(runWholeReference(dir, pic, W, H));
    std::vector<uint8_t> small((size_t)w * h * 3), grey = readFile(dir.path("grey8")), smallGrey((size_t)w * h);
    // The reference picture is 131 pixels wide and the tested one is its top left 23 by 20 corner,
    // so the two sides step by different row lengths.
    for (int y = 0; y < h; ++y) {
        memcpy(&small[(size_t)y * w * 3], &pic[(size_t)y * W * 3], w * 3);
        memcpy(&smallGrey[(size_t)y * w], &grey[(size_t)y * W], w);
    }
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgLib_Create(&lib), 0);
    // The rows cover all four modes and seven directions, with levels 1 to 3. The three numbers
    // also name the reference file: {3, 1, 4} reads emboss_3_1_4.
    struct Case {
        int level, mode, direction;
    } const cases[] = {{1, 1, 1}, {3, 1, 4}, {2, 2, 7}, {1, 3, 5}, {3, 3, 2}, {2, 4, 6}, {1, 4, 8}};
    // A tile size of 8 cuts the picture into nine tiles and 64 leaves it whole. Both must match
    // the same file, so a visible seam fails the test.
    for (const Case &c : cases)
        for (int tile : {8, 64}) {
            std::string suffix = std::to_string(c.level) + "_" + std::to_string(c.mode) + "_" + std::to_string(c.direction);
            ImgEmbossParams params = {c.level, c.mode, 0x123456, c.direction};
            ImgImage *img = imageFrom(lib, small, w, h, 24, tile);
            ASSERT_EQ(ImgImage_Emboss(img, &params, nullptr, nullptr), 0);
            EXPECT_EQ(imagePixels(img), readFile(dir.path("emboss_" + suffix))) << suffix << " tile " << tile;
            ImgImage_Destroy(img);
            img = imageFrom(lib, smallGrey, w, h, 8, tile);
            ASSERT_EQ(ImgImage_Emboss(img, &params, nullptr, nullptr), 0);
            EXPECT_EQ(imagePixels(img), readFile(dir.path("embossgrey_" + suffix))) << "grey " << suffix;
            ImgImage_Destroy(img);
        }
    // a flat grey picture: grey relief gives 128 everywhere, relief leaves it as it was
    std::vector<uint8_t> flat((size_t)w * h * 3, 90);
    for (int mode : {1, 3}) {
        ImgEmbossParams params = {3, mode, 0, 1};
        ImgImage *img = imageFrom(lib, flat, w, h, 24, 16);
        ASSERT_EQ(ImgImage_Emboss(img, &params, nullptr, nullptr), 0);
        for (uint8_t v : imagePixels(img))
            ASSERT_EQ(v, mode == 3 ? 128 : 90);
        ImgImage_Destroy(img);
    }
    // All three values are out of range and must be pulled in: level 50 to 10, mode 9 to 4,
    // direction -4 to 1.
    ImgEmbossParams wild = {50, 9, 0, -4};
    ImgEmboss *e = nullptr;
    ImgMargins m;
    ASSERT_EQ(ImgEmboss_Create(&wild, &e, &m), 0);
    EXPECT_EQ(e->level, 10);
    EXPECT_EQ(e->mode, 4);
    EXPECT_EQ(e->direction, 1);
    // The margin follows the limited level, not the 50 asked for.
    EXPECT_EQ(m.above, 10);
    uint8_t band[16] = {};
    EXPECT_EQ(ImgEmboss_FilterRows(e, band, 1, 4, 16, 4, 0, 0, 0, 4, nullptr, nullptr), IMG_ERR_DEPTH);
    ImgEmboss_Free(e);
    // Freeing null must be harmless.
    ImgEmboss_Free(nullptr);
    ImgLib_Destroy(lib);
}

// The fine variant against the numpy reference: whole, fractional and sub-pixel distances, both
// depths, bands of several tiles; a whole distance gives the same picture as the plain kernel.
TEST(ImgEmboss, FineDistancesMatchTheReference)
{
    const int W = 131, H = 67, w = 23, h = 20;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * 3, 35);
    PeerDir dir;
    ASSERT_TRUE(runWholeReference(dir, pic, W, H));
    std::vector<uint8_t> small((size_t)w * h * 3), grey = readFile(dir.path("grey8")), smallGrey((size_t)w * h);
    for (int y = 0; y < h; ++y) {
        memcpy(&small[(size_t)y * w * 3], &pic[(size_t)y * W * 3], w * 3);
        memcpy(&smallGrey[(size_t)y * w], &grey[(size_t)y * W], w);
    }
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgLib_Create(&lib), 0);
    // Levels here are pixel distances in units of 1/32768: 32768 is one pixel, 49152 one and a
    // half, 20000 about 0.61 and 65536 two. The direction stays 1, so it is not part of the file
    // name.
    struct Case {
        int level, mode;
    } const cases[] = {{32768, 1}, {49152, 3}, {3 * 32768 + 5000, 1}, {20000, 3}, {65536, 3}};
    for (const Case &c : cases) {
        const std::string suffix = std::to_string(c.level) + "_" + std::to_string(c.mode);
        ImgEmbossParams params = {c.level, c.mode, 0, 1};
        ImgImage *img = imageFrom(lib, small, w, h, 24, 8);
        ASSERT_EQ(ImgImage_EmbossFine(img, &params, nullptr, nullptr), 0);
        EXPECT_EQ(imagePixels(img), readFile(dir.path("embossfine_" + suffix))) << suffix;
        ImgImage_Destroy(img);
        img = imageFrom(lib, smallGrey, w, h, 8, 16);
        ASSERT_EQ(ImgImage_EmbossFine(img, &params, nullptr, nullptr), 0);
        EXPECT_EQ(imagePixels(img), readFile(dir.path("embossfinegrey_" + suffix))) << "grey " << suffix;
        ImgImage_Destroy(img);
    }
    // A distance of two whole pixels inside the frame agrees with the plain grey relief at level 2.
    ImgEmbossParams fine = {65536, 3, 0, 1}, plain = {2, 3, 0, 1};
    ImgImage *a = imageFrom(lib, small, w, h, 24, 16), *b = imageFrom(lib, small, w, h, 24, 16);
    ASSERT_EQ(ImgImage_EmbossFine(a, &fine, nullptr, nullptr), 0);
    ASSERT_EQ(ImgImage_Emboss(b, &plain, nullptr, nullptr), 0);
    const std::vector<uint8_t> pa = imagePixels(a), pb = imagePixels(b);
    // Three pixels on every side are left out, because only the inside is expected to agree
    // between the two kernels. Comparing the first byte of each pixel is enough for a grey result.
    for (int y = 3; y < h - 3; ++y)
        for (int x = 3; x < w - 3; ++x)
            ASSERT_EQ(pa[((size_t)y * w + x) * 3], pb[((size_t)y * w + x) * 3]) << x << "," << y;
    ImgImage_Destroy(a);
    ImgImage_Destroy(b);

    // Set-up: a positive Q15 level, not limited; margins of whole pixels + 1; refusals.
    ImgEmboss *e = nullptr;
    ImgMargins m;
    // Just over 20 pixels, twice the plain kernel's limit, to show that the level is kept. Mode
    // and direction are still limited.
    ImgEmbossParams far = {20 * 32768 + 100, 9, 0, -4};
    ASSERT_EQ(ImgEmboss_CreateFine(&far, &e, &m), 0);
    EXPECT_EQ(e->level, 20 * 32768 + 100);
    EXPECT_EQ(e->mode, 4);
    EXPECT_EQ(e->direction, 1);
    // Twenty whole pixels plus one more row for the fraction.
    EXPECT_EQ(m.above, 21);
    EXPECT_EQ(m.below, 21);
    uint8_t band[64] = {};
    EXPECT_EQ(ImgEmboss_FilterRowsFine(e, band, 4, 4, 24, 12, 0, 0, 0, 4, nullptr, nullptr), IMG_ERR_DEPTH)
        << "mode 4 is not done finely";
    // The fields are changed directly so that each refusal has a single cause: first the
    // direction, then the depth.
    e->mode = 1;
    e->direction = 2;
    EXPECT_EQ(ImgEmboss_FilterRowsFine(e, band, 4, 4, 24, 12, 0, 0, 0, 4, nullptr, nullptr), IMG_ERR_DEPTH);
    e->direction = 1;
    EXPECT_EQ(ImgEmboss_FilterRowsFine(e, band, 4, 4, 16, 8, 0, 0, 0, 4, nullptr, nullptr), IMG_ERR_DEPTH);
    EXPECT_EQ(ImgEmboss_FilterRowsFine(nullptr, band, 4, 4, 24, 12, 0, 0, 0, 4, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgEmboss_FilterRowsFine(e, nullptr, 4, 4, 24, 12, 0, 0, 0, 4, nullptr, nullptr), IMG_ERR_ARG);
    ImgEmboss_Free(e);
    for (int level : {0, -32768}) {
        ImgEmbossParams bad = {level, 1, 0, 1};
        // Starts from a non-null dummy so that the null check afterwards proves the failed call
        // cleared the pointer. It is never dereferenced.
        e = reinterpret_cast<ImgEmboss *>(1);
        EXPECT_EQ(ImgEmboss_CreateFine(&bad, &e, &m), IMG_ERR_ARG) << level;
        EXPECT_EQ(e, nullptr);
    }
    ImgImage *img8 = imageFrom(lib, smallGrey, w, h, 8, 16);
    EXPECT_EQ(ImgImage_EmbossFine(img8, nullptr, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_EmbossFine(nullptr, &fine, nullptr, nullptr), IMG_ERR_ARG);
    ImgImage_Destroy(img8);
    ImgLib_Destroy(lib);
}

// Checks table entries for chosen values, then the per-tile rule with a matrix of the test's own.
TEST(ImgDither, TablesAndTileRule)
{
    uint8_t L[256], R[256];
    ImgDither_MakeTables(L, R);
    // L holds the level a value is set to and R the rank compared with the matrix. Value 100 has
    // level 144 and rank 4, so it becomes 144 under an entry of 8 and 100 + 16 = 116 under an
    // entry of 2.
    EXPECT_EQ(L[100], 144);
    EXPECT_EQ(L[150], 176);
    EXPECT_EQ(L[255], 224);
    EXPECT_EQ(L[40], 80);
    EXPECT_EQ(L[50], 96);
    EXPECT_EQ(R[10], 4);
    EXPECT_EQ(R[100], 4);
    EXPECT_EQ(R[200], 4);
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgLib_Create(&lib), 0);
    std::vector<uint8_t> pic = noisePicture(9 * 6, 3);
    // A tile size of 16 holds the whole 9 by 6 picture, so tiles[0] is all there is to process.
    ImgImage *img = imageFrom(lib, pic, 9, 6, 8, 16);
    const uint8_t matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    ASSERT_EQ(ImgDither_ApplyToTile(img, &img->tiles[0], L, R, matrix), 0);
    std::vector<uint8_t> got = imagePixels(img);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            int v = pic[(size_t)y * 9 + x];
            // The top row y = 0 is stored row 5 and uses matrix row 5 & 3 = 1.
            int k = 5 - y; // stored rows count from the bottom
            int want = R[v] < matrix[k & 3][x & 3] ? L[v] : std::min(v + 16, 255);
            ASSERT_EQ(got[(size_t)y * 9 + x], want) << x << "," << y;
        }
    ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
}

} // namespace

namespace {

// The dithering rule spelled out here: level when the rank is below the matrix entry, else
// 16 brighter, at most 255.
const uint8_t kMatrix[4][4] = {{1, 15, 2, 12}, {9, 5, 10, 6}, {3, 13, 0, 14}, {11, 7, 8, 4}};

// Row and column may be any non-negative position; the masks repeat the matrix every four pixels.
// Callers pass a value that has already been through the brightness and contrast table.
int ruleOf(int v, int row, int column)
{
    uint8_t L[256], R[256];
    ImgDither_MakeTables(L, R);
    return R[v] < kMatrix[row & 3][column & 3] ? L[v] : std::min(v + 16, 255);
}

// Copies the table out so the lookup object can be freed here. EXPECT is used because gtest's
// fatal ASSERT needs a function that returns void.
std::vector<uint8_t> lutOf(int brightness, int contrast)
{
    ImgLut *lut = nullptr;
    ImgMargins m;
    EXPECT_EQ(ImgLut_CreateBrightnessContrast(brightness, contrast, &lut, &m), 0);
    std::vector<uint8_t> t(lut->table, lut->table + 256);
    ImgLut_Free(lut);
    return t;
}

TEST(ImgDither, BandsContinueTheMatrixAndFollowTheRule)
{
    // Seven 3-byte pixels take 21 bytes, so three bytes of padding follow in each row.
    const int W = 7, H = 8, rowBytes = 24; // 24-bit rows padded to 4 bytes
    std::vector<uint8_t> pic = noisePicture((size_t)rowBytes * H, 11);
    pic[0] = 0;   // rank 0: its level (0) but at the matrix's single 0, 16
    pic[1] = 250; // rank 13: level 224 under entries 14 and 15, else 255
    // Runs once without adjustment and once with brightness 25 and contrast -30, to show that the
    // adjustment comes before the dithering.
    for (int bc : {0, 1}) {
        const int brightness = bc ? 25 : 0, contrast = bc ? -30 : 0;
        std::vector<uint8_t> lut = lutOf(brightness, contrast);
        // Each object keeps a count of rows done, so the one-call run and the two-call run need
        // their own.
        ImgDither *whole = nullptr, *split = nullptr;
        // Starts at -1 so that the zeros below prove the margins were written.
        ImgMargins m = {-1, -1};
        ASSERT_EQ(ImgDither_Create(brightness, contrast, &whole, &m), 0);
        EXPECT_EQ(m.above, 0);
        EXPECT_EQ(m.below, 0);
        ASSERT_EQ(ImgDither_Create(brightness, contrast, &split, &m), 0);
        std::vector<uint8_t> one = pic, two = pic;
        ASSERT_EQ(ImgDither_FilterRows(whole, one.data(), W, H, 24, rowBytes, 0, 0, 0, H, nullptr, nullptr), 0);
        // The split falls after row 3, which is no multiple of 4. A second call that began the
        // matrix again at row 0 would differ from the run in one call.
        ASSERT_EQ(ImgDither_FilterRows(split, two.data(), W, 3, 24, rowBytes, 0, 0, 0, H, nullptr, nullptr), 0);
        ASSERT_EQ(ImgDither_FilterRows(split, two.data() + 3 * rowBytes, W, 5, 24, rowBytes, 0, 0, 3, H, nullptr,
                                       nullptr),
                  0);
        // Whole buffers are compared, padding included.
        EXPECT_EQ(one, two);
        for (int y = 0; y < H; ++y)
            for (int i = 0; i < W * 3; ++i) {
                // The byte index divided by 3 is the pixel's column, so its three channels share
                // one matrix entry.
                int v = lut[pic[(size_t)y * rowBytes + i]];
                ASSERT_EQ(one[(size_t)y * rowBytes + i], ruleOf(v, y, i / 3)) << bc << ": " << i << "," << y;
            }
        if (!bc) {
            EXPECT_EQ(one[0], 0);   // matrix entry 1 at (0, 0)
            EXPECT_EQ(one[1], 255); // entry 1 again (the same pixel's green): 250 + 16
        }
        ImgDither_Free(whole);
        ImgDither_Free(split);
    }
    // skipped rows at the top and the bottom are adjusted but not dithered
    ImgDither *d = nullptr;
    ImgMargins m;
    ASSERT_EQ(ImgDither_Create(0, 0, &d, &m), 0);
    std::vector<uint8_t> band = pic;
    // Two rows are skipped at the top and three at the bottom, leaving rows 2 to 4 to be dithered.
    ASSERT_EQ(ImgDither_FilterRows(d, band.data(), W, H, 24, rowBytes, 2, 3, 0, H, nullptr, nullptr), 0);
    // Brightness 0 and contrast 0 change nothing, so the skipped top rows must equal the input.
    EXPECT_TRUE(std::equal(band.begin(), band.begin() + 2 * rowBytes, pic.begin()));
    // The matrix starts with the first dithered row, so band row 2 uses matrix row 0. Byte 3
    // belongs to column 1.
    EXPECT_EQ(band[2 * rowBytes + 3], ruleOf(pic[2 * rowBytes + 3], 0, 1));
    // 8 - 2 - 3 = 3: skipped rows do not move the matrix on.
    EXPECT_EQ(d->rowsDone, 3);
    EXPECT_EQ(ImgDither_FilterRows(d, band.data(), W, H, 16, rowBytes, 0, 0, 0, H, nullptr, nullptr), IMG_ERR_DEPTH);
    EXPECT_EQ(ImgDither_FilterRows(nullptr, band.data(), W, H, 24, rowBytes, 0, 0, 0, H, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgDither_FilterRows(d, nullptr, W, H, 24, rowBytes, 0, 0, 0, H, nullptr, nullptr), IMG_ERR_ARG);
    ImgDither_Free(d);
    ImgDither_Free(nullptr);
    EXPECT_EQ(ImgDither_Create(0, 0, nullptr, &m), IMG_ERR_ARG);
}

// Keeps every percentage for the checks afterwards. It asks to stop at the thousandth call, so a
// run that reports without end cannot hang the test.
int recordLast(int percent, void *user)
{
    auto *seen = static_cast<std::vector<int> *>(user);
    seen->push_back(percent);
    return seen->size() < 1000;
}

// Lets the run go on below 60 and cancels at the first report of 60 or more.
int stopAtSixty(int percent, void *) { return percent < 60; }

// The whole image: brightness and contrast tile by tile, then the rule on each tile's stored
// rows (bottom-up); progress climbs to 100 through both halves and can stop the run.
TEST(ImgDither, WholeImageWithProgress)
{
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgLib_Create(&lib), 0);
    // With tiles of 8 this gives columns 8, 8 and 5 wide and rows 8 and 5 high, so short edge
    // tiles are covered.
    const int W = 21, H = 13;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H, 5);
    ImgImage *img = imageFrom(lib, pic, W, H, 8, 8);
    std::vector<int> seen;
    ASSERT_EQ(ImgImage_DitherPosterize(img, 10, 40, recordLast, &seen), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // Repeated values are allowed; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    std::vector<uint8_t> lut = lutOf(10, 40), got = imagePixels(img);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int tileTop = y / 8 * 8, tileHeight = std::min(8, H - tileTop);
            // Row 0 is stored row 7 of its tile and uses matrix row 3. Row 8 opens a tile of 5
            // rows, so it is stored at 8 + 4 = 12 and uses matrix row 0. Adding tileTop is
            // harmless, as it is a multiple of 4, and for the same reason x can be the image
            // column.
            int stored = tileTop + (tileHeight - 1 - (y - tileTop)); // the tile's rows count from its bottom
            ASSERT_EQ(got[(size_t)y * W + x], ruleOf(lut[pic[(size_t)y * W + x]], stored, x)) << x << "," << y;
        }
    // This runs on the picture already dithered above; only the return code matters here.
    EXPECT_EQ(ImgImage_DitherPosterize(img, 0, 0, stopAtSixty, nullptr), IMG_ERR_CANCELLED);
    EXPECT_EQ(ImgImage_DitherPosterize(nullptr, 0, 0, nullptr, nullptr), IMG_ERR_ARG);
    ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
}

} // namespace
