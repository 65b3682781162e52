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
    r->backdrop.r = r->backdrop.g = r->backdrop.b = r->backdrop.a = 255;
}

void ZovRasterFree(ZovRaster *r)
{
    ZovPortFree(r->active);
    ZovPortFree(r->crossed);
    r->crossed = NULL;
    r->crossedCap = 0;
    ZovPortFree(r->accum);
    ZovPortFree(r->rowOut);
    r->active = NULL;
    r->accum = NULL;
    r->rowOut = NULL;
    r->activeCap = r->accumCap = 0;
}

void ZovRasterAttach(ZovRaster *r, ZovSurface *s, const ZovRect *clip, int supersampling)
{
    r->surface = s;
    r->supersampling = supersampling < 0 ? 0 : supersampling > 2 ? 2 : supersampling;
    ZovRect whole = {0, s->width, 0, s->height};
    if (clip)
        ZovRectIntersect(&whole, clip, &r->clip);
    else
        r->clip = whole;
}

void ZovRasterBeginFrame(ZovRaster *r)
{
    r->shapeCounter = 0;
    r->edges = NULL;
    r->hasEdges = 0;
}

void ZovRasterAddShape(ZovRaster *r, ZovEdge *firstEdge, ZovPaint *firstPaint, ZovPaint *mask)
{
    for (ZovEdge *e = firstEdge; e; e = e->next) {
        e->link = r->edges;
        r->edges = e;
        r->hasEdges = 1;
    }
    for (ZovPaint *p = firstPaint; p; p = p->next) {
        p->sortKey = (p->sortKey & 0xFFFF) | r->shapeCounter;
        p->mask = mask;
    }
    r->shapeCounter += 0x10000;
}

void ZovPaintInit(ZovPaint *p)
{
    ZovPortMemZero(p, offsetof(ZovPaint, ramp));
    p->ia = p->id = 0x10000;
    ZovColorTransformInit(&p->cxform);
}

ZovRgba ZovRgbaFromWord(uint32_t w)
{
    int r = w & 0xFF, g = w >> 8 & 0xFF, b = w >> 16 & 0xFF, a = w >> 24;
    ZovRgba c;
    if (a < 255) {
        r = (a + 1) * r >> 8;
        g = (a + 1) * g >> 8;
        b = (a + 1) * b >> 8;
    }
    c.r = (uint16_t)r; c.g = (uint16_t)g; c.b = (uint16_t)b; c.a = (uint16_t)a;
    return c;
}

void ZovPaintBuildRamp(ZovPaint *p, int count, const uint8_t *ratios, const uint32_t *colours)
{
    if (count <= 0) {
        for (int i = 0; i <= 256; ++i) p->ramp[i] = 0;
        return;
    }
    int prevRatio = 0, curRatio = ratios[0], next = 1;
    uint32_t prev = colours[0], cur = colours[0];
    for (int i = 0; i <= 256; ++i) {
        if (i > curRatio) {
            prevRatio = curRatio;
            prev = cur;
            if (next < count) { curRatio = ratios[next]; cur = colours[next]; next++; }
            else curRatio = 256;
        }
        int d = curRatio - prevRatio;
        uint32_t ch[4];
        for (int k = 0; k < 4; ++k) {
            int pc = (int)(prev >> (8 * k) & 0xFF), cc = (int)(cur >> (8 * k) & 0xFF);
            ch[k] = d <= 0 ? (uint32_t)pc : (uint32_t)((cc * (i - prevRatio) + pc * (curRatio - i)) / d);
        }
        uint32_t r = ch[0], g = ch[1], b = ch[2], a = ch[3];
        if (a == 0) r = g = b = 0;
        else if (a < 255) { r = r * (a + 1) >> 8; g = g * (a + 1) >> 8; b = b * (a + 1) >> 8; }
        p->ramp[i] = a << 24 | r << 16 | g << 8 | b;
    }
}

void ZovPaintSetMatrix(ZovPaint *p, const ZovMatrix *m)
{
    /* Inverse in 16.16 with 64-bit terms, the translation kept in 16.16 as well. */
    int64_t det = (int64_t)m->a * m->d - (int64_t)m->b * m->c;  /* 32.32 */
    if (det == 0) {
        p->ia = p->id = 0x10000;
        p->ib = p->ic = 0;
        p->itx = p->ity = 0;
        return;
    }
    __int128 d128 = det;
    p->ia = (int64_t)(((__int128)m->d * 4294967296LL) / d128);
    p->ib = (int64_t)(((__int128)(-(int64_t)m->b) * 4294967296LL) / d128);
    p->ic = (int64_t)(((__int128)(-(int64_t)m->c) * 4294967296LL) / d128);
    p->id = (int64_t)(((__int128)m->a * 4294967296LL) / d128);
    p->itx = -(p->ia * m->tx + p->ic * m->ty);
    p->ity = -(p->ib * m->tx + p->id * m->ty);
}

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* Bilinear weights in eighths for texel fractions i, j (eighths): (8-i)(8-j), i(8-j), (8-i)j
 * and ij, each rounded; the first largest takes the rounding error so the four sum to 8. */
typedef struct { uint8_t w[8][8][4]; } WeightTable;

static const WeightTable *weights(void)
{
    static WeightTable t;
    static int built = 0;
    if (built) return &t;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            int raw[4] = {(8 - i) * (8 - j), i * (8 - j), (8 - i) * j, i * j}, sum = 0, big = 0;
            for (int k = 0; k < 4; ++k) {
                t.w[j][i][k] = (uint8_t)((raw[k] + 4) >> 3);
                sum += t.w[j][i][k];
                if (raw[k] > raw[big]) big = k;
            }
            t.w[j][i][big] = (uint8_t)(t.w[j][i][big] + 8 - sum);
        }
    built = 1;
    return &t;
}

static int64_t wrap(int64_t v, int64_t n)
{
    v %= n;
    return v < 0 ? v + n : v;
}

static int64_t clampTexel(int64_t v, int64_t n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

/* Clipped bitmaps repeat their edge texels outside; repeated ones tile. */
static size_t texelIndex(const ZovBitmap *bm, int64_t tx, int64_t ty, int clipped)
{
    if (clipped) {
        tx = clampTexel(tx, bm->width);
        ty = clampTexel(ty, bm->height);
    } else {
        tx = wrap(tx, bm->width);
        ty = wrap(ty, bm->height);
    }
    return (size_t)(ty * bm->width + tx);
}

/* Texel position (16.16, texel centres at whole numbers) to a premultiplied 0xAARRGGBB word
 * weighted from its four neighbours. Outside a clipped bitmap the weight of a missing column
 * or row falls on the edge one; a repeated bitmap wraps to its first column or row. */
static uint32_t bilinear(const ZovBitmap *bm, int64_t u, int64_t v, int clipped)
{
    int64_t t = u >> 16, row = v >> 16;
    const uint8_t *wt = weights()->w[(v & 0xFFFF) >> 13][(u & 0xFFFF) >> 13];
    int64_t t1 = t + 1, row1 = row + 1;
    if (!clipped) {
        t = wrap(t, bm->width);
        row = wrap(row, bm->height);
        t1 = t + 1 == bm->width ? 0 : t + 1;
        row1 = row + 1 == bm->height ? 0 : row + 1;
    }
    uint32_t px[4] = {bm->pixels[texelIndex(bm, t, row, clipped)], bm->pixels[texelIndex(bm, t1, row, clipped)],
                      bm->pixels[texelIndex(bm, t, row1, clipped)], bm->pixels[texelIndex(bm, t1, row1, clipped)]};
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        uint32_t sum = 0;
        for (int n = 0; n < 4; ++n) sum += (px[n] >> k & 0xFF) * wt[n];
        out |= (sum >> 3) << k;
    }
    return out;
}

void ZovPaintChooseSmoothing(ZovPaint *p, int supersampling, int allowed)
{
    p->smoothed = 0;
    if (p->kind != ZovPaintBitmap || !allowed || (p->fillType & 2))
        return;
    /* One device pixel's step in texels; a plain unit step copies texels as they are. */
    int64_t a = p->ia * ((int64_t)1 << supersampling);
    if (a < 0) a = -a;
    if (a >= 0xFFF1 && a <= 0x10010 && p->ib == 0 && p->ic == 0)
        return;
    p->smoothed = 1;
}

ZovRgba ZovPaintSample(const ZovPaint *p, int32_t sx, int32_t sy)
{
    /* Sample centres: (2s + 1) / 2. */
    return ZovPaintSampleDoubled(p, 2 * (int64_t)sx + 1, 2 * (int64_t)sy + 1);
}

ZovRgba ZovPaintSampleDoubled(const ZovPaint *p, int64_t x2, int64_t y2)
{
    if (p->kind == ZovPaintSolid || p->kind == ZovPaintMask)
        return p->colour;
    int64_t u = (p->ia * x2 + p->ic * y2) / 2 + p->itx;
    int64_t v = (p->ib * x2 + p->id * y2) / 2 + p->ity;
    if (p->kind == ZovPaintGradient) {
        int idx;
        if (p->fillType == 0x12) {
            int64_t gx = u >> 16, gy = v >> 16;
            if (gx > 0x7FFFFFFF || gx < -0x7FFFFFFF || gy > 0x7FFFFFFF || gy < -0x7FFFFFFF)
                idx = 256;
            else
                idx = clampi((int)(ZovIsqrt64((uint64_t)(gx * gx + gy * gy)) >> 6), 0, 256);
        } else {
            int64_t gx = u >> 16;
            int64_t i = (gx + 16384) >> 7;
            idx = i < 0 ? 0 : i > 256 ? 256 : (int)i;
        }
        return ZovRgbaFromArgb(p->ramp[idx]);
    }
    const ZovBitmap *bm = p->bitmap;
    uint32_t w;
    if (p->smoothed)
        w = bilinear(bm, u - 0x8000, v - 0x8000, p->fillType & 1);
    else
        w = bm->pixels[texelIndex(bm, u >> 16, v >> 16, p->fillType & 1)];
    ZovRgba c = ZovRgbaFromArgb(w);
    if (p->cxform.flags) {
        /* The transform works on straight colour; texels are premultiplied. */
        uint32_t a = c.a;
        uint32_t r = a ? c.r * 255 / a : 0, g = a ? c.g * 255 / a : 0, b = a ? c.b * 255 / a : 0;
        uint32_t word = ZovColorTransformApplyWord(&p->cxform, r | g << 8 | b << 16 | a << 24);
        c = ZovRgbaFromWord(word);
    }
    return c;
}

/* ---- the sweep ---- */

typedef struct { int32_t x; ZovEdge *e; } Crossing;

static void ZovEdgeActivate(ZovActiveEdge *a, ZovEdge *e)
{
    a->e = e;
    a->x = a->px = (int64_t)e->x0 * 65536;
    a->y = a->py = (int64_t)e->y0 * 65536;
    if (e->line) return;
    int32_t n = 2 * (e->y1 - e->y0);
    int64_t h = 0x1000000 / n, h2 = (h * h) >> 24;
    int64_t ax = (int64_t)e->x0 - 2 * e->cx + e->x1, ay = (int64_t)e->y0 - 2 * e->cy + e->y1;
    /* First differences include the half second difference, so the steps end on the end point. */
    a->dx = h * 2 * ((int64_t)e->cx - e->x0) + h2 * ax;
    a->dy = h * 2 * ((int64_t)e->cy - e->y0) + h2 * ay;
    a->ddx = h2 * 2 * ax;
    a->ddy = h2 * 2 * ay;
    a->steps = n;
}

/* x (16.16) where the edge crosses the centre of sample row sy. */
static int64_t crossingAt(ZovActiveEdge *a, int32_t sy)
{
    const ZovEdge *e = a->e;
    if (e->line) {
        int64_t dy = e->y1 - e->y0;
        return (int64_t)e->x0 * 65536 + ((2 * (int64_t)(sy - e->y0) + 1) * (e->x1 - e->x0) * 32768) / dy;
    }
    int64_t Y = (int64_t)sy * 65536 + 0x8000;
    while (a->y < Y && a->steps > 0) {
        a->px = a->x;
        a->py = a->y;
        a->y += a->dy >> 8;
        a->x += a->dx >> 8;
        a->dy += a->ddy;
        a->dx += a->ddx;
        a->steps--;
    }
    if (a->y < Y)
        return (int64_t)e->x1 * 65536;
    if (a->y == a->py)
        return a->x;
    return a->x + (Y - a->y) * (a->x - a->px) / (a->y - a->py);
}

static void stackOn(ZovPaint **stack, int *n, ZovPaint *p)
{
    if (*n >= 255) return;
    int i = *n;
    while (i > 0 && stack[i - 1]->sortKey < p->sortKey) {
        stack[i] = stack[i - 1];
        --i;
    }
    stack[i] = p;
    (*n)++;
}

static void stackOff(ZovPaint **stack, int *n, ZovPaint *p)
{
    for (int i = 0; i < *n; ++i) {
        if (stack[i] == p) {
            memmove(stack + i, stack + i + 1, sizeof(ZovPaint *) * (size_t)(*n - i - 1));
            (*n)--;
            return;
        }
    }
}

static void toggle(ZovPaint **stack, int *n, ZovPaint *p)
{
    if (!p) return;
    if (p->inside) { p->inside = 0; stackOff(stack, n, p); }
    else { p->inside = 1; stackOn(stack, n, p); }
}

static void wind(ZovPaint **stack, int *n, ZovPaint *p, int dir)
{
    if (!p) return;
    int c = p->inside;
    if (c == 0) stackOn(stack, n, p);
    else if (c + dir == 0) stackOff(stack, n, p);
    p->inside = c + dir;
}

/* A paint under a mask shows only where every mask of its chain is inside; mask paints
 * themselves are never drawn. */
static int hidden(const ZovPaint *p)
{
    if (p->kind == ZovPaintMask)
        return 1;
    for (const ZovPaint *m = p->mask; m && m != ZovPaintNoMask; m = m->mask)
        if (!m->inside)
            return 1;
    return 0;
}

/* Adds the colour of samples [a, b) of sample row sy to the pixel sums. */
static void emitSpan(ZovRaster *r, ZovPaint **stack, int n, int a, int b, int sy, int shift)
{
    int base = r->clip.xmin;
    /* Visible paints: from the top down to the first opaque one. */
    ZovPaint *vis[256];
    int top = 0, solid = 1;
    for (int i = 0; i < n; ++i) {
        ZovPaint *p = stack[i];
        if (hidden(p)) continue;
        vis[top++] = p;
        if (p->kind != ZovPaintSolid) solid = 0;
        if (!p->transparent) break;
    }
    int opaqueBottom = top > 0 && !vis[top - 1]->transparent;
    uint32_t *acc = r->accum;
    if (solid) {
        ZovRgba c = opaqueBottom ? vis[top - 1]->colour : r->backdrop;
        for (int i = top - (opaqueBottom ? 2 : 1); i >= 0; --i)
            ZovRgbaOver(&vis[i]->colour, &c);
        /* Once per pixel, weighted by the span's samples in it: the same sums as once per sample. */
        for (int s = a; s < b;) {
            int pxl = s >> shift, e = (pxl + 1) << shift;
            if (e > b) e = b;
            uint32_t k = (uint32_t)(e - s);
            uint32_t *px = acc + 4 * (pxl - base);
            px[0] += k * c.b; px[1] += k * c.g; px[2] += k * c.r; px[3] += k * c.a;
            s = e;
        }
        return;
    }
    /* Gradients and bitmaps take one colour per pixel, at its centre, weighted by the samples
     * of the span that fall in it. */
    int S = 1 << shift;
    int64_t y2 = (int64_t)(sy >> shift) * 2 * S + S;
    for (int s = a; s < b;) {
        int pxl = s >> shift, e = (pxl + 1) << shift;
        if (e > b) e = b;
        int64_t x2 = (int64_t)pxl * 2 * S + S;
        ZovRgba c = r->backdrop;
        for (int i = top - 1; i >= 0; --i) {
            ZovRgba pc = ZovPaintSampleDoubled(vis[i], x2, y2);
            if (i == top - 1 && opaqueBottom) c = pc;
            else ZovRgbaOver(&pc, &c);
        }
        uint32_t n = (uint32_t)(e - s);
        uint32_t *px = acc + 4 * (pxl - base);
        px[0] += n * c.b; px[1] += n * c.g; px[2] += n * c.r; px[3] += n * c.a;
        s = e;
    }
}

static int cmpEdgeY(const void *a, const void *b)
{
    const ZovEdge *ea = *(ZovEdge *const *)a, *eb = *(ZovEdge *const *)b;
    return ea->y0 < eb->y0 ? -1 : ea->y0 > eb->y0;
}

void ZovRasterRender(ZovRaster *r)
{
    ZovSurface *s = r->surface;
    if (!s || !ZovSurfaceHasPixels(s) || ZovRectIsEmpty(&r->clip))
        return;
    int shift = r->supersampling, S = 1 << shift;
    int width = r->clip.xmax - r->clip.xmin;
    if (width <= 0 || r->clip.ymax <= r->clip.ymin)
        return;
    int sx0 = r->clip.xmin * S, sx1 = r->clip.xmax * S, sy0 = r->clip.ymin * S, sy1 = r->clip.ymax * S;

    /* Working memory grows as needed and stays for the next frame. */
    if (r->accumCap < width) {
        ZovPortFree(r->accum);
        ZovPortFree(r->rowOut);
        r->accum = (uint32_t *)ZovPortMalloc(sizeof(uint32_t) * 4 * (size_t)width);
        r->rowOut = (ZovRgba *)ZovPortMalloc(sizeof(ZovRgba) * (size_t)width);
        r->accumCap = (r->accum && r->rowOut) ? width : 0;
        if (!r->accumCap) {
            ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
            return;
        }
    }
    int count = 0;
    for (ZovEdge *e = r->edges; e; e = e->link)
        if (e->y1 > sy0 && e->y0 < sy1) count++;
    if (r->activeCap < 2 * count + 2) {
        ZovPortFree(r->active);
        r->active = (ZovEdge **)ZovPortMalloc(sizeof(ZovEdge *) * (size_t)(2 * count + 2));
        r->activeCap = r->active ? 2 * count + 2 : 0;
    }
    if (r->crossedCap < count) {
        ZovPortFree(r->crossed);
        r->crossed = (ZovActiveEdge *)ZovPortMalloc(sizeof(ZovActiveEdge) * (size_t)count);
        r->crossedCap = r->crossed ? count : 0;
    }
    Crossing *cross = count ? (Crossing *)ZovPortMalloc(sizeof(Crossing) * (size_t)count) : NULL;
    if (count && (!r->active || !cross || !r->crossed)) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        ZovPortFree(cross);
        count = 0;
    }
    ZovEdge **sorted = r->active;
    ZovActiveEdge *active = r->crossed;
    int k = 0;
    if (count) {
        for (ZovEdge *e = r->edges; e; e = e->link)
            if (e->y1 > sy0 && e->y0 < sy1) sorted[k++] = e;
        qsort(sorted, (size_t)count, sizeof(ZovEdge *), cmpEdgeY);
    }
    int nextEdge = 0, nActive = 0;
    ZovPaint *stack[256];
    memset(r->accum, 0, sizeof(uint32_t) * 4 * (size_t)width);

    for (int sy = sy0; sy < sy1; ++sy) {
        while (nextEdge < count && sorted[nextEdge]->y0 <= sy)
            ZovEdgeActivate(&active[nActive++], sorted[nextEdge++]);
        int nc = 0;
        for (int i = 0; i < nActive;) {
            ZovEdge *e = active[i].e;
            if (e->y1 <= sy) { active[i] = active[--nActive]; continue; }
            /* Crossing x at the sample row's centre; samples whose centre lies at or right of
             * it are inside. */
            int64_t xf = crossingAt(&active[i], sy);
            ++i;
            int32_t c = (int32_t)((xf - 0x8000 + 0xFFFF) >> 16);
            int j = nc++;
            while (j > 0 && cross[j - 1].x > c) { cross[j] = cross[j - 1]; --j; }
            cross[j].x = c;
            cross[j].e = e;
        }
        int n = 0, prev = sx0;
        for (int i = 0; i < nc; ++i) {
            int x = cross[i].x < sx0 ? sx0 : cross[i].x > sx1 ? sx1 : cross[i].x;
            if (x > prev) { emitSpan(r, stack, n, prev, x, sy, shift); prev = x; }
            ZovEdge *e = cross[i].e;
            if (e->rule == ZovRuleWinding) wind(stack, &n, e->paint0, e->dir);
            else {
                toggle(stack, &n, e->paint0);
                if (e->rule == ZovRuleBoth) toggle(stack, &n, e->paint1);
            }
        }
        if (sx1 > prev) emitSpan(r, stack, n, prev, sx1, sy, shift);
        for (int i = 0; i < n; ++i) stack[i]->inside = 0;
        for (int i = 0; i < nc; ++i) {
            cross[i].e->paint0 ? (void)(cross[i].e->paint0->inside = 0) : (void)0;
            cross[i].e->paint1 ? (void)(cross[i].e->paint1->inside = 0) : (void)0;
        }
        if (((sy + 1) & (S - 1)) == 0) {
            int div = 2 * shift;
            for (int x = 0; x < width; ++x) {
                uint32_t *px = r->accum + 4 * x;
                r->rowOut[x].b = (uint16_t)(px[0] >> div);
                r->rowOut[x].g = (uint16_t)(px[1] >> div);
                r->rowOut[x].r = (uint16_t)(px[2] >> div);
                r->rowOut[x].a = (uint16_t)(px[3] >> div);
            }
            ZovSpanWrite(s, sy >> shift, r->clip.xmin, r->clip.xmax, r->rowOut, r->dither);
            memset(r->accum, 0, sizeof(uint32_t) * 4 * (size_t)width);
        }
    }
    ZovPortFree(cross);
}
