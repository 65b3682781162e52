// The change queue and node events: capture, target and bubble over the node's ancestors, the
// change event's default action, click and double-click synthesis, and link navigation.
#include "edr_events.h"
#include "edr_navigate.h"
#include "edr_internal.h"
#include "edr_url.h"
#include "engine.h"
#include "event.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "ustring.h"

#include <cstring>

namespace {

const char *const kEventNames[EDR_DOM_NONE] = {
    "onload", "onunload", "onabort", "onerror", "onselect", "onchange", "onsubmit", "onreset",
    "onfocus", "onblur", "onresize", "onscroll", "onkeydown", "onkeypress", "onkeyup", "onmousedown",
    "onmouseover", "onmousemove", "onmouseup", "onmouseout", "onclick", "ondblclick", "onfocusIn",
    "onfocusOut", "onactivate", "onaddition", "onmodification", "onremoval"};

// Which events bubble (the DOM's rule): load, unload, focus, blur and the focus-in/out pair
// stay at their target.
const uint8_t kBubbles[EDR_DOM_NONE] = {0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1,
                                        1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1};

// Beside a node's queued-change mark: the change waiting will draw the node again. Only then
// does it stand in for a later redraw; a change that only reports (a control's attach) does not.
// Read and written under the document's record mutex, with the mark.
constexpr uint32_t kChangeRedraws = 1u << 30;
static_assert((kChangeRedraws & (EDR_FLAG_TYPE_MASK | EDR_FLAG_REF_MASK | EDR_FLAG_CHANGED | EDR_FLAG_PAGE_TOUCHED |
                                 EDR_FLAG_PAGE_PENDING | EDR_FLAG_KIND_MASK | EDR_FLAG_CHANGE_QUEUED |
                                 EDR_FLAG_ATTACHED | EDR_FLAG_DELETED)) == 0,
              "a node flag bit of its own");

Edr_HandlerObserver g_observer;
thread_local int t_dispatching; /* a synchronous processor is drained by its outermost post */
void *g_observerUser;
Edr_NavigateFn g_navigate;
Edr_ActivateFn g_activate;

void releaseChangeRefs(Edr_Doc *doc, Edr_Change *c)
{
    if (c->counted)
        Edr_Doc_countSettle(doc, -1);
    if (c->node)
        Edr_Node_releaseLocked(doc, c->node);
    if (c->kind == EDR_CHANGE_FRAME) {
        if (c->subNode && c->sub)
            Edr_Node_releaseLocked(c->sub, c->subNode);
        Edr_Url_destroy(c->url);
        Edr_destroySelf(c->closure);
        Edr_Doc_release(c->sub);
    }
}

void eventDestroy(Event *e, void *arg)
{
    Edr_NodeEvent *ne = (Edr_NodeEvent *)e->payload;
    if (ne && ne->holdsRef && ne->target)
        Edr_Node_releaseLocked((Edr_Doc *)arg, ne->target);
    Pal_Mem_free(ne);
}

// A kept copy of a node event has its own record and its own reference on the target, so each
// of the two events frees exactly what it holds.
int eventCopy(const Event *source, Event *copy)
{
    const Edr_NodeEvent *ne = (const Edr_NodeEvent *)source->payload;
    copy->payload = nullptr;
    if (!ne)
        return 0;
    Edr_NodeEvent *c = (Edr_NodeEvent *)Pal_Mem_malloc(sizeof *c);
    if (!c)
        return 1;
    *c = *ne;
    if (c->holdsRef && c->target)
        Edr_Doc_nodeAddRef((Edr_Doc *)source->destroyArg, c->target);
    copy->payload = c;
    return 0;
}

} // namespace

void Edr_setHandlerObserver(Edr_HandlerObserver fn, void *user)
{
    g_observer = fn;
    g_observerUser = user;
}

void Edr_setNavigateHook(Edr_NavigateFn fn) { g_navigate = fn; }
void Edr_setActivateHook(Edr_ActivateFn fn) { g_activate = fn; }

/* ---- change queue ---- */

int Edr_ChangeQueue_create(Engine_Context *ctx, Edr_ChangeQueue **out)
{
    Edr_ChangeQueue *q = (Edr_ChangeQueue *)Pal_Mem_calloc(1, sizeof *q);
    if (!q)
        return EDR_NO_MEMORY;
    int rc = Pal_Mutex_init(ctx, &q->mutex);
    if (rc) {
        Pal_Mem_free(q);
        return rc;
    }
    q->open = 1;
    *out = q;
    return EDR_OK;
}

void Edr_ChangeQueue_close(Edr_Doc *doc, Edr_ChangeQueue *q)
{
    if (!q)
        return;
    Pal_Mutex_lock(&q->mutex);
    Edr_Change *c = q->head;
    q->head = q->tail = nullptr;
    q->open = 0;
    Pal_Mutex_unlock(&q->mutex);
    while (c) {
        Edr_Change *next = c->next;
        releaseChangeRefs(doc, c);
        Pal_Mem_free(c);
        c = next;
    }
}

void Edr_ChangeQueue_destroy(Edr_Doc *doc, Edr_ChangeQueue *q)
{
    if (!q)
        return;
    Edr_ChangeQueue_close(doc, q);
    Pal_Mutex_destroy(&q->mutex);
    Pal_Mem_free(q);
}

int Edr_ChangeQueue_push(Edr_Doc *doc, Edr_Change *record, int wake)
{
    Edr_ChangeQueue *q = doc->changes;
    record->next = nullptr;
    record->doc = doc;
    bool open = false;
    if (q) {
        Pal_Mutex_lock(&q->mutex);
        open = q->open;
        if (open) {
            if (q->tail)
                q->tail->next = record;
            else
                q->head = record;
            q->tail = record;
        }
        Pal_Mutex_unlock(&q->mutex);
    }
    if (!open) {
        releaseChangeRefs(doc, record);
        Pal_Mem_free(record);
        return EDR_OK;
    }
    if (wake)
        Edr_Doc_wakeManager(doc, nullptr);
    return EDR_OK;
}

int Edr_Doc_queueFrameAttach(Edr_Doc *doc, Edr_Node *node, Edr_Doc *sub, Edr_Node *subNode, Url *url,
                             void *closure, Edr_FrameAttachFn callback)
{
    Edr_Change *c = (Edr_Change *)Pal_Mem_calloc(1, sizeof *c);
    Edr_Doc *subRef = nullptr;
    if (c)
        Edr_Doc_tryAddRef(sub, &subRef);
    int rc = !c ? EDR_NO_MEMORY : !subRef ? EDR_DESTROYING : EDR_OK;
    if (!rc && (rc = Edr_Node_addRefUnlessDeleted(doc, node)) == 0) {
        if (subNode && (rc = Edr_Node_addRefUnlessDeleted(sub, subNode)) != 0)
            Edr_Node_releaseLocked(doc, node);
    }
    if (rc) {
        Edr_Doc_release(subRef);
        Pal_Mem_free(c);
        Edr_Url_destroy(url);
        Edr_destroySelf(closure);
        return rc;
    }
    c->kind = EDR_CHANGE_FRAME;
    c->attach = callback;
    c->node = node;
    c->sub = subRef;
    c->subNode = subNode;
    c->url = url;
    c->closure = closure;
    c->pending = 1;
    return Edr_ChangeQueue_push(doc, c, 1);
}

namespace {

int queueResourceChange(Edr_Doc *doc, Edr_Node *node, int wake, int start, int settle)
{
    if (Edr_Node_addRefUnlessDeleted(doc, node))
        return EDR_DELETED;
    Edr_Change *c = (Edr_Change *)Pal_Mem_calloc(1, sizeof *c);
    if (!c) {
        Edr_Node_releaseLocked(doc, node);
        return EDR_NO_MEMORY;
    }
    c->kind = EDR_CHANGE_RESOURCE;
    c->node = node;
    c->start = start;
    c->settle = settle;
    if (start)
        return Edr_ChangeQueue_push(doc, c, wake);
    // Counted before the push: the pass may run (and uncount) the record as soon as it is queued.
    c->counted = 1;
    Edr_Doc_countSettle(doc, 1);
    int rc = Edr_ChangeQueue_push(doc, c, wake);
    Edr_Doc_runIfLoadsSettled(doc);
    return rc;
}

} // namespace

int Edr_Doc_queueResourceLoad(Edr_Doc *doc, Edr_Node *node, int wake)
{
    return queueResourceChange(doc, node, wake, 1, 0);
}

int Edr_Doc_startResourceLoad(Edr_Doc *doc, Edr_Node *node) { return Edr_Doc_queueResourceLoad(doc, node, 1); }

int Edr_Doc_queueResourceSettle(Edr_Doc *doc, Edr_Node *node, int state)
{
    if (state != 1 && state != 2)
        return EDR_NULL_ARGUMENT;
    return queueResourceChange(doc, node, 1, 0, state);
}

int Edr_Doc_queueWidgetCallback(Edr_Doc *doc, Edr_WidgetCallback callback, Edr_Node *node, intptr_t data,
                                void *user, intptr_t extra)
{
    if (Edr_Node_addRefUnlessDeleted(doc, node))
        return EDR_DELETED;
    Edr_Change *c = (Edr_Change *)Pal_Mem_calloc(1, sizeof *c);
    if (!c) {
        Edr_Node_releaseLocked(doc, node);
        return EDR_NO_MEMORY;
    }
    c->kind = EDR_CHANGE_WIDGET;
    c->callback = callback;
    c->node = node;
    c->data = data;
    c->user = user;
    c->extra = extra;
    return Edr_ChangeQueue_push(doc, c, 1);
}

void Edr_Doc_startResourceLoadNow(Edr_Doc *doc, Edr_Node *node)
{
    // Without a loader (no image library) a resource cannot be fetched: its load finishes
    // without content, as does a load the loader could not start.
    Engine_ResourceLoadFn load = doc->engine ? doc->engine->resourceLoader : nullptr;
    if (!load || load(doc->engine, doc, node) != 0)
        Edr_Obj_setResourceState(doc, node, 1);
}

int Edr_ChangeQueue_run(Edr_Doc *doc, int run)
{
    Edr_ChangeQueue *q = doc->changes;
    if (!q)
        return EDR_OK;
    Pal_Mutex_lock(&q->mutex);
    Edr_Change *last = q->tail;
    Pal_Mutex_unlock(&q->mutex);
    for (;;) {
        Pal_Mutex_lock(&q->mutex);
        Edr_Change *c = q->head;
        if (c) {
            q->head = c->next;
            if (!q->head)
                q->tail = nullptr;
        }
        Pal_Mutex_unlock(&q->mutex);
        if (!c)
            break;
        Pal_yield(0);
        int doRun = run && !Edr_Doc_isClosing(doc);
        switch (c->kind) {
        case EDR_CHANGE_FRAME:
            if (doRun && c->pending) {
                Edr_Node *frame = Edr_Obj_getFrameNode(doc, c->node);
                if (frame) {
                    if (Edr_Obj_setFrameDocument(doc->engine, doc, frame, c->sub, 0, 0) == 0 && c->attach) {
                        c->attach(doc->engine, c->sub, c->subNode, c->url, c->closure);
                        c->url = nullptr;
                        c->closure = nullptr;
                    }
                    Edr_Obj_release(doc, frame);
                }
            }
            break;
        case EDR_CHANGE_RESOURCE:
            if (doRun && c->start)
                Edr_Doc_startResourceLoadNow(doc, c->node);
            else
                Edr_Obj_setResourceState(doc, c->node, c->settle ? c->settle : 1);
            break;
        case EDR_CHANGE_WIDGET:
            if (doRun && c->callback)
                c->callback(c->node, c->data, c->user, c->extra);
            break;
        }
        releaseChangeRefs(doc, c);
        Pal_Mem_free(c);
        if (c == last)
            break;
    }
    return EDR_OK;
}

void Edr_ChangeQueue_cancel(Edr_Doc *doc, int bits)
{
    Edr_ChangeQueue *q = doc->changes;
    if (!q)
        return;
    Pal_Mutex_lock(&q->mutex);
    for (Edr_Change *c = q->head; c; c = c->next) {
        if ((bits & 1) && c->kind == EDR_CHANGE_FRAME)
            c->pending = 0;
        if ((bits & 2) && c->kind == EDR_CHANGE_RESOURCE)
            c->start = 0;
    }
    Pal_Mutex_unlock(&q->mutex);
}

/* ---- node events ---- */

int Edr_eventIndex(const char16_t *name, size_t length)
{
    for (int i = 0; i < EDR_DOM_NONE; i++)
        if (strlen(kEventNames[i]) == length && Ustring_strnicmpAscii(name, kEventNames[i], length) == 0)
            return i;
    return EDR_DOM_NONE;
}

const char *Edr_eventName(int index) { return index >= 0 && index < EDR_DOM_NONE ? kEventNames[index] : nullptr; }
int Edr_eventBubbles(int type) { return type >= 0 && type < EDR_DOM_NONE && kBubbles[type]; }
void Edr_Event_stopPropagation(Edr_NodeEvent *event) { event->stopped = 1; }
void Edr_Event_initDefault(Edr_NodeEvent *event) { event->defaultPrevented = 0; }

static int postCounted(Edr_Doc *doc, Edr_Node *target, Edr_NodeEvent *record);

int Edr_Doc_postEvent(Edr_Doc *doc, Edr_Node *target, Edr_NodeEvent *record)
{
    if (!doc || !record)
        return EDR_NULL_ARGUMENT;
    // Other threads post too (a picture's frames): a post that found the document open is counted
    // until it is in the queue, and the release waits for it before the processor goes.
    Pal_Mutex_lock(&doc->recordMutex);
    const int closing = doc->closing;
    if (!closing)
        doc->posting++;
    Pal_Mutex_unlock(&doc->recordMutex);
    if (closing)
        return EDR_DESTROYING;
    int rc = postCounted(doc, target, record);
    const bool drain =
        rc == 0 && !t_dispatching && Edr_Doc_getEngine(doc)->edrModule && (Edr_Doc_getEngine(doc)->edrModule->options & 1);
    Pal_Mutex_lock(&doc->recordMutex);
    doc->posting--;
    Pal_Mutex_unlock(&doc->recordMutex);
    if (drain)
        Event_drain(doc->events);
    return rc;
}

static int postCounted(Edr_Doc *doc, Edr_Node *target, Edr_NodeEvent *record)
{
    Edr_NodeEvent *ne = (Edr_NodeEvent *)Pal_Mem_malloc(sizeof *ne);
    Event *e = (Event *)Pal_Mem_calloc(1, sizeof(Event));
    if (!ne || !e) {
        Pal_Mem_free(ne);
        Pal_Mem_free(e);
        return EDR_NO_MEMORY;
    }
    *ne = *record;
    if (!ne->holdsRef && target) {
        if (Edr_Node_addRefUnlessDeleted(doc, target)) {
            Pal_Mem_free(ne);
            Pal_Mem_free(e);
            return EDR_NOT_LIVE;
        }
        ne->holdsRef = 1;
    }
    ne->stopped = 0;
    ne->defaultPrevented = 0;
    ne->target = target;
    e->type = EDR_NODE_EVENT_TYPE;
    e->destroy = eventDestroy;
    e->copy = eventCopy;
    e->destroyArg = doc;
    e->payload = ne;
    return Event_post(doc->events, e);
}

static int postTyped(Edr_Doc *doc, Edr_Node *target, int kind, int type, const intptr_t *words, int count)
{
    Edr_NodeEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = kind;
    ev.type = type;
    for (int i = 0; i < count && i < 11; i++)
        ev.payload[i] = words[i];
    return Edr_Doc_postEvent(doc, target, &ev);
}

int Edr_Doc_postToFirstPage(Edr_Doc *doc, int kind, int type, const intptr_t *words, int count)
{
    Edr_Node *first = doc->root ? Edr_Obj_getFirstChild(doc, doc->root) : nullptr;
    if (!first)
        return EDR_OK;
    int rc = postTyped(doc, first, kind, type, words, count);
    Edr_Obj_release(doc, first);
    return rc;
}

int Edr_Doc_postChangeEvent(Edr_Doc *doc, Edr_Node *node, intptr_t relayout, intptr_t repaint, intptr_t extra)
{
    Pal_Mutex_lock(&doc->recordMutex);
    const uint32_t before = node->flags & (EDR_FLAG_CHANGE_QUEUED | kChangeRedraws);
    const bool queued = before & EDR_FLAG_CHANGE_QUEUED;
    const bool covered = queued && !relayout && (!repaint || (before & kChangeRedraws));
    if (!covered)
        Edr_Node_setFlags(node, EDR_FLAG_CHANGE_QUEUED | (repaint ? kChangeRedraws : 0));
    Pal_Mutex_unlock(&doc->recordMutex);
    if (covered)
        return EDR_OK;
    intptr_t words[3] = {relayout, repaint, extra};
    int rc = postTyped(doc, node, EDR_EVENT_CHANGE, EDR_DOM_MODIFICATION, words, 3);
    if (rc) {
        // The marks promise an event that was never posted: left set, they would swallow every
        // later redraw of the node.
        Pal_Mutex_lock(&doc->recordMutex);
        Edr_Node_clearFlags(node, (EDR_FLAG_CHANGE_QUEUED | kChangeRedraws) & ~before);
        Pal_Mutex_unlock(&doc->recordMutex);
    }
    return rc;
}

int Edr_Doc_translateInput(Edr_Doc *doc, Edr_Node *focused, const intptr_t input[3])
{
    Edr_Node *target = focused ? focused : doc->root;
    intptr_t key[2] = {0, input[1]};
    intptr_t xy[2] = {input[1], input[2]};
    switch (input[0]) {
    case 16: {
        int rc = postTyped(doc, target, EDR_EVENT_KEY, EDR_DOM_KEYDOWN, key, 2);
        return rc ? rc : postTyped(doc, target, EDR_EVENT_KEY, EDR_DOM_KEYPRESS, key, 2);
    }
    case 17:
        return postTyped(doc, target, EDR_EVENT_KEY, EDR_DOM_KEYUP, key, 2);
    case 32:
        return postTyped(doc, target, EDR_EVENT_POINTER, EDR_DOM_MOUSEDOWN, xy, 2);
    case 33:
        return postTyped(doc, target, EDR_EVENT_POINTER, EDR_DOM_MOUSEUP, xy, 2);
    default:
        return EDR_OK;
    }
}

namespace {

// Read lock held. Looks up and reports the handlers of one node for one phase.
void lookUpHandlers(Edr_Doc *doc, Edr_Node *node, Edr_NodeEvent *ev, int phase)
{
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        return;
    for (Edr_Handler *h = node->u.group.ext ? node->u.group.ext->handlers : nullptr; h; h = h->next)
        if (h->type == ev->type && h->phase == (phase == 1 ? 1 : 0) && g_observer)
            g_observer(doc, node, ev, h, phase, g_observerUser);
    if (g_observer)
        g_observer(doc, node, ev, nullptr, phase, g_observerUser);
}

bool activates(const Edr_Node *n)
{
    if (Edr_Node_getType(n) != EDR_NODE_GROUP)
        return false;
    int kind = Edr_Node_getGroupKind(n);
    // Widget state bit 0x400 belongs to form controls, which are not in this library yet.
    return kind == 3;
}

void clickTracker(Edr_Doc *doc, Edr_Node *node, Edr_NodeEvent *ev)
{
    Edr_ClickTracker *t = &doc->click;
    uint32_t now = Pal_getTimeMs();
    if (ev->type == EDR_DOM_MOUSEDOWN) {
        t->pressed = node;
        t->pressTime = now;
        return;
    }
    if (ev->type != EDR_DOM_MOUSEUP)
        return;
    if (t->pressed != node) {
        t->pressed = nullptr;
        t->pressTime = 0;
        return;
    }
    bool quick = t->count > 0 && now - t->lastClick < EDR_CLICK_INTERVAL_MS;
    t->count = quick ? t->count + 1 : 1;
    t->lastClick = now;
    postTyped(doc, ev->target, EDR_EVENT_POINTER, EDR_DOM_CLICK, ev->payload, 11);
    postTyped(doc, ev->target, EDR_EVENT_POINTER, EDR_DOM_ACTIVATE, ev->payload, 11);
    if (t->count >= 2)
        postTyped(doc, ev->target, EDR_EVENT_POINTER, EDR_DOM_DBLCLICK, ev->payload, 11);
}

} // namespace

void Edr_Doc_dispatchNodeEvent(Engine_Context *ctx, Event *event, void *user, int *)
{
    Edr_Doc *doc = (Edr_Doc *)user;
    Edr_NodeEvent *ev = (Edr_NodeEvent *)event->payload;
    if (!ev || !ev->target)
        return;
    if (ev->kind == EDR_EVENT_CHANGE) {
        // Handled from here on, whether a handler cancels it or not: a change asked from now on
        // needs an event of its own. Cleared only at the end of the default action, the mark of a
        // cancelled change stayed and dropped every later redraw of the node.
        Pal_Mutex_lock(&doc->recordMutex);
        Edr_Node_clearFlags(ev->target, EDR_FLAG_CHANGE_QUEUED | kChangeRedraws);
        Pal_Mutex_unlock(&doc->recordMutex);
    }
    t_dispatching++;
    Edr_readLock(doc);
    Edr_Node *inner = ev->target;
    if (Edr_Node_getType(inner) != EDR_NODE_GROUP && inner->parent)
        inner = inner->parent;
    int depth = 0;
    for (Edr_Node *n = inner; n; n = n->parent)
        depth++;
    Edr_Node **chain = (Edr_Node **)Pal_Mem_malloc(sizeof(Edr_Node *) * (depth ? depth : 1));
    if (!chain) {
        Edr_readUnlock(doc);
        t_dispatching--;
        return;
    }
    int got = 0;
    for (Edr_Node *n = inner; n; n = n->parent)
        if (Edr_Node_addRefUnlessDeleted(doc, n) == 0)
            chain[got++] = n;
    // chain[0] is the innermost, chain[got - 1] the root.
    Edr_Node *linkNode = nullptr, *activation = nullptr;
    for (int i = got - 1; i >= 1 && !ev->stopped; i--) {
        lookUpHandlers(doc, chain[i], ev, 1);
        if (Edr_Node_getType(chain[i]) == EDR_NODE_GROUP && chain[i]->u.group.ext && chain[i]->u.group.ext->link)
            linkNode = chain[i];
        if (activates(chain[i]))
            activation = chain[i];
    }
    Edr_Node *innermost = got ? chain[0] : nullptr;
    bool pointerToTracker = false;
    if (innermost && (activates(innermost) || Edr_Node_getGroupKind(innermost) == 5))
        activation = innermost;
    if (!activation) {
        if (ev->kind == EDR_EVENT_POINTER)
            pointerToTracker = true;
        else if (ev->kind == EDR_EVENT_CHANGE)
            activation = innermost;
    }
    bool changeDefault = false;
    if (!ev->defaultPrevented && innermost) {
        lookUpHandlers(doc, innermost, ev, 0);
        if (activation && ev->kind == EDR_EVENT_CHANGE)
            changeDefault = true;
    }
    if (Edr_eventBubbles(ev->type))
        for (int i = 1; i < got && !ev->stopped; i++)
            lookUpHandlers(doc, chain[i], ev, 2);
    if (innermost && Edr_Node_getType(innermost) == EDR_NODE_GROUP && innermost->u.group.ext && innermost->u.group.ext->link)
        linkNode = innermost;
    if (linkNode)
        Edr_Node_addRefUnlessDeleted(doc, linkNode);
    Edr_Node *clicked = nullptr;
    if (g_activate && innermost && ev->kind == EDR_EVENT_POINTER && ev->type == EDR_DOM_CLICK &&
        Edr_Node_addRefUnlessDeleted(doc, innermost) == 0)
        clicked = innermost;
    Url *link = linkNode ? Edr_Url_copy(linkNode->u.group.ext->link) : nullptr;
    for (int i = 0; i < got; i++)
        Edr_Node_releaseLocked(doc, chain[i]);
    Pal_Mem_free(chain);
    Edr_readUnlock(doc);

    if (changeDefault) {
        if (ev->payload[1]) {
            if (ev->payload[0])
                Edr_Doc_wakeManager(doc, nullptr);
            else if (ctx->layout.findNodeItems)
                ctx->layout.findNodeItems(ctx, doc, ev->target);
        }
    }
    if (pointerToTracker && innermost)
        clickTracker(doc, innermost, ev);
    bool taken = false;
    if (clicked) {
        taken = !ev->defaultPrevented && g_activate(doc, clicked, ev) == 1;
        Edr_Node_releaseLocked(doc, clicked);
    }
    if (!taken && !ev->defaultPrevented && ev->kind == EDR_EVENT_POINTER && ev->type == EDR_DOM_CLICK && link) {
        // Layout installs a hook that finds the link's target frame; without it the link opens
        // in place of its document.
        if (g_navigate) {
            g_navigate(doc, linkNode, link, 1);
        } else {
            Edr_navigate(ctx, doc, link, nullptr, EDR_NAV_FLAG_LINK, nullptr);
            link = nullptr;
        }
    }
    Edr_Url_destroy(link);
    if (linkNode)
        Edr_Node_releaseLocked(doc, linkNode);
    Edr_writeLockUninterruptible(doc);
    Edr_Doc_freeParkedHandlers(doc);
    Edr_writeUnlock(doc);
    t_dispatching--;
}
