// One path per colour: see colourpaths.h.
#include "colourpaths.h"

#include <cstring>

#include "edr_types.h"
#include "pal_mem.h"
#include "pal_thread.h"

// All four bytes must agree, so the same red, green and blue with another alpha gets a path of its
// own. A new entry's path is empty, for the caller to fill.
int ColourPaths_get(ColourPathEntry **list, const uint8_t colour[4], ColourPathEntry **out)
{
    *out = nullptr;
    for (ColourPathEntry *e = *list; e; e = e->next)
        if (memcmp(e->colour, colour, 4) == 0) {
            *out = e;
            return 0;
        }
    auto *e = (ColourPathEntry *)Pal_Mem_calloc(1, sizeof(ColourPathEntry));
    if (!e)
        return 1;
    if (Path_create(&e->path, 0x10000) || !e->path) {
        Pal_Mem_free(e);
        return 1;
    }
    memcpy(e->colour, colour, 4);
    // Linked only once the path exists, so every entry in the list has one.
    e->next = *list;
    *list = e;
    *out = e;
    return 0;
}

// One paint object serves all entries and is destroyed on every way out of the loop. An empty list
// draws nothing and gives 0.
int ColourPaths_paint(Engine_Context *, ColourPathEntry *list, const Matrix *matrix, const DrawTarget *target)
{
    RasterPaint *paint = nullptr;
    if (RasterPaint_create(&paint) || !paint)
        return EDR_NO_MEMORY;
    int rc = 0;
    for (ColourPathEntry *e = list; e && !rc; e = e->next) {
        // Asked before each path, so paths already drawn stay on the target when the painting
        // stops.
        if (Pal_Thread_isStopRequested()) {
            rc = EDR_STOPPED;
            break;
        }
        paint->shapeKind = SHAPE_PATH;
        paint->path = RasterPathShape{};
        paint->path.path = e->path;
        paint->path.aaLevel = 3;
        paint->path.matrix = matrix;
        paint->sourceKind = SOURCE_COLOUR;
        paint->colourFormat = 6;
        // Red goes in the lowest byte: 0x12, 0x34, 0x56 gives 0x563412. Alpha is left out here and
        // applied as a constant mask instead.
        paint->colour = (uint32_t)e->colour[0] | (uint32_t)e->colour[1] << 8 | (uint32_t)e->colour[2] << 16;
        const RasterMask mask{MASK_CONSTANT, 0, (intptr_t)e->colour[3], 0};
        RasterPaint_setMask(paint, &mask);
        rc = RasterPaint_draw(paint, nullptr, nullptr, target);
    }
    RasterPaint_destroy(paint);
    return rc;
}

// Leaves the caller's list null, so a second call does nothing.
void ColourPaths_destroy(ColourPathEntry **list)
{
    while (*list) {
        ColourPathEntry *e = *list;
        *list = e->next;
        Path_destroy(e->path);
        Pal_Mem_free(e);
    }
}
