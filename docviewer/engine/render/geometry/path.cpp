/*
 * Stores a path as a growing array of 32-bit words, an element being a code followed by its
 * points, and builds, packs, transforms, walks and measures it. The building calls append and note
 * the last element in state, which decides whether the next call needs a move first or may replace
 * one. Path_pack turns the words into bit fields of point differences, after which appends are
 * refused until a reset. forEachElement reads both forms and carries Path_walk and Path_unpack;
 * the bounds run on Path_walk. Flattening halves curves until nearly straight and passes the end
 * points to a callback.
 */
#include "path.h"

#include "geom_fixed.h"
#include "pal_mem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A curve across 65536 pixels is flat after ten halvings; a hostile one stops at 4096 pieces.
enum { kFlattenMaxDepth = 12 };

// The low two bits of a code are its number of points, so an element takes 1 + 2 * n words. Walks
// advance by this count, and a code that disagreed with the points stored after it would throw
// them out of step.
int pointCount(int32_t code) { return code & 3; }

// Makes room for the given number of words, returning 0 on success and 1 otherwise. No field is
// changed before the reallocation has succeeded.
int grow(Path *p, int words)
{
    if (p->end + words <= p->buffer + p->capacity)
        return 0;
    const ptrdiff_t used = p->end - p->buffer;
    // end and lastMove point into the buffer, so they are kept as offsets while the reallocation
    // may move it.
    const ptrdiff_t move = p->lastMove ? p->lastMove - p->buffer : -1;
    int64_t cap = int64_t(p->capacity) * 2;
    if (cap < PATH_INITIAL_WORDS)
        cap = PATH_INITIAL_WORDS;
    while (cap < used + words)
        cap *= 2;
    // At four bytes a word this limit keeps the buffer below 2 GB and the capacity within 32 bits.
    if (cap > INT32_MAX / 4)
        return 1;
    auto *nb = static_cast<int32_t *>(Pal_Mem_realloc(p->buffer, size_t(cap) * sizeof(int32_t)));
    if (!nb)
        return 1;
    p->buffer = nb;
    p->end = nb + used;
    p->lastMove = move >= 0 ? nb + move : nullptr;
    p->capacity = int32_t(cap);
    return 0;
}

// Adds a whole element after a single growth check, so a failure leaves no partial element behind.
// A packed path has no word-aligned end to append to and is refused.
int append(Path *p, int32_t code, const int32_t *pts, int npts, int32_t state)
{
    if (p->state == PATH_STATE_PACKED)
        return PATH_ERR_BAD_ELEMENT;
    int r = grow(p, 1 + 2 * npts);
    if (r)
        return r;
    // This has to follow grow, which may have moved the buffer.
    if (code == PATH_CODE_MOVE)
        p->lastMove = p->end;
    *p->end++ = code;
    for (int i = 0; i < 2 * npts; ++i)
        *p->end++ = pts[i];
    p->count++;
    p->state = state;
    return 0;
}

// Removes a trailing move that nothing was drawn from: one code and two coordinates, three words.
// The state becomes PATH_STATE_NONE even if earlier subpaths exist, so drawing on needs a new
// move.
void dropLoneMove(Path *p)
{
    if (p->state == PATH_STATE_MOVE) {
        p->end -= 3;
        p->count--;
        p->state = PATH_STATE_NONE;
    }
}

// Derives the state an element would have left behind. The mask strips the width bits that codes
// from an unpacked path still carry; a close, having no point, falls to the default.
int stateFor(int32_t code)
{
    switch (code & 15) {
    case PATH_CODE_MOVE: return PATH_STATE_MOVE;
    case PATH_CODE_HIDDEN_LINE: return PATH_STATE_HIDDEN;
    case PATH_CODE_LINE: return PATH_STATE_LINE;
    case PATH_CODE_QUAD: return PATH_STATE_QUAD;
    case PATH_CODE_CUBIC: return PATH_STATE_CUBIC;
    default: return PATH_STATE_NONE;
    }
}

// ---- the packed form: MSB-first bit fields that never straddle two words ----

struct BitWriter {
    int32_t *words;
    int capacity;
    int index = 0;
    int used = 0; // bits used in words[index]
    bool overflow = false;

    // Appends a field of width bits, starting a new word if the rest of the current one is too
    // short. An 8-bit opcode and a 16-bit delta take 24 bits, so a second 16-bit delta goes to the
    // next word and 8 bits stay zero. Once overflow is set, further fields that find no room are
    // dropped, and the caller checks the flag at the end.
    void put(uint32_t value, int width)
    {
        if (32 - used < width) {
            ++index;
            used = 0;
        }
        if (index >= capacity) {
            overflow = true;
            return;
        }
        if (used == 0)
            words[index] = 0;
        // Negative deltas arrive with their upper bits set, so they are cut to the field. Width 32
        // is kept apart because shifting a 32-bit value by 32 is undefined.
        uint32_t field = width == 32 ? value : (value & ((1u << width) - 1));
        words[index] = int32_t(uint32_t(words[index]) | (field << (32 - used - width)));
        used += width;
    }
    // Returns the number of words in use.
    int finish()
    {
        // The terminating zero byte: zero bits left in the last word serve when 8 or more remain.
        if (32 - used < 8) {
            ++index;
            used = 0;
            if (index >= capacity) {
                overflow = true;
                return index;
            }
            words[index] = 0;
        }
        return index + 1;
    }
};

struct BitReader {
    const int32_t *words;
    int capacity;
    int index = 0;
    int used = 0;

    bool get(int width, uint32_t *out)
    {
        // The same skip rule as in BitWriter::put; if the two differed, the reader would take
        // padding for data.
        if (32 - used < width) {
            ++index;
            used = 0;
        }
        if (index >= capacity)
            return false;
        uint32_t w = uint32_t(words[index]);
        uint32_t v = width == 32 ? w : (w >> (32 - used - width)) & ((1u << width) - 1);
        used += width;
        *out = v;
        return true;
    }
};

int32_t signExtend(uint32_t v, int width)
{
    if (width == 32)
        return int32_t(v);
    // Flipping the sign bit and subtracting it again extends it upward: for width 8, 0xFF becomes
    // 0x7F, and minus 0x80 that is -1.
    uint32_t sign = 1u << (width - 1);
    return int32_t((v ^ sign) - sign);
}

// Picks the narrowest field that holds the magnitude bits plus a sign bit: 7 fits in 4 bits, whose
// range is -8 to 7, while 8 needs the 8-bit field. The widths are multiples of 4 because the
// opcode byte stores them divided by 4.
int widthFor(uint32_t orBits)
{
    if (orBits < 8)
        return 4;
    if (orBits < 128)
        return 8;
    if (orBits < 2048)
        return 12;
    if (orBits < 32768)
        return 16;
    if (orBits < (1u << 23))
        return 24;
    return 32;
}

// Decodes one packed element; false at the end of the stream, *err set for a malformed one.
bool readPacked(BitReader &br, Point &running, int32_t *op, Point pts[3], int *err)
{
    uint32_t byte;
    *err = 0;
    // Running out of words is treated like the zero byte: a normal end, with *err left at 0.
    if (!br.get(8, &byte) || byte == 0)
        return false;
    const int code = int(byte & 15);
    // The high nibble is the field width in units of 4 bits, so it could express up to 60; the
    // check below admits just the widths that widthFor produces. An element without points needs
    // no width.
    const int width = int(byte >> 4) * 4;
    const int n = pointCount(code);
    if (n > 0 && (width == 0 || (width != 4 && width != 8 && width != 12 && width != 16 && width != 24 &&
                                 width != 32))) {
        *err = PATH_ERR_BAD_ELEMENT;
        return false;
    }
    for (int i = 0; i < n; ++i) {
        uint32_t dx, dy;
        if (!br.get(width, &dx) || !br.get(width, &dy)) {
            *err = PATH_ERR_BAD_ELEMENT;
            return false;
        }
        // Points are stored as differences from the point before, across element borders too. The
        // unsigned sum wraps, which exactly undoes the wrapping subtraction in Path_pack.
        running.x = int32_t(uint32_t(running.x) + uint32_t(signExtend(dx, width)));
        running.y = int32_t(uint32_t(running.y) + uint32_t(signExtend(dy, width)));
        pts[i] = running;
    }
    *op = int32_t(byte);
    // By now *op holds the whole byte, width bits included, which is why users of a code mask it
    // with 15 before comparing.
    return true;
}

// Fills the table slots of undefined codes, so that a walk meeting one stops with an error.
int invalidElement(const Point *, void *, const Point *, const Point *) { return PATH_ERR_BAD_ELEMENT; }

// The walk over either form: each element's code and points in order.
template <typename Visit> int forEachElement(const Path *path, Visit visit)
{
    if (path->state == PATH_STATE_PACKED) {
        BitReader br{path->buffer, path->capacity};
        Point running{0, 0};
        Point pts[3];
        int32_t op;
        int err;
        while (readPacked(br, running, &op, pts, &err)) {
            int r = visit(op, pts);
            if (r)
                return r;
        }
        return err;
    }
    const int32_t *w = path->buffer;
    while (w < path->end) {
        const int32_t code = *w;
        const int n = pointCount(code);
        // An element whose points would run past the end is rejected before visit can read them.
        if (w + 1 + 2 * n > path->end)
            return PATH_ERR_BAD_ELEMENT;
        int r = visit(code, reinterpret_cast<const Point *>(w + 1));
        if (r)
            return r;
        w += 1 + 2 * n;
    }
    return 0;
}

} // namespace

// Known codes get a null slot, which Path_walk passes over, and the others an error handler.
// Callers then set the slots they care about.
void Path_WalkTable_init(Path_WalkTable *table)
{
    for (int i = 0; i < 16; ++i)
        table->fn[i] = invalidElement;
    for (int code : {PATH_CODE_END, PATH_CODE_HIDDEN_LINE, PATH_CODE_CLOSE, PATH_CODE_LINE, PATH_CODE_QUAD,
                     PATH_CODE_CUBIC, PATH_CODE_MOVE})
        table->fn[code] = nullptr;
}

// Returns 0 with a new path that the caller releases through Path_destroy, or 1 with *out null.
int Path_create(Path **out, int32_t unitScale)
{
    *out = nullptr;
    auto *p = static_cast<Path *>(Pal_Mem_calloc(1, sizeof(Path)));
    if (!p)
        return 1;
    p->buffer = static_cast<int32_t *>(Pal_Mem_malloc(PATH_INITIAL_WORDS * sizeof(int32_t)));
    if (!p->buffer) {
        Pal_Mem_free(p);
        return 1;
    }
    p->end = p->buffer;
    p->capacity = PATH_INITIAL_WORDS;
    p->unitScale = unitScale;
    *out = p;
    return 0;
}

void Path_destroy(Path *path)
{
    if (!path)
        return;
    Pal_Mem_free(path->buffer);
    Pal_Mem_free(path);
}

// Keeps the buffer and its capacity for reuse. A packed path becomes an empty, appendable one.
void Path_reset(Path *path)
{
    path->count = 0;
    path->state = PATH_STATE_NONE;
    path->end = path->buffer;
    path->lastMove = nullptr;
}

int Path_moveTo(Path *path, int32_t x, int32_t y)
{
    // A move directly after a move overwrites its coordinates, the last two words, so no subpath
    // consisting of a lone point builds up.
    if (path->state == PATH_STATE_MOVE) {
        path->end[-2] = x;
        path->end[-1] = y;
        return 0;
    }
    const int32_t pts[2] = {x, y};
    return append(path, PATH_CODE_MOVE, pts, 1, PATH_STATE_MOVE);
}

// Drawing needs a point to start from, and there is none at the beginning or after a close. The
// packed state passes here and is refused by append.
static int needsCurrent(const Path *path)
{
    return path->state == PATH_STATE_NONE ? PATH_ERR_NO_CURRENT_POINT : 0;
}

int Path_lineTo(Path *path, int32_t x, int32_t y)
{
    if (int r = needsCurrent(path))
        return r;
    const int32_t pts[2] = {x, y};
    return append(path, PATH_CODE_LINE, pts, 1, PATH_STATE_LINE);
}

int Path_hiddenLineTo(Path *path, int32_t x, int32_t y)
{
    if (int r = needsCurrent(path))
        return r;
    const int32_t pts[2] = {x, y};
    return append(path, PATH_CODE_HIDDEN_LINE, pts, 1, PATH_STATE_HIDDEN);
}

int Path_quadTo(Path *path, int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    if (int r = needsCurrent(path))
        return r;
    const int32_t pts[4] = {cx, cy, x, y};
    return append(path, PATH_CODE_QUAD, pts, 2, PATH_STATE_QUAD);
}

int Path_curveTo(Path *path, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y)
{
    if (int r = needsCurrent(path))
        return r;
    const int32_t pts[6] = {c1x, c1y, c2x, c2y, x, y};
    return append(path, PATH_CODE_CUBIC, pts, 3, PATH_STATE_CUBIC);
}

// Nothing is recorded when no subpath is open, and a move without any drawing is taken back
// instead of closed. After a close the next element has to be a move.
int Path_close(Path *path)
{
    if (path->state == PATH_STATE_NONE || path->state == PATH_STATE_PACKED)
        return 0;
    if (path->state == PATH_STATE_MOVE) {
        dropLoneMove(path);
        return 0;
    }
    int r = append(path, PATH_CODE_CLOSE, nullptr, 0, PATH_STATE_NONE);
    // append sets this state itself on success; setting it here ends the subpath even if the close
    // could not be stored.
    path->state = PATH_STATE_NONE;
    return r;
}

// Goes round from (x0, y0) by way of (x1, y0) and closes. If a step fails, the elements already
// appended stay in the path.
int Path_addRect(Path *path, const Rect *r)
{
    int e;
    if ((e = Path_moveTo(path, r->x0, r->y0)) || (e = Path_lineTo(path, r->x1, r->y0)) ||
        (e = Path_lineTo(path, r->x1, r->y1)) || (e = Path_lineTo(path, r->x0, r->y1)) || (e = Path_close(path)))
        return e;
    return 0;
}

static int lineOrMove(Path *path, int32_t x, int32_t y)
{
    return path->state == PATH_STATE_NONE ? Path_moveTo(path, x, y) : Path_lineTo(path, x, y);
}

// Adds the part of the ellipse inscribed in r that runs from the direction of (sx, sy) to that of
// (ex, ey), both seen from the centre, turning from +x towards +y. An open subpath is joined to
// the arc's start by a line. The work is done on a circle, with the shorter axis stretched, and
// results are squeezed back by bx and by.
int Path_addArc(Path *path, const Rect *r, int32_t sx, int32_t sy, int32_t ex, int32_t ey)
{
    const int32_t rx = int32_t((int64_t(r->x1) - r->x0) / 2), ry = int32_t((int64_t(r->y1) - r->y0) / 2);
    const int32_t cx = int32_t((int64_t(r->x0) + r->x1) / 2), cy = int32_t((int64_t(r->y0) + r->y1) / 2);
    // A flat bounding box has no ellipse to follow: the same two lines as a degenerate arc.
    if ((sx == cx && sy == cy) || (ex == cx && ey == cy) || rx <= 0 || ry <= 0) {
        int e = lineOrMove(path, sx, sy);
        return e ? e : Path_lineTo(path, ex, ey);
    }
    // For a box of 200 by 100, rx is 100 and ry 50, so ys is 2 and the circle has radius 100.
    double xs = 1.0, ys = 1.0;
    if (ry < rx)
        ys = double(rx) / ry;
    else
        xs = double(ry) / rx;
    const int32_t R = rx > ry ? rx : ry;
    Point s0{int32_t((double(sx) - cx) * xs), int32_t((double(sy) - cy) * ys)};
    Point e0{int32_t((double(ex) - cx) * xs), int32_t((double(ey) - cy) * ys)};
    Point S, E;
    // The given points need not lie on the ellipse: they supply directions, and these calls put S
    // and E on the circle.
    Geom_stepTowards(&S, 0, 0, s0.x, s0.y, R);
    Geom_stepTowards(&E, 0, 0, e0.x, e0.y, R);
    auto bx = [&](double x) { return int32_t(int64_t(x / xs) + cx); };
    auto by = [&](double y) { return int32_t(int64_t(y / ys) + cy); };

    int e = lineOrMove(path, bx(S.x), by(S.y));
    if (e)
        return e;
    const double k = 0.55228475;
    // Draws whole quarters while E is more than a quarter turn ahead of S, which shows as a
    // negative dot product or a cross product that is not positive. If S equals E the cross
    // product stays 0, so all four quarters are drawn and the result is the full ellipse.
    for (int quarter = 0; quarter < 4; ++quarter) {
        const int64_t dot = int64_t(S.x) * E.x + int64_t(S.y) * E.y;
        const int64_t cross = int64_t(S.x) * E.y - int64_t(S.y) * E.x;
        if (!(dot < 0 || cross <= 0))
            break;
        Point Q;
        Geom_rotateQuarter(&Q, 0, 0, S.x, S.y, 1);
        // The control points lie on the tangents at S and Q, k times the radius away.
        e = Path_curveTo(path, bx(S.x + k * -S.y), by(S.y + k * S.x), bx(Q.x - k * -Q.y), by(Q.y - k * Q.x),
                         bx(Q.x), by(Q.y));
        if (e)
            return e;
        S = Q;
    }
    const double cross = double(S.x) * E.y - double(S.y) * E.x;
    // S has arrived at E, and the formula below would divide by zero.
    if (cross == 0)
        return Path_lineTo(path, bx(E.x), by(E.y));
    const double q1 = double(S.x) * S.x + double(S.y) * S.y;
    const double q2 = q1 + double(S.x) * E.x + double(S.y) * E.y;
    // Tangent length for the remaining angle, relative to the radius. For an exact quarter q1, q2
    // and cross all equal the squared radius, giving 4 * (sqrt(2) - 1) / 3 = 0.5523, the k used
    // above.
    const double k2 = 4.0 * (std::sqrt(2.0 * q1 * q2) - q2) / (3.0 * cross);
    return Path_curveTo(path, bx(S.x - k2 * S.y), by(S.y + k2 * S.x), bx(E.x + k2 * E.y), by(E.y - k2 * E.x),
                        bx(E.x), by(E.y));
}

int Path_compact(Path *path)
{
    if (path->state == PATH_STATE_PACKED)
        return 0;
    dropLoneMove(path);
    const int32_t used = int32_t(path->end - path->buffer);
    // Zero words are left alone, as reallocating to size zero need not return a usable block.
    if (used >= 1 && used != path->capacity) {
        const ptrdiff_t move = path->lastMove ? path->lastMove - path->buffer : -1;
        auto *nb = static_cast<int32_t *>(Pal_Mem_realloc(path->buffer, size_t(used) * sizeof(int32_t)));
        // If shrinking fails, the path simply keeps its larger buffer, so the function reports
        // success regardless.
        if (nb) {
            path->buffer = nb;
            path->end = nb + used;
            // A move dropped above leaves its offset equal to used: after a move, a line and a
            // lone move, the offset is 6 and so is used. Such a pointer is cleared.
            path->lastMove = move >= 0 && move < used ? nb + move : nullptr;
            path->capacity = used;
        }
    }
    return 0;
}

// Replaces the word form by the bit form. The old buffer is released after packing has fully
// succeeded, so a failure leaves the path as it was apart from a dropped trailing move.
int Path_pack(Path *path)
{
    if (path->state == PATH_STATE_PACKED)
        return 0;
    dropLoneMove(path);
    // Worst case: every point needs two full words, every opcode byte a word of its own.
    const ptrdiff_t used = path->end - path->buffer;
    const int cap = int(used * 2 + 2);
    // The memory has to be zeroed: an empty path writes no field at all, and its first word then
    // serves as the terminator.
    auto *packed = static_cast<int32_t *>(Pal_Mem_calloc(size_t(cap), sizeof(int32_t)));
    if (!packed)
        return 1;
    BitWriter bw{packed, cap};
    Point running{0, 0};
    const int32_t *w = path->buffer;
    while (w < path->end) {
        const int32_t code = *w & 15;
        const int n = pointCount(code);
        const Point *pts = reinterpret_cast<const Point *>(w + 1);
        uint32_t orBits = 0;
        Point run = running;
        int64_t deltas[6];
        for (int i = 0; i < n; ++i) {
            // Differences are taken modulo 2^32, so points at opposite ends of the range still
            // give a value that fits 32 bits.
            deltas[2 * i] = int32_t(uint32_t(pts[i].x) - uint32_t(run.x));
            deltas[2 * i + 1] = int32_t(uint32_t(pts[i].y) - uint32_t(run.y));
            run = pts[i];
        }
        for (int i = 0; i < 2 * n; ++i) {
            int64_t d = deltas[i];
            // -1 - d gives a negative delta the magnitude bits of its counterpart: -8 counts as 7.
            // A line from (100, 50) to (103, 42) has the deltas 3 and -8, so orBits is 7, the
            // width 4, and the element takes 16 bits instead of 96.
            orBits |= uint32_t(d < 0 ? -1 - d : d);
        }
        const int width = n ? widthFor(orBits) : 0;
        // width / 4 moved into the high nibble is width * 4.
        bw.put(uint32_t(code + width * 4), 8);
        for (int i = 0; i < 2 * n; ++i)
            bw.put(uint32_t(int32_t(deltas[i])), width);
        running = run;
        w += 1 + 2 * n;
    }
    const int words = bw.finish();
    if (bw.overflow) {
        Pal_Mem_free(packed);
        return 1;
    }
    auto *shrunk = static_cast<int32_t *>(Pal_Mem_realloc(packed, size_t(words) * sizeof(int32_t)));
    // If the shrinking fails, the full-size block stays in use and the capacity below says so.
    if (shrunk)
        packed = shrunk;
    Pal_Mem_free(path->buffer);
    path->buffer = packed;
    path->end = packed + words;
    path->capacity = shrunk ? words : cap;
    path->lastMove = nullptr;
    path->state = PATH_STATE_PACKED;
    return 0;
}

// Writes into dst's existing buffer and returns 1 if it is too small, so Path_reserveFor comes
// first. src must be a different path when it is packed, as it is read while dst is written. dst's
// fields are updated at the end, after a complete run.
int Path_unpack(Path *dst, const Path *src)
{
    int32_t *out = dst->buffer;
    int32_t *limit = dst->buffer + dst->capacity;
    int count = 0;
    int r = forEachElement(src, [&](int32_t op, const Point *pts) {
        const int n = pointCount(op);
        if (out + 1 + 2 * n > limit)
            return 1;
        *out++ = op;
        for (int i = 0; i < n; ++i) {
            *out++ = pts[i].x;
            *out++ = pts[i].y;
        }
        ++count;
        return 0;
    });
    if (r)
        return r;
    dst->end = out;
    dst->count = count;
    dst->unitScale = src->unitScale;
    dst->lastMove = nullptr;
    // A line cannot be appended directly after this; Path_transform restores the real state where
    // that matters.
    dst->state = PATH_STATE_NONE;
    return 0;
}

// Returns an independent copy in the same form, packed or not, with no spare capacity, or null if
// memory runs out. The caller releases it with Path_destroy.
Path *Path_copy(const Path *path)
{
    const int32_t used = int32_t(path->end - path->buffer);
    // At least one word is requested, because an allocation of zero bytes may return null and
    // would look like a failure.
    const int32_t words = used > 0 ? used : 1;
    auto *p = static_cast<Path *>(Pal_Mem_malloc(sizeof(Path)));
    if (!p)
        return nullptr;
    p->buffer = static_cast<int32_t *>(Pal_Mem_malloc(size_t(words) * sizeof(int32_t)));
    if (!p->buffer) {
        Pal_Mem_free(p);
        return nullptr;
    }
    std::memcpy(p->buffer, path->buffer, size_t(used) * sizeof(int32_t));
    p->end = p->buffer + used;
    p->lastMove = path->lastMove ? p->buffer + (path->lastMove - path->buffer) : nullptr;
    p->capacity = words;
    p->count = path->count;
    p->unitScale = path->unitScale;
    p->state = path->state;
    return p;
}

// Bytes that Path_copyFlat needs for the header and the words directly behind it.
size_t Path_flatSize(const Path *src)
{
    return sizeof(Path) + size_t(src->end - src->buffer) * sizeof(int32_t);
}

// Puts header and words into one block supplied by the caller, which must hold Path_flatSize bytes
// and be aligned for a Path. The buffer is not an allocation of its own, so the result must not go
// to Path_destroy or to calls that reallocate.
Path *Path_copyFlat(void *block, const Path *src)
{
    auto *p = static_cast<Path *>(block);
    const int32_t used = int32_t(src->end - src->buffer);
    auto *words = reinterpret_cast<int32_t *>(p + 1);
    std::memcpy(words, src->buffer, size_t(used) * sizeof(int32_t));
    *p = *src;
    // The structure assignment brought along src's pointers, so they are redirected into the
    // block.
    p->buffer = words;
    p->end = words + used;
    p->lastMove = src->lastMove ? words + (src->lastMove - src->buffer) : nullptr;
    p->capacity = used;
    return p;
}

// Gives dst room for src's words in unpacked form. When it has to grow, dst is also emptied; when
// the room is there already, its contents stay.
int Path_reserveFor(Path *dst, const Path *src)
{
    int64_t need = src->end - src->buffer;
    if (src->state == PATH_STATE_PACKED)
        need *= 10;
    if (need <= dst->capacity)
        return 0;
    if (need > INT32_MAX / 4)
        return 1;
    auto *nb = static_cast<int32_t *>(Pal_Mem_realloc(dst->buffer, size_t(need) * sizeof(int32_t)));
    if (!nb)
        return 1;
    dst->buffer = nb;
    dst->end = nb;
    dst->lastMove = nullptr;
    dst->capacity = int32_t(need);
    dst->count = 0;
    dst->state = PATH_STATE_NONE;
    return 0;
}

// Maps src into dst, which may be the same path unless src is packed. dst is not grown: too little
// capacity returns 1, so Path_reserveFor comes first. The result is in word form.
int Path_transform(Path *dst, const Path *src, const Matrix *m)
{
    if (src->state == PATH_STATE_PACKED) {
        int r = Path_unpack(dst, src);
        if (r)
            return r;
        // What the last element was, so that appending to the result behaves as on the original.
        int32_t last = PATH_STATE_NONE;
        forEachElement(dst, [&](int32_t op, const Point *) {
            last = stateFor(op);
            return 0;
        });
        dst->state = last;
        // The points are now in dst, so the copy below is skipped and the mapping runs in place.
        src = dst;
    }
    if (dst != src) {
        const ptrdiff_t used = src->end - src->buffer;
        if (used > dst->capacity)
            return 1;
        std::memcpy(dst->buffer, src->buffer, size_t(used) * sizeof(int32_t));
        dst->end = dst->buffer + used;
        dst->lastMove = src->lastMove ? dst->buffer + (src->lastMove - src->buffer) : nullptr;
        dst->count = src->count;
        dst->unitScale = src->unitScale;
        dst->state = src->state;
    }
    int32_t *w = dst->buffer;
    while (w < dst->end) {
        const int n = pointCount(*w);
        auto *pts = reinterpret_cast<Point *>(w + 1);
        // Axis-aligned scales and quarter turns leave out the products that are zero. They floor
        // and wrap just as Matrix_transformPoint does, so all three branches round alike.
        if (m->b == 0 && m->c == 0) {
            for (int i = 0; i < n; ++i)
                pts[i] = Point{int32_t(uint32_t(int32_t((int64_t(m->a) * pts[i].x) >> 16)) + uint32_t(m->tx)),
                               int32_t(uint32_t(int32_t((int64_t(m->d) * pts[i].y) >> 16)) + uint32_t(m->ty))};
        } else if (m->a == 0 && m->d == 0) {
            // Point{...} is complete before it is assigned, so both old coordinates are still
            // there while x and y trade places.
            for (int i = 0; i < n; ++i)
                pts[i] = Point{int32_t(uint32_t(int32_t((int64_t(m->c) * pts[i].y) >> 16)) + uint32_t(m->tx)),
                               int32_t(uint32_t(int32_t((int64_t(m->b) * pts[i].x) >> 16)) + uint32_t(m->ty))};
        } else {
            Matrix_transformPoints(pts, n, pts, m);
        }
        w += 1 + 2 * n;
    }
    return 0;
}

void Path_translate(Path *path, int32_t dx, int32_t dy)
{
    // A packed path is returned unmoved; its words are bit fields, to which an offset cannot be
    // added.
    if (path->state == PATH_STATE_PACKED)
        return;
    int32_t *w = path->buffer;
    while (w < path->end) {
        const int n = pointCount(*w);
        for (int i = 0; i < n; ++i) {
            w[1 + 2 * i] = int32_t(uint32_t(w[1 + 2 * i]) + uint32_t(dx));
            w[2 + 2 * i] = int32_t(uint32_t(w[2 + 2 * i]) + uint32_t(dy));
        }
        w += 1 + 2 * n;
    }
}

int Path_getCurrentPoint(const Path *path, Point *out)
{
    // The range test counts on the states that end in a point lying between PATH_STATE_MOVE and
    // PATH_STATE_CUBIC. After a close there is no current point and the result is 0.
    if (!path || !out || path->state < PATH_STATE_MOVE || path->state > PATH_STATE_CUBIC)
        return 0;
    out->x = path->end[-2];
    out->y = path->end[-1];
    return 1;
}

// Points at the live buffer in whichever form the path is in; an append may move it, so the
// pointer should not be kept across one.
int32_t *Path_getData(const Path *path) { return path->buffer; }

// Counted in 32-bit words, not bytes.
int32_t Path_getDataSize(const Path *path) { return int32_t(path->end - path->buffer); }

int Path_isEmpty(const Path *path) { return path->end == path->buffer || path->count == 0; }

// Calls the table's function for each element with its points, the point before it and the start
// of the open subpath; the latter two are null where there is none. A nonzero result from a
// function stops the walk and is returned.
int Path_walk(const Path *path, const Path_WalkTable *table, void *user)
{
    Point prev{0, 0}, start{0, 0};
    bool havePrev = false, haveStart = false;
    int r = forEachElement(path, [&](int32_t code, const Point *pts) {
        const int kind = code & 15;
        const int n = pointCount(code);
        if (Path_WalkFn fn = table->fn[kind]) {
            int e = fn(pts, user, havePrev ? &prev : nullptr, haveStart ? &start : nullptr);
            if (e)
                return e;
        }
        // prev and start change after the call, so a function sees the situation before its own
        // element, and a close still receives the start it returns to.
        if (n > 0) {
            prev = pts[n - 1];
            havePrev = true;
        }
        if (kind == PATH_CODE_CLOSE)
            haveStart = false;
        else if (kind == PATH_CODE_MOVE) {
            start = pts[0];
            haveStart = true;
        }
        return 0;
    });
    if (r)
        return r;
    // The end function runs only if the last subpath was left open, and gets no points.
    if (haveStart && table->fn[PATH_CODE_END])
        return table->fn[PATH_CODE_END](nullptr, user, havePrev ? &prev : nullptr, &start);
    return 0;
}

// ---- flattening ----

namespace {

Point half(const Point &a, const Point &b)
{
    // The sum is formed in 64 bits because two large coordinates would overflow 32; the shift
    // rounds down.
    return Point{int32_t((int64_t(a.x) + b.x) >> 1), int32_t((int64_t(a.y) + b.y) >> 1)};
}

// Unlike Rect_containsPoint this accepts x1 and y1, since accumulated bounds have their outermost
// points on those sides.
bool insideInclusive(const Rect *r, const Point &p)
{
    return p.x >= r->x0 && p.x <= r->x1 && p.y >= r->y0 && p.y <= r->y1;
}

bool samePoint(const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }

int64_t absl(int64_t v) { return v < 0 ? -v : v; }

// Splits the curve at its middle, recursing into the first half and looping on the second, so
// points come out in order and the recursion is at most kFlattenMaxDepth deep. It reports end
// points of pieces but not the curve's start, which the caller already has.
int flattenQuad(Point p0, Point c, Point p1, Path_PointFn fn, void *user, const Rect *clip, int depth)
{
    for (;;) {
        const Point l = half(p0, c), r = half(c, p1), m = half(l, r);
        // m is the curve's middle and lies halfway between c and the middle of the chord, so this
        // is also how far the curve bows out. (0,0), (100,200), (200,0) gives 100 and is split;
        // its first half, with control point (50,100), gives 25 and is flat.
        const int64_t dist = absl(int64_t(c.x) - m.x) + absl(int64_t(c.y) - m.y);
        // With a clip, a control point inside it is enough: the curve stays within the triangle of
        // its points, so it cannot leave a clip that holds the end points too.
        bool flat = clip ? (insideInclusive(clip, c) || dist < 41) : dist <= 40;
        if (flat || depth >= kFlattenMaxDepth) {
            if (!samePoint(p1, p0))
                return fn(&p1, user);
            return 0;
        }
        int e = flattenQuad(p0, l, m, fn, user, clip, depth + 1);
        if (e)
            return e;
        p0 = m;
        c = r;
        ++depth;
    }
}

bool cubicIsFlat(const Point &p0, const Point &c1, const Point &c2, const Point &p1)
{
    const int64_t dx = int64_t(p0.x) - p1.x, dy = int64_t(p0.y) - p1.y;
    const int64_t e1x = int64_t(p0.x) - c1.x, e1y = int64_t(c1.y) - p0.y;
    const int64_t e2x = int64_t(c2.x) - p1.x, e2y = int64_t(p1.y) - c2.y;
    // A piece with larger differences is reported as not flat and gets halved, which also keeps
    // the products below small.
    for (int64_t v : {dx, dy, e1x, e1y, e2x, e2y})
        if (v < -16384 || v > 16383)
            return false;
    const int64_t chord = absl(dx) + absl(dy);
    // Each sum is the cross product of the chord and a control arm, that is, chord length times
    // the control point's distance from the chord. For a chord of 1000 along x, a distance of 64
    // gives 64000 >> 6 = 1000 and passes, while 65 gives 1015 and fails.
    return (absl(e1y * dx + e1x * dy) >> 6) <= chord && (absl(e2y * dx + e2x * dy) >> 6) <= chord;
}

int flattenCubic(Point p0, Point c1, Point c2, Point p1, Path_PointFn fn, void *user, const Rect *clip, int depth)
{
    for (;;) {
        const bool clipFlat = clip && insideInclusive(clip, c1) && insideInclusive(clip, c2);
        if (clipFlat || cubicIsFlat(p0, c1, c2, p1) || depth >= kFlattenMaxDepth) {
            // With a clip, pieces of zero length are left out; without one, the end point of every
            // piece is reported, even if it repeats the last.
            if (clip && samePoint(p0, p1))
                return 0;
            return fn(&p1, user);
        }
        const Point l1 = half(p0, c1), m = half(c1, c2), r2 = half(c2, p1);
        const Point l2 = half(l1, m), r1 = half(m, r2), mid = half(l2, r1);
        int e = flattenCubic(p0, l1, l2, mid, fn, user, clip, depth + 1);
        if (e)
            return e;
        p0 = mid;
        c1 = r1;
        c2 = r2;
        ++depth;
    }
}

} // namespace

int Path_flattenQuadratic(const Point pts[3], Path_PointFn fn, void *user, const Rect *clip)
{
    return flattenQuad(pts[0], pts[1], pts[2], fn, user, clip, 0);
}

int Path_flattenCubic(const Point pts[4], Path_PointFn fn, void *user, const Rect *clip)
{
    return flattenCubic(pts[0], pts[1], pts[2], pts[3], fn, user, clip, 0);
}

// ---- bounds ----

namespace {

// State handed through the user pointer of both bounds walks: a matrix, null for none, the
// rectangle being widened, and whether a second walk is needed.
struct BoundsWalk {
    const Matrix *m;
    Rect *bounds;
    bool sawCurve = false;
};

Point mapped(const BoundsWalk *b, const Point &p)
{
    Point o = p;
    if (b->m)
        Matrix_transformPoint(&o, p.x, p.y, b->m);
    return o;
}

int includeFirst(const Point *pts, void *user, const Point *, const Point *)
{
    auto *b = static_cast<BoundsWalk *>(user);
    Point p = mapped(b, pts[0]);
    Rect_includePoint(b->bounds, p.x, p.y);
    return 0;
}

// In the first walk a curve contributes its end point alone, as its control points may lie well
// outside the curve.
template <int N> int includeCurveEnd(const Point *pts, void *user, const Point *, const Point *)
{
    auto *b = static_cast<BoundsWalk *>(user);
    Point p = mapped(b, pts[N - 1]);
    Rect_includePoint(b->bounds, p.x, p.y);
    b->sawCurve = true;
    return 0;
}

int includeFlatPoint(const Point *p, void *user)
{
    Rect *r = static_cast<Rect *>(user);
    Rect_includePoint(r, p->x, p->y);
    return 0;
}

// Second walk: widens the bounds by the inner part of one curve. Points are mapped before
// flattening, so the flatness limit applies in the target space.
template <int N> int includeCurve(const Point *pts, void *user, const Point *prev, const Point *)
{
    auto *b = static_cast<BoundsWalk *>(user);
    if (!prev)
        return 0;
    Point c[4];
    c[0] = mapped(b, *prev);
    for (int i = 0; i < N; ++i)
        c[i + 1] = mapped(b, pts[i]);
    bool inside = true;
    for (int i = 1; i < N; ++i)
        inside = inside && Rect_containsPoint(b->bounds, c[i].x, c[i].y);
    // Both end points are in the bounds from the first walk, so with the control points inside as
    // well the curve cannot stick out.
    if (inside)
        return 0;
    // Two copies are needed: clip stays fixed while the curve is split, and acc takes in the
    // points.
    Rect clip = *b->bounds;
    Rect acc = *b->bounds;
    int e = N == 2 ? Path_flattenQuadratic(c, includeFlatPoint, &acc, &clip)
                   : Path_flattenCubic(c, includeFlatPoint, &acc, &clip);
    *b->bounds = acc;
    return e;
}

} // namespace

// Measures the path after mapping by m. The first walk collects end points, and the second looks
// at curves alone, against bounds that are already as wide as the end points make them, so many
// need no flattening. A path without points leaves Rect_emptyBounds in *out and returns 0.
int Path_getTransformedBounds(Engine_Context *, const Path *path, const Matrix *m, Rect *out)
{
    *out = Rect_emptyBounds;
    BoundsWalk b{m, out};
    // Zero-initialised rather than set up by Path_WalkTable_init, so codes without a function here
    // are passed over and not reported as errors.
    Path_WalkTable first{};
    first.fn[PATH_CODE_MOVE] = includeFirst;
    first.fn[PATH_CODE_LINE] = includeFirst;
    first.fn[PATH_CODE_HIDDEN_LINE] = includeFirst;
    first.fn[PATH_CODE_QUAD] = includeCurveEnd<2>;
    first.fn[PATH_CODE_CUBIC] = includeCurveEnd<3>;
    int e = Path_walk(path, &first, &b);
    if (e || !b.sawCurve)
        return e;
    Path_WalkTable second{};
    second.fn[PATH_CODE_QUAD] = includeCurve<2>;
    second.fn[PATH_CODE_CUBIC] = includeCurve<3>;
    return Path_walk(path, &second, &b);
}

int Path_getBounds(Engine_Context *ctx, const Path *path, Rect *out)
{
    // A null matrix makes mapped() return points unchanged.
    return Path_getTransformedBounds(ctx, path, nullptr, out);
}
