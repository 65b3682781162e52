/* The accurate 8x8 inverse DCT on eight columns, then eight rows, at once: one block a register
 * in SSE2 (baseline on x86-64), two in AVX2 where the processor has it. Every output is the
 * plain routine's to the bit: the butterfly is the same sum of exact integer products, only
 * regrouped as pairs, so it differs from the plain routine only where a 32-bit sum could
 * overflow. No sum can while the dequantised coefficients and the
 * column results fit in 16 bits (the largest sum of the transform's absolute weights, 61214,
 * times 32768 stays below 2^31); a block that leaves that range is left to the plain routine. */
#include "jpegidct.h"

#include <string.h>

#if defined(__SSE2__)
#include "jpegvec.h"

namespace {
namespace idct_narrow {

using namespace ImgJpegNarrow;

#include "jpegidctpass.h"

/* The reduced transforms' bounds: with every dequantised coefficient and every column result
 * within one, no 32-bit sum overflows (the widest 4x4 output's weights sum to 75261, the 2x2's
 * to 85759). */
enum { REDUCED4_LIMIT = 28000, REDUCED2_LIMIT = 25000 };

/* Lanes beyond the limit, either way, as all ones. */
inline Vec beyond16(Vec v, int16_t limit)
{
    const __m128i l = _mm_set1_epi16(limit);
    return or_(cmpgt16(v, l), cmpgt16(sub16(zero(), l), v));
}

inline Vec beyond32(Vec v, int32_t limit)
{
    const __m128i l = set1_32(limit);
    return or_(_mm_cmpgt_epi32(v, l), _mm_cmpgt_epi32(sub32(zero(), l), v));
}

/* Row r of a block's coefficients dequantised by its multipliers, in 16-bit lanes (one a
 * column); a multiplier beyond 16 bits, a product beyond them or beyond the limit marks its
 * column's lane in *misfit. */
inline Vec dequantised_row(const int32_t *mult, const int16_t *in, int r, int16_t limit, Vec *misfit)
{
    const Vec lo4 = _mm_loadu_si128((const __m128i *)(mult + 8 * r));
    const Vec hi4 = _mm_loadu_si128((const __m128i *)(mult + 8 * r + 4));
    const Vec big = set1_32(32767);
    const Vec wide = packs32(or_(_mm_cmpgt_epi32(lo4, big), _mm_cmpgt_epi32(zero(), lo4)),
                             or_(_mm_cmpgt_epi32(hi4, big), _mm_cmpgt_epi32(zero(), hi4)));
    const Vec q = packs32(lo4, hi4), c = _mm_loadu_si128((const __m128i *)(in + 8 * r));
    const Vec lo = mullo16(c, q), hi = mulhi16(c, q);
    *misfit = or_(*misfit, or_(wide, or_(xor_(cmpeq16(hi, sra16(lo, 15)), set1_32(-1)), beyond16(lo, limit))));
    return lo;
}

/* ImgJpegIdct_4x4's four outputs of a column or row (input 4 takes no part), over the lanes of
 * v[0..7] as 32-bit sums, lanes 0-3 in .lo and 4-7 in .hi. */
inline void reduced4(const Vec v[8], Sum out[4])
{
    const Vec z = zero();
    const Vec r02l = unpacklo16(v[0], v[2]), r02h = unpackhi16(v[0], v[2]);
    const Vec r6l = unpacklo16(v[6], z), r6h = unpackhi16(v[6], z);
    const Vec r75l = unpacklo16(v[7], v[5]), r75h = unpackhi16(v[7], v[5]);
    const Vec r31l = unpacklo16(v[3], v[1]), r31h = unpackhi16(v[3], v[1]);
    const Sum t10 = sum_add(vec_pair_sum(r02l, r02h, weights(16384, 15137)), vec_pair_sum(r6l, r6h, weights(-6270, 0)));
    const Sum t12 = sum_add(vec_pair_sum(r02l, r02h, weights(16384, -15137)), vec_pair_sum(r6l, r6h, weights(6270, 0)));
    const Sum q0 = sum_add(vec_pair_sum(r75l, r75h, weights(-1730, 11893)), vec_pair_sum(r31l, r31h, weights(-17799, 8697)));
    const Sum q2 = sum_add(vec_pair_sum(r75l, r75h, weights(-4176, -4926)), vec_pair_sum(r31l, r31h, weights(7373, 20995)));
    out[0] = sum_add(t10, q2);
    out[1] = sum_add(t12, q0);
    out[2] = sum_sub(t12, q0);
    out[3] = sum_sub(t10, q2);
}

inline Vec descale32(Vec x, int n)
{
    return sra32(add32(x, set1_32(1 << (n - 1))), n);
}

/* ImgJpegIdct_2x2's two outputs of a column or row (inputs 0, 1, 3, 5 and 7), over lanes 0-3
 * (upper false) or 4-7 of v, descaled by n: the sum and the difference of the even and odd
 * parts. */
inline void reduced2(const Vec v[8], bool upper, int n, Vec *sum, Vec *difference)
{
    const Vec z = zero();
    const Vec even = sll32(sra32(upper ? unpackhi16(z, v[0]) : unpacklo16(z, v[0]), 16), 15);
    const Vec r75 = upper ? unpackhi16(v[7], v[5]) : unpacklo16(v[7], v[5]);
    const Vec r31 = upper ? unpackhi16(v[3], v[1]) : unpacklo16(v[3], v[1]);
    const Vec odd = add32(madd16(r75, weights(-5906, 6967)), madd16(r31, weights(-10426, 29692)));
    *sum = descale32(add32(even, odd), n);
    *difference = descale32(sub32(even, odd), n);
}

} // namespace idct_narrow
} // namespace

/* whether a block's AC coefficients are all zero (as in most chroma blocks of a photograph at
 * everyday qualities) */
static inline bool ac_all_zero(const int16_t *in)
{
    __m128i ac = _mm_and_si128(_mm_loadu_si128((const __m128i *)in), _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    for (int r = 1; r < 8; ++r)
        ac = _mm_or_si128(ac, _mm_loadu_si128((const __m128i *)(in + 8 * r)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(ac, _mm_setzero_si128())) == 0xFFFF;
}

/* The reduced outputs of a block with no AC coefficient are one level too: both passes give
 * every output the DC term alone, 4 v down the columns ((16384 v + 2048) >> 12 for the 4x4
 * form, (32768 v + 4096) >> 13 for the 2x2) and (v + 4) >> 3 along the rows. The DC term and
 * the column result must lie within the form's limit, as there. */
static inline bool reduced_dc_level(const int32_t *mult, const int16_t *in, int32_t limit, uint8_t *level)
{
    if (!ac_all_zero(in) || mult[0] < 0 || mult[0] > 32767)
        return false;
    const int32_t v = (int32_t)in[0] * mult[0];
    if (v != (int16_t)v || v > limit || v < -limit || 4 * v > limit || 4 * v < -limit)
        return false;
    const int32_t x = ((((v + 4) >> 3) + 512) & 1023) - (512 - 128);
    *level = (uint8_t)(x < 0 ? 0 : x > 255 ? 255 : x);
    return true;
}

int ImgJpegIdct_2x2Vector(const int32_t *mult, const int16_t *in, uint8_t *out)
{
    uint8_t flat;
    if (reduced_dc_level(mult, in, idct_narrow::REDUCED2_LIMIT, &flat)) {
        memset(out, flat, 4);
        return 1;
    }
    using namespace idct_narrow;
    __m128i v[8], misfit = zero();
    for (int r = 0; r < 8; ++r)
        v[r] = r == 2 || r == 4 || r == 6 ? zero() : dequantised_row(mult, in, r, REDUCED2_LIMIT, &misfit);
    /* columns 2, 4 and 6 take no part */
    const __m128i keep = _mm_setr_epi16(-1, -1, 0, -1, 0, -1, 0, -1);
    if (any_set(and_(misfit, keep)))
        return 0;
    /* columns: lanes are columns; rows 0 and 1 of the result */
    __m128i w[8], top[2], bottom[2];
    reduced2(v, false, 13, &top[0], &bottom[0]);
    reduced2(v, true, 13, &top[1], &bottom[1]);
    w[0] = and_(packs32(top[0], top[1]), keep);
    w[1] = and_(packs32(bottom[0], bottom[1]), keep);
    misfit = packs32(or_(beyond32(top[0], REDUCED2_LIMIT), beyond32(bottom[0], REDUCED2_LIMIT)),
                     or_(beyond32(top[1], REDUCED2_LIMIT), beyond32(bottom[1], REDUCED2_LIMIT)));
    if (any_set(and_(misfit, keep)))
        return 0;
    for (int i = 2; i < 8; ++i)
        w[i] = zero();
    /* rows: lanes 0 and 1 are the rows, w[i] their input i */
    transpose8(w);
    __m128i left, right;
    reduced2(w, false, 20, &left, &right);
    /* row 0's two samples, then row 1's */
    const __m128i level = vec_sample_level(_mm_unpacklo_epi32(left, right));
    const int bytes = _mm_cvtsi128_si32(packus16(packs32(level, level), zero()));
    memcpy(out, &bytes, 4);
    return 1;
}

int ImgJpegIdct_4x4Vector(const int32_t *mult, const int16_t *in, uint8_t *out)
{
    uint8_t flat;
    if (reduced_dc_level(mult, in, idct_narrow::REDUCED4_LIMIT, &flat)) {
        memset(out, flat, 16);
        return 1;
    }
    using namespace idct_narrow;
    __m128i v[8], misfit = zero();
    for (int r = 0; r < 8; ++r)
        v[r] = r == 4 ? zero() : dequantised_row(mult, in, r, REDUCED4_LIMIT, &misfit);
    if (any_set(misfit))
        return 0;
    /* columns: lanes are columns; column 4 takes no part */
    Sum x[4];
    reduced4(v, x);
    const __m128i keep = _mm_setr_epi16(-1, -1, -1, -1, 0, -1, -1, -1);
    __m128i w[8];
    for (int r = 0; r < 4; ++r) {
        const __m128i lo = descale32(x[r].lo, 12), hi = descale32(x[r].hi, 12);
        misfit = or_(misfit, or_(beyond32(lo, REDUCED4_LIMIT), beyond32(hi, REDUCED4_LIMIT)));
        w[r] = and_(packs32(lo, hi), keep);
        w[r + 4] = zero();
    }
    if (any_set(misfit))
        return 0;
    /* rows: lanes 0-3 are the rows, w[i] their input i */
    transpose8(w);
    reduced4(w, x);
    __m128i level[4];
    for (int i = 0; i < 4; ++i)
        level[i] = vec_sample_level(descale32(x[i].lo, 19));
    /* level[i] lane r is output (r, i): bytes of outputs 0 and 2, then 1 and 3, interleaved into
     * rows */
    const __m128i b = packus16(packs32(level[0], level[2]), packs32(level[1], level[3]));
    const __m128i s1 = _mm_unpacklo_epi8(b, _mm_srli_si128(b, 8));
    _mm_storeu_si128((__m128i *)out, _mm_unpacklo_epi16(s1, _mm_srli_si128(s1, 8)));
    return 1;
}

/* no table entry above 32767 (whose sign bit a 16-bit lane reads) */
static inline bool table_fits(const uint16_t *quant)
{
    __m128i table = _mm_loadu_si128((const __m128i *)quant);
    for (int r = 1; r < 8; ++r)
        table = _mm_or_si128(table, _mm_loadu_si128((const __m128i *)(quant + 8 * r)));
    return !(_mm_movemask_epi8(table) & 0xAAAA);
}

/* A block with no AC coefficient (most chroma blocks of a photograph at everyday qualities)
 * comes out as one level: each pass of the butterfly gives every output the DC term alone,
 * (8192 x + 1024) >> 11 = 4 x down the columns and (8192 x + 131072) >> 18 = (x + 16) >> 5
 * along the rows; false where the product or the column result leaves 16 bits. With
 * table_fits, the blocks and tables the whole transform refuses are refused here too. */
static inline bool dc_level(const uint16_t *quant, const int16_t *in, uint8_t *level)
{
    const int32_t product = (int32_t)in[0] * quant[0];
    if (product != (int16_t)product || 4 * product != (int16_t)(4 * product))
        return false;
    const int32_t x = ((((4 * product + 16) >> 5) + 512) & 1023) - (512 - 128);
    *level = (uint8_t)(x < 0 ? 0 : x > 255 ? 255 : x);
    return true;
}

int ImgJpegIdct_Accurate8x8Vector(const uint16_t *quant, const int16_t *in, uint8_t *out)
{
    uint8_t level;
    if (ac_all_zero(in) && table_fits(quant) && dc_level(quant, in, &level)) {
        memset(out, level, 64);
        return 1;
    }
    __m128i c[8], q[8], o[4];
    for (int r = 0; r < 8; ++r) {
        c[r] = _mm_loadu_si128((const __m128i *)(in + 8 * r));
        q[r] = _mm_loadu_si128((const __m128i *)(quant + 8 * r));
    }
    if (!idct_narrow::idct_blocks(c, q, o))
        return 0;
    for (int i = 0; i < 4; ++i)
        _mm_storeu_si128((__m128i *)(out + 16 * i), o[i]);
    return 1;
}

#if IMG_JPEG_WIDE_VECTORS
IMG_JPEG_WIDE_BEGIN
namespace {
namespace idct_wide {

using namespace ImgJpegWide;

#include "jpegidctpass.h"

} // namespace idct_wide
} // namespace

int ImgJpegIdct_Accurate8x8TwoVector(const uint16_t *quant, const int16_t *first, const int16_t *second,
                                     uint8_t *firstOut, uint8_t *secondOut)
{
    if (!ImgJpeg_WideVectors())
        return 0;
    uint8_t levels[2];
    if (ac_all_zero(first) && ac_all_zero(second) && table_fits(quant) && dc_level(quant, first, &levels[0]) &&
        dc_level(quant, second, &levels[1])) {
        memset(firstOut, levels[0], 64);
        memset(secondOut, levels[1], 64);
        return 1;
    }
    __m256i c[8], q[8], o[4];
    for (int r = 0; r < 8; ++r) {
        c[r] = ImgJpegWide::rows_of_pair(_mm_loadu_si128((const __m128i *)(first + 8 * r)),
                                         _mm_loadu_si128((const __m128i *)(second + 8 * r)));
        q[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)(quant + 8 * r)));
    }
    if (!idct_wide::idct_blocks(c, q, o))
        return 0;
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_si128((__m128i *)(firstOut + 16 * i), _mm256_castsi256_si128(o[i]));
        _mm_storeu_si128((__m128i *)(secondOut + 16 * i), _mm256_extracti128_si256(o[i], 1));
    }
    return 1;
}

int ImgJpegIdct_Accurate8x8PairVector(const uint16_t *quant, const int16_t *in, uint8_t *out)
{
    return ImgJpegIdct_Accurate8x8TwoVector(quant, in, in + 64, out, out + 64);
}
IMG_JPEG_WIDE_END
#else

int ImgJpegIdct_Accurate8x8TwoVector(const uint16_t *, const int16_t *, const int16_t *, uint8_t *, uint8_t *)
{
    return 0;
}

int ImgJpegIdct_Accurate8x8PairVector(const uint16_t *, const int16_t *, uint8_t *)
{
    return 0;
}

#endif

#else

int ImgJpegIdct_Accurate8x8Vector(const uint16_t *, const int16_t *, uint8_t *)
{
    return 0;
}

int ImgJpegIdct_Accurate8x8TwoVector(const uint16_t *, const int16_t *, const int16_t *, uint8_t *, uint8_t *)
{
    return 0;
}

int ImgJpegIdct_Accurate8x8PairVector(const uint16_t *, const int16_t *, uint8_t *)
{
    return 0;
}

int ImgJpegIdct_4x4Vector(const int32_t *, const int16_t *, uint8_t *)
{
    return 0;
}

int ImgJpegIdct_2x2Vector(const int32_t *, const int16_t *, uint8_t *)
{
    return 0;
}

#endif
