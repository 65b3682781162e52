// Background pictures of elements: the record layout keeps of a background, the document's
// picture it names, where its first tile goes and the item that tiles it behind the content.
#include "background.h"

#include <cstring>

#include "fixedmath.h"
#include "flow_image.h"
#include "frameitem.h"
#include "pal_mem.h"

#include "image.h"

namespace {

// Builds and draws the pictures tiled behind an element's content. Background_referenceOf reads
// the picture's group number from the style and Background_initSpec gathers area, position and
// repeat, from which Background_addItem makes one display item that owns an image item as its
// tile. The item's origin is the area's lower left corner and the tile's origin is kept relative
// to it, so the two are added up again for each drawing or costing. Once appended, the item
// belongs to the list, and Background_freeItem gives back just the tile.
struct BackgroundItem {
    DisplayItem head; /* must stay first; the box is the painted area */
    DisplayItem *tile; /* an image item; its origin is relative to the head's */
    int32_t repeat;
};

// The image item at its place for this drawing: a copy with an absolute origin.
ImageItem placedTile(const BackgroundItem *b)
{
    // The stored tile is left as it is: adding the head's origin to it in place would shift the
    // tile further at each drawing.
    ImageItem t = *reinterpret_cast<const ImageItem *>(b->tile);
    t.head.originX = Layout_add(b->tile->originX, b->head.originX);
    t.head.originY = Layout_add(b->tile->originY, b->head.originY);
    t.head.next = nullptr;
    // Effect bits set on the background item replace the tile's own; the tile's other flags stay.
    t.head.flags = (t.head.flags & ~(uint32_t)DISPLAY_EFFECT_MASK) | (b->head.flags & DISPLAY_EFFECT_MASK);
    return t;
}

int backgroundRender(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                     const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    const BackgroundItem *b = reinterpret_cast<const BackgroundItem *>(item);
    const Rect area = Layout_itemBounds(item);
    if (Rect_isEmpty(&area))
        return 0;
    // Tiles repeat over the area (in device pixels) and nothing shows outside it.
    const Rect dev = Layout_deviceClip(area, drawing, dc);
    if (Rect_isEmpty(&dev))
        return 0;
    DrawContext narrowed = *dc;
    narrowed.clip = &dev;
    Rect seen = *visible;
    Rect_intersect(&seen, &area);
    ImageItem tile = placedTile(b);
    // A keyword that is none of the three leaves both directions off.
    const int repeatX = b->repeat == KW_REPEAT || b->repeat == KW_REPEAT_X;
    const int repeatY = b->repeat == KW_REPEAT || b->repeat == KW_REPEAT_Y;
    return ImageItem_draw(ctx, &tile.head, &seen, drawing, &narrowed, &dev, repeatX, repeatY, options, 0,
                          ImageItem_plot, nullptr, detail);
}

int backgroundCost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                   const DrawContext *dc, const RenderOptions *options, uint32_t *cost)
{
    ImageItem tile = placedTile(reinterpret_cast<const BackgroundItem *>(item));
    return ImageItem_cost(ctx, &tile.head, visible, drawing, dc, options, cost);
}

int backgroundBounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    *out = item->box;
    return 0;
}

int32_t positionOf(const LayoutStyleOps *ops, LayoutStyle *style, int property, int32_t *isLength)
{
    const Edr_StyleValue *v = ops->value(style, property);
    if (v && v->type == EDR_STYLE_PERCENT) {
        *isLength = 0;
        // The percentage is passed on raw, since it is resolved against the picture's size as well
        // as the area's, in Background_placeTile.
        return (int32_t)v->v1;
    }
    *isLength = 1;
    LayoutUnit length = 0;
    if (v && v->type == EDR_STYLE_LENGTH && LStyle_length(ops, style, property, 0, &length))
        return length;
    return 0; /* unset positions count as a length of 0 */
}

} // namespace

const DisplayItemOps Layout_backgroundOps = {backgroundRender, backgroundCost, backgroundBounds};

int32_t Background_referenceOf(const LayoutStyleOps *ops, LayoutStyle *style)
{
    const Edr_StyleValue *image = style ? ops->value(style, PROP_BACKGROUND_IMAGE) : nullptr;
    if (!image || image->type == 0 || LStyle_keyword(ops, style, PROP_BACKGROUND_IMAGE, -1) == KW_NONE)
        return 0;
    const Edr_StyleValue *v = ops->value(style, EDR_PROP_IMAGE_GROUP);
    return v && v->type == EDR_STYLE_INTEGER && v->v1 > 0 ? (int32_t)v->v1 : 0;
}

void Background_initSpec(const LayoutStyleOps *ops, LayoutStyle *style, int32_t reference, const Rect *area,
                         BackgroundSpec *out)
{
    out->reference = reference;
    out->area = *area;
    out->x = positionOf(ops, style, PROP_BACKGROUND_POSITION_X, &out->xIsLength);
    out->y = positionOf(ops, style, PROP_BACKGROUND_POSITION_Y, &out->yIsLength);
    out->repeat = LStyle_keyword(ops, style, PROP_BACKGROUND_REPEAT, KW_REPEAT);
}

int Background_findImage(Layout *L, int32_t reference, Edr_Node *owner, DisplayItem **out)
{
    *out = nullptr;
    Edr_Node *group = nullptr;
    Edr_Doc_findNumberedGroup(L->doc, reference, &group);
    if (!group)
        return 0;
    int rc = 0;
    Edr_Node *res = Edr_Node_getFirstChild(group);
    // The image pointer is borrowed from the resource node, so the group is released only after
    // its last use.
    struct Image *image = res && Edr_Node_getType(res) == EDR_NODE_RESOURCE ? (struct Image *)res->u.resource.image
                                                                            : nullptr;
    uint32_t status = 0;
    if (image && Image_getInfo(image, nullptr, nullptr, &status) == 0 && (status & IMAGE_STATUS_DRAWABLE) &&
        Image_isUsable(image)) {
        // Only a failure of Layout_pictureItem reaches the caller through rc; a failing
        // Layout_pictureOf or a width of 0 ends as success with no item.
        LayoutPicture pic;
        // A picture without data yet (4102 in the picture's terms) gives no item either.
        if (Layout_pictureOf(L, res, nullptr, 0, &pic) == 0 && pic.naturalWidth > 0 &&
            (rc = Layout_pictureItem(L, &pic, out)) == 0 && owner)
            (*out)->node = owner;
    }
    Edr_Obj_release(L->doc, group);
    return rc;
}

// A percentage lines up the same fraction of area and picture: with an area from 0 to 100 and an
// image box from 0 to 20, 50 percent gives x = 50 + 0 - 10 - 0 = 40, which centres the picture.
void Background_placeTile(const BackgroundSpec *spec, const Rect *imageBox, Point *position)
{
    const Rect &a = spec->area;
    const Rect &i = *imageBox;
    // x from the area's left edge, y from its top edge (y grows upwards).
    if (spec->xIsLength)
        position->x = Layout_add(a.x0, spec->x);
    else
        position->x = Layout_sub(Layout_sub(Layout_add(Fixed_percent(Layout_sub(a.x1, a.x0), spec->x), a.x0),
                                            Fixed_percent(Layout_sub(i.x1, i.x0), spec->x)),
                                 i.x0);
    // A length is counted down from the top edge, and the picture's height comes off as well
    // because the origin lies at its lower edge: area 0 to 100, box 0 to 20 and y 10 give 100 - 10
    // + 0 - 20 = 70, a picture from 70 to 90.
    if (spec->yIsLength)
        position->y = Layout_sub(Layout_add(Layout_sub(a.y1, spec->y), i.y0), i.y1);
    else
        position->y = Layout_sub(Layout_sub(Layout_add(a.y1, Fixed_percent(Layout_sub(i.y1, i.y0), spec->y)),
                                            Fixed_percent(Layout_sub(a.y1, a.y0), spec->y)),
                                 i.y1);
}

int Background_addItem(Layout *L, const BackgroundSpec *spec, Edr_Node *owner, BoxList *list)
{
    if (Rect_isEmpty(&spec->area))
        return 0;
    DisplayItem *tile = nullptr;
    if (int rc = Background_findImage(L, spec->reference, owner, &tile))
        return rc;
    if (!tile)
        return 0;
    BackgroundItem *b = (BackgroundItem *)Pal_Mem_calloc(1, sizeof *b);
    if (!b) {
        // The tile is in no list yet, so nothing else would free it.
        Layout_destroyItem(tile);
        return EDR_NO_MEMORY;
    }
    b->head.ops = &Layout_backgroundOps;
    b->head.node = tile->node;
    b->head.flags = tile->flags & ITEM_FLAG_HIDDEN;
    b->head.originX = spec->area.x0;
    b->head.originY = spec->area.y0;
    b->head.box = Rect{0, 0, Layout_sub(spec->area.x1, spec->area.x0), Layout_sub(spec->area.y1, spec->area.y0)};
    Point at{};
    Background_placeTile(spec, &tile->box, &at);
    // Made relative to the head: with the area at x 10 and the tile at 50 this stores 40, and
    // placedTile gets back 10 + 40 = 50.
    tile->originX = Layout_sub(at.x, spec->area.x0);
    tile->originY = Layout_sub(at.y, spec->area.y0);
    b->tile = tile;
    b->repeat = spec->repeat;
    BoxList_append(list, &b->head);
    return 0;
}

// Does nothing for null or for an item of another kind, told by its ops; the item's own memory is
// left to the caller.
void Background_freeItem(DisplayItem *item)
{
    if (item && item->ops == &Layout_backgroundOps)
        Layout_destroyItem(reinterpret_cast<BackgroundItem *>(item)->tile);
}
