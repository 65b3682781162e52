// Region replacement in every data layout, in its single, list and band forms: replaced MCUs
// carry the new picture, every other MCU decodes exactly as before (checked with djpeg).
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "jpegpeer.h"
#include "jpegxcode.h"

namespace {

// Pixels and Ycc are interleaved in one array, as BGR and YCbCr. Planes are three full-size planes
// in BGR order, Components are Y, Cb and Cr with halved chroma, and Blocks are DCT coefficients.
enum Layout { Pixels, Planes, Ycc, Components, Blocks };

// The replacement data of the picture part starting at (x0, y0), w x h, in one layout.
struct Data {
    std::vector<uint8_t> p[3];
    int stride[3] = {0, 0, 0};
    // The record points into the vectors, so it is valid only while this Data lives and its
    // vectors are not resized. An empty second array marks the one-array layouts, which report 1
    // plane and null for the others.
    ImgJpegReplacement record(int l, int t, int r, int b, int w, int h) const
    {
        ImgJpegReplacement rec = {l, t, r, b, p[1].empty() ? 1 : 3, w, h, {stride[0], stride[1], stride[2]},
                                  {p[0].data(), p[1].empty() ? nullptr : p[1].data(),
                                   p[2].empty() ? nullptr : p[2].data()}};
        return rec;
    }
};

// The full-range JFIF conversion, left unrounded so that chroma can be averaged first. Pure red
// gives Y 76.2, Cb 85.0 and Cr 255.5, and the last value needs clamp8 to fit a byte.
void toYcc(const Picture &pic, int x, int y, double out[3])
{
    double r = pic.at(x, y, 0), g = pic.at(x, y, 1), b = pic.at(x, y, 2);
    out[0] = 0.299 * r + 0.587 * g + 0.114 * b;
    out[1] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
    out[2] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
}

uint8_t clamp8(double v)
{
    // The limits are tested before rounding, so 255.5 becomes 255 and cannot round to 256 and wrap
    // to 0.
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : lround(v));
}

// 4:2:0 layouts only: the fixture picture is 2x2 sampled.
Data makeData(Layout layout, const Picture &pic, int x0, int y0, int w, int h)
{
    Data d;
    switch (layout) {
    case Pixels:
    case Ycc:
        // The odd spare byte, 97 for 32 pixels, makes code that ignores the stride read a slanted
        // picture.
        d.stride[0] = 3 * w + 1;
        d.p[0].resize((size_t)d.stride[0] * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *o = &d.p[0][(size_t)y * d.stride[0] + 3 * x];
                if (layout == Pixels) {
                    for (int c = 0; c < 3; ++c)
                        o[c] = pic.at(x0 + x, y0 + y, 2 - c);
                } else {
                    double v[3];
                    toYcc(pic, x0 + x, y0 + y, v);
                    for (int c = 0; c < 3; ++c)
                        o[c] = clamp8(v[c]);
                }
            }
        break;
    case Planes:
        for (int c = 0; c < 3; ++c) {
            d.stride[c] = w + 3;
            d.p[c].resize((size_t)d.stride[c] * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    d.p[c][(size_t)y * d.stride[c] + x] = pic.at(x0 + x, y0 + y, 2 - c);
        }
        break;
    case Components: {
        // Chroma sizes are rounded up: a 36 x 27 part has 18 x 14 chroma samples. Only the chroma
        // planes get spare bytes; the luma rows are packed.
        int cw = (w + 1) / 2, ch = (h + 1) / 2;
        d.stride[0] = w;
        d.stride[1] = d.stride[2] = cw + 2;
        d.p[0].resize((size_t)w * h);
        d.p[1].resize((size_t)d.stride[1] * ch);
        d.p[2].resize((size_t)d.stride[2] * ch);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double v[3];
                toYcc(pic, x0 + x, y0 + y, v);
                d.p[0][(size_t)y * w + x] = clamp8(v[0]);
            }
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                double s[3] = {0, 0, 0};
                // Each chroma sample is the mean of a 2 x 2 square, with k % 2 as the column and k
                // / 2 as the row. On an odd last row the square would leave the picture: from row
                // 48, chroma row 13 reads 74 and 75, and the min turns 75 back into 74.
                for (int k = 0; k < 4; ++k) {
                    double v[3];
                    toYcc(pic, std::min(x0 + 2 * x + k % 2, pic.width - 1), std::min(y0 + 2 * y + k / 2, pic.height - 1),
                          v);
                    s[1] += v[1];
                    s[2] += v[2];
                }
                d.p[1][(size_t)y * d.stride[1] + x] = clamp8(s[1] / 4);
                d.p[2][(size_t)y * d.stride[2] + x] = clamp8(s[2] / 4);
            }
        break;
    }
    // Coefficients cannot be made from pixels here; the tests take them from a decoder instead.
    case Blocks:
        break;
    }
    return d;
}

// Holds one JPEG, its own decoding as the reference for untouched MCUs, and a different picture to
// paste. The reference must be decoded with the same djpeg options as the results, or equal MCUs
// would not give equal pixels.
class JpegPastePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peerToolsPresent()) << "libjpeg-turbo-progs must be installed";
        jpeg = cjpeg(dir, makePicture(100, 75, 3, 21), "-sample 2x2 -quality 85");
        ASSERT_TRUE(djpeg(dir, jpeg, "-dct int -nosmooth", orig));
        patch = makePicture(100, 75, 3, 99);
    }
    // Runs one transcoding body on a fresh decoder and encoder and decodes the result strictly.
    Picture encodeWith(const std::function<int(ImgJpegDecoder &, ImgJpegEncoder &)> &body, int want = 0,
                       size_t *written = nullptr)
    {
        ImgJpegDecoder d = {};
        ImgJpegEncoder enc = {};
        ImgJpegIoOptions opt = {};
        EXPECT_EQ(ImgJpegDec_InitMemory(&d, jpeg.data(), (int32_t)jpeg.size(), &opt), 0);
        ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
        EXPECT_EQ(ImgJpegEnc_InitFromDecoder(&d, &enc, s, &opt, 1000, 0), 0);
        EXPECT_EQ(body(d, enc), want);
        // The size is taken before the encoder is finished, so it shows what the body itself wrote
        // and not what finishing adds.
        if (written)
            *written = streamBytes(s).size();
        ImgJpegEnc_Finish(&enc);
        std::vector<uint8_t> out = streamBytes(s);
        ImgStream_Close(s);
        ImgJpegDec_Release(&d);
        Picture pic;
        // When a refusal is wanted there is no complete JPEG to decode, and the returned picture
        // stays empty.
        if (!want) {
            EXPECT_TRUE(djpeg(dir, out, "-strict -dct int -nosmooth", pic));
        }
        return pic;
    }
    // Outside the rectangle: exactly the original; inside: the patch, lossily.
    void expectReplaced(const Picture &pic, int x0, int y0, int x1, int y1, double minPsnr = 28)
    {
        // A failed decode leaves an empty picture; stopping here keeps the loops from reading
        // pixels that are not there.
        ASSERT_EQ(pic.width, 100);
        for (int y = 0; y < 75; ++y)
            for (int x = 0; x < 100; ++x) {
                bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                for (int c = 0; c < 3 && !in; ++c)
                    ASSERT_EQ(pic.at(x, y, c), orig.at(x, y, c)) << x << "," << y;
            }
        EXPECT_GE(psnr(crop(pic, x0, y0, x1 - x0, y1 - y0), crop(patch, x0, y0, x1 - x0, y1 - y0)), minPsnr);
    }
    PeerDir dir;
    std::vector<uint8_t> jpeg;
    Picture orig, patch;
};

TEST_F(JpegPastePeer, SingleRectangleInEveryPixelLayout)
{
    // an inner rectangle, and the bottom-right corner whose MCUs run past the picture's edges
    const int32_t rects[2][4] = {{16, 16, 48, 48}, {64, 48, 100, 75}};
    // The corner rectangle spans 36 x 27 pixels, MCU columns 4 to 6 and rows 3 to 4. Its right and
    // bottom edges are off the grid, which is accepted because they are the picture's edges.
    for (Layout layout : {Pixels, Planes, Ycc, Components})
        for (const int32_t *want : rects) {
            SCOPED_TRACE(layout);
            int w = want[2] - want[0], h = want[3] - want[1];
            Data d = makeData(layout, patch, want[0], want[1], w, h);
            Picture pic = encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
                // Each run gets its own copy of the rectangle, so nothing a call does to it
                // reaches the shared constants.
                int32_t rect[4] = {want[0], want[1], want[2], want[3]};
                uint8_t *planes[3] = {d.p[0].data(), d.p[1].empty() ? nullptr : d.p[1].data(),
                                      d.p[2].empty() ? nullptr : d.p[2].data()};
                switch (layout) {
                case Pixels: return ImgJpegXcode_PastePixels(&dec, &enc, rect, planes[0], w, h, d.stride[0]);
                case Ycc: return ImgJpegXcode_PasteYccPixels(&dec, &enc, rect, planes[0], w, h, d.stride[0]);
                case Planes: return ImgJpegXcode_PastePlanes(&dec, &enc, rect, planes, w, h, d.stride);
                default: return ImgJpegXcode_PasteComponentPlanes(&dec, &enc, rect, planes, w, h, d.stride);
                }
            });
            expectReplaced(pic, want[0], want[1], want[2], want[3]);
        }
    // missing planes and data smaller than the fitted rectangle are refused before any byte is written
    Data d = makeData(Planes, patch, 16, 16, 32, 32);
    // Starting at 1 shows that encodeWith really stored a size; a 0 cannot be left over from the
    // initial value.
    size_t written = 1;
    encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
        int32_t rect[4] = {16, 16, 48, 48};
        uint8_t *planes[3] = {d.p[0].data(), nullptr, d.p[2].data()};
        return ImgJpegXcode_PastePlanes(&dec, &enc, rect, planes, 32, 32, d.stride);
    }, IMG_JPEG_BAD_ARGUMENT, &written);
    EXPECT_EQ(written, 0u);
    encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
        int32_t rect[4] = {16, 16, 48, 48};
        // The planes are all present but declared 31 wide for a rectangle of 32. That is a
        // different error from a missing plane: FAILED and not BAD_ARGUMENT.
        uint8_t *planes[3] = {d.p[0].data(), d.p[1].data(), d.p[2].data()};
        return ImgJpegXcode_PasteComponentPlanes(&dec, &enc, rect, planes, 31, 32, d.stride);
    }, IMG_JPEG_FAILED, &written);
    EXPECT_EQ(written, 0u);
}

TEST_F(JpegPastePeer, ListsRoundDownAndTheFirstRecordWins)
{
    for (Layout layout : {Pixels, Planes, Ycc, Components}) {
        SCOPED_TRACE(layout);
        // (0, 0, 40, 40) on the 16-pixel grid covers MCUs 0-1 only; the second record overlaps
        // MCU (1, 1) and the picture's bottom-right corner, whose last MCU row has 11 real rows
        Data a = makeData(layout, patch, 0, 0, 40, 40);
        Picture other = makePicture(100, 75, 3, 5);
        // The second picture is cut from (16, 16) to the picture's corner, 100 - 16 = 84 by 75 -
        // 16 = 59.
        Data b = makeData(layout, other, 16, 16, 84, 59);
        Picture pic = encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
            ImgJpegReplacement recs[2] = {a.record(0, 0, 40, 40, 40, 40), b.record(16, 16, 100, 75, 84, 59)};
            switch (layout) {
            case Pixels: return ImgJpegXcode_PastePixelsList(&dec, &enc, recs, 2);
            case Ycc: return ImgJpegXcode_PasteYccPixelsList(&dec, &enc, recs, 2, 1);
            case Planes: return ImgJpegXcode_PastePlanesList(&dec, &enc, recs, 2);
            default: return ImgJpegXcode_PasteComponentPlanesList(&dec, &enc, recs, 2);
            }
        });
        // the second record rounds down to MCUs 1-5 by 1-3, so the picture's last MCU column and row stay
        ASSERT_EQ(pic.width, 100);
        for (int y = 0; y < 75; ++y)
            for (int x = 0; x < 100; ++x) {
                // Pixel bounds of the MCUs that change: the first record reaches 40 rounded down
                // to 32, the second 100 down to 96 and 75 down to 64. Unlike in the single form,
                // edges on the picture's border are rounded down as well.
                bool in = (x < 32 && y < 32) || (x >= 16 && x < 96 && y >= 16 && y < 64);
                for (int c = 0; c < 3 && !in; ++c)
                    ASSERT_EQ(pic.at(x, y, c), orig.at(x, y, c)) << x << "," << y;
            }
        // This area includes the overlap at (16, 16, 32, 32), so it matches the patch only if the
        // first record won there. The next check starts at x 32, where the second record stands
        // alone.
        EXPECT_GE(psnr(crop(pic, 0, 0, 32, 32), crop(patch, 0, 0, 32, 32)), 28);
        EXPECT_GE(psnr(crop(pic, 32, 16, 64, 48), crop(other, 32, 16, 64, 48)), 28);
    }
    // an empty list, and a record wider than the picture, are refused before anything is written
    Data d = makeData(Pixels, patch, 0, 0, 40, 40);
    size_t written = 1;
    encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
        // The record itself is good; it is the count of 0 that is refused.
        ImgJpegReplacement rec = d.record(0, 0, 40, 40, 40, 40);
        return ImgJpegXcode_PastePixelsList(&dec, &enc, &rec, 0);
    }, IMG_JPEG_FAILED, &written);
    EXPECT_EQ(written, 0u);
    encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
        ImgJpegReplacement rec = d.record(0, 0, 40, 40, 101, 40);
        return ImgJpegXcode_PastePixelsList(&dec, &enc, &rec, 1);
    }, IMG_JPEG_FAILED, &written);
    EXPECT_EQ(written, 0u);
    encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
        return ImgJpegXcode_PasteBlocksList(&dec, &enc, nullptr, 1);
    }, IMG_JPEG_BAD_ARGUMENT);
}

TEST_F(JpegPastePeer, BlockListsAreLossless)
{
    // MCUs (3..4, 1..2) of the picture itself, pasted over MCUs (0..1, 0..1)
    ImgJpegDecoder src = {};
    ImgJpegIoOptions opt = {};
    ASSERT_EQ(ImgJpegDec_InitMemory(&src, jpeg.data(), (int32_t)jpeg.size(), &opt), 0);
    // One row of two MCUs is 2 * 6 blocks of 128 bytes, 1536 bytes. The vector has that many
    // 16-bit elements, which is room for exactly two such rows.
    int stride = 2 * 6 * 128;
    std::vector<int16_t> blocks((size_t)stride);
    int32_t r[4] = {48, 16, 80, 48};
    ASSERT_EQ(ImgJpegDec_DecodeCoefficients(&src, r, blocks.data(), 32, 32, stride, 6), 0);
    ImgJpegDec_Release(&src);
    Picture pic = encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
        // The coefficients are passed as a byte pointer with a stride in bytes, while width and
        // height remain in pixels.
        ImgJpegReplacement rec = {0, 0, 32, 32, 1, 32, 32, {stride, 0, 0}, {(const uint8_t *)blocks.data(), nullptr, nullptr}};
        return ImgJpegXcode_PasteBlocksList(&dec, &enc, &rec, 1);
    });
    ASSERT_EQ(pic.width, 100);
    // The coefficients were taken from a file with the same quantisation and go in without a new
    // DCT, so the pasted MCUs must match exactly. The two checks below cover the rest, right of
    // and under the pasted square.
    EXPECT_EQ(maxDiff(crop(pic, 0, 0, 32, 32), crop(orig, 48, 16, 32, 32)), 0);
    EXPECT_EQ(maxDiff(crop(pic, 32, 0, 68, 75), crop(orig, 32, 0, 68, 75)), 0);
    EXPECT_EQ(maxDiff(crop(pic, 0, 32, 100, 43), crop(orig, 0, 32, 100, 43)), 0);
}

TEST_F(JpegPastePeer, BandsInEveryLayout)
{
    for (Layout layout : {Planes, Ycc, Components, Blocks}) {
        SCOPED_TRACE(layout);
        // the second band of 32 rows replaces MCU rows 2-3 from x 32 to 64, up to the picture's bottom
        Data d = makeData(layout == Blocks ? Pixels : layout, patch, 32, 32, 32, 43);
        // Two MCUs by three MCU rows with 6 blocks of 64 coefficients. The record below uses only
        // the first two rows.
        std::vector<int16_t> blocks(2 * 3 * 6 * 64);
        if (layout == Blocks) {
            ImgJpegDecoder src = {};
            ImgJpegIoOptions opt = {};
            ASSERT_EQ(ImgJpegDec_InitMemory(&src, jpeg.data(), (int32_t)jpeg.size(), &opt), 0);
            int32_t r[4] = {0, 0, 32, 48};
            ASSERT_EQ(ImgJpegDec_DecodeCoefficients(&src, r, blocks.data(), 32, 48, 2 * 6 * 128, 6), 0);
            ImgJpegDec_Release(&src);
        }
        Picture pic = encodeWith([&](ImgJpegDecoder &dec, ImgJpegEncoder &enc) {
            int rc = ImgJpegXcode_BeginBands(&dec, &enc);
            // Each call advances by 32 rows, so three bands (0, 32 and 64) reach past the 75 rows.
            // Calls stop at the first error, and EndBands runs only if all of them succeeded.
            auto bandOf = [&](const ImgJpegReplacement *recs, int n) {
                switch (layout) {
                case Planes: return ImgJpegXcode_BandPlanes(&dec, &enc, recs, n, 32);
                case Ycc: return ImgJpegXcode_BandYccPixels(&dec, &enc, recs, n, 32);
                case Components: return ImgJpegXcode_BandComponentPlanes(&dec, &enc, recs, n, 32);
                default: return ImgJpegXcode_BandBlocks(&dec, &enc, recs, n, 32);
                }
            };
            if (!rc)
                rc = bandOf(nullptr, 0);
            // The record is in picture coordinates, not relative to its band: row 32 is the top of
            // the second band. The data reaches down to row 75, but only its first 32 rows are
            // declared.
            ImgJpegReplacement rec = d.record(32, 32, 64, 64, 32, 32);
            if (layout == Blocks)
                rec = {32, 32, 64, 64, 1, 32, 32, {2 * 6 * 128, 0, 0}, {(const uint8_t *)blocks.data(), nullptr, nullptr}};
            if (!rc)
                rc = bandOf(&rec, 1);
            if (!rc)
                rc = bandOf(nullptr, 0);
            return rc ? rc : ImgJpegXcode_EndBands(&dec, &enc);
        });
        if (layout == Blocks) {
            // Coefficients are pasted without loss, so this square must equal the picture's
            // top-left corner exactly; the other layouts are compressed again and get a PSNR
            // limit.
            EXPECT_EQ(maxDiff(crop(pic, 32, 32, 32, 32), crop(orig, 0, 0, 32, 32)), 0);
            EXPECT_EQ(maxDiff(crop(pic, 0, 0, 100, 32), crop(orig, 0, 0, 100, 32)), 0);
        } else {
            expectReplaced(pic, 32, 32, 64, 64);
        }
    }
}

} // namespace
