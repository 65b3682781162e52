// Page images: image XObjects and inline images become image nodes under their transform, and
// the raw-sample decoder gives their pixels (predictors, Decode arrays, palettes, stencils).
#include "pdf_fixture.h"
#include "pdf_image.h"

#include "bitmap.h"
#include "image.h"

#include <chrono>
#include <thread>

namespace {

struct Rgb {
    int r, g, b, a;
};

// The images of a page's resource nodes, in order.
std::vector<Image *> pageImages(Edr_Node *n)
{
    std::vector<Image *> out;
    for (Edr_Node *c = n->u.group.first; c; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_RESOURCE)
            out.push_back(static_cast<Image *>(c->u.resource.image));
    return out;
}

bool decoded(Image *img)
{
    for (int i = 0; i < 5000; i++) {
        uint32_t status = 0;
        Image_getInfo(img, nullptr, nullptr, &status);
        if (status & IMAGE_STATUS_FINAL)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Every pixel of a decoded image (alpha from its mask, 255 without one).
std::vector<Rgb> pixels(Image *img, int32_t *w = nullptr)
{
    std::vector<Rgb> out;
    Bitmap *c = nullptr, *m = nullptr;
    ImageBitmapHandle *h = nullptr;
    if (!decoded(img) || Image_getBitmap(img, 4, 0, nullptr, nullptr, 0, nullptr, &c, &m, nullptr, &h) != 0 || !c)
        return out;
    for (int32_t y = 0; y < c->height; y++) {
        for (int32_t x = 0; x < c->width; x++) {
            Rgb p{};
            const uint8_t *row = c->pixels + size_t(y) * c->stride;
            if (c->format == 6) {
                uint32_t v;
                memcpy(&v, row + 4 * x, 4);
                p = {int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255), 255};
            } else {
                uint16_t v;
                memcpy(&v, row + 2 * x, 2);
                p = {(v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3, 255};
            }
            if (m)
                p.a = m->pixels[size_t(y) * m->stride + size_t(x)];
            out.push_back(p);
        }
    }
    if (w)
        *w = c->width;
    Image_releaseBitmap(img, h);
    return out;
}

// Equal after the 16-bit screen format dropped the low bits.
void expectNear(const Rgb &a, const Rgb &b, const std::string &what)
{
    EXPECT_NEAR(a.r, b.r, 8) << what;
    EXPECT_NEAR(a.g, b.g, 4) << what;
    EXPECT_NEAR(a.b, b.b, 8) << what;
    EXPECT_EQ(a.a, b.a) << what;
}

class PdfImageTest : public PdfTest {
protected:
    void SetUp() override
    {
        installImages = true;
        PdfTest::SetUp();
    }
};

} // namespace

TEST_F(PdfImageTest, ImagesDecodeThroughTheRawDecoder)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("images.pdf", &doc), 0);
    const std::vector<Image *> images = pageImages(page(doc, 0));
    ASSERT_EQ(images.size(), 6u) << dump(doc);
    EXPECT_EQ(allText(doc), u"After") << "the content goes on after the inline image's data";
    // 20 points across 4 pixels: 72 pixels to the inch scaled by 5.
    EXPECT_NE(dump(doc).find("style 134 matrix 327680 0 0 262144"), std::string::npos) << dump(doc);

    // Flate with PNG predictors: every filter type 0 to 4 undone.
    int32_t w = 0;
    std::vector<Rgb> px = pixels(images[0], &w);
    ASSERT_EQ(px.size(), 20u);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 4; x++) {
            const int b = y * 40 + x * 30;
            expectNear(px[size_t(y * 4 + x)], {b & 255, (b + 10) & 255, (b + 20) & 255, 255},
                       "rgb " + std::to_string(x) + "," + std::to_string(y));
        }
    // Decode [1 0] inverts.
    px = pixels(images[1]);
    ASSERT_EQ(px.size(), 2u);
    expectNear(px[0], {255, 255, 255, 255}, "grey 0");
    expectNear(px[1], {191, 191, 191, 255}, "grey 64");
    // A lookup one entry short: the missing bytes read as 0, never past the string.
    px = pixels(images[2]);
    ASSERT_EQ(px.size(), 3u);
    expectNear(px[0], {255, 0, 0, 255}, "index 0");
    expectNear(px[1], {0, 255, 0, 255}, "index 1");
    expectNear(px[2], {0, 0, 0, 255}, "index 2");
    // A stencil mask paints its zero samples in the fill colour and leaves the rest clear.
    px = pixels(images[3]);
    ASSERT_EQ(px.size(), 8u);
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(px[size_t(x)].a, x < 4 ? 255 : 0) << x;
        if (x < 4)
            expectNear(px[size_t(x)], {0, 0, 255, 255}, "stencil");
    }
    px = pixels(images[4]);
    ASSERT_EQ(px.size(), 4u);
    expectNear(px[3], {0x40, 0x40, 0x40, 255}, "inline");
    // The same XObject painted again shares the decoded picture.
    const std::vector<Rgb> again = pixels(images[5]);
    ASSERT_EQ(again.size(), 20u);
    expectNear(again[7], pixels(images[0])[7], "again");
}

TEST_F(PdfImageTest, BadImagesAreLostAloneAndThePageGoesOn)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("bad_images.pdf", &doc), 0);
    EXPECT_EQ(allText(doc), u"After");
    // The huge image is refused before anything is sized by it; the palette of one entry
    // answers its indexes beyond the last with that entry.
    const std::vector<Image *> images = pageImages(page(doc, 0));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(pixels(images[0]).size(), 2u);
}

TEST(PdfImageRows, PredictorsAndUnpackingFollowTheirDefinitions)
{
    // PNG: each filter undone byte-wise with the row above and the pixel to the left.
    const uint8_t prev[4] = {10, 20, 30, 40};
    struct Case {
        int filter;
        uint8_t in[4];
        uint8_t out[4];
    } cases[] = {
        {1, {1, 2, 3, 4}, {1, 2, 4, 6}},
        {2, {1, 2, 3, 4}, {11, 22, 33, 44}},
        {3, {1, 2, 3, 4}, {6, 12, 21, 30}},
        {4, {1, 2, 3, 4}, {11, 22, 33, 44}},
    };
    for (const Case &c : cases) {
        uint8_t row[4];
        memcpy(row, c.in, 4);
        PdfImage_unfilterPng(c.filter, row, prev, 4, 2);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 4), std::vector<uint8_t>(c.out, c.out + 4)) << c.filter;
    }
    // Unpacking 1, 2 and 4 bits, and the TIFF predictor adding the sample to the left.
    const uint8_t packed[2] = {0xB4, 0x3C};
    uint8_t s[16];
    PdfImage_unpack(packed, s, 8, 1, 0);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 8), (std::vector<uint8_t>{1, 0, 1, 1, 0, 1, 0, 0}));
    PdfImage_unpack(packed, s, 4, 2, 0);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 4), (std::vector<uint8_t>{2, 3, 1, 0}));
    PdfImage_unpack(packed, s, 4, 4, 0);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 4), (std::vector<uint8_t>{11, 4, 3, 12}));
    PdfImage_unpack(packed, s, 4, 4, 1);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 4), (std::vector<uint8_t>{11, 15, 2, 14}));
}

TEST_F(PdfImageTest, JpegImagesGoToTheImageLibrary)
{
    // DCT data is handed over as it stands; the engine's JPEG decoder claims it by its marker.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("dct.pdf", &doc), 0);
    const std::vector<Image *> images = pageImages(page(doc, 0));
    ASSERT_EQ(images.size(), 1u);
    const std::vector<Rgb> px = pixels(images[0]);
    ASSERT_EQ(px.size(), 128u);
    EXPECT_GT(px[16 * 4 + 1].r, 200);
    EXPECT_LT(px[16 * 4 + 1].b, 60);
    EXPECT_GT(px[16 * 4 + 14].b, 200);
    EXPECT_LT(px[16 * 4 + 14].r, 60);
}

TEST_F(PdfImageTest, AMaskPaintedAgainInAnotherColourShowsThatColour)
{
    // The same stencil mask painted blue, then red, then blue again: the red one is a picture of
    // its own, the second blue one shares the first.
    const std::string mask = "<< /Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true /Length 1 >>"
                             "\nstream\n\x0f\nendstream";
    const std::string content = "q 0 0 1 rg 20 0 0 20 10 700 cm /M Do Q q 1 0 0 rg 20 0 0 20 40 700 cm /M Do Q "
                                "q 0 0 1 rg 20 0 0 20 70 700 cm /M Do Q";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytes(content, "<< /XObject << /M 6 0 R >> >>", mask), &doc), 0);
    const std::vector<Image *> images = pageImages(page(doc, 0));
    ASSERT_EQ(images.size(), 3u);
    const std::vector<Rgb> blue = pixels(images[0]), red = pixels(images[1]), again = pixels(images[2]);
    ASSERT_EQ(blue.size(), 8u);
    ASSERT_EQ(red.size(), 8u);
    ASSERT_EQ(again.size(), 8u);
    expectNear(blue[0], {0, 0, 255, 255}, "blue");
    expectNear(red[0], {255, 0, 0, 255}, "red");
    expectNear(again[0], {0, 0, 255, 255}, "blue again");
}
