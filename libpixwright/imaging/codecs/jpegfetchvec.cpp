/* One whole MCU of blue-green-red pixels to Y, Cb and Cr blocks, four pixels or chroma samples at
 * once in SSE2 (baseline on x86-64), eight in AVX2 where the processor has it. Each value is the
 * standard table's sum to the bit (jpegfetchpass.h): a pixel's three bytes sit in one 32-bit
 * lane, so a multiply-add of its blue and red bytes with two 16-bit weights and one of its green
 * byte give the table entries. Chroma averages the pixels of each sampling group first, as the
 * plain fetch does. */
#include "jpegenc.h"
#include "jpegidct.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <string.h>

#include "jpegvec.h"

namespace {
namespace fetch_narrow {

using namespace ImgJpegNarrow;

#include "jpegfetchpass.h"

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

/* Four pixels from p, one per 32-bit lane (blue in the low byte); the fourth is read from its
 * own bytes only, so nothing past the twelve is touched. */
inline Channels four_pixels(const uint8_t *p)
{
    const __m128i v = _mm_setr_epi32((int)load32(p), (int)load32(p + 3), (int)load32(p + 6), (int)(load32(p + 8) >> 8));
    const __m128i byte = _mm_set1_epi32(0xFF);
    return {_mm_and_si128(v, byte), _mm_and_si128(_mm_srli_epi32(v, 8), byte), _mm_and_si128(_mm_srli_epi32(v, 16), byte)};
}

/* lanes 0+1, 2+3 of a and of b: the sums of horizontal pairs */
inline __m128i pairs(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

/* eight 32-bit values 0..255 as eight bytes */
inline void store8(uint8_t *out, __m128i a, __m128i b)
{
    const __m128i w = _mm_packs_epi32(a, b);
    _mm_storel_epi64((__m128i *)out, _mm_packus_epi16(w, w));
}

/* The rows of a band are read a few bytes each per MCU, too many streams at once for the
 * hardware to see coming: the MCU after next is asked for ahead (a hint, never a fault). */
inline void prefetch_next(const uint8_t *const *rows, int blocksX, int blocksY)
{
    for (int i = 0; i < 8 * blocksY; ++i)
        _mm_prefetch((const char *)rows[i] + 48 * blocksX, _MM_HINT_T0);
}

void fetch(const uint8_t *const *rows, int hsub, int vsub, uint8_t *out)
{
    prefetch_next(rows, 1 + hsub, 1 + vsub);
    for (int by = 0; by <= vsub; ++by)
        for (int bx = 0; bx <= hsub; ++bx, out += 64)
            for (int i = 0; i < 8; ++i) {
                const uint8_t *p = rows[8 * by + i] + 24 * bx;
                store8(out + 8 * i, luma(four_pixels(p)), luma(four_pixels(p + 12)));
            }
    uint8_t *cbBlk = out, *crBlk = out + 64;
    for (int cy = 0; cy < 8; ++cy) {
        const uint8_t *top = rows[vsub ? 2 * cy : cy], *below = vsub ? rows[2 * cy + 1] : NULL;
        __m128i cb[2], cr[2];
        for (int half = 0; half < 2; ++half) {
            Channels c;
            if (hsub) {
                const uint8_t *p = top + 24 * half;
                Channels a = four_pixels(p), b = four_pixels(p + 12);
                if (vsub) {
                    a = add(a, four_pixels(below + 24 * half));
                    b = add(b, four_pixels(below + 24 * half + 12));
                }
                c = {pairs(a.b, b.b), pairs(a.g, b.g), pairs(a.r, b.r)};
            } else {
                c = four_pixels(top + 12 * half);
                if (vsub)
                    c = add(c, four_pixels(below + 12 * half));
            }
            chroma(shifted(c, hsub + vsub), &cb[half], &cr[half]);
        }
        store8(cbBlk + 8 * cy, cb[0], cb[1]);
        store8(crBlk + 8 * cy, cr[0], cr[1]);
    }
}

} // namespace fetch_narrow
} // namespace

#if IMG_JPEG_WIDE_VECTORS
IMG_JPEG_WIDE_BEGIN
namespace {
namespace fetch_wide {

using namespace ImgJpegWide;

#include "jpegfetchpass.h"

/* Eight pixels from p, one per 32-bit lane, each channel shuffled out of two loads that read
 * exactly their 24 bytes (bytes 0-15 and 8-23). */
inline Channels eight_pixels(const uint8_t *p)
{
    const __m256i v = rows_of_pair(_mm_loadu_si128((const __m128i *)p), _mm_loadu_si128((const __m128i *)(p + 8)));
#define CHANNEL(c)                                                                                                    \
    _mm256_setr_epi8(c, -1, -1, -1, 3 + c, -1, -1, -1, 6 + c, -1, -1, -1, 9 + c, -1, -1, -1, 4 + c, -1, -1, -1, 7 + c, \
                     -1, -1, -1, 10 + c, -1, -1, -1, 13 + c, -1, -1, -1)
    const Channels c = {_mm256_shuffle_epi8(v, CHANNEL(0)), _mm256_shuffle_epi8(v, CHANNEL(1)),
                        _mm256_shuffle_epi8(v, CHANNEL(2))};
#undef CHANNEL
    return c;
}

/* pixels 0-7 of a and 0-7 of b (16 in a row): the sums of horizontal pairs, in order */
inline __m256i pairs(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}

inline void store8(uint8_t *out, __m256i v)
{
    fetch_narrow::store8(out, _mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

void fetch(const uint8_t *const *rows, int hsub, int vsub, uint8_t *out)
{
    fetch_narrow::prefetch_next(rows, 1 + hsub, 1 + vsub);
    for (int by = 0; by <= vsub; ++by)
        for (int bx = 0; bx <= hsub; ++bx, out += 64)
            for (int i = 0; i < 8; ++i)
                store8(out + 8 * i, luma(eight_pixels(rows[8 * by + i] + 24 * bx)));
    for (int cy = 0; cy < 8; ++cy) {
        const uint8_t *top = rows[vsub ? 2 * cy : cy], *below = vsub ? rows[2 * cy + 1] : NULL;
        Channels c;
        if (hsub) {
            Channels a = eight_pixels(top), b = eight_pixels(top + 24);
            if (vsub) {
                a = add(a, eight_pixels(below));
                b = add(b, eight_pixels(below + 24));
            }
            c = {pairs(a.b, b.b), pairs(a.g, b.g), pairs(a.r, b.r)};
        } else {
            c = eight_pixels(top);
            if (vsub)
                c = add(c, eight_pixels(below));
        }
        __m256i cb, cr;
        chroma(shifted(c, hsub + vsub), &cb, &cr);
        store8(out + 8 * cy, cb);
        store8(out + 64 + 8 * cy, cr);
    }
}

} // namespace fetch_wide
} // namespace
IMG_JPEG_WIDE_END
#endif

int ImgJpegEnc_FetchBgrMcuVector(const uint8_t *const *rows, int samplingMode, uint8_t *out)
{
    int hsub, vsub;
    switch (samplingMode) {
    case 1: hsub = 1; vsub = 1; break;
    case 2: hsub = 1; vsub = 0; break;
    case 3: hsub = 0; vsub = 1; break;
    case 4: hsub = 0; vsub = 0; break;
    default: return 0;
    }
#if IMG_JPEG_WIDE_VECTORS
    if (ImgJpeg_WideVectors()) {
        fetch_wide::fetch(rows, hsub, vsub, out);
        return 1;
    }
#endif
    fetch_narrow::fetch(rows, hsub, vsub, out);
    return 1;
}

#else

int ImgJpegEnc_FetchBgrMcuVector(const uint8_t *const *, int, uint8_t *)
{
    return 0;
}

#endif
