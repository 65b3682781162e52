/*
 * Writes, blends and clips pixels in a buffer that the caller owns. GBitmap_Init checks the
 * description and fills the record; a renderer then places the cursor with GBitmap_StartRow and
 * paints spans, which go through spanClip, the mask lookup and finally GBitmap_WritePixel,
 * GBitmap_FillRun or GBitmap_Blend. The cursor is shared state: its byte offset addresses the
 * pixel while its column and row are tested against the clip box and masks, so the three must
 * change together. Spans leave both the cursor and the caller's x at their end, ready for the next
 * span of the row. GBitmap_FillRect works without the cursor.
 */
#include "gbitmap.h"

#include <string.h>

#include "gfix.h"

int GBitmap_BytesPerPixel(int32_t format)
{
    switch (format < 0 ? -format : format) {
    case GFORMAT_GREY8: return 1;
    case GFORMAT_RGB444: case GFORMAT_RGB444_NOBLEND: case GFORMAT_RGB555: case GFORMAT_RGB565: return 2;
    case GFORMAT_RGB666: case GFORMAT_BGR24: return 3;
    case GFORMAT_RGBX32: case GFORMAT_RGBA32: return 4;
    default: return 0;
    }
}

// All checks come before the memset, so a refused description leaves the record as it was. The
// pixel pointer is stored, not copied, and the buffer must outlive the bitmap.
int GBitmap_Init(GBitmap *bm, const GBitmapInfo *info)
{
    if (!bm || !info)
        return 0;
    int bpp = GBitmap_BytesPerPixel(info->format);
    // The stride counts bytes: 100 pixels of RGB565 need at least 200. The products are formed in
    // 64 bits, and stride times height must fit 32 bits because size and cursor offsets are held
    // in that width.
    if (!bpp || !info->pixels || info->width < 1 || info->height < 1 ||
        (int64_t)info->stride < (int64_t)info->width * bpp || (int64_t)info->stride * info->height > INT32_MAX)
        return 0;
    memset(bm, 0, sizeof *bm);
    bm->pixels = info->pixels;
    bm->width = info->width;
    bm->height = info->height;
    bm->stride = info->stride;
    bm->size = info->stride * info->height;
    bm->format = info->format < 0 ? -info->format : info->format;
    bm->bytesPerPixel = bpp;
    bm->wordClass = bpp <= 2 ? 1 : 2;
    bm->sixteenBit = bpp == 2;
    // Clip edges are inclusive: a width of 100 gives 0 to 99.
    bm->clipRight = info->width - 1;
    bm->clipBottom = info->height - 1;
    return 1;
}

// Offset and column move together, and n may be negative. The cursor may run outside the bitmap,
// since pixelAt tests the offset at each access.
void GBitmap_MoveCursor(GBitmap *bm, int32_t n)
{
    bm->cursorOffset += n * bm->bytesPerPixel;
    bm->cursorX += n;
}

// The column is given in span coordinates, which begin at placementX. With placementX 10 and the
// cursor at column 0, column 15 moves it by 5 pixels.
void GBitmap_MoveCursorTo(GBitmap *bm, int32_t column)
{
    GBitmap_MoveCursor(bm, (column - bm->placementX) - bm->cursorX);
}

// Sets the offset afresh from the row, so no drift is carried over from the row before.
void GBitmap_StartRow(GBitmap *bm, int32_t row)
{
    bm->cursorY = row;
    bm->cursorX = 0;
    bm->cursorOffset = row * bm->stride;
}

/* The pixel at an offset, or null when its bytes lie outside the bitmap. */
static uint8_t *pixelAt(GBitmap *bm, int32_t offset)
{
    // The whole pixel must fit: in a 200-byte RGB565 bitmap the last accepted offset is 198. Only
    // the buffer is guarded here; an offset past a row's end falls into the next row, which the
    // span clipping has to prevent.
    if (offset < 0 || offset > bm->size - bm->bytesPerPixel)
        return NULL;
    return bm->pixels + offset;
}

/* Packs an opaque colour by the format; the byte count, 0 for an unknown format. */
static int pack(int32_t format, int r, int g, int b, uint8_t out[4])
{
    uint32_t v;
    switch (format) {
    case GFORMAT_GREY8:
        // Grey bitmaps take the red channel as their grey value.
        out[0] = (uint8_t)r;
        return 1;
    case GFORMAT_RGB444: case GFORMAT_RGB444_NOBLEND:
        v = (uint32_t)(b >> 4) | (uint32_t)(g >> 4) << 4 | (uint32_t)(r >> 4) << 8;
        break;
    case GFORMAT_RGB555:
        v = (uint32_t)(b >> 3) | (uint32_t)(g >> 3) << 5 | (uint32_t)(r >> 3) << 10;
        break;
    case GFORMAT_RGB565:
        // Fields keep the top bits of each channel, and the word is stored low byte first below.
        // Pure red gives 31 << 11, or 0xF800, written as 00 F8.
        v = (uint32_t)(b >> 3) | (uint32_t)(g >> 2) << 5 | (uint32_t)(r >> 3) << 11;
        break;
    case GFORMAT_RGB666:
        // Eighteen bits spread over three bytes, lowest first: white is 0x3FFFF, written as FF FF
        // 03.
        v = (uint32_t)(b >> 2) | (uint32_t)(g >> 2) << 6 | (uint32_t)(r >> 2) << 12;
        out[0] = (uint8_t)v;
        out[1] = (uint8_t)(v >> 8);
        out[2] = (uint8_t)(v >> 16);
        return 3;
    case GFORMAT_BGR24:
        out[0] = (uint8_t)b;
        out[1] = (uint8_t)g;
        out[2] = (uint8_t)r;
        return 3;
    case GFORMAT_RGBX32: case GFORMAT_RGBA32:
        out[0] = (uint8_t)r;
        out[1] = (uint8_t)g;
        out[2] = (uint8_t)b;
        out[3] = format == GFORMAT_RGBA32 ? 255 : 0;
        return 4;
    default:
        return 0;
    }
    out[0] = (uint8_t)v;
    out[1] = (uint8_t)(v >> 8);
    return 2;
}

void GBitmap_WritePixel(GBitmap *bm, int r, int g, int b)
{
    uint8_t px[4];
    uint8_t *p = pixelAt(bm, bm->cursorOffset);
    int n = pack(bm->format, r, g, b, px);
    if (p && n)
        memcpy(p, px, (size_t)n);
}

// Fills from the cursor; from and to matter only through their difference, and the cursor does not
// move. The first pixel is written normally and the filled part is then copied behind itself.
void GBitmap_FillRun(GBitmap *bm, int r, int g, int b, int32_t from, int32_t to)
{
    uint8_t *p = pixelAt(bm, bm->cursorOffset);
    if (!p || to <= from)
        return;
    GBitmap_WritePixel(bm, r, g, b);
    int64_t total = (int64_t)(to - from) * bm->bytesPerPixel;
    // The run is cut at the end of the buffer, not at the end of the row.
    int64_t room = bm->size - bm->cursorOffset;
    if (total > room)
        total = room;
    int64_t filled = bm->bytesPerPixel;
    // The filled part doubles each time: ten RGB565 pixels grow as 2, 4, 8, 16, 20 bytes. A copy
    // is never longer than what is filled, so source and target do not overlap, as memcpy
    // requires.
    while (filled < total) {
        int64_t n = total - filled < filled ? total - filled : filled;
        memcpy(p + filled, p, (size_t)n);
        filled += n;
    }
}

// Adding one to alpha makes 255 a factor of 256, which reaches the new value exactly. From 100 to
// 200 at alpha 127 the step is 100 * 128 >> 8 = 50, giving 150.
static int mix8(int old, int now, int alpha)
{
    return old + (((now - old) * (alpha + 1)) >> 8);
}

// The same mix for a packed field, with a factor already reduced to the scale of the shift.
static int mixField(int old, int now, int factor, int shift)
{
    return old + (((now - old) * factor) >> shift);
}

// Works on the pixel passed in and not on the cursor. A null pixel is ignored, so callers hand
// over the result of pixelAt untested. The two formats tested first are never blended.
void GBitmap_Blend(GBitmap *bm, int r, int g, int b, int alpha, uint8_t *p)
{
    if (!p)
        return;
    int f = bm->format;
    if (f == GFORMAT_RGB444_NOBLEND || f == GFORMAT_RGBX32)
        return;
    if (f == GFORMAT_RGBA32) {
        // Colour in this format is kept multiplied by its alpha. An empty pixel has nothing to mix
        // with and takes the scaled colour: red 255 at alpha 128 is stored as 127.
        if (p[3] == 0) {
            p[0] = (uint8_t)((r * alpha) >> 8);
            p[1] = (uint8_t)((g * alpha) >> 8);
            p[2] = (uint8_t)((b * alpha) >> 8);
            p[3] = (uint8_t)alpha;
            return;
        }
        if (alpha == 0)
            return;
        if (alpha >= GBLEND_OPAQUE) {
            p[0] = (uint8_t)r;
            p[1] = (uint8_t)g;
            p[2] = (uint8_t)b;
            p[3] = 255;
            return;
        }
        p[0] = (uint8_t)(p[0] + (((r - p[0]) * alpha) >> 8));
        p[1] = (uint8_t)(p[1] + (((g - p[1]) * alpha) >> 8));
        p[2] = (uint8_t)(p[2] + (((b - p[2]) * alpha) >> 8));
        // Coverage adds up towards full: 128 blended with 128 gives 128 + (128 * 128 >> 8) = 192.
        p[3] = (uint8_t)(p[3] + (((256 - p[3]) * alpha) >> 8));
        return;
    }
    // Zero must leave here: mix8 and mixField would still use a factor of 1, and a negative
    // difference shifted right yields -1, so 200 towards 100 would become 199.
    if (alpha == 0)
        return;
    // Tested before the opaque shortcut, so grey pixels still mix at alpha 240 to 254.
    if (f == GFORMAT_GREY8) {
        p[0] = (uint8_t)(alpha == 255 ? r : mix8(p[0], r, alpha));
        return;
    }
    if (alpha >= GBLEND_OPAQUE) {
        uint8_t px[4];
        int n = pack(f, r, g, b, px);
        memcpy(p, px, (size_t)n);
        return;
    }
    uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8;
    switch (f) {
    case GFORMAT_RGB444: {
        int k = (alpha >> 4) + 1;
        int bb = mixField((int)(v & 15), b >> 4, k, 4), gg = mixField((int)((v >> 4) & 15), g >> 4, k, 4),
            rr = mixField((int)((v >> 8) & 15), r >> 4, k, 4);
        v = (uint32_t)bb | (uint32_t)gg << 4 | (uint32_t)rr << 8;
        break;
    }
    case GFORMAT_RGB555: {
        int k = (alpha >> 3) + 1;
        int bb = mixField((int)(v & 31), b >> 3, k, 5), gg = mixField((int)((v >> 5) & 31), g >> 3, k, 5),
            rr = mixField((int)((v >> 10) & 31), r >> 3, k, 5);
        v = (uint32_t)bb | (uint32_t)gg << 5 | (uint32_t)rr << 10;
        break;
    }
    case GFORMAT_RGB565: {
        // Alpha is at most 239 here, so the factor runs from 1 to 30 out of 32. Green has six bits
        // but shares it: at alpha 127 the factor is 16, taking red from 0 to 15 of 31 and green
        // from 0 to 31 of 63.
        int k = (alpha >> 3) + 1;
        int bb = mixField((int)(v & 31), b >> 3, k, 5), gg = mixField((int)((v >> 5) & 63), g >> 2, k, 5),
            rr = mixField((int)((v >> 11) & 31), r >> 3, k, 5);
        v = (uint32_t)bb | (uint32_t)gg << 5 | (uint32_t)rr << 11;
        break;
    }
    case GFORMAT_RGB666: {
        // The fields cross byte borders: blue in bits 0 to 5, green in 6 to 11, red in 12 to 17.
        // They are raised to the 8-bit scale, mixed there and cut back to six bits.
        int b8 = (p[0] << 2) & 255, g8 = ((p[1] & 15) << 4) | (p[0] >> 4),
            r8 = ((p[2] << 6) | ((p[1] >> 4) << 2)) & 255;
        uint32_t w = (uint32_t)(mix8(b8, b, alpha) >> 2) | (uint32_t)(mix8(g8, g, alpha) >> 2) << 6 |
                     (uint32_t)(mix8(r8, r, alpha) >> 2) << 12;
        p[0] = (uint8_t)w;
        p[1] = (uint8_t)(w >> 8);
        p[2] = (uint8_t)(w >> 16);
        return;
    }
    case GFORMAT_BGR24:
        p[0] = (uint8_t)mix8(p[0], b, alpha);
        p[1] = (uint8_t)mix8(p[1], g, alpha);
        p[2] = (uint8_t)mix8(p[2], r, alpha);
        return;
    default:
        return;
    }
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

int GLayerMask_ByteAt(const GLayerMask *m, int32_t offset, int32_t x, int32_t y)
{
    if (!m || x < m->left || x >= m->right || y < m->top || y >= m->bottom)
        return 0;
    int32_t d = offset - m->base;
    // Turns a distance in bitmap bytes into a mask index: unchanged for one byte a pixel, halved
    // for two, quartered for four. For three bytes it is 3/8, so offsets 3, 6 and 24 give 1, 2 and
    // 9; a step of 9/8 keeps neighbouring pixels on separate bytes.
    int32_t i = m->bytesPerPixel == 3 ? (int32_t)(((int64_t)d * 3) >> 3) : d >> (m->bytesPerPixel >> 1);
    return i >= 0 && i < m->size ? m->bytes[i] : 0;
}

// The lookup of GLayerMask_ByteAt for the open layer, returning the byte's address so that it can
// be changed. The box test is needed besides the index test, as a column outside the box can still
// give an index inside the storage.
static uint8_t *layerByte(GBitmap *bm)
{
    GLayerMask *m = bm->layer;
    if (!m || bm->cursorX < m->left || bm->cursorX >= m->right || bm->cursorY < m->top || bm->cursorY >= m->bottom)
        return NULL;
    int32_t d = bm->cursorOffset - m->base;
    int32_t i = m->bytesPerPixel == 3 ? (int32_t)(((int64_t)d * 3) >> 3) : d >> (m->bytesPerPixel >> 1);
    return i >= 0 && i < m->size ? m->bytes + i : NULL;
}

uint8_t *GBitmap_LayerByte(GBitmap *bm) { return layerByte(bm); }

// Yields 0 also when there is no mask at all, so callers test bm->mask first; otherwise unmasked
// painting would vanish.
static int clipMaskByte(GBitmap *bm)
{
    return GLayerMask_ByteAt(bm->mask, bm->cursorOffset, bm->cursorX, bm->cursorY);
}

void GBitmap_LayerBlend(GBitmap *bm, int value, int alpha)
{
    uint8_t *l = layerByte(bm);
    if (l)
        *l = (uint8_t)mix8(*l, value, alpha);
}

/* The clipping shared by the span operations: whether anything is painted, and where to stop. */
static int spanClip(GBitmap *bm, int32_t *x, int32_t end, int32_t *stop)
{
    // Needs the cursor to stand at *x already, as it is moved only when the left edge cuts the
    // span. The limit is inclusive and stop exclusive: with clip columns 0 to 99, a span from 90
    // with end 120 gets stop 100.
    int32_t first = bm->placementX + bm->clipLeft, limit = bm->placementX + bm->clipRight;
    if (bm->cursorY < bm->clipTop || bm->cursorY > bm->clipBottom || *x > limit || first >= end || *x > end)
        return 0;
    if (*x < first) {
        GBitmap_MoveCursorTo(bm, first);
        *x = first;
    }
    *stop = limit + 1 < end ? limit + 1 : end;
    return 1;
}

// Paints columns *x to xLast inclusive on the cursor's row; y is not used.
void GBitmap_SolidSpan(GBitmap *bm, int32_t *x, int32_t y, int32_t xLast, const uint8_t c[4])
{
    (void)y;
    int32_t end = xLast + 1, stop;
    if (spanClip(bm, x, end, &stop)) {
        if (bm->mask) {
            for (int32_t col = *x; col < stop; ++col) {
                int m = clipMaskByte(bm);
                uint8_t *p = pixelAt(bm, bm->cursorOffset);
                // A translucent colour is scaled by the mask: mask 128 and alpha 200 give 100. An
                // opaque one uses the mask byte itself as alpha, and from GBLEND_OPAQUE on is
                // written outright.
                if (c[3] < GBLEND_OPAQUE) {
                    if (m)
                        GBitmap_Blend(bm, c[0], c[1], c[2], (m * c[3]) >> 8, p);
                } else if (m >= GBLEND_OPAQUE) {
                    GBitmap_WritePixel(bm, c[0], c[1], c[2]);
                } else if (m) {
                    GBitmap_Blend(bm, c[0], c[1], c[2], m, p);
                }
                GBitmap_MoveCursor(bm, 1);
            }
        } else if (c[3] >= GBLEND_OPAQUE) {
            GBitmap_FillRun(bm, c[0], c[1], c[2], *x, stop);
        } else {
            for (int32_t col = *x; col < stop; ++col) {
                GBitmap_Blend(bm, c[0], c[1], c[2], c[3], pixelAt(bm, bm->cursorOffset));
                GBitmap_MoveCursor(bm, 1);
            }
        }
    }
    *x = end;
    // Reached also when the span was clipped away or FillRun left the cursor at the start, so the
    // next span begins in the right place.
    GBitmap_MoveCursorTo(bm, end);
}

void GBitmap_LayerSpan(GBitmap *bm, int32_t *x, int32_t y, int32_t xLast, int value, int alpha)
{
    (void)y;
    int32_t end = xLast + 1, stop;
    if (spanClip(bm, x, end, &stop)) {
        for (int32_t col = *x; col < stop; ++col) {
            // The mask only gates here: any non-zero byte lets the value through at full strength.
            if (!bm->mask || clipMaskByte(bm)) {
                uint8_t *l = layerByte(bm);
                if (l)
                    *l = (uint8_t)(alpha == 255 ? value : mix8(*l, value, alpha));
            }
            GBitmap_MoveCursor(bm, 1);
        }
    }
    *x = end;
    GBitmap_MoveCursorTo(bm, end);
}

// The end is exclusive and the clip box is not consulted, so the run must arrive already clipped.
// Alpha 0 paints nothing but still advances x and the cursor.
void GBitmap_ColourSpan(GBitmap *bm, const uint8_t c[4], int32_t *x, int32_t end)
{
    if (c[3] != 0) {
        for (int32_t col = *x; col < end; ++col) {
            uint8_t *p = pixelAt(bm, bm->cursorOffset);
            if (bm->mask) {
                // Mask bytes from GBLEND_OPAQUE on leave the colour's alpha whole: alpha 200 stays
                // 200 under mask 250 and becomes 100 under mask 128.
                int m = clipMaskByte(bm);
                if (c[3] == 255)
                    GBitmap_Blend(bm, c[0], c[1], c[2], m, p);
                else if (m)
                    GBitmap_Blend(bm, c[0], c[1], c[2], m < GBLEND_OPAQUE ? (c[3] * m) >> 8 : c[3], p);
            } else if (c[3] == 255) {
                GBitmap_WritePixel(bm, c[0], c[1], c[2]);
            } else {
                GBitmap_Blend(bm, c[0], c[1], c[2], c[3], p);
            }
            GBitmap_MoveCursor(bm, 1);
        }
    }
    *x = end;
    GBitmap_MoveCursorTo(bm, end);
}

void GBitmap_FillRect(GBitmap *bm, const uint8_t *colour)
{
    // The inclusive clip edges become a half-open box, cut to the bitmap on each side. Mask and
    // open layer play no part, and the colour's alpha byte is not read.
    int32_t x0 = bm->clipLeft < 0 ? 0 : bm->clipLeft, y0 = bm->clipTop < 0 ? 0 : bm->clipTop;
    int32_t x1 = bm->clipRight + 1 < bm->placementX + bm->width ? bm->clipRight + 1 : bm->placementX + bm->width;
    int32_t y1 = bm->clipBottom + 1 < bm->placementY + bm->height ? bm->clipBottom + 1 : bm->placementY + bm->height;
    if (x1 > bm->width)
        x1 = bm->width;
    if (y1 > bm->height)
        y1 = bm->height;
    if (x1 <= x0 || y1 <= y0)
        return;
    /* The pixel is packed by the bitmap's own format: a 4-4-4-4 word written into a 5-6-5 or
     * 24-bit bitmap would come out as some other colour. */
    uint8_t px[4];
    int n = colour ? pack(bm->format, colour[0], colour[1], colour[2], px) : pack(bm->format, 255, 255, 255, px);
    if (!n)
        return;
    uint8_t *row = bm->pixels + (size_t)y0 * bm->stride + (size_t)x0 * bm->bytesPerPixel;
    memcpy(row, px, (size_t)n);
    int64_t rowBytes = (int64_t)(x1 - x0) * bm->bytesPerPixel, filled = bm->bytesPerPixel;
    // The first row grows by doubling, as in FillRun, and then serves as the source for the rows
    // below. Only rowBytes are copied, so row padding and pixels beside the box stay untouched.
    while (filled < rowBytes) {
        int64_t k = rowBytes - filled < filled ? rowBytes - filled : filled;
        GMem_Copy(row + filled, row, (size_t)k);
        filled += k;
    }
    for (int32_t y = y0 + 1; y < y1; ++y)
        GMem_Copy(row + (size_t)(y - y0) * bm->stride, row, (size_t)rowBytes);
}
