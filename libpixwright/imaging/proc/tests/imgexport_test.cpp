// Saving images through the codec tables, read back by PIL: BMP and PNG exactly at 24 and 8 bits,
// JPEG within a PSNR bound, GIF reduced to the colour cube (nearest entry) or the grey ramp.
#include <gtest/gtest.h>

#include "bmpcodec.h"
#include "codecpeer.h"
#include "gifcodec.h"
#include "imgexport.h"
#include "imgtestutil.h"
#include "imgwhole.h"
#include "jpeglibcodec.h"
#include "pngcodec.h"

namespace {

// Each test gets a fresh library with four codecs registered and a directory of its own, so files
// with the same name in two tests cannot meet. Nothing here releases a codec singly; TearDown only
// destroys the library.
struct Export : ::testing::Test {
    ImgLibrary *lib = nullptr;
    PeerDir dir;
    void SetUp() override
    {
        ASSERT_EQ(ImgLib_Create(&lib), 0);
        int (*makers[])(ImgCodec **) = {ImgBmpCodec_Create, ImgPngCodec_Create, ImgGifCodec_Create,
                                        ImgJpegLibCodec_Create};
        for (auto make : makers) {
            ImgCodec *c = nullptr;
            ASSERT_EQ(make(&c), 0);
            ASSERT_EQ(ImgLib_RegisterCodec(lib, c), 0);
        }
    }
    void TearDown() override { ImgLib_Destroy(lib); }
    // The stream is closed before the result is returned, so the file is complete when pilDecode
    // opens it. The open is checked with EXPECT because gtest's ASSERT macros return without a
    // value and do not compile in a function returning int.
    int save(ImgImage *img, int type, const std::string &name)
    {
        ImgStream *s = ImgStream_Open(dir.path(name).c_str(), 2);
        EXPECT_NE(s, nullptr);
        int rc = ImgImage_SaveDefault(img, s, type, nullptr, nullptr);
        ImgStream_Close(s);
        return rc;
    }
};

TEST_F(Export, EveryTypeReadsBackInPil)
{
    const int w = 45, h = 37;
    Picture photo = makePicture(w, h, 3, 5);
    std::vector<uint8_t> bgr = photo.px;
    // makePicture gives red first while the library's 24-bit pixels are blue first. Only the copy
    // is swapped; photo.px keeps red first, the order pilDecode returns.
    for (size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    // At tile 16 the 45 x 37 picture needs 3 x 3 tiles, the last column 13 pixels wide and the
    // last row 5 high, so the savers must join partial tiles. At 64 a single tile holds it all.
    for (int tile : {16, 64}) {
        ImgImage *colour = imageFrom(lib, bgr, w, h, 24, tile);
        ImgImage *grey = imageFrom(lib, bgr, w, h, 24, tile);
        ASSERT_EQ(ImgImage_ToGrey8(grey, nullptr, nullptr), 0);
        // The expected greys are read back from the library's own image, so the grey files test
        // the saving and not the conversion formula.
        std::vector<uint8_t> greyPx = imagePixels(grey);
        Picture got;
        for (auto [type, ext] : {std::pair<int, const char *>{IMG_TYPE_BMP, "bmp"}, {IMG_TYPE_PNG, "png"}}) {
            std::string name = std::string("c.") + ext;
            ASSERT_EQ(save(colour, type, name), 0) << ext;
            ASSERT_TRUE(pilDecode(dir.path(name), got)) << ext;
            EXPECT_EQ(got.px, photo.px) << ext << " tile " << tile;
            name = std::string("g.") + ext;
            ASSERT_EQ(save(grey, type, name), 0) << ext;
            ASSERT_TRUE(pilDecode(dir.path(name), got, true)) << ext;
            EXPECT_EQ(got.px, greyPx) << ext << " grey, tile " << tile;
        }
        ASSERT_EQ(save(colour, IMG_TYPE_JPEG, "c.jpg"), 0);
        ASSERT_TRUE(pilDecode(dir.path("c.jpg"), got));
        EXPECT_GT(psnr(got, photo), 30.0); // quality 94 on a photo-like picture
        // GIF: grey keeps its levels, colour takes the nearest entry of the 6 x 6 x 6 cube
        ASSERT_EQ(save(grey, IMG_TYPE_GIF, "g.gif"), 0);
        ASSERT_TRUE(pilDecode(dir.path("g.gif"), got, true));
        EXPECT_EQ(got.px, greyPx);
        ASSERT_EQ(save(colour, IMG_TYPE_GIF, "c.gif"), 0);
        ASSERT_TRUE(pilDecode(dir.path("c.gif"), got));
        ImgPaletteEntry cube[256];
        ImgPal_MakeDefault(cube, 256, 0);
        std::vector<uint8_t> want(photo.px.size());
        for (size_t i = 0; i < want.size(); i += 3) {
            // The start value lies above the largest possible squared distance, 3 * 255 * 255 =
            // 195,075. The strict comparison below keeps the lowest index when two entries are
            // equally near.
            long best = 1L << 40;
            int pick = 0;
            for (int e = 0; e < 256; ++e) {
                long dr = cube[e].red - photo.px[i], dg = cube[e].green - photo.px[i + 1], db = cube[e].blue - photo.px[i + 2];
                if (dr * dr + dg * dg + db * db < best) {
                    best = dr * dr + dg * dg + db * db;
                    pick = e;
                }
            }
            want[i] = cube[pick].red;
            want[i + 1] = cube[pick].green;
            want[i + 2] = cube[pick].blue;
        }
        EXPECT_EQ(got.px, want) << "tile " << tile;
        ImgImage_Destroy(colour);
        ImgImage_Destroy(grey);
    }
}

TEST_F(Export, RefusalsAndProgress)
{
    std::vector<uint8_t> px(8 * 8 * 3, 50);
    ImgImage *img = imageFrom(lib, px, 8, 8, 24, 4);
    EXPECT_EQ(save(img, 32, "x"), IMG_ERR_NO_CODEC);
    ImgImage *odd = nullptr;
    ASSERT_EQ(ImgImage_Create(lib, 4, 4, 16, 100, 100, 16, 1, &odd), 0);
    // The 16-bit depth is reported as IMG_ERR_NOT_DEFERRED here, not as IMG_ERR_DEPTH.
    EXPECT_EQ(save(odd, IMG_TYPE_BMP, "x"), IMG_ERR_NOT_DEFERRED);
    // Image and stream are both null, and the missing image decides the error.
    EXPECT_EQ(ImgImage_SaveDefault(nullptr, nullptr, IMG_TYPE_BMP, nullptr, nullptr), IMG_ERR_NO_IMAGE);
    std::vector<int> seen;
    auto record = [](int p, void *u) {
        static_cast<std::vector<int> *>(u)->push_back(p);
        return 1;
    };
    ImgStream *s = ImgStream_Open(dir.path("p.png").c_str(), 2);
    ASSERT_EQ(ImgImage_SaveDefault(img, s, IMG_TYPE_PNG, record, &seen), 0);
    ImgStream_Close(s);
    // Eight rows in tiles of 4 make two rows of tiles, which matches the two reports, 50 and 100.
    EXPECT_EQ(seen, (std::vector<int>{50, 100}));
    auto cancel = [](int, void *) { return 0; };
    s = ImgStream_Open(dir.path("q.png").c_str(), 2);
    // A callback answering 0 stops the save, and the stream still has to be closed by the caller.
    EXPECT_EQ(ImgImage_SaveDefault(img, s, IMG_TYPE_PNG, cancel, nullptr), IMG_ERR_CANCELLED);
    ImgStream_Close(s);
    ImgImage_Destroy(odd);
    ImgImage_Destroy(img);
}

} // namespace
