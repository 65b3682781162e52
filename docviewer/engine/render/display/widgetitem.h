#pragma once
// Widget items: the form control attached to the item's node, drawn and measured by layout.
#include "displaylist.h"

int WidgetItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                      const DrawContext *dc, const RenderOptions *options, int32_t *detail);
int WidgetItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                    const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
int WidgetItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out);
