#pragma once
// Charts of a workbook: the chart record with its frames, axes, legend and series, the value lists
// of the series' links, the reader of a BIFF chart substream and the drawing that turns a chart
// into the nodes of a positioned page (paths and positioned text). Lengths are 16.16 inches.
#include <cstddef>
#include <cstdint>

typedef struct Edr_Doc Edr_Doc;
typedef struct Edr_Node Edr_Node;
struct XlsWorkbook;

enum {
    CHART_OK = 0,
    CHART_NO_MEMORY = 1,
    CHART_BAD_INDEX = 8,
    CHART_COUNT_LIMIT = 11,
    CHART_NULL = 16,
    CHART_BAD_TYPE = 17,
    CHART_ERR_FORMAT = 0x3100,

    CHART_TYPE_LINE = 1,
    CHART_TYPE_BAR = 2,
    CHART_TYPE_PIE = 3,
    CHART_TYPE_DOUGHNUT = 7,

    CHART_VALUE_EMPTY = 0,
    CHART_VALUE_REF = 3,
    CHART_VALUE_INVALID = 4,
    CHART_VALUE_NUMBER = 5,
    CHART_VALUE_TEXT = 6,

    CHART_LINK_NAME = 0,
    CHART_LINK_VALUES = 1,
    CHART_LINK_CATEGORIES = 2
};

// One decoded 3-D reference token of a link's formula.
typedef struct Ref3dToken {
    uint8_t code;                /* 0x3A cell, 0x3C invalid cell, 0x3B area, 0x3D invalid area */
    uint16_t sheet;              /* index into the workbook's external-sheet table */
    uint16_t row, lastRow;       /* a cell uses row and column only */
    uint16_t column, lastColumn; /* 14 bits */
    uint8_t columnRelative, rowRelative, lastColumnRelative, lastRowRelative;
} Ref3dToken;

typedef struct ChartValue {
    int32_t kind;                /* CHART_VALUE_* */
    double number;
    char16_t *text;              /* owned, zero-ended: the text, or a cell reference's sheet name;
                                    of a placed number, what its cell showed */
    uint32_t row, column;        /* of a cell reference or a placed value */
    uint8_t placed;              /* 1: a number or text read from the cell at row, column of the
                                    list's sheet, which a refresh reads again */
} ChartValue;

// A link's value list: kind 1 a list of items, kind 2 an area of a sheet.
typedef struct ChartValues {
    int32_t kind;
    uint32_t count;
    ChartValue *items;
    char16_t *sheet;             /* owned: kind 2 the area's sheet, kind 1 its placed values' */
    uint32_t firstRow, lastRow, firstColumn, lastColumn; /* kind 2 */
} ChartValues;

typedef struct ChartLink {
    uint16_t formatIndex;
    const char16_t *format;      /* the workbook's, not owned */
    uint16_t formulaLength;
    uint8_t *formula;            /* owned */
    uint8_t refType;             /* 0 automatic, 1 text, 2 worksheet reference */
    ChartValues *values;         /* link 2 may share link 1's list */
} ChartLink;

typedef struct ChartLineFormat {
    uint8_t colour[4];
    uint16_t pattern;            /* 5: none */
    int16_t weight;              /* -1 hairline, 0 narrow, 1 medium, 2 wide */
    uint16_t flags;              /* bit 0 automatic */
    uint16_t colourIndex;
} ChartLineFormat;

typedef struct ChartAreaFormat {
    uint8_t fore[4], back[4];
    uint16_t pattern;            /* 0: none */
    uint16_t flags;              /* bit 0 automatic */
    uint16_t foreIndex, backIndex;
} ChartAreaFormat;

// The gradient fill of a frame or data point (GELFRAME), as the file gives it: colour words
// are resolved against the palette when the chart is drawn.
typedef struct ChartGel {
    uint8_t present;
    uint8_t alpha, backAlpha;
    int32_t type;                /* 5, 6 and 7 shade */
    uint32_t colour, back;       /* colour words: bit 27 set, the low byte is a palette index */
    int32_t focus, total;
    uint32_t shadeType;
    int32_t toRight, toBottom, angleSteps;
} ChartGel;

typedef struct ChartFrame {
    ChartLineFormat line;
    ChartAreaFormat area;
    uint16_t type;
    ChartGel gel;
} ChartFrame;

typedef struct ChartText {
    uint8_t hAlign, vAlign;
    uint8_t colour[4];
    int32_t x, y, w, h;
    int16_t rotation;
    uint16_t colourIndex;
    uint16_t link;               /* OBJECTLINK kind */
    char16_t *text;              /* owned, zero-ended; null until read */
} ChartText;

typedef struct ChartAxis {
    int hasRange;
    double range[5];             /* minimum, maximum, major unit, minor unit, crossing */
    uint16_t rangeFlags;         /* bits 0-4: the five values automatic; bit 5 logarithmic */
    uint16_t catSer[4];          /* crossing, label frequency, tick frequency, flags */
    int hasExtent;
    uint16_t extent[8];
    int32_t tick[3];             /* major, minor, label position */
    uint8_t labelColour[4];
    uint16_t labelColourIndex;
    int16_t labelRotation;
    int hasLine[4];              /* axis line, major gridlines, minor gridlines, walls */
    ChartLineFormat lines[4];
    double divisor;
    ChartText *title;
    uint16_t formatIndex;
    const char16_t *format;      /* its code, the workbook's */
    int hasFormat;
    uint16_t fontHeight;         /* twips */
} ChartAxis;

struct Chart;

typedef struct ChartAxisGroup {
    ChartAxis *category, *value, *series;
    int32_t plot[4];             /* x, y, width, height relative to the chart box */
    struct Chart *chart;
} ChartAxisGroup;

typedef struct ChartMarker {
    uint8_t fore[4], back[4];
    uint16_t type, flags, foreIndex, backIndex;
    uint32_t size;
} ChartMarker;

typedef struct ChartDataFormat {
    uint16_t point, seriesIndex, seriesNumber;
    int hasLine, hasArea, hasMarker;
    ChartLineFormat line;
    ChartAreaFormat area;
    ChartMarker marker;
    uint16_t explosion;
    ChartGel gel;
    struct ChartDataFormat *next;
} ChartDataFormat;

typedef struct ChartLegend {
    int32_t box[4];
    uint8_t type, spacing;
    uint16_t flags;
    ChartFrame frame;
} ChartLegend;

typedef struct ChartSeries {
    uint16_t categoryType, valueType;  /* 1 numeric, 3 text */
    uint16_t categoryCount, valueCount;
    ChartLink *links[3];
    ChartDataFormat *formats;
    uint8_t *errorBar;                 /* owned; error-bar series are not drawn as bars */
    uint16_t parent;
    uint16_t word104A;
    char16_t *name;                    /* owned, zero-ended */
} ChartSeries;

typedef struct Chart {
    uint32_t refs;
    int32_t box[4];                    /* left, top, right, bottom */
    ChartFrame area, plotArea;
    ChartAxisGroup primary;
    ChartAxisGroup *secondary;
    ChartLegend *legend;
    ChartText *title;
    int32_t type;
    int16_t group[2];                  /* bars: overlap, gap; pies: first angle, hole */
    ChartDataFormat *formats;
    uint16_t groupFlags;
    ChartSeries **series;
    uint16_t seriesCount;
    uint16_t linkIndex;                /* SIINDEX: 1 values, 2 categories */
    double anchor[2];
    int date1904;
    const uint8_t (*palette)[4];       /* 56 colours, not owned */
    struct Edr_GridFormat *formatStore; /* the workbook's store this chart uses, null when none */
} Chart;

// The model.
Chart *Chart_create(void);
// The defaults every chart starts from before its records are read.
void Chart_setDefaults(Chart *chart);
int Chart_addRef(Chart *chart);
void Chart_release(Chart *chart);
void Chart_destroy(Chart *chart);
ChartSeries *ChartSeries_create(void);
int ChartSeries_allocValues(ChartSeries *series, uint16_t categoryCount, uint16_t valueCount);
void ChartSeries_destroy(ChartSeries *series);
int PtrArray_append(void ***array, uint16_t *count, void *pointer);
void ChartText_destroy(ChartText *text);
void ChartFormatList_destroy(ChartDataFormat *first);

// Series values.
int Formula_readRef3d(const uint8_t *formula, size_t length, Ref3dToken **out);
ChartValues *ChartValues_create(uint32_t count);
void ChartValues_destroy(ChartValues *list);
void ChartValue_clear(ChartValue *item);
int ChartValues_setNumber(double value, ChartValues *list, uint32_t index);
int ChartValues_setText(char16_t *text, ChartValues *list, uint32_t index);
struct ChartCellSet;
struct CellPos;
// A list of the area from (firstRow, firstColumn) to (lastRow, lastColumn) of the named sheet
// (copied); null when memory is short or the area is inverted.
ChartValues *ChartValues_createArea(const char16_t *sheet, uint32_t firstRow, uint32_t lastRow, uint32_t firstColumn,
                                    uint32_t lastColumn);
// Item index of a kind-1 list becomes a reference to a cell of the named sheet (copied).
int ChartValues_setReference(const char16_t *sheet, uint32_t row, uint32_t column, ChartValues *list, uint32_t index);
// Item index of a kind-1 list, a number or a text, came from the cell at (row, column) of the
// named sheet, which showed shown (null: the item's own text); a list takes values of one sheet
// only (8 for another, or for an empty item).
int ChartValues_setPlace(const char16_t *sheet, uint32_t row, uint32_t column, const char16_t *shown, ChartValues *list,
                         uint32_t index);
// Kind 1: the item count; kind 2: the area's cell count.
uint32_t ChartValues_count(const ChartValues *list);
// The place of an area's index-th value (caller frees with Pal_Mem_free): down a column, along a
// row; null when memory is short.
CellPos *ChartValues_areaCell(uint32_t firstRow, uint32_t lastRow, uint32_t firstColumn, uint32_t lastColumn,
                              uint32_t index);
// The value as a number; references and areas read the cell of cells at their place (a text
// cell is converted to a number), 0 without one. A placed number whose cell a refresh gave a
// text other than the one it showed reads that text; otherwise it keeps its own value (a shown
// text such as "50%" or a rounded "13" does not give the number back).
double ChartValues_getNumber(const ChartValues *list, uint32_t index, ChartCellSet *cells = nullptr);
// A new zero-ended copy (freed with Pal_Mem_free), or null; references and areas give their
// cell's text.
char16_t *ChartValues_getText(const ChartValues *list, uint32_t index, const ChartCellSet *cells = nullptr);

// Reading: the chart substream whose BOF is at offset; *next is where the records after its EOF
// begin. The chart keeps its cached values; links to sheet cells are filled later.
int Xls_readChart(const XlsWorkbook *book, const uint8_t *stream, size_t size, size_t offset, Chart *chart, size_t *next);
// Fills every worksheet link of the chart from the workbook's cells.
int Xls_fillSeriesFromSheets(const XlsWorkbook *book, Chart *chart);

// The value axis' scale, as the drawing computes it.
typedef struct ChartScale {
    double min, max, step;
    int32_t intervals;
    int drawn;
} ChartScale;
// Values that the lists give as cell references or areas are read from cells (none: they read as 0).
void Chart_valueScale(const Chart *chart, ChartScale *out, struct ChartCellSet *cells = nullptr);
// A series' value at point i (stacking applied).
double Chart_seriesValue(const Chart *chart, uint16_t series, uint32_t point, struct ChartCellSet *cells = nullptr);

// Drawing: the chart's nodes under a group of a positioned page, at the chart's box. Values,
// categories and series names that their lists give as cell references or areas are read from
// cells (null: such places read as 0 or empty).
int Chart_draw(const Chart *chart, struct ChartCellSet *cells, Edr_Doc *doc, Edr_Node *node);
// Removes every child of the node (each taken out of the tree and released); 16 for a null
// document or node; stops at the first failure.
int Chart_clearNode(Edr_Doc *doc, Edr_Node *node);
// Draws the chart afresh into its node once the cells it names have changed: the node is emptied,
// then drawn, reading the places the value lists name from cells. The first failure is the result.
int Chart_redraw(const Chart *chart, struct ChartCellSet *cells, Edr_Doc *doc, Edr_Node *node);
// One line of black text on a positioned page: align 0 left, 1 centred, 2 right between left and
// right; top is its top, size its height (16.16 inches).
int Xls_drawTextLine(Edr_Doc *doc, Edr_Node *node, int32_t left, int32_t right, int32_t top, const char16_t *text, size_t length,
                     int32_t size, int align);
// The default palette of 56 colours (indices 8 to 63).
extern const uint8_t Chart_defaultPalette[56][4];

// ---- The cells a chart's series refer to ----
// One referenced cell: its sheet's name, place and value, typed as a whole number, a double or a
// text; numbers keep their printed form as their text.
enum { CHART_CELL_NONE = 0, CHART_CELL_INTEGER = 1, CHART_CELL_DOUBLE = 2, CHART_CELL_TEXT = 3 };

typedef struct CellPos {
    uint32_t row, column;
} CellPos;

typedef struct ChartCell {
    char16_t *sheet;   /* owned, may be null */
    CellPos pos;
    int32_t type;      /* CHART_CELL_* */
    int32_t integer;
    double number;
    char16_t *text;    /* owned */
} ChartCell;

// The cells ordered by place (row, then column), no two at the same place, with a cursor.
typedef struct ChartCellSet {
    ChartCell **cells;
    uint32_t count, capacity;
    uint32_t cursor;
} ChartCellSet;

// -1, 0 or 1 by row, then column; a null place compares equal to anything.
int CellPos_compare(const CellPos *a, const CellPos *b);
ChartCellSet *ChartCellSet_create(void);
void ChartCellSet_destroy(ChartCellSet *set);
// Inserts *cell in order; a cell already at its place takes its value instead, the new cell is
// destroyed and *cell names the kept one.
int ChartCellSet_insert(ChartCell **cell, ChartCellSet *set);
// The index of the cell at pos, else of the first cell after it (the count when none is).
uint32_t ChartCellSet_search(const CellPos *pos, const ChartCellSet *set);
ChartCell *ChartCellSet_find(const ChartCellSet *set, const CellPos *pos);
int ChartCellSet_assign(const ChartCell *source, uint32_t index, ChartCellSet *set);
ChartCell *ChartCellSet_first(ChartCellSet *set);
ChartCell *ChartCellSet_next(ChartCellSet *set);
ChartCell *ChartCell_create(const char16_t *sheet, const CellPos *pos, int32_t type);
void ChartCell_destroy(ChartCell *cell);
int32_t ChartCell_getType(const ChartCell *cell);
int ChartCell_setInteger(ChartCell *cell, int32_t value);
int ChartCell_setDouble(ChartCell *cell, double value);
int ChartCell_setText(ChartCell *cell, const char16_t *text);
int ChartCell_convert(ChartCell *cell, int32_t type);
int32_t ChartCell_getInteger(const ChartCell *cell);
double ChartCell_getDouble(const ChartCell *cell);
// A copy (freed with Pal_Mem_free), or null.
char16_t *ChartCell_dupText(const ChartCell *cell);
const char16_t *ChartCell_getSheetName(const ChartCell *cell);
// A new place the caller frees with Pal_Mem_free, or null.
CellPos *ChartCell_getPosition(const ChartCell *cell);
// Every cell the chart's series links name (names, values, categories), as whole-number cells;
// on an error *out is null. Without a workbook only the value lists' places and areas count;
// with one, the cells of the links' references too, their sheets named through the workbook's
// external-sheet table.
int Chart_collectCells(const XlsWorkbook *book, const Chart *chart, ChartCellSet **out);
// The cells of one link's reference.
int ChartLink_collectCells(const XlsWorkbook *book, const ChartLink *link, ChartCellSet *set);
// The cells a value list refers to (its cell references and placed values, or every cell of its
// area) as whole-number cells; 8 for a list that is not kind 1 or 2 or a reference without a sheet.
int ChartValues_collectCells(const ChartValues *list, ChartCellSet *set);
// Gives every cell of the set the text its sheet shows at its place (cells of sheets or places
// without a cell keep their value).
int Xls_fillChartCells(const XlsWorkbook *book, ChartCellSet *set);
