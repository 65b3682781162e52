// Box decorations: the borders and background of a block, as one box item under its content.
#include <cstring>

#include "flow.h"

int Layout_decorateBlock(FlowState *fs, BoxList *list, Edr_Node *owner, LayoutStyle *style, const Rect *box,
                         int keepPlain)
{
    const LayoutStyleOps *ops = fs->layout->ops;
    static const int colourProps[4] = {PROP_BORDER_TOP_COLOR, PROP_BORDER_RIGHT_COLOR, PROP_BORDER_BOTTOM_COLOR,
                                       PROP_BORDER_LEFT_COLOR};
    static const int styleProps[4] = {PROP_BORDER_TOP_STYLE, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_BOTTOM_STYLE,
                                      PROP_BORDER_LEFT_STYLE};
    BoxItemData d;
    memset(&d, 0, sizeof d);
    bool any = false;
    uint8_t text[4] = {0, 0, 0, 255};
    LStyle_colour(ops, style, PROP_COLOR, text);
    for (int i = 0; i < 4; i++) {
        d.border[i] = owner || keepPlain ? LStyle_borderWidth(ops, style, i) : 0;
        d.borderStyle[i] = LStyle_keyword(ops, style, styleProps[i], KW_NONE);
        if (!LStyle_colour(ops, style, colourProps[i], d.borderColour[i]))
            memcpy(d.borderColour[i], text, 4); /* borders take the text colour by default */
        any = any || d.border[i] > 0;
    }
    if (LStyle_colour(ops, style, PROP_BACKGROUND_COLOR, d.background) && d.background[3] != 0) {
        d.backgroundKind = BOX_BACKGROUND_COLOUR;
        any = true;
    }
    if (!any && !keepPlain)
        return 0;
    if (Rect_isEmpty(box) && !keepPlain)
        return 0;
    DisplayItem *item = Layout_allocItem(&LayoutItem_boxRoutines);
    if (!item)
        return EDR_NO_MEMORY;
    item->u.box = d;
    item->owner = owner;
    item->x = box->x0;
    item->y = box->y1;
    item->box = Rect{0, Layout_sub(box->y0, box->y1), Layout_sub(box->x1, box->x0), 0};
    int vis = LStyle_keyword(ops, style, PROP_VISIBILITY, KW_VISIBLE);
    if (vis == KW_HIDDEN || vis == KW_COLLAPSE)
        item->flags |= ITEM_FLAG_HIDDEN;
    BoxList_append(list, item);
    return 0;
}
