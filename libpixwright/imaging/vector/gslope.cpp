/*
 * Computes the perpendicular of a direction from a table indexed by the smaller component over the
 * larger, so square roots are taken just while the table is filled. The three entry points share
 * one path: direction() fits the point difference into 32 bits, then normal() looks up the
 * magnitudes, scales them and sets the signs. GSlope_Init must have filled the table first.
 */
#include "gslope.h"

#include <math.h>
#include <stdlib.h>

void GSlope_Init(GSlopeTable *t)
{
    for (int i = 0; i < GSLOPE_ENTRIES; ++i) {
        double s = (double)i / 256.0, root = sqrt(1.0 + s * s);
        t->slopeSin[i] = (int32_t)floor(32768.0 * s / root);
        t->slopeCos[i] = (int32_t)floor(32768.0 / root);
    }
}

/* Magnitudes of the normal, or of the offset when h >= 0; the signs follow the direction. */
static void normal(const GSlopeTable *t, int32_t dx, int32_t dy, int32_t h, int32_t *nx, int32_t *ny)
{
    // A negative h asks for the plain Q15 normal, which is how GSlope_UnitNormal uses it with -1.
    int scaled = h >= 0;
    int32_t one = scaled ? h : GFIX_ONE;
    // Coincident points land here too and give (0, -one).
    if (dy == 0) {
        *nx = 0;
        *ny = dx > 0 ? one : -one;
        return;
    }
    if (dx == 0) {
        *nx = dy > 0 ? -one : one;
        *ny = 0;
        return;
    }
    int64_t adx = llabs((int64_t)dx), ady = llabs((int64_t)dy);
    int32_t mx, my;
    int wide = adx > ady;   /* cases where a vanishing x component means horizontal */
    if (adx == ady) {
        mx = my = GSLOPE_DIAGONAL;
    } else {
        int32_t r = adx < ady ? GFix_Div(dx, dy) : GFix_Div(dy, dx);
        // The Q15 ratio becomes a table index: 16384, a slope of one half, gives 128. A ratio of
        // exactly one would wrap to entry 0, hence the separate diagonal case.
        int i = (int)(((r < 0 ? -(int64_t)r : r) >> 7) & 255);
        mx = adx < ady ? t->slopeCos[i] : t->slopeSin[i];
        my = adx < ady ? t->slopeSin[i] : t->slopeCos[i];
    }
    if (scaled) {
        mx = GFix_Mul(h, mx);
        my = GFix_Mul(h, my);
    }
    // A slope under 1/256 reads sine entry 0; the full length then goes to y.
    if ((wide || adx == ady) && mx == 0) {
        *nx = 0;
        *ny = dx > 0 ? one : -one;
        return;
    }
    *nx = dy > 0 ? -mx : mx;
    *ny = dx < 0 ? -my : my;
}

/* The direction from (x0, y0) to (x1, y1), halved until both components fit 31 bits: far apart
 * points keep their direction. */
static void direction(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *dx, int32_t *dy)
{
    int64_t x = (int64_t)x1 - x0, y = (int64_t)y1 - y0;
    // Two 32-bit values differ by at most 4294967295, so one halving is enough.
    while (x > INT32_MAX || x < -INT32_MAX || y > INT32_MAX || y < -INT32_MAX) {
        x /= 2;
        y /= 2;
    }
    *dx = (int32_t)x;
    *dy = (int32_t)y;
}

void GSlope_UnitNormal(const GSlopeTable *t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *nx, int32_t *ny)
{
    int32_t dx, dy;
    direction(x0, y0, x1, y1, &dx, &dy);
    normal(t, dx, dy, -1, nx, ny);
}

void GSlope_PenOffset(const GSlopeTable *t, int32_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int32_t *ox, int32_t *oy)
{
    int32_t dx, dy;
    direction(x0, y0, x1, y1, &dx, &dy);
    normal(t, dx, dy, width >> 1, ox, oy);
}

void GSlope_PenOffsetXf(const GSlopeTable *t, int32_t width, const GMatrix *pen, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1, int32_t *ox, int32_t *oy)
{
    int32_t dx, dy;
    direction(x0, y0, x1, y1, &dx, &dy);
    // A direction has no position, so just the four linear terms apply. The offset is left in pen
    // space.
    if (pen) {
        /* the mapped direction in 64 bits, brought back to 31 bits as above */
        const int64_t mx = (int64_t)GFix_Mul(pen->a, dx) + GFix_Mul(pen->b, dy);
        const int64_t my = (int64_t)GFix_Mul(pen->c, dx) + GFix_Mul(pen->d, dy);
        int64_t x = mx, y = my;
        while (x > INT32_MAX || x < -INT32_MAX || y > INT32_MAX || y < -INT32_MAX) {
            x /= 2;
            y /= 2;
        }
        dx = (int32_t)x;
        dy = (int32_t)y;
    }
    normal(t, dx, dy, width >> 1, ox, oy);
}
