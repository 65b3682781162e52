#pragma once
// Integer helpers shared by the rectangle, matrix, path and stroking code: everything in 24.8 or
// 16.16 fixed point with 64-bit intermediates, 128-bit where image matrices need the precision.
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;
struct Url;

typedef struct Int128 {
    int64_t hi; /* high half first */
    uint64_t lo;
} Int128;

uint32_t Geom_isqrt64(uint64_t v);
uint32_t Geom_distance(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
uint32_t Geom_hypot(int32_t x, int32_t y);
// The quotient must fit in 32 bits; remainder may be null.
uint32_t Geom_divU64By32(uint64_t dividend, uint32_t divisor, uint32_t *remainder);
void Geom_setLength(int32_t *x, int32_t *y, int32_t length);

void Int128_mul64(Int128 *out, int64_t a, int64_t b);
void Int128_add(Int128 *out, const Int128 *a, const Int128 *b);
void Int128_shiftRight(Int128 *out, const Int128 *v, int count);
uint64_t Int128_low64(const Int128 *v);

/* The engine context's optional link hook: a routine the document core consults before it
 * attaches a link. Nothing in the system installs one; the context's reference stays null. */
typedef int (*LinkHook_Fn)(Engine_Context *ctx, const struct Url *url, int *flag);
typedef struct LinkHook {
    LinkHook_Fn fn;
    int32_t value;
} LinkHook;


int LinkHook_isInstalled(Engine_Context *ctx);
int LinkHook_call(Engine_Context *ctx, const struct Url *url, int *flag);
void LinkHook_release(Engine_Context *ctx);
