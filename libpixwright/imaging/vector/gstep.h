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

/* The stepper of an active quadratic or cubic: its flattened line pieces by topY, each a line
 * record that gets its own line stepper on its first row, and the routine that receives every
 * piece as it is flattened. lastX, lastY: the device end of the last piece (the curve is closed
 * exactly at its end when it was flattened in pen space). */
typedef struct GCurveStepper GCurveStepper;
typedef void (*GPieceRoutine)(GCurveStepper *stepper, GMeshAa *mesh, void *data, int32_t x0, int32_t y0, int32_t x1,
                              int32_t y1, int fillLeft, int fillRight, int lineStyle);
struct GCurveStepper {
    GPieceList pieces;          /* first: the release routine reads it at the record's start */
    int32_t lastX, lastY;
    GPieceRoutine piece;
    int32_t cubic;              /* pieces are kept as flattened: cut, not snapped */
};

void GCurveStepper_InitQuad(GCurveStepper *stepper);
void GCurveStepper_InitCubic(GCurveStepper *stepper);
/* Emits 2^depth pieces of a quadratic, in order, through the stepper's piece routine, from the
 * mesh's work stack (nothing without it). With a matrix (a stroked curve's pen inverse) the
 * points are flattened as mapped and a last fill piece closes the curve exactly at its end. */
void GSegment_FlattenQuad(GCurveStepper *stepper, GMeshAa *mesh, const GMatrix *matrix, int32_t x0, int32_t y0,
                          int32_t cx, int32_t cy, int32_t x2, int32_t y2, void *data, int fillLeft, int fillRight,
                          int lineStyle);
/* The same for the cubic segment, into its stepper. */
void GSegment_FlattenCubic(GSegment *segment, GMeshAa *mesh);
/* A fill piece: cut against the clip box when the mesh asks for it (what is cut away on the left
 * becomes a left-edge winding) and filed in the stepper. The quadratic form snaps it to the
 * sub-row grid at once; the cubic form leaves that to the piece's first row. */
void GPiece_Fill(GCurveStepper *stepper, GMeshAa *mesh, void *data, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int fillLeft, int fillRight, int lineStyle);
void GPiece_FillCubic(GCurveStepper *stepper, GMeshAa *mesh, void *data, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1, int fillLeft, int fillRight, int lineStyle);
/* A piece of a stroked curve (pen space when the mesh has a pen inverse): it continues the
 * curve's stroke outline and, when the fills differ, becomes a fill piece in device units. */
void GPiece_Stroked(GCurveStepper *stepper, GMeshAa *mesh, void *stroke, int32_t x0, int32_t y0, int32_t x1,
                    int32_t y1, int fillLeft, int fillRight, int lineStyle);
/* A piece of a curved outline edge: a straight outline edge, cut and snapped, with its stepper. */
void GPiece_Outline(GCurveStepper *stepper, GMeshAa *mesh, void *data, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int sideA, int sideB, int lineStyle);
/* A curved outline edge flattened (again) into straight edges held by a new stepper; it stays
 * without one when none is left. */
void GOutlineEdge_StartCurve(GOutlineEdge *edge, GMeshAa *mesh);
/* Steps the pieces of a curved outline edge through the row; 1 while pieces remain. */
int GOutlineEdge_StepCurvePieces(GCurveStepper *stepper, GMeshAa *mesh, int32_t row);
/* 1 when the curved edge is finished: no stepper, or no piece left after the row. */
int GOutlineEdge_StepCurveRow(GOutlineEdge *edge, GMeshAa *mesh, int32_t row);
/* Gives an outline edge of the mesh back with its stepper and pieces. */
void GOutlineEdge_Release(GOutlineEdge *edge, GMeshAa *mesh);
/* Takes a curve stepper from the segment's pool (its old one and pieces given back first) and
 * flattens the curve into it; the segment stays without a stepper when none is left. */
void GSegment_StartQuad(GSegment *segment, GMeshAa *mesh);
void GSegment_StartCubic(GSegment *segment, GMeshAa *mesh);
/* Steps the pieces that have begun through the row, releasing those that end in it; 1 while
 * pieces remain. */
int GCurveStepper_StepRow(GCurveStepper *stepper, GMeshAa *mesh, int32_t row);
/* 1 when the curve is finished: it has a stepper and no piece is left after the row. */
int GSegment_StepCurveRow(GSegment *segment, GMeshAa *mesh, int32_t row);
/* Gives a segment of any kind back with its stroke state, stepper and pieces. */
void GSegment_Release(GSegment *segment, GMeshAa *mesh);
/* Records the winding cut away left of the clip box when the cut reported an entry on its left
 * edge within the rows drawn; 1 when recorded. */
int GMesh_CutLeftWinding(GMeshAa *mesh, const GCutPoint *out, int32_t delta);
/* The same for a stroke outline's edge: a winding note of the current line style. */
int GMesh_CutWindingNote(GMeshAa *mesh, const GCutPoint *out, int32_t delta);
/* Cuts a stroke outline's edge to the clip box (when the mesh clips), noting the winding cut away on
 * its left; 0 when nothing of it is left, the edge then given back. */
int GMesh_CutOutlineEdge(GMeshAa *mesh, GOutlineEdge *edge);

#endif
