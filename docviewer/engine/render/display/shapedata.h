#pragma once
// Recorded shape data (many small filled or stroked paths in one word buffer) as a display item:
// bounds packed per record at insertion so that partial redraws skip records without decoding.
#include "displaylist.h"

struct Edr_Node;

typedef struct ShapeDataItem {
    DisplayItem head;
    const uint32_t *words; /* the records (the node's shared shape data) */
    size_t count;          /* words */
    Rect bounds;           /* overall bounds from Edr_ShapeData_computeBounds */
} ShapeDataItem;

extern const DisplayItemOps DisplayItem_shapeDataOps;

// Computes every record's bounds (with its stroke) and the overall bounds, then writes each
// record's packed bounds into its reserved word. All records empty: the overall bounds stay
// Rect_emptyBounds and every packed word is 0.
int Edr_ShapeData_computeBounds(Engine_Context *ctx, uint32_t *words, size_t count, Rect *out);
// One record's packed bounds within the overall box (bytes x0, x1, y0, y1, lowest first).
uint32_t Edr_ShapeData_packBounds(const Rect *record, const Rect *overall);
// True when the node is shape data holding the same records.
int Edr_ShapeData_equalsNode(const uint32_t *words, size_t count, const struct Edr_Node *node);

int Edr_ShapeItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                         const DrawContext *dc, const RenderOptions *options, int32_t *detail);
int Edr_ShapeItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                       const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
int Edr_ShapeItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out);
