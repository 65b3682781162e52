#pragma once
// A document's background jobs: each started on the engine's worker pool with an owner, so that
// everything one owner started can be cancelled at once (a frame going away, a page stopped),
// and all of them when the document is destroyed. The list changes only under the document's
// write lock; jobs are cancelled and destroyed after it is let go, so a job that finishes by
// taking the lock itself can end.
#include <cstdint>

#include "edr_types.h"
#include "worker.h"

enum { DOCJOBS_CLOSING = 1545 };

typedef struct DocJobs_Entry {
    Worker_Job *job;
    void *owner;
    void *data;              /* the caller's, handed to the job's body in the entry */
} DocJobs_Entry;

// The list (empty, room for 4), freed when the document is destroyed; 0 or 1. Starting a job
// makes it when it is missing.
int DocJobs_init(Edr_Doc *doc);
// Cancels and destroys every job still listed and frees the list.
void DocJobs_free(Edr_Doc *doc);
// Starts body(entry) on queue with the job's destructor(entry) (which the pool runs for a job
// cancelled before it ran) and a stack of stackSize; *out (optional) gets the entry. 0, 1545
// when the document is closing, 1 or the pool's result (nothing is then listed).
int DocJobs_start(Edr_Doc *doc, void *owner, int queue, Worker_Fn body, void *data, Worker_Fn destructor,
                  int stackSize, DocJobs_Entry **out);
int32_t DocJobs_count(Edr_Doc *doc);
// A job whose body has returned leaves the list (never call it from the body: destroying the job
// waits for the body to end). While the document closes the entry is left to DocJobs_free.
void DocJobs_finish(Edr_Doc *doc, DocJobs_Entry *entry);
// Cancels and destroys the jobs of owner, the others keeping their order.
void DocJobs_cancelOwner(Edr_Doc *doc, void *owner);
// Cancels, destroys and frees count entries.
void DocJobs_destroyEntries(DocJobs_Entry **entries, int32_t count);
