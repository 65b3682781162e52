/* Scaled drawing of a tiled image into a pixel buffer of any display format: nearest sampling,
 * or bilinear when a display pixel covers at most two picture pixels. Rows are fetched from the
 * tiles one source row at a time, so a large picture never needs a second full copy. */
#include <stdlib.h>
#include <string.h>

#include "imgdraw.h"
#include "imgimage.h"
#include "imgrealize.h"
#include "imgview.h"

#include "gcanvas.h"
#include "imgrender.h"
#include "gcontext.h"

// Bytes in one row, rounded up to a multiple of 4. Five pixels of 24 bits are 120 bits; (120 + 31)
// / 32 is 4 words, so 16 bytes. The product is taken in 64 bits so that a large width cannot
// overflow it.
int32_t ImgPixel_RowBytes(int32_t width, uint32_t format)
{
    return (int32_t)((((int64_t)width * ImgPixelFormat_Bits(format) + 31) / 32) * 4);
}

// Packs one colour of 0 to 255 per channel into the layout of the format, low byte first. In
// format 5 the colour r 255, g 128, b 0 becomes 31 << 11 | 32 << 5 | 0 = 0xFC00, stored as 00 FC.
// Formats without a case of their own are written as B, G, R.
void ImgPixel_Store(uint8_t *d, uint32_t format, int r, int g, int b)
{
    switch (format) {
    case 1: d[0] = (uint8_t)r; d[1] = (uint8_t)g; d[2] = (uint8_t)b; break;
    case 3: {
        uint32_t v = (uint32_t)(b >> 2) | (uint32_t)(g >> 2) << 6 | (uint32_t)(r >> 2) << 12;
        d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8); d[2] = (uint8_t)(v >> 16);
        break;
    }
    case 4: {
        uint32_t v = (uint32_t)(r >> 2) | (uint32_t)(g >> 2) << 6 | (uint32_t)(b >> 2) << 12;
        d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8); d[2] = (uint8_t)(v >> 16);
        break;
    }
    case 5: {
        uint16_t v = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8);
        break;
    }
    case 6: {
        uint16_t v = (uint16_t)((b >> 3) << 11 | (g >> 2) << 5 | (r >> 3));
        d[0] = (uint8_t)v; d[1] = (uint8_t)(v >> 8);
        break;
    }
    // The weights add up to 255, so white stays 255 and a grey keeps its value.
    case 16: d[0] = (uint8_t)((r * 76 + g * 150 + b * 29) / 255); break;
    default: d[0] = (uint8_t)b; d[1] = (uint8_t)g; d[2] = (uint8_t)r; break;
    }
}

// Mixes the colour over the stored pixel with coverage m: 0 or less leaves the pixel alone, 255 or
// more replaces it. The old pixel is unpacked by format, mixed per channel and packed again by
// ImgPixel_Store, so the two switches must agree on every layout.
void ImgPixel_Blend(uint8_t *d, uint32_t format, int r, int g, int b, int m)
{
    if (m <= 0)
        return;
    int R, G, B;
    switch (format) {
    case 1: R = d[0], G = d[1], B = d[2]; break;
    case 3: case 4: {
        uint32_t v = d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16;
        // Six-bit channels are widened by a shift alone, so 63 reads back as 252. ImgPixel_Store
        // shifts the same two bits away again, so an unmixed channel survives the round trip.
        int lo = (int)(v & 63) << 2, mid = (int)(v >> 6 & 63) << 2, hi = (int)(v >> 12 & 63) << 2;
        R = format == 3 ? hi : lo, G = mid, B = format == 3 ? lo : hi;
        break;
    }
    case 5: case 6: {
        int v = d[0] | d[1] << 8, hi = (v >> 11) << 3, lo = (v & 31) << 3;
        R = format == 5 ? hi : lo, G = (v >> 5 & 63) << 2, B = format == 5 ? lo : hi;
        break;
    }
    case 16: R = G = B = d[0]; break;
    default: R = d[2], G = d[1], B = d[0]; break;
    }
    if (m < 255) {
        r = (r * m + R * (255 - m)) / 255;
        g = (g * m + G * (255 - m)) / 255;
        b = (b * m + B * (255 - m)) / 255;
    }
    ImgPixel_Store(d, format, r, g, b);
}

// Masks are rows of three bytes per pixel padded to 4 bytes, whatever the target's format; the
// callers read the first byte of each pixel as its coverage. A null mask stays null, which the
// fills take as full coverage.
static const uint8_t *mask_row(const uint8_t *mask, int32_t maskWidth, int32_t row)
{
    return mask ? mask + (size_t)row * ImgPixel_RowBytes(maskWidth, 2) : NULL;
}

// Fills the part of r inside area. The caller must keep area within the buffer, since no height is
// passed to check it against. The mask belongs to the clipped rectangle: with area starting at 0
// and r at -4, mask column 0 is buffer column 0.
void ImgBmp_FillRect(uint8_t *buffer, int32_t width, uint32_t format, const ImgRect *area, const ImgRect *r,
                     const uint8_t *mask, uint32_t colour)
{
    if (!buffer || !area || !r || format < 1 || format > 6)
        return;
    ImgRect c = *area;
    ImgRect_ClipTo(&c, r);
    if (c.left >= c.right || c.top >= c.bottom)
        return;
    // The colour holds red in its lowest byte, then green, then blue.
    const int R = (int)(colour & 0xFF), G = (int)(colour >> 8 & 0xFF), B = (int)(colour >> 16 & 0xFF);
    const int32_t rb = ImgPixel_RowBytes(width, format), bytes = ImgPixelFormat_Bytes(format);
    const int32_t mw = c.right - c.left;
    for (int32_t y = c.top; y < c.bottom; ++y) {
        uint8_t *line = buffer + (size_t)y * rb;
        const uint8_t *m = mask_row(mask, mw, y - c.top);
        for (int32_t x = c.left; x < c.right; ++x)
            ImgPixel_Blend(line + (size_t)x * bytes, format, R, G, B, m ? m[(size_t)(x - c.left) * 3] : 255);
    }
}

/* 24-bit picture rows are B, G, R (format 2), 8-bit rows grey (format 16). */
static uint32_t rows_format(int bits)
{
    return bits == 24 ? 2 : bits == 8 ? 16 : 0;
}

ImgResult ImgBmp_FillRows(uint8_t *rows, int32_t width, int32_t rowCount, int bits, const ImgRect *r,
                          const uint8_t *mask, uint32_t colour)
{
    const uint32_t format = rows_format(bits);
    if (!format)
        return IMGE_NOT_SUPPORTED;
    if (!rows || !r)
        return IMGE_BAD_ARGUMENT;
    ImgRect c = *r;
    const ImgRect all = {0, 0, width, rowCount};
    ImgRect_ClipTo(&c, &all);
    if (c.left >= c.right || c.top >= c.bottom)
        return IMGE_OK;
    const int R = (int)(colour & 0xFF), G = (int)(colour >> 8 & 0xFF), B = (int)(colour >> 16 & 0xFF);
    const int32_t stride = ImgPixel_RowBytes(width, format), bytes = bits / 8, mw = c.right - c.left;
    // The same weights as in ImgPixel_Store, so filled grey rows match converted pixels: pure red
    // gives 255 * 76 / 255 = 76.
    const int grey = (G * 150 + R * 76 + B * 29) / 255;
    for (int32_t y = c.top; y < c.bottom; ++y) {
        uint8_t *line = rows + (size_t)y * stride;
        /* the mask's rows are the rows' own indexes, its columns start at the first filled one */
        const uint8_t *m = mask_row(mask, mw, y);
        for (int32_t x = c.left; x < c.right; ++x) {
            const int w = m ? m[(size_t)(x - c.left) * 3] : 255;
            uint8_t *d = line + (size_t)x * bytes;
            if (bits == 24)
                ImgPixel_Blend(d, format, R, G, B, w);
            else if (w)
                /* grey rows blend the colour's grey, not each channel */
                *d = (uint8_t)((w * grey + (255 - w) * *d) / 255);
        }
    }
    return IMGE_OK;
}

// Paints just the pixels whose coverage is exactly 0. Partly covered edge pixels keep their value,
// so a soft edge is not overwritten. The row stride comes from the caller and need not be the
// padded width.
ImgResult ImgBmp_FillOutsideMask(uint8_t *rows, int32_t width, int32_t rowCount, int bits, int32_t rowStride,
                                 const uint8_t *mask, uint32_t colour)
{
    const uint32_t format = rows_format(bits);
    if (!format)
        return IMGE_NOT_SUPPORTED;
    if (!rows || !mask)
        return IMGE_BAD_ARGUMENT;
    const int R = (int)(colour & 0xFF), G = (int)(colour >> 8 & 0xFF), B = (int)(colour >> 16 & 0xFF);
    const int bytes = bits / 8;
    for (int32_t y = 0; y < rowCount; ++y) {
        uint8_t *line = rows + (size_t)y * rowStride;
        const uint8_t *m = mask_row(mask, width, y);
        for (int32_t x = 0; x < width; ++x)
            if (!m[(size_t)x * 3])
                ImgPixel_Store(line + (size_t)x * bytes, format, R, G, B);
    }
    return IMGE_OK;
}

namespace {

/* one cached source row, the columns first..last in B, G, R */
struct RowCache {
    ImgImage *img;
    int first, count, bpp;
    // Two rows are kept because bilinear sampling reads two neighbouring rows for each display
    // row. A row number of -1 marks an unused slot.
    int row[2];
    uint8_t *data[2];
    // The slot that the next miss overwrites; it alternates between 0 and 1.
    int next;
};

// Answers from the cache or loads the row into the slot whose turn it is. Display rows run
// downwards, so when the upper row is cached and the lower one is not, the upper one was loaded
// last and the alternation replaces the other slot. The first pointer therefore stays valid while
// the second row is fetched.
const uint8_t *fetch(RowCache *c, int y)
{
    for (int i = 0; i < 2; ++i)
        if (c->row[i] == y)
            return c->data[i];
    int i = c->next;
    c->next ^= 1;
    ImgRect r = {c->first, y, c->first + c->count, y + 1};
    // Must stay equal to the stride ImgDraw_Scaled allocates the slots with: 5 columns of 24 bits
    // take 15 bytes, padded to 16.
    int stride = (c->count * c->bpp / 8 + 3) & ~3;
    if (!ImgImage_CopyRect(c->img, &r, c->data[i], stride, 1, 1))
        return NULL;
    c->row[i] = y;
    return c->data[i];
}

inline void sample(const uint8_t *p, int bpp, int *r, int *g, int *b)
{
    if (bpp == 8) {
        *r = *g = *b = p[0];
    } else {
        *b = p[0];
        *g = p[1];
        *r = p[2];
    }
}

/* A deferred JPEG drawn by decoding only the picture region behind the clipped destination, at
 * the coarsest reduction that still gives enough pixels, in bands under the library's memory
 * limit; the engine-order rows are then stored in the buffer's own format. */
ImgResult draw_deferred(ImgImage *img, const ImgRect *S, const ImgRect *D, const ImgRect *c, ImgPixelBuffer *t,
                        int topDown, int smooth)
{
    const int cols = c->right - c->left, rows = c->bottom - c->top;
    // Display pixels per picture pixel. S is in 1/32768 of a pixel, so 640 picture pixels shown on
    // 320 give 0.5.
    const double sx = (double)(D->right - D->left) * 32768.0 / ((double)S->right - S->left);
    const double sy = (double)(D->bottom - D->top) * 32768.0 / ((double)S->bottom - S->top);
    /* nearest sampling takes the picture pixel under each display pixel's centre, as the tiled
       path does; the renderer samples at the positions it is given */
    const double centre = smooth ? 0.0 : 0.5;
    // Picture position of the first visible column. With S->left 0, D->left -10, c->left 0 and a
    // scale of 0.5, nearest sampling starts at (10 + 0.5) / 0.5 = 21, so clipping does not shift
    // the picture.
    const double ox = S->left / 32768.0 + (c->left - D->left + centre) / sx;
    const double oy = S->top / 32768.0 + (c->top - D->top + centre) / sy;
    const int stride = (cols * 3 + 3) & ~3;
    /* a band of at most 64 rows at a time: one screen's worth at most, whatever the buffer */
    const int bandRows = rows < 64 ? rows : 64;
    uint8_t *band = (uint8_t *)malloc((size_t)stride * (size_t)bandRows);
    if (!band)
        return IMGE_NO_MEMORY;
    const int bytes = ImgPixelFormat_Bytes(t->format);
    const int32_t rowBytes = ImgPixel_RowBytes(t->width, t->format);
    ImgResult result = IMGE_OK;
    for (int r0 = 0; r0 < rows && !result; r0 += bandRows) {
        const int n = rows - r0 < bandRows ? rows - r0 : bandRows;
        const ImgRect dest = {0, 0, cols, n};
        // Each band starts r0 display rows further down, which is r0 / sy picture rows, so the
        // bands join without a seam in position.
        const int rc = ImgDeferred_RenderScaled(img, ox, oy + r0 / sy, sx, sy, &dest, band, cols, n, IMG_FMT_BGR, 1,
                                                smooth, NULL, NULL);
        if (rc != 0) {
            result = ImgEngine_MapResult(rc);
            break;
        }
        for (int y = 0; y < n; ++y) {
            const int ty = c->top + r0 + y;
            const uint8_t *in = band + (size_t)y * stride;
            // In a bottom-up buffer the rows are mirrored: with a height of 100, display row 0 is
            // stored as row 99.
            uint8_t *out = t->pixels + (size_t)(topDown ? ty : t->height - 1 - ty) * rowBytes + (size_t)c->left * bytes;
            for (int x = 0; x < cols; ++x, in += 3)
                ImgPixel_Store(out + (size_t)x * bytes, t->format, in[2], in[1], in[0]);
        }
    }
    free(band);
    return result;
}

} // namespace

// Draws the picture area S, in 17.15 fixed point, into the display rectangle D. D may reach
// outside the buffer: only its visible part is drawn, but the scale still comes from the whole of
// D. Empty rectangles and a D wholly outside are a success with nothing drawn.
ImgResult ImgDraw_Scaled(ImgImage *img, const ImgRect *S, const ImgRect *D, ImgPixelBuffer *t, int topDown,
                         int smooth, ImgStepProgressFn progress, void *record)
{
    if (!img || !S || !D || !t || !t->pixels || t->width <= 0 || t->height <= 0)
        return IMGE_BAD_ARGUMENT;
    int w = 0, h = 0, bpp = 0;
    ImgImage_GetSize(img, &w, &h, &bpp);
    if (w <= 0 || h <= 0 || (bpp != 8 && bpp != 24))
        return IMGE_NOT_SUPPORTED;
    int64_t sw = (int64_t)S->right - S->left, sh = (int64_t)S->bottom - S->top;
    int64_t dw = (int64_t)D->right - D->left, dh = (int64_t)D->bottom - D->top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return IMGE_OK;
    ImgRect c = *D;
    if (c.left < 0) c.left = 0;
    if (c.top < 0) c.top = 0;
    if (c.right > t->width) c.right = t->width;
    if (c.bottom > t->height) c.bottom = t->height;
    if (c.right <= c.left || c.bottom <= c.top)
        return IMGE_OK;
    // With 100 display columns, up to 200 picture columns are smoothed. Beyond that two neighbours
    // no longer cover the pixels being skipped, and nearest sampling is used.
    int bilinear = smooth && sw <= 2 * (dw * 32768) && sh <= 2 * (dh * 32768);
    if (ImgImage_IsDeferred(img))
        return draw_deferred(img, S, D, &c, t, topDown, bilinear);
    int cols = c.right - c.left;
    /* source column (17.15, pixel centre) of every destination column */
    int64_t *fx = (int64_t *)malloc(sizeof(int64_t) * (size_t)cols);
    if (!fx)
        return IMGE_NO_MEMORY;
    int minX = w, maxX = 0;
    for (int x = 0; x < cols; ++x) {
        // Doubling both sides puts the half pixel of the centre into integers. Four picture
        // columns on two display columns give 1 * 131072 / 4 = 32768 and 3 * 131072 / 4 = 98304,
        // the picture positions 1.0 and 3.0.
        int64_t v = S->left + (((int64_t)(c.left + x - D->left) * 2 + 1) * sw) / (2 * dw);
        fx[x] = v;
        // Finds the span of columns the row cache has to hold. 0x4000 is half a pixel, since
        // bilinear sampling measures from pixel centres; the same clamping is repeated in the
        // drawing loops, so every index minus minX stays inside the cached row.
        int a = (int)((v - (bilinear ? 0x4000 : 0)) >> 15), b = a + 1;
        if (a < 0) a = 0;
        if (b >= w) b = w - 1;
        if (a >= w) a = w - 1;
        if (a < minX) minX = a;
        if (b > maxX) maxX = b;
    }
    if (maxX < minX)
        maxX = minX;
    RowCache rc;
    memset(&rc, 0, sizeof rc);
    rc.img = img;
    rc.first = minX;
    rc.count = maxX - minX + 1;
    rc.bpp = bpp;
    // The memset left 0 here, which would make picture row 0 look cached before it was loaded.
    rc.row[0] = rc.row[1] = -1;
    int stride = (rc.count * bpp / 8 + 3) & ~3;
    rc.data[0] = (uint8_t *)malloc((size_t)stride);
    rc.data[1] = (uint8_t *)malloc((size_t)stride);
    ImgResult result = IMGE_OK;
    int bytes = ImgPixelFormat_Bytes(t->format);
    int32_t rowBytes = ImgPixel_RowBytes(t->width, t->format);
    int pb = bpp / 8;
    // A failed allocation skips the loop through result and still reaches the frees at the end.
    if (!rc.data[0] || !rc.data[1])
        result = IMGE_NO_MEMORY;
    for (int y = c.top; !result && y < c.bottom; ++y) {
        int64_t fy = S->top + (((int64_t)(y - D->top) * 2 + 1) * sh) / (2 * dh);
        uint8_t *out = t->pixels + (size_t)(topDown ? y : t->height - 1 - y) * rowBytes + (size_t)c.left * bytes;
        if (!bilinear) {
            int sy = (int)(fy >> 15);
            sy = sy < 0 ? 0 : sy >= h ? h - 1 : sy;
            const uint8_t *row = fetch(&rc, sy);
            if (!row) {
                result = IMGE_FAILED;
                break;
            }
            for (int x = 0; x < cols; ++x) {
                int sx = (int)(fx[x] >> 15);
                sx = sx < 0 ? 0 : sx >= w ? w - 1 : sx;
                int r, g, b;
                sample(row + (size_t)(sx - minX) * pb, bpp, &r, &g, &b);
                ImgPixel_Store(out + (size_t)x * bytes, t->format, r, g, b);
            }
        } else {
            // The weight is taken before the rows are clamped. At the top edge vy can be -16384:
            // y0 is -1, wy is 128 and y1 is 0. Clamping makes both rows 0, so the edge row is
            // mixed with itself and the weight has no effect. This needs the shift of a negative
            // value to round down.
            int64_t vy = fy - 0x4000;
            int y0 = (int)(vy >> 15);
            int wy = (int)(vy - ((int64_t)y0 * 32768)) >> 7; /* 0..255 */
            int y1 = y0 + 1;
            y0 = y0 < 0 ? 0 : y0 >= h ? h - 1 : y0;
            y1 = y1 < 0 ? 0 : y1 >= h ? h - 1 : y1;
            const uint8_t *r0 = fetch(&rc, y0);
            const uint8_t *r1 = r0 ? fetch(&rc, y1) : NULL;
            if (!r0 || !r1) {
                result = IMGE_FAILED;
                break;
            }
            for (int x = 0; x < cols; ++x) {
                int64_t vx = fx[x] - 0x4000;
                int x0 = (int)(vx >> 15);
                int wx = (int)(vx - ((int64_t)x0 * 32768)) >> 7;
                int x1 = x0 + 1;
                x0 = x0 < 0 ? 0 : x0 >= w ? w - 1 : x0;
                x1 = x1 < 0 ? 0 : x1 >= w ? w - 1 : x1;
                int p[4][3];
                sample(r0 + (size_t)(x0 - minX) * pb, bpp, &p[0][0], &p[0][1], &p[0][2]);
                sample(r0 + (size_t)(x1 - minX) * pb, bpp, &p[1][0], &p[1][1], &p[1][2]);
                sample(r1 + (size_t)(x0 - minX) * pb, bpp, &p[2][0], &p[2][1], &p[2][2]);
                sample(r1 + (size_t)(x1 - minX) * pb, bpp, &p[3][0], &p[3][1], &p[3][2]);
                int v[3];
                for (int k = 0; k < 3; ++k) {
                    int top = p[0][k] * (256 - wx) + p[1][k] * wx;
                    int bot = p[2][k] * (256 - wx) + p[3][k] * wx;
                    // The weights of the four pixels add up to 256 * 256 = 65536, and 32768 rounds
                    // to nearest, so an area of one colour keeps its exact value.
                    v[k] = (top * (256 - wy) + bot * wy + 32768) >> 16;
                }
                ImgPixel_Store(out + (size_t)x * bytes, t->format, v[0], v[1], v[2]);
            }
        }
        // Called after each row with the percentage done. A zero answer stops the drawing, and the
        // rows drawn so far stay in the buffer.
        if (progress && !progress((int)((int64_t)(y - c.top + 1) * 100 / (c.bottom - c.top)), record))
            result = IMGE_CANCELLED;
    }
    free(rc.data[0]);
    free(rc.data[1]);
    free(fx);
    return result;
}

// Draws a filled ellipse, the one shape supported, as a coverage mask for the fill functions
// above. The buffer has to be zeroed by the caller, because pixels outside the ellipse are not
// written.
ImgResult ImgBmp_ShapeMask(uint8_t *buffer, int32_t width, int32_t height, uint32_t format, const ImgRect *r,
                           int shape)
{
    if (!buffer || width <= 0 || height <= 0 || !r || ImgPixelFormat_Bits(format) != 24)
        return IMGE_BAD_ARGUMENT;
    if (shape != 1)
        return IMGE_NOT_SUPPORTED;
    /* white over the zeroed buffer: every byte of a pixel is its coverage */
    GBitmapInfo info = {0, 0, width, height, GFORMAT_BGR24, ImgPixel_RowBytes(width, 2), buffer};
    GCanvas *canvas = GCanvas_Create(&info);
    GContext *ctx = canvas ? GContext_Create(canvas) : NULL;
    // Each step is tried only if the one before succeeded, so a null fill stands for a failure of
    // any of the three.
    GFillRecord *fill = ctx ? GCanvas_NewSolidFill(0xFFFFFFFF) : NULL;
    if (!fill) {
        GContext_Destroy(ctx);
        GCanvas_Destroy(canvas);
        return IMGE_NO_MEMORY;
    }
    GCanvas_BeginShape(canvas, 1, 1, NULL);
    GCanvas_SetFillStyle(canvas, fill);
    /* 17.15: centre and radii (a mask made for part of an ellipse has its centre outside) */
    GContext_Ellipse(ctx, (r->left + ((r->right - r->left) >> 1)) * 32768, (r->top + ((r->bottom - r->top) >> 1)) * 32768,
                     ((r->right - r->left) >> 1) * 32768, ((r->bottom - r->top) >> 1) * 32768);
    GCanvas_EndShape(canvas);
    GCanvas_FreeStyle(fill);
    GContext_Destroy(ctx);
    GCanvas_Destroy(canvas);
    return IMGE_OK;
}

// The canvas has one code for each channel layout; a negative code is the same layout with red and
// blue exchanged, as format 6 is to format 5.
int ImgPixelFormat_CanvasCode(uint32_t format)
{
    switch (format) {
    case 1: return -GFORMAT_BGR24;
    case 3: return GFORMAT_RGB666;
    case 4: return -GFORMAT_RGB666;
    case 5: return GFORMAT_RGB565;
    case 6: return -GFORMAT_RGB565;
    case 16: return GFORMAT_GREY8;
    default: return GFORMAT_BGR24;
    }
}

// Dash and gap lengths in 17.15 fixed point, alternating. A count of 0 means a solid line and
// leaves the pattern unset. A short dash is 0.3 pixel and a long one 0.3 less than two pen widths,
// so a short dash and its gap repeat every two pen widths: for pen 1, 9830 + 55705 = 65535, just
// under 2.0.
ImgResult ImgPen_DashPattern(int style, int penWidth, int *count, int32_t pattern[6])
{
    if (!count || !pattern)
        return IMGE_BAD_ARGUMENT;
    const int32_t L = (int32_t)((2.0 * penWidth - 0.3) * 32768), D = 9830;
    switch (style) {
    case 1: *count = 0; return IMGE_OK;
    case 2: *count = 2; pattern[0] = L, pattern[1] = L; return IMGE_OK;
    case 3: *count = 2; pattern[0] = D, pattern[1] = L; return IMGE_OK;
    case 4: *count = 4; pattern[0] = L, pattern[1] = L, pattern[2] = D, pattern[3] = L; return IMGE_OK;
    case 5:
        *count = 6;
        pattern[0] = L, pattern[1] = L, pattern[2] = D, pattern[3] = L, pattern[4] = D, pattern[5] = L;
        return IMGE_OK;
    default: return IMGE_NOT_SUPPORTED;
    }
}

// Strokes a rectangle (shape 0) or an ellipse (shape 1) along r. Style 0, a pen below 1 and other
// shapes draw nothing and still return success; an unknown style is an error.
ImgResult ImgBmp_DrawFrame(uint8_t *buffer, int32_t width, int32_t height, uint32_t format, const ImgRect *clip,
                           const ImgRect *r, uint32_t colour, int penWidth, int style, int shape, int bottomUp)
{
    if (!buffer || width <= 0 || height <= 0 || !clip || !r)
        return IMGE_BAD_ARGUMENT;
    if (style == 0 || penWidth < 1)
        return IMGE_OK;
    int count = 0;
    int32_t pattern[6];
    ImgResult rc = ImgPen_DashPattern(style, penWidth, &count, pattern);
    if (rc || (shape != 0 && shape != 1))
        return rc;
    GBitmapInfo info = {0, 0, width, height, ImgPixelFormat_CanvasCode(format), ImgPixel_RowBytes(width, format),
                        buffer};
    GLineStyle want = {};
    want.width = penWidth * 32768;
    want.colour[0] = (uint8_t)colour, want.colour[1] = (uint8_t)(colour >> 8), want.colour[2] = (uint8_t)(colour >> 16);
    want.colour[3] = 255;
    want.dashCount = count;
    want.dashes = count ? pattern : NULL;
    GCanvas *canvas = GCanvas_Create(&info);
    GContext *ctx = canvas ? GContext_Create(canvas) : NULL;
    GLineStyle *line = ctx ? GCanvas_NewLineStyle(&want) : NULL;
    if (!line) {
        GContext_Destroy(ctx);
        GCanvas_Destroy(canvas);
        return IMGE_NO_MEMORY;
    }
    /* the stroke reaches half the pen outside r; nothing beyond the caller's clip */
    int grow = (penWidth + 1) >> 1 > 1 ? (penWidth + 1) >> 1 : 1;
    ImgRect c = {r->left - grow, r->top - grow, r->right + grow, r->bottom + grow};
    ImgRect_ClipTo(&c, clip);
    if (bottomUp) {
        // The matrix turns y into height - y for the shape. The clip rectangle is in buffer rows,
        // so it is flipped separately; without that the clip and the stroke would lie at opposite
        // ends of the buffer.
        ImgRect_FlipY(&c, height);
        GMatrix m;
        m.a = 32768, m.b = 0, m.c = 0, m.d = -32768, m.tx = 0, m.ty = height * 32768;
        GContext_SetMatrix(ctx, &m);
    }
    if (c.right > c.left && c.bottom > c.top) {
        GCanvas_SetClipRect(canvas, c.left, c.top, c.right, c.bottom);
        GCanvas_BeginShape(canvas, 1, 1, NULL);
        GCanvas_SetLineStyle(canvas, line);
        if (shape == 0)
            GContext_RoundRect(ctx, r->left * 32768, r->top * 32768, r->right * 32768, r->bottom * 32768, 0, 0);
        else
            GContext_Ellipse(ctx, (r->left + ((r->right - r->left) >> 1)) * 32768,
                             (r->top + ((r->bottom - r->top) >> 1)) * 32768, ((r->right - r->left) >> 1) * 32768,
                             ((r->bottom - r->top) >> 1) * 32768);
        GCanvas_EndShape(canvas);
    }
    GLineStyle_Free(line);
    GContext_Destroy(ctx);
    GCanvas_Destroy(canvas);
    return IMGE_OK;
}
