// Region decoding into the YCbCr layouts chosen by code, the chroma resampling behind them, and
// the writers that walk the sparse index.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "jpegdec.h"
#include "jpegpeer.h"

namespace {

// The last two arguments are the height and width wanted from an 8 x 8 block; 4, 8 and 16 work in
// any combination. The result sits in the top left of dst, whose rows are 16 bytes apart whatever
// the shape.
TEST(JpegResample, EveryBlockShape)
{
    uint8_t src[64], dst[256];
    for (int i = 0; i < 64; ++i)
        src[i] = (uint8_t)(i * 4 + (i % 3));   // rows 32 apart, columns 4 apart, a little noise
    auto at = [&](int r, int c) { return (int)src[8 * r + c]; };
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 8, 8), 1);
    EXPECT_EQ(dst[16 * 7 + 7], at(7, 7));
    EXPECT_EQ(dst[16 * 7 + 8], 0);   // outside the requested area: cleared
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 8, 4), 1);
    // Halving one direction averages pairs and truncates: (89 + 94) >> 1 gives 91.
    EXPECT_EQ(dst[16 * 2 + 3], (at(2, 6) + at(2, 7)) >> 1);
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 4, 8), 1);
    EXPECT_EQ(dst[16 * 3 + 5], (at(6, 5) + at(7, 5)) >> 1);
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 4, 4), 1);
    EXPECT_EQ(dst[16 * 1 + 2], (at(2, 4) + at(2, 5) + at(3, 4) + at(3, 5) + 1) >> 2);
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 16, 8), 1);
    EXPECT_EQ(dst[16 * 0 + 3], at(0, 3));
    EXPECT_EQ(dst[16 * 15 + 3], at(7, 3));
    // Doubling copies the outermost rows and weighs the nearer source row 3 to 1 elsewhere. Output
    // row 5 lies nearer source row 2: (3 * 77 + 108 + 2) >> 2 = 85. Row 6 lies nearer row 3 and
    // rounds with 1: (77 + 3 * 108 + 1) >> 2 = 100.
    EXPECT_EQ(dst[16 * 5 + 3], (3 * at(2, 3) + at(3, 3) + 2) >> 2);
    EXPECT_EQ(dst[16 * 6 + 3], (at(2, 3) + 3 * at(3, 3) + 1) >> 2);
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 8, 16), 1);
    EXPECT_EQ(dst[16 * 4 + 15], at(4, 7));
    EXPECT_EQ(dst[16 * 4 + 1], (3 * at(4, 0) + at(4, 1) + 2) >> 2);
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 16, 16), 1);
    EXPECT_EQ(dst[0], at(0, 0));
    EXPECT_EQ(dst[255], at(7, 7));
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 16, 4), 1);
    EXPECT_EQ(dst[16 * 15 + 0], (at(7, 0) + at(7, 1)) >> 1);
    ASSERT_EQ(ImgJpegBlock_Resample(src, dst, 4, 16), 1);
    EXPECT_EQ(dst[16 * 0 + 0], (at(0, 0) + at(1, 0)) >> 1);
    // Each source row is stretched and rounded first, then the pair is averaged: (3 * 0 + 5 + 2)
    // >> 2 = 1 and (3 * 34 + 36 + 2) >> 2 = 35 give 18. Averaging first could round differently.
    EXPECT_EQ(dst[16 * 0 + 1], (((3 * at(0, 0) + at(0, 1) + 2) >> 2) + ((3 * at(1, 0) + at(1, 1) + 2) >> 2)) >> 1);
    // Other sizes are turned down with 0, so the return value has to be checked before dst is
    // used.
    EXPECT_EQ(ImgJpegBlock_Resample(src, dst, 8, 2), 0);
    EXPECT_EQ(ImgJpegBlock_Resample(src, dst, 12, 12), 0);
}

class JpegYccPeer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peerToolsPresent()) << "libjpeg-turbo-progs must be installed"; }
    void open(ImgJpegDecoder &d, const std::vector<uint8_t> &jpeg)
    {
        ImgJpegIoOptions opt = {};
        ASSERT_EQ(ImgJpegDec_InitMemory(&d, jpeg.data(), (int32_t)jpeg.size(), &opt), 0);
        ImgJpegDec_SetOptions(&d, 1, 0);
    }
    PeerDir dir;
};

TEST_F(JpegYccPeer, LayoutsByCodeFollowTheSampling)
{
    std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(33, 17, 3, 4), "-sample 2x2");
    ImgJpegDecoder d = {};
    open(d, jpeg);
    // A 33 x 17 picture makes the rounding visible. Planes grow to whole chroma samples (34 x 18
    // for code 34) and strides to a multiple of 4. Packed layouts count groups instead of pixels:
    // code 39 has 17 x 9 groups of four Y, one Cb and one Cr, so 17 * 6 = 102 bytes are stored in
    // 104. Codes 30 and 35 follow the file's own sampling and resolve to 34 and 39 here.
    struct Case { int code, resolved, planes, w0, h0, s0, w1, h1, s1; } cases[] = {
        {30, 34, 3, 34, 18, 36, 17, 9, 20},
        {31, 31, 3, 33, 17, 36, 33, 17, 36},
        {32, 32, 3, 34, 17, 36, 17, 17, 20},
        {33, 33, 3, 33, 18, 36, 33, 9, 36},
        {35, 39, 1, 17, 9, 104, 0, 0, 0},
        {36, 36, 1, 33, 17, 100, 0, 0, 0},
        {37, 37, 1, 17, 17, 68, 0, 0, 0},
        {38, 38, 1, 33, 9, 132, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Set afresh for each code because the layout call may move the rectangle's edges.
        int32_t r[4] = {0, 0, 33, 17};
        ImgJpegPlaneLayout lay = {};
        lay.code = c.code;
        ASSERT_EQ(ImgJpegDec_GetLayoutForCode(&d, r, &lay), 0) << c.code;
        EXPECT_EQ(lay.code, c.resolved);
        EXPECT_EQ(lay.planes, c.planes);
        EXPECT_EQ(lay.blocksPerMcu, 6);
        EXPECT_EQ(lay.width, 33);
        EXPECT_EQ(lay.planeWidth[0], c.w0) << c.code;
        EXPECT_EQ(lay.planeHeight[0], c.h0) << c.code;
        EXPECT_EQ(lay.stride[0], c.s0) << c.code;
        EXPECT_EQ(lay.size[0], c.s0 * c.h0);
        EXPECT_EQ(lay.planeWidth[1], c.w1) << c.code;
        EXPECT_EQ(lay.planeHeight[1], c.h1) << c.code;
        EXPECT_EQ(lay.stride[2], c.s1) << c.code;
    }
    int32_t r[4] = {0, 0, 33, 17};
    ImgJpegPlaneLayout lay = {};
    lay.code = 40;
    EXPECT_EQ(ImgJpegDec_GetLayoutForCode(&d, r, &lay), IMG_JPEG_BAD_LAYOUT);
    ImgJpegDec_Release(&d);

    // a grey picture has no YCbCr request to resolve, and decoding by a YCbCr code is refused
    std::vector<uint8_t> grey = cjpeg(dir, makePicture(20, 20, 1, 4), "-grayscale");
    ImgJpegDecoder g = {};
    open(g, grey);
    int32_t gr[4] = {0, 0, 20, 20};
    lay = {};
    lay.code = 30;
    EXPECT_EQ(ImgJpegDec_GetLayoutForCode(&g, gr, &lay), IMG_JPEG_BAD_LAYOUT);
    std::vector<uint8_t> buf(4096);
    // The layout call answers for these codes even on a grey picture; it is the decode that turns
    // them down.
    for (int code : {31, 34, 36, 39}) {
        int32_t rr[4] = {0, 0, 20, 20};
        lay = {};
        lay.code = code;
        ASSERT_EQ(ImgJpegDec_GetLayoutForCode(&g, rr, &lay), 0);
        uint8_t *planes[3] = {buf.data(), buf.data() + 1024, buf.data() + 2048};
        EXPECT_EQ(ImgJpegDec_DecodeByCode(&g, rr, planes, &lay), IMG_JPEG_BAD_LAYOUT) << code;
    }
    // code 3 on a grey picture is the grey plane itself
    int32_t rr[4] = {0, 0, 20, 20};
    lay = {};
    lay.code = 3;
    ASSERT_EQ(ImgJpegDec_GetLayoutForCode(&g, rr, &lay), 0);
    uint8_t *planes[3] = {buf.data(), nullptr, nullptr};
    ASSERT_EQ(ImgJpegDec_DecodeByCode(&g, rr, planes, &lay), 0);
    Picture ref;
    ASSERT_TRUE(djpeg(dir, grey, "-dct int -nosmooth", ref));
    // One level of difference is left for the rounding of two separate inverse DCTs.
    EXPECT_LE(maxDiff(fromRows(buf.data(), 20, 20, lay.stride[0], 1), ref), 1);
    ImgJpegDec_Release(&g);
}

// Y, Cb and Cr of every pixel at the picture's own sampling, through the native-planes member.
struct Native {
    int w, h, cw, ch;
    std::vector<uint8_t> y, cb, cr;
};

// hs and vs must be the file's own sampling factors, as they size the chroma planes. The division
// rounds up: 37 pixels at factor 2 need 19 samples. Strides equal the plane widths, so the tests
// can index y * w + x.
Native nativePlanes(ImgJpegDecoder &d, int w, int h, int hs, int vs)
{
    Native n;
    n.w = w;
    n.h = h;
    n.cw = (w + hs - 1) / hs;
    n.ch = (h + vs - 1) / vs;
    n.y.resize((size_t)w * h);
    n.cb.resize((size_t)n.cw * n.ch);
    n.cr.resize((size_t)n.cw * n.ch);
    uint8_t *planes[3] = {n.y.data(), n.cb.data(), n.cr.data()};
    int strides[3] = {w, n.cw, n.cw};
    int32_t r[4] = {0, 0, w, h};
    EXPECT_EQ(ImgJpegDec_DecodePlanesNative(&d, r, planes, w, h, strides), 0);
    return n;
}

TEST_F(JpegYccPeer, EveryCodeOnEverySamplingAgreesWithTheNativePlanes)
{
    struct Sampling { const char *opt; int hs, vs; } samplings[] = {
        {"-sample 1x1", 1, 1}, {"-sample 2x1", 2, 1}, {"-sample 1x2", 1, 2}, {"-sample 2x2", 2, 2}};
    // Both sizes are odd, so at factor 2 the last chroma sample is only half covered, and the last
    // MCUs are padded.
    const int W = 37, H = 29;
    for (const Sampling &s : samplings) {
        std::string options = std::string(s.opt) + " -quality 80";
        std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(W, H, 3, 7), options);
        ASSERT_FALSE(jpeg.empty());
        ImgJpegDecoder d = {};
        open(d, jpeg);
        Native nat = nativePlanes(d, W, H, s.hs, s.vs);
        int mw = 8 * s.hs, mh = 8 * s.vs;
        Picture grey;
        ASSERT_TRUE(djpeg(dir, jpeg, "-grayscale -dct int -nosmooth", grey));
        for (int code : {31, 32, 33, 34, 36, 37, 38, 39}) {
            SCOPED_TRACE(std::string(s.opt) + " code " + std::to_string(code));
            // Packed codes 36 to 39 mirror planar 31 to 34: 39 becomes 34 with factors 2 and 2, 37
            // becomes 32 with 2 and 1.
            int t = code > 35 ? code - 5 : code;
            int ths = t == 32 || t == 34 ? 2 : 1, tvs = t == 33 || t == 34 ? 2 : 1;
            int32_t r[4] = {0, 0, W, H};
            ImgJpegPlaneLayout lay = {};
            lay.code = code;
            ASSERT_EQ(ImgJpegDec_GetLayoutForCode(&d, r, &lay), 0);
            // The chroma buffers are one byte longer than the layout asks, which leaves an 0xEE
            // marker to show an overrun.
            std::vector<uint8_t> p0(lay.size[0], 0xEE), p1(lay.size[1] + 1, 0xEE), p2(lay.size[2] + 1, 0xEE);
            uint8_t *planes[3] = {p0.data(), p1.data(), p2.data()};
            ASSERT_EQ(ImgJpegDec_DecodeByCode(&d, r, planes, &lay), 0);
            int cw = (W + ths - 1) / ths, ch = (H + tvs - 1) / tvs;
            // the same Y, Cb and Cr whatever the layout
            auto Y = [&](int x, int y) {
                if (code < 35)
                    return (int)p0[(size_t)y * lay.stride[0] + x];
                // A packed group holds ths * tvs Y samples row by row, then Cb and Cr. For code 39
                // at (5, 3) a group is 6 bytes: group row 1 and column 2 give offset stride + 12,
                // and (3 % 2) * 2 + 5 % 2 = 3 picks its last Y. Cb and Cr are then bytes 4 and 5.
                int g = ths * tvs + 2;
                const uint8_t *grp = &p0[(size_t)(y / tvs) * lay.stride[0] + (size_t)(x / ths) * g];
                return (int)grp[(y % tvs) * ths + x % ths];
            };
            auto C = [&](int which, int cx, int cy) {
                if (code < 35)
                    return (int)(which ? p2 : p1)[(size_t)cy * lay.stride[1] + cx];
                int g = ths * tvs + 2;
                return (int)p0[(size_t)cy * lay.stride[0] + (size_t)cx * g + g - 2 + which];
            };
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    ASSERT_EQ(Y(x, y), nat.y[(size_t)y * W + x]) << x << "," << y;
                    ASSERT_LE(std::abs(Y(x, y) - grey.at(x, y, 0)), 1);
                }
            for (int cy = 0; cy < ch; ++cy)
                for (int cx = 0; cx < cw; ++cx)
                    for (int which = 0; which < 2; ++which) {
                        const std::vector<uint8_t> &src = which ? nat.cr : nat.cb;
                        int v = C(which, cx, cy);
                        // the pixel area that this chroma sample covers, in native chroma samples
                        int x0 = cx * ths / s.hs, x1 = ((cx + 1) * ths - 1) / s.hs;
                        // Going from factor 1 to 2, output sample 5 covers native samples 10 and
                        // 11; going from 2 to 1 it falls in native sample 2 alone. The clamps
                        // below serve the odd edge: at width 37, output sample 18 would reach
                        // native sample 37, but the last is 36.
                        int y0 = cy * tvs / s.vs, y1 = ((cy + 1) * tvs - 1) / s.vs;
                        x1 = std::min(x1, nat.cw - 1);
                        y1 = std::min(y1, nat.ch - 1);
                        if (ths == s.hs && tvs == s.vs) {
                            ASSERT_EQ(v, src[(size_t)cy * nat.cw + cx]);   // same sampling: a copy
                        } else if (ths >= s.hs && tvs >= s.vs) {
                            int sum = 0, n = 0;           // coarser: the average of what it covers
                            for (int yy = y0; yy <= y0 + (tvs / s.vs) - 1; ++yy)
                                for (int xx = x0; xx <= x0 + (ths / s.hs) - 1; ++xx) {
                                    sum += src[(size_t)std::min(yy, nat.ch - 1) * nat.cw + std::min(xx, nat.cw - 1)];
                                    ++n;
                                }
                            // Comparing v * n with the sum allows one level either way from the
                            // mean without rounding the mean itself.
                            ASSERT_LE(std::abs(v * n - sum), n) << cx << "," << cy;
                        } else {
                            // finer in some direction: between the neighbouring source samples
                            int lo = 255, hi = 0;
                            // Neighbours are sought within one MCU, as the interpolation does not
                            // look across its border. From 2x2 to 1x1 an MCU gives 16 output
                            // samples across: cx 20 lies in MCU 1, whose native samples are 8 to
                            // 15, and its neighbourhood is 9 to 11.
                            int mcx = cx / (mw / ths), mcy = cy / (mh / tvs);
                            int bx0 = mcx * (mw / s.hs), by0 = mcy * (mh / s.vs);
                            int ylast = std::min(y1 + 1, by0 + mh / s.vs - 1), xlast = std::min(x1 + 1, bx0 + mw / s.hs - 1);
                            if (ylast >= nat.ch || xlast >= nat.cw)
                                continue;   // interpolated with the MCU's padding beyond the picture
                            // A weighted mean cannot leave the range of its inputs, so the test
                            // needs only their lowest and highest value, not the exact weights.
                            for (int yy = std::max(by0, y0 - 1); yy <= ylast; ++yy)
                                for (int xx = std::max(bx0, x0 - 1); xx <= xlast; ++xx) {
                                    int sv = src[(size_t)yy * nat.cw + xx];
                                    lo = std::min(lo, sv);
                                    hi = std::max(hi, sv);
                                }
                            ASSERT_GE(v, lo) << cx << "," << cy;
                            ASSERT_LE(v, hi) << cx << "," << cy;
                        }
                    }
            // nothing written past the planes
            EXPECT_EQ(p1[lay.size[1]], 0xEE);
        }
        ImgJpegDec_Release(&d);
    }
}

TEST_F(JpegYccPeer, RegionsByCodeAreTheSamePartOfTheWholeAndReductionIsRefused)
{
    std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(100, 75, 3, 21), "-sample 2x2 -quality 85");
    ImgJpegDecoder d = {};
    open(d, jpeg);
    int32_t whole[4] = {0, 0, 100, 75};
    ImgJpegPlaneLayout all = {};
    all.code = 39;
    ASSERT_EQ(ImgJpegDec_GetLayoutForCode(&d, whole, &all), 0);
    std::vector<uint8_t> a(all.size[0]);
    uint8_t *pa[3] = {a.data(), nullptr, nullptr};
    ASSERT_EQ(ImgJpegDec_DecodeByCode(&d, whole, pa, &all), 0);
    // The layout call narrows this rectangle in place to whole MCUs: 10 becomes 16 and 50 becomes
    // 48, leaving 32 x 32 pixels or 16 x 16 groups.
    int32_t part[4] = {10, 10, 50, 50};
    ImgJpegPlaneLayout lay = {};
    lay.code = 39;
    ASSERT_EQ(ImgJpegDec_GetLayoutForCode(&d, part, &lay), 0);
    EXPECT_EQ(part[0], 16);
    EXPECT_EQ(part[2], 48);
    std::vector<uint8_t> b(lay.size[0]);
    uint8_t *pb[3] = {b.data(), nullptr, nullptr};
    ASSERT_EQ(ImgJpegDec_DecodeByCode(&d, part, pb, &lay), 0);
    // Pixel 16 is group 8, so row gy of the part is row 8 + gy of the whole, starting 8 * 6 bytes
    // in.
    for (int gy = 0; gy < 16; ++gy)
        ASSERT_EQ(memcmp(&b[(size_t)gy * lay.stride[0]], &a[(size_t)(8 + gy) * all.stride[0] + 8 * 6], 16 * 6), 0);
    // a layout smaller than the fitted rectangle
    int32_t big[4] = {0, 0, 100, 75};
    EXPECT_EQ(ImgJpegDec_DecodeByCode(&d, big, pb, &lay), IMG_JPEG_BAD_LAYOUT);
    // code 36 on a 4:2:0 picture interpolates the chroma, and reduction 2 is refused
    int32_t two[2] = {2, 2};
    ImgJpegDec_SetScale(&d, two);
    // With the reduction set the rectangle is given in reduced pixels: 100 x 75 becomes 50 x 38,
    // rounded up. The layout call still succeeds; the refusal comes from the decode.
    int32_t r2[4] = {0, 0, 50, 38};
    ImgJpegPlaneLayout l2 = {};
    l2.code = 36;
    ASSERT_EQ(ImgJpegDec_GetLayoutForCode(&d, r2, &l2), 0);
    std::vector<uint8_t> c(l2.size[0]);
    uint8_t *pc[3] = {c.data(), nullptr, nullptr};
    EXPECT_EQ(ImgJpegDec_DecodeByCode(&d, r2, pc, &l2), IMG_JPEG_BAD_LAYOUT);
    int32_t r3[4] = {0, 0, 50, 38};
    EXPECT_EQ(ImgJpegDec_DecodeYcbcrPacked(&d, r3, 14, 36, c.data(), 50, 38, l2.stride[0]), IMG_JPEG_FAILED);
    // the picture's kind must be the one given
    int32_t one[2] = {1, 1};
    // Back to full size, so that the next two refusals come from their arguments and not from the
    // reduction.
    ImgJpegDec_SetScale(&d, one);
    int32_t r4[4] = {0, 0, 16, 16};
    EXPECT_EQ(ImgJpegDec_DecodeYcbcrPacked(&d, r4, 11, 36, c.data(), 16, 16, 48), IMG_JPEG_FAILED);
    EXPECT_EQ(ImgJpegDec_DecodeYcbcrPacked(&d, r4, 14, 35, c.data(), 16, 16, 48), IMG_JPEG_FAILED);
    ImgJpegDec_Release(&d);
}

TEST_F(JpegYccPeer, SparseWritersGiveWhatTheIndexedDecodeGives)
{
    // 2x1 sampling gives MCUs of 16 x 8, and the restart markers put breaks into the coded data
    // that the walk has to cross.
    std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(100, 75, 3, 5), "-sample 2x1 -quality 70 -restart 2");
    for (int budget : {0, 64, 400}) {
        SCOPED_TRACE(budget);
        ImgJpegDecoder d = {};
        ImgStream *s = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
        ASSERT_NE(s, nullptr);
        ImgJpegIoOptions opt = {};
        // budget 0: the full index, walked through the sparse path all the same
        ASSERT_EQ(budget ? ImgJpegDec_InitIndexed(&d, s, &opt, budget) : ImgJpegDec_Init(&d, s, &opt), 0);
        ImgJpegDec_SetOptions(&d, 1, 0);
        int32_t r[4] = {0, 0, 100, 75};
        std::vector<uint8_t> want(300 * 75), got(300 * 75, 0), wantYcc(300 * 75), gotYcc(300 * 75, 0);
        ASSERT_EQ(ImgJpegDec_DecodeRegion(&d, r, want.data(), 100, 75, 300), 0);
        int32_t r2[4] = {0, 0, 100, 75};
        ASSERT_EQ(ImgJpegDec_DecodeConverted(&d, r2, wantYcc.data(), 100, 75, 300), 0);
        // the writers run over a pass the caller opened
        ASSERT_EQ(ImgJpegDec_BeginPass(&d, 0, 0), 0);
        // Called once, after the first pass is open; the later passes on this decoder go without
        // it.
        ASSERT_TRUE(ImgJpegDec_PrepareIdct(d.state));
        ASSERT_EQ(ImgJpegDec_DecodeRegionSparse(&d, r, got.data(), 300), 0);
        EXPECT_EQ(got, want);
        // The second argument is 1 for the converted writer and 0 for the plain one. A new pass is
        // opened before each change of writer or region.
        ASSERT_EQ(ImgJpegDec_BeginPass(&d, 1, 0), 0);
        ASSERT_EQ(ImgJpegDec_DecodeConvertedSparse(&d, r, gotYcc.data(), 300), 0);
        EXPECT_EQ(gotYcc, wantYcc);
        // a part further back than the walk has come
        int32_t part[4] = {32, 16, 64, 40};
        std::vector<uint8_t> p(300 * 75, 0);
        ASSERT_EQ(ImgJpegDec_BeginPass(&d, 0, 0), 0);
        ASSERT_EQ(ImgJpegDec_DecodeRegionSparse(&d, part, p.data(), 300), 0);
        // The part already lies on MCU borders, multiples of 16 across and 8 down, so nothing is
        // snapped: its row y is row 16 + y of the whole, from byte 32 * 3 = 96.
        for (int y = 0; y < 24; ++y)
            ASSERT_EQ(memcmp(&p[(size_t)y * 300], &want[(size_t)(16 + y) * 300 + 96], 96), 0) << y;
        ImgJpegDec_EndPass(&d);
        EXPECT_EQ(ImgJpegDec_DecodeRegionSparse(&d, part, p.data(), 300), IMG_JPEG_FAILED);   // no pass
        // The decoder goes before the stream it was opened on.
        ImgJpegDec_Release(&d);
        ImgStream_Close(s);
    }
}

} // namespace
