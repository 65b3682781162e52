// Link targets, named elements and fragment rectangles.
#include "linktarget.h"

#include <cstring>

#include "atom.h"
#include "edr_doc.h"
#include "focus_highlight.h"
#include "layout.h"
#include "focus_items.h"
#include "edr_url.h"
#include "pal_mem.h"

namespace {

// The two element values are compared with a group's elementType in matchLeave. FRAME_TREE_MAX
// bounds how many documents one search can queue, the top-level one included.
enum { ELEMENT_FRAME = 48, ELEMENT_IFRAME = 60, FRAME_TREE_MAX = 64 };

// Neither entry has a document, so a copy of one owns nothing and Target_release returns at once
// for it.
const LinkTarget kStandard[2] = {{TARGET_NONE, nullptr, nullptr}, {TARGET_TOP, nullptr, nullptr}};

// Only the ASCII letters of s are folded, so word itself must be given in lower case: "_SELF"
// matches "_self". The lengths are compared first, which lets s go without a terminator.
bool sameWord(const char16_t *s, size_t n, const char *word)
{
    if (strlen(word) != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char16_t c = s[i] >= 'A' && s[i] <= 'Z' ? (char16_t)(s[i] + 32) : s[i];
        if (c != (char16_t)word[i])
            return false;
    }
    return true;
}

size_t lengthOf(const char16_t *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// What one search carries through the traversal. Comparing atoms spares a string comparison at
// every node; tag 0 accepts any element type.
struct Match {
    int nameAtom, idAtom, hashAtom;
    int32_t tag;
    Edr_Node *found;
};

int matchLeave(Edr_Node *node, int *stop, void *user)
{
    auto *m = static_cast<Match *>(user);
    const Edr_GroupExt *ext = node->u.group.ext;
    if (!ext || (m->tag && node->u.group.elementType != m->tag))
        return 0;
    // Zero means that the node has no such attribute, so it is ruled out before comparing. The
    // form with a leading '#' is tried against ids only, never against names.
    if ((ext->nameAtom && ext->nameAtom == m->nameAtom) ||
        (ext->idAtom && (ext->idAtom == m->idAtom || ext->idAtom == m->hashAtom))) {
        m->found = node;
        *stop = 1;
    }
    return 0;
}

// The documents shown in the frames of doc's tree, each with a user reference.
int subDocuments(Edr_Doc *doc, Edr_Doc **out, int max)
{
    int n = 0;
    // The lock is held over the whole walk, so each frame's document pointer is read and
    // referenced while the tree stands still.
    Edr_readLock(doc);
    struct Ctx {
        Edr_Doc **out;
        int *n, max;
    } c{out, &n, max};
    Edr_Node_traverse(
        [](Edr_Node *node, int *stop, int *, void *user) -> int {
            auto *cc = static_cast<Ctx *>(user);
            if (Edr_Node_getType(node) == EDR_NODE_FRAME && node->u.frame.doc && *cc->n < cc->max) {
                Edr_Doc *child = nullptr;
                // A document that no longer grants a reference is left out of the list, and the
                // walk goes on.
                Edr_Doc_tryAddRef(node->u.frame.doc, &child);
                if (child)
                    cc->out[(*cc->n)++] = child;
            }
            *stop = *cc->n >= cc->max;
            return 0;
        },
        nullptr, &c, 0, Edr_Doc_getRoot(doc));
    Edr_readUnlock(doc);
    return n;
}

} // namespace

LinkTarget *Target_init(LinkTarget *t)
{
    *t = kStandard[1];
    return t;
}

// Overwrites the fields without giving anything back: a target that holds a document goes through
// Target_release first.
void Target_clear(LinkTarget *t) { *t = kStandard[0]; }

const LinkTarget *Target_getStandard(int index) { return &kStandard[index]; }

int Target_isKind(const LinkTarget *t, int kind) { return t->kind == kind; }

// Two empty targets are equal whatever else they contain; otherwise document and node must both
// match, compared by pointer.
int Target_equals(const LinkTarget *a, const LinkTarget *b)
{
    if (a->kind != b->kind)
        return 0;
    return a->kind == TARGET_NONE || (a->document == b->document && a->node == b->node);
}

// What t held before is not released here.
void Target_set(LinkTarget *t, Edr_Doc *document, Edr_Node *node)
{
    t->kind = Edr_Doc_isRoot(document) ? TARGET_TOP : TARGET_FRAME;
    Edr_Doc_addHold(document);
    t->document = document;
    t->node = node;
}

// The copy gets its own hold and node reference, so both targets are released separately. If the
// document is no longer live, the destination becomes empty and the result is still 0; if the node
// reference fails, the destination is left as it was.
int Target_copy(const LinkTarget *source, LinkTarget *destination)
{
    if (!source->document) {
        destination->kind = source->kind;
        destination->node = source->node;
        destination->document = nullptr;
        return 0;
    }
    // The target has only a hold, so a user reference is taken for the time the node is worked on
    // and dropped again at the end.
    Edr_Doc *user = nullptr;
    Edr_Doc_tryAddRef(source->document, &user);
    if (!user) {
        Target_clear(destination);
        return 0;
    }
    Edr_Node *n = nullptr;
    int rc = Edr_Obj_addRef(user, source->node, &n);
    if (!rc) {
        Edr_Doc_addHold(user);
        destination->kind = source->kind;
        destination->document = user;
        destination->node = source->node;
    }
    Edr_Doc_release(user);
    return rc;
}

// The pointers stay in t afterwards, so the caller clears or overwrites it before using it again;
// a second call would give the same hold back twice.
void Target_release(LinkTarget *t)
{
    if (!t->document)
        return;
    Edr_Doc *user = nullptr;
    Edr_Doc_tryAddRef(t->document, &user);
    if (user) {
        Edr_Obj_release(user, t->node);
        Edr_Doc_release(user);
    }
    // The hold goes back even when the document was no longer live and the node could not be
    // released through it.
    Edr_Doc_releaseHold(t->document);
}

// On success the caller owns a user reference on the document and a reference on the node; on
// failure both results are null and nothing is owed.
int Target_getDocAndNode(const LinkTarget *t, Edr_Doc **document, Edr_Node **node)
{
    *document = nullptr;
    *node = nullptr;
    Edr_Doc *user = nullptr;
    if (t->document)
        Edr_Doc_tryAddRef(t->document, &user);
    if (!user)
        return EDR_NOT_LIVE;
    Edr_Node *n = nullptr;
    int rc = Edr_Obj_addRef(user, t->node, &n);
    if (rc) {
        Edr_Doc_release(user);
        return rc;
    }
    *document = user;
    *node = t->node;
    return 0;
}

int Target_fromSelf(Edr_Doc *document, LinkTarget *t)
{
    Edr_Doc *parent = Edr_Doc_getParent(document);
    if (!parent) {
        Target_init(t);
        return 0;
    }
    Edr_Node *host = Edr_Doc_getHostNode(document);
    int rc = EDR_NOT_LIVE;
    if (host) {
        // The host is the node in the parent that shows this document, and the target is the
        // element around it. The reference from this call passes to Target_set, so it is not
        // released here.
        Edr_Node *element = Edr_Obj_getParent(parent, host);
        if (element) {
            Target_set(t, parent, element);
            rc = 0;
        }
        Edr_Obj_release(parent, host);
    }
    Edr_Doc_release(parent);
    return rc;
}

int Target_fromName(Edr_Doc *document, const char16_t *name, size_t length, LinkTarget *t)
{
    if (sameWord(name, length, "_self"))
        return Target_fromSelf(document, t);
    if (sameWord(name, length, "_blank")) {
        *t = kStandard[1]; /* no new window exists: the top-level view */
        return 0;
    }
    if (sameWord(name, length, "_parent")) {
        Edr_Doc *parent = Edr_Doc_getParent(document);
        if (!parent) {
            *t = kStandard[1];
            return 0;
        }
        // The parent's own place is the target. With C in a frame of B and B in a frame of A,
        // "_parent" from C gives the element in A that shows B, while "_self" gives the one in B.
        int rc = Target_fromSelf(parent, t);
        Edr_Doc_release(parent);
        return rc;
    }
    if (sameWord(name, length, "_top")) {
        Edr_Doc *top = Edr_Doc_getOutermost(document);
        if (!top) {
            *t = kStandard[1];
            return 0;
        }
        int rc = Target_fromSelf(top, t);
        Edr_Doc_release(top);
        return rc;
    }
    // The whole tree is searched for a frame before any iframe is considered, so a deeply nested
    // frame wins over an iframe of the same name nearer the top.
    int rc = Target_findFrame(document, t, ELEMENT_FRAME, name, length);
    if (!rc && t->kind == TARGET_NONE)
        rc = Target_findFrame(document, t, ELEMENT_IFRAME, name, length);
    return rc;
}

int Target_fromLink(Edr_Doc *document, Edr_Node *link, LinkTarget *t)
{
    char16_t *name = nullptr;
    if (int rc = Edr_Obj_getTargetName(document, link, &name))
        return rc;
    if (!name) {
        // Reached only when the link names no target itself, so a "_blank" written on the link
        // still goes to Target_fromName and gives the top-level view.
        if (Edr_Doc_getBaseTarget(document, &name) != 0 || !name)
            return 1;
        if (sameWord(name, lengthOf(name), "_blank")) {
            // A page that sends its links to new windows keeps them in its own frame.
            Pal_Mem_free(name);
            // The replacement is a heap copy because name is freed below whichever way it was
            // obtained; sizeof includes the terminator, 6 units in all.
            static const char16_t kSelf[] = u"_self";
            name = static_cast<char16_t *>(Pal_Mem_malloc(sizeof kSelf));
            if (!name)
                return 1;
            memcpy(name, kSelf, sizeof kSelf);
        }
    }
    int rc = Target_fromName(document, name, lengthOf(name), t);
    Pal_Mem_free(name);
    if (!rc && t->kind == TARGET_NONE)
        Target_init(t);
    return rc;
}

// Finding nothing is not an error: the result is 0 and t stays TARGET_NONE, which the callers
// test.
int Target_findFrame(Edr_Doc *document, LinkTarget *t, int32_t tag, const char16_t *name, size_t length)
{
    Target_clear(t);
    Edr_Doc *top = Edr_Doc_getOutermost(document);
    if (!top)
        return 0;
    // Breadth over the frame tree: the top-level document, then the documents in its frames.
    Edr_Doc *queue[FRAME_TREE_MAX];
    int head = 0, tail = 0, rc = 0;
    queue[tail++] = top;
    // Each queued document carries a reference that is dropped as it leaves the queue. After a
    // match or an error the loop therefore runs on, only to release the rest.
    while (head < tail) {
        Edr_Doc *d = queue[head++];
        if (!rc && t->kind == TARGET_NONE) {
            Edr_Node *node = nullptr;
            rc = Doc_findNamedElement(d, &node, tag, name, length);
            if (!rc && node)
                Target_set(t, d, node);
            // With top holding two frames, tail goes from 1 to 3 and both are visited next. Once
            // 64 documents have been queued the room left is 0 and no more are added.
            if (!rc && !node)
                tail += subDocuments(d, queue + tail, FRAME_TREE_MAX - tail);
        }
        Edr_Doc_release(d);
    }
    return rc;
}

// A length of 0 means that name is terminated. Finding nothing returns 0 with *node null, so
// callers check both.
int Doc_findNamedElement(Edr_Doc *document, Edr_Node **node, int32_t tag, const char16_t *name, size_t length)
{
    if (node)
        *node = nullptr;
    if (!document || !name || !node)
        return 0;
    if (!length)
        length = lengthOf(name);
    Edr_readLock(document);
    Match m{0, 0, 0, tag, nullptr};
    if (document->atoms) {
        m.nameAtom = Atom_lookupN(document->atoms, name, length);
        m.idAtom = m.nameAtom;
        // Room for the '#', the name and a terminator. If the allocation fails, the search goes on
        // with the plain name alone.
        char16_t *hashed = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * (length + 2)));
        if (hashed) {
            hashed[0] = u'#';
            memcpy(hashed + 1, name, sizeof(char16_t) * length);
            hashed[length + 1] = 0;
            m.hashAtom = Atom_lookupN(document->atoms, hashed, length + 1);
            Pal_Mem_free(hashed);
        }
    }
    int rc = 0;
    // A string the document's atom table lacks cannot be on any node, so the traversal is skipped
    // when neither form is known.
    if (m.nameAtom > 0 || m.hashAtom > 0) {
        if (m.nameAtom <= 0)
            m.nameAtom = m.idAtom = -1;
        if (m.hashAtom <= 0)
            m.hashAtom = -1;
        Edr_Node_traverse(nullptr, matchLeave, &m, 1, Edr_Doc_getRoot(document));
        if (m.found) {
            // The reference is taken before the read lock is dropped, so the node cannot go away
            // between being found and being handed out.
            rc = Edr_Node_addRefUnlessDeleted(document, m.found);
            if (!rc)
                *node = m.found;
        }
    }
    Edr_readUnlock(document);
    return rc;
}

int Doc_getAnchorRect(Edr_Doc *document, const char16_t *name, Rect *rect)
{
    if (!document || !name || !rect)
        return EDR_NULL_ARGUMENT;
    *rect = Rect{0, 0, 0, 0};
    size_t n = lengthOf(name);
    Rect r;
    // An empty fragment or "top" gives the rectangle from the page's top left corner to its bottom
    // right, without looking for an element of that name.
    if (n == 0 || sameWord(name, n, "top")) {
        // In layout units: the view's 16.16 pixels stop at 32,767 pixels, and a long page's
        // bottom lies past them.
        // A deferred page counts all its blocks (FocusItems_pageRect lays out those not
        // reached yet); a page laid out whole gives the rectangle it has.
        int rc = FocusItems_pageRect(document, &r);
        if (!rc)
            *rect = Rect{0, r.y0, r.x1, 0};
        return rc;
    }
    Edr_Node *element = nullptr;
    int rc = Doc_findNamedElement(document, &element, 0, name, n);
    // An unknown name returns 0 with the rectangle left at zeros.
    if (rc || !element)
        return rc;
    // The element's box, else the first following element with one, else the nearest preceding.
    bool found = false;
    for (int pass = 0; pass < 2 && !found; pass++) {
        for (Edr_Node *cur = element; cur;) {
            // Layout units again, so that an anchor far down a long page keeps its place.
            const int got = Focus_getElementBounds(document, cur, &r);
            if (got) {
                Edr_Obj_release(document, element);
                return got;
            }
            if (r.x0 < r.x1 && r.y0 < r.y1) {
                found = true;
                break;
            }
            Edr_readLock(document);
            Edr_Node *next = nullptr;
            // Climbs until some level has a neighbour. The first pass takes the next sibling, so
            // the element's own descendants are passed over; the second takes the previous one.
            // Stopping at the root ends the pass.
            for (Edr_Node *up = cur; up && !next; up = up->parent) {
                if (up == Edr_Doc_getRoot(document))
                    break;
                if (pass == 0) {
                    next = up->next;
                } else if (up->parent) {
                    // The preceding sibling is found by walking from the parent's first child; the
                    // last one seen before up is the result, or null when up comes first.
                    for (Edr_Node *s = Edr_Node_getFirstChild(up->parent); s && s != up; s = s->next)
                        next = s;
                }
            }
            Edr_readUnlock(document);
            cur = next;
        }
    }
    if (found) {
        *rect = r;
        // Cuts off what sticks out past the page's left edge or above its top. As y grows upwards
        // from 0 at the top, a y1 of 300 becomes 0.
        if (rect->x0 < 0)
            rect->x0 = 0;
        if (rect->y1 > 0)
            rect->y1 = 0;
    }
    Edr_Obj_release(document, element);
    return 0;
}

// The caller owns *out and destroys it. Whatever the cause, a null result is reported as
// EDR_NO_MEMORY.
int Doc_resolveLinkUrl(Edr_Doc *doc, const Url *url, Url **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    if (!doc || !url)
        return EDR_NULL_ARGUMENT;
    Url *base = nullptr;
    Edr_Doc_getBaseUrl(doc, &base); /* none: a plain copy */
    *out = base ? Edr_Url_resolve(base, url) : Edr_Url_copy(url);
    Edr_Url_destroy(base);
    return *out ? 0 : EDR_NO_MEMORY;
}
