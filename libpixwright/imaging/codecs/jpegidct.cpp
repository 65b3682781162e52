/*
 * Turns blocks of 64 DCT coefficients into 8-bit samples, at full size or reduced by 2, 4 or 8 in
 * each direction. The multipliers are built once the quantisation tables and the reduction are
 * known; the MCU functions then pick a transform by reductionX and the accurate flag and write the
 * blocks one after another. Transforms larger than one sample work down the columns into a
 * workspace, then along its rows, and L makes each result a byte. The static s_vectorPaths level
 * steers which vector forms are tried, here and in the Huffman block coder; where one returns 0,
 * plain code does the block.
 */
#include "jpegidct.h"

#include "jpegdec.h"
#include "jpegtables.h"

// Multiplies by a constant held in 256ths and rounds to nearest: R8(100, 362) is (36200 + 128) >>
// 8 = 141, for 100 times sqrt 2.
static inline int32_t R8(int32_t x, int32_t k)
{
    // The product needs 64 bits: a value near 2^26 times 669 is far past the 32-bit range.
    return (int32_t)(((int64_t)x * k + 128) >> 8);
}

/* Damaged data can carry coefficients no encoder makes; intermediate values are held far
 * outside any real sample range but small enough that no later sum can overflow. */
static inline int32_t sat(int64_t x)
{
    return x > (1 << 26) ? (1 << 26) : x < -(1 << 26) ? -(1 << 26) : (int32_t)x;
}

// The mask keeps the index between 384 and 1407 whatever x is (-1 reads entry 1407), so the table
// needs at least 1408 entries. Values 1024 apart give the same sample.
static inline uint8_t L(int32_t x)
{
    return ImgJpegRangeLimit[384 + (x & 1023)];
}

/* The AAN butterfly on one column or row, with 8-bit constants for sqrt 2, 1.848, 2.613, 1.082. */
static inline void aan_butterfly(const int32_t *v, int32_t *out)
{
    int32_t t10 = v[0] + v[4], t11 = v[0] - v[4], t13 = v[2] + v[6];
    int32_t t12 = R8(v[2] - v[6], 362) - t13;
    int32_t e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
    int32_t z13 = v[5] + v[3], z10 = v[5] - v[3], z11 = v[1] + v[7], z12 = v[1] - v[7];
    int32_t o7 = z11 + z13, o11 = R8(z11 - z13, 362), z5 = R8(z10 + z12, 473);
    int32_t o10 = R8(z12, 277) - z5, o12 = R8(v[3] - v[5], 669) + z5;
    // Each of these odd terms is built from the one before it, so the order o6, o5, o4 matters.
    int32_t o6 = o12 - o7, o5 = o11 - o6, o4 = o10 + o5;
    out[0] = e0 + o7;
    out[1] = e1 + o6;
    out[2] = e2 + o5;
    // o4 comes out with the opposite sign to the other odd terms, so here the minus belongs to
    // output 3 and the plus to output 4.
    out[3] = e3 - o4;
    out[4] = e3 + o4;
    out[5] = e2 - o5;
    out[6] = e1 - o6;
    out[7] = e0 - o7;
}

// m must hold the AAN-scaled multipliers, since the butterfly leaves those factors out. With too
// little arena the call returns 0 and out is untouched.
int ImgJpegIdct_Fast8x8(const int32_t *m, const int16_t *in, uint8_t *out, ImgJpegArena *arena)
{
    if (ImgJpegArena_Available(arena) < 257)
        return 0;
    int32_t *ws = (int32_t *)ImgJpegArena_Push(arena, 256);
    if (!ws)
        return 0;
    for (int c = 0; c < 8; ++c) {
        const int16_t *col = in + c;
        const int32_t *q = m + c;
        // With only its first coefficient nonzero, a column would leave the butterfly as eight
        // copies of v[0], so the shortcut gives the same values.
        if (!(col[8] | col[16] | col[24] | col[32] | col[40] | col[48] | col[56])) {
            int32_t dc = sat((int64_t)col[0] * q[0]);
            for (int r = 0; r < 8; ++r)
                ws[8 * r + c] = dc;
            continue;
        }
        int32_t v[8], x[8];
        for (int r = 0; r < 8; ++r)
            v[r] = sat((int64_t)col[8 * r] * q[8 * r]);
        aan_butterfly(v, x);
        // The butterfly can push a value past the limit its inputs were held to; clamping again
        // lets the row pass add in 32 bits.
        for (int r = 0; r < 8; ++r)
            ws[8 * r + c] = sat(x[r]);
    }
    for (int r = 0; r < 8; ++r) {
        const int32_t *w = ws + 8 * r;
        uint8_t *o = out + 8 * r;
        if (!(w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7])) {
            uint8_t v = L(w[0] >> 5);
            for (int i = 0; i < 8; ++i) o[i] = v;
            continue;
        }
        int32_t x[8];
        aan_butterfly(w, x);
        for (int i = 0; i < 8; ++i)
            o[i] = L(x[i] >> 5);
    }
    ImgJpegArena_Pop(arena, ws);
    return 1;
}

/* the Loeffler-Ligtenberg-Moschytz butterfly on 8 values with 13-bit constants */
#define LLM(v0, v1, v2, v3, v4, v5, v6, v7, out, SH, RND)                                         \
    do {                                                                                          \
        int64_t z1 = ((int64_t)(v2) + (v6)) * 4433;                                              \
        int64_t t2 = z1 - (int64_t)(v6) * 15137, t3 = z1 + (int64_t)(v2) * 6270;                 \
        int64_t t0 = ((int64_t)(v0) + (v4)) * 8192, t1 = ((int64_t)(v0) - (v4)) * 8192;          \
        int64_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;                       \
        int64_t a1 = (int64_t)(v7) + (v1), a2 = (int64_t)(v5) + (v3), a3 = (int64_t)(v7) + (v3);  \
        int64_t a4 = (int64_t)(v5) + (v1), z5 = (a3 + a4) * 9633;                                 \
        int64_t p0 = (int64_t)(v7) * 2446, p1 = (int64_t)(v5) * 16819;                           \
        int64_t p2 = (int64_t)(v3) * 25172, p3 = (int64_t)(v1) * 12299;                          \
        a1 *= -7373; a2 *= -20995; a3 = a3 * -16069 + z5; a4 = a4 * -3196 + z5;                   \
        p0 += a1 + a3; p1 += a2 + a4; p2 += a2 + a3; p3 += a1 + a4;                               \
        out[0] = ((t10 + p3 + RND) >> SH); out[1] = ((t11 + p2 + RND) >> SH);   \
        out[2] = ((t12 + p1 + RND) >> SH); out[3] = ((t13 + p0 + RND) >> SH);   \
        out[4] = ((t13 - p0 + RND) >> SH); out[5] = ((t12 - p1 + RND) >> SH);   \
        out[6] = ((t11 - p2 + RND) >> SH); out[7] = ((t10 - p3 + RND) >> SH);   \
    } while (0)

// The level starts at its highest, but that alone does not permit the wide forms:
// ImgJpeg_WideVectors also asks the processor.
static int s_vectorPaths = IMG_JPEG_VECTOR_AVX2;

// Levels outside the known range are clamped to its ends; the previous level is returned so that a
// caller can put it back.
int ImgJpeg_SetVectorPaths(int level)
{
    int was = s_vectorPaths;
    s_vectorPaths = level < IMG_JPEG_PLAIN ? IMG_JPEG_PLAIN : level > IMG_JPEG_VECTOR_AVX2 ? IMG_JPEG_VECTOR_AVX2 : level;
    return was;
}

int ImgJpeg_VectorPaths(void)
{
    return s_vectorPaths;
}

static int has_avx2(void)
{
#if defined(__x86_64__) || defined(__i386__)
    /* the processor's features are read once, also where this runs before the startup code's */
    static const int has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
#else
    return 0;
#endif
}

int ImgJpeg_WideVectors(void)
{
    return s_vectorPaths >= IMG_JPEG_VECTOR_AVX2 && has_avx2();
}

// q is the quantisation table itself, not the multipliers. The arena is checked before the vector
// form is tried, so a short arena fails the call even though that form is not handed the arena.
int ImgJpegIdct_Accurate8x8(const uint16_t *q, const int16_t *in, uint8_t *out, ImgJpegArena *arena)
{
    if (ImgJpegArena_Available(arena) < 257)
        return 0;
    if (s_vectorPaths && ImgJpegIdct_Accurate8x8Vector(q, in, out))
        return 1;
    int32_t *ws = (int32_t *)ImgJpegArena_Push(arena, 256);
    if (!ws)
        return 0;
    for (int c = 0; c < 8; ++c) {
        const int16_t *col = in + c;
        if (!(col[8] | col[16] | col[24] | col[32] | col[40] | col[48] | col[56])) {
            // The column pass leaves values at four times their scale (8192 >> 11 is 4). A
            // coefficient of 10 with a table entry of 16 gives 160, stored as 640, just as LLM
            // would.
            int32_t dc = sat((int64_t)col[0] * q[c] * 4);
            for (int r = 0; r < 8; ++r)
                ws[8 * r + c] = dc;
            continue;
        }
        int64_t v[8], o[8];
        for (int r = 0; r < 8; ++r)
            v[r] = (int64_t)col[8 * r] * q[8 * r + c];
        LLM(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], o, 11, 1024);
        for (int r = 0; r < 8; ++r)
            ws[8 * r + c] = sat(o[r]);
    }
    for (int r = 0; r < 8; ++r) {
        const int32_t *w = ws + 8 * r;
        uint8_t *o8 = out + 8 * r;
        if (!(w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7])) {
            // Removes the column pass's 4 and the transform's own 8: 640 becomes (640 + 16) >> 5 =
            // 20. This equals LLM's (640 * 8192 + 131072) >> 18.
            uint8_t v = L((w[0] + 16) >> 5);
            for (int i = 0; i < 8; ++i) o8[i] = v;
            continue;
        }
        int64_t o[8];
        LLM(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], o, 18, 131072);
        for (int i = 0; i < 8; ++i)
            o8[i] = L((int32_t)o[i]);
    }
    ImgJpegArena_Pop(arena, ws);
    return 1;
}

/* The reduced transforms round every descaling step as the full-size one does: a plain shift
 * would pull every output level down by up to one step. */

/* Four outputs from one column or row; row and column 4 do not take part. */
static inline void reduced4(const int64_t *v, int64_t *out)
{
    // The outputs carry a scale of 2^14. The caller's shift by 12 after the columns therefore
    // keeps a factor of 4, and its shift by 19 after the rows drops that 4 and a further 8.
    int64_t t0 = v[0] * 16384, t2 = 15137 * v[2] - 6270 * v[6];
    int64_t t10 = t0 + t2, t12 = t0 - t2;
    int64_t q0 = -1730 * v[7] + 11893 * v[5] - 17799 * v[3] + 8697 * v[1];
    int64_t q2 = -4176 * v[7] - 4926 * v[5] + 7373 * v[3] + 20995 * v[1];
    out[0] = t10 + q2;
    out[1] = t12 + q0;
    out[2] = t12 - q0;
    out[3] = t10 - q2;
}

// m holds plain table entries here, without AAN factors. The 16 samples are written packed, four
// to a row.
void ImgJpegIdct_4x4(const int32_t *m, const int16_t *in, uint8_t *out)
{
    // Column 4 is never filled by the first pass; the zeroing keeps it defined when each row is
    // copied into v.
    int32_t ws[8 * 4] = {};
    for (int c = 0; c < 8; ++c) {
        if (c == 4)
            continue;
        const int16_t *col = in + c;
        const int32_t *q = m + c;
        // col[32] is left out because reduced4 ignores v[4]: a column with nothing else below its
        // first coefficient still comes out flat.
        if (!(col[8] | col[16] | col[24] | col[40] | col[48] | col[56])) {
            int32_t dc = sat((int64_t)col[0] * q[0] * 4);
            for (int r = 0; r < 4; ++r) ws[8 * r + c] = dc;
            continue;
        }
        int64_t v[8], x[4];
        for (int r = 0; r < 8; ++r)
            v[r] = (int64_t)col[8 * r] * q[8 * r];
        reduced4(v, x);
        for (int r = 0; r < 4; ++r)
            ws[8 * r + c] = sat((x[r] + (1 << 11)) >> 12);
    }
    for (int r = 0; r < 4; ++r) {
        const int32_t *w = ws + 8 * r;
        uint8_t *o = out + 4 * r;
        if (!(w[1] | w[2] | w[3] | w[5] | w[6] | w[7])) {
            uint8_t v = L((w[0] + 16) >> 5);
            o[0] = o[1] = o[2] = o[3] = v;
            continue;
        }
        int64_t v[8], x[4];
        for (int i = 0; i < 8; ++i)
            v[i] = w[i];
        reduced4(v, x);
        for (int i = 0; i < 4; ++i)
            o[i] = L((int32_t)((x[i] + (1 << 18)) >> 19));
    }
}

void ImgJpegIdct_2x2(const int32_t *m, const int16_t *in, uint8_t *out)
{
    int32_t ws[8 * 2] = {};
    // Only these columns feed the row pass: column 0 gives the level common to both outputs, the
    // odd ones the difference between them.
    static const int cols[5] = {0, 1, 3, 5, 7};
    for (int i = 0; i < 5; ++i) {
        int c = cols[i];
        const int16_t *col = in + c;
        const int32_t *q = m + c;
        if (!(col[8] | col[24] | col[40] | col[56])) {
            ws[c] = ws[8 + c] = sat((int64_t)col[0] * q[0] * 4);
            continue;
        }
        // The scale here is 2^15, so the shift by 13 leaves the same factor of 4 as the shortcut
        // above, and the row pass's shift by 20 divides by 32.
        int64_t t10 = (int64_t)col[0] * q[0] * 32768;
        int64_t t0 = -5906 * ((int64_t)col[56] * q[56]) + 6967 * ((int64_t)col[40] * q[40]) -
                     10426 * ((int64_t)col[24] * q[24]) + 29692 * ((int64_t)col[8] * q[8]);
        ws[c] = sat((t10 + t0 + (1 << 12)) >> 13);
        ws[8 + c] = sat((t10 - t0 + (1 << 12)) >> 13);
    }
    for (int r = 0; r < 2; ++r) {
        const int32_t *w = ws + 8 * r;
        uint8_t *o = out + 2 * r;
        if (!(w[1] | w[3] | w[5] | w[7])) {
            o[0] = o[1] = L((w[0] + 16) >> 5);
            continue;
        }
        int64_t t10 = (int64_t)w[0] * 32768;
        int64_t t0 = -5906 * (int64_t)w[7] + 6967 * (int64_t)w[5] - 10426 * (int64_t)w[3] + 29692 * (int64_t)w[1];
        o[0] = L((int32_t)((t10 + t0 + (1 << 19)) >> 20));
        o[1] = L((int32_t)((t10 - t0 + (1 << 19)) >> 20));
    }
}

void ImgJpegIdct_1x1(const int32_t *m, const int16_t *in, uint8_t *out)
{
    // One sample stands for the whole block: an eighth of the dequantised first coefficient,
    // rounded. 10 times 16 gives 164 >> 3 = 20 before L, as the accurate full-size transform does.
    out[0] = L(sat(((int64_t)in[0] * m[0] + 4) >> 3));
}

// Must run again when a component's table or the reduction changes, as the multipliers are copies.
// A component without a table ends it with 0, the earlier components already filled.
int ImgJpegDec_BuildMultipliers(ImgJpegDecState *st)
{
    if (!st || !st->multipliers)
        return 0;
    for (int i = 0; i < st->componentCount; ++i) {
        const ImgJpegQuantTable *q = st->components[i].quant;
        int32_t *m = st->multipliers->tables[i];
        if (!q || !m)
            return 0;
        // Only the fast full-size transform wants the AAN factors; the reduced ones take plain
        // entries, and the accurate one reads the quantisation table directly.
        if (st->reductionX == 1 && st->reductionY == 1)
            for (int j = 0; j < 64; ++j)
                m[j] = (ImgJpeg_AanScale[j] * (int32_t)q->q[j] + 2048) >> 12;
        else
            for (int j = 0; j < 64; ++j)
                m[j] = q->q[j];
    }
    return 1;
}

int ImgJpegDec_PrepareIdct(ImgJpegDecState *st)
{
    return ImgJpegDec_BuildMultipliers(st);
}

// The multipliers must be in place even in accurate mode, since their table is looked up for every
// block visited. After a failure, out keeps the blocks already done.
int ImgJpegDec_IdctMcu(ImgJpegDecState *st, const int16_t *blocks, uint8_t *out)
{
    if (!st || !blocks || !out)
        return 0;
    int f = st->reductionX;
    if (f != 1 && f != 2 && f != 4 && f != 8)
        return 0;
    // Samples per block: 64, 16, 4 or 1 for reductions 1, 2, 4 and 8.
    int size = (8 / f) * (8 / f);
    for (int b = 0; b < st->blocksPerMcu; ++b) {
        int c = st->mcuMembership[b];
        const int16_t *in = blocks + 64 * b;
        uint8_t *o = out + size * b;
        const int32_t *m = st->multipliers->tables[c];
        switch (f) {
        case 1:
            /* two blocks of one table at once where the wide form takes them */
            if (st->accurate && b + 1 < st->blocksPerMcu && ImgJpegArena_Available(st->arena) >= 257 &&
                st->components[st->mcuMembership[b + 1]].quant == st->components[c].quant &&
                ImgJpegIdct_Accurate8x8PairVector(st->components[c].quant->q, in, o)) {
                // The pair form has also done block b + 1, so with the loop's own step b goes from
                // 0 to 2. The break leaves only the switch.
                ++b;
                break;
            }
            if (st->accurate) {
                /* each component's own table, not the one its index happens to name */
                if (!ImgJpegIdct_Accurate8x8(st->components[c].quant->q, in, o, st->arena))
                    return 0;
            } else if (!ImgJpegIdct_Fast8x8(m, in, o, st->arena)) {
                return 0;
            }
            break;
        case 2:
            // With the level at 0, or when the vector form returns 0, the plain transform does the
            // block.
            if (!s_vectorPaths || !ImgJpegIdct_4x4Vector(m, in, o))
                ImgJpegIdct_4x4(m, in, o);
            break;
        case 4:
            if (!s_vectorPaths || !ImgJpegIdct_2x2Vector(m, in, o))
                ImgJpegIdct_2x2(m, in, o);
            break;
        default: ImgJpegIdct_1x1(m, in, o); break;
        }
    }
    return 1;
}

// Expects two MCUs of coefficients back to back, the second starting at block n, and lays out the
// samples the same way.
int ImgJpegDec_IdctMcuPair(ImgJpegDecState *st, const int16_t *blocks, uint8_t *out)
{
    if (!st || !blocks || !out)
        return 0;
    const int n = st->blocksPerMcu;
    if (st->reductionX != 1 || !st->accurate || !ImgJpeg_WideVectors() || ImgJpegArena_Available(st->arena) < 257) {
        /* each MCU alone, the second's samples just after the first's at every size */
        const int f = st->reductionX, size = f > 0 && f <= 8 ? (8 / f) * (8 / f) : 0;
        // With 6 blocks at reduction 2, size is 16, so the second MCU starts at coefficient 384
        // and sample 96. An unsupported reduction fails the first call, so the second is not made.
        return ImgJpegDec_IdctMcu(st, blocks, out) && ImgJpegDec_IdctMcu(st, blocks + 64 * n, out + size * n);
    }
    /* block b of one MCU and of the next belong to one component, so they share its table */
    for (int b = 0; b < n; ++b) {
        const uint16_t *q = st->components[st->mcuMembership[b]].quant->q;
        const int16_t *first = blocks + 64 * b, *second = blocks + 64 * (n + b);
        uint8_t *firstOut = out + 64 * b, *secondOut = out + 64 * (n + b);
        // If the two-block form returns 0, both blocks are done singly; the arena they need was
        // checked before the loop.
        if (!ImgJpegIdct_Accurate8x8TwoVector(q, first, second, firstOut, secondOut) &&
            (!ImgJpegIdct_Accurate8x8(q, first, firstOut, st->arena) ||
             !ImgJpegIdct_Accurate8x8(q, second, secondOut, st->arena)))
            return 0;
    }
    return 1;
}
