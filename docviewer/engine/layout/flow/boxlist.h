#pragma once
// The display items of a box, a line or a page, kept in layers ordered by stacking level so that
// boxes with a higher z-index paint later whatever order they were laid out in.
#include <cstdint>

#include "layout_item.h"

enum : int32_t { BOXLIST_DEFAULT_LEVEL = INT32_MIN };

typedef struct BoxLayer {
    DisplayItem *first;
    DisplayItem **tail;
    struct BoxLayer *next;
    int32_t pinned;
    int32_t level;
} BoxLayer;

typedef struct BoxList {
    BoxLayer *first, *last, *current;
    int32_t mode; /* 0 stacking */
} BoxList;

BoxList *BoxList_create(void);
void BoxList_destroy(BoxList *list);        /* the layers, not the items */
void BoxList_destroyItems(BoxList *list);   /* every item */
void BoxList_append(BoxList *list, DisplayItem *item);
void BoxList_prepend(BoxList *list, DisplayItem *item);
void BoxList_prependChain(BoxList *list, DisplayItem *chain); /* in the chain's order */
void BoxList_selectLayer(BoxList *list, int32_t level);
void BoxList_selectDefaultLayer(BoxList *list);
void BoxList_setStackingLevel(BoxList *list, int32_t level, int onlyLowLevels);
void BoxList_flatten(BoxList *list, int32_t level, int onlyLowLevels);
void BoxList_mergeFrom(BoxList *dest, BoxList *src);
DisplayItem *BoxList_takeItems(BoxList *list);
void BoxList_offset(BoxList *list, int32_t dx, int32_t dy);
void BoxList_pin(BoxList *list, uint32_t pinBits);
void BoxList_lineExtent(BoxList *list, int32_t *top, int32_t *bottom, int *allText);
void BoxList_bounds(BoxList *list, Rect *out);
DisplayItem *BoxList_firstItem(BoxList *list);
int BoxList_hasItems(BoxList *list);
int32_t Layout_stepSaturating(int32_t zIndex);
