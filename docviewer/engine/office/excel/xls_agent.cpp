// The agent's table and its entry points, and the tree of a workbook: each worksheet a titled
// spreadsheet grid holding the texts its cells show.
#include "xls_agent.h"
#include "xls_format_store.h"

#include "atom.h"
#include "config.h"
#include "css.h"
#include "edr_doc.h"
#include "edr_grid.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "engine_modules.h"
#include "fixedmath.h"
#include "geom_matrix.h"
#include "numfmt.h"
#include "office_look.h"
#include "officeart.h"
#include "ole.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "pal_thread.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <cstring>

namespace {

enum { ORIGIN_DOCUMENT = 2, STOCK_WHITE = 16 };

const char kElementNames[] = "cell\0row\0sheet\0table\0title\0workbook\0workbookBody\0chartPage\0pageHeader\0pageFooter\0run\0drawings\0";

void finalise(Engine_Context *, const Edr_AgentOps *) {}

int readWorkbookStream(OleFile *file, std::vector<uint8_t> *out)
{
    int rc = OfficeLook_readStream(file, u"Workbook", out);
    if (rc == OLE_ERR_NO_STREAM) {
        out->clear();
        rc = OfficeLook_readStream(file, u"Book", out);
    }
    return rc == OLE_ERR_NO_STREAM ? XLS_ERR_NO_WORKBOOK : rc;
}

// ---- style rules ----

struct Rule {
    Edr_Rule *rule = nullptr;
    int rc;
    Rule() { rc = Edr_Rule_create(&rule); }
    ~Rule() { Edr_Rule_destroy(rule); }
    void add(const Edr_StyleValue &v)
    {
        if (!rc)
            rc = Edr_Rule_appendProperty(rule, &v);
    }
    void keyword(const char16_t *property, const char16_t *word)
    {
        Edr_StyleValue v;
        Edr_Style_initKeyword(&v, Css_stylePropertyOfName(property),
                              (uint16_t)Css_keywordEntry(word, Ustring_strlen(word), nullptr));
        add(v);
    }
    void length(const char16_t *property, int32_t value)
    {
        Edr_StyleValue v;
        Edr_Style_initLength(&v, Css_stylePropertyOfName(property), value);
        add(v);
    }
    void colour(const char16_t *property, int stock)
    {
        uint8_t rgba[4];
        Edr_Style_copyStockColour(rgba, stock);
        Edr_StyleValue v;
        Edr_Style_initColour(&v, Css_stylePropertyOfName(property), rgba);
        add(v);
    }
    int appendType(Edr_StyleSheet *sheet, int element)
    {
        if (!rc)
            rc = Edr_Rule_addTypeSelector(rule, element);
        if (!rc)
            rc = Edr_StyleSheet_appendRule(sheet, &rule);
        return rc;
    }
    int appendClass(Edr_StyleSheet *sheet, int cls)
    {
        if (!rc)
            rc = Edr_Rule_addClassSelector(rule, cls);
        if (!rc)
            rc = Edr_StyleSheet_appendRule(sheet, &rule);
        return rc;
    }
};

// Makes the document's style sheet with its fixed rules; *out keeps a hold on it.
int addRules(Engine_Context *ctx, Edr_Doc *doc, const XlsWorkbook *book, Edr_StyleSheet **out)
{
    Edr_StyleSheet *sheet = nullptr;
    int rc = Edr_StyleSheet_create(ctx, ORIGIN_DOCUMENT, &sheet);
    if (rc)
        return rc;
    {
        Rule r;
        r.keyword(u"display", u"block");
        r.colour(u"background-color", STOCK_WHITE);
        r.length(u"font-size", 9102); // 10 points
        rc = r.appendType(sheet, XLS_EL_WORKBOOK);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"display", u"block");
        rc = r.appendType(sheet, XLS_EL_WORKBOOK_BODY);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"display", u"block");
        r.length(u"margin-bottom", 65536 / 6);
        rc = r.appendType(sheet, XLS_EL_SHEET);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"display", u"block");
        r.keyword(u"font-weight", u"bold");
        r.length(u"margin-bottom", 65536 / 24);
        rc = r.appendType(sheet, XLS_EL_TITLE);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"display", u"table");
        rc = r.appendType(sheet, XLS_EL_TABLE);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"display", u"table-row");
        rc = r.appendType(sheet, XLS_EL_ROW);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"display", u"table-cell");
        r.keyword(u"white-space", u"nowrap");
        r.length(u"padding-left", 65536 / 36);
        r.length(u"padding-right", 65536 / 36);
        rc = r.appendType(sheet, XLS_EL_CELL);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"text-align", u"right");
        rc = r.appendClass(sheet, XLS_CLASS_NUMBER);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"display", u"none");
        rc = r.appendClass(sheet, XLS_CLASS_HIDDEN_SHEET);
    }
    if (!rc) {
        Rule r;
        r.keyword(u"text-align", u"center");
        rc = r.appendClass(sheet, XLS_CLASS_CENTRE);
    }
    for (int element : {(int)XLS_EL_PAGE_HEADER, (int)XLS_EL_PAGE_FOOTER}) {
        if (rc)
            break;
        // A header's or footer's table: across the page, each third as wide.
        Rule r;
        r.keyword(u"display", u"table");
        r.length(u"width", 12 * 65536);
        r.keyword(u"table-layout", u"fixed");
        r.length(u"margin-bottom", 65536 / 24);
        r.length(u"margin-top", 65536 / 24);
        // Their text starts in the font of the default cell format: its face, and its height
        // in twips times 45.
        if (book->xfs.size() > 15 && book->xfs[15].font < book->fonts.size()) {
            const XlsFont &f = book->fonts[book->xfs[15].font];
            if (!f.name.empty()) {
                Edr_StyleValue v;
                Edr_Style_initString(&v, Css_stylePropertyOfName(u"font-family"), f.name.data(), (int32_t)f.name.size());
                r.add(v);
            }
            if (f.height)
                r.length(u"font-size", (int32_t)f.height * 45);
        }
        rc = r.appendType(sheet, element);
    }
    if (!rc)
        rc = Edr_Doc_addStyleSheet(doc, sheet);
    if (rc) {
        Edr_StyleSheet_release(sheet);
        return rc;
    }
    *out = sheet;
    return 0;
}

// ---- the tree ----

int group(Edr_Doc *doc, Edr_Node *parent, int element, int cls, Edr_Node **out)
{
    int rc = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, element, out);
    if (!rc && cls)
        rc = Edr_Obj_addStyleClass(doc, *out, cls);
    if (rc && *out) {
        Edr_Obj_release(doc, *out);
        *out = nullptr;
    }
    return rc;
}

int text(Edr_Doc *doc, Edr_Node *parent, const std::u16string &s)
{
    return s.empty() ? 0 : Edr_Obj_insertNewText(doc, parent, EDR_POS_LAST_CHILD, nullptr, s.data(), s.size());
}

// The classes of header and footer runs, by their formatting, made on first use.
struct PageRunClasses {
    Edr_StyleSheet *sheet;
    int *next;
    std::map<std::u16string, int> byKey;
};

// The class of a run's formatting; 0 for a run in the sheet's own font.
int pageRunClass(PageRunClasses *c, const XlsPageRun &run, int *out)
{
    *out = 0;
    if (!run.bold && !run.italic && !run.underline && !run.strike && !run.points && run.family.empty())
        return 0;
    std::u16string key;
    key += (char16_t)(run.bold | run.italic << 1 | run.underline << 2 | run.strike << 3);
    key += (char16_t)run.points;
    key += run.family;
    auto it = c->byKey.find(key);
    if (it != c->byKey.end()) {
        *out = it->second;
        return 0;
    }
    Rule r;
    if (run.bold)
        r.keyword(u"font-weight", u"bold");
    if (run.italic)
        r.keyword(u"font-style", u"italic");
    if (run.underline || run.strike)
        r.keyword(u"text-decoration", run.underline ? u"underline" : u"line-through");
    if (run.points)
        r.length(u"font-size", (int32_t)((int64_t)run.points * 65536 / 72));
    if (!run.family.empty()) {
        Edr_StyleValue v;
        Edr_Style_initString(&v, Css_stylePropertyOfName(u"font-family"), run.family.data(), (int32_t)run.family.size());
        r.add(v);
    }
    const int id = (*c->next)++;
    int rc = r.appendClass(c->sheet, id);
    if (!rc) {
        c->byKey[key] = id;
        *out = id;
    }
    return rc;
}

// A header or footer as a row of three cells: left, centre and right, each holding its runs.
int writePageText(Edr_Doc *doc, Edr_Node *sheet, int element, const std::u16string &code, const std::u16string &name, int number,
                  PageRunClasses *classes)
{
    std::vector<XlsPageRun> parts[3];
    Xls_headerFooterRuns(code, name, number, parts);
    if (parts[0].empty() && parts[1].empty() && parts[2].empty())
        return 0;
    Edr_Node *table = nullptr, *row = nullptr;
    int rc = group(doc, sheet, element, 0, &table);
    if (!rc)
        rc = group(doc, table, XLS_EL_ROW, 0, &row);
    const int cellClasses[3] = {0, XLS_CLASS_CENTRE, XLS_CLASS_NUMBER};
    for (int i = 0; i < 3 && !rc; i++) {
        Edr_Node *cell = nullptr;
        rc = group(doc, row, XLS_EL_CELL, cellClasses[i], &cell);
        for (size_t k = 0; !rc && k < parts[i].size(); k++) {
            int cls = 0;
            rc = pageRunClass(classes, parts[i][k], &cls);
            if (!rc && !cls) {
                rc = text(doc, cell, parts[i][k].text);
            } else if (!rc) {
                Edr_Node *run = nullptr;
                rc = group(doc, cell, XLS_EL_RUN, cls, &run);
                if (!rc)
                    rc = text(doc, run, parts[i][k].text);
                if (run)
                    Edr_Obj_release(doc, run);
            }
        }
        if (cell)
            Edr_Obj_release(doc, cell);
    }
    for (Edr_Node *n : {row, table})
        if (n)
            Edr_Obj_release(doc, n);
    return rc;
}

// ---- the sheet's grid ----

enum { GRIDLINE_KIND = 14, GRIDLINE_SLOT = 15, WHITE_SLOT = 1, MIN_ROWS = 30, MIN_COLUMNS = 10 };

// Style properties and keywords of cell rules, by the engine's numbers.
enum {
    P_COLOR = 29, P_FONT_FAMILY = 37, P_FONT_SIZE = 38, P_FONT_STYLE = 41, P_FONT_WEIGHT = 43, P_TEXT_ALIGN = 79,
    P_TEXT_DECORATION = 80, P_TEXT_INDENT = 81, P_WHITE_SPACE = 88, P_UNDERLINE_KIND = 95, P_TEXT_MATRIX = 134,
    P_CELL_VALIGN = 135, P_TEXT_ROTATION = 143, P_NUMBER_COLOUR = 153,
    K_100 = 22, K_BOTTOM = 43, K_CENTER = 45, K_DOUBLE = 59, K_ITALIC = 78, K_JUSTIFY = 79, K_LEFT = 85,
    K_NORMAL = 102, K_NOWRAP = 103, K_RIGHT = 116, K_SOLID = 127, K_TOP = 145, K_ACCOUNTING = 165,
    K_ACCOUNTING_DOUBLE = 166, K_CENTRE_ACROSS = 168, K_GENERAL = 169, K_FILL = 194, K_WRAP = 207
};

void ruleKeyword(Rule &r, int property, int keyword)
{
    Edr_StyleValue v;
    Edr_Style_initKeyword(&v, property, (uint16_t)keyword);
    r.add(v);
}

void ruleLength(Rule &r, int property, int32_t value)
{
    Edr_StyleValue v;
    Edr_Style_initLength(&v, property, value);
    r.add(v);
}

void ruleColour(Rule &r, int property, const uint8_t rgb[4])
{
    const uint8_t rgba[4] = {rgb[0], rgb[1], rgb[2], 255};
    Edr_StyleValue v;
    Edr_Style_initColour(&v, property, rgba);
    r.add(v);
}

// A font's properties: face, colour, size (points / 72 inch, rounded), weight, slant, underline.
void fontProperties(const XlsWorkbook *book, const XlsFont &f, Rule &r)
{
    if (!f.name.empty()) {
        Edr_StyleValue v;
        Edr_Style_initString(&v, P_FONT_FAMILY, f.name.data(), (int32_t)f.name.size());
        r.add(v);
    }
    ruleColour(r, P_COLOR, book->palette[f.colour < 56 ? f.colour : 0]);
    if (f.height)
        ruleLength(r, P_FONT_SIZE, (int32_t)(((int64_t)(f.height / 20) * 65536 / 36 + 1) / 2));
    ruleKeyword(r, P_FONT_WEIGHT, f.weight >= 200 && f.weight <= 900 && f.weight % 100 == 0 ? K_100 + (f.weight - 100) / 100 : K_100);
    ruleKeyword(r, P_FONT_STYLE, f.italic ? K_ITALIC : K_NORMAL);
    const int kind = f.underline == 1 ? K_SOLID : f.underline == 2 ? K_DOUBLE : f.underline == 0x21 ? K_ACCOUNTING
                   : f.underline == 0x22 ? K_ACCOUNTING_DOUBLE : 0;
    if (kind) {
        ruleKeyword(r, P_UNDERLINE_KIND, kind);
        // Layout draws underlines through the text decoration.
        ruleKeyword(r, P_TEXT_DECORATION, Css_keywordEntry(u"underline", 9, nullptr));
    }
}

// A cell format's properties: its font's, then alignment, indent, wrapping and rotation.
void cellFormatProperties(const XlsWorkbook *book, const XlsXf &x, Rule &r)
{
    if (x.font < book->fonts.size())
        fontProperties(book, book->fonts[x.font], r);
    const int turn = Xls_rotation(x.align);
    const int h = x.align & 7, v = (x.align >> 4) & 7;
    static const int horizontal[8] = {K_GENERAL, K_LEFT, K_CENTER, K_RIGHT, K_FILL, K_JUSTIFY, K_CENTRE_ACROSS, K_RIGHT};
    if (turn == 0)
        ruleKeyword(r, P_TEXT_ALIGN, horizontal[h]);
    else
        ruleKeyword(r, P_TEXT_ALIGN, turn == -90 || (turn > 0 && turn < 90) ? K_LEFT : K_RIGHT);
    static const int vertical[4] = {K_TOP, K_CENTER, K_BOTTOM, K_JUSTIFY};
    const int vk = (v & 4) ? K_BOTTOM : vertical[v & 3];
    ruleKeyword(r, P_CELL_VALIGN, vk);
    if (x.indent & 15)
        ruleLength(r, P_TEXT_INDENT, (x.indent & 15) * 256);
    ruleKeyword(r, P_WHITE_SPACE, (x.align & 8) || vk == K_JUSTIFY ? K_WRAP : K_NOWRAP);
    if (turn) {
        int32_t m[6] = {Fixed_sinDeg(turn + 90), Fixed_sinDeg(turn), -Fixed_sinDeg(turn), Fixed_sinDeg(turn + 90), 0, 0};
        Edr_StyleValue mv;
        Edr_Style_initMatrix(&mv, P_TEXT_MATRIX, m);
        r.add(mv);
        Edr_StyleValue rv;
        Edr_Style_initInteger(&rv, P_TEXT_ROTATION, turn);
        r.add(rv);
    }
}

// How a cell's rule departs from its cell format's: as it stands, a number under general
// alignment (right), a boolean or error under general alignment (centred), or a number in a
// colour of its number format (right, in that colour).
enum { USE_AS_IS, USE_NUMBER, USE_CENTRED, USE_COLOURED };

// The cell rules of a grid, one per cell format, use and number colour, made on first use.
struct GridStyles {
    const XlsWorkbook *book;
    Edr_Grid *grid;
    std::map<std::array<int32_t, 3>, uint16_t> slots;
    std::map<uint16_t, uint16_t> runStyles; /* font index: its run rule's index + 1 */
};

// The run rule of a rich-text run's font (a font the workbook lacks: font 0), made on first use;
// *out is its index + 1, as cell items name it.
int runStyle(GridStyles *g, uint16_t font, uint16_t *out)
{
    if (font >= g->book->fonts.size())
        font = 0;
    auto it = g->runStyles.find(font);
    if (it != g->runStyles.end()) {
        *out = it->second;
        return 0;
    }
    if (g->book->fonts.empty() || g->grid->sheet->runRuleCount >= 0xFFFE) {
        *out = 0; // the cell's own style
        return 0;
    }
    Rule r;
    fontProperties(g->book, g->book->fonts[font], r);
    if (r.rc)
        return r.rc;
    Edr_Rule *rule = r.rule;
    r.rule = nullptr;
    int rc = Edr_Grid_addRunRule(g->grid, rule); // taken even when it fails
    if (rc)
        return rc;
    *out = g->grid->sheet->runRuleCount;
    g->runStyles[font] = *out;
    return 0;
}

// A cell's text as items: without runs one item; with runs, the text before the first run in the
// cell's style, then each run from its start to the next run's in its font's rule. Runs are taken
// in order of their starts; starts past the text are cut to its end and empty runs dropped.
int addCellItems(GridStyles *g, uint16_t style, int32_t column, int32_t row, const std::u16string &text,
                 const std::vector<XlsRun> &fileRuns)
{
    if (fileRuns.empty())
        return Edr_Grid_addCell(g->grid, style, column, row, 1, text.data(), (int32_t)text.size(), nullptr);
    std::vector<XlsRun> runs = fileRuns;
    std::stable_sort(runs.begin(), runs.end(), [](const XlsRun &a, const XlsRun &b) { return a.start < b.start; });
    const size_t length = text.size();
    auto startOf = [&](size_t k) { return k < runs.size() ? std::min<size_t>(runs[k].start, length) : length; };
    Edr_GridCellItem *item = nullptr;
    int rc = 0;
    size_t k = 0;
    if (startOf(0) > 0) {
        rc = Edr_Grid_addCell(g->grid, style, column, row, 1, text.data(), (int32_t)startOf(0), &item);
    } else {
        // The first run starts the text: the cell's first item holds it.
        while (k + 1 < runs.size() && startOf(k + 1) == 0)
            k++;
        uint16_t rs = 0;
        rc = runStyle(g, runs[k].font, &rs);
        if (!rc)
            rc = Edr_Grid_addCell(g->grid, style, column, row, 1, text.data(), (int32_t)startOf(k + 1), &item);
        if (!rc)
            item->runStyle = rs;
        k++;
    }
    for (; !rc && k < runs.size(); k++) {
        const size_t from = startOf(k), to = startOf(k + 1);
        if (to <= from)
            continue;
        uint16_t rs = 0;
        rc = runStyle(g, runs[k].font, &rs);
        if (!rc)
            rc = Edr_Grid_addCellRun(item, rs, text.data() + from, (int32_t)(to - from));
    }
    return rc;
}

int gridStyle(GridStyles *g, uint16_t xf, int use, int colourSlot, uint16_t *out)
{
    const std::array<int32_t, 3> key{xf, use, use == USE_COLOURED ? colourSlot : -1};
    auto it = g->slots.find(key);
    if (it != g->slots.end()) {
        *out = it->second;
        return 0;
    }
    Rule r;
    if (xf < g->book->xfs.size())
        cellFormatProperties(g->book, g->book->xfs[xf], r);
    if (use == USE_NUMBER || use == USE_COLOURED)
        ruleKeyword(r, P_TEXT_ALIGN, K_RIGHT); // replaces the general alignment: the later value holds
    if (use == USE_CENTRED)
        ruleKeyword(r, P_TEXT_ALIGN, K_CENTER);
    if (use == USE_COLOURED && colourSlot >= 0 && colourSlot < 56)
        ruleColour(r, P_NUMBER_COLOUR, g->book->palette[colourSlot]);
    if (r.rc)
        return r.rc;
    if (g->grid->ruleCount == 0xFFFF)
        return XLS_NO_MEMORY;
    Edr_Rule *rule = r.rule;
    r.rule = nullptr;
    int rc = Edr_Grid_addRule(g->grid, rule); // the grid takes the rule even when it fails
    if (rc)
        return rc;
    *out = (uint16_t)(g->grid->ruleCount - 1);
    g->slots[key] = *out;
    return 0;
}

// One place on a line: a border style with its colour slot, a gridline, or nothing (kind 0). A
// border beside a turned cell slants: its top end is shifted by the slant angle (degrees, 0 for
// straight), its foot stays.
struct LineEntry {
    int32_t kind;
    uint8_t colour;
    int16_t slant = 0;
    bool operator==(const LineEntry &o) const
    {
        return kind == o.kind && (kind == 0 || (colour == o.colour && slant == o.slant));
    }
};

// Packs a line's entries into runs of equal neighbours; places without a line make no run.
int packLine(Edr_Grid *grid, int vertical, int32_t index, const LineEntry *e, int32_t count)
{
    for (int32_t i = 0; i < count;) {
        int32_t j = i + 1;
        while (j < count && e[j] == e[i])
            j++;
        if (e[i].kind) {
            Edr_GridLineRun run{i, j - 1, e[i].kind, e[i].colour, {e[i].slant, 0}};
            if (int rc = Edr_Grid_addLineRun(grid, vertical, index, &run))
                return rc;
        }
        i = j;
    }
    return 0;
}

// The sheet as a grid node: rows as tall as their ROW records say, columns as wide as their
// column widths give; each line a border where a cell format draws one on it, else a gridline
// unless a fill covers the place, none inside merged ranges; fills of filled cells, and each
// cell's text in the rule of its cell format. With HideData set, hidden rows are left out and the
// rows below move up; merged ranges and fills move with them.
int writeGrid(const XlsWorkbook *book, XlsSheet &s, Edr_Doc *doc, Edr_Node *parent, long *budget, int hideData, Edr_Grid **made,
              std::vector<int32_t> *rowMap)
{
    *made = nullptr;
    rowMap->clear();
    // Rows in order; the last cell written for a position is the one shown.
    std::stable_sort(s.cells.begin(), s.cells.end(), [](const XlsCell &a, const XlsCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::sort(s.hiddenRows.begin(), s.hiddenRows.end());
    // A row's own format covers the columns up to the larger of 10 and its ROW record's extent
    // (the first ROW record of a row holds); cells of the row's own take its place.
    std::map<uint16_t, XlsRowFormat> rowFormats;
    for (const XlsRowFormat &f : s.rowFormats)
        if (f.xf < book->xfs.size())
            rowFormats.emplace(f.row, XlsRowFormat{f.row, f.xf, (uint16_t)std::min<int32_t>(std::max<int32_t>(10, f.columns), XLS_MAX_COLUMNS)});
    int32_t rowExtent = 0, columns = 0;
    for (const XlsCell &c : s.cells)
        if (c.column < XLS_MAX_COLUMNS) {
            rowExtent = std::max<int32_t>(rowExtent, c.row + 1);
            columns = std::max<int32_t>(columns, c.column + 1);
        }
    for (const auto &f : rowFormats) {
        rowExtent = std::max<int32_t>(rowExtent, f.first + 1);
        columns = std::max<int32_t>(columns, f.second.columns);
    }
    if (rowExtent == 0 || columns == 0)
        return 0; // an empty sheet has no grid
    // The grid shows at least 30 rows and 10 columns, the whole used area the file names and the
    // cells the drawing reaches, unless that would pass the workbook's cell budget.
    {
        const int32_t rows = std::max<int32_t>({rowExtent, MIN_ROWS, (int32_t)s.dimensionRows, (int32_t)s.drawingRows});
        const int32_t cols = std::max<int32_t>({columns, MIN_COLUMNS, (int32_t)s.dimensionColumns, (int32_t)s.drawingColumns});
        if ((int64_t)rows * cols <= *budget) {
            rowExtent = rows;
            columns = cols;
        } else if ((int64_t)std::max<int32_t>(rowExtent, MIN_ROWS) * std::max<int32_t>(columns, MIN_COLUMNS) <= *budget) {
            rowExtent = std::max<int32_t>(rowExtent, MIN_ROWS);
            columns = std::max<int32_t>(columns, MIN_COLUMNS);
        }
    }
    // Output row of each file row (-1: left out).
    std::vector<int32_t> outRow((size_t)rowExtent, -1);
    std::map<uint32_t, uint32_t> twips; // the last ROW record of a row holds
    for (const auto &h : s.rowHeights)
        twips[h.first] = h.second;
    std::vector<int32_t> heights, widths;
    for (int32_t r = 0; r < rowExtent; r++) {
        if (hideData && std::binary_search(s.hiddenRows.begin(), s.hiddenRows.end(), (uint16_t)r))
            continue;
        auto it = twips.find((uint32_t)r);
        outRow[(size_t)r] = (int32_t)heights.size();
        heights.push_back((int32_t)((int64_t)(it == twips.end() ? s.defaultRowHeight : it->second) * 65536 / 1440));
    }
    const int32_t rows = (int32_t)heights.size();
    if (rows == 0)
        return 0;
    // The grid's rows of the sheet's rows, for whoever looks a sheet's cell up in the grid.
    if (rows < rowExtent)
        *rowMap = outRow;
    if ((*budget -= (long)rows * columns) < 0)
        return 0;
    for (int32_t c = 0; c < columns; c++)
        widths.push_back(Xls_columnWidth(book, &s, (uint32_t)c));
    // Merged ranges in output rows, cut to the grid; a range whose rows are all left out goes.
    std::vector<XlsMerge> merges;
    for (const XlsMerge &m : s.merges) {
        if (m.firstRow > m.lastRow || m.firstColumn > m.lastColumn || m.firstRow >= rowExtent || m.firstColumn >= columns)
            continue;
        int32_t first = -1, last = -1;
        for (int32_t r = m.firstRow; r <= m.lastRow && r < rowExtent; r++)
            if (outRow[(size_t)r] >= 0) {
                if (first < 0)
                    first = outRow[(size_t)r];
                last = outRow[(size_t)r];
            }
        if (first < 0)
            continue;
        merges.push_back(XlsMerge{(uint16_t)first, (uint16_t)last, m.firstColumn,
                                  (uint16_t)std::min<int32_t>(m.lastColumn, columns - 1)});
    }
    // The cell shown at each place (-1: none; -2 - k: made cell k, a row format's blank or a
    // column format's slot) and its cell format (null: none).
    std::vector<int32_t> at((size_t)rows * columns, -1);
    std::vector<XlsCell> madeCells;
    auto makeCell = [&](uint16_t row, uint16_t xf, uint8_t kind) {
        XlsCell c{};
        c.row = row;
        c.xf = xf;
        c.kind = kind;
        madeCells.push_back(c);
        return -1 - (int32_t)madeCells.size();
    };
    for (const auto &f : rowFormats) {
        if (f.first >= rowExtent || outRow[f.first] < 0)
            continue;
        const int32_t mark = makeCell(f.first, f.second.xf, XLS_CELL_EMPTY);
        for (int32_t c = 0; c < std::min<int32_t>(f.second.columns, columns); c++)
            at[(size_t)outRow[f.first] * columns + c] = mark;
    }
    // The span of used columns of each row the file names by a cell (first, end) and of each
    // other row it names by a ROW record (its first one holds).
    std::map<uint16_t, std::pair<int32_t, int32_t>> cellSpans, recordSpans;
    for (size_t i = 0; i < s.cells.size(); i++) {
        const XlsCell &c = s.cells[i];
        if (c.column < columns && outRow[c.row] >= 0) {
            at[(size_t)outRow[c.row] * columns + c.column] = (int32_t)i;
            auto span = cellSpans.emplace(c.row, std::make_pair((int32_t)c.column, (int32_t)c.column + 1)).first;
            span->second.first = std::min<int32_t>(span->second.first, c.column);
            span->second.second = std::max<int32_t>(span->second.second, c.column + 1);
        }
    }
    for (const auto &f : rowFormats)
        if (f.first < rowExtent && outRow[f.first] >= 0) {
            auto span = cellSpans.emplace(f.first, std::make_pair(0, 0)).first;
            span->second.first = 0;
            span->second.second = std::max<int32_t>(span->second.second, std::min<int32_t>(f.second.columns, columns));
        }
    for (const XlsRowSpan &r : s.rowSpans)
        if (r.row < rowExtent && outRow[r.row] >= 0 && !cellSpans.count(r.row))
            recordSpans.emplace(r.row, std::make_pair((int32_t)r.first, std::min<int32_t>(r.end, columns)));
    // Each column's format: its first COLINFO's, else 15 (each column set once: the next column
    // still unset is found through nextUnset).
    std::vector<uint16_t> columnXf((size_t)columns + 1, 15);
    {
        std::vector<int32_t> nextUnset((size_t)columns + 2);
        for (size_t c = 0; c < nextUnset.size(); c++)
            nextUnset[c] = (int32_t)c;
        auto unset = [&](int32_t c) {
            while (nextUnset[(size_t)c] != c)
                c = nextUnset[(size_t)c] = nextUnset[(size_t)nextUnset[(size_t)c]];
            return c;
        };
        for (const XlsColumnInfo &ci : s.columns) {
            const int32_t last = std::min<int32_t>(ci.last, columns);
            for (int32_t c = ci.first <= last ? unset(ci.first) : last + 1; c <= last; c = unset(c + 1)) {
                columnXf[(size_t)c] = ci.xf < book->xfs.size() ? ci.xf : 15;
                nextUnset[(size_t)c] = c + 1;
            }
        }
    }
    // A named row's places from its first used column to its end that hold no cell are slots in
    // their column's format; when the column at the sheet's extent has a format of its own (one
    // over every column), every named row's slots run from column 0 to the extent.
    {
        const bool wholeRows = columns <= XLS_MAX_COLUMNS && columnXf[(size_t)columns] != 15;
        std::map<uint16_t, int32_t> slotMarks; // by cell format
        for (const auto *spans : {&cellSpans, &recordSpans})
            for (const auto &span : *spans) {
                int32_t first = span.second.first, end = span.second.second;
                if (wholeRows && (spans == &cellSpans || end > 0)) {
                    first = 0;
                    end = columns;
                }
                const size_t base = (size_t)outRow[span.first] * columns;
                for (int32_t c = std::max<int32_t>(first, 0); c < std::min<int32_t>(end, columns); c++) {
                    if (at[base + c] != -1)
                        continue;
                    const uint16_t xf = columnXf[(size_t)c];
                    auto mark = slotMarks.find(xf);
                    if (mark == slotMarks.end())
                        mark = slotMarks.emplace(xf, makeCell(0, xf, XLS_CELL_SLOT)).first;
                    at[base + c] = mark->second;
                }
            }
    }
    auto cellOf = [&](int32_t i) -> const XlsCell * {
        return i >= 0 ? &s.cells[(size_t)i] : i <= -2 ? &madeCells[(size_t)(-2 - i)] : nullptr;
    };
    auto formatAt = [&](int32_t r, int32_t c) -> const XlsXf * {
        if (r < 0 || r >= rows || c < 0 || c >= columns)
            return nullptr;
        const XlsCell *cell = cellOf(at[(size_t)r * columns + c]);
        return cell && cell->xf < book->xfs.size() ? &book->xfs[cell->xf] : nullptr;
    };
    auto filled = [&](int32_t r, int32_t c) {
        const XlsXf *x = formatAt(r, c);
        return x && x->pattern;
    };
    // A line between two places: the border the second (right or lower) place draws on its side,
    // else the one the first draws on its side; else nothing where a fill covers either place,
    // else a gridline.
    auto lineBetween = [&](int32_t r0, int32_t c0, int32_t r1, int32_t c1, int sideOfFirst, int sideOfSecond) {
        const XlsXf *a = formatAt(r0, c0), *b = formatAt(r1, c1);
        if (b && b->borderStyle[sideOfSecond])
            return LineEntry{b->borderStyle[sideOfSecond], b->borderColour[sideOfSecond]};
        if (a && a->borderStyle[sideOfFirst])
            return LineEntry{a->borderStyle[sideOfFirst], a->borderColour[sideOfFirst]};
        if (filled(r0, c0) || filled(r1, c1))
            return LineEntry{0, 0};
        return LineEntry{GRIDLINE_KIND, GRIDLINE_SLOT};
    };
    const bool gridlines = s.windowOptions & 2;
    // A text centred across a selection runs over the blank cells after it that are centred
    // across too: no vertical line inside the run (per row, the vertical lines 0..columns).
    std::vector<uint8_t> across;
    auto centredAcross = [&](int32_t r, int32_t c) {
        const XlsXf *x = formatAt(r, c);
        return x && (x->align & 7) == 6;
    };
    for (int32_t r = 0; r < rows; r++)
        for (int32_t c = 0; c < columns; c++) {
            const XlsCell *cell = cellOf(at[(size_t)r * columns + c]);
            if (!cell || cell->kind == XLS_CELL_EMPTY || cell->kind == XLS_CELL_SLOT || !centredAcross(r, c))
                continue;
            for (int32_t k = c + 1; k < columns; k++) {
                const XlsCell *next = cellOf(at[(size_t)r * columns + k]);
                if (!next || next->kind != XLS_CELL_EMPTY || !centredAcross(r, k))
                    break;
                if (across.empty())
                    across.assign((size_t)rows * (columns + 1), 0);
                across[(size_t)r * (columns + 1) + k] = 1;
            }
        }
    auto *source = (Edr_GridSource *)Pal_Mem_calloc(1, sizeof(Edr_GridSource));
    if (!source)
        return XLS_NO_MEMORY;
    source->rows = rows;
    source->columns = columns;
    Edr_Grid *grid = nullptr;
    int rc = Edr_Grid_create(source, &grid);
    if (rc)
        return rc;
    rc = Edr_Grid_setSheet(grid, rows, columns, heights.data(), widths.data());
    for (int32_t i = 0; !rc && i < 56; i++)
        rc = Edr_Grid_setPalette(grid, i, book->palette[i]);
    if (!rc)
        grid->sheet->rtl = (s.windowOptions >> 6) & 1;
    // The merged range holding each place (the first one listed), found once: sheets with many
    // ranges would otherwise search them all for every place. Overlapping ranges stop being
    // marked once the marking has cost a few passes over the grid.
    std::vector<int32_t> owner((size_t)rows * columns, -1);
    {
        const int64_t places = (int64_t)rows * columns;
        int64_t work = 0;
        for (size_t i = 0; i < merges.size() && work <= 8 * places; i++) {
            const XlsMerge &m = merges[i];
            for (int32_t r = m.firstRow; r <= m.lastRow && r < rows; r++)
                for (int32_t c = m.firstColumn; c <= m.lastColumn && c < columns; c++, work++)
                    if (owner[(size_t)r * columns + c] < 0)
                        owner[(size_t)r * columns + c] = (int32_t)i;
        }
    }
    auto ownerAt = [&](int32_t r, int32_t c) {
        return r < 0 || r >= rows || c < 0 || c >= columns ? -1 : owner[(size_t)r * columns + c];
    };
    // A line runs inside a range where the places on both its sides belong to it.
    auto insideMerge = [&](int vertical, int32_t line, int32_t along) {
        const int32_t a = vertical ? ownerAt(along, line - 1) : ownerAt(line - 1, along);
        const int32_t b = vertical ? ownerAt(along, line) : ownerAt(line, along);
        return a >= 0 && a == b;
    };
    // Gridlines hidden by the sheet's window leave nothing, except a white one at the left edge.
    auto finish = [&](int vertical, int32_t line, LineEntry e, int32_t along) {
        if (insideMerge(vertical, line, along) ||
            (vertical && !across.empty() && across[(size_t)along * (columns + 1) + line]))
            return LineEntry{0, 0};
        if (e.kind == GRIDLINE_KIND && !gridlines)
            return vertical && line == 0 ? LineEntry{GRIDLINE_KIND, WHITE_SLOT} : LineEntry{0, 0};
        return e;
    };
    // Turned text: a cell's rotation in degrees (0 for none, for an empty place and for stacked
    // text). A turned cell's sides slant by its rotation, except text standing upright (90 or
    // -90 degrees), so a border on the line left of a place slants by the rotation of the place,
    // else by that of the place before it; not inside or beside a merged range.
    auto slotAt = [&](int32_t r, int32_t c) {
        const XlsCell *cell = r >= 0 && r < rows && c >= 0 && c < columns ? cellOf(at[(size_t)r * columns + c]) : nullptr;
        return cell && cell->kind == XLS_CELL_SLOT;
    };
    auto turnAt = [&](int32_t r, int32_t c) {
        const XlsXf *x = formatAt(r, c);
        return x && !slotAt(r, c) ? Xls_rotation(x->align) : 0;
    };
    auto upright = [](int turn) { return turn == 90 || turn == -90; };
    auto lineSlant = [&](int32_t r, int32_t v) -> int16_t {
        if (ownerAt(r, v) >= 0 || ownerAt(r, v - 1) >= 0)
            return 0;
        const int turn = turnAt(r, v) ? turnAt(r, v) : turnAt(r, v - 1);
        return upright(turn) ? 0 : (int16_t)turn;
    };
    std::vector<LineEntry> entries;
    for (int32_t v = 0; !rc && v <= columns; v++) {
        if ((rc = Pal_Thread_isStopRequested()) != 0)
            break;
        entries.assign((size_t)rows, LineEntry{0, 0});
        for (int32_t r = 0; r < rows; r++) {
            LineEntry &e = entries[(size_t)r];
            e = finish(1, v, lineBetween(r, v - 1, r, v, XLS_RIGHT, XLS_LEFT), r);
            if (e.kind > 0 && e.kind < GRIDLINE_KIND)
                e.slant = lineSlant(r, v);
        }
        rc = packLine(grid, 1, v, entries.data(), rows);
    }
    for (int32_t h = 0; !rc && h <= rows; h++) {
        if ((rc = Pal_Thread_isStopRequested()) != 0)
            break;
        entries.assign((size_t)columns, LineEntry{0, 0});
        for (int32_t c = 0; c < columns; c++)
            entries[(size_t)c] = finish(0, h, lineBetween(h - 1, c, h, c, XLS_BOTTOM, XLS_TOP), c);
        rc = packLine(grid, 0, h, entries.data(), columns);
    }
    for (const XlsMerge &m : merges)
        if (!rc)
            rc = Edr_Grid_addMerged(grid, m.firstColumn, m.firstRow, m.lastColumn, m.lastRow);
    GridStyles styles{book, grid, {}, {}};
    uint16_t plain = 0;
    if (!rc)
        rc = gridStyle(&styles, 15, USE_AS_IS, -1, &plain);
    if (!rc)
        grid->sheet->defaultStyle = plain;
    // The slants of a turned cell's fill: its left side by its rotation, its right side by the
    // next cell's, or its own when the next cell is not turned. None for upright text.
    auto fillSlant = [&](int32_t r, int32_t c, int16_t out[2]) {
        out[0] = out[1] = 0;
        const int turn = turnAt(r, c), next = turnAt(r, c + 1);
        if (!formatAt(r, c) || slotAt(r, c) || upright(turn) || (!turn && !next))
            return;
        out[0] = (int16_t)turn;
        out[1] = (int16_t)(next ? next : turn);
    };
    const bool showZeros = s.windowOptions & 0x10;
    std::vector<Edr_GridFill> fills;
    size_t coveredFills = 0;
    for (int64_t place = 0; !rc && place < (int64_t)rows * columns; place++) {
        const XlsCell *shownCell = cellOf(at[(size_t)place]);
        if (!shownCell)
            continue;
        const XlsCell &c = *shownCell; // the last record for a place holds
        const int32_t row = (int32_t)(place / columns), column = (int32_t)(place % columns);
        if ((rc = Pal_Thread_isStopRequested()) != 0)
            break;
        if (c.xf >= book->xfs.size())
            continue; // a cell without a format shows nothing
        const XlsXf &xf = book->xfs[c.xf];
        // Cells covered by a merged range show nothing of their own; the first cell's fill
        // covers the range.
        const int32_t holder = ownerAt(row, column);
        const XlsMerge *range = holder >= 0 ? &merges[(size_t)holder] : nullptr;
        if (range && (row != range->firstRow || column != range->firstColumn)) {
            coveredFills += xf.pattern != 0;
            continue;
        }
        if (xf.pattern) {
            Edr_GridFill f{column, row, range ? range->lastColumn : column, range ? range->lastRow : row, {0, 0},
                           {xf.backColour, xf.patternColour}, xf.pattern};
            // A turned cell's fill slants with its borders; one without borders stays upright.
            const bool borders = xf.borderStyle[0] || xf.borderStyle[1] || xf.borderStyle[2] || xf.borderStyle[3];
            if (borders && !range)
                fillSlant(row, column, f.slant);
            fills.push_back(f);
        }
        if (c.kind == XLS_CELL_EMPTY && (xf.align & 7) == 6) {
            // A blank cell that a text before it is centred across.
            uint16_t style = 0;
            rc = gridStyle(&styles, c.xf, USE_AS_IS, -1, &style);
            if (!rc)
                rc = Edr_Grid_addCell(grid, style, column, row, EDR_GRID_CELL_EMPTY, nullptr, 0, nullptr);
            continue;
        }
        if (c.kind == XLS_CELL_EMPTY || c.kind == XLS_CELL_SLOT || (c.kind == XLS_CELL_NUMBER && c.number == 0 && !showZeros))
            continue;
        std::u16string shown;
        int colourFlag = 0, colourSlot = -1;
        try {
            shown = Xls_cellText(book, c);
            if (c.kind == XLS_CELL_NUMBER) {
                const char16_t *code = Xls_formatCode(book, xf.format);
                // "General" fits the number into its column (a merged range: all its columns).
                if (!code || Ustring_stricmpAscii(code, "General") == 0) {
                    uint32_t width = 0;
                    for (int32_t k = column; k <= (range ? (int32_t)range->lastColumn : column); k++)
                        width += Xls_columnWidth256(&s, (uint32_t)k);
                    shown = Xls_numberText(book, c.number, xf.format, (int32_t)std::min<uint32_t>(width, INT32_MAX));
                }
                colourSlot = NumFmt_sectionColour(c.number, code, &colourFlag);
            }
        } catch (...) {
            rc = XLS_NO_MEMORY;
            break;
        }
        if (shown.empty())
            continue;
        const bool general = (xf.align & 7) == 0;
        const int use = c.kind == XLS_CELL_NUMBER && colourFlag ? USE_COLOURED
                      : general && c.kind == XLS_CELL_NUMBER ? USE_NUMBER
                      : general && (c.kind == XLS_CELL_BOOL || c.kind == XLS_CELL_ERROR) ? USE_CENTRED : USE_AS_IS;
        uint16_t style = 0;
        rc = gridStyle(&styles, c.xf, use, colourSlot, &style);
        // Runs belong to the cell's own text: a format that changes it shows it in one style. The
        // language's character for character replacements (a yen sign for a backslash) keep them.
        static const std::vector<XlsRun> none;
        bool own = shown == c.text;
        if (!own && !c.runs.empty() && shown.size() == c.text.size()) {
            try {
                own = shown == NumFmt_formatText(c.text, nullptr, Pal_getSystemLanguage());
            } catch (...) {
                rc = XLS_NO_MEMORY;
                break;
            }
        }
        if (!rc)
            rc = addCellItems(&styles, style, column, row, shown, own ? c.runs : none);
    }
    // The fills by pattern, highest first; when merged ranges covered some cells' fills, by
    // background, then pattern colour, then pattern.
    if (coveredFills)
        std::stable_sort(fills.begin(), fills.end(), [](const Edr_GridFill &a, const Edr_GridFill &b) {
            return std::make_tuple(a.colour[0], a.colour[1], a.pattern) < std::make_tuple(b.colour[0], b.colour[1], b.pattern);
        });
    else
        std::stable_sort(fills.begin(), fills.end(), [](const Edr_GridFill &a, const Edr_GridFill &b) { return a.pattern > b.pattern; });
    for (size_t i = 0; !rc && i < fills.size(); i++)
        rc = Edr_Grid_addFill(grid, &fills[i]);
    if (rc) {
        Edr_Grid_destroy(grid);
        return rc;
    }
    Edr_Node *node = nullptr;
    rc = Edr_Obj_insertNewGrid(doc, parent, EDR_POS_LAST_CHILD, &node, grid); // takes the grid
    if (node)
        Edr_Obj_release(doc, node);
    if (!rc)
        *made = grid;
    return rc;
}

// ---- the format store ----

// A sheet group's hold on the workbook's format store: its grid's user, removed with the group.
struct StoreHold {
    Edr_GridFormat *store;
    Edr_GridFormatUser *user;
};

void releaseStoreHold(void *datum)
{
    StoreHold *h = (StoreHold *)datum;
    if (!h)
        return;
    Edr_GridFormat_removeUser(&h->store, h->user);
    Pal_Mem_free(h);
}

char16_t *copyText(const char16_t *text, size_t length)
{
    char16_t *t = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (length + 1));
    if (t) {
        memcpy(t, text, sizeof(char16_t) * length);
        t[length] = 0;
    }
    return t;
}

// The store of a workbook: its palette, number formats (built-in ones first), cell formats,
// shared strings (each distinct string once) and one font rule per font.
int fillStore(const XlsWorkbook *book, Edr_GridFormat **out)
{
    int rc = Edr_GridFormat_create(out);
    Edr_GridFormat *store = *out;
    if (rc)
        return rc;
    memcpy(store->palette, book->palette, sizeof store->palette);
    for (uint16_t i = 0; !rc && i < 50; i++)
        if (const char16_t *code = NumFmt_builtinCode(i)) {
            char16_t *t = copyText(code, Ustring_strlen(code));
            rc = t ? Edr_GridFormat_setEntry(store, i, t) : XLS_NO_MEMORY;
        }
    for (size_t i = 0; !rc && i < book->formats.size(); i++) {
        char16_t *t = copyText(book->formats[i].second.data(), book->formats[i].second.size());
        rc = t ? Edr_GridFormat_setEntry(store, book->formats[i].first, t) : XLS_NO_MEMORY;
        if (rc == GRIDFORMAT_BAD_INDEX)
            rc = 0; // an index past the table's end is not kept
    }
    for (size_t i = 0; !rc && i < book->builtinStyles.size(); i++)
        rc = Edr_GridFormat_addBuiltinStyle(store, book->builtinStyles[i]);
    for (size_t i = 0; !rc && i < book->xfs.size(); i++) {
        int32_t index = -1;
        rc = Edr_GridFormat_addCellFormat(store, &book->xfs[i], 0, &index);
    }
    for (size_t i = 0; !rc && i < book->supbookRecords.size(); i++)
        rc = Edr_GridFormat_addSupbook(store, book->supbookRecords[i].data(), book->supbookRecords[i].size());
    if (!rc)
        rc = Edr_GridFormat_setExternSheets(store, book->externSheets.data(), (uint32_t)book->externSheets.size());
    for (size_t i = 0; !rc && i < book->strings.size(); i++) {
        const std::u16string &text = book->strings[i];
        const std::vector<XlsRun> &runs = book->stringRuns[i];
        Edr_GridString g{copyText(text.data(), text.size()), (uint32_t)text.size(), nullptr, (uint32_t)runs.size()};
        if (!runs.empty() && (g.runs = (XlsRun *)Pal_Mem_malloc(sizeof(XlsRun) * runs.size())) != nullptr)
            memcpy(g.runs, runs.data(), sizeof(XlsRun) * runs.size());
        uint32_t index = 0;
        if (!g.text || (!runs.empty() && !g.runs)) {
            Pal_Mem_free(g.text);
            Pal_Mem_free(g.runs);
            rc = XLS_NO_MEMORY;
        } else {
            rc = Edr_GridFormat_addString(store, &g, &index);
        }
    }
    const size_t fonts = std::min<size_t>(book->fonts.size(), 0xFFFF);
    Edr_Rule **rules = fonts ? (Edr_Rule **)Pal_Mem_calloc(fonts, sizeof(Edr_Rule *)) : nullptr;
    if (!rc && fonts && !rules)
        rc = XLS_NO_MEMORY;
    for (size_t i = 0; !rc && i < fonts; i++) {
        Rule r;
        fontProperties(book, book->fonts[i], r);
        rc = r.rc;
        rules[i] = r.rule;
        r.rule = nullptr;
    }
    if (rules) {
        const int set = Edr_GridFormat_setFontRules(store, rules, (uint16_t)fonts); // takes them
        rc = rc ? rc : set;
    }
    return rc;
}

// The sheet's grid as a user of the store, held by the sheet's group; its state by the sheet's
// visibility (visible, hidden, very hidden).
int holdStore(Edr_GridFormat *store, Edr_Grid *grid, const XlsSheet &s, const std::vector<int32_t> &rowMap, Edr_Doc *doc,
              Edr_Node *sheet)
{
    if (!store || !grid)
        return 0;
    if (s.visibility > 2)
        return GRIDFORMAT_WRONG_KIND;
    StoreHold *h = (StoreHold *)Pal_Mem_calloc(1, sizeof *h);
    if (!h)
        return XLS_NO_MEMORY;
    h->store = store;
    int rc = Edr_GridFormat_addGrid(store, grid, s.name.c_str(), &h->user);
    if (!rc && !rowMap.empty())
        rc = Edr_GridFormat_setRowMap(h->user, rowMap.data(), (uint32_t)rowMap.size());
    if (!rc)
        rc = Edr_GridFormat_setType(h->user, s.visibility + 1);
    if (!rc)
        rc = Edr_Doc_setNodeUserData(doc, sheet, h, releaseStoreHold);
    if (rc) {
        if (h->user)
            Edr_GridFormat_removeUser(&h->store, h->user); // the reader's user keeps the store
        Pal_Mem_free(h);
    }
    return rc;
}

// Draws a chart into its group through the store: the chart becomes the store's user (embedded,
// or the chart sheet's named, visible) and stays with the group.
int drawHeldChart(Edr_GridFormat *store, Chart *c, const XlsSheet &s, int embedded, Edr_Doc *doc, Edr_Node *g)
{
    if (!store)
        return Chart_draw(c, nullptr, doc, g);
    Edr_GridFormatUser *user = nullptr;
    int rc = Edr_GridFormat_addChart(store, c, s.name.c_str(), embedded, &user);
    if (!rc)
        rc = Edr_GridFormat_setType(user, embedded ? 0 : s.visibility + 1);
    if (!rc && (rc = Chart_addRef(c)) == 0 && (rc = Edr_Doc_setNodeUserData(doc, g, c, Edr_Chart_release)) != 0)
        Chart_release(c);
    if (rc) {
        Edr_GridFormat_releaseChart(c);
        return rc;
    }
    return Edr_GridFormat_insertChart(user, doc, g);
}

// The page class of a sheet: a white page with the sheet's margins (each at least 7000, about
// 0.107 inch) and its number in the workbook; shown as a block unless the sheet is hidden.
int sheetPageClass(const XlsSheet &s, int number, PageRunClasses *classes, int *out)
{
    enum { PROP_PAGE_NUMBER = 113, MIN_MARGIN = 7000, MAX_MARGIN = 20 * 65536 };
    Rule r;
    r.colour(u"background-color", STOCK_WHITE);
    if (!s.visibility)
        r.keyword(u"display", u"block");
    Edr_StyleValue v;
    Edr_Style_initInteger(&v, PROP_PAGE_NUMBER, number);
    r.add(v);
    const char16_t *sides[4] = {u"margin-left", u"margin-right", u"margin-top", u"margin-bottom"};
    for (int i = 0; i < 4; i++) {
        const double m = s.margins[i] * 65536;
        r.length(sides[i], !(m >= MIN_MARGIN) ? MIN_MARGIN : m > MAX_MARGIN ? MAX_MARGIN : (int32_t)m);
    }
    *out = (*classes->next)++;
    return r.appendClass(classes->sheet, *out);
}

// *overOut: for a shown sheet with drawings, the group before the grid that the drawings go into
// (with a reference for the caller), else null.
int writeSheet(const XlsWorkbook *book, XlsSheet &s, int number, Edr_Doc *doc, Edr_Node *root, long *budget, int hideData,
               PageRunClasses *runClasses, Edr_GridFormat *store, Edr_Node **overOut)
{
    Edr_Grid *grid = nullptr;
    Edr_Node *sheet = nullptr, *title = nullptr;
    int page = 0;
    int rc = sheetPageClass(s, number, runClasses, &page);
    if (!rc)
        rc = group(doc, root, XLS_EL_SHEET, page, &sheet);
    if (!rc && s.visibility)
        rc = Edr_Obj_addStyleClass(doc, sheet, XLS_CLASS_HIDDEN_SHEET);
    if (!rc)
        rc = group(doc, sheet, XLS_EL_TITLE, 0, &title);
    if (!rc)
        rc = text(doc, title, s.name);
    if (!rc)
        rc = writePageText(doc, sheet, XLS_EL_PAGE_HEADER, s.header, s.name, number, runClasses);
    if (!rc && !s.visibility && (!s.charts.empty() || s.drawing.size() >= 9))
        rc = group(doc, sheet, XLS_EL_DRAWINGS, 0, overOut);
    std::vector<int32_t> rowMap;
    if (!rc)
        rc = writeGrid(book, s, doc, sheet, budget, hideData, &grid, &rowMap);
    if (!rc)
        rc = holdStore(store, grid, s, rowMap, doc, sheet);
    if (!rc)
        rc = writePageText(doc, sheet, XLS_EL_PAGE_FOOTER, s.footer, s.name, number, runClasses);
    for (Edr_Node *n : {title, sheet})
        if (n)
            Edr_Obj_release(doc, n);
    return rc;
}

// The charts of a sheet on a positioned page of their own after the workbook's body: embedded
// charts keep their places relative to each other (their cell anchors), a chart sheet's chart
// its own box. The page is as large as the charts and a small margin.
// The shapes of a sheet's drawing with a cell anchor, in the order of their OBJ records.
struct SheetShapes {
    OfficeArtReader *reader = nullptr;
    OfficeArtShapeList *list = nullptr;
    std::vector<std::pair<int32_t, std::array<int32_t, 4>>> placed; /* shape index, box */
    std::vector<size_t> objects;                                    /* the OBJ record of each placed shape */
    ~SheetShapes()
    {
        if (list)
            OfficeArt_freeShapeListAndBlips(reader, list);
        if (reader)
            OfficeArt_destroy(reader);
    }
};

int readShapes(Engine_Context *ctx, const XlsWorkbook *book, const XlsSheet &s, SheetShapes *out)
{
    if (s.drawing.size() < 9 || book->drawingGroup.empty())
        return 0;
    const uint8_t *group = book->drawingGroup.data();
    const uint32_t groupLength = (uint32_t)book->drawingGroup.size();
    int e = OfficeArt_openMemoryPictures(ctx, group, groupLength, group, groupLength, &out->reader, OfficeArt_styleHookDefault,
                                         OfficeArt_shapeHookDefault, OfficeArt_emptyRecordHook, nullptr);
    if (e)
        return e == XLS_NO_MEMORY ? e : 0; // a damaged drawing group loses the shapes, not the sheet
    OfficeArt_initMemorySource(&out->reader->main, s.drawing.data(), (uint32_t)s.drawing.size());
    out->reader->positioned = 1;
    e = OfficeArt_readDrawing(out->reader, &out->list);
    if (e || !out->list)
        return e == XLS_NO_MEMORY ? e : 0;
    size_t object = 0;
    for (int32_t i = 0; i < out->list->count; i++) {
        OfficeArtShape *sh = &out->list->shapes[i];
        if (sh->level != 1 || (sh->flags & OFFICEART_SHAPE_PATRIARCH) || !sh->clientAnchor || sh->clientAnchorLength < 18)
            continue;
        // Shapes with a cell anchor meet their OBJ records in order: charts are drawn as charts,
        // comments not at all.
        const uint16_t type = object < s.objects.size() ? s.objects[object] : 0;
        object++;
        if (type == 5 || type == 25 || (sh->flags & OFFICEART_SHAPE_DELETED))
            continue;
        uint16_t anchor[9];
        for (int k = 0; k < 9; k++)
            anchor[k] = (uint16_t)(sh->clientAnchor[2 * k] | sh->clientAnchor[2 * k + 1] << 8);
        std::array<int32_t, 4> box{};
        Xls_anchorRect(book, &s, anchor, box.data());
        out->placed.emplace_back(i, box);
        out->objects.push_back(object - 1);
    }
    return 0;
}

// The classes of a sheet's text-box runs, one per font.
struct TextBoxClasses {
    Edr_StyleSheet *sheet;
    int *next;
    std::map<uint16_t, int> byFont;
};

int fontClass(const XlsWorkbook *book, TextBoxClasses *c, uint16_t font, int *out)
{
    auto it = c->byFont.find(font);
    if (it != c->byFont.end()) {
        *out = it->second;
        return 0;
    }
    Rule r;
    if (font < book->fonts.size())
        fontProperties(book, book->fonts[font], r);
    const int id = (*c->next)++;
    int rc = r.appendClass(c->sheet, id);
    if (!rc) {
        c->byFont[font] = id;
        *out = id;
    }
    return rc;
}

// The text of a shape's TXO record in the shape's box (x, y, w, h, 16.16 inches): the box less the
// shape's text insets, turned a quarter by the shape's text flow or the record's orientation
// (about its centre, its width and height exchanged), holds a block the layout flows the runs in,
// each run in its font's class, aligned as the record says and anchored at the box's top, middle
// or bottom.
int writeShapeText(const XlsWorkbook *book, const XlsDrawingText &t, const OfficeArtShape *shape, TextBoxClasses *classes,
                   Edr_Doc *doc, Edr_Node *page, int32_t x, int32_t y, int32_t w, int32_t h)
{
    enum { PROP_POSITION = 74, P_DISPLAY = 34, P_HEIGHT = 44, P_OVERFLOW = 65, P_WIDTH = 90, K_BLOCK = 39, K_HIDDEN = 68,
           K_MIDDLE = 97, OPT_TEXT_FLOW = 0x0088, EMU_PER_INCH = 914400 };
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    auto prop = [shape](uint32_t id, int64_t fallback) {
        const OfficeArtProp *p = shape ? OfficeArt_findProp(id, shape->props) : nullptr;
        return p ? (int64_t)(int32_t)p->value : fallback;
    };
    const int64_t flow = prop(OPT_TEXT_FLOW, 0);
    int turn = flow == 1 || flow == 3 || flow == 5 ? 90 : flow == 2 ? -90 : 0;
    if (!turn && (t.rotation == 2 || t.rotation == 3))
        turn = t.rotation == 2 ? 90 : -90;
    if (turn) {
        x += (w - h) / 2;
        y -= (w - h) / 2;
        std::swap(w, h);
    }
    auto inset = [&](uint32_t id, int32_t fallback) {
        const int64_t emu = prop(id, -1);
        return emu < 0 || emu > 10 * EMU_PER_INCH ? fallback : (int32_t)(emu * 65536 / EMU_PER_INCH);
    };
    const int32_t left = inset(0x0081, 1310), top = inset(0x0082, 655), right = inset(0x0083, 1310), bottom = inset(0x0084, 655);
    x += left;
    w -= left + right;
    y += top;
    h -= top + bottom;
    if (w <= 0 || h <= 0 || t.text.empty())
        return 0;
    const int h3 = (t.options >> 1) & 7, v3 = (t.options >> 4) & 7;
    const int vertical = v3 == 1 ? (int)K_TOP : v3 == 3 ? (int)K_BOTTOM : (int)K_MIDDLE;
    const int align = h3 == 1 ? K_LEFT : h3 == 3 ? K_RIGHT : h3 == 4 ? K_JUSTIFY : K_CENTER;
    const int32_t at = v3 == 1 ? y : v3 == 3 ? y + h : y + h / 2;
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, PROP_POSITION, EDR_STYLE_PAIR, x, -at);
    int rc = Edr_Obj_insertNewStyleChange(doc, page, EDR_POS_LAST_CHILD, nullptr, &v);
    Rule r;
    ruleLength(r, P_WIDTH, w);
    if (turn) {
        Matrix m;
        Matrix_setIdentity(&m);
        Matrix_rotate(&m, -turn * 65536);
        int32_t words[6] = {m.a, m.b, m.c, m.d, 0, 0};
        Edr_Style_initMatrix(&v, P_TEXT_MATRIX, words);
        r.add(v);
        ruleLength(r, P_HEIGHT, h);
    }
    ruleKeyword(r, P_CELL_VALIGN, vertical);
    ruleKeyword(r, P_OVERFLOW, K_HIDDEN);
    ruleKeyword(r, P_DISPLAY, K_BLOCK);
    ruleKeyword(r, P_TEXT_ALIGN, align);
    ruleKeyword(r, P_WHITE_SPACE, K_WRAP);
    const int boxClass = (*classes->next)++;
    if (!rc)
        rc = r.appendClass(classes->sheet, boxClass);
    Edr_Node *box = nullptr;
    if (!rc)
        rc = group(doc, page, 0, boxClass, &box);
    // The runs in order: text before the first run in the first run's font, and the last run
    // only marks the text's end. Line feeds end their lines; a carriage return before one goes.
    std::vector<std::pair<size_t, uint16_t>> pieces;
    const size_t n = t.text.size();
    if (t.runs.empty())
        pieces.emplace_back(0, t.font);
    for (size_t k = 0; k < t.runs.size(); k++) {
        if (k == 0 && t.runs[0].first > 0)
            pieces.emplace_back(0, t.runs[0].second);
        if (k + 1 < t.runs.size() || t.runs.size() == 1)
            pieces.emplace_back(t.runs[k].first, t.runs[k].second);
    }
    for (size_t k = 0; !rc && k < pieces.size(); k++) {
        const size_t from = std::min(pieces[k].first, n), to = k + 1 < pieces.size() ? std::min(pieces[k + 1].first, n) : n;
        if (to <= from)
            continue;
        int cls = 0;
        rc = fontClass(book, classes, pieces[k].second, &cls);
        std::u16string chars;
        for (size_t i = from; i < to; i++)
            if (!(t.text[i] == u'\r' && i + 1 < n && t.text[i + 1] == u'\n'))
                chars += t.text[i] == u'\r' ? u'\n' : t.text[i];
        Edr_Node *run = nullptr;
        if (!rc)
            rc = group(doc, box, 0, cls, &run);
        if (!rc)
            rc = Edr_Obj_insertNewText(doc, run, EDR_POS_LAST_CHILD, nullptr, chars.data(), chars.size());
        if (run)
            Edr_Obj_release(doc, run);
    }
    if (box)
        Edr_Obj_release(doc, box);
    return rc;
}

// The group a worksheet's drawings go into stands just before the sheet's grid, so that the
// flow's origin there is the grid's top-left corner: anchored at that origin, drawn in front of
// the cells and as large as the drawings reach.
int styleOverCells(Edr_Doc *doc, Edr_Node *over, int32_t width, int32_t height)
{
    enum { PROP_FLOAT_KIND = 139, PROP_ANCHOR_X = 141, PROP_ANCHOR_Y = 142, PROP_LEFT = 45, PROP_TOP = 84,
           PROP_WIDTH = 90, PROP_HEIGHT = 44, KIND_IN_FRONT = 210, ANCHOR_ORIGIN = 219 };
    Rule rule;
    Edr_StyleValue v;
    for (auto kw : {std::make_pair((int32_t)PROP_FLOAT_KIND, (uint16_t)KIND_IN_FRONT),
                    std::make_pair((int32_t)PROP_ANCHOR_X, (uint16_t)ANCHOR_ORIGIN),
                    std::make_pair((int32_t)PROP_ANCHOR_Y, (uint16_t)ANCHOR_ORIGIN)}) {
        Edr_Style_initKeyword(&v, kw.first, kw.second);
        rule.add(v);
    }
    for (auto len : {std::make_pair((int32_t)PROP_LEFT, 0), std::make_pair((int32_t)PROP_TOP, 0),
                     std::make_pair((int32_t)PROP_WIDTH, width), std::make_pair((int32_t)PROP_HEIGHT, height)}) {
        Edr_Style_initLength(&v, len.first, len.second);
        rule.add(v);
    }
    if (rule.rc)
        return rule.rc;
    Edr_Rule *taken = rule.rule; /* the node takes the rule over */
    rule.rule = nullptr;
    return Edr_Obj_setStyleProps(doc, over, taken);
}

// The room round the drawings on a page of their own.
enum { DRAWING_MARGIN = 65536 / 8 };

int writeDrawings(const XlsWorkbook *book, XlsSheet &s, Edr_Doc *doc, Edr_Node *page, Edr_GridFormat *store,
                  const SheetShapes &shapes, const std::vector<std::array<int32_t, 4>> &boxes, int64_t x0, int64_t y0,
                  TextBoxClasses *classes);

// A worksheet's embedded charts and drawings stand over its cells at their anchors, in the group
// writeSheet left before its grid (over); a chart sheet's chart gets a positioned page of its
// own after the workbook's body.
int writeChartPage(Engine_Context *ctx, const XlsWorkbook *book, XlsSheet &s, Edr_Doc *doc, Edr_StyleSheet *styles, Edr_Node *root,
                   int *nextClass, Edr_GridFormat *store, Edr_Node *over)
{
    if (s.visibility)
        return 0;
    SheetShapes shapes;
    int rc0 = readShapes(ctx, book, s, &shapes);
    if (rc0)
        return rc0;
    if (s.charts.empty() && shapes.placed.empty())
        return 0;
    enum { PROP_PAGE_START = 137, PROP_PAGE_START2 = 138, KW_HIDDEN = 68, KW_PAGE_START = 193, MARGIN = DRAWING_MARGIN,
           INSET_X = 1310, INSET_Y = 655, LIMIT = 1 << 28 };
    std::vector<std::array<int32_t, 4>> boxes;
    int64_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (XlsSheetChart &sc : s.charts) {
        std::array<int32_t, 4> r{};
        if (sc.embedded) {
            Xls_anchorRect(book, &s, sc.anchor, r.data());
            // The chart sits inside the shape's text insets.
            if (r[2] - r[0] > 2 * INSET_X && r[3] - r[1] > 2 * INSET_Y) {
                r[0] += INSET_X;
                r[2] -= INSET_X;
                r[1] += INSET_Y;
                r[3] -= INSET_Y;
            }
        } else {
            const Chart *c = sc.chart.get();
            r = {c->box[0], c->box[1], c->box[2], c->box[3]};
            if (r[2] - r[0] <= 0 || r[3] - r[1] <= 0)
                r = {0, 0, 6 * 65536, 4 * 65536}; // a chart sheet without a box: six by four inches
        }
        for (int32_t &v : r)
            v = v < -LIMIT ? -LIMIT : v > LIMIT ? LIMIT : v;
        x0 = std::min<int64_t>(x0, r[0]);
        y0 = std::min<int64_t>(y0, r[1]);
        x1 = std::max<int64_t>(x1, r[2]);
        y1 = std::max<int64_t>(y1, r[3]);
        boxes.push_back(r);
    }
    for (auto &p : shapes.placed) {
        std::array<int32_t, 4> &r = p.second;
        x0 = std::min<int64_t>(x0, r[0]);
        y0 = std::min<int64_t>(y0, r[1]);
        x1 = std::max<int64_t>(x1, r[2]);
        y1 = std::max<int64_t>(y1, r[3]);
    }
    if (over) {
        // Over the cells the anchors are the places: the group's corner is the grid's.
        x0 = y0 = MARGIN;
        int rc = styleOverCells(doc, over, (int32_t)std::max<int64_t>(x1, 0), (int32_t)std::max<int64_t>(y1, 0));
        TextBoxClasses classes{styles, nextClass, {}};
        return rc ? rc : writeDrawings(book, s, doc, over, store, shapes, boxes, x0, y0, &classes);
    }
    Rule rule;
    rule.keyword(u"display", u"block");
    rule.colour(u"background-color", STOCK_WHITE);
    rule.length(u"width", (int32_t)(x1 - x0 + 2 * MARGIN));
    rule.length(u"height", (int32_t)(y1 - y0 + 2 * MARGIN));
    const int cls = (*nextClass)++;
    int rc = rule.appendClass(styles, cls);
    Edr_Node *page = nullptr;
    if (!rc)
        rc = group(doc, root, XLS_EL_CHART_PAGE, cls, &page);
    for (auto kw : {std::make_pair((int32_t)PROP_PAGE_START, (uint16_t)KW_HIDDEN), std::make_pair((int32_t)PROP_PAGE_START2, (uint16_t)KW_PAGE_START)}) {
        if (rc)
            break;
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, kw.first, kw.second);
        rc = Edr_Obj_insertNewStyleChange(doc, page, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    TextBoxClasses classes{styles, nextClass, {}};
    if (!rc)
        rc = writeDrawings(book, s, doc, page, store, shapes, boxes, x0, y0, &classes);
    if (page)
        Edr_Obj_release(doc, page);
    return rc;
}

// The charts and then the shapes over them, each moved by -x0 + MARGIN, -y0 + MARGIN.
int writeDrawings(const XlsWorkbook *book, XlsSheet &s, Edr_Doc *doc, Edr_Node *page, Edr_GridFormat *store,
                  const SheetShapes &shapes, const std::vector<std::array<int32_t, 4>> &boxes, int64_t x0, int64_t y0,
                  TextBoxClasses *classes)
{
    int rc = 0;
    for (size_t i = 0; !rc && i < s.charts.size(); i++) {
        Chart *c = s.charts[i].chart.get();
        const std::array<int32_t, 4> &r = boxes[i];
        c->box[0] = (int32_t)(r[0] - x0 + DRAWING_MARGIN);
        c->box[1] = (int32_t)(r[1] - y0 + DRAWING_MARGIN);
        c->box[2] = (int32_t)(r[2] - x0 + DRAWING_MARGIN);
        c->box[3] = (int32_t)(r[3] - y0 + DRAWING_MARGIN);
        Edr_Node *g = nullptr;
        rc = Edr_Obj_insertNewGroup(doc, page, EDR_POS_LAST_CHILD, 0, &g);
        if (!rc)
            rc = drawHeldChart(store, c, s, s.charts[i].embedded, doc, g);
        if (g)
            Edr_Obj_release(doc, g);
    }
    // The shapes over the charts, in the drawing's order.
    for (size_t i = 0; !rc && i < shapes.placed.size(); i++) {
        const std::array<int32_t, 4> &r = shapes.placed[i].second;
        int32_t rect[4] = {(int32_t)(r[0] - x0 + DRAWING_MARGIN), (int32_t)(r[1] - y0 + DRAWING_MARGIN), r[2] - r[0], r[3] - r[1]};
        Edr_Node *g = nullptr;
        rc = Edr_Obj_insertNewGroup(doc, page, EDR_POS_LAST_CHILD, 0, &g);
        if (!rc)
            rc = OfficeArt_renderShape(doc, g, shapes.reader, shapes.list, shapes.placed[i].first, rect, 0);
        if (g)
            Edr_Obj_release(doc, g);
        for (const XlsDrawingText &t : s.texts)
            if (!rc && t.object == shapes.objects[i])
                rc = writeShapeText(book, t, &shapes.list->shapes[shapes.placed[i].first], classes, doc, page,
                                    (int32_t)(r[0] - x0 + DRAWING_MARGIN), (int32_t)(r[1] - y0 + DRAWING_MARGIN), r[2] - r[0],
                                    r[3] - r[1]);
    }
    return rc;
}

} // namespace

int Edr_GridFormat_findInTree(Edr_Node *node, int *stop, int *skip, void *user)
{
    (void)skip;
    Edr_GridFormatSearch *search = (Edr_GridFormatSearch *)user;
    if (!search) {
        *stop = 1;
        return 0;
    }
    if (!node || !search->doc)
        return 0;
    Edr_DatumDestroyFn destroy = nullptr;
    void *datum = nullptr;
    if (Edr_Node_getType(node) == EDR_NODE_GRID) {
        // A grid's hold on the store sits with its sheet's group, the grid node's parent.
        Edr_Node *sheet = Edr_Node_getParent(node);
        Edr_Doc_getNodeUserDataDestructor(search->doc, sheet, &destroy);
        Edr_Doc_getNodeUserData(search->doc, sheet, &datum);
        const StoreHold *h = destroy == releaseStoreHold ? (const StoreHold *)datum : nullptr;
        if (h && h->store && h->user && h->user->object == (void *)Edr_Node_getObjectData(node)) {
            search->store = h->store;
            *stop = 1;
        }
        return 0;
    }
    Edr_Doc_getNodeUserDataDestructor(search->doc, node, &destroy);
    if (destroy != Edr_Chart_release)
        return 0;
    Edr_Doc_getNodeUserData(search->doc, node, &datum);
    if (datum && ((const Chart *)datum)->formatStore) {
        search->store = ((const Chart *)datum)->formatStore;
        *stop = 1;
    }
    return 0;
}

Edr_GridFormat *Edr_Doc_findGridFormat(Edr_Doc *doc, Edr_GridFormatSearch *search)
{
    if (!doc || !search)
        return nullptr;
    search->doc = doc;
    search->store = nullptr;
    if (Edr_Doc_walk(doc, Edr_GridFormat_findInTree, nullptr, search, 0, nullptr))
        search->store = nullptr;
    return search->store;
}

int Excel_installAgent(Engine_Context *ctx) { return Engine_setAgent(ctx, ENGINE_AGENT_EXCEL, Xls_fillAgentOps); }

int Xls_fillAgentOps(Engine_Context *ctx, Edr_AgentOps *ops)
{
    // Sheet drawings go through the OfficeArt reader, whatever the engine's start did.
    OfficeArt_moduleInit(ctx);
    ops->mimeConfidence = Xls_mimeConfidence;
    ops->sniff = Xls_sniff;
    ops->open = Xls_open;
    ops->finalise = finalise;
    ops->data = nullptr;
    ops->enabled = 1;
    return 0;
}

int Xls_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && (Ustring_stricmpAscii(mime, "application/vnd.ms-excel") == 0 ||
                           Ustring_stricmpAscii(mime, "application/excel") == 0)
                      ? XLS_MIME_CONFIDENCE
                      : 0;
    return 0;
}

int Xls_sniff(Engine_Context *ctx, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    *confidence = 0;
    OleFile *file = nullptr;
    Edr_Stream *copy = nullptr;
    int compound = 0;
    int rc = OfficeLook_open(ctx, stream, &copy, &file, &compound);
    if (!rc && !file && compound) {
        // Only the first block could be seen: the stream's type or name decides.
        *confidence = XLS_LOOK_CONFIDENCE;
        if (kind)
            *kind = XLS_CONTENT_KIND;
    } else if (!rc && file) {
        OleStream *s = nullptr;
        rc = Ole_openStream(file, &s, OLE_ROOT_INDEX, u"Workbook");
        if (rc == OLE_ERR_NO_STREAM)
            rc = Ole_openStream(file, &s, OLE_ROOT_INDEX, u"Book");
        if (!rc) {
            *confidence = XLS_SNIFF_CONFIDENCE;
            if (kind)
                *kind = XLS_CONTENT_KIND;
        }
        Ole_closeStream(&s);
    }
    Ole_close(&file);
    Edr_Stream_close(copy);
    // A file that is not a workbook is simply not claimed.
    return rc == XLS_NO_MEMORY ? rc : 0;
}

namespace {
// The document core asks this whether a workbook's selection is drawn: always.
int selectionShown(Edr_Doc *, Edr_Doc *, int *shown)
{
    *shown = 1;
    return 0;
}
} // namespace

int Xls_translateBytes(Engine_Context *ctx, const uint8_t *stream, size_t size, Edr_Doc *doc, Edr_Node *root)
{
    Edr_Doc_setKind(doc, XLS_DOC_KIND);
    XlsWorkbook book;
    book.ctx = ctx;
    book.version = 0;
    book.date1904 = 0;
    book.codepage = 0;
    int rc = Xls_readWorkbook(stream, size, &book);
    if (rc)
        return rc;
    Atom_Table *atoms = Atom_createTable(kElementNames);
    if (!atoms)
        return XLS_NO_MEMORY;
    Edr_Doc_setAtomTable(doc, atoms);
    rc = Edr_Obj_setElementType(doc, root, XLS_EL_WORKBOOK);
    Edr_StyleSheet *styles = nullptr;
    if (!rc)
        rc = addRules(ctx, doc, &book, &styles);
    long budget = XLS_MAX_CELL_NODES;
    const int hideData = ctx && ctx->pal.config ? Config_getInt(ctx, ctx->pal.config, nullptr, u"HideData", 0) : 0;
    int nextClass = XLS_CLASS_FIRST_FONT;
    PageRunClasses runClasses{styles, &nextClass, {}};
    // What the sheets share stays in the format store as long as a sheet's group holds it.
    Edr_GridFormat *store = nullptr;
    if (!rc)
        rc = fillStore(&book, &store);
    // The sheets go one below the other in one body, which the viewer shows as one page.
    Edr_Node *body = nullptr;
    if (!rc)
        rc = group(doc, root, XLS_EL_WORKBOOK_BODY, 0, &body);
    std::vector<Edr_Node *> sheetGroups(book.sheets.size(), nullptr);
    try {
        for (size_t i = 0; !rc && i < book.sheets.size(); i++)
            if (book.sheets[i].type == 0)
                rc = writeSheet(&book, book.sheets[i], (int)i + 1, doc, body, &budget, hideData, &runClasses, store,
                                &sheetGroups[i]);
    } catch (...) {
        rc = XLS_NO_MEMORY;
    }
    // A worksheet's charts and drawings go over its cells; a chart sheet's chart follows the
    // cells on a page of its own.
    try {
        for (size_t i = 0; !rc && i < book.sheets.size(); i++)
            if (book.sheets[i].type != 0 || sheetGroups[i])
                rc = writeChartPage(ctx, &book, book.sheets[i], doc, styles, root, &nextClass, store, sheetGroups[i]);
    } catch (...) {
        rc = XLS_NO_MEMORY;
    }
    for (Edr_Node *n : sheetGroups)
        if (n)
            Edr_Obj_release(doc, n);
    if (body)
        Edr_Obj_release(doc, body);
    if (styles)
        Edr_StyleSheet_release(styles);
    // The charts take their cells' texts from the grids the sheets now have.
    if (!rc && store)
        rc = Edr_GridFormat_attach(store, doc);
    Edr_GridFormat_releaseReader(&store);
    // Only workbooks of Excel 97 and later show their selections through the hook; BIFF5 books
    // keep the core's default.
    if (!rc && book.version == XLS_BIFF8)
        rc = Edr_Doc_setSelectionHook(doc, selectionShown);
    return rc;
}

int Xls_open(Engine_Context *ctx, const Edr_AgentOps *, void *, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent)
{
    Edr_Doc_setCapabilities(doc, 2);
    int rc = Edr_Doc_setSourceInfo(doc, stream);
    OleFile *file = nullptr;
    if (!rc)
        rc = Ole_openEdrStream(stream, &file, ctx);
    std::vector<uint8_t> bytes;
    if (!rc)
        rc = readWorkbookStream(file, &bytes);
    Ole_close(&file);
    if (!rc)
        rc = Xls_translateBytes(ctx, bytes.data(), bytes.size(), doc, parent);
    Edr_Stream_close(stream);
    return rc;
}
