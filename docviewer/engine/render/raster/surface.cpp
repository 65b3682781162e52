/*
 * Draws onto a pixel surface by combining a shape, a source and a mask, each of several kinds.
 * RasterPaint_draw narrows one working rectangle by all of them, turns source and mask into rows
 * or a single value, runs optional stages over them and hands bands of rows to the plotter. Paths
 * become crossing lists in scratch buffer 0, which the next path overwrites, while stage output
 * uses buffer 1. CoverageMask and EdgeTable keep a converted shape for later draws. Rectangles are
 * y-up but pixel rows are stored top first, so row offsets are taken from y1.
 */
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

// The quotient rounded towards minus infinity (d > 0).
int64_t floorDiv(int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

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
    // Path units to 24.8 pixels as a 16.16 factor: 16 bits for the factor and 8 for the pixel
    // fraction make the shift of 24. A surface at 200 and a path at 100 give 512.0, so one path
    // unit is two pixels.
    const int64_t scale64 = (int64_t(s->unitScale) << 24) / src->unitScale;
    const int32_t scale = int32_t(scale64);
    Matrix M = shape->matrix ? *shape->matrix : *Matrix_identity();
    Path *scratch = s->scratchPath;
    int e;
    if (shape->mode == PATH_SHAPE_STROKE) {
        // Splits the matrix enlargement in two so the stroke is built near its final size: a power
        // of two at least as large as the biggest coefficient goes into u, and is divided out of
        // Mp again. A coefficient of 3.0 (196608) gives n 18, so u is 4 times scale and the
        // coefficient left in Mp is 0.75.
        const int32_t p = std::max({std::abs(M.a), std::abs(M.b), std::abs(M.c), std::abs(M.d)});
        int32_t n = ceilLog2(uint32_t(p));
        if (n < 1)
            n = 1;
        const int32_t u = int32_t(((int64_t(1) << n) * scale) >> 16);
        Matrix Mp = M;
        Mp.tx = fixedMul(M.tx, u);
        Mp.ty = fixedMul(M.ty, u);
        Matrix_scaleBy(&Mp, int32_t(uint32_t(1) << (32 - n)));
        const StrokeStyle style = StrokeStyle_scaled(&shape->stroke, u);
        // Curves wholly beyond the visible area may be stroked as straight segments.
        Rect clip{-ox * 256, -oy * 256, (s->width - ox) * 256, (s->height - oy) * 256};
        Matrix inv;
        Matrix_invert(&inv, &Mp);
        // The visible area is carried back into the space the stroke is built in, where Mp has not
        // been applied yet.
        Rect_transformBounds(&clip, &inv);
        // Widens the clip by as far as the style's width, miter points and arrowheads can reach,
        // so that a curve whose centre line is outside but whose stroke shows is not treated as
        // hidden.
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
        // From here on the outline is filled like any other path, but in place: source and scratch
        // are the same path, so no room is reserved for it below.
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
    // The shift floors, so -1 falls in pixel -1, and the added 1 makes the far side exclusive. A
    // path ending exactly on a pixel edge, at 512, still gets column 2, which only costs an empty
    // column.
    const Rect px{b.x0 >> 8, b.y0 >> 8, (b.x1 >> 8) + 1, (b.y1 >> 8) + 1};
    Rect_intersect(B, &px);
    if (Rect_isEmpty(B))
        return 0;
    // x is measured from the path's left edge and not the clip's, so crossings left of the clip
    // are kept for the fill rule and st->skip says how many columns to pass over. y is measured
    // from the clip's bottom, which becomes row 0 of the crossing table.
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
    // Growing may move the buffer, so all pointers into it are worked out again; the counts
    // survive, because the contents are kept.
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
    // A loop of its own, because the lists overlap the counts: clearing a first word in the loop
    // above could wipe a count not yet read.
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
    // The top bit is a flag and takes no part. A mask holds finished coverage for one scale, so
    // another surface scale is refused.
    if ((m->unitScale & 0x7FFFFFFF) != uint32_t(s->unitScale))
        return RASTER_ERR_MASK_SCALE;
    // A divisor of 0 counts as 1. Halves round up on both sides of zero: 7.5 gives 8 and -7.5
    // gives -7.
    const int64_t d = paint->maskDivisor ? paint->maskDivisor : 1;
    // To the nearest pixel the same way on both sides of zero: a division would round a place
    // below zero towards it, so a glyph would stand a pixel off where a drawing's coordinates
    // run negative (a page placed through the device origin).
    const int32_t x = int32_t(floorDiv(int64_t(s->unitScale) * paint->maskPlaceX + d / 2, d)) + m->x + ox;
    const int32_t y = int32_t(floorDiv(int64_t(s->unitScale) * paint->maskPlaceY + d / 2, d)) + m->y + oy;
    *out = Rect{x, y, x + m->width, y + m->height};
    return 0;
}

} // namespace

// An indirect surface stores the address of the pixel pointer, which is read afresh on each call,
// so its owner may swap the buffer between draws.
uint8_t *Surface_pixels(const Surface *s)
{
    if (s->flags & SURFACE_FLAG_INDIRECT)
        return *static_cast<uint8_t **>(s->pixels);
    return static_cast<uint8_t *>(s->pixels);
}

// The pixels are borrowed: they are not copied here, and Surface_destroy frees the scratch
// buffers, path and paint but not them.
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
    // There are no pixels behind this surface, so it has to be retargeted before anything is drawn
    // on it.
    return Surface_create(ctx, out, 1, 1, 6, 1, nullptr, 0);
}

// Keeps the scratch buffers and the paint, so a surface can move between targets without
// allocating. The paint's cached plotter needs no reset, as RasterPaint_draw compares the surface
// format it was chosen for.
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

// Returns at least the bytes asked for, doubling from 1024: 5000 gives 8192. Old contents are
// kept, but pointers into the buffer are stale once it grows. On failure the old buffer stays in
// place. Asking for 0 bytes on an unused buffer returns null, which looks like a failure.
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
    // y1 is the exclusive top of the rectangle, so on a surface 100 high a y1 of 30 starts at
    // stored row 70.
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

// The cleared memory leaves alpha at 0 with a constant mask, and RasterPaint_draw returns at once
// for that, so a new paint shows nothing until its mask is set.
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

// What a, b and c hold depends on the kind; bitmaps and callbacks are kept by address and must
// outlive the draws.
void RasterPaint_setMask(RasterPaint *paint, const RasterMask *mask)
{
    paint->maskKind = mask->kind;
    if (mask->kind == MASK_CONSTANT) {
        paint->alphaFormat = uint32_t(mask->a);
        paint->alpha = uint32_t(mask->b);
        paint->maskBitmap = nullptr;
    } else if (mask->kind == MASK_BITMAP) {
        paint->maskBitmap = reinterpret_cast<const Bitmap *>(mask->a);
        paint->maskX = int32_t(mask->b);
        paint->maskY = int32_t(mask->c);
    } else {
        paint->maskBegin = reinterpret_cast<RasterGen_BeginFn>(mask->a);
        paint->maskEnd = reinterpret_cast<RasterGen_EndFn>(mask->b);
        paint->maskUser = reinterpret_cast<void *>(mask->c);
    }
    // The plotter was chosen for the old mask kind, and the next draw does not compare that, so it
    // has to be looked up again.
    paint->plotter = nullptr;
}

namespace {

// One side (source or mask) of a draw: where its rows are and in what format.
struct Side {
    bool bitmap;          // rows of pixels (a bitmap, generated or stage output) rather than one value
    uint32_t format;
    const uint8_t *rows;  // the row of the band's top pixel
    int32_t stride;
    uint32_t value;       // a colour word or alpha byte when not a bitmap
};

struct StagePlan {
    RasterStageRecord rec[8];
    uint8_t *out[8]; // each stage's output area (null when in place)
    int count = 0;
};

// Sets up a stage list for an input; fills the plan and adds to the per-row and fixed byte totals.
int planStages(const RasterStage *list, bool bitmap, uint32_t format, int32_t width, int32_t height, StagePlan *plan,
               size_t *perRow, size_t *fixed)
{
    bool isBitmap = bitmap;
    uint32_t f = format;
    for (const RasterStage *st = list; st; st = st->next) {
        if (plan->count == 8)
            return RASTER_ERR_STAGE;
        // Stages are set up in running order, each fed the output format of the one before. The
        // count tells a stage whether its input is an earlier stage's output, which it may then
        // overwrite.
        RasterStageRecord &r = plan->rec[plan->count];
        int e = st->setup(isBitmap, f, width, height, plan->count > 0, st->data, &r);
        if (e)
            return e;
        if (!r.inPlace) {
            if (r.perRow)
                *perRow += size_t(r.bytes) * size_t(width);
            else
                *fixed += size_t(r.bytes);
        }
        f = r.outputFormat;
        plan->count++;
    }
    return 0;
}

// Runs a planned list over a band of rows of one side; the side then points at the last output.
void runStages(const StagePlan &plan, Side *side, int32_t width, int32_t rows)
{
    for (int i = 0; i < plan.count; ++i) {
        const RasterStageRecord &r = plan.rec[i];
        // A single value is transformed once instead of by rows. The result goes through a zeroed
        // word, so a stage that writes one byte leaves the others 0.
        if (!r.perRow) {
            uint32_t out = 0;
            r.run(&r, reinterpret_cast<const uint8_t *>(&side->value), 0, reinterpret_cast<uint8_t *>(&out), 0, 1, 1);
            side->value = out;
        } else if (r.inPlace) {
            r.run(&r, side->rows, side->stride, const_cast<uint8_t *>(side->rows), side->stride, width, rows);
        } else {
            const int32_t outStride = r.bytes * width;
            r.run(&r, side->rows, side->stride, plan.out[i], outStride, width, rows);
            side->rows = plan.out[i];
            side->stride = outStride;
        }
        side->format = r.outputFormat;
    }
}

} // namespace

int RasterPaint_draw(RasterPaint *paint, const RasterStage *sourceStages, const RasterStage *maskStages,
                     const DrawTarget *target)
{
    // Returns before EndCalls exists, so for an invisible paint no generator callback is made at
    // all.
    if (paint->maskKind == MASK_CONSTANT && (paint->alpha & 0xFF) == 0)
        return 0;
    Surface *s = target->surface;
    const Bitmap *genSource = nullptr, *genMask = nullptr;
    // Generators hear the end of every draw that got this far, whatever happens below.
    struct EndCalls {
        RasterPaint *p;
        const Bitmap **src, **mask;
        // Runs on every return below, errors included. The bitmap passed is null if the begin
        // callback was not reached or produced none.
        ~EndCalls()
        {
            if (p->sourceKind == SOURCE_GENERATED && p->sourceEnd)
                p->sourceEnd(p->sourceUser, *src);
            if (p->maskKind == MASK_GENERATED && p->maskEnd)
                p->maskEnd(p->maskUser, *mask);
        }
    } ends{paint, &genSource, &genMask};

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
    const EdgeTable *edges = nullptr;
    if (paint->shapeKind == SHAPE_PATH) {
        if (paint->path.aaLevel < 0 || paint->path.aaLevel > COVERAGE_MAX_SHIFT)
            return 0;
        int e = preparePath(&paint->path, s, ox, oy, &B, &st);
        if (e)
            return e;
    } else if (paint->shapeKind == SHAPE_COVERAGE_MASK) {
        int e = placeMask(paint, s, ox, oy, &maskShape);
        if (e)
            return e;
        Rect_intersect(&B, &maskShape);
    } else if (paint->shapeKind == SHAPE_EDGE_TABLE) {
        edges = paint->edgeTable;
        if (!edges)
            return RASTER_ERR_EMPTY_SHAPE;
        // firstRow is a 24.8 value on a whole pixel, and each pixel row has 2^aaLevel sub-rows: 80
        // sub-rows at level 3 are 10 rows.
        const Rect r{edges->left + ox, edges->firstRow / 256 + oy, edges->right + ox,
                     edges->firstRow / 256 + oy + (edges->subRows >> edges->aaLevel)};
        maskShape = r;
        Rect_intersect(&B, &r);
    }
    if (Rect_isEmpty(&B))
        return 0;

    // Sources and masks, generated ones included, as rows or a single value.
    Side src{}, msk{};
    if (paint->sourceKind == SOURCE_BITMAP) {
        const Bitmap *b = paint->sourceBitmap;
        // Points at the pixel under the top-left corner of B. With the bitmap's top at 50 and B's
        // at 40, the first 10 stored rows are passed over.
        src = Side{true, b->format,
                   b->pixels + intptr_t(srcRect.y1 - B.y1) * b->stride + intptr_t(B.x0 - srcRect.x0) * bytesPerPixel(b->format),
                   int32_t(b->stride), 0};
    } else if (paint->sourceKind == SOURCE_GENERATED) {
        // The generator is offered the surface's format and may answer with another. Its bitmap is
        // read from the first pixel, so that pixel has to be the top-left one of B.
        uint32_t f = s->format;
        int e = paint->sourceBegin ? paint->sourceBegin(paint->sourceUser, &f, &genSource, &B, ox, oy, s, s->unitScale)
                                   : RASTER_ERR_STAGE;
        if (e)
            return e;
        if (Rect_isEmpty(&B) || !genSource)
            return 0;
        src = Side{true, f, genSource->pixels, int32_t(genSource->stride), 0};
    } else {
        src = Side{false, paint->colourFormat, nullptr, 0, paint->colour};
    }
    if (paint->maskKind == MASK_BITMAP) {
        const Bitmap *m = paint->maskBitmap;
        msk = Side{true, 0, m->pixels + intptr_t(maskRect.y1 - B.y1) * m->stride + intptr_t(B.x0 - maskRect.x0),
                   int32_t(m->stride), 0};
    } else if (paint->maskKind == MASK_GENERATED) {
        uint32_t f = 0;
        int e = paint->maskBegin ? paint->maskBegin(paint->maskUser, &f, &genMask, &B, ox, oy, s, s->unitScale)
                                 : RASTER_ERR_STAGE;
        if (e)
            return e;
        if (Rect_isEmpty(&B) || !genMask)
            return 0;
        msk = Side{true, 0, genMask->pixels, int32_t(genMask->stride), 0};
    } else {
        msk = Side{false, 0, nullptr, 0, paint->alpha & 0xFF};
    }
    const int32_t W = B.x1 - B.x0, H = B.y1 - B.y0;

    // Stage records and their output live in scratch buffer 1; the band height follows from what fits.
    StagePlan srcPlan, maskPlan;
    size_t perRow = 0, fixed = 0;
    int e = planStages(sourceStages, src.bitmap, src.format, W, H, &srcPlan, &perRow, &fixed);
    if (!e)
        e = planStages(maskStages, msk.bitmap, msk.format, W, H, &maskPlan, &perRow, &fixed);
    if (e)
        return e;
    int32_t band = H;
    if (srcPlan.count || maskPlan.count) {
        size_t cap = 0;
        // Asks for up to 64 rows, then uses whatever the rounded-up buffer can hold. With 200
        // bytes per row and H 1000 that is 12800 bytes, a fresh buffer gets 16384, and the band is
        // 81 rows.
        const size_t want = fixed + perRow * size_t(std::min(H, 64));
        uint8_t *area = Surface_growScratch(s, 1, want ? want : 1, &cap);
        if (!area)
            return 1;
        if (perRow)
            band = int32_t(std::min<size_t>(size_t(H), (cap - fixed) / perRow));
        if (band < 1)
            return 1;
        // Lays the outputs one after another, source stages first; each per-row output has room
        // for a full band.
        size_t at = 0;
        for (StagePlan *plan : {&srcPlan, &maskPlan})
            for (int i = 0; i < plan->count; ++i) {
                plan->out[i] = nullptr;
                if (!plan->rec[i].inPlace) {
                    plan->out[i] = area + at;
                    at += plan->rec[i].perRow ? size_t(plan->rec[i].bytes) * size_t(W) * size_t(band)
                                              : size_t(plan->rec[i].bytes);
                }
            }
        // A source stage that rewrites in place must not touch the caller's bitmap.
        for (int i = 0; i < srcPlan.count; ++i)
            if (srcPlan.rec[i].inPlace && i == 0 && src.bitmap)
                return RASTER_ERR_STAGE;
    }

    const bool srcIsBitmap = src.bitmap;
    const bool maskIsBitmap = msk.bitmap;
    uint32_t finalSrcFormat = src.format;
    for (int i = 0; i < srcPlan.count; ++i)
        finalSrcFormat = srcPlan.rec[i].outputFormat;
    // Stages and generators may settle on a new format at each draw, so the cached plotter is
    // reused only without them. A change of source kind or format is not noticed here; whoever
    // makes it has to clear paint->plotter.
    if (!paint->plotter || paint->plotterFormat != s->format || srcPlan.count || maskPlan.count ||
        paint->sourceKind == SOURCE_GENERATED || paint->maskKind == MASK_GENERATED) {
        paint->plotter = Plotter_find(s->format, finalSrcFormat, srcIsBitmap, 0, maskIsBitmap);
        paint->plotterFormat = s->format;
    }
    if (!paint->plotter)
        return RASTER_ERR_NO_PLOTTER;

    uint32_t **ptrs = nullptr;
    const int s3 = paint->shapeKind == SHAPE_EDGE_TABLE ? edges->aaLevel : paint->path.aaLevel;
    if (paint->shapeKind == SHAPE_PATH) {
        // One crossing list per sub-row: level 3 gives 8 rows per pixel, each 32/256 of a pixel
        // high, hence the shift of 5.
        if ((e = buildEdgeTable(s, s->scratchPath, H << s3, 8 - s3, st.hiddenEdges, &ptrs)))
            return e;
    }
    const int bpp = bytesPerPixel(s->format);
    uint8_t *dstTop = Surface_pixels(s) + intptr_t(s->height - B.y1) * s->stride + intptr_t(B.x0) * bpp;
    const int srcBpp = src.bitmap ? bytesPerPixel(src.format) : 0;
    for (int32_t done = 0; done < H; done += band) {
        const int32_t rows = std::min(band, H - done);
        // Fresh copies for each band, because runStages moves and replaces them; without that, a
        // single value would go through the stages once more with every band.
        Side bs = src, bm = msk;
        if (bs.bitmap)
            bs.rows = src.rows + intptr_t(done) * src.stride;
        if (bm.bitmap)
            bm.rows = msk.rows + intptr_t(done) * msk.stride;
        runStages(srcPlan, &bs, W, rows);
        runStages(maskPlan, &bm, W, rows);
        (void)srcBpp;
        CoverageTarget t;
        t.setup = paint->plotter;
        t.dst = dstTop + intptr_t(done) * s->stride;
        t.dstStride = s->stride;
        t.source = bs.bitmap ? static_cast<const void *>(bs.rows) : &bs.value;
        t.srcStride = bs.bitmap ? bs.stride : 0;
        const uint8_t alphaByte = uint8_t(bm.value);
        t.mask = bm.bitmap ? static_cast<const void *>(bm.rows) : &alphaByte;
        t.maskStride = bm.bitmap ? bm.stride : 0;
        switch (paint->shapeKind) {
        case SHAPE_WHOLE_AREA:
            Plotter_fillRect(t.dst, t.dstStride, W, rows, t.source, t.srcStride, t.mask, t.maskStride, t.setup);
            break;
        case SHAPE_COVERAGE_MASK: {
            // The mask's coverage is used as it is, without the edge tuning table.
            const CoverageMask *m = paint->mask;
            // Mask rows are stored top first, so the row index grows with done, unlike in the two
            // crossing-list cases below.
            const int32_t rowSkip = maskShape.y1 - B.y1 + done, colSkip = B.x0 - maskShape.x0;
            Plotter_drawCoverageRuns(t.dst, t.dstStride, reinterpret_cast<const uint32_t *>(m->rows) + rowSkip,
                                     m->runs, colSkip, W, rows, t.source, t.srcStride, t.mask, t.maskStride, t.setup);
            break;
        }
        case SHAPE_EDGE_TABLE: {
            // Table rows count from its first (lowest) row; the band's top pixel row is B.y1 - 1 - done.
            const int32_t top = (B.y1 - 1 - done - maskShape.y0) << s3;
            Coverage_drawRows(&t, edges->rows, top, W, rows, B.x0 - maskShape.x0, edges->fillRule, s3,
                              edgeTableOf(s));
            break;
        }
        default:
            Coverage_drawRows(&t, ptrs, (H - 1 - done) << s3, W, rows, st.skip, paint->path.fillRule, s3,
                              edgeTableOf(s));
            break;
        }
    }
    return 0;
}

// Tests one pixel by running the shape through the same preparation with a 1 by 1 working
// rectangle. Only geometry counts: the alpha, the pixel values and any clip play no part. An
// edge-table shape reports no hit.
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
    if (paint->shapeKind == SHAPE_COVERAGE_MASK) {
        const CoverageMask *m = paint->mask;
        if (m && (m->unitScale & 0x80000000u))
            return RASTER_ERR_MASK_FLAG;
        Rect r;
        int e = placeMask(paint, s, originX, originY, &r);
        if (e)
            return e;
        if (!Rect_containsPoint(&r, x, y))
            return 0;
        *hit = CoverageMask_covers(m, x - r.x0, r.y1 - 1 - y);
        return 0;
    }
    if (paint->shapeKind == SHAPE_WHOLE_AREA)
        *hit = 1;
    return 0;
}

// Walks a row's codes until one spans the column; row 0 is the top. Partial coverage counts as a
// hit from 0x80 up. With a full run of 3 and then a literal of 4, column 5 is looked up in the
// third literal byte. The loop relies on the last code of the row carrying COVCODE_LAST.
int CoverageMask_covers(const CoverageMask *m, int32_t column, int32_t row)
{
    if (row < 0 || row >= m->height || column < 0 || column >= m->width)
        return 0;
    const uint32_t entry = uint32_t(m->rows[row]);
    if (entry & COVCODE_EMPTY_ROW)
        return 0;
    const uint8_t *p = m->runs + entry;
    int32_t at = 0;
    for (;;) {
        const uint32_t code = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        const int kind = int((code >> COVCODE_KIND_SHIFT) & 3);
        const int32_t len = kind == COVCODE_SINGLE ? 1 : int32_t(code & COVCODE_LENGTH_MASK);
        if (column < at + len) {
            switch (kind) {
            case COVCODE_FULL: return 1;
            case COVCODE_EMPTY: return 0;
            case COVCODE_LITERAL: return p[column - at] >= 0x80;
            default: return (code & 0xFF) >= 0x80;
            }
        }
        if (kind == COVCODE_LITERAL) {
            p += len;
            p += (uintptr_t(p - m->runs) & 1);
        }
        at += len;
        if (code & COVCODE_LAST)
            return 0;
    }
}

void Render_defaultEdgeTable(uint8_t table[256])
{
    // No and full coverage stay exact; 1 to 254 are mapped evenly onto 32 to 223, so faint edges
    // get stronger and nearly full ones weaker. 126 is half of 253 and rounds to nearest: 128
    // gives 32 + 24383 / 253 = 128.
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

// Rasterises a path once, at origin 0, into compact runs that later draws can place at any whole
// pixel. The infinite rectangle means nothing is clipped, so st.skip stays 0 and the mask covers
// the whole path.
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
    // Width and height are stored in 16 bits. A path without points is an error here, while
    // RasterPaint_draw just draws nothing for it.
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
        // Returns the rows that did not fit; the loop doubles the buffer and goes on with those.
        // Row entries are offsets and not addresses, so they stay valid when the buffer moves.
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
    // With no run bytes at all the mask keeps a null runs pointer. If shrinking fails, the larger
    // buffer is simply kept.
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

// Builds header, rows and runs in one block of CoverageMask_flatSize bytes. The pointers lead into
// the block, so it is freed as a whole, never with CoverageMask_destroy, and a byte copy to
// another address would still point at the old one.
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


// Like CoverageMask_create but keeps the sorted crossings themselves, so the coverage is worked
// out again, with the edge tuning table, at each draw.
int EdgeTable_create(EdgeTable **out, const RasterPathShape *shape, Surface *s)
{
    *out = nullptr;
    if (shape->aaLevel < 0 || shape->aaLevel > COVERAGE_MAX_SHIFT)
        return RASTER_ERR_EMPTY_SHAPE;
    Rect B = *Rect_infinite();
    ShapeState st;
    int e = preparePath(shape, s, 0, 0, &B, &st);
    if (e)
        return e;
    if (Rect_isEmpty(&B))
        return RASTER_ERR_EMPTY_SHAPE;
    const int32_t subRows = (B.y1 - B.y0) << shape->aaLevel;
    uint32_t **ptrs;
    if ((e = buildEdgeTable(s, s->scratchPath, subRows, 8 - shape->aaLevel, st.hiddenEdges, &ptrs)))
        return e;
    auto *t = static_cast<EdgeTable *>(Pal_Mem_calloc(1, sizeof(EdgeTable)));
    if (!t)
        return 1;
    // The table keeps the scratch buffer its lists live in; the surface grows a new one when needed.
    t->buffer = s->scratch[0];
    t->rows = ptrs;
    // Forgets the buffer, size included, so the surface neither frees nor reuses what the table
    // now owns. This comes after the allocation above, so a failure leaves it with the surface.
    s->scratch[0] = nullptr;
    s->scratchSize[0] = 0;
    t->subRows = subRows;
    t->aaLevel = shape->aaLevel;
    t->fillRule = shape->fillRule;
    t->firstRow = B.y0 * 256;
    t->left = B.x0;
    t->right = B.x1;
    *out = t;
    return 0;
}

void EdgeTable_destroy(EdgeTable *table)
{
    if (!table)
        return;
    Pal_Mem_free(table->buffer);
    Pal_Mem_free(table);
}

namespace {

int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Applies data[0] as an 8.8 gain and data[1] as an offset, then clamps. The 255 added to negative
// products makes the shift round towards zero. Gain 128 and offset 10 turn 200 into 110; gain -256
// and offset 255 turn it into 55. Also serves a single value, as a 1 by 1 area.
void levelRun(const RasterStageRecord *r, const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride,
              int32_t width, int32_t rows)
{
    const int16_t *gs = static_cast<const int16_t *>(r->data);
    const int gain = gs[0], offset = gs[1];
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int gv = gain * src[intptr_t(y) * srcStride + x];
            dst[intptr_t(y) * dstStride + x] = uint8_t(clampByte(offset + ((gv + (gv < 0 ? 255 : 0)) >> 8)));
        }
}

void channelColour(const RasterStageRecord *r, const uint8_t *src, int32_t, uint8_t *dst, int32_t, int32_t, int32_t)
{
    const uint8_t *t = static_cast<const uint8_t *>(r->data);
    uint32_t c;
    std::memcpy(&c, src, 4);
    const uint32_t o = uint32_t(t[c & 0xFF]) | uint32_t(t[(c >> 8) & 0xFF]) << 8 | uint32_t(t[(c >> 16) & 0xFF]) << 16;
    std::memcpy(dst, &o, 4);
}

void channelRows(const RasterStageRecord *r, const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride,
                 int32_t width, int32_t rows)
{
    const uint8_t *t = static_cast<const uint8_t *>(r->data);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint16_t p;
            std::memcpy(&p, src + intptr_t(y) * srcStride + 2 * x, 2);
            // Multiplying by 33 and shifting by 2 widens five bits to eight, 31 giving 1023 >> 2 =
            // 255, so the table is indexed as for a colour word.
            const int R = t[((p >> 11) * 33) >> 2] >> 3, G = t[(((p >> 5) & 0x3F) << 2) | (((p >> 5) & 0x3F) >> 4)] >> 2,
                      B = t[((p & 0x1F) * 33) >> 2] >> 3;
            const uint16_t o = uint16_t(R << 11 | G << 5 | B);
            std::memcpy(dst + intptr_t(y) * dstStride + 2 * x, &o, 2);
        }
}

void greyColour(const RasterStageRecord *, const uint8_t *src, int32_t, uint8_t *dst, int32_t, int32_t, int32_t)
{
    uint32_t c;
    std::memcpy(&c, src, 4);
    const uint32_t L = (77 * (c & 0xFF) + 150 * ((c >> 8) & 0xFF) + 29 * ((c >> 16) & 0xFF)) >> 8;
    const uint32_t o = L | L << 8 | L << 16;
    std::memcpy(dst, &o, 4);
}

void greyRows(const RasterStageRecord *, const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride,
              int32_t width, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint16_t p;
            std::memcpy(&p, src + intptr_t(y) * srcStride + 2 * x, 2);
            // Green's weight is 75 and not 150 because its raw value has twice the scale. White
            // gives 8011 >> 7 = 62, so the result always fits six bits.
            const int L = (77 * (p >> 11) + 75 * ((p >> 5) & 0x3F) + 29 * (p & 0x1F)) >> 7;
            const uint16_t o = uint16_t((L >> 1) << 11 | L << 5 | (L >> 1));
            std::memcpy(dst + intptr_t(y) * dstStride + 2 * x, &o, 2);
        }
}

} // namespace

int RasterStage_level(int inputIsBitmap, uint32_t inputFormat, int32_t, int32_t, int, const void *data,
                      RasterStageRecord *out)
{
    if (inputFormat != 0)
        return RASTER_ERR_STAGE;
    *out = RasterStageRecord{levelRun, inputIsBitmap ? 1 : 0, 0, 0, inputIsBitmap ? 1 : 4, data};
    return 0;
}

// Takes a colour word (format 6) or 5-6-5 rows (format 4). Rows are rewritten in place only when
// an earlier stage produced them; as the first stage it needs its own output, because the input
// may be the caller's bitmap.
int RasterStage_channelTable(int inputIsBitmap, uint32_t inputFormat, int32_t, int32_t, int notFirst,
                             const void *data, RasterStageRecord *out)
{
    if (!inputIsBitmap && inputFormat == 6)
        *out = RasterStageRecord{channelColour, 0, 6, 0, 4, data};
    else if (inputIsBitmap && inputFormat == 4)
        *out = RasterStageRecord{channelRows, 1, 4, notFirst ? 1 : 0, 2, data};
    else
        return RASTER_ERR_STAGE;
    return 0;
}

int RasterStage_greyscale(int inputIsBitmap, uint32_t inputFormat, int32_t, int32_t, int notFirst, const void *data,
                          RasterStageRecord *out)
{
    if (!inputIsBitmap && inputFormat == 6)
        *out = RasterStageRecord{greyColour, 0, 6, 0, 4, data};
    else if (inputIsBitmap && inputFormat == 4)
        *out = RasterStageRecord{greyRows, 1, 4, notFirst ? 1 : 0, 2, data};
    else
        return RASTER_ERR_STAGE;
    return 0;
}

// Puts the new stage in front, so the stage pushed last runs first. On failure it returns null and
// the rest of the list stays with the caller.
RasterStage *RasterStage_push(RasterStage_SetupFn setup, const void *data, RasterStage *next)
{
    auto *n = static_cast<RasterStage *>(Pal_Mem_malloc(sizeof(RasterStage)));
    if (!n)
        return nullptr;
    *n = RasterStage{setup, data, next};
    return n;
}

void RasterStage_freeList(RasterStage *first)
{
    while (first) {
        // Read before the node is freed. The data pointers are not freed, as the stages only
        // borrow them.
        RasterStage *next = first->next;
        Pal_Mem_free(first);
        first = next;
    }
}
