// The style-sheet list of a document.
#include "stylesheetlist.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "atom.h"
#include "computedstyle.h"
#include "edr_doc.h"
#include "pal_mem.h"

namespace {

// Documents find their list here; the document record itself belongs to the core.
std::mutex gListsLock;
// The list pointers are not counted. Destroying a list, or closing its last pass, takes its entry
// out before the memory is freed, so a lookup finds no freed list.
std::unordered_map<Edr_Doc *, StyleSheetList *> gLists;

// The sheet at i, null past the end, read under the lists' lock (an append may move the array).
Edr_StyleSheet *sheetAt(const StyleSheetList *list, size_t i)
{
    std::lock_guard<std::mutex> g(gListsLock);
    // The array has no stored length, only its closing null, so every slot up to i is tested
    // first. With two sheets and i = 5 the walk ends at k = 2 and never touches slot 5.
    for (size_t k = 0; k <= i; k++)
        if (!list->sheets || !list->sheets[k])
            return nullptr;
    return list->sheets[i];
}

size_t countSheets(const StyleSheetList *list)
{
    size_t n = 0;
    while (list->sheets && list->sheets[n])
        n++;
    return n;
}

void dropRuleIndex(StyleSheetList *list)
{
    if (list->ruleIndex && list->destroyRuleIndex)
        list->destroyRuleIndex(list->ruleIndex);
    list->ruleIndex = nullptr;
}

// The caller styles under the document's lock, so the atom table is read directly.
void lookupAtom(Edr_Doc *doc, int *atom, const char16_t *name, size_t length)
{
    if (!*atom) {
        int id = Atom_lookupN(doc->atoms, name, length);
        *atom = id > 0 ? id : 0;
    }
}

} // namespace

int StyleSheetList_create(Edr_Doc *doc, Edr_StyleValue **defaults, StyleSheetList **out)
{
    *out = nullptr;
    StyleSheetList *l = (StyleSheetList *)Pal_Mem_calloc(1, sizeof(StyleSheetList));
    if (!l)
        return 1;
    l->doc = doc;
    l->defaults = defaults;
    if (doc) {
        std::lock_guard<std::mutex> g(gListsLock);
        gLists[doc] = l;
    }
    *out = l;
    return 0;
}

void StyleSheetList_destroy(StyleSheetList *list)
{
    if (!list)
        return;
    if (list->doc) {
        std::lock_guard<std::mutex> g(gListsLock);
        auto it = gLists.find(list->doc);
        // A later StyleSheetList_create for the same document replaces the entry; the older list
        // must then leave the newer one registered.
        if (it != gLists.end() && it->second == list)
            gLists.erase(it);
    }
    dropRuleIndex(list);
    for (size_t i = 0; list->sheets && list->sheets[i]; i++)
        Edr_StyleSheet_release(list->sheets[i]);
    Pal_Mem_free(list->sheets);
    Pal_Mem_free(list->keyList);
    Pal_Mem_free(list->matched.items);
    Pal_Mem_free(list->slotMarks);
    Pal_Mem_free(list);
}

int StyleSheetList_append(StyleSheetList *list, Edr_StyleSheet *sheet)
{
    // Under the lists' lock: another pass may be reading the array (sheetAt).
    std::lock_guard<std::mutex> g(gListsLock);
    size_t n = countSheets(list);
    // One slot for the sheet and one for the closing null: with three sheets, five slots, the new
    // one at index 3 and the null at 4. The caller's reference passes to the list only on success;
    // on failure the list is unchanged.
    Edr_StyleSheet **grown = (Edr_StyleSheet **)Pal_Mem_realloc(list->sheets, (n + 2) * sizeof(Edr_StyleSheet *));
    if (!grown)
        return 1;
    grown[n] = sheet;
    grown[n + 1] = nullptr;
    list->sheets = grown;
    return 0;
}

Edr_StyleSheet *StyleSheetList_sheetAt(const StyleSheetList *list, size_t i) { return list ? sheetAt(list, i) : nullptr; }

Edr_StyleSheet **StyleSheetList_copySheets(const StyleSheetList *list, size_t most, size_t *count)
{
    std::lock_guard<std::mutex> g(gListsLock);
    size_t n = list ? countSheets(list) : 0;
    if (most && most < n)
        n = most;
    *count = n;
    Edr_StyleSheet **copy = (Edr_StyleSheet **)Pal_Mem_malloc((n + 1) * sizeof(Edr_StyleSheet *));
    if (!copy)
        return nullptr;
    for (size_t i = 0; i < n; i++)
        copy[i] = list->sheets[i];
    copy[n] = nullptr;
    return copy;
}

Edr_StyleSheet *StyleSheetList_first(StyleSheetList *list)
{
    if (!list || !list->sheets || !list->sheets[0])
        return nullptr;
    Edr_StyleSheet_addRef(list->sheets[0]);
    return list->sheets[0];
}

// Finds the sheet by its pointer from the start of the array. The last sheet meets the closing
// null at i + 1, so it gives null as an unknown sheet does. The caller's reference to the sheet
// passed in stays with the caller.
Edr_StyleSheet *StyleSheetList_next(StyleSheetList *list, Edr_StyleSheet *sheet)
{
    for (size_t i = 0; list && list->sheets && list->sheets[i]; i++)
        if (list->sheets[i] == sheet) {
            Edr_StyleSheet *next = list->sheets[i + 1];
            if (next)
                Edr_StyleSheet_addRef(next);
            return next;
        }
    return nullptr;
}

int StyleSheetList_countDocumentSheets(StyleSheetList *list)
{
    int n = 0;
    for (size_t i = 0; list && list->sheets && list->sheets[i]; i++)
        n += Edr_StyleSheet_isDocumentOrigin(list->sheets[i]) ? 1 : 0;
    return n;
}

Edr_StyleSheet *StyleSheetList_getDocumentSheet(StyleSheetList *list, int n)
{
    // The origin test comes first, so n counts down on document sheets alone. For built-in, user,
    // A, B and n = 1, A lowers n to 0 and B is returned; a negative n never enters the loop.
    for (size_t i = 0; n >= 0 && list && list->sheets && list->sheets[i]; i++)
        if (Edr_StyleSheet_isDocumentOrigin(list->sheets[i]) && n-- == 0) {
            Edr_StyleSheet_addRef(list->sheets[i]);
            return list->sheets[i];
        }
    return nullptr;
}

StyleSheetList *StyleSheetList_ofDocument(Edr_Doc *doc)
{
    std::lock_guard<std::mutex> g(gListsLock);
    auto it = gLists.find(doc);
    return it == gLists.end() ? nullptr : it->second;
}

namespace {

// Sheets are only ever added to a document, so the ones not yet in the list follow in order.
int appendNewSheets(Edr_Doc *doc, StyleSheetList *list)
{
    Edr_readLock(doc);
    int rc = 0;
    for (Edr_SheetEntry *e = doc->sheets; e && !rc; e = e->next) {
        size_t i = 0;
        Edr_StyleSheet *s = nullptr;
        while ((s = sheetAt(list, i)) != nullptr && s != e->sheet)
            i++;
        if (s)
            continue;
        // The list's own reference is taken before the append, since other passes can reach the
        // sheet as soon as it is in the array; a failed append gives it back.
        Edr_StyleSheet_addRef(e->sheet);
        rc = StyleSheetList_append(list, e->sheet);
        if (rc)
            Edr_StyleSheet_release(e->sheet); /* a new rule index is made once every sheet is locked */
    }
    Edr_readUnlock(doc);
    return rc;
}

} // namespace

int StyleSheetList_forDocument(Edr_Doc *doc, StyleSheetList **out)
{
    *out = nullptr;
    StyleSheetList *list = StyleSheetList_ofDocument(doc);
    if (!list) {
        Edr_StyleValue **defaults = Style_defaultTable();
        if (!defaults || StyleSheetList_create(doc, defaults, &list))
            return 1;
    }
    // The list is handed out even when this fails, so the caller can still destroy it; sheets
    // already appended stay and a later call goes on from there.
    int rc = appendNewSheets(doc, list);
    *out = list;
    return rc;
}

int StyleSheetList_openPass(Edr_Doc *doc, StyleSheetList **out)
{
    *out = nullptr;
    Edr_StyleValue **defaults = Style_defaultTable();
    StyleSheetList *list = nullptr;
    {
        // Found or made in one step, so two passes starting together share one list.
        std::lock_guard<std::mutex> g(gListsLock);
        auto it = gLists.find(doc);
        if (it != gLists.end()) {
            list = it->second;
        } else {
            // StyleSheetList_create cannot be used here: it takes the lists' lock, which is
            // already held. A missing default table matters only when a list has to be made.
            if (!defaults || !(list = (StyleSheetList *)Pal_Mem_calloc(1, sizeof(StyleSheetList))))
                return 1;
            list->doc = doc;
            list->defaults = defaults;
            list->madeByPass = 1;
            try {
                gLists[doc] = list;
            } catch (const std::bad_alloc &) {
                Pal_Mem_free(list);
                return 1;
            }
        }
        // Counted under the same lock as the lookup; otherwise the last closing pass could destroy
        // the list between the two.
        list->passes++;
    }
    *out = list;
    return appendNewSheets(doc, list);
}

void StyleSheetList_closePass(StyleSheetList *list)
{
    if (!list)
        return;
    {
        std::lock_guard<std::mutex> g(gListsLock);
        if (--list->passes > 0 || !list->madeByPass)
            return;
        // Removed from the map in the same locked section that brought the count to 0, so no new
        // pass can find a list about to be freed. With doc null, destroy skips its own map step.
        auto it = gLists.find(list->doc);
        if (it != gLists.end() && it->second == list)
            gLists.erase(it);
        list->doc = nullptr; /* no longer listed */
    }
    StyleSheetList_destroy(list);
}

StyleSheetList *StyleSheetList_lockAll(Edr_Doc *doc, uint32_t *changed)
{
    StyleSheetList *list = StyleSheetList_ofDocument(doc);
    if (!list)
        return nullptr;
    uint32_t bits = 0;
    size_t locked = 0;
    for (size_t i = 0; Edr_StyleSheet *s = sheetAt(list, i); i++, locked++) {
        Edr_StyleSheet_lock(s);
        bits |= (uint32_t)s->changed;
        // The bits are cleared only for a caller that receives them; with a null changed they stay
        // set, and the next lock drops the rule index again.
        if (changed)
            s->changed = 0;
    }
    // Sheets added since the index was built, or changed: it is rebuilt (every sheet is locked).
    if (bits || locked != list->indexedCount)
        dropRuleIndex(list);
    list->lockedCount = locked; /* a sheet added later is not unlocked by this pass */
    if (changed)
        *changed = bits;
    if (doc->atoms) {
        lookupAtom(doc, &list->bodyAtom, u"body", 4);
        lookupAtom(doc, &list->sectionAtom, u"hollosection", 12);
        lookupAtom(doc, &list->universalAtom, u"*", 1);
    }
    return list;
}

void StyleSheetList_unlockAll(Edr_Doc *doc)
{
    StyleSheetList *list = StyleSheetList_ofDocument(doc);
    if (!list)
        return;
    Pal_Mem_free(list->keyList);
    list->keyList = nullptr;
    list->keyCapacity = 0;
    Pal_Mem_free(list->matched.items);
    list->matched.items = nullptr;
    list->matched.count = list->matched.capacity = 0;
    // Read and cleared while the sheets are still locked. After the first unlock another pass may
    // lock and store its own count, which a later reset would wipe; the scratch buffers go before
    // the unlocking for the same reason.
    const size_t locked = list->lockedCount;
    list->lockedCount = 0;
    for (size_t i = 0; i < locked; i++)
        if (Edr_StyleSheet *s = sheetAt(list, i))
            Edr_StyleSheet_unlock(s);
}
