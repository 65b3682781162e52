/*
 * Turns line records into winding deltas in the cell grid, and prepares such records by clipping
 * and curve flattening. GClip_CutSegment trims a segment and reports where it meets the clip's
 * left edge, the StartLine functions attach a stepper from the pool, and the StepRow functions
 * write one block row per call. The stepper carries its position between calls, so rows must be
 * stepped once each, downwards, from the record's top row. Coordinates have 15 fraction bits: a
 * shift by 15 gives the block, by 13 the quarter column or sub-row.
 */
#include "gstep.h"

// Subtracts in unsigned arithmetic so that an overflow wraps instead of being undefined.
static int32_t wsub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

static void fillStepper(GLineStepper *st, int32_t topX, int32_t topY, int32_t x1, int32_t y1)
{
    int64_t dx = (int64_t)x1 - topX;
    st->dxSign = dx < 0;
    int64_t ax = dx < 0 ? -dx : dx, dy = (int64_t)y1 - topY;
    /* coordinates are mesh units well inside 31 bits once cut to the clip box */
    st->dxAbs = (int32_t)(ax > INT32_MAX ? INT32_MAX : ax);
    st->dy = (int32_t)(dy > INT32_MAX ? INT32_MAX : dy);
    st->error = 0;
    // Counted from the start of the block row, not from topY, because the row steppers run from
    // phase to subRows. With topY in sub-row 6 and y1 in sub-row 11 this is 5 + 2 = 7: the first
    // call writes sub-rows 2 and 3, the next one 0 to 2, five in all. The sub-row holding y1 is
    // left out.
    st->subRows = (y1 >> 13) - (topY >> 13) + ((topY >> 13) & 3);
    st->phase = (topY >> 13) & 3;
    st->x = topX;
    // Units of x per unit of y equal quarter columns per sub-row, so no scaling is needed. A flat
    // record gets zeros instead of a division by zero.
    st->quotient = st->dy > 0 ? st->dxAbs / st->dy : 0;
    st->remainder = st->dy > 0 ? st->dxAbs - st->dy * st->quotient : 0;
}

GLineStepper *GSegment_StartLine(GRecordPool *pool, GSegment *s)
{
    // When the pool gives nothing, the segment keeps its old flags and stepper.
    GLineStepper *st = (GLineStepper *)GRecordPool_TakeB(pool);
    if (!st)
        return NULL;
    // The ends may have moved since the class was set, so flat and upright lines are classed
    // again. A single point becomes horizontal here but vertical in GOutlineEdge_StartLine;
    // neither writes a cell.
    fillStepper(st, s->topX, s->topY, s->x1, s->y1);
    int cls = s->flags & GSEG_CLASS_MASK;
    if (s->topY == s->y1)
        cls = GSEG_HORIZONTAL;
    else if (st->dxAbs == 0)
        cls = GSEG_VERTICAL;
    s->flags = (uint16_t)((s->flags & ~GSEG_CLASS_MASK) | cls);
    s->stepper = st;
    return st;
}

GLineStepper *GOutlineEdge_StartLine(GRecordPool *pool, GOutlineEdge *e)
{
    GLineStepper *st = (GLineStepper *)GRecordPool_TakeB(pool);
    if (!st)
        return NULL;
    fillStepper(st, e->topX, e->topY, e->x1, e->y1);
    int cls = e->flags & GSEG_CLASS_MASK;
    if (st->dxAbs == 0)
        cls = GSEG_VERTICAL;
    else if (e->topY == e->y1)
        cls = GSEG_HORIZONTAL;
    e->flags = (uint16_t)((e->flags & ~GSEG_CLASS_MASK) | cls);
    e->stepper = st;
    return st;
}

void GSegment_Snap(GSegment *s)
{
    // Clearing 13 bits rounds down to a quarter unit, for negative values as well. With topY 20000
    // and y1 24000 both become 16384, so the segment crosses no sub-row and its whole flag word is
    // replaced.
    s->topX &= ~0x1FFF;
    s->topY &= ~0x1FFF;
    s->x1 &= ~0x1FFF;
    s->y1 &= ~0x1FFF;
    if ((s->topY >> 13) == (s->y1 >> 13))
        s->flags = GSEG_SNAPPED_FLAT;
}

/* One delta into the cell of quarter column q and sub-row s; columns outside the grid (only
 * reachable by records the clip cut did not shorten) are not written. */
static void addCell(GMeshAa *m, int32_t q, int s, int delta)
{
    int32_t column = q >> 2;
    /* one spare column in front of the box and one behind it */
    if (!m->cells || column < -1 || column > m->colRight - m->colLeft)
        return;
    // A block is 16 cells, four sub-rows of four quarter columns: q = 9 in sub-row 2 is cell 2 *
    // 16 + 8 + 1 = 41. Column -1 gives negative indices, so both arrays need room in front of
    // their pointers.
    int16_t *cell = &m->cells[column * 16 + s * 4 + (q & 3)];
    *cell = (int16_t)(*cell + delta);
    m->columnFlags[column] = 1;
    // -32768 marks an empty pending range; otherwise both ends are inclusive.
    if (m->spanPendingLo == -32768) {
        m->spanPendingLo = m->spanPendingHi = (int16_t)column;
    } else {
        if (column < m->spanPendingLo)
            m->spanPendingLo = (int16_t)column;
        if (column > m->spanPendingHi)
            m->spanPendingHi = (int16_t)column;
    }
}

void GLine_StepRowXMajor(GLineStepper *st, GMeshAa *m, int delta)
{
    int end = st->subRows < 4 ? st->subRows : 4;
    int32_t q = st->x >> 13, error = st->error;
    for (int s = st->phase; s < end; ++s) {
        // The cell is written before x moves, so each sub-row takes the x at its top. For dxAbs 10
        // and dy 4 (quotient 2, remainder 2), going right from 0 visits 0, 2, 5, 7; going left
        // from 10 visits 10, 7, 5, 2, rounding down both ways.
        addCell(m, q, s, delta);
        if (st->dxSign) {
            error -= st->remainder;
            q -= st->quotient;
            if (error < 0) {
                error += st->dy;
                q -= 1;
            }
        } else {
            error += st->remainder;
            q += st->quotient;
            if (error >= st->dy) {
                error -= st->dy;
                q += 1;
            }
        }
    }
    // Only whole quarter columns are kept in x; the fraction lives on in error for the next row.
    // The unsigned shift copes with a negative q.
    st->x = (int32_t)((uint32_t)q << 13);
    st->phase = 0;
    st->error = error;
    // Zero or less means the record is finished, which the StepRow functions test.
    st->subRows -= 4;
}

void GLine_StepRowYMajor(GLineStepper *st, GMeshAa *m, int delta)
{
    // The quotient is not used here: x moves by at most one quarter column per sub-row, which is
    // right only while dxAbs does not exceed dy.
    int end = st->subRows < 4 ? st->subRows : 4;
    int32_t q = st->x >> 13, error = st->error;
    for (int s = st->phase; s < end; ++s) {
        addCell(m, q, s, delta);
        if (st->dxSign) {
            error -= st->dxAbs;
            if (error < 0) {
                error += st->dy;
                q -= 1;
            }
        } else {
            error += st->dxAbs;
            if (error >= st->dy) {
                error -= st->dy;
                q += 1;
            }
        }
    }
    st->x = (int32_t)((uint32_t)q << 13);
    st->phase = 0;
    st->error = error;
    st->subRows -= 4;
}

void GLine_StepRowVertical(GLineStepper *st, GMeshAa *m, int delta)
{
    int end = st->subRows < 4 ? st->subRows : 4;
    int32_t q = st->x >> 13;
    for (int s = st->phase; s < end; ++s)
        addCell(m, q, s, delta);
    st->phase = 0;
    st->x = (int32_t)((uint32_t)q << 13);
    st->subRows -= 4;
}

static void stepRecord(uint16_t flags, GLineStepper *st, GMeshAa *m, int delta)
{
    // A horizontal record has no case because it crosses no sub-row.
    switch (flags & GSEG_CLASS_MASK) {
    case GSEG_XMAJOR:
        GLine_StepRowXMajor(st, m, delta);
        break;
    case GSEG_YMAJOR:
        GLine_StepRowYMajor(st, m, delta);
        break;
    case GSEG_VERTICAL:
        GLine_StepRowVertical(st, m, delta);
        break;
    default:
        break;
    }
}

void GSegment_StepRow(GSegment *s, GMeshAa *m, int32_t row)
{
    GLineStepper *st = (GLineStepper *)s->stepper;
    if (!st || row < (s->topY >> 15) || st->subRows <= 0)
        return;
    // Crossing the line from left to right changes the running sum by this much; GClip_CutSegment
    // forms its delta with the opposite order.
    stepRecord(s->flags, st, m, (int16_t)(s->fillLeft - s->fillRight));
    m->rowUntouched = 0;
}

void GOutlineEdge_StepRow(GOutlineEdge *e, GMeshAa *m, int32_t row)
{
    GLineStepper *st = (GLineStepper *)e->stepper;
    if (!st || row < (e->topY >> 15) || st->subRows <= 0)
        return;
    stepRecord(e->flags, st, m, (int16_t)(e->fillLeft - e->fillRight));
}

/* y + (x - x0) * slope in 64 bits, saturated: a cut point of a steep record may lie far away */
static int32_t along(int32_t base, int32_t distance, int32_t slope)
{
    // The slope is Q15: a distance of 65536 at slope 16384 adds 32768.
    int64_t v = (int64_t)base + (((int64_t)distance * slope) >> 15);
    return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// Cuts r in place and returns 1 if it is still to be drawn. A left-edge crossing is reported
// through out and delta even when the result is 0, so callers need to read them in both cases;
// (-1, -1) with delta 0 means no crossing.
int GClip_CutSegment(const GClipRecord *clip, GSegment *r, GCutPoint *out, int32_t *delta)
{
    out->x = out->y = -1;
    *delta = 0;
    const int32_t left = clip->clipX0, right = clip->clipX1, top = clip->clipY0;
    // One block row beyond clipY1, in 64 bits so the sum cannot overflow.
    const int64_t bottomLimit = (int64_t)clip->clipY1 + 32768;
    int cls = r->flags & GSEG_CLASS_MASK;
    int32_t sideDelta = (int16_t)(r->fillRight - r->fillLeft);
    if (cls == GSEG_VERTICAL) {
        if (left <= r->topX && r->topX < right && top < r->y1 && r->topY < bottomLimit) {
            if (r->topY < top)
                r->topY = top;
            if (r->y1 > bottomLimit)
                r->y1 = (int32_t)bottomLimit;
            return 1;
        }
        return 0;
    }
    if (cls == GSEG_HORIZONTAL) {
        if (r->topY > bottomLimit)
            return 0;
        // Nothing above the clip is drawn, but a crossing there still changes the winding along
        // the left edge further down.
        if (r->topY < top) {
            if (r->topX < left && left <= r->x1) {
                out->x = left;
                out->y = r->topY;
                *delta = sideDelta;
            }
            return 0;
        }
        if (r->topX < right && left < r->x1) {
            if (r->topX < left) {
                r->topX = left;
                out->x = left;
                out->y = r->topY;
                *delta = sideDelta;
            }
            if (r->x1 > right)
                r->x1 = right;
            /* a horizontal edge of a fill adds no winding; only a stroked one is kept */
            return r->lineStyle != 0;
        }
        // Ending on the left edge counts as a crossing while starting on it does not, so a corner
        // shared by two records on that edge is counted once. Sloped records follow the same rule.
        if (r->x1 == left) {
            out->x = left;
            out->y = r->topY;
            *delta = sideDelta;
        }
        return 0;
    }
    if (cls != GSEG_XMAJOR && cls != GSEG_YMAJOR)
        return 0;
    if (r->topY >= bottomLimit && r->y1 >= bottomLimit)
        return 0;
    int leftToRight = r->topX < r->x1;
    // The cuts work by x order while the record stays in y order, so these pointers let one piece
    // of code serve both directions. The delta changes sign with the direction.
    int32_t *lowX = leftToRight ? &r->topX : &r->x1, *lowY = leftToRight ? &r->topY : &r->y1;
    int32_t *highX = leftToRight ? &r->x1 : &r->topX, *highY = leftToRight ? &r->y1 : &r->topY;
    int32_t entryDelta = leftToRight ? sideDelta : -sideDelta;
    // Sums accumulate from left to right, so a record at or beyond the right edge affects no pixel
    // in the clip.
    if (*lowX >= right)
        return 0;
    if (*highX <= left) {
        if (*highX == left) {
            out->x = left;
            out->y = *highY;
            *delta = entryDelta;
        }
        return 0;
    }
    if (*lowX < left || *highX > right) {
        // Taken before either end moves, so both cuts use the original slope. From (0, 0) to
        // (65536, 32768) it is 16384, and a left edge at 32768 puts the cut at y = 16384.
        int32_t s = GFix_Div(wsub(r->y1, r->topY), wsub(r->x1, r->topX));
        if (*lowX < left) {
            *lowY = along(*lowY, wsub(left, *lowX), s);
            *lowX = left;
            if (*lowY < bottomLimit) {
                out->x = left;
                out->y = *lowY;
                *delta = entryDelta;
            }
        }
        if (*highX > right) {
            *highY = along(*highY, wsub(right, *highX), s);
            *highX = right;
        }
    }
    // This test has to follow the side cuts: a record above the clip may already have reported its
    // crossing. It also ensures y1 > topY for the division below.
    if (r->topY >= bottomLimit || r->y1 <= top)
        return 0;
    if (r->topY <= top || r->y1 >= bottomLimit) {
        int32_t t = GFix_Div(wsub(r->x1, r->topX), wsub(r->y1, r->topY));
        if (r->topY < top) {
            r->topX = along(r->topX, wsub(top, r->topY), t);
            r->topY = top;
        }
        if (r->y1 > bottomLimit) {
            r->x1 = along(r->x1, (int32_t)(bottomLimit - r->y1), t);
            r->y1 = (int32_t)bottomLimit;
        }
    }
    int32_t minX = r->topX < r->x1 ? r->topX : r->x1, maxX = r->topX < r->x1 ? r->x1 : r->topX;
    if (!(left <= minX && maxX <= right))
        return 0;
    // The right edge is exclusive, and stepping starts from topX: with right at 65536, 65535 falls
    // in quarter column 7 rather than 8.
    if (r->topX == right)
        r->topX -= 1;
    if (r->topX == r->x1 && r->topY == r->y1)
        return 0;
    if (cls == GSEG_XMAJOR && r->topY == r->y1) {
        if (r->topX == r->x1)
            return 0;
        // Horizontal records run from left to right, as the horizontal branch above expects.
        if (r->topX > r->x1) {
            int32_t t = r->topX;
            r->topX = r->x1;
            r->x1 = t;
        }
        r->flags = (uint16_t)((r->flags & ~GSEG_CLASS_MASK) | GSEG_HORIZONTAL);
    } else if (cls == GSEG_YMAJOR && r->topX == r->x1) {
        r->flags = (uint16_t)((r->flags & ~GSEG_CLASS_MASK) | GSEG_VERTICAL);
    }
    return 1;
}

void GCurveStepper_InsertPiece(GPieceList *list, GSegment *piece)
{
    if (!list->first) {
        piece->next = piece->prev = NULL;
        list->first = list->last = list->cursor = piece;
        return;
    }
    // The search starts at the piece inserted last, so neighbouring pieces of a curve need few
    // steps. With 10, 20, 30 and the cursor on 20, a 25 walks forward to 30 and is linked before
    // it.
    GSegment *c = list->cursor;
    if (piece->topY < c->topY) {
        GSegment *at = c->prev;
        while (at && at->topY > piece->topY)
            at = at->prev;
        piece->prev = at;
        piece->next = at ? at->next : list->first;
        if (at)
            at->next = piece;
        else
            list->first = piece;
        // The cursor piece lies further on, so next is never null here.
        piece->next->prev = piece;
    } else {
        GSegment *at = c->next;
        while (at && at->topY < piece->topY)
            at = at->next;
        piece->next = at;
        piece->prev = at ? at->prev : list->last;
        if (at)
            at->prev = piece;
        else
            list->last = piece;
        piece->prev->next = piece;
    }
    list->cursor = piece;
}

static int significantBits(uint64_t v)
{
    int bits = 0;
    for (; v; v >>= 1)
        ++bits;
    return bits;
}

int GFlatten_Depth(int64_t m)
{
    // Each halving of a curve divides its second difference by four, two bits, so the depth is
    // half the bit length, rounded up. For m = 327680 the value is 30, five bits, giving depth 3
    // and eight pieces; a straight, evenly spaced curve gives 0 and one piece.
    int depth = (1 + significantBits((uint64_t)(3 * m / 32768))) >> 1;
    return depth > GSTEP_MAX_DEPTH ? GSTEP_MAX_DEPTH : depth;
}

static int64_t secondDifference(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f)
{
    // Zero when the middle point lies halfway between the outer two; 64 bits keep the doubled
    // terms from overflowing.
    int64_t x = a - 2 * c + e, y = b - 2 * d + f;
    return (x < 0 ? -x : x) + (y < 0 ? -y : y);
}

static int32_t mid(int32_t a, int32_t b) { return (int32_t)(((int64_t)a + b) >> 1); }

static void splitQuad(const int32_t *p, int level, int depth, GPieceSink sink, void *ctx)
{
    if (level == depth) {
        sink(ctx, p[0], p[1], p[4], p[5]);
        return;
    }
    int32_t l1x = mid(p[0], p[2]), l1y = mid(p[1], p[3]), r1x = mid(p[2], p[4]), r1y = mid(p[3], p[5]);
    // Both halves share this computed point, so neighbouring pieces join without a gap.
    int32_t mx = mid(l1x, r1x), my = mid(l1y, r1y);
    const int32_t a[6] = {p[0], p[1], l1x, l1y, mx, my}, b[6] = {mx, my, r1x, r1y, p[4], p[5]};
    // First half before second: the sink receives the pieces in order from start to end.
    splitQuad(a, level + 1, depth, sink, ctx);
    splitQuad(b, level + 1, depth, sink, ctx);
}

int GFlatten_Quad(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2, int32_t y2, GPieceSink sink,
                  void *context)
{
    int depth = GFlatten_Depth(secondDifference(x0, y0, cx, cy, x2, y2));
    const int32_t p[6] = {x0, y0, cx, cy, x2, y2};
    splitQuad(p, 0, depth, sink, context);
    return 1 << depth;
}

static void splitCubic(const int32_t *p, int level, int depth, GPieceSink sink, void *ctx)
{
    if (level == depth) {
        sink(ctx, p[0], p[1], p[6], p[7]);
        return;
    }
    int32_t ax = mid(p[0], p[2]), ay = mid(p[1], p[3]), bx = mid(p[2], p[4]), by = mid(p[3], p[5]);
    int32_t cx = mid(p[4], p[6]), cy = mid(p[5], p[7]);
    int32_t abx = mid(ax, bx), aby = mid(ay, by), bcx = mid(bx, cx), bcy = mid(by, cy);
    int32_t mx = mid(abx, bcx), my = mid(aby, bcy);
    const int32_t l[8] = {p[0], p[1], ax, ay, abx, aby, mx, my}, r[8] = {mx, my, bcx, bcy, cx, cy, p[6], p[7]};
    splitCubic(l, level + 1, depth, sink, ctx);
    splitCubic(r, level + 1, depth, sink, ctx);
}

int GFlatten_Cubic(int32_t x0, int32_t y0, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x3, int32_t y3,
                   GPieceSink sink, void *context)
{
    int64_t m = secondDifference(x0, y0, c1x, c1y, c2x, c2y), m2 = secondDifference(c1x, c1y, c2x, c2y, x3, y3);
    // The larger of the two bends sets the depth, so the flatter end is split as finely as the
    // other.
    int depth = GFlatten_Depth(m > m2 ? m : m2);
    const int32_t p[8] = {x0, y0, c1x, c1y, c2x, c2y, x3, y3};
    splitCubic(p, 0, depth, sink, context);
    return 1 << depth;
}
