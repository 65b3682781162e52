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

/* What eight chroma pairs add to the luma for red, green and blue. */
typedef struct ChromaTerms {
    __m128i red, green, blue;
} ChromaTerms;

static inline ChromaTerms chroma_terms(const uint8_t *cb, const uint8_t *cr)
{
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
    const __m128i b = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)cb), zero), centre);
    const __m128i c = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)cr), zero), centre);
    ChromaTerms t;
    t.red = _mm_add_epi16(c, colour_term(c, one, 26345, 0));
    t.blue = _mm_add_epi16(_mm_add_epi16(b, b), colour_term(b, one, -14942, 0));
    t.green = _mm_sub_epi16(colour_term(b, c, -22554, 18734), c);
    return t;
}

/* The terms of chroma samples 0-3 (or 4-7) each repeated for two pixels. */
static inline ChromaTerms doubled(ChromaTerms t, int upper)
{
    ChromaTerms d;
    d.red = upper ? _mm_unpackhi_epi16(t.red, t.red) : _mm_unpacklo_epi16(t.red, t.red);
    d.green = upper ? _mm_unpackhi_epi16(t.green, t.green) : _mm_unpacklo_epi16(t.green, t.green);
    d.blue = upper ? _mm_unpackhi_epi16(t.blue, t.blue) : _mm_unpacklo_epi16(t.blue, t.blue);
    return d;
}

/* Eight pixels: luma from y plus the chroma terms of each. */
static inline void colour_eight(const uint8_t *y, const ChromaTerms *t, uint8_t *out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i l = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)y), zero);
    const __m128i red = _mm_add_epi16(l, t->red), green = _mm_add_epi16(l, t->green), blue = _mm_add_epi16(l, t->blue);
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
    /* each chroma row's terms once, for the one or two luma rows and the pixels they cover */
    for (int cy = 0; cy < 8; ++cy) {
        const ChromaTerms t = chroma_terms(cb + 8 * cy, cr + 8 * cy);
        const ChromaTerms half[2] = {hsub ? doubled(t, 0) : t, hsub ? doubled(t, 1) : t};
        for (int dy = 0; dy <= vsub; ++dy) {
            const int y = vsub ? 2 * cy + dy : cy;
            for (int bx = 0; bx < blocksX; ++bx)
                colour_eight(samples + 64 * ((y >> 3) * blocksX + bx) + 8 * (y & 7), &half[bx], rows[y] + 24 * bx);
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
