/* The rasteriser's target bitmap: pixel formats, the pixel cursor the renderers move along a
 * row, opaque writes, blends, spans clipped to the clip box and scaled by the clip mask, the
 * open layer mask, and clearing. Nothing above these routines knows how a pixel is packed. */
#ifndef PIXWRIGHT_GBITMAP_H
#define PIXWRIGHT_GBITMAP_H

#include <stdint.h>

enum {
    GFORMAT_GREY8 = 8,
    GFORMAT_RGB444 = 12,
    GFORMAT_RGB444_NOBLEND = 268,
    GFORMAT_RGB555 = 15,
    GFORMAT_RGB565 = 16,
    GFORMAT_RGB666 = 18,
    GFORMAT_BGR24 = 24,
    GFORMAT_RGBX32 = 32,
    GFORMAT_RGBA32 = 4128,
    GBLEND_OPAQUE = 240,        /* alpha and mask bytes from here on count as opaque */
};

/* The caller's description of a bitmap; a negative format has red and blue exchanged. */
typedef struct GBitmapInfo {
    int32_t x, y;
    int32_t width, height;
    int32_t format;
    int32_t stride;
    uint8_t *pixels;
} GBitmapInfo;

typedef struct GLayerMask {
    int16_t stride;
    int16_t bytesPerPixel;
    int32_t size;
    int32_t left, top;
    int32_t base;
    int32_t right, bottom;
    uint8_t *bytes;
} GLayerMask;

typedef struct GBitmap {
    uint8_t *pixels;
    int32_t height, width;
    int32_t stride;
    int32_t size;
    int32_t format;             /* always positive */
    int32_t bytesPerPixel;
    int32_t wordClass;
    int32_t sixteenBit;
    int32_t cursorOffset, cursorX, cursorY;
    int32_t placementX, placementY;
    int32_t clipLeft, clipRight, clipTop, clipBottom;
    GLayerMask *layer;          /* open layer, or null */
    GLayerMask *mask;           /* top closed layer scaling all painting, or null */
} GBitmap;

/* Bytes per pixel of a format code (either sign), 0 for a code not in the table. */
int GBitmap_BytesPerPixel(int32_t format);
/* Sets up the record for a bitmap: clip box the whole bitmap, cursor at the first pixel.
 * 0 when the description cannot be a bitmap (unknown format, sizes, a stride too small). */
int GBitmap_Init(GBitmap *bitmap, const GBitmapInfo *info);

void GBitmap_MoveCursor(GBitmap *bitmap, int32_t pixels);
void GBitmap_MoveCursorTo(GBitmap *bitmap, int32_t spanColumn);
void GBitmap_StartRow(GBitmap *bitmap, int32_t row);

void GBitmap_WritePixel(GBitmap *bitmap, int r, int g, int b);
void GBitmap_FillRun(GBitmap *bitmap, int r, int g, int b, int32_t from, int32_t to);
void GBitmap_Blend(GBitmap *bitmap, int r, int g, int b, int alpha, uint8_t *pixel);
void GBitmap_SolidSpan(GBitmap *bitmap, int32_t *x, int32_t y, int32_t xLast, const uint8_t colour[4]);
void GBitmap_LayerSpan(GBitmap *bitmap, int32_t *x, int32_t y, int32_t xLast, int value, int alpha);
void GBitmap_ColourSpan(GBitmap *bitmap, const uint8_t colour[4], int32_t *x, int32_t end);
void GBitmap_LayerBlend(GBitmap *bitmap, int value, int alpha);
/* The open layer's byte under the cursor, or null outside it (or without a layer). */
uint8_t *GBitmap_LayerByte(GBitmap *bitmap);
/* Mask byte of the cursor pixel in a layer mask; 0 outside it. */
int GLayerMask_ByteAt(const GLayerMask *mask, int32_t offset, int32_t x, int32_t y);

/* Sets every pixel inside the bitmap and the clip box to the colour (red, green, blue, alpha),
 * white when colour is null. */
void GBitmap_FillRect(GBitmap *bitmap, const uint8_t *colour);

#endif
