// Anchored objects of word-processing documents (pictures, drawings and text boxes that float):
// placed by their anchors and offsets rather than by the flow, with text wrapping round them as
// their kind and wrap side say.
#include "edr_node.h"
#include "edr_style.h"
#include "flow.h"

namespace {

enum {
    PROP_WRAP_SIDE = 140,
    PROP_ANCHOR_X = 141,
    PROP_ANCHOR_Y = 142,

    KIND_FLOAT = 128,
    KIND_SQUARE = 208,   /* wraps by its side */
    KIND_BEHIND = 209,   /* behind the text: cuts nothing */
    KIND_IN_FRONT = 210, /* in front of the text: painted last, cuts nothing */
    KIND_TOP_BOTTOM = 211,
    KIND_TIGHT = 212,

    WRAP_BOTH = 213,
    WRAP_LEFT_ONLY = 214,  /* text on the left only: the cut runs to the far right */
    WRAP_RIGHT_ONLY = 215, /* text on the right only */
    WRAP_LARGEST = 216,

    ANCHOR_PAGE = 217,
    ANCHOR_ORIGIN = 219,
    ANCHOR_ORIGIN2 = 221,

    IN_FRONT_LEVEL = 3 /* above the flow's positioned boxes */
};

bool keptInside(int kind) { return kind == KIND_FLOAT || kind == KIND_SQUARE || kind == KIND_TOP_BOTTOM || kind == KIND_TIGHT; }

} // namespace

int Layout_isAnchoredObject(const LayoutStyleOps *ops, LayoutStyle *style)
{
    int kind = LStyle_keyword(ops, style, PROP_ENGINE_FLOAT_KIND, 0);
    return kind == KIND_FLOAT || (kind >= KIND_SQUARE && kind <= KIND_TIGHT);
}

int Layout_placeAnchoredObject(FlowState *fs, Edr_Node *node, LayoutStyle *style, LayoutUnit xOrigin, LayoutUnit yOrigin)
{
    Layout *L = fs->layout;
    const LayoutStyleOps *ops = L->ops;
    const int kind = LStyle_keyword(ops, style, PROP_ENGINE_FLOAT_KIND, 0);
    LayoutUnit left = LStyle_lengthOr(ops, style, PROP_LEFT, 0, 0);
    LayoutUnit top = LStyle_lengthOr(ops, style, PROP_TOP, 0, 0);
    const LayoutUnit width = LStyle_lengthOr(ops, style, PROP_WIDTH, 0, 0);
    const LayoutUnit height = LStyle_lengthOr(ops, style, PROP_HEIGHT, 0, 0);
    // A leading position node with a pair (stored as x and the upward y) adds to the offsets.
    Edr_Node *first = Edr_Node_getFirstChild(node);
    if (first && Edr_Node_getType(first) == EDR_NODE_STYLE && Edr_Style_getProperty(&first->u.style) == PROP_POSITION &&
        first->u.style.type == EDR_STYLE_PAIR) {
        left = Layout_add(left, (LayoutUnit)first->u.style.v1);
        top = Layout_sub(top, (LayoutUnit)first->u.style.v2);
    }
    const Rect section = fs->section ? fs->section->rect : Rect{fs->contentLeft, LAYOUT_UNBOUNDED_MIN, fs->contentRight, fs->y};
    const int ax = LStyle_keyword(ops, style, PROP_ANCHOR_X, 0), ay = LStyle_keyword(ops, style, PROP_ANCHOR_Y, 0);
    LayoutUnit x = ax == ANCHOR_PAGE ? Layout_add(section.x0, left)
                 : (ax == ANCHOR_ORIGIN || ax == ANCHOR_ORIGIN2) ? Layout_add(xOrigin, left)
                                                                 : xOrigin;
    if (top < 0 && kind != KIND_IN_FRONT)
        top = 0;
    // The flow's y grows upwards: an offset down is a subtraction.
    LayoutUnit y = ay == ANCHOR_PAGE ? Layout_sub(section.y1, top)
                 : (ay == ANCHOR_ORIGIN || ay == ANCHOR_ORIGIN2) ? Layout_sub(yOrigin, top)
                                                                 : yOrigin;
    if (keptInside(kind)) {
        if (x < section.x0)
            x = section.x0;
        else if (Layout_add(x, width) > section.x1)
            x = Layout_sub(section.x1, width) > section.x0 ? Layout_sub(section.x1, width) : section.x0;
        if (y > section.y1)
            y = section.y1;
        else if (section.y0 != LAYOUT_UNBOUNDED_MIN && Layout_sub(y, height) < section.y0)
            y = Layout_add(section.y0, height) < section.y1 ? Layout_add(section.y0, height) : section.y1;
    }
    BoxList *own = BoxList_create();
    if (!own)
        return EDR_NO_MEMORY;
    BoxList *outer = fs->list;
    const Rect outerBounds = fs->bounds;
    fs->list = own;
    fs->bounds = Layout_emptyRect;
    // The pair moves the content from the origin the walk starts at: start it back by the pair.
    LayoutUnit ox = x, oy = y;
    if (first && Edr_Node_getType(first) == EDR_NODE_STYLE && Edr_Style_getProperty(&first->u.style) == PROP_POSITION &&
        first->u.style.type == EDR_STYLE_PAIR) {
        ox = Layout_sub(x, (LayoutUnit)first->u.style.v1);
        oy = Layout_sub(y, (LayoutUnit)first->u.style.v2);
    }
    int rc = Layout_flowAbsoluteContent(fs, style, node, ox, oy, width, 1);
    fs->list = outer;
    fs->bounds = outerBounds;
    if (rc) {
        BoxList_destroyItems(own);
        BoxList_destroy(own);
        return rc;
    }
    Rect placed;
    BoxList_bounds(own, &placed);
    if (!Rect_isEmpty(&placed))
        Layout_uniteRect(&fs->bounds, &placed);
    if (kind == KIND_IN_FRONT)
        BoxList_setStackingLevel(own, IN_FRONT_LEVEL, 1);
    BoxList_mergeFrom(fs->list, own);
    BoxList_destroyItems(own);
    BoxList_destroy(own);
    if (kind == KIND_BEHIND || kind == KIND_IN_FRONT || !fs->map)
        return 0;
    Rect cut{0, Layout_sub(y, height), 0, y};
    const LayoutUnit right = Layout_add(x, width);
    if (kind == KIND_TOP_BOTTOM) {
        cut.x0 = LAYOUT_UNBOUNDED_MIN;
        cut.x1 = LAYOUT_UNBOUNDED_MAX;
    } else {
        switch (LStyle_keyword(ops, style, PROP_WRAP_SIDE, 0)) {
        case WRAP_BOTH:
        case WRAP_LARGEST: cut.x0 = x; cut.x1 = right; break;
        case WRAP_LEFT_ONLY: cut.x0 = x; cut.x1 = LAYOUT_UNBOUNDED_MAX; break;
        case WRAP_RIGHT_ONLY: cut.x0 = LAYOUT_UNBOUNDED_MIN; cut.x1 = right; break;
        default: return 0;
        }
    }
    if (width <= 0 && kind != KIND_TOP_BOTTOM)
        return 0;
    if (height <= 0)
        return 0;
    fs->anchoredCuts = 1;
    int pageTop = SpaceMap_isPageTop(fs->map);
    rc = SpaceMap_cut(fs->map, &cut);
    SpaceMap_setPageTop(fs->map, pageTop);
    return rc;
}
