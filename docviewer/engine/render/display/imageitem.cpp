// Picture items: orientation, device placement, tiling, scaling of the visible part and plotting.
#include "imageitems.h"

#include "pal_mem.h"
#include "pal_thread.h"
#include "pal_util.h"
#include "pixels.h"

#include "image.h"

#include <algorithm>

namespace {

struct BitmapHolder {
    Bitmap *b = nullptr;
    ~BitmapHolder() { Bitmap_destroy(b); }
};

// A picture edge in device pixels, rounded to the nearest pixel edge. Layout's sizes fall a
// fraction of a unit short of whole pixels (16 pixels at 96 per inch are 10922.67 units, kept as
// 10922); taking the pixel below would draw such a picture a pixel narrower and shorter than its
// box, and one row low where its top is its far edge. Browsers snap both edges the same way.
int64_t deviceEdge(int64_t v, int32_t unitScale, int32_t origin)
{
    // The shift floors negative positions too (a division would round them towards zero).
    return (v * unitScale + int64_t(origin) * 65536 + 32768) >> 16;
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
    // Rounded up: truncated, a whole number of pixels would fall a unit short of its size (96
    // pixels at 96 per inch ending at 65535), and the picture would lose its last device pixel.
    const int64_t k = ((int64_t(1) << 48) + resolution - 1) / resolution;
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

namespace {

// What one drawing knows of its picture before it asks for the pixels.
struct PictureInfo {
    Bitmap *bitmap;       /* bitmap items */
    struct Image *image;  /* image items */
    const char16_t *altText;
    int32_t width, height, resolution;
    uint32_t opacity;
};

// Where the picture lands on the device and which part of it is drawn.
struct Placement {
    Span sx, sy;
    int32_t skipX, skipY; /* device pixels of the scaled picture cut off on the left and at the top */
    int code;             /* orientation */
};

// Re-orients, scales the visible part into a tile of the surface's format and plots every tile.
int drawPixels(Engine_Context *ctx, Bitmap *colour, Bitmap *mask, const Placement &pl, bool frameRing,
               uint32_t opacity, DisplayItem *item, const DrawContext *dc, const RenderOptions *options,
               ImageItem_PlotFn plot, void *plotData)
{
    Surface *s = dc->surface;
    // The picture in the surface's canonical format, with its alpha plane when converting gives one.
    BitmapHolder converted, alpha, turned, turnedMask, tile, tileMask;
    const uint32_t canonical = uint32_t(Pal_Bitmap_canonicalFormat(int(s->format)));
    if (colour->format != canonical) {
        if (int rc = Bitmap_convert(colour, canonical, &converted.b, &alpha.b))
            return rc;
        colour = converted.b;
        if (!mask)
            mask = alpha.b;
    }
    if (pl.code != ORIENT_UPRIGHT) {
        if (int rc = reorient(pl.code, colour, &turned.b))
            return rc;
        colour = turned.b;
        if (mask) {
            if (int rc = reorient(pl.code, mask, &turnedMask.b))
                return rc;
            mask = turnedMask.b;
        }
    }
    const Span &sx = pl.sx, &sy = pl.sy;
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
        // Frames of an animation change too often to be worth smoothing.
        const bool small = 2 * colour->width < sx.size || 2 * colour->height < sy.size;
        level = std::min(level, frameRing ? 0 : small ? 2 : 1);
    }
    if (int rc = Bitmap_blit(ctx, colour, sx.size, sy.size, tile.b, pl.skipY, pl.skipX, level))
        return rc;
    if (mask)
        if (int rc = Bitmap_blit(ctx, mask, sx.size, sy.size, tileMask.b, pl.skipY, pl.skipX, level))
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

// Device placement, tiling and clipping (steps that need no pixels). Clears IMAGE_DRAW_PIXELS when
// nothing of the picture shows; *nothing is set when not even a frame is to be drawn.
int place(const PictureInfo &pic, DisplayItem *item, const Matrix *drawing, const DrawContext *dc,
          const Rect *tileArea, int repeatX, int repeatY, uint32_t *flags, Placement *pl, bool *nothing)
{
    *nothing = false;
    Surface *s = dc->surface;
    Matrix placed;
    DisplayItem_deviceMatrix(item, drawing, &placed);
    PreciseMatrix pm;
    ImageItem_pictureMatrix(pic.resolution, &placed, &pm);
    Rect doc;
    pl->code = ImageItem_orientation(&pm, pic.width, pic.height, &doc);
    if (pl->code < 0)
        return DISPLAY_ERR_NOT_AXIS_ALIGNED;

    int64_t x0 = deviceEdge(doc.x0, s->unitScale, dc->originX), x1 = deviceEdge(doc.x1, s->unitScale, dc->originX);
    int64_t y0 = deviceEdge(doc.y0, s->unitScale, dc->originY), y1 = deviceEdge(doc.y1, s->unitScale, dc->originY);
    if (x1 == x0)
        x1 = x0 + 1;
    if (y1 == y0)
        y1 = y0 + 1;
    if (x1 <= x0 || y1 <= y0 || x1 - x0 > INT32_MAX / 2 || y1 - y0 > INT32_MAX / 2 || x0 < INT32_MIN / 2 ||
        y0 < INT32_MIN / 2 || x1 > INT32_MAX / 2 || y1 > INT32_MAX / 2) {
        *flags &= ~uint32_t(IMAGE_DRAW_PIXELS);
        return 0;
    }
    Span &sx = pl->sx, &sy = pl->sy;
    sx = Span{int32_t(x0), int32_t(x1 - x0), 1, int32_t(x0), int32_t(x1)};
    sy = Span{int32_t(y0), int32_t(y1 - y0), 1, int32_t(y0), int32_t(y1)};

    Rect limit{0, 0, s->width, s->height};
    if (dc->clip)
        Rect_intersect(&limit, dc->clip);
    if (tileArea && (repeatX || repeatY)) {
        Rect area = *tileArea;
        Rect_intersect(&area, &limit);
        if (Rect_isEmpty(&area)) {
            *nothing = true;
            return 0;
        }
        if (repeatX && !tileSpan(&sx, area.x0, area.x1))
            *flags &= ~uint32_t(IMAGE_DRAW_PIXELS);
        if (repeatY && !tileSpan(&sy, area.y0, area.y1))
            *flags &= ~uint32_t(IMAGE_DRAW_PIXELS);
    }
    if (!(*flags & IMAGE_DRAW_PIXELS))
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
        *flags &= ~uint32_t(IMAGE_DRAW_PIXELS);
    pl->skipX = sx.lo - sx.start;
    pl->skipY = (sy.start + sy.size) - sy.hi;
    return 0;
}

ImageItem_SizeFixedFn g_sizeFixed = nullptr;

} // namespace

void ImageItem_setSizeFixedQuery(ImageItem_SizeFixedFn fn) { g_sizeFixed = fn; }

int ImageItem_draw(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                   const DrawContext *dc, const Rect *tileArea, int repeatX, int repeatY,
                   const RenderOptions *options, int isItem, ImageItem_PlotFn plot, void *plotData, int32_t *detail)
{
    const bool isBitmap = item->ops == &DisplayItem_bitmapOps;
    PictureInfo pic{};
    uint32_t flags = 0;
    if (isItem && item->box.x1 - item->box.x0 >= IMAGE_DECORATION_MIN &&
        item->box.y1 - item->box.y0 >= IMAGE_DECORATION_MIN)
        flags |= IMAGE_DRAW_DECORATION;
    if (isBitmap) {
        const BitmapItem *bi = reinterpret_cast<const BitmapItem *>(item);
        if (!bi->bitmap)
            return 0;
        pic.bitmap = bi->bitmap;
        pic.width = bi->bitmap->width;
        pic.height = bi->bitmap->height;
        pic.resolution = bi->resolution ? bi->resolution : bi->bitmap->unitScale;
        pic.opacity = bi->colour >> 24;
        flags = IMAGE_DRAW_PIXELS; // the engine's own bitmaps are always complete
    } else {
        const ImageItem *ii = reinterpret_cast<const ImageItem *>(item);
        pic.image = ii->image;
        pic.altText = ii->altText;
        pic.width = ii->width;
        pic.height = ii->height;
        pic.opacity = ii->colour >> 24;
        Image_prioritise(ii->image);
        ImageInfo info{};
        uint32_t status = 0;
        if (int rc = Image_getInfo(ii->image, &info, nullptr, &status))
            return rc;
        pic.resolution = ii->resolution ? ii->resolution : info.displayResolution;
        if (status & IMAGE_STATUS_FRAME_RING)
            flags |= IMAGE_DRAW_FRAME_RING;
        if (!(status & IMAGE_FLAG_STATIC_SUBSAMPLE))
            flags |= IMAGE_DRAW_RETRY_COARSER;
        if (!(status & IMAGE_STATUS_FINAL) || (status & IMAGE_STATUS_SNAPSHOT))
            flags |= IMAGE_DRAW_PLACEHOLDER;
        if (!(options->flags & RENDER_FLAG_FINAL_IMAGES_ONLY) ||
            (status & (IMAGE_STATUS_FINAL | IMAGE_STATUS_FRAME_RING)))
            flags |= IMAGE_DRAW_PIXELS;
        // A picture that lets the page show through is not covered by a grey frame.
        if (status & IMAGE_STATUS_TRANSPARENT)
            flags &= ~uint32_t(IMAGE_DRAW_DECORATION);
    }
    if (pic.resolution <= 0)
        pic.resolution = IMAGE_DEFAULT_RESOLUTION;

    Placement pl{};
    bool nothing = false;
    if (int rc = place(pic, item, drawing, dc, tileArea, repeatX, repeatY, &flags, &pl, &nothing))
        return rc;
    if (nothing || (isBitmap && !(flags & IMAGE_DRAW_PIXELS)))
        return 0;

    // Attempts from the finest acceptable subsampling; out of memory tries a coarser one.
    int32_t lowest = 0;
    bool refined = false, refining = false;
    for (;;) {
        Bitmap *colour = pic.bitmap, *mask = nullptr, *placeholder = nullptr;
        int32_t delivered = 0;
        uint32_t f = flags;
        int rc = 0;
        ImageBitmapHandle *handle = nullptr;
        if (!isBitmap) {
            ImageSubsampleRange range{lowest, -1, 0};
            rc = Image_getBitmap(pic.image, Pal_Bitmap_canonicalFormat(int(dc->surface->format)), 0, &range, nullptr,
                                 0, nullptr, &colour, &mask, &placeholder, &handle);
            delivered = range.delivered;
            if (!rc && !colour)
                f |= IMAGE_DRAW_PLACEHOLDER;
        }
        int frameRc = 0;
        if (!rc && (f & IMAGE_DRAW_PLACEHOLDER) && (f & IMAGE_DRAW_DECORATION))
            frameRc = Render_drawBrokenImage(ctx, placeholder, pic.altText, pic.resolution, visible, drawing,
                                             &item->box, item->originX, item->originY, dc, options, detail);
        if (!rc && colour && (f & IMAGE_DRAW_PIXELS)) {
            rc = drawPixels(ctx, colour, mask, pl, (f & IMAGE_DRAW_FRAME_RING) != 0, pic.opacity, item, dc, options,
                            plot, plotData);
            if (!rc && delivered != 0 && detail)
                *detail = 1;
        }
        const int32_t gotSide = colour && (f & IMAGE_DRAW_PIXELS) ? std::max(colour->width, colour->height) : 0;
        if (handle)
            Image_releaseBitmap(pic.image, handle);
        if (rc == 1 && (f & IMAGE_DRAW_RETRY_COARSER) && delivered >= lowest && delivered < IMAGE_RETRY_MAX_SHIFT) {
            lowest = delivered + 1;
            continue;
        }
        // A finer decode that could not be made gives the picture back at the threshold's shift.
        if (!isBitmap && refining && rc && rc != PAL_STOP_REQUESTED) {
            refining = false;
            Image_unrefine(pic.image);
            continue;
        }
        refining = false;
        // The full-quality pass over a picture the threshold subsampled, shown larger than its
        // pixels (a photo zoomed into): it is decoded again, once, as finely as the view needs,
        // and drawn from that. Quick passes, which the user's moves interrupt, do not ask for it.
        if (!isBitmap && !rc && !refined && gotSide > 0 && delivered > 0 &&
            !(options->flags & (RENDER_FLAG_FAST | RENDER_FLAG_THUMBNAIL))) {
            const int64_t shown = std::max(pl.sx.size, pl.sy.size);
            int32_t want = delivered;
            while (want > 0 && (int64_t(gotSide) << (delivered - want)) < shown)
                want--;
            if (want < delivered && Image_refine(pic.image, want)) {
                refined = refining = true;
                continue;
            }
        }
        return rc ? rc : frameRc;
    }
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

int ImageItem_cost(Engine_Context *, DisplayItem *item, const Rect *, const Matrix *, const DrawContext *,
                   const RenderOptions *options, uint32_t *cost)
{
    // A picture that can be drawn without decoding costs what a bitmap does.
    uint32_t status = 0;
    if (int rc = Image_getInfo(reinterpret_cast<const ImageItem *>(item)->image, nullptr, nullptr, &status)) {
        *cost = uint32_t(-1);
        return rc;
    }
    *cost = uint32_t((status & IMAGE_STATUS_DRAWABLE) ? options->cost[3] : options->cost[4]);
    return 0;
}

int ImageItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out)
{
    int32_t w = 0, h = 0, resolution = 0;
    const ImageItem *ii = nullptr;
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
        ii = reinterpret_cast<const ImageItem *>(item);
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

    // While a picture's size is not final its frame shows the alternative text beside the icon,
    // so the bounds make room for the text.
    if (ii && ii->altText && !(g_sizeFixed && g_sizeFixed(item->node))) {
        ImageInfo info{};
        if (Image_getInfo(ii->image, &info, nullptr, nullptr) == 0 && !info.sizeFinal) {
            // Text that cannot be measured (no fonts) takes no room.
            Rect text{0, 0, 0, 0};
            if (Render_measureAltText(ctx, ii->altText, &text) == 0 && !Rect_isEmpty(&text)) {
                text.x1 += IMAGE_FRAME_MARGIN;
                text.y0 -= IMAGE_FRAME_MARGIN;
                Rect_moveTo(&text, out->x0 + IMAGE_ALT_TEXT_LEFT, out->y0 + IMAGE_FRAME_MARGIN);
                Rect_union(out, &text);
            }
        }
    }
    return 0;
}

int ImageItem_fillPattern(Engine_Context *ctx, DisplayItem *item, const Pattern *pattern, int isBitmap,
                          RasterPaint *, const RasterPathShape *shape, int32_t *detail, int effect,
                          const DrawContext *dc, const RenderOptions *options)
{
    if (!pattern || !pattern->picture)
        return 0;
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
    Rect pb;
    if (int rc = Path_getBounds(ctx, shape->path, &pb))
        return rc;
    BitmapItem bitmapItem{};
    ImageItem imageItem{};
    DisplayItem *temp = nullptr;
    int32_t height = 0, resolution = pattern->resolution;
    if (isBitmap) {
        Bitmap *b = static_cast<Bitmap *>(pattern->picture);
        bitmapItem.head.ops = &DisplayItem_bitmapOps;
        bitmapItem.bitmap = b;
        bitmapItem.resolution = pattern->resolution;
        bitmapItem.colour = 0xFF000000u;
        height = b->height;
        if (!resolution)
            resolution = b->unitScale;
        temp = &bitmapItem.head;
    } else {
        imageItem.head.ops = &DisplayItem_imageOps;
        imageItem.image = static_cast<struct Image *>(pattern->picture);
        imageItem.colour = 0xFF000000u;
        imageItem.width = pattern->width;
        imageItem.height = pattern->height;
        imageItem.resolution = pattern->resolution;
        height = pattern->height;
        if (!resolution) {
            ImageInfo info{};
            if (int rc = Image_getInfo(imageItem.image, &info, nullptr, nullptr))
                return rc;
            resolution = info.displayResolution;
        }
        temp = &imageItem.head;
    }
    temp->flags = item ? item->flags & DISPLAY_EFFECT_MASK : 0;
    const int32_t hdoc = int32_t(int64_t(height) * 65536 / (resolution > 0 ? resolution : IMAGE_DEFAULT_RESOLUTION));
    temp->originX = pb.x0;
    temp->originY = pb.y1 - hdoc;
    const int repeatX = pattern->repeat == PATTERN_REPEAT_BOTH || pattern->repeat == PATTERN_REPEAT_X;
    const int repeatY = pattern->repeat == PATTERN_REPEAT_BOTH || pattern->repeat == PATTERN_REPEAT_Y;
    int e = effect;
    return ImageItem_draw(ctx, temp, nullptr, shape->matrix, dc, &area, repeatX, repeatY, options, 0,
                          ImageItem_plotPattern, &e, detail);
}
