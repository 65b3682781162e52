/* Paints, edges and the scanline rasteriser with its coverage modes. */
#ifndef ZOVRASTER_H
#define ZOVRASTER_H

#include "zovgeom.h"
#include "zovpool.h"
#include "zovsurface.h"

enum { ZovPaintSolid = 0, ZovPaintBitmap = 1, ZovPaintGradient = 2, ZovPaintMask = 3 };

/* Fill rules of an edge. */
enum { ZovRuleBoth = 0, ZovRuleOne = 1, ZovRuleWinding = 2 };

typedef struct ZovPaint {
    struct ZovPaint *next;       /* the shape's paint list */
    struct ZovPaint *mask;       /* mask paint that must be inside for this one to show, or null;
                                    a mask's own is its enclosing mask or ZovPaintNoMask */
    int32_t   kind;
    int32_t   transparent;       /* some colour may be below opaque */
    int32_t   inside;            /* crossing counter while a row is scanned */
    uint32_t  sortKey;           /* larger lies above */
    ZovRgba   colour;            /* solid colour (premultiplied) */
    int32_t   fillType;          /* 0x10 linear, 0x12 radial, 0x40..0x43 bitmap */
    int64_t   ia, ib, ic, id;    /* inverse: device sub-pixels to gradient or texel space, 16.16 */
    int64_t   itx, ity;          /* 16.16 */
    ZovBitmap *bitmap;
    ZovColorTransform cxform;    /* bitmaps: applied per texel */
    int32_t   lineWidth;         /* strokes: width in sub-pixels */
    int32_t   smoothed;          /* bitmaps: bilinear between texels */
    uint32_t  ramp[257];         /* gradients: premultiplied 0xAARRGGBB */
} ZovPaint;

/* Ends a chain of masks. */
#define ZovPaintNoMask ((ZovPaint *)1)

typedef struct ZovEdge {
    struct ZovEdge *next;        /* next edge of the shape */
    struct ZovEdge *link;        /* raster's own list */
    ZovPaint *paint0, *paint1;
    int32_t x0, y0, cx, cy, x1, y1;  /* sub-pixels, y0 < y1 */
    int32_t line;
    uint8_t rule;
    int8_t  dir;
} ZovEdge;

/* An edge while the sweep crosses it: curves are followed by forward differences in half
 * sample-row steps. */
typedef struct {
    ZovEdge *e;
    int64_t  x, y;               /* 16.16 position */
    int64_t  px, py;             /* position before the last step */
    int64_t  dx, dy, ddx, ddy;   /* 8.24 differences */
    int32_t  steps;              /* steps left */
} ZovActiveEdge;

typedef struct {
    int32_t    supersampling;    /* 0 none, 1 2x2, 2 4x4 */
    int32_t    dither;
    int32_t    smoothing;        /* bitmaps may be smoothed */
    ZovSurface *surface;
    ZovRect    clip;             /* pixels, xmax/ymax exclusive */
    ZovRgba    backdrop;         /* opaque colour under everything */
    uint32_t   shapeCounter;
    ZovEdge   *edges;            /* every edge of this frame */
    int32_t    hasEdges;
    /* working memory kept between frames */
    ZovEdge  **active;           /* every edge of the frame, by top row */
    int32_t    activeCap;
    ZovActiveEdge *crossed;      /* the edges the current row crosses */
    int32_t    crossedCap;
    uint32_t  *accum;            /* per pixel sums B, G, R, A of the current pixel row */
    int32_t    accumCap;
    ZovRgba   *rowOut;
} ZovRaster;

void ZovRasterInit(ZovRaster *r);
void ZovRasterFree(ZovRaster *r);
/* surface must have pixels; clip in pixels (may be null for the whole surface). */
void ZovRasterAttach(ZovRaster *r, ZovSurface *s, const ZovRect *clip, int supersampling);
void ZovRasterBeginFrame(ZovRaster *r);
/* Shapes added later lie above earlier ones; mask: the clip paint of the shape's paints (null
 * when unmasked; for a mask shape its enclosing mask or ZovPaintNoMask). */
void ZovRasterAddShape(ZovRaster *r, ZovEdge *firstEdge, ZovPaint *firstPaint, ZovPaint *mask);
void ZovRasterRender(ZovRaster *r);

void ZovPaintInit(ZovPaint *p);
/* Builds a gradient ramp from up to 8 stops (ratio, 0xAABBGGRR colour word). */
void ZovPaintBuildRamp(ZovPaint *p, int count, const uint8_t *ratios, const uint32_t *colours);
/* forward maps gradient or texel space to device sub-pixels; the paint keeps its inverse. */
void ZovPaintSetMatrix(ZovPaint *p, const ZovMatrix *forward);
/* Chooses bilinear sampling for a bitmap paint: allowed by the raster, not refused by the fill
 * type, and not a plain one-texel-per-pixel copy. supersampling as the raster's. */
void ZovPaintChooseSmoothing(ZovPaint *p, int supersampling, int allowed);
/* Colour of a paint at sample (sx, sy) in sub-pixels. */
ZovRgba ZovPaintSample(const ZovPaint *p, int32_t sx, int32_t sy);
/* The same at (x2 / 2, y2 / 2) in sub-pixels: pixel centres lie between samples. */
ZovRgba ZovPaintSampleDoubled(const ZovPaint *p, int64_t x2, int64_t y2);
ZovRgba ZovRgbaFromWord(uint32_t rgbaWord);   /* bytes R, G, B, A; premultiplies */

#endif
