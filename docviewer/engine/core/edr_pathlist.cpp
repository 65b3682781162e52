// Recorded path lists: the writer that appends one record per painted path and the reader that
// decodes them again.
#include "edr_pathlist.h"
#include "pal_mem.h"
#include "path.h"

#include <cstring>

namespace {

const uint32_t kNoColour = 0xFFFFFF;

bool dashed(uint32_t style)
{
    return ((style >> 3) & 3) == 3 || ((style >> 5) & 3) == 3;
}

// Style bits 0, 1-2, 3-4 and 5-6 as they sit in a flag word.
uint32_t styleFlags(uint32_t style)
{
    return ((style & 1u) << 5) | (((style >> 1) & 3u) << 6) | (((style >> 3) & 3u) << 9) | (((style >> 5) & 3u) << 11);
}

uint32_t styleFromFlags(uint32_t f)
{
    return ((f >> 5) & 1u) | (((f >> 6) & 3u) << 1) | (((f >> 9) & 3u) << 3) | (((f >> 11) & 3u) << 5);
}

} // namespace

void Edr_PathState_initDefault(Edr_PathState *s)
{
    memset(s, 0, sizeof *s);
    s->fill = 0xFF000000u;
    s->stroke = 0xFF000000u;
    s->width2 = 65536;
}

void Edr_PathList_init(Edr_PathList *list)
{
    memset(list, 0, sizeof *list);
    Edr_PathState_initDefault(&list->state);
}

void Edr_PathList_finalise(Edr_PathList *list)
{
    if (!list)
        return;
    Pal_Mem_free(list->words);
    list->words = nullptr;
    list->used = list->capacity = 0;
}

int Edr_PathList_append(Edr_PathList *list, const Path *path, const Edr_PathState *in)
{
    if (!list || !in)
        return EDR_NULL_ARGUMENT;
    if (!path || Path_isEmpty(path))
        return EDR_OK;
    const int32_t *pathWords = Path_getData(path);
    uint32_t wordCount = (uint32_t)Path_getDataSize(path);
    uint32_t elements = (uint32_t)path->count;

    Edr_PathState cur = list->state;
    uint32_t flags = 0;
    uint32_t values[8];
    int n = 0;
    if (in->fill != cur.fill) {
        flags |= EDR_PREC_FILL;
        values[n++] = in->fill;
        cur.fill = in->fill;
    }
    if (in->stroke != cur.stroke) {
        flags |= EDR_PREC_STROKE;
        values[n++] = in->stroke;
        cur.stroke = in->stroke;
    }
    if (cur.fill > kNoColour) {
        cur.fillRule = in->fillRule & 1u;
        if (cur.fillRule)
            flags |= EDR_PREC_EVEN_ODD;
    }
    if (cur.stroke > kNoColour) {
        cur.style = in->style & 0x7Fu;
        flags |= EDR_PREC_STROKED | styleFlags(cur.style);
        if (in->width != cur.width) {
            flags |= EDR_PREC_WIDTH;
            values[n++] = (uint32_t)in->width;
            cur.width = in->width;
        }
        if (((cur.style >> 1) & 3) == 0 && in->width2 != cur.width2) {
            flags |= EDR_PREC_WIDTH2;
            values[n++] = (uint32_t)in->width2;
            cur.width2 = in->width2;
        }
        if (dashed(cur.style)) {
            if (in->dash[1] != cur.dash[1]) {
                flags |= EDR_PREC_DASH2;
                values[n++] = (uint32_t)in->dash[1];
                cur.dash[1] = in->dash[1];
            }
            if (in->dash[0] != cur.dash[0]) {
                flags |= EDR_PREC_DASH1;
                values[n++] = (uint32_t)in->dash[0];
                cur.dash[0] = in->dash[0];
            }
        }
    }
    cur.last = 0;
    if (elements >= 1 && elements <= 255)
        flags |= elements << EDR_PREC_ELEMENTS_SHIFT;
    else
        values[n++] = elements;
    if (wordCount >= 1 && wordCount <= 511)
        flags |= wordCount << EDR_PREC_WORDS_SHIFT;
    else
        values[n++] = wordCount;

    size_t need = list->used + 2 + (size_t)n + wordCount;
    if (need > list->capacity) {
        size_t cap = list->capacity ? list->capacity : (size_t)EDR_PATHLIST_FIRST_CAPACITY;
        while (cap < need)
            cap *= 2;
        uint32_t *grown = (uint32_t *)Pal_Mem_realloc(list->words, cap * sizeof(uint32_t));
        if (!grown)
            return EDR_NO_MEMORY;
        list->words = grown;
        list->capacity = cap;
    }
    uint32_t *w = list->words + list->used;
    *w++ = flags;
    *w++ = 0;
    for (int i = 0; i < n; i++)
        *w++ = values[i];
    memcpy(w, pathWords, wordCount * sizeof(uint32_t));
    list->used = need;
    list->state = cur;
    return EDR_OK;
}

int Edr_PathList_readRecord(const uint32_t **position, const uint32_t *end, Edr_PathRecord *r, Edr_PathState *s)
{
    const uint32_t *p = *position;
    auto take = [&](uint32_t *out) {
        if (p >= end)
            return false;
        *out = *p++;
        return true;
    };
    uint32_t flags, reserved, v;
    if (!take(&flags) || !take(&reserved))
        return EDR_NO_MEMORY;
    if ((flags & EDR_PREC_FILL) && take(&v))
        s->fill = v;
    if ((flags & EDR_PREC_STROKE) && take(&v))
        s->stroke = v;
    if (s->fill > kNoColour)
        s->fillRule = (flags & EDR_PREC_EVEN_ODD) ? 1u : 0u;
    if (flags & EDR_PREC_STROKED) {
        s->style = styleFromFlags(flags);
        if ((flags & EDR_PREC_WIDTH) && take(&v))
            s->width = (int32_t)v;
        if ((flags & EDR_PREC_WIDTH2) && take(&v))
            s->width2 = (int32_t)v;
        if ((flags & EDR_PREC_DASH2) && take(&v))
            s->dash[1] = (int32_t)v;
        if ((flags & EDR_PREC_DASH1) && take(&v))
            s->dash[0] = (int32_t)v;
    }
    s->last = 0;
    uint32_t elements = (flags >> EDR_PREC_ELEMENTS_SHIFT) & 0xFFu;
    uint32_t words = flags >> EDR_PREC_WORDS_SHIFT;
    if (!elements && !take(&elements))
        return EDR_NO_MEMORY;
    if (!words && !take(&words))
        return EDR_NO_MEMORY;
    if (p > end || (size_t)(end - p) < words)
        return EDR_NO_MEMORY;
    r->flags = flags;
    r->reserved = reserved;
    r->elementCount = (int32_t)elements;
    r->path = reinterpret_cast<const int32_t *>(p);
    r->wordCount = (int32_t)words;
    *position = p + words;
    return EDR_OK;
}

int Edr_PathList_equal(const uint32_t *a, const uint32_t *b, size_t count)
{
    const uint32_t *pa = a, *pb = b, *ea = a + count, *eb = b + count;
    Edr_PathState sa, sb;
    Edr_PathState_initDefault(&sa);
    Edr_PathState_initDefault(&sb);
    while (pa < ea || pb < eb) {
        const uint32_t *ra = pa, *rb = pb;
        Edr_PathRecord x, y;
        if (Edr_PathList_readRecord(&pa, ea, &x, &sa) || Edr_PathList_readRecord(&pb, eb, &y, &sb))
            return 0;
        // Everything but the reserved word must match, word for word.
        if (pa - ra != pb - rb || ra[0] != rb[0] || memcmp(ra + 2, rb + 2, (size_t)(pa - ra - 2) * sizeof(uint32_t)))
            return 0;
    }
    return 1;
}
