#pragma once
// Display items as layout makes them: the display list's own records (displaylist.h and its kinds),
// filled here and drawn by DisplayList_render. Layout keeps beside a text item the font entry its
// run belongs to; every other kind is the display's record as it stands. Coordinates are the
// display list's document units (1/65536 inch, y growing upwards), the same as LayoutUnit.
#include <cstdint>

#include "displaylist.h"
#include "edr_types.h"
#include "imageitems.h"
#include "layout_units.h"
#include "textitem.h"

struct FontEntry;

enum {
    ITEM_KIND_OTHER = 0,
    ITEM_KIND_TEXT = 1,
    ITEM_KIND_BOX = 2,
    ITEM_KIND_IMAGE = 3,
    ITEM_KIND_BITMAP = 4,
    ITEM_KIND_SHAPE = 5,
    ITEM_KIND_WIDGET = 6,

    /* flag bits layout uses beside the display's (0x80 hidden, 0x300 colour effect) */
    ITEM_FLAG_OWNS_TEXT = 0x1,
    ITEM_FLAG_FOCUS_CANDIDATE = 0x08,
    ITEM_FLAG_ALIGN_TOP = 0x20,
    ITEM_FLAG_ALIGN_BOTTOM = 0x40,
    ITEM_FLAG_ALIGN_MASK = 0x60,
    ITEM_FLAG_HIDDEN = DISPLAY_FLAG_HIDDEN,
    ITEM_FLAG_FONT_ENTRY = 0x400,
    ITEM_FLAG_PIN_X = 0x800,
    ITEM_FLAG_PIN_Y = 0x1000,
    ITEM_FLAG_PIN_MASK = 0x1800,
    ITEM_FLAG_OWNS_PICTURE = 0x2000, /* a bitmap item's Bitmap, an image item's Image reference, or a shape or
                                        box item's gradient fill */
    ITEM_FLAG_FLOATED = 0x4000       /* drawn for a float: beside the lines, not on them */
};

// A text item: the display's record, then the font entry whose run the record points at.
typedef struct LayoutTextItem {
    TextItem text;             /* must stay first */
    struct FontEntry *font;    /* one reference (ITEM_FLAG_FONT_ENTRY) */
} LayoutTextItem;

int Layout_itemKind(const DisplayItem *item);
// A cleared item of a kind (ITEM_KIND_*), null when memory is short or the kind is unknown.
DisplayItem *Layout_allocItem(int kind);
// Frees an item and what it owns; null allowed; always null.
DisplayItem *Layout_destroyItem(DisplayItem *item);
void Layout_destroyChain(DisplayItem *first);
// The absolute box (origin plus box); empty boxes stay empty.
Rect Layout_itemBounds(const DisplayItem *item);
// A rectangle in layout units (y up) as the display manager's hooks take it: CSS pixels in 16.16
// with y down. With origin: for a view whose display coordinates start origin units below the
// page's top (a long page scrolled far, layout_view.h).
Rect Layout_viewArea(const Rect &r);
Rect Layout_viewArea(const Rect &r, int32_t origin);

// An item drawn through a clip: the display's device clip narrowed to the clip rectangle
// (absolute document units) while the inner item draws. The clipped item owns the inner one and
// frees it. Takes the inner item even when it fails (frees it); null when memory is short.
extern const DisplayItemOps Layout_clippedOps;
DisplayItem *Layout_clipItem(DisplayItem *inner, const Rect *clip);

// The fills and lines a grid item of layout's owns (the item itself stays).
void Layout_freeGridOutputs(DisplayItem *item);

// Moves an item by (dx, dy); a clipped item moves its clip and the item it holds.
void Layout_moveItem(DisplayItem *item, int32_t dx, int32_t dy);

// The item a clipped item draws and its clip (absolute); null for any other item.
DisplayItem *Layout_clippedInner(const DisplayItem *item, Rect *clip);

// The characters of a text item (null and 0 for other kinds).
const char16_t *Layout_itemText(const DisplayItem *item, int32_t *count);
static inline LayoutTextItem *Layout_textItem(DisplayItem *item) { return reinterpret_cast<LayoutTextItem *>(item); }
static inline BoxItem *Layout_boxItem(DisplayItem *item) { return reinterpret_cast<BoxItem *>(item); }
static inline ImageItem *Layout_imageItem(DisplayItem *item) { return reinterpret_cast<ImageItem *>(item); }
static inline BitmapItem *Layout_bitmapItem(DisplayItem *item) { return reinterpret_cast<BitmapItem *>(item); }

// Layout's colours are bytes red, green, blue, alpha; the display's colour word holds them in that
// order from the low byte up.
static inline uint32_t Layout_colourWord(const uint8_t rgba[4])
{
    return (uint32_t)rgba[0] | (uint32_t)rgba[1] << 8 | (uint32_t)rgba[2] << 16 | (uint32_t)rgba[3] << 24;
}

// Layout's empty rectangle (all four words 0x80000000) and the union that starts from it.
static const Rect Layout_emptyRect = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
static inline int Layout_rectIsUnset(const Rect *r)
{
    return r->x0 == INT32_MIN && r->y0 == INT32_MIN && r->x1 == INT32_MIN && r->y1 == INT32_MIN;
}
void Layout_uniteRect(Rect *bounds, const Rect *r);
