#pragma once
// The Excel reader: BIFF5, BIFF7 and BIFF8 records of a workbook stream in memory, read into a
// workbook model of sheets and cells. Formulas are not evaluated: a formula cell keeps the result
// cached in the file. Every count and length is checked against the record that holds it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xls_chart.h"
#include "xls_records.h"

typedef struct Engine_Context Engine_Context;

enum {
    XLS_OK = 0,
    XLS_NO_MEMORY = 1,
    XLS_STOPPED = 47,
    XLS_ERR_FORMAT = 0x3100,      /* a record that must be there is not */
    XLS_ERR_NO_WORKBOOK = 12545,  /* neither "Workbook" nor "Book" */
    XLS_ERR_VERSION = 12550,
    XLS_ERR_ENCRYPTED = 12552,
    XLS_ERR_VERSION_0680 = 12556,
    XLS_ERR_FORMAT_INDEX = 14,    /* a number format past the table's last index, 1024 */

    XLS_BIFF5 = 0x0500,
    XLS_BIFF8 = 0x0600,

    XLS_REC_BOF = 0x0809,
    XLS_REC_EOF = 0x000A,
    XLS_REC_CONTINUE = 0x003C,
    XLS_REC_FILEPASS = 0x002F,
    XLS_REC_DATEMODE = 0x0022,
    XLS_REC_CODEPAGE = 0x0042,
    XLS_REC_FONT = 0x0031,
    XLS_REC_FORMAT = 0x041E,
    XLS_REC_STYLE = 0x0293,
    XLS_REC_XF = 0x00E0,
    XLS_REC_SST = 0x00FC,
    XLS_REC_BOUNDSHEET = 0x0085,
    XLS_REC_NUMBER = 0x0203,
    XLS_REC_RK = 0x027E,
    XLS_REC_MULRK = 0x00BD,
    XLS_REC_LABELSST = 0x00FD,
    XLS_REC_LABEL = 0x0204,
    XLS_REC_RSTRING = 0x00D6,
    XLS_REC_BOOLERR = 0x0205,
    XLS_REC_FORMULA = 0x0006,
    XLS_REC_STRING = 0x0207,
    XLS_REC_MERGEDCELLS = 0x00E5,
    XLS_REC_ROW = 0x0208,
    XLS_REC_COLINFO = 0x007D,
    XLS_REC_DEFCOLWIDTH = 0x0055,
    XLS_REC_STANDARDWIDTH = 0x0099,
    XLS_REC_DEFAULTROWHEIGHT = 0x0225,
    XLS_REC_MSODRAWING = 0x00EC,
    XLS_REC_OBJ = 0x005D,
    XLS_REC_EXTERNSHEET = 0x0017,
    XLS_REC_SUPBOOK = 0x01AE,
    XLS_REC_PALETTE = 0x0092,
    XLS_REC_MSODRAWINGGROUP = 0x00EB,
    XLS_REC_TXO = 0x01B6,
    XLS_REC_HEADER = 0x0014,
    XLS_REC_FOOTER = 0x0015,
    XLS_REC_BLANK = 0x0201,
    XLS_REC_MULBLANK = 0x00BE,
    XLS_REC_WINDOW2 = 0x023E,
    XLS_REC_DIMENSIONS = 0x0200,
    XLS_REC_LEFTMARGIN = 0x0026,
    XLS_REC_RIGHTMARGIN = 0x0027,
    XLS_REC_TOPMARGIN = 0x0028,
    XLS_REC_BOTTOMMARGIN = 0x0029,
    XLS_REC_DIMENSIONS_BIFF5 = 0x0000,

    XLS_SHEET_WORKSHEET = 0x0010,
    XLS_SHEET_CHART = 0x0020,

    XLS_MAX_COLUMNS = 256
};

// A cell's value as the file gives it.
// A slot is no cell of the file: a place of a row without a cell of its own that the grid gives
// its column's format.
enum XlsCellKind { XLS_CELL_NUMBER, XLS_CELL_TEXT, XLS_CELL_BOOL, XLS_CELL_ERROR, XLS_CELL_EMPTY, XLS_CELL_SLOT };

typedef struct XlsCell {
    uint16_t row, column;
    uint16_t xf;                 /* cell format index */
    uint8_t kind;                /* XlsCellKind */
    uint8_t code;                /* boolean value or error code */
    double number;
    std::u16string text;
    std::vector<XlsRun> runs;    /* a rich text's formatting runs, in file order */
} XlsCell;

typedef struct XlsMerge {
    uint16_t firstRow, lastRow, firstColumn, lastColumn;
} XlsMerge;

// A chart of a sheet: embedded in a worksheet's drawing at its cell anchor, or a chart sheet.
struct XlsChartRelease {
    void operator()(Chart *c) const { Chart_release(c); }
};
typedef struct XlsSheetChart {
    std::unique_ptr<Chart, XlsChartRelease> chart;
    int embedded;
    uint16_t anchor[9];          /* the client anchor's words: flags, column, x, row, y, column, x, row, y */
} XlsSheetChart;

typedef struct XlsColumnInfo {
    uint16_t first, last, width; /* width in 1/256 of a character */
    uint16_t xf;                 /* the columns' cell format (15 when the record has none) */
} XlsColumnInfo;

// A ROW record's row and the columns it names (first, last + 1).
typedef struct XlsRowSpan {
    uint16_t row, first, end;
} XlsRowSpan;

// The text of a drawing object (a TXO record and its CONTINUE records).
typedef struct XlsDrawingText {
    size_t object;               /* the OBJ record it follows, counted in the sheet */
    std::u16string text;
    uint16_t font;               /* of its first run */
    uint16_t options;            /* bits 1-3 horizontal, 4-6 vertical alignment */
    uint16_t rotation;           /* 0 none, 1 stacked, 2 a quarter turn anticlockwise, 3 clockwise */
    std::vector<std::pair<uint16_t, uint16_t>> runs; /* first character, font; the last marks the end */
} XlsDrawingText;

// A row's own cell format (a ROW record with the flags 0x0180): the columns without a cell of
// their own show it as blank cells.
typedef struct XlsRowFormat {
    uint16_t row, xf, columns;   /* columns: the ROW record's last column + 1 */
} XlsRowFormat;

typedef struct XlsSheet {
    std::u16string name;
    uint32_t offset;             /* of its BOF in the stream */
    uint8_t visibility;          /* 0 visible, 1 hidden, 2 very hidden */
    uint8_t type;                /* BOUNDSHEET type: 0 worksheet, 2 chart, 6 module */
    std::vector<XlsCell> cells;  /* in file order */
    std::vector<XlsMerge> merges;
    std::vector<uint16_t> hiddenRows;
    std::vector<XlsColumnInfo> columns;
    uint16_t defaultColumnWidth = 8;                          /* characters */
    uint16_t standardWidth = 0;                               /* 1/256 character, 0 when not given */
    uint16_t defaultRowHeight = 255;                          /* twips */
    std::vector<std::pair<uint16_t, uint16_t>> rowHeights;    /* row, twips */
    std::vector<XlsRowFormat> rowFormats;                     /* in file order */
    std::vector<XlsRowSpan> rowSpans;                         /* every ROW record's, in file order */
    std::vector<XlsSheetChart> charts;
    std::vector<uint8_t> drawing;                             /* the OfficeArt records of its MSODRAWING records */
    std::vector<uint16_t> objects;                            /* the object type of each OBJ record, in order */
    std::vector<XlsDrawingText> texts;
    std::u16string header, footer;                            /* their codes, as the file gives them */
    uint16_t windowOptions = 0;  /* WINDOW2: bit 1 gridlines, bit 4 zero values, bit 6 right-to-left */
    uint32_t dimensionRows = 0, dimensionColumns = 0;         /* DIMENSIONS: last row and column + 1 */
    uint32_t drawingRows = 0, drawingColumns = 0;             /* the cells the drawing's anchors reach, 0 without shapes */
    double margins[4] = {1.0, 1.0, 1.0, 1.0};                 /* page margins in inches: left, right, top, bottom */
} XlsSheet;

typedef struct XlsExternSheet {
    uint16_t supbook, firstSheet, lastSheet;
} XlsExternSheet;

typedef struct XlsFont {
    uint16_t height;             /* twips */
    uint16_t weight;
    uint8_t italic;
    uint8_t colour;              /* palette slot */
    uint8_t underline;           /* 0 none, 1 single, 2 double, 0x21 and 0x22 accounting */
    std::u16string name;
} XlsFont;

// A cell format (XF record). Borders are kept bottom, top, left, right.
enum { XLS_BOTTOM, XLS_TOP, XLS_LEFT, XLS_RIGHT };
typedef struct XlsXf {
    uint16_t font;
    uint16_t format;             /* number format index */
    uint16_t align;              /* bits 0-2 horizontal, 3 wrap, 4-6 vertical, 8-15 rotation */
    uint8_t indent;              /* bits 0-3 the indent, bits 6-7 the reading order */
    uint8_t pattern;             /* fill pattern, 0 none, 1 solid */
    uint8_t patternColour, backColour;  /* palette slots */
    uint8_t borderColour[4];
    uint8_t borderStyle[4];      /* BIFF line styles 0-13 */
    uint8_t styleFormat;         /* 1: the record is a cell style's, not a cell's */
    uint8_t diagonalColour;      /* palette slot */
    uint8_t diagonalStyle[2];    /* rising, falling: BIFF line styles, 0 when absent (BIFF8 only) */
} XlsXf;
// The workbook's cell formats as the format store keeps them.
typedef XlsXf Edr_CellFormat;

// A cell format from its record body (BIFF8: 20 bytes, BIFF5: 16); 0, or 1 when it is too short.
int Xls_readXf(const uint8_t *body, size_t length, int biff8, XlsXf *out);
// The palette slot of a colour index: 0 and 1 themselves, 8 to 63 the slot index - 8, 64 and
// 127 (automatic) slot 0, every other index slot 1.
uint8_t Xls_colourSlot(uint16_t index);
// Text rotation in degrees from an alignment word: 0 to 90 anticlockwise, -1 to -90 clockwise, 0
// for stacked text (rotation 255).
int Xls_rotation(uint16_t align);

typedef struct XlsWorkbook {
    Engine_Context *ctx;
    uint16_t version;            /* XLS_BIFF5 or XLS_BIFF8 */
    int date1904;
    uint16_t codepage;
    std::vector<XlsFont> fonts;
    std::vector<XlsXf> xfs;
    std::vector<std::pair<uint16_t, std::u16string>> formats; /* index, code */
    std::vector<uint32_t> builtinStyles;                      /* built-in STYLE records' two words */
    std::vector<std::u16string> strings;                      /* the shared strings */
    std::vector<std::vector<XlsRun>> stringRuns;              /* and their formatting runs */
    std::vector<XlsSheet> sheets;
    std::vector<XlsExternSheet> externSheets;
    int ownSupbook = -1;                                      /* the SUPBOOK of this workbook's own sheets */
    int supbooks = 0;
    std::vector<std::vector<uint8_t>> supbookRecords;         /* each SUPBOOK record's body */
    uint8_t palette[56][4];
    int hasPalette = 0;
    std::vector<uint8_t> drawingGroup;                        /* MSODRAWINGGROUP and its CONTINUE records */
} XlsWorkbook;

// Checks a BOF body: 0 for versions 0x0500 and 0x0600, 12556 for 0x0680, 12550 for others.
int Xls_checkBof(const uint8_t *body, size_t length, uint16_t *version, uint16_t *type);
// Reads the whole workbook stream into the model.
int Xls_readWorkbook(const uint8_t *stream, size_t size, XlsWorkbook *book);
// The format code of a number format index: the workbook's own, else the built-in one, else null.
const char16_t *Xls_formatCode(const XlsWorkbook *book, uint16_t index);
// The sheet a 3-D reference names: its external-sheet entry must point into this workbook; null
// otherwise.
const XlsSheet *Xls_findSheetByRef(const XlsWorkbook *book, uint16_t ref);
// A sheet's column widths and row bottoms in 16.16 inches (7.127's geometry), and the box of a
// client anchor on the sheet: left, top, right, bottom.
void Xls_anchorRect(const XlsWorkbook *book, const XlsSheet *sheet, const uint16_t anchor[9], int32_t out[4]);
// The character width unit of a workbook (506 per point of cell format 15's font), a width in
// 1/256 character in 16.16 inches (whole characters rounded up to 8 pixels at 96 per inch), and
// the width of a sheet's column.
int64_t Xls_widthUnit(const XlsWorkbook *book);
int32_t Xls_columnInches(uint32_t width256, int64_t u);
int32_t Xls_columnWidth(const XlsWorkbook *book, const XlsSheet *sheet, uint32_t column);
// A column's width in 1/256 character: its COLINFO's, else the sheet's standard width.
uint32_t Xls_columnWidth256(const XlsSheet *sheet, uint32_t column);
// The left, centre and right texts of a header or footer code (&L, &C, &R sections): &A the
// sheet's name, &P the sheet's number (with +n or -n added), && an ampersand; font, size and
// style codes and the codes of dates, times, files and page counts show nothing.
void Xls_headerFooterTexts(const std::u16string &code, const std::u16string &sheetName, int sheetNumber, std::u16string out[3]);
// The same as runs of text in their own formatting: bold, italic, underline and strike-through
// toggled by their codes, a size in points (0: the sheet's) and a face named by a font code.
typedef struct XlsPageRun {
    std::u16string text;
    uint8_t bold, italic, underline, strike;
    uint16_t points;
    std::u16string family;
} XlsPageRun;
void Xls_headerFooterRuns(const std::u16string &code, const std::u16string &sheetName, int sheetNumber,
                          std::vector<XlsPageRun> out[3]);
// The text a cell shows, by its number format.
std::u16string Xls_cellText(const XlsWorkbook *book, const XlsCell &cell);
// A number by the workbook's format index (its own format string, else the built-in one), the
// general format fitted to width (1/256 character; 0: no limit). Throws std::bad_alloc.
std::u16string Xls_numberText(const XlsWorkbook *book, double value, uint16_t format, int32_t width);
