#pragma once
// The rectangles of one highlighted thing (a selection, a focused link over several line boxes),
// each tagged with its owner, and the outline path around their union.
#include "geom_rect.h"
#include "path.h"

typedef struct RectListNode {
    int32_t x0, y0, x1, y1;
    struct RectListNode *next;
    struct RectListNode *previous;
    int32_t visited; /* scratch flag of the outline builder */
    int32_t used;    /* holds a rectangle; also the keep/drop mark of the builder */
    const void *owner;
} RectListNode;

typedef RectListNode *RectList;

typedef const void *(*RectList_Fn)(RectListNode *node, const void *owner, void *data);

int RectList_create(RectList *out);
void RectList_clear(RectList list);
void RectList_destroy(RectList *list);
int RectList_add(RectList list, const void *owner, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void RectList_getBounds(RectList list, Rect *out);
const void *RectList_forEach(RectList list, RectList_Fn fn, void *data);
void RectList_keepConnected(RectList *list, const void *owner);
int RectList_toOutlinePath(RectList list, Path **out);
