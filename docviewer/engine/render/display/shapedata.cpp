// Shape-data items: replay recorded paths, skipping records outside the drawn window by their
// packed bounds.
#include "shapedata.h"
#include "shapeitems.h"

#include "edr_node.h"
#include "edr_pathlist.h"

#include <cstring>

namespace {

enum { POLL_EVERY = 16 };

// A read-only path over a record's words.
Path viewOf(const Edr_PathRecord &r)
{
    Path p{};
    p.buffer = const_cast<int32_t *>(r.path);
    p.end = p.buffer + r.wordCount;
    p.lastMove = nullptr;
    p.capacity = r.wordCount;
    p.count = r.elementCount;
    p.unitScale = 0x10000;
    p.state = PATH_STATE_LINE;
    return p;
}

StrokeStyle strokeOf(const Edr_PathState &st)
{
    StrokeStyle s{};
    s.flags = int32_t(st.style & 0x7F);
    s.width = st.width;
    s.miterLimit = int32_t((int64_t(st.width) * st.width2) >> 16);
    return s;
}

bool hasFill(const Edr_PathState &st) { return st.fill > 0xFFFFFF; }
bool hasStroke(const Edr_PathState &st) { return st.stroke > 0xFFFFFF; }

int recordBounds(Engine_Context *ctx, const Edr_PathRecord &r, const Edr_PathState &st, Rect *out)
{
    Path p = viewOf(r);
    if (hasStroke(st)) {
        ShapeBounds b{&p, nullptr, 1, strokeOf(st)};
        return Shape_getBounds(ctx, &b, 256, out);
    }
    return Path_getBounds(ctx, &p, out);
}

uint8_t packOne(uint32_t scale, int32_t v, int32_t origin)
{
    const int32_t product = int32_t(uint32_t(scale) * uint32_t(v - origin));
    return product < 0 ? 255 : uint8_t(uint32_t(product) >> 23);
}

uint32_t axisScale(int32_t lo, int32_t hi)
{
    if (hi <= lo)
        return 0;
    return uint32_t(2147483648u / (uint32_t(hi - lo) + 1u));
}

} // namespace

uint32_t Edr_ShapeData_packBounds(const Rect *r, const Rect *o)
{
    const uint32_t sx = axisScale(o->x0, o->x1), sy = axisScale(o->y0, o->y1);
    return uint32_t(packOne(sx, r->x0, o->x0)) | uint32_t(packOne(sx, r->x1, o->x0)) << 8 |
           uint32_t(packOne(sy, r->y0, o->y0)) << 16 | uint32_t(packOne(sy, r->y1, o->y0)) << 24;
}

int Edr_ShapeData_computeBounds(Engine_Context *ctx, uint32_t *words, size_t count, Rect *out)
{
    Rect all = Rect_emptyBounds;
    Edr_PathState st;
    Edr_PathState_initDefault(&st);
    const uint32_t *pos = words, *end = words + count;
    while (pos < end) {
        Edr_PathRecord r;
        if (Edr_PathList_readRecord(&pos, end, &r, &st))
            return 1;
        Rect b;
        if (int rc = recordBounds(ctx, r, st, &b))
            return rc;
        if (!Rect_isEmpty(&b))
            Rect_union(&all, &b);
    }
    pos = words;
    Edr_PathState_initDefault(&st);
    while (pos < end) {
        uint32_t *record = const_cast<uint32_t *>(pos);
        Edr_PathRecord r;
        Edr_PathList_readRecord(&pos, end, &r, &st);
        Rect b;
        recordBounds(ctx, r, st, &b);
        record[1] = Rect_isEmpty(&b) || Rect_isEmpty(&all) ? 0 : Edr_ShapeData_packBounds(&b, &all);
    }
    *out = all;
    return 0;
}

int Edr_ShapeData_equalsNode(const uint32_t *words, size_t count, const Edr_Node *node)
{
    if (Edr_Node_getType(node) != EDR_NODE_SHAPE || !node->u.shape)
        return 0;
    const Edr_SharedShape *s = node->u.shape;
    if (size_t(s->count) != count)
        return 0;
    return Edr_PathList_equal(words, static_cast<const uint32_t *>(s->items), count);
}

int Edr_ShapeItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                         const DrawContext *dc, const RenderOptions *options, int32_t *)
{
    const ShapeDataItem *sd = reinterpret_cast<const ShapeDataItem *>(item);
    Matrix m;
    DisplayItem_deviceMatrix(item, drawing, &m);
    // The window in the records' packed fractions, when it is known to cut the shape.
    bool cull = false;
    uint32_t window = 0;
    if (visible && !item->matrix && (!drawing || std::memcmp(drawing, Matrix_identity(), sizeof(Matrix)) == 0)) {
        const Rect w{visible->x0 - item->originX, visible->y0 - item->originY, visible->x1 - item->originX,
                     visible->y1 - item->originY};
        const Rect &o = sd->bounds;
        if (!Rect_isEmpty(&o) && (w.x0 > o.x0 || w.y0 > o.y0 || w.x1 < o.x1 || w.y1 < o.y1)) {
            Rect c = w;
            Rect_intersect(&c, &o);
            if (Rect_isEmpty(&c))
                return 0;
            cull = true;
            window = Edr_ShapeData_packBounds(&c, &o);
        }
    }
    const bool poll = !(options->flags & RENDER_FLAG_NO_STOP_POLL);
    const int aa = Render_aaLevel(options, 2);
    Edr_PathState st;
    Edr_PathState_initDefault(&st);
    const uint32_t *pos = sd->words, *end = sd->words + sd->count;
    for (int n = 0; pos < end; ++n) {
        if (poll && n % POLL_EVERY == POLL_EVERY - 1)
            if (int rc = Pal_Thread_isStopRequested())
                return rc;
        Edr_PathRecord r;
        if (Edr_PathList_readRecord(&pos, end, &r, &st))
            return 1;
        if (cull && r.reserved) {
            const uint32_t b = r.reserved;
            auto byte = [](uint32_t v, int k) { return (v >> (8 * k)) & 0xFF; };
            if (byte(b, 1) < byte(window, 0) || byte(b, 0) > byte(window, 1) || byte(b, 3) < byte(window, 2) ||
                byte(b, 2) > byte(window, 3))
                continue;
        }
        Path p = viewOf(r);
        RasterPathShape shape{};
        shape.path = &p;
        shape.aaLevel = aa;
        shape.matrix = &m;
        if (hasFill(st)) {
            shape.mode = PATH_SHAPE_FILL;
            shape.fillRule = (r.flags & EDR_PREC_EVEN_ODD) ? 1 : 0;
            const FillRecord f{FILL_COLOUR, st.fill};
            if (int rc = Render_fillShape(ctx, item, &f, dc->surface->paint, &shape, nullptr, &m,
                                          DisplayItem_effect(item), dc, options))
                return rc;
        }
        if (hasStroke(st)) {
            shape.mode = PATH_SHAPE_STROKE;
            shape.stroke = strokeOf(st);
            const FillRecord f{FILL_COLOUR, st.stroke};
            if (int rc = Render_fillShape(ctx, item, &f, dc->surface->paint, &shape, nullptr, &m,
                                          DisplayItem_effect(item), dc, options))
                return rc;
        }
    }
    return 0;
}

int Edr_ShapeItem_cost(Engine_Context *, DisplayItem *item, const Rect *, const Matrix *, const DrawContext *,
                       const RenderOptions *options, uint32_t *cost)
{
    const ShapeDataItem *sd = reinterpret_cast<const ShapeDataItem *>(item);
    uint32_t sum = 0;
    Edr_PathState st;
    Edr_PathState_initDefault(&st);
    const uint32_t *pos = sd->words, *end = sd->words + sd->count;
    while (pos < end) {
        Edr_PathRecord r;
        if (Edr_PathList_readRecord(&pos, end, &r, &st))
            break;
        if (hasFill(st))
            sum += uint32_t(options->cost[1]);
        if (hasStroke(st))
            sum += uint32_t(options->cost[2]);
    }
    *cost = sum;
    return 0;
}

int Edr_ShapeItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out)
{
    const ShapeDataItem *sd = reinterpret_cast<const ShapeDataItem *>(item);
    if (!item->matrix) {
        *out = sd->bounds;
        return 0;
    }
    Rect all = Rect_emptyBounds;
    Edr_PathState st;
    Edr_PathState_initDefault(&st);
    const uint32_t *pos = sd->words, *end = sd->words + sd->count;
    while (pos < end) {
        Edr_PathRecord r;
        if (Edr_PathList_readRecord(&pos, end, &r, &st))
            return 1;
        Path p = viewOf(r);
        Rect b;
        if (hasStroke(st)) {
            ShapeBounds sb{&p, item->matrix, 1, strokeOf(st)};
            if (int rc = Shape_getBounds(ctx, &sb, 256, &b))
                return rc;
        } else if (int rc = Path_getTransformedBounds(ctx, &p, item->matrix, &b)) {
            return rc;
        }
        if (!Rect_isEmpty(&b))
            Rect_union(&all, &b);
    }
    *out = all;
    return 0;
}

const DisplayItemOps DisplayItem_shapeDataOps = {Edr_ShapeItem_render, Edr_ShapeItem_cost, Edr_ShapeItem_bounds};
