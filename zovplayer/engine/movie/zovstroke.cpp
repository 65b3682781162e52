/* Outline pieces to rasteriser edges: fill edges (split until monotonic in y and short enough
 * for the rasteriser's forward differences) and strokes (the filled outline of a line style:
 * offset sides, round joins and caps when thick, one-sub-pixel shifted copies when thin). */
#include "zovmovie.h"

#include "zovengine.h"
#include "zovport.h"

enum {
    MaxDepth = 16,          /* subdivision levels of fill and stroke edges */
    MaxBendDepth = 5,       /* halvings of a thick piece that is too bent to offset */
    TallPiece = 256,        /* taller curves are halved: forward differences stay accurate */
    FarOut = 1 << 24,       /* beyond this a piece is squeezed onto a vertical edge */
    NearOut = 1 << 23
};

static int32_t maxAbs4(const ZovCurve *c)
{
    int32_t m = 0, v[6] = {c->x0, c->y0, c->cx, c->cy, c->x1, c->y1};
    for (int i = 0; i < 6; ++i) {
        int32_t a = v[i] < 0 ? -v[i] : v[i];
        if (a > m) m = a;
    }
    return m;
}

static int pushEdge(ZovEdgeSink *sink, const ZovCurve *c, ZovPaint *p0, ZovPaint *p1, int rule, int dir)
{
    ZovEdge *e = (ZovEdge *)ZovBlockPoolAlloc(sink->pool);
    if (!e) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        sink->failed = 1;
        return 0;
    }
    e->x0 = c->x0; e->y0 = c->y0; e->x1 = c->x1; e->y1 = c->y1;
    e->line = c->line;
    e->cx = c->line ? (c->x0 + c->x1) >> 1 : c->cx;
    e->cy = c->line ? (c->y0 + c->y1) >> 1 : c->cy;
    e->rule = (uint8_t)rule;
    e->dir = (int8_t)dir;
    e->paint0 = p0;
    e->paint1 = p1;
    e->link = NULL;
    e->next = *sink->list;
    *sink->list = e;
    return 1;
}

/* dir: the sense of the piece as given relative to the path (+1 or -1). */
static int addPiece(ZovEdgeSink *sink, const ZovCurve *in, ZovPaint *p0, ZovPaint *p1, int rule, int depth, int dir)
{
    ZovCurve c = *in;
    if (c.y1 < c.y0) {
        ZovCurveReverse(&c, &c);
        dir = -dir;
    }
    if (!c.line && (c.cy < c.y0 || c.cy > c.y1)) {
        if (c.cy >= c.y0 - 2 && c.cy <= c.y1 + 2) {
            c.cy = c.cy < c.y0 ? c.y0 : c.y1;
        } else {
            if (depth >= MaxDepth) return 1;
            int32_t den = c.y0 + c.y1 - 2 * c.cy;
            ZovFixed t = den ? ZovFixedDivShift(c.y0 - c.cy, den, 16) : 0x8000;
            if (t <= 0 || t >= 0x10000) t = 0x8000;
            ZovCurve a, b;
            ZovCurveSplitAt(&c, t, &a, &b);
            return addPiece(sink, &a, p0, p1, rule, depth + 1, dir) & addPiece(sink, &b, p0, p1, rule, depth + 1, dir);
        }
    }
    if (!c.line && c.y1 - c.y0 > TallPiece) {
        if (depth >= MaxDepth) return 1;
        ZovCurve a, b;
        ZovCurveSplitHalf(&c, &a, &b);
        return addPiece(sink, &a, p0, p1, rule, depth + 1, dir) & addPiece(sink, &b, p0, p1, rule, depth + 1, dir);
    }
    if (c.y0 == c.y1)
        return 1;
    if (maxAbs4(&c) > FarOut) {
        if (c.y1 < -NearOut || c.y0 > NearOut)
            return 1;
        int32_t xmin = c.x0, xmax = c.x0;
        int32_t xs[2] = {c.cx, c.x1};
        for (int i = 0; i < 2; ++i) {
            if (xs[i] < xmin) xmin = xs[i];
            if (xs[i] > xmax) xmax = xs[i];
        }
        if (xmax < -NearOut || xmin > NearOut) {
            int32_t x = xmax < -NearOut ? -FarOut : FarOut;
            ZovCurve v = {x, c.y0 < -FarOut ? -FarOut : c.y0, x, 0, x, c.y1 > FarOut ? FarOut : c.y1, 1};
            v.cy = (v.y0 + v.y1) >> 1;
            if (v.y0 == v.y1) return 1;
            return pushEdge(sink, &v, p0, p1, rule, dir);
        }
        if (depth < MaxDepth) {
            ZovCurve a, b;
            ZovCurveSplitHalf(&c, &a, &b);
            return addPiece(sink, &a, p0, p1, rule, depth + 1, dir) & addPiece(sink, &b, p0, p1, rule, depth + 1, dir);
        }
    }
    return pushEdge(sink, &c, p0, p1, rule, dir);
}

int ZovAddFillEdge(ZovEdgeSink *sink, const ZovCurve *c, ZovPaint *p0, ZovPaint *p1, int rule)
{
    if (!p0 && !p1)
        return 1;
    return addPiece(sink, c, p0, p1, rule, 0, 1);
}

int ZovStrokeEdge(ZovStroker *st, const ZovCurve *c)
{
    return addPiece(st->sink, c, st->paint, NULL, ZovRuleWinding, 0, 1);
}

static void strokeLine(ZovStroker *st, const ZovPoint *a, const ZovPoint *b)
{
    if (a->x == b->x && a->y == b->y)
        return;
    ZovCurve c;
    ZovCurveMakeLine(a, b, &c);
    ZovStrokeEdge(st, &c);
}

/* Multiplies two 16.16 numbers and rounds to a whole sub-pixel. */
static int32_t mulRound(int64_t a16, int32_t b16)
{
    return (int32_t)((a16 * b16 + ((int64_t)1 << 31)) >> 32);
}

/* radius in 16.16 sub-pixels, angle in 16.16 degrees. */
static ZovPoint pointAt(const ZovPoint *centre, int64_t radius, int32_t angle)
{
    ZovPoint p = {centre->x + mulRound(radius, ZovFixedCos(angle, 16, 16)),
                  centre->y + mulRound(radius, ZovFixedSin(angle, 16, 16))};
    return p;
}

/* An arc around centre from one point to another, sweeping towards smaller angles, in pieces
 * of at most 45 degrees whose control points lie where the pieces' tangents meet. */
static void strokeArc(ZovStroker *st, const ZovPoint *from, const ZovPoint *to, const ZovPoint *centre,
                      int32_t startAngle, int32_t sweep)
{
    int32_t n = (sweep + (44 << 16)) / (45 << 16);
    if (n < 1) n = 1;
    int32_t step = sweep / n;
    int32_t cosHalf = ZovFixedCos(step / 2, 16, 16);
    int64_t r = (int64_t)(st->width / 2) << 16;
    int64_t rc = cosHalf > 0 ? (r << 16) / cosHalf : r;
    ZovPoint start = *from;
    ZovPoint ctrl = pointAt(centre, rc, startAngle - step / 2);
    for (int32_t k = 0; k < n; ++k) {
        ZovPoint end, nextCtrl = ctrl;
        if (k == n - 1) {
            end = *to;
        } else {
            nextCtrl = pointAt(centre, rc, startAngle - step * (k + 1) - step / 2);
            end.x = (ctrl.x + nextCtrl.x) >> 1;
            end.y = (ctrl.y + nextCtrl.y) >> 1;
        }
        ZovCurve c;
        ZovCurveMake(&start, &ctrl, &end, &c);
        ZovStrokeEdge(st, &c);
        start = end;
        ctrl = nextCtrl;
    }
}

static int32_t angleOf(const ZovPoint *p, const ZovPoint *centre)
{
    return ZovFixedAtan2(p->y - centre->y, p->x - centre->x, 16, 16);
}

/* Closes the gap between two offset points around the path point between them: an arc on
 * the outer side of a turn, a straight edge on the inner side or across a tiny gap. */
static void roundJoin(ZovStroker *st, const ZovPoint *from, const ZovPoint *to, const ZovPoint *centre)
{
    if (ZovVectorLength(to->x - from->x, to->y - from->y) > 3) {
        int32_t a0 = angleOf(from, centre);
        int32_t sweep = (a0 - angleOf(to, centre)) % (360 << 16);
        if (sweep < 0) sweep += 360 << 16;
        if (sweep > (1 << 16) && sweep <= (180 << 16)) {
            strokeArc(st, from, to, centre, a0, sweep);
            return;
        }
    }
    strokeLine(st, from, to);
}

static void roundCap(ZovStroker *st, const ZovPoint *from, const ZovPoint *to, const ZovPoint *centre)
{
    if (from->x == to->x && from->y == to->y)
        return;
    strokeArc(st, from, to, centre, angleOf(from, centre), 180 << 16);
}

void ZovStrokeSetStyle(ZovStroker *st, int32_t width, ZovPaint *paint)
{
    int32_t least = st->quality == 1 ? 2 : st->quality == 2 ? 4 : 1;
    if (width < least) width = least;
    st->width = width;
    st->paint = paint;
    st->thick = width > 3;
    st->started = 0;
    st->lastEnd.x = ZovRectEmptyValue;
    st->lastEnd.y = 0;
}

/* Links a new piece's sides to the previous piece's, or remembers them as the first. */
static void joinPiece(ZovStroker *st, const ZovPoint *l0, const ZovPoint *c0, const ZovPoint *r0,
                      const ZovPoint *l1, const ZovPoint *c1, const ZovPoint *r1)
{
    if (st->started) {
        if (st->thick) {
            roundJoin(st, &st->lastR, r0, c0);
            roundJoin(st, l0, &st->lastL, c0);
        } else {
            strokeLine(st, &st->lastR, r0);
            strokeLine(st, l0, &st->lastL);
        }
    } else {
        st->firstL = *l0; st->firstC = *c0; st->firstR = *r0;
        st->started = 1;
    }
    st->lastL = *l1; st->lastC = *c1; st->lastR = *r1;
}

static void normalOf(int32_t dx, int32_t dy, int32_t half, ZovPoint *n)
{
    int32_t len = ZovVectorLength(dx, dy);
    ZovFixed k = len > 0 ? ZovFixedDiv(half, len) : 0;
    /* Left of the direction of travel on a y-down screen; rounded, not floored, so both
     * sides of a line lie equally far from it. */
    n->x = (int32_t)(((int64_t)dy * k + 0x8000) >> 16);
    n->y = (int32_t)(((int64_t)-dx * k + 0x8000) >> 16);
}

static void strokeThick(ZovStroker *st, const ZovCurve *c, int depth)
{
    if (!c->line && depth < MaxBendDepth && ZovCurveIsSharp(c)) {
        ZovCurve a, b;
        ZovCurveSplitHalf(c, &a, &b);
        strokeThick(st, &a, depth + 1);
        strokeThick(st, &b, depth + 1);
        return;
    }
    int32_t half = st->width / 2;
    ZovPoint n0, n1;
    if (c->line || (c->cx == c->x0 && c->cy == c->y0))
        normalOf(c->x1 - c->x0, c->y1 - c->y0, half, &n0);
    else
        normalOf(c->cx - c->x0, c->cy - c->y0, half, &n0);
    if (c->line) {
        /* Odd offsets move away from zero so both sides land alike on the 2x2 or 4x4 sample
         * grid; with one sample per pixel a unit is a whole pixel and the move would widen a
         * diagonal line by up to two pixels, so it is left out there. */
        if (st->quality > 0) {
            if (n0.x & 1) n0.x += n0.x > 0 ? 1 : -1;
            if (n0.y & 1) n0.y += n0.y > 0 ? 1 : -1;
        }
        n1 = n0;
    } else if (c->cx == c->x1 && c->cy == c->y1) {
        normalOf(c->x1 - c->x0, c->y1 - c->y0, half, &n1);
    } else {
        normalOf(c->x1 - c->cx, c->y1 - c->cy, half, &n1);
    }
    ZovPoint s = {c->x0, c->y0}, e = {c->x1, c->y1};
    ZovPoint ls = {s.x + n0.x, s.y + n0.y}, le = {e.x + n1.x, e.y + n1.y};
    ZovPoint rs = {s.x - n0.x, s.y - n0.y}, re = {e.x - n1.x, e.y - n1.y};
    ZovCurve left, right;
    if (c->line) {
        ZovCurveMakeLine(&ls, &le, &left);
        ZovCurveMakeLine(&rs, &re, &right);
    } else {
        ZovCurveRefit(c, &ls, &le, &left);
        ZovCurveRefit(c, &rs, &re, &right);
    }
    ZovCurveReverse(&left, &left);
    ZovStrokeEdge(st, &left);
    ZovStrokeEdge(st, &right);
    joinPiece(st, &ls, &s, &rs, &le, &e, &re);
}

/* Thin lines: the piece and a copy shifted by whole sub-pixels across its major axis. */
static void strokeThinPiece(ZovStroker *st, const ZovCurve *c)
{
    int32_t dx = c->x1 - c->x0, dy = c->y1 - c->y0;
    int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int steep = ady > adx;
    int s = (steep && dy > 0) || (!steep && dx < 0) ? 1 : -1;
    int offA, offB;
    switch (st->width) {
    case 1: offA = s == 1 ? 1 : 0; offB = s == -1 ? 1 : 0; break;
    case 2: offA = s; offB = -s; break;
    default: offA = s; offB = -2 * s; break;
    }
    int32_t ax = steep ? offA : 0, ay = steep ? 0 : offA, bx = steep ? offB : 0, by = steep ? 0 : offB;
    ZovCurve a = {c->x0 + ax, c->y0 + ay, c->cx + ax, c->cy + ay, c->x1 + ax, c->y1 + ay, c->line};
    ZovCurve b = {c->x0 + bx, c->y0 + by, c->cx + bx, c->cy + by, c->x1 + bx, c->y1 + by, c->line};
    ZovCurve ar;
    ZovCurveReverse(&a, &ar);
    ZovStrokeEdge(st, &ar);
    ZovStrokeEdge(st, &b);
    ZovPoint l0 = {a.x0, a.y0}, l1 = {a.x1, a.y1}, r0 = {b.x0, b.y0}, r1 = {b.x1, b.y1};
    ZovPoint c0 = {c->x0, c->y0}, c1 = {c->x1, c->y1};
    joinPiece(st, &l0, &c0, &r0, &l1, &c1, &r1);
}

static int steepOf(const ZovCurve *c)
{
    int32_t dx = c->x1 - c->x0, dy = c->y1 - c->y0;
    return (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);
}

static int between(int32_t v, int32_t a, int32_t b) { return a <= b ? (v >= a && v <= b) : (v >= b && v <= a); }

static void strokeThinCurve(ZovStroker *st, const ZovCurve *c, int depth)
{
    if (!c->line && depth < MaxDepth && ZovCurveFlatness(c) >= 3) {
        ZovCurve a, b;
        ZovCurveSplitHalf(c, &a, &b);
        int monotonic = between(c->cx, c->x0, c->x1) && between(c->cy, c->y0, c->y1);
        if (steepOf(&a) != steepOf(&b) || !monotonic) {
            strokeThinCurve(st, &a, depth + 1);
            strokeThinCurve(st, &b, depth + 1);
            return;
        }
    }
    strokeThinPiece(st, c);
}

void ZovStrokeAdd(ZovStroker *st, const ZovCurve *in)
{
    if (!st->paint)
        return;
    ZovCurve c = *in;
    if (c.x0 == c.x1 && c.y0 == c.y1 && (c.line || (c.cx == c.x0 && c.cy == c.y0)))
        return;
    if (st->thick) {
        if (st->quality >= 1 && c.line && (st->width == 4 || st->width == 8 || st->width == 12)) {
            int vertical = c.x0 == c.x1, horizontal = c.y0 == c.y1;
            int32_t len = vertical ? c.y1 - c.y0 : c.x1 - c.x0;
            if (len < 0) len = -len;
            if ((vertical || horizontal) && len > 12) {
                int32_t *a = vertical ? &c.x0 : &c.y0, *b = vertical ? &c.x1 : &c.y1;
                if (st->width == 8) { *a = (*a + 2) & ~3; *b = (*b + 2) & ~3; }
                else { *a = (*a & ~3) | 2; *b = (*b & ~3) | 2; }
                c.cx = (c.x0 + c.x1) >> 1;
                c.cy = (c.y0 + c.y1) >> 1;
            }
        }
        strokeThick(st, &c, 0);
    } else {
        strokeThinCurve(st, &c, 0);
    }
    st->lastEnd.x = c.x1;
    st->lastEnd.y = c.y1;
}

void ZovStrokeFinish(ZovStroker *st)
{
    if (!st->started)
        return;
    if (st->lastC.x == st->firstC.x && st->lastC.y == st->firstC.y) {
        if (st->thick) {
            roundJoin(st, &st->lastR, &st->firstR, &st->firstC);
            roundJoin(st, &st->firstL, &st->lastL, &st->firstC);
        } else {
            strokeLine(st, &st->lastR, &st->firstR);
            strokeLine(st, &st->firstL, &st->lastL);
        }
    } else if (st->thick) {
        roundCap(st, &st->lastR, &st->lastL, &st->lastC);
        roundCap(st, &st->firstL, &st->firstR, &st->firstC);
    } else {
        strokeLine(st, &st->lastR, &st->lastL);
        strokeLine(st, &st->firstL, &st->firstR);
    }
    st->started = 0;
    st->lastEnd.x = ZovRectEmptyValue;
}
