/*
 * Tests one point against a shape by summing signed edge crossings instead of filling pixels.
 * After Init and Start, the caller requests a record per segment, passes it to SegmentEnd and
 * closes each contour with ContourEnd, whose answer covers everything counted since Start.
 * Segments out of reach are dropped before any pool is touched; process splits curves into
 * straight pieces, counts the crossings and releases the record. The mesh supplies the pools,
 * fills and line style, so it must stay valid while records are held.
 */
#include "gpointinshape.h"

#include "gmesh.h"
#include "gstep.h"

int32_t GHit_Crossing(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t s0, uint16_t s1)
{
    if (y0 == y1)
        return 0;
    // The sign follows the direction: with s0 = 1 and s1 = 0, an edge from (0,0) to (10,10) gives
    // 1 for the point (5,4), since its x in row 4 is 4, and the same edge stored upward gives -1.
    int32_t r = y0 < y1 ? (int32_t)s0 - s1 : (int32_t)s1 - s0;
    // The lower end is excluded, so two edges that meet at y = 10 do not both count for a point in
    // that row.
    if (!((y0 < y1 ? y0 : y1) <= y && y < (y0 < y1 ? y1 : y0)))
        return 0;
    if (x >= x0 && x >= x1)
        return r;
    if (x < (x0 < x1 ? x0 : x1))
        return 0;
    /* the edge's x in the point's row, in 64 bits: no Q15 ratio of a long edge loses it */
    int64_t xr = (int64_t)x0 + ((int64_t)x1 - x0) * ((int64_t)y - y0) / ((int64_t)y1 - y0);
    return x < xr ? 0 : r;
}

void GPointInShape_Init(GPointInShape *t)
{
    GMem_Set(t, 0, sizeof *t);
}

void GPointInShape_Start(GPointInShape *t, GMeshAa *mesh, int32_t x, int32_t y, int fillRule)
{
    // The margins are not set here; Init zeroes them, and values stored later survive each Start.
    t->mesh = mesh;
    t->x = x;
    t->y = y;
    t->fillRule = fillRule;
    t->winding = t->strokeHits = 0;
    t->firstRecord = t->lastRecord = NULL;
}

/* Whether a segment with these points can matter to the ray at all. */
static int reaches(const GPointInShape *t, const int32_t *xy, int n)
{
    // Control points are included because a curve stays within their hull, so these bounds can
    // only be too wide. The 64-bit type keeps the margin sums from overflowing.
    int64_t ymin = xy[1], ymax = xy[1], xmin = xy[0];
    for (int i = 1; i < n; ++i) {
        if (xy[2 * i + 1] < ymin)
            ymin = xy[2 * i + 1];
        if (xy[2 * i + 1] > ymax)
            ymax = xy[2 * i + 1];
        if (xy[2 * i] < xmin)
            xmin = xy[2 * i];
    }
    return !(t->y >= ymax + t->marginY || t->y < ymin - t->marginY || xmin - t->marginX >= t->x);
}

/* The line style a record of the mesh gets: the selected one, whose outline the record builds. */
static int recordStyle(const GMeshAa *m) { return m->lineStyle; }

GSegment *GPointInShape_LineRecord(GPointInShape *t, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    GMeshAa *m = t->mesh;
    const int32_t xy[4] = {x0, y0, x1, y1};
    if (!m || !m->linePool || !reaches(t, xy, 2))
        return NULL;
    return GSegment_NewLine(m->linePool, x0, y0, x1, y1, m->fill0, m->fill1, recordStyle(m), m->dashIndex,
                            m->dashDone);
}

GSegment *GPointInShape_QuadRecord(GPointInShape *t, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2,
                                   int32_t y2)
{
    GMeshAa *m = t->mesh;
    const int32_t xy[6] = {x0, y0, cx, cy, x2, y2};
    if (!m || !m->quadPool || !reaches(t, xy, 3))
        return NULL;
    return GSegment_NewQuad(m->quadPool, x0, y0, cx, cy, x2, y2, m->fill0, m->fill1, recordStyle(m), m->dashIndex,
                            m->dashDone);
}

GSegment *GPointInShape_CubicRecord(GPointInShape *t, int32_t x0, int32_t y0, int32_t c1x, int32_t c1y, int32_t c2x,
                                    int32_t c2y, int32_t x3, int32_t y3)
{
    GMeshAa *m = t->mesh;
    const int32_t xy[8] = {x0, y0, c1x, c1y, c2x, c2y, x3, y3};
    if (!m || !m->cubicPool || !reaches(t, xy, 4))
        return NULL;
    return GSegment_NewCubic(m->cubicPool, x0, y0, c1x, c1y, c2x, c2y, x3, y3, m->fill0, m->fill1, recordStyle(m),
                             m->dashIndex, m->dashDone);
}

void GPointInShape_CountOutline(GPointInShape *t, GStrokeState *stroke)
{
    GMeshAa *m = t->mesh;
    for (GOutlineEdge *e = stroke ? stroke->first : NULL; e; e = e->next) {
        if ((e->flags & GSEG_KIND_MASK) != GSEG_QUAD) {
            t->strokeHits += GHit_Crossing(t->x, t->y, e->topX, e->topY, e->x1, e->y1, e->fillLeft, e->fillRight);
            continue;
        }
        /* a curved edge counts by the straight pieces the renderer would step */
        GOutlineEdge_StartCurve(e, m);
        const GCurveStepper *st = (const GCurveStepper *)e->stepper;
        for (const GSegment *p = st ? st->pieces.first : NULL; p; p = p->next)
            t->strokeHits += GHit_Crossing(t->x, t->y, p->topX, p->topY, p->x1, p->y1, p->fillLeft, p->fillRight);
    }
}

/* Counts one record and gives it back to its pool. */
static void process(GPointInShape *t, GSegment *s)
{
    // Saved because the stroker and curve steppers read the mesh; both fields are put back at the
    // end for the segments that follow.
    GMeshAa *m = t->mesh;
    /* nothing is cut against the clip box while testing */
    const int32_t needsClip = m->needsClip;
    const uint16_t lineStyle = m->lineStyle;
    m->needsClip = 0;
    m->lineStyle = s->lineStyle; /* the stroker shapes the record by its own style */
    const int kind = s->flags & GSEG_KIND_MASK;
    if (kind == GSEG_LINE) {
        t->winding += GHit_Crossing(t->x, t->y, s->topX, s->topY, s->x1, s->y1, s->fillLeft, s->fillRight);
        if (s->lineStyle && s->stroke)
            GStroke_Segment(s->stroke, m, s);
    } else if (kind == GSEG_QUAD || kind == GSEG_CUBIC) {
        if (kind == GSEG_QUAD)
            GSegment_StartQuad(s, m);
        else
            GSegment_StartCubic(s, m);
        const GCurveStepper *st = (const GCurveStepper *)s->stepper;
        for (const GSegment *p = st ? st->pieces.first : NULL; p; p = p->next)
            t->winding += GHit_Crossing(t->x, t->y, p->topX, p->topY, p->x1, p->y1, p->fillLeft, p->fillRight);
    }
    // Outline edges hang off the record's stroke state, so they must be counted before the
    // release.
    if (s->lineStyle && s->stroke)
        GPointInShape_CountOutline(t, s->stroke);
    GSegment_Release(s, m);
    m->needsClip = needsClip;
    m->lineStyle = lineStyle;
}

void GPointInShape_SegmentEnd(GPointInShape *t, GSegment *segment)
{
    if (!segment)
        return;
    // For segments A, B, C: A becomes both first and last, B only replaces last, and the arrival
    // of C processes B. ContourEnd then processes C and finally A.
    if (t->firstRecord != t->lastRecord && t->lastRecord)
        process(t, t->lastRecord);
    t->lastRecord = segment;
    if (!t->firstRecord)
        t->firstRecord = segment;
}

int GPointInShape_ContourEnd(GPointInShape *t)
{
    if (t->lastRecord && t->lastRecord != t->firstRecord)
        process(t, t->lastRecord);
    if (t->firstRecord)
        process(t, t->firstRecord);
    t->firstRecord = t->lastRecord = NULL;
    // A non-zero stroke sum decides before the fill rule is consulted. Neither sum is reset, so
    // later contours add to both.
    if (t->strokeHits != 0)
        return 1;
    return t->fillRule == 1 ? t->winding != 0 : (t->winding & 1);
}

void GPointInShape_Finish(GPointInShape *t)
{
    // Run for its release of the held records; the answer is dropped.
    if (t->mesh && (t->firstRecord || t->lastRecord))
        GPointInShape_ContourEnd(t);
    t->firstRecord = t->lastRecord = NULL;
}
