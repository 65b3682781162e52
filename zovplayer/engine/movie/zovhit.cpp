/* Which object lies under a point: crossings of a ray with an object's cached edges, and the
 * walk of the display list in paint order that lets the topmost hit win. */
#include "zovmovie.h"
#include "zovedittext.h"

int ZovObjectHitTest(ZovObject *o, const ZovMatrix *full, const ZovColorTransform *cx, const ZovPoint *p)
{
    if (!o->character || ZovRectIsEmpty(&o->drawn) || !ZovRectContains(&o->drawn, p->x, p->y))
        return 0;
    if (!o->edges && !o->paints)
        ZovObjectBuildEdges(o, full, cx);
    int crossed = 0;
    for (ZovEdge *e = o->edges; e; e = e->next) {
        if (p->y < e->y0 || p->y >= e->y1)
            continue;
        ZovCurve c = {e->x0, e->y0, e->cx, e->cy, e->x1, e->y1, e->line};
        if (!ZovCurveCrossings(&c, p, 0))
            continue;
        crossed = 1;
        if (e->rule == ZovRuleWinding) {
            if (e->paint0) e->paint0->inside += e->dir;
        } else {
            if (e->paint0) e->paint0->inside ^= 1;
            if (e->rule == ZovRuleBoth && e->paint1) e->paint1->inside ^= 1;
        }
    }
    int hit = 0;
    for (ZovPaint *q = o->paints; q; q = q->next) {
        if (q->inside) hit = 1;
        q->inside = 0;
    }
    return crossed && hit;
}

typedef struct {
    ZovPoint p;          /* sub-pixels */
    ZovObject *hit;
    int32_t pointer;     /* only what takes the pointer: buttons and selectable fields */
} HitWalk;

/* What the pointer can act on: a button through its hit area (its state's children are not
 * looked at), a field that lets the user select where it was last drawn. */
static int pointerTarget(HitWalk *w, ZovObject *o, const ZovMatrix *full)
{
    ZovCharacter *ch = o->character;
    if (ch && ch->type == ZovCharButton) {
        if (ZovButtonHitArea(o, full, &w->p)) w->hit = o;
        return 1;
    }
    ZovEditText *f = o->editText;
    if (ch && ch->type == ZovCharEditText && f && !(f->flags & ZovEditNoSelect) && f->laidOut &&
        !ZovRectIsEmpty(&o->drawn) && ZovRectContains(&o->drawn, w->p.x, w->p.y))
        w->hit = o;
    return 0;
}

static void hitChildren(HitWalk *w, ZovObject *c, const ZovMatrix *parent, const ZovColorTransform *pcx);

static void hitObject(HitWalk *w, ZovObject *o, const ZovMatrix *parent, const ZovColorTransform *pcx)
{
    if (!o->visible) return;
    ZovMatrix full;
    ZovMatrixConcat(&o->matrix, parent, &full);
    ZovColorTransform cx = *pcx;
    ZovColorTransformConcat(&cx, &o->cxform);
    if (w->pointer) {
        if (pointerTarget(w, o, &full)) return;
    } else if (ZovObjectHitTest(o, &full, &cx, &w->p)) {
        w->hit = o;
    }
    hitChildren(w, o->firstChild, &full, &cx);
}

/* A mask hides what it clips wherever the point lies outside its shape. */
static void hitChildren(HitWalk *w, ZovObject *c, const ZovMatrix *parent, const ZovColorTransform *pcx)
{
    while (c) {
        if (!c->clipDepth) {
            hitObject(w, c, parent, pcx);
            c = c->next;
            continue;
        }
        ZovMatrix full;
        ZovMatrixConcat(&c->matrix, parent, &full);
        ZovColorTransform cx = *pcx;
        ZovColorTransformConcat(&cx, &c->cxform);
        if (!c->edges && !c->paints) ZovObjectBuildEdges(c, &full, &cx);
        int inside = ZovObjectHitTest(c, &full, &cx, &w->p);
        int hasFill = 0;
        for (ZovPaint *q = c->paints; q; q = q->next) hasFill |= q->kind == ZovPaintMask;
        ZovObject *m = c;
        for (c = c->next; c && c->depth <= m->clipDepth; c = c->next)
            if (inside || !hasFill) hitObject(w, c, parent, pcx);
    }
}

ZovObject *ZovDisplayHitObject(ZovDisplay *d, int x, int y)
{
    ZovDisplayRefreshBounds(d);
    HitWalk w = {{x * (1 << d->quality), y * (1 << d->quality)}, NULL, 0};
    ZovColorTransform id;
    ZovColorTransformInit(&id);
    hitChildren(&w, d->root.firstChild, &d->view, &id);
    return w.hit;
}

ZovObject *ZovDisplayHitButton(ZovDisplay *d, int x, int y)
{
    HitWalk w = {{x * (1 << d->quality), y * (1 << d->quality)}, NULL, 1};
    if (!ZovRectContains(&d->clip, w.p.x, w.p.y)) return NULL;
    ZovDisplayRefreshBounds(d);
    ZovColorTransform id;
    ZovColorTransformInit(&id);
    hitChildren(&w, d->root.firstChild, &d->view, &id);
    return w.hit;
}

static void treeBounds(ZovObject *o, ZovRect *out)
{
    ZovRectSetEmpty(out);
    if (o->character && o->character->type != ZovCharSprite && o->character->type != ZovCharButton) {
        ZovMatrixTransformRect(&o->matrix, &o->character->bounds, out);
        return;
    }
    for (ZovObject *c = o->firstChild; c; c = c->next) {
        ZovRect r, m;
        treeBounds(c, &r);
        if (ZovRectIsEmpty(&r)) continue;
        ZovMatrixTransformRect(&o->matrix, &r, &m);
        if (ZovRectIsEmpty(out)) *out = m; else ZovRectUnion(out, &m, out);
    }
}

void ZovClipBounds(ZovObject *o, ZovRect *out)
{
    treeBounds(o, out);
    /* The object's own matrix is in; the ancestors' bring the rectangle to the root. */
    for (ZovObject *p = o->parent; p && !ZovRectIsEmpty(out); p = p->parent) {
        ZovRect r = *out;
        ZovMatrixTransformRect(&p->matrix, &r, out);
    }
}

/* The edges cached for drawing lie where the object is drawn, ancestors included; the shape
 * test wants them under another matrix, so it builds its own and puts the cache back. */
static int shapeHit(ZovObject *o, const ZovMatrix *full, const ZovPoint *p)
{
    ZovCharacter *ch = o->character;
    if (!ch || !o->visible) return 0;
    if (ch->type == ZovCharEditText) {
        ZovRect b;
        ZovMatrixTransformRect(full, &ch->bounds, &b);
        return !ZovRectIsEmpty(&b) && ZovRectContains(&b, p->x, p->y);
    }
    if (ch->type != ZovCharShape && ch->type != ZovCharMorph && ch->type != ZovCharText) return 0;
    ZovEdge *edges = o->edges;
    ZovPaint *paints = o->paints;
    ZovRect drawn = o->drawn;
    o->edges = NULL;
    o->paints = NULL;
    ZovRectSet(&o->drawn, p->x, p->x, p->y, p->y);
    ZovColorTransform id;
    ZovColorTransformInit(&id);
    int hit = ZovObjectBuildEdges(o, full, &id) && ZovObjectHitTest(o, full, &id, p);
    ZovObjectFreeEdges(o);
    o->edges = edges;
    o->paints = paints;
    o->drawn = drawn;
    return hit;
}

static int shapeWalk(ZovObject *o, const ZovMatrix *full, const ZovPoint *p)
{
    if (shapeHit(o, full, p)) return 1;
    for (ZovObject *c = o->firstChild; c; c = c->next) {
        ZovMatrix m;
        ZovMatrixConcat(&c->matrix, full, &m);
        if (shapeWalk(c, &m, p)) return 1;
    }
    return 0;
}

int ZovClipHitShape(ZovObject *o, int32_t x, int32_t y)
{
    if (!o->firstChild) return 0;
    ZovDisplay *d = o->display;
    ZovPoint tw = {x, y}, p;
    ZovMatrixTransformPoint(&d->view, &tw, &p);
    ZovMatrix full;
    ZovMatrixConcat(&o->matrix, &d->view, &full);
    return shapeWalk(o, &full, &p);
}
