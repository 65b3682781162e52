#pragma once
// How far each open document has loaded: the engine-wide list of documents with their load-
// progress trackers, fed from the engine's events (channel 2: the document's own load, channel
// 3: its layout), announcing a completely loaded document with notification 17. The trackers
// belong to web content, which installs the routines that work them.
#include "edr_types.h"
#include "pal_thread.h"

struct Event;

enum {
    EDR_PROGRESS_LOAD = 2,
    EDR_PROGRESS_LAYOUT = 3,
    EDR_PROGRESS_NO_ENTRY = 27392,
    EDR_PROGRESS_NO_TRACKER = 27393,
    EDR_NOTE_LOADED = 17
};

typedef struct Edr_ProgressOps {
    int (*create)(Engine_Context *ctx, void **out);
    void (*addRef)(void *tracker);
    void (*release)(void *tracker);
    int (*addDone)(void *tracker, int channel, int32_t n);
    int (*addTotal)(void *tracker, int channel, int32_t n);
    void (*get)(void *tracker, int channel, int32_t *done, int32_t *total); /* -1: unknown */
} Edr_ProgressOps;

void Edr_setProgressOps(const Edr_ProgressOps *ops); /* copied; null removes them */

// The document's tracker (no reference) / a new one (a reference is taken, the old released).
void *Edr_Doc_getProgress(Edr_Doc *doc);
void Edr_Doc_setProgress(Edr_Doc *doc, void *tracker);
// Releases the tracker of a record being freed.
void Edr_Doc_releaseProgress(void *tracker);

typedef struct Edr_ProgressEntry {
    Edr_Doc *doc; /* no reference */
    void *tracker;
    struct Edr_ProgressEntry *next;
} Edr_ProgressEntry;

typedef struct Edr_ProgressList {
    Engine_Context *ctx;
    Edr_ProgressEntry *head;
    Pal_Mutex mutex;
} Edr_ProgressList;

int Edr_ProgressList_create(Engine_Context *ctx, Edr_ProgressList **out);
void Edr_ProgressList_destroy(Edr_ProgressList *list);
int Edr_ProgressList_add(Edr_ProgressList *list, Edr_Doc *doc);
void Edr_ProgressList_remove(Edr_ProgressList *list, Edr_Doc *doc);
int Edr_ProgressList_transfer(Edr_ProgressList *list, Edr_Doc *from, Edr_Doc *to);
void Edr_ProgressList_complete(Edr_ProgressList *list, Edr_Doc *doc);
void *Edr_ProgressList_find(Edr_ProgressList *list, Edr_Doc *doc);
void Edr_ProgressList_onEvent(Edr_ProgressList *list, const struct Event *event);
