/* Curves at rendering time: a quadratic or cubic is flattened when the rendering loop reaches
 * its top row, into line pieces of equal parameter length kept by topY in the curve's stepper;
 * each row steps the pieces that have begun and retires those that end. A stroked curve is
 * flattened in pen space and each piece continues the curve's stroke outline; the curved edges
 * of stroke outlines (round caps and joins) are flattened the same way into straight edges. */
#include "gmesh.h"
#include "gstep.h"

static int32_t mid(int32_t a, int32_t b) { return (int32_t)(((int64_t)a + b) >> 1); }

static int64_t bend(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    int64_t x = (int64_t)a - 2 * (int64_t)c + e, y = (int64_t)b - 2 * (int64_t)d + f;
    return (x < 0 ? -x : x) + (y < 0 ? -y : y);
}

static void releaseLine(GMeshAa *m, GSegment *s)
{
    GStrokeState_Delete(s->stroke, m->straightOutlinePool, m->curvedOutlinePool);
    s->stroke = NULL;
    GRecordPool_GiveB(m->linePool, s->stepper);
    s->stepper = NULL;
    GRecordPool_GiveA(m->linePool, s);
}

static void releasePieces(GMeshAa *m, GCurveStepper *st)
{
    GSegment *p = st->pieces.first;
    while (p) {
        GSegment *next = p->next;
        releaseLine(m, p);
        p = next;
    }
    st->pieces.first = st->pieces.last = st->pieces.cursor = NULL;
}

static GRecordPool *curvePool(const GMeshAa *m, const GSegment *s)
{
    return (s->flags & GSEG_KIND_MASK) == GSEG_QUAD ? m->quadPool : m->cubicPool;
}

static void releaseStepper(GMeshAa *m, GSegment *s)
{
    GCurveStepper *st = (GCurveStepper *)s->stepper;
    if (!st)
        return;
    releasePieces(m, st);
    GRecordPool *pool = curvePool(m, s);
    GMem_Set(st, 0, pool->sizeB);
    GRecordPool_GiveB(pool, st);
    s->stepper = NULL;
}

void GSegment_Release(GSegment *s, GMeshAa *m)
{
    if (!s)
        return;
    const int kind = s->flags & GSEG_KIND_MASK;
    if (kind != GSEG_QUAD && kind != GSEG_CUBIC) {
        releaseLine(m, s);
        return;
    }
    releaseStepper(m, s);
    GStrokeState_Delete(s->stroke, m->straightOutlinePool, m->curvedOutlinePool);
    s->stroke = NULL;
    GRecordPool_GiveA(curvePool(m, s), s);
}

/* clipY1 starts the last row drawn: a crossing anywhere in that row counts, or the winding a
 * shape carries in from the left stays on to the row's right end */
static int leftEntry(const GMeshAa *m, const GCutPoint *out)
{
    return out->x == m->clip->clipX0 && (int64_t)out->y < (int64_t)m->clip->clipY1 + 32768;
}

int GMesh_CutLeftWinding(GMeshAa *m, const GCutPoint *out, int32_t delta)
{
    return leftEntry(m, out) ? GMesh_AddLeftWinding(m, out->y, (int16_t)delta) : 0;
}

int GMesh_CutWindingNote(GMeshAa *m, const GCutPoint *out, int32_t delta)
{
    return leftEntry(m, out) ? GMesh_AddWindingNote(m, out->y, (int16_t)delta) : 0;
}

int GMesh_CutOutlineEdge(GMeshAa *m, GOutlineEdge *e)
{
    if (!m->needsClip || !m->clip)
        return 1;
    GCutPoint out;
    int32_t delta;
    const int keep = GClip_CutSegment(m->clip, (GSegment *)e, &out, &delta);
    GMesh_CutWindingNote(m, &out, delta);
    if (!keep)
        GOutlineEdge_Give(e, m->straightOutlinePool, m->curvedOutlinePool);
    return keep;
}

void GCurveStepper_InitQuad(GCurveStepper *st)
{
    GMem_Set(st, 0, sizeof *st);
    st->piece = GPiece_Fill;
}

void GCurveStepper_InitCubic(GCurveStepper *st)
{
    GMem_Set(st, 0, sizeof *st);
    st->piece = GPiece_FillCubic;
    st->cubic = 1;
}

/* The piece made and cut; null when it is empty, out of records or cut away. */
static GSegment *cutPiece(GMeshAa *m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int fillLeft, int fillRight,
                          int lineStyle)
{
    GSegment *p = GSegment_NewLine(m->linePool, x0, y0, x1, y1, fillLeft, fillRight, lineStyle, -1, 0);
    if (!p)
        return NULL;
    if (m->needsClip && m->clip) {
        GCutPoint out;
        int32_t delta;
        const int keep = GClip_CutSegment(m->clip, p, &out, &delta);
        GMesh_CutLeftWinding(m, &out, delta);
        if (!keep) {
            releaseLine(m, p);
            return NULL;
        }
    }
    return p;
}

/* Snapped to the sub-row grid with a new line stepper; flat when both ends share a sub-row. */
static void startPiece(GMeshAa *m, GSegment *p)
{
    /* a hit test counts the pieces where they lie: snapped pieces beside exact edges would leave
     * gaps in a closed outline that a ray slips through */
    if (m->hitTest)
        return;
    GRecordPool_GiveB(m->linePool, p->stepper);
    p->stepper = NULL;
    GSegment_Snap(p);
    GSegment_StartLine(m->linePool, p);
}

void GPiece_Fill(GCurveStepper *st, GMeshAa *m, void *, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int fillLeft,
                 int fillRight, int lineStyle)
{
    GSegment *p = cutPiece(m, x0, y0, x1, y1, fillLeft, fillRight, lineStyle);
    if (!p)
        return;
    if (p->lineStyle && p->stroke)
        GStroke_Segment(p->stroke, m, p);
    startPiece(m, p);
    GCurveStepper_InsertPiece(&st->pieces, p);
}

/* The device end of a pen-space point, when the curve was flattened in pen space. */
static int penSpace(const GMeshAa *m) { return m->penMatrix && m->penInverse; }

void GPiece_Stroked(GCurveStepper *st, GMeshAa *m, void *data, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int fillLeft, int fillRight, int)
{
    GStrokeState *stroke = (GStrokeState *)data;
    if (!m || !stroke)
        return;
    const int32_t dx = (int32_t)((uint32_t)x1 - (uint32_t)x0), dy = (int32_t)((uint32_t)y1 - (uint32_t)y0);
    int32_t ex = x1, ey = y1;
    if (penSpace(m)) {
        GMatrix_MapPoint(m->penMatrix, x1, y1, &ex, &ey);
    } else {
        st->lastX = x0;
        st->lastY = y0;
    }
    GStroke_Piece(stroke, m, st->lastX, st->lastY, ex, ey, dx, dy);
    if (fillLeft != fillRight) {
        /* the fill follows the same pieces, in device units */
        GSegment *p = cutPiece(m, st->lastX, st->lastY, ex, ey, fillLeft, fillRight, 0);
        if (p) {
            if (!st->cubic)
                startPiece(m, p);
            GCurveStepper_InsertPiece(&st->pieces, p);
        }
    }
    st->lastX = ex;
    st->lastY = ey;
}

void GPiece_Outline(GCurveStepper *st, GMeshAa *m, void *, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int sideA,
                    int sideB, int)
{
    GOutlineEdge *e = GOutlineEdge_NewLine(m->straightOutlinePool, x0, y0, x1, y1, sideA, sideB);
    if (!e)
        return;
    if (!GMesh_CutOutlineEdge(m, e))
        return;
    if (!m->hitTest) {
        GRecordPool_GiveB(m->straightOutlinePool, e->stepper);
        e->stepper = NULL;
        GSegment_Snap((GSegment *)e);
        GOutlineEdge_StartLine(m->straightOutlinePool, e);
    }
    GCurveStepper_InsertPiece(&st->pieces, (GSegment *)e);
}

void GPiece_FillCubic(GCurveStepper *st, GMeshAa *m, void *, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int fillLeft, int fillRight, int lineStyle)
{
    GSegment *p = cutPiece(m, x0, y0, x1, y1, fillLeft, fillRight, lineStyle);
    if (p)
        GCurveStepper_InsertPiece(&st->pieces, p);
}

static void mapped(const GMatrix *matrix, int32_t x, int32_t y, int32_t *mx, int32_t *my)
{
    if (matrix && !GMatrix_IsIdentity(matrix)) {
        GMatrix_MapPoint(matrix, x, y, mx, my);
    } else {
        *mx = x;
        *my = y;
    }
}

enum { STACK_X = 0, STACK_Y = 1, STACK_LEVEL = 2 };

void GSegment_FlattenQuad(GCurveStepper *st, GMeshAa *m, const GMatrix *matrix, int32_t x0, int32_t y0, int32_t cx,
                          int32_t cy, int32_t x2, int32_t y2, void *data, int fillLeft, int fillRight, int lineStyle)
{
    if (!m || !st)
        return;
    const int depth = GFlatten_Depth(bend(x0, y0, cx, cy, x2, y2));
    if (matrix) {
        st->lastX = x0;
        st->lastY = y0;
    }
    if (depth == 0) {
        int32_t ax, ay, bx, by;
        mapped(matrix, x0, y0, &ax, &ay);
        mapped(matrix, x2, y2, &bx, &by);
        st->piece(st, m, data, ax, ay, bx, by, fillLeft, fillRight, lineStyle);
    } else {
        int32_t(*s)[3] = (int32_t(*)[3])m->flattenStack;
        if (!s)
            return;
        mapped(matrix, x2, y2, &s[0][STACK_X], &s[0][STACK_Y]);
        mapped(matrix, cx, cy, &s[1][STACK_X], &s[1][STACK_Y]);
        mapped(matrix, x0, y0, &s[2][STACK_X], &s[2][STACK_Y]);
        s[0][STACK_LEVEL] = s[1][STACK_LEVEL] = s[2][STACK_LEVEL] = 0;
        int t = 2;
        while (t > 0) {
            if (s[t][STACK_LEVEL] < depth) {
                /* the top curve (start on top) split in two: its first half on top */
                const int32_t p0x = s[t][0], p0y = s[t][1], p1x = s[t - 1][0], p1y = s[t - 1][1];
                const int32_t p2x = s[t - 2][0], p2y = s[t - 2][1], level = s[t][STACK_LEVEL] + 1;
                const int32_t l1x = mid(p0x, p1x), l1y = mid(p0y, p1y), r1x = mid(p1x, p2x), r1y = mid(p1y, p2y);
                s[t - 1][0] = r1x, s[t - 1][1] = r1y;
                s[t][0] = mid(l1x, r1x), s[t][1] = mid(l1y, r1y), s[t][STACK_LEVEL] = level;
                s[t + 1][0] = l1x, s[t + 1][1] = l1y;
                s[t + 2][0] = p0x, s[t + 2][1] = p0y, s[t + 2][STACK_LEVEL] = level;
                t += 2;
            } else {
                st->piece(st, m, data, s[t][0], s[t][1], s[t - 2][0], s[t - 2][1], fillLeft, fillRight, lineStyle);
                st->piece(st, m, data, s[t - 2][0], s[t - 2][1], s[t - 4][0], s[t - 4][1], fillLeft, fillRight,
                          lineStyle);
                t -= 4;
            }
        }
    }
    /* a curve flattened in pen space is closed exactly at its end */
    if (matrix && (st->lastX != x2 || st->lastY != y2) && fillLeft != fillRight)
        GPiece_Fill(st, m, NULL, st->lastX, st->lastY, x2, y2, fillLeft, fillRight, 0);
}

void GSegment_FlattenCubic(GSegment *seg, GMeshAa *m)
{
    GCurveStepper *st = (GCurveStepper *)seg->stepper;
    if (!m || !st)
        return;
    const GCubicSegment *c = (const GCubicSegment *)seg;
    int32_t p[8] = {seg->x0, c->y0, seg->x1, seg->y1, c->x2, c->y2, c->x3, c->y3};
    /* a stroked cubic is flattened in pen space; its pieces come back to device units */
    const int pen = st->piece == GPiece_Stroked && penSpace(m);
    if (pen) {
        st->lastX = p[0];
        st->lastY = p[1];
        for (int i = 0; i < 4; ++i)
            GMatrix_MapPoint(m->penInverse, p[2 * i], p[2 * i + 1], &p[2 * i], &p[2 * i + 1]);
    }
    const int64_t m1 = bend(p[0], p[1], p[2], p[3], p[4], p[5]), m2 = bend(p[2], p[3], p[4], p[5], p[6], p[7]);
    const int depth = GFlatten_Depth(m1 > m2 ? m1 : m2);
    const int fl = seg->fillLeft, fr = seg->fillRight, style = seg->lineStyle;
    int32_t(*s)[3] = (int32_t(*)[3])m->flattenStack;
    if (depth == 0) {
        st->piece(st, m, seg->stroke, p[0], p[1], p[6], p[7], fl, fr, style);
    } else if (s) {
        for (int i = 0; i < 4; ++i) {
            s[i][0] = p[6 - 2 * i];
            s[i][1] = p[7 - 2 * i];
            s[i][STACK_LEVEL] = 0;
        }
        int t = 3;
        while (t > 0) {
            if (s[t][STACK_LEVEL] < depth) {
                const int32_t level = s[t][STACK_LEVEL] + 1;
                int32_t x[4], y[4];
                for (int i = 0; i < 4; ++i)
                    x[i] = s[t - i][0], y[i] = s[t - i][1];
                const int32_t ax = mid(x[0], x[1]), ay = mid(y[0], y[1]), bx = mid(x[1], x[2]), by = mid(y[1], y[2]);
                const int32_t cx = mid(x[2], x[3]), cy = mid(y[2], y[3]);
                const int32_t abx = mid(ax, bx), aby = mid(ay, by), bcx = mid(bx, cx), bcy = mid(by, cy);
                /* bottom to top: P3, C, BC, M | AB, A, P0 */
                s[t - 2][0] = cx, s[t - 2][1] = cy;
                s[t - 1][0] = bcx, s[t - 1][1] = bcy;
                s[t][0] = mid(abx, bcx), s[t][1] = mid(aby, bcy), s[t][STACK_LEVEL] = level;
                s[t + 1][0] = abx, s[t + 1][1] = aby;
                s[t + 2][0] = ax, s[t + 2][1] = ay;
                s[t + 3][0] = x[0], s[t + 3][1] = y[0], s[t + 3][STACK_LEVEL] = level;
                t += 3;
            } else {
                st->piece(st, m, seg->stroke, s[t][0], s[t][1], s[t - 3][0], s[t - 3][1], fl, fr, style);
                st->piece(st, m, seg->stroke, s[t - 3][0], s[t - 3][1], s[t - 6][0], s[t - 6][1], fl, fr, style);
                t -= 6;
            }
        }
    }
    /* the fill is closed exactly at the curve's end */
    if (pen && fl != fr && (st->lastX != c->x3 || st->lastY != c->y3))
        GPiece_FillCubic(st, m, NULL, st->lastX, st->lastY, c->x3, c->y3, fl, fr, 0);
}

static GCurveStepper *takeStepper(GSegment *s, GMeshAa *m)
{
    releaseStepper(m, s);
    GCurveStepper *st = (GCurveStepper *)GRecordPool_TakeB(curvePool(m, s));
    s->stepper = st;
    return st;
}

/* The curve's stroke around its flattening: the piece opened at the start (unless a join or an
 * earlier dash opened it), the pieces' sides added as they come, and the end closed by a cap,
 * or joined to the points a join gave it. (x0, y0) to (x1, y1) is the first leg, (x2, y2) to
 * (x3, y3) the last. */
typedef struct {
    int32_t endShaped, endLeftX, endLeftY, endRightX, endRightY;
} GSavedEnd;

static void strokeBefore(GStrokeState *st, GMeshAa *m, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         GSavedEnd *saved)
{
    m->dashesWalked = 0;
    if (!st->open && (st->dashIndex < 0 || st->dashIndex % 2 == 1)) {
        int32_t ox, oy;
        GMesh_PenOffsetXf(m, x0, y0, x1, y1, &ox, &oy);
        GStroke_OpenClose(st, m, 1, x0, y0, ox, oy);
    }
    saved->endShaped = st->endShaped;
    saved->endLeftX = st->endLeftX, saved->endLeftY = st->endLeftY;
    saved->endRightX = st->endRightX, saved->endRightY = st->endRightY;
    st->endShaped = 0;
}

static void strokeAfter(GStrokeState *st, GMeshAa *m, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                        const GSavedEnd *saved)
{
    st->endShaped = saved->endShaped;
    st->endLeftX = saved->endLeftX, st->endLeftY = saved->endLeftY;
    st->endRightX = saved->endRightX, st->endRightY = saved->endRightY;
    int32_t ox, oy;
    GMesh_PenOffsetXf(m, x2, y2, x3, y3, &ox, &oy);
    if (st->open && !st->endShaped) {
        GStroke_OpenClose(st, m, 0, x3, y3, ox, oy);
        return;
    }
    if (!st->open && st->endShaped)
        GStroke_OpenClose(st, m, 1, x3, y3, ox, oy);
    if (st->endShaped) {
        GStroke_AddEdge(st, m, st->leftEndX, st->leftEndY, st->endLeftX, st->endLeftY, 1, 0);
        GStroke_AddEdge(st, m, st->rightEndX, st->rightEndY, st->endRightX, st->endRightY, 0, 1);
    }
}

/* A curve with a visible line style and a stroke state is stroked as it is flattened. */
static int stroked(const GSegment *s, const GMeshAa *m)
{
    const GLineStyle *style =
        m->lineStyles && s->lineStyle < m->lineStyleCount ? m->lineStyles[s->lineStyle] : NULL;
    return style && style->width != 0 && style->colour[3] != 0;
}

void GSegment_StartQuad(GSegment *s, GMeshAa *m)
{
    GCurveStepper *st = takeStepper(s, m);
    if (!st)
        return;
    GCurveStepper_InitQuad(st);
    const GQuadSegment *q = (const GQuadSegment *)s;
    if (!stroked(s, m)) {
        GSegment_FlattenQuad(st, m, NULL, s->x0, q->y0, s->x1, s->y1, q->x2, q->y2, NULL, s->fillLeft, s->fillRight,
                             s->lineStyle);
        return;
    }
    if (!s->stroke)
        return;
    st->piece = GPiece_Stroked;
    GSavedEnd saved;
    strokeBefore(s->stroke, m, s->x0, q->y0, s->x1, s->y1, &saved);
    GSegment_FlattenQuad(st, m, penSpace(m) ? m->penInverse : NULL, s->x0, q->y0, s->x1, s->y1, q->x2, q->y2,
                         s->stroke, s->fillLeft, s->fillRight, s->lineStyle);
    strokeAfter(s->stroke, m, s->x1, s->y1, q->x2, q->y2, &saved);
}

void GSegment_StartCubic(GSegment *s, GMeshAa *m)
{
    GCurveStepper *st = takeStepper(s, m);
    if (!st)
        return;
    GCurveStepper_InitCubic(st);
    if (!stroked(s, m)) {
        GSegment_FlattenCubic(s, m);
        return;
    }
    if (!s->stroke)
        return;
    const GCubicSegment *c = (const GCubicSegment *)s;
    st->piece = GPiece_Stroked;
    GSavedEnd saved;
    strokeBefore(s->stroke, m, s->x0, c->y0, s->x1, s->y1, &saved);
    GSegment_FlattenCubic(s, m);
    strokeAfter(s->stroke, m, c->x2, c->y2, c->x3, c->y3, &saved);
}

void GOutlineEdge_StartCurve(GOutlineEdge *e, GMeshAa *m)
{
    GCurveStepper *st = (GCurveStepper *)e->stepper;
    if (st) {
        /* a curved edge's old pieces go back before it is flattened again */
        GOutlineEdge *piece = (GOutlineEdge *)st->pieces.first;
        while (piece) {
            GOutlineEdge *after = piece->next;
            GOutlineEdge_Give(piece, m->straightOutlinePool, m->curvedOutlinePool);
            piece = after;
        }
        GMem_Set(st, 0, m->curvedOutlinePool->sizeB);
        GRecordPool_GiveB(m->curvedOutlinePool, st);
        e->stepper = NULL;
    }
    st = (GCurveStepper *)GRecordPool_TakeB(m->curvedOutlinePool);
    if (!st)
        return;
    GCurveStepper_InitQuad(st);
    st->piece = GPiece_Outline;
    e->stepper = st;
    const GQuadOutlineEdge *q = (const GQuadOutlineEdge *)e;
    GSegment_FlattenQuad(st, m, NULL, q->topX, q->topY, q->x1, q->y1, q->x2, q->y2, NULL, q->fillLeft, q->fillRight,
                         0);
}

int GOutlineEdge_StepCurvePieces(GCurveStepper *st, GMeshAa *m, int32_t row)
{
    GOutlineEdge *p = (GOutlineEdge *)st->pieces.first;
    if (!p)
        return 0;
    while (p && row >= (p->topY >> 15)) {
        GOutlineEdge *next = p->next;
        GOutlineEdge_StepRow(p, m, row);
        if (row >= (p->y1 >> 15)) {
            if (p->prev)
                p->prev->next = p->next;
            else
                st->pieces.first = (GSegment *)p->next;
            if (p->next)
                p->next->prev = p->prev;
            else
                st->pieces.last = (GSegment *)p->prev;
            st->pieces.cursor = st->pieces.first;
            p->next = p->prev = NULL;
            GOutlineEdge_Give(p, m->straightOutlinePool, m->curvedOutlinePool);
        }
        p = next;
    }
    return st->pieces.first != NULL;
}

int GOutlineEdge_StepCurveRow(GOutlineEdge *e, GMeshAa *m, int32_t row)
{
    GCurveStepper *st = (GCurveStepper *)e->stepper;
    return !st || !GOutlineEdge_StepCurvePieces(st, m, row);
}

void GOutlineEdge_Release(GOutlineEdge *e, GMeshAa *m)
{
    GOutlineEdge_Give(e, m->straightOutlinePool, m->curvedOutlinePool);
}

int GCurveStepper_StepRow(GCurveStepper *st, GMeshAa *m, int32_t row)
{
    GSegment *p = st->pieces.first;
    while (p && row >= (p->topY >> 15)) {
        GSegment *next = p->next;
        /* a piece gets its stepper on its first row (or on the first row it is met) */
        if (!p->stepper)
            startPiece(m, p);
        GSegment_StepRow(p, m, row);
        if (row >= (p->y1 >> 15)) {
            if (p->prev)
                p->prev->next = p->next;
            else
                st->pieces.first = p->next;
            if (p->next)
                p->next->prev = p->prev;
            else
                st->pieces.last = p->prev;
            st->pieces.cursor = st->pieces.first;
            releaseLine(m, p);
        }
        p = next;
    }
    return st->pieces.first != NULL;
}

int GSegment_StepCurveRow(GSegment *s, GMeshAa *m, int32_t row)
{
    GCurveStepper *st = (GCurveStepper *)s->stepper;
    if (!st)
        return 0;
    return !GCurveStepper_StepRow(st, m, row);
}
