// Animated pictures: a small ring of frame buffers per source, the schedule of decoded frames by
// show time, and the animation clock whose channel 0 fires on the engine's timer thread when the
// next scheduled frame is due.
#include "image_internal.h"

#include "engine.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "timer.h"

#include <atomic>
#include <thread>

// Zero is the resting value in both enums, so a clock fresh from calloc is stopped with idle
// channels and nothing scheduled.
enum { CLOCK_STOPPED = 0, CLOCK_RUNNING = 1, CLOCK_CHANGING = 3, CLOCK_DESTROYED = 4 };
// A channel goes from idle to armed when it gets a time, to firing while its due routine runs, and
// to pending when a new time arrives during that routine. AnimationClock_onTimer then turns
// pending back into armed, or into idle if the clock no longer runs.
enum { CH_IDLE = 0, CH_ARMED = 1, CH_PENDING = 2, CH_FIRING = 3 };

// One alarm of the clock. The timer receives the channel itself as user data, so the back pointer
// is how the timer routine finds the clock and its lock.
typedef struct ClockChannel {
    AnimationClock *clock;
    int32_t state;
    void (*due)(void *);
    void *dueData;
    // Zero means that there is no timer to cancel.
    int32_t timerId;
    // Counted from the clock's startTime, not absolute: with startTime 5000 and channelTime 120
    // the timer is due at 5120.
    uint32_t channelTime;
    // Holds a time requested while the due routine runs; it moves to channelTime once the routine
    // has returned.
    uint32_t pendingTime;
    void (*listener)(void *, int, int);
    void *listenerData;
} ClockChannel;

struct AnimationClock {
    Engine_Context *ctx;
    Pal_Mutex lock;
    uint32_t startTime;
    // The value AnimationClock_elapsed reports while the clock is not running.
    uint32_t stoppedTime;
    int32_t state;
    ClockChannel ch[2];
    // The channel whose due routine runs now and its thread: stopping or destroying the clock from
    // inside that routine cannot wait for it, so the free is left to the routine's end.
    ClockChannel *firing;
    // Means something only while firing is set; both are written under the clock lock.
    std::thread::id firingThread;
    int freeAfterFiring;
};

// A clock function installed in the image manager takes precedence over the platform time. Start
// times and elapsed times must both come from here, or their difference would mix two time bases.
static uint32_t clockNow(Engine_Context *ctx)
{
    ImageManager *m = ImageManager_get(ctx);
    return m && m->now ? m->now() : Pal_getTimeMs();
}


static void schedule(AnimationClock *c, ClockChannel *ch)
{
    // Clock lock held. Without the engine's timer set (a test engine) the channel stays armed and
    // the animation is stepped by hand.
    Event_Processor *proc = c->ctx ? c->ctx->pal.eventProcessor : nullptr;
    if (proc)
        Timer_addCallback(c->ctx, proc, c->startTime + ch->channelTime, AnimationClock_onTimer, ch, &ch->timerId);
}

int AnimationClock_create(Engine_Context *ctx, AnimationClock **out)
{
    AnimationClock *c = static_cast<AnimationClock *>(Pal_Mem_calloc(1, sizeof(AnimationClock)));
    *out = nullptr;
    if (!c)
        return 1;
    if (int rc = Pal_Mutex_init(ctx, &c->lock)) {
        Pal_Mem_free(c);
        return rc;
    }
    c->ctx = ctx;
    c->startTime = clockNow(ctx);
    // Must be set before any channel is scheduled, since AnimationClock_onTimer reaches the lock
    // through it.
    for (ClockChannel &ch : c->ch)
        ch.clock = c;
    *out = c;
    return 0;
}

static bool onFiringThread(const AnimationClock *c)
{
    return c->firing && c->firingThread == std::this_thread::get_id();
}

// Clock lock held. A timer whose routine runs on another thread is waited for when cancelled; the
// one running on this thread (the caller is inside its due routine) is left to end by itself.
static void collectTimers(AnimationClock *c, int32_t ids[2])
{
    const bool self = onFiringThread(c);
    for (int i = 0; i < 2; i++) {
        // A zero id makes cancelTimers skip the entry, so a routine that stops its own clock does
        // not wait for itself.
        ids[i] = self && c->firing == &c->ch[i] ? 0 : c->ch[i].timerId;
        c->ch[i].timerId = 0;
    }
}

// Call this without the clock lock. Cancelling waits for a due routine on another thread, and that
// routine needs the clock lock to finish, so holding it here would deadlock.
static void cancelTimers(AnimationClock *c, int32_t ids[2])
{
    Event_Processor *proc = c->ctx ? c->ctx->pal.eventProcessor : nullptr;
    for (int i = 0; i < 2; i++)
        if (proc && ids[i])
            Timer_cancel(proc, &ids[i]);
}

void AnimationClock_destroy(AnimationClock *c)
{
    if (!c)
        return;
    int32_t ids[2];
    Pal_Mutex_lock(&c->lock);
    // A timer that is already waiting for the lock sees this state in AnimationClock_onTimer and
    // returns without calling its due routine.
    c->state = CLOCK_DESTROYED;
    collectTimers(c, ids);
    const bool deferred = onFiringThread(c);
    // Read once under the lock and kept in a local, because the decision must stay the same after
    // the unlock: either this call frees the clock or AnimationClock_onTimer does, never both.
    if (deferred)
        c->freeAfterFiring = 1;
    Pal_Mutex_unlock(&c->lock);
    // Waits for a due routine still running on another thread, so the clock outlives every timer.
    cancelTimers(c, ids);
    if (deferred)
        return;
    Pal_Mutex_destroy(&c->lock);
    Pal_Mem_free(c);
}

void AnimationClock_setChannel(AnimationClock *c, int channel, void (*due)(void *), void *dueData,
                               void (*listener)(void *, int, int), void *listenerData)
{
    Pal_Mutex_lock(&c->lock);
    ClockChannel &ch = c->ch[channel & 1];
    ch.due = due, ch.dueData = dueData, ch.listener = listener, ch.listenerData = listenerData;
    Pal_Mutex_unlock(&c->lock);
}

void AnimationClock_start(AnimationClock *c)
{
    Pal_Mutex_lock(&c->lock);
    if (c->state != CLOCK_STOPPED) {
        Pal_Mutex_unlock(&c->lock);
        return;
    }
    // Channel times count from this moment, so a channel armed with 40 while the clock was stopped
    // fires 40 after the start, however long ago it was armed.
    c->startTime = clockNow(c->ctx);
    c->state = CLOCK_RUNNING;
    for (ClockChannel &ch : c->ch)
        if (ch.state == CH_ARMED)
            schedule(c, &ch);
    // Listeners run with the clock lock held, here and in AnimationClock_stop, so they must not
    // call back into functions that take this lock.
    for (ClockChannel &ch : c->ch)
        if (ch.listener)
            ch.listener(ch.listenerData, CLOCK_STOPPED, CLOCK_RUNNING);
    Pal_Mutex_unlock(&c->lock);
}

void AnimationClock_stop(AnimationClock *c)
{
    int32_t ids[2];
    Pal_Mutex_lock(&c->lock);
    if (c->state != CLOCK_RUNNING) {
        Pal_Mutex_unlock(&c->lock);
        return;
    }
    c->state = CLOCK_CHANGING;
    collectTimers(c, ids);
    c->stoppedTime = 0;
    // Requested times are dropped, not kept for a restart: after the next start a channel fires
    // only if it has been armed again.
    for (ClockChannel &ch : c->ch) {
        ch.state = CH_IDLE;
        ch.channelTime = 0;
    }
    c->state = CLOCK_STOPPED;
    for (ClockChannel &ch : c->ch)
        if (ch.listener)
            ch.listener(ch.listenerData, CLOCK_RUNNING, CLOCK_STOPPED);
    Pal_Mutex_unlock(&c->lock);
    cancelTimers(c, ids);
}

// Asks for a wake-up at the given time since the clock's start. An idle channel takes it, and a
// running clock schedules it at once; a stopped clock leaves the scheduling to
// AnimationClock_start. A channel that is already armed keeps the time it has.
void AnimationClock_arm(AnimationClock *c, int channel, uint32_t time)
{
    Pal_Mutex_lock(&c->lock);
    ClockChannel &ch = c->ch[channel & 1];
    switch (ch.state) {
    case CH_IDLE:
        ch.channelTime = time;
        ch.state = CH_ARMED;
        if (c->state == CLOCK_RUNNING)
            schedule(c, &ch);
        break;
    case CH_PENDING:
        // The earlier request wins. The signed difference keeps the order right across the 32-bit
        // wrap: with 100 pending, a request for 80 gives -20 and replaces it, while 130 gives 30
        // and is ignored.
        if (int32_t(time - ch.pendingTime) < 0)
            ch.pendingTime = time;
        break;
    case CH_FIRING:
        // The timer is still in its routine, so the time is only parked here and
        // AnimationClock_onTimer schedules it when the routine returns.
        ch.state = CH_PENDING;
        ch.pendingTime = time;
        break;
    default:
        break;
    }
    Pal_Mutex_unlock(&c->lock);
}

// Meant to be called from inside the due routine: it only parks the time, and the end of
// AnimationClock_onTimer is the one place that turns a pending time into a timer.
void AnimationClock_rearm(AnimationClock *c, int channel, uint32_t time)
{
    Pal_Mutex_lock(&c->lock);
    ClockChannel &ch = c->ch[channel & 1];
    // A pending time that is no later is kept: with 80 pending a request for 100 changes nothing,
    // while with 120 pending it becomes 100.
    if (!(ch.state == CH_PENDING && int32_t(ch.pendingTime - time) <= 0)) {
        ch.state = CH_PENDING;
        ch.pendingTime = time;
    }
    Pal_Mutex_unlock(&c->lock);
}

uint32_t AnimationClock_elapsed(AnimationClock *c)
{
    Pal_Mutex_lock(&c->lock);
    // Unsigned subtraction stays right when the time wraps: a start at 4294967290 and a current
    // time of 10 give 16.
    uint32_t t = (c->state == CLOCK_RUNNING || c->state == CLOCK_CHANGING) ? clockNow(c->ctx) - c->startTime
                                                                             : c->stoppedTime;
    Pal_Mutex_unlock(&c->lock);
    return t;
}

void AnimationClock_onTimer(Engine_Context *, void *user)
{
    ClockChannel *ch = static_cast<ClockChannel *>(user);
    AnimationClock *c = ch->clock;
    Pal_Mutex_lock(&c->lock);
    // Reached when a stop or destroy got the lock first; the due routine must not run then.
    if (c->state != CLOCK_RUNNING || ch->state != CH_ARMED) {
        ch->timerId = 0;
        Pal_Mutex_unlock(&c->lock);
        return;
    }
    // The timer's id stays with the channel while its routine runs, so a stop or destroy on
    // another thread cancels it and so waits for the routine to end.
    const int32_t firedId = ch->timerId;
    ch->state = CH_FIRING;
    c->firing = ch;
    c->firingThread = std::this_thread::get_id();
    // The due routine runs without the clock lock because it calls AnimationClock_elapsed and
    // AnimationClock_rearm, which take it, and may even stop or destroy the clock.
    Pal_Mutex_unlock(&c->lock);
    if (ch->due)
        ch->due(ch->dueData);
    Pal_Mutex_lock(&c->lock);
    c->firing = nullptr;
    // A routine that stopped and restarted the clock may have scheduled the channel anew.
    if (ch->timerId == firedId)
        ch->timerId = 0;
    // The clock was destroyed from inside the routine. The channel is part of the clock's memory,
    // so nothing may touch either of them after the free.
    if (c->freeAfterFiring) {
        Pal_Mutex_unlock(&c->lock);
        Pal_Mutex_destroy(&c->lock);
        Pal_Mem_free(c);
        return;
    }
    // A pending time becomes a new timer only while the clock runs. If the routine stopped the
    // clock and then rearmed the channel, the request is dropped below and the channel goes idle.
    // A channel the routine left idle or armed by restarting the clock is not touched.
    if (ch->state == CH_PENDING && c->state == CLOCK_RUNNING) {
        ch->state = CH_ARMED;
        ch->channelTime = ch->pendingTime;
        schedule(c, ch);
    } else if (ch->state == CH_FIRING || ch->state == CH_PENDING) {
        ch->state = CH_IDLE;
    }
    Pal_Mutex_unlock(&c->lock);
}

// ---- Frame rings ----

static bool lockIfAsync(ImageSource *s)
{
    // Low-memory frames are made and shown from inside a decode or draw that holds the lock.
    if (s->state == SRC_READY || s->lowMemActive)
        return false;
    Pal_Mutex_lock(&s->stateLock);
    return true;
}
// Goes by the result of lockIfAsync instead of testing the source again, since a state that
// changed in between would leave the lock and unlock unpaired.
static void unlockIfAsync(ImageSource *s, bool locked)
{
    if (locked)
        Pal_Mutex_unlock(&s->stateLock);
}

// A frame is free only when nobody uses it and it is off the schedule. Both the release of a use
// and the removal from the schedule come through here, and whichever happens last puts the frame
// on the free list and wakes the decoding side.
static void freeFrameLocked(ImageSource *s, ImageFrame *f)
{
    if (f->useCount > 0 || f->scheduled)
        return;
    f->next = s->freeFrames;
    s->freeFrames = f;
    if (s->animated) {
        if (ImageManager *m = ImageManager_get(s->ctx))
            Pal_Sem_post(&m->animSem);
    } else if (s->freeFrameSemMade) {
        Pal_Sem_post(&s->freeFrameSem);
    }
}

static void dueRoutine(void *data) { ImageSource_onFrameDue(static_cast<ImageSource *>(data)); }

// Runs under the clock lock. Elsewhere the state lock is taken first and the clock lock inside it,
// as in ImageSource_queueFrame, so taking the state lock here could deadlock. That is why the
// events are passed on as atomic bits and a semaphore post.
void ImageSource_onClockEvent(void *data, int from, int to)
{
    ImageSource *s = static_cast<ImageSource *>(data);
    if (from == to)
        return;
    uint32_t add = 0;
    if (to == CLOCK_STOPPED) {
        add = IMAGE_CLOCK_STOPPED | (from == CLOCK_RUNNING ? IMAGE_CLOCK_RUN : 0);
        // Withdraws a start that has not been handled yet, so it is not acted on after the stop.
        __atomic_and_fetch(&s->pendingEvents, ~uint32_t(IMAGE_CLOCK_STARTED), __ATOMIC_ACQ_REL);
        s->pendingArg = 0;
    } else if (to == CLOCK_RUNNING) {
        add = IMAGE_CLOCK_RUN | IMAGE_CLOCK_STARTED;
    }
    __atomic_or_fetch(&s->pendingEvents, add, __ATOMIC_ACQ_REL);
    if (ImageManager *m = ImageManager_get(s->ctx))
        Pal_Sem_post(&m->animSem);
}

void ImageSource_destroyFrames(ImageSource *s)
{
    // In low-memory mode frameCount may be smaller than the allocated array, but entries beyond it
    // hold no bitmaps, as enterLowMemory emptied them all.
    for (int32_t i = 0; i < s->frameCount; i++) {
        Bitmap_destroy(s->frames[i].colour);
        Bitmap_destroy(s->frames[i].mask);
    }
    Pal_Mem_free(s->frames);
    s->frames = s->schedule = s->freeFrames = nullptr;
    s->frameCount = 0;
    if (s->freeFrameSemMade)
        Pal_Sem_destroy(&s->freeFrameSem);
    s->freeFrameSemMade = 0;
    if (s->frameMode == FRAMES_RING)
        s->frameMode = FRAMES_NONE;
}

int ImageSource_createFrames(ImageSource *s, int n, int wantMask)
{
    Rendition *cur = s->current;
    // The current rendition's bitmap is to become frame 0, so it must have the size and format
    // that the other frames will get.
    if (cur && cur->colour &&
        (cur->colour->width != s->bitmapWidth || cur->colour->height != s->bitmapHeight ||
         int32_t(cur->colour->format) != s->colourFormat))
        return IMAGE_ERR_SIZE_CHANGED;
    ImageFrame *frames = static_cast<ImageFrame *>(Pal_Mem_calloc(size_t(n), sizeof(ImageFrame)));
    if (!frames)
        return 1;
    // The semaphore counts free frames and starts at n because the whole ring is free at first.
    int rc = Pal_Sem_init(s->ctx, &s->freeFrameSem, n, 2147483647);
    if (rc) {
        Pal_Mem_free(frames);
        return rc;
    }
    // This flag, the array and its count are set before the bitmaps are made, so a failure halfway
    // can be undone by ImageSource_destroyFrames.
    s->freeFrameSemMade = 1;
    s->frames = frames;
    s->frameCount = n;
    // Kept for ImageSource_getFreeFrame, which creates the bitmaps itself once low-memory mode is
    // active.
    if (s->flags & IMAGE_FLAG_LOW_MEMORY_ANIM)
        s->frameMasks = wantMask;
    for (int i = 0; i < n && !rc; i++) {
        ImageFrame &f = frames[i];
        f.next = i + 1 < n ? &frames[i + 1] : nullptr;
        if (i == 0 && cur && cur->colour) {
            f.colour = cur->colour;
            f.mask = cur->mask;
            // Ownership moves to the frame; with the pointers cleared, the rendition and the ring
            // do not both destroy the same bitmaps.
            cur->colour = cur->mask = nullptr;
            if (wantMask && !f.mask)
                rc = Bitmap_create(&f.mask, s->bitmapWidth, s->bitmapHeight, uint32_t(s->maskFormat),
                                   s->bitmapResolution);
            continue;
        }
        rc = Bitmap_create(&f.colour, s->bitmapWidth, s->bitmapHeight, uint32_t(s->colourFormat), s->bitmapResolution);
        if (!rc && wantMask)
            rc = Bitmap_create(&f.mask, s->bitmapWidth, s->bitmapHeight, uint32_t(s->maskFormat), s->bitmapResolution);
    }
    if (rc) {
        ImageSource_destroyFrames(s);
        return rc;
    }
    s->schedule = nullptr;
    s->freeFrames = &frames[0];
    return 0;
}

int ImageSource_startFrames(ImageSource *s, int wantMask, int colourFormat, int maskFormat, int frames)
{
    AnimationClock *c = nullptr;
    int rc = AnimationClock_create(s->ctx, &c);
    if (rc)
        return rc;
    // The listener must be in place before the clock starts, or the source would miss the start
    // event.
    AnimationClock_setChannel(c, 0, dueRoutine, s, ImageSource_onClockEvent, s);
    const bool locked = lockIfAsync(s);
    s->clock = c;
    s->frameMode = FRAMES_RING;
    s->hasTransparency = 1;
    s->colourFormat = colourFormat;
    s->maskFormat = maskFormat;
    s->noMask = wantMask ? 0 : 1;
    // The formats above must already be set, since the bitmaps are created from them. The ring has
    // at least two frames, so one can be decoded while another is on show.
    rc = ImageSource_createFrames(s, frames < 2 ? 2 : frames, wantMask);
    if (rc) {
        s->clock = nullptr;
        s->frameMode = FRAMES_SINGLE;
    }
    unlockIfAsync(s, locked);
    if (rc)
        AnimationClock_destroy(c);
    else if (!s->stopped)
        AnimationClock_start(c);
    return rc;
}

// Hands out the head of the free list with one use counted for the caller, who gives it back with
// ImageSource_releaseFrame. If the frame was queued in the meantime, it stays scheduled after that
// release.
int ImageSource_getFreeFrame(ImageSource *s, ImageFrame **frame, Bitmap **colour, Bitmap **mask)
{
    *frame = nullptr;
    // While the source is animated, every second call returns IMAGE_ANIM_AGAIN without looking for
    // a frame.
    s->frameToggle ^= 1;
    if (s->state == SRC_ANIMATED && s->frameToggle)
        return IMAGE_ANIM_AGAIN;
    if (Pal_Thread_isStopRequested())
        return PAL_STOP_REQUESTED;
    // The wait comes before the state lock is taken, because ImageSource_releaseFrame needs that
    // lock to free the frame being waited for.
    if (!s->animated && s->freeFrameSemMade) {
        if (int rc = Pal_Sem_waitOrStop(&s->freeFrameSem))
            return rc;
    }
    const bool locked = lockIfAsync(s);
    ImageFrame *f = s->freeFrames;
    // After the switch to low memory frameCount restarts at 0, and the entries of the old array
    // come back one at a time, up to the old ring size kept in loopMark.
    if (!f && s->lowMemActive && s->frameCount < s->loopMark) {
        f = &s->frames[s->frameCount++];
        *f = ImageFrame{};
        s->freeFrames = f;
    }
    if (!f) {
        unlockIfAsync(s, locked);
        return IMAGE_ANIM_NO_FREE_FRAME;
    }
    if (s->lowMemActive && !f->colour) {
        int rc = Bitmap_create(&f->colour, s->bitmapWidth, s->bitmapHeight, uint32_t(s->colourFormat),
                               s->bitmapResolution);
        if (!rc && s->frameMasks && !f->mask)
            rc = Bitmap_create(&f->mask, s->bitmapWidth, s->bitmapHeight, uint32_t(s->maskFormat),
                               s->bitmapResolution);
        // The frame has not been unlinked yet, so after a failure it is still on the free list for
        // the next attempt.
        if (rc) {
            Bitmap_destroy(f->colour);
            f->colour = nullptr;
            unlockIfAsync(s, locked);
            return rc;
        }
    }
    s->freeFrames = f->next;
    f->next = nullptr;
    f->useCount++;
    *frame = f;
    if (colour)
        *colour = f->colour;
    if (mask)
        *mask = f->mask;
    unlockIfAsync(s, locked);
    return 0;
}

void ImageSource_queueFrame(ImageSource *s, ImageFrame *f, uint32_t showTime, int32_t loop)
{
    const bool locked = lockIfAsync(s);
    f->showTime = showTime;
    f->loop = loop;
    f->scheduled = 1;
    ImageFrame **link = &s->schedule;
    // Keeps the schedule sorted by show time, with equal times in order of arrival: into 100, 200
    // a frame for 150 goes between the two, and another one for 200 goes last.
    while (*link && int32_t((*link)->showTime - showTime) <= 0)
        link = &(*link)->next;
    f->next = *link;
    *link = f;
    if (loop)
        s->progress = 1;
    // In low-memory mode the next due time comes from the decoder's frameTiming in
    // ImageSource_onFrameDue, so queueing a frame does not arm the clock.
    if (s->clock && !s->lowMemActive)
        AnimationClock_arm(s->clock, 0, showTime);
    unlockIfAsync(s, locked);
}

void ImageSource_releaseFrame(ImageSource *s, ImageFrame *f)
{
    if (!f)
        return;
    const bool locked = lockIfAsync(s);
    if (f->useCount > 0)
        f->useCount--;
    freeFrameLocked(s, f);
    unlockIfAsync(s, locked);
}

void ImageSource_clearSchedule(ImageSource *s)
{
    const bool locked = lockIfAsync(s);
    ImageFrame *head = s->schedule;
    if (head)
        head->showTime = 0;
    // A frame that is being drawn leaves the schedule here too, but its use count keeps it off the
    // free list until the drawing side releases it.
    while (ImageFrame *f = s->schedule) {
        s->schedule = f->next;
        f->next = nullptr;
        f->scheduled = 0;
        freeFrameLocked(s, f);
    }
    unlockIfAsync(s, locked);
}

static void freeFrameBitmaps(ImageFrame *f)
{
    Bitmap_destroy(f->colour);
    Bitmap_destroy(f->mask);
    f->colour = f->mask = nullptr;
}

int ImageSource_getShownFrame(ImageSource *s, Bitmap **colour, Bitmap **mask)
{
    // State lock held by the drawing caller.
    if (s->lowMemActive) {
        // The frame on show is decoded now, into the one buffer that exists while it is drawn.
        ImageDecoderOps *ops = ImageSource_decoderOps(s);
        if (ops && ops->decode && s->decoderState && s->data) {
            ImageDecodeContext dc;
            ImageSource_decodeContext(s, &dc);
            ops->decode(s->ctx, s->decoderState, s->data, s, &dc);
        }
        // Frames the decode did not put on the schedule give up their bitmaps right away.
        for (int32_t i = 0; i < s->frameCount; i++)
            if (!s->frames[i].scheduled)
                freeFrameBitmaps(&s->frames[i]);
    }
    ImageFrame *f = s->schedule;
    // With nothing scheduled the result is still 0 and the output pointers are left untouched, so
    // the caller has to set them beforehand.
    if (!f)
        return 0;
    // This use keeps the bitmaps from being decoded into during the draw, even if the timer thread
    // moves the schedule on; ImageSource_releaseShownFrame ends it.
    f->useCount++;
    *colour = f->colour;
    *mask = f->mask;
    return 0;
}

void ImageSource_releaseShownFrame(ImageSource *s, Bitmap *colour)
{
    if (s->lowMemActive) {
        // The buffers made for this draw are dropped, and the bare entries return to the free list
        // without a semaphore post.
        while (ImageFrame *f = s->schedule) {
            s->schedule = f->next;
            f->scheduled = 0;
            f->useCount = 0;
            freeFrameBitmaps(f);
            f->next = s->freeFrames;
            s->freeFrames = f;
        }
        return;
    }
    // The caller holds only the bitmap, so its frame is found by that pointer. If the frame left
    // the schedule during the draw, this release is what frees it.
    for (int32_t i = 0; i < s->frameCount; i++)
        if (s->frames[i].colour == colour) {
            ImageFrame *f = &s->frames[i];
            if (f->useCount > 0)
                f->useCount--;
            freeFrameLocked(s, f);
            return;
        }
}

// The head of the schedule is the frame on show, so a next frame exists only from the second entry
// on.
int ImageSource_hasNextFrame(ImageSource *s) { return s->schedule && s->schedule->next; }

// Drops every frame buffer: from now on each frame is decoded when it is shown.
static void enterLowMemory(ImageSource *s)
{
    for (int32_t i = 0; i < s->frameCount; i++) {
        freeFrameBitmaps(&s->frames[i]);
        s->frames[i].scheduled = 0;
        s->frames[i].useCount = 0;
        s->frames[i].next = nullptr;
    }
    // Must be saved before the count is cleared; the frame array itself stays allocated for reuse.
    s->loopMark = s->frameCount;
    s->frameCount = 0;
    s->schedule = s->freeFrames = nullptr;
    s->lowMemActive = 1;
}

static void pickFrame(ImageSource *s, AnimationClock *c, bool *hasNext, uint32_t *nextTime);

// Runs as the due routine of channel 0, normally on the timer thread and without the clock lock.
// It moves the source on to the frame now due and asks for the next wake-up.
void ImageSource_onFrameDue(ImageSource *s)
{
    Pal_Mutex_lock(&s->stateLock);
    AnimationClock *c = s->clock;
    bool hasNext = false;
    uint32_t nextTime = 0;
    ImageDecoderOps *ops = c ? ImageSource_decoderOps(s) : nullptr;
    if (c && (s->flags & IMAGE_FLAG_LOW_MEMORY_ANIM) && ops && ops->frameTiming && s->animated) {
        int more = 1;
        int32_t loop = 0;
        if (s->lowMemActive) {
            more = ops->frameTiming(s, s->decoderState, 1, &nextTime, &loop);
            hasNext = true;
        } else if (s->lowMemToggle) {
            enterLowMemory(s);
            s->lowMemToggle = 0;
            more = ops->frameTiming(s, s->decoderState, 1, &nextTime, &loop);
            hasNext = true;
        } else {
            pickFrame(s, c, &hasNext, &nextTime);
            // The switch takes two due times. This one only sets the toggle, because the last
            // buffered frame is still on show; the next one drops the buffers.
            if (!hasNext) {
                // The schedule of the first loop ran out: the next due time switches to
                // decoding each frame when it is shown.
                s->lowMemToggle = 1;
                more = ops->frameTiming(s, s->decoderState, 0, &nextTime, &loop);
                hasNext = true;
            }
        }
        // With no more frames the channel is not rearmed, so the animation rests on its last
        // frame.
        if (!more) {
            s->state = SRC_LOOPS_DONE;
            hasNext = false;
        } else if (s->lowMemActive) {
            s->loopCounter = loop;
        }
    } else {
        pickFrame(s, c, &hasNext, &nextTime);
    }
    Pal_Mutex_unlock(&s->stateLock);
    // hasNext is set only when there is a clock, so c is not null here. The channel is firing at
    // this point, so the time is parked until this routine returns.
    if (hasNext)
        AnimationClock_rearm(c, 0, nextTime);
    ImageSource_notifyAll(s);
}

// Picks the newest due frame of the schedule as the one on show (state lock held).
static void pickFrame(ImageSource *s, AnimationClock *c, bool *hasNext, uint32_t *nextTime)
{
    if (c && s->schedule) {
        const uint32_t now = AnimationClock_elapsed(c);
        ImageFrame *show = nullptr;
        // With frames at 100, 200 and 300 and an elapsed time of 250, the frame at 200 is shown,
        // the one at 100 is skipped and freed, and 300 becomes the next due time.
        for (ImageFrame *f = s->schedule; f && int32_t(f->showTime - now) <= 0; f = f->next)
            show = f;
        // Nothing due yet (the timer fired early or the schedule was rebuilt): the schedule and
        // the loop counter stay as they are.
        if (show) {
            // The chosen frame stays at the head and remains scheduled, which is where
            // ImageSource_getShownFrame looks for it.
            while (s->schedule != show) {
                ImageFrame *f = s->schedule;
                s->schedule = f->next;
                f->next = nullptr;
                f->scheduled = 0;
                freeFrameLocked(s, f);
            }
            s->loopCounter = show->loop;
        }
        if (s->schedule && s->schedule->next) {
            *hasNext = true;
            *nextTime = s->schedule->next->showTime;
        }
    }
}

// Call this without the state lock: stopping waits for a due routine on another thread, and
// ImageSource_onFrameDue takes that lock.
void ImageSource_stopClock(ImageSource *s)
{
    if (s->clock)
        AnimationClock_stop(s->clock);
}

void ImageSource_destroyClock(ImageSource *s)
{
    AnimationClock *c = s->clock;
    // Cleared first, so a due routine that starts meanwhile finds no clock and leaves the schedule
    // alone. As with stopping, the caller must not hold the state lock.
    s->clock = nullptr;
    AnimationClock_destroy(c);
}
