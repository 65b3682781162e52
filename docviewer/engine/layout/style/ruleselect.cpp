// Rule selection: the rule index, element keys, collecting the rules an element satisfies and
// carrying partial matches down to the element's descendants and its next sibling.
#include "ruleselect.h"

#include <climits>
#include <cstring>

#include "atom.h"
#include "edr_doc.h"
#include "pal_mem.h"

namespace {

// The atom still to be matched; dead references and rules without selectors sort first.
inline int64_t keyOf(const RuleRefEntry &e)
{
    // Only the first remaining component counts, so advancing a match to a later component changes
    // its place in a sorted list.
    const Edr_Selector *c = e.rule ? e.rule->selectors : nullptr;
    return c ? (int64_t)c->value : INT64_MIN;
}

// The component's object pointer field is read as an integer of state bits. Zero means no
// condition, and otherwise one shared bit with the element's state is enough to pass.
inline uint32_t maskOf(const Edr_Selector *c) { return (uint32_t)(uintptr_t)c->object; }
inline int maskPasses(const Edr_Selector *c, uint32_t state) { return !maskOf(c) || (maskOf(c) & state); }

int hasKey(const int *keys, intptr_t key)
{
    // The key array ends at its first 0 and may be null, which matches nothing.
    for (const int *k = keys; k && *k; k++)
        if (*k == key)
            return 1;
    return 0;
}

int isCombinator(intptr_t v) { return v == SELECTOR_CHILD || v == SELECTOR_SIBLING; }

// First entry whose key equals key, or count.
size_t lowerBound(const RuleRefList *list, int64_t key)
{
    // Needs a list sorted by RuleIndex_sortByKey. Callers walk on from the result while the key
    // stays equal, which visits the whole run of rules for one key.
    size_t lo = 0, hi = list->count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (keyOf(list->items[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int keyListAppend(StyleSheetList *list, size_t *n, int atom)
{
    // A failed lookup arrives here as 0 and is skipped without being an error, because 0 would end
    // the list early.
    if (atom <= 0)
        return 0;
    for (size_t i = 0; i < *n; i++)
        if (list->keyList[i] == atom)
            return 0; /* the same key twice would only find the same rules twice */
    // Room is needed for the new atom and for the terminating 0 after it, hence n + 2.
    if (*n + 2 > list->keyCapacity) {
        size_t cap = list->keyCapacity ? list->keyCapacity * 2 : 16;
        int *grown = (int *)Pal_Mem_realloc(list->keyList, cap * sizeof(int));
        if (!grown)
            return 1;
        list->keyList = grown;
        list->keyCapacity = cap;
    }
    list->keyList[(*n)++] = atom;
    list->keyList[*n] = 0;
    return 0;
}

// The id as the parser keys it ("#name"); ids interned without the mark are looked up with it.
int idKey(Edr_Doc *doc, int atom)
{
    if (!doc || !doc->atoms || atom <= 0)
        return atom;
    const char *n8 = nullptr;
    const char16_t *n16 = nullptr;
    size_t len = 0;
    Atom_getName(doc->atoms, atom, &n8, &n16, &len);
    int first = n16 ? n16[0] : (n8 ? (unsigned char)n8[0] : 0);
    if (len == 0 || first == '#')
        return atom;
    // The mark and the name must fit the 256-character buffer. A longer id yields 0, which the
    // caller leaves out of the keys.
    if (len > 254)
        return 0;
    char16_t buf[256];
    buf[0] = u'#';
    for (size_t i = 0; i < len; i++)
        buf[i + 1] = n16 ? n16[i] : (char16_t)(unsigned char)n8[i];
    return Atom_lookupN(doc->atoms, buf, len + 1);
}

// The parser orders a compound's classes by the atoms of their bare names (without the "."), so
// the element's classes are put in that order before their keys are joined.
void orderClassesAsParser(Edr_Doc *doc, int *classes, int count)
{
    if (count < 2 || !doc || !doc->atoms)
        return;
    int order[ELEMENT_SIMPLE_KEYS];
    for (int i = 0; i < count; i++) {
        const char *n8 = nullptr;
        const char16_t *n16 = nullptr;
        size_t len = 0;
        Atom_getName(doc->atoms, classes[i], &n8, &n16, &len);
        // Classes whose bare name is empty, too long or not an atom sort last, and keep their
        // relative order because the sort below moves an entry only past a strictly greater one.
        order[i] = INT_MAX;
        if (len > 1 && len <= 256) {
            char16_t buf[256];
            for (size_t k = 1; k < len; k++)
                buf[k - 1] = n16 ? n16[k] : (char16_t)(unsigned char)n8[k];
            int bare = Atom_lookupN(doc->atoms, buf, len - 1);
            if (bare > 0)
                order[i] = bare;
        }
    }
    for (int i = 1; i < count; i++)
        for (int j = i; j > 0 && order[j - 1] > order[j]; j--) {
            // Both arrays are swapped together, so order[j] keeps describing classes[j].
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
            t = classes[j];
            classes[j] = classes[j - 1];
            classes[j - 1] = t;
        }
}

RuleRef *newRef(const Edr_Rule *rule, Edr_Selector *at)
{
    RuleRef *r = (RuleRef *)Pal_Mem_malloc(sizeof(RuleRef));
    if (!r)
        return nullptr;
    // The rule is copied so that its selector pointer can move along the chain while the sheet's
    // own rule stays untouched. The components and the property list are still the sheet's, so the
    // sheet must outlive the reference.
    r->rule = *rule;
    r->rule.selectors = at;
    r->refs = 1;
    return r;
}

// Carries entry e at component n into the style's list, or the parent's list for a sibling step.
int advanceRef(const RuleRefEntry &e, Edr_Selector *n, RuleRefList *own, RuleRefList *parentList, int *parentChanged)
{
    RuleRef *ref;
    // An entry that does not move is shared by raising its count; one that moves needs its own
    // copy, since other lists may still wait at the old component. The cast back to RuleRef holds
    // only for entries of partial lists, never for those of the rule index.
    if (n == e.rule->selectors) {
        ref = (RuleRef *)e.rule;
        ref->refs++;
    } else if (!(ref = newRef(e.rule, n))) {
        return 1;
    }
    RuleRefList *to = own;
    // A rest that starts with the sibling combinator is of use to the element's next sibling,
    // which searches the parent's list and not this style's.
    if (n->value == SELECTOR_SIBLING) {
        to = parentList;
        *parentChanged = 1;
    }
    // On failure the reference just taken or created is given back, as no list holds it.
    if (RuleRefList_append(to, RuleRefEntry{&ref->rule, e.sequence})) {
        RuleRef_release(ref);
        return 1;
    }
    return 0;
}

// Drops the dead references a list has kept since its last sort.
void compactDead(RuleRefList *list)
{
    size_t w = 0;
    for (size_t i = 0; i < list->count; i++) {
        // Survivors move down in place and keep their order, so a sorted list stays sorted.
        if (!list->items[i].rule->selectors)
            RuleRef_release((RuleRef *)list->items[i].rule);
        else
            list->items[w++] = list->items[i];
    }
    list->count = w;
}

} // namespace

int RuleRefList_init(RuleRefList *list, size_t n)
{
    list->count = 0;
    list->capacity = n;
    list->items = n ? (RuleRefEntry *)Pal_Mem_calloc(n, sizeof(RuleRefEntry)) : nullptr;
    // An empty list needs no array, so a null pointer is a failure only when n is not 0.
    return n && !list->items ? 1 : 0;
}

int RuleRefList_append(RuleRefList *list, RuleRefEntry pair)
{
    if (list->count == list->capacity) {
        size_t cap = list->capacity ? list->capacity * 2 : 16;
        RuleRefEntry *grown = (RuleRefEntry *)Pal_Mem_realloc(list->items, cap * sizeof(RuleRefEntry));
        // The old array stays in the list when growing fails, so the list can still be released
        // normally.
        if (!grown)
            return 1;
        list->items = grown;
        list->capacity = cap;
    }
    list->items[list->count++] = pair;
    return 0;
}

void RuleIndex_sortByKey(RuleRefList *list)
{
    // An insertion sort that leaves entries with equal keys in their existing order. Dead entries
    // have the lowest key and gather at the front, where a search for an atom or combinator does
    // not reach them.
    for (size_t i = 1; i < list->count; i++) {
        RuleRefEntry e = list->items[i];
        size_t j = i;
        while (j > 0 && keyOf(list->items[j - 1]) > keyOf(e)) {
            list->items[j] = list->items[j - 1];
            j--;
        }
        list->items[j] = e;
    }
}

void RuleRefList_sortBySpecificity(RuleRefList *list)
{
    // Ascending order: the lowest specificity comes first, and equal specificity is settled by the
    // smaller sequence number.
    for (size_t i = 1; i < list->count; i++) {
        RuleRefEntry e = list->items[i];
        size_t j = i;
        while (j > 0) {
            const RuleRefEntry &p = list->items[j - 1];
            if (p.rule->specificity < e.rule->specificity ||
                (p.rule->specificity == e.rule->specificity && p.sequence <= e.sequence))
                break;
            list->items[j] = p;
            j--;
        }
        list->items[j] = e;
    }
}

int RuleIndex_build(Edr_StyleSheet **sheets, RuleIndex **out)
{
    *out = nullptr;
    // The first pass only counts, so both lists can be allocated at their exact size. The second
    // pass must skip and divide the rules by the same tests, because it stores entries without
    // checking the capacity.
    size_t nSingle = 0, nMulti = 0;
    for (size_t s = 0; sheets && sheets[s]; s++)
        for (Edr_Rule *r = sheets[s]->first; r; r = r->next) {
            if (!r->selectors)
                continue;
            (r->selectors->next ? nMulti : nSingle)++;
        }
    RuleIndex *index = (RuleIndex *)Pal_Mem_calloc(1, sizeof(RuleIndex));
    if (!index || RuleRefList_init(&index->single, nSingle) || RuleRefList_init(&index->multi, nMulti)) {
        RuleIndex_destroy(index);
        return 1;
    }
    for (size_t s = 0; sheets && sheets[s]; s++)
        for (Edr_Rule *r = sheets[s]->first; r; r = r->next) {
            if (!r->selectors)
                continue;
            RuleRefList *l = r->selectors->next ? &index->multi : &index->single;
            l->items[l->count] = RuleRefEntry{r, (int32_t)l->count};
            l->count++;
        }
    RuleIndex_sortByKey(&index->single);
    RuleIndex_sortByKey(&index->multi);
    *out = index;
    return 0;
}

void RuleIndex_destroy(RuleIndex *index)
{
    if (!index)
        return;
    // Only the arrays and the index are freed. The entries point at rules inside the style sheets,
    // which keep them.
    Pal_Mem_free(index->single.items);
    Pal_Mem_free(index->multi.items);
    Pal_Mem_free(index);
}

void RuleRef_release(RuleRef *ref)
{
    if (ref && --ref->refs <= 0)
        Pal_Mem_free(ref);
}

void RuleRefList_releaseRefs(RuleRefList *list)
{
    // Suitable only for partial lists, whose entries each hold a counted RuleRef. Index lists and
    // collected lists merely borrow their rules.
    for (size_t i = 0; i < list->count; i++)
        RuleRef_release((RuleRef *)list->items[i].rule);
    Pal_Mem_free(list->items);
    list->items = nullptr;
    list->count = list->capacity = 0;
}

int RuleRefList_collect(intptr_t key, const int *keys, const RuleRefList *list, uint32_t state, RuleRefList *out)
{
    for (size_t i = lowerBound(list, key); i < list->count && keyOf(list->items[i]) == key; i++) {
        const Edr_Selector *k = list->items[i].rule->selectors;
        const Edr_Selector *tested = k;
        // An entry with more than one component can complete here only as a combinator plus one
        // last compound. After "ul" has matched, "ul > li" waits as the child combinator and "li",
        // so it is found under the combinator and then needs "li" among the keys. A search with
        // null keys passes over such entries.
        if (k->next) {
            const Edr_Selector *n = k->next;
            if (!keys || !hasKey(keys, n->value) || n->next)
                continue;
            tested = n;
        }
        // The entry is appended without raising its count, so the result is valid only while the
        // source list keeps its reference.
        if (maskPasses(tested, state) && RuleRefList_append(out, list->items[i]))
            return 1;
    }
    return 0;
}

int Style_buildElementKeys(StyleSheetList *list, Edr_Doc *doc, Edr_Node *element)
{
    // The keys are written to the one array kept in the sheet list, so the next element's call
    // overwrites them. They must be used before that.
    size_t n = 0;
    if (list->keyList)
        list->keyList[0] = 0;
    if (keyListAppend(list, &n, INT_MAX)) /* makes the list exist even when empty */
        return 1;
    n = 0;
    list->keyList[0] = 0;
    const Edr_GroupData &g = element->u.group;
    int tag = g.elementType;
    if (tag && tag == list->bodyAtom)
        return 0; /* body itself takes no sheet rule: its section does */
    // A section answers to its own tag and then takes the body's atom as its tag, so rules such as
    // "body.x" apply to the section when it has that class.
    if (tag && tag == list->sectionAtom) {
        if (keyListAppend(list, &n, tag))
            return 1;
        tag = list->bodyAtom;
    }
    int simple[ELEMENT_SIMPLE_KEYS];
    int count = 0;
    if (tag > 0)
        simple[count++] = tag;
    // The tag stays in front of the classes and the id goes after them; only the classes in
    // between are put in order.
    int firstClass = count;
    for (const int32_t *c = g.classes; c && *c && count < ELEMENT_SIMPLE_KEYS; c++)
        simple[count++] = *c;
    orderClassesAsParser(doc, simple + firstClass, count - firstClass);
    if (g.ext && g.ext->idAtom && count < ELEMENT_SIMPLE_KEYS) {
        int id = idKey(doc, g.ext->idAtom);
        if (id > 0)
            simple[count++] = id;
    }
    // Each bit of mask picks one simple key, so all non-empty combinations are tried. A paragraph
    // with class a and id b gives p, .a, p.a, #b, p#b, .a#b and p.a#b: seven keys from three.
    for (unsigned mask = 1; mask < (1u << count); mask++) {
        int ids[ELEMENT_SIMPLE_KEYS + 1];
        int m = 0;
        for (int i = 0; i < count; i++)
            if (mask & (1u << i))
                ids[m++] = simple[i];
        ids[m] = 0;
        // A single key is its own atom. A combination is looked up as joined text, and when no
        // atom is found it is dropped by keyListAppend.
        int atom = m == 1 ? ids[0] : (doc && doc->atoms ? Atom_lookupJoined(doc->atoms, ids) : 0);
        if (keyListAppend(list, &n, atom))
            return 1;
    }
    return keyListAppend(list, &n, list->universalAtom);
}

uint32_t Style_elementState(const ComputedStyle *parent, Edr_Node *element)
{
    uint32_t state = 0;
    // The bit is read from the parent, so this must run before the parent is marked as having had
    // its first child.
    if (parent && (parent->flags & STYLE_FLAG_FIRST_CHILD_PENDING))
        state |= STATE_FIRST_CHILD;
    const Edr_GroupExt *ext = element->u.group.ext;
    if (ext && ext->link)
        state |= ext->linkFlag ? STATE_VISITED : STATE_LINK;
    return state;
}

int Style_collectMatchingRules(ComputedStyle *parent, const int *keys, uint32_t state, RuleIndex *index,
                               RuleRefList *out)
{
    // Only the count is reset, so the array can be reused from one element to the next.
    out->count = 0;
    for (const int *k = keys; k && *k; k++) {
        if (RuleRefList_collect(*k, nullptr, &index->single, state, out))
            return 1;
        // The parent's partial list supplies rules whose last compound is this key, such as the
        // "b" still open from "p b".
        if (parent && RuleRefList_collect(*k, nullptr, &parent->partial, state, out))
            return 1;
    }
    if (parent) {
        // Must run before Style_advancePartialMatches for the same element: that step kills the
        // sibling entries this one reads, and adds new ones meant for the next sibling.
        if (RuleRefList_collect(SELECTOR_CHILD, keys, &parent->partial, state, out) ||
            RuleRefList_collect(SELECTOR_SIBLING, keys, &parent->partial, state, out))
            return 1;
    }
    return 0;
}

int Style_advancePartialMatches(ComputedStyle *style, ComputedStyle *parent, const int *keys, uint32_t state,
                                const RuleRefList *multi)
{
    // Partial matches start only from rules with several components, so without such rules there
    // is nothing to carry. Otherwise parent must not be null.
    if (!multi || !multi->count)
        return 0;
    RuleRefList *pl = &parent->partial;
    int parentChanged = 0;
    // Dead references are not in any matched list by now: the collect step skips them.
    size_t before = pl->count;
    compactDead(pl);
    if (pl->count != before)
        parentChanged = 1;
    // The count is fixed before the loop because advanceRef may append to this same list, and
    // those additions are for the next sibling, not this element.
    size_t n = pl->count;
    for (size_t i = 0; i < n; i++) {
        // Copied by value, as an append to the parent's list may move its array.
        RuleRefEntry e = pl->items[i];
        Edr_Selector *k = e.rule->selectors;
        if (!k)
            continue;
        int rc = 0;
        if (!k->next) {
            // The last compound keeps waiting for deeper descendants whether or not this element
            // matched it, since "div p" applies to paragraphs at any depth.
            rc = advanceRef(e, k, &style->partial, pl, &parentChanged);
        } else if (isCombinator(k->value)) {
            Edr_Selector *x = k->next;
            // With "ul > li b", an li directly below the ul carries on with "b". An element that
            // fails the test carries nothing, because the combinator reaches no deeper, and a
            // compound that is last was already handled by the collect step.
            if (x && hasKey(keys, x->value) && maskPasses(x, state) && x->next)
                rc = advanceRef(e, x->next, &style->partial, pl, &parentChanged);
        } else if (hasKey(keys, k->value) && maskPasses(k, state)) {
            rc = advanceRef(e, k->next, &style->partial, pl, &parentChanged);
        } else {
            // A descendant compound this element does not satisfy stays open for the elements
            // below it.
            rc = advanceRef(e, k, &style->partial, pl, &parentChanged);
        }
        if (rc)
            return 1;
        if (k->value == SELECTOR_SIBLING) {
            // The entry is emptied rather than removed, since the list collected for this element
            // may still point at its rule. The memory goes when the next sibling compacts the
            // list. With "a + b + c", the rest "+ c" has already been appended as a separate
            // entry.
            pl->items[i].rule->selectors = nullptr; /* only the very next sibling may use it */
            parentChanged = 1;
        }
    }
    // The style works on its own copy, so keys it starts are seen by its descendants but not by
    // its siblings.
    memcpy(style->startedKeys, parent->startedKeys, sizeof style->startedKeys);
    style->startedCount = parent->startedCount;
    for (const int *kp = keys; kp && *kp; kp++) {
        int k = *kp;
        int started = 0;
        for (int j = 0; j < parent->startedCount; j++)
            if (parent->startedKeys[j] == k)
                started = 1;
        if (started)
            continue;
        int found = 0;
        for (size_t i = lowerBound(multi, k); i < multi->count && keyOf(multi->items[i]) == k; i++) {
            const RuleRefEntry &e = multi->items[i];
            // The index's multi list holds only rules with at least two components, so next is
            // never null.
            Edr_Selector *next = e.rule->selectors->next;
            RuleRef *ref = newRef(e.rule, next);
            if (!ref)
                return 1;
            RuleRefList *to = &style->partial;
            if (next->value == SELECTOR_SIBLING) {
                to = pl;
                parentChanged = 1;
            }
            if (RuleRefList_append(to, RuleRefEntry{&ref->rule, e.sequence})) {
                RuleRef_release(ref);
                return 1;
            }
            found = 1;
        }
        // When the array is full the key is not recorded, and a descendant with the same key
        // starts its rules again. That adds duplicate entries but loses no match.
        if (found && style->startedCount < STYLE_STARTED_KEYS)
            style->startedKeys[style->startedCount++] = k;
    }
    // Later lookups use a binary search, so both lists have to be in key order again before the
    // next child or sibling is matched.
    if (parentChanged)
        RuleIndex_sortByKey(pl);
    RuleIndex_sortByKey(&style->partial);
    return 0;
}

void Rule_markProperties(const Edr_Rule *rule, uint8_t *slots)
{
    // Marks are only set, never cleared, so calls for several rules add up in one array. The
    // caller supplies STYLE_SLOT_COUNT bytes, and properties outside 1 to STYLE_SLOT_COUNT - 1 are
    // ignored.
    for (const Edr_PropNode *p = rule ? rule->first : nullptr; p; p = p->next)
        if (p->value.property > 0 && p->value.property < STYLE_SLOT_COUNT)
            slots[p->value.property] = 1;
}
