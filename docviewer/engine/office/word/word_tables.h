#pragma once
// A Word table row's layout (the properties of its row-end mark): cell boundaries, each cell's
// merge flags, borders and shading, the row's height, the table's borders and its automatic
// format; and what a cell of such a row shows (its background and the border of each side).
#include <cstddef>
#include <cstdint>

enum {
    WORD_MAX_CELLS = 64,
    WORD_TABLE_ARGUMENT_SHORT = 3874,
    WORD_TABLE_NOT_HANDLED = 3871
};

// A border: line style code (255: none given), colour index and width and space in 1/65536 inch.
typedef struct WordBorder {
    uint8_t code, colour;
    int32_t width, space;
} WordBorder;

enum { WORD_SIDE_TOP, WORD_SIDE_LEFT, WORD_SIDE_BOTTOM, WORD_SIDE_RIGHT };
enum { WORD_TABLE_INSIDE_H = 4, WORD_TABLE_INSIDE_V = 5 };

// Cell flags: first of horizontally merged cells, merged horizontally, merged vertically, first
// of a vertical merge.
enum { WORD_CELL_FIRST_MERGED = 1, WORD_CELL_MERGED = 2, WORD_CELL_VMERGED = 0x20, WORD_CELL_VMERGE_FIRST = 0x40 };

typedef struct WordTc {
    uint16_t flags;
    WordBorder borders[4]; /* top, left, bottom, right */
} WordTc;

// A cell's short shading: foreground and background colour indexes and the pattern.
typedef struct WordShading {
    uint8_t fore, back, pattern;
} WordShading;

// A cell's long shading: foreground and background RGBA, the pattern word's three parts.
typedef struct WordLongShading {
    uint8_t fore[4], back[4], pattern[3];
} WordLongShading;

typedef struct WordTap {
    uint16_t justification;
    int16_t gapHalf;
    int16_t rowHeight;              /* negative: exact */
    uint8_t cantSplit, headerRow;
    uint16_t autoFormat, autoFlags; /* automatic format index and its 9 flag bits */
    uint8_t cellCount;
    int16_t boundaries[WORD_MAX_CELLS + 1];
    WordTc cells[WORD_MAX_CELLS];
    WordShading shading[WORD_MAX_CELLS];
    WordLongShading longShading[WORD_MAX_CELLS];
    uint8_t longShadingSet;
    uint16_t rightToLeft;
    WordBorder borders[6];          /* top, left, bottom, right, inside horizontal, inside vertical */
    int16_t paddingLeft, paddingRight; /* the row's default cell padding in twips; -1 when not given */
    int16_t paddingTop, paddingBottom;
} WordTap;

void Word_initTap(WordTap *tap);

// The three border encodings: 4 bytes (Word 97), 2 bytes (Word 6) and the early 2-byte form.
WordBorder Word_border4(const uint8_t *p);
WordBorder Word_border6(uint16_t v);
WordBorder Word_borderEarly(uint16_t v);

// Applies one table opcode whose whole operand (length prefixes included) is arg: 0, or
// WORD_TABLE_ARGUMENT_SHORT, or WORD_TABLE_NOT_HANDLED for opcodes that are not the table's.
int Word_applyTableOpcode(uint16_t code, const uint8_t *arg, size_t size, WordTap *tap);

// Where a row stands for the automatic formats: 1 the first row, 2 and 3 alternate rows after
// it, 4 the last row (final), 5 a table's only row. rows counts the rows so far, this one too.
int Word_rowPositionKind(int final, uint32_t rows, uint16_t autoFormat);

// The background of cell i of a row at position kind k: 1 and *rgba set, or 0 when none is
// written.
int Word_cellBackground(const WordTap *tap, int i, int k, uint8_t rgba[4]);

// The border side of cell i shows at position kind k (the cell's own, else the table's), or null
// when none is drawn.
const WordBorder *Word_cellBorder(const WordTap *tap, int i, int side, int k);
