// The view handler the display manager hits points with: layout's display items of one view, as
// the view-items operation hands them over, walked through the core's view hit test. Shapes are
// asked about their shape in a small test window around the point, widgets about the control's
// node, text items about the character under the point.
#include "dispman_internal.h"
#include "edr_doc.h"
#include "edr_focus.h"
#include "edr_node.h"
#include "shapeitems.h"
#include "surface.h"
#include "textitem.h"

namespace {

// The shape test window: the point lies at the middle of pixel (5, 5) of an 11-pixel square at
// 1024 pixels to the inch (64 document units a pixel), finer than any screen shows.
enum { TEST_WINDOW = 11, TEST_PIXEL = 5, TEST_UNIT_SCALE = 1024, UNITS_PER_TEST_PIXEL = 65536 / TEST_UNIT_SCALE };

typedef DisplayItem *(*InnerItemFn)(const DisplayItem *item, Rect *shownIn);

struct ItemView {
    Edr_Doc *doc;
    DisplayItem *const *chains;
    int count;
    Matrix toView; /* the items' space to the view's points */
    InnerItemFn inner; /* may be null */
};

int kindOf(const DisplayItem *item)
{
    if (item->ops == &DisplayItem_textOps)
        return EDR_ITEM_TEXT;
    if (item->ops == &DisplayItem_shapeOps)
        return EDR_ITEM_SHAPE;
    if (item->ops == &DisplayItem_widgetOps)
        return EDR_ITEM_WIDGET;
    return EDR_ITEM_OTHER;
}

Edr_Doc *document(void *v) { return static_cast<ItemView *>(v)->doc; }

// Hits only: the focus records are layout's and reached through the view operations.
int getFocus(void *, Edr_Node **node, int *state)
{
    *node = nullptr;
    *state = 0;
    return 0;
}

int setFocus(void *, Edr_Node *, int) { return EDR_NULL_ARGUMENT; }

int moveFocus(void *, int, int *lost)
{
    *lost = 0;
    return 0;
}

int forEachItem(void *v, int, Edr_FocusItemFn visit, void *data)
{
    auto *view = static_cast<ItemView *>(v);
    for (int c = 0; c < view->count; c++)
        for (DisplayItem *i = view->chains[c]; i; i = i->next) {
            Edr_FocusItem f;
            f.node = i->node;
            f.rect = Rect{i->box.x0 + i->originX, i->box.y0 + i->originY, i->box.x1 + i->originX,
                          i->box.y1 + i->originY};
            f.visible = !(i->flags & DISPLAY_FLAG_HIDDEN);
            // A clipped item is hit as what it draws (text gives its characters, a shape its
            // shape), only where it shows.
            DisplayItem *drawn = i;
            Rect shown;
            for (int depth = 0; view->inner && depth < 8; depth++) {
                DisplayItem *in = view->inner(drawn, &shown);
                if (!in)
                    break;
                Rect_intersect(&f.rect, &shown);
                drawn = in;
            }
            f.kind = kindOf(drawn);
            f.item = drawn;
            if (visit(&f, data))
                return 0;
        }
    return 0;
}

int hitShape(void *v, const Edr_FocusItem *f, int32_t x, int32_t y)
{
    Engine_Context *ctx = Edr_Doc_getEngine(static_cast<ItemView *>(v)->doc);
    Surface *window = nullptr;
    if (Surface_create(ctx, &window, TEST_WINDOW, TEST_WINDOW, 4, TEST_UNIT_SCALE, nullptr, 0))
        return 0;
    // Moves the point onto the middle of the test pixel.
    const int32_t middle = TEST_PIXEL * UNITS_PER_TEST_PIXEL + UNITS_PER_TEST_PIXEL / 2;
    const Matrix drawing{65536, 0, 0, 65536, middle - x, middle - y};
    const DrawContext dc{window, nullptr, 0, 0};
    int hit = 0;
    const int rc = ShapeItem_hitTest(static_cast<DisplayItem *>(f->item), &drawing, &dc, TEST_PIXEL, TEST_PIXEL, &hit);
    Surface_destroy(window);
    return rc == 0 && hit;
}

int hitWidget(void *, const Edr_FocusItem *f, int32_t x, int32_t y, Edr_Node **node)
{
    *node = nullptr;
    auto *item = static_cast<DisplayItem *>(f->item);
    Edr_Node *inside = nullptr;
    int hit = 0;
    int rc = DisplayItem_hitWidget(item, x - item->originX, y - item->originY, &inside, nullptr, nullptr, &hit);
    if (!rc && hit)
        *node = inside;
    return rc;
}

int textPosition(void *, const Edr_FocusItem *f, int32_t x, int32_t y, int32_t *position, int *after)
{
    auto *item = static_cast<TextItem *>(f->item);
    *position = 0;
    *after = 0;
    if (!item->chars || item->count == 0)
        return 0;
    // Along the run: the point back through the item's matrix, from its origin.
    Point p{x - item->head.originX, y - item->head.originY};
    if (item->head.matrix)
        Matrix_inverseTransformPoint(&p, p.x, p.y, item->head.matrix);
    const int32_t count = (int32_t)item->count;
    const FontRun *run = item->run;
    if (run && run->font) {
        int32_t fit = 0, one = 0;
        Rect upTo, through;
        int rc = Font_measureText(run->font, run->size, run->flags, &run->decoration, p.x, item->chars, count,
                                  run->letterSpacing, run->wordSpacing, &fit, &upTo);
        if (rc)
            return rc;
        *position = fit < count ? fit : count;
        if (fit < count &&
            !Font_measureText(run->font, run->size, run->flags, &run->decoration, FONT_NO_WIDTH_LIMIT, item->chars,
                              fit + 1, run->letterSpacing, run->wordSpacing, &one, &through))
            *after = (int64_t)p.x * 2 >= (int64_t)upTo.x1 + through.x1; /* the right half of its character */
        return 0;
    }
    // Without a font the characters share the item's width evenly.
    const int64_t width = (int64_t)item->head.box.x1 - item->head.box.x0;
    if (width <= 0)
        return 0;
    const int64_t along = ((int64_t)p.x - item->head.box.x0) * count * 2 / width; /* half characters */
    const int64_t half = along < 0 ? 0 : along >= 2 * count ? 2 * count - 1 : along;
    *position = (int32_t)(half / 2);
    *after = (int)(half & 1);
    return 0;
}

int getItemsToView(void *v, Matrix *toView)
{
    *toView = static_cast<ItemView *>(v)->toView;
    return 0;
}

const Edr_ViewHandler kItemViewHandler = [] {
    Edr_ViewHandler h{document, getFocus, setFocus, moveFocus, forEachItem, nullptr};
    h.hitShape = hitShape;
    h.hitWidget = hitWidget;
    h.textPosition = textPosition;
    h.getItemsToView = getItemsToView;
    return h;
}();

struct ItemsHit {
    InnerItemFn inner;
    Edr_Doc *doc;
    int32_t x, y;
    Edr_Node *node;
    int32_t index;
    int after;
    int rc;
};

int hitItems(void *user, DisplayItem *const *chains, int count, const Matrix *itemsToView, int32_t itemsBelow)
{
    auto *h = static_cast<ItemsHit *>(user);
    ItemView view{h->doc, chains, count, itemsToView ? *itemsToView : *Matrix_identity(), h->inner};
    int32_t x = h->x, y = h->y;
    if (itemsBelow) {
        // No matrix holds a move that far down: the point goes back to the items here, once.
        Point p;
        if (Edr_View_pointBack(&view.toView, x, y, &p))
            return h->rc = 0;
        const int64_t down = (int64_t)p.y - itemsBelow;
        if (down < INT32_MIN)
            return h->rc = 0;
        x = p.x;
        y = (int32_t)down;
        view.toView = *Matrix_identity();
    }
    Edr_ViewHit hit;
    Edr_Node *node = nullptr;
    h->rc = Edr_View_hitTest(&kItemViewHandler, &view, x, y, &node, &hit, 1);
    if (!node)
        return h->rc;
    // A page handed over block by block: a later block's item is drawn over an earlier block's,
    // so it takes the tap, as the last item drawn does within one call.
    Edr_Obj_release(h->doc, h->node);
    h->node = node;
    if (!h->rc) {
        h->index = hit.position < 0 ? 0 : hit.position;
        h->after = hit.after;
    }
    return h->rc;
}

} // namespace

const Edr_ViewHandler *Dispman_itemViewHandler(void) { return &kItemViewHandler; }

int Dispman_hitViewItems(const Dispman_ViewOps *ops, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t x,
                         int32_t y, Edr_Node **node, int32_t *index, int *after)
{
    *node = nullptr;
    ItemsHit h{ops->innerItem, doc, x, y, nullptr, 0, 0, 0};
    int rc = ops->withItems(ops->data, doc, view1, view2, hitItems, &h);
    if (rc && h.node) {
        Edr_Obj_release(doc, h.node);
        h.node = nullptr;
    }
    *node = h.node;
    if (index)
        *index = h.index;
    if (after)
        *after = h.after;
    return rc == EDR_NO_VIEW ? 0 : rc;
}
