#pragma once
// The rasteriser's frame: a Surface is a pixel buffer with the scratch storage drawing needs; a
// RasterPaint is one drawing operation as shape x source x mask. Surface coordinates are device
// pixels with y growing upward (memory row 0 is the top row); shapes work in 24.8 fixed point.
#include "bitmap.h"
#include "coverage.h"
#include "geom_matrix.h"
#include "path.h"
#include "plotter.h"
#include "stroke.h"

#include <cstddef>
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;

enum {
    RASTER_ERR_NO_PLOTTER = 265,
    RASTER_ERR_EMPTY_SHAPE = 266,
    RASTER_ERR_MASK_SCALE = 267,
    RASTER_ERR_MASK_FLAG = 268,
    RASTER_ERR_STAGE = 274,

    SURFACE_FLAG_INDIRECT = 1,

    SHAPE_PATH = 0,
    SHAPE_COVERAGE_MASK = 1,
    SHAPE_WHOLE_AREA = 2,
    SHAPE_EDGE_TABLE = 3,

    SOURCE_COLOUR = 0,
    SOURCE_BITMAP = 1,
    SOURCE_GENERATED = 2,

    MASK_CONSTANT = 0,
    MASK_BITMAP = 1,
    MASK_GENERATED = 2,

    PATH_SHAPE_FILL = 0,
    PATH_SHAPE_STROKE = 1
};

typedef struct RasterPaint RasterPaint;

/* A colour stage: set up for its input, then run per band over bitmap rows or once for a colour. */
typedef struct RasterStageRecord RasterStageRecord;
typedef void (*RasterStage_RowFn)(const RasterStageRecord *r, const uint8_t *src, int32_t srcStride, uint8_t *dst,
                                  int32_t dstStride, int32_t width, int32_t rows);
struct RasterStageRecord {
    RasterStage_RowFn run;  /* rows (per-row stages) or one colour word (width = rows = 1) */
    int32_t perRow;         /* 1 for bitmap rows, 0 for a colour */
    uint32_t outputFormat;
    int32_t inPlace;
    int32_t bytes;          /* output bytes per pixel (per-row) or in all (colour) */
    const void *data;
};
typedef int (*RasterStage_SetupFn)(int inputIsBitmap, uint32_t inputFormat, int32_t width, int32_t height,
                                   int notFirst, const void *data, RasterStageRecord *out);
typedef struct RasterStage {
    RasterStage_SetupFn setup;
    const void *data;
    struct RasterStage *next;
} RasterStage;

// The three stages: level (data: int16 gain, int16 offset), channel table (data: 256 bytes), greyscale.
int RasterStage_level(int inputIsBitmap, uint32_t inputFormat, int32_t width, int32_t height, int notFirst,
                      const void *data, RasterStageRecord *out);
int RasterStage_channelTable(int inputIsBitmap, uint32_t inputFormat, int32_t width, int32_t height, int notFirst,
                             const void *data, RasterStageRecord *out);
int RasterStage_greyscale(int inputIsBitmap, uint32_t inputFormat, int32_t width, int32_t height, int notFirst,
                          const void *data, RasterStageRecord *out);
RasterStage *RasterStage_push(RasterStage_SetupFn setup, const void *data, RasterStage *next);
void RasterStage_freeList(RasterStage *first);

/* A generated source or mask: begin gives a bitmap covering the (possibly shrunk) working rectangle,
 * whose top-left pixel is the rectangle's; end is called at the end of every draw, bitmap or not. */
typedef int (*RasterGen_BeginFn)(void *user, uint32_t *format, const Bitmap **bitmap, Rect *work, int32_t ox,
                                 int32_t oy, struct Surface *s, int32_t unitScale);
typedef void (*RasterGen_EndFn)(void *user, const Bitmap *bitmap);

typedef struct Surface {
    int32_t width, height;
    int32_t stride;
    uint32_t format;
    void *pixels;          /* the top row, or (flags bit 0) a pointer to a pointer to it */
    int32_t unitScale;
    uint32_t flags;
    RasterPaint *paint;    /* reused by the display list for each item */
    Path *scratchPath;     /* transformed and stroked outlines */
    uint8_t *scratch[2];   /* 0: edge tables; 1: stage records and output */
    size_t scratchSize[2];
    Engine_Context *context;
} Surface;

typedef struct RasterPathShape {
    const Path *path;
    int32_t aaLevel;      /* 2^aaLevel sub-rows per pixel row, 0 to 3 */
    const Matrix *matrix; /* null for the identity */
    int32_t mode;         /* 0 fill, 1 stroke */
    int32_t fillRule;     /* fill: 0 non-zero winding, otherwise even-odd */
    StrokeStyle stroke;   /* stroke */
} RasterPathShape;

/* A shape stored as coverage-run codes (glyph masks); y is the bottom edge, y growing upward. */
typedef struct CoverageMask {
    uint16_t width, height;
    int16_t x, y;
    uint32_t unitScale; /* the surface unitScale it was made for; the top bit fails point tests */
    int32_t *rows;      /* one offset per row, top row first; 0x80000000 for a row without runs */
    int32_t rowsSize;   /* bytes */
    uint8_t *runs;
    int32_t runsSize;   /* bytes */
} CoverageMask;

/* A shape's crossings built once and drawn many times (shape kind 3). */
typedef struct EdgeTable {
    uint32_t **rows;   /* one list per sub-row, lowest first */
    uint8_t *buffer;   /* taken over from the surface's scratch buffer 0 */
    int32_t subRows;
    int32_t aaLevel;
    int32_t fillRule;
    int32_t firstRow;  /* the shape's first row in 24.8 units */
    int32_t left, right; /* pixel edges */
} EdgeTable;

struct RasterPaint {
    int32_t shapeKind;
    RasterPathShape path; /* shape kind 0 */
    const CoverageMask *mask; /* shape kind 1: placed at round(unitScale * x / divisor) + mask x */
    int32_t maskDivisor, maskPlaceX, maskPlaceY;
    const EdgeTable *edgeTable; /* shape kind 3 */

    int32_t sourceKind;
    uint32_t colourFormat; /* source kind 0 */
    uint32_t colour;
    const Bitmap *sourceBitmap; /* source kind 1 */
    int32_t sourceX, sourceY;

    RasterGen_BeginFn sourceBegin; /* source kind 2 */
    RasterGen_EndFn sourceEnd;
    void *sourceUser;

    int32_t maskKind;
    uint32_t alphaFormat; /* mask kind 0 */
    uint32_t alpha;       /* its low byte is used */
    const Bitmap *maskBitmap; /* mask kind 1 */
    int32_t maskX, maskY;
    RasterGen_BeginFn maskBegin; /* mask kind 2 */
    RasterGen_EndFn maskEnd;
    void *maskUser;

    Plotter_SetupFn plotter; /* chosen by the last draw */
    uint32_t plotterFormat;  /* the surface format it was chosen for */
};

typedef struct RasterMask {
    int32_t kind;
    uintptr_t a; /* kind 0: alpha format; kind 1: the bitmap; kind 2: the begin routine */
    intptr_t b;  /* kind 0: alpha value; kind 1: x offset; kind 2: the end routine */
    intptr_t c;  /* kind 1: y offset; kind 2: user data */
} RasterMask;

typedef struct DrawTarget {
    Surface *surface;
    const Rect *clip; /* or null */
    int32_t originX, originY;
} DrawTarget;

int Surface_create(Engine_Context *ctx, Surface **out, int32_t width, int32_t height, uint32_t format,
                   int32_t unitScale, void *pixels, uint32_t flags);
int Surface_createForPixels(Engine_Context *ctx, Surface **out, int32_t width, int32_t height, uint32_t format,
                            int32_t unitScale, void *pixels);
int Surface_createForBitmap(Engine_Context *ctx, Surface **out, const Bitmap *bitmap);
int Surface_createPlaceholder(Engine_Context *ctx, Surface **out);
int Surface_retarget(Engine_Context *ctx, Surface *s, int32_t width, int32_t height, uint32_t format,
                     int32_t unitScale, void *pixels, uint32_t flags);
int Surface_retargetToBitmap(Engine_Context *ctx, Surface *s, const Bitmap *bitmap);
void Surface_destroy(Surface *s);
int Surface_fillRect(Surface *s, uint32_t colourFormat, uint32_t colour, uint32_t alpha, const Rect *r);
int Surface_fill(Surface *s, uint32_t colourFormat, uint32_t colour, uint32_t alpha);
int Surface_clear(Surface *s, uint32_t colour);
uint8_t *Surface_growScratch(Surface *s, int index, size_t bytes, size_t *size);
void Surface_freeScratch(Surface *s);
uint8_t *Surface_pixels(const Surface *s);

int RasterPaint_create(RasterPaint **out);
void RasterPaint_destroy(RasterPaint *paint);
void RasterPaint_setMask(RasterPaint *paint, const RasterMask *mask);
int RasterPaint_draw(RasterPaint *paint, const RasterStage *sourceStages, const RasterStage *maskStages,
                     const DrawTarget *target);
int RasterPaint_hitTest(RasterPaint *paint, int32_t originX, int32_t originY, Surface *s, int32_t x, int32_t y,
                        int *hit);

int CoverageMask_create(CoverageMask **out, const RasterPathShape *shape, Surface *s);
void CoverageMask_destroy(CoverageMask *mask);
// 1 when the pixel (column from the left, row from the top) is covered: at least 0x80 in a partial code.
int CoverageMask_covers(const CoverageMask *mask, int32_t column, int32_t row);
size_t CoverageMask_flatSize(const CoverageMask *mask);
CoverageMask *CoverageMask_copyFlat(void *block, const CoverageMask *mask);

int EdgeTable_create(EdgeTable **out, const RasterPathShape *shape, Surface *s);
void EdgeTable_destroy(EdgeTable *table);


// The default edge tuning table: lifts faint edge coverage (0 -> 0, 1 -> 32, 128 -> 128, 254 -> 223, 255 -> 255).
void Render_defaultEdgeTable(uint8_t table[256]);
int Render_initEdgeTable(Engine_Context *ctx);
void Render_freeEdgeTable(Engine_Context *ctx);
