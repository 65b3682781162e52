// The vector forms of the codec's transforms against the plain routines: the same bytes for
// every block they take on, blocks outside their exact range left to the plain routine, and
// whole pictures of every sampling decoded to the same bytes either way.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "imgstream.h"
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

// The fast forms up to one register width (the AVX2 ones run only where the processor has them).
struct VectorLevel {
    int was;
    explicit VectorLevel(int level) : was(ImgJpeg_SetVectorPaths(level)) {}
    ~VectorLevel() { ImgJpeg_SetVectorPaths(was); }
};

const int kVectorLevels[] = {IMG_JPEG_VECTOR_SSE2, IMG_JPEG_VECTOR_AVX2};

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
    Expect reduced;                             // the same for the 4x4 and 2x2 outputs' (some rows take no part)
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
    {"photo-like", TAKES, TAKES, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         for (int i = 0; i < 64; ++i) {
             const int row = i / 8, col = i % 8, span = 1024 >> (row + col < 10 ? (row + col) / 2 : 5);
             b.coef[i] = rng() % 3 ? 0 : (int16_t)((int)(rng() % (2 * span + 1)) - span);
             b.coef[i] = (int16_t)(b.coef[i] / b.quant[i]);
         }
     }},
    {"DC only", TAKES, EITHER, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         memset(b.coef, 0, sizeof b.coef);
         const int lim = 8191 / b.quant[0];
         b.coef[0] = (int16_t)((int)(rng() % (2 * lim + 1)) - lim);
     }},
    {"one coefficient anywhere", TAKES, TAKES, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         memset(b.coef, 0, sizeof b.coef);
         b.coef[rng() % 64] = (int16_t)((int)(rng() % 81) - 40);
     }},
    // a saturating sample level either way: far below black and far above white, and the
    // range limit's wrap past 512 levels
    {"levels far outside 0..255", TAKES, EITHER, [](std::mt19937 &rng, Block &b) {
         for (int i = 0; i < 64; ++i)
             b.quant[i] = 1;
         memset(b.coef, 0, sizeof b.coef);
         b.coef[0] = (int16_t)((int)(rng() % 12001) - 6000);
         b.coef[1 + rng() % 63] = (int16_t)((int)(rng() % 2001) - 1000);
     }},
    {"every 16-bit product, table of ones", EITHER, EITHER, [](std::mt19937 &rng, Block &b) {
         for (int i = 0; i < 64; ++i) {
             b.quant[i] = 1;
             b.coef[i] = (int16_t)rng();
         }
     }},
    {"extreme products that still fit", EITHER, EITHER, [](std::mt19937 &rng, Block &b) {
         for (int i = 0; i < 64; ++i) {
             b.quant[i] = (uint16_t)(1 + rng() % 4);
             const int lim = 32767 / b.quant[i];
             b.coef[i] = rng() % 2 ? (int16_t)lim : (int16_t)-lim;
         }
     }},
    {"a product beyond 16 bits", LEAVES, EITHER, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         memset(b.coef, 0, sizeof b.coef);
         const int at = (int)(rng() % 64);
         b.quant[at] = 200;
         b.coef[at] = (int16_t)(rng() % 2 ? 200 : -200);
     }},
    {"a table entry above 32767", LEAVES, EITHER, [](std::mt19937 &rng, Block &b) {
         stdQuant(rng, b);
         memset(b.coef, 0, sizeof b.coef);
         b.quant[rng() % 64] = (uint16_t)(32768 + rng() % 32768);
     }},
    {"column sums beyond 16 bits", LEAVES, LEAVES, [](std::mt19937 &, Block &b) {
         for (int i = 0; i < 64; ++i) {
             b.quant[i] = 1;
             b.coef[i] = i % 8 == 0 ? 20000 : 0;
         }
     }},
    {"hostile: any coefficient, any table", EITHER, EITHER, [](std::mt19937 &rng, Block &b) {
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

// The 4x4 and 2x2 outputs (a picture decoded at half and quarter size): the vector forms'
// samples are the plain routines' for every kind of block they take on, and a block they refuse
// is left unwritten.
TEST(JpegVector, ReducedIdctsEqualThePlainRoutines)
{
#if !defined(__SSE2__)
    GTEST_SKIP() << "this machine's build has no vector form of the transform (SSE2 only)";
#endif
    struct Reduced {
        const char *name;
        size_t samples;
        void (*plain)(const int32_t *, const int16_t *, uint8_t *);
        int (*vector)(const int32_t *, const int16_t *, uint8_t *);
    };
    const Reduced sizes[] = {{"4x4", 16, ImgJpegIdct_4x4, ImgJpegIdct_4x4Vector},
                             {"2x2", 4, ImgJpegIdct_2x2, ImgJpegIdct_2x2Vector}};
    for (const Reduced &z : sizes)
        for (const BlockCase &k : kBlocks) {
            SCOPED_TRACE(std::string(z.name) + " " + k.name);
            std::mt19937 rng(99);
            int taken = 0;
            const int n = 20000;
            for (int i = 0; i < n; ++i) {
                Block b;
                k.make(rng, b);
                int32_t mult[64];
                for (int j = 0; j < 64; ++j)
                    mult[j] = b.quant[j];
                std::vector<uint8_t> want(z.samples, 0xA5), got(z.samples, 0x5A);
                z.plain(mult, b.coef, want.data());
                if (!z.vector(mult, b.coef, got.data())) {
                    ASSERT_EQ(got, std::vector<uint8_t>(z.samples, 0x5A)) << "a refused block is left unwritten";
                    continue;
                }
                ++taken;
                ASSERT_EQ(got, want) << "block " << i;
            }
            if (k.reduced == TAKES) {
                EXPECT_EQ(taken, n);
            } else if (k.reduced == LEAVES) {
                EXPECT_EQ(taken, 0);
            }
        }
}

// Two blocks of one table at once (AVX2): each half is the plain routine's; a pair with a block
// the vector form leaves, in either place, is refused unwritten (and decoded block by block); and with the vector paths held
// to SSE2 no pair is taken.
TEST(JpegVector, AccurateIdctPairsEqualThePlainRoutine)
{
    if (!ImgJpeg_WideVectors())
        GTEST_SKIP() << "this processor (or build) has no AVX2 form of the transform";
    for (const BlockCase &k : kBlocks) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(4321);
        int taken = 0;
        const int n = 5000;
        for (int i = 0; i < n; ++i) {
            Block pair[2];
            const int own = i % 2;   // the case's block first or second, beside one of small values
            k.make(rng, pair[own]);
            memcpy(pair[1 - own].quant, pair[own].quant, sizeof pair[own].quant);
            for (int16_t &c : pair[1 - own].coef)
                c = rng() % 4 ? 0 : (int16_t)((int)(rng() % 9) - 4);
            int16_t coef[128];
            memcpy(coef, pair[0].coef, sizeof pair[0].coef);
            memcpy(coef + 64, pair[1].coef, sizeof pair[1].coef);
            std::vector<uint8_t> got(128, 0x5A);
            {
                VectorLevel narrow(IMG_JPEG_VECTOR_SSE2);
                ASSERT_EQ(ImgJpegIdct_Accurate8x8PairVector(pair[0].quant, coef, got.data()), 0);
            }
            if (!ImgJpegIdct_Accurate8x8PairVector(pair[0].quant, coef, got.data())) {
                ASSERT_EQ(got, std::vector<uint8_t>(128, 0x5A)) << "a refused pair is left unwritten";
                continue;
            }
            ++taken;
            for (int h = 0; h < 2; ++h)
                ASSERT_EQ(std::vector<uint8_t>(got.begin() + 64 * h, got.begin() + 64 * (h + 1)), plainIdct(pair[h]))
                    << "pair " << i << ", block " << h;
            // the same two blocks anywhere, the second first, each into its own place
            std::vector<uint8_t> first(64, 0x5A), second(64, 0x5A);
            ASSERT_EQ(ImgJpegIdct_Accurate8x8TwoVector(pair[0].quant, pair[1].coef, pair[0].coef, first.data(),
                                                       second.data()), 1);
            ASSERT_EQ(first, plainIdct(pair[1])) << "pair " << i;
            ASSERT_EQ(second, plainIdct(pair[0])) << "pair " << i;
        }
        if (k.expect == TAKES) {
            EXPECT_EQ(taken, n);
        } else if (k.expect == LEAVES) {
            EXPECT_EQ(taken, 0);
        }
    }
}

// Blocks with no AC coefficient come out as one level without the transform: every DC value under
// tables small and large, alone and in pairs (both such blocks, or one beside a block with AC
// terms), and at the reduced sizes, against the plain routines; the DC terms whose column results
// leave 16 bits (the reduced forms' limits) are refused.
TEST(JpegVector, DcOnlyBlocksEqualThePlainRoutine)
{
    const uint16_t divisors[] = {1, 2, 3, 8, 16, 255, 4095, 32767, 40000};
    for (uint16_t q0 : divisors) {
        SCOPED_TRACE("DC divisor " + std::to_string(q0));
        for (int dc = -32768; dc <= 32767; dc += dc > -300 && dc < 300 ? 1 : 13) {
            Block pair[2];
            for (Block &b : pair) {
                memset(b.coef, 0, sizeof b.coef);
                for (int i = 0; i < 64; ++i)
                    b.quant[i] = (uint16_t)(1 + i % 7);
                b.quant[0] = q0;
            }
            pair[0].coef[0] = (int16_t)dc;
            pair[1].coef[0] = (int16_t)(-dc / 3);
            const int64_t product = (int64_t)dc * q0;
            const bool fits = q0 <= 32767 && 4 * product >= -32768 && 4 * product <= 32767;
            std::vector<uint8_t> got(64, 0x5A);
            const int taken = ImgJpegIdct_Accurate8x8Vector(pair[0].quant, pair[0].coef, got.data());
            ASSERT_EQ(taken, fits ? 1 : 0) << "DC " << dc;
            ASSERT_EQ(got, taken ? plainIdct(pair[0]) : std::vector<uint8_t>(64, 0x5A)) << "DC " << dc;
            // the reduced outputs, within their limits
            int32_t mult[64];
            for (int j = 0; j < 64; ++j)
                mult[j] = pair[0].quant[j];
            const struct {
                size_t samples;
                int64_t limit;
                void (*plain)(const int32_t *, const int16_t *, uint8_t *);
                int (*vector)(const int32_t *, const int16_t *, uint8_t *);
            } reduced[] = {{16, 28000, ImgJpegIdct_4x4, ImgJpegIdct_4x4Vector},
                           {4, 25000, ImgJpegIdct_2x2, ImgJpegIdct_2x2Vector}};
            for (const auto &z : reduced) {
                std::vector<uint8_t> want(z.samples, 0xA5), small(z.samples, 0x5A);
                z.plain(mult, pair[0].coef, want.data());
                const int within = q0 <= 32767 && 4 * product >= -z.limit && 4 * product <= z.limit;
                ASSERT_EQ(z.vector(mult, pair[0].coef, small.data()), within) << "DC " << dc << ", " << z.samples;
                ASSERT_EQ(small, within ? want : std::vector<uint8_t>(z.samples, 0x5A)) << "DC " << dc;
            }
            if (!ImgJpeg_WideVectors())
                continue;
            for (int withAc = 0; withAc < 2; ++withAc) {
                pair[1].coef[9] = (int16_t)withAc;
                std::vector<uint8_t> first(64, 0x5A), second(64, 0x5A);
                const int both = ImgJpegIdct_Accurate8x8TwoVector(pair[0].quant, pair[0].coef, pair[1].coef,
                                                                  first.data(), second.data());
                if (!both) {
                    ASSERT_FALSE(fits) << "DC " << dc;
                    ASSERT_EQ(first, std::vector<uint8_t>(64, 0x5A)) << "a refused pair is left unwritten";
                    continue;
                }
                ASSERT_EQ(first, plainIdct(pair[0])) << "DC " << dc << ", AC beside " << withAc;
                ASSERT_EQ(second, plainIdct(pair[1])) << "DC " << dc << ", AC beside " << withAc;
            }
        }
    }
}

// Colour conversion of whole MCUs at full size (eight pixels a register or sixteen) and at half
// size (eight, for the samplings that halve chroma across): every pair of chroma values, at luma
// levels that reach both clamps, for each sampling, against the table-driven loop, writing no
// byte beyond the MCU's rows; an MCU the picture cuts is left to the loop.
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
    for (int reduction : {1, 2})
        for (const Sampling &k : samplings) {
            SCOPED_TRACE(std::string(k.name) + " reduced by " + std::to_string(reduction));
            ImgJpegDecState st = {};
            st.reductionX = st.reductionY = reduction;
            st.samplingType = k.type;
            st.maxH = k.blocksX;
            st.maxV = k.blocksY;
            st.colour = tables;
            const int d = 8 / reduction, chroma = d * d, w = d * k.blocksX, h = d * k.blocksY;
            const int luma = chroma * k.blocksX * k.blocksY, mcus = 65536 / chroma;
            std::vector<uint8_t> samples((size_t)luma + 2 * chroma);
            const auto convert = [&](uint8_t **rows, int nrows, int ncols) {
                return reduction == 1 ? ImgJpegDec_McuToBgrVector(samples.data(), k.type, rows, nrows, ncols)
                                      : ImgJpegDec_McuToBgrVectorHalf(samples.data(), k.type, rows, nrows, ncols);
            };
            const bool takes = reduction == 1 || k.type == 1 || k.type == 2;
            int taken = 0;
            // the MCUs walk every (Cb, Cr) pair once across the chroma positions
            for (int m = 0; m < mcus; ++m) {
                for (int i = 0; i < luma; ++i)
                    samples[(size_t)i] = (uint8_t)((m * 37 + i * 11) % 256);
                for (int i = 0; i < chroma; ++i) {
                    const int pair = m * chroma + i;
                    samples[(size_t)(luma + i)] = (uint8_t)(pair & 255);
                    samples[(size_t)(luma + chroma + i)] = (uint8_t)((pair >> 8) & 255);
                }
                std::vector<uint8_t> a((size_t)h * w * 3, 1), b((size_t)h * w * 3, 2);
                std::vector<uint8_t *> ra, rb;
                for (int y = 0; y < h; ++y) {
                    ra.push_back(a.data() + (size_t)y * w * 3);
                    rb.push_back(b.data() + (size_t)y * w * 3);
                }
                {
                    PlainOnly plain;
                    ASSERT_EQ(ImgJpegDec_McuToBgr(&st, samples.data(), rb.data(), h, w), 1);
                }
                for (int level : kVectorLevels) {
                    VectorLevel only(level);
                    std::fill(a.begin(), a.end(), 1);
                    const int got = convert(ra.data(), h, w);
                    taken += got;
                    if (got) {
                        ASSERT_EQ(a, b) << "MCU " << m << ", level " << level;
                    }
                    // through the dispatching entry
                    std::fill(a.begin(), a.end(), 1);
                    ASSERT_EQ(ImgJpegDec_McuToBgr(&st, samples.data(), ra.data(), h, w), 1);
                    ASSERT_EQ(a, b) << "MCU " << m << ", level " << level;
                }
                ASSERT_EQ(convert(ra.data(), h - 1, w), 0);
                ASSERT_EQ(convert(ra.data(), h, w - 1), 0);
            }
            EXPECT_EQ(taken, takes ? 2 * mcus : 0);
        }
    ImgJpegYccTables_Free(tables);
}

// Two 4:4:4 MCUs side by side as rows of sixteen pixels (eight at half size): every pair of chroma
// values, at luma levels that reach both clamps, against the table-driven loop on each MCU,
// writing no byte beyond the rows; anything but two whole MCUs is refused, and so is the full
// size without AVX2.
TEST(JpegVector, ColourConversionOfMcuPairsEqualsTheTables)
{
    ImgJpegYccTables *tables = ImgJpegYccTables_Create();
    ASSERT_NE(tables, nullptr);
    ImgJpegYccTables_SetStandard(tables);
    for (int reduction : {1, 2}) {
        SCOPED_TRACE("reduced by " + std::to_string(reduction));
        ImgJpegDecState st = {};
        st.reductionX = st.reductionY = reduction;
        st.samplingType = 4;
        st.maxH = st.maxV = 1;
        st.colour = tables;
        const int d = 8 / reduction, size = d * d, stride = 2 * d * 3 + 5;
        std::vector<uint8_t> samples((size_t)2 * 3 * size);
        for (int m = 0; m < 65536 / (2 * size); ++m) {
            // each MCU of the pair takes chroma pairs of its own
            for (int half = 0; half < 2; ++half) {
                uint8_t *mcu = samples.data() + 3 * size * half;
                for (int i = 0; i < size; ++i) {
                    const int pair = (2 * m + half) * size + i;
                    mcu[i] = (uint8_t)((m * 37 + i * 11 + half * 101) % 256);
                    mcu[size + i] = (uint8_t)(pair & 255);
                    mcu[2 * size + i] = (uint8_t)((pair >> 8) & 255);
                }
            }
            std::vector<uint8_t> a((size_t)d * stride, 1), b((size_t)d * stride, 1);
            std::vector<uint8_t *> ra, rb, rb2;
            for (int y = 0; y < d; ++y) {
                ra.push_back(a.data() + (size_t)y * stride);
                rb.push_back(b.data() + (size_t)y * stride);
                rb2.push_back(b.data() + (size_t)y * stride + 3 * d);
            }
            {
                PlainOnly plain;
                ASSERT_EQ(ImgJpegDec_McuToBgr(&st, samples.data(), rb.data(), d, d), 1);
                ASSERT_EQ(ImgJpegDec_McuToBgr(&st, samples.data() + 3 * size, rb2.data(), d, d), 1);
            }
            ASSERT_EQ(ImgJpegDec_McuPairToBgrVector(samples.data(), 4, ra.data(), d - 1, 2 * d), 0);
            ASSERT_EQ(ImgJpegDec_McuPairToBgrVector(samples.data(), 4, ra.data(), d, 2 * d - 1), 0);
            ASSERT_EQ(ImgJpegDec_McuPairToBgrVector(samples.data(), 2, ra.data(), d, 2 * d), 0);
            for (int level : kVectorLevels) {
                VectorLevel only(level);
                const bool takes = reduction == 2 || (level == IMG_JPEG_VECTOR_AVX2 && ImgJpeg_WideVectors());
                std::fill(a.begin(), a.end(), 1);
                ASSERT_EQ(ImgJpegDec_McuPairToBgrVector(samples.data(), 4, ra.data(), d, 2 * d), takes ? 1 : 0);
                if (takes) {
                    ASSERT_EQ(a, b) << "MCUs " << 2 * m << " and " << 2 * m + 1 << ", level " << level;
                }
            }
        }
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

// Whole pictures of every sampling and grey, at odd sizes and with restart intervals, decode to
// the plain routines' bytes at each vector level (one block a register, or two).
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
        {72, 41, 3, "-sample 1x1 -quality 75"},                  // an odd count of MCUs across, cut rows
        {77, 33, 3, "-sample 1x1 -quality 100 -restart 1"},      // a cut column, a restart every MCU
        {56, 24, 3, "-sample 1x1 -quality 80 -restart 3B -qslots 0,1,0"},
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
            int32_t b[2] = {0, 0};
            std::vector<uint8_t> plain;
            {
                PlainOnly off;
                plain = decodeAll(jpeg, reduction, b);
            }
            ASSERT_FALSE(plain.empty());
            for (int level : kVectorLevels) {
                VectorLevel only(level);
                int32_t a[2] = {0, 0};
                const std::vector<uint8_t> vec = decodeAll(jpeg, reduction, a);
                EXPECT_EQ(a[0], b[0]);
                EXPECT_EQ(a[1], b[1]);
                EXPECT_TRUE(vec == plain) << "reduction " << reduction << ", level " << level;
            }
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

// Quantising by multiplication, the vector transforms (one block a register, or two) and the
// vector Huffman coder give the files the plain routines gave, at every quality (both DCTs) and
// sampling.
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
            std::vector<uint8_t> plain;
            {
                PlainOnly off;
                plain = encode(src, q, c.sampling);
            }
            ASSERT_FALSE(plain.empty());
            for (int level : kVectorLevels) {
                VectorLevel only(level);
                EXPECT_TRUE(encode(src, q, c.sampling) == plain) << "level " << level;
            }
        }
    }
}

} // namespace

namespace {

// The plain accurate (or fast) DCT and quantiser on one block: the transform, then the rounding
// division.
std::vector<int16_t> plainQuantise(const uint8_t *samples, const int32_t *div, bool accurate = true)
{
    int32_t work[64];
    for (int j = 0; j < 64; ++j)
        work[j] = samples[j] - 128;
    if (accurate)
        ImgJpegEnc_ForwardDctAccurate(work);
    else
        ImgJpegEnc_ForwardDct(work);
    std::vector<int16_t> out(64);
    for (int j = 0; j < 64; ++j) {
        const int32_t x = work[j], d = div[j], t = (x < 0 ? -x : x) + (d >> 1), mag = t >= d ? t / d : 0;
        out[j] = (int16_t)(x < 0 ? -mag : mag);
    }
    return out;
}

// Samples that drive each frequency to its extremes: black and white after the signs of one
// basis function, or of its negation.
void basisBlock(int u, int v, bool negate, uint8_t *out)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const double b = cos((2 * x + 1) * u * M_PI / 16) * cos((2 * y + 1) * v * M_PI / 16);
            out[8 * y + x] = (b >= 0) != negate ? 255 : 0;
        }
}

} // namespace

// Every block the encoder can meet (any samples) with every divisor the accurate tables make
// (quantisation values 1 to 65535, times eight) and the clamped 1: the vector transforms, the
// accurate and the fast one, and the quantiser give the plain routines' coefficients, one block
// a register or two.
TEST(JpegVector, ForwardDctsEqualThePlainRoutines)
{
#if !defined(__SSE2__)
    GTEST_SKIP() << "this machine's build has no vector form of the forward transform (SSE2 only)";
#endif
    std::mt19937 rng(77);
    std::vector<std::vector<uint8_t>> blocks;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
            for (bool neg : {false, true}) {
                blocks.emplace_back(64);
                basisBlock(u, v, neg, blocks.back().data());
            }
    for (int level : {0, 1, 127, 128, 254, 255})
        blocks.emplace_back(64, (uint8_t)level);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> b(64);
        const int kind = i % 3;
        for (int j = 0; j < 64; ++j)
            b[(size_t)j] = kind == 0 ? (uint8_t)rng() : kind == 1 ? (rng() % 2 ? 255 : 0)
                                                                 : (uint8_t)(100 + j + (int)(rng() % 9));
        blocks.push_back(b);
    }
    std::vector<std::vector<int32_t>> tables;
    for (int q : {1, 2, 3, 7, 16, 99, 255, 1000, 4095, 32767, 65535}) {
        tables.emplace_back(64, q << 3);
    }
    tables.emplace_back(64, 1);
    for (int i = 0; i < 20; ++i) {
        std::vector<int32_t> t(64);
        for (int &d : t)
            d = (int)(1 + rng() % (i < 10 ? 255 : 65535)) << 3;
        tables.push_back(t);
    }
    // runs of three blocks: the wide form takes two at once, the one left over goes alone
    for (bool accurate : {true, false})
        for (int level : kVectorLevels) {
            VectorLevel only(level);
            for (const std::vector<int32_t> &div : tables)
                for (size_t i = 0; i < blocks.size(); i += 3) {
                    const size_t n = std::min<size_t>(3, blocks.size() - i);
                    std::vector<uint8_t> run;
                    for (size_t k = 0; k < n; ++k)
                        run.insert(run.end(), blocks[i + k].begin(), blocks[i + k].end());
                    std::vector<int16_t> got(64 * n, 0x5A5A);
                    ASSERT_EQ(accurate ? ImgJpegEnc_QuantiseAccurateVector(run.data(), div.data(), got.data(), (int)n)
                                       : ImgJpegEnc_QuantiseFastVector(run.data(), div.data(), got.data(), (int)n),
                              1);
                    for (size_t k = 0; k < n; ++k)
                        ASSERT_EQ(std::vector<int16_t>(got.begin() + 64 * (long)k, got.begin() + 64 * (long)(k + 1)),
                                  plainQuantise(blocks[i + k].data(), div.data(), accurate))
                            << (accurate ? "accurate" : "fast") << ", level " << level << ", block " << i + k
                            << ", divisor " << div[0];
                }
        }
}

// A whole MCU of blue-green-red pixels: the vector fetch's Y, Cb and Cr blocks (four pixels a
// register or eight) are the tables', for each sampling, over pixels that reach every byte value in each channel; an MCU the picture
// cuts is left to the plain fetch.
TEST(JpegVector, BgrFetchEqualsTheTables)
{
#if !defined(__SSE2__)
    GTEST_SKIP() << "this machine's build has no vector form of the colour fetch (SSE2 only)";
#endif
    struct Sampling {
        const char *name;
        int mode, w, h;
    };
    const Sampling samplings[] = {{"4:2:0", 1, 16, 16}, {"4:2:2", 2, 16, 8}, {"4:4:0", 3, 8, 16}, {"4:4:4", 4, 8, 8}};
    std::mt19937 rng(5);
    for (const Sampling &k : samplings) {
        SCOPED_TRACE(k.name);
        ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
        ImgJpegEncoder enc = {};
        ImgJpegIoOptions mode = {};
        ASSERT_EQ(ImgJpegEnc_OpenStream(&enc, s, &mode, 100, 64, 64, 4, k.mode, 75, 0), 0);
        // rows exactly as long as the MCU: a read past a row's last pixel shows under the sanitizer
        std::vector<std::vector<uint8_t>> rows((size_t)k.h);
        for (int m = 0; m < 600; ++m) {
            std::vector<const uint8_t *> ptr;
            for (int y = 0; y < k.h; ++y) {
                rows[(size_t)y].resize((size_t)k.w * 3);
                for (int i = 0; i < k.w * 3; ++i)
                    rows[(size_t)y][(size_t)i] = m < 256 ? (uint8_t)(m + 7 * i + 3 * y) : m % 3 ? (uint8_t)rng()
                                                                                              : (rng() % 2 ? 255 : 0);
                ptr.push_back(rows[(size_t)y].data());
            }
            std::vector<uint8_t> a(6 * 64, 1), b(6 * 64, 2);
            {
                PlainOnly plain;
                ASSERT_EQ(ImgJpegEnc_FetchBgrMcu(enc.state, ptr.data(), b.data(), k.h, k.w), 1);
            }
            const size_t used = (size_t)(k.w * k.h / 64 + 2) * 64;
            for (int level : kVectorLevels) {
                VectorLevel only(level);
                std::fill(a.begin(), a.end(), 1);
                ASSERT_EQ(ImgJpegEnc_FetchBgrMcu(enc.state, ptr.data(), a.data(), k.h, k.w), 1);
                ASSERT_TRUE(std::equal(a.begin(), a.begin() + (long)used, b.begin())) << "MCU " << m << ", level " << level;
                ASSERT_EQ(ImgJpegEnc_FetchBgrMcuVector(ptr.data(), k.mode, a.data()), 1);
            }
        }
        // cut MCUs take the plain fetch, which repeats the last real row and column
        std::vector<const uint8_t *> ptr;
        for (int y = 0; y < k.h; ++y)
            ptr.push_back(rows[(size_t)y].data());
        std::vector<uint8_t> a(6 * 64, 1), b(6 * 64, 1);
        ASSERT_EQ(ImgJpegEnc_FetchBgrMcu(enc.state, ptr.data(), a.data(), k.h - 1, k.w - 1), 1);
        {
            PlainOnly plain;
            ASSERT_EQ(ImgJpegEnc_FetchBgrMcu(enc.state, ptr.data(), b.data(), k.h - 1, k.w - 1), 1);
        }
        EXPECT_EQ(a, b);
        ImgJpegEnc_Finish(&enc);
        ImgStream_Close(s);
    }
}

namespace {

// The file of coefficient blocks written straight to the entropy coder (the transcoders' path);
// empty when a write fails.
std::vector<uint8_t> encodeCoefficients(int w, int h, int sampling, const std::vector<int16_t> &blocks, int *rc)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    *rc = ImgJpegEnc_OpenStream(&enc, s, &mode, 100, w, h, 4, sampling, 75, 0);
    if (!*rc)
        *rc = ImgJpegEnc_WriteHeaders(&enc);
    const int per = enc.state ? enc.state->blocksPerMcu * 64 : 0;
    const int mw = enc.state ? 8 * enc.state->mcuWidth : 8, cols = (w + mw - 1) / mw;
    if (!*rc)
        *rc = ImgJpegEnc_WriteCoefficients(&enc, blocks.data(), w, h, cols * per * 2, per / 64);
    const int f = ImgJpegEnc_Finish(&enc);
    std::vector<uint8_t> out = *rc || f ? std::vector<uint8_t>() : streamBytes(s);
    ImgStream_Close(s);
    return out;
}

} // namespace

// Huffman coding of any coefficients: the same bytes whether the coder walks every position or
// only the nonzero ones (their counts found in zigzag order, or in the natural order and then
// shuffled) and writes eight bytes at once; runs past sixteen zeros, blocks ending on
// a nonzero last coefficient, the largest magnitudes and the stuffed zero after every 0xFF byte
// (random codes make many, across the output buffer's flushes), and the same failure for a
// magnitude beyond the baseline's.
TEST(JpegVector, HuffmanCodingEqualsThePlainCoder)
{
    struct Case {
        const char *name;
        int sampling;
        int (*coef)(std::mt19937 &rng, int pos);
    };
    const Case cases[] = {
        {"sparse with long zero runs", 1, [](std::mt19937 &rng, int pos) { return rng() % 23 == 0 ? (int)(rng() % 61) - 30 : pos == 0 ? (int)(rng() % 2047) - 1023 : 0; }},
        {"dense, largest magnitudes", 2, [](std::mt19937 &rng, int pos) { return pos == 0 ? (rng() % 2 ? 1023 : -1023) : (int)(rng() % 2047) - 1023; }},
        {"last coefficient only", 4, [](std::mt19937 &rng, int pos) { return pos == 63 ? (int)(rng() % 9) - 4 : 0; }},
        {"all zero", 3, [](std::mt19937 &, int) { return 0; }},
        {"mixed", 1, [](std::mt19937 &rng, int pos) { return rng() % (pos / 8 + 2) ? 0 : (int)(rng() % 255) - 127; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(11);
        const int w = 133, h = 71;
        std::vector<int16_t> blocks((size_t)(w / 8 + 2) * (h / 8 + 2) * 64 * 3);
        for (size_t i = 0; i < blocks.size(); ++i)
            blocks[i] = (int16_t)k.coef(rng, (int)(i % 64));
        int rcPlain = -1;
        std::vector<uint8_t> plain;
        {
            PlainOnly off;
            plain = encodeCoefficients(w, h, k.sampling, blocks, &rcPlain);
        }
        ASSERT_EQ(rcPlain, 0);
        EXPECT_GT(plain.size(), 600u);
        for (int level : kVectorLevels) {
            VectorLevel only(level);
            int rcFast = -1;
            EXPECT_TRUE(encodeCoefficients(w, h, k.sampling, blocks, &rcFast) == plain) << "level " << level;
            ASSERT_EQ(rcFast, 0);
        }
        // a magnitude of 1024 has no baseline code: every coder refuses the MCU
        std::vector<int16_t> bad = blocks;
        bad[1] = 1024;
        {
            PlainOnly off;
            encodeCoefficients(w, h, k.sampling, bad, &rcPlain);
        }
        EXPECT_NE(rcPlain, 0);
        for (int level : kVectorLevels) {
            VectorLevel only(level);
            int rcFast = -1;
            encodeCoefficients(w, h, k.sampling, bad, &rcFast);
            EXPECT_EQ(rcFast, rcPlain) << "level " << level;
        }
    }
}

namespace {

enum Input { MEMORY, STREAM, STREAM_SPARSE };

// Regions of one decoder, in the given order, each into its own BGR buffer; the rectangles as
// the decoder fitted them, then the pixels. Failures show as a result code in the bytes.
std::vector<uint8_t> decodeRegions(const std::vector<uint8_t> &jpeg, Input input, int reduction,
                                   const std::vector<std::array<int32_t, 4>> &rects)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> copy(jpeg);
    ImgStream *s = input == MEMORY ? nullptr : ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
    ImgJpegDecoder dec = {};
    ImgJpegIoOptions opt = {};
    const int rc = input == MEMORY   ? ImgJpegDec_InitMemory(&dec, jpeg.data(), (int32_t)jpeg.size(), &opt)
                   : input == STREAM ? ImgJpegDec_Init(&dec, s, &opt)
                                     : ImgJpegDec_InitIndexed(&dec, s, &opt, 200);
    out.push_back((uint8_t)rc);
    if (!rc) {
        ImgJpegDec_SetOptions(&dec, 1, 0);
        int32_t scale[2] = {reduction, reduction}, size[2];
        ImgJpegDec_SetScale(&dec, scale);
        ImgJpegDec_GetOutputSize(&dec, size);
        for (std::array<int32_t, 4> r : rects) {
            int32_t rect[4] = {r[0] * size[0] / 100, r[1] * size[1] / 100, r[2] * size[0] / 100, r[3] * size[1] / 100};
            const int stride = (size[0] * 3 + 3) & ~3;
            std::vector<uint8_t> buf((size_t)stride * size[1], 0);
            out.push_back((uint8_t)ImgJpegDec_DecodeRegion(&dec, rect, buf.data(), size[0], size[1], stride));
            out.insert(out.end(), (const uint8_t *)rect, (const uint8_t *)(rect + 4));
            out.insert(out.end(), buf.begin(), buf.end());
        }
        ImgJpegDec_Release(&dec);
    }
    if (s)
        ImgStream_Close(s);
    return out;
}

} // namespace

// Huffman decoding with the merged look-ahead, whole 8-byte refills and an MCU decoded on from
// where the one before ended: the same pixels as the plain decoder for every sampling and grey,
// odd sizes, restart intervals, long codes of high qualities, input read in 4096-byte windows or
// held whole, full and sparse indexes, random access in any order, at full and reduced size,
// and data that is cut short or damaged.
TEST(JpegVector, HuffmanDecodingEqualsThePlainDecoder)
{
    struct Fixture {
        std::string name;
        std::vector<uint8_t> jpeg;
    };
    std::vector<Fixture> fixtures;
    struct Own {
        int w, h, channels, quality, sampling;
    };
    for (const Own &o : std::initializer_list<Own>{{301, 203, 3, 100, 1}, {173, 97, 3, 95, 2}, {97, 173, 3, 50, 3},
                                                   {120, 88, 3, 92, 4}, {131, 75, 1, 100, 1}, {64, 64, 3, 5, 1}}) {
        Picture p = makePicture(o.w, o.h, o.channels, (uint32_t)(o.w + o.quality));
        for (size_t i = 0; i < p.px.size(); i += 7)
            p.px[i] = (uint8_t)(p.px[i] * 31 + i);   // noise: long codes and large values
        fixtures.push_back({"own " + std::to_string(o.w) + "x" + std::to_string(o.h) + " q" + std::to_string(o.quality),
                            encode(p, o.quality, o.sampling)});
    }
    if (peerToolsPresent()) {
        PeerDir dir;
        for (const char *opts : {"-sample 2x2 -quality 97 -restart 1", "-sample 1x1 -quality 90 -restart 3B",
                                 "-grayscale -quality 99 -restart 2"}) {
            fixtures.push_back({opts, cjpeg(dir, makePicture(150, 110, strstr(opts, "gray") ? 1 : 3, 3), opts)});
        }
    }
    // the same files cut short in the scan and with damaged bytes in it
    const size_t n = fixtures.size();
    for (size_t i = 0; i < n; ++i) {
        const std::vector<uint8_t> &j = fixtures[i].jpeg;
        size_t scan = 2;
        while (scan + 1 < j.size() && !(j[scan] == 0xFF && j[scan + 1] == 0xDA))
            ++scan;
        scan += 16;
        ASSERT_LT(scan, j.size());
        std::vector<uint8_t> cut(j.begin(), j.begin() + (long)(scan + (j.size() - scan) * 3 / 5));
        fixtures.push_back({fixtures[i].name + " cut", cut});
        std::vector<uint8_t> bad = j;
        for (size_t k = scan + (bad.size() - scan) / 3; k < bad.size() - 2; k += 97)
            bad[k] = (uint8_t)(bad[k] ^ 0x5A);
        fixtures.push_back({fixtures[i].name + " damaged", bad});
    }
    const std::vector<std::array<int32_t, 4>> rects = {
        {0, 0, 100, 100}, {40, 30, 90, 95}, {0, 0, 30, 20}, {60, 0, 100, 40}, {10, 50, 55, 100}, {0, 0, 100, 100}};
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.jpeg.empty());
        for (Input input : {MEMORY, STREAM, STREAM_SPARSE})
            for (int reduction : {1, 2, 8}) {
                const std::vector<uint8_t> vec = decodeRegions(f.jpeg, input, reduction, rects);
                std::vector<uint8_t> plain;
                {
                    PlainOnly off;
                    plain = decodeRegions(f.jpeg, input, reduction, rects);
                }
                ASSERT_EQ(vec[0], 0) << "input " << input;
                EXPECT_TRUE(vec == plain) << "input " << input << ", reduction " << reduction;
            }
    }
}
