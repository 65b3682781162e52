/*
 * Circles, ellipses, rounded rectangles and polygons are broken down here into move, line and
 * quadratic commands. The shape builders work in untransformed coordinates and emit through
 * GContext_MoveTo, GContext_LineTo and GContext_QuadTo, the points where map() may apply the
 * matrix, so a point is mapped once at most. The flag and matrix in the context decide which side
 * transforms, and both setters pass that choice on to the canvas. Rounded shapes share
 * GContext_QuarterArc, which continues from the current point, so a move or line to the arc's
 * start must come first.
 */
#include "gcontext.h"

enum { GCONTEXT_K = 19195 }; /* 2 - sqrt(2) in Q15 */

/* Sums wrap as on the phone: figures from hostile numbers must not be undefined behaviour. */
static int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

GContext *GContext_Create(GCanvas *canvas)
{
    GContext *c = (GContext *)GMem_Alloc(sizeof(GContext));
    if (!c)
        return NULL;
    c->canvas = canvas;
    // The canvas is not told of this identity matrix; it keeps its own transform until one of the
    // two setters runs.
    c->canvasTransform = 1;
    GMatrix_Init(&c->matrix);
    return c;
}

void GContext_Destroy(GContext *c) { GMem_Free(c); }
GCanvas *GContext_GetCanvas(const GContext *c) { return c->canvas; }

void GContext_SetMatrix(GContext *c, const GMatrix *m)
{
    if (m)
        c->matrix = *m;
    else
        GMatrix_Init(&c->matrix);
    // The canvas gets the matrix only when it is the side applying it; otherwise map() has already
    // used it on the points.
    GCanvas_SetMatrix(c->canvas, c->canvasTransform ? &c->matrix : NULL);
}

void GContext_SetCanvasTransform(GContext *c, int flag)
{
    c->canvasTransform = flag;
    GCanvas_SetMatrix(c->canvas, flag ? &c->matrix : NULL);
}

static void map(const GContext *c, int32_t *x, int32_t *y)
{
    if (!c->canvasTransform && !GMatrix_IsIdentity(&c->matrix))
        GMatrix_MapPoint(&c->matrix, *x, *y, x, y);
}

void GContext_MoveTo(GContext *c, int32_t x, int32_t y)
{
    map(c, &x, &y);
    GCanvas_MoveTo(c->canvas, x, y);
}

void GContext_LineTo(GContext *c, int32_t x, int32_t y)
{
    map(c, &x, &y);
    GCanvas_LineTo(c->canvas, x, y);
}

void GContext_QuadTo(GContext *c, int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    map(c, &cx, &cy);
    map(c, &x, &y);
    GCanvas_QuadTo(c->canvas, cx, cy, x, y);
}

void GContext_CubicTo(GContext *c, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y)
{
    map(c, &c1x, &c1y);
    map(c, &c2x, &c2y);
    map(c, &x, &y);
    GCanvas_CubicTo(c->canvas, c1x, c1y, c2x, c2y, x, y);
}

// Multiplies by GCONTEXT_K / 32768 in 32 bits by splitting v into whole and fractional parts,
// rounding down: 32768 gives 19195, and -1 gives -19195 + 19194 = -1.
static int32_t pull(int32_t v)
{
    return (int32_t)((uint32_t)(v >> 15) * GCONTEXT_K + ((((uint32_t)v & 0x7FFF) * GCONTEXT_K) >> 15));
}

void GContext_QuarterArc(GContext *c, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1)
{
    // Each control point lies on a tangent leg, about 0.586 of the way from the corner back to the
    // arc's end. For a circle of radius 32768 about (0, 0), going from (0, -32768) to (32768, 0),
    // they are (13573, -32768) and (32768, -13573). The two quadratics meet halfway between them
    // at (23170, -23171), on the circle and with a common tangent.
    int32_t p1x = sub(cx, pull(sub(cx, x0))), p1y = sub(cy, pull(sub(cy, y0)));
    int32_t p2x = sub(cx, pull(sub(cx, x1))), p2y = sub(cy, pull(sub(cy, y1)));
    int32_t mx = (int32_t)(((int64_t)p1x + p2x) >> 1), my = (int32_t)(((int64_t)p1y + p2y) >> 1);
    GContext_QuadTo(c, p1x, p1y, mx, my);
    GContext_QuadTo(c, p2x, p2y, x1, y1);
}

static void ellipse(GContext *c, int32_t cx, int32_t cy, int32_t rx, int32_t ry)
{
    int32_t top = sub(cy, ry), bottom = add(cy, ry), left = sub(cx, rx), right = add(cx, rx);
    GContext_MoveTo(c, cx, top);
    GContext_QuarterArc(c, cx, top, right, top, right, cy);
    GContext_QuarterArc(c, right, cy, right, bottom, cx, bottom);
    GContext_QuarterArc(c, cx, bottom, left, bottom, left, cy);
    GContext_QuarterArc(c, left, cy, left, top, cx, top);
}

void GContext_Circle(GContext *c, int32_t cx, int32_t cy, int32_t r)
{
    if (r > 0)
        ellipse(c, cx, cy, r, r);
}

void GContext_Ellipse(GContext *c, int32_t cx, int32_t cy, int32_t rx, int32_t ry)
{
    if (rx <= 0 && ry <= 0)
        return;
    if (rx < 0)
        rx = 0;
    if (ry < 0)
        ry = 0;
    // With one radius zero the shape is a line drawn out and back, which ends where it began and
    // encloses no area.
    if (rx == 0) {
        GContext_MoveTo(c, cx, sub(cy, ry));
        GContext_LineTo(c, cx, add(cy, ry));
        GContext_LineTo(c, cx, sub(cy, ry));
    } else if (ry == 0) {
        GContext_MoveTo(c, sub(cx, rx), cy);
        GContext_LineTo(c, add(cx, rx), cy);
        GContext_LineTo(c, sub(cx, rx), cy);
    } else {
        ellipse(c, cx, cy, rx, ry);
    }
}

void GContext_RoundRect(GContext *c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t rx, int32_t ry)
{
    // Reversed edges collapse onto the first one instead of being swapped: x0 = 10, x1 = 4 becomes
    // a zero width.
    if (y1 < y0)
        y1 = y0;
    if (x1 < x0)
        x1 = x0;
    if (y0 >= y1 && x0 >= x1)
        return;
    // 64 bits, since the distance between two int32 edges can exceed int32.
    int64_t w = (int64_t)x1 - x0, h = (int64_t)y1 - y0;
    if (w == 0 || h == 0) {
        rx = ry = 0;
    } else {
        // Opposite corners may meet but not overlap: width 100 with rx 60 gives rx 50 and a top
        // edge of zero length.
        if (w < 2 * (int64_t)rx)
            rx = (int32_t)(w >> 1);
        if (h < 2 * (int64_t)ry)
            ry = (int32_t)(h >> 1);
    }
    if (rx != 0 && ry != 0) {
        GContext_MoveTo(c, x0, add(y0, ry));
        GContext_QuarterArc(c, x0, add(y0, ry), x0, y0, add(x0, rx), y0);
        GContext_LineTo(c, sub(x1, rx), y0);
        GContext_QuarterArc(c, sub(x1, rx), y0, x1, y0, x1, add(y0, ry));
        GContext_LineTo(c, x1, sub(y1, ry));
        GContext_QuarterArc(c, x1, sub(y1, ry), x1, y1, sub(x1, rx), y1);
        GContext_LineTo(c, add(x0, rx), y1);
        GContext_QuarterArc(c, add(x0, rx), y1, x0, y1, x0, sub(y1, ry));
        GContext_LineTo(c, x0, add(y0, ry));
    } else {
        GContext_MoveTo(c, x0, y0);
        GContext_LineTo(c, x1, y0);
        GContext_LineTo(c, x1, y1);
        GContext_LineTo(c, x0, y1);
        GContext_LineTo(c, x0, y0);
    }
}

void GContext_Polygon(GContext *c, const GContextPoint *p, int count, int closed)
{
    if (!p || count < 1)
        return;
    GContext_MoveTo(c, p[0].x, p[0].y);
    for (int i = 1; i < count; ++i)
        GContext_LineTo(c, p[i].x, p[i].y);
    // An open polygon still gets its closing edge, but under line style index 0. That index stays
    // selected on return, even when the last point equals the first and no edge is added.
    if (!closed)
        GCanvas_SelectLineStyle(c->canvas, 0);
    if (p[count - 1].x != p[0].x || p[count - 1].y != p[0].y)
        GContext_LineTo(c, p[0].x, p[0].y);
}

// The curve's point at t = 1/2, (start + 2 * control + end) / 4, with no matrix applied. For x of
// 0, 100 and 200 it is 50 + 50 = 100. The ends are summed in 64 bits to avoid overflow, and each
// part rounds down separately.
void GContext_QuadMidpoint(GContextPoint *out, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1)
{
    out->x = (int32_t)((cx >> 1) + (((int64_t)x0 + x1) >> 2));
    out->y = (int32_t)((cy >> 1) + (((int64_t)y0 + y1) >> 2));
}
