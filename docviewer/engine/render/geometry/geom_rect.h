#pragma once
// Integer rectangles and points shared by every drawing part of the viewer engine. A rectangle's
// x0/y0 are inside it, x1/y1 outside; it is empty when x0 >= x1 or y0 >= y1.
#include <cstdint>

typedef struct Rect {
    int32_t x0, y0, x1, y1;
} Rect;

typedef struct Point {
    int32_t x, y;
} Point;

struct Matrix;

// The accumulation start of bounds computations: a rectangle still equal to it saw no point.
static const Rect Rect_emptyBounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

static inline int Rect_isEmpty(const Rect *r) { return r->x0 >= r->x1 || r->y0 >= r->y1; }

Rect *Rect_intersect(Rect *r, const Rect *o);
Rect *Rect_intersectX(Rect *r, const Rect *o);
Rect *Rect_intersectY(Rect *r, const Rect *o);
Rect *Rect_union(Rect *r, const Rect *o);
Rect *Rect_includePoint(Rect *r, int32_t x, int32_t y);
Rect *Rect_includePoints(Rect *r, const Point *points, int count, int init);
void Rect_toCorners(const Rect *r, Point points[4]);
Rect *Rect_transformBounds(Rect *r, const struct Matrix *m);
int Rect_containsPoint(const Rect *r, int32_t x, int32_t y);
int Rect_isDisjoint(const Rect *r, const Rect *o);
int Rect_equals(const Rect *r, const Rect *o);
int Rect_isInfinite(const Rect *r);
const Rect *Rect_infinite(void);
Rect *Rect_scale(Rect *r, int32_t s);
void Rect_clampPoint(const Rect *r, Point *p);
int Rect_overlapsEnough(const Rect *r, const Rect *o);
Rect *Rect_moveTo(Rect *r, int32_t x, int32_t y);
/* r moved by (dx, dy), each side held at the edge of the 32-bit range rather than wrapping. */
Rect *Rect_translateClamped(Rect *r, int64_t dx, int64_t dy);

void Geom_rotateQuarter(Point *out, int32_t cx, int32_t cy, int32_t px, int32_t py, int ccw);
void Geom_stepTowards(Point *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dist);
