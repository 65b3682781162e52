// Element collections and document queries.
#include "collection.h"

#include <cstring>

#include "atom.h"
#include "edr_doc.h"
#include "pal_mem.h"

namespace {

// COLLECTION_NO_DOCUMENT is the error Collection_addFilter returns; the ELEMENT_ values are
// compared directly with a group node's elementType, so both must use the same numbering.
enum {
    COLLECTION_NO_DOCUMENT = 1536,
    ELEMENT_BUTTON = 26, ELEMENT_FIELDSET = 45, ELEMENT_FORM = 47, ELEMENT_FRAME = 48, ELEMENT_IFRAME = 60,
    ELEMENT_IMAGE = 62, ELEMENT_IMG = 63, ELEMENT_INPUT = 64, ELEMENT_OPTION = 87, ELEMENT_SELECT = 96,
    ELEMENT_TEXTAREA = 107
};

// The elementType field is read for group nodes only; other node types give -1, which equals none
// of the ELEMENT_ values.
int elementOf(const Edr_Node *n) { return Edr_Node_getType(n) == EDR_NODE_GROUP ? n->u.group.elementType : -1; }

// The child filters can accept nodes that are not groups, and a frame filter's result may be such
// a node. With any of them in the chain fill has to look at every node; otherwise it can pass over
// non-groups without testing them.
bool needsAllNodes(const CollectionFilter *f)
{
    for (; f; f = f->next)
        if (f->type == FILTER_FRAME || f->type == FILTER_CHILD || f->type == FILTER_CHILD_ELEMENT)
            return true;
    return false;
}

// The frame node a frame element holds, for type 5 filters.
Edr_Node *frameChild(Edr_Node *n)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_FRAME)
            return c;
    // Without a frame node among the children the first child stands in; null only when n has no
    // children, which fill checks before it appends.
    return Edr_Node_getFirstChild(n);
}

bool hasFrameFilter(const CollectionFilter *f)
{
    for (; f; f = f->next)
        if (f->type == FILTER_FRAME)
            return true;
    return false;
}

// Drops the collected results when the document's change count has moved, or unconditionally with
// force. It has to run before fill under the same read lock, because fill resumes from the last
// stored node and that node must still have its place in the tree.
void refresh(ElementCollection *c, bool force)
{
    uint16_t now = Edr_Doc_getChangeCount(c->doc);
    if (!force && now == c->stamp)
        return;
    c->stamp = now;
    c->complete = -1;
    NodeList_clear(c->doc, &c->results);
    c->form = c->root && elementOf(c->root) == ELEMENT_FORM;
}

// Strict test: a node does not count as below itself.
bool isBelow(const Edr_Node *n, const Edr_Node *ancestor)
{
    for (const Edr_Node *p = n->parent; p; p = p->parent)
        if (p == ancestor)
            return true;
    return false;
}

// Collects until want results are there (the caller holds the read lock).
int fill(ElementCollection *c, uint32_t want)
{
    // A finished walk has nothing more to give, and enough results may be there from an earlier
    // call. With want UINT32_MAX the walk in practice runs to the end.
    if (c->complete >= 0 || c->results.count >= want)
        return 0;
    // A form's collection walks the whole document and picks out the controls below the form; any
    // other root limits the walk to its own subtree. The start node itself is never tested.
    Edr_Node *start = c->root && !c->form ? c->root : Edr_Doc_getRoot(c->doc);
    bool groupsOnly = !needsAllNodes(c->filters);
    bool frames = hasFrameFilter(c->filters);
    // No walk position is kept between calls. A later call walks from the start again and skips up
    // to and including the last result: with 1 result stored and want 3, testing begins at the
    // node after the one that gave entry 0.
    Edr_Node *last = c->results.count ? c->results.entries[c->results.count - 1] : nullptr;
    bool skipping = last != nullptr;
    // Pre-order below start, iteratively.
    Edr_Node *n = Edr_Node_getFirstChild(start);
    while (n) {
        bool counted = !(groupsOnly && Edr_Node_getType(n) != EDR_NODE_GROUP);
        if (counted) {
            Edr_Node *result = frames ? frameChild(n) : n;
            if (skipping) {
                // With a frame filter the stored result is the child, not the frame element, so
                // the element is recognised through its result.
                if (result == last || n == last)
                    skipping = false;
            } else {
                // Filter_match gets the form rather than the walk's start as root, so that the
                // child filters compare parents with the form.
                bool pass = c->form ? Filter_isFormControl(n) && isBelow(n, c->root) && Filter_match(c->root, c->filters, n)
                                    : Filter_match(c->root ? c->root : start, c->filters, n);
                if (pass && result) {
                    int rc = NodeList_append(c->doc, &c->results, result);
                    if (rc)
                        return rc;
                    // complete stays -1 here, even if this was the last match in the document;
                    // only a further call that runs off the end finds that out.
                    if (c->results.count >= want)
                        return 0;
                }
            }
        }
        // Children are visited even when the node itself was not counted, so groups below a
        // skipped node are still found.
        Edr_Node *next = Edr_Node_getFirstChild(n);
        if (!next) {
            // Climbs until an ancestor has a next sibling. Stopping at start keeps the walk from
            // leaving its subtree; next then stays null and the loop ends.
            for (Edr_Node *up = n; up && up != start && !next; up = up->parent)
                next = up->next;
        }
        n = next;
    }
    c->complete = (int32_t)c->results.count;
    return 0;
}

} // namespace

int Filter_isFormControl(const Edr_Node *e)
{
    switch (elementOf(e)) {
    case ELEMENT_BUTTON: case ELEMENT_FIELDSET: case ELEMENT_SELECT: case ELEMENT_TEXTAREA: case ELEMENT_INPUT:
        return 1;
    default:
        return 0;
    }
}

// The filters are joined by "and": the first that fails rejects the node, and an empty chain
// accepts any node. Their order in the chain does not change the outcome.
int Filter_match(Edr_Node *root, const CollectionFilter *f, Edr_Node *e)
{
    for (; f; f = f->next) {
        const Edr_GroupExt *ext = Edr_Node_getType(e) == EDR_NODE_GROUP ? e->u.group.ext : nullptr;
        int el = elementOf(e);
        bool ok;
        switch (f->type) {
        case FILTER_FORM_CONTROL: ok = Filter_isFormControl(e); break;
        case FILTER_IMAGE: ok = el == ELEMENT_IMAGE || el == ELEMENT_IMG; break;
        case FILTER_OPTION: ok = el == ELEMENT_OPTION; break;
        case FILTER_FRAME: ok = (el == ELEMENT_FRAME || el == ELEMENT_IFRAME) && Edr_Node_getFirstChild(e); break;
        case FILTER_CHILD: ok = e->parent == root; break;
        case FILTER_CHILD_ELEMENT: ok = e->parent == root && Edr_Node_getType(e) != EDR_NODE_TEXT; break;
        // Atom 0 means the node has no name, so it is ruled out before the comparison; the id
        // tests do the same.
        case FILTER_NAME: ok = ext && ext->nameAtom && ext->nameAtom == f->nameAtom; break;
        case FILTER_ID: ok = ext && ext->idAtom && ext->idAtom == f->idAtom; break;
        case FILTER_NAME_OR_ID:
            ok = ext && ((ext->nameAtom && ext->nameAtom == f->nameAtom) || (ext->idAtom && ext->idAtom == f->idAtom));
            break;
        case FILTER_HAS_ID: ok = ext && ext->idAtom; break;
        case FILTER_TAG: ok = el == f->nameAtom; break;
        default: ok = true; break;
        }
        if (!ok)
            return 0;
    }
    return 1;
}

void Filter_destroyChain(CollectionFilter *f)
{
    while (f) {
        CollectionFilter *next = f->next;
        Pal_Mem_free(f);
        f = next;
    }
}

// Puts a new filter at the head of the chain; when memory runs out the chain is left as it was.
// The text is only looked up, and the filter keeps atoms, not the text.
int Filter_fromText(Edr_Doc *doc, CollectionFilter **chain, int type, const char16_t *text)
{
    CollectionFilter *f = static_cast<CollectionFilter *>(Pal_Mem_calloc(1, sizeof *f));
    if (!f)
        return EDR_NO_MEMORY;
    f->type = type;
    size_t n = 0;
    while (text && text[n])
        n++;
    if (text && doc->atoms) {
        if (type == FILTER_NAME || type == FILTER_NAME_OR_ID || type == FILTER_TAG) {
            int a = Atom_lookupN(doc->atoms, text, n);
            f->nameAtom = a > 0 ? a : 0;
        }
        if (type == FILTER_ID || type == FILTER_NAME_OR_ID) {
            // Ids are looked up as written and with the "#" some agents intern them with.
            int a = Atom_lookupN(doc->atoms, text, n);
            // Room for the "#", the n characters and one spare. For "top" both "top" and "#top"
            // are looked up, and the second wins if it is interned. If this allocation fails the
            // plain atom is used and no error is reported.
            char16_t *hashed = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * (n + 2)));
            if (hashed) {
                hashed[0] = u'#';
                memcpy(hashed + 1, text, sizeof(char16_t) * n);
                int h = Atom_lookupN(doc->atoms, hashed, n + 1);
                Pal_Mem_free(hashed);
                if (h > 0)
                    a = h;
            }
            f->idAtom = a > 0 ? a : 0;
        }
    }
    if ((type == FILTER_NAME || type == FILTER_TAG) && !f->nameAtom)
        f->nameAtom = -1; /* no atom: nothing can match */
    if ((type == FILTER_ID) && !f->idAtom)
        f->idAtom = -1;
    // Each half gets its own -1, so a text known only as an id can still match by id.
    if (type == FILTER_NAME_OR_ID) {
        if (!f->nameAtom)
            f->nameAtom = -1;
        if (!f->idAtom)
            f->idAtom = -1;
    }
    f->next = *chain;
    *chain = f;
    return 0;
}

// The collection takes its own reference on root, given back in Collection_destroy. It starts with
// no filters and no results; nothing is walked until something is asked for.
int Collection_create(Edr_Doc *doc, Edr_Node *root, ElementCollection **out)
{
    *out = nullptr;
    ElementCollection *c = static_cast<ElementCollection *>(Pal_Mem_calloc(1, sizeof *c));
    if (!c)
        return EDR_NO_MEMORY;
    if (root) {
        Edr_Node *r = nullptr;
        int rc = Edr_Obj_addRef(doc, root, &r);
        if (rc) {
            Pal_Mem_free(c);
            return rc;
        }
    }
    c->doc = doc;
    c->root = root;
    NodeList_init(&c->results);
    c->complete = -1;
    c->stamp = Edr_Doc_getChangeCount(doc);
    c->form = root && elementOf(root) == ELEMENT_FORM;
    *out = c;
    return 0;
}

// Accepts null, which Collection_query relies on after handing its collection to the caller.
void Collection_destroy(ElementCollection *c)
{
    if (!c)
        return;
    NodeList_clear(c->doc, &c->results);
    if (c->root)
        Edr_Obj_release(c->doc, c->root);
    Filter_destroyChain(c->filters);
    Pal_Mem_free(c);
}

int Collection_addFilter(ElementCollection *c, int type, const char16_t *text)
{
    if (!c->doc)
        return COLLECTION_NO_DOCUMENT;
    Edr_readLock(c->doc);
    int rc = Filter_fromText(c->doc, &c->filters, type, text);
    // Forced, because the document has not changed but the results gathered under the old chain no
    // longer hold.
    refresh(c, true);
    Edr_readUnlock(c->doc);
    return rc;
}

// The count is exact only when the walk reached the end. With limit 2 and ten matches a fresh
// collection gives 2, while one that already holds 6 results gives 6. On an error the count stays
// -1.
int Collection_length(ElementCollection *c, int32_t *count, uint32_t limit)
{
    *count = -1;
    Edr_readLock(c->doc);
    refresh(c, false);
    int rc = fill(c, limit);
    if (!rc)
        *count = c->complete >= 0 ? c->complete : (int32_t)c->results.count;
    Edr_readUnlock(c->doc);
    return rc;
}

// A negative index or one past the end gives a null element and 0, not an error. An element handed
// out carries a reference that the caller must release.
int Collection_item(ElementCollection *c, int32_t index, Edr_Node **element)
{
    *element = nullptr;
    if (index < 0)
        return 0;
    Edr_readLock(c->doc);
    refresh(c, false);
    int rc = fill(c, (uint32_t)index + 1);
    if (!rc && (uint32_t)index < c->results.count) {
        rc = Edr_Node_addRefUnlessDeleted(c->doc, c->results.entries[index]);
        if (!rc)
            *element = c->results.entries[index];
    }
    Edr_readUnlock(c->doc);
    return rc;
}

int Collection_indexOf(ElementCollection *c, Edr_Node *element, int32_t *position)
{
    *position = -1;
    Edr_readLock(c->doc);
    refresh(c, false);
    int rc = 0;
    // The first pass searches what is already collected; only if the element is missing there is
    // the rest of the document walked, and the second pass searches the full list. An element not
    // in the collection leaves -1 with return value 0.
    for (int pass = 0; pass < 2 && *position < 0 && !rc; pass++) {
        for (uint32_t i = 0; i < c->results.count; i++)
            if (c->results.entries[i] == element) {
                *position = (int32_t)i;
                break;
            }
        if (*position < 0 && c->complete < 0)
            rc = fill(c, UINT32_MAX);
        else
            break;
    }
    Edr_readUnlock(c->doc);
    return rc;
}

int Collection_clone(ElementCollection *c, ElementCollection **copy)
{
    *copy = nullptr;
    ElementCollection *k = nullptr;
    int rc = Collection_create(c->doc, c->root, &k);
    if (rc)
        return rc;
    CollectionFilter **tail = &k->filters;
    for (const CollectionFilter *f = c->filters; f && !rc; f = f->next) {
        CollectionFilter *d = static_cast<CollectionFilter *>(Pal_Mem_malloc(sizeof *d));
        if (!d) {
            rc = EDR_NO_MEMORY;
            break;
        }
        *d = *f;
        // Cut off from the source chain before it is linked in, so that Collection_destroy on a
        // failure frees only the copies.
        d->next = nullptr;
        *tail = d;
        tail = &d->next;
    }
    if (!rc)
        rc = NodeList_copy(c->doc, &c->results, &k->results);
    if (rc) {
        Collection_destroy(k);
        return rc;
    }
    // The source's stamp goes with its results: if the document has changed since, the copy drops
    // them at its next use just as the source would.
    k->complete = c->complete;
    k->stamp = c->stamp;
    *copy = k;
    return 0;
}

// Works on a new collection with copies of c's filters plus the new one, so c keeps its own
// filters and results. The new collection holds its own root reference and can outlive c.
int Collection_query(ElementCollection *c, int type, const char16_t *text, int mode, Edr_Node **element,
                     ElementCollection **narrowed)
{
    *element = nullptr;
    if (narrowed)
        *narrowed = nullptr;
    ElementCollection *k = nullptr;
    int rc = Collection_create(c->doc, c->root, &k);
    if (rc)
        return rc;
    CollectionFilter **tail = &k->filters;
    for (const CollectionFilter *f = c->filters; f && !rc; f = f->next) {
        CollectionFilter *d = static_cast<CollectionFilter *>(Pal_Mem_malloc(sizeof *d));
        if (!d)
            rc = EDR_NO_MEMORY;
        else {
            *d = *f;
            d->next = nullptr;
            *tail = d;
            tail = &d->next;
        }
    }
    if (!rc)
        rc = Collection_addFilter(k, type, text);
    if (!rc) {
        if (mode == 0) {
            rc = Collection_item(k, 0, element);
        } else if (mode == 1) {
            if (narrowed) {
                *narrowed = k;
                // Ownership passes to the caller; the null keeps the destroy at the end from
                // freeing it.
                k = nullptr;
            }
        } else {
            int32_t n = 0;
            // Two results are enough to tell a single match from several, so the walk stops at the
            // second.
            rc = Collection_length(k, &n, 2);
            if (!rc && n == 1)
                rc = Collection_item(k, 0, element);
            else if (!rc && n > 1 && narrowed) {
                *narrowed = k;
                k = nullptr;
            }
        }
    }
    Collection_destroy(k);
    return rc;
}

// Runs the query on a temporary collection without filters, which can be destroyed at once since a
// narrowed collection shares nothing with it.
int Document_query(Edr_Doc *doc, Edr_Node *root, int type, const char16_t *text, int mode, Edr_Node **element,
                   ElementCollection **narrowed)
{
    ElementCollection *c = nullptr;
    int rc = Collection_create(doc, root, &c);
    if (rc)
        return rc;
    rc = Collection_query(c, type, text, mode, element, narrowed);
    Collection_destroy(c);
    return rc;
}
