// Allocation and destruction of display items by kind.
#include "layout_item.h"

#include "layout_font.h"
#include "pal_mem.h"

namespace {

const DisplayItemOps *opsOf(int kind)
{
    switch (kind) {
    case ITEM_KIND_TEXT: return &DisplayItem_textOps;
    case ITEM_KIND_BOX: return &DisplayItem_boxOps;
    case ITEM_KIND_IMAGE: return &DisplayItem_imageOps;
    case ITEM_KIND_BITMAP: return &DisplayItem_bitmapOps;
    case ITEM_KIND_SHAPE: return &DisplayItem_shapeOps;
    case ITEM_KIND_WIDGET: return &DisplayItem_widgetOps;
    default: return nullptr;
    }
}

size_t sizeOf(int kind)
{
    switch (kind) {
    case ITEM_KIND_TEXT: return sizeof(LayoutTextItem);
    case ITEM_KIND_BOX: return sizeof(BoxItem);
    case ITEM_KIND_IMAGE: return sizeof(ImageItem);
    case ITEM_KIND_BITMAP: return sizeof(BitmapItem);
    case ITEM_KIND_SHAPE: return sizeof(ShapeItem);
    case ITEM_KIND_WIDGET: return sizeof(DisplayItem);
    default: return 0;
    }
}

} // namespace

int Layout_itemKind(const DisplayItem *item)
{
    if (!item)
        return ITEM_KIND_OTHER;
    for (int k = ITEM_KIND_TEXT; k <= ITEM_KIND_WIDGET; k++)
        if (item->ops == opsOf(k))
            return k;
    return ITEM_KIND_OTHER;
}

DisplayItem *Layout_allocItem(int kind)
{
    const size_t size = sizeOf(kind);
    if (!size)
        return nullptr;
    DisplayItem *item = (DisplayItem *)Pal_Mem_calloc(1, size);
    if (!item)
        return nullptr;
    item->ops = opsOf(kind);
    item->flags = ITEM_FLAG_FOCUS_CANDIDATE;
    return item;
}

DisplayItem *Layout_destroyItem(DisplayItem *item)
{
    if (!item)
        return nullptr;
    switch (Layout_itemKind(item)) {
    case ITEM_KIND_TEXT: {
        LayoutTextItem *t = Layout_textItem(item);
        if (item->flags & ITEM_FLAG_OWNS_TEXT)
            Pal_Mem_free((void *)t->text.chars);
        if (item->flags & ITEM_FLAG_FONT_ENTRY)
            FontEntry_release(t->font);
        break;
    }
    case ITEM_KIND_BITMAP:
        if (item->flags & ITEM_FLAG_OWNS_PICTURE)
            Bitmap_destroy(Layout_bitmapItem(item)->bitmap);
        break;
    default:
        break;
    }
    Pal_Mem_free((void *)item->matrix);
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

const char16_t *Layout_itemText(const DisplayItem *item, int32_t *count)
{
    if (Layout_itemKind(item) != ITEM_KIND_TEXT) {
        *count = 0;
        return nullptr;
    }
    const TextItem *t = reinterpret_cast<const TextItem *>(item);
    *count = (int32_t)t->count;
    return t->chars;
}

Rect Layout_itemBounds(const DisplayItem *item)
{
    Rect r = item->box;
    if (Rect_isEmpty(&r))
        return r;
    r.x0 = Layout_add(r.x0, item->originX);
    r.x1 = Layout_add(r.x1, item->originX);
    r.y0 = Layout_add(r.y0, item->originY);
    r.y1 = Layout_add(r.y1, item->originY);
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
