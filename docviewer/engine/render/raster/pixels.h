#pragma once
// Pixel operations around the rasteriser that work on rows and rectangles: scaled blits, reductions,
// rotations, colour adjustment, cropping, the converters the image decoders write rows with, and
// moving pixels within a surface.
#include "bitmap.h"

#include <cstdint>

struct Surface;
struct Engine_Context;
typedef struct Engine_Context Engine_Context;

enum {
    SCALE_ERR_FORMATS = 269,
    SCALE_ERR_SIZES = 270
};

typedef void (*Pixels_ColourFn)(uint32_t colour, void *out);
typedef void (*Pixels_RowFn)(const uint8_t *src, int32_t count, uint8_t *dst);
typedef void (*Pixels_AlphaRowFn)(const uint8_t *src, int32_t count, uint8_t *dst, uint8_t *alpha);

typedef struct Pixels_Converters {
    uint32_t format;
    Pixels_ColourFn convertColour; /* 0x00BBGGRR to one pixel */
    Pixels_RowFn convertRgbRow;    /* R, G, B byte triples to pixels */
} Pixels_Converters;

typedef struct ColourAdjust {
    int32_t gain[4];   /* red, green, blue, grey in 16.16 */
    int32_t offset[4]; /* 8.8 in eight-bit levels */
} ColourAdjust;

const Pixels_Converters *Pixels_getConverters(uint32_t format);
Pixels_RowFn Pixels_getRgbaRowConverter(uint32_t format);
Pixels_AlphaRowFn Pixels_getRgbaAlphaRowConverter(uint32_t format, const void *palette);
void Pixels_convertRows(Pixels_RowFn fn, const uint8_t *src, int32_t srcStride, int32_t rowLength, int32_t rows,
                        uint8_t *dst, int32_t dstStride);

// The dither level (0-31) for a destination position, and a channel narrowed to 4 bits with it.
int Pixels_ditherLevel(int32_t row, int32_t column);

int Bitmap_scaleNearest(const Bitmap *src, int32_t tw, int32_t th, Bitmap *dst, int32_t y, int32_t x);
int Bitmap_scaleFiltered(const Bitmap *src, int32_t tw, int32_t th, Bitmap *dst, int32_t y, int32_t x);
int Bitmap_scaleCopy(const uint8_t *src, int32_t sw, int32_t sh, int32_t srcStride, uint8_t *dst, int32_t tw,
                     int32_t th, int32_t dstStride, int32_t dw, int32_t dh, int32_t y, int32_t x, uint32_t srcFormat,
                     uint32_t dstFormat);
int Bitmap_blit(Engine_Context *ctx, const Bitmap *src, int32_t tw, int32_t th, Bitmap *dst, int32_t y, int32_t x,
                int level);
/* Step-table entries: bits 0-5 a weight in 1/32, bit 7 move on (enlarging) or the target pixel's
 * last tap (shrinking), bit 6 do not read further (enlarging) or not shared with the next target. */
enum { SCALE_STEP_WEIGHT = 0x3F, SCALE_STEP_NEXT = 0x80, SCALE_STEP_STOP = 0x40 };

// The smooth-step weight (1/32) of the current pixel at a fraction given in 1/2^32.
int Scale_upWeight(uint32_t fraction);
// One entry per target pixel; returns the first source index, *used the source pixels read.
int32_t Scale_buildUpTable(uint8_t *table, int32_t sourceSize, int32_t targetSize, int32_t first, int32_t count,
                           int32_t *used);
// A new table (Pal_Mem_free) of taps per target pixel; null when memory runs out.
uint8_t *Scale_buildDownTable(int32_t sourceSize, int32_t targetSize, int32_t first, int32_t count,
                              int32_t *firstSource, int32_t *sourceCount);
// The four cubic weights (1/1024) of the upscale filter at a 31-bit fraction.
void Scale_mitchellWeights(uint32_t u, int32_t w[4]);

void Pixels_reduce(uint32_t format, uint8_t *pixels, int32_t stride, int32_t width, int32_t height, int level);
void Pixels_rotateClockwise(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride, const Rect *r);
void Pixels_rotateCounterClockwise(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride,
                                   const Rect *r);
void Pixels_rotate180(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride, const Rect *r);
int Bitmap_adjustColours(Bitmap *dst, const Bitmap *src, const ColourAdjust *adjust);
void Surface_moveRect(struct Surface *s, const Rect *r, const Point *to);
int Bitmap_crop(Engine_Context *ctx, Bitmap **bitmap, const Rect *r, uint32_t colour);
