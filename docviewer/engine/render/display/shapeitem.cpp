// Vector-shape items and the fill painter shared with boxes.
#include "gradient.h"
#include "imageitems.h"
#include "shapeitems.h"

namespace {

// The shape borrows the item's path and the caller's matrix by pointer, so both must outlive it. A
// missing mode, or one that is neither fill nor stroke, returns an error with the shape only
// partly set, so callers must not draw it then.
int prepareShape(const ShapeItem *item, const Matrix *m, int aa, RasterPathShape *shape)
{
    *shape = RasterPathShape{};
    shape->path = item->path;
    shape->aaLevel = aa;
    shape->matrix = m;
    if (!item->mode)
        return DISPLAY_ERR_BAD_MODE;
    if (item->mode->mode == SHAPE_MODE_FILL) {
        shape->mode = PATH_SHAPE_FILL;
        shape->fillRule = item->mode->fillRule;
    } else if (item->mode->mode == SHAPE_MODE_STROKE) {
        shape->mode = PATH_SHAPE_STROKE;
        shape->stroke = item->mode->stroke;
    } else {
        return DISPLAY_ERR_BAD_MODE;
    }
    return 0;
}

} // namespace

// The path goes into the paint before the fill kind is looked at, so the gradient and pattern
// painters find it there. An unknown kind draws nothing and still returns 0.
int Render_fillShape(Engine_Context *ctx, DisplayItem *item, const FillRecord *fill, RasterPaint *paint,
                     const RasterPathShape *shape, int32_t *detail, const Matrix *matrix, int effect,
                     const DrawContext *dc, const RenderOptions *options)
{
    paint->shapeKind = SHAPE_PATH;
    paint->path = *shape;
    switch (fill->kind) {
    case FILL_COLOUR: {
        // The top byte is opacity and the low 24 bits are the colour. 0x800000FF gives colour
        // 0x0000FF under a constant mask of 128, while opacity 0 returns before the paint's source
        // is touched.
        const uint32_t colour = uint32_t(fill->data);
        if ((colour >> 24) == 0)
            return 0;
        paint->sourceKind = SOURCE_COLOUR;
        paint->colourFormat = 6;
        paint->colour = colour & 0xFFFFFF;
        const RasterMask mask{MASK_CONSTANT, 0, intptr_t(colour >> 24), 0};
        RasterPaint_setMask(paint, &mask);
        return RasterPaint_draw(paint, Render_getTextEffect(ctx, effect), nullptr, dc);
    }
    case FILL_GRADIENT:
        return Gradient_paint(ctx, reinterpret_cast<const Gradient *>(fill->data), paint, matrix, effect, dc);
    case FILL_IMAGE:
    case FILL_BITMAP:
        return ImageItem_fillPattern(ctx, item, reinterpret_cast<const Pattern *>(fill->data),
                                     fill->kind == FILL_BITMAP, paint, shape, detail, effect, dc, options);
    default:
        return 0;
    }
}

int ShapeItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *, const Matrix *drawing,
                     const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    const ShapeItem *s = reinterpret_cast<const ShapeItem *>(item);
    Matrix m;
    DisplayItem_deviceMatrix(item, drawing, &m);
    RasterPathShape shape;
    if (int rc = prepareShape(s, &m, Render_aaLevel(options, 2), &shape))
        return rc;
    return Render_fillShape(ctx, item, &s->fill, dc->surface->paint, &shape, detail, &m, DisplayItem_effect(item), dc,
                            options);
}

// Stroked shapes take their own cost entry. A missing mode is charged as a fill here instead of
// failing, since the error is left to rendering.
int ShapeItem_cost(Engine_Context *, DisplayItem *item, const Rect *, const Matrix *, const DrawContext *,
                   const RenderOptions *options, uint32_t *cost)
{
    const ShapeItem *s = reinterpret_cast<const ShapeItem *>(item);
    *cost = uint32_t(s->mode && s->mode->mode == SHAPE_MODE_STROKE ? options->cost[2] : options->cost[1]);
    return 0;
}

int ShapeItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out)
{
    const ShapeItem *s = reinterpret_cast<const ShapeItem *>(item);
    if (!s->path || !s->mode)
        return DISPLAY_ERR_BAD_MODE;
    if (s->mode->mode != SHAPE_MODE_FILL && s->mode->mode != SHAPE_MODE_STROKE)
        return DISPLAY_ERR_BAD_MODE;
    // Only the item's matrix goes in, not its origin, so the answer is relative to the origin. The
    // stroke style is passed along because a stroke reaches beyond its path.
    ShapeBounds b{s->path, item->matrix, s->mode->mode == SHAPE_MODE_STROKE, s->mode->stroke};
    return Shape_getBounds(ctx, &b, 256, out);
}

// Overwrites the surface's shared paint, as rendering does, but asks for a hit instead of drawing.
// The item's fill is not consulted and the mask is fully opaque, so a shape with a transparent
// colour can still be hit.
int ShapeItem_hitTest(DisplayItem *item, const Matrix *drawing, const DrawContext *dc, int32_t x, int32_t y,
                      int *hit)
{
    *hit = 0;
    const ShapeItem *s = reinterpret_cast<const ShapeItem *>(item);
    Matrix m;
    DisplayItem_deviceMatrix(item, drawing, &m);
    RasterPathShape shape;
    if (int rc = prepareShape(s, &m, 0, &shape))
        return rc;
    RasterPaint *paint = dc->surface->paint;
    paint->shapeKind = SHAPE_PATH;
    paint->path = shape;
    paint->sourceKind = SOURCE_COLOUR;
    const RasterMask mask{MASK_CONSTANT, 0, 255, 0};
    RasterPaint_setMask(paint, &mask);
    return RasterPaint_hitTest(paint, dc->originX, dc->originY, dc->surface, x, y, hit);
}

int DisplayItem_hitShape(DisplayItem *item, const DrawContext *dc, Point point, int *hit)
{
    *hit = 0;
    // The operations table is what identifies a shape item. Without this check the cast in
    // ShapeItem_hitTest would read another kind's fields as path and mode.
    if (!item || item->ops != &DisplayItem_shapeOps)
        return 0;
    return ShapeItem_hitTest(item, nullptr, dc, point.x, point.y, hit);
}
