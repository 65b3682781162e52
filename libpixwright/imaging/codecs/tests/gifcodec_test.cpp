// The GIF decoder against PIL and gifsicle: frames, local tables, interlace, transparency,
// delays and extensions made by reference writers and by a byte-level writer here; scaling;
// broken LZW data and broken block structure end in an error.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <string.h>

#include "codecpeer.h"
#include "gifcodec.h"

namespace {

// Checks the GIF table on files whose content is known exactly. literalLzw and buildGif write a
// file from index pixels, openBytes and decodeFrame read it back through the codec interface, and
// the tests compare pixels, row order, palette and timing with the frame specs. Other tests write
// the LZW codes by hand, scale the picture, use files made by PIL and gifsicle, or damage a good
// file at a known offset. GifTable owns the codec table, so each test closes its decoder before
// the table goes out of scope.
struct GifTable {
    ImgCodec *c = nullptr;
    GifTable() { EXPECT_EQ(ImgGifCodec_Create(&c), 0); }
    ~GifTable() { c->destroy(c); }
};

// LZW data without compression: literal codes at one width, a clear code before the table would
// make them wider.
std::vector<uint8_t> literalLzw(const std::vector<uint8_t> &pixels, int minSize, const std::vector<int> &extraCodes = {})
{
    // After a clear the first literal adds no table entry and each later one adds one. With
    // minSize 4, 14 literals add 13 entries from 18 on, so the next free code is 31 and 5 bits
    // still suffice. minSize must be at least 2, or perClear would be 0 and the modulus below
    // would divide by zero.
    int clear = 1 << minSize, width = minSize + 1, perClear = (1 << minSize) - 2;
    std::vector<int> codes;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % perClear == 0)
            codes.push_back(clear);
        codes.push_back(pixels[i]);
    }
    // Extra codes go in before the end code at the same width, which lets a test place an invalid
    // code in an otherwise regular stream.
    codes.insert(codes.end(), extraCodes.begin(), extraCodes.end());
    codes.push_back(clear + 1);
    std::vector<uint8_t> bytes;
    uint32_t buf = 0;
    int bits = 0;
    for (int c : codes) {
        // GIF packs codes from the lowest bit up, so a code may begin in one byte and end in the
        // next; the bits left over at the end fill one last byte.
        buf |= (uint32_t)c << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back((uint8_t)buf);
            buf >>= 8;
            bits -= 8;
        }
    }
    if (bits)
        bytes.push_back((uint8_t)buf);
    std::vector<uint8_t> out = {(uint8_t)minSize};
    // Sub-blocks carry at most 255 bytes because their length is one byte, and a zero length ends
    // them.
    for (size_t i = 0; i < bytes.size(); i += 255) {
        size_t n = std::min<size_t>(255, bytes.size() - i);
        out.push_back((uint8_t)n);
        out.insert(out.end(), bytes.begin() + (long)i, bytes.begin() + (long)(i + n));
    }
    out.push_back(0);
    return out;
}

struct GifFrameSpec {
    int left, top, w, h;
    std::vector<uint8_t> pixels;    // indices, row by row in file order
    int delay = 0;
    std::vector<uint8_t> before;    // blocks written before the frame (extensions)
    bool interlace = false;
};

// Writes header, global table, frames and trailer. sig must have at least six characters. Frames
// are written as given, without checking that they fit the screen, which the tests for broken
// files use.
std::vector<uint8_t> buildGif(int sw, int sh, int tableBits, const std::vector<GifFrameSpec> &frames,
                              const char *sig = "GIF89a")
{
    std::vector<uint8_t> g(sig, sig + 6);
    // Sizes are stored low byte first. The flag byte announces a global table and holds its bit
    // count less one: 4 bits give 0x83, for 16 entries.
    g.insert(g.end(), {(uint8_t)sw, (uint8_t)(sw >> 8), (uint8_t)sh, (uint8_t)(sh >> 8),
                       (uint8_t)(0x80 | (tableBits - 1)), 0, 0});
    // The colours follow a formula, so a test can predict them: entry 3 is R 120, G 195, B 21.
    for (int i = 0; i < (1 << tableBits); ++i)
        g.insert(g.end(), {(uint8_t)(i * 40), (uint8_t)(255 - i * 20), (uint8_t)(i * 7)});
    for (const GifFrameSpec &f : frames) {
        g.insert(g.end(), f.before.begin(), f.before.end());
        // The control extension with the delay goes directly before the frame it belongs to, after
        // the blocks in before. A delay of 0 writes no such extension at all.
        if (f.delay)
            g.insert(g.end(), {'!', 0xF9, 4, 0, (uint8_t)f.delay, (uint8_t)(f.delay >> 8), 0, 0});
        g.insert(g.end(), {',', (uint8_t)f.left, (uint8_t)(f.left >> 8), (uint8_t)f.top, (uint8_t)(f.top >> 8),
                           (uint8_t)f.w, (uint8_t)(f.w >> 8), (uint8_t)f.h, (uint8_t)(f.h >> 8),
                           (uint8_t)(f.interlace ? 0x40 : 0)});
        std::vector<uint8_t> stored = f.pixels;
        if (f.interlace) {   // an interlaced frame stores its rows pass by pass
            stored.clear();
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.h; y += step[p])
                    stored.insert(stored.end(), f.pixels.begin() + (long)y * f.w, f.pixels.begin() + (long)(y + 1) * f.w);
        }
        // GIF uses a minimum code size of 2 even for two colours.
        std::vector<uint8_t> lzw = literalLzw(stored, tableBits < 2 ? 2 : tableBits);
        g.insert(g.end(), lzw.begin(), lzw.end());
    }
    g.push_back(';');
    return g;
}

// The same arguments give the same pixels, so a test can call it again for the expected picture.
// Values stay below colours and therefore have a palette entry; the term with i / w shifts the
// pattern from row to row, which helps a misplaced row show up.
std::vector<uint8_t> pattern(int w, int h, int colours, int seed)
{
    std::vector<uint8_t> p((size_t)w * h);
    for (int i = 0; i < w * h; ++i)
        p[(size_t)i] = (uint8_t)((i * 7 + seed * 13 + (i / w) * 3) % colours);
    return p;
}

// One frame through the table: its record, its palette and its rows placed by row number.
struct FrameOut {
    int rc = 0;
    ImgGifFrame rec{};
    std::vector<uint8_t> palette, pixels;   // pixels: width x height of the record
    std::vector<int> order;
};

// Selects frame n and reads its palette and all its rows; selection comes first because the
// palette and row calls name no frame. Stops at the first failure with its code in rc, so pixels
// can be trusted when rc is 0.
FrameOut decodeFrame(ImgCodec *c, void *dec, int n)
{
    FrameOut f;
    f.rc = ((ImgGifSelectFrameFn)c->special[0])(dec, &f.rec, n);
    if (f.rc)
        return f;
    int bytes = 0;
    // The first call has no buffer and asks for the size; the second fills the buffer, which has
    // space for 256 entries of 4 bytes.
    c->readPalette(dec, nullptr, &bytes);
    f.palette.assign(1024, 0);
    if ((f.rc = c->readPalette(dec, f.palette.data(), &bytes)) != 0)
        return f;
    // Rows arrive padded to 4 bytes, so a width of 9 has a stride of 12, while pixels is kept
    // packed.
    int w = f.rec.width, h = f.rec.height, stride = (w + 3) & ~3;
    f.pixels.assign((size_t)w * h, 0);
    std::vector<uint8_t> row((size_t)stride + 4);
    for (int i = 0; i < h; ++i) {
        int first = -1, done = 0;
        f.rc = c->decodeRows(dec, row.data(), 1, &first, &done);
        // A call that returns 0 but delivers no row, or a row number outside the frame, is turned
        // into -1, so the caller sees it as a failure and the copy below stays in bounds.
        if (f.rc || done != 1 || first < 0 || first >= h) {
            if (!f.rc)
                f.rc = -1;
            return f;
        }
        f.order.push_back(first);
        // Placed by the reported row number, as interlaced rows do not come from top to bottom.
        memcpy(f.pixels.data() + (size_t)first * w, row.data(), (size_t)w);
    }
    return f;
}

// data() of an empty vector may be null, so an empty file is passed as another address with length
// 0. dec starts as null, which lets a caller tell whether a decoder was made.
void *openBytes(ImgCodec *c, std::vector<uint8_t> &bytes, ImgStream **s, int *rc)
{
    *s = ImgStream_OpenMemory(bytes.empty() ? (void *)"" : bytes.data(), (int32_t)bytes.size());
    void *dec = nullptr;
    *rc = c->openDecoder(*s, &dec);
    return dec;
}

TEST(GifCodec, FramesPlacementExtensionsAndDelays)
{
    GifTable gif;
    // extensions that must be passed sub-block by sub-block: ',' bytes inside them are data
    std::vector<uint8_t> app = {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                3, 1, 0, 0, 4, ',', ',', ',', ',', 0};
    // Separators and trailers are planted inside the sub-blocks. A reader that searched for the
    // next ',' and did not follow the lengths would find frames that aren't there.
    std::vector<uint8_t> text = {'!', 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 1, 1, 0, 0, 2, ',', ';', 3, 'a', ',', 'b', 0};
    std::vector<uint8_t> unknown = {'!', 0x99, 2, ',', ',', 5, ';', ';', ',', ',', ',', 0};
    std::vector<uint8_t> comment = {'!', 0xFE, 3, 'a', ',', 'b', 0};
    std::vector<GifFrameSpec> frames = {
        {0, 0, 20, 10, pattern(20, 10, 16, 1), 10, app},
        {3, 2, 9, 5, pattern(9, 5, 16, 2), 10, text, true},
        {5, 4, 7, 6, pattern(7, 6, 16, 3), 10, unknown},
        {0, 0, 20, 10, pattern(20, 10, 16, 4), 0, comment},
    };
    // The first three frames have a delay of 10 and the last has none; the second is interlaced
    // and, like the third, smaller than the screen.
    std::vector<uint8_t> file = buildGif(20, 10, 4, frames);
    ImgStream *s;
    int rc;
    void *dec = openBytes(gif.c, file, &s, &rc);
    ASSERT_EQ(rc, 0);
    ImgGifScreen screen{};
    ASSERT_EQ(((ImgGifGetScreenFn)gif.c->special[1])(dec, &screen), 0);
    EXPECT_EQ(screen.width, 20);
    EXPECT_EQ(screen.height, 10);
    EXPECT_EQ(screen.globalTableBits, 4u);
    EXPECT_NE(screen.globalTableFlag, 0u);
    // any order, again and again: 2, 0, 2, 3, 1
    for (int n : {2, 0, 2, 3, 1, 1}) {
        SCOPED_TRACE(n);
        FrameOut f = decodeFrame(gif.c, dec, n);
        ASSERT_EQ(f.rc, 0);
        const GifFrameSpec &spec = frames[(size_t)n];
        EXPECT_EQ(f.rec.left, spec.left);
        EXPECT_EQ(f.rec.top, spec.top);
        EXPECT_EQ(f.rec.width, spec.w);
        EXPECT_EQ(f.rec.height, spec.h);
        EXPECT_EQ(f.rec.delay, spec.delay);
        EXPECT_EQ(f.rec.interlaceFlag != 0, spec.interlace);
        EXPECT_EQ(f.pixels, spec.pixels);
        if (spec.interlace) {   // by pass: rows 0 (8 apart), 4, 2 (4 apart), then the odd rows
            EXPECT_EQ(f.order, (std::vector<int>{0, 4, 2, 1, 3}));
        }
        EXPECT_EQ(f.palette[4 * 3 + 2], 120);   // entry 3: R = 120, stored as B, G, R
    }
    // Four frames are numbered 0 to 3, so 4 is the first number past the end.
    FrameOut none = decodeFrame(gif.c, dec, 4);
    EXPECT_EQ(none.rc, IMG_GIF_NO_FRAME);
    gif.c->closeDecoder(dec);
    ImgStream_Close(s);

    // the total delay on the stream alone
    s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    int total = -1;
    EXPECT_EQ(((ImgGifGetTotalDelayFn)gif.c->special[5])(s, &total), 0);
    // 10 + 10 + 10, and nothing for the frame without a control extension.
    EXPECT_EQ(total, 30);
    int32_t w, h, bpp;
    // The stream is moved off the start on purpose: getStreamInfo must still find the header and
    // must put the position back to 5.
    ImgStream_Seek(s, 0, 5);
    EXPECT_EQ(gif.c->getStreamInfo(s, &w, &h, &bpp), 0);
    EXPECT_EQ(ImgStream_Tell(s), 5);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(bpp, 4);
    ImgStream_Close(s);
}

TEST(GifCodec, TenRowInterlacedFrameComesPassByPass)
{
    GifTable gif;
    // The signature is in lower case, which the decoder is expected to accept. Ten rows are enough
    // for the first pass to hold two of them, rows 0 and 8.
    std::vector<uint8_t> file = buildGif(6, 10, 2, {{0, 0, 6, 10, pattern(6, 10, 4, 5), 0, {}, true}}, "gif87a");
    ImgStream *s;
    int rc;
    void *dec = openBytes(gif.c, file, &s, &rc);
    ASSERT_EQ(rc, 0);
    FrameOut f = decodeFrame(gif.c, dec, 0);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.order, (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    EXPECT_EQ(f.pixels, pattern(6, 10, 4, 5));
    int bytes = 0;
    EXPECT_EQ(gif.c->readPalette(dec, nullptr, &bytes), 0);
    // Four colours of 4 bytes each.
    EXPECT_EQ(bytes, 16);
    gif.c->closeDecoder(dec);
    ImgStream_Close(s);
}

// One clear code, then literals only: the codes widen up to 12 bits, the table fills after 4090
// of them, and the data goes on with the full table, as encoders that defer the clear write it.
TEST(GifCodec, FullTableWithoutClearKeepsDecoding)
{
    // 64 x 80 gives 5120 literals, which is more than the 4091 needed to fill the table, so about
    // a thousand follow at full size.
    std::vector<uint8_t> px = pattern(64, 80, 4, 8);
    std::vector<uint8_t> bytes;
    uint32_t buf = 0;
    // The state after a clear for 2-bit pixels: 3-bit codes, next free entry 6, and a wider code
    // needed once 8 is reached.
    int bits = 0, width = 3, limit = 8, nextFree = 6;
    auto put = [&](int code) {
        buf |= (uint32_t)code << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back((uint8_t)buf);
            buf >>= 8;
            bits -= 8;
        }
    };
    put(4);
    for (size_t i = 0; i < px.size(); ++i) {
        put(px[i]);
        // Mirrors the decoder's table growth. The first literal adds nothing; literals 1 and 2
        // take nextFree to 7 and 8, so the code after them has 4 bits. The order of the tests
        // matters, as nextFree is raised inside the condition and must stop at 4096, and the width
        // stays at 12 from then on.
        if (i > 0 && nextFree < 4096 && ++nextFree >= limit && width < 12) {
            ++width;
            limit <<= 1;
        }
    }
    put(5);
    if (bits)
        bytes.push_back((uint8_t)buf);
    // With no frames buildGif gives just header, table and trailer. The trailer is taken off so
    // that a frame with the hand-made codes can follow.
    std::vector<uint8_t> file = buildGif(64, 80, 2, {});
    file.pop_back();
    file.insert(file.end(), {',', 0, 0, 0, 0, 64, 0, 80, 0, 0, 2});
    for (size_t i = 0; i < bytes.size(); i += 255) {
        size_t n = std::min<size_t>(255, bytes.size() - i);
        file.push_back((uint8_t)n);
        file.insert(file.end(), bytes.begin() + (long)i, bytes.begin() + (long)(i + n));
    }
    file.insert(file.end(), {0, ';'});
    GifTable gif;
    ImgStream *s;
    int rc;
    void *dec = openBytes(gif.c, file, &s, &rc);
    ASSERT_EQ(rc, 0);
    FrameOut f = decodeFrame(gif.c, dec, 0);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.pixels, px);
    gif.c->closeDecoder(dec);
    ImgStream_Close(s);
}

TEST(GifCodec, ScalesTheScreenAndItsFrames)
{
    GifTable gif;
    std::vector<uint8_t> px = pattern(200, 100, 16, 9);
    std::vector<uint8_t> file = buildGif(200, 100, 4, {{0, 0, 200, 100, px, 0, {}}});
    struct Case {
        int boxW, boxH, wantW, wantH;
    };
    // The picture keeps its shape, is not enlarged, and has at least one pixel each way; a box of
    // 0 means no limit. For 67 x 100 the scale is min(67 / 200, 100 / 100) = 0.335, and 100 *
    // 0.335 = 33.5 is rounded to 34.
    const Case cases[] = {{50, 50, 50, 25}, {400, 400, 200, 100}, {0, 0, 200, 100}, {1, 1, 1, 1}, {67, 100, 67, 34}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.boxW << "x" << c.boxH);
        ImgStream *s;
        int rc;
        void *dec = openBytes(gif.c, file, &s, &rc);
        ASSERT_EQ(rc, 0);
        int w = c.boxW, h = c.boxH;
        // The box is set before the header is read and the frame selected, because both are
        // expected to report the scaled size.
        ASSERT_EQ(gif.c->setOutputSize(dec, &w, &h), 0);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        ImgBitmapHeader hd{};
        ASSERT_EQ(gif.c->getBitmapHeader(dec, &hd), 0);
        EXPECT_EQ(hd.width, c.wantW);
        EXPECT_EQ(hd.height, c.wantH);
        FrameOut f = decodeFrame(gif.c, dec, 0);
        ASSERT_EQ(f.rc, 0);
        // A box of 0 is handled apart, as dividing it by 200 would give a scale of 0.
        double scale = std::min(1.0, c.boxW ? std::min(c.boxW / 200.0, c.boxH / 100.0) : 1.0);
        int bad = 0;
        for (int y = 0; y < f.rec.height; ++y)
            for (int x = 0; x < f.rec.width; ++x) {
                // The expected pixel is the nearest source pixel, not an average, since indices
                // can't be mixed. At scale 0.25, column 3 comes from column 12. The cap keeps a
                // rounded position inside the source.
                int sx = std::min((int)(x / scale + 0.5), 199), sy = std::min((int)(y / scale + 0.5), 99);
                // Differences are counted, so a wrong frame gives one failure and not thousands.
                bad += f.pixels[(size_t)y * f.rec.width + x] != px[(size_t)sy * 200 + sx];
            }
        EXPECT_EQ(bad, 0);
        gif.c->closeDecoder(dec);
        ImgStream_Close(s);
    }
}

// Files that PIL and gifsicle write: local tables, transparency, disposal, interlace, comments
// longer than one sub-block; colours compared with PIL's reading of each frame's area.
TEST(GifCodec, DecodesFilesOfReferenceWriters)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    std::string made = dir.path("made.gif"), out = dir.path("out.gif");
    // Three frames with different colour counts, each with a black area. The 600-byte comment
    // needs three sub-blocks (255, 255 and 90). PIL takes durations in milliseconds and GIF stores
    // hundredths of a second, so 100, 200 and 70 become 10 + 20 + 7 = 37, the delay expected in
    // the cases below.
    std::string script =
        "from PIL import Image\n"
        "frames = []\n"
        "for n in range(3):\n"
        "    im = Image.new('RGB', (40, 30), (0, 0, 0))\n"
        "    px = im.load()\n"
        "    for y in range(30):\n"
        "        for x in range(40):\n"
        "            px[x, y] = ((x * 6 + n * 80) % 256, (y * 8) % 256, ((x + y) * 5 * (n + 1)) % 256) if (x + n * 7) % 23 < 17 else (0, 0, 0)\n"
        "    frames.append(im.quantize(64 + n * 60))\n"
        "frames[0].save('" + made + "', save_all=True, append_images=frames[1:], duration=[100, 200, 70], loop=0,"
        " disposal=[1, 2, 1], transparency=0, comment=b'x' * 600)\n";
    std::string py = dir.path("make.py");
    writeFile(py, std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(sh("/usr/bin/python3 '" + py + "'"), 0);
    struct Case {
        const char *name;
        std::string command;
        int delay;
    };
    const Case cases[] = {{"PIL", "cp '" + made + "' '" + out + "'", 37},
                          {"gifsicle interlaced", "gifsicle --interlace '" + made + "' > '" + out + "'", 37},
                          {"gifsicle local tables", "gifsicle --change-color 0 '#102030' --no-interlace '" + made +
                                                        "' > '" + out + "'", 37}};
    GifTable gif;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes out.gif anew from the same made.gif, so the cases do not depend on one
        // another.
        ASSERT_EQ(sh(c.command), 0);
        std::vector<uint8_t> file = readFile(out);
        ImgStream *s;
        int rc;
        void *dec = openBytes(gif.c, file, &s, &rc);
        ASSERT_EQ(rc, 0);
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            FrameOut f = decodeFrame(gif.c, dec, n);
            ASSERT_EQ(f.rc, 0);
            std::string ppm = dir.path("frame.ppm");
            // PIL gives the whole screen as it looks at frame n, while the decoder gives just the
            // frame's own rectangle. The comparison therefore adds left and top to each position.
            ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" + out + "'); im.seek(" +
                         std::to_string(n) + "); im.convert('RGB').save('" + ppm + "')\""), 0);
            Picture ref;
            ASSERT_TRUE(readPnm(ppm, ref));
            int bad = 0, checked = 0;
            for (int y = 0; y < f.rec.height; ++y)
                for (int x = 0; x < f.rec.width; ++x) {
                    int v = f.pixels[(size_t)y * f.rec.width + x];
                    // A transparent pixel lets the earlier picture show through in PIL's result,
                    // so its palette colour can't be compared.
                    if (f.rec.transparentFlag && (uint32_t)v == f.rec.transparentIndex)
                        continue;
                    const uint8_t *e = f.palette.data() + 4 * v;
                    ++checked;
                    bad += ref.at(f.rec.left + x, f.rec.top + y, 0) != e[2] ||
                           ref.at(f.rec.left + x, f.rec.top + y, 1) != e[1] ||
                           ref.at(f.rec.left + x, f.rec.top + y, 2) != e[0];
                }
            // Guards against a pass in which every pixel was skipped as transparent.
            EXPECT_GT(checked, 0);
            EXPECT_EQ(bad, 0);
        }
        gif.c->closeDecoder(dec);
        ImgStream_Close(s);
        s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
        int total = 0;
        EXPECT_EQ(ImgGifCodec_GetTotalDelay(s, &total), 0);
        EXPECT_EQ(total, c.delay);
        ImgStream_Close(s);
    }
}

// Broken files end in an error, never in a crash, a hang or a huge allocation.
TEST(GifCodec, BrokenFilesEndInAnError)
{
    GifTable gif;
    std::vector<uint8_t> good = buildGif(8, 4, 2, {{0, 0, 8, 4, pattern(8, 4, 4, 1), 0, {}}});
    // The search starts behind the 13 header bytes and the 12 table bytes, as a colour value could
    // equal ','. For this file it returns 25.
    auto frameAt = [](std::vector<uint8_t> g) {
        for (size_t i = 13 + 12; i < g.size(); ++i)
            if (g[i] == ',')
                return i;
        return (size_t)0;
    };
    size_t at = frameAt(good);
    std::vector<uint8_t> badCode = good, minSize9 = good, minSize0 = good, beyond = good, cut = good,
                         emptyData = good;
    // after a clear and one literal, code 7 names an entry that does not exist yet (next free is 6)
    std::vector<uint8_t> lzw = literalLzw({1}, 2, {7});
    // The image descriptor is 10 bytes long, so at + 10 is the minimum code size. Cutting there
    // drops the old data and lets lzw, which starts with its own size byte, take its place.
    badCode.resize(at + 10);
    badCode.insert(badCode.end(), lzw.begin(), lzw.end());
    badCode.push_back(';');
    minSize9[at + 10] = 9;
    minSize0[at + 10] = 0;
    beyond[at + 1] = 9;                       // left 9 on an 8-wide screen
    // Keeps the descriptor, the code size, the length byte and two bytes of data, though the
    // length byte promises 19.
    cut.resize(at + 14);
    // Keeps the code size and follows it directly with the zero that ends the data.
    emptyData.resize(at + 11);
    emptyData.insert(emptyData.end(), {0, ';'});
    // Declares about 4.3 billion pixels in a tiny file. Its four pixels end with a proper end
    // code, and the first 64 rows are expected to come without an error.
    std::vector<uint8_t> huge = buildGif(65535, 65535, 2, {{0, 0, 65535, 65535, pattern(4, 1, 4, 1), 0, {}}});
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        int openRc, frameRc, rowsRc;
    };
    // The three numbers are the results of opening, selecting frame 0 and decoding rows. Damaged
    // LZW data is expected to show at the rows, with opening and selecting still returning 0. The
    // 12-byte case is one byte short of a full header, and the 20-byte case holds 7 of the table's
    // 12 bytes.
    const Case cases[] = {
        {"empty", {}, IMG_GIF_UNREADABLE, 0, 0},
        {"PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0, 0}, IMG_GIF_NOT_GIF, 0, 0},
        {"12 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 12), IMG_GIF_NOT_GIF, 0, 0},
        {"global table cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), IMG_GIF_NOT_GIF, 0, 0},
        {"code past the next free entry", badCode, 0, 0, IMG_GIF_LZW_BROKEN},
        {"minimum code size 9", minSize9, 0, 0, IMG_GIF_LZW_START},
        {"minimum code size 0", minSize0, 0, 0, IMG_GIF_LZW_START},
        {"empty first sub-block", emptyData, 0, 0, IMG_GIF_LZW_START},
        {"frame left of the screen's right edge", beyond, 0, IMG_GIF_NO_FRAME, 0},
        {"cut in the data", cut, 0, 0, IMG_GIF_LZW_BROKEN},
        {"65535 x 65535 frame with 4 pixels of data", huge, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> copy = c.file;
        ImgStream *s;
        int rc;
        void *dec = openBytes(gif.c, copy, &s, &rc);
        EXPECT_EQ(rc, c.openRc);
        // Where opening gave no decoder there is nothing more to check, and the zeros in those
        // cases are not looked at.
        if (dec) {
            ImgGifFrame rec{};
            EXPECT_EQ(ImgGifCodec_SelectFrame(dec, &rec, 0), c.frameRc);
            if (c.frameRc == 0) {
                // Wide enough for the largest frame: 65535 pixels padded to 65536 bytes.
                std::vector<uint8_t> row(65536 + 4);
                int first = 0, done = 0, r = 0;
                // Stops at the first error, so r keeps that code and no later row can replace it.
                // The limit of 64 rows keeps the huge frame quick.
                for (int y = 0; y < rec.height && r == 0 && y < 64; ++y)
                    r = gif.c->decodeRows(dec, row.data(), 1, &first, &done);
                EXPECT_EQ(r, c.rowsRc);
            }
            // Closing must succeed after a failed selection or a broken row too.
            EXPECT_EQ(gif.c->closeDecoder(dec), 0);
        }
        ImgStream_Close(s);
    }
}

} // namespace
