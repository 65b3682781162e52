/* The mesh's path operations: points mapped into mesh units, each visible piece stored as a
 * segment in the column bucket of its top point with the current fills, line style and dash
 * phase, the dash advanced by the piece's length, and the joins between consecutive stroked
 * segments of a subpath shaped as the segments are made. */
#include "gellipse.h"
#include "gmesh.h"
#include "gpath.h"
#include "gstep.h"

static int32_t wsub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

/* The dash is on at the current phase: solid, or inside a drawn entry. */
static int dashOn(int32_t index) { return index < 0 || index % 2 == 1; }

/* The stroke runs through a vertex reached at this phase. A drawn entry that begins exactly
 * there follows a gap that ended with the segment before, whose outline is then already
 * closed: a join would add edges to points that segment never reaches and leave the outline
 * open (a streak to the row's end), so the next dash starts with its cap instead. */
static int drawnThrough(int32_t index, int32_t done) { return index < 0 || (index % 2 == 1 && done > 0); }

static void noteOutside(GMeshAa *m, int32_t x, int32_t y)
{
    const GClipRecord *c = m->clip;
    if (!m->needsClip && c && (x < c->inX0 || x > c->inX1 || y < c->inY0 || y > c->inY1))
        m->needsClip = 1;
}

static int stored(const GMeshAa *m) { return m->columnBuckets && m->clip; }

void GMesh_BucketSegment(GMeshAa *m, GSegment *s)
{
    int32_t c = s->topX >> 15;
    if (c < m->clipCol0)
        c = m->clipCol0;
    if (c > m->clipCol1)
        c = m->clipCol1;
    /* the grid holds one spare column on each side of the box */
    const int32_t last = m->colRight - m->colLeft;
    if (c < -1)
        c = -1;
    if (c > last)
        c = last;
    s->prev = NULL;
    s->next = m->columnBuckets[c].first;
    if (s->next)
        s->next->prev = s;
    m->columnBuckets[c].first = s;
}

int GMesh_MoveTo(GMeshAa *m, int32_t x, int32_t y)
{
    if (m->joinsActive) {
        GMesh_CloseJoin(m);
        m->subpathPending = 1;
    }
    /* the contour is counted after its closing join: the join shapes both records' outlines */
    if (m->hitTest)
        GPointInShape_ContourEnd(&m->hitTester);
    m->penX = x;
    m->penY = y;
    if (m->dashing) {
        m->dashRefX = x;
        m->dashRefY = y;
        GMesh_RestartDash(m);
    }
    int32_t mx, my;
    GMesh_MapPoint(m, x, y, &mx, &my);
    noteOutside(m, mx, my);
    GMesh_SetCurrentPoint(m, mx, my);
    return 1;
}

/* After a segment operation: the subpath's first segment noted, or the vertex at the pen shaped
 * between the segment before and the new one. (tx0, ty0) and (tx1, ty1) give the new segment's
 * directions at its start and end, user units. */
static void joinBookkeeping(GMeshAa *m, int drawing, int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1, int curve)
{
    if (!m->joinsActive)
        return;
    if (m->subpathPending) {
        m->startX = m->penX;
        m->startY = m->penY;
        m->subpathPending = 0;
        m->firstSegment = m->prevSegment = m->lastSegment;
        m->startTanX = tx0;
        m->startTanY = ty0;
    } else if (drawing && m->lastSegment && m->prevSegment && m->lastSegment->stroke && m->prevSegment->stroke) {
        GMesh_Join(m, m->prevX, m->prevY, m->penX, m->penY, tx0, ty0, m->prevSegment->stroke,
                   m->lastSegment->stroke);
    }
    m->prevSegment = m->lastSegment;
    if (m->lastSegment) {
        m->prevX = curve ? tx1 : m->penX;
        m->prevY = curve ? ty1 : m->penY;
    }
}

void GMesh_CloseJoin(GMeshAa *m)
{
    GSegment *first = m->firstSegment, *prev = m->prevSegment;
    if (m->joinsActive && first && prev && first != prev && first->stroke && prev->stroke &&
        drawnThrough(m->dashIndex, m->dashDone) && dashOn(first->stroke->dashIndex) && m->penX == m->startX &&
        m->penY == m->startY)
        GMesh_Join(m, m->prevX, m->prevY, m->startX, m->startY, m->startTanX, m->startTanY, prev->stroke,
                   first->stroke);
    m->prevSegment = m->firstSegment = NULL;
}

int GMesh_LineTo(GMeshAa *m, int32_t x, int32_t y)
{
    if (x == m->penX && y == m->penY)
        return 1;
    const int drawing = drawnThrough(m->dashIndex, m->dashDone);
    int32_t index = m->dashIndex, done = m->dashDone;
    if (m->dashing) {
        GMesh_AdvanceDash(m, GFix_Length(wsub(x, m->dashRefX), wsub(y, m->dashRefY)), &index, &done);
        m->dashRefX = x;
        m->dashRefY = y;
    }
    int32_t mx, my;
    GMesh_MapPoint(m, x, y, &mx, &my);
    int ok = 1;
    if (m->lineStyle == 0 && m->fill0 == m->fill1) {
        GMesh_SetCurrentPoint(m, mx, my);
    } else {
        if (m->hitTest) {
            m->lastSegment = GPointInShape_LineRecord(&m->hitTester, m->curX, m->curY, mx, my);
            GMesh_SetCurrentPoint(m, mx, my);
        } else {
            m->lastSegment = NULL;
            noteOutside(m, mx, my);
            ok = GMesh_AddLineSegment(m, mx, my);
        }
        joinBookkeeping(m, drawing, x, y, x, y, 0);
    }
    if (m->dashing) {
        m->dashIndex = index;
        m->dashDone = done;
    }
    m->penX = x;
    m->penY = y;
    if (m->hitTest && (m->lineStyle != 0 || m->fill0 != m->fill1))
        GPointInShape_SegmentEnd(&m->hitTester, m->lastSegment);
    return ok;
}

/* A curve's length in user units for the dash walk; its chord when it cannot be measured. */
static int32_t curveLength(const GMeshAa *m, const GPoint *points, int count)
{
    static const uint8_t quad[2] = {1, 4}, cubic[2] = {1, 3};
    GPath *path = GPath_Create(points, count, count == 3 ? quad : cubic, 2);
    int32_t length = path ? GPath_Length(path) : 0;
    GPath_Delete(path);
    if (!path)
        length = GFix_Length(wsub(points[count - 1].x, m->dashRefX), wsub(points[count - 1].y, m->dashRefY));
    return length;
}

/* The shared course of a quadratic (n = 3) or cubic (n = 4) given in user units: the points
 * after the current one. */
static int curveTo(GMeshAa *m, const GPoint *p, int n)
{
    const GPoint end = p[n - 2];
    if (end.x == m->penX && end.y == m->penY && m->joinsActive)
        m->prevSegment = NULL; /* a closed curve is joined to nothing before it */
    const int drawing = drawnThrough(m->dashIndex, m->dashDone);
    int32_t index = m->dashIndex, done = m->dashDone;
    if (m->dashing) {
        GPoint points[4] = {{m->dashRefX, m->dashRefY}, p[0], p[1], n == 4 ? p[2] : p[1]};
        GMesh_AdvanceDash(m, curveLength(m, points, n), &index, &done);
        m->dashRefX = end.x;
        m->dashRefY = end.y;
    }
    int32_t mx[3], my[3];
    for (int i = 0; i < n - 1; ++i)
        GMesh_MapPoint(m, p[i].x, p[i].y, &mx[i], &my[i]);
    int ok = 1;
    const int visible = m->lineStyle != 0 || m->fill0 != m->fill1;
    if (!visible) {
        GMesh_SetCurrentPoint(m, mx[n - 2], my[n - 2]);
    } else {
        if (m->hitTest) {
            m->lastSegment = n == 3 ? GPointInShape_QuadRecord(&m->hitTester, m->curX, m->curY, mx[0], my[0], mx[1], my[1])
                                    : GPointInShape_CubicRecord(&m->hitTester, m->curX, m->curY, mx[0], my[0], mx[1],
                                                                my[1], mx[2], my[2]);
            GMesh_SetCurrentPoint(m, mx[n - 2], my[n - 2]);
        } else {
            for (int i = 0; i < n - 1; ++i)
                noteOutside(m, mx[i], my[i]);
            m->lastSegment = NULL;
            ok = n == 3 ? GMesh_AddQuadSegment(m, mx[0], my[0], mx[1], my[1])
                        : GMesh_AddCubicSegment(m, mx[0], my[0], mx[1], my[1], mx[2], my[2]);
        }
    }
    if (m->dashing) {
        m->dashIndex = index;
        m->dashDone = done;
    }
    if (visible)
        joinBookkeeping(m, drawing, p[0].x, p[0].y, p[n - 3].x, p[n - 3].y, 1);
    m->penX = end.x;
    m->penY = end.y;
    if (m->hitTest && visible)
        GPointInShape_SegmentEnd(&m->hitTester, m->lastSegment);
    return ok;
}

int GMesh_QuadTo(GMeshAa *m, int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    if ((cx == m->penX && cy == m->penY) || (cx == x && cy == y))
        return GMesh_LineTo(m, x, y);
    const GPoint p[2] = {{cx, cy}, {x, y}};
    return curveTo(m, p, 3);
}

int GMesh_CubicTo(GMeshAa *m, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y)
{
    if ((c1x == m->penX && c1y == m->penY) || (c1x == c2x && c1y == c2y))
        return GMesh_QuadTo(m, c2x, c2y, x, y);
    if (c2x == x && c2y == y)
        return GMesh_QuadTo(m, c1x, c1y, x, y);
    const GPoint p[3] = {{c1x, c1y}, {c2x, c2y}, {x, y}};
    return curveTo(m, p, 4);
}

int GMesh_ArcTo(GMeshAa *m, int32_t rx, int32_t ry, int32_t rotation, int largeArc, int sweep, int32_t x, int32_t y)
{
    if (rx < 0)
        rx = rx == INT32_MIN ? INT32_MAX : -rx;
    if (ry < 0)
        ry = ry == INT32_MIN ? INT32_MAX : -ry;
    if (rx < 1 || ry < 1)
        return GMesh_LineTo(m, x, y);
    GPoint out[GELLIPSE_MAX_POINTS];
    int n = GEllipse_ArcToQuads(out, m->penX, m->penY, rx, ry, rotation, largeArc, sweep, x, y);
    int ok = 1;
    for (int i = 1; i + 1 < n; i += 2)
        ok &= GMesh_QuadTo(m, out[i].x, out[i].y, out[i + 1].x, out[i + 1].y);
    return ok;
}

int GMesh_AddLineSegment(GMeshAa *m, int32_t x, int32_t y)
{
    if (!stored(m)) {
        GMesh_SetCurrentPoint(m, x, y);
        return 1;
    }
    const GClipRecord *c = m->clip;
    uint16_t flags = 0;
    if (GClip_TestLine(c, m->curX, m->curY, x, y, &flags)) {
        GSegment *s = GSegment_NewLine(m->linePool, m->curX, m->curY, x, y, m->fill0, m->fill1, m->lineStyle,
                                       m->dashIndex, m->dashDone);
        if (!s)
            return m->curX == x && m->curY == y;
        m->lastSegment = s;
        GMesh_BucketSegment(m, s);
    } else if (m->fill0 != m->fill1 && y < c->clipY1) {
        /* a rejected line can only cross the vertical through the clip's left edge above the box */
        int v = 0;
        if (m->curX < x && m->curX < c->clipX0 && x >= c->clipX0)
            v = m->fill1 - m->fill0;
        else if (m->curX >= x && m->curX >= c->clipX0 && x < c->clipX0)
            v = m->fill0 - m->fill1;
        if (v)
            GMesh_AddLeftWinding(m, c->clipY0, (int16_t)v);
    }
    GMesh_SetCurrentPoint(m, x, y);
    return 1;
}

int GMesh_AddQuadSegment(GMeshAa *m, int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    if (!stored(m)) {
        GMesh_SetCurrentPoint(m, x, y);
        return 1;
    }
    if (m->needsClip) {
        uint16_t flags = 0;
        if (!GClip_TestQuad(m->clip, m->curX, m->curY, &cx, &cy, x, y, &flags)) {
            /* above the box (or closed): its crossing of the left edge's vertical still counts */
            if (flags & GCLIP_ABOVE) {
                const int ok = GMesh_AddLineSegment(m, cx, cy);
                return GMesh_AddLineSegment(m, x, y) & ok;
            }
            GMesh_SetCurrentPoint(m, x, y);
            return 1;
        }
    }
    GSegment *s = GSegment_NewQuad(m->quadPool, m->curX, m->curY, cx, cy, x, y, m->fill0, m->fill1, m->lineStyle,
                                   m->dashIndex, m->dashDone);
    if (!s)
        return 0;
    m->lastSegment = s;
    GMesh_BucketSegment(m, s);
    GMesh_SetCurrentPoint(m, x, y);
    return 1;
}

int GMesh_AddCubicSegment(GMeshAa *m, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y)
{
    if (!stored(m)) {
        GMesh_SetCurrentPoint(m, x, y);
        return 1;
    }
    if (m->needsClip) {
        uint16_t flags = 0;
        if (!GClip_TestCubic(m->clip, m->curX, m->curY, &c1x, &c1y, c2x, c2y, x, y, &flags)) {
            if (flags & GCLIP_ABOVE)
                return GMesh_AddLineSegment(m, x, y);
            GMesh_SetCurrentPoint(m, x, y);
            return 1;
        }
    }
    GSegment *s = GSegment_NewCubic(m->cubicPool, m->curX, m->curY, c1x, c1y, c2x, c2y, x, y, m->fill0, m->fill1,
                                    m->lineStyle, m->dashIndex, m->dashDone);
    if (!s)
        return 0;
    m->lastSegment = s;
    GMesh_BucketSegment(m, s);
    GMesh_SetCurrentPoint(m, x, y);
    return 1;
}

void GMesh_SetCurrentPoint(GMeshAa *m, int32_t x, int32_t y)
{
    m->curX = x;
    m->curY = y;
}
