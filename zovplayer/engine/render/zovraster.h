/* Paints, edges and the scanline rasteriser with its coverage modes. */
#ifndef ZOVRASTER_H
#define ZOVRASTER_H

#include "zovgeom.h"
#include "zovpool.h"
#include "zovsurface.h"

enum { ZovPaintSolid = 0, ZovPaintBitmap = 1, ZovPaintGradient = 2, ZovPaintMask = 3 };

/* Fill rules of an edge. */
enum { ZovRuleBoth = 0, ZovRuleOne = 1, ZovRuleWinding = 2 };

typedef struct ZovRaster ZovRaster;
typedef struct ZovPaint ZovPaint;

/* Where a bitmap paint's texel position stands at a pixel and how it moves per pixel: doubled
 * sums (twice the position in 16.16 before the translation is added), so stepping pixel by
 * pixel gives exactly the position computed for each pixel on its own. */
typedef struct {
    int64_t u2, v2;              /* doubled, without the translation */
    int64_t du2, dv2;            /* per pixel */
} ZovTexelWalk;

/* The routines a paint draws through, chosen once when it is prepared for a surface. */
typedef void (*ZovPaintSpanFn)(ZovPaint *p, int32_t x0, int32_t x1);
typedef void (*ZovPaintRunFn)(ZovPaint *p, int32_t x0, int32_t x1, ZovRgba *run);
typedef void (*ZovPaintPixelFn)(ZovPaint *p, int32_t x, ZovRgba *cache);
/* n texel colours from a walk (the walk is advanced). */
typedef void (*ZovTexelSamplerFn)(const ZovPaint *p, ZovTexelWalk *w, int n, ZovRgba *out);
/* n texels written straight into a surface row from pixel x onward (the walk is advanced). */
typedef void (*ZovTexelWriterFn)(const ZovPaint *p, uint8_t *row, int32_t x, int n, ZovTexelWalk *w);

struct ZovPaint {
    ZovRaster *raster;           /* the raster the paint was prepared for */
    struct ZovPaint *next;       /* the shape's paint list */
    struct ZovPaint *mask;       /* mask paint that must be inside for this one to show, or null;
                                    a mask's own is its enclosing mask or ZovPaintNoMask */
    struct ZovPaint *activeNext; /* the raster's active paint list while a row is scanned */
    int32_t   kind;
    int32_t   transparent;       /* some colour may be below opaque */
    int32_t   inside;            /* crossing counter while a row is scanned */
    int32_t   prepared;
    uint32_t  sortKey;           /* larger lies above */
    ZovPaintSpanFn  opaqueSpan;  /* pixels of the raster's current row, the paint on top and opaque */
    ZovPaintRunFn   colourRun;   /* opaque: writes its colours into the run; else composes over it */
    ZovPaintPixelFn pixel;       /* one pixel's colour (supersampled rows) */
    ZovRgba   colour;            /* solid colour (premultiplied) */
    ZovRgba   cache;             /* colour at the pixel of cacheStamp (supersampled rows) */
    uint32_t  cacheStamp;        /* pixel row << 16 | pixel x */
    uint32_t  preparedFor;       /* format, dither and coverage mode the routines were chosen for */
    uint32_t  preparedPalette;   /* and the serial of the 8-bit surface's palette (0: none) */
    uint8_t   packed[16];        /* solid: four pixels of the colour in the surface's format */
    int32_t   fillType;          /* 0x10 linear, 0x12 radial, 0x40..0x43 bitmap */
    int64_t   ia, ib, ic, id;    /* inverse: device sub-pixels to gradient or texel space, 16.16 */
    int64_t   itx, ity;          /* 16.16 */
    ZovGradient gradient;        /* stops, the colour transform already applied */
    uint32_t *ramp;              /* gradients once prepared: 257 premultiplied 0xAARRGGBB words */
    ZovBitmap *bitmap;           /* counted as a user of the bitmap while set */
    ZovColorTransform cxform;    /* bitmaps: applied per texel */
    uint8_t  *cxTable;           /* bitmaps with a colour transform once prepared: 4 x 256 + flag */
    ZovTexelSamplerFn sampler;
    ZovTexelWriterFn  direct;    /* opaque, unsmoothed, untransformed bitmaps on formats that have one */
    int32_t   lineWidth;         /* strokes: width in sub-pixels */
    int32_t   smoothed;          /* bitmaps: bilinear between texels */
};

/* Ends a chain of masks. */
#define ZovPaintNoMask ((ZovPaint *)1)

typedef struct ZovEdge {
    struct ZovEdge *next;        /* next edge of the shape */
    struct ZovEdge *link;        /* the raster's row bucket */
    ZovPaint *paint0, *paint1;
    int32_t x0, y0, cx, cy, x1, y1;  /* sub-pixels, y0 < y1 */
    int32_t line;
    uint8_t rule;
    int8_t  dir;
} ZovEdge;

typedef struct ZovActiveEdge ZovActiveEdge;

/* An edge while the sweep crosses it (a block of the raster's pool): curves are followed by
 * forward differences in half sample-row steps. */
struct ZovActiveEdge {
    ZovActiveEdge *next, *prev;  /* x-sorted list */
    int32_t  x;                  /* samples at or right of x are inside on the current row */
    int32_t  yEnd;
    ZovEdge *e;
    int64_t  fx, fy;             /* 16.16 position */
    int64_t  px, py;             /* position before the last step */
    int64_t  dx, dy, ddx, ddy;   /* 8.24 differences */
    int32_t  steps;              /* steps left */
    ZovPaint *paint0, *paint1;
    int8_t   dir;
    void (*rule)(ZovRaster *r, ZovActiveEdge *a);
    void (*step)(ZovActiveEdge *a, int32_t row);
};

enum { ZovRunMaxPaints = 12 };

/* The visible paints of one span of a sub-row (supersampling): topmost first, down to the first
 * opaque one; past ZovRunMaxPaints the lowest takes the last place. Made once for every span and
 * shared by all the pixels it covers. */
typedef struct ZovPaintStack {
    ZovPaint *paints[ZovRunMaxPaints];
    int32_t count;               /* places filled */
    int32_t walked;              /* paints met, more than count when some gave up their place */
    int32_t kinds;               /* OR of 1 << kind of every paint met */
    int32_t transparent;         /* some paint met is transparent */
    int32_t composed;            /* colour holds the paints composed */
    ZovRgba colour;              /* solid paints only: composed over nothing, bottom first */
    int32_t onBackdropDone;      /* onBackdrop holds the solid paints composed over the backdrop */
    ZovRgba onBackdrop;
    const struct ZovPaintStack *like, *unlike;   /* the last stacks found equal and unequal */
} ZovPaintStack;

/* A span of one sub-row: sample columns x0 .. x1 - 1 and the index of its stack in the raster's
 * stacks, or -1 where no paint showed. */
typedef struct {
    int32_t x0, x1;
    int32_t stack;
} ZovSubSpan;

/* Coverage of a stretch of sample columns over the sub-rows of one pixel row (supersampling):
 * where no span of any sub-row begins or ends. */
typedef struct ZovRun {
    int32_t x0, x1;              /* sample columns, x1 exclusive */
    int32_t n;                   /* sub-rows recorded */
    int32_t kinds;               /* OR of 1 << kind of every recorded paint */
    int32_t uniform;             /* every recorded sub-row holds the first one's paints */
    int32_t transparent;         /* some recorded paint is transparent */
    ZovPaintStack *rows[4];      /* the recorded sub-rows' stacks */
    ZovRgba over, opaque;        /* solid stacks: their colours summed as composed over nothing,
                                    and as their first paint's made opaque */
} ZovRun;

struct ZovRaster {
    int32_t    supersampling;    /* 0 none, 1 2x2, 2 4x4 */
    int32_t    drawn;            /* a frame was flushed */
    int32_t    smoothing;        /* bitmaps may be smoothed */
    int32_t    dither;
    int32_t    hasEdges;
    uint32_t   shapeCounter;     /* high 16 bits: shapes added this frame */
    ZovSurface *surface;
    int32_t    xmin, xmax, ymin, ymax;   /* clip in samples, max exclusive */
    ZovRect    clip;             /* pixels, xmax/ymax exclusive */
    ZovRgba    backdrop;         /* what shows where no paint covers a pixel */
    uint16_t   squares[258];     /* i * i, at most 0xFFFF: radial gradients along a run */
    ZovPaint  *activePaints;     /* by sort key, largest first */
    int32_t    spanEnd;          /* sample x where the current row's last span ended */
    ZovActiveEdge *activeEdges;  /* by x */
    ZovEdge  **buckets;          /* edges by first sample row, from ymin */
    int32_t    bucketCap;
    int32_t    rowCount;
    int32_t    row;              /* current sample row */
    ZovPaintStack *stacks;       /* the spans' stacks of the current pixel row */
    int32_t    stackCount, stackCap;
    ZovSubSpan *subSpans[4];     /* each sub-row's spans of the current pixel row, by x */
    int32_t    subCount[4], subCap[4];
    int32_t    aboveAt;          /* the span of the sub-row above where the next span starts */
    ZovSubSpan *lastSpans;       /* the last sub-row's spans of the pixel row above */
    int32_t    lastCount, lastCap;
    ZovPaintStack *lastStacks;   /* and their stacks */
    int32_t    lastStackCap;
    ZovPaint **vis;              /* while a supersampled row without masks is swept: the active */
    int32_t    visCount, visCap; /* paints down to the first opaque one */
    int32_t    visValid;         /* vis holds them */
    int32_t    visKinds[4];      /* how many of them are of each kind */
    int64_t    walked, spans;    /* paints the spans of the row met, and the spans */
    ZovBlockPool edgePool;       /* ZovActiveEdge, 64 per chunk */
    ZovBlockPool rampPool;       /* gradient ramps: 257 words, 16 per chunk */
    ZovBlockPool tablePool;      /* colour-transform tables: 1028 bytes, 8 per chunk */
    int32_t    y;                /* current pixel row */
    void (*write)(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *colours, int dither);
};

/* Pools, dither 1, an opaque white backdrop. */
void ZovRasterInit(ZovRaster *r);
/* 1 when all three pools hold their first chunk. */
int  ZovRasterPoolsReady(const ZovRaster *r);
void ZovRasterFree(ZovRaster *r);
/* surface must have pixels; clip in pixels (may be null for the whole surface). */
void ZovRasterAttach(ZovRaster *r, ZovSurface *s, const ZovRect *clip, int supersampling);
/* Row buckets grown to the clip's rows and emptied; no shapes, no active edges or paints. */
void ZovRasterBeginFrame(ZovRaster *r);
/* Files each edge reaching into the clip under its first row. */
void ZovRasterAddEdges(ZovRaster *r, ZovEdge *firstEdge);
/* Shapes added later lie above earlier ones; mask: the clip paint of the shape's paints (null
 * when unmasked; for a mask shape its enclosing mask or ZovPaintNoMask). */
void ZovRasterAddShape(ZovRaster *r, ZovEdge *firstEdge, ZovPaint *firstPaint, ZovPaint *mask);
/* The sweep over the clip: every pixel of it is written. */
void ZovRasterRender(ZovRaster *r);
/* Renders what was added, when anything was, and begins the next frame. */
void ZovRasterFlush(ZovRaster *r);

/* Steps of the sweep, in the order it uses them. */
void ZovRasterSortActive(ZovRaster *r);
void ZovRasterScanRow(ZovRaster *r, int32_t row);
void ZovRasterPaintOn(ZovRaster *r, ZovPaint *p, int32_t x);
void ZovRasterPaintOff(ZovRaster *r, ZovPaint *p, int32_t x);
void ZovRasterFlushSpan(ZovRaster *r, int32_t x);
/* Pixels x0 .. x1 - 1 of the current row from paints[0 .. count - 1], topmost first. */
void ZovRasterComposeSpan(ZovRaster *r, int32_t x0, int32_t x1, ZovPaint *const *paints, int count);
void ZovRasterResolveRow(ZovRaster *r);
void ZovRasterPutPixel(ZovRaster *r, int32_t x, const ZovRgba *c);
void ZovRasterBlendSpan(ZovRaster *r, int32_t x0, int32_t x1, const ZovRgba *run);

/* The visible paints of the active list as the run's next sub-row (a stack of the current pixel
 * row). */
void    ZovRunRecord(ZovRaster *r, ZovRun *run);
/* The sum over the recorded sub-rows of the run's colour at pixel (px, py); py is the raster's
 * current pixel row. */
ZovRgba ZovRunColor(ZovRaster *r, const ZovRun *run, int32_t px, int32_t py);

/* Links cleared, kind solid, nothing prepared; the raster may be given later. */
void ZovPaintInit(ZovPaint *p, ZovRaster *raster = NULL);
/* Chooses the paint's routines for its raster's surface and builds its ramp or colour-transform
 * table (from the raster's pools); nothing when already prepared for the same surface. */
void ZovPaintPrepare(ZovPaint *p);
/* Gives the ramp or table back; the paint must be prepared again before it draws. */
void ZovPaintRelease(ZovPaint *p);
/* Up to 8 stops (ratio, colour word with bytes R, G, B, A); the ramp is built when prepared. */
void ZovPaintSetStops(ZovPaint *p, int count, const uint8_t *ratios, const uint32_t *colours);
/* The 257 premultiplied ramp words of a gradient's stops. */
void ZovGradientBuildRamp(const ZovGradient *g, uint32_t *ramp);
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

/* Routines a prepared paint is given (x0 .. x1 - 1 of the raster's current row). */
void ZovSolidSpanByRun(ZovPaint *p, int32_t x0, int32_t x1);
void ZovGradientSpan(ZovPaint *p, int32_t x0, int32_t x1);
void ZovGradientRun(ZovPaint *p, int32_t x0, int32_t x1, ZovRgba *run);
void ZovGradientPixel(ZovPaint *p, int32_t x, ZovRgba *cache);
void ZovBitmapSpan(ZovPaint *p, int32_t x0, int32_t x1);
void ZovBitmapRun(ZovPaint *p, int32_t x0, int32_t x1, ZovRgba *run);
void ZovBitmapPixel(ZovPaint *p, int32_t x, ZovRgba *cache);
/* A bitmap paint's colour at texel position (u, v) in 16.16, held inside a clipped bitmap. */
ZovRgba ZovBitmapPixelClamped(const ZovPaint *p, int64_t u, int64_t v);
/* The transform's bit-0 form on premultiplied colours. */
void ZovColorTransformApplyRun(const ZovColorTransform *t, ZovRgba *run, int n);
/* A colour-transform table (1025 bytes: red, green, blue, alpha, then the flag) for a paint. */
void ZovColorTableForTransform(const ZovColorTransform *t, int transparent, uint8_t *table);
/* Colours through a paint's table: straight lookups, or unpremultiplied first when alpha changes. */
void ZovColorTableApply(const uint8_t *table, ZovRgba *run, int n);

#endif
