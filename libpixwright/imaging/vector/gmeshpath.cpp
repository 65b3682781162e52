/* The mesh's path operations and its rendering of fills: edges filed by their top row, cut
 * against the clip box and stepped row by row into the cell grid, then each pixel's sixteen
 * samples resolved to fill styles and painted, whole runs through the style's span routine. */
#include <string.h>

#include "gellipse.h"
#include "gmesh.h"
#include "gstep.h"

int GMesh_StrokePoint(GMeshAa *mesh, int32_t x, int32_t y);

static void toMesh(const GMeshAa *m, int32_t x, int32_t y, int32_t *mx, int32_t *my) { GMesh_MapPoint(m, x, y, mx, my); }

static int addLine(GMeshAa *m, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (m->hitTest) {
        GPointInShape_SegmentEnd(&m->hitTester, GPointInShape_LineRecord(&m->hitTester, x0, y0, x1, y1));
        return 1;
    }
    if (m->fill0 == m->fill1 || !m->rowBuckets || !m->clip)
        return 1;
    GSegment *s = GSegment_NewLine(m->linePool, x0, y0, x1, y1, m->fill0, m->fill1, 0, -1, 0);
    if (!s)
        return !(x0 != x1 || y0 != y1);
    if (!GMesh_BucketRow(m, s, 0))
        GRecordPool_GiveA(m->linePool, s);
    return 1;
}

int GMesh_BucketRow(GMeshAa *m, GSegment *s, int32_t margin)
{
    if (!m || !s || !m->rowBuckets || !m->clip)
        return 0;
    int32_t rowFirst = m->clip->clipY0 >> 15, rowLast = m->clip->clipY1 >> 15;
    int32_t row = (int32_t)(((int64_t)s->topY - margin) >> 15);
    if (row > rowLast)
        return 0;
    if (row < rowFirst)
        row = rowFirst;
    int32_t rows = m->rowBottom - m->rowTop + 2;
    if (row < 0 || row >= rows)
        return 0;
    s->next = m->rowBuckets[row].first;
    s->prev = NULL;
    m->rowBuckets[row].first = s;
    return 1;
}

int GMesh_MoveTo(GMeshAa *m, int32_t x, int32_t y)
{
    int ok = GMesh_FlushStroke(m);
    if (m->hitTest)
        GPointInShape_ContourEnd(&m->hitTester);
    if (m->lineStyle && m->dashing)
        GMesh_RestartDash(m);
    ok &= GMesh_StrokePoint(m, x, y);
    toMesh(m, x, y, &m->curX, &m->curY);
    m->penX = m->startX = x;
    m->penY = m->startY = y;
    return ok;
}

int GMesh_LineTo(GMeshAa *m, int32_t x, int32_t y)
{
    int32_t mx, my;
    toMesh(m, x, y, &mx, &my);
    int ok = addLine(m, m->curX, m->curY, mx, my) & GMesh_StrokePoint(m, x, y);
    m->curX = mx;
    m->curY = my;
    m->penX = x;
    m->penY = y;
    return ok;
}

typedef struct {
    GMeshAa *mesh;
    int ok;
} PieceSink;

static void strokePiece(void *context, int32_t, int32_t, int32_t x1, int32_t y1)
{
    PieceSink *sink = (PieceSink *)context;
    if (!GMesh_StrokePoint(sink->mesh, x1, y1))
        sink->ok = 0;
    GMesh_MarkStrokePoint(sink->mesh, 1);
}

int GMesh_AddLineSegment(GMeshAa *m, int32_t x, int32_t y)
{
    const int ok = addLine(m, m->curX, m->curY, x, y);
    m->curX = x;
    m->curY = y;
    return ok;
}

void GMesh_SetCurrentPoint(GMeshAa *m, int32_t x, int32_t y)
{
    m->curX = x;
    m->curY = y;
}

static int fileCurve(GMeshAa *m, GSegment *s);

int GMesh_AddQuadSegment(GMeshAa *m, int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    int ok = 1;
    if (m->hitTest)
        GPointInShape_SegmentEnd(&m->hitTester, GPointInShape_QuadRecord(&m->hitTester, m->curX, m->curY, cx, cy, x, y));
    else if (m->fill0 != m->fill1 && m->rowBuckets && m->clip)
        ok = fileCurve(m, GSegment_NewQuad(m->quadPool, m->curX, m->curY, cx, cy, x, y, m->fill0, m->fill1, 0, -1, 0));
    m->curX = x;
    m->curY = y;
    return ok;
}

int GMesh_AddCubicSegment(GMeshAa *m, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y)
{
    int ok = 1;
    if (m->hitTest)
        GPointInShape_SegmentEnd(&m->hitTester,
                                 GPointInShape_CubicRecord(&m->hitTester, m->curX, m->curY, c1x, c1y, c2x, c2y, x, y));
    else if (m->fill0 != m->fill1 && m->rowBuckets && m->clip)
        ok = fileCurve(m, GSegment_NewCubic(m->cubicPool, m->curX, m->curY, c1x, c1y, c2x, c2y, x, y, m->fill0,
                                            m->fill1, 0, -1, 0));
    m->curX = x;
    m->curY = y;
    return ok;
}

/* A curve is filed whole by its top row and flattened when the rendering reaches it. */
static int fileCurve(GMeshAa *m, GSegment *s)
{
    if (!s)
        return 0;
    if (!GMesh_BucketRow(m, s, 0))
        GSegment_Release(s, m);
    return 1;
}

int GMesh_QuadTo(GMeshAa *m, int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    int32_t mcx, mcy, mx, my;
    toMesh(m, cx, cy, &mcx, &mcy);
    toMesh(m, x, y, &mx, &my);
    PieceSink sink = {m, 1};
    sink.ok &= GMesh_AddQuadSegment(m, mcx, mcy, mx, my);
    if (m->lineStyle)
        GFlatten_Quad(m->penX, m->penY, cx, cy, x, y, strokePiece, &sink), GMesh_MarkStrokePoint(m, 0);
    m->curX = mx;
    m->curY = my;
    m->penX = x;
    m->penY = y;
    return sink.ok;
}

int GMesh_CubicTo(GMeshAa *m, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y)
{
    int32_t a, b, c, d, mx, my;
    toMesh(m, c1x, c1y, &a, &b);
    toMesh(m, c2x, c2y, &c, &d);
    toMesh(m, x, y, &mx, &my);
    PieceSink sink = {m, 1};
    sink.ok &= GMesh_AddCubicSegment(m, a, b, c, d, mx, my);
    if (m->lineStyle)
        GFlatten_Cubic(m->penX, m->penY, c1x, c1y, c2x, c2y, x, y, strokePiece, &sink), GMesh_MarkStrokePoint(m, 0);
    m->curX = mx;
    m->curY = my;
    m->penX = x;
    m->penY = y;
    return sink.ok;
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

static void releaseChain(GMeshAa *m, GSegment *s)
{
    while (s) {
        GSegment *next = s->next;
        GSegment_Release(s, m);
        s = next;
    }
}

void GMesh_FreeStrokeLayers(GMeshAa *m)
{
    const int32_t rows = m->rowBottom - m->rowTop + 2;
    while (GStrokeLayer *layer = m->strokeLayers) {
        m->strokeLayers = layer->next;
        for (int32_t r = 0; layer->rows && r < rows; ++r)
            releaseChain(m, layer->rows[r].first);
        GMem_Free(layer->rows);
        GMem_Free(layer);
    }
    m->strokeBuckets = NULL;
}

void GMesh_DropShape(GMeshAa *m)
{
    if (m->strokePath)
        m->strokePath->count = 0;
    if (!m->rowBuckets)
        return;
    int32_t rows = m->rowBottom - m->rowTop + 2;
    for (int32_t r = 0; r < rows; ++r) {
        releaseChain(m, m->rowBuckets[r].first);
        m->rowBuckets[r].first = NULL;
    }
    GMesh_FreeStrokeLayers(m);
    GMem_Set(m->leftWinding, 0, (size_t)rows * 4 * sizeof(int16_t));
}

int GMesh_SelectOddFill(const GMeshAa *m, int value)
{
    return (value & 1) && m->fillCount >= 2 ? 1 : -1;
}

int GMesh_SelectNonZeroFill(const GMeshAa *m, int value)
{
    return value != 0 && m->fillCount >= 2 ? 1 : -1;
}

int GMesh_SelectIndexFill(const GMeshAa *m, int value)
{
    if (value == 0 || m->fillCount < 2)
        return -1;
    int index = value < 0 ? -value : value;
    return index < m->fillCount - 1 ? index : m->fillCount - 1;
}

static void renderPass(GMeshAa *m, GBitmap *bm, GSegmentBucket *buckets, uint16_t (*counts)[2]);

int GMesh_Render(GMeshAa *m, GBitmap *bm)
{
    if (m->hitTest) {
        /* the open stroke's outline is counted as it is made */
        GMesh_FlushStroke(m);
        GMesh_DropShape(m);
        return GPointInShape_ContourEnd(&m->hitTester);
    }
    GMesh_FlushStroke(m);
    /* per fill index the samples of the pixel being mixed, in fill-index mode */
    uint16_t(*counts)[2] = NULL;
    if (m->fillCount > 0 && (counts = (uint16_t(*)[2])GMem_Alloc((size_t)m->fillCount * sizeof *counts)) != NULL)
        GMem_Set(counts, 0, (size_t)m->fillCount * sizeof *counts);
    if (!m->cells || !m->rowBuckets || !m->clip || !bm || (m->fillCount > 0 && !counts)) {
        GMem_Free(counts);
        GMesh_DropShape(m);
        return 0;
    }
    GMesh_ChooseRenderers(m);
    renderPass(m, bm, m->rowBuckets, counts);
    GMem_Free(counts);
    GMem_Set(m->leftWinding, 0, (size_t)(m->rowBottom - m->rowTop + 2) * 4 * sizeof(int16_t));
    /* the strokes: each line style's outlines as one union in its colour over the fill, the
     * styles in increasing order */
    for (GStrokeLayer *layer = m->strokeLayers; layer && m->layerMode == GLAYER_PAINT; layer = layer->next) {
        GFillRecord *record = GFillRecord_NewSolid(layer->colour, NULL);
        GFillStyle *colour = GFillStyle_NewSolid();
        if (record && colour) {
            colour->swapRedBlue = m->swapRedBlue;
            if (colour->ops->setup(colour, record, NULL, NULL, GLAYER_PAINT)) {
                GFillStyle *table[2] = {NULL, colour};
                GFillStyle **fills = m->fills;
                uint16_t count = m->fillCount;
                int32_t rule = m->fillRule, mode = m->fillMode;
                m->fills = table;
                m->fillCount = 2;
                m->fillRule = m->fillMode = 1;
                GMesh_ChooseRenderers(m);
                renderPass(m, bm, layer->rows, NULL);
                m->fills = fills;
                m->fillCount = count;
                m->fillRule = rule;
                m->fillMode = mode;
                GMesh_ChooseRenderers(m);
            }
        }
        if (colour)
            colour->ops->destroy(colour);
        GFillRecord_Free(record);
    }
    GMesh_DropShape(m);
    return 1;
}

/* The row's segments activated (a line cut against the clip box, what lies left of it kept as a
 * left-edge winding; a curve flattened into its pieces) and the active ones stepped through block
 * row r into the cell grid. */
static GSegment *stepRow(GMeshAa *m, GSegmentBucket *buckets, GSegment *active, int32_t r)
{
    GSegment *s = buckets[r].first;
    buckets[r].first = NULL;
    while (s) {
        GSegment *next = s->next;
        const int kind = s->flags & GSEG_KIND_MASK;
        int keep;
        if (kind == GSEG_QUAD || kind == GSEG_CUBIC) {
            if (kind == GSEG_QUAD)
                GSegment_StartQuad(s, m);
            else
                GSegment_StartCubic(s, m);
            keep = s->stepper != NULL;
        } else {
            GCutPoint out;
            int32_t delta;
            keep = GClip_CutSegment(m->clip, s, &out, &delta);
            GMesh_CutLeftWinding(m, &out, delta);
            if (keep) {
                GSegment_Snap(s);
                keep = s->flags != GSEG_SNAPPED_FLAT && GSegment_StartLine(m->linePool, s);
            }
        }
        if (keep) {
            s->next = active;
            active = s;
        } else {
            s->next = NULL;
            releaseChain(m, s);
        }
        s = next;
    }
    GMesh_StepFillRow(&active, m, r);
    return active;
}

int GMesh_AddLeftWinding(GMeshAa *m, int32_t y, int16_t v)
{
    const int32_t sub = (y < m->clip->clipY0 ? m->clip->clipY0 : y) >> 13;
    if (sub < 0 || sub >= (m->rowBottom - m->rowTop + 2) * 4)
        return 0;
    m->leftWinding[sub] = (int16_t)(m->leftWinding[sub] + v);
    if ((sub >> 2) > m->leftWindingRow)
        m->leftWindingRow = sub >> 2;
    return 1;
}

int GMesh_StepFillRow(GSegment **list, GMeshAa *m, int32_t row)
{
    GSegment **link = list;
    while (*link) {
        GSegment *a = *link;
        const int kind = a->flags & GSEG_KIND_MASK;
        int finished;
        if (kind == GSEG_QUAD || kind == GSEG_CUBIC) {
            finished = GSegment_StepCurveRow(a, m, row);
        } else {
            GSegment_StepRow(a, m, row);
            finished = row >= (a->y1 >> 15);
        }
        if (finished) {
            *link = a->next;
            a->next = NULL;
            releaseChain(m, a);
        } else {
            link = &a->next;
        }
    }
    return *list != NULL;
}

/* A block of the cell grid is 4 x 4 samples over 1, 2 x 2 or 4 x 4 pixels (levels 1, 2 and 3),
 * so a pixel takes 16, 4 or 1 of them; its coverage is counted in sixteenths throughout. */
static void renderPass(GMeshAa *m, GBitmap *bm, GSegmentBucket *buckets, uint16_t (*counts)[2])
{
    const GClipRecord *clip = m->clip;
    const int shift = GMesh_LevelShift(m);
    const int pixelShift = 15 - shift;
    int32_t rows = m->rowBottom - m->rowTop + 2, columns = m->colRight - m->colLeft + 2;
    int32_t rowFirst = clip->clipY0 >> 15, rowLast = clip->clipY1 >> 15;
    if (rowFirst < 0)
        rowFirst = 0;
    if (rowLast > rows - 3)
        rowLast = rows - 3;
    /* pixel rows of the clip box; the grid holds whole blocks */
    const int32_t pRowFirst = clip->clipY0 >> pixelShift, pRowLast = clip->clipY1 >> pixelShift;
    /* only the rows from the first segment down to where nothing is left are walked */
    int32_t lastBucket = -1;
    for (int32_t r = rowLast; r >= rowFirst; --r)
        if (buckets[r].first) {
            lastBucket = r;
            break;
        }
    while (rowFirst <= lastBucket && !buckets[rowFirst].first)
        ++rowFirst;
    GSegment *active = NULL;
    int32_t winding = 0;
    m->leftWindingRow = -1;
    for (int32_t r = rowFirst; r <= rowLast; ++r) {
        if (!active && r > lastBucket && r > m->leftWindingRow && winding == 0)
            break;
        m->spanPendingLo = m->spanPendingHi = -32768;
        active = stepRow(m, buckets, active, r);
        /* block columns whose cells were written in this row, or none */
        const int32_t touchedLo = m->spanPendingLo, touchedHi = m->spanPendingHi;
        int32_t sums[4];
        int zero = 1;
        for (int sub = 0; sub < 4; ++sub) {
            winding += m->leftWinding[r * 4 + sub];
            sums[sub] = winding;
            zero &= winding == 0;
        }
        /* with no winding on the left edge and no cell written the row is empty */
        if (!zero || touchedLo != -32768) {
            int32_t p0 = r << shift, p1 = (r + 1) << shift;
            if (p0 < pRowFirst)
                p0 = pRowFirst;
            if (p1 > pRowLast + 1)
                p1 = pRowLast + 1;
            if (p0 < p1 && m->fillRenderer)
                m->fillRenderer(m, p0, p1, sums, bm, counts);
        }
        /* the renderer leaves the cells it reads zero; those outside the clip box's columns
         * are cleared here */
        if (touchedLo != -32768) {
            int32_t lo = touchedLo < -1 ? -1 : touchedLo, hi = touchedHi > columns - 2 ? columns - 2 : touchedHi;
            if (lo <= hi) {
                memset(m->cells + lo * 16, 0, (size_t)(hi - lo + 1) * 16 * sizeof(int16_t));
                memset(m->columnFlags + lo, 0, (size_t)(hi - lo + 1));
            }
        }
    }
    releaseChain(m, active);
}
