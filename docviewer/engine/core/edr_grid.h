#pragma once
// Spreadsheet grids as the document core keeps them: the grid record's tables, merged-cell
// ranges, unit conversions, and the references through which groups of a document keep the
// workbooks of the spreadsheet reader.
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
// A placed cell of a sheet's layout: its position, its item kind (4: a cell whose text may run
// on into its neighbours) and the text kind of its style (6: text that overflows).
typedef struct Edr_GridItem {
    int32_t row, column;
    int32_t kind;
    int32_t textKind;
} Edr_GridItem;

// What the document core reads of a sheet's layout.
typedef struct Edr_GridLayout {
    const Edr_MergedTable *merged;
    const Edr_GridItem *items;
    int32_t itemCount;
    const int32_t *sheetIds;
    int32_t sheetCount;
} Edr_GridLayout;

enum {
    EDR_GRID_ITEM_CELL = 4,
    EDR_GRID_TEXT_OVERFLOW = 6,
    EDR_CELL_KIND_TEXT = 3,
    EDR_WORKBOOK_AT_MAXIMUM = 11,
    EDR_WORKBOOK_NULL = 16
};

int Edr_Grid_hasSheet(const Edr_GridLayout *layout, int32_t id);
// Index of the last item of the overflowing run that starts at `index`; 0 past the end.
int32_t Edr_CellRanges_findRunEnd(const Edr_GridLayout *layout, int32_t index);
int32_t Edr_pointsTo16ths(int32_t points);
int32_t Edr_16thsToPoints(int32_t value);

/* ---- workbooks ---- */

// What the core calls in the spreadsheet reader; it installs them when it starts. Until then
// workbooks are plain pointers that nobody counts, and refreshing has nothing to ask.
typedef struct Edr_WorkbookCalls {
    int (*addRef)(void *workbook);                       /* 0, or 11 at the maximum */
    void (*release)(void *workbook);
    void (*dropReference)(struct Edr_WorkbookRef *ref);  /* from its sheet's list */
    int (*collectCells)(void *workbook, void **list);
    int (*applyCells)(void *workbook, void *list, Edr_Doc *doc, Edr_Node *group);
    void *(*firstCell)(void *list);
    void *(*nextCell)(void *list);
    void (*freeCells)(void *list);
    const char16_t *(*cellSheetName)(void *cell);
    int (*cellPosition)(void *cell, int32_t *row, int32_t *column); /* 0 when it has one */
    int (*setCellKind)(void *cell, int kind);
    int (*setCellText)(void *cell, const char16_t *text);
    // The grid of a loaded sheet of that name, null when none or not loaded.
    Edr_Grid *(*findLoadedSheet)(void *context, const char16_t *name);
} Edr_WorkbookCalls;

typedef struct Edr_WorkbookRef {
    uint32_t refs;
    void *workbook;
    Edr_Doc *doc;
    void *sheet;
} Edr_WorkbookRef;

void Edr_Workbook_setCalls(const Edr_WorkbookCalls *calls);
Edr_WorkbookRef *Edr_Workbook_createRef(void *workbook, Edr_Doc *doc, void *sheet);
int Edr_Workbook_addRef(Edr_WorkbookRef *ref);
// Also the destroy routine of the attachment that marks a workbook group.
void Edr_Workbook_releaseRef(void *ref);
int Edr_Doc_attachWorkbook(Edr_WorkbookRef *ref, Edr_Doc *doc, Edr_Node *parent);
// Appends every workbook group below node (children before siblings) with a node reference.
int Edr_Doc_collectWorkbookGroups(Edr_Doc *doc, Edr_Node *node, Edr_Node ***groups, int32_t *count);
int Edr_Doc_refreshWorkbooks(void *context, Edr_Doc *doc);
int Edr_Grid_updateCells(void *context, void *cells);
