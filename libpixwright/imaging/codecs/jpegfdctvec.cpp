/* The accurate forward DCT and the quantiser on one block, eight rows or columns at once (SSE2,
 * baseline on x86-64). Every coefficient is the plain routines' to the bit:
 *  - the butterfly's products are regrouped as pairs of 16-bit inputs with summed weights, the
 *    same exact integer sums the plain routine forms, so they round the same way. Level-shifted
 *    8-bit samples keep every input of a pair within 16 bits in both passes (the largest, a sum
 *    of four first-pass values, reaches 30156) and every sum within 2^28;
 *  - quantising divides (|x| + d / 2) by d in single precision: both are integers below 2^24, so
 *    the quotient, truncated, is the integer quotient. */
#include "jpegenc.h"

#if defined(__SSE2__)
#include "jpegvec.h"

#define WEIGHTS(a, b) _mm_set_epi16((short)(b), (short)(a), (short)(b), (short)(a), (short)(b), (short)(a), (short)(b), (short)(a))

namespace {

struct Wide {
    __m128i lo, hi;     /* lanes 0-3 and 4-7 as 32-bit sums */
};

inline Wide fdct_pair(__m128i a, __m128i b, __m128i w)
{
    return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w)};
}

inline Wide fdct_add(Wide a, Wide b)
{
    return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)};
}

inline Wide fdct_descale(Wide s, int n)
{
    const __m128i r = _mm_set1_epi32(1 << (n - 1)), k = _mm_cvtsi32_si128(n);
    return {_mm_sra_epi32(_mm_add_epi32(s.lo, r), k), _mm_sra_epi32(_mm_add_epi32(s.hi, r), k)};
}

inline __m128i fdct_narrow(Wide s)
{
    return _mm_packs_epi32(s.lo, s.hi);
}

/* One 8-point pass over eight lanes: v[i] holds input i of every lane, out[k] output k as 32-bit
 * sums. The first pass keeps two more bits (even outputs times 4, the others descaled by 11), the
 * second takes them off (descaled by 2 and 15). */
inline void fdct_pass(const __m128i v[8], Wide out[8], bool first)
{
    const __m128i t0 = _mm_add_epi16(v[0], v[7]), t7 = _mm_sub_epi16(v[0], v[7]);
    const __m128i t1 = _mm_add_epi16(v[1], v[6]), t6 = _mm_sub_epi16(v[1], v[6]);
    const __m128i t2 = _mm_add_epi16(v[2], v[5]), t5 = _mm_sub_epi16(v[2], v[5]);
    const __m128i t3 = _mm_add_epi16(v[3], v[4]), t4 = _mm_sub_epi16(v[3], v[4]);
    const __m128i t10 = _mm_add_epi16(t0, t3), t13 = _mm_sub_epi16(t0, t3);
    const __m128i t11 = _mm_add_epi16(t1, t2), t12 = _mm_sub_epi16(t1, t2);
    const int odd = first ? 11 : 15;
    if (first) {
        out[0] = fdct_pair(t10, t11, WEIGHTS(4, 4));
        out[4] = fdct_pair(t10, t11, WEIGHTS(4, -4));
    } else {
        out[0] = fdct_descale(fdct_pair(t10, t11, WEIGHTS(1, 1)), 2);
        out[4] = fdct_descale(fdct_pair(t10, t11, WEIGHTS(1, -1)), 2);
    }
    /* z1 = (t12 + t13) 4433; out2 = z1 + 6270 t13, out6 = z1 - 15137 t12 */
    out[2] = fdct_descale(fdct_pair(t12, t13, WEIGHTS(4433, 10703)), odd);
    out[6] = fdct_descale(fdct_pair(t12, t13, WEIGHTS(-10704, 4433)), odd);
    /* the odd part's four products and the shared z5 = (t4 + t5 + t6 + t7) 9633, per input */
    out[7] = fdct_descale(fdct_add(fdct_pair(t4, t5, WEIGHTS(-11363, 9633)), fdct_pair(t6, t7, WEIGHTS(-6436, 2260))), odd);
    out[5] = fdct_descale(fdct_add(fdct_pair(t4, t5, WEIGHTS(9633, 2261)), fdct_pair(t6, t7, WEIGHTS(-11362, 6437))), odd);
    out[3] = fdct_descale(fdct_add(fdct_pair(t4, t5, WEIGHTS(-6436, -11362)), fdct_pair(t6, t7, WEIGHTS(-2259, 9633))), odd);
    out[1] = fdct_descale(fdct_add(fdct_pair(t4, t5, WEIGHTS(2260, 6437)), fdct_pair(t6, t7, WEIGHTS(9633, 11363))), odd);
}

/* Four coefficients quantised: the magnitude rounded to the nearest multiple of d, the sign put
 * back. */
inline __m128i fdct_quantise4(__m128i x, __m128i d)
{
    const __m128i s = _mm_srai_epi32(x, 31);
    const __m128i t = _mm_add_epi32(_mm_sub_epi32(_mm_xor_si128(x, s), s), _mm_srai_epi32(d, 1));
    const __m128i mag = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(t), _mm_cvtepi32_ps(d)));
    return _mm_sub_epi32(_mm_xor_si128(mag, s), s);
}

} // namespace

static void quantise_block(const uint8_t *samples, const int32_t *div, int16_t *coefs)
{
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
    __m128i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(samples + 8 * r)), zero), centre);
    /* rows: lanes are rows, so the samples go in column by column */
    ImgJpegVec_Transpose8(v);
    Wide s[8];
    fdct_pass(v, s, true);
    for (int k = 0; k < 8; ++k)
        v[k] = fdct_narrow(s[k]);
    /* columns: lanes are the rows' coefficients */
    ImgJpegVec_Transpose8(v);
    fdct_pass(v, s, false);
    for (int m = 0; m < 8; ++m) {
        const __m128i lo = fdct_quantise4(s[m].lo, _mm_loadu_si128((const __m128i *)(div + 8 * m)));
        const __m128i hi = fdct_quantise4(s[m].hi, _mm_loadu_si128((const __m128i *)(div + 8 * m + 4)));
        _mm_storeu_si128((__m128i *)(coefs + 8 * m), _mm_packs_epi32(lo, hi));
    }
}

int ImgJpegEnc_QuantiseAccurateVector(const uint8_t *samples, const int32_t *div, int16_t *coefs, int blocks)
{
    for (int b = 0; b < blocks; ++b)
        quantise_block(samples + 64 * b, div, coefs + 64 * b);
    return 1;
}

#else

int ImgJpegEnc_QuantiseAccurateVector(const uint8_t *, const int32_t *, int16_t *, int)
{
    return 0;
}

#endif
