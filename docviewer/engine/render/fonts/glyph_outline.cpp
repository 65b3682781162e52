// Glyph outlines: the builders of both byte codes, the merge of two path codes into a composite,
// the transformed append of TrueType components and the conversion to a Path.
#include "glyph_outline.h"

#include <cstring>

#include "font.h"
#include "pal_mem.h"

namespace {

// An element whose values all pass this test is stored with one signed byte per value, otherwise
// with two.
bool fits8(int32_t v) { return v >= -128 && v <= 127; }

// Makes room for extra more bytes behind the last element, or returns 1 and leaves buffer,
// capacity and contents as they were. The buffer may move, so callers take pointers into it only
// after this call.
int ensure(GlyphOutline *o, size_t extra)
{
    // The end of the written bytes is not stored but derived from last and lastSize. A lastSize of
    // 0 means nothing is written, whatever last holds.
    size_t used = o->lastSize ? o->last + o->lastSize : 0;
    if (o->buffer && used + extra <= o->capacity)
        return 0;
    size_t cap = o->capacity ? o->capacity : size_t(GLYPH_OUTLINE_FIRST_CAPACITY);
    // Doubling keeps appends cheap: with 1020 of 1024 bytes used, a 13-byte curve takes the
    // capacity to 2048. After GlyphOutline_finish the doubling starts from the trimmed size
    // instead.
    while (cap < used + extra)
        cap *= 2;
    auto *b = static_cast<uint8_t *>(Pal_Mem_realloc(o->buffer, cap));
    if (!b)
        return 1;
    o->buffer = b;
    o->capacity = cap;
    return 0;
}

// Stores the low 16 bits, low byte first, so the byte code does not depend on the machine's byte
// order.
void put16(uint8_t *p, int32_t v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t((v >> 8) & 0xFF);
}

// The cast through int16_t restores the sign: bytes FE FF give 0xFFFE, read back as -2.
int32_t get16(const uint8_t *p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// Appends one element: op and its values, 8-bit when they all fit.
int appendOp(GlyphOutline *o, int op, const int32_t *v, int n)
{
    // The width holds for the whole element, so one large value widens all of them. A curve with
    // the values 10, 0, 200, 0, 0, 0 takes 13 bytes instead of 7, because 200 does not fit a
    // signed byte.
    bool wide = false;
    for (int i = 0; i < n; i++)
        wide |= !fits8(v[i]);
    const size_t size = 1 + size_t(n) * (wide ? 2 : 1);
    if (ensure(o, size))
        return 1;
    size_t at = o->lastSize ? o->last + o->lastSize : 0;
    uint8_t *p = o->buffer + at;
    *p++ = uint8_t(op | (wide ? GLYPH_OP_WIDE : 0));
    for (int i = 0; i < n; i++) {
        if (wide) {
            put16(p, v[i]);
            p += 2;
        } else {
            *p++ = uint8_t(int8_t(v[i]));
        }
    }
    // Moved on only once the element is complete, so a failed append leaves the outline ending at
    // its previous element.
    o->last = at;
    o->lastSize = size;
    return 0;
}

// The size of an element including its opcode byte, which is how readers step from one to the
// next. It must agree with what appendOp and GlyphOutline_setComposite write. Codes without
// values, and unknown ones, count as one byte, so a walk over them still advances.
size_t opSize(uint8_t opcode)
{
    const int op = opcode & 0x0F;
    const bool wide = opcode & GLYPH_OP_WIDE;
    switch (op) {
    case GLYPH_OP_MOVE:
    case GLYPH_OP_LINE:
        return wide ? 5 : 3;
    case GLYPH_OP_CURVE:
        return wide ? 13 : 7;
    case GLYPH_OP_COMPOSITE:
        return 9;
    case GLYPH_OP_CALL:
        return 5;
    default:
        return 1;
    }
}

// Value i of an element whose values begin at p; both widths are sign-extended.
int32_t value(const uint8_t *p, bool wide, int i) { return wide ? get16(p + 2 * i) : int8_t(p[i]); }

// Walks a point list: calls fn(flags, absolute x, absolute y) for every point; stops at the last
// point or at the end of the written bytes, whichever comes first.
template <typename Fn> int walkPoints(const GlyphOutline *o, Fn fn)
{
    if (!o->buffer)
        return 0;
    const size_t end = o->lastSize ? o->last + o->lastSize : 0;
    size_t at = 0;
    int32_t x = 0, y = 0;
    while (at < end) {
        const uint8_t f = o->buffer[at];
        const size_t size = (f & GLYPH_PT_WIDE) ? 5 : 3;
        // A point cut off by the end of the bytes is reported as bad data, whereas codeToPath just
        // stops at a cut-off element.
        if (at + size > end)
            return FONT_ERR_GLYPH_DATA;
        const bool wide = f & GLYPH_PT_WIDE;
        const int32_t dx = value(o->buffer + at + 1, wide, 0), dy = value(o->buffer + at + 1, wide, 1);
        // An absolute point also replaces the running position, so relative points behind it count
        // from there.
        if (f & GLYPH_PT_ABSOLUTE) {
            x = dx;
            y = dy;
        } else {
            x += dx;
            y += dy;
        }
        // The callback also gets the point's byte offset, which GlyphOutline_shiftStart uses to
        // edit it in place. A positive result ends the walk and is returned as an error; a
        // negative one ends it early and the walk returns 0, so the callback must keep its own
        // record of why it stopped.
        int r = fn(f, x, y, at);
        if (r)
            return r > 0 ? r : 0;
        at += size;
        if (f & GLYPH_PT_LAST)
            break;
    }
    return 0;
}

// The contour emitter of the point-list conversion.
struct ContourState {
    Path *path;
    bool started;
    bool havePending;
    bool haveFirstOff;
    Point pending, firstOff;
};

// Feeds one point of a contour to the path. An on-curve point ends a line or a quadratic curve; an
// off-curve point is held as the pending control point until the next point shows where its curve
// ends. Between two off-curve points TrueType implies an on-curve point halfway.
int emit(ContourState &c, bool on, Point q)
{
    int r = 0;
    // No point has been fixed as the start yet. A contour that opens with an off-curve point
    // starts at its second point if that is on the curve, otherwise at the midpoint of the two:
    // (10, 0) and (20, 10) start it at (15, 5).
    if (!c.started) {
        if (on) {
            r = Path_moveTo(c.path, q.x, q.y);
            c.started = true;
        } else if (!c.haveFirstOff) {
            c.firstOff = q;
            c.haveFirstOff = true;
        } else {
            r = Path_moveTo(c.path, (c.firstOff.x + q.x) / 2, (c.firstOff.y + q.y) / 2);
            c.started = true;
            c.pending = q;
            c.havePending = true;
        }
        return r;
    }
    if (on) {
        if (c.havePending)
            r = Path_quadTo(c.path, c.pending.x, c.pending.y, q.x, q.y);
        else
            r = Path_lineTo(c.path, q.x, q.y);
        c.havePending = false;
    } else {
        // The curve ends at the implied midpoint, and the new point becomes the control point of
        // the next one.
        if (c.havePending)
            r = Path_quadTo(c.path, c.pending.x, c.pending.y, (c.pending.x + q.x) / 2, (c.pending.y + q.y) / 2);
        c.pending = q;
        c.havePending = true;
    }
    return r;
}

int pointsToPath(const GlyphOutline *o, Path *path)
{
    // Gather each contour's absolute points, then emit it with its first point(s) once more, which
    // draws the closing segment.
    size_t cap = 64, n = 0;
    auto *pts = static_cast<Point *>(Pal_Mem_malloc(cap * sizeof(Point)));
    auto *on = static_cast<uint8_t *>(Pal_Mem_malloc(cap));
    if (!pts || !on) {
        Pal_Mem_free(pts);
        Pal_Mem_free(on);
        return 1;
    }
    int err = 0;
    auto flush = [&]() -> int {
        // A single point encloses nothing and is dropped. The check also guarantees that on[1]
        // exists for the repeat below.
        if (n >= 2) {
            ContourState c{path, false, false, false, {}, {}};
            int r = 0;
            for (size_t i = 0; i < n && !r; i++)
                r = emit(c, on[i], pts[i]);
            if (!r)
                r = emit(c, on[0], pts[0]);
            // With an off-curve first point, repeating it alone only makes it the pending control
            // point. The second point is needed to end that last curve where the contour began, be
            // it the second point itself or the midpoint of the two.
            if (!r && !on[0])
                r = emit(c, on[1], pts[1]);
            if (!r && c.started)
                r = Path_close(path);
            if (r)
                return r;
        }
        n = 0;
        return 0;
    };
    int r = walkPoints(o, [&](uint8_t f, int32_t x, int32_t y, size_t) -> int {
        if (n == cap) {
            auto *p2 = static_cast<Point *>(Pal_Mem_realloc(pts, cap * 2 * sizeof(Point)));
            // Each array is taken over as soon as it has grown, since the old block is gone by
            // then. If the second one fails, cap stays as it was and both current blocks are still
            // freed at the end.
            if (p2)
                pts = p2;
            auto *o2 = p2 ? static_cast<uint8_t *>(Pal_Mem_realloc(on, cap * 2)) : nullptr;
            if (o2)
                on = o2;
            if (!p2 || !o2) {
                // The walk turns -1 into 0, so the real code travels in err.
                err = 1;
                return -1;
            }
            cap *= 2;
        }
        pts[n] = Point{x, y};
        on[n] = f & GLYPH_PT_ON_CURVE;
        n++;
        if (f & (GLYPH_PT_CONTOUR_END | GLYPH_PT_LAST)) {
            err = flush();
            if (err)
                return -1;
        }
        return 0;
    });
    // Draws a last contour whose final point carries no end flag; after a flagged end n is 0 and
    // this does nothing.
    if (!err && !r)
        err = flush();
    Pal_Mem_free(pts);
    Pal_Mem_free(on);
    return err ? err : r;
}

// Replays a path code with a running position, since its values are relative. Composite and call
// elements are stepped over without drawing anything.
int codeToPath(const GlyphOutline *o, Path *path)
{
    if (!o->buffer)
        return 0;
    const size_t end = o->lastSize ? o->last + o->lastSize : 0;
    size_t at = 0;
    int32_t x = 0, y = 0;
    int r = 0;
    while (at < end && !r) {
        const uint8_t opcode = o->buffer[at];
        const size_t size = opSize(opcode);
        // An element cut off by the end of the bytes ends the glyph; what was drawn before it is
        // kept.
        if (at + size > end)
            break;
        const uint8_t *v = o->buffer + at + 1;
        const bool wide = opcode & GLYPH_OP_WIDE;
        switch (opcode & 0x0F) {
        case GLYPH_OP_MOVE:
        case GLYPH_OP_LINE:
            x += value(v, wide, 0);
            y += value(v, wide, 1);
            r = (opcode & 0x0F) == GLYPH_OP_MOVE ? Path_moveTo(path, x, y) : Path_lineTo(path, x, y);
            break;
        case GLYPH_OP_CURVE: {
            // Each pair counts from the point before it, not from the start of the curve. From (0,
            // 0) the values 10, 0, 10, 10, 0, 10 give the controls (10, 0) and (20, 10) and the
            // end (20, 20).
            const int32_t x1 = x + value(v, wide, 0), y1 = y + value(v, wide, 1);
            const int32_t x2 = x1 + value(v, wide, 2), y2 = y1 + value(v, wide, 3);
            x = x2 + value(v, wide, 4);
            y = y2 + value(v, wide, 5);
            r = Path_curveTo(path, x1, y1, x2, y2, x, y);
            break;
        }
        case GLYPH_OP_CLOSE:
            r = Path_close(path);
            break;
        case GLYPH_OP_END:
            return 0;
        // Changes only the running position, not the path. GlyphOutline_mergeComposite places it
        // so that the second character is measured from the origin.
        case GLYPH_OP_RESET:
            x = y = 0;
            break;
        default:
            break;
        }
        at += size;
    }
    // A curve or line without a current point is a malformed code: the glyph just stays empty.
    return r == PATH_ERR_NO_CURRENT_POINT ? 0 : r;
}

} // namespace

int GlyphOutline_create(GlyphOutline **out, int32_t kind)
{
    *out = nullptr;
    auto *o = static_cast<GlyphOutline *>(Pal_Mem_calloc(1, sizeof(GlyphOutline)));
    if (!o)
        return 1;
    o->kind = kind;
    // Only the path kind gets its Path here; the byte-code kinds stay without a buffer until the
    // first append.
    if (kind == GLYPH_OUTLINE_PATH && Path_create(&o->path, 0x10000)) {
        Pal_Mem_free(o);
        return 1;
    }
    *out = o;
    return 0;
}

void GlyphOutline_destroy(GlyphOutline *o)
{
    if (!o)
        return;
    Pal_Mem_free(o->buffer);
    Path_destroy(o->path);
    Pal_Mem_free(o);
}

// Also 0 for a null outline and for the path kind, which does not use the buffer.
size_t GlyphOutline_length(const GlyphOutline *o) { return o && o->lastSize ? o->last + o->lastSize : 0; }

int GlyphOutline_moveTo(GlyphOutline *o, int32_t x, int32_t y)
{
    const int32_t v[2] = {x, y};
    return appendOp(o, GLYPH_OP_MOVE, v, 2);
}

// x and y are relative to the current point, as in all path-code elements. A code that would begin
// with a line gets a move to the origin first, because a path needs a current point before it can
// draw.
int GlyphOutline_lineTo(GlyphOutline *o, int32_t x, int32_t y)
{
    if (!o->lastSize && GlyphOutline_moveTo(o, 0, 0))
        return 1;
    const int32_t v[2] = {x, y};
    return appendOp(o, GLYPH_OP_LINE, v, 2);
}

int GlyphOutline_curveTo(GlyphOutline *o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    if (!o->lastSize && GlyphOutline_moveTo(o, 0, 0))
        return 1;
    const int32_t v[6] = {x1, y1, x2, y2, x3, y3};
    return appendOp(o, GLYPH_OP_CURVE, v, 6);
}

int GlyphOutline_closePath(GlyphOutline *o) { return appendOp(o, GLYPH_OP_CLOSE, nullptr, 0); }

// Replaces whatever was written with one nine-byte element naming two characters and an offset. It
// is a request to be resolved elsewhere: codeToPath draws nothing for it.
int GlyphOutline_setComposite(GlyphOutline *o, uint16_t base, uint16_t accent, int16_t dx, int16_t dy)
{
    o->last = 0;
    o->lastSize = 0;
    if (ensure(o, 9))
        return 1;
    uint8_t *p = o->buffer;
    p[0] = GLYPH_OP_COMPOSITE | GLYPH_OP_WIDE;
    put16(p + 1, base);
    put16(p + 3, accent);
    put16(p + 5, dx);
    put16(p + 7, dy);
    o->lastSize = 9;
    return 0;
}

// Ends the code or marks the last point, then trims the buffer to the bytes used.
// GlyphOutline_mergeComposite relies on the end element being the last one.
int GlyphOutline_finish(GlyphOutline *o)
{
    if (o->kind == GLYPH_OUTLINE_CODE) {
        if (appendOp(o, GLYPH_OP_END, nullptr, 0))
            return 1;
    } else if (o->kind == GLYPH_OUTLINE_POINTS) {
        if (!o->buffer || !o->lastSize)
            return 0;
        o->buffer[o->last] |= GLYPH_PT_LAST;
    } else {
        return 0;
    }
    const size_t used = GlyphOutline_length(o);
    auto *b = static_cast<uint8_t *>(Pal_Mem_realloc(o->buffer, used));
    // A failed trim is no error: the larger buffer stays valid and in use.
    if (b) {
        o->buffer = b;
        o->capacity = used;
    }
    return 0;
}

int GlyphOutline_addPoint(GlyphOutline *o, uint8_t flags, int32_t x, int32_t y)
{
    // A caller can force the 16-bit form by passing the wide flag; otherwise it is set only when a
    // value needs it, and the stored flag matches the form written.
    const bool wide = (flags & GLYPH_PT_WIDE) || !fits8(x) || !fits8(y);
    const size_t size = wide ? 5 : 3;
    if (ensure(o, size))
        return 1;
    size_t at = o->lastSize ? o->last + o->lastSize : 0;
    uint8_t *p = o->buffer + at;
    p[0] = uint8_t((flags & ~GLYPH_PT_WIDE) | (wide ? GLYPH_PT_WIDE : 0));
    if (wide) {
        put16(p + 1, x);
        put16(p + 3, y);
    } else {
        p[1] = uint8_t(int8_t(x));
        p[2] = uint8_t(int8_t(y));
    }
    o->last = at;
    o->lastSize = size;
    return 0;
}

int GlyphOutline_getPoint(const GlyphOutline *o, int32_t index, int32_t *x, int32_t *y)
{
    if (!o || !o->buffer || !o->lastSize)
        return FONT_ERR_POINTS;
    if (index < 0)
        return FONT_ERR_GLYPH_DATA;
    int32_t i = 0;
    bool found = false;
    int r = walkPoints(o, [&](uint8_t, int32_t px, int32_t py, size_t) -> int {
        // The -1 only stops the walk, which then returns 0, so found tells a hit from a list that
        // ended before the index.
        if (i++ == index) {
            *x = px;
            *y = py;
            found = true;
            return -1;
        }
        return 0;
    });
    if (r)
        return r;
    return found ? 0 : FONT_ERR_GLYPH_DATA;
}

int GlyphOutline_append(GlyphOutline *o, const GlyphOutline *component, int32_t xx, int32_t yx, int32_t xy,
                        int32_t yy, uint32_t offset)
{
    if (!component->buffer || !component->lastSize)
        return 0;
    // Grown once for the worst case: five bytes per component point.
    if (ensure(o, GlyphOutline_length(component) / 3 * 5 + 5))
        return 1;
    // Without this, a walk would stop at the end of the previous component. The new component's
    // own last mark is copied along with its flags, so the joined list ends in the right place.
    if (o->lastSize)
        o->buffer[o->last] &= uint8_t(~GLYPH_PT_LAST);
    const int64_t dx = int16_t(offset & 0xFFFF), dy = int16_t(offset >> 16);
    return walkPoints(component, [&](uint8_t f, int32_t x, int32_t y, size_t) -> int {
        // Worked in 64 bits, then divided back from 16.16, dropping the fraction towards zero.
        // With xx 0x8000 (one half), xy 0, x 101 and dx 10 the result is 60.5, stored as 60.
        const int64_t nx = (int64_t(xx) * x + int64_t(xy) * y + dx * 65536) / 65536;
        const int64_t ny = (int64_t(yx) * x + int64_t(yy) * y + dy * 65536) / 65536;
        // Values beyond 16 bits only come from hostile transforms: keep them in range.
        auto clamp = [](int64_t v) { return int32_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
        return GlyphOutline_addPoint(o, uint8_t(f | GLYPH_PT_WIDE | GLYPH_PT_ABSOLUTE), clamp(nx), clamp(ny));
    });
}

void GlyphOutline_shiftStart(GlyphOutline *o, int32_t dx)
{
    if (!o || o->kind != GLYPH_OUTLINE_POINTS || !o->buffer)
        return;
    // The first point carries the glyph (later relative points follow it); absolute points of
    // composites are moved each.
    bool first = true;
    walkPoints(o, [&](uint8_t f, int32_t, int32_t, size_t at) -> int {
        if (first || (f & GLYPH_PT_ABSOLUTE)) {
            uint8_t *p = o->buffer + at + 1;
            if (f & GLYPH_PT_WIDE)
                put16(p, get16(p) + dx);
            else
                p[0] = uint8_t(int8_t(int8_t(p[0]) + dx));
        }
        first = false;
        return 0;
    });
}

// Does nothing and returns 0 unless both codes have content, base ends in an end element and
// accent starts with a move. The result is base, a reset, the accent's first move shifted by (dx,
// dy), then the rest of the accent unchanged, since its relative values follow that move.
int GlyphOutline_mergeComposite(GlyphOutline *base, const GlyphOutline *accent, int32_t dx, int32_t dy)
{
    const size_t blen = GlyphOutline_length(base), alen = GlyphOutline_length(accent);
    if (!blen || !alen || (base->buffer[base->last] & 0x0F) != GLYPH_OP_END ||
        (accent->buffer[0] & 0x0F) != GLYPH_OP_MOVE)
        return 0;
    // The reset takes the place of the end element, and the first move may grow from 3 to 5 bytes,
    // so the code grows by at most alen + 2.
    if (ensure(base, alen + 3))
        return 1;
    // The base's end becomes a reset, so the accent's first move is taken from the origin.
    uint8_t *p = base->buffer + base->last;
    *p++ = GLYPH_OP_RESET;
    const bool wide = accent->buffer[0] & GLYPH_OP_WIDE;
    const size_t firstSize = opSize(accent->buffer[0]);
    *p++ = GLYPH_OP_MOVE | GLYPH_OP_WIDE;
    put16(p, value(accent->buffer + 1, wide, 0) + dx);
    put16(p + 2, value(accent->buffer + 1, wide, 1) + dy);
    p += 4;
    const size_t rest = alen - firstSize;
    std::memcpy(p, accent->buffer + firstSize, rest);
    const size_t total = size_t(p - base->buffer) + rest;
    // The accent's own one-byte end element now closes the whole code, so the result can serve as
    // base for another merge.
    base->last = total - 1;
    base->lastSize = 1;
    return 0;
}

int GlyphOutline_toPath(GlyphOutline *o, Path **out)
{
    *out = nullptr;
    if (o && o->kind == GLYPH_OUTLINE_PATH && o->path) {
        *out = o->path;
        // The path now belongs to the caller. Clearing the field keeps GlyphOutline_destroy from
        // freeing it, and a second call gives an empty path.
        o->path = nullptr;
        return 0;
    }
    Path *path = nullptr;
    if (Path_create(&path, 0x10000))
        return 1;
    int r = 0;
    if (o && o->kind == GLYPH_OUTLINE_CODE)
        r = codeToPath(o, path);
    else if (o && o->kind == GLYPH_OUTLINE_POINTS)
        r = pointsToPath(o, path);
    // A half-built path is not handed out; *out stays null on failure.
    if (r) {
        Path_destroy(path);
        return r;
    }
    *out = path;
    return 0;
}
