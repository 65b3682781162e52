// Typed style reads for layout.
#include "stylequeries.h"

#include <cstring>

#include "edr_doc.h"
#include "fixedmath.h"
#include "style_internal.h"

using namespace style;

namespace {

// The one place where this code reads a slot. Keyword codes and type codes such as
// EDR_STYLE_LENGTH come back through the same int, so callers compare it before trusting words. A
// null style reads as code 0 with both words 0, which is why the functions built on this accept a
// null style as far as the read itself goes.
int code(ComputedStyle *s, int slot, intptr_t words[2] = nullptr)
{
    int c = 0;
    intptr_t w[2] = {0, 0};
    if (s)
        Style_getValue(s, slot, &c, w);
    if (words) {
        words[0] = w[0];
        words[1] = w[1];
    }
    return c;
}

// An absent value, or a percentage that cannot be resolved yet, becomes 0. With
// STYLE_REFERENCE_UNKNOWN the call succeeds without writing, so v has to start at 0.
int32_t orZero(ComputedStyle *s, int slot, int32_t reference)
{
    int32_t v = 0;
    return Style_getLengthOrPercent(s, slot, &v, reference) ? v : 0;
}

// A side without a recognised border style has width 0 whatever its width slot says. This matters
// because the default width is not 0, so an undecorated box would otherwise gain edges.
int32_t borderWidth(ComputedStyle *s, int styleSlot, int widthSlot)
{
    int32_t w = 0;
    if (!Style_getBorderStyleCode(s, styleSlot) || !Style_getLength(s, widthSlot, &w))
        return 0;
    return w;
}

// Brings left + right within limit by replacing a side with small, giving up the end side first:
// right normally, left when rtl. With limit 64000 and small 1000, the pair 50000/30000 becomes
// 50000/1000, or 1000/30000 when rtl. With 70000/30000 the second step is not enough and the last
// one shrinks left too. The sums are 64-bit so that two large edges cannot overflow.
void clampPair(int32_t *left, int32_t *right, int rtl, int64_t limit, int32_t small)
{
    if (rtl && (int64_t)*left + *right > limit)
        *left = small;
    if ((int64_t)*left + *right > limit)
        *right = small;
    if ((int64_t)*left + *right > limit)
        *left = small;
}

// The result has to fit in two bits, since Style_getStroke shifts it into neighbouring two-bit
// fields. Unknown codes give 0.
int decorationBits(int c)
{
    if (c == K_SQUARE)
        return 2;
    if (c == 203)
        return 1;
    if (c == 205)
        return 3;
    return 0;
}

} // namespace

void Style_getKeyword(ComputedStyle *style, int slot, int *out) { *out = code(style, slot); }
int Style_isKeyword(ComputedStyle *style, int slot, int c) { return code(style, slot) == c; }
int Style_isEitherKeyword(ComputedStyle *style, int slot, int a, int b)
{
    int c = code(style, slot);
    return c == a || c == b;
}

// Only an absolute length counts. A percentage or a keyword such as auto answers 0 and leaves
// *length alone, so callers can preset a fallback.
int Style_getLength(ComputedStyle *style, int slot, int32_t *length)
{
    intptr_t w[2];
    if (code(style, slot, w) != EDR_STYLE_LENGTH)
        return 0;
    *length = (int32_t)w[0];
    return 1;
}

int Style_getInteger(ComputedStyle *style, int slot, int32_t *n)
{
    intptr_t w[2];
    if (code(style, slot, w) != EDR_STYLE_INTEGER)
        return 0;
    *n = (int32_t)w[0];
    return 1;
}

// The answer 1 does not always mean that *length was written: a percentage against
// STYLE_REFERENCE_UNKNOWN answers 1 and leaves it unchanged. A caller must initialise *length or
// handle that case itself, as Style_getBoxWidth does.
int Style_getLengthOrPercent(ComputedStyle *style, int slot, int32_t *length, int32_t reference)
{
    intptr_t w[2];
    int c = code(style, slot, w);
    if (c == EDR_STYLE_LENGTH) {
        *length = (int32_t)w[0];
        return 1;
    }
    // A percentage of nothing or of an unbounded extent has no usable value, so it is treated as
    // absent. Plain lengths have already returned and do not depend on the reference.
    if (c != EDR_STYLE_PERCENT || reference == 0 || reference == STYLE_REFERENCE_UNBOUNDED)
        return 0;
    if (reference != STYLE_REFERENCE_UNKNOWN)
        *length = Fixed_percent(reference, (int32_t)w[0]);
    return 1;
}

const char16_t *Style_getString(ComputedStyle *style, int slot, int32_t *count)
{
    intptr_t w[2];
    if (code(style, slot, w) != EDR_STYLE_STRING)
        return nullptr;
    if (count)
        *count = (int32_t)w[1];
    // The pointer is the word held by the value, not a copy made here. The length comes from the
    // second word, so use count rather than looking for a terminator.
    return (const char16_t *)w[0];
}

const int32_t *Style_getMatrix(ComputedStyle *style, int slot)
{
    intptr_t w[2];
    return code(style, slot, w) == EDR_STYLE_MATRIX ? (const int32_t *)w[0] : nullptr;
}

const void *Style_getColumnList(ComputedStyle *style, int slot)
{
    intptr_t w[2];
    return code(style, slot, w) == EDR_STYLE_COLUMNS ? (const void *)w[0] : nullptr;
}

void Style_getColour(ComputedStyle *style, int slot, uint8_t rgba[4], int defaultIndex)
{
    intptr_t w[2];
    // The override slot is read before the requested one and wins over it, even where that slot
    // says transparent. Only a real colour value there counts.
    if (code(style, S_COLOUR_OVERRIDE, w) == EDR_STYLE_COLOUR) {
        uint32_t c = (uint32_t)w[0];
        memcpy(rgba, &c, 4);
        return;
    }
    int c = code(style, slot, w);
    if (c == K_TRANSPARENT) {
        memset(rgba, 0, 4);
    } else if (c == EDR_STYLE_COLOUR) {
        // The word holds the four channel bytes in memory order, so it is copied as bytes;
        // shifting the channels out would depend on byte order.
        uint32_t word = (uint32_t)w[0];
        memcpy(rgba, &word, 4);
    } else {
        Edr_Style_copyStockColour(rgba, defaultIndex);
    }
}

int Style_getTextAlign(ComputedStyle *style)
{
    int c = code(style, S_TEXT_ALIGN);
    // A zero code means that no alignment is set, and the side then follows the text direction.
    if (c)
        return c;
    return code(style, S_DIRECTION) == K_RTL ? K_RIGHT : K_LEFT;
}

int Style_getPosition(ComputedStyle *style)
{
    // Fit-width mode flows everything, so the declared position is ignored there. Code that needs
    // to know about positioning in that mode asks Style_isPlainPositioned instead.
    if (Style_isFitWidth(style))
        return K_STATIC;
    int c = code(style, S_POSITION);
    if (c == K_ABSOLUTE || c == K_RELATIVE || c == K_STATIC)
        return c;
    // Fixed is laid out as absolute, and any other code falls back to static, so callers handle
    // just three results.
    return c == K_FIXED ? K_ABSOLUTE : K_STATIC;
}

// Inherited is the answer when the slot decides nothing, which includes collapse when
// collapseCounts is 0.
int Style_isHidden(ComputedStyle *style, int collapseCounts, int inherited)
{
    int c = code(style, S_VISIBILITY);
    if (c == K_HIDDEN || (c == K_COLLAPSE && collapseCounts))
        return 1;
    if (c == K_VISIBLE)
        return 0;
    return inherited;
}

int Style_getLineHeight(ComputedStyle *style, int32_t fontSize, int32_t *length)
{
    intptr_t w[2];
    int c = code(style, S_LINE_HEIGHT, w);
    if (c == EDR_STYLE_LENGTH) {
        *length = (int32_t)w[0];
        return 1;
    }
    if (c == EDR_STYLE_INTEGER) {
        // An integer here is a 16.16 multiplier of the font size. Size 10923 with 0x18000 (1.5)
        // gives 16384, the fraction being dropped. The product needs 64 bits and is capped at
        // INT32_MAX.
        uint64_t v = ((uint64_t)(uint32_t)fontSize * (uint32_t)w[0]) >> 16;
        *length = v > INT32_MAX ? INT32_MAX : (int32_t)v;
        return 1;
    }
    return 0;
}

int Style_getBorderStyleCode(ComputedStyle *style, int styleSlot)
{
    switch (code(style, styleSlot)) {
    case K_DOTTED:
        return BORDER_CODE_DOTTED;
    case K_DASHED:
        return BORDER_CODE_DASHED;
    case K_SOLID:
        return BORDER_CODE_SOLID;
    case K_DOUBLE:
        return BORDER_CODE_DOUBLE;
    case K_GROOVE:
        return BORDER_CODE_GROOVE;
    case K_RIDGE:
        return BORDER_CODE_RIDGE;
    case K_INSET:
        return BORDER_CODE_INSET;
    case K_OUTSET:
        return BORDER_CODE_OUTSET;
    default:
        return BORDER_CODE_NONE;
    }
}

// Each record may be null and is then skipped; only left and right are written, so top and bottom
// keep what the caller had. In fit-width mode the raw values are then limited, each record on its
// own rather than the three together.
void Style_getHorizontalEdges(ComputedStyle *style, BoxEdges *margins, BoxEdges *borders, BoxEdges *paddings,
                              int32_t reference)
{
    if (borders) {
        borders->right = borderWidth(style, S_BORDER_RIGHT_STYLE, S_BORDER_RIGHT_WIDTH);
        borders->left = borderWidth(style, S_BORDER_LEFT_STYLE, S_BORDER_LEFT_WIDTH);
    }
    if (paddings) {
        paddings->left = orZero(style, S_PADDING_LEFT, reference);
        paddings->right = orZero(style, S_PADDING_RIGHT, reference);
    }
    if (margins) {
        margins->right = orZero(style, S_MARGIN_RIGHT, reference);
        margins->left = orZero(style, S_MARGIN_LEFT, reference);
    }
    if (!Style_isFitWidth(style))
        return;
    // Half the reference, but at most 103082. For a reference of 256000 half is 128000, so limit
    // is 103082 and small is 2000. A plain positioned style gets small as its limit, which leaves
    // almost no room for edges.
    int64_t limit = reference / 2;
    if (limit > 103082)
        limit = 103082;
    int32_t small = reference / 128;
    if (Style_isPlainPositioned(style))
        limit = small;
    int rtl = code(style, S_DIRECTION) == K_RTL;
    BoxEdges *records[3] = {margins, borders, paddings};
    for (BoxEdges *r : records)
        if (r)
            clampPair(&r->left, &r->right, rtl, limit, small);
    if (margins) {
        // Done after the pair limit, so a negative margin still offsets its partner in that sum. A
        // left margin of -682666 or less is kept while smaller negative ones become 0; the right
        // margin never stays negative.
        if (margins->left < 0 && margins->left > -682666)
            margins->left = 0;
        if (margins->right < 0)
            margins->right = 0;
    }
}

void Style_getVerticalEdges(ComputedStyle *style, BoxEdges *margins, BoxEdges *borders, BoxEdges *paddings,
                            int32_t reference)
{
    if (borders) {
        borders->top = borderWidth(style, S_BORDER_TOP_STYLE, S_BORDER_TOP_WIDTH);
        borders->bottom = borderWidth(style, S_BORDER_BOTTOM_STYLE, S_BORDER_BOTTOM_WIDTH);
    }
    if (paddings) {
        paddings->top = orZero(style, S_PADDING_TOP, reference);
        paddings->bottom = orZero(style, S_PADDING_BOTTOM, reference);
    }
    if (margins) {
        margins->top = orZero(style, S_MARGIN_TOP, reference);
        margins->bottom = orZero(style, S_MARGIN_BOTTOM, reference);
    }
    if (!Style_isFitWidth(style))
        return;
    // An edge over the limit drops to 5461, not to the limit itself: with 68266, an edge of 70000
    // becomes 5461 while 68000 stays. Top and bottom are judged separately, and borders are not
    // limited in this direction.
    int32_t limit = Style_isPlainPositioned(style) ? 5461 : 68266;
    BoxEdges *records[2] = {margins, paddings};
    for (BoxEdges *r : records) {
        if (!r)
            continue;
        if (r->top > limit)
            r->top = 5461;
        if (r->bottom > limit)
            r->bottom = 5461;
    }
}

void Style_getEdges(ComputedStyle *style, BoxEdges *margins, BoxEdges *borders, BoxEdges *paddings,
                    int32_t reference)
{
    Style_getHorizontalEdges(style, margins, borders, paddings, reference);
    Style_getVerticalEdges(style, margins, borders, paddings, reference);
}

namespace {

// A style without a document counts as not strict.
int strictMode(ComputedStyle *style)
{
    Edr_Doc *doc = Style_getDocument(style);
    return doc && Edr_Doc_isStrictMode(doc);
}

// In strict mode the declared size is the content alone, otherwise it already includes padding and
// border. For size 1000 and edges totalling 30, strict gives 1000 for the content and 1030 for the
// whole box; non-strict gives 970 and 1000. Nothing stops the result at 0, so edges larger than
// the size give a negative content size.
int32_t applyEdges(int32_t size, int32_t a, int32_t b, int32_t c, int32_t d, int strict, int wantContent)
{
    int64_t edges = (int64_t)a + b + c + d;
    int64_t v = size;
    if (strict && !wantContent)
        v += edges;
    else if (!strict && wantContent)
        v -= edges;
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}

} // namespace

int Style_getBoxWidth(ComputedStyle *style, int32_t *width, int wantContent, int32_t reference)
{
    int32_t w = 0;
    if (!Style_getLengthOrPercent(style, S_WIDTH, &w, reference))
        return 0;
    // This test must come before the edges are applied: w is still 0 here, and going on would
    // report a size made of edges alone.
    if (reference == STYLE_REFERENCE_UNKNOWN && code(style, S_WIDTH) == EDR_STYLE_PERCENT)
        return 1; /* present, but the caller's value stays until the reference is known */
    // These are the edges after any fit-width limits, so the box size agrees with what
    // Style_getHorizontalEdges reports to layout for the same reference.
    BoxEdges borders{}, paddings{};
    Style_getHorizontalEdges(style, nullptr, &borders, &paddings, reference);
    *width = applyEdges(w, paddings.left, paddings.right, borders.left, borders.right, strictMode(style), wantContent);
    return 1;
}

// Unlike the width, a percentage height counts as absent. The reference serves only to resolve
// percentage paddings.
int Style_getBoxHeight(ComputedStyle *style, int32_t *height, int wantContent, int32_t reference)
{
    int32_t h = 0;
    if (!Style_getLength(style, S_HEIGHT, &h))
        return 0;
    BoxEdges borders{}, paddings{};
    Style_getVerticalEdges(style, nullptr, &borders, &paddings, reference);
    *height = applyEdges(h, paddings.top, paddings.bottom, borders.top, borders.bottom, strictMode(style), wantContent);
    return 1;
}

int Style_clipsContent(ComputedStyle *style)
{
    if (code(style, S_OVERFLOW) != K_HIDDEN)
        return 0;
    if (!Style_isFitWidth(style))
        return 1;
    // In fit-width mode hidden overflow clips only when a declared width or height is under 2730;
    // larger boxes are left unclipped. Percentages do not count as small, since Style_getLength
    // rejects them.
    int32_t v = 0;
    if (Style_getLength(style, S_WIDTH, &v) && v < 2730)
        return 1;
    return Style_getLength(style, S_HEIGHT, &v) && v < 2730;
}

int Style_getBorderSide(BorderSide *side, ComputedStyle *style, int whichSide)
{
    int styleSlot = whichSide == S_BORDER_TOP_STYLE || whichSide == S_BORDER_RIGHT_STYLE ||
                            whichSide == S_BORDER_BOTTOM_STYLE
                        ? whichSide
                        : S_BORDER_LEFT_STYLE;
    // The style, width and colour slots of the four sides run in the same order, so one offset
    // finds all three. For slot 16 (bottom) the offset is 2, giving the third width and the third
    // colour.
    int offset = styleSlot - S_BORDER_TOP_STYLE;
    side->code = Style_getBorderStyleCode(style, styleSlot);
    side->width = borderWidth(style, styleSlot, S_BORDER_TOP_WIDTH + offset);
    Style_getColour(style, S_BORDER_TOP_COLOR + offset, side->colour, 1);
    // All fields are filled in either way; the answer only says whether the side would show, which
    // takes a style, a nonzero width and a nonzero alpha.
    return side->code && side->width && side->colour[3];
}

void Style_getStroke(ComputedStyle *style, StrokeStyle *stroke)
{
    int32_t v = 0;
    stroke->width = Style_getLength(style, S_STROKE_WIDTH, &v) ? v : STROKE_DEFAULT_WIDTH;
    // Clears bits 1 to 6 and keeps the others, so the caller must have set stroke->flags before
    // the call. Join 202 with start 203 and end 205 then adds 0x04, 0x08 and 0x60, which is 0x6C.
    uint32_t flags = stroke->flags & ~0x7Eu;
    int join = code(style, S_STROKE_JOIN);
    if (join == 202)
        flags |= 2u << 1;
    else if (join == 203)
        flags |= 1u << 1;
    flags |= (uint32_t)decorationBits(code(style, S_STROKE_START)) << 3;
    flags |= (uint32_t)decorationBits(code(style, S_STROKE_END)) << 5;
    stroke->flags = flags;
    stroke->miter = 0x10000;
    stroke->sizeA = Style_getLength(style, S_STROKE_SIZE_A, &v) ? v : STROKE_DEFAULT_SIZE_A;
    stroke->sizeB = Style_getLength(style, S_STROKE_SIZE_B, &v) ? v : STROKE_DEFAULT_SIZE_B;
    stroke->dash = 0;
}
