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
        lines[i].paint = p;
        lines[i].width = dw;
    }
    *nLines = m;
    *keyBase += (uint32_t)(n + m);
    return 1;
}

/* Bitmap fills name their bitmap by id: resolved through the owner's dictionary, decoded on
 * first use; a missing bitmap leaves the paint solid (opaque red). */
static void resolveBitmaps(ZovDisplay *d, ZovTimeline *owner, ZovPaint **fills, int nFills, const ZovColorTransform *cx)
{
    for (int i = 1; i <= nFills; ++i) {
        ZovPaint *p = fills[i];
        if (p->kind != ZovPaintBitmap) continue;
        ZovCharacter *bc = ZovCharFind(owner, p->lineWidth);
        p->lineWidth = 0;
        if (bc && bc->type == ZovCharBitmap && ZovBitmapDecode(owner, bc)) {
            p->bitmap = &bc->bitmap;
            p->transparent = bc->bitmap.hasAlpha || ZovColorTransformLowersAlpha(cx);
            ZovPaintChooseSmoothing(p, d->quality, d->raster.smoothing);
        } else {
            p->kind = ZovPaintSolid;
        }
    }
}

/* A mask draws no picture: all its fills become one mask paint (so it clips to their union)
 * and its lines are not stroked. */
static int maskStyles(Builder *b, ZovPaint **fills, int nFills, LineEntry *lines, int nLines, ZovPaint **mask)
{
    if (!*mask && nFills > 0) {
        *mask = newPaint(b, 0);
        if (!*mask) return 0;
        (*mask)->kind = ZovPaintMask;
    }
    for (int i = 1; i <= nFills; ++i) fills[i] = *mask;
    for (int i = 1; i <= nLines; ++i) lines[i].paint = NULL;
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
    resolveBitmaps(b.d, owner, fills, nFills, cx);
    ZovPaint *maskPaint = NULL;
    if (o->clipDepth && !maskStyles(&b, fills, nFills, lines, nLines, &maskPaint))
        return 0;
    ZovStreamAlign(&s);
    int fillBits = (int)ZovStreamBits(&s, 4), lineBits = (int)ZovStreamBits(&s, 4);
    int f0 = 0, f1 = 0, ln = 0;
    ZovPoint cur = {0, 0}, tcur;
    ZovMatrixTransformPoint(full, &cur, &tcur);
    ZovEdgeSink sink = {&b.d->edgePool, &o->edges, 0};
    ZovStroker st;
    ZovPortMemZero(&st, sizeof st);
    st.quality = b.quality;
    st.sink = &sink;
    ZovPaint *p0 = NULL, *p1 = NULL;
    int rule = ZovRuleOne;
    int guard = 0;
    while (s.pos < s.tagEnd && guard++ < 1000000 && !b.failed && !sink.failed) {
        if (ZovStreamBits(&s, 1)) {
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
                ZovPoint cp = {cur.x + cdx, cur.y + cdy}, ctrl, anchor;
                cur.x = cp.x + adx; cur.y = cp.y + ady;
                ZovMatrixTransformPoint(full, &cp, &ctrl);
                ZovMatrixTransformPoint(full, &cur, &anchor);
                ZovCurveMake(&tcur, &ctrl, &anchor, &c);
                tcur = anchor;
            }
            ZovAddFillEdge(&sink, &c, p0, p1, rule);
            ZovStrokeAdd(&st, &c);
            continue;
        }
        int flags = (int)ZovStreamBits(&s, 5);
        if (!flags) break;
        /* A pen move or a new line style ends the path being stroked. */
        if (flags & 9) ZovStrokeFinish(&st);
        if (flags & 1) {
            int nb = (int)ZovStreamBits(&s, 5);
            cur.x = ZovStreamSBits(&s, nb);
            cur.y = ZovStreamSBits(&s, nb);
            ZovMatrixTransformPoint(full, &cur, &tcur);
        }
        if (flags & 2) f0 = (int)ZovStreamBits(&s, fillBits);
        if (flags & 4) f1 = (int)ZovStreamBits(&s, fillBits);
        if (flags & 8) ln = (int)ZovStreamBits(&s, lineBits);
        if (flags & 16) {
            ZovStrokeFinish(&st);
            if (!readStyles(&b, &s, version, full, cx, fills, &nFills, lines, &nLines, &keyBase)) break;
            resolveBitmaps(b.d, owner, fills, nFills, cx);
            if (o->clipDepth && !maskStyles(&b, fills, nFills, lines, nLines, &maskPaint)) break;
            ZovStreamAlign(&s);
            fillBits = (int)ZovStreamBits(&s, 4);
            lineBits = (int)ZovStreamBits(&s, 4);
            /* Indexes given in this record already name the new styles. */
            if (!(flags & 2)) f0 = 0;
            if (!(flags & 4)) f1 = 0;
            if (!(flags & 8)) ln = 0;
        }
        if (flags & (8 | 16 | 1)) {
            ZovPaint *lp = (ln > 0 && ln <= nLines) ? lines[ln].paint : NULL;
            ZovStrokeSetStyle(&st, lp ? lines[ln].width : 0, lp);
        }
        if (flags & (2 | 4 | 16)) {
            p0 = (f0 > 0 && f0 <= nFills) ? fills[f0] : NULL;
            p1 = (f1 > 0 && f1 <= nFills) ? fills[f1] : NULL;
            if (!p0 && p1) { p0 = p1; p1 = NULL; }
            rule = (p0 && p1) ? ZovRuleBoth : ZovRuleOne;
        }
    }
    ZovStrokeFinish(&st);
    if (sink.failed) b.failed = 1;
    /* Masks are never drawn. */
    return !b.failed;
}
