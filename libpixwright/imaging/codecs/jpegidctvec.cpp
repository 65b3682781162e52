/* The accurate 8x8 inverse DCT on eight columns, then eight rows, at once (SSE2, baseline on
 * x86-64). Every output is the plain routine's to the bit: the butterfly is the same sum of
 * exact integer products, only regrouped as pairs, so it differs from the plain routine only
 * where a 32-bit sum could overflow. No sum can while the dequantised coefficients and the
 * column results fit in 16 bits (the largest sum of the transform's absolute weights, 61214,
 * times 32768 stays below 2^31); a block that leaves that range is left to the plain routine. */
#include "jpegidct.h"

#if defined(__SSE2__)
#include "jpegvec.h"

enum { PAIRS_SHIFT_COLUMNS = 11, PAIRS_SHIFT_ROWS = 18 };

/* Weights of the transform's outputs as pairs of inputs: even part (v0, v4) and (v2, v6),
 * odd part (v1, v3) and (v5, v7). */
#define PAIR(a, b) _mm_set_epi16((short)(b), (short)(a), (short)(b), (short)(a), (short)(b), (short)(a), (short)(b), (short)(a))

typedef struct {
    __m128i lo, hi;     /* columns (or rows) 0-3 and 4-7 as 32-bit sums */
} Sum;

static inline Sum vec_pair_sum(__m128i lo, __m128i hi, __m128i w)
{
    Sum s = {_mm_madd_epi16(lo, w), _mm_madd_epi16(hi, w)};
    return s;
}

static inline Sum sum_add(Sum a, Sum b)
{
    Sum s = {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)};
    return s;
}

static inline Sum sum_sub(Sum a, Sum b)
{
    Sum s = {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)};
    return s;
}

/* The eight outputs of one pass over eight lanes, each as 32-bit (sum + rnd) >> shift. */
static inline void vec_butterfly(const __m128i v[8], Sum out[8], int rnd, int shift)
{
    const __m128i r04l = _mm_unpacklo_epi16(v[0], v[4]), r04h = _mm_unpackhi_epi16(v[0], v[4]);
    const __m128i r26l = _mm_unpacklo_epi16(v[2], v[6]), r26h = _mm_unpackhi_epi16(v[2], v[6]);
    const __m128i r13l = _mm_unpacklo_epi16(v[1], v[3]), r13h = _mm_unpackhi_epi16(v[1], v[3]);
    const __m128i r57l = _mm_unpacklo_epi16(v[5], v[7]), r57h = _mm_unpackhi_epi16(v[5], v[7]);
    const Sum t0 = vec_pair_sum(r04l, r04h, PAIR(8192, 8192)), t1 = vec_pair_sum(r04l, r04h, PAIR(8192, -8192));
    const Sum t3 = vec_pair_sum(r26l, r26h, PAIR(10703, 4433)), t2 = vec_pair_sum(r26l, r26h, PAIR(4433, -10704));
    const Sum t10 = sum_add(t0, t3), t13 = sum_sub(t0, t3), t11 = sum_add(t1, t2), t12 = sum_sub(t1, t2);
    const Sum p3 = sum_add(vec_pair_sum(r13l, r13h, PAIR(11363, 9633)), vec_pair_sum(r57l, r57h, PAIR(6437, 2260)));
    const Sum p2 = sum_add(vec_pair_sum(r13l, r13h, PAIR(9633, -2259)), vec_pair_sum(r57l, r57h, PAIR(-11362, -6436)));
    const Sum p1 = sum_add(vec_pair_sum(r13l, r13h, PAIR(6437, -11362)), vec_pair_sum(r57l, r57h, PAIR(2261, 9633)));
    const Sum p0 = sum_add(vec_pair_sum(r13l, r13h, PAIR(2260, -6436)), vec_pair_sum(r57l, r57h, PAIR(9633, -11363)));
    const Sum e[4] = {t10, t11, t12, t13}, o[4] = {p3, p2, p1, p0};
    const __m128i r = _mm_set1_epi32(rnd);
    const __m128i n = _mm_cvtsi32_si128(shift);
    for (int i = 0; i < 4; ++i) {
        Sum a = sum_add(e[i], o[i]), b = sum_sub(e[i], o[i]);
        out[i].lo = _mm_sra_epi32(_mm_add_epi32(a.lo, r), n);
        out[i].hi = _mm_sra_epi32(_mm_add_epi32(a.hi, r), n);
        out[7 - i].lo = _mm_sra_epi32(_mm_add_epi32(b.lo, r), n);
        out[7 - i].hi = _mm_sra_epi32(_mm_add_epi32(b.hi, r), n);
    }
}

/* 16-bit lanes of a pair of 32-bit sums; a sum that does not fit (x + 32768 beyond 16 bits)
 * leaves bits above the low 16 in *misfit. */
static inline __m128i vec_narrow(Sum s, __m128i *misfit)
{
    const __m128i bias = _mm_set1_epi32(32768);
    *misfit = _mm_or_si128(*misfit, _mm_or_si128(_mm_add_epi32(s.lo, bias), _mm_add_epi32(s.hi, bias)));
    return _mm_packs_epi32(s.lo, s.hi);
}

/* The range limit's mapping of a final sum to a sample: the table repeats every 1024 levels
 * and clamps the centred level to 0..255 within one period. */
static inline __m128i vec_sample_level(__m128i x)
{
    const __m128i wrapped = _mm_sub_epi32(_mm_and_si128(_mm_add_epi32(x, _mm_set1_epi32(512)), _mm_set1_epi32(1023)),
                                          _mm_set1_epi32(512 - 128));
    return wrapped;
}

int ImgJpegIdct_Accurate8x8Vector(const uint16_t *quant, const int16_t *in, uint8_t *out)
{
    __m128i v[8];
    __m128i misfit = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        const __m128i c = _mm_loadu_si128((const __m128i *)(in + 8 * r));
        const __m128i q = _mm_loadu_si128((const __m128i *)(quant + 8 * r));
        /* a table entry above 32767 reads as negative here */
        misfit = _mm_or_si128(misfit, _mm_cmplt_epi16(q, _mm_setzero_si128()));
        const __m128i lo = _mm_mullo_epi16(c, q), hi = _mm_mulhi_epi16(c, q);
        misfit = _mm_or_si128(misfit, _mm_xor_si128(_mm_cmpeq_epi16(hi, _mm_srai_epi16(lo, 15)), _mm_set1_epi32(-1)));
        v[r] = lo;
    }
    if (_mm_movemask_epi8(misfit))
        return 0;
    Sum s[8];
    vec_butterfly(v, s, 1024, PAIRS_SHIFT_COLUMNS);
    __m128i w[8], wide = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r)
        w[r] = vec_narrow(s[r], &wide);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi32(wide, 16), _mm_setzero_si128())) != 0xFFFF)
        return 0;
    ImgJpegVec_Transpose8(w);
    vec_butterfly(w, s, 131072, PAIRS_SHIFT_ROWS);
    __m128i o[8];
    for (int i = 0; i < 8; ++i)
        o[i] = _mm_packs_epi32(vec_sample_level(s[i].lo), vec_sample_level(s[i].hi));
    ImgJpegVec_Transpose8(o);
    for (int r = 0; r < 8; r += 2)
        _mm_storeu_si128((__m128i *)(out + 8 * r), _mm_packus_epi16(o[r], o[r + 1]));
    return 1;
}

#else

int ImgJpegIdct_Accurate8x8Vector(const uint16_t *, const int16_t *, uint8_t *)
{
    return 0;
}

#endif
