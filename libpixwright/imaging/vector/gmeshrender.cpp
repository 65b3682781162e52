/* The mesh's rendering loop: the segments re-filed from their columns to their top rows, then
 * the clip box walked one block row at a time. A row activates the segments that start in it
 * (a stroked one gets its outline as it is activated), steps the fill segments into the cell
 * grid and paints them, then steps each line style's outlines and paints that style's coverage
 * over the fill. What lies left of the clip box is carried as left-edge windings: one for the
 * fill, one per line style (the winding notes) for the strokes. */
#include "gmesh.h"
#include "gstep.h"

/* The records active in the current row of one line style (index 0: the fill segments). */
typedef struct GActiveList {
    GSegmentList segments;
    GStrokeList strokes;
} GActiveList;

int GMesh_SelectOddFill(const GMeshAa *m, int value) { return (value & 1) && m->fillCount >= 2 ? 1 : -1; }

int GMesh_SelectNonZeroFill(const GMeshAa *m, int value) { return value != 0 && m->fillCount >= 2 ? 1 : -1; }

int GMesh_SelectIndexFill(const GMeshAa *m, int value)
{
    if (value == 0 || m->fillCount < 2)
        return -1;
    int index = value < 0 ? -value : value;
    return index < m->fillCount - 1 ? index : m->fillCount - 1;
}

static int32_t meshRows(const GMeshAa *m) { return m->rowBottom - m->rowTop + 2; }

static const GLineStyle *styleOf(const GMeshAa *m, int index)
{
    return m->lineStyles && index > 0 && index < m->lineStyleCount ? m->lineStyles[index] : NULL;
}

/* A stroke that paints: a width and some alpha. */
static int visibleStyle(const GLineStyle *s) { return s && s->width != 0 && s->colour[3] != 0; }

int GMesh_BucketRow(GMeshAa *m, GSegment *s, int32_t margin)
{
    if (!m || !s || !m->rowBuckets || !m->clip)
        return 0;
    int32_t rowFirst = m->clip->clipY0 >> 15, rowLast = m->clip->clipY1 >> 15;
    int32_t row = (int32_t)(((int64_t)s->topY - margin) >> 15);
    /* one that starts below the rows drawn is never seen */
    if (row > rowLast)
        return 0;
    if (row < rowFirst)
        row = rowFirst;
    if (row < 0 || row >= meshRows(m))
        return 0;
    s->next = m->rowBuckets[row].first;
    s->prev = NULL;
    if (s->next)
        s->next->prev = s;
    m->rowBuckets[row].first = s;
    return 1;
}

void GMesh_SortBuckets(GMeshAa *m)
{
    if (!m->columnBuckets || !m->rowBuckets)
        return;
    int32_t mx, my;
    GMesh_LineMargins(m, &mx, &my);
    const int32_t margin = my > INT32_MAX - 16384 ? INT32_MAX : my + 16384;
    int32_t first = m->clipCol0, last = m->clipCol1;
    if (first < -1)
        first = -1;
    if (last > m->colRight - m->colLeft)
        last = m->colRight - m->colLeft;
    for (int32_t c = last; c >= first; --c) {
        GSegment *s = m->columnBuckets[c].first;
        m->columnBuckets[c].first = NULL;
        while (s) {
            GSegment *next = s->next;
            /* a stroked segment starts early enough for its outline to reach above it */
            const int32_t own = s->lineStyle && visibleStyle(styleOf(m, s->lineStyle)) ? margin : 0;
            if (!GMesh_BucketRow(m, s, own)) {
                s->next = NULL;
                GSegment_Release(s, m);
            }
            s = next;
        }
    }
}

int GMesh_AddLeftWinding(GMeshAa *m, int32_t y, int16_t v)
{
    const int32_t sub = (y < m->clip->clipY0 ? m->clip->clipY0 : y) >> 13;
    if (!m->leftWinding || sub < 0 || sub >= meshRows(m) * 4)
        return 0;
    m->leftWinding[sub] = (int16_t)(m->leftWinding[sub] + v);
    if ((sub >> 2) > m->leftWindingRow)
        m->leftWindingRow = sub >> 2;
    return 1;
}

int GMesh_AddWindingNote(GMeshAa *m, int32_t y, int16_t v)
{
    const int32_t sub = (y < m->clip->clipY0 ? m->clip->clipY0 : y) >> 13;
    if (!m->windingNotes || sub < 0 || sub >= meshRows(m) * 4)
        return 0;
    GWindingNote *note = (GWindingNote *)GMem_Alloc(sizeof(GWindingNote));
    if (!note)
        return 0;
    note->style = m->lineStyle;
    note->delta = v;
    note->next = m->windingNotes[sub];
    m->windingNotes[sub] = note;
    if ((sub >> 2) > m->leftWindingRow)
        m->leftWindingRow = sub >> 2;
    return 1;
}

void GMesh_ApplyWindingNotes(GWindingNote **rowNotes, int32_t (*sums)[4], int32_t styles)
{
    for (int j = 0; j < 4; ++j) {
        while (GWindingNote *note = rowNotes[j]) {
            rowNotes[j] = note->next;
            if (sums && note->style < styles)
                sums[note->style][j] += note->delta;
            GMem_Free(note);
        }
    }
}

void GMesh_AddStrokeSpan(GMeshAa *m, int32_t lo, int32_t hi)
{
    GStrokeSpan *node = m->spanHead;
    while (node && node->lo > hi)
        node = node->next;
    if (node && node->hi >= lo) {
        if (hi > node->hi)
            node->hi = (int16_t)hi;
        if (lo >= node->lo)
            return;
        /* the runs it now reaches to the left are absorbed */
        GStrokeSpan *after = node->next;
        while (after && after->hi >= lo) {
            if (after->lo < lo)
                lo = after->lo;
            GStrokeSpan *gone = after;
            after = after->next;
            GMem_Free(gone);
        }
        node->lo = (int16_t)lo;
        node->next = after;
        if (after)
            after->prev = node;
        else
            m->spanTail = node;
        return;
    }
    GStrokeSpan *made = (GStrokeSpan *)GMem_Alloc(sizeof(GStrokeSpan));
    if (!made)
        return;
    made->lo = (int16_t)lo;
    made->hi = (int16_t)hi;
    made->next = node;
    if (node) {
        made->prev = node->prev;
        node->prev = made;
    } else {
        made->prev = m->spanTail;
        m->spanTail = made;
    }
    if (made->prev)
        made->prev->next = made;
    else
        m->spanHead = made;
}

/* The touched columns of the record just stepped go to the stroke span list. */
static void handOverSpan(GMeshAa *m)
{
    if (m->spanPendingLo == -32768)
        return;
    GMesh_AddStrokeSpan(m, m->spanPendingLo, m->spanPendingHi + 1);
    m->spanPendingLo = m->spanPendingHi = -32768;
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
            if (a->next)
                a->next->prev = a->prev;
            a->next = a->prev = NULL;
            GSegment_Release(a, m);
        } else {
            link = &a->next;
        }
    }
    if (*list)
        (*list)->prev = NULL;
    return *list != NULL;
}

/* An outline edge off the stroke state's list and back to its pool. */
static void retireEdge(GStrokeState *st, GOutlineEdge *e, GMeshAa *m)
{
    if (e->prev)
        e->prev->next = e->next;
    else
        st->first = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        st->last = e->prev;
    if (st->cursor == e)
        st->cursor = st->first;
    e->next = e->prev = NULL;
    GOutlineEdge_Release(e, m);
}

/* A straight edge snapped to the sub-row grid and given a new stepper. */
static void startEdge(GOutlineEdge *e, GMeshAa *m)
{
    GRecordPool_GiveB(m->straightOutlinePool, e->stepper);
    e->stepper = NULL;
    GSegment_Snap((GSegment *)e);
    GOutlineEdge_StartLine(m->straightOutlinePool, e);
}

int GMesh_StepOutlineRow(GStrokeState *st, GMeshAa *m, int32_t row)
{
    GOutlineEdge *e = st->first;
    while (e && (e->topY >> 15) <= row) {
        GOutlineEdge *next = e->next;
        int finished = 0;
        if ((e->flags & GSEG_KIND_MASK) == GSEG_QUAD) {
            if (row == (e->topY >> 15) || !e->stepper)
                GOutlineEdge_StartCurve(e, m);
            if (e->stepper)
                finished = GOutlineEdge_StepCurveRow(e, m, row);
        } else {
            if (row == (e->topY >> 15)) {
                startEdge(e, m);
            } else if (!e->stepper) {
                GCutPoint out;
                int32_t delta;
                const int keep = GClip_CutSegment(m->clip, (GSegment *)e, &out, &delta);
                if (out.x == m->clip->clipX0 && out.y < m->clip->clipY1)
                    GMesh_AddWindingNote(m, out.y, (int16_t)delta);
                if (keep)
                    startEdge(e, m);
            }
            GOutlineEdge_StepRow(e, m, row);
            finished = row >= (e->y1 >> 15);
        }
        if (finished)
            retireEdge(st, e, m);
        handOverSpan(m);
        e = next;
    }
    return st->first != NULL;
}

int GMesh_StepStrokeList(GStrokeList *list, GMeshAa *m, int32_t row)
{
    GStrokeState *st = list->first;
    while (st) {
        GStrokeState *next = st->next;
        if (!GMesh_StepOutlineRow(st, m, row)) {
            if (st->prev)
                st->prev->next = st->next;
            else
                list->first = st->next;
            if (st->next)
                st->next->prev = st->prev;
            if (list->cursor == st)
                list->cursor = list->first;
            GStrokeState_Delete(st, m->straightOutlinePool, m->curvedOutlinePool);
        }
        st = next;
    }
    return list->first != NULL;
}

/* The x by which active fill segments are kept in order: a line's current x, a curve's first
 * piece's, -1 for a curve without pieces. */
static int32_t activeOrder(const GSegment *s)
{
    const int kind = s->flags & GSEG_KIND_MASK;
    if (kind == GSEG_LINE)
        return s->stepper ? ((const GLineStepper *)s->stepper)->x : s->topX;
    const GCurveStepper *st = (const GCurveStepper *)s->stepper;
    const GSegment *piece = st ? st->pieces.first : NULL;
    if (!piece)
        return -1;
    return piece->stepper ? ((const GLineStepper *)piece->stepper)->x : piece->topX;
}

/* The segments of block row r made active: a line cut against the clip box (what lies left of
 * it kept as a left-edge winding) and given its stepper, a curve flattened; a stroked one's
 * outline made and moved to its line style's list. */
static void activateRow(GMeshAa *m, GActiveList *lists, int32_t n, int32_t r)
{
    for (int32_t i = 0; i < n; ++i)
        lists[i].segments.cursor = NULL, lists[i].strokes.cursor = NULL;
    GSegment *s = m->rowBuckets[r].first;
    m->rowBuckets[r].first = NULL;
    while (s) {
        GSegment *next = s->next;
        s->next = s->prev = NULL;
        if (s->lineStyle >= n || !visibleStyle(styleOf(m, s->lineStyle))) {
            /* no stroke to draw (the line style table changed under the shape) */
            GStrokeState_Delete(s->stroke, m->straightOutlinePool, m->curvedOutlinePool);
            s->stroke = NULL;
            s->lineStyle = 0;
        }
        m->lineStyle = s->lineStyle;
        const int kind = s->flags & GSEG_KIND_MASK;
        if (kind == GSEG_QUAD) {
            GSegment_StartQuad(s, m);
        } else if (kind == GSEG_CUBIC) {
            GSegment_StartCubic(s, m);
        } else {
            if (s->lineStyle && s->stroke)
                GStroke_Segment(s->stroke, m, s);
            GCutPoint out;
            int32_t delta;
            if (!GClip_CutSegment(m->clip, s, &out, &delta))
                s->topY = s->y1; /* passes through the lists adding nothing */
            GMesh_CutLeftWinding(m, &out, delta);
            GRecordPool_GiveB(m->linePool, s->stepper);
            s->stepper = NULL;
            GSegment_Snap(s);
            GSegment_StartLine(m->linePool, s);
        }
        if (s->lineStyle && s->stroke) {
            GMesh_InsertStroke(&lists[s->lineStyle].strokes, s->stroke, m->straightOutlinePool,
                               m->curvedOutlinePool);
            s->stroke = NULL;
            s->lineStyle = 0;
        }
        if (s->fillLeft == s->fillRight)
            GSegment_Release(s, m); /* it served only its stroke */
        else
            GMesh_InsertByX(&lists[0].segments, s, activeOrder);
        s = next;
    }
}

static void releaseLists(GMeshAa *m, GActiveList *lists, int32_t n)
{
    const GSegmentPools pools = GMesh_Pools(m);
    for (int32_t i = n - 1; i >= 0; --i) {
        GMesh_FreeSegments(&lists[i].segments, &pools);
        GStrokeState *st = lists[i].strokes.first;
        while (st) {
            GStrokeState *next = st->next;
            GStrokeState_Delete(st, m->straightOutlinePool, m->curvedOutlinePool);
            st = next;
        }
        lists[i].strokes.first = lists[i].strokes.cursor = NULL;
    }
}

static int render(GMeshAa *m, GBitmap *bm)
{
    GMesh_CloseJoin(m);
    if (m->hitTest) {
        const int answer = GPointInShape_ContourEnd(&m->hitTester);
        GMesh_DropShape(m);
        return answer;
    }
    const int32_t n = m->lineStyleCount;
    if (!m->cells || !m->rowBuckets || !m->clip || !bm || n == 0) {
        GMesh_DropShape(m);
        return 0;
    }
    GMesh_SortBuckets(m);
    GActiveList *lists = (GActiveList *)GMem_Alloc((size_t)n * sizeof(GActiveList));
    /* per fill index the samples of the pixel being mixed, in fill-index mode */
    uint16_t(*counts)[2] = NULL;
    if (lists && m->fillCount > 0 && (counts = (uint16_t(*)[2])GMem_Alloc((size_t)m->fillCount * sizeof *counts)))
        GMem_Set(counts, 0, (size_t)m->fillCount * sizeof *counts);
    if (!lists || (m->fillCount > 0 && !counts)) {
        GMem_Free(lists);
        GMem_Free(counts);
        GMesh_DropShape(m);
        return 0;
    }
    GMem_Set(lists, 0, (size_t)n * sizeof(GActiveList));
    /* per line style the running left-edge winding, then four sums of the row's notes */
    int32_t *totals = (int32_t *)GMem_Alloc((size_t)n * 5 * sizeof(int32_t));
    if (!totals) {
        GMem_Free(lists);
        GMem_Free(counts);
        GMesh_DropShape(m);
        return 1;
    }
    GMem_Set(totals, 0, (size_t)n * 5 * sizeof(int32_t));
    int32_t(*notes)[4] = (int32_t(*)[4])(totals + n);
    GMesh_ChooseRenderers(m);

    const GClipRecord *clip = m->clip;
    const int shift = GMesh_LevelShift(m);
    const int pixelShift = 15 - shift;
    const int32_t rows = meshRows(m), columns = m->colRight - m->colLeft + 2;
    int32_t rowFirst = clip->clipY0 >> 15, rowLast = clip->clipY1 >> 15;
    if (rowFirst < 0)
        rowFirst = 0;
    if (rowLast > rows - 3)
        rowLast = rows - 3;
    /* pixel rows and columns of the clip box; the grid holds whole blocks */
    const int32_t pRowFirst = clip->clipY0 >> pixelShift, pRowLast = clip->clipY1 >> pixelShift;
    const int32_t colStart = clip->clipX0 >> pixelShift, colEnd = clip->clipX1 >> pixelShift;
    int32_t lastBucket = -1;
    for (int32_t r = rowLast; r >= rowFirst; --r)
        if (m->rowBuckets[r].first) {
            lastBucket = r;
            break;
        }
    int32_t winding = 0;
    int more = 0;
    for (int32_t r = rowFirst; r <= rowLast; ++r) {
        int strokeWinding = 0;
        for (int32_t i = 1; i < n; ++i)
            strokeWinding |= totals[i] != 0;
        if (!more && r > lastBucket && r > m->leftWindingRow && winding == 0 && !strokeWinding)
            break;
        if (m->rowBuckets[r].first)
            activateRow(m, lists, n, r);
        int32_t p0 = r << shift, p1 = (r + 1) << shift;
        if (p0 < pRowFirst)
            p0 = pRowFirst;
        if (p1 > pRowLast + 1)
            p1 = pRowLast + 1;
        /* the fill */
        m->spanPendingLo = m->spanPendingHi = -32768;
        m->rowUntouched = 1;
        more = GMesh_StepFillRow(&lists[0].segments.first, m, r);
        const int32_t touchedLo = m->spanPendingLo, touchedHi = m->spanPendingHi;
        int32_t sums[4];
        int zero = 1;
        for (int sub = 0; sub < 4; ++sub) {
            winding += m->leftWinding[r * 4 + sub];
            sums[sub] = winding;
            zero &= winding == 0;
        }
        if ((!zero || !m->rowUntouched) && p0 < p1 && m->fillRenderer)
            m->fillRenderer(m, p0, p1, sums, bm, counts);
        /* the renderer leaves the cells it reads zero; those outside the clip box's columns
         * are cleared here */
        if (touchedLo != -32768) {
            int32_t lo = touchedLo < -1 ? -1 : touchedLo, hi = touchedHi > columns - 2 ? columns - 2 : touchedHi;
            if (lo <= hi) {
                GMem_Set(m->cells + lo * 16, 0, (size_t)(hi - lo + 1) * 16 * sizeof(int16_t));
                GMem_Set(m->columnFlags + lo, 0, (size_t)(hi - lo + 1));
            }
        }
        if (n < 2)
            continue;
        /* the strokes, one line style after another over the fill */
        GMesh_ApplyWindingNotes(m->windingNotes + r * 4, notes, n);
        for (int32_t i = 1; i < n; ++i) {
            const GLineStyle *style = styleOf(m, i);
            if (!style)
                continue;
            m->lineStyle = (uint16_t)i;
            m->spanPendingLo = m->spanPendingHi = -32768;
            if (lists[i].strokes.first)
                more |= GMesh_StepStrokeList(&lists[i].strokes, m, r);
            int32_t strokeSums[4];
            for (int j = 0; j < 4; ++j) {
                totals[i] += notes[i][j];
                notes[i][j] = 0;
                strokeSums[j] = totals[i];
            }
            if (p0 < p1 && m->strokeRenderer)
                m->strokeRenderer(m, strokeSums, GMesh_LineColour(m, style), bm, colStart, p0, colEnd, p1);
        }
        m->lineStyle = 0;
    }
    releaseLists(m, lists, n);
    GMem_Free(lists);
    GMem_Free(totals);
    GMem_Free(counts);
    GMesh_DropShape(m);
    return 1;
}

int GMesh_Render(GMeshAa *m, GBitmap *bm)
{
    const uint16_t selected = m->lineStyle;
    const int result = render(m, bm);
    /* the loop selects each segment's style in turn; the path's own selection stays */
    m->lineStyle = selected;
    return result;
}

static void releaseChain(GMeshAa *m, GSegment *s)
{
    while (s) {
        GSegment *next = s->next;
        s->next = NULL;
        GSegment_Release(s, m);
        s = next;
    }
}

void GMesh_DropShape(GMeshAa *m)
{
    const int32_t rows = meshRows(m);
    if (m->columnBuckets) {
        for (int32_t c = -1; c <= m->colRight - m->colLeft; ++c) {
            releaseChain(m, m->columnBuckets[c].first);
            m->columnBuckets[c].first = NULL;
        }
    }
    if (m->rowBuckets) {
        for (int32_t r = 0; r < rows; ++r) {
            releaseChain(m, m->rowBuckets[r].first);
            m->rowBuckets[r].first = NULL;
        }
    }
    if (m->windingNotes)
        for (int32_t r = 0; r < rows; ++r)
            GMesh_ApplyWindingNotes(m->windingNotes + r * 4, NULL, 0);
    while (GStrokeSpan *node = m->spanHead) {
        m->spanHead = node->next;
        GMem_Free(node);
    }
    m->spanTail = NULL;
    if (m->leftWinding)
        GMem_Set(m->leftWinding, 0, (size_t)rows * 4 * sizeof(int16_t));
    /* windings cut away while the shape was built count in its render: the mark goes with the shape */
    m->leftWindingRow = -1;
    if (m->cells && m->columnFlags) {
        const int32_t columns = m->colRight - m->colLeft + 2;
        GMem_Set(m->cells - 16, 0, (size_t)columns * 16 * sizeof(int16_t));
        GMem_Set(m->columnFlags - 1, 0, (size_t)columns);
    }
    m->firstSegment = m->lastSegment = m->prevSegment = NULL;
}
