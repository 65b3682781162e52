/* Moving straight records down the rows: the line stepper (a DDA over the four sub-rows of a
 * row), the row routines that leave each record's winding in the mesh's cell grid, the cut of a
 * record against the clip box (what is cut away on the left becomes a left-edge winding), the
 * ordered list of a curve's pieces, and the midpoint flattening of quadratics and cubics. */
#ifndef PIXWRIGHT_GSTEP_H
#define PIXWRIGHT_GSTEP_H

#include <stdint.h>

#include "gmesh.h"
#include "gsegment.h"

enum {
    GSEG_SNAPPED_FLAT = 0x14,   /* both snapped ends on one sub-row */
    GSTEP_MAX_DEPTH = 16,
};

typedef struct GLineStepper {
    int32_t dxSign;             /* 1 when the lower end lies left of the top */
    int32_t dxAbs;
    int32_t dy;
    int32_t error;
    int32_t subRows;            /* from the start of the first row to the last sub-row */
    int32_t phase;              /* sub-row of the top inside its row */
    int32_t x;
    int32_t quotient, remainder; /* x-major: quarter columns per sub-row */
} GLineStepper;

/* Takes a stepper from list B of the pool and fills it from the record; null without memory. */
GLineStepper *GSegment_StartLine(GRecordPool *pool, GSegment *segment);
GLineStepper *GOutlineEdge_StartLine(GRecordPool *pool, GOutlineEdge *edge);
/* Clears the low 13 bits of the four coordinates; flags 0x14 when the ends share a sub-row. */
void GSegment_Snap(GSegment *segment);

void GSegment_StepRow(GSegment *segment, GMeshAa *mesh, int32_t row);
/* One row of a line stepper by its class, adding delta (fillLeft - fillRight) to the cells of
 * its sub-rows; a horizontal record adds nothing. */
void GLine_StepRowXMajor(GLineStepper *stepper, GMeshAa *mesh, int delta);
void GLine_StepRowYMajor(GLineStepper *stepper, GMeshAa *mesh, int delta);
void GLine_StepRowVertical(GLineStepper *stepper, GMeshAa *mesh, int delta);
void GOutlineEdge_StepRow(GOutlineEdge *edge, GMeshAa *mesh, int32_t row);

typedef struct GCutPoint {
    int32_t x, y;
} GCutPoint;
/* 1 keep (perhaps shortened), 0 drop; out and delta tell what was cut away on the left. A
 * GOutlineEdge may be passed as a segment: the words read are common to both. */
int GClip_CutSegment(const GClipRecord *clip, GSegment *record, GCutPoint *out, int32_t *delta);

/* The pieces of a flattened curve, by topY; the cursor is the piece inserted last. */
typedef struct GPieceList {
    GSegment *first, *last, *cursor;
} GPieceList;
void GCurveStepper_InsertPiece(GPieceList *list, GSegment *piece);

/* Receives the pieces of a curve in order from its start to its end. */
typedef void (*GPieceSink)(void *context, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
/* 2^depth pieces of equal parameter length, the depth from the curve's bend; the count. */
int GFlatten_Quad(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2, int32_t y2,
                  GPieceSink sink, void *context);
int GFlatten_Cubic(int32_t x0, int32_t y0, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y,
                   int32_t x3, int32_t y3, GPieceSink sink, void *context);
/* The subdivision depth of a curve whose larger second difference is m. */
int GFlatten_Depth(int64_t m);

#endif
