/*
 * Does integer arithmetic on rectangles, 16.16 matrices and 8.8 colour transforms. A reserved
 * value marks a rectangle as empty, and the rectangle routines that combine or test areas check
 * for it before comparing edges. Point mapping and matrix concatenation work in 64 bits and clamp
 * before returning to 32. Rectangle mapping sends the corners through the point transform and
 * gathers them with the include-point routine. The flags of a colour transform cache what its
 * arrays hold, so they must be refreshed after the arrays change.
 */
#include "zovgeom.h"

void ZovRectSetEmpty(ZovRect *r)
{
    r->xmin = r->xmax = r->ymin = r->ymax = ZovRectEmptyValue;
}

// Only xmin is tested, so an edge that happens to equal the marker there makes the whole rectangle
// empty.
int ZovRectIsEmpty(const ZovRect *r) { return r->xmin == ZovRectEmptyValue; }

// Accepts the edges in either order, so xmin <= xmax and ymin <= ymax hold afterwards.
void ZovRectSet(ZovRect *r, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    r->xmin = xmin < xmax ? xmin : xmax;
    r->xmax = xmin < xmax ? xmax : xmin;
    r->ymin = ymin < ymax ? ymin : ymax;
    r->ymax = ymin < ymax ? ymax : ymin;
}

void ZovRectUnion(const ZovRect *a, const ZovRect *b, ZovRect *out)
{
    // The marker is the lowest 32-bit value. Without these two tests it would win the minimum
    // below and make the union itself look empty.
    if (ZovRectIsEmpty(a)) { *out = *b; return; }
    if (ZovRectIsEmpty(b)) { *out = *a; return; }
    // Built in a local so that out may be the same rectangle as a or b.
    ZovRect r;
    r.xmin = a->xmin < b->xmin ? a->xmin : b->xmin;
    r.xmax = a->xmax > b->xmax ? a->xmax : b->xmax;
    r.ymin = a->ymin < b->ymin ? a->ymin : b->ymin;
    r.ymax = a->ymax > b->ymax ? a->ymax : b->ymax;
    *out = r;
}

void ZovRectIntersect(const ZovRect *a, const ZovRect *b, ZovRect *out)
{
    // Rectangles that only touch still intersect: 0 to 10 with 10 to 20 gives xmin = xmax = 10,
    // which has no width but is not empty.
    if (ZovRectIsEmpty(a) || ZovRectIsEmpty(b) || !ZovRectOverlap(a, b)) {
        ZovRectSetEmpty(out);
        return;
    }
    ZovRect r;
    r.xmin = a->xmin > b->xmin ? a->xmin : b->xmin;
    r.xmax = a->xmax < b->xmax ? a->xmax : b->xmax;
    r.ymin = a->ymin > b->ymin ? a->ymin : b->ymin;
    r.ymax = a->ymax < b->ymax ? a->ymax : b->ymax;
    *out = r;
}

int ZovRectOverlap(const ZovRect *a, const ZovRect *b)
{
    if (ZovRectIsEmpty(a) || ZovRectIsEmpty(b))
        return 0;
    return a->xmin <= b->xmax && b->xmin <= a->xmax && a->ymin <= b->ymax && b->ymin <= a->ymax;
}

int ZovRectContains(const ZovRect *r, int32_t x, int32_t y)
{
    return !ZovRectIsEmpty(r) && x >= r->xmin && x <= r->xmax && y >= r->ymin && y <= r->ymax;
}

void ZovRectInset(ZovRect *r, int32_t n)
{
    if (ZovRectIsEmpty(r))
        return;
    // A negative n grows the rectangle. ZovRectSet puts crossed edges back in order: 0 to 10 inset
    // by 7 gives 7 and 3, stored as 3 to 7.
    ZovRectSet(r, r->xmin + n, r->xmax - n, r->ymin + n, r->ymax - n);
}

void ZovRectIncludePoint(ZovRect *r, int32_t x, int32_t y)
{
    // The first point replaces the marker on all four edges, so a box can be gathered by starting
    // from ZovRectSetEmpty.
    if (ZovRectIsEmpty(r)) { r->xmin = r->xmax = x; r->ymin = r->ymax = y; return; }
    if (x < r->xmin) r->xmin = x;
    if (x > r->xmax) r->xmax = x;
    if (y < r->ymin) r->ymin = y;
    if (y > r->ymax) r->ymax = y;
}

// Width times height without counting the border: a rectangle of a single point has area 0,
// although ZovRectContains accepts that point.
int64_t ZovRectArea(const ZovRect *r)
{
    if (ZovRectIsEmpty(r)) return 0;
    return (int64_t)(r->xmax - r->xmin) * (r->ymax - r->ymin);
}

void ZovMatrixIdentity(ZovMatrix *m)
{
    m->a = m->d = ZovFixedOne;
    m->b = m->c = 0;
    m->tx = m->ty = 0;
}

void ZovMatrixScale(ZovMatrix *m, ZovFixed a, ZovFixed d)
{
    // Clears the skew and offset terms before the two scales are stored.
    ZovMatrixIdentity(m);
    m->a = a;
    m->d = d;
}

int ZovMatrixEqual(const ZovMatrix *a, const ZovMatrix *b)
{
    return a->a == b->a && a->b == b->b && a->c == b->c && a->d == b->d && a->tx == b->tx && a->ty == b->ty;
}

/* Mapped coordinates stop at 2^28, far beyond any picture in twips or sub-pixels: the edge,
 * curve and raster arithmetic adds a few of them at a time and must not overflow, and a movie's
 * shapes and matrices may ask for anything. Within the range the result is the exact one. */
static const int64_t CoordLimit = (int64_t)1 << 28;

static int32_t saturated(int64_t v)
{
    return (int32_t)(v > CoordLimit ? CoordLimit : v < -CoordLimit ? -CoordLimit : v);
}

// Product of a 16.16 factor and an integer or 16.16 value, left in 64 bits. Its size stays within
// 2^46, so callers can add several before clamping. The shift rounds down, so -1 times 0.5 gives
// -1.
static int64_t mulWide(int32_t a, int32_t b)
{
    return ((int64_t)a * b) >> 16;
}

// Computes x = a*x + c*y + tx and y = b*x + d*y + ty. Both sums are finished before out is
// written, so out may be p.
static void transform(const ZovMatrix *m, const ZovPoint *p, int64_t tx, int64_t ty, ZovPoint *out)
{
    int64_t x = mulWide(m->a, p->x), y = mulWide(m->d, p->y);
    if (m->c) x += mulWide(m->c, p->y);
    if (m->b) y += mulWide(m->b, p->x);
    out->x = saturated(x + tx);
    out->y = saturated(y + ty);
}

void ZovMatrixTransformVector(const ZovMatrix *m, const ZovPoint *p, ZovPoint *out)
{
    transform(m, p, 0, 0, out);
}

void ZovMatrixTransformPoint(const ZovMatrix *m, const ZovPoint *p, ZovPoint *out)
{
    transform(m, p, m->tx, m->ty, out);
}

// All four corners are mapped because rotation or skew can make a different one the extreme on
// each side; the result is the upright box around them. Clamping keeps mapped values at or above
// -2^28, so none can be mistaken for the empty marker.
void ZovMatrixTransformRect(const ZovMatrix *m, const ZovRect *r, ZovRect *out)
{
    if (ZovRectIsEmpty(r)) { ZovRectSetEmpty(out); return; }
    ZovPoint c[4] = {{r->xmin, r->ymin}, {r->xmax, r->ymin}, {r->xmin, r->ymax}, {r->xmax, r->ymax}};
    ZovRect o;
    ZovRectSetEmpty(&o);
    for (int i = 0; i < 4; ++i) {
        ZovPoint p;
        ZovMatrixTransformPoint(m, &c[i], &p);
        ZovRectIncludePoint(&o, p.x, p.y);
    }
    *out = o;
}

/* Scales a 16.16 number cannot hold stop at its largest; see CoordLimit for the offsets. */
static ZovFixed saturatedFixed(int64_t v)
{
    return (ZovFixed)(v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : v);
}

void ZovMatrixConcat(const ZovMatrix *m1, const ZovMatrix *m2, ZovMatrix *out)
{
    ZovMatrix r;
    // With no skew on either side the cross terms are zero, so this shorter path gives the same
    // result as the general one. Scale 2.0 with tx 100, followed by scale 3.0 with tx 10, gives
    // scale 6.0 and tx 100*3 + 10 = 310.
    if (m1->b == 0 && m1->c == 0 && m2->b == 0 && m2->c == 0) {
        r.a = saturatedFixed(mulWide(m1->a, m2->a));
        r.d = saturatedFixed(mulWide(m1->d, m2->d));
        r.b = r.c = 0;
        r.tx = saturated(mulWide(m1->tx, m2->a) + m2->tx);
        r.ty = saturated(mulWide(m1->ty, m2->d) + m2->ty);
    } else {
        r.a = saturatedFixed(mulWide(m1->a, m2->a) + mulWide(m1->b, m2->c));
        r.b = saturatedFixed(mulWide(m1->a, m2->b) + mulWide(m1->b, m2->d));
        r.c = saturatedFixed(mulWide(m1->c, m2->a) + mulWide(m1->d, m2->c));
        r.d = saturatedFixed(mulWide(m1->c, m2->b) + mulWide(m1->d, m2->d));
        r.tx = saturated(mulWide(m1->tx, m2->a) + mulWide(m1->ty, m2->c) + m2->tx);
        r.ty = saturated(mulWide(m1->tx, m2->b) + mulWide(m1->ty, m2->d) + m2->ty);
    }
    *out = r;
}

// A matrix that cannot be inverted yields the identity, with no error reported. Scale 2.0 with tx
// 100 inverts to scale 0.5 with tx -50.
void ZovMatrixInvert(const ZovMatrix *m, ZovMatrix *out)
{
    ZovMatrix r;
    if (m->b == 0 && m->c == 0) {
        if (m->a == 0 || m->d == 0) { ZovMatrixIdentity(out); return; }
        r.a = ZovFixedDiv(ZovFixedOne, m->a);
        r.d = ZovFixedDiv(ZovFixedOne, m->d);
        r.b = r.c = 0;
        r.tx = -ZovFixedMul(r.a, m->tx);
        r.ty = -ZovFixedMul(r.d, m->ty);
        *out = r;
        return;
    }
    /* Determinant in 32.32, the inverse terms scaled back to 16.16. */
    int64_t det = (int64_t)m->a * m->d - (int64_t)m->b * m->c;
    if (det == 0) { ZovMatrixIdentity(out); return; }
    // The term has 16 fraction bits, the multiplier adds 32 and the determinant takes 32 away,
    // which leaves 16. The quarter turn a = 0, b = 1, c = -1, d = 0 has determinant 1 and inverts
    // to b = -1, c = 1.
    r.a = (int32_t)(((__int128)m->d * 4294967296LL) / det);
    r.b = (int32_t)(((__int128)-(int64_t)m->b * 4294967296LL) / det);
    r.c = (int32_t)(((__int128)-(int64_t)m->c * 4294967296LL) / det);
    r.d = (int32_t)(((__int128)m->a * 4294967296LL) / det);
    r.tx = 0;
    r.ty = 0;
    ZovPoint t = {m->tx, m->ty}, v;
    // The inverse offset is the old offset taken through the inverse linear part and negated. The
    // vector form ignores tx and ty, and its clamped result can be negated without overflow.
    ZovMatrixTransformVector(&r, &t, &v);
    r.tx = -v.x;
    r.ty = -v.y;
    *out = r;
}

int32_t ZovVectorLength(int32_t x, int32_t y)
{
    // The squares are taken in 64 bits, since 50000 squared already exceeds a signed 32-bit
    // number.
    return (int32_t)ZovIsqrt64((uint64_t)((int64_t)x * x + (int64_t)y * y));
}

int32_t ZovMatrixLineWidth(const ZovMatrix *m, int32_t w)
{
    /* The diagonal vector (w, w) through the matrix, kept with its fraction bits and rounded
     * once at the end: truncating each term first made an 8-pixel line 6 pixels wide at one
     * sample per pixel. */
    int64_t vx = ((int64_t)m->a + m->c) * w, vy = ((int64_t)m->b + m->d) * w;   /* 16.16 */
    int shift = 8;
    // Drops more fraction bits until both terms are within 2^30, so that the sum of their squares
    // fits in 64 bits.
    while ((vx >> shift) > (1LL << 30) || (vx >> shift) < -(1LL << 30) ||
           (vy >> shift) > (1LL << 30) || (vy >> shift) < -(1LL << 30))
        ++shift;
    // Beyond this the shift amount in the final scaling would turn negative.
    if (shift > 31)
        return 0x7FFFFFFF;
    int64_t x = vx >> shift, y = vy >> shift;
    uint64_t len = ZovIsqrt64((uint64_t)(x * x + y * y));          /* 16 - shift fraction bits */
    // The factor 46341/65536 is about 1/sqrt(2) and undoes the length of the (w, w) diagonal. For
    // the identity and w = 160, x = y = 40960, len = 57926 and r = 319 here; the next line rounds
    // that to 160.
    int64_t r = ((int64_t)len * 46341) >> (16 - shift + 16 - 1);   /* one extra bit to round */
    r = (r + 1) >> 1;
    if (r > 0x7FFFFFFF) r = 0x7FFFFFFF;
    // A line of positive width never vanishes, however small the scale.
    if (w > 0 && r < 1) r = 1;
    return (int32_t)r;
}

void ZovColorTransformInit(ZovColorTransform *t)
{
    t->flags = 0;
    for (int i = 0; i < 4; ++i) { t->mul[i] = 256; t->add[i] = 0; }
}

// Must run after mul or add is changed directly: with flags 0 the apply routines return early and
// ignore the arrays.
void ZovColorTransformUpdateFlags(ZovColorTransform *t)
{
    t->flags = 0;
    for (int i = 0; i < 4; ++i) {
        if (t->mul[i] != 256) t->flags |= 1;
        if (t->add[i] != 0) t->flags |= 2;
    }
}

// Afterwards t applies inner first and then its own former self. With mul 128, add 10 outside and
// mul 128, add 40 inside, the add becomes 10 + 20 = 30 and the mul 64.
void ZovColorTransformConcat(ZovColorTransform *t, const ZovColorTransform *inner)
{
    if (!inner->flags) return;
    if (!t->flags) { *t = *inner; return; }
    for (int i = 0; i < 4; ++i) {
        int m = t->mul[i];
        t->add[i] = (int16_t)(t->add[i] + ((m * inner->add[i]) >> 8));
        t->mul[i] = (int16_t)((m * inner->mul[i]) >> 8);
    }
    ZovColorTransformUpdateFlags(t);
}

// Index 0 is alpha. A multiplier under 256 gives 1 whatever the add is.
int ZovColorTransformLowersAlpha(const ZovColorTransform *t)
{
    return t->flags && (t->mul[0] < 256 || t->add[0] < 0);
}

int ZovColorTransformEqual(const ZovColorTransform *a, const ZovColorTransform *b)
{
    for (int i = 0; i < 4; ++i)
        if (a->mul[i] != b->mul[i] || a->add[i] != b->add[i]) return 0;
    return a->flags == b->flags;
}

static int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

uint32_t ZovColorTransformApplyWord(const ZovColorTransform *t, uint32_t w)
{
    if (!t->flags) return w;
    // Red is the lowest byte of the word but has index 1 in the arrays, because alpha comes first
    // there.
    int r = w & 0xFF, g = w >> 8 & 0xFF, b = w >> 16 & 0xFF, a = w >> 24;
    // For a byte of 200, mul 128 and add 30 this gives 100 + 30 = 130. Without the clamp a large
    // result would spill into the next byte of the word.
    r = clamp255(t->add[1] + ((r * t->mul[1]) >> 8));
    g = clamp255(t->add[2] + ((g * t->mul[2]) >> 8));
    b = clamp255(t->add[3] + ((b * t->mul[3]) >> 8));
    a = clamp255(t->add[0] + ((a * t->mul[0]) >> 8));
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | (uint32_t)a << 24;
}

int ZovColorTransformIsSet(const ZovColorTransform *t) { return t->flags != 0; }

void ZovColorTransformApplyGradient(const ZovColorTransform *t, ZovGradient *g)
{
    if (!t->flags) return;
    // The second bound keeps a count above 8 from running past the array.
    for (int i = 0; i < g->count && i < 8; ++i) g->colours[i] = ZovColorTransformApplyWord(t, g->colours[i]);
}
