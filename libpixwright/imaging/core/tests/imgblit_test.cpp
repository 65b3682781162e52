// Format-converting copies and whole pictures loaded into display buffers.
#include <gtest/gtest.h>

#include "peerskip.h"

#include "codecpeer.h"
#include "imgblit.h"
#include "imgview.h"

namespace {

// Destination comes before source in the buffer and format arguments. The test covers converting
// in place, the byte layout of the formats, and rectangles of different sizes.
TEST(ImgBlit, ConversionsAndRectangles)
{
    ImgPool *pool = nullptr;
    ImgPool_Create(nullptr, 1 << 20, 0, &pool);
    uint8_t px[4 * 32] = {};   // rows of 30 bytes padded to 32
    ImgRect r = {0, 0, 10, 4};
    // Source and destination are the same buffer here. Changing the format in place is refused
    // with 0x4200A, although 2 to 5 works between separate buffers below; the same format on both
    // sides is accepted.
    EXPECT_EQ(ImgBlit_Convert(pool, px, px, 5, 2, 10, 4, 10, 4, 1, 1, &r, &r), 0x4200A);
    EXPECT_EQ(ImgBlit_Convert(pool, px, px, 2, 2, 10, 4, 10, 4, 1, 1, &r, &r), 0);
    EXPECT_EQ(ImgBlit_Convert(pool, px, px, 7, 2, 10, 4, 10, 4, 1, 1, &r, &r), 0x4200A);
    // df is the destination format, sf the source. Format 2 stores blue, green, red, and format 1
    // the reverse. Format 5 is a little-endian 5-6-5 word with red on top: blue 0xFF and green
    // 0x80 give 0x1F | 0x20 << 5 = 0x041F. Format 6 swaps red and blue. Widening fills the low
    // bits with zeros, so full red becomes 0xF8.
    struct { uint32_t df, sf; std::vector<uint8_t> in, out; } cases[] = {
        {2, 5, {0x00, 0xF8}, {0, 0, 0xF8}},
        {5, 2, {0xFF, 0x80, 0x00}, {0x1F, 0x04}},
        {1, 2, {1, 2, 3}, {3, 2, 1}},
        {6, 5, {0x1F, 0x00}, {0x00, 0xF8}},
    };
    for (const auto &c : cases) {
        // Four bytes hold one padded row of a single pixel in each of these formats.
        uint8_t src[4] = {}, dst[4] = {};
        memcpy(src, c.in.data(), c.in.size());
        ImgRect one = {0, 0, 1, 1};
        ASSERT_EQ(ImgBlit_Convert(pool, dst, src, c.df, c.sf, 1, 1, 1, 1, 1, 1, &one, &one), 0);
        EXPECT_EQ(std::vector<uint8_t>(dst, dst + c.out.size()), c.out) << c.df << " from " << c.sf;
    }
    // rectangles of 10 x 10 and 4 x 20: 4 x 10 pixels, the rest untouched
    std::vector<uint8_t> a(ImgPixel_RowBytes(20, 2) * 20, 0x11), b(ImgPixel_RowBytes(20, 2) * 20, 0);
    ImgRect ra = {0, 0, 10, 10}, rb = {2, 0, 6, 20};
    ASSERT_EQ(ImgBlit_Convert(pool, b.data(), a.data(), 2, 2, 20, 20, 20, 20, 1, 1, &rb, &ra), 0);
    int copied = 0;
    for (uint8_t v : b)
        copied += v == 0x11;
    // 120 bytes: the smaller width and the smaller height win, and any pixel copied beyond them
    // would raise the count.
    EXPECT_EQ(copied, 4 * 10 * 3);
    EXPECT_EQ(pool->inUse, 0);
    ImgPool_Destroy(pool);
}

TEST(ImgBlit, LoadToBufferChecksSizesFirst)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    ImgPool *pool = nullptr;
    ImgPool_Create(nullptr, 1 << 20, 0, &pool);
    Picture pic = makePicture(60, 40, 3, 51);
    std::string ppm = dir.path("l.ppm"), png = dir.path("l.png");
    writePnm(ppm, pic);
    ASSERT_EQ(sh("convert " + ppm + " " + png), 0);
    std::vector<uint8_t> bytes = readFile(png);
    ImgStream *s = ImgStream_OpenMemory(bytes.data(), (int32_t)bytes.size());
    // tr starts at 5 so that the 0 expected below proves the call wrote it for an opaque picture.
    int w = 0, h = 0, tr = 5;
    void *buf = nullptr;
    ASSERT_EQ(ImgPicture_LoadToBuffer(pool, s, 8, &w, &h, 2, &tr, &buf), 0);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(tr, 0);
    // Pixel (9, 7) lies at 7 * 180 + 9 * 3 = 1287: rows run from the top here, and red is the
    // third byte.
    const uint8_t *p = (const uint8_t *)buf + 7 * ImgPixel_RowBytes(60, 2) + 9 * 3;
    EXPECT_EQ(p[2], pic.at(9, 7, 0));
    EXPECT_EQ(p[0], pic.at(9, 7, 2));
    ImgPool_Free(pool, buf);
    ImgStream_Close(s);
    // a header claiming 60000 x 60000: refused before anything is allocated
    std::vector<uint8_t> huge = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    // 0xEA60 is 60000, and at 2 bytes per pixel the picture would need 7.2 billion bytes, more
    // than 32 bits can count.
    s = ImgStream_OpenMemory(huge.data(), (int32_t)huge.size());
    w = h = 0;
    EXPECT_EQ(ImgPicture_LoadToBuffer(pool, s, 8, &w, &h, 5, &tr, &buf), 0x4200E);
    // buf still held the freed pointer of the first load, so null here shows that a refused load
    // clears it.
    EXPECT_EQ(buf, nullptr);
    ImgStream_Close(s);
    EXPECT_EQ(pool->inUse, 0);
    ImgPool_Destroy(pool);
}

// A GIF with a transparent colour and a PNG with alpha come with an alpha byte per pixel:
// 32-bit pixels in format 2, 24-bit in format 5; clear pixels all zero.
TEST(ImgBlit, LoadToBufferKeepsTransparency)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    // All the pictures are 5 x 3 with one clear pixel at (2, 1). In the RGBA and grey files that
    // pixel has a colour of 9 beneath alpha 0, so finding zeros later proves the colour was
    // cleared and not copied.
    std::string py = "import sys\n"
                     "from PIL import Image\n"
                     "g = Image.new('P', (5, 3), 1)\n"
                     "g.putpalette([0, 0, 0, 200, 100, 50] + [0] * 762)\n"
                     "g.putpixel((2, 1), 0)\n"
                     "g.save(sys.argv[1] + '/t.gif', transparency=0)\n"
                     "p = Image.new('RGBA', (5, 3), (200, 100, 50, 77))\n"
                     "p.putpixel((2, 1), (9, 9, 9, 0))\n"
                     "p.save(sys.argv[1] + '/t.png')\n"
                     "g.save(sys.argv[1] + '/tp.png', transparency=0)\n"
                     "a = Image.new('LA', (5, 3), (200, 77))\n"
                     "a.putpixel((2, 1), (9, 0))\n"
                     "a.save(sys.argv[1] + '/ta.png')\n";
    writeFile(dir.path("t.py"), std::vector<uint8_t>(py.begin(), py.end()));
    ASSERT_EQ(sh("/usr/bin/python3 " + dir.path("t.py") + " " + dir.path("")), 0);
    // interlaced: its rows come in passes, so it is decoded whole before the rows are handed on
    ASSERT_EQ(sh("convert " + dir.path("t.png") + " -interlace PNG PNG32:" + dir.path("ti.png")), 0);
    ImgPool *pool = nullptr;
    ImgPool_Create(nullptr, 1 << 20, 0, &pool);
    // type is 4 for GIF and 8 for PNG; bytes counts the alpha byte, and pixel lists the colour
    // bytes before it. In format 5, (200, 100, 50) becomes 25, 25 and 6 in 5-6-5 bits, the word
    // 0xCB26, stored low byte first.
    struct Case { const char *file; uint32_t type, format; int bytes, alpha; std::vector<uint8_t> pixel; } cases[] = {
        {"t.gif", 4, 2, 4, 255, {50, 100, 200}},
        {"t.png", 8, 2, 4, 77, {50, 100, 200}},
        {"t.png", 8, 1, 4, 77, {200, 100, 50}},
        {"ti.png", 8, 2, 4, 77, {50, 100, 200}},
        {"t.gif", 4, 5, 3, 255, {0x26, 0xCB}},
        // a palette with a tRNS chunk, and grey with alpha, come out with their alpha too
        {"tp.png", 8, 2, 4, 255, {50, 100, 200}},
        {"ta.png", 8, 2, 4, 77, {200, 200, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.format));
        std::vector<uint8_t> bytes = readFile(dir.path(c.file));
        ImgStream *s = ImgStream_OpenMemory(bytes.data(), (int32_t)bytes.size());
        int w = 0, h = 0, tr = 0;
        void *buf = nullptr;
        ASSERT_EQ(ImgPicture_LoadToBuffer(pool, s, c.type, &w, &h, c.format, &tr, &buf), 0);
        ImgStream_Close(s);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(tr, 1);
        // Rows are padded to 4 bytes: 5 pixels of 4 bytes take 20, 5 of 3 bytes take 16.
        int32_t row = (5 * c.bytes + 3) & ~3;
        // The last pixel, (4, 2), at 40 + 16 = 56 with 4 bytes per pixel. Reaching it correctly
        // depends on both the row padding and the pixel size.
        const uint8_t *p = (const uint8_t *)buf + row * 2 + 4 * c.bytes;
        EXPECT_EQ(std::vector<uint8_t>(p, p + c.pixel.size()), c.pixel);
        EXPECT_EQ(p[c.bytes - 1], c.alpha);
        // The clear pixel (2, 1), at 20 + 8 = 28 with 4 bytes per pixel.
        const uint8_t *clear = (const uint8_t *)buf + row + 2 * c.bytes;
        for (int k = 0; k < c.bytes; ++k)
            EXPECT_EQ(clear[k], 0);
        ImgPool_Free(pool, buf);
    }
    // Each buffer was returned with ImgPool_Free, so anything still in use would have been left
    // behind by the loader.
    EXPECT_EQ(pool->inUse, 0);
    ImgPool_Destroy(pool);
}

} // namespace
