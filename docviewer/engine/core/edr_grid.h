#pragma once
// Spreadsheet grids as the document core keeps them: the grid record's tables, merged-cell
// ranges and unit conversions. The workbook half waits for the Office reader.
#include "edr_types.h"

struct Edr_Rule;

typedef struct Edr_GridSource {
    int32_t rows, columns;
    void *sub[4]; /* owned, freed with the grid */
} Edr_GridSource;

typedef struct Edr_GridLine {
    intptr_t word;
    void *owned;
} Edr_GridLine;

typedef struct Edr_GridCell {
    void *a, *b; /* owned */
} Edr_GridCell;

typedef struct Edr_Overflow {
    int32_t row, column, kind; /* kind 128: no owned text */
    char16_t *text;
    struct Edr_Overflow *next;
} Edr_Overflow;

struct Edr_Grid {
    Edr_GridSource *source;
    Edr_GridLine *rowLines, *columnLines; /* rows + 1, columns + 1 */
    int32_t cellCount;
    Edr_GridCell *cells;
    Edr_Overflow *overflow;
    uint16_t ruleCount;
    struct Edr_Rule **rules;
    intptr_t reserved;
    intptr_t cleared;
};

typedef struct Edr_MergedRange {
    uint16_t firstColumn, firstRow, lastColumn, lastRow;
} Edr_MergedRange;

typedef struct Edr_MergedTable {
    uint16_t count;
    Edr_MergedRange range[1];
} Edr_MergedTable;

enum {
    EDR_SPAN_DEFAULT_ROW = 65536,
    EDR_SPAN_DEFAULT_COLUMN = 256
};

int Edr_Grid_create(Edr_GridSource *source, Edr_Grid **out);
void Edr_Grid_clear(Edr_Grid *grid);
void Edr_Grid_destroy(Edr_Grid *grid);
int Edr_CellRanges_find(const Edr_MergedTable *table, int32_t column, int32_t row);
int Edr_CellRanges_contains(const Edr_MergedTable *table, int32_t column, int32_t row);
// out[0] last row, out[1] last column.
void Edr_CellRanges_getSpan(int32_t out[2], const Edr_MergedTable *table, int32_t column, int32_t row);
int32_t Edr_pointsTo16ths(int32_t points);
int32_t Edr_16thsToPoints(int32_t value);
