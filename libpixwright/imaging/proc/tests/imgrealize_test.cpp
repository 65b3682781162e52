// Deferred images: JPEG pictures made by cjpeg drawn at every orientation and reduction against
// djpeg (-scale), banded under a small memory limit, realised into tiles, and saved: losslessly
// (pixels as jpegtran's) when only the orientation changed, re-encoded otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imgdecode.h"
#include "imgdraw.h"
#include "imgexport.h"
#include "imgfilters.h"
#include "imggeom.h"
#include "imglut.h"
#include "imgwarp.h"
#include "imgrealize.h"
#include "imgtestutil.h"

namespace {

const int PW = 150, PH = 97;    // not multiples of the MCU size

struct Deferred : ::testing::Test {
    ImgLibrary *lib = nullptr;
    PeerDir dir;
    Picture pic;
    std::vector<uint8_t> jpeg;
    ImgStream *stream = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(ImgLib_Create(&lib), 0);
        ImgJpegCodec *codec = nullptr;
        ASSERT_EQ(ImgJpegCodec_Create(&codec), 0);
        ASSERT_EQ(ImgLib_SetDeferredCodec(lib, codec), 0);
        pic = makePicture(PW, PH, 3, 4);
        jpeg = cjpeg(dir, pic, "-quality 90 -sample 2x2");
        ASSERT_FALSE(jpeg.empty());
        stream = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override
    {
        ImgLib_Destroy(lib);
        ImgStream_Close(stream);
    }
    ImgImage *open(int w = 0, int h = 0)
    {
        ImgStream_Seek(stream, 0, 0);
        ImgImage *img = nullptr;
        EXPECT_EQ(ImgDeferred_Create(lib, stream, &w, &h, nullptr, nullptr, &img), 0);
        return img;
    }
    // The whole seen picture drawn at a scale into a top-down B, G, R buffer, as R, G, B.
    Picture drawAll(ImgImage *img, double scale, int smooth = 1, int *rc = nullptr)
    {
        int w = (int)(img->width * scale), h = (int)(img->height * scale);
        std::vector<uint8_t> buf((size_t)((w * 3 + 3) & ~3) * h);
        ImgRect src = {0, 0, img->width * 32768, img->height * 32768}, dst = {0, 0, w, h};
        int r = ImgImage_DrawRegion(img, &src, &dst, buf.data(), w, h, 2, 1, smooth, nullptr, nullptr);
        if (rc)
            *rc = r;
        else
            EXPECT_EQ(r, 0);
        return fromRows(buf.data(), w, h, (w * 3 + 3) & ~3, 3);
    }
};

Picture transform(const Picture &p, int state)
{
    bool swap = state == 3 || state == 5 || state == 6 || state == 7;
    Picture o;
    o.width = swap ? p.height : p.width;
    o.height = swap ? p.width : p.height;
    o.px.resize(p.px.size());
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            int sx = x, sy = y, W = p.width, H = p.height;
            switch (state) {
            case 1: sx = W - 1 - x; break;
            case 2: sy = H - 1 - y; break;
            case 3: sx = y, sy = H - 1 - x; break;           // a quarter clockwise
            case 4: sx = W - 1 - x, sy = H - 1 - y; break;
            case 5: sx = W - 1 - y, sy = x; break;           // three quarters
            case 6: sx = y, sy = x; break;
            case 7: sx = W - 1 - y, sy = H - 1 - x; break;
            }
            for (int c = 0; c < 3; ++c)
                o.px[((size_t)y * o.width + x) * 3 + c] = p.at(sx, sy, c);
        }
    return o;
}

TEST_F(Deferred, DrawsAtEveryOrientationAndReductionLikeDjpeg)
{
    ImgImage *img = open();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->kind, IMG_KIND_DEFERRED);
    EXPECT_EQ(img->width, PW);
    Picture full;
    ASSERT_TRUE(djpeg(dir, jpeg, "", full));
    Picture seen = drawAll(img, 1.0);
    EXPECT_GT(psnr(seen, full), 40.0);
    // the orientation states walk the same decoded pixels from another corner
    ImgDeferred *d = (ImgDeferred *)img;
    for (int state = 1; state < 8; ++state) {
        d->orientation = state;
        ImgDeferred_UpdateSize(d);
        Picture got = drawAll(img, 1.0);
        Picture want = transform(seen, state);
        ASSERT_EQ(got.width, want.width) << state;
        EXPECT_EQ(got.px, want.px) << "state " << state;
    }
    d->orientation = 0;
    ImgDeferred_UpdateSize(d);
    for (int n : {2, 4, 8}) {
        Picture ref;
        ASSERT_TRUE(djpeg(dir, jpeg, "-scale 1/" + std::to_string(n), ref));
        // a source of whole reduced pixels, so the scale is exactly 1/n and no resampling is left
        int w = PW / n, h = PH / n;
        std::vector<uint8_t> buf((size_t)((w * 3 + 3) & ~3) * h);
        ImgRect src = {0, 0, w * n * 32768, h * n * 32768}, dst = {0, 0, w, h};
        ASSERT_EQ(ImgImage_DrawScaledSmooth(img, &src, &dst, buf.data(), w, h, 2, 1), 0);
        Picture got = fromRows(buf.data(), w, h, (w * 3 + 3) & ~3, 3);
        Picture part = crop(ref, 0, 0, w, h);
        // the reduced inverse transforms and chroma upsampling differ from libjpeg-turbo's
        EXPECT_GT(psnr(got, part), n == 8 ? 24.0 : 28.0) << "1/" << n;
        RecordProperty("psnr_1_" + std::to_string(n), std::to_string(psnr(got, part)));
    }
    ImgImage_Destroy(img);
}

// Resizing a deferred picture: its decoder draws straight into the new image's tiles, the source
// staying deferred; the same size against djpeg, a reduction against djpeg -scale 1/2 and an
// enlargement against djpeg's picture sampled nearest, across tile seams; refusals.
TEST_F(Deferred, ResizesThroughItsDecoderIntoTiles)
{
    ImgImage *img = open();
    ASSERT_NE(img, nullptr);
    Picture full, half;
    ASSERT_TRUE(djpeg(dir, jpeg, "", full));
    ASSERT_TRUE(djpeg(dir, jpeg, "-scale 1/2", half));
    auto pixels = [](ImgImage *im) {
        std::vector<uint8_t> p = imagePixels(im);
        return fromRows(p.data(), im->width, im->height, im->width * 3, 3);
    };
    struct Case {
        int w, h;
        double minPsnr;
    } const cases[] = {{PW, PH, 40.0}, {PW / 2, PH / 2, 26.0}, {3 * PW, 3 * PH, 28.0}, {PW + 7, 2 * PH, 28.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ImgImage *out = nullptr;
        ASSERT_EQ(ImgImage_Resize(img, c.w, c.h, &out, nullptr, nullptr), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->kind, IMG_KIND_TILED);
        EXPECT_EQ(img->kind, IMG_KIND_DEFERRED) << "the source stays deferred";
        EXPECT_EQ(out->width, c.w);
        EXPECT_EQ(out->height, c.h);
        EXPECT_EQ(out->tileSize, 128);
        EXPECT_EQ(out->bpp, 24);
        Picture got = pixels(out), want;
        if (c.w == PW / 2) {
            want = crop(half, 0, 0, c.w, c.h);
        } else {
            want.width = c.w, want.height = c.h;
            want.px.resize((size_t)c.w * c.h * 3);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    for (int k = 0; k < 3; ++k)
                        want.px[((size_t)y * c.w + x) * 3 + k] =
                            full.at((int)((x + 0.5) * PW / c.w), (int)((y + 0.5) * PH / c.h), k);
        }
        EXPECT_GT(psnr(got, want), c.minPsnr);
        if (c.w > PW) {
            // the tiles meet without a seam: the picture drawn in one piece at the same scales
            const int stride = (c.w * 3 + 3) & ~3;
            std::vector<uint8_t> buf((size_t)stride * c.h);
            ImgRect dst = {0, 0, c.w, c.h};
            ASSERT_EQ(ImgDeferred_RenderScaled(img, 0, 0, (double)c.w / PW, (double)c.h / PH, &dst, buf.data(), c.w,
                                               c.h, IMG_FMT_BGR, 1, 1, nullptr, nullptr),
                      0);
            const Picture whole = fromRows(buf.data(), c.w, c.h, stride, 3);
            // (each tile's decoded region rounds its own place: a level or two; a tile origin
            // rounded to a whole source pixel shows as tens)
            int most = 0;
            for (size_t i = 0; i < whole.px.size(); ++i)
                most = std::max(most, abs(whole.px[i] - got.px[i]));
            EXPECT_LE(most, 3);
        }
        ImgImage_Destroy(out);
    }
    // progress counts the new tiles; a cancel gives -5 and no image
    std::vector<int> seen;
    auto note = [](int percent, void *user) {
        static_cast<std::vector<int> *>(user)->push_back(percent);
        return 1;
    };
    ImgImage *out = nullptr;
    ASSERT_EQ(ImgImage_ResizeDeferred(img, 300, 200, &out, note, &seen), 0);
    EXPECT_EQ(seen, (std::vector<int>{16, 33, 50, 66, 83, 100}));
    ImgImage_Destroy(out);
    auto stop = [](int, void *) { return 0; };
    out = reinterpret_cast<ImgImage *>(1);
    EXPECT_EQ(ImgImage_ResizeDeferred(img, 300, 200, &out, stop, nullptr), IMG_ERR_CANCELLED);
    EXPECT_EQ(out, nullptr);
    for (int size : {0, -4}) {
        EXPECT_EQ(ImgImage_ResizeDeferred(img, size, 10, &out, nullptr, nullptr), IMG_ERR_ARG);
        EXPECT_EQ(ImgImage_ResizeDeferred(img, 10, size, &out, nullptr, nullptr), IMG_ERR_ARG);
    }
    EXPECT_EQ(ImgImage_ResizeDeferred(nullptr, 10, 10, &out, nullptr, nullptr), IMG_ERR_ARG);
    // a library without the deferred-image codec
    ImgJpegCodec *codec = lib->jpegCodec;
    lib->jpegCodec = nullptr;
    EXPECT_EQ(ImgImage_ResizeDeferred(img, 10, 10, &out, nullptr, nullptr), IMG_ERR_NO_CODEC);
    lib->jpegCodec = codec;
    ImgImage_Destroy(img);
}

TEST_F(Deferred, BandsUnderASmallMemoryLimitAndRealisesIntoTiles)
{
    ImgImage *img = open();
    ASSERT_NE(img, nullptr);
    Picture whole = drawAll(img, 1.0);
    ImgImage_SetMemoryLimit(img, 102400 / 8);    // only bands of a few rows fit
    ImgRect all = {0, 0, PW, PH};
    EXPECT_FALSE(ImgDeferred_FitsMemory(img, &all, 1.0));
    Picture banded = drawAll(img, 1.0);
    EXPECT_GT(psnr(banded, whole), 40.0);
    ImgImage_SetMemoryLimit(img, 512000);

    std::vector<int> seenProgress;
    auto note = [](int p, void *u) { return ((std::vector<int> *)u)->push_back(p), 1; };
    ImgImage *copy = nullptr;
    ASSERT_EQ(ImgImage_Realize(img, 64, &copy, note, &seenProgress), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind, IMG_KIND_TILED);
    EXPECT_EQ(img->kind, IMG_KIND_DEFERRED);    // still deferred, still drawable
    EXPECT_EQ(fromRows(imagePixels(copy).data(), PW, PH, PW * 3, 3).px, whole.px);
    ASSERT_FALSE(seenProgress.empty());
    EXPECT_EQ(seenProgress.back(), 100);
    EXPECT_TRUE(std::is_sorted(seenProgress.begin(), seenProgress.end()));
    ImgImage_Destroy(copy);
    ASSERT_EQ(ImgImage_Realize(img, 0, nullptr, nullptr, nullptr), 0);    // in place, same handle
    EXPECT_EQ(img->kind, IMG_KIND_TILED);
    EXPECT_EQ(img->tileSize, 128);
    EXPECT_EQ(fromRows(imagePixels(img).data(), PW, PH, PW * 3, 3).px, whole.px);
    ImgImage_Destroy(img);

    int w = 60, h = 60;    // the nominal size fits the requested box, aspect kept
    ImgStream_Seek(stream, 0, 0);
    ASSERT_EQ(ImgDeferred_Create(lib, stream, &w, &h, nullptr, nullptr, &img), 0);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 39);
    ImgImage_Destroy(img);
    ImgLibrary *bare = nullptr;
    ASSERT_EQ(ImgLib_Create(&bare), 0);
    ImgStream_Seek(stream, 0, 0);
    EXPECT_EQ(ImgDeferred_Create(bare, stream, &w, &h, nullptr, nullptr, &img), IMG_ERR_NO_CODEC);
    EXPECT_EQ(img, nullptr);
    ImgLib_Destroy(bare);
}

TEST_F(Deferred, SavesLosslesslyWhenOnlyTurnedAndReencodesOtherwise)
{
    ImgImage *img = open();
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(ImgDeferred_Rotate((ImgDeferred *)img, 90), 0);
    std::vector<uint8_t> out(1 << 20);
    ImgStream *o = ImgStream_OpenMemory(out.data(), (int32_t)out.size());
    ASSERT_EQ(ImgImage_EncodeJpeg(img, o, 80, 0, nullptr, nullptr), 0);
    std::vector<uint8_t> saved = streamBytes(o);
    ImgStream_Close(o);
    writeFile(dir.path("in.jpg"), jpeg);
    ASSERT_EQ(runPeer("jpegtran -trim -rotate 90 -outfile '" + dir.path("t.jpg") + "' '" + dir.path("in.jpg") + "'"), 0);
    Picture a, b;
    ASSERT_TRUE(djpeg(dir, saved, "", a));
    ASSERT_TRUE(djpeg(dir, readFile(dir.path("t.jpg")), "", b));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // both drop the partial edge MCUs that a quarter turn cannot keep in place
    EXPECT_EQ(a.px, b.px);

    // cropped: re-encoded through the rows; decodes close to the seen picture
    ImgRect part = {10, 20, 70, 90};
    ASSERT_EQ(ImgDeferred_SetView((ImgDeferred *)img, &part), 0);
    Picture seen = drawAll(img, 1.0);
    std::vector<uint8_t> out2(1 << 20);
    o = ImgStream_OpenMemory(out2.data(), (int32_t)out2.size());
    ASSERT_EQ(ImgImage_EncodeJpeg(img, o, 95, 0, nullptr, nullptr), 0);
    saved = streamBytes(o);
    ImgStream_Close(o);
    Picture back;
    ASSERT_TRUE(djpeg(dir, saved, "", back));
    EXPECT_EQ(back.width, seen.width);
    EXPECT_GT(psnr(back, seen), 32.0);

    // a failed finish of the file fails the save (the encoder's close is a double here)
    ImgJpegCodec *real = lib->jpegCodec, fake = *real;
    fake.closeEncoder = [](ImgJpegEncoder *enc) { return ImgJpegCodec_CloseEncoder(enc), (int)IMG_CODEC_ENCODER_FAILED; };
    lib->jpegCodec = &fake;
    o = ImgStream_OpenMemory(out2.data(), (int32_t)out2.size());
    EXPECT_EQ(ImgImage_EncodeJpeg(img, o, 95, 0, nullptr, nullptr), IMG_CODEC_ENCODER_FAILED);
    ImgStream_Close(o);
    lib->jpegCodec = real;
    ImgImage_Destroy(img);
}

TEST_F(Deferred, OperationsThatNeedPixelsRealiseFirstUnderTheSameHandle)
{
    ImgImage *img = nullptr;
    ImgStream_Seek(stream, 0, 0);
    int w = 0, h = 0;
    ASSERT_EQ(ImgLib_DecodeStream(lib, stream, &w, &h, 64, nullptr, nullptr, &img), 0);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->kind, IMG_KIND_DEFERRED);
    ImgImage *copy = nullptr, *clone = nullptr;
    ASSERT_EQ(ImgImage_Realize(img, 64, &copy, nullptr, nullptr), 0);
    ASSERT_EQ(ImgImage_Clone(img, nullptr, nullptr, &clone), 0);    // cloning realises into a copy
    EXPECT_EQ(img->kind, IMG_KIND_DEFERRED);
    EXPECT_EQ(imagePixels(clone), imagePixels(copy));
    ImgImage_Destroy(clone);
    struct Op {
        const char *name;
        int (*run)(ImgImage *);
    } const ops[] = {
        {"negative", [](ImgImage *i) { return ImgFx_Negative(i, nullptr, nullptr); }},
        {"oil", [](ImgImage *i) { return ImgFx_OilPaint(i, 2, nullptr, nullptr); }},
        {"twirl", [](ImgImage *i) { return ImgImage_Twirl(i, 40, nullptr, nullptr); }},
    };
    for (const Op &op : ops) {
        ASSERT_EQ(op.run(copy), 0) << op.name;
        ASSERT_EQ(op.run(img), 0) << op.name;
        EXPECT_EQ(img->kind, IMG_KIND_TILED) << op.name;
        EXPECT_EQ(imagePixels(img), imagePixels(copy)) << op.name;
    }
    ImgImage_Destroy(copy);
    ImgImage_Destroy(img);

    // an effect on a deferred image: the realisation reports up to 50, the effect on to 100
    img = open();
    std::vector<int> seen;
    auto note = [](int p, void *u) { return ((std::vector<int> *)u)->push_back(p), 1; };
    ASSERT_EQ(ImgFx_Edges(img, 20, 1, note, &seen), 0);
    EXPECT_EQ(img->kind, IMG_KIND_TILED);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_NE(std::find(seen.begin(), seen.end(), 50), seen.end());
    EXPECT_EQ(seen.back(), 100);
    ImgImage_Destroy(img);

    // saving a deferred image as JPEG through the export goes through the own codec
    img = open();
    std::vector<uint8_t> out(1 << 20);
    ImgStream *o = ImgStream_OpenMemory(out.data(), (int32_t)out.size());
    ASSERT_EQ(ImgImage_EncodeToStream(img, o, IMG_TYPE_JPEG, 80, 0, nullptr, nullptr), 0);
    Picture back, full;
    ASSERT_TRUE(djpeg(dir, streamBytes(o), "", back));
    ImgStream_Close(o);
    ASSERT_TRUE(djpeg(dir, jpeg, "", full));
    EXPECT_EQ(back.px, full.px);    // not turned: the coefficients are copied
    EXPECT_EQ(img->kind, IMG_KIND_DEFERRED);
    ImgImage_Destroy(img);
}

TEST_F(Deferred, HostilePictureSizesAreRefusedWithoutAllocating)
{
    // the frame header claims 65000 x 65000; the scan data is that of the small picture
    std::vector<uint8_t> big = jpeg;
    for (size_t i = 2; i + 9 < big.size(); ++i)
        if (big[i] == 0xFF && big[i + 1] == 0xC0) {
            big[i + 5] = big[i + 7] = 0xFD;
            big[i + 6] = big[i + 8] = 0xE8;
            break;
        }
    ImgStream *s = ImgStream_OpenMemory(big.data(), (int32_t)big.size());
    ImgImage *img = nullptr;
    int w = 0, h = 0;
    int rc = ImgDeferred_Create(lib, s, &w, &h, nullptr, nullptr, &img);
    EXPECT_EQ(rc, 0);    // nothing is allocated for the pixels yet
    if (rc == 0) {
        EXPECT_NE(ImgImage_Realize(img, 0, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(img->kind, IMG_KIND_DEFERRED);
        std::vector<uint8_t> buf(64 * 64 * 3);
        ImgRect src = {0, 0, 512 * 32768, 512 * 32768}, dst = {0, 0, 64, 64};
        ImgImage_DrawScaledSmooth(img, &src, &dst, buf.data(), 64, 64, 2, 1);    // an error or a picture, no crash
        ImgImage_Destroy(img);
    }
    ImgStream_Close(s);
}

} // namespace
