/* The vector graphics' numbers: signed Q15 fixed point (32768 is 1.0) with its product,
 * quotient, length and roots, the affine matrix, the colour transform of gradient stops, and
 * the memory primitives every allocation of the subsystem goes through. */
#ifndef PIXWRIGHT_GFIX_H
#define PIXWRIGHT_GFIX_H

#include <stddef.h>
#include <stdint.h>

enum {
    GFIX_ONE = 32768,
    GFIX_DIV_BY_ZERO = 2147483647,
};

/* floor(p * q / 32768) from 15-bit halves, without a 64-bit multiply. */
static inline int32_t GFix_Mul(int32_t p, int32_t q)
{
    int32_t ph = p >> 15, qh = q >> 15;
    uint32_t pl = (uint32_t)p & 0x7FFF, ql = (uint32_t)q & 0x7FFF;
    /* the sum wraps as 32-bit arithmetic does on the phone */
    uint32_t r = (uint32_t)ph * (uint32_t)qh * 32768u + (uint32_t)ph * ql + pl * (uint32_t)qh + ((pl * ql) >> 15);
    return (int32_t)r;
}

int32_t GFix_Div(int32_t a, int32_t b);
int32_t GFix_Length(int32_t dx, int32_t dy);
int32_t GFix_Sqrt64(uint32_t hi, uint32_t lo);
/* floor(sqrt(v)), digit by digit. */
uint32_t GFix_Isqrt(uint64_t v);
int32_t GFix_Cos(int32_t angle);
int32_t GFix_Sin(int32_t angle);
int32_t GFix_Sqrt(int32_t v);

typedef struct GMatrix {
    int32_t a, b, tx, c, d, ty;
} GMatrix;

void GMatrix_Init(GMatrix *m);
int GMatrix_IsIdentity(const GMatrix *m);
void GMatrix_Multiply(GMatrix *result, const GMatrix *first, const GMatrix *second);
int GMatrix_Invert(GMatrix *m);
void GMatrix_MapPoint(const GMatrix *m, int32_t x, int32_t y, int32_t *outX, int32_t *outY);

typedef struct GColorTransform {
    int16_t alphaMul, alphaAdd;
    int16_t mul0, add0, mul1, add1, mul2, add2;
} GColorTransform;

void GColorTransform_Init(GColorTransform *t);
uint32_t GColorTransform_Apply(const GColorTransform *t, uint32_t colour);

void *GMem_Alloc(size_t size);
void GMem_Free(void *block);
void *GMem_Set(void *buffer, int value, size_t length);
void *GMem_Copy(void *destination, const void *source, size_t length);

#endif
