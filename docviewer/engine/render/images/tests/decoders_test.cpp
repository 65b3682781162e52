// The decoders against reference decoders: JPEG against djpeg (and Pillow for CMYK), PNG and GIF
// against Pillow (animation frames through gifsicle), BMP and WBMP against ImageMagick; then
// truncated and corrupt files, and hostile headers.
#include "images_fixture.h"
#include "testfiles.h"

#include <fstream>
#include <chrono>
#include <zlib.h>

#include "utilmeminfo.h"

namespace {

// Loads picture files through the fixture's load and compares the pixels with reference pictures,
// made on the spot with djpeg or read from the generated fixture directory. expectLike is the
// common path: read the reference, load, count mismatches, expect none. Later tests build or
// damage files in memory, write them to tmp and check for an error, a partial picture or exact
// pixels. startManager has to come before the load, since it sets the flags and subsampling
// threshold; the tests destroy the bitmaps they are handed.
class DecoderTest : public ImagesTest {
protected:
    void SetUp() override
    {
        ImagesTest::SetUp();
        dir = ImagesTest_fixtureDir();
        ASSERT_FALSE(dir.empty()) << "fixture generator failed";
    }
    void expectLike(const std::string &file, const std::string &ref, int maskTolerance = 1)
    {
        SCOPED_TRACE(file);
        RefPicture r;
        ASSERT_TRUE(ImagesTest_readRef(ref, &r)) << ref;
        Bitmap *c = nullptr, *m = nullptr;
        ASSERT_EQ(load(file, &c, &m), 0);
        std::string why;
        EXPECT_EQ(ImagesTest_mismatches(c, m, r, maskTolerance, &why), 0) << why;
        Bitmap_destroy(c);
        Bitmap_destroy(m);
    }
    std::string dir;
};

// A PPM with gradients and hard edges for cjpeg.
std::string writePpm(const std::string &file, int w, int h)
{
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Red rises with x, green with y, and blue is a checkerboard of 8-pixel squares: 20 at
            // (0, 0), 230 at (8, 0). Width and height must be at least 2, or w - 1 or h - 1 is a
            // division by zero.
            const unsigned char px[3] = {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)),
                                         uint8_t(((x / 8 + y / 8) & 1) ? 230 : 20)};
            out.write(reinterpret_cast<const char *>(px), 3);
        }
    return file;
}

TEST_F(DecoderTest, JpegMatchesDjpegAtEveryScale)
{
    const std::string ppm = writePpm(tmp + "/src.ppm", 160, 120);
    // The threshold is a side length, and the picture is halved until its area fits that square:
    // 160 by 120 halved once is 4800 pixels, within 70 * 70 = 4900; 40 * 40 = 1600 leads to 40 by
    // 30, and 18 * 18 = 324 to 20 by 15. A threshold of 0 keeps the full size.
    struct Case {
        const char *name, *cjpegArgs;
        int denom, threshold;
    } cases[] = {
        {"baseline", "", 1, 0},    {"baseline", "", 2, 70},          {"baseline", "", 4, 40},
        {"baseline", "", 8, 18},   {"grey", "-grayscale", 1, 0},      {"grey", "-grayscale", 4, 40},
        {"progressive", "-progressive", 1, 0}, {"progressive", "-progressive", 8, 18},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.name) + " 1/" + std::to_string(k.denom));
        const std::string jpg = tmp + "/" + k.name + ".jpg", ref = tmp + "/" + k.name + ".pnm";
        ASSERT_TRUE(ImagesTest_run(std::string("cjpeg -quality 90 ") + k.cjpegArgs + " -outfile " + jpg + " " + ppm));
        ASSERT_TRUE(ImagesTest_run("djpeg -pnm -scale 1/" + std::to_string(k.denom) + " -outfile " + ref + " " + jpg));
        startManager(1, k.threshold);
        RefPicture r;
        ASSERT_TRUE(ImagesTest_readRef(ref, &r));
        Bitmap *c = nullptr, *m = nullptr;
        ASSERT_EQ(load(jpg, &c, &m), 0);
        EXPECT_EQ(m, nullptr) << "a finished JPEG is opaque";
        std::string why;
        EXPECT_EQ(ImagesTest_mismatches(c, nullptr, r, 1, &why), 0) << why;
        Bitmap_destroy(c);
        Bitmap_destroy(m);
    }
}

TEST_F(DecoderTest, CmykJpegMatchesPillow)
{
    startManager(1, 0);
    expectLike(dir + "/cmyk.jpg", dir + "/cmyk.jpg.ref");
}

TEST_F(DecoderTest, PngEveryColourTypeDepthInterlaceAndTransparency)
{
    startManager(1, 0);
    const char *names[] = {"grey1", "grey2", "grey4", "grey8", "grey16", "grey8_trns", "rgb8", "rgb16", "rgba8",
                           "rgba16", "greya8", "greya16", "rgb8_trns", "pal1", "pal2", "pal4", "pal8"};
    // 17 names, each as it is and with the suffix _i, make 34 comparisons.
    for (const char *n : names)
        for (const char *sfx : {"", "_i"}) {
            const std::string f = dir + "/" + n + sfx + ".png";
            expectLike(f, f + ".ref");
        }
}

TEST_F(DecoderTest, PngMaskOnlyWhenTransparentAndResolutionFromPhys)
{
    startManager(1, 0);
    Bitmap *c = nullptr, *m = nullptr;
    ASSERT_EQ(load(dir + "/rgb8.png", &c, &m), 0);
    EXPECT_EQ(m, nullptr);
    Bitmap_destroy(c);
    ASSERT_EQ(load(dir + "/pal4.png", &c, &m), 0);
    EXPECT_NE(m, nullptr) << "a tRNS chunk keeps the mask";
    Bitmap_destroy(c);
    Bitmap_destroy(m);

    std::u16string url = ImagesTest_fileUrl(dir + "/dpi.png");
    Url *u = Url_fromString(url.c_str());
    Image *img = nullptr;
    ASSERT_EQ(Image_createFromUrl(ctx, u, 0, nullptr, nullptr, 0, 0, 0x205, &img), 0);
    ImageInfo info{};
    ASSERT_EQ(Image_getInfo(img, &info, nullptr, nullptr), 0);
    // 2835 * 0.0254 is 72.009, which becomes 72 per inch.
    EXPECT_EQ(info.resolution, 72) << "2835 per metre";
    Image_release(img);
    Url_destroy(u);
}

TEST_F(DecoderTest, LargePngIsSubsampledInBands)
{
    startManager(1, 480);
    Bitmap *c = nullptr, *m = nullptr;
    ASSERT_EQ(load(dir + "/big.png", &c, &m), 0);
    ASSERT_NE(c, nullptr);
    // 1200 x 900 and 600 x 450 are both above 480 x 480: two halvings by bands.
    EXPECT_EQ(c->width, 300);
    EXPECT_EQ(c->height, 225);
    // The band reducer averages 4 by 4 blocks: compare against the reference reduced the same way.
    RefPicture r;
    ASSERT_TRUE(ImagesTest_readRef(dir + "/big.png.ref", &r));
    RefPicture half;
    // The loops below take the reference as 1200 by 900; each output pixel covers the 16 source
    // pixels that start at (4x, 4y).
    half.width = 300, half.height = 225;
    half.rgba.resize(300 * 225 * 4);
    for (int y = 0; y < 225; y++)
        for (int x = 0; x < 300; x++)
            for (int ch = 0; ch < 4; ch++) {
                int s = 0;
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++)
                        s += r.rgba[((size_t(4 * y + dy) * 1200) + 4 * x + dx) * 4 + ch];
                // The 8 rounds to nearest: a sum of 1000 gives 1008 / 16 = 63.
                half.rgba[(size_t(y) * 300 + x) * 4 + ch] = uint8_t((s + 8) / 16);
            }
    // The reduction works on 5- and 6-bit values: most pixels stay within a step.
    std::string why;
    // Up to 3374 of the 67500 pixels, just under 5 percent, may be off by more than a step.
    EXPECT_LT(ImagesTest_mismatches(c, m, half, 1, &why), 300 * 225 / 20) << why;
    Bitmap_destroy(c);
    Bitmap_destroy(m);
}

TEST_F(DecoderTest, GifStillInterlacedAndTransparent)
{
    startManager(1, 0);
    for (const char *n : {"still.gif", "interlaced.gif", "transparent.gif"})
        expectLike(dir + "/" + n, dir + "/" + n + ".ref");
}

TEST_F(DecoderTest, BmpVariantsAndWbmpMatchImageMagick)
{
    startManager(1, 0);
    for (const char *n : {"bmp24.bmp", "bmp24_topdown.bmp", "bmp32.bmp", "bmp8.bmp", "bmp4.bmp", "bmp1.bmp",
                          "bmp16_555.bmp", "bmp16_565.bmp", "bmp_rle8.bmp", "bmp_os2.bmp", "pic.wbmp"})
        expectLike(dir + "/" + n, dir + "/" + n + ".ref");
}

// ---- Hostile and broken files ----

std::string writeBytes(const std::string &file, const std::vector<uint8_t> &bytes)
{
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // the caller loads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

std::vector<uint8_t> readBytes(const std::string &file)
{
    const std::string bytes = readFileString(file);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST_F(DecoderTest, TruncatedAndCorruptFilesGiveAPartialPictureOrAnError)
{
    startManager(1, 0);
    const std::string ppm = writePpm(tmp + "/src.ppm", 64, 48);
    ASSERT_TRUE(ImagesTest_run("cjpeg -outfile " + tmp + "/t.jpg " + ppm));
    ASSERT_TRUE(ImagesTest_run("cjpeg -progressive -outfile " + tmp + "/p.jpg " + ppm));
    struct Case {
        const char *source;
        double keep;  /* fraction of the file kept */
        int flipAt;   /* a byte to invert, -1 none */
        int expect;   /* 0 a picture, -1 an error, 2 either */
    } cases[] = {
        {"t.jpg", 0.6, -1, 0},  {"p.jpg", 0.5, -1, 2},     {"t.jpg", 1.0, 200, 2},  {"t.jpg", 0.01, -1, -1},
        {"rgb8.png", 0.7, -1, 2}, {"rgb8_i.png", 0.5, -1, 2}, {"rgb8.png", 1.0, 60, 2}, {"rgb8.png", 0.01, -1, -1},
        {"truncated.gif", 1.0, -1, 0}, {"still.gif", 0.3, -1, 2}, {"still.gif", 1.0, 30, 2},
        {"bmp24.bmp", 0.5, -1, -1}, {"bmp_rle8.bmp", 0.6, -1, -1}, {"bmp8.bmp", 1.0, 20, 2},
        {"pic.wbmp", 0.5, -1, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.source) + " keep " + std::to_string(k.keep) + " flip " + std::to_string(k.flipAt));
        const std::string from = std::string(k.source).find(".jpg") != std::string::npos ? tmp + "/" + k.source
                                                                                          : dir + "/" + k.source;
        std::vector<uint8_t> bytes = readBytes(from);
        ASSERT_FALSE(bytes.empty());
        // The cut comes before the flip, so the flip position is checked against the shortened
        // file.
        bytes.resize(size_t(bytes.size() * k.keep));
        if (k.flipAt >= 0 && size_t(k.flipAt) < bytes.size())
            bytes[size_t(k.flipAt)] ^= 0xFF;
        // &k - cases is the row's index, which gives each broken file a name of its own.
        const std::string file = writeBytes(tmp + "/broken" + std::to_string(&k - cases), bytes);
        Bitmap *c = nullptr, *m = nullptr;
        const int rc = load(file, &c, &m);
        if (k.expect == 0) {
            EXPECT_EQ(rc, 0);
        } else if (k.expect == -1) {
            EXPECT_NE(rc, 0);
        }
        // This also covers the rows that allow either outcome: a load that reports success must
        // hand out a colour bitmap.
        if (rc == 0) {
            EXPECT_NE(c, nullptr);
        }
        Bitmap_destroy(c);
        Bitmap_destroy(m);
    }
}

// Low byte first: 2835, or 0x0B13, becomes 13 0B 00 00.
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST_F(DecoderTest, BmpPaletteIndexPastThePaletteReadsBlack)
{
    startManager(1, 0);
    // 8-bit, 4 by 1, two palette entries; pixel values 0, 1, 2, 255.
    std::vector<uint8_t> f = {'B', 'M'};
    auto add = [&](const std::vector<uint8_t> &v) { f.insert(f.end(), v.begin(), v.end()); };
    // File header 14, info header 40, palette 8 and pixels 4 make 66 bytes; the pixels start at
    // 62, right after the palette.
    add(le32(14 + 40 + 8 + 4));
    add(le32(0));
    add(le32(14 + 40 + 8));
    add(le32(40));
    add(le32(4));
    add(le32(1));
    add({1, 0, 8, 0});
    add(le32(0));
    add(le32(4));
    add(le32(2835));
    add(le32(2835));
    // The palette is declared as two colours, so indices 2 and 255 lie past its end.
    add(le32(2));
    add(le32(0));
    add({0, 0, 255, 0, 0, 255, 0, 0}); /* red, green */
    add({0, 1, 2, 255});
    Bitmap *c = nullptr, *m = nullptr;
    ASSERT_EQ(load(writeBytes(tmp + "/pal.bmp", f), &c, &m), 0);
    ASSERT_NE(c, nullptr);
    // The bitmap is read as 16-bit 5-6-5 pixels, where 0xF800 is full red and 0x07E0 full green.
    const uint16_t *px = reinterpret_cast<const uint16_t *>(c->pixels);
    EXPECT_EQ(px[0], 0xF800);
    EXPECT_EQ(px[1], 0x07E0);
    EXPECT_EQ(px[2], 0x0000);
    EXPECT_EQ(px[3], 0x0000);
    Bitmap_destroy(c);
}

// An RGB PNG of one grey, made with zlib here (a 30000 by 30000 one is 2.7 MB).
std::vector<uint8_t> greyPng(uint32_t w, uint32_t h)
{
    auto be = [](std::vector<uint8_t> &v, uint32_t x) {
        for (int k = 3; k >= 0; k--)
            v.push_back(uint8_t(x >> (8 * k)));
    };
    auto chunk = [&](std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
        be(out, uint32_t(data.size()));
        // The CRC covers the type and the data but not the length, so those two are joined first.
        std::vector<uint8_t> td(type, type + 4);
        td.insert(td.end(), data.begin(), data.end());
        out.insert(out.end(), td.begin(), td.end());
        be(out, uint32_t(crc32(0, td.data(), uInt(td.size()))));
    };
    // A row is one filter byte, 0 for unfiltered, and three bytes a pixel. Its content does not
    // depend on y, so one buffer serves the whole picture.
    std::vector<uint8_t> row(1 + size_t(w) * 3, 0x40), idat(1 << 20);
    row[0] = 0;
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<uint8_t> packed;
    // The extra turn at y == h feeds no input and passes Z_FINISH, which makes deflate write out
    // what it still holds and close the stream.
    for (uint32_t y = 0; y <= h; y++) {
        z.next_in = row.data();
        z.avail_in = y < h ? uInt(row.size()) : 0;
        // A full output buffer means deflate may have more to give, so it runs again until room is
        // left over; by then the row is used up and the next can be set.
        do {
            z.next_out = idat.data();
            z.avail_out = uInt(idat.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            packed.insert(packed.end(), idat.data(), idat.data() + (idat.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, ihdr;
    be(ihdr, w);
    be(ihdr, h);
    // Depth 8 and colour type 2 (RGB), then the standard compression and filter methods and no
    // interlace.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

// The bitmaps a picture needs are held against the memory the phone has free, not a fixed count
// of pixels: a 30000 by 30000 picture (3750 by 3750 after the largest band subsampling) on a phone
// with 16 MB free is refused as out of memory before a row is decoded, where it was decoded for
// 18 s (Release) and more; a 5000 by 4000 one without subsampling (20 million pixels, above the
// old count of 16 million) is shown when the phone has the room.
TEST_F(DecoderTest, APictureIsHeldAgainstThePhonesFreeMemory)
{
    // At two bytes a pixel, 3750 by 3750 takes about 28 MB and 5000 by 4000 takes 40 MB, so
    // neither fits in 16 MB, while 2 GB has ample room for the second.
    const struct {
        const char *what;
        uint32_t width, height;
        uint32_t flags; /* 0: decoded on the manager's jobs with static subsampling, as shown */
        int threshold;
        long long freeBytes;
        int result;
    } table[] = {
        {"a bomb on a full phone", 30000, 30000, 0, 480, 16ll << 20, 1},
        {"20 million pixels on a roomy phone", 5000, 4000, 1, 0, 2ll << 30, 0},
        {"20 million pixels on a full phone", 5000, 4000, 1, 0, 16ll << 20, 1},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        startManager(row.flags, row.threshold);
        UTIL_MemInfo::setMallocableForTest(row.freeBytes);
        const std::string file = writeBytes(tmp + "/grey.png", greyPng(row.width, row.height));
        Bitmap *c = nullptr, *m = nullptr;
        // The clock starts once the file is written, because compressing the large picture is not
        // part of what is measured.
        const auto start = std::chrono::steady_clock::now();
        const int rc = load(file, &c, &m);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Put back before the checks, because a failing ASSERT leaves the function and the test
        // figure would stay set for later tests.
        UTIL_MemInfo::setMallocableForTest(-1);
        // Out of memory leaves a synchronous load without a bitmap (7174), as any shortage does.
        if (row.result) {
            EXPECT_NE(rc, 0);
            EXPECT_EQ(c, nullptr);
            EXPECT_LT(s, 10.0) << "refused only after decoding";
        } else {
            EXPECT_EQ(rc, 0);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->width, int32_t(row.width));
            EXPECT_EQ(c->height, int32_t(row.height));
        }
        Bitmap_destroy(c);
        Bitmap_destroy(m);
        stopManager();
    }
}

TEST_F(DecoderTest, HugeDeclaredSizesFailBeforeAllocating)
{
    startManager(1, 0);
    // PNG 100000 by 100000; GIF screen 65535 by 65535; BMP 2^31-1 wide; WBMP 1025 wide.
    std::vector<uint8_t> png = readBytes(dir + "/rgb8.png");
    // Width and height are big-endian at bytes 16 and 20: 0x000186A0 is 100000.
    png[16] = 0, png[17] = 1, png[18] = 0x86, png[19] = 0xA0;
    png[20] = 0, png[21] = 1, png[22] = 0x86, png[23] = 0xA0;
    std::vector<uint8_t> gif = readBytes(dir + "/still.gif");
    // Makes the signature GIF89a; bytes 6 to 9 then hold the screen width and height, 65535 each.
    gif[4] = '9';
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    std::vector<uint8_t> bmp = readBytes(dir + "/bmp24.bmp");
    // The width sits at byte 18, low byte first, and becomes 0x7FFFFFFF, the largest signed 32-bit
    // value.
    bmp[18] = 0xFF, bmp[19] = 0xFF, bmp[20] = 0xFF, bmp[21] = 0x7F;
    // The width is in 7-bit groups whose top bit says that more follow: 0x88, 0x01 is 8 * 128 + 1
    // = 1025. The next byte is the height, 2.
    std::vector<uint8_t> wbmp = {0, 0, 0x88, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0};
    int i = 0;
    for (const auto &bytes : {png, gif, bmp, wbmp}) {
        SCOPED_TRACE(i);
        // Set to null for each file, so the check below shows that this load handed out no colour
        // bitmap.
        Bitmap *c = nullptr, *m = nullptr;
        EXPECT_NE(load(writeBytes(tmp + "/huge" + std::to_string(i++), bytes), &c, &m), 0);
        EXPECT_EQ(c, nullptr);
    }
}

} // namespace
