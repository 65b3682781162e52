/* One whole MCU of blue-green-red pixels to Y, Cb and Cr blocks, four pixels or chroma samples at
 * once (SSE2, baseline on x86-64). Each value is the standard table's sum to the bit, as the same
 * exact integer products: a pixel's three bytes sit in one 32-bit lane, so a multiply-add of its
 * blue and red bytes with two 16-bit weights and one of its green byte give the table entries;
 * the weights 38470 and 32768 that do not fit 16 bits are split as 32768 + 5702 and a shift.
 * Chroma averages the pixels of each sampling group first, as the plain fetch does. */
#include "jpegenc.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <string.h>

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
