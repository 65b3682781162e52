// One stroked four-point path drawn both ways, through the canvas and through cairo, for the
// stroke comparisons and the stroke hit tests.
#pragma once

#include <cairo.h>
#include <math.h>

#include <vector>

#include "gcanvas.h"

// Turns one description of a stroke into matching calls on both libraries, with the same four
// points behind each. The canvas side is split: strokeStyle makes the pen and strokePath emits the
// segments in Q15. The cairo overload sets path and pen together on the context. Neither path
// function begins a shape or paints, so that is the caller's part. When curve is set, closed has
// no effect on either side.
struct StrokeCase {
    const char *name;
    double width;
    int cap, join;
    double miterLimit;
    std::vector<double> dashes;
    bool closed, curve;
    bool turned = false;
};

inline const double (&strokePoints())[4][2]
{
    static const double pts[4][2] = {{6, 8}, {40, 12}, {18, 26}, {44, 40}};
    return pts;
}

// Rounds to the nearest Q15 step, so 2.5 becomes 81920; magnitudes must stay below 65536 to fit 32
// bits.
inline int32_t strokeQ(double v) { return (int32_t)lround(v * 32768.0); }

// The case's line style made by the canvas; dashes holds the Q15 entries while it lives.
inline GLineStyle *strokeStyle(const StrokeCase &k, std::vector<int32_t> &dashes)
{
    // A vector reused from an earlier case would otherwise carry its old entries into this
    // pattern.
    dashes.clear();
    for (double d : k.dashes)
        dashes.push_back(strokeQ(d));
    GLineStyle want = {};
    want.width = strokeQ(k.width);
    want.colour[3] = 255;
    want.cap = (uint16_t)k.cap;
    want.join = (uint16_t)k.join;
    want.miter = strokeQ(k.miterLimit);
    want.dashCount = (int32_t)dashes.size();
    want.dashes = dashes.empty() ? nullptr : dashes.data();
    return GCanvas_NewLineStyle(&want);
}

inline void strokePath(GCanvas *c, const StrokeCase &k)
{
    const double(&p)[4][2] = strokePoints();
    GCanvas_MoveTo(c, strokeQ(p[0][0]), strokeQ(p[0][1]));
    if (k.curve) {
        GCanvas_CubicTo(c, strokeQ(p[1][0]), strokeQ(p[1][1]), strokeQ(p[2][0]), strokeQ(p[2][1]), strokeQ(p[3][0]),
                        strokeQ(p[3][1]));
        return;
    }
    for (int i = 1; i < 4; ++i)
        GCanvas_LineTo(c, strokeQ(p[i][0]), strokeQ(p[i][1]));
    // The closed outline returns to its start by an explicit fourth line, where the cairo overload
    // uses cairo_close_path.
    if (k.closed)
        GCanvas_LineTo(c, strokeQ(p[0][0]), strokeQ(p[0][1]));
}

// The same path and pen in cairo's current user space.
inline void strokePath(cairo_t *cr, const StrokeCase &k)
{
    const double(&p)[4][2] = strokePoints();
    cairo_move_to(cr, p[0][0], p[0][1]);
    if (k.curve) {
        cairo_curve_to(cr, p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1]);
    } else {
        for (int i = 1; i < 4; ++i)
            cairo_line_to(cr, p[i][0], p[i][1]);
        if (k.closed)
            cairo_close_path(cr);
    }
    cairo_set_line_width(cr, k.width);
    cairo_set_line_cap(cr, k.cap == GCAP_ROUND ? CAIRO_LINE_CAP_ROUND
                           : k.cap == GCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, k.join == GJOIN_ROUND ? CAIRO_LINE_JOIN_ROUND
                            : k.join == GJOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, k.miterLimit);
    // A solid case leaves the context's dash untouched, so it relies on a context with none set,
    // as a new cairo_t is.
    if (!k.dashes.empty())
        cairo_set_dash(cr, k.dashes.data(), (int)k.dashes.size(), 0);
}
