/*
 * Checks lossless JPEG turns and crops, and colour changes made while re-encoding, against the
 * libjpeg-turbo command-line tools. cjpeg compresses a made-up picture, the library turns its
 * bytes into a second JPEG in a memory stream, and djpeg decodes that. For turns and crops
 * jpegtran does the same job on the same input, and the two decoded pictures must be identical.
 * Output bytes are copied out before their stream is closed.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "jpegcodec.h"
#include "jpegpeer.h"
#include "jpegxcode.h"

namespace {

class JpegTranscodePeer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peerToolsPresent()) << "libjpeg-turbo-progs must be installed"; }
    // Both file names are fixed, so a call overwrites the files of the one before; the result is
    // in memory by then. A non-zero exit gives an empty vector, which the caller must treat as
    // failure.
    std::vector<uint8_t> jpegtran(const std::vector<uint8_t> &in, const std::string &options)
    {
        writeFile(dir.path("t.jpg"), in);
        std::string out = dir.path("t-out.jpg");
        if (runPeer("jpegtran " + options + " -outfile '" + out + "' '" + dir.path("t.jpg") + "'") != 0)
            return {};
        return readFile(out);
    }
    PeerDir dir;
};

// Indexed by the library's turn type, so the order must follow its codes: 3 is a quarter turn
// clockwise, 5 is three quarters. The loops skip entry 0, no turn.
const char *const kPeerOrientation[8] = {"", "-flip horizontal", "-flip vertical", "-rotate 90", "-rotate 180",
                                         "-rotate 270", "-transpose", "-transverse"};

TEST_F(JpegTranscodePeer, EightOrientationsMatchJpegtranTrim)
{
    struct Case { int channels; const char *options; } cases[] = {
        {3, "-sample 2x2 -quality 80"}, {3, "-sample 2x1 -quality 70 -restart 2"}, {3, "-sample 1x2 -quality 90"},
        {3, "-sample 1x1 -quality 60 -optimize"}, {1, "-grayscale -quality 75"},
    };
    uint32_t seed = 60;
    for (const auto &c : cases) {
        // 70 x 45 is a multiple of neither 8 nor 16, so partial MCUs remain at the right and
        // bottom. With 2x2 sampling an MCU is 16 x 16, and a left-right mirror trims the width to
        // 64 but keeps the height of 45.
        Picture src = makePicture(70, 45, c.channels, seed++);
        std::vector<uint8_t> jpeg = cjpeg(dir, src, c.options);
        for (int type = 1; type <= 7; ++type) {
            ImgStream *in = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
            ImgStream *out = ImgStream_OpenMemory(nullptr, 16384);
            ImgJpegDecoder *dec = nullptr;
            ASSERT_EQ(ImgJpegCodec_OpenDecoder(in, &dec), 0);
            ASSERT_EQ(ImgJpegCodec_Reencode(dec, out, type, 0, nullptr, nullptr), 0) << c.options << " " << type;
            std::vector<uint8_t> own = streamBytes(out);
            ImgJpegCodec_CloseDecoder(dec);
            ImgStream_Close(out);
            ImgStream_Close(in);
            std::vector<uint8_t> ref = jpegtran(jpeg, std::string("-trim ") + kPeerOrientation[type]);
            ASSERT_FALSE(ref.empty());
            Picture ownPic, refPic;
            // With -strict djpeg fails on a mere warning. The library's output is held to that,
            // the reference is not.
            ASSERT_TRUE(djpeg(dir, own, "-strict", ownPic)) << c.options << " type " << type;
            ASSERT_TRUE(djpeg(dir, ref, "", refPic));
            EXPECT_EQ(ownPic.width, refPic.width) << c.options << " type " << type;
            EXPECT_EQ(ownPic.height, refPic.height) << c.options << " type " << type;
            // Both sides rearrange the same coefficients and the same djpeg decodes them, so no
            // rounding difference is allowed for.
            EXPECT_EQ(maxDiff(ownPic, refPic), 0) << c.options << " type " << type;
        }
    }
}

TEST_F(JpegTranscodePeer, StreamTurnsAndCropsMatchJpegtran)
{
    Picture src = makePicture(100, 75, 3, 9);
    std::vector<uint8_t> jpeg = cjpeg(dir, src, "-sample 2x2 -quality 85");
    for (int type : {3, 4, 5}) {
        ImgStream *in = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
        ImgStream *out = ImgStream_OpenMemory(nullptr, 16384);
        ASSERT_EQ(ImgJpegCodec_RotateStream(in, out, type, nullptr, nullptr), 0);
        std::vector<uint8_t> own = streamBytes(out);
        ImgStream_Close(out);
        ImgStream_Close(in);
        Picture ownPic, refPic;
        ASSERT_TRUE(djpeg(dir, own, "-strict", ownPic));
        ASSERT_TRUE(djpeg(dir, jpegtran(jpeg, std::string("-trim ") + kPeerOrientation[type]), "", refPic));
        EXPECT_EQ(maxDiff(ownPic, refPic), 0) << type;
    }
    ImgStream *in = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
    ImgStream *out = ImgStream_OpenMemory(nullptr, 100);
    // Type 1, a mirror, is refused by the stream call although ImgJpegCodec_Reencode accepts it.
    EXPECT_EQ(ImgJpegCodec_RotateStream(in, out, 1, nullptr, nullptr), IMG_CODEC_FAILED);
    ImgStream_Close(out);
    ImgStream_Close(in);

    // The library takes left, top, right, bottom; jpegtran takes width x height + left + top. In
    // the last case 10 rounds up to 16 and 50 down to 48, giving 32 x 32. In the second, 100 and
    // 75 are the picture's own edges and stay, though neither is a multiple of 16.
    struct Crop { int32_t rect[4]; const char *peer; } crops[] = {
        {{16, 16, 64, 48}, "-crop 48x32+16+16"},
        {{32, 32, 100, 75}, "-crop 68x43+32+32"},
        {{10, 10, 50, 50}, "-crop 32x32+16+16"},   // snapped inward to whole MCUs
    };
    for (const auto &c : crops) {
        ImgStream *cin = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
        ImgStream *cout = ImgStream_OpenMemory(nullptr, 4096);
        ASSERT_EQ(ImgJpegCodec_CropStream(cin, cout, c.rect, nullptr, nullptr), 0);
        std::vector<uint8_t> own = streamBytes(cout);
        ImgStream_Close(cout);
        ImgStream_Close(cin);
        Picture ownPic, refPic;
        ASSERT_TRUE(djpeg(dir, own, "-strict", ownPic)) << c.peer;
        ASSERT_TRUE(djpeg(dir, jpegtran(jpeg, c.peer), "", refPic));
        EXPECT_EQ(ownPic.width, refPic.width) << c.peer;
        EXPECT_EQ(ownPic.height, refPic.height) << c.peer;
        EXPECT_EQ(maxDiff(ownPic, refPic), 0) << c.peer;
    }
}

TEST_F(JpegTranscodePeer, ExactReencodeRefusesTurnsThatWouldCutEdges)
{
    Picture src = makePicture(100, 75, 3, 4);
    std::vector<uint8_t> jpeg = cjpeg(dir, src, "-sample 2x2 -quality 80");
    // The height 75 is 4 x 16 + 11, so a quarter turn has to drop 11 rows: an error when exact is
    // set, 64 x 100 when it is not. A transpose leaves partial blocks on the far edges and loses
    // nothing. Types 0 and 99 both leave the picture unturned.
    struct Case { int type, exact, rc, w, h; } cases[] = {
        {3, 1, IMG_CODEC_FAILED, 0, 0}, {6, 1, 0, 75, 100}, {3, 0, 0, 64, 100}, {0, 1, 0, 100, 75}, {99, 1, 0, 100, 75},
    };
    for (const auto &c : cases) {
        ImgStream *in = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
        ImgStream *out = ImgStream_OpenMemory(nullptr, 4096);
        ImgJpegDecoder *dec = nullptr;
        ASSERT_EQ(ImgJpegCodec_OpenDecoder(in, &dec), 0);
        EXPECT_EQ(ImgJpegCodec_Reencode(dec, out, c.type, c.exact, nullptr, nullptr), c.rc) << c.type;
        if (c.rc == 0) {
            Picture pic;
            ASSERT_TRUE(djpeg(dir, streamBytes(out), "-strict", pic));
            EXPECT_EQ(pic.width, c.w);
            EXPECT_EQ(pic.height, c.h);
        }
        ImgJpegCodec_CloseDecoder(dec);
        ImgStream_Close(out);
        ImgStream_Close(in);
    }
}

TEST(JpegTransform, BlockTurnsAreExactAndInvolutive)
{
    int16_t in[64], a[64], b[64];
    // Values run from -200 to 241 and none is zero, so a sign change always shows: in[1] is -193
    // and must become 193 under the left-right mirror.
    for (int i = 0; i < 64; ++i) in[i] = (int16_t)(i * 7 - 200);
    ImgJpegXform_TurnBlock(a, in, 1);
    EXPECT_EQ(a[1], -in[1]);   // (0,1) changes sign under a left-right mirror
    EXPECT_EQ(a[8], in[8]);    // (1,0) does not
    ImgJpegXform_TurnBlock(a, in, 2);
    EXPECT_EQ(a[1], in[1]);
    EXPECT_EQ(a[8], -in[8]);
    // The half turn, both mirrors and both transposes are their own inverses, so applying one
    // twice restores the block.
    for (int type : {4, 6, 1, 2, 7}) {
        ImgJpegXform_TurnBlock(a, in, type);
        ImgJpegXform_TurnBlock(b, a, type);
        EXPECT_EQ(memcmp(b, in, sizeof in), 0) << type;
    }
    // a quarter turn one way and three quarters the other give back the block
    ImgJpegXform_TurnBlock(a, in, 3);
    ImgJpegXform_TurnBlock(b, a, 5);
    EXPECT_EQ(memcmp(b, in, sizeof in), 0);
}

TEST_F(JpegTranscodePeer, ColourReencodesChangeTheRightComponents)
{
    Picture src = makePicture(48, 32, 3, 12);
    std::vector<uint8_t> jpeg = cjpeg(dir, src, "-sample 2x2 -quality 90");
    Picture base;
    ASSERT_TRUE(djpeg(dir, jpeg, "-nosmooth", base));
    // Each call builds a new decoder and encoder for one operation. The checks are EXPECT because
    // ASSERT cannot be used where a value is returned. The encoder is finished before its stream
    // is read.
    auto run = [&](int op) {
        ImgJpegDecoder dec = {};
        ImgJpegEncoder enc = {};
        ImgJpegIoOptions opt = {};
        EXPECT_EQ(ImgJpegDec_InitMemory(&dec, jpeg.data(), (int32_t)jpeg.size(), &opt), 0);
        ImgStream *out = ImgStream_OpenMemory(nullptr, 4096);
        EXPECT_EQ(ImgJpegEnc_InitFromDecoder(&dec, &enc, out, &opt, 1000, 0), 0);
        const double gains[3] = {1, 1, 1}, offsets[3] = {0, 0, 0};
        int rc = op == 0 ? ImgJpegXcode_LumaLinear(&dec, &enc, 1.0, 0.0)
               : op == 1 ? ImgJpegXcode_ContrastAll(&dec, &enc, 0.0, 200.0)
               : op == 2 ? ImgJpegXcode_ChromaShift(&dec, &enc, 300.0, 0.0)
                         : ImgJpegXcode_RgbGainOffset(&dec, &enc, gains, offsets);
        EXPECT_EQ(rc, 0) << op;
        EXPECT_EQ(ImgJpegEnc_Finish(&enc), 0);
        Picture pic;
        EXPECT_TRUE(djpeg(dir, streamBytes(out), "-strict -nosmooth", pic));
        ImgStream_Close(out);
        ImgJpegDec_Release(&dec);
        return pic;
    };
    // identity operations only re-quantise
    EXPECT_GE(psnr(run(0), base), 38);
    EXPECT_GE(psnr(run(3), base), 38);
    // contrast 0 with offset 200: a flat grey picture of 200
    Picture flat = run(1);
    // The loop covers R, G and B alike, so the contrast change must flatten chroma as well as
    // luma.
    for (uint8_t v : flat.px)
        ASSERT_NEAR(v, 200, 2);
    // Cb pushed to 255: blue at its top wherever luma allows
    Picture blue = run(2);
    EXPECT_GT(blue.at(10, 10, 2), base.at(10, 10, 2));
}

} // namespace
