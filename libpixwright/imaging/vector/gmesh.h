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

/* A note of a stroke outline's winding change on the clip's left edge, per sub-row and line
 * style: what the left-edge windings are to the fill, one per line style. */
typedef struct GWindingNote {
    uint16_t style;
    int16_t delta;
    struct GWindingNote *next;
} GWindingNote;

/* A run of block columns [lo, hi) some stroke outline touched in the current row; the list is
 * ordered by decreasing x from its head. */
typedef struct GStrokeSpan {
    int16_t lo, hi;
    struct GStrokeSpan *next, *prev;
} GStrokeSpan;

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
/* Paints one line style's coverage over pixel rows p0 to p1 - 1 of a block row, columns from
 * colStart to colEnd - 1: the stroke span list read cell by cell, the columns between its runs
 * by the four sub-row windings just inside the clip's left edge. */
typedef void (*GStrokeRenderer)(struct GMeshAa *mesh, int32_t sums[4], uint32_t colour, GBitmap *bitmap,
                                int32_t colStart, int32_t p0, int32_t colEnd, int32_t p1);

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
    int32_t leftWindingRow;     /* the last block row given a left-edge winding or note in this pass */
    GWindingNote **windingNotes; /* four list heads per row */
    GStrokeSpan *spanHead, *spanTail;
    uint8_t *columnFlags;       /* one spare byte in front */
    GFillRenderer fillRenderer; /* chosen with the shape by level, rule and mode */
    GFillSelector fillSelector;
    GStrokeRenderer strokeRenderer; /* by level */
    int16_t spanPendingLo, spanPendingHi;
    int32_t *flattenStack;      /* GMESH_FLATTEN_STACK entries of x, y, level */
    int32_t dashing;
    int32_t dashIndex;          /* 1 ... count - 1, -1 when not dashing */
    int32_t dashDone;
    int32_t dashesWalked;       /* dash steps walked so far in the segment being stroked */
    int32_t dashRefX, dashRefY;
    GSegment *firstSegment, *lastSegment, *prevSegment;
    int32_t startX, startY, startTanX, startTanY;
    int32_t penX, penY, prevX, prevY;
    int32_t joinsActive;
    int32_t subpathPending;
    int32_t clipCol0, clipCol1;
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
 * when a segment was dropped for lack of memory. A segment is stored when its two fills differ
 * or it is stroked; a stroked one carries a stroke state with the dash phase it starts in, and
 * consecutive stroked segments of a subpath are joined as they are made. */
int GMesh_MoveTo(GMeshAa *mesh, int32_t x, int32_t y);
int GMesh_LineTo(GMeshAa *mesh, int32_t x, int32_t y);
int GMesh_QuadTo(GMeshAa *mesh, int32_t cx, int32_t cy, int32_t x, int32_t y);
int GMesh_CubicTo(GMeshAa *mesh, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
/* An elliptical arc to (x, y): nothing with no positive radius, a line with one. */
int GMesh_ArcTo(GMeshAa *mesh, int32_t rx, int32_t ry, int32_t rotation, int largeArc, int sweep, int32_t x,
                int32_t y);
/* Segments given in mesh units from the current point, which they move: a line, a quadratic and
 * a cubic, tested against the clip box and filed by their top column with the current fills,
 * line style and dash phase. */
int GMesh_AddLineSegment(GMeshAa *mesh, int32_t x, int32_t y);
int GMesh_AddQuadSegment(GMeshAa *mesh, int32_t cx, int32_t cy, int32_t x, int32_t y);
int GMesh_AddCubicSegment(GMeshAa *mesh, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
/* The current point in mesh units. */
void GMesh_SetCurrentPoint(GMeshAa *mesh, int32_t x, int32_t y);
/* The join between the subpath's last and first segments when it ended on its start point with
 * the dash on at both ends; the subpath's join bookkeeping is cleared in every case. */
void GMesh_CloseJoin(GMeshAa *mesh);
/* Files a new segment at the head of the column bucket of its top point. */
void GMesh_BucketSegment(GMeshAa *mesh, GSegment *segment);
/* Moves every segment from the column buckets to the row bucket of its top (a stroked one by
 * the stroke margin higher), each row by increasing top column. */
void GMesh_SortBuckets(GMeshAa *mesh);
/* Paints the shape into the bitmap row by row (the fill, then each line style's strokes) and
 * releases its segments: 1, or 0 when nothing could be drawn. A pixel takes 16 samples at
 * anti-aliasing level 1, 4 at level 2 and 1 at level 3. In hit-test mode nothing is drawn: the
 * answer is 1 when the point lies on a stroke or inside the fill by the shape's rule. */
int GMesh_Render(GMeshAa *mesh, GBitmap *bitmap);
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
void GMesh_Join(GMeshAa *mesh, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                GStrokeState *previous, GStrokeState *next);
/* Adds v to the clip's left-edge winding from the sub-row of y (at least the clip's first) down;
 * 0 when that sub-row lies outside the mesh. */
int GMesh_AddLeftWinding(GMeshAa *mesh, int32_t y, int16_t v);
/* The same for the strokes of the current line style: a note on the sub-row's list; 0 when it
 * lies outside the mesh or cannot be made. */
int GMesh_AddWindingNote(GMeshAa *mesh, int32_t y, int16_t v);
/* The notes of one row (its four lists) added to each style's four sub-row sums and freed. */
void GMesh_ApplyWindingNotes(GWindingNote **rowNotes, int32_t (*sums)[4], int32_t styles);
/* Merges the block columns [lo, hi) into the stroke span list; a node that cannot be made is
 * dropped. */
void GMesh_AddStrokeSpan(GMeshAa *mesh, int32_t lo, int32_t hi);
/* The three stroke span renderers, one per anti-aliasing level. */
void GStrokeSpans1(GMeshAa *mesh, int32_t sums[4], uint32_t colour, GBitmap *bitmap, int32_t colStart, int32_t p0,
                   int32_t colEnd, int32_t p1);
void GStrokeSpans2(GMeshAa *mesh, int32_t sums[4], uint32_t colour, GBitmap *bitmap, int32_t colStart, int32_t p0,
                   int32_t colEnd, int32_t p1);
void GStrokeSpans3(GMeshAa *mesh, int32_t sums[4], uint32_t colour, GBitmap *bitmap, int32_t colStart, int32_t p0,
                   int32_t colEnd, int32_t p1);
/* Steps the active fill segments of the list through block row row, unlinking and releasing those
 * that end in it; 1 while the list still holds segments. */
int GMesh_StepFillRow(GSegment **list, GMeshAa *mesh, int32_t row);
/* Steps the outline edges of a stroke state that have begun through block row row (each handing
 * the columns it touched to the stroke span list) and retires those that end in it; 1 while
 * edges remain. */
int GMesh_StepOutlineRow(GStrokeState *stroke, GMeshAa *mesh, int32_t row);
/* The same for every stroke state of a list; an exhausted state is unlinked and deleted. */
int GMesh_StepStrokeList(GStrokeList *list, GMeshAa *mesh, int32_t row);
/* The line style's four colour bytes, bytes 0 and 2 exchanged when the mesh swaps red and blue; a
 * null style gives alpha 0. */
uint32_t GMesh_LineColour(const GMeshAa *mesh, const GLineStyle *style);
/* Releases the shape's segments, winding notes and spans without drawing. */
void GMesh_DropShape(GMeshAa *mesh);

#endif
