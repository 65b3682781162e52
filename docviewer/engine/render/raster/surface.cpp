#include "surface.h"

#include "pal_mem.h"
#include "pal_util.h"
#include "render_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int bytesPerPixel(uint32_t format) { return Pal_Bitmap_bytesPerPixel(int(format)); }

// The rectangle a bitmap covers when its top-left pixel is placed at (x, y) of a y-up surface.
Rect placed(const Bitmap *b, int32_t x, int32_t y) { return Rect{x, y, x + b->width, y + b->height}; }

const uint8_t *edgeTableOf(const Surface *s)
{
    return s->context ? Engine_renderWords(s->context)->edgeTable : nullptr;
}

int32_t ceilLog2(uint32_t v)
{
    int32_t n = 0;
    while (n < 31 && (uint32_t(1) << n) < v)
        ++n;
    return n;
}

int32_t fixedMul(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 16); }

struct ShapeState {
    int32_t skip = 0;       // pixels from the path's left edge to the working rectangle
    bool hiddenEdges = true; // hidden lines count as edges when filling
};

// Readies the path shape: the outline in 24.8 device units relative to the working rectangle's
// bottom and the path's left edge, in the surface's scratch path; shrinks the working rectangle.
int preparePath(const RasterPathShape *shape, Surface *s, int32_t ox, int32_t oy, Rect *B, ShapeState *st)
{
    const Path *src = shape->path;
    if (!src || src->unitScale == 0)
        return RASTER_ERR_EMPTY_SHAPE;
    const int64_t scale64 = (int64_t(s->unitScale) << 24) / src->unitScale;
    const int32_t scale = int32_t(scale64);
    Matrix M = shape->matrix ? *shape->matrix : *Matrix_identity();
    Path *scratch = s->scratchPath;
    int e;
    if (shape->mode == PATH_SHAPE_STROKE) {
        const int32_t p = std::max({std::abs(M.a), std::abs(M.b), std::abs(M.c), std::abs(M.d)});
        int32_t n = ceilLog2(uint32_t(p));
        if (n < 1)
            n = 1;
        const int32_t u = int32_t(((int64_t(1) << n) * scale) >> 16);
        Matrix Mp = M;
        Mp.tx = fixedMul(M.tx, u);
        Mp.ty = fixedMul(M.ty, u);
        Matrix_scaleBy(&Mp, int32_t(uint32_t(1) << (32 - n)));
        StrokeStyle style = shape->stroke;
        style.width = fixedMul(style.width, u);
        style.miterLimit = fixedMul(style.miterLimit, u);
        style.arrowHalfWidth = fixedMul(style.arrowHalfWidth, u);
        style.arrowLength = fixedMul(style.arrowLength, u);
        if ((style.flags & STROKE_FLAG_MIN_PIXEL) && style.width < 256)
            style.width = 256;
        // Curves wholly beyond the visible area may be stroked as straight segments.
        Rect clip{-ox * 256, -oy * 256, (s->width - ox) * 256, (s->height - oy) * 256};
        Matrix inv;
        Matrix_invert(&inv, &Mp);
        Rect_transformBounds(&clip, &inv);
        int32_t margin = style.width;
        if (((style.flags >> STROKE_JOIN_SHIFT) & 3) == STROKE_JOIN_MITER)
            margin = std::max(margin, (style.miterLimit + 1) / 2);
        if (((style.flags >> STROKE_START_CAP_SHIFT) & 3) == STROKE_CAP_ARROW ||
            ((style.flags >> STROKE_END_CAP_SHIFT) & 3) == STROKE_CAP_ARROW)
            margin = std::max({margin, style.arrowHalfWidth, style.arrowLength});
        clip = Rect{clip.x0 - margin, clip.y0 - margin, clip.x1 + margin, clip.y1 + margin};
        Path_reset(scratch);
        scratch->unitScale = src->unitScale;
        const Matrix uniform{u, 0, 0, u, 0, 0};
        if ((e = Path_stroke(s->context, src, scratch, &uniform, &style, scale, &clip)))
            return e;
        src = scratch;
        M = Mp;
        st->hiddenEdges = false;
    } else {
        Matrix_scaleBy(&M, scale);
        if ((e = Path_reserveFor(scratch, src)))
            return e;
        st->hiddenEdges = true;
    }
    M.tx += ox * 256;
    M.ty += oy * 256;
    if (src != scratch && (e = Path_reserveFor(scratch, src)))
        return e;
    if ((e = Path_transform(scratch, src, &M)))
        return e;
    Rect b;
    if ((e = Path_getBounds(s->context, scratch, &b)))
        return e;
    if (b.x0 > b.x1) { // no points
        *B = Rect{0, 0, 0, 0};
        return 0;
    }
    const Rect px{b.x0 >> 8, b.y0 >> 8, (b.x1 >> 8) + 1, (b.y1 >> 8) + 1};
    Rect_intersect(B, &px);
    if (Rect_isEmpty(B))
        return 0;
    st->skip = B->x0 - px.x0;
    Path_translate(scratch, -px.x0 * 256, -B->y0 * 256);
    return 0;
}

// Builds the crossing table of rows sub-rows in scratch buffer 0: row pointers, then the lists.
int buildEdgeTable(Surface *s, const Path *path, int32_t subRows, int shift, bool hiddenEdges, uint32_t ***ptrsOut)
{
    const size_t ptrBytes = size_t(subRows) * sizeof(uint32_t *);
    size_t cap;
    uint8_t *buf = Surface_growScratch(s, 0, ptrBytes + size_t(subRows) * 4, &cap);
    if (!buf)
        return 1;
    auto *counts = reinterpret_cast<int32_t *>(buf + ptrBytes);
    std::memset(counts, 0, size_t(subRows) * 4);
    const int64_t total = Coverage_countCrossings(path, counts, subRows, 0, 8 - shift, hiddenEdges);
    const size_t need = ptrBytes + size_t(std::max<int64_t>(total, subRows)) * 4;
    buf = Surface_growScratch(s, 0, need, &cap);
    if (!buf)
        return 1;
    auto **ptrs = reinterpret_cast<uint32_t **>(buf);
    counts = reinterpret_cast<int32_t *>(buf + ptrBytes);
    auto *lists = reinterpret_cast<uint32_t *>(buf + ptrBytes);
    size_t pos = 0;
    for (int32_t k = 0; k < subRows; ++k) {
        ptrs[k] = lists + pos;
        pos += size_t(counts[k]);
    }
    for (int32_t k = 0; k < subRows; ++k)
        *ptrs[k] = 0;
    Coverage_addCrossings(path, ptrs, subRows, 0, 8 - shift, hiddenEdges);
    Coverage_sortLists(ptrs, subRows);
    *ptrsOut = ptrs;
    return 0;
}

int placeMask(const RasterPaint *paint, const Surface *s, int32_t ox, int32_t oy, Rect *out)
{
    const CoverageMask *m = paint->mask;
    if (!m)
        return RASTER_ERR_EMPTY_SHAPE;
    if ((m->unitScale & 0x7FFFFFFF) != uint32_t(s->unitScale))
        return RASTER_ERR_MASK_SCALE;
    const int64_t d = paint->maskDivisor ? paint->maskDivisor : 1;
    const int32_t x = int32_t((int64_t(s->unitScale) * paint->maskPlaceX + d / 2) / d) + m->x + ox;
    const int32_t y = int32_t((int64_t(s->unitScale) * paint->maskPlaceY + d / 2) / d) + m->y + oy;
    *out = Rect{x, y, x + m->width, y + m->height};
    return 0;
}

} // namespace

uint8_t *Surface_pixels(const Surface *s)
{
    if (s->flags & SURFACE_FLAG_INDIRECT)
        return *static_cast<uint8_t **>(s->pixels);
    return static_cast<uint8_t *>(s->pixels);
}

int Surface_create(Engine_Context *ctx, Surface **out, int32_t width, int32_t height, uint32_t format,
                   int32_t unitScale, void *pixels, uint32_t flags)
{
    *out = nullptr;
    auto *s = static_cast<Surface *>(Pal_Mem_calloc(1, sizeof(Surface)));
    if (!s)
        return 1;
    s->context = ctx;
    int e = RasterPaint_create(&s->paint);
    if (!e)
        e = Path_create(&s->scratchPath, unitScale);
    if (e) {
        Surface_destroy(s);
        return e;
    }
    Surface_retarget(ctx, s, width, height, format, unitScale, pixels, flags);
    *out = s;
    return 0;
}

int Surface_createForPixels(Engine_Context *ctx, Surface **out, int32_t width, int32_t height, uint32_t format,
                            int32_t unitScale, void *pixels)
{
    return Surface_create(ctx, out, width, height, format, unitScale, pixels, 0);
}

int Surface_createForBitmap(Engine_Context *ctx, Surface **out, const Bitmap *b)
{
    int e = Surface_create(ctx, out, b->width, b->height, b->format, b->unitScale, b->pixels, 0);
    if (!e)
        (*out)->stride = int32_t(b->stride);
    return e;
}

int Surface_createPlaceholder(Engine_Context *ctx, Surface **out)
{
    return Surface_create(ctx, out, 1, 1, 6, 1, nullptr, 0);
}

int Surface_retarget(Engine_Context *, Surface *s, int32_t width, int32_t height, uint32_t format, int32_t unitScale,
                     void *pixels, uint32_t flags)
{
    s->width = width;
    s->height = height;
    s->format = format;
    s->stride = int32_t(Bitmap_strideFor(width, format));
    s->pixels = pixels;
    s->unitScale = unitScale;
    s->flags = flags;
    if (s->scratchPath)
        s->scratchPath->unitScale = unitScale;
    return 0;
}

int Surface_retargetToBitmap(Engine_Context *ctx, Surface *s, const Bitmap *b)
{
    Surface_retarget(ctx, s, b->width, b->height, b->format, b->unitScale, b->pixels, 0);
    s->stride = int32_t(b->stride);
    return 0;
}

void Surface_destroy(Surface *s)
{
    if (!s)
        return;
    Pal_Mem_free(s->scratch[0]);
    Pal_Mem_free(s->scratch[1]);
    Path_destroy(s->scratchPath);
    RasterPaint_destroy(s->paint);
    Pal_Mem_free(s);
}

uint8_t *Surface_growScratch(Surface *s, int index, size_t bytes, size_t *size)
{
    if (s->scratchSize[index] >= bytes) {
        if (size)
            *size = s->scratchSize[index];
        return s->scratch[index];
    }
    size_t cap = s->scratchSize[index] ? s->scratchSize[index] : 1024;
    while (cap < bytes)
        cap *= 2;
    auto *nb = static_cast<uint8_t *>(Pal_Mem_realloc(s->scratch[index], cap));
    if (!nb) {
        if (size)
            *size = 0;
        return nullptr;
    }
    s->scratch[index] = nb;
    s->scratchSize[index] = cap;
    if (size)
        *size = cap;
    return nb;
}

void Surface_freeScratch(Surface *s)
{
    Pal_Mem_free(s->scratch[0]);
    s->scratch[0] = nullptr;
    s->scratchSize[0] = 0;
}

int Surface_fillRect(Surface *s, uint32_t colourFormat, uint32_t colour, uint32_t alpha, const Rect *r)
{
    Plotter_SetupFn setup = Plotter_find(s->format, colourFormat, 0, 0, 0);
    if (!setup)
        return RASTER_ERR_NO_PLOTTER;
    Rect a{0, 0, s->width, s->height};
    if (r)
        Rect_intersect(&a, r);
    if (Rect_isEmpty(&a))
        return 0;
    const uint8_t alphaByte = uint8_t(alpha);
    uint8_t *dst = Surface_pixels(s) + intptr_t(s->height - a.y1) * s->stride + intptr_t(a.x0) * bytesPerPixel(s->format);
    Plotter_fillRect(dst, s->stride, a.x1 - a.x0, a.y1 - a.y0, &colour, 0, &alphaByte, 0, setup);
    return 0;
}

int Surface_fill(Surface *s, uint32_t colourFormat, uint32_t colour, uint32_t alpha)
{
    if (s->format == 0 && colourFormat == 0) {
        std::memset(Surface_pixels(s), int(colour & 0xFF), size_t(s->height) * size_t(s->stride));
        return 0;
    }
    return Surface_fillRect(s, colourFormat, colour, alpha, nullptr);
}

int Surface_clear(Surface *s, uint32_t colour) { return Surface_fill(s, 6, colour, 255); }

int RasterPaint_create(RasterPaint **out)
{
    *out = static_cast<RasterPaint *>(Pal_Mem_calloc(1, sizeof(RasterPaint)));
    if (!*out)
        return 1;
    (*out)->shapeKind = SHAPE_WHOLE_AREA;
    (*out)->sourceKind = SOURCE_COLOUR;
    (*out)->colourFormat = 6;
    (*out)->maskKind = MASK_CONSTANT;
    return 0;
}

void RasterPaint_destroy(RasterPaint *paint) { Pal_Mem_free(paint); }

void RasterPaint_setMask(RasterPaint *paint, const RasterMask *mask)
{
    paint->maskKind = mask->kind;
    if (mask->kind == MASK_CONSTANT) {
        paint->alphaFormat = uint32_t(mask->a);
        paint->alpha = uint32_t(mask->b);
        paint->maskBitmap = nullptr;
    } else {
        paint->maskBitmap = reinterpret_cast<const Bitmap *>(mask->a);
        paint->maskX = mask->b;
        paint->maskY = mask->c;
    }
    paint->plotter = nullptr;
}

int RasterPaint_draw(RasterPaint *paint, const void *sourceStages, const void *maskStages, const DrawTarget *target)
{
    if (sourceStages || maskStages || paint->sourceKind == SOURCE_GENERATED || paint->maskKind == MASK_GENERATED ||
        paint->shapeKind == SHAPE_EDGE_TABLE)
        return RASTER_ERR_STAGE; // not taken by this rasteriser yet
    if (paint->maskKind == MASK_CONSTANT && (paint->alpha & 0xFF) == 0)
        return 0;
    Surface *s = target->surface;
    const int32_t ox = target->originX, oy = target->originY;
    Rect B{0, 0, s->width, s->height};
    if (target->clip)
        Rect_intersect(&B, target->clip);
    Rect srcRect{}, maskRect{};
    if (paint->sourceKind == SOURCE_BITMAP) {
        srcRect = placed(paint->sourceBitmap, ox + paint->sourceX, oy + paint->sourceY);
        Rect_intersect(&B, &srcRect);
    }
    if (paint->maskKind == MASK_BITMAP) {
        maskRect = placed(paint->maskBitmap, ox + paint->maskX, oy + paint->maskY);
        Rect_intersect(&B, &maskRect);
    }
    if (Rect_isEmpty(&B))
        return 0;

    ShapeState st;
    Rect maskShape{};
    if (paint->shapeKind == SHAPE_PATH) {
        if (paint->path.aaLevel < 0 || paint->path.aaLevel > COVERAGE_MAX_SHIFT)
            return 0;
        int e = preparePath(&paint->path, s, ox, oy, &B, &st);
        if (e)
            return e;
        if (Rect_isEmpty(&B))
            return 0;
    } else if (paint->shapeKind == SHAPE_COVERAGE_MASK) {
        int e = placeMask(paint, s, ox, oy, &maskShape);
        if (e)
            return e;
        Rect_intersect(&B, &maskShape);
        if (Rect_isEmpty(&B))
            return 0;
    }

    const bool srcIsBitmap = paint->sourceKind == SOURCE_BITMAP;
    const bool maskIsBitmap = paint->maskKind == MASK_BITMAP;
    const uint32_t srcFormat = srcIsBitmap ? paint->sourceBitmap->format : paint->colourFormat;
    if (!paint->plotter || paint->plotterFormat != s->format) {
        paint->plotter = Plotter_find(s->format, srcFormat, srcIsBitmap, 0, maskIsBitmap);
        paint->plotterFormat = s->format;
    }
    if (!paint->plotter)
        return RASTER_ERR_NO_PLOTTER;

    const uint8_t alphaByte = uint8_t(paint->alpha);
    CoverageTarget t;
    t.setup = paint->plotter;
    t.dst = Surface_pixels(s) + intptr_t(s->height - B.y1) * s->stride + intptr_t(B.x0) * bytesPerPixel(s->format);
    t.dstStride = s->stride;
    if (srcIsBitmap) {
        const Bitmap *b = paint->sourceBitmap;
        t.source = b->pixels + intptr_t(srcRect.y1 - B.y1) * b->stride + intptr_t(B.x0 - srcRect.x0) * bytesPerPixel(b->format);
        t.srcStride = int32_t(b->stride);
    } else {
        t.source = &paint->colour;
        t.srcStride = 0;
    }
    if (maskIsBitmap) {
        const Bitmap *m = paint->maskBitmap;
        t.mask = m->pixels + intptr_t(maskRect.y1 - B.y1) * m->stride + intptr_t(B.x0 - maskRect.x0);
        t.maskStride = int32_t(m->stride);
    } else {
        t.mask = &alphaByte;
        t.maskStride = 0;
    }
    const int32_t W = B.x1 - B.x0, H = B.y1 - B.y0;
    if (paint->shapeKind == SHAPE_WHOLE_AREA) {
        Plotter_fillRect(t.dst, t.dstStride, W, H, t.source, t.srcStride, t.mask, t.maskStride, t.setup);
        return 0;
    }
    if (paint->shapeKind == SHAPE_COVERAGE_MASK) {
        // The mask's coverage is used as it is, without the edge tuning table.
        const CoverageMask *m = paint->mask;
        const int32_t rowSkip = maskShape.y1 - B.y1, colSkip = B.x0 - maskShape.x0;
        Plotter_drawCoverageRuns(t.dst, t.dstStride, reinterpret_cast<const uint32_t *>(m->rows) + rowSkip, m->runs,
                                 colSkip, W, H, t.source, t.srcStride, t.mask, t.maskStride, t.setup);
        return 0;
    }
    const int s3 = paint->path.aaLevel;
    const int32_t subRows = H << s3;
    uint32_t **ptrs;
    int e = buildEdgeTable(s, s->scratchPath, subRows, 8 - s3, st.hiddenEdges, &ptrs);
    if (e)
        return e;
    Coverage_drawRows(&t, ptrs, (H - 1) << s3, W, H, st.skip, paint->path.fillRule, s3, edgeTableOf(s));
    return 0;
}

int RasterPaint_hitTest(RasterPaint *paint, int32_t originX, int32_t originY, Surface *s, int32_t x, int32_t y,
                        int *hit)
{
    *hit = 0;
    Rect B{x, y, x + 1, y + 1};
    if (paint->shapeKind == SHAPE_PATH) {
        ShapeState st;
        int e = preparePath(&paint->path, s, originX, originY, &B, &st);
        if (e)
            return e;
        if (Rect_isEmpty(&B))
            return 0;
        if (paint->sourceKind == SOURCE_BITMAP) {
            Rect r = placed(paint->sourceBitmap, originX + paint->sourceX, originY + paint->sourceY);
            Rect_intersect(&B, &r);
        }
        if (paint->maskKind == MASK_BITMAP) {
            Rect r = placed(paint->maskBitmap, originX + paint->maskX, originY + paint->maskY);
            Rect_intersect(&B, &r);
        }
        if (Rect_isEmpty(&B))
            return 0;
        uint32_t **ptrs;
        if ((e = buildEdgeTable(s, s->scratchPath, 1, 8, st.hiddenEdges, &ptrs)))
            return e;
        *hit = Coverage_testPoint(st.skip, ptrs[0], paint->path.fillRule);
        return 0;
    }
    if (paint->shapeKind == SHAPE_WHOLE_AREA)
        *hit = 1;
    return 0;
}

void Render_defaultEdgeTable(uint8_t table[256])
{
    table[0] = 0;
    table[255] = 255;
    for (int i = 1; i < 255; ++i)
        table[i] = uint8_t(32 + (191 * (i - 1) + 126) / 253);
}

int Render_initEdgeTable(Engine_Context *ctx)
{
    Render_EngineWords *w = Engine_renderWords(ctx);
    if (!w->edgeTable) {
        w->edgeTable = static_cast<uint8_t *>(Pal_Mem_malloc(256));
        if (!w->edgeTable)
            return 1;
    }
    Render_defaultEdgeTable(w->edgeTable);
    return 0;
}

void Render_freeEdgeTable(Engine_Context *ctx)
{
    Render_EngineWords *w = Engine_renderWords(ctx);
    Pal_Mem_free(w->edgeTable);
    w->edgeTable = nullptr;
}

int CoverageMask_create(CoverageMask **out, const RasterPathShape *shape, Surface *s)
{
    *out = nullptr;
    RasterPathShape sh = *shape;
    if (sh.aaLevel < 3)
        sh.aaLevel = 3; // masks always keep 8x8 samples
    Rect B = *Rect_infinite();
    ShapeState st;
    int e = preparePath(&sh, s, 0, 0, &B, &st);
    if (e)
        return e;
    if (Rect_isEmpty(&B) || B.x1 - B.x0 > 0xFFFF || B.y1 - B.y0 > 0xFFFF)
        return RASTER_ERR_EMPTY_SHAPE;
    const int32_t W = B.x1 - B.x0, H = B.y1 - B.y0;
    uint32_t **ptrs;
    if ((e = buildEdgeTable(s, s->scratchPath, H << 3, 5, st.hiddenEdges, &ptrs)))
        return e;
    auto *m = static_cast<CoverageMask *>(Pal_Mem_calloc(1, sizeof(CoverageMask)));
    if (!m)
        return 1;
    m->width = uint16_t(W);
    m->height = uint16_t(H);
    m->x = int16_t(B.x0);
    m->y = int16_t(B.y0);
    m->unitScale = uint32_t(s->unitScale) & 0x7FFFFFFF;
    m->rowsSize = int32_t(H * 4);
    m->rows = static_cast<int32_t *>(Pal_Mem_malloc(size_t(m->rowsSize)));
    size_t cap = 1024, written = 0;
    uint8_t *runs = static_cast<uint8_t *>(Pal_Mem_malloc(cap));
    if (!m->rows || !runs) {
        Pal_Mem_free(runs);
        CoverageMask_destroy(m);
        return 1;
    }
    int32_t left = H;
    while (left > 0) {
        left = Coverage_encodeMask(ptrs, (H - 1) << 3, W, left, st.skip, sh.fillRule,
                                   reinterpret_cast<uint32_t *>(m->rows), runs, runs + cap, &written, nullptr);
        if (left > 0) {
            auto *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(runs, cap * 2));
            if (!bigger) {
                Pal_Mem_free(runs);
                CoverageMask_destroy(m);
                return 1;
            }
            runs = bigger;
            cap *= 2;
        }
    }
    if (written == 0) {
        Pal_Mem_free(runs);
        runs = nullptr;
    } else if (auto *shrunk = static_cast<uint8_t *>(Pal_Mem_realloc(runs, written))) {
        runs = shrunk;
    }
    m->runs = runs;
    m->runsSize = int32_t(written);
    *out = m;
    return 0;
}

void CoverageMask_destroy(CoverageMask *mask)
{
    if (!mask)
        return;
    Pal_Mem_free(mask->rows);
    Pal_Mem_free(mask->runs);
    Pal_Mem_free(mask);
}

size_t CoverageMask_flatSize(const CoverageMask *mask)
{
    return sizeof(CoverageMask) + size_t(mask->rowsSize) + size_t(mask->runsSize);
}

CoverageMask *CoverageMask_copyFlat(void *block, const CoverageMask *mask)
{
    auto *m = static_cast<CoverageMask *>(block);
    *m = *mask;
    m->rows = reinterpret_cast<int32_t *>(m + 1);
    std::memcpy(m->rows, mask->rows, size_t(mask->rowsSize));
    m->runs = reinterpret_cast<uint8_t *>(m->rows) + mask->rowsSize;
    if (mask->runsSize)
        std::memcpy(m->runs, mask->runs, size_t(mask->runsSize));
    return m;
}

int Shape_getBounds(Engine_Context *ctx, const ShapeBounds *shape, int32_t unitScale, Rect *out)
{
    const int32_t scale = int32_t((int64_t(unitScale) << 24) / shape->path->unitScale);
    const Matrix M = shape->matrix ? *shape->matrix : *Matrix_identity();
    if (!shape->stroked) {
        Matrix m = M;
        const Matrix sc{scale, 0, 0, scale, 0, 0};
        Matrix_concat(&m, &sc);
        return Path_getTransformedBounds(ctx, shape->path, &m, out);
    }
    const int32_t p = std::max({std::abs(M.a), std::abs(M.b), std::abs(M.c), std::abs(M.d), 1});
    const int32_t sp = fixedMul(scale, p);
    StrokeStyle style = shape->style;
    style.width = fixedMul(style.width, sp);
    style.miterLimit = fixedMul(style.miterLimit, sp);
    style.arrowHalfWidth = fixedMul(style.arrowHalfWidth, sp);
    style.arrowLength = fixedMul(style.arrowLength, sp);
    if ((style.flags & STROKE_FLAG_MIN_PIXEL) && style.width < 256)
        style.width = 256;
    const Matrix uniform{sp, 0, 0, sp, 0, 0};
    Rect r;
    int e = Path_getStrokeBounds(ctx, shape->path, &r, &uniform, &style);
    if (e)
        return e;
    *out = r;
    if (r.x0 > r.x1)
        return 0;
    // Back through the shape's matrix (translation in device units), then undo the factor p.
    Matrix m = M;
    m.tx = fixedMul(M.tx, sp);
    m.ty = fixedMul(M.ty, sp);
    const int32_t inv = int32_t((int64_t(1) << 32) / p);
    const Matrix undo{inv, 0, 0, inv, 0, 0};
    Matrix_concat(&m, &undo);
    Rect_transformBounds(out, &m);
    return 0;
}
