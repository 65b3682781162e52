#pragma once
// Every document's ordered style sheets (built-in, user, then the document's own, as they were
// added) with what the cascade caches per document. A styling pass holds every sheet's mutex
// between StyleSheetList_lockAll and StyleSheetList_unlockAll.
#include <cstddef>
#include <cstdint>

#include "edr_style.h"

enum { STYLE_SLOT_COUNT = 154 };

// A rule (or a partial match of one, whose first word is the rule's current component) with its
// place in the order the rules were taken from the sheets.
typedef struct RuleRefEntry {
    Edr_Rule *rule;
    int32_t sequence;
} RuleRefEntry;

typedef struct RuleRefList {
    RuleRefEntry *items;
    size_t count;
    size_t capacity;
} RuleRefList;

typedef struct StyleSheetList {
    Edr_Doc *doc;                   /* not counted */
    Edr_StyleSheet **sheets;        /* null-terminated, one reference each; null while empty */
    void *ruleIndex;                /* built by rule selection on demand */
    void (*destroyRuleIndex)(void *index);
    Edr_StyleValue **defaults;      /* the engine's 154 default values */
    int bodyAtom;                   /* "body", 0 until the document knows the name */
    int sectionAtom;                /* "hollosection" */
    int universalAtom;              /* "*" */
    int *keyList;                   /* element keys of the cascade, null-terminated */
    RuleRefList matched;
    uint8_t *slotMarks;             /* one byte per style slot */
    size_t keyCapacity;             /* of keyList */
    int32_t mediumFontSize;         /* the root's and "medium"'s size; 0: the built-in 10923 */
    int32_t passes;                 /* layout passes holding the list (StyleSheetList_openPass) */
    int madeByPass;                 /* made by a pass: the last pass to close destroys it */
    size_t indexedCount;            /* sheets the rule index was built from; more: rebuilt at the next lock */
    size_t lockedCount;             /* sheets the holding pass locked (StyleSheetList_lockAll) */
} StyleSheetList;

int StyleSheetList_create(Edr_Doc *doc, Edr_StyleValue **defaults, StyleSheetList **out);
void StyleSheetList_destroy(StyleSheetList *list);
int StyleSheetList_append(StyleSheetList *list, Edr_StyleSheet *sheet);
Edr_StyleSheet *StyleSheetList_first(StyleSheetList *list);
Edr_StyleSheet *StyleSheetList_next(StyleSheetList *list, Edr_StyleSheet *sheet);
int StyleSheetList_countDocumentSheets(StyleSheetList *list);
Edr_StyleSheet *StyleSheetList_getDocumentSheet(StyleSheetList *list, int n);
StyleSheetList *StyleSheetList_lockAll(Edr_Doc *doc, uint32_t *changed);
void StyleSheetList_unlockAll(Edr_Doc *doc);
// The document's list, as lockAll finds it.
StyleSheetList *StyleSheetList_ofDocument(Edr_Doc *doc);
// The document's list, made with the engine's default values when it has none yet, with every
// sheet the document holds appended in the document's order. 0 or 1. The maker destroys it
// (StyleSheetList_destroy) before the document goes.
int StyleSheetList_forDocument(Edr_Doc *doc, StyleSheetList **out);
// The same for a layout pass: passes on one document (a frame's, laid out from its parent's pass
// and on its own) share the list, and one made for a pass lives until the last of them closes.
// The sheet at i (null past the end) and a copy of the first most sheets of the array (all for 0;
// null-terminated, no references taken, their number in count; Pal_Mem_free it; null without
// memory), read under the lists' lock: another pass opening on the document may append a sheet,
// which moves the array.
Edr_StyleSheet *StyleSheetList_sheetAt(const StyleSheetList *list, size_t i);
Edr_StyleSheet **StyleSheetList_copySheets(const StyleSheetList *list, size_t most, size_t *count);
int StyleSheetList_openPass(Edr_Doc *doc, StyleSheetList **out);
void StyleSheetList_closePass(StyleSheetList *list);
