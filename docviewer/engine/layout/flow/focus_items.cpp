// The items of a document's views for the focus: a page's own chain and its deferred blocks'.
#include "focus_items.h"

#include <new>

#include "edr_doc.h"
#include "layout.h"
#include "layout_tree.h"

namespace {

LayoutView *layoutViewOf(Edr_ViewEntry *e)
{
    Edr_ViewObject *o = e ? e->object : nullptr;
    return o && o->destroy == View_destroyChain ? reinterpret_cast<LayoutView *>(o) : nullptr;
}

struct LeafGather {
    Edr_Doc *doc;
    FocusItemChain base;              /* entry, page and index of the chains made */
    std::vector<FocusItemChain> *chains;
    std::vector<ViewRef *> *held;
    int rc;
};

// One leaf of a deferred page: its block's views, held, standing y below the page's top. A framed
// page's blocks stand among the page's own in the strip (their depth counts for the blocks below
// them) but are that document's items, not this one's.
intptr_t gatherLeaf(void *object, LayoutUnit y, void *data)
{
    auto *g = static_cast<LeafGather *>(data);
    DeferredLeaf *leaf = static_cast<DeferredLeaf *>(object);
    if (!leaf || !leaf->owner || leaf->owner->doc != g->doc)
        return 0;
    ViewRef *ref = DeferredLeaf_getView(leaf);
    if (!ref)
        return 0;
    try {
        g->held->push_back(ref);
    } catch (const std::bad_alloc &) {
        ViewRef_release(ref);
        g->rc = EDR_NO_MEMORY;
        return 1;
    }
    try {
        for (LayoutView *v = ref->view; v; v = v->next) {
            FocusItemChain c = g->base;
            c.items = v->items;
            c.drop = y;
            g->chains->push_back(c);
        }
    } catch (const std::bad_alloc &) {
        g->rc = EDR_NO_MEMORY;
        return 1;
    }
    return 0;
}

intptr_t addHeight(void *object, LayoutUnit y, void *data)
{
    Rect box{0, 0, 0, 0};
    DeferredLeaf_getBounds(object, &box);
    *static_cast<int64_t *>(data) = (int64_t)y + (Rect_isEmpty(&box) ? 0 : Layout_neg(box.y0));
    return 0;
}

} // namespace

FocusItems::~FocusItems()
{
    for (ViewRef *r : held)
        ViewRef_release(r);
}

int FocusItems::collect(Edr_Doc *doc, int only)
{
    int index = 0;
    for (Edr_ViewEntry *e = Edr_View_first(doc); e; e = Edr_View_next(e), index++) {
        if (only >= 0 && index != only)
            continue;
        LayoutView *v = layoutViewOf(e);
        for (LayoutView *page = v; page; page = page->next) {
            const FocusItemChain own{e, v, index, page->items, 0};
            try {
                chains.push_back(own);
            } catch (const std::bad_alloc &) {
                return EDR_NO_MEMORY;
            }
            // Only trees of deferred pages hold leaves of this kind.
            if (!page->tree || !DeferredSection_of(page->tree))
                continue;
            LeafGather g{doc, own, &chains, &held, 0};
            BoxTree_walkAll(page->tree, gatherLeaf, &g);
            if (g.rc)
                return g.rc;
        }
    }
    return 0;
}

Rect FocusItems_bounds(const FocusItemChain &chain, const DisplayItem *item)
{
    Rect b = Layout_itemBounds(item);
    if (chain.drop && !Rect_isEmpty(&b)) {
        b.y0 = Layout_sub(b.y0, chain.drop);
        b.y1 = Layout_sub(b.y1, chain.drop);
    }
    return b;
}

int FocusItems_pageRect(Edr_Doc *doc, Rect *out)
{
    if (!doc || !out)
        return EDR_NULL_ARGUMENT;
    Edr_ViewEntry *e = nullptr;
    int rc = Edr_View_find(&e, doc, (void *)1, 0, 0);
    if (rc)
        return rc;
    LayoutView *v = layoutViewOf(e);
    if (!v) {
        Edr_View_release(e, doc, 0);
        return EDR_NO_VIEW;
    }
    Rect r = v->header.rect;
    if (v->tree && DeferredSection_of(v->tree)) {
        int64_t end = 0;
        BoxTree_walkAll(v->tree, addHeight, &end);
        r.y1 = 0;
        r.y0 = Layout_saturate(-end);
    }
    Edr_View_release(e, doc, 0);
    *out = r;
    return 0;
}
