/* Paints: the routines each paint draws through, chosen once when it is prepared for the
 * raster's surface; gradient ramps and colour-transform tables from the raster's pools; the
 * texel samplers and the writers that put texels straight into a surface row. */
#include "zovraster.h"

#include "zovengine.h"
#include "zovport.h"

#include <stddef.h>

// Longer spans are worked in pieces of this many pixels, which lets the colour buffers live on the
// stack at a fixed size.
enum { PieceMax = 256 };

// Zeroing leaves prepared at 0 and the table pointers NULL, so the first ZovPaintPrepare does its
// full work and has nothing to give back. The inverse matrix starts as identity.
void ZovPaintInit(ZovPaint *p, ZovRaster *raster)
{
    ZovPortMemZero(p, sizeof *p);
    p->raster = raster;
    p->cacheStamp = 0x80008000u;
    p->ia = p->id = 0x10000;
    ZovColorTransformInit(&p->cxform);
}

ZovRgba ZovRgbaFromWord(uint32_t w)
{
    ZovRgba c = {(uint16_t)(w >> 16 & 0xFF), (uint16_t)(w >> 8 & 0xFF), (uint16_t)(w & 0xFF), (uint16_t)(w >> 24)};
    ZovRgbaPremultiply(&c);
    return c;
}

// Stops past the eighth are dropped. A ramp that is already built doesn't change: it is rebuilt
// when ZovPaintPrepare runs after ZovPaintRelease, or after the raster's key or palette has
// changed.
void ZovPaintSetStops(ZovPaint *p, int count, const uint8_t *ratios, const uint32_t *colours)
{
    if (count < 0) count = 0;
    if (count > 8) count = 8;
    p->gradient.count = count;
    for (int i = 0; i < count; ++i) {
        p->gradient.ratios[i] = ratios[i];
        p->gradient.colours[i] = colours[i];
    }
}

// Writes 257 entries, 0 to 256 inclusive, so ramp needs room for all of them. Stop colours carry
// red in the lowest byte and straight alpha in the highest; the ramp holds premultiplied
// 0xAARRGGBB. Without stops it is fully transparent.
void ZovGradientBuildRamp(const ZovGradient *g, uint32_t *ramp)
{
    const int count = g->count > 8 ? 8 : g->count;
    if (count <= 0) {
        for (int i = 0; i <= 256; ++i) ramp[i] = 0;
        return;
    }
    // Both ends start as the first stop, so entries up to its ratio have its plain colour.
    int prevRatio = 0, curRatio = g->ratios[0], next = 1;
    uint32_t prev = g->colours[0], cur = g->colours[0];
    for (int i = 0; i <= 256; ++i) {
        // At most one stop is passed per entry. After the last one cur stays as it is and its
        // ratio becomes 256, which holds the last colour to the end of the ramp.
        if (i > curRatio) {
            prevRatio = curRatio;
            prev = cur;
            if (next < count) { curRatio = g->ratios[next]; cur = g->colours[next]; next++; }
            else curRatio = 256;
        }
        // The distance is 0 when two stops share a ratio or the first lies at 0. The previous
        // colour is then taken instead of dividing. Otherwise, between ratios 0 and 200 with
        // channel values 0 and 100, entry 50 gets (100 * 50 + 0 * 150) / 200 = 25.
        int d = curRatio - prevRatio;
        uint32_t ch[4];
        for (int k = 0; k < 4; ++k) {
            int pc = (int)(prev >> (8 * k) & 0xFF), cc = (int)(cur >> (8 * k) & 0xFF);
            ch[k] = d <= 0 ? (uint32_t)pc : (uint32_t)((cc * (i - prevRatio) + pc * (curRatio - i)) / d);
        }
        uint32_t r = ch[0], gg = ch[1], b = ch[2], a = ch[3];
        // Premultiplies with a + 1 so that a shift can replace the division: red 200 at alpha 128
        // becomes 200 * 129 >> 8 = 100. Alpha 255 needs no change.
        if (a == 0) r = gg = b = 0;
        else if (a < 255) { r = r * (a + 1) >> 8; gg = gg * (a + 1) >> 8; b = b * (a + 1) >> 8; }
        ramp[i] = a << 24 | r << 16 | gg << 8 | b;
    }
}

void ZovPaintSetMatrix(ZovPaint *p, const ZovMatrix *m)
{
    /* Inverse in 16.16 with 64-bit terms, the translation kept in 16.16 as well. */
    int64_t det = (int64_t)m->a * m->d - (int64_t)m->b * m->c;  /* 32.32 */
    // A matrix that flattens the plane has no inverse. The paint falls back to identity without
    // translation, which also avoids dividing by zero.
    if (det == 0) {
        p->ia = p->id = 0x10000;
        p->ib = p->ic = 0;
        p->itx = p->ity = 0;
        return;
    }
    __int128 d128 = det;
    // The 2^32 factor offsets the 32.32 determinant and leaves 16.16. For a scale of two, a = d =
    // 0x20000 and det = 2^34, so ia = 2^17 * 2^32 / 2^34 = 0x8000, half a texel per step.
    p->ia = (int64_t)(((__int128)m->d * 4294967296LL) / d128);
    p->ib = (int64_t)(((__int128)(-(int64_t)m->b) * 4294967296LL) / d128);
    p->ic = (int64_t)(((__int128)(-(int64_t)m->c) * 4294967296LL) / d128);
    p->id = (int64_t)(((__int128)m->a * 4294967296LL) / d128);
    // Uses the inverse terms just computed, so it has to follow them. tx and ty count whole units:
    // with the scale of two and tx = 10, itx is -0x50000, five texels back.
    p->itx = -(p->ia * m->tx + p->ic * m->ty);
    p->ity = -(p->ib * m->tx + p->id * m->ty);
}

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* ---- texels ---- */

/* Bilinear weights in eighths for texel fractions i, j (eighths): (8-i)(8-j), i(8-j), (8-i)j
 * and ij, each rounded; the first largest takes the rounding error so the four sum to 8. */
typedef struct { uint8_t w[8][8][4]; } WeightTable;

// The table is filled on the first call and reused from then on.
static const WeightTable *weights(void)
{
    static WeightTable t;
    static int built = 0;
    if (built) return &t;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            // For i = 4, j = 1 the products 28, 28, 4, 4 round to 4, 4, 1, 1, which is 10 in all.
            // The first largest gives up two, leaving 2, 4, 1, 1. Since the samplers divide by 8,
            // a flat colour comes out unchanged and no channel can pass 255.
            int raw[4] = {(8 - i) * (8 - j), i * (8 - j), (8 - i) * j, i * j}, sum = 0, big = 0;
            for (int k = 0; k < 4; ++k) {
                t.w[j][i][k] = (uint8_t)((raw[k] + 4) >> 3);
                sum += t.w[j][i][k];
                if (raw[k] > raw[big]) big = k;
            }
            t.w[j][i][big] = (uint8_t)(t.w[j][i][big] + 8 - sum);
        }
    built = 1;
    return &t;
}

// The remainder in C takes the sign of the dividend: -1 % 5 is -1, which is moved up to 4, the
// last texel of the previous repeat.
static int64_t wrap(int64_t v, int64_t n)
{
    v %= n;
    return v < 0 ? v + n : v;
}

static int64_t clampTexel(int64_t v, int64_t n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

/* A texel position brought inside the bitmap: held at the edge of a clipped one, wrapped round a
 * repeated one. */
static inline void placeTexel(const ZovBitmap *bm, int64_t *tx, int64_t *ty, int clipped)
{
    if (clipped) {
        *tx = clampTexel(*tx, bm->width);
        *ty = clampTexel(*ty, bm->height);
    } else {
        *tx = wrap(*tx, bm->width);
        *ty = wrap(*ty, bm->height);
    }
}

static uint32_t texelAt(const ZovBitmap *bm, int64_t tx, int64_t ty, int clipped)
{
    placeTexel(bm, &tx, &ty, clipped);
    return ZovBitmapTexel(bm, (int)tx, (int)ty);
}

static ZovRgba texelRgbaAt(const ZovBitmap *bm, int64_t tx, int64_t ty, int clipped)
{
    placeTexel(bm, &tx, &ty, clipped);
    return ZovBitmapTexelRgba(bm, (int)tx, (int)ty);
}

/* Texel position (16.16, texel centres at whole numbers) to a premultiplied 0xAARRGGBB word
 * weighted from its four neighbours. Outside a clipped bitmap the weight of a missing column
 * or row falls on the edge one; a repeated bitmap wraps to its first column or row. */
static uint32_t bilinear(const ZovBitmap *bm, int64_t u, int64_t v, int clipped)
{
    int64_t t = u >> 16, row = v >> 16;
    // The top three bits of each fraction give the eighths, v picking the row of the table and u
    // the column. Shifts round down, so positions left of zero work too: -0x4000 is texel -1 with
    // fraction 0xC000, six eighths.
    const uint8_t *wt = weights()->w[(v & 0xFFFF) >> 13][(u & 0xFFFF) >> 13];
    int64_t t1 = t + 1, row1 = row + 1;
    // The position is wrapped first, so the neighbour after the last column is simply 0. A clipped
    // bitmap is left alone here, because texelAt holds each of the four positions at the edge by
    // itself.
    if (!clipped) {
        t = wrap(t, bm->width);
        row = wrap(row, bm->height);
        t1 = t + 1 == bm->width ? 0 : t + 1;
        row1 = row + 1 == bm->height ? 0 : row + 1;
    }
    uint32_t px[4] = {texelAt(bm, t, row, clipped), texelAt(bm, t1, row, clipped),
                      texelAt(bm, t, row1, clipped), texelAt(bm, t1, row1, clipped)};
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        // The weights add up to 8, so a channel sums to at most 255 * 8 = 2040 and fits in a byte
        // again after the shift.
        uint32_t sum = 0;
        for (int n = 0; n < 4; ++n) sum += (px[n] >> k & 0xFF) * wt[n];
        out |= (sum >> 3) << k;
    }
    return out;
}

// Reads the inverse matrix, so ZovPaintSetMatrix must come first; prepareBitmap picks its sampler
// by the result, so this must run before ZovPaintPrepare. Bit 1 of fillType turns smoothing off.
void ZovPaintChooseSmoothing(ZovPaint *p, int supersampling, int allowed)
{
    p->smoothed = 0;
    if (p->kind != ZovPaintBitmap || !allowed || (p->fillType & 2))
        return;
    /* One device pixel's step in texels; a plain unit step copies texels as they are. */
    int64_t a = p->ia * ((int64_t)1 << supersampling);
    if (a < 0) a = -a;
    if (a >= 0xFFF1 && a <= 0x10010 && p->ib == 0 && p->ic == 0)
        return;
    p->smoothed = 1;
}

/* ---- where a pixel samples its paint ---- */

/* Pixel (px, py) samples its paint at its centre. */
static void walkStart(const ZovPaint *p, int32_t px, int32_t py, ZovTexelWalk *w)
{
    const int64_t S = p->raster ? (int64_t)1 << p->raster->supersampling : 1;
    // Coordinates are doubled so that the half pixel to the centre stays a whole number. With S =
    // 4, pixel 3 gives 3 * 8 + 4 = 28, that is 14 samples or 3.5 pixels.
    const int64_t x2 = (int64_t)px * 2 * S + S, y2 = (int64_t)py * 2 * S + S;
    w->u2 = p->ia * x2 + p->ic * y2;
    w->v2 = p->ib * x2 + p->id * y2;
    // One pixel is 2 * S in doubled sample units. Just the ia and ib terms appear, since a walk
    // moves along x alone.
    w->du2 = p->ia * 2 * S;
    w->dv2 = p->ib * 2 * S;
}

// The doubling is undone and the translation added on reading, so the walk itself holds the linear
// part alone and steps without losing the odd half.
static inline int64_t walkU(const ZovPaint *p, const ZovTexelWalk *w) { return w->u2 / 2 + p->itx; }
static inline int64_t walkV(const ZovPaint *p, const ZovTexelWalk *w) { return w->v2 / 2 + p->ity; }
static inline void walkStep(ZovTexelWalk *w) { w->u2 += w->du2; w->v2 += w->dv2; }

static inline uint8_t *currentRow(const ZovRaster *r)
{
    // NULL tells the caller that there is nothing to write to. The pointer is to the start of the
    // row, with firstPixel still to be added.
    const ZovSurface *s = r->surface;
    if (!s || !s->pixels || r->y < 0 || r->y >= s->height) return NULL;
    const int row = s->bottomUp ? s->height - r->y - 1 : r->y;
    return s->pixels + (intptr_t)row * s->bytesPerRow;
}

/* The part of x0 .. x1 that lies on the surface; 0 when nothing does. */
static inline int onSurface(const ZovRaster *r, int32_t *x0, int32_t *x1)
{
    if (*x0 < 0) *x0 = 0;
    if (*x1 > r->surface->width) *x1 = r->surface->width;
    return *x0 < *x1;
}

/* ---- gradients ---- */

static ZovRgba gradientAt(const ZovPaint *p, int64_t u, int64_t v)
{
    int idx;
    // Type 0x12 is radial and every other value is drawn as linear. The gradient spans -16384 to
    // 16384: linear positions -16384, 0 and 16384 give entries 0, 128 and 256, while a radius of
    // 16384 gives 16384 >> 6 = 256.
    if (p->fillType == 0x12) {
        int64_t gx = u >> 16, gy = v >> 16;
        // Within these bounds the sum of the two squares stays below 2^63. Anything farther out is
        // beyond the ramp and takes its last entry.
        if (gx > 0x7FFFFFFF || gx < -0x7FFFFFFF || gy > 0x7FFFFFFF || gy < -0x7FFFFFFF)
            idx = 256;
        else
            idx = clampi((int)(ZovIsqrt64((uint64_t)(gx * gx + gy * gy)) >> 6), 0, 256);
    } else {
        int64_t gx = u >> 16;
        int64_t i = (gx + 16384) >> 7;
        idx = i < 0 ? 0 : i > 256 ? 256 : (int)i;
    }
    return ZovRgbaFromArgb(p->ramp[idx]);
}

/* Along a run a radial gradient needs no root: each pixel's ramp index is predicted from the two
 * before it and corrected against the table of squares. */
typedef struct {
    int32_t prev, before;        /* indices of the last two pixels */
} RadialTrack;

// One root at the first pixel sets the track. Positions outside the gradient's square skip it and
// start at 256. Both indices are set alike, so the first prediction is the guess itself.
static void radialStart(const ZovPaint *p, const ZovTexelWalk *w, RadialTrack *t)
{
    const int64_t gx = walkU(p, w) >> 16, gy = walkV(p, w) >> 16;
    int32_t guess = 256;
    if (gx < 0x4000 && gx > -0x4000 && gy < 0x4000 && gy > -0x4000) {
        const int64_t len = (int64_t)ZovIsqrt64((uint64_t)(gx * gx + gy * gy));
        if (len <= 0x3FFF) guess = (int32_t)(len >> 6);
    }
    t->prev = t->before = guess;
}

static ZovRgba radialNext(const ZovPaint *p, const ZovTexelWalk *w, RadialTrack *t)
{
    const uint16_t *sq = p->raster->squares;
    // Assumes the index goes on changing as it did: after 38 and 40 it tries 42. A poor guess
    // costs loop steps only, apart from a tie: when m equals sq[g + 1], coming from below stops at
    // g and from above at g + 1.
    int32_t g = clampi(t->prev + (t->prev - t->before), 0, 256);
    // Six bits more than the texel shift bring the position to ramp units, so the squared distance
    // can be compared with the table directly. If it is too large, m keeps its maximum, above any
    // uint16_t, and the index climbs to 256.
    const int64_t a = walkU(p, w) >> 22, b = walkV(p, w) >> 22;
    /* Far beyond the last square (a nearly flat gradient seen edge-on): squaring would overflow. */
    uint32_t m = 0x7FFFFFFFu;
    if (a > -0x10000 && a < 0x10000 && b > -0x10000 && b < 0x10000) {
        const int64_t m64 = a * a + b * b;
        if (m64 < 0x7FFFFFFF) m = (uint32_t)m64;
    }
    while (g > 0 && m < sq[g]) --g;
    while (g <= 255 && sq[g + 1] < m) ++g;
    t->before = t->prev;
    t->prev = g;
    return ZovRgbaFromArgb(p->ramp[g]);
}

// Leaves the walk and the track at the pixel after the last one, so the next piece can carry on
// from there.
static void gradientColours(const ZovPaint *p, ZovTexelWalk *w, RadialTrack *t, int n, ZovRgba *out)
{
    if (p->fillType == 0x12) {
        for (int i = 0; i < n; ++i, walkStep(w)) out[i] = radialNext(p, w, t);
        return;
    }
    for (int i = 0; i < n; ++i, walkStep(w)) out[i] = gradientAt(p, walkU(p, w), walkV(p, w));
}

// run[0] belongs to pixel x0. A transparent paint reads what run holds and blends over it; an
// opaque one overwrites it. Only the blended case needs a buffer, hence the pieces.
void ZovGradientRun(ZovPaint *p, int32_t x0, int32_t x1, ZovRgba *run)
{
    ZovTexelWalk w;
    walkStart(p, x0, p->raster->y, &w);
    RadialTrack t = {0, 0};
    if (p->fillType == 0x12) radialStart(p, &w, &t);
    if (!p->transparent) {
        gradientColours(p, &w, &t, x1 - x0, run);
        return;
    }
    ZovRgba tmp[PieceMax];
    for (int32_t from = 0; from < x1 - x0; from += PieceMax) {
        const int n = x1 - x0 - from < PieceMax ? x1 - x0 - from : PieceMax;
        gradientColours(p, &w, &t, n, tmp);
        ZovRgbaOverRun(tmp, run + from, n);
    }
}

void ZovGradientSpan(ZovPaint *p, int32_t x0, int32_t x1)
{
    ZovRaster *r = p->raster;
    ZovRgba buf[PieceMax];
    for (int32_t from = x0; from < x1; from += PieceMax) {
        const int n = x1 - from < PieceMax ? x1 - from : PieceMax;
        // A transparent paint is blended over what ZovSpanWhite puts in the buffer, not over the
        // pixels already on the surface.
        if (p->transparent) ZovSpanWhite(buf, n);
        ZovGradientRun(p, from, from + n, buf);
        r->write(r->surface, r->y, from, from + n, buf, r->dither);
    }
}

// Gives the paint's own colour without blending, even for a transparent paint. A lone pixel has no
// neighbours to predict from, so it takes the root in gradientAt.
void ZovGradientPixel(ZovPaint *p, int32_t x, ZovRgba *cache)
{
    ZovTexelWalk w;
    walkStart(p, x, p->raster->y, &w);
    *cache = gradientAt(p, walkU(p, &w), walkV(p, &w));
}

/* ---- solid colours ---- */

static void solidRun(ZovPaint *p, int32_t x0, int32_t x1, ZovRgba *run)
{
    if (p->transparent) {
        ZovRgbaOverConst(&p->colour, run, x1 - x0);
        return;
    }
    for (int32_t i = 0; i < x1 - x0; ++i) run[i] = p->colour;
}

static void solidPixel(ZovPaint *p, int32_t, ZovRgba *cache) { *cache = p->colour; }

// The slow path for surface formats that have no fill. It goes through the surface's writer, so
// the colour is dithered and converted as for other paints.
void ZovSolidSpanByRun(ZovPaint *p, int32_t x0, int32_t x1)
{
    ZovRaster *r = p->raster;
    ZovRgba buf[PieceMax];
    for (int32_t from = x0; from < x1; from += PieceMax) {
        const int n = x1 - from < PieceMax ? x1 - from : PieceMax;
        if (p->transparent) ZovSpanWhite(buf, n);
        solidRun(p, from, from + n, buf);
        r->write(r->surface, r->y, from, from + n, buf, r->dither);
    }
}

/* The fills write the packed colour straight into the row. */
static void fill8(ZovPaint *p, int32_t x0, int32_t x1)
{
    uint8_t *row = currentRow(p->raster);
    // currentRow has to be tested first: it rules out a missing surface, which onSurface reads
    // without checking.
    if (!row || !onSurface(p->raster, &x0, &x1)) return;
    ZovPortMemSet(row + p->raster->surface->firstPixel + x0, p->packed[0], (size_t)(x1 - x0));
}

static void fill16(ZovPaint *p, int32_t x0, int32_t x1)
{
    uint8_t *row = currentRow(p->raster);
    if (!row || !onSurface(p->raster, &x0, &x1)) return;
    uint16_t v;
    ZovPortMemCpy(&v, p->packed, 2);
    // firstPixel counts pixels, so it is added after the cast and not to the byte pointer.
    uint16_t *px = (uint16_t *)row + p->raster->surface->firstPixel;
    for (int32_t x = x0; x < x1; ++x) px[x] = v;
}

static void fill24(ZovPaint *p, int32_t x0, int32_t x1)
{
    uint8_t *row = currentRow(p->raster);
    if (!row || !onSurface(p->raster, &x0, &x1)) return;
    uint8_t *px = row + (intptr_t)p->raster->surface->firstPixel * 3;
    for (int32_t x = x0; x < x1; ++x) {
        // The bytes lie in the order blue, green, red, as prepareSolid stored them.
        px[x * 3] = p->packed[0];
        px[x * 3 + 1] = p->packed[1];
        px[x * 3 + 2] = p->packed[2];
    }
}

static void fill32(ZovPaint *p, int32_t x0, int32_t x1)
{
    uint8_t *row = currentRow(p->raster);
    if (!row || !onSurface(p->raster, &x0, &x1)) return;
    uint32_t v;
    ZovPortMemCpy(&v, p->packed, 4);
    uint32_t *px = (uint32_t *)row + p->raster->surface->firstPixel;
    for (int32_t x = x0; x < x1; ++x) px[x] = v;
}

/* The colour packed four times for the surface's format. An 8-bit surface with a palette takes
 * the palette's nearest entry (RGB 3-3-2 bytes would be some other colour there). */
static void prepareSolid(ZovPaint *p, const ZovSurface *s)
{
    // Indexed by the format's number, so the order must follow the ZovFormat values. Entries 0 to
    // 2 have no fill and lead to ZovSolidSpanByRun.
    static const ZovPaintSpanFn Fills[] = {NULL, NULL, NULL, fill8, fill16, fill16, fill16, fill24, fill32, fill32};
    const ZovRgba *c = &p->colour;
    uint8_t one[4] = {0, 0, 0, 0};
    int size = 1;
    switch (s->format) {
    case ZovFormat8: {
        const ZovColorTable *t = (const ZovColorTable *)s->colorTable;
        // Builds the same cell number as buildInverse: red 0xFF, green 0x80 and blue 0x10 give
        // 0xF81. The resulting index belongs to this palette alone, which is why ZovPaintPrepare
        // also compares palette serials.
        one[0] = t ? t->inverse[(c->r & 0xF0) << 4 | (c->g & 0xF0) | c->b >> 4] : ZovPack332(c);
        break;
    }
    case ZovFormat444: case ZovFormat555: case ZovFormat565: {
        uint16_t v = s->format == ZovFormat444 ? ZovPack444(c) : s->format == ZovFormat555 ? ZovPack555(c) : ZovPack565(c);
        ZovPortMemCpy(one, &v, 2);
        size = 2;
        break;
    }
    case ZovFormat888:
        one[0] = (uint8_t)c->b; one[1] = (uint8_t)c->g; one[2] = (uint8_t)c->r;
        size = 3;
        break;
    default: {
        uint32_t v = ZovPackArgb(c);
        ZovPortMemCpy(one, &v, 4);
        size = 4;
        break;
    }
    }
    // Four copies of up to four bytes each, so packed must hold 16 bytes.
    for (int i = 0; i < 4; ++i) ZovPortMemCpy(p->packed + i * size, one, (size_t)size);
    // The range is checked before the table is indexed; an unexpected format takes the slow path.
    p->opaqueSpan = s->format >= 0 && s->format <= ZovFormatArgbOpaque && Fills[s->format] ? Fills[s->format] : ZovSolidSpanByRun;
    p->colourRun = solidRun;
    p->pixel = solidPixel;
}

/* A paint that cannot draw what it was given draws its colour field. */
static void becomeSolidByRun(ZovPaint *p)
{
    p->opaqueSpan = ZovSolidSpanByRun;
    p->colourRun = solidRun;
    p->pixel = solidPixel;
}

/* ---- colour-transform tables ---- */

void ZovColorTableForTransform(const ZovColorTransform *t, int transparent, uint8_t *table)
{
    /* Red, green, blue, alpha in the table; the transform holds alpha first. */
    static const int Term[4] = {1, 2, 3, 0};
    for (int ch = 0; ch < 4; ++ch) {
        // The multiplier has 256 as one and the addend is in channel steps. With mul 128 and add
        // 10, a value of 200 becomes (2560 + 25600) >> 8 = 110.
        const int mul = t->mul[Term[ch]], add = t->add[Term[ch]];
        for (int v = 0; v < 256; ++v) table[ch * 256 + v] = (uint8_t)clampi((add * 256 + v * mul) >> 8, 0, 255);
    }
    // A fully clear texel stays clear even when the transform adds alpha.
    table[768] = 0;
    // Byte 1024, behind the four tables of 256, is a flag, so a table takes 1025 bytes. It is 0
    // only for an opaque paint whose alpha can't be lowered; ZovColorTableApply then skips the
    // unpremultiplying.
    table[1024] = (uint8_t)(t->mul[0] <= 255 || t->add[0] < 0 || transparent);
}

void ZovColorTableApply(const uint8_t *table, ZovRgba *run, int n)
{
    // At full alpha premultiplied and straight colour are the same, so each channel can be looked
    // up as it is. The values index the table unclamped and must lie in 0 to 255.
    if (!table[1024]) {
        for (int i = 0; i < n; ++i) {
            run[i].r = table[run[i].r];
            run[i].g = table[256 + run[i].g];
            run[i].b = table[512 + run[i].b];
            run[i].a = table[768 + run[i].a];
        }
        return;
    }
    /* The table works on straight colour: each channel is unpremultiplied, looked up and
     * premultiplied again by the new alpha. */
    for (int i = 0; i < n; ++i) {
        ZovRgba *c = run + i;
        const unsigned a = table[768 + c->a];
        // The test of c->a also keeps the division below from dividing by zero.
        if (a == 0 || c->a == 0) {
            c->r = c->g = c->b = c->a = 0;
            continue;
        }
        // A reciprocal with eight fraction bits. At alpha 128 it is 510, so a premultiplied 100
        // becomes 510 * 100 >> 8 = 199, and an unchanged alpha brings it back to 199 * 129 >> 8 =
        // 100. The clamps catch a channel larger than its alpha.
        const unsigned u = 0xFF00u / c->a;
        c->r = (uint16_t)(table[clampi((int)(u * c->r >> 8), 0, 255)] * (a + 1) >> 8);
        c->g = (uint16_t)(table[256 + clampi((int)(u * c->g >> 8), 0, 255)] * (a + 1) >> 8);
        c->b = (uint16_t)(table[512 + clampi((int)(u * c->b >> 8), 0, 255)] * (a + 1) >> 8);
        c->a = (uint16_t)a;
    }
}

// Works on the channels as they stand, without unpremultiplying, unlike ZovColorTableApply.
// Without flags the run is left alone; bit 0 selects multiply and add, any other flag adds only.
void ZovColorTransformApplyRun(const ZovColorTransform *t, ZovRgba *run, int n)
{
    if (!t->flags) return;
    const int mulForm = t->flags & 1;
    for (int i = 0; i < n; ++i) {
        // Alpha comes first to match the order of mul and add in the transform.
        uint16_t *ch[4] = {&run[i].a, &run[i].r, &run[i].g, &run[i].b};
        for (int k = 0; k < 4; ++k) {
            // The sum is taken in a signed int: 10 with an addend of -20 is -10 and clamps to 0,
            // where a uint16_t would wrap round to a large value.
            int v = *ch[k];
            v = mulForm ? t->add[k] + ((v * t->mul[k]) >> 8) : v + t->add[k];
            *ch[k] = (uint16_t)clampi(v, 0, 255);
        }
    }
}

/* ---- bitmap samplers ---- */

static inline int clippedFill(const ZovPaint *p) { return p->fillType & 1; }

// The samplers share one contract: write n colours and leave the walk at the pixel after them, so
// that callers can work in pieces.
static void sampleIndexed(const ZovPaint *p, ZovTexelWalk *w, int n, ZovRgba *out)
{
    const ZovBitmap *bm = p->bitmap;
    const uint32_t *table = bm->colorTable;
    for (int i = 0; i < n; ++i, walkStep(w)) {
        int64_t tx = walkU(p, w) >> 16, ty = walkV(p, w) >> 16;
        placeTexel(bm, &tx, &ty, clippedFill(p));
        const uint32_t k = ((const uint8_t *)bm->pixels)[ty * bm->bytesPerRow + tx];
        // Word 0 of the bitmap's table is its count and the colours follow. An index past the
        // count, or a bitmap without a table, gives 0, a clear pixel.
        out[i] = ZovRgbaFromArgb(table && k < table[0] ? table[1 + k] : 0);
    }
}

static void sample555(const ZovPaint *p, ZovTexelWalk *w, int n, ZovRgba *out)
{
    const ZovBitmap *bm = p->bitmap;
    for (int i = 0; i < n; ++i, walkStep(w)) {
        int64_t tx = walkU(p, w) >> 16, ty = walkV(p, w) >> 16;
        placeTexel(bm, &tx, &ty, clippedFill(p));
        uint16_t v;
        ZovPortMemCpy(&v, (const uint8_t *)bm->pixels + ty * bm->bytesPerRow + 2 * tx, 2);
        out[i] = ZovRgbaFrom555(v);
    }
}

static void sampleArgb(const ZovPaint *p, ZovTexelWalk *w, int n, ZovRgba *out)
{
    const ZovBitmap *bm = p->bitmap;
    for (int i = 0; i < n; ++i, walkStep(w)) {
        int64_t tx = walkU(p, w) >> 16, ty = walkV(p, w) >> 16;
        placeTexel(bm, &tx, &ty, clippedFill(p));
        uint32_t v;
        ZovPortMemCpy(&v, (const uint8_t *)bm->pixels + ty * bm->bytesPerRow + 4 * tx, 4);
        out[i] = ZovRgbaFromArgbOpaque(v, bm->noAlpha);
    }
}

/* Any pixel type, nearest texel. */
static void sampleAny(const ZovPaint *p, ZovTexelWalk *w, int n, ZovRgba *out)
{
    for (int i = 0; i < n; ++i, walkStep(w))
        out[i] = texelRgbaAt(p->bitmap, walkU(p, w) >> 16, walkV(p, w) >> 16, clippedFill(p));
}

// bilinear puts texel centres at whole numbers, while a walk has them at halves, so half a texel
// is taken off. Position 2.5 becomes 2.0, where the weights are 8, 0, 0, 0 and texel 2 is copied
// as it is.
static void sampleSmoothed(const ZovPaint *p, ZovTexelWalk *w, int n, ZovRgba *out)
{
    for (int i = 0; i < n; ++i, walkStep(w))
        out[i] = ZovRgbaFromArgb(bilinear(p->bitmap, walkU(p, w) - 0x8000, walkV(p, w) - 0x8000, clippedFill(p)));
}

/* Opaque paints weigh the three colour channels packed in one word (red from bit 21, green from
 * bit 10, blue halved in the low bits): one multiply per texel; blue keeps seven bits. */
static void sampleSmoothedOpaque(const ZovPaint *p, ZovTexelWalk *w, int n, ZovRgba *out)
{
    const ZovBitmap *bm = p->bitmap;
    const int clipped = clippedFill(p);
    for (int i = 0; i < n; ++i, walkStep(w)) {
        const int64_t u = walkU(p, w) - 0x8000, v = walkV(p, w) - 0x8000;
        int64_t t = u >> 16, row = v >> 16, t1 = t + 1, row1 = row + 1;
        if (!clipped) {
            t = wrap(t, bm->width);
            row = wrap(row, bm->height);
            t1 = t + 1 == bm->width ? 0 : t + 1;
            row1 = row + 1 == bm->height ? 0 : row + 1;
        }
        const uint8_t *wt = weights()->w[(v & 0xFFFF) >> 13][(u & 0xFFFF) >> 13];
        const uint32_t px[4] = {texelAt(bm, t, row, clipped), texelAt(bm, t1, row, clipped),
                                texelAt(bm, t, row1, clipped), texelAt(bm, t1, row1, clipped)};
        // The three sums can't run into each other: weights totalling 8 give red and green at most
        // 2040, eleven bits each, and blue at most 127 * 8 = 1016, ten bits.
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += ((px[k] >> 16 & 0xFF) << 21 | (px[k] >> 8 & 0xFF) << 10 | (px[k] & 0xFF) >> 1) * wt[k];
        // Blue is shifted by two instead of three to undo its halving, so 255 comes back as 1016
        // >> 2 = 254.
        out[i].b = (uint16_t)(sum >> 2 & 0xFF);
        out[i].g = (uint16_t)(sum >> 13 & 0xFF);
        out[i].r = (uint16_t)(sum >> 24);
        // The texels' own alpha plays no part for an opaque paint.
        out[i].a = 255;
    }
}

// Takes a texel position instead of a pixel and holds it at the bitmap's edge whatever fillType
// says, so even a repeated fill doesn't wrap here.
ZovRgba ZovBitmapPixelClamped(const ZovPaint *p, int64_t u, int64_t v)
{
    ZovRgba c;
    if (p->smoothed) c = ZovRgbaFromArgb(bilinear(p->bitmap, u - 0x8000, v - 0x8000, 1));
    else c = texelRgbaAt(p->bitmap, u >> 16, v >> 16, 1);
    if (p->cxTable) ZovColorTableApply(p->cxTable, &c, 1);
    return c;
}

/* ---- texels written straight into the row ---- */

template <int Type>
static inline uint32_t rawTexel(const ZovBitmap *bm, int64_t tx, int64_t ty)
{
    // The position must already lie inside the bitmap; writeTexels sees to that with placeTexel.
    const uint8_t *row = (const uint8_t *)bm->pixels + ty * bm->bytesPerRow;
    if (Type == 3) {
        const uint32_t k = row[tx];
        return bm->colorTable && k < bm->colorTable[0] ? bm->colorTable[1 + k] : 0;
    }
    if (Type == 4) {
        uint16_t v;
        ZovPortMemCpy(&v, row + 2 * tx, 2);
        return v;
    }
    uint32_t v;
    ZovPortMemCpy(&v, row + 4 * tx, 4);
    return bm->noAlpha ? v | 0xFF000000u : v;
}

/* One texel (0xAARRGGBB for the 8-bit and 32-bit types, the 5-5-5 value for type 4) at pixel x
 * of a row of the format. */
template <int Format, int Type>
static inline void putTexel(uint8_t *row, int32_t x, uint32_t t, int32_t y, const ZovColorTable *ct)
{
    // ct is used without a check: prepareBitmap gives no direct writer to an 8-bit surface without
    // a palette.
    if (Format == ZovFormat8) {
        int r, g, b;
        if (Type == 4) { r = (int)(t >> 10 & 31) * 8; g = (int)(t >> 5 & 31) * 8; b = (int)(t & 31) * 8; }
        else { r = (int)(t >> 16 & 0xFF); g = (int)(t >> 8 & 0xFF); b = (int)(t & 0xFF); }
        const int d = ZovDither8[y & 7][x & 7];
        r = (r + d) >> 4; g = (g + d) >> 4; b = (b + d) >> 4;
        row[x] = ct->inverse[(r > 15 ? 15 : r) << 8 | (g > 15 ? 15 : g) << 4 | (b > 15 ? 15 : b)];
    } else if (Format == ZovFormat444) {
        ((uint16_t *)row)[x] = (uint16_t)(Type == 4 ? (t >> 11 & 15) << 8 | (t >> 6 & 15) << 4 | (t >> 1 & 15)
                                                    : (t >> 20 & 15) << 8 | (t >> 12 & 15) << 4 | (t >> 4 & 15));
    } else if (Format == ZovFormat555) {
        ((uint16_t *)row)[x] = (uint16_t)(Type == 4 ? t : (t >> 19 & 31) << 10 | (t >> 11 & 31) << 5 | (t >> 3 & 31));
    } else if (Format == ZovFormat565) {
        /* Five-bit green widens by its own top bit (no other channel's bit enters it). */
        ((uint16_t *)row)[x] = (uint16_t)(Type == 4 ? (t & 0x7C00) << 1 | (t >> 5 & 31) << 6 | (t >> 9 & 1) << 5 | (t & 31)
                                                    : (t >> 19 & 31) << 11 | (t >> 10 & 63) << 5 | (t >> 3 & 31));
    } else {
        ((uint32_t *)row)[x] = Type == 4 ? ZovArgbFrom555(t) : t;
    }
}

// x is the column before firstPixel is added, and row is the start of the surface row. The caller
// has already clipped x and n, so nothing is checked against the surface here.
template <int Format, int Type>
static void writeTexels(const ZovPaint *p, uint8_t *row, int32_t x, int n, ZovTexelWalk *w)
{
    const ZovBitmap *bm = p->bitmap;
    const ZovSurface *s = p->raster->surface;
    const ZovColorTable *ct = (const ZovColorTable *)s->colorTable;
    const int32_t y = p->raster->y, first = s->firstPixel;
    const int clipped = clippedFill(p);
    /* Near one texel per pixel along the row: the same-sized pixel types copy a stretch of texels
     * as they lie (until the bitmap's edge). */
    const int copies = ((Format == ZovFormat555 && Type == 4) || (Format == ZovFormatArgb && Type == 5)) &&
                       w->dv2 == 0 && w->du2 >= 2 * (0x10000 - 0xFF) && w->du2 <= 2 * (0x10000 + 0xFF);
    for (int i = 0; i < n;) {
        int64_t tx = walkU(p, w) >> 16, ty = walkV(p, w) >> 16;
        // Only a position inside the bitmap can be copied from. One outside is placed and written
        // singly, and the test is made again for the next pixel.
        if (copies && tx >= 0 && tx < bm->width && ty >= 0 && ty < bm->height) {
            int k = n - i;
            // With a width of 64 and tx at 60, four texels are copied however many pixels remain.
            if (k > bm->width - tx) k = (int)(bm->width - tx);
            const uint8_t *src = (const uint8_t *)bm->pixels + ty * bm->bytesPerRow;
            if (Type == 4) {
                ZovPortMemCpy((uint16_t *)row + first + x + i, src + 2 * tx, (size_t)k * 2);
            } else {
                uint32_t *dst = (uint32_t *)row + first + x + i;
                ZovPortMemCpy(dst, src + 4 * tx, (size_t)k * 4);
                if (bm->noAlpha)
                    for (int j = 0; j < k; ++j) dst[j] |= 0xFF000000u;
            }
            // copies requires dv2 to be 0, so moving u2 alone puts the walk where k single steps
            // would have.
            w->u2 += w->du2 * k;
            i += k;
            continue;
        }
        placeTexel(bm, &tx, &ty, clipped);
        putTexel<Format, Type>(row, first + x + i, rawTexel<Type>(bm, tx, ty), y, ct);
        walkStep(w);
        ++i;
    }
}

/* By surface format (3 to 8) and bitmap type (3 to 5); formats 7 and 9 have none. */
static ZovTexelWriterFn directWriter(int format, int type)
{
// One row per surface format, one column per bitmap type; the row order must follow the format
// numbers, since directWriter subtracts ZovFormat8 to find its row.
#define ZOV_WRITERS(F) {writeTexels<F, 3>, writeTexels<F, 4>, writeTexels<F, 5>}
    static const ZovTexelWriterFn Writers[6][3] = {
        ZOV_WRITERS(ZovFormat8), ZOV_WRITERS(ZovFormat444), ZOV_WRITERS(ZovFormat555),
        ZOV_WRITERS(ZovFormat565), {NULL, NULL, NULL}, ZOV_WRITERS(ZovFormatArgb)};
#undef ZOV_WRITERS
    if (format < ZovFormat8 || format > ZovFormatArgb || type < 3 || type > 5) return NULL;
    return Writers[format - ZovFormat8][type - 3];
}

/* ---- bitmap routines ---- */

static inline void sampleBitmap(const ZovPaint *p, ZovTexelWalk *w, int n, ZovRgba *out)
{
    p->sampler(p, w, n, out);
    // The transform follows sampling, so smoothing mixes the untransformed texels.
    if (p->cxTable) ZovColorTableApply(p->cxTable, out, n);
}

// One walk serves all the pieces, as the sampler moves it on. Opaque texels go straight into run;
// transparent ones pass through tmp to be blended over what run holds.
void ZovBitmapRun(ZovPaint *p, int32_t x0, int32_t x1, ZovRgba *run)
{
    ZovTexelWalk w;
    walkStart(p, x0, p->raster->y, &w);
    ZovRgba tmp[PieceMax];
    for (int32_t from = 0; from < x1 - x0; from += PieceMax) {
        const int n = x1 - x0 - from < PieceMax ? x1 - x0 - from : PieceMax;
        if (!p->transparent) {
            sampleBitmap(p, &w, n, run + from);
            continue;
        }
        sampleBitmap(p, &w, n, tmp);
        ZovRgbaOverRun(tmp, run + from, n);
    }
}

void ZovBitmapSpan(ZovPaint *p, int32_t x0, int32_t x1)
{
    ZovRaster *r = p->raster;
    // Clipping comes before walkStart so that the walk begins at the first visible pixel.
    if (!onSurface(r, &x0, &x1)) return;
    ZovTexelWalk w;
    walkStart(p, x0, r->y, &w);
    // A direct writer bypasses the sampler, the transform table and the blending; prepareBitmap
    // sets one just for paints that need none of them.
    if (p->direct) {
        uint8_t *row = currentRow(r);
        if (row) p->direct(p, row, x0, x1 - x0, &w);
        return;
    }
    ZovRgba buf[PieceMax];
    for (int32_t from = x0; from < x1; from += PieceMax) {
        const int n = x1 - from < PieceMax ? x1 - from : PieceMax;
        sampleBitmap(p, &w, n, buf);
        if (p->transparent) {
            ZovRgba under[PieceMax];
            ZovSpanWhite(under, n);
            ZovRgbaOverRun(buf, under, n);
            r->write(r->surface, r->y, from, from + n, under, r->dither);
        } else {
            r->write(r->surface, r->y, from, from + n, buf, r->dither);
        }
    }
}

void ZovBitmapPixel(ZovPaint *p, int32_t x, ZovRgba *cache)
{
    ZovTexelWalk w;
    walkStart(p, x, p->raster->y, &w);
    sampleBitmap(p, &w, 1, cache);
}

/* ---- preparation ---- */

static uint32_t preparedKey(const ZovRaster *r)
{
    const ZovSurface *s = r->surface;
    // Format in bits 0 to 3, dither from bit 4, supersampling from bit 8 and the presence of a
    // palette in bit 12. The format value 15 stands for a raster without a surface.
    return (uint32_t)(s ? s->format : 15) | (uint32_t)r->dither << 4 | (uint32_t)r->supersampling << 8 |
           (uint32_t)(s && s->colorTable ? 1 : 0) << 12;
}

/* A palette is known by its serial: a new one may be made where a released one lived. */
static uint32_t paletteSerial(const ZovRaster *r)
{
    const ZovColorTable *t = r->surface ? (const ZovColorTable *)r->surface->colorTable : NULL;
    return t ? t->serial : 0;
}

static void prepareBitmap(ZovPaint *p, ZovRaster *r)
{
    const ZovBitmap *bm = p->bitmap;
    // The kind itself is changed, so later preparations treat the paint as solid and use its
    // colour field.
    if (!bm || !ZovBitmapHasPixels(bm) || bm->width <= 0 || bm->height <= 0) {
        p->kind = ZovPaintSolid;
        becomeSolidByRun(p);
        return;
    }
    p->opaqueSpan = ZovBitmapSpan;
    p->colourRun = ZovBitmapRun;
    p->pixel = ZovBitmapPixel;
    p->cxTable = NULL;
    // The table comes from the raster's pool and is given back by ZovPaintRelease.
    if (ZovColorTransformIsSet(&p->cxform)) {
        p->cxTable = (uint8_t *)ZovBlockPoolAlloc(&r->tablePool);
        if (p->cxTable) ZovColorTableForTransform(&p->cxform, p->transparent, p->cxTable);
        else ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);   /* drawn untransformed */
    }
    // Smoothing outranks the pixel type, because the smoothed samplers read texels of any type
    // through texelAt. Only an opaque paint may use the packed version, which discards alpha.
    if (p->smoothed) p->sampler = p->transparent ? sampleSmoothed : sampleSmoothedOpaque;
    else if (bm->type == 3) p->sampler = sampleIndexed;
    else if (bm->type == 4) p->sampler = sample555;
    else if (bm->type == 5) p->sampler = sampleArgb;
    else p->sampler = sampleAny;
    const ZovSurface *s = r->surface;
    p->direct = NULL;
    // On an 8-bit surface error diffusion must go through the span writer, which keeps the error
    // rows, and a surface without a palette has no inverse map for the direct writer.
    if (!p->smoothed && !p->cxTable && !p->transparent && s &&
        (s->format != ZovFormat8 || (r->dither <= 1 && s->colorTable)))
        p->direct = directWriter(s->format, bm->type);
}

void ZovPaintPrepare(ZovPaint *p)
{
    ZovRaster *r = p->raster;
    if (!r) return;
    const uint32_t key = preparedKey(r);
    // Compares the state of the raster and its palette only. A change to the paint's own matrix,
    // colours or bitmap goes unnoticed unless prepared has been cleared.
    if (p->prepared && p->preparedFor == key && p->preparedPalette == paletteSerial(r)) return;
    // The old blocks return to their pools before new ones are requested, so preparing again
    // neither leaks them nor needs two at once.
    ZovPaintRelease(p);
    p->cacheStamp = 0x80008000u;
    switch (p->kind) {
    case ZovPaintSolid:
        if (r->surface) prepareSolid(p, r->surface);
        else becomeSolidByRun(p);
        break;
    case ZovPaintGradient:
        p->ramp = (uint32_t *)ZovBlockPoolAlloc(&r->rampPool);
        if (!p->ramp) {
            /* Tried again at the next preparation. */
            ZovPortReportError(NULL, ZovErrorGroup, ZovErrorDecoder);
            becomeSolidByRun(p);
            return;
        }
        ZovGradientBuildRamp(&p->gradient, p->ramp);
        p->opaqueSpan = ZovGradientSpan;
        p->colourRun = ZovGradientRun;
        p->pixel = ZovGradientPixel;
        break;
    case ZovPaintBitmap:
        prepareBitmap(p, r);
        break;
    default:
        /* Masks are never drawn. */
        p->opaqueSpan = NULL;
        p->colourRun = NULL;
        p->pixel = NULL;
        break;
    }
    p->preparedFor = key;
    p->preparedPalette = paletteSerial(r);
    p->prepared = 1;
}

// May be called repeatedly, since the pointers are cleared. The drawing routines stay set although
// their tables are gone, so the paint must be prepared again before it draws.
void ZovPaintRelease(ZovPaint *p)
{
    if (p->ramp) ZovBlockPoolFree(p->ramp);
    if (p->cxTable) ZovBlockPoolFree(p->cxTable);
    p->ramp = NULL;
    p->cxTable = NULL;
    p->prepared = 0;
}

/* ---- single samples ---- */

ZovRgba ZovPaintSample(const ZovPaint *p, int32_t sx, int32_t sy)
{
    /* Sample centres: (2s + 1) / 2. */
    return ZovPaintSampleDoubled(p, 2 * (int64_t)sx + 1, 2 * (int64_t)sy + 1);
}

ZovRgba ZovPaintSampleDoubled(const ZovPaint *p, int64_t x2, int64_t y2)
{
    // Paints with nothing to sample answer with their colour field; that includes a gradient whose
    // ramp has not been built or could not be allocated.
    if (p->kind == ZovPaintSolid || p->kind == ZovPaintMask || (p->kind == ZovPaintGradient && !p->ramp) ||
        (p->kind == ZovPaintBitmap && (!p->bitmap || !ZovBitmapHasPixels(p->bitmap))))
        return p->colour;
    // The coordinates are doubled samples, as in walkStart. The steps are zero because a single
    // position is read.
    ZovTexelWalk w = {p->ia * x2 + p->ic * y2, p->ib * x2 + p->id * y2, 0, 0};
    if (p->kind == ZovPaintGradient) return gradientAt(p, walkU(p, &w), walkV(p, &w));
    ZovRgba c;
    // Uses the general samplers and not p->sampler, so a bitmap can be sampled before it is
    // prepared, and its texels' alpha is kept even for an opaque paint. The colour transform
    // applies only once its table exists.
    if (p->smoothed) sampleSmoothed(p, &w, 1, &c);
    else sampleAny(p, &w, 1, &c);
    if (p->cxTable) ZovColorTableApply(p->cxTable, &c, 1);
    return c;
}
