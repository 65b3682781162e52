/* The forward DCTs and the quantiser, eight rows or columns at once: one block a register in
 * SSE2 (baseline on x86-64), two in AVX2 where the processor has it. Every coefficient is the
 * plain routines' to the bit:
 *  - every value of the fast transform stays within 16 bits (jpegfdctpass.h);
 *  - the accurate butterfly's products are regrouped as pairs of 16-bit inputs with summed
 *    weights, the same exact integer sums the plain routine forms, so they round the same way.
 *    Level-shifted 8-bit samples keep every input of a pair within 16 bits in both passes (the
 *    largest, a sum of four first-pass values, reaches 30156) and every sum within 2^28;
 *  - quantising divides (|x| + d / 2) by d in single precision: both are integers below 2^24, so
 *    the quotient, truncated, is the integer quotient. */
#include "jpegenc.h"
#include "jpegidct.h"

#if defined(__SSE2__)
#include "jpegvec.h"

namespace {
namespace fdct_narrow {

using namespace ImgJpegNarrow;

#include "jpegfdctpass.h"

void quantise_block(const uint8_t *samples, const int32_t *div, int16_t *coefs, bool accurate)
{
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
    __m128i v[8], d[16];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(samples + 8 * r)), zero), centre);
    for (int i = 0; i < 16; ++i)
        d[i] = _mm_loadu_si128((const __m128i *)(div + 4 * i));
    transform_quantise(v, d, accurate);
    for (int m = 0; m < 8; ++m)
        _mm_storeu_si128((__m128i *)(coefs + 8 * m), v[m]);
}

} // namespace fdct_narrow
} // namespace

#if IMG_JPEG_WIDE_VECTORS
IMG_JPEG_WIDE_BEGIN
namespace {
namespace fdct_wide {

using namespace ImgJpegWide;

#include "jpegfdctpass.h"

/* two consecutive blocks, the first in the low lanes */
void quantise_pair(const uint8_t *samples, const int32_t *div, int16_t *coefs, bool accurate)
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
    transform_quantise(v, d, accurate);
    for (int m = 0; m < 8; ++m) {
        _mm_storeu_si128((__m128i *)(coefs + 8 * m), _mm256_castsi256_si128(v[m]));
        _mm_storeu_si128((__m128i *)(coefs + 64 + 8 * m), _mm256_extracti128_si256(v[m], 1));
    }
}

} // namespace fdct_wide
} // namespace
IMG_JPEG_WIDE_END
#endif

static int quantise(const uint8_t *samples, const int32_t *div, int16_t *coefs, int blocks, bool accurate)
{
    int b = 0;
#if IMG_JPEG_WIDE_VECTORS
    if (ImgJpeg_WideVectors())
        for (; b + 2 <= blocks; b += 2)
            fdct_wide::quantise_pair(samples + 64 * b, div, coefs + 64 * b, accurate);
#endif
    for (; b < blocks; ++b)
        fdct_narrow::quantise_block(samples + 64 * b, div, coefs + 64 * b, accurate);
    return 1;
}

int ImgJpegEnc_QuantiseAccurateVector(const uint8_t *samples, const int32_t *div, int16_t *coefs, int blocks)
{
    return quantise(samples, div, coefs, blocks, true);
}

int ImgJpegEnc_QuantiseFastVector(const uint8_t *samples, const int32_t *div, int16_t *coefs, int blocks)
{
    return quantise(samples, div, coefs, blocks, false);
}

#else

int ImgJpegEnc_QuantiseAccurateVector(const uint8_t *, const int32_t *, int16_t *, int)
{
    return 0;
}

int ImgJpegEnc_QuantiseFastVector(const uint8_t *, const int32_t *, int16_t *, int)
{
    return 0;
}

#endif
