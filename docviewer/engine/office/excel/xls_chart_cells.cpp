// The cells a chart's series refer to: a set ordered by place with typed values and their
// conversions, collected from the series' links and filled with what the sheets show there.
#include "xls_chart.h"
#include "xls_reader.h"

#include "pal_mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace {

// OK must stay 0, because results are tested with "if (int rc = ...)" and "!rc". The cap is 1 <<
// 18 = 262144 cells, for instance 1024 rows of 256 columns.
enum {
    OK = 0,
    // A reference to a whole sheet names 16 million cells; a chart's set stops well before.
    MAX_SET_CELLS = 1 << 18
};

size_t length16(const char16_t *s)
{
    size_t n = 0;
    while (s && s[n])
        n++;
    return n;
}

// Copies n characters and adds the ending zero, so s[0..n) needs none of its own. The caller owns
// the result and frees it with Pal_Mem_free.
char16_t *copy16(const char16_t *s, size_t n)
{
    char16_t *c = (char16_t *)Pal_Mem_malloc((n + 1) * sizeof(char16_t));
    if (c) {
        // With n = 0 the source may be null, which memcpy must not be given even for zero bytes.
        if (n)
            memcpy(c, s, n * sizeof(char16_t));
        c[n] = 0;
    }
    return c;
}

int sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The cell's text replaced by the printed form of its number.
int printInto(ChartCell *cell, const char *printed)
{
    const size_t n = strlen(printed);
    char16_t *t = (char16_t *)Pal_Mem_malloc((n + 1) * sizeof(char16_t));
    if (!t)
        return CHART_NO_MEMORY;
    // Running to i = n copies the ending zero along with the digits.
    for (size_t i = 0; i <= n; i++)
        t[i] = (unsigned char)printed[i];
    // The old text is freed only once the new one exists, so a failed allocation leaves the cell
    // as it was.
    Pal_Mem_free(cell->text);
    cell->text = t;
    return OK;
}

// The text narrowed to 8-bit characters, as the number readers take it.
std::string narrow(const char16_t *s)
{
    std::string out;
    for (size_t i = 0; s && s[i]; i++)
        out += (char)(uint8_t)s[i];
    return out;
}

} // namespace

// Rows decide first and columns break ties. The unsigned difference is read back as a signed
// 32-bit number: row 2 against row 5 wraps to 0xFFFFFFFD, which is -3 and gives -1. This orders
// places that lie less than 2^31 apart.
int CellPos_compare(const CellPos *a, const CellPos *b)
{
    if (!a || !b)
        return 0;
    if (int r = sign((int64_t)(int32_t)(a->row - b->row)))
        return r;
    return sign((int64_t)(int32_t)(a->column - b->column));
}

ChartCellSet *ChartCellSet_create(void) { return (ChartCellSet *)Pal_Mem_calloc(1, sizeof(ChartCellSet)); }

void ChartCellSet_destroy(ChartCellSet *set)
{
    if (!set)
        return;
    for (uint32_t i = 0; i < set->count; i++)
        ChartCell_destroy(set->cells[i]);
    Pal_Mem_free(set->cells);
    Pal_Mem_free(set);
}

// Binary search that tries both ends first, so cells arriving in ascending order are placed after
// a single comparison. A result equal to count means "after everything", so callers check the
// index before they read the cell.
uint32_t ChartCellSet_search(const CellPos *pos, const ChartCellSet *set)
{
    if (!set || set->count == 0)
        return 0;
    const uint32_t last = set->count - 1;
    int c = CellPos_compare(pos, &set->cells[last]->pos);
    if (c == 0)
        return last;
    if (c > 0)
        return set->count;
    if (CellPos_compare(pos, &set->cells[0]->pos) <= 0)
        return 0;
    // From here cells[lo] lies before pos and cells[hi] after it, and the loop narrows the gap
    // until they are neighbours. With rows 1, 3, 5, 7 and pos at row 4, (lo, hi) goes (0, 3), (1,
    // 3), (1, 2), and 2 is returned: the cell at row 5, where row 4 would be inserted.
    uint32_t lo = 0, hi = last;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        c = CellPos_compare(pos, &set->cells[mid]->pos);
        if (c == 0)
            return mid;
        if (c > 0)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

ChartCell *ChartCellSet_find(const ChartCellSet *set, const CellPos *pos)
{
    // The set is ordered, so the search finds what a walk over every cell would.
    if (!set || !pos)
        return nullptr;
    const uint32_t i = ChartCellSet_search(pos, set);
    if (i < set->count && CellPos_compare(pos, &set->cells[i]->pos) == 0)
        return set->cells[i];
    return nullptr;
}

// Gives the cell at index the type, value and text of source; its place and sheet name stay. The
// source is only read and remains the caller's.
int ChartCellSet_assign(const ChartCell *source, uint32_t index, ChartCellSet *set)
{
    if (!source || !set)
        return CHART_NULL;
    if (index >= set->count || source->type == CHART_CELL_NONE)
        return CHART_BAD_INDEX;
    ChartCell *cell = set->cells[index];
    // The types must agree before the switch, because each setter refuses a cell of another type.
    if (cell->type != source->type) {
        if (int rc = ChartCell_convert(cell, source->type))
            return rc;
    }
    switch (source->type) {
    case CHART_CELL_INTEGER:
        return ChartCell_setInteger(cell, source->integer);
    case CHART_CELL_DOUBLE:
        return ChartCell_setDouble(cell, source->number);
    default:
        return ChartCell_setText(cell, source->text);
    }
}

// On success the set owns the cell; on any error *cell still belongs to the caller, who has to
// destroy it. After a success *cell may name a different object, so older copies of that pointer
// must not be used.
int ChartCellSet_insert(ChartCell **cell, ChartCellSet *set)
{
    if (!cell || !*cell || !set)
        return CHART_NULL;
    // The limit is looked at only when the array has to grow. Capacities run 0, 10, 25, 47, 80 and
    // so on.
    if (set->count == set->capacity) {
        if (set->count >= MAX_SET_CELLS)
            return CHART_COUNT_LIMIT;
        // Grown by half again rather than by a fixed step, so large areas do not copy the array
        // at every tenth cell.
        const uint32_t capacity = set->capacity + 10 + set->capacity / 2;
        // The result goes to a separate pointer so that the set keeps its old array, and can still
        // be destroyed, when memory is short.
        ChartCell **grown = (ChartCell **)Pal_Mem_realloc(set->cells, capacity * sizeof(ChartCell *));
        if (!grown)
            return CHART_NO_MEMORY;
        set->cells = grown;
        set->capacity = capacity;
    }
    const uint32_t i = ChartCellSet_search(&(*cell)->pos, set);
    if (i < set->count && CellPos_compare(&(*cell)->pos, &set->cells[i]->pos) == 0) {
        int rc = ChartCellSet_assign(*cell, i, set);
        if (rc)
            return rc;
        ChartCell_destroy(*cell);
        *cell = set->cells[i];
        return OK;
    }
    // Shifts the tail up by one slot to keep the order the binary search relies on; at i = count
    // nothing moves.
    memmove(set->cells + i + 1, set->cells + i, (set->count - i) * sizeof(ChartCell *));
    set->cells[i] = *cell;
    set->count++;
    return OK;
}

// Starts a walk. The cursor is stored in the set, so only one walk can run at a time, and
// inserting cells during it would shift the indices under the cursor.
ChartCell *ChartCellSet_first(ChartCellSet *set)
{
    if (!set || set->count == 0)
        return nullptr;
    set->cursor = 0;
    return set->cells[0];
}

ChartCell *ChartCellSet_next(ChartCellSet *set)
{
    // Adding 1 before comparing leaves the cursor on the last cell at the end, so further calls
    // keep returning null.
    if (!set || set->cursor + 1 >= set->count)
        return nullptr;
    return set->cells[++set->cursor];
}

// The sheet name is copied, and a null pos leaves the place at row 0, column 0. The cell has no
// text until a setter runs, whatever its type.
ChartCell *ChartCell_create(const char16_t *sheet, const CellPos *pos, int32_t type)
{
    ChartCell *c = (ChartCell *)Pal_Mem_calloc(1, sizeof(ChartCell));
    if (!c)
        return nullptr;
    if (sheet && !(c->sheet = copy16(sheet, length16(sheet)))) {
        Pal_Mem_free(c);
        return nullptr;
    }
    if (pos)
        c->pos = *pos;
    c->type = type;
    return c;
}

void ChartCell_destroy(ChartCell *cell)
{
    if (!cell)
        return;
    Pal_Mem_free(cell->sheet);
    Pal_Mem_free(cell->text);
    Pal_Mem_free(cell);
}

int32_t ChartCell_getType(const ChartCell *cell) { return cell ? cell->type : CHART_CELL_NONE; }

// Sets a cell that is already a whole number; it does not convert. The text is printed first and
// the number stored after it, so a failed allocation changes neither.
int ChartCell_setInteger(ChartCell *cell, int32_t value)
{
    if (!cell)
        return CHART_NULL;
    if (cell->type != CHART_CELL_INTEGER)
        return CHART_BAD_INDEX;
    char printed[16];
    snprintf(printed, sizeof printed, "%d", value);
    if (int rc = printInto(cell, printed))
        return rc;
    cell->integer = value;
    return OK;
}

// The number keeps full precision while its text has six significant digits: 1234567 is stored
// exactly but printed as "1.23457e+06". That printed form is what remains as the value after a
// conversion to text.
int ChartCell_setDouble(ChartCell *cell, double value)
{
    if (!cell)
        return CHART_NULL;
    if (cell->type != CHART_CELL_DOUBLE)
        return CHART_BAD_INDEX;
    // "%lg" gives at most 13 characters for any double.
    char printed[32];
    snprintf(printed, sizeof printed, "%lg", value);
    if (int rc = printInto(cell, printed))
        return rc;
    cell->number = value;
    return OK;
}

int ChartCell_setText(ChartCell *cell, const char16_t *text)
{
    if (!cell)
        return CHART_NULL;
    if (cell->type != CHART_CELL_TEXT)
        return CHART_BAD_INDEX;
    // Copying before freeing lets a caller pass the cell's own text. A null text is accepted and
    // leaves the cell without one.
    char16_t *copy = nullptr;
    if (text && !(copy = copy16(text, length16(text))))
        return CHART_NO_MEMORY;
    Pal_Mem_free(cell->text);
    cell->text = copy;
    return OK;
}

// Changes the type and carries the value over. In each numeric branch the type is set before the
// setter is called, since the setter checks it.
int ChartCell_convert(ChartCell *cell, int32_t type)
{
    if (!cell || type == CHART_CELL_NONE)
        return CHART_NULL;
    if (cell->type == type)
        return OK;
    if (cell->type == CHART_CELL_NONE)
        return CHART_BAD_INDEX;
    if (cell->type == CHART_CELL_INTEGER && type == CHART_CELL_DOUBLE) {
        cell->type = CHART_CELL_DOUBLE;
        return ChartCell_setDouble(cell, (double)cell->integer);
    }
    if ((cell->type == CHART_CELL_INTEGER || cell->type == CHART_CELL_DOUBLE) && type == CHART_CELL_TEXT) {
        cell->type = CHART_CELL_TEXT; /* the printed value stays as the text */
        return OK;
    }
    if (cell->type == CHART_CELL_DOUBLE && type == CHART_CELL_INTEGER) {
        // Truncated toward zero; a value beyond the 32-bit range is held at its end.
        const double d = cell->number;
        // The range is tested before the cast because casting a double that does not fit an
        // int32_t is undefined. So 3e9 gives 2147483647, -2.7 gives -2, and a NaN, the only value
        // unequal to itself, gives 0.
        const int32_t v = d != d ? 0 : d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : (int32_t)d;
        cell->type = CHART_CELL_INTEGER;
        return ChartCell_setInteger(cell, v);
    }
    if (cell->type == CHART_CELL_TEXT && (type == CHART_CELL_INTEGER || type == CHART_CELL_DOUBLE)) {
        // A missing text narrows to an empty string, which both readers turn into 0. They stop at
        // the first character that does not fit: "12.7" becomes 12 as a whole number, and "50%"
        // becomes 50.
        const std::string s = narrow(cell->text);
        cell->type = type;
        if (type == CHART_CELL_INTEGER) {
            // "%d" with its overflow held at the 32-bit ends.
            const long long v = strtoll(s.c_str(), nullptr, 10);
            return ChartCell_setInteger(cell, v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v);
        }
        return ChartCell_setDouble(cell, strtod(s.c_str(), nullptr));
    }
    return CHART_BAD_INDEX;
}

// Does not convert: a double or text cell reads as 0 here, so callers check the type or convert
// the cell first.
int32_t ChartCell_getInteger(const ChartCell *cell)
{
    return cell && cell->type == CHART_CELL_INTEGER ? cell->integer : 0;
}

double ChartCell_getDouble(const ChartCell *cell) { return cell && cell->type == CHART_CELL_DOUBLE ? cell->number : 0.0; }

char16_t *ChartCell_dupText(const ChartCell *cell)
{
    return cell && cell->text ? copy16(cell->text, length16(cell->text)) : nullptr;
}

// The name is still owned by the cell and is valid only as long as the cell is.
const char16_t *ChartCell_getSheetName(const ChartCell *cell)
{
    return cell && cell->type != CHART_CELL_NONE ? cell->sheet : nullptr;
}

CellPos *ChartCell_getPosition(const ChartCell *cell)
{
    if (!cell || cell->type == CHART_CELL_NONE)
        return nullptr;
    CellPos *p = (CellPos *)Pal_Mem_malloc(sizeof(CellPos));
    if (p)
        *p = cell->pos;
    return p;
}

// ---- collection from the workbook ----

namespace {

// Adds a place with the whole number 0 as its starting value. A place already in the set is reset
// to 0 as well, so all collecting has to come before Xls_fillChartCells.
int insertCell(ChartCellSet *set, const char16_t *sheet, uint32_t row, uint32_t column)
{
    const CellPos pos{row, column};
    ChartCell *cell = ChartCell_create(sheet, &pos, CHART_CELL_INTEGER);
    if (!cell)
        return CHART_NO_MEMORY;
    int rc = ChartCell_setInteger(cell, 0);
    if (!rc)
        rc = ChartCellSet_insert(&cell, set);
    // A failed insert leaves the cell with this function, so it is destroyed here; after a success
    // the set owns it.
    if (rc)
        ChartCell_destroy(cell);
    return rc;
}

} // namespace

int ChartLink_collectCells(const XlsWorkbook *book, const ChartLink *link, ChartCellSet *set)
{
    if (!book || !link || !set)
        return CHART_NULL;
    // Only worksheet references name cells; numbers and texts of the file name none.
    if (link->refType != 2 || !link->formula)
        return OK;
    Ref3dToken *t = nullptr;
    int rc = Formula_readRef3d(link->formula, link->formulaLength, &t);
    if (rc || !t)
        return rc;
    // The invalid forms 0x3C and 0x3D name no cell and count as success, so such a link does not
    // stop the collection for the whole chart.
    if (t->code != 0x3A && t->code != 0x3B) {
        Pal_Mem_free(t);
        return OK;
    }
    const XlsSheet *sheet = Xls_findSheetByRef(book, t->sheet);
    if (!sheet) {
        Pal_Mem_free(t);
        return CHART_BAD_INDEX;
    }
    const char16_t *name = sheet->name.c_str();
    if (t->code == 0x3A) {
        rc = insertCell(set, name, t->row, t->column);
    } else {
        // The counters are 32 bits wide although the token's fields have 16: a 16-bit row would
        // wrap from 65535 to 0 and never pass a lastRow of 65535. An inverted area adds nothing.
        for (uint32_t row = t->row; !rc && row <= t->lastRow; row++)
            for (uint32_t col = t->column; !rc && col <= t->lastColumn; col++)
                rc = insertCell(set, name, row, col);
    }
    Pal_Mem_free(t);
    return rc;
}

int ChartValues_collectCells(const ChartValues *list, ChartCellSet *set)
{
    if (!list || !set)
        return CHART_NULL;
    if (list->kind == 1) {
        for (uint32_t i = 0; i < list->count; i++) {
            const ChartValue &v = list->items[i];
            // A placed value takes its sheet from the list, while a cell reference carries the
            // sheet name in its own text. Plain numbers and texts are passed over.
            if (v.placed && list->sheet) {
                if (int rc = insertCell(set, list->sheet, v.row, v.column))
                    return rc;
                continue;
            }
            if (v.kind != CHART_VALUE_REF)
                continue;
            if (!v.text)
                return CHART_BAD_INDEX;
            if (int rc = insertCell(set, v.text, v.row, v.column))
                return rc;
        }
        return OK;
    }
    if (list->kind != 2 || !list->sheet)
        return CHART_BAD_INDEX;
    for (uint32_t row = list->firstRow; row <= list->lastRow; row++) {
        for (uint32_t col = list->firstColumn; col <= list->lastColumn; col++) {
            if (int rc = insertCell(set, list->sheet, row, col))
                return rc;
            // At UINT32_MAX the loop condition can never turn false, so the loop is left before
            // the increment wraps to 0. The row loop does the same.
            if (col == UINT32_MAX)
                break;
        }
        if (row == UINT32_MAX)
            break;
    }
    return OK;
}

// The caller owns the set in *out and frees it with ChartCellSet_destroy. One failing link
// discards everything collected so far.
int Chart_collectCells(const XlsWorkbook *book, const Chart *chart, ChartCellSet **out)
{
    if (!out)
        return CHART_NULL;
    *out = nullptr;
    if (!chart)
        return CHART_NULL;
    ChartCellSet *set = ChartCellSet_create();
    if (!set)
        return CHART_NO_MEMORY;
    for (uint16_t i = 0; i < chart->seriesCount; i++) {
        const ChartSeries *s = chart->series[i];
        for (int k = 0; s && k < 3; k++) {
            // Lists of any other kind are skipped here because ChartValues_collectCells would
            // report them as an error. A list shared by two links, or a place named by both list
            // and formula, is harmless: the insert merges equal places.
            if (!s->links[k])
                continue;
            // The cells the value list names, then those of the link's reference.
            int rc = s->links[k]->values && (s->links[k]->values->kind == 2 || s->links[k]->values->kind == 1)
                         ? ChartValues_collectCells(s->links[k]->values, set) : OK;
            if (!rc && book)
                rc = ChartLink_collectCells(book, s->links[k], set);
            if (rc) {
                ChartCellSet_destroy(set);
                return rc;
            }
        }
    }
    *out = set;
    return OK;
}

// Walks the set with its cursor and changes values only, never places, so the order holds. After
// an error the cells already visited keep their new texts.
int Xls_fillChartCells(const XlsWorkbook *book, ChartCellSet *set)
{
    if (!book || !set)
        return CHART_NULL;
    // Each sheet's cells by place, made when the set first names the sheet; the last cell the
    // file gives for a place is the one the sheet shows.
    std::map<const XlsSheet *, std::unordered_map<uint64_t, const XlsCell *>> places;
    try {
        for (ChartCell *c = ChartCellSet_first(set); c; c = ChartCellSet_next(set)) {
            const char16_t *name = ChartCell_getSheetName(c);
            const XlsSheet *sheet = nullptr;
            // Names are compared exactly, and the first sheet with the name is used. A cell
            // without a sheet name finds none and is left alone.
            for (size_t i = 0; name && !sheet && i < book->sheets.size(); i++)
                if (book->sheets[i].name == name)
                    sheet = &book->sheets[i];
            if (!sheet)
                continue;
            auto it = places.find(sheet);
            if (it == places.end()) {
                it = places.emplace(sheet, std::unordered_map<uint64_t, const XlsCell *>()).first;
                // Empty cells are left out, so one cannot hide a value given earlier for the same
                // place. The key holds the row in the upper 32 bits: row 2, column 3 is
                // 0x0000000200000003. The pointers refer into the workbook, which must not change
                // during the call.
                for (const XlsCell &x : sheet->cells)
                    if (x.kind != XLS_CELL_EMPTY)
                        it->second[(uint64_t)x.row << 32 | x.column] = &x;
            }
            auto found = it->second.find((uint64_t)c->pos.row << 32 | c->pos.column);
            if (found == it->second.end())
                continue;
            const std::u16string shown = Xls_cellText(book, *found->second);
            // The cell was collected as a whole number, and ChartCell_setText accepts only text
            // cells, so the conversion comes first.
            int rc = ChartCell_convert(c, CHART_CELL_TEXT);
            if (!rc)
                rc = ChartCell_setText(c, shown.c_str());
            if (rc)
                return rc;
        }
    } catch (...) {
        // Building the maps and formatting the text can throw, for example std::bad_alloc from
        // Xls_numberText; callers get a result code instead.
        return CHART_NO_MEMORY;
    }
    return OK;
}
