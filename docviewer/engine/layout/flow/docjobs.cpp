// A document's background jobs, listed with their owners.
#include "docjobs.h"

#include <cstring>

#include "edr_doc.h"
#include "pal_mem.h"

namespace {

// Keeps a growable array of pointers to the worker jobs started for a document. DocJobs_start adds
// an entry; DocJobs_finish takes out one, DocJobs_cancelOwner those of one owner and DocJobs_free
// the whole list. The three removers share a pattern: detach entries under the write lock, unlock,
// then destroy the jobs, so the call that detaches an entry is the one that frees it.
typedef struct JobList {
    int32_t count, capacity;
    DocJobs_Entry **entries;
} JobList;

JobList *listOf(Edr_Doc *doc) { return static_cast<JobList *>(doc->jobList); }

} // namespace

int DocJobs_init(Edr_Doc *doc)
{
    // A repeat call keeps the existing list and its jobs. No lock is taken here; DocJobs_start
    // calls this with the write lock held.
    if (doc->jobList)
        return 0;
    JobList *l = static_cast<JobList *>(Pal_Mem_calloc(1, sizeof(JobList)));
    DocJobs_Entry **entries = static_cast<DocJobs_Entry **>(Pal_Mem_calloc(4, sizeof(DocJobs_Entry *)));
    if (!l || !entries) {
        Pal_Mem_free(l);
        Pal_Mem_free(entries);
        return EDR_NO_MEMORY;
    }
    l->capacity = 4;
    l->entries = entries;
    doc->jobList = l;
    doc->freeJobList = DocJobs_free;
    return 0;
}

// Frees the entries but not the array itself, which stays the caller's to free.
void DocJobs_destroyEntries(DocJobs_Entry **entries, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        if (!entries[i])
            continue;
        Worker_cancelJob(entries[i]->job);
        Worker_destroyJob(entries[i]->job);
        Pal_Mem_free(entries[i]);
    }
}

void DocJobs_free(Edr_Doc *doc)
{
    Edr_writeLockUninterruptible(doc);
    JobList *l = listOf(doc);
    // Once detached under the lock, the list is out of reach of DocJobs_finish and
    // DocJobs_cancelOwner, so its entries belong to this call alone.
    doc->jobList = nullptr;
    doc->freeJobList = nullptr;
    Edr_writeUnlock(doc);
    if (!l)
        return;
    DocJobs_destroyEntries(l->entries, l->count);
    Pal_Mem_free(l->entries);
    Pal_Mem_free(l);
}

int DocJobs_start(Edr_Doc *doc, void *owner, int queue, Worker_Fn body, void *data, Worker_Fn destructor,
                  int stackSize, DocJobs_Entry **out)
{
    if (out)
        *out = nullptr;
    Edr_writeLockUninterruptible(doc);
    int rc = Edr_Doc_isClosing(doc) ? DOCJOBS_CLOSING : DocJobs_init(doc);
    JobList *l = rc ? nullptr : listOf(doc);
    // Doubles a full array: 4 becomes 8, then 16. The largest capacity is 536870912, as its double
    // exceeds INT32_MAX / 2. When growing fails, the old array and its jobs stay listed.
    if (l && l->count == l->capacity) {
        const int64_t cap = (int64_t)l->capacity * 2;
        DocJobs_Entry **grown =
            cap > INT32_MAX / 2 ? nullptr
                                : static_cast<DocJobs_Entry **>(Pal_Mem_realloc(l->entries, sizeof(DocJobs_Entry *) * (size_t)cap));
        if (!grown) {
            rc = EDR_NO_MEMORY;
        } else {
            l->entries = grown;
            l->capacity = (int32_t)cap;
        }
    }
    DocJobs_Entry *e = nullptr;
    if (!rc && !(e = static_cast<DocJobs_Entry *>(Pal_Mem_calloc(1, sizeof(DocJobs_Entry)))))
        rc = EDR_NO_MEMORY;
    if (!rc) {
        e->owner = owner;
        e->data = data;
        // Listed before the body can run, so that the body's own finish request finds it.
        rc = Worker_startJob(Edr_Doc_getEngine(doc), &e->job, queue, body, e, destructor, stackSize, "f");
        if (rc) {
            Pal_Mem_free(e);
            e = nullptr;
        } else {
            // The slot is certain because the array grew before the job started, so a running job
            // cannot end up unlisted. The write lock is still held, so a DocJobs_finish for this
            // entry waits until it is stored.
            l->entries[l->count++] = e;
        }
    }
    Edr_writeUnlock(doc);
    if (out)
        *out = e;
    return rc;
}

int32_t DocJobs_count(Edr_Doc *doc)
{
    Edr_readLock(doc);
    const JobList *l = listOf(doc);
    const int32_t n = l ? l->count : 0;
    Edr_readUnlock(doc);
    return n;
}

void DocJobs_finish(Edr_Doc *doc, DocJobs_Entry *entry)
{
    if (!entry)
        return;
    Edr_writeLockUninterruptible(doc);
    JobList *l = Edr_Doc_isClosing(doc) ? nullptr : listOf(doc);
    bool found = false;
    for (int32_t i = 0; l && i < l->count && !found; i++)
        if (l->entries[i] == entry) {
            // Closes the gap and keeps the order: with 5 entries and a match at index 1, 3
            // pointers move down; a match at the end moves none.
            memmove(&l->entries[i], &l->entries[i + 1], sizeof(DocJobs_Entry *) * (size_t)(l->count - i - 1));
            l->count--;
            found = true;
        }
    Edr_writeUnlock(doc);
    // An entry not listed (already cancelled, or the document closing) is not this call's.
    if (!found)
        return;
    Worker_destroyJob(entry->job);
    Pal_Mem_free(entry);
}

void DocJobs_cancelOwner(Edr_Doc *doc, void *owner)
{
    DocJobs_Entry **taken = nullptr;
    int32_t count = 0, capacity = 0;
    Edr_writeLockUninterruptible(doc);
    JobList *l = listOf(doc);
    int32_t kept = 0;
    bool full = false;
    // Splits the list in one pass: the owner's entries go to taken, the others slide down to kept,
    // which never passes i. Cancelling B in A B A B leaves A A listed.
    for (int32_t i = 0; l && i < l->count; i++) {
        DocJobs_Entry *e = l->entries[i];
        if (e->owner == owner && !full && count == capacity) {
            const int32_t cap = capacity ? capacity * 2 : 4;
            DocJobs_Entry **grown = static_cast<DocJobs_Entry **>(Pal_Mem_realloc(taken, sizeof(DocJobs_Entry *) * (size_t)cap));
            if (grown) {
                taken = grown;
                capacity = cap;
            } else {
                full = true; /* the rest of the owner's jobs stay listed */
            }
        }
        if (e->owner == owner && !full)
            taken[count++] = e;
        else
            l->entries[kept++] = e;
    }
    if (l)
        l->count = kept;
    Edr_writeUnlock(doc);
    DocJobs_destroyEntries(taken, count);
    Pal_Mem_free(taken);
}
