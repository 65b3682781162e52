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
        switch (d) {
        case KW_BLOCK: case KW_COMPACT: case KW_LIST_ITEM: case KW_RUN_IN: case KW_TABLE: case KW_TABLE_CELL:
        case KW_TABLE_ROW: case KW_DISPLAY_MULTICOLUMN: case KW_DISPLAY_FRAMESET_ROWS: case KW_DISPLAY_FRAMESET_COLS:
            *ancestor = n;
            return 0;
        default:
            break;
        }
    }
    return 0;
}
