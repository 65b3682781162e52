// Document nodes: allocation, reference counts, insertion and removal, the detached list with
// its collection and freeing, navigation and walks.
#include "edr_internal.h"
#include "edr_agent.h"
#include "edr_events.h"
#include "edr_grid.h"
#include "edr_pathlist.h"
#include "edr_url.h"
#include "engine.h"
#include "pal_mem.h"
#include "path.h"
#include "ustring.h"

#include <cstring>

/* ---- allocation ---- */

Edr_Node *Edr_Node_alloc(int type, size_t extra)
{
    // One zeroed block holds the node and its extra bytes, so every payload pointer, the parent
    // and the next link start out null. Text and byte nodes keep their data directly behind the
    // node at n + 1, which is why a single free releases both and why cleanup has no case for
    // them.
    Edr_Node *n = (Edr_Node *)Pal_Mem_calloc(1, sizeof(Edr_Node) + extra);
    if (n)
        n->flags = (uint32_t)type | EDR_FLAG_CHANGED;
    return n;
}

// The new group is neither linked nor parked, so the caller must insert or free it. On failure
// *out is left as it was.
int Edr_Node_createGroup(int32_t elementType, Edr_Node **out)
{
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_GROUP, 0);
    if (!n)
        return EDR_NO_MEMORY;
    n->u.group.elementType = elementType;
    *out = n;
    return EDR_OK;
}

void Edr_Node_markChanged(Edr_Node *node) { Edr_Node_setFlags(node, EDR_FLAG_CHANGED); }

Edr_GroupExt *Edr_Node_ext(Edr_Node *group)
{
    // The extension is made on first use, so groups without handlers, rules or links pay nothing
    // for it. The result is null when memory runs out, and the node must be a group because the
    // payload is a union. Code that only reads looks at u.group.ext directly, as findLink does, so
    // that asking creates nothing.
    if (!group->u.group.ext)
        group->u.group.ext = (Edr_GroupExt *)Pal_Mem_calloc(1, sizeof(Edr_GroupExt));
    return group->u.group.ext;
}

/* ---- references ---- */

static int addRefLocked(Edr_Node *node)
{
    // A count that has reached zero is not raised again: collectDeleted may already have claimed
    // the node. The caller holds the record mutex, which makes the test and the increment one
    // step.
    if (Edr_Node_refCount(node) == 0)
        return EDR_NOT_LIVE;
    Edr_Node_countRef(node, true);
    return EDR_OK;
}

static void releaseLocked(Edr_Node *node)
{
    Edr_Node_countRef(node, false);
}

int Edr_Obj_addRef(Edr_Doc *doc, Edr_Node *node, Edr_Node **out)
{
    if (out)
        *out = nullptr;
    if (!node)
        return EDR_NULL_ARGUMENT;
    // The document lock comes first and the record mutex second. The other functions here that
    // take both keep this order, and taking them the other way round could deadlock.
    Edr_readLock(doc);
    Pal_Mutex_lock(&doc->recordMutex);
    int rc = addRefLocked(node);
    Pal_Mutex_unlock(&doc->recordMutex);
    Edr_readUnlock(doc);
    if (!rc && out)
        *out = node;
    return rc;
}

void Edr_Obj_release(Edr_Doc *doc, Edr_Node *node)
{
    if (!node)
        return;
    Edr_readLock(doc);
    Pal_Mutex_lock(&doc->recordMutex);
    releaseLocked(node);
    Pal_Mutex_unlock(&doc->recordMutex);
    Edr_readUnlock(doc);
}

// Goes by the deleted mark, not by the count: a node whose count is zero but which has not been
// collected can still be taken here, where Edr_Obj_addRef answers EDR_NOT_LIVE. Testing the flag
// and counting under one hold of the record mutex keeps collectDeleted from marking the node in
// between.
int Edr_Node_addRefUnlessDeleted(Edr_Doc *doc, Edr_Node *node)
{
    Pal_Mutex_lock(&doc->recordMutex);
    int rc = EDR_DELETED;
    if (!(Edr_Node_flags(node) & EDR_FLAG_DELETED)) {
        Edr_Node_countRef(node, true);
        rc = EDR_OK;
    }
    Pal_Mutex_unlock(&doc->recordMutex);
    return rc;
}

// Takes only the record mutex, not the document lock, so it suits callers that already hold the
// document lock.
void Edr_Node_releaseLocked(Edr_Doc *doc, Edr_Node *node)
{
    if (!node)
        return;
    Pal_Mutex_lock(&doc->recordMutex);
    releaseLocked(node);
    Pal_Mutex_unlock(&doc->recordMutex);
}

// There is no test for a zero count or a deleted mark, so the caller must already know that the
// node is alive, for instance through a reference of its own.
void Edr_Doc_nodeAddRef(Edr_Doc *doc, Edr_Node *node)
{
    Pal_Mutex_lock(&doc->recordMutex);
    Edr_Node_countRef(node, true);
    Pal_Mutex_unlock(&doc->recordMutex);
}

void Edr_Doc_nodeRelease(Edr_Doc *doc, Edr_Node *node) { Edr_Node_releaseLocked(doc, node); }

// The answer describes the moment of the call only. Without a reference of the caller's own the
// count may fall to zero as soon as the mutex is released.
int Edr_Node_checkLive(Edr_Doc *doc, Edr_Node *node)
{
    Pal_Mutex_lock(&doc->recordMutex);
    int live = Edr_Node_refCount(node) != 0;
    Pal_Mutex_unlock(&doc->recordMutex);
    return live ? EDR_OK : EDR_NOT_LIVE;
}

/* ---- insertion ---- */

static void unlinkChain(Edr_Doc *doc, Edr_Node *first)
{
    // Under a parent the list is cut in front of first, so first leaves together with all siblings
    // after it. With children A, B, C, unlinking B leaves A as first and last child while B and C
    // stay chained to each other. Cutting at the first child leaves both ends of the list null.
    Edr_Node *parent = first->parent;
    if (parent) {
        Edr_Node *prev = nullptr;
        for (Edr_Node *c = parent->u.group.first; c && c != first; c = c->next)
            prev = c;
        if (prev)
            prev->next = nullptr;
        else
            parent->u.group.first = nullptr;
        parent->u.group.last = prev;
        Edr_Node_setFlags(parent, EDR_FLAG_CHANGED);
        return;
    }
    // Parked: only this node leaves the detached list; other parked nodes stay.
    for (Edr_Node **link = &doc->detached; *link; link = &(*link)->next) {
        // A newly created node passes through here too. It is not on the list, so the loop runs
        // out and changes nothing.
        if (*link == first) {
            *link = first->next;
            first->next = nullptr;
            return;
        }
    }
}

static Edr_Node *chainTail(Edr_Node *first)
{
    Edr_Node *n = first;
    while (n->next)
        n = n->next;
    return n;
}

static void park(Edr_Doc *doc, Edr_Node *first)
{
    // Parks a whole chain: every node linked behind first loses its parent and goes to the front
    // of the detached list. A caller that means to park one node must therefore null its next link
    // beforehand, or its former siblings would be parked along with it.
    for (Edr_Node *n = first; n; n = n->next)
        n->parent = nullptr;
    chainTail(first)->next = doc->detached;
    doc->detached = first;
}

// Write lock held.
int Edr_Node_insertLocked(Edr_Doc *doc, Edr_Node *ref, int position, Edr_Node *node)
{
    if (doc->destroying)
        return EDR_DESTROYING;
    if (position < EDR_POS_PARK || position > EDR_POS_REPLACE)
        return EDR_OK;
    // All checks come before the first change to a link, so a refused insertion leaves both the
    // tree and the node as they were. insertNew relies on this when it frees the node after an
    // error.
    if (position != EDR_POS_PARK) {
        if (!ref)
            return EDR_NULL_ARGUMENT;
        if (Edr_Node_refCount(ref) == 0 || (ref->flags & EDR_FLAG_DELETED))
            return EDR_NOT_LIVE;
        if ((position == EDR_POS_FIRST_CHILD || position == EDR_POS_LAST_CHILD) && Edr_Node_getType(ref) != EDR_NODE_GROUP)
            return EDR_NOT_GROUP;
        // These range tests depend on the order of the position values: parking is lowest, then
        // the two child positions, then the sibling positions starting at EDR_POS_BEFORE. A
        // sibling position needs a parent to hold the new node, and the root may not get siblings.
        if (position >= EDR_POS_BEFORE && (!ref->parent || ref == doc->root))
            return EDR_NO_PARENT;
    }
    if (node->parent || doc->detached)
        unlinkChain(doc, node);
    // The node may head a chain, and the whole chain is inserted in its order. The tail is looked
    // up after unlinking, when its next link is null, because the cases below join it to what
    // follows.
    Edr_Node *tail = chainTail(node);
    Edr_Node *parent = position <= EDR_POS_LAST_CHILD ? ref : (ref ? ref->parent : nullptr);
    switch (position) {
    case EDR_POS_PARK:
        park(doc, node);
        doc->changeCount++;
        return EDR_OK;
    case EDR_POS_FIRST_CHILD:
        // The chain goes in front of the present first child. The last child changes only when the
        // group was empty, in which case the tail of the chain is also its end.
        tail->next = ref->u.group.first;
        ref->u.group.first = node;
        if (!ref->u.group.last)
            ref->u.group.last = tail;
        break;
    case EDR_POS_LAST_CHILD:
        if (ref->u.group.last)
            ref->u.group.last->next = node;
        else
            ref->u.group.first = node;
        ref->u.group.last = tail;
        break;
    case EDR_POS_BEFORE:
    case EDR_POS_REPLACE: {
        // Nodes have no link to their previous sibling, so it is searched for from the first
        // child. Replacing R in A, R, C by the chain X, Y first gives A, X, Y, R, C. Then Y is
        // joined to C and R is parked alone.
        Edr_Node *prev = nullptr;
        for (Edr_Node *c = parent->u.group.first; c && c != ref; c = c->next)
            prev = c;
        tail->next = ref;
        if (prev)
            prev->next = node;
        else
            parent->u.group.first = node;
        if (position == EDR_POS_REPLACE) {
            tail->next = ref->next;
            if (parent->u.group.last == ref)
                parent->u.group.last = tail;
            // Without this park would follow the link and pull the siblings after ref out of their
            // parent as well.
            ref->next = nullptr;
            releaseLocked(ref);
            park(doc, ref);
        }
        break;
    }
    case EDR_POS_AFTER:
        tail->next = ref->next;
        ref->next = node;
        if (parent->u.group.last == ref)
            parent->u.group.last = tail;
        break;
    }
    // By now the tail is joined to the old siblings, so the loop stops at tail->next instead of at
    // null. Only the inserted nodes get a new parent, and for a chain of one node the body runs
    // once.
    for (Edr_Node *n = node; n != tail->next; n = n->next)
        n->parent = parent;
    Edr_Node_setFlags(parent, EDR_FLAG_CHANGED);
    doc->changeCount++;
    return EDR_OK;
}

int Edr_Obj_insert(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node *node, Edr_Node **out)
{
    if (out)
        *out = nullptr;
    if (!doc || !node)
        return EDR_NULL_ARGUMENT;
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    rc = Edr_Node_insertLocked(doc, reference, position, node);
    if (!rc && out) {
        // Counted while the write lock is still held, so the caller already owns its reference
        // when others can change the document again.
        Edr_Node_countRef(node, true);
        *out = node;
    }
    Edr_writeUnlock(doc);
    // The manager is woken only after the lock is gone. Parking puts nothing into the tree, so it
    // wakes nobody.
    if (!rc && position != EDR_POS_PARK)
        Edr_Doc_wakeManager(doc, nullptr);
    return rc;
}

static int insertNew(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node *node, Edr_Node **out)
{
    // On an error the node was never linked, so it is freed here together with the payload that
    // Edr_Node_cleanup knows how to release. Callers must not touch the payload they put into the
    // node after a failure.
    int rc = Edr_Obj_insert(doc, reference, position, node, out);
    if (rc)
        Edr_Node_freeTree(doc, node);
    return rc;
}

int Edr_Obj_insertNewGroup(Edr_Doc *doc, Edr_Node *reference, int position, int32_t elementType, Edr_Node **out)
{
    Edr_Node *n = nullptr;
    if (Edr_Node_createGroup(elementType, &n))
        return EDR_NO_MEMORY;
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_insertNewText(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const char16_t *chars, size_t count)
{
    // Room for the characters and a terminating zero: three characters take 4 * 2 = 8 extra bytes.
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_TEXT, sizeof(char16_t) * (count + 1));
    if (!n)
        return EDR_NO_MEMORY;
    char16_t *text = reinterpret_cast<char16_t *>(n + 1);
    // A zero inside the text would end it early for a reader that stops at the terminator. Each
    // one becomes the replacement character U+FFFD, so the only zero is the one at text[count] and
    // the count agrees with the terminated length.
    for (size_t i = 0; i < count; i++)
        text[i] = chars[i] ? chars[i] : u'\xFFFD';
    text[count] = 0;
    n->u.text.chars = text;
    n->u.text.count = (int32_t)count;
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_insertNewPath(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, Path *path)
{
    if (out)
        *out = nullptr;
    if (!path)
        return EDR_NULL_ARGUMENT;
    if (path->unitScale != EDR_PATH_CHECK)
        return EDR_BAD_PATH;
    // An empty path makes no node: the path is destroyed, the call succeeds and *out stays null. A
    // caller that asked for the node must test the pointer as well as the result.
    if (Path_isEmpty(path)) {
        Path_destroy(path);
        return EDR_OK;
    }
    Path_compact(path);
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_PATH, 0);
    if (!n)
        return EDR_NO_MEMORY;
    n->u.path = path;
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_insertNewStyleChange(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const Edr_StyleValue *value)
{
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_STYLE, 0);
    if (!n)
        return EDR_NO_MEMORY;
    int rc = Edr_Style_copy(&n->u.style, value);
    // The node holds no copied value yet, so it is freed directly and not through freeTree, whose
    // cleanup would destroy a style value.
    if (rc) {
        Pal_Mem_free(n);
        return rc;
    }
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_insertNewByteData(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const uint8_t *bytes, size_t count)
{
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_BYTES, count);
    if (!n)
        return EDR_NO_MEMORY;
    n->u.bytes.count = count;
    n->u.bytes.bytes = reinterpret_cast<uint8_t *>(n + 1);
    // With a count of zero bytes may be null, and memcpy must not be given a null pointer even for
    // no bytes.
    if (count)
        memcpy(n->u.bytes.bytes, bytes, count);
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_insertNewEmbedded(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, void *object, void *owner, intptr_t extra)
{
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_EMBEDDED, 0);
    if (!n)
        return EDR_NO_MEMORY;
    // The pointers are stored as they are. Cleanup has no case for embedded nodes, so freeing the
    // node leaves object and owner alone and their lifetime is the caller's concern.
    n->u.embedded.object = object;
    n->u.embedded.owner = owner;
    n->u.embedded.extra = extra;
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_insertNewFrame(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, Edr_Doc *sub, const int32_t placement[6])
{
    if (out)
        *out = nullptr;
    // The sub-document will get this document's depth plus one. A document that is already at the
    // limit can hold no further one, so the deepest frame document has exactly the depth
    // EDR_MAX_FRAME_DEPTH. A frame without a document is not limited.
    if (sub && doc->frameDepth >= EDR_MAX_FRAME_DEPTH)
        return EDR_FRAME_TOO_DEEP;
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_FRAME, 0);
    if (!n)
        return EDR_NO_MEMORY;
    if (placement)
        memcpy(n->u.frame.placement, placement, sizeof n->u.frame.placement);
    // The node keeps its own reference to the sub-document, which Edr_Node_cleanup gives back. The
    // reference the caller came with remains the caller's.
    n->u.frame.doc = sub;
    if (sub)
        Edr_Doc_addRef(sub);
    // The node's reference is always asked for, even when the caller wants none, so that the node
    // stays valid while the sub-document is tied to it below. It is then handed on or released.
    Edr_Node *mine = nullptr;
    int rc = Edr_Obj_insert(doc, reference, position, n, &mine);
    if (rc) {
        n->u.frame.doc = nullptr;
        Edr_Doc_release(sub);
        Pal_Mem_free(n);
        return rc;
    }
    if (sub) {
        // The sub-document learns of its parent only once the insertion has succeeded, and its
        // lock is taken after the parent's has been released. hostNode is a bare back pointer
        // without a reference, which cleanup clears when the frame node goes.
        Edr_writeLockUninterruptible(sub);
        sub->parent = doc;
        sub->hostNode = n;
        sub->frameDepth = doc->frameDepth + 1;
        Edr_writeUnlock(sub);
        Edr_Doc_wakeManager(sub, nullptr);
    }
    if (out)
        *out = mine;
    else
        Edr_Obj_release(doc, mine);
    return EDR_OK;
}

int Edr_Obj_insertNewResource(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const Url *url,
                              const int32_t params[5], uint32_t flags)
{
    if (out)
        *out = nullptr;
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_RESOURCE, 0);
    if (!n)
        return EDR_NO_MEMORY;
    n->u.resource.url = url ? Edr_Url_copy(url) : nullptr;
    if (url && !n->u.resource.url) {
        Pal_Mem_free(n);
        return EDR_NO_MEMORY;
    }
    n->u.resource.owner = doc;
    if (params)
        memcpy(n->u.resource.params, params, sizeof n->u.resource.params);
    n->u.resource.loadFlags = flags;
    // Bit 0 of flags means that no load is started here, and the node begins in state 1. Otherwise
    // it begins in state 4, which goes with one busy count on the document. That count is taken
    // before the node becomes visible, so another thread cannot see the node waiting while the
    // document looks idle.
    n->u.resource.state = (flags & 1) ? 1 : 4;
    if (!(flags & 1))
        Edr_Doc_beginBusy(doc);
    Edr_Node *mine = nullptr;
    int rc = Edr_Obj_insert(doc, reference, position, n, &mine);
    if (rc) {
        // The node was not inserted, so nothing else would end the busy count taken above.
        if (!(flags & 1))
            Edr_Doc_endBusy(doc);
        Edr_Url_destroy(n->u.resource.url);
        Pal_Mem_free(n);
        return rc;
    }
    // A load that fails to start does not undo the insertion. The caller then receives an error
    // and, when it asked for one, a referenced node that it still has to release.
    if (!(flags & 1))
        rc = Edr_Doc_startResourceLoad(doc, mine);
    if (out)
        *out = mine;
    else
        Edr_Obj_release(doc, mine);
    return rc;
}

int Edr_Obj_insertNewGrid(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, Edr_Grid *grid)
{
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_GRID, 0);
    if (!n) {
        Edr_Grid_destroy(grid);
        return EDR_NO_MEMORY;
    }
    n->u.grid = grid;
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_insertNewShapeData(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const void *items,
                               int32_t count, size_t itemSize)
{
    Edr_SharedShape *shape = (Edr_SharedShape *)Pal_Mem_calloc(1, sizeof *shape);
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_SHAPE, 0);
    // A negative count is treated as none, so nothing is allocated or copied and items stays null.
    size_t bytes = (size_t)(count > 0 ? count : 0) * itemSize;
    void *copy = bytes ? Pal_Mem_malloc(bytes) : nullptr;
    if (!shape || !n || (bytes && !copy)) {
        Pal_Mem_free(shape);
        Pal_Mem_free(n);
        Pal_Mem_free(copy);
        return EDR_NO_MEMORY;
    }
    if (bytes)
        memcpy(copy, items, bytes);
    // Recorded paths get their packed bounds now, once, so that drawing part of the shape can
    // pass over records outside it. Damaged records keep no bounds (they draw nothing).
    shape->bounds = Rect_emptyBounds;
    // Bounds are computed only for items of four bytes, the size of a recorded path word. Other
    // sizes, and data for which the computation reports an error, keep the empty bounds.
    if (itemSize == sizeof(uint32_t) && count > 0 &&
        Edr_ShapeData_computeBounds(doc ? doc->engine : nullptr, (uint32_t *)copy, (size_t)count, &shape->bounds))
        shape->bounds = Rect_emptyBounds;
    // One count belongs to the node. When the caller asks for the node there is a second one, so
    // the items outlive the node until Edr_Obj_adjustShapeDataRefs is called with -1.
    shape->refs = out ? 2 : 1;
    shape->count = count;
    shape->items = copy;
    n->u.shape = shape;
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_insertSharedShapeData(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, Edr_Node *shapeNode)
{
    if (Edr_Node_getType(shapeNode) != EDR_NODE_SHAPE)
        return EDR_MISSING_OBJECT;
    Edr_Node *n = Edr_Node_alloc(EDR_NODE_SHAPE, 0);
    if (!n)
        return EDR_NO_MEMORY;
    Edr_writeLockUninterruptible(doc);
    // Both nodes now point to the same items and nothing is copied. The count is raised before the
    // insertion, so if that fails the cleanup run by insertNew simply takes it back.
    n->u.shape = shapeNode->u.shape;
    n->u.shape->refs++;
    Edr_writeUnlock(doc);
    return insertNew(doc, reference, position, n, out);
}

int Edr_Obj_adjustShapeDataRefs(Edr_Doc *doc, Edr_Node *shapeNode, int delta)
{
    if (Edr_Node_getType(shapeNode) != EDR_NODE_SHAPE)
        return EDR_MISSING_OBJECT;
    // Giving up a reference must not fail halfway through a caller's own cleanup, so lowering
    // waits without interruption. Raising may be refused, and the caller then holds nothing extra.
    if (delta < 0)
        Edr_writeLockUninterruptible(doc);
    else if (int rc = Edr_writeLock(doc))
        return rc;
    Edr_SharedShape *shape = shapeNode->u.shape;
    shape->refs += delta;
    // From a count of 2, a delta of -1 leaves 1 and keeps the items. Another -1 gives 0: the
    // node's pointer is nulled under the lock, so later cleanup skips it, and the memory is freed
    // once the lock is released.
    bool free = shape->refs <= 0;
    if (free)
        shapeNode->u.shape = nullptr;
    Edr_writeUnlock(doc);
    if (free) {
        Pal_Mem_free(shape->items);
        Pal_Mem_free(shape);
    }
    return EDR_OK;
}

int Edr_Obj_remove(Edr_Doc *doc, Edr_Node *node)
{
    if (!node)
        return EDR_NULL_ARGUMENT;
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    if (node == doc->root) {
        Edr_writeUnlock(doc);
        return EDR_NO_PARENT;
    }
    if (Edr_Node_refCount(node) == 0) {
        Edr_writeUnlock(doc);
        return EDR_NOT_LIVE;
    }
    // Removing a node does not free it. It gives up one count and parks the node, and
    // collectDeleted takes it once the count is zero, so other holders can go on using it. For a
    // node that is already parked only the count changes.
    releaseLocked(node);
    if (node->parent) {
        Edr_Node *parent = node->parent;
        Edr_Node *prev = nullptr;
        for (Edr_Node *c = parent->u.group.first; c && c != node; c = c->next)
            prev = c;
        if (prev)
            prev->next = node->next;
        else
            parent->u.group.first = node->next;
        if (parent->u.group.last == node)
            parent->u.group.last = prev;
        Edr_Node_setFlags(parent, EDR_FLAG_CHANGED);
        // park takes everything linked behind the node, so the link to its former siblings has to
        // go first.
        node->next = nullptr;
        park(doc, node);
        doc->changeCount++;
    }
    Edr_writeUnlock(doc);
    Edr_Doc_wakeManager(doc, nullptr);
    return EDR_OK;
}

/* ---- markup through the document's agent ---- */

namespace {

int getMarkup(Edr_Doc *doc, Edr_Node *node, char16_t **out, bool inner)
{
    if (!doc || !out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    const Edr_AgentOps *a = doc->agent;
    auto fn = a ? (inner ? a->getInnerText : a->getInnerMarkup) : nullptr;
    // Having no agent, or an agent without the routine, is not an error: the result is EDR_OK and
    // *out stays null. Callers must test the pointer.
    return fn ? fn(doc->engine, (intptr_t)a, doc, node, out) : EDR_OK;
}

// New markup replaces the children; widget groups stay, since their controls hold what the
// user typed.
int parkDroppableChildren(Edr_Doc *doc, Edr_Node *node)
{
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    if (Edr_Node_getType(node) == EDR_NODE_GROUP) {
        // link points at the pointer that leads to the current child, so a child can be taken out
        // without tracking its predecessor. For a widget group W1, a text T and a widget group W2,
        // T is parked, W1 is joined to W2 and last ends as W2. If nothing is kept, both ends
        // become null.
        Edr_Node **link = &node->u.group.first;
        Edr_Node *last = nullptr;
        bool any = false;
        while (Edr_Node *c = *link) {
            if (Edr_Node_isWidgetGroup(c)) {
                last = c;
                link = &c->next;
                continue;
            }
            *link = c->next;
            c->next = nullptr;
            releaseLocked(c);
            park(doc, c);
            any = true;
        }
        node->u.group.last = last;
        if (any) {
            Edr_Node_setFlags(node, EDR_FLAG_CHANGED);
            doc->changeCount++;
        }
    }
    Edr_writeUnlock(doc);
    return EDR_OK;
}

int setMarkup(Edr_Doc *doc, Edr_Node *node, char16_t *text, bool inner)
{
    // The call takes over text and frees it on every path, errors included. When the agent lacks
    // the routine the children are not touched either, so the old content does not vanish without
    // a replacement.
    const Edr_AgentOps *a = doc && node && text ? doc->agent : nullptr;
    bool has = a && (inner ? a->insertText != nullptr : a->insertMarkup != nullptr);
    int rc = doc && node && text ? EDR_OK : EDR_NULL_ARGUMENT;
    if (has)
        rc = parkDroppableChildren(doc, node);
    if (has && !rc) {
        size_t length = 0;
        while (text[length])
            length++;
        // parkDroppableChildren has released the write lock by now, so the agent is called without
        // it. If the agent fails, the old children stay parked.
        rc = inner ? a->insertText(doc->engine, (intptr_t)a, doc, node, text, length)
                   : a->insertMarkup(doc->engine, a, doc, node, text, (intptr_t)length);
        Edr_Doc_wakeManager(doc, nullptr);
    }
    Pal_Mem_free(text);
    return rc;
}

} // namespace

int Edr_Obj_getOuterMarkup(Edr_Doc *doc, Edr_Node *node, char16_t **out) { return getMarkup(doc, node, out, false); }
int Edr_Obj_getInnerMarkup(Edr_Doc *doc, Edr_Node *node, char16_t **out) { return getMarkup(doc, node, out, true); }
int Edr_Obj_setOuterMarkup(Edr_Doc *doc, Edr_Node *node, char16_t *text) { return setMarkup(doc, node, text, false); }
int Edr_Obj_setInnerMarkup(Edr_Doc *doc, Edr_Node *node, char16_t *text) { return setMarkup(doc, node, text, true); }

int Edr_Obj_agentQuery(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length, char16_t **out)
{
    if (!doc || !node || !out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    const Edr_AgentOps *a = doc->agent;
    if (!a || !a->getAttribute)
        return EDR_OK;
    // Unlike the markup calls, this one runs the agent under the read lock, so the routine must
    // not try to change the document.
    Edr_readLock(doc);
    int rc = a->getAttribute(doc, node, name, length, out);
    Edr_readUnlock(doc);
    return rc;
}

/* ---- resource states ---- */

int Edr_Node_setResourceStateLocked(Edr_Doc *doc, Edr_Node *node, int state)
{
    Edr_ResourceData *r = &node->u.resource;
    int old = (int)(r->state & 7);
    // Setting the same state again must not touch the busy counts, or a single load would be
    // counted twice.
    if (old == state)
        return EDR_OK;
    // The state occupies the low three bits and the higher ones are kept. A stored value of 12 (8
    // + 4) set to state 1 becomes 8 + 1 = 9.
    r->state = (r->state & ~7u) | (uint32_t)state;
    switch (state) {
    case 0:
        if (old != 0)
            Edr_Doc_endBusy(doc);
        break;
    case 1:
        if (old == 2)
            Edr_Doc_endImageBusy(doc);
        else if (old == 4)
            Edr_Doc_endBusy(doc);
        break;
    case 2:
        if (old != 1) {
            // The image count begins before the load count ends, so going from state 4 to 2 leaves
            // no moment in which neither kind of work is counted.
            Edr_Doc_beginImageBusy(doc);
            if (old == 4)
                Edr_Doc_endBusy(doc);
        }
        break;
    case 4:
        Edr_Doc_beginBusy(doc);
        break;
    default:
        break;
    }
    return EDR_OK;
}

int Edr_Obj_setResourceState(Edr_Doc *doc, Edr_Node *node, int state)
{
    if (Edr_Node_getType(node) != EDR_NODE_RESOURCE)
        return EDR_MISSING_OBJECT;
    Edr_writeLockUninterruptible(doc);
    int rc = Edr_Node_setResourceStateLocked(doc, node, state);
    Edr_writeUnlock(doc);
    return rc;
}

int Edr_Obj_getResourceState(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    int s = Edr_Node_getType(node) == EDR_NODE_RESOURCE ? (int)(node->u.resource.state & 7) : -1;
    Edr_readUnlock(doc);
    return s;
}

/* ---- layout data ---- */

int Edr_Node_ensureLayoutData(Edr_Doc *, Edr_Node *node)
{
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        return EDR_NOT_GROUP;
    if (!node->u.group.layoutData &&
        !(node->u.group.layoutData = (Edr_LayoutData *)Pal_Mem_calloc(1, sizeof(Edr_LayoutData))))
        return EDR_NO_MEMORY;
    return EDR_OK;
}

void Edr_Node_freeLayoutData(Edr_Doc *doc, Edr_Node *node)
{
    if (Edr_Node_getType(node) != EDR_NODE_GROUP || !node->u.group.layoutData)
        return;
    Edr_LayoutData *data = node->u.group.layoutData;
    // The pointer is cleared before layout's routine runs, so the node no longer leads to data
    // that is being taken apart. That routine releases what the data refers to but must not free
    // the block itself, which happens here.
    node->u.group.layoutData = nullptr;
    if (doc && doc->engine && doc->engine->layout.releaseLayoutData)
        doc->engine->layout.releaseLayoutData(doc, data);
    Pal_Mem_free(data);
}

/* ---- freeing ---- */

void Edr_Node_cleanup(Edr_Doc *doc, Edr_Node *node)
{
    // Releases what the node's payload owns, but neither the node nor its children. The mark comes
    // first, so Edr_Node_addRefUnlessDeleted refuses the node from now on.
    Edr_Node_setFlags(node, EDR_FLAG_DELETED);
    if (node->flags & EDR_FLAG_ATTACHED)
        Edr_Doc_removeNodeUserDataLocked(doc, node);
    switch (Edr_Node_getType(node)) {
    case EDR_NODE_GROUP: {
        Edr_GroupData *g = &node->u.group;
        Pal_Mem_free(g->classes);
        g->classes = nullptr;
        Edr_Node_freeLayoutData(doc, node);
        if (Edr_GroupExt *e = g->ext) {
            for (Edr_Handler *h = e->handlers; h;) {
                Edr_Handler *next = h->next;
                Pal_Mem_free(h->text);
                Pal_Mem_free(h);
                h = next;
            }
            for (Edr_Rule *&r : e->rules)
                Edr_Rule_destroy(r);
            Pal_Mem_free(e->extraText);
            Edr_Url_destroy(e->link);
            Pal_Mem_free(e);
            g->ext = nullptr;
        }
        break;
    }
    case EDR_NODE_PATH:
        Path_destroy(node->u.path);
        node->u.path = nullptr;
        break;
    case EDR_NODE_STYLE:
        Edr_Style_destroyValue(&node->u.style);
        break;
    case EDR_NODE_FRAME: {
        Edr_Doc *sub = node->u.frame.doc;
        node->u.frame.doc = nullptr;
        if (sub) {
            Edr_writeLockUninterruptible(sub);
            // The back pointers are cleared only if they still lead to this document. A
            // sub-document that has meanwhile been given another parent keeps that one.
            if (sub->parent == doc) {
                sub->parent = nullptr;
                sub->hostNode = nullptr;
            }
            Edr_writeUnlock(sub);
            Edr_Doc_release(sub);
        }
        break;
    }
    case EDR_NODE_RESOURCE:
        // No image module yet: nothing can be pending beyond the load state.
        if ((node->u.resource.state & 7) == 4 || (node->u.resource.state & 7) == 2)
            Edr_Node_setResourceStateLocked(doc, node, 1);
        Edr_Url_destroy(node->u.resource.url);
        node->u.resource.url = nullptr;
        break;
    case EDR_NODE_SHAPE:
        if (Edr_SharedShape *s = node->u.shape) {
            // Other nodes may share the items, so only the holder that brings the count to zero
            // frees them.
            if (--s->refs <= 0) {
                Pal_Mem_free(s->items);
                Pal_Mem_free(s);
            }
            node->u.shape = nullptr;
        }
        break;
    case EDR_NODE_GRID:
        Edr_Grid_destroy(node->u.grid);
        node->u.grid = nullptr;
        break;
    default:
        break;
    }
}

void Edr_Node_freeTree(Edr_Doc *doc, Edr_Node *node)
{
    if (!node)
        return;
    // Post-order without recursion: descend to the deepest first child, free upwards.
    Edr_Node *stop = node->parent;
    Edr_Node *n = node;
    // The caller must have unlinked the node already. Clearing its parent ends the climb here, and
    // its siblings are not visited.
    node->parent = nullptr;
    for (;;) {
        // Each step takes the first child out of its group and goes down into it, with the parent
        // pointer as the way back. Because the list shrinks, a group is freed when it is met again
        // without children. For G with A and B, where B holds C, the order is A, C, B, G. No depth
        // of nesting can exhaust the stack.
        while (Edr_Node_getType(n) == EDR_NODE_GROUP && n->u.group.first) {
            Edr_Node *c = n->u.group.first;
            n->u.group.first = c->next;
            if (!n->u.group.first)
                n->u.group.last = nullptr;
            c->next = nullptr;
            c->parent = n;
            n = c;
        }
        Edr_Node *up = n->parent;
        Edr_Node_cleanup(doc, n);
        Pal_Mem_free(n);
        if (n == node || !up)
            break;
        n = up;
    }
    (void)stop;
}

void Edr_Doc_collectDeleted(Edr_Doc *doc)
{
    // References are also taken under the record mutex alone: a node is found unreferenced and
    // marked deleted in one step, so no reference can be taken in between and outlive it.
    Pal_Mutex_lock(&doc->recordMutex);
    // The record mutex covers counts and marks. The detached list is changed elsewhere under the
    // document's write lock, so the caller has to hold that lock as well.
    bool again = true;
    while (again) {
        again = false;
        Edr_Node **link = &doc->detached;
        while (*link) {
            Edr_Node *n = *link;
            if (Edr_Node_refCount(n) != 0) {
                link = &n->next;
                continue;
            }
            Edr_Node_setFlags(n, EDR_FLAG_DELETED);
            *link = n->next;
            // The children of a collected group take its place in the list, and the same pass
            // examines them next. If G has children A, without references, and B, with one, then G
            // and A move to the free list while B stays parked without a parent until it is
            // released.
            if (Edr_Node_getType(n) == EDR_NODE_GROUP && n->u.group.first) {
                Edr_Node *children = n->u.group.first;
                n->u.group.first = n->u.group.last = nullptr;
                for (Edr_Node *c = children; c; c = c->next)
                    c->parent = nullptr;
                chainTail(children)->next = *link;
                *link = children;
            }
            n->next = doc->freeList;
            doc->freeList = n;
        }
    }
    Pal_Mutex_unlock(&doc->recordMutex);
}

void Edr_Doc_freeNodes(Edr_Doc *doc)
{
    // Frame cleanup locks the sub-document: the parent's lock must not be held then.
    Edr_writeLockUninterruptible(doc);
    // The whole list is taken over in one step under the lock and then belongs to this call alone.
    // Nodes collected while it is being worked through start a new list.
    Edr_Node *list = doc->freeList;
    doc->freeList = nullptr;
    Edr_writeUnlock(doc);
    for (Edr_Node *n = list; n;) {
        Edr_Node *next = n->next;
        n->next = nullptr;
        Edr_Node_freeTree(doc, n);
        n = next;
    }
}

void Edr_Doc_restoreDeleted(Edr_Doc *doc)
{
    Edr_writeLockUninterruptible(doc);
    while (Edr_Node *n = doc->freeList) {
        // The nodes return to the detached list one by one and can be referenced again. They are
        // not put back under their former parents, and groups that collectDeleted emptied stay
        // empty.
        doc->freeList = n->next;
        Edr_Node_clearFlags(n, EDR_FLAG_DELETED);
        n->next = doc->detached;
        doc->detached = n;
    }
    Edr_writeUnlock(doc);
}

int Edr_Doc_countDetached(Edr_Doc *doc)
{
    Edr_readLock(doc);
    int n = 0;
    for (Edr_Node *d = doc->detached; d; d = d->next)
        n++;
    Edr_readUnlock(doc);
    return n;
}

static int orChanged(Edr_Node *node, int *, int *, void *user)
{
    // Groups do not count as a change, but their flag is cleared like that of the other nodes, so
    // the next call reports only what changes after this one.
    if (Edr_Node_getType(node) != EDR_NODE_GROUP && (node->flags & EDR_FLAG_CHANGED))
        *(int *)user = 1;
    Edr_Node_clearFlags(node, EDR_FLAG_CHANGED);
    return 0;
}

int Edr_Doc_markChangedPages(Edr_Doc *doc)
{
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    Edr_Node *first = doc->root ? doc->root->u.group.first : nullptr;
    if (Edr_Doc_isPageOnDemand(doc)) {
        for (Edr_Node *p = first; p; p = p->next) {
            // In a page-on-demand document the touched mark alone decides, without a walk through
            // the page's content. The touched mark is cleared, and the changed flag is set when it
            // was there and cleared when it was not.
            const bool touched = Edr_Node_flags(p) & EDR_FLAG_PAGE_TOUCHED;
            Edr_Node_putFlags(p, EDR_FLAG_CHANGED | EDR_FLAG_PAGE_TOUCHED, touched ? EDR_FLAG_CHANGED : 0);
        }
    } else {
        bool any = false;
        for (Edr_Node *p = first; p; p = p->next) {
            int changed = 0;
            Edr_Node_traverse(orChanged, nullptr, &changed, 0, p);
            // The walk also cleared the flag on the page itself, so it is set again here when
            // something in the page had changed.
            if (changed)
                Edr_Node_setFlags(p, EDR_FLAG_CHANGED);
            any = any || changed;
        }
        // When no page shows a change, all of them are marked, so the caller never gets a result
        // in which no existing page needs work.
        if (!any)
            for (Edr_Node *p = first; p; p = p->next)
                Edr_Node_setFlags(p, EDR_FLAG_CHANGED);
    }
    Edr_writeUnlock(doc);
    return EDR_OK;
}

static int setChanged(Edr_Node *node, int *, int *, void *)
{
    // Groups are left out because Edr_Doc_markChangedPages ignores their flag. Marking the other
    // nodes is what makes it report their page.
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        Edr_Node_setFlags(node, EDR_FLAG_CHANGED);
    return 0;
}

int Edr_Doc_markAllChanged(Edr_Doc *doc)
{
    if (!doc)
        return 16;
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    for (Edr_Node *p = doc->root ? doc->root->u.group.first : nullptr; p && !rc; p = p->next)
        rc = Edr_Node_traverse(setChanged, nullptr, nullptr, 0, p);
    Edr_writeUnlock(doc);
    return rc;
}

/* ---- navigation ---- */

static Edr_Node *refOrNull(Edr_Doc *doc, Edr_Node *n)
{
    // Gives the caller a reference, to be returned with Edr_Obj_release, or null for a missing or
    // deleted node. The callers hold the read lock, so the link they have just read still holds
    // when the reference is taken.
    return n && Edr_Node_addRefUnlessDeleted(doc, n) == 0 ? n : nullptr;
}

Edr_Node *Edr_Obj_getParent(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    Edr_Node *r = refOrNull(doc, node->parent);
    Edr_readUnlock(doc);
    return r;
}

Edr_Node *Edr_Obj_getFirstChild(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    Edr_Node *r = refOrNull(doc, Edr_Node_getFirstChild(node));
    Edr_readUnlock(doc);
    return r;
}

Edr_Node *Edr_Obj_getLastChild(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    Edr_Node *r = refOrNull(doc, Edr_Node_getType(node) == EDR_NODE_GROUP ? node->u.group.last : nullptr);
    Edr_readUnlock(doc);
    return r;
}

Edr_Node *Edr_Obj_getNextSibling(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    // In a parked node next leads along the detached list, not to a sibling, so a node without a
    // parent has none.
    Edr_Node *r = refOrNull(doc, node->parent ? node->next : nullptr);
    Edr_readUnlock(doc);
    return r;
}

Edr_Node *Edr_Obj_getPreviousSibling(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    Edr_Node *prev = nullptr;
    if (node->parent)
        for (Edr_Node *c = node->parent->u.group.first; c && c != node; c = c->next)
            prev = c;
    Edr_Node *r = refOrNull(doc, prev);
    Edr_readUnlock(doc);
    return r;
}

Edr_Node *Edr_Obj_findAncestorOfType(Edr_Doc *doc, Edr_Node *node, int32_t elementType)
{
    Edr_readLock(doc);
    Edr_Node *found = nullptr;
    // The search begins with the node itself, so a matching group is its own answer.
    // Edr_Obj_isAncestor begins at the parent, and there a node is never its own ancestor.
    for (Edr_Node *n = node; n && !found; n = n->parent)
        if (Edr_Node_getType(n) == EDR_NODE_GROUP && n->u.group.elementType == elementType)
            found = n;
    Edr_Node *r = refOrNull(doc, found);
    Edr_readUnlock(doc);
    return r;
}

int Edr_Obj_isAncestor(Edr_Doc *doc, Edr_Node *ancestor, Edr_Node *node)
{
    Edr_readLock(doc);
    int r = 0;
    for (Edr_Node *n = node ? node->parent : nullptr; n && !r; n = n->parent)
        r = n == ancestor;
    Edr_readUnlock(doc);
    return r;
}

static int typeIs(Edr_Doc *doc, Edr_Node *node, int type)
{
    (void)doc;
    return node && Edr_Node_getType(node) == type;
}

int Edr_Obj_hasParent(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    int r = node && node->parent != nullptr;
    Edr_readUnlock(doc);
    return r;
}
int Edr_Obj_isGroup(Edr_Doc *doc, Edr_Node *node) { return typeIs(doc, node, EDR_NODE_GROUP); }
int Edr_Obj_isFrame(Edr_Doc *doc, Edr_Node *node) { return typeIs(doc, node, EDR_NODE_FRAME); }
int Edr_Obj_isText(Edr_Doc *doc, Edr_Node *node) { return typeIs(doc, node, EDR_NODE_TEXT); }
int Edr_Obj_isGrid(Edr_Doc *doc, Edr_Node *node) { return typeIs(doc, node, EDR_NODE_GRID); }

Edr_Grid *Edr_Node_getObjectData(const Edr_Node *node)
{
    return node && Edr_Node_getType(node) == EDR_NODE_GRID ? node->u.grid : nullptr;
}

int Edr_Node_getGrid(Engine_Context *, const Edr_Node *node, Edr_Grid **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    if (Edr_Node_getType(node) != EDR_NODE_GRID)
        return EDR_NOT_GRID;
    *out = node->u.grid;
    return EDR_OK;
}

int Edr_Obj_hasChildren(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    int r = Edr_Node_getFirstChild(node) != nullptr;
    Edr_readUnlock(doc);
    return r;
}

int Edr_Node_holdsObject(const Edr_Node *node)
{
    // Only the first child is looked at: an object behind a leading text node does not count.
    const Edr_Node *c = Edr_Node_getType(node) == EDR_NODE_GROUP ? node->u.group.first : nullptr;
    int t = Edr_Node_getType(c);
    return t == EDR_NODE_EMBEDDED || t == EDR_NODE_RESOURCE;
}

int Edr_Node_isWidgetGroup(const Edr_Node *node)
{
    return Edr_Node_getType(node) == EDR_NODE_GROUP && Edr_Node_getGroupKind(node) == 1;
}

Edr_Node *Edr_Node_findFrameChild(Edr_Node *group)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(group); c; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_FRAME)
            return c;
    return nullptr;
}

Edr_Node *Edr_Obj_getFrameNode(Edr_Doc *doc, Edr_Node *group)
{
    Edr_readLock(doc);
    Edr_Node *r = refOrNull(doc, Edr_Node_findFrameChild(group));
    Edr_readUnlock(doc);
    return r;
}

Edr_Doc *Edr_Obj_getFrameDocument(Edr_Doc *doc, Edr_Node *frame)
{
    Edr_readLock(doc);
    // The sub-document is returned without a reference of its own. The caller needs to keep the
    // frame node, or a reference to the document, for as long as it uses the pointer.
    Edr_Doc *sub = Edr_Node_getType(frame) == EDR_NODE_FRAME ? frame->u.frame.doc : nullptr;
    Edr_readUnlock(doc);
    return sub;
}

static Edr_Node *nextInOrder(Edr_Node *n, Edr_Node *limit)
{
    // Document order: the first child, else the next sibling, else the next sibling of the nearest
    // ancestor that has one. In G with B and D, where B holds C, the node after C is D when the
    // limit is G. When the limit is B the climb stops there and the result is null.
    if (Edr_Node_getType(n) == EDR_NODE_GROUP && n->u.group.first)
        return n->u.group.first;
    while (n && n != limit) {
        if (n->next)
            return n->next;
        n = n->parent;
    }
    return nullptr;
}

Edr_Node *Edr_Node_findNextOfSameType(Edr_Node *start, Edr_Node *node)
{
    int type = Edr_Node_getType(node);
    // The search starts behind node, which is therefore never returned itself, and stays inside
    // start.
    for (Edr_Node *n = nextInOrder(node, start); n; n = nextInOrder(n, start))
        if (Edr_Node_getType(n) == type)
            return n;
    return nullptr;
}

/* ---- walks ---- */

int Edr_Node_traverse(Edr_EnterFn enter, Edr_LeaveFn leave, void *user, int groupsOnly, Edr_Node *start)
{
    if (!start || (groupsOnly && Edr_Node_getType(start) != EDR_NODE_GROUP))
        return EDR_OK;
    Edr_Node *n = start;
    int stop = 0;
    for (;;) {
        // skip leaves out the children of this node only, and leave is still called for it. A stop
        // or a nonzero result ends the whole walk at once, without leave calls for the nodes still
        // open.
        int skip = 0;
        if (enter) {
            int rc = enter(n, &stop, &skip, user);
            if (rc || stop)
                return rc;
        }
        Edr_Node *child = skip ? nullptr : Edr_Node_getFirstChild(n);
        while (child && groupsOnly && Edr_Node_getType(child) != EDR_NODE_GROUP)
            child = child->next;
        if (child) {
            n = child;
            continue;
        }
        // Leave this node and every ancestor whose children are done.
        for (;;) {
            if (leave) {
                int rc = leave(n, &stop, user);
                if (rc || stop)
                    return rc;
            }
            // Tested before the siblings are looked at, so the walk never goes beyond start. The
            // next link is read after leave has returned, so a callback must not unlink or free
            // the node it was given.
            if (n == start)
                return EDR_OK;
            Edr_Node *sib = n->next;
            while (sib && groupsOnly && Edr_Node_getType(sib) != EDR_NODE_GROUP)
                sib = sib->next;
            if (sib) {
                n = sib;
                break;
            }
            n = n->parent;
        }
    }
}

int Edr_Doc_walk(Edr_Doc *doc, Edr_EnterFn enter, Edr_LeaveFn leave, void *user, int groupsOnly, Edr_Node *start)
{
    Edr_readLock(doc);
    // The read lock is held for the whole walk, so callbacks must not ask for the write lock.
    // Without a start node the walk covers the tree from the root.
    int rc = Edr_Node_traverse(enter, leave, user, groupsOnly, start ? start : doc->root);
    Edr_readUnlock(doc);
    return rc;
}

static int findLink(Edr_Node *node, int *stop, int *, void *user)
{
    // The group payload is read without a type check, which is correct only because
    // Edr_Doc_hasLinks walks with groupsOnly set.
    if (node->u.group.ext && node->u.group.ext->link) {
        *(int *)user = 1;
        *stop = 1;
    }
    return 0;
}

int Edr_Doc_hasLinks(Edr_Doc *doc, int *out)
{
    *out = 0;
    return Edr_Doc_walk(doc, findLink, nullptr, out, 1, nullptr);
}

/* ---- shared and numbered groups ---- */

int Edr_Doc_getSharedGroup(Edr_Doc *doc, intptr_t key, int variant, Edr_Node **out)
{
    *out = nullptr;
    if (variant < 0 || variant > 2)
        return EDR_NULL_ARGUMENT;
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    Edr_SharedGroup *g = doc->sharedGroups;
    while (g && g->key != key)
        g = g->next;
    // The record is linked before its group exists. If making the group fails, the record stays
    // with an empty slot and the next call for this key tries again.
    if (!g && (g = (Edr_SharedGroup *)Pal_Mem_calloc(1, sizeof *g))) {
        g->key = key;
        g->next = doc->sharedGroups;
        doc->sharedGroups = g;
    }
    // Each variant's group is made on first demand and parked outside the tree. The count taken
    // here belongs to the record: without it collectDeleted would take the parked group as soon as
    // the last caller had released it. The caller's own count is added below.
    if (g && !g->group[variant] && Edr_Node_createGroup(0, &g->group[variant]) == 0)
        Edr_Node_insertLocked(doc, nullptr, EDR_POS_PARK, g->group[variant]), Edr_Node_countRef(g->group[variant], true);
    if (g && g->group[variant]) {
        Edr_Node_countRef(g->group[variant], true);
        *out = g->group[variant];
    } else {
        rc = EDR_NO_MEMORY;
    }
    Edr_writeUnlock(doc);
    return rc;
}

int Edr_Doc_findSharedGroup(Edr_Doc *doc, intptr_t key, int variant, Edr_Node **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    if (!doc || variant < 0 || variant > 2)
        return EDR_NULL_ARGUMENT;
    Pal_Mutex_lock(&doc->recordMutex);
    Edr_SharedGroup *g = doc->sharedGroups;
    while (g && g->key != key)
        g = g->next;
    // Nothing is created here. An unknown key or an unused variant gives 0 with *out null, so the
    // pointer tells whether there is a group.
    if (g && g->group[variant]) {
        Edr_Node_countRef(g->group[variant], true);
        *out = g->group[variant];
    }
    Pal_Mutex_unlock(&doc->recordMutex);
    return 0;
}

int Edr_Doc_getNumberedGroup(Edr_Doc *doc, int32_t *number, Edr_Node **out)
{
    *out = nullptr;
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    // Zero asks for a new number, which is written back to the caller. It is one more than that of
    // the list's head, the record added last: with 3 at the head the new number is 4, and with an
    // empty list it is 1.
    if (*number == 0)
        *number = doc->numberedGroups ? doc->numberedGroups->number + 1 : 1;
    Edr_NumberedGroup *g = doc->numberedGroups;
    while (g && g->number != *number)
        g = g->next;
    if (!g && (g = (Edr_NumberedGroup *)Pal_Mem_calloc(1, sizeof *g))) {
        g->number = *number;
        if (Edr_Node_createGroup(0, &g->group) == 0) {
            Edr_Node_insertLocked(doc, nullptr, EDR_POS_PARK, g->group);
            Edr_Node_countRef(g->group, true); /* the list's own reference */
            g->next = doc->numberedGroups;
            doc->numberedGroups = g;
        } else {
            // Unlike a shared group's record, this one is linked only after its group exists, so
            // on failure it can simply be freed and no record without a group stays in the list.
            Pal_Mem_free(g);
            g = nullptr;
        }
    }
    if (g) {
        Edr_Node_countRef(g->group, true);
        *out = g->group;
    } else {
        rc = EDR_NO_MEMORY;
    }
    Edr_writeUnlock(doc);
    return rc;
}
