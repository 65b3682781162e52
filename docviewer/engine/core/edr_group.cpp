// Group properties: element type and kind, class lists, the three property rules, attributes,
// links, names, free text and event handlers; and text payloads.
#include "edr_internal.h"
#include "edr_url.h"
#include "edr_events.h"
#include "engine.h"
#include "pal_mem.h"
#include "ustring.h"
#include "geom_fixed.h"

#include <cstring>

namespace {

// Write lock on a live group; the caller unlocks. 0 or the failure (lock already released).
int lockGroupForWrite(Edr_Doc *doc, Edr_Node *node)
{
    // Null arguments are refused before locking, so this failure never touches the document's
    // lock.
    if (!doc || !node)
        return EDR_NULL_ARGUMENT;
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    // Type and reference count are read only once the lock is held, so neither can change under
    // another writer between the test and the caller's edit. A group whose count is 0 is refused
    // with EDR_NOT_LIVE.
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        rc = EDR_NOT_GROUP;
    else if (Edr_Node_refCount(node) == 0)
        rc = EDR_NOT_LIVE;
    if (rc)
        Edr_writeUnlock(doc);
    return rc;
}

// Read counterpart of lockGroupForWrite: on EDR_OK the caller holds the read lock and must release
// it, on any other result no lock is held. It does not test the reference count, so a group
// without references can still be read.
int lockGroupForRead(Edr_Doc *doc, Edr_Node *node)
{
    if (!doc || !node)
        return EDR_NULL_ARGUMENT;
    Edr_readLock(doc);
    if (Edr_Node_getType(node) != EDR_NODE_GROUP) {
        Edr_readUnlock(doc);
        return EDR_NOT_GROUP;
    }
    return EDR_OK;
}

// Last step of a successful setter. It must be entered with the write lock held and gives that
// lock back, so callers must not unlock again. The flag is set under the lock; the manager is
// woken only after the release.
void changedAndWake(Edr_Doc *doc, Edr_Node *node)
{
    Edr_Node_setFlags(node, EDR_FLAG_CHANGED);
    Edr_writeUnlock(doc);
    Edr_Doc_wakeManager(doc, nullptr);
}

// Class lists are arrays of atoms ended by 0. A null list counts as empty, and the terminator is
// not counted.
size_t classCount(const int32_t *classes)
{
    size_t n = 0;
    while (classes && classes[n])
        n++;
    return n;
}

// Puts atom into a list kept in ascending order by building a new array. With {3, 7, 0} and atom
// 5, n is 2, four slots are allocated and the result is {3, 5, 7, 0}. A duplicate is kept and
// lands after its equals. When memory runs out the old list is left as it was.
int insertClass(int32_t **list, int32_t atom)
{
    size_t n = classCount(*list);
    int32_t *grown = (int32_t *)Pal_Mem_malloc(sizeof(int32_t) * (n + 2));
    if (!grown)
        return EDR_NO_MEMORY;
    size_t i = 0, j = 0;
    while (i < n && (*list)[i] <= atom)
        grown[j++] = (*list)[i++];
    grown[j++] = atom;
    while (i < n)
        grown[j++] = (*list)[i++];
    grown[j] = 0;
    // The old array is freed only after its entries have been copied; on the first insertion it is
    // still null.
    Pal_Mem_free(*list);
    *list = grown;
    return EDR_OK;
}

bool isSpace(char16_t c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }

} // namespace

int Edr_Obj_setElementType(Edr_Doc *doc, Edr_Node *node, int32_t type)
{
    int rc = lockGroupForWrite(doc, node);
    if (rc)
        return rc;
    node->u.group.elementType = type;
    changedAndWake(doc, node);
    return EDR_OK;
}

int Edr_Obj_getElementType(Edr_Doc *doc, Edr_Node *node, int32_t *out)
{
    int rc = lockGroupForRead(doc, node);
    if (rc)
        return rc;
    *out = node->u.group.elementType;
    Edr_readUnlock(doc);
    return EDR_OK;
}

// Stores the kind in the node's flag bits and the object beside it. The pointer is kept as given:
// nothing is copied, and an earlier object is overwritten without being freed.
int Edr_Obj_setGroupKind(Edr_Doc *doc, Edr_Node *node, int kind, void *object)
{
    int rc = lockGroupForWrite(doc, node);
    if (rc)
        return rc;
    // Masking to four bits keeps a larger kind from spilling into the neighbouring flags.
    Edr_Node_putFlags(node, EDR_FLAG_KIND_MASK, ((uint32_t)kind & 0xF) << EDR_FLAG_KIND_SHIFT);
    // Form-control widgets and form records belong to the form module; here the object is kept.
    node->u.group.object = (kind == 1 || kind == 2 || kind == 4) ? object : nullptr;
    changedAndWake(doc, node);
    return EDR_OK;
}

int Edr_Obj_clearGroupKind(Edr_Doc *doc, Edr_Node *node) { return Edr_Obj_setGroupKind(doc, node, 0, nullptr); }

// object may be null when only the kind is wanted. For kind 2 the setter keeps an object, but this
// getter answers null for it.
int Edr_Obj_getGroupKind(Edr_Doc *doc, Edr_Node *node, int *kind, void **object)
{
    int rc = lockGroupForRead(doc, node);
    if (rc)
        return rc;
    *kind = Edr_Node_getGroupKind(node);
    if (object)
        *object = (*kind == 1 || *kind == 4) ? node->u.group.object : nullptr;
    Edr_readUnlock(doc);
    return EDR_OK;
}

int Edr_Obj_addStyleClass(Edr_Doc *doc, Edr_Node *node, int32_t atom)
{
    // Atom 0 ends a class list, so it cannot be stored as a class. It is ignored with EDR_OK
    // before doc and node are even looked at.
    if (atom == 0)
        return EDR_OK;
    int rc = lockGroupForWrite(doc, node);
    if (rc)
        return rc;
    rc = insertClass(&node->u.group.classes, atom);
    if (rc) {
        Edr_writeUnlock(doc);
        return rc;
    }
    changedAndWake(doc, node);
    return EDR_OK;
}

// Replaces the whole class list with the tokens of a class attribute. "b  a" interns ".b" and
// ".a", and the list is then ordered by atom number, not by position in the text. Empty or blank
// text leaves list null, which clears the group's classes.
int Edr_Obj_setClassAttribute(Edr_Doc *doc, Edr_Node *node, const char16_t *text, size_t length)
{
    // Intern every token first: interning takes the write lock itself.
    int32_t *list = nullptr;
    int rc = EDR_OK;
    size_t i = 0;
    while (!rc && i < length) {
        while (i < length && isSpace(text[i]))
            i++;
        size_t start = i;
        while (i < length && !isSpace(text[i]))
            i++;
        // Only trailing white space was left, so there is no further token.
        if (i == start)
            break;
        // Room for the token plus a leading dot and a terminator: "ab" needs four units.
        char16_t *dotted = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (i - start + 2));
        if (!dotted) {
            rc = EDR_NO_MEMORY;
            break;
        }
        dotted[0] = u'.';
        memcpy(dotted + 1, text + start, sizeof(char16_t) * (i - start));
        dotted[i - start + 1] = 0;
        int atom = 0;
        // The length passed counts the dot but not the terminator.
        rc = Edr_Doc_internName(doc, dotted, i - start + 1, &atom);
        Pal_Mem_free(dotted);
        if (!rc)
            rc = insertClass(&list, atom);
    }
    // Up to this point list belongs to this call alone, so the group is locked just for the swap,
    // and every failure path can drop the new list without touching the node.
    if (!rc)
        rc = lockGroupForWrite(doc, node);
    if (rc) {
        Pal_Mem_free(list); /* the old list stays */
        return rc;
    }
    Pal_Mem_free(node->u.group.classes);
    node->u.group.classes = list;
    changedAndWake(doc, node);
    return EDR_OK;
}

// Copies the caller's list as it stands, without sorting it. Null or a list holding just the
// terminator clears the classes.
int Edr_Obj_setStyleClasses(Edr_Doc *doc, Edr_Node *node, const int32_t *classes)
{
    size_t n = classCount(classes);
    int32_t *copy = nullptr;
    if (n) {
        copy = (int32_t *)Pal_Mem_malloc(sizeof(int32_t) * (n + 1));
        if (!copy)
            return EDR_NO_MEMORY;
        memcpy(copy, classes, sizeof(int32_t) * (n + 1));
    }
    int rc = lockGroupForWrite(doc, node);
    if (rc) {
        Pal_Mem_free(copy);
        return rc;
    }
    Pal_Mem_free(node->u.group.classes);
    node->u.group.classes = copy;
    changedAndWake(doc, node);
    return EDR_OK;
}

// Hands out a copy that the caller frees. A group without classes gives EDR_OK and a null list, so
// callers must test the pointer as well as the result.
int Edr_Obj_getStyleClasses(Edr_Doc *doc, Edr_Node *node, int32_t **out)
{
    *out = nullptr;
    int rc = lockGroupForRead(doc, node);
    if (rc)
        return rc;
    size_t n = classCount(node->u.group.classes);
    if (n) {
        *out = (int32_t *)Pal_Mem_malloc(sizeof(int32_t) * (n + 1));
        if (*out)
            memcpy(*out, node->u.group.classes, sizeof(int32_t) * (n + 1));
        else
            rc = EDR_NO_MEMORY;
    }
    Edr_readUnlock(doc);
    return rc;
}

// Turns the stored atoms back into attribute text, separated by single spaces and without their
// leading dots. Because the list may be ordered by atom, the text can differ in order from what
// was set. No classes gives an empty string, not null.
int Edr_Obj_getClassText(Edr_Doc *doc, Edr_Node *node, char16_t **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    int32_t *classes = nullptr;
    // Works on a copied list, so the read lock is already released while names are looked up.
    int rc = Edr_Obj_getStyleClasses(doc, node, &classes);
    *out = nullptr;
    if (rc)
        return rc;
    char16_t *text = Ustring_fromAscii("");
    for (size_t i = 0; text && classes && classes[i]; i++) {
        char16_t *name = Edr_Doc_getAtomName(doc, classes[i]);
        if (!name) {
            Pal_Mem_free(text);
            text = nullptr;
            break;
        }
        // The space goes before every name but the first, so none trails at the end.
        if (i)
            text = Ustring_appendAscii(text, " ");
        if (text)
            text = Ustring_append(text, name[0] == u'.' ? name + 1 : name);
        Pal_Mem_free(name);
    }
    Pal_Mem_free(classes);
    if (!text)
        return EDR_NO_MEMORY;
    *out = text;
    return EDR_OK;
}

// Takes rule over in every case: it is stored on success and destroyed on failure. A null rule
// empties the slot. slot is not range-checked; the wrappers below pass 0 for attributes, 1 for
// secondary and 2 for style properties.
int Edr_Obj_setProps(Edr_Doc *doc, Edr_Node *node, int slot, Edr_Rule *rule)
{
    int rc = lockGroupForWrite(doc, node);
    if (rc) {
        Edr_Rule_destroy(rule);
        return rc;
    }
    Edr_GroupExt *ext = Edr_Node_ext(node);
    if (!ext) {
        Edr_writeUnlock(doc);
        Edr_Rule_destroy(rule);
        return EDR_NO_MEMORY;
    }
    Edr_Rule *old = ext->rules[slot];
    ext->rules[slot] = rule;
    changedAndWake(doc, node);
    // The old rule was unlinked under the lock, so it can be destroyed after the release, keeping
    // the locked stretch short.
    Edr_Rule_destroy(old);
    return EDR_OK;
}

// Returns a copy owned by the caller. A group that has no extension record yet gives EDR_OK and
// null; reading does not create one.
int Edr_Obj_getProps(Edr_Doc *doc, Edr_Node *node, int slot, Edr_Rule **out)
{
    *out = nullptr;
    int rc = lockGroupForRead(doc, node);
    if (rc)
        return rc;
    if (node->u.group.ext)
        rc = Edr_Rule_copy(out, node->u.group.ext->rules[slot]);
    Edr_readUnlock(doc);
    return rc;
}

int Edr_Obj_setAttributeProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule *rule) { return Edr_Obj_setProps(doc, node, 0, rule); }
int Edr_Obj_setSecondaryProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule *rule) { return Edr_Obj_setProps(doc, node, 1, rule); }
// Takes rule over like Edr_Obj_setProps. If preloading fails, the rule is destroyed and the group
// keeps its earlier style rule.
int Edr_Obj_setStyleProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule *rule)
{
    // The pictures a style attribute names start loading, resolved against the page's base. Most
    // style attributes name none: they copy no base address and read no setting.
    const bool namesImage =
        rule && (Edr_Rule_findProperty(rule, EDR_PROP_IMAGE) || Edr_Rule_findProperty(rule, EDR_PROP_IMAGE2));
    if (namesImage && doc && doc->url && Edr_configInt(doc->engine, "Core", "EnableImages", 1)) {
        Url *base = nullptr;
        Edr_Doc_getBaseUrl(doc, &base);
        int rc = Edr_Doc_preloadRuleImages(doc, rule, base, nullptr);
        Edr_Url_destroy(base);
        if (rc) {
            Edr_Rule_destroy(rule);
            return rc;
        }
    }
    return Edr_Obj_setProps(doc, node, 2, rule);
}
int Edr_Obj_getAttributeProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule **out) { return Edr_Obj_getProps(doc, node, 0, out); }
int Edr_Obj_getSecondaryProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule **out) { return Edr_Obj_getProps(doc, node, 1, out); }
int Edr_Obj_getStyleProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule **out) { return Edr_Obj_getProps(doc, node, 2, out); }

// Stores text as a string property in the group's attribute rule, slot 0, creating the extension
// record and the rule on first use. Other properties already in that rule are not replaced as a
// whole, unlike with Edr_Obj_setAttributeProps.
int Edr_Obj_setAttribute(Edr_Doc *doc, Edr_Node *node, int32_t property, const char16_t *text)
{
    int rc = lockGroupForWrite(doc, node);
    if (rc)
        return rc;
    Edr_GroupExt *ext = Edr_Node_ext(node);
    if (!ext || (!ext->rules[0] && Edr_Rule_create(&ext->rules[0]))) {
        Edr_writeUnlock(doc);
        return EDR_NO_MEMORY;
    }
    Edr_StyleValue v;
    Edr_Style_initString(&v, property, text, (int32_t)Ustring_strlen(text));
    int changed = 0;
    rc = Edr_Rule_setProperty(ext->rules[0], &v, &changed);
    if (rc) {
        Edr_writeUnlock(doc);
        return rc;
    }
    changedAndWake(doc, node);
    return EDR_OK;
}

// Looks for an inherited attribute: it starts at node and climbs through the parents until a group
// holds the property as a string. A value of another type does not stop the climb. Finding nothing
// is EDR_OK with a null result.
int Edr_Obj_findAttributeText(Edr_Doc *doc, Edr_Node *node, int32_t property, char16_t **out)
{
    *out = nullptr;
    Edr_readLock(doc);
    int rc = EDR_OK;
    for (Edr_Node *n = node; n; n = n->parent) {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP || !n->u.group.ext)
            continue;
        Edr_StyleValue *v = Edr_Rule_findProperty(n->u.group.ext->rules[0], property);
        if (v && v->type == EDR_STYLE_STRING) {
            if (!(*out = Edr_Style_copyString(v)))
                rc = EDR_NO_MEMORY;
            break;
        }
    }
    Edr_readUnlock(doc);
    return rc;
}

// Stores a copy of url, so the caller keeps its own. A null url removes the link and resets the
// flag to 0.
int Edr_Obj_setLink(Edr_Doc *doc, Edr_Node *node, const Url *url)
{
    Url *copy = url ? Edr_Url_copy(url) : nullptr;
    if (url && !copy)
        return EDR_NO_MEMORY;
    // The hook gets the copy that will be stored and runs before the group is locked. Without a
    // link or a hook the flag stays 0.
    int flag = 0;
    if (copy && LinkHook_isInstalled(doc->engine))
        LinkHook_call(doc->engine, copy, &flag);
    int rc = lockGroupForWrite(doc, node);
    if (rc) {
        Edr_Url_destroy(copy);
        return rc;
    }
    Edr_GroupExt *ext = Edr_Node_ext(node);
    if (!ext) {
        Edr_writeUnlock(doc);
        Edr_Url_destroy(copy);
        return EDR_NO_MEMORY;
    }
    Url *old = ext->link;
    ext->link = copy;
    ext->linkFlag = (uint16_t)flag;
    changedAndWake(doc, node);
    Edr_Url_destroy(old);
    return EDR_OK;
}

int Edr_Obj_getLink(Edr_Doc *doc, Edr_Node *node, Url **out)
{
    *out = nullptr;
    int rc = lockGroupForRead(doc, node);
    if (rc)
        return rc;
    if (node->u.group.ext && node->u.group.ext->link && !(*out = Edr_Url_copy(node->u.group.ext->link)))
        rc = EDR_NO_MEMORY;
    Edr_readUnlock(doc);
    return rc;
}

// Shared by the id, name and target setters: field 0 is the id, 1 the name, anything else the
// target. Interning comes before locking, as in Edr_Obj_setClassAttribute, so a name stays
// interned even if the node then turns out not to be a group.
static int setAtomField(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length, int field)
{
    int atom = 0;
    int rc = Edr_Doc_internName(doc, name, length, &atom);
    if (rc)
        return rc;
    rc = lockGroupForWrite(doc, node);
    if (rc)
        return rc;
    Edr_GroupExt *ext = Edr_Node_ext(node);
    if (!ext) {
        Edr_writeUnlock(doc);
        return EDR_NO_MEMORY;
    }
    if (field == 0)
        ext->idAtom = atom;
    else if (field == 1)
        ext->nameAtom = atom;
    else
        ext->targetAtom = atom;
    changedAndWake(doc, node);
    return EDR_OK;
}

static int getAtomField(Edr_Doc *doc, Edr_Node *node, int field, char16_t **out)
{
    *out = nullptr;
    int rc = lockGroupForRead(doc, node);
    if (rc)
        return rc;
    const Edr_GroupExt *ext = node->u.group.ext;
    // Atom 0 means the field was never set, as does a missing extension record; both give EDR_OK
    // with null.
    int atom = !ext ? 0 : field == 0 ? ext->idAtom : field == 1 ? ext->nameAtom : ext->targetAtom;
    // The atom is a plain number copied out under the lock, so the name lookup can follow the
    // release.
    Edr_readUnlock(doc);
    if (atom && !(*out = Edr_Doc_getAtomName(doc, atom)))
        return EDR_NO_MEMORY;
    return EDR_OK;
}

int Edr_Obj_setId(Edr_Doc *doc, Edr_Node *node, const char16_t *id, size_t length) { return setAtomField(doc, node, id, length, 0); }
int Edr_Obj_getId(Edr_Doc *doc, Edr_Node *node, char16_t **out) { return getAtomField(doc, node, 0, out); }
int Edr_Obj_setName(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length) { return setAtomField(doc, node, name, length, 1); }
int Edr_Obj_getName(Edr_Doc *doc, Edr_Node *node, char16_t **out) { return getAtomField(doc, node, 1, out); }
int Edr_Obj_setTargetName(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length)
{
    return setAtomField(doc, node, name, length, 2);
}
int Edr_Obj_getTargetName(Edr_Doc *doc, Edr_Node *node, char16_t **out) { return getAtomField(doc, node, 2, out); }

int Edr_Obj_setExtraText(Edr_Doc *doc, Edr_Node *node, const char16_t *text)
{
    char16_t *copy = text ? Ustring_strdup(text) : nullptr;
    if (text && !copy)
        return EDR_NO_MEMORY;
    int rc = lockGroupForWrite(doc, node);
    // A failed lock and a failed allocation share one exit: ext is null in both, and rc tells them
    // apart. The lock is held only when rc is 0, hence the unlock under that test.
    Edr_GroupExt *ext = rc ? nullptr : Edr_Node_ext(node);
    if (!ext) {
        if (!rc)
            Edr_writeUnlock(doc);
        Pal_Mem_free(copy);
        return rc ? rc : EDR_NO_MEMORY;
    }
    Pal_Mem_free(ext->extraText);
    ext->extraText = copy;
    changedAndWake(doc, node);
    return EDR_OK;
}

int Edr_Obj_getExtraText(Edr_Doc *doc, Edr_Node *node, char16_t **out)
{
    *out = nullptr;
    int rc = lockGroupForRead(doc, node);
    if (rc)
        return rc;
    if (node->u.group.ext && node->u.group.ext->extraText && !(*out = Ustring_strdup(node->u.group.ext->extraText)))
        rc = EDR_NO_MEMORY;
    Edr_readUnlock(doc);
    return rc;
}

/* ---- event handlers ---- */

void Edr_Doc_freeParkedHandlers(Edr_Doc *doc)
{
    // Frees handlers that were unlinked from their groups but kept in memory. It takes no lock
    // itself, and pointers to parked handlers are invalid afterwards. next is read before its
    // handler is freed.
    for (Edr_Handler *h = doc->parked; h;) {
        Edr_Handler *next = h->next;
        Pal_Mem_free(h->text);
        Pal_Mem_free(h);
        h = next;
    }
    doc->parked = nullptr;
}

// Adds a handler at the end of the group's list. mode 1 first removes those of the same type and
// phase, mode 2 keeps an existing one and drops the new, and other values simply append. A null
// node or one that is not a group is quietly accepted with EDR_OK.
int Edr_Obj_addEventHandler(Edr_Doc *doc, Edr_Node *node, int type, const char16_t *text, size_t length,
                            int phase, int mode, intptr_t owner)
{
    if (!node || Edr_Node_getType(node) != EDR_NODE_GROUP)
        return EDR_OK;
    Edr_Handler *h = (Edr_Handler *)Pal_Mem_calloc(1, sizeof *h);
    if (!h || (text && !(h->text = Ustring_strndup(text, length)))) {
        Pal_Mem_free(h);
        return EDR_NO_MEMORY;
    }
    h->type = type;
    h->phase = phase;
    h->owner = owner;
    int rc = lockGroupForWrite(doc, node);
    Edr_GroupExt *ext = rc ? nullptr : Edr_Node_ext(node);
    if (!ext) {
        if (!rc)
            Edr_writeUnlock(doc);
        Pal_Mem_free(h->text);
        Pal_Mem_free(h);
        return rc ? rc : EDR_NO_MEMORY;
    }
    // link points at the pointer that leads to the current handler, so removing the head needs no
    // special case, and at the end of the loop it is the place to append.
    Edr_Handler **link = &ext->handlers;
    bool exists = false;
    while (*link) {
        Edr_Handler *e = *link;
        if (e->type == type && e->phase == phase) {
            exists = true;
            if (mode == 1) {
                *link = e->next;
                // The handler is parked, not freed, so pointers to it stay valid until
                // Edr_Doc_freeParkedHandlers. Its next field is reused for the parked list, so it
                // must be unlinked first.
                e->next = doc->parked;
                doc->parked = e;
                // link already leads to the following handler; advancing here would skip it.
                continue;
            }
        }
        link = &e->next;
    }
    if (mode == 2 && exists) {
        Edr_writeUnlock(doc);
        Pal_Mem_free(h->text);
        Pal_Mem_free(h);
        return EDR_OK;
    }
    *link = h;
    Edr_writeUnlock(doc);
    return EDR_OK;
}

// Parks the handlers of the given type, or of every type for EDR_DOM_NONE. Handlers whose owner is
// 0 always stay.
int Edr_Obj_removeEventHandlers(Edr_Doc *doc, Edr_Node *node, int type)
{
    int rc = lockGroupForWrite(doc, node);
    if (rc)
        return rc;
    if (Edr_GroupExt *ext = node->u.group.ext) {
        Edr_Handler **link = &ext->handlers;
        while (*link) {
            Edr_Handler *e = *link;
            if (e->owner != 0 && (type == EDR_DOM_NONE || e->type == type)) {
                *link = e->next;
                e->next = doc->parked;
                doc->parked = e;
            } else {
                link = &e->next;
            }
        }
    }
    Edr_writeUnlock(doc);
    return EDR_OK;
}

int Edr_Obj_hasHandlerOwner(Edr_Doc *doc, Edr_Node *node, intptr_t owner)
{
    // Any failure, such as a null node or one that is not a group, reads as "no such handler".
    if (lockGroupForRead(doc, node))
        return 0;
    int found = 0;
    for (Edr_Handler *h = node->u.group.ext ? node->u.group.ext->handlers : nullptr; h && !found; h = h->next)
        found = h->owner == owner;
    Edr_readUnlock(doc);
    return found;
}

// Writes the handlers as attribute text in list order, each with a leading space: name="text". A
// group without handlers gives an empty string. The string is built under the read lock because it
// reads the live list.
int Edr_Obj_getHandlerText(Edr_Doc *doc, Edr_Node *node, char16_t **out)
{
    *out = nullptr;
    int rc = lockGroupForRead(doc, node);
    if (rc)
        return rc;
    char16_t *text = Ustring_fromAscii("");
    for (Edr_Handler *h = node->u.group.ext ? node->u.group.ext->handlers : nullptr; text && h; h = h->next) {
        // Text holding a double quote is wrapped in single quotes: f("x") becomes 'f("x")'.
        const char *quote = h->text && Ustring_strchr(h->text, u'"') ? "'" : "\"";
        text = Ustring_appendAscii(text, " ");
        if (text)
            text = Ustring_appendAscii(text, Edr_eventName(h->type));
        if (text)
            text = Ustring_appendAscii(text, "=");
        if (text)
            text = Ustring_appendAscii(text, quote);
        if (text && h->text)
            text = Ustring_append(text, h->text);
        if (text)
            text = Ustring_appendAscii(text, quote);
    }
    Edr_readUnlock(doc);
    if (!text)
        return EDR_NO_MEMORY;
    *out = text;
    return EDR_OK;
}

// Works on text nodes only and hands out a copy the caller frees. count may be null and is written
// only on success.
int Edr_Obj_getText(Edr_Doc *doc, Edr_Node *node, char16_t **out, size_t *count)
{
    *out = nullptr;
    Edr_readLock(doc);
    int rc = EDR_OK;
    if (Edr_Node_getType(node) != EDR_NODE_TEXT)
        rc = EDR_NOT_TEXT;
    else if (!(*out = Ustring_strndup(node->u.text.chars, (size_t)node->u.text.count)))
        rc = EDR_NO_MEMORY;
    else if (count)
        *count = Ustring_strlen(*out); /* what the copy holds, whatever the node counted */
    Edr_readUnlock(doc);
    return rc;
}
