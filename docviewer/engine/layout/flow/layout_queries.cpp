// Small layout queries the document core and the viewer ask for.
#include <vector>

#include "layout.h"
#include "layout_props.h"
#include "layout_style.h"
#include "stylesheetlist.h"

namespace {

// The document's sheets held for the query as a layout pass holds them: without them the cascade
// knows no element's built-in rules, and every element but the root comes out inline.
struct QuerySheets {
    StyleSheetList *list = nullptr;
    bool locked = false;
    Edr_Doc *doc;
    explicit QuerySheets(Edr_Doc *d) : doc(d) {}
    int open()
    {
        if (Layout_styleOps() != &LayoutComputedStyle_ops)
            return 0; /* another source reads no sheets */
        if (StyleSheetList_openPass(doc, &list))
            return EDR_NO_MEMORY;
        StyleSheetList_lockAll(doc, nullptr);
        locked = true;
        return 0;
    }
    ~QuerySheets()
    {
        if (locked)
            StyleSheetList_unlockAll(doc);
        StyleSheetList_closePass(list);
    }
};

} // namespace

int Layout_findBlockAncestor(Edr_Doc *doc, Edr_Node *node, Edr_Node **ancestor)
{
    *ancestor = nullptr;
    if (!node)
        return 0;
    const LayoutStyleOps *ops = Layout_styleOps();
    // An element's display depends on its ancestors (the cascade takes a parentless element for
    // the root, which is a block), so the styles are computed from the top down, as the flow does.
    std::vector<Edr_Node *> chain;
    for (Edr_Node *n = node; n; n = Edr_Node_getParent(n))
        if (Edr_Node_getType(n) == EDR_NODE_GROUP)
            chain.push_back(n);
    std::vector<int> display(chain.size(), 0);
    QuerySheets sheets(doc);
    int rc = sheets.open();
    LayoutStyle *style = nullptr;
    for (size_t i = chain.size(); !rc && i-- > 0;) {
        LayoutStyle *next = nullptr;
        rc = ops->compute(ops->user, doc, style, chain[i], &next);
        ops->release(style);
        style = next;
        if (!rc)
            display[i] = LStyle_display(ops, style);
    }
    ops->release(style);
    if (rc)
        return rc;
    for (size_t i = 0; i < chain.size(); i++)
        // The same test the flow makes: CSS table parts of plain elements come as the own-context
        // display, which is a block too.
        if (Style_isBlockDisplay(display[i])) {
            *ancestor = chain[i];
            return 0;
        }
    return 0;
}
