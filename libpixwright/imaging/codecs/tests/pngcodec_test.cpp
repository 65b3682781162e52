// The PNG table over libpng against PIL: every colour type and depth, interlaced files pass by
// pass, nearest sampling, pHYs; written files checked by pngcheck and read back by PIL; the quick
// look and broken files.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <string.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>

#include "codecpeer.h"
#include "pngcodec.h"

namespace {

// Owns one codec table for a test: the constructor has it filled and the table's own destroy frees
// it, after the decoders and encoders made from it are closed. ASSERT cannot be used in a
// constructor, hence EXPECT.
struct PngTable {
    ImgCodec *c = nullptr;
    PngTable() { EXPECT_EQ(ImgPngCodec_Create(&c), 0); }
    ~PngTable() { c->destroy(c); }
};

class PngPeer : public ::testing::Test {
protected:
    // Without PIL the test is skipped. The source is written once to in.ppm, from which the
    // commands make their PNG files. Its 45 pixels do not fill whole bytes at 1, 2 or 4 bits, so
    // such rows end part way through a byte.
    void SetUp() override
    {
        if (!havePil())
            SUITE_SKIP_MISSING_PEER("python3-pil");
        src = makePicture(45, 29, 3, 17);
        writePnm(dir.path("in.ppm"), src);
    }
    // body runs inside the shell's double quotes, so its own strings must use single quotes; it
    // finds the picture in im.
    std::string py(const std::string &body)
    {
        return "/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" + dir.path("in.ppm") + "'); " + body +
               "\"";
    }
    PeerDir dir;
    Picture src;
    PngTable png;
};

TEST_F(PngPeer, DecodesEveryColourTypeLikePil)
{
    std::string out = dir.path("out.png"), in = dir.path("in.ppm");
    // bpp is what the codec must report, not always the file's depth: 16-bit RGB comes down to 24.
    // paletteBytes counts 4 per colour, so 16 colours make 64, and it is 0 for grey files. passes
    // is 7 for interlaced files, otherwise 1.
    struct Case {
        const char *name;
        std::string command;
        int bpp, paletteBytes, passes;
    };
    const Case cases[] = {
        {"RGB", py("im.save('" + out + "')"), 24, 0, 1},
        {"RGBA", py("im.putalpha(200); im.save('" + out + "')"), 32, 0, 1},
        {"grey 8", py("im.convert('L').save('" + out + "')"), 8, 0, 1},
        {"grey 1", py("im.convert('1').save('" + out + "')"), 1, 0, 1},
        {"grey and alpha", py("im.convert('LA').save('" + out + "')"), 16, 0, 1},
        {"palette of 16", py("im.quantize(16).save('" + out + "', bits=4)"), 4, 64, 1},
        {"palette of 4", py("im.quantize(4).save('" + out + "', bits=2)"), 2, 16, 1},
        {"palette of 256", py("im.quantize(256).save('" + out + "')"), 8, 1024, 1},
        {"16-bit RGB", "convert '" + in + "' -depth 16 PNG48:'" + out + "'", 24, 0, 1},
        {"interlaced RGB", "convert '" + in + "' -interlace PNG PNG24:'" + out + "'", 24, 0, 7},
        {"interlaced grey 2-bit", "convert '" + in + "' -colorspace gray -depth 2 -interlace PNG '" + out + "'", 2, 0, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write the same path, so the old file is removed first; a command that writes
        // nothing then cannot pass with the previous picture.
        unlink(out.c_str());
        ASSERT_EQ(sh(c.command), 0) << c.command;
        Picture ref;
        ASSERT_TRUE(pilDecode(out, ref));
        std::vector<uint8_t> file = readFile(out);
        // the details record gives the passes the caller must run
        std::vector<uint8_t> copy = file;
        ImgStream *s = ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
        void *dec = nullptr;
        ASSERT_EQ(png.c->openDecoder(s, &dec), 0);
        ImgPngDetails det{};
        // Slot 0 of the special functions holds this codec's details call, stored under a general
        // type and cast back to its own signature.
        ASSERT_EQ(((ImgPngGetDetailsFn)png.c->special[0])(dec, &det), 0);
        EXPECT_EQ(det.passes, c.passes);
        EXPECT_EQ(det.interlaced, c.passes == 7);
        EXPECT_EQ(det.pixelDepth, c.bpp);
        png.c->closeDecoder(dec);
        ImgStream_Close(s);
        for (int rgbOrder = 0; rgbOrder < 2; ++rgbOrder) {
            DecodeOptions o;
            o.passes = det.passes;
            o.rgbOrder = rgbOrder;
            Decoded d = decodeBytes(png.c, file, o);
            ASSERT_EQ(d.rc, 0);
            EXPECT_EQ(d.header.bitsPerPixel, c.bpp);
            if (c.bpp <= 8) {
                // Only the presence of a palette is compared here; its size is checked through
                // readPalette below.
                EXPECT_EQ((int)d.palette.size() ? 1024 : 0, c.paletteBytes ? 1024 : 0);
            }
            if (c.bpp == 16) {
                // grey and alpha: level then alpha; the helper reads 16 bits as colour, so compare levels
                for (int i = 0; i < 45; ++i)
                    EXPECT_EQ(d.rows[2 * i], ref.at(i, 0, 0));
                continue;
            }
            EXPECT_EQ(maxDiff(d.rgb, ref), 0);
            if (c.bpp == 32) {
                // Alpha is the fourth byte in both colour orders, and the file was made with 200
                // throughout.
                EXPECT_EQ(d.rows[3], 200);
            }   // B, G, R, A (R, G, B, A after the order switch)
        }
        int bytes = -1;
        copy = file;
        s = ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
        ASSERT_EQ(png.c->openDecoder(s, &dec), 0);
        // A null buffer asks for the size alone. bytes starts at -1, so for a file with no palette
        // the call must really store 0.
        ASSERT_EQ(png.c->readPalette(dec, nullptr, &bytes), 0);
        EXPECT_EQ(bytes, c.paletteBytes);
        png.c->closeDecoder(dec);
        ImgStream_Close(s);
    }
}

// Nearest sampling (source index = output index / scale) also for interlaced files, whose
// passes fill the same zeroed rows.
TEST_F(PngPeer, ScalesByNearestNeighbourPassByPass)
{
    std::string out = dir.path("big.png"), in = dir.path("big.ppm");
    Picture big = makePicture(300, 200, 3, 4);
    writePnm(in, big);
    struct Case {
        const char *options;
        int boxW, boxH, wantW, wantH, passes;
    };
    // The box only shrinks, and keeps the proportions. 100 x 100 gives scale 1/3, so 200 rows
    // become 66.7, rounded to 67; 37 x 200 gives 200 * 37 / 300 = 24.7, so 25 rows. A 1 x 1 box
    // still leaves one row, a larger box changes nothing, and 0 x 0 means full size.
    const Case cases[] = {{"", 100, 100, 100, 67, 1},          {"-interlace PNG", 100, 100, 100, 67, 7},
                          {"", 1, 1, 1, 1, 1},                  {"", 600, 600, 300, 200, 1},
                          {"-interlace PNG", 37, 200, 37, 25, 7}, {"", 0, 0, 300, 200, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " " << c.boxW << "x" << c.boxH);
        ASSERT_EQ(sh("convert '" + in + "' " + c.options + " PNG24:'" + out + "'"), 0);
        DecodeOptions o;
        o.boxW = c.boxW;
        o.boxH = c.boxH;
        o.passes = c.passes;
        Decoded d = decodeBytes(png.c, readFile(out), o);
        ASSERT_EQ(d.rc, 0);
        ASSERT_EQ(d.header.width, c.wantW);
        ASSERT_EQ(d.header.height, c.wantH);
        double scale = c.boxW ? std::min(std::min(c.boxW, 300) / 300.0, std::min(c.boxH, 200) / 200.0) : 1.0;
        int bad = 0;
        for (int y = 0; y < c.wantH; ++y)
            for (int x = 0; x < c.wantW; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // The source index is cut down, not rounded: at scale 1/3 output row 66 is
                    // source row 198.
                    int v = big.at((int)(x / scale), (int)(y / scale), ch);
                    bad += d.rgb.at(x, y, ch) != v;
                }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(PngPeer, ResolutionAndQuickLook)
{
    std::string out = dir.path("res.png");
    ASSERT_EQ(sh(py("im.save('" + out + "', dpi=(72, 72))")), 0);
    Decoded d = decodeBytes(png.c, readFile(out));
    ASSERT_EQ(d.rc, 0);
    // 72 dots per inch are 72 / 0.0254 = 2834.6 per metre, rounded to 2835.
    EXPECT_EQ(d.header.xPixelsPerMetre, 2835);
    EXPECT_EQ(d.header.yPixelsPerMetre, 2835);

    std::string grey = dir.path("grey1.png");
    ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; Image.new('1', (1, 1)).save('" + grey + "')\""), 0);
    std::vector<uint8_t> one = readFile(grey), rgb = readFile(out);
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        int rc, w, h, bpp;
    };
    // The short file keeps bytes 0 to 24, which hold width, height and depth but end just before
    // the colour type at offset 25, so it must be refused.
    const Case cases[] = {
        {"1x1 grey", one, 0, 1, 1, 1},
        {"RGB", rgb, 0, 45, 29, 24},
        {"short", std::vector<uint8_t>(one.begin(), one.begin() + 25), IMG_PNG_DECODER_ERROR, 0, 0, 0},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         IMG_PNG_DECODER_ERROR, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> copy = c.file;
        ImgStream *s = ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
        int32_t w = 0, h = 0, bpp = 0;
        EXPECT_EQ(png.c->getStreamInfo(s, &w, &h, &bpp), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(bpp, c.bpp);
            // The quick look puts the stream back at its start, so the same stream can be decoded
            // next.
            EXPECT_EQ(ImgStream_Tell(s), 0);
        }
        ImgStream_Close(s);
    }
}

TEST_F(PngPeer, WrittenFilesPassPngcheckAndReadBackByPil)
{
    if (sh("command -v pngcheck") != 0)
        SUITE_SKIP_MISSING_PEER("pngcheck");
    struct Case {
        const char *name;
        int bpp, palette, rgbOrder;
        const char *colourType;    // as pngcheck names it
    };
    const Case cases[] = {{"24-bit", 24, 0, 0, "RGB"},          {"24-bit RGB order", 24, 0, 1, "RGB"},
                          {"32-bit", 32, 0, 0, "RGB"},          {"8-bit grey", 8, 0, 0, "grayscale"},
                          {"8-bit palette", 8, 1, 0, "palette"}, {"4-bit palette", 4, 1, 1, "palette"},
                          {"1-bit grey", 1, 0, 0, "grayscale"},  {"16-bit grey", 16, 0, 0, "grayscale"}};
    std::string path = dir.path("written.png"), report = dir.path("pngcheck.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int w = 45, h = 29, stride = (int)ImgCodec_Stride(w, c.bpp);
        // Rows start at zero because pixels smaller than a byte are ORed into them.
        std::vector<uint8_t> rows((size_t)stride * h, 0), pal(1024, 0);
        Picture expect;
        expect.width = w;
        expect.height = h;
        expect.px.resize((size_t)w * h * 3);
        int colours = c.bpp <= 8 ? 1 << c.bpp : 0;
        // Entries take 4 bytes, blue first unless RGB order is set. i * 37 wraps past 255, but 255
        // - i keeps the entries distinct.
        for (int i = 0; i < colours; ++i) {
            pal[4 * i] = (uint8_t)(i * 37);
            pal[4 * i + 1] = (uint8_t)(i * 11);
            pal[4 * i + 2] = (uint8_t)(255 - i);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *r = rows.data() + (size_t)y * stride, *e = expect.px.data() + ((size_t)y * w + x) * 3;
                if (c.bpp <= 8) {
                    int v = (x * 3 + y * 5) % colours;
                    // The leftmost pixel takes the highest bits. At 4 bits, x = 3 falls in byte 1
                    // with shift 8 - 4 - 4 = 0; at 1 bit, x = 10 falls in byte 1 with shift 8 - 1
                    // - 2 = 5.
                    r[x * c.bpp / 8] |= (uint8_t)(v << (8 - c.bpp - (x * c.bpp) % 8));
                    if (c.palette) {
                        e[0] = pal[4 * v + (c.rgbOrder ? 0 : 2)];
                        e[1] = pal[4 * v + 1];
                        e[2] = pal[4 * v + (c.rgbOrder ? 2 : 0)];
                    } else {
                        e[0] = e[1] = e[2] = (uint8_t)(v * 255 / (colours - 1));
                    }
                } else if (c.bpp == 16) {
                    // The largest value is 44 * 1000 + 28 * 700 = 63600, so the mask wraps
                    // nothing.
                    int v = (x * 1000 + y * 700) & 0xFFFF;
                    r[2 * x] = (uint8_t)v;       // the engine keeps 16-bit samples little-endian
                    r[2 * x + 1] = (uint8_t)(v >> 8);
                    e[0] = e[1] = e[2] = (uint8_t)(v >> 8);
                } else {
                    int bytes = c.bpp / 8;
                    uint8_t rgb[3] = {src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2)};
                    r[x * bytes] = c.rgbOrder ? rgb[0] : rgb[2];
                    r[x * bytes + 1] = rgb[1];
                    r[x * bytes + 2] = c.rgbOrder ? rgb[2] : rgb[0];
                    if (bytes == 4)
                        r[x * bytes + 3] = 0x77;
                    memcpy(e, rgb, 3);
                }
            }
        // Whatever byte swapping or reordering the encoder does must not show in the caller's rows
        // and palette; these copies prove it.
        std::vector<uint8_t> before = rows, palBefore = pal;
        // 3780 pixels per metre is 96 per inch. Although the height is positive, row 0 is the top
        // row.
        ImgBitmapHeader hd{40, w, h, 1, (uint16_t)c.bpp, 0, 0, 3780, 3780, 0, 0};
        unlink(path.c_str());
        ImgStream *s = ImgStream_Open(path.c_str(), 5);
        void *enc = nullptr;
        ASSERT_EQ(png.c->openEncoder(s, &hd, &enc), 0);
        // The order switch comes before the palette because it governs the palette's bytes too,
        // and both come before the first row.
        if (c.rgbOrder) {
            ASSERT_EQ(png.c->setEncoderRgbOrder(enc), 0);
        }
        if (c.palette) {
            ASSERT_EQ(png.c->writePalette(enc, pal.data(), colours), 0);
        }
        for (int y = 0; y < h; ++y) {
            int written = 0;
            ASSERT_EQ(png.c->encodeRows(enc, y, 1, rows.data() + (size_t)y * stride, &written), 0);
            EXPECT_EQ(written, 1);
        }
        // The encoder is closed first because it still needs the stream to finish the file.
        ASSERT_EQ(png.c->closeEncoder(enc), 0);
        ImgStream_Close(s);
        EXPECT_EQ(rows, before);
        EXPECT_EQ(pal, palBefore);
        ASSERT_EQ(sh("pngcheck -t -v '" + path + "' > '" + report + "'"), 0);
        std::vector<uint8_t> t = readFile(report);
        std::string text(t.begin(), t.end());
        EXPECT_NE(text.find(c.colourType), std::string::npos) << text;
        EXPECT_NE(text.find("3780 pixels/meter"), std::string::npos) << text;
        size_t title = text.find("keyword: Title"), author = text.find("keyword: Author"),
               description = text.find("keyword: Description");
        EXPECT_NE(title, std::string::npos) << text;
        // The test supplies no texts, so these come from the encoder itself, in the order Title,
        // Author, Description.
        EXPECT_LT(title, author);
        EXPECT_LT(author, description);
        EXPECT_NE(text.find("    None"), std::string::npos) << text;
        if (c.palette && c.bpp == 8) {
            // pngcheck gives the offset of the chunk's type: 8 bytes of signature, 25 of IHDR and
            // 4 of length make 37, or 0x25, so PLTE follows IHDR directly. 256 colours at 3 bytes
            // are 768.
            EXPECT_NE(text.find("chunk PLTE at offset 0x00025, length 768"), std::string::npos) << text;
        }
        // PIL clips 16-bit grey when it makes R, G, B; ImageMagick scales it (by 257, rounded)
        Picture back;
        ASSERT_TRUE(c.bpp == 16 ? magickDecode(path, back) : pilDecode(path, back));
        // Dropping the low byte and dividing by 257 with rounding can differ by one: 511 gives 1
        // and 2.
        EXPECT_LE(maxDiff(back, expect), c.bpp == 16 ? 1 : 0);
    }
}

// A PNG put together chunk by chunk; a declared length other than the data's makes a chunk that
// claims more than the file holds.
struct PngFile {
    std::vector<uint8_t> bytes;
    PngFile()
    {
        static const uint8_t signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
        bytes.assign(signature, signature + 8);
    }
    // A declared length of 0 means the true one. The length is big-endian, and the CRC covers the
    // type and the data actually present, but not the length.
    void chunk(const char *type, const std::vector<uint8_t> &data, uint32_t declared = 0)
    {
        const uint32_t n = declared ? declared : (uint32_t)data.size();
        for (int i = 3; i >= 0; --i)
            bytes.push_back((uint8_t)(n >> (8 * i)));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), body.begin(), body.end());
        const uint32_t crc = (uint32_t)crc32(0, body.data(), (uInt)body.size());
        for (int i = 3; i >= 0; --i)
            bytes.push_back((uint8_t)(crc >> (8 * i)));
    }
};

// n goes in as the room available and comes back as the bytes used, so the buffer is cut to it
// afterwards.
std::vector<uint8_t> deflated(const std::vector<uint8_t> &raw)
{
    uLongf n = compressBound((uLong)raw.size());
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), (uLong)raw.size(), 9), Z_OK);
    out.resize(n);
    return out;
}

// An 8 x 4 RGB picture: red grows along x, green down y, blue stays 77.
const int kW = 8, kH = 4;
void header(PngFile &f)
{
    // Width and height are four big-endian bytes each, so kW and kH must stay below 256. Then come
    // 8 bits per sample, colour type 2 for RGB, and no interlacing.
    f.chunk("IHDR", {0, 0, 0, kW, 0, 0, 0, kH, 8, 2, 0, 0, 0});
}
void pixels(PngFile &f)
{
    std::vector<uint8_t> raw;
    // A row starts with its filter byte, 0 for none, and so takes 1 + 8 * 3 = 25 bytes. Red
    // reaches 210 and green 180, so neither wraps.
    for (int y = 0; y < kH; ++y) {
        raw.push_back(0);
        for (int x = 0; x < kW; ++x) {
            raw.push_back((uint8_t)(30 * x));
            raw.push_back((uint8_t)(60 * y));
            raw.push_back(77);
        }
    }
    f.chunk("IDAT", deflated(raw));
}

std::vector<uint8_t> keyword(const char *key, std::vector<uint8_t> rest)
{
    // strlen + 1 takes the terminating zero along, which these chunks need between the keyword and
    // the rest.
    std::vector<uint8_t> v(key, key + strlen(key) + 1);
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

long peakKb()
{
    struct rusage u;
    // ru_maxrss is in kilobytes on Linux and is a high mark that never falls, so memory freed
    // since still counts.
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Ancillary chunks the table never shows (text, ICC profiles, suggested palettes, Exif, unknown
// ones) cost neither memory nor time, however long they claim to be or however far they
// inflate, and a picture that carries ordinary ones still opens with its resolution.
TEST(PngCodec, AncillaryChunksCostNeitherMemoryNorTime)
{
    ImgCodec *c = nullptr;
    ASSERT_EQ(ImgPngCodec_Create(&c), 0);
    // Taken before the bomb is built, so the test's own buffer of 8 MB counts against the 64 MB
    // allowed at the end.
    const long before = peakKb();
    const std::vector<uint8_t> bomb = deflated(std::vector<uint8_t>(8 * 1024 * 1024 - 4096, 'a'));
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
        bool opens;
    };
    std::vector<Case> cases;
    // A chunk naming 1.6 GB in a file of a few dozen bytes: libpng used to allocate and clear it
    // all before it found the file too short.
    for (const char *type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "pCAL", "sCAL", "ruSt"}) {
        PngFile f;
        header(f);
        // The chunk holds 9 bytes but claims about 1.66 billion. Before the data, the file ends
        // inside it and decoding must fail. After the data the rows are already complete, so the
        // picture must decode even though no IEND follows.
        f.chunk(type, keyword("Title", {'x', 'y', 'z'}), 0x6300000Au);
        cases.push_back({std::string(type) + " claiming 1.6 GB before the data", f.bytes, false});
        PngFile g;
        header(g);
        pixels(g);
        g.chunk(type, keyword("Title", {'x', 'y', 'z'}), 0x6300000Au);
        cases.push_back({std::string(type) + " claiming 1.6 GB after the data", g.bytes, true});
    }
    {
        // Forty compressed texts and profiles that each inflate to just under the chunk limit.
        PngFile f;
        header(f);
        // Inflated, the forty chunks come to some 320 MB, far above the growth allowed, so the
        // test notices if they are unpacked and kept.
        for (int i = 0; i < 20; ++i) {
            std::vector<uint8_t> z = {0};
            z.insert(z.end(), bomb.begin(), bomb.end());
            f.chunk("zTXt", keyword("Comment", z));
            f.chunk("iCCP", keyword("Profile", z));
        }
        pixels(f);
        cases.push_back({"inflating texts and profiles", f.bytes, true});
    }
    {
        // An ordinary file: resolution, a profile, plain, compressed and international text.
        PngFile f;
        header(f);
        // 0x0B13 is 2835 pixels per metre, for both axes; the final 1 names the metre as the unit.
        f.chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1});
        std::vector<uint8_t> profile = {0};
        const std::vector<uint8_t> icc = deflated(std::vector<uint8_t>(560, 0));
        profile.insert(profile.end(), icc.begin(), icc.end());
        f.chunk("iCCP", keyword("ICC profile", profile));
        f.chunk("tEXt", keyword("Title", {'H', 'i'}));
        std::vector<uint8_t> z = {0};
        const std::vector<uint8_t> words = deflated({'c', 'o', 'm', 'm', 'e', 'n', 't'});
        z.insert(z.end(), words.begin(), words.end());
        f.chunk("zTXt", keyword("Comment", z));
        // After the keyword come the compression flag and method, both 0, the language en, an
        // empty translated keyword and the text.
        f.chunk("iTXt", keyword("Author", {0, 0, 'e', 'n', 0, 0, 'M', 'e'}));
        pixels(f);
        f.chunk("tEXt", keyword("Software", {'t', 'e', 's', 't'}));
        f.chunk("IEND", {});
        cases.push_back({"ordinary", f.bytes, true});
    }
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const auto start = std::chrono::steady_clock::now();
        Decoded d = decodeBytes(c, k.file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 2.0);
        if (!k.opens) {
            EXPECT_EQ(d.rc, IMG_PNG_FAILED);
            continue;
        }
        ASSERT_EQ(d.rc, 0);
        ASSERT_EQ(d.rgb.width, kW);
        ASSERT_EQ(d.rgb.height, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(d.rgb.at(x, y, 0), 30 * x);
                ASSERT_EQ(d.rgb.at(x, y, 1), 60 * y);
                ASSERT_EQ(d.rgb.at(x, y, 2), 77);
            }
        if (k.name == "ordinary") {
            EXPECT_EQ(d.header.xPixelsPerMetre, 2835);
            EXPECT_EQ(d.header.yPixelsPerMetre, 2835);
        }
    }
    // One limit serves all cases together, since the peak carries over from one to the next.
    EXPECT_LT(peakKb() - before, 64 * 1024) << "peak memory grew by this many KB";
    c->destroy(c);
}

// Broken and hostile files end in an error; a cut-off or refused write is never reported as written.
TEST(PngCodec, BrokenFilesAndFailedWrites)
{
    ImgCodec *c = nullptr;
    ASSERT_EQ(ImgPngCodec_Create(&c), 0);
    for (int i = 1; i < IMG_CODEC_SPECIAL_SLOTS; ++i)
        EXPECT_EQ(c->special[i], nullptr);
    EXPECT_EQ(c->next, nullptr);
    // a 3 x 2 grey file made here
    PeerDir dir;
    std::string path = dir.path("small.png");
    ImgBitmapHeader hd{40, 3, 2, 1, 8, 0, 0, 0, 0, 0, 0};
    ImgStream *s = ImgStream_Open(path.c_str(), 5);
    void *enc = nullptr;
    ASSERT_EQ(c->openEncoder(s, &hd, &enc), 0);
    // Rows of 3 pixels are padded to 4 bytes, so the second row starts at index 4.
    uint8_t rows[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    int written = 0;
    ASSERT_EQ(c->encodeRows(enc, 0, 2, rows, &written), 0);
    EXPECT_EQ(written, 2);
    // The refused call leaves the encoder usable: the close after it still succeeds.
    EXPECT_EQ(c->encodeRows(enc, 2, 1, rows, &written), IMG_PNG_ENCODER_ERROR);   // past the last row
    ASSERT_EQ(c->closeEncoder(enc), 0);
    ImgStream_Close(s);
    std::vector<uint8_t> good = readFile(path);
    ASSERT_GT(good.size(), 33u);

    // The file ends with the CRC of IDAT, 4 bytes, and the IEND chunk, 12. Going back 20 lands on
    // the fourth byte from the end of the compressed data, and the cut file loses everything from
    // there on.
    std::vector<uint8_t> crc = good, wide = good, cut(good.begin(), good.end() - 20);
    crc[good.size() - 20] ^= 0x55;            // inside the IDAT data: its CRC no longer matches
    wide[16] = 0;
    wide[17] = 0x01;
    wide[18] = 0x11;
    wide[19] = 0x70;                          // width 70000: beyond the 16-bit maps
    // The last two files have an intact header, so opening succeeds and the error shows only when
    // rows are read.
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        int openRc;
        bool rowsFail;
    };
    const Case cases[] = {{"not PNG", {'B', 'M', 0, 0, 0}, IMG_PNG_NOT_PNG, false},
                          {"empty", {}, IMG_PNG_NOT_PNG, false},
                          {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), IMG_PNG_FAILED, false},
                          {"width 70000", wide, IMG_PNG_FAILED, false},
                          {"bad CRC", crc, 0, true},
                          {"cut in the data", cut, 0, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> copy = k.file;
        // The extra byte gives even the empty file a non-null pointer; the length passed to the
        // stream leaves it out.
        copy.push_back(0);
        ImgStream *m = ImgStream_OpenMemory(copy.data(), (int32_t)k.file.size());
        void *dec = nullptr;
        EXPECT_EQ(c->openDecoder(m, &dec), k.openRc);
        if (dec) {
            uint8_t row[4];
            int first = 0, done = 0, rc = 0;
            // Reading stops at the first error, and a decoder that has failed must still close
            // with 0.
            for (int y = 0; y < 2 && rc == 0; ++y)
                rc = c->decodeRows(dec, row, 1, &first, &done);
            EXPECT_EQ(rc, k.rowsFail ? IMG_PNG_FAILED : 0);
            EXPECT_EQ(c->closeDecoder(dec), 0);
        }
        ImgStream_Close(m);
    }

    // fewer rows than the height, and a full disk, are failures of the close
    s = ImgStream_Open(path.c_str(), 5);
    ASSERT_EQ(c->openEncoder(s, &hd, &enc), 0);
    ASSERT_EQ(c->encodeRows(enc, 0, 1, rows, &written), 0);
    EXPECT_EQ(c->closeEncoder(enc), IMG_PNG_FAILED);
    ImgStream_Close(s);
    // /dev/full opens normally but refuses what is written to it. Output may wait in a buffer, so
    // encodeRows may or may not notice and both results are accepted there; the close has to
    // report the loss.
    s = ImgStream_Open("/dev/full", 2);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(c->openEncoder(s, &hd, &enc), 0);
    int rc = c->encodeRows(enc, 0, 2, rows, &written);
    EXPECT_TRUE(rc == 0 || rc == IMG_PNG_FAILED);
    EXPECT_EQ(c->closeEncoder(enc), IMG_PNG_FAILED);
    ImgStream_Close(s);
    c->destroy(c);
}

} // namespace
