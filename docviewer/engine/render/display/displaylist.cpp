// The two list passes, the visible area, and the render state with its colour effects.
#include "displaylist.h"
#include "drawcache.h"
#include "layoutservices.h"

#include "engine.h"
#include "pal_mem.h"

#include <cstring>

namespace {

// Paints a chain of display items or adds up its cost, and keeps the per-engine state those items
// draw with. Both passes turn the surface and clips into one document-space area and skip hidden
// items and those whose box misses it. The render state must exist before the drawing cache
// starts, because it holds that cache's lock and flags, and must be freed after the cache stops.
// The layout services are a single table shared by every engine in the process.
DisplayLayoutServices g_layout{};

bool itemMeets(const DisplayItem *item, const Rect *area)
{
    // An item far out at the edge of the coordinate range stays there instead of wrapping
    // round onto the page.
    Rect r = item->box;
    Rect_translateClamped(&r, item->originX, item->originY);
    Rect_intersect(&r, area);
    return !Rect_isEmpty(&r);
}

int32_t toDocument(int64_t device, int32_t unitScale)
{
    // A surface with no scale yields 0 instead of dividing by zero. At 96 pixels to the inch, 96
    // device pixels give 65536 units.
    if (unitScale == 0)
        return 0;
    int64_t v = (device * 65536) / unitScale;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return int32_t(v);
}

// The pass's area: the visible part of the surface intersected with the caller's clip.
bool passArea(const DrawContext *dc, const Matrix *drawing, const Rect *clip, Rect *area)
{
    DrawContext_visibleArea(dc, drawing, area);
    if (clip)
        Rect_intersect(area, clip);
    return !Rect_isEmpty(area);
}

} // namespace

// Copies the table, so the caller's need not outlive the call; null resets every entry to zero.
void DisplayList_setLayoutServices(const DisplayLayoutServices *services)
{
    g_layout = services ? *services : DisplayLayoutServices{};
}

const DisplayLayoutServices *DisplayList_layoutServices(void) { return &g_layout; }

void DrawContext_visibleArea(const DrawContext *dc, const Matrix *drawing, Rect *out)
{
    const Surface *s = dc->surface;
    Rect r{0, 0, s->width, s->height};
    if (dc->clip)
        Rect_intersect(&r, dc->clip);
    if (Rect_isEmpty(&r)) {
        *out = Rect{0, 0, 0, 0};
        return;
    }
    const int32_t u = s->unitScale;
    // With a width of 100, originX 10 and unitScale 96, the x range is -11 to 91 pixels, or -7509
    // to 62122 units. The extra pixel keeps items whose antialiased edge only just reaches the
    // surface.
    Rect d{toDocument(int64_t(r.x0) - dc->originX - 1, u), toDocument(int64_t(r.y0) - dc->originY - 1, u),
           toDocument(int64_t(r.x1) - dc->originX + 1, u), toDocument(int64_t(r.y1) - dc->originY + 1, u)};
    // Under a turn or skew two opposite corners no longer bound the area, so all four are mapped
    // back and enclosed. The identity skips this work and its rounding.
    if (drawing && std::memcmp(drawing, Matrix_identity(), sizeof(Matrix)) != 0) {
        Point c[4];
        Rect_toCorners(&d, c);
        for (Point &p : c)
            Matrix_inverseTransformPoint(&p, p.x, p.y, drawing);
        Rect_includePoints(&d, c, 4, 1);
    }
    *out = d;
}

int DisplayList_render(Engine_Context *ctx, DisplayItem *first, const Rect *clip, const Matrix *drawing,
                       const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    const bool poll = !(options->flags & RENDER_FLAG_NO_STOP_POLL);
    // Polled before the empty-list test, so a pending stop is reported even when there is nothing
    // to paint.
    if (poll) {
        if (int rc = Pal_Thread_isStopRequested())
            return rc;
    }
    if (!first)
        return 0;
    Rect area;
    if (!passArea(dc, drawing, clip, &area))
        return 0;
    // Items paint in chain order, later ones over earlier ones. The stop request is polled again
    // before each item that will be drawn, so a long page can be left midway.
    for (DisplayItem *item = first; item; item = item->next) {
        if ((item->flags & DISPLAY_FLAG_HIDDEN) || !itemMeets(item, &area))
            continue;
        int rc = poll ? Pal_Thread_isStopRequested() : 0;
        if (rc == 0 && item->ops && item->ops->render)
            rc = item->ops->render(ctx, item, &area, drawing, dc, options, detail);
        // A broken item never stops a page; only a stop request does.
        if (rc == PAL_STOP_REQUESTED)
            return rc;
    }
    return 0;
}

int DisplayList_estimateCost(Engine_Context *ctx, DisplayItem *first, const Rect *clip, const Matrix *drawing,
                             const DrawContext *dc, const RenderOptions *options, uint32_t *cost)
{
    *cost = DISPLAY_NULL_LIST_COST;
    // No list at all costs DISPLAY_NULL_LIST_COST, while a list with nothing visible costs 0.
    if (!first)
        return 0;
    Rect area;
    if (!passArea(dc, drawing, clip, &area)) {
        *cost = 0;
        return 0;
    }
    uint32_t sum = 0;
    int rc = 0;
    const uint32_t limit = uint32_t(options->cost[0]);
    for (DisplayItem *item = first; item; item = item->next) {
        if ((item->flags & DISPLAY_FLAG_HIDDEN) || !itemMeets(item, &area) || !item->ops || !item->ops->cost)
            continue;
        uint32_t c = 0;
        if ((rc = item->ops->cost(ctx, item, &area, drawing, dc, options, &c)))
            break;
        sum += c;
        // Past the limit the exact total no longer matters. With a limit of 1000 and costs 600,
        // 500 and 900, the result is 1100 and the third item is never asked.
        if (sum > limit)
            break;
    }
    *cost = sum;
    return rc;
}

RenderState *Render_getState(Engine_Context *ctx)
{
    return ctx ? static_cast<RenderState *>(ctx->displayListDefaults) : nullptr;
}

int Render_createState(Engine_Context *ctx)
{
    // A second call keeps the existing state, since pointers into it may be in use.
    if (ctx->displayListDefaults)
        return 0;
    // Zeroed memory matters: DrawCache_init reads the lock and image-cache flags to see what is
    // already set up.
    auto *st = static_cast<RenderState *>(Pal_Mem_calloc(1, sizeof(RenderState)));
    if (!st)
        return 1;
    Render_buildEdgeTable(1.0, 64, 32, st->lighten);
    st->grey = RasterStage{RasterStage_greyscale, nullptr, nullptr};
    st->light = RasterStage{RasterStage_channelTable, st->lighten, nullptr};
    // The stages point at the table and at the grey stage inside this same record, so the state
    // must not be copied or moved.
    st->lightGrey = RasterStage{RasterStage_channelTable, st->lighten, &st->grey};
    ctx->displayListDefaults = st;
    return 0;
}

void Render_destroyState(Engine_Context *ctx)
{
    if (!ctx)
        return;
    Pal_Mem_free(ctx->displayListDefaults);
    ctx->displayListDefaults = nullptr;
}

// The returned stage lives in the render state and is valid until Render_destroyState.
const RasterStage *Render_getTextEffect(Engine_Context *ctx, int effect)
{
    RenderState *st = Render_getState(ctx);
    if (!st)
        return nullptr;
    switch (effect) {
    case DISPLAY_EFFECT_GREY:
        return &st->grey;
    case DISPLAY_EFFECT_LIGHT:
        return &st->light;
    case DISPLAY_EFFECT_LIGHT_GREY:
        return &st->lightGrey;
    default:
        return nullptr;
    }
}

int DisplayList_initDefaults(Engine_Context *ctx)
{
    int rc = Render_createState(ctx);
    if (!rc)
        rc = DrawCache_init(ctx);
    // Also undoes a partial start; the flags in the state tell the shutdown which pieces were
    // made.
    if (rc)
        DisplayList_finalDefaults(ctx);
    return rc;
}

void DisplayList_finalDefaults(Engine_Context *ctx)
{
    // The cache goes first, because its lock sits inside the state freed next.
    DrawCache_shutdown(ctx);
    Render_destroyState(ctx);
}

void DisplayItem_placedMatrix(const DisplayItem *item, Matrix *out)
{
    *out = item->matrix ? *item->matrix : *Matrix_identity();
    // The origin is added after the matrix, so it is not scaled by it: with a scale of 2 and
    // originX 100, point 10 lands on 120, not 220.
    out->tx += item->originX;
    out->ty += item->originY;
}

// The result is still in document units; the surface's unitScale is not applied here.
void DisplayItem_deviceMatrix(const DisplayItem *item, const Matrix *drawing, Matrix *out)
{
    DisplayItem_placedMatrix(item, out);
    if (drawing)
        Matrix_concat(out, drawing);
}
