#pragma once
// Load progress of one top-level document with its frames and images: five channels of
// (done, total), one overall percentage for the progress display, and the image download limit.
#include <cstdint>

#include "pal_engine.h"
#include "pal_thread.h"

enum {
    PROGRESS_CHANNELS = 5,
    PROGRESS_STREAM = 0,       /* bytes of the document's own stream */
    PROGRESS_RESOURCES = 1,    /* images and other external resources */
    PROGRESS_DOCUMENTS = 2,    /* documents of the load */
    PROGRESS_LAID_OUT = 3,     /* documents laid out */
    PROGRESS_IMAGE_BYTES = 4,  /* bytes of images received */
    PROGRESS_LIMIT_EXCEEDED = 0x6800,
    PROGRESS_NOTE_CHANGED = 31,
    PROGRESS_NOTE_LIMIT = 32
};

typedef struct LoadProgress {
    Engine_Context *owner;
    Pal_Mutex mutex;                 /* guards every field below */
    int32_t done[PROGRESS_CHANNELS]; /* -1 unknown */
    int32_t total[PROGRESS_CHANNELS];
    int32_t refs;
    int32_t limit;                   /* 0: none; compared with channel 4's done */
    int exceeded;                    /* sticky */
    int postEveryUpdate;
    int32_t lastPercent;             /* at the last filtered notification */
    int32_t snapDone[PROGRESS_CHANNELS], snapTotal[PROGRESS_CHANNELS];
} LoadProgress;

extern const int32_t Progress_defaultWeights[PROGRESS_CHANNELS];

int Progress_create(Engine_Context *ctx, LoadProgress **out);
void Progress_addRef(LoadProgress *p);
void Progress_release(LoadProgress *p);
// Posts a change note when the change is worth one: decided under the record's mutex (the
// snapshot it compares with is never read and written by two threads at once), posted after it.
int Progress_notify(LoadProgress *p);
int Progress_addDone(LoadProgress *p, int channel, int32_t n);
int Progress_setDone(LoadProgress *p, int channel, int32_t value);
int Progress_setTotal(LoadProgress *p, int channel, int32_t value);
int Progress_addTotal(LoadProgress *p, int channel, int32_t n);
void Progress_get(LoadProgress *p, int channel, int32_t *done, int32_t *total);
void Progress_peek(const LoadProgress *p, int channel, int32_t *done, int32_t *total);
void Progress_restart(LoadProgress *p);
// 0..100, or -1 when unknown; the caller holds the mutex.
int Progress_percent(const LoadProgress *p, const int32_t *weights);
int Progress_percentWith(LoadProgress *p, const int32_t *weights);
// Records alive in this process (the engine context has no counter of its own for them).
int Progress_liveCount(void);
