// The facade the shell calls on the GUI thread, the call queue that hands work to "App_run", the
// input ring and the rotation of input to the screen's orientation.
#include "app_helpers.h"
#include "app_internal.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_docview.h"
#include "ui/ui_explore.h"
#include "ui/ui_screen.h"

#include "pal_mem.h"
#include "ustring.h"

#include <cstring>

// Returns 0 with the new queue in *out, or a nonzero code with *out left null. The block is
// zeroed, so the list starts out empty.
int App_CallQueue_create(App_CallQueue **out, void (*wake)(void *), void *wakeArg)
{
    *out = nullptr;
    App_CallQueue *q = (App_CallQueue *)Pal_Mem_calloc(1, sizeof(App_CallQueue));
    if (!q)
        return 1;
    int rc = Pal_Mutex_init(nullptr, &q->mutex);
    if (rc) {
        // The mutex was not made, so the block is freed directly; App_CallQueue_destroy would
        // destroy that mutex.
        Pal_Mem_free(q);
        return rc;
    }
    q->wake = wake;
    q->wakeArg = wakeArg;
    *out = q;
    return 0;
}

// Calls still waiting are dropped without being run. The list is walked without the lock, so no
// other thread may use the queue by now.
void App_CallQueue_destroy(App_CallQueue *q)
{
    if (!q)
        return;
    while (q->head) {
        App_CallNode *n = q->head;
        q->head = n->next;
        Pal_Mem_free(n);
    }
    Pal_Mutex_destroy(&q->mutex);
    Pal_Mem_free(q);
}

// Puts a call at the head of the list, so the newest waiting call is the first to run. Returns 1
// when out of memory; the caller then still owns arg, since the routine will not run. A null queue
// or routine is ignored and also answers 0.
int App_CallQueue_push(App_CallQueue *q, void (*routine)(void *), void *arg)
{
    if (!q || !routine)
        return 0;
    App_CallNode *n = (App_CallNode *)Pal_Mem_malloc(sizeof(App_CallNode));
    if (!n)
        return 1;
    n->routine = routine;
    n->arg = arg;
    Pal_Mutex_lock(&q->mutex);
    n->next = q->head;
    q->head = n;
    Pal_Mutex_unlock(&q->mutex);
    // The wake comes after the unlock, so a woken thread can take the mutex at once, and after the
    // node is linked, so it finds the call.
    if (q->wake)
        q->wake(q->wakeArg);
    return 0;
}

// Runs the waiting calls and returns 1, or 0 when there were none.
int App_CallQueue_run(App_CallQueue *q)
{
    if (!q)
        return 0;
    Pal_Mutex_lock(&q->mutex);
    int any = q->head != nullptr;
    Pal_Mutex_unlock(&q->mutex);
    if (!any)
        return 0;
    for (;;) {
        // Each node is unlinked under the lock but run after it is released. A routine can
        // therefore push to this same queue without blocking on the mutex, and the node can be
        // freed without the lock.
        Pal_Mutex_lock(&q->mutex);
        App_CallNode *n = q->head;
        if (n)
            q->head = n->next;
        // Read while the lock is held, because n->next tells whether another call was waiting
        // behind this one at that moment.
        int more = n && n->next;
        Pal_Mutex_unlock(&q->mutex);
        if (!n)
            break;
        n->routine(n->arg);
        Pal_Mem_free(n);
        // A call pushed by a running routine after this point waits for the next run: its
        // push has woken the thread already.
        if (!more)
            break;
    }
    return 1;
}

int App_InputQueue_init(App_InputQueue *q)
{
    memset(q, 0, sizeof *q);
    return Pal_Mutex_init(nullptr, &q->mutex);
}

// Counterpart of App_InputQueue_init. The same mutex also guards the pointer ring in pushPointer,
// so both rings must be out of use first.
void App_InputQueue_final(App_InputQueue *q) { Pal_Mutex_destroy(&q->mutex); }

// Adds an entry without ever refusing one. In a full ring write and read name the same slot, so
// the oldest entry has just been overwritten; read then steps to the next oldest and count stays
// at APP_INPUT_RING.
void App_InputQueue_push(App_InputQueue *q, int kind, int value)
{
    Pal_Mutex_lock(&q->mutex);
    q->kind[q->write] = kind;
    q->value[q->write] = value;
    q->write = (q->write + 1) % APP_INPUT_RING;
    if (q->count == APP_INPUT_RING)
        q->read = (q->read + 1) % APP_INPUT_RING; /* the oldest entry goes */
    else
        q->count++;
    Pal_Mutex_unlock(&q->mutex);
}

// Returns the kind of the oldest entry and its value, or 0 with *value 0 when the ring is empty. A
// kind of 0 therefore can't be told from an empty ring and must not be pushed.
int App_InputQueue_pop(App_InputQueue *q, int *value)
{
    Pal_Mutex_lock(&q->mutex);
    int kind = 0;
    *value = 0;
    if (q->count > 0) {
        kind = q->kind[q->read];
        *value = q->value[q->read];
        q->read = (q->read + 1) % APP_INPUT_RING;
        q->count--;
    }
    Pal_Mutex_unlock(&q->mutex);
    return kind;
}

// Turns the four direction bits with the screen and leaves all other bits alone. Rotation 1 turns
// 0x100 into 0x80, and 0x80 wraps round to 0x400; rotation 3 undoes both. A rotation outside 1 to
// 3 changes nothing.
uint32_t App_rotateKeyFlags(uint32_t flags, int rotation)
{
    const uint32_t dirs = flags & 0x780; /* bits 7 to 10 */
    uint32_t rest = flags & ~0x780u;
    uint32_t out = dirs;
    switch (rotation) {
    case 1: /* bits 8-10 down to 7-9, bit 7 up to 10 */
        out = ((dirs >> 1) & 0x380) | ((dirs & 0x80) << 3);
        break;
    case 2: /* swap the pairs 7-8 and 9-10 */
        out = ((dirs & 0x180) << 2) | ((dirs & 0x600) >> 2);
        break;
    case 3: /* bits 7-9 up to 8-10, bit 10 down to 7 */
        out = ((dirs << 1) & 0x700) | ((dirs & 0x400) >> 3);
        break;
    default:
        break;
    }
    return rest | out;
}

// Turns a point in place; w and h are the size after the turn. For a quarter turn x must lie below
// h and y below w. With w 320 and h 480, rotation 1 takes (10, 20) to (20, 469), and rotation 3
// takes it to (299, 10).
void App_rotatePoint(int r, int w, int h, int *x, int *y)
{
    // Both inputs are copied first, because each result depends on the other coordinate and *x is
    // overwritten before *y is worked out.
    int px = *x, py = *y;
    switch (r) {
    case 1: *x = py; *y = h - px - 1; break;
    case 2: *x = w - px - 1; *y = h - py - 1; break;
    case 3: *x = w - py - 1; *y = px; break;
    default: break;
    }
}

static int inputRotation(AppContext *ctx) { return ctx->screen ? UiScreen_inputRotation(ctx->screen) : 0; }

// The common way in for keys and characters. Input is dropped unless the run state exists and its
// inputMade is set; the wake follows the push, so the woken thread finds the entry.
static void pushInput(AppContext *ctx, int kind, int value)
{
    if (!ctx || !ctx->runState || !ctx->runState->inputMade)
        return;
    App_InputQueue_push(&ctx->runState->input, kind, value);
    App_wake(ctx);
}

void App_keyChar(AppContext *ctx, uint16_t character) { pushInput(ctx, APP_INPUT_CHAR, character); }

void App_keyFlags(AppContext *ctx, uint32_t flags)
{
    // Tested here as well as in pushInput, because inputRotation reads ctx before pushInput is
    // called.
    if (!ctx)
        return;
    pushInput(ctx, APP_INPUT_KEYFLAGS, (int)App_rotateKeyFlags(flags, inputRotation(ctx)));
}

void App_keyDirection(AppContext *ctx, int direction, int phase)
{
    // Each entry is one of the direction bits 7 to 10 plus 4: 1028 is 0x404, 132 is 0x84, 260 is
    // 0x104 and 516 is 0x204. A direction outside 0 to 3 gives the 4 alone.
    static const uint32_t kDir[4] = {1028, 132, 260, 516};
    uint32_t flags = direction >= 0 && direction < 4 ? kDir[direction] : 4;
    // The phase bits overlap neither the 4 nor the direction bits, so adding works like OR.
    // Direction 0 in phase 0 gives 0x424, which App_keyFlags turns into 0x224 under rotation 1. An
    // unknown phase sends nothing.
    switch (phase) {
    case 0: flags += 0x20; break;
    case 1: flags += 0x30; break;
    case 2: flags += 8; break;
    default: return;
    }
    App_keyFlags(ctx, flags);
}

// Takes no lock itself: the caller holds the input mutex, as pushPointer does. A move directly
// after another move replaces it, so a fast pointer does not fill the ring. Presses and releases
// are not merged, and a move on either side of one stays separate.
void App_PointerQueue_push(App_PointerQueue *q, const App_PointerEvent *e)
{
    if (e->phase == APP_POINTER_MOVE && q->count > 0) {
        // The newest entry sits count - 1 places after read, wrapped round the ring.
        App_PointerEvent *last = &q->events[(q->read + q->count - 1) % APP_POINTER_RING];
        if (last->phase == APP_POINTER_MOVE) {
            *last = *e;
            return;
        }
    }
    if (q->count == APP_POINTER_RING) {
        // Make room by dropping the oldest move; with none, the oldest entry goes.
        int drop = 0;
        // The search runs from the oldest entry, so drop is the distance of the first move from
        // read.
        for (int i = 0; i < q->count; i++)
            if (q->events[(q->read + i) % APP_POINTER_RING].phase == APP_POINTER_MOVE) {
                drop = i;
                break;
            }
        // Closes the gap by moving the entries older than the dropped one up a place, then steps
        // read past the freed slot. With a press, a move and a release waiting, drop is 1: the
        // press is copied over the move, leaving press and release in order.
        for (int i = drop; i > 0; i--)
            q->events[(q->read + i) % APP_POINTER_RING] = q->events[(q->read + i - 1) % APP_POINTER_RING];
        q->read = (q->read + 1) % APP_POINTER_RING;
        q->count--;
    }
    q->events[(q->read + q->count) % APP_POINTER_RING] = *e;
    q->count++;
}

// Returns 0 and leaves *out untouched when the ring is empty. Like the push it takes no lock, so
// the caller must hold the input mutex.
int App_PointerQueue_pop(App_PointerQueue *q, App_PointerEvent *out)
{
    if (q->count == 0)
        return 0;
    *out = q->events[q->read];
    q->read = (q->read + 1) % APP_POINTER_RING;
    q->count--;
    return 1;
}

// Turns the point to the screen's orientation, then queues it. The last position and buttons are
// stored under the same lock as the event, so they match the newest entry in the ring. Both hold
// turned coordinates.
static void pushPointer(AppContext *ctx, int phase, int x, int y, int buttons)
{
    if (ctx->screen && x >= 0 && y >= 0) /* -1: the document is not on the screen */
        App_rotatePoint(inputRotation(ctx), ctx->screen->width, ctx->screen->height, &x, &y);
    if (ctx->runState && ctx->runState->inputMade) {
        App_PointerEvent e = {phase, x, y, buttons};
        Pal_Mutex_lock(&ctx->runState->input.mutex);
        App_PointerQueue_push(&ctx->runState->pointer, &e);
        ctx->pointerX = x;
        ctx->pointerY = y;
        ctx->pointerButtons = buttons;
        Pal_Mutex_unlock(&ctx->runState->input.mutex);
    }
    App_wake(ctx);
}

void App_pointerMove(AppContext *ctx, int x, int y)
{
    if (!ctx)
        return;
    // A move carries the buttons value of the last press or release that was queued.
    pushPointer(ctx, APP_POINTER_MOVE, x, y, ctx->pointerButtons);
}

void App_pointerButton(AppContext *ctx, int kind, int x, int y)
{
    if (!ctx)
        return;
    // kind: 1 a press, 3 the press of a double click, 0 the release.
    pushPointer(ctx, kind ? APP_POINTER_PRESS : APP_POINTER_RELEASE, x, y, kind);
}

int App_openUrl(AppContext *ctx, const char16_t *url)
{
    if (!ctx || !url)
        return APP_ERR_NULL;
    App_lock(ctx);
    // Set before the open; while it is set, App_toggleOrientation does nothing. stopRoutine clears
    // it as well.
    ctx->navigationPending = 1;
    // Set just for the length of App_openDocument, so code reached from there can tell an open by
    // the shell from others. The lock is held throughout.
    ctx->openFromShell = 1;
    int rc = App_openDocument(ctx, url);
    ctx->openFromShell = 0;
    // The switch to the document view is asked for whatever rc is. requestedMode is a request:
    // ctx->mode itself is not changed here.
    if (ctx->mode != APP_MODE_DOCUMENT) {
        ctx->previousMode = ctx->mode;
        ctx->requestedMode = APP_MODE_DOCUMENT;
    }
    App_unlock(ctx);
    App_wake(ctx);
    return rc;
}

// Asks for one of the three modes; any other is refused with APP_ERR_KIND before the lock is
// taken.
int App_showList(AppContext *ctx, int mode)
{
    // Without its thread the application applies no mode: the caller shows its own dialog.
    if (!ctx || !ctx->runState)
        return APP_ERR_NULL;
    if (mode != APP_MODE_BOOKMARKS && mode != APP_MODE_HISTORY && mode != APP_MODE_DOCUMENT)
        return APP_ERR_KIND;
    App_lock(ctx);
    // A row opened from the list goes back to the document view; leaving the list without one
    // does the same.
    if (ctx->mode != mode && mode != APP_MODE_DOCUMENT)
        ctx->previousMode = ctx->mode;
    ctx->requestedMode = mode;
    App_unlock(ctx);
    App_wake(ctx);
    return 0;
}

void App_toggleOrientation(AppContext *ctx)
{
    if (!ctx || !ctx->screen || !UiScreen_hasBothOrientations(ctx->screen) || ctx->navigationPending)
        return;
    // An orientation of 0 becomes 1 and 1 becomes 0; a value above 1 goes back to 0. The new value
    // is stored as a request beside relayoutPending, and ctx->orientation is left as it is.
    ctx->requestedOrientation = ctx->orientation > 1 ? 0 : 1 - ctx->orientation;
    ctx->relayoutPending = 1;
    App_wake(ctx);
}

void App_setDisplay(AppContext *ctx, const int32_t request[5])
{
    if (!ctx || !request)
        return;
    App_lock(ctx);
    memcpy(ctx->displayRequest, request, sizeof ctx->displayRequest);
    // For a request of kind 3 the distance from request[1] to request[3] is made even. With 10 and
    // 25 the distance is 15, so the stored end becomes 26 and the distance 16. The caller's array
    // is not touched.
    if (request[0] == 3 && ((request[3] - request[1]) & 1))
        ctx->displayRequest[3]++;
    ctx->displayResetPending = 1;
    App_unlock(ctx);
    App_wake(ctx);
}

// The routine gets ctx itself as its argument, so nothing has to be freed for it. A choice such as
// fit or layout mode is passed by picking a different routine. Without a call queue the request is
// dropped.
static void queue(AppContext *ctx, void (*routine)(void *))
{
    if (ctx && ctx->callQueue)
        App_CallQueue_push(ctx->callQueue, routine, ctx);
}

// In the explorer a reload rebuilds the list; in document mode it opens the current address again.
// In other modes, or with no address, nothing happens.
static void reloadRoutine(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    if (ctx->mode == APP_MODE_EXPLORER) {
        Explore_build(ctx);
        return;
    }
    if (ctx->mode != APP_MODE_DOCUMENT || !ctx->documents || !ctx->documents->url)
        return;
    // The text is a separate string that this routine owns and frees after the open.
    char16_t *text = App_currentUrlLocked(ctx);
    if (text)
        App_openDocument(ctx, text);
    Pal_Mem_free(text);
}

static void stopRoutine(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    // Every load stops reading and fetching images, and counts as complete; a page still waiting
    // for the one it replaced to be given back never starts.
    if (ctx->documents) {
        LoadList_stopAll(&ctx->documents->loads, 1, ctx->engine);
        DocList_dropPending(ctx->documents);
    }
    // App_loadsComplete takes both 0 and 32 as complete, so a state of 0 can stay as it is.
    if (ctx->documents && ctx->documents->loadState && ctx->documents->loadState != 32)
        ctx->documents->loadState = 32;
    // Lets App_toggleOrientation work again after a stopped navigation.
    ctx->navigationPending = 0;
}

// The menu's fits go through the controls' zoom control, which remembers them for the layouts
// that follow. The fit-width mode's two states: across the width, or (the mode left) the whole
// page, the other fit.
static void fitToWidth(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    if (ctx->docControls)
        DocControls_fitWidth(ctx->docControls);
    else if (ctx->docView)
        UiDocView_setFitWidth(ctx->docView, 1);
}

static void fitWholePage(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    if (ctx->docControls)
        DocControls_fitPage(ctx->docControls);
    else if (ctx->docView)
        UiDocView_setFitWidth(ctx->docView, 0);
}

// Unlike fitWholePage, this acts in document mode alone and has no fallback to the view when there
// are no controls.
static void fitPageInDocumentMode(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    if (ctx->mode == APP_MODE_DOCUMENT && ctx->docControls)
        DocControls_fitPage(ctx->docControls);
}

static void fitWidthInDocumentMode(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    if (ctx->mode == APP_MODE_DOCUMENT && ctx->docControls)
        DocControls_fitWidth(ctx->docControls);
}

static void helpRoutine(void *arg) { App_showHelpPage((AppContext *)arg); }

static void preferencesRoutine(void *arg)
{
    App_preferences((AppContext *)arg);
}

void App_showPreferences(AppContext *ctx) { queue(ctx, preferencesRoutine); }
void App_showHelp(AppContext *ctx) { queue(ctx, helpRoutine); }
void App_reload(AppContext *ctx) { queue(ctx, reloadRoutine); }
void App_stopLoading(AppContext *ctx) { queue(ctx, stopRoutine); }
void App_setFitWidth(AppContext *ctx, int flag) { queue(ctx, flag ? fitToWidth : fitWholePage); }

// The layout modes through the controls' zoom control, on the application's turn.
static void layoutMode(void *arg, int mode)
{
    AppContext *ctx = (AppContext *)arg;
    if (ctx->mode == APP_MODE_DOCUMENT)
        DocControls_setLayoutMode(ctx->docControls, mode);
}
static void layoutNormal(void *arg) { layoutMode(arg, 0); }
static void layoutReflow(void *arg) { layoutMode(arg, 1); }
static void layoutReflow2(void *arg) { layoutMode(arg, 2); }

void App_setLayoutMode(AppContext *ctx, int mode)
{
    // Any mode other than 0 and 2 is handled as 1.
    queue(ctx, mode == 0 ? layoutNormal : mode == 2 ? layoutReflow2 : layoutReflow);
}
void App_fitPage(AppContext *ctx) { queue(ctx, fitPageInDocumentMode); }
void App_fitPageWidth(AppContext *ctx) { queue(ctx, fitWidthInDocumentMode); }

int App_isFitWidth(AppContext *ctx) { return ctx && ctx->docView ? UiDocView_isFitWidth(ctx->docView) : 0; }
int App_documentCount(AppContext *ctx)
{
    if (!ctx)
        return 0;
    App_lock(ctx);
    int n = DocList_count(ctx->documents);
    App_unlock(ctx);
    return n;
}

void App_selectDocument(AppContext *ctx, int index)
{
    if (!ctx)
        return;
    // The lock is held while the list is read or changed, here and in the two calls next to this
    // one, because the application's thread works on the same documents.
    App_lock(ctx);
    App_showDocument(ctx, index);
    App_unlock(ctx);
    App_wake(ctx);
}

void App_closeDocument(AppContext *ctx, int index)
{
    if (!ctx)
        return;
    App_lock(ctx);
    App_closeDocumentAt(ctx, index);
    App_unlock(ctx);
    App_wake(ctx);
}

// With no document list nothing is loading, so the answer is 1; a null ctx answers 0.
int App_loadsComplete(AppContext *ctx)
{
    if (!ctx)
        return 0;
    App_lock(ctx);
    int done = !ctx->documents || ctx->documents->loadState == 0 || ctx->documents->loadState == 32;
    App_unlock(ctx);
    return done;
}

int App_startPageLoaded(AppContext *ctx) { return ctx ? ctx->startPageLoaded : 0; }

void App_setVisibleRect(AppContext *ctx, const int32_t rect[4])
{
    if (!ctx || !rect)
        return;
    // The four values are allocated on the first call and reused afterwards. When that fails the
    // rectangle is dropped and visibleRect stays null, so readers must allow for null.
    if (!ctx->visibleRect && !(ctx->visibleRect = (int32_t *)Pal_Mem_calloc(4, sizeof(int32_t))))
        return;
    memcpy(ctx->visibleRect, rect, 4 * sizeof(int32_t));
}

void App_requestAddBookmark(AppContext *ctx)
{
    if (!ctx)
        return;
    // Leaves a flag for App_runBookmarkRequest, which clears it and opens the dialog. Several
    // requests before that step become one.
    ctx->bookmarkRequest = 1;
    App_wake(ctx);
}

static void saveActiveLinkRoutine(void *arg) { App_saveActiveLinkNow((AppContext *)arg); }

// From the shell's thread: the save starts on the application's.
void App_saveActiveLink(AppContext *ctx) { queue(ctx, saveActiveLinkRoutine); }
void App_saveProgress(void *) {}
void App_textInputEnded(AppContext *ctx) { App_wake(ctx); }

// The caller owns the returned string and frees it with Pal_Mem_free.
char16_t *App_currentUrl(AppContext *ctx)
{
    if (!ctx)
        return nullptr;
    App_lock(ctx);
    char16_t *u = App_currentUrlLocked(ctx);
    App_unlock(ctx);
    return u;
}
