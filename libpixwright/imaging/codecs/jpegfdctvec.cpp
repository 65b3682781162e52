/* The accurate forward DCT and the quantiser, eight rows or columns at once: one block a
 * register in SSE2 (baseline on x86-64), two in AVX2 where the processor has it. Every
 * coefficient is the plain routines' to the bit:
 *  - the butterfly's products are regrouped as pairs of 16-bit inputs with summed weights, the
 *    same exact integer sums the plain routine forms, so they round the same way. Level-shifted
 *    8-bit samples keep every input of a pair within 16 bits in both passes (the largest, a sum
 *    of four first-pass values, reaches 30156) and every sum within 2^28;
 *  - quantising divides (|x| + d / 2) by d in single precision: both are integers below 2^24, so
 *    the quotient, truncated, is the integer quotient. */
#include "jpegenc.h"
#include "jpegidct.h"

#if defined(__SSE2__)
#include "jpegvec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FDCT_WIDE 1
#endif

namespace {
namespace narrow {

typedef __m128i Vec;
inline Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
inline Vec sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
inline Vec xor_(Vec a, Vec b) { return _mm_xor_si128(a, b); }
inline Vec sra32(Vec a, int n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
inline Vec set1_32(int32_t x) { return _mm_set1_epi32(x); }
inline Vec madd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
inline Vec unpacklo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
inline Vec unpackhi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
inline Vec packs32(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
inline Vec divide32(Vec t, Vec d) { return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(t), _mm_cvtepi32_ps(d))); }
inline void transpose8(Vec m[8]) { ImgJpegVec_Transpose8(m); }

#include "jpegfdctpass.h"

void quantise_block(const uint8_t *samples, const int32_t *div, int16_t *coefs)
{
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
    __m128i v[8], d[16];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(samples + 8 * r)), zero), centre);
    for (int i = 0; i < 16; ++i)
        d[i] = _mm_loadu_si128((const __m128i *)(div + 4 * i));
    transform_quantise(v, d);
    for (int m = 0; m < 8; ++m)
        _mm_storeu_si128((__m128i *)(coefs + 8 * m), v[m]);
}

} // namespace narrow
} // namespace

#if FDCT_WIDE
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
namespace wide {

typedef __m256i Vec;
inline Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
inline Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
inline Vec sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
inline Vec xor_(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
inline Vec sra32(Vec a, int n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
inline Vec set1_32(int32_t x) { return _mm256_set1_epi32(x); }
inline Vec madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
inline Vec unpacklo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
inline Vec unpackhi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
inline Vec packs32(Vec a, Vec b) { return _mm256_packs_epi32(a, b); }
inline Vec divide32(Vec t, Vec d)
{
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(t), _mm256_cvtepi32_ps(d)));
}

/* the SSE2 transpose's steps, each within a 128-bit lane: two blocks at once */
inline void transpose8(Vec m[8])
{
    Vec a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm256_unpacklo_epi16(m[i], m[i + 1]);
        a[i + 1] = _mm256_unpackhi_epi16(m[i], m[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        b[i] = _mm256_unpacklo_epi32(a[i], a[i + 2]);
        b[i + 1] = _mm256_unpackhi_epi32(a[i], a[i + 2]);
        b[i + 2] = _mm256_unpacklo_epi32(a[i + 1], a[i + 3]);
        b[i + 3] = _mm256_unpackhi_epi32(a[i + 1], a[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        m[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
        m[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
    }
}

#include "jpegfdctpass.h"

/* two consecutive blocks, the first in the low lanes */
void quantise_pair(const uint8_t *samples, const int32_t *div, int16_t *coefs)
{
    const __m256i centre = _mm256_set1_epi16(128);
    __m256i v[8], d[16];
    for (int r = 0; r < 8; ++r) {
        const __m128i rows = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(samples + 8 * r)),
                                                _mm_loadl_epi64((const __m128i *)(samples + 64 + 8 * r)));
        v[r] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(rows), centre);
    }
    for (int i = 0; i < 16; ++i)
        d[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)(div + 4 * i)));
    transform_quantise(v, d);
    for (int m = 0; m < 8; ++m) {
        _mm_storeu_si128((__m128i *)(coefs + 8 * m), _mm256_castsi256_si128(v[m]));
        _mm_storeu_si128((__m128i *)(coefs + 64 + 8 * m), _mm256_extracti128_si256(v[m], 1));
    }
}

} // namespace wide
} // namespace
#pragma GCC pop_options
#endif

int ImgJpegEnc_QuantiseAccurateVector(const uint8_t *samples, const int32_t *div, int16_t *coefs, int blocks)
{
    int b = 0;
#if FDCT_WIDE
    if (ImgJpeg_WideVectors())
        for (; b + 2 <= blocks; b += 2)
            wide::quantise_pair(samples + 64 * b, div, coefs + 64 * b);
#endif
    for (; b < blocks; ++b)
        narrow::quantise_block(samples + 64 * b, div, coefs + 64 * b);
    return 1;
}

#else

int ImgJpegEnc_QuantiseAccurateVector(const uint8_t *, const int32_t *, int16_t *, int)
{
    return 0;
}

#endif
