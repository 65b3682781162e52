#pragma once
// Typed reads of a computed style for layout: lengths with percentages taken against a reference
// the caller gives, keywords, colours, the three edge records and the box size, with the limits
// of fit-width mode (a page reflowed to the screen width). None of them allocates or fails:
// absent means the output is left unchanged and the answer is 0.
#include <cstdint>

#include "computedstyle.h"

enum {
    BORDER_CODE_NONE = 0,
    BORDER_CODE_DOTTED = 2,
    BORDER_CODE_DASHED = 3,
    BORDER_CODE_SOLID = 4,
    BORDER_CODE_DOUBLE = 5,
    BORDER_CODE_GROOVE = 6,
    BORDER_CODE_RIDGE = 7,
    BORDER_CODE_INSET = 8,
    BORDER_CODE_OUTSET = 9,

    STYLE_REFERENCE_UNKNOWN = (int32_t)0x80000000, /* a percentage is present, its value not yet */
    STYLE_REFERENCE_UNBOUNDED = 0x7FFFFFFF,

    STROKE_DEFAULT_WIDTH = 655,
    STROKE_DEFAULT_SIZE_A = 3276,
    STROKE_DEFAULT_SIZE_B = 6553
};

typedef struct BoxEdges {
    int32_t top, bottom, left, right;
} BoxEdges;

typedef struct BorderSide {
    int32_t code;        /* BORDER_CODE_* */
    uint8_t colour[4];   /* red, green, blue, alpha */
    int32_t width;
} BorderSide;

typedef struct StrokeStyle {
    uint32_t flags;      /* bits 1-2 join, 3-4 start decoration, 5-6 end decoration */
    int32_t width;
    int32_t miter;       /* 16.16 */
    int32_t sizeA, sizeB;
    int32_t dash;
} StrokeStyle;

void Style_getKeyword(ComputedStyle *style, int slot, int *code);
int Style_isKeyword(ComputedStyle *style, int slot, int code);
int Style_isEitherKeyword(ComputedStyle *style, int slot, int a, int b);
int Style_getLength(ComputedStyle *style, int slot, int32_t *length);
int Style_getInteger(ComputedStyle *style, int slot, int32_t *n);
int Style_getLengthOrPercent(ComputedStyle *style, int slot, int32_t *length, int32_t reference);
// The text of a string value (its count through *count when asked), else null.
const char16_t *Style_getString(ComputedStyle *style, int slot, int32_t *count);
const int32_t *Style_getMatrix(ComputedStyle *style, int slot);
const void *Style_getColumnList(ComputedStyle *style, int slot);
void Style_getColour(ComputedStyle *style, int slot, uint8_t rgba[4], int defaultIndex);
int Style_getTextAlign(ComputedStyle *style);
int Style_getPosition(ComputedStyle *style);
int Style_isHidden(ComputedStyle *style, int collapseCounts, int inherited);
int Style_getLineHeight(ComputedStyle *style, int32_t fontSize, int32_t *length);
int Style_getBorderStyleCode(ComputedStyle *style, int styleSlot);
void Style_getHorizontalEdges(ComputedStyle *style, BoxEdges *margins, BoxEdges *borders, BoxEdges *paddings,
                              int32_t reference);
void Style_getVerticalEdges(ComputedStyle *style, BoxEdges *margins, BoxEdges *borders, BoxEdges *paddings,
                            int32_t reference);
void Style_getEdges(ComputedStyle *style, BoxEdges *margins, BoxEdges *borders, BoxEdges *paddings,
                    int32_t reference);
int Style_getBoxWidth(ComputedStyle *style, int32_t *width, int wantContent, int32_t reference);
int Style_getBoxHeight(ComputedStyle *style, int32_t *height, int wantContent, int32_t reference);
int Style_clipsContent(ComputedStyle *style);
// whichSide: the side's style slot, 14 top, 15 right, 16 bottom, any other left.
int Style_getBorderSide(BorderSide *side, ComputedStyle *style, int whichSide);
void Style_getStroke(ComputedStyle *style, StrokeStyle *stroke);
