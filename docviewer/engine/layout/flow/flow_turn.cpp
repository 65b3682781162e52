// Turning laid-out content about a point, through each item's matrix.
#include "flow_turn.h"

#include "clipitem.h"
#include "geom_rect.h"
#include "layout_item.h"
#include "layout_units.h"
#include "marquee.h"
#include "pal_mem.h"

namespace {

int turnItem(DisplayItem *item, const Matrix &about)
{
    // Clips and moving content keep absolute places of their own that a matrix does not reach.
    if (item->ops == &Layout_clippedOps || item->ops == &DisplayItem_pathClipOps || item->ops == &Layout_marqueeOps)
        return 0;
    Matrix *m = (Matrix *)Pal_Mem_malloc(sizeof *m);
    if (!m)
        return EDR_NO_MEMORY;
    // Content goes through its own matrix, then to its origin, then round the point.
    DisplayItem_placedMatrix(item, m);
    Matrix_concat(m, &about);
    const Rect was = Layout_itemBounds(item);
    Pal_Mem_free((void *)item->matrix);
    item->matrix = m;
    item->originX = 0;
    item->originY = 0;
    if (Rect_isEmpty(&was))
        return 0;
    Rect box = was;
    item->box = *Rect_transformBounds(&box, &about);
    return 0;
}

} // namespace

int Layout_turnList(BoxList *list, const Matrix &turn, int32_t cx, int32_t cy)
{
    Matrix about{turn.a, turn.b, turn.c, turn.d, 0, 0};
    // q' = R (q - c) + c, the translation worked out in 64 bits and kept within the units' range.
    about.tx = Layout_saturate((int64_t)cx - (((int64_t)turn.a * cx + (int64_t)turn.c * cy) >> 16));
    about.ty = Layout_saturate((int64_t)cy - (((int64_t)turn.b * cx + (int64_t)turn.d * cy) >> 16));
    for (BoxLayer *l = list->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next)
            if (turnItem(i, about))
                return EDR_NO_MEMORY;
    return 0;
}
