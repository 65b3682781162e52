// A change of a node's colour, background colour or visibility written into the display items it
// already has, so the page is redrawn without a new layout.
#include <vector>

#include "dispman_hooks.h"
#include "edr_doc.h"
#include "edr_view.h"
#include "flow.h"
#include "focus_items.h"
#include "shapeitems.h"
#include "layout_view.h"

namespace {

enum { CHANGE_STYLE = 3, MAX_DEPTH = 512 };

// The node's style computed from the document's root down; null when it cannot be.
LayoutStyle *styleOf(Edr_Doc *doc, Edr_Node *node)
{
    const LayoutStyleOps *ops = Layout_styleOps();
    std::vector<Edr_Node *> chain;
    for (Edr_Node *n = node; n && chain.size() < MAX_DEPTH; n = Edr_Node_getParent(n))
        chain.push_back(n);
    if (chain.empty() || chain.back() != Edr_Doc_getRoot(doc))
        return nullptr;
    LayoutStyle *style = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        LayoutStyle *next = nullptr;
        int rc = ops->compute(ops->user, doc, style, it == chain.rbegin() ? nullptr : *it, &next);
        if (style)
            ops->release(style);
        if (rc)
            return nullptr;
        style = next;
    }
    return style;
}

// 1 when the item took the new value.
int update(DisplayItem *item, const LayoutStyleOps *ops, LayoutStyle *style, int property)
{
    uint8_t c[4] = {0, 0, 0, 255};
    switch (property) {
    case PROP_BACKGROUND_COLOR: {
        if (Layout_itemKind(item) != ITEM_KIND_BOX || Layout_boxItem(item)->background.kind != FILL_COLOUR)
            return 0;
        if (!LStyle_colour(ops, style, PROP_BACKGROUND_COLOR, c))
            c[3] = 0; /* none: transparent */
        Layout_boxItem(item)->background.data = Layout_colourWord(c);
        return 1;
    }
    case PROP_COLOR:
        if (Layout_itemKind(item) != ITEM_KIND_TEXT)
            return 0;
        LStyle_colour(ops, style, PROP_COLOR, c);
        Layout_textItem(item)->text.colour = Layout_colourWord(c);
        return 1;
    default: {
        int v = LStyle_keyword(ops, style, PROP_VISIBILITY, 0);
        bool hidden = v == KW_HIDDEN || v == KW_COLLAPSE ? true : v == KW_VISIBLE ? false : !(item->flags & ITEM_FLAG_HIDDEN);
        item->flags = hidden ? (item->flags | ITEM_FLAG_HIDDEN) : (item->flags & ~(uint32_t)ITEM_FLAG_HIDDEN);
        return 1;
    }
    }
}

} // namespace

int Layout_restyleItems(Edr_Doc *doc, Edr_Node *const *owners, int count, LayoutStyle *style, int property)
{
    const LayoutStyleOps *ops = Layout_styleOps();
    // A deferred page's blocks no walk has reached yet are laid out first, under the read hold,
    // so the gathering under the write hold below lays nothing out.
    {
        Edr_Doc_viewReadLock(doc);
        FocusItems early;
        early.collect(doc);
        Edr_Doc_viewReadUnlock(doc);
    }
    if (Edr_Doc_viewWriteLock(doc))
        return 0;
    std::vector<Dispman_ViewArea> redraw;
    bool matched = false, failed = false;
    {
        // Every chain of every view: a deferred page's items live in its blocks' leaves, each
        // standing as far down the page as its block.
        FocusItems items;
        failed = items.collect(doc) != 0;
        items.forEach([&](const FocusItemChain &c, DisplayItem *i) {
            if (failed)
                return;
            bool mine = false;
            for (int k = 0; k < count && !mine; k++)
                mine = owners[k] && i->node == owners[k];
            if (!mine)
                return;
            matched = true;
            if (update(i, ops, style, property))
                redraw.push_back(Dispman_ViewArea{doc, (intptr_t)c.entry->owner, c.entry->id,
                                                  Layout_viewArea(FocusItems_bounds(c, i), LayoutView_entryOrigin(c.entry))});
            else
                failed = true;
        });
    }
    Edr_Doc_viewWriteUnlock(doc);
    // The display manager redraws each changed item where its view shows it.
    for (const Dispman_ViewArea &a : redraw) {
        Dispman_ViewChange c{};
        c.mode = 0;
        c.what = a;
        Edr_Doc_viewChanged(doc, &c);
    }
    return matched && !failed ? 1 : 0;
}

int Layout_restyleInPlace(Edr_Doc *doc, const intptr_t request[4])
{
    if (!doc || !request || request[0] != CHANGE_STYLE)
        return 0;
    const int property = (int)request[1];
    Edr_Node *node = (Edr_Node *)request[2];
    if (!node || (property != PROP_BACKGROUND_COLOR && property != PROP_COLOR && property != PROP_VISIBILITY))
        return 0;
    Edr_readLock(doc);
    int result = 0;
    if (Edr_Node_checkLive(doc, node) == 0) {
        if (LayoutStyle *style = styleOf(doc, node)) {
            // Colour is its first child's (its text), the background its own box's, visibility both's.
            Edr_Node *child = Edr_Node_getType(node) == EDR_NODE_GROUP ? Edr_Node_getFirstChild(node) : nullptr;
            Edr_Node *owners[2] = {property == PROP_COLOR ? nullptr : node, property == PROP_BACKGROUND_COLOR ? nullptr : child};
            result = Layout_restyleItems(doc, owners, 2, style, property);
            Layout_styleOps()->release(style);
        }
    }
    Edr_readUnlock(doc);
    return result;
}
