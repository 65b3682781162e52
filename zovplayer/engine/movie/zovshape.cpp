/* Shapes to rasteriser edges: style tables, fill edges and strokes. */
#include "zovmovie.h"

#include "zovengine.h"
#include "zovport.h"

enum { MaxStyles = 512 };

typedef struct {
    ZovObject *obj;
    ZovDisplay *d;
    int quality;
    int failed;
} Builder;

static ZovPaint *newPaint(Builder *b, uint32_t key)
{
    ZovPaint *p = (ZovPaint *)ZovBlockPoolAlloc(&b->d->paintPool);
    if (!p) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        b->failed = 1;
        return NULL;
    }
    ZovPaintInit(p);
    p->sortKey = key & 0xFFFF;
    p->next = b->obj->paints;
    b->obj->paints = p;
    return p;
}

static void addLine(Builder *b, int32_t x0, int32_t y0, int32_t x1, int32_t y1, ZovPaint *p0, ZovPaint *p1, int rule)
{
    if (y0 == y1) return;
    int dir = 1;
    if (y0 > y1) { int32_t t = x0; x0 = x1; x1 = t; t = y0; y0 = y1; y1 = t; dir = -1; }
    /* Keep coordinates within reach of the sweep: far outside pieces become vertical edges. */
    const int32_t lim = 1 << 24;
    if (y1 < -lim || y0 > lim) return;
    x0 = x0 < -lim ? -lim : x0 > lim ? lim : x0;
    x1 = x1 < -lim ? -lim : x1 > lim ? lim : x1;
    ZovEdge *e = (ZovEdge *)ZovBlockPoolAlloc(&b->d->edgePool);
    if (!e) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
        b->failed = 1;
        return;
    }
    e->x0 = x0; e->y0 = y0; e->x1 = x1; e->y1 = y1;
    e->cx = (x0 + x1) >> 1; e->cy = (y0 + y1) >> 1;
    e->line = 1;
    e->rule = (uint8_t)rule;
    e->dir = (int8_t)dir;
    e->paint0 = p0;
    e->paint1 = p1;
    e->link = NULL;
    e->next = b->obj->edges;
    b->obj->edges = e;
}

/* Curves become straight pieces until they are flat to within a sub-pixel. */
static void flatten(const ZovCurve *c, int depth, void (*out)(void *, int32_t, int32_t, int32_t, int32_t), void *ctx)
{
    if (c->line || depth >= 10 || ZovCurveFlatness(c) < 2) {
        out(ctx, c->x0, c->y0, c->x1, c->y1);
        return;
    }
    ZovCurve f, s;
    ZovCurveSplitHalf(c, &f, &s);
    flatten(&f, depth + 1, out, ctx);
    flatten(&s, depth + 1, out, ctx);
}

typedef struct {
    Builder *b;
    ZovPaint *p0, *p1;
    int rule;
    ZovPaint *stroke;
    int32_t width;
} EdgeCtx;

static void fillOut(void *vctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    EdgeCtx *c = (EdgeCtx *)vctx;
    if (c->p0 || c->p1) addLine(c->b, x0, y0, x1, y1, c->p0, c->p1, c->rule);
}

/* A filled polygon of one paint under the winding rule, oriented so overlapping stroke pieces
 * add up instead of cancelling. */
static void addPolygon(Builder *b, const ZovPoint *pts, int n, ZovPaint *paint)
{
    int64_t area = 0;
    for (int i = 0; i < n; ++i) {
        const ZovPoint *p = &pts[i], *q = &pts[(i + 1) % n];
        area += (int64_t)p->x * q->y - (int64_t)q->x * p->y;
    }
    for (int i = 0; i < n; ++i) {
        const ZovPoint *p = &pts[i], *q = &pts[(i + 1) % n];
        if (area > 0) addLine(b, q->x, q->y, p->x, p->y, paint, NULL, ZovRuleWinding);
        else addLine(b, p->x, p->y, q->x, q->y, paint, NULL, ZovRuleWinding);
    }
}

static void roundDot(Builder *b, int32_t x, int32_t y, int32_t r, ZovPaint *paint)
{
    enum { N = 16 };
    ZovPoint pts[N];
    for (int i = 0; i < N; ++i) {
        int32_t ang = (int32_t)((360 * i / N) << 16);
        pts[i].x = x + ZovFixedMul(r, ZovFixedCos(ang, 16, 16));
        pts[i].y = y + ZovFixedMul(r, ZovFixedSin(ang, 16, 16));
    }
    addPolygon(b, pts, N, paint);
}

static void strokeOut(void *vctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    EdgeCtx *c = (EdgeCtx *)vctx;
    if (!c->stroke) return;
    int32_t hw = c->width / 2;
    if (hw < 1) hw = 1;
    int32_t dx = x1 - x0, dy = y1 - y0;
    int32_t len = ZovVectorLength(dx, dy);
    if (len > 0) {
        int32_t nx = (int32_t)(-(int64_t)dy * hw / len), ny = (int32_t)((int64_t)dx * hw / len);
        ZovPoint quad[4] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
        addPolygon(c->b, quad, 4, c->stroke);
    }
    /* Round joins and caps: a disc at every vertex. */
    if (c->width > 3)
        roundDot(c->b, x1, y1, hw, c->stroke);
}

typedef struct { ZovPaint *paint; int32_t width; } LineEntry;

static int readStyles(Builder *b, ZovStream *s, int shapeVersion, const ZovMatrix *full,
                      const ZovColorTransform *cx, ZovPaint **fills, int *nFills, LineEntry *lines,
                      int *nLines, uint32_t *keyBase)
{
    int alpha = shapeVersion >= 3;
    int n = (int)ZovStreamU8(s);
    if (n == 255 && shapeVersion >= 2) n = (int)ZovStreamU16(s);
    if (n >= MaxStyles) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder); return 0; }
    fills[0] = NULL;
    for (int i = 1; i <= n; ++i) {
        ZovPaint *p = newPaint(b, *keyBase + (uint32_t)i);
        if (!p) return 0;
        fills[i] = p;
        int type = (int)ZovStreamU8(s);
        p->fillType = type;
        if (type == 0x10 || type == 0x12) {
            ZovMatrix gm, fwd;
            ZovStreamMatrix(s, &gm);
            int count = (int)ZovStreamU8(s);
            uint8_t ratios[8];
            uint32_t cols[8];
            int used = 0;
            for (int k = 0; k < count; ++k) {
                uint8_t ratio = (uint8_t)ZovStreamU8(s);
                uint32_t col = ZovStreamColour(s, alpha);
                if (used < 8) {
                    col = ZovColorTransformApplyWord(cx, col);
                    if ((col >> 24) < 255) p->transparent = 1;
                    ratios[used] = ratio;
                    cols[used++] = col;
                }
            }
            p->kind = ZovPaintGradient;
            ZovPaintBuildRamp(p, used, ratios, cols);
            ZovMatrixConcat(&gm, full, &fwd);
            ZovPaintSetMatrix(p, &fwd);
        } else if (type >= 0x40 && type <= 0x43) {
            int id = (int)ZovStreamU16(s);
            ZovMatrix bmx, fwd;
            ZovStreamMatrix(s, &bmx);
            p->colour.r = 255; p->colour.a = 255;   /* a missing bitmap shows as opaque red */
            p->cxform = *cx;
            p->lineWidth = id;   /* the bitmap id, resolved by the caller through the dictionary */
            ZovMatrixConcat(&bmx, full, &fwd);
            ZovPaintSetMatrix(p, &fwd);
            p->kind = ZovPaintBitmap;
        } else {
            uint32_t col = ZovColorTransformApplyWord(cx, ZovStreamColour(s, alpha));
            p->kind = ZovPaintSolid;
            p->colour = ZovRgbaFromWord(col);
            p->transparent = (col >> 24) < 255;
        }
    }
    *nFills = n;
    int m = (int)ZovStreamU8(s);
    if (m == 255 && shapeVersion >= 2) m = (int)ZovStreamU16(s);
    if (m >= MaxStyles) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder); return 0; }
    lines[0].paint = NULL;
    for (int i = 1; i <= m; ++i) {
        int w = (int)ZovStreamU16(s);
        uint32_t col = ZovColorTransformApplyWord(cx, ZovStreamColour(s, alpha));
        ZovPaint *p = newPaint(b, *keyBase + (uint32_t)(n + i));
        if (!p) return 0;
        p->kind = ZovPaintSolid;
        p->colour = ZovRgbaFromWord(col);
        p->transparent = (col >> 24) < 255;
        int32_t dw = ZovMatrixLineWidth(full, w);
        int minw = b->quality == 1 ? 2 : b->quality == 2 ? 4 : 1;
        if (dw < minw) dw = minw;
        lines[i].paint = p;
        lines[i].width = dw;
    }
    *nLines = m;
    *keyBase += (uint32_t)(n + m);
    return 1;
}

int ZovObjectBuildEdges(ZovObject *o, const ZovMatrix *full, const ZovColorTransform *cx)
{
    ZovCharacter *ch = o->character;
    if (!ch || ch->type != ZovCharShape || o->edges || o->paints) return 0;
    ZovTimeline *owner = NULL;
    for (ZovObject *p = o->parent; p && !owner; p = p->parent)
        if (p->timeline) owner = p->timeline->owner;
    if (!owner) return 0;
    Builder b = {o, o->display, o->display->quality, 0};
    int version = ch->tagCode == 2 ? 1 : ch->tagCode == 22 ? 2 : 3;
    ZovStream s;
    ZovStreamInit(&s, owner->s.data, ch->dataPos, ch->tagEnd, ch->tagEnd < owner->loaded ? ch->tagEnd : owner->loaded);
    static ZovPaint *fills[MaxStyles];
    static LineEntry lines[MaxStyles];
    int nFills = 0, nLines = 0;
    uint32_t keyBase = 0;
    if (!readStyles(&b, &s, version, full, cx, fills, &nFills, lines, &nLines, &keyBase))
        return 0;
    /* Bitmap fills: resolve through the owner's dictionary now that it is known. */
    for (int i = 1; i <= nFills; ++i) {
        ZovPaint *p = fills[i];
        if (p->kind != ZovPaintBitmap) continue;
        ZovCharacter *bc = ZovCharFind(owner, p->lineWidth);
        p->lineWidth = 0;
        if (bc && bc->type == ZovCharBitmap && ZovBitmapDecode(owner, bc)) {
            p->bitmap = &bc->bitmap;
            p->transparent = bc->bitmap.hasAlpha || ZovColorTransformLowersAlpha(cx);
        } else {
            p->kind = ZovPaintSolid;
        }
    }
    ZovStreamAlign(&s);
    int fillBits = (int)ZovStreamBits(&s, 4), lineBits = (int)ZovStreamBits(&s, 4);
    int f0 = 0, f1 = 0, ln = 0;
    ZovPoint cur = {0, 0}, tcur;
    ZovMatrixTransformPoint(full, &cur, &tcur);
    EdgeCtx ec = {&b, NULL, NULL, ZovRuleOne, NULL, 0};
    int guard = 0;
    while (s.pos < s.tagEnd && guard++ < 1000000 && !b.failed) {
        if (ZovStreamBits(&s, 1)) {
            ZovPoint ctrl, anchor;
            ZovCurve c;
            int straight = (int)ZovStreamBits(&s, 1);
            int nb = (int)ZovStreamBits(&s, 4) + 2;
            if (straight) {
                int32_t dx = 0, dy = 0;
                if (ZovStreamBits(&s, 1)) { dx = ZovStreamSBits(&s, nb); dy = ZovStreamSBits(&s, nb); }
                else if (ZovStreamBits(&s, 1)) dy = ZovStreamSBits(&s, nb);
                else dx = ZovStreamSBits(&s, nb);
                cur.x += dx; cur.y += dy;
                ZovPoint tend;
                ZovMatrixTransformPoint(full, &cur, &tend);
                ZovCurveMakeLine(&tcur, &tend, &c);
                tcur = tend;
            } else {
                int32_t cdx = ZovStreamSBits(&s, nb), cdy = ZovStreamSBits(&s, nb);
                int32_t adx = ZovStreamSBits(&s, nb), ady = ZovStreamSBits(&s, nb);
                ZovPoint cp = {cur.x + cdx, cur.y + cdy};
                cur.x = cp.x + adx; cur.y = cp.y + ady;
                ZovMatrixTransformPoint(full, &cp, &ctrl);
                ZovMatrixTransformPoint(full, &cur, &anchor);
                ZovCurveMake(&tcur, &ctrl, &anchor, &c);
                tcur = anchor;
            }
            flatten(&c, 0, fillOut, &ec);
            if (ec.stroke) flatten(&c, 0, strokeOut, &ec);
            continue;
        }
        int flags = (int)ZovStreamBits(&s, 5);
        if (!flags) break;
        if (flags & 1) {
            int nb = (int)ZovStreamBits(&s, 5);
            cur.x = ZovStreamSBits(&s, nb);
            cur.y = ZovStreamSBits(&s, nb);
            ZovMatrixTransformPoint(full, &cur, &tcur);
            if (ec.stroke && ec.width > 3) roundDot(&b, tcur.x, tcur.y, ec.width / 2, ec.stroke);
        }
        if (flags & 2) f0 = (int)ZovStreamBits(&s, fillBits);
        if (flags & 4) f1 = (int)ZovStreamBits(&s, fillBits);
        if (flags & 8) {
            ln = (int)ZovStreamBits(&s, lineBits);
            ec.stroke = (ln > 0 && ln <= nLines) ? lines[ln].paint : NULL;
            ec.width = (ln > 0 && ln <= nLines) ? lines[ln].width : 0;
            if (ec.stroke && ec.width > 3) roundDot(&b, tcur.x, tcur.y, ec.width / 2, ec.stroke);
        }
        if (flags & 16) {
            if (!readStyles(&b, &s, version, full, cx, fills, &nFills, lines, &nLines, &keyBase)) break;
            for (int i = 1; i <= nFills; ++i) {
                ZovPaint *p = fills[i];
                if (p->kind != ZovPaintBitmap) continue;
                ZovCharacter *bc = ZovCharFind(owner, p->lineWidth);
                p->lineWidth = 0;
                if (bc && bc->type == ZovCharBitmap && ZovBitmapDecode(owner, bc)) p->bitmap = &bc->bitmap;
                else p->kind = ZovPaintSolid;
            }
            ZovStreamAlign(&s);
            fillBits = (int)ZovStreamBits(&s, 4);
            lineBits = (int)ZovStreamBits(&s, 4);
            f0 = f1 = ln = 0;
            ec.stroke = NULL;
        }
        if (flags & 6) {
            ZovPaint *p0 = (f0 > 0 && f0 <= nFills) ? fills[f0] : NULL;
            ZovPaint *p1 = (f1 > 0 && f1 <= nFills) ? fills[f1] : NULL;
            if (!p0 && p1) { p0 = p1; p1 = NULL; }
            ec.p0 = p0;
            ec.p1 = p1;
            ec.rule = (p0 && p1) ? ZovRuleBoth : ZovRuleOne;
        }
    }
    /* Masks are never drawn. */
    return !b.failed;
}
