#pragma once
// Lengths of layout: 1/65536 inch, y growing upwards. Sizes that pages give (widths, margins,
// offsets) are added and scaled here with saturation at the unbounded markers, so that a page
// asking for 99999999px yields an unbounded box instead of a wrapped coordinate.
#include <cstdint>

typedef int32_t LayoutUnit;

enum : int32_t {
    LAYOUT_UNITS_PER_INCH = 65536,
    LAYOUT_UNITS_PER_PX = 682,         /* 65536 / 96, truncated */
    LAYOUT_UNITS_PER_PT = 910,
    LAYOUT_UNBOUNDED_MIN = INT32_MIN,  /* x0, y0 */
    LAYOUT_UNBOUNDED_MAX = INT32_MAX,  /* x1, y1 */
    LAYOUT_NO_SIZE = 0x2AAAAAAA,
    LAYOUT_DEFAULT_SECTION_WIDTH = 0x84000, /* 8.25 inches */
    LAYOUT_A4_HEIGHT = 766306,
    // The deepest a page's content goes below its top (y 0): about 3.1 million pixels. A page
    // from 0 down to here keeps its height, and sums made with it, within the units; what a page
    // has below it is dropped.
    LAYOUT_PAGE_FLOOR = -0x7F000000
};

// Clamps a wide result into the unbounded markers.
static inline LayoutUnit Layout_saturate(int64_t v)
{
    if (v > (int64_t)LAYOUT_UNBOUNDED_MAX)
        return LAYOUT_UNBOUNDED_MAX;
    if (v < (int64_t)LAYOUT_UNBOUNDED_MIN)
        return LAYOUT_UNBOUNDED_MIN;
    return (LayoutUnit)v;
}
static inline LayoutUnit Layout_add(LayoutUnit a, LayoutUnit b) { return Layout_saturate((int64_t)a + b); }
static inline LayoutUnit Layout_sub(LayoutUnit a, LayoutUnit b) { return Layout_saturate((int64_t)a - b); }
static inline LayoutUnit Layout_neg(LayoutUnit a) { return Layout_saturate(-(int64_t)a); }
// a x b / c with a 64-bit intermediate; c 0 gives 0.
static inline LayoutUnit Layout_mulDiv(LayoutUnit a, int64_t b, int64_t c)
{
    if (c == 0)
        return 0;
    __int128 v = (__int128)a * b / c;
    if (v > INT32_MAX)
        return LAYOUT_UNBOUNDED_MAX;
    if (v < INT32_MIN)
        return LAYOUT_UNBOUNDED_MIN;
    return (LayoutUnit)v;
}
// CSS pixels (possibly fractional, 16.16) to layout units.
static inline LayoutUnit Layout_fromPx(int32_t px) { return Layout_saturate((int64_t)px * 65536 / 96); }
static inline double Layout_toPx(LayoutUnit u) { return (double)u * 96.0 / 65536.0; }
static inline int32_t Layout_clamp64(int64_t v) { return Layout_saturate(v); }
