// The request queue: producers append to the incoming array under the queue mutex; the updater
// swaps the two arrays at the start of a batch, merges what a burst of gestures queued and works
// through the result without holding the mutex, so producers never wait for rendering.
#include "dispman_internal.h"
#include "pal_mem.h"

#include <cstring>

namespace {

// Keeps display requests as records of machine words in two arrays guarded by one mutex, and hands
// them out one at a time. Dispman_Queue_append fills the incoming array, Dispman_Queue_swap turns
// it into the working array and merges it, Dispman_Queue_next copies records out from readIndex
// on, and Dispman_Queue_served marks the taken one finished. Records can carry document holds:
// these travel with the copied record, and a discarded record must release them before its kind
// becomes empty. The newest and last pan and zoom pointers point into the arrays, so code that
// moves records must correct them.
int growArray(Dispman_Array *a, uint32_t capacity)
{
    if (capacity > 0xFFFF)
        return EDR_NO_MEMORY; /* the record keeps a 16-bit capacity */
    auto *items = (Dispman_Request *)Pal_Mem_realloc(a->items, capacity * sizeof(Dispman_Request));
    if (!items)
        return EDR_NO_MEMORY;
    // Items and capacity are stored only once the reallocation has succeeded, so after a failure
    // the array's fields are as they were and the caller can carry on with it.
    a->items = items;
    a->capacity = capacity;
    return EDR_OK;
}

// Extracts bits 1 and 2 of word 1 as a rank from 0 to 3; bit 0 is ignored. A word of 5 gives 2,
// and both 2 and 3 give 1.
int subKindBits(intptr_t word1) { return (int)((word1 >> 1) & 3); }

bool samePayload(const Dispman_Request *a, const Dispman_Request *b, int first, int last)
{
    for (int i = first; i <= last; i++)
        if (a->w[i] != b->w[i])
            return false;
    return true;
}

// Compares only the words that matter for the kind of a. The kind of b is not checked, so both
// must be of the same kind; Dispman_coalesce ensures this by looking up the remembered record by
// kind.
bool matches(const Dispman_Request *a, const Dispman_Request *b)
{
    switch (a->w[0]) {
    case DISPMAN_KIND_REDRAW:
        return samePayload(a, b, 8, 12);
    case DISPMAN_KIND_VIEW:
        return samePayload(a, b, 8, 14);
    case DISPMAN_KIND_PAN_TO:
    case DISPMAN_KIND_SET_DOC:
        return a->w[12] == b->w[12];
    default:
        return false;
    }
}

void drop(Dispman_Request *r)
{
    // The holds must go first: Dispman_Request_releaseHolds chooses the words to release by the
    // kind, which the next statement erases.
    Dispman_Request_releaseHolds(r);
    r->w[0] = DISPMAN_KIND_EMPTY;
}

// survivor takes the other's values (position, or new document with its two words).
void moveValues(Dispman_Request *survivor, Dispman_Request *other)
{
    if (survivor->w[0] == DISPMAN_KIND_PAN_TO) {
        survivor->w[13] = other->w[13];
        survivor->w[14] = other->w[14];
        return;
    }
    // The survivor's own document hold is saved before it is overwritten, because it is released
    // once the other document has taken its place.
    Edr_Doc *replaced = (Edr_Doc *)survivor->w[13];
    survivor->w[13] = other->w[13];
    survivor->w[14] = other->w[14];
    survivor->w[15] = other->w[15];
    other->w[13] = 0; /* the hold went with the value */
    if (replaced)
        Edr_Doc_releaseHold(replaced);
}

} // namespace

// Releases the document holds a record carries according to its kind and zeroes their words, so a
// second call on the same record releases nothing more. A set-document record can have two holds,
// in words 13 and 9, which is why its case runs on into the next one.
void Dispman_Request_releaseHolds(Dispman_Request *r)
{
    switch (r->w[0]) {
    case DISPMAN_KIND_SET_DOC:
        if (r->w[13])
            Edr_Doc_releaseHold((Edr_Doc *)r->w[13]);
        r->w[13] = 0;
        /* fall through */
    case DISPMAN_KIND_PAN:
    case DISPMAN_KIND_ZOOM:
    case DISPMAN_KIND_PAN_TO:
        if (r->w[9])
            Edr_Doc_releaseHold((Edr_Doc *)r->w[9]);
        r->w[9] = 0;
        break;
    default:
        break;
    }
}

int Dispman_Queue_init(Engine_Context *ctx, Dispman_Queue *q)
{
    memset(q, 0, sizeof *q);
    // The arrays were zeroed above, so if either allocation fails, both pointers can be passed to
    // the clean-up whichever one failed.
    if (growArray(&q->incoming, DISPMAN_INITIAL_CAPACITY) || growArray(&q->working, DISPMAN_INITIAL_CAPACITY)) {
        Pal_Mem_free(q->incoming.items);
        Pal_Mem_free(q->working.items);
        memset(q, 0, sizeof *q);
        return EDR_NO_MEMORY;
    }
    int rc = Pal_Mutex_init(ctx, &q->mutex);
    if (rc) {
        Pal_Mem_free(q->incoming.items);
        Pal_Mem_free(q->working.items);
        // Zeroing again leaves both item pointers null, which makes a later Dispman_Queue_final
        // return at once instead of destroying a mutex that was not set up.
        memset(q, 0, sizeof *q);
    }
    return rc;
}

// Releases the holds of requests nobody took, then the arrays and the mutex. It does not lock, so
// no other thread may still be using the queue.
void Dispman_Queue_final(Dispman_Queue *q)
{
    if (!q->incoming.items && !q->working.items)
        return;
    for (uint32_t i = 0; i < q->incoming.count; i++)
        Dispman_Request_releaseHolds(&q->incoming.items[i]);
    // Starts at readIndex because the holds of earlier records left with the copies
    // Dispman_Queue_next gave out.
    for (uint32_t i = q->readIndex; i < q->working.count; i++)
        Dispman_Request_releaseHolds(&q->working.items[i]);
    Pal_Mem_free(q->incoming.items);
    Pal_Mem_free(q->working.items);
    Pal_Mutex_destroy(&q->mutex);
    memset(q, 0, sizeof *q);
}

// Copies the request to the end of the incoming array, growing it when full. On success the holds
// belong to the queued copy; on failure nothing was stored and they remain with the caller.
int Dispman_Queue_append(Dispman_Queue *q, const Dispman_Request *r)
{
    Pal_Mutex_lock(&q->mutex);
    Dispman_Array *a = &q->incoming;
    int rc = EDR_OK;
    if (a->count == a->capacity) {
        // The newest-request pointers point into the array that may move.
        intptr_t pan = q->newestPan ? q->newestPan - a->items : -1;
        // Positions are saved as indexes before the reallocation, with -1 for none, since pointers
        // into the old block could not be used afterwards.
        intptr_t zoom = q->newestZoom ? q->newestZoom - a->items : -1;
        rc = growArray(a, a->capacity + DISPMAN_GROWTH);
        if (!rc) {
            q->newestPan = pan >= 0 ? a->items + pan : nullptr;
            q->newestZoom = zoom >= 0 ? a->items + zoom : nullptr;
        }
    }
    if (!rc) {
        Dispman_Request *slot = &a->items[a->count++];
        *slot = *r;
        if (r->w[0] == DISPMAN_KIND_PAN)
            q->newestPan = slot;
        else if (r->w[0] == DISPMAN_KIND_ZOOM)
            q->newestZoom = slot;
    }
    Pal_Mutex_unlock(&q->mutex);
    return rc;
}

// The request goes behind everything already incoming and is served in a later batch.
// Dispman_Queue_insertFront is the one that makes it next in the current batch.
int Dispman_Queue_putBack(Dispman_Queue *q, const Dispman_Request *r) { return Dispman_Queue_append(q, r); }

// Answers from the newest-request pointers without scanning, so they must be null exactly when
// incoming has no request of that kind. A kind other than pan is answered as zoom.
int Dispman_Queue_incomingHas(Dispman_Queue *q, int kind)
{
    Pal_Mutex_lock(&q->mutex);
    int found = kind == DISPMAN_KIND_PAN ? q->newestPan != nullptr : q->newestZoom != nullptr;
    Pal_Mutex_unlock(&q->mutex);
    return found;
}

// Merges in one pass and marks absorbed records empty without moving any, so the pointers it
// returns stay valid until Dispman_compact runs. Requests of one kind can merge across requests of
// other kinds lying between them.
void Dispman_coalesce(Dispman_Request *items, uint32_t count, Dispman_Request **lastPan, Dispman_Request **lastZoom)
{
    Dispman_Request *first[7] = {}; /* kinds 0, 1, 4, 5, 6: the remembered record */
    Dispman_Request *panGroup = nullptr;
    Dispman_Request *zoomFirst[2] = {}; /* sub-kinds 9 and 10 */
    Dispman_Request *zoomPrevious = nullptr;
    *lastPan = *lastZoom = nullptr;
    for (uint32_t i = 0; i < count; i++) {
        Dispman_Request *r = &items[i];
        intptr_t kind = r->w[0];
        switch (kind) {
        case DISPMAN_KIND_REDRAW:
        case DISPMAN_KIND_VIEW:
        case DISPMAN_KIND_PAN_TO:
        case DISPMAN_KIND_SET_DOC: {
            Dispman_Request *m = first[kind];
            if (!m || !matches(m, r)) {
                // A record that does not match stays; only the first of a kind is remembered.
                if (!m)
                    first[kind] = r;
                break;
            }
            // Equal ranks do not guarantee a merge: with word 1 at 2 and 3 both ranks are 1, but
            // the words differ, so both records stay and the first remains the remembered one.
            int mb = subKindBits(m->w[1]), rb = subKindBits(r->w[1]);
            if (rb > mb) {
                if (kind == DISPMAN_KIND_PAN_TO || kind == DISPMAN_KIND_SET_DOC)
                    moveValues(r, m);
                drop(m);
                first[kind] = r;
            } else if (m->w[1] == r->w[1] || rb < mb) {
                // The earlier record keeps its place in the order but takes the later position or
                // document. For a document this also clears the word in r, so drop does not
                // release the hold that has just moved.
                if (kind == DISPMAN_KIND_PAN_TO || kind == DISPMAN_KIND_SET_DOC)
                    moveValues(m, r);
                drop(r);
            }
            break;
        }
        case DISPMAN_KIND_NODE: {
            Dispman_Request *m = first[kind];
            if (!m)
                first[kind] = r;
            else if (samePayload(m, r, 8, 15))
                drop(r);
            break;
        }
        // Pan distances add up: (10, 0) followed by (5, -3) leaves one record with (15, -3). A pan
        // that differs in word 1, 8 or 12 starts a new group, and later pans are compared with
        // that one only.
        case DISPMAN_KIND_PAN:
            if (panGroup && panGroup->w[12] == r->w[12] && panGroup->w[1] == r->w[1] && panGroup->w[8] == r->w[8]) {
                panGroup->w[13] += r->w[13];
                panGroup->w[14] += r->w[14];
                drop(r);
            } else {
                panGroup = r;
            }
            *lastPan = panGroup;
            break;
        case DISPMAN_KIND_ZOOM: {
            // Sub-kinds 9 and 10 each have a slot of their own, so alternating between them does
            // not break up their merging. Other sub-kinds share one slot, where a different one
            // replaces the record before it.
            Dispman_Request **slot = r->w[1] == 9 ? &zoomFirst[0] : r->w[1] == 10 ? &zoomFirst[1] : &zoomPrevious;
            Dispman_Request *m = *slot;
            if (m && m->w[1] == r->w[1] && m->w[12] == r->w[12] && m->w[8] == r->w[8]) {
                // Unlike pan distances, the zoom value is replaced, not added: the latest one
                // wins, in the place of the earlier record.
                m->w[13] = r->w[13];
                drop(r);
                *lastZoom = m;
            } else {
                *slot = r;
                *lastZoom = r;
            }
            break;
        }
        default:
            break;
        }
    }
}

// Closes the gaps in place and keeps the order. The write position never passes the read position,
// so no record is overwritten before it has been copied. Pointers to records are stale afterwards.
uint32_t Dispman_compact(Dispman_Request *items, uint32_t count)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++)
        if (items[i].w[0] != DISPMAN_KIND_EMPTY)
            items[kept++] = items[i];
    return kept;
}

// Starts a batch and returns 1, or returns 0 and changes nothing when no request is waiting. It
// belongs after the working array has been read to its end, since requests still unread there are
// discarded.
int Dispman_Queue_swap(Dispman *dm)
{
    Dispman_Queue *q = &dm->queue;
    Pal_Mutex_lock(&q->mutex);
    Dispman_Array *in = &q->incoming;
    if (in->count == 0) {
        Pal_Mutex_unlock(&q->mutex);
        return 0;
    }
    // The array shrinks by one growth step, and only after it has stayed underfilled for more than
    // DISPMAN_SHRINK_AFTER of its swaps in a row. The test guarantees that the waiting records fit
    // the smaller size. The counter sits in the array structure, so each of the two arrays keeps
    // its own.
    if (in->capacity > DISPMAN_INITIAL_CAPACITY && in->count < in->capacity - DISPMAN_GROWTH) {
        if (++in->shrinkCount > DISPMAN_SHRINK_AFTER) {
            in->shrinkCount = 0;
            growArray(in, in->capacity - DISPMAN_GROWTH); /* a failed shrink keeps the array */
        }
    } else {
        in->shrinkCount = 0;
    }
    // What the previous batch left unread is dropped with its holds (it was all taken).
    for (uint32_t i = q->readIndex; i < q->working.count; i++)
        Dispman_Request_releaseHolds(&q->working.items[i]);
    // Only the array descriptors change places; no request is copied. The old working block
    // becomes the empty incoming array and its capacity is used again.
    Dispman_Array tmp = q->working;
    q->working = *in;
    *in = tmp;
    in->count = 0;
    q->readIndex = 0;
    q->newestPan = q->newestZoom = nullptr;
    q->lastPan = q->lastZoom = nullptr;
    Dispman_Array *w = &q->working;
    int anyInterrupting = 0;
    // Looks at word 3 before merging, so a request that is about to be absorbed still counts as
    // interrupting.
    for (uint32_t i = 0; i < w->count; i++)
        anyInterrupting |= w->items[i].w[3] != 0;

    // The working array stays under the mutex while it is merged: a display being destroyed
    // takes its unread requests out of both arrays.
    Dispman_Request *lastPan = nullptr, *lastZoom = nullptr;
    Dispman_coalesce(w->items, w->count, &lastPan, &lastZoom);
    // Remember by content: compaction moves the records.
    Dispman_Request pan = {}, zoom = {};
    if (lastPan)
        pan = *lastPan;
    if (lastZoom)
        zoom = *lastZoom;
    w->count = Dispman_compact(w->items, w->count);
    for (uint32_t i = 0; i < w->count; i++) {
        if (lastPan && !q->lastPan && memcmp(&w->items[i], &pan, sizeof pan) == 0)
            q->lastPan = &w->items[i];
        if (lastZoom && !q->lastZoom && memcmp(&w->items[i], &zoom, sizeof zoom) == 0)
            q->lastZoom = &w->items[i];
    }
    Pal_Mutex_unlock(&q->mutex);

    // The state mutex is taken after the queue mutex has been released, so this function never
    // holds both. The flag can only be cleared here, not set.
    Pal_Mutex_lock(&dm->stateMutex);
    if (dm->interruptAllowed && !anyInterrupting)
        dm->interruptAllowed = 0;
    Pal_Mutex_unlock(&dm->stateMutex);
    return 1;
}

// Takes the next unread request and returns 1, or returns 0 with an empty kind in out. The caller
// then owns the holds in out; remembered tells it whether this was the batch's last pan or last
// zoom.
int Dispman_Queue_next(Dispman_Queue *q, Dispman_Request *out, int *remembered)
{
    *remembered = 0;
    Pal_Mutex_lock(&q->mutex);
    // Records a destroyed display's requests left empty are passed over: their display is gone
    // (and its memory may be a new display's by now).
    while (q->readIndex < q->working.count && q->working.items[q->readIndex].w[0] == DISPMAN_KIND_EMPTY)
        q->readIndex++;
    if (q->readIndex >= q->working.count) {
        Pal_Mutex_unlock(&q->mutex);
        out->w[0] = DISPMAN_KIND_EMPTY;
        return 0;
    }
    Dispman_Request *slot = &q->working.items[q->readIndex];
    *out = *slot;
    // Noted under the same lock that removes the request, so Dispman_placementPending finds it
    // either in the array or as being served, with no gap between.
    q->servingKind = out->w[0];
    q->servingDisplay = out->w[8];
    if (slot == q->lastPan)
        *remembered = DISPMAN_KIND_PAN;
    else if (slot == q->lastZoom)
        *remembered = DISPMAN_KIND_ZOOM;
    slot->w[0] = DISPMAN_KIND_EMPTY; /* taken: its holds go with out */
    q->readIndex++;
    Pal_Mutex_unlock(&q->mutex);
    return 1;
}

// To be called once the request from Dispman_Queue_next is finished; until then
// Dispman_placementPending goes on reporting a page-moving request for its display.
void Dispman_Queue_served(Dispman_Queue *q)
{
    Pal_Mutex_lock(&q->mutex);
    q->servingKind = DISPMAN_KIND_EMPTY;
    q->servingDisplay = 0;
    Pal_Mutex_unlock(&q->mutex);
}

namespace {

int insertFrontLocked(Dispman_Queue *q, const Dispman_Request *r)
{
    Dispman_Array *w = &q->working;
    if (q->readIndex > 0) {
        // Room before what remains: the slot just read is free.
        q->readIndex--;
        Dispman_Request *slot = &w->items[q->readIndex];
        // The slot's former request has already been handed out. If the pointer stayed,
        // Dispman_Queue_next would report the inserted request as the remembered pan.
        if (slot == q->lastPan)
            q->lastPan = nullptr;
        if (slot == q->lastZoom)
            q->lastZoom = nullptr;
        *slot = *r;
        return EDR_OK;
    }
    // Taken as indexes because growing may move the block. The shift below then adds one: a last
    // pan at index 2 ends up at index 3.
    intptr_t pan = q->lastPan ? q->lastPan - w->items : -1;
    intptr_t zoom = q->lastZoom ? q->lastZoom - w->items : -1;
    if (w->count == w->capacity && growArray(w, w->capacity + DISPMAN_GROWTH))
        return EDR_NO_MEMORY;
    memmove(&w->items[1], &w->items[0], w->count * sizeof(Dispman_Request));
    w->items[0] = *r;
    w->count++;
    q->lastPan = pan >= 0 ? w->items + pan + 1 : nullptr;
    q->lastZoom = zoom >= 0 ? w->items + zoom + 1 : nullptr;
    return EDR_OK;
}

} // namespace

int Dispman_Queue_insertFront(Dispman_Queue *q, const Dispman_Request *r)
{
    Pal_Mutex_lock(&q->mutex);
    int rc = insertFrontLocked(q, r);
    Pal_Mutex_unlock(&q->mutex);
    return rc;
}

bool Dispman_Request_namesDisplay(const Dispman_Request *r, const Dispman_Display *d)
{
    // View and node changes go to every display and name none.
    return r->w[0] != DISPMAN_KIND_EMPTY && r->w[0] != DISPMAN_KIND_VIEW && r->w[0] != DISPMAN_KIND_NODE &&
           r->w[8] == (intptr_t)d;
}

// Removes a display's unread requests and releases their holds. Incoming is compacted, while
// working records keep their positions so that readIndex and the last pan and zoom pointers stay
// right.
void Dispman_Queue_dropDisplay(Dispman_Queue *q, const Dispman_Display *d)
{
    Pal_Mutex_lock(&q->mutex);
    Dispman_Array *in = &q->incoming;
    bool dropped = false;
    for (uint32_t i = 0; i < in->count; i++)
        if (Dispman_Request_namesDisplay(&in->items[i], d)) {
            drop(&in->items[i]);
            dropped = true;
        }
    if (dropped) {
        in->count = Dispman_compact(in->items, in->count);
        // Compaction may have moved or removed the newest records, so both pointers are found
        // again; the last match in the scan is the newest.
        q->newestPan = q->newestZoom = nullptr;
        for (uint32_t i = 0; i < in->count; i++) {
            if (in->items[i].w[0] == DISPMAN_KIND_PAN)
                q->newestPan = &in->items[i];
            else if (in->items[i].w[0] == DISPMAN_KIND_ZOOM)
                q->newestZoom = &in->items[i];
        }
    }
    // Unread working records are emptied in place: the updater reads past them.
    Dispman_Array *w = &q->working;
    for (uint32_t i = q->readIndex; i < w->count; i++) {
        Dispman_Request *r = &w->items[i];
        if (!Dispman_Request_namesDisplay(r, d))
            continue;
        drop(r);
        if (r == q->lastPan)
            q->lastPan = nullptr;
        if (r == q->lastZoom)
            q->lastZoom = nullptr;
    }
    Pal_Mutex_unlock(&q->mutex);
}

// Counts unread requests in both arrays. One already taken by Dispman_Queue_next is not included,
// even while it is being served.
int Dispman_countRequestsFor(Dispman *dm, const Dispman_Display *d)
{
    Dispman_Queue *q = &dm->queue;
    int n = 0;
    Pal_Mutex_lock(&q->mutex);
    for (uint32_t i = 0; i < q->incoming.count; i++)
        n += Dispman_Request_namesDisplay(&q->incoming.items[i], d);
    for (uint32_t i = q->readIndex; i < q->working.count; i++)
        n += Dispman_Request_namesDisplay(&q->working.items[i], d);
    Pal_Mutex_unlock(&q->mutex);
    return n;
}

// The kinds that move or replace what a display shows.
bool Dispman_Request_movesPage(intptr_t kind)
{
    return kind == DISPMAN_KIND_PAN || kind == DISPMAN_KIND_ZOOM || kind == DISPMAN_KIND_PAN_TO ||
           kind == DISPMAN_KIND_SET_DOC;
}

// Tells whether a request that moves or replaces the display's page is being served or still waits
// in either array. One lock covers all three checks, so a request cannot slip from one place to
// another between them. Without a manager or a display the answer is 0.
int Dispman_placementPending(Engine_Context *ctx, const Dispman_Display *display)
{
    Dispman *dm = Dispman_get(ctx);
    if (!dm || !display)
        return 0;
    Dispman_Queue *q = &dm->queue;
    const intptr_t d = (intptr_t)display;
    Pal_Mutex_lock(&q->mutex);
    bool pending = Dispman_Request_movesPage(q->servingKind) && q->servingDisplay == d;
    for (uint32_t i = 0; i < q->incoming.count && !pending; i++)
        pending = Dispman_Request_movesPage(q->incoming.items[i].w[0]) && q->incoming.items[i].w[8] == d;
    for (uint32_t i = q->readIndex; i < q->working.count && !pending; i++)
        pending = Dispman_Request_movesPage(q->working.items[i].w[0]) && q->working.items[i].w[8] == d;
    Pal_Mutex_unlock(&q->mutex);
    return pending ? 1 : 0;
}
