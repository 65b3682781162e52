/* Stroking in fixed point. Every stroked segment has a stroke state that collects the closed
 * outline of its part of the stroke as outline edges with side values (1 inside): caps where a
 * piece opens and ends, the two sides at half the pen width, and the points a join shapes
 * between segments (joins are made as the path is built, the rest when the rendering loop
 * activates the segment). Dashes are walked in pen units (user units: the transform's linear
 * part is the pen). The outlines of one line style are painted as one union. */
#include <stdlib.h>

#include "gmesh.h"
#include "gstep.h"

enum {
    /* dashes far finer than the path is long would take for ever: a segment (a curve with
     * all its pieces) walks at most this many entries, and what lies beyond them is dropped */
    GSTROKE_MAX_DASHES = 1 << 14,
    /* a join between nearly collinear segments (|sin| of the turn within 1/16) is bevelled */
    GSTROKE_COLLINEAR = 2048,
    /* entries an ordered insert walks before it appends and leaves the sorting for later */
    GSTROKE_INSERT_WALK = 64,
};

static const GLineStyle *selectedStyle(const GMeshAa *m)
{
    return m->lineStyles && m->lineStyle < m->lineStyleCount ? m->lineStyles[m->lineStyle] : NULL;
}

static int32_t wadd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
/* A point of an outline, kept at the ends of the range when a hostile path pushes it beyond. */
static int32_t sat(int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }
static int32_t wsub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

/* A pen-space vector in device (mesh) units. */
static void toDevice(const GMeshAa *m, int32_t x, int32_t y, int32_t *dx, int32_t *dy)
{
    if (m->penMatrix) {
        GMatrix_MapPoint(m->penMatrix, x, y, dx, dy);
    } else {
        *dx = x;
        *dy = y;
    }
}

/* ---- outline edges ---- */

void GStroke_InsertEdge(GStrokeState *st, GOutlineEdge *e, GMeshAa *m)
{
    if ((e->flags & GSEG_KIND_MASK) != GSEG_QUAD && !GMesh_CutOutlineEdge(m, e))
        return;
    if (!st->first) {
        e->next = e->prev = NULL;
        st->first = st->last = st->cursor = e;
        return;
    }
    GOutlineEdge *c = st->cursor;
    /* edges arrive near the last one; far from it (caps and sides of many fine dashes alternate
     * between two heights) the walk would make the outline quadratic in its size: the edge is
     * appended and the list sorted once before it is stepped */
    int steps = 0;
    for (GOutlineEdge *at = c; !st->unsorted && at && steps <= GSTROKE_INSERT_WALK; ++steps)
        at = e->topY < c->topY ? (e->topY < at->topY ? at->prev : NULL) : (at->topY < e->topY ? at->next : NULL);
    if (st->unsorted || steps > GSTROKE_INSERT_WALK) {
        st->unsorted = 1;
        e->next = NULL;
        e->prev = st->last;
        st->last->next = e;
        st->last = st->cursor = e;
        return;
    }
    if (e->topY < c->topY) {
        GOutlineEdge *at = c;
        while (at && e->topY < at->topY)
            at = at->prev;
        e->prev = at;
        e->next = at ? at->next : st->first;
        if (at)
            at->next = e;
        else
            st->first = e;
        e->next->prev = e;
    } else {
        GOutlineEdge *at = c->next;
        while (at && at->topY < e->topY)
            at = at->next;
        e->next = at;
        e->prev = at ? at->prev : st->last;
        if (at)
            at->prev = e;
        else
            st->last = e;
        e->prev->next = e;
    }
    st->cursor = e;
}

void GStroke_AddEdge(GStrokeState *st, GMeshAa *m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int sideA, int sideB)
{
    GOutlineEdge *e = GOutlineEdge_NewLine(m->straightOutlinePool, x0, y0, x1, y1, sideA, sideB);
    if (e)
        GStroke_InsertEdge(st, e, m);
}

int GStroke_NewQuadEdge(GStrokeState *st, GMeshAa *m, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2,
                        int32_t y2, int sideA, int sideB)
{
    GQuadOutlineEdge *q = (GQuadOutlineEdge *)GRecordPool_TakeA(m->curvedOutlinePool);
    if (!q)
        return 0;
    GMem_Set(q, 0, sizeof *q);
    q->flags = GSEG_QUAD;
    q->x1 = cx;
    q->y1 = cy;
    if (y0 < y2) {
        q->topX = x0, q->topY = y0, q->x2 = x2, q->y2 = y2;
        q->fillLeft = (uint16_t)sideA, q->fillRight = (uint16_t)sideB;
    } else {
        q->topX = x2, q->topY = y2, q->x2 = x0, q->y2 = y0;
        q->fillLeft = (uint16_t)sideB, q->fillRight = (uint16_t)sideA;
    }
    GStroke_InsertEdge(st, (GOutlineEdge *)q, m);
    return 1;
}

/* A monotone piece of a curved edge against the outcode box: kept whole, as its two legs when it
 * lies above the box (its crossing of the left edge's vertical still counts), or dropped. */
static void addTestedCurve(GStrokeState *st, GMeshAa *m, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2,
                           int32_t y2, int sideA, int sideB)
{
    uint16_t flags = 0;
    if (m->clip && !GClip_TestQuad(m->clip, x0, y0, &cx, &cy, x2, y2, &flags)) {
        if (flags & GCLIP_ABOVE) {
            GStroke_AddEdge(st, m, x0, y0, cx, cy, sideA, sideB);
            GStroke_AddEdge(st, m, cx, cy, x2, y2, sideA, sideB);
        }
        return;
    }
    GStroke_NewQuadEdge(st, m, x0, y0, cx, cy, x2, y2, sideA, sideB);
}

void GStroke_AddCurveEdge(GStrokeState *st, GMeshAa *m, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2,
                          int32_t y2, int sideA, int sideB)
{
    if (m->needsClip && m->clip) {
        uint16_t flags = 0;
        int32_t tx = cx, ty = cy;
        if (!GClip_TestQuad(m->clip, x0, y0, &tx, &ty, x2, y2, &flags)) {
            if (flags & GCLIP_ABOVE) {
                GStroke_AddEdge(st, m, x0, y0, tx, ty, sideA, sideB);
                GStroke_AddEdge(st, m, tx, ty, x2, y2, sideA, sideB);
            }
            return;
        }
    }
    const int32_t lo = y0 < y2 ? y0 : y2, hi = y0 < y2 ? y2 : y0;
    if (cy >= lo && cy <= hi) {
        GStroke_NewQuadEdge(st, m, x0, y0, cx, cy, x2, y2, sideA, sideB);
        return;
    }
    /* split at the y extremum: each half runs one way in y */
    /* t = (y0 - cy) / (y0 - 2 cy + y2), in (0, 1) here; the sums in 64 bits */
    int64_t num = (int64_t)y0 - cy, den = (int64_t)y0 - 2 * (int64_t)cy + y2;
    while (num > INT32_MAX || num < -INT32_MAX || den > INT32_MAX || den < -INT32_MAX)
        num /= 2, den /= 2;
    const int64_t t = GFix_Div((int32_t)num, (int32_t)den);
    auto lerp = [t](int32_t a, int32_t b) { return sat(a + ((t * ((int64_t)b - a)) >> 15)); };
    const int32_t ax = lerp(x0, cx), ay = lerp(y0, cy), bx = lerp(cx, x2), by = lerp(cy, y2);
    const int32_t mx = lerp(ax, bx), my = lerp(ay, by);
    addTestedCurve(st, m, x0, y0, ax, ay, mx, my, sideA, sideB);
    addTestedCurve(st, m, mx, my, bx, by, x2, y2, sideA, sideB);
}

/* ---- caps ---- */

/* n: the pen-space offset at P (already negated for an end cap); n and k mapped to device. */
static void capVectors(const GMeshAa *m, int32_t ox, int32_t oy, int32_t *nx, int32_t *ny, int32_t *kx, int32_t *ky)
{
    toDevice(m, ox, oy, nx, ny);
    toDevice(m, -oy, ox, kx, ky);
}

/* A half circle of four quadratics, one per eighth of a turn from P + n through P + k to P - n:
 * a quarter circle as one quadratic would bulge 6 % of the half width outside the circle, four
 * keep within 0.5 %. */
void GStroke_RoundCap(GStrokeState *st, GMeshAa *m, int start, int32_t x, int32_t y, int32_t ox, int32_t oy)
{
    enum { TAN_EIGHTH = 13573, COS_QUARTER = 23170 }; /* tan 22.5 and cos 45 degrees, Q15 */
    int32_t nx, ny, kx, ky;
    capVectors(m, start ? ox : -ox, start ? oy : -oy, &nx, &ny, &kx, &ky);
    const int64_t tnx = GFix_Mul(TAN_EIGHTH, nx), tny = GFix_Mul(TAN_EIGHTH, ny);
    const int64_t tkx = GFix_Mul(TAN_EIGHTH, kx), tky = GFix_Mul(TAN_EIGHTH, ky);
    const int64_t dx = ((int64_t)COS_QUARTER * ((int64_t)nx + kx)) >> 15,
                  dy = ((int64_t)COS_QUARTER * ((int64_t)ny + ky)) >> 15;
    const int64_t ex = ((int64_t)COS_QUARTER * ((int64_t)kx - nx)) >> 15,
                  ey = ((int64_t)COS_QUARTER * ((int64_t)ky - ny)) >> 15;
    /* ends and controls as offsets from P, in order round the cap */
    const int64_t pts[9][2] = {{nx, ny},  {nx + tkx, ny + tky}, {dx, dy}, {tnx + kx, tny + ky},
                               {kx, ky},  {kx - tnx, ky - tny}, {ex, ey}, {tkx - nx, tky - ny},
                               {-nx, -ny}};
    for (int i = 0; i + 2 < 9; i += 2)
        GStroke_AddCurveEdge(st, m, sat(x + pts[i][0]), sat(y + pts[i][1]), sat(x + pts[i + 1][0]),
                             sat(y + pts[i + 1][1]), sat(x + pts[i + 2][0]), sat(y + pts[i + 2][1]), 0, 1);
}

void GStroke_ButtCap(GStrokeState *st, GMeshAa *m, int start, int32_t x, int32_t y, int32_t ox, int32_t oy)
{
    int32_t nx, ny, kx, ky;
    capVectors(m, start ? ox : -ox, start ? oy : -oy, &nx, &ny, &kx, &ky);
    GStroke_AddEdge(st, m, sat((int64_t)x - nx), sat((int64_t)y - ny), sat((int64_t)x + nx), sat((int64_t)y + ny), 1,
                    0);
}

void GStroke_SquareCap(GStrokeState *st, GMeshAa *m, int start, int32_t x, int32_t y, int32_t ox, int32_t oy)
{
    int32_t nx, ny, kx, ky;
    capVectors(m, start ? ox : -ox, start ? oy : -oy, &nx, &ny, &kx, &ky);
    GStroke_AddEdge(st, m, sat((int64_t)x - nx), sat((int64_t)y - ny), sat((int64_t)x - nx + kx),
                    sat((int64_t)y - ny + ky), 1, 0);
    GStroke_AddEdge(st, m, sat((int64_t)x - nx + kx), sat((int64_t)y - ny + ky), sat((int64_t)x + nx + kx),
                    sat((int64_t)y + ny + ky), 1, 0);
    GStroke_AddEdge(st, m, sat((int64_t)x + nx + kx), sat((int64_t)y + ny + ky), sat((int64_t)x + nx),
                    sat((int64_t)y + ny), 1, 0);
}

static void cap(GStrokeState *st, GMeshAa *m, int start, int32_t x, int32_t y, int32_t ox, int32_t oy)
{
    const GLineStyle *s = selectedStyle(m);
    int32_t nx, ny;
    toDevice(m, ox, oy, &nx, &ny);
    if (start) {
        st->open = 1;
        st->leftEndX = sat((int64_t)x + nx), st->leftEndY = sat((int64_t)y + ny);
        st->rightEndX = sat((int64_t)x - nx), st->rightEndY = sat((int64_t)y - ny);
    } else {
        st->endShaped = 1;
        st->endLeftX = sat((int64_t)x + nx), st->endLeftY = sat((int64_t)y + ny);
        st->endRightX = sat((int64_t)x - nx), st->endRightY = sat((int64_t)y - ny);
    }
    switch (s ? s->cap : -1) {
    case GCAP_ROUND:
        GStroke_RoundCap(st, m, start, x, y, ox, oy);
        break;
    case GCAP_BUTT:
        GStroke_ButtCap(st, m, start, x, y, ox, oy);
        break;
    case GCAP_SQUARE:
        GStroke_SquareCap(st, m, start, x, y, ox, oy);
        break;
    default:
        break;
    }
}

void GStroke_OpenClose(GStrokeState *st, GMeshAa *m, int open, int32_t x, int32_t y, int32_t ox, int32_t oy)
{
    if (open) {
        if (!st->open)
            cap(st, m, 1, x, y, ox, oy);
        return;
    }
    if (!st->endShaped)
        cap(st, m, 0, x, y, ox, oy);
    GStroke_AddEdge(st, m, st->leftEndX, st->leftEndY, st->endLeftX, st->endLeftY, 1, 0);
    GStroke_AddEdge(st, m, st->rightEndX, st->rightEndY, st->endRightX, st->endRightY, 0, 1);
    st->endShaped = 1;
}

/* ---- one straight segment, solid or dashed ---- */

static int32_t along(int32_t p, int32_t distance, int32_t unit) { return wadd(p, GFix_Mul(distance, unit)); }

void GStroke_Line(GStrokeState *st, GMeshAa *m, int32_t sx, int32_t sy, int32_t ex, int32_t ey)
{
    const GLineStyle *s = selectedStyle(m);
    int32_t ox, oy;
    if (!s || !s->dashes || s->dashCount < 2 || st->dashIndex < 1 || st->dashIndex >= s->dashCount) {
        GMesh_PenOffsetXf(m, sx, sy, ex, ey, &ox, &oy);
        GStroke_OpenClose(st, m, 1, sx, sy, ox, oy);
        GStroke_OpenClose(st, m, 0, ex, ey, ox, oy);
        return;
    }
    const int32_t *dash = s->dashes;
    int32_t len;
    if (m->penInverse) {
        int32_t ax, ay, bx, by;
        GMatrix_MapPoint(m->penInverse, sx, sy, &ax, &ay);
        GMatrix_MapPoint(m->penInverse, ex, ey, &bx, &by);
        len = GFix_Length(wsub(bx, ax), wsub(by, ay));
        GMesh_PenOffset(m, ax, ay, bx, by, &ox, &oy);
    } else {
        len = GFix_Length(wsub(ex, sx), wsub(ey, sy));
        GMesh_PenOffset(m, sx, sy, ex, ey, &ox, &oy);
    }
    int e = st->dashIndex;
    int32_t d = st->dashDone;
    if (len <= 0 || (e % 2 == 0 && (int64_t)dash[e] >= (int64_t)d + len) || m->dashesWalked >= GSTROKE_MAX_DASHES)
        return;
    const int32_t ux = GFix_Div(wsub(ex, sx), len), uy = GFix_Div(wsub(ey, sy), len);
    const int savedShaped = st->endShaped;
    const int32_t savedLX = st->endLeftX, savedLY = st->endLeftY, savedRX = st->endRightX, savedRY = st->endRightY;
    st->endShaped = 0;
    if (!st->open && e % 2 == 1)
        GStroke_OpenClose(st, m, 1, sx, sy, ox, oy);
    int32_t px = sx, py = sy, remaining = len;
    for (;; ++m->dashesWalked) {
        if (m->dashesWalked >= GSTROKE_MAX_DASHES) {
            /* the rest of the subpath is dropped: the piece drawn so far ends here */
            if (st->open)
                GStroke_OpenClose(st, m, 0, px, py, ox, oy);
            st->open = st->endShaped = 0;
            return;
        }
        if (e % 2 == 0) {
            if (st->open) {
                GStroke_OpenClose(st, m, 0, px, py, ox, oy);
                st->open = st->endShaped = 0;
            }
            const int32_t g = dash[e] - d;
            remaining -= g;
            if (remaining < 1)
                return;
            px = along(px, g, ux), py = along(py, g, uy);
        } else {
            if (!st->open)
                GStroke_OpenClose(st, m, 1, px, py, ox, oy);
            const int32_t rest = dash[e] - d;
            const int32_t step = rest < remaining ? rest : remaining;
            px = along(px, step, ux), py = along(py, step, uy);
            remaining -= step;
            if (remaining < 1)
                break;
        }
        d = 0;
        e = e + 1 < s->dashCount ? e + 1 : 1;
    }
    st->endShaped = savedShaped;
    st->endLeftX = savedLX, st->endLeftY = savedLY, st->endRightX = savedRX, st->endRightY = savedRY;
    if (st->open)
        GStroke_OpenClose(st, m, 0, ex, ey, ox, oy);
}

void GStroke_Segment(GStrokeState *st, GMeshAa *m, GSegment *seg)
{
    m->dashesWalked = 0;
    /* drawing order: the record is stored top-first, its x0 word says whether it was turned */
    if (seg->x0)
        GStroke_Line(st, m, seg->x1, seg->y1, seg->topX, seg->topY);
    else
        GStroke_Line(st, m, seg->topX, seg->topY, seg->x1, seg->y1);
}

static void twoEdges(GStrokeState *st, GMeshAa *m, int32_t px, int32_t py, int32_t qx, int32_t qy, int32_t mx,
                     int32_t my)
{
    const int32_t plx = sat((int64_t)px + mx), ply = sat((int64_t)py + my);
    const int32_t prx = sat((int64_t)px - mx), pry = sat((int64_t)py - my);
    const int32_t qlx = sat((int64_t)qx + mx), qly = sat((int64_t)qy + my);
    const int32_t qrx = sat((int64_t)qx - mx), qry = sat((int64_t)qy - my);
    GStroke_AddEdge(st, m, st->leftEndX, st->leftEndY, plx, ply, 1, 0);
    GStroke_AddEdge(st, m, plx, ply, qlx, qly, 1, 0);
    GStroke_AddEdge(st, m, st->rightEndX, st->rightEndY, prx, pry, 0, 1);
    GStroke_AddEdge(st, m, prx, pry, qrx, qry, 0, 1);
    st->leftEndX = qlx, st->leftEndY = qly;
    st->rightEndX = qrx, st->rightEndY = qry;
}

void GStroke_Piece(GStrokeState *st, GMeshAa *m, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t pdx,
                   int32_t pdy)
{
    const GLineStyle *s = selectedStyle(m);
    int32_t ox, oy, mx, my;
    GMesh_PenOffset(m, 0, 0, pdx, pdy, &ox, &oy);
    toDevice(m, ox, oy, &mx, &my);
    if (!s || !s->dashes || s->dashCount < 2 || st->dashIndex < 1 || st->dashIndex >= s->dashCount) {
        if (st->open)
            twoEdges(st, m, ax, ay, bx, by, mx, my);
        return;
    }
    const int32_t *dash = s->dashes;
    const int32_t len = GFix_Length(pdx, pdy);
    int w = st->dashIndex;
    int32_t d = st->dashDone;
    if (len <= 0 || m->dashesWalked >= GSTROKE_MAX_DASHES)
        return;
    if (w % 2 == 0 && (int64_t)dash[w] >= (int64_t)d + len) {
        st->dashDone = d + len;
        return;
    }
    const int32_t ux = GFix_Div(wsub(bx, ax), len), uy = GFix_Div(wsub(by, ay), len);
    int32_t px = ax, py = ay, remaining = len;
    for (;; ++m->dashesWalked) {
        if (m->dashesWalked >= GSTROKE_MAX_DASHES) {
            if (st->open)
                GStroke_OpenClose(st, m, 0, px, py, ox, oy);
            st->open = st->endShaped = 0;
            return;
        }
        if (w % 2 == 0) {
            if (st->open) {
                GStroke_OpenClose(st, m, 0, px, py, ox, oy);
                st->open = st->endShaped = 0;
            }
            const int32_t g = dash[w] - d;
            if (g >= remaining) {
                st->dashIndex = (int16_t)(g == remaining ? (w + 1 < s->dashCount ? w + 1 : 1) : w);
                st->dashDone = g == remaining ? 0 : d + remaining;
                return;
            }
            px = along(px, g, ux), py = along(py, g, uy);
            remaining -= g;
        } else if (dash[w] != 0) {
            if (!st->open)
                GStroke_OpenClose(st, m, 1, px, py, ox, oy);
            const int32_t rest = dash[w] - d;
            if (remaining < rest)
                break;
            px = along(px, rest, ux), py = along(py, rest, uy);
            remaining -= rest;
        }
        d = 0;
        w = w + 1 < s->dashCount ? w + 1 : 1;
    }
    /* the drawn entry goes on past b */
    twoEdges(st, m, px, py, along(px, remaining, ux), along(py, remaining, uy), mx, my);
    st->dashIndex = (int16_t)w;
    st->dashDone = d + remaining;
}

void GStroke_Release(GStrokeState *st, GMeshAa *m)
{
    GOutlineEdge *e = st->first;
    while (e) {
        GOutlineEdge *next = e->next;
        GOutlineEdge_Give(e, m->straightOutlinePool, m->curvedOutlinePool);
        e = next;
    }
    st->first = st->last = st->cursor = NULL;
}

/* ---- joins ---- */

static void mapShift(const GMeshAa *m, int32_t x, int32_t y, int32_t *mx, int32_t *my)
{
    GMesh_MapPoint(m, x, y, mx, my);
}

static int32_t sign(int32_t v) { return v < 0 ? -1 : 1; }

void GMesh_Join(GMeshAa *m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, GStrokeState *prev,
                GStrokeState *next)
{
    const GLineStyle *s = selectedStyle(m);
    if (!prev || !next || prev == next || !s)
        return;
    int32_t inX, inY, outX, outY;
    GMesh_UnitNormal(m, x0, y0, x1, y1, &inX, &inY);
    GMesh_UnitNormal(m, x1, y1, x2, y2, &outX, &outY);
    const int32_t h = s->width >> 1;
    const int32_t oInX = GFix_Mul(h, inX), oInY = GFix_Mul(h, inY);
    const int32_t oOutX = GFix_Mul(h, outX), oOutY = GFix_Mul(h, outY);
    int join = s->join;
    if (join == GJOIN_ROUND) {
        int32_t vx, vy;
        mapShift(m, x1, y1, &vx, &vy);
        GStroke_RoundCap(prev, m, 0, vx, vy, oInX, oInY);
        prev->endShaped = 1;
        int32_t ix, iy;
        toDevice(m, oInX, oInY, &ix, &iy);
        prev->endLeftX = sat((int64_t)vx + ix), prev->endLeftY = sat((int64_t)vy + iy);
        prev->endRightX = sat((int64_t)vx - ix), prev->endRightY = sat((int64_t)vy - iy);
        GStroke_RoundCap(next, m, 1, vx, vy, oOutX, oOutY);
        next->open = 1;
        int32_t nx, ny;
        toDevice(m, oOutX, oOutY, &nx, &ny);
        next->leftEndX = sat((int64_t)vx + nx), next->leftEndY = sat((int64_t)vy + ny);
        next->rightEndX = sat((int64_t)vx - nx), next->rightEndY = sat((int64_t)vy - ny);
        return;
    }
    if (join == GJOIN_MITER) {
        const int32_t a = GFix_Mul(inY, outX) - GFix_Mul(inX, outY);
        int miter = a < -GSTROKE_COLLINEAR || a > GSTROKE_COLLINEAR;
        int32_t tipX = 0, tipY = 0;
        if (miter) {
            /* a pen wide enough (or a transform skewed enough) gives offsets near the word's
             * limits: their sums are taken in 64 bits and saturate */
            const int32_t j = (int32_t)(((int64_t)oInX + oOutX) >> 1), l = (int32_t)(((int64_t)oInY + oOutY) >> 1);
            const int32_t k = sat(llabs((int64_t)oInX - j)), mm = sat(llabs((int64_t)oInY - l));
            const int32_t aj = sat(llabs((int64_t)j)), al = sat(llabs((int64_t)l));
            const int64_t n = al < aj ? ((int64_t)32768 * mm) / (aj ? aj : 1) : ((int64_t)32768 * k) / (al ? al : 1);
            const int32_t n32 = (int32_t)(n > INT32_MAX ? INT32_MAX : n);
            const int32_t ex = GFix_Mul(mm, n32), ey = GFix_Mul(n32, k);
            const int32_t jj = sat((int64_t)j + (int64_t)sign(j) * ex), ll = sat((int64_t)l + (int64_t)sign(l) * ey);
            const int32_t limit = s->miter;
            if (limit <= 0 || llabs((int64_t)jj) > limit || llabs((int64_t)ll) > limit || GFix_Length(ex, ey) > limit)
                miter = 0;
            else if (a < 0)
                tipX = -jj, tipY = -ll;
            else
                tipX = jj, tipY = ll;
        }
        if (miter) {
            int32_t tx, ty, px, py;
            mapShift(m, sat((int64_t)x1 + tipX), sat((int64_t)y1 + tipY), &tx, &ty);
            if (a < 0) {
                mapShift(m, sat((int64_t)x1 + oInX), sat((int64_t)y1 + oInY), &prev->endLeftX, &prev->endLeftY);
                prev->endRightX = tx, prev->endRightY = ty;
                mapShift(m, sat((int64_t)x1 + oOutX), sat((int64_t)y1 + oOutY), &next->leftEndX, &next->leftEndY);
                next->rightEndX = tx, next->rightEndY = ty;
                px = prev->endLeftX, py = prev->endLeftY;
                prev->endShaped = 1;
                next->open = 1;
                GStroke_AddEdge(next, m, px, py, next->leftEndX, next->leftEndY, 1, 0);
            } else {
                prev->endLeftX = tx, prev->endLeftY = ty;
                mapShift(m, sat((int64_t)x1 - oInX), sat((int64_t)y1 - oInY), &prev->endRightX, &prev->endRightY);
                next->leftEndX = tx, next->leftEndY = ty;
                mapShift(m, sat((int64_t)x1 - oOutX), sat((int64_t)y1 - oOutY), &next->rightEndX, &next->rightEndY);
                prev->endShaped = 1;
                next->open = 1;
                GStroke_AddEdge(next, m, prev->endRightX, prev->endRightY, next->rightEndX, next->rightEndY, 0, 1);
            }
            return;
        }
        join = GJOIN_BEVEL;
    }
    if (join == GJOIN_BEVEL) {
        mapShift(m, sat((int64_t)x1 + oInX), sat((int64_t)y1 + oInY), &prev->endLeftX, &prev->endLeftY);
        mapShift(m, sat((int64_t)x1 - oInX), sat((int64_t)y1 - oInY), &prev->endRightX, &prev->endRightY);
        prev->endShaped = 1;
        mapShift(m, sat((int64_t)x1 + oOutX), sat((int64_t)y1 + oOutY), &next->leftEndX, &next->leftEndY);
        mapShift(m, sat((int64_t)x1 - oOutX), sat((int64_t)y1 - oOutY), &next->rightEndX, &next->rightEndY);
        next->open = 1;
        GStroke_AddEdge(next, m, prev->endRightX, prev->endRightY, next->rightEndX, next->rightEndY, 0, 1);
        GStroke_AddEdge(next, m, prev->endLeftX, prev->endLeftY, next->leftEndX, next->leftEndY, 1, 0);
    }
}

uint32_t GMesh_LineColour(const GMeshAa *m, const GLineStyle *s)
{
    if (!s)
        return 0;
    const uint8_t *c = s->colour;
    const int swap = m && m->swapRedBlue == 1;
    return (uint32_t)c[swap ? 2 : 0] | (uint32_t)c[1] << 8 | (uint32_t)c[swap ? 0 : 2] << 16 | (uint32_t)c[3] << 24;
}
