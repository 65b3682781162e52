#pragma once
// The builder the preset outlines share: points of the 21600 by 21600 reference square (y growing
// downwards) mapped into the shape's box, flips applied, into a path with y negated.
#include "officeart_preset.h"

#include "path.h"

#include <cstdint>

struct OfficeArtBuilder {
    Path *path;
    const OfficeArtBox *box;
    int e = 0;
    void map(int32_t u, int32_t v, int32_t *x, int32_t *y) const
    {
        if (box->flipH)
            u = OFFICEART_FULL - u;
        if (box->flipV)
            v = OFFICEART_FULL - v;
        *x = box->x + (int32_t)((int64_t)box->w * u / OFFICEART_FULL);
        *y = -(box->y + (int32_t)((int64_t)box->h * v / OFFICEART_FULL));
    }
    void move(int32_t u, int32_t v)
    {
        int32_t x, y;
        map(u, v, &x, &y);
        if (!e)
            e = Path_moveTo(path, x, y);
    }
    void line(int32_t u, int32_t v)
    {
        int32_t x, y;
        map(u, v, &x, &y);
        if (!e)
            e = Path_lineTo(path, x, y);
    }
    void curve(int32_t u1, int32_t v1, int32_t u2, int32_t v2, int32_t u3, int32_t v3)
    {
        int32_t x1, y1, x2, y2, x3, y3;
        map(u1, v1, &x1, &y1);
        map(u2, v2, &x2, &y2);
        map(u3, v3, &x3, &y3);
        if (!e)
            e = Path_curveTo(path, x1, y1, x2, y2, x3, y3);
    }
    // An edge that closes the area for filling but is never stroked.
    void jump(int32_t u, int32_t v)
    {
        int32_t x, y;
        map(u, v, &x, &y);
        if (!e)
            e = Path_hiddenLineTo(path, x, y);
    }
    void close()
    {
        if (!e)
            e = Path_close(path);
    }
    void polygon(const int32_t *pts, int n)
    {
        move(pts[0], pts[1]);
        for (int i = 1; i < n; i++)
            line(pts[2 * i], pts[2 * i + 1]);
        close();
    }
    // An ellipse in the reference box (l, t)-(r, b), as four cubic quarters.
    void ellipse(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        const int32_t cx = (l + r) / 2, cy = (t + b) / 2;
        const int32_t kx = (int32_t)((int64_t)(r - l) / 2 * 36195 / 65536), ky = (int32_t)((int64_t)(b - t) / 2 * 36195 / 65536);
        move(r, cy);
        curve(r, cy + ky, cx + kx, b, cx, b);
        curve(cx - kx, b, l, cy + ky, l, cy);
        curve(l, cy - ky, cx - kx, t, cx, t);
        curve(cx + kx, t, r, cy - ky, r, cy);
        close();
    }
};


// A new part of the shape drawn with its own path over the same box; null when the list is full
// or not wanted (then *e is 0) or out of memory (*e 1).
Path *OfficeArt_newPart(const OfficeArtBuilder &b, OfficeArtSubpaths *subpaths, int kind, int32_t shade, int *e);

// The outlines built from stored programs, formulas of the adjust values, and the arrows and
// figures with routines of their own; *handled 0 for a type none of them builds.
int OfficeArt_buildFigure(OfficeArtBuilder &b, int type, const int32_t adjust[OFFICEART_ADJUST_COUNT],
                          OfficeArtSubpaths *subpaths, int *handled);
