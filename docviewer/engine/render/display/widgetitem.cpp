// Widget items: layout draws, measures and hit-tests the control; this kind only finds it.
#include "layoutservices.h"
#include "widgetitem.h"

#include "edr_node.h"

namespace {

enum { GROUP_KIND_FORM_CONTROL = 1 };

// Gives the form control behind an item, or null. The node type and group kind are checked before
// u.group is read, because that union member only holds for a group node.
void *controlOf(const DisplayItem *item)
{
    const Edr_Node *n = item->node;
    if (!n || Edr_Node_getType(n) != EDR_NODE_GROUP || Edr_Node_getGroupKind(n) != GROUP_KIND_FORM_CONTROL)
        return nullptr;
    return n->u.group.object;
}

} // namespace

int WidgetItem_render(Engine_Context *, DisplayItem *item, const Rect *, const Matrix *drawing, const DrawContext *dc,
                      const RenderOptions *options, int32_t *)
{
    void *control = controlOf(item);
    const DisplayLayoutServices *l = DisplayList_layoutServices();
    if (!control || !l->drawWidget)
        return 0;
    return l->drawWidget(control, item, drawing, dc, options);
}

// A flat price from the options' cost table; neither the control nor the visible part is looked
// at.
int WidgetItem_cost(Engine_Context *, DisplayItem *, const Rect *, const Matrix *, const DrawContext *,
                    const RenderOptions *options, uint32_t *cost)
{
    *cost = uint32_t(options->cost[7]);
    return 0;
}

int WidgetItem_bounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    void *control = controlOf(item);
    const DisplayLayoutServices *l = DisplayList_layoutServices();
    if (!control || !l->widgetBounds)
        return 0;
    Rect r;
    if (int rc = l->widgetBounds(control, item, &r))
        return rc;
    // The box goes through the item matrix, or the identity when there is none; the origin is not
    // added.
    Rect_transformBounds(&r, item->matrix ? item->matrix : Matrix_identity());
    *out = r;
    return 0;
}

int WidgetItem_hitTest(DisplayItem *item, int32_t x, int32_t y, Edr_Node **outNode, Point *outPoint, int *hit)
{
    *hit = 0;
    const DisplayLayoutServices *l = DisplayList_layoutServices();
    // A control that is found also proves item->node is set, which the call below relies on.
    if (!controlOf(item) || !l->hitWidget)
        return 0;
    *hit = l->hitWidget(int32_t(item->node->flags), item->node, x, y, outNode, outPoint);
    return 0;
}

// The ops pointer tells a widget from other item kinds. The point starts as x, y, so outX and outY
// give the input back when the hit test leaves it alone.
int DisplayItem_hitWidget(DisplayItem *item, int32_t x, int32_t y, Edr_Node **outNode, int32_t *outX, int32_t *outY,
                          int *hit)
{
    *hit = 0;
    if (!item || item->ops != &DisplayItem_widgetOps)
        return 0;
    Point p{x, y};
    const int rc = WidgetItem_hitTest(item, x, y, outNode, &p, hit);
    if (outX)
        *outX = p.x;
    if (outY)
        *outY = p.y;
    return rc;
}
