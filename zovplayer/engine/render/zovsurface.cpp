/*
 * Wraps a frame buffer supplied by the host, packs runs of premultiplied colours into its pixel
 * format, and also creates and samples decoded bitmaps. ZovSurfaceSetBuffer turns a bit depth into
 * a format code; ZovSpanWrite uses that code to pick a writer, which clips the run, finds the row
 * address and packs the pixels. Bitmaps take a separate path: ZovBitmapCreate allocates them and
 * the texel readers fetch one pixel as a packed word or as a ZovRgba. ZovSurfaceInit has to run
 * before the first ZovSurfaceSetBuffer, because that call releases whatever the fields already
 * hold.
 */
#include "zovsurface.h"

#include "zovengine.h"

#include "zovport.h"

static const uint8_t M4[4][4] = {{7, 0, 5, 1}, {2, 6, 4, 3}, {4, 3, 7, 2}, {0, 6, 1, 5}};

void ZovSurfaceInit(ZovSurface *s) { ZovPortMemZero(s, sizeof *s); }

// Frees what the surface owns, the colour table reference and the dither rows, but merely forgets
// the pixels, which are the host's. The pointers are nulled so that a repeated release does not
// free them twice.
void ZovSurfaceRelease(ZovSurface *s)
{
    ZovColorTableRelease((ZovColorTable *)s->colorTable);
    s->colorTable = NULL;
    ZovPortFree(s->ditherRows);
    s->ditherRows = NULL;
    s->pixels = NULL;
}

int ZovSurfaceSetBuffer(ZovSurface *s, int width, int height, void *pixels, int bitsPerPixel,
                        int bytesPerRow)
{
    // Released before the arguments are checked, so a refused call leaves the surface without
    // pixels and spanRow then turns every run away.
    ZovSurfaceRelease(s);
    s->bottomUp = 0;
    s->firstPixel = 0;
    int format;
    switch (bitsPerPixel) {
    case 8: format = ZovFormat8; break;
    case 12: format = ZovFormat444; break;
    case 16: format = ZovFormat565; break;
    case 24: format = ZovFormat888; break;
    case 32: format = ZovFormatArgb; break;
    default: return 0;
    }
    // A 12-bit pixel occupies a 16-bit unit, so 100 pixels need at least 200 bytes per row. The
    // check below multiplies in 64 bits, where a huge width cannot overflow.
    int bpp = (bitsPerPixel == 12 ? 16 : bitsPerPixel) / 8;
    /* A buffer the rows cannot hold is refused rather than written past its end. */
    if (!pixels || width <= 0 || height <= 0 || (int64_t)bytesPerRow < (int64_t)width * bpp)
        return 0;
    s->format = format;
    s->pixels = (uint8_t *)pixels;
    s->bytesPerRow = bytesPerRow;
    s->width = width;
    s->height = height;
    s->bytesPerPixel = bpp;
    s->bitsPerPixel = bitsPerPixel;
    return 1;
}

int ZovSurfaceHasPixels(const ZovSurface *s) { return s->pixels != NULL; }

void ZovSurfaceSetDirty(ZovSurface *s, int x, int y, int width, int height)
{
    if (!s->pixels)
        return;
    s->dirtyX = x;
    s->dirtyY = y;
    s->dirtyWidth = width;
    s->dirtyHeight = height;
}

// Keeps the top four bits of each channel: r 0x12, g 0x34, b 0x56 gives 0x100 | 0x30 | 0x5 =
// 0x135.
uint16_t ZovPack444(const ZovRgba *c) { return (uint16_t)((c->r & 0xF0) << 4 | (c->g & 0xF0) | c->b >> 4); }
uint16_t ZovPack555(const ZovRgba *c) { return (uint16_t)((c->r & 0xF8) << 7 | (c->g & 0xF8) << 2 | c->b >> 3); }
uint16_t ZovPack565(const ZovRgba *c) { return (uint16_t)((c->r & 0xF8) << 8 | (c->g & 0xFC) << 3 | c->b >> 3); }
uint8_t  ZovPack332(const ZovRgba *c) { return (uint8_t)((c->r & 0xE0) | (c->g >> 5) << 2 | c->b >> 6); }
uint32_t ZovPackArgb(const ZovRgba *c) { return (uint32_t)c->a << 24 | (uint32_t)c->r << 16 | (uint32_t)c->g << 8 | c->b; }

// Adds a matrix value d before the low bits are cut. A channel that passes 254 is set to its full
// field: 250 with d = 2 becomes 258, whose masked bits would be 0 and turn a bright pixel dark.
static uint16_t pack444d(const ZovRgba *c, int d)
{
    int r = c->r + 4 * d, g = c->g + 2 * d, b = c->b + 4 * d;
    return (uint16_t)((r > 254 ? 0xF00 : (r & 0xF0) << 4) | (g > 254 ? 0x0F0 : (g & 0xF0)) |
                      (b > 254 ? 0x00F : b >> 4));
}

// The sum is clamped after the shift: 255 + 7 = 262 gives 32, which needs a sixth bit and would
// spill into the neighbouring channel.
static uint16_t pack555d(const ZovRgba *c, int d)
{
    int r = (c->r + d) >> 3, g = (c->g + d) >> 3, b = (c->b + d) >> 3;
    if (r > 31) r = 31;
    if (g > 31) g = 31;
    if (b > 31) b = 31;
    return (uint16_t)(r << 10 | g << 5 | b);
}

// Green keeps six bits, so its steps are half as wide as those of red and blue and it gets half
// the dither value.
static uint16_t pack565d(const ZovRgba *c, int d)
{
    int r = c->r + d, g = c->g + (d >> 1), b = c->b + d;
    return (uint16_t)((r > 254 ? 0xF800 : (r & 0xF8) << 8) | (g > 254 ? 0x7E0 : (g & 0xFC) << 3) |
                      (b > 254 ? 0x1F : (b & 0xF8) >> 3));
}

/* The row of y for the pixels x0 .. x1-1 clipped to the surface (colours moved along with x0),
 * or null when nothing of the run is on it. */
static uint8_t *spanRow(const ZovSurface *s, int y, int *x0, int *x1, const ZovRgba **c)
{
    if (!s->pixels || y < 0 || y >= s->height) return NULL;
    // The colours move with the left edge: a run starting at x = -3 begins at pixel 0 with the
    // fourth colour.
    if (*x0 < 0) { *c += -*x0; *x0 = 0; }
    if (*x1 > s->width) *x1 = s->width;
    if (*x0 >= *x1) return NULL;
    // With bottomUp set and a height of 10, y = 0 lies in memory row 9.
    int row = s->bottomUp ? s->height - y - 1 : y;
    return s->pixels + (intptr_t)row * s->bytesPerRow;
}

/* The 12- and 16-bit formats: plain packing, or any dither mode through the 4x4 matrix. */
static void span16(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int dither,
                   uint16_t (*pack)(const ZovRgba *), uint16_t (*packDithered)(const ZovRgba *, int))
{
    uint8_t *row = spanRow(s, y, &x0, &x1, &c);
    if (!row) return;
    // firstPixel counts pixels, so it is added after the cast to 16-bit units; added to the byte
    // pointer it would shift by half as much.
    uint16_t *px = (uint16_t *)row + s->firstPixel;
    // The matrix is indexed by surface position, not by offset in the run, so the pattern
    // continues unbroken where two runs meet.
    const uint8_t *m = M4[y & 3];
    for (int x = x0; x < x1; ++x, ++c) px[x] = dither ? packDithered(c, m[x & 3]) : pack(c);
}

void ZovSpanWrite444(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int dither)
{
    span16(s, y, x0, x1, c, dither, ZovPack444, pack444d);
}

void ZovSpanWrite555(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int dither)
{
    span16(s, y, x0, x1, c, dither, ZovPack555, pack555d);
}

void ZovSpanWrite565(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int dither)
{
    span16(s, y, x0, x1, c, dither, ZovPack565, pack565d);
}

/* Bytes B, G, R in every dither mode. */
void ZovSpanWrite888(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int)
{
    uint8_t *row = spanRow(s, y, &x0, &x1, &c);
    if (!row) return;
    uint8_t *px = row + (intptr_t)s->firstPixel * 3;
    for (int x = x0; x < x1; ++x, ++c) {
        px[x * 3] = (uint8_t)c->b;
        px[x * 3 + 1] = (uint8_t)c->g;
        px[x * 3 + 2] = (uint8_t)c->r;
    }
}

void ZovSpanWriteArgb(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int)
{
    uint8_t *row = spanRow(s, y, &x0, &x1, &c);
    if (!row) return;
    uint32_t *px = (uint32_t *)row + s->firstPixel;
    for (int x = x0; x < x1; ++x, ++c) px[x] = ZovPackArgb(c);
}

/* The opaque 32-bit format keeps the alpha the raster computed, as the other one does. */
void ZovSpanWriteArgbOpaque(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int dither)
{
    ZovSpanWriteArgb(s, y, x0, x1, c, dither);
}

typedef void (*ZovSpanWriter)(const ZovSurface *, int, int, int, const ZovRgba *, int);

// The table is indexed by the format code, so its order must follow the enum in the header. The 1,
// 2 and 4-bit formats have no writer; for them, and for a code out of range, nothing is drawn.
void ZovSpanWrite(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int dither)
{
    static const ZovSpanWriter Writers[] = {NULL, NULL, NULL, ZovSpanWrite8, ZovSpanWrite444, ZovSpanWrite555,
                                            ZovSpanWrite565, ZovSpanWrite888, ZovSpanWriteArgb, ZovSpanWriteArgbOpaque};
    if (s->format >= 0 && s->format < (int)(sizeof Writers / sizeof Writers[0]) && Writers[s->format])
        Writers[s->format](s, y, x0, x1, c, dither);
}

void ZovSurfaceFill(ZovSurface *s, uint32_t argb)
{
    if (!s->pixels)
        return;
    ZovRgba c = ZovRgbaFromArgb(argb | 0xFF000000u);
    for (int y = 0; y < s->height; ++y) {
        // Rows are walked in memory order whatever bottomUp says, since every row receives the
        // same colour.
        uint8_t *row = s->pixels + (intptr_t)y * s->bytesPerRow;
        for (int x = 0; x < s->width; ++x) {
            switch (s->format) {
            case ZovFormat8: row[x] = ZovPack332(&c); break;
            case ZovFormat444:
            case ZovFormat565: ((uint16_t *)row)[x] = ZovPack565(&c); break;
            case ZovFormat888: row[x * 3] = (uint8_t)c.r; row[x * 3 + 1] = (uint8_t)c.g; row[x * 3 + 2] = (uint8_t)c.b; break;
            default: row[x * 4] = (uint8_t)c.r; row[x * 4 + 1] = (uint8_t)c.g; row[x * 4 + 2] = (uint8_t)c.b; row[x * 4 + 3] = 255; break;
            }
        }
    }
}

ZovRgba ZovRgbaFromArgb(uint32_t w)
{
    // The initialisers follow the field order b, g, r, a, so 0x80402010 gives b = 0x10, g = 0x20,
    // r = 0x40, a = 0x80.
    ZovRgba c = {(uint16_t)(w & 0xFF), (uint16_t)(w >> 8 & 0xFF), (uint16_t)(w >> 16 & 0xFF), (uint16_t)(w >> 24)};
    return c;
}

/* A 5-bit channel widened to 8 bits: 8v + 7, except 0 and the two steps the phone's own
 * table repeats (12 and 28 equal their predecessors). */
static const uint8_t E5[32] = {0,   15,  23,  31,  39,  47,  55,  63,  71,  79,  87,  95,  95,  111, 119, 127,
                               135, 143, 151, 159, 167, 175, 183, 191, 199, 207, 215, 223, 223, 239, 247, 255};

uint32_t ZovArgbFrom555(uint32_t w)
{
    // Bit 15 is ignored and alpha is always full: 0x7C00 becomes 0xFFFF0000.
    return 0xFF000000u | (uint32_t)E5[w >> 10 & 31] << 16 | (uint32_t)E5[w >> 5 & 31] << 8 | E5[w & 31];
}

int ZovBitmapRowBytes(int type, int w)
{
    // Each case adds enough to round up to whole 32-bit words before masking. For type 0 and 33
    // pixels, (33 + 31) >> 3 = 8 bytes, where 32 pixels need only 4.
    switch (type) {
    case 0: return ((w + 31) >> 3) & ~3;
    case 1: return ((w + 15) >> 2) & ~3;
    case 2: return ((w + 7) >> 1) & ~3;
    case 3: return (w + 3) & ~3;
    case 4: return (2 * w + 3) & ~3;
    case 5: return 4 * w;
    default: return 0;
    }
}

void ZovBitmapInit(ZovBitmap *bm) { ZovPortMemZero(bm, sizeof *bm); }

void ZovBitmapFree(ZovBitmap *bm)
{
    ZovPortFree(bm->pixels);
    ZovPortFree(bm->colorTable);
    ZovBitmapInit(bm);
}

int ZovBitmapHasPixels(const ZovBitmap *bm) { return bm->pixels != NULL; }

int ZovBitmapCreate(ZovBitmap *bm, int type, int width, int height, const uint32_t *colourList)
{
    // The old contents are overwritten, not freed, so a bitmap in use has to go through
    // ZovBitmapFree first.
    ZovBitmapInit(bm);
    bm->type = type;
    bm->width = width;
    bm->height = height;
    bm->bytesPerRow = ZovBitmapRowBytes(type, width);
    if (width <= 0 || height <= 0 || bm->bytesPerRow <= 0)
        return 0;
    if (colourList && type >= 0 && type <= 3) {
        uint32_t n = colourList[0] > 256 ? 256 : colourList[0];
        for (uint32_t i = 1; i <= n; ++i)
            if (colourList[i] >> 24 != 255) bm->translucentTable = 1;
        // 1028 bytes hold the count word and 256 entries of four bytes. Losing this table does not
        // fail the call; the indexed texels then read as 0.
        bm->colorTable = (uint32_t *)ZovPortMalloc(1028);
        if (!bm->colorTable) {
            ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        } else {
            ZovPortMemZero(bm->colorTable, 1028);
            ZovPortMemCpy(bm->colorTable + 1, colourList + 1, 4 * n);
            bm->colorTable[0] = n;
        }
    }
    // If this allocation fails, a colour table made above stays attached until ZovBitmapFree.
    bm->pixels = (uint32_t *)ZovPortMalloc((size_t)height * (size_t)bm->bytesPerRow);
    if (!bm->pixels) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        return 0;
    }
    return 1;
}

// Each use needs a matching ZovBitmapUnuse. ZovBitmapFree does not look at the count, so the owner
// has to.
void ZovBitmapUse(ZovBitmap *bm) { bm->useCount++; }

void ZovBitmapUnuse(ZovBitmap *bm) { bm->useCount--; }

void ZovBitmapSwapBytes(uint8_t *data, size_t length, int type)
{
    if (type == 4) {
        for (size_t i = 0; i + 1 < length; i += 2) {
            uint8_t t = data[i];
            data[i] = data[i + 1];
            data[i + 1] = t;
        }
    } else if (type == 5) {
        // The bytes 80 10 20 30 (A, R, G, B) become 30 20 10 80, which a little-endian host reads
        // as 0x80102030. Trailing bytes short of a whole pixel are left alone.
        for (size_t i = 0; i + 3 < length; i += 4) {
            uint8_t a = data[i], r = data[i + 1];
            data[i] = data[i + 3];
            data[i + 1] = data[i + 2];
            data[i + 2] = r;
            data[i + 3] = a;
        }
    }
}

uint32_t ZovBitmapTexel(const ZovBitmap *bm, int x, int y)
{
    const uint8_t *row = (const uint8_t *)bm->pixels + (size_t)y * (size_t)bm->bytesPerRow;
    switch (bm->type) {
    case 0: case 1: case 2: case 3: {
        /* Smaller indices are packed most significant bits first. */
        int bits = 1 << bm->type, perByte = 8 / bits;
        if (bm->type == 3) bits = 8, perByte = 1;
        unsigned byte = row[x / perByte];
        // For 4-bit indices, x = 0 gives shift 4 (the high half of the byte) and x = 1 gives shift
        // 0 (the low half).
        unsigned shift = (unsigned)(8 - bits * (x % perByte + 1));
        uint32_t i = byte >> shift & ((1u << bits) - 1);
        // An index past the count, or a bitmap without a table, reads as 0, which is fully
        // transparent.
        return bm->colorTable && i < bm->colorTable[0] ? bm->colorTable[1 + i] : 0;
    }
    case 4: {
        uint16_t v;
        ZovPortMemCpy(&v, row + 2 * x, 2);
        return ZovArgbFrom555(v);
    }
    case 5: {
        uint32_t w;
        ZovPortMemCpy(&w, row + 4 * x, 4);
        return bm->noAlpha ? w | 0xFF000000u : w;
    }
    default:
        return 0;
    }
}

ZovRgba ZovBitmapTexelRgba(const ZovBitmap *bm, int x, int y)
{
    const uint8_t *row = (const uint8_t *)bm->pixels + (size_t)y * (size_t)bm->bytesPerRow;
    if (bm->type == 4) {
        uint16_t v;
        ZovPortMemCpy(&v, row + 2 * x, 2);
        return ZovRgbaFrom555(v);
    }
    if (bm->type == 5) {
        uint32_t w;
        ZovPortMemCpy(&w, row + 4 * x, 4);
        return ZovRgbaFromArgbOpaque(w, bm->noAlpha);
    }
    return ZovRgbaFromArgb(ZovBitmapTexel(bm, x, y));
}

void ZovSurfaceClearWhite(ZovSurface *s)
{
    if (s->pixels)
        ZovPortMemSet(s->pixels, 0xFF, (size_t)s->height * (size_t)s->bytesPerRow);
}

ZovRgba ZovRgbaFromArgbOpaque(uint32_t w, int opaque)
{
    ZovRgba c = ZovRgbaFromArgb(w);
    if (opaque) c.a = 255;
    return c;
}

ZovRgba ZovRgbaFrom555(uint32_t w) { return ZovRgbaFromArgb(ZovArgbFrom555(w)); }

int ZovRgbaPremultiply(ZovRgba *c)
{
    if (c->a >= 255)
        return 0;
    // Using a + 1 lets a shift stand in for dividing by 255: with a = 128, a channel of 200
    // becomes 129 * 200 >> 8 = 100. With a = 0 every channel up to 255 becomes 0.
    unsigned k = c->a + 1u;
    c->b = (uint16_t)(k * c->b >> 8);
    c->g = (uint16_t)(k * c->g >> 8);
    c->r = (uint16_t)(k * c->r >> 8);
    return 1;
}

void ZovSpanWhite(ZovRgba *colours, int n)
{
    static const ZovRgba White = {255, 255, 255, 0};
    for (int i = 0; i < n; ++i) colours[i] = White;
}

void ZovRgbaOverRun(const ZovRgba *src, ZovRgba *dst, int n)
{
    for (int i = 0; i < n; ++i) ZovRgbaOver(src + i, dst + i);
}

void ZovRgbaOverConst(const ZovRgba *colour, ZovRgba *dst, int n)
{
    for (int i = 0; i < n; ++i) ZovRgbaOver(colour, dst + i);
}
