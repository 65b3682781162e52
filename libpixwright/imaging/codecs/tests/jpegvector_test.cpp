// The vector forms of the codec's transforms against the plain routines: the same bytes for
// every block they take on, blocks outside their exact range left to the plain routine, and
// whole pictures of every sampling decoded to the same bytes either way.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <string.h>

#include <random>

#include "jpegdec.h"
#include "jpegenc.h"
#include "jpegidct.h"
#include "jpegpeer.h"

namespace {

// Turns the vector paths off for one scope.
struct PlainOnly {
    int was = ImgJpeg_SetVectorPaths(0);
    ~PlainOnly() { ImgJpeg_SetVectorPaths(was); }
};

struct Block {
    int16_t coef[64];
    uint16_t quant[64];
};

// The plain routine's output, through the dispatching entry with the vector paths off.
std::vector<uint8_t> plainIdct(const Block &b)
{
    alignas(16) uint8_t arena[IMG_JPEG_ARENA_SIZE];
    ImgJpegArena_Init(arena, sizeof arena);
    std::vector<uint8_t> out(64, 0xA5);
    PlainOnly plain;
    EXPECT_EQ(ImgJpegIdct_Accurate8x8(b.quant, b.coef, out.data(), arena), 1);
    return out;
}

enum Expect { TAKES, LEAVES, EITHER };

struct BlockCase {
    const char *name;
    Expect expect;                              // whether the vector form takes the block on
    void (*make)(std::mt19937 &rng, Block &b);
};

void stdQuant(std::mt19937 &rng, Block &b)
{
    const int scale = 1 + (int)(rng() % 8);
    for (int i = 0; i < 64; ++i)
        b.quant[i] = (uint16_t)(1 + (i * 7 + 3) % 40 * scale / 4);
}

const BlockCase kBlocks[] = {
    // what photographs hold: a few large low frequencies, small high ones, many zeros
    {"photo-like", TAKES, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         for (int i = 0; i < 64; ++i) {
             const int row = i / 8, col = i % 8, span = 1024 >> (row + col < 10 ? (row + col) / 2 : 5);
             b.coef[i] = rng() % 3 ? 0 : (int16_t)((int)(rng() % (2 * span + 1)) - span);
             b.coef[i] = (int16_t)(b.coef[i] / b.quant[i]);
         }
     }},
    {"DC only", TAKES, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         memset(b.coef, 0, sizeof b.coef);
         const int lim = 8191 / b.quant[0];
         b.coef[0] = (int16_t)((int)(rng() % (2 * lim + 1)) - lim);
     }},
    {"one coefficient anywhere", TAKES, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         memset(b.coef, 0, sizeof b.coef);
         b.coef[rng() % 64] = (int16_t)((int)(rng() % 81) - 40);
     }},
    // a saturating sample level either way: far below black and far above white, and the
    // range limit's wrap past 512 levels
    {"levels far outside 0..255", TAKES, [](std::mt19937 &rng, Block &b) {
         for (int i = 0; i < 64; ++i)
             b.quant[i] = 1;
         memset(b.coef, 0, sizeof b.coef);
         b.coef[0] = (int16_t)((int)(rng() % 12001) - 6000);
         b.coef[1 + rng() % 63] = (int16_t)((int)(rng() % 2001) - 1000);
     }},
    {"every 16-bit product, table of ones", EITHER, [](std::mt19937 &rng, Block &b) {
         for (int i = 0; i < 64; ++i) {
             b.quant[i] = 1;
             b.coef[i] = (int16_t)rng();
         }
     }},
    {"extreme products that still fit", EITHER, [](std::mt19937 &rng, Block &b) {
         for (int i = 0; i < 64; ++i) {
             b.quant[i] = (uint16_t)(1 + rng() % 4);
             const int lim = 32767 / b.quant[i];
             b.coef[i] = rng() % 2 ? (int16_t)lim : (int16_t)-lim;
         }
     }},
    {"a product beyond 16 bits", LEAVES, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         memset(b.coef, 0, sizeof b.coef);
         const int at = (int)(rng() % 64);
         b.quant[at] = 200;
         b.coef[at] = (int16_t)(rng() % 2 ? 200 : -200);
     }},
    {"a table entry above 32767", LEAVES, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         memset(b.coef, 0, sizeof b.coef);
         b.quant[rng() % 64] = (uint16_t)(32768 + rng() % 32768);
     }},
    {"column sums beyond 16 bits", LEAVES, [](std::mt19937 &, Block &b) {
         for (int i = 0; i < 64; ++i) {
             b.quant[i] = 1;
             b.coef[i] = i % 8 == 0 ? 20000 : 0;
         }
     }},
    {"hostile: any coefficient, any table", EITHER, [](std::mt19937 &rng, Block &b) {
         for (int i = 0; i < 64; ++i) {
             b.quant[i] = (uint16_t)rng();
             b.coef[i] = (int16_t)rng();
         }
     }},
};

TEST(JpegVector, AccurateIdctEqualsThePlainRoutine)
{
#if !defined(__SSE2__)
    GTEST_SKIP() << "this machine's build has no vector form of the transform (SSE2 only)";
#endif
    for (const BlockCase &k : kBlocks) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(1234);
        int taken = 0;
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            Block b;
            k.make(rng, b);
            const std::vector<uint8_t> want = plainIdct(b);
            std::vector<uint8_t> got(64, 0x5A);
            if (!ImgJpegIdct_Accurate8x8Vector(b.quant, b.coef, got.data())) {
                ASSERT_EQ(got, std::vector<uint8_t>(64, 0x5A)) << "a refused block is left unwritten";
                continue;
            }
            ++taken;
            ASSERT_EQ(got, want) << "block " << i;
            // the dispatching entry gives the same bytes with the vector paths on
            alignas(16) uint8_t arena[IMG_JPEG_ARENA_SIZE];
            ImgJpegArena_Init(arena, sizeof arena);
            std::vector<uint8_t> viaEntry(64, 0);
            ASSERT_EQ(ImgJpegIdct_Accurate8x8(b.quant, b.coef, viaEntry.data(), arena), 1);
            ASSERT_EQ(viaEntry, want);
        }
        if (k.expect == TAKES) {
            EXPECT_EQ(taken, n);
        } else if (k.expect == LEAVES) {
            EXPECT_EQ(taken, 0);
        }
    }
}

// Colour conversion of whole MCUs: every pair of chroma values, at luma levels that reach
// both clamps, for each sampling, against the table-driven loop.
TEST(JpegVector, ColourConversionEqualsTheTables)
{
#if !defined(__SSE2__)
    GTEST_SKIP() << "this machine's build has no vector form of the colour conversion (SSE2 only)";
#endif
    ImgJpegYccTables *tables = ImgJpegYccTables_Create();
    ASSERT_NE(tables, nullptr);
    ImgJpegYccTables_SetStandard(tables);
    struct Sampling {
        const char *name;
        int type, blocksX, blocksY;
    };
    const Sampling samplings[] = {{"4:2:0", 1, 2, 2}, {"4:2:2", 2, 2, 1}, {"4:4:0", 3, 1, 2}, {"4:4:4", 4, 1, 1}};
    for (const Sampling &k : samplings) {
        SCOPED_TRACE(k.name);
        ImgJpegDecState st = {};
        st.reductionX = st.reductionY = 1;
        st.samplingType = k.type;
        st.maxH = k.blocksX;
        st.maxV = k.blocksY;
        st.colour = tables;
        const int w = 8 * k.blocksX, h = 8 * k.blocksY, luma = 64 * k.blocksX * k.blocksY;
        std::vector<uint8_t> samples((size_t)luma + 128);
        int taken = 0;
        // 1024 MCUs walk every (Cb, Cr) pair at least once across the 64 chroma positions
        for (int m = 0; m < 1024; ++m) {
            for (int i = 0; i < luma; ++i)
                samples[(size_t)i] = (uint8_t)((m * 37 + i * 11) % 256);
            for (int i = 0; i < 64; ++i) {
                const int pair = m * 64 + i;
                samples[(size_t)luma + i] = (uint8_t)(pair & 255);
                samples[(size_t)luma + 64 + i] = (uint8_t)((pair >> 8) & 255);
            }
            std::vector<uint8_t> a((size_t)h * w * 3, 1), b((size_t)h * w * 3, 2);
            std::vector<uint8_t *> ra, rb;
            for (int y = 0; y < h; ++y) {
                ra.push_back(a.data() + (size_t)y * w * 3);
                rb.push_back(b.data() + (size_t)y * w * 3);
            }
            taken += ImgJpegDec_McuToBgrVector(samples.data(), k.type, ra.data(), h, w);
            {
                PlainOnly plain;
                ASSERT_EQ(ImgJpegDec_McuToBgr(&st, samples.data(), rb.data(), h, w), 1);
            }
            ASSERT_EQ(a, b) << "MCU " << m;
            // an MCU cut at the picture's edge is left to the loop
            ASSERT_EQ(ImgJpegDec_McuToBgrVector(samples.data(), k.type, ra.data(), h - 1, w), 0);
            ASSERT_EQ(ImgJpegDec_McuToBgrVector(samples.data(), k.type, ra.data(), h, w - 1), 0);
        }
        EXPECT_EQ(taken, 1024);
    }
    ImgJpegYccTables_Free(tables);
}

// Whole pictures: the same bytes with and without the vector paths.
std::vector<uint8_t> decodeAll(const std::vector<uint8_t> &jpeg, int reduction, int32_t size[2])
{
    ImgJpegDecoder dec = {};
    ImgJpegIoOptions opt = {};
    std::vector<uint8_t> buf;
    if (ImgJpegDec_InitMemory(&dec, jpeg.data(), (int32_t)jpeg.size(), &opt) != 0)
        return buf;
    ImgJpegDec_SetOptions(&dec, 1, 0);
    int32_t scale[2] = {reduction, reduction};
    ImgJpegDec_SetScale(&dec, scale);
    ImgJpegDec_GetOutputSize(&dec, size);
    int32_t rect[4] = {0, 0, size[0], size[1]};
    const int stride = (size[0] * 3 + 3) & ~3;
    buf.assign((size_t)stride * size[1] + 4, 0);
    if (ImgJpegDec_DecodeRegion(&dec, rect, buf.data(), size[0], size[1], stride) != 0)
        buf.clear();
    ImgJpegDec_Release(&dec);
    return buf;
}

TEST(JpegVector, WholePicturesOfEverySamplingDecodeToTheSameBytes)
{
    if (!peerToolsPresent())
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    struct Fixture {
        int w, h, channels;
        const char *options;
    };
    const Fixture fixtures[] = {
        {64, 48, 3, "-sample 1x1 -quality 90"},                  // 4:4:4
        {66, 50, 3, "-sample 2x1 -quality 75"},                  // 4:2:2
        {67, 45, 3, "-sample 2x2 -quality 85"},                  // 4:2:0, odd sizes
        {33, 17, 3, "-sample 1x2 -quality 100"},
        {37, 29, 1, "-grayscale -quality 85"},                   // grey, odd sizes
        {100, 75, 3, "-sample 2x2 -quality 30 -restart 1"},       // restart intervals
        {100, 75, 3, "-sample 2x1 -quality 80 -restart 3B"},
        {40, 40, 1, "-grayscale -quality 10 -baseline -restart 2B"},
        {1, 1, 3, "-sample 2x2 -quality 75"},
        {48, 32, 3, "-sample 2x2 -quality 100 -qslots 1,0,0"},
    };
    PeerDir dir;
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(std::string(f.options) + " " + std::to_string(f.w) + "x" + std::to_string(f.h));
        const std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(f.w, f.h, f.channels, 99), f.options);
        ASSERT_FALSE(jpeg.empty());
        for (int reduction : {1, 2}) {
            int32_t a[2] = {0, 0}, b[2] = {0, 0};
            const std::vector<uint8_t> vec = decodeAll(jpeg, reduction, a);
            std::vector<uint8_t> plain;
            {
                PlainOnly off;
                plain = decodeAll(jpeg, reduction, b);
            }
            ASSERT_FALSE(vec.empty());
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[1], b[1]);
            EXPECT_TRUE(vec == plain) << "reduction " << reduction;
        }
    }
}

// The encoder on blue-green-red (or grey) rows in bands of 16, as the codec plug-in feeds it.
std::vector<uint8_t> encode(const Picture &p, int quality, int sampling)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    const int grey = p.channels == 1;
    int r = ImgJpegEnc_OpenStream(&enc, s, &mode, 100, p.width, p.height, grey ? 1 : 4, sampling, quality, 0);
    if (!r)
        r = ImgJpegEnc_WriteHeaders(&enc);
    const int stride = (p.width * p.channels + 3) & ~3;
    std::vector<uint8_t> band((size_t)stride * 16, 0);
    for (int y0 = 0; !r && y0 < p.height; y0 += 16) {
        const int rows = p.height - y0 < 16 ? p.height - y0 : 16;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int c = 0; c < p.channels; ++c)
                    band[(size_t)y * stride + x * p.channels + c] = p.at(x, y0 + y, grey ? 0 : 2 - c);
        r = ImgJpegEnc_WritePixels(&enc, band.data(), p.width, rows, stride);
    }
    const int f = ImgJpegEnc_Finish(&enc);
    std::vector<uint8_t> out = r || f ? std::vector<uint8_t>() : streamBytes(s);
    ImgStream_Close(s);
    return out;
}

// Quantising by multiplication gives the files division gave, at every quality (both DCTs)
// and sampling.
TEST(JpegVector, EncodedFilesEqualThePlainRoutines)
{
    struct Case {
        int w, h, channels, sampling;
    };
    const Case cases[] = {{64, 48, 3, 4}, {67, 45, 3, 1}, {66, 50, 3, 2}, {33, 17, 3, 3}, {37, 29, 1, 1}, {1, 1, 3, 1}};
    for (const Case &c : cases) {
        const Picture src = makePicture(c.w, c.h, c.channels, 7);
        for (int q : {1, 10, 25, 50, 75, 85, 90, 91, 95, 100}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " sampling " + std::to_string(c.sampling) +
                         " quality " + std::to_string(q));
            const std::vector<uint8_t> fast = encode(src, q, c.sampling);
            std::vector<uint8_t> plain;
            {
                PlainOnly off;
                plain = encode(src, q, c.sampling);
            }
            ASSERT_FALSE(fast.empty());
            EXPECT_TRUE(fast == plain);
        }
    }
}

} // namespace
