#pragma once
// Items drawn through a clip path: what the inner item draws shows only inside the path, with
// the antialiased edge a filled shape of that path would have. The inner item is drawn into a
// picture of the part of the target the path's bounds leave (starting from the target's own
// pixels, so blending sees what lies below), and that picture is then painted onto the target
// through the path as a fill.
#include "displaylist.h"
#include "path.h"

typedef struct PathClipItem {
    DisplayItem head;       /* must stay first */
    DisplayItem *inner;     /* the builder's: the clip item never frees it */
    const Path *path;       /* placed through the item's matrix and origin; the builder's, kept while the item lives */
    int32_t fillRule;       /* 0 non-zero winding, otherwise even-odd */
    Rect bounds;            /* the path's through the item's matrix, relative to the item's origin */
} PathClipItem;

extern const DisplayItemOps DisplayItem_pathClipOps;

enum {
    /* A clip whose picture would pass this many pixels cuts to its bounding rectangle instead. */
    PATH_CLIP_MAX_PIXELS = 4 * 1024 * 1024
};

// Makes item the clipped form of inner, the path in absolute document units: its box is the inner
// item's absolute box inside the path's bounds (origin 0). An empty path clips everything away.
int PathClipItem_init(Engine_Context *ctx, PathClipItem *item, DisplayItem *inner, const Path *path, int32_t fillRule);
// The same with the path placed as an item's content is: through matrix (the item's own from
// then on, freed by whoever frees items; null for none), then moved to (x, y), the item's origin.
// The box is relative to that origin, so moving the clipped item moves its clip with it (the
// mover moves the inner item too).
int PathClipItem_initPlaced(Engine_Context *ctx, PathClipItem *item, DisplayItem *inner, const Path *path,
                            int32_t fillRule, const Matrix *matrix, int32_t x, int32_t y);
