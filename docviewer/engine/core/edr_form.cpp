// The core's side of forms: the form controls' operations behind the core's names, with the
// document locked and the nodes handed out held.
#include "edr_form.h"

#include <atomic>
#include <cstring>

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "pal_mem.h"
#include "ustring.h"

namespace {

// The installed table of control operations, null until Edr_setFormOps is called. Only the pointer
// is kept, so the table has to outlive its use here, and replacing it does not wait for calls
// already running on the old one. Functions load it into a local and test both the table and the
// entry they need, so a partly filled table ends in an error or a default answer, not a call
// through null.
std::atomic<const Edr_FormOps *> g_ops{nullptr};

const Edr_FormOps *ops() { return g_ops.load(); }

// Compares node pointers one by one. This lets a control be met twice, once in the subtree walk
// and once through forEachControl, and still be listed once.
bool listed(const Edr_NodeList *list, const Edr_Node *node)
{
    for (int i = 0; i < list->count; i++)
        if (list->nodes[i] == node)
            return true;
    return false;
}

// Under the read lock: the node is in the tree, so the tree holds it even when nothing else does.
int append(Edr_Doc *doc, Edr_NodeList *list, Edr_Node *node)
{
    // Capacity goes 0, 16, 32, 64. The array grows before the reference is taken, so a failed
    // allocation leaves no reference to undo.
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        auto *grown = (Edr_Node **)Pal_Mem_realloc(list->nodes, sizeof(Edr_Node *) * (size_t)capacity);
        if (!grown)
            return EDR_NO_MEMORY;
        list->nodes = grown;
        list->capacity = capacity;
    }
    if (Edr_Node_addRefUnlessDeleted(doc, node) != 0)
        return EDR_OK; /* going: not a control of the form any more */
    list->nodes[list->count++] = node;
    return EDR_OK;
}

// What take() needs in both passes; forEachControl hands it through its void pointer. A visitor
// can only say go on or stop, so the reason for a stop travels back in rc.
struct Gather {
    Edr_Doc *doc;
    const Edr_FormOps *o;
    int type;
    const char16_t *value;
    Edr_NodeList *list;
    int rc;
};

// The visitor of both passes: 0 goes on, 1 stops with the error in g->rc. A control already
// listed, or one that fails the filter, is passed over with 0 and is no error.
int take(Edr_Node *control, void *data)
{
    auto *g = static_cast<Gather *>(data);
    if (!control || listed(g->list, control))
        return 0;
    int differs = 0;
    // With neither a type nor a value asked for, the comparison is skipped, differs stays 0 and
    // the control is accepted.
    if ((g->type || g->value) && (g->rc = Edr_Form_controlDiffers(control, g->type, g->value, &differs)) != 0)
        return 1;
    if (!differs && (g->rc = append(g->doc, g->list, control)) != 0)
        return 1;
    return 0;
}

// Document order through the subtree, without recursion (forms can hold deep markup).
int walkSubtree(Edr_Node *top, Gather *g)
{
    // top itself is not tested, only what lies below it. The caller's read lock has to cover the
    // whole walk, since the links between nodes are followed without references.
    for (Edr_Node *n = Edr_Node_getFirstChild(top); n;) {
        int type = 0;
        if (g->o->controlType(n, &type) == 1 && take(n, g))
            return g->rc;
        if (Edr_Node_getFirstChild(n)) {
            n = Edr_Node_getFirstChild(n);
            continue;
        }
        // Climbs to the nearest node with a next sibling, stopping at top so that the form's own
        // siblings stay out. If top holds a and c, and a holds b, then b has no sibling, the climb
        // reaches a and goes on to c; from c it reaches top and the walk ends.
        while (n && n != top && !n->next)
            n = n->parent;
        n = n && n != top ? n->next : nullptr;
    }
    return EDR_OK;
}

} // namespace

void Edr_setFormOps(const Edr_FormOps *o) { g_ops.store(o); }

// The list structure stays the caller's and is left empty, so it can be filled or released again.
void Edr_NodeList_release(Edr_Doc *doc, Edr_NodeList *list)
{
    if (!list)
        return;
    for (int i = 0; i < list->count; i++)
        Edr_Obj_release(doc, list->nodes[i]);
    Pal_Mem_free(list->nodes);
    *list = Edr_NodeList{};
}

// The type is compared first and a mismatch settles the answer, so the value, which costs a copy,
// is fetched only when the type fits or none was asked for. A node that is no form control gives
// EDR_MISSING_OBJECT, and *differs stays 0 on that and later errors.
int Edr_Form_controlDiffers(Edr_Node *control, int type, const char16_t *value, int *differs)
{
    if (!differs)
        return EDR_NULL_ARGUMENT;
    *differs = 0;
    const Edr_FormOps *o = ops();
    if (!o || !o->controlType || !control)
        return EDR_MISSING_OBJECT;
    int own = 0;
    if (o->controlType(control, &own) != 1)
        return EDR_MISSING_OBJECT;
    if (type && own != type) {
        *differs = 1;
        return EDR_OK;
    }
    if (!value)
        return EDR_OK;
    char16_t *current = nullptr;
    int rc = o->controlValue ? o->controlValue(control, &current) : EDR_MISSING_OBJECT;
    if (rc)
        return rc;
    *differs = Ustring_strcmp(current ? current : u"", value) != 0;
    Pal_Mem_free(current);
    return EDR_OK;
}

// Both passes run under one read lock, so the tree cannot change between them. On an error the
// list keeps what was gathered so far, references included, so the caller has to release it in
// either case.
int Edr_Form_collectControls(Edr_Doc *doc, Edr_Node *formNode, int type, const char16_t *value, Edr_NodeList *list)
{
    if (!doc || !formNode || !list)
        return EDR_NULL_ARGUMENT;
    const Edr_FormOps *o = ops();
    if (!o || !o->controlType)
        return EDR_MISSING_OBJECT;
    Gather g{doc, o, type, value, list, EDR_OK};
    Edr_readLock(doc);
    int rc = walkSubtree(formNode, &g);
    // The subtree walk left g.rc at 0, so after this pass it holds only an error from take(). What
    // forEachControl itself returns is not looked at.
    if (!rc && o->forEachControl) {
        o->forEachControl(doc, formNode, take, &g);
        rc = g.rc;
    }
    Edr_readUnlock(doc);
    return rc;
}

// Finding the form and taking the reference share one read lock, because findForm hands out a
// pointer nobody holds for the caller. Missing operations also give EDR_OK with a null *out, so
// callers must test *out and not just the result.
int Edr_Form_findFormRef(Edr_Doc *doc, Edr_Node *control, Edr_Node **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    const Edr_FormOps *o = ops();
    if (!doc || !control || !o || !o->findForm)
        return EDR_OK;
    Edr_readLock(doc);
    Edr_Node *form = o->findForm(doc, control);
    if (form && Edr_Node_addRefUnlessDeleted(doc, form) == 0)
        *out = form;
    Edr_readUnlock(doc);
    return EDR_OK;
}

int Edr_Form_onReset(Edr_Doc *doc, int activation, Edr_Node *control, int *handled)
{
    if (handled)
        *handled = 0;
    if (activation != EDR_FORM_ACTIVATE_USER)
        return EDR_OK;
    const Edr_FormOps *o = ops();
    Edr_Node *form = nullptr;
    Edr_Form_findFormRef(doc, control, &form);
    // reset runs without the lock; the reference from findFormRef keeps the form alive until the
    // release below. *handled becomes 1 even when this fails or there is no form, and the result
    // carries the failure.
    int rc = form && o && o->reset ? o->reset(doc, form) : EDR_MISSING_OBJECT;
    Edr_Obj_release(doc, form);
    if (handled)
        *handled = 1;
    return rc;
}

// No lock and no reference is taken here, so the caller has to keep the control alive for the
// length of the call.
int Edr_Form_onEnter(Edr_Doc *doc, Edr_Node *control)
{
    const Edr_FormOps *o = ops();
    if (!doc || !control)
        return EDR_NULL_ARGUMENT;
    return o && o->enter ? o->enter(doc, control) : EDR_MISSING_OBJECT;
}

int Edr_Doc_submitFormChecked(Edr_Doc *doc, Edr_Node *formNode, Edr_Node *submitter, const char16_t *coords)
{
    if (!doc || !formNode)
        return EDR_NULL_ARGUMENT;
    const Edr_FormOps *o = ops();
    if (!o || !o->submit)
        return EDR_MISSING_OBJECT;
    // The lock covers the flag test alone and is dropped first, because submit is to be called
    // with no lock held. The caller's own hold on formNode must therefore last through the
    // submission.
    Edr_readLock(doc);
    const bool deleted = (Edr_Node_flags(formNode) & EDR_FLAG_DELETED) != 0;
    Edr_readUnlock(doc);
    return deleted ? EDR_DELETED : o->submit(doc, formNode, submitter, coords);
}

// The reference from findFormRef spans the whole submission. A control without a form gives
// EDR_MISSING_OBJECT.
int Edr_Doc_submitFormWith(Edr_Doc *doc, Edr_Node *control, const char16_t *coords)
{
    Edr_Node *form = nullptr;
    int rc = Edr_Form_findFormRef(doc, control, &form);
    if (!rc)
        rc = form ? Edr_Doc_submitFormChecked(doc, form, control, coords) : EDR_MISSING_OBJECT;
    Edr_Obj_release(doc, form);
    return rc;
}

namespace {

// Under the write lock. Takes action over.
int setAttributesLocked(Edr_Doc *doc, Edr_Node *formNode, Url *action, int method, int encoding,
                        const char16_t *acceptCharset, const char16_t *text, int option)
{
    const Edr_FormOps *o = ops();
    // action has to be used up on each path: destroyed here when no operation can take it,
    // otherwise passed on to setAttributes.
    if (!formNode || !o || !o->setAttributes) {
        Edr_Url_destroy(action);
        return EDR_MISSING_OBJECT;
    }
    return o->setAttributes(doc, formNode, action, method, encoding, acceptCharset, text, option);
}

} // namespace

int Edr_Doc_setFormAttributes(Edr_Doc *doc, Edr_Node *formNode, Url *action, int method, int encoding,
                              const char16_t *acceptCharset, const char16_t *text, int option)
{
    if (!doc) {
        Edr_Url_destroy(action);
        return EDR_NULL_ARGUMENT;
    }
    Edr_writeLockUninterruptible(doc);
    int rc = setAttributesLocked(doc, formNode, action, method, encoding, acceptCharset, text, option);
    Edr_writeUnlock(doc);
    return rc;
}

int Edr_Doc_setOpenFormAttributes(Edr_Doc *doc, Url *action, int method, int encoding, const char16_t *acceptCharset,
                                  const char16_t *text, int option)
{
    if (!doc) {
        Edr_Url_destroy(action);
        return EDR_NULL_ARGUMENT;
    }
    Edr_writeLockUninterruptible(doc);
    // openForm is read only once the write lock is held, since opening and closing a form change
    // it under that lock. With no form open the node is null, so the helper destroys action and
    // answers EDR_MISSING_OBJECT.
    int rc = setAttributesLocked(doc, static_cast<Edr_Node *>(doc->openForm), action, method, encoding,
                                 acceptCharset, text, option);
    Edr_writeUnlock(doc);
    return rc;
}

int Edr_Doc_closeOpenForm(Edr_Doc *doc) { return Edr_Doc_closeForm(doc, nullptr); }

namespace {

// Write lock held. Prepares a form taken off the open ones and drops the document's hold on it.
int closeTaken(Edr_Doc *doc, Edr_Node *form)
{
    const Edr_FormOps *o = ops();
    // A missing prepare counts as success. The release below happens whatever prepare answers, so
    // an error does not leave the form held.
    int rc = form && o && o->prepare ? o->prepare(doc, form) : EDR_OK;
    Edr_Node_releaseLocked(doc, form); /* the document's hold while it was open */
    return rc;
}

} // namespace

int Edr_Doc_openForm(Edr_Doc *doc, Edr_Node *formNode)
{
    if (!doc || !formNode)
        return EDR_NULL_ARGUMENT;
    Edr_writeLockUninterruptible(doc);
    // Taken before any bookkeeping changes, so a refusal leaves the open forms as they were.
    int rc = Edr_Node_addRefUnlessDeleted(doc, formNode);
    if (rc) {
        Edr_writeUnlock(doc);
        return rc;
    }
    // openFormsBelow is a stack with the oldest form at index 0. Opening A, then B, then C leaves
    // C in openForm and {A, B} below it. When the stack is full, index 0 is closed and the rest
    // move down one, which keeps the order of age and frees the last slot.
    if (auto *below = static_cast<Edr_Node *>(doc->openForm)) {
        if (doc->openFormsBelowCount == EDR_OPEN_FORMS_BELOW) {
            // Inserted markup nested this deep: the oldest form is closed early rather than lost.
            closeTaken(doc, static_cast<Edr_Node *>(doc->openFormsBelow[0]));
            memmove(&doc->openFormsBelow[0], &doc->openFormsBelow[1],
                    sizeof doc->openFormsBelow[0] * (EDR_OPEN_FORMS_BELOW - 1));
            doc->openFormsBelowCount--;
        }
        doc->openFormsBelow[doc->openFormsBelowCount++] = below;
    }
    doc->openForm = formNode;
    Edr_writeUnlock(doc);
    return EDR_OK;
}

int Edr_Doc_closeForm(Edr_Doc *doc, Edr_Node *formNode)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_writeLockUninterruptible(doc);
    auto *form = static_cast<Edr_Node *>(doc->openForm);
    // With C open over {A, B}, closing C or passing null makes B the open form over {A}. The pop
    // comes before closeTaken, so the form is already off the record when prepare runs.
    if (!formNode || form == formNode) {
        // The form below (if any) is open again.
        doc->openForm = doc->openFormsBelowCount ? doc->openFormsBelow[--doc->openFormsBelowCount] : nullptr;
        int rc = closeTaken(doc, form);
        Edr_writeUnlock(doc);
        return rc;
    }
    int rc = EDR_OK; /* a form that is not open: this end is not its end */
    for (int i = 0; i < doc->openFormsBelowCount; i++) {
        if (doc->openFormsBelow[i] != formNode)
            continue;
        // Closes the gap without touching openForm: closing A under C with {A, B} below moves one
        // entry and leaves {B}.
        memmove(&doc->openFormsBelow[i], &doc->openFormsBelow[i + 1],
                sizeof doc->openFormsBelow[0] * (size_t)(doc->openFormsBelowCount - i - 1));
        doc->openFormsBelowCount--;
        rc = closeTaken(doc, formNode);
        break;
    }
    Edr_writeUnlock(doc);
    return rc;
}

int Edr_Form_getOption(Edr_Doc *doc, Edr_Node *formNode)
{
    const Edr_FormOps *o = ops();
    if (!doc || !formNode || !o || !o->getOption)
        return 1;
    int option = 1;
    Edr_readLock(doc);
    // Set back to 1 because getOption may have written to option before it failed.
    if (o->getOption(doc, formNode, &option) != 0)
        option = 1;
    Edr_readUnlock(doc);
    return option;
}

int Edr_Doc_getFormTarget(Edr_Doc *doc, Edr_Node *formNode, char16_t **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    const Edr_FormOps *o = ops();
    return o && o->getTarget && doc && formNode ? o->getTarget(doc, formNode, out) : EDR_MISSING_OBJECT;
}

int Edr_Doc_setFormTarget(Edr_Doc *doc, Edr_Node *formNode, const char16_t *name)
{
    const Edr_FormOps *o = ops();
    return o && o->setTarget && doc && formNode ? o->setTarget(doc, formNode, name) : EDR_MISSING_OBJECT;
}

int Edr_Form_convertText(const char16_t *text, uint8_t **out, size_t *length, Edr_FormConverter converter,
                         void *data)
{
    if (!out || !length)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    *length = 0;
    const size_t n = text ? Ustring_strlen(text) : 0;
    if (n == 0)
        return EDR_OK;
    if (!converter)
        return EDR_NULL_ARGUMENT;
    // Two bytes a character unit are a first guess. Five units give 11 bytes, of which the
    // converter is offered 10; if it asks for more, the next tries offer 21 and 43. Each try
    // starts again from the whole text, so a converter that keeps state in data must cope with
    // repeated calls.
    size_t room = n * 2 + 1;
    for (;;) {
        auto *buffer = (uint8_t *)Pal_Mem_malloc(room);
        if (!buffer)
            return EDR_NO_MEMORY;
        size_t written = 0;
        // One byte stays for the closing NUL.
        int rc = converter(text, n, buffer, room - 1, &written, data);
        if (rc == 0 && written < room) {
            buffer[written] = 0;
            *out = buffer;
            *length = written;
            return EDR_OK;
        }
        Pal_Mem_free(buffer);
        // rc is 0 here only when the converter claims more bytes than the buffer has, which is
        // reported as EDR_NO_MEMORY. Other errors go back unchanged.
        if (rc != EDR_FORM_BUFFER_SMALL)
            return rc ? rc : EDR_NO_MEMORY;
        if (room > SIZE_MAX / 2)
            return EDR_NO_MEMORY;
        room *= 2;
    }
}
