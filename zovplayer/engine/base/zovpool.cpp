#include "zovpool.h"

#include "zovport.h"

/* A chunk header; the blocks follow. Each block starts with one header word: the next free
 * block while free, the owning chunk while allocated. */
struct ZovPoolChunk {
    ZovBlockPool *pool;
    ZovPoolChunk *next;
    ZovPoolChunk *nextFree;   /* the pool itself (as a marker) when this chunk is full */
    void         *freeList;
};

#define CHUNK_FULL(pool) ((ZovPoolChunk *)(void *)(pool))

int ZovBlockPoolInit(ZovBlockPool *pool, size_t size, int count)
{
    pool->blockSize = (size + sizeof(void *) + sizeof(void *) - 1) & ~(sizeof(void *) - 1);
    pool->perChunk = count > 0 ? count : 1;
    pool->chunks = NULL;
    pool->freeChunk = NULL;
    void *b = ZovBlockPoolAlloc(pool);
    if (!b)
        return 0;
    ZovBlockPoolFree(b);
    return 1;
}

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
    if (!c->freeList) {
        pool->freeChunk = c->nextFree;
        c->nextFree = CHUNK_FULL(pool);
    }
    return blk + 1;
}

void ZovBlockPoolFree(void *block)
{
    if (!block)
        return;
    void **blk = (void **)block - 1;
    ZovPoolChunk *c = (ZovPoolChunk *)*blk;
    ZovBlockPool *pool = c->pool;
    *blk = c->freeList;
    c->freeList = blk;
    if (c->nextFree == CHUNK_FULL(pool)) {
        c->nextFree = pool->freeChunk;
        pool->freeChunk = c;
    }
}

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
    return a + b - ((a < b ? a : b) >> 1);
}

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
    if (!c->line)
        ZovRectIncludePoint(out, c->cx, c->cy);
}

int ZovCurveCrossings(const ZovCurve *c, const ZovPoint *p, int depth)
{
    ZovRect b;
    ZovCurveBounds(c, &b);
    if (b.xmax < p->x || p->y < b.ymin || p->y >= b.ymax)
        return 0;
    if (p->x >= b.xmin && depth <= 11 && !c->line &&
        ZovVectorLength(b.xmax - b.xmin, b.ymax - b.ymin) > 4) {
        ZovCurve f, s;
        ZovCurveSplitHalf(c, &f, &s);
        return (int16_t)(ZovCurveCrossings(&f, p, depth + 1) + ZovCurveCrossings(&s, p, depth + 1));
    }
    if (c->y0 == c->y1)
        return 0;
    int32_t lo = c->y0 < c->y1 ? c->y0 : c->y1, hi = c->y0 < c->y1 ? c->y1 : c->y0;
    if (!(p->y >= lo && p->y < hi))
        return 0;
    /* Inside the box of a straight piece: the side of the line decides. */
    if (p->x >= b.xmin) {
        int64_t cross = (int64_t)(c->x1 - c->x0) * (p->y - c->y0) - (int64_t)(c->y1 - c->y0) * (p->x - c->x0);
        int64_t dy = c->y1 - c->y0;
        /* The crossing x lies right of p exactly when cross has the sign of dy. */
        return (dy > 0) ? (cross > 0) : (cross < 0);
    }
    return 1;
}
