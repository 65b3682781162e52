// The load-progress list.
#include "edr_progress.h"

#include <mutex>

#include "edr_doc.h"
#include "engine.h"
#include "event.h"
#include "pal_mem.h"

namespace {

// Tracks the loading and layout of documents by driving caller-supplied tracker callbacks on two
// channels. Adding a document creates a tracker, hangs it on the document and links an entry for
// it; later events find that entry through the tracker the document carries and step a channel.
// When the layout channel's done count reaches its total, a loaded note is posted. Entry and
// document each hold their own tracker reference. The list mutex is taken first, and the
// document's record mutex and the callback-table lock are taken inside it.
std::mutex g_opsLock;
Edr_ProgressOps g_ops;

Edr_ProgressOps ops()
{
    // Returns a copy, so callbacks run without this lock, and a call under way keeps its table if
    // another is installed meanwhile.
    std::lock_guard<std::mutex> g(g_opsLock);
    return g_ops;
}

// List mutex held. The entry whose tracker the document carries.
Edr_ProgressEntry **findLink(Edr_ProgressList *list, Edr_Doc *doc)
{
    if (!doc)
        return nullptr;
    Edr_Doc_addHold(doc);
    void *tracker = Edr_Doc_getProgress(doc);
    Edr_Doc_releaseHold(doc);
    if (!tracker)
        return nullptr;
    // Matching by tracker rather than by the entry's doc lets two documents share an entry after a
    // transfer. Returning the link, not the entry, lets remove unlink the head like any other.
    for (Edr_ProgressEntry **link = &list->head; *link; link = &(*link)->next)
        if ((*link)->tracker == tracker)
            return link;
    return nullptr;
}

// One step when both counts are known and the channel is not complete.
void step(void *tracker, int channel)
{
    Edr_ProgressOps o = ops();
    if (!tracker || !o.get || !o.addDone)
        return;
    // -1 marks a count that is unknown or that the callback left unset. The test below also stops
    // done from passing total: at 3 of 3 a further event adds nothing.
    int32_t done = -1, total = -1;
    o.get(tracker, channel, &done, &total);
    if (done != -1 && total != -1 && done < total)
        o.addDone(tracker, channel, 1);
}

// Raises what each channel waits for by one. Transfer calls this again on the same tracker, which
// then expects one more load and one more layout.
void addTotals(void *tracker)
{
    Edr_ProgressOps o = ops();
    if (tracker && o.addTotal) {
        o.addTotal(tracker, EDR_PROGRESS_LOAD, 1);
        o.addTotal(tracker, EDR_PROGRESS_LAYOUT, 1);
    }
}

} // namespace

// Null clears all the callbacks. Existing trackers are released through whatever table is
// installed at that time, so a replacement must be able to handle them.
void Edr_setProgressOps(const Edr_ProgressOps *o)
{
    std::lock_guard<std::mutex> g(g_opsLock);
    g_ops = o ? *o : Edr_ProgressOps{};
}

// The pointer comes without a reference; it stays valid only while the document or another holder
// keeps the tracker.
void *Edr_Doc_getProgress(Edr_Doc *doc)
{
    if (!doc)
        return nullptr;
    Pal_Mutex_lock(&doc->recordMutex);
    void *t = doc->progress;
    Pal_Mutex_unlock(&doc->recordMutex);
    return t;
}

void Edr_Doc_setProgress(Edr_Doc *doc, void *tracker)
{
    if (!doc)
        return;
    Edr_ProgressOps o = ops();
    // The new reference is taken before the old one is dropped, so setting the tracker a document
    // already has cannot free it. The old one is released after unlocking, which keeps the
    // callback out of the record mutex.
    if (tracker && o.addRef)
        o.addRef(tracker);
    Pal_Mutex_lock(&doc->recordMutex);
    void *old = doc->progress;
    doc->progress = tracker;
    Pal_Mutex_unlock(&doc->recordMutex);
    Edr_Doc_releaseProgress(old);
}

void Edr_Doc_releaseProgress(void *tracker)
{
    Edr_ProgressOps o = ops();
    if (tracker && o.release)
        o.release(tracker);
}

int Edr_ProgressList_create(Engine_Context *ctx, Edr_ProgressList **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    auto *list = static_cast<Edr_ProgressList *>(Pal_Mem_calloc(1, sizeof(Edr_ProgressList)));
    if (!list)
        return EDR_NO_MEMORY;
    int rc = Pal_Mutex_init(ctx, &list->mutex);
    if (rc) {
        Pal_Mem_free(list);
        return rc;
    }
    list->ctx = ctx;
    *out = list;
    return 0;
}

// Gives up the entries' references only; documents keep theirs. No lock is taken, so no other
// thread may still be using the list.
void Edr_ProgressList_destroy(Edr_ProgressList *list)
{
    if (!list)
        return;
    for (Edr_ProgressEntry *e = list->head; e;) {
        Edr_ProgressEntry *next = e->next;
        Edr_Doc_releaseProgress(e->tracker);
        Pal_Mem_free(e);
        e = next;
    }
    Pal_Mutex_destroy(&list->mutex);
    Pal_Mem_free(list);
}

int Edr_ProgressList_add(Edr_ProgressList *list, Edr_Doc *doc)
{
    if (!list || !doc)
        return EDR_NULL_ARGUMENT;
    Edr_ProgressOps o = ops();
    if (!o.create)
        return EDR_NULL_ARGUMENT;
    auto *e = static_cast<Edr_ProgressEntry *>(Pal_Mem_calloc(1, sizeof(Edr_ProgressEntry)));
    if (!e)
        return EDR_NO_MEMORY;
    // The reference that create hands over belongs to the entry; Edr_Doc_setProgress takes another
    // for the document.
    int rc = o.create(list->ctx, &e->tracker);
    if (rc) {
        Pal_Mem_free(e);
        return rc;
    }
    e->doc = doc;
    Edr_Doc_setProgress(doc, e->tracker);
    Pal_Mutex_lock(&list->mutex);
    Edr_ProgressEntry **link = &list->head;
    while (*link)
        link = &(*link)->next;
    *link = e;
    // Totals are raised before the mutex is released, so no event can find the entry with its own
    // load and layout uncounted.
    addTotals(e->tracker);
    Pal_Mutex_unlock(&list->mutex);
    return 0;
}

void Edr_ProgressList_remove(Edr_ProgressList *list, Edr_Doc *doc)
{
    if (!list)
        return;
    Pal_Mutex_lock(&list->mutex);
    Edr_ProgressEntry **link = findLink(list, doc);
    Edr_ProgressEntry *e = link ? *link : nullptr;
    if (e)
        *link = e->next;
    // Once unlinked, the entry is out of reach of other threads, so the release callback can run
    // without the mutex. The document still carries its tracker, but lookups for it now find no
    // entry.
    Pal_Mutex_unlock(&list->mutex);
    if (e) {
        Edr_Doc_releaseProgress(e->tracker);
        Pal_Mem_free(e);
    }
}

int Edr_ProgressList_transfer(Edr_ProgressList *list, Edr_Doc *from, Edr_Doc *to)
{
    if (!list || !to)
        return EDR_NULL_ARGUMENT;
    Pal_Mutex_lock(&list->mutex);
    Edr_ProgressEntry **link = findLink(list, from);
    int rc = 0;
    if (!link) {
        rc = EDR_PROGRESS_NO_ENTRY;
    } else if (!(*link)->tracker) {
        rc = EDR_PROGRESS_NO_TRACKER;
    } else {
        (*link)->doc = to;
        // The old document is not cleared and keeps carrying the same tracker, so events for
        // either document now step this entry.
        Edr_Doc_setProgress(to, (*link)->tracker);
        addTotals((*link)->tracker);
    }
    Pal_Mutex_unlock(&list->mutex);
    return rc;
}

void Edr_ProgressList_complete(Edr_ProgressList *list, Edr_Doc *doc)
{
    if (!list)
        return;
    Edr_ProgressOps o = ops();
    Pal_Mutex_lock(&list->mutex);
    Edr_ProgressEntry **link = findLink(list, doc);
    if (link && o.addDone) {
        // Unlike step, this adds to done without comparing it with the total, and it posts no
        // loaded note.
        o.addDone((*link)->tracker, EDR_PROGRESS_LOAD, 1);
        o.addDone((*link)->tracker, EDR_PROGRESS_LAYOUT, 1);
    }
    Pal_Mutex_unlock(&list->mutex);
}

void *Edr_ProgressList_find(Edr_ProgressList *list, Edr_Doc *doc)
{
    if (!list)
        return nullptr;
    Pal_Mutex_lock(&list->mutex);
    Edr_ProgressEntry **link = findLink(list, doc);
    // Borrowed from the entry: once the mutex is released, only a reference held elsewhere
    // protects it from a concurrent remove.
    void *t = link ? (*link)->tracker : nullptr;
    Pal_Mutex_unlock(&list->mutex);
    return t;
}

void Edr_ProgressList_onEvent(Edr_ProgressList *list, const Event *event)
{
    if (!list || !event || !event->payload)
        return;
    Edr_Doc *loaded = nullptr;
    Pal_Mutex_lock(&list->mutex);
    if (event->type == EVENT_TYPE_LOAD) {
        auto *n = static_cast<const Edr_LoadNote *>(event->payload);
        bool counts = (n->statusKind >= 0 && n->statusKind <= 5) || n->statusKind == 8;
        Edr_ProgressEntry **link = counts ? findLink(list, n->hold) : nullptr;
        if (link)
            step((*link)->tracker, EDR_PROGRESS_LOAD);
    } else if (event->type == EVENT_TYPE_DOC) {
        auto *n = static_cast<const Edr_DocNote *>(event->payload);
        Edr_ProgressEntry **link = findLink(list, n->doc);
        if (link && (n->kind == 13 || n->kind == 20)) {
            step((*link)->tracker, EDR_PROGRESS_LOAD);
        } else if (link && (n->kind == 15 || n->kind == 16)) {
            void *t = (*link)->tracker;
            step(t, EDR_PROGRESS_LAYOUT);
            int32_t done = -1, total = -1;
            Edr_ProgressOps o = ops();
            if (o.get)
                o.get(t, EDR_PROGRESS_LAYOUT, &done, &total);
            // This is tested even when step added nothing, so a later layout event on a complete
            // tracker posts the note again. The note names the entry's document, which after a
            // transfer is the new one even if the event came from the old.
            if (done != -1 && done == total)
                loaded = (*link)->doc;
        }
    }
    Pal_Mutex_unlock(&list->mutex);
    // Posted after unlocking, so the list mutex is not held while the note goes out.
    if (loaded)
        Edr_postDocNote(list->ctx, EDR_NOTE_LOADED, loaded, 0);
}
