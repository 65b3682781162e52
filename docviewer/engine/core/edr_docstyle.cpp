// A document's style sheets: its own document-origin sheet first, then the sheets agents add.
#include "edr_internal.h"
#include "edr_url.h"
#include "engine.h"
#include "pal_mem.h"

namespace {

int wakeOwner(void *owner)
{
    return Edr_Doc_wakeManager((Edr_Doc *)owner, nullptr);
}

// The rules of a sheet that name a picture (background-image, list-style-image) without the slot
// that points at its resource yet; collected under the sheet's mutex, worked on without it, as
// loading a resource takes the document's lock.
int rulesNamingImages(Edr_StyleSheet *sheet, Edr_Rule ***out, size_t *count)
{
    *out = nullptr;
    *count = 0;
    size_t n = 0, cap = 0;
    Edr_Rule **list = nullptr;
    int rc = EDR_OK;
    Edr_StyleSheet_lock(sheet);
    for (Edr_Rule *r = sheet->first; r && !rc; r = r->next) {
        if (!Edr_Rule_findProperty(r, EDR_PROP_IMAGE) && !Edr_Rule_findProperty(r, EDR_PROP_IMAGE2))
            continue;
        if (n == cap) {
            cap = cap ? cap * 2 : 8;
            Edr_Rule **grown = (Edr_Rule **)Pal_Mem_realloc(list, cap * sizeof *list);
            if (!grown) {
                rc = EDR_NO_MEMORY;
                break;
            }
            list = grown;
        }
        list[n++] = r;
    }
    Edr_StyleSheet_unlock(sheet);
    if (rc) {
        Pal_Mem_free(list);
        return rc;
    }
    *out = list;
    *count = n;
    return EDR_OK;
}

} // namespace

int Edr_Doc_addImageResource(Edr_Doc *doc, const Url *url, int32_t *number)
{
    *number = 0;
    Engine_Context *ctx = doc->engine;
    if (ctx && ctx->resourceCheck && !ctx->resourceCheck(doc, url))
        return EDR_OK; /* the page may not open it: no picture */
    int32_t n = 0;
    Edr_Node *group = nullptr;
    int rc = Edr_Doc_getNumberedGroup(doc, &n, &group);
    if (rc)
        return rc;
    const int32_t params[5] = {96, 0, 0, 0, 0};
    rc = Edr_Obj_insertNewResource(doc, group, EDR_POS_LAST_CHILD, nullptr, url, params, 524u);
    Edr_Obj_release(doc, group);
    if (!rc)
        *number = n;
    return rc;
}

int Edr_Doc_findNumberedGroup(Edr_Doc *doc, int32_t number, Edr_Node **out)
{
    *out = nullptr;
    if (number <= 0)
        return EDR_OK;
    Edr_readLock(doc);
    Edr_NumberedGroup *g = doc->numberedGroups;
    while (g && g->number != number)
        g = g->next;
    if (g && Edr_Node_addRefUnlessDeleted(doc, g->group) == 0)
        *out = g->group;
    Edr_readUnlock(doc);
    return EDR_OK;
}

int Edr_Doc_preloadRuleImages(Edr_Doc *doc, Edr_Rule *rule, const Url *base, Edr_StyleSheet *sheet)
{
    static const int32_t from[2] = {EDR_PROP_IMAGE, EDR_PROP_IMAGE2};
    static const int32_t to[2] = {EDR_PROP_IMAGE_GROUP, EDR_PROP_IMAGE2_GROUP};
    for (int i = 0; i < 2; i++) {
        if (sheet)
            Edr_StyleSheet_lock(sheet);
        const Edr_StyleValue *v = Edr_Rule_findProperty(rule, from[i]);
        const bool done = Edr_Rule_findProperty(rule, to[i]) != nullptr; /* a sheet shared with another page */
        const int type = v ? v->type : -1;
        const uint16_t flags = v ? v->flags : 0;
        char16_t *text = type == EDR_STYLE_STRING ? Edr_Style_copyString(v) : nullptr;
        if (sheet)
            Edr_StyleSheet_unlock(sheet);
        if (!v || done || (type != 0 && type != EDR_STYLE_STRING))
            continue;
        if (type == EDR_STYLE_STRING && !text)
            return EDR_NO_MEMORY;
        int32_t number = 0;
        int rc = EDR_OK;
        if (text) {
            Url *relative = Edr_Url_fromString(text);
            Pal_Mem_free(text);
            if (!relative)
                continue; /* an address that does not parse names no picture; the sheet stays */
            Url *absolute = base ? Edr_Url_resolve(base, relative) : nullptr;
            rc = Edr_Doc_addImageResource(doc, absolute ? absolute : relative, &number);
            Edr_Url_destroy(absolute);
            Edr_Url_destroy(relative);
        }
        if (rc)
            return rc;
        Edr_StyleValue slot;
        Edr_Style_initInteger(&slot, to[i], number);
        slot.flags = flags;
        if (sheet)
            Edr_StyleSheet_lock(sheet);
        rc = Edr_Rule_appendProperty(rule, &slot);
        if (sheet)
            Edr_StyleSheet_unlock(sheet);
        if (rc)
            return rc;
    }
    return EDR_OK;
}

int Edr_Doc_preloadSheetImages(Edr_Doc *doc, Edr_StyleSheet *sheet)
{
    if (!doc->url || !Edr_configInt(doc->engine, "Core", "EnableImages", 1))
        return EDR_OK;
    Edr_Rule **rules = nullptr;
    size_t count = 0;
    int rc = rulesNamingImages(sheet, &rules, &count);
    if (rc || !count)
        return rc;
    Url *base = nullptr;
    if (sheet->url)
        base = Edr_Url_copy(sheet->url);
    else
        Edr_Doc_getBaseUrl(doc, &base);
    for (size_t i = 0; i < count && !rc; i++)
        rc = Edr_Doc_preloadRuleImages(doc, rules[i], base, sheet);
    Edr_Url_destroy(base);
    Pal_Mem_free(rules);
    return rc;
}

int Edr_Doc_stylesInit(Edr_Doc *) { return EDR_OK; }

void Edr_Doc_stylesFinal(Edr_Doc *doc)
{
    for (Edr_SheetEntry *e = doc->sheets; e;) {
        Edr_SheetEntry *next = e->next;
        Edr_StyleSheet_setChangeCallback(e->sheet, nullptr, nullptr);
        Edr_StyleSheet_release(e->sheet);
        Pal_Mem_free(e);
        e = next;
    }
    doc->sheets = nullptr;
}

int Edr_Doc_addStyleSheet(Edr_Doc *doc, Edr_StyleSheet *sheet)
{
    // The pictures the rules name start loading as the sheet comes in; a failure keeps it out.
    if (int rc = Edr_Doc_preloadSheetImages(doc, sheet))
        return rc;
    Edr_SheetEntry *e = (Edr_SheetEntry *)Pal_Mem_calloc(1, sizeof *e);
    if (!e)
        return EDR_NO_MEMORY;
    int rc = Edr_writeLock(doc);
    if (rc) {
        Pal_Mem_free(e);
        return rc;
    }
    Edr_StyleSheet_addRef(sheet);
    e->sheet = sheet;
    Edr_SheetEntry **link = &doc->sheets;
    while (*link)
        link = &(*link)->next;
    *link = e;
    Edr_writeUnlock(doc);
    Edr_StyleSheet_setChangeCallback(sheet, doc, wakeOwner);
    return Edr_Doc_wakeManager(doc, nullptr);
}

int Edr_Doc_getOwnStyleSheet(Edr_Doc *doc, Edr_StyleSheet **out)
{
    *out = nullptr;
    Edr_readLock(doc);
    Edr_StyleSheet *found = nullptr;
    for (Edr_SheetEntry *e = doc->sheets; e && !found; e = e->next)
        if (Edr_StyleSheet_isDocumentOrigin(e->sheet))
            found = e->sheet;
    if (found)
        Edr_StyleSheet_addRef(found);
    Edr_readUnlock(doc);
    if (found) {
        *out = found;
        return EDR_OK;
    }
    Edr_StyleSheet *sheet = nullptr;
    int rc = Edr_StyleSheet_create(doc->engine, EDR_ORIGIN_DOCUMENT, &sheet);
    if (!rc)
        rc = Edr_Doc_addStyleSheet(doc, sheet);
    if (rc) {
        Edr_StyleSheet_release(sheet);
        return rc;
    }
    *out = sheet;
    return EDR_OK;
}

int Edr_Doc_nextStyleSheet(Edr_Doc *doc, Edr_StyleSheet *sheet, Edr_StyleSheet **out)
{
    *out = nullptr;
    Edr_readLock(doc);
    Edr_SheetEntry *e = doc->sheets;
    if (sheet) {
        while (e && e->sheet != sheet)
            e = e->next;
        e = e ? e->next : nullptr;
    }
    if (e) {
        Edr_StyleSheet_addRef(e->sheet);
        *out = e->sheet;
    }
    Edr_readUnlock(doc);
    return EDR_OK;
}

int Edr_Doc_hasRuleFor(Edr_Doc *doc, intptr_t selector, int32_t property, int *out)
{
    *out = 0;
    Edr_readLock(doc);
    for (Edr_SheetEntry *e = doc->sheets; e && !*out; e = e->next) {
        Edr_StyleSheet_lock(e->sheet);
        for (Edr_Rule *r = e->sheet->first; r && !*out; r = r->next)
            if (Edr_Rule_firstSelectorValue(r) == selector && Edr_Rule_findProperty(r, property))
                *out = 1;
        Edr_StyleSheet_unlock(e->sheet);
    }
    Edr_readUnlock(doc);
    return EDR_OK;
}
