// Shape-data items: replay recorded paths, skipping records outside the drawn window by their
// packed bounds.
#include "shapedata.h"
#include "shapeitems.h"

#include "edr_node.h"
#include "edr_pathlist.h"

#include <cstring>

namespace {

// A stop request is looked at on records 16, 32, 48 and so on, so a list of 15 records or fewer is
// drawn without a poll.
enum { POLL_EVERY = 16 };

} // namespace

// Replays the word stream from its start with one running path state. Reading a record also
// updates that state, so fill and stroke settings carry over to later records, and each record
// must be read in order even when it is not drawn. An unreadable record ends the call with 1,
// leaving the earlier records painted.
int Edr_ShapeItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                         const DrawContext *dc, const RenderOptions *options, int32_t *)
{
    const ShapeDataItem *sd = reinterpret_cast<const ShapeDataItem *>(item);
    Matrix m;
    DisplayItem_deviceMatrix(item, drawing, &m);
    // The window in the records' packed fractions, when it is known to cut the shape.
    bool cull = false;
    uint32_t window = 0;
    // Packed bounds are fractions of the untransformed shape box, so they can be compared with the
    // window only when neither the item nor the drawing has a transform. Otherwise every record is
    // drawn.
    if (visible && !item->matrix && (!drawing || std::memcmp(drawing, Matrix_identity(), sizeof(Matrix)) == 0)) {
        const Rect w{visible->x0 - item->originX, visible->y0 - item->originY, visible->x1 - item->originX,
                     visible->y1 - item->originY};
        const Rect &o = sd->bounds;
        // A window that covers the whole shape would reject nothing, so culling stays off then.
        if (!Rect_isEmpty(&o) && (w.x0 > o.x0 || w.y0 > o.y0 || w.x1 < o.x1 || w.y1 < o.y1)) {
            Rect c = w;
            Rect_intersect(&c, &o);
            if (Rect_isEmpty(&c))
                return 0;
            cull = true;
            // Packed against the same box as the records' own bounds, so the two compare byte by
            // byte.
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
        // Zero means the record carries no bounds and must be drawn. Bytes 0 and 1 are the low and
        // high ends on one axis, 2 and 3 on the other. Touching counts as overlap: a record
        // spanning 10 to 40 is kept for a window starting at 40 and skipped for one starting at
        // 41.
        if (cull && r.reserved) {
            const uint32_t b = r.reserved;
            auto byte = [](uint32_t v, int k) { return (v >> (8 * k)) & 0xFF; };
            if (byte(b, 1) < byte(window, 0) || byte(b, 0) > byte(window, 1) || byte(b, 3) < byte(window, 2) ||
                byte(b, 2) > byte(window, 3))
                continue;
        }
        Path p;
        Edr_PathRecord_view(&r, &p);
        RasterPathShape shape{};
        shape.path = &p;
        shape.aaLevel = aa;
        shape.matrix = &m;
        // Fill goes before stroke so that the outline lies on top when a record has both.
        if (Edr_PathState_hasFill(&st)) {
            shape.mode = PATH_SHAPE_FILL;
            shape.fillRule = (r.flags & EDR_PREC_EVEN_ODD) ? 1 : 0;
            const FillRecord f{FILL_COLOUR, st.fill};
            if (int rc = Render_fillShape(ctx, item, &f, dc->surface->paint, &shape, nullptr, &m,
                                          DisplayItem_effect(item), dc, options))
                return rc;
        }
        if (Edr_PathState_hasStroke(&st)) {
            shape.mode = PATH_SHAPE_STROKE;
            Edr_PathState_strokeStyle(&st, &shape.stroke);
            const FillRecord f{FILL_COLOUR, st.stroke};
            if (int rc = Render_fillShape(ctx, item, &f, dc->surface->paint, &shape, nullptr, &m,
                                          DisplayItem_effect(item), dc, options))
                return rc;
        }
    }
    return 0;
}

// Adds cost[1] for each filled record and cost[2] for each stroked one, ignoring the window: two
// filled records, one of them also stroked, give 2 * cost[1] + cost[2]. An unreadable record just
// ends the sum, and the call still succeeds with what was counted.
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
        if (Edr_PathState_hasFill(&st))
            sum += uint32_t(options->cost[1]);
        if (Edr_PathState_hasStroke(&st))
            sum += uint32_t(options->cost[2]);
    }
    *cost = sum;
    return 0;
}

// Without an item matrix the stored box is the answer, relative to the item's origin. With one,
// every record is measured through the matrix, using the running state. On failure the output is
// left unwritten.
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
        Rect b;
        if (int rc = Edr_PathRecord_bounds(ctx, &r, &st, item->matrix, &b))
            return rc;
        // Records with an empty box add nothing; if all are empty, the result stays
        // Rect_emptyBounds.
        if (!Rect_isEmpty(&b))
            Rect_union(&all, &b);
    }
    *out = all;
    return 0;
}

const DisplayItemOps DisplayItem_shapeDataOps = {Edr_ShapeItem_render, Edr_ShapeItem_cost, Edr_ShapeItem_bounds};
