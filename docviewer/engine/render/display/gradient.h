#pragma once
// Gradient sources: the rasteriser's generated source (and opacity mask) for gradient fills,
// rendered once per device rectangle into a bitmap charged to the decoded-image cache.
#include "drawcache.h"
#include "shapeitems.h"

enum {
    GRADIENT_MODE_RADIAL = 123,
    GRADIENT_MODE_RECTANGULAR = 243,
    GRADIENT_MODE_LINEAR = 66,
    GRADIENT_MODE_RADIAL_BIT = 1 << 3,
    GRADIENT_MODE_DITHER_BIT = 1 << 6,
    GRADIENT_MODE_RECT_BIT = 1 << 7,
    GRADIENT_MODE_INSET_BIT = 1 << 8, /* with the rectangle bit: rings at an equal inset */
    GRADIENT_MODE_RECTANGULAR_INSET = GRADIENT_MODE_RECTANGULAR | GRADIENT_MODE_INSET_BIT,
    GRADIENT_END = 0x4000 /* gradient space runs from 0 to here along the ramp */
};

// One generated source for the length of one fill.
typedef struct GradientSource {
    DrawCacheEntry *entry; /* the last bitmap's cache entry, or null */
    const Bitmap *ramp;
    const Matrix *matrix;  /* gradient space to document units (null: identity) */
    Engine_Context *ctx;
    int32_t unit;          /* document units per inch: 65536 */
    int32_t rescale;       /* 1: scale the matrix to device pixels */
    int32_t mode;          /* 123 radial, 243 rectangular, 66 linear */
    int32_t renders;       /* bitmaps rendered (not reused) so far */
} GradientSource;

int GradientSource_begin(void *user, uint32_t *format, const Bitmap **bitmap, Rect *work, int32_t ox, int32_t oy,
                         Surface *s, int32_t unitScale);
void GradientSource_end(void *user, const Bitmap *bitmap);
int GradientSource_beginAlpha(void *user, uint32_t *format, const Bitmap **bitmap, Rect *work, int32_t ox,
                              int32_t oy, Surface *s, int32_t unitScale);
void GradientSource_endAlpha(void *user, const Bitmap *bitmap);

// Renders the gradient into the bitmap (formats 0, 2 and 4); (x, y) is the device position of the
// bitmap's bottom-left pixel relative to the surface origin; the matrix maps gradient space to pixels.
// rectangular: 0 radial, 1 rectangular rings stretched with the gradient's box, 2 rectangular rings
// at an equal inset from every side of it.
void GradientFill(Bitmap *bitmap, const Matrix *matrix, int32_t x, int32_t y, const Bitmap *ramp, int linear,
                  int dither, int rectangular);
// Turns a radial gradient's matrix so that it has no b term, leaving the pattern as it was.
void GradientMatrix_alignRadial(Matrix *m);
// The distance from the radial centre of a folded point (both 0 to 0x4000), in gradient units.
int32_t Gradient_radialDistance(int32_t u, int32_t v);

// Paints the prepared shape in the paint with the gradient; matrix is the shape's transform.
int Gradient_paint(Engine_Context *ctx, const Gradient *gradient, RasterPaint *paint, const Matrix *matrix,
                   int effect, const DrawContext *dc);
