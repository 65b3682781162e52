#pragma once
// HTML tables: the grid of rows and cells, the narrowest and widest width of content, the column
// width lists and their sharing of the table's width, the rows with their cells and the table's
// place in the flow. Spans are clamped as browsers clamp them (columns 1000, rows 65534) and a
// table keeps at most TABLE_MAX_COLUMNS columns, so hostile spans cannot exhaust memory.
#include <cstdint>

#include "flow.h"

enum {
    TABLE_MAX_COLSPAN = 1000,
    TABLE_MAX_ROWSPAN = 65534,
    TABLE_MAX_COLUMNS = 10000,
    TABLE_LAYOUT_SPREADSHEET = 190, /* cells placed one after the other along the row */
    TABLE_RULE_ALL = 178,           /* engine property 99: every cell gets a one-pixel border */
    TABLE_MERGE_FIRST = 186,        /* engine property 100: the first of vertically merged cells */
    TABLE_MERGED = 187              /* ... and one merged into the cell above it */
};

enum {
    PROP_ENGINE_CELL_PADDING = 93,
    PROP_ENGINE_COLSPAN = 97,
    PROP_ENGINE_ROWSPAN = 98,
    PROP_ENGINE_TABLE_RULES = 99,
    PROP_ENGINE_VERTICAL_MERGE = 100,
    PROP_TABLE_LAYOUT = 78
};

// A contribution of a cell that spans several columns, kept on its last column until spread.
typedef struct ColumnSpan {
    struct ColumnSpan *next;
    LayoutUnit width;
    int32_t percent;
    int32_t span;
} ColumnSpan;

// Column widths: -1 marks a column that single-column cells must not raise.
typedef struct ColumnWidths {
    LayoutUnit *widths;
    int32_t *percents;
    ColumnSpan **spans;
    int32_t count;
    int32_t capacity;
} ColumnWidths;

ColumnWidths *ColumnWidths_create(void);
void ColumnWidths_destroy(ColumnWidths *list);
// Makes index valid (new entries zero): 0, or 1 when memory runs out or the index is out of range.
int ColumnWidths_reserve(ColumnWidths *list, int32_t index);
int ColumnWidths_addCell(ColumnWidths *list, LayoutUnit width, int32_t percent, int32_t first, int32_t span);
// Turns the pending spanning contributions into widths and percentages; weights a and b may be list.
int32_t ColumnWidths_spreadSpans(ColumnWidths *list, ColumnWidths *a, ColumnWidths *b);
int32_t ColumnWidths_dropSpans(ColumnWidths *list);
// The same with the weights lessened by the spacing every column's width holds.
int32_t ColumnWidths_spreadSpansSpaced(ColumnWidths *list, ColumnWidths *a, ColumnWidths *b, LayoutUnit spacing);

// The narrowest width content can take (its widest unbreakable piece) and its width unwrapped.
typedef struct WidthMeasure {
    Layout *layout;
    LayoutUnit minimum, maximum;
    LayoutUnit run, line, indent;
    LayoutUnit pendingSpace;   /* a collapsible space waiting for what follows it */
    int32_t whiteSpace;
    int32_t cellWithWidth;
    int32_t atLineStart;
} WidthMeasure;

void WidthMeasure_init(WidthMeasure *m, Layout *L, const LayoutStyle *style);
int Layout_measureContent(WidthMeasure *m, Edr_Node *node, LayoutStyle *style, int insideFixed);
// Horizontal margins, borders and paddings of a box (negative margins count as 0).
LayoutUnit Layout_horizontalBox(Layout *L, LayoutStyle *style);
// The table's narrowest and widest border-box widths (measured once per pass).
int Layout_measureTable(Layout *L, Edr_Node *table, LayoutStyle *style, LayoutUnit *minimum, LayoutUnit *maximum);

// Shares the spare width among the columns: result starts as the minimum widths.
typedef struct TableWidthInput {
    const ColumnWidths *fixed, *maximum;
    LayoutUnit basis, chosen, extent;
    int32_t specifiedWidth; /* nonzero: the table asked for a width */
    LayoutUnit spacing;     /* the part of every column's width between cells: not shared by */
} TableWidthInput;
void Table_distributeWidth(ColumnWidths *result, const TableWidthInput *in);

// A table element in the flow: its caption, rows and cells laid out below the flow position.
int Layout_placeTable(FlowState *fs, Edr_Node *table, LayoutStyle *style, MarginCarrier *carrier);
// Frees what the pass measured; the pass calls it when it ends.
void Table_purgeCache(Layout *L);
