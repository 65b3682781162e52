/*
 * Does the arithmetic under the vector shapes: Q15 quotients, roots and lengths, then the matrices
 * and colour transform. Quotients and lengths use integers alone, while sine, cosine and GFix_Sqrt
 * go through double and are clamped on the way back. Matrix sums that leave 32 bits wrap, whereas
 * a length that does so takes a largest value.
 */
#include "gfix.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

int32_t GFix_Div(int32_t a, int32_t b)
{
    if (b == 0)
        return GFIX_DIV_BY_ZERO;
    uint32_t ua = a < 0 ? 0u - (uint32_t)a : (uint32_t)a, ub = b < 0 ? 0u - (uint32_t)b : (uint32_t)b;
    uint32_t q = ua / ub, r = ua % ub, bits = 0;
    /* fifteen fraction bits by restoring division; r stays below 2 * ub, so 64 bits hold it */
    uint64_t rr = (uint64_t)r << 1;
    for (int i = 0; i < 15; ++i) {
        bits <<= 1;
        if (rr >= ub) {
            bits |= 1;
            rr -= ub;
        }
        rr <<= 1;
    }
    uint32_t mag = q * 32768u + bits;
    return (a != 0 && ((a < 0) != (b < 0))) ? (int32_t)(0u - mag) : (int32_t)mag;
}

// Each round takes two more bits of v; root is then the floor root of the bits taken so far and
// rem the remainder. For v = 10 the last two rounds give root 1, rem 1, then root 3, rem 1.
uint32_t GFix_Isqrt(uint64_t v)
{
    uint64_t root = 0, rem = 0;
    for (int shift = 62; shift >= 0; shift -= 2) {
        rem = (rem << 2) | ((v >> shift) & 3);
        uint64_t trial = (root << 2) | 1;
        root <<= 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return (uint32_t)root;
}

int32_t GFix_Sqrt64(uint32_t hi, uint32_t lo)
{
    if (hi >= (1u << 30))
        return GFIX_DIV_BY_ZERO;
    /* the bit pairs 29-28 of hi down to 3-2 of lo: floor(sqrt(value / 4)) */
    return (int32_t)GFix_Isqrt(((uint64_t)hi << 32 | lo) >> 2);
}

// GFix_Sqrt64 returns half the root, so lengths come out even: 3.0 and 4.0 give 81920, doubled to
// 163840, which is 5.0.
int32_t GFix_Length(int32_t dx, int32_t dy)
{
    uint64_t ax = (uint64_t)(dx < 0 ? -(int64_t)dx : dx), ay = (uint64_t)(dy < 0 ? -(int64_t)dy : dy);
    uint64_t sum = ax * ax + ay * ay;
    const int32_t half = GFix_Sqrt64((uint32_t)(sum >> 32), (uint32_t)sum);
    /* a length of 65536.0 or more cannot be held: the largest even value stands for it */
    return half >= INT32_MAX / 2 ? INT32_MAX - 1 : half * 2;
}

static int32_t fromDouble(double v)
{
    // The range is tested before the cast, because converting a double that does not fit an
    // int32_t is undefined.
    double s = v * 32768.0;
    if (s >= 2147483647.0)
        return 2147483647;
    if (s <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)s;
}

int32_t GFix_Cos(int32_t angle) { return fromDouble(cos(angle / 32768.0)); }
int32_t GFix_Sin(int32_t angle) { return fromDouble(sin(angle / 32768.0)); }
int32_t GFix_Sqrt(int32_t v) { return v <= 0 ? 0 : fromDouble(sqrt(v / 32768.0)); }

void GMatrix_Init(GMatrix *m)
{
    m->a = m->d = GFIX_ONE;
    m->b = m->tx = m->c = m->ty = 0;
}

int GMatrix_IsIdentity(const GMatrix *m)
{
    return m->a == GFIX_ONE && m->b == 0 && m->tx == 0 && m->c == 0 && m->d == GFIX_ONE && m->ty == 0;
}

// The result applies first, then second: a shift of 1.0 followed by a doubling gives tx 2.0. The
// copies F and S let result be the same object as either operand.
void GMatrix_Multiply(GMatrix *result, const GMatrix *first, const GMatrix *second)
{
    if (GMatrix_IsIdentity(first)) {
        *result = *second;
        return;
    }
    if (GMatrix_IsIdentity(second)) {
        *result = *first;
        return;
    }
    const GMatrix F = *first, S = *second;
#define WSUM(p, q, r) (int32_t)((uint32_t)(p) + (uint32_t)(q) + (uint32_t)(r))
    result->a = WSUM(GFix_Mul(S.a, F.a), GFix_Mul(S.b, F.c), 0);
    result->b = WSUM(GFix_Mul(S.a, F.b), GFix_Mul(S.b, F.d), 0);
    result->tx = WSUM(GFix_Mul(S.a, F.tx), GFix_Mul(S.b, F.ty), S.tx);
    result->c = WSUM(GFix_Mul(S.c, F.a), GFix_Mul(S.d, F.c), 0);
    result->d = WSUM(GFix_Mul(S.c, F.b), GFix_Mul(S.d, F.d), 0);
    result->ty = WSUM(GFix_Mul(S.c, F.tx), GFix_Mul(S.d, F.ty), S.ty);
#undef WSUM
}

// Inverts only the 2x2 part, by elimination in the copy M; tx and ty keep their values. A singular
// matrix returns 0 and leaves m as it was.
int GMatrix_Invert(GMatrix *m)
{
    int32_t M[2][2] = {{m->a, m->b}, {m->c, m->d}};
    int swapped[2] = {0, 1};
    for (int i = 0; i < 2; ++i) {
        int p = i;
        for (int j = i + 1; j < 2; ++j)
            if (labs((long)M[i][j]) > labs((long)M[i][p]))
                p = j;
        if (M[i][p] == 0)
            return 0;
        if (p != i)
            for (int r = 0; r < 2; ++r) {
                int32_t t = M[r][i];
                M[r][i] = M[r][p];
                M[r][p] = t;
            }
        swapped[i] = p;
        // Order matters here: M[r][k] is reduced while M[r][i] still holds its old value, and
        // M[r][i] is replaced last.
        M[i][i] = GFix_Div(GFIX_ONE, M[i][i]);
        int j = 1 - i, r = 1 - i, k = 1 - i;
        M[i][j] = GFix_Mul(M[i][i], M[i][j]);
        M[r][k] = M[r][k] - GFix_Mul(M[i][k], M[r][i]);
        M[r][i] = -GFix_Mul(M[i][i], M[r][i]);
    }
    // A column swap in the source is a row swap in the inverse.
    for (int i = 1; i >= 0; --i)
        if (swapped[i] != i) {
            int p = swapped[i];
            for (int c = 0; c < 2; ++c) {
                int32_t t = M[i][c];
                M[i][c] = M[p][c];
                M[p][c] = t;
            }
        }
    m->a = M[0][0];
    m->b = M[0][1];
    m->c = M[1][0];
    m->d = M[1][1];
    return 1;
}

void GMatrix_MapPoint(const GMatrix *m, int32_t x, int32_t y, int32_t *outX, int32_t *outY)
{
    if (GMatrix_IsIdentity(m)) {
        *outX = x;
        *outY = y;
        return;
    }
    /* sums wrap as on the phone: hostile coordinates must not be undefined behaviour */
    *outX = (int32_t)((uint32_t)GFix_Mul(m->a, x) + (uint32_t)GFix_Mul(m->b, y) + (uint32_t)m->tx);
    *outY = (int32_t)((uint32_t)GFix_Mul(m->c, x) + (uint32_t)GFix_Mul(m->d, y) + (uint32_t)m->ty);
}

void GColorTransform_Init(GColorTransform *t)
{
    t->alphaMul = t->mul0 = t->mul1 = t->mul2 = 256;
    t->alphaAdd = t->add0 = t->add1 = t->add2 = 0;
}

// A multiplier of 256 is 1.0. With mul 128 and add 10 a byte of 200 becomes 10 + 100 = 110;
// clamping keeps a sum from spilling into the next byte.
uint32_t GColorTransform_Apply(const GColorTransform *t, uint32_t colour)
{
    const int16_t mul[4] = {t->mul0, t->mul1, t->mul2, t->alphaMul};
    const int16_t add[4] = {t->add0, t->add1, t->add2, t->alphaAdd};
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        int32_t v = (int32_t)((colour >> (8 * k)) & 0xFF);
        int32_t x = add[k] + ((mul[k] * v) >> 8);
        x = x < 0 ? 0 : x > 255 ? 255 : x;
        out |= (uint32_t)x << (8 * k);
    }
    return out;
}

// malloc(0) may return null; asking for one byte keeps null meaning out of memory.
void *GMem_Alloc(size_t size) { return malloc(size ? size : 1); }
void GMem_Free(void *block) { free(block); }
void *GMem_Set(void *buffer, int value, size_t length) { return memset(buffer, value & 0xFF, length); }
void *GMem_Copy(void *destination, const void *source, size_t length) { return memcpy(destination, source, length); }
