/*
 * Runs the JPEG codec on files made by cjpeg and checks its pixels, return codes and stream
 * positions, mostly against what djpeg makes of the same file. The fixture encodes a colour and a
 * grey picture afresh for each test. Header tests split such a file into segments, edit one or
 * two, join them again and look only at the result of opening it. The other tests go through
 * streams: a decoder or encoder is opened on an ImgStream, each decoded region is freed, and the
 * codec object is closed before its stream.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "jpegcodec.h"
#include "jpegpeer.h"

namespace {

// The marker segments of a JPEG header up to SOS, and the rest of the file after them.
struct Segments {
    std::vector<std::pair<int, std::vector<uint8_t>>> list;   // marker, payload without length
    std::vector<uint8_t> scan;                                 // SOS payload is in list; this is the data
    // Starts at 2 to step over the SOI marker, which has no length, and ends after SOS, because
    // the entropy-coded data behind it is not divided into length-prefixed segments.
    static Segments parse(const std::vector<uint8_t> &f)
    {
        Segments s;
        size_t i = 2;
        while (i + 4 <= f.size() && f[i] == 0xFF) {
            int m = f[i + 1];
            size_t len = (size_t)f[i + 2] << 8 | f[i + 3];
            // The stored length counts its own two bytes but not the marker. A length of 17 thus
            // means 15 payload bytes from i + 4, and the next marker lies 19 bytes on.
            s.list.push_back({m, std::vector<uint8_t>(f.begin() + (long)i + 4, f.begin() + (long)(i + 2 + len))});
            i += 2 + len;
            if (m == 0xDA)
                break;
        }
        s.scan.assign(f.begin() + (long)i, f.end());
        return s;
    }
    // Puts SOI back and works out each length from the payload's present size, so an edit may grow
    // or shrink a payload and the file still divides into segments correctly. Only the content of
    // the edited segment is then wrong, not the framing.
    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> f = {0xFF, 0xD8};
        for (const auto &seg : list) {
            size_t len = seg.second.size() + 2;
            f.insert(f.end(), {0xFF, (uint8_t)seg.first, (uint8_t)(len >> 8), (uint8_t)len});
            f.insert(f.end(), seg.second.begin(), seg.second.end());
        }
        f.insert(f.end(), scan.begin(), scan.end());
        return f;
    }
    // Hands out the payload itself, so that edits land in the list that build() writes. With
    // several segments of one marker only the first is reached. The empty fallback is static
    // because a reference to it leaves the function.
    std::vector<uint8_t> &find(int marker)
    {
        for (auto &seg : list)
            if (seg.first == marker)
                return seg.second;
        static std::vector<uint8_t> none;
        return none;
    }
};

// Opens the bytes as a JPEG and returns the decoder's code, checking on the way that the
// initialised flag is set exactly when that code is 0. Release is called after a refused header
// too.
int initMemory(const std::vector<uint8_t> &f)
{
    ImgJpegDecoder dec = {};
    ImgJpegIoOptions opt = {};
    int rc = ImgJpegDec_InitMemory(&dec, f.data(), (int32_t)f.size(), &opt);
    EXPECT_EQ(dec.initialised, rc == 0 ? 1 : 0);
    ImgJpegDec_Release(&dec);
    return rc;
}

class JpegCodecPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on missing
        // files.
        ASSERT_TRUE(peerToolsPresent()) << "libjpeg-turbo-progs must be installed";
        // 2x2 sampling gives MCUs of 16x16 pixels, on which the region sizes expected below rest.
        // 100x75 is a multiple of 16 in neither direction, so the last column and row of MCUs are
        // partly outside the picture.
        colour = cjpeg(dir, makePicture(100, 75, 3, 2), "-sample 2x2 -quality 80");
        grey = cjpeg(dir, makePicture(40, 30, 1, 3), "-grayscale -quality 80");
        ASSERT_FALSE(colour.empty());
    }
    PeerDir dir;
    std::vector<uint8_t> colour, grey;
};

TEST_F(JpegCodecPeer, UntrustedHeadersAreRefused)
{
    // Offsets are into payloads without the length. In SOF (0xC0), 0 is the precision, 3 and 4 the
    // width, 5 the component count, and from 6 on each component has three bytes: id, sampling
    // factors, quantisation table. So 6 + 1 is luma's factors and 9 + 1 those of the first chroma
    // component. In SOS (0xDA), bytes 2 and 4 hold table selectors, DC in the high nibble and AC
    // in the low: 0x13 is DC 1, AC 3.
    struct Case { const char *what; std::function<void(Segments &)> edit; int rc; } cases[] = {
        {"frame table index 3", [](Segments &s) { s.find(0xC0)[6 + 2] = 3; }, IMG_JPEG_BAD_HEADER},
        {"scan DC selector 2", [](Segments &s) { s.find(0xDA)[2] = 0x20; }, IMG_JPEG_BAD_HEADER},
        {"scan AC selector 3", [](Segments &s) { s.find(0xDA)[4] = 0x13; }, IMG_JPEG_BAD_HEADER},
        {"luma factor 3", [](Segments &s) { s.find(0xC0)[6 + 1] = 0x32; }, IMG_JPEG_BAD_HEADER},
        {"chroma 2x1", [](Segments &s) { s.find(0xC0)[9 + 1] = 0x21; }, IMG_JPEG_BAD_HEADER},
        {"zero in a table", [](Segments &s) { s.find(0xDB)[10] = 0; }, IMG_JPEG_BAD_HEADER},
        {"precision 12", [](Segments &s) { s.find(0xC0)[0] = 12; }, IMG_JPEG_BAD_HEADER},
        {"width 0", [](Segments &s) { s.find(0xC0)[3] = 0; s.find(0xC0)[4] = 0; }, IMG_JPEG_BAD_HEADER},
        {"four components", [](Segments &s) { s.find(0xC0)[5] = 4; }, IMG_JPEG_BAD_HEADER},
        {"DRI of length 5", [](Segments &s) { s.list.insert(s.list.begin() + 1, {0xDD, {0, 4, 0}}); },
         IMG_JPEG_BAD_HEADER},
        {"a stray byte after the tables",
         [](Segments &s) { s.find(0xC4).push_back(0); }, IMG_JPEG_BAD_HEADER},
        {"a Huffman table of index 2", [](Segments &s) { s.find(0xC4)[0] = 0x02; }, IMG_JPEG_BAD_HEADER},
        {"first scan not interleaved",
         [](Segments &s) {
             // A well-formed scan of one component in a frame that still declares three, hence the
             // other error code. The list on the right is built before the assignment, so reading
             // sos in it is sound.
             auto &sos = s.find(0xDA);
             sos = {1, sos[1], sos[2], 0, 63, 0};
         },
         IMG_JPEG_FAILED},
        {"two components",
         [](Segments &s) {
             // Frame and scan are cut down together: 6 + 2 * 3 bytes of SOF and two selector pairs
             // in SOS. The headers agree with each other, and the refusal is for the component
             // count, not for damage.
             auto &sof = s.find(0xC0);
             sof[5] = 2;
             sof.resize(6 + 6);
             auto &sos = s.find(0xDA);
             sos = {2, sos[1], sos[2], sos[3], sos[4], 0, 63, 0};
         },
         IMG_JPEG_FAILED},
    };
    // Every case edits a fresh parse, so no edit carries over into the next.
    for (const auto &c : cases) {
        Segments s = Segments::parse(colour);
        c.edit(s);
        EXPECT_EQ(initMemory(s.build()), c.rc) << c.what;
    }
    // The control: the same split and join without an edit must open, which shows that the
    // refusals above come from the edits.
    EXPECT_EQ(initMemory(Segments::parse(colour).build()), 0);
    std::vector<uint8_t> notJpeg = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    EXPECT_EQ(initMemory(notJpeg), IMG_JPEG_BAD_HEADER);
}

TEST_F(JpegCodecPeer, SixteenBitTablesDecodeButAreNeverTruncatedOnTranscode)
{
    Segments s = Segments::parse(colour);
    // Rewrite the first table at 16-bit precision with one value that needs the high byte.
    for (auto &seg : s.list) {
        if (seg.first != 0xDB)
            continue;
        // The high nibble 1 announces 16-bit values, and the low nibble keeps the table's index so
        // that the frame still finds it.
        std::vector<uint8_t> wide = {(uint8_t)(0x10 | (seg.second[0] & 15))};
        for (int k = 0; k < 64; ++k) {
            int v = seg.second[1 + k];
            // 300 is 0x012C, stored as 1 and 44. Cut to eight bits it would become 44, a valid but
            // wrong divisor that nobody would notice in the file, so writing these tables must
            // fail instead.
            if (k == 63) v = 300;
            wide.push_back((uint8_t)(v >> 8));
            wide.push_back((uint8_t)v);
        }
        seg.second = wide;
        break;
    }
    std::vector<uint8_t> f = s.build();
    ImgStream *in = ImgStream_OpenMemory(f.data(), (int32_t)f.size());
    ImgStream *out = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegDecoder *dec = nullptr;
    ASSERT_EQ(ImgJpegCodec_OpenDecoder(in, &dec), 0);
    EXPECT_EQ(ImgJpegCodec_Reencode(dec, out, 4, 0, nullptr, nullptr), IMG_CODEC_FAILED);
    ImgJpegEncoder *enc = nullptr;
    int32_t gran = 0;
    // The second way the tables could reach a new file: an encoder that takes them over from the
    // decoder's image info. It has to refuse as well and give no encoder.
    EXPECT_EQ(ImgJpegCodec_OpenEncoder(out, 100, 75, 24, 80, ImgJpegCodec_GetImageInfo(dec), &enc, &gran),
              IMG_CODEC_FAILED);
    EXPECT_EQ(enc, nullptr);
    ImgJpegCodec_CloseDecoder(dec);
    ImgStream_Close(out);
    ImgStream_Close(in);
}

TEST_F(JpegCodecPeer, ProbeAndStreamInfoLeaveTheStreamAtItsStart)
{
    std::vector<uint8_t> progressive = cjpeg(dir, makePicture(20, 20, 3, 1), "-progressive");
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
    // The progressive file starts with the same SOI as the baseline ones, so a probe that looked
    // no further would answer 1 for it.
    struct Case { const std::vector<uint8_t> *bytes; int probe; } cases[] = {{&colour, 1}, {&grey, 1}, {&progressive, 0}, {&png, 0}};
    for (const auto &c : cases) {
        ImgStream *s = ImgStream_OpenMemory((void *)c.bytes->data(), (int32_t)c.bytes->size());
        EXPECT_EQ(ImgJpegCodec_Probe(s), c.probe);
        EXPECT_EQ(ImgStream_Tell(s), 0);
        ImgStream_Close(s);
    }
    ImgStream *s = ImgStream_OpenMemory(grey.data(), (int32_t)grey.size());
    int32_t w = 0, h = 0, bpp = 0;
    EXPECT_EQ(ImgJpegCodec_GetStreamInfo(s, &w, &h, &bpp), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(ImgStream_Tell(s), 0);
    ImgStream_Close(s);
}

TEST_F(JpegCodecPeer, RegionDecodeChoosesTheReductionAndDescribesTheRequest)
{
    Picture ref;
    // Integer DCT and no chroma smoothing are what the codec does too, so the pixels can be
    // compared for equality rather than closeness.
    ASSERT_TRUE(djpeg(dir, colour, "-dct int -nosmooth", ref));
    ImgStream *s = ImgStream_OpenMemory(colour.data(), (int32_t)colour.size());
    ImgJpegDecoder *dec = nullptr;
    ASSERT_EQ(ImgJpegCodec_OpenDecoder(s, &dec), 0);
    const int32_t req[4] = {10, 10, 50, 50};
    // The request grows to whole MCUs, 0..64 both ways. The reduction is the largest of 1, 2, 4
    // and 8 that does not go below the wanted scale, and the residual is what the caller still has
    // to scale by: 0.3 takes 2, giving 32x32 and 0.3 * 2 = 0.6; 0.2 takes 4, giving 16x16 and 0.8.
    struct Case { double scale; int rc, w, h; double residual; } cases[] = {
        {1.0, 0, 64, 64, 1.0}, {0.3, 0, 32, 32, 0.6}, {0.125, 0, 8, 8, 1.0}, {0.2, 0, 16, 16, 0.8},
        {0.0, IMG_CODEC_BAD_ARGUMENT, 0, 0, 0}, {-1.0, IMG_CODEC_BAD_ARGUMENT, 0, 0, 0},
    };
    for (const auto &c : cases) {
        ImgJpegRegionBuffer r = {};
        ASSERT_EQ(ImgJpegCodec_DecodeRegion(dec, req, c.scale, &r, nullptr, nullptr), c.rc) << c.scale;
        if (c.rc)
            continue;
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
        EXPECT_DOUBLE_EQ(r.residualScale, c.residual);
        EXPECT_EQ(r.bitsPerPixel, 24);
        if (c.scale == 1.0) {
            // The requested corners with 15 fractional bits: 10 * 32768 = 327680 and 50 * 32768 =
            // 1638400. They tell the caller where the request lies in the larger block.
            EXPECT_EQ(r.qx0, 327680);
            EXPECT_EQ(r.qy0, 327680);
            EXPECT_EQ(r.qx1, 1638400);
            EXPECT_EQ(r.qy1, 1638400);
            EXPECT_EQ(maxDiff(fromRows(r.pixels, 64, 64, r.stride, 3), crop(ref, 0, 0, 64, 64)), 0);
        }
        ImgJpegCodec_FreeRegion(&r);
        EXPECT_EQ(r.pixels, nullptr);
    }
    // One column beyond the width of 100: such a rectangle is refused, not clipped.
    const int32_t outside[4] = {0, 0, 101, 75};
    ImgJpegRegionBuffer r = {};
    EXPECT_EQ(ImgJpegCodec_DecodeRegion(dec, outside, 1.0, &r, nullptr, nullptr), IMG_CODEC_BAD_ARGUMENT);
    // a callback that answers 0 stops the decode; no pixels stay allocated
    struct P { int calls = 0; } p;
    // Answers 1 to the first call and 0 to the second, so the stop comes after the decode was
    // allowed to go on. The count travels through the user pointer because a lambda with captures
    // would not convert to a plain function pointer.
    auto stop = [](int, void *d) { return ++((P *)d)->calls < 2 ? 1 : 0; };
    EXPECT_EQ(ImgJpegCodec_DecodeRegion(dec, req, 1.0, &r, stop, &p), IMG_CODEC_STOPPED);
    EXPECT_EQ(r.pixels, nullptr);
    // and the decoder is still usable
    EXPECT_EQ(ImgJpegCodec_DecodeRegion(dec, req, 1.0, &r, nullptr, nullptr), 0);
    ImgJpegCodec_FreeRegion(&r);
    ImgJpegCodec_CloseDecoder(dec);
    ImgStream_Close(s);
}

TEST_F(JpegCodecPeer, WholePictureThroughTheCodecAtEveryReduction)
{
    // The codec's decoder keeps a budgeted index; full decodes in scan order and a region
    // decoded after a later one must both match the reference.
    Picture big = makePicture(333, 250, 3, 8);
    // cjpeg counts -restart in MCU rows: the 16 rows of this picture fall into intervals of 7, 7
    // and 2.
    std::vector<uint8_t> jpeg = cjpeg(dir, big, "-sample 2x2 -quality 90 -restart 7");
    Picture ref;
    ASSERT_TRUE(djpeg(dir, jpeg, "-dct int -nosmooth", ref));
    ImgStream *s = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
    ImgJpegDecoder *dec = nullptr;
    ASSERT_EQ(ImgJpegCodec_OpenDecoder(s, &dec), 0);
    const int32_t whole[4] = {0, 0, 333, 250};
    ImgJpegRegionBuffer r = {};
    ASSERT_EQ(ImgJpegCodec_DecodeRegion(dec, whole, 1.0, &r, nullptr, nullptr), 0);
    EXPECT_EQ(maxDiff(fromRows(r.pixels, r.width, r.height, r.stride, 3), ref), 0);
    ImgJpegCodec_FreeRegion(&r);
    // The first rectangle begins at 192, 192 once snapped to MCUs and is cut at the picture's
    // edge, giving 141x58. The second lies above it, so the decoder has to go back in the file.
    const int32_t late[4] = {200, 200, 333, 250}, early[4] = {0, 16, 48, 64};
    for (const int32_t *q : {late, early}) {
        ASSERT_EQ(ImgJpegCodec_DecodeRegion(dec, q, 1.0, &r, nullptr, nullptr), 0);
        int x0 = q[0] / 16 * 16, y0 = q[1] / 16 * 16;
        EXPECT_EQ(maxDiff(fromRows(r.pixels, r.width, r.height, r.stride, 3), crop(ref, x0, y0, r.width, r.height)), 0);
        ImgJpegCodec_FreeRegion(&r);
    }
    for (double scale : {0.5, 0.25, 0.125}) {
        ASSERT_EQ(ImgJpegCodec_DecodeRegion(dec, whole, scale, &r, nullptr, nullptr), 0);
        int red = (int)(1 / scale);
        // Reduced sizes round up: at 8 the picture is 42x32, from 340 / 8 and 257 / 8.
        EXPECT_EQ(r.width, (333 + red - 1) / red);
        EXPECT_EQ(r.height, (250 + red - 1) / red);
        ImgJpegCodec_FreeRegion(&r);
    }
    ImgJpegCodec_CloseDecoder(dec);
    ImgStream_Close(s);
}

// A display draws the fitted picture in bands at every redraw. At a reduction the codec decodes the
// whole picture once and copies each band from it: the bands hold the region decoder's own pixels,
// and after the first one the file is not read again, in any order of bands and redraws.
TEST_F(JpegCodecPeer, BandsAtAReductionAreCopiedFromOneDecodeOfThePicture)
{
    Picture big = makePicture(640, 480, 3, 9);
    std::vector<uint8_t> jpeg = cjpeg(dir, big, "-sample 2x2 -quality 85");
    ASSERT_FALSE(jpeg.empty());
    // The bands overlap, one starts away from the left edge, and the last repeats the first as a
    // redraw would.
    const int32_t bands[][4] = {{0, 0, 640, 130}, {0, 110, 640, 260}, {37, 250, 500, 480}, {0, 0, 640, 130}};
    for (double scale : {0.4, 0.2, 0.1}) {
        SCOPED_TRACE(scale);
        const int red = scale <= 0.125 ? 8 : scale <= 0.25 ? 4 : 2;
        ImgStream *s = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
        ImgJpegDecoder *dec = nullptr;
        ASSERT_EQ(ImgJpegCodec_OpenDecoder(s, &dec), 0);
        for (size_t b = 0; b < sizeof bands / sizeof bands[0]; ++b) {
            ImgJpegRegionBuffer r = {};
            // The stream position stands in for reading: a decode that went to the file again
            // would move it. The first band is exempt, as it causes the one decode.
            const int32_t at = ImgStream_Tell(s);
            ASSERT_EQ(ImgJpegCodec_DecodeRegion(dec, bands[b], scale, &r, nullptr, nullptr), 0);
            if (b > 0) {
                EXPECT_EQ(ImgStream_Tell(s), at) << "band " << b << " read the file again";
            }
            // the region decoder on a decoder of its own, for the same MCUs at the same reduction
            ImgJpegDecoder plain = {};
            ImgJpegIoOptions opt = {};
            ASSERT_EQ(ImgJpegDec_InitMemory(&plain, jpeg.data(), (int32_t)jpeg.size(), &opt), 0);
            ImgJpegDec_SetOptions(&plain, 1, 0);
            int32_t pair[2] = {red, red}, q[4];
            // The rectangle is widened to MCUs at full size and only then divided. The third band
            // becomes 32, 240, 512, 480 and, at reduction 2, 16, 120, 256, 240. Dividing first
            // would lose the MCU borders.
            ASSERT_TRUE(ImgJpegDec_ExpandToMcus(&plain, bands[b], q));
            ImgJpegRect_Reduce(q, red);
            ASSERT_EQ(ImgJpegDec_SetScale(&plain, pair), 0);
            ASSERT_EQ(ImgJpegDec_SnapRegion(&plain, q), 0);
            ASSERT_EQ(q[2] - q[0], r.width);
            ASSERT_EQ(q[3] - q[1], r.height);
            std::vector<uint8_t> want((size_t)r.stride * r.height);
            ASSERT_EQ(ImgJpegDec_DecodeRegion(&plain, q, want.data(), r.width, r.height, r.stride), 0);
            // Compared row by row over width * 3 bytes, so that padding at the end of a row does
            // not count.
            for (int y = 0; y < r.height; ++y)
                ASSERT_EQ(memcmp(r.pixels + (size_t)y * r.stride, want.data() + (size_t)y * r.stride, (size_t)r.width * 3), 0)
                    << "band " << b << " row " << y;
            ImgJpegDec_Release(&plain);
            ImgJpegCodec_FreeRegion(&r);
        }
        ImgJpegCodec_CloseDecoder(dec);
        ImgStream_Close(s);
    }
}

TEST_F(JpegCodecPeer, EncoderSlotsWriteAValidFileAndReportFailures)
{
    ImgJpegCodec *codec = nullptr;
    ASSERT_EQ(ImgJpegCodec_Create(&codec), 0);
    EXPECT_EQ(codec->type, 64);
    EXPECT_EQ(codec->unsupported(), IMG_CODEC_FAILED);
    Picture src = makePicture(50, 37, 3, 6);
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    // A marker value, to show that a refused argument leaves the caller's pointer untouched.
    // Mismatched tables, further down, set it to null instead.
    ImgJpegEncoder *enc = (ImgJpegEncoder *)0x1;
    int32_t gran = 0;
    EXPECT_EQ(codec->openEncoder(s, 50, 37, 16, 80, nullptr, &enc, &gran), IMG_CODEC_BAD_ARGUMENT);
    EXPECT_EQ(enc, (ImgJpegEncoder *)0x1);
    ASSERT_EQ(codec->openEncoder(s, 50, 37, 24, 80, nullptr, &enc, &gran), 0);
    EXPECT_EQ(gran, 16);
    // Rows are padded to a multiple of four bytes: 150 becomes 152.
    int stride = (50 * 3 + 3) & ~3;
    std::vector<uint8_t> band((size_t)stride * 16);
    EXPECT_EQ(codec->encode(enc, band.data(), 50, 16, 0), IMG_CODEC_BAD_ARGUMENT);
    // Bands have the height the encoder reported in gran, and only the last may be shorter: 16, 16
    // and 5 rows for 37.
    for (int y0 = 0; y0 < 37; y0 += 16) {
        int rows = 37 - y0 < 16 ? 37 - y0 : 16;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 50; ++x)
                for (int c = 0; c < 3; ++c)
                    band[(size_t)y * stride + 3 * x + c] = src.at(x, y0 + y, 2 - c);
        ASSERT_EQ(codec->encode(enc, band.data(), 50, rows, stride), 0);
    }
    EXPECT_EQ(codec->closeEncoder(enc), 0);
    Picture pic;
    // Read only after closeEncoder, which completes the file. With -strict djpeg treats warnings
    // as errors, so a merely tolerable file fails here.
    ASSERT_TRUE(djpeg(dir, streamBytes(s), "-strict", pic));
    EXPECT_GE(psnr(pic, src), 28);
    ImgStream_Close(s);

    // A grey picture's tables do not fit a colour encoder.
    ImgStream *gs = ImgStream_OpenMemory(grey.data(), (int32_t)grey.size());
    ImgJpegDecoder *gd = nullptr;
    ASSERT_EQ(codec->openDecoder(gs, &gd), 0);
    ImgStream *o = ImgStream_OpenMemory(nullptr, 4096);
    EXPECT_EQ(codec->openEncoder(o, 40, 30, 24, 80, codec->getImageInfo(gd), &enc, &gran), IMG_CODEC_FAILED);
    EXPECT_EQ(enc, nullptr);
    EXPECT_EQ(gran, 16);
    codec->closeDecoder(gd);
    ImgStream_Close(o);
    ImgStream_Close(gs);

    // A final write that fails is an encoder failure, never a success.
    ImgStream *full = ImgStream_Open("/dev/full", 2);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(codec->openEncoder(full, 16, 16, 8, 80, nullptr, &enc, &gran), 0);
    std::vector<uint8_t> g(16 * 16, 77);
    ASSERT_EQ(codec->encode(enc, g.data(), 16, 16, 16), 0);
    EXPECT_EQ(codec->closeEncoder(enc), IMG_CODEC_ENCODER_FAILED);
    ImgStream_Close(full);
    codec->free(codec);
}

TEST_F(JpegCodecPeer, DecodeIntoBlockCopiesTheRectangleInEitherRowOrder)
{
    Picture ref;
    ASSERT_TRUE(djpeg(dir, colour, "-dct int -nosmooth", ref));
    for (int order : {1, 0}) {
        ImgStream *s = ImgStream_OpenMemory(colour.data(), (int32_t)colour.size());
        std::vector<uint8_t> px(60 * 3 * 40, 0);
        ImgJpegTargetBlock t = {order, px.data(), 0, 40, 24, 180, 5, 5, 25, 25};
        const int32_t rect[4] = {20, 30, 40, 50};
        ASSERT_EQ(ImgJpegCodec_DecodeIntoBlock(s, rect, &t, nullptr, nullptr), 0);
        for (int y = 0; y < 20; ++y) {
            // The same target rows, 5 to 24, counted from the top for order 1 and from the bottom
            // for order 0: there y = 0 lands in row 34 of 40 and y = 19 in row 15.
            int row = order == 1 ? 5 + y : 39 - (5 + y);
            for (int x = 0; x < 20; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(px[(size_t)row * 180 + 3 * (5 + x) + c], ref.at(20 + x, 30 + y, 2 - c)) << order;
        }
        EXPECT_EQ(ImgStream_Tell(s), 0);
        t.bitsPerPixel = 8;
        EXPECT_EQ(ImgJpegCodec_DecodeIntoBlock(s, rect, &t, nullptr, nullptr), IMG_CODEC_BAD_ARGUMENT);
        ImgStream_Close(s);
    }
}

} // namespace
