/*
 * Builds, recycles and orders the records for shape segments and stroke outlines. A pool carves
 * records from arena blocks onto two free lists, the constructors take from list A and fill the
 * record in, and the release routines return it with its stepper and outline edges. Stroke states
 * are the exception: they are allocated one by one and need GStrokeState_Delete, which destroying
 * a pool does not do. The clip tests sort out segments from their points alone, and the insert
 * routines keep the linked lists in ascending x with a cursor at the latest entry.
 */
#include "gsegment.h"

#include <string.h>

static void *popFree(void **list)
{
    // The link is copied with memcpy because the first word belongs to whatever record type the
    // pool holds.
    void *record = *list;
    if (record)
        memcpy(list, record, sizeof(void *));
    return record;
}

static void pushFree(void **list, void *record)
{
    // Overwrites the record's first word, so its contents are dead from here on. A record must be
    // given back once only, or the list would hold it twice.
    memcpy(record, list, sizeof(void *));
    *list = record;
}

/* Carves records of one size from the arena onto a free list; a slice never spans two blocks. */
static int refill(GBlockArena *arena, void **list, size_t size)
{
    uint8_t *carved = NULL;
    size_t got = 0;
    // Two attempts suffice: the first may find the current block's tail too small for even one
    // record and drop it, the second then starts a new block. A record larger than a whole block
    // still fails.
    for (int attempt = 0; attempt < 2 && got < size; ++attempt) {
        if (!arena->current) {
            uint8_t *block = (uint8_t *)GMem_Alloc(sizeof(void *) + GARENA_BLOCK_BYTES);
            if (!block)
                return 0;
            // The new block goes to the head of the chain that GRecordPool_Destroy walks.
            memcpy(block, &arena->blocks, sizeof(void *));
            arena->blocks = block;
            arena->current = block;
            arena->nextFree = block + sizeof(void *);
            arena->used = 0;
        }
        size_t left = (size_t)(GARENA_BLOCK_BYTES - arena->used);
        carved = arena->nextFree;
        if (left >= GPOOL_SLICE * size) {
            got = GPOOL_SLICE * size;
            arena->nextFree += got;
            arena->used += (int32_t)got;
        } else {
            // A tail shorter than a slice still yields what fits. With 72-byte records a slice is
            // 1152 bytes, so 14 slices use 16128 of 16384 bytes; the remaining 256 give 3 records
            // and 40 bytes stay unused.
            got = left;
            arena->current = NULL;
        }
    }
    if (got < size)
        return 0;
    // The last record carved is the first one handed out, as the list works as a stack.
    for (size_t i = 0; i + size <= got; i += size)
        pushFree(list, carved + i);
    return 1;
}

GRecordPool *GRecordPool_Create(size_t sizeA, size_t sizeB)
{
    GRecordPool *pool = (GRecordPool *)GMem_Alloc(sizeof(GRecordPool));
    GBlockArena *arena = (GBlockArena *)GMem_Alloc(sizeof(GBlockArena));
    if (!pool || !arena) {
        GMem_Free(pool);
        GMem_Free(arena);
        return NULL;
    }
    GMem_Set(arena, 0, sizeof *arena);
    // Both lists start empty; the first take from either one triggers a refill from the shared
    // arena.
    pool->listA = pool->listB = NULL;
    pool->arena = arena;
    /* a free record holds the free-list link */
    pool->sizeA = sizeA < sizeof(void *) ? sizeof(void *) : sizeA;
    pool->sizeB = sizeB < sizeof(void *) ? sizeof(void *) : sizeB;
    return pool;
}

void GRecordPool_Destroy(GRecordPool *pool)
{
    if (!pool)
        return;
    // Frees whole blocks, so records still in use become invalid along with the free ones. The
    // link is read before its block is freed.
    void *block = pool->arena->blocks;
    while (block) {
        void *next;
        memcpy(&next, block, sizeof(void *));
        GMem_Free(block);
        block = next;
    }
    GMem_Free(pool->arena);
    GMem_Free(pool);
}

void *GRecordPool_TakeA(GRecordPool *pool)
{
    // Null means the refill failed. A record taken here still carries the free-list link and old
    // contents, which is why the constructors zero it.
    if (!pool->listA && !refill(pool->arena, &pool->listA, pool->sizeA))
        return NULL;
    return popFree(&pool->listA);
}

void *GRecordPool_TakeB(GRecordPool *pool)
{
    if (!pool->listB && !refill(pool->arena, &pool->listB, pool->sizeB))
        return NULL;
    return popFree(&pool->listB);
}

void GRecordPool_GiveA(GRecordPool *pool, void *record)
{
    if (record)
        pushFree(&pool->listA, record);
}

void GRecordPool_GiveB(GRecordPool *pool, void *record)
{
    if (record)
        pushFree(&pool->listB, record);
}

GStrokeState *GStrokeState_New(int dashIndex, int32_t dashDone)
{
    GStrokeState *state = (GStrokeState *)GMem_Alloc(sizeof(GStrokeState));
    if (!state)
        return NULL;
    GMem_Set(state, 0, sizeof *state);
    // Narrowed to 16 bits; a negative index within that range stays negative and so still means a
    // solid line.
    state->dashIndex = (int16_t)dashIndex;
    state->dashDone = dashDone;
    return state;
}

void GOutlineEdge_Give(GOutlineEdge *edge, GRecordPool *straightPool, GRecordPool *curvedPool)
{
    if (!edge)
        return;
    if ((edge->flags & GSEG_KIND_MASK) == GSEG_QUAD) {
        /* a curved edge's stepper holds its straight pieces, each with its own stepper */
        if (edge->stepper) {
            // The stepper is viewed through GCurvePieces, so the head of the piece list must be
            // its first member. Pieces and their steppers belong to the straight pool, the curve
            // and its own stepper to the curved one.
            GOutlineEdge *piece = (GOutlineEdge *)((GCurvePieces *)edge->stepper)->first;
            while (piece) {
                GOutlineEdge *after = piece->next;
                GRecordPool_GiveB(straightPool, piece->stepper);
                GRecordPool_GiveA(straightPool, piece);
                piece = after;
            }
            // Cleared over the full pool size, so a recycled stepper holds zeros everywhere but in
            // its link word.
            GMem_Set(edge->stepper, 0, curvedPool->sizeB);
            GRecordPool_GiveB(curvedPool, edge->stepper);
        }
        edge->stepper = NULL;
        GRecordPool_GiveA(curvedPool, edge);
        return;
    }
    // A missing stepper is fine, since GiveB ignores null.
    GRecordPool_GiveB(straightPool, edge->stepper);
    edge->stepper = NULL;
    GRecordPool_GiveA(straightPool, edge);
}

void GStrokeState_SortEdges(GStrokeState *st)
{
    if (!st->unsorted)
        return;
    /* a bottom-up merge of runs of doubling length over the singly linked chain */
    GOutlineEdge *list = st->first;
    // For topY 3, 1, 2 the pass of width 1 gives 1, 3, 2 in two merges, and the pass of width 2
    // gives 1, 2, 3 in one, which ends the loop.
    for (size_t width = 1;; width *= 2) {
        GOutlineEdge *head = NULL, **tail = &head, *p = list;
        size_t merges = 0;
        while (p) {
            ++merges;
            GOutlineEdge *q = p;
            size_t pn = 0, qn = width;
            // Measures the left run, which can be shorter than width at the end of the chain; q
            // then stands at the right run or is null.
            while (q && pn < width)
                ++pn, q = q->next;
            while (pn > 0 || (qn > 0 && q)) {
                GOutlineEdge *take;
                // The strict comparison takes the left run on equal topY, which is what keeps the
                // sort stable.
                if (pn == 0 || (qn > 0 && q && q->topY < p->topY)) {
                    take = q, q = q->next, --qn;
                } else {
                    take = p, p = p->next, --pn;
                }
                *tail = take;
                tail = &take->next;
            }
            p = q;
        }
        *tail = NULL;
        list = head;
        if (merges <= 1)
            break;
    }
    // The merge maintains next only, so the prev links are rebuilt in one walk.
    GOutlineEdge *prev = NULL;
    for (GOutlineEdge *e = list; e; e = e->next) {
        e->prev = prev;
        prev = e;
    }
    st->first = st->cursor = list;
    st->last = prev;
    st->unsorted = 0;
}

void GStrokeState_Delete(GStrokeState *state, GRecordPool *straightPool, GRecordPool *curvedPool)
{
    if (!state)
        return;
    GOutlineEdge *edge = state->first;
    // Without both pools the edges are left where they are and only the state is freed. The state
    // is not unlinked from its neighbours, so the caller must have taken it off any list.
    while (edge && straightPool && curvedPool) {
        GOutlineEdge *next = edge->next;
        GOutlineEdge_Give(edge, straightPool, curvedPool);
        edge = next;
    }
    GMem_Free(state);
}

static int directionClass(int64_t dx, int64_t dy)
{
    if (dy == 0)
        return GSEG_HORIZONTAL;
    if (dx == 0)
        return GSEG_VERTICAL;
    // The arguments are 64-bit, so the difference of two extreme coordinates can be negated. An
    // exact diagonal such as 5, 5 counts as y-major.
    int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    return ax > ay ? GSEG_XMAJOR : GSEG_YMAJOR;
}

/* Top-first and, when horizontal, left to right; 1 when the stored order is reversed. */
static int orderTopFirst(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1)
{
    if (*y1 < *y0 || (*y1 == *y0 && *x0 > *x1)) {
        int32_t t = *x0;
        *x0 = *x1;
        *x1 = t;
        t = *y0;
        *y0 = *y1;
        *y1 = t;
        return 1;
    }
    return 0;
}

static int attachStroke(GSegment *s, int lineStyle, int dashIndex, int32_t dashDone)
{
    s->lineStyle = (uint16_t)lineStyle;
    s->stroke = NULL;
    // Fails only when a stroked segment gets no state; the constructors then return the record to
    // its pool.
    if (lineStyle != 0 && !(s->stroke = GStrokeState_New(dashIndex, dashDone)))
        return 0;
    return 1;
}

GSegment *GSegment_NewLine(GRecordPool *pool, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int fillLeft,
                           int fillRight, int lineStyle, int dashIndex, int32_t dashDone)
{
    // Null stands for a zero-length line as well as for exhausted memory, and callers cannot tell
    // the two apart.
    if (x0 == x1 && y0 == y1)
        return NULL;
    GSegment *s = (GSegment *)GRecordPool_TakeA(pool);
    if (!s)
        return NULL;
    GMem_Set(s, 0, sizeof *s);
    int reversed = orderTopFirst(&x0, &y0, &x1, &y1);
    s->flags = (uint16_t)(GSEG_LINE | directionClass((int64_t)x1 - x0, (int64_t)y1 - y0));
    s->topX = x0;
    s->topY = y0;
    s->x1 = x1;
    s->y1 = y1;
    // Swapping the ends swaps the sides. A line from (5,9) to (5,2) with fills 1, 0 is stored from
    // (5,2) to (5,9) with fills 0, 1, so its crossing value is -1 in either form.
    s->fillLeft = (uint16_t)(reversed ? fillRight : fillLeft);
    s->fillRight = (uint16_t)(reversed ? fillLeft : fillRight);
    s->x0 = reversed;
    if (!attachStroke(s, lineStyle, dashIndex, dashDone)) {
        GRecordPool_GiveA(pool, s);
        return NULL;
    }
    return s;
}

/* The first point with the smallest y. */
static void topOf(const int32_t *xy, int n, int32_t *tx, int32_t *ty)
{
    // Control points take part, so for a curve this y may lie above the curve itself but never
    // below its top.
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (xy[2 * i + 1] < xy[2 * best + 1])
            best = i;
    *tx = xy[2 * best];
    *ty = xy[2 * best + 1];
}

GSegment *GSegment_NewQuad(GRecordPool *pool, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2, int32_t y2,
                           int fillLeft, int fillRight, int lineStyle, int dashIndex, int32_t dashDone)
{
    // The pool's A size must cover the whole GQuadSegment, not just the common part.
    GQuadSegment *q = (GQuadSegment *)GRecordPool_TakeA(pool);
    if (!q)
        return NULL;
    GMem_Set(q, 0, sizeof *q);
    const int32_t pts[6] = {x0, y0, cx, cy, x2, y2};
    q->base.flags = GSEG_QUAD;
    topOf(pts, 3, &q->base.topX, &q->base.topY);
    // Unlike a line, a curve keeps its points and fills in the given order; only topX and topY
    // tell where it may begin.
    q->base.x1 = cx;
    q->base.y1 = cy;
    q->base.x0 = x0;
    q->y0 = y0;
    q->x2 = x2;
    q->y2 = y2;
    q->base.fillLeft = (uint16_t)fillLeft;
    q->base.fillRight = (uint16_t)fillRight;
    if (!attachStroke(&q->base, lineStyle, dashIndex, dashDone)) {
        GRecordPool_GiveA(pool, q);
        return NULL;
    }
    // The base is the first member, so this pointer is also the address of the pool record and can
    // be given back as such.
    return &q->base;
}

GSegment *GSegment_NewCubic(GRecordPool *pool, int32_t x0, int32_t y0, int32_t c1x, int32_t c1y, int32_t c2x,
                            int32_t c2y, int32_t x3, int32_t y3, int fillLeft, int fillRight, int lineStyle,
                            int dashIndex, int32_t dashDone)
{
    GCubicSegment *c = (GCubicSegment *)GRecordPool_TakeA(pool);
    if (!c)
        return NULL;
    GMem_Set(c, 0, sizeof *c);
    const int32_t pts[8] = {x0, y0, c1x, c1y, c2x, c2y, x3, y3};
    c->base.flags = GSEG_CUBIC;
    topOf(pts, 4, &c->base.topX, &c->base.topY);
    c->base.x1 = c1x;
    c->base.y1 = c1y;
    c->base.x0 = x0;
    c->y0 = y0;
    // Here x2, y2 is the second control point and x3, y3 the end, whereas in a quadratic x2, y2 is
    // the end.
    c->x2 = c2x;
    c->y2 = c2y;
    c->x3 = x3;
    c->y3 = y3;
    c->base.fillLeft = (uint16_t)fillLeft;
    c->base.fillRight = (uint16_t)fillRight;
    if (!attachStroke(&c->base, lineStyle, dashIndex, dashDone)) {
        GRecordPool_GiveA(pool, c);
        return NULL;
    }
    return &c->base;
}

GOutlineEdge *GOutlineEdge_NewLine(GRecordPool *pool, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int sideA,
                                   int sideB)
{
    if (x0 == x1 && y0 == y1)
        return NULL;
    GOutlineEdge *e = (GOutlineEdge *)GRecordPool_TakeA(pool);
    if (!e)
        return NULL;
    GMem_Set(e, 0, sizeof *e);
    int reversed = orderTopFirst(&x0, &y0, &x1, &y1);
    e->flags = (uint16_t)(GSEG_LINE | directionClass((int64_t)x1 - x0, (int64_t)y1 - y0));
    e->topX = x0;
    e->topY = y0;
    e->x1 = x1;
    e->y1 = y1;
    // The side values change places with the ends, as fills do for a segment, but the reversal
    // itself is not recorded.
    e->fillLeft = (uint16_t)(reversed ? sideB : sideA);
    e->fillRight = (uint16_t)(reversed ? sideA : sideB);
    return e;
}

static int outcode(const GClipRecord *c, int32_t x, int32_t y)
{
    // Bits 1, 2, 4 and 8 mean left, right, above and below; the box edges count as inside. In a
    // box from 0 to 10 on both axes, (12,-1) gives 2 | 4 = 6.
    int code = x < c->outX0 ? 1 : x > c->outX1 ? 2 : 0;
    return code | (y < c->outY0 ? 4 : y > c->outY1 ? 8 : 0);
}

static int testPoints(const GClipRecord *clip, const int32_t *xy, int n, uint16_t *flags)
{
    if (clip->rejectAll)
        return 0;
    // The OR is zero when every point is inside; the AND is non-zero when all points share an
    // outer side, which rules out any overlap. Codes 5 and 6 share 4, so they are rejected as
    // above. Anything else is kept, even if it merely passes a corner.
    int any = 0, common = 0xF;
    for (int i = 0; i < n; ++i) {
        int code = outcode(clip, xy[2 * i], xy[2 * i + 1]);
        any |= code;
        common &= code;
    }
    if (any == 0) {
        *flags |= GCLIP_ALL_INSIDE;
        return 1;
    }
    if (common == 0)
        return 1;
    if (common == 4)
        *flags |= GCLIP_ABOVE;
    return 0;
}

int GClip_TestLine(const GClipRecord *clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t *flags)
{
    const int32_t pts[4] = {x0, y0, x1, y1};
    return testPoints(clip, pts, 2, flags);
}

int GClip_TestQuad(const GClipRecord *clip, int32_t x0, int32_t y0, int32_t *cx, int32_t *cy, int32_t x2, int32_t y2,
                   uint16_t *flags)
{
    if (clip->rejectAll)
        return 0;
    // With equal ends, (P0 + 2C + P0) / 4 reduces to (P0 + C) / 2: x0 = 0 and cx = 10 give 5. The
    // caller's control point is overwritten, and the box is not tested.
    if (x0 == x2 && y0 == y2) {
        /* a closed quadratic is drawn as the two lines out to its half-way point and back */
        *cx = (int32_t)(((int64_t)x0 + *cx) >> 1);
        *cy = (int32_t)(((int64_t)y0 + *cy) >> 1);
        *flags |= GCLIP_ABOVE;
        return 0;
    }
    const int32_t pts[6] = {x0, y0, *cx, *cy, x2, y2};
    return testPoints(clip, pts, 3, flags);
}

int GClip_TestCubic(const GClipRecord *clip, int32_t x0, int32_t y0, int32_t *c1x, int32_t *c1y, int32_t c2x,
                    int32_t c2y, int32_t x3, int32_t y3, uint16_t *flags)
{
    // The first control point comes by pointer but is only read.
    const int32_t pts[8] = {x0, y0, *c1x, *c1y, c2x, c2y, x3, y3};
    return testPoints(clip, pts, 4, flags);
}

void GMatrix_BoundRect(int32_t out[4], const GMatrix *m, const int32_t rect[4])
{
    // The identity path copies the rectangle as it is, so its corners must already be in ascending
    // order; the mapped path sorts them out itself.
    if (GMatrix_IsIdentity(m)) {
        for (int i = 0; i < 4; ++i)
            out[i] = rect[i];
        return;
    }
    const int32_t xs[2] = {rect[0], rect[2]}, ys[2] = {rect[1], rect[3]};
    for (int i = 0; i < 4; ++i) {
        int32_t x, y;
        // i >> 1 picks the x and i & 1 the y, which visits all four corners. Their coordinates
        // were copied beforehand, so out may be the same array as rect.
        GMatrix_MapPoint(m, xs[i >> 1], ys[i & 1], &x, &y);
        if (i == 0 || x < out[0])
            out[0] = x;
        if (i == 0 || y < out[1])
            out[1] = y;
        if (i == 0 || x > out[2])
            out[2] = x;
        if (i == 0 || y > out[3])
            out[3] = y;
    }
}

static void releaseLine(GSegment *s, const GSegmentPools *pools)
{
    // Also used for the pieces of a curve, each of which may own a stroke state and a stepper.
    GStrokeState_Delete(s->stroke, pools->straightOutline, pools->curvedOutline);
    s->stroke = NULL;
    GRecordPool_GiveB(pools->line, s->stepper);
    s->stepper = NULL;
    GRecordPool_GiveA(pools->line, s);
}

void GMesh_FreeSegments(GSegmentList *list, const GSegmentPools *pools)
{
    GSegment *s = list->first;
    while (s) {
        GSegment *next = s->next;
        int kind = s->flags & GSEG_KIND_MASK;
        if (kind == GSEG_LINE) {
            releaseLine(s, pools);
        } else if (kind == GSEG_QUAD || kind == GSEG_CUBIC) {
            // The curve and its stepper return to the pool of their kind, while the flattened
            // pieces go to the line pool.
            GRecordPool *own = kind == GSEG_QUAD ? pools->quad : pools->cubic;
            GStrokeState_Delete(s->stroke, pools->straightOutline, pools->curvedOutline);
            s->stroke = NULL;
            if (s->stepper) {
                GCurvePieces *pieces = (GCurvePieces *)s->stepper;
                GSegment *piece = pieces->first;
                while (piece) {
                    GSegment *after = piece->next;
                    releaseLine(piece, pools);
                    piece = after;
                }
                GMem_Set(s->stepper, 0, own->sizeB);
                GRecordPool_GiveB(own, s->stepper);
                s->stepper = NULL;
            }
            GRecordPool_GiveA(own, s);
        }
        s = next;
    }
    GStrokeState *state = list->detached;
    while (state) {
        GStrokeState *next = state->next;
        GStrokeState_Delete(state, pools->straightOutline, pools->curvedOutline);
        state = next;
    }
    // Leaves an empty list that can be filled again, with no pointer to a recycled record.
    list->first = list->cursor = NULL;
    list->detached = NULL;
}

void GMesh_InsertByX(GSegmentList *list, GSegment *segment, GSegmentOrder order)
{
    int32_t value = order(segment);
    GSegment *at = list->cursor;
    if (!list->first) {
        segment->next = segment->prev = NULL;
        list->first = list->cursor = segment;
        return;
    }
    /* the cursor may sit past the place; only then is the scan restarted from the front */
    if (!at || order(at) > value)
        at = list->first;
    GSegment *last = NULL;
    // Equal values are passed over, so a new entry goes behind those already there.
    while (at && order(at) <= value) {
        last = at;
        at = at->next;
    }
    segment->prev = last;
    segment->next = at;
    if (at)
        at->prev = segment;
    // With no predecessor, the value is smaller than the front entry's and the segment becomes the
    // new front.
    if (last)
        last->next = segment;
    else
        list->first = segment;
    list->cursor = segment;
}

void GMesh_InsertStroke(GStrokeList *list, GStrokeState *state, GRecordPool *straightPool, GRecordPool *curvedPool)
{
    // Takes over the state: one without edges is deleted here, so the caller must not use the
    // pointer afterwards. This also guarantees that listed states have a first edge to compare.
    if (!state->first) {
        GStrokeState_Delete(state, straightPool, curvedPool);
        return;
    }
    // Sorting comes first because the key is the x of the topmost edge, which is at the front only
    // after the sort.
    GStrokeState_SortEdges(state);
    int32_t value = state->first->topX;
    if (!list->first) {
        state->next = state->prev = NULL;
        list->first = list->cursor = state;
        return;
    }
    GStrokeState *at = list->cursor;
    if (!at || at->first->topX > value)
        at = list->first;
    GStrokeState *last = NULL;
    // Same placement rule as in GMesh_InsertByX, with ties going behind.
    while (at && at->first->topX <= value) {
        last = at;
        at = at->next;
    }
    state->prev = last;
    state->next = at;
    if (at)
        at->prev = state;
    if (last)
        last->next = state;
    else
        list->first = state;
    list->cursor = state;
}
