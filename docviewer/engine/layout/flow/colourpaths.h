#pragma once
// Many small fills in a handful of colours (the grid's border pieces) gathered into one path per
// colour, each path painted once.
#include <cstdint>

#include "path.h"
#include "surface.h"

typedef struct ColourPathEntry {
    uint8_t colour[4]; /* red, green, blue, alpha */
    Path *path;
    struct ColourPathEntry *next;
} ColourPathEntry;

// The entry of exactly this colour and alpha, else a new one at the head of the list: 0, or 1
// when it cannot be made (the list is then unchanged).
int ColourPaths_get(ColourPathEntry **list, const uint8_t colour[4], ColourPathEntry **out);
// Fills every entry's path in its colour from the head of the list (the colours in the reverse
// order of their first use), through matrix (null: the paths are in device units): 0, 47 when
// the thread is asked to stop, or the painter's error.
int ColourPaths_paint(Engine_Context *ctx, ColourPathEntry *list, const Matrix *matrix, const DrawTarget *target);
void ColourPaths_destroy(ColourPathEntry **list);
