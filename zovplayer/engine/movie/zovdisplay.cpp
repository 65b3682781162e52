/* The display list, dirty rectangles, the view and the render pass. */
#include "zovmovie.h"
#include "zovscript.h"
#include "zovedittext.h"

#include "zovengine.h"
#include "zovport.h"

#include <stdio.h>
#include <string.h>

// Holds the tree of shown objects under d->root, works out which areas changed and repaints those.
// Placing, modifying and removing objects either marks them through ZovObjectChanged or reports
// their old rectangle; ZovDisplayRefreshBounds turns the marks into dirty rectangles, and
// ZovDisplayRender merges these and draws the tree once for each. Siblings are kept in ascending
// depth, which searching, masking and drawing rely on. The view, drawn areas and dirty rectangles
// use units of 1 << quality to a pixel, while the surface and d->changed use whole pixels.
// Initialisation comes first, and until ZovDisplaySetView sets a clip, invalidations are dropped.
int ZovDisplayInit(ZovDisplay *d)
{
    ZovPortMemZero(d, sizeof *d);
    ZovRasterInit(&d->raster);
    int ok = ZovBlockPoolInit(&d->edgePool, sizeof(ZovEdge), 600);
    // The compound assignment still calls each setup after an earlier one failed, so the pools are
    // in a known state for ZovDisplayFree while ok remembers the failure.
    ok &= ZovBlockPoolInit(&d->paintPool, sizeof(ZovPaint), 64);
    ok &= ZovBlockPoolInit(&d->objectPool, sizeof(ZovObject), 32);
    ok &= ZovRasterPoolsReady(&d->raster);
    d->poolsReady = ok;
    d->root.display = d;
    d->root.visible = 1;
    // The clearing above left a zero matrix, which would shrink everything to a point.
    ZovMatrixIdentity(&d->root.matrix);
    ZovColorTransformInit(&d->root.cxform);
    ZovRectSetEmpty(&d->root.drawn);
    ZovMatrixIdentity(&d->view);
    ZovRectSetEmpty(&d->clip);
    ZovRectSetEmpty(&d->changed);
    ZovRectSetEmpty(&d->focusRect);
    d->background = 0xFFFFFFFFu;
    d->quality = 2;
    return ok;
}

static void destroyObject(ZovDisplay *d, ZovObject *o);

static void destroyChildren(ZovDisplay *d, ZovObject *o)
{
    ZovObject *c = o->firstChild;
    // The list is detached before anything is freed, so code called during the destruction finds
    // no children instead of half-freed ones.
    o->firstChild = NULL;
    while (c) {
        ZovObject *n = c->next;
        destroyObject(d, c);
        c = n;
    }
}

// Leaves both lists NULL, which the render pass takes as the sign to build them again. The paints
// give up their hold on bitmaps here; ZovCharRemove refuses to free a bitmap while such a hold is
// counted.
void ZovObjectFreeEdges(ZovObject *o)
{
    for (ZovEdge *e = o->edges; e;) { ZovEdge *n = e->next; ZovBlockPoolFree(e); e = n; }
    for (ZovPaint *p = o->paints; p;) {
        ZovPaint *n = p->next;
        ZovPaintRelease(p);
        if (p->bitmap) ZovBitmapUnuse(p->bitmap);
        ZovBlockPoolFree(p);
        p = n;
    }
    o->edges = NULL;
    o->paints = NULL;
}

// Frees o and what it owns but does not unlink it: the caller must already have taken it off its
// sibling list. Pointers the display and the parent keep to it are cleared first.
static void destroyObject(ZovDisplay *d, ZovObject *o)
{
    if (o->parent && o->parent->lastFound == o) o->parent->lastFound = NULL;
    // Children go while their parent is still intact, since each of them looks at its parent's
    // lastFound.
    destroyChildren(d, o);
    ZovObjectFreeEdges(o);
    if (o->editText) { ZovEditTextFree(o->editText); o->editText = NULL; }
    if (d->tracked == o) d->tracked = NULL;
    if (d->focus == o) {
        d->focus = NULL;
        // The focus bars are painted over the picture, so their area has to be repainted once the
        // focus is gone.
        ZovDisplayInvalidate(d, &d->focusRect);
        ZovRectSetEmpty(&d->focusRect);
    }
    if (o->timeline && d->drag == o->timeline) d->drag = NULL;
    if (o->timeline) {
        // The script side is told while the timeline still exists; after the two calls below its
        // pointer is dead.
        if (d->script) ASClipGone(d->script, o->timeline);
        ZovDisplayUnregisterClip(d, o->timeline);
        ZovTimelineFree(o->timeline);
        ZovPortFree(o->timeline);
    }
    ZovCharRelease(o->character);
    ZovPortFree(o->name);
    ZovBlockPoolFree(o);
}

// Dictionary characters have runtime 0 and stay, as the dictionary owns them. One made at run time
// belongs to its object and goes with it, back to the pool or the heap it came from.
void ZovCharRelease(ZovCharacter *ch)
{
    if (!ch) return;
    if (ch->runtime == ZovCharRuntimePooled) ZovBlockPoolFree(ch);
    else if (ch->runtime == ZovCharRuntimeAllocated) ZovPortFree(ch);
}

// The root is part of d itself, so just its children are destroyed. That has to precede freeing
// the pools, because the objects, edges and paints live in pool blocks.
void ZovDisplayFree(ZovDisplay *d)
{
    destroyChildren(d, &d->root);
    d->clips = NULL;
    ZovRasterFree(&d->raster);
    ZovBlockPoolFreeAll(&d->edgePool);
    ZovBlockPoolFreeAll(&d->paintPool);
    ZovBlockPoolFreeAll(&d->objectPool);
}

// Appends at the end, so clip events reach clips in the order they were registered.
void ZovDisplayRegisterClip(ZovDisplay *d, ZovTimeline *t)
{
    ZovTimeline **p = &d->clips;
    while (*p) p = &(*p)->nextClip;
    *p = t;
    t->nextClip = NULL;
}

// A timeline that is not in the list is ignored.
void ZovDisplayUnregisterClip(ZovDisplay *d, ZovTimeline *t)
{
    for (ZovTimeline **p = &d->clips; *p; p = &(*p)->nextClip)
        if (*p == t) { *p = t->nextClip; return; }
}

// Marks only; the work waits for ZovDisplayRefreshBounds. Several changes to one object before a
// frame thus cost one update, and changedFlag spares the tree walk when nothing changed.
void ZovObjectChanged(ZovObject *o)
{
    o->dirty = 1;
    o->display->changedFlag = 1;
}

// NULL stands for "no name" and for a failed allocation alike, so an object may end up unnamed.
static char *copyName(const char *s)
{
    if (!s) return NULL;
    int n = (int)strlen(s);
    char *c = (char *)ZovPortMalloc((size_t)n + 1);
    if (!c) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorStrings); return NULL; }
    ZovPortMemCpy(c, s, (size_t)n + 1);
    return c;
}

// Has to run before the subtree is freed: drawn is the record of where each object was last
// painted, and without it the old picture would stay on screen.
static void invalidateDrawn(ZovObject *o)
{
    if (!ZovRectIsEmpty(&o->drawn))
        ZovDisplayInvalidate(o->display, &o->drawn);
    ZovRectSetEmpty(&o->drawn);
    for (ZovObject *c = o->firstChild; c; c = c->next)
        invalidateDrawn(c);
}

// Inserts a new object in depth order and returns it, or NULL without memory. The search starts
// behind lastFound when that lies lower: with depths 1, 3, 5 and lastFound at 3, placing depth 4
// looks at just the 5.
ZovObject *ZovDisplayPlace(ZovDisplay *d, ZovObject *parent, const ZovPlaceInfo *info)
{
    ZovObject **link = &parent->firstChild;
    if (parent->lastFound && parent->lastFound->depth < info->depth) link = &parent->lastFound->next;
    while (*link && (*link)->depth < info->depth)
        link = &(*link)->next;
    // Above depth 0x3FFF a newcomer replaces the object already there. At or below it both stay,
    // with the new one in front of the old in the list.
    if (*link && (*link)->depth == info->depth && info->depth > 0x3FFF)
        ZovDisplayUnlink(d, link);
    ZovObject *o = (ZovObject *)ZovBlockPoolAlloc(&d->objectPool);
    if (!o) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorTimeline);
        return NULL;
    }
    ZovPortMemZero(o, sizeof *o);
    o->display = d;
    o->parent = parent;
    o->matrix = info->matrix;
    o->cxform = info->cxform;
    o->character = info->character;
    o->depth = info->depth;
    o->ratio = info->ratio;
    o->visible = 1;
    if (info->flags & 0x40) o->clipDepth = info->clipDepth;
    ZovRectSetEmpty(&o->drawn);
    // The counter belongs to the display and rises before use, so unnamed sprites become
    // instance1, instance2 and so on, without reusing a number after a removal.
    if (o->character && o->character->type == ZovCharSprite && !info->name) {
        char buf[24];
        snprintf(buf, sizeof buf, "instance%d", ++d->instanceCounter);
        o->name = copyName(buf);
    } else {
        o->name = copyName(info->name);
    }
    o->next = *link;
    *link = o;
    parent->lastFound = o;
    if (o->character && o->character->type == ZovCharEditText) {
        o->editText = ZovEditTextCreate(o, o->character);
        if (o->editText) ZovEditTextBind(o->editText);
    }
    ZovObjectChanged(o);
    return o;
}

// Returns NULL when nothing stands at the depth and also when a script controls the object, so
// NULL does not prove the depth is empty.
ZovObject *ZovDisplayModify(ZovObject *parent, const ZovPlaceInfo *info)
{
    /* From the last one found, then from the first up to it. */
    ZovObject *const from = parent->lastFound && parent->lastFound->depth < info->depth ? parent->lastFound : NULL;
    // from lies below the wanted depth, so the search effectively begins with its successor. The
    // second loop covers the part of the list before it.
    ZovObject *o = from;
    while (o && o->depth != info->depth) o = o->next;
    for (ZovObject *c = from ? parent->firstChild : NULL; !o && c != from; c = c->next)
        if (c->depth == info->depth) o = c;
    if (!from) {
        o = parent->firstChild;
        while (o && o->depth != info->depth) o = o->next;
    }
    if (o) parent->lastFound = o;
    /* The timeline no longer moves an object that a script has taken over. */
    if (!o || o->scriptControlled) return NULL;
    ZovObjectChanged(o);
    /* A run-time character belongs to its object: a frame never swaps it for another. */
    if ((info->flags & 2) && info->character && o->character && !o->character->runtime) {
        // A swap needs equal types, or two types that are neither sprite nor button. A shape may
        // turn into text, but not into a sprite, whose timeline and children this object would
        // lack. The fields below are applied even when the swap is refused.
        int a = o->character->type, b = info->character->type;
        if (a == b || (a != ZovCharSprite && a != ZovCharButton && b != ZovCharSprite && b != ZovCharButton))
            o->character = info->character;
    }
    // Each flag says that info carries the field; without it the object keeps its present value.
    if (info->flags & 4) o->matrix = info->matrix;
    if (info->flags & 8) o->cxform = info->cxform;
    if (info->flags & 0x10) o->ratio = info->ratio;
    return o;
}

/* The nearest timeline above o, which outlives o's removal. */
static ZovTimeline *survivorOf(ZovObject *o)
{
    // The search begins at the parent, so o's own timeline does not qualify. When none is found,
    // ZovClipUnload queues nothing.
    for (ZovObject *p = o->parent; p; p = p->parent)
        if (p->timeline) return p->timeline;
    return NULL;
}

// The order matters: handlers are queued while the timeline exists, the area is reported while
// drawn is known, and the object leaves the list before it is freed. Afterwards *link names the
// next sibling, which ZovDisplayPlace relies on to insert there.
void ZovDisplayUnlink(ZovDisplay *d, ZovObject **link)
{
    ZovObject *o = *link;
    if (d->script) ZovClipUnload(o, survivorOf(o));
    invalidateDrawn(o);
    *link = o->next;
    destroyObject(d, o);
}

// Removes the first object at that depth and stops; an empty depth is no error.
void ZovDisplayRemoveDepth(ZovDisplay *d, ZovObject *parent, int depth)
{
    for (ZovObject **link = &parent->firstChild; *link; link = &(*link)->next)
        if ((*link)->depth == depth) { ZovDisplayUnlink(d, link); return; }
}

// Empties o's list without queuing unload handlers, unlike ZovDisplayUnlink. Under the root,
// objects from ZovLevelDepthBase up stay in place.
void ZovDisplayDestroyChildren(ZovDisplay *d, ZovObject *o)
{
    ZovObject **link = &o->firstChild;
    while (*link) {
        ZovObject *c = *link;
        if (o == &d->root && c->depth >= ZovLevelDepthBase) {
            link = &c->next;
            continue;
        }
        invalidateDrawn(c);
        *link = c->next;
        destroyObject(d, c);
    }
}

// Sets the present children aside so that frames can be replayed into an empty list. Until
// ZovDisplayEndRebuild gets saved back, nothing else in the tree reaches those objects.
void ZovDisplayBeginRebuild(ZovDisplay *, ZovObject *sprite, ZovObject **saved)
{
    *saved = sprite->firstChild;
    sprite->firstChild = NULL;
    // The hint points into the list set aside; left alone, ZovDisplayPlace would insert new
    // objects there.
    sprite->lastFound = NULL;
}

/* Sprites (and, where proxies count, loaded-movie proxies) keep their identity over a rebuild even
 * when their transform changed: their timelines and script objects live on. */
static int isSpriteLike(const ZovCharacter *c, int withProxies)
{
    return c && (c->type == ZovCharSprite || (withProxies && c->type == ZovCharMovieProxy));
}

/* Merges the list that stood before a backward seek into the rebuilt one, so objects that
 * look the same keep their identity (and their drawn place) and only real changes repaint. */
void ZovDisplayEndRebuild(ZovDisplay *d, ZovObject *sprite, ZovObject *saved)
{
    // Each old object ends in one of three ways: it takes the place of its rebuilt counterpart,
    // stays although no frame placed it, or is unloaded and freed.
    ZovObject *old = saved;
    while (old) {
        // Read first, since old->next is rewritten when the object goes into the new list.
        ZovObject *nextOld = old->next;
        old->next = NULL;
        ZovObject **pos = &sprite->firstChild;
        while (*pos && (*pos)->depth < old->depth) pos = &(*pos)->next;
        ZovObject *n = *pos;
        int keep = 0;
        const int sameDepth = n && n->depth == old->depth;
        const int sameLook = sameDepth && ZovMatrixEqual(&n->matrix, &old->matrix) &&
                             ZovColorTransformEqual(&n->cxform, &old->cxform);
        // A shape must match in transform as well to be kept, as its edges were built for it. A
        // sprite may differ there and gets the new transform below.
        int takePlace = sameDepth && n->character == old->character && n->ratio == old->ratio &&
                        n->clipDepth == old->clipDepth && (sameLook || isSpriteLike(old->character, 0));
        // Second chance: two sprites or proxies at one depth with equal ratio count as the same
        // clip even when their characters differ. The old object then keeps its own character.
        if (!takePlace)
            takePlace = sameDepth && n->ratio == old->ratio && isSpriteLike(old->character, 1) &&
                        isSpriteLike(n->character, 1);
        if (takePlace) {
            /* What a script set on the clip stays; a frame's transform reaches only a clip that no
             * script has moved. */
            if (!sameLook && !old->scriptControlled) {
                old->matrix = n->matrix;
                old->cxform = n->cxform;
                ZovObjectChanged(old);
            }
            /* The old object takes the new one's place; the new one was never drawn. A new field
             * that took the focus back hands it to the old one. */
            if (n->editText && old->editText && d->textFocus == n->editText) {
                const ZovEditText *from = n->editText;
                ZovEditTextTakeFocus(old->editText, from->anchor, from->caret, from->dragging);
            }
            old->next = n->next;
            *pos = old;
            n->next = NULL;
            // No area is reported and no unload handler queued, because to the viewer and to
            // scripts this object did not exist.
            destroyObject(d, n);
            keep = 1;
        }
        /* Clips scripts made (depth 0x4000 and above) and the background picture are placed by no
         * frame: they stay under the rebuilt list. */
        if (!keep && old->character && (old->character->id == ZovBackgroundShapeId || old->depth >= 0x4000) &&
            !(n && n->depth == old->depth)) {
            // pos is the first entry that is not lower, so inserting before it keeps the depth
            // order.
            old->next = *pos;
            *pos = old;
            keep = 1;
        }
        if (!keep) {
            // The steps of ZovDisplayUnlink without the unlinking, since old is already off the
            // list.
            if (d->script) ZovClipUnload(old, survivorOf(old));
            invalidateDrawn(old);
            destroyObject(d, old);
        }
        old = nextOld;
    }
    sprite->lastFound = NULL;
    (void)d;
}

/* ---- dirty rectangles ---- */

static int64_t mergeCost(const ZovRect *a, const ZovRect *b)
{
    // The area gained by painting one rectangle instead of two. Two equal 10 by 10 squares give
    // 100 - 200 = -100, a saving; two that touch at a corner give 400 - 200 = 200.
    ZovRect u;
    ZovRectUnion(a, b, &u);
    return ZovRectArea(&u) - ZovRectArea(a) - ZovRectArea(b);
}

// Joins the pair that costs least, at most one pair a call. Without force it does so only when the
// cost is negative; with force it accepts a loss to shorten the list.
static void mergeOnce(ZovDisplay *d, int force)
{
    if (d->nDirty < 2) return;
    int bi = -1, bj = -1;
    int64_t best = 0;
    for (int i = 0; i < d->nDirty; ++i)
        for (int j = i + 1; j < d->nDirty; ++j) {
            int64_t c = mergeCost(&d->dirty[i], &d->dirty[j]);
            if (bi < 0 || c < best) { best = c; bi = i; bj = j; }
        }
    if (bi < 0 || (!force && best >= 0)) return;
    ZovRectUnion(&d->dirty[bi], &d->dirty[bj], &d->dirty[bi]);
    // bj is the larger index, so closing the gap behind it does not move the union stored at bi.
    for (int k = bj; k + 1 < d->nDirty; ++k) d->dirty[k] = d->dirty[k + 1];
    d->nDirty--;
}

// Takes r in subpixel units and adds it to the dirty list, cut to the clip. Empty rectangles, and
// those outside the clip, add nothing.
void ZovDisplayInvalidate(ZovDisplay *d, const ZovRect *r)
{
    if (ZovRectIsEmpty(r) || ZovRectIsEmpty(&d->clip)) return;
    // A copy, because r may point at d->clip or at an object's drawn area, which must not grow.
    ZovRect g = *r;
    // Grows the area by two output pixels on each side: at quality 2 a pixel is 4 units and the
    // margin 8.
    ZovRectInset(&g, -(2 << d->quality));
    if (!ZovRectOverlap(&g, &d->clip)) return;
    ZovRectIntersect(&g, &d->clip, &g);
    /* Already covered: nothing to add. */
    for (int i = 0; i < d->nDirty; ++i) {
        ZovRect u;
        ZovRectUnion(&d->dirty[i], &g, &u);
        // When the union equals the old rectangle, the new one lies inside it.
        if (ZovRectArea(&u) == ZovRectArea(&d->dirty[i]) && u.xmin == d->dirty[i].xmin && u.ymin == d->dirty[i].ymin &&
            u.xmax == d->dirty[i].xmax && u.ymax == d->dirty[i].ymax)
            return;
    }
    // The list settles at three: a fourth entry is stored and a forced merge brings the count
    // back, so the array needs room for four.
    int before = d->nDirty;
    d->dirty[d->nDirty++] = g;
    mergeOnce(d, before >= 3);
}

void ZovDisplayInvalidateAll(ZovDisplay *d) { ZovDisplayInvalidate(d, &d->clip); }

// Once a priority is set, just a higher one can change the colour: after a call with 1, another
// with 1 is ignored and one with 2 accepted. Priority 0 counts as not set.
void ZovDisplaySetBackground(ZovDisplay *d, uint32_t colour, int priority)
{
    if (priority <= d->bgPriority && d->bgPriority) return;
    d->bgPriority = priority;
    if (colour != d->background) {
        d->background = colour;
        ZovDisplayInvalidateAll(d);
    }
}

// Fits F into W at one scale for both directions and centres it. Quality is held to 0 to 2, which
// gives 1, 2 or 4 units to a pixel. The new clip must be stored before the invalidation, which
// cuts to it.
void ZovDisplaySetView(ZovDisplay *d, const ZovRect *F, const ZovRect *W, int quality)
{
    d->quality = quality < 0 ? 0 : quality > 2 ? 2 : quality;
    int S = 1 << d->quality;
    // The initialiser order is xmin, xmax, ymin, ymax, here and in the other rectangle lists
    // below.
    ZovRect w = {W->xmin * S, W->xmax * S, W->ymin * S, W->ymax * S};
    int32_t fw = F->xmax - F->xmin, fh = F->ymax - F->ymin;
    int32_t ww = w.xmax - w.xmin, wh = w.ymax - w.ymin;
    // The lower limit keeps the divisions away from zero for an empty frame or window.
    if (fw < 16) fw = 16;
    if (fh < 16) fh = 16;
    if (ww < 16) ww = 16;
    if (wh < 16) wh = 16;
    ZovFixed sx = ZovFixedDiv(ww, fw), sy = ZovFixedDiv(wh, fh);
    // The smaller scale wins. A frame of 11000 by 8000 in a window of 550 by 200 at quality 0
    // gives 0.05 and 0.025; at 0.025 the picture is 275 wide and the rest becomes side margins.
    ZovFixed sc = sx < sy ? sx : sy;   /* show all */
    ZovMatrix m;
    ZovMatrixScale(&m, sc, sc);
    m.tx = ((w.xmin + w.xmax) >> 1) - ZovFixedMul((F->xmin + F->xmax) >> 1, sc);
    m.ty = ((w.ymin + w.ymax) >> 1) - ZovFixedMul((F->ymin + F->ymax) >> 1, sc);
    d->raster.dither = 1;
    d->raster.smoothing = !d->noSmoothing;
    d->view = m;
    d->clip = w;
    d->clip.xmax = w.xmax;
    d->clip.ymax = w.ymax;
    ZovDisplayInvalidateAll(d);
    // Edges are built in view coordinates. Marking the root passes dirty down the tree, so shapes
    // drop their old edges and bounds.
    ZovObjectChanged(&d->root);
}

/* ---- bounds ---- */

/* Characters that are drawn from edges of their own. */
static int isDrawnShape(const ZovCharacter *ch)
{
    return ch->type == ZovCharShape || ch->type == ZovCharMorph || ch->type == ZovCharText ||
           ch->type == ZovCharEditText;
}

static void renderChildren(ZovDisplay *d, ZovObject *c, const ZovMatrix *parent, const ZovColorTransform *pcx,
                           const ZovRect *clip, ZovPaint *clipPaint);

// Walks down the tree and hands dirty on to the children, since a moved parent moves them although
// they carry no mark themselves.
static void updateBounds(ZovDisplay *d, ZovObject *o, const ZovMatrix *parent, int dirty)
{
    ZovMatrix full;
    ZovMatrixConcat(&o->matrix, parent, &full);
    dirty |= o->dirty;
    if (dirty && o != &d->root) {
        ZovObjectFreeEdges(o);
        // The old place is reported here and the new one further down, so a moving shape uncovers
        // what was behind it. A hidden shape reports just the old place.
        if (!ZovRectIsEmpty(&o->drawn)) ZovDisplayInvalidate(d, &o->drawn);
        ZovRectSetEmpty(&o->drawn);
        /* Masks get bounds too, so moving one repaints what it uncovers. */
        if (o->character && isDrawnShape(o->character) && (o->visible || o->clipDepth)) {
            ZovRect b = o->character->bounds;
            if (o->character->type == ZovCharMorph)
                ZovLerpRect(&o->character->bounds, &o->character->endBounds, o->ratio, &b);
            ZovMatrixTransformRect(&full, &b, &o->drawn);
            // The background picture covers the whole clip whatever its own bounds say.
            if (o->character->id == ZovBackgroundShapeId)
                o->drawn = d->clip;
            ZovDisplayInvalidate(d, &o->drawn);
        }
    }
    o->dirty = 0;
    for (ZovObject *c = o->firstChild; c; c = c->next)
        updateBounds(d, c, o == &d->root ? &d->view : &full, dirty);
}

// Both ZovDisplayGetDirty and ZovDisplayRender call this; the flag makes the second call return at
// once when nothing changed in between.
void ZovDisplayRefreshBounds(ZovDisplay *d)
{
    if (!d->changedFlag) return;
    d->changedFlag = 0;
    ZovMatrix id;
    ZovMatrixIdentity(&id);
    /* The root's children take the view as their parent matrix. */
    d->root.dirty |= 0;
    updateBounds(d, &d->root, &id, 0);
}

// Gives one rectangle in whole pixels around the dirty areas and leaves the list for
// ZovDisplayRender.
void ZovDisplayGetDirty(ZovDisplay *d, ZovRect *out)
{
    ZovDisplayRefreshBounds(d);
    ZovRectSetEmpty(out);
    for (int i = 0; i < d->nDirty; ++i) ZovRectUnion(out, &d->dirty[i], out);
    if (!ZovRectIsEmpty(out)) {
        int q = d->quality;
        // Lower sides round down and upper sides up, so partly touched pixels count: at quality 2,
        // 5 to 9 becomes 1 to 3.
        out->xmin >>= q; out->ymin >>= q;
        out->xmax = (out->xmax + (1 << q) - 1) >> q;
        out->ymax = (out->ymax + (1 << q) - 1) >> q;
    }
}

/* ---- render pass ---- */

static void renderObject(ZovDisplay *d, ZovObject *o, const ZovMatrix *parent, const ZovColorTransform *pcx,
                         const ZovRect *clip, ZovPaint *clipPaint);

/* A mask's shape clips the siblings above it up to its clip depth and is never drawn as a
 * picture itself; a mask without fill clips nothing. Returns the sibling after the masked run. */
static ZovObject *renderMasked(ZovDisplay *d, ZovObject *mask, const ZovMatrix *parent, const ZovColorTransform *pcx,
                               const ZovRect *clip, ZovPaint *clipPaint)
{
    ZovMatrix full;
    ZovMatrixConcat(&mask->matrix, parent, &full);
    ZovColorTransform cx = *pcx;
    ZovColorTransformConcat(&cx, &mask->cxform);
    if (!mask->edges && !mask->paints) ZovObjectBuildEdges(mask, &full, &cx);
    ZovPaint *mp = NULL;
    for (ZovPaint *p = mask->paints; p; p = p->next)
        if (p->kind == ZovPaintMask) { mp = p; break; }
    // The siblings then go back to the caller and are drawn under the outer mask as if this one
    // were absent.
    if (!mp)
        return mask->next;
    ZovObject *c = mask->next;
    // A mask at depth 2 with clip depth 5 takes the siblings at 3 to 5; the one at 6 is returned.
    // A mask inside the run is itself clipped by mp and skips its own run.
    while (c && c->depth <= mask->clipDepth) {
        if (c->clipDepth) c = renderMasked(d, c, parent, pcx, clip, mp);
        else { renderObject(d, c, parent, pcx, clip, mp); c = c->next; }
    }
    ZovRasterAddShape(&d->raster, mask->edges, mask->paints, clipPaint ? clipPaint : ZovPaintNoMask);
    return c;
}

static void renderObject(ZovDisplay *d, ZovObject *o, const ZovMatrix *parent, const ZovColorTransform *pcx,
                         const ZovRect *clip, ZovPaint *clipPaint)
{
    // Returns before the children, so hiding a clip hides its whole subtree.
    if (!o->visible) return;
    ZovMatrix full;
    ZovMatrixConcat(&o->matrix, parent, &full);
    ZovColorTransform cx = *pcx;   /* the outer transform applies last */
    ZovColorTransformConcat(&cx, &o->cxform);
    // drawn covers the object's own shape only, so the children are visited even when this test
    // fails.
    if (o->character && isDrawnShape(o->character) && ZovRectOverlap(&o->drawn, clip)) {
        // Edges stay from frame to frame until updateBounds drops them, so a shape touched by
        // several dirty rectangles is built once.
        if (!o->edges && !o->paints) ZovObjectBuildEdges(o, &full, &cx);
        ZovRasterAddShape(&d->raster, o->edges, o->paints, clipPaint);
    }
    renderChildren(d, o->firstChild, &full, &cx, clip, clipPaint);
}

// Draws in list order. A mask uses up a run of siblings, so renderMasked says where to go on.
static void renderChildren(ZovDisplay *d, ZovObject *c, const ZovMatrix *parent, const ZovColorTransform *pcx,
                           const ZovRect *clip, ZovPaint *clipPaint)
{
    while (c) {
        if (c->clipDepth) {
            c = renderMasked(d, c, parent, pcx, clip, clipPaint);
        } else {
            renderObject(d, c, parent, pcx, clip, clipPaint);
            c = c->next;
        }
    }
}

// Draws the whole tree into one rectangle given in whole pixels; parts outside it are left out by
// comparing with sub, the same area in subpixel units.
static void renderRect(ZovDisplay *d, const ZovRect *px)
{
    ZovSurface *s = d->surface;
    if (!s || !ZovSurfaceHasPixels(s)) return;
    /* Supersampled frames diffuse the error of 8-bit pixels; others use the ordered matrix. */
    d->raster.dither = d->quality ? 2 : 1;
    ZovRasterAttach(&d->raster, s, px, d->quality);
    ZovRasterBeginFrame(&d->raster);
    uint32_t bg = d->background;
    // The starting value set by ZovDisplayInit becomes plain white.
    if (bg == 0xFFFFFFFFu) bg = 0xFFFFFF;
    // Red sits in the low byte, so 0x0000FF is a red backdrop.
    d->raster.backdrop.r = (uint16_t)(bg & 0xFF);
    d->raster.backdrop.g = (uint16_t)(bg >> 8 & 0xFF);
    d->raster.backdrop.b = (uint16_t)(bg >> 16 & 0xFF);
    d->raster.backdrop.a = 255;
    int q = d->quality;
    ZovRect sub = {px->xmin << q, px->xmax << q, px->ymin << q, px->ymax << q};
    ZovColorTransform id;
    ZovColorTransformInit(&id);
    ZovMatrix ident;
    ZovMatrixIdentity(&ident);
    renderChildren(d, d->root.firstChild, &d->view, &id, &sub, NULL);
    /* The keypad's focus: four yellow bars along the inner edges of its rectangle, over all. */
    ZovObject *ff = &d->focusFrame;
    if (d->focus && !ZovRectIsEmpty(&d->focusRect) && ZovRectOverlap(&d->focusRect, &sub)) {
        // focusFrame stands outside the tree and just lends its edge and paint lists to the bars.
        ff->display = d;
        ZovPaint *p = ZovObjectAddPaint(ff, 0xFFFF);
        if (p) {
            p->kind = ZovPaintSolid;
            p->colour = ZovRgbaFromWord(0xFF00FFFFu);
            const ZovRect *r = &d->focusRect;
            // Three output pixels at any quality.
            int32_t t = 3 << q;
            /* Bars that do not overlap: each pixel is inside one outline only. */
            ZovRect bars[4] = {{r->xmin, r->xmax, r->ymin, r->ymin + t}, {r->xmin, r->xmax, r->ymax - t, r->ymax},
                               {r->xmin, r->xmin + t, r->ymin + t, r->ymax - t},
                               {r->xmax - t, r->xmax, r->ymin + t, r->ymax - t}};
            for (int i = 0; i < 4; ++i) ZovObjectAddRect(ff, &bars[i], &ident, p);
            ZovRasterAddShape(&d->raster, ff->edges, ff->paints, NULL);
        }
    }
    ZovRasterRender(&d->raster);
    // Comes after the rendering, which still needs the bars' edges, and before the next rectangle,
    // which would otherwise add its bars to these.
    ZovObjectFreeEdges(ff);
}

// Repaints the dirty areas and empties the list. The list is emptied even without a surface to
// draw on, so those areas are not kept for a later call.
void ZovDisplayRender(ZovDisplay *d)
{
    ZovDisplayRefreshBounds(d);
    if (d->nDirty && d->surface && ZovSurfaceHasPixels(d->surface)) {
        while (d->nDirty > 1) {
            int n = d->nDirty;
            // Repeats while joining two rectangles saves area; an unchanged count means no pair
            // does.
            mergeOnce(d, 0);
            if (d->nDirty == n) break;
        }
        /* Overlapping rectangles left after merging are painted as their union: the same
         * pixels drawn once, never twice with a different backdrop. */
        for (int i = 0; i < d->nDirty; ++i)
            for (int j = i + 1; j < d->nDirty; ++j)
                if (ZovRectOverlap(&d->dirty[i], &d->dirty[j])) {
                    ZovRectUnion(&d->dirty[i], &d->dirty[j], &d->dirty[i]);
                    for (int k = j; k + 1 < d->nDirty; ++k) d->dirty[k] = d->dirty[k + 1];
                    d->nDirty--;
                    // The enlarged rectangle may now overlap ones already compared, so the search
                    // starts over. Each round removes an entry, so it ends.
                    i = -1;
                    break;
                }
        int q = d->quality;
        for (int i = 0; i < d->nDirty; ++i) {
            ZovRect r = d->dirty[i];
            ZovRect px = {r.xmin >> q, (r.xmax + (1 << q) - 1) >> q, r.ymin >> q, (r.ymax + (1 << q) - 1) >> q};
            ZovRect whole = {0, d->surface->width, 0, d->surface->height};
            // The clip may reach past the surface, and pixels outside it must not be written.
            ZovRectIntersect(&px, &whole, &px);
            if (ZovRectIsEmpty(&px) || px.xmax <= px.xmin || px.ymax <= px.ymin) continue;
            // Collects painted areas over successive calls; it is not emptied here.
            ZovRectUnion(&d->changed, &px, &d->changed);
            renderRect(d, &px);
        }
    }
    d->nDirty = 0;
}
