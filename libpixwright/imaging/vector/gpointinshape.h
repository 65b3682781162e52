/* Whether a point lies on a shape, answered instead of drawing it. The mesh hands every segment
 * of the shape to the tester embedded in it; the tester casts a ray from the point towards
 * smaller x and sums, over every segment it crosses, the difference of the two fill indices
 * the segment separates (what the renderer accumulates in its cells), and the crossings of the
 * stroke outlines apart. Two records at most are held back at a time: the first of a contour
 * (for the closing join) and the latest. */
#ifndef PIXWRIGHT_GPOINTINSHAPE_H
#define PIXWRIGHT_GPOINTINSHAPE_H

#include <stdint.h>

#include "gsegment.h"

struct GMeshAa;

typedef struct GPointInShape {
    int32_t x, y;               /* the point, mesh units */
    int32_t fillRule;           /* 1 non-zero, else even-odd */
    struct GMeshAa *mesh;
    int32_t marginX, marginY;   /* how far a segment may lie past the point and still matter */
    int32_t winding;            /* fill crossings left of the point */
    int32_t strokeHits;         /* stroke outline crossings left of the point */
    GSegment *firstRecord, *lastRecord;
} GPointInShape;

void GPointInShape_Init(GPointInShape *t);
/* Forgets the records held (they belong to the mesh's pools and are released with them). */
void GPointInShape_Finish(GPointInShape *t);
void GPointInShape_Start(GPointInShape *t, struct GMeshAa *mesh, int32_t x, int32_t y, int fillRule);
/* A segment (mesh units) with the mesh's current fills, line style and dash phase, or null when
 * it cannot reach the ray (or no record is left). */
GSegment *GPointInShape_LineRecord(GPointInShape *t, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
GSegment *GPointInShape_QuadRecord(GPointInShape *t, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2,
                                   int32_t y2);
GSegment *GPointInShape_CubicRecord(GPointInShape *t, int32_t x0, int32_t y0, int32_t c1x, int32_t c1y, int32_t c2x,
                                    int32_t c2y, int32_t x3, int32_t y3);
/* The latest record is counted and released once the next one arrives (the contour's first one
 * waits for its end). A null segment is allowed. */
void GPointInShape_SegmentEnd(GPointInShape *t, GSegment *segment);
/* Counts the records held; 1 when the point lies on a stroke, or inside the fill by the rule,
 * over every contour since the start. */
int GPointInShape_ContourEnd(GPointInShape *t);
/* Adds the crossings of a stroke state's outline edges (straight and quadratic) to strokeHits. */
void GPointInShape_CountOutline(GPointInShape *t, GStrokeState *stroke);

/* The fill crossing of one edge for the point (x, y): s0 - s1 for a downward edge, s1 - s0 for
 * an upward one, when the edge lies left of the point in its half-open row range; else 0. */
int32_t GHit_Crossing(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t s0, uint16_t s1);

#endif
