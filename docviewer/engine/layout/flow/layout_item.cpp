// Allocation and destruction of display items by kind.
#include "layout_item.h"

#include "background.h"
#include "clipitem.h"
#include "flow_path.h"
#include "frameitem.h"
#include "griditem.h"
#include "layout_font.h"
#include "marquee.h"
#include "pal_mem.h"

namespace {

// The address of the ops table is an item's only mark of its kind: Layout_allocItem stores what
// this returns and Layout_itemKind searches for it again. A new kind needs a case here and in
// sizeOf, and a number inside the range Layout_itemKind walks. Clipped, path clip, grid, marquee
// and background items have no case, so code that handles them compares the ops address itself.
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

// Gives the size of the whole record, not of the shared head. Text uses LayoutTextItem, which has
// the font entry behind the display's own record. The 0 for an unknown kind makes Layout_allocItem
// return null.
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

// Wraps one item it owns. It is cast to and from DisplayItem, which works only while head is the
// first member.
struct ClippedItem {
    DisplayItem head; /* must stay first */
    DisplayItem *inner;
    Rect clip; /* absolute document units */
};

int clippedRender(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                  const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    ClippedItem *c = reinterpret_cast<ClippedItem *>(item);
    DisplayItem *in = c->inner;
    if (!in->ops || !in->ops->render)
        return 0;
    // The clip is in document units; drawing turns it into device units. An empty result means
    // nothing can show, so the inner item is not called at all.
    const Rect dev = Layout_deviceClip(c->clip, drawing, dc);
    if (Rect_isEmpty(&dev))
        return 0;
    // A colour effect set on the clipped item since applies to what it draws.
    in->flags = (in->flags & ~(uint32_t)DISPLAY_EFFECT_MASK) | (item->flags & DISPLAY_EFFECT_MASK);
    // The context is copied so that items drawn later still get the caller's clip. The copy points
    // at the local dev, so it holds only for the duration of the inner render call.
    DrawContext narrowed = *dc;
    narrowed.clip = &dev;
    Rect area = *visible;
    Rect_intersect(&area, &c->clip);
    return in->ops->render(ctx, in, &area, drawing, &narrowed, options, detail);
}

int clippedCost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                const DrawContext *dc, const RenderOptions *options, uint32_t *cost)
{
    // The inner item gets the visible area as it came, not cut to the clip as in clippedRender.
    // Without a cost routine the answer is 0.
    DisplayItem *in = reinterpret_cast<ClippedItem *>(item)->inner;
    *cost = 0;
    return in->ops && in->ops->cost ? in->ops->cost(ctx, in, visible, drawing, dc, options, cost) : 0;
}

// The box can be returned as it stands because a clipped item's origin stays 0: Layout_clipItem
// leaves it so, and Layout_moveItem shifts the box instead.
int clippedBounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    *out = item->box;
    return 0;
}

} // namespace

const DisplayItemOps Layout_clippedOps = {clippedRender, clippedCost, clippedBounds};

void Layout_moveItem(DisplayItem *item, int32_t dx, int32_t dy)
{
    if (item->ops == &Layout_marqueeOps) {
        Layout_moveMarquee(item, dx, dy);
        return;
    }
    // A path clip's path is placed by the item's origin: it moves with the item it holds.
    if (item->ops == &DisplayItem_pathClipOps)
        Layout_moveItem(reinterpret_cast<PathClipItem *>(item)->inner, dx, dy);
    // For these items the box is relative to the origin, so moving the origin is enough. A path
    // clip arrives here too, after its inner item has moved.
    if (item->ops != &Layout_clippedOps) {
        item->originX = Layout_add(item->originX, dx);
        item->originY = Layout_add(item->originY, dy);
        // A box's shaded background is laid over the page, not from the box's origin: it moves too.
        if (Layout_itemKind(item) == ITEM_KIND_BOX && (item->flags & ITEM_FLAG_OWNS_PICTURE) &&
            Layout_boxItem(item)->background.kind == FILL_GRADIENT) {
            Gradient *g = reinterpret_cast<Gradient *>(Layout_boxItem(item)->background.data);
            g->matrix.tx = Layout_add(g->matrix.tx, dx);
            g->matrix.ty = Layout_add(g->matrix.ty, dy);
        }
        return;
    }
    // The clip and the box are absolute: they move with what they hold.
    ClippedItem *c = reinterpret_cast<ClippedItem *>(item);
    // The recursion lets clips nest: each level moves its own absolute rectangles, and the
    // innermost item moves its origin.
    Layout_moveItem(c->inner, dx, dy);
    auto shift = [dx, dy](Rect &r) {
        r.x0 = Layout_add(r.x0, dx);
        r.x1 = Layout_add(r.x1, dx);
        r.y0 = Layout_add(r.y0, dy);
        r.y1 = Layout_add(r.y1, dy);
    };
    shift(c->clip);
    if (!Rect_isEmpty(&c->head.box))
        shift(c->head.box);
}

// The returned item still belongs to the clipped item and must not be freed by the caller. The
// clip argument may be null, and it is not written when the result is null.
DisplayItem *Layout_clippedInner(const DisplayItem *item, Rect *clip)
{
    if (!item || item->ops != &Layout_clippedOps)
        return nullptr;
    const ClippedItem *c = reinterpret_cast<const ClippedItem *>(item);
    if (clip)
        *clip = c->clip;
    return c->inner;
}

DisplayItem *Layout_clipItem(DisplayItem *inner, const Rect *clip)
{
    if (!inner)
        return nullptr;
    ClippedItem *c = (ClippedItem *)Pal_Mem_calloc(1, sizeof *c);
    if (!c) {
        // The caller has given the inner item away whatever the outcome, so it is freed here and
        // must not be used after a null result.
        Layout_destroyItem(inner);
        return nullptr;
    }
    c->head.ops = &Layout_clippedOps;
    c->head.node = inner->node;
    // Bits that say what the inner item owns are not copied; they describe its record, not this
    // one.
    c->head.flags = inner->flags & (DISPLAY_BUILDER_CLEARS | ITEM_FLAG_FOCUS_CANDIDATE);
    c->inner = inner;
    c->clip = *clip;
    // The box is what shows: the inner item's absolute box inside the clip (origin 0).
    Rect box = Layout_itemBounds(inner);
    // Example: an inner item with origin x 100 and box x 0 to 200 has bounds 100 to 300; a clip
    // from 150 to 250 leaves a box of 150 to 250. With no overlap the box becomes all zeros.
    if (!Rect_isEmpty(&box))
        Rect_intersect(&box, clip);
    if (Rect_isEmpty(&box))
        box = Rect{0, 0, 0, 0};
    c->head.box = box;
    return &c->head;
}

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
    // Zeroed memory leaves the ownership bits clear, so a half-filled item can be destroyed. A
    // caller sets such a bit once the matching field holds something to free.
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
    case ITEM_KIND_BOX:
        // The flag alone does not say what is owned; the data is a gradient only when the fill's
        // kind says so.
        if ((item->flags & ITEM_FLAG_OWNS_PICTURE) && Layout_boxItem(item)->background.kind == FILL_GRADIENT)
            Layout_freeGradientFill(Layout_boxItem(item)->background.data);
        break;
    case ITEM_KIND_SHAPE: {
        const ShapeItem *s = reinterpret_cast<const ShapeItem *>(item);
        if ((item->flags & ITEM_FLAG_OWNS_PICTURE) && s->fill.kind == FILL_GRADIENT)
            Layout_freeGradientFill(s->fill.data);
        break;
    }
    default:
        // Kinds without a number are told apart by their ops address. An item that holds another
        // destroys it first, through as many levels as there are.
        if (item->ops == &Layout_clippedOps)
            Layout_destroyItem(reinterpret_cast<ClippedItem *>(item)->inner);
        else if (item->ops == &DisplayItem_pathClipOps)
            Layout_destroyItem(reinterpret_cast<PathClipItem *>(item)->inner);
        else if (item->ops == &DisplayItem_gridOps)
            Layout_freeGridOutputs(item);
        else if (item->ops == &Layout_marqueeOps)
            Layout_freeMarqueeContent(item);
        else if (item->ops == &Layout_backgroundOps)
            Background_freeItem(item);
        break;
    }
    // Freed for every kind, so an item's matrix must be null or its own Pal_Mem block, never one
    // shared between items.
    Pal_Mem_free((void *)item->matrix);
    Pal_Mem_free(item);
    return nullptr;
}

void Layout_destroyChain(DisplayItem *first)
{
    while (first) {
        // The link is read before the item is freed, since it lies in the same memory.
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

Rect Layout_viewArea(const Rect &r) { return Layout_viewArea(r, 0); }

Rect Layout_viewArea(const Rect &r, int32_t origin)
{
    // Units are 1/65536 inch and a CSS inch is 96 pixels, so 65536 units become 96 pixels in
    // 16.16. The 64-bit product cannot wrap before it is saturated.
    auto v = [](int64_t u) { return Layout_saturate(u * 96); };
    // Turning y over swaps the edges: y1, the upper one, gives the new top. Example: y from
    // -131072 to -65536 becomes 96 to 192 pixels, and with an origin of 65536 it becomes 0 to 96.
    return Rect{v(r.x0), v(-(int64_t)r.y1 - origin), v(r.x1), v(-(int64_t)r.y0 - origin)};
}

void Layout_uniteRect(Rect *bounds, const Rect *r)
{
    if (Rect_isEmpty(r))
        return;
    // Unset or empty bounds are replaced, not widened; otherwise the INT32_MIN corner would stay
    // as the minimum and stretch the union across the whole range.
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
