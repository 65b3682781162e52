#pragma once
// The display items of a document's layout views as the focus sees them. A page keeps its items
// in its own chain, except a page laid out deferred (the second reflow mode): its blocks are the
// leaves of its box tree, one under the other, each with a view of its own whose items stand with
// the block's top at y = 0. The focus highlight, the element bounds, the candidate walks and the
// anchor rectangles all need every item where it stands on the page, so they read the chains
// gathered here, each with how far down the page it stands.
//
// Gathering walks the whole box tree, laying out the blocks no walk has reached yet (as the
// display does when it measures the page); blocks already laid out are taken as they are. The
// leaves' views are held while the gathered list lives, so a block laid out again meanwhile does
// not free items still being read.
//
// Locks: the caller holds the document's read lock and the view lock (read) while it gathers and
// while it reads the items; neither is let go in between.
#include <cstdint>
#include <vector>

#include "edr_types.h"
#include "edr_view.h"
#include "geom_rect.h"
#include "layout_item.h"
#include "layout_units.h"

struct LayoutView;
struct ViewRef;

// One chain of items of a view entry: its items' y less drop is their place on the page.
struct FocusItemChain {
    Edr_ViewEntry *entry;    /* the document's view entry the chain belongs to */
    struct LayoutView *page; /* that entry's layout view (the highlight goes there) */
    int viewIndex;           /* the entry's position in the document's view list */
    DisplayItem *items;
    LayoutUnit drop;         /* 0 for a page's own items; a block leaf's depth below the page's top */
};

// A framed document a deferred page shows as one of its own blocks: its frame's element has no
// item of its own there, only the framed document's blocks standing in the page's strip. rect: the
// place they take on the page (layout units, y up, the page's top at 0), from the strip's left
// edge, where the framed document's own x coordinates start too.
struct FocusFramedSpan {
    Edr_Doc *doc; /* compared only */
    Rect rect;
};

class FocusItems {
public:
    FocusItems() = default;
    FocusItems(const FocusItems &) = delete;
    FocusItems &operator=(const FocusItems &) = delete;
    ~FocusItems();

    // Gathers every chain of doc's layout views, or of the view at index only (-1: all). 0 or
    // EDR_NO_MEMORY (what was gathered stays usable).
    int collect(Edr_Doc *doc, int only = -1);

    // Calls fn(chain, item) for every item gathered, in drawing order.
    template <typename Fn> void forEach(Fn fn) const
    {
        for (const FocusItemChain &c : chains)
            for (DisplayItem *i = c.items; i; i = i->next)
                fn(c, i);
    }

    std::vector<FocusItemChain> chains;
    std::vector<FocusFramedSpan> framed;

private:
    std::vector<ViewRef *> held;
};

// The place on the page of the framed document that the element shows, or holds in an element
// inside it, as one of the page's deferred blocks; false when it shows none that way.
bool FocusItems_framedPlace(const FocusItems &items, const Edr_Node *element, Rect *out);

// An item's bounds (Layout_itemBounds) where it stands on the page.
Rect FocusItems_bounds(const FocusItemChain &chain, const DisplayItem *item);

// The rectangle of the document's first page in layout units (y up, its top at 0): a deferred
// page is as tall as all its blocks together (laying out those not laid out yet). Takes the
// locks itself. EDR_NO_VIEW without a layout page.
int FocusItems_pageRect(Edr_Doc *doc, Rect *out);
