#pragma once
// Form-control boxes in the flow (flow_control.cpp).
#include "displaylist.h"
#include "flow.h"
#include "layoutservices.h"

// One control's widget item, sized from the style (the container's width for percentages; a
// positive forceWidth is the width it must take) and aligned on the baseline; not placed yet.
// LAYOUT_NO_AREA for a node without a control or with a hidden one.
int Layout_makeControlItem(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutUnit container, LayoutUnit forceWidth,
                           DisplayItem **out);
// The items of the control at node: LAYOUT_NO_AREA when it is not shown.
int Layout_makeControlItems(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutUnit container, LayoutUnit forceWidth,
                            DisplayItem **out);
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
