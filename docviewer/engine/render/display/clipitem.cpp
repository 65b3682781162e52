// Items drawn through a clip path (see clipitem.h).
#include "clipitem.h"

#include "bitmap.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "shapeitems.h"
#include "surface.h"

#include <cstring>

namespace {

// Shows an item through a path by drawing it into a picture and then filling the path with that
// picture. PathClipItem_initPlaced stores the routine table, the path's bounds and a box cut to
// them, and the list passes later reach clipRender through that table. Rendering narrows the work
// to a device rectangle, seeds the picture from the target's pixels, draws the inner item there
// and paints the result back with the target surface's shared paint record. The clip item holds
// bare pointers to its inner item, path and matrix, so these must live as long as it does.
int32_t clamp32(int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// r moved by (dx, dy), each side kept inside 32 bits.
Rect shifted(Rect r, int64_t dx, int64_t dy)
{
    return *Rect_translateClamped(&r, dx, dy);
}

// The absolute box of an item: its box moved by its origin.
Rect absoluteBox(const DisplayItem *item)
{
    if (Rect_isEmpty(&item->box))
        return Rect{0, 0, 0, 0};
    return shifted(item->box, item->originX, item->originY);
}

// Document rectangle to device pixels through the drawing matrix, widened to whole pixels and
// by one more for the antialiased edge, inside the surface and the target's clip.
Rect deviceArea(const Rect &doc, const Matrix *drawing, const DrawContext *dc)
{
    Rect d = doc;
    if (drawing)
        Rect_transformBounds(&d, drawing);
    const int64_t u = dc->surface->unitScale;
    // Rounds towards minus infinity; integer division truncates towards zero, so negative values
    // take their own branch. At unitScale 96, v = -1000 gives p = -96000, which becomes -2 rather
    // than -1, and one more pixel is then taken off.
    auto down = [u](int32_t v, int32_t origin) {
        int64_t p = int64_t(v) * u;
        p = (p >= 0 ? p / 65536 : -((-p + 65535) / 65536)) + origin - 1;
        return clamp32(p);
    };
    // The mirror of down, rounding towards plus infinity: at unitScale 96, v = 100000 gives
    // 146.48, so 147, plus the one-pixel margin 148 before the origin is added.
    auto up = [u](int32_t v, int32_t origin) {
        int64_t p = int64_t(v) * u;
        p = (p >= 0 ? (p + 65535) / 65536 : -(-p / 65536)) + origin + 1;
        return clamp32(p);
    };
    Rect out{down(d.x0, dc->originX), down(d.y0, dc->originY), up(d.x1, dc->originX), up(d.y1, dc->originY)};
    const Rect all{0, 0, dc->surface->width, dc->surface->height};
    Rect_intersect(&out, &all);
    if (dc->clip)
        Rect_intersect(&out, dc->clip);
    return out;
}

// Copies the device rectangle r of the surface into the picture (rows counted from the bottom).
void copyOut(const Surface *s, const Rect &r, Bitmap *b)
{
    const int32_t bpp = Pal_Bitmap_bytesPerPixel(int(s->format));
    const uint8_t *pixels = Surface_pixels(s);
    for (int32_t y = r.y0; y < r.y1; y++) {
        const uint8_t *from = pixels + size_t(s->height - 1 - y) * size_t(s->stride) + size_t(r.x0) * bpp;
        uint8_t *to = b->pixels + size_t(r.y1 - 1 - y) * b->stride;
        std::memcpy(to, from, size_t(r.x1 - r.x0) * bpp);
    }
}

// The path's bounds in absolute document units.
Rect placedBounds(const PathClipItem *c)
{
    return shifted(c->bounds, c->head.originX, c->head.originY);
}

int innerRender(Engine_Context *ctx, PathClipItem *c, const Rect *visible, const Matrix *drawing, const DrawContext *dc,
                const RenderOptions *options, int32_t *detail)
{
    DisplayItem *in = c->inner;
    // A colour effect set on the clipped item since applies to what it draws.
    in->flags = (in->flags & ~(uint32_t)DISPLAY_EFFECT_MASK) | (c->head.flags & DISPLAY_EFFECT_MASK);
    Rect area = *visible;
    const Rect bounds = placedBounds(c);
    Rect_intersect(&area, &bounds);
    return in->ops->render(ctx, in, &area, drawing, dc, options, detail);
}

int clipRender(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing, const DrawContext *dc,
               const RenderOptions *options, int32_t *detail)
{
    PathClipItem *c = reinterpret_cast<PathClipItem *>(item);
    DisplayItem *in = c->inner;
    // An empty path leaves empty bounds, so it ends here with nothing drawn and no error.
    if (!in || !in->ops || !in->ops->render || !c->path || Rect_isEmpty(&c->bounds))
        return 0;
    Rect docArea = placedBounds(c);
    const Rect innerBox = absoluteBox(in);
    Rect_intersect(&docArea, &innerBox);
    if (Rect_isEmpty(&docArea))
        return 0;
    const Rect dev = deviceArea(docArea, drawing, dc);
    if (Rect_isEmpty(&dev))
        return 0;
    const int64_t w = int64_t(dev.x1) - dev.x0, h = int64_t(dev.y1) - dev.y0;
    Surface *target = dc->surface;
    // The product is taken in 64 bits. An area of 2048 by 2048 is exactly the limit and still gets
    // a picture.
    if (w * h > PATH_CLIP_MAX_PIXELS) {
        // Too large a picture: cut to the rectangle instead.
        DrawContext narrowed = *dc;
        // dev has already been cut to the caller's clip, so replacing that clip can only narrow
        // the drawing. The path's curved or slanted edges are lost on this route.
        narrowed.clip = &dev;
        return innerRender(ctx, c, visible, drawing, &narrowed, options, detail);
    }
    Bitmap *picture = nullptr;
    int rc = Bitmap_create(&picture, int32_t(w), int32_t(h), target->format, target->unitScale);
    if (rc)
        return rc;
    // Must come before the inner item draws: pixels it leaves alone are painted back too, and have
    // to match what the target already shows.
    copyOut(target, dev, picture);
    Surface *off = nullptr;
    rc = Surface_createForBitmap(ctx, &off, picture);
    if (!rc) {
        DrawContext odc = *dc;
        odc.surface = off;
        odc.clip = nullptr;
        // Moves the origin so that device pixel (dev.x0, dev.y0) becomes the picture's (0, 0).
        // With an origin of 100 and dev.x0 = 40 the new origin is 60, so what fell on pixel 130 of
        // the target falls on 90 of the picture.
        odc.originX = dc->originX - dev.x0;
        odc.originY = dc->originY - dev.y0;
        rc = innerRender(ctx, c, visible, drawing, &odc, options, detail);
        Surface_destroy(off);
    }
    // If the inner item failed or was stopped, the half-drawn picture is dropped and the target
    // keeps its pixels.
    if (!rc) {
        Matrix placed;
        // The path goes through the clip item's own matrix and origin, not the inner item's, which
        // may differ.
        DisplayItem_deviceMatrix(&c->head, drawing, &placed);
        RasterPaint *paint = target->paint;
        paint->shapeKind = SHAPE_PATH;
        paint->path = RasterPathShape{};
        paint->path.path = c->path;
        paint->path.aaLevel = Render_aaLevel(options, 2);
        paint->path.matrix = &placed;
        paint->path.mode = PATH_SHAPE_FILL;
        paint->path.fillRule = c->fillRule;
        paint->sourceKind = SOURCE_BITMAP;
        paint->sourceBitmap = picture;
        // The picture's place is given relative to the surface origin, undoing the shift made for
        // the off-screen target.
        paint->sourceX = dev.x0 - dc->originX;
        paint->sourceY = dev.y0 - dc->originY;
        const RasterMask opaque{MASK_CONSTANT, 0, 255, 0};
        RasterPaint_setMask(paint, &opaque);
        DrawContext inside = *dc;
        inside.clip = &dev;
        rc = RasterPaint_draw(paint, nullptr, nullptr, &inside);
        // The paint record belongs to the surface and outlives this call, so it must not keep
        // pointing at the picture freed next.
        paint->sourceBitmap = nullptr;
    }
    Bitmap_destroy(picture);
    return rc;
}

int clipCost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing, const DrawContext *dc,
             const RenderOptions *options, uint32_t *cost)
{
    DisplayItem *in = reinterpret_cast<PathClipItem *>(item)->inner;
    *cost = 0;
    // A missing inner item or cost routine counts as zero, leaving only the fill's share.
    int rc = in && in->ops && in->ops->cost ? in->ops->cost(ctx, in, visible, drawing, dc, options, cost) : 0;
    // The path's own fill on top.
    *cost += uint32_t(options->cost[1]);
    return rc;
}

// Reports the box relative to the item's origin; callers add the origin themselves for an absolute
// one.
int clipBounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    *out = item->box;
    return 0;
}

} // namespace

const DisplayItemOps DisplayItem_pathClipOps = {clipRender, clipCost, clipBounds};

int PathClipItem_init(Engine_Context *ctx, PathClipItem *item, DisplayItem *inner, const Path *path, int32_t fillRule)
{
    return PathClipItem_initPlaced(ctx, item, inner, path, fillRule, nullptr, 0, 0);
}

int PathClipItem_initPlaced(Engine_Context *ctx, PathClipItem *item, DisplayItem *inner, const Path *path,
                            int32_t fillRule, const Matrix *matrix, int32_t x, int32_t y)
{
    std::memset(item, 0, sizeof *item);
    item->head.ops = &DisplayItem_pathClipOps;
    item->head.matrix = matrix;
    item->head.originX = x;
    item->head.originY = y;
    item->inner = inner;
    item->path = path;
    item->fillRule = fillRule;
    Rect bounds{0, 0, 0, 0};
    // A failure to get the bounds is treated like an empty path: the item is still valid, draws
    // nothing, and the call returns 0.
    if (path && !Path_isEmpty(path) && Path_getTransformedBounds(ctx, path, matrix, &bounds))
        bounds = Rect{0, 0, 0, 0};
    if (Rect_isEmpty(&bounds))
        bounds = Rect{0, 0, 0, 0};
    item->bounds = bounds;
    if (inner) {
        item->head.node = inner->node;
        item->head.flags = inner->flags;
        // The inner item's box inside the path's bounds, relative to the origin.
        Rect box = absoluteBox(inner);
        if (!Rect_isEmpty(&box))
            box = shifted(box, -int64_t(x), -int64_t(y));
        Rect_intersect(&box, &bounds);
        item->head.box = Rect_isEmpty(&box) ? Rect{0, 0, 0, 0} : box;
    }
    return 0;
}
