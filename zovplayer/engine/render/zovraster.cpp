#include "zovraster.h"

#include "zovengine.h"
#include "zovport.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

void ZovRasterInit(ZovRaster *r)
{
    ZovPortMemZero(r, sizeof *r);
    r->dither = 1;
    for (int i = 0; i < 258; ++i) r->squares[i] = (uint16_t)(i * i > 0xFFFF ? 0xFFFF : i * i);
    r->backdrop.r = r->backdrop.g = r->backdrop.b = r->backdrop.a = 255;
    if (!ZovBlockPoolInit(&r->edgePool, sizeof(ZovActiveEdge), 64) ||
        !ZovBlockPoolInit(&r->rampPool, 257 * sizeof(uint32_t), 16) ||
        !ZovBlockPoolInit(&r->tablePool, 1028, 8))
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
}

int ZovRasterPoolsReady(const ZovRaster *r)
{
    return r->edgePool.chunks && r->rampPool.chunks && r->tablePool.chunks;
}

void ZovRasterFree(ZovRaster *r)
{
    ZovPortFree(r->buckets);
    r->buckets = NULL;
    r->bucketCap = 0;
    r->activeEdges = NULL;
    ZovPortFree(r->stacks);
    ZovPortFree(r->lastStacks);
    ZovPortFree(r->lastSpans);
    ZovPortFree(r->vis);
    r->vis = NULL;
    r->visCount = r->visCap = r->visValid = 0;
    r->stacks = r->lastStacks = NULL;
    r->lastSpans = NULL;
    r->stackCount = r->stackCap = r->lastStackCap = r->lastCount = r->lastCap = 0;
    for (int j = 0; j < 4; ++j) {
        ZovPortFree(r->subSpans[j]);
        r->subSpans[j] = NULL;
        r->subCount[j] = r->subCap[j] = 0;
    }
    ZovBlockPoolFreeAll(&r->edgePool);
    ZovBlockPoolFreeAll(&r->rampPool);
    ZovBlockPoolFreeAll(&r->tablePool);
}

void ZovRasterAttach(ZovRaster *r, ZovSurface *s, const ZovRect *clip, int supersampling)
{
    static void (*const Writers[])(const ZovSurface *, int, int, int, const ZovRgba *, int) = {
        NULL, NULL, NULL, ZovSpanWrite8, ZovSpanWrite444, ZovSpanWrite555, ZovSpanWrite565,
        ZovSpanWrite888, ZovSpanWriteArgb, ZovSpanWriteArgbOpaque};
    r->surface = s;
    r->write = s->format >= 0 && s->format <= ZovFormatArgbOpaque ? Writers[s->format] : NULL;
    r->supersampling = supersampling < 0 ? 0 : supersampling > 2 ? 2 : supersampling;
    ZovRect whole = {0, s->width, 0, s->height};
    if (clip)
        ZovRectIntersect(&whole, clip, &r->clip);
    else
        r->clip = whole;
    if (ZovRectIsEmpty(&r->clip)) {
        /* A clip beside the surface: nothing to sweep. */
        r->xmin = r->xmax = r->ymin = r->ymax = 0;
        r->rowCount = 0;
        return;
    }
    const int S = 1 << r->supersampling;
    r->xmin = r->clip.xmin * S;
    r->xmax = r->clip.xmax * S;
    r->ymin = r->clip.ymin * S;
    r->ymax = r->clip.ymax * S;
    r->rowCount = r->ymax - r->ymin + 1;
    if (r->rowCount < 0) r->rowCount = 0;
}

void ZovRasterBeginFrame(ZovRaster *r)
{
    if (r->bucketCap < r->rowCount) {
        ZovPortFree(r->buckets);
        r->buckets = (ZovEdge **)ZovPortMalloc(sizeof(ZovEdge *) * (size_t)r->rowCount);
        r->bucketCap = r->buckets ? r->rowCount : 0;
        if (!r->buckets) ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
    }
    if (r->buckets) ZovPortMemZero(r->buckets, sizeof(ZovEdge *) * (size_t)r->bucketCap);
    r->shapeCounter = 0;
    r->activeEdges = NULL;
    r->activePaints = NULL;
    r->hasEdges = 0;
}

void ZovRasterAddEdges(ZovRaster *r, ZovEdge *firstEdge)
{
    if (!r->buckets || r->rowCount == 0)
        return;
    for (ZovEdge *e = firstEdge; e; e = e->next) {
        if (e->y0 > r->ymax || e->y1 <= r->ymin || e->y1 <= e->y0)
            continue;
        int row = e->y0 - r->ymin;
        if (row < 0) row = 0;
        if (row >= r->bucketCap) continue;
        e->link = r->buckets[row];
        r->buckets[row] = e;
        r->hasEdges = 1;
    }
}

void ZovRasterAddShape(ZovRaster *r, ZovEdge *firstEdge, ZovPaint *firstPaint, ZovPaint *mask)
{
    ZovRasterAddEdges(r, firstEdge);
    for (ZovPaint *p = firstPaint; p; p = p->next) {
        p->sortKey = (p->sortKey & 0xFFFF) | r->shapeCounter;
        p->mask = mask;
        if (p->raster != r) ZovPaintRelease(p);
        p->raster = r;
        ZovPaintPrepare(p);
    }
    r->shapeCounter += 0x10000;
}

void ZovRasterFlush(ZovRaster *r)
{
    if (!r->hasEdges)
        return;
    ZovRasterRender(r);
    ZovRasterBeginFrame(r);
    r->drawn = 1;
}

/* ---- the sweep ---- */

enum { PieceMax = 256 };

/* Where a row's crossing lies: the edge's x (16.16) at the centre of sample row sy. Samples
 * whose centre lies at or right of it are inside. */
static int32_t sampleX(int64_t xf) { return (int32_t)((xf - 0x8000 + 0xFFFF) >> 16); }

static void ZovEdgeStepLine(ZovActiveEdge *a, int32_t sy)
{
    const ZovEdge *e = a->e;
    const int64_t dy = (int64_t)e->y1 - e->y0, n = 2 * ((int64_t)sy - e->y0) + 1, w = (int64_t)e->x1 - e->x0;
    /* Far-reaching edges of a shape scaled far beyond the screen overflow 64 bits here; the
     * offset itself stays within twice the edge's width. */
    int64_t off;
    if (n < ((int64_t)1 << 31) && w < 0x10000 && w > -0x10000)
        off = n * w * 32768 / dy;
    else
        off = (int64_t)((__int128)n * w * 32768 / dy);
    a->x = sampleX((int64_t)e->x0 * 65536 + off);
}

static void ZovEdgeStepCurve(ZovActiveEdge *a, int32_t sy)
{
    const ZovEdge *e = a->e;
    int64_t Y = (int64_t)sy * 65536 + 0x8000;
    while (a->fy < Y && a->steps > 0) {
        a->px = a->fx;
        a->py = a->fy;
        a->fy += a->dy >> 8;
        a->fx += a->dx >> 8;
        a->dy += a->ddy;
        a->dx += a->ddx;
        a->steps--;
    }
    int64_t xf;
    if (a->fy < Y) xf = (int64_t)e->x1 * 65536;
    else if (a->fy == a->py) xf = a->fx;
    else xf = a->fx + (Y - a->fy) * (a->fx - a->px) / (a->fy - a->py);
    a->x = sampleX(xf);
}

/* Rule routines: crossing an edge switches its paints. */
static void toggleAt(ZovRaster *r, ZovPaint *p, int32_t x)
{
    if (!p) return;
    if (p->inside) { ZovRasterPaintOff(r, p, x); p->inside = 0; }
    else { ZovRasterPaintOn(r, p, x); p->inside = 1; }
}

static void ZovEdgeRuleBoth(ZovRaster *r, ZovActiveEdge *a)
{
    toggleAt(r, a->paint0, a->x);
    toggleAt(r, a->paint1, a->x);
}

static void ZovEdgeRuleOne(ZovRaster *r, ZovActiveEdge *a) { toggleAt(r, a->paint0, a->x); }

static void ZovEdgeRuleWinding(ZovRaster *r, ZovActiveEdge *a)
{
    ZovPaint *p = a->paint0;
    if (!p) return;
    int c = p->inside;
    if (c == 0) ZovRasterPaintOn(r, p, a->x);
    else if (c + a->dir == 0) ZovRasterPaintOff(r, p, a->x);
    p->inside = c + a->dir;
}

/* Starts following e on sample row sy. */
static void ZovEdgeActivate(ZovActiveEdge *a, ZovEdge *e, int32_t sy)
{
    a->e = e;
    a->yEnd = e->y1;
    a->paint0 = e->paint0;
    a->paint1 = e->paint1;
    a->dir = e->dir;
    a->rule = e->rule == ZovRuleWinding ? ZovEdgeRuleWinding : e->rule == ZovRuleOne ? ZovEdgeRuleOne : ZovEdgeRuleBoth;
    a->fx = a->px = (int64_t)e->x0 * 65536;
    a->fy = a->py = (int64_t)e->y0 * 65536;
    if (e->line) {
        a->step = ZovEdgeStepLine;
    } else {
        a->step = ZovEdgeStepCurve;
        int32_t n = 2 * (e->y1 - e->y0);
        int64_t h = 0x1000000 / n, h2 = (h * h) >> 24;
        int64_t ax = (int64_t)e->x0 - 2 * (int64_t)e->cx + e->x1, ay = (int64_t)e->y0 - 2 * (int64_t)e->cy + e->y1;
        /* First differences include the half second difference, so the steps end on the end point. */
        a->dx = h * 2 * ((int64_t)e->cx - e->x0) + h2 * ax;
        a->dy = h * 2 * ((int64_t)e->cy - e->y0) + h2 * ay;
        a->ddx = h2 * 2 * ax;
        a->ddy = h2 * 2 * ay;
        a->steps = n;
    }
    a->step(a, sy);
}

/* The bucket of sample row sy joins the active list; each edge is placed starting from the
 * one placed before it. */
static void activateRow(ZovRaster *r, int32_t sy)
{
    /* A clip taller than the buckets (attached after the last frame began, with no new
     * beginning) has no edges filed under its extra rows. */
    if (sy - r->ymin >= r->bucketCap)
        return;
    ZovActiveEdge *hint = r->activeEdges;
    for (ZovEdge *e = r->buckets[sy - r->ymin]; e; e = e->link) {
        if (e->y1 <= sy) continue;
        ZovActiveEdge *a = (ZovActiveEdge *)ZovBlockPoolAlloc(&r->edgePool);
        if (!a) {
            ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
            break;
        }
        ZovEdgeActivate(a, e, sy);
        if (!hint) {
            a->prev = NULL;
            a->next = r->activeEdges;
            if (a->next) a->next->prev = a;
            r->activeEdges = a;
        } else {
            while (hint->next && hint->next->x < a->x) hint = hint->next;
            while (hint && hint->x > a->x) hint = hint->prev;
            /* after hint, or first */
            a->prev = hint;
            a->next = hint ? hint->next : r->activeEdges;
            if (a->next) a->next->prev = a;
            if (hint) hint->next = a; else r->activeEdges = a;
        }
        hint = a;
    }
}

void ZovRasterSortActive(ZovRaster *r)
{
    /* The list comes from the row above, where few edges have crossed: one pass that moves each
     * edge left of its neighbour back to its place (equal x keep their order, as the exchanges
     * of neighbours did), instead of passes of exchanges repeated until one changes nothing. */
    ZovActiveEdge *a = r->activeEdges ? r->activeEdges->next : NULL;
    while (a) {
        ZovActiveEdge *const next = a->next;
        ZovActiveEdge *p = a->prev;
        if (p->x > a->x) {
            p->next = next;
            if (next) next->prev = p;
            while (p->prev && p->prev->x > a->x) p = p->prev;
            a->prev = p->prev;
            a->next = p;
            if (p->prev) p->prev->next = a; else r->activeEdges = a;
            p->prev = a;
        }
        a = next;
    }
}

/* A paint under a mask shows only where every mask of its chain is inside; mask paints
 * themselves are never drawn. */
static int hidden(const ZovPaint *p)
{
    if (!p->mask)
        return 0;
    if (p->kind == ZovPaintMask)
        return 1;
    for (const ZovPaint *m = p->mask; m && m != ZovPaintNoMask; m = m->mask)
        if (!m->inside)
            return 1;
    return 0;
}

/* A paint met by the sweep without having been added through a shape gets its routines now. */
static inline void ready(ZovRaster *r, ZovPaint *p)
{
    if (p->prepared && p->raster == r) return;
    if (p->raster != r) ZovPaintRelease(p);
    p->raster = r;
    ZovPaintPrepare(p);
}

/* The paints showing now, topmost first, down to the first opaque one. */
static int visiblePaints(ZovRaster *r, ZovPaint **out, int max)
{
    int n = 0;
    for (ZovPaint *p = r->activePaints; p; p = p->activeNext) {
        if (p->kind == ZovPaintMask || hidden(p)) continue;
        ready(r, p);
        if (n < max) out[n++] = p;
        else out[max - 1] = p;
        if (!p->transparent) break;
    }
    return n;
}

/* A change at a list position cannot be seen when an opaque unmasked paint lies above it. */
static inline int covers(const ZovPaint *q) { return !q->transparent && !q->mask && q->kind != ZovPaintMask; }

/* An array of the sweep grown by half again (at least 64 entries) to hold one more;
 * 0 when it cannot grow (reported). */
static int grow(void **items, int32_t *cap, int32_t count, size_t size)
{
    if (count < *cap) return 1;
    const int32_t want = *cap < 64 ? 64 : *cap + *cap / 2;
    void *more = ZovPortMalloc(size * (size_t)want);
    if (!more) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        return 0;
    }
    if (count > 0) ZovPortMemCpy(more, *items, size * (size_t)count);
    ZovPortFree(*items);
    *items = more;
    *cap = want;
    return 1;
}

/* The visible paints kept as an array while a row is swept (the sweep of a supersampled row
 * without masks): the active list's paints down to its first opaque one, so a span copies them
 * instead of walking the list. A mask, or no room, ends it for the row; spans walk the list then. */
static int visReserve(ZovRaster *r, int32_t count)
{
    while (r->visCap < count)
        if (!grow((void **)&r->vis, &r->visCap, r->visCap, sizeof(ZovPaint *))) return 0;
    return 1;
}

static void visAppend(ZovRaster *r, ZovPaint *p)
{
    r->vis[r->visCount++] = p;
    r->visKinds[p->kind]++;
}

/* p went on below n transparent paints, all of them visible. */
static void visInsert(ZovRaster *r, ZovPaint *p, int32_t n)
{
    if (!p->transparent) {
        while (r->visCount > n) r->visKinds[r->vis[--r->visCount]->kind]--;
        visAppend(r, p);
        return;
    }
    /* A few places: a plain loop beats a call (carried one by one, which the compiler does not
     * turn back into one). */
    ZovPaint *carry = p;
    for (int32_t k = n; k < r->visCount; ++k) {
        ZovPaint *t = r->vis[k];
        r->vis[k] = carry;
        carry = t;
    }
    r->vis[r->visCount] = carry;
    r->visCount++;
    r->visKinds[p->kind]++;
}

/* The visible paint n went off; below an opaque one the list is read on to the next. */
static void visRemove(ZovRaster *r, ZovPaint *p, int32_t n)
{
    r->visKinds[p->kind]--;
    r->visCount--;
    ZovPaint *carry = r->vis[r->visCount];
    for (int32_t k = r->visCount - 1; k >= n; --k) {
        ZovPaint *t = r->vis[k];
        r->vis[k] = carry;
        carry = t;
    }
    if (p->transparent) return;
    for (ZovPaint *q = p->activeNext; q; q = q->activeNext) {
        if (q->mask || q->kind == ZovPaintMask || !visReserve(r, r->visCount + 1)) {
            r->visValid = 0;
            return;
        }
        visAppend(r, q);
        if (!q->transparent) return;
    }
}

/* While the kept array holds the visible paints they are the top of the active list, all
 * unmasked and all but the last transparent: a paint going on or off among them finds its place
 * in the array instead of walking the list, and nothing above it covers it. */
static int visPaintOn(ZovRaster *r, ZovPaint *p, int32_t x)
{
    if (p->mask || p->kind == ZovPaintMask) return 0;
    int32_t n = 0;
    while (n < r->visCount && r->vis[n]->sortKey >= p->sortKey) ++n;
    if (n == r->visCount && n > 0 && !r->vis[n - 1]->transparent) return 0;
    if (!visReserve(r, r->visCount + 1)) return 0;
    ZovRasterFlushSpan(r, x);
    ZovPaint **link = n > 0 ? &r->vis[n - 1]->activeNext : &r->activePaints;
    p->activeNext = *link;
    *link = p;
    visInsert(r, p, n);
    return 1;
}

static int visPaintOff(ZovRaster *r, ZovPaint *p, int32_t x)
{
    int32_t n = 0;
    while (n < r->visCount && r->vis[n] != p) ++n;
    if (n == r->visCount) return 0;
    ZovPaint **link = n > 0 ? &r->vis[n - 1]->activeNext : &r->activePaints;
    ZovRasterFlushSpan(r, x);
    visRemove(r, p, n);
    *link = p->activeNext;
    p->activeNext = NULL;
    return 1;
}

void ZovRasterPaintOn(ZovRaster *r, ZovPaint *p, int32_t x)
{
    if (r->visValid && visPaintOn(r, p, x)) return;
    ZovPaint **link = &r->activePaints;
    int covered = 0;
    int32_t above = 0;
    for (; *link && (*link)->sortKey >= p->sortKey; link = &(*link)->activeNext, ++above) covered |= covers(*link);
    if (!covered) ZovRasterFlushSpan(r, x);
    p->activeNext = *link;
    *link = p;
    if (!r->visValid) return;
    if (p->mask || p->kind == ZovPaintMask || !visReserve(r, r->visCount + 1)) r->visValid = 0;
    else if (!covered) visInsert(r, p, above);
}

void ZovRasterPaintOff(ZovRaster *r, ZovPaint *p, int32_t x)
{
    if (r->visValid && visPaintOff(r, p, x)) return;
    ZovPaint **link = &r->activePaints;
    int covered = 0;
    int32_t above = 0;
    for (; *link && *link != p; link = &(*link)->activeNext, ++above) covered |= covers(*link);
    if (!*link) return;
    if (!covered) ZovRasterFlushSpan(r, x);
    if (r->visValid && !covered) visRemove(r, p, above);
    *link = p->activeNext;
    p->activeNext = NULL;
}

static void destination(const ZovRaster *r, ZovRgba *buf, int n)
{
    for (int i = 0; i < n; ++i) buf[i] = r->backdrop;
}

void ZovRasterComposeSpan(ZovRaster *r, int32_t x0, int32_t x1, ZovPaint *const *paints, int count)
{
    if (!r->write) return;
    ZovRgba buf[PieceMax];
    for (int32_t from = x0; from < x1; from += PieceMax) {
        int n = x1 - from < PieceMax ? x1 - from : PieceMax;
        int i = count - 1;
        int allSolid = 1;
        for (int k = 0; k < count && allSolid; ++k) allSolid = paints[k]->kind == ZovPaintSolid;
        if (allSolid && (count == 0 || paints[i]->transparent)) {
            /* Solid colours over the backdrop give one colour for the whole span: composed once,
             * exactly as each pixel would compose it. */
            ZovRgba c = r->backdrop;
            for (; i >= 0; --i) {
                if (paints[i]->transparent) ZovRgbaOver(&paints[i]->colour, &c);
                else c = paints[i]->colour;
            }
            for (int k = 0; k < n; ++k) buf[k] = c;
        } else if (count == 0 || paints[i]->transparent) {
            destination(r, buf, n);
        } else if (paints[i]->kind != ZovPaintSolid) {
            ready(r, paints[i]);
            paints[i]->colourRun(paints[i], from, from + n, buf);
            --i;
        } else {
            /* Solid colours directly above an opaque solid one fold into it once. */
            ZovRgba c = paints[i--]->colour;
            while (i >= 0 && paints[i]->kind == ZovPaintSolid) ZovRgbaOver(&paints[i--]->colour, &c);
            for (int k = 0; k < n; ++k) buf[k] = c;
        }
        for (; i >= 0; --i) {
            ready(r, paints[i]);
            paints[i]->colourRun(paints[i], from, from + n, buf);
        }
        r->write(r->surface, r->y, from, from + n, buf, r->dither);
    }
}

void ZovRasterBlendSpan(ZovRaster *r, int32_t x0, int32_t x1, const ZovRgba *run)
{
    ZovRgba buf[PieceMax];
    for (int32_t from = x0; from < x1; from += PieceMax) {
        int n = x1 - from < PieceMax ? x1 - from : PieceMax;
        destination(r, buf, n);
        ZovRgbaOverRun(run + (from - x0), buf, n);
        r->write(r->surface, r->y, from, from + n, buf, r->dither);
    }
}

void ZovRasterPutPixel(ZovRaster *r, int32_t x, const ZovRgba *c)
{
    if (x < r->clip.xmin || x >= r->clip.xmax) return;
    ZovRgba out = *c;
    if (c->a < 255) {
        destination(r, &out, 1);
        ZovRgbaOver(c, &out);
    }
    r->write(r->surface, r->y, x, x + 1, &out, r->dither);
}

/* The visible paints of the active list as a new stack of the current pixel row: topmost first,
 * down to the first opaque one; past ZovRunMaxPaints the lowest takes the last place. -1 when
 * there is no room for it. */
static int32_t newStack(ZovRaster *r)
{
    if (r->stackCount >= r->stackCap &&
        !grow((void **)&r->stacks, &r->stackCap, r->stackCount, sizeof(ZovPaintStack)))
        return -1;
    ZovPaintStack *v = &r->stacks[r->stackCount];
    r->spans++;
    v->count = v->walked = v->kinds = v->transparent = v->composed = v->onBackdropDone = 0;
    v->like = v->unlike = NULL;
    if (r->visValid) {
        const int32_t n = r->visCount;
        v->walked = n;
        v->count = n < ZovRunMaxPaints ? n : ZovRunMaxPaints;
        for (int k = 0; k < v->count; ++k) v->paints[k] = r->vis[k];
        if (n > ZovRunMaxPaints) v->paints[ZovRunMaxPaints - 1] = r->vis[n - 1];
        for (int k = 0; k < 4; ++k) v->kinds |= r->visKinds[k] > 0 ? 1 << k : 0;
        v->transparent = n > 1 || (n == 1 && r->vis[0]->transparent);
        r->walked += n;
        return r->stackCount++;
    }
    for (ZovPaint *p = r->activePaints; p; p = p->activeNext) {
        if (p->kind == ZovPaintMask || hidden(p)) continue;
        v->paints[v->count < ZovRunMaxPaints ? v->count++ : ZovRunMaxPaints - 1] = p;
        v->walked++;
        v->kinds |= 1 << p->kind;
        if (!p->transparent) break;
        v->transparent = 1;
    }
    r->walked += v->walked;
    return r->stackCount++;
}

/* The same paints in the same places (a plain loop: the lists are short). */
static inline int samePaints(const ZovPaintStack *a, const ZovPaintStack *b)
{
    if (a->count != b->count) return 0;
    int k = 0;
    while (k < a->count && a->paints[k] == b->paints[k]) ++k;
    return k == a->count;
}

/* Stacks of different spans hold the same paints mostly in long stretches, where one pair meets
 * run after run: the last answer each stack gave is kept. */
static int sameStack(ZovPaintStack *a, ZovPaintStack *b)
{
    if (a == b || a->like == b) return 1;
    if (a->unlike == b) return 0;
    const int same = samePaints(a, b);
    if (same) a->like = b; else a->unlike = b;
    return same;
}

/* The colour of solid paints depends on the paints alone: a stack composes its own once, when
 * some run needs it. */
static void recordStack(ZovRun *run, ZovPaintStack *v)
{
    if (run->n >= 4 || v->count == 0) return;
    const int likeFirst = run->n > 0 && sameStack(v, run->rows[0]);
    /* A paint that gave up its place was compared with the first sub-row's in it, and differed. */
    if (run->n > 0 && (v->walked > ZovRunMaxPaints || !likeFirst)) run->uniform = 0;
    if (v->kinds == 1 << ZovPaintSolid && !v->composed && likeFirst && run->rows[0]->composed) {
        v->colour = run->rows[0]->colour;
        v->composed = 1;
    } else if (v->kinds == 1 << ZovPaintSolid && !v->composed) {
        ZovRgba c = {0, 0, 0, 0};
        for (int k = v->count - 1; k >= 0; --k) ZovRgbaOver(&v->paints[k]->colour, &c);
        v->colour = c;
        v->composed = 1;
    }
    if (v->kinds == 1 << ZovPaintSolid) {
        /* The two sums a run of solid paints may take (channels stay far below 65536). */
        ZovRgba opaque = v->paints[0]->colour;
        opaque.a = 255;
        uint64_t sum, add;
        memcpy(&sum, &run->over, sizeof sum);
        memcpy(&add, &v->colour, sizeof add);
        sum += add;
        memcpy(&run->over, &sum, sizeof sum);
        memcpy(&sum, &run->opaque, sizeof sum);
        memcpy(&add, &opaque, sizeof add);
        sum += add;
        memcpy(&run->opaque, &sum, sizeof sum);
    }
    run->rows[run->n++] = v;
    run->kinds |= v->kinds;
    if (v->transparent) run->transparent = 1;
}

void ZovRunRecord(ZovRaster *r, ZovRun *run)
{
    if (run->n >= 4) return;
    const int32_t i = newStack(r);
    if (i >= 0) recordStack(run, &r->stacks[i]);
}

/* Pixel routines read the raster's current pixel row, which is py while a row is resolved. */
static ZovRgba cachedColour(ZovRaster *r, ZovPaint *p, int32_t px, int32_t py)
{
    if (p->kind == ZovPaintSolid) return p->colour;
    uint32_t stamp = (uint32_t)py << 16 | ((uint32_t)px & 0xFFFF);
    if (p->cacheStamp != stamp) {
        ready(r, p);
        p->pixel(p, px, &p->cache);
        p->cacheStamp = stamp;
    }
    return p->cache;
}

ZovRgba ZovRunColor(ZovRaster *r, const ZovRun *run, int32_t px, int32_t py)
{
    uint32_t b = 0, g = 0, rr = 0, a = 0;
    ZovRgba c = {0, 0, 0, 0};
    ZovPaintStack *composed = NULL;   /* the stack c was composed from */
    for (int i = run->n - 1; i >= 0; --i) {
        ZovPaintStack *v = run->rows[i];
        if (run->transparent && run->kinds == 1 << ZovPaintSolid) {
            c = v->colour;
        } else if (run->transparent) {
            /* Neighbouring sub-rows mostly hold the same paints: their colour at this pixel is
             * the same, composed once. */
            if (!composed || !sameStack(v, composed)) {
                c.b = c.g = c.r = c.a = 0;
                for (int k = v->count - 1; k >= 0; --k) {
                    ZovRgba pc = cachedColour(r, v->paints[k], px, py);
                    ZovRgbaOver(&pc, &c);
                }
                composed = v;
            }
        } else {
            c = cachedColour(r, v->paints[0], px, py);
            c.a = 255;
        }
        int times = 1;
        if (run->uniform) { times = run->n; i = 0; }
        b += times * c.b; g += times * c.g; rr += times * c.r; a += times * c.a;
    }
    ZovRgba sum = {(uint16_t)b, (uint16_t)g, (uint16_t)rr, (uint16_t)a};
    return sum;
}

/* The kept visible paints (r->vis) are the paints of stack u, as newStack would make them. */
static int visLike(const ZovRaster *r, const ZovPaintStack *u)
{
    const int32_t n = r->visCount;
    if (u->walked != n) return 0;
    const int32_t count = n < ZovRunMaxPaints ? n : ZovRunMaxPaints;
    if (u->count != count) return 0;
    int32_t kinds = 0;
    for (int k = 0; k < 4; ++k) kinds |= r->visKinds[k] > 0 ? 1 << k : 0;
    if (u->kinds != kinds || u->transparent != (n > 1 || (n == 1 && r->vis[0]->transparent))) return 0;
    const int32_t plain = n > ZovRunMaxPaints ? ZovRunMaxPaints - 1 : count;
    int32_t k = 0;
    while (k < plain && u->paints[k] == r->vis[k]) ++k;
    if (k < plain) return 0;
    return n <= ZovRunMaxPaints || u->paints[ZovRunMaxPaints - 1] == r->vis[n - 1];
}

/* A span of sub-row j > 0 whose kept visible paints are those of the span above it (the one
 * above its start, or the next) takes that span's stack without making one of its own. */
static int shareAbove(ZovRaster *r, ZovSubSpan *s, int j)
{
    if (r->visCount == 0) return 0;
    const ZovSubSpan *above = r->subSpans[j - 1];
    const int32_t aboveCount = r->subCount[j - 1];
    while (r->aboveAt < aboveCount && above[r->aboveAt].x1 <= s->x0) r->aboveAt++;
    for (int32_t i = r->aboveAt; i < aboveCount && i < r->aboveAt + 2 && above[i].x0 < s->x1; ++i) {
        if (above[i].stack < 0 || !visLike(r, &r->stacks[above[i].stack])) continue;
        s->stack = above[i].stack;
        r->spans++;
        r->walked += r->visCount;
        return 1;
    }
    return 0;
}

void ZovRasterFlushSpan(ZovRaster *r, int32_t x)
{
    int32_t x0 = r->spanEnd;
    r->spanEnd = x;
    if (!r->activePaints && r->supersampling) return;
    if (x0 < r->xmin) x0 = r->xmin;
    if (x > r->xmax) x = r->xmax;
    if (x0 >= x) return;
    if (!r->supersampling) {
        ZovPaint *vis[255];
        int n = visiblePaints(r, vis, 255);
        /* Where nothing shows the backdrop is written: every pixel of the clip is drawn. */
        if (n > 0 && !vis[0]->transparent) vis[0]->opaqueSpan(vis[0], x0, x);
        else ZovRasterComposeSpan(r, x0, x, vis, n);
        return;
    }
    /* One span has one set of paints, whatever pixels it covers: its stack is made once and the
     * span filed under its sub-row; the resolve step merges the sub-rows. */
    const int j = r->row & ((1 << r->supersampling) - 1);
    if (r->subCount[j] >= r->subCap[j] &&
        !grow((void **)&r->subSpans[j], &r->subCap[j], r->subCount[j], sizeof(ZovSubSpan)))
        return;
    ZovSubSpan *s = &r->subSpans[j][r->subCount[j]++];
    s->x0 = x0;
    s->x1 = x;
    if (r->visValid && j > 0 && shareAbove(r, s, j)) return;
    s->stack = newStack(r);
    if (s->stack < 0) return;
    ZovPaintStack *v = &r->stacks[s->stack];
    /* A span where nothing shows still ends the runs beside it. */
    if (v->count == 0) {
        r->stackCount--;
        s->stack = -1;
        return;
    }
    /* Away from edges the sub-row above showed the same paints over the same columns: the span
     * above the start, or the next one when the edge at the start leans left. Its stack serves,
     * composed once for both; the first sub-row takes a copy of the last one of the pixel row
     * above, colour and all. */
    const ZovSubSpan *above = j > 0 ? r->subSpans[j - 1] : r->lastSpans;
    const int32_t aboveCount = j > 0 ? r->subCount[j - 1] : r->lastCount;
    const ZovPaintStack *pool = j > 0 ? r->stacks : r->lastStacks;
    while (r->aboveAt < aboveCount && above[r->aboveAt].x1 <= x0) r->aboveAt++;
    for (int32_t i = r->aboveAt; i < aboveCount && i < r->aboveAt + 2 && above[i].x0 < x; ++i) {
        if (above[i].stack < 0) continue;
        const ZovPaintStack *u = &pool[above[i].stack];
        if (u->walked != v->walked || u->kinds != v->kinds || u->transparent != v->transparent ||
            !samePaints(u, v))
            continue;
        if (j > 0) {
            r->stackCount--;
            s->stack = above[i].stack;
        } else if (u->composed) {
            v->colour = u->colour;
            v->composed = 1;
        }
        return;
    }
}

void ZovRasterScanRow(ZovRaster *r, int32_t row)
{
    if (!r->supersampling) r->y = row;
    r->aboveAt = 0;
    for (ZovPaint *p = r->activePaints; p;) {
        ZovPaint *n = p->activeNext;
        p->inside = 0;
        p->activeNext = NULL;
        p = n;
    }
    r->activePaints = NULL;
    /* Keeping the array costs every switch a little and saves a span a walk: worth it where the
     * last row's spans met several paints each (translucent layers), not over opaque shapes. */
    r->visValid = r->supersampling != 0 && r->walked > 3 * r->spans;
    r->walked = r->spans = 0;
    r->visCount = 0;
    for (int k = 0; k < 4; ++k) r->visKinds[k] = 0;
    r->spanEnd = r->xmin;
    for (ZovActiveEdge *a = r->activeEdges; a;) {
        ZovActiveEdge *next = a->next;
        int32_t x = a->x < r->xmin ? r->xmin : a->x > r->xmax ? r->xmax : a->x;
        int32_t keep = a->x;
        a->x = x;
        a->rule(r, a);
        a->x = keep;
        if (a->yEnd > row + 1) {
            a->step(a, row + 1);
        } else {
            if (a->prev) a->prev->next = a->next; else r->activeEdges = a->next;
            if (a->next) a->next->prev = a->prev;
            ZovBlockPoolFree(a);
        }
        a = next;
    }
    ZovRasterFlushSpan(r, r->xmax);
    r->visValid = 0;
    /* Masks read the counters of the row only; hit tests start from 0 too. */
    for (ZovPaint *p = r->activePaints; p;) {
        ZovPaint *n = p->activeNext;
        p->inside = 0;
        p->activeNext = NULL;
        p = n;
    }
    r->activePaints = NULL;
}

/* Pixel accumulator of the resolve step: weighted colour sums of one pending pixel. */
typedef struct {
    ZovRaster *r;
    uint32_t b, g, rr, a;
    int32_t  x;
    int32_t  touched;
} ZovPixelSum;

static void sumFlush(ZovPixelSum *acc)
{
    if (acc->touched) {
        int k = 2 * acc->r->supersampling;
        ZovRgba c = {(uint16_t)(acc->b >> k), (uint16_t)(acc->g >> k), (uint16_t)(acc->rr >> k), (uint16_t)(acc->a >> k)};
        ZovRasterPutPixel(acc->r, acc->x, &c);
    }
    acc->b = acc->g = acc->rr = acc->a = 0;
    acc->touched = 0;
}

/* Met for nearly every pixel where many edges cross a row: inlined into the run it serves. */
static inline __attribute__((always_inline)) void sumAdd(ZovPixelSum *acc, int32_t x, const ZovRgba *c, uint32_t w)
{
    if (x != acc->x) {
        sumFlush(acc);
        acc->x = x;
    }
    acc->b += w * c->b;
    acc->g += w * c->g;
    acc->rr += w * c->r;
    acc->a += w * c->a;
    acc->touched = 1;
}

/* One run of the pixel row r->y: its partial pixels through the accumulator, its whole ones as
 * spans. */
static void resolveRun(ZovRaster *r, ZovPixelSum *acc, const ZovRun *run)
{
    const int k = r->supersampling, S = 1 << k;
    const ZovRgba none = {0, 0, 0, 0};
    ZovRgba buf[PieceMax];
    const int32_t f0 = run->x0 & (S - 1), f1 = run->x1 & (S - 1);
    int32_t px0 = run->x0 >> k, px1 = run->x1 >> k;
    const int32_t py = r->y;
    /* Sub-rows nothing covered count as transparent black over the destination. */
    const int empty = run->n == 0;
    /* Solid paints give the run one colour at every pixel: composed once for its ends and its middle. */
    const int solid = (run->kinds & ~(1 << ZovPaintSolid)) == 0;
    /* As ZovRunColor gives it: the sub-rows' colours composed over nothing where some paint is
     * transparent, the single opaque paint's otherwise. */
    ZovRgba whole = none;
    if (!empty && solid) whole = run->transparent ? run->over : run->opaque;
    if (px0 == px1) {
        ZovRgba c = empty || solid ? whole : ZovRunColor(r, run, px1, py);
        sumAdd(acc, px1, &c, (uint32_t)(f1 - f0));
        return;
    }
    if (f0 > 0) {
        ZovRgba c = empty || solid ? whole : ZovRunColor(r, run, px0, py);
        sumAdd(acc, px0, &c, (uint32_t)(S - f0));
        ++px0;
    }
    if (px1 > px0 && empty) {
        ZovRasterComposeSpan(r, px0, px1, NULL, 0);
    } else if (px1 > px0 && run->uniform && run->n == S && !run->transparent) {
        ZovPaint *p = run->rows[0]->paints[0];
        ready(r, p);
        p->opaqueSpan(p, px0, px1);
    } else if (px1 > px0 && run->uniform && run->n == S && solid) {
        /* As the span composes them over the backdrop, once for every run the stack covers. */
        ZovPaintStack *v = run->rows[0];
        if (!v->onBackdropDone) {
            ZovRgba c = r->backdrop;
            for (int i = v->count - 1; i >= 0; --i) {
                if (v->paints[i]->transparent) ZovRgbaOver(&v->paints[i]->colour, &c);
                else c = v->paints[i]->colour;
            }
            v->onBackdrop = c;
            v->onBackdropDone = 1;
        }
        const int n0 = px1 - px0 < PieceMax ? px1 - px0 : PieceMax;
        for (int i = 0; i < n0; ++i) buf[i] = v->onBackdrop;
        for (int32_t from = px0; from < px1; from += PieceMax)
            r->write(r->surface, r->y, from, from + (px1 - from < PieceMax ? px1 - from : PieceMax), buf, r->dither);
    } else if (px1 > px0 && run->uniform && run->n == S) {
        ZovRasterComposeSpan(r, px0, px1, run->rows[0]->paints, run->rows[0]->count);
    } else if (px1 > px0) {
        const int perPixel = (run->kinds & ~(1 << ZovPaintSolid)) != 0;
        ZovRgba same = solid ? whole : ZovRunColor(r, run, px0, py);
        same.b = (uint16_t)(same.b >> k); same.g = (uint16_t)(same.g >> k);
        same.r = (uint16_t)(same.r >> k); same.a = (uint16_t)(same.a >> k);
        for (int32_t from = px0; from < px1; from += PieceMax) {
            int n = px1 - from < PieceMax ? px1 - from : PieceMax;
            for (int i = 0; i < n; ++i) {
                if (!perPixel) { buf[i] = same; continue; }
                ZovRgba c = ZovRunColor(r, run, from + i, py);
                buf[i].b = (uint16_t)(c.b >> k); buf[i].g = (uint16_t)(c.g >> k);
                buf[i].r = (uint16_t)(c.r >> k); buf[i].a = (uint16_t)(c.a >> k);
            }
            if (run->n == S && !run->transparent)
                r->write(r->surface, r->y, from, from + n, buf, r->dither);
            else
                ZovRasterBlendSpan(r, from, from + n, buf);
        }
    }
    if (f1 > 0) {
        ZovRgba c = empty || solid ? whole : ZovRunColor(r, run, px1, py);
        sumAdd(acc, px1, &c, (uint32_t)f1);
    }
}

/* The sub-rows' spans are merged: a run ends wherever a span of some sub-row begins or ends, and
 * holds the stacks of the spans over it in sub-row order. */
void ZovRasterResolveRow(ZovRaster *r)
{
    const int k = r->supersampling, S = 1 << k;
    const ZovRgba none = {0, 0, 0, 0};
    r->y = r->row >> k;
    ZovPixelSum acc = {r, 0, 0, 0, 0, -32000, 0};
    /* Each sub-row's next span and its end; resolving writes through r, so they are read once. */
    const ZovSubSpan *at[4], *last[4];
    for (int j = 0; j < S; ++j) {
        at[j] = r->subSpans[j];
        last[j] = at[j] + r->subCount[j];
    }
    ZovPaintStack *const pool = r->stacks;
    const int32_t xmax = r->xmax;
    for (int32_t x = r->xmin; x < xmax;) {
        ZovRun run;
        run.x0 = x;
        run.n = run.kinds = run.transparent = 0;
        run.uniform = 1;
        run.over = run.opaque = none;
        int32_t end = xmax;
        for (int j = 0; j < S; ++j) {
            const ZovSubSpan *s = at[j];
            if (s == last[j]) continue;
            if (s->x0 > x) {
                if (s->x0 < end) end = s->x0;
                continue;
            }
            if (s->x1 < end) end = s->x1;
            if (s->stack >= 0) recordStack(&run, &pool[s->stack]);
        }
        run.x1 = end;
        for (int j = 0; j < S; ++j)
            if (at[j] != last[j] && at[j]->x1 == end) at[j]++;
        resolveRun(r, &acc, &run);
        x = end;
    }
    sumFlush(&acc);
    /* The last sub-row's spans and the stacks stay for the first sub-row of the next pixel row. */
    ZovSubSpan *spans = r->lastSpans;
    int32_t cap = r->lastCap;
    r->lastSpans = r->subSpans[S - 1];
    r->lastCap = r->subCap[S - 1];
    r->lastCount = r->subCount[S - 1];
    r->subSpans[S - 1] = spans;
    r->subCap[S - 1] = cap;
    ZovPaintStack *stacks = r->lastStacks;
    cap = r->lastStackCap;
    r->lastStacks = r->stacks;
    r->lastStackCap = r->stackCap;
    r->stacks = stacks;
    r->stackCap = cap;
    r->stackCount = 0;
    for (int j = 0; j < 4; ++j) r->subCount[j] = 0;
}

void ZovRasterRender(ZovRaster *r)
{
    ZovSurface *s = r->surface;
    if (!s || !ZovSurfaceHasPixels(s) || !r->write || r->rowCount == 0 || !r->buckets)
        return;
    const int S = 1 << r->supersampling;
    r->stackCount = r->lastCount = 0;
    for (int j = 0; j < 4; ++j) r->subCount[j] = 0;
    for (int32_t sy = r->ymin; sy < r->ymax; ++sy) {
        r->row = sy;
        activateRow(r, sy);
        ZovRasterSortActive(r);
        ZovRasterScanRow(r, sy);
        if (r->supersampling && ((sy + 1) & (S - 1)) == 0)
            ZovRasterResolveRow(r);
    }
    for (ZovActiveEdge *a = r->activeEdges; a;) {
        ZovActiveEdge *n = a->next;
        ZovBlockPoolFree(a);
        a = n;
    }
    r->activeEdges = NULL;
    r->stackCount = r->lastCount = 0;
    for (int j = 0; j < 4; ++j) r->subCount[j] = 0;
}
