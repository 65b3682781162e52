#pragma once
// Finding the style rules an element satisfies. Styles are computed parent first, so selectors
// are matched left to right without looking back up the tree: a selector of several compounds
// travels down as a partial match in the styles on the way and is completed by the element that
// matches its last compound. Rules and partial matches are kept sorted by the atom of the
// compound still to be matched and found by bisection.
#include <cstdint>

#include "computedstyle.h"

enum {
    SELECTOR_CHILD = 100000,
    SELECTOR_SIBLING = 100001,

    STATE_FIRST_CHILD = 0x01,
    STATE_LINK = 0x08,
    STATE_VISITED = 0x10,

    ELEMENT_SIMPLE_KEYS = 8
};

// A partial match: the rule with its first word moved on to the component still to be matched
// (null once dead), sharing the rule's declarations.
typedef struct RuleRef {
    Edr_Rule rule;
    int32_t refs;
} RuleRef;

typedef struct RuleIndex {
    RuleRefList single; /* rules of one compound */
    RuleRefList multi;  /* rules of several */
} RuleIndex;

int RuleIndex_build(Edr_StyleSheet **sheets, RuleIndex **out);
void RuleIndex_destroy(RuleIndex *index);
void RuleIndex_sortByKey(RuleRefList *list);
int RuleRefList_init(RuleRefList *list, size_t n);
int RuleRefList_append(RuleRefList *list, RuleRefEntry pair);
void RuleRefList_sortBySpecificity(RuleRefList *list);
int RuleRefList_collect(intptr_t key, const int *keys, const RuleRefList *list, uint32_t state, RuleRefList *out);
void RuleRef_release(RuleRef *ref);
void RuleRefList_releaseRefs(RuleRefList *list);

// The element's keys (its tag, class and id atoms and their combinations, then "*") into the
// list's key list.
int Style_buildElementKeys(StyleSheetList *list, Edr_Doc *doc, Edr_Node *element);
uint32_t Style_elementState(const ComputedStyle *parent, Edr_Node *element);
int Style_collectMatchingRules(ComputedStyle *parent, const int *keys, uint32_t state, RuleIndex *index,
                               RuleRefList *out);
int Style_advancePartialMatches(ComputedStyle *style, ComputedStyle *parent, const int *keys, uint32_t state,
                                const RuleRefList *multi);
// Sets the entry of every slot the rule declares to 1.
void Rule_markProperties(const Edr_Rule *rule, uint8_t *slots);
