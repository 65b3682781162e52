// Nearest resizing, cropping and pasting on noise pictures in tiles of several sizes, against the
// numpy reference written from their rules; cut lists and the edge cases of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imggeom.h"
#include "imgwhole.h"
#include "imgtestutil.h"

namespace {

// Neither side is a multiple of a tile size used here. Tiles of 16 give a 9 by 5 grid whose last
// column and row are 3 pixels, tiles of 50 give 3 by 2 ending in a 31 by 17 tile, and 256 holds
// the picture in one tile.
const int W = 131, H = 67;

// The reference runs once for the suite and leaves its input and results as files in dir, which
// the tests read by name. Library and picture are set up anew for each test, so one test's blocks
// and back-ends do not reach the next.
struct Geom : ::testing::Test {
    ImgLibrary *lib = nullptr;
    std::vector<uint8_t> pic;
    static PeerDir *dir;
    static void SetUpTestSuite()
    {
        dir = new PeerDir;
        ASSERT_TRUE(runWholeReference(*dir, noisePicture((size_t)W * H * 3, 35), W, H));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(ImgLib_Create(&lib), 0);
        // Reading the input back from the reference's own file makes both sides start from the
        // same bytes.
        pic = readFile(dir->path("in"));
    }
    void TearDown() override { ImgLib_Destroy(lib); }

    ImgImage *make(const std::vector<uint8_t> &p, int w, int h, int bpp, int tile)
    {
        return imageFrom(lib, p, w, h, bpp, tile);
    }
    static std::vector<uint8_t> pixels(ImgImage *img) { return imagePixels(img); }
};
PeerDir *Geom::dir = nullptr;

TEST_F(Geom, NearestResizeMatchesTheReference)
{
    // About half, exactly double, narrower but taller, a single pixel, and wider but flatter.
    struct Size {
        int w, h;
    } const sizes[] = {{65, 33}, {262, 134}, {7, 200}, {1, 1}, {300, 5}};
    for (int tile : {16, 50, 256})
        for (const Size &s : sizes) {
            ImgImage *img = make(pic, W, H, 24, tile), *out = nullptr;
            std::vector<int> seen;
            // Returning 1 lets the operation go on; a callback that returns 0 cancels it, as
            // further down.
            auto record = [](int p, void *u) {
                static_cast<std::vector<int> *>(u)->push_back(p);
                return 1;
            };
            ASSERT_EQ(ImgImage_Resize(img, s.w, s.h, &out, record, &seen), 0);
            EXPECT_EQ(pixels(out), readFile(dir->path("resize_" + std::to_string(s.w) + "x" + std::to_string(s.h))))
                << s.w << "x" << s.h << " tile " << tile;
            EXPECT_EQ(seen.back(), 100);
            EXPECT_EQ(pixels(img), pic); // the source is untouched
            ImgImage_Destroy(out);
            ImgImage_Destroy(img);
        }
    // Asking for the present size still yields a separate image, so both have to be destroyed.
    ImgImage *img = make(pic, W, H, 24, 32), *out = nullptr;
    ASSERT_EQ(ImgImage_Resize(img, W, H, &out, nullptr, nullptr), 0);
    EXPECT_NE(out, img);
    EXPECT_EQ(pixels(out), pic);
    ImgImage_Destroy(out);
    for (auto [w, h] : {std::pair<int, int>{0, 5}, {5, -1}, {70000, 5}}) {
        // A non-null start value shows that a failing resize clears the result pointer itself.
        out = reinterpret_cast<ImgImage *>(1);
        EXPECT_EQ(ImgImage_Resize(img, w, h, &out, nullptr, nullptr), IMG_ERR_ARG) << w;
        EXPECT_EQ(out, nullptr);
    }
    auto cancel = [](int, void *) { return 0; };
    EXPECT_EQ(ImgImage_Resize(img, 50, 50, &out, cancel, nullptr), IMG_ERR_CANCELLED);
    EXPECT_EQ(out, nullptr);
    ImgImage_Destroy(img);
}

TEST(CutList, SortedDistinctInsideTheBounds)
{
    // All nine values are sorted, the leading 9 included. The two lowest, here the zeros, give up
    // their slots to the count and the lower bound, so a caller needs two such entries. 40 lies
    // outside and the second 12 and 30 are repeats.
    uint16_t list[16] = {9, 0, 30, 5, 30, 12, 40, 12, 0};
    ASSERT_EQ(ImgCutList_Finish(list, 9, 0, 32), 1);
    // sorted: 0 0 5 9 12 12 30 30 40; from the third on, inside (0, 32), without repeats
    std::vector<uint16_t> got(list, list + list[0]);
    // The count includes itself: 1 for the count, 2 bounds and 4 cuts make 7.
    EXPECT_EQ(got, (std::vector<uint16_t>{7, 0, 5, 9, 12, 30, 32}));
    EXPECT_EQ(ImgCutList_Finish(nullptr, 3, 0, 1), 0);
}

TEST_F(Geom, CropInPlaceMatchesTheReference)
{
    // An inner part, the whole picture, the 11 by 17 lower right corner, and one pixel. Right and
    // bottom are exclusive.
    struct Case {
        int x0, y0, x1, y1;
    } const cases[] = {{10, 5, 100, 60}, {0, 0, W, H}, {120, 50, W, H}, {3, 3, 4, 4}};
    for (int tile : {16, 50, 256})
        for (const Case &c : cases) {
            ImgImage *img = make(pic, W, H, 24, tile);
            ImgImage *handle = img;
            ImgRect r = {c.x0, c.y0, c.x1, c.y1};
            ASSERT_EQ(ImgImage_Crop(img, &r, nullptr, nullptr), 0);
            EXPECT_EQ(img, handle);
            EXPECT_EQ(img->width, c.x1 - c.x0);
            char name[64];
            snprintf(name, sizeof name, "crop_%d_%d_%d_%d", c.x0, c.y0, c.x1, c.y1);
            EXPECT_EQ(pixels(img), readFile(dir->path(name))) << name << " tile " << tile;
            // the cropped image still works with the other operations
            ASSERT_EQ(ImgImage_Mirror(img, nullptr, nullptr), 0);
            ImgImage_Destroy(img);
        }
    ImgImage *img = make(pic, W, H, 24, 50);
    // The rectangle is also an output: it is clipped to the image and written back, so -10..5
    // becomes 0..5 and the width is 5.
    ImgRect r = {-10, -10, 5, 5};
    ASSERT_EQ(ImgImage_Crop(img, &r, nullptr, nullptr), 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(img->width, 5);
    EXPECT_EQ(img->tilesAcross * img->tilesDown, 1);
    // Left equals right, so no pixel is selected; that is an argument error, not an empty image.
    ImgRect empty = {3, 3, 3, 4};
    EXPECT_EQ(ImgImage_Crop(img, &empty, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_Crop(img, nullptr, nullptr, nullptr), IMG_ERR_ARG);
    ImgImage_Destroy(img);
    // the freed tiles' blocks go back to the library
    int before = 0, after = 0;
    // At 131 by 67 this makes 45 blocks. Non-zero flags mark a record in use, and the counts look
    // at the first chunk of records.
    img = make(pic, W, H, 8, 16);
    for (int i = 0; i < IMG_BLOCKS_PER_CHUNK; ++i)
        before += lib->chunks[0][i].flags != 0;
    // Columns 129 and 130 both lie in the last tile column, which starts at 128, so the other
    // eight columns can be released.
    ImgRect last = {W - 2, 0, W, H};
    ASSERT_EQ(ImgImage_Crop(img, &last, nullptr, nullptr), 0);
    for (int i = 0; i < IMG_BLOCKS_PER_CHUNK; ++i)
        after += lib->chunks[0][i].flags != 0;
    EXPECT_EQ(img->tilesAcross, 1);
    EXPECT_EQ(after, before - 8 * 5); // nine tile columns by five rows keep the last column
    ImgImage_Destroy(img);
}

// A mapped back-end whose blocks are plain memory and whose map fails for one chosen block.
struct FailingStore {
    // Handle whose map call fails. Zero selects none, because a successful allocation has a
    // non-zero handle.
    uintptr_t failing = 0;
};
uintptr_t failingAlloc(uintptr_t, int w, int h, int bpp)
{
    // A byte count of 0 has to be caught here, since calloc may return a usable-looking pointer
    // for it; a handle of 0 reports the failure.
    const uint32_t bytes = ImgLib_BlockBytes(w, h, bpp);
    return bytes ? (uintptr_t)calloc(1, bytes) : 0;
}
void failingFree(uintptr_t, uintptr_t handle) { free((void *)handle); }
// The handle is the address itself, so mapping just converts it back, and unmapping has nothing to
// undo.
void *failingMap(uintptr_t user, uintptr_t handle)
{
    return ((FailingStore *)user)->failing == handle ? nullptr : (void *)handle;
}
void failingUnmap(uintptr_t, uintptr_t) {}

// A tile that cannot be locked while the crop moves it: the crop still runs to the end so the image
// is whole at its new size, answers the lock's failure (also when later tiles lock), and every
// other tile holds the cropped pixels.
TEST_F(Geom, CropWithATileThatCannotBeLockedReportsItAndStaysWhole)
{
    FailingStore store;
    ImgBackend b;
    memset(&b, 0, sizeof b);
    // The library keeps this address while store lives on the test's stack. Of the four callbacks
    // failingMap alone reads through it, so no block may be mapped after the test returns.
    b.user = (uintptr_t)&store;
    b.priority = 9;
    b.kind = IMG_BACKEND_MAPPED;
    b.alloc = failingAlloc;
    b.free = failingFree;
    b.map = failingMap;
    b.unmap = failingUnmap;
    // This has to come before make, which allocates the tiles' blocks.
    ASSERT_EQ(ImgLib_AddBackend(lib, &b), 0);
    const int x0 = 10, y0 = 5, x1 = 100, y1 = 60;
    const std::vector<uint8_t> want = readFile(dir->path("crop_10_5_100_60"));
    // the first tile, then one in the second row of the table (32x32 tiles, five across)
    for (int failingTile : {0, 6}) {
        SCOPED_TRACE(failingTile);
        ImgImage *img = make(pic, W, H, 24, 32);
        // If the blocks came from another back-end, failingMap would not be asked and the case
        // would prove nothing.
        ASSERT_EQ(img->tiles[0].block->backend, 0) << "tiles come from the failing store";
        // Set after make, because filling the image needs this tile as well.
        store.failing = img->tiles[failingTile].block->handle;
        ImgRect r = {x0, y0, x1, y1};
        EXPECT_EQ(ImgImage_Crop(img, &r, nullptr, nullptr), IMG_ERR_BLOCK_MEMORY);
        // Cleared before the pixels are read back, which needs every tile to lock again.
        store.failing = 0;
        ASSERT_EQ(img->width, x1 - x0);
        ASSERT_EQ(img->height, y1 - y0);
        // the tiles cover the new picture once each
        std::vector<int> cover((size_t)img->width * img->height, 0);
        const ImgTile *failed = nullptr;
        for (int i = 0; i < img->tilesAcross * img->tilesDown; ++i) {
            const ImgTile &t = img->tiles[i];
            for (int y = t.y; y < t.y + t.height; ++y)
                for (int x = t.x; x < t.x + t.width; ++x)
                    cover[(size_t)y * img->width + x]++;
        }
        EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](int c) { return c == 1; }));
        // the failed tile is the one whose old place, clipped by the crop, starts at its slot
        const int across = (W + 31) / 32, oldX = failingTile % across * 32, oldY = failingTile / across * 32;
        const int fx = std::max(oldX, x0) - x0, fy = std::max(oldY, y0) - y0;
        for (int i = 0; i < img->tilesAcross * img->tilesDown; ++i)
            if (img->tiles[i].x == fx && img->tiles[i].y == fy)
                failed = &img->tiles[i];
        ASSERT_NE(failed, nullptr);
        const std::vector<uint8_t> got = pixels(img);
        ASSERT_EQ(got.size(), want.size());
        int wrongOutside = 0;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x) {
                // The failed tile's content is left out of the comparison; its pixels could not be
                // moved.
                const bool inFailed = x >= failed->x && x < failed->x + failed->width && y >= failed->y &&
                                      y < failed->y + failed->height;
                const size_t at = ((size_t)y * img->width + x) * 3;
                if (!inFailed && memcmp(&got[at], &want[at], 3) != 0)
                    wrongOutside++;
            }
        EXPECT_EQ(wrongOutside, 0);
        ImgImage_Destroy(img);
    }
}

TEST_F(Geom, PasteAcrossDepthsMatchesTheReference)
{
    std::vector<uint8_t> part((size_t)40 * 30 * 3);
    for (int y = 0; y < 30; ++y)
        memcpy(&part[(size_t)y * 40 * 3], &pic[(size_t)y * W * 3], 40 * 3);
    // the target is the picture turned half round, so pasted pixels differ from what they cover
    std::vector<uint8_t> turned = readFile(dir->path("turn180"));
    std::vector<uint8_t> grey = readFile(dir->path("grey8"));
    std::vector<uint8_t> greyTurned(grey.size());
    // Reversing the bytes turns a one-byte picture half round. In colour it would also reverse the
    // bytes within each pixel, so that version is read from the reference.
    for (size_t i = 0; i < grey.size(); ++i)
        greyTurned[i] = grey[grey.size() - 1 - i];
    // Fully inside, cut at the top left to 30 by 26, cut at the bottom right to 11 by 7, and
    // wholly outside, which still succeeds.
    struct Pos {
        int x, y;
    } const places[] = {{5, 7}, {-10, -4}, {120, 60}, {W, 0}};
    for (int tile : {16, 50})
        for (const Pos &p : places) {
            std::string suffix = std::to_string(p.x) + "_" + std::to_string(p.y);
            ImgImage *target = make(turned, W, H, 24, tile), *src = make(part, 40, 30, 24, 16);
            ASSERT_EQ(ImgImage_Paste(target, src, p.x, p.y, nullptr, nullptr), 0);
            EXPECT_EQ(pixels(target), readFile(dir->path("paste_" + suffix))) << suffix << " tile " << tile;
            ImgImage *greyTarget = make(greyTurned, W, H, 8, tile);
            std::vector<int> seen;
            auto record = [](int v, void *u) {
                static_cast<std::vector<int> *>(u)->push_back(v);
                return 1;
            };
            ASSERT_EQ(ImgImage_Paste(greyTarget, src, p.x, p.y, record, &seen), 0);
            // A paste that misses the target is not held to widening or to progress reports, and
            // back() on an empty vector would be undefined.
            if (p.x < W) {
                EXPECT_EQ(greyTarget->bpp, 24);
                EXPECT_EQ(pixels(greyTarget), readFile(dir->path("pastegrey_" + suffix))) << suffix;
                EXPECT_EQ(seen.back(), 100);
            }
            ImgImage_Destroy(greyTarget);
            ImgImage_Destroy(target);
            ImgImage_Destroy(src);
        }
    // grey into colour: three equal bytes; colour into grey keeps depth 24 after widening
    std::vector<uint8_t> g = {10, 20, 30, 40};
    ImgImage *gsrc = make(g, 2, 2, 8, 16), *target = make(pic, W, H, 24, 50);
    ASSERT_EQ(ImgImage_Paste(target, gsrc, 0, 0, nullptr, nullptr), 0);
    std::vector<uint8_t> got = pixels(target);
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[2], 10);
    // Second row, second pixel, middle byte: the source's last value, 40.
    EXPECT_EQ(got[(size_t)W * 3 + 3 + 1], 40);
    ImgImage *odd = nullptr;
    // A 16-bit image can be created, but paste refuses it as a source.
    ASSERT_EQ(ImgImage_Create(lib, 4, 4, 16, 100, 100, 16, 1, &odd), 0);
    EXPECT_EQ(ImgImage_Paste(target, odd, 0, 0, nullptr, nullptr), IMG_ERR_DEPTH);
    EXPECT_EQ(ImgImage_Paste(target, nullptr, 0, 0, nullptr, nullptr), IMG_ERR_ARG);
    ImgImage_Destroy(odd);
    ImgImage_Destroy(gsrc);
    ImgImage_Destroy(target);
}

} // namespace
