// The BMP table against PIL as the reference reader: files in every header form, depth and
// compression made by PIL, ImageMagick, netpbm and byte-level generators; written files read
// back by PIL; broken files end in an error.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <string.h>

#include "bmpcodec.h"
#include "codecpeer.h"
#include "jpeglibcodec.h"
#include "pngcodec.h"

namespace {

// Checks the BMP codec through its function table and directly, with outside programs as judges of
// the pixels. The fixture tests make files with PIL, netpbm, ImageMagick or the byte builder
// below, decode them and compare with a reference reading, or go the other way and let a reference
// reader open what the encoder wrote. The remaining tests need no reference program: they compare
// exact bytes, return codes and table slots. Each table lives as long as its BmpTable, or is
// destroyed at the end of its test.
struct BmpTable {
    ImgCodec *c = nullptr;
    BmpTable() { EXPECT_EQ(ImgBmpCodec_Create(&c), 0); }
    ~BmpTable() { c->destroy(c); }
};

// Stores the low 16 bits with the low byte first, the byte order of BMP fields. The vector must
// already reach past at + 1, since nothing here grows it.
void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) { b[at] = (uint8_t)v; b[at + 1] = (uint8_t)(v >> 8); }
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { put16(b, at, v); put16(b, at + 2, v >> 16); }

// A BMP from parts: file header, 40-byte header, masks or palette, then the pixel bytes.
std::vector<uint8_t> buildBmp(int w, int h, int bpp, int compression, const std::vector<uint8_t> &extra,
                              const std::vector<uint8_t> &pixels, uint32_t coloursUsed = 0)
{
    // 54 bytes are the 14-byte file header and the 40-byte information header. Fields not set
    // below stay 0.
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The pixel data begins after the masks or palette: a 16-colour palette of 64 bytes puts it at
    // 54 + 64 = 118.
    put32(b, 10, (uint32_t)(54 + extra.size()));
    put32(b, 14, 40);
    put32(b, 18, (uint32_t)w);
    put32(b, 22, (uint32_t)h);
    put16(b, 26, 1);
    put16(b, 28, (uint32_t)bpp);
    put32(b, 30, (uint32_t)compression);
    put32(b, 34, (uint32_t)pixels.size());
    put32(b, 46, coloursUsed);
    // Copied into place rather than inserted: GCC 12's optimiser warns of bounds in an inlined
    // insert into a vector of known size that it cannot reach.
    b.resize(54 + extra.size() + pixels.size());
    if (!extra.empty())
        memcpy(b.data() + 54, extra.data(), extra.size());
    if (!pixels.empty())
        memcpy(b.data() + 54 + extra.size(), pixels.data(), pixels.size());
    // The file size field comes last, when the vector has its final length.
    put32(b, 2, (uint32_t)b.size());
    return b;
}

// Despite the name the three colour bytes differ, so swapped channels show up: with 16 entries,
// entry 1 is 17, 238, 8. n must be at least 2, because the step divides by n - 1.
std::vector<uint8_t> greyPalette(int n)
{
    std::vector<uint8_t> p;
    for (int i = 0; i < n; ++i) {
        uint8_t v = (uint8_t)(i * 255 / (n - 1));
        p.insert(p.end(), {v, (uint8_t)(255 - v), (uint8_t)(v / 2), 0});
    }
    return p;
}

// Gives each test a fresh directory, a 37 x 23 source picture saved as in.ppm, and a codec table.
// At 24 bits a row of that width takes 111 bytes, so row padding is exercised as well. Without PIL
// the tests are skipped.
class BmpPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePil())
            SUITE_SKIP_MISSING_PEER("python3-pil");
        src = makePicture(37, 23, 3, 7);
        writePnm(dir.path("in.ppm"), src);
    }
    // Builds a shell command that opens in.ppm as im and runs body on it. The closing test -s
    // makes the command fail when the output is missing or empty.
    std::string py(const std::string &body, const std::string &out)
    {
        return "/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open('" + dir.path("in.ppm") +
               "'); " + body + "\" && test -s '" + out + "'";
    }
    PeerDir dir;
    Picture src;
    BmpTable bmp;
};

// Decoding matches PIL's reading of the same file exactly, whatever made it.
TEST_F(BmpPeer, DecodesEveryFormMadeByReferenceWriters)
{
    // One writer and what the decoder should report for its file.
    struct Case {
        const char *name;
        std::string command;    // makes out.bmp from in.ppm
        int bpp;
        uint32_t headerSize;
    };
    std::string out = dir.path("out.bmp"), in = dir.path("in.ppm");
    // The OS/2 and BMP2 cases expect 40 as well: that is the header size the table reports, not
    // the shorter header such files carry.
    const Case cases[] = {
        {"PIL 24-bit", py("im.save('" + out + "')", out), 24, 40},
        {"PIL 32-bit", py("im.convert('RGBA').save('" + out + "')", out), 32, 40},
        {"PIL 8-bit palette", py("im.quantize(200).save('" + out + "')", out), 8, 40},
        {"PIL 1-bit", py("im.convert('1').save('" + out + "')", out), 1, 40},
        {"netpbm 4-bit", "pnmquant 16 '" + in + "' | ppmtobmp -windows -bpp=4 > '" + out + "'", 4, 40},
        {"netpbm OS/2 8-bit", "pnmquant 100 '" + in + "' | ppmtobmp -os2 -bpp=8 > '" + out + "'", 8, 40},
        {"netpbm OS/2 24-bit", "ppmtobmp -os2 -bpp=24 '" + in + "' > '" + out + "'", 24, 40},
        {"ImageMagick BMP2", "convert '" + in + "' BMP2:'" + out + "'", 24, 40},
        {"ImageMagick RLE8", "convert '" + in + "' -colors 200 -compress RLE BMP3:'" + out + "'", 8, 40},
        {"ImageMagick BMP3 4-bit", "convert '" + in + "' -colors 12 BMP3:'" + out + "'", 4, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's output, so that a writer which produces nothing cannot pass
        // on an older file.
        unlink(out.c_str());
        ASSERT_EQ(sh(c.command), 0) << c.command;
        Picture ref;
        ASSERT_TRUE(pilDecode(out, ref));
        std::vector<uint8_t> file = readFile(out);
        DecodeOptions o;
        o.bottomUp = true;
        Decoded d = decodeBytes(bmp.c, file, o);
        ASSERT_EQ(d.rc, 0);
        EXPECT_EQ(d.header.headerSize, c.headerSize);
        EXPECT_EQ(d.header.bitsPerPixel, c.bpp);
        // No tolerance: none of these formats loses anything between the file and the decoded
        // pixels.
        EXPECT_EQ(maxDiff(d.rgb, ref), 0);
        // R, G, B order gives the same colours
        o.rgbOrder = true;
        Decoded r = decodeBytes(bmp.c, file, o);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(maxDiff(r.rgb, ref), 0);
    }
}

// Forms the writers above do not make, built byte by byte, against PIL.
TEST_F(BmpPeer, DecodesBitFieldsTopDownLongHeaderAndRunLengthCodes)
{
    std::string path = dir.path("made.bmp");
    // 16-bit 5-6-5 and 5-5-5 bit fields
    for (int is565 = 0; is565 < 2; ++is565) {
        SCOPED_TRACE(is565 ? "565" : "555");
        std::vector<uint8_t> masks(12), px;
        // The three masks stand in the order red, green, blue. They differ between the two layouts
        // in red and green; blue is the low 5 bits in both.
        put32(masks, 0, is565 ? 0xF800 : 0x7C00);
        put32(masks, 4, is565 ? 0x07E0 : 0x03E0);
        put32(masks, 8, 0x001F);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                uint16_t v = (uint16_t)(x * 4567 + y * 1234);
                // In 5-5-5 no mask covers the top bit, so it is kept clear.
                if (!is565)
                    v &= 0x7FFF;
                px.push_back((uint8_t)v);
                px.push_back((uint8_t)(v >> 8));
            }
            // Seven 2-byte pixels take 14 bytes; these two bring the row to the 4-byte boundary
            // that BMP rows need.
            px.push_back(0);
            px.push_back(0);
        }
        // Compression 3 is the bit-field form, in which the 12 mask bytes follow the header and
        // the pixels start at 66.
        std::vector<uint8_t> file = buildBmp(7, 5, 16, 3, masks, px);
        writeFile(path, file);
        Picture ref;
        ASSERT_TRUE(pilDecode(path, ref));
        DecodeOptions o;
        o.bottomUp = true;
        Decoded d = decodeBytes(bmp.c, file, o);
        ASSERT_EQ(d.rc, 0);
        EXPECT_LE(maxDiff(d.rgb, ref), 4);   // PIL widens 5 and 6 bits by shifting, the helper by scaling
        uint32_t r, g, b;
        void *dec = nullptr;
        // The stream is opened on this copy's memory, which therefore has to outlive it.
        std::vector<uint8_t> copy = file;
        ImgStream *s = ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
        ASSERT_EQ(bmp.c->openDecoder(s, &dec), 0);
        // Special slots have a general type and must be cast back to the function's own signature
        // before the call.
        EXPECT_EQ(((ImgBmpGetMasksFn)bmp.c->special[1])(dec, &r, &g, &b), 0);
        EXPECT_EQ(g, is565 ? 0x07E0u : 0x03E0u);
        bmp.c->closeDecoder(dec);
        ImgStream_Close(s);
    }

    // A negative height delivers the same rows in the same order as the bottom-up file.
    ASSERT_EQ(sh(py("im.save('" + path + "')", path)), 0);
    std::vector<uint8_t> up = readFile(path), down = up;
    // 37 * 3 = 111, rounded up to 112.
    int stride = (37 * 3 + 3) & ~3;
    for (int y = 0; y < 23; ++y)
        memcpy(down.data() + 54 + y * stride, up.data() + 54 + (22 - y) * stride, (size_t)stride);
    put32(down, 22, (uint32_t)-23);
    DecodeOptions o;
    o.bottomUp = true;
    Decoded a = decodeBytes(bmp.c, up, o), b = decodeBytes(bmp.c, down, o);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    // Compares the delivered rows themselves, before any conversion to a picture.
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(maxDiff(b.rgb, src), 0);

    // A 56-byte header is read and passed on as such.
    std::vector<uint8_t> longer = up;
    // Sixteen zero bytes after the 40-byte header make it 56 long. Its size field and the pixel
    // offset, 54 + 16 = 70, have to be changed to match.
    longer.insert(longer.begin() + 54, 16, 0);
    put32(longer, 14, 56);
    put32(longer, 10, 70);
    Decoded l = decodeBytes(bmp.c, longer, o);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.header.headerSize, 56u);
    EXPECT_EQ(maxDiff(l.rgb, src), 0);

    // Run-length 8 with a delta over rows and an absolute run; run-length 4 likewise.
    struct Rle {
        const char *name;
        int bpp, compression;
        std::vector<uint8_t> data;
    };
    // Each code is a count and a value; a count of 0 introduces a special code. At 4 bits the
    // value holds two alternating pixels, so 5, 0x12 gives 1 2 1 2 1. The delta 0, 2, 1, 2 after
    // two pixels in row 1 leads to column 3 of row 3.
    const Rle rles[] = {
        {"RLE8", 8, 1, {3, 1, 0, 4, 5, 6, 7, 8, 0, 0,  // row 0: run and absolute
                        2, 9, 0, 2, 1, 2,              // row 1: run, then down 2 rows, right 1
                        4, 3, 0, 0,                    // row 3 from column 3
                        0, 3, 1, 2, 3, 0, 0, 1}},      // row 4: absolute of 3, padded; end
        {"RLE4", 4, 2, {5, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0,
                        3, 0xAB, 0, 2, 2, 2,
                        2, 0xCD, 0, 0,
                        0, 3, 0xEF, 0x10, 0, 1}},
    };
    for (const Rle &r : rles) {
        SCOPED_TRACE(r.name);
        // Only 16 colours are declared, also at 8 bits, so the palette is shorter than the depth
        // allows and the pixel offset has to be obeyed.
        std::vector<uint8_t> file = buildBmp(9, 5, r.bpp, r.compression, greyPalette(16), r.data, 16);
        writeFile(path, file);
        Picture ref;
        ASSERT_TRUE(magickDecode(path, ref));
        Decoded d = decodeBytes(bmp.c, file, o);
        ASSERT_EQ(d.rc, 0);
        EXPECT_EQ(maxDiff(d.rgb, ref), 0);
    }
}

// Nearest sampling: source index = (int)(output index x scale), rows delivered bottom first.
TEST_F(BmpPeer, ScalesByNearestNeighbourWithTheFilesRatio)
{
    // Its size gives the scale ratios below: 400 / 100 = 4 and 200 / 100 = 2, so the width decides
    // for a square box.
    Picture big = makePicture(400, 200, 3, 11);
    std::string in = dir.path("big.ppm"), out = dir.path("big.bmp");
    writePnm(in, big);
    ASSERT_EQ(sh("ppmtobmp -windows -bpp=24 '" + in + "' > '" + out + "'"), 0);
    std::vector<uint8_t> file = readFile(out);
    struct Case {
        int boxW, boxH, wantW, wantH;
    };
    // The remaining side is truncated, not rounded: 399 columns give a ratio of about 1.0025 and
    // 199 rows, 7 columns a ratio of about 57.1 and 3 rows. A box of 1 x 1 still yields one pixel,
    // a box of 0 means full size, and a larger box does not enlarge.
    const Case cases[] = {{100, 100, 100, 50}, {0, 0, 400, 200}, {1000, 1000, 400, 200}, {1, 1, 1, 1},
                          {399, 200, 399, 199}, {7, 300, 7, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.boxW << "x" << c.boxH);
        DecodeOptions o;
        o.bottomUp = true;
        o.boxW = c.boxW;
        o.boxH = c.boxH;
        Decoded d = decodeBytes(bmp.c, file, o);
        ASSERT_EQ(d.rc, 0);
        ASSERT_EQ(d.header.width, c.wantW);
        ASSERT_EQ(d.header.height, c.wantH);
        // Works out the expected ratio independently of the codec: the larger of the two, or 1
        // when no box is given or the picture already fits.
        double scale = c.boxW < 1 || (c.boxW >= 400 && c.boxH >= 200)
                           ? 1.0
                           : ((double)400 / c.boxW <= (double)200 / c.boxH ? (double)200 / c.boxH
                                                                           : (double)400 / c.boxW);
        int bad = 0;
        for (int j = 0; j < c.wantH; ++j)
            for (int x = 0; x < c.wantW; ++x) {
                // Here j counts output rows from the bottom, as stored, while both pictures are
                // indexed from the top. With a ratio of 4, j = 1 reads stored row 4, which is row
                // 195 of the source, and lands in row 48 of 50.
                int sx = (int)(x * scale), storedRow = (int)(j * scale);
                int topRow = 199 - storedRow, outTop = c.wantH - 1 - j;
                for (int ch = 0; ch < 3; ++ch)
                    bad += d.rgb.at(x, outTop, ch) != big.at(sx, topRow, ch);
            }
        // Mismatches are counted and checked once, so a wrong ratio gives one message instead of
        // thousands.
        EXPECT_EQ(bad, 0);
    }
}

// Written files are read back by PIL with the same pixels, in every writing mode.
TEST_F(BmpPeer, WrittenFilesReadBackByPil)
{
    Picture grey = src;
    // One way of writing. runLength is handed to the special function as it stands, 1 with 8 bits
    // and 2 with 4 bits; the other fields after bpp are switches.
    struct Case {
        const char *name;
        int bpp, runLength, coreHeader, randomAccess, rgbOrder;
    };
    const Case cases[] = {
        {"24-bit", 24, 0, 0, 0, 0},          {"24-bit RGB order", 24, 0, 0, 0, 1},
        {"32-bit", 32, 0, 0, 0, 0},          {"8-bit palette", 8, 0, 0, 0, 0},
        {"8-bit core header", 8, 0, 1, 0, 0}, {"run-length 8", 8, 1, 0, 0, 0},
        {"run-length 4", 4, 2, 0, 0, 0},     {"4-bit random access", 4, 0, 0, 1, 0},
        {"24-bit random access", 24, 0, 0, 1, 0}, {"1-bit", 1, 0, 0, 0, 1},
    };
    std::string path = dir.path("written.bmp");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int colours = c.bpp <= 8 ? 1 << c.bpp : 0;
        // indices: a pattern with runs, literals and trailing zeros
        int w = 37, h = 23;
        int stride = (int)ImgCodec_Stride(w, c.bpp);
        // The rows must start as zeros because the pixels are ORed in below. Direct-colour cases
        // have no palette and take 2 entries only to keep the helper's divisor from being 0.
        std::vector<uint8_t> rows((size_t)stride * h, 0), palette = greyPalette(colours ? colours : 2);
        Picture expect;
        expect.width = w;
        expect.height = h;
        expect.px.resize((size_t)w * h * 3);
        for (int y = 0; y < h; ++y)       // y counts in file order: bottom row first
            for (int x = 0; x < w; ++x) {
                // The expected picture is stored from the top, the rows from the bottom, hence h -
                // 1 - y.
                uint8_t *e = expect.px.data() + ((size_t)(h - 1 - y) * w + x) * 3;
                uint8_t *r = rows.data() + (size_t)y * stride;
                if (colours) {
                    // The first 10 columns repeat one value and suit a run, columns 10 to 30
                    // change at every pixel and suit literals, and the last 6 are zero.
                    int v = x > 30 ? 0 : (x < 10 ? (y % colours) : ((x * 7 + y) % colours));
                    // Places the index from the high bits down: at 4 bits, x = 3 goes into byte 1
                    // with shift 8 - 4 - 4 = 0. At 8 bits the shift is always 0.
                    r[x * c.bpp / 8] |= (uint8_t)(v << (8 - c.bpp - (x * c.bpp) % 8));
                    // Palette entries are read as blue, green, red unless the encoder was told
                    // otherwise, so the expected colour depends on the case.
                    e[0] = palette[4 * v + (c.rgbOrder ? 0 : 2)];
                    e[1] = palette[4 * v + 1];
                    e[2] = palette[4 * v + (c.rgbOrder ? 2 : 0)];
                } else {
                    int bytes = c.bpp / 8;
                    uint8_t rgb[3] = {src.at(x, h - 1 - y, 0), src.at(x, h - 1 - y, 1), src.at(x, h - 1 - y, 2)};
                    r[x * bytes] = c.rgbOrder ? rgb[0] : rgb[2];
                    r[x * bytes + 1] = rgb[1];
                    r[x * bytes + 2] = c.rgbOrder ? rgb[2] : rgb[0];
                    memcpy(e, rgb, 3);
                }
            }
        // Copies taken before encoding, to show later that the encoder did not swap channels in
        // the caller's memory.
        std::vector<uint8_t> rowsBefore = rows, paletteBefore = palette;
        ImgBitmapHeader hd{};
        hd.headerSize = 40;
        hd.width = w;
        hd.height = h;
        hd.planes = 1;
        hd.bitsPerPixel = (uint16_t)c.bpp;
        hd.xPixelsPerMetre = hd.yPixelsPerMetre = 2835;
        unlink(path.c_str());
        ImgStream *s = ImgStream_Open(path.c_str(), 5);
        ASSERT_NE(s, nullptr);
        void *enc = nullptr;
        ASSERT_EQ(bmp.c->openEncoder(s, &hd, &enc), 0);
        // The order, header and mode choices are all made before the palette and the first row.
        if (c.rgbOrder) {
            ASSERT_EQ(bmp.c->setEncoderRgbOrder(enc), 0);
        }
        if (c.coreHeader) {
            ASSERT_EQ(((ImgBmpSetHeaderKindFn)bmp.c->special[4])(enc, 1), 0);
        }
        if (c.runLength) {
            ASSERT_EQ(((ImgBmpSetRunLengthFn)bmp.c->special[5])(enc, c.runLength), 0);
        }
        if (c.randomAccess) {
            ASSERT_EQ(((ImgBmpReserveRowsFn)bmp.c->special[0])(enc), 0);
        }
        if (colours) {
            ASSERT_EQ(bmp.c->writePalette(enc, palette.data(), colours), 0);
        }
        for (int i = 0; i < h; ++i) {
            // random access writes the rows from the top down, in the reverse of file order
            int y = c.randomAccess ? h - 1 - i : i, written = 0;
            ASSERT_EQ(bmp.c->encodeRows(enc, y, 1, rows.data() + (size_t)y * stride, &written), 0);
            EXPECT_EQ(written, 1);
        }
        ASSERT_EQ(bmp.c->closeEncoder(enc), 0);
        ImgStream_Close(s);
        EXPECT_EQ(rows, rowsBefore);         // the caller's rows and palette are never changed
        EXPECT_EQ(palette, paletteBefore);
        std::vector<uint8_t> file = readFile(path);
        ASSERT_GE(file.size(), 26u);
        // Reads three of the four bytes of the size field, enough for files this small, and
        // compares them with the real length.
        EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16, (int)file.size());
        Picture back;
        // The run-length files are checked with ImageMagick, the others with PIL.
        ASSERT_TRUE(c.runLength ? magickDecode(path, back) : pilDecode(path, back));
        EXPECT_EQ(maxDiff(back, expect), 0);
        // and by the table itself
        DecodeOptions o;
        o.bottomUp = true;
        Decoded d = decodeBytes(bmp.c, file, o);
        ASSERT_EQ(d.rc, 0);
        EXPECT_EQ(maxDiff(d.rgb, expect), 0);
    }
}

// Pins down the exact codes the encoder chooses, which a comparison of decoded pixels could not
// show. Each case is a single row of 5 pixels.
TEST(BmpCodec, RunLengthCodesOfSmallRows)
{
    struct Case {
        std::vector<uint8_t> row;
        std::vector<uint8_t> codes;    // after the headers and the 256-entry palette
    };
    // Codes are count and value, and 0, 1 ends the picture. In the first row four zeros become 4,
    // 0 because a pixel follows them; in the second the zeros at the end are left out. In the
    // last, the literals 1 and 2 are too few for an absolute run and become 1, 1 and 1, 2.
    const Case cases[] = {
        {{0, 0, 0, 0, 5}, {4, 0, 1, 5, 0, 1}},
        {{7, 7, 0, 0, 0}, {2, 7, 0, 1}},                       // trailing zeros need no code
        {{1, 2, 3, 4, 5}, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}},     // absolute run, padded
        {{1, 2, 3, 3, 3}, {1, 1, 1, 2, 3, 3, 0, 1}},           // 3 or fewer between runs: single runs
    };
    PeerDir dir;
    std::string path = dir.path("rle.bmp");
    for (const Case &c : cases) {
        ImgStream *s = ImgStream_Open(path.c_str(), 5);
        ImgBitmapHeader hd{40, (int32_t)c.row.size(), 1, 1, 8, 0, 0, 0, 0, 0, 0};
        void *enc = nullptr;
        ASSERT_EQ(ImgBmpCodec_OpenEncoder(s, &hd, &enc), 0);
        ASSERT_EQ(ImgBmpCodec_SetRunLength(enc, 1), 0);
        std::vector<uint8_t> pal(1024, 0), row = c.row;
        // Five 8-bit pixels occupy a padded row of 8 bytes, and the encoder is given whole rows.
        row.resize(8);
        ASSERT_EQ(ImgBmpCodec_WritePalette(enc, pal.data(), 256), 0);
        int written = 0;
        ASSERT_EQ(ImgBmpCodec_Encode(enc, 0, 1, row.data(), &written), 0);
        ASSERT_EQ(ImgBmpCodec_CloseEncoder(enc), 0);
        ImgStream_Close(s);
        std::vector<uint8_t> file = readFile(path);
        // 54 header bytes, 256 palette entries of 4 bytes, then the codes and nothing else.
        ASSERT_EQ(file.size(), 54 + 1024 + c.codes.size());
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54 + 1024, file.end()), c.codes);
        EXPECT_EQ(file[30], 1);   // compression in the rewritten header
    }
}

// Random-access rows never written stay zero; a run-length choice is refused in that mode.
TEST(BmpCodec, RandomAccessLeavesUnwrittenRowsZero)
{
    PeerDir dir;
    std::string path = dir.path("random.bmp");
    ImgStream *s = ImgStream_Open(path.c_str(), 5);
    ImgBitmapHeader hd{40, 4, 5, 1, 24, 0, 0, 0, 0, 0, 0};
    void *enc = nullptr;
    ASSERT_EQ(ImgBmpCodec_OpenEncoder(s, &hd, &enc), 0);
    // Reserving the rows first is what allows them to be written in any order below.
    ASSERT_EQ(ImgBmpCodec_ReserveRows(enc), 0);
    EXPECT_EQ(ImgBmpCodec_SetRunLength(enc, 1), IMG_BMP_BAD_ARGUMENT);
    std::vector<uint8_t> row(12, 0xAB);   // 4 pixels of 3 bytes: a 12-byte stride
    int written = 0;
    // Row 3 is written before row 1, so each must be placed by its number and not by the order of
    // the calls.
    ASSERT_EQ(ImgBmpCodec_Encode(enc, 3, 1, row.data(), &written), 0);
    ASSERT_EQ(ImgBmpCodec_Encode(enc, 1, 1, row.data(), &written), 0);
    // The height is 5, so rows run from 0 to 4 and 5 is just outside.
    EXPECT_EQ(ImgBmpCodec_Encode(enc, 5, 1, row.data(), &written), IMG_BMP_BAD_ARGUMENT);
    ASSERT_EQ(ImgBmpCodec_CloseEncoder(enc), 0);
    ImgStream_Close(s);
    std::vector<uint8_t> file = readFile(path);
    // Five rows of 12 bytes after the headers: 114 bytes, although only two rows were delivered.
    ASSERT_EQ(file.size(), 54u + 5 * 12);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(file[54 + r * 12 + 5], (r == 1 || r == 3) ? 0xAB : 0) << r;
}

// A write that fails is reported, also when only the last buffered rows or the headers fail.
TEST(BmpCodec, CloseReportsAFailedWrite)
{
    // On Linux this device opens normally, but each write to it fails as if the disk were full.
    ImgStream *s = ImgStream_Open("/dev/full", 2);
    if (!s)
        GTEST_SKIP() << "no /dev/full";
    ImgBitmapHeader hd{40, 8, 8, 1, 24, 0, 0, 0, 0, 0, 0};
    void *enc = nullptr;
    ASSERT_EQ(ImgBmpCodec_OpenEncoder(s, &hd, &enc), 0);
    std::vector<uint8_t> rows(24 * 8, 1);
    int written = 0;
    int rc = ImgBmpCodec_Encode(enc, 0, 8, rows.data(), &written);
    // Buffering decides whether the failure shows up here already, so both answers are accepted.
    // Closing has no such choice and must report it.
    EXPECT_TRUE(rc == 0 || rc == IMG_BMP_WRITE_FAILED);
    EXPECT_EQ(ImgBmpCodec_CloseEncoder(enc), IMG_BMP_WRITE_FAILED);
    ImgStream_Close(s);
}

TEST(BmpCodec, TableSlotsAndArguments)
{
    ImgCodec *c = nullptr;
    ASSERT_EQ(ImgBmpCodec_Create(&c), 0);
    EXPECT_EQ(c->typeId, IMG_CODEC_TYPE_BMP);
    EXPECT_EQ(c->next, nullptr);
    for (int i = 0; i < IMG_CODEC_SPECIAL_SLOTS; ++i)
        EXPECT_NE(c->special[i], nullptr);
    // Starts as a non-null value, so the check below proves that a failed open clears it.
    void *dec = (void *)1;
    EXPECT_EQ(c->openDecoder(nullptr, &dec), IMG_BMP_BAD_ARGUMENT);
    EXPECT_EQ(dec, nullptr);
    EXPECT_EQ(c->closeDecoder(nullptr), IMG_BMP_BAD_ARGUMENT);
    EXPECT_EQ(c->closeEncoder(nullptr), IMG_BMP_BAD_ARGUMENT);
    // 12 bits per pixel is no BMP depth. The same header is used again with 24 bits for the checks
    // that need an open encoder.
    ImgBitmapHeader hd{40, 4, 4, 1, 12, 0, 0, 0, 0, 0, 0};
    ImgStream *s = ImgStream_OpenMemory(nullptr, 0);
    void *enc = nullptr;
    EXPECT_EQ(c->openEncoder(s, &hd, &enc), IMG_BMP_BAD_DEPTH);
    hd.bitsPerPixel = 24;
    ASSERT_EQ(c->openEncoder(s, &hd, &enc), 0);
    // Run-length coding and a palette both need indexed pixels, so a 24-bit encoder refuses them,
    // each with its own code.
    EXPECT_EQ(((ImgBmpSetRunLengthFn)c->special[5])(enc, 1), IMG_BMP_BAD_DEPTH);
    std::vector<uint8_t> pal(1024);
    EXPECT_EQ(c->writePalette(enc, pal.data(), 256), IMG_BMP_BAD_ARGUMENT);
    // The refused calls leave the encoder usable, and closing it without any rows counts as
    // success, unlike in the PNG codec.
    EXPECT_EQ(c->closeEncoder(enc), 0);
    ImgStream_Close(s);
    c->destroy(c);
}

// Broken and hostile files end in an error, never in a crash or a huge allocation.
TEST(BmpCodec, BrokenFilesEndInAnError)
{
    // A valid 4 x 4 picture with 12-byte rows, 102 bytes in all. Most cases below change one field
    // of it or cut it short.
    std::vector<uint8_t> good = buildBmp(4, 4, 24, 0, {}, std::vector<uint8_t>(48, 9));
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        put32(b, at, v);
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + (long)n); };
    // After the complete run 2, 1 a lone 0 is left, which would need a second byte.
    std::vector<uint8_t> rle8 = buildBmp(4, 2, 8, 1, greyPalette(256), {2, 1, 0});   // ends inside a code
    std::vector<uint8_t> tall1bit = buildBmp(23, 1, 1, 0, greyPalette(2), std::vector<uint8_t>(4, 0));
    // At 4 bytes per row this height asks for about 1.6 billion bytes, still below 2 GB, so a
    // limit on the total size alone would not refuse it.
    put32(tall1bit, 22, 402653195);
    std::vector<uint8_t> tallest = good;
    // The greatest height accepted; the case with -65536 lies one beyond it.
    put32(tallest, 22, 65535);
    // An absolute run of 4 pixels takes 2 bytes at this depth, and only one follows.
    std::vector<uint8_t> rle4 = buildBmp(4, 2, 4, 2, greyPalette(16), {0, 4, 0x12}, 16);
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        // decodeRc matters only when opening succeeds; for the other cases it is a placeholder 0.
        int openRc, decodeRc;
    };
    // Cutting at 70 leaves 16 pixel bytes: the first row of 12 is complete and the second runs
    // short, so the error appears in the decoding loop and not at opening.
    const Case cases[] = {
        {"empty", {}, IMG_BMP_SHORT_READ, 0},
        {"file header cut", cut(10), IMG_BMP_SHORT_READ, 0},
        {"information header cut", cut(40), IMG_BMP_SHORT_READ, 0},
        {"not BM", with(0, 0x4D42 ^ 0x0101), IMG_BMP_NOT_BMP, 0},
        {"header size 41", with(14, 41), IMG_BMP_NOT_BMP, 0},
        {"width 0", with(18, 0), IMG_BMP_BAD_SIZE, 0},
        {"height 0", with(22, 0), IMG_BMP_BAD_SIZE, 0},
        {"width beyond the column map", with(18, 70000), IMG_BMP_BAD_SIZE, 0},
        {"negative width", with(18, (uint32_t)-5), IMG_BMP_BAD_SIZE, 0},
        {"most negative height", with(22, 0x80000000u), IMG_BMP_BAD_SIZE, 0},
        {"2 GB of rows", with(22, 0x7FFFFFF0), IMG_BMP_BAD_SIZE, 0},
        {"400 million one-bit rows in a few bytes", tall1bit, IMG_BMP_BAD_SIZE, 0},
        {"top-down beyond the row map", with(22, (uint32_t)-65536), IMG_BMP_BAD_SIZE, 0},
        {"tallest row map", tallest, 0, 0},
        {"palette of 4 billion colours", with(46, 0xFFFFFFFF), IMG_BMP_SHORT_READ, 0},
        {"rows cut off", cut(70), 0, IMG_BMP_SHORT_READ},
        {"data offset past the end", with(10, 0x7FFF0000), 0, IMG_BMP_SHORT_READ},
        {"JPEG compression", with(30, 4), 0, IMG_BMP_BAD_DEPTH},
        {"run-length 8 cut in a code", rle8, 0, IMG_BMP_RLE8_TRUNCATED},
        {"run-length 4 cut in absolute data", rle4, 0, IMG_BMP_RLE4_TRUNCATED},
    };
    ImgCodec *c = nullptr;
    ASSERT_EQ(ImgBmpCodec_Create(&c), 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> copy = k.file;
        // Gives even the empty file a buffer to point at. The stream is still told the real size,
        // so the extra byte is not part of the file.
        copy.push_back(0);
        ImgStream *s = ImgStream_OpenMemory(copy.data(), (int32_t)k.file.size());
        void *dec = nullptr;
        EXPECT_EQ(c->openDecoder(s, &dec), k.openRc);
        if (dec) {
            std::vector<uint8_t> rows(64 * 4, 0x5A);
            int first = -1, done = -1, rc = 0;
            // Stops at the first error, so that rc keeps the code of the row that failed. Each row
            // goes to the start of the same buffer.
            for (int y = 0; y < 4 && rc == 0; ++y)
                rc = c->decodeRows(dec, rows.data(), 1, &first, &done);
            EXPECT_EQ(rc, k.decodeRc);
            if (k.decodeRc == IMG_BMP_BAD_DEPTH) {
                EXPECT_EQ(rows[0], 0x5A);
            }   // no reader: the caller's rows are untouched
            // A decoder that has failed must still close normally.
            EXPECT_EQ(c->closeDecoder(dec), 0);
        }
        ImgStream_Close(s);
    }
    c->destroy(c);
}

// Each library codec's table is freed by its own destroy function, which is also its slot 20;
// a null table is ignored (the leak checker sees any table left behind).
TEST(CodecTables, DestroyFreesTheTable)
{
    struct Kind {
        int (*create)(ImgCodec **);
        void (*destroy)(ImgCodec *);
    } const kinds[] = {{ImgBmpCodec_Create, ImgBmpCodec_Destroy},
                       {ImgPngCodec_Create, ImgPngCodec_Destroy},
                       {ImgJpegLibCodec_Create, ImgJpegLibCodec_Destroy}};
    // Two tables are made per codec: one is freed by the named function, the other through its
    // slot, so that both ways are covered.
    for (const Kind &k : kinds) {
        ImgCodec *c = nullptr;
        ASSERT_EQ(k.create(&c), 0);
        EXPECT_EQ(c->destroy, k.destroy);
        k.destroy(c);
        ASSERT_EQ(k.create(&c), 0);
        c->destroy(c);
        k.destroy(nullptr);
    }
}

} // namespace
