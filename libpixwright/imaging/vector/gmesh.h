/* The anti-aliased polygon mesh the canvas feeds one shape at a time: its working storage (per
 * row and per column buckets, winding notes, the cell grid, the five record pools), the fill and
 * line styles of a shape, the transform with the pen matrices of the stroker, the clip margins a
 * stroke may reach past its path, and the dash phase. Coordinates are mesh units: user
 * coordinates through the transform, from the mesh origin (colLeft, rowTop). */
#ifndef PIXWRIGHT_GMESH_H
#define PIXWRIGHT_GMESH_H

#include <stdint.h>

#include "gfill.h"
#include "gfix.h"
#include "gsegment.h"
#include "gpointinshape.h"
#include "gslope.h"

enum {
    GCAP_ROUND = 0,
    GCAP_BUTT = 1,
    GCAP_SQUARE = 2,
    GJOIN_ROUND = 0,
    GJOIN_MITER = 1,
    GJOIN_BEVEL = 2,
    GMESH_FLATTEN_STACK = 52,
    /* dash tables are indexed by the stroke state's 16-bit dash index */
    GLINESTYLE_MAX_DASH_ENTRIES = 32766,
};

typedef struct GLineStyle {
    int32_t width;              /* full width, Q15 pixels */
    uint8_t colour[4];          /* red, green, blue, alpha */
    uint16_t cap;
    uint16_t join;
    int32_t miter;              /* caller: the limit as a Q15 ratio; made record: half the cut length */
    int32_t dashOffset;
    int32_t dashCount;          /* made record: entries + 1, or 0 when solid */
    int32_t *dashes;            /* made record: [0] the pattern length, [1 ...] dash and gap lengths */
} GLineStyle;

/* A made line style in one block. Null for a null style or a negative dash count. A pattern
 * with a zero or negative entry, a total of zero or beyond 31 bits, or more entries than a dash
 * index can count is made solid: such a pattern cannot be walked. */
GLineStyle *GCanvas_NewLineStyle(const GLineStyle *style);
void GLineStyle_Free(GLineStyle *style);

/* The open subpath of a stroke, in user units. */
typedef struct GStrokePath {
    int32_t *xy;                /* 2 * count values, Q15 user units */
    uint8_t *smooth;            /* per point: 1 inside a flattened curve (no join there) */
    int32_t count, capacity;
} GStrokePath;

struct GSegmentBucket;
/* The outline edges of one line style's strokes in the current shape, by top row. A shape keeps
 * one layer per line style it strokes, in increasing style order: each style's outlines are
 * filled as one union in its own colour, the styles painted one after the other over the fill. */
typedef struct GStrokeLayer {
    uint16_t style;
    uint8_t colour[4];
    struct GSegmentBucket *rows;
    struct GStrokeLayer *next;
} GStrokeLayer;

typedef struct GSegmentBucket {
    GSegment *first;
} GSegmentBucket;

/* One block per mesh, made with its first gradient fill: a gradient fill cannot be made without
 * it, and nothing draws from its contents. */
typedef struct GGradientTables {
    uint8_t bytes[1024];
} GGradientTables;

struct GMeshAa;
/* Paints pixel rows p0 to p1 - 1 of one block row from the cell grid, the four sub-row sums
 * just inside the clip's left edge given; counts: per fill index a sample count (fill-index
 * mode only). */
typedef void (*GFillRenderer)(struct GMeshAa *mesh, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bitmap,
                              uint16_t (*counts)[2]);
/* The fill (index) an accumulated value selects, or -1 for none. */
typedef int (*GFillSelector)(const struct GMeshAa *mesh, int value);

struct GMeshOps;

typedef struct GMeshAa {
    const struct GMeshOps *ops; /* the mesh's operations, in slot order */
    /* the base part */
    int32_t curX, curY;
    int32_t rowTop, rowBottom, colLeft, colRight;
    int32_t layerMode;
    int32_t aaLevel;
    int32_t needsClip;
    GMatrix *transform;         /* the caller's record when not the identity, else null */
    GMatrix matrix;
    GMatrix *penMatrix;         /* linear part of the transform, null when the identity */
    GMatrix *penInverse;
    GClipRecord *clip;          /* the canvas's */
    GSlopeTable directions;
    int32_t fillRule;           /* 1 non-zero, else even-odd */
    int32_t fillMode;           /* 1 one fill, else fill indices */
    int32_t hitTest;
    int32_t hitX, hitY;
    GPointInShape hitTester;

    /* the anti-aliased part */
    GSegmentBucket *columnBuckets; /* one in front of index 0 */
    GSegmentBucket *rowBuckets;
    GLineStyle **lineStyles;    /* owned by the caller */
    uint16_t lineStyleCount, lineStyle;
    GFillStyle **fills;         /* owned */
    uint16_t fillCount, fill0, fill1;
    int32_t lineExtent;
    struct GGradientTables *gradientTables;
    int32_t swapRedBlue;
    GRecordPool *straightOutlinePool, *curvedOutlinePool, *linePool, *quadPool, *cubicPool;
    int32_t rowUntouched;
    int16_t *cells;             /* 16 per column, one spare column in front */
    int16_t *leftWinding;
    int32_t leftWindingRow;     /* the last block row given a left-edge winding in this pass */
    GSegmentBucket *windingNotes;
    void *spanHead, *spanTail;
    uint8_t *columnFlags;       /* one spare byte in front */
    GFillRenderer fillRenderer; /* chosen with the shape by level, rule and mode */
    GFillSelector fillSelector;
    int16_t spanPendingLo, spanPendingHi;
    int32_t *flattenStack;      /* GMESH_FLATTEN_STACK entries of x, y, level */
    int32_t dashing;
    int32_t dashIndex;          /* 1 ... count - 1, -1 when not dashing */
    int32_t dashDone;
    int32_t dashesWalked;       /* dash steps walked so far in the subpath being stroked */
    int32_t dashRefX, dashRefY;
    GSegment *firstSegment, *lastSegment, *prevSegment;
    int32_t startX, startY, startTanX, startTanY;
    int32_t penX, penY, prevX, prevY;
    int32_t joinsActive;
    int32_t subpathPending;
    int32_t clipCol0, clipCol1;
    struct GStrokePath *strokePath; /* the open subpath of the current line style, user units */
    GStrokeLayer *strokeLayers;     /* the shape's strokes, one layer per line style */
    GSegmentBucket *strokeBuckets;  /* the rows of the layer being stroked, while it is */
} GMeshAa;

/* The operations the canvas drives a mesh through, in slot order (the two destructor slots are
 * one here: destroy frees the object). */
typedef struct GMeshOps {
    void (*destroy)(GMeshAa *mesh);
    int (*init)(GMeshAa *mesh, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    int (*beginShape)(GMeshAa *mesh, int fillRule, int fillMode);
    int (*render)(GMeshAa *mesh, GBitmap *bitmap);
    void (*setMatrix)(GMeshAa *mesh, GMatrix *matrix);
    void (*setFillStyles)(GMeshAa *mesh, GFillRecord *const *records, int count);
    void (*selectFills)(GMeshAa *mesh, int index0, int index1);
    void (*setLineStyles)(GMeshAa *mesh, GLineStyle **records, int count);
    void (*selectLineStyle)(GMeshAa *mesh, int index);
    void (*updateClipMargins)(GMeshAa *mesh);
    void (*updateHitMargins)(GMeshAa *mesh);
    int (*moveTo)(GMeshAa *mesh, int32_t x, int32_t y);
    int (*lineTo)(GMeshAa *mesh, int32_t x, int32_t y);
    int (*quadTo)(GMeshAa *mesh, int32_t cx, int32_t cy, int32_t x, int32_t y);
    int (*cubicTo)(GMeshAa *mesh, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
    int (*addQuadSegment)(GMeshAa *mesh, int32_t cx, int32_t cy, int32_t x, int32_t y);
    int (*addCubicSegment)(GMeshAa *mesh, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
    int (*addLineSegment)(GMeshAa *mesh, int32_t x, int32_t y);
    void (*setCurrentPoint)(GMeshAa *mesh, int32_t x, int32_t y);
    int (*arcTo)(GMeshAa *mesh, int32_t rx, int32_t ry, int32_t rotation, int largeArc, int sweep, int32_t x,
                 int32_t y);
} GMeshOps;

/* The anti-aliased mesh's table. */
extern const GMeshOps GMesh_AaOps;

/* The mesh over the pixel box (x, y, w, h) sharing the canvas's clip record; null without
 * memory for the object. Its storage may still be missing (GMesh_Init reports that). */
GMeshAa *GMesh_Create(int32_t x, int32_t y, int32_t w, int32_t h, GClipRecord *clip);
void GMesh_Destroy(GMeshAa *mesh);
/* 1, or 0 with every storage pointer null when memory is short or the box is unusable. */
int GMesh_Init(GMeshAa *mesh, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
/* 1, or 0 when the cell grid could not be made. */
int GMesh_BeginShape(GMeshAa *mesh, int fillRule, int fillMode);
/* The cell grid and column flags made again, zeroed, over the mesh's columns; 0 without memory
 * (then neither exists). */
int GMesh_ResetCells(GMeshAa *mesh);
/* Files a segment at the head of the row bucket of its top (less margin), moved down to the clip
 * box's first row; 0 (nothing filed) when it starts below the clip box or outside the grid. */
int GMesh_BucketRow(GMeshAa *mesh, GSegment *segment, int32_t margin);
/* The mesh's direction table at work: the Q15 unit normal of (x0, y0) -> (x1, y1), that normal
 * times half the selected line style's width, and the same offset taken in pen space when the
 * mesh has a pen inverse. */
void GMesh_UnitNormal(const GMeshAa *mesh, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *nx, int32_t *ny);
void GMesh_PenOffset(const GMeshAa *mesh, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *ox, int32_t *oy);
void GMesh_PenOffsetXf(const GMeshAa *mesh, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *ox,
                       int32_t *oy);
/* The fill a sample's accumulated value selects, or -1 for none: fill 1 for an odd value (the
 * even-odd rule), fill 1 for any non-zero value (the non-zero rule with one fill), or the fill
 * of index min(|value|, fill count - 1) (the non-zero rule with fill indices). Fill 1 is none
 * when the table has fewer than two entries. */
int GMesh_SelectOddFill(const GMeshAa *mesh, int value);
int GMesh_SelectNonZeroFill(const GMeshAa *mesh, int value);
int GMesh_SelectIndexFill(const GMeshAa *mesh, int value);
/* The nine fill span renderers: level 1, 2 or 3 by even-odd, non-zero with one fill, non-zero
 * with fill indices. */
void GFillSpans1Odd(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm, uint16_t (*counts)[2]);
void GFillSpans1NonZero(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm,
                        uint16_t (*counts)[2]);
void GFillSpans1Index(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm,
                      uint16_t (*counts)[2]);
void GFillSpans2Odd(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm, uint16_t (*counts)[2]);
void GFillSpans2NonZero(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm,
                        uint16_t (*counts)[2]);
void GFillSpans2Index(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm,
                      uint16_t (*counts)[2]);
void GFillSpans3Odd(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm, uint16_t (*counts)[2]);
void GFillSpans3NonZero(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm,
                        uint16_t (*counts)[2]);
void GFillSpans3Index(struct GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm,
                      uint16_t (*counts)[2]);
/* The renderer and selector of the mesh's level, rule and mode; left as they were for a level
 * outside 1 to 3. */
void GMesh_ChooseRenderers(GMeshAa *mesh);
/* The fill style object for a record (a clip style for none), or null. */
GFillStyle *GMesh_MakeFillStyle(GMeshAa *mesh, const GFillRecord *record);
/* Destroys every fill style object and the table. */
void GMesh_FreeFillStyles(GMeshAa *mesh);
void GMesh_SetFillStyles(GMeshAa *mesh, GFillRecord *const *records, int count);
void GMesh_SelectFills(GMeshAa *mesh, int index0, int index1);
void GMesh_SetLineStyles(GMeshAa *mesh, GLineStyle **records, int count);
void GMesh_SelectLineStyle(GMeshAa *mesh, int index);
/* m stays the caller's and is scaled in place at anti-aliasing levels 2 and 3. */
void GMesh_SetMatrix(GMeshAa *mesh, GMatrix *m);
void GMesh_LineMargins(const GMeshAa *mesh, int32_t *mx, int32_t *my);
void GMesh_UpdateClipMargins(GMeshAa *mesh);
void GMesh_UpdateHitMargins(GMeshAa *mesh);
void GMesh_RestartDash(GMeshAa *mesh);
/* The dash phase after a further distance from (dashIndex, dashDone); not committed. */
void GMesh_AdvanceDash(const GMeshAa *mesh, int32_t distance, int32_t *index, int32_t *done);
/* A user point through the transform, from the mesh origin: mesh units at the mesh's
 * anti-aliasing level (a pixel is 32768 units at level 1, 16384 at 2, 8192 at 3). */
void GMesh_MapPoint(const GMeshAa *mesh, int32_t x, int32_t y, int32_t *mx, int32_t *my);
/* 0, 1 or 2: how far a pixel's Q15 size is shifted right to give mesh units. */
int GMesh_LevelShift(const GMeshAa *mesh);
/* The pools, for releasing a shape's segments. */
GSegmentPools GMesh_Pools(const GMeshAa *mesh);

/* Path operations in user coordinates (Q15 pixels, through the transform). Each returns 1, or 0
 * when a segment was dropped for lack of memory. Only edges whose two fills differ are stored:
 * stroking is not done by this mesh. */
int GMesh_MoveTo(GMeshAa *mesh, int32_t x, int32_t y);
int GMesh_LineTo(GMeshAa *mesh, int32_t x, int32_t y);
int GMesh_QuadTo(GMeshAa *mesh, int32_t cx, int32_t cy, int32_t x, int32_t y);
int GMesh_CubicTo(GMeshAa *mesh, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
/* An elliptical arc to (x, y); radii below one unit draw a straight line. */
int GMesh_ArcTo(GMeshAa *mesh, int32_t rx, int32_t ry, int32_t rotation, int largeArc, int sweep, int32_t x,
                int32_t y);
/* Segments given in mesh units from the current point, which they move: a line, a quadratic and
 * a cubic, filed for rendering (or handed to the hit test) with the current fills. */
int GMesh_AddLineSegment(GMeshAa *mesh, int32_t x, int32_t y);
int GMesh_AddQuadSegment(GMeshAa *mesh, int32_t cx, int32_t cy, int32_t x, int32_t y);
int GMesh_AddCubicSegment(GMeshAa *mesh, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
/* The current point in mesh units. */
void GMesh_SetCurrentPoint(GMeshAa *mesh, int32_t x, int32_t y);
/* Paints the shape's fills, then its strokes, into the bitmap and releases its segments: 1, or
 * 0 when nothing could be drawn. A pixel takes 16 samples at anti-aliasing level 1, 4 at
 * level 2 and 1 at level 3 (no anti-aliasing). */
int GMesh_Render(GMeshAa *mesh, GBitmap *bitmap);
/* In hit-test mode (hitTest set before GMesh_BeginShape) the path operations only count how
 * the edges and the stroke outlines cross the ray from (hitX, hitY) towards smaller x, and
 * GMesh_Render draws nothing: it answers 1 when the point lies on a stroke or inside the fill
 * by the shape's rule, else 0. */
/* Turns the open subpath into stroke outlines with the current line style (caps, joins,
 * dashes); the path operations call it when a subpath ends. 1, or 0 without memory. */
/* The stroker: outline edges of a stroke state (inserted by top), caps at a point with a
 * pen-space half-width offset, a piece opened or closed, one straight segment (device ends,
 * solid or walked through the state's dash phase) and the join at (x1, y1) between two
 * segments given in user units. */
void GStroke_InsertEdge(GStrokeState *stroke, GOutlineEdge *edge, GMeshAa *mesh);
void GStroke_AddEdge(GStrokeState *stroke, GMeshAa *mesh, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int sideA,
                     int sideB);
void GStroke_AddCurveEdge(GStrokeState *stroke, GMeshAa *mesh, int32_t x0, int32_t y0, int32_t cx, int32_t cy,
                          int32_t x2, int32_t y2, int sideA, int sideB);
int GStroke_NewQuadEdge(GStrokeState *stroke, GMeshAa *mesh, int32_t x0, int32_t y0, int32_t cx, int32_t cy,
                        int32_t x2, int32_t y2, int sideA, int sideB);
void GStroke_RoundCap(GStrokeState *stroke, GMeshAa *mesh, int start, int32_t x, int32_t y, int32_t ox, int32_t oy);
void GStroke_ButtCap(GStrokeState *stroke, GMeshAa *mesh, int start, int32_t x, int32_t y, int32_t ox, int32_t oy);
void GStroke_SquareCap(GStrokeState *stroke, GMeshAa *mesh, int start, int32_t x, int32_t y, int32_t ox, int32_t oy);
void GStroke_OpenClose(GStrokeState *stroke, GMeshAa *mesh, int open, int32_t x, int32_t y, int32_t ox, int32_t oy);
void GStroke_Line(GStrokeState *stroke, GMeshAa *mesh, int32_t sx, int32_t sy, int32_t ex, int32_t ey);
void GStroke_Segment(GStrokeState *stroke, GMeshAa *mesh, GSegment *segment);
/* One flattened piece of a curve, a to b in device units with the pen-space direction (pdx,
 * pdy), continuing the open piece (solid) or the state's dash walk. */
void GStroke_Piece(GStrokeState *stroke, GMeshAa *mesh, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t pdx,
                   int32_t pdy);
/* Gives every outline edge of the state back to its pool; the state stays, empty. */
void GStroke_Release(GStrokeState *stroke, GMeshAa *mesh);
/* Marks the last point of the open subpath as lying inside a curve (or not). */
void GMesh_MarkStrokePoint(GMeshAa *mesh, int smooth);
void GMesh_Join(GMeshAa *mesh, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                GStrokeState *previous, GStrokeState *next);
int GMesh_FlushStroke(GMeshAa *mesh);
/* Adds v to the clip's left-edge winding from the sub-row of y (at least the clip's first) down;
 * 0 when that sub-row lies outside the mesh. */
int GMesh_AddLeftWinding(GMeshAa *mesh, int32_t y, int16_t v);
/* Steps the active fill segments of the list through block row row, unlinking and releasing those
 * that end in it; 1 while the list still holds segments. */
int GMesh_StepFillRow(GSegment **list, GMeshAa *mesh, int32_t row);
/* The line style's four colour bytes, bytes 0 and 2 exchanged when the mesh swaps red and blue; a
 * null style gives alpha 0. */
uint32_t GMesh_LineColour(const GMeshAa *mesh, const GLineStyle *style);
/* Releases the stroke layers with every outline edge still filed in them. */
void GMesh_FreeStrokeLayers(GMeshAa *mesh);
/* Releases the shape's segments without drawing. */
void GMesh_DropShape(GMeshAa *mesh);

#endif
