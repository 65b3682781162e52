/* The player instance: creation from an image, the lent frame buffer, the frame clock and
 * the states running, paused and stopped. */
#include "zovengine.h"
#include "zovport.h"

#include "zovmovie.h"
#include "zovscript.h"
#include "zovedittext.h"
#include "zovlyrics.h"

#include <stdio.h>
#include <string.h>

struct ZovInstance {
    ZovTimeline root;
    ZovDisplay  display;
    ZovSurface  surface;
    uint32_t runFlags;
    int32_t focusRequest;
    int32_t quality;
    int32_t highQuality;
    int32_t paused;
    int32_t savedPlaying;
    int32_t destroying;
    int32_t scriptBusy;
    int32_t unloading;               /* unload handlers of a movie about to go are running */
    uint32_t nextDue;
    int32_t started;
    int32_t clockRunning;
    int32_t caretTicks, ticksPerBlink;
    ZovRect frameBufferRect;
    void *userData;
    uint32_t createdAt;
    void *lastPixels;
    ASContext *script;
    int32_t pointerX, pointerY, pointerDown;
    char *directory;                 /* the base of loaded movies' addresses */
    ZovSoundRecord soundRecord;
    void *soundHandle;               /* the movie's own sound at the host, or null */
    int32_t soundPlaying, soundChar;
};

enum { DayMs = 24 * 3600 * 1000 };

static uint32_t engineTime(void)
{
    uint32_t p = ZovPortGetPackedTime();
    uint32_t ms = p & 0x3FF, s = p >> 10 & 0x3F, m = p >> 16 & 0x3F, h = p >> 22;
    return ms + 1000 * (s + 60 * (m + 60 * h));
}

/* Milliseconds from a to b on the time-of-day clock, across midnight. */
static int32_t timeUntil(uint32_t now, uint32_t due)
{
    int32_t d = (int32_t)due - (int32_t)now;
    if (d > DayMs / 2) d -= DayMs;
    if (d < -DayMs / 2) d += DayMs;
    return d;
}

static void recomputeView(ZovInstance *inst, int then);

static void update(ZovInstance *inst)
{
    ZovDisplay *d = &inst->display;
    /* Scripts may have written the variables fields show. */
    ZovEditTextSyncAll(d);
    ZovLyrics *lyrics = inst->root.lyrics;
    ZovSurface *sf = &inst->surface;
    int fw = inst->root.frameRect.xmax / 20, fh = inst->root.frameRect.ymax / 20;
    if (lyrics && ZovSurfaceHasPixels(sf)) {
        /* The lines are drawn over the picture: their area is drawn anew with every update. */
        int a[4];
        ZovLyricsArea(sf->width, sf->height, fw, fh, a);
        ZovLyricsFitArea(lyrics, a);
        int S = 1 << d->quality;
        ZovRect r = {a[0] * S, a[2] * S, a[1] * S, a[3] * S};
        ZovDisplayInvalidate(d, &r);
    }
    ZovRect area;
    ZovDisplayGetDirty(d, &area);
    ZovRectUnion(&area, &d->changed, &area);
    if (!ZovRectIsEmpty(&area)) {
        ZovDisplayRender(d);
        if (lyrics && ZovSurfaceHasPixels(sf)) {
            ZovLyricsRefresh(lyrics, engineTime());
            ZovLyricsDraw(lyrics, inst, sf->width, sf->height, fw, fh);
        }
        if (!ZovRectIsEmpty(&d->changed) && ZovSurfaceHasPixels(&inst->surface)) {
            ZovRect c = d->changed;
            ZovSurface *s = &inst->surface;
            if (s->dirtyWidth > 0 && s->dirtyHeight > 0) {
                ZovRect old = {s->dirtyX, s->dirtyX + s->dirtyWidth, s->dirtyY, s->dirtyY + s->dirtyHeight};
                ZovRectUnion(&c, &old, &c);
            }
            ZovSurfaceSetDirty(s, c.xmin, c.ymin, c.xmax - c.xmin, c.ymax - c.ymin);
        }
    }
    ZovRectSetEmpty(&d->changed);
}

static void recomputeView(ZovInstance *inst, int then)
{
    /* Moving pictures are not worth the cost of smoothing their bitmaps. */
    inst->display.noSmoothing = inst->root.frameCount >= 2;
    ZovDisplaySetView(&inst->display, &inst->root.frameRect, &inst->frameBufferRect, inst->quality);
    if (then == 1) update(inst);
    else if (then == 2) { ZovDisplayRender(&inst->display); }
}

static void startClock(ZovInstance *inst)
{
    if (inst->clockRunning || !inst->started)
        return;
    int interval = inst->root.period / 10;
    if (interval < 1) interval = 1;
    ZovPortStartTimer(inst, interval);
    inst->ticksPerBlink = interval > 400 ? 1 : 400 / interval;
    inst->clockRunning = 1;
    inst->nextDue = engineTime();
}

ZovInstance *ZovCreate(const uint8_t *image, int length, uint32_t runFlags, void *userData, int *status)
{
    if (status) *status = 0;
    if (!image) return NULL;
    printf("[quibrel:]ZovCreate len:%d\n", length);
    if (length < 8) return NULL;
    uint8_t *plain = NULL;
    int len = length;
    if (!ZovInflateImage(image, &plain, &len)) return NULL;
    if (plain[0] != 'Z' || plain[1] != 'O' || plain[2] != 'V' || plain[3] > 5) {
        if (status) *status = ZovCreateStatusBadVersion;
        if (plain != image) ZovPortFree(plain);
        return NULL;
    }
    uint32_t declared = plain[4] | plain[5] << 8 | plain[6] << 16 | (uint32_t)plain[7] << 24;
    if ((plain != image ? (uint32_t)len : (uint32_t)length) <= 28 || declared <= 28 ||
        declared > (uint32_t)ZovImageMaxLength) {
        if (plain != image) ZovPortFree(plain);
        return NULL;
    }
    ZovInstance *inst = (ZovInstance *)ZovPortMalloc(sizeof(ZovInstance));
    if (!inst) {
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorInstance);
        if (plain != image) ZovPortFree(plain);
        return NULL;
    }
    ZovPortMemZero(inst, sizeof *inst);
    if (!ZovDisplayInit(&inst->display))
        ZovPortReportError(inst, ZovErrorGroup, ZovErrorInstance);
    ZovTimelineInitOwner(&inst->root, &inst->display);
    inst->root.level = 0;
    ZovSurfaceInit(&inst->surface);
    inst->display.surface = &inst->surface;
    inst->display.inst = inst;
    inst->runFlags = runFlags;
    inst->display.backgroundPicture = (runFlags & ZovRunBackgroundPicture) != 0;
    inst->userData = userData;
    inst->quality = 2;
    inst->highQuality = 1;
    inst->createdAt = engineTime();
    ZovRectSet(&inst->frameBufferRect, 0, 0, 0, 0);
    ZovDisplayRegisterClip(&inst->display, &inst->root);
    inst->display.root.timeline = &inst->root;   /* shapes on the root resolve ids through it */

    ZovTimelinePush(&inst->root, plain, len);
    /* Without a script machine the movie still plays; its scripts do not run. */
    if (inst->root.buffer && ASContextCreate(&inst->script, inst, inst->root.version)) {
        inst->display.script = inst->script;
        ASContextBind(inst->script, &inst->started, &inst->scriptBusy, &inst->root);
    }
    if (plain != image) ZovPortFree(plain);
    if (!inst->root.buffer) {
        ZovDestroy(inst);
        return NULL;
    }
    /* The first movie came from the host, not from an address of its own. */
    inst->directory = ASStrDup("file://");
    inst->root.movieAddress = ASStrDup("file://");
    int r = ZovTimelineGoto(&inst->root, 0, 1);
    if (r == 0 || inst->root.framesLoaded == 16000) {
        inst->started = r == 0;
        recomputeView(inst, 0);
    }
    return inst;
}

int ZovSetFrameBuffer(ZovInstance *inst, int width, int height, int bytesPerRow, int bitsPerPixel, void *pixels)
{
    if (!inst) return 0;
    int resized = width != inst->surface.width || height != inst->surface.height;
    if (resized)
        inst->focusRequest = 1;
    int replaced = inst->lastPixels && inst->lastPixels != pixels;
    if (!ZovSurfaceSetBuffer(&inst->surface, width, height, pixels, bitsPerPixel, bytesPerRow)) {
        /* Refused: nothing is drawn until a usable buffer comes, and the host is told. */
        inst->lastPixels = NULL;
        return 0;
    }
    inst->lastPixels = pixels;
    uint32_t bg = inst->display.background == 0xFFFFFFFFu ? 0xFFFFFF : inst->display.background;
    ZovSurfaceFill(&inst->surface, (bg & 0xFF) << 16 | (bg & 0xFF00) | (bg >> 16 & 0xFF));
    ZovRectSet(&inst->frameBufferRect, 0, width, 0, height);
    inst->surface.repaint = 1;
    /* The background picture has the buffer's size: made anew for a buffer of another size. */
    if (inst->display.backgroundPicture && resized)
        ZovBackgroundPictureMake(&inst->root);
    recomputeView(inst, 0);
    ZovDisplayInvalidateAll(&inst->display);
    ZovDisplayRender(&inst->display);
    ZovRectSetEmpty(&inst->display.changed);
    if (replaced)
        ZovSurfaceSetDirty(&inst->surface, 0, 0, width, height);
    return 1;
}

/* Runs the queued actions and shows what they changed. */
static void runScripts(ZovInstance *inst)
{
    if (inst->script && ASDoAction(inst->script))
        update(inst);
}

int ZovStart(ZovInstance *inst)
{
    if (!inst) return 0;
    runScripts(inst);
    startClock(inst);
    return 1;
}

int32_t ZovInstanceScriptTime(ZovInstance *inst)
{
    return timeUntil(inst->createdAt, engineTime());
}

ASContext *ZovInstanceScript(ZovInstance *inst) { return inst ? inst->script : NULL; }

int ZovStop(ZovInstance *inst)
{
    if (!inst) return 0;
    ZovInstanceSoundStop(inst);
    inst->paused = 1;
    inst->root.playing = 0;
    return 1;
}

int ZovPause(ZovInstance *inst)
{
    if (!inst) return 0;
    if (inst->paused) return 1;
    inst->savedPlaying = inst->root.playing;
    inst->root.playing = 0;
    inst->paused = 1;
    if (inst->root.lyrics) ZovLyricsPause(inst->root.lyrics, engineTime());
    if (inst->soundHandle) ZovPortSoundPause(inst, inst->soundHandle);
    inst->soundPlaying = 0;
    return 1;
}

int ZovResume(ZovInstance *inst)
{
    if (!inst) return 0;
    if (!inst->paused) return 1;
    inst->paused = 0;
    /* Words sung to a sound the host never took cannot follow it: the song starts over. */
    if (inst->soundHandle && !inst->soundRecord.handedOver && inst->root.lyrics) {
        ZovTimelineRewind(&inst->root);
        inst->root.playing = 1;
        runScripts(inst);
        update(inst);
        startClock(inst);
        return 1;
    }
    if (inst->root.lyrics) {
        ZovTimelineGoto(&inst->root, 0, 1);
        if (!inst->scriptBusy) {
            runScripts(inst);
            update(inst);
        }
        if (inst->root.lyrics) ZovLyricsResume(inst->root.lyrics, engineTime());
    }
    if (inst->soundHandle) { ZovPortSoundResume(inst, inst->soundHandle); inst->soundPlaying = 1; }
    inst->root.playing = inst->savedPlaying;
    return 1;
}

int ZovRestart(ZovInstance *inst)
{
    if (!inst) return 0;
    if (inst->paused) {
        inst->paused = 0;
        ZovTimelineRewind(&inst->root);
        inst->root.playing = 1;
        /* As at a fresh start, the first frame's script runs before the next frame comes. */
        runScripts(inst);
        update(inst);
        startClock(inst);
    }
    return 1;
}

static int frameStep(ZovInstance *inst, int now)
{
    if (!inst->started || inst->scriptBusy) return 0;
    uint32_t t = engineTime();
    if (!now && timeUntil(t, inst->nextDue) > 0) return 0;
    inst->nextDue = (t + (uint32_t)inst->root.period) % DayMs;
    /* Every timeline steps once; sprites placed during this step start on their own first
     * frame and are not stepped again until the next one. */
    ZovTimeline *list[256];
    int n = 0;
    for (ZovTimeline *tl = inst->display.clips; tl && n < 256; tl = tl->nextClip) list[n++] = tl;
    for (int i = 0; i < n; ++i) {
        int alive = 0;
        for (ZovTimeline *tl = inst->display.clips; tl; tl = tl->nextClip)
            if (tl == list[i]) { alive = 1; break; }
        if (alive) ZovTimelineAdvance(list[i]);
    }
    ZovDisplayClipEvent(&inst->display, 2);
    if (inst->script) ASDoAction(inst->script);
    update(inst);
    return 1;
}

/* The button under the pointer follows it; a changed button runs its actions at once. */
static int track(ZovInstance *inst, int x, int y, int down, int moving)
{
    ZovDisplay *d = &inst->display;
    inst->pointerX = x;
    inst->pointerY = y;
    int event = down ? 0x10 : 0x20;
    ZovDisplayClipEvent(d, moving ? 0x08 : event);
    runScripts(inst);
    if (moving && d->drag) {
        ZovDragMove(d, x, y);
        update(inst);
    }
    inst->pointerDown = down;
    /* A field under a press takes the focus and places its caret; while it selects, the
     * pointer stays with it and no button is tracked. */
    ZovEditText *field = d->textHolding ? d->textFocus : NULL;
    ZovObject *under = NULL;
    if (!field) {
        /* The topmost of the buttons and selectable fields takes the pointer; a field is no
         * button to track, and only a press gives it the focus. */
        under = ZovDisplayHitButton(d, x, y);
        if (under && under->character && under->character->type == ZovCharEditText) {
            if (down && !moving) field = under->editText;
            under = NULL;
        }
    }
    if (field) {
        if (field != d->textFocus) {
            if (d->focus) ZovDisplayInvalidate(d, &d->focusRect);
            ZovRectSetEmpty(&d->focusRect);
            d->focus = NULL;
            ZovEditTextFocus(d, field);
        }
        ZovEditTextPointer(field->object, x, y, down, engineTime());
        d->textHolding = down && !(field->flags & ZovEditNoSelect);
        ZovButtonTrack(d, NULL, down);
        runScripts(inst);
        update(inst);
        return 1;
    }
    if (down && !moving && d->textFocus) ZovEditTextFocus(d, NULL);
    if (!ZovButtonTrack(d, under, down)) return 0;
    /* The pointer took over from the keypad: its highlight goes. */
    if (d->focus) {
        ZovDisplayInvalidate(d, &d->focusRect);
        ZovRectSetEmpty(&d->focusRect);
        d->focus = NULL;
    }
    runScripts(inst);
    update(inst);
    return 1;
}

static int keyDown(ZovInstance *inst, int key)
{
    if (inst->script) { inst->script->lastKey = key; inst->script->lastKeyDown = 1; }
    ZovDisplayClipEvent(&inst->display, 0x40);
    runScripts(inst);
    if (ZovButtonKey(&inst->display, key)) {
        runScripts(inst);
        update(inst);
        return 1;
    }
    ZovEditText *field = inst->display.textFocus;
    if (field && key != 18) {
        int used = ZovEditTextKey(field, key, 0);
        if (ZovEditTextQueueChanged(field)) runScripts(inst);
        update(inst);
        return used;
    }
    /* Keypad navigation between buttons; a pressed button runs its actions. */
    if (ZovFocusKey(&inst->display, key)) {
        runScripts(inst);
        update(inst);
    }
    return 0;
}

static int soundNotice(ZovInstance *inst, void *handle, int code);

int ZovHandleEvent(ZovInstance *inst, int code, intptr_t p1, int p2)
{
    if (!inst) return 0;
    if (code == ZovEventSound) return soundNotice(inst, (void *)p1, p2);
    if (inst->paused) return 0;
    if (code >= ZovEventPointerDown && code <= ZovEventKeyUp && (inst->runFlags & ZovRunIgnoreInput))
        return 0;
    if (code >= ZovEventPointerDown && code <= ZovEventKeyUp && (!inst->started || inst->scriptBusy))
        return 0;
    switch (code) {
    case ZovEventPointerDown: return track(inst, (int)p1, p2, 1, 0);
    case ZovEventPointerUp: return track(inst, (int)p1, p2, 0, 0);
    case ZovEventPointerMove: return track(inst, (int)p1, p2, inst->pointerDown, 1);
    case ZovEventKeyDown: return keyDown(inst, (int)p1);
    case ZovEventKeyUp:
        if (inst->script) { inst->script->lastKey = (int)p1; inst->script->lastKeyDown = 0; }
        ZovDisplayClipEvent(&inst->display, 0x80);
        runScripts(inst);
        return 0;
    case ZovEventTick: {
        int r = frameStep(inst, p2);
        if (inst->ticksPerBlink && ++inst->caretTicks >= inst->ticksPerBlink) {
            inst->caretTicks = 0;
            ZovDisplay *d = &inst->display;
            if (d->textFocus) {
                d->caretVisible = !d->caretVisible;
                ZovObjectChanged(d->textFocus->object);
                update(inst);
            }
        }
        return r;
    }
    default:
        return 0;
    }
}

int ZovGetDirtyRect(ZovInstance *inst, int *x, int *y, int *width, int *height)
{
    if (!inst) return 0;
    ZovSurface *s = &inst->surface;
    if (x) *x = s->dirtyX;
    if (y) *y = s->dirtyY;
    if (width) *width = s->dirtyWidth;
    if (height) *height = s->dirtyHeight;
    s->dirtyX = s->dirtyY = s->dirtyWidth = s->dirtyHeight = 0;
    return 1;
}

int ZovSetQuality(ZovInstance *inst, int quality)
{
    if (!inst) return 0;
    if (quality < 0 || quality > 2) return 1;
    if (quality != inst->quality) {
        inst->quality = quality;
        recomputeView(inst, 1);
    }
    return 1;
}

int ZovSetColorTable(ZovInstance *inst, const uint32_t *list)
{
    if (!inst || !list || !ZovSurfaceHasPixels(&inst->surface) || inst->surface.format != ZovFormat8)
        return 0;
    ZovColorTable *t = ZovColorTableCreate(list);
    if (!t) return 0;
    ZovSurfaceAttachColorTable(&inst->surface, t);
    ZovColorTableRelease(t);
    ZovDisplayInvalidateAll(&inst->display);
    update(inst);
    return 1;
}

void *ZovGetUserData(ZovInstance *inst) { return inst ? inst->userData : NULL; }

ZovDisplay *ZovInstanceDisplay(ZovInstance *inst) { return inst ? &inst->display : NULL; }

ZovTimeline *ZovInstanceRoot(ZovInstance *inst) { return inst ? &inst->root : NULL; }

uint32_t ZovInstanceRunFlags(ZovInstance *inst) { return inst ? inst->runFlags : 0; }

void *ZovInstanceSoundHandle(ZovInstance *inst) { return inst ? inst->soundHandle : NULL; }

/* The format from the first bytes: MIDI, WAV, AMR, an MP3 frame sync anywhere, or other. */
static int soundFormat(const uint8_t *p, int n)
{
    if (n >= 4 && !memcmp(p, "MThd", 4)) return 1;
    if (n >= 4 && !memcmp(p, "RIFF", 4)) return 4;
    if (n >= 5 && !memcmp(p, "#!AMR", 5)) return 5;
    for (int i = 0; n - i > 4; ++i)
        if (p[i] == 0xFF && (p[i + 1] & 0xF0) == 0xF0) return 7;
    return 255;
}

void ZovInstanceSoundStop(ZovInstance *inst)
{
    if (!inst) return;
    if (inst->soundHandle) ZovPortSoundClose(inst, inst->soundHandle);
    inst->soundHandle = NULL;
    inst->soundPlaying = 0;
    inst->soundRecord.handedOver = 0;
    if (inst->script) inst->script->backgroundSound = NULL;
}

void ZovInstanceSoundStart(ZovInstance *inst, ZovTimeline *owner, ZovCharacter *ch)
{
    if (!inst || !ch || ch->tagEnd < ch->dataPos) return;
    ZovInstanceSoundStop(inst);
    if (inst->runFlags & (uint32_t)ZovRunIgnoreSound) return;
    ZovSoundRecord *r = &inst->soundRecord;
    ZovPortMemZero(r, sizeof *r);
    r->data = owner->buffer + ch->dataPos;
    r->length = ch->tagEnd - ch->dataPos;
    r->loop = ch->soundFlags & 1;
    r->format = soundFormat(r->data, r->length);
    inst->soundHandle = ZovPortSoundOpen(inst, r, inst->runFlags);
    inst->soundChar = ch->id;
    inst->soundPlaying = inst->soundHandle != NULL;
    if (inst->script) inst->script->backgroundSound = inst->soundHandle;
}

/* A notification of the host's sound service: loaded, finished, paused, resumed or gone. */
static int soundNotice(ZovInstance *inst, void *handle, int code)
{
    if (!handle || handle != inst->soundHandle || code < 0x10000 || code > 0x5FFFF) return 0;
    int event = code >> 16;
    if (event != 5 && (code & 0xFFFF) != 0x0102) return 0;
    ZovLyrics *lyrics = inst->root.lyrics;
    switch (event) {
    case 1:
        ZovPortSoundPlay(inst, handle);
        if (lyrics) ZovLyricsStart(lyrics, engineTime());
        return 1;
    case 2: {
        ZovCharacter *ch = ZovCharFind(&inst->root, 0xFFFA);
        if (ch && ch->type == ZovCharSound && (ch->soundFlags & 1) && inst->soundPlaying) {
            ZovPortSoundReplay(inst, handle);
            if (lyrics) ZovLyricsStart(lyrics, engineTime());
        }
        return 1;
    }
    case 3: if (lyrics) ZovLyricsPause(lyrics, engineTime()); return 1;
    case 4: if (lyrics) ZovLyricsResume(lyrics, engineTime()); return 1;
    default: ZovInstanceSoundStop(inst); return 0;
    }
}

int ZovDestroy(ZovInstance *inst)
{
    if (!inst) return 0;
    ZovPortStopTimer(inst);
    ZovInstanceSoundStop(inst);
    inst->destroying = 1;
    inst->clockRunning = 0;
    ZovDisplayFree(&inst->display);
    inst->display.script = NULL;
    ASContextDestroy(inst->script);
    ZovTimelineFree(&inst->root);
    ZovSurfaceRelease(&inst->surface);
    ZovPortFree(inst->directory);
    ZovPortFree(inst);
    return 0;
}

/* ---- loading a movie ---- */

char *ZovResolveAddress(const char *base, const char *address)
{
    if (!address) return NULL;
    if (!base) base = "";
    const char *colon = strchr(address, ':'), *slash = strchr(address, '/');
    size_t keep;
    int sep = 0;   /* a '/' goes between the kept base and the rest */
    const char *rest = address;
    /* The scheme and host: through "//" up to the next '/' (all of a base without a path). */
    const char *host = strstr(base, "//");
    const char *hostEnd = host ? strchr(host + 2, '/') : NULL;
    const size_t floor = host ? (hostEnd ? (size_t)(hostEnd - base) : strlen(base)) : 0;
    if (colon && (!slash || colon < slash)) {
        keep = 0;
    } else if (*address == '/') {
        keep = floor;
    } else {
        /* The base's folder: up to its last '/' (never into the host). */
        keep = strlen(base);
        while (keep > floor && base[keep - 1] != '/') --keep;
        if (keep <= floor) {
            /* A host without a path: the rest goes under its top folder. */
            keep = floor;
            sep = floor > 0 && base[floor - 1] != '/';
        }
        while (!strncmp(rest, "../", 3)) {
            rest += 3;
            size_t up = keep > 0 ? keep - 1 : 0;
            while (up > floor && base[up - 1] != '/') --up;
            if (up > floor) keep = up;
        }
    }
    const size_t n = strlen(rest);
    char *out = (char *)ZovPortMalloc(keep + (size_t)sep + n + 1);
    if (!out) return NULL;
    memcpy(out, base, keep);
    if (sep) out[keep] = '/';
    memcpy(out + keep + (size_t)sep, rest, n + 1);
    return out;
}

int ZovLoadUrlData(const char *address, uint8_t **data, int *length)
{
    uint16_t wide[256];
    ZovPortMemZero(wide, sizeof wide);
    int n = (int)strlen(address), units = 0;
    if (n > 255) n = 255;   /* the last unit stays the terminating 0 */
    if (n > 0) ZovPortGbToUnicode((const uint8_t *)address, n, wide, &units);
    wide[255] = 0;
    return ZovPortLoadUrlData(wide, data, length);
}

/* A level or a loaded movie runs the unload handlers of every clip inside it at once, while the
 * clips and the movie's code are still there. Nothing they ask for may remove or load a movie
 * meanwhile: the one being unloaded is half gone, and a handler asking again would never end. */
static void runUnloadHandlers(ZovInstance *inst, ZovObject *o)
{
    if (!inst->script || inst->unloading || !o) return;
    inst->unloading = 1;
    for (ZovObject *c = o->firstChild; c; c = c->next)
        ZovClipQueueUnloadTree(c);
    ASDoAction(inst->script);
    inst->unloading = 0;
}

/* The whole view goes back to before the first movie: levels and the root movie's content are
 * freed, the clock stops and the instance is no longer started. */
static void resetView(ZovInstance *inst)
{
    ZovDisplay *d = &inst->display;
    runUnloadHandlers(inst, &d->root);
    if (inst->clockRunning) {
        ZovPortStopTimer(inst);
        inst->clockRunning = 0;
    }
    ZovInstanceSoundStop(inst);
    for (ZovObject **link = &d->root.firstChild; *link;) {
        if ((*link)->depth >= ZovLevelDepthBase) ZovDisplayUnlink(d, link);
        else link = &(*link)->next;
    }
    ZovTimelineReset(&inst->root);
    d->drag = NULL;
    inst->started = 0;
    ZovDisplayInvalidateAll(d);
}

void ZovInstanceRemoveLevel(ZovInstance *inst, int n)
{
    /* Never while a script runs: its code may lie in the movie that would go. */
    if (!inst || inst->scriptBusy || inst->unloading || n < 0) return;
    if (n == 0) {
        resetView(inst);
        return;
    }
    ZovTimeline *t = ZovTimelineFindLevel(&inst->display, &inst->root, n);
    if (!t || !t->object) return;
    runUnloadHandlers(inst, t->object);
    t = ZovTimelineFindLevel(&inst->display, &inst->root, n);
    if (t && t->object) ZovDisplayRemoveDepth(&inst->display, &inst->display.root, t->object->depth);
}

/* A movie loaded into a clip: a new timeline shown by a proxy object that takes the place of the
 * object at the depth, with its name, matrix, colour transform and clip depth. */
static ZovTimeline *proxyAt(ZovInstance *inst, ZovObject *parent, int depth)
{
    ZovDisplay *d = &inst->display;
    ZovObject *o = parent->firstChild;
    while (o && o->depth != depth) o = o->next;
    if (!o || !o->character) return NULL;
    char *name = o->name ? ASStrDup(o->name) : NULL;
    if (o->name && !name) {
        ZovPortReportError(inst, ZovErrorGroup, ZovErrorStrings);
        return NULL;
    }
    const ZovRect bounds = o->character->bounds;
    ZovPlaceInfo info;
    ZovPortMemZero(&info, sizeof info);
    info.matrix = o->matrix;
    info.cxform = o->cxform;
    info.flags = 2 | 4 | 8 | (name ? 0x20 : 0) | (o->clipDepth ? 0x40 : 0);
    info.depth = depth;
    info.clipDepth = o->clipDepth;
    info.name = name;
    ZovTimeline *t = ZovTimelinePlaceOwner(d, parent, &info, ZovCharMovieProxyId, ZovCharMovieProxy, &bounds);
    ZovPortFree(name);
    return t;
}

void ZovInstanceLoadMovie(ZovInstance *inst, const char *url, int level, const char *data, ZovTimeline *target,
                          int flags)
{
    if (!inst || !url || (!target && level < 0) || inst->unloading) return;
    char *address = ZovResolveAddress(inst->directory, url);
    if (!address) {
        ZovPortReportError(inst, ZovErrorGroup, ZovErrorStrings);
        return;
    }
    /* A target that is a level's root stands for that level. */
    if (target && target->owner == target && target->level >= 0) {
        level = target->level;
        target = NULL;
    }
    /* A movie loaded into a clip runs its clips' unload handlers before it goes; they may have
     * changed the display list, so the target is found again by its path. */
    if (target && target->owner == target && target->object && !(flags & 0x80) && inst->script) {
        char *path = ASTargetPath(inst->script, target, 0);
        runUnloadHandlers(inst, target->object);
        target = path && inst->script->root ? ASClipTimeline(ASResolveTarget(inst->script, inst->script->root, path)) : NULL;
        ZovPortFree(path);
        if (!target) {
            ZovPortFree(address);
            return;
        }
    }
    ZovObject *parent = target && target->object ? target->object->parent : NULL;
    const int depth = parent ? target->object->depth : 0;
    if (!(flags & 0x80)) {
        if (target) ZovTimelineUnloadClip(target, 1);
        else if (level >= 0 && (level == 0 || ZovTimelineFindLevel(&inst->display, &inst->root, level)))
            ZovInstanceRemoveLevel(inst, level);
    }
    if (data && *data) {
        ZovPortFree(address);
        return;
    }
    uint8_t *bytes = NULL;
    int length = 0;
    const int answer = ZovLoadUrlData(address, &bytes, &length);
    if (answer == 0 || length <= 0 || !bytes) {
        if (bytes) ZovPortFree(bytes);
        ZovPortFree(inst->root.movieAddress);
        inst->root.movieAddress = address;
        return;
    }
    ZovDisplay *d = &inst->display;
    if (flags & 0x80) {
        /* Loaded beside the target: the bytes are read and dropped; a level named as the
         * target gets its root. */
        ZovTimeline tmp;
        ZovTimelineInitOwner(&tmp, d);
        ZovTimelinePush(&tmp, bytes, length);
        ZovTimelineFree(&tmp);
        if (!target && level > 0) ZovTimelineLevel(d, &inst->root, level, 1);
        ZovPortFree(bytes);
        ZovPortFree(address);
        return;
    }
    ZovTimeline *t = NULL;
    if (target) t = parent ? proxyAt(inst, parent, depth) : NULL;
    else t = ZovTimelineLevel(d, &inst->root, level, 0);
    if (t) {
        ZovPortFree(t->movieAddress);
        t->movieAddress = address;
        address = NULL;
        ZovTimelinePush(t, bytes, length);
        if (t == &inst->root && !inst->started) {
            const int r = ZovTimelineGoto(t, 0, 1);
            if (r == 0 || t->framesLoaded == 16000) {
                inst->started = r == 0;
                recomputeView(inst, 0);
                startClock(inst);
            }
        }
    }
    ZovPortFree(bytes);
    ZovPortFree(address);
}
