// The GIF encoder: files read back by PIL, giftext and the decoder; header layout, dictionary
// restarts, frames with their extensions, and write errors.
#include <gtest/gtest.h>

#include <string.h>

#include "codecpeer.h"
#include "gifcodec.h"

namespace {

// Result of one encoder run. rc keeps the first non-zero result code, and file stays empty when
// the encoder could not be opened.
struct Written {
    int rc = 0;
    std::vector<uint8_t> file;
};

// Entries are four bytes in the order B, G, R, 0. The casts wrap, so the channels differ from one
// another over the table: entry 100 has B 300 - 256 = 44, G 155 and R 700 - 512 = 188. A swapped
// channel therefore shows up in the checks.
std::vector<uint8_t> palette256()
{
    std::vector<uint8_t> p(1024);
    for (int i = 0; i < 256; ++i) {
        p[4 * i] = (uint8_t)(i * 3);          // B
        p[4 * i + 1] = (uint8_t)(255 - i);    // G
        p[4 * i + 2] = (uint8_t)(i * 7);      // R
    }
    return p;
}

// Indices of a w x h picture at the encoder's depth, packed into rows at the stride.
std::vector<uint8_t> packed(const std::vector<uint8_t> &idx, int w, int h, int bpp)
{
    int stride = (int)ImgCodec_Stride(w, bpp);
    // The rows must start zeroed, because the pixels below are ORed in and the padding at the end
    // of a row is not written.
    std::vector<uint8_t> rows((size_t)stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = idx[(size_t)y * w + x];
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 2 lands in
            // byte 1 with shift 8 - 4 - 0 = 4, and x = 3 in the same byte with shift 8 - 4 - 4 =
            // 0. At 8 bits the shift is 0.
            rows[(size_t)y * stride + x * bpp / 8] |= (uint8_t)(v << (8 - bpp - (x * bpp) % 8));
        }
    return rows;
}

// Runs the whole call order on a fresh file: open, palette, rows in strips, close, then read the
// bytes back. Callers pass one index per pixel, and each index must fit in bpp bits or it would
// spill into its neighbour when packed.
Written encode(const PeerDir &dir, int w, int h, int bpp, const std::vector<uint8_t> &idx, int paletteCount)
{
    Written out;
    std::string path = dir.path("enc.gif");
    // Tests call this more than once with the same directory, so the file of an earlier run is
    // removed before the name is used again.
    unlink(path.c_str());
    ImgStream *s = ImgStream_Open(path.c_str(), 5);
    ImgBitmapHeader hd{40, w, h, 1, (uint16_t)bpp, 0, 0, 0, 0, 0, 0};
    void *enc = nullptr;
    if ((out.rc = ImgGifCodec_OpenEncoder(s, &hd, &enc)) != 0) {
        ImgStream_Close(s);
        return out;
    }
    // The copies let the end of the function prove that the encoder leaves the caller's palette
    // and rows unchanged.
    std::vector<uint8_t> pal = palette256(), before = pal;
    std::vector<uint8_t> rows = packed(idx, w, h, bpp), rowsBefore = rows;
    out.rc = ImgGifCodec_WritePalette(enc, pal.data(), paletteCount);
    int stride = (int)ImgCodec_Stride(w, bpp);
    // Strips of 7 rows make the encoder carry its state across calls and end on an uneven strip:
    // 37 rows go in as five strips of 7 and one of 2. The first error ends the loop.
    for (int y = 0; y < h && !out.rc; y += 7) {
        int n = std::min(7, h - y), done = 0;
        out.rc = ImgGifCodec_Encode(enc, y, n, rows.data() + (size_t)stride * y, &done);
        // A successful call has to report the full strip as done, and a failed one no rows.
        EXPECT_EQ(done, out.rc ? 0 : n);
    }
    // Close runs even after a failed step, so the encoder is released. Its result counts only when
    // nothing failed earlier, which keeps the first error for the caller.
    int rc = ImgGifCodec_CloseEncoder(enc);
    if (!out.rc)
        out.rc = rc;
    ImgStream_Close(s);
    EXPECT_EQ(pal, before);
    EXPECT_EQ(rows, rowsBefore);
    out.file = readFile(path);
    return out;
}

TEST(GifEncoder, FilesReadBackByPilGiftextAndTheDecoder)
{
    if (!havePil() || sh("command -v giftext") != 0)
        GTEST_SKIP() << "python3-pil and giflib-tools must be installed";
    PeerDir dir;
    struct Case {
        const char *name;
        int w, h, bpp, colours;
    };
    // The widths 61, 33 and 45 are not multiples of 4 and so need row padding, while 200 needs
    // none. The 24000 noise pixels hardly compress, which fills the 4096-code LZW dictionary and
    // forces a restart. The flat case has long runs of one index and a palette of a single entry.
    const Case cases[] = {{"8-bit", 61, 37, 8, 256},
                          {"8-bit noise past code 4093", 200, 120, 8, 256},
                          {"4-bit", 33, 20, 4, 16},
                          {"1-bit", 45, 9, 1, 2},
                          {"flat", 64, 64, 8, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> idx((size_t)c.w * c.h);
        uint32_t rng = 7;
        for (size_t i = 0; i < idx.size(); ++i) {
            // A fixed seed gives the same noise on each run. The high half is used below because
            // the low bits of such a generator repeat after a short cycle.
            rng = rng * 1103515245u + 12345u;
            // Width 200 marks the noise case. The others step by 5 per pixel plus 1 per row,
            // modulo the colour count: at 16 colours a row starts 0, 5, 10, 15, 4.
            idx[i] = c.colours == 1 ? 0 : (uint8_t)((c.w == 200 ? rng >> 16 : i * 5 + i / c.w) % c.colours);
        }
        Written wr = encode(dir, c.w, c.h, c.bpp, idx, c.colours);
        ASSERT_EQ(wr.rc, 0);
        std::string path = dir.path("check.gif");
        writeFile(path, wr.file);
        EXPECT_EQ(sh("giftext '" + path + "'"), 0);
        std::string raw = dir.path("idx.bin");
        // PIL gives one byte per pixel without row padding, so its output compares directly with
        // idx whatever depth was encoded.
        ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" + path + "'); "
                     "open('" + raw + "','wb').write(im.tobytes())\""), 0);
        EXPECT_EQ(readFile(raw), idx);
        // the decoder: rows and colours
        ImgCodec *codec = nullptr;
        ASSERT_EQ(ImgGifCodec_Create(&codec), 0);
        DecodeOptions o;
        Decoded d = decodeBytes(codec, wr.file, o);
        ASSERT_EQ(d.rc, 0);
        std::vector<uint8_t> rows;
        // Decoded rows hold one byte per pixel, rounded up to 4 bytes, even for the 1-bit and
        // 4-bit files. A 45-pixel row takes 48 bytes, and the last 3 are cut off before comparing.
        int stride = (c.w + 3) & ~3;
        for (int y = 0; y < c.h; ++y)
            rows.insert(rows.end(), d.rows.begin() + (long)y * stride, d.rows.begin() + (long)y * stride + c.w);
        EXPECT_EQ(rows, idx);
        // The flat case supplies only entry 0, so there is no entry 1 to check.
        if (c.colours > 1) {
            EXPECT_EQ(d.palette[4 * 1 + 2], 7);   // entry 1 has red 7 (B, G, R in the table)
        }
        codec->destroy(codec);
    }
}

TEST(GifEncoder, HeaderLayoutAndPadding)
{
    PeerDir dir;
    std::vector<uint8_t> one(10, 3);
    Written a = encode(dir, 10, 1, 8, one, 256);
    ASSERT_EQ(a.rc, 0);
    ASSERT_GT(a.file.size(), 782u);
    EXPECT_EQ(std::string(a.file.begin(), a.file.begin() + 6), "GIF89a");
    EXPECT_EQ(a.file[10], 0x87);             // global table of 2^8 entries
    EXPECT_EQ(a.file[781], ',');             // 6 + 7 + 768 bytes before the image descriptor
    // The image descriptor takes 10 bytes, which puts the code size at 781 + 10 = 791.
    EXPECT_EQ(a.file[791], 8);               // minimum code size
    EXPECT_EQ(a.file.back(), ';');
    // 16 entries given to an 8-bit picture: 240 zero entries follow
    Written b = encode(dir, 10, 1, 8, one, 16);
    ASSERT_EQ(b.rc, 0);
    // The file stores R, G, B in three bytes, unlike the four-byte table in memory. Entry 15
    // starts at 13 + 45 = 58, and its red is 105.
    EXPECT_EQ(b.file[13 + 3 * 15], 15 * 7);  // entry 15: R
    for (int i = 16 * 3; i < 768; ++i)
        ASSERT_EQ(b.file[13 + (size_t)i], 0) << i;
    // a 1-bit picture codes with minimum size 2
    std::vector<uint8_t> bits(8, 1);
    Written c = encode(dir, 8, 1, 1, bits, 2);
    ASSERT_EQ(c.rc, 0);
    // A two-entry table takes 6 bytes, so the code size sits at 13 + 6 + 10 = 29. GIF does not
    // allow a minimum of 1, hence 2 for a 1-bit picture.
    EXPECT_EQ(c.file[13 + 6 + 10], 2);
    // Two bytes further on skips the code size and the sub-block length. Codes start 3 bits wide
    // and are packed from the low bits up, so the mask 7 isolates the first one.
    EXPECT_EQ(c.file[13 + 6 + 10 + 2] & 7, 4);   // the first code is the clear code 4
}

TEST(GifEncoder, FramesWithScreenAndExtensions)
{
    PeerDir dir;
    std::string path = dir.path("anim.gif");
    ImgStream *s = ImgStream_Open(path.c_str(), 5);
    ImgBitmapHeader hd{40, 20, 10, 1, 8, 0, 0, 0, 0, 0, 0};
    void *enc = nullptr;
    ASSERT_EQ(ImgGifCodec_OpenEncoder(s, &hd, &enc), 0);
    ImgGifScreen screen{20, 10, 2, 0x80, 0, 0, 0};
    // The screen is set before the global palette, and both come before the first frame.
    ASSERT_EQ(ImgGifCodec_SetScreen(enc, &screen), 0);
    std::vector<uint8_t> pal = palette256();
    ASSERT_EQ(ImgGifCodec_WritePalette(enc, pal.data(), 4), 0);
    struct F {
        ImgGifFrame rec;
        std::vector<uint8_t> idx;
    };
    // The first frame fills the 20 x 10 screen (200 indices), with delay 10 and transparent index
    // 3. The second is 6 x 5 (30 indices) at 4, 2, with delay 25 and a table of its own.
    std::vector<F> frames = {{{0, 0, 20, 10, 0, 10, 1, 0, 0, 1, 3}, std::vector<uint8_t>(200, 1)},
                             {{4, 2, 6, 5, 1, 25, 2, 1, 0, 0, 0}, std::vector<uint8_t>(30, 2)}};
    for (F &f : frames) {
        ASSERT_EQ(ImgGifCodec_SetFrame(enc, &f.rec), 0);
        if (f.rec.localTableFlag) {
            // Between SetFrame and Encode the palette call supplies the frame's local table. An
            // offset of 16 bytes starts at entry 4, so its colours differ from those of the global
            // table.
            ASSERT_EQ(ImgGifCodec_WritePalette(enc, pal.data() + 16, 2), 0);
        }
        int done = 0;
        std::vector<uint8_t> rows = packed(f.idx, f.rec.width, f.rec.height, 8);
        // Row numbers count from the top of the frame, not of the screen: the second frame also
        // starts at 0 although it lies at top 2.
        ASSERT_EQ(ImgGifCodec_Encode(enc, 0, f.rec.height, rows.data(), &done), 0);
    }
    ASSERT_EQ(ImgGifCodec_CloseEncoder(enc), 0);
    ImgStream_Close(s);
    std::vector<uint8_t> file = readFile(path);
    ImgStream *in = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    int total = 0;
    EXPECT_EQ(ImgGifCodec_GetTotalDelay(in, &total), 0);
    // The sum over both frames, 10 + 25. The decoder is then opened on the same stream, so the
    // scan must leave it usable.
    EXPECT_EQ(total, 35);
    void *dec = nullptr;
    ASSERT_EQ(ImgGifCodec_OpenDecoder(in, &dec), 0);
    ImgGifFrame got{};
    // Frame 1 is selected first and frame 0 afterwards, which checks that selection can also go
    // backwards.
    ASSERT_EQ(ImgGifCodec_SelectFrame(dec, &got, 1), 0);
    EXPECT_EQ(got.left, 4);
    EXPECT_EQ(got.top, 2);
    EXPECT_EQ(got.delay, 25);
    EXPECT_EQ(got.disposal, 2u);
    EXPECT_NE(got.localTableFlag, 0u);
    int bytes = 0;
    // With a null destination only the size is asked for. The local table gives 2 x 4 = 8 bytes;
    // the global one, with 4 entries, would give 16.
    EXPECT_EQ(ImgGifCodec_ReadPalette(dec, nullptr, &bytes), 0);
    EXPECT_EQ(bytes, 8);
    ASSERT_EQ(ImgGifCodec_SelectFrame(dec, &got, 0), 0);
    EXPECT_EQ(got.transparentFlag, 1u);
    EXPECT_EQ(got.transparentIndex, 3u);
    ImgGifCodec_CloseDecoder(dec);
    ImgStream_Close(in);
}

TEST(GifEncoder, ArgumentsAndWriteErrors)
{
    ImgBitmapHeader hd{40, 8, 8, 1, 24, 0, 0, 0, 0, 0, 0};
    void *enc = nullptr;
    // On Linux /dev/full opens normally but fails every write with "no space left", so the errors
    // come from writing and not from opening.
    ImgStream *s = ImgStream_Open("/dev/full", 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ImgGifCodec_OpenEncoder(s, &hd, &enc), IMG_GIF_BAD_DEPTH);
    hd.bitsPerPixel = 8;
    ASSERT_EQ(ImgGifCodec_OpenEncoder(s, &hd, &enc), 0);
    std::vector<uint8_t> pal = palette256(), rows(64, 5);
    EXPECT_EQ(ImgGifCodec_WritePalette(enc, pal.data(), 256), 0);
    int done = 0, rc = ImgGifCodec_Encode(enc, 0, 4, rows.data(), &done);
    // Where the error first shows depends on when buffered output reaches the stream, so Encode
    // may still succeed. Close is the call that has to report it.
    EXPECT_TRUE(rc == 0 || rc == IMG_GIF_LZW_START);
    EXPECT_EQ(ImgGifCodec_CloseEncoder(enc), IMG_GIF_WRITE_FAILED);   // never reported as written
    ImgStream_Close(s);
    EXPECT_EQ(ImgGifCodec_CloseEncoder(nullptr), IMG_GIF_BAD_ARGUMENT);

    // a frame cut short is finished at close: the rows given decode
    PeerDir dir;
    std::string path = dir.path("short.gif");
    s = ImgStream_Open(path.c_str(), 5);
    ASSERT_EQ(ImgGifCodec_OpenEncoder(s, &hd, &enc), 0);
    ASSERT_EQ(ImgGifCodec_WritePalette(enc, pal.data(), 256), 0);
    ASSERT_EQ(ImgGifCodec_Encode(enc, 0, 3, rows.data(), &done), 0);
    // Rows 3 to 8 would need a height of 9, and the picture has 8. The refusal must leave the
    // encoder usable, since the close below still has to succeed.
    EXPECT_EQ(ImgGifCodec_Encode(enc, 3, 6, rows.data(), &done), IMG_GIF_BAD_ARGUMENT);   // past the height
    ASSERT_EQ(ImgGifCodec_CloseEncoder(enc), 0);
    ImgStream_Close(s);
    ImgCodec *codec = nullptr;
    ASSERT_EQ(ImgGifCodec_Create(&codec), 0);
    std::vector<uint8_t> file = readFile(path);
    ASSERT_EQ(file.back(), ';');
    ImgStream *in = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    void *dec = nullptr;
    ASSERT_EQ(codec->openDecoder(in, &dec), 0);
    ImgGifFrame f{};
    ASSERT_EQ(ImgGifCodec_SelectFrame(dec, &f, 0), 0);
    std::vector<uint8_t> row(8);
    int first = 0;
    // Only the three rows that were really given are read, one per call; what stands in the
    // remaining five is not checked.
    for (int y = 0; y < 3; ++y) {
        ASSERT_EQ(codec->decodeRows(dec, row.data(), 1, &first, &done), 0);
        EXPECT_EQ(row[0], 5);
    }
    codec->closeDecoder(dec);
    ImgStream_Close(in);
    codec->destroy(codec);
}

} // namespace
