/*
 * Checks the JPEG decoder against libjpeg-turbo's command-line tools. A test makes a synthetic
 * picture, compresses it with cjpeg, then decodes the same bytes with djpeg and with ownDecode and
 * compares the two results by largest sample difference or by PSNR. ownDecode goes through the
 * whole life of a decoder: init from memory, options, scale, output size, region decode, release.
 * Other tests check how regions are fitted, which files are refused at init, and how renumbered
 * restart markers and cut scans are read.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "jpegdec.h"
#include "jpegpeer.h"

namespace {

// The code starts at -1, so a result that was never filled in cannot pass for success. The picture
// holds pixels only when rc is 0.
struct Decoded {
    int rc = -1;
    Picture pic;
};

// Decodes the whole picture (or a rectangle in output pixels) with the own decoder.
Decoded ownDecode(const std::vector<uint8_t> &jpeg, int reduction, bool accurate, int32_t *rect = nullptr)
{
    Decoded d;
    ImgJpegDecoder dec = {};
    ImgJpegIoOptions opt = {};
    d.rc = ImgJpegDec_InitMemory(&dec, jpeg.data(), (int32_t)jpeg.size(), &opt);
    if (d.rc)
        return d;
    // The options and the scale must be set before the output size is asked for, because the
    // default rectangle is built from that size.
    ImgJpegDec_SetOptions(&dec, accurate ? 1 : 0, 0);
    int32_t scale[2] = {reduction, reduction};
    d.rc = ImgJpegDec_SetScale(&dec, scale);
    int32_t out[2];
    ImgJpegDec_GetOutputSize(&dec, out);
    // The rectangle is left, top, right, bottom in pixels of the reduced picture, not of the
    // full-size one.
    int32_t whole[4] = {0, 0, out[0], out[1]};
    int32_t *r = rect ? rect : whole;
    int channels = ImgJpegDec_GetColourFormat(&dec) == 1 ? 1 : 3;
    // Rows are padded to a multiple of 4 bytes: a right edge of 17 in colour gives 51 bytes,
    // rounded up to 52. The width used is the right edge r[2], not r[2] - r[0], so the row has
    // room for the rectangle both before and after it is fitted.
    int stride = (r[2] * channels + 3) & ~3;
    std::vector<uint8_t> buf((size_t)stride * (r[3] > 0 ? r[3] : 1) + 4);
    if (!d.rc)
        d.rc = ImgJpegDec_DecodeRegion(&dec, r, buf.data(), r[2], r[3], stride);
    // DecodeRegion writes the fitted rectangle back into r, so the picture's size must be taken
    // from r after the call. A request of 10..50 that was fitted to 16..48 yields 32 columns, not
    // 40.
    if (!d.rc)
        d.pic = fromRows(buf.data(), r[2] - r[0], r[3] - r[1], stride, channels);
    // Reached whether or not the decode worked. Only a failed init returns earlier, and that
    // leaves no state to release.
    ImgJpegDec_Release(&dec);
    return d;
}

class JpegDecoderPeer : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so without the tools each test
    // fails here with this message and not later on empty files.
    void SetUp() override { ASSERT_TRUE(peerToolsPresent()) << "libjpeg-turbo-progs must be installed"; }
    PeerDir dir;
};

struct Fixture {
    int w, h, channels;
    const char *options;
};

// Most sizes are not whole MCUs, so edge blocks are only partly visible: 17x9 at 2x2 sampling
// takes two 16x16 MCUs. A plain -restart number counts MCU rows, and one with B counts single
// MCUs. Quality 1 needs -baseline here to keep the quantisation tables at 8 bits; without it the
// decoder refuses the file.
const Fixture kFixtures[] = {
    {1, 1, 3, "-sample 2x2 -quality 75"},
    {17, 9, 3, "-sample 2x2 -quality 90"},
    {33, 17, 3, "-sample 2x1 -quality 50"},
    {33, 17, 3, "-sample 1x2 -quality 100"},
    {33, 17, 3, "-sample 1x1 -quality 1 -baseline"},
    {100, 75, 3, "-sample 2x2 -quality 30 -restart 1"},
    {100, 75, 3, "-sample 2x1 -quality 80 -restart 3B"},
    {64, 48, 3, "-sample 2x2 -quality 95 -optimize"},
    {64, 48, 3, "-sample 1x1 -quality 60 -qslots 0,0,0"},
    // component index and table number differ: each component must use its own table
    {48, 32, 3, "-sample 2x2 -quality 40 -qslots 1,0,0"},
    {37, 29, 1, "-grayscale -quality 85"},
    {40, 40, 1, "-grayscale -quality 10 -baseline -restart 2B -optimize"},
    {1, 1, 1, "-grayscale -quality 100"},
};

TEST_F(JpegDecoderPeer, AccurateFullSizeMatchesReferenceDecoder)
{
    uint32_t seed = 1;
    for (const Fixture &f : kFixtures) {
        Picture src = makePicture(f.w, f.h, f.channels, seed++);
        std::vector<uint8_t> jpeg = cjpeg(dir, src, f.options);
        ASSERT_FALSE(jpeg.empty()) << f.options;
        Picture ref;
        ASSERT_TRUE(djpeg(dir, jpeg, "-dct int -nosmooth", ref));
        Decoded own = ownDecode(jpeg, 1, true);
        ASSERT_EQ(own.rc, 0) << f.options;
        // One step of difference is allowed per sample, even where the quality is 1 and the
        // quantisation is coarsest.
        EXPECT_LE(maxDiff(own.pic, ref), 1) << f.w << "x" << f.h << " " << f.options;
    }
}

TEST_F(JpegDecoderPeer, FastFullSizeMatchesReferenceFastDct)
{
    uint32_t seed = 20;
    for (const Fixture &f : kFixtures) {
        Picture src = makePicture(f.w, f.h, f.channels, seed++);
        std::vector<uint8_t> jpeg = cjpeg(dir, src, f.options);
        Picture ref;
        ASSERT_TRUE(djpeg(dir, jpeg, "-dct fast -nosmooth", ref));
        Decoded own = ownDecode(jpeg, 1, false);
        ASSERT_EQ(own.rc, 0) << f.options;
        // The fast transform rounds its 8-bit multiplies where the reference truncates: samples
        // stay within 1, which the colour conversion can stretch to 3 (1.772 x a chroma step).
        EXPECT_LE(maxDiff(own.pic, ref), f.channels == 1 ? 1 : 3) << f.w << "x" << f.h << " " << f.options;
        // The largest difference alone would accept an error of 3 in every sample, which is about
        // 38.6 dB. Asking for 45 dB limits the RMS error to about 1.4, so large differences must
        // stay rare.
        EXPECT_GE(psnr(own.pic, ref), 45) << f.options;
    }
}

TEST_F(JpegDecoderPeer, ReducedSizesMatchReferenceScaling)
{
    // Grey, 4:4:4 and 4:2:2 pictures reduce exactly as the reference does; 4:2:0 chroma is
    // decoded at twice the reduced size by the reference, so it is held to a picture-quality bound.
    struct Case { int w, h, channels; const char *options; int tolerance; double minPsnr; } cases[] = {
        {61, 45, 1, "-grayscale -quality 90", 0, 0},
        {64, 64, 1, "-grayscale -quality 40 -restart 1", 0, 0},
        {61, 45, 3, "-sample 1x1 -quality 90", 0, 0},
        {80, 64, 3, "-sample 2x2 -quality 90", 255, 26},
        {80, 64, 3, "-sample 2x1 -quality 75", 0, 0},
    };
    // The tolerance and the PSNR floor work as a pair in the table above. A tolerance of 255 can't
    // fail, which leaves the 4:2:0 row to its 26 dB floor, while a floor of 0 switches the PSNR
    // check off for the rows that must match exactly.
    uint32_t seed = 40;
    for (const Case &c : cases) {
        Picture src = makePicture(c.w, c.h, c.channels, seed++);
        std::vector<uint8_t> jpeg = cjpeg(dir, src, c.options);
        for (int r : {2, 4, 8}) {
            Picture ref;
            ASSERT_TRUE(djpeg(dir, jpeg, "-dct int -nosmooth -scale 1/" + std::to_string(r), ref));
            Decoded own = ownDecode(jpeg, r, true);
            ASSERT_EQ(own.rc, 0);
            // Sizes are asserted before the samples are compared. The reference rounds reduced
            // sizes up, so 61x45 at 1/8 must come out as 8x6.
            ASSERT_EQ(own.pic.width, ref.width) << c.options << " 1/" << r;
            ASSERT_EQ(own.pic.height, ref.height) << c.options << " 1/" << r;
            EXPECT_LE(maxDiff(own.pic, ref), c.tolerance) << c.options << " 1/" << r;
            if (c.minPsnr > 0) {
                EXPECT_GE(psnr(own.pic, ref), c.minPsnr) << c.options << " 1/" << r;
            }
        }
    }
}

TEST_F(JpegDecoderPeer, RegionsEqualTheSameRectangleOfTheWholePicture)
{
    // With 2x2 sampling an MCU covers 16x16 pixels, which is the grid the fitted rectangles below
    // lie on.
    Picture src = makePicture(100, 75, 3, 7);
    std::vector<uint8_t> jpeg = cjpeg(dir, src, "-sample 2x2 -quality 85 -restart 2");
    Picture ref;
    ASSERT_TRUE(djpeg(dir, jpeg, "-dct int -nosmooth", ref));
    // (request) -> the rectangle fitted to whole MCUs
    struct Case { int32_t in[4]; int32_t fitted[4]; } cases[] = {
        {{10, 10, 50, 50}, {16, 16, 48, 48}},
        {{90, 60, 100, 75}, {96, 64, 100, 75}},
        {{0, 0, 64, 64}, {0, 0, 64, 64}},
        {{32, 48, 100, 75}, {32, 48, 100, 75}},
    };
    for (const auto &c : cases) {
        // A copy is passed because the decoder overwrites the rectangle. Fitting moves the edges
        // inwards: left 10 goes up to 16 and right 50 down to 48. A right or bottom edge on the
        // picture's border stays, as with 100 and 75.
        int32_t rect[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        Decoded own = ownDecode(jpeg, 1, true, rect);
        ASSERT_EQ(own.rc, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], c.fitted[i]);
        Picture part = crop(ref, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
        EXPECT_EQ(maxDiff(own.pic, part), 0) << rect[0] << "," << rect[1];
    }
    // The reference's own crop of an MCU-aligned rectangle agrees as well.
    Picture cropped;
    // The crop is given as width x height + left + top, so this is the rectangle 16, 32, 48, 64
    // used below.
    ASSERT_TRUE(djpeg(dir, jpeg, "-dct int -nosmooth -crop 32x32+16+32", cropped));
    int32_t rect[4] = {16, 32, 48, 64};
    Decoded own = ownDecode(jpeg, 1, true, rect);
    ASSERT_EQ(own.rc, 0);
    EXPECT_EQ(maxDiff(own.pic, cropped), 0);
}

TEST_F(JpegDecoderPeer, RefusesWhatBaselineDecodingCannotRead)
{
    Picture src = makePicture(40, 40, 3, 3);
    struct Case { const char *options; int rc; } cases[] = {
        {"-progressive", IMG_JPEG_BAD_HEADER},
        {"-quality 1", IMG_JPEG_BAD_HEADER},            // 16-bit tables make an extended frame
        {"-arithmetic", IMG_JPEG_BAD_HEADER},
        {"-sample 2x2,2x1,1x1", IMG_JPEG_BAD_HEADER},   // chroma not 1x1
        {"-sample 1x1,2x2,2x2", IMG_JPEG_BAD_HEADER},
        {"-sample 4x1", IMG_JPEG_BAD_HEADER},           // luma factor above 2
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> jpeg = cjpeg(dir, src, c.options);
        // A file that cjpeg could not write would prove nothing, so the refusal is tested only on
        // bytes that exist.
        ASSERT_FALSE(jpeg.empty()) << c.options;
        ImgJpegDecoder dec = {};
        ImgJpegIoOptions opt = {};
        EXPECT_EQ(ImgJpegDec_InitMemory(&dec, jpeg.data(), (int32_t)jpeg.size(), &opt), c.rc) << c.options;
        // A refused init must leave the decoder as if it had never been opened, which is why
        // nothing is released here.
        EXPECT_EQ(dec.initialised, 0);
        EXPECT_EQ(dec.state, nullptr);
    }
}

TEST_F(JpegDecoderPeer, RestartNumbersAreNotTrustedAndShortDataReadsAsZeroBits)
{
    Picture src = makePicture(64, 48, 3, 17);
    // 64x48 at 2x2 sampling is 4 x 3 = 12 MCUs, and a restart after each MCU puts 11 markers
    // between them.
    std::vector<uint8_t> jpeg = cjpeg(dir, src, "-sample 2x2 -quality 80 -restart 1B");
    Decoded base = ownDecode(jpeg, 1, true);
    ASSERT_EQ(base.rc, 0);
    // every restart marker renumbered to RST5: each is taken for the one expected
    std::vector<uint8_t> renumbered = jpeg;
    size_t sos = 0;
    for (size_t i = 2; i + 1 < renumbered.size(); ++i)
        if (renumbered[i] == 0xFF && renumbered[i + 1] == 0xDA) { sos = i; break; }
    int changed = 0;
    // In entropy-coded data a literal FF byte is followed by a stuffed 00, so an FF followed by D0
    // to D7 is a real restart marker and can be changed without touching picture data.
    for (size_t i = sos + 2; i + 1 < renumbered.size(); ++i) {
        if (renumbered[i] == 0xFF && renumbered[i + 1] >= 0xD0 && renumbered[i + 1] <= 0xD7) {
            renumbered[i + 1] = 0xD5;
            ++changed;
        }
    }
    ASSERT_GT(changed, 3);
    Decoded same = ownDecode(renumbered, 1, true);
    ASSERT_EQ(same.rc, 0);
    EXPECT_EQ(maxDiff(same.pic, base.pic), 0);
    // a file cut in the middle of its scan still decodes: the rest reads as zero bits
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + (long)(sos + (jpeg.size() - sos) / 2));
    Decoded part = ownDecode(cut, 1, true);
    ASSERT_EQ(part.rc, 0);
    // Only the top 16 lines are compared, which is the first row of four MCUs out of three rows.
    // They come before the cut at half the scan; what follows it may differ.
    EXPECT_EQ(maxDiff(crop(part.pic, 0, 0, 64, 16), crop(base.pic, 0, 0, 64, 16)), 0);
}

} // namespace
