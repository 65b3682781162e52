// Seeds of the codec tables' fuzz target: files written by the tables themselves (BMP in every
// writing mode, PNG grey, palette and RGB), a byte-built animated GIF and cjpeg's JPEG files.
#include <string>
#include <vector>

#include "bmpcodec.h"
#include "fuzzreplay.h"
#include "imgexif.h"
#include "jpegmem.h"
#include "jpegpeer.h"
#include "pngcodec.h"

// Builds the starting inputs that the replay driver mutates. written runs one encoder over a small
// synthetic picture, gif assembles its file byte by byte, and FuzzReplay_config gathers the
// results and adds an Exif block in a bare JPEG frame. Each seed gets a leading byte from 0 to 4,
// which the fuzz target reads as its choice of codec, so the numbers here must agree with the
// order of the target's creators.
static std::vector<uint8_t> written(const PeerDir &dir, int (*create)(ImgCodec **), int bpp, int special, int arg)
{
    std::string path = dir.path("seed.bin");
    ImgCodec *c = nullptr;
    create(&c);
    ImgStream *s = ImgStream_Open(path.c_str(), 5);
    ImgBitmapHeader hd = {40, 23, 11, 1, (uint16_t)bpp, 0, 0, 2835, 2835, 0, 0};
    void *enc = nullptr;
    // A width of 23 makes row padding matter: at 24 bits a row has 69 bytes and takes 72.
    std::vector<uint8_t> pal(1024), rows((size_t)ImgCodec_Stride(23, bpp) * 11);
    for (size_t i = 0; i < pal.size(); ++i)
        pal[i] = (uint8_t)(i * 7);
    // Out of every 15 bytes the first 5 are zero and the others vary, so an encoder meets runs as
    // well as changing data.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = (uint8_t)((i / 5) % 3 == 0 ? 0 : i * 13);
    if (s && c->openEncoder(s, &hd, &enc) == 0) {
        // A negative special means the codec's plain mode. Otherwise the table entry is called as
        // a function of encoder and int, before the palette and the rows are written.
        if (special >= 0)
            ((int (*)(void *, int))c->special[special])(enc, arg);
        // One palette entry for each value a pixel can have: 2, 16 or 256.
        if (bpp <= 8)
            c->writePalette(enc, pal.data(), 1 << bpp);
        int n = 0;
        for (int y = 0; y < 11; ++y)
            c->encodeRows(enc, y, 1, rows.data() + (size_t)ImgCodec_Stride(23, bpp) * y, &n);
        // Encoder first, then stream, and the file is read back after both are closed.
        c->closeEncoder(enc);
    }
    if (s)
        ImgStream_Close(s);
    c->destroy(c);
    return readFile(path);
}

static std::vector<uint8_t> gif()
{
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 4, 0, 0x81, 0, 0};
    for (int i = 0; i < 12; ++i)
        g.push_back((uint8_t)(i * 20));
    g.insert(g.end(), {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    for (int f = 0; f < 2; ++f) {
        g.insert(g.end(), {'!', 0xF9, 4, 4, 10, 0, 1, 0});
        g.insert(g.end(), {',', 0, 0, 0, 0, 8, 0, 4, 0, (uint8_t)(f ? 0x40 : 0x80), 2});
        if (!f)
            for (int i = 0; i < 12; ++i)
                g.push_back((uint8_t)(255 - i * 20));
        // clear, 2 literals, repeated; then end of information, 3-bit codes
        std::vector<int> codes;
        // A clear code before every second literal keeps the code table under 8 entries, so 3 bits
        // stay enough. That makes 16 clears, 32 literals and the end code: 49 codes, 147 bits, 19
        // bytes.
        for (int i = 0; i < 32; ++i) {
            if (i % 2 == 0)
                codes.push_back(4);
            codes.push_back((i + f) % 4);
        }
        codes.push_back(5);
        std::vector<uint8_t> bytes;
        uint32_t buf = 0;
        int bits = 0;
        for (int c : codes) {
            // Codes are packed from the lowest bit up: 4, 0, 1 in frame 0 give 4 + (1 << 6) = 0x44
            // as the first byte.
            buf |= (uint32_t)c << bits;
            bits += 3;
            while (bits >= 8) {
                bytes.push_back((uint8_t)buf);
                buf >>= 8;
                bits -= 8;
            }
        }
        if (bits)
            bytes.push_back((uint8_t)buf);
        // The 19 bytes fit one sub-block, whose length is a single byte; the zero after the data
        // ends the list.
        g.push_back((uint8_t)bytes.size());
        g.insert(g.end(), bytes.begin(), bytes.end());
        g.push_back(0);
    }
    g.push_back(';');
    return g;
}

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    PeerDir dir;
    std::vector<std::pair<char, std::vector<uint8_t>>> seeds = {
        {0, written(dir, ImgBmpCodec_Create, 24, -1, 0)},
        {0, written(dir, ImgBmpCodec_Create, 8, 5, 1)},
        {0, written(dir, ImgBmpCodec_Create, 4, 5, 2)},
        {0, written(dir, ImgBmpCodec_Create, 1, 4, 1)},
        {0, written(dir, ImgBmpCodec_Create, 16, -1, 0)},
        {1, gif()},
        {2, written(dir, ImgPngCodec_Create, 24, -1, 0)},
        {2, written(dir, ImgPngCodec_Create, 4, -1, 0)},
        {2, written(dir, ImgPngCodec_Create, 8, -1, 0)},
    };
    // The strings and the ISO list are local arrays that x points to, so they must live until the
    // block is built, and x is not handed to ImgExif_Free.
    ImgExifInfo x = {};
    char make[] = "Kelvo", model[] = "K1 camera", comment[] = "a note";
    uint16_t iso[2] = {100, 200};
    x.valid = 1;
    x.make = make;
    x.model = model;
    x.userComment = comment;
    x.flash = 9;
    x.orientation = 6;
    x.fNumber = {28, 10};
    x.isoSpeedRatings = iso;
    x.isoCount = 2;
    uint8_t *block = nullptr;
    int length = 0;
    const uint8_t thumb[] = {0xFF, 0xD8, 0xFF, 0xD9};
    if (ImgExif_BuildBlock(&x, thumb, 4, &block, &length) == 0) {
        // Wraps the block as a file: start marker, Exif block, a quantization table segment
        // without content, end marker.
        std::vector<uint8_t> f = {0xFF, 0xD8};
        f.insert(f.end(), block, block + length);
        f.insert(f.end(), {0xFF, 0xDB, 0, 2, 0xFF, 0xD9});
        seeds.push_back({4, f});
        // The block's bytes were copied into f, so it can go now.
        ImgMem_Free(nullptr, block);
    }
    // Without the cjpeg tools the JPEG seeds are left out and the others still run.
    if (peerToolsPresent()) {
        Picture p = makePicture(21, 13, 3, 5);
        seeds.push_back({3, cjpeg(dir, p, "-progressive")});
        seeds.push_back({3, cjpeg(dir, p, "-sample 2x2 -restart 1")});
    }
    for (const auto &seed : seeds) {
        if (seed.second.empty()) {
            r.failure = "a seed could not be made";
            return r;
        }
        std::string s(1, seed.first);
        s.append(seed.second.begin(), seed.second.end());
        r.seeds.push_back(s);
    }
    // Matches the one selector byte put in front of each seed.
    r.keepPrefix = 1;
    // The length is given because the first token is a zero byte, where a plain C string would
    // end.
    r.tokens = std::string("\x00\x01\x02\x03\xff,!;\xf9\xc0\xda\x80\x40", 13);
    r.mutationsPerSeed = 500;
    r.maxEdits = 4;
    return r;
}
