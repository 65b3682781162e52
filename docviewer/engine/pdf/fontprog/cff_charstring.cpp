// Type 2 charstrings into path-code outlines. Arithmetic is on 32-bit integers as the fonts'
// own hinting-free drawing needs; every value is kept inside that range so hostile programs
// cannot overflow it, subroutine calls nest at most ten deep and a glyph runs a bounded number
// of operators.
#include "cff_font.h"

#include "glyph_outline.h"
#include "pdf_encodings_data.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Interprets a glyph's charstring on a small operand stack and emits the moves, lines and curves
// it draws. Type2_run sets up one state; Type2_execute decodes bytes into it, pushing numbers and
// carrying out operators, with escaped taking the two-byte ones and callSubr re-entering
// Type2_execute for a subroutine. That state, with its stack, current point, hint count and
// operator budget, is shared by all nesting levels. Drawing operators go through pointTo or
// Type2_curveTo, which apply the font's matrix before the outline sees a point. Any non-zero code
// ends the run at once.
enum { STACK = 48, TRANSIENT = 32, MAX_DEPTH = 10, MAX_OPERATORS = 100000 };

struct Type2State {
    int32_t stack[STACK];
    // Zeroed at the start of each glyph, so a get before any put yields 0.
    int32_t transient[TRANSIENT];
    int32_t count;
    GlyphOutline *outline;
    const CffFdInfo *fd;
    int32_t depth;
    // The current point in the charstring's own units, before the matrix; lastX and lastY below
    // hold the last point after it. The two must not be mixed.
    int32_t x, y;
    int32_t width;
    int32_t widthSeen;
    // Stem hints declared so far. They are not drawn, but their number gives the length of the
    // mask bytes after hintmask and cntrmask.
    int32_t hints;
    int32_t lastX, lastY;
    int32_t operators;
    int32_t ended;
};

int32_t clamp32(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so both are caught
// first. 2147483520 is the largest float below 2^31.
int32_t toInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483520.0f)
        return INT32_MIN;
    return int32_t(v);
}

void transform(const Type2State *s, int32_t x, int32_t y, int32_t *X, int32_t *Y)
{
    const float *m = s->fd->matrix;
    *X = toInt(float(x) * m[0] + float(y) * m[2] + m[4]);
    *Y = toInt(float(x) * m[1] + float(y) * m[3] + m[5]);
}

// A move (a new contour) or a line by (dx, dy) from the current point: the absolute point is
// transformed and the outline gets its distance from the last point handed over.
int pointTo(Type2State *s, int32_t dx, int32_t dy, bool move)
{
    // The sum is kept untransformed and the offset is taken between whole transformed points, so
    // rounding does not build up. With a matrix that halves, three steps of 1 give X = 0, 1, 1 and
    // offsets 0, 1, 0, ending at 1; halving each step alone would truncate to 0 every time.
    s->x = clamp32(int64_t(s->x) + dx);
    s->y = clamp32(int64_t(s->y) + dy);
    int32_t X, Y;
    transform(s, s->x, s->y, &X, &Y);
    const int32_t ox = clamp32(int64_t(X) - s->lastX), oy = clamp32(int64_t(Y) - s->lastY);
    s->lastX = X;
    s->lastY = Y;
    return move ? GlyphOutline_moveTo(s->outline, ox, oy) : GlyphOutline_lineTo(s->outline, ox, oy);
}

int Type2_moveTo(Type2State *s, int32_t dx, int32_t dy) { return pointTo(s, dx, dy, true); }
int Type2_lineTo(Type2State *s, int32_t dx, int32_t dy) { return pointTo(s, dx, dy, false); }

// A curve given by three relative control points.
int Type2_curveTo(Type2State *s, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3)
{
    int32_t P[3][2];
    int32_t d[3][2] = {{dx1, dy1}, {dx2, dy2}, {dx3, dy3}};
    for (int i = 0; i < 3; i++) {
        s->x = clamp32(int64_t(s->x) + d[i][0]);
        s->y = clamp32(int64_t(s->y) + d[i][1]);
        transform(s, s->x, s->y, &P[i][0], &P[i][1]);
    }
    // The first offset is from the last point handed over, the other two each from the control
    // point before, all measured after the matrix.
    const int r = GlyphOutline_curveTo(
        s->outline, clamp32(int64_t(P[0][0]) - s->lastX), clamp32(int64_t(P[0][1]) - s->lastY),
        clamp32(int64_t(P[1][0]) - P[0][0]), clamp32(int64_t(P[1][1]) - P[0][1]), clamp32(int64_t(P[2][0]) - P[1][0]),
        clamp32(int64_t(P[2][1]) - P[1][1]));
    s->lastX = P[2][0];
    s->lastY = P[2][1];
    return r;
}

// The first stack-clearing operator with one argument more than it takes gives the width.
void checkWidth(Type2State *s, bool extra)
{
    if (s->widthSeen)
        return;
    // Set even when no extra argument is there, so that a later operator's odd count is not taken
    // for a width.
    s->widthSeen = 1;
    if (extra && s->count > 0) {
        s->width = clamp32(int64_t(s->fd->nominalWidthX) + s->stack[0]);
        // Moves the real arguments down to index 0. For hmoveto with 50 100 the width becomes
        // nominalWidthX + 50 and 100 stays as the move. The count shrinks, so callers must read
        // s->count again afterwards.
        memmove(s->stack, s->stack + 1, sizeof(int32_t) * size_t(s->count - 1));
        s->count--;
    }
}

// Subroutine numbers are stored offset by this, so that the short number encodings reach more of
// them: with 100 subroutines the operand -107 means number 0.
int32_t bias(int32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

int push(Type2State *s, int32_t v)
{
    if (s->count >= STACK)
        return T2_ERR_OPERATOR;
    s->stack[s->count++] = v;
    return 0;
}

// The alternating curves of vhcurveto (vertical first) and hvcurveto.
int alternatingCurves(Type2State *s, bool horizontal)
{
    // Each curve takes four arguments and starts along the axis on which the one before ended. A
    // single argument left over bends the end of the last curve off its axis: with n = 9 the
    // second curve uses a[4] to a[7] and a[8].
    const int32_t *a = s->stack;
    const int32_t n = s->count;
    if (n < 4 || (n % 4 != 0 && n % 4 != 1))
        return T2_ERR_ARGUMENTS;
    int r = 0;
    for (int32_t i = 0; i + 4 <= n && !r; i += 4) {
        const bool last = i + 8 > n;
        const int32_t extra = last && n % 4 == 1 ? a[n - 1] : 0;
        if (horizontal)
            r = Type2_curveTo(s, a[i], 0, a[i + 1], a[i + 2], extra, a[i + 3]);
        else
            r = Type2_curveTo(s, 0, a[i], a[i + 1], a[i + 2], a[i + 3], extra);
        horizontal = !horizontal;
    }
    return r;
}

int Type2_execute(Type2State *s, const uint8_t *p, size_t length);

// Pops the subroutine number and runs the subroutine on the same state, so it finds the caller's
// remaining operands and leaves its own results for the caller.
int callSubr(Type2State *s, const CffSubrs *subrs)
{
    if (s->count < 1)
        return T2_ERR_ARGUMENTS;
    if (!subrs)
        return T2_ERR_SUBR;
    const int64_t n = int64_t(s->stack[--s->count]) + bias(subrs->count);
    if (n < 0 || n >= subrs->count)
        return T2_ERR_SUBR;
    // Entry n + 1 marks the end of subroutine n, so the start table needs count + 1 entries.
    const uint32_t start = subrs->start[n], end = subrs->start[n + 1];
    if (end <= start)
        return T2_ERR_SUBR;
    if (s->depth >= MAX_DEPTH)
        return T2_ERR_SUBR;
    s->depth++;
    const int r = Type2_execute(s, subrs->data + start, end - start);
    s->depth--;
    return r;
}

// Carries out the operators that follow an escape byte of 12. The arithmetic ones replace their
// operands with the result on top of the stack; the flex ones draw two curves and clear it.
int escaped(Type2State *s, int op)
{
    int32_t *a = s->stack;
    const int32_t n = s->count;
    auto need = [&](int32_t k) { return n < k ? T2_ERR_ARGUMENTS : 0; };
    int r = 0;
    switch (op) {
    case 0: // dotsection
        s->count = 0;
        return 0;
    case 3: // and
    case 4: // or
    case 10: // add
    case 11: // sub
    case 12: // div
    case 15: // eq
    case 24: { // mul
        if ((r = need(2)) != 0)
            return r;
        // Widened to 64 bits so that no sum, product or quotient of two 32-bit values overflows
        // before the clamp; the lowest integer divided by -1 is such a case. Division drops the
        // fraction: -7 by 2 gives -3.
        const int64_t u = a[n - 2], v = a[n - 1];
        int64_t w = 0;
        switch (op) {
        case 3: w = u && v; break;
        case 4: w = u || v; break;
        case 10: w = u + v; break;
        case 11: w = u - v; break;
        case 12:
            if (v == 0)
                return T2_ERR_ARGUMENTS;
            w = u / v;
            break;
        case 15: w = u == v; break;
        default: w = u * v; break;
        }
        a[n - 2] = clamp32(w);
        s->count--;
        return 0;
    }
    case 5: // not
    case 9: // abs
    case 14: // neg
    case 26: // sqrt
        if ((r = need(1)) != 0)
            return r;
        if (op == 5)
            a[n - 1] = a[n - 1] == 0;
        else if (op == 9)
            a[n - 1] = clamp32(std::llabs(int64_t(a[n - 1])));
        else if (op == 14)
            a[n - 1] = clamp32(-int64_t(a[n - 1]));
        else if (a[n - 1] < 0)
            return T2_ERR_ARGUMENTS;
        else
            a[n - 1] = int32_t(std::sqrt(double(a[n - 1])));
        return 0;
    case 18: // drop
        if ((r = need(1)) != 0)
            return r;
        s->count--;
        return 0;
    case 20: // put
        if ((r = need(2)) != 0)
            return r;
        if (a[n - 1] < 0 || a[n - 1] >= TRANSIENT)
            return T2_ERR_TRANSIENT;
        s->transient[a[n - 1]] = a[n - 2];
        s->count -= 2;
        return 0;
    case 21: // get
        if ((r = need(1)) != 0)
            return r;
        if (a[n - 1] < 0 || a[n - 1] >= TRANSIENT)
            return T2_ERR_TRANSIENT;
        a[n - 1] = s->transient[a[n - 1]];
        return 0;
    case 22: // ifelse
        if ((r = need(4)) != 0)
            return r;
        // Of the four operands the first is kept if the third is not above the fourth, else the
        // second: 10 20 1 2 leaves 10.
        a[n - 4] = a[n - 2] <= a[n - 1] ? a[n - 4] : a[n - 3];
        s->count -= 3;
        return 0;
    case 23: // random
        // Not random at all: it pushes 1, so a glyph draws the same each time. The test ahead of
        // push gives a full stack its own code instead of push's T2_ERR_OPERATOR.
        return s->count >= STACK ? T2_ERR_STACK_FULL : push(s, 1);
    case 27: // dup
        if ((r = need(1)) != 0)
            return r;
        return s->count >= STACK ? T2_ERR_STACK_FULL : push(s, a[n - 1]);
    case 28: { // exch
        if ((r = need(2)) != 0)
            return r;
        const int32_t t = a[n - 1];
        a[n - 1] = a[n - 2];
        a[n - 2] = t;
        return 0;
    }
    case 29: { // index
        if ((r = need(1)) != 0)
            return r;
        // A negative index copies the element just below it, and one that is too large is cut to
        // the bottom of the stack.
        int32_t i = a[n - 1] < 0 ? 0 : a[n - 1];
        if (i > n - 2)
            i = n - 2;
        if (n < 2)
            return T2_ERR_ARGUMENTS;
        a[n - 1] = a[n - 2 - i];
        return 0;
    }
    case 30: { // roll
        if ((r = need(2)) != 0)
            return r;
        const int32_t count = a[n - 2], j = a[n - 1];
        if (count < 0)
            return T2_ERR_ROLL;
        // The two operands on top are not part of what is rolled, hence n - 2.
        if (count > n - 2)
            return T2_ERR_ARGUMENTS;
        s->count -= 2;
        if (count > 0) {
            int32_t *base = a + s->count - count;
            int32_t tmp[STACK];
            // Brings any j into 0 to count - 1, as % keeps the sign of a negative one. For count
            // 3, j = 1 turns a b c into c a b, while j = -1 becomes a shift of 2 and gives b c a.
            const int32_t shift = int32_t(((int64_t(j) % count) + count) % count);
            for (int32_t i = 0; i < count; i++)
                tmp[(i + shift) % count] = base[i];
            memcpy(base, tmp, sizeof(int32_t) * size_t(count));
        }
        return 0;
    }
    case 34: // hflex
        if (n != 7)
            return T2_ERR_ARGUMENTS;
        // Only one height is given: the second curve takes back a[2], so the flex ends at the
        // height where it began.
        if ((r = Type2_curveTo(s, a[0], 0, a[1], a[2], a[3], 0)) == 0)
            r = Type2_curveTo(s, a[4], 0, a[5], clamp32(-int64_t(a[2])), a[6], 0);
        s->count = 0;
        return r;
    case 35: // flex
        if (n != 13)
            return T2_ERR_ARGUMENTS;
        // The thirteenth argument, the flex depth, is required but not used: both curves are
        // always drawn.
        if ((r = Type2_curveTo(s, a[0], a[1], a[2], a[3], a[4], a[5])) == 0)
            r = Type2_curveTo(s, a[6], a[7], a[8], a[9], a[10], a[11]);
        s->count = 0;
        return r;
    case 36: { // hflex1
        if (n != 9)
            return T2_ERR_ARGUMENTS;
        // Saved because the last point must return to this height. From y0 = 10 with dy 5 and 3
        // the first curve ends at 18; with a[7] = -2 the last step is 10 - 16 = -6.
        const int32_t y0 = s->y;
        if ((r = Type2_curveTo(s, a[0], a[1], a[2], a[3], a[4], 0)) == 0)
            r = Type2_curveTo(s, a[5], 0, a[6], a[7], a[8], clamp32(int64_t(y0) - (int64_t(s->y) + a[7])));
        s->count = 0;
        return r;
    }
    case 37: { // flex1
        if (n != 11)
            return T2_ERR_ARGUMENTS;
        // The sum of the first five offsets decides the main direction. The final argument moves
        // along that axis, and the other coordinate returns to its starting value.
        int64_t dx = 0, dy = 0;
        for (int i = 0; i < 10; i += 2) {
            dx += a[i];
            dy += a[i + 1];
        }
        const bool horizontal = std::llabs(dx) >= std::llabs(dy);
        if ((r = Type2_curveTo(s, a[0], a[1], a[2], a[3], a[4], a[5])) == 0)
            r = Type2_curveTo(s, a[6], a[7], a[8], a[9], horizontal ? a[10] : clamp32(-dx),
                        horizontal ? clamp32(-dy) : a[10]);
        s->count = 0;
        return r;
    }
    default:
        return T2_ERR_OPERATOR;
    }
}

int Type2_execute(Type2State *s, const uint8_t *p, size_t length)
{
    size_t i = 0;
    // Testing ended here also stops the callers when endchar comes inside a subroutine.
    while (i < length && !s->ended) {
        // Numbers count towards the budget too, and the counter runs on through subroutines, so
        // nested calls cannot multiply the work.
        if (++s->operators > MAX_OPERATORS)
            return T2_ERR_BUDGET;
        const uint8_t b = p[i++];
        int r = 0;
        if (b >= 32 && b <= 246) {
            r = push(s, int32_t(b) - 139);
        } else if (b >= 247 && b <= 254) {
            if (i >= length)
                return T2_ERR_OPERATOR;
            // Covers 108 to 1131 and, from 251 up, the same range negated: bytes 247 0 give 108,
            // bytes 254 255 give -(768 + 255 + 108) = -1131.
            const int32_t w = int32_t(b < 251 ? b - 247 : b - 251) * 256 + p[i++] + 108;
            r = push(s, b < 251 ? w : -w);
        } else if (b == 28) {
            if (i + 2 > length)
                return T2_ERR_OPERATOR;
            // The cast to int16_t restores the sign: bytes FF 38 give -200.
            r = push(s, int16_t(uint16_t(p[i] << 8 | p[i + 1])));
            i += 2;
        } else if (b == 255) {
            if (i + 4 > length)
                return T2_ERR_OPERATOR;
            const int32_t v = int32_t(uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3]);
            i += 4;
            r = push(s, v / 65536); // truncated toward zero
        } else {
            int32_t *a = s->stack;
            const int32_t n = s->count;
            switch (b) {
            case 1: case 3: case 18: case 23: // stems
                checkWidth(s, s->count % 2 == 1);
                s->hints += s->count / 2;
                s->count = 0;
                break;
            case 19: case 20: { // hintmask, cntrmask
                // Operands still on the stack here are stems declared without an operator of their
                // own. They have to be counted before the mask length is worked out.
                checkWidth(s, s->count % 2 == 1);
                s->hints += s->count / 2;
                s->count = 0;
                // One bit for each hint, rounded up: nine hints take two bytes. A wrong count
                // would make mask bytes run as operators.
                const size_t bytes = size_t(s->hints + 7) / 8;
                if (i + bytes > length)
                    return T2_ERR_OPERATOR;
                i += bytes;
                break;
            }
            case 4: // vmoveto
                if (n < 1)
                    return T2_ERR_ARGUMENTS;
                checkWidth(s, n == 2);
                // Indexed from s->count and not n, since checkWidth may just have removed the
                // width.
                r = Type2_moveTo(s, 0, a[s->count - 1]);
                s->count = 0;
                break;
            case 22: // hmoveto
                if (n < 1)
                    return T2_ERR_ARGUMENTS;
                checkWidth(s, n == 2);
                r = Type2_moveTo(s, a[s->count - 1], 0);
                s->count = 0;
                break;
            case 21: // rmoveto
                if (n < 2)
                    return T2_ERR_ARGUMENTS;
                checkWidth(s, n == 3);
                r = Type2_moveTo(s, a[s->count - 2], a[s->count - 1]);
                s->count = 0;
                break;
            case 5: // rlineto
                if (n < 2 || n % 2)
                    return T2_ERR_ARGUMENTS;
                for (int32_t k = 0; k < n && !r; k += 2)
                    r = Type2_lineTo(s, a[k], a[k + 1]);
                s->count = 0;
                break;
            case 6: case 7: { // hlineto, vlineto
                if (n < 1)
                    return T2_ERR_ARGUMENTS;
                bool horizontal = b == 6;
                for (int32_t k = 0; k < n && !r; k++, horizontal = !horizontal)
                    r = horizontal ? Type2_lineTo(s, a[k], 0) : Type2_lineTo(s, 0, a[k]);
                s->count = 0;
                break;
            }
            case 8: // rrcurveto
                if (n < 6 || n % 6)
                    return T2_ERR_ARGUMENTS;
                for (int32_t k = 0; k < n && !r; k += 6)
                    r = Type2_curveTo(s, a[k], a[k + 1], a[k + 2], a[k + 3], a[k + 4], a[k + 5]);
                s->count = 0;
                break;
            case 24: // rcurveline
                if (n < 8 || (n - 2) % 6)
                    return T2_ERR_ARGUMENTS;
                // The last two arguments are kept for the line: with n = 14 there are two curves,
                // then a line by a[12], a[13].
                for (int32_t k = 0; k + 6 <= n - 2 && !r; k += 6)
                    r = Type2_curveTo(s, a[k], a[k + 1], a[k + 2], a[k + 3], a[k + 4], a[k + 5]);
                if (!r)
                    r = Type2_lineTo(s, a[n - 2], a[n - 1]);
                s->count = 0;
                break;
            case 25: // rlinecurve
                if (n < 8 || n % 2)
                    return T2_ERR_ARGUMENTS;
                // The last six arguments are kept for the curve: with n = 10 there are two lines,
                // then a curve from a[4] on.
                for (int32_t k = 0; k < n - 6 && !r; k += 2)
                    r = Type2_lineTo(s, a[k], a[k + 1]);
                if (!r)
                    r = Type2_curveTo(s, a[n - 6], a[n - 5], a[n - 4], a[n - 3], a[n - 2], a[n - 1]);
                s->count = 0;
                break;
            case 26: case 27: { // vvcurveto, hhcurveto
                if (n < 4 || (n % 4 != 0 && n % 4 != 1))
                    return T2_ERR_ARGUMENTS;
                // An odd argument in front gives the first curve a start off its axis; it is
                // zeroed after that curve, so later ones start straight.
                int32_t k = 0, first = 0;
                if (n % 4 == 1)
                    first = a[k++];
                for (; k + 4 <= n && !r; k += 4) {
                    if (b == 26)
                        r = Type2_curveTo(s, first, a[k], a[k + 1], a[k + 2], 0, a[k + 3]);
                    else
                        r = Type2_curveTo(s, a[k], first, a[k + 1], a[k + 2], a[k + 3], 0);
                    first = 0;
                }
                s->count = 0;
                break;
            }
            case 30: case 31: // vhcurveto, hvcurveto
                r = alternatingCurves(s, b == 31);
                s->count = 0;
                break;
            case 10: // callsubr
                r = callSubr(s, &s->fd->local);
                break;
            case 29: // callgsubr
                r = callSubr(s, s->fd->global);
                break;
            case 11: // return
                // Only a subroutine can return; depth is 0 in the glyph's own program.
                if (s->depth == 0)
                    return T2_ERR_RETURN;
                return 0;
            case 14: // endchar
                checkWidth(s, n == 1 || n == 5);
                // Four arguments left after the width make an accented glyph: an offset for the
                // accent, then the codes of base and accent. The outline gets their characters and
                // not their curves.
                if (s->count == 4) {
                    const char16_t base = kPdfStandardEncoding[a[2] & 0xFF];
                    const char16_t accent = kPdfStandardEncoding[a[3] & 0xFF];
                    r = GlyphOutline_setComposite(s->outline, base, accent, int16_t(a[0]), int16_t(a[1]));
                }
                s->count = 0;
                s->ended = 1;
                break;
            case 12: {
                if (i >= length)
                    return T2_ERR_OPERATOR;
                r = escaped(s, p[i++]);
                break;
            }
            default:
                return T2_ERR_OPERATOR;
            }
        }
        if (r)
            return r;
    }
    return 0;
}

} // namespace

int Type2_run(GlyphOutline *outline, const uint8_t *bytes, size_t length, const CffFdInfo *fd, int32_t *advance)
{
    Type2State s;
    memset(&s, 0, sizeof s);
    s.outline = outline;
    s.fd = fd;
    // Stands unless checkWidth finds a width in the program.
    s.width = fd->defaultWidthX;
    const int r = Type2_execute(&s, bytes, length);
    *advance = s.width;
    return r;
}
