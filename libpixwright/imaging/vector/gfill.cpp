/* The three fills. Gradients keep the gradient coordinates (u, v) of one pixel and step them
 * by additions to the next pixel asked for, so a span or a neighbour costs a few additions. */
#include "gfill.h"

#include <string.h>

enum {
    RAMP_ENTRIES = 256,
    LINEAR_SCALE = 5100,        /* 255 / 1638.4 in Q15 */
    RADIAL_SCALE = 10177,
    LINEAR_CENTRE = 4177920,    /* 127.5 ramp units */
    // Half a ramp unit in Q15, added before a shift by 15 to round to nearest: 1.5 units (49152)
    // becomes entry 2, not 1.
    HALF = 16384,
};

/* ---- records ---- */

typedef struct SolidRecord {
    // The head must stay the first member: records are handed out as GFillRecord pointers and cast
    // back to the full type according to kind.
    GFillRecord head;
    uint8_t colour[4];
    GMatrix matrix;
    GColorTransform transform;
} SolidRecord;

// The colour and the transform are copied into the one block, and head.colourTransform points
// inside it. Without a transform that pointer stays NULL from the zero fill.
GFillRecord *GFillRecord_NewSolid(const uint8_t colour[4], const GColorTransform *transform)
{
    SolidRecord *r = (SolidRecord *)GMem_Alloc(sizeof *r);
    if (!r)
        return NULL;
    GMem_Set(r, 0, sizeof *r);
    r->head.kind = GFILL_SOLID;
    GMem_Copy(r->colour, colour, 4);
    if (transform) {
        r->transform = *transform;
        r->head.colourTransform = &r->transform;
    }
    return &r->head;
}

GFillRecord *GFillRecord_NewGradient(int kind, const GGradientStop *stops, int count, int spread, int32_t focalX,
                                     int32_t focalY, const GMatrix *matrix, const GColorTransform *transform)
{
    if (count < 0 || count > 256 || (count && !stops))
        return NULL;
    // The size of GGradientData already counts one stop, so only count - 1 more are added, and
    // none are subtracted when count is 0.
    size_t data = sizeof(GGradientData) + sizeof(GGradientStop) * (size_t)(count > 0 ? count - 1 : 0);
    // Layout: head, gradient data, padding, matrix, colour transform. The 16 spare bytes cover the
    // padding, which is at most 7.
    size_t size = sizeof(GFillRecord) + data + sizeof(GMatrix) + sizeof(GColorTransform) + 16;
    uint8_t *block = (uint8_t *)GMem_Alloc(size);
    if (!block)
        return NULL;
    GMem_Set(block, 0, size);
    GFillRecord *r = (GFillRecord *)block;
    GGradientData *g = (GGradientData *)(block + sizeof(GFillRecord));
    r->kind = (uint32_t)kind;
    g->stopCount = count;
    g->spread = spread;
    g->focalX = focalX;
    g->focalY = focalY;
    if (count)
        GMem_Copy(g->stops, stops, sizeof(GGradientStop) * (size_t)count);
    uint8_t *tail = block + sizeof(GFillRecord) + data;
    // Rounds up to a multiple of 8: an address ending in 5 gains 3, and an aligned one gains 0
    // thanks to the outer mask.
    tail += (8 - ((uintptr_t)tail & 7)) & 7;
    if (matrix) {
        r->matrix = (GMatrix *)tail;
        *r->matrix = *matrix;
    }
    if (transform) {
        // The matrix slot is skipped even when no matrix was given, so the transform's place
        // depends on the stop count alone.
        r->colourTransform = (GColorTransform *)(tail + sizeof(GMatrix));
        *r->colourTransform = *transform;
    }
    return r;
}

// One call releases the whole record, since the data, matrix and transform live in the same block.
// Pointers got from the accessors below end with it.
void GFillRecord_Free(GFillRecord *record)
{
    GMem_Free(record);
}

const uint8_t *GFillRecord_SolidColour(const GFillRecord *record)
{
    return record && record->kind == GFILL_SOLID ? ((const SolidRecord *)record)->colour : NULL;
}

typedef struct BitmapRecord {
    GFillRecord head;
    GBitmapFillData data;
    GMatrix matrix;
    GColorTransform transform;
} BitmapRecord;

GFillRecord *GFillRecord_NewBitmap(int kind, const GBitmapInfo *info, int32_t word1, int32_t word2,
                                   const GMatrix *matrix, const GColorTransform *transform)
{
    /* the block only has a bitmap's data: under another kind it would be read as a gradient's */
    if (!info || (kind != GFILL_BITMAP && kind != GFILL_BITMAP_CLIPPED))
        return NULL;
    BitmapRecord *r = (BitmapRecord *)GMem_Alloc(sizeof *r);
    if (!r)
        return NULL;
    GMem_Set(r, 0, sizeof *r);
    r->head.kind = (uint32_t)kind;
    r->data.word1 = word1;
    r->data.word2 = word2;
    // The info struct itself is copied, so the caller's own may go away after this call.
    r->data.info = *info;
    if (matrix) {
        r->matrix = *matrix;
        r->head.matrix = &r->matrix;
    }
    if (transform) {
        r->transform = *transform;
        r->head.colourTransform = &r->transform;
    }
    return &r->head;
}

const GBitmapFillData *GFillRecord_Bitmap(const GFillRecord *record)
{
    if (!record || (record->kind != GFILL_BITMAP && record->kind != GFILL_BITMAP_CLIPPED))
        return NULL;
    return &((const BitmapRecord *)record)->data;
}

const GGradientData *GFillRecord_Gradient(const GFillRecord *record)
{
    if (!record || (record->kind != GFILL_LINEAR && record->kind != GFILL_RADIAL))
        return NULL;
    // Relies on GFillRecord_NewGradient placing the data directly behind the head; the kind test
    // above keeps solid and bitmap records from being read this way.
    return (const GGradientData *)((const uint8_t *)record + sizeof(GFillRecord));
}

/* ---- helpers ---- */

static uint32_t packColour(const uint8_t c[4])
{
    // Byte 0 lands in the low bits whatever the machine's byte order: {1, 2, 3, 4} packs to
    // 0x04030201. unpackColour is the exact reverse.
    return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | (uint32_t)c[3] << 24;
}

static void unpackColour(uint32_t v, uint8_t c[4])
{
    c[0] = (uint8_t)v;
    c[1] = (uint8_t)(v >> 8);
    c[2] = (uint8_t)(v >> 16);
    c[3] = (uint8_t)(v >> 24);
}

// Needs bm->mask to be set; each caller tests that first.
static int maskAtCursor(const GBitmap *bm)
{
    return GLayerMask_ByteAt(bm->mask, bm->cursorOffset, bm->cursorX, bm->cursorY);
}

// The clip edges are inclusive on all four sides.
static int cursorInClip(const GBitmap *bm)
{
    return bm->cursorOffset >= 0 && bm->cursorOffset < bm->size && bm->cursorY >= bm->clipTop &&
           bm->cursorY <= bm->clipBottom && bm->cursorX >= bm->clipLeft && bm->cursorX <= bm->clipRight;
}

static uint8_t *cursorPixel(GBitmap *bm)
{
    // The whole pixel must fit, not just its first byte: with size 16 and 4 bytes per pixel the
    // last accepted offset is 12.
    if (bm->cursorOffset < 0 || bm->cursorOffset > bm->size - bm->bytesPerPixel)
        return NULL;
    return bm->pixels + bm->cursorOffset;
}

/* ---- base ---- */

static void base_destruct(GFillStyle *) {}
// Shared by all the styles here. The type's own destruct has to run first, because a gradient's
// tables can be reached only through f.
static void base_destroy(GFillStyle *f)
{
    f->ops->destruct(f);
    GMem_Free(f);
}
static int base_setup(GFillStyle *, const GFillRecord *, const GColorTransform *, const GMatrix *, int) { return 0; }
static void base_fillSpan(GFillStyle *, GBitmap *, int32_t *, int32_t, int32_t) {}
static int base_colorAt(GFillStyle *, uint8_t *, int32_t, int32_t, int32_t) { return 0; }

static const GFillStyleOps baseOps = {base_destruct, base_destroy, base_setup, base_fillSpan, base_colorAt};

// size is that of the full style type, whose first part is the GFillStyle. The zero fill matters:
// GGradient_BuildRamp allocates its tables only where the pointers are NULL.
static GFillStyle *newStyle(size_t size, const GFillStyleOps *ops)
{
    GFillStyle *f = (GFillStyle *)GMem_Alloc(size);
    if (!f)
        return NULL;
    GMem_Set(f, 0, size);
    f->ops = ops;
    return f;
}

GFillStyle *GFillStyle_NewBase(void) { return newStyle(sizeof(GFillStyle), &baseOps); }

/* ---- solid ---- */

static int solid_setup(GFillStyle *f, const GFillRecord *record, const GColorTransform *ct, const GMatrix *, int mode)
{
    GFillStyleSolid *s = (GFillStyleSolid *)f;
    const uint8_t *c = GFillRecord_SolidColour(record);
    if (!c)
        return 0;
    uint32_t v = packColour(c);
    // The transform comes before the mode is looked at, so maskValue is taken from the transformed
    // colour.
    if (ct)
        v = GColorTransform_Apply(ct, v);
    unpackColour(v, s->colour);
    f->mode = mode;
    if (mode == GLAYER_PAINT) {
        s->maskValue = s->colour[3];
    } else if (mode == GLAYER_COVERAGE) {
        s->colour[3] = 255;
        s->maskValue = 255;
    } else if (mode == GLAYER_GREY) {
        // The grey is computed before the red and blue swap below, as GFill_Grey expects the
        // channels in their original order.
        s->maskValue = (uint8_t)GFill_Grey(s->colour[0], s->colour[1], s->colour[2]);
    }
    if (f->swapRedBlue) {
        uint8_t t = s->colour[0];
        s->colour[0] = s->colour[2];
        s->colour[2] = t;
    }
    return 1;
}

static void solid_fillSpan(GFillStyle *f, GBitmap *bm, int32_t *x, int32_t y, int32_t xLast)
{
    GFillStyleSolid *s = (GFillStyleSolid *)f;
    // A mode outside these three draws nothing and leaves *x as it was.
    if (f->mode == GLAYER_PAINT)
        GBitmap_SolidSpan(bm, x, y, xLast, s->colour);
    else if (f->mode == GLAYER_COVERAGE)
        GBitmap_LayerSpan(bm, x, y, xLast, 255, s->colour[3]);
    else if (f->mode == GLAYER_GREY)
        GBitmap_LayerSpan(bm, x, y, xLast, s->maskValue, s->colour[3]);
}

static int solid_colorAt(GFillStyle *f, uint8_t out[4], int32_t, int32_t, int32_t)
{
    GFillStyleSolid *s = (GFillStyleSolid *)f;
    GMem_Copy(out, s->colour, 4);
    // For the layer modes out[0] carries the mask value and out[3] the alpha; out[1] and out[2]
    // still hold colour bytes.
    if (f->mode != GLAYER_PAINT)
        out[0] = s->maskValue;
    return 1;
}

static const GFillStyleOps solidOps = {base_destruct, base_destroy, solid_setup, solid_fillSpan, solid_colorAt};

GFillStyle *GFillStyle_NewSolid(void) { return newStyle(sizeof(GFillStyleSolid), &solidOps); }

/* ---- clip ---- */

static int clip_setup(GFillStyle *, const GFillRecord *, const GColorTransform *, const GMatrix *, int) { return 1; }
static void clip_fillSpan(GFillStyle *, GBitmap *bm, int32_t *x, int32_t y, int32_t xLast)
{
    GBitmap_LayerSpan(bm, x, y, xLast, 255, 255);
}
static int clip_colorAt(GFillStyle *, uint8_t out[4], int32_t, int32_t, int32_t)
{
    // Only the alpha is written; the other three bytes of out keep what the caller had there.
    out[3] = 255;
    return 1;
}

static const GFillStyleOps clipOps = {base_destruct, base_destroy, clip_setup, clip_fillSpan, clip_colorAt};

GFillStyle *GFillStyle_NewClip(void)
{
    // The mode is fixed here because clip_setup ignores the one it is given.
    GFillStyle *f = newStyle(sizeof(GFillStyleClip), &clipOps);
    if (f)
        f->mode = GLAYER_COVERAGE;
    return f;
}

/* ---- gradient ---- */

int GGradient_BuildRamp(GFillStyleGradient *g, const GGradientStop *stops, int count, const GColorTransform *ct)
{
    // The tables are kept and refilled when the style is set up again. If one allocation fails,
    // the other stays owned by g until gradient_destruct.
    if (!g->ramp)
        g->ramp = (uint8_t *)GMem_Alloc(RAMP_ENTRIES * 4);
    if (!g->maskTable)
        g->maskTable = (uint8_t *)GMem_Alloc(RAMP_ENTRIES);
    if (!g->ramp || !g->maskTable || count < 1)
        return 0;
    // A reflecting ramp is built in entries 0 to 127 and then mirrored into 128 to 255, so one
    // pass over the table runs there and back.
    int reflect = g->spread == GSPREAD_REFLECT, top = reflect ? 127 : 255;
    uint8_t c[256][4];
    int n = count > 256 ? 256 : count;
    for (int i = 0; i < n; ++i) {
        uint32_t v = packColour(stops[i].colour);
        if (ct)
            v = GColorTransform_Apply(ct, v);
        unpackColour(v, c[i]);
        // The flag is only raised here; gradient_setup clears it before each build.
        if (c[i][3] != 255)
            g->hasAlpha = 1;
    }
    auto pos = [&](int i) {
        int p = stops[i].position < 0 ? 0 : stops[i].position > 255 ? 255 : stops[i].position;
        return p;
    };
    int p0 = reflect ? pos(0) >> 1 : pos(0);
    for (int j = 0; j <= p0; ++j)
        GMem_Copy(g->ramp + 4 * j, c[0], 4);
    for (int i = 1; i < n; ++i) {
        // Stops at equal or falling positions get no blend between them. The next pair then starts
        // from the later stop's colour, which gives a hard edge.
        int a = pos(i - 1), b = pos(i), span = b - a;
        if (span <= 0)
            continue;
        int from = reflect ? (a + 1) >> 1 : a + 1, to = reflect ? ((b + 1) >> 1) - 1 : b;
        for (int j = from, m = 1; j <= to && j <= top; ++j, ++m)
            for (int k = 0; k < 4; ++k) {
                // Stops at 100 and 104 with values 0 and 200 fill entries 101 to 104 with 50, 100,
                // 150 and 200. When reflecting they fill entries 50 and 51 with 50 and 150, the
                // values at the odd positions 101 and 103.
                int d = c[i][k] - c[i - 1][k];
                g->ramp[4 * j + k] = (uint8_t)(c[i - 1][k] + (reflect ? (2 * m - 1) * d : m * d) / span);
            }
    }
    // From the last stop on, its colour fills the rest. With a single stop this and the first loop
    // give the whole ramp one colour.
    int last = reflect ? pos(n - 1) >> 1 : pos(n - 1);
    for (int j = last; j <= top; ++j)
        GMem_Copy(g->ramp + 4 * j, c[n - 1], 4);
    if (reflect)
        for (int j = 0; j <= 127; ++j)
            GMem_Copy(g->ramp + 4 * (255 - j), g->ramp + 4 * j, 4);
    // Depends on base.mode being set already and on the ramp still having its original channel
    // order for the grey.
    for (int j = 0; j < RAMP_ENTRIES; ++j) {
        const uint8_t *e = g->ramp + 4 * j;
        g->maskTable[j] = g->base.mode == GLAYER_PAINT ? e[3]
                          : g->base.mode == GLAYER_COVERAGE ? 255
                                                             : (uint8_t)GFill_Grey(e[0], e[1], e[2]);
    }
    return 1;
}

static void scaleWords(GMatrix *m, int32_t k)
{
    m->a = GFix_Mul(m->a, k);
    m->b = GFix_Mul(m->b, k);
    m->tx = GFix_Mul(m->tx, k);
    m->c = GFix_Mul(m->c, k);
    m->d = GFix_Mul(m->d, k);
    m->ty = GFix_Mul(m->ty, k);
}

int GGradient_Prepare(GFillStyleGradient *g)
{
    GMatrix *m = &g->matrix;
    // The walk starts at the whole pixel at or below the matrix's origin, and fx, fy are the
    // offsets from origin to pixel: tx = 100000 gives lastX 3 and fx -1696. They must be taken
    // before the inversion overwrites m.
    g->lastX = m->tx >> 15;
    g->lastY = m->ty >> 15;
    int32_t fx = (int32_t)((uint32_t)g->lastX * 32768u - (uint32_t)m->tx);
    int32_t fy = (int32_t)((uint32_t)g->lastY * 32768u - (uint32_t)m->ty);
    if (!GMatrix_Invert(m))
        return 0;
    if (g->kind == GFILL_LINEAR) {
        scaleWords(m, LINEAR_SCALE);
        // u counts ramp units in Q15. Adding the centre puts the gradient's origin in the middle
        // of the ramp, so it runs equally far both ways.
        g->u = GFix_Mul(m->a, fx) + GFix_Mul(m->b, fy) + LINEAR_CENTRE;
    } else {
        int32_t U = GFix_Mul(m->a, fx) + GFix_Mul(m->b, fy), V = GFix_Mul(m->c, fx) + GFix_Mul(m->d, fy);
        g->u = GFix_Mul(U, RADIAL_SCALE);
        g->v = GFix_Mul(V, RADIAL_SCALE);
        // The matrix is scaled as u and v were, so that later steps of one pixel are in ramp units
        // too.
        scaleWords(m, RADIAL_SCALE);
        if (g->spread == GSPREAD_PAD) {
            // Maps the focal point like a pixel: its offset from the start pixel goes through the
            // matrix and is added to that pixel's u and v.
            int32_t Fx = g->focalX - g->lastX * 32768, Fy = g->focalY - g->lastY * 32768;
            int32_t fu = GFix_Mul(m->a, Fx) + GFix_Mul(m->b, Fy) + g->u;
            int32_t fv = GFix_Mul(m->c, Fx) + GFix_Mul(m->d, Fy) + g->v;
            g->focalU = fu;
            g->focalV = fv;
            // True unless both values lie in -16384 to 16383, that is, within half a ramp unit of
            // the centre. Such a small offset is treated as centred.
            if ((((fu + HALF) | (fv + HALF)) >> 15) != 0) {
                g->centred = 0;
                int32_t L = GFix_Length(fu, fv);
                // Turns the axes so that the focal point lies on the negative u axis, which lets
                // GGradient_RadialIndex drop its v part. A focal point at (3, 4) has L = 5, ca =
                // -0.6 and sa = 0.8, and ends at (-5, 0).
                int32_t ca = -GFix_Div(fu, L), sa = GFix_Div(fv, L);
                GMatrix R = {ca, -sa, 0, sa, ca, 0}, turned;
                GMatrix_Multiply(&turned, m, &R);
                *m = turned;
                int32_t f = fu;
                if (!GMatrix_IsIdentity(&R)) {
                    f = GFix_Mul(ca, fu) + GFix_Mul(-sa, fv);
                    int32_t u = GFix_Mul(ca, g->u) + GFix_Mul(-sa, g->v), v = GFix_Mul(sa, g->u) + GFix_Mul(ca, g->v);
                    g->u = u;
                    g->v = v;
                }
                g->focalV = 0;
                g->focalU = f >> 15;
                // Keeps the focal point inside the circle of radius 256: at -255 focalRest is
                // 65536 - 65025 = 511, still above zero, so the square root is defined.
                if (g->focalU < -255)
                    g->focalU = -255;
                g->focalSq = g->focalU * g->focalU;
                g->focalRest = 65536 - g->focalSq;
            }
        }
    }
    // The reflecting table spends only 128 entries on each direction, so positions and steps are
    // halved to match.
    if (g->spread == GSPREAD_REFLECT) {
        g->u >>= 1;
        g->v >>= 1;
        m->a >>= 1;
        m->b >>= 1;
        m->tx >>= 1;
        m->c >>= 1;
        m->d >>= 1;
        m->ty >>= 1;
    }
    return 1;
}

int GGradient_LinearIndex(const GFillStyleGradient *g, int32_t u)
{
    // Rounds to the nearest entry. Padding clamps to the ends; otherwise the mask wraps, so 256
    // becomes 0 and -1 becomes 255. Reflection needs no case of its own, as the table is already
    // mirrored.
    int32_t k = (int32_t)((uint32_t)u + HALF) >> 15;
    if (g->spread == GSPREAD_PAD)
        return k < 0 ? 0 : k > 255 ? 255 : k;
    return k & 255;
}

int GGradient_RadialIndex(const GFillStyleGradient *g, int32_t u, int32_t v)
{
    int64_t U = u >> 15, V = v >> 15;
    // Around a centred focal point the index is simply the distance from the origin in whole ramp
    // units.
    if (g->centred) {
        uint32_t s = GFix_Isqrt((uint64_t)(U * U + V * V));
        if (g->spread == GSPREAD_PAD)
            return s > 255 ? 255 : (int)s;
        return (int)(s & 255);
    }
    if (U * U + V * V > 65024)
        return 255;
    // The index is the pixel's distance r from the focal point as a share of the way from there,
    // through the pixel, to the circle of radius 256. That way is B + S: with focalU -100 and a
    // pixel at (50, 0), r = 150, B = 100, S = 256, and 150 * 256 / 356 gives 107.
    int64_t du = U - g->focalU;
    int64_t r = GFix_Isqrt((uint64_t)(V * V + du * du));
    // The focal pixel itself takes entry 0, which also keeps r from dividing as zero.
    if (r < 1)
        return 0;
    int64_t B = (-(int64_t)g->focalU * du) / r;
    int64_t S = GFix_Isqrt((uint64_t)(g->focalRest + B * B));
    if (B + S < 1)
        return 255;
    int64_t t = (r * 256) / (B + S);
    return t > 255 ? 255 : (int)t;
}

static void stepTo(GFillStyleGradient *g, int32_t x, int32_t y)
{
    // u and v must belong to (lastX, lastY) on entry, and they belong to (x, y) on return. Jumps
    // of any size work because the differences are multiplied; unsigned arithmetic makes overflow
    // wrap.
    uint32_t dx = (uint32_t)(x - g->lastX), dy = (uint32_t)(y - g->lastY);
    g->u = (int32_t)((uint32_t)g->u + dx * (uint32_t)g->matrix.a + dy * (uint32_t)g->matrix.b);
    g->v = (int32_t)((uint32_t)g->v + dx * (uint32_t)g->matrix.c + dy * (uint32_t)g->matrix.d);
    g->lastX = x;
    g->lastY = y;
}

/* Mode 3: one pixel of the ramp blended into the open layer, where the clip lets it. */
static void greyPixel(GFillStyleGradient *g, GBitmap *bm, int k)
{
    // The mask only decides whether the pixel is drawn; unlike in the paint mode, it does not
    // scale the alpha.
    if (cursorInClip(bm) && (!bm->mask || maskAtCursor(bm)))
        GBitmap_LayerBlend(bm, g->maskTable[k], g->ramp[4 * k + 3]);
}

/* A ramp pixel inside a padded run: opaque ramps are written, others blended. */
static void rampPixel(GFillStyleGradient *g, GBitmap *bm, int k)
{
    const uint8_t *e = g->ramp + 4 * k;
    if (g->base.mode != GLAYER_PAINT) {
        greyPixel(g, bm, k);
        return;
    }
    uint8_t *p = cursorPixel(bm);
    if (g->hasAlpha) {
        int alpha = e[3];
        if (bm->mask) {
            int m = maskAtCursor(bm);
            if (!m)
                return;
            // A mask of GBLEND_OPAQUE or more leaves the alpha whole; below that it scales, so
            // alpha 200 under mask 128 becomes 100.
            if (m < GBLEND_OPAQUE)
                alpha = (alpha * m) >> 8;
        }
        GBitmap_Blend(bm, e[0], e[1], e[2], alpha, p);
    } else if (!bm->mask) {
        GBitmap_WritePixel(bm, e[0], e[1], e[2]);
    } else {
        // An opaque ramp entry needs no alpha of its own, so the mask value serves as the alpha.
        GBitmap_Blend(bm, e[0], e[1], e[2], maskAtCursor(bm), p);
    }
}

/* A pixel of a repeating or radial ramp: always blended with its alpha, scaled by the mask. */
static void blendPixel(GFillStyleGradient *g, GBitmap *bm, int k)
{
    if (g->base.mode != GLAYER_PAINT) {
        greyPixel(g, bm, k);
        return;
    }
    const uint8_t *e = g->ramp + 4 * k;
    int alpha = bm->mask ? (e[3] * maskAtCursor(bm)) >> 8 : e[3];
    GBitmap_Blend(bm, e[0], e[1], e[2], alpha, cursorPixel(bm));
}

// r must already include HALF, so the plain shift rounds. The value returned belongs to the pixel
// after runEnd, ready to carry on from.
uint32_t GGradient_RampRun(GFillStyleGradient *g, GBitmap *bm, int32_t x, int32_t runEnd, uint32_t r, int32_t du)
{
    /* positions before or past the ramp keep its end colours */
    for (; x <= runEnd; ++x) {
        int32_t k = (int32_t)r >> 15;
        rampPixel(g, bm, k < 0 ? 0 : k > 255 ? 255 : k);
        r += (uint32_t)du;
        GBitmap_MoveCursor(bm, 1);
    }
    return r;
}

void GGradient_LinearSpan(GFillStyleGradient *g, GBitmap *bm, int32_t x, int32_t y, int32_t xLast)
{
    // Coverage needs no colours, so u, v and the last position are left untouched and still agree
    // with each other.
    if (g->base.mode == GLAYER_COVERAGE) {
        GBitmap_LayerSpan(bm, &x, y, xLast, 255, 255);
        return;
    }
    stepTo(g, x, y);
    int32_t du = g->matrix.a;
    // The gradient does not change along x, so one entry serves the whole span. u stays right for
    // the position stepTo recorded.
    if (du == 0) {
        int k = GGradient_LinearIndex(g, g->u);
        const uint8_t *e = g->ramp + 4 * k;
        if (g->base.mode == GLAYER_PAINT)
            GBitmap_ColourSpan(bm, e, &x, xLast + 1);
        else
            GBitmap_LayerSpan(bm, &x, y, xLast, g->maskTable[k], e[3]);
        return;
    }
    uint32_t r = (uint32_t)g->u + HALF;
    if (g->spread == GSPREAD_PAD) {
        r = GGradient_RampRun(g, bm, x, xLast, r, du);
    } else {
        for (int32_t col = x; col <= xLast; ++col) {
            /* each pixel takes the entry one pixel further on */
            r += (uint32_t)du;
            blendPixel(g, bm, ((int32_t)r >> 15) & 255);
            GBitmap_MoveCursor(bm, 1);
        }
    }
    // Takes the rounding half off again, leaving u as the value for xLast + 1, the position
    // recorded next.
    g->u = (int32_t)(r - HALF);
    g->lastX = xLast + 1;
}

void GGradient_RadialSpan(GFillStyleGradient *g, GBitmap *bm, int32_t x, int32_t y, int32_t xLast)
{
    if (g->base.mode == GLAYER_COVERAGE) {
        GBitmap_LayerSpan(bm, &x, y, xLast, 255, 255);
        return;
    }
    stepTo(g, x, y);
    for (int32_t col = x; col <= xLast; ++col) {
        blendPixel(g, bm, GGradient_RadialIndex(g, g->u, g->v));
        GBitmap_MoveCursor(bm, 1);
        // There is no step after the last pixel, so u and v belong to xLast, which is what lastX
        // records; the linear span ends one pixel further on.
        if (col < xLast) {
            g->u = (int32_t)((uint32_t)g->u + (uint32_t)g->matrix.a);
            g->v = (int32_t)((uint32_t)g->v + (uint32_t)g->matrix.c);
        }
    }
    g->lastX = xLast;
}

static int gradient_setup(GFillStyle *f, const GFillRecord *record, const GColorTransform *ct, const GMatrix *mesh,
                          int mode)
{
    GFillStyleGradient *g = (GFillStyleGradient *)f;
    const GGradientData *d = GFillRecord_Gradient(record);
    if (!d)
        return 0;
    g->hasAlpha = 0;
    // The mode has to be set before the ramp is built, as the mask table depends on it.
    f->mode = mode;
    GMatrix own;
    if (record->matrix)
        own = *record->matrix;
    else
        GMatrix_Init(&own);
    // The record's own matrix applies first, then the mesh's.
    if (mesh)
        GMatrix_Multiply(&g->matrix, &own, mesh);
    else
        g->matrix = own;
    g->kind = (int32_t)record->kind;
    g->spread = d->spread;
    g->focalX = d->focalX;
    g->focalY = d->focalY;
    int ok;
    if (d->stopCount > 0) {
        ok = GGradient_BuildRamp(g, d->stops, d->stopCount, ct);
    } else {
        // A gradient without stops becomes fully transparent. The colour transform is left out so
        // that it cannot add colour or alpha.
        const GGradientStop clear[2] = {{0, {0, 0, 0, 0}}, {255, {0, 0, 0, 0}}};
        ok = GGradient_BuildRamp(g, clear, 2, NULL);
    }
    if (!ok)
        return 0;
    // Swapping comes after the build, so the grey values in the mask table used the unswapped
    // channels.
    if (f->swapRedBlue)
        for (int j = 0; j < RAMP_ENTRIES; ++j) {
            uint8_t t = g->ramp[4 * j];
            g->ramp[4 * j] = g->ramp[4 * j + 2];
            g->ramp[4 * j + 2] = t;
        }
    // Comes last because it inverts g->matrix in place and reads the kind, spread and focal point
    // stored above.
    return GGradient_Prepare(g);
}

static void gradient_fillSpan(GFillStyle *f, GBitmap *bm, int32_t *x, int32_t y, int32_t xLast)
{
    GFillStyleGradient *g = (GFillStyleGradient *)f;
    int32_t end = xLast + 1, first = bm->placementX + bm->clipLeft;
    if (bm->cursorOffset < bm->size && bm->cursorX <= bm->clipRight && bm->cursorY >= bm->clipTop &&
        bm->cursorY <= bm->clipBottom && xLast >= first) {
        // Pixels left of the clip are skipped by moving x and the cursor together, so they keep
        // naming the same pixel.
        if (*x < first) {
            GBitmap_MoveCursor(bm, first - *x);
            *x = first;
        }
        if (xLast > bm->placementX + bm->clipRight)
            xLast = bm->placementX + bm->clipRight;
        int32_t cursorStart = bm->cursorX;
        if (g->kind == GFILL_LINEAR)
            GGradient_LinearSpan(g, bm, *x, y, xLast);
        else
            GGradient_RadialSpan(g, bm, *x, y, xLast);
        /* the span routines leave the cursor after what they painted */
        *x = *x + (bm->cursorX - cursorStart);
    }
    // Painted or not, the span ends with *x just past the xLast first asked for. For 10 to 50
    // clipped to 20 to 40, the cursor skips 10, 21 pixels are painted, and 10 more are skipped
    // here.
    GBitmap_MoveCursor(bm, end - *x);
    *x = end;
}

static int gradient_colorAt(GFillStyle *f, uint8_t out[4], int32_t x, int32_t y, int32_t)
{
    GFillStyleGradient *g = (GFillStyleGradient *)f;
    // Shares its position with the span routines, so spans and single pixels may be asked for in
    // any order.
    stepTo(g, x, y);
    int k = g->kind == GFILL_LINEAR ? GGradient_LinearIndex(g, g->u) : GGradient_RadialIndex(g, g->u, g->v);
    if (f->mode == GLAYER_PAINT) {
        GMem_Copy(out, g->ramp + 4 * k, 4);
    } else {
        // In the layer modes only out[0] and out[3] are set; the middle two bytes keep the
        // caller's values.
        out[0] = g->maskTable[k];
        out[3] = g->ramp[4 * k + 3];
    }
    return 1;
}

static void gradient_destruct(GFillStyle *f)
{
    GFillStyleGradient *g = (GFillStyleGradient *)f;
    GMem_Free(g->ramp);
    GMem_Free(g->maskTable);
    // Cleared pointers make a later GGradient_BuildRamp allocate new tables rather than write to
    // freed ones.
    g->ramp = g->maskTable = NULL;
}

static const GFillStyleOps gradientOps = {gradient_destruct, base_destroy, gradient_setup, gradient_fillSpan,
                                          gradient_colorAt};

GFillStyle *GFillStyle_NewGradient(void)
{
    GFillStyleGradient *g = (GFillStyleGradient *)newStyle(sizeof(GFillStyleGradient), &gradientOps);
    if (g) {
        g->spread = GSPREAD_PAD;
        // Has to start at 1: GGradient_Prepare only ever clears it, and 0 sends
        // GGradient_RadialIndex down the focal branch.
        g->centred = 1;
    }
    return g ? &g->base : NULL;
}
