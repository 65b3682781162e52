#pragma once
// Turning a path into the outline of its stroke (and, with a dash pattern, of its dashes). The
// outline is pieces joined by hidden lines, which together form closed loops under non-zero winding.
#include "path.h"

#include <cstdint>

enum {
    STROKE_ERR_BAD_JOIN = 257,

    STROKE_FLAG_MIN_PIXEL = 1,
    STROKE_JOIN_SHIFT = 1,
    STROKE_START_CAP_SHIFT = 3,
    STROKE_END_CAP_SHIFT = 5,

    STROKE_JOIN_MITER = 0,
    STROKE_JOIN_ROUND = 1,
    STROKE_JOIN_BEVEL = 2,

    STROKE_CAP_BUTT = 0,
    STROKE_CAP_ROUND = 1,
    STROKE_CAP_SQUARE = 2,
    STROKE_CAP_ARROW = 3
};

/* Alternately drawn and skipped lengths, starting with a drawn one, ended by a negative entry. */
typedef int32_t DashPattern;

typedef struct StrokeStyle {
    int32_t flags;          /* bit 0 at least a pixel wide; bits 1-2 join; 3-4 start cap; 5-6 end cap */
    int32_t width;          /* line width in the units of the stroked points */
    int32_t miterLimit;     /* largest distance between a miter point and its reflection */
    int32_t arrowHalfWidth; /* half the width of an arrowhead's base */
    int32_t arrowLength;    /* from a line end to the arrowhead's tip */
    const DashPattern *dash; /* null for a solid line */
} StrokeStyle;

/* The four corners of one stroked straight segment, in the order P4, P1, P3, P2. */
typedef struct StrokeQuad {
    Point p4, p1, p3, p2;
} StrokeQuad;

int Path_stroke(Engine_Context *ctx, const Path *src, Path *dst, const Matrix *m, const StrokeStyle *style,
                int32_t scale, const Rect *clip);
int Path_getStrokeBounds(Engine_Context *ctx, const Path *path, Rect *out, const Matrix *m, const StrokeStyle *style);
int Path_dash(Engine_Context *ctx, const Path *src, Path *dst, const Matrix *m, const DashPattern *pattern,
              int32_t scale);

// The style's lengths at a 16.16 factor; a hairline that scales below a pixel stays one pixel wide.
StrokeStyle StrokeStyle_scaled(const StrokeStyle *in, int32_t factor);

typedef struct ShapeBounds {
    const Path *path;
    const Matrix *matrix; /* null for the identity */
    int32_t stroked;
    StrokeStyle style;
} ShapeBounds;

// The device bounding box of a vector shape without drawing it.
int Shape_getBounds(Engine_Context *ctx, const ShapeBounds *shape, int32_t unitScale, Rect *out);

// 1 when turning from direction a to direction b is a clockwise turn.
int Geom_turnsClockwise(Point a, Point b);
// The intersection of the line p1-p2 with the line p3-p4; p2 when they are parallel.
Point Geom_intersectLines(Point p1, Point p2, Point p3, Point p4);
