// Document events of types 8 and 10 and their payload routines.
#include "docevents.h"

#include <cstring>

#include "edr_doc.h"
#include "edr_url.h"
#include "engine.h"
#include "linktarget.h"
#include "pal_mem.h"
#include "ustring.h"

namespace {

// Builds events whose payloads own what they point to, and supplies the one destroy and copy pair
// that keeps that ownership balanced. Apart from the node event, a builder allocates an event and
// a payload, fills in the payload, sets the type and both routines, and hands the event over for
// posting. The type later selects the branch in the destroy and copy switches, so a new payload
// type needs one in both. A copy takes its own holds and strings, so original and copy can be
// destroyed in either order.
void releaseHeld(Event_HeldText *h)
{
    Edr_Doc_releaseHold(h->doc);
    Pal_Mem_free(h->text);
}

// The navigation's target words hold layout's link target.
LinkTarget targetOf(const Edr_LinkTarget &words)
{
    // Copying the bytes avoids the aliasing and alignment trouble of a cast. The result takes no
    // hold of its own but shares what the words refer to, so only one of the two may be released.
    LinkTarget t;
    static_assert(sizeof t <= sizeof words, "a link target travels in the request's words");
    memcpy(&t, &words, sizeof t);
    return t;
}

// Gives up what the request owns but neither frees the struct nor clears its fields: the caller
// must free or zero it next, or a second call would release the same things twice.
void releaseNavigation(Edr_NavRequest *r)
{
    Edr_Doc_releaseHold(r->source);
    Edr_Url_destroy(r->url);
    if (!Edr_LinkTarget_isEmpty(&r->target)) {
        LinkTarget t = targetOf(r->target);
        Target_release(&t);
    }
    Edr_NavClosure_destroy(r->closure);
}

} // namespace

void Event_destroyPayload(Event *event, void *)
{
    if (!event || !event->payload)
        return;
    switch (event->type) {
    case EVENT_TYPE_DOC:
        Edr_Doc_releaseHold(static_cast<Edr_DocNote *>(event->payload)->hold);
        break;
    case EVENT_TYPE_NAVIGATION_REQUEST:
        releaseNavigation(static_cast<Edr_NavRequest *>(event->payload));
        break;
    case EVENT_TYPE_DOCUMENT_WORDS:
        Edr_Doc_releaseHold(static_cast<Event_DocumentWords *>(event->payload)->doc);
        break;
    case EVENT_TYPE_HELD_TEXT:
        releaseHeld(static_cast<Event_HeldText *>(event->payload));
        break;
    default:
        break;
    }
    Pal_Mem_free(event->payload);
    // A second call then stops at the check on top instead of freeing twice.
    event->payload = nullptr;
}

int Event_copyPayload(const Event *event, Event *copy)
{
    // Cleared before anything can fail: if copy began as a plain copy of event, it would still
    // point at the original's payload, and destroying both would free it twice.
    copy->payload = nullptr;
    if (!event->payload)
        return 0;
    switch (event->type) {
    case EVENT_TYPE_DOC: {
        auto *p = static_cast<Edr_DocNote *>(Pal_Mem_malloc(sizeof(Edr_DocNote)));
        if (!p)
            return 1;
        *p = *static_cast<const Edr_DocNote *>(event->payload);
        // The struct assignment duplicated the pointer without raising the count, yet each payload
        // releases one hold when destroyed.
        if (p->hold)
            Edr_Doc_addHold(p->hold);
        copy->payload = p;
        return 0;
    }
    case EVENT_TYPE_NAVIGATION_REQUEST: {
        Edr_NavRequest *p = nullptr;
        if (Event_copyNavigation(static_cast<const Edr_NavRequest *>(event->payload), &p))
            return 1;
        copy->payload = p;
        return 0;
    }
    case EVENT_TYPE_DOCUMENT_WORDS: {
        auto *p = static_cast<Event_DocumentWords *>(Pal_Mem_malloc(sizeof(Event_DocumentWords)));
        if (!p)
            return 1;
        *p = *static_cast<const Event_DocumentWords *>(event->payload);
        if (p->doc)
            Edr_Doc_addHold(p->doc);
        copy->payload = p;
        return 0;
    }
    case EVENT_TYPE_HELD_TEXT: {
        const auto *from = static_cast<const Event_HeldText *>(event->payload);
        auto *p = static_cast<Event_HeldText *>(Pal_Mem_calloc(1, sizeof(Event_HeldText)));
        if (!p)
            return 1;
        // The text is duplicated before the hold is taken, so a failure here has only the zeroed
        // block to free.
        if (from->text && !(p->text = Ustring_strdup(from->text))) {
            Pal_Mem_free(p);
            return 1;
        }
        p->doc = from->doc;
        if (p->doc)
            Edr_Doc_addHold(p->doc);
        p->word = from->word;
        copy->payload = p;
        return 0;
    }
    default:
        return 0; /* no payload of ours: nothing to copy */
    }
}

int Edr_postEngineNotice(Event_Processor *processor, const intptr_t notice[4])
{
    Event *e = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    auto *p = static_cast<Edr_DocNote *>(Pal_Mem_calloc(1, sizeof(Edr_DocNote)));
    if (!e || !p) {
        Pal_Mem_free(e);
        Pal_Mem_free(p);
        return 1;
    }
    // Slot 2 is not carried: {7, 1, 2, 3} posts kind 7, word 1, extra 3. The document and hold
    // stay null from calloc.
    p->kind = (int32_t)notice[0];
    p->word = notice[1];
    p->extra = notice[3];
    e->type = EVENT_TYPE_DOC;
    e->destroy = Event_destroyPayload;
    e->copy = Event_copyPayload;
    e->payload = p;
    return Event_post(processor, e);
}

int Event_postDocumentEvent(Edr_Doc *doc, Event_Processor *processor, const intptr_t record[4])
{
    Event *e = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    auto *p = static_cast<Event_DocumentWords *>(Pal_Mem_calloc(1, sizeof(Event_DocumentWords)));
    if (!e || !p) {
        Pal_Mem_free(e);
        Pal_Mem_free(p);
        return 1;
    }
    // Slot 1 is not read, as the document comes from doc: {5, 6, 7, 8} gives word 5, word2 7,
    // word3 8.
    p->word = record[0];
    p->word2 = record[2];
    p->word3 = record[3];
    if (doc)
        Edr_Doc_hold(&p->doc, doc);
    e->type = EVENT_TYPE_DOCUMENT_WORDS;
    e->destroy = Event_destroyPayload;
    e->copy = Event_copyPayload;
    e->payload = p;
    return Event_post(processor, e); /* a failed post destroys the event */
}

int Event_postHeldEvent(Event_Processor *processor, const Event_HeldText *record)
{
    Event_HeldText taken = *record;
    Event *e = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    auto *p = static_cast<Event_HeldText *>(Pal_Mem_malloc(sizeof(Event_HeldText)));
    if (!e || !p) {
        Pal_Mem_free(e);
        Pal_Mem_free(p);
        // The poster gave up its hold and text by calling, so it must not release them after any
        // return, although its const record still shows the pointers.
        releaseHeld(&taken);
        return 1;
    }
    *p = taken;
    e->type = EVENT_TYPE_HELD_TEXT;
    e->destroy = Event_destroyPayload;
    e->copy = Event_copyPayload;
    e->payload = p;
    return Event_post(processor, e);
}

int Event_copyNavigation(const Edr_NavRequest *source, Edr_NavRequest **copy)
{
    *copy = nullptr;
    // Refused before anything is allocated. Event_copyPayload passes this on as 1, the same result
    // as for short memory.
    if (source->closure)
        return 1;
    auto *c = static_cast<Edr_NavRequest *>(Pal_Mem_calloc(1, sizeof(Edr_NavRequest)));
    if (!c)
        return 1;
    c->flags = source->flags;
    if (source->url && !(c->url = Edr_Url_copy(source->url))) {
        Pal_Mem_free(c);
        return 1;
    }
    if (!Edr_LinkTarget_isEmpty(&source->target)) {
        const LinkTarget from = targetOf(source->target);
        LinkTarget to;
        Target_clear(&to);
        // A target whose frame went meanwhile copies as no target; only a frame node that is
        // gone fails, and then the copy is not made.
        if (Target_copy(&from, &to)) {
            Edr_Url_destroy(c->url);
            Pal_Mem_free(c);
            return 1;
        }
        if (!Target_isKind(&to, TARGET_NONE))
            memcpy(&c->target, &to, sizeof to);
    }
    // Taken last: no step after it can fail, so no error path above has a hold to give back.
    if (source->source)
        Edr_Doc_hold(&c->source, source->source);
    *copy = c;
    return 0;
}

int Event_postNavigation(Event_Processor *processor, Edr_NavRequest *request)
{
    Event *e = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    auto *p = static_cast<Edr_NavRequest *>(Pal_Mem_malloc(sizeof(Edr_NavRequest)));
    if (!e || !p) {
        Pal_Mem_free(e);
        Pal_Mem_free(p);
        // Releases what destroying the event would have; the memset then leaves the caller no
        // pointers to release again.
        releaseNavigation(request);
        memset(request, 0, sizeof *request);
        return 1;
    }
    *p = *request;
    memset(request, 0, sizeof *request); /* the event's now */
    e->type = EVENT_TYPE_NAVIGATION_REQUEST;
    e->destroy = Event_destroyPayload;
    e->copy = Event_copyPayload;
    e->payload = p;
    return Event_post(processor, e);
}

int Event_postNodeEvent(Edr_Doc *doc, Edr_NodeEvent *event)
{
    return Edr_Doc_postEvent(doc, event ? event->target : nullptr, event);
}

int Event_sameNotification(const Event *a, const Event *b)
{
    if (!a || !b || a->type != EVENT_TYPE_DOC || b->type != EVENT_TYPE_DOC || !a->payload || !b->payload)
        return 0;
    const auto *x = static_cast<const Edr_DocNote *>(a->payload);
    const auto *y = static_cast<const Edr_DocNote *>(b->payload);
    // The hold is not compared, so notes that differ only in it count as the same.
    return x->kind == y->kind && x->doc == y->doc && x->word == y->word && x->extra == y->extra;
}
