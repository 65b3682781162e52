// Tiled images: the grid, single-tile layout, copies, assignment, wrapping stored items,
// rectangles in and out of tiles checked against a plain top-down reference picture, fills,
// fitting and progress sub-ranges.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "imgtestutil.h"

namespace {

// Each test gets its own library, so a layout setting or a used-up record table in one test does
// not affect another.
struct Fixture : ::testing::Test {
    ImgLibrary *lib = nullptr;
    void SetUp() override { ASSERT_EQ(ImgLib_Create(&lib), 0); }
    void TearDown() override { ImgLib_Destroy(lib); }

    // A noise picture, top-down with rows of width * bytes, and an image holding it.
    std::vector<uint8_t> noise(int w, int h, int bpp, unsigned seed) { return noisePicture((size_t)w * h * bpp / 8, seed); }
    ImgImage *imageOf(const std::vector<uint8_t> &pic, int w, int h, int bpp, int tile)
    {
        return imageFrom(lib, pic, w, h, bpp, tile);
    }
    std::vector<uint8_t> pixelsOf(ImgImage *img) { return imagePixels(img); }
};

TEST_F(Fixture, GridOfTiles)
{
    // 300 by 200 in tiles of 128 needs 3 by 2, and the last tile keeps 300 - 256 = 44 by 200 - 128
    // = 72. In the single layout the requested tile size does not split the image. There 301 gives
    // a tileSize of 310 with a tile 301 wide, so tileSize must not be taken for a tile's width.
    struct Case {
        int w, h, tile, single;
        int across, down, tileSize, lastW, lastH;
    } const cases[] = {
        {300, 200, 128, 0, 3, 2, 128, 44, 72},
        {300, 200, 128, 1, 1, 1, 300, 300, 200},
        {301, 200, 16, 1, 1, 1, 310, 301, 200},
        {1, 1, 128, 0, 1, 1, 128, 1, 1},
        {256, 128, 128, 0, 2, 1, 128, 128, 128},
    };
    for (const Case &c : cases) {
        // The layout belongs to the library and applies to images created afterwards, so it is set
        // before each Create.
        ImgLib_SetLayout(lib, c.single, 0);
        ImgImage *img = nullptr;
        ASSERT_EQ(ImgImage_Create(lib, c.w, c.h, 24, 100, 100, c.tile, 1, &img), 0);
        EXPECT_EQ(img->kind, IMG_KIND_TILED);
        EXPECT_EQ(img->tilesAcross, c.across) << c.w << "x" << c.h;
        EXPECT_EQ(img->tilesDown, c.down);
        EXPECT_EQ(img->tileSize, c.tileSize);
        // Row comes first, then column.
        ImgTile *last = ImgImage_TileAt(img, c.down - 1, c.across - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->width, c.lastW);
        EXPECT_EQ(last->height, c.lastH);
        EXPECT_EQ(last->x, (c.across - 1) * c.tileSize);
        EXPECT_NE(ImgImage_TileHandle(img, c.across * c.down - 1), 0u);
        // One past the last index answers 0, which is no valid handle.
        EXPECT_EQ(ImgImage_TileHandle(img, c.across * c.down), 0u);
        ImgImage_Destroy(img);
    }
}

TEST_F(Fixture, HostileSizesEndInAnError)
{
    // Bad arguments and an impossible tile count answer IMG_ERR_ARG. A grid that is fine but whose
    // blocks are too big answers IMG_ERR_NO_BACKEND: 50000 * 50000 * 3 is 7.5 billion bytes.
    struct Case {
        int w, h, bpp, tile, want;
    } const cases[] = {
        {0, 10, 24, 128, IMG_ERR_ARG},          {10, -1, 8, 128, IMG_ERR_ARG},
        {10, 10, 0, 128, IMG_ERR_ARG},          {10, 10, 24, 0, IMG_ERR_ARG},
        {INT32_MAX, INT32_MAX, 24, 1, IMG_ERR_ARG}, // far more tiles than records
        {100000, 100000, 24, 50000, IMG_ERR_NO_BACKEND}, // blocks larger than a signed word
    };
    for (const Case &c : cases) {
        // The start value is not null, so the check below proves that Create resets it on failure.
        ImgImage *img = reinterpret_cast<ImgImage *>(1);
        EXPECT_EQ(ImgImage_Create(lib, c.w, c.h, c.bpp, 100, 100, c.tile, 1, &img), c.want) << c.w << "x" << c.h;
        EXPECT_EQ(img, nullptr);
    }
    // With a single tile the tile count no longer stops a huge image. The extreme width is still
    // an argument error, while 70000 by 70000 gets as far as asking for a block of 14.7 billion
    // bytes.
    ImgLib_SetLayout(lib, 1, 0);
    ImgImage *img = nullptr;
    EXPECT_EQ(ImgImage_Create(lib, INT32_MAX, 2, 8, 100, 100, 64, 1, &img), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_Create(lib, 70000, 70000, 24, 100, 100, 64, 1, &img), IMG_ERR_NO_BACKEND);
}

TEST_F(Fixture, RectanglesRoundTripThroughTilesOfEverySize)
{
    // Tiles of 16 and 20 both leave partial tiles at the right and bottom; 128 holds the picture
    // in one tile.
    const int w = 77, h = 53;
    for (int bpp : {8, 24}) {
        for (int tile : {16, 20, 128}) {
            std::vector<uint8_t> pic = noise(w, h, bpp, (unsigned)(tile + bpp));
            ImgImage *img = imageOf(pic, w, h, bpp, tile);
            EXPECT_EQ(pixelsOf(img), pic);
            const int bp = bpp / 8;
            // a rectangle read bottom-up with a padded stride
            ImgRect r = {5, 7, 66, 40};
            // Seven spare bytes per row show whether the copy keeps to the stride: in colour a row
            // is 61 * 3 + 7 = 190 bytes.
            int rw = r.right - r.left, rh = r.bottom - r.top, stride = rw * bp + 7;
            std::vector<uint8_t> buf((size_t)stride * rh, 0xEE);
            // The fifth argument is 1 to read from the image and 0 to write into it; the last is 1
            // for top-down rows and 0 for bottom-up. Success is 1 here, not 0 as in most calls.
            ASSERT_EQ(ImgImage_CopyRect(img, &r, buf.data(), stride, 1, 0), 1);
            for (int y = 0; y < rh; ++y)
                ASSERT_EQ(memcmp(&buf[(size_t)(rh - 1 - y) * stride], &pic[((size_t)(r.top + y) * w + r.left) * bp], rw * bp), 0)
                    << "row " << y << " tile " << tile;
            EXPECT_EQ(buf[rw * bp], 0xEE); // padding untouched
            // a rectangle reaching past the image copies only what lies inside, at its place
            ImgRect past = {70, 50, 90, 60};
            std::vector<uint8_t> big(20 * 10 * bp, 0xCC);
            EXPECT_EQ(ImgImage_CopyRect(img, &past, big.data(), 20 * bp, 1, 1), 1);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 20; ++x)
                    for (int k = 0; k < bp; ++k) {
                        uint8_t want = (70 + x < w && 50 + y < h) ? pic[((size_t)(50 + y) * w + 70 + x) * bp + k] : 0xCC;
                        ASSERT_EQ(big[((size_t)y * 20 + x) * bp + k], want) << x << "," << y;
                    }
            // writing a rectangle changes exactly that rectangle
            std::vector<uint8_t> patch((size_t)rw * rh * bp, 0x11);
            ASSERT_EQ(ImgImage_CopyRect(img, &r, patch.data(), rw * bp, 0, 1), 1);
            std::vector<uint8_t> want = pic;
            for (int y = r.top; y < r.bottom; ++y)
                memset(&want[((size_t)y * w + r.left) * bp], 0x11, rw * bp);
            EXPECT_EQ(pixelsOf(img), want);
            ImgImage_Destroy(img);
        }
    }
}

TEST_F(Fixture, CloneCopiesAndFailsCleanly)
{
    std::vector<uint8_t> pic = noise(50, 40, 24, 9);
    ImgImage *img = imageOf(pic, 50, 40, 24, 16); // 4 x 3 tiles
    ImgImage *copy = nullptr;
    ASSERT_EQ(ImgImage_Clone(img, nullptr, nullptr, &copy), 0);
    EXPECT_EQ(pixelsOf(copy), pic);
    // The copy has blocks of its own, so either image can be destroyed without the other.
    EXPECT_NE(copy->tiles[0].block, img->tiles[0].block);
    ImgImage_Destroy(copy);
    // leave three free records: the fourth tile of the copy gets none
    std::vector<ImgBlock *> filler;
    for (;;) {
        // Recounted each round, with the image's 12 records included. Chunks may not exist yet, so
        // the scan ends at the first null one.
        int used = 0;
        for (int c = 0; c < IMG_BLOCK_CHUNKS && lib->chunks[c]; ++c)
            for (int i = 0; i < IMG_BLOCKS_PER_CHUNK; ++i)
                used += lib->chunks[c][i].flags != 0;
        if (used == IMG_BLOCK_CHUNKS * IMG_BLOCKS_PER_CHUNK - 3)
            break;
        // The smallest block is used so that records run out, not memory.
        ImgBlock *b = nullptr;
        ASSERT_EQ(ImgBlock_Alloc(lib, 1, 1, 8, &b), 0);
        filler.push_back(b);
    }
    EXPECT_EQ(ImgImage_Clone(img, nullptr, nullptr, &copy), IMG_ERR_NO_RECORD);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(pixelsOf(img), pic);
    // the failed copy gave its three blocks back
    ImgBlock *b = nullptr;
    // Three allocations succeed and the next fails, so exactly the three records taken by the
    // broken copy were returned.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ImgBlock_Alloc(lib, 1, 1, 8, &b), 0);
    EXPECT_EQ(ImgBlock_Alloc(lib, 1, 1, 8, &b), IMG_ERR_NO_RECORD);
    ImgImage_Destroy(img);
}

TEST_F(Fixture, SingleTileAndAssignKeepThePixels)
{
    for (int bpp : {8, 24}) {
        std::vector<uint8_t> pic = noise(45, 31, bpp, 4);
        // Tiles of 8 make a 6 by 4 grid, so 24 tiles have to be merged into one.
        ImgImage *img = imageOf(pic, 45, 31, bpp, 8);
        ASSERT_EQ(ImgImage_MakeSingleTile(img), 0);
        EXPECT_EQ(img->tilesAcross * img->tilesDown, 1);
        EXPECT_EQ(img->tileSize, 45);
        EXPECT_EQ(pixelsOf(img), pic);
        // A second call finds one tile already and must leave the table where it is; a rebuild
        // would show as a new pointer.
        ImgTile *only = img->tiles;
        EXPECT_EQ(ImgImage_MakeSingleTile(img), 0);
        EXPECT_EQ(img->tiles, only);

        std::vector<uint8_t> other = noise(20, 10, bpp, 5);
        ImgImage *src = imageOf(other, 20, 10, bpp, 8);
        // On success img takes over the contents of src, which is why src is not destroyed
        // afterwards. Size and pixels both change to those of src.
        ASSERT_EQ(ImgImage_Assign(img, src), 0);
        EXPECT_EQ(img->width, 20);
        EXPECT_EQ(pixelsOf(img), other);
        ImgImage_Destroy(img);
    }
    EXPECT_EQ(ImgImage_MakeSingleTile(nullptr), IMG_ERR_ARG);
    // A bare record on the stack with just its kind set. It must not go to ImgImage_Destroy.
    ImgImage fake;
    memset(&fake, 0, sizeof fake);
    fake.kind = IMG_KIND_DEFERRED;
    ImgImage *real = nullptr;
    ASSERT_EQ(ImgImage_Create(lib, 4, 4, 8, 100, 100, 4, 1, &real), 0);
    // Assign refuses a deferred image on either side and leaves the tiled one intact, so real
    // still has to be destroyed here.
    EXPECT_EQ(ImgImage_Assign(real, &fake), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_Assign(&fake, real), IMG_ERR_ARG);
    EXPECT_EQ(real->width, 4);
    ImgImage *copy = nullptr;
    EXPECT_EQ(ImgImage_Clone(&fake, nullptr, nullptr, &copy), IMG_ERR_NO_CODEC);
    ImgImage_Destroy(real);
}

TEST_F(Fixture, TileLookupAndSpans)
{
    ImgImage *img = nullptr;
    ASSERT_EQ(ImgImage_Create(lib, 300, 200, 8, 100, 100, 128, 1, &img), 0);
    // Column 130 / 128 = 1 and row 129 / 128 = 1 give index 1 * 3 + 1 = 4. The point is rewritten
    // relative to that tile, as (2, 1).
    int x = 130, y = 129;
    EXPECT_EQ(ImgImage_TileOfPoint(img, &x, &y), 4);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    // The first column past the edge: the answer is -1 and the point stays as it was.
    x = 300, y = 0;
    EXPECT_EQ(ImgImage_TileOfPoint(img, &x, &y), -1);
    EXPECT_EQ(x, 300);
    int first = -1, cols = -1, rows = -1;
    // A span reaching one pixel past the image is refused, not clipped as a crop would do. The
    // last pixel alone lies in tile 5.
    ImgRect all = {0, 0, 300, 200}, one = {299, 199, 300, 200}, bad = {0, 0, 301, 10}, empty = {5, 5, 5, 9};
    ASSERT_EQ(ImgImage_TileSpan(img, &first, &cols, &rows, &all), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(rows, 2);
    ASSERT_EQ(ImgImage_TileSpan(img, &first, &cols, &rows, &one), 0);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(cols * rows, 1);
    EXPECT_EQ(ImgImage_TileSpan(img, &first, &cols, &rows, &bad), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_TileSpan(img, &first, &cols, &rows, &empty), IMG_ERR_ARG);
    // lookups go by the tiles' own places: a reordered grid (as after a mirror) still resolves
    for (int r = 0; r < 2; ++r) {
        ImgTile *row = &img->tiles[r * 3];
        // The swap moves whole records including x, so the places are set again: widths 44, 128,
        // 128 start at 0, 44 and 172.
        std::swap(row[0], row[2]);
        row[0].x = 0;
        row[1].x = row[0].width;
        row[2].x = row[0].width + row[1].width;
    }
    x = 10, y = 10;
    EXPECT_EQ(ImgImage_TileOfPoint(img, &x, &y), 0);
    EXPECT_EQ(img->tiles[0].width, 44);
    // Dividing 50 by the tile size would give column 0; going by the tiles' places gives tile 1 at
    // 50 - 44 = 6.
    x = 50, y = 0;
    EXPECT_EQ(ImgImage_TileOfPoint(img, &x, &y), 1);
    EXPECT_EQ(x, 6);
    ImgImage_Destroy(img);
}

TEST_F(Fixture, FillTileWithColourOrGrey)
{
    ImgImage *grey = nullptr, *colour = nullptr;
    ASSERT_EQ(ImgImage_Create(lib, 5, 3, 8, 100, 100, 16, 1, &grey), 0);
    ASSERT_EQ(ImgImage_Create(lib, 5, 3, 24, 100, 100, 16, 1, &colour), 0);
    EXPECT_EQ(ImgImage_FillTile(grey, 0, 0xFFFFFF), 0);
    EXPECT_EQ(ImgImage_FillTile(colour, 0, 0x123456), 0);
    std::vector<uint8_t> g = pixelsOf(grey), c = pixelsOf(colour);
    for (uint8_t v : g)
        EXPECT_EQ(v, 255);
    for (size_t i = 0; i < c.size(); i += 3) {
        EXPECT_EQ(c[i], 0x12);
        EXPECT_EQ(c[i + 1], 0x34);
        EXPECT_EQ(c[i + 2], 0x56);
    }
    // 76 is the usual red share of luma, 0.299 * 255, so the low byte of a colour is red. The
    // bytes 0x12, 0x34, 0x56 above are therefore blue, green, red.
    EXPECT_EQ(ImgColour_Grey(0x0000FF), 76);
    // A 5 by 3 image in tiles of 16 has tile 0 alone, so index 1 is out of range.
    EXPECT_EQ(ImgImage_FillTile(grey, 1, 0), IMG_ERR_ARG);
    ImgImage_Destroy(grey);
    ImgImage_Destroy(colour);
}

int recordPercent(int percent, void *user)
{
    static_cast<std::vector<int> *>(user)->push_back(percent);
    // Asks to stop at 100, which lets the test see that the sub-range passes the callback's answer
    // on.
    return percent < 100;
}

TEST(ImgSize, FitIntoAndProgressSubRanges)
{
    // Halved to fit; scaled by 0.1 to a width of 1; left alone because fitting does not enlarge;
    // and 1000 by 1, where the height would be 0.1 but is kept at 1.
    struct Case {
        int w, h, bw, bh, ww, wh;
    } const cases[] = {{640, 480, 320, 320, 320, 240}, {10, 1000, 100, 100, 1, 100},
                       {100, 50, 200, 200, 100, 50},   {1000, 1, 100, 100, 100, 1}};
    for (const Case &c : cases) {
        int w = c.w, h = c.h;
        ImgSize_FitInto(&w, &h, c.bw, c.bh);
        EXPECT_EQ(w, c.ww) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wh) << c.w << "x" << c.h;
    }
    std::vector<int> seen;
    // Percentages of the part are mapped onto 50..100, so 50 becomes 50 + 50 * 50 / 100 = 75.
    ImgProgressRange r = {recordPercent, &seen, 50, 100};
    EXPECT_EQ(ImgProgress_SubRange(0, &r), 1);
    EXPECT_EQ(ImgProgress_SubRange(50, &r), 1);
    EXPECT_EQ(ImgProgress_SubRange(100, &r), 0);
    EXPECT_EQ(seen, (std::vector<int>{50, 75, 100}));
    // Without a range or a callback the answer is 1, so work without progress reports is not
    // cancelled.
    EXPECT_EQ(ImgProgress_SubRange(10, nullptr), 1);
    ImgProgressRange none = {nullptr, nullptr, 0, 50};
    EXPECT_EQ(ImgProgress_SubRange(10, &none), 1);
}

} // namespace
