/* YCbCr to blue, green, red for a whole full-size MCU, eight pixels at once in SSE2 (baseline on
 * x86-64), sixteen in AVX2 where the processor has it, which also puts the bytes in order with
 * shuffles instead of storing each pixel's four bytes. The standard tables' entries are computed in place, each as the same integer
 * expression the table was filled with, split so that every product has a 16-bit weight:
 *   red   Y + (91881 c + 32768) >> 16            = Y + c + (26345 c + 32768) >> 16
 *   blue  Y + (116130 b + 32768) >> 16           = Y + 2 b + (-14942 b + 32768) >> 16
 *   green Y + (-22554 b - 46802 c + 32768) >> 16 = Y - c + (-22554 b + 18734 c + 32768) >> 16
 * with b = Cb - 128 and c = Cr - 128; the range limit's clamp to 0..255 is the byte packing's
 * saturation, since no sum leaves -256..639. */
#include "jpegdec.h"
#include "jpegidct.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <string.h>

#include "jpegvec.h"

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

/* cbBytes and crBytes hold the chroma samples in their low bytes */
static inline ChromaTerms chroma_terms_of(__m128i cbBytes, __m128i crBytes)
{
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
    const __m128i b = _mm_sub_epi16(_mm_unpacklo_epi8(cbBytes, zero), centre);
    const __m128i c = _mm_sub_epi16(_mm_unpacklo_epi8(crBytes, zero), centre);
    ChromaTerms t;
    t.red = _mm_add_epi16(c, colour_term(c, one, 26345, 0));
    t.blue = _mm_add_epi16(_mm_add_epi16(b, b), colour_term(b, one, -14942, 0));
    t.green = _mm_sub_epi16(colour_term(b, c, -22554, 18734), c);
    return t;
}

static inline ChromaTerms chroma_terms(const uint8_t *cb, const uint8_t *cr)
{
    return chroma_terms_of(_mm_loadl_epi64((const __m128i *)cb), _mm_loadl_epi64((const __m128i *)cr));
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

static inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

/* Eight pixels: luma from the low eight bytes of y plus the chroma terms of each. */
static inline void colour_eight_of(__m128i y, const ChromaTerms *t, uint8_t *out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i l = _mm_unpacklo_epi8(y, zero);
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

static inline void colour_eight(const uint8_t *y, const ChromaTerms *t, uint8_t *out)
{
    colour_eight_of(_mm_loadl_epi64((const __m128i *)y), t, out);
}


#if IMG_JPEG_WIDE_VECTORS
IMG_JPEG_WIDE_BEGIN

/* For output byte 16 v + i of sixteen pixels, the pixel whose blue, green or red byte it is
 * (kInterleave[v][channel][i]; -128 where it is another channel's). */
static const int8_t kInterleave[3][3][16] = {
    {{0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128, 5},
     {-128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128},
     {-128, -128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128}},
    {{-128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10, -128},
     {5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10},
     {-128, 5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128}},
    {{-128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128, -128},
     {-128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128},
     {10, -128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15}},
};

/* Sixteen (or the first eight) pixels' blue, green and red bytes as 48 (24) bytes in order. */
static inline void store_bgr(uint8_t *out, __m128i b, __m128i g, __m128i r, int pixels)
{
    __m128i v[3];
    for (int k = 0; k < 3; ++k) {
        const __m128i *m = (const __m128i *)kInterleave[k];
        v[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, _mm_loadu_si128(m)), _mm_shuffle_epi8(g, _mm_loadu_si128(m + 1))),
                            _mm_shuffle_epi8(r, _mm_loadu_si128(m + 2)));
    }
    _mm_storeu_si128((__m128i *)out, v[0]);
    if (pixels == 16) {
        _mm_storeu_si128((__m128i *)(out + 16), v[1]);
        _mm_storeu_si128((__m128i *)(out + 32), v[2]);
    } else {
        _mm_storel_epi64((__m128i *)(out + 16), v[1]);
    }
}

/* sixteen 16-bit values as bytes, saturated */
static inline __m128i bytes16(__m256i v)
{
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

/* (w0 a + w1 b + 32768) >> 16 for sixteen 16-bit pairs (a, b); within each 128-bit lane the
 * unpacking and packing keep the order */
static inline __m256i colour_term16(__m256i a, __m256i b, short w0, short w1)
{
    const __m256i w = ImgJpegWide::weights(w0, w1), half = _mm256_set1_epi32(32768);
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w), half), 16);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w), half), 16);
    return _mm256_packs_epi32(lo, hi);
}

/* What sixteen chroma pairs (sixteen bytes from each of cb and cr) add to the luma. */
typedef struct ChromaTerms16 {
    __m256i red, green, blue;
} ChromaTerms16;

static inline ChromaTerms16 chroma_terms16(__m128i cbBytes, __m128i crBytes)
{
    const __m256i centre = _mm256_set1_epi16(128), one = _mm256_set1_epi16(1);
    const __m256i b = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cbBytes), centre);
    const __m256i c = _mm256_sub_epi16(_mm256_cvtepu8_epi16(crBytes), centre);
    ChromaTerms16 t;
    t.red = _mm256_add_epi16(c, colour_term16(c, one, 26345, 0));
    t.blue = _mm256_add_epi16(_mm256_add_epi16(b, b), colour_term16(b, one, -14942, 0));
    t.green = _mm256_sub_epi16(colour_term16(b, c, -22554, 18734), c);
    return t;
}

/* Of terms for two rows of eight chroma samples (the first row in the low lane), row `second`'s
 * each repeated for two pixels. */
static inline __m256i doubled_row(__m256i t, int second)
{
    const __m256i lo = _mm256_unpacklo_epi16(t, t), hi = _mm256_unpackhi_epi16(t, t);
    return second ? _mm256_permute2x128_si256(lo, hi, 0x31) : _mm256_permute2x128_si256(lo, hi, 0x20);
}

static void mcu_to_bgr_wide(const uint8_t *samples, int blocksX, int blocksY, uint8_t **rows)
{
    const int hsub = blocksX == 2, vsub = blocksY == 2;
    const uint8_t *cb = samples + 64 * blocksX * blocksY, *cr = cb + 64;
    const __m128i zero = _mm_setzero_si128();
    if (hsub) {
        /* the terms of two chroma rows at once, then each row's repeated across its sixteen
         * pixels of both luma blocks */
        for (int cy = 0; cy < 8; cy += 2) {
            const ChromaTerms16 t = chroma_terms16(_mm_loadu_si128((const __m128i *)(cb + 8 * cy)),
                                                   _mm_loadu_si128((const __m128i *)(cr + 8 * cy)));
            for (int j = 0; j < 2; ++j) {
                const __m256i red = doubled_row(t.red, j), green = doubled_row(t.green, j);
                const __m256i blue = doubled_row(t.blue, j);
                for (int dy = 0; dy <= vsub; ++dy) {
                    const int y = vsub ? 2 * (cy + j) + dy : cy + j;
                    const uint8_t *luma = samples + 64 * ((y >> 3) * blocksX) + 8 * (y & 7);
                    const __m256i l = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(
                        _mm_loadl_epi64((const __m128i *)luma), _mm_loadl_epi64((const __m128i *)(luma + 64))));
                    store_bgr(rows[y], bytes16(_mm256_add_epi16(l, blue)), bytes16(_mm256_add_epi16(l, green)),
                              bytes16(_mm256_add_epi16(l, red)), 16);
                }
            }
        }
        return;
    }
    /* one block across: rows of eight pixels */
    for (int cy = 0; cy < 8; ++cy) {
        const ChromaTerms t = chroma_terms(cb + 8 * cy, cr + 8 * cy);
        for (int dy = 0; dy <= vsub; ++dy) {
            const int y = vsub ? 2 * cy + dy : cy;
            const __m128i l = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(samples + 64 * (y >> 3) + 8 * (y & 7))), zero);
            const __m128i b = _mm_add_epi16(l, t.blue), g = _mm_add_epi16(l, t.green), r = _mm_add_epi16(l, t.red);
            store_bgr(rows[y], _mm_packus_epi16(b, b), _mm_packus_epi16(g, g), _mm_packus_epi16(r, r), 8);
        }
    }
}

/* Two 4:4:4 MCUs side by side: each row is sixteen pixels, each with its own chroma, so the
 * chroma terms are worked out sixteen at a time too. */
static void mcu_pair_444_wide(const uint8_t *samples, uint8_t **rows)
{
    const uint8_t *second = samples + 3 * 64;
    for (int y = 0; y < 8; ++y) {
        const int at = 8 * y;
        const __m256i l = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(samples + at)),
                                                                  _mm_loadl_epi64((const __m128i *)(second + at))));
        const ChromaTerms16 t = chroma_terms16(
            _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(samples + 64 + at)),
                               _mm_loadl_epi64((const __m128i *)(second + 64 + at))),
            _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(samples + 128 + at)),
                               _mm_loadl_epi64((const __m128i *)(second + 128 + at))));
        store_bgr(rows[y], bytes16(_mm256_add_epi16(l, t.blue)), bytes16(_mm256_add_epi16(l, t.green)),
                  bytes16(_mm256_add_epi16(l, t.red)), 16);
    }
}

IMG_JPEG_WIDE_END
#endif

int ImgJpegDec_McuPairToBgrVector(const uint8_t *samples, int samplingType, uint8_t **rows, int nrows, int ncols)
{
    if (samplingType != 4)
        return 0;
    if (nrows == 4 && ncols == 8) {
        /* at half size each MCU is three 4x4 blocks: a row of the pair is eight pixels, four of
         * each, every one with its own chroma */
        const uint8_t *second = samples + 3 * 16;
        for (int y = 0; y < 4; ++y) {
            const int at = 4 * y;
            const ChromaTerms t = chroma_terms_of(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)load32(samples + 16 + at)),
                                   _mm_cvtsi32_si128((int)load32(second + 16 + at))),
                _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)load32(samples + 32 + at)),
                                   _mm_cvtsi32_si128((int)load32(second + 32 + at))));
            colour_eight_of(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)load32(samples + at)),
                                               _mm_cvtsi32_si128((int)load32(second + at))),
                            &t, rows[y]);
        }
        return 1;
    }
    if (nrows != 8 || ncols != 16)
        return 0;
#if IMG_JPEG_WIDE_VECTORS
    if (ImgJpeg_WideVectors()) {
        mcu_pair_444_wide(samples, rows);
        return 1;
    }
#endif
    return 0;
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
#if IMG_JPEG_WIDE_VECTORS
    if (ImgJpeg_WideVectors()) {
        mcu_to_bgr_wide(samples, blocksX, blocksY, rows);
        return 1;
    }
#endif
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

int ImgJpegDec_McuToBgrVectorHalf(const uint8_t *samples, int samplingType, uint8_t **rows, int nrows, int ncols)
{
    /* chroma halved across: a row of the MCU is eight pixels of two 4x4 luma blocks and four
     * chroma samples each repeated; only whole MCUs */
    if ((samplingType != 1 && samplingType != 2) || ncols != 8 || nrows != (samplingType == 1 ? 8 : 4))
        return 0;
    const int vsub = samplingType == 1;
    const uint8_t *cb = samples + 32 * (1 + vsub), *cr = cb + 16;
    for (int cy = 0; cy < 4; ++cy) {
        const ChromaTerms t = doubled(chroma_terms_of(_mm_cvtsi32_si128((int)load32(cb + 4 * cy)),
                                                      _mm_cvtsi32_si128((int)load32(cr + 4 * cy))), 0);
        for (int dy = 0; dy <= vsub; ++dy) {
            const int y = vsub ? 2 * cy + dy : cy;
            const uint8_t *left = samples + 32 * (y >> 2) + 4 * (y & 3);
            const __m128i luma = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)load32(left)), _mm_cvtsi32_si128((int)load32(left + 16)));
            colour_eight_of(luma, &t, rows[y]);
        }
    }
    return 1;
}

#else

int ImgJpegDec_McuToBgrVector(const uint8_t *, int, uint8_t **, int, int)
{
    return 0;
}

int ImgJpegDec_McuToBgrVectorHalf(const uint8_t *, int, uint8_t **, int, int)
{
    return 0;
}

int ImgJpegDec_McuPairToBgrVector(const uint8_t *, int, uint8_t **, int, int)
{
    return 0;
}

#endif
