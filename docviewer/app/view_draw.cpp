// The display manager's side of layout's views: bounds, drawing through the display list, cost,
// hit tests and node boxes. Each walks the page's chain of views under the document's view read
// lock, which layout needs for writing when it replaces a page, so the items stay put meanwhile.
#include "view_glue.h"

#include "dispman.h"
#include "edr_node.h"
#include "edr_view.h"
#include "flow_selection.h"
#include "focus_highlight.h"
#include "frameitem.h"
#include "layout.h"
#include "layout_item.h"
#include "layout_tree.h"
#include "layout_units.h"
#include "layout_view.h"
#include "surface.h"
#include "bitmap.h"
#include "pal_mem.h"
#include "renderopts.h"
#include "ui/ui_widget.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

enum { PIXELS_PER_INCH = 96 };

int32_t clampUnits(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

uint32_t argbOf(const uint8_t c[4])
{
    if (c[3] == 0)
        return 0xFFFFFFFFu; /* a transparent page shows white paper */
    return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

// origin: where the view's coordinates start on a long page (layout_view.h).
typedef int (*PageFn)(void *user, const LayoutView *first, int32_t origin);

// Calls fn with the first view of the page chain (owner view1, id view2) under the view lock.
int withPage(Edr_Doc *doc, intptr_t view1, intptr_t view2, PageFn fn, void *user)
{
    if (!doc)
        return EDR_NO_VIEW;
    Edr_ViewEntry *e = nullptr;
    int rc = Edr_View_find(&e, doc, (void *)view1, view2, 0);
    if (rc)
        return rc;
    const LayoutView *first = (const LayoutView *)Edr_View_getObject(e);
    rc = first ? fn(user, first, LayoutView_entryOrigin(e)) : EDR_NO_VIEW;
    Edr_View_release(e, doc, 0);
    return rc;
}

// A page laid out deferred holds no items of its own: its blocks are the leaves of its box tree,
// one under the other, each with a view of its own whose items stand with the block's top at
// y = 0. PageLeafFn gets each leaf's view chain and how far down the page the leaf's top lies
// (layout units); a non-zero answer ends the walk. The tree's walk lays blocks out as it first
// reaches them, so a walk that stops early leaves the blocks below it for later.
typedef int (*PageLeafFn)(void *user, const LayoutView *leafViews, LayoutUnit top, LayoutUnit height);

struct LeafWalk {
    PageLeafFn fn;
    void *user;
};

intptr_t visitLeaf(void *object, LayoutUnit y, void *data)
{
    auto *w = (LeafWalk *)data;
    DeferredLeaf *leaf = (DeferredLeaf *)object;
    Rect box{0, 0, 0, 0};
    DeferredLeaf_getBounds(leaf, &box);
    // The leaf's view is held while it is used: a new layout of the block may replace it meanwhile.
    ViewRef *ref = DeferredLeaf_getView(leaf);
    const int rc = w->fn(w->user, ref ? ref->view : nullptr, y, Rect_isEmpty(&box) ? 0 : Layout_neg(box.y0));
    ViewRef_release(ref);
    return rc;
}

void walkLeaves(BoxTree *tree, PageLeafFn fn, void *user)
{
    LeafWalk w{fn, user};
    BoxTree_walkAll(tree, visitLeaf, &w);
}

int addHeight(void *user, const LayoutView *, LayoutUnit top, LayoutUnit height)
{
    *(int64_t *)user = (int64_t)top + height;
    return 0;
}

// The page's rectangle in document units: for a box tree, as tall as all its blocks together
// (which lays every block out once; later walks find them done).
Rect pageRectOf(const LayoutView *first)
{
    Rect r = first->header.rect;
    if (!first->tree)
        return r;
    int64_t end = 0;
    walkLeaves(first->tree, addHeight, &end);
    r.y1 = 0;
    r.y0 = Layout_saturate(-end);
    return r;
}

// An item chain's origin when its items stand top units further down the page than their own
// coordinates say (a leaf's block).
int32_t shifted(int32_t origin, LayoutUnit top) { return clampUnits((int64_t)origin - top); }

struct DrawJob {
    Engine_Context *ctx;
    const Matrix *toTarget;
    Bitmap *target;
    const RenderOptions *options;
    int costing;
    uint32_t cost;
    Surface *surface;
    int32_t origin;
    int64_t from, to; /* box tree: the page's depths the target shows (layout units) */
    int rc;
    int32_t *pending; /* the caller's pending-items word, or null */
    Edr_Doc *doc;
};

// Draws (or costs) one chain of views whose coordinates start origin units below the view's top.
int drawChain(DrawJob *job, const LayoutView *first, int32_t origin)
{
    // The whole pixels of the place go to the device origin: a band of the screen is then drawn
    // pixel for pixel as that band of the whole screen's drawing.
    Matrix drawing;
    int32_t originX = 0, originY = 0;
    LayoutView_drawingPlacement(job->toTarget, job->target->height, origin, &drawing, &originX, &originY);
    DrawContext dc{job->surface, nullptr, originX, originY};
    int rc = 0;
    for (const LayoutView *v = first; v && !rc; v = v->next) {
        if (job->costing) {
            uint32_t cost = 0;
            rc = DisplayList_estimateCost(job->ctx, v->items, nullptr, &drawing, &dc, job->options, &cost);
            job->cost = cost > UINT32_MAX - job->cost ? UINT32_MAX : job->cost + cost;
        } else {
            int32_t detail = 0;
            rc = DisplayList_render(job->ctx, v->items, nullptr, &drawing, &dc, job->options, &detail);
            if (detail && job->pending)
                *job->pending = 1;
        }
    }
    return rc;
}

// The selection's highlight and the focus highlight go over every item of the page, deferred
// blocks included: both are kept in the page's own units on its first view (a block's parts
// carry how far down the page it stands), so they take the page's placement, not a block's.
int drawMarks(DrawJob *job, const LayoutView *first)
{
    Matrix drawing;
    int32_t originX = 0, originY = 0;
    LayoutView_drawingPlacement(job->toTarget, job->target->height, job->origin, &drawing, &originX, &originY);
    DrawContext dc{job->surface, nullptr, originX, originY};
    Edr_Doc *doc = job->doc;
    LayoutView *page = const_cast<LayoutView *>(first);
    int32_t detail = 0;
    int rc = Selection_render(job->ctx, doc, page, &drawing, &dc, job->options, &detail);
    if (!rc)
        rc = FocusHighlight_render(job->ctx, doc, page, &drawing, &dc, job->options, &detail);
    if (detail && job->pending)
        *job->pending = 1;
    return rc;
}

int drawLeaf(void *user, const LayoutView *leafViews, LayoutUnit top, LayoutUnit height)
{
    DrawJob *job = (DrawJob *)user;
    if (top >= job->to)
        return 1; /* the rest lies below the target */
    if ((int64_t)top + height < job->from || !leafViews)
        return 0;
    job->rc = drawChain(job, leafViews, shifted(job->origin, top));
    return job->rc ? 1 : 0;
}

int drawPage(void *user, const LayoutView *first, int32_t origin)
{
    DrawJob *job = (DrawJob *)user;
    Bitmap surfaceBitmap = *job->target;
    surfaceBitmap.unitScale = PIXELS_PER_INCH;
    Surface *surface = nullptr;
    int rc = Surface_createForBitmap(job->ctx, &surface, &surfaceBitmap);
    if (rc)
        return rc;
    job->surface = surface;
    job->origin = origin;
    rc = drawChain(job, first, origin);
    if (!rc && first->tree) {
        // Only the blocks down to the target's last row are drawn (and laid out, when new).
        const Matrix *t = job->toTarget;
        if (t->d > 0) {
            const int64_t top = (-(int64_t)t->ty) * 65536 / t->d / PIXELS_PER_INCH + origin;
            const int64_t bottom = ((int64_t)job->target->height * 65536 - t->ty) * 65536 / t->d / PIXELS_PER_INCH + origin;
            job->from = top - 1;
            job->to = bottom + 1;
        } else {
            job->from = INT64_MIN;
            job->to = INT64_MAX;
        }
        walkLeaves(first->tree, drawLeaf, job);
        rc = job->rc;
    }
    if (!rc && !job->costing)
        rc = drawMarks(job, first);
    Surface_destroy(surface);
    return rc;
}

struct PageRect {
    Rect rect;
    int32_t origin;
};

int pageRect(void *user, const LayoutView *first, int32_t origin)
{
    *(PageRect *)user = PageRect{pageRectOf(first), origin};
    return 0;
}

int pageBackground(void *user, const LayoutView *first, int32_t)
{
    *(uint32_t *)user = argbOf(first->background);
    return 0;
}

int getBounds(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, Rect *out)
{
    PageRect page;
    int rc = withPage(doc, view1, view2, pageRect, &page);
    if (rc)
        return rc;
    *out = ViewGlue_toViewAt(&page.rect, page.origin);
    return 0;
}

} // namespace

int ViewGlue_pageBounds(Edr_Doc *doc, intptr_t view1, intptr_t view2, Rect *out)
{
    return getBounds(nullptr, doc, view1, view2, out);
}

namespace {

int render(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toTarget, Bitmap *target,
           const RenderOptions *options, int32_t *pending)
{
    DrawJob job{(Engine_Context *)data, toTarget, target, options, 0, 0, nullptr, 0, 0, 0, 0, pending, doc};
    int rc = withPage(doc, view1, view2, drawPage, &job);
    return rc == EDR_NO_VIEW ? 0 : rc; /* a page not laid out yet shows as its background */
}

int estimateCost(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toTarget, const Rect *area,
                 const RenderOptions *options, int32_t *cost)
{
    *cost = 0;
    if (!area || Rect_isEmpty(area))
        return 0;
    Bitmap probe;
    memset(&probe, 0, sizeof probe);
    probe.width = area->x1;
    probe.height = area->y1;
    probe.format = 4;
    DrawJob job{(Engine_Context *)data, toTarget, &probe, options, 1, 0, nullptr, 0, 0, 0, 0, nullptr, doc};
    int rc = withPage(doc, view1, view2, drawPage, &job);
    *cost = job.cost > INT32_MAX ? INT32_MAX : (int32_t)job.cost;
    return rc == EDR_NO_VIEW ? 0 : rc;
}

struct NodeSearch {
    Edr_Doc *doc;
    int32_t x, y;           /* view units */
    Point at;               /* document units */
    Edr_Node *node;         /* the topmost item's node under the point */
    int32_t index;
    const Edr_Node *wanted; /* nodeBox: the node whose items are united */
    int32_t origin;
    Rect box;
    int found;
};

// The point at (x, y) in the chain's own units.
void searchChain(NodeSearch *s, const LayoutView *first, Point at)
{
    // Items paint in order, so the last one under the point is the one seen.
    for (const LayoutView *v = first; v; v = v->next) {
        for (DisplayItem *d = v->items; d; d = d->next) {
            Rect r = Layout_itemBounds(d);
            if (!d->node || (d->flags & ITEM_FLAG_HIDDEN) || !Rect_containsPoint(&r, at.x, at.y))
                continue;
            s->node = d->node;
            s->index = 0;
            int32_t count = 0;
            if (Layout_itemText(d, &count) && count > 0 && r.x1 > r.x0) {
                // The proportional place within the run: enough for a caret or a selection start.
                int64_t along = (int64_t)(at.x - r.x0) * count / (r.x1 - r.x0);
                s->index = (int32_t)(along < count ? along : count - 1);
            }
        }
    }
}

int searchLeafPoint(void *user, const LayoutView *leafViews, LayoutUnit top, LayoutUnit height)
{
    NodeSearch *s = (NodeSearch *)user;
    const int64_t depth = -(int64_t)s->at.y; /* the point's distance below the page's top */
    if (depth < top)
        return 1; /* blocks stand one under the other: none further down holds it */
    if (depth <= (int64_t)top + height && leafViews)
        searchChain(s, leafViews, Point{s->at.x, Layout_saturate((int64_t)s->at.y + top)});
    return 0;
}

int searchPoint(void *user, const LayoutView *first, int32_t origin)
{
    NodeSearch *s = (NodeSearch *)user;
    s->at = ViewGlue_toDocumentAt(s->x, s->y, origin);
    searchChain(s, first, s->at);
    if (first->tree)
        walkLeaves(first->tree, searchLeafPoint, s);
    // The reference is taken while the view lock keeps the items (and so their nodes) in place.
    // A node the tree alone holds counts no references, so a plain add-reference, which refuses
    // such nodes, would miss every element the parser has let go of (form controls, blocks).
    if (s->node && Edr_Node_addRefUnlessDeleted(s->doc, s->node) != 0)
        s->node = nullptr;
    return 0;
}

// Unites the boxes of the wanted node's items in the chain, which stand top units down the page.
void searchChainNode(NodeSearch *s, const LayoutView *first, LayoutUnit top)
{
    for (const LayoutView *v = first; v; v = v->next) {
        for (DisplayItem *d = v->items; d; d = d->next) {
            Rect r = Layout_itemBounds(d);
            if (d->node != s->wanted || Rect_isEmpty(&r))
                continue;
            r.y0 = Layout_saturate((int64_t)r.y0 - top);
            r.y1 = Layout_saturate((int64_t)r.y1 - top);
            if (s->found)
                Rect_union(&s->box, &r);
            else
                s->box = r;
            s->found = 1;
        }
    }
}

int searchLeafNode(void *user, const LayoutView *leafViews, LayoutUnit top, LayoutUnit)
{
    searchChainNode((NodeSearch *)user, leafViews, top);
    return 0;
}

int searchNode(void *user, const LayoutView *first, int32_t origin)
{
    NodeSearch *s = (NodeSearch *)user;
    s->origin = origin;
    searchChainNode(s, first, 0);
    if (first->tree)
        walkLeaves(first->tree, searchLeafNode, s);
    return 0;
}

int nodeAtPoint(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t x, int32_t y, Edr_Node **node,
                int32_t *charIndex, int *after)
{
    *node = nullptr;
    NodeSearch s{};
    s.doc = doc;
    s.x = x;
    s.y = y;
    int rc = withPage(doc, view1, view2, searchPoint, &s);
    if (rc) {
        if (s.node)
            Edr_Obj_release(doc, s.node);
        return rc == EDR_NO_VIEW ? 0 : rc;
    }
    if (s.node) {
        *node = s.node;
        if (charIndex)
            *charIndex = s.index;
        if (after)
            *after = 0;
    }
    return 0;
}

int nodeBox(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, Edr_Node *node, Rect *out)
{
    NodeSearch s{};
    s.wanted = node;
    if (withPage(doc, view1, view2, searchNode, &s) || !s.found)
        return 1;
    *out = ViewGlue_toViewAt(&s.box, s.origin);
    return 0;
}

struct ItemsCall {
    Dispman_ItemsFn fn;
    void *user;
    int32_t origin;
    int rc;
};

// Document units (65536 an inch, y up) to view units (65536 a CSS pixel, y down): exact this
// way round, so a tap far down a long page still lands on its item.
const Matrix kItemsToView{PIXELS_PER_INCH * 65536, 0, 0, -PIXELS_PER_INCH * 65536, 0, 0};

int chainItems(ItemsCall *c, const LayoutView *first, int32_t origin)
{
    std::vector<DisplayItem *> chains;
    for (const LayoutView *v = first; v; v = v->next)
        chains.push_back(v->items);
    return c->fn(c->user, chains.data(), (int)chains.size(), &kItemsToView, origin);
}

int leafItems(void *user, const LayoutView *leafViews, LayoutUnit top, LayoutUnit)
{
    auto *c = (ItemsCall *)user;
    if (!leafViews)
        return 0;
    // Each block's items in turn, as far down as the block stands (the first hit is kept).
    c->rc = chainItems(c, leafViews, shifted(c->origin, top));
    return c->rc ? 1 : 0;
}

int pageItems(void *user, const LayoutView *first, int32_t origin)
{
    auto *c = (ItemsCall *)user;
    int rc = chainItems(c, first, origin);
    if (rc || !first->tree)
        return rc;
    c->origin = origin;
    walkLeaves(first->tree, leafItems, c);
    return c->rc;
}

// Point hits go through the core's view hit test over the page's items: shapes hit on their
// shape, controls give their own node and text the character under the point.
int withItems(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, Dispman_ItemsFn fn, void *user)
{
    ItemsCall c{fn, user, 0, 0};
    return withPage(doc, view1, view2, pageItems, &c);
}

// A point hit on a frame goes on in the document the frame shows: the frame item drawn topmost
// at the point, in the page's own items or in a deferred block's (each standing as far down the
// page as its block).
struct FrameSearch {
    int32_t x, y;           /* view units */
    int32_t pageOrigin;
    int64_t depth;          /* the point's distance below the page's top */
    const FrameItem *found; /* the topmost frame item holding the point */
    int32_t origin;         /* where the coordinates of the found item's chain start */
};

void searchFrameChain(FrameSearch *s, const LayoutView *first, int32_t origin)
{
    const Point at = ViewGlue_toDocumentAt(s->x, s->y, origin);
    for (const LayoutView *v = first; v; v = v->next)
        for (DisplayItem *d = v->items; d; d = d->next) {
            // A clipped frame is hit as what it draws, only where it shows.
            DisplayItem *shown = d;
            Rect clip, within{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
            for (int depth = 0; depth < 8; depth++) {
                DisplayItem *inner = Layout_clippedInner(shown, &clip);
                if (!inner)
                    break;
                Rect_intersect(&within, &clip);
                shown = inner;
            }
            if (shown->ops != &Layout_frameOps || (shown->flags & ITEM_FLAG_HIDDEN))
                continue;
            Rect b = Layout_itemBounds(shown);
            Rect_intersect(&b, &within);
            if (Rect_isEmpty(&b) || !Rect_containsPoint(&b, at.x, at.y))
                continue;
            s->found = reinterpret_cast<const FrameItem *>(shown);
            s->origin = origin;
        }
}

int searchLeafFrames(void *user, const LayoutView *leafViews, LayoutUnit top, LayoutUnit height)
{
    FrameSearch *s = (FrameSearch *)user;
    if (s->depth < top)
        return 1;
    if (s->depth <= (int64_t)top + height && leafViews)
        searchFrameChain(s, leafViews, shifted(s->pageOrigin, top));
    return 0;
}

struct FrameFound {
    Edr_Doc *doc;
    intptr_t view1, view2;
    Rect box; /* the frame's content box, layout units of its chain */
    int32_t origin, scale;
    int inStrip;     /* a framed document shown as blocks of a deferred page */
    LayoutUnit top;  /* then: how far down the page its first block stands */
};

// A deferred page shows a frame that is one of its blocks as the framed document's own blocks,
// standing among the page's (the leaves of its box tree belong to that document): the first one
// met of each document tells how far down the page that document starts.
struct StripSearch {
    Edr_Doc *page;
    int64_t depth;
    std::vector<std::pair<Edr_Doc *, LayoutUnit>> tops;
    Edr_Doc *found;
    LayoutUnit top;
};

intptr_t visitFramedLeaf(void *object, LayoutUnit y, void *data)
{
    auto *s = (StripSearch *)data;
    DeferredLeaf *leaf = (DeferredLeaf *)object;
    Edr_Doc *owner = leaf && leaf->owner ? leaf->owner->doc : nullptr;
    if (!owner || owner == s->page)
        return 0;
    LayoutUnit top = y;
    bool seen = false;
    for (const auto &t : s->tops)
        if (t.first == owner) {
            top = t.second;
            seen = true;
        }
    if (!seen) {
        try {
            s->tops.emplace_back(owner, y);
        } catch (const std::bad_alloc &) {
            return 1; /* short of memory the tap stays on the page */
        }
    }
    Rect box{0, 0, 0, 0};
    DeferredLeaf_getBounds(leaf, &box);
    if (s->depth < y)
        return 1;
    if (s->depth <= (int64_t)y + (Rect_isEmpty(&box) ? 0 : Layout_neg(box.y0))) {
        s->found = owner;
        s->top = top;
        return 1;
    }
    return 0;
}

int searchFrames(void *user, const LayoutView *first, int32_t origin)
{
    auto *out = (FrameFound *)user;
    FrameSearch s{};
    s.x = (int32_t)out->box.x0;
    s.y = (int32_t)out->box.y0;
    s.pageOrigin = origin;
    searchFrameChain(&s, first, origin);
    if (first->tree) {
        s.depth = -(int64_t)ViewGlue_toDocumentAt(s.x, s.y, origin).y;
        walkLeaves(first->tree, searchLeafFrames, &s);
    }
    if (!s.found && first->tree) {
        StripSearch strip{first->header.doc, s.depth, {}, nullptr, 0};
        BoxTree_walkAll(first->tree, visitFramedLeaf, &strip);
        // The frame's sub-tree holds a user reference on its document while the page's lock is held.
        if (strip.found && !Edr_Doc_tryAddRef(strip.found, &out->doc) && out->doc) {
            out->view1 = 1;
            out->view2 = 0;
            out->origin = origin;
            out->scale = 0x10000;
            out->inStrip = 1;
            out->top = strip.top;
        }
        return 0;
    }
    // The page's locks keep the frame node and the document it holds while it is taken.
    const Edr_Node *frame = s.found ? s.found->frame : nullptr;
    if (!frame || !frame->u.frame.doc || Edr_Doc_tryAddRef(frame->u.frame.doc, &out->doc) || !out->doc)
        return 0;
    // A frame the page's parser made names no view: it shows its document's first page (1, 0).
    out->view1 = frame->u.frame.view[0] ? frame->u.frame.view[0] : 1;
    out->view2 = frame->u.frame.view[1];
    out->box = Layout_itemBounds(&s.found->head);
    out->origin = s.origin;
    out->scale = s.found->scale > 0 ? s.found->scale : 0x10000;
    return 0;
}

int frameAt(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t x, int32_t y, Dispman_FrameShown *out)
{
    *out = Dispman_FrameShown{};
    FrameFound f{};
    f.box.x0 = x;
    f.box.y0 = y;
    int rc = withPage(doc, view1, view2, searchFrames, &f);
    if (rc || !f.doc) {
        Edr_Doc_releaseElsewhere(f.doc);
        return rc == EDR_NO_VIEW ? 0 : rc;
    }
    if (f.inStrip) {
        // The framed document's blocks stand in the page's strip at their own x, top units down.
        const int32_t inner = ViewGlue_origin(f.doc, f.view1, f.view2);
        out->doc = f.doc;
        out->view1 = f.view1;
        out->view2 = f.view2;
        out->toView = Matrix{0x10000, 0, 0, 0x10000, 0,
                             clampUnits(((int64_t)inner + f.top - f.origin) * PIXELS_PER_INCH)};
        return 0;
    }
    // As the frame item draws it: the frame document's page at the frame's scale, its top-left
    // corner at the content box's (LayoutView_drawFrameDocument), from the frame document's view
    // units to this page's.
    Rect page{0, 0, 0, 0};
    LayoutView_getPageRect(f.doc, f.view1, f.view2, &page);
    const int32_t inner = ViewGlue_origin(f.doc, f.view1, f.view2);
    const int64_t s = f.scale;
    const int64_t tx = (int64_t)f.box.x0 - page.x0 * s / 0x10000;
    const int64_t ty = (int64_t)f.box.y1 - page.y1 * s / 0x10000;
    out->doc = f.doc;
    out->view1 = f.view1;
    out->view2 = f.view2;
    out->toView = Matrix{f.scale, 0, 0, f.scale, clampUnits(tx * PIXELS_PER_INCH),
                         clampUnits((inner * s / 0x10000 - ty - f.origin) * PIXELS_PER_INCH)};
    return 0;
}

uint32_t background(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2)
{
    uint32_t colour = 0xFFFFFFFFu;
    withPage(doc, view1, view2, pageBackground, &colour);
    return colour;
}

} // namespace

Rect ViewGlue_toView(const Rect *r) { return ViewGlue_toViewAt(r, 0); }

Rect ViewGlue_toViewAt(const Rect *r, int32_t origin)
{
    // Unbounded edges stay unbounded: the products saturate.
    return Rect{clampUnits((int64_t)r->x0 * PIXELS_PER_INCH),
                clampUnits(-((int64_t)r->y1 + origin) * PIXELS_PER_INCH), clampUnits((int64_t)r->x1 * PIXELS_PER_INCH),
                clampUnits(-((int64_t)r->y0 + origin) * PIXELS_PER_INCH)};
}

Point ViewGlue_toDocument(int32_t x, int32_t y) { return ViewGlue_toDocumentAt(x, y, 0); }

Point ViewGlue_toDocumentAt(int32_t x, int32_t y, int32_t origin)
{
    return Point{x / PIXELS_PER_INCH, clampUnits(-(int64_t)(y / PIXELS_PER_INCH) - origin)};
}

int32_t ViewGlue_origin(Edr_Doc *doc, intptr_t view1, intptr_t view2)
{
    PageRect page{Rect{0, 0, 0, 0}, 0};
    return doc && !withPage(doc, view1, view2, pageRect, &page) ? page.origin : 0;
}

int ViewGlue_pageOnScreen(Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toScreen, Rect *out)
{
    PageRect page;
    int rc = withPage(doc, view1, view2, pageRect, &page);
    if (rc)
        return rc;
    // In 64 bits: the whole of a long page lies far beyond the view's own coordinates.
    auto screenX = [toScreen](int64_t v) { return (toScreen->a * v / 65536 + toScreen->tx + 0x8000) >> 16; };
    auto screenY = [toScreen](int64_t v) { return (toScreen->d * v / 65536 + toScreen->ty + 0x8000) >> 16; };
    const int64_t x0 = screenX((int64_t)page.rect.x0 * PIXELS_PER_INCH), x1 = screenX((int64_t)page.rect.x1 * PIXELS_PER_INCH);
    const int64_t y0 = screenY(-((int64_t)page.rect.y1 + page.origin) * PIXELS_PER_INCH);
    const int64_t y1 = screenY(-((int64_t)page.rect.y0 + page.origin) * PIXELS_PER_INCH);
    *out = Rect{clampUnits(x0 < x1 ? x0 : x1), clampUnits(y0 < y1 ? y0 : y1), clampUnits(x0 < x1 ? x1 : x0),
                clampUnits(y0 < y1 ? y1 : y0)};
    return 0;
}

int ViewGlue_thumbnail(Engine_Context *ctx, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t maxWidth,
                       int32_t maxHeight, uint16_t **pixels, int32_t *width, int32_t *height)
{
    // The page view's own thumbnail, drawn by the display manager's thumbnail thread.
    return Dispman_pageThumbnail(ctx, doc, view1, view2, maxWidth, maxHeight, pixels, width, height);
}

int ViewGlue_install(Engine_Context *ctx)
{
    if (!ctx || !ctx->dispman)
        return EDR_NULL_ARGUMENT;
    Dispman_ViewOps ops = {};
    ops.data = ctx;
    ops.getBounds = getBounds;
    ops.render = render;
    ops.estimateCost = estimateCost;
    ops.nodeAtPoint = nodeAtPoint;
    ops.nodeBox = nodeBox;
    ops.background = background;
    ops.withItems = withItems;
    ops.innerItem = Layout_clippedInner;
    ops.moveOrigin = LayoutView_moveOrigin;
    ops.frameAt = frameAt;
    Dispman_setViewOps(ctx, &ops);
    return 0;
}

void ViewGlue_remove(Engine_Context *ctx)
{
    if (!ctx)
        return;
    if (ctx->dispman)
        Dispman_setViewOps(ctx, nullptr);
}

