/* Math: eighteen routines on the engine's integer and 16.16 numbers. Scripts see radians; the
 * fixed-point trigonometry works in degrees, so the routines convert. */
#include "zovscript.h"

#include "zovfixed.h"
#include "zovport.h"

#include <string.h>

// Angles and constants here are 16.16, so Deg180 is 180 * 65536. PlusInf and MinusInf are raw
// 32-bit patterns that mean infinity whether the number is tagged integer or fixed.
enum { Pi = 205892, Deg180 = 0xB40000, E = 178140, PlusInf = 0x7FFFFFFF };
static const int32_t MinusInf = (int32_t)0x80000000;

typedef struct {
    int kind;      /* ASNumInt, ASNumFixed, or ASNumNaN for anything else */
    int32_t n;
} Num;

// A missing argument and a value that is neither integer nor 16.16 both end as ASNumNaN with n set
// to 0, so the routines have a single kind to test for. The argument is only read here, not freed.
static Num argNum(ASContext *ctx, int argc, const ZovValue *args, int i)
{
    Num r = {ASNumNaN, 0};
    if (i >= argc) return r;
    int k = ASToNumber(ctx, args[i].payload, args[i].tag, &r.n);
    r.kind = k == ASNumInt || k == ASNumFixed ? k : ASNumNaN;
    if (r.kind == ASNumNaN) r.n = 0;
    return r;
}

// The shift is done unsigned because shifting a negative int is not portable. Only integers from
// -32768 to 32767 keep their value. An infinity marker does not survive either: integer PlusInf
// becomes 0xFFFF0000, which is -1.0, so isInf has to be asked before this conversion.
static int32_t asFixed(Num x) { return x.kind == ASNumInt ? (int32_t)((uint32_t)x.n << 16) : x.n; }
static int isInf(Num x) { return x.n == PlusInf || x.n == MinusInf; }

// Returns 1 so that a routine can end with "return put(...)". A NaN gets payload 0 whatever n was.
static int put(ZovValue *result, int tag, int32_t n)
{
    result->tag = tag;
    result->payload = tag == ASTagNaN ? 0 : n;
    return 1;
}

static int nan(ZovValue *result) { return put(result, ASTagNaN, 0); }
// Divides first: multiplying by 180 first would leave the 16.16 range for angles above about 182
// radians.
static int32_t toDegrees(int32_t x) { return ZovFixedMul(ZovFixedDiv(x, Pi), Deg180); }
// Multiplies first, the reverse of toDegrees: one degree divided by 180 is only about 364 units of
// 1/65536, so dividing first would throw away precision.
static int32_t toRadians(int32_t d) { return ZovFixedDiv(ZovFixedMul(d, Pi), Deg180); }

/* Each routine reads its arguments before they are freed by the caller of routine(). */
typedef int (*MathFn)(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result);

static int mAbs(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result)
{
    Num x = argNum(ctx, argc, args, 0);
    if (x.kind == ASNumNaN) return nan(result);
    int tag = x.kind == ASNumInt ? ASTagInt : ASTagFixed;
    // The negation of MinusInf does not fit in 32 bits, so it is answered before the sign change
    // below.
    if (x.n == MinusInf) return put(result, tag, PlusInf);
    return put(result, tag, x.n < 0 ? -x.n : x.n);
}

// The parameter how selects ceil (0), floor (1) or round (2). The result is tagged as an integer,
// and integers and infinity markers pass through with n unchanged.
static int rounding(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result, int how)
{
    Num x = argNum(ctx, argc, args, 0);
    if (x.kind == ASNumNaN) return nan(result);
    if (x.kind == ASNumInt || isInf(x)) return put(result, ASTagInt, x.n);
    // Widened to 64 bits because adding 0x8000 to a value near the top of the range would overflow
    // 32 bits.
    int64_t v = x.n;
    // The right shift rounds down, also for negatives. Ceil of 2.0 is (131071 >> 16) + 1 = 2,
    // while one unit more gives 3. Round sends halves upward: 2.5 is 163840, plus 32768 gives
    // 196608, hence 3; -2.5 gives -131072, hence -2.
    int32_t r = how == 0 ? (int32_t)(((v - 1) >> 16) + 1) : how == 1 ? (int32_t)(v >> 16) : (int32_t)((v + 0x8000) >> 16);
    return put(result, ASTagInt, r);
}
static int mCeil(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return rounding(c, n, a, r, 0); }
static int mFloor(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return rounding(c, n, a, r, 1); }
static int mRound(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return rounding(c, n, a, r, 2); }

/* Numeric order: an integer as its 16.16 equivalent, the infinity markers as the extremes. */
static int64_t orderKey(Num x)
{
    // The markers are tested before the kind, since PlusInf read as plain 16.16 would be just
    // under 32768 and would sort below the integer 40000.
    if (x.n == PlusInf) return INT64_MAX;
    if (x.n == MinusInf) return INT64_MIN;
    return x.kind == ASNumInt ? (int64_t)x.n * 65536 : x.n;
}

// Compares by orderKey but returns the winner in its own kind: the integer 3 (key 196608) beats
// 2.5 (key 163840) and stays an integer. On equal keys the first argument wins, so max(2, 2.0) is
// the integer 2. With fewer than two arguments the result is NaN.
static int extreme(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result, int wantMax)
{
    Num a = argNum(ctx, argc, args, 0), b = argNum(ctx, argc, args, 1);
    if (a.kind == ASNumNaN || b.kind == ASNumNaN) return nan(result);
    int64_t ka = orderKey(a), kb = orderKey(b);
    Num w = ka == kb ? a : (wantMax ? (ka > kb ? a : b) : (ka < kb ? a : b));
    return put(result, w.kind == ASNumInt ? ASTagInt : ASTagFixed, w.n);
}
static int mMax(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return extreme(c, n, a, r, 1); }
static int mMin(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return extreme(c, n, a, r, 0); }

static int trig(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result, int which)
{
    Num x = argNum(ctx, argc, args, 0);
    // Must come before asFixed, which would turn an integer infinity into an ordinary angle.
    if (x.kind == ASNumNaN || isInf(x)) return nan(result);
    if (x.n == 0) {
        // The cosine of zero is one in the kind of the argument: integer 1 for integer 0, 1.0 for
        // fixed 0.
        if (which == 1) return put(result, x.kind == ASNumInt ? ASTagInt : ASTagFixed, x.kind == ASNumInt ? 1 : ZovFixedOne);
        return put(result, ASTagFixed, 0);
    }
    int32_t d = toDegrees(asFixed(x));
    int32_t v = which == 0 ? ZovFixedSin(d, 16, 16) : which == 1 ? ZovFixedCos(d, 16, 16) : ZovFixedTan(d);
    return put(result, ASTagFixed, v);
}
static int mSin(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return trig(c, n, a, r, 0); }
static int mCos(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return trig(c, n, a, r, 1); }
static int mTan(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return trig(c, n, a, r, 2); }

static int arc(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result, int cosine)
{
    Num x = argNum(ctx, argc, args, 0);
    if (x.kind == ASNumNaN) return nan(result);
    // Scaled in 64 bits so that a large integer cannot wrap into the valid range: 65536 shifted in
    // 32 bits would become 0 and pass the test below.
    int64_t f = x.kind == ASNumInt ? (int64_t)x.n * 65536 : x.n;
    if (f > ZovFixedOne || f < -ZovFixedOne) return nan(result);
    int32_t v;
    // The end points -1 and 1 are answered from constants without calling the library. Its other
    // results are stored as they come, with no toRadians step as in mAtan.
    if (!cosine) v = f == ZovFixedOne ? 102949 : f == -ZovFixedOne ? -102950 : ZovFixedAsin((int32_t)f);
    else v = f == ZovFixedOne ? 0 : f == -ZovFixedOne ? Pi : ZovFixedAcos((int32_t)f);
    return put(result, ASTagFixed, v);
}
static int mAsin(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return arc(c, n, a, r, 0); }
static int mAcos(ASContext *c, int n, const ZovValue *a, ZovValue *r) { return arc(c, n, a, r, 1); }

static int mAtan(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result)
{
    Num x = argNum(ctx, argc, args, 0);
    if (x.kind == ASNumNaN) return nan(result);
    if (x.n == 0) return put(result, ASTagInt, 0);
    return put(result, ASTagFixed, toRadians(ZovFixedAtan(asFixed(x), 16, 16)));
}

static int mAtan2(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result)
{
    Num y = argNum(ctx, argc, args, 0);
    if (y.kind == ASNumNaN) return nan(result);
    int32_t fy = asFixed(y);
    // 0x20000 is 2.0 in 16.16, so this is 205892 / 2 = 102946.
    int32_t halfPi = ZovFixedDiv(Pi, 0x20000);
    // With y alone, its sign picks a quarter turn up or down, and zero gives integer 0.
    if (argc < 2) return fy == 0 ? put(result, ASTagInt, 0) : put(result, ASTagFixed, fy < 0 ? -halfPi : halfPi);
    Num x = argNum(ctx, argc, args, 1);
    if (x.kind == ASNumNaN) return nan(result);
    if (fy == 0) return put(result, ASTagInt, 0);
    int32_t fx = asFixed(x);
    // On the vertical axis only the sign of y matters, so ZovFixedAtan2 is not asked about x = 0.
    if (fx == 0) return put(result, ASTagFixed, fy < 0 ? -halfPi : halfPi);
    return put(result, ASTagFixed, toRadians(ZovFixedAtan2(fy, fx, 16, 16)));
}

static int mSqrt(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result)
{
    Num x = argNum(ctx, argc, args, 0);
    if (x.kind == ASNumNaN || x.n <= 0) return nan(result);
    return put(result, ASTagFixed, ZovFixedSqrt(asFixed(x)));
}

static int mExp(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result)
{
    Num x = argNum(ctx, argc, args, 0);
    if (x.kind == ASNumNaN) return nan(result);
    if (x.n == 0) return put(result, ASTagInt, 1);
    // Preset so that the result is defined even if ZovFixedPow does not write to it; its return
    // value is not used.
    int32_t out = 0;
    ZovFixedPow(E, x.n, ASNumFixed, x.kind, &out);
    return put(result, ASTagFixed, out);
}

static int mLog(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result)
{
    Num x = argNum(ctx, argc, args, 0);
    if (x.kind == ASNumNaN || x.n < 0) return nan(result);
    // Negative input, including MinusInf, has already become NaN, so only a true zero gets here
    // and yields minus infinity.
    if (x.n == 0) return put(result, ASTagInt, MinusInf);
    return put(result, ASTagFixed, ZovFixedLn(asFixed(x)));
}

/* An integer power by squaring: the same wrapped product as repeated multiplication, in
 * logarithmic time (an exponent of two thousand million must not hold up the movie). */
static int32_t powInt(int32_t b, uint32_t e, int fixed)
{
    int32_t result = fixed ? ZovFixedOne : 1;
    int32_t base = b;
    int first = 1;
    while (e) {
        if (e & 1) {
            // The first factor is copied rather than multiplied into one, which spares a
            // fixed-point multiplication. For b = 3, e = 5: result 3, base 9, base 81, result 243.
            if (first) { result = base; first = 0; }
            else result = fixed ? ZovFixedMul(result, base) : (int32_t)((uint32_t)result * (uint32_t)base);
        }
        e >>= 1;
        if (e) base = fixed ? ZovFixedMul(base, base) : (int32_t)((uint32_t)base * (uint32_t)base);
    }
    return result;
}

static int mPow(ASContext *ctx, int argc, const ZovValue *args, ZovValue *result)
{
    Num b = argNum(ctx, argc, args, 0);
    if (argc == 0 || b.kind == ASNumNaN) return nan(result);
    // A lone base gives integer 1 when it is positive and NaN otherwise.
    if (argc == 1) return b.n > 0 ? put(result, ASTagInt, 1) : nan(result);
    Num e = argNum(ctx, argc, args, 1);
    if (e.kind == ASNumNaN) return nan(result);
    if (e.n == 0) return put(result, ASTagInt, 1);
    if (e.kind == ASNumFixed) {
        int32_t out = 0;
        ZovFixedPow(b.n, e.n, b.kind, e.kind, &out);
        return put(result, ASTagFixed, out);
    }
    // Negated as unsigned, because the magnitude of the most negative exponent does not fit in
    // int32_t.
    uint32_t m = e.n < 0 ? 0u - (uint32_t)e.n : (uint32_t)e.n;
    int32_t r = powInt(b.n, m, b.kind == ASNumFixed);
    if (e.n < 0) {
        Num rn = {b.kind, r};
        // A negative exponent takes the reciprocal of the positive power: pow(2, -3) has r = 8 and
        // gives 65536 / 8 = 8192, which is 0.125.
        return put(result, ASTagFixed, ZovFixedDiv(ZovFixedOne, asFixed(rn)));
    }
    return put(result, b.kind == ASNumInt ? ASTagInt : ASTagFixed, r);
}

static int mRandom(ASContext *ctx, int, const ZovValue *, ZovValue *result)
{
    // The shift makes the number fit a non-negative int32_t, and the modulus keeps it below the
    // divisor 0x7FFFFFFF used next.
    uint32_t r = (ASNextRandom(ctx) >> 1) % 0x7FFFFFFFu;
    return put(result, ASTagFixed, ZovFixedDiv((int32_t)r, 0x7FFFFFFF));
}

// The row number ties this table to the generated functions: entryN calls row N, and ASMathRoutine
// uses the same index into Entries. A new row needs its own ENTRY line and a slot at the same
// place in Entries.
static const struct {
    const char *name;
    MathFn fn;
} Routines[] = {
    {"abs", mAbs}, {"acos", mAcos}, {"asin", mAsin}, {"atan", mAtan}, {"atan2", mAtan2}, {"ceil", mCeil},
    {"cos", mCos}, {"exp", mExp}, {"floor", mFloor}, {"log", mLog}, {"max", mMax}, {"min", mMin},
    {"pow", mPow}, {"random", mRandom}, {"round", mRound}, {"sin", mSin}, {"sqrt", mSqrt}, {"tan", mTan}};

/* One native entry per routine: the routine reads the arguments, the entry frees them. */
#define ENTRY(i) \
    static int entry##i(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result) \
    { int r = Routines[i].fn(ctx, argc, args, result); ASFreeArgs(ctx, argc, args); return r; }
// An ASNative call carries no routine index, so every row needs a function of its own. The
// arguments are freed after the result is written, which works because results are plain numbers
// that point to nothing in the arguments.
ENTRY(0) ENTRY(1) ENTRY(2) ENTRY(3) ENTRY(4) ENTRY(5) ENTRY(6) ENTRY(7) ENTRY(8)
ENTRY(9) ENTRY(10) ENTRY(11) ENTRY(12) ENTRY(13) ENTRY(14) ENTRY(15) ENTRY(16) ENTRY(17)
#undef ENTRY

static const ASNative Entries[] = {entry0, entry1, entry2, entry3, entry4, entry5, entry6, entry7, entry8,
                                   entry9, entry10, entry11, entry12, entry13, entry14, entry15, entry16, entry17};

// Returns the entry for the first name that ZovPortStrCaseCmp reports as equal, or NULL when there
// is none.
ASNative ASMathRoutine(const char *name)
{
    for (size_t i = 0; i < sizeof Routines / sizeof Routines[0]; ++i)
        if (!ZovPortStrCaseCmp(Routines[i].name, name)) return Entries[i];
    return NULL;
}
