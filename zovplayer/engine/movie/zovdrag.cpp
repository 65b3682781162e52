/* Dragging a clip with the pointer (a script's startDrag), with an optional constraint
 * rectangle in the clip's parent coordinates. */
#include "zovmovie.h"

#include "zovengine.h"
#include "zovport.h"

/* The pointer (frame-buffer pixels) in the coordinates of the clip's parent, twips. */
static void pointerInParent(ZovDisplay *d, ZovObject *o, int x, int y, ZovPoint *out)
{
    ZovMatrix m = d->view, inv;
    /* Parents' matrices from the root down, then the view. */
    ZovObject *chain[64];
    int n = 0;
    for (ZovObject *p = o->parent; p && p != &d->root && n < 64; p = p->parent) chain[n++] = p;
    ZovMatrix full = d->view;
    for (int i = 0; i < n; ++i) {
        ZovMatrix t;
        ZovMatrixConcat(&chain[n - 1 - i]->matrix, &full, &t);
        full = t;
    }
    m = full;
    ZovMatrixInvert(&m, &inv);
    ZovPoint p = {x * (1 << d->quality), y * (1 << d->quality)};
    ZovMatrixTransformPoint(&inv, &p, out);
}

void ZovDragStart(ZovDisplay *d, ZovTimeline *t, int lockCenter, int constrained, const ZovRect *r)
{
    if (!t || !t->object) return;
    t->object->scriptControlled = 1;
    d->drag = t;
    d->dragLock = lockCenter;
    d->dragConstrained = constrained;
    if (constrained && r) d->dragRect = *r;
    d->dragStarted = 0;
}

void ZovDragStop(ZovDisplay *d) { d->drag = NULL; }

void ZovDragMove(ZovDisplay *d, int x, int y)
{
    ZovTimeline *t = d->drag;
    if (!t || !t->object) { d->drag = NULL; return; }
    ZovObject *o = t->object;
    ZovPoint p;
    pointerInParent(d, o, x, y, &p);
    int32_t nx = o->matrix.tx, ny = o->matrix.ty;
    if (d->dragLock) {
        nx = p.x;
        ny = p.y;
    } else if (d->dragStarted) {
        nx += p.x - d->dragRef.x;
        ny += p.y - d->dragRef.y;
    }
    d->dragRef = p;
    d->dragStarted = 1;
    if (d->dragConstrained) {
        if (nx < d->dragRect.xmin) nx = d->dragRect.xmin;
        if (nx > d->dragRect.xmax) nx = d->dragRect.xmax;
        if (ny < d->dragRect.ymin) ny = d->dragRect.ymin;
        if (ny > d->dragRect.ymax) ny = d->dragRect.ymax;
    }
    if (nx != o->matrix.tx || ny != o->matrix.ty) {
        o->matrix.tx = nx;
        o->matrix.ty = ny;
        ZovObjectChanged(o);
    }
}
