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
    const Path *path;       /* absolute document units; the builder's, kept while the item lives */
    int32_t fillRule;       /* 0 non-zero winding, otherwise even-odd */
    Rect bounds;            /* the path's, absolute document units */
} PathClipItem;

extern const DisplayItemOps DisplayItem_pathClipOps;

enum {
    /* A clip whose picture would pass this many pixels cuts to its bounding rectangle instead. */
    PATH_CLIP_MAX_PIXELS = 4 * 1024 * 1024
};

// Makes item the clipped form of inner: its box is the inner item's absolute box inside the
// path's bounds (origin 0). An empty path clips everything away.
int PathClipItem_init(Engine_Context *ctx, PathClipItem *item, DisplayItem *inner, const Path *path, int32_t fillRule);
