#pragma once
// Form-control boxes in the flow (flow_control.cpp).
#include "displaylist.h"
#include "flow.h"
#include "layoutservices.h"

// Places the control of entry e on the line: 0, LAYOUT_NO_ROOM when it belongs on the next line
// (the line already holds something), or an error.
int Layout_placeControl(FlowState *fs, BoxList *line, const CursorEntry *e, int lineHasContent, int rtl);
// The width the control takes (its style's or its own), for intrinsic widths.
LayoutUnit Layout_controlWidth(Layout *L, Edr_Node *node, LayoutStyle *style);

int Layout_drawWidget(void *control, DisplayItem *item, const Matrix *drawing, const DrawContext *dc,
                      const RenderOptions *options);
int Layout_widgetBounds(void *control, DisplayItem *item, Rect *out);
int Layout_hitWidget(int32_t kindWord, struct Edr_Node *node, int32_t x, int32_t y, struct Edr_Node **outNode,
                     Point *outPoint);
