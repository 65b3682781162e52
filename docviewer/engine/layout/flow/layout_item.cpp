// Allocation and destruction of display-item records by kind.
#include "layout_item.h"

#include "layout_font.h"
#include "pal_mem.h"

namespace {

int textBounds(Engine_Context *, DisplayItem *item, Rect *box)
{
    *box = item->box;
    return 0;
}

} // namespace

const DisplayItemRoutines LayoutItem_textRoutines = {nullptr, nullptr, textBounds};
const DisplayItemRoutines LayoutItem_boxRoutines = {nullptr, nullptr, textBounds};
const DisplayItemRoutines LayoutItem_imageRoutines = {nullptr, nullptr, textBounds};

int Layout_itemKind(const DisplayItem *item)
{
    if (!item)
        return ITEM_KIND_OTHER;
    if (item->routines == &LayoutItem_textRoutines)
        return ITEM_KIND_TEXT;
    if (item->routines == &LayoutItem_boxRoutines)
        return ITEM_KIND_BOX;
    if (item->routines == &LayoutItem_imageRoutines)
        return ITEM_KIND_IMAGE;
    return ITEM_KIND_OTHER;
}

DisplayItem *Layout_allocItem(const DisplayItemRoutines *routines)
{
    DisplayItem *item = (DisplayItem *)Pal_Mem_calloc(1, sizeof *item);
    if (!item)
        return nullptr;
    item->routines = routines;
    item->flags = ITEM_FLAG_FOCUS_CANDIDATE;
    return item;
}

DisplayItem *Layout_destroyItem(DisplayItem *item)
{
    if (!item)
        return nullptr;
    if (Layout_itemKind(item) == ITEM_KIND_TEXT) {
        if (item->flags & ITEM_FLAG_OWNS_TEXT)
            Pal_Mem_free(item->u.text.chars);
        FontEntry_release(item->u.text.font);
    }
    Pal_Mem_free(item->matrix);
    Pal_Mem_free(item);
    return nullptr;
}

void Layout_destroyChain(DisplayItem *first)
{
    while (first) {
        DisplayItem *next = first->next;
        Layout_destroyItem(first);
        first = next;
    }
}

Rect Layout_itemBounds(const DisplayItem *item)
{
    Rect r = item->box;
    if (Rect_isEmpty(&r))
        return r;
    r.x0 = Layout_add(r.x0, item->x);
    r.x1 = Layout_add(r.x1, item->x);
    r.y0 = Layout_add(r.y0, item->y);
    r.y1 = Layout_add(r.y1, item->y);
    return r;
}

void Layout_uniteRect(Rect *bounds, const Rect *r)
{
    if (Rect_isEmpty(r))
        return;
    if (Layout_rectIsUnset(bounds) || Rect_isEmpty(bounds)) {
        *bounds = *r;
        return;
    }
    if (r->x0 < bounds->x0)
        bounds->x0 = r->x0;
    if (r->y0 < bounds->y0)
        bounds->y0 = r->y0;
    if (r->x1 > bounds->x1)
        bounds->x1 = r->x1;
    if (r->y1 > bounds->y1)
        bounds->y1 = r->y1;
}
