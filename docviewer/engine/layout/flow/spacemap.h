#pragma once
// The free space of a page or of a box with its own layout context: a set of overlapping free
// rectangles that every placed block, line and float is cut out of, handed out top first and
// then by the side the content is placed on, narrowed by the current block's insets.
#include <cstdint>

#include "geom_rect.h"

enum {
    SPACEMAP_SIDE_LEFT = 1,
    SPACEMAP_SIDE_RIGHT = 2,
    SPACEMAP_CLEAR_LEFT = 0,
    SPACEMAP_CLEAR_RIGHT = 1,
    SPACEMAP_CLEAR_BOTH = 2,
    SPACEMAP_FAR = 1431655764 /* the unbounded region: sums with page offsets cannot overflow */
};

typedef struct SpaceMap {
    Rect outer;
    Rect limits;
    Rect used;
    Rect **regions;
    int32_t capacity;
    int32_t count;
    int32_t sorted;
    int32_t side;
    int32_t index;
    int32_t topCount;
    int32_t topPick;
    Rect current;
    int32_t pageTop;
} SpaceMap;

int SpaceMap_create(const Rect *rect, SpaceMap **out);
void SpaceMap_destroy(SpaceMap *map);
const Rect *SpaceMap_getRect(const SpaceMap *map);
int SpaceMap_getLimits(SpaceMap *map, const Rect **out);
void SpaceMap_setInsets(SpaceMap *map, int32_t left, int32_t right, int32_t top, int32_t bottom);
void SpaceMap_getInsets(const SpaceMap *map, int32_t *left, int32_t *right, int32_t *top, int32_t *bottom);
int32_t SpaceMap_width(const SpaceMap *map);
int SpaceMap_firstRegion(SpaceMap *map, const Rect **region, int side);
int SpaceMap_nextRegion(SpaceMap *map, const Rect **region);
int SpaceMap_cut(SpaceMap *map, const Rect *r);
int SpaceMap_addRegion(SpaceMap *map, const Rect *r);
int SpaceMap_clearSide(SpaceMap *map, int which);
int SpaceMap_hasRoomBeside(SpaceMap *map, const Rect *r);
void SpaceMap_dropFirstRegion(SpaceMap *map);
void SpaceMap_setPageTop(SpaceMap *map, int value);
int SpaceMap_isPageTop(const SpaceMap *map);
