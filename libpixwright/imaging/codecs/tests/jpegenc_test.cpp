/*
 * Runs the JPEG encoder through its different inputs and has djpeg read the files back, so
 * correctness is judged by an independent decoder. Quality is measured as PSNR against the source
 * picture and held to what cjpeg reaches with matching settings. An encoder is used in a fixed
 * order: open on a stream, write the headers, write the picture in one or more calls, finish. The
 * bytes are collected from the stream after finishing, and the stream stays the caller's to close.
 * Further tests cover argument checks, an unknown height, a failing device and a progress callback
 * that stops the work.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "jpegenc.h"
#include "jpegpeer.h"

namespace {

// Our encoder on a picture given as blue-green-red (or grey) rows; bands of 16 rows as the
// codec plug-in feeds them.
std::vector<uint8_t> ownEncode(const Picture &p, int quality, int sampling, int *rc = nullptr, uint8_t fill = 0)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    int grey = p.channels == 1;
    // Colour format 1 is grey and 4 is three-channel colour, matching the channel counts the rows
    // are built with.
    int r = ImgJpegEnc_OpenStream(&enc, s, &mode, 100, p.width, p.height, grey ? 1 : 4, sampling, quality, 0);
    if (!r)
        r = ImgJpegEnc_WriteHeaders(&enc);
    int stride = (p.width * p.channels + 3) & ~3;
    std::vector<uint8_t> band((size_t)stride * 16, fill);
    for (int y0 = 0; !r && y0 < p.height; y0 += 16) {
        // The band is refilled each time so that rows below a short last band hold the fill value
        // and not lines of the band before. At height 33 the third band has one picture row and 15
        // rows of fill.
        std::fill(band.begin(), band.end(), fill);
        int rows = p.height - y0 < 16 ? p.height - y0 : 16;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int c = 0; c < p.channels; ++c)
                    band[(size_t)y * stride + x * p.channels + c] = p.at(x, y0 + y, grey ? 0 : 2 - c);
        r = ImgJpegEnc_WritePixels(&enc, band.data(), p.width, rows, stride);
    }
    // Finish is called even after a failed step, because it is what frees the encoder. The first
    // error is the one reported; the result of Finish counts only if all went well before it.
    int f = ImgJpegEnc_Finish(&enc);
    if (!r)
        r = f;
    if (rc)
        *rc = r;
    // The bytes must be taken before the stream is closed. A failed encode returns an empty
    // vector, which the callers can test for.
    std::vector<uint8_t> out = r ? std::vector<uint8_t>() : streamBytes(s);
    ImgStream_Close(s);
    return out;
}

class JpegEncoderPeer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peerToolsPresent()) << "libjpeg-turbo-progs must be installed"; }
    PeerDir dir;
};

TEST_F(JpegEncoderPeer, FilesAreStrictlyValidAndAsGoodAsTheReferenceFastEncoder)
{
    Picture src = makePicture(96, 80, 3, 11);
    for (int q : {10, 30, 50, 75, 90, 100}) {
        std::vector<uint8_t> own = ownEncode(src, q, 1);
        ASSERT_FALSE(own.empty()) << q;
        Picture ownPic, refPic;
        // With -strict djpeg treats warnings as errors, so a file that merely decodes with
        // complaints fails here.
        ASSERT_TRUE(djpeg(dir, own, "-strict", ownPic)) << "quality " << q;
        std::vector<uint8_t> ref = cjpeg(dir, src, "-dct fast -sample 2x2 -quality " + std::to_string(q));
        ASSERT_TRUE(djpeg(dir, ref, "", refPic));
        // Both files are measured against the source and not against each other, since two good
        // encoders may round differently. Half a decibel is the margin allowed.
        EXPECT_GE(psnr(ownPic, src), psnr(refPic, src) - 0.5) << "quality " << q;
    }
}

// Above quality 90 the encoder's DCT is the accurate integer one: its pictures are as close to the
// source as cjpeg's with the same DCT (-dct int), within a tenth of a decibel, at every sampling.
TEST_F(JpegEncoderPeer, HighQualitiesMatchTheAccurateDctOfTheReference)
{
    // Each row pairs the encoder's sampling number with the cjpeg option for the same layout: 1 is
    // 2x2, 2 is 2x1 and 4 is 1x1. A wrong pairing would compare files with different chroma
    // resolution.
    struct Case { int channels, sampling; const char *peer; } cases[] = {
        {3, 4, "-sample 1x1"}, {3, 1, "-sample 2x2"}, {3, 2, "-sample 2x1"}, {1, 1, "-grayscale"},
    };
    const Picture colour = makePicture(160, 120, 3, 21), grey = makePicture(160, 120, 1, 22);
    for (const auto &c : cases)
        for (int q : {91, 95, 100}) {
            const Picture &src = c.channels == 3 ? colour : grey;
            std::vector<uint8_t> own = ownEncode(src, q, c.sampling);
            Picture ownPic, refPic;
            ASSERT_TRUE(djpeg(dir, own, "-strict", ownPic)) << c.peer << " " << q;
            std::vector<uint8_t> ref = cjpeg(dir, src, "-dct int -quality " + std::to_string(q) + " " + c.peer);
            ASSERT_TRUE(djpeg(dir, ref, "", refPic));
            EXPECT_GE(psnr(ownPic, src), psnr(refPic, src) - 0.1) << c.peer << " quality " << q << ": "
                                                                   << psnr(ownPic, src) << " dB against "
                                                                   << psnr(refPic, src);
        }
}

TEST_F(JpegEncoderPeer, EverySamplingAndGreyAtOddSizes)
{
    // Sizes that don't fill their last MCU force the encoder to pad: 33x17 at 2x1 sampling needs 3
    // x 3 MCUs of 16x8, which cover 48x24 pixels.
    struct Case { int w, h, channels, sampling; const char *peer; } cases[] = {
        {1, 1, 3, 1, "-sample 2x2"}, {17, 9, 3, 1, "-sample 2x2"}, {33, 17, 3, 2, "-sample 2x1"},
        {33, 17, 3, 3, "-sample 1x2"}, {33, 17, 3, 4, "-sample 1x1"}, {37, 29, 1, 1, "-grayscale"},
    };
    uint32_t seed = 30;
    for (const auto &c : cases) {
        Picture src = makePicture(c.w, c.h, c.channels, seed++);
        std::vector<uint8_t> own = ownEncode(src, 85, c.sampling);
        Picture ownPic, refPic;
        ASSERT_TRUE(djpeg(dir, own, "-strict", ownPic)) << c.w << "x" << c.h << " " << c.peer;
        // The header must state the true size and not the padded one, or the decoder would show
        // the padding.
        EXPECT_EQ(ownPic.width, c.w);
        EXPECT_EQ(ownPic.height, c.h);
        std::vector<uint8_t> ref = cjpeg(dir, src, std::string("-dct fast -quality 85 ") + c.peer);
        ASSERT_TRUE(djpeg(dir, ref, "", refPic));
        EXPECT_GE(psnr(ownPic, src), psnr(refPic, src) - 0.5) << c.w << "x" << c.h << " " << c.peer;
    }
}

TEST(JpegEncoder, AShortLastBandNeverReadsBelowItsRows)
{
    // The rows of the band buffer below the picture's last row must not reach the file.
    Picture src = makePicture(40, 33, 3, 5);
    // Samplings 1 and 3 both halve chroma vertically, so their MCUs are 16 rows tall and the
    // single row of the last band is not enough for one. Filling the other 15 rows with 0 and then
    // with 255 must give identical files.
    for (int sampling : {1, 3}) {
        EXPECT_EQ(ownEncode(src, 90, sampling, nullptr, 0), ownEncode(src, 90, sampling, nullptr, 255)) << sampling;
    }
}

TEST_F(JpegEncoderPeer, PlanesAndCoefficientsAreOtherWaysIn)
{
    Picture src = makePicture(40, 24, 3, 8);
    std::vector<uint8_t> planes[3];
    for (int c = 0; c < 3; ++c) {
        // There is room for 32 rows although the picture has 24; the last 8 rows stay zero.
        planes[c].resize(40 * 32);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                planes[c][(size_t)y * 40 + x] = src.at(x, y, 2 - c);   // blue, green, red
    }
    const uint8_t *p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    int strides[3] = {40, 40, 40};
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    // Sampling 4 keeps chroma at full resolution, so each block row is 8 lines and 24 lines make
    // exactly three.
    ASSERT_EQ(ImgJpegEnc_OpenStream(&enc, s, &mode, 100, 40, 24, 4, 4, 90, 0), 0);
    ASSERT_EQ(ImgJpegEnc_WriteHeaders(&enc), 0);
    ASSERT_EQ(ImgJpegEnc_WritePlanes(&enc, p, 40, 24, strides), 0);
    ASSERT_EQ(ImgJpegEnc_Finish(&enc), 0);
    std::vector<uint8_t> jpeg = streamBytes(s);
    ImgStream_Close(s);
    Picture pic;
    ASSERT_TRUE(djpeg(dir, jpeg, "-strict", pic));
    EXPECT_GE(psnr(pic, src), 30);

    // the decoder's coefficients written back give the same picture, bit for bit
    ImgJpegDecoder dec = {};
    ASSERT_EQ(ImgJpegDec_InitMemory(&dec, jpeg.data(), (int32_t)jpeg.size(), &mode), 0);
    int32_t rect[4] = {0, 0, 40, 24};
    // The stride is in bytes for one row of blocks: 5 blocks across x 3 components x 64
    // coefficients of 2 bytes = 1920.
    int stride = 5 * 3 * 128;
    // The vector counts 16-bit values, hence the division by 2: 960 per block row, and three block
    // rows for 24 lines make 2880.
    std::vector<int16_t> coefs((size_t)stride / 2 * 3);
    ASSERT_EQ(ImgJpegDec_DecodeCoefficients(&dec, rect, coefs.data(), 40, 24, stride, 3), 0);
    ImgStream *s2 = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder again = {};
    ASSERT_EQ(ImgJpegEnc_InitFromDecoder(&dec, &again, s2, &mode, 1000, 0), 0);
    // The tables of the decoded file are carried over before the headers are written, since a JPEG
    // file holds its tables ahead of the scan that depends on them.
    ASSERT_EQ(ImgJpegEnc_CopyTables(&again, ImgJpegDec_GetPicInfo(&dec)), 0);
    ASSERT_EQ(ImgJpegEnc_WriteHeaders(&again), 0);
    // A last argument of 6 is refused, and the refusal must not spoil the encoder: the correct
    // call right after it succeeds on the same object.
    EXPECT_EQ(ImgJpegEnc_WriteCoefficients(&again, coefs.data(), 40, 24, stride, 6), IMG_JPEG_FAILED);
    ASSERT_EQ(ImgJpegEnc_WriteCoefficients(&again, coefs.data(), 40, 24, stride, 3), 0);
    ASSERT_EQ(ImgJpegEnc_Finish(&again), 0);
    Picture back;
    ASSERT_TRUE(djpeg(dir, streamBytes(s2), "-strict", back));
    EXPECT_EQ(maxDiff(back, pic), 0);
    ImgStream_Close(s2);
    ImgJpegDec_Release(&dec);
}

TEST(JpegEncoder, OpenChecksAndQualityClamp)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegIoOptions mode = {};
    // The width limit is tried on both sides, at 65536 and 65537. An unknown sampling number is
    // refused for colour, as with 5, but ignored for grey, as with 9, because grey has no chroma
    // to subsample.
    struct Case { int w, h, colour, sampling, rc; } cases[] = {
        {65536, 10, 4, 1, 0}, {65537, 10, 4, 1, IMG_JPEG_BAD_ARGUMENT}, {10, 10, 4, 5, IMG_JPEG_FAILED},
        {10, 10, 2, 1, IMG_JPEG_FAILED}, {10, 10, 1, 9, 0},
    };
    for (const auto &c : cases) {
        ImgJpegEncoder enc = {};
        EXPECT_EQ(ImgJpegEnc_OpenStream(&enc, s, &mode, 100, c.w, c.h, c.colour, c.sampling, 75, 0), c.rc);
        EXPECT_EQ(enc.open, c.rc == 0 ? 1 : 0);
        // Finish is also called on encoders whose open was refused, so it must cope with one that
        // holds nothing.
        ImgJpegEnc_Finish(&enc);
    }
    for (int q : {0, -5, 250, 100, 50}) {
        ImgJpegEncoder enc = {};
        ASSERT_EQ(ImgJpegEnc_OpenStream(&enc, s, &mode, 100, 8, 8, 1, 1, q, 0), 0);
        const uint16_t *t = enc.state->quant->tables[0]->q;
        // Out-of-range qualities are pulled to the nearest end: 0 and -5 act as 1, and 250 acts as
        // 100. With the usual scaling, quality 50 leaves 16 unchanged, quality 1 multiplies it by
        // 50 to 800, which is capped at 255, and quality 100 scales it to 0, which is raised to 1.
        int expect0 = q <= 1 ? 255 : q >= 100 ? 1 : 16;  // first entry of table K.1 is 16
        EXPECT_EQ(t[0], expect0) << q;
        // an open encoder ignores a second open
        EXPECT_EQ(ImgJpegEnc_OpenStream(&enc, s, &mode, 100, 99, 99, 4, 1, 10, 0), 0);
        // The second open reported success but asked for 99x99, so a width of 8 proves that the
        // first set-up was kept.
        EXPECT_EQ(enc.state->width, 8);
        ImgJpegEnc_Finish(&enc);
    }
    ImgJpegEncoder closed = {};
    EXPECT_EQ(ImgJpegEnc_Finish(&closed), 0);
    ImgStream_Close(s);
}

TEST_F(JpegEncoderPeer, UnknownHeightIsPatchedFromComponentPlaneBands)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    // A height of 0 means it is not known yet. The rows are counted as they arrive, and the header
    // has to be corrected by the end, because djpeg rejects a frame of height 0.
    ASSERT_EQ(ImgJpegEnc_OpenStream(&enc, s, &mode, 100, 40, 0, 4, 1, 80, 0), 0);
    ASSERT_EQ(ImgJpegEnc_WriteHeaders(&enc), 0);
    // The planes hold one band at 2x2 sampling: 40x16 luma samples with 20x8 for each chroma
    // plane.
    std::vector<uint8_t> y(40 * 16, 120), cb(20 * 8, 100), cr(20 * 8, 160);
    const uint8_t *planes[3] = {y.data(), cb.data(), cr.data()};
    int strides[3] = {40, 20, 20};
    // The same buffers serve for each call. Two full bands and a short one of 5 rows add up to the
    // 37 lines checked below.
    for (int rows : {16, 16, 5})
        ASSERT_EQ(ImgJpegEnc_WriteComponentPlanes(&enc, planes, 40, rows, strides), 0);
    ASSERT_EQ(ImgJpegEnc_Finish(&enc), 0);
    std::vector<uint8_t> jpeg = streamBytes(s);
    ImgStream_Close(s);
    Picture pic;
    ASSERT_TRUE(djpeg(dir, jpeg, "", pic));
    EXPECT_EQ(pic.width, 40);
    EXPECT_EQ(pic.height, 37);
}

TEST(JpegEncoder, FailedFinalWriteIsReportedAndFreesTheEncoder)
{
    // /dev/full takes buffered writes and fails when they reach the device.
    ImgStream *s = ImgStream_Open("/dev/full", 2);
    ASSERT_NE(s, nullptr);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    ASSERT_EQ(ImgJpegEnc_OpenStream(&enc, s, &mode, 100, 16, 16, 1, 1, 75, 0), 0);
    ASSERT_EQ(ImgJpegEnc_WriteHeaders(&enc), 0);
    std::vector<uint8_t> px(16 * 16, 90);
    // The write succeeds because its bytes still sit in the stream's buffer. The device error can
    // show only when they are flushed, so Finish has to report it.
    ASSERT_EQ(ImgJpegEnc_WritePixels(&enc, px.data(), 16, 16, 16), 0);
    EXPECT_EQ(ImgJpegEnc_Finish(&enc), IMG_JPEG_FAILED);
    // Finish closes and frees the encoder even when it returns an error, so the caller has nothing
    // left to clean up but the stream.
    EXPECT_EQ(enc.open, 0);
    EXPECT_EQ(enc.state, nullptr);
    ImgStream_Close(s);
}

TEST(JpegEncoder, ProgressStopsAWriteWithItsAnswer)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    ASSERT_EQ(ImgJpegEnc_OpenStream(&enc, s, &mode, 100, 32, 100, 4, 1, 75, 0), 0);
    ASSERT_EQ(ImgJpegEnc_WriteHeaders(&enc), 0);
    struct P { int calls = 0; } p;
    // The lambda captures nothing, so it converts to a plain function pointer and gets its counter
    // through the user pointer. Any answer other than 0 stops the write.
    ImgJpegEnc_SetProgress(&enc, [](int done, int, void *d) { ++((P *)d)->calls; return done == 2 ? 5 : 0; }, &p);
    // 100 rows at 2x2 sampling take 7 bands of 16, so the buffer has 112 rows of 96 bytes.
    std::vector<uint8_t> px(32 * 3 * 112, 50);
    EXPECT_EQ(ImgJpegEnc_WritePixels(&enc, px.data(), 32, 100, 96), 5);
    // Progress counts from 0, so the answer 5 comes on the third call, with done at 2, and no call
    // may follow it.
    EXPECT_EQ(p.calls, 3);
    ImgJpegEnc_Finish(&enc);
    ImgStream_Close(s);
}

} // namespace

namespace {

TEST_F(JpegEncoderPeer, YccGroupsInEverySampling)
{
    // The reference decoder's own YCbCr view of a picture, regrouped by sampling unit.
    Picture src = makePicture(35, 21, 3, 14);
    for (int mode : {1, 2, 3, 4}) {
        // Indexed by sampling number, with entry 0 only as a filler. A group holds its luma
        // samples plus one sample of each chroma: 2 x 2 + 2 = 6 bytes for mode 1, and 1 + 2 = 3
        // for mode 4.
        static const int gw[5] = {1, 2, 2, 1, 1}, gh[5] = {1, 2, 1, 2, 1}, size[5] = {1, 6, 4, 4, 3};
        // Group counts round up so that odd edges are covered: in mode 1, 35x21 pixels need 18 x
        // 11 groups.
        int cols = (35 + gw[mode] - 1) / gw[mode], rows = (21 + gh[mode] - 1) / gh[mode];
        int stride = cols * size[mode];
        std::vector<uint8_t> groups((size_t)stride * rows);
        // Coordinates past the edge repeat the last column or row: the 18th group of a row covers
        // columns 34 and 35, and 35 reads 34 again. The weights are 16-bit fixed point and add up
        // to 65536, so white stays 255; the added 32768 rounds to nearest.
        auto Y = [&](int x, int y) {
            x = x < 35 ? x : 34;
            y = y < 21 ? y : 20;
            return (uint8_t)((19595 * src.at(x, y, 0) + 38470 * src.at(x, y, 1) + 7471 * src.at(x, y, 2) + 32768) >> 16);
        };
        for (int q = 0; q < rows; ++q)
            for (int p = 0; p < cols; ++p) {
                uint8_t *g = &groups[(size_t)q * stride + (size_t)p * size[mode]];
                int k = 0;
                for (int dy = 0; dy < gh[mode]; ++dy)
                    for (int dx = 0; dx < gw[mode]; ++dx)
                        g[k++] = Y(gw[mode] * p + dx, gh[mode] * q + dy);
                // Both chroma samples are set to the neutral value 128. Only luma is under test,
                // which is why the file is read back with -grayscale.
                g[k] = 128;
                g[k + 1] = 128;
            }
        ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
        ImgJpegEncoder enc = {};
        ImgJpegIoOptions opt = {};
        ASSERT_EQ(ImgJpegEnc_OpenStream(&enc, s, &opt, 100, 35, 21, 4, mode, 95, 0), 0);
        ASSERT_EQ(ImgJpegEnc_WriteHeaders(&enc), 0);
        ASSERT_EQ(ImgJpegEnc_WriteYccGroups(&enc, groups.data(), 35, 21, stride), 0) << mode;
        ASSERT_EQ(ImgJpegEnc_Finish(&enc), 0);
        Picture pic;
        ASSERT_TRUE(djpeg(dir, streamBytes(s), "-strict -grayscale", pic)) << mode;
        Picture luma;
        luma.width = 35;
        luma.height = 21;
        luma.channels = 1;
        // The expected picture is built with the same luma function that filled the groups, so the
        // PSNR measures only the loss from coding.
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 35; ++x)
                luma.px.push_back(Y(x, y));
        EXPECT_GE(psnr(pic, luma), 38) << mode;
        ImgStream_Close(s);
    }
}

} // namespace
