// Event processors: any thread posts, a worker job drains the queue into the handlers of each
// event's type; equal events merge while one is queued; requests wait for the host's answer.
#include "event.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "timer_internal.h"
#include "ustring.h"
#include "worker.h"

#include <cstring>

namespace {

struct QueueNode {
    Event event;
    QueueNode *next;
};

struct Handler {
    int type;
    Event_HandlerFn routine;
    void *user;
    int removed;
    Pal_Mutex lock;
    Handler *next;
    Handler *passNext;
    int pins; /* removals waiting for a running call; keeps the record alive */
};

struct Fallback {
    int type;
    Event_HandlerFn routine;
    void *user;
    int removed;
    Pal_Mutex lock;
};

} // namespace

struct Event_Processor {
    QueueNode *head;
    QueueNode *tail;
    Pal_Sem drained;
    Pal_Mutex queueLock;
    int stopped;
    Handler *handlers;
    Pal_Mutex handlerLock;
    Fallback fallback[EVENT_TYPE_COUNT];
    Timer_Set *timers;
    Engine_Context *ctx;
    int flags;
};

struct Event_CallState {
    Pal_Mutex lock;
    int refs;
    Pal_Sem wake;
    Pal_Mutex resultLock;
    int result;
    char *text;
};

Timer_Set *Event_timerSet(Event_Processor *proc)
{
    return proc ? proc->timers : nullptr;
}

namespace {

void destroyContent(Event *e)
{
    if (e->destroy)
        e->destroy(e, e->destroyArg);
    else if (e->type == 7 || e->type == 9)
        Pal_Mem_free(e->payload);
}

void destroyNode(QueueNode *n)
{
    destroyContent(&n->event);
    Pal_Mem_free(n);
}

void drainBody(void *) {}
void drainDestructor(void *proc) { Event_drain(static_cast<Event_Processor *>(proc)); }

void callHandler(Event_Processor *proc, Event *event, Pal_Mutex *lock, int *removed, Event_HandlerFn fn, void *user)
{
    Pal_Mutex_lock(lock);
    if (!*removed && fn) {
        int removeMe = 0;
        fn(proc->ctx, event, user, &removeMe);
        if (removeMe)
            *removed = 1;
    }
    Pal_Mutex_unlock(lock);
}

void dispatch(Event_Processor *proc, Event *event)
{
    Handler *pass = nullptr, **passTail = &pass;
    Pal_Mutex_lock(&proc->handlerLock);
    for (Handler **link = &proc->handlers; *link;) {
        Handler *h = *link;
        if (h->removed && h->pins == 0) {
            *link = h->next;
            Pal_Mutex_destroy(&h->lock);
            Pal_Mem_free(h);
            continue;
        }
        if (h->type == event->type && !h->removed) {
            h->passNext = nullptr;
            *passTail = h;
            passTail = &h->passNext;
        }
        link = &h->next;
    }
    Pal_Mutex_unlock(&proc->handlerLock);
    if (pass) {
        for (Handler *h = pass; h; h = h->passNext)
            callHandler(proc, event, &h->lock, &h->removed, h->routine, h->user);
    } else if (event->type >= 0 && event->type < EVENT_TYPE_COUNT) {
        Fallback *f = &proc->fallback[event->type];
        callHandler(proc, event, &f->lock, &f->removed, f->routine, f->user);
    }
}

// ---- requests and notes: which words hold texts ----------------------------------------
unsigned requestTexts(const Event_Request *r)
{
    switch (r->kind) {
    case 0: return 1u << 2 | 1u << 3 | 1u << 4;
    case 1:
    case 2: return 1u << 0 | 1u << 1;
    case 3: return 1u << 0;
    case 4: return 1u << 1;
    case 5: return 1u << 1 | (r->word[0] == 2 ? 1u << 4 : 0);
    default: return 0;
    }
}

unsigned noteTexts(const Event_Note *n)
{
    switch (n->kind) {
    case 0: return 1u << 2;
    case 2: return 1u << 0 | 1u << 1;
    case 1:
    case 3:
    case 4:
    case 5:
    case 6: return 1u << 1;
    default: return 0;
    }
}

bool dupTexts(intptr_t *words, unsigned mask)
{
    for (int i = 0; i < 6; i++) {
        if (!(mask & (1u << i)) || !words[i])
            continue;
        char *copy = Pal_strdup(reinterpret_cast<const char *>(words[i]));
        if (!copy) {
            for (int k = 0; k < i; k++)
                if (mask & (1u << k))
                    Pal_Mem_free(reinterpret_cast<void *>(words[k]));
            for (int k = i; k < 6; k++)
                if (mask & (1u << k))
                    words[k] = 0;
            return false;
        }
        words[i] = reinterpret_cast<intptr_t>(copy);
    }
    return true;
}

void freeTexts(intptr_t *words, unsigned mask)
{
    for (int i = 0; i < 6; i++)
        if (mask & (1u << i))
            Pal_Mem_free(reinterpret_cast<void *>(words[i]));
}

void destroyCallState(Event_CallState *st)
{
    // Waits until a woken caller has read its results.
    Pal_Mutex_lock(&st->resultLock);
    Pal_Mutex_unlock(&st->resultLock);
    Pal_Mutex_destroy(&st->resultLock);
    Pal_Mutex_destroy(&st->lock);
    Pal_Sem_destroy(&st->wake);
    Pal_Mem_free(st->text);
    Pal_Mem_free(st);
}

// 1 when this dropped the last reference.
int dropCallRef(Event_CallState *st)
{
    Pal_Mutex_lock(&st->lock);
    int left = --st->refs;
    Pal_Mutex_unlock(&st->lock);
    return left == 0;
}

void requestEventDestroy(Event *e, void *)
{
    Event_Request *req = static_cast<Event_Request *>(e->payload);
    Event_CallState *st = req->state;
    freeTexts(req->word, requestTexts(req));
    Pal_Mem_free(req);
    if (dropCallRef(st)) {
        Pal_Sem_post(&st->wake);
        destroyCallState(st);
    }
}

int requestEventCopy(const Event *src, Event *dst)
{
    const Event_Request *from = static_cast<const Event_Request *>(src->payload);
    Event_Request *req = static_cast<Event_Request *>(Pal_Mem_malloc(sizeof(Event_Request)));
    if (!req)
        return 1;
    *req = *from;
    if (!dupTexts(req->word, requestTexts(req))) {
        Pal_Mem_free(req);
        return 1;
    }
    Pal_Mutex_lock(&req->state->lock);
    req->state->refs++;
    Pal_Mutex_unlock(&req->state->lock);
    dst->payload = req;
    return 0;
}

void noteEventDestroy(Event *e, void *)
{
    Event_Note *note = static_cast<Event_Note *>(e->payload);
    if (note) {
        intptr_t words[6] = {note->word[0], note->word[1], note->word[2], note->word[3], note->word[4], 0};
        freeTexts(words, noteTexts(note));
    }
    Pal_Mem_free(note);
}

int noteEventCopy(const Event *src, Event *dst)
{
    const Event_Note *from = static_cast<const Event_Note *>(src->payload);
    Event_Note *note = static_cast<Event_Note *>(Pal_Mem_malloc(sizeof(Event_Note)));
    if (!note)
        return 1;
    *note = *from;
    intptr_t words[6] = {note->word[0], note->word[1], note->word[2], note->word[3], note->word[4], 0};
    if (!dupTexts(words, noteTexts(note))) {
        Pal_Mem_free(note);
        return 1;
    }
    memcpy(note->word, words, sizeof note->word);
    dst->payload = note;
    return 0;
}

} // namespace

int Event_createProcessorFlags(Engine_Context *ctx, Event_Processor **out, int flags)
{
    int rc = Event_createProcessor(ctx, out);
    if (rc == 0)
        (*out)->flags |= flags;
    return rc;
}

int Event_createProcessor(Engine_Context *ctx, Event_Processor **out)
{
    Event_Processor *p = static_cast<Event_Processor *>(Pal_Mem_calloc(1, sizeof(Event_Processor)));
    if (!p)
        return 1;
    p->ctx = ctx;
    int rc = Pal_Sem_init(ctx, &p->drained, 0, 1);
    if (rc) {
        Pal_Mem_free(p);
        return rc;
    }
    int made = 0;
    rc = Pal_Mutex_init(ctx, &p->queueLock);
    if (!rc)
        rc = Pal_Mutex_init(ctx, &p->handlerLock);
    for (; !rc && made < EVENT_TYPE_COUNT; made++) {
        p->fallback[made].type = made;
        rc = Pal_Mutex_init(ctx, &p->fallback[made].lock);
        if (rc)
            break;
    }
    if (!rc)
        rc = Timer_createSet(ctx, 0, &p->timers);
    if (rc) {
        for (int i = 0; i < made; i++)
            Pal_Mutex_destroy(&p->fallback[i].lock);
        Pal_Mutex_destroy(&p->handlerLock);
        Pal_Mutex_destroy(&p->queueLock);
        Pal_Sem_destroy(&p->drained);
        Pal_Mem_free(p);
        return rc;
    }
    *out = p;
    return 0;
}

int Event_post(Event_Processor *proc, Event *event)
{
    QueueNode *node = static_cast<QueueNode *>(Pal_Mem_malloc(sizeof(QueueNode)));
    if (!node) {
        Event_destroy(event);
        return 1;
    }
    node->event = *event;
    node->next = nullptr;
    Pal_Mutex_lock(&proc->queueLock);
    if (proc->stopped) {
        Pal_Mutex_unlock(&proc->queueLock);
        Pal_Mem_free(node);
        Event_destroy(event);
        return EVENT_STOPPED;
    }
    if (proc->head) {
        if (event->equal) {
            for (QueueNode *q = proc->head; q; q = q->next) {
                if (event->equal(&node->event, &q->event)) {
                    destroyNode(node);
                    Pal_Mutex_unlock(&proc->queueLock);
                    Pal_Mem_free(event);
                    return 0;
                }
            }
        }
        proc->tail->next = node;
        proc->tail = node;
        Pal_Mutex_unlock(&proc->queueLock);
        Pal_Mem_free(event);
        return 0;
    }
    proc->head = proc->tail = node;
    if (!(proc->flags & EVENT_FLAG_SYNC_DRAIN)) {
        Worker_Job *job = nullptr;
        int rc = Worker_startJob(proc->ctx, &job, 2, drainBody, proc, drainDestructor, 8192,
                                 "emptyEventProcessor");
        if (rc) {
            proc->head = proc->tail = nullptr;
            destroyNode(node);
            Pal_Mutex_unlock(&proc->queueLock);
            Pal_Mem_free(event);
            return rc;
        }
        Worker_detachJob(job);
    }
    Pal_Mutex_unlock(&proc->queueLock);
    Pal_Mem_free(event);
    return 0;
}

int Event_addHandler(Engine_Context *ctx, Event_Processor *proc, int type, Event_HandlerFn routine, void *user)
{
    Handler *h = static_cast<Handler *>(Pal_Mem_calloc(1, sizeof(Handler)));
    if (!h)
        return 1;
    if (Pal_Mutex_init(ctx, &h->lock)) {
        Pal_Mem_free(h);
        return PAL_MUTEX_INIT_FAILED;
    }
    h->type = type;
    h->routine = routine;
    h->user = user;
    Pal_Mutex_lock(&proc->handlerLock);
    Handler **link = &proc->handlers;
    while (*link)
        link = &(*link)->next;
    *link = h;
    Pal_Mutex_unlock(&proc->handlerLock);
    return 0;
}

int Event_removeHandler(Event_Processor *proc, int type, Event_HandlerFn routine, void *user)
{
    Pal_Mutex_lock(&proc->handlerLock);
    Handler *found = nullptr;
    for (Handler *h = proc->handlers; h && !found; h = h->next)
        if (!h->removed && h->type == type && h->routine == routine && h->user == user)
            found = h;
    if (found) {
        found->removed = 1;
        found->pins++;
    }
    Pal_Mutex_unlock(&proc->handlerLock);
    if (!found)
        return EVENT_NOT_FOUND;
    // A call of this handler that is running now ends before the removal does.
    Pal_Mutex_lock(&found->lock);
    Pal_Mutex_unlock(&found->lock);
    Pal_Mutex_lock(&proc->handlerLock);
    found->pins--;
    Pal_Mutex_unlock(&proc->handlerLock);
    return 0;
}

int Event_setFallback(Event_Processor *proc, int type, Event_HandlerFn routine, void *user)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT)
        return EVENT_NOT_FOUND;
    Fallback *f = &proc->fallback[type];
    Pal_Mutex_lock(&f->lock);
    int rc = 0;
    if (f->routine && !f->removed) {
        rc = EVENT_SLOT_TAKEN;
    } else {
        f->routine = routine;
        f->user = user;
        f->removed = 0;
    }
    Pal_Mutex_unlock(&f->lock);
    return rc;
}

int Event_clearFallback(Event_Processor *proc, int type, Event_HandlerFn routine, void *user)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT)
        return EVENT_NOT_FOUND;
    Fallback *f = &proc->fallback[type];
    Pal_Mutex_lock(&f->lock);
    int rc = EVENT_NOT_FOUND;
    if (f->routine == routine && f->user == user) {
        f->routine = nullptr;
        f->user = nullptr;
        f->removed = 0;
        rc = 0;
    }
    Pal_Mutex_unlock(&f->lock);
    return rc;
}

int Event_copy(const Event *event, Event **out)
{
    Event *copy = static_cast<Event *>(Pal_Mem_malloc(sizeof(Event)));
    if (!copy)
        return 1;
    *copy = *event;
    int rc = 0;
    if (event->copy) {
        rc = event->copy(event, copy);
    } else if ((event->type == 7 || event->type == 9) && event->payload) {
        copy->payload = Pal_Mem_malloc(8);
        if (copy->payload)
            memcpy(copy->payload, event->payload, 8);
        else
            rc = 1;
    }
    if (rc) {
        Pal_Mem_free(copy);
        return rc;
    }
    *out = copy;
    return 0;
}

void Event_destroy(Event *event)
{
    if (!event)
        return;
    destroyContent(event);
    Pal_Mem_free(event);
}

void Event_stop(Event_Processor *proc)
{
    Pal_Mutex_lock(&proc->queueLock);
    proc->stopped = 1;
    Pal_Mutex_unlock(&proc->queueLock);
}

int Event_isStopped(Event_Processor *proc)
{
    Pal_Mutex_lock(&proc->queueLock);
    const int stopped = proc->stopped;
    Pal_Mutex_unlock(&proc->queueLock);
    return stopped;
}

void Event_drain(Event_Processor *proc)
{
    Pal_Mutex_lock(&proc->queueLock);
    while (proc->head) {
        QueueNode *node = proc->head;
        Pal_Mutex_unlock(&proc->queueLock);
        dispatch(proc, &node->event);
        Pal_Mutex_lock(&proc->queueLock);
        proc->head = node->next;
        if (!proc->head)
            proc->tail = nullptr;
        destroyNode(node);
    }
    Pal_Sem_post(&proc->drained);
    Pal_Mutex_unlock(&proc->queueLock);
}

void Event_waitIdle(Event_Processor *proc)
{
    if (proc->flags & EVENT_FLAG_SYNC_DRAIN) {
        Event_drain(proc);
        return;
    }
    for (;;) {
        Pal_Mutex_lock(&proc->queueLock);
        bool empty = proc->head == nullptr;
        Pal_Mutex_unlock(&proc->queueLock);
        if (empty) {
            Pal_Sem_post(&proc->drained);
            return;
        }
        Pal_Sem_wait(&proc->drained);
    }
}

void Event_destroyProcessor(Event_Processor *proc)
{
    if (!proc)
        return;
    Event_stop(proc);
    Event_waitIdle(proc);
    for (Handler *h = proc->handlers; h;) {
        Handler *next = h->next;
        Pal_Mutex_destroy(&h->lock);
        Pal_Mem_free(h);
        h = next;
    }
    for (Fallback &f : proc->fallback)
        Pal_Mutex_destroy(&f.lock);
    for (QueueNode *n = proc->head; n;) {
        QueueNode *next = n->next;
        destroyNode(n);
        n = next;
    }
    Timer_destroySet(proc->timers);
    Pal_Mutex_destroy(&proc->handlerLock);
    Pal_Mutex_destroy(&proc->queueLock);
    Pal_Sem_destroy(&proc->drained);
    Pal_Mem_free(proc);
}

int Event_callAndWait(Event_Processor *proc, const Event_Request *request)
{
    Event *event = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    Event_Request *req = static_cast<Event_Request *>(Pal_Mem_malloc(sizeof(Event_Request)));
    Event_CallState *st = static_cast<Event_CallState *>(Pal_Mem_calloc(1, sizeof(Event_CallState)));
    if (!event || !req || !st) {
        Pal_Mem_free(event);
        Pal_Mem_free(req);
        Pal_Mem_free(st);
        return 1;
    }
    int rc = Pal_Mutex_init(proc->ctx, &st->lock);
    if (!rc)
        rc = Pal_Mutex_init(proc->ctx, &st->resultLock);
    if (!rc)
        rc = Pal_Sem_init(proc->ctx, &st->wake, 0, 1);
    *req = *request;
    if (rc || !dupTexts(req->word, requestTexts(req))) {
        Pal_Mem_free(event);
        Pal_Mem_free(req);
        Pal_Mem_free(st);
        return rc ? rc : 1;
    }
    st->refs = 2; /* the caller and the event */
    st->result = request->result ? *request->result : 0;
    req->state = st;
    req->result = &st->result;
    if (req->kind == 4)
        req->word[2] = reinterpret_cast<intptr_t>(&st->text);
    event->type = EVENT_TYPE_REQUEST;
    event->destroy = requestEventDestroy;
    event->copy = requestEventCopy;
    event->payload = req;
    rc = Event_post(proc, event); /* on failure the event is destroyed: one reference left */

    Pal_Mutex_lock(&st->resultLock);
    bool last = dropCallRef(st) != 0;
    int waited = 0;
    if (!last)
        waited = Pal_Sem_waitOrStop(&st->wake);
    if (rc == 0 && waited == 0) {
        if (request->result)
            *request->result = st->result;
        if (request->kind == 4 && request->word[2]) {
            char **textOut = reinterpret_cast<char **>(request->word[2]);
            *textOut = st->text ? Pal_strdup(st->text) : nullptr;
        }
    }
    Pal_Mutex_unlock(&st->resultLock);
    if (last)
        destroyCallState(st);
    if (rc)
        return rc;
    return waited == PAL_STOP_REQUESTED ? PAL_STOP_REQUESTED : waited;
}

int Event_notify(Event_Processor *proc, const Event_Note *note)
{
    Event source{};
    source.payload = const_cast<Event_Note *>(note);
    Event *event = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    if (!event)
        return 1;
    if (noteEventCopy(&source, event) != 0) {
        Pal_Mem_free(event);
        return 1;
    }
    event->type = EVENT_TYPE_NOTE;
    event->destroy = noteEventDestroy;
    event->copy = noteEventCopy;
    return Event_post(proc, event);
}
