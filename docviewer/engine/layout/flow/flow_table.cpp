// Tables in the flow: the grid of rows and cells (row spans reserving columns in later rows),
// the columns measured and given their widths, every cell flowed in a space of its own, the row
// heights from the cells, and the table's and cells' boxes placed under their content.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>
#include <initializer_list>

#include "edr_doc.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "table.h"

namespace {

enum { SIDE_TOP = 0, SIDE_RIGHT = 1, SIDE_BOTTOM = 2, SIDE_LEFT = 3 };

struct TableCell {
    Edr_Node *node;
    LayoutStyle *style;       /* one reference */
    int32_t row, col, rowSpan, colSpan;
    LayoutUnit width, height; /* specified, 0 when none */
    int32_t percent;
    bool widthGiven;          /* a length width was given, 0 included */
    LayoutUnit pad[4], border[4];
    int32_t valign;
    LayoutUnit contentHeight;
    BoxList *list;            /* the cell's content while the rows are laid out */
    int32_t vmerge;           /* a word processor's vertical merge: 0 none, TABLE_MERGE_FIRST, TABLE_MERGED */
};

struct TableRow {
    LayoutUnit height;        /* specified */
    int32_t collapsed;
    LayoutUnit indent;        /* a row of cells placed one after the other: its left edge */
};

struct TableGrid {
    Edr_Node *node;
    TableCell *cells;
    int32_t cellCount, cellCapacity;
    TableRow *rows;
    int32_t rowCount, rowCapacity;
    int32_t *freeFrom;        /* per column: the first row no earlier cell covers */
    LayoutUnit *colWidth;     /* per column: the width its column element asks for */
    int32_t *colPercent;
    int32_t colCount, colCapacity, colPercentCapacity;
    int32_t columns, freeCapacity;
    int32_t cursor;
    Edr_Node *caption;
    LayoutStyle *captionStyle;
    LayoutUnit hspace, vspace, cellPadding;
    int32_t collapse, layoutKind, rules;
    LayoutUnit border[4], pad[4];
    LayoutUnit width, height;
    int32_t percent;
    ColumnWidths *fixed, *minimum, *maximum;
    LayoutUnit minWidth, maxWidth, extent;
    LayoutUnit captionWidth;  /* the caption's narrowest width: the table is never narrower */
};

} // namespace

// Tables measured in a pass, by node: open addressing over the node pointers.
struct TableCache {
    TableGrid **slots;
    int32_t capacity, count;
};

namespace {

void freeGrid(Layout *L, TableGrid *g)
{
    if (!g)
        return;
    for (int32_t i = 0; i < g->cellCount; i++) {
        L->ops->release(g->cells[i].style);
        if (g->cells[i].list) {
            BoxList_destroyItems(g->cells[i].list);
            BoxList_destroy(g->cells[i].list);
        }
    }
    L->ops->release(g->captionStyle);
    Pal_Mem_free(g->cells);
    Pal_Mem_free(g->rows);
    Pal_Mem_free(g->freeFrom);
    Pal_Mem_free(g->colWidth);
    Pal_Mem_free(g->colPercent);
    ColumnWidths_destroy(g->fixed);
    ColumnWidths_destroy(g->minimum);
    ColumnWidths_destroy(g->maximum);
    Pal_Mem_free(g);
}

size_t slotOf(const TableCache *c, const Edr_Node *n)
{
    uintptr_t h = reinterpret_cast<uintptr_t>(n);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 7) & (size_t)(c->capacity - 1);
}

TableGrid *cacheFind(Layout *L, Edr_Node *n)
{
    TableCache *c = L->tables;
    if (!c || !c->capacity)
        return nullptr;
    for (size_t i = slotOf(c, n);; i = (i + 1) & (size_t)(c->capacity - 1)) {
        if (!c->slots[i])
            return nullptr;
        if (c->slots[i]->node == n)
            return c->slots[i];
    }
}

int cacheAdd(Layout *L, TableGrid *g)
{
    if (!L->tables) {
        L->tables = static_cast<TableCache *>(Pal_Mem_calloc(1, sizeof(TableCache)));
        if (!L->tables)
            return EDR_NO_MEMORY;
    }
    TableCache *c = L->tables;
    if ((c->count + 1) * 2 > c->capacity) {
        int32_t cap = c->capacity ? c->capacity * 2 : 64;
        TableGrid **slots = static_cast<TableGrid **>(Pal_Mem_calloc((size_t)cap, sizeof(TableGrid *)));
        if (!slots)
            return EDR_NO_MEMORY;
        TableCache grown{slots, cap, c->count};
        for (int32_t i = 0; i < c->capacity; i++)
            if (TableGrid *t = c->slots[i]) {
                size_t k = slotOf(&grown, t->node);
                while (slots[k])
                    k = (k + 1) & (size_t)(cap - 1);
                slots[k] = t;
            }
        Pal_Mem_free(c->slots);
        *c = grown;
    }
    size_t k = slotOf(c, g->node);
    while (c->slots[k])
        k = (k + 1) & (size_t)(c->capacity - 1);
    c->slots[k] = g;
    c->count++;
    return 0;
}

template <typename T> int grow(T **array, int32_t *capacity, int32_t need)
{
    if (need <= *capacity)
        return 0;
    int32_t cap = *capacity ? *capacity : 8;
    while (cap < need)
        cap = cap > (1 << 28) ? need : cap * 2;
    T *a = static_cast<T *>(Pal_Mem_realloc(*array, sizeof(T) * (size_t)cap));
    if (!a)
        return EDR_NO_MEMORY;
    memset((void *)(a + *capacity), 0, sizeof(T) * (size_t)(cap - *capacity));
    *array = a;
    *capacity = cap;
    return 0;
}

// A length of a table attribute or property: integer pixels or a length; percentages apart.
bool tableLength(const LayoutStyleOps *ops, const LayoutStyle *s, int property, LayoutUnit *len, int32_t *percent)
{
    const Edr_StyleValue *v = s ? ops->value(s, property) : nullptr;
    if (!v)
        return false;
    switch (v->type) {
    case EDR_STYLE_INTEGER:
        *len = Layout_saturate((int64_t)v->v1 * 65536 / 96);
        return true;
    case EDR_STYLE_LENGTH:
    case EDR_STYLE_INCH:
        *len = (LayoutUnit)v->v1;
        return true;
    case EDR_STYLE_PERCENT:
        if (percent)
            *percent = (int32_t)(v->v1 >> 16) > 0 ? (int32_t)(v->v1 >> 16) : 0;
        *len = 0;
        return true;
    default:
        return false;
    }
}

int32_t spanOf(const LayoutStyleOps *ops, const LayoutStyle *s, int property, int32_t limit)
{
    const Edr_StyleValue *v = s ? ops->value(s, property) : nullptr;
    int64_t n = 1;
    if (v && v->type == EDR_STYLE_INTEGER)
        n = (int32_t)v->v1;
    else if (v && v->type == EDR_STYLE_LENGTH)
        n = ((int64_t)(int32_t)v->v1 + 256) / 65536;
    if (n < 1)
        n = 1;
    return n > limit ? limit : (int32_t)n;
}

bool isExplicit(const LayoutStyleOps *ops, const LayoutStyle *s, int property)
{
    return ops->isExplicit ? ops->isExplicit(s, property) != 0 : ops->value(s, property) != nullptr;
}

void initTable(Layout *L, TableGrid *g, LayoutStyle *s)
{
    const LayoutStyleOps *ops = L->ops;
    g->collapse = LStyle_keyword(ops, s, PROP_BORDER_COLLAPSE, KW_SEPARATE) == KW_COLLAPSE;
    g->hspace = g->vspace = Layout_fromPx(1);
    LayoutUnit v;
    if (tableLength(ops, s, PROP_BORDER_SPACING_X, &v, nullptr) && v >= 0)
        g->hspace = v;
    if (tableLength(ops, s, PROP_BORDER_SPACING_Y, &v, nullptr) && v >= 0)
        g->vspace = v;
    if (tableLength(ops, s, PROP_ENGINE_CELL_PADDING, &v, nullptr) && v >= 0)
        g->cellPadding = v;
    if (g->collapse)
        g->hspace = g->vspace = 0;
    static const int pads[4] = {PROP_PADDING_TOP, PROP_PADDING_RIGHT, PROP_PADDING_BOTTOM, PROP_PADDING_LEFT};
    for (int i = 0; i < 4; i++) {
        g->border[i] = LStyle_borderWidth(ops, s, i);
        LayoutUnit p = LStyle_lengthOr(ops, s, pads[i], 0, 0);
        g->pad[i] = p > 0 ? p : 0;
    }
    tableLength(ops, s, PROP_WIDTH, &g->width, &g->percent);
    if (g->width < 0)
        g->width = 0;
    int32_t ignored = 0;
    tableLength(ops, s, PROP_HEIGHT, &g->height, &ignored);
    if (g->height < 0)
        g->height = 0;
    int kind = LStyle_keyword(ops, s, PROP_TABLE_LAYOUT, KW_AUTO);
    g->layoutKind = (kind == KW_FIXED || kind == TABLE_LAYOUT_SPREADSHEET) && L->mode != LAYOUT_MODE_FIT_WIDTH ? kind
                                                                                                             : KW_AUTO;
    g->rules = LStyle_keyword(ops, s, PROP_ENGINE_TABLE_RULES, 0) == TABLE_RULE_ALL;
}

int placeCell(Layout *L, TableGrid *g, Edr_Node *node, LayoutStyle *style, LayoutUnit rowHeight)
{
    const LayoutStyleOps *ops = L->ops;
    if (g->rowCount == 0)
        return 0; /* a cell outside any row: not part of the grid */
    int32_t row = g->rowCount - 1;
    while (g->cursor < g->columns && g->cursor < g->freeCapacity && g->freeFrom[g->cursor] > row)
        g->cursor++;
    if (g->cursor >= TABLE_MAX_COLUMNS)
        return 0; /* beyond the columns a table keeps: dropped */
    int32_t colSpan = g->layoutKind == TABLE_LAYOUT_SPREADSHEET ? 1 : spanOf(ops, style, PROP_ENGINE_COLSPAN, TABLE_MAX_COLSPAN);
    int32_t rowSpan = spanOf(ops, style, PROP_ENGINE_ROWSPAN, TABLE_MAX_ROWSPAN);
    if (g->cursor + colSpan > TABLE_MAX_COLUMNS)
        colSpan = TABLE_MAX_COLUMNS - g->cursor;
    int rc = grow(&g->cells, &g->cellCapacity, g->cellCount + 1);
    if (!rc)
        rc = grow(&g->freeFrom, &g->freeCapacity, g->cursor + colSpan);
    if (rc)
        return rc;
    TableCell *c = &g->cells[g->cellCount++];
    memset(c, 0, sizeof *c);
    ops->addRef(style);
    c->node = node;
    c->style = style;
    c->row = row;
    c->col = g->cursor;
    c->rowSpan = rowSpan;
    c->colSpan = colSpan;
    c->widthGiven = tableLength(ops, style, PROP_WIDTH, &c->width, &c->percent) && !c->percent;
    int32_t ignored = 0;
    tableLength(ops, style, PROP_HEIGHT, &c->height, &ignored);
    if (c->width < 0)
        c->width = 0;
    if (c->height < 0)
        c->height = 0;
    if (rowHeight > c->height)
        c->height = rowHeight;
    c->valign = LStyle_keyword(ops, style, PROP_VERTICAL_ALIGN, 0);
    const int merge = LStyle_keyword(ops, style, PROP_ENGINE_VERTICAL_MERGE, 0);
    c->vmerge = merge == TABLE_MERGE_FIRST || merge == TABLE_MERGED ? merge : 0;
    static const int pads[4] = {PROP_PADDING_TOP, PROP_PADDING_RIGHT, PROP_PADDING_BOTTOM, PROP_PADDING_LEFT};
    for (int i = 0; i < 4; i++) {
        c->pad[i] = g->cellPadding;
        LayoutUnit p;
        if (isExplicit(ops, style, pads[i]) && LStyle_length(ops, style, pads[i], 0, &p))
            c->pad[i] = p > 0 ? p : 0;
        c->border[i] = g->rules ? Layout_fromPx(1) : LStyle_borderWidth(ops, style, i);
    }
    for (int32_t k = g->cursor; k < g->cursor + colSpan; k++) {
        int64_t until = (int64_t)row + rowSpan;
        if (g->freeFrom[k] < until)
            g->freeFrom[k] = (int32_t)(until > INT32_MAX ? INT32_MAX : until);
    }
    g->cursor += colSpan;
    if (g->cursor > g->columns)
        g->columns = g->cursor;
    return 0;
}

int buildGroup(Layout *L, TableGrid *g, Edr_Node *node, LayoutStyle *style);

// Columns of a column element (or of a group without column children): each takes its width.
int addColumns(Layout *L, TableGrid *g, LayoutStyle *style)
{
    int32_t span = spanOf(L->ops, style, PROP_ENGINE_COLSPAN, TABLE_MAX_COLSPAN);
    if (g->colCount + span > TABLE_MAX_COLUMNS)
        span = TABLE_MAX_COLUMNS - g->colCount;
    if (span <= 0)
        return 0;
    int rc = grow(&g->colWidth, &g->colCapacity, g->colCount + span);
    if (!rc)
        rc = grow(&g->colPercent, &g->colPercentCapacity, g->colCount + span);
    if (rc)
        return rc;
    LayoutUnit w = 0;
    int32_t percent = 0;
    tableLength(L->ops, style, PROP_WIDTH, &w, &percent);
    for (int32_t i = 0; i < span; i++) {
        g->colWidth[g->colCount] = w > 0 ? w : 0;
        g->colPercent[g->colCount++] = percent;
    }
    return 0;
}

int collectColumns(Layout *L, TableGrid *g, Edr_Node *node, LayoutStyle *style, bool group)
{
    if (!group)
        return addColumns(L, g, style);
    int rc = 0;
    bool any = false;
    for (Edr_Node *child = Edr_Node_getFirstChild(node); child && !rc; child = child->next) {
        if (Edr_Node_getType(child) != EDR_NODE_GROUP)
            continue;
        LayoutStyle *cs = nullptr;
        rc = L->ops->compute(L->ops->user, L->doc, style, child, &cs);
        if (!rc && LStyle_display(L->ops, cs) == KW_TABLE_COLUMN) {
            any = true;
            rc = addColumns(L, g, cs);
        }
        L->ops->release(cs);
    }
    return rc || any ? rc : addColumns(L, g, style);
}

int buildRow(Layout *L, TableGrid *g, Edr_Node *node, LayoutStyle *style, bool isRow)
{
    const LayoutStyleOps *ops = L->ops;
    LayoutUnit rowHeight = 0;
    if (isRow) {
        int rc = grow(&g->rows, &g->rowCapacity, g->rowCount + 1);
        if (rc)
            return rc;
        TableRow *r = &g->rows[g->rowCount++];
        int32_t ignored = 0;
        r->height = 0;
        tableLength(ops, style, PROP_HEIGHT, &r->height, &ignored);
        if (r->height < 0)
            r->height = 0;
        rowHeight = r->height;
        r->collapsed = LStyle_keyword(ops, style, PROP_VISIBILITY, KW_VISIBLE) == KW_COLLAPSE;
        // Rows whose cells follow one another may each start at their own left edge (the
        // word processor's row indent), left of the table's when negative.
        r->indent = g->layoutKind == TABLE_LAYOUT_SPREADSHEET ? LStyle_lengthOr(ops, style, PROP_MARGIN_LEFT, 0, 0) : 0;
        g->cursor = 0;
    }
    if (!Pal_Thread_hasStackRoom())
        return 0;
    int rc = 0;
    for (Edr_Node *child = Edr_Node_getFirstChild(node); child && !rc; child = child->next) {
        if (Edr_Node_getType(child) != EDR_NODE_GROUP)
            continue;
        LayoutStyle *cs = nullptr;
        rc = ops->compute(ops->user, L->doc, style, child, &cs);
        if (rc)
            break;
        switch (LStyle_display(ops, cs)) {
        case KW_TABLE_CELL: rc = placeCell(L, g, child, cs, rowHeight); break;
        case KW_TABLE_ROW: rc = buildRow(L, g, child, cs, true); break;
        case KW_INLINE_TABLE: case KW_TABLE: case KW_TABLE_CAPTION: case KW_TABLE_COLUMN:
        case KW_TABLE_COLUMN_GROUP: case KW_TABLE_HEADER_GROUP: case KW_TABLE_FOOTER_GROUP:
        case KW_TABLE_ROW_GROUP: case KW_NONE:
            break;
        default: rc = buildRow(L, g, child, cs, false); break; /* a wrapper: its cells join the row */
        }
        ops->release(cs);
    }
    return rc;
}

int buildGroup(Layout *L, TableGrid *g, Edr_Node *node, LayoutStyle *style)
{
    const LayoutStyleOps *ops = L->ops;
    if (!Pal_Thread_hasStackRoom())
        return 0;
    Edr_Node *footer = nullptr;
    LayoutStyle *footerStyle = nullptr;
    int rc = 0;
    for (Edr_Node *child = Edr_Node_getFirstChild(node); child && !rc; child = child->next) {
        if (Edr_Node_getType(child) != EDR_NODE_GROUP)
            continue;
        LayoutStyle *cs = nullptr;
        rc = ops->compute(ops->user, L->doc, style, child, &cs);
        if (rc)
            break;
        int d = LStyle_display(ops, cs);
        switch (d) {
        case KW_TABLE_CAPTION:
            if (!g->caption) {
                g->caption = child;
                g->captionStyle = cs;
                cs = nullptr;
            }
            break;
        case KW_TABLE_ROW: rc = buildRow(L, g, child, cs, true); break;
        case KW_TABLE_FOOTER_GROUP:
            // The last footer group goes after every other row.
            ops->release(footerStyle);
            footer = child;
            footerStyle = cs;
            cs = nullptr;
            break;
        case KW_TABLE_COLUMN: rc = collectColumns(L, g, child, cs, false); break;
        case KW_TABLE_COLUMN_GROUP: rc = collectColumns(L, g, child, cs, true); break;
        case KW_INLINE_TABLE: case KW_TABLE: case KW_TABLE_CELL: case KW_NONE:
            break;
        default: rc = buildGroup(L, g, child, cs); break;
        }
        ops->release(cs);
    }
    if (!rc && footer)
        rc = buildGroup(L, g, footer, footerStyle);
    ops->release(footerStyle);
    return rc;
}

LayoutUnit cellExtent(const TableGrid *g, const TableCell *c)
{
    if (g->layoutKind == TABLE_LAYOUT_SPREADSHEET)
        return 0;
    return Layout_add(Layout_add(Layout_add(c->pad[SIDE_LEFT], c->pad[SIDE_RIGHT]),
                                 Layout_add(c->border[SIDE_LEFT], c->border[SIDE_RIGHT])),
                      g->hspace);
}

// The width of a cell placed along its row: its own (a cell given no room takes none, as its
// column's width comes from other rows' cells), else its column's.
LayoutUnit runWidth(const TableCell *c, const ColumnWidths *columns)
{
    if (c->width > 0 || c->widthGiven)
        return c->width;
    return c->col < columns->count && columns->widths[c->col] > 0 ? columns->widths[c->col] : 0;
}

// Cells placed one after the other along their rows, each row from its own left edge: the left
// and right of every cell from x (the first column's edge), and the right end of the widest row
// less x.
LayoutUnit placeAlongRows(const TableGrid *g, const ColumnWidths *columns, LayoutUnit x, LayoutUnit *left,
                          LayoutUnit *right)
{
    LayoutUnit widest = 0, run = x;
    int32_t row = -1;
    for (int32_t i = 0; i < g->cellCount; i++) {
        const TableCell *c = &g->cells[i];
        if (c->row != row) {
            row = c->row;
            run = Layout_add(x, g->rows[row].indent);
        }
        const LayoutUnit end = Layout_add(run, runWidth(c, columns));
        if (left) {
            left[i] = run;
            right[i] = end;
        }
        run = end;
        widest = std::max(widest, Layout_sub(run, x));
    }
    return widest;
}

LayoutUnit rowsWidth(const TableGrid *g, const ColumnWidths *columns)
{
    return placeAlongRows(g, columns, 0, nullptr, nullptr);
}

int measureColumns(Layout *L, TableGrid *g)
{
    g->fixed = ColumnWidths_create();
    g->minimum = ColumnWidths_create();
    g->maximum = ColumnWidths_create();
    if (!g->fixed || !g->minimum || !g->maximum)
        return EDR_NO_MEMORY;
    if (g->columns > 0 && (ColumnWidths_reserve(g->fixed, g->columns - 1) ||
                           ColumnWidths_reserve(g->minimum, g->columns - 1) ||
                           ColumnWidths_reserve(g->maximum, g->columns - 1)))
        return EDR_NO_MEMORY;
    bool fixedLayout = g->layoutKind == KW_FIXED;
    int rc = 0;
    // A column element's width is its cells' border-box width, as in browsers: only the
    // spacing is added.
    LayoutUnit colExtent = g->layoutKind == TABLE_LAYOUT_SPREADSHEET ? 0 : g->hspace;
    for (int32_t c = 0; c < g->colCount && c < g->columns && !rc; c++)
        if (g->colWidth[c] > 0 || g->colPercent[c] > 0)
            rc = ColumnWidths_addCell(g->fixed, g->colWidth[c] > 0 ? Layout_add(g->colWidth[c], colExtent) : 0,
                                      g->colPercent[c], c, 1);
    for (int32_t i = 0; i < g->cellCount && !rc; i++) {
        TableCell *c = &g->cells[i];
        if (fixedLayout && c->row > 0)
            continue;
        if (Pal_Thread_isStopRequested())
            return EDR_STOPPED;
        WidthMeasure m;
        WidthMeasure_init(&m, L, c->style);
        rc = Layout_measureContent(&m, c->node, c->style, 0);
        if (rc)
            break;
        LayoutUnit mn = m.minimum > 0 ? m.minimum : 1, mx = m.maximum > 0 ? m.maximum : 1;
        if (mx < mn)
            mx = mn;
        LayoutUnit extent = cellExtent(g, c);
        if (c->width > 0 || c->percent > 0) {
            rc = ColumnWidths_addCell(g->fixed, c->width > 0 ? Layout_add(c->width, extent) : 0, c->percent, c->col,
                                      c->colSpan);
        } else if (c->colSpan == 1) {
            LayoutUnit f = g->fixed->widths[c->col];
            if (f != 0 && f < Layout_add(extent, mx))
                g->fixed->widths[c->col] = -1;
        }
        if (!rc)
            rc = ColumnWidths_addCell(g->minimum, Layout_add(extent, mn), c->percent, c->col, c->colSpan);
        if (!rc)
            rc = ColumnWidths_addCell(g->maximum, Layout_add(extent, mx), c->percent, c->col, c->colSpan);
    }
    if (rc) {
        ColumnWidths_dropSpans(g->fixed);
        ColumnWidths_dropSpans(g->minimum);
        ColumnWidths_dropSpans(g->maximum);
        return rc;
    }
    for (int32_t c = 0; c < g->fixed->count; c++)
        if (g->fixed->widths[c] == -1)
            g->fixed->widths[c] = 0;
    ColumnWidths_spreadSpansSpaced(g->minimum, g->maximum, g->fixed, g->hspace);
    ColumnWidths_spreadSpansSpaced(g->maximum, g->maximum, g->fixed, g->hspace);
    ColumnWidths_spreadSpansSpaced(g->fixed, g->maximum, g->fixed, g->hspace);
    int64_t sumMin = 0, sumMax = 0;
    for (int32_t c = 0; c < g->columns; c++) {
        LayoutUnit &mn = g->minimum->widths[c], &mx = g->maximum->widths[c], &f = g->fixed->widths[c];
        if (!fixedLayout) {
            if (mx < mn)
                mx = mn;
            if (f > 0 && f < mn)
                f = mn;
        }
        sumMin += mn;
        sumMax += f >= 1 ? (f > mn ? f : mn) : (mn > mx ? mn : mx);
    }
    g->extent = Layout_add(Layout_add(Layout_add(g->border[SIDE_LEFT], g->border[SIDE_RIGHT]),
                                      Layout_add(g->pad[SIDE_LEFT], g->pad[SIDE_RIGHT])),
                           g->hspace);
    if (g->caption) {
        WidthMeasure m;
        WidthMeasure_init(&m, L, g->captionStyle);
        m.indent = Layout_horizontalBox(L, g->captionStyle);
        int r = Layout_measureContent(&m, g->caption, g->captionStyle, 0);
        if (r)
            return r;
        g->captionWidth = m.minimum;
    }
    g->minWidth = Layout_saturate(g->extent + sumMin);
    if (g->layoutKind == TABLE_LAYOUT_SPREADSHEET) {
        // Cells placed one after the other: the table is as wide as its widest row.
        const LayoutUnit rows = Layout_add(g->extent, rowsWidth(g, g->maximum));
        g->minWidth = g->maxWidth = rows;
        return 0;
    }
    if (g->width > 0)
        g->maxWidth = g->width > g->minWidth ? g->width : g->minWidth;
    else
        g->maxWidth = Layout_saturate(g->extent + sumMax);
    return 0;
}

// A word processor keeps a vertical merge as flags on the cells of each row, not as a row span:
// the first cell of the run, then in each following row the cell standing at the same place
// (its left edge; cells are placed along their rows) marked as merged. The first cell spans those
// rows and the merged ones take no box and no content of their own, while still keeping their
// place along their rows. Worked out again each pass: where the cells stand depends on the width.
int mergeVertically(TableGrid *g, const LayoutUnit *cellL)
{
    int32_t *rowFirst = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * ((size_t)g->rowCount + 1)));
    if (!rowFirst)
        return EDR_NO_MEMORY;
    for (int32_t r = 0; r <= g->rowCount; r++)
        rowFirst[r] = g->cellCount;
    for (int32_t i = g->cellCount - 1; i >= 0; i--)
        rowFirst[g->cells[i].row] = i;
    for (int32_t r = g->rowCount - 1; r >= 0; r--)
        if (rowFirst[r] > rowFirst[r + 1])
            rowFirst[r] = rowFirst[r + 1];
    const LayoutUnit near = Layout_fromPx(2);
    for (int32_t i = 0; i < g->cellCount; i++)
        if (g->cells[i].vmerge)
            g->cells[i].rowSpan = 1; /* an earlier pass at another width may have merged otherwise */
    for (int32_t i = 0; i < g->cellCount; i++) {
        TableCell *c = &g->cells[i];
        if (c->vmerge != TABLE_MERGE_FIRST)
            continue;
        int32_t last = c->row;
        for (int32_t r = c->row + 1; r < g->rowCount; r++) {
            int32_t found = -1;
            for (int32_t j = rowFirst[r]; j < g->cellCount && g->cells[j].row == r && found < 0; j++)
                if (g->cells[j].vmerge == TABLE_MERGED && Layout_sub(cellL[j], cellL[i]) <= near &&
                    Layout_sub(cellL[i], cellL[j]) <= near)
                    found = j;
            if (found < 0)
                break;
            g->cells[found].rowSpan = 0;
            last = r;
        }
        c->rowSpan = last - c->row + 1;
    }
    Pal_Mem_free(rowFirst);
    return 0;
}

// The grid and the column measurements of a table, made once per pass.
int prepareTable(Layout *L, Edr_Node *table, LayoutStyle *style, TableGrid **out)
{
    *out = cacheFind(L, table);
    if (*out)
        return 0;
    if (Pal_Thread_isStopRequested())
        return EDR_STOPPED;
    TableGrid *g = static_cast<TableGrid *>(Pal_Mem_calloc(1, sizeof(TableGrid)));
    if (!g)
        return EDR_NO_MEMORY;
    g->node = table;
    initTable(L, g, style);
    int rc = buildGroup(L, g, table, style);
    // Row spans end with the table's rows.
    for (int32_t i = 0; !rc && i < g->cellCount; i++)
        if (g->cells[i].rowSpan > g->rowCount - g->cells[i].row)
            g->cells[i].rowSpan = g->rowCount - g->cells[i].row;
    if (!rc)
        rc = measureColumns(L, g);
    if (!rc)
        rc = cacheAdd(L, g);
    if (rc) {
        freeGrid(L, g);
        return rc;
    }
    *out = g;
    return 0;
}

// The final column widths for the space available and the table's border-box width.
int resolveColumns(Layout *L, TableGrid *g, LayoutUnit available, ColumnWidths **out, LayoutUnit *tableWidth)
{
    *out = nullptr;
    ColumnWidths *r = ColumnWidths_create();
    if (!r || (g->columns > 0 && ColumnWidths_reserve(r, g->columns - 1))) {
        ColumnWidths_destroy(r);
        return EDR_NO_MEMORY;
    }
    for (int32_t c = 0; c < g->columns; c++)
        r->widths[c] = g->minimum->widths[c];
    LayoutUnit basis = available > g->minWidth ? available : g->minWidth;
    LayoutUnit specified = g->width;
    if (g->percent > 0)
        specified = Layout_mulDiv(basis, g->percent, 100);
    LayoutUnit chosen;
    if (specified > 0)
        chosen = L->mode && specified >= basis ? basis : specified;
    else
        chosen = g->maxWidth < basis ? g->maxWidth : basis;
    bool asked = specified > 0;
    if (chosen < g->captionWidth) {
        chosen = g->captionWidth;
        asked = true;
    }
    if (g->layoutKind == KW_FIXED && asked) {
        // Fixed layout: the first row's widths stand and the other columns share the rest equally.
        int64_t target = (int64_t)chosen - g->extent, used = 0;
        int32_t autos = 0;
        for (int32_t c = 0; c < g->columns; c++) {
            int32_t p = g->fixed->percents[c];
            LayoutUnit w = p > 0 ? (LayoutUnit)(target * p / 100) : g->fixed->widths[c];
            r->widths[c] = w > 0 ? w : 0;
            used += r->widths[c];
            autos += w <= 0;
        }
        for (int32_t c = 0; c < g->columns && autos > 0; c++)
            if (r->widths[c] == 0) {
                int64_t share = target > used ? (target - used) / autos : 0;
                r->widths[c] = Layout_saturate(share);
                used += share;
                autos--;
            }
    } else {
        TableWidthInput in{g->fixed, g->maximum, basis, chosen, g->extent, asked, g->hspace};
        Table_distributeWidth(r, &in);
    }
    int64_t sum = g->extent;
    for (int32_t c = 0; c < g->columns; c++)
        sum += r->widths[c];
    *tableWidth = Layout_saturate(sum);
    *out = r;
    return 0;
}

// One cell flowed in its own space from y 0 down; its content height is kept.
int layoutCell(FlowState *fs, TableCell *c, LayoutUnit left, LayoutUnit right)
{
    if (right < left)
        right = left;
    BoxList *list = BoxList_create();
    if (!list)
        return EDR_NO_MEMORY;
    Rect area{left, LAYOUT_UNBOUNDED_MIN, right, 0};
    SpaceMap *map = nullptr;
    int rc = SpaceMap_create(&area, &map);
    if (rc) {
        BoxList_destroy(list);
        return rc;
    }
    FlowState saved = *fs;
    fs->map = map;
    fs->list = list;
    fs->bounds = Layout_emptyRect;
    fs->topWaitCount = 0;
    fs->y = 0;
    fs->contentLeft = left;
    fs->contentRight = right;
    fs->inCell = 1;
    fs->cellTabOrigin = left;
    MarginCarrier carrier{};
    rc = Layout_flowContent(fs, c->node, c->style, &carrier);
    Layout_placePending(fs, &carrier);
    c->contentHeight = Layout_neg(fs->y);
    *fs = saved;
    SpaceMap_destroy(map);
    c->list = list;
    return rc;
}

// The border box of a table part as a box item with its borders and background.
int boxItem(FlowState *fs, BoxList *list, Edr_Node *node, LayoutStyle *style, const Rect &box, bool rules)
{
    BoxList *deco = BoxList_create();
    if (!deco)
        return EDR_NO_MEMORY;
    int rc = Layout_decorateBlock(fs, deco, node, style, &box, 1);
    DisplayItem *d = BoxList_takeItems(deco);
    BoxList_destroy(deco);
    for (DisplayItem *i = d; i;) {
        DisplayItem *next = i->next;
        i->next = nullptr;
        if (rules && Layout_itemKind(i) == ITEM_KIND_BOX) {
            BoxItem *b = Layout_boxItem(i);
            for (BorderSide &s : b->side) {
                s.width = Layout_fromPx(1);
                s.style = BORDER_SOLID;
            }
        }
        BoxList_append(list, i);
        i = next;
    }
    return rc;
}

// The lines of a cell whose content top stands at t that would reach into a page's bottom margin
// move down to the next page's body, as the lines of a block do, and all below them with them.
// moved: how far the last line went (0 when none moved); the cell's content then stands at its top.
int moveCellLines(FlowState *fs, TableCell *c, LayoutUnit t, LayoutUnit *moved)
{
    *moved = 0;
    // The cell's lines (items sharing a baseline), top to bottom, with their extents.
    std::map<LayoutUnit, std::pair<LayoutUnit, LayoutUnit>, std::greater<LayoutUnit>> lines;
    for (BoxLayer *layer = c->list->first; layer; layer = layer->next)
        for (DisplayItem *item = layer->first; item; item = item->next) {
            if (Layout_itemKind(item) == ITEM_KIND_BOX)
                continue; /* a block's box round several lines is cut with the page */
            const Rect b = Layout_itemBounds(item);
            if (Rect_isEmpty(&b))
                continue;
            auto it = lines.emplace(item->originY, std::make_pair(b.y1, b.y0)).first;
            it->second.first = std::max(it->second.first, b.y1);
            it->second.second = std::min(it->second.second, b.y0);
        }
    // Where each moved line starts (its top, in the cell) and how far it and all below it move.
    std::vector<std::pair<LayoutUnit, LayoutUnit>> steps;
    LayoutUnit shift = 0;
    for (const auto &[baseline, extent] : lines) {
        (void)baseline;
        const LayoutUnit top = Layout_sub(Layout_add(t, extent.first), shift);
        const LayoutUnit bottom = Layout_sub(Layout_add(t, extent.second), shift);
        LayoutUnit pt = 0, pb = 0;
        if (int rc = Layout_pageBody(fs, Layout_pageAt(fs, top), &pt, &pb))
            return rc;
        if (bottom >= pb || top >= pt || pb == LAYOUT_UNBOUNDED_MIN)
            continue;
        LayoutUnit nt = 0, nb = 0;
        if (int rc = Layout_pageBody(fs, Layout_pageAt(fs, top) + 1, &nt, &nb))
            return rc;
        if (nb == LAYOUT_UNBOUNDED_MIN || nt >= top)
            continue; /* past the last page there is */
        shift = Layout_add(shift, Layout_sub(top, nt));
        steps.emplace_back(extent.first, shift);
    }
    if (steps.empty())
        return 0;
    for (BoxLayer *layer = c->list->first; layer; layer = layer->next)
        for (DisplayItem *item = layer->first; item; item = item->next) {
            const Rect b = Layout_itemBounds(item);
            const LayoutUnit top = Rect_isEmpty(&b) ? item->originY : b.y1;
            LayoutUnit move = 0;
            for (const auto &[from, by] : steps)
                if (top <= from)
                    move = by;
            if (move)
                Layout_moveItem(item, 0, Layout_neg(move));
        }
    c->valign = KW_TOP;
    *moved = shift;
    return 0;
}

// The top of a cell's content when it stands at the top of its rows, the first at rowTop.
LayoutUnit cellContentTop(const TableGrid *g, const TableCell *c, LayoutUnit rowTop)
{
    return Layout_sub(Layout_sub(rowTop, g->vspace / 2), Layout_add(c->border[SIDE_TOP], c->pad[SIDE_TOP]));
}

// A row taller than what is left of its page's body (it starts at the body's top, or it would
// have moved): the lines of its cells move page by page. The row grows by the most any cell's
// lines moved (extra).
int splitTallRow(FlowState *fs, TableGrid *g, int32_t r, LayoutUnit rowTop, LayoutUnit rowHeight, LayoutUnit *extra)
{
    *extra = 0;
    if (!Layout_isPagedBody(fs))
        return 0;
    LayoutUnit bodyTop = 0, bodyBottom = 0;
    if (int rc = Layout_pageBody(fs, Layout_pageAt(fs, rowTop), &bodyTop, &bodyBottom))
        return rc;
    if (Layout_sub(rowTop, rowHeight) >= bodyBottom)
        return 0;
    for (int32_t i = 0; i < g->cellCount; i++) {
        TableCell *c = &g->cells[i];
        if (c->row != r || c->rowSpan != 1 || !c->list)
            continue;
        LayoutUnit moved = 0;
        if (int rc = moveCellLines(fs, c, cellContentTop(g, c, rowTop), &moved))
            return rc;
        *extra = std::max(*extra, moved);
    }
    return 0;
}

// Cells spanning rows that end with row r, once the rows they span have their places (rowY[k] the
// top of row k, the rows above and r itself placed, rowH[r] its height): their lines that would
// reach into a page's bottom margin move to the next page's body. Row r grows by what the moved
// content needs beyond the rows' bottom (extra).
int splitSpanningCells(FlowState *fs, TableGrid *g, int32_t r, const LayoutUnit *rowY, LayoutUnit rowHeight,
                       LayoutUnit *extra)
{
    *extra = 0;
    if (!Layout_isPagedBody(fs))
        return 0;
    const LayoutUnit rowsBottom = Layout_sub(rowY[r], rowHeight);
    for (int32_t i = 0; i < g->cellCount; i++) {
        TableCell *c = &g->cells[i];
        if (c->rowSpan <= 1 || c->row + c->rowSpan - 1 != r || !c->list || g->rows[c->row].collapsed)
            continue;
        const LayoutUnit t = cellContentTop(g, c, rowY[c->row]);
        LayoutUnit moved = 0;
        if (int rc = moveCellLines(fs, c, t, &moved))
            return rc;
        if (!moved)
            continue;
        // The content's bottom, with the cell's bottom padding, border and half spacing below it.
        const LayoutUnit below = Layout_add(Layout_add(c->border[SIDE_BOTTOM], c->pad[SIDE_BOTTOM]), g->vspace - g->vspace / 2);
        const LayoutUnit needed = Layout_sub(Layout_sub(Layout_sub(t, c->contentHeight), moved), below);
        if (needed < rowsBottom)
            *extra = std::max(*extra, Layout_sub(rowsBottom, needed));
    }
    return 0;
}

} // namespace

void Table_purgeCache(Layout *L)
{
    TableCache *c = L->tables;
    if (!c)
        return;
    for (int32_t i = 0; i < c->capacity; i++)
        freeGrid(L, c->slots[i]);
    Pal_Mem_free(c->slots);
    Pal_Mem_free(c);
    L->tables = nullptr;
}

int Layout_measureTable(Layout *L, Edr_Node *table, LayoutStyle *style, LayoutUnit *minimum, LayoutUnit *maximum)
{
    TableGrid *g = nullptr;
    int rc = prepareTable(L, table, style, &g);
    if (rc)
        return rc;
    *minimum = g->minWidth;
    *maximum = g->maxWidth;
    if (g->width > *maximum)
        *maximum = g->width;
    return 0;
}

int Layout_placeTable(FlowState *fs, Edr_Node *table, LayoutStyle *style, MarginCarrier *carrier)
{
    Layout *L = fs->layout;
    const LayoutStyleOps *ops = L->ops;
    if (Pal_Thread_isStopRequested())
        return EDR_STOPPED;
    if (!Pal_Thread_hasStackRoom()) {
        if (L->stackNoted)
            return 0;
        L->stackNoted = 1;
        return Edr_postDocNote(L->ctx, EDR_NOTE_PASS_FAILED, L->doc, 0);
    }
    TableGrid *g = nullptr;
    int rc = prepareTable(L, table, style, &g);
    if (rc)
        return rc;
    rc = Layout_applyClear(fs->map, ops, style);
    if (rc)
        return rc;

    // Horizontal place: the content box less the margins; auto margins on both sides centre it.
    LayoutUnit cw = Layout_sub(fs->contentRight, fs->contentLeft);
    LayoutUnit ml = LStyle_lengthOr(ops, style, PROP_MARGIN_LEFT, cw, 0);
    LayoutUnit mr = LStyle_lengthOr(ops, style, PROP_MARGIN_RIGHT, cw, 0);
    bool autoL = LStyle_keyword(ops, style, PROP_MARGIN_LEFT, -1) == KW_AUTO;
    bool autoR = LStyle_keyword(ops, style, PROP_MARGIN_RIGHT, -1) == KW_AUTO;
    LayoutUnit available = Layout_sub(Layout_sub(cw, ml), mr);
    ColumnWidths *widths = nullptr;
    LayoutUnit W = 0;
    rc = resolveColumns(L, g, available, &widths, &W);
    if (rc)
        return rc;
    const bool alongRows = g->layoutKind == TABLE_LAYOUT_SPREADSHEET;
    if (alongRows)
        W = Layout_add(g->extent, rowsWidth(g, widths));
    LayoutUnit freeW = Layout_sub(available, W);
    LayoutUnit x0 = Layout_add(fs->contentLeft, ml);
    if (freeW > 0 && autoL) {
        x0 = Layout_add(x0, autoR ? freeW / 2 : freeW);
    } else if (freeW > 0 && L->stateCode != EDR_STATE_HTML) {
        // Outside web pages a table that does not float stands where its text-align puts it, as
        // word processors align their tables.
        const int fl = LStyle_keyword(ops, style, PROP_FLOAT, KW_NONE);
        const int align = LStyle_keyword(ops, style, PROP_TEXT_ALIGN, KW_LEFT);
        if (fl != KW_LEFT && fl != KW_RIGHT && (align == KW_CENTER || align == KW_RIGHT))
            x0 = Layout_add(x0, align == KW_CENTER ? freeW / 2 : freeW);
    }
    LayoutUnit x1 = Layout_add(x0, W);

    Margin_merge(carrier, LStyle_lengthOr(ops, style, PROP_MARGIN_TOP, cw, 0));
    BoxList *own = BoxList_create();
    if (!own) {
        ColumnWidths_destroy(widths);
        return EDR_NO_MEMORY;
    }

    // A caption above the rows (below them when it asks to be at the bottom).
    bool captionBelow = g->caption && (LStyle_keyword(ops, g->captionStyle, PROP_CAPTION_SIDE, KW_TOP) == KW_BOTTOM ||
                                       LStyle_keyword(ops, g->captionStyle, PROP_VERTICAL_ALIGN, 0) == KW_BOTTOM);
    auto layoutCaption = [&]() -> int {
        BoxList *outer = fs->list;
        LayoutUnit cl = fs->contentLeft, cr = fs->contentRight;
        fs->list = own;
        fs->contentLeft = x0;
        fs->contentRight = x1;
        int r = Layout_flowBlock(fs, g->caption, g->captionStyle, carrier, 0);
        Layout_placePending(fs, carrier);
        fs->list = outer;
        fs->contentLeft = cl;
        fs->contentRight = cr;
        return r;
    };
    if (g->caption && !captionBelow)
        rc = layoutCaption();
    Layout_placePending(fs, carrier);
    LayoutUnit top = fs->y;

    // Column edges: each column's width holds one spacing, half on either side of its cells.
    int32_t nc = g->columns, nr = g->rowCount;
    LayoutUnit *colX = static_cast<LayoutUnit *>(Pal_Mem_calloc((size_t)nc + 1, sizeof(LayoutUnit)));
    LayoutUnit *rowH = static_cast<LayoutUnit *>(Pal_Mem_calloc((size_t)nr + 1, sizeof(LayoutUnit)));
    LayoutUnit *rowFlag = static_cast<LayoutUnit *>(Pal_Mem_calloc((size_t)nr + 1, sizeof(LayoutUnit)));
    LayoutUnit *rowY = static_cast<LayoutUnit *>(Pal_Mem_calloc((size_t)nr + 1, sizeof(LayoutUnit)));
    // Each cell's left and right edge: its columns', or its place along its row.
    LayoutUnit *cellX = static_cast<LayoutUnit *>(Pal_Mem_calloc((size_t)g->cellCount * 2 + 1, sizeof(LayoutUnit)));
    if (!colX || !rowH || !rowFlag || !rowY || !cellX)
        rc = rc ? rc : EDR_NO_MEMORY;
    LayoutUnit hs2 = g->hspace / 2, vs2 = g->vspace / 2;
    LayoutUnit *const cellL = cellX, *const cellR = cellX ? cellX + g->cellCount : nullptr;
    if (!rc) {
        colX[0] = Layout_add(Layout_add(x0, Layout_add(g->border[SIDE_LEFT], g->pad[SIDE_LEFT])), hs2);
        for (int32_t c = 0; c < nc; c++)
            colX[c + 1] = Layout_add(colX[c], widths->widths[c]);
        if (alongRows) {
            placeAlongRows(g, widths, colX[0], cellL, cellR);
        } else {
            for (int32_t i = 0; i < g->cellCount; i++) {
                cellL[i] = colX[g->cells[i].col];
                cellR[i] = colX[g->cells[i].col + g->cells[i].colSpan];
            }
        }
    }
    if (!rc)
        rc = mergeVertically(g, cellL);
    // Every cell's content, from y 0 down, in its columns' width; the page-number fields met are
    // noted to be numbered once the rows have their pages.
    PageFieldSink fields;
    PageFieldSink *const outerFields = fs->pageFields;
    fs->pageFields = &fields;
    for (int32_t i = 0; i < g->cellCount && !rc; i++) {
        TableCell *c = &g->cells[i];
        if (c->rowSpan < 1 || g->rows[c->row].collapsed)
            continue;
        if (++L->lines % 32 == 0)
            Pal_yield(0);
        LayoutUnit left = Layout_add(Layout_add(cellL[i], hs2), Layout_add(c->border[SIDE_LEFT], c->pad[SIDE_LEFT]));
        LayoutUnit right = Layout_sub(Layout_sub(cellR[i], g->hspace - hs2),
                                      Layout_add(c->border[SIDE_RIGHT], c->pad[SIDE_RIGHT]));
        fields.cell = i;
        rc = layoutCell(fs, c, left, right);
    }
    fs->pageFields = outerFields;
    // Row heights: single-row cells first, then cells spanning rows share what they lack evenly.
    auto extraOf = [&](const TableCell *c) {
        return Layout_add(Layout_add(Layout_add(c->pad[SIDE_TOP], c->pad[SIDE_BOTTOM]),
                                     Layout_add(c->border[SIDE_TOP], c->border[SIDE_BOTTOM])),
                          g->vspace);
    };
    for (int32_t i = 0; i < g->cellCount && !rc; i++) {
        TableCell *c = &g->cells[i];
        if (c->rowSpan != 1 || g->rows[c->row].collapsed)
            continue;
        LayoutUnit need = Layout_add(c->contentHeight > c->height ? c->contentHeight : c->height, extraOf(c));
        if (need > rowH[c->row])
            rowH[c->row] = need;
        if (c->height > rowFlag[c->row])
            rowFlag[c->row] = c->height;
    }
    for (int32_t r = 0; r < nr && !rc; r++)
        if (!g->rows[r].collapsed && rowH[r] == 0)
            rowH[r] = Layout_add(g->rows[r].height, g->rows[r].height > 0 ? g->vspace : 0);
    for (int32_t i = 0; i < g->cellCount && !rc; i++) {
        TableCell *c = &g->cells[i];
        if (c->rowSpan <= 1 || g->rows[c->row].collapsed)
            continue;
        int64_t s = 0;
        int32_t n = 0;
        for (int32_t r = c->row; r < c->row + c->rowSpan; r++)
            if (!g->rows[r].collapsed) {
                s += rowH[r];
                n++;
            }
        int64_t need = (int64_t)(c->contentHeight > c->height ? c->contentHeight : c->height) + extraOf(c);
        if (c->vmerge == TABLE_MERGE_FIRST && need > s) {
            // A word processor gives what a merged cell still needs to the last row it spans.
            for (int32_t r = c->row + c->rowSpan - 1; r >= c->row; r--)
                if (!g->rows[r].collapsed) {
                    rowH[r] = Layout_saturate(rowH[r] + need - s);
                    break;
                }
            continue;
        }
        for (int32_t r = c->row, j = 0; need > s && n > 0 && r < c->row + c->rowSpan; r++)
            if (!g->rows[r].collapsed)
                rowH[r] = Layout_saturate(rowH[r] + (need + n - s - j++ - 1) / n);
    }
    int64_t height = (int64_t)g->border[SIDE_TOP] + g->border[SIDE_BOTTOM] + g->pad[SIDE_TOP] + g->pad[SIDE_BOTTOM] +
                     2 * (int64_t)vs2 + (g->vspace - 2 * vs2);
    for (int32_t r = 0; r < nr; r++)
        height += rowH[r];
    if (!rc && g->height > height) {
        // A taller table gives the difference to the rows without a height of their own.
        int64_t d = g->height - height;
        int32_t open = 0;
        for (int32_t r = 0; r < nr; r++)
            open += !g->rows[r].collapsed && rowFlag[r] == 0;
        bool all = open == 0;
        if (all)
            for (int32_t r = 0; r < nr; r++)
                open += !g->rows[r].collapsed;
        for (int32_t r = 0; r < nr && open > 0; r++)
            if (!g->rows[r].collapsed && (all || rowFlag[r] == 0)) {
                int64_t add = d / open--;
                rowH[r] = Layout_saturate(rowH[r] + add);
                d -= add;
            }
        height = g->height;
    }
    LayoutUnit bottom = Layout_sub(top, Layout_saturate(height));
    if (!rc) {
        // In a paged body a row that would reach into its page's bottom margin starts on the next
        // page, the table's box continuing there; when the first row moves, the table's top goes
        // with it. A row taller than a page stays at its page's top.
        const LayoutUnit lead = Layout_add(Layout_add(g->border[SIDE_TOP], g->pad[SIDE_TOP]), vs2);
        LayoutUnit gap = 0;
        if (nr > 0 && (rc = Layout_pageGap(fs, top, Layout_add(lead, rowH[0]), &gap)) == 0 && gap > 0) {
            top = Layout_sub(top, gap);
            bottom = Layout_sub(bottom, gap);
        }
        rowY[0] = Layout_sub(top, lead);
        for (int32_t r = 0; r < nr && !rc; r++) {
            if (r > 0 && rowH[r] > 0 && (rc = Layout_pageGap(fs, rowY[r], rowH[r], &gap)) == 0 && gap > 0) {
                rowY[r] = Layout_sub(rowY[r], gap);
                bottom = Layout_sub(bottom, gap);
            }
            LayoutUnit grow = 0;
            if (!rc && rowH[r] > 0 && (rc = splitTallRow(fs, g, r, rowY[r], rowH[r], &grow)) == 0 && grow > 0) {
                rowH[r] = Layout_add(rowH[r], grow);
                bottom = Layout_sub(bottom, grow);
            }
            if (!rc && (rc = splitSpanningCells(fs, g, r, rowY, rowH[r], &grow)) == 0 && grow > 0) {
                rowH[r] = Layout_add(rowH[r], grow);
                bottom = Layout_sub(bottom, grow);
            }
            rowY[r + 1] = Layout_sub(rowY[r], rowH[r]);
        }
    }
    if (!rc) {
        Rect tableBox{x0, bottom, x1, top};
        rc = boxItem(fs, own, table, style, tableBox, false);
    }
    // Cell boxes, then their content aligned in them; right-to-left tables mirror their cells.
    bool rtl = LStyle_keyword(ops, style, PROP_DIRECTION, KW_LTR) == KW_RTL;
    for (int32_t i = 0; i < g->cellCount && !rc; i++) {
        TableCell *c = &g->cells[i];
        if (!c->list)
            continue;
        Rect box{Layout_add(cellL[i], hs2), Layout_add(rowY[c->row + c->rowSpan], g->vspace - vs2),
                 Layout_sub(cellR[i], g->hspace - hs2), Layout_sub(rowY[c->row], vs2)};
        if (box.y0 > box.y1)
            box.y0 = box.y1;
        LayoutUnit t = Layout_sub(box.y1, Layout_add(c->border[SIDE_TOP], c->pad[SIDE_TOP]));
        LayoutUnit b = Layout_add(box.y0, Layout_add(c->border[SIDE_BOTTOM], c->pad[SIDE_BOTTOM]));
        LayoutUnit dy = t;
        if (c->valign == KW_BOTTOM)
            dy = Layout_add(b, c->contentHeight);
        else if (c->valign == KW_MIDDLE || c->valign == KW_BASELINE)
            dy = Layout_sub(t, (Layout_sub(Layout_sub(t, b), c->contentHeight)) / 2);
        LayoutUnit dx = 0;
        if (rtl) {
            dx = Layout_sub(Layout_add(x0, x1), Layout_add(box.x0, box.x1));
            box.x0 = Layout_add(box.x0, dx);
            box.x1 = Layout_add(box.x1, dx);
        }
        rc = boxItem(fs, own, c->node, c->style, box, g->rules != 0);
        BoxList_offset(c->list, dx, dy);
        if (!rc)
            rc = Layout_renumberCellFields(fs, &fields, i, c->list, box.x1);
        BoxList_mergeFrom(own, c->list);
        BoxList_destroyItems(c->list);
        BoxList_destroy(c->list);
        c->list = nullptr;
    }
    // Lists of cells not reached stay with the grid until the pass ends; free them now.
    for (int32_t i = 0; i < g->cellCount; i++)
        if (g->cells[i].list) {
            BoxList_destroyItems(g->cells[i].list);
            BoxList_destroy(g->cells[i].list);
            g->cells[i].list = nullptr;
        }
    Pal_Mem_free(colX);
    Pal_Mem_free(cellX);
    Pal_Mem_free(rowH);
    Pal_Mem_free(rowFlag);
    Pal_Mem_free(rowY);
    ColumnWidths_destroy(widths);
    if (!rc) {
        fs->y = bottom;
        Layout_cutAbove(fs, fs->y);
        if (captionBelow)
            rc = layoutCaption();
        Rect tableBox{x0, bottom, x1, top};
        Layout_uniteRect(&fs->bounds, &tableBox);
        Margin_merge(carrier, LStyle_lengthOr(ops, style, PROP_MARGIN_BOTTOM, cw, 0));
    }
    BoxList_mergeFrom(fs->list, own);
    BoxList_destroyItems(own);
    BoxList_destroy(own);
    return rc;
}
