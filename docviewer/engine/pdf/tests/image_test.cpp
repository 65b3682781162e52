// Page images: image XObjects and inline images become image nodes under their transform, and
// the raw-sample decoder gives their pixels (predictors, Decode arrays, palettes, stencils).
#include "pdf_fixture.h"
#include "pdf_image.h"

#include "bitmap.h"
#include "config.h"
#include "image.h"
#include "image_internal.h"

#include <chrono>
#include <set>
#include <sstream>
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

TEST_F(PdfImageTest, WithImagesDisabledNothingIsPlacedAndTheContentGoesOn)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("images.pdf", &doc), 0);
    ASSERT_EQ(pageImages(page(doc, 0)).size(), 6u);
    Config_setIntA(ctx, ctx->pal.config, u"Core", "EnableImages", 0, 0);
    ASSERT_EQ(openFixture("images.pdf", &doc), 0);
    EXPECT_EQ(pageImages(page(doc, 0)).size(), 0u) << dump(doc);
    EXPECT_EQ(allText(doc), u"After") << "the inline image's data is skipped";
    Config_setIntA(ctx, ctx->pal.config, u"Core", "EnableImages", 1, 0);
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
        const PdfImagePngFilter filters[4] = {PdfImage_pngSub, PdfImage_pngUp, PdfImage_pngAverage, PdfImage_pngPaeth};
        filters[c.filter - 1](row, prev, 4, 2, 1);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 4), std::vector<uint8_t>(c.out, c.out + 4)) << c.filter;
    }
    // Row 0 has no row above, whatever is handed in: Up leaves it, Paeth and Average use the left.
    uint8_t first[4] = {1, 2, 3, 4};
    PdfImage_pngUp(first, prev, 4, 2, 0);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    PdfImage_pngPaeth(first, prev, 4, 2, 0);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{1, 2, 4, 6}));
    PdfImage_pngAverage(first, prev, 4, 2, 0);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{1, 2, 4, 7}));
    // Unpacking 1, 2 and 4 bits, and the TIFF predictor adding the sample to the left.
    const uint8_t packed[2] = {0xB4, 0x3C};
    uint8_t s[16];
    PdfImage_unpack1(packed, s, 8, 0);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 8), (std::vector<uint8_t>{1, 0, 1, 1, 0, 1, 0, 0}));
    PdfImage_unpack2(packed, s, 4, 0);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 4), (std::vector<uint8_t>{2, 3, 1, 0}));
    PdfImage_unpack4(packed, s, 4, 0);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 4), (std::vector<uint8_t>{11, 4, 3, 12}));
    PdfImage_unpack4(packed, s, 4, 1);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 4), (std::vector<uint8_t>{11, 15, 2, 14}));
    const uint8_t bytes[2] = {0xF0, 0x20};
    PdfImage_unpack8(bytes, s, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 2), (std::vector<uint8_t>{0xF0, 0x10})) << "sums wrap at 256";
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

TEST_F(PdfImageTest, AnImagesOwnMaskIsItsTransparency)
{
    // SMask samples are the opacity, through their Decode array and filters; a Mask stream is a
    // stencil (its 0 samples show the image); a mask smaller than its image is stretched over it
    // and stands in for the colour key beside it; a mask that cannot be read leaves the picture
    // whole; a JPEG takes its SMask as well.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("own_masks.pdf", &doc), 0);
    const std::vector<Image *> images = pageImages(page(doc, 0));
    ASSERT_GE(images.size(), 4u) << dump(doc);
    struct Case {
        const char *what;
        std::vector<int> alpha;
    } cases[] = {
        {"soft mask", {0, 85, 170, 255}},
        {"soft mask through Decode [1 0] and PNG predictors", {255, 170, 85, 0, 255, 170, 85, 0}},
        {"stencil Mask stream", {255, 255, 255, 255, 0, 0, 0, 0}},
        {"stretched soft mask over a colour key", {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}},
    };
    for (size_t i = 0; i < 4; i++) {
        const std::vector<Rgb> px = pixels(images[i]);
        ASSERT_EQ(px.size(), cases[i].alpha.size()) << cases[i].what;
        for (size_t x = 0; x < px.size(); x++) {
            EXPECT_EQ(px[x].a, cases[i].alpha[x]) << cases[i].what << " pixel " << x;
            if (px[x].a)
                expectNear(px[x], {255, 0, 0, px[x].a}, cases[i].what);
        }
    }
    // A stencil Mask behind a filter no mask is read through: the picture is shown whole.
    ASSERT_GE(images.size(), 5u) << dump(doc);
    const std::vector<Rgb> whole = pixels(images[4]);
    ASSERT_EQ(whole.size(), 4u) << "the picture decodes";
    for (const Rgb &p : whole)
        expectNear(p, {255, 0, 0, 255}, "unreadable stencil");
    if (images.size() < 6)
        GTEST_SKIP() << "no PIL to write the JPEG";
    int32_t w = 0;
    const std::vector<Rgb> px = pixels(images[5], &w);
    ASSERT_GT(w, 1);
    ASSERT_EQ(px.size() % size_t(w), 0u);
    for (size_t i = 0; i < px.size(); i++) {
        const int32_t x = int32_t(i % size_t(w));
        EXPECT_EQ(px[i].a, x < w / 2 ? 0 : 255) << "JPEG pixel " << i;
    }
    EXPECT_GT(px.back().b, 200);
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

TEST_F(PdfImageTest, ColourKeyMasksHideExactlyThePixelsInTheirRanges)
{
    // Red from 10 to 20 with any green and blue is hidden; every other pixel shows.
    const std::string samples("\x0f\x00\x00" "\x1e\x00\x00" "\x0a\xc8\xc8" "\x15\x05\x05" "\x14\xff\x00", 15);
    const std::string image = "<< /Type /XObject /Subtype /Image /Width 5 /Height 1 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8 /Mask [10 20 0 255 0 255] /Length 15 >>\nstream\n" +
                              samples + "\nendstream";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytes("q 50 0 0 10 10 700 cm /I Do Q", "<< /XObject << /I 6 0 R >> >>", image), &doc),
              0);
    const std::vector<Image *> images = pageImages(page(doc, 0));
    ASSERT_EQ(images.size(), 1u);
    const std::vector<Rgb> px = pixels(images[0]);
    ASSERT_EQ(px.size(), 5u);
    const int shown[5] = {0, 255, 0, 255, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(px[size_t(i)].a, shown[i]) << i;
    expectNear(px[1], {30, 0, 0, 255}, "shown");
}

TEST_F(PdfImageTest, APageOfManyPicturesDecodesEachOnceAndKeepsThemApart)
{
    // 300 one-pixel pictures, each its own grey, and one stencil mask painted in 300 colours: more
    // than the cache's first table holds, so it grows while the page runs. Every picture is drawn
    // twice; the second drawing shares the first one's decoded image, and no two pictures (nor two
    // colours of the mask) are confused.
    const int count = 300;
    std::vector<std::string> extras;
    std::string resources = "<< /XObject <<";
    std::string content;
    for (int i = 0; i < count; i++) {
        const char grey = char(i % 251);
        extras.push_back("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Length 1 >>\nstream\n" +
                         std::string(1, grey) + "\nendstream");
        resources += " /I" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R";
    }
    extras.push_back("<< /Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true /Length 1 >>"
                     "\nstream\n\x0f\nendstream");
    resources += " /M " + std::to_string(6 + count) + " 0 R >> >>";
    // Mask colour i: a tenth step per decimal digit of i in red, green and blue.
    auto digits = [](int i) {
        return "0." + std::to_string(i / 100) + " 0." + std::to_string((i % 100) / 10) + " 0." +
               std::to_string(i % 10);
    };
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < count; i++)
            content += "q 2 0 0 2 " + std::to_string(i % 250) + " " + std::to_string(10 + pass * 300 + i / 250 * 4) +
                       " cm /I" + std::to_string(i) + " Do Q q " + digits(i) + " rg 8 0 0 1 0 0 cm /M Do Q ";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytesWith(content, resources, extras), &doc), 0);
    const std::vector<Image *> images = pageImages(page(doc, 0));
    ASSERT_EQ(images.size(), size_t(4 * count)) << "every drawing placed";
    std::set<const void *> pictureSources, maskSources;
    for (int i = 0; i < count; i++) {
        const Image *picture = images[size_t(2 * i)], *mask = images[size_t(2 * i + 1)];
        const Image *pictureAgain = images[size_t(2 * (count + i))], *maskAgain = images[size_t(2 * (count + i) + 1)];
        ASSERT_NE(picture->source, nullptr);
        EXPECT_EQ(pictureAgain->source, picture->source) << "picture " << i << " decoded twice";
        EXPECT_EQ(maskAgain->source, mask->source) << "mask colour " << i << " decoded twice";
        pictureSources.insert(picture->source);
        maskSources.insert(mask->source);
    }
    EXPECT_EQ(pictureSources.size(), size_t(count));
    EXPECT_EQ(maskSources.size(), size_t(count)) << "one stencil decoded per fill colour";
    for (int i : {0, 127, 128, 129, 255, 299}) {
        const std::vector<Rgb> px = pixels(images[size_t(2 * (count + i))]);
        ASSERT_EQ(px.size(), 1u);
        const int g = i % 251;
        expectNear(px[0], {g, g, g, 255}, "picture " + std::to_string(i));
        const std::vector<Rgb> m = pixels(images[size_t(2 * (count + i) + 1)]);
        ASSERT_EQ(m.size(), 8u);
        expectNear(m[0], {(i / 100) * 255 / 10, ((i % 100) / 10) * 255 / 10, (i % 10) * 255 / 10, 255},
                   "mask colour " + std::to_string(i));
    }
}

TEST_F(PdfImageTest, AFormsInlineImageIsDecodedOnceAndItsDataSkippedAfter)
{
    // A form with a colour inline image, a stencil inline image and text after them, drawn four
    // times: blue, blue, red, blue. The colour picture is made once; the stencil once per fill
    // colour; the text after the data is read every time.
    const std::string form = std::string("q 20 0 0 10 0 0 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID \xff\0\0\0\xff\0", 57) +
                             " EI Q q 8 0 0 1 0 20 cm BI /IM true /W 8 /H 1 ID \x0f EI Q "
                             "BT /F1 9 Tf 0 30 Td (After) Tj ET";
    const std::string formObject = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << "
                                   "/F1 7 0 R >> >> /Length " +
                                   std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream";
    const std::string content = "0 0 1 rg q 1 0 0 1 10 700 cm /X Do Q q 1 0 0 1 110 700 cm /X Do Q "
                                "1 0 0 rg q 1 0 0 1 210 700 cm /X Do Q 0 0 1 rg q 1 0 0 1 310 700 cm /X Do Q";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytesWith(content, "<< /XObject << /X 6 0 R >> >>",
                                         {formObject, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}),
                   &doc),
              0);
    EXPECT_EQ(allText(doc), u"AfterAfterAfterAfter");
    std::vector<Image *> images;
    std::vector<Edr_Node *> stack{page(doc, 0)};
    while (!stack.empty()) {
        Edr_Node *n = stack.back();
        stack.pop_back();
        const std::vector<Image *> here = pageImages(n);
        images.insert(images.end(), here.begin(), here.end());
        for (Edr_Node *c = n->u.group.first; c; c = c->next)
            if (Edr_Node_getType(c) == EDR_NODE_GROUP)
                stack.push_back(c);
    }
    ASSERT_EQ(images.size(), 8u) << dump(doc);
    const Image *picture = images[0], *blue = images[1], *red = images[5];
    ASSERT_NE(picture->source, nullptr);
    for (int i : {2, 4, 6})
        EXPECT_EQ(images[size_t(i)]->source, picture->source) << i;
    EXPECT_NE(blue->source, picture->source);
    EXPECT_NE(red->source, blue->source) << "a stencil is decoded in its fill colour";
    EXPECT_EQ(images[3]->source, blue->source);
    EXPECT_EQ(images[7]->source, blue->source);
    const std::vector<Rgb> again = pixels(images[6]), redMask = pixels(images[5]), blueMask = pixels(images[7]);
    ASSERT_EQ(again.size(), 2u);
    ASSERT_EQ(redMask.size(), 8u);
    ASSERT_EQ(blueMask.size(), 8u);
    expectNear(again[1], {0, 255, 0, 255}, "the picture drawn from the cache");
    expectNear(redMask[0], {255, 0, 0, 255}, "red stencil");
    expectNear(blueMask[0], {0, 0, 255, 255}, "blue stencil again");
}

namespace {

// make_fax.py's pages, made once per run: libtiff's coding of one picture in four schemes.
const std::string &faxDir()
{
    static std::string dir;
    if (dir.empty()) {
        dir = PdfFixtures_dir() + "/fax";
        int rc = 0;
        const std::string said = PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + PDF_TEST_SCRIPTS + "/make_fax.py " +
                                                 dir + " 2>&1",
                                             &rc);
        EXPECT_EQ(rc, 0) << said;
    }
    return dir;
}

// The picture's black pixels, from the PBM the pages were made from.
std::vector<bool> faxPicture(int32_t *w, int32_t *h)
{
    const std::string pbm = PdfTest_run("cat " + faxDir() + "/fax.pbm");
    std::istringstream in(pbm);
    std::string magic;
    in >> magic >> *w >> *h;
    in.get();
    const size_t stride = size_t(*w + 7) / 8;
    const std::string bits = pbm.substr(size_t(in.tellg()));
    std::vector<bool> out;
    for (int32_t y = 0; y < *h; y++)
        for (int32_t x = 0; x < *w; x++)
            out.push_back(bits.size() >= stride * size_t(y + 1) &&
                          ((uint8_t(bits[stride * size_t(y) + size_t(x) / 8]) >> (7 - x % 8)) & 1));
    return out;
}

std::string faxPage(const std::string &name) { return PdfTest_run("cat " + faxDir() + "/fax-" + name + ".pdf"); }

// Pixels that are not the picture's: black where it is white or the other way round (mask:
// painted where the picture is black).
int faxDifferences(const std::vector<Rgb> &px, const std::vector<bool> &black, bool mask, bool negative,
                   size_t rows, int32_t w)
{
    int differing = 0;
    for (size_t i = 0; i < rows * size_t(w); i++) {
        const bool dark = mask ? px[i].a == 0 : px[i].r < 128;
        differing += dark != (black[i] != negative);
    }
    return differing;
}

} // namespace

TEST_F(PdfImageTest, FaxImagesDecodeToTheirPicturePixelForPixel)
{
    int32_t w = 0, h = 0;
    const std::vector<bool> black = faxPicture(&w, &h);
    ASSERT_EQ(black.size(), size_t(203 * 61));
    const struct {
        const char *name;
        bool mask;
    } pages[] = {{"g4", false}, {"g3-1d", false}, {"g3-2d", false}, {"g3-fill", false}, {"mask", true}};
    for (const auto &t : pages) {
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(faxPage(t.name), &doc), 0) << t.name;
        const std::vector<Image *> images = pageImages(page(doc, 0));
        ASSERT_EQ(images.size(), 1u) << t.name;
        int32_t iw = 0;
        const std::vector<Rgb> px = pixels(images[0], &iw);
        ASSERT_EQ(px.size(), black.size()) << t.name;
        // The mask (Decode [1 0]) paints the picture's white pixels.
        EXPECT_EQ(faxDifferences(px, black, t.mask, false, size_t(h), w), 0) << t.name;
    }
}

TEST_F(PdfImageTest, FaxParametersNegativesAndEndOfBlock)
{
    int32_t w = 0, h = 0;
    const std::vector<bool> black = faxPicture(&w, &h);
    // Without BlackIs1 (the key renamed, same length) the page is the negative.
    std::string bytes = faxPage("g4");
    size_t at = bytes.find("/BlackIs1 true");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 14, "/BlackIsX true");
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    std::vector<Rgb> px = pixels(pageImages(page(doc, 0))[0]);
    ASSERT_EQ(px.size(), black.size());
    EXPECT_EQ(faxDifferences(px, black, false, true, size_t(h), w), 0);

    // A Height beyond the data: Group 4 stops at its end-of-facsimile-block, its rows intact.
    bytes = faxPage("g4");
    at = bytes.find("/Height 61");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 10, "/Height 99");
    ASSERT_EQ(open(bytes, &doc), 0);
    px = pixels(pageImages(page(doc, 0))[0]);
    ASSERT_EQ(px.size(), size_t(w) * 99);
    EXPECT_EQ(faxDifferences(px, black, false, false, size_t(h), w), 0);
}

TEST_F(PdfImageTest, DamagedFaxRowsAreRepairedUpToTheAllowance)
{
    int32_t w = 0, h = 0;
    const std::vector<bool> black = faxPicture(&w, &h);
    // Two damaged rows allowed: each becomes a copy of the row above, the rest is the picture.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(faxPage("damaged-2"), &doc), 0);
    std::vector<Rgb> px = pixels(pageImages(page(doc, 0))[0]);
    ASSERT_EQ(px.size(), black.size());
    int repaired = 0;
    for (int32_t y = 1; y < h; y++) {
        bool same = true, copy = true;
        for (int32_t x = 0; x < w; x++) {
            const size_t i = size_t(y * w + x);
            same = same && (px[i].r < 128) == black[i];
            copy = copy && px[i].r == px[i - size_t(w)].r;
        }
        if (!same) {
            repaired++;
            EXPECT_TRUE(copy) << "row " << y;
        }
    }
    EXPECT_GE(repaired, 1);
    EXPECT_LE(repaired, 2);
    // One allowed: the second damaged row fails the image.
    ASSERT_EQ(open(faxPage("damaged-1"), &doc), 0);
    EXPECT_EQ(pixels(pageImages(page(doc, 0))[0]).size(), 0u);
}

namespace {

// Bits written as text ("0" and "1", spaces ignored) packed into bytes, 1 bits after the end.
std::string packBits(const std::string &text)
{
    std::string bits;
    for (char c : text)
        if (c == '0' || c == '1')
            bits += c;
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t k = 0; k < 8; k++)
            b = uint8_t(b << 1 | (i + k >= bits.size() || bits[i + k] == '1'));
        out += char(b);
    }
    return out;
}

} // namespace

TEST(PdfFaxRows, CodesModesAndTheirFailures)
{
    // Rows of 17 columns: white 17 is 101011, white 3 then black 14 is 1000 00000111.
    const std::string eol = "000000000001";
    const struct {
        const char *what;
        std::string bits;
        int32_t k, endOfLine, damaged, rows;
        int result;
        std::string firstRow; /* 17 pixels, "" when not checked */
        bool repeats;         /* the second row is the first again */
    } cases[] = {
        {"1-D runs", "1000 00000111", 0, 0, 0, 1, 0, "11100000000000000", false},
        {"1-D with end-of-line codes and fill bits", eol + "1000 00000111 0000" + eol + "101011", 0, 1, 0, 2, 0,
         "11100000000000000", false},
        {"2-D: horizontal mode, then vertical 0 copies the row above", "001 1000 00000111 1 1", -1, 0, 0, 2, 0,
         "11100000000000000", true},
        {"a first row tagged two-dimensional", eol + "0 1", 1, 1, 0, 1, 0x2103, "", false},
        {"twelve zero bits where a mode belongs", "001 1000 010 0000000000000", -1, 0, 0, 1, 0x2103, "", false},
        {"a run beyond the row", "1000 000011000", 0, 0, 0, 1, 0x2103, "", false},
        {"a missing end-of-line code between rows", eol + "101011 101011", 0, 1, 0, 2, 0x2103, "", false},
        {"damage allowed but no end-of-line code ahead", eol + "1111 1111 1111 1111", 0, 1, 2, 3, 0x2103, "", false},
        {"Group 4 data that ends before its rows", "1 1", -1, 0, 0, 60, 0, "", false},
    };
    for (const auto &t : cases) {
        const std::string data = packBits(t.bits);
        const int32_t params[8] = {t.k, t.endOfLine, 0, 1, 0, t.damaged, 17, t.rows};
        std::vector<uint8_t> px(size_t(17 * t.rows), 9);
        EXPECT_EQ(PdfImage_decodeFax(reinterpret_cast<const uint8_t *>(data.data()), data.size(), params, px.data()),
                  t.result)
            << t.what;
        if (!t.firstRow.empty()) {
            std::string row;
            for (int x = 0; x < 17; x++)
                row += char('0' + px[size_t(x)]);
            EXPECT_EQ(row, t.firstRow) << t.what;
        }
        if (t.repeats) {
            EXPECT_EQ(std::vector<uint8_t>(px.begin() + 17, px.begin() + 34),
                      std::vector<uint8_t>(px.begin(), px.begin() + 17))
                << t.what;
        }
    }
}

TEST(PdfFaxRows, UncompressedModeCodesPixelsOneByOne)
{
    // MuPDF, poppler, libtiff and ghostscript all refuse uncompressed data, so these rows are
    // written by hand from the code table: z zeros and a one are z whites and a black (z to 4) or
    // five whites (z 5); 6 to 10 zeros and a one leave after z - 6 whites, the next bit the colour
    // that follows (1 black). Rows of 17 columns, '1' white and '0' black.
    const std::string enter2D = "0000001 111", enter1D = "000000001 111";
    const struct {
        const char *what;
        std::string bits;
        int32_t k, rows;
        int result;
        std::string pixels;
    } cases[] = {
        {"2-D: every pattern, an exit after a white, then vertical 0 to the end",
         enter2D + "001 1 000001 01 00000001 0" + " 1", -1, 1, 0, "11001111110111111"},
        {"2-D: a whole black row, then the next row's horizontal mode in the exit's colour",
         enter2D + std::string(17, '1') + "0000001 0" + enter2D + "01 0000001 1" + "001 10 001000", -1, 2, 0,
         "00000000000000000" "10000111111111111"},
        {"1-D: four whites and a black, an exit after four whites, then a white run of 8",
         enter1D + "00001 00000000001 0" + "10011", 0, 1, 0, "11110111111111111"},
        {"eleven zeros are no code", enter2D + "00000000000 1", -1, 1, 0x2103, ""},
        {"pixels past the row", enter2D + std::string(18, '1') + "0000001 0", -1, 1, 0x2103, ""},
        {"an extension other than uncompressed mode", "0000001 000 1", -1, 1, 0x2103, ""},
    };
    for (const auto &t : cases) {
        std::string bits;
        for (char c : t.bits)
            if (c != ' ')
                bits += c;
        const std::string data = packBits(bits);
        const int32_t params[8] = {t.k, 0, 0, 1, 0, 0, 17, t.rows};
        std::vector<uint8_t> px(size_t(17 * t.rows), 9);
        EXPECT_EQ(PdfImage_decodeFax(reinterpret_cast<const uint8_t *>(data.data()), data.size(), params, px.data()),
                  t.result)
            << t.what;
        if (t.pixels.empty())
            continue;
        std::string got;
        for (uint8_t p : px)
            got += char('0' + p);
        EXPECT_EQ(got, t.pixels) << t.what;
    }
}

TEST(PdfImageProviders, EachImageFilterNameGivesItsKindsProvider)
{
    struct Case {
        const char *name;
        int last;
        int kind; /* -1: no image filter there */
    };
    const Case cases[] = {{"DCTDecode", 0, 1},      {"DCT", 0, 1},       {"CCITTFaxDecode", 0, 2}, {"CCF", 1, 2},
                          {"LZWDecode", 1, 3},      {"LZW", 1, 3},       {"LZWDecode", 0, -1},     {"FlateDecode", 1, 4},
                          {"Fl", 1, 4},             {"Fl", 0, -1},       {"RunLengthDecode", 0, 5}, {"RL", 0, 5},
                          {"JBIG2Decode", 0, 6},    {"JPXDecode", 1, 7}, {"ASCIIHexDecode", 1, -1}, {"AHx", 1, -1},
                          {"ASCII85Decode", 1, -1}, {"dct", 1, -1}};
    for (const Case &c : cases) {
        const PdfImageProvider p = Pdf_imageFilterProvider(c.name, c.last);
        EXPECT_EQ(p, c.kind < 0 ? nullptr : PdfImage_provider(c.kind)) << c.name << " last " << c.last;
    }
    for (int kind = 0; kind < 8; kind++)
        for (int other = 0; other < kind; other++)
            EXPECT_NE(PdfImage_provider(kind), PdfImage_provider(other)) << kind << " " << other;
    EXPECT_EQ(PdfImage_provider(8), nullptr);
    EXPECT_EQ(PdfImage_provider(-1), nullptr);
    // Outside images the image filters are not filters at all.
    Stream *s = nullptr;
    EXPECT_EQ(Pdf_openFilter(&s, nullptr, "DCTDecode", nullptr, nullptr), PDF_ERR_FILTER);
    EXPECT_EQ(Pdf_openFilter(&s, nullptr, "RL", nullptr, nullptr), PDF_ERR_FILTER);
    EXPECT_EQ(Pdf_openFilter(&s, nullptr, "AHx", nullptr, nullptr), PDF_ERR_FILTER);
}

TEST_F(PdfImageTest, TheChainStopsAtTheImageFilterAndItsProviderAnswersForIt)
{
    // Each picture's filters: those before the image filter are undone by the chain, the image
    // filter and everything after it are left to the decoder the provider names.
    struct Case {
        const char *filters;
        const char *data;     /* the stream's bytes */
        const char *handed;   /* the bytes the image keeps */
        int kind;
    };
    const Case cases[] = {
        {"[/ASCIIHexDecode /DCTDecode]", "FFD8FFE0>", "\xff\xd8\xff\xe0", 1},
        {"[/A85 /DCT]", "s8W-!~>", "\xff\xff\xff\xff", 1},
        {"/CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >>", "\x26\xa0", "\x26\xa0", 2},
        {"[/ASCIIHexDecode /LZWDecode]", "8041>", "\x80" "A", 3},
        {"/FlateDecode", "xy", "xy", 4},
        {"[/ASCIIHexDecode /RunLengthDecode /ASCIIHexDecode]", "4142>", "AB", 5},
        {"[/JBIG2Decode]", "jb", "jb", 6},
        {"/JPXDecode", "jp", "jp", 7},
        {"/ASCIIHexDecode", "7f80>", "\x7f\x80", 0},
    };
    std::vector<std::string> objects;
    std::string resources = "<< /XObject <<", content;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const std::string data = cases[i].data;
        objects.push_back("<< /Type /XObject /Subtype /Image /Width 8 /Height 1 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 1 /Filter " +
                          std::string(cases[i].filters) + " /Length " + std::to_string(data.size()) +
                          " >>\nstream\n" + data + "\nendstream");
        resources += " /I" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R";
        content += "q 8 0 0 1 10 " + std::to_string(700 - 10 * int(i)) + " cm /I" + std::to_string(i) + " Do Q ";
    }
    resources += " >> >>";
    // An inline image whose only filter is Flate by its abbreviation: kind 4, sizes by short keys.
    content += "q 3 0 0 2 10 500 cm BI /W 3 /H 2 /BPC 8 /CS /G /F /Fl ID xyz EI Q";
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(PdfTest_pageBytesWith(content, resources, objects), &doc), 0);
    const std::vector<Image *> images = pageImages(page(doc, 0));
    ASSERT_EQ(images.size(), sizeof cases / sizeof cases[0] + 1);
    const int flagItems[] = {4, 5, 6, 7, 8, 11, 12};
    const int flagKinds[] = {2, 0, 3, 4, 5, 6, 7};
    for (size_t i = 0; i < images.size(); i++) {
        const bool inlined = i == images.size() - 1;
        const int kind = inlined ? 4 : cases[i].kind;
        const std::string handed = inlined ? "xyz " : cases[i].handed; // the space before "EI" is data
        ImageSource *src = images[i]->source;
        ASSERT_NE(src, nullptr);
        EXPECT_EQ(reinterpret_cast<void *>(src->query), reinterpret_cast<void *>(PdfImage_provider(kind))) << i;
        for (size_t f = 0; f < sizeof flagItems / sizeof flagItems[0]; f++) {
            int size = 7;
            EXPECT_EQ(src->query(src->queryData, flagItems[f], nullptr, &size), 0);
            EXPECT_EQ(size, flagKinds[f] == kind ? 0 : -1) << "image " << i << " item " << flagItems[f];
        }
        const std::string kept(static_cast<const char *>(src->provider->data[0]),
                               size_t(uintptr_t(src->provider->data[1])));
        EXPECT_EQ(kept, handed) << i;
        int32_t w = 0, h = 0, bpc = 0;
        int size = 0;
        EXPECT_EQ(src->query(src->queryData, 1, &w, &size), 0);
        EXPECT_EQ(src->query(src->queryData, 2, &h, &size), 0);
        EXPECT_EQ(src->query(src->queryData, 22, &bpc, &size), 0);
        EXPECT_EQ(w, inlined ? 3 : 8) << i;
        EXPECT_EQ(h, inlined ? 2 : 1) << i;
        EXPECT_EQ(bpc, inlined ? 8 : 1) << i;
    }
    // The fax parameters reached the decoder with the image's dictionary.
    int32_t k = 0;
    int size = 0;
    EXPECT_EQ(images[2]->source->query(images[2]->source->queryData, 26, &k, &size), 0);
    EXPECT_EQ(k, -1);
}
