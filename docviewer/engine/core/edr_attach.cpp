// Node attachments (private data with a destroy routine, shareable between nodes), pending
// background jobs, stock colours and big-endian helpers.
#include "edr_internal.h"
#include "pal_mem.h"
#include "worker.h"

#include <cstring>

// Keeps private data for nodes in one flat table per document, searched linearly by node. One
// datum may hang on several nodes; the entries that carry it hold the same share count, and the
// destroy routine goes with the last of them. EDR_FLAG_ATTACHED on a node lets a lookup skip the
// search, so it is set and cleared together with the entry. Changes are made under the document's
// write lock and reads under its read lock. The list of pending jobs kept here follows the same
// lock, and its jobs are ended outside it.
struct Edr_AttachEntry {
    Edr_Node *node;
    void *datum;
    int32_t shares;
    Edr_DatumDestroyFn destroy;
};

// Entries below count may be holes with a null node, which the next attachment reuses; count
// itself does not shrink on removal. A pointer to an entry holds only until the array is grown.
struct Edr_AttachTable {
    Edr_AttachEntry *entries;
    int32_t count;
    int32_t capacity;
};

namespace {

const uint8_t kStock[18][4] = {
    {0x00, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0xFF}, {0x00, 0x00, 0xFF, 0xFF}, {0xFF, 0x00, 0xFF, 0xFF},
    {0x80, 0x80, 0x80, 0xFF}, {0x00, 0x80, 0x00, 0xFF}, {0x00, 0xFF, 0x00, 0xFF}, {0x80, 0x00, 0x00, 0xFF},
    {0x00, 0x00, 0x80, 0xFF}, {0x80, 0x80, 0x00, 0xFF}, {0xFF, 0xA5, 0x00, 0xFF}, {0x80, 0x00, 0x80, 0xFF},
    {0xFF, 0x00, 0x00, 0xFF}, {0xC0, 0xC0, 0xC0, 0xFF}, {0x00, 0x80, 0x80, 0xFF}, {0xFF, 0xFF, 0x00, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00}};

Edr_AttachEntry *findEntry(Edr_AttachTable *t, const Edr_Node *node)
{
    for (int i = 0; t && i < t->count; i++)
        if (t->entries[i].node == node)
            return &t->entries[i];
    return nullptr;
}

// Write lock held. The destroy routine runs after the unlock when callLater is given.
void removeEntry(Edr_Doc *doc, Edr_Node *node, Edr_AttachEntry *later)
{
    Edr_AttachTable *t = doc->attachments;
    Edr_AttachEntry *e = findEntry(t, node);
    if (!e)
        return;
    // The last share either hands its entry to the caller or destroys the datum here, under the
    // write lock. With other shares left, nothing is destroyed and their counts drop by one: three
    // nodes at 3 become two at 2.
    if (e->shares <= 1) {
        if (later)
            *later = *e;
        else if (e->destroy)
            e->destroy(e->datum);
    } else {
        for (int i = 0; i < t->count; i++)
            if (&t->entries[i] != e && t->entries[i].node && t->entries[i].datum == e->datum)
                t->entries[i].shares--;
    }
    // Zeroing leaves a hole with a null node instead of moving later entries.
    memset(e, 0, sizeof *e);
    Edr_Node_clearFlags(node, EDR_FLAG_ATTACHED);
}

} // namespace

void Edr_Doc_removeNodeUserDataLocked(Edr_Doc *doc, Edr_Node *node) { removeEntry(doc, node, nullptr); }

int Edr_Doc_setNodeUserData(Edr_Doc *doc, Edr_Node *node, void *datum, Edr_DatumDestroyFn destroy)
{
    if (!doc || !node)
        return EDR_NULL_ARGUMENT;
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    Edr_AttachEntry old = {};
    // The old attachment goes first, so its slot is free for the new one and a node has at most
    // one entry. Its destroy routine waits in old until the lock is released.
    removeEntry(doc, node, &old);
    if (datum) {
        if (!doc->attachments)
            doc->attachments = (Edr_AttachTable *)Pal_Mem_calloc(1, sizeof(Edr_AttachTable));
        Edr_AttachTable *t = doc->attachments;
        Edr_AttachEntry *slot = nullptr;
        for (int i = 0; t && i < t->count && !slot; i++)
            if (!t->entries[i].node)
                slot = &t->entries[i];
        if (t && !slot) {
            if (t->count == t->capacity) {
                int cap = t->capacity ? t->capacity * 2 : 16;
                // The result goes to a separate pointer because a failed realloc leaves the old
                // array allocated; the table then still owns it. Capacity runs 16, 32, 64.
                Edr_AttachEntry *grown = (Edr_AttachEntry *)Pal_Mem_realloc(t->entries, sizeof(Edr_AttachEntry) * cap);
                if (grown) {
                    t->entries = grown;
                    t->capacity = cap;
                }
            }
            if (t->count < t->capacity) {
                slot = &t->entries[t->count++];
                memset(slot, 0, sizeof *slot);
            }
        }
        if (!slot) {
            rc = EDR_NO_MEMORY;
        } else {
            int32_t shares = 1;
            bool first = true;
            // Brings the entries with this datum to one count. With two nodes at 2, the first
            // match rises to 3, the second is set to 3, and the new slot starts at 3.
            for (int i = 0; i < t->count; i++) {
                Edr_AttachEntry *e = &t->entries[i];
                if (e == slot || !e->node || e->datum != datum)
                    continue;
                if (first) {
                    shares = ++e->shares;
                    first = false;
                } else {
                    e->shares = shares;
                }
            }
            slot->node = node;
            slot->datum = datum;
            slot->shares = shares;
            slot->destroy = destroy;
            Edr_Node_setFlags(node, EDR_FLAG_ATTACHED);
        }
    }
    Edr_writeUnlock(doc);
    // Setting the same datum again must not destroy it, since the new entry still uses it.
    if (old.destroy && old.datum != datum)
        old.destroy(old.datum);
    return rc;
}

void Edr_Doc_removeNodeUserData(Edr_Doc *doc, Edr_Node *node)
{
    if (!node)
        return;
    Edr_writeLockUninterruptible(doc);
    Edr_AttachEntry old = {};
    removeEntry(doc, node, &old);
    Edr_writeUnlock(doc);
    if (old.destroy)
        old.destroy(old.datum);
}

// Returns EDR_OK in either case; a null result means that nothing is attached.
int Edr_Doc_getNodeUserData(Edr_Doc *doc, Edr_Node *node, void **out)
{
    *out = nullptr;
    Edr_readLock(doc);
    if (node && (node->flags & EDR_FLAG_ATTACHED))
        if (Edr_AttachEntry *e = findEntry(doc->attachments, node))
            *out = e->datum;
    Edr_readUnlock(doc);
    return EDR_OK;
}

int Edr_Doc_getNodeUserDataDestructor(Edr_Doc *doc, Edr_Node *node, Edr_DatumDestroyFn *out)
{
    *out = nullptr;
    Edr_readLock(doc);
    if (node && (node->flags & EDR_FLAG_ATTACHED))
        if (Edr_AttachEntry *e = findEntry(doc->attachments, node))
            *out = e->destroy;
    Edr_readUnlock(doc);
    return EDR_OK;
}

// Frees the table only and runs no destroy routine, so entries that still need one have to be
// removed before this.
void Edr_Doc_freeNodeUserData(Edr_Doc *doc)
{
    if (!doc->attachments)
        return;
    Pal_Mem_free(doc->attachments->entries);
    Pal_Mem_free(doc->attachments);
    doc->attachments = nullptr;
}

int Edr_Doc_addPendingJob(Edr_Doc *doc, Worker_Job *job)
{
    // Allocated before the lock is taken, so running out of memory leaves the list as it was.
    Edr_PendingJob *p = (Edr_PendingJob *)Pal_Mem_calloc(1, sizeof *p);
    if (!p)
        return EDR_NO_MEMORY;
    p->job = job;
    Edr_writeLockUninterruptible(doc);
    p->next = doc->pendingJobs;
    doc->pendingJobs = p;
    doc->pendingCount++;
    Edr_writeUnlock(doc);
    return EDR_OK;
}

void Doc_clearPendingEntries(Edr_Doc *doc)
{
    doc->pendingCount = 0;
    doc->pendingJobs = nullptr;
    doc->pendingFlags = 0;
}

void Doc_freePendingEntries(Edr_Doc *doc)
{
    // A job still listed may be waiting for the document's lock: the list is taken under it and
    // the jobs are ended after it is let go, as a stop does.
    Edr_Doc_cancelPendingJobs(doc);
}

void Edr_Doc_cancelPendingJobs(Edr_Doc *doc)
{
    Edr_writeLockUninterruptible(doc);
    Edr_PendingJob *list = doc->pendingJobs;
    Doc_clearPendingEntries(doc);
    Edr_writeUnlock(doc);
    while (list) {
        // The next link is read first because the entry is freed in this round.
        Edr_PendingJob *next = list->next;
        Worker_cancelJob(list->job);
        Worker_destroyJob(list->job);
        Pal_Mem_free(list);
        list = next;
    }
}

// An index outside 0 to 17 leaves dest as it was.
void Edr_Style_copyStockColour(uint8_t dest[4], int index)
{
    if (index >= 0 && index < 18)
        memcpy(dest, kStock[index], 4);
}

// Most significant byte first on every host: 0x01020304 is stored as 01 02 03 04.
void Edr_writeUint32BE(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

uint32_t Edr_readUint32BE(const uint8_t *p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

int Edr_equalBytes4(const void *a, const void *b) { return memcmp(a, b, 4) == 0; }

// For callers that already hold the tree lock. Either output may be null; the result tells an
// entry without a destroy routine from no entry.
int Edr_Doc_getNodeUserDataLocked(Edr_Doc *doc, const Edr_Node *node, void **datum, Edr_DatumDestroyFn *destroy)
{
    Edr_AttachEntry *e = node && (node->flags & EDR_FLAG_ATTACHED) ? findEntry(doc->attachments, node) : nullptr;
    if (datum)
        *datum = e ? e->datum : nullptr;
    if (destroy)
        *destroy = e ? e->destroy : nullptr;
    return e != nullptr;
}
