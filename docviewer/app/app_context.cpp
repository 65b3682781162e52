// The application context: start (App_create, App_initEngine, App_start), the "App_run" thread in
// 40 ms frames, one frame of work (App_tick) and the end (App_exit).
#include "app_internal.h"
#include "app_panel.h"
#include "ui/ui_control.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_listview.h"
#include "ui/ui_docview.h"
#include "ui/ui_explore.h"
#include "ui/ui_screen.h"
#include "ui/ui_skin.h"
#include "ui/ui_widget.h"
#include "ui/ui_zoomcontrol.h"

#include "config.h"
#include "cookiejar.h"
#include "engine.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "pal_util.h"
#include "renderopts.h"
#include "timer.h"
#include "ustring.h"

#include <cstdio>
#include <cstring>

namespace {

App_ClockFn g_clock = nullptr;
const App_HostServices *g_host = nullptr;

const char16_t kUnknownError[] = u"Unknown error (%1,%2,%3)";

// Timers added with Timer_add receive their record; the context is its user word.
AppContext *timerContext(void *arg) { return (AppContext *)((Timer_Info *)arg)->user; }

void App_frameTimer(Engine_Context *, void *arg)
{
    AppContext *ctx = timerContext(arg);
    if (ctx->runState)
        ctx->runState->timerArmed = 0;
    App_wake(ctx);
}

void uiTimer(Engine_Context *, void *arg)
{
    AppContext *ctx = timerContext(arg);
    // The interface's own timer step has nothing to animate yet; the shell hears the beat.
    if (ctx->hostCallback)
        ctx->hostCallback(APP_HOST_TIMER, nullptr);
}

void wakeRoutine(void *arg) { App_wake((AppContext *)arg); }

int hostStartNothing(Engine_Context *) { return 0; }

void reportFailure(const char *where, int code)
{
    fprintf(stderr, "docviewer: %s failed (code %d)\n", where, code);
}

int App_initEngine(AppContext *ctx, void *, const char16_t *const *fontFolders, Engine_HostOptions *startParams)
{
    (void)fontFolders; /* added to the font engine's folders by the font module's own start */
    if (!ctx->engine) {
        ctx->engine = Engine_newContext();
        if (!ctx->engine)
            return APP_ERR_START;
        ctx->ownsEngine = 1;
    }
    App_installModules(ctx->engine);
    int rc = Engine_init(ctx->engine, startParams);
    if (rc) {
        reportFailure("Engine_init", rc);
        return APP_ERR_START;
    }
    ctx->settingsStore = Config_create(ctx->engine, u"ZQK");
    if (!ctx->settingsStore) {
        Engine_destroy(ctx->engine);
        return 1;
    }
    ctx->engine->pal.config = ctx->settingsStore;
    if (!ctx->engine->pal.configWatchers && (rc = Config_initWatchers(ctx->engine)) != 0) {
        Engine_destroy(ctx->engine);
        ctx->settingsStore = nullptr;
        return rc;
    }
    if (ctx->hostCallback)
        ctx->hostCallback(APP_HOST_ENGINE_READY, ctx);
    char16_t *fonts = App_readStartPath(ctx, "Fonts", "hollo_dir/fonts/");
    char16_t *resource = App_readStartPath(ctx, "Resource", "hollo_dir/resource");
    char16_t *libs = App_readStartPath(ctx, "Libs", "any_old_dir/");
    rc = fonts && resource && libs ? 0 : 1;
    if (!rc) {
        rc = Engine_start(ctx->engine, libs, fonts, resource, hostStartNothing);
        if (rc)
            reportFailure("Engine_start", rc);
    }
    Pal_Mem_free(fonts);
    Pal_Mem_free(resource);
    Pal_Mem_free(libs);
    if (rc) {
        // A failed start has torn the engine (and the store with it) down already.
        ctx->settingsStore = nullptr;
        return APP_ERR_START;
    }
    if (g_host && g_host->attachScreen)
        g_host->attachScreen(ctx->engine);
    // The jar reads its folder from the settings the start has just loaded. Without it pages
    // still load, only without cookies.
    if ((rc = CookieJar_init(ctx->engine)) != 0)
        fprintf(stderr, "docviewer: cookies are off: the cookie jar could not be opened (error %d)\n", rc);
    return 0;
}

int App_start(AppContext *ctx, App_ExitRoutine exitRoutine, App_Options *options)
{
    if (!ctx) {
        App_freeOptions(options);
        return APP_ERR_NULL;
    }
    int rc = 0;
    ctx->mode = ctx->requestedMode = APP_MODE_DOCUMENT;
    ctx->runState = (App_RunState *)Pal_Mem_calloc(1, sizeof(App_RunState));
    if (!ctx->runState)
        rc = 1;
    if (!rc) {
        ctx->runState->exitRoutine = exitRoutine;
        rc = App_EventInbox_create(ctx, &ctx->runState->inbox);
    }
    if (!rc) {
        rc = App_InputQueue_init(&ctx->runState->input);
        ctx->runState->inputMade = rc == 0;
    }
    // The pointer reaches the engine-drawn controls through the dispatch state, the document
    // view among them.
    if (!rc)
        rc = UiPointerState_create(&ctx->pointerState);
    if (!rc)
        rc = App_makeViewControl(ctx);
    if (!rc && ctx->uiTree) {
        rc = BackgroundControl_create(ctx, ctx->backgroundLayer, nullptr, &ctx->runState->background);
        BackgroundControl_setRoutine(ctx->runState->background, App_menuItem, ctx);
    }
    ctx->lastTickMs = App_now();
    if (!rc) {
        char16_t *text = App_getText(27);
        ctx->memoryPanel = MessagePanel_create(ctx, ctx->messageLayer, 2, 0, text, 1, 0, 0);
        Pal_Mem_free(text);
        rc = ctx->memoryPanel ? 0 : 1;
    }
    // The start page: the command line's document, else the one the settings' start-page mode
    // chooses.
    if (!rc && options && options->documentUrl) {
        int opened = App_openDocument(ctx, options->documentUrl);
        ctx->startPageLoaded = opened == 0;
        // Its load's outcome decides the program's status: one that fails ends it nonzero.
        if (opened == 0 && ctx->documents && ctx->documents->doc)
            ctx->startSerial = ctx->documents->docSerial;
        else
            ctx->exitStatus = APP_EXIT_NOT_SHOWN;
    } else if (!rc) {
        char16_t *start = App_chooseStartPage(ctx);
        if (start)
            ctx->startPageLoaded = App_openDocument(ctx, start) == 0;
        Pal_Mem_free(start);
    }
    if (!rc)
        rc = Timer_add(ctx->engine, ctx->engine->pal.eventProcessor, 100, 1, uiTimer, ctx, &ctx->tickTimerId);
    if (!rc) {
        App_callHost(ctx, APP_HOST_STARTED, nullptr);
        ctx->started = 1;
    }
    App_freeOptions(options);
    return rc ? APP_ERR_START : 0;
}

} // namespace

void App_setHostServices(const App_HostServices *services) { g_host = services; }
const App_HostServices *App_hostServices(void) { return g_host; }

char16_t *App_getText(int id)
{
    if (g_host && g_host->getText)
        return g_host->getText(id);
    return nullptr;
}

void App_setClock(App_ClockFn clock) { g_clock = clock; }
uint32_t App_now(void) { return g_clock ? g_clock() : Pal_getTimeMs(); }

void App_frameAdvance(uint32_t last, uint32_t now, App_TickResult *r)
{
    uint32_t elapsed = now - last;
    if (elapsed > APP_MAX_GAP_MS) { /* unsigned: a clock that went back counts too */
        r->elapsedMs = APP_FRAME_MS;
        r->frames = 1;
    } else {
        r->elapsedMs = elapsed;
        r->frames = now / APP_FRAME_MS - last / APP_FRAME_MS;
    }
}

int App_nextFrameDemand(int frameDemand, const App_TickResult *r, int pointerBusy, int *armTimer)
{
    *armTimer = 0;
    if (r->busy || pointerBusy || r->idleState == 0)
        frameDemand = 1;
    else if (frameDemand > 0) {
        frameDemand--;
        if (frameDemand > 1)
            frameDemand = 1;
    }
    if (frameDemand == 0 && r->idleState == 1)
        *armTimer = 1;
    return frameDemand;
}

Engine_Context *App_engine(AppContext *ctx) { return ctx ? ctx->engine : nullptr; }
int App_mode(AppContext *ctx) { return ctx ? ctx->mode : 0; }

void App_wake(AppContext *ctx)
{
    if (ctx && ctx->wakeSemMade)
        Pal_Sem_post(&ctx->wakeSem);
}

void App_lock(AppContext *ctx)
{
    if (ctx && ctx->mutexMade)
        Pal_Mutex_lock(&ctx->mutex);
}

void App_unlock(AppContext *ctx)
{
    if (ctx && ctx->mutexMade)
        Pal_Mutex_unlock(&ctx->mutex);
}

void App_requestQuit(AppContext *ctx)
{
    if (!ctx || !ctx->runState)
        return;
    ctx->runState->stop = 1;
    App_wake(ctx);
}

int App_isStopping(AppContext *ctx) { return ctx && ctx->runState ? ctx->runState->stop : 0; }

void App_cardChanged(AppContext *ctx)
{
    if (!ctx || !ctx->runState || ctx->mode != APP_MODE_EXPLORER)
        return;
    ctx->runState->cardChanged = 1;
    App_wake(ctx);
}

ListView *shownList(AppContext *ctx)
{
    if (ctx->mode == APP_MODE_BOOKMARKS)
        return ctx->bookmarkView;
    if (ctx->mode == APP_MODE_HISTORY)
        return ctx->historyView;
    return nullptr;
}

void App_handleKey(AppContext *ctx, uint32_t flags)
{
    if (!ctx)
        return;
    if (flags & 0x4000000) {
        if (!ctx->fixedScreen)
            App_wake(ctx);
        return;
    }
    if (ctx->mode != APP_MODE_DOCUMENT) {
        // A key let go here must not stay held in the page the user comes back to.
        if ((flags & 0x8) && ctx->docView)
            UiDocView_trackHeldKeys(ctx->docView, flags);
        if (ctx->mode == APP_MODE_BOOKMARKS || ctx->mode == APP_MODE_HISTORY)
            ListView_key(shownList(ctx), flags);
        else if (ctx->mode == APP_MODE_EXPLORER)
            Explore_key(ctx, flags);
        else
            App_keyToActive(ctx, flags);
        return;
    }
    if (!ctx->docView)
        return;
    App_dropOwedView(ctx);
    // The focused form control first; the keys it leaves alone move the page.
    if (App_Display_formKey(ctx, App_formKeyOfFlags(flags)))
        return;
    UiDocView_handleKey(ctx->docView, flags);
}

void App_handleChar(AppContext *ctx, uint16_t character)
{
    if (!ctx)
        return;
    if (ctx->mode != APP_MODE_DOCUMENT) {
        UiCharRecord record = {character, 0};
        App_charToActive(ctx, &record);
        return;
    }
    if (ctx->docView && !App_Display_formKey(ctx, App_formKeyOfChar(character)))
        UiDocView_handleChar(ctx->docView, character);
}

int App_modeTick(AppContext *ctx)
{
    if (!ctx)
        return 0;
    if (ctx->mode == APP_MODE_BOOKMARKS || ctx->mode == APP_MODE_HISTORY)
        ListView_tick(shownList(ctx));
    if (ctx->mode != APP_MODE_EXPLORER)
        return 0;
    int rc = 0;
    if (ctx->runState && ctx->runState->cardChanged) {
        ctx->runState->cardChanged = 0;
        rc = Explore_build(ctx);
    }
    if (!rc)
        rc = Explore_tick(ctx);
    if (rc) {
        ctx->lastErrorInfo = 2;
        if (ctx->requestedMode == APP_MODE_DOCUMENT)
            return rc;
        App_showError(ctx, rc);
        ctx->requestedMode = APP_MODE_DOCUMENT;
    }
    return 0;
}

namespace {

int32_t screenSide(const AppContext *ctx, int height);

void leaveMode(AppContext *ctx)
{
    switch (ctx->mode) {
    case APP_MODE_DOCUMENT:
        // The page goes out of sight with its controls; the document itself stays open.
        DocControls_showTitle(ctx->docControls, 0);
        UiDocView_dropPullUp(ctx->docView); /* made anew, down, back in this mode */
        if (ctx->docView && ctx->docView->widget)
            UiWidget_setVisible(ctx->docView->widget, 0);
        break;
    case APP_MODE_EXPLORER:
        Explore_destroy(ctx);
        break;
    case APP_MODE_BOOKMARKS:
        ListView_destroy(&ctx->bookmarkView);
        break;
    case APP_MODE_HISTORY:
        ListView_destroy(&ctx->historyView);
        break;
    default:
        break;
    }
    UiTree_invalidateAll(ctx->uiTree);
}

int enterMode(AppContext *ctx, int mode)
{
    const int32_t w = screenSide(ctx, 0), h = screenSide(ctx, 1);
    switch (mode) {
    case APP_MODE_DOCUMENT:
        if (!ctx->docView)
            return APP_ERR_NULL;
        UiDocView_resize(ctx->docView, w, h);
        if (ctx->docView->widget)
            UiWidget_setVisible(ctx->docView->widget, 1);
        break;
    case APP_MODE_BOOKMARKS:
        if (int rc = ListView_create(ctx, &ctx->bookmarkView, ctx->bookmarks, mode, ctx->listLayer, 0, 0, w, h))
            return rc;
        break;
    case APP_MODE_HISTORY:
        App_trimHistory(ctx);
        if (int rc = ListView_create(ctx, &ctx->historyView, ctx->history, mode, ctx->listLayer, 0, 0, w, h))
            return rc;
        break;
    case APP_MODE_EXPLORER:
        if (int rc = Explore_create(ctx))
            return rc;
        break;
    default:
        return APP_ERR_KIND;
    }
    UiTree_invalidateAll(ctx->uiTree);
    return 0;
}

// The screen turned to the other host screen (1 landscape, 0 portrait): the display draws into the
// frame buffer at its new size, the interface is laid out anew, the page is fitted to the new
// width as a new page would be, and the choice is kept for the next start. Nothing changes when
// the host offers one shape only.
int turnScreen(AppContext *ctx, int orientation)
{
    if (!ctx->screen || !UiScreen_hasBothOrientations(ctx->screen))
        return 0;
    int switched = 0;
    // The display follows the frame buffer onto the other screen (UiScreen_switch).
    const int rc = UiScreen_setOrientation(ctx->screen, orientation == 1, &switched);
    if (rc || !switched)
        return rc;
    ctx->orientation = orientation == 1 ? 1 : 0;
    const int32_t w = screenSide(ctx, 0), h = screenSide(ctx, 1);
    if (ctx->docView)
        UiDocView_resize(ctx->docView, w, h);
    UiTree_invalidateAll(ctx->uiTree);
    if (ctx->docControls && ctx->documents && ctx->documents->doc)
        DocControls_layoutDone(ctx->docControls, UI_DOC_EVENT_LAID_OUT, 1);
    if (ctx->settingsStore)
        Config_setInt(ctx->engine, ctx->settingsStore, nullptr, u"screen orientation", ctx->orientation, 1);
    return 0;
}

} // namespace

int App_applyMode(AppContext *ctx, int)
{
    if (!ctx)
        return APP_ERR_NULL;
    const int target = ctx->requestedMode;
    int retry = target;
    if (ctx->retryMode != APP_ERR_RETRY_NONE) {
        ctx->retryMode = APP_ERR_RETRY_NONE;
        retry = APP_ERR_RETRY_NONE;
    }
    leaveMode(ctx);
    if (ctx->requestedOrientation != ctx->orientation) {
        if (int rc = turnScreen(ctx, ctx->requestedOrientation)) {
            ctx->lastErrorInfo = 4;
            return rc;
        }
    }
    int entered = target;
    int rc = enterMode(ctx, target);
    if (rc && target != APP_MODE_DOCUMENT) {
        const int first = rc;
        entered = APP_MODE_DOCUMENT;
        rc = enterMode(ctx, APP_MODE_DOCUMENT);
        if (!rc && first == 1)
            ctx->retryMode = retry;
    }
    if (rc) {
        ctx->lastErrorInfo = 7;
        return rc;
    }
    ctx->mode = entered;
    ctx->relayoutPending = 0;
    ctx->requestedMode = entered;
    ctx->requestedOrientation = ctx->orientation;
    int word = entered;
    App_callHost(ctx, APP_HOST_MODE, &word);
    return 0;
}

void App_redisplay(AppContext *ctx)
{
    if (!ctx || !ctx->runState)
        return;
    ctx->runState->redisplayRequest = 0;
    ctx->requestedMode = APP_MODE_DOCUMENT;
    DocList *l = ctx->documents;
    if (ctx->mode != APP_MODE_DOCUMENT || !l || !l->doc)
        return;
    // The page is shown anew in the other fit. One still loading counts as started again until a
    // pass has ended (the inbox moves it on), or as laid out when the fit changed nothing. A page
    // whose load is over keeps its state: a fit is a zoom and asks for no pass, so nothing would
    // ever report it complete again.
    const bool loading = l->loadState != 32;
    if (loading)
        l->loadState = 1;
    if (!DocControls_toggleFit(ctx->docControls) && loading)
        l->loadState = 2;
    ctx->frameDemand = 1;
}

namespace {

// The document view's control: its node is a child of the view's widget with no size of its own,
// so it answers every point of the view, and a control placed over the view later takes its own
// presses first.
struct App_ViewControl {
    UiControl head;
    AppContext *ctx;
};

int hitEverywhere(UiWidget *, int, int) { return 1; }

int viewPointer(UiControl *c, int kind, int32_t x, int32_t y, int, int capture, int notFirst)
{
    // A control inside the view's area that took the press has it alone.
    if (notFirst)
        return 0;
    AppContext *ctx = ((App_ViewControl *)c)->ctx;
    int phase;
    switch (kind) {
    case UI_POINTER_PRESS: phase = APP_POINTER_PRESS; break;
    case UI_POINTER_RELEASE: phase = APP_POINTER_RELEASE; break;
    case UI_POINTER_MOVE:
    case UI_POINTER_HOLD: phase = APP_POINTER_MOVE; break;
    default: return 0;
    }
    // The view works in its own coordinates, which are the screen's while it fills the screen.
    const int32_t vx = x + c->node->x, vy = y + c->node->y;
    if (phase == APP_POINTER_PRESS)
        App_dropOwedView(ctx);
    if (ctx->docControls)
        DocControls_pointer(ctx->docControls, phase, vx, vy, App_now(), capture);
    else if (ctx->docView)
        UiDocView_pointer(ctx->docView, phase, vx, vy, App_now(), capture);
    return 1;
}

void viewControlGone(UiControl *c)
{
    App_ViewControl *vc = (App_ViewControl *)c;
    if (vc->ctx->viewControl == c)
        vc->ctx->viewControl = nullptr;
    Pal_Mem_free(vc);
}

int32_t screenSide(const AppContext *ctx, int height)
{
    if (ctx->screen)
        return height ? ctx->screen->height : ctx->screen->width;
    return height ? ctx->screenHeight : ctx->screenWidth;
}

} // namespace

int App_makeViewControl(AppContext *ctx)
{
    if (!ctx || !ctx->docView || !ctx->docView->widget || ctx->viewControl)
        return 0;
    App_ViewControl *vc = (App_ViewControl *)Pal_Mem_calloc(1, sizeof(App_ViewControl));
    if (!vc)
        return 1;
    UiWidget *w = ctx->docView->widget;
    if (UiControl_init(ctx, &vc->head, viewControlGone, w->tree, w, nullptr, w->x, w->y)) {
        Pal_Mem_free(vc);
        return 1;
    }
    vc->ctx = ctx;
    vc->head.node->hit = hitEverywhere;
    vc->head.pointer = viewPointer;
    ctx->viewControl = &vc->head;
    return 0;
}

void App_feedPointerMove(AppContext *ctx, int32_t x, int32_t y)
{
    if (ctx)
        UiPointerState_feedMove(ctx->pointerState, x, y);
}

void App_setPointerButtons(AppContext *ctx, int bits)
{
    if (ctx)
        UiPointerState_setButtons(ctx->pointerState, bits);
}

void App_dispatchPointer(AppContext *ctx)
{
    if (!ctx || !ctx->pointerState || !ctx->uiTree)
        return;
    UiPointerState_dispatch(ctx->pointerState, ctx->uiTree, screenSide(ctx, 0), screenSide(ctx, 1));
}

void App_setActive(AppContext *ctx, UiControl *control)
{
    if (ctx)
        UiPointerState_setActive(ctx->pointerState, control);
}

int App_keyToActive(AppContext *ctx, uint32_t flags)
{
    return ctx ? UiPointerState_keyToActive(ctx->pointerState, flags) : 0;
}

int App_charToActive(AppContext *ctx, const UiCharRecord *record)
{
    return ctx ? UiPointerState_charToActive(ctx->pointerState, record) : 0;
}

void App_pumpPointer(AppContext *ctx)
{
    App_RunState *rs = ctx ? ctx->runState : nullptr;
    if (!rs || !rs->inputMade)
        return;
    int dispatched = 0;
    for (;;) {
        App_PointerEvent e;
        Pal_Mutex_lock(&rs->input.mutex);
        int got = App_PointerQueue_pop(&rs->pointer, &e);
        Pal_Mutex_unlock(&rs->input.mutex);
        if (!got)
            break;
        const int down = ctx->pointerState && ctx->pointerState->buttonDown;
        // While a message shows a new press reaches no control; one already going on still gets
        // its moves and its release.
        const int open = !ctx->messagePanel;
        // The window reports -1 while one of its dialogs or views covers the document: such a
        // point is nowhere on the screen (the dispatch would otherwise pull it into the corner,
        // where a tap follows a link), so it starts no press and moves none going on.
        const int onScreen = e.x >= 0 && e.y >= 0;
        if (!down && (!open || e.phase != APP_POINTER_PRESS || !onScreen))
            continue;
        // Each event is dispatched in its turn, so a drag keeps every sample and a press and
        // release that came together still arrive as a pair.
        if (onScreen)
            App_feedPointerMove(ctx, e.x, e.y);
        int bits = 0;
        if (e.phase == APP_POINTER_PRESS || (e.phase == APP_POINTER_MOVE && down))
            bits = UI_BUTTON_DOWN | (e.buttons == 3 ? UI_BUTTON_SECOND : 0);
        App_setPointerButtons(ctx, bits);
        App_dispatchPointer(ctx);
        dispatched = 1;
        ctx->frameDemand = 2;
    }
    // A finger held still is still reported every tick (a button's tip after a held press, the
    // view settling under it), and the ticks keep coming while it is down.
    const int down = ctx->pointerState && ctx->pointerState->buttonDown;
    if (down && !dispatched)
        App_dispatchPointer(ctx);
    ctx->pointerBusy = ctx->pointerState && ctx->pointerState->buttonDown;
}

// One frame of the application's work, under the application mutex.
static int App_tick(AppContext *ctx, App_TickResult *r)
{
    r->busy = 0;
    r->idleState = 2;
    if (Pal_Mem_takeFailure() && !ctx->lowMemoryReported) {
        App_callHost(ctx, APP_HOST_LOW_MEMORY, nullptr);
        ctx->lowMemoryReported = 1;
    }
    int value = 0;
    int kind = App_InputQueue_pop(&ctx->runState->input, &value);
    if (kind == APP_INPUT_KEYFLAGS) {
        App_handleKey(ctx, (uint32_t)value);
        ctx->frameDemand = 2;
    } else if (kind == APP_INPUT_CHAR) {
        App_handleChar(ctx, (uint16_t)value);
    }
    // One entry a frame; the wake of the ones still queued has been used up, so the next frame
    // follows at once (typed text would otherwise wait for the next unrelated wake).
    if (kind) {
        Pal_Mutex_lock(&ctx->runState->input.mutex);
        if (ctx->runState->input.count > 0)
            r->idleState = 0;
        Pal_Mutex_unlock(&ctx->runState->input.mutex);
    }
    App_Display_flushPan(ctx);
    App_pumpPointer(ctx);
    if (App_Display_takeUpdate(ctx) && ctx->docView) {
        UiDocView_noteShown(ctx->docView);
        UiDocView_refresh(ctx->docView);
        UiDocView_updateScrollBar(ctx->docView);
    }
    if (int failed = App_modeTick(ctx))
        return failed;
    // The controls around the page follow it only while it shows.
    if (ctx->mode == APP_MODE_DOCUMENT) {
        DocControls_tick(ctx->docControls);
        if (App_Display_settleZoom(ctx))
            r->busy = 1;
    }
    if (ctx->docView && UiDocView_animate(ctx->docView, r))
        UiTree_invalidateAll(ctx->uiTree);
    // The widgets' own motion (slides, glides of scroll views): one that is still moving keeps
    // the frames coming.
    if (UiTree_animate(ctx->uiTree, (int)r->frames, r->elapsedMs))
        r->busy = 1;
    int rc = 0, displayReset = 0;
    if (ctx->displayResetPending && !ctx->relayoutPending) {
        ctx->displayResetPending = 0;
        rc = UiScreen_resize(ctx, ctx->displayRequest);
        if (rc) {
            App_callHost(ctx, APP_HOST_DISPLAY_DONE, nullptr);
            if (rc != UI_SCREEN_ERR_SAME_SIZE)
                App_showError(ctx, rc);
            return 0;
        }
        if (ctx->docView)
            UiDocView_resize(ctx->docView, ctx->screen->width, ctx->screen->height);
        UiTree_invalidateAll(ctx->uiTree);
        displayReset = 1;
    }
    if (ctx->requestedMode != ctx->mode || ctx->relayoutPending) {
        ctx->runState->switching = 1;
        rc = App_applyMode(ctx, displayReset);
        if (ctx->lastErrorInfo == 4)
            App_showError(ctx, rc);
        App_callHost(ctx, APP_HOST_MODE_SWITCHED, nullptr);
        ctx->runState->switching = 0;
        App_callHost(ctx, APP_HOST_DISPLAY_DONE, nullptr);
        if (rc)
            return rc;
    }
    if (ctx->messagePanel && MessagePanel_takeAnswer(ctx, ctx->messagePanel)) {
        MessagePanel_destroy(ctx, ctx->messagePanel);
        ctx->messagePanel = nullptr;
    }
    if (ctx->memoryPanel && MessagePanel_takeAnswer(ctx, ctx->memoryPanel))
        MessagePanel_show(ctx, ctx->memoryPanel, 2);
    rc = App_EventInbox_drain(ctx->runState->inbox);
    if (rc)
        return rc;
    App_followFragment(ctx);
    App_followView(ctx);
    if (App_CallQueue_run(ctx->callQueue))
        r->idleState = 0;
    if (ctx->bookmarkRequest) {
        // The list shown loses its focus to the dialog that asks for the title.
        if (ctx->mode == APP_MODE_BOOKMARKS && ctx->bookmarkView)
            ListView_setFocus(ctx->bookmarkView, 0);
        App_runBookmarkRequest(ctx);
    }
    App_reapSaves(ctx);
    if (ctx->navigationNotice) {
        int scratch = 0;
        App_callHost(ctx, APP_HOST_NAVIGATED, &scratch);
        ctx->navigationNotice = 0;
    }
    if (ctx->runState->redisplayRequest) {
        App_redisplay(ctx);
        r->idleState = 0;
    }
    int arm = 0;
    int before = ctx->frameDemand;
    ctx->frameDemand = App_nextFrameDemand(ctx->frameDemand, r, ctx->pointerBusy, &arm);
    if (ctx->frameDemand == 1 && (r->busy || ctx->pointerBusy || r->idleState == 0))
        App_callHost(ctx, APP_HOST_NEXT_FRAME, nullptr);
    (void)before;
    if (arm) {
        ctx->runState->timerArmed = 1;
        if (Timer_add(ctx->engine, ctx->engine->pal.eventProcessor, APP_FRAME_MS, 0, App_frameTimer, ctx,
                      &ctx->wakeTimerId))
            ctx->frameDemand = 1;
    }
    return 0;
}

// Draws what changed since the last frame onto the host screen.
static void App_render(AppContext *ctx, int)
{
    if (ctx->screen) {
        App_Display_lockFrame(ctx);
        UiScreen_present(ctx->screen, ctx->uiTree, ctx->docView);
        App_Display_unlockFrame(ctx);
    }
    if (ctx->documents)
        ctx->documents->frameDrawn = 1;
}

static void failRun(AppContext *ctx, int rc)
{
    fprintf(stderr, "docviewer: the application stopped on error %d (step %d)\n", rc, ctx->lastErrorInfo);
    if (ctx->settingsStore) {
        Config_setString(ctx->engine, ctx->settingsStore, nullptr, u"ErrorMess", kUnknownError, 1);
        Config_setInt(ctx->engine, ctx->settingsStore, nullptr, u"ErrorInfo", ctx->lastErrorInfo, 1);
        Config_save(ctx->settingsStore);
    }
    ctx->exitStatus = 1;
}

static void App_run(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    App_TickResult r;
    memset(&r, 0, sizeof r);
    App_lock(ctx);
    int rc = App_tick(ctx, &r);
    if (!rc)
        App_render(ctx, 1);
    if (ctx->screen)
        ctx->screen->started = 1;
    App_unlock(ctx);
    while (!rc && !ctx->runState->stop) {
        App_lock(ctx);
        uint32_t now = App_now();
        App_frameAdvance(ctx->lastTickMs, now, &r);
        rc = App_tick(ctx, &r);
        ctx->lastTickMs = now;
        if (r.frames == 0)
            ctx->frameDemand = 1;
        if (!rc)
            App_render(ctx, 1);
        App_unlock(ctx);
        if (rc || ctx->runState->stop)
            break;
        if (r.idleState == 0)
            continue;
        if (ctx->frameDemand) {
            ctx->runState->timerArmed = 1;
            if (Timer_add(ctx->engine, ctx->engine->pal.eventProcessor, 10, 0, App_frameTimer, ctx, &ctx->wakeTimerId) &&
                ctx->frameDemand)
                continue;
        }
        Pal_Sem_wait(&ctx->wakeSem);
        if (ctx->runState->timerArmed)
            ctx->lastTickMs = App_now() - APP_FRAME_MS;
        ctx->runState->timerArmed = 1;
    }
    if (rc)
        failRun(ctx, rc);
    if (ctx->runState->exitRoutine)
        ctx->runState->exitRoutine(ctx->exitStatus);
}

// Frees everything the application made; the engine last. Safe on a half-made context.
static void App_destroy(AppContext *ctx)
{
    if (ctx->engine && ctx->engine->pal.eventProcessor && ctx->tickTimerId)
        Timer_cancel(ctx->engine->pal.eventProcessor, &ctx->tickTimerId);
    if (ctx->messagePanel)
        MessagePanel_destroy(ctx, ctx->messagePanel);
    if (ctx->memoryPanel)
        MessagePanel_destroy(ctx, ctx->memoryPanel);
    ctx->messagePanel = ctx->memoryPanel = nullptr;
    // The list on screen shows the lists closed below.
    ListView_destroy(&ctx->bookmarkView);
    ListView_destroy(&ctx->historyView);
    // Saves still running read through the engine: they end first.
    App_cancelSaves(ctx);
    // The display shows the open document: it goes first.
    App_Display_close(ctx);
    UiScreen_close(ctx->screen);
    DocList_destroy(ctx->documents);
    ctx->documents = nullptr;
    App_Lists_close(ctx);
    if (ctx->runState) {
        if (ctx->runState->inbox)
            App_EventInbox_destroy(ctx, &ctx->runState->inbox);
    }
    // The inbox fed the list from engine threads: it has stopped listening.
    App_Progress_close(ctx);
    // The dispatch state watches the controls it lists: it lets go of them while they live.
    UiPointerState_destroy(ctx->pointerState);
    ctx->pointerState = nullptr;
    Explore_destroy(ctx);
    DocControls_destroy(ctx->docControls);
    ctx->docControls = nullptr;
    UiDocView_destroy(ctx->docView);
    ctx->docView = nullptr;
    UiTree_destroy(ctx->uiTree);
    ctx->uiTree = nullptr;
    // The image widgets shared its pictures: they went with the tree.
    UiSkin_destroy(ctx->skin);
    ctx->skin = nullptr;
    if (ctx->engine) {
        // The engine's teardown frees the screens, the store and every module.
        CookieJar_final(ctx->engine);
        // Layout keeps the text size by engine: a later engine at the same address starts afresh.
        App_forgetTextSize(ctx->engine);
        if (ctx->ownsEngine) {
            Engine_destroy(ctx->engine);
            Engine_freeContext(ctx->engine);
        }
        ctx->engine = nullptr;
        ctx->settingsStore = nullptr;
    }
    UiScreen_destroy(ctx->screen);
    if (ctx->runState) {
        if (ctx->runState->inputMade)
            App_InputQueue_final(&ctx->runState->input);
        Pal_Mem_free(ctx->runState);
    }
    App_CallQueue_destroy(ctx->callQueue);
    App_Settings_free(ctx->settings);
    Pal_Mem_free(ctx->appName);
    Pal_Mem_free(ctx->visibleRect);
    if (ctx->wakeSemMade)
        Pal_Sem_destroy(&ctx->wakeSem);
    if (ctx->mutexMade)
        Pal_Mutex_destroy(&ctx->mutex);
    Pal_Mem_free(ctx);
}

char16_t *App_create(App_ExitRoutine exitRoutine, App_Options *options, App_HostCallback hostCallback, void *initArg,
                     const char16_t *const *fontFolders, int startThread, Engine_HostOptions *startParams,
                     Engine_Context *engine, AppContext **out)
{
    *out = nullptr;
    AppContext *ctx = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
    if (!ctx) {
        App_freeOptions(options);
        return Ustring_strdup(kUnknownError);
    }
    ctx->retryMode = APP_ERR_RETRY_NONE;
    ctx->engine = engine;
    ctx->frameDemand = 1;
    ctx->hostCallback = hostCallback;
    if (startParams) {
        ctx->fixedScreen = startParams->word[4] == 1;
        ctx->secondStartFlag = startParams->word[5] == 1;
    }
    const char *step = "the engine's start";
    int rc = App_initEngine(ctx, initArg, fontFolders, startParams);
    if (!rc) {
        step = "the settings";
        ctx->settings = App_Settings_create();
        rc = ctx->settings ? App_loadSettings(ctx, ctx->settings, ctx->engine, ctx->settingsStore) : 1;
    }
    if (!rc) {
        step = "the bookmarks and history";
        rc = App_Lists_open(ctx);
    }
    if (!rc) {
        int def = (ctx->settings->userFlags >> 8) & 1;
        ctx->orientation = Config_getInt(ctx->engine, ctx->settingsStore, nullptr, u"screen orientation", def);
        for (int i = 0; i < Engine_getScreenCount(ctx->engine); i++)
            Screen_request((ScreenBuffer *)Engine_getScreen(ctx->engine, i), 7, ctx->settings->rotateDirection);
        ctx->requestedOrientation = ctx->orientation;
        step = "the application's records";
        rc = Pal_Sem_init(ctx->engine, &ctx->wakeSem, 0, 1);
        ctx->wakeSemMade = rc == 0;
    }
    if (!rc) {
        ctx->documents = DocList_create(ctx->engine);
        rc = ctx->documents ? Pal_Mutex_init(ctx->engine, &ctx->mutex) : 1;
        ctx->mutexMade = rc == 0;
    }
    if (!rc) {
        step = "the load-progress list";
        rc = App_Progress_open(ctx);
    }
    if (!rc)
        rc = UiScreen_create(ctx, &ctx->screen);
    if (!rc) {
        ctx->appName = App_getText(0);
        rc = App_CallQueue_create(&ctx->callQueue, wakeRoutine, ctx);
    }
    if (!rc) {
        step = "the interface";
        rc = UiTree_create(&ctx->uiTree, wakeRoutine, ctx);
    }
    if (!rc) {
        UiTree *t = ctx->uiTree;
        const int big = 0x7fffffff;
        ctx->root = UiWidget_create(t, nullptr, 0, 0, big, big, 0);
        ctx->backgroundLayer = UiWidget_create(t, ctx->root, 0, 0, big, big, 0);
        ctx->overlayLayer = UiWidget_create(t, ctx->root, 0, 0, big, big, UI_WIDGET_OVERLAY);
        ctx->listLayer = UiWidget_create(t, ctx->root, 0, 0, big, big, 0);
        ctx->messageLayer = UiWidget_create(t, ctx->root, 0, 0, big, big, 0);
        rc = ctx->root && ctx->backgroundLayer && ctx->overlayLayer && ctx->listLayer && ctx->messageLayer ? 0 : 1;
        if (!rc) {
            UiWidget_setVisible(ctx->overlayLayer, 0);
            rc = UiScreen_open(ctx->screen);
        }
    }
    if (!rc) {
        step = "the interface pictures";
        rc = UiSkin_create(ctx->engine, &ctx->skin, ctx->settingsStore, ctx->uiTree);
    }
    if (!rc) {
        ctx->engine->optionFlags = 0;
        rc = UiDocView_create(ctx, ctx->screen->width, ctx->screen->height, &ctx->docView);
    }
    if (!rc)
        rc = DocControls_create(ctx, &ctx->docControls);
    if (!rc) {
        step = "the document display";
        rc = App_Display_open(ctx);
        // The display keeps its pages inside the screen's document area.
        if (!rc)
            UiScreen_setViewport(ctx);
    }
    if (!rc) {
        step = "the application";
        App_lock(ctx);
        rc = App_start(ctx, exitRoutine, options);
        options = nullptr;
        App_unlock(ctx);
    }
    if (!rc && startThread) {
        step = "the application thread";
        rc = Pal_Thread_create(ctx->engine, &ctx->thread, 2, App_run, ctx, "App_run", 0x4000);
        ctx->threadStarted = rc == 0;
    }
    if (!rc) {
        *out = ctx;
        return nullptr;
    }
    // A start that failed leaves nothing running: the caller reports the reason and ends nonzero.
    App_freeOptions(options);
    char message[160];
    snprintf(message, sizeof message, "%s could not be started (error %d)", step, rc);
    App_destroy(ctx);
    return Ustring_fromAscii(message);
}

int App_exit(AppContext *ctx)
{
    if (!ctx)
        return 0;
    if (ctx->threadStarted) {
        App_requestQuit(ctx);
        Pal_Thread_join(ctx->thread);
        ctx->threadStarted = 0;
    }
    if (ctx->settingsStore)
        Config_save(ctx->settingsStore);
    int status = ctx->exitStatus;
    App_destroy(ctx);
    return status;
}

void App_callHost(AppContext *ctx, int code, void *data)
{
    if (!ctx || !ctx->hostCallback)
        return;
    App_unlock(ctx);
    ctx->hostCallback(code, data);
    App_lock(ctx);
}
