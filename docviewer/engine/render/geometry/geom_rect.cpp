/*
 * Combines, grows, maps and tests integer rectangles, and adds two small point constructions for
 * the arc code. Most functions change the rectangle they are given and return it so that calls can
 * be chained. Sides are handled independently and emptiness is not checked here, so an inverted
 * rectangle is a legal result that Rect_isEmpty recognises. Bounds are gathered by starting from
 * Rect_emptyBounds or a first point and widening with Rect_includePoint.
 */
#include "geom_rect.h"

#include "geom_fixed.h"
#include "geom_matrix.h"

#include <algorithm>

static const Rect kInfinite = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// Rectangles that do not meet leave x0 > x1 or y0 > y1, which counts as empty; the sides are not
// normalised.
Rect *Rect_intersect(Rect *r, const Rect *o)
{
    Rect_intersectX(r, o);
    return Rect_intersectY(r, o);
}

Rect *Rect_intersectX(Rect *r, const Rect *o)
{
    r->x0 = std::max(r->x0, o->x0);
    r->x1 = std::min(r->x1, o->x1);
    return r;
}

Rect *Rect_intersectY(Rect *r, const Rect *o)
{
    r->y0 = std::max(r->y0, o->y0);
    r->y1 = std::min(r->y1, o->y1);
    return r;
}

// An empty operand is not skipped: {0, 0, 0, 0} still pulls in the origin. Rect_emptyBounds is the
// neutral one, as its sides lose every comparison.
Rect *Rect_union(Rect *r, const Rect *o)
{
    r->x0 = std::min(r->x0, o->x0);
    r->y0 = std::min(r->y0, o->y0);
    r->x1 = std::max(r->x1, o->x1);
    r->y1 = std::max(r->y1, o->y1);
    return r;
}

Rect *Rect_includePoint(Rect *r, int32_t x, int32_t y)
{
    // The four tests are separate ifs, not else-ifs, because the first point added to
    // Rect_emptyBounds has to set both the low and the high side. The point ends up on x1 or y1
    // itself, not one short of it.
    if (x < r->x0)
        r->x0 = x;
    if (y < r->y0)
        r->y0 = y;
    if (x > r->x1)
        r->x1 = x;
    if (y > r->y1)
        r->y1 = y;
    return r;
}

Rect *Rect_includePoints(Rect *r, const Point *points, int count, int init)
{
    int i = 0;
    // With init set the old rectangle is discarded, but if count is zero it stays as it was.
    if (init && count > 0) {
        *r = Rect{points[0].x, points[0].y, points[0].x, points[0].y};
        i = 1;
    }
    for (; i < count; ++i)
        Rect_includePoint(r, points[i].x, points[i].y);
    return r;
}

void Rect_toCorners(const Rect *r, Point points[4])
{
    points[0] = Point{r->x0, r->y0};
    points[1] = Point{r->x0, r->y1};
    points[2] = Point{r->x1, r->y1};
    points[3] = Point{r->x1, r->y0};
}

Rect *Rect_transformBounds(Rect *r, const Matrix *m)
{
    // All four corners are mapped, since under rotation or skew any of them can become an extreme.
    Point c[4];
    Rect_toCorners(r, c);
    Matrix_transformPoints(c, 4, c, m);
    return Rect_includePoints(r, c, 4, 1);
}

int Rect_containsPoint(const Rect *r, int32_t x, int32_t y)
{
    // One unsigned comparison covers both ends: for x0 = 10, x1 = 20 and x = 9 the difference
    // wraps to 0xFFFFFFFF, which is not below 10. This expects x0 <= x1 and y0 <= y1; a zero width
    // contains nothing.
    return (uint32_t(x) - uint32_t(r->x0)) < (uint32_t(r->x1) - uint32_t(r->x0)) &&
           (uint32_t(y) - uint32_t(r->y0)) < (uint32_t(r->y1) - uint32_t(r->y0));
}

int Rect_isDisjoint(const Rect *r, const Rect *o)
{
    // Edges that touch count as disjoint: [0, 10) and [10, 20) share no point.
    return !(r->x0 < o->x1 && o->x0 < r->x1 && o->y0 < r->y1 && r->y0 < o->y1);
}

int Rect_equals(const Rect *r, const Rect *o)
{
    return r->x0 == o->x0 && r->y0 == o->y0 && r->x1 == o->x1 && r->y1 == o->y1;
}

int Rect_isInfinite(const Rect *r) { return Rect_equals(r, &kInfinite); }

const Rect *Rect_infinite(void) { return &kInfinite; }

static int32_t scaleFloor(int32_t v, int32_t s)
{
    int64_t p = int64_t(v) * s;
    return int32_t(p >> 16); // arithmetic shift: toward minus infinity
}

static int32_t scaleCeil(int32_t v, int32_t s)
{
    int64_t p = int64_t(v) * s;
    // Negating before and after the flooring shift turns it into a ceiling. For v = 3 and s =
    // 0x8000 this gives 2 where scaleFloor gives 1, so a scaled rectangle covers its exact image.
    return int32_t(-((-p) >> 16));
}

Rect *Rect_scale(Rect *r, int32_t s)
{
    r->x0 = scaleFloor(r->x0, s);
    r->y0 = scaleFloor(r->y0, s);
    r->x1 = scaleCeil(r->x1, s);
    r->y1 = scaleCeil(r->y1, s);
    return r;
}

// The high side is exclusive, so the largest allowed coordinate is x1 - 1. The rectangle has to be
// non-empty for the result to lie inside it.
void Rect_clampPoint(const Rect *r, Point *p)
{
    if (p->x < r->x0)
        p->x = r->x0;
    else if (p->x >= r->x1)
        p->x = r->x1 - 1;
    if (p->y < r->y0)
        p->y = r->y0;
    else if (p->y >= r->y1)
        p->y = r->y1 - 1;
}

// One axis of the focus and visibility test: r's interval [lo, hi), o's [olo, ohi).
static int axisOverlapsEnough(int32_t lo, int32_t hi, int32_t olo, int32_t ohi)
{
    if (!(ohi > lo && hi > olo))
        return 0;
    // m is a tenth of r's length and c the middle of o. With r = [0, 100), o = [-30, 10) passes
    // because it reaches 10 units in, while [-30, 9) fails, its middle being at -10. A short o
    // such as [-5, 8) passes by its middle, 1.
    int64_t m = (int64_t(hi) - lo) / 10;
    int64_t c = (int64_t(olo) + ohi) / 2;
    if (olo < lo)
        return (lo + m <= ohi) || (c >= lo);
    return (ohi <= hi) || (hi - m >= olo) || (c <= hi);
}

int Rect_overlapsEnough(const Rect *r, const Rect *o)
{
    return axisOverlapsEnough(r->x0, r->x1, o->x0, o->x1) && axisOverlapsEnough(r->y0, r->y1, o->y0, o->y1);
}

Rect *Rect_moveTo(Rect *r, int32_t x, int32_t y)
{
    // The far sides move first, because their shift is computed from the old x0 and y0.
    r->x1 += x - r->x0;
    r->y1 += y - r->y0;
    r->x0 = x;
    r->y0 = y;
    return r;
}

static int32_t clamp32(int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// Sides are clamped one by one, so a rectangle pushed against the limit shrinks, and one pushed
// wholly past it collapses to zero width or height.
Rect *Rect_translateClamped(Rect *r, int64_t dx, int64_t dy)
{
    r->x0 = clamp32(r->x0 + dx);
    r->y0 = clamp32(r->y0 + dy);
    r->x1 = clamp32(r->x1 + dx);
    r->y1 = clamp32(r->y1 + dy);
    return r;
}

// Points of a hostile document may lie anywhere: these wrap rather than overflow.
static int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

void Geom_rotateQuarter(Point *out, int32_t cx, int32_t cy, int32_t px, int32_t py, int ccw)
{
    // Offsets are taken in 64 bits. Around the origin (1, 0) goes to (0, 1) with ccw set and to
    // (0, -1) without.
    const int64_t dx = int64_t(px) - cx, dy = int64_t(py) - cy;
    if (ccw)
        *out = Point{wrap(cx - dy), wrap(cy + dx)};
    else
        *out = Point{wrap(cx + dy), wrap(cy - dx)};
}

// Finds the point at distance dist from the first point in the direction of the second; it may lie
// beyond the second. Coinciding points have no direction and give back the start. Horizontal and
// vertical steps are exact additions.
void Geom_stepTowards(Point *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dist)
{
    if (x0 == x1 && y0 == y1) {
        *out = Point{x0, y0};
    } else if (x0 == x1) {
        *out = Point{x0, wrap(y1 > y0 ? int64_t(y0) + dist : int64_t(y0) - dist)};
    } else if (y0 == y1) {
        *out = Point{wrap(x1 > x0 ? int64_t(x0) + dist : int64_t(x0) - dist), y0};
    } else {
        int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
        // Both parts are halved together to keep their ratio. One round is enough: the largest
        // difference, 4294967295, becomes 2147483647.
        while (dx > INT32_MAX || dx < -INT32_MAX || dy > INT32_MAX || dy < -INT32_MAX) {
            dx /= 2; // the direction is all that matters
            dy /= 2;
        }
        int32_t vx = int32_t(dx), vy = int32_t(dy);
        Geom_setLength(&vx, &vy, dist);
        *out = Point{wrap(int64_t(x0) + vx), wrap(int64_t(y0) + vy)};
    }
}
