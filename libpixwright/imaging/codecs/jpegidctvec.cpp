/* The accurate 8x8 inverse DCT on eight columns, then eight rows, at once: one block a register
 * in SSE2 (baseline on x86-64), two in AVX2 where the processor has it. Every output is the
 * plain routine's to the bit: the butterfly is the same sum of exact integer products, only
 * regrouped as pairs, so it differs from the plain routine only where a 32-bit sum could
 * overflow. No sum can while the dequantised coefficients and the
 * column results fit in 16 bits (the largest sum of the transform's absolute weights, 61214,
 * times 32768 stays below 2^31); a block that leaves that range is left to the plain routine. */
#include "jpegidct.h"

#if defined(__SSE2__)
#include "jpegvec.h"

namespace {
namespace idct_narrow {

using namespace ImgJpegNarrow;

#include "jpegidctpass.h"

} // namespace idct_narrow
} // namespace

int ImgJpegIdct_Accurate8x8Vector(const uint16_t *quant, const int16_t *in, uint8_t *out)
{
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
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
namespace idct_wide {

using namespace ImgJpegWide;

#include "jpegidctpass.h"

} // namespace idct_wide
} // namespace

int ImgJpegIdct_Accurate8x8PairVector(const uint16_t *quant, const int16_t *in, uint8_t *out)
{
    if (!ImgJpeg_WideVectors())
        return 0;
    __m256i c[8], q[8], o[4];
    for (int r = 0; r < 8; ++r) {
        c[r] = ImgJpegWide::rows_of_pair(_mm_loadu_si128((const __m128i *)(in + 8 * r)),
                                         _mm_loadu_si128((const __m128i *)(in + 64 + 8 * r)));
        q[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)(quant + 8 * r)));
    }
    if (!idct_wide::idct_blocks(c, q, o))
        return 0;
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_si128((__m128i *)(out + 16 * i), _mm256_castsi256_si128(o[i]));
        _mm_storeu_si128((__m128i *)(out + 64 + 16 * i), _mm256_extracti128_si256(o[i], 1));
    }
    return 1;
}
#pragma GCC pop_options
#else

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

int ImgJpegIdct_Accurate8x8PairVector(const uint16_t *, const int16_t *, uint8_t *)
{
    return 0;
}

#endif
