// Document rectangles to screen pixels, and the parts of an area outside a hole.
#include "dispman_internal.h"

#include <utility>

namespace {

int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }
int32_t roundNearest(int64_t v) { return saturate((v + 0x8000) >> 16); }
int32_t truncate(int64_t v) { return saturate(v >> 16); }

// A corner through the matrix in 64 bits: a view's far edge at a high zoom lies beyond 16.16
// pixels, and a wrapped corner would put the page's place on the wrong side of the screen.
void cornerOf(const Matrix *m, int32_t x, int32_t y, int64_t *ox, int64_t *oy)
{
    *ox = (((int64_t)m->a * x + (int64_t)m->c * y) >> 16) + m->tx;
    *oy = (((int64_t)m->b * x + (int64_t)m->d * y) >> 16) + m->ty;
}

} // namespace

int Dispman_transformRect(Rect *out, const Rect *r, const Matrix *m, int32_t resolution, int mode)
{
    if (r->x0 == INT32_MIN && r->y0 == INT32_MIN && r->x1 == INT32_MAX && r->y1 == INT32_MAX) {
        *out = *r;
        return EDR_OK;
    }
    int64_t p0x, p0y, p1x, p1y;
    cornerOf(m, r->x0, r->y0, &p0x, &p0y);
    cornerOf(m, r->x1, r->y1, &p1x, &p1y);
    const int64_t res = resolution > 0 ? resolution : 0x10000;
    int64_t x0 = p0x * 0x10000 / res, y0 = p0y * 0x10000 / res;
    int64_t x1 = p1x * 0x10000 / res, y1 = p1y * 0x10000 / res;
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    switch (mode) {
    case DISPMAN_ROUND_NEAREST_SIZE: {
        out->x0 = roundNearest(x0);
        out->y0 = roundNearest(y0);
        int32_t w = roundNearest(x1 - x0), h = roundNearest(y1 - y0);
        // A non-empty rectangle never becomes empty.
        if (w < 1 && x1 > x0)
            w = 1;
        if (h < 1 && y1 > y0)
            h = 1;
        out->x1 = saturate((int64_t)out->x0 + w);
        out->y1 = saturate((int64_t)out->y0 + h);
        break;
    }
    case DISPMAN_ROUND_COVER:
        out->x0 = truncate(x0);
        out->y0 = truncate(y0);
        out->x1 = saturate((int64_t)truncate(x1) + 2);
        out->y1 = saturate((int64_t)truncate(y1) + 2);
        break;
    default:
        out->x0 = roundNearest(x0);
        out->y0 = roundNearest(y0);
        out->x1 = roundNearest(x1);
        out->y1 = roundNearest(y1);
        break;
    }
    return EDR_OK;
}

int Dispman_subtractRect(Rect out[4], const Rect *area, const Rect *holeIn)
{
    Rect rest = *area;
    int n = 0;
    if (Rect_isEmpty(area))
        return 0;
    // Only the part of the hole inside the area cuts it; a hole beside it leaves it whole.
    Rect clipped = *holeIn;
    Rect_intersect(&clipped, area);
    if (Rect_isEmpty(&clipped)) {
        out[0] = *area;
        return 1;
    }
    const Rect *hole = &clipped;
    if (hole->y1 > rest.y0 && hole->y1 < rest.y1) {
        out[n++] = Rect{rest.x0, hole->y1, rest.x1, rest.y1};
        rest.y1 = hole->y1;
    }
    if (hole->y0 > rest.y0 && hole->y0 < rest.y1) {
        out[n++] = Rect{rest.x0, rest.y0, rest.x1, hole->y0};
        rest.y0 = hole->y0;
    }
    if (hole->x1 > rest.x0 && hole->x1 < rest.x1) {
        out[n++] = Rect{hole->x1, rest.y0, rest.x1, rest.y1};
        rest.x1 = hole->x1;
    }
    if (hole->x0 > rest.x0 && hole->x0 < rest.x1) {
        out[n++] = Rect{rest.x0, rest.y0, hole->x0, rest.y1};
        rest.x0 = hole->x0;
    }
    return n;
}
