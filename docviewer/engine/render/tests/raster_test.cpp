/*
 * Checks bitmap creation, orientation, format conversion, pasting and BMP output, then the
 * plotters that blend colours into pixels. The bitmap tests fill small pictures through setPx16 or
 * raw bytes and compare single pixels that show where data landed. The plotter tests look up a
 * setup function with Plotter_find, then either run one slot on one pixel through plotOne or let
 * the engine drive whole rows from packed coverage codes. Bitmaps returned through a raw pointer
 * are destroyed before that pointer is used for the next result.
 */
#include "bitmap.h"
#include "coverage.h"
#include "plotter.h"
#include "surface.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct BitmapDeleter {
    void operator()(Bitmap *b) const { Bitmap_destroy(b); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

BitmapPtr make(int w, int h, uint32_t format)
{
    Bitmap *b = nullptr;
    EXPECT_EQ(Bitmap_create(&b, w, h, format, 72), 0);
    // A failed EXPECT does not leave the function, so this check keeps the memset off a null
    // bitmap.
    if (b)
        std::memset(b->pixels, 0, size_t(b->stride) * size_t(h));
    return BitmapPtr(b);
}

// The row offset is added in bytes before the cast, because the stride is in bytes while x counts
// 2-byte pixels. Neither helper checks its coordinates.
uint16_t px16(const Bitmap *b, int x, int y) { return reinterpret_cast<const uint16_t *>(b->pixels + y * b->stride)[x]; }
void setPx16(Bitmap *b, int x, int y, uint16_t v) { reinterpret_cast<uint16_t *>(b->pixels + y * b->stride)[x] = v; }

TEST(Bitmaps, StridesAndCreation)
{
    // Rows are rounded up to a multiple of 4 bytes: three 2-byte pixels take 6 and become 8, five
    // grey ones take 5 and become 8.
    struct {
        int w;
        uint32_t format;
        uint32_t stride;
    } cases[] = {{3, 4, 8}, {5, 0, 8}, {1, 6, 4}, {4, 0, 4}, {0, 4, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Bitmap_strideFor(c.w, c.format), c.stride) << c.w << " fmt " << c.format;
    uint8_t buf[64];
    Bitmap *b = nullptr;
    // Four rows of 8 bytes need 32, so 31 is one short; the padding of the last row counts as
    // well.
    EXPECT_EQ(Bitmap_createOnPixels(&b, 3, 4, 4, 1, buf, 31), BITMAP_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(Bitmap_createOnPixels(&b, 3, 4, 4, 1, buf, 32), 0);
    // The pixels stay with the caller, so destroying the bitmap must not free buf, which lives on
    // the stack.
    EXPECT_EQ(b->ownsPixels, 0u);
    Bitmap_destroy(b);
    // A declared size past the cap is refused before anything is allocated.
    EXPECT_EQ(Bitmap_create(&b, 100000, 100000, 6, 1), BITMAP_ERR_TOO_LARGE);
    // A negative width is reported with the same code as an oversized one.
    EXPECT_EQ(Bitmap_create(&b, -1, 5, 0, 1), BITMAP_ERR_TOO_LARGE);
    // Copying no bitmap counts as success.
    EXPECT_EQ(Bitmap_copy(nullptr, &b), 0);
}

TEST(Bitmaps, OrientationTransforms)
{
    auto ab = make(2, 1, 4);
    setPx16(ab.get(), 0, 0, 0xA);
    setPx16(ab.get(), 1, 0, 0xB);
    Bitmap *r = nullptr;
    ASSERT_EQ(Bitmap_rotate90Right(ab.get(), &r), 0);
    EXPECT_EQ(r->width, 1);
    EXPECT_EQ(r->height, 2);
    EXPECT_EQ(px16(r, 0, 0), 0xA);
    Bitmap_destroy(r);
    ASSERT_EQ(Bitmap_rotate90Left(ab.get(), &r), 0);
    EXPECT_EQ(px16(r, 0, 0), 0xB);
    Bitmap_destroy(r);

    // 3x2 picture: every transform against the table of where pixel (x, y) lands.
    auto src = make(3, 2, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            setPx16(src.get(), x, y, uint16_t(10 * y + x));
    // The constants 2 and 1 are the last column and last row of the 3x2 source, so the formulas
    // hold for that size only. Turning right sends (2, 0) to (1, 2), and turning left sends it to
    // (0, 0).
    struct {
        const char *name;
        int (*fn)(const Bitmap *, Bitmap **);
        int (*where)(int x, int y, int coord); // coord 0: x, 1: y
    } turns[] = {
        {"transpose", Bitmap_transpose, [](int x, int y, int c) { return c ? x : y; }},
        {"transverse", Bitmap_transverse, [](int x, int y, int c) { return c ? 2 - x : 1 - y; }},
        {"left", Bitmap_rotate90Left, [](int x, int y, int c) { return c ? 2 - x : y; }},
        {"right", Bitmap_rotate90Right, [](int x, int y, int c) { return c ? x : 1 - y; }},
    };
    for (const auto &t : turns) {
        ASSERT_EQ(t.fn(src.get(), &r), 0) << t.name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(px16(r, t.where(x, y, 0), t.where(x, y, 1)), 10 * y + x) << t.name;
        Bitmap_destroy(r);
    }
    auto odd = make(3, 1, 0);
    odd->pixels[0] = 1, odd->pixels[1] = 2, odd->pixels[2] = 3;
    // With no output pointer the row is flipped in place, and the middle pixel of an odd width
    // stays put.
    ASSERT_EQ(Bitmap_flipHorizontal(odd.get(), nullptr), 0);
    EXPECT_EQ(odd->pixels[0], 3);
    EXPECT_EQ(odd->pixels[1], 2);
    auto big = make(1, 1, 6);
    EXPECT_EQ(Bitmap_rotate90Left(big.get(), &r), BITMAP_ERR_UNSUPPORTED);
    // r was last used for a bitmap that has since been destroyed, so a failing call has to clear
    // it rather than leave the old address.
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(Bitmap_rotate180(src.get(), &r), 0);
    EXPECT_EQ(px16(r, 0, 0), 12);
    EXPECT_EQ(px16(r, 2, 1), 0);
    Bitmap_destroy(r);
}

TEST(Bitmaps, ConversionsCopyAndPaste)
{
    auto white = make(2, 1, 4);
    setPx16(white.get(), 0, 0, 0xFFFF);
    setPx16(white.get(), 1, 0, 0xF800);
    Bitmap *g = nullptr;
    ASSERT_EQ(Bitmap_convert(white.get(), 0, &g, nullptr), 0);
    // White does not reach 255 here, which fits channels widened by a plain shift: 31 becomes 248,
    // 63 becomes 252, and the weighted mix comes to 250.
    EXPECT_EQ(g->pixels[0], 250);
    Bitmap_destroy(g);
    EXPECT_EQ(Bitmap_convert(white.get(), 3, &g, nullptr), BITMAP_ERR_NO_CONVERSION);
    ASSERT_EQ(Bitmap_convert(white.get(), 1, &g, nullptr), 0);
    EXPECT_EQ(px16(g, 0, 0), 0xFFF);
    EXPECT_EQ(px16(g, 1, 0), 0xF00);
    Bitmap_destroy(g);

    auto c6 = make(1, 1, 6);
    *reinterpret_cast<uint32_t *>(c6->pixels) = 0x00FF8000; // blue 255, green 128, red 0
    ASSERT_EQ(Bitmap_convert(c6.get(), 4, &g, nullptr), 0);
    // Green 128 keeps its top six bits, 32, which land at 0x0400; blue 255 becomes 31, or 0x001F.
    EXPECT_EQ(px16(g, 0, 0), 0x041F);
    Bitmap_destroy(g);

    auto t = make(2, 1, 7);
    setPx16(t.get(), 0, 0, 0x03E0); // green all ones
    setPx16(t.get(), 1, 0, 0x7C00);
    Bitmap *alpha = nullptr;
    ASSERT_EQ(Bitmap_convert(t.get(), 4, &g, &alpha), 0);
    // Five green bits grow to six with the low bit filled in; a shift alone would give 0x07C0.
    EXPECT_EQ(px16(g, 0, 0), 0x07E0);
    EXPECT_EQ(alpha, nullptr); // nothing transparent
    Bitmap_destroy(g);
    // The top bit marks a pixel as transparent. One such pixel is enough for the conversion to
    // hand back a separate alpha bitmap, which the caller must destroy.
    setPx16(t.get(), 1, 0, 0x8000 | 0x001F);
    ASSERT_EQ(Bitmap_convert(t.get(), 4, &g, &alpha), 0);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->pixels[0], 255);
    EXPECT_EQ(alpha->pixels[1], 0);
    Bitmap_destroy(g);
    Bitmap_destroy(alpha);

    auto dst = make(4, 4, 0), tile = make(2, 2, 0), other = make(2, 2, 4);
    std::memset(tile->pixels, 9, tile->stride * 2);
    // Only the tile's lower left pixel falls inside: its column 0 lands in column 3 and its row 1
    // in row 0. The rest is clipped and the call still succeeds.
    ASSERT_EQ(Bitmap_paste(tile.get(), dst.get(), 3, -1), 0);
    EXPECT_EQ(dst->pixels[3], 9);
    EXPECT_EQ(dst->pixels[dst->stride + 3], 0);
    ASSERT_EQ(Bitmap_paste(other.get(), dst.get(), 0, 0), 0); // formats differ: nothing
    EXPECT_EQ(dst->pixels[0], 0);

    auto area = make(2, 3, 0), area2 = make(2, 3, 0);
    for (int i = 0; i < 3; ++i)
        area->pixels[i * area->stride] = uint8_t(i + 1);
    // The rectangle counts rows from the bottom, so row 0 is the last row in memory, the one
    // holding 3.
    Rect bottomRow{0, 0, 2, 1};
    ASSERT_EQ(Bitmap_copyArea(area.get(), area2.get(), &bottomRow), 0);
    EXPECT_EQ(area2->pixels[2 * area2->stride], 3);
    EXPECT_EQ(area2->pixels[0], 0);
}

TEST(Bitmaps, BmpWriter)
{
    char path[] = "/tmp/bmpXXXXXX";
    // mkstemp creates the file to reserve the name; the descriptor is closed because the writer
    // opens the path itself.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    auto b = make(1, 1, 4);
    setPx16(b.get(), 0, 0, 0xF800);
    ASSERT_EQ(Bitmap_writeBmpFile(b.get(), path), 0);
    FILE *f = fopen(path, "rb");
    std::vector<uint8_t> data(100);
    data.resize(fread(data.data(), 1, data.size(), f));
    fclose(f);
    // The headers take 14 + 40 bytes, and one 3-byte pixel is padded to a 4-byte row, giving 58.
    // Pixels are stored blue, green, red, and full 5-bit red becomes 255.
    ASSERT_EQ(data.size(), 58u);
    EXPECT_EQ(data[0], 'B');
    EXPECT_EQ(data[2], 58);
    EXPECT_EQ(data[28], 24);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 54, data.end()), (std::vector<uint8_t>{0, 0, 255, 0}));
    // An unsupported format leaves no file behind.
    unlink(path);
    auto wrong = make(1, 1, 3);
    EXPECT_EQ(Bitmap_writeBmpFile(wrong.get(), path), BITMAP_ERR_UNSUPPORTED);
    EXPECT_NE(access(path, F_OK), 0);
}

// ---- plotters ----

uint16_t plotOne(uint32_t dstFormat, uint16_t before, uint32_t colour, uint8_t alpha, int slot, int coverage)
{
    uint16_t pixel = before;
    PlotterSet set;
    PlotterRun st;
    Plotter_SetupFn setup = Plotter_find(dstFormat, 6, 0, 0, 0);
    EXPECT_NE(setup, nullptr);
    // Setup comes first, since it fills in the run table and state used below. Coverage is then
    // supplied both through the state and as an argument, so one helper serves constant runs and
    // per-pixel runs.
    setup(&set, &st, &colour, &alpha);
    st.dst = reinterpret_cast<uint8_t *>(&pixel);
    uint8_t cov = uint8_t(coverage);
    st.coverage = &cov;
    set.run[slot](&st, 1, coverage);
    return pixel;
}

TEST(Plotters, ColourArithmetic)
{
    // Colours have red in the low byte. Coverage 128 over black gives a little over half of each
    // channel, cut down to 15 of 31 and 31 of 63, while coverage 0 must leave the pixel exactly as
    // it was.
    struct {
        uint32_t dst;
        uint16_t before;
        uint32_t colour;
        uint8_t alpha;
        int slot, coverage;
        uint16_t want;
    } cases[] = {
        {4, 0, 0x0000FF, 255, PLOTTER_FULL_RUN, 255, 0xF800},
        {3, 0, 0x0000FF, 255, PLOTTER_FULL_RUN, 255, 0x001F},
        {1, 0, 0x0000FF, 255, PLOTTER_FULL_RUN, 255, 0x0F00},
        {4, 0, 0xFFFFFF, 255, PLOTTER_COVERAGE_RUN, 128, uint16_t((15 << 11) | (31 << 5) | 15)},
        {4, 0x1234, 0xFFFFFF, 255, PLOTTER_PARTIAL_PIXEL, 255, 0xFFFF},
        {4, 0x1234, 0xFFFFFF, 255, PLOTTER_PARTIAL_PIXEL, 0, 0x1234},
        {1, 0, 0xFFFFFF, 255, PLOTTER_PARTIAL_PIXEL, 255, 0xFFF},
        {1, 0, 0xFFFFFF, 128, PLOTTER_FULL_RUN, 255, 0x888},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plotOne(c.dst, c.before, c.colour, c.alpha, c.slot, c.coverage), c.want)
            << "dst " << c.dst << " slot " << c.slot << " cov " << c.coverage;

    // Grey, constant alpha 200 over 100 pixels: every pixel alike, first and last included.
    std::vector<uint8_t> row(100, 0);
    uint32_t grey = 255;
    uint8_t alpha = 200;
    Plotter_fillRect(row.data(), 100, 100, 1, &grey, 0, &alpha, 0, Plotter_find(0, 0, 0, 0, 0));
    // Alpha is raised by one before the shift, so 255 would keep the colour whole; here 255 * 201
    // is 51255, and shifting gives 200.
    EXPECT_EQ(row.front(), (255 * 201) >> 8);
    EXPECT_EQ(row.back(), row.front());

    EXPECT_EQ(Plotter_find(4, 2, 1, 0, 0), nullptr); // no 5-6-5 tag-2 source into format 4
    EXPECT_EQ(Plotter_find(6, 6, 0, 0, 0), nullptr);
    EXPECT_NE(Plotter_find(2, 4, 1, 0, 1), nullptr);
}

// Stores the low 16 bits of each word, low byte first: 0x1FFF becomes FF 1F.
std::vector<uint8_t> codes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    return out;
}

TEST(Plotters, CoverageRunDriver)
{
    const uint32_t grey = 200;
    const uint8_t alpha = 255;
    Plotter_SetupFn setup = Plotter_find(0, 0, 0, 0, 0);
    // Row 0: 8191 full + 9 full; row 1: empty row; row 2: a kind-1 code alone with the last bit.
    auto area = codes({0x1FFF, 0x8000 | 9, 0x8000 | (1 << 13) | 5});
    // Each entry is a byte offset into the codes, so row 2 starts at 4, after two 2-byte codes. A
    // code keeps its length in 13 bits, at most 8191, which is why 8200 pixels need two.
    const uint32_t rows[3] = {0, COVCODE_EMPTY_ROW, 4};
    // Filled with 7 so that pixels the driver skips can be told from pixels drawn as 0.
    std::vector<uint8_t> dst(3 * 8200, 7);
    Plotter_drawCoverageRuns(dst.data(), 8200, rows, area.data(), 0, 8200, 3, &grey, 0, &alpha, 0, setup);
    EXPECT_EQ(dst[8199], 200);
    EXPECT_EQ(dst[8200], 7);
    EXPECT_EQ(dst[2 * 8200], 7);

    // A literal run of three bytes padded to even, then a single-pixel code; skipping the literal
    // run starts at the next code.
    std::vector<uint8_t> lit = codes({(2 << 13) | 3});
    lit.insert(lit.end(), {255, 128, 64, 0});
    auto tail = codes({0x8000 | (3 << 13) | 0x90});
    lit.insert(lit.end(), tail.begin(), tail.end());
    const uint32_t one[1] = {0};
    std::vector<uint8_t> d2(8, 0);
    // The 3 and 5 are a start column and a width, and output begins at the start of the row
    // buffer. Column 3 is the single-pixel code with coverage 0x90, so 200 * 145 >> 8 gives 113;
    // nothing follows it.
    Plotter_drawCoverageRuns(d2.data(), 8, one, lit.data(), 3, 5, 1, &grey, 0, &alpha, 0, setup);
    EXPECT_EQ(d2[0], (200 * (0x90 + 1)) >> 8);
    EXPECT_EQ(d2[1], 0);
    std::vector<uint8_t> d3(8, 0);
    // Starts inside the literal run, so the driver has to advance its coverage pointer by one
    // byte. The two pixels come out as 100 and 50.
    Plotter_drawCoverageRuns(d3.data(), 8, one, lit.data(), 1, 2, 1, &grey, 0, &alpha, 0, setup);
    EXPECT_EQ(d3[0], (200 * 129) >> 8); // the literal's second byte (128)
    EXPECT_EQ(d3[1], (200 * 65) >> 8);
}

} // namespace
