#pragma once
// Form-control boxes in the flow (flow_control.cpp).
#include "displaylist.h"
#include "flow.h"
#include "layoutservices.h"

// Where the items of one control and the controls nested in it stand: how far the outer box
// reaches below its baseline, and the baseline offset and line-box alignment flag its
// vertical-align gives (nested controls share all three).
struct ControlBaseline {
    LayoutUnit descent;
    LayoutUnit offset;
    uint32_t align;
};
// One control's widget item appended to list, at origin x 0 (not placed yet). With box: the control
// is sized from its style (container: the width percentages take; forceWidth > 0: the width it must
// take), aligned on the line's baseline and raised by its vertical-align against parent (the
// style of the element it stands in; null: not on a line, no alignment); *base and *box get where.
// Without box (a control nested in another's element): sized from its own style, standing where
// *base says. LAYOUT_NO_AREA for a node without a control or with a hidden one.
int Layout_makeControlItem(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutStyle *parent, Rect *box,
                           LayoutUnit container, LayoutUnit forceWidth, ControlBaseline *base, BoxList *list);
// The items of the control at node and of the controls nested in its element (not the parts its
// widget places itself, such as a list's options), appended to list; box (may be null): the outer
// control's. LAYOUT_NO_AREA, nothing made, for a hidden input; a control that is not shown makes
// no item and *box gets its place: its style's size, at least one unit square.
int Layout_makeControlItems(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutStyle *parent, Rect *box,
                            LayoutUnit container, LayoutUnit forceWidth, BoxList *list);
// Places the control of entry e. On a line: 0, LAYOUT_NO_ROOM when it belongs on the next line
// (the line already holds something), or an error. Without a line (line null): at the first free
// spot of the flow's room (from the right in right-to-left text), *placed its box (left as it was
// when there is no room or nothing to place).
int Layout_placeControl(FlowState *fs, BoxList *line, const CursorEntry *e, int lineHasContent, int rtl, Rect *placed);
// A control laid out as a block of its own (floated or made a block): placed without a
// line, the flow going on below it.
int Layout_controlBlock(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier);
// The width the control takes (its style's or its own), for intrinsic widths.
LayoutUnit Layout_controlWidth(Layout *L, Edr_Node *node, LayoutStyle *style);

int Layout_drawWidget(void *control, DisplayItem *item, const Matrix *drawing, const DrawContext *dc,
                      const RenderOptions *options);
int Layout_widgetBounds(void *control, DisplayItem *item, Rect *out);
int Layout_hitWidget(int32_t kindWord, struct Edr_Node *node, int32_t x, int32_t y, struct Edr_Node **outNode,
                     Point *outPoint);
