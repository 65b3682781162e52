#pragma once
// Vector content in the flow (flow_path.cpp): a path node met among an element's inline content
// becomes a fill item and a stroke item as its paint mode says (engine slot 125), placed on the
// line like an unbreakable word; gradient fills of boxes and shapes.
#include "flow.h"

struct Path;

enum {
    PATH_PROP_GRADIENT = 109,
    PATH_PROP_PAINT_MODE = 125,
    PATH_PROP_FILL_RULE = 126,
    PATH_PROP_STROKE_COLOUR = 127,
    PATH_PROP_STROKE_WIDTH = 128,
    PATH_PROP_STROKE_JOIN = 129,
    PATH_PROP_STROKE_START = 130,
    PATH_PROP_STROKE_END = 131,
    PATH_PROP_STROKE_SIZE_A = 132,
    PATH_PROP_STROKE_SIZE_B = 133,

    PATH_PAINT_FILL = 194,
    PATH_PAINT_GRADIENT = 195,
    PATH_PAINT_STROKE = 196,
    PATH_PAINT_FILL_STROKE = 197,
    PATH_PAINT_GRADIENT_STROKE = 198,
    PATH_FILL_RULE_DEFAULT = 199, /* non-zero winding; any other keyword: even-odd */

    PATH_STYLE_GRADIENT = 15      /* the style value type of a gradient record */
};

// The paint record of a vector item: fill or stroke, with the fill rule or the stroke's
// description (the display's ShapeMode).
struct ShapeMode;
struct Gradient;

// A vector-shape item of node's path painted with mode: with a gradient record (the style value's,
// read as its words) a gradient fill made for the item's box, else the colour. hidden: the item
// is laid out but not drawn. 0, 1 (memory) or the bounds routine's error; *out null on failure.
int VectorItem_create(Engine_Context *ctx, DisplayItem **out, Edr_Node *node, int hidden, const ShapeMode *mode,
                      const void *gradient, const uint8_t colour[4]);
// The item for one paint of the path node under style: property 127 strokes in the stroke colour,
// 29 fills in the text colour, 109 fills with the gradient.
int VectorItem_forPaint(Layout *L, DisplayItem **out, Edr_Node *node, LayoutStyle *style, int property);
DisplayItem *VectorItem_destroy(DisplayItem *item);

// The stroke and fill items the path node's paint mode asks for; an item whose box is empty is
// dropped (its output null).
int Layout_pathItems(Layout *L, Edr_Node *node, LayoutStyle *style, DisplayItem **stroke, DisplayItem **fill);
// The path on the line at the flow's current x: 0, an error, or LAYOUT_NO_ROOM when the entry is
// to be pushed back to start the next line (an entry retried 50 times stays and ends its line:
// endsLine set).
int Layout_inlinePath(FlowState *fs, BoxList *line, CursorEntry *e, int lineHasContent, int *endsLine);
// The width the path's items take on a line (0 when it paints nothing).
LayoutUnit Layout_pathWidth(Layout *L, Edr_Node *node, LayoutStyle *style);

// A gradient fill (FillRecord kind 1) for box from a gradient record's words; its ramp and record
// are freed with Layout_freeGradientFill. The record's kind: 0 linear along its line, 1 radial with
// its radius scaled by the box's width across and height up, 2 radial scaled by the larger side,
// 3 rectangular rings about its centre with their own half extents across and up (geometry in box
// units, y down from the box's top).
int Layout_makeGradientFill(const void *gradient, const Rect *box, uintptr_t *fill);
void Layout_freeGradientFill(uintptr_t fill);
