// Rotation: quarter turns and free angles against the numpy reference written from the rules,
// the sense of a free turn against ImageMagick's -rotate, and the engine's sine.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "imgrotate.h"
#include "imgtestutil.h"

namespace {

// Rotates images in place and compares their pixels with results a reference script has written to
// a folder, with small cases worked out by hand and with ImageMagick's output. Before a test the
// fixture creates a library, a fixed noise picture and the reference folder; the tests then build
// tiled images from the noise, turn them and read the pixels back packed. The engine's sine is
// tested apart from the fixture. Width and height differ, so swapped sides show up, and neither
// divides by 16 or 50, so the grids get narrow tiles at the right and bottom.
const int W = 131, H = 67;

TEST(ImgMath, SineOfTheEngine)
{
    const double pi = 3.14159265358979323846;
    EXPECT_EQ(ImgMath_Sin(0), 0);
    EXPECT_NEAR(ImgMath_Sin(pi / 2), 1, 1e-8);
    EXPECT_NEAR(ImgMath_Sin(pi), 0, 1e-8);
    EXPECT_NEAR(ImgMath_Sin(-pi / 2), -1, 1e-8);
    // The range covers about six periods on both sides of zero, and the step is no simple fraction
    // of pi, so the samples fall on changing phases.
    for (double x = -20; x < 20; x += 0.37)
        EXPECT_NEAR(ImgMath_Sin(x), sin(x), 1e-8) << x;
    // 100 pi is fifty whole periods, so after reduction only the 0.5 may be left.
    EXPECT_NEAR(ImgMath_Sin(100 * pi + 0.5), sin(0.5), 1e-8);
    // far-off and non-finite arguments end instead of turning forever
    EXPECT_TRUE(isnan(ImgMath_Sin(INFINITY)));
    // Neighbouring doubles near 1e300 lie far more than one period apart, so only the bound is
    // asked for; a NaN would fail this comparison.
    EXPECT_LE(fabs(ImgMath_Sin(1e300)), 1.0);
}

struct Rotate : ::testing::Test {
    ImgLibrary *lib = nullptr;
    std::vector<uint8_t> pic = noisePicture((size_t)W * H * 3, 35);
    PeerDir dir;
    void SetUp() override
    {
        ASSERT_EQ(ImgLib_Create(&lib), 0);
        // The script runs anew for each test of the fixture. If it fails, the test body is skipped
        // but TearDown still destroys the library.
        ASSERT_TRUE(runWholeReference(dir, pic, W, H));
    }
    void TearDown() override { ImgLib_Destroy(lib); }
};

TEST_F(Rotate, QuarterAndFreeTurnsMatchTheReference)
{
    // A named case is compared with that result file; 450 shares one with 90 because 450 - 360 =
    // 90. "in" is the input itself, so 0 and -360 must change nothing. A null name marks a free
    // angle, whose w and h are not used.
    struct Case {
        int angle;
        const char *name;
        int w, h;
    } const cases[] = {
        {90, "turn_90", H, W},    {-270, "turn_90", H, W},  {450, "turn_90", H, W},   {180, "turn_180", W, H},
        {-90, "turn_270", H, W},  {270, "turn_270", H, W},  {0, "in", W, H},          {-360, "in", W, H},
        {17, nullptr, 0, 0},      {45, nullptr, 0, 0},      {300, nullptr, 0, 0},
    };
    for (int tile : {16, 50, 256})
        for (const Case &c : cases) {
            ImgImage *img = imageFrom(lib, pic, W, H, 24, tile);
            std::vector<int> seen;
            // Returning 1 lets the turn go on. The lambda captures nothing so that it converts to
            // a plain function pointer, and the list travels through the user pointer.
            auto record = [](int p, void *u) {
                static_cast<std::vector<int> *>(u)->push_back(p);
                return 1;
            };
            ASSERT_EQ(ImgImage_Rotate(img, c.angle, 0x123456, record, &seen), 0) << c.angle;
            // The size in a free turn's file name comes from the turned image, so the reference is
            // found only if both agree on the canvas size.
            std::string name = c.name ? c.name
                                      : "rotate_" + std::to_string(c.angle) + "_" + std::to_string(img->width) + "x" +
                                            std::to_string(img->height);
            if (c.name) {
                EXPECT_EQ(img->width, c.w);
                EXPECT_EQ(img->height, c.h);
            }
            std::vector<uint8_t> want = readFile(dir.path(name));
            ASSERT_FALSE(want.empty()) << name;
            EXPECT_EQ(imagePixels(img), want) << name << " tile " << tile;
            // -360 % 360 is 0 but -270 % 360 is -270, so just the turns that do something must end
            // their progress at 100.
            if (c.angle % 360 != 0) {
                ASSERT_FALSE(seen.empty());
                EXPECT_EQ(seen.back(), 100);
            }
            ImgImage_Destroy(img);
        }
}

TEST_F(Rotate, EdgeCases)
{
    // 3 x 2 turned by 90: the old bottom-left pixel comes to the top left
    std::vector<uint8_t> small = {1, 2, 3, 4, 5, 6};
    ImgImage *img = imageFrom(lib, small, 3, 2, 8, 16);
    ASSERT_EQ(ImgImage_Rotate(img, 90, 0, nullptr, nullptr), 0);
    EXPECT_EQ(img->width, 2);
    // Columns read from the bottom up become rows: 1 2 3 over 4 5 6 gives 4 1, 5 2, 6 3.
    EXPECT_EQ(imagePixels(img), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    ImgImage_Destroy(img);
    // 45 degrees of 100 x 100: 140 x 141 with the fill colour in the corners, grey for 8 bits
    std::vector<uint8_t> flat(100 * 100, 9);
    img = imageFrom(lib, flat, 100, 100, 8, 32);
    ASSERT_EQ(ImgImage_Rotate(img, 45, 0xFFFFFF, nullptr, nullptr), 0);
    EXPECT_EQ(img->width, 140);
    EXPECT_EQ(img->height, 141);
    std::vector<uint8_t> got = imagePixels(img);
    // Indexes 0, 139 and the last one are the top left, top right and bottom right corners; 70 *
    // 140 + 70 is pixel (70, 70), near the centre, where the picture's 9 must survive.
    EXPECT_EQ(got[0], 255);
    EXPECT_EQ(got[139], 255);
    EXPECT_EQ(got[got.size() - 1], 255);
    EXPECT_EQ(got[70 * 140 + 70], 9);
    ImgImage_Destroy(img);
    // a cancelled quarter turn leaves the picture as it was
    img = imageFrom(lib, pic, W, H, 24, 16);
    auto cancel = [](int, void *) { return 0; };
    EXPECT_EQ(ImgImage_Rotate(img, 90, 0, cancel, nullptr), IMG_ERR_CANCELLED);
    EXPECT_EQ(img->width, W);
    EXPECT_EQ(imagePixels(img), pic);
    // The free angle is tried on the same image, which still holds the whole picture after the
    // first cancel.
    EXPECT_EQ(ImgImage_Rotate(img, 33, 0, cancel, nullptr), IMG_ERR_CANCELLED);
    EXPECT_EQ(imagePixels(img), pic);
    ImgImage_Destroy(img);
    EXPECT_EQ(ImgImage_Rotate(nullptr, 90, 0, nullptr, nullptr), IMG_ERR_ARG);
}

TEST_F(Rotate, FreeTurnIsClockwiseLikeImageMagick)
{
    Picture p = makePicture(160, 120, 3, 4);
    writePnm(dir.path("photo.ppm"), p);
    ASSERT_EQ(runPeer("convert '" + dir.path("photo.ppm") + "' -background 'rgb(0,0,0)' -rotate 17 '" +
                      dir.path("im.ppm") + "'"),
              0);
    Picture im;
    ASSERT_TRUE(readPnm(dir.path("im.ppm"), im));
    // A PPM stores R, G, B while the image takes B, G, R, so the outer channels are swapped here
    // and swapped back after the turn.
    std::vector<uint8_t> bgr(p.px);
    for (size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    auto turned = [&](int angle) {
        ImgImage *img = imageFrom(lib, bgr, 160, 120, 24, 64);
        EXPECT_EQ(ImgImage_Rotate(img, angle, 0, nullptr, nullptr), 0);
        Picture out;
        out.width = img->width;
        out.height = img->height;
        out.px = imagePixels(img);
        for (size_t i = 0; i < out.px.size(); i += 3)
            std::swap(out.px[i], out.px[i + 2]);
        ImgImage_Destroy(img);
        return out;
    };
    // The opposite turn serves as a control: with the sense reversed, it would be the one
    // resembling ImageMagick's picture.
    Picture ours = turned(17), other = turned(-17);
    // ImageMagick sizes its canvas its own way: compare the centred middle half
    EXPECT_NEAR(ours.width, im.width, 3);
    EXPECT_NEAR(ours.height, im.height, 3);
    int cw = im.width / 2, ch = im.height / 2;
    // Each picture is cropped about its own centre, so canvases a few pixels apart still line up.
    // At 17 degrees the canvas is about 188 x 162 and the crop 94 x 81, which lies inside the
    // turned picture and holds no fill colour.
    auto middle = [&](const Picture &q) { return crop(q, (q.width - cw) / 2, (q.height - ch) / 2, cw, ch); };
    Picture ref = middle(im);
    double same = psnr(middle(ours), ref), mirrored = psnr(middle(other), ref);
    EXPECT_GT(same, 20.0); // nearest sampling against ImageMagick's shears
    EXPECT_GT(same, mirrored + 5);
}

} // namespace
