// PDF object values: their blocks, release and deep copy, the name table and the slot pool.
#include "pdf_document.h"

#include "pal_mem.h"

#include <cstring>

namespace {

const char *const kKindNames[] = {"Null",  "Bool",       "Number_int", "Number_float", "String",
                                  "Name",  "Array",      "Dictionary", "Stream",       "Indirect",
                                  "UnResolved", "BROKEN", "InternalTag"};

uint32_t nameChain(const char *text)
{
    uint32_t h = 5381;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        h = h * 33 + *p;
    return (h * 2654435769u) >> 22;
}

void releaseDict(PdfDict *d, int deep)
{
    if (!d)
        return;
    for (int32_t i = 0; i < d->count; i++) {
        if (deep)
            Pal_Mem_free(const_cast<char *>(d->entries[i].key));
        PdfObject_release(&d->entries[i].value, deep);
    }
    Pal_Mem_free(d);
}

int copyDict(PdfDocument *doc, const PdfDict *src, PdfDict **out)
{
    *out = nullptr;
    if (!src)
        return 0;
    const int32_t cap = src->count > 0 ? src->count : 1;
    auto *d = static_cast<PdfDict *>(Pal_Mem_calloc(1, sizeof(PdfDict) + sizeof(PdfDictEntry) * (cap - 1)));
    if (!d)
        return PDF_NO_MEMORY;
    d->capacity = cap;
    for (int32_t i = 0; i < src->count; i++) {
        d->entries[i].key = Pdf_copyText(src->entries[i].key);
        if (!d->entries[i].key) {
            releaseDict(d, 1);
            return PDF_NO_MEMORY;
        }
        d->count = i + 1;
        const int e = Pdf_copyObject(doc, &d->entries[i].value, &src->entries[i].value, 1);
        if (e) {
            releaseDict(d, 1);
            return e;
        }
    }
    *out = d;
    return 0;
}

} // namespace

int PdfNames_create(PdfNameTable **out)
{
    *out = static_cast<PdfNameTable *>(Pal_Mem_calloc(1, sizeof(PdfNameTable)));
    return *out ? 0 : PDF_NO_MEMORY;
}

void PdfNames_destroy(PdfNameTable *table)
{
    if (!table)
        return;
    for (auto *&chain : table->chains) {
        while (chain) {
            PdfNameEntry *next = chain->next;
            Pal_Mem_free(chain);
            chain = next;
        }
    }
    Pal_Mem_free(table);
}

const char *PdfNames_intern(PdfNameTable *table, const char *text, size_t length)
{
    // The key is the text up to its first zero byte, as the names are compared.
    const size_t n = strnlen(text, length);
    char small[128];
    char *tmp = n < sizeof small ? small : static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (!tmp)
        return nullptr;
    memcpy(tmp, text, n);
    tmp[n] = 0;
    const uint32_t c = nameChain(tmp);
    PdfNameEntry *prev = nullptr;
    for (PdfNameEntry *e = table->chains[c]; e; prev = e, e = e->next) {
        if (strcmp(e->text, tmp) == 0) {
            if (prev) { // move to the front: names repeat in runs
                prev->next = e->next;
                e->next = table->chains[c];
                table->chains[c] = e;
            }
            if (tmp != small)
                Pal_Mem_free(tmp);
            return e->text;
        }
    }
    auto *e = static_cast<PdfNameEntry *>(Pal_Mem_malloc(sizeof(PdfNameEntry) + n));
    if (e) {
        memcpy(e->text, tmp, n + 1);
        e->next = table->chains[c];
        table->chains[c] = e;
    }
    if (tmp != small)
        Pal_Mem_free(tmp);
    return e ? e->text : nullptr;
}

char *Pdf_copyText(const char *text)
{
    const size_t n = strlen(text);
    char *c = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (c)
        memcpy(c, text, n + 1);
    return c;
}

int32_t Pdf_toInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

const char *PdfObject_kindName(const PdfObject *obj)
{
    if (!obj)
        return "Null";
    if (obj->kind == PDF_TAG + 1)
        return "Unknown"; // the kind number after the internal tag, which no object should carry
    if (obj->kind == PDF_KEYWORD)
        return "BROKEN";
    if (obj->kind < 0 || obj->kind > PDF_TAG)
        return "BROKEN";
    return kKindNames[obj->kind];
}

PdfObject *Pdf_allocObject(PdfDocument *doc)
{
    PdfObject *o;
    if (doc && doc->slotCount > 0)
        o = doc->slots[--doc->slotCount];
    else
        o = static_cast<PdfObject *>(Pal_Mem_malloc(sizeof(PdfObject)));
    if (o)
        memset(o, 0, sizeof *o);
    return o;
}

void Pdf_recycleObject(PdfDocument *doc, PdfObject *slot)
{
    if (!slot)
        return;
    if (doc && doc->slotCount < PDF_SLOT_POOL)
        doc->slots[doc->slotCount++] = slot;
    else
        Pal_Mem_free(slot);
}

void Pdf_emptySlotPool(PdfDocument *doc)
{
    while (doc->slotCount > 0)
        Pal_Mem_free(doc->slots[--doc->slotCount]);
}

void PdfObject_release(PdfObject *obj, int deep)
{
    if (!obj)
        return;
    switch (obj->kind) {
    case PDF_STRING:
    case PDF_UNRESOLVED:
        Pal_Mem_free(obj->v.p);
        break;
    case PDF_NAME:
        if (deep)
            Pal_Mem_free(obj->v.p);
        break;
    case PDF_ARRAY: {
        auto *a = static_cast<PdfArray *>(obj->v.p);
        if (a) {
            for (int32_t i = 0; i < a->count; i++)
                PdfObject_release(&a->items[i], deep);
            Pal_Mem_free(a);
        }
        break;
    }
    case PDF_DICT:
        releaseDict(static_cast<PdfDict *>(obj->v.p), deep);
        break;
    case PDF_STREAM: {
        auto *h = static_cast<PdfStreamHead *>(obj->v.p);
        if (h) {
            releaseDict(h->dict, deep);
            Pal_Mem_free(h);
        }
        break;
    }
    case PDF_TAG: {
        auto *t = static_cast<PdfTag *>(obj->v.p);
        if (t) {
            if (t->release)
                t->release(t->data);
            Pal_Mem_free(t);
        }
        break;
    }
    default:
        break;
    }
    obj->kind = PDF_NULL;
    obj->v.p = nullptr;
}

void Pdf_freeObject(PdfDocument *doc, PdfObject *obj)
{
    if (!obj)
        return;
    PdfObject_release(obj, 0);
    Pdf_recycleObject(doc, obj);
}

void Pdf_freeObjectCopy(PdfDocument *doc, PdfObject *obj)
{
    if (!obj)
        return;
    PdfObject_release(obj, 1);
    Pdf_recycleObject(doc, obj);
}

int PdfString_create(const uint8_t *bytes, size_t length, PdfString **out)
{
    *out = static_cast<PdfString *>(Pal_Mem_malloc(sizeof(PdfString) + length));
    if (!*out)
        return PDF_NO_MEMORY;
    (*out)->length = int32_t(length);
    if (length)
        memcpy((*out)->bytes, bytes, length);
    (*out)->bytes[length] = 0;
    return 0;
}

int Pdf_copyObject(PdfDocument *doc, PdfObject *dst, const PdfObject *srcIn, int withStreamData)
{
    PdfObject *src = const_cast<PdfObject *>(srcIn);
    memset(dst, 0, sizeof *dst);
    int e = Pdf_resolve(doc, &src);
    if (e)
        return e;
    if (!src)
        return 0;
    dst->kind = src->kind;
    switch (src->kind) {
    case PDF_NULL:
    case PDF_BOOL:
    case PDF_INT:
    case PDF_REAL:
    case PDF_KEYWORD:
        dst->v = src->v;
        return 0;
    case PDF_STRING: {
        auto *s = static_cast<PdfString *>(src->v.p);
        PdfString *c;
        if ((e = PdfString_create(s->bytes, size_t(s->length), &c)) != 0)
            break;
        dst->v.p = c;
        return 0;
    }
    case PDF_NAME:
        dst->v.p = Pdf_copyText(src->v.name);
        if (!dst->v.p)
            e = PDF_NO_MEMORY;
        break;
    case PDF_ARRAY: {
        auto *a = static_cast<PdfArray *>(src->v.p);
        dst->v.p = nullptr;
        if (!a)
            return 0;
        auto *c = static_cast<PdfArray *>(
            Pal_Mem_calloc(1, sizeof(PdfArray) + sizeof(PdfObject) * (a->count > 0 ? a->count - 1 : 0)));
        if (!c) {
            e = PDF_NO_MEMORY;
            break;
        }
        dst->v.p = c;
        for (int32_t i = 0; i < a->count && !e; i++) {
            e = Pdf_copyObject(doc, &c->items[i], &a->items[i], 1);
            c->count = i + 1;
        }
        break;
    }
    case PDF_DICT: {
        PdfDict *d;
        if ((e = copyDict(doc, static_cast<PdfDict *>(src->v.p), &d)) == 0)
            dst->v.p = d;
        break;
    }
    case PDF_STREAM: {
        auto *h = static_cast<PdfStreamHead *>(src->v.p);
        PdfDict *d = nullptr;
        dst->kind = PDF_DICT;
        if ((e = copyDict(doc, h->dict, &d)) != 0)
            break;
        dst->v.p = d;
        if (withStreamData) {
            PdfString *data = nullptr;
            if (Pdf_readStreamAsString(doc, src, &data) != 0) {
                // Unreadable data makes the copy Null; the copy itself succeeds.
                PdfObject_release(dst, 1);
                return 0;
            }
            PdfObject key{}, value{};
            value.kind = PDF_STRING;
            value.v.p = data;
            if ((e = PdfDict_reserve(reinterpret_cast<PdfDict **>(&dst->v.p), 1)) != 0) {
                Pal_Mem_free(data);
                break;
            }
            (void)key;
            auto *dd = static_cast<PdfDict *>(dst->v.p);
            dd->entries[dd->count].key = Pdf_copyText("StreamContents");
            if (!dd->entries[dd->count].key) {
                Pal_Mem_free(data);
                e = PDF_NO_MEMORY;
                break;
            }
            dd->entries[dd->count++].value = value;
        }
        return 0;
    }
    default:
        e = PDF_ERR_SYNTAX;
        break;
    }
    if (e)
        PdfObject_release(dst, 1);
    return e;
}

int Pdf_newCopy(PdfDocument *doc, PdfObject **out, const PdfObject *src, int withStreamData)
{
    *out = nullptr;
    if (!src)
        return 0;
    PdfObject *o = Pdf_allocObject(doc);
    if (!o)
        return PDF_NO_MEMORY;
    const int e = Pdf_copyObject(doc, o, src, withStreamData);
    if (e) {
        Pdf_recycleObject(doc, o);
        return e;
    }
    *out = o;
    return 0;
}

void PdfObject_swap(PdfObject *a, PdfObject *b)
{
    PdfObject t = *a;
    *a = *b;
    *b = t;
}

int PdfDict_create(PdfObject **out)
{
    *out = static_cast<PdfObject *>(Pal_Mem_calloc(1, sizeof(PdfObject)));
    if (!*out)
        return PDF_NO_MEMORY;
    (*out)->kind = PDF_DICT;
    return 0;
}

int PdfDict_reserve(PdfDict **cell, int32_t n)
{
    PdfDict *d = *cell;
    if (!d) {
        const int32_t cap = n >= 5 ? n : 4;
        d = static_cast<PdfDict *>(Pal_Mem_calloc(1, sizeof(PdfDict) + sizeof(PdfDictEntry) * (cap - 1)));
        if (!d)
            return PDF_NO_MEMORY;
        d->capacity = cap;
        *cell = d;
        return 0;
    }
    if (d->count + n <= d->capacity)
        return 0;
    int64_t cap = d->capacity > 0 ? d->capacity : 1;
    while (cap < int64_t(d->count) + n)
        cap *= 2;
    if (cap > 0x1000000)
        return PDF_NO_MEMORY;
    auto *g = static_cast<PdfDict *>(Pal_Mem_realloc(d, sizeof(PdfDict) + sizeof(PdfDictEntry) * size_t(cap - 1)));
    if (!g)
        return PDF_NO_MEMORY;
    g->capacity = int32_t(cap);
    *cell = g;
    return 0;
}

PdfDict *PdfObject_dictBlock(const PdfObject *obj)
{
    if (!obj)
        return nullptr;
    if (obj->kind == PDF_DICT)
        return static_cast<PdfDict *>(obj->v.p);
    if (obj->kind == PDF_STREAM && obj->v.p)
        return static_cast<PdfStreamHead *>(obj->v.p)->dict;
    return nullptr;
}

static PdfDict **dictCell(PdfObject *obj)
{
    if (obj->kind == PDF_DICT)
        return reinterpret_cast<PdfDict **>(&obj->v.p);
    if (obj->kind == PDF_STREAM && obj->v.p)
        return &static_cast<PdfStreamHead *>(obj->v.p)->dict;
    return nullptr;
}

PdfObject *PdfDict_find(PdfDict *dict, const char *key)
{
    if (!dict)
        return nullptr;
    for (int32_t i = 0; i < dict->count; i++)
        if (strcmp(dict->entries[i].key, key) == 0)
            return &dict->entries[i].value;
    return nullptr;
}

int PdfDict_add(PdfDocument *doc, PdfObject *dict, PdfObject *key, PdfObject *value)
{
    PdfDict **cell = dictCell(dict);
    int e = cell ? PdfDict_reserve(cell, 1) : PDF_ERR_SYNTAX;
    if (!e && key->kind != PDF_NAME)
        e = PDF_ERR_SYNTAX;
    if (e) {
        Pdf_freeObject(doc, key);
        Pdf_freeObject(doc, value);
        return e;
    }
    PdfDict *d = *cell;
    d->entries[d->count].key = key->v.name;
    d->entries[d->count].value = *value;
    d->count++;
    Pdf_recycleObject(doc, key);
    Pdf_recycleObject(doc, value);
    return 0;
}

static int addEntry(PdfDocument *doc, PdfObject *dict, const char *key, int copyKey, const PdfObject *value)
{
    PdfObject *target = dict;
    int e = Pdf_resolve(doc, &target);
    if (e)
        return e;
    PdfDict **cell = target ? dictCell(target) : nullptr;
    if (!cell)
        return PDF_ERR_SYNTAX;
    if ((e = PdfDict_reserve(cell, 1)) != 0)
        return e;
    const char *k = copyKey ? Pdf_copyText(key) : (doc ? PdfNames_intern(doc->names, key, strlen(key)) : nullptr);
    if (!k)
        return PDF_NO_MEMORY;
    PdfDict *d = *cell;
    d->entries[d->count].key = k;
    d->entries[d->count].value = *value;
    d->count++;
    return 0;
}

int PdfDict_addInt(PdfDocument *doc, PdfObject *dict, const char *key, int32_t value, int copyKey)
{
    PdfObject v{};
    v.kind = PDF_INT;
    v.v.i = value;
    return addEntry(doc, dict, key, copyKey, &v);
}

int PdfDict_addTag(PdfDocument *doc, PdfObject *dict, const char *key, PdfTagRelease release, void *data)
{
    auto *t = static_cast<PdfTag *>(Pal_Mem_malloc(sizeof(PdfTag)));
    if (!t)
        return PDF_NO_MEMORY;
    t->release = release;
    t->data = data;
    PdfObject v{};
    v.kind = PDF_TAG;
    v.v.p = t;
    const int e = addEntry(doc, dict, key, 0, &v);
    if (e)
        Pal_Mem_free(t); // the caller still owns the data
    return e;
}

int PdfDict_merge(PdfDocument *doc, PdfObject *targetIn, const PdfObject *sourceIn)
{
    PdfObject *target = targetIn, *source = const_cast<PdfObject *>(sourceIn);
    int e = Pdf_resolve(doc, &target);
    if (!e)
        e = Pdf_resolve(doc, &source);
    if (e)
        return e;
    if (!source || (source->kind != PDF_DICT && source->kind != PDF_STREAM))
        return PDF_ERR_SYNTAX;
    PdfDict *src = PdfObject_dictBlock(source);
    if (!src || src->count == 0)
        return 0;
    PdfDict **cell = target ? dictCell(target) : nullptr;
    if (!cell)
        return PDF_ERR_SYNTAX;
    PdfDict *copy;
    if ((e = copyDict(doc, src, &copy)) != 0)
        return e;
    if ((e = PdfDict_reserve(cell, copy->count)) != 0) {
        releaseDict(copy, 1);
        return e;
    }
    PdfDict *d = *cell;
    memcpy(&d->entries[d->count], copy->entries, sizeof(PdfDictEntry) * size_t(copy->count));
    d->count += copy->count;
    Pal_Mem_free(copy);
    return 0;
}

int PdfDict_mergeInto(PdfDocument *doc, PdfObject **holder, const PdfObject *sourceIn)
{
    PdfObject *source = const_cast<PdfObject *>(sourceIn);
    int e = Pdf_resolve(doc, &source);
    if (e)
        return e;
    if (!source || source->kind == PDF_NULL)
        return 0;
    PdfDict *src = PdfObject_dictBlock(source);
    if ((source->kind == PDF_DICT || source->kind == PDF_STREAM) && (!src || src->count == 0))
        return 0;
    if (!*holder && (e = PdfDict_create(holder)) != 0)
        return e;
    return PdfDict_merge(doc, *holder, source);
}

void PdfDict_shrink(PdfObject *dict)
{
    PdfDict **cell = dict ? dictCell(dict) : nullptr;
    if (!cell || !*cell || (*cell)->count == (*cell)->capacity || (*cell)->count == 0)
        return;
    auto *g = static_cast<PdfDict *>(
        Pal_Mem_realloc(*cell, sizeof(PdfDict) + sizeof(PdfDictEntry) * size_t((*cell)->count - 1)));
    if (g) {
        g->capacity = g->count;
        *cell = g;
    }
}
