// Grid records: tables sized by the sheet, freed with everything they own.
#include "edr_grid.h"
#include "edr_internal.h"
#include "edr_style.h"
#include "pal_mem.h"

#include <atomic>
#include <cstring>

namespace {

// Frees the runs that hang off a cell. The cell itself lies in the sheet's array and is not passed
// here; next is read before its record is freed.
void freeCellRuns(Edr_GridCellItem *run)
{
    while (run) {
        Edr_GridCellItem *next = run->next;
        Pal_Mem_free(run->text);
        Pal_Mem_free(run);
        run = next;
    }
}

// The grid takes its source over, also when its creation fails.
void freeSource(Edr_GridSource *source)
{
    if (!source)
        return;
    for (void *s : source->sub)
        Pal_Mem_free(s);
    Pal_Mem_free(source);
}

// Also takes the half-built sheet of a failed Edr_Grid_setSheet: calloc leaves the missing tables
// null, and each loop tests its table first. The run tables have one entry more than there are
// columns or rows, hence the <= in their loops.
void freeSheet(Edr_GridSheet *s)
{
    if (!s)
        return;
    Pal_Mem_free(s->rowBottoms);
    Pal_Mem_free(s->columnWidths);
    for (int32_t i = 0; s->columnRuns && i <= s->columns; i++)
        Pal_Mem_free(s->columnRuns[i].runs);
    for (int32_t i = 0; s->rowRuns && i <= s->rows; i++)
        Pal_Mem_free(s->rowRuns[i].runs);
    Pal_Mem_free(s->columnRuns);
    Pal_Mem_free(s->rowRuns);
    Pal_Mem_free(s->fills);
    for (int32_t i = 0; s->cells && i < s->cellCount; i++) {
        Pal_Mem_free(s->cells[i].text);
        freeCellRuns(s->cells[i].next);
    }
    Pal_Mem_free(s->cells);
    Pal_Mem_free(s->merged);
    Pal_Mem_free(s->blockers);
    for (int i = 0; s->runRules && i < s->runRuleCount; i++)
        Edr_Rule_destroy(s->runRules[i]);
    Pal_Mem_free(s->runRules);
    Pal_Mem_free(s);
}

// Grows an array of count entries of size bytes by one, doubling its capacity when full.
bool growOne(void **array, int32_t count, int32_t *capacity, size_t size)
{
    // Capacity goes 0, 8, 16, 32. The array and its capacity are changed only after the allocation
    // succeeds, so on failure the old array is still valid and still owned by the sheet.
    if (count < *capacity)
        return true;
    // Refused before doubling could overflow 32 bits.
    if (count >= INT32_MAX / 2)
        return false;
    const int32_t cap = *capacity ? *capacity * 2 : 8;
    void *grown = Pal_Mem_realloc(*array, (size_t)cap * size);
    if (!grown)
        return false;
    *array = grown;
    *capacity = cap;
    return true;
}

// Length 0 gives a buffer with just the closing NUL, so null means a failed allocation and nothing
// else. The copy is skipped then because text may be null.
char16_t *copyText(const char16_t *text, int32_t length)
{
    char16_t *t = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * ((size_t)length + 1));
    if (!t)
        return nullptr;
    if (length)
        memcpy(t, text, sizeof(char16_t) * (size_t)length);
    t[length] = 0;
    return t;
}

// Takes the rule over on each path: it is stored or destroyed, so callers must not use it after an
// error. The count has 16 bits and stops at 65535 instead of wrapping to 0.
int addRuleTo(Edr_Rule *rule, uint16_t *count, Edr_Rule ***rules)
{
    if (*count == UINT16_MAX) {
        Edr_Rule_destroy(rule);
        return EDR_TOO_LARGE;
    }
    Edr_Rule **grown = (Edr_Rule **)Pal_Mem_realloc(*rules, sizeof(Edr_Rule *) * ((size_t)*count + 1));
    if (!grown) {
        Edr_Rule_destroy(rule);
        return EDR_NO_MEMORY;
    }
    grown[(*count)++] = rule;
    *rules = grown;
    return EDR_OK;
}

} // namespace

// Builds the new sheet completely before touching the grid, so an error leaves the old sheet in
// place. Success frees the old sheet with its runs, fills, cells, merged ranges, blockers and run
// rules, so those are added after this call.
int Edr_Grid_setSheet(Edr_Grid *g, int32_t rows, int32_t columns, const int32_t *rowHeights, const int32_t *columnWidths)
{
    if (!g || rows < 0 || columns < 0 || (rows && !rowHeights) || (columns && !columnWidths))
        return EDR_NULL_ARGUMENT;
    if (rows > EDR_GRID_MAX_ROWS || columns > EDR_GRID_MAX_COLUMNS)
        return EDR_TOO_LARGE;
    Edr_GridSheet *s = (Edr_GridSheet *)Pal_Mem_calloc(1, sizeof *s);
    if (!s)
        return EDR_NO_MEMORY;
    s->rows = rows;
    s->columns = columns;
    // Each table gets one entry more than its count. For the run tables that entry is the closing
    // line: three columns have four lines, 0 to 3. It also keeps the tables of an empty sheet from
    // having size zero.
    s->rowBottoms = (int32_t *)Pal_Mem_calloc((size_t)rows + 1, sizeof(int32_t));
    s->columnWidths = (int32_t *)Pal_Mem_calloc((size_t)columns + 1, sizeof(int32_t));
    s->columnRuns = (Edr_GridRunList *)Pal_Mem_calloc((size_t)columns + 1, sizeof(Edr_GridRunList));
    s->rowRuns = (Edr_GridRunList *)Pal_Mem_calloc((size_t)rows + 1, sizeof(Edr_GridRunList));
    if (!s->rowBottoms || !s->columnWidths || !s->columnRuns || !s->rowRuns) {
        freeSheet(s);
        return EDR_NO_MEMORY;
    }
    // Sums stop at the largest length rather than wrap.
    int64_t y = 0, x = 0;
    for (int32_t r = 0; r < rows; r++) {
        // rowBottoms holds running sums, with negative heights counted as 0: heights 10, -5 and 20
        // give bottoms 10, 10 and 30, and a sheet height of 30. Columns keep their single widths
        // and only the total is summed.
        y += rowHeights[r] > 0 ? rowHeights[r] : 0;
        if (y > INT32_MAX)
            y = INT32_MAX;
        s->rowBottoms[r] = (int32_t)y;
    }
    for (int32_t c = 0; c < columns; c++) {
        s->columnWidths[c] = columnWidths[c] > 0 ? columnWidths[c] : 0;
        x += s->columnWidths[c];
        if (x > INT32_MAX)
            x = INT32_MAX;
    }
    s->height = (int32_t)y;
    s->width = (int32_t)x;
    // The other bytes are 0 from calloc, so an entry that Edr_Grid_setPalette has not set reads 0,
    // 0, 0, 255.
    for (auto &p : s->palette)
        p[3] = 255;
    freeSheet(g->sheet);
    g->sheet = s;
    return EDR_OK;
}

int Edr_Grid_addLineRun(Edr_Grid *g, int vertical, int32_t index, const Edr_GridLineRun *run)
{
    Edr_GridSheet *s = g ? g->sheet : nullptr;
    if (!s || !run)
        return EDR_NULL_ARGUMENT;
    // The index names a line, not a row or column, so it may equal the count: that is the line
    // after the last one.
    if (index < 0 || index > (vertical ? s->columns : s->rows))
        return EDR_TOO_LARGE;
    Edr_GridRunList &l = (vertical ? s->columnRuns : s->rowRuns)[index];
    if (l.count >= INT32_MAX / (int32_t)sizeof(Edr_GridLineRun) - 1)
        return EDR_TOO_LARGE;
    // The result is kept apart until it is known to be good; on failure the list still owns its
    // old block and count.
    Edr_GridLineRun *grown = (Edr_GridLineRun *)Pal_Mem_realloc(l.runs, sizeof(Edr_GridLineRun) * ((size_t)l.count + 1));
    if (!grown)
        return EDR_NO_MEMORY;
    grown[l.count++] = *run;
    l.runs = grown;
    return EDR_OK;
}

int Edr_Grid_addFill(Edr_Grid *g, const Edr_GridFill *fill)
{
    Edr_GridSheet *s = g ? g->sheet : nullptr;
    if (!s || !fill)
        return EDR_NULL_ARGUMENT;
    if (!growOne((void **)&s->fills, s->fillCount, &s->fillCapacity, sizeof(Edr_GridFill)))
        return EDR_NO_MEMORY;
    s->fills[s->fillCount++] = *fill;
    return EDR_OK;
}

// *out points into the sheet's cell array, which a later Edr_Grid_addCell may move. Add the cell's
// runs through it before adding the next cell, and do not keep it.
int Edr_Grid_addCell(Edr_Grid *g, uint16_t style, int32_t column, int32_t row, int32_t kind, const char16_t *text,
                     int32_t length, Edr_GridCellItem **out)
{
    Edr_GridSheet *s = g ? g->sheet : nullptr;
    if (out)
        *out = nullptr;
    if (!s || length < 0 || (length && !text))
        return EDR_NULL_ARGUMENT;
    if (column < 0 || column >= s->columns || row < 0 || row >= s->rows)
        return EDR_TOO_LARGE;
    char16_t *copy = copyText(text, length);
    // cellCount goes up only after both allocations succeeded, so a failure frees the copy and
    // leaves the sheet's cells unchanged.
    if (!copy || !growOne((void **)&s->cells, s->cellCount, &s->cellCapacity, sizeof(Edr_GridCellItem))) {
        Pal_Mem_free(copy);
        return EDR_NO_MEMORY;
    }
    Edr_GridCellItem &c = s->cells[s->cellCount++];
    c = Edr_GridCellItem{style, 0, column, row, kind, copy, length, nullptr};
    if (out)
        *out = &c;
    return EDR_OK;
}

// Appends a run that takes style, position and kind from the cell and has its own run style and
// text. The cell pointer must still be current, which means no other cell has been added since it
// was handed out.
int Edr_Grid_addCellRun(Edr_GridCellItem *cell, uint16_t runStyle, const char16_t *text, int32_t length)
{
    if (!cell || length < 0 || (length && !text))
        return EDR_NULL_ARGUMENT;
    Edr_GridCellItem *run = (Edr_GridCellItem *)Pal_Mem_calloc(1, sizeof *run);
    char16_t *copy = copyText(text, length);
    if (!run || !copy) {
        Pal_Mem_free(run);
        Pal_Mem_free(copy);
        return EDR_NO_MEMORY;
    }
    *run = Edr_GridCellItem{cell->style, runStyle, cell->column, cell->row, cell->kind, copy, length, nullptr};
    // Walks the links rather than the records, so the first run and later ones are stored the same
    // way and the order of the calls is kept.
    Edr_GridCellItem **at = &cell->next;
    while (*at)
        at = &(*at)->next;
    *at = run;
    return EDR_OK;
}

int Edr_Grid_addMerged(Edr_Grid *g, int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow)
{
    Edr_GridSheet *s = g ? g->sheet : nullptr;
    if (!s)
        return EDR_NULL_ARGUMENT;
    // Both ends are inclusive, so a range of one cell is accepted. The 16-bit limits are tested
    // because the corners are stored as uint16_t below.
    if (firstColumn < 0 || firstRow < 0 || lastColumn < firstColumn || lastRow < firstRow || lastColumn >= s->columns ||
        lastRow >= s->rows || lastColumn > UINT16_MAX || lastRow > UINT16_MAX)
        return EDR_TOO_LARGE;
    const uint16_t n = s->merged ? s->merged->count : 0;
    if (n == UINT16_MAX)
        return EDR_TOO_LARGE;
    // Room for the n ranges already there on top of the table's own size, which has to cover the
    // new one: with n at 0 the table alone is allocated and range[0] is written.
    Edr_MergedTable *t = (Edr_MergedTable *)Pal_Mem_realloc(
        s->merged, sizeof(Edr_MergedTable) + sizeof(Edr_MergedRange) * (size_t)n);
    if (!t)
        return EDR_NO_MEMORY;
    t->count = (uint16_t)(n + 1);
    t->range[n] = Edr_MergedRange{(uint16_t)firstColumn, (uint16_t)firstRow, (uint16_t)lastColumn, (uint16_t)lastRow};
    s->merged = t;
    return EDR_OK;
}

int Edr_Grid_addBlocker(Edr_Grid *g, int32_t column, int32_t firstRow, int32_t lastRow)
{
    Edr_GridSheet *s = g ? g->sheet : nullptr;
    if (!s)
        return EDR_NULL_ARGUMENT;
    if (column < 0 || column >= s->columns || firstRow < 0 || lastRow < firstRow || s->blockerCount >= INT32_MAX / 16)
        return EDR_TOO_LARGE;
    Edr_GridBlocker *b = (Edr_GridBlocker *)Pal_Mem_realloc(s->blockers, sizeof(Edr_GridBlocker) * ((size_t)s->blockerCount + 1));
    if (!b)
        return EDR_NO_MEMORY;
    b[s->blockerCount++] = Edr_GridBlocker{column, firstRow, lastRow};
    s->blockers = b;
    return EDR_OK;
}

// These rules belong to the grid and stay when a new sheet is set; Edr_Grid_clear destroys them.
int Edr_Grid_addRule(Edr_Grid *g, Edr_Rule *rule)
{
    if (!g || !rule) {
        Edr_Rule_destroy(rule);
        return EDR_NULL_ARGUMENT;
    }
    return addRuleTo(rule, &g->ruleCount, &g->rules);
}

// These rules belong to the sheet, so one must have been set first, and they go when it is
// replaced.
int Edr_Grid_addRunRule(Edr_Grid *g, Edr_Rule *rule)
{
    if (!g || !g->sheet || !rule) {
        Edr_Rule_destroy(rule);
        return EDR_NULL_ARGUMENT;
    }
    return addRuleTo(rule, &g->sheet->runRuleCount, &g->sheet->runRules);
}

int Edr_Grid_setPalette(Edr_Grid *g, int32_t index, const uint8_t rgba[4])
{
    if (!g || !g->sheet || !rgba)
        return EDR_NULL_ARGUMENT;
    if (index < 0 || index >= EDR_GRID_PALETTE_SIZE)
        return EDR_TOO_LARGE;
    memcpy(g->sheet->palette[index], rgba, 4);
    return EDR_OK;
}

// An index out of range gives entry 0, so null means there is no grid or no sheet. The pointer
// leads into the sheet and ends with it.
const uint8_t *Edr_Grid_paletteColour(const Edr_Grid *g, int32_t index)
{
    if (!g || !g->sheet)
        return nullptr;
    return g->sheet->palette[index >= 0 && index < EDR_GRID_PALETTE_SIZE ? index : 0];
}

int Edr_Grid_create(Edr_GridSource *source, Edr_Grid **out)
{
    *out = nullptr;
    if (!source || source->rows < 0 || source->columns < 0)
        return EDR_NULL_ARGUMENT;
    Edr_Grid *g = (Edr_Grid *)Pal_Mem_calloc(1, sizeof *g);
    if (!g) {
        freeSource(source);
        return EDR_NO_MEMORY;
    }
    // Stored before the line tables are allocated, so that Edr_Grid_destroy can clean up after a
    // failure below: it frees the source and needs its row and column counts to walk the tables.
    g->source = source;
    g->rowLines = (Edr_GridLine *)Pal_Mem_calloc((size_t)source->rows + 1, sizeof(Edr_GridLine));
    g->columnLines = (Edr_GridLine *)Pal_Mem_calloc((size_t)source->columns + 1, sizeof(Edr_GridLine));
    if (!g->rowLines || !g->columnLines) {
        Edr_Grid_destroy(g);
        return EDR_NO_MEMORY;
    }
    *out = g;
    return EDR_OK;
}

// Drops the contents but keeps the record and its source. Pointers and counts are reset as it
// goes, so clearing again, or destroying afterwards, finds nothing to free twice.
void Edr_Grid_clear(Edr_Grid *g)
{
    if (!g)
        return;
    // The length of the line tables is known only from the source, one entry more than its rows or
    // columns, so the source must still be alive here.
    if (g->rowLines && g->source)
        for (int i = 0; i <= g->source->rows; i++)
            Pal_Mem_free(g->rowLines[i].owned);
    if (g->columnLines && g->source)
        for (int i = 0; i <= g->source->columns; i++)
            Pal_Mem_free(g->columnLines[i].owned);
    Pal_Mem_free(g->rowLines);
    Pal_Mem_free(g->columnLines);
    g->rowLines = g->columnLines = nullptr;
    for (int i = 0; g->cells && i < g->cellCount; i++) {
        Pal_Mem_free(g->cells[i].a);
        Pal_Mem_free(g->cells[i].b);
    }
    Pal_Mem_free(g->cells);
    g->cells = nullptr;
    g->cellCount = 0;
    while (Edr_Overflow *o = g->overflow) {
        g->overflow = o->next;
        // An entry of kind 128 keeps its text out of this loop, so whoever makes one must not
        // count on the grid to free that text.
        if (o->kind != 128)
            Pal_Mem_free(o->text);
        Pal_Mem_free(o);
    }
    for (int i = 0; g->rules && i < g->ruleCount; i++)
        Edr_Rule_destroy(g->rules[i]);
    Pal_Mem_free(g->rules);
    g->rules = nullptr;
    g->ruleCount = 0;
    freeSheet(g->sheet);
    g->sheet = nullptr;
}

void Edr_Grid_destroy(Edr_Grid *g)
{
    if (!g)
        return;
    // Must come before the source is freed, because clearing reads its row and column counts.
    Edr_Grid_clear(g);
    freeSource(g->source);
    Pal_Mem_free(g);
}

// Bounds are inclusive and the first match wins, so where ranges overlap the one added earlier
// answers. No table or no match gives -1.
int Edr_CellRanges_find(const Edr_MergedTable *t, int32_t column, int32_t row)
{
    for (int i = 0; t && i < t->count; i++) {
        const Edr_MergedRange &r = t->range[i];
        if (column >= r.firstColumn && column <= r.lastColumn && row >= r.firstRow && row <= r.lastRow)
            return i;
    }
    return -1;
}

int Edr_CellRanges_contains(const Edr_MergedTable *t, int32_t column, int32_t row)
{
    return Edr_CellRanges_find(t, column, row) >= 0;
}

// Gives the last row and last column of the range, in that order, not the number of cells. For a
// range over columns 1 to 3 and rows 2 to 5, the cell at column 2, row 3 gives {5, 3}. A cell
// outside the ranges gets the two defaults.
void Edr_CellRanges_getSpan(int32_t out[2], const Edr_MergedTable *t, int32_t column, int32_t row)
{
    int i = Edr_CellRanges_find(t, column, row);
    out[0] = i < 0 ? (int32_t)EDR_SPAN_DEFAULT_ROW : (int32_t)t->range[i].lastRow;
    out[1] = i < 0 ? (int32_t)EDR_SPAN_DEFAULT_COLUMN : (int32_t)t->range[i].lastColumn;
}

int Edr_Grid_hasSheet(const Edr_GridLayout *layout, int32_t id)
{
    for (int i = 0; layout && layout->sheetIds && i < layout->sheetCount; i++)
        if (layout->sheetIds[i] == id)
            return 1;
    return 0;
}

// The last item of the unbroken stretch of overflow text that starts at index. An index out of
// range gives 0, which is also a valid index, so callers should check theirs first.
int32_t Edr_CellRanges_findRunEnd(const Edr_GridLayout *layout, int32_t index)
{
    if (!layout || !layout->items || index < 0 || index >= layout->itemCount)
        return 0;
    const Edr_GridItem *start = &layout->items[index];
    if (start->textKind != EDR_GRID_TEXT_OVERFLOW)
        return index;
    int32_t last = index;
    while (last + 1 < layout->itemCount) {
        // The stretch goes on while the next item is an overflow cell in the same row and exactly
        // one column further. Starting at item 4, items in columns 2, 3, 4 and 6 end the stretch
        // at item 6, since column 5 is missing.
        const Edr_GridItem &next = layout->items[last + 1];
        const Edr_GridItem &cur = layout->items[last];
        if (next.row != start->row || next.column != cur.column + 1 || next.kind != EDR_GRID_ITEM_CELL ||
            next.textKind != EDR_GRID_TEXT_OVERFLOW)
            break;
        last++;
    }
    return last;
}

// Scales by 65536/72, so 72 gives 65536. Dividing by 36 first and halving after adding 1 rounds to
// the nearest for values from 0 up: 1 gives 1820, then 1821 / 2 = 910. The product is formed in 64
// bits so that it cannot overflow.
int32_t Edr_pointsTo16ths(int32_t points) { return (int32_t)(((int64_t)points * 65536 / 36 + 1) / 2); }
// The inverse, with 72 added so that a value rounded down comes back whole: 910 * 72 is 65520,
// which alone would divide to 0, while 65592 / 65536 gives 1.
int32_t Edr_16thsToPoints(int32_t value) { return (int32_t)(((int64_t)value * 72 + 72) / 65536); }

/* ---- workbooks ---- */

namespace {

// The workbook engine's functions, null until installed. addRef, release and dropReference may be
// left null; the other entries used below are called without a test, so an installed table has to
// fill them in.
std::atomic<const Edr_WorkbookCalls *> gCalls{nullptr};

// Looks at the nodes below node, not at node itself, and goes down through groups only. Each group
// found is added with a reference. An error in *rc stops the loops at all levels, while *groups
// and *count still describe what was collected.
void collectGroups(Edr_Doc *doc, Edr_Node *node, Edr_Node ***groups, int32_t *count, int *rc)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(node); c && !*rc; c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        Edr_DatumDestroyFn destroy = nullptr;
        // The destroy function serves as the type mark: user data set by anyone else has another
        // one and is left alone. Attaching a workbook with a different function would hide it from
        // this search.
        if (Edr_Doc_getNodeUserDataLocked(doc, c, nullptr, &destroy) && destroy == Edr_Workbook_releaseRef) {
            Edr_Node **grown = (Edr_Node **)Pal_Mem_realloc(*groups, sizeof(Edr_Node *) * ((size_t)*count + 1));
            if (!grown) {
                *rc = EDR_NO_MEMORY;
                return;
            }
            *groups = grown;
            Edr_Doc_nodeAddRef(doc, c);
            grown[(*count)++] = c;
        }
        collectGroups(doc, c, groups, count, rc);
    }
}

} // namespace

void Edr_Workbook_setCalls(const Edr_WorkbookCalls *calls) { gCalls.store(calls); }

// Returns a record with one reference, or null when the engine refuses its own reference or memory
// runs out. doc and sheet are stored as given, with no reference taken here.
Edr_WorkbookRef *Edr_Workbook_createRef(void *workbook, Edr_Doc *doc, void *sheet)
{
    const Edr_WorkbookCalls *calls = gCalls.load();
    if (workbook && calls && calls->addRef && calls->addRef(workbook))
        return nullptr;
    Edr_WorkbookRef *ref = (Edr_WorkbookRef *)Pal_Mem_calloc(1, sizeof *ref);
    if (!ref) {
        // Gives back the reference taken above, since no record will exist to release it later.
        if (workbook && calls && calls->release)
            calls->release(workbook);
        return nullptr;
    }
    ref->refs = 1;
    ref->workbook = workbook;
    ref->doc = doc;
    ref->sheet = sheet;
    return ref;
}

int Edr_Workbook_addRef(Edr_WorkbookRef *ref)
{
    if (!ref)
        return EDR_WORKBOOK_NULL;
    // Refused at the maximum, because a count that wrapped to 0 would no longer match its holders.
    if (ref->refs == UINT32_MAX)
        return EDR_WORKBOOK_AT_MAXIMUM;
    ref->refs++;
    return EDR_OK;
}

// Takes a void pointer so that it can serve as the destroy function of a node's user data.
void Edr_Workbook_releaseRef(void *object)
{
    Edr_WorkbookRef *ref = (Edr_WorkbookRef *)object;
    if (!ref || --ref->refs)
        return;
    const Edr_WorkbookCalls *calls = gCalls.load();
    // Called while the record is still whole and its workbook still held; the workbook is released
    // and the record freed after it.
    if (calls && calls->dropReference)
        calls->dropReference(ref);
    if (ref->workbook && calls && calls->release)
        calls->release(ref->workbook);
    Pal_Mem_free(ref);
}

// The new group holds a reference of its own, taken first and given back on each failure, so the
// caller's reference is the caller's to release either way.
int Edr_Doc_attachWorkbook(Edr_WorkbookRef *ref, Edr_Doc *doc, Edr_Node *parent)
{
    if (!ref || !doc || !parent)
        return EDR_NULL_ARGUMENT;
    int rc = Edr_Workbook_addRef(ref);
    if (rc)
        return rc;
    Edr_Node *group = nullptr;
    rc = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, 0, &group);
    if (!rc) {
        rc = Edr_Doc_setNodeUserData(doc, group, ref, Edr_Workbook_releaseRef);
        // The user data was not stored, so the node will not release the reference: the empty
        // group is taken out again and the reference dropped by hand.
        if (rc) {
            Edr_Obj_remove(doc, group);
            Edr_Workbook_releaseRef(ref);
        }
        // Drops the reference that came with the new group; after a success the tree keeps the
        // node.
        Edr_Obj_release(doc, group);
    } else {
        Edr_Workbook_releaseRef(ref);
    }
    return rc;
}

// Appends to the caller's array, so *groups and *count must be set beforehand, to null and 0 for a
// new list. After an error the caller still has to release the nodes and free the array.
int Edr_Doc_collectWorkbookGroups(Edr_Doc *doc, Edr_Node *node, Edr_Node ***groups, int32_t *count)
{
    if (!doc || !groups || !count)
        return EDR_NULL_ARGUMENT;
    int rc = EDR_OK;
    Edr_readLock(doc);
    collectGroups(doc, node, groups, count, &rc);
    Edr_readUnlock(doc);
    return rc;
}

// Writes the text kept in a grid's overflow entries back into the workbook cells at the same
// position. Cells without a sheet name, without a loaded sheet or without a readable position are
// skipped and are no error.
int Edr_Grid_updateCells(void *context, void *cells)
{
    const Edr_WorkbookCalls *calls = gCalls.load();
    if (!calls || !cells)
        return EDR_OK;
    for (void *cell = calls->firstCell(cells); cell; cell = calls->nextCell(cells)) {
        const char16_t *name = calls->cellSheetName(cell);
        if (!name)
            continue;
        Edr_Grid *grid = calls->findLoadedSheet(context, name);
        if (!grid || !grid->overflow)
            continue;
        int32_t row = 0, column = 0;
        if (calls->cellPosition(cell, &row, &column))
            continue;
        // The search does not stop at a match: if several entries share the cell's position, each
        // is applied and the last text in the list remains.
        for (Edr_Overflow *o = grid->overflow; o; o = o->next) {
            if (o->row != row || o->column != column)
                continue;
            int rc = calls->setCellKind(cell, EDR_CELL_KIND_TEXT);
            if (!rc && o->text)
                rc = calls->setCellText(cell, o->text);
            if (rc)
                return rc;
        }
    }
    return EDR_OK;
}

// Collects the groups first, with references, so that the workbook calls run outside the read lock
// and the nodes stay alive meanwhile. For each workbook the cells are fetched, updated from the
// overflow text and applied to its group; the first error ends the loop.
int Edr_Doc_refreshWorkbooks(void *context, Edr_Doc *doc)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_Node **groups = nullptr;
    int32_t count = 0;
    int rc = Edr_Doc_collectWorkbookGroups(doc, doc->root, &groups, &count);
    const Edr_WorkbookCalls *calls = gCalls.load();
    for (int32_t i = 0; !rc && calls && i < count; i++) {
        void *datum = nullptr;
        Edr_Doc_getNodeUserData(doc, groups[i], &datum);
        Edr_WorkbookRef *ref = (Edr_WorkbookRef *)datum;
        if (!ref || !ref->workbook)
            continue;
        void *cells = nullptr;
        rc = calls->collectCells(ref->workbook, &cells);
        if (!rc)
            rc = Edr_Grid_updateCells(context, cells);
        if (!rc)
            rc = calls->applyCells(ref->workbook, cells, doc, groups[i]);
        // Also reached after an error, so cells that were handed out are given back in either
        // case.
        if (cells)
            calls->freeCells(cells);
    }
    // Runs after a failed collection too, when groups holds only the nodes found before the error.
    for (int32_t i = 0; i < count; i++)
        Edr_Obj_release(doc, groups[i]);
    Pal_Mem_free(groups);
    return rc;
}
