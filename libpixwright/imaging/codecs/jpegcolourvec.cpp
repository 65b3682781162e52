/* YCbCr to blue, green, red for a whole full-size MCU, eight pixels at once (SSE2, baseline on
 * x86-64). The standard tables' entries are computed in place, each as the same integer
 * expression the table was filled with, split so that every product has a 16-bit weight:
 *   red   Y + (91881 c + 32768) >> 16            = Y + c + (26345 c + 32768) >> 16
 *   blue  Y + (116130 b + 32768) >> 16           = Y + 2 b + (-14942 b + 32768) >> 16
 *   green Y + (-22554 b - 46802 c + 32768) >> 16 = Y - c + (-22554 b + 18734 c + 32768) >> 16
 * with b = Cb - 128 and c = Cr - 128; the range limit's clamp to 0..255 is the byte packing's
 * saturation, since no sum leaves -256..639. */
#include "jpegdec.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <string.h>

/* (w0 a + w1 b + 32768) >> 16 for eight 16-bit pairs (a, b), as 16-bit results. */
static inline __m128i colour_term(__m128i a, __m128i b, short w0, short w1)
{
    const __m128i w = _mm_set_epi16(w1, w0, w1, w0, w1, w0, w1, w0), half = _mm_set1_epi32(32768);
    __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w), half), 16);
    __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w), half), 16);
    return _mm_packs_epi32(lo, hi);
}

/* Eight pixels: luma from y, chroma from cb and cr (eight samples, or four each doubled). */
static inline void colour_eight(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int doubled, uint8_t *out)
{
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
    __m128i vb, vc;
    if (doubled) {
        int32_t b4, c4;
        memcpy(&b4, cb, 4);
        memcpy(&c4, cr, 4);
        vb = _mm_cvtsi32_si128(b4);
        vc = _mm_cvtsi32_si128(c4);
        vb = _mm_unpacklo_epi8(vb, vb);
        vc = _mm_unpacklo_epi8(vc, vc);
    } else {
        vb = _mm_loadl_epi64((const __m128i *)cb);
        vc = _mm_loadl_epi64((const __m128i *)cr);
    }
    const __m128i b = _mm_sub_epi16(_mm_unpacklo_epi8(vb, zero), centre);
    const __m128i c = _mm_sub_epi16(_mm_unpacklo_epi8(vc, zero), centre);
    const __m128i l = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)y), zero);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i red = _mm_add_epi16(_mm_add_epi16(l, c), colour_term(c, one, 26345, 0));
    const __m128i blue = _mm_add_epi16(_mm_add_epi16(l, _mm_add_epi16(b, b)), colour_term(b, one, -14942, 0));
    const __m128i green = _mm_add_epi16(_mm_sub_epi16(l, c), colour_term(b, c, -22554, 18734));
    /* blue, green, red and a spare byte per pixel */
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(blue, zero), _mm_packus_epi16(green, zero));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(red, zero), zero);
    uint8_t quads[32];
    _mm_storeu_si128((__m128i *)quads, _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128((__m128i *)(quads + 16), _mm_unpackhi_epi16(bg, r0));
    /* four bytes at a time, each spare byte overwritten by the next pixel; the last pixel's
     * three alone, so nothing past the eight pixels is touched */
    for (int i = 0; i < 7; ++i)
        memcpy(out + 3 * i, quads + 4 * i, 4);
    memcpy(out + 21, quads + 28, 3);
}

int ImgJpegDec_McuToBgrVector(const uint8_t *samples, int samplingType, uint8_t **rows, int nrows, int ncols)
{
    int blocksX, blocksY;
    switch (samplingType) {
    case 1: blocksX = 2; blocksY = 2; break;
    case 2: blocksX = 2; blocksY = 1; break;
    case 3: blocksX = 1; blocksY = 2; break;
    case 4: blocksX = 1; blocksY = 1; break;
    default: return 0;
    }
    /* only whole MCUs: the edges of the picture keep the plain loop */
    if (nrows != 8 * blocksY || ncols != 8 * blocksX)
        return 0;
    const int hsub = blocksX == 2, vsub = blocksY == 2;
    const uint8_t *cb = samples + 64 * blocksX * blocksY, *cr = cb + 64;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx) {
            const uint8_t *yb = samples + 64 * (by * blocksX + bx);
            for (int r = 0; r < 8; ++r) {
                const int y = 8 * by + r;
                const int c = (vsub ? y >> 1 : y) * 8 + (hsub ? 4 * bx : 0);
                colour_eight(yb + 8 * r, cb + c, cr + c, hsub, rows[y] + 24 * bx);
            }
        }
    return 1;
}

#else

int ImgJpegDec_McuToBgrVector(const uint8_t *, int, uint8_t **, int, int)
{
    return 0;
}

#endif
