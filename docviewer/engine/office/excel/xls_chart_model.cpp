// The chart record and what it owns, the value lists of the series' links and the 3-D reference
// token their formulas hold. A shared value list (automatic categories) is freed once.
#include "xls_chart.h"

#include "pal_mem.h"
#include "ustring.h"

#include <cstdlib>
#include <cstring>
#include <string>

// The bytes of a row stand in the order setColour writes them, with 255 as the fourth. Valid rows
// are 0 to 55. Some rows hold equal bytes, so a colour does not lead back to one row.
const uint8_t Chart_defaultPalette[56][4] = {
    {0x00, 0x00, 0x00, 255}, {0xFF, 0xFF, 0xFF, 255}, {0xFF, 0x00, 0x00, 255}, {0x00, 0xFF, 0x00, 255},
    {0x00, 0x00, 0xFF, 255}, {0xFF, 0xFF, 0x00, 255}, {0xFF, 0x00, 0xFF, 255}, {0x00, 0xFF, 0xFF, 255},
    {0x80, 0x00, 0x00, 255}, {0x00, 0x80, 0x00, 255}, {0x00, 0x00, 0x80, 255}, {0x80, 0x80, 0x00, 255},
    {0x80, 0x00, 0x80, 255}, {0x00, 0x80, 0x80, 255}, {0xC0, 0xC0, 0xC0, 255}, {0x80, 0x80, 0x80, 255},
    {0x99, 0x99, 0xFF, 255}, {0x99, 0x33, 0x66, 255}, {0xFF, 0xFF, 0xCC, 255}, {0xCC, 0xFF, 0xFF, 255},
    {0x66, 0x00, 0x66, 255}, {0xFF, 0x80, 0x80, 255}, {0x00, 0x66, 0xCC, 255}, {0xCC, 0xCC, 0xFF, 255},
    {0x00, 0x00, 0x80, 255}, {0xFF, 0x00, 0xFF, 255}, {0xFF, 0xFF, 0x00, 255}, {0x00, 0xFF, 0xFF, 255},
    {0x80, 0x00, 0x80, 255}, {0x80, 0x00, 0x00, 255}, {0x00, 0x80, 0x80, 255}, {0x00, 0x00, 0xFF, 255},
    {0x00, 0xCC, 0xFF, 255}, {0xCC, 0xFF, 0xFF, 255}, {0xCC, 0xFF, 0xCC, 255}, {0xFF, 0xFF, 0x99, 255},
    {0x99, 0xCC, 0xFF, 255}, {0xFF, 0x99, 0xCC, 255}, {0xCC, 0x99, 0xFF, 255}, {0xFF, 0xCC, 0x99, 255},
    {0x33, 0x66, 0xFF, 255}, {0x33, 0xCC, 0xCC, 255}, {0x99, 0xCC, 0x00, 255}, {0xFF, 0xCC, 0x00, 255},
    {0xFF, 0x99, 0x00, 255}, {0xFF, 0x66, 0x00, 255}, {0x66, 0x66, 0x99, 255}, {0x96, 0x96, 0x96, 255},
    {0x00, 0x33, 0x66, 255}, {0x33, 0x99, 0x66, 255}, {0x00, 0x33, 0x00, 255}, {0x33, 0x33, 0x00, 255},
    {0x99, 0x33, 0x00, 255}, {0x99, 0x33, 0x66, 255}, {0x33, 0x33, 0x99, 255}, {0x33, 0x33, 0x33, 255},
};

namespace {

void setColour(uint8_t c[4], uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void destroyAxis(ChartAxis *axis)
{
    if (!axis)
        return;
    ChartText_destroy(axis->title);
    Pal_Mem_free(axis);
}

// Frees a link with its formula and its value list. It cannot tell whether another link points to
// the same list, so ChartSeries_destroy empties the duplicates before it comes here.
void destroyLink(ChartLink *link)
{
    if (!link)
        return;
    ChartValues_destroy(link->values);
    Pal_Mem_free(link->formula);
    Pal_Mem_free(link);
}

} // namespace

// The chart starts zeroed with one reference, which belongs to the caller and is given back
// through Chart_release. The look of its frames stays zero until Chart_setDefaults runs.
Chart *Chart_create(void)
{
    Chart *c = (Chart *)Pal_Mem_calloc(1, sizeof(Chart));
    if (c)
        c->refs = 1;
    return c;
}

// The memset forgets the chart's pointers without freeing them, so the chart must not own axes,
// series or texts yet. It also wipes the count, which is why refs is set to 1 again; further
// references taken before would be lost.
void Chart_setDefaults(Chart *c)
{
    if (!c)
        return;
    memset(c, 0, sizeof *c);
    c->refs = 1;
    ChartFrame *a = &c->area;
    setColour(a->line.colour, 0, 0, 0, 255);
    a->line.colourIndex = 77;
    a->line.flags = 1;
    setColour(a->area.fore, 255, 255, 255, 255);
    setColour(a->area.back, 0, 0, 0, 255);
    a->area.pattern = 1;
    a->area.foreIndex = 78;
    a->area.backIndex = 77;
    a->area.flags = 1;
    ChartFrame *p = &c->plotArea;
    setColour(p->line.colour, 128, 128, 128, 255);
    p->line.colourIndex = 23;
    setColour(p->area.fore, 192, 192, 192, 255);
    setColour(p->area.back, 0, 0, 0, 255);
    p->area.pattern = 1;
    p->area.foreIndex = 22;
    p->area.backIndex = 79;
    c->group[1] = 50;
}

int Chart_addRef(Chart *chart)
{
    if (!chart)
        return CHART_NULL;
    // At 0xFFFFFFFF one more reference would wrap the count to 0, and the next release would
    // destroy a chart that others still hold.
    if (chart->refs == 0xFFFFFFFFu)
        return CHART_COUNT_LIMIT;
    chart->refs++;
    return 0;
}

void Chart_release(Chart *chart)
{
    if (!chart)
        return;
    // A count of 1 is the last reference. A count of 0 is treated the same way, so the decrement
    // below cannot wrap.
    if (chart->refs <= 1)
        Chart_destroy(chart);
    else
        chart->refs--;
}

// Frees the chart whatever its count says, so holders of a reference go through Chart_release
// instead. What hangs from the chart is freed before the record that holds the pointers.
void Chart_destroy(Chart *c)
{
    if (!c)
        return;
    destroyAxis(c->primary.category);
    destroyAxis(c->primary.value);
    destroyAxis(c->primary.series);
    // The primary group is part of the chart record, whereas the secondary one is an allocation of
    // its own and may be absent.
    if (c->secondary) {
        destroyAxis(c->secondary->category);
        destroyAxis(c->secondary->value);
        destroyAxis(c->secondary->series);
        Pal_Mem_free(c->secondary);
    }
    Pal_Mem_free(c->legend);
    ChartText_destroy(c->title);
    for (uint16_t i = 0; c->series && i < c->seriesCount; i++)
        ChartSeries_destroy(c->series[i]);
    Pal_Mem_free(c->series);
    ChartFormatList_destroy(c->formats);
    Pal_Mem_free(c);
}

// A series returned from here has all three links allocated. Code that fills or reads links relies
// on this and uses them without a null check.
ChartSeries *ChartSeries_create(void)
{
    ChartSeries *s = (ChartSeries *)Pal_Mem_calloc(1, sizeof(ChartSeries));
    if (!s)
        return nullptr;
    // The loop variable refers to the array slot, so each allocation lands in the series at once.
    // If the second one fails, slot 0 is set and slots 1 and 2 are null, which ChartSeries_destroy
    // accepts.
    for (ChartLink *&l : s->links) {
        if (!(l = (ChartLink *)Pal_Mem_calloc(1, sizeof(ChartLink)))) {
            ChartSeries_destroy(s);
            return nullptr;
        }
    }
    return s;
}

// Link 1 gets the list of values and link 2 the list of categories. When the category type is
// refused, link 1 already has its new list; the series owns it and frees it when destroyed.
int ChartSeries_allocValues(ChartSeries *s, uint16_t categoryCount, uint16_t valueCount)
{
    if (!s)
        return CHART_NULL;
    // The chart reader pairs type 1 with numbers and type 3 with texts; a series with another type
    // is refused.
    if (s->valueType != 1 && s->valueType != 3)
        return CHART_BAD_TYPE;
    ChartValues_destroy(s->links[1]->values);
    if (!(s->links[1]->values = ChartValues_create(valueCount)))
        return CHART_NO_MEMORY;
    if (s->categoryType != 1 && s->categoryType != 3)
        return CHART_BAD_TYPE;
    if (s->links[2]->values != s->links[1]->values)
        ChartValues_destroy(s->links[2]->values);
    // With refType 0 the categories get no list of their own and categoryCount is ignored. For 5
    // values, both links lead to the same 5 items, so code that writes categories must compare the
    // two pointers first.
    if (s->links[2]->refType == 0) {
        s->links[2]->values = s->links[1]->values;
        return 0;
    }
    if (!(s->links[2]->values = ChartValues_create(categoryCount)))
        return CHART_NO_MEMORY;
    return 0;
}

// Also cleans up after a half-built ChartSeries_create, hence the null tests on links. With links
// 1 and 2 on one list, the pair i = 2, j = 1 empties link 2 and the list goes with link 1.
void ChartSeries_destroy(ChartSeries *s)
{
    if (!s)
        return;
    // A list shared with an earlier link is freed with that link.
    for (int i = 1; i < 3; i++)
        for (int j = 0; j < i; j++)
            if (s->links[i] && s->links[j] && s->links[i]->values == s->links[j]->values)
                s->links[i]->values = nullptr;
    for (ChartLink *l : s->links)
        destroyLink(l);
    ChartFormatList_destroy(s->formats);
    Pal_Mem_free(s->errorBar);
    Pal_Mem_free(s->name);
    Pal_Mem_free(s);
}

// The array takes over the pointer when the append succeeds; on an error the caller still owns it,
// and ChartReader::close then destroys its series. A null pointer counts as success and changes
// nothing.
int PtrArray_append(void ***array, uint16_t *count, void *pointer)
{
    if (!pointer)
        return 0;
    if (!array || !count)
        return CHART_NULL;
    if (!*array && *count)
        return CHART_BAD_INDEX;
    // The count has 16 bits: at 65535 the increment would wrap to 0 and the array would appear
    // empty.
    if (*count == 0xFFFF)
        return CHART_NO_MEMORY;
    // The result goes into a separate variable, so a failed realloc leaves the caller's array and
    // count as they were.
    void **grown = (void **)Pal_Mem_realloc(*array, sizeof(void *) * ((size_t)*count + 1));
    if (!grown)
        return CHART_NO_MEMORY;
    grown[*count] = pointer;
    *array = grown;
    (*count)++;
    return 0;
}

void ChartText_destroy(ChartText *text)
{
    if (!text)
        return;
    Pal_Mem_free(text->text);
    Pal_Mem_free(text);
}

void ChartFormatList_destroy(ChartDataFormat *f)
{
    while (f) {
        ChartDataFormat *next = f->next;
        Pal_Mem_free(f);
        f = next;
    }
}

// Reads a 3-D cell or area token from the start of a formula. A return of 0 does not mean a token
// was found: *out stays null for an empty formula or another token, so callers test both. The
// caller frees the token.
int Formula_readRef3d(const uint8_t *formula, size_t length, Ref3dToken **out)
{
    if (!out)
        return CHART_BAD_INDEX;
    *out = nullptr;
    if (!formula || length == 0)
        return 0;
    const uint8_t code = formula[0];
    // The cell codes need 7 bytes: code, sheet, row and a column word. The area codes need 11,
    // with two rows and two column words.
    const bool cell = code == 0x3A || code == 0x3C, area = code == 0x3B || code == 0x3D;
    // A token cut short by its formula names nothing.
    if ((!cell && !area) || length < (cell ? 7u : 11u))
        return 0;
    Ref3dToken *t = (Ref3dToken *)Pal_Mem_calloc(1, sizeof(Ref3dToken));
    if (!t)
        return CHART_NO_MEMORY;
    auto u16 = [formula](size_t at) { return (uint16_t)(formula[at] | formula[at + 1] << 8); };
    t->code = code;
    t->sheet = u16(1);
    // A cell fills both corners with the same place, so it can be read as an area of one row and
    // one column.
    if (cell) {
        t->row = t->lastRow = u16(3);
        const uint16_t w = u16(5);
        // The low 14 bits are the column, bit 14 marks it relative and bit 15 marks the row
        // relative. The word 0xC002 gives column 2 with both flags set, 0x0002 gives column 2 with
        // neither.
        t->column = t->lastColumn = w & 0x3FFF;
        t->columnRelative = t->lastColumnRelative = (w >> 14) & 1;
        t->rowRelative = t->lastRowRelative = (w >> 15) & 1;
    } else {
        t->row = u16(3);
        t->lastRow = u16(5);
        const uint16_t a = u16(7), b = u16(9);
        t->column = a & 0x3FFF;
        t->columnRelative = (a >> 14) & 1;
        t->rowRelative = (a >> 15) & 1;
        t->lastColumn = b & 0x3FFF;
        t->lastColumnRelative = (b >> 14) & 1;
        t->lastRowRelative = (b >> 15) & 1;
    }
    *out = t;
    return 0;
}

// Makes a kind 1 list, whose items are stored one by one and start zeroed. A count of 0 gives a
// valid list with null items; a null return means memory was short.
ChartValues *ChartValues_create(uint32_t count)
{
    ChartValues *v = (ChartValues *)Pal_Mem_calloc(1, sizeof(ChartValues));
    if (!v)
        return nullptr;
    v->kind = 1;
    if (count) {
        if (!(v->items = (ChartValue *)Pal_Mem_calloc(count, sizeof(ChartValue)))) {
            Pal_Mem_free(v);
            return nullptr;
        }
        v->count = count;
    }
    return v;
}

// Zeroing the item drops its kind and place along with the text. The setters call this before they
// store, so ChartValues_setPlace has to come after them.
void ChartValue_clear(ChartValue *item)
{
    if (!item)
        return;
    Pal_Mem_free(item->text);
    memset(item, 0, sizeof *item);
}

void ChartValues_destroy(ChartValues *list)
{
    if (!list)
        return;
    // A kind 2 list describes its cells by their corners and has no items to clear.
    if (list->kind == 1)
        for (uint32_t i = 0; i < list->count; i++)
            ChartValue_clear(&list->items[i]);
    Pal_Mem_free(list->items);
    Pal_Mem_free(list->sheet);
    Pal_Mem_free(list);
}

namespace {

// A copy of a NUL-terminated text in the engine's memory (null when memory is short).
char16_t *copyText(const char16_t *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    char16_t *c = (char16_t *)Pal_Mem_malloc((n + 1) * sizeof(char16_t));
    if (c)
        memcpy(c, s, (n + 1) * sizeof(char16_t));
    return c;
}

} // namespace

// The corners are inclusive, so equal first and last rows make one row. Null comes back for
// reversed corners as well as for short memory. The sheet name is optional and is copied.
ChartValues *ChartValues_createArea(const char16_t *sheet, uint32_t firstRow, uint32_t lastRow, uint32_t firstColumn,
                                    uint32_t lastColumn)
{
    if (lastRow < firstRow || lastColumn < firstColumn)
        return nullptr;
    ChartValues *v = (ChartValues *)Pal_Mem_calloc(1, sizeof(ChartValues));
    if (!v)
        return nullptr;
    v->kind = 2;
    if (sheet && !(v->sheet = copyText(sheet))) {
        Pal_Mem_free(v);
        return nullptr;
    }
    v->firstRow = firstRow, v->lastRow = lastRow, v->firstColumn = firstColumn, v->lastColumn = lastColumn;
    return v;
}

int ChartValues_setReference(const char16_t *sheet, uint32_t row, uint32_t column, ChartValues *list, uint32_t index)
{
    if (!list)
        return CHART_NULL;
    if (list->kind != 1 || index >= list->count)
        return CHART_BAD_INDEX;
    // The name is copied before the old value is cleared, so short memory leaves the item
    // unchanged, and a sheet pointer into the item's own text is still readable.
    char16_t *name = nullptr;
    if (sheet && !(name = copyText(sheet)))
        return CHART_NO_MEMORY;
    ChartValue_clear(&list->items[index]);
    list->items[index].kind = CHART_VALUE_REF;
    list->items[index].text = name;
    list->items[index].row = row;
    list->items[index].column = column;
    return 0;
}

// Returns a place the caller must free. For rows 2 to 4 from column 1, index 4 gives rows = 3, row
// 2 + 4 % 3 = 3 and column 1 + 4 / 3 = 2. The index is not checked here; referencedCell checks it
// against ChartValues_count.
CellPos *ChartValues_areaCell(uint32_t firstRow, uint32_t lastRow, uint32_t firstColumn, uint32_t lastColumn,
                              uint32_t index)
{
    CellPos *p = (CellPos *)Pal_Mem_malloc(sizeof(CellPos));
    if (!p)
        return nullptr;
    // Down each column, then the next column: a block's later columns come after the whole of
    // its first one (taking the column as index less a row's width per row would step left of
    // the area for any block wider than one column). Unsigned throughout: nothing traps.
    (void)lastColumn;
    // For rows 0 to 0xFFFFFFFF this sum wraps to 0, and the tests below then avoid a division by
    // zero.
    const uint32_t rows = lastRow - firstRow + 1;
    p->row = firstRow + (rows ? index % rows : 0);
    p->column = firstColumn + (rows ? index / rows : index);
    return p;
}

int ChartValues_setNumber(double value, ChartValues *list, uint32_t index)
{
    if (!list)
        return CHART_NULL;
    if (list->kind != 1 || index >= list->count)
        return CHART_BAD_INDEX;
    ChartValue_clear(&list->items[index]);
    list->items[index].kind = CHART_VALUE_NUMBER;
    list->items[index].number = value;
    return 0;
}

// The list keeps the pointer itself, not a copy, and later frees it with Pal_Mem_free. On an error
// the text still belongs to the caller.
int ChartValues_setText(char16_t *text, ChartValues *list, uint32_t index)
{
    if (!list)
        return CHART_NULL;
    if (list->kind != 1 || index >= list->count)
        return CHART_BAD_INDEX;
    ChartValue_clear(&list->items[index]);
    list->items[index].kind = CHART_VALUE_TEXT;
    list->items[index].text = text;
    return 0;
}

// Notes which cell a stored value came from. The getters use the place to pick up what a refreshed
// cell shows.
int ChartValues_setPlace(const char16_t *sheet, uint32_t row, uint32_t column, const char16_t *shown, ChartValues *list,
                         uint32_t index)
{
    if (!list || !sheet)
        return CHART_NULL;
    if (list->kind != 1 || index >= list->count)
        return CHART_BAD_INDEX;
    ChartValue &v = list->items[index];
    // One sheet name serves all placed items of a list, so a place on a second sheet is refused.
    // The number or text must already be stored.
    if ((v.kind != CHART_VALUE_NUMBER && v.kind != CHART_VALUE_TEXT) || (list->sheet && Ustring_strcmp(list->sheet, sheet)))
        return CHART_BAD_INDEX;
    if (!list->sheet && !(list->sheet = copyText(sheet)))
        return CHART_NO_MEMORY;
    // A number keeps the shown text beside its value, for ChartValues_getNumber to compare. A text
    // item already holds what the cell showed, so shown is ignored for it.
    if (v.kind == CHART_VALUE_NUMBER && shown) {
        char16_t *t = copyText(shown);
        if (!t)
            return CHART_NO_MEMORY;
        Pal_Mem_free(v.text);
        v.text = t;
    }
    v.row = row;
    v.column = column;
    v.placed = 1;
    return 0;
}

uint32_t ChartValues_count(const ChartValues *list)
{
    if (!list)
        return 0;
    if (list->kind == 1)
        return list->count;
    if (list->kind == 2) {
        // The 64-bit product matters for large areas: 65536 rows by 65536 columns make 4294967296,
        // which would be 0 in 32 bits and is returned as 0xFFFFFFFF.
        const uint64_t n = ((uint64_t)list->lastRow - list->firstRow + 1) * ((uint64_t)list->lastColumn - list->firstColumn + 1);
        return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)n;
    }
    return 0;
}

namespace {

// The cell a refresh filled with what the sheet now shows at a placed value's place, or null
// (no such item, no cells, or the sheet shows nothing there: the value read with the file stands).
const ChartCell *placedCell(const ChartValues *list, uint32_t index, const ChartCellSet *cells)
{
    if (!cells || list->kind != 1 || index >= list->count || !list->items[index].placed)
        return nullptr;
    const CellPos pos{list->items[index].row, list->items[index].column};
    const ChartCell *cell = ChartCellSet_find(cells, &pos);
    return cell && cell->type == CHART_CELL_TEXT && cell->text ? cell : nullptr;
}

// The cell of cells a reference or an area's index-th place names, or null.
ChartCell *referencedCell(const ChartValues *list, uint32_t index, const ChartCellSet *cells, bool *reference)
{
    *reference = false;
    // The reference flag tells two null results apart: true means the item names a cell that was
    // not found, false that it names no cell.
    CellPos pos{};
    if (list->kind == 1) {
        if (index >= list->count || list->items[index].kind != CHART_VALUE_REF)
            return nullptr;
        pos = CellPos{list->items[index].row, list->items[index].column};
    } else if (list->kind == 2) {
        if (index >= ChartValues_count(list))
            return nullptr;
        CellPos *p = ChartValues_areaCell(list->firstRow, list->lastRow, list->firstColumn, list->lastColumn, index);
        if (!p)
            return nullptr;
        pos = *p;
        Pal_Mem_free(p);
    } else {
        return nullptr;
    }
    *reference = true;
    return cells ? ChartCellSet_find(cells, &pos) : nullptr;
}

} // namespace

// Looks first at the refreshed cell of a placed number, then at the cell a reference or area
// names, and last at the stored value. What cannot be read as a number gives 0.
double ChartValues_getNumber(const ChartValues *list, uint32_t index, ChartCellSet *cells)
{
    if (!list)
        return 0.0;
    if (const ChartCell *cell = placedCell(list, index, cells)) {
        const ChartValue &v = list->items[index];
        // The shown text of an unchanged cell keeps the exact value; a changed one is read as
        // the number it prints.
        if (v.kind == CHART_VALUE_NUMBER && !(v.text && Ustring_strcmp(v.text, cell->text) == 0)) {
            std::string narrow;
            for (const char16_t *c = cell->text; *c; c++)
                narrow += (char)*c;
            return strtod(narrow.c_str(), nullptr);
        }
    }
    bool reference = false;
    if (ChartCell *cell = referencedCell(list, index, cells, &reference)) {
        // The conversion works on the cell in the caller's set, which is why cells is not const
        // here, unlike in ChartValues_getText.
        if (cell->type == CHART_CELL_TEXT && ChartCell_convert(cell, CHART_CELL_DOUBLE))
            return 0.0;
        return cell->type == CHART_CELL_DOUBLE ? ChartCell_getDouble(cell)
             : cell->type == CHART_CELL_INTEGER ? (double)ChartCell_getInteger(cell) : 0.0;
    }
    if (reference || list->kind != 1 || index >= list->count)
        return 0.0;
    const ChartValue &v = list->items[index];
    if (v.kind == CHART_VALUE_INVALID)
        return 1.0;
    return v.kind == CHART_VALUE_NUMBER ? v.number : 0.0;
}

// The caller owns the returned text. A number item gives null even when it keeps a shown text,
// because that text serves only the comparison in ChartValues_getNumber.
char16_t *ChartValues_getText(const ChartValues *list, uint32_t index, const ChartCellSet *cells)
{
    if (!list)
        return nullptr;
    if (const ChartCell *cell = placedCell(list, index, cells))
        if (list->items[index].kind == CHART_VALUE_TEXT)
            return ChartCell_dupText(cell);
    bool reference = false;
    if (const ChartCell *cell = referencedCell(list, index, cells, &reference))
        return ChartCell_dupText(cell);
    if (reference || list->kind != 1 || index >= list->count)
        return nullptr;
    const ChartValue &v = list->items[index];
    if (v.kind == CHART_VALUE_INVALID)
        return copyText(u"#REF");
    if (v.kind == CHART_VALUE_TEXT && v.text)
        return copyText(v.text);
    return nullptr;
}
