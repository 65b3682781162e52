// The JPEG table over libjpeg against djpeg and PIL: pixels at full size and at every DCT scale,
// nearest sampling to the exact size, grey, CMYK and density; written files read back by djpeg
// and PIL; the marker scan and broken files.
#include <gtest/gtest.h>

#include <string.h>

#include "codecpeer.h"
#include "jpeglibcodec.h"

namespace {

// Ties the codec table's lifetime to a test: the constructor creates it and the destructor returns
// it through the table's own destroy slot. The check is an EXPECT because gtest's ASSERT macros
// return from the function, which a constructor does not allow. Do not copy an instance, since
// both copies would destroy the same table.
struct JpegTable {
    ImgCodec *c = nullptr;
    JpegTable() { EXPECT_EQ(ImgJpegLibCodec_Create(&c), 0); }
    ~JpegTable() { c->destroy(c); }
};

// The nearest sample of a picture at the codec's output/input factor.
Picture sampled(const Picture &p, int w, int h, double scale)
{
    Picture o;
    o.width = w;
    o.height = h;
    o.channels = p.channels;
    o.px.resize((size_t)w * h * p.channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < p.channels; ++c) {
                // Output positions map back by dividing by the factor and cutting off the
                // fraction. At 0.8, x = 159 gives 198.75 and so column 198 of 200. The min keeps
                // the last column and row inside the source when the division lands on or past the
                // edge.
                int sx = std::min((int)(x / scale), p.width - 1), sy = std::min((int)(y / scale), p.height - 1);
                o.px[((size_t)y * w + x) * p.channels + c] = p.at(sx, sy, c);
            }
    return o;
}

// Reduces a decoded grey picture to one channel, so it can be compared with the single-channel
// picture that djpeg writes for grey files. The first byte of each pixel stands for all three; the
// other two are not looked at.
Picture greyOf(const Decoded &d)
{
    Picture g;
    g.width = d.rgb.width;
    g.height = d.rgb.height;
    g.channels = 1;
    for (size_t i = 0; i < d.rgb.px.size(); i += 3)
        g.px.push_back(d.rgb.px[i]);
    return g;
}

// Fixture for the tests that need reference tools. Skipping in SetUp keeps gtest from running the
// test body, so a machine without the tools reports skipped tests and not failures.
class JpegPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!peerToolsPresent() || !havePil())
            GTEST_SKIP() << "libjpeg-turbo-progs and python3-pil must be installed";
    }
    PeerDir dir;
    JpegTable jpeg;
};

// Every DCT scale is libjpeg's own: equal to djpeg -scale; the grey picture keeps its palette.
TEST_F(JpegPeer, DecodesLikeDjpegAtEveryScale)
{
    struct Case {
        const char *name;
        int channels;
        const char *options;
    };
    // The sampling factors set the MCU size: 2x2 gives 16 x 16 pixels, 2x1 gives 16 x 8 and 1x1
    // gives 8 x 8. With -restart 1, cjpeg puts a restart marker after every MCU row.
    const Case cases[] = {{"4:2:0", 3, "-sample 2x2"},
                          {"4:4:4 progressive", 3, "-sample 1x1 -progressive"},
                          {"4:2:2 restart", 3, "-sample 2x1 -restart 1"},
                          {"grey", 1, "-grayscale"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides divide by 16 and by 8, so the picture is made of whole MCUs at each sampling
        // and the scaled sizes come out exact, down to 20 x 12 at 1/8.
        Picture p = makePicture(160, 96, c.channels, 3);
        std::vector<uint8_t> file = cjpeg(dir, p, c.options);
        ASSERT_FALSE(file.empty());
        for (int denom : {1, 2, 4, 8}) {
            SCOPED_TRACE(denom);
            Picture ref;
            ASSERT_TRUE(djpeg(dir, file, "-scale 1/" + std::to_string(denom), ref));
            DecodeOptions o;
            // The box is exactly the scaled size, for example 40 x 24 at 1/4. The DCT scale alone
            // reaches it, so no nearest sampling can blur the comparison with djpeg.
            o.boxW = 160 / denom;
            o.boxH = 96 / denom;
            Decoded d = decodeBytes(jpeg.c, file, o);
            ASSERT_EQ(d.rc, 0);
            ASSERT_EQ(d.header.width, 160 / denom);
            ASSERT_EQ(d.header.height, 96 / denom);
            EXPECT_EQ(d.header.bitsPerPixel, c.channels == 1 ? 8 : 24);
            // A grey file is announced as 8 bits with 256 colours, although the table offers no
            // call to read the palette. Colour files announce 0.
            EXPECT_EQ(d.header.coloursUsed, c.channels == 1 ? 256u : 0u);
            EXPECT_TRUE(d.palette.empty());   // the JPEG table has no palette slot
            EXPECT_EQ(maxDiff(c.channels == 1 ? greyOf(d) : d.rgb, ref), 0);
            // Rows must be reported from the top: the first call starts at row 0 and the last at
            // height - 1, which is row 11 at 1/8.
            EXPECT_EQ(d.firstRows.front(), 0);
            EXPECT_EQ(d.firstRows.back(), d.header.height - 1);
        }
    }
}

// Checks each box twice: first the size that SetOutputSize reports on a decoder opened by hand,
// then the pixels of a complete decode with the same box. The reference is djpeg's output at the
// expected DCT scale, thinned out by sampled().
TEST_F(JpegPeer, SamplesToTheExactSizeAfterTheDctScale)
{
    Picture p = makePicture(1600, 1200, 3, 5);
    std::vector<uint8_t> file = cjpeg(dir, p, "-quality 80");
    ASSERT_FALSE(file.empty());
    struct Case {
        int boxW, boxH, allowEnlarge, wantW, wantH, denom;
        double scale;
    };
    // The smaller of the two side ratios decides. For a 400 x 400 box, 400/1600 = 0.25 beats
    // 400/1200, which gives 400 x 300. For 160 x 120 the ratio is 0.1, below libjpeg's 1/8, so the
    // remaining 0.8 has to come from sampling.
    const Case cases[] = {
        {400, 400, 0, 400, 300, 4, 1.0},       // 1/4 and nothing else
        {160, 120, 0, 160, 120, 8, 0.8},       // 200 x 150 from libjpeg, sampled to 160 x 120
        {1, 1, 0, 1, 1, 8, 1.0 / 150},         // never below 1 x 1
        {5000, 5000, 0, 1600, 1200, 1, 1.0},   // never enlarged unless asked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.boxW << "x" << c.boxH);
        std::vector<uint8_t> copy = file;
        ImgStream *s = ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
        void *dec = nullptr;
        ASSERT_EQ(jpeg.c->openDecoder(s, &dec), 0);
        int w = c.boxW, h = c.boxH;
        // w and h carry the box in and the size that was chosen out, so they must be set again
        // before each call.
        ASSERT_EQ(ImgJpegLibCodec_SetOutputSize(dec, &w, &h, c.allowEnlarge), 0);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        // No row has been decoded at this point; a decoder may be closed early. It goes before the
        // stream it was opened on.
        jpeg.c->closeDecoder(dec);
        ImgStream_Close(s);
        DecodeOptions o;
        o.boxW = c.boxW;
        o.boxH = c.boxH;
        Decoded d = decodeBytes(jpeg.c, file, o);
        ASSERT_EQ(d.rc, 0);
        Picture ref;
        ASSERT_TRUE(djpeg(dir, file, "-scale 1/" + std::to_string(c.denom), ref));
        // The factor is taken from the widths and used for both axes, 160/200 = 0.8 in the second
        // case. For the 1 x 1 result only the sample at (0, 0) is read, so the factor has no
        // influence there.
        EXPECT_EQ(maxDiff(d.rgb, sampled(ref, c.wantW, c.wantH, (double)c.wantW / ref.width)), 0);
    }
    // Enlarging on request repeats each source pixel.
    Picture small = makePicture(50, 50, 3, 9);
    std::vector<uint8_t> sfile = cjpeg(dir, small, "");
    Picture ref;
    ASSERT_TRUE(djpeg(dir, sfile, "", ref));
    ImgStream *s = ImgStream_OpenMemory(sfile.data(), (int32_t)sfile.size());
    void *dec = nullptr;
    ASSERT_EQ(jpeg.c->openDecoder(s, &dec), 0);
    int w = 100, h = 100;
    ASSERT_EQ(ImgJpegLibCodec_SetOutputSize(dec, &w, &h, 1), 0);
    ASSERT_EQ(w, 100);
    ASSERT_EQ(h, 100);
    // 100 pixels of three bytes make 300 bytes a row, already a multiple of four, so there is no
    // padding to allow for.
    std::vector<uint8_t> rows(300 * 100);
    for (int y = 0; y < 100; ++y) {
        // Rows are fetched one at a time. Starting done at 0 makes a call that returns success
        // without delivering a row fail the check below.
        int first = -1, done = 0;
        ASSERT_EQ(jpeg.c->decodeRows(dec, rows.data() + 300 * y, 1, &first, &done), 0);
        ASSERT_EQ(done, 1);
    }
    EXPECT_EQ(ImgJpegLibCodec_CloseDecoder(dec), 0);
    ImgStream_Close(s);
    // Output pixels 2x and 2x + 1 must both equal source pixel x, so column 99 reads column 49.
    // Rows are in BGR order, which puts red at offset 2; red is the channel compared. Mismatches
    // are counted to give one failure, not thousands.
    int bad = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            bad += rows[300 * y + 3 * x + 2] != ref.at(x / 2, y / 2, 0);
    EXPECT_EQ(bad, 0);
}

TEST_F(JpegPeer, CmykAndDensityFromFilesPilWrites)
{
    std::string path = dir.path("cmyk.jpg");
    // The ink border at x = 8 falls on a block edge, and quality 100 without subsampling keeps
    // each 8 x 8 block a flat colour. The samples checked below are therefore not disturbed by
    // ringing.
    ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; im=Image.new('CMYK',(16,8),(40,100,200,30)); "
                 "im.paste((0,0,0,0),(0,0,8,8)); im.save('" + path + "', quality=100, subsampling=0)\""), 0);
    Decoded d = decodeBytes(jpeg.c, readFile(path));
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.header.bitsPerPixel, 24);
    EXPECT_EQ(d.header.coloursUsed, 0u);
    // (255 - C)(255 - K) / 255 for red, and so on: white on the left, the ink on the right
    EXPECT_NEAR(d.rgb.at(2, 2, 0), 255, 2);
    // 215 * 225 / 255 is 189 in integer arithmetic; green gives 136 and blue 48. The tolerance of
    // 3 covers the cut-off fraction and the rounding inside JPEG.
    EXPECT_NEAR(d.rgb.at(12, 4, 0), (255 - 40) * (255 - 30) / 255, 3);
    EXPECT_NEAR(d.rgb.at(12, 4, 1), (255 - 100) * (255 - 30) / 255, 3);
    EXPECT_NEAR(d.rgb.at(12, 4, 2), (255 - 200) * (255 - 30) / 255, 3);

    struct Case {
        const char *saveArgs;
        int32_t pixelsPerMetre;
    };
    // Dots per inch are divided by 0.0254 and the fraction is dropped: 72 gives 2834.6 and so
    // 2834, 300 gives 11811. A file saved without a dpi argument must report 0.
    const Case cases[] = {{"dpi=(72, 72)", 2834}, {"dpi=(300, 300)", 11811}, {"", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saveArgs);
        std::string p = dir.path("dpi.jpg");
        ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB',(8,8)).save('" + p + "', " +
                     c.saveArgs + ")\""), 0);
        Decoded k = decodeBytes(jpeg.c, readFile(p));
        ASSERT_EQ(k.rc, 0);
        EXPECT_EQ(k.header.xPixelsPerMetre, c.pixelsPerMetre);
        EXPECT_EQ(k.header.yPixelsPerMetre, c.pixelsPerMetre);
    }
}

TEST_F(JpegPeer, WrittenFilesReadBackByDjpegAndPil)
{
    struct Case {
        const char *name;
        int bpp, quality, rowsGiven;
        int32_t pixelsPerMetre;
        const char *dpi;
    };
    // The densities make the way back to inches: 2834 * 0.0254 = 71.98, which the script rounds to
    // 72. The last case gives only 20 of the 61 rows announced in the header.
    const Case cases[] = {{"colour q90", 24, 90, 61, 2834, "(72, 72)"},
                          {"grey q100", 8, 100, 61, 11811, "(300, 300)"},
                          {"closed after 20 rows", 24, 75, 20, 0, "(0, 0)"}};
    std::string path = dir.path("written.jpg");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture p = makePicture(83, 61, c.bpp == 8 ? 1 : 3, 21);
        // The copy lets the test prove later that encoding leaves the caller's rows as they were.
        std::vector<uint8_t> rows = toRows(p, c.bpp), before = rows;
        ImgBitmapHeader hd{40, 83, 61, 1, (uint16_t)c.bpp, 0, 0, c.pixelsPerMetre, c.pixelsPerMetre, 0, 0};
        ImgStream *s = ImgStream_Open(path.c_str(), 5);
        void *enc = nullptr;
        ASSERT_EQ(jpeg.c->openEncoder(s, &hd, &enc), 0);
        ASSERT_EQ(((ImgJpegLibSetQualityFn)jpeg.c->special[0])(enc, c.quality), 0);
        // 83 pixels take 249 bytes at 24 bits, which is not a multiple of four, so the step
        // between rows comes from ImgCodec_Stride and not from the width.
        size_t stride = (size_t)ImgCodec_Stride(83, c.bpp);
        for (int y = 0; y < c.rowsGiven; ++y) {
            int written = 0;
            ASSERT_EQ(jpeg.c->encodeRows(enc, y, 1, rows.data() + stride * y, &written), 0);
            EXPECT_EQ(written, 1);
        }
        // Quality can be set only until rows have been encoded. 50 is an ordinary value, so it is
        // the moment of the call that gets it refused.
        EXPECT_EQ(((ImgJpegLibSetQualityFn)jpeg.c->special[0])(enc, 50), IMG_JPEGLIB_BAD_ARGUMENT);
        ASSERT_EQ(jpeg.c->closeEncoder(enc), 0);
        ImgStream_Close(s);
        EXPECT_EQ(rows, before);
        std::vector<uint8_t> file = readFile(path);
        ASSERT_GE(file.size(), 4u);
        // The file must end in the end-of-image marker FF D9, also when the encoder was closed
        // before all rows were given.
        EXPECT_EQ(file[file.size() - 2], 0xFF);
        EXPECT_EQ(file[file.size() - 1], 0xD9);
        Picture back;
        if (c.rowsGiven == 61) {
            // as good as cjpeg at the same quality
            Picture ref;
            ASSERT_TRUE(djpeg(dir, cjpeg(dir, p, "-quality " + std::to_string(c.quality)), "", ref));
            ASSERT_TRUE(djpeg(dir, file, "", back));
            // The measure is the loss against the source picture, with half a decibel of slack to
            // cjpeg, so the two files need not be identical.
            EXPECT_GT(psnr(back, p), psnr(ref, p) - 0.5);
        } else {
            // the rows given are there; libjpeg fills the rest as it likes
            Decoded d = decodeBytes(jpeg.c, file);
            ASSERT_EQ(d.rc, 0);
            // Only rows 0 to 15 are compared. Rows 16 to 19 were given too, but can share an MCU
            // with filled-in rows, whose content would leak into them through the DCT.
            EXPECT_GT(psnr(crop(d.rgb, 0, 0, 83, 16), crop(p, 0, 0, 83, 16)), 30.0);
        }
        std::string dpi = dir.path("dpi.txt");
        ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" + path +
                     "'); print(tuple(round(v) for v in im.info.get('dpi', (0, 0))))\" > '" + dpi + "'"), 0);
        std::vector<uint8_t> t = readFile(dpi);
        // The script prints (0, 0) when PIL finds no density. The newline is the one Python's
        // print adds.
        EXPECT_EQ(std::string(t.begin(), t.end()), std::string(c.dpi) + "\n");
    }
}

TEST_F(JpegPeer, MarkerScanReportsTheFrameSize)
{
    Picture p = makePicture(77, 45, 3, 1);
    std::vector<uint8_t> baseline = cjpeg(dir, p, ""), progressive = cjpeg(dir, p, "-progressive"),
                         grey = cjpeg(dir, p, "-grayscale");
    // A scan header directly after the start marker: the picture size is in the frame header, so
    // nothing can be reported.
    std::vector<uint8_t> sosFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
    // A segment length counts its own two bytes, so 1 is impossible and the scan must stop there,
    // before it reaches the frame marker that follows.
    std::vector<uint8_t> shortSegment = {0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xC0};
    // 20 bytes are the start marker plus the 18-byte JFIF segment that cjpeg writes first, so the
    // data ends cleanly between two segments.
    std::vector<uint8_t> cut(baseline.begin(), baseline.begin() + 20);
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        int rc, w, h, bpp;
    };
    const Case cases[] = {
        {"baseline", baseline, 0, 77, 45, 24},
        {"progressive", progressive, 0, 77, 45, 24},
        {"grey", grey, 0, 77, 45, 8},
        {"PNG", {0x89, 'P', 'N', 'G'}, IMG_JPEGLIB_NOT_JPEG, 0, 0, 0},
        {"scan before the frame", sosFirst, IMG_JPEGLIB_UNSUPPORTED, 0, 0, 0},
        {"segment length below 2", shortSegment, IMG_JPEGLIB_NOT_JPEG, 0, 0, 0},
        {"cut before the frame", cut, IMG_JPEGLIB_NO_FRAME, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> copy = c.file;
        ImgStream *s = ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
        int32_t w = 0, h = 0, bpp = 0;
        EXPECT_EQ(jpeg.c->getStreamInfo(s, &w, &h, &bpp), c.rc);
        // The sizes are compared only on success; the zeros in the refused cases are not an
        // expectation.
        if (c.rc == 0) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(bpp, c.bpp);
        }
        ImgStream_Close(s);
    }
}

// Broken files: libjpeg's errors come back as codes; a cut-off file decodes to its end.
TEST_F(JpegPeer, BrokenFilesEndInAnErrorOrDecodeToTheirEnd)
{
    Picture p = makePicture(64, 64, 3, 2);
    std::vector<uint8_t> good = cjpeg(dir, p, ""), prog = cjpeg(dir, p, "-progressive");
    size_t sos = 2;
    // The search starts behind the two-byte start marker and stops at the scan header FF DA.
    while (sos + 1 < good.size() && !(good[sos] == 0xFF && good[sos + 1] == 0xDA))
        ++sos;
    // cut in the middle of the entropy-coded data, after every header
    std::vector<uint8_t> cut(good.begin(), good.begin() + (long)(sos + (good.size() - sos) / 2));
    // a progressive frame header claiming 65500 x 65500: the coefficient buffers are refused
    std::vector<uint8_t> huge = prog;
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC2) {
            // In the frame header, the marker and length take four bytes and the precision one, so
            // height is at i + 5 and width at i + 7, high byte first. 0xFFDC is 65500, the largest
            // side libjpeg accepts, so the size check alone does not turn the file away.
            huge[i + 5] = huge[i + 7] = 0xFF;
            huge[i + 6] = huge[i + 8] = 0xDC;
            break;
        }
    std::vector<uint8_t> noFrame = {0xFF, 0xD8, 0xFF, 0xD9};
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        bool decodes;
    };
    const Case cases[] = {{"cut in the scan", cut, true},
                          {"empty", {}, false},
                          {"no frame", noFrame, false},
                          {"huge progressive", huge, false},
                          {"text", {'h', 'e', 'l', 'l', 'o'}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = decodeBytes(jpeg.c, c.file);
        if (c.decodes) {
            EXPECT_EQ(d.rc, 0);
            // The header keeps the full height of 64 although half the scan data is gone. The
            // pixels are not compared.
            EXPECT_EQ(d.header.height, 64);
        } else {
            EXPECT_EQ(d.rc, IMG_JPEGLIB_FAILED);
        }
    }
}

// A plain TEST without the fixture, so it also runs where the reference tools are not installed.
TEST(JpegLibCodec, TableSlotsArgumentsAndWriteErrors)
{
    ImgCodec *c = nullptr;
    ASSERT_EQ(ImgJpegLibCodec_Create(&c), 0);
    EXPECT_EQ(c->typeId, IMG_CODEC_TYPE_JPEGLIB);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->setDecoderRgbOrder, nullptr);
    EXPECT_EQ(c->setEncoderRgbOrder, nullptr);
    EXPECT_EQ(c->readPalette, nullptr);
    EXPECT_EQ(c->writePalette, nullptr);
    for (int i = 1; i < IMG_CODEC_SPECIAL_SLOTS; ++i)
        EXPECT_EQ(c->special[i], nullptr);
    EXPECT_EQ(c->closeDecoder(nullptr), IMG_JPEGLIB_BAD_ARGUMENT);
    EXPECT_EQ(c->closeEncoder(nullptr), IMG_JPEGLIB_BAD_ARGUMENT);
    // 16 bits per pixel is refused at open. The same header and stream are then used again with 24
    // bits, so a refused open must leave the stream usable.
    ImgBitmapHeader hd{40, 8, 8, 1, 16, 0, 0, 0, 0, 0, 0};
    void *enc = nullptr;
    // On Linux this device opens normally and fails each write for lack of space. The picture is
    // small enough for its bytes to stay buffered, so encodeRows succeeds and the error shows up
    // only at close.
    ImgStream *s = ImgStream_Open("/dev/full", 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(c->openEncoder(s, &hd, &enc), IMG_JPEGLIB_UNSUPPORTED);
    hd.bitsPerPixel = 24;
    ASSERT_EQ(c->openEncoder(s, &hd, &enc), 0);
    EXPECT_EQ(((ImgJpegLibSetQualityFn)c->special[0])(enc, 101), IMG_JPEGLIB_BAD_ARGUMENT);
    std::vector<uint8_t> rows(24 * 8, 7);
    int written = 0;
    EXPECT_EQ(c->encodeRows(enc, 0, 8, rows.data(), &written), 0);
    EXPECT_EQ(c->encodeRows(enc, 8, 1, rows.data(), &written), IMG_JPEGLIB_FAILED);   // past the last row
    EXPECT_EQ(c->closeEncoder(enc), IMG_JPEGLIB_FAILED);   // the file could not be written
    ImgStream_Close(s);
    // an encoder closed without rows wrote no file
    ImgStream *m = ImgStream_OpenMemory(nullptr, 0);
    ASSERT_EQ(c->openEncoder(m, &hd, &enc), 0);
    EXPECT_EQ(c->closeEncoder(enc), IMG_JPEGLIB_FAILED);
    ImgStream_Close(m);
    c->destroy(c);
}

} // namespace
