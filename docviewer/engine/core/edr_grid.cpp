// Grid records: tables sized by the sheet, freed with everything they own.
#include "edr_grid.h"
#include "edr_style.h"
#include "pal_mem.h"

int Edr_Grid_create(Edr_GridSource *source, Edr_Grid **out)
{
    *out = nullptr;
    if (!source || source->rows < 0 || source->columns < 0)
        return EDR_NULL_ARGUMENT;
    Edr_Grid *g = (Edr_Grid *)Pal_Mem_calloc(1, sizeof *g);
    if (!g)
        return EDR_NO_MEMORY;
    g->rowLines = (Edr_GridLine *)Pal_Mem_calloc((size_t)source->rows + 1, sizeof(Edr_GridLine));
    g->columnLines = (Edr_GridLine *)Pal_Mem_calloc((size_t)source->columns + 1, sizeof(Edr_GridLine));
    if (!g->rowLines || !g->columnLines) {
        Edr_Grid_clear(g);
        Pal_Mem_free(g);
        return EDR_NO_MEMORY;
    }
    g->source = source;
    *out = g;
    return EDR_OK;
}

void Edr_Grid_clear(Edr_Grid *g)
{
    if (!g)
        return;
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
        if (o->kind != 128)
            Pal_Mem_free(o->text);
        Pal_Mem_free(o);
    }
    for (int i = 0; g->rules && i < g->ruleCount; i++)
        Edr_Rule_destroy(g->rules[i]);
    Pal_Mem_free(g->rules);
    g->rules = nullptr;
    g->ruleCount = 0;
}

void Edr_Grid_destroy(Edr_Grid *g)
{
    if (!g)
        return;
    Edr_Grid_clear(g);
    if (g->source) {
        for (void *&s : g->source->sub)
            Pal_Mem_free(s);
        Pal_Mem_free(g->source);
    }
    Pal_Mem_free(g);
}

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

void Edr_CellRanges_getSpan(int32_t out[2], const Edr_MergedTable *t, int32_t column, int32_t row)
{
    int i = Edr_CellRanges_find(t, column, row);
    out[0] = i < 0 ? (int32_t)EDR_SPAN_DEFAULT_ROW : (int32_t)t->range[i].lastRow;
    out[1] = i < 0 ? (int32_t)EDR_SPAN_DEFAULT_COLUMN : (int32_t)t->range[i].lastColumn;
}

int32_t Edr_pointsTo16ths(int32_t points) { return (int32_t)(((int64_t)points * 65536 / 36 + 1) / 2); }
int32_t Edr_16thsToPoints(int32_t value) { return (int32_t)(((int64_t)value * 72 + 72) / 65536); }
