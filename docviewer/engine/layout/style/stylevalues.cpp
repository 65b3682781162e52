// Gradient, column-list and marquee records of style values.
#include "stylevalues.h"

#include <cstring>

#include "edr_style.h"
#include "pal_mem.h"

namespace {

// Creates, copies, compares and frees the three heap records that a style value can point to.
// Gradients and column lists are single blocks with their array at the end, so one size computed
// from the count serves allocation, copying and, for gradients, comparison. The payload functions
// choose by value type and are handed to the style core as one table by
// StyleValues_installPayloadOps. Creators and copiers return 0 on success and leave a null record
// on failure.
size_t gradientBytes(uint32_t n) { return offsetof(Gradient, stops) + n * sizeof(GradientStop); }
// A list of no columns still gets the one pair its struct declares: 12 + 8 = 20 bytes, and three
// columns take 12 + 24 = 36.
size_t columnBytes(uint32_t n) { return offsetof(ColumnList, columns) + (n ? n : 1) * sizeof(ColumnPair); }

// The copiers' codes are not passed on: a null record, failed memory and a type without a record
// all come back as null.
void *copyPayload(int type, const void *p)
{
    void *out = nullptr;
    switch (type) {
    case EDR_STYLE_PAIRLIST: Gradient_copy((Gradient **)&out, (const Gradient *)p); break;
    case EDR_STYLE_COLUMNS: ColumnList_copy((ColumnList **)&out, (const ColumnList *)p); break;
    case EDR_STYLE_MARQUEE: Marquee_copy((Marquee **)&out, (const Marquee *)p); break;
    default: break;
    }
    return out;
}

void destroyPayload(int type, void *p)
{
    switch (type) {
    case EDR_STYLE_PAIRLIST: Style_freeGradient((Gradient *)p); break;
    case EDR_STYLE_COLUMNS: Style_freeColumnList((ColumnList *)p); break;
    case EDR_STYLE_MARQUEE: Style_freeMarquee((Marquee *)p); break;
    default: break;
    }
}

int equalPayload(int type, const void *a, const void *b)
{
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    switch (type) {
    case EDR_STYLE_PAIRLIST: {
        const Gradient *x = (const Gradient *)a, *y = (const Gradient *)b;
        // The counts are compared first so that memcmp stays inside both blocks; two stops make 36
        // + 16 = 52 bytes. The header words take part, so equal stops under different headers are
        // unequal.
        return x->count == y->count && !memcmp(x, y, gradientBytes(x->count));
    }
    case EDR_STYLE_COLUMNS: return Style_equalColumnLists((const ColumnList *)a, (const ColumnList *)b);
    case EDR_STYLE_MARQUEE: return !memcmp(a, b, sizeof(Marquee));
    default: return 0;
    }
}

} // namespace

int Gradient_create(Gradient **out, int count)
{
    *out = nullptr;
    if (count < GRADIENT_MIN_STOPS || count > GRADIENT_MAX_STOPS)
        return GRADIENT_ERR_COUNT;
    Gradient *g = (Gradient *)Pal_Mem_calloc(1, gradientBytes((uint32_t)count));
    if (!g)
        return 1;
    g->count = (uint32_t)count;
    *out = g;
    return 0;
}

int Gradient_copy(Gradient **out, const Gradient *g)
{
    *out = nullptr;
    if (!g)
        return 8;
    Gradient *c = (Gradient *)Pal_Mem_malloc(gradientBytes(g->count));
    if (!c)
        return 1;
    memcpy(c, g, gradientBytes(g->count));
    *out = c;
    return 0;
}

int Gradient_setStop(Gradient *g, int index, int32_t position, const uint8_t colour[4])
{
    if (index < 0 || (uint32_t)index >= g->count)
        return GRADIENT_ERR_INDEX;
    // Clamped to the 16.16 range 0 to 1: -5 becomes 0 and 0x18000 becomes 0x10000.
    g->stops[index].position = position < 0 ? 0 : position > 0x10000 ? 0x10000 : position;
    memcpy(g->stops[index].colour, colour, 4);
    return 0;
}

void Style_freeGradient(Gradient *g) { Pal_Mem_free(g); }

int ColumnList_create(ColumnList **out, int count, uint32_t flags, uint32_t third)
{
    *out = nullptr;
    if (count < 0)
        return 8;
    ColumnList *l = (ColumnList *)Pal_Mem_calloc(1, columnBytes((uint32_t)count));
    if (!l)
        return 1;
    l->count = (uint32_t)count;
    l->flags = flags;
    l->third = third;
    *out = l;
    return 0;
}

int ColumnList_copy(ColumnList **out, const ColumnList *list)
{
    *out = nullptr;
    if (!list)
        return 8;
    ColumnList *c = (ColumnList *)Pal_Mem_malloc(columnBytes(list->count));
    if (!c)
        return 1;
    memcpy(c, list, columnBytes(list->count));
    *out = c;
    return 0;
}

// The index must be below the count given at creation, which fixed the size of the block.
void ColumnList_setColumn(ColumnList *list, int index, int32_t width, int32_t space)
{
    list->columns[index].width = width;
    list->columns[index].space = space;
}

void ColumnList_getInfo(const ColumnList *list, uint32_t *count, uint32_t *flags, uint32_t *third)
{
    if (count)
        *count = list->count;
    if (flags)
        *flags = list->flags;
    if (third)
        *third = list->third;
}

void ColumnList_getColumn(const ColumnList *list, int index, int32_t *width, int32_t *space)
{
    if (width)
        *width = list->columns[index].width;
    if (space)
        *space = list->columns[index].space;
}

int Style_equalColumnLists(const ColumnList *a, const ColumnList *b)
{
    if (a == b)
        return 1;
    if (!a || !b || a->count != b->count || a->flags != b->flags || a->third != b->third)
        return 0;
    // An empty list's spare pair lies outside count and is not compared.
    for (uint32_t i = 0; i < a->count; i++)
        if (a->columns[i].width != b->columns[i].width || a->columns[i].space != b->columns[i].space)
            return 0;
    return 1;
}

void Style_freeColumnList(ColumnList *list) { Pal_Mem_free(list); }

// The out pointer is written before the memory test, so a failure leaves it null here too. The
// record is not zeroed, so each of the five fields needs its own default.
int Marquee_create(Marquee **out)
{
    Marquee *m = (Marquee *)Pal_Mem_malloc(sizeof(Marquee));
    *out = m;
    if (!m)
        return 1;
    m->behaviour = MARQUEE_SCROLL;
    m->direction = MARQUEE_LEFT;
    m->amount = 6;
    m->delay = 85;
    m->loop = 0;
    return 0;
}

int Marquee_copy(Marquee **out, const Marquee *m)
{
    *out = nullptr;
    if (!m)
        return 8;
    Marquee *c = (Marquee *)Pal_Mem_malloc(sizeof(Marquee));
    if (!c)
        return 1;
    *c = *m;
    *out = c;
    return 0;
}

void Style_freeMarquee(Marquee *m) { Pal_Mem_free(m); }

void StyleValues_installPayloadOps(void)
{
    // Static, so the pointer handed over stays valid for the rest of the program.
    static const Edr_StylePayloadOps ops = {copyPayload, destroyPayload, equalPayload};
    Edr_Style_setPayloadOps(&ops);
}
