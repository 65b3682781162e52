/*
 * Checks the fixed-point arithmetic beneath the drawing code: integer roots and lengths, 128-bit
 * products, rectangles, matrices and point steps. Coordinates and matrix entries are 16.16 values
 * in which 0x10000 stands for one. The tests share no state, and only the link hook test needs an
 * engine context. Results that must be exact are compared with equality or memcmp, while results
 * that pass through several roundings get a small tolerance.
 */
#include "geom_fixed.h"
#include "geom_matrix.h"
#include "geom_rect.h"
#include "pal_mem.h"
#include "render_engine.h"

#include <climits>
#include <gtest/gtest.h>

// Defined in engine_fixture.cpp and declared by hand here, so the two signatures have to be kept
// alike. Destroying the context frees only the context record, so whatever hangs off its words has
// to be released before that.
Engine_Context *TestEngine_create();
void TestEngine_destroy(Engine_Context *ctx);

namespace {

TEST(FixedPoint, SquareRootDistanceAndLength)
{
    // Roots round down: 0xFFFF is one short of 256 squared and gives 255, and 99 gives 9. The
    // largest input still fits the 32-bit result.
    struct {
        uint64_t v;
        uint32_t want;
    } roots[] = {{0, 0}, {UINT64_MAX, 4294967295u}, {0x10000, 256}, {0xFFFF, 255}, {99, 9}, {100, 10}};
    for (const auto &c : roots)
        EXPECT_EQ(Geom_isqrt64(c.v), c.want) << c.v;
    EXPECT_EQ(Geom_distance(0, 0, 3, 4), 5u);
    EXPECT_EQ(Geom_distance(0, 0, 1, 1), 1u);

    // The vector (3, 4) has length 5, so a length of 10 doubles it and -10 also turns it round. A
    // zero vector has no direction and stays zero whatever length is asked for.
    struct {
        int32_t x, y, len, wx, wy;
    } lengths[] = {{3, 4, 10, 6, 8}, {3, 4, -10, -6, -8}, {0, 0, 10, 0, 0}, {-3, 4, 10, -6, 8}, {3, 4, 0, 0, 0}};
    for (const auto &c : lengths) {
        int32_t x = c.x, y = c.y;
        Geom_setLength(&x, &y, c.len);
        EXPECT_EQ(x, c.wx);
        EXPECT_EQ(y, c.wy);
    }
    uint32_t rem = 0;
    // The dividend needs 33 bits while the quotient fits 32: 0x10 * 0x10000000 + 5.
    EXPECT_EQ(Geom_divU64By32(0x100000005ull, 0x10, &rem), 0x10000000u);
    EXPECT_EQ(rem, 5u);
}

TEST(FixedPoint, Int128MatchesNativeArithmetic)
{
    const int64_t values[] = {0, 1, -1, 123456789012345, -987654321098765, INT64_MAX, INT64_MIN + 1, 1ll << 40};
    for (int64_t a : values)
        for (int64_t b : values) {
            Int128 p;
            Int128_mul64(&p, a, b);
            // The compiler's own __int128, an extension of GCC and Clang, supplies the expected
            // product and its sign-extending right shift.
            __int128 want = (__int128)a * b;
            EXPECT_EQ(p.hi, int64_t(want >> 64)) << a << "*" << b;
            EXPECT_EQ(p.lo, uint64_t(want)) << a << "*" << b;
            // The shifts lie on both sides of 64, where bits of the high word begin to make up the
            // whole low word.
            for (int shift : {0, 1, 31, 63, 64, 65, 100, 127}) {
                Int128 s;
                Int128_shiftRight(&s, &p, shift);
                EXPECT_EQ(Int128_low64(&s), uint64_t(want >> shift)) << shift;
            }
        }
    // Three edges between the words: a negative value fills with ones, so -1 stays -1; 2^64
    // shifted by 64 brings the high word down as 1; and adding 1 to a full low word carries into
    // the high one.
    Int128 minus1{-1, UINT64_MAX}, r;
    Int128_shiftRight(&r, &minus1, 100);
    EXPECT_EQ(int64_t(r.lo), -1);
    Int128 two64{1, 0};
    Int128_shiftRight(&r, &two64, 64);
    EXPECT_EQ(r.lo, 1u);
    Int128 a{0, UINT64_MAX}, b{0, 1}, sum;
    Int128_add(&sum, &a, &b);
    EXPECT_EQ(sum.hi, 1);
    EXPECT_EQ(sum.lo, 0u);
}

TEST(FixedPoint, LinkHookIsAbsentUnlessInstalled)
{
    Engine_Context *ctx = TestEngine_create();
    // Starts as 7 so that the clearing to 0 by a call without a hook can be seen.
    int flag = 7;
    EXPECT_EQ(LinkHook_isInstalled(ctx), 0);
    EXPECT_EQ(LinkHook_call(ctx, nullptr, &flag), 0);
    EXPECT_EQ(flag, 0);
    // The slot lies inside the context, so this pointer is good only until the context is
    // destroyed; the last read through it comes before that.
    LinkHook **slot = &Engine_renderWords(ctx)->linkHook;
    *slot = static_cast<LinkHook *>(Pal_Mem_calloc(1, sizeof(LinkHook)));
    (*slot)->fn = [](Engine_Context *, const Url *, int *f) {
        *f = 1;
        return 42;
    };
    EXPECT_EQ(LinkHook_isInstalled(ctx), 1);
    // With a hook installed, its return value and the flag it sets both reach the caller.
    EXPECT_EQ(LinkHook_call(ctx, nullptr, &flag), 42);
    EXPECT_EQ(flag, 1);
    LinkHook_release(ctx);
    EXPECT_EQ(*slot, nullptr);
    // A second release finds the slot already null and has to be harmless.
    LinkHook_release(ctx);
    TestEngine_destroy(ctx);
}

TEST(Rectangles, SetOperationsAndTests)
{
    Rect a{0, 0, 10, 10}, b{20, 20, 30, 30};
    Rect r = a;
    Rect_intersect(&r, &b);
    EXPECT_TRUE(Rect_isEmpty(&r)); // inverted, not clamped
    // Intersection takes the larger low edge and the smaller high edge: x0 = max(0, 20) = 20 and
    // x1 = min(10, 30) = 10.
    EXPECT_EQ(r.x0, 20);
    EXPECT_EQ(r.x1, 10);
    r = a;
    Rect_union(&r, &b);
    EXPECT_TRUE(Rect_equals(&r, new (&r) Rect{0, 0, 30, 30}));

    // The low edges belong to the rectangle and the high edges do not: (9, 9) is inside, x = 10 or
    // y = 10 is outside. Touching rectangles are disjoint for the same reason.
    struct {
        int32_t x, y;
        int want;
    } contains[] = {{0, 0, 1}, {9, 9, 1}, {10, 5, 0}, {5, 10, 0}, {-1, 5, 0}};
    for (const auto &c : contains)
        EXPECT_EQ(Rect_containsPoint(&a, c.x, c.y), c.want) << c.x << "," << c.y;

    Rect touching{10, 0, 20, 10};
    EXPECT_EQ(Rect_isDisjoint(&a, &touching), 1);
    Rect overlapping{9, 9, 20, 20};
    EXPECT_EQ(Rect_isDisjoint(&a, &overlapping), 0);

    Rect s{-1, -1, 1, 1};
    Rect_scale(&s, 0x8000);
    // Here and below r is mere storage: placement new builds the expected rectangle in it to get
    // an address to pass, with nothing to free. Scaling rounds outwards, so halving -1 and 1 gives
    // -0.5 and 0.5, which go back to -1 and 1.
    EXPECT_TRUE(Rect_equals(&s, new (&r) Rect{-1, -1, 1, 1}));
    Rect t{3, 5, 7, 9};
    Rect_scale(&t, 0x8000);
    // Halves are 1.5, 2.5, 3.5 and 4.5: low edges go down to 1 and 2, high edges up to 4 and 5.
    EXPECT_TRUE(Rect_equals(&t, new (&r) Rect{1, 2, 4, 5}));

    EXPECT_TRUE(Rect_isInfinite(Rect_infinite()));
    Point p{50, -3};
    // Clamping lands on the last point inside, so x = 50 becomes 10 - 1 = 9.
    Rect_clampPoint(&a, &p);
    EXPECT_EQ(p.x, 9);
    EXPECT_EQ(p.y, 0);

    // Accumulation has to begin from the empty bounds; a zero rectangle would pull the origin in.
    // The high edges become the largest coordinates themselves, 5 and 8, not one past them.
    Rect acc = Rect_emptyBounds;
    Point pts[] = {{5, 6}, {-2, 8}, {3, -1}};
    Rect_includePoints(&acc, pts, 3, 0);
    EXPECT_TRUE(Rect_equals(&acc, new (&r) Rect{-2, -1, 5, 8}));
    Rect_moveTo(&acc, 0, 0);
    EXPECT_TRUE(Rect_equals(&acc, new (&r) Rect{0, 0, 7, 9}));
}

TEST(Rectangles, OverlapsEnoughIsAsymmetric)
{
    // The first rectangle supplies the margin, so argument order matters. With one 100 wide, a
    // second that starts to its left must reach well in: ending at 5 or 8 is refused, ending at 30
    // is accepted.
    struct {
        Rect r, o;
        int want;
    } cases[] = {
        {{0, 0, 100, 100}, {50, 50, 60, 60}, 1},   // inside
        {{0, 0, 100, 100}, {95, 0, 300, 100}, 0},  // only the last 5% and the centre outside
        {{0, 0, 100, 100}, {-50, 0, 30, 100}, 1},  // starts before, reaches past the margin
        {{0, 0, 100, 100}, {-50, 0, 5, 100}, 0},   // starts before, ends within the margin
        {{0, 0, 100, 100}, {200, 0, 300, 100}, 0}, // no overlap
        {{0, 0, 100, 10}, {-20, 0, 8, 10}, 0},     // margin from the first rectangle ...
        {{-20, 0, 8, 10}, {0, 0, 100, 10}, 1},     // ... so swapping the two changes the answer
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rect_overlapsEnough(&c.r, &c.o), c.want) << c.o.x0 << ".." << c.o.x1;
}

TEST(Matrices, ConcatInvertRotate)
{
    // Scales by 2 and 3 and moves by 5 and -7 whole units. The minus stands outside the shift
    // because shifting a negative value left is undefined before C++20.
    Matrix m{0x20000, 0, 0, 0x30000, 5 << 16, -(7 << 16)};
    Matrix n = *Matrix_identity();
    Matrix c = m;
    Matrix_concat(&c, &n);
    EXPECT_EQ(0, memcmp(&c, &m, sizeof m));

    Matrix t{0x10000, 0, 0, 0x10000, 5, -7}, inv;
    Matrix_invert(&inv, &t);
    Matrix want{0x10000, 0, 0, 0x10000, -5, 7};
    EXPECT_EQ(0, memcmp(&inv, &want, sizeof want));

    // The determinant a * d - b * c is 1 * 2 - 2 * 1 = 0. No inverse exists, so the answer is the
    // all-zero matrix, and a point taken back through it lands on the origin.
    Matrix singular{0x10000, 0x20000, 0x10000, 0x20000, 3, 4};
    Matrix_invert(&inv, &singular);
    Matrix zero{};
    EXPECT_EQ(0, memcmp(&inv, &zero, sizeof zero));
    Point p;
    Matrix_inverseTransformPoint(&p, 100, 100, &singular);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);

    Matrix r;
    Matrix_setIdentity(&r);
    // The angle is in 16.16 degrees: 0x5A is 90. The result must be exact, with no residue from
    // sine or cosine, and sends (1, 0) to (0, 1).
    Matrix_rotate(&r, 0x5A0000);
    Matrix rot90{0, 0x10000, -0x10000, 0, 0, 0};
    EXPECT_EQ(0, memcmp(&r, &rot90, sizeof r));

    // A scale and translation and its inverse bring points back (to within rounding).
    Matrix g{0x18000, 0x4000, -0x2000, 0x14000, 30 << 16, -(12 << 16)};
    Matrix gi;
    Matrix_invert(&gi, &g);
    for (Point q : {Point{0, 0}, Point{100 << 16, 50 << 16}, Point{-(40 << 16), 7 << 16}}) {
        Point fwd, back, back2;
        Matrix_transformPoint(&fwd, q.x, q.y, &g);
        Matrix_transformPoint(&back, fwd.x, fwd.y, &gi);
        Matrix_inverseTransformPoint(&back2, fwd.x, fwd.y, &g);
        // The stored inverse has entries already rounded to 1/65536, an error that grows with the
        // coordinate it multiplies; hence twice the tolerance of the direct inverse mapping below.
        EXPECT_NEAR(back.x, q.x, 1 << 9);
        EXPECT_NEAR(back.y, q.y, 1 << 9);
        EXPECT_NEAR(back2.x, q.x, 1 << 8);
        EXPECT_NEAR(back2.y, q.y, 1 << 8);
    }
    // Concatenation: mapping by m then n equals mapping by m followed by n.
    Matrix n2{0x8000, 0x1000, 0x2000, 0x8000, 1 << 16, 2 << 16};
    Matrix mn;
    Matrix_multiply(&mn, &g, &n2);
    Point a1, a2, b1;
    Matrix_transformPoint(&a1, 1000 << 8, 300 << 8, &g);
    Matrix_transformPoint(&a2, a1.x, a1.y, &n2);
    Matrix_transformPoint(&b1, 1000 << 8, 300 << 8, &mn);
    // Going through a1 rounds once more than the combined matrix does, so the two agree only
    // closely.
    EXPECT_NEAR(a2.x, b1.x, 64);
    EXPECT_NEAR(a2.y, b1.y, 64);
    // The determinant keeps the full product of two 16.16 values, with 32 fraction bits, and so
    // needs 64 bits.
    EXPECT_EQ(Matrix_determinant(&g), int64_t(0x18000) * 0x14000 - int64_t(0x4000) * -0x2000);
}

// Points taken back through a matrix come back on the point that maps onto them, however far
// from the matrix's fixed point: a view 96 times the items' scale (a tap 10,000 and 30,000 pixels
// down a page), a turned and scaled frame, a general matrix; a result half-way rounds up.
TEST(Matrices, InversePointsLandExactlyFarFromTheOrigin)
{
    const int32_t px = 65536;
    struct Case {
        const char *what;
        Matrix m;
        // In the first case x maps to 27648 * 96 = 2654208, which is pixel 40.5. In the second, y
        // maps to pixel 30000 and the pan of -29900 brings it to 100.
        Point p; /* the point whose image is taken back */
    } cases[] = {
        {"96 view units an item unit, 10,000 pixels down", {96 * px, 0, 0, -96 * px, 0, 0}, {27648, -6826667}},
        {"the same 30,000 pixels down, panned", {96 * px, 0, 0, -96 * px, 0, -29900 * px}, {27648, -20480000}},
        {"a quarter turn at 3 times", {0, 3 * px, -3 * px, 0, 7 * px, 9 * px}, {1000 * px + 1, 2000 * px + 7}},
        {"a general matrix", {2 * px, px, px, 3 * px, 5 * px, -7 * px}, {12345 * px + 17, -999 * px + 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Point q, back;
        Matrix_transformPoint(&q, c.p.x, c.p.y, &c.m);
        Matrix_inverseTransformPoint(&back, q.x, q.y, &c.m);
        EXPECT_NEAR(back.x, c.p.x, 1);
        EXPECT_NEAR(back.y, c.p.y, 1);
        // Through the matrix again, the point lands on the pixel it came from.
        Point again;
        Matrix_transformPoint(&again, back.x, back.y, &c.m);
        // Stricter than the tolerance above. In the first case y maps to 32 units past the start
        // of pixel row 10000, and one source unit is worth 96, so a result of -6826666 would fall
        // on row 9999.
        EXPECT_EQ(again.y >> 16, q.y >> 16);
        EXPECT_EQ(again.x >> 16, q.x >> 16);
    }
    // The view point 10,000 pixels down at 96 view units an item unit, as the exact quotient gives
    // it: 10,000 * 65536 / 96 = 6,826,666.67 item units.
    const Matrix view{96 * px, 0, 0, 96 * px, 0, 0};
    Point p;
    Matrix_inverseTransformPoint(&p, 0, 10000 * px, &view);
    EXPECT_EQ(p.y, 6826667);
    // Halves round up, on both sides of zero.
    const Matrix twice{2 * px, 0, 0, 2 * px, 0, 0};
    // Up means towards positive infinity, not away from zero: 0.5 gives 1 and -0.5 gives 0; below,
    // 1.5 gives 2 and -1.5 gives -1.
    Matrix_inverseTransformPoint(&p, 1, -1, &twice);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 0);
    Matrix_inverseTransformPoint(&p, 3, -3, &twice);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, -1);
}

TEST(Matrices, PreciseMatrixAgreesWithTheShortForm)
{
    Matrix m{0x18000, 0x4000, -0x2000, 0x14000, 30 << 16, -(12 << 16)};
    // One is 1 << 32 in this form, so an entry taken from the short form is 65536 times larger;
    // the casts keep those products in 64 bits.
    PreciseMatrix p{int64_t(1) << 32, 0, 0, int64_t(1) << 32, 0, 0};
    PreciseMatrix_concat(&p, &m);
    EXPECT_EQ(p.a, int64_t(m.a) * 65536);
    EXPECT_EQ(p.c, int64_t(m.c) * 65536);
    for (Point q : {Point{0, 0}, Point{100 << 16, 50 << 16}, Point{-(40 << 16), 7 << 16}}) {
        Point a, b;
        Matrix_transformPoint(&a, q.x, q.y, &m);
        PreciseMatrix_transformPoint(&b, q.x, q.y, &p);
        EXPECT_NEAR(a.x, b.x, 1);
        EXPECT_NEAR(a.y, b.y, 1);
    }
}

TEST(Points, QuarterTurnsAndSteps)
{
    Point o;
    // The last argument picks the sense of the turn about the given centre: 1 takes +x to +y, 0
    // takes +x to -y. Below, the offset (10, 0) from (5, 5) becomes (0, -10), giving (5, -5).
    Geom_rotateQuarter(&o, 0, 0, 10, 0, 1);
    EXPECT_EQ(o.x, 0);
    EXPECT_EQ(o.y, 10);
    Geom_rotateQuarter(&o, 5, 5, 15, 5, 0);
    EXPECT_EQ(o.x, 5);
    EXPECT_EQ(o.y, -5);
    // Steps from the first point towards the second: (30, 40) is 50 long, so 10 along it is (6,
    // 8). Coinciding points give no direction, and the start is returned.
    struct {
        int32_t x0, y0, x1, y1, d, wx, wy;
    } steps[] = {{0, 0, 0, 0, 5, 0, 0}, {0, 0, 0, 10, 3, 0, 3}, {0, 0, 0, -10, 3, 0, -3},
                 {0, 0, -10, 0, 3, -3, 0}, {0, 0, 30, 40, 10, 6, 8}, {1, 1, 4, 5, 0, 1, 1}};
    for (const auto &s : steps) {
        Geom_stepTowards(&o, s.x0, s.y0, s.x1, s.y1, s.d);
        EXPECT_EQ(o.x, s.wx);
        EXPECT_EQ(o.y, s.wy);
    }
}

} // namespace
