#pragma once
// Recorded shape data (many small filled or stroked paths in one word buffer) as a display item:
// bounds packed per record at insertion so that partial redraws skip records without decoding.
#include "displaylist.h"
#include "edr_pathlist.h"

struct Edr_Node;

typedef struct ShapeDataItem {
    DisplayItem head;
    const uint32_t *words; /* the records (the node's shared shape data) */
    size_t count;          /* words */
    Rect bounds;           /* overall bounds from Edr_ShapeData_computeBounds */
} ShapeDataItem;

extern const DisplayItemOps DisplayItem_shapeDataOps;

// Edr_ShapeData_computeBounds, Edr_ShapeData_packBounds and Edr_ShapeData_equalsNode live with
// the records in the core (edr_pathlist.h): a node's packed bounds are written when it is inserted.

int Edr_ShapeItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                         const DrawContext *dc, const RenderOptions *options, int32_t *detail);
int Edr_ShapeItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                       const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
int Edr_ShapeItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out);
