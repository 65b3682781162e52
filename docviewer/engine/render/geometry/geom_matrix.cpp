/*
 * Applies, combines and inverts affine maps held in 16.16 fixed point, with a second form whose
 * linear part is 32.32. Points are mapped with 64-bit products floored back to 16.16, while
 * products of matrices round to nearest, so mapping by two matrices in turn and mapping once by
 * their concatenation can differ in the last bits. Matrix_concat is the core on which
 * Matrix_multiply and Matrix_rotate build. Translations are added with 32-bit wraparound, and the
 * one piece of shared data is a constant identity.
 */
#include "geom_matrix.h"

#include "geom_fixed.h"

#include <cmath>

static const Matrix kIdentity = {0x10000, 0, 0, 0x10000, 0, 0};

// Sums exactly in 64 bits, adds a half and shifts: round half up.
static int32_t round16(int64_t v) { return int32_t((v + 0x8000) >> 16); }
// Bits 16..47 of the exact sum: rounds toward minus infinity.
static int32_t floor16(int64_t v) { return int32_t(v >> 16); }
// Adds as unsigned, where overflow is defined to wrap; the same sum on signed operands would be
// undefined past 32 bits.
static int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

const Matrix *Matrix_identity(void) { return &kIdentity; }

void Matrix_setIdentity(Matrix *m) { *m = kIdentity; }

void Matrix_transformPoint(Point *out, int32_t x, int32_t y, const Matrix *m)
{
    int32_t nx = wrapAdd(floor16(int64_t(m->a) * x + int64_t(m->c) * y), m->tx);
    int32_t ny = wrapAdd(floor16(int64_t(m->b) * x + int64_t(m->d) * y), m->ty);
    out->x = nx;
    out->y = ny;
}

// src and dst may be the same array, since src[i] is passed by value before dst[i] is written.
void Matrix_transformPoints(const Point *src, int count, Point *dst, const Matrix *m)
{
    for (int i = 0; i < count; ++i)
        Matrix_transformPoint(&dst[i], src[i].x, src[i].y, m);
}

void Matrix_transformCubic(Point dst[4], const Point src[4], const Matrix *m)
{
    Matrix_transformPoints(src, 4, dst, m);
}

void Matrix_transformQuadratic(Point dst[3], const Point src[3], const Matrix *m)
{
    Matrix_transformPoints(src, 3, dst, m);
}

void Matrix_concat(Matrix *m, const Matrix *n)
{
    // The copy is needed because m->b still depends on the old a after m->a has been replaced. n
    // is read until the end, so it must not be m itself.
    const Matrix o = *m;
    if (n->b || n->c) {
        m->a = round16(int64_t(o.a) * n->a + int64_t(o.b) * n->c);
        m->b = round16(int64_t(o.a) * n->b + int64_t(o.b) * n->d);
        m->c = round16(int64_t(o.c) * n->a + int64_t(o.d) * n->c);
        m->d = round16(int64_t(o.c) * n->b + int64_t(o.d) * n->d);
        m->tx = wrapAdd(round16(int64_t(n->a) * o.tx + int64_t(n->c) * o.ty), n->tx);
        m->ty = wrapAdd(round16(int64_t(n->b) * o.tx + int64_t(n->d) * o.ty), n->ty);
    } else if (n->a != 0x10000 || n->d != 0x10000) {
        // With n->b and n->c zero the cross products vanish. Halving a coefficient of 3 gives 3 *
        // 0x8000 = 0x18000, and with the half added 0x20000, which shifts down to 2.
        m->a = round16(int64_t(o.a) * n->a);
        m->b = round16(int64_t(o.b) * n->d);
        m->c = round16(int64_t(o.c) * n->a);
        m->d = round16(int64_t(o.d) * n->d);
        m->tx = wrapAdd(round16(int64_t(n->a) * o.tx), n->tx);
        m->ty = wrapAdd(round16(int64_t(n->d) * o.ty), n->ty);
    } else {
        // For a pure translation the linear part stays untouched and nothing is rounded.
        m->tx = wrapAdd(m->tx, n->tx);
        m->ty = wrapAdd(m->ty, n->ty);
    }
}

void Matrix_multiply(Matrix *dst, const Matrix *m, const Matrix *n)
{
    // Working on a local copy lets dst be the same object as m or n.
    Matrix r = *m;
    Matrix_concat(&r, n);
    *dst = r;
}

// The product of two 16.16 values is 32.32 and is kept unrounded: the identity gives 1 << 32.
int64_t Matrix_determinant(const Matrix *m) { return int64_t(m->a) * m->d - int64_t(m->b) * m->c; }

// A singular matrix yields the all-zero matrix, which sends every point to the origin; callers get
// no other signal. The copy of src allows inverting in place.
void Matrix_invert(Matrix *dst, const Matrix *src)
{
    const Matrix s = *src;
    const int64_t det = Matrix_determinant(&s);
    if (det == 0) {
        *dst = Matrix{0, 0, 0, 0, 0, 0};
        return;
    }
    // Reciprocal of the 32.32 determinant in 16.16, cut to its low 32 bits. A uniform scale of 2
    // has det = 1 << 34, so inv is 0x4000 (0.25), and r.a becomes 0x20000 * 0x4000 >> 16 = 0x8000,
    // which is 0.5.
    const int64_t inv = int64_t(int32_t(uint32_t(uint64_t((int64_t(1) << 48) / det))));
    Matrix r;
    if (s.b || s.c) {
        r.a = round16(int64_t(s.d) * inv);
        r.b = round16(-int64_t(s.b) * inv);
        r.c = round16(-int64_t(s.c) * inv);
        r.d = round16(int64_t(s.a) * inv);
        // The new translation is the old one sent through the inverted linear part and negated, so
        // r.a to r.d must be final here.
        r.tx = -round16(int64_t(r.a) * s.tx + int64_t(r.c) * s.ty);
        r.ty = -round16(int64_t(r.b) * s.tx + int64_t(r.d) * s.ty);
    } else if (s.a != 0x10000 || s.d != 0x10000) {
        r.a = round16(int64_t(s.d) * inv);
        r.d = round16(int64_t(s.a) * inv);
        r.b = r.c = 0;
        r.tx = -round16(int64_t(r.a) * s.tx);
        r.ty = -round16(int64_t(r.d) * s.ty);
    } else {
        r = kIdentity;
        r.tx = int32_t(0u - uint32_t(s.tx));
        r.ty = int32_t(0u - uint32_t(s.ty));
    }
    *dst = r;
}

void Matrix_inverseTransformPoint(Point *out, int32_t x, int32_t y, const Matrix *m)
{
    const int64_t det = Matrix_determinant(m);
    if (det == 0) {
        *out = Point{0, 0};
        return;
    }
    // p = 65536 adj(A) (q - t) / det(A), one division per coordinate: inverse coefficients taken
    // to 16.16 first are 0.05 per cent out at a scale of 96, five pixels 10,000 pixels down.
    const __int128 dx = (__int128)x - m->tx, dy = (__int128)y - m->ty;
    // The coefficients carry 16 fraction bits and det carries 32, so the factor 65536 makes up the
    // difference. 128 bits hold these products whole.
    const __int128 nx = ((__int128)m->d * dx - (__int128)m->c * dy) * 65536;
    const __int128 ny = ((__int128)m->a * dy - (__int128)m->b * dx) * 65536;
    // Nearest, halves up: floor((2n + det) / 2det) with a positive divisor.
    auto nearest = [det](__int128 n) -> int32_t {
        __int128 num = 2 * n + det, den = 2 * (__int128)det;
        // Negating both leaves the quotient as it is and makes the divisor positive, which the
        // floor correction below relies on.
        if (den < 0) {
            num = -num;
            den = -den;
        }
        __int128 q = num / den;
        // C++ division truncates toward zero, so a negative inexact quotient is one too high. For
        // n = -4 and det = 3, num is -5 and den is 6: the quotient 0 becomes -1, the nearest to
        // -1.33.
        if (num % den != 0 && num < 0)
            q -= 1;
        return int32_t(uint32_t(q)); /* wraps past 32 bits, as the forward mapping does */
    };
    out->x = nearest(nx);
    out->y = nearest(ny);
}

// The angle is in 16.16 degrees and the turn is applied after m. For 90 degrees (0x5A0000) the
// matrix is {0, 0x10000, -0x10000, 0}, which takes (1, 0) to (0, 1).
void Matrix_rotate(Matrix *m, int32_t angle)
{
    if (angle == 0)
        return;
    const double theta = double(angle) * 6.283185307179586 / 360.0 / 65536.0;
    const int32_t cs = int32_t(std::cos(theta) * 65536.0);
    const int32_t sn = int32_t(std::sin(theta) * 65536.0);
    const Matrix rot = {cs, sn, -sn, cs, 0, 0};
    Matrix_concat(m, &rot);
}

void Matrix_translate(Matrix *m, int32_t dx, int32_t dy)
{
    m->tx = wrapAdd(m->tx, dx);
    m->ty = wrapAdd(m->ty, dy);
}

// The translation is scaled too, so this equals m followed by a uniform scale of s.
void Matrix_scaleBy(Matrix *m, int32_t s)
{
    int32_t *e[6] = {&m->a, &m->b, &m->c, &m->d, &m->tx, &m->ty};
    for (int32_t *v : e)
        *v = round16(int64_t(*v) * s);
}

void PreciseMatrix_transformPoint(Point *out, int32_t x, int32_t y, const PreciseMatrix *p)
{
    Int128 t1, t2, sum;
    Int128_mul64(&t1, p->a, x);
    Int128_mul64(&t2, p->c, y);
    Int128_add(&sum, &t1, &t2);
    // A 32.32 coefficient times a 16.16 coordinate has 48 fraction bits; dropping 32 leaves 16.16.
    Int128_shiftRight(&sum, &sum, 32);
    const int32_t nx = wrapAdd(int32_t(Int128_low64(&sum)), p->tx);
    Int128_mul64(&t1, p->b, x);
    Int128_mul64(&t2, p->d, y);
    Int128_add(&sum, &t1, &t2);
    Int128_shiftRight(&sum, &sum, 32);
    out->x = nx;
    out->y = wrapAdd(int32_t(Int128_low64(&sum)), p->ty);
}

// Sum of two products of a 32.32 and a 16.16 value. Dropping 16 of the 48 fraction bits brings it
// back to 32.32, the format of the precise coefficients.
static int64_t preciseTerm(int64_t p0, int32_t m0, int64_t p1, int32_t m1)
{
    Int128 t1, t2, sum;
    Int128_mul64(&t1, p0, m0);
    Int128_mul64(&t2, p1, m1);
    Int128_add(&sum, &t1, &t2);
    Int128_shiftRight(&sum, &sum, 16);
    return int64_t(Int128_low64(&sum));
}

void PreciseMatrix_concat(PreciseMatrix *p, const Matrix *m)
{
    const PreciseMatrix o = *p;
    p->a = preciseTerm(o.a, m->a, o.b, m->c);
    p->b = preciseTerm(o.a, m->b, o.b, m->d);
    p->c = preciseTerm(o.c, m->a, o.d, m->c);
    p->d = preciseTerm(o.c, m->b, o.d, m->d);
    // The translation is 16.16 on both sides, so it is rounded exactly as in Matrix_concat.
    p->tx = wrapAdd(round16(int64_t(o.tx) * m->a + int64_t(o.ty) * m->c), m->tx);
    p->ty = wrapAdd(round16(int64_t(o.tx) * m->b + int64_t(o.ty) * m->d), m->ty);
}
