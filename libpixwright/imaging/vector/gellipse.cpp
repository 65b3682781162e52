/*
 * Turns an arc given by two end points, radii and flags into quadratic pieces with integer
 * arithmetic. GEllipse_ArcToQuads drives the work: it asks GEllipse_Center for the centre, moves
 * both ends onto the unit circle, and lets GEllipse_Octant say how much of kUnitCircle to copy.
 * Both take their rotation from rotationOf, so centre and mapping agree on the angle. No state is
 * kept between calls; the caller's array needs room for GELLIPSE_MAX_POINTS points.
 */
#include "gellipse.h"

#include "gfix.h"

/* The unit circle's octant ends and the tangent intersections between them, from angle 0. */
static const GPoint kUnitCircle[GELLIPSE_MAX_POINTS] = {
    {32768, 0},       {32768, 13573},   {23170, 23170},   {13573, 32768},   {0, 32768},     {-13573, 32768},
    {-23170, 23170},  {-32768, 13573},  {-32768, 0},      {-32768, -13573}, {-23170, -23170}, {-13573, -32768},
    {0, -32768},      {13573, -32768},  {23170, -23170},  {32768, -13573},  {32768, 0},
};

/* Hostile coordinates wrap as the phone's 32-bit arithmetic does instead of being undefined. */
static int32_t wadd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static int32_t wsub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static int32_t half(int64_t v) { return (int32_t)(v >> 1); }

// Ties fall to fixed sides: a diagonal is not steep, so (5, 5) gives 1, while (5, 0) gives 8
// because dy is not above zero.
int GEllipse_Octant(int32_t dx, int32_t dy)
{
    int64_t ax = dx < 0 ? -(int64_t)dx : dx, ay = dy < 0 ? -(int64_t)dy : dy;
    int steep = ay > ax;
    if (dx > 0)
        return dy > 0 ? (steep ? 2 : 1) : (steep ? 7 : 8);
    return dy > 0 ? (steep ? 3 : 4) : (steep ? 6 : 5);
}

static void rotationOf(int32_t rotation, int32_t *c, int32_t *s)
{
    int32_t theta = GFix_Mul(rotation, 102944) / 180;
    *c = GFix_Cos(theta);
    *s = GFix_Sin(theta);
}

void GEllipse_Center(GPoint *out, int32_t x0, int32_t y0, int32_t rx, int32_t ry, int32_t rotation, int largeArc,
                     int sweep, int32_t x1, int32_t y1)
{
    out->x = out->y = 0;
    if (!((rx >= 1 || ry >= 1) && (x0 != x1 || y0 != y1)))
        return;
    // With just one radius below a unit the midpoint of the ends serves as the centre, which
    // avoids dividing by that radius below.
    if (rx < 1 || ry < 1) {
        out->x = half((int64_t)x0 + x1);
        out->y = half((int64_t)y0 + y1);
        return;
    }
    // Two circles of one radius can pass through both ends; the flags pick the side of the chord
    // on which the centre lies.
    int32_t sign = ((largeArc != 0) != (sweep != 0)) ? 1 : -1;
    int32_t X0 = x0, Y0 = y0, X1 = x1, Y1 = y1, r, c = GFIX_ONE, s = 0;
    if (rx == ry) {
        r = rx;
    } else {
        if (rotation != 0) {
            rotationOf(rotation, &c, &s);
            X0 = wadd(GFix_Mul(x0, c), GFix_Mul(y0, s));
            Y0 = wadd(-GFix_Mul(x0, s), GFix_Mul(y0, c));
            X1 = wadd(GFix_Mul(x1, c), GFix_Mul(y1, s));
            Y1 = wadd(-GFix_Mul(x1, s), GFix_Mul(y1, c));
        }
        // Stretching the shorter axis makes the ellipse a circle of radius r: with rx at 2 units
        // and ry at 1, k is 2 and the y values double.
        if (ry < rx) {
            r = rx;
            int32_t k = GFix_Div(rx, ry);
            Y0 = GFix_Mul(Y0, k);
            Y1 = GFix_Mul(Y1, k);
        } else {
            r = ry;
            int32_t k = GFix_Div(ry, rx);
            X0 = GFix_Mul(X0, k);
            X1 = GFix_Mul(X1, k);
        }
    }
    int32_t hx = half((int64_t)X0 - X1), hy = half((int64_t)Y0 - Y1);
    int32_t d2 = wadd(GFix_Mul(hx, hx), GFix_Mul(hy, hy));
    int32_t ox, oy;
    // A short half chord makes d2 so small that r * r / d2 could overflow, so the direction is
    // first normalised by L. Otherwise the ratio form serves: r = 5 and a half chord of 3 give
    // sqrt(25/9 - 1) = 1.33, an offset of 4.
    if (hx >= -32767 && hx <= 32767 && hy >= -32767 && hy <= 32767) {
        int32_t L = GFix_Sqrt(d2);
        int32_t rest = wsub(GFix_Mul(r, r), d2);
        int32_t k = sign * GFix_Sqrt(rest > 0 ? rest : 0);
        ox = GFix_Mul(GFix_Div(hy, L), k);
        oy = GFix_Mul(GFix_Div(wsub(0, hx), L), k);
    } else {
        int32_t ratio = wsub(GFix_Div(GFix_Mul(r, r), d2), 32768);
        int32_t q = sign * GFix_Sqrt(ratio > 0 ? ratio : 0);
        ox = GFix_Mul(hy, q);
        oy = GFix_Mul(wsub(0, hx), q);
    }
    int32_t cx = wadd(half((int64_t)X0 + X1), ox), cy = wadd(half((int64_t)Y0 + Y1), oy);
    if (rx != ry) {
        if (r == rx)
            cy = GFix_Mul(ry, GFix_Div(cy, rx));
        else
            cx = GFix_Mul(rx, GFix_Div(cx, ry));
        if (rotation != 0) {
            int32_t tx = wsub(GFix_Mul(cx, c), GFix_Mul(cy, s));
            cy = wadd(GFix_Mul(cx, s), GFix_Mul(cy, c));
            cx = tx;
        }
    }
    out->x = cx;
    out->y = cy;
}

int GEllipse_ArcToQuads(GPoint *out, int32_t x0, int32_t y0, int32_t rx, int32_t ry, int32_t rotation, int largeArc,
                        int sweep, int32_t x1, int32_t y1)
{
    if (!out)
        return -1;
    GPoint centre;
    /* the centre of the rotated ellipse: the unit-circle mapping below applies the rotation too */
    GEllipse_Center(&centre, x0, y0, rx, ry, rotation, largeArc, sweep, x1, y1);
    out[0].x = x0;
    out[0].y = y0;

    GMatrix toCircle = {GFix_Div(GFIX_ONE, rx), 0, 0, 0, GFix_Div(GFIX_ONE, ry), 0};
    GMatrix fromCircle = {rx, 0, 0, 0, ry, 0};
    if (rotation != 0) {
        int32_t c, s;
        rotationOf(rotation, &c, &s);
        toCircle = GMatrix{GFix_Div(c, rx), GFix_Div(s, rx), 0, GFix_Div(-s, ry), GFix_Div(c, ry), 0};
        fromCircle = GMatrix{GFix_Mul(rx, c), GFix_Mul(ry, -s), 0, GFix_Mul(rx, s), GFix_Mul(ry, c), 0};
    }
    GPoint p0, p1, cn;
    GMatrix_MapPoint(&toCircle, x0, y0, &p0.x, &p0.y);
    GMatrix_MapPoint(&toCircle, x1, y1, &p1.x, &p1.y);
    GMatrix_MapPoint(&toCircle, centre.x, centre.y, &cn.x, &cn.y);
    GPoint a = {wsub(p0.x, cn.x), wsub(p0.y, cn.y)}, b = {wsub(p1.x, cn.x), wsub(p1.y, cn.y)};

    GMatrix intoCanonical, outOfCanonical;
    // Both variants bring the start to angle 0; without sweep they also mirror, so the arc runs
    // towards +y either way and one table is enough.
    if (sweep) {
        intoCanonical = GMatrix{a.x, a.y, 0, -a.y, a.x, 0};
        outOfCanonical = GMatrix{a.x, -a.y, cn.x, a.y, a.x, cn.y};
    } else {
        intoCanonical = GMatrix{a.x, a.y, 0, a.y, -a.x, 0};
        outOfCanonical = GMatrix{a.x, a.y, cn.x, a.y, -a.x, cn.y};
    }
    GMatrix toPoints;
    GMatrix_Multiply(&toPoints, &outOfCanonical, &fromCircle);

    GPoint e;
    GMatrix_MapPoint(&intoCanonical, b.x, b.y, &e.x, &e.y);
    int k = GEllipse_Octant(e.x, e.y);
    for (int i = 1; i <= 2 * k - 2; ++i)
        out[i] = kUnitCircle[i];
    // With k = 3 the loop has copied entries 1 to 4, two whole octants, and p is entry 4, (0,
    // 32768), where the partial octant begins.
    GPoint p = kUnitCircle[2 * k - 2];
    int32_t gx = half((int64_t)e.x - p.x), gy = half((int64_t)e.y - p.y);
    int count;
    // A remainder this short becomes a flat piece with its control at p; when both halves are 0,
    // the last copied point already serves as the end.
    if (gx > -15 && gx < 15 && gy > -15 && gy < 15) {
        if (gx == 0 && gy == 0) {
            count = 2 * k - 1;
        } else {
            out[2 * k - 1] = p;
            out[2 * k] = e;
            count = 2 * k + 1;
        }
    } else {
        // The tangents meet at m / (1 - h * h), h being half the chord. From (32768, 0) to (23170,
        // 23170) f is about 1.17 and the control about (32768, 13573), the table's own entry 1.
        int32_t mx = half((int64_t)e.x + p.x), my = half((int64_t)e.y + p.y);
        int32_t f = GFix_Div(GFIX_ONE, wsub(GFIX_ONE, wadd(GFix_Mul(gy, gy), GFix_Mul(gx, gx))));
        out[2 * k - 1].x = GFix_Mul(mx, f);
        out[2 * k - 1].y = GFix_Mul(my, f);
        out[2 * k] = e;
        count = 2 * k + 1;
    }
    if (!GMatrix_IsIdentity(&toPoints))
        for (int i = 1; i <= count - 2; ++i)
            GMatrix_MapPoint(&toPoints, out[i].x, out[i].y, &out[i].x, &out[i].y);
    if (count < 2) {
        /* an arc back onto its own start has no piece of its own: one flat piece to the end */
        out[1] = out[0];
        count = 3;
    }
    // The given end replaces the mapped one, so rounding opens no gap to whatever continues from
    // (x1, y1).
    out[count - 1].x = x1;
    out[count - 1].y = y1;
    return count;
}
