/* Elliptical arcs as at most eight quadratics, one per octant of the ellipse: the arc is mapped
 * onto the unit circle with its start at angle 0, whole octants are copied from a table of the
 * circle's tangent points, the last partial octant gets its own tangent intersection, and the
 * points are mapped back. Q15 numbers; the rotation is in degrees. */
#ifndef PIXWRIGHT_GELLIPSE_H
#define PIXWRIGHT_GELLIPSE_H

#include <stdint.h>

enum { GELLIPSE_MAX_POINTS = 17 };

typedef struct GPoint {
    int32_t x, y;
} GPoint;

/* The centre of the ellipse through both end points; (0, 0) when both radii are below one unit
 * or the end points coincide. */
void GEllipse_Center(GPoint *out, int32_t x0, int32_t y0, int32_t rx, int32_t ry, int32_t rotation, int largeArc,
                     int sweep, int32_t x1, int32_t y1);
/* Start, then control and end of each quadratic: an odd count of at most 17, the last point
 * exactly (x1, y1); -1 when out is null. Radii of at least one unit. */
int GEllipse_ArcToQuads(GPoint *out, int32_t x0, int32_t y0, int32_t rx, int32_t ry, int32_t rotation, int largeArc,
                        int sweep, int32_t x1, int32_t y1);
/* 1 to 8, counting from +x towards +y. */
int GEllipse_Octant(int32_t dx, int32_t dy);

#endif
