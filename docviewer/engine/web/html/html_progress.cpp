// Load progress: channels fed by the agents, the image loader and the document core, turned
// into one weighted percentage. Notifications are posted after the mutex is released.
#include "html_progress.h"

#include <atomic>

#include "config.h"
#include "engine.h"
#include "pal_mem.h"

// Keeps a done and a total count per channel in a reference-counted record, with -1 for an unknown
// count, and turns them into one percentage. The add and set calls change counts under the
// record's mutex, release it, then go through Progress_notify, which locks again to decide whether
// an event goes to the owner context. Depending on configuration, either each update posts or only
// noticeable changes do; in the second case a query with the default weights gets the figure
// stored at the last post. Passing the download limit on image bytes pins the computed percentage
// at 100.
const int32_t Progress_defaultWeights[PROGRESS_CHANNELS] = {30, 50, 10, 10, 0};

namespace {

// Records created and not yet freed; atomic because the mutex inside each record cannot guard a
// count shared by them all.
std::atomic<int> gLive{0};

bool validChannel(int c) { return c >= 0 && c < PROGRESS_CHANNELS; }

int Engine_postProgress(Engine_Context *ctx, int kind)
{
    // With nobody to notify the post counts as done, so callers see no error.
    if (!ctx || !ctx->pal.eventProcessor)
        return 0;
    intptr_t note[4] = {kind, 0, 0, 0};
    return Edr_postDocEvent(ctx->pal.eventProcessor, note, nullptr);
}

int channelPercent(int32_t done, int32_t total)
{
    // An unknown (-1) or empty total reads as 0 percent, which also avoids dividing by zero.
    if (total <= 0)
        return 0;
    return (int)((int64_t)done * 100 / total);
}

// Decides under the mutex whether this change is worth a notification, so the snapshot is
// never read and written by two notifying threads at once.
bool shouldPostLocked(LoadProgress *p)
{
    if (p->postEveryUpdate)
        return true;
    bool changed = false;
    for (int c = 0; c < PROGRESS_CHANNELS; c++) {
        int now = channelPercent(p->done[c], p->total[c]);
        int then = channelPercent(p->snapDone[c], p->snapTotal[c]);
        if (now - then > 4 || then - now > 4)
            changed = true;
    }
    int overall = Progress_percent(p, Progress_defaultWeights);
    if (!changed && overall == p->lastPercent)
        return false;
    // The snapshot moves only when a post is due, so small steps add up: a channel going from 10
    // to 14 percent is not yet a change, at 15 it is.
    for (int c = 0; c < PROGRESS_CHANNELS; c++) {
        p->snapDone[c] = p->done[c];
        p->snapTotal[c] = p->total[c];
    }
    p->lastPercent = overall;
    return true;
}

// Scaled share of a channel: (done * 256 / total) * weight >> 8, in 64 bits so that byte counts
// of large pages do not overflow.
int64_t share(int64_t done, int64_t total, int64_t weight) { return ((done * 256 / total) * weight) >> 8; }

} // namespace

int Progress_create(Engine_Context *ctx, LoadProgress **out)
{
    *out = nullptr;
    LoadProgress *p = (LoadProgress *)Pal_Mem_calloc(1, sizeof *p);
    if (!p)
        return 1;
    int rc = Pal_Mutex_init(ctx, &p->mutex);
    if (rc) {
        Pal_Mem_free(p);
        return rc;
    }
    p->owner = ctx;
    p->refs = 1;
    Config_Store *cfg = ctx ? ctx->pal.config : nullptr;
    // A limit of 0, also used when there is no configuration, means unlimited.
    p->limit = cfg ? Config_getIntA(ctx, cfg, nullptr, "Drovan_downloadLimit", 0) : 0;
    p->postEveryUpdate = (cfg ? Config_getIntA(ctx, cfg, nullptr, "ProgressNoDuplicates", 0) : 0) == 0;
    gLive++;
    *out = p;
    return 0;
}

void Progress_addRef(LoadProgress *p)
{
    if (!p)
        return;
    Pal_Mutex_lock(&p->mutex);
    p->refs++;
    Pal_Mutex_unlock(&p->mutex);
}

void Progress_release(LoadProgress *p)
{
    if (!p)
        return;
    Pal_Mutex_lock(&p->mutex);
    // The result is kept in a local because the record may be touched after unlocking only by the
    // holder that dropped the last reference.
    int last = --p->refs == 0;
    Pal_Mutex_unlock(&p->mutex);
    if (!last)
        return;
    gLive--;
    Pal_Mutex_destroy(&p->mutex);
    Pal_Mem_free(p);
}

int Progress_liveCount(void) { return gLive.load(); }

// Takes the mutex itself, so callers release it first; p must not be null.
int Progress_notify(LoadProgress *p)
{
    Pal_Mutex_lock(&p->mutex);
    bool notify = shouldPostLocked(p);
    Pal_Mutex_unlock(&p->mutex);
    return notify ? Engine_postProgress(p->owner, PROGRESS_NOTE_CHANGED) : 0;
}

int Progress_addDone(LoadProgress *p, int channel, int32_t n)
{
    if (!p || !validChannel(channel))
        return 8;
    Pal_Mutex_lock(&p->mutex);
    bool crossed = false;
    // An unknown count stays unknown until Progress_setDone or Progress_restart replaces it.
    if (p->done[channel] != -1) {
        int64_t d = (int64_t)p->done[channel] + n;
        p->done[channel] = d > INT32_MAX ? INT32_MAX : (int32_t)d;
        // Tested before the clamp to the total, which could hide the crossing: with limit 1000 and
        // total 800, going from 700 to 1100 sets exceeded, then stores 800. The flag makes the
        // limit event go out once.
        if (p->limit && !p->exceeded && channel == PROGRESS_IMAGE_BYTES && p->done[channel] > p->limit) {
            p->exceeded = 1;
            crossed = true;
        }
        if (p->total[channel] != -1 && p->done[channel] > p->total[channel])
            p->done[channel] = p->total[channel];
    }
    int exceeded = p->exceeded;
    Pal_Mutex_unlock(&p->mutex);
    if (crossed)
        Engine_postProgress(p->owner, PROGRESS_NOTE_LIMIT);
    int rc = Progress_notify(p);
    if (rc)
        return rc;
    // Once the limit is passed, later calls on any valid channel also return this, unless posting
    // failed.
    return exceeded ? PROGRESS_LIMIT_EXCEEDED : 0;
}

int Progress_setDone(LoadProgress *p, int channel, int32_t value)
{
    if (!p || !validChannel(channel))
        return 8;
    Pal_Mutex_lock(&p->mutex);
    p->done[channel] = value;
    if (value != -1 && p->total[channel] != -1 && value > p->total[channel])
        p->done[channel] = p->total[channel];
    Pal_Mutex_unlock(&p->mutex);
    return Progress_notify(p);
}

int Progress_setTotal(LoadProgress *p, int channel, int32_t value)
{
    if (!p || !validChannel(channel))
        return 8;
    Pal_Mutex_lock(&p->mutex);
    p->total[channel] = value;
    Pal_Mutex_unlock(&p->mutex);
    return Progress_notify(p);
}

int Progress_addTotal(LoadProgress *p, int channel, int32_t n)
{
    if (!p || !validChannel(channel))
        return 8;
    Pal_Mutex_lock(&p->mutex);
    // After the limit is passed no channel's total grows any more.
    if (p->exceeded) {
        Pal_Mutex_unlock(&p->mutex);
        return PROGRESS_LIMIT_EXCEEDED;
    }
    if (p->total[channel] != -1) {
        int64_t t = (int64_t)p->total[channel] + n;
        p->total[channel] = t > INT32_MAX ? INT32_MAX : (int32_t)t;
    }
    Pal_Mutex_unlock(&p->mutex);
    return Progress_notify(p);
}

// Takes no lock; Progress_get wraps it in one. For a bad channel the outputs keep their old
// values.
void Progress_peek(const LoadProgress *p, int channel, int32_t *done, int32_t *total)
{
    if (!p || !validChannel(channel))
        return;
    if (done)
        *done = p->done[channel];
    if (total)
        *total = p->total[channel];
}

void Progress_get(LoadProgress *p, int channel, int32_t *done, int32_t *total)
{
    if (!p)
        return;
    Pal_Mutex_lock(&p->mutex);
    Progress_peek(p, channel, done, total);
    Pal_Mutex_unlock(&p->mutex);
}

// Makes the remaining work the new whole: done 40 of 100 becomes 0 of 60. Posts nothing and keeps
// the exceeded flag.
void Progress_restart(LoadProgress *p)
{
    if (!p)
        return;
    Pal_Mutex_lock(&p->mutex);
    for (int c = 0; c < PROGRESS_CHANNELS; c++) {
        if (p->total[c] != -1) {
            if (p->done[c] == -1)
                continue;
            int32_t rest = p->total[c] - p->done[c];
            p->total[c] = rest > 0 ? rest : 0;
            p->done[c] = 0;
        } else {
            p->done[c] = 0;
        }
    }
    Pal_Mutex_unlock(&p->mutex);
}

// Reads the counts without locking, so callers hold the mutex. Returns -1 while channel 2 or the
// total of channel 3 is unknown.
int Progress_percent(const LoadProgress *p, const int32_t *w)
{
    if (p->exceeded)
        return 100;
    int64_t d0 = p->done[0], t0 = p->total[0], d1 = p->done[1], t1 = p->total[1];
    int64_t d2 = p->done[2], t2 = p->total[2], d3 = p->done[3], t3 = p->total[3];
    if (d2 == -1 || t2 == -1)
        return -1;
    int64_t pc;
    if (d2 < t2) {
        int64_t f2 = d2 * 256 / t2;
        // Channel 2 also earns part of channel 0's weight, and channel 0 fills the rest, counted
        // as half when its total is unknown. With default weights, channel 2 at 5 of 10 gives 5 +
        // 15, and an unknown channel 0 total adds 7 of the remaining 15, making 27.
        int64_t ownShare = (w[0] * f2) >> 8;
        pc = ((w[2] * f2) >> 8) + ownShare;
        int64_t rest = w[0] - ownShare;
        if (t0 == -1)
            pc += (rest * 128) >> 8;
        else if (t0 != 0 && d0 != -1)
            pc += share(d0, t0, rest);
    } else {
        pc = w[2] + w[0];
    }
    if (t3 == -1)
        return -1;
    if (t3 != 0 && d3 != -1 && d3 != 0)
        pc += share(d3, t3, w[3]);
    if (t1 == 0) {
        if (d2 >= t2)
            pc += w[1];
    } else if (t1 == -1) {
        // With an unknown total, channel 1 counts as complete only when its weight is all that is
        // missing.
        if (100 - pc == w[1])
            pc = 100;
    } else if (d1 != -1 && d1 != 0) {
        pc += share(d1, t1, w[1]);
    }
    return (int)pc;
}

int Progress_percentWith(LoadProgress *p, const int32_t *weights)
{
    if (!p)
        return -1;
    Pal_Mutex_lock(&p->mutex);
    // The stored figure is maintained only when updates are filtered, and only for the default
    // weights, compared by address.
    int r = (!p->postEveryUpdate && weights == Progress_defaultWeights) ? p->lastPercent
                                                                        : Progress_percent(p, weights);
    Pal_Mutex_unlock(&p->mutex);
    return r;
}
