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
    std::vector<FocusFramedSpan> *framed;
    int rc;
};

// A framed document's block standing y below the page's top: its document's place grows by it.
int addFramedBlock(LeafGather *g, DeferredLeaf *leaf, LayoutUnit y)
{
    Rect box{0, 0, 0, 0};
    DeferredLeaf_getBounds(leaf, &box);
    const LayoutUnit height = Rect_isEmpty(&box) ? 0 : Layout_neg(box.y0);
    const Rect place{0, Layout_sub(Layout_neg(y), height), Rect_isEmpty(&box) ? 0 : box.x1, Layout_neg(y)};
    for (FocusFramedSpan &f : *g->framed)
        if (f.doc == leaf->owner->doc) {
            f.rect.y0 = place.y0 < f.rect.y0 ? place.y0 : f.rect.y0;
            f.rect.x1 = place.x1 > f.rect.x1 ? place.x1 : f.rect.x1;
            return 0;
        }
    try {
        g->framed->push_back(FocusFramedSpan{leaf->owner->doc, place});
    } catch (const std::bad_alloc &) {
        return EDR_NO_MEMORY;
    }
    return 0;
}

// One leaf of a deferred page: its block's views, held, standing y below the page's top. A framed
// page's blocks stand among the page's own in the strip (their depth counts for the blocks below
// them) but are that document's items, not this one's.
intptr_t gatherLeaf(void *object, LayoutUnit y, void *data)
{
    auto *g = static_cast<LeafGather *>(data);
    DeferredLeaf *leaf = static_cast<DeferredLeaf *>(object);
    if (!leaf || !leaf->owner)
        return 0;
    if (leaf->owner->doc != g->doc) {
        g->rc = addFramedBlock(g, leaf, y);
        return g->rc ? 1 : 0;
    }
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
            LeafGather g{doc, own, &chains, &held, &framed, 0};
            BoxTree_walkAll(page->tree, gatherLeaf, &g);
            if (g.rc)
                return g.rc;
        }
    }
    return 0;
}

bool FocusItems_framedPlace(const FocusItems &items, const Edr_Node *element, Rect *out)
{
    if (items.framed.empty() || Edr_Node_getType(element) != EDR_NODE_GROUP)
        return false;
    // The framed document's frame node stands in the element, or in an element inside it (the
    // caller's read lock keeps the tree).
    struct Find {
        const FocusItems &items;
        Rect place;
        bool found;
    } find{items, Rect{0, 0, 0, 0}, false};
    Edr_Node_traverse(
        [](Edr_Node *n, int *stop, int *, void *user) -> int {
            auto *f = static_cast<Find *>(user);
            if (Edr_Node_getType(n) != EDR_NODE_FRAME || !n->u.frame.doc)
                return 0;
            for (const FocusFramedSpan &span : f->items.framed)
                if (span.doc == n->u.frame.doc) {
                    f->place = span.rect;
                    f->found = true;
                    *stop = 1;
                }
            return 0;
        },
        nullptr, &find, 0, const_cast<Edr_Node *>(element));
    if (find.found)
        *out = find.place;
    return find.found;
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
