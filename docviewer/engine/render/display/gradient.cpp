// Gradient sources: linear, rectangular and radial gradients rendered into bitmaps for the
// rasteriser's generated source and mask, reused for parts of the last rendered rectangle.
#include "gradient.h"

#include "geom_fixed.h"
#include "pal_mem.h"
#include "pixels.h"

#include <cmath>
#include <cstring>

namespace {

// The table has a sample every RADIAL_CELL gradient units, so 16 cells cover 0 to GRADIENT_END.
enum { RADIAL_CELLS = 17, RADIAL_CELL = 0x400 };

// Distances from the corner [16][16], which stands for the gradient's centre. They are capped at
// 16383 so that a shift by 6 gives at most index 255: [16][16] is 0, and [0][0] would be 23170 but
// is stored as 16383.
struct RadialTable {
    uint16_t v[RADIAL_CELLS][RADIAL_CELLS];
    RadialTable()
    {
        for (int i = 0; i < RADIAL_CELLS; ++i)
            for (int j = 0; j < RADIAL_CELLS; ++j) {
                const int d = int(1024.0 * std::sqrt(double((16 - i) * (16 - i) + (16 - j) * (16 - j))));
                v[i][j] = uint16_t(d > 16383 ? 16383 : d);
            }
    }
};

const RadialTable &radialTable()
{
    static const RadialTable table;
    return table;
}

// Takes u and v from 0 to GRADIENT_END. The weights of each axis add up to 1024, so the two
// together are removed by the shift of 20.
int32_t bilinear(int32_t u, int32_t v)
{
    const RadialTable &t = radialTable();
    int32_t i = u >> 10, j = v >> 10, fi = u & (RADIAL_CELL - 1), fj = v & (RADIAL_CELL - 1);
    // At u = 0x4000 the cell would be 16 and i + 1 would run off the table; cell 15 with full
    // weight on its far side reads the same sample.
    if (i >= RADIAL_CELLS - 1) {
        i = RADIAL_CELLS - 2;
        fi = RADIAL_CELL;
    }
    if (j >= RADIAL_CELLS - 1) {
        j = RADIAL_CELLS - 2;
        fj = RADIAL_CELL;
    }
    const int64_t top = int64_t(t.v[i][j]) * (RADIAL_CELL - fj) + int64_t(t.v[i][j + 1]) * fj;
    const int64_t bottom = int64_t(t.v[i + 1][j]) * (RADIAL_CELL - fj) + int64_t(t.v[i + 1][j + 1]) * fj;
    return int32_t((top * (RADIAL_CELL - fi) + bottom * fi) >> 20);
}

// Mirrors the half beyond the centre onto the first one: 0x5000 becomes 0x3000. Points outside the
// box go to 0, the coordinate farthest from the centre.
int32_t foldRadial(int64_t c)
{
    if (c < 0 || c >= 2 * GRADIENT_END)
        return 0;
    return int32_t(c > GRADIENT_END ? 2 * GRADIENT_END - c : c);
}

// kx, ky: for rings at an equal inset, each axis' length over the shorter one.
int indexOf(int64_t u16, int64_t v16, int geometry, double kx = 1, double ky = 1)
{
    const int64_t u = u16 >> 16, v = v16 >> 16;
    if (geometry == 3) { // rectangular at an equal inset: the ring of the nearer side's distance
        const int64_t au = u < 0 ? -u : u, av = v < 0 ? -v : v;
        if (au > GRADIENT_END || av > GRADIENT_END)
            return indexOf(u16, v16, 1);
        // Scaling each distance by its axis' length makes the two comparable on the device. With
        // kx = 2, ky = 1, u = 0x3000 and v = 0, the insets are 0x2000 and 0x4000; the smaller
        // wins, t is 0x2000 and the index 128.
        const double inset = std::min((GRADIENT_END - au) * kx, (GRADIENT_END - av) * ky);
        const int64_t end = GRADIENT_END, t = end - (inset > end ? end : int64_t(inset));
        const int64_t i = t >> 6;
        return i < 0 ? 0 : (i > 255 ? 255 : int(i));
    }
    if (geometry == 0) { // linear
        // The end of the ramp itself, 0x4000, shifts to 256 and so needs the clamp to 255.
        const int64_t i = u >> 6;
        return i < 0 ? 0 : (i > 255 ? 255 : int(i));
    }
    if (geometry == 1) { // rectangular: a triangle wave of period 0x8000 from the centre
        int64_t t = std::max(u < 0 ? -u : u, v < 0 ? -v : v) % (2 * GRADIENT_END);
        // The falling half of the wave: 0x5000 becomes 0x3000, index 192.
        if (t > GRADIENT_END)
            t = 2 * GRADIENT_END - t;
        const int64_t i = t >> 6;
        return i > 255 ? 255 : int(i);
    }
    const int32_t d = Gradient_radialDistance(foldRadial(u), foldRadial(v)) >> 6;
    return d > 255 ? 255 : d;
}

// The 256 ramp colours as RGBA bytes; a two-entry ramp is interpolated by index.
void expandRamp(const Bitmap *ramp, uint32_t out[256])
{
    const uint32_t *e = reinterpret_cast<const uint32_t *>(ramp->pixels);
    if (ramp->width >= 256) {
        std::memcpy(out, e, 256 * sizeof(uint32_t));
        return;
    }
    // A ramp of width 1 has no second entry to read, so its one colour serves for both ends.
    const uint32_t c0 = e[0], c1 = ramp->width > 1 ? e[1] : e[0];
    for (int i = 0; i < 256; ++i) {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t a = int32_t((c0 >> (8 * k)) & 0xFF), b = int32_t((c1 >> (8 * k)) & 0xFF);
            // The divisor is 256, so index 0 gives the first colour exactly and index 255 stops
            // just short of the second: from 0 to 255 it yields 254.
            w |= uint32_t((a * 256 + (b - a) * i) / 256) << (8 * k);
        }
        out[i] = w;
    }
}

// Red comes from the lowest byte of the ramp colour and lands in the top bits of the result. The
// dither is added before the low bits are cut off and saturates at 255, so bright channels can't
// wrap round to dark.
uint16_t to565(uint32_t c, int ditherAdd5, int ditherAdd6)
{
    auto ch = [](uint32_t v, int add) { return std::min<uint32_t>(255, v + uint32_t(add)); };
    const uint32_t r = ch(c & 0xFF, ditherAdd5), g = ch((c >> 8) & 0xFF, ditherAdd6), b = ch((c >> 16) & 0xFF, ditherAdd5);
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

struct Plane {
    uint8_t *row;
    uint32_t format;
    int dither;     /* 0 none, 1 halved, 2 full */
    int32_t x, y;   /* the row's device position for dithering */
};

void putPixel(const Plane &p, int32_t column, uint32_t c)
{
    // Format 0 keeps the colour's top byte alone, which is how an opacity bitmap comes from the
    // same ramp.
    if (p.format == 0) {
        p.row[column] = uint8_t(c >> 24);
        return;
    }
    int add5 = 0, add6 = 0;
    if (p.dither) {
        int level = Pixels_ditherLevel(p.y, p.x + column);
        if (p.dither == 1)
            level >>= 1;
        // Five-bit channels step by 8 and green by 4, so green gets half the dither.
        add5 = level >> 2;
        add6 = level >> 3;
    }
    reinterpret_cast<uint16_t *>(p.row)[column] = to565(c, add5, add6);
}

int32_t bytesPer(uint32_t format) { return format == 0 ? 1 : 2; }

} // namespace

int32_t Gradient_radialDistance(int32_t u, int32_t v)
{
    // Interpolating across a whole cell is too coarse at the tip of the cone. For u = v = 0x4000 -
    // 512 the plain table gives 874; at four times the scale the lookup hits the sample 2896, and
    // a quarter of that is 724, the true distance.
    const int32_t near = (RADIAL_CELLS - 3) * RADIAL_CELL;
    if (u >= near && v >= near) // close to the centre: the table at four times the scale
        return bilinear(GRADIENT_END - 4 * (GRADIENT_END - u), GRADIENT_END - 4 * (GRADIENT_END - v)) / 4;
    return bilinear(u, v);
}

// Multiplies by a rotation made from b and d, under which the rings look the same. The new b
// cancels out apart from rounding, as p and q carry eight fraction bits, and the new d is about
// -L. A matrix with b and d both zero is left alone.
void GradientMatrix_alignRadial(Matrix *m)
{
    const Matrix o = *m;
    const int64_t L = Geom_hypot(o.b, o.d);
    if (L == 0)
        return;
    const int64_t p = ((int64_t(o.b) * 256) / L) * 256;
    const int64_t q = -(((int64_t(o.d) * 256) / L) * 256);
    m->a = int32_t((q * o.a + p * o.c) >> 16);
    m->b = int32_t((q * o.b + p * o.d) >> 16);
    m->c = int32_t((q * o.c - p * o.a) >> 16);
    m->d = int32_t((q * o.d - p * o.b) >> 16);
    // Moves the translation so that the centre, (0x4000, 0x4000) in gradient space, stays at the
    // same device point after the rotation.
    const int64_t G = ((p - q) >> 2) + 0x4000, H = 0x4000 - ((p + q) >> 2);
    m->tx = int32_t(o.tx + ((G * o.a + H * o.c) >> 16));
    m->ty = int32_t(o.ty + ((G * o.b + H * o.d) >> 16));
}

void GradientFill(Bitmap *bm, const Matrix *m, int32_t x, int32_t y, const Bitmap *ramp, int linear, int dither,
                  int rectangular)
{
    // Other formats are left untouched; beginCommon clears the bitmap beforehand, so its pixels
    // are defined even then.
    if (bm->format != 0 && bm->format != 2 && bm->format != 4)
        return;
    const int geometry = linear ? 0 : (rectangular == 2 ? 3 : rectangular ? 1 : 2);
    uint32_t colours[256];
    expandRamp(ramp, colours);
    const int32_t w = bm->width, h = bm->height, bpp = bytesPer(bm->format);
    const int ditherKind = (!dither || bm->format == 0) ? 0 : (bm->format == 4 ? 1 : 2);

    // The inverse of the matrix, in 16.16 gradient units per device pixel, sampled at pixel centres.
    const double A = m->a / 65536.0, B = m->b / 65536.0, C = m->c / 65536.0, D = m->d / 65536.0;
    const double det = A * D - B * C;
    // A matrix that flattens the gradient has no inverse, so the whole bitmap takes the first ramp
    // colour.
    if (det == 0) {
        for (int32_t r = 0; r < h; ++r) {
            const Plane p{bm->pixels + intptr_t(r) * bm->stride, bm->format, ditherKind, x, y + h - 1 - r};
            for (int32_t col = 0; col < w; ++col)
                putPixel(p, col, colours[0]);
        }
        return;
    }
    // Rings at an equal inset measure both sides in the units of the shorter one.
    const double lx = std::hypot(A, B), ly = std::hypot(C, D), shorter = std::min(lx, ly);
    const double kx = shorter > 0 ? lx / shorter : 1, ky = shorter > 0 ? ly / shorter : 1;
    const double X = x + 0.5 - m->tx, Y = y + 0.5 - m->ty;
    // u and v at the bottom-left pixel's centre; the four steps below are what one pixel right
    // (dux, dvx) or up (duy, dvy) adds. They are kept in 16.16 so that the inner loop just adds
    // integers.
    const int64_t u0 = std::llround((D * X - C * Y) / det * 65536), v0 = std::llround((A * Y - B * X) / det * 65536);
    const int64_t dux = std::llround(D / det * 65536), duy = std::llround(-C / det * 65536);
    const int64_t dvx = std::llround(-B / det * 65536), dvy = std::llround(A / det * 65536);

    // Rows from the bottom edge upward: the first computed row is the last in memory.
    for (int32_t k = 0; k < h; ++k) {
        uint8_t *row = bm->pixels + intptr_t(h - 1 - k) * bm->stride;
        const Plane p{row, bm->format, ditherKind, x, y + k};
        if (linear && k > 0 && duy == 0) { // along x only: every row is the first
            std::memcpy(row, bm->pixels + intptr_t(h - 1) * bm->stride, size_t(w) * size_t(bpp));
            continue;
        }
        int64_t u = u0 + k * duy, v = v0 + k * dvy;
        if (linear && dux == 0) { // along y only: one value per row
            const uint32_t c = colours[indexOf(u, v, 0)];
            for (int32_t col = 0; col < w; ++col)
                putPixel(p, col, c);
            continue;
        }
        for (int32_t col = 0; col < w; ++col, u += dux, v += dvx)
            putPixel(p, col, colours[indexOf(u, v, geometry, kx, ky)]);
    }
}

namespace {

// Delivers the bitmap for one work rectangle in one of three ways: the cached bitmap itself, a
// view into it, or a new rendering. After success the caller must pass the bitmap to endCommon,
// which undoes whichever was chosen; the failing paths leave no pin behind.
int beginCommon(GradientSource *src, bool alpha, uint32_t *format, const Bitmap **out, const Rect *work, int32_t ox,
                int32_t oy, Surface *s, int32_t unitScale)
{
    *out = nullptr;
    Matrix m = src->matrix ? *src->matrix : *Matrix_identity();
    if (src->rescale && src->unit > 0) {
        // Rounds to the nearest integer, halves away from zero, alike for both signs. With unit
        // 65536 and 96 pixels per inch, a translation of 32768 becomes 48 pixels.
        auto scaled = [&](int32_t v) {
            const int64_t n = int64_t(v) * unitScale;
            return int32_t(n >= 0 ? (n + src->unit / 2) / src->unit : -((-n + src->unit / 2) / src->unit));
        };
        m = Matrix{scaled(m.a), scaled(m.b), scaled(m.c), scaled(m.d), scaled(m.tx), scaled(m.ty)};
    }
    const int32_t rx = work->x0 - ox, ry = work->y0 - oy, rw = work->x1 - work->x0, rh = work->y1 - work->y0;
    const uint32_t bitmapFormat = alpha ? 0 : s->format;

    DrawCacheEntry *e = src->entry;
    if (e) {
        // Pinned before its bitmap is read; on a hit the pin is held until endCommon.
        DrawCache_pin(e);
        DrawCache_lock(src->ctx);
        Bitmap *cached = e->bitmap;
        DrawCache_unlock(src->ctx);
        if (cached && e->a == m.a && e->b == m.b && e->c == m.c && e->d == m.d) {
            if (e->x == rx && e->y == ry && e->width == rw && e->height == rh && e->tx == m.tx && e->ty == m.ty) {
                DrawCache_touch(e);
                *format = cached->format;
                *out = cached;
                return 0;
            }
            // Positions relative to the gradient's own translation.
            const int32_t qx = rx - m.tx, qy = ry - m.ty, cx = e->x - e->tx, cy = e->y - e->ty;
            // The linear terms match, so a rectangle inside the cached one shows the same part of
            // the pattern even after the gradient has moved. If the cache has x 10, width 100 and
            // tx 0, a request with x 50, width 40 and tx 30 has qx 20 and starts at column 10.
            if (qx >= cx && qy >= cy && qx + rw <= cx + e->width && qy + rh <= cy + e->height) {
                // y grows upward while memory starts at the top row, so rows are counted from the
                // top edges: cy 0, height 100, qy 20 and rh 30 skip 50 rows.
                const int32_t columns = qx - cx, rows = (cy + e->height) - (qy + rh);
                Bitmap *view = nullptr;
                const int32_t bpp = cached->format == 0 ? 1 : 2;
                if (int rc = Bitmap_createView(&view, rw, rh, cached->format, cached->unitScale,
                                               cached->pixels + intptr_t(rows) * cached->stride + intptr_t(columns) * bpp,
                                               cached->stride)) {
                    DrawCache_unpin(e);
                    return rc;
                }
                DrawCache_touch(e);
                *format = view->format;
                *out = view;
                return 0;
            }
        }
        // The old bitmap can't serve this request, so the source gives it up before a new one
        // takes its place.
        DrawCache_unpin(e);
        DrawCache_release(e);
        src->entry = nullptr;
    }

    Bitmap *b = nullptr;
    if (int rc = Bitmap_create(&b, rw, rh, bitmapFormat, 100))
        return rc;
    std::memset(b->pixels, 0, size_t(b->stride) * size_t(rh));
    // The cache key is the matrix before alignment, because later requests are compared before
    // they are aligned.
    const Matrix key = m;
    if ((src->mode & GRADIENT_MODE_RADIAL_BIT) && m.b != 0)
        GradientMatrix_alignRadial(&m);
    GradientFill(b, &m, rx, ry, src->ramp, src->mode == GRADIENT_MODE_LINEAR, src->mode & GRADIENT_MODE_DITHER_BIT,
                 !(src->mode & GRADIENT_MODE_RECT_BIT) ? 0 : (src->mode & GRADIENT_MODE_INSET_BIT) ? 2 : 1);
    src->renders++;

    auto *entry = static_cast<DrawCacheEntry *>(Pal_Mem_calloc(1, sizeof(DrawCacheEntry)));
    if (entry) {
        *entry = DrawCacheEntry{};
        entry->bitmap = b;
        entry->a = key.a;
        entry->b = key.b;
        entry->c = key.c;
        entry->d = key.d;
        entry->tx = key.tx;
        entry->ty = key.ty;
        entry->x = rx;
        entry->y = ry;
        entry->width = rw;
        entry->height = rh;
        const size_t bytes = size_t(rw) * size_t(rh) * (alpha ? 1 : 2);
        if (DrawCache_add(src->ctx, alpha ? DRAWCACHE_OPACITY : DRAWCACHE_COLOUR, entry, bytes))
            src->entry = entry;
        else
            Pal_Mem_free(entry); // used for this draw only; the end routine frees the bitmap
    }
    *format = bitmapFormat;
    *out = b;
    return 0;
}

// A null bitmap means beginCommon failed and there is nothing to undo.
void endCommon(GradientSource *src, const Bitmap *bitmap)
{
    if (!bitmap)
        return;
    DrawCacheEntry *e = src->entry;
    if (e) {
        DrawCache_lock(src->ctx);
        // Read under the lock, as in beginCommon. A match is the cached bitmap, which belongs to
        // the entry and must not be destroyed here.
        const bool ours = e->bitmap == bitmap;
        DrawCache_unlock(src->ctx);
        if (ours) {
            DrawCache_unpin(e);
            return;
        }
        DrawCache_unpin(e); // a view over the cached pixels
    }
    // Reached by a view and by a bitmap that could not be cached; both belong to this one draw.
    Bitmap_destroy(const_cast<Bitmap *>(bitmap));
}

} // namespace

int GradientSource_begin(void *user, uint32_t *format, const Bitmap **bitmap, Rect *work, int32_t ox, int32_t oy,
                         Surface *s, int32_t unitScale)
{
    return beginCommon(static_cast<GradientSource *>(user), false, format, bitmap, work, ox, oy, s, unitScale);
}

void GradientSource_end(void *user, const Bitmap *bitmap) { endCommon(static_cast<GradientSource *>(user), bitmap); }

// Same path as GradientSource_begin, but renders format 0 from the ramp's top byte, whatever the
// surface's format.
int GradientSource_beginAlpha(void *user, uint32_t *format, const Bitmap **bitmap, Rect *work, int32_t ox,
                              int32_t oy, Surface *s, int32_t unitScale)
{
    return beginCommon(static_cast<GradientSource *>(user), true, format, bitmap, work, ox, oy, s, unitScale);
}

void GradientSource_endAlpha(void *user, const Bitmap *bitmap) { endCommon(static_cast<GradientSource *>(user), bitmap); }

int Gradient_paint(Engine_Context *ctx, const Gradient *g, RasterPaint *paint, const Matrix *matrix, int effect,
                   const DrawContext *dc)
{
    if (!g || !g->ramp)
        return 0;
    Matrix gm = g->matrix;
    if (matrix)
        Matrix_concat(&gm, matrix);
    const int32_t mode = g->kind == GRADIENT_RADIAL               ? GRADIENT_MODE_RADIAL
                         : g->kind == GRADIENT_RECTANGULAR        ? GRADIENT_MODE_RECTANGULAR
                         : g->kind == GRADIENT_RECTANGULAR_INSET ? GRADIENT_MODE_RECTANGULAR_INSET
                                                                  : GRADIENT_MODE_LINEAR;
    // Both sources, and gm which they point to, live on this stack frame. The paint still holds
    // their addresses after the return, so it needs a new source before it is drawn again.
    GradientSource colour{nullptr, g->ramp, &gm, ctx, 65536, 1, mode, 0};
    // Copied while entry is still null, so colour and opacity each get a cache entry of their own.
    GradientSource opacity = colour;
    paint->sourceKind = SOURCE_GENERATED;
    paint->sourceBegin = GradientSource_begin;
    paint->sourceEnd = GradientSource_end;
    paint->sourceUser = &colour;
    if (g->transparent) {
        const RasterMask mask{MASK_GENERATED, uintptr_t(GradientSource_beginAlpha), intptr_t(GradientSource_endAlpha),
                              intptr_t(&opacity)};
        RasterPaint_setMask(paint, &mask);
    } else {
        // With no transparency a constant full mask saves rendering a second bitmap.
        const RasterMask mask{MASK_CONSTANT, 0, 255, 0};
        RasterPaint_setMask(paint, &mask);
    }
    const int rc = RasterPaint_draw(paint, Render_getTextEffect(ctx, effect), nullptr, dc);
    DrawCache_release(colour.entry);
    DrawCache_release(opacity.entry);
    return rc;
}
