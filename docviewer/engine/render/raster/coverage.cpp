/*
 * Turns a path into lists of edge crossings, one per sample line (sub-row), and those lists into
 * anti-aliased coverage. The order is fixed: Coverage_countCrossings bounds each list's length,
 * the caller lays the lists out with count words of 0, Coverage_addCrossings fills them and
 * Coverage_sortLists orders them by x. Coverage_drawRows, Coverage_encodeMask and
 * Coverage_testPoint then only read them. The first two share walkRow, which cuts a pixel row into
 * full, empty and partial stretches, for a plotter or for run codes.
 */
#include "coverage.h"

#include <algorithm>
#include <cstring>

namespace {

// Sample lines lie half a step into each sub-row: with shift 5 at y = 16, 48, 80. y = 16 already
// gives 1, so an edge takes the samples above its smaller y up to and including its larger one,
// and two edges meeting on a sample line cross it once, not twice.
int32_t subRowOf(int64_t y, int shift)
{
    const int64_t h = (int64_t(1) << shift) / 2;
    return int32_t((y + h) >> shift);
}

// ---- counting ----

struct Counter {
    int32_t *counts;
    int32_t subRows;
    int32_t yOffset;
    int shift;
    bool hidden;
};

// counts is a difference array: +n at the start of the range, -n just past its end. a = 2 and b =
// 5 reserves sub-rows 2 to 5 although an edge crosses only 2 to 4, so the result is an upper
// bound. Equal ends cross no sample line.
void addRange(Counter *c, int32_t a, int32_t b, int32_t n)
{
    if (a > b)
        std::swap(a, b);
    if (a == b || b < 0 || a > c->subRows - 1)
        return;
    c->counts[a < 0 ? 0 : a] += n;
    if (b + 1 < c->subRows)
        c->counts[b + 1] -= n;
}

void countEdge(Counter *c, const Point &p, const Point &q)
{
    addRange(c, subRowOf(int64_t(p.y) + c->yOffset, c->shift), subRowOf(int64_t(q.y) + c->yOffset, c->shift), 1);
}

template <int N> int countCurve(const Point *pts, void *user, const Point *prev, const Point *)
{
    auto *c = static_cast<Counter *>(user);
    if (!prev)
        return 0;
    // A curve stays within the y range of its control points and, being of degree N, meets a
    // horizontal line at most N times. Rounding outward to whole pixels of 256 units leaves slack
    // for flattened points that land slightly off.
    int64_t lo = prev->y, hi = prev->y;
    for (int i = 0; i < N; ++i) {
        lo = std::min<int64_t>(lo, pts[i].y);
        hi = std::max<int64_t>(hi, pts[i].y);
    }
    lo = lo & ~int64_t(255);
    hi = (hi + 255) & ~int64_t(255);
    addRange(c, subRowOf(lo + c->yOffset, c->shift), subRowOf(hi + c->yOffset, c->shift), N);
    return 0;
}

int countLine(const Point *pts, void *user, const Point *prev, const Point *)
{
    if (prev)
        countEdge(static_cast<Counter *>(user), *prev, pts[0]);
    return 0;
}

// The flag must match the one addHidden sees, or more crossings are stored than were reserved.
int countHidden(const Point *pts, void *user, const Point *prev, const Point *start)
{
    auto *c = static_cast<Counter *>(user);
    return c->hidden ? countLine(pts, user, prev, start) : 0;
}

// The implicit closing edge of an open subpath: at a close, before a move-to and at the end.
int countClose(const Point *, void *user, const Point *prev, const Point *start)
{
    if (prev && start)
        countEdge(static_cast<Counter *>(user), *prev, *start);
    return 0;
}

// ---- adding ----

struct Adder {
    uint32_t **rows;
    int32_t subRows;
    int32_t yOffset;
    int shift;
    bool hidden;
    // End of the previous flattened piece: addCurve resets it to the curve's start and addPiece
    // moves it on.
    Point last;
};

void addEdge(Adder *a, const Point &p, const Point &q)
{
    Coverage_addLineCrossings(p.x, int32_t(int64_t(p.y) + a->yOffset), q.x, int32_t(int64_t(q.y) + a->yOffset),
                              a->rows, a->subRows, a->shift);
}

int addLine(const Point *pts, void *user, const Point *prev, const Point *)
{
    if (prev)
        addEdge(static_cast<Adder *>(user), *prev, pts[0]);
    return 0;
}

int addHidden(const Point *pts, void *user, const Point *prev, const Point *start)
{
    auto *a = static_cast<Adder *>(user);
    return a->hidden ? addLine(pts, user, prev, start) : 0;
}

int addClose(const Point *, void *user, const Point *prev, const Point *start)
{
    if (prev && start)
        addEdge(static_cast<Adder *>(user), *prev, *start);
    return 0;
}

int addPiece(const Point *p, void *user)
{
    auto *a = static_cast<Adder *>(user);
    addEdge(a, a->last, *p);
    a->last = *p;
    return 0;
}

template <int N> int addCurve(const Point *pts, void *user, const Point *prev, const Point *)
{
    auto *a = static_cast<Adder *>(user);
    if (!prev)
        return 0;
    // Slot 3 is filler for a quadratic, which has no pts[2] to read.
    Point c[4] = {*prev, pts[0], pts[1], N == 3 ? pts[2] : pts[1]};
    a->last = *prev;
    return N == 2 ? Path_flattenQuadratic(c, addPiece, a, nullptr) : Path_flattenCubic(c, addPiece, a, nullptr);
}

// ---- walking ----

struct SubRow {
    const uint32_t *next; // next crossing
    const uint32_t *end;
    int32_t winding;
};

uint32_t xOf(uint32_t c) { return c & COVERAGE_X_MASK; }

struct RowWalker {
    SubRow sub[8];
    int count;
    int fillRule;

    // Each list is a count word followed by its crossings. Sub-rows lowest to lowest + n - 1 must
    // exist, and n must not pass the 8 entries of sub.
    void start(uint32_t *const *rowPtrs, int32_t lowest, int n)
    {
        count = n;
        for (int j = 0; j < n; ++j) {
            const uint32_t *list = rowPtrs[lowest + j];
            sub[j] = SubRow{list + 1, list + 1 + list[0], 0};
        }
    }
    bool inside(int j) const { return fillRule == 0 ? sub[j].winding != 0 : (sub[j].winding & 1) != 0; }
    // Passes every crossing at or left of unit u.
    void passTo(int j, int64_t u)
    {
        SubRow &r = sub[j];
        while (r.next < r.end && int64_t(xOf(*r.next)) <= u) {
            r.winding += (*r.next & COVERAGE_DIR_DOWN) ? -1 : 1;
            ++r.next;
        }
    }
    // The samples cur .. cur+n-1 of sub-row j that are inside, each seen after the crossings at or
    // left of it (as passTo(j, cur + u) for every u), counted a stretch between crossings at a time;
    // leaves the sub-row passed to cur+n-1. Crossings at or left of cur must already be passed.
    int countInside(int j, int64_t cur, int n)
    {
        SubRow &r = sub[j];
        const int64_t last = cur + n - 1;
        // With cur = 8, n = 8, the sub-row outside at first and opposite crossings at 10 and 13,
        // samples 10, 11 and 12 count and the result is 3.
        int64_t pos = cur;
        int inCount = 0;
        bool in = inside(j);
        while (r.next < r.end) {
            const int64_t x = int64_t(xOf(*r.next));
            if (x > last)
                break;
            if (in)
                inCount += int(x - pos);
            pos = x;
            do {
                r.winding += (*r.next & COVERAGE_DIR_DOWN) ? -1 : 1;
                ++r.next;
            } while (r.next < r.end && int64_t(xOf(*r.next)) == x);
            in = inside(j);
        }
        if (in)
            inCount += int(last + 1 - pos);
        return inCount;
    }
    // An exhausted list answers with a very distant x, so the last run can reach the end of the
    // row.
    int64_t nextX(int j) const { return sub[j].next < sub[j].end ? int64_t(xOf(*sub[j].next)) : int64_t(0x7FFFFFFF); }
};

// Walks one pixel row, calling run(kind, n, coverage): kind 0 full, 1 empty, 2 partial.
template <typename Emit>
void walkRow(RowWalker &w, int s, int64_t startUnit, int32_t width, const uint8_t *edgeTable, Emit emit)
{
    const int unitsPerPixel = 1 << s;
    int64_t cur = startUnit;
    int32_t left = width;
    while (left > 0) {
        bool allIn = true, allOut = true;
        int64_t nearest = INT64_MAX;
        for (int j = 0; j < w.count; ++j) {
            w.passTo(j, cur);
            const bool in = w.inside(j);
            allIn = allIn && in;
            allOut = allOut && !in;
            nearest = std::min(nearest, w.nextX(j));
        }
        // No sub-row changes before nearest, so the whole pixels up to it form one run. With s =
        // 2, cur = 8 and nearest = 21, (21 - 8) >> 2 gives 3 pixels; the crossing falls into the
        // next one, units 20 to 23, which is sampled.
        if ((allIn || allOut) && nearest - cur >= unitsPerPixel) {
            const int64_t n = std::min<int64_t>((nearest - cur) >> s, left);
            emit(allIn ? 0 : 1, int32_t(n), 0);
            cur += n << s;
            left -= int32_t(n);
            continue;
        }
        int sum = 0;
        for (int j = 0; j < w.count; ++j)
            sum += w.countInside(j, cur, unitsPerPixel);
        // Scales the 2^(2s) samples of a pixel to 256: with s = 3, 32 samples give 32 << 2 = 128.
        // All 64 would give 256, hence the cut to 255, which also bounds the index into edgeTable.
        int cov = sum << (8 - 2 * s);
        if (cov > 255)
            cov = 255;
        emit(2, 1, edgeTable ? edgeTable[cov] : cov);
        cur += unitsPerPixel;
        --left;
    }
}

} // namespace

// counts must hold zeros on entry. On return counts[k] is the room list k needs in 32-bit words,
// and the result is their sum. Coverage_addCrossings must get the same path and settings, since it
// writes without checking that room.
int64_t Coverage_countCrossings(const Path *path, int32_t *counts, int32_t subRows, int32_t yOffset, int s,
                                int hiddenLines)
{
    Counter c{counts, subRows, yOffset, 8 - s, hiddenLines != 0};
    Path_WalkTable t{};
    t.fn[PATH_CODE_END] = countClose;
    t.fn[PATH_CODE_CLOSE] = countClose;
    t.fn[PATH_CODE_MOVE] = countClose;
    t.fn[PATH_CODE_LINE] = countLine;
    t.fn[PATH_CODE_HIDDEN_LINE] = countHidden;
    t.fn[PATH_CODE_QUAD] = countCurve<2>;
    t.fn[PATH_CODE_CUBIC] = countCurve<3>;
    Path_walk(path, &t, &c);
    // The difference array becomes per-sub-row bounds, each with its count word.
    int64_t running = 0, total = 0;
    for (int32_t k = 0; k < subRows; ++k) {
        running += counts[k];
        counts[k] = int32_t(1 + running);
        total += counts[k];
    }
    return total;
}

void Coverage_addCrossings(const Path *path, uint32_t **rowPtrs, int32_t subRows, int32_t yOffset, int s,
                           int hiddenLines)
{
    Adder a{rowPtrs, subRows, yOffset, 8 - s, hiddenLines != 0, Point{0, 0}};
    Path_WalkTable t{};
    t.fn[PATH_CODE_END] = addClose;
    t.fn[PATH_CODE_CLOSE] = addClose;
    t.fn[PATH_CODE_MOVE] = addClose;
    t.fn[PATH_CODE_LINE] = addLine;
    t.fn[PATH_CODE_HIDDEN_LINE] = addHidden;
    t.fn[PATH_CODE_QUAD] = addCurve<2>;
    t.fn[PATH_CODE_CUBIC] = addCurve<3>;
    Path_walk(path, &t, &a);
}

// Appends one crossing per sample line between the ends. From (0, 0) to (256, 256) with shift 5, k
// runs from 0 to 7; at the first line, y = 16, N and D are both 8192 and x is 1, and each further
// line adds 1. The stored x is thus in units of 2^shift.
void Coverage_addLineCrossings(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t **rowPtrs, int32_t subRows,
                               int shift)
{
    if (y0 == y1)
        return;
    const uint32_t dir = y1 < y0 ? COVERAGE_DIR_DOWN : 0;
    int64_t xa = x0, ya = y0, xb = x1, yb = y1;
    if (ya > yb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const int64_t step = int64_t(1) << shift, h = step / 2;
    int64_t k0 = (ya + h) >> shift, k1 = ((yb + h) >> shift) - 1;
    if (k0 < 0)
        k0 = 0;
    if (k1 > subRows - 1)
        k1 = subRows - 1;
    if (k0 > k1)
        return;
    // x at each sample line, rounded to the nearest unit, stepped exactly: N/D with an error term.
    const __int128 dy = yb - ya, dx = xb - xa, D = dy * step;
    const int64_t yk = k0 * step + h;
    __int128 N = (__int128)(xa + h) * dy + (__int128)(yk - ya) * dx;
    __int128 q = N / D, r = N % D;
    // Division truncates towards zero, but x must round the same way on both sides of it: N = -5
    // and D = 4 give q = -1 and r = -1, corrected to -2 and 3.
    if (r < 0) {
        r += D;
        q -= 1;
    }
    const __int128 inc = (__int128)step * dx;
    __int128 qi = inc / D, ri = inc % D;
    if (ri < 0) {
        ri += D;
        qi -= 1;
    }
    for (int64_t k = k0; k <= k1; ++k) {
        int64_t x = int64_t(q);
        // A crossing outside the range moves to its border and isn't dropped, because its winding
        // still counts for all that lies to its right.
        if (x < 0)
            x = 0;
        if (x > COVERAGE_X_MASK)
            x = COVERAGE_X_MASK;
        uint32_t *list = rowPtrs[k];
        list[1 + list[0]] = uint32_t(x) | dir;
        list[0]++;
        q += qi;
        r += ri;
        if (r >= D) {
            r -= D;
            q += 1;
        }
    }
}

namespace {

// Long lists (a page of many shapes) are sorted by x in two stable counting passes of 7 bits; the
// order of crossings at the same x does not matter, every reader passes them together.
bool radixSortList(uint32_t *a, uint32_t n)
{
    static const uint32_t kMax = 2048;
    uint32_t maxX = 0;
    for (uint32_t i = 0; i < n; ++i)
        maxX = std::max(maxX, xOf(a[i]));
    // Two 7-bit digits cover 14 bits of x, and tmp holds kMax entries. Beyond either limit the
    // list is left untouched for std::sort.
    if (n > kMax || maxX >= (1u << 14))
        return false;
    uint32_t tmp[kMax];
    uint32_t lo[129] = {}, hi[129] = {};
    for (uint32_t i = 0; i < n; ++i) {
        // Counting one slot up makes lo[d] the first position of digit d once the sums are done. x
        // = 300 has low digit 44 and high digit 2.
        lo[(a[i] & 0x7F) + 1]++;
        hi[((a[i] >> 7) & 0x7F) + 1]++;
    }
    for (int b = 0; b < 128; ++b) {
        lo[b + 1] += lo[b];
        hi[b + 1] += hi[b];
    }
    for (uint32_t i = 0; i < n; ++i)
        tmp[lo[a[i] & 0x7F]++] = a[i];
    for (uint32_t i = 0; i < n; ++i)
        a[hi[(tmp[i] >> 7) & 0x7F]++] = tmp[i];
    return true;
}

} // namespace

// Needed before any reading: passTo, countInside and Coverage_testPoint stop at the first crossing
// beyond their x, so later ones must not lie further left.
void Coverage_sortLists(uint32_t **rowPtrs, int32_t subRows)
{
    for (int32_t k = 0; k < subRows; ++k) {
        uint32_t *list = rowPtrs[k];
        if (list[0] >= 64 && radixSortList(list + 1, list[0]))
            continue;
        std::sort(list + 1, list + 1 + list[0], [](uint32_t a, uint32_t b) { return xOf(a) < xOf(b); });
    }
}

void Coverage_drawRows(const CoverageTarget *t, uint32_t *const *rowPtrs, int32_t topSubRow, int32_t width,
                       int32_t rows, int32_t startColumn, int fillRule, int s, const uint8_t *edgeTable)
{
    if (s < 0 || s > COVERAGE_MAX_SHIFT || width <= 0)
        return;
    const int n = 1 << s;
    PlotterSet set;
    PlotterRun st;
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t *srcRow = static_cast<const uint8_t *>(t->source) + intptr_t(row) * t->srcStride;
        const uint8_t *maskRow = static_cast<const uint8_t *>(t->mask) + intptr_t(row) * t->maskStride;
        t->setup(&set, &st, srcRow, maskRow);
        st.dst = t->dst + intptr_t(row) * t->dstStride;
        RowWalker w;
        w.fillRule = fillRule;
        // Sub-row numbers fall as pixel rows go down: with n = 4 and topSubRow = 36, row 0 reads
        // sub-rows 36 to 39 and row 1 reads 32 to 35.
        w.start(rowPtrs, topSubRow - row * n, n);
        walkRow(w, s, int64_t(startColumn) << s, width, edgeTable, [&](int kind, int32_t len, int cov) {
            if (kind == 0)
                set.run[PLOTTER_FULL_RUN](&st, len, 255);
            else if (kind == 1)
                set.run[PLOTTER_SKIP_RUN](&st, len, 0);
            else
                set.run[PLOTTER_PARTIAL_PIXEL](&st, 1, cov);
        });
    }
}

namespace {

// Packs a row into two-byte codes, low byte first. Each callback closes the open literal before it
// extends a pending run, and the reverse, so codes keep pixel order. Once set, full stays set and
// the row in progress has to be given up.
struct MaskWriter {
    uint8_t *base, *pos, *end;
    uint8_t *lastCode = nullptr;
    uint8_t *literal = nullptr; // reserved code slot of an open literal run
    int32_t literalLen = 0;
    int pendingKind = -1;
    int64_t pendingLen = 0;
    bool full = false;

    bool room(size_t n)
    {
        if (pos + n > end) {
            full = true;
            return false;
        }
        return true;
    }
    void putCode(uint32_t code)
    {
        if (!room(2))
            return;
        pos[0] = uint8_t(code);
        pos[1] = uint8_t(code >> 8);
        lastCode = pos;
        pos += 2;
    }
    void flushLiteral()
    {
        if (!literal)
            return;
        // A lone byte fits into the code itself, so three bytes shrink to two.
        if (literalLen == 1) {
            const uint8_t byte = literal[2];
            pos = literal; // take the byte back
            putCode(uint32_t(COVCODE_SINGLE) << COVCODE_KIND_SHIFT | byte);
        } else {
            literal[0] = uint8_t(literalLen);
            literal[1] = uint8_t((COVCODE_LITERAL << COVCODE_KIND_SHIFT | literalLen) >> 8);
            lastCode = literal;
            // Keeps the next code at an even offset from base.
            if ((pos - base) & 1) {
                if (room(1))
                    *pos++ = 0;
            }
        }
        literal = nullptr;
        literalLen = 0;
    }
    void flushPending(bool rowDone)
    {
        if (pendingKind < 0)
            return;
        // A trailing empty run isn't stored, since the mark on the last code already ends the row.
        if (rowDone && pendingKind == COVCODE_EMPTY) {
            pendingKind = -1;
            pendingLen = 0;
            return;
        }
        while (pendingLen > 0 && !full) {
            const int64_t n = std::min<int64_t>(pendingLen, COVCODE_LENGTH_MASK);
            putCode(uint32_t(pendingKind) << COVCODE_KIND_SHIFT | uint32_t(n));
            pendingLen -= n;
        }
        pendingKind = -1;
    }
};

} // namespace

// *written is input and output: codes continue at that offset. A result of 0 means that all rows
// are done; otherwise the area ran out, and the result is the number of upper rows still to
// encode. The unfinished row is rolled back, so *written covers complete rows only. The lists must
// have been built with s = 3, 8 sub-rows per pixel row.
int32_t Coverage_encodeMask(uint32_t *const *rowPtrs, int32_t topSubRow, int32_t width, int32_t rows,
                            int32_t startColumn, int fillRule, uint32_t *rowEntries, uint8_t *codes,
                            uint8_t *codesEnd, size_t *written, const uint8_t *edgeTable)
{
    const int s = 3;
    MaskWriter w{codes, codes + *written, codesEnd};
    // Bottom row first: the codes of lower rows come first in the code area.
    for (int32_t row = rows - 1; row >= 0; --row) {
        uint8_t *rowStart = w.pos;
        w.lastCode = nullptr;
        w.pendingKind = -1;
        w.pendingLen = 0;
        rowEntries[row] = uint32_t(w.pos - codes);
        RowWalker rw;
        rw.fillRule = fillRule;
        rw.start(rowPtrs, topSubRow - row * 8, 8);
        walkRow(rw, s, int64_t(startColumn) << s, width, edgeTable, [&](int kind, int32_t len, int cov) {
            if (w.full)
                return;
            if (kind != 2) {
                w.flushLiteral();
                if (w.pendingKind != kind)
                    w.flushPending(false);
                w.pendingKind = kind == 0 ? COVCODE_FULL : COVCODE_EMPTY;
                w.pendingLen += len;
                return;
            }
            w.flushPending(false);
            if (!w.literal) {
                if (!w.room(2))
                    return;
                w.literal = w.pos;
                w.pos += 2;
            }
            if (w.literalLen == COVCODE_LENGTH_MASK)
                w.flushLiteral();
            if (!w.literal) {
                if (!w.room(2))
                    return;
                w.literal = w.pos;
                w.pos += 2;
            }
            if (!w.room(1))
                return;
            *w.pos++ = uint8_t(cov);
            w.literalLen++;
        });
        w.flushLiteral();
        w.flushPending(true);
        if (w.full) {
            w.pos = rowStart;
            *written = size_t(w.pos - codes);
            return row + 1;
        }
        // Only now is it known which code is the last. A row without codes gets a special entry in
        // place of its offset.
        if (w.lastCode)
            w.lastCode[1] |= uint8_t(COVCODE_LAST >> 8);
        else
            rowEntries[row] = COVCODE_EMPTY_ROW;
    }
    *written = size_t(w.pos - codes);
    return 0;
}

// x is in the sub-pixel units of the list, which must be sorted. A crossing exactly at x counts as
// passed, as in passTo, so the answer agrees with the drawn samples.
int Coverage_testPoint(int32_t x, const uint32_t *list, int fillRule)
{
    int32_t winding = 0;
    for (uint32_t i = 0; i < list[0]; ++i) {
        const uint32_t c = list[1 + i];
        if (int64_t(xOf(c)) > x)
            break;
        winding += (c & COVERAGE_DIR_DOWN) ? -1 : 1;
    }
    return fillRule == 0 ? winding != 0 : (winding & 1) != 0;
}
