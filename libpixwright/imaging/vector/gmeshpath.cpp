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
    if (m->hitTest)
        GPointInShape_SegmentEnd(&m->hitTester,
                                 GPointInShape_QuadRecord(&m->hitTester, m->curX, m->curY, mcx, mcy, mx, my));
    else if (m->fill0 != m->fill1 && m->rowBuckets && m->clip)
        sink.ok &= fileCurve(m, GSegment_NewQuad(m->quadPool, m->curX, m->curY, mcx, mcy, mx, my, m->fill0, m->fill1,
                                                 0, -1, 0));
    if (m->lineStyle)
        GFlatten_Quad(m->penX, m->penY, cx, cy, x, y, strokePiece, &sink);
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
    if (m->hitTest)
        GPointInShape_SegmentEnd(&m->hitTester,
                                 GPointInShape_CubicRecord(&m->hitTester, m->curX, m->curY, a, b, c, d, mx, my));
    else if (m->fill0 != m->fill1 && m->rowBuckets && m->clip)
        sink.ok &= fileCurve(m, GSegment_NewCubic(m->cubicPool, m->curX, m->curY, a, b, c, d, mx, my, m->fill0,
                                                  m->fill1, 0, -1, 0));
    if (m->lineStyle)
        GFlatten_Cubic(m->penX, m->penY, c1x, c1y, c2x, c2y, x, y, strokePiece, &sink);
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

/* The fill style a sample's accumulated value selects, or -1 for none. */
static int selectFill(const GMeshAa *m, int value)
{
    if (m->fillRule != 1)
        return GMesh_SelectOddFill(m, value);
    return m->fillMode == 1 ? GMesh_SelectNonZeroFill(m, value) : GMesh_SelectIndexFill(m, value);
}

static void paintPixel(GMeshAa *m, GBitmap *bm, int32_t column, int32_t row, int index, int count)
{
    GFillStyle *fill = index >= 0 && index < m->fillCount ? m->fills[index] : NULL;
    if (!fill || count <= 0)
        return;
    GBitmap_MoveCursorTo(bm, column);
    if (bm->cursorX < bm->clipLeft || bm->cursorX > bm->clipRight || bm->cursorY < bm->clipTop ||
        bm->cursorY > bm->clipBottom)
        return;
    int32_t offset = bm->cursorOffset;
    if (offset < 0 || offset > bm->size - bm->bytesPerPixel)
        return;
    uint8_t c[4] = {255, 255, 255, 255}; /* coverage fills give only an alpha */
    if (!fill->ops->colorAt(fill, c, column, row, 0))
        return;
    int alpha = (c[3] * count) >> 4;
    if (m->layerMode != GLAYER_PAINT) {
        GBitmap_LayerBlend(bm, c[0], alpha);
        return;
    }
    if (bm->mask)
        alpha = (alpha * GLayerMask_ByteAt(bm->mask, offset, bm->cursorX, bm->cursorY)) >> 8;
    GBitmap_Blend(bm, c[0], c[1], c[2], alpha, bm->pixels + offset);
}

static void renderPass(GMeshAa *m, GBitmap *bm, GSegmentBucket *buckets);

int GMesh_Render(GMeshAa *m, GBitmap *bm)
{
    if (m->hitTest) {
        /* the open stroke's outline is counted as it is made */
        GMesh_FlushStroke(m);
        GMesh_DropShape(m);
        return GPointInShape_ContourEnd(&m->hitTester);
    }
    GMesh_FlushStroke(m);
    if (!m->cells || !m->rowBuckets || !m->clip || !bm) {
        GMesh_DropShape(m);
        return 0;
    }
    renderPass(m, bm, m->rowBuckets);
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
                renderPass(m, bm, layer->rows);
                m->fills = fills;
                m->fillCount = count;
                m->fillRule = rule;
                m->fillMode = mode;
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
static void renderPass(GMeshAa *m, GBitmap *bm, GSegmentBucket *buckets)
{
    const GClipRecord *clip = m->clip;
    const int shift = GMesh_LevelShift(m), per = 4 >> shift, weight = 1 << (2 * shift);
    const int pixelShift = 15 - shift;
    int32_t rows = m->rowBottom - m->rowTop + 2, columns = m->colRight - m->colLeft + 2;
    int32_t rowFirst = clip->clipY0 >> 15, rowLast = clip->clipY1 >> 15;
    if (rowFirst < 0)
        rowFirst = 0;
    if (rowLast > rows - 3)
        rowLast = rows - 3;
    /* pixel rows and columns of the clip box; the grid holds whole blocks */
    int32_t pRowFirst = clip->clipY0 >> pixelShift, pRowLast = clip->clipY1 >> pixelShift;
    int32_t pColFirst = clip->clipX0 >> pixelShift, pColEnd = clip->clipX1 >> pixelShift;
    if (pColFirst < 0)
        pColFirst = 0;
    if (pColEnd > columns - 2)
        pColEnd = columns - 2;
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
        int32_t blockRunning[4];
        for (int sub = 0; sub < 4; ++sub) {
            winding += m->leftWinding[r * 4 + sub];
            blockRunning[sub] = winding;
        }
        for (int j = 0; j < (1 << shift); ++j) {
            int32_t pr = (r << shift) + j;
            if (pr < pRowFirst || pr > pRowLast)
                continue;
            const int sub0 = j * per;
            int32_t running[4];
            int zero = 1;
            for (int t = 0; t < per; ++t) {
                running[t] = blockRunning[sub0 + t];
                zero &= running[t] == 0;
            }
            /* with no winding on the left edge nothing lies left of the first touched column,
             * and once the sums are back to 0 right of the last one nothing more is painted */
            if (zero && touchedLo == -32768)
                continue;
            int32_t pc = pColFirst;
            if (zero && touchedLo * (1 << shift) > pc)
                pc = touchedLo * (1 << shift);
            const int32_t pastTouched = touchedHi == -32768 ? pColFirst : (touchedHi + 1) * (1 << shift);
            GBitmap_StartRow(bm, pr - bm->placementY);
            int32_t runStart = -1, runIndex = -1;
            for (; pc <= pColEnd; ++pc) {
                if (pc >= pastTouched && runStart < 0 && pc < pColEnd) {
                    int rest = 1;
                    for (int t = 0; t < per; ++t)
                        rest &= running[t] == 0;
                    if (rest)
                        break;
                }
                int index[16], count[16], kinds = 0;
                if (pc < pColEnd) {
                    const int16_t *block = m->cells + (pc >> shift) * 16;
                    const int q0 = (pc & ((1 << shift) - 1)) * per;
                    /* no delta under the pixel and one winding on its rows: one fill, whole */
                    int quiet = 1;
                    for (int t = 0; t < per && quiet; ++t)
                        for (int q = q0; q < q0 + per; ++q)
                            quiet &= block[(sub0 + t) * 4 + q] == 0 && running[t] == running[0];
                    if (quiet) {
                        int f = selectFill(m, running[0]);
                        if (f >= 0) {
                            index[0] = f;
                            count[0] = 16;
                            kinds = 1;
                        }
                    }
                    for (int t = 0; t < per && !quiet; ++t)
                        for (int q = q0; q < q0 + per; ++q) {
                            running[t] += block[(sub0 + t) * 4 + q];
                            int f = selectFill(m, running[t]);
                            if (f < 0)
                                continue;
                            int k = 0;
                            while (k < kinds && index[k] != f)
                                ++k;
                            if (k == kinds) {
                                index[kinds] = f;
                                count[kinds++] = 0;
                            }
                            count[k] += weight;
                        }
                }
                int whole = pc < pColEnd && kinds == 1 && count[0] == 16 ? index[0] : -1;
                if (runStart >= 0 && whole != runIndex) {
                    GFillStyle *fill = m->fills[runIndex];
                    int32_t x = runStart;
                    GBitmap_MoveCursorTo(bm, x);
                    fill->ops->fillSpan(fill, bm, &x, pr, pc - 1);
                    runStart = -1;
                }
                if (whole >= 0 && m->fills[whole]) {
                    if (runStart < 0) {
                        runStart = pc;
                        runIndex = whole;
                    }
                    continue;
                }
                for (int k = 0; k < kinds; ++k)
                    paintPixel(m, bm, pc, pr, index[k], count[k]);
            }
        }
        if (touchedLo != -32768) {
            int32_t lo = touchedLo < -1 ? -1 : touchedLo, hi = touchedHi > columns - 2 ? columns - 2 : touchedHi;
            if (lo <= hi)
                memset(m->cells + lo * 16, 0, (size_t)(hi - lo + 1) * 16 * sizeof(int16_t));
        }
    }
    releaseChain(m, active);
}
