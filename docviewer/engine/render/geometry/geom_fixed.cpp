#include "geom_fixed.h"

#include "pal_mem.h"
#include "render_engine.h"

static LinkHook **hookSlot(Engine_Context *ctx) { return ctx ? &Engine_renderWords(ctx)->linkHook : nullptr; }

uint32_t Geom_isqrt64(uint64_t v)
{
    uint64_t bit;
    if (v >> 32)
        bit = 1u << 31;
    else if (v > 0xFFFF)
        bit = 1u << 15;
    else
        bit = 1u << 7;
    uint64_t result = 0;
    for (; bit; bit >>= 1) {
        uint64_t cand = result + bit;
        if (cand * cand <= v)
            result = cand;
    }
    return uint32_t(result);
}

// Squares summed exactly; a sum past 64 bits (only for points at opposite ends of the range)
// saturates rather than wrapping to a small distance.
static uint64_t sumOfSquares(int64_t a, int64_t b)
{
    const unsigned __int128 s = (unsigned __int128)(a * (__int128)a) + (unsigned __int128)(b * (__int128)b);
    return s > UINT64_MAX ? UINT64_MAX : uint64_t(s);
}

uint32_t Geom_distance(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return Geom_isqrt64(sumOfSquares(int64_t(x0) - x1, int64_t(y1) - y0));
}

uint32_t Geom_hypot(int32_t x, int32_t y) { return Geom_isqrt64(sumOfSquares(x, y)); }

uint32_t Geom_divU64By32(uint64_t dividend, uint32_t divisor, uint32_t *remainder)
{
    uint64_t q = dividend / divisor;
    if (remainder)
        *remainder = uint32_t(dividend % divisor);
    return uint32_t(q);
}

void Geom_setLength(int32_t *x, int32_t *y, int32_t length)
{
    if ((*x == 0 && *y == 0) || length == 0) {
        *x = *y = 0;
        return;
    }
    uint32_t h = Geom_hypot(*x, *y);
    if (h == 0) {
        *x = *y = 0;
        return;
    }
    uint64_t len = length < 0 ? uint64_t(-int64_t(length)) : uint64_t(length);
    auto scale = [&](int32_t c) -> int32_t {
        uint64_t mag = c < 0 ? uint64_t(-int64_t(c)) : uint64_t(c);
        int64_t r = int64_t(Geom_divU64By32(len * mag, h, nullptr));
        bool neg = (c < 0) != (length < 0);
        return int32_t(neg ? -r : r);
    };
    *x = scale(*x);
    *y = scale(*y);
}

void Int128_mul64(Int128 *out, int64_t a, int64_t b)
{
    // Unsigned product of the two's-complement bit patterns from four 32x32 partials, then the
    // high half corrected for each negative factor.
    uint64_t ua = uint64_t(a), ub = uint64_t(b);
    uint64_t al = ua & 0xFFFFFFFFu, ah = ua >> 32;
    uint64_t bl = ub & 0xFFFFFFFFu, bh = ub >> 32;
    uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    uint64_t lo = (ll & 0xFFFFFFFFu) | (mid << 32);
    uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    if (a < 0)
        hi -= ub;
    if (b < 0)
        hi -= ua;
    out->hi = int64_t(hi);
    out->lo = lo;
}

void Int128_add(Int128 *out, const Int128 *a, const Int128 *b)
{
    uint64_t lo = a->lo + b->lo;
    uint64_t carry = lo < a->lo ? 1 : 0;
    out->hi = int64_t(uint64_t(a->hi) + uint64_t(b->hi) + carry);
    out->lo = lo;
}

void Int128_shiftRight(Int128 *out, const Int128 *v, int count)
{
    Int128 r;
    if (count <= 0) {
        r = *v;
    } else if (count >= 64) {
        r.lo = uint64_t(v->hi >> (count > 127 ? 63 : count - 64));
        r.hi = v->hi >> 63;
    } else {
        r.lo = (v->lo >> count) | (uint64_t(v->hi) << (64 - count));
        r.hi = v->hi >> count;
    }
    *out = r;
}

uint64_t Int128_low64(const Int128 *v) { return v->lo; }

int LinkHook_isInstalled(Engine_Context *ctx)
{
    LinkHook **slot = hookSlot(ctx);
    return (slot && *slot && (*slot)->fn) ? 1 : 0;
}

int LinkHook_call(Engine_Context *ctx, const struct Url *url, int *flag)
{
    if (!LinkHook_isInstalled(ctx)) {
        if (flag)
            *flag = 0;
        return 0;
    }
    LinkHook *hook = *hookSlot(ctx);
    return hook->fn(ctx, url, flag);
}

void LinkHook_release(Engine_Context *ctx)
{
    LinkHook **slot = hookSlot(ctx);
    if (!slot || !*slot)
        return;
    Pal_Mem_free(*slot);
    *slot = nullptr;
}
