// Pixel transfer: rectangles, fills, row bands, whole pictures in both row orders and the row
// cursor, all against a plain top-down picture.
#include <gtest/gtest.h>

#include "imgtestutil.h"
#include "imgtransfer.h"

namespace {

// Moves pixels between tiled images and plain buffers and compares them with a top-down noise
// picture held in memory. Images are mostly built with imageFrom and read back with imagePixels,
// so the transfer under test is judged by a separate copy routine. The tests go from clipped
// rectangles through fills, row bands and whole buffers to a cursor that walks the rows. A row of
// 40 pixels takes 120 bytes, a multiple of 4, so whole rows need no padding, while the narrower
// rectangles do.
const int W = 40, H = 30;

struct Transfer : ::testing::Test {
    ImgLibrary *lib = nullptr;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * 3, 7);
    void SetUp() override { ASSERT_EQ(ImgLib_Create(&lib), 0); }
    void TearDown() override { ImgLib_Destroy(lib); }
    // The byte of channel c in the packed picture: at(10, 11, 0) is (11 * 40 + 10) * 3 = 1350.
    uint8_t at(int x, int y, int c) const { return pic[((size_t)y * W + x) * 3 + c]; }
};

TEST_F(Transfer, RectanglesInAndOut)
{
    // 7 divides neither side, 16 gives a grid of 3 x 2 with narrow edge tiles, and 64 holds the
    // picture in one tile.
    for (int tile : {7, 16, 64}) {
        ImgImage *img = imageFrom(lib, pic, W, H, 24, tile);
        ImgRect r = {-10, -10, 50, 50};
        uint8_t *buf = nullptr;
        int bpp = 0;
        // The rectangle is clipped in place, from -10..50 to 0..40 and 0..30. The buffer handed
        // back belongs to the caller, who releases it with free.
        ASSERT_EQ(ImgImage_ReadRect(img, &r, &buf, &bpp), 0);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.bottom, H);
        EXPECT_EQ(bpp, 24);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + pic.size()), pic); // 40 x 3 bytes need no padding
        free(buf);
        ImgRect thin = {10, 10, 13, 12};
        ASSERT_EQ(ImgImage_ReadRect(img, &thin, &buf, &bpp), 0);
        // 3 pixels are 9 bytes, padded to 12, so byte 12 starts the second row, which is image row
        // 11.
        EXPECT_EQ(buf[12], at(10, 11, 0)); // rows of 3 pixels are 12 bytes
        free(buf);
        // An empty rectangle is refused as a bad argument, unlike one that merely reaches outside
        // the image.
        ImgRect none = {10, 10, 10, 20};
        EXPECT_EQ(ImgImage_ReadRect(img, &none, &buf, &bpp), IMG_ERR_ARG);
        // a write starting above and left of the image takes the buffer's bytes at the offset
        ImgRect w = {-2, -1, 3, 2}; // 5 x 3, rows of 16 bytes
        std::vector<uint8_t> patch(16 * 3);
        for (size_t i = 0; i < patch.size(); ++i)
            patch[i] = (uint8_t)i;
        ASSERT_EQ(ImgImage_WriteRect(img, &w, patch.data()), 0);
        std::vector<uint8_t> got = imagePixels(img);
        EXPECT_EQ(got[0], patch[16 + 6]);              // image (0, 0) is buffer (2, 1)
        EXPECT_EQ(got[(size_t)W * 3 + 5], patch[32 + 6 + 5]); // image (1, 1) is buffer (3, 2)
        // Byte 9 is pixel (3, 0): the right edge is exclusive, so the write stops at column 2.
        EXPECT_EQ(got[9], at(3, 0, 0));                // outside the rectangle: untouched
        ImgImage_Destroy(img);
    }
}

TEST_F(Transfer, FillsRowsAndWholePictures)
{
    ImgImage *grey = nullptr;
    ASSERT_EQ(ImgImage_CreateFilled(lib, 9, 5, 8, 100, 0x0000FF, 4, &grey), 0);
    // The fill colour keeps red in its low byte, and full red weighs 0.299 * 255 = 76 as grey.
    for (uint8_t v : imagePixels(grey))
        EXPECT_EQ(v, 76);
    // The right side is cut from 20 to the image's 9 columns; columns 2 to 8 of rows 1 and 2 turn
    // white, and row 3 keeps 76 because the bottom is exclusive.
    ImgRect r = {2, 1, 20, 3};
    ASSERT_EQ(ImgImage_FillRect(grey, &r, 0xFFFFFF), 0);
    std::vector<uint8_t> g = imagePixels(grey);
    EXPECT_EQ(g[1], 76);
    EXPECT_EQ(g[9 + 2], 255);
    EXPECT_EQ(g[2 * 9 + 8], 255);
    EXPECT_EQ(g[3 * 9 + 8], 76);
    ImgImage_Destroy(grey);

    ImgImage *img = imageFrom(lib, pic, W, H, 24, 16);
    std::vector<uint8_t> rows((size_t)W * 3 * 20);
    int n = -1;
    // 20 rows are asked for from row 25 of 30, so 5 are delivered and n says so.
    ASSERT_EQ(ImgImage_ReadRows(img, rows.data(), 20, 25, &n), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(memcmp(rows.data(), &pic[(size_t)25 * W * 3], (size_t)5 * W * 3), 0);

    // whole pictures from and to buffers of both row orders and a wider stride
    const int stride = W * 3 + 8;
    // A stride of 128 leaves 8 spare bytes after the 120 of a row. They are zero here and in the
    // buffer read back, so the comparison also shows that ToBuffer puts nothing else there.
    std::vector<uint8_t> up((size_t)stride * H, 0), down((size_t)stride * H, 0);
    for (int y = 0; y < H; ++y) {
        memcpy(&down[(size_t)y * stride], &pic[(size_t)y * W * 3], W * 3);
        // The bottom-up copy puts picture row 0 at row 29, byte 29 * 128 = 3712.
        memcpy(&up[(size_t)(H - 1 - y) * stride], &pic[(size_t)y * W * 3], W * 3);
    }
    for (int topDown : {0, 1}) {
        ImgImage *made = nullptr;
        ASSERT_EQ(ImgImage_FromBuffer(lib, topDown ? down.data() : up.data(), W, H, 24, stride, topDown, &made), 0);
        EXPECT_EQ(made->tilesAcross * made->tilesDown, 1);
        EXPECT_EQ(imagePixels(made), pic);
        std::vector<uint8_t> back((size_t)stride * H, 0);
        ASSERT_EQ(ImgImage_ToBuffer(made, back.data(), W, H, 24, stride, topDown), 0);
        EXPECT_EQ(back, topDown ? down : up);
        // The size must match the image exactly; one column fewer is refused rather than cropped.
        EXPECT_EQ(ImgImage_ToBuffer(made, back.data(), W - 1, H, 24, stride, topDown), IMG_ERR_ARG);
        ImgImage_Destroy(made);
    }
    ImgImage *made = nullptr;
    EXPECT_EQ(ImgImage_FromBuffer(lib, down.data(), W, H, 8, stride, 1, &made), IMG_ERR_ARG);
    ImgImage_Destroy(img);
}

TEST_F(Transfer, RowCursorCrossesGridRows)
{
    for (int readOnly : {1, 0}) {
        ImgImage *img = imageFrom(lib, pic, W, H, 24, 16); // 3 x 2 tiles
        ImgRowCursor *c = nullptr;
        ASSERT_EQ(ImgRowCursor_Create(img, readOnly, &c), 0);
        std::vector<uint8_t> row(W * 3);
        for (int y = 0; y < H; ++y) {
            // The last argument tells whether the cursor moves on. With 0 it stays on the row, so
            // the same row can be written back or, in the read-only pass, be tried for writing.
            ASSERT_EQ(ImgRowCursor_ReadRow(c, row.data(), 0), 0);
            ASSERT_EQ(memcmp(row.data(), &pic[(size_t)y * W * 3], W * 3), 0) << "row " << y;
            if (readOnly) {
                EXPECT_EQ(ImgRowCursor_WriteRow(c, row.data(), 0), IMG_ERR_ARG);
                // A null buffer with the flag set steps over the row without copying it.
                ASSERT_EQ(ImgRowCursor_ReadRow(c, nullptr, 1), 0);
            } else {
                for (uint8_t &b : row)
                    b = (uint8_t)~b;
                ASSERT_EQ(ImgRowCursor_WriteRow(c, row.data(), 1), 0);
            }
            // After row 15 the cursor stands on row 16, the first of the second grid row. With
            // three tiles across, tiles[3] begins that grid row, so it must be locked and tiles[0]
            // free.
            if (y == 15) {
                // the first grid row was released on crossing into the second
                EXPECT_EQ(img->tiles[0].block->flags & IMG_BLOCK_LOCKED, 0);
                EXPECT_NE(img->tiles[3].block->flags & IMG_BLOCK_LOCKED, 0);
            }
        }
        ImgRowCursor_Destroy(c);
        std::vector<uint8_t> got = imagePixels(img);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], readOnly ? pic[i] : (uint8_t)~pic[i]);
        ImgImage_Destroy(img);
    }
    ImgImage *odd = nullptr;
    ASSERT_EQ(ImgImage_Create(lib, 4, 4, 16, 100, 100, 16, 1, &odd), 0);
    ImgRowCursor *c = nullptr;
    // A cursor is refused for 16-bit images with the depth error, not the argument error.
    EXPECT_EQ(ImgRowCursor_Create(odd, 0, &c), IMG_ERR_DEPTH);
    ImgImage_Destroy(odd);
    EXPECT_EQ(ImgRowCursor_ReadRow(nullptr, nullptr, 1), IMG_ERR_ARG);
    // Destroying a null cursor must do nothing.
    ImgRowCursor_Destroy(nullptr);
}

} // namespace
