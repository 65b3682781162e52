// Picture items: orientation, device placement, tiling, scaling of the visible part and plotting.
#include "imageitems.h"

#include "pal_mem.h"
#include "pal_util.h"
#include "pixels.h"

#include <algorithm>

namespace {

struct BitmapHolder {
    Bitmap *b = nullptr;
    ~BitmapHolder() { Bitmap_destroy(b); }
};

int64_t deviceEdge(int64_t v, int32_t unitScale, int32_t origin)
{
    return ((v * 256 * unitScale) / 65536 + int64_t(origin) * 256) >> 8;
}

int reorient(int code, Bitmap *src, Bitmap **out)
{
    *out = nullptr;
    switch (code) {
    case ORIENT_UPRIGHT:
        return 0;
    case ORIENT_FLIP_H:
        return Bitmap_flipHorizontal(src, out);
    case ORIENT_ROTATE_LEFT:
        return Bitmap_rotate90Left(src, out);
    case ORIENT_ROTATE_180:
        return Bitmap_rotate180(src, out);
    case ORIENT_TRANSVERSE:
        return Bitmap_transverse(src, out);
    case ORIENT_ROTATE_RIGHT:
        return Bitmap_rotate90Right(src, out);
    case ORIENT_FLIP_V:
        return Bitmap_flipVertical(src, out);
    case ORIENT_TRANSPOSE:
        return Bitmap_transpose(src, out);
    default:
        return DISPLAY_ERR_NOT_AXIS_ALIGNED;
    }
}

// One direction of a picture's placement: where its tiles start, how many, and what is cut off.
struct Span {
    int32_t start;  /* device position of the first tile's low edge */
    int32_t size;   /* one tile's device size */
    int32_t count;  /* tiles */
    int32_t lo, hi; /* the part of a single tile that is drawn (device) */
};

bool tileSpan(Span *s, int32_t areaLo, int32_t areaHi)
{
    // Whole sizes back so that the first tile starts at or before the area, less than one size before it.
    int64_t start = s->start;
    if (start > areaLo)
        start -= ((start - areaLo + s->size - 1) / s->size) * s->size;
    else
        start += ((areaLo - start) / s->size) * s->size;
    s->start = int32_t(start);
    const int64_t n = (int64_t(areaHi) - start + s->size - 1) / s->size;
    s->count = int32_t(std::max<int64_t>(0, std::min<int64_t>(n, INT32_MAX)));
    s->lo = s->start;
    s->hi = s->start + s->size;
    return s->count > 0;
}

} // namespace

void ImageItem_pictureMatrix(int32_t resolution, const Matrix *then, PreciseMatrix *out)
{
    if (resolution <= 0)
        resolution = IMAGE_DEFAULT_RESOLUTION;
    const int64_t k = (int64_t(1) << 48) / resolution;
    *out = PreciseMatrix{k, 0, 0, k, 0, 0};
    if (then)
        PreciseMatrix_concat(out, then);
}

int ImageItem_orientation(const PreciseMatrix *m, int32_t w, int32_t h, Rect *bounds)
{
    Point p[4];
    PreciseMatrix_transformPoint(&p[0], 0, 0, m);
    PreciseMatrix_transformPoint(&p[1], 0, h, m);
    PreciseMatrix_transformPoint(&p[2], w, h, m);
    PreciseMatrix_transformPoint(&p[3], w, 0, m);
    Rect_includePoints(bounds, p, 4, 1);
    const Point corner[4] = {{bounds->x0, bounds->y0}, {bounds->x0, bounds->y1}, {bounds->x1, bounds->y1},
                             {bounds->x1, bounds->y0}};
    int code = 0;
    unsigned used = 0;
    for (int k = 0; k < 4; ++k) {
        int n = 0;
        while (n < 4 && ((used >> n) & 1 || p[n].x != corner[k].x || p[n].y != corner[k].y))
            ++n;
        if (n == 4)
            return -1;
        used |= 1u << n;
        code += n << (2 * k);
    }
    return code;
}

int ImageItem_plot(Engine_Context *ctx, const Bitmap *colour, const Bitmap *mask, uint32_t opacity,
                   const DrawContext *dc, int32_t x, int32_t y, DisplayItem *item, void *)
{
    RasterPaint *paint = dc->surface->paint;
    paint->shapeKind = SHAPE_WHOLE_AREA;
    paint->sourceKind = SOURCE_BITMAP;
    paint->sourceBitmap = colour;
    paint->sourceX = x - dc->originX;
    paint->sourceY = y - dc->originY;
    RasterStage level{RasterStage_level, nullptr, nullptr};
    int16_t levelData[2] = {int16_t(opacity), 0};
    const RasterStage *maskStages = nullptr;
    if (mask) {
        const RasterMask m{MASK_BITMAP, uintptr_t(mask), paint->sourceX, paint->sourceY};
        RasterPaint_setMask(paint, &m);
        if (opacity <= 254) {
            level.data = levelData;
            maskStages = &level;
        }
    } else {
        const RasterMask m{MASK_CONSTANT, 0, intptr_t(opacity), 0};
        RasterPaint_setMask(paint, &m);
    }
    return RasterPaint_draw(paint, Render_getTextEffect(ctx, DisplayItem_effect(item)), maskStages, dc);
}

int ImageItem_plotPattern(Engine_Context *ctx, const Bitmap *colour, const Bitmap *mask, uint32_t opacity,
                          const DrawContext *dc, int32_t x, int32_t y, DisplayItem *item, void *data)
{
    // The shape stays as Render_fillShape set it, so the tiles are clipped to the box or shape.
    RasterPaint *paint = dc->surface->paint;
    paint->sourceKind = SOURCE_BITMAP;
    paint->sourceBitmap = colour;
    paint->sourceX = x - dc->originX;
    paint->sourceY = y - dc->originY;
    if (mask) {
        const RasterMask m{MASK_BITMAP, uintptr_t(mask), paint->sourceX, paint->sourceY};
        RasterPaint_setMask(paint, &m);
    } else {
        const RasterMask m{MASK_CONSTANT, 0, intptr_t(opacity), 0};
        RasterPaint_setMask(paint, &m);
    }
    const int *effect = static_cast<const int *>(data);
    return RasterPaint_draw(paint, Render_getTextEffect(ctx, effect ? *effect : DisplayItem_effect(item)), nullptr,
                            dc);
}

int ImageItem_draw(Engine_Context *ctx, DisplayItem *item, const Rect *, const Matrix *drawing, const DrawContext *dc,
                   const Rect *tileArea, int repeatX, int repeatY, const RenderOptions *options, int isItem,
                   ImageItem_PlotFn plot, void *plotData, int32_t *)
{
    if (item->ops != &DisplayItem_bitmapOps)
        return 0; // image items draw once the image library hands out pixels
    const BitmapItem *bi = reinterpret_cast<const BitmapItem *>(item);
    Bitmap *picture = bi->bitmap;
    if (!picture)
        return 0;
    Surface *s = dc->surface;

    uint32_t flags = 0;
    if (isItem && item->box.x1 - item->box.x0 >= IMAGE_DECORATION_MIN &&
        item->box.y1 - item->box.y0 >= IMAGE_DECORATION_MIN)
        flags |= IMAGE_DRAW_DECORATION;
    flags |= IMAGE_DRAW_PIXELS;
    flags &= ~uint32_t(IMAGE_DRAW_PLACEHOLDER | IMAGE_DRAW_DECORATION | IMAGE_DRAW_FRAME_RING | IMAGE_DRAW_RETRY_COARSER);
    const int32_t w = picture->width, h = picture->height;
    const int32_t resolution = bi->resolution ? bi->resolution : picture->unitScale;
    const uint32_t opacity = bi->colour >> 24;

    Matrix placed;
    DisplayItem_deviceMatrix(item, drawing, &placed);
    PreciseMatrix pm;
    ImageItem_pictureMatrix(resolution, &placed, &pm);
    Rect doc;
    const int code = ImageItem_orientation(&pm, w, h, &doc);
    if (code < 0)
        return DISPLAY_ERR_NOT_AXIS_ALIGNED;

    int64_t x0 = deviceEdge(doc.x0, s->unitScale, dc->originX), x1 = deviceEdge(doc.x1, s->unitScale, dc->originX);
    int64_t y0 = deviceEdge(doc.y0, s->unitScale, dc->originY), y1 = deviceEdge(doc.y1, s->unitScale, dc->originY);
    if (x1 == x0)
        x1 = x0 + 1;
    if (y1 == y0)
        y1 = y0 + 1;
    if (x1 - x0 > INT32_MAX / 2 || y1 - y0 > INT32_MAX / 2 || x0 < INT32_MIN / 2 || y0 < INT32_MIN / 2)
        return 0;
    Span sx{int32_t(x0), int32_t(x1 - x0), 1, int32_t(x0), int32_t(x1)};
    Span sy{int32_t(y0), int32_t(y1 - y0), 1, int32_t(y0), int32_t(y1)};

    Rect limit{0, 0, s->width, s->height};
    if (dc->clip)
        Rect_intersect(&limit, dc->clip);
    if (tileArea && (repeatX || repeatY)) {
        Rect area = *tileArea;
        Rect_intersect(&area, &limit);
        if (Rect_isEmpty(&area))
            return 0;
        if (repeatX && !tileSpan(&sx, area.x0, area.x1))
            flags &= ~uint32_t(IMAGE_DRAW_PIXELS);
        if (repeatY && !tileSpan(&sy, area.y0, area.y1))
            flags &= ~uint32_t(IMAGE_DRAW_PIXELS);
    }
    if (!(flags & IMAGE_DRAW_PIXELS))
        return 0;
    // A direction with one tile draws only its visible part.
    if (sx.count == 1) {
        sx.lo = std::max(sx.lo, limit.x0);
        sx.hi = std::min(sx.hi, limit.x1);
    }
    if (sy.count == 1) {
        sy.lo = std::max(sy.lo, limit.y0);
        sy.hi = std::min(sy.hi, limit.y1);
    }
    if (sx.lo >= sx.hi || sy.lo >= sy.hi)
        return 0;
    const int32_t skipX = sx.lo - sx.start, skipY = (sy.start + sy.size) - sy.hi;

    // The picture in the surface's canonical format, with its alpha plane when converting gives one.
    BitmapHolder converted, alpha, turned, turnedMask, tile, tileMask;
    Bitmap *colour = picture, *mask = nullptr;
    const uint32_t canonical = uint32_t(Pal_Bitmap_canonicalFormat(int(s->format)));
    if (picture->format != canonical) {
        if (int rc = Bitmap_convert(picture, canonical, &converted.b, &alpha.b))
            return rc;
        colour = converted.b;
        mask = alpha.b;
    }
    if (code != ORIENT_UPRIGHT) {
        if (int rc = reorient(code, colour, &turned.b))
            return rc;
        colour = turned.b;
        if (mask) {
            if (int rc = reorient(code, mask, &turnedMask.b))
                return rc;
            mask = turnedMask.b;
        }
    }
    const int32_t tw = sx.hi - sx.lo, th = sy.hi - sy.lo;
    if (int rc = Bitmap_create(&tile.b, tw, th, s->format, s->unitScale))
        return rc;
    if (mask)
        if (int rc = Bitmap_create(&tileMask.b, tw, th, 0, s->unitScale))
            return rc;

    int level = int(uint32_t(options->quality[1]) * 2u / 15u);
    if (options->flags & RENDER_FLAG_FAST)
        level = 0;
    else {
        const bool small = 2 * colour->width < sx.size || 2 * colour->height < sy.size;
        level = std::min(level, small ? 2 : 1);
    }
    if (int rc = Bitmap_blit(ctx, colour, sx.size, sy.size, tile.b, skipY, skipX, level))
        return rc;
    if (mask)
        if (int rc = Bitmap_blit(ctx, mask, sx.size, sy.size, tileMask.b, skipY, skipX, level))
            return rc;

    for (int32_t j = 0; j < sy.count; ++j)
        for (int32_t i = 0; i < sx.count; ++i) {
            const int32_t px = sx.count == 1 ? sx.lo : sx.start + i * sx.size;
            const int32_t py = sy.count == 1 ? sy.lo : sy.start + j * sy.size;
            if (int rc = plot(ctx, tile.b, tileMask.b, opacity, dc, px, py, item, plotData))
                return rc;
        }
    return 0;
}

int ImageItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                     const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    return ImageItem_draw(ctx, item, visible, drawing, dc, nullptr, 0, 0, options, 1, ImageItem_plot, nullptr, detail);
}

int BitmapItem_cost(Engine_Context *, DisplayItem *, const Rect *, const Matrix *, const DrawContext *,
                    const RenderOptions *options, uint32_t *cost)
{
    *cost = uint32_t(options->cost[3]);
    return 0;
}

int ImageItem_cost(Engine_Context *, DisplayItem *, const Rect *, const Matrix *, const DrawContext *,
                   const RenderOptions *options, uint32_t *cost)
{
    // Until the image library reports decoded pictures, every image counts as still to decode.
    *cost = uint32_t(options->cost[4]);
    return 0;
}

int ImageItem_bounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    int32_t w = 0, h = 0, resolution = 0;
    if (item->ops == &DisplayItem_bitmapOps) {
        const BitmapItem *bi = reinterpret_cast<const BitmapItem *>(item);
        if (!bi->bitmap) {
            *out = Rect{0, 0, 0, 0};
            return 0;
        }
        w = bi->bitmap->width;
        h = bi->bitmap->height;
        resolution = bi->resolution ? bi->resolution : bi->bitmap->unitScale;
    } else {
        const ImageItem *ii = reinterpret_cast<const ImageItem *>(item);
        w = ii->width;
        h = ii->height;
        resolution = ii->resolution;
    }
    PreciseMatrix pm;
    ImageItem_pictureMatrix(resolution, item->matrix, &pm);
    Point p[4];
    PreciseMatrix_transformPoint(&p[0], 0, 0, &pm);
    PreciseMatrix_transformPoint(&p[1], 0, h, &pm);
    PreciseMatrix_transformPoint(&p[2], w, h, &pm);
    PreciseMatrix_transformPoint(&p[3], w, 0, &pm);
    Rect_includePoints(out, p, 4, 1);
    return 0;
}

int ImageItem_fillPattern(Engine_Context *ctx, DisplayItem *item, const Pattern *pattern, int isBitmap,
                          RasterPaint *paint, const RasterPathShape *shape, int32_t *detail, int effect,
                          const DrawContext *dc, const RenderOptions *options)
{
    if (!pattern || !pattern->picture || !isBitmap)
        return 0; // image patterns draw once the image library hands out pixels
    Surface *s = dc->surface;
    ShapeBounds sb{shape->path, shape->matrix, shape->mode == PATH_SHAPE_STROKE, shape->stroke};
    Rect r;
    if (int rc = Shape_getBounds(ctx, &sb, s->unitScale, &r))
        return rc;
    if (r.x0 > r.x1)
        return 0;
    const Rect area{(r.x0 >> 8) + dc->originX, (r.y0 >> 8) + dc->originY, (r.x1 >> 8) + dc->originX + 1,
                    (r.y1 >> 8) + dc->originY + 1};

    // The picture's top-left corner sits at the shape's top-left; its tiles repeat from there.
    Bitmap *b = static_cast<Bitmap *>(pattern->picture);
    Rect pb;
    if (int rc = Path_getBounds(ctx, shape->path, &pb))
        return rc;
    BitmapItem temp{};
    temp.head.ops = &DisplayItem_bitmapOps;
    temp.head.flags = item ? item->flags & DISPLAY_EFFECT_MASK : 0;
    temp.bitmap = b;
    temp.resolution = pattern->resolution;
    temp.colour = 0xFF000000u;
    const int32_t resolution = pattern->resolution ? pattern->resolution : b->unitScale;
    const int32_t hdoc = int32_t(int64_t(b->height) * 65536 / (resolution > 0 ? resolution : IMAGE_DEFAULT_RESOLUTION));
    temp.head.originX = pb.x0;
    temp.head.originY = pb.y1 - hdoc;
    const int repeatX = pattern->repeat == PATTERN_REPEAT_BOTH || pattern->repeat == PATTERN_REPEAT_X;
    const int repeatY = pattern->repeat == PATTERN_REPEAT_BOTH || pattern->repeat == PATTERN_REPEAT_Y;
    (void)paint;
    int e = effect;
    return ImageItem_draw(ctx, &temp.head, nullptr, shape->matrix, dc, &area, repeatX, repeatY, options, 0,
                          ImageItem_plotPattern, &e, detail);
}
