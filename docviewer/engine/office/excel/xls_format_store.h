#pragma once
// The workbook format store: what every sheet of one workbook shares once the reader is gone
// (shared strings, cell formats, number formats, the palette, font rules, built-in styles), and
// its users: the reader while it reads, then every grid it output. The store is freed with its
// last user. It has no lock: written while the workbook is translated, read afterwards under the
// document's lock.
#include <cstddef>
#include <cstdint>

#include "xls_reader.h"

struct Edr_Rule;

enum {
    GRIDFORMAT_OK = 0,
    GRIDFORMAT_NO_MEMORY = 1,
    GRIDFORMAT_WRONG_KIND = 8,
    GRIDFORMAT_BAD_INDEX = 14,
    GRIDFORMAT_NULL = 16,

    GRIDFORMAT_MAX_ENTRY = 1024,    /* the highest number-format index kept */

    GRIDFORMAT_USER_GRID = 0,
    GRIDFORMAT_USER_READER = 1,
    GRIDFORMAT_USER_CHART_SHEET = 2,
    GRIDFORMAT_USER_CHART = 3
};

typedef struct Edr_GridFormatUser {
    int32_t state;                  /* 1 visible, 2 hidden, 3 very hidden; 0 an embedded chart */
    int32_t kind;                   /* GRIDFORMAT_USER_* */
    void *object;                   /* the grid or chart it stands for; none for the reader */
    char16_t *name;                 /* the sheet's name, null when none */
    struct Edr_GridFormatUser *next;
    int32_t *rowMap;                /* a grid's row of each sheet row (-1: left out); null: the same */
    uint32_t rowMapCount;
} Edr_GridFormatUser;

// A shared string: its text and its formatting runs, owned by the store.
typedef struct Edr_GridString {
    char16_t *text;
    uint32_t length;
    XlsRun *runs;
    uint32_t runCount;
} Edr_GridString;

// A text as a BIFF record stores it: 16-bit character count, flags byte (bit 0: 16-bit
// characters), then the characters.
typedef struct Edr_GridStoredText {
    uint8_t *bytes;
    uint32_t length;
} Edr_GridStoredText;

// A SUPBOOK record: its sheet count, its document (no bytes for this workbook's own sheets) and
// the names of its sheets that the record holds.
typedef struct Edr_GridSupbook {
    uint16_t sheetCount;
    Edr_GridStoredText document;
    Edr_GridStoredText *sheetNames;
    uint16_t sheetNameCount;
    struct Edr_GridSupbook *next;
} Edr_GridSupbook;

// A data block the document core leaves with the store until it takes it back; the store frees
// the blocks left with it through their release routines.
typedef struct Edr_GridParked {
    void *data;
    void (*release)(void *data);
    struct Edr_GridParked *next;
} Edr_GridParked;

typedef struct Edr_GridFormat {
    Edr_GridFormatUser *users;
    uint16_t fontRuleCount;
    struct Edr_Rule **fontRules;    /* one per font */
    Edr_GridString *strings;
    uint32_t stringCount, stringCapacity;
    void *stringIndex;              /* finds an equal string without a search through all */
    uint32_t *builtinStyles;
    uint32_t builtinStyleCount;
    Edr_CellFormat *cellFormats;
    uint16_t cellFormatCount;
    char16_t **numberFormats;       /* by index; null for an empty slot */
    uint16_t numberFormatSlots;
    uint8_t palette[56][4];         /* red, green, blue, 255 */
    uint32_t supbookCount;
    Edr_GridSupbook *supbooks;      /* in record order */
    uint32_t externSheetCount;
    XlsExternSheet *externSheets;
    Edr_GridParked *parked;
} Edr_GridFormat;

// A new store in *store whose only user is the reader, its palette all 0xFF; nothing changes when
// *store already holds one.
int Edr_GridFormat_create(Edr_GridFormat **store);
// A new unlinked user (kinds 0 to 3, else null); the reader's user keeps no object; the name is
// copied (null: none).
Edr_GridFormatUser *Edr_GridFormat_createUser(int32_t kind, void *object, const char16_t *name);
void Edr_GridFormat_appendUser(Edr_GridFormat *store, Edr_GridFormatUser *user);
// A worksheet grid as a user under its sheet's name.
int Edr_GridFormat_addGrid(Edr_GridFormat *store, void *grid, const char16_t *name, Edr_GridFormatUser **out);
// A chart as a user: an embedded chart (kind 3, no name) or a chart sheet (kind 2, its sheet's
// name); the chart's store link becomes the store, and the chart reads the palette and number
// formats from the store from then on.
int Edr_GridFormat_addChart(Edr_GridFormat *store, Chart *chart, const char16_t *name, int embedded, Edr_GridFormatUser **out);
// Removes the chart's user from the chart's store and clears the link (the store goes with its
// last user).
void Edr_GridFormat_releaseChart(Chart *chart);
// Draws a chart user's chart under parent; 8 for a user that is not a chart.
int Edr_GridFormat_insertChart(const Edr_GridFormatUser *user, Edr_Doc *doc, Edr_Node *parent);
int Edr_GridFormat_setType(Edr_GridFormatUser *user, int32_t state);
// Unlinks and frees the user; the store goes with its last user (*store becomes null).
void Edr_GridFormat_removeUser(Edr_GridFormat **store, Edr_GridFormatUser *user);
// Removes the reader's user when it is the first one.
void Edr_GridFormat_releaseReader(Edr_GridFormat **store);
// A grid user's rows when the grid leaves sheet rows out: the grid row of each sheet row from 0
// (-1 for one left out; rows past the map are left out). Copied; replaces an earlier map.
int Edr_GridFormat_setRowMap(Edr_GridFormatUser *user, const int32_t *rows, uint32_t count);
// The text the grid of the named sheet shows at a sheet row and column (its runs joined), or
// an empty text when the sheet has no grid in the store or the grid shows nothing there. The
// caller holds the document's read lock.
int Edr_GridFormat_shownText(const Edr_GridFormat *store, const char16_t *sheet, uint32_t row, uint32_t column,
                             std::u16string *out);
// The cells the chart's series name (Chart_collectCells), each given the text the grid of its
// sheet shows at its place; on an error *out is null.
int Edr_GridFormat_chartCells(const Edr_GridFormat *store, Edr_Doc *doc, const Chart *chart, struct ChartCellSet **out);
// The destroy routine of a chart node's attachment (the chart): the chart's user leaves its
// store and the node's hold on the chart goes. The refresh knows chart nodes by it.
void Edr_Chart_release(void *chart);
// Hands the store to the document once the workbook is translated: every chart of the store
// reads the cells its values came from again, as the sheets' grids now show them, and is
// redrawn (Edr_Doc_resolveChartLinks).
int Edr_GridFormat_attach(Edr_GridFormat *store, Edr_Doc *doc);
// Redraws every chart node of the document that uses the store from the cells its series name,
// each given the text the grid of its sheet shows at its place. 19 when the chart nodes cannot
// be listed; otherwise the first failure, which ends the refresh.
int Edr_Doc_resolveChartLinks(Edr_GridFormat *store, Edr_Doc *doc);
// What a walk looking for a document's format store carries: the document it walks, and the
// store it found (null until then).
typedef struct Edr_GridFormatSearch {
    Edr_Doc *doc;
    Edr_GridFormat *store;
} Edr_GridFormatSearch;
// The visitor of such a walk (an Edr_EnterFn; user is the search record): a grid node whose
// sheet holds a store, or a chart node with a store, puts that store into the record and stops
// the walk; a null record stops the walk at once.
int Edr_GridFormat_findInTree(Edr_Node *node, int *stop, int *skip, void *search);
// The first workbook format store in the document's tree in document order, also left in the
// search record; null when the document holds none. The caller holds no write lock.
Edr_GridFormat *Edr_Doc_findGridFormat(Edr_Doc *doc, Edr_GridFormatSearch *search);
// The first user of that name, else null.
Edr_GridFormatUser *Edr_GridFormat_findUserByName(const Edr_GridFormat *store, const char16_t *name);
// Takes the text over into number-format slot index (the table grows to hold it; an old text is
// freed); the text is freed with 16 for no store and 14 for an index above 1024.
int Edr_GridFormat_setEntry(Edr_GridFormat *store, uint32_t index, char16_t *text);
// Appends a copy of the cell format and gives its index in *out (with reuse set, an equal one
// already there is given instead).
int Edr_GridFormat_addCellFormat(Edr_GridFormat *store, const Edr_CellFormat *format, int reuse, int32_t *out);
int Edr_GridFormat_addBuiltinStyle(Edr_GridFormat *store, uint32_t value);
// Takes the string's text and runs over: an equal string already there (same text and runs)
// keeps its index and the given one is freed; otherwise it is appended. The string is freed on
// failure too.
int Edr_GridFormat_addString(Edr_GridFormat *store, Edr_GridString *string, uint32_t *index);
// Replaces the shared-string table by strings (a Pal_Mem array of count entries, taken over with
// their texts and runs); the old table is freed with its texts and runs. With no store the given
// strings are freed and the result is 16.
int Edr_GridFormat_setStrings(Edr_GridFormat *store, Edr_GridString *strings, uint32_t count);
// Takes the font rules over, replacing any before (the rules are destroyed with the store).
int Edr_GridFormat_setFontRules(Edr_GridFormat *store, struct Edr_Rule **rules, uint16_t count);
// Appends a SUPBOOK record's body to the SUPBOOK list: a body under 4 bytes is skipped; a body
// of 4 bytes is this workbook's own SUPBOOK; otherwise its document text and up to its sheet
// count of sheet names follow as stored texts, each kept as it stands; a text the body does not
// hold whole is kept cut at the body's end and ends the list.
int Edr_GridFormat_addSupbook(Edr_GridFormat *store, const uint8_t *body, size_t length);
// Replaces the external-sheet table with a copy of the entries.
int Edr_GridFormat_setExternSheets(Edr_GridFormat *store, const XlsExternSheet *entries, uint32_t count);
// Leaves a block with the store (release may be null: the block is then only kept); a block left
// is released with the store unless taken back first. Taking back gives 0, or 16 when the block
// is not there.
int Edr_GridFormat_park(Edr_GridFormat *store, void *data, void (*release)(void *data));
int Edr_GridFormat_takeBack(Edr_GridFormat *store, void *data);
// Text rotation of a cell format in degrees (0 for none).
int Edr_GridFormat_getRotation(const Edr_CellFormat *format);
