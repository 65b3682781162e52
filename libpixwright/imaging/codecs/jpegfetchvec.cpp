/* One whole MCU of blue-green-red pixels to Y, Cb and Cr blocks, four pixels or chroma samples at
 * once in SSE2 (baseline on x86-64), eight in AVX2 where the processor has it. Each value is the standard table's sum to the bit, as the same
 * exact integer products: a pixel's three bytes sit in one 32-bit lane, so a multiply-add of its
 * blue and red bytes with two 16-bit weights and one of its green byte give the table entries;
 * the weights 38470 and 32768 that do not fit 16 bits are split as 32768 + 5702 and a shift.
 * Chroma averages the pixels of each sampling group first, as the plain fetch does. */
#include "jpegenc.h"
#include "jpegidct.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <string.h>

#include "jpegvec.h"

namespace {

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

/* Four pixels from p, one per 32-bit lane (blue in the low byte); the fourth is read from its
 * own bytes only, so nothing past the twelve is touched. */
inline __m128i four_pixels(const uint8_t *p)
{
    return _mm_setr_epi32((int)load32(p), (int)load32(p + 3), (int)load32(p + 6), (int)(load32(p + 8) >> 8));
}

struct Channels {
    __m128i b, g, r;    /* 0..255 (or sums of them) per 32-bit lane */
};

inline Channels split(__m128i v)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    return {_mm_and_si128(v, byte), _mm_and_si128(_mm_srli_epi32(v, 8), byte), _mm_and_si128(_mm_srli_epi32(v, 16), byte)};
}

inline Channels add(Channels a, Channels b)
{
    return {_mm_add_epi32(a.b, b.b), _mm_add_epi32(a.g, b.g), _mm_add_epi32(a.r, b.r)};
}

/* lanes 0+1, 2+3 of a and of b: the sums of horizontal pairs */
inline __m128i pairs(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

inline __m128i weigh(__m128i x, short w)
{
    return _mm_madd_epi16(x, _mm_set1_epi32((uint16_t)w));
}

inline __m128i luma(Channels c)
{
    /* 19595 r + 38470 g + 7471 b + 32768 */
    const __m128i br = _mm_or_si128(c.b, _mm_slli_epi32(c.r, 16));
    __m128i s = _mm_madd_epi16(br, _mm_set1_epi32((19595 << 16) | 7471));
    s = _mm_add_epi32(s, _mm_add_epi32(weigh(c.g, 5702), _mm_slli_epi32(c.g, 15)));
    return _mm_srli_epi32(_mm_add_epi32(s, _mm_set1_epi32(32768)), 16);
}

inline void chroma(Channels c, __m128i *cb, __m128i *cr)
{
    /* Cb: -11059 r - 21709 g + 32768 b + 8421375; Cr: 32768 r - 27439 g - 5329 b + 8421375 */
    const __m128i offset = _mm_set1_epi32(8421375);
    __m128i s = _mm_add_epi32(_mm_add_epi32(weigh(c.r, -11059), weigh(c.g, -21709)), _mm_slli_epi32(c.b, 15));
    *cb = _mm_srli_epi32(_mm_add_epi32(s, offset), 16);
    s = _mm_add_epi32(_mm_add_epi32(weigh(c.g, -27439), weigh(c.b, -5329)), _mm_slli_epi32(c.r, 15));
    *cr = _mm_srli_epi32(_mm_add_epi32(s, offset), 16);
}

/* eight 32-bit values 0..255 as eight bytes */
inline void store8(uint8_t *out, __m128i a, __m128i b)
{
    const __m128i w = _mm_packs_epi32(a, b);
    _mm_storel_epi64((__m128i *)out, _mm_packus_epi16(w, w));
}

} // namespace


#if IMG_JPEG_WIDE_VECTORS
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {

struct Channels8 {
    __m256i b, g, r;    /* eight pixels' 0..255 (or sums of them), one a 32-bit lane */
};

/* Eight pixels from p, one per 32-bit lane, each channel shuffled out of two loads that read
 * exactly their 24 bytes (bytes 0-15 and 8-23). */
inline Channels8 eight_pixels(const uint8_t *p)
{
    const __m256i v = ImgJpegWide::rows_of_pair(_mm_loadu_si128((const __m128i *)p), _mm_loadu_si128((const __m128i *)(p + 8)));
#define CHANNEL(c)                                                                                                    \
    _mm256_setr_epi8(c, -1, -1, -1, 3 + c, -1, -1, -1, 6 + c, -1, -1, -1, 9 + c, -1, -1, -1, 4 + c, -1, -1, -1, 7 + c, \
                     -1, -1, -1, 10 + c, -1, -1, -1, 13 + c, -1, -1, -1)
    const Channels8 c = {_mm256_shuffle_epi8(v, CHANNEL(0)), _mm256_shuffle_epi8(v, CHANNEL(1)),
                         _mm256_shuffle_epi8(v, CHANNEL(2))};
#undef CHANNEL
    return c;
}

inline Channels8 add8(Channels8 a, Channels8 b)
{
    return {_mm256_add_epi32(a.b, b.b), _mm256_add_epi32(a.g, b.g), _mm256_add_epi32(a.r, b.r)};
}

/* pixels 0-7 of a and 0-7 of b (16 in a row): the sums of horizontal pairs, in order */
inline __m256i pairs8(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}

inline __m256i weigh8(__m256i x, short w)
{
    return _mm256_madd_epi16(x, _mm256_set1_epi32((uint16_t)w));
}

/* the SSE2 form's sums, eight lanes at once */
inline __m256i luma8(Channels8 c)
{
    const __m256i br = _mm256_or_si256(c.b, _mm256_slli_epi32(c.r, 16));
    __m256i s = _mm256_madd_epi16(br, _mm256_set1_epi32((19595 << 16) | 7471));
    s = _mm256_add_epi32(s, _mm256_add_epi32(weigh8(c.g, 5702), _mm256_slli_epi32(c.g, 15)));
    return _mm256_srli_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(32768)), 16);
}

inline void chroma8(Channels8 c, __m256i *cb, __m256i *cr)
{
    const __m256i offset = _mm256_set1_epi32(8421375);
    __m256i s = _mm256_add_epi32(_mm256_add_epi32(weigh8(c.r, -11059), weigh8(c.g, -21709)), _mm256_slli_epi32(c.b, 15));
    *cb = _mm256_srli_epi32(_mm256_add_epi32(s, offset), 16);
    s = _mm256_add_epi32(_mm256_add_epi32(weigh8(c.g, -27439), weigh8(c.b, -5329)), _mm256_slli_epi32(c.r, 15));
    *cr = _mm256_srli_epi32(_mm256_add_epi32(s, offset), 16);
}

inline void store8_wide(uint8_t *out, __m256i v)
{
    store8(out, _mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

void fetch_wide(const uint8_t *const *rows, int hsub, int vsub, uint8_t *out)
{
    const int blocksX = 1 + hsub, blocksY = 1 + vsub;
    for (int i = 0; i < 8 * blocksY; ++i)
        _mm_prefetch((const char *)rows[i] + 48 * blocksX, _MM_HINT_T0);
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx, out += 64)
            for (int i = 0; i < 8; ++i)
                store8_wide(out + 8 * i, luma8(eight_pixels(rows[8 * by + i] + 24 * bx)));
    const int shift = hsub + vsub;
    for (int cy = 0; cy < 8; ++cy) {
        const uint8_t *top = rows[vsub ? 2 * cy : cy], *below = vsub ? rows[2 * cy + 1] : NULL;
        Channels8 c;
        if (hsub) {
            Channels8 a = eight_pixels(top), b = eight_pixels(top + 24);
            if (vsub) {
                a = add8(a, eight_pixels(below));
                b = add8(b, eight_pixels(below + 24));
            }
            c = {pairs8(a.b, b.b), pairs8(a.g, b.g), pairs8(a.r, b.r)};
        } else {
            c = eight_pixels(top);
            if (vsub)
                c = add8(c, eight_pixels(below));
        }
        const __m128i n = _mm_cvtsi32_si128(shift);
        c = {_mm256_srl_epi32(c.b, n), _mm256_srl_epi32(c.g, n), _mm256_srl_epi32(c.r, n)};
        __m256i cb, cr;
        chroma8(c, &cb, &cr);
        store8_wide(out + 8 * cy, cb);
        store8_wide(out + 64 + 8 * cy, cr);
    }
}

} // namespace
#pragma GCC pop_options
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
        fetch_wide(rows, hsub, vsub, out);
        return 1;
    }
#endif
    const int blocksX = 1 + hsub, blocksY = 1 + vsub;
    /* The rows of a band are read a few bytes each per MCU, too many streams at once for the
     * hardware to see coming: the MCU after next is asked for ahead (a hint, never a fault). */
    for (int i = 0; i < 8 * blocksY; ++i)
        _mm_prefetch((const char *)rows[i] + 48 * blocksX, _MM_HINT_T0);
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx, out += 64)
            for (int i = 0; i < 8; ++i) {
                const uint8_t *p = rows[8 * by + i] + 24 * bx;
                store8(out + 8 * i, luma(split(four_pixels(p))), luma(split(four_pixels(p + 12))));
            }
    uint8_t *cbBlk = out, *crBlk = out + 64;
    const int shift = hsub + vsub;
    for (int cy = 0; cy < 8; ++cy) {
        const uint8_t *top = rows[vsub ? 2 * cy : cy], *below = vsub ? rows[2 * cy + 1] : NULL;
        __m128i cb[2], cr[2];
        for (int half = 0; half < 2; ++half) {
            Channels c;
            if (hsub) {
                const uint8_t *p = top + 24 * half;
                Channels a = split(four_pixels(p)), b = split(four_pixels(p + 12));
                if (vsub) {
                    a = add(a, split(four_pixels(below + 24 * half)));
                    b = add(b, split(four_pixels(below + 24 * half + 12)));
                }
                c = {pairs(a.b, b.b), pairs(a.g, b.g), pairs(a.r, b.r)};
            } else {
                c = split(four_pixels(top + 12 * half));
                if (vsub)
                    c = add(c, split(four_pixels(below + 12 * half)));
            }
            const __m128i n = _mm_cvtsi32_si128(shift);
            c = {_mm_srl_epi32(c.b, n), _mm_srl_epi32(c.g, n), _mm_srl_epi32(c.r, n)};
            chroma(c, &cb[half], &cr[half]);
        }
        store8(cbBlk + 8 * cy, cb[0], cb[1]);
        store8(crBlk + 8 * cy, cr[0], cr[1]);
    }
    return 1;
}

#else

int ImgJpegEnc_FetchBgrMcuVector(const uint8_t *const *, int, uint8_t *)
{
    return 0;
}

#endif
