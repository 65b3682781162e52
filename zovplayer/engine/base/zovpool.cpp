/*
 * Provides a fixed-size block allocator and the arithmetic of quadratic curves. The pool keeps its
 * chunks on one list and those with room on another; allocation takes from the head of the second
 * list, and a freed block finds its chunk through its header word. The curve routines build,
 * split, bound and refit curves given by two end points and a control point. The crossing test
 * joins bounding and halving: it cuts a curve up recursively until the pieces can be treated as
 * straight. The interpolation helpers at the end blend two values by a 16.16 fraction.
 */
#include "zovpool.h"

#include "zovport.h"

/* A chunk header; the blocks follow. Each block starts with one header word: the next free
 * block while free, the owning chunk while allocated. */
struct ZovPoolChunk {
    // Lets ZovBlockPoolFree work from the block alone. The pool must therefore stay at the same
    // address while it has chunks.
    ZovBlockPool *pool;
    ZovPoolChunk *next;
    ZovPoolChunk *nextFree;   /* the pool itself (as a marker) when this chunk is full */
    void         *freeList;
};

// The pool's own address marks a full chunk, because NULL in nextFree already means the last chunk
// on the free list.
#define CHUNK_FULL(pool) ((ZovPoolChunk *)(void *)(pool))

int ZovBlockPoolInit(ZovBlockPool *pool, size_t size, int count)
{
    // Adds the header word and rounds up to pointer size: with 8-byte pointers, a size of 10
    // becomes 10 + 8 + 7 = 25, cut to 24.
    pool->blockSize = (size + sizeof(void *) + sizeof(void *) - 1) & ~(sizeof(void *) - 1);
    pool->perChunk = count > 0 ? count : 1;
    pool->chunks = NULL;
    pool->freeChunk = NULL;
    // Taking and returning one block creates the first chunk now, so running out of memory is
    // reported here.
    void *b = ZovBlockPoolAlloc(pool);
    if (!b)
        return 0;
    ZovBlockPoolFree(b);
    return 1;
}

// Returns an uncleared block, or NULL when no chunk can be allocated.
void *ZovBlockPoolAlloc(ZovBlockPool *pool)
{
    while (!pool->freeChunk) {
        size_t bytes = sizeof(ZovPoolChunk) + pool->blockSize * (size_t)pool->perChunk;
        ZovPoolChunk *c = (ZovPoolChunk *)ZovPortMalloc(bytes);
        if (!c)
            return NULL;
        c->pool = pool;
        c->next = pool->chunks;
        c->nextFree = NULL;
        c->freeList = NULL;
        pool->chunks = c;
        pool->freeChunk = c;
        char *base = (char *)(c + 1);
        // Linked from last to first, so a fresh chunk hands out its blocks in rising address
        // order.
        for (int i = pool->perChunk - 1; i >= 0; --i) {
            void **blk = (void **)(base + (size_t)i * pool->blockSize);
            *blk = c->freeList;
            c->freeList = blk;
        }
    }
    ZovPoolChunk *c = pool->freeChunk;
    void **blk = (void **)c->freeList;
    c->freeList = *blk;
    *blk = c;
    // Blocks come only from the head chunk, so the one that has just filled up is the head and can
    // be unlinked without a search.
    if (!c->freeList) {
        pool->freeChunk = c->nextFree;
        c->nextFree = CHUNK_FULL(pool);
    }
    return blk + 1;
}

// The block must be currently allocated: once it is free, its header holds a list link instead of
// the chunk pointer. NULL is ignored.
void ZovBlockPoolFree(void *block)
{
    if (!block)
        return;
    void **blk = (void **)block - 1;
    ZovPoolChunk *c = (ZovPoolChunk *)*blk;
    ZovBlockPool *pool = c->pool;
    *blk = c->freeList;
    c->freeList = blk;
    // Only a full chunk is off the free list. Linking one that is already there a second time
    // would corrupt the list.
    if (c->nextFree == CHUNK_FULL(pool)) {
        c->nextFree = pool->freeChunk;
        pool->freeChunk = c;
    }
}

// Invalidates every block handed out. Block size and count are kept, so the next allocation starts
// a new chunk without another init.
void ZovBlockPoolFreeAll(ZovBlockPool *pool)
{
    ZovPoolChunk *c = pool->chunks;
    while (c) {
        ZovPoolChunk *n = c->next;
        ZovPortFree(c);
        c = n;
    }
    pool->chunks = NULL;
    pool->freeChunk = NULL;
}

void ZovCurveMake(const ZovPoint *s, const ZovPoint *c, const ZovPoint *e, ZovCurve *out)
{
    out->x0 = s->x; out->y0 = s->y;
    out->cx = c->x; out->cy = c->y;
    out->x1 = e->x; out->y1 = e->y;
    out->line = 0;
}

void ZovCurveMakeLine(const ZovPoint *a, const ZovPoint *b, ZovCurve *out)
{
    out->x0 = a->x; out->y0 = a->y;
    out->x1 = b->x; out->y1 = b->y;
    out->cx = (a->x + b->x) >> 1;
    out->cy = (a->y + b->y) >> 1;
    out->line = 1;
}

int32_t ZovCurveFlatness(const ZovCurve *c)
{
    if (c->line)
        return 0;
    int32_t a = ((c->x0 + c->x1) >> 1) - c->cx;
    int32_t b = ((c->y0 + c->y1) >> 1) - c->cy;
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    // Estimates the length of (a, b) without a square root, as the larger part plus about half the
    // smaller: 6 and 4 give 10 - 2 = 8, where the true length is about 7.2.
    return a + b - ((a < b ? a : b) >> 1);
}

// Halves the curve by repeated midpoints. Both parts share the point (mx, my) exactly, so no gap
// opens, and the locals allow either output to be c.
void ZovCurveSplitHalf(const ZovCurve *c, ZovCurve *first, ZovCurve *second)
{
    int32_t ax = (c->x0 + c->cx) >> 1, ay = (c->y0 + c->cy) >> 1;
    int32_t bx = (c->cx + c->x1) >> 1, by = (c->cy + c->y1) >> 1;
    int32_t mx = (ax + bx) >> 1, my = (ay + by) >> 1;
    ZovCurve f = {c->x0, c->y0, ax, ay, mx, my, c->line};
    ZovCurve s = {mx, my, bx, by, c->x1, c->y1, c->line};
    *first = f;
    *second = s;
}

void ZovCurveBounds(const ZovCurve *c, ZovRect *out)
{
    ZovRectSet(out, c->x0, c->x1, c->y0, c->y1);
    // A quadratic stays within the triangle of its three points, so this box contains the curve
    // but can be larger. A line's midpoint adds nothing.
    if (!c->line)
        ZovRectIncludePoint(out, c->cx, c->cy);
}

int ZovCurveCrossings(const ZovCurve *c, const ZovPoint *p, int depth)
{
    ZovRect b;
    ZovCurveBounds(c, &b);
    // Counts crossings of the ray from p towards larger x. The y range leaves out its upper end,
    // so a joint between two pieces is not counted twice.
    if (b.xmax < p->x || p->y < b.ymin || p->y >= b.ymax)
        return 0;
    // Only a p within the box needs finer pieces. With p left of the box the end points decide: a
    // bulge that crosses the ray and returns counts 0 instead of 2, which keeps odd and even
    // right.
    if (p->x >= b.xmin && depth <= 11 && !c->line &&
        ZovVectorLength(b.xmax - b.xmin, b.ymax - b.ymin) > 4) {
        ZovCurve f, s;
        ZovCurveSplitHalf(c, &f, &s);
        return (int16_t)(ZovCurveCrossings(&f, p, depth + 1) + ZovCurveCrossings(&s, p, depth + 1));
    }
    if (c->y0 == c->y1)
        return 0;
    int32_t lo = c->y0 < c->y1 ? c->y0 : c->y1, hi = c->y0 < c->y1 ? c->y1 : c->y0;
    // The box of a curve also includes its control point, so p can be inside the box yet beyond
    // both end points in y.
    if (!(p->y >= lo && p->y < hi))
        return 0;
    /* Inside the box of a straight piece: the side of the line decides. */
    if (p->x >= b.xmin) {
        // For the line (0,0) to (10,10) and p = (2,5), cross is 50 - 20 = 30 and dy is 10, so it
        // counts: the line passes at x = 5. A point exactly on the line gives 0 and does not
        // count.
        int64_t cross = (int64_t)(c->x1 - c->x0) * (p->y - c->y0) - (int64_t)(c->y1 - c->y0) * (p->x - c->x0);
        int64_t dy = c->y1 - c->y0;
        /* The crossing x lies right of p exactly when cross has the sign of dy. */
        return (dy > 0) ? (cross > 0) : (cross < 0);
    }
    return 1;
}

static int32_t lerpFixed(int32_t p, int32_t q, ZovFixed t) { return p + ZovFixedMul(t, q - p); }

void ZovCurveSplitAt(const ZovCurve *c, ZovFixed t, ZovCurve *first, ZovCurve *second)
{
    // Repeated interpolation at t. With x values 0, 100, 200 and t = 0x4000, ax = 25, bx = 125 and
    // the shared point mx = 50.
    int32_t ax = lerpFixed(c->x0, c->cx, t), ay = lerpFixed(c->y0, c->cy, t);
    int32_t bx = lerpFixed(c->cx, c->x1, t), by = lerpFixed(c->cy, c->y1, t);
    int32_t mx = lerpFixed(ax, bx, t), my = lerpFixed(ay, by, t);
    ZovCurve f = {c->x0, c->y0, ax, ay, mx, my, c->line};
    ZovCurve s = {mx, my, bx, by, c->x1, c->y1, c->line};
    *first = f;
    *second = s;
}

void ZovCurveReverse(const ZovCurve *c, ZovCurve *out)
{
    ZovCurve r = {c->x1, c->y1, c->cx, c->cy, c->x0, c->y0, c->line};
    *out = r;
}

static int32_t halfExtent(int32_t px, int32_t py, int32_t qx, int32_t qy)
{
    int32_t dx = px - qx, dy = py - qy;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    return (dx > dy ? dx : dy) >> 1;
}

int ZovCurveIsSharp(const ZovCurve *c)
{
    if (c->line)
        return 0;
    int32_t h = halfExtent(c->cx, c->cy, (c->x0 + c->x1) >> 1, (c->y0 + c->y1) >> 1);
    if (h <= 6)
        return 0;
    // With ends (0,0) and (100,0), a control point at (50,60) gives h = 30 and 50 < 60, so sharp;
    // at (50,40) h = 20 and 50 < 40 fails.
    return halfExtent(c->x0, c->y0, c->x1, c->y1) < 2 * h;
}

static int32_t quickLength(int32_t x, int32_t y)
{
    if (x < 0) x = -x;
    if (y < 0) y = -y;
    return x + y - ((x < y ? x : y) >> 1);
}

void ZovCurveRefit(const ZovCurve *c, const ZovPoint *ns, const ZovPoint *ne, ZovCurve *out)
{
    int32_t oldLen = ZovVectorLength(c->x1 - c->x0, c->y1 - c->y0);
    // When the old ends coincide there is no chord to compare with, so the control offset keeps
    // its size.
    ZovFixed ratio = oldLen > 0 ? ZovFixedDiv(ZovVectorLength(ne->x - ns->x, ne->y - ns->y), oldLen) : 0x10000;
    int32_t sx = c->cx - c->x0, sy = c->cy - c->y0, ex = c->cx - c->x1, ey = c->cy - c->y1;
    ZovCurve r;
    r.x0 = ns->x; r.y0 = ns->y; r.x1 = ne->x; r.y1 = ne->y; r.line = 0;
    // The control point is placed from the end it lies farther from, its offset scaled but not
    // turned. With old ends (0,0) and (100,0), control (80,40) and new ends (0,10) and (50,10),
    // the ratio is 0.5 and the control becomes (40,30).
    if (quickLength(sx, sy) > quickLength(ex, ey)) {
        r.cx = ns->x + ZovFixedMul(sx, ratio);
        r.cy = ns->y + ZovFixedMul(sy, ratio);
    } else {
        r.cx = ne->x + ZovFixedMul(ex, ratio);
        r.cy = ne->y + ZovFixedMul(ey, ratio);
    }
    *out = r;
}

// t is not limited here, so values outside 0 to 0x10000 extrapolate.
int32_t ZovLerp(int32_t a, int32_t b, ZovFixed t) { return a + ZovFixedMul(t, b - a); }

void ZovLerpRect(const ZovRect *a, const ZovRect *b, ZovFixed t, ZovRect *out)
{
    ZovRect r = {ZovLerp(a->xmin, b->xmin, t), ZovLerp(a->xmax, b->xmax, t),
                 ZovLerp(a->ymin, b->ymin, t), ZovLerp(a->ymax, b->ymax, t)};
    *out = r;
}

// Each term is blended separately, so a rotation is not preserved on the way: halfway from the
// identity to a half turn, a and d are both 0.
void ZovLerpMatrix(const ZovMatrix *a, const ZovMatrix *b, ZovFixed t, ZovMatrix *out)
{
    ZovMatrix m = {ZovLerp(a->a, b->a, t), ZovLerp(a->b, b->b, t), ZovLerp(a->c, b->c, t),
                   ZovLerp(a->d, b->d, t), ZovLerp(a->tx, b->tx, t), ZovLerp(a->ty, b->ty, t)};
    *out = m;
}

uint32_t ZovLerpColorWord(uint32_t w0, uint32_t w1, ZovFixed t)
{
    // Keeps t strictly inside the range for the loop, so each blended byte stays between its two
    // ends.
    if (t <= 0) return w0;
    if (t >= 0x10000) return w1;
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8)
        out |= (uint32_t)(ZovLerp((int32_t)(w0 >> k & 0xFF), (int32_t)(w1 >> k & 0xFF), t) & 0xFF) << k;
    return out;
}
