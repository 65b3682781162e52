/* Script numbers: conversions from the number forms of action bytecode and text, back to
 * text, and the transcendental routines the script machine's arithmetic needs. */
#include "zovfixed.h"

#include "zovengine.h"
#include "zovport.h"

enum { FixedMax = 0x7FFFFFFF };
#define FixedMin ((int32_t)0x80000000)

int32_t ZovFixedPow10(int k)
{
    int16_t r = 1;
    k = (int16_t)k;
    for (int i = 0; i < k; ++i) r = (int16_t)(r * 10);
    return r;
}

/* The parsers' wider power of ten: texts with five or more net decimal places would wrap the
 * 16-bit one; beyond 10^18 the value saturates. */
static int64_t pow10Wide(int k)
{
    int64_t r = 1;
    for (int i = 0; i < k && i < 19; ++i) r *= 10;
    return r;
}

/* Mantissa m (hidden bit set) of `bits` significant bits, times 2^e, as |x| * 65536. */
static int fromParts(int negative, int e, uint64_t m, int bits, int32_t *out)
{
    if (e >= 15) { *out = negative ? FixedMin : FixedMax; return 2; }
    int shift = e + 16 - (bits - 1);
    uint64_t v;
    if (shift >= 0) v = m << shift;
    else v = -shift >= 64 ? 0 : m >> -shift;
    int32_t r = (int32_t)v;
    if (r == 0) { *out = 0; return 1; }
    *out = negative ? -r : r;
    return 2;
}

int ZovFixedFromFloat(uint32_t bits, int32_t *out)
{
    int exp = (int)(bits >> 23 & 0xFF);
    if (exp == 0) { *out = 0; return 1; }   /* zero and values far below 2^-16 */
    return fromParts((int)(bits >> 31), exp - 127, (uint64_t)(bits & 0x7FFFFF) | 0x800000u, 24, out);
}

int ZovFixedFromDouble(uint32_t lo, uint32_t hi, int32_t *out)
{
    int exp = (int)(hi >> 20 & 0x7FF);
    if (exp == 0) { *out = 0; return 1; }
    uint64_t m = ((uint64_t)(hi & 0xFFFFF) << 32 | lo) | (uint64_t)1 << 52;
    return fromParts((int)(hi >> 31), exp - 1023, m, 53, out);
}

static int isDigit(char c) { return c >= '0' && c <= '9'; }

static int parse(const char *text, int32_t *out, int lenient)
{
    *out = 0;
    if (!text || !*text) return 0;
    const char *p = text;
    int negative = 0;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!*p) return 0;
    uint32_t w = 0;
    int digits = 0, fractionDigits = 0;
    int32_t F = 0, D = 0;
    static const int32_t weights[4] = {6554, 656, 66, 7};
    while (isDigit(*p)) { w = w * 10 + (uint32_t)(*p++ - '0'); digits++; }
    if (*p == '.') {
        p++;
        while (isDigit(*p)) {
            if (fractionDigits < 4) { F += (*p - '0') * weights[fractionDigits]; fractionDigits++; D--; }
            digits++;
            p++;
        }
    }
    if (!digits) {
        if (lenient) { *out = 0; return 1; }
        return 0;
    }
    int exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        int eneg = 0;
        if (*q == '-' || *q == '+') eneg = *q++ == '-';
        int edigits = 0;
        while (isDigit(*q)) {
            if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            q++;
            edigits++;
        }
        if (!edigits) {
            if (!lenient) return 0;
        } else {
            if (eneg) exponent = -exponent;
            p = q;
        }
    }
    if (*p && !lenient) return 0;
    D += exponent;
    if (F == 0 && D == 0) {
        *out = negative ? -(int32_t)w : (int32_t)w;
        return 1;
    }
    int64_t v = (int64_t)F + ((int64_t)(int32_t)w << 16);
    int k = fractionDigits + D;
    if (k > 0) {
        v *= pow10Wide(k);
        if (k > 18 && v) v = v > 0 ? FixedMax : FixedMin;
    } else if (k < 0) {
        v = -k > 18 ? 0 : v / pow10Wide(-k);
    }
    if (v > FixedMax) v = FixedMax;
    int32_t r = (int32_t)v;
    *out = negative ? -r : r;
    return 2;
}

int ZovFixedParse(const char *text, int32_t *out) { return parse(text, out, 0); }

int ASParseNumber4(const char *text, int32_t *out) { return parse(text, out, 1); }

static char *putUnsigned(char *p, uint32_t v)
{
    char tmp[12];
    int n = 0;
    do { tmp[n++] = (char)('0' + v % 10); v /= 10; } while (v);
    while (n) *p++ = tmp[--n];
    return p;
}

char *ZovFixedToString(ZovFixed value)
{
    char *buf = (char *)ZovPortMalloc(16);
    if (!buf) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent); return NULL; }
    ZovPortMemZero(buf, 16);
    char *p = buf;
    if (value == 0) { *p = '0'; return buf; }
    int32_t h = value >> 16;
    uint32_t f = (uint32_t)value & 0xFFFF;
    int negative = value < 0;
    uint32_t whole;   /* magnitude of the printed whole part */
    if (negative && f) {
        f = 65536 - f;
        whole = (uint32_t)(-(int64_t)(h + 1));
    } else {
        whole = negative ? (uint32_t)(-(int64_t)h) : (uint32_t)h;
    }
    /* Four decimal places, rounded to nearest: the digit-by-digit division by 6553, 656, 65
     * and 7 drifts (1.5 would print as 1.5001), so the fraction is scaled in one step. */
    int digit[4], nd = 0;
    if (f) {
        uint32_t q = (f * 10000u + 32768u) >> 16;
        if (q >= 10000) { whole++; q = 0; }
        for (int i = 3; i >= 0; --i) { digit[i] = (int)(q % 10); q /= 10; }
        nd = 4;
        while (nd && digit[nd - 1] == 0) nd--;
    }
    if (negative) *p++ = '-';
    p = putUnsigned(p, whole);
    if (nd) {
        *p++ = '.';
        for (int i = 0; i < nd; ++i) *p++ = (char)('0' + digit[i]);
    }
    return buf;
}

ZovFixed ZovFixedTan(ZovFixed angle)
{
    int32_t c = ZovFixedCos(angle, 16, 16);
    if ((uint32_t)c <= 6) return FixedMax;
    /* Near the negative right angle the quotient leaves the 16.16 range: it saturates. */
    int64_t q = (int64_t)ZovFixedSin(angle, 16, 16) * 65536 / c;
    return q > FixedMax ? FixedMax : q < -(int64_t)FixedMax - 1 ? (int32_t)0x80000000 : (int32_t)q;
}

ZovFixed ZovFixedAsin(ZovFixed x)
{
    ZovFixed x2 = ZovFixedMul(x, x);
    ZovFixed x3 = ZovFixedMul(x2, x);
    ZovFixed x5 = ZovFixedMul(x3, x2);
    ZovFixed x7 = ZovFixedMul(x5, x2);
    ZovFixed r = x;
    r += ZovFixedMul(0x8000, ZovFixedDiv(x3, 3 << 16));
    r += ZovFixedMul(ZovFixedMul(0x8000, 0xC000), ZovFixedDiv(x5, 5 << 16));
    r += ZovFixedMul(ZovFixedMul(ZovFixedMul(0x8000, 0xC000), 0xD555), ZovFixedDiv(x7, 7 << 16));
    return r;
}

ZovFixed ZovFixedAcos(ZovFixed x) { return ZovFixedDiv(205892, 0x20000) - ZovFixedAsin(x); }

ZovFixed ZovFixedRoot(int32_t a, int k, int kind)
{
    if (k < 1) return 0;
    int32_t d;
    if (kind == 2) {
        d = ZovFixedRound(a) / 10;
    } else {
        d = a / 10;
        a = (int32_t)((uint32_t)a << 16);
    }
    if (a <= 0) return 0;
    int32_t L = d / k;
    if (d == 0 || L == 0) L = 4;
    int32_t g = 0;
    for (;;) {
        int64_t pw = 1;
        for (int i = 0; i < k + 1 && pw <= ((int64_t)1 << 40); ++i) pw *= g;
        if (pw * 65536 > a || g >= L) break;
        g++;
    }
    ZovFixed x = (ZovFixed)((uint32_t)(g ? g : 1) << 16);
    for (int step = 0; step < 8; ++step) {
        ZovFixed p = ZovFixedOne;
        for (int i = 0; i < k - 1; ++i) p = ZovFixedMul(p, x);
        if (p == 0) break;
        x = ZovFixedDiv(ZovFixedMul(x, (k - 1) << 16) + ZovFixedDiv(a, p), k << 16);
    }
    return x;
}

int ZovFixedPow(int32_t base, int32_t exponent, int baseKind, int exponentKind, int32_t *out)
{
    if (exponent == 0) { *out = 1; return 1; }
    if (exponentKind == 2 && base < (baseKind == 2 ? 1 : 1)) { *out = 0; return 1; }
    if (exponentKind != 2) {
        if (baseKind != 2) {
            /* An integer base with a negative integer exponent: the fixed reciprocal. */
            if (exponent < 0) {
                int32_t p = 1;
                for (int32_t i = 0; i < -exponent && i < 64; ++i) p *= base;
                *out = ZovFixedDiv(ZovFixedOne, (int32_t)((uint32_t)p << 16));
                return 2;
            }
            int32_t p = 1;
            for (int32_t i = 0; i < exponent && i < 64; ++i) p = (int32_t)((uint32_t)p * (uint32_t)base);
            *out = p;
            return 1;
        }
        ZovFixed r = ZovFixedOne;
        int32_t e = exponent < 0 ? -exponent : exponent;
        for (int32_t i = 0; i < e && i < 64; ++i) r = ZovFixedMul(r, base);
        *out = exponent < 0 ? ZovFixedDiv(ZovFixedOne, r) : r;
        return 2;
    }
    int32_t E = exponent < 0 ? -exponent : exponent;
    int32_t w = E >> 16;
    ZovFixed whole;
    if (baseKind != 2) {
        int32_t p = 1;
        for (int32_t i = 0; i < w && i < 64; ++i) p = (int32_t)((uint32_t)p * (uint32_t)base);
        whole = (int32_t)((uint32_t)p << 16);
    } else {
        whole = ZovFixedOne;
        for (int32_t i = 0; i < w && i < 64; ++i) whole = ZovFixedMul(whole, base);
    }
    int32_t f = E & 0xFFFF;
    int32_t t = f / 6553;
    if ((f - 6553 * t) / 656 >= 5) t++;
    ZovFixed r = whole;
    if (t) {
        ZovFixed root = ZovFixedRoot(base, 10, baseKind);
        ZovFixed frac = ZovFixedOne;
        for (int i = 0; i < t; ++i) frac = ZovFixedMul(frac, root);
        r = ZovFixedMul(whole, frac);
    }
    *out = exponent < 0 ? ZovFixedDiv(ZovFixedOne, r) : r;
    return 2;
}

ZovFixed ZovFixedLn(ZovFixed a)
{
    /* The logarithm of 0 and of negative values is taken as the most negative number. */
    if (a <= 0) return FixedMin;
    int inverted = (uint32_t)a < ZovFixedOne;
    if (inverted) a = ZovFixedDiv(ZovFixedOne, a);
    int32_t acc = 0;
    while (a > 0x9FFFF) { a = ZovFixedDiv(a, 10 << 16); acc += 0x24D77; }
    int32_t m = 1;
    while (a > 0x11999) { a = ZovFixedSqrt(a); m *= 2; }
    ZovFixed t = a - ZovFixedOne;
    ZovFixed t2 = ZovFixedMul(t, t), t3 = ZovFixedMul(t2, t), t4 = ZovFixedMul(t3, t);
    ZovFixed s = t - t2 / 2 + t3 / 3 - t4 / 4;
    int32_t r = ZovFixedMul(m << 16, s) + acc;
    return inverted ? -r : r;
}
