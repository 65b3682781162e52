#pragma once
// Reading a page laid out deferred straight off its box tree: whether a walk has reached a block
// yet, and the items of the blocks' leaves, each with the depth of its block's top (a leaf's
// items stand at y = 0 of its own view).
#include "boxtree.h"
#include "displaylist.h"
#include "layout_tree.h"
#include "layout_view.h"

inline BoxTree *deferredTree(LayoutView *v) { return v ? v->tree : nullptr; }

// Whether block k of the tree's root list has been laid out.
inline bool deferredBlockLaidOut(BoxTree *tree, int k)
{
    BoxTreeEntry *root = BoxTree_rootList(tree);
    return root && k < root->count && root->children[k]->builtOnce;
}

// How many of the first n blocks have been laid out.
inline int deferredBlocksLaidOut(BoxTree *tree, int n)
{
    int laid = 0;
    for (int k = 0; k < n; k++)
        laid += deferredBlockLaidOut(tree, k);
    return laid;
}

// fn(item, depth of its block's top) for every item of the tree's leaves, laying out the blocks
// no walk has reached yet.
template <typename Fn> void forDeferredLeafItems(BoxTree *tree, Fn fn)
{
    struct Walk {
        Fn *fn;
    } w{&fn};
    BoxTree_walkAll(
        tree,
        [](void *object, LayoutUnit y, void *data) -> intptr_t {
            auto *w = static_cast<Walk *>(data);
            ViewRef *ref = DeferredLeaf_getView(static_cast<DeferredLeaf *>(object));
            for (LayoutView *v = ref ? ref->view : nullptr; v; v = v->next)
                for (DisplayItem *i = v->items; i; i = i->next)
                    (*w->fn)(i, y);
            ViewRef_release(ref);
            return 0;
        },
        &w);
}
