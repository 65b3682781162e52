#pragma once
// Display-item records as layout makes them: a common header (routine table, box relative to the
// position, position, optional matrix, owner node, next item, flags) and a payload by kind. The
// drawing routines of each kind belong to the display list; layout fills the records and asks
// the bounds routine for their boxes.
#include <cstdint>

#include "edr_types.h"
#include "geom_matrix.h"
#include "geom_rect.h"
#include "layout_units.h"

struct FontEntry;
typedef struct DisplayItem DisplayItem;

typedef struct DisplayItemRoutines {
    int (*render)(Engine_Context *ctx, DisplayItem *item, void *target);
    int (*cost)(Engine_Context *ctx, DisplayItem *item);
    int (*bounds)(Engine_Context *ctx, DisplayItem *item, Rect *box);
} DisplayItemRoutines;

enum {
    ITEM_KIND_OTHER = 0,
    ITEM_KIND_TEXT = 1,
    ITEM_KIND_BOX = 2,
    ITEM_KIND_IMAGE = 3,

    ITEM_FLAG_OWNS_TEXT = 0x1,
    ITEM_FLAG_FOCUS_CANDIDATE = 0x08,
    ITEM_FLAG_ALIGN_TOP = 0x20,
    ITEM_FLAG_ALIGN_BOTTOM = 0x40,
    ITEM_FLAG_ALIGN_MASK = 0x60,
    ITEM_FLAG_HIDDEN = 0x80,
    ITEM_FLAG_FONT_ENTRY = 0x400,
    ITEM_FLAG_PIN_X = 0x800,
    ITEM_FLAG_PIN_Y = 0x1000,
    ITEM_FLAG_PIN_MASK = 0x1800,

    BOX_BACKGROUND_NONE = 0,
    BOX_BACKGROUND_COLOUR = 1
};

typedef struct TextItemData {
    char16_t *chars;          /* the placed characters (owned with ITEM_FLAG_OWNS_TEXT) */
    int32_t count;
    struct FontEntry *font;   /* one reference */
    uint8_t colour[4];
} TextItemData;

typedef struct BoxItemData {
    LayoutUnit border[4];     /* widths: top, right, bottom, left */
    uint8_t borderColour[4][4];
    int32_t borderStyle[4];   /* keyword codes */
    int32_t backgroundKind;
    uint8_t background[4];
} BoxItemData;

typedef struct ImageItemData {
    void *image;              /* not owned here: the document's resource keeps it */
    LayoutUnit width, height;
} ImageItemData;

struct DisplayItem {
    const DisplayItemRoutines *routines;
    Rect box;                 /* relative to the position; y grows upwards */
    int32_t x, y;             /* position */
    Matrix *matrix;           /* owned, or null */
    Edr_Node *owner;          /* not counted: the tree outlives the pass that reads it */
    DisplayItem *next;
    uint32_t flags;
    union {
        TextItemData text;
        BoxItemData box;
        ImageItemData image;
    } u;
};

extern const DisplayItemRoutines LayoutItem_textRoutines;
extern const DisplayItemRoutines LayoutItem_boxRoutines;
extern const DisplayItemRoutines LayoutItem_imageRoutines;

int Layout_itemKind(const DisplayItem *item);
// A cleared item of the kind of the table (null when memory is short).
DisplayItem *Layout_allocItem(const DisplayItemRoutines *routines);
// Frees an item and what it owns; null allowed; always null.
DisplayItem *Layout_destroyItem(DisplayItem *item);
void Layout_destroyChain(DisplayItem *first);
// The absolute box (position plus box); empty boxes stay empty.
Rect Layout_itemBounds(const DisplayItem *item);

// Layout's empty rectangle (all four words 0x80000000) and the union that starts from it.
static const Rect Layout_emptyRect = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
static inline int Layout_rectIsUnset(const Rect *r)
{
    return r->x0 == INT32_MIN && r->y0 == INT32_MIN && r->x1 == INT32_MIN && r->y1 == INT32_MIN;
}
void Layout_uniteRect(Rect *bounds, const Rect *r);
