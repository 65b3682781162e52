// Q15 arithmetic against 64-bit and double references, matrices, colour transforms and the
// slope table.
#include <gtest/gtest.h>

#include <math.h>

#include <random>

#include "gfix.h"
#include "gslope.h"

namespace {

// Negative products round toward minus infinity, so -1 * 1 gives -1 and not 0. A plain C division
// by 32768 would truncate and break that case.
TEST(GFix, ProductIsTheFlooredExactProduct)
{
    struct Case {
        int32_t p, q, want;
    } const cases[] = {{-1, 1, -1}, {-32768, 16384, -16384}, {32768, 32768, 32768}, {3 << 15, -(5 << 14), -(15 << 14)},
                       {65535 << 15, 1, 65535}};
    for (const Case &c : cases)
        EXPECT_EQ(GFix_Mul(c.p, c.q), c.want) << c.p << " * " << c.q;
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) {
        int32_t p = (int32_t)rng(), q = (int32_t)(rng() >> (rng() % 31)) * (rng() & 1 ? 1 : -1);
        int64_t exact = (int64_t)p * q;
        // C division truncates, so the negative branch adds 32767 to the magnitude to get a floor:
        // exact = -1 gives -(32768 / 32768) = -1, and exact = -32768 still gives -1.
        int64_t want = exact >= 0 ? exact / 32768 : -((-exact + 32767) / 32768);
        // Only quotients that fit in 32 bits are compared; the test sets no rule for a product
        // that overflows.
        if (want < INT32_MIN || want > INT32_MAX)
            continue;
        ASSERT_EQ(GFix_Mul(p, q), want) << p << " * " << q;
    }
}

TEST(GFix, QuotientTruncatesTowardZero)
{
    // Unlike the product, a quotient drops its fraction on both sides of zero: 32768 / 3 =
    // 10922.67 gives 10922 and -10922. A zero divisor yields the largest int32_t even for a
    // negative dividend.
    struct Case {
        int32_t a, b, want;
    } const cases[] = {{1, 3, 10922}, {-1, 3, -10922}, {5, 0, 2147483647}, {-5, 0, 2147483647}, {0, -7, 0},
                       {3 << 15, 2 << 15, 3 << 14}, {-(1 << 15), 1 << 14, -(2 << 15)}};
    for (const Case &c : cases)
        EXPECT_EQ(GFix_Div(c.a, c.b), c.want) << c.a << " / " << c.b;
    std::mt19937 rng(9);
    for (int i = 0; i < 20000; ++i) {
        int32_t a = (int32_t)rng() >> (rng() % 20), b = (int32_t)rng() >> (rng() % 28);
        if (b == 0)
            continue;
        int64_t want = (int64_t)a * 32768 / b;   // C division truncates toward zero
        if (want < -(INT64_C(1) << 31) || want >= (INT64_C(1) << 31))
            continue;
        ASSERT_EQ(GFix_Div(a, b), want) << a << " / " << b;
    }
}

TEST(GFix, LengthsAndRoots)
{
    // Very short lengths come out one unit low (1 gives 0, 3 gives 2), while the 3-4-5 triangle is
    // exact. The diagonal 46340.95 is truncated.
    struct Case {
        int32_t dx, dy, want;
    } const cases[] = {{1, 0, 0}, {3, 0, 2}, {32768, 32768, 46340}, {3 << 15, 4 << 15, 5 << 15}, {0, -(7 << 15), 7 << 15}};
    for (const Case &c : cases)
        EXPECT_EQ(GFix_Length(c.dx, c.dy), c.want) << c.dx << ", " << c.dy;
    EXPECT_EQ(GFix_Sqrt64(1u << 30, 0), 2147483647);
    // The result is half the plain root, floored: 400 has root 20 and gives 10, 399 gives 9.
    EXPECT_EQ(GFix_Sqrt64(0, 400), 10);
    EXPECT_EQ(GFix_Sqrt64(0, 399), 9);
    EXPECT_EQ(GFix_Sqrt(4 << 15), 2 << 15);
    EXPECT_EQ(GFix_Cos(0), 32768);
    EXPECT_EQ(GFix_Sin(51472), 32767);   // pi / 2 in Q15 is 51471.85: sin truncated
}

TEST(GMatrix, InverseProductAndMapping)
{
    // Initialisers run a, b, tx, c, d, ty. Inversion covers the 2x2 part only: tx and ty stay 5
    // and 7. The third matrix has determinant 1 * 4 - 2 * 2 = 0, so the call returns 0.
    struct Case {
        GMatrix m;
        int ok;
        GMatrix want;
    } const cases[] = {
        {{2 << 15, 0, 5, 0, 1 << 14, 7}, 1, {1 << 14, 0, 5, 0, 2 << 15, 7}},
        {{0, 1 << 15, 0, 1 << 15, 0, 0}, 1, {0, 1 << 15, 0, 1 << 15, 0, 0}},
        {{1 << 15, 2 << 15, 0, 2 << 15, 4 << 15, 0}, 0, {}},
    };
    for (const Case &c : cases) {
        GMatrix m = c.m;
        ASSERT_EQ(GMatrix_Invert(&m), c.ok);
        if (c.ok) {
            EXPECT_EQ(m.a, c.want.a);
            EXPECT_EQ(m.b, c.want.b);
            EXPECT_EQ(m.c, c.want.c);
            EXPECT_EQ(m.d, c.want.d);
            EXPECT_EQ(m.tx, c.want.tx);
            EXPECT_EQ(m.ty, c.want.ty);
        }
    }
    // a general matrix: inverse times matrix is near the identity
    GMatrix m = {40000, -9000, 0, 12000, 28000, 0}, inv = m, prod;
    ASSERT_EQ(GMatrix_Invert(&inv), 1);
    GMatrix_Multiply(&prod, &m, &inv);
    EXPECT_NEAR(prod.a, 32768, 4);
    EXPECT_NEAR(prod.b, 0, 4);
    EXPECT_NEAR(prod.c, 0, 4);
    EXPECT_NEAR(prod.d, 32768, 4);

    // first then second, and identities pass the other matrix through unrounded
    GMatrix id, odd = {12345, 678, 9, 10, 11111, -12}, out;
    GMatrix_Init(&id);
    EXPECT_TRUE(GMatrix_IsIdentity(&id));
    GMatrix_Multiply(&out, &id, &odd);
    EXPECT_EQ(memcmp(&out, &odd, sizeof out), 0);
    GMatrix scale = {2 << 15, 0, 0, 0, 3 << 15, 0}, shift = {1 << 15, 0, 10 << 15, 0, 1 << 15, -(4 << 15)};
    // The order shows in the result: (1, 1) scales to (2, 3), then shifts to (12, -1). Shifting
    // first would give (22, -9).
    GMatrix_Multiply(&out, &scale, &shift);
    int32_t x, y;
    GMatrix_MapPoint(&out, 1 << 15, 1 << 15, &x, &y);
    EXPECT_EQ(x, 12 << 15);
    EXPECT_EQ(y, -(1 << 15));
}

TEST(GColorTransform, ClampsEveryByte)
{
    GColorTransform t;
    GColorTransform_Init(&t);
    EXPECT_EQ(GColorTransform_Apply(&t, 0x80FF4020u), 0x80FF4020u);
    t.alphaMul = 128;
    // 255 * 128 / 256 = 127.5, rounded down.
    EXPECT_EQ(GColorTransform_Apply(&t, 0xFF000000u) >> 24, 127u);
    t.add0 = -300;
    t.mul1 = 1000;
    t.add2 = 300;
    // Each colour byte leaves the 0 to 255 range before clamping: 128 - 300 is negative, 192 *
    // 1000 / 256 = 750, and 32 + 300 = 332.
    uint32_t v = GColorTransform_Apply(&t, 0xFF20C080u);
    EXPECT_EQ(v & 0xFF, 0u);
    EXPECT_EQ((v >> 8) & 0xFF, 255u);
    EXPECT_EQ((v >> 16) & 0xFF, 255u);
}

TEST(GSlope, NormalsAndOffsets)
{
    GSlopeTable t;
    GSlope_Init(&t);
    // Entry i holds the sine and cosine for slope i / 256, truncated: entry 1 is 127.99 cut to
    // 127.
    EXPECT_EQ(t.slopeSin[1], 127);
    EXPECT_EQ(t.slopeSin[255], 23125);
    EXPECT_EQ(t.slopeCos[3], 32765);
    EXPECT_EQ(t.slopeCos[255], 23215);
    // The normal of (dx, dy) is (-dy, dx) over its length. A zero-length segment gets the same
    // answer as a leftward one, and (1000, 1) is flatter than one table step, so it counts as
    // horizontal.
    struct Case {
        int32_t dx, dy, nx, ny;
    } const cases[] = {{1, 0, 0, 32768},       {0, 1, -32768, 0},      {1, 1, -23167, 23167}, {-1, -1, 23167, -23167},
                       {256, 1, -127, 32767},  {1, 256, -32767, 127},  {0, 0, 0, -32768},     {-5, 0, 0, -32768},
                       {0, -9, 32768, 0},      {1000, 1, 0, 32768}};
    for (const Case &c : cases) {
        int32_t nx, ny;
        GSlope_UnitNormal(&t, 10, 20, 10 + c.dx, 20 + c.dy, &nx, &ny);
        EXPECT_EQ(nx, c.nx) << c.dx << ", " << c.dy;
        EXPECT_EQ(ny, c.ny) << c.dx << ", " << c.dy;
    }
    // every direction: within the table's step of the true normal
    for (int a = 0; a < 360; a += 7) {
        double th = a * M_PI / 180;
        int32_t dx = (int32_t)(1000 * cos(th)), dy = (int32_t)(1000 * sin(th)), nx, ny;
        GSlope_UnitNormal(&t, 0, 0, dx, dy, &nx, &ny);
        double len = hypot(dx, dy);
        // One slope step moves the sine by at most about 128 units, which the tolerance of 200 has
        // to cover.
        EXPECT_NEAR(nx, -dy / len * 32768, 200) << a;
        EXPECT_NEAR(ny, dx / len * 32768, 200) << a;
    }
    int32_t ox, oy;
    // The offset is the unit normal times half the width, and half of 1 unit vanishes.
    for (int32_t w : {0, 1}) {
        GSlope_PenOffset(&t, w, 0, 0, 3, 7, &ox, &oy);
        EXPECT_EQ(ox, 0);
        EXPECT_EQ(oy, 0);
    }
    GSlope_PenOffset(&t, 4 << 15, 0, 0, 0, 5, &ox, &oy);
    EXPECT_EQ(ox, -(2 << 15));
    EXPECT_EQ(oy, 0);
    // a pen that halves x turns (2, 0) into (1, 0) before the offset
    GMatrix pen = {1 << 14, 0, 0, 0, 1 << 15, 0};
    GSlope_PenOffsetXf(&t, 4 << 15, &pen, 0, 0, 2, 0, &ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 2 << 15);
    GSlope_PenOffsetXf(&t, 4 << 15, &pen, 0, 0, 1, 0, &ox, &oy);   // (0.5, 0) in pen space rounds to 0: the zero case
    // The sign is opposite to the previous call's because a zero segment has the normal (0, -1).
    EXPECT_EQ(oy, -(2 << 15));
}

} // namespace
