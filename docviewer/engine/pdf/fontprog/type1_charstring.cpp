// Type 1 charstrings into path-code outlines, decrypted as they are read. Hints and accented
// characters are ignored; flex is drawn from the collected points without the font's
// OtherSubrs. Nesting, the operator count and every value stay bounded.
#include "type1_font.h"

#include "glyph_outline.h"
#include "pal_mem.h"

#include <cstring>

namespace {

// KEY is the starting value of the charstring cipher. STACK has room for a whole flex sequence:
// seven points of two values, three closing values and the subroutine number make 18.
enum { STACK = 24, MAX_DEPTH = 20, MAX_OPERATORS = 100000, KEY = 4330 };

// State of one glyph's run, shared by the glyph program and every subroutine it calls, so
// operands, position, flex and the operator count carry across calls. Only the cipher key and read
// position belong to a single Type1_execute.
struct Type1State {
    int32_t stack[STACK + 1]; /* one more: the value pop exposes */
    int32_t count;
    GlyphOutline *outline;
    const Type1Program *subrs;
    int32_t subrCount;
    // The current point; hsbw and sbw set it without drawing.
    int32_t x, y;
    int32_t bearing, width;
    int32_t bearingSet, widthSet;
    int32_t lenIV;
    int32_t depth;
    // While set, movetos leave their values on the stack instead of drawing.
    int32_t flex;
    // The point the outline has reached, since it takes deltas. After hsbw with bearing 50, a move
    // by 10 20 makes x 60, and the outline receives 60 20 because lastX is still 0.
    int32_t lastX, lastY;
    int32_t operators;
};

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

int pointTo(Type1State *s, int64_t x, int64_t y, int kind)
{
    s->x = clamp32(x);
    s->y = clamp32(y);
    // Deltas come from the clamped position, so lastX and lastY match the state even when a font's
    // numbers overflow.
    const int32_t dx = clamp32(int64_t(s->x) - s->lastX), dy = clamp32(int64_t(s->y) - s->lastY);
    s->lastX = s->x;
    s->lastY = s->y;
    return kind ? GlyphOutline_lineTo(s->outline, dx, dy) : GlyphOutline_moveTo(s->outline, dx, dy);
}

int Type1_moveTo(Type1State *s, int64_t x, int64_t y) { return pointTo(s, x, y, 0); }
int Type1_lineTo(Type1State *s, int64_t x, int64_t y) { return pointTo(s, x, y, 1); }

int Type1_curveTo(Type1State *s, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3)
{
    // Sums are made in 64 bits, because six 32-bit deltas from a font may overflow 32. Each is
    // clamped only when handed on.
    const int64_t x1 = int64_t(s->x) + dx1, y1 = int64_t(s->y) + dy1;
    const int64_t x2 = x1 + dx2, y2 = y1 + dy2, x3 = x2 + dx3, y3 = y2 + dy3;
    // The first delta starts from lastX and lastY, so it includes any shift of the current point
    // that was not drawn. The other two are relative to the point before them.
    const int r = GlyphOutline_curveTo(s->outline, clamp32(x1 - s->lastX), clamp32(y1 - s->lastY),
                                       clamp32(x2 - x1), clamp32(y2 - y1), clamp32(x3 - x2), clamp32(y3 - y2));
    s->x = s->lastX = clamp32(x3);
    s->y = s->lastY = clamp32(y3);
    return r;
}

int Type1_execute(Type1State *s, const uint8_t *bytes, size_t length);

// Runs the subroutine whose number is on top of the stack. During flex, numbers 0 and 2 are
// handled here and the font's own subroutines are not entered.
int callSubr(Type1State *s)
{
    if (s->count < 1)
        return T1CS_ERR_ARGUMENTS;
    const int32_t n = s->stack[--s->count];
    int32_t *a = s->stack;
    if (s->flex && n == 2)
        return 0; // a flex point: its values stay collected
    if (s->flex && n == 0) {
        // Seven points make 14 values; the flex height and the absolute end point that follow make
        // 17. The last three are not used.
        if (s->count < 17)
            return T1CS_ERR_ARGUMENTS;
        const int32_t *v = a + s->count - 17;
        // v[0] and v[1] lead to the flex reference point and v[2] and v[3] go on from it to the
        // first control point, so the two are added: 10 0 then 5 3 gives 15 3.
        int r = Type1_curveTo(s, clamp32(int64_t(v[0]) + v[2]), clamp32(int64_t(v[1]) + v[3]), v[4], v[5], v[6], v[7]);
        if (!r)
            r = Type1_curveTo(s, v[8], v[9], v[10], v[11], v[12], v[13]);
        s->count = 0;
        s->flex = 0;
        return r;
    }
    if (n < 0 || n >= s->subrCount || !s->subrs[n].bytes || !s->subrs[n].length)
        return T1CS_ERR_SUBR;
    // The glyph program runs at depth 0. The limit keeps a subroutine that calls itself from
    // exhausting the native stack.
    if (s->depth >= MAX_DEPTH)
        return T1CS_ERR_NESTING;
    s->depth++;
    const int r = Type1_execute(s, s->subrs[n].bytes, s->subrs[n].length);
    s->depth--;
    return r;
}

// Interprets one encrypted program until return, an error or the end of its bytes, which counts as
// success. It calls itself through callSubr.
int Type1_execute(Type1State *s, const uint8_t *bytes, size_t length)
{
    if (s->lenIV > 0 && length < size_t(s->lenIV))
        return T1CS_ERR_SYNTAX;
    // Each program is encrypted separately, so the key restarts here, and being local it survives
    // nested calls.
    uint16_t key = KEY;
    size_t i = 0;
    auto next = [&](uint8_t *out) {
        if (i >= length)
            return false;
        const uint8_t c = bytes[i++];
        *out = uint8_t(c ^ (key >> 8));
        // The key advances on the cipher byte, not the plain one, modulo 65536. Every byte
        // therefore has to pass through here in order, including the lenIV bytes that are thrown
        // away.
        key = uint16_t((c + key) * 52845u + 22719u);
        return true;
    };
    uint8_t b;
    for (int32_t k = 0; k < s->lenIV; k++)
        next(&b);
    while (next(&b)) {
        // Numbers count too, and the total is shared with subroutines: nesting alone would not
        // bound the work when each level calls the next several times.
        if (++s->operators > MAX_OPERATORS)
            return T1CS_ERR_BUDGET;
        int32_t *a = s->stack;
        const int32_t n = s->count;
        if (b >= 32) {
            int32_t v;
            uint8_t c1, c2, c3, c4;
            if (b <= 246) {
                v = int32_t(b) - 139;
            } else if (b <= 254) {
                if (!next(&c1))
                    return T1CS_ERR_SYNTAX;
                // Two-byte numbers cover 108 to 1131 and their negatives: 248 44 gives 1 * 256 +
                // 44 + 108 = 408, and 251 10 gives -118.
                const int32_t w = int32_t(b < 251 ? b - 247 : b - 251) * 256 + c1 + 108;
                v = b < 251 ? w : -w;
            } else {
                if (!next(&c1) || !next(&c2) || !next(&c3) || !next(&c4))
                    return T1CS_ERR_SYNTAX;
                v = int32_t(uint32_t(c1) << 24 | uint32_t(c2) << 16 | uint32_t(c3) << 8 | c4);
            }
            if (s->count >= STACK)
                return T1CS_ERR_SYNTAX;
            a[s->count++] = v;
            continue;
        }
        int r = 0;
        // Checks against the count at the start of the operator. Operands are then taken from the
        // top of the stack, so extra values below them do no harm.
        auto need = [&](int32_t k) { return n < k ? T1CS_ERR_ARGUMENTS : 0; };
        switch (b) {
        // Hints and endchar just drop their operands; 15 leaves the stack alone.
        case 1: case 3: case 14: case 15:
            if (b != 15)
                s->count = 0;
            break;
        case 4: // vmoveto
            if ((r = need(1)) != 0)
                return r;
            if (s->flex) {
                // A flex point needs both coordinates, so a zero x is slipped in under the y: 7
                // becomes 0 7.
                if (s->count >= STACK)
                    return T1CS_ERR_SYNTAX;
                a[n] = a[n - 1];
                a[n - 1] = 0;
                s->count++;
                break;
            }
            r = Type1_moveTo(s, s->x, int64_t(s->y) + a[n - 1]);
            s->count = 0;
            break;
        case 22: // hmoveto
            if ((r = need(1)) != 0)
                return r;
            if (s->flex) {
                if (s->count >= STACK)
                    return T1CS_ERR_SYNTAX;
                a[s->count++] = 0;
                break;
            }
            r = Type1_moveTo(s, int64_t(s->x) + a[n - 1], s->y);
            s->count = 0;
            break;
        case 21: // rmoveto
            if ((r = need(2)) != 0)
                return r;
            if (s->flex)
                break;
            r = Type1_moveTo(s, int64_t(s->x) + a[n - 2], int64_t(s->y) + a[n - 1]);
            s->count = 0;
            break;
        case 5:
            if ((r = need(2)) != 0)
                return r;
            r = Type1_lineTo(s, int64_t(s->x) + a[n - 2], int64_t(s->y) + a[n - 1]);
            s->count = 0;
            break;
        case 6: case 7:
            if ((r = need(1)) != 0)
                return r;
            r = b == 6 ? Type1_lineTo(s, int64_t(s->x) + a[n - 1], s->y)
                       : Type1_lineTo(s, s->x, int64_t(s->y) + a[n - 1]);
            s->count = 0;
            break;
        case 8:
            if ((r = need(6)) != 0)
                return r;
            r = Type1_curveTo(s, a[n - 6], a[n - 5], a[n - 4], a[n - 3], a[n - 2], a[n - 1]);
            s->count = 0;
            break;
        case 30:
            if ((r = need(4)) != 0)
                return r;
            r = Type1_curveTo(s, 0, a[n - 4], a[n - 3], a[n - 2], a[n - 1], 0);
            s->count = 0;
            break;
        case 31:
            if ((r = need(4)) != 0)
                return r;
            r = Type1_curveTo(s, a[n - 4], 0, a[n - 3], a[n - 2], 0, a[n - 1]);
            s->count = 0;
            break;
        case 9:
            // The current point is not changed, so the next relative move counts from the last
            // point drawn.
            r = GlyphOutline_closePath(s->outline);
            s->count = 0;
            break;
        case 10:
            r = callSubr(s);
            break;
        case 11:
            // Only a subroutine has a caller to return to.
            if (s->depth == 0)
                return T1CS_ERR_RETURN;
            return 0;
        case 13: // hsbw
            if ((r = need(2)) != 0)
                return r;
            s->bearing = a[n - 2];
            s->width = a[n - 1];
            s->bearingSet = s->widthSet = 1;
            // The glyph's origin is its left side bearing point. Nothing is drawn until the first
            // move.
            s->x = a[n - 2];
            s->y = 0;
            s->count = 0;
            break;
        case 12: {
            uint8_t op;
            if (!next(&op))
                return T1CS_ERR_SYNTAX;
            switch (op) {
            case 0: case 1: case 2: case 6:
                s->count = 0;
                break;
            case 7: // sbw
                if ((r = need(4)) != 0)
                    return r;
                s->bearing = a[n - 4];
                // The operands are bearing x, bearing y, width x and width y; the last is ignored.
                s->width = a[n - 2];
                s->bearingSet = s->widthSet = 1;
                s->x = a[n - 4];
                s->y = a[n - 3];
                s->count = 0;
                break;
            case 12: // div
                if ((r = need(2)) != 0)
                    return r;
                if (a[n - 1] == 0)
                    return T1CS_ERR_ARGUMENTS;
                // Division truncates: 7 2 div leaves 3. The 64-bit quotient matters for INT32_MIN
                // / -1, which is clamped to INT32_MAX.
                a[n - 2] = clamp32(int64_t(a[n - 2]) / a[n - 1]);
                s->count--;
                break;
            case 16: { // callothersubr
                if ((r = need(2)) != 0)
                    return r;
                const int32_t m = a[n - 1], k = a[n - 2];
                if (k < 0 || k > n - 2)
                    return T1CS_ERR_ARGUMENTS;
                // The arguments are dropped by lowering the count only. They stay in the array,
                // where a following pop brings them back.
                s->count = n - 2 - k;
                // These belong to flex, which callSubr finishes before the font's subroutines
                // reach them; calling them directly is refused.
                if (m == 0 || m == 2)
                    return T1CS_ERR_OTHERSUBR;
                // Number 3 is hint replacement. With 5 1 3 on the stack the count falls to 0 and
                // slot 0 becomes 3, so pop then callsubr runs subroutine 3 in place of 5.
                if (m == 1)
                    s->flex = 1;
                else if (m == 3)
                    a[s->count] = 3;
                break;
            }
            case 17: // pop
                if (s->count >= STACK)
                    return T1CS_ERR_SYNTAX;
                s->count++;
                break;
            case 33:
                break;
            default:
                return T1CS_ERR_SYNTAX;
            }
            break;
        }
        default:
            return T1CS_ERR_SYNTAX;
        }
        if (r)
            return r;
    }
    return 0;
}

} // namespace

// Runs one glyph program. bearing and width are written even on failure, as zeros if never set.
// The outline stays the caller's and may be partly drawn after an error.
int Type1_run(GlyphOutline *outline, const Type1Program *subrs, int32_t subrCount, const uint8_t *bytes,
              size_t length, int32_t lenIV, int32_t *bearing, int32_t *width)
{
    Type1State s;
    memset(&s, 0, sizeof s);
    s.outline = outline;
    s.subrs = subrs;
    s.subrCount = subrCount;
    s.lenIV = lenIV;
    const int r = Type1_execute(&s, bytes, length);
    *bearing = s.bearing;
    *width = s.width;
    if (r)
        return r;
    if (!s.bearingSet)
        return T1CS_ERR_NO_BEARING;
    return s.widthSet ? 0 : T1CS_ERR_NO_WIDTH;
}
