// Vector content in the flow. A path node among an element's inline content is painted as its
// style's paint mode says (engine slot 125): filled in the text colour or with the gradient of
// slot 109, stroked in the stroke colour of slot 127 with the stroke of slots 128 to 133, or both,
// the fill under the stroke. The path keeps its own coordinates (y up from the baseline); on the
// line its left edge stands at the flow's current x and the line grows to hold it.
#include "flow_path.h"

#include <cstring>

#include "fixedmath.h"
#include "layout_item.h"
#include "layout_style.h"
#include "pal_mem.h"
#include "path.h"
#include "shapeitems.h"

namespace {

enum {
    RETRY_LIMIT = 50,               /* an entry that never fits stays on its line after this many tries */
    STROKE_DEFAULT_WIDTH = 655,     /* 0.01 inch */
    STROKE_DEFAULT_SIZE_A = 3276,   /* an arrowhead's half width: 0.05 inch */
    STROKE_DEFAULT_SIZE_B = 6553,   /* its length: 0.1 inch */
    STROKE_MITER_LIMIT = 10 << 16,  /* as the positioned pages' shapes */
    KW_JOIN_BEVEL = 202,
    KW_ROUND = 203,
    KW_DECORATION_ARROW = 205,
    GRADIENT_WORD_KIND = 2,         /* the record's header words: kind, geometry, flag */
    GRADIENT_WORD_GEOMETRY = 3,
    GRADIENT_WORD_FLAG = 7,
    GRADIENT_WORD_COUNT = 8,
    GRADIENT_WORD_STOPS = 9,
    GRADIENT_STOPS_MAX = 20,
    GRADIENT_KIND_LINEAR = 0,
    GRADIENT_KIND_RADIAL_XY = 1,    /* radius scaled by the box's width across and height up */
    GRADIENT_KIND_RADIAL = 2,       /* radius scaled by the larger of the two both ways */
    GRADIENT_KIND_RINGS = 3         /* rectangular rings about a centre, half extents across and up */
};

// A vector item: the display's shape record with its own paint record, freed as one block.
struct VectorBlock {
    ShapeItem shape; /* must stay first */
    ShapeMode mode;
};

int capOf(int keyword)
{
    switch (keyword) {
    case KW_SQUARE: return STROKE_CAP_SQUARE;
    case KW_ROUND: return STROKE_CAP_ROUND;
    case KW_DECORATION_ARROW: return STROKE_CAP_ARROW;
    default: return STROKE_CAP_BUTT;
    }
}

// The paint record of a stroke (stroke set) or a fill under style.
ShapeMode paintRecord(const Layout *L, LayoutStyle *style, int stroke)
{
    ShapeMode m{};
    if (!stroke) {
        m.mode = SHAPE_MODE_FILL;
        const int rule = LStyle_keyword(L->ops, style, PATH_PROP_FILL_RULE, PATH_FILL_RULE_DEFAULT);
        m.fillRule = rule == PATH_FILL_RULE_DEFAULT ? 0 : 1;
        return m;
    }
    m.mode = SHAPE_MODE_STROKE;
    StrokeStyle &s = m.stroke;
    s.width = LStyle_lengthOr(L->ops, style, PATH_PROP_STROKE_WIDTH, 0, STROKE_DEFAULT_WIDTH);
    const int join = LStyle_keyword(L->ops, style, PATH_PROP_STROKE_JOIN, 0);
    int flags = STROKE_FLAG_MIN_PIXEL;
    flags |= (join == KW_JOIN_BEVEL ? STROKE_JOIN_BEVEL : join == KW_ROUND ? STROKE_JOIN_ROUND : STROKE_JOIN_MITER)
             << STROKE_JOIN_SHIFT;
    flags |= capOf(LStyle_keyword(L->ops, style, PATH_PROP_STROKE_START, 0)) << STROKE_START_CAP_SHIFT;
    flags |= capOf(LStyle_keyword(L->ops, style, PATH_PROP_STROKE_END, 0)) << STROKE_END_CAP_SHIFT;
    s.flags = flags;
    s.miterLimit = STROKE_MITER_LIMIT;
    s.arrowHalfWidth = LStyle_lengthOr(L->ops, style, PATH_PROP_STROKE_SIZE_A, 0, STROKE_DEFAULT_SIZE_A);
    s.arrowLength = LStyle_lengthOr(L->ops, style, PATH_PROP_STROKE_SIZE_B, 0, STROKE_DEFAULT_SIZE_B);
    s.dash = nullptr;
    return m;
}

int isHidden(const Layout *L, LayoutStyle *style)
{
    const int v = LStyle_keyword(L->ops, style, PROP_VISIBILITY, KW_VISIBLE);
    return v == KW_HIDDEN || v == KW_COLLAPSE;
}

// 16.16 product, saturating.
int32_t mul16(int64_t a, int64_t b) { return Layout_saturate(a * b / 65536); }

// The matrix of a linear gradient at angle degrees (y up, anticlockwise from the x axis) over box:
// the ramp runs from the box corner the direction starts from, across the box's extent along it.
Matrix linearMatrix(const Rect &box, int32_t degrees)
{
    const int64_t w = (int64_t)box.x1 - box.x0, h = (int64_t)box.y1 - box.y0;
    const int64_t cs = Fixed_sinDeg(90 - degrees), sn = Fixed_sinDeg(degrees);
    const int64_t along = (w * (cs < 0 ? -cs : cs) + h * (sn < 0 ? -sn : sn)) / 65536;
    const int64_t across = (w * (sn < 0 ? -sn : sn) + h * (cs < 0 ? -cs : cs)) / 65536;
    Matrix m;
    m.a = mul16(4 * along, cs);
    m.b = mul16(4 * along, sn);
    m.c = mul16(-4 * across, sn);
    m.d = mul16(4 * across, cs);
    m.tx = cs >= 0 ? box.x0 : box.x1; /* the corner with the least projection on the direction */
    m.ty = sn >= 0 ? box.y0 : box.y1;
    return m;
}

// The angle of the gradient line (x0, y0) to (x1, y1), in box units with y counted down from the
// box's top: a horizontal line 0 or 180 degrees by its direction, a vertical one -90 or 90, any
// other the negated whole-degree direction of the line, turned a quarter unless flagged. The
// direction, not the slope alone: a line and its reverse have one slope but opposite ramps, as
// the presentation programs draw them (top-right to bottom-left shades from the top left corner,
// bottom-left to top-right from the bottom left one).
int32_t lineAngle(const int32_t *geo, int flagged)
{
    const int64_t dx = (int64_t)geo[2] - geo[0], dy = (int64_t)geo[3] - geo[1];
    if (dy == 0)
        return dx >= 0 ? 0 : 180;
    if (dx == 0)
        return dy > 0 ? -90 : 90;
    const int32_t slope = Layout_saturate(dy * 65536 / dx);
    const int32_t direction = Fixed_atanDeg(slope) + (dx < 0 ? 180 : 0);
    return -direction + (flagged ? 0 : 90);
}

} // namespace

int Layout_makeGradientFill(const void *gradient, const Rect *box, uintptr_t *fill)
{
    *fill = 0;
    const uint32_t *g = static_cast<const uint32_t *>(gradient);
    if (!g || Rect_isEmpty(box))
        return 0;
    uint32_t count = g[GRADIENT_WORD_COUNT];
    if (count > GRADIENT_STOPS_MAX)
        count = GRADIENT_STOPS_MAX;
    if (count < 1)
        return 0;
    // The ramp's stops: positions 0 to 255 (the record keeps 16.16 from 0 to 1), colour words.
    int32_t stops[1 + 2 * GRADIENT_STOPS_MAX];
    stops[0] = (int32_t)count;
    int transparent = 0;
    for (uint32_t i = 0; i < count; i++) {
        int64_t pos = (int32_t)g[GRADIENT_WORD_STOPS + 2 * i];
        pos = pos < 0 ? 0 : pos > 0x10000 ? 0x10000 : pos;
        uint8_t rgba[4];
        memcpy(rgba, &g[GRADIENT_WORD_STOPS + 2 * i + 1], 4);
        stops[1 + 2 * i] = (int32_t)(pos * 255 / 0x10000);
        stops[2 + 2 * i] = (int32_t)Layout_colourWord(rgba);
        if (rgba[3] != 255)
            transparent = 1;
    }
    Gradient *fillRecord = (Gradient *)Pal_Mem_calloc(1, sizeof *fillRecord);
    if (!fillRecord)
        return EDR_NO_MEMORY;
    if (GradientRamp_createBitmap(&fillRecord->ramp, stops, 0) || !fillRecord->ramp) {
        Pal_Mem_free(fillRecord);
        return EDR_NO_MEMORY;
    }
    fillRecord->transparent = transparent;
    const int64_t w = (int64_t)box->x1 - box->x0, h = (int64_t)box->y1 - box->y0;
    const int32_t *geo = reinterpret_cast<const int32_t *>(g + GRADIENT_WORD_GEOMETRY);
    const int32_t kind = (int32_t)g[GRADIENT_WORD_KIND];
    // The default: a linear ramp from the box's left edge to its right.
    fillRecord->kind = GRADIENT_LINEAR;
    fillRecord->matrix = Matrix{Layout_saturate(4 * w), 0, 0, Layout_saturate(4 * h), box->x0, box->y0};
    if (kind == GRADIENT_KIND_LINEAR) {
        fillRecord->matrix = linearMatrix(*box, lineAngle(geo, g[GRADIENT_WORD_FLAG] != 0));
    } else if (kind == GRADIENT_KIND_RADIAL_XY || kind == GRADIENT_KIND_RADIAL) {
        const int64_t big = w > h ? w : h;
        const int64_t rx = (int64_t)geo[2] * (kind == GRADIENT_KIND_RADIAL ? big : w) / 65536;
        const int64_t ry = (int64_t)geo[2] * (kind == GRADIENT_KIND_RADIAL ? big : h) / 65536;
        const int64_t cx = box->x0 + (int64_t)geo[0] * w / 65536, cy = box->y1 - (int64_t)geo[1] * h / 65536;
        fillRecord->kind = GRADIENT_RADIAL;
        fillRecord->matrix = Matrix{Layout_saturate(4 * rx), 0, 0, Layout_saturate(4 * ry), Layout_saturate(cx - rx),
                                    Layout_saturate(cy - ry)};
    } else if (kind == GRADIENT_KIND_RINGS) {
        // The Office agents' shaded fills from a point out: rings as wide and as high as the box
        // allows, the ramp's start at the centre (the rectangular ramp's origin) and its end at
        // the half extents, the ring beyond mirrored.
        const int64_t rx = (int64_t)geo[2] * w / 65536, ry = (int64_t)geo[3] * h / 65536;
        const int64_t cx = box->x0 + (int64_t)geo[0] * w / 65536, cy = box->y1 - (int64_t)geo[1] * h / 65536;
        // Flagged rings keep one inset from every side of a box that is not square.
        fillRecord->kind = g[GRADIENT_WORD_FLAG] ? GRADIENT_RECTANGULAR_INSET : GRADIENT_RECTANGULAR;
        fillRecord->matrix = Matrix{Layout_saturate(4 * rx), 0, 0, Layout_saturate(4 * ry), Layout_saturate(cx),
                                    Layout_saturate(cy)};
    }
    *fill = reinterpret_cast<uintptr_t>(fillRecord);
    return 0;
}

void Layout_freeGradientFill(uintptr_t fill)
{
    Gradient *g = reinterpret_cast<Gradient *>(fill);
    if (!g)
        return;
    Bitmap_destroy(g->ramp);
    Pal_Mem_free(g);
}

int VectorItem_create(Engine_Context *ctx, DisplayItem **out, Edr_Node *node, int hidden, const ShapeMode *mode,
                      const void *gradient, const uint8_t colour[4])
{
    *out = nullptr;
    if (!node || Edr_Node_getType(node) != EDR_NODE_PATH || !node->u.path)
        return 0;
    VectorBlock *v = (VectorBlock *)Pal_Mem_calloc(1, sizeof *v);
    if (!v)
        return EDR_NO_MEMORY;
    DisplayItem *item = &v->shape.head;
    item->ops = &DisplayItem_shapeOps;
    item->flags = ITEM_FLAG_FOCUS_CANDIDATE | (hidden ? ITEM_FLAG_HIDDEN : 0);
    item->node = node;
    v->mode = *mode;
    v->shape.mode = &v->mode;
    v->shape.path = node->u.path;
    int rc = ShapeItem_bounds(ctx, item, &item->box);
    if (!rc && gradient) {
        uintptr_t fill = 0;
        rc = Layout_makeGradientFill(gradient, &item->box, &fill);
        if (!rc && fill) {
            v->shape.fill = FillRecord{FILL_GRADIENT, fill};
            item->flags |= ITEM_FLAG_OWNS_PICTURE;
        }
    } else if (!rc) {
        v->shape.fill = FillRecord{FILL_COLOUR, Layout_colourWord(colour)};
    }
    if (rc) {
        VectorItem_destroy(item);
        return rc;
    }
    *out = item;
    return 0;
}

int VectorItem_forPaint(Layout *L, DisplayItem **out, Edr_Node *node, LayoutStyle *style, int property)
{
    *out = nullptr;
    const ShapeMode mode = paintRecord(L, style, property == PATH_PROP_STROKE_COLOUR);
    uint8_t colour[4] = {0, 0, 0, 255};
    const void *gradient = nullptr;
    if (property == PATH_PROP_GRADIENT) {
        const Edr_StyleValue *v = L->ops->value(style, PATH_PROP_GRADIENT);
        if (!v || v->type != PATH_STYLE_GRADIENT || !v->v1)
            return 0; /* nothing to fill with */
        gradient = reinterpret_cast<const void *>(v->v1);
    } else {
        LStyle_colour(L->ops, style, property, colour);
    }
    return VectorItem_create(L->ctx, out, node, isHidden(L, style), &mode, gradient, colour);
}

DisplayItem *VectorItem_destroy(DisplayItem *item)
{
    if (!item)
        return nullptr;
    return Layout_destroyItem(item); /* frees an owned gradient fill too */
}

int Layout_pathItems(Layout *L, Edr_Node *node, LayoutStyle *style, DisplayItem **stroke, DisplayItem **fill)
{
    *stroke = *fill = nullptr;
    const int mode = LStyle_keyword(L->ops, style, PATH_PROP_PAINT_MODE, 0);
    int rc = 0;
    if (mode == PATH_PAINT_STROKE || mode == PATH_PAINT_FILL_STROKE || mode == PATH_PAINT_GRADIENT_STROKE)
        rc = VectorItem_forPaint(L, stroke, node, style, PATH_PROP_STROKE_COLOUR);
    if (!rc && (mode == PATH_PAINT_FILL || mode == PATH_PAINT_FILL_STROKE))
        rc = VectorItem_forPaint(L, fill, node, style, PROP_COLOR);
    else if (!rc && (mode == PATH_PAINT_GRADIENT || mode == PATH_PAINT_GRADIENT_STROKE))
        rc = VectorItem_forPaint(L, fill, node, style, PATH_PROP_GRADIENT);
    if (rc) {
        *stroke = VectorItem_destroy(*stroke);
        return rc;
    }
    for (DisplayItem **p : {stroke, fill})
        if (*p && ((*p)->box.x0 >= (*p)->box.x1 || (*p)->box.y0 >= (*p)->box.y1))
            *p = VectorItem_destroy(*p);
    return 0;
}

int Layout_inlinePath(FlowState *fs, BoxList *line, CursorEntry *e, int lineHasContent, int *endsLine)
{
    *endsLine = 0;
    DisplayItem *stroke = nullptr, *fill = nullptr;
    int rc = Layout_pathItems(fs->layout, e->node, e->style, &stroke, &fill);
    if (rc || (!stroke && !fill))
        return rc;
    // The stroke reaches past the fill by half its width: it decides the path's place.
    DisplayItem *lead = stroke ? stroke : fill;
    const LayoutUnit width = Layout_sub(lead->box.x1, lead->box.x0);
    const LayoutUnit free = Layout_sub(fs->lineRight, fs->lineLeft);
    if (free < width) {
        if (lineHasContent && e->repeat < RETRY_LIMIT) {
            e->repeat++;
            VectorItem_destroy(stroke);
            VectorItem_destroy(fill);
            return LAYOUT_NO_ROOM; /* the path starts the next line */
        }
        *endsLine = 1; /* it stays on this line and ends it */
    }
    const LayoutUnit originX = Layout_sub(fs->lineLeft, lead->box.x0);
    fs->lineLeft = Layout_add(fs->lineLeft, width);
    // The fill first, so that the stroke paints over it; both from the same origin, raised or
    // lowered together with the inline elements the path stands in.
    const BoxLayer *layer = line->current;
    DisplayItem **mark = line->current->tail;
    for (DisplayItem *item : {fill, stroke}) {
        if (!item)
            continue;
        item->originX = originX;
        item->originY = 0;
        BoxList_append(line, item);
    }
    return Layout_placeInlineBox(fs, e, line, layer, mark, lead->box);
}

LayoutUnit Layout_pathWidth(Layout *L, Edr_Node *node, LayoutStyle *style)
{
    DisplayItem *stroke = nullptr, *fill = nullptr;
    if (Layout_pathItems(L, node, style, &stroke, &fill))
        return 0;
    const DisplayItem *lead = stroke ? stroke : fill;
    const LayoutUnit width = lead ? Layout_sub(lead->box.x1, lead->box.x0) : 0;
    VectorItem_destroy(stroke);
    VectorItem_destroy(fill);
    return width;
}
