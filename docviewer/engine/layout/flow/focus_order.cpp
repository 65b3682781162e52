// Focus order: focusable elements, document order and tab-index order.
#include "focus_order.h"
#include "focus_move.h"
#include "widget.h"

#include "edr_doc.h"
#include "edr_focus.h"
#include "layout.h"
#include "layout_view.h"
#include "linktarget.h"
#include "noderefs.h"
#include "pal_mem.h"
#include "event.h"

namespace {

// Decides which nodes can take the focus, picks the next one from a start node, and posts the
// change as an event instead of applying it. Focus_isFocusable is the test behind both tree-based
// searches: the tab-index choice gathers nodes in post-order and compares their indexes, while the
// in-order search works on one document at a time and enters and leaves frames. Focus_findNext
// starts from the displayed items instead and sorts them with a tree walk. Every answer carries
// its own node reference. Tab moves end in View_postRequest, whose event owns the element
// reference and a document hold until it is destroyed.
enum {
    ELEMENT_AREA = 16, ELEMENT_BODY = 24, ELEMENT_BUTTON = 26, ELEMENT_SECTION = 43, ELEMENT_WIDGET = 44,
    ELEMENT_INPUT = 64, ELEMENT_SELECT = 96, ELEMENT_TEXTAREA = 107,
    HTML_DOCUMENT_STATE = 225
};

// A null ext counts as an empty handler chain and gives false. Types 10, 11, 22 and 23 lie in the
// gaps of the test and do not count.
bool handlesInput(const Edr_GroupExt *ext)
{
    for (const Edr_Handler *h = ext ? ext->handlers : nullptr; h; h = h->next) {
        int t = h->type;
        if (t == 8 || t == 9 || (t >= 12 && t <= 21) || t == 24)
            return true;
    }
    return false;
}

// rc carries an append failure out of the walk, because collectLeave itself returns 0 and only
// raises the stop flag.
struct Collect {
    Edr_Doc *doc;
    NodeRefList *list;
    int rc;
};

// Runs as the leave callback, so a node is tested after its descendants: a focusable child is
// listed before its focusable parent, and both are kept.
int collectLeave(Edr_Node *node, int *stop, void *user)
{
    auto *c = static_cast<Collect *>(user);
    if (Focus_isFocusable(c->doc, node)) {
        c->rc = NodeList_append(c->doc, c->list, node);
        if (c->rc)
            *stop = 1;
    }
    return 0;
}

} // namespace

int32_t Focus_getTabIndex(const Edr_Node *element)
{
    if (Edr_Node_getType(element) != EDR_NODE_GROUP || !element->u.group.ext)
        return 0;
    // The word is stored unsigned; the cast brings the sign back, so 0xFFFF reads as -1.
    return (int16_t)element->u.group.ext->word0;
}

int Focus_setTabIndex(Edr_Doc *, Edr_Node *element, int32_t value)
{
    if (Edr_Node_getType(element) != EDR_NODE_GROUP)
        return EDR_NULL_ARGUMENT;
    Edr_GroupExt *ext = Edr_Node_ext(element);
    // A missing record is reported as out of memory here, while the getter just reads it as index
    // 0.
    if (!ext)
        return EDR_NO_MEMORY;
    // Without the clamp 40000 would be stored as a bit pattern that reads back as -25536.
    if (value > INT16_MAX)
        value = INT16_MAX;
    ext->word0 = (uint16_t)(value < 0 ? 0 : value);
    return 0;
}

// The first test that applies decides: an object holder in focus mode 1, then a widget's flags,
// then the rule for the document's state code. A disabled control is therefore refused even when
// its element also has a link or an input handler.
int Focus_isFocusable(Edr_Doc *doc, Edr_Node *node)
{
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        return 0;
    Engine_Context *ctx = Edr_Doc_getEngine(doc);
    if (Engine_getFocusMode(ctx) == 1 && Edr_Node_holdsObject(node))
        return 1;
    // A form control takes the focus while its widget is enabled, shown and a focus stop (a file
    // select takes it as a whole), whatever kind of document hosts it.
    if (Widget *w = Widget_ofNode(node)) {
        // Starts at 0 so that a getter which leaves it untouched makes the control unfocusable.
        uint32_t f = 0;
        Widget_getFlags(w, &f);
        int type = 0;
        Widget_getControlType(w, &type);
        uint32_t need = WIDGET_FLAG_SHOWN | WIDGET_FLAG_ENABLED;
        return (f & need) == need && ((f & WIDGET_FLAG_FOCUS_STOP) || type == CONTROL_FILE) ? 1 : 0;
    }
    const Edr_GroupExt *ext = node->u.group.ext;
    // A link: the element carries a link address (or the link flag the document's hook set).
    bool isLink = ext && (ext->link || ext->linkFlag);
    // Outside this state the element type plays no part: a body with an input handler is focusable
    // here but not in the switch below.
    if (Edr_Doc_getStateCode(doc) != HTML_DOCUMENT_STATE)
        return isLink || (ext && handlesInput(ext)) ? 1 : 0; /* as the core's own rule */
    switch (node->u.group.elementType) {
    case ELEMENT_AREA: return 1;
    // Decided before links and handlers are looked at. collectCandidates does not descend into a
    // focusable node, so a focusable body would hide the targets inside it.
    case ELEMENT_BODY: case ELEMENT_SECTION: return 0;
    case ELEMENT_BUTTON: case ELEMENT_WIDGET: case ELEMENT_INPUT: case ELEMENT_SELECT: case ELEMENT_TEXTAREA:
        return 1; /* a control still without its widget */
    default:
        if (!ext)
            return 0;
        return isLink || handlesInput(ext) ? 1 : 0;
    }
}

int Focus_isFocusableLocked(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    int r = Focus_isFocusable(doc, node);
    Edr_readUnlock(doc);
    return r;
}

namespace {

// The focus targets of the page's marked display items, in drawing order, each once. Those of
// the framed documents are kept apart, each with its document: a node list holds the nodes of one
// document only.
struct FramedTarget {
    Edr_Doc *doc;  /* a user reference */
    Edr_Node *node; /* a node reference */
};

// Targets of doc itself go to list, those of other documents to framed, or nowhere when withFrames
// is false. The framed array and its references belong to this struct until releaseFramed.
struct Targets {
    Edr_Doc *doc;
    NodeRefList *list;
    bool withFrames;
    FramedTarget *framed;
    int32_t framedCount, framedCapacity;
};

// Each node is released before its document, because releasing the node still needs the document.
void releaseFramed(Targets *t)
{
    for (int32_t i = t->framedCount - 1; i >= 0; i--) {
        Edr_Obj_release(t->framed[i].doc, t->framed[i].node);
        Edr_Doc_release(t->framed[i].doc);
    }
    Pal_Mem_free(t->framed);
    t->framed = nullptr;
    t->framedCount = t->framedCapacity = 0;
}

// Called with doc's read lock held by the walk.
int appendFramed(Targets *t, Edr_Doc *doc, Edr_Node *target)
{
    // Several display items can lead to one target. Comparing addresses is enough, since the
    // entries hold references and a listed node's address cannot be reused meanwhile.
    for (int32_t i = 0; i < t->framedCount; i++)
        if (t->framed[i].node == target)
            return 0;
    if (t->framedCount == t->framedCapacity) {
        // The capacity goes 16, 32, 64 and so on. t->framed is replaced only after success, so
        // after a failure releaseFramed still finds the old array and its references.
        const int32_t cap = t->framedCapacity ? t->framedCapacity * 2 : 16;
        auto *grown = static_cast<FramedTarget *>(Pal_Mem_realloc(t->framed, sizeof(FramedTarget) * (size_t)cap));
        if (!grown)
            return EDR_NO_MEMORY;
        t->framed = grown;
        t->framedCapacity = cap;
    }
    Edr_Doc *held = nullptr;
    Edr_Doc_tryAddRef(doc, &held);
    if (!held)
        return 0; /* closing: nothing of it can take the focus */
    // A nonzero result means no node reference was taken. The document reference goes back and 0
    // lets the walk continue without this target.
    if (Edr_Node_addRefUnlessDeleted(doc, target)) {
        Edr_Doc_release(held);
        return 0;
    }
    t->framed[t->framedCount++] = FramedTarget{held, target};
    return 0;
}

// Returning 0 for an item without a usable target keeps the walk going; any other value ends it
// and becomes the rc of Focus_findNext.
int collectTarget(Edr_Doc *doc, Edr_Node *element, DisplayItem *, const Rect *, void *data, int, int)
{
    auto *t = static_cast<Targets *>(data);
    if (doc != t->doc && !t->withFrames)
        return 0;
    Edr_Node *target = Edr_Node_findFocusTarget(doc, element);
    if (!target)
        return 0;
    if (doc != t->doc)
        return appendFramed(t, doc, target);
    if (NodeList_contains(t->list, target))
        return 0;
    const int rc = NodeList_append(doc, t->list, target);
    // A target deleted in the meantime is left out rather than failing the whole search.
    return rc == EDR_DELETED ? 0 : rc;
}

// Slots below next are already in document order. startAt stays -1 when the tree walk does not
// meet start.
struct Order {
    NodeRefList *list;
    Edr_Node *start;
    int32_t next;
    int64_t startAt;
};

} // namespace

// The page's own targets and the framed ones form one sequence: with 3 own and 2 framed targets,
// index 4 is framed[1]. Start is located in it and the steps are counted from there. Running off
// either end returns 0 with *found still 0.
int Focus_findNext(Edr_Doc *doc, Edr_Node *start, Edr_Node **result, uint32_t navigation, int *found,
                   Edr_Doc **resultDoc)
{
    *result = nullptr;
    *found = 0;
    if (resultDoc)
        *resultDoc = nullptr;
    int dirBits = (int)((navigation >> 8) & 0xF);
    // Only the exact values 4 and 8 go backwards: 0x0803 asks for three steps back, 0x0103 for
    // three steps forward.
    int direction = dirBits == 4 || dirBits == 8 ? -1 : 1;
    int n = (int)(navigation & 0xFF);
    NodeRefList list;
    NodeList_init(&list);
    // What the page shows that can take the focus (the walk takes the read lock itself, one
    // document at a time).
    Targets targets{doc, &list, resultDoc != nullptr, nullptr, 0, 0};
    int rc = Focus_forEachCandidate(doc, collectTarget, -1, &targets);
    Edr_readLock(doc);
    // Into document order: each target where the tree walk meets it, its own subtree passed
    // over; a target inside another stays behind, in drawing order, and so do the framed
    // documents' targets, after all of the page's own.
    Order order{&list, start, 0, -1};
    if (!rc && list.count > 0)
        Edr_Node_traverse(
            [](Edr_Node *node, int *, int *skip, void *user) -> int {
                auto *o = static_cast<Order *>(user);
                if (Edr_Node_getType(node) != EDR_NODE_GROUP || !NodeList_contains(o->list, node))
                    return 0;
                // o->next is the slot start is about to get, and later moves go to higher slots,
                // so the index stays right.
                if (node == o->start)
                    o->startAt = o->next;
                NodeList_moveTo(o->list, node, o->next++);
                *skip = 1;
                return 0;
            },
            nullptr, &order, 1, Edr_Doc_getRoot(doc));
    const int64_t own = list.count, count = own + targets.framedCount;
    if (!rc && count > 0) {
        int64_t i = order.startAt;
        // The walk misses a start that is nested in another target or lies in a frame, so it is
        // looked up by address in both ranges.
        for (int64_t k = 0; i < 0 && start && k < count; k++)
            if ((k < own ? list.entries[k] : targets.framed[k - own].node) == start)
                i = k;
        // A null or unlisted start counts as standing just outside the sequence: forward begins at
        // 0, backward at count - 1.
        i = i >= 0 ? i + direction : direction > 0 ? 0 : count - 1;
        while (i >= 0 && i < count) {
            // Landing on a position already counts as a step, so counts 0 and 1 both take the
            // neighbour. With start at 2, forward and n = 3, positions 3 and 4 are passed and 5 is
            // taken.
            if (--n <= 0) {
                if (i < own) {
                    rc = Edr_Node_addRefUnlessDeleted(doc, list.entries[i]);
                    if (!rc) {
                        *result = list.entries[i];
                        if (resultDoc)
                            Edr_Doc_addRef(doc);
                    }
                } else {
                    // The list's own reference keeps the node; the answer takes one of its own
                    // (outer document's lock before the frame's).
                    FramedTarget &f = targets.framed[i - own];
                    Edr_readLock(f.doc);
                    rc = Edr_Node_addRefUnlessDeleted(f.doc, f.node);
                    Edr_readUnlock(f.doc);
                    if (!rc) {
                        *result = f.node;
                        // No test of resultDoc is needed: framed targets are gathered only when it
                        // was given.
                        Edr_Doc_addRef(f.doc);
                    }
                }
                if (!rc) {
                    *found = 1;
                    if (resultDoc)
                        *resultDoc = i < own ? doc : targets.framed[i - own].doc;
                }
                break;
            }
            i += direction;
        }
    }
    NodeList_clear(doc, &list);
    Edr_readUnlock(doc);
    releaseFramed(&targets);
    return rc;
}

// Goes once round the other focusable nodes, starting beside element, and keeps the smallest
// non-negative distance in tab index. With current 2 and the others met as 5, 3, 3 going forward,
// the distances are 3, 1, 1 and the first 3 wins.
int Focus_chooseByTabIndex(Edr_Doc *doc, Edr_Node *element, int forward, Edr_Node **winner)
{
    *winner = nullptr;
    int32_t current = Focus_getTabIndex(element);
    NodeRefList list;
    NodeList_init(&list);
    Edr_readLock(doc);
    Collect c{doc, &list, 0};
    Edr_Node_traverse(nullptr, collectLeave, &c, 1, Edr_Doc_getRoot(doc));
    int rc = c.rc;
    int64_t at = -1;
    for (uint32_t k = 0; !rc && k < list.count; k++)
        if (list.entries[k] == element)
            at = k;
    // An element that is not focusable itself has no place in the list, so there is nothing to
    // count from.
    if (!rc && at < 0)
        rc = FOCUS_NOTHING_TO_MOVE_TO;
    Edr_Node *best = nullptr;
    int64_t bestDiff = INT64_MAX;
    for (uint32_t step = 1; !rc && step < list.count; step++) {
        // Adding the count before the modulo keeps a backward index from going negative: at = 0,
        // step 1 and count 4 give 3.
        int64_t k = forward ? (at + step) % list.count : (at - (int64_t)step + list.count) % list.count;
        Edr_Node *n = list.entries[k];
        int64_t diff = forward ? (int64_t)Focus_getTabIndex(n) - current : (int64_t)current - Focus_getTabIndex(n);
        // The strict comparison keeps the first of equal distances, which settles ties by cyclic
        // order.
        if (diff >= 0 && diff < bestDiff) {
            bestDiff = diff;
            best = n;
        }
    }
    if (!rc && !best)
        rc = FOCUS_NOTHING_TO_MOVE_TO;
    if (!rc) {
        // Taken while the lock and the list's own reference still keep the node, so the winner
        // cannot vanish in between.
        rc = Edr_Node_addRefUnlessDeleted(doc, best);
        if (!rc)
            *winner = best;
    }
    NodeList_clear(doc, &list);
    Edr_readUnlock(doc);
    return rc;
}

namespace {

// Posting, copying and releasing all ask this function, so that holds taken and holds given back
// stay balanced for each kind.
bool holdsDocument(intptr_t kind)
{
    return kind == VIEW_REQUEST_FOCUS_NODE || kind == VIEW_REQUEST_FOCUS_DOCUMENT || kind == 6;
}

// The element of a focus request is released only while its document lives.
void releaseElement(const View_Request *r)
{
    if (r->kind != VIEW_REQUEST_FOCUS_NODE || !r->word[0] || !r->doc)
        return;
    Edr_Doc *user = nullptr;
    Edr_Doc_tryAddRef(r->doc, &user);
    if (user) {
        Edr_Obj_release(user, reinterpret_cast<Edr_Node *>(r->word[0]));
        Edr_Doc_release(user);
    }
}

void releaseRequest(View_Request *r)
{
    // Comes before the hold is dropped, because releasing the element still uses r->doc.
    releaseElement(r);
    if (holdsDocument(r->kind) && r->doc)
        Edr_Doc_releaseHold(r->doc);
}

void destroyRequestEvent(Event *event, void *)
{
    auto *r = static_cast<View_Request *>(event->payload);
    if (r)
        releaseRequest(r);
    Pal_Mem_free(r);
    event->payload = nullptr;
}

int copyRequestEvent(const Event *source, Event *copy)
{
    // Cleared first so that a failed copy does not share the source's payload, which both events
    // would then free. destroyRequestEvent accepts null.
    copy->payload = nullptr;
    const auto *from = static_cast<const View_Request *>(source->payload);
    if (!from)
        return 0;
    auto *r = static_cast<View_Request *>(Pal_Mem_malloc(sizeof(View_Request)));
    if (!r)
        return 1;
    *r = *from;
    if (r->kind == VIEW_REQUEST_FOCUS_NODE && r->word[0]) {
        // The copy takes its own reference, or none when the element is gone.
        Edr_Doc *user = nullptr;
        if (r->doc)
            Edr_Doc_tryAddRef(r->doc, &user);
        Edr_Node *n = nullptr;
        // The word still has the source's pointer. Left there without a reference of its own, the
        // element would be released once too often.
        if (!user || Edr_Obj_addRef(user, reinterpret_cast<Edr_Node *>(r->word[0]), &n) != 0)
            r->word[0] = 0;
        Edr_Doc_release(user);
    }
    if (holdsDocument(r->kind) && r->doc)
        Edr_Doc_addHold(r->doc);
    copy->payload = r;
    return 0;
}

} // namespace

// Takes over the element reference of a node request even when it fails, so the caller must not
// release it afterwards.
int View_postRequest(Event_Processor *processor, const View_Request *request)
{
    if (!request)
        return EDR_NULL_ARGUMENT;
    if (!processor) {
        releaseElement(request);
        return EDR_NULL_ARGUMENT;
    }
    auto *r = static_cast<View_Request *>(Pal_Mem_malloc(sizeof(View_Request)));
    auto *event = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    if (!r || !event) {
        Pal_Mem_free(r);
        Pal_Mem_free(event);
        releaseElement(request); /* the caller's reference went to the request */
        return EDR_NO_MEMORY;
    }
    *r = *request;
    // The hold comes before the post, since a handler on another thread may finish with the event
    // before Event_post returns.
    if (holdsDocument(r->kind) && r->doc)
        Edr_Doc_addHold(r->doc);
    event->type = VIEW_REQUEST_EVENT_TYPE;
    event->destroy = destroyRequestEvent;
    event->copy = copyRequestEvent;
    event->payload = r;
    return Event_post(processor, event); /* a failed post destroys the event */
}

// A null element is allowed and posts a request whose word[0] is 0.
int Focus_requestNode(Edr_Doc *doc, Edr_Node *element)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    if (element) {
        Edr_readLock(doc);
        // This reference passes to the request. View_postRequest gives it back on failure, so
        // nothing is released here.
        int rc = Edr_Node_addRefUnlessDeleted(doc, element);
        Edr_readUnlock(doc);
        if (rc)
            return rc;
    }
    View_Request r{VIEW_REQUEST_FOCUS_NODE, doc, {reinterpret_cast<intptr_t>(element), 0, 0}};
    return View_postRequest(Edr_engineEvents(Edr_Doc_getEngine(doc)), &r);
}

int Focus_requestDocument(Edr_Doc *doc)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    View_Request r{VIEW_REQUEST_FOCUS_DOCUMENT, doc, {0, 0, 0}};
    return View_postRequest(Edr_engineEvents(Edr_Doc_getEngine(doc)), &r);
}

int Focus_moveByTabIndex(Edr_Doc *doc, Edr_Node *element, int forward)
{
    Edr_Node *winner = nullptr;
    int rc = Focus_chooseByTabIndex(doc, element, forward, &winner);
    if (rc)
        return rc;
    rc = Focus_requestNode(doc, winner);
    // The posted request has its own reference, so the one from the choice is given back whether
    // or not the post worked.
    Edr_Obj_release(doc, winner);
    return rc;
}

int Focus_nextByTabIndex(Edr_Doc *doc, Edr_Node *element) { return Focus_moveByTabIndex(doc, element, 1); }
int Focus_prevByTabIndex(Edr_Doc *doc, Edr_Node *element) { return Focus_moveByTabIndex(doc, element, 0); }

namespace {

// The document a frame element shows (through its frame node), null when none.
Edr_Doc *framedDocument(Edr_Node *element)
{
    if (Edr_Node_getType(element) != EDR_NODE_GROUP)
        return nullptr;
    // Only direct children are looked at, and the first frame node with a document wins. The
    // pointer is borrowed; a caller that keeps it must take a reference.
    for (Edr_Node *c = Edr_Node_getFirstChild(element); c; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_FRAME && c->u.frame.doc)
            return c->u.frame.doc;
    return nullptr;
}

struct Candidates {
    Edr_Doc *doc;
    NodeRefList *list;
    int rc;
};

// Focus targets and frame elements showing a document, in document order.
int collectCandidates(Edr_Doc *doc, NodeRefList *list)
{
    Candidates c{doc, list, 0};
    Edr_readLock(doc);
    Edr_Node_traverse(
        [](Edr_Node *node, int *stop, int *skip, void *user) -> int {
            auto *cc = static_cast<Candidates *>(user);
            // Either kind ends the descent, so targets nested inside a candidate are not listed
            // here, unlike in collectLeave.
            if (Focus_isFocusable(cc->doc, node) || framedDocument(node)) {
                cc->rc = NodeList_append(cc->doc, cc->list, node);
                *stop = cc->rc != 0;
                *skip = 1;
            }
            return 0;
        },
        nullptr, &c, 1, Edr_Doc_getRoot(doc));
    Edr_readUnlock(doc);
    return c.rc;
}

// Touching edges count as empty, for example x0 = 10 and x1 = 10. A failed box query gives the
// same answer, so the search passes on instead of ending.
int acceptVisible(Edr_Doc *doc, Edr_Node *candidate, void *)
{
    Rect r;
    if (LayoutView_nodeBox(nullptr, doc, 1, 0, candidate, &r) == 0 && r.x0 < r.x1 && r.y0 < r.y1)
        return 0;
    return LAYOUT_NO_AREA;
}

} // namespace

// Each round lists the candidates of d afresh and moves one place from n, then takes the
// candidate, passes over it, enters its frame or leaves the current one. d carries one user
// reference throughout, exchanged whenever the search changes document. The step count in the low
// byte is not read.
int Focus_findNextInOrder(Edr_Doc *doc, Edr_Node *start, uint32_t navigation, Focus_AcceptFn accept, void *data,
                          Edr_Doc **outDoc, Edr_Node **outNode)
{
    *outDoc = nullptr;
    *outNode = nullptr;
    if (!accept)
        accept = acceptVisible;
    int dirBits = (int)((navigation >> 8) & 0xF);
    int direction = dirBits == 4 || dirBits == 8 ? -1 : 1;
    // With this bit set the search ends at the edge of the starting document instead of wrapping
    // round.
    bool noFocus = (navigation & 0x1000) != 0;
    Edr_Doc *d = nullptr;
    Edr_Doc_tryAddRef(doc, &d);
    if (!d)
        return EDR_NOT_LIVE;
    // start is not recorded as visited, so a lone candidate can be reached again: from index 0 the
    // step goes to 1, off the end, the next round begins at 0 and the same node is offered.
    Edr_Node *n = start;
    // Candidates met so far: only compared, never read, so they hold no references.
    Edr_Node **visited = nullptr;
    int32_t visitedCount = 0, visitedCapacity = 0;
    auto seen = [&](Edr_Node *k) {
        for (int32_t j = 0; j < visitedCount; j++)
            if (visited[j] == k)
                return true;
        return false;
    };
    int rc = 0;
    bool found = false;
    int depth = 0; /* frames entered by this search */
    for (int guard = 0; !rc && !found && guard < 1 << 20; guard++) {
        NodeRefList list;
        NodeList_init(&list);
        rc = collectCandidates(d, &list);
        Edr_Node *k = nullptr;
        if (!rc) {
            int64_t i = -1;
            for (uint32_t j = 0; n && j < list.count; j++)
                if (list.entries[j] == n)
                    i = j;
            // A null n begins at the near end, which is also how a frame is entered: at its first
            // candidate going forward, at its last going backward.
            i = i >= 0 ? i + direction : direction > 0 ? 0 : (int64_t)list.count - 1;
            if (i >= 0 && i < (int64_t)list.count)
                k = list.entries[i];
        }
        uint32_t listCount = list.count;
        NodeList_clear(d, &list); /* k stays in d's tree, which d's reference keeps */
        auto remember = [&](Edr_Node *node) -> int {
            if (visitedCount == visitedCapacity) {
                int32_t cap = visitedCapacity ? visitedCapacity * 2 : 32;
                Edr_Node **grown = static_cast<Edr_Node **>(Pal_Mem_realloc(visited, sizeof(Edr_Node *) * (size_t)cap));
                if (!grown)
                    return EDR_NO_MEMORY;
                visited = grown;
                visitedCapacity = cap;
            }
            visited[visitedCount++] = node;
            return 0;
        };
        if (!rc && k && seen(k)) {
            rc = FOCUS_NOTHING_TO_MOVE_TO; /* every candidate and frame was passed over once */
        } else if (!rc && k && (rc = remember(k)) != 0) {
            /* out of memory */
        } else if (!rc && k) {
            if (Edr_Doc *inner = framedDocument(k)) {
                Edr_Doc *in = nullptr;
                Edr_Doc_tryAddRef(inner, &in);
                // With 64 frames already entered, or an inner document that cannot be referenced,
                // the frame element is stepped over like a candidate without a box.
                if (in && depth < 64) {
                    Edr_Doc_release(d);
                    d = in;
                    n = nullptr;
                    depth++;
                } else {
                    Edr_Doc_release(in);
                    n = k;
                }
            } else {
                int a = accept(d, k, data);
                if (a == 0) {
                    rc = Edr_Node_addRefUnlessDeleted(d, k);
                    if (!rc) {
                        *outNode = k;
                        found = true;
                    }
                } else if (a == LAYOUT_NO_AREA) {
                    n = k;
                } else {
                    rc = a;
                }
            }
        } else if (!rc) {
            // Depth 0 is the document the caller named. Even if that one is framed itself, the
            // search wraps in it and does not go out to its parent.
            if (depth == 0) {
                // The end of the document that holds the focus: round to its start.
                if (noFocus || listCount == 0)
                    rc = FOCUS_NOTHING_TO_MOVE_TO;
                // The next round begins at the near end. An empty list has already set rc above;
                // otherwise the rounds would repeat without a candidate until the guard ran out.
                n = nullptr;
            } else {
                // Out of a frame this search entered: on after its frame element.
                LinkTarget t;
                Target_clear(&t);
                rc = Target_fromSelf(d, &t);
                Edr_Doc *parent = nullptr;
                if (!rc && t.document)
                    Edr_Doc_tryAddRef(t.document, &parent);
                if (!rc && parent) {
                    Edr_Doc_release(d);
                    d = parent;
                    // The parent was referenced before d was let go. n is only compared with list
                    // entries, so it may outlast the release of t.
                    n = t.node;
                    depth--;
                } else if (!rc) {
                    rc = FOCUS_NOTHING_TO_MOVE_TO;
                }
                Target_release(&t);
            }
        }
    }
    Pal_Mem_free(visited);
    // The reference in d passes to the caller together with the node's; on the other exits it is
    // released here.
    if (found) {
        *outDoc = d;
        return 0;
    }
    Edr_Doc_release(d);
    // rc is still 0 only when the guard ran out, and that too is reported as nothing to move to.
    return rc ? rc : FOCUS_NOTHING_TO_MOVE_TO;
}
