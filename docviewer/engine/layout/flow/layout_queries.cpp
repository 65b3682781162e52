// Small layout queries the document core and the viewer ask for.
#include "layout.h"
#include "layout_props.h"
#include "layout_style.h"

int Layout_findBlockAncestor(Edr_Doc *doc, Edr_Node *node, Edr_Node **ancestor)
{
    *ancestor = nullptr;
    const LayoutStyleOps *ops = Layout_styleOps();
    for (Edr_Node *n = node; n; n = Edr_Node_getParent(n)) {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP)
            continue;
        LayoutStyle *style = nullptr;
        if (int rc = ops->compute(ops->user, doc, nullptr, n, &style))
            return rc;
        const int d = LStyle_display(ops, style);
        ops->release(style);
        // The same test the flow makes: CSS table parts of plain elements come as the own-context
        // display, which is a block too.
        if (Style_isBlockDisplay(d)) {
            *ancestor = n;
            return 0;
        }
    }
    return 0;
}
