#pragma once
// A glyph's shape on its way from whoever knows it (the TrueType reader, synthesised faces, the
// PDF font readers) to the font engine, which turns it into a Path when the glyph is first drawn.
// Two byte codes: a path code of relative moves, lines and cubic curves, and a TrueType point list
// of on- and off-curve points; a third kind carries a ready Path.
#include <cstddef>
#include <cstdint>

#include "path.h"

enum {
    GLYPH_OUTLINE_POINTS = 0,
    GLYPH_OUTLINE_CODE = 1,
    GLYPH_OUTLINE_PATH = 2,

    GLYPH_OP_MOVE = 0,
    GLYPH_OP_LINE = 1,
    GLYPH_OP_CURVE = 2,
    GLYPH_OP_CLOSE = 5,
    GLYPH_OP_END = 6,
    GLYPH_OP_RESET = 10,
    GLYPH_OP_COMPOSITE = 13,
    GLYPH_OP_CALL = 14,
    GLYPH_OP_NOTHING = 15,
    GLYPH_OP_WIDE = 0x10,

    GLYPH_PT_ON_CURVE = 0x01,
    GLYPH_PT_CONTOUR_END = 0x02,
    GLYPH_PT_ABSOLUTE = 0x04,
    GLYPH_PT_LAST = 0x08,
    GLYPH_PT_WIDE = 0x10,

    GLYPH_OUTLINE_FIRST_CAPACITY = 1024
};

typedef struct GlyphOutline {
    int32_t kind;      /* GLYPH_OUTLINE_* */
    uint8_t *buffer;   /* kinds 0 and 1; null while empty */
    Path *path;        /* kind 2 */
    size_t capacity;   /* bytes */
    size_t last;       /* offset of the last element written */
    size_t lastSize;   /* its size, 0 when none */
} GlyphOutline;

int GlyphOutline_create(GlyphOutline **out, int32_t kind);
void GlyphOutline_destroy(GlyphOutline *o);
size_t GlyphOutline_length(const GlyphOutline *o); /* bytes written */
int GlyphOutline_moveTo(GlyphOutline *o, int32_t x, int32_t y);
int GlyphOutline_lineTo(GlyphOutline *o, int32_t x, int32_t y);
int GlyphOutline_curveTo(GlyphOutline *o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
int GlyphOutline_closePath(GlyphOutline *o);
int GlyphOutline_setComposite(GlyphOutline *o, uint16_t base, uint16_t accent, int16_t dx, int16_t dy);
int GlyphOutline_finish(GlyphOutline *o);
// Point lists: appends one point (flags as GLYPH_PT_*; 16-bit values are chosen when needed).
int GlyphOutline_addPoint(GlyphOutline *o, uint8_t flags, int32_t x, int32_t y);
// Appends every point of component, transformed by the 16.16 scales and the packed offset (dx in
// the low, dy in the high 16 bits), as absolute 16-bit points.
int GlyphOutline_append(GlyphOutline *o, const GlyphOutline *component, int32_t xx, int32_t yx, int32_t xy,
                        int32_t yy, uint32_t offset);
// Adds dx to the first point's x of a point list.
void GlyphOutline_shiftStart(GlyphOutline *o, int32_t dx);
// Merges accent into base (both finished path codes) at (dx, dy): the composite of two characters.
int GlyphOutline_mergeComposite(GlyphOutline *base, const GlyphOutline *accent, int32_t dx, int32_t dy);
// A new path (unit scale 0x10000) of the outline; no outline gives an empty path.
int GlyphOutline_toPath(GlyphOutline *o, Path **out);
// The absolute position of point index of a point list: 2314 without points, 2315 past the last.
int GlyphOutline_getPoint(const GlyphOutline *o, int32_t index, int32_t *x, int32_t *y);
