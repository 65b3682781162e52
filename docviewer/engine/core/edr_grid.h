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

typedef struct Edr_MergedRange {
    uint16_t firstColumn, firstRow, lastColumn, lastRow;
} Edr_MergedRange;

typedef struct Edr_MergedTable {
    uint16_t count;
    Edr_MergedRange range[1];
} Edr_MergedTable;

/* ---- the sheet as layout draws it ---- */

enum {
    EDR_GRID_PALETTE_SIZE = 57,
    EDR_GRID_MAX_ROWS = 1 << 20,
    EDR_GRID_MAX_COLUMNS = 1 << 14,
    EDR_GRID_CELL_EMPTY = 4,   /* an empty cell that takes part in centring across a selection */
    EDR_GRID_LINE_DOUBLE = 6
};

// A run of one border line over the cells first..last along it (rows of a vertical line,
// columns of a horizontal one). kind 0 draws nothing; slant angles in degrees, 0 for straight.
typedef struct Edr_GridLineRun {
    int32_t first, last;
    int32_t kind;
    uint8_t colour;   /* palette slot */
    int16_t slant[2];
} Edr_GridLineRun;

typedef struct Edr_GridRunList {
    int32_t count;
    Edr_GridLineRun *runs;
} Edr_GridRunList;

// A filled rectangle of cells (column, row)..(lastColumn, lastRow).
typedef struct Edr_GridFill {
    int32_t column, row, lastColumn, lastRow;
    int16_t slant[2];
    uint8_t colour[2]; /* background slot, pattern slot */
    int32_t pattern;   /* 0 and 1: plain background */
} Edr_GridFill;

// A cell's text (or, through next, one further rich-text run of it). style: index into the
// grid's rules; runStyle: 0 the cell's style, else index + 1 into the sheet's run rules.
typedef struct Edr_GridCellItem {
    uint16_t style, runStyle;
    int32_t column, row, kind;
    char16_t *text; /* owned */
    int32_t length;
    struct Edr_GridCellItem *next; /* owned */
} Edr_GridCellItem;

// Text never runs over this column in rows firstRow..lastRow.
typedef struct Edr_GridBlocker {
    int32_t column, firstRow, lastRow;
} Edr_GridBlocker;

// Lengths in document units (1/65536 inch).
typedef struct Edr_GridSheet {
    int32_t rows, columns;
    int32_t width, height;
    int32_t *rowBottoms;   /* rows entries, cumulative from the sheet's top */
    int32_t *columnWidths; /* columns entries */
    uint16_t defaultStyle;
    Edr_GridRunList *columnRuns; /* columns + 1 vertical lines */
    Edr_GridRunList *rowRuns;    /* rows + 1 horizontal lines */
    int32_t fillCount, fillCapacity;
    Edr_GridFill *fills;
    int32_t cellCount, cellCapacity;
    Edr_GridCellItem *cells;     /* in row order */
    Edr_MergedTable *merged;
    int32_t blockerCount;
    Edr_GridBlocker *blockers;
    uint16_t runRuleCount;
    struct Edr_Rule **runRules;
    int32_t rtl;
    uint8_t palette[EDR_GRID_PALETTE_SIZE][4]; /* red, green, blue, alpha */
} Edr_GridSheet;

struct Edr_Grid {
    Edr_GridSource *source;
    Edr_GridLine *rowLines, *columnLines; /* rows + 1, columns + 1 */
    int32_t cellCount;
    Edr_GridCell *cells;
    Edr_Overflow *overflow;
    uint16_t ruleCount;
    struct Edr_Rule **rules; /* one per cell style */
    intptr_t reserved;
    intptr_t cleared;
    Edr_GridSheet *sheet;    /* null until the reader describes the sheet */
};

enum {
    EDR_SPAN_DEFAULT_ROW = 65536,
    EDR_SPAN_DEFAULT_COLUMN = 256
};

// Takes source over, also on failure (a null source or negative sizes aside).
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

// The sheet of a grid: row heights and column widths (document units, negative taken as 0)
// give the cumulative row positions and the size; every palette entry starts opaque black.
// Replaces an earlier sheet. EDR_NULL_ARGUMENT (also for a negative count), EDR_TOO_LARGE above
// EDR_GRID_MAX_ROWS or EDR_GRID_MAX_COLUMNS, EDR_NO_MEMORY. The adders below answer
// EDR_NULL_ARGUMENT without a sheet and EDR_TOO_LARGE for an index outside it.
int Edr_Grid_setSheet(Edr_Grid *grid, int32_t rows, int32_t columns, const int32_t *rowHeights,
                      const int32_t *columnWidths);
// A run on vertical line index (0..columns) or horizontal line index (0..rows).
int Edr_Grid_addLineRun(Edr_Grid *grid, int vertical, int32_t index, const Edr_GridLineRun *run);
int Edr_Grid_addFill(Edr_Grid *grid, const Edr_GridFill *fill);
// A cell with a copy of its text; cells come in row order. out (may be null) is valid until the
// next cell is added.
int Edr_Grid_addCell(Edr_Grid *grid, uint16_t style, int32_t column, int32_t row, int32_t kind,
                     const char16_t *text, int32_t length, Edr_GridCellItem **out);
// A further rich-text run of cell (its text copied): runStyle 0 the cell's style, else index + 1.
int Edr_Grid_addCellRun(Edr_GridCellItem *cell, uint16_t runStyle, const char16_t *text, int32_t length);
int Edr_Grid_addMerged(Edr_Grid *grid, int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow);
int Edr_Grid_addBlocker(Edr_Grid *grid, int32_t column, int32_t firstRow, int32_t lastRow);
// The grid takes the rule (a cell style, index ruleCount - 1) even when it fails.
int Edr_Grid_addRule(Edr_Grid *grid, struct Edr_Rule *rule);
int Edr_Grid_addRunRule(Edr_Grid *grid, struct Edr_Rule *rule);
int Edr_Grid_setPalette(Edr_Grid *grid, int32_t index, const uint8_t rgba[4]);
// The palette entry of a slot (57 and above: entry 0); null without a sheet.
const uint8_t *Edr_Grid_paletteColour(const Edr_Grid *grid, int32_t index);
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
