// A document's style sheets: its own document-origin sheet first, then the sheets agents add.
#include "edr_internal.h"
#include "pal_mem.h"

namespace {

int wakeOwner(void *owner)
{
    return Edr_Doc_wakeManager((Edr_Doc *)owner, nullptr);
}

} // namespace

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
    // Image URLs inside rules become preloaded resources only once the image module exists.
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
