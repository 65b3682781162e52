/*
 * Builds the outline that fills as the stroke of a path, splits paths into dashes, and measures
 * stroke and shape bounds. Path_walk feeds elements to callbacks that share one Stroker: each
 * straight or flattened piece becomes a four-cornered quad, which a join ties to its neighbour or
 * a cap ends. Hidden lines link these parts so that a subpath stays a single outline. The bounds
 * walk runs the same callbacks with a null dst and a box to grow. Dashing is an earlier pass with
 * its own state, and its output is stroked in place of the source.
 */
#include "stroke.h"

#include "geom_fixed.h"

#include <cmath>
#include <cstdlib>
#include <vector>
#include <algorithm>

namespace {

// Dashes past this many steps in one path are drawn solid: a pattern from a document must not make
// the stroker loop for ever or fill memory.
enum { kMaxDashSteps = 1 << 16 };

// Coordinates of hostile documents may be anywhere: arithmetic wraps instead of overflowing.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
Point add(Point a, Point b) { return Point{wrap(int64_t(a.x) + b.x), wrap(int64_t(a.y) + b.y)}; }
Point sub(Point a, Point b) { return Point{wrap(int64_t(a.x) - b.x), wrap(int64_t(a.y) - b.y)}; }
// The sum is taken in 64 bits and the division truncates toward zero: the middle of -3 and 0 is
// -1.
Point mid(Point a, Point b) { return Point{int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2)}; }
bool same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

Point turned(Point p, Point about, int ccw)
{
    Point o;
    Geom_rotateQuarter(&o, about.x, about.y, p.x, p.y, ccw);
    return o;
}

Point stepped(Point from, Point to, int32_t dist)
{
    Point o;
    Geom_stepTowards(&o, from.x, from.y, to.x, to.y, dist);
    return o;
}

// Numbers the 45 degree sectors from +x towards +y. A diagonal counts as steep, so (1,1) gives 1;
// on the axes (1,0) gives 7 and (0,1) gives 2.
int octant(Point v)
{
    const bool xPos = v.x > 0, yPos = v.y > 0;
    const bool steep = std::llabs(v.y) >= std::llabs(v.x);
    if (xPos && yPos)
        return steep ? 1 : 0;
    if (!xPos && yPos)
        return steep ? 2 : 3;
    if (!xPos && !yPos)
        return steep ? 5 : 4;
    return steep ? 6 : 7;
}

struct Stroker {
    const StrokeStyle *style = nullptr;
    Path *dst = nullptr;    // null when only the bounds are wanted
    Rect *bounds = nullptr; // non-null in the bounds walk
    const Matrix *m = nullptr;
    const Rect *clip = nullptr;
    int join = 0;
    int startCap = 0, endCap = 0;
    // first is kept for the whole subpath, because its start is capped or joined only when the
    // subpath ends or closes.
    StrokeQuad first{}, prev{};
    int run = 0;         // 0 before the first segment of a subpath, 1 after a gap, 2 inside a run
    bool curveJoin = false; // the next join of a curve uses the style's join; later ones are bevels
    bool inCurve = false;
    Point piecePrev{};   // start of the next flattened piece
    int err = 0;
};

Point mapPoint(const Stroker *s, Point p)
{
    Point o = p;
    if (s->m)
        Matrix_transformPoint(&o, p.x, p.y, s->m);
    return o;
}

// Idle when drawing, just as the emitters are idle when measuring, so a cap can call both without
// a test.
void include(Stroker *s, Point p)
{
    if (s->bounds)
        Rect_includePoint(s->bounds, p.x, p.y);
}

// Outline emitters: each does nothing once an error is recorded, and nothing in the bounds walk.
void moveTo(Stroker *s, Point p)
{
    if (s->dst && !s->err)
        s->err = Path_moveTo(s->dst, p.x, p.y);
}
void lineTo(Stroker *s, Point p)
{
    if (s->dst && !s->err)
        s->err = Path_lineTo(s->dst, p.x, p.y);
}
void hiddenTo(Stroker *s, Point p)
{
    if (s->dst && !s->err)
        s->err = Path_hiddenLineTo(s->dst, p.x, p.y);
}

// P1 to P2 is one long side and P3 to P4 the other, each half the width from the centre line. For
// S (0,0), E (100,0) and width 20, a P1 of (0,10) leads to P2 (100,10), P3 (100,-10) and P4
// (0,-10). An odd width loses a unit: 5 gives a half of 2.
StrokeQuad makeQuad(const Stroker *s, Point S, Point E)
{
    const int32_t h = s->style->width / 2;
    const Point n = turned(E, S, 0);
    StrokeQuad q;
    q.p1 = stepped(S, n, h);
    const Point dir = sub(E, S);
    q.p2 = add(q.p1, dir);
    q.p3 = sub(Point{wrap(2 * int64_t(E.x)), wrap(2 * int64_t(E.y))}, q.p2);
    q.p4 = sub(q.p3, dir);
    return q;
}

// ---- joins ----

void bevel(Stroker *s, const StrokeQuad &a, const StrokeQuad &b)
{
    // After an ordinary segment the outline already stands at b.p4. On closing, b is the subpath's
    // first quad and this hidden line travels to it.
    hiddenTo(s, b.p4);
    lineTo(s, a.p3);
    hiddenTo(s, a.p2);
    lineTo(s, b.p1);
}

void miter(Stroker *s, const StrokeQuad &a, const StrokeQuad &b)
{
    // m is where the P3-P4 edges meet and m2 its mirror image through the joint. Their distance is
    // the miter length, and the limit is a length too, not a ratio. Width 20 round a right angle
    // gives about 28: a limit of 20 falls back to the bevel, 40 keeps the point.
    const Point m = Geom_intersectLines(a.p4, a.p3, b.p3, b.p4);
    const Point m2 = sub(add(a.p2, a.p3), m);
    if (int64_t(Geom_distance(m.x, m.y, m2.x, m2.y)) > s->style->miterLimit) {
        bevel(s, a, b);
        return;
    }
    // A clockwise turn has its outer side on P3 and P4, which then gets the point; otherwise P1
    // and P2 do.
    const bool cw = Geom_turnsClockwise(sub(a.p2, a.p1), sub(b.p2, b.p1));
    if (s->bounds) {
        include(s, cw ? m : m2);
        return;
    }
    if (cw) {
        hiddenTo(s, b.p4);
        lineTo(s, m);
        lineTo(s, a.p3);
        hiddenTo(s, a.p2);
        lineTo(s, b.p1);
    } else {
        hiddenTo(s, a.p2);
        lineTo(s, m2);
        lineTo(s, b.p1);
        hiddenTo(s, b.p4);
        lineTo(s, a.p3);
    }
}

void addArc(Stroker *s, const Rect &r, Point from, Point to)
{
    if (s->dst && !s->err)
        s->err = Path_addArc(s->dst, &r, from.x, from.y, to.x, to.y);
}

void roundJoin(Stroker *s, const StrokeQuad &a, const StrokeQuad &b)
{
    const Point j = mid(a.p2, a.p3);
    const int32_t r = s->style->width / 2;
    const Rect box{j.x - r, j.y - r, j.x + r, j.y + r};
    // The whole circle's box is taken, which may exceed what the arc covers.
    if (s->bounds) {
        include(s, Point{box.x0, box.y0});
        include(s, Point{box.x1, box.y1});
        return;
    }
    if (Geom_turnsClockwise(sub(a.p2, a.p1), sub(b.p2, b.p1))) {
        hiddenTo(s, a.p2);
        lineTo(s, b.p1);
        hiddenTo(s, b.p4);
        addArc(s, box, b.p4, a.p3);
        lineTo(s, a.p3);
    } else {
        hiddenTo(s, b.p4);
        lineTo(s, a.p3);
        hiddenTo(s, a.p2);
        addArc(s, box, a.p2, b.p1);
        lineTo(s, b.p1);
    }
}

void drawJoin(Stroker *s, const StrokeQuad &a, const StrokeQuad &b)
{
    int kind = s->join;
    // Only the first join made within a curve takes the style's kind; the others sit between
    // flattened pieces, where bevels are enough.
    if (s->inCurve) {
        if (s->curveJoin)
            s->curveJoin = false;
        else
            kind = STROKE_JOIN_BEVEL;
    }
    if (kind == STROKE_JOIN_BEVEL) {
        if (!s->bounds)
            bevel(s, a, b);
    } else if (kind == STROKE_JOIN_MITER) {
        miter(s, a, b);
    } else {
        roundJoin(s, a, b);
    }
}

// ---- caps ----

// sec(45 degrees / 2^i) in 2.30 fixed point, for the bisection of quarter arcs.
const int64_t *secantTable()
{
    // Entry i serves a chord spanning 90 / 2^i degrees. Its middle lies at cos(45 / 2^i) of the
    // radius, so multiplying by the secant puts it back on the circle. The table is filled once,
    // on the first call.
    static int64_t table[16];
    static bool ready = [] {
        for (int i = 0; i < 16; ++i)
            table[i] = int64_t((1.0 / std::cos(M_PI / 4.0 / double(1 << i))) * double(1 << 30));
        return true;
    }();
    (void)ready;
    return table;
}

// Splits chords until they are flat. With o (0,0), a (1000,0) and b (0,1000), the middle (500,500)
// is pushed out to (707,707), 414 units away in x plus y, so the chord splits. The halves are 99
// off and split again; the quarters are below 64 and come out as four lines.
void quarterArc(Stroker *s, Point o, Point a, Point b)
{
    struct Piece {
        Point a, b;
        int level;
    };
    const int64_t *sec = secantTable();
    std::vector<Piece> stack;
    stack.push_back(Piece{a, b, 0});
    while (!stack.empty() && !s->err) {
        Piece p = stack.back();
        stack.pop_back();
        const Point m = mid(p.a, p.b);
        const int level = p.level < 16 ? p.level : 15;
        const Point pushed{int32_t(o.x + ((int64_t(m.x) - o.x) * sec[level] >> 30)),
                           int32_t(o.y + ((int64_t(m.y) - o.y) * sec[level] >> 30))};
        const int64_t off = std::llabs(int64_t(pushed.x) - m.x) + std::llabs(int64_t(pushed.y) - m.y);
        // The level test caps a quarter at 1024 lines, whatever the radius.
        if (off < 64 || p.level > 9) {
            lineTo(s, p.b);
            continue;
        }
        stack.push_back(Piece{pushed, p.b, p.level + 1}); // the second half, after the first
        stack.push_back(Piece{p.a, pushed, p.level + 1});
    }
}

void cap(Stroker *s, const StrokeQuad &q, bool start)
{
    const int kind = start ? s->startCap : s->endCap;
    // Start caps close P4 to P1, end caps P2 to P3.
    const Point from = start ? q.p4 : q.p2;
    const Point to = start ? q.p1 : q.p3;
    switch (kind) {
    case STROKE_CAP_BUTT:
        if (!s->bounds) {
            hiddenTo(s, from);
            lineTo(s, to);
        }
        break;
    case STROKE_CAP_SQUARE: {
        if (start) {
            // Turning P4 about P1 gives a point a full width away, so the middle lies half a width
            // beyond the end. e carries the same offset to the other corner.
            const Point r = turned(q.p4, q.p1, 1);
            const Point p1x = mid(r, q.p1);
            const Point e = sub(p1x, q.p1);
            include(s, add(q.p4, e));
            include(s, p1x);
            hiddenTo(s, q.p4);
            lineTo(s, add(q.p4, e));
            lineTo(s, p1x);
            lineTo(s, q.p1);
        } else {
            const Point r = turned(q.p3, q.p2, 0);
            const Point p2x = mid(r, q.p2);
            const Point e = sub(p2x, q.p2);
            include(s, p2x);
            include(s, add(q.p3, e));
            hiddenTo(s, q.p2);
            lineTo(s, p2x);
            lineTo(s, add(q.p3, e));
            lineTo(s, q.p3);
        }
        break;
    }
    case STROKE_CAP_ROUND: {
        const Point m = mid(from, to);
        if (s->bounds) {
            const int32_t r = s->style->width / 2;
            include(s, Point{m.x - r, m.y - r});
            include(s, Point{m.x + r, m.y + r});
            break;
        }
        // t is the crown of the cap, a quarter turn from either end, so two quarter arcs make the
        // half circle.
        const Point t = turned(to, m, 0);
        hiddenTo(s, from);
        quarterArc(s, m, from, t);
        quarterArc(s, m, t, to);
        break;
    }
    case STROKE_CAP_ARROW: {
        const Point m = start ? mid(q.p1, q.p4) : mid(q.p2, q.p3);
        // q0 and b are the arrow's base corners, q0 on the P1 and P2 side. A start cap comes from
        // P4 and so visits b first; an end cap comes from P2 and visits q0 first.
        const Point q0 = stepped(m, start ? q.p1 : q.p2, s->style->arrowHalfWidth);
        const Point b{wrap(2 * int64_t(m.x) - q0.x), wrap(2 * int64_t(m.y) - q0.y)};
        const Point tip = stepped(m, turned(b, m, start ? 1 : 0), s->style->arrowLength);
        include(s, q0);
        include(s, b);
        include(s, tip);
        if (start) {
            hiddenTo(s, q.p4);
            lineTo(s, b);
            lineTo(s, tip);
            lineTo(s, q0);
            lineTo(s, q.p1);
        } else {
            hiddenTo(s, q.p2);
            lineTo(s, q0);
            lineTo(s, tip);
            lineTo(s, b);
            lineTo(s, q.p3);
        }
        break;
    }
    }
}

// ---- segments and subpaths ----

void segment(Stroker *s, Point S, Point E)
{
    const StrokeQuad q = makeQuad(s, S, E);
    if (s->bounds) {
        include(s, q.p1);
        include(s, q.p2);
        include(s, q.p3);
        include(s, q.p4);
    } else {
        // The first quad opens the outline with a move, and later ones are reached by hidden lines
        // to stay in it. Only the long sides are drawn here; joins and caps fill the short ends.
        if (s->run == 0)
            moveTo(s, q.p1);
        else
            hiddenTo(s, q.p1);
        lineTo(s, q.p2);
        hiddenTo(s, q.p3);
        lineTo(s, q.p4);
    }
    // The first quad's start is left open, since only the end of the subpath shows whether it
    // needs a cap or a join. After a gap the start cap goes on at once.
    if (s->run == 0)
        s->first = q;
    else if (s->run == 1)
        cap(s, q, true);
    else
        drawJoin(s, s->prev, q);
    s->run = 2;
    s->prev = q;
}

void finishSubpath(Stroker *s)
{
    if (s->run == 0)
        return;
    cap(s, s->first, true);
    // A run of 1 means onHidden has already capped the last quad.
    if (s->run == 2)
        cap(s, s->prev, false);
    hiddenTo(s, s->first.p1);
    s->run = 0;
}

int onMove(const Point *, void *user, const Point *, const Point *)
{
    auto *s = static_cast<Stroker *>(user);
    finishSubpath(s);
    s->run = 0;
    return s->err;
}

int onLine(const Point *pts, void *user, const Point *prev, const Point *)
{
    auto *s = static_cast<Stroker *>(user);
    if (prev)
        segment(s, mapPoint(s, *prev), mapPoint(s, pts[0]));
    return s->err;
}

int onHidden(const Point *, void *user, const Point *, const Point *)
{
    auto *s = static_cast<Stroker *>(user);
    // A hidden line in the source breaks the stroke: the run is capped here and the next segment
    // gets a start cap. Before the first segment nothing is open, so run stays 0.
    if (s->run == 2) {
        cap(s, s->prev, false);
        s->run = 1;
    }
    return s->err;
}

int onPiece(const Point *p, void *user)
{
    auto *s = static_cast<Stroker *>(user);
    segment(s, s->piecePrev, *p);
    s->piecePrev = *p;
    return s->err;
}

template <int N> int onCurve(const Point *pts, void *user, const Point *prev, const Point *)
{
    auto *s = static_cast<Stroker *>(user);
    if (!prev)
        return 0;
    Point c[4];
    // Points are mapped before flattening, so the pieces fit the curve at its output size and
    // onPiece maps nothing.
    c[0] = mapPoint(s, *prev);
    for (int i = 0; i < N; ++i)
        c[i + 1] = mapPoint(s, pts[i]);
    s->curveJoin = true;
    s->inCurve = true;
    bool beyond = false;
    // A curve lies within the hull of its points, so when all of them are past one side of the
    // clip, a single chord stands in for it. Measuring skips this, as the chord could change the
    // box.
    if (s->clip && !s->bounds) {
        bool allLeft = true, allRight = true, allBelow = true, allAbove = true;
        for (int i = 0; i <= N; ++i) {
            allLeft = allLeft && c[i].x < s->clip->x0;
            allRight = allRight && c[i].x > s->clip->x1;
            allBelow = allBelow && c[i].y > s->clip->y1;
            allAbove = allAbove && c[i].y < s->clip->y0;
        }
        beyond = allLeft || allRight || allBelow || allAbove;
    }
    if (beyond) {
        segment(s, c[0], c[N]);
    } else {
        s->piecePrev = c[0];
        int e = N == 2 ? Path_flattenQuadratic(c, onPiece, s, nullptr) : Path_flattenCubic(c, onPiece, s, nullptr);
        if (e && !s->err)
            s->err = e;
    }
    s->inCurve = false;
    s->curveJoin = false;
    return s->err;
}

int onClose(const Point *, void *user, const Point *prev, const Point *start)
{
    auto *s = static_cast<Stroker *>(user);
    if (s->run == 0)
        return 0;
    // The closing edge is left out when the last point already sits on the start. The last quad is
    // then joined to the first where an open subpath would get two caps, and a run of 0 leaves
    // finishSubpath nothing to do.
    if (prev && start && !same(*prev, *start))
        segment(s, mapPoint(s, *prev), mapPoint(s, *start));
    drawJoin(s, s->prev, s->first);
    s->run = 0;
    hiddenTo(s, s->first.p1);
    return s->err;
}

int onEnd(const Point *, void *user, const Point *, const Point *)
{
    auto *s = static_cast<Stroker *>(user);
    finishSubpath(s);
    return s->err;
}

int setUp(Stroker *s, const StrokeStyle *style)
{
    s->style = style;
    // Join and cap kinds take two bits each in flags; a join value of 3 is refused before anything
    // is drawn.
    s->join = (style->flags >> STROKE_JOIN_SHIFT) & 3;
    if (s->join == 3)
        return STROKE_ERR_BAD_JOIN;
    s->startCap = (style->flags >> STROKE_START_CAP_SHIFT) & 3;
    s->endCap = (style->flags >> STROKE_END_CAP_SHIFT) & 3;
    return 0;
}

void strokeTable(Path_WalkTable *t)
{
    Path_WalkTable_init(t);
    t->fn[PATH_CODE_END] = onEnd;
    t->fn[PATH_CODE_MOVE] = onMove;
    t->fn[PATH_CODE_LINE] = onLine;
    t->fn[PATH_CODE_HIDDEN_LINE] = onHidden;
    t->fn[PATH_CODE_QUAD] = onCurve<2>;
    t->fn[PATH_CODE_CUBIC] = onCurve<3>;
    t->fn[PATH_CODE_CLOSE] = onClose;
}

// ---- dashing ----

struct Dasher {
    Path *dst = nullptr;
    const Matrix *m = nullptr;
    const DashPattern *pattern = nullptr;
    int32_t scale = 0;
    int entry = 0;
    int64_t remaining = 0; // 16.16
    bool penDown = true;
    bool solid = false;    // the pattern advances less than a unit per cycle
    int64_t cycleUnits = 0;
    int entries = 0;
    int64_t steps = 0;
    Point cur{}, start{};
    // Records where the subpath's first step ended and whether it was drawn, for dashClose.
    bool firstStepMade = false, firstPenDown = false;
    Point firstReached{};
    int err = 0;
};

Point dashMap(const Dasher *d, Point p)
{
    Point o = p;
    if (d->m)
        Matrix_transformPoint(&o, p.x, p.y, d->m);
    return o;
}

void dashStep(Dasher *d, Point T, int32_t dist)
{
    const Point n = stepped(d->cur, T, dist);
    if (!d->err)
        d->err = d->penDown ? Path_lineTo(d->dst, n.x, n.y) : Path_moveTo(d->dst, n.x, n.y);
    d->cur = n;
    if (!d->firstStepMade) {
        d->firstStepMade = true;
        d->firstPenDown = d->penDown;
        d->firstReached = n;
    }
}

void advance(Dasher *d, Point T)
{
    // A target nearer than one unit leaves cur in place, so the next distance is measured from
    // there and short pieces add up.
    int64_t dist = Geom_distance(d->cur.x, d->cur.y, T.x, T.y);
    // steps counts over the whole path, while the estimate judges one line ahead: 1,000,000 units
    // with a 10 unit cycle of two entries would take 200,000 steps, above 65,536, so the line is
    // drawn solid at once.
    if (dist >= 1 && (d->solid || d->steps > kMaxDashSteps ||
                      (d->cycleUnits > 0 && dist / d->cycleUnits * d->entries > kMaxDashSteps))) {
        // Too fine to draw as dashes: a solid line keeps the shape without unbounded work.
        if (!d->err)
            d->err = Path_lineTo(d->dst, T.x, T.y);
        d->cur = T;
        return;
    }
    while (dist >= 1 && !d->err) {
        // With entries 3 and 2 at scale 0x10000, a line of 10 units draws to 3, skips to 5, draws
        // to 8 and skips to 10. An entry longer than the rest of the line keeps its remainder for
        // the next piece.
        const int64_t r = d->remaining >> 16;
        if (r > dist) {
            dashStep(d, T, int32_t(dist));
            d->remaining -= dist << 16;
            return;
        }
        dashStep(d, T, int32_t(r));
        ++d->steps;
        ++d->entry;
        if (d->pattern[d->entry] < 0)
            d->entry = 0;
        // The old entry's fraction is carried over so that truncation does not build up along the
        // path.
        d->remaining = (d->remaining & 0xFFFF) + int64_t(d->pattern[d->entry]) * d->scale;
        // The pen flips independently of the entry index, so a pattern with an odd number of
        // entries swaps dashes and gaps on each cycle.
        d->penDown = !d->penDown;
        dist -= r;
    }
}

int dashMove(const Point *pts, void *user, const Point *, const Point *)
{
    auto *d = static_cast<Dasher *>(user);
    d->cur = d->start = dashMap(d, pts[0]);
    d->penDown = true;
    d->entry = 0;
    d->remaining = int64_t(d->pattern[0]) * d->scale;
    d->firstStepMade = false;
    if (!d->err)
        d->err = Path_moveTo(d->dst, d->cur.x, d->cur.y);
    return d->err;
}

int dashLine(const Point *pts, void *user, const Point *, const Point *)
{
    auto *d = static_cast<Dasher *>(user);
    advance(d, dashMap(d, pts[0]));
    return d->err;
}

int dashHidden(const Point *pts, void *user, const Point *, const Point *)
{
    auto *d = static_cast<Dasher *>(user);
    // A jump uses up none of the pattern; pen and remaining length carry on after it.
    d->cur = dashMap(d, pts[0]);
    if (!d->err)
        d->err = Path_moveTo(d->dst, d->cur.x, d->cur.y);
    return d->err;
}

int dashPiece(const Point *p, void *user)
{
    auto *d = static_cast<Dasher *>(user);
    advance(d, *p);
    return d->err;
}

template <int N> int dashCurve(const Point *pts, void *user, const Point *prev, const Point *)
{
    auto *d = static_cast<Dasher *>(user);
    if (!prev)
        return 0;
    Point c[4];
    // Starts from the point the dashes have reached rather than prev, because cur can lag behind
    // by less than a unit.
    c[0] = d->cur;
    for (int i = 0; i < N; ++i)
        c[i + 1] = dashMap(d, pts[i]);
    int e = N == 2 ? Path_flattenQuadratic(c, dashPiece, d, nullptr) : Path_flattenCubic(c, dashPiece, d, nullptr);
    return d->err ? d->err : e;
}

int dashClose(const Point *, void *user, const Point *, const Point *)
{
    auto *d = static_cast<Dasher *>(user);
    if (!same(d->cur, d->start))
        advance(d, d->start);
    // When a dash is under way on reaching the start and the first step was drawn too, the line
    // runs on over that first dash, so the stroker makes a join there instead of a cap.
    if (d->penDown && d->firstStepMade && d->firstPenDown && !d->err)
        d->err = Path_lineTo(d->dst, d->firstReached.x, d->firstReached.y);
    return d->err;
}

} // namespace

int Geom_turnsClockwise(Point a, Point b)
{
    // Octants 1 to 3 apart are not clockwise and 5 to 7 apart are; 0 or 4 needs the cross product.
    // From (1,0), octant 7, to (0,1), octant 2, is 3 apart and gives 0; to (0,-1), octant 5, is 6
    // apart and gives 1.
    const int diff = (octant(b) - octant(a) + 8) % 8;
    if (diff >= 1 && diff <= 3)
        return 0;
    if (diff >= 5)
        return 1;
    return (int64_t(a.x) * b.y - int64_t(a.y) * b.x) < 0 ? 1 : 0;
}

Point Geom_intersectLines(Point p1, Point p2, Point p3, Point p4)
{
    // Parallel lines give p2, which for a miter is the end of the earlier edge.
    const __int128 den = (__int128(p4.y) - p3.y) * (__int128(p1.x) - p2.x) + (__int128(p2.y) - p1.y) * (__int128(p4.x) - p3.x);
    if (den == 0)
        return p2;
    // Solve with exact 128-bit products; the quotients truncate toward zero.
    const __int128 a1 = __int128(p2.y) - p1.y, b1 = __int128(p1.x) - p2.x;
    // Each line is a*x + b*y = c, solved by Cramer's rule. (0,0)-(10,0) with (5,-5)-(5,5) gives
    // det 100 and numerators 500 and 0, hence (5,0).
    const __int128 c1 = a1 * p1.x + b1 * p1.y;
    const __int128 a2 = __int128(p4.y) - p3.y, b2 = __int128(p3.x) - p4.x;
    const __int128 c2 = a2 * p3.x + b2 * p3.y;
    const __int128 det = a1 * b2 - a2 * b1;
    if (det == 0)
        return p2;
    // A point beyond the 32-bit range (nearly parallel edges) wraps like every other coordinate.
    return Point{int32_t(uint32_t(uint64_t((c1 * b2 - c2 * b1) / det))), int32_t(uint32_t(uint64_t((a1 * c2 - a2 * c1) / det)))};
}

int Path_dash(Engine_Context *, const Path *src, Path *dst, const Matrix *m, const DashPattern *pattern,
              int32_t scale)
{
    // A negative entry ends the pattern. Without a positive first entry the call returns 0 and
    // leaves dst alone.
    if (!pattern || pattern[0] <= 0)
        return 0;
    Dasher d;
    d.dst = dst;
    d.m = m;
    d.pattern = pattern;
    d.scale = scale;
    int64_t cycle = 0;
    for (int i = 0; pattern[i] >= 0; ++i) {
        cycle += int64_t(pattern[i]) * scale;
        ++d.entries;
    }
    // Entries 3 and 2 at scale 0x2000 add up to five eighths of a unit, so cycleUnits is 0 and the
    // path is drawn solid.
    d.cycleUnits = cycle >> 16;
    d.solid = d.cycleUnits < 1;
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    t.fn[PATH_CODE_MOVE] = dashMove;
    t.fn[PATH_CODE_LINE] = dashLine;
    t.fn[PATH_CODE_HIDDEN_LINE] = dashHidden;
    t.fn[PATH_CODE_QUAD] = dashCurve<2>;
    t.fn[PATH_CODE_CUBIC] = dashCurve<3>;
    t.fn[PATH_CODE_CLOSE] = dashClose;
    int e = Path_walk(src, &t, &d);
    return d.err ? d.err : e;
}

int Path_stroke(Engine_Context *ctx, const Path *src, Path *dst, const Matrix *m, const StrokeStyle *style,
                int32_t scale, const Rect *clip)
{
    Stroker s;
    if (int e = setUp(&s, style))
        return e;
    s.dst = dst;
    s.clip = clip;
    s.m = m;
    Path *dashed = nullptr;
    if (style->dash) {
        if (style->dash[0] <= 0)
            return 0;
        int e = Path_create(&dashed, src->unitScale);
        if (e)
            return e;
        e = Path_dash(ctx, src, dashed, m, style->dash, scale);
        if (e) {
            Path_destroy(dashed);
            return e;
        }
        src = dashed;
        // Path_dash has already applied m, so a second mapping must not follow. The width is never
        // mapped: style sizes have to be in the units that m produces.
        s.m = nullptr;
    }
    Path_WalkTable t;
    strokeTable(&t);
    int e = Path_walk(src, &t, &s);
    Path_destroy(dashed);
    return s.err ? s.err : e;
}

// The dash pattern is ignored, so the box is that of the solid stroke. It stays empty for a path
// without segments.
int Path_getStrokeBounds(Engine_Context *, const Path *path, Rect *out, const Matrix *m, const StrokeStyle *style)
{
    *out = Rect_emptyBounds;
    Stroker s;
    if (int e = setUp(&s, style))
        return e;
    s.dst = nullptr;
    s.bounds = out;
    s.m = m;
    Path_WalkTable t;
    strokeTable(&t);
    return Path_walk(path, &t, &s);
}

namespace {
int32_t strokeMul(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 16); }
} // namespace

StrokeStyle StrokeStyle_scaled(const StrokeStyle *in, int32_t factor)
{
    StrokeStyle style = *in;
    style.width = strokeMul(style.width, factor);
    style.miterLimit = strokeMul(style.miterLimit, factor);
    style.arrowHalfWidth = strokeMul(style.arrowHalfWidth, factor);
    style.arrowLength = strokeMul(style.arrowLength, factor);
    // Only the width has a floor: 300 scaled by 0x8000 is 150 and, with the flag set, becomes 256.
    // The dash pattern is not scaled here.
    if ((style.flags & STROKE_FLAG_MIN_PIXEL) && style.width < 256)
        style.width = 256;
    return style;
}

int Shape_getBounds(Engine_Context *ctx, const ShapeBounds *shape, int32_t unitScale, Rect *out)
{
    // A 16.16 factor with eight extra bits: equal unit scales give 0x1000000, or 256 output units
    // per path unit. The path's unitScale must not be 0.
    const int32_t scale = int32_t((int64_t(unitScale) << 24) / shape->path->unitScale);
    const Matrix M = shape->matrix ? *shape->matrix : *Matrix_identity();
    if (!shape->stroked) {
        Matrix m = M;
        const Matrix sc{scale, 0, 0, scale, 0, 0};
        Matrix_concat(&m, &sc);
        return Path_getTransformedBounds(ctx, shape->path, &m, out);
    }
    // The stroke is measured before the shape's matrix, which deforms the line width as well.
    // Enlarging by the largest coefficient first keeps detail in the integer box when the matrix
    // magnifies. The 1 prevents a division by zero below.
    const int32_t p = std::max({std::abs(M.a), std::abs(M.b), std::abs(M.c), std::abs(M.d), 1});
    const int32_t sp = strokeMul(scale, p);
    const StrokeStyle style = StrokeStyle_scaled(&shape->style, sp);
    const Matrix uniform{sp, 0, 0, sp, 0, 0};
    Rect r;
    int e = Path_getStrokeBounds(ctx, shape->path, &r, &uniform, &style);
    if (e)
        return e;
    *out = r;
    if (r.x0 > r.x1)
        return 0;
    // Back through the shape's matrix (translation in device units), then undo the factor p.
    Matrix m = M;
    m.tx = strokeMul(M.tx, sp);
    m.ty = strokeMul(M.ty, sp);
    // This is 1/p in 16.16: a p of 0x20000, or 2, gives 0x8000, or a half.
    const int32_t inv = int32_t((int64_t(1) << 32) / p);
    const Matrix undo{inv, 0, 0, inv, 0, 0};
    Matrix_concat(&m, &undo);
    Rect_transformBounds(out, &m);
    return 0;
}
