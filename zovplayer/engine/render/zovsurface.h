/* The render surface over the host's frame buffer, the rasteriser's colour record, decoded
 * bitmaps, and the span writers that pack colours into each pixel format. */
#ifndef ZOVSURFACE_H
#define ZOVSURFACE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Pixel format codes. */
enum {
    ZovFormat1 = 0, ZovFormat2 = 1, ZovFormat4 = 2, ZovFormat8 = 3, ZovFormat444 = 4,
    ZovFormat555 = 5, ZovFormat565 = 6, ZovFormat888 = 7, ZovFormatArgb = 8, ZovFormatArgbOpaque = 9
};

typedef struct {
    int32_t dirtyX, dirtyY, dirtyWidth, dirtyHeight;  /* changed by the last frame */
    int32_t bottomUp;       /* row 0 is the last row in memory */
    int32_t firstPixel;     /* pixels added to every x before addressing a row */
    void   *colorTable;     /* ZovColorTable of the 8-bit format, or null (RGB 3-3-2 bytes then) */
    void   *ditherRows;     /* error rows of the 8-bit error diffusion, made at first use */
    int32_t repaint;        /* the whole picture must be redrawn */
    int32_t format;
    int32_t bitsPerPixel;
    int32_t width, height;
    int32_t bytesPerRow;
    int32_t bytesPerPixel;
    uint8_t *pixels;        /* the host's; never allocated or freed here */
} ZovSurface;

/* Premultiplied colour, each channel 0 to 255. */
typedef struct { uint16_t b, g, r, a; } ZovRgba;

/* Decoded bitmap. Pixel types: 0, 1, 2 = 1, 2, 4-bit indices, 3 = 8-bit indices through the
 * colour table, 4 = 16-bit RGB 5-5-5 in host order, 5 = 32-bit premultiplied 0xAARRGGBB words.
 * Rows are bytesPerRow apart. */
typedef struct {
    uint32_t *pixels;
    uint32_t *colorTable;   /* count word, then premultiplied 0xAARRGGBB entries; or null */
    int32_t   type;
    int32_t   width, height;
    int32_t   bytesPerRow;
    int32_t   useCount;     /* paints sampling the pixels now: the bitmap must stay */
    int32_t   translucentTable;  /* some colour table entry is below opaque */
    int32_t   noAlpha;      /* 32-bit pixels are opaque whatever their top byte */
    int32_t   hasAlpha;     /* some pixel may be below opaque */
} ZovBitmap;

/* Bytes per row of a bitmap of a type (0 to 2: 1, 2 and 4-bit indices, 3: 8-bit indices,
 * 4: 5-5-5, 5: 32-bit) and width, rows padded to four bytes; 0 for another type. */
int ZovBitmapRowBytes(int type, int w);
/* All fields 0; the pixels freed and all fields 0 again; whether pixels are there. */
void ZovBitmapInit(ZovBitmap *bm);
void ZovBitmapFree(ZovBitmap *bm);
int  ZovBitmapHasPixels(const ZovBitmap *bm);
/* Allocates height x bytesPerRow bytes of pixels (left uninitialised) and, for the indexed types
 * given a colour list (count word and entries), a table holding the list. 1 when the pixels are
 * there; each failed allocation is reported. */
int  ZovBitmapCreate(ZovBitmap *bm, int type, int width, int height, const uint32_t *colourList);
void ZovBitmapUse(ZovBitmap *bm);
void ZovBitmapUnuse(ZovBitmap *bm);
/* File pixels into the engine's order: type 4 swaps the bytes of each 16-bit pixel, type 5 turns
 * each A, R, G, B group into B, G, R, A; other types stay. */
void ZovBitmapSwapBytes(uint8_t *data, size_t length, int type);
/* The texel at (x, y), inside the bitmap, as a premultiplied 0xAARRGGBB word. */
uint32_t ZovBitmapTexel(const ZovBitmap *bm, int x, int y);
/* The same texel as a colour: the table entry, the 5-5-5 value widened, or the 32-bit word (opaque
 * when the bitmap says its top bytes mean nothing). */
ZovRgba ZovBitmapTexelRgba(const ZovBitmap *bm, int x, int y);

void ZovSurfaceInit(ZovSurface *s);
int  ZovSurfaceSetBuffer(ZovSurface *s, int width, int height, void *pixels, int bitsPerPixel,
                         int bytesPerRow);
void ZovSurfaceRelease(ZovSurface *s);
int  ZovSurfaceHasPixels(const ZovSurface *s);
void ZovSurfaceSetDirty(ZovSurface *s, int x, int y, int width, int height);
/* Fills the whole buffer with an opaque colour (0xAARRGGBB word). */
void ZovSurfaceFill(ZovSurface *s, uint32_t rgb);

uint16_t ZovPack444(const ZovRgba *c);
uint16_t ZovPack555(const ZovRgba *c);
uint16_t ZovPack565(const ZovRgba *c);
uint8_t  ZovPack332(const ZovRgba *c);
uint32_t ZovPackArgb(const ZovRgba *c);
/* Packs colours[0 .. x1-x0-1] into pixels x0 .. x1-1 of row y; dither 0 none, else the 4x4
 * ordered matrix for the 12- and 16-bit formats. */
void ZovSpanWrite(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);
/* One writer per format, each clipping the run to the surface. */
void ZovSpanWrite444(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);
void ZovSpanWrite555(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);
void ZovSpanWrite565(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);
void ZovSpanWrite888(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);
void ZovSpanWriteArgb(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);
void ZovSpanWriteArgbOpaque(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);

/* The colour table of the 8-bit indexed format, with the inverse map from 4-bit-per-channel
 * cells to the nearest entry. */
typedef struct {
    int32_t  refCount;
    uint32_t serial;            /* new for every table made: tells a palette from an earlier one
                                   that happened to live at the same address */
    int32_t  count;             /* at most 256 */
    uint32_t colors[256];       /* 0x00RRGGBB */
    uint8_t  inverse[4096];     /* (r << 8 | g << 4 | b) of the top four bits -> index */
} ZovColorTable;

/* The 8 x 8 ordered matrix of the 8-bit format (row y & 7, column x & 7), values 0 to 15. */
extern const uint8_t ZovDither8[8][8];

/* list: a count n (1 to 256) and n colour words. Null when refused or out of memory. */
ZovColorTable *ZovColorTableCreate(const uint32_t *list);
void ZovColorTableRelease(ZovColorTable *table);
/* The host gives an 8-bit surface its palette; the surface holds a reference. */
void ZovSurfaceAttachColorTable(ZovSurface *s, ZovColorTable *table);
/* Index bytes for colours[0 .. x1-x0-1] at pixels x0 .. x1-1 of row y through the surface's colour
 * table: dither 0 the nearest entry, 1 the ordered 8x8 matrix, 2 error diffusion; RGB 3-3-2
 * bytes when the host gave no table. */
void ZovSpanWrite8(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);

/* Every byte 0xFF (white) when pixels are attached. */
void ZovSurfaceClearWhite(ZovSurface *s);

ZovRgba ZovRgbaFromArgb(uint32_t w);
/* As ZovRgbaFromArgb, alpha 255 when opaque is non-zero. */
ZovRgba ZovRgbaFromArgbOpaque(uint32_t w, int opaque);
/* An RGB 5-5-5 pixel, opaque. */
ZovRgba ZovRgbaFrom555(uint32_t w);
/* Scales the channels by alpha; 0 when the colour is opaque and stays as it was. */
int     ZovRgbaPremultiply(ZovRgba *c);
/* White with alpha 0: what compositing starts from before anything was drawn. */
void    ZovSpanWhite(ZovRgba *colours, int n);
/* src[i] over dst[i], and one colour over every dst[i]. */
void    ZovRgbaOverRun(const ZovRgba *src, ZovRgba *dst, int n);
void    ZovRgbaOverConst(const ZovRgba *colour, ZovRgba *dst, int n);
/* An RGB 5-5-5 pixel as an opaque 0xAARRGGBB word. */
uint32_t ZovArgbFrom555(uint32_t w);
/* src over dst, each channel at most 255. Inline: the rasteriser composes every pixel of every
 * transparent paint through it, and a call per pixel cost a fifth of drawing such scenes. */
static inline void ZovRgbaOver(const ZovRgba *src, ZovRgba *dst)
{
    /* The four channels side by side in 16-bit lanes: each product stays below 65536 and each
     * sum below 512, so no lane carries into the next and the result is the per-channel one. */
    const uint64_t Low = 0x00FF00FF00FF00FFull, Ones = 0x0001000100010001ull;
    uint64_t S, D;
    memcpy(&S, src, sizeof S);
    memcpy(&D, dst, sizeof D);
    if (((S | D) & ~Low) == 0) {
        const uint64_t k = 256 - src->a;
        uint64_t sum = S + ((k * D >> 8) & Low);
        sum = (sum | ((sum >> 8 & Ones) * 0xFF)) & Low;
        memcpy(dst, &sum, sizeof sum);
        return;
    }
    const int k = 256 - src->a;
    const int b = src->b + ((k * dst->b) >> 8), g = src->g + ((k * dst->g) >> 8);
    const int r = src->r + ((k * dst->r) >> 8), a = src->a + ((k * dst->a) >> 8);
    dst->b = (uint16_t)(b > 255 ? 255 : b);
    dst->g = (uint16_t)(g > 255 ? 255 : g);
    dst->r = (uint16_t)(r > 255 ? 255 : r);
    dst->a = (uint16_t)(a > 255 ? 255 : a);
}

#endif
