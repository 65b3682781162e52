// The engine's events for the application: collected on engine threads, handled in the tick.
#include "app_internal.h"
#include "app_panel.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_docview.h"
#include "ui/ui_pagestrip.h"

#include "config.h"
#include "dispman.h"
#include "edr_doc.h"
#include "edr_navigate.h"
#include "edr_progress.h"
#include "edr_url.h"
#include "engine.h"
#include "event.h"
#include "pal_mem.h"
#include "ustring.h"
#include "url.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Load results, notifications, host requests, progress, navigation requests, and the questions
// the engine asks the user.
const int kTypes[] = {EVENT_TYPE_LOAD, EVENT_TYPE_DOC, 2, EVENT_TYPE_THUMBNAIL, 6, EVENT_TYPE_REQUEST};

bool keptNote(int code)
{
    static const int kKept[] = {0, 1, 3, 10, 12, 13, 14, 15, 16, 17, 20, 21, 22, 27, 28, 34, 35};
    for (int k : kKept)
        if (k == code)
            return true;
    return false;
}

void App_onEngineEvent(Engine_Context *engine, Event *e, void *data, int *)
{
    App_EventInbox *inbox = (App_EventInbox *)data;
    // Load results and layout ends step the documents' trackers as they arrive.
    if (inbox->ctx && inbox->ctx->progress && (e->type == EVENT_TYPE_LOAD || e->type == EVENT_TYPE_DOC))
        Edr_ProgressList_onEvent(inbox->ctx->progress, e);
    App_InboxEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.type = e->type;
    if (e->type == EVENT_TYPE_DOC) {
        const Edr_DocNote *n = (const Edr_DocNote *)e->payload;
        if (!n || !keptNote(n->kind))
            return;
        ev.kind = n->kind;
        if (n->doc)
            Edr_Doc_hold(&ev.hold, n->doc);
    } else if (e->type == EVENT_TYPE_REQUEST) {
        // A copy keeps the asking thread waiting until the application has the user's answer;
        // without one the question ends with its preset answer.
        const Event_Request *r = (const Event_Request *)e->payload;
        if (!r || !App_isQuestionKind((int)r->kind) || Event_copy(e, &ev.request))
            return;
    } else if (e->type == 2) {
        // A host request: its code, document and two words, as a document note carries them.
        const Edr_DocNote *n = (const Edr_DocNote *)e->payload;
        if (!n)
            return;
        ev.kind = n->kind;
        ev.words[0] = n->extra;
        ev.words[1] = n->word;
        if (n->doc)
            Edr_Doc_hold(&ev.hold, n->doc);
    } else if (e->type == EDR_NAVIGATE_EVENT_TYPE) {
        // The request's URL is taken over; the event's destroy releases the rest.
        Edr_NavRequest *r = (Edr_NavRequest *)e->payload;
        if (!r || !r->url)
            return;
        // A frame, iframe or object of a shown page asks for its own page: it loads into the child
        // document the page made for it, here on the engine's thread, since the request's options
        // go with the event. Nothing of it is the user's navigation.
        if (App_loadChildRequest(engine, r))
            return;
        ev.url = r->url;
        r->url = nullptr;
        ev.flags = r->flags;
        static_assert(sizeof ev.target == sizeof r->target, "a link target travels as its words");
        memcpy(ev.target, &r->target, sizeof ev.target);
        r->target = Edr_LinkTarget{};
        if (r->source)
            Edr_Doc_hold(&ev.hold, r->source);
    } else if (e->type == EVENT_TYPE_THUMBNAIL) {
        // The document listeners (the page strip) know a ready thumbnail's document by this hold.
        const Dispman_ThumbReady *r = (const Dispman_ThumbReady *)e->payload;
        if (r && r->doc)
            Edr_Doc_hold(&ev.hold, r->doc);
    } else if (e->type == EVENT_TYPE_LOAD) {
        const Edr_LoadNote *n = (const Edr_LoadNote *)e->payload;
        if (!n)
            return;
        ev.kind = n->statusKind;
        ev.code = n->code;
        if (n->hold)
            Edr_Doc_hold(&ev.hold, n->hold);
        if (n->message && !(ev.detail = Ustring_strdup(n->message))) {
            Edr_Doc_releaseHold(ev.hold);
            return;
        }
    }
    Pal_Mutex_lock(&inbox->mutex);
    App_InboxEvent *grown =
        (App_InboxEvent *)Pal_Mem_realloc(inbox->events, (size_t)(inbox->count + 1) * sizeof(App_InboxEvent));
    if (grown) {
        inbox->events = grown;
        inbox->events[inbox->count++] = ev;
    }
    Pal_Mutex_unlock(&inbox->mutex);
    if (!grown) { /* out of memory drops the event */
        Edr_Doc_releaseHold(ev.hold);
        Pal_Mem_free(ev.detail);
        Edr_Url_destroy(ev.url);
        Event_destroy(ev.request);
        Edr_LinkTarget target;
        memcpy(&target, ev.target, sizeof target);
        Edr_LinkTarget_release(&target);
        return;
    }
    App_wake(inbox->ctx);
}

void releaseEvent(App_InboxEvent *ev)
{
    Edr_Doc_releaseHold(ev->hold);
    Pal_Mem_free(ev->detail);
    Edr_Url_destroy(ev->url);
    if (ev->request)
        Event_destroy(ev->request); /* the asking thread goes on with the answer in its cell */
    Edr_LinkTarget target;
    memcpy(&target, ev->target, sizeof target);
    Edr_LinkTarget_release(&target);
}

bool isCurrent(AppContext *ctx, Edr_Doc *doc) { return ctx->documents && doc && ctx->documents->doc == doc; }

// Whether the document is the one the view shows or a frame inside it.
bool isShown(AppContext *ctx, Edr_Doc *doc)
{
    if (!doc || !ctx->documents || !ctx->documents->doc)
        return false;
    if (isCurrent(ctx, doc))
        return true;
    Edr_Doc *d = Edr_Doc_getParent(doc);
    while (d && !isCurrent(ctx, d)) {
        Edr_Doc *up = Edr_Doc_getParent(d);
        Edr_Doc_release(d);
        d = up;
    }
    Edr_Doc_release(d);
    return d != nullptr;
}

void App_loadResult(AppContext *ctx, App_InboxEvent *ev)
{
    bool current = isCurrent(ctx, ev->hold);
    DocList *list = ctx->documents;
    if (ev->kind != 5 && !current) {
        // A page loading behind the current one keeps its failure for when it is shown.
        if (list && (ev->kind < 6 || ev->kind == 8))
            DocList_noteLoad(list, ev->hold, 32, 1);
        return;
    }
    if (ev->kind < 6 || ev->kind == 8)
        LoadList_setState(ev->hold, LOAD_COMPLETE, &list->loads, ctx->engine);
    if (current && (ev->kind < 6 || ev->kind == 8)) {
        list->loadState = 32;
        list->failed = 1;
    }
    ctx->navigationPending = 0;
    // The document the command line named was not shown: the program says so in its status too.
    if (current && list && ctx->startSerial && list->docSerial == ctx->startSerial &&
        (ev->kind < 6 || ev->kind == 8)) {
        ctx->startSerial = 0;
        ctx->exitStatus = APP_EXIT_NOT_SHOWN;
    }
    if ((ev->kind != 0 && ev->kind != 4) || current) {
        App_showLoadErrorFor(ctx, ev->kind, ev->code, ev->detail, current && list ? list->url : nullptr);
        if (ctx->docView)
            UiDocView_refresh(ctx->docView);
    }
    if (ev->kind == 0 && current) {
        App_Display_dropFocus(ctx);
        DocList_closeCurrent(list);
    }
}

void App_documentNotification(AppContext *ctx, App_InboxEvent *ev)
{
    DocList *list = ctx->documents;
    bool current = isCurrent(ctx, ev->hold);
    // The running loads follow the stages the document reports.
    int32_t state = 0;
    if (!current && ev->hold) {
        // A page loading behind the current one: its entry follows, nothing is shown.
        if (ev->kind == EDR_NOTE_LOAD_FINISHED || ev->kind == EDR_NOTE_PASS_ENDED)
            DocList_noteLoad(list, ev->hold, 2, 0);
        else if (ev->kind == EDR_NOTE_IDLE || ev->kind == EDR_NOTE_IDLE_AFTER_RESULT)
            DocList_noteLoad(list, ev->hold, 32, 0);
    }
    switch (ev->kind) {
    case EDR_NOTE_LOAD_FINISHED:
        LoadList_setState(ev->hold, 2, &list->loads, ctx->engine);
        break;
    case EDR_NOTE_PASS_ENDED:
        if (LoadList_getState(ev->hold, &state, &list->loads) && (state & ~LOAD_BUSY) == LOAD_STARTED)
            LoadList_setState(ev->hold, 2, &list->loads, ctx->engine);
        break;
    case EDR_NOTE_IDLE:
    case EDR_NOTE_IDLE_AFTER_RESULT:
        LoadList_setState(ev->hold, 4, &list->loads, ctx->engine);
        break;
    case 20: LoadList_setState(ev->hold, LOAD_NOTICE, &list->loads, ctx->engine); break;
    case 21: LoadList_setState(ev->hold, LOAD_BUSY, &list->loads, ctx->engine); break;
    case 22: LoadList_setState(ev->hold, LOAD_BUSY_CLEAR, &list->loads, ctx->engine); break;
    default: break;
    }
    // A new page's first pass fits it to the view (its own fit, or the one the user chose); a
    // finished layout of the page shown (or of a frame in it) fits it again as the user last
    // asked; a finished pass marks the reflow done.
    const bool first = ev->kind == EDR_NOTE_PASS_ENDED && current && ctx->mode == APP_MODE_DOCUMENT &&
                       ctx->docControls && list->fittedSerial != list->docSerial;
    if (first)
        list->fittedSerial = list->docSerial;
    if ((ev->kind == EDR_NOTE_PASS_ENDED || ev->kind == EDR_NOTE_IDLE) && ctx->docControls &&
        isShown(ctx, ev->hold))
        DocControls_layoutDone(ctx->docControls, ev->kind, first);
    // A place the page was opened at may have a box now (or, the load over, never will), and a
    // view it comes back to may be within reach.
    if (current && (ev->kind == EDR_NOTE_PASS_ENDED || ev->kind == EDR_NOTE_IDLE ||
                    ev->kind == EDR_NOTE_IDLE_AFTER_RESULT)) {
        list->fragmentLook = 1;
        list->viewLook = 1;
    }
    switch (ev->kind) {
    case EDR_NOTE_LOAD_FINISHED:
        if (current)
            list->loadState = 2;
        break;
    case EDR_NOTE_PASS_ENDED:
        if (current && list->loadState == 1)
            list->loadState = 2;
        if (current)
            App_Display_pageChanged(ctx, list->doc);
        break;
    case EDR_NOTE_IDLE:
    case EDR_NOTE_IDLE_AFTER_RESULT:
        if (current && !list->failed) {
            list->loadState = 32;
            ctx->navigationPending = 0;
            if (!list->visitRecorded) {
                list->visitRecorded = 1;
                App_recordVisit(ctx);
            }
        }
        if (ev->kind == EDR_NOTE_IDLE) {
            char16_t *title = nullptr;
            if (current && Edr_Doc_getTitle(list->doc, &title) == 0 && title) {
                App_callHost(ctx, APP_HOST_TITLE, title);
                Pal_Mem_free(title);
            }
        }
        break;
    case EDR_NOTE_DOC_RESET:
        // The page that replaced it may load now; one that cannot start is a failed open.
        if (DocList_documentFreed(list, ev->hold)) {
            ctx->navigationPending = 0;
            App_showTextOrMemory(ctx, 0, 3);
        }
        App_callHost(ctx, APP_HOST_DOC_FREED, nullptr);
        break;
    case 27:
    case 28: {
        int word = ev->kind == 27;
        App_callHost(ctx, APP_HOST_TEXT_INPUT, &word);
        break;
    }
    default:
        break;
    }
}

void navigationRequest(AppContext *ctx, App_InboxEvent *ev)
{
    // Other requests the engine makes for itself (redirections) and those marked as handled (bit 3)
    // are not the user's; a request from a page no longer shown is stale.
    if (ev->flags & (8 | EDR_NAV_FLAG_INTERNAL))
        return;
    static const intptr_t kOwnFrame[4] = {0, 0, 0, 0};
    const bool ownFrame = memcmp(ev->target, kOwnFrame, sizeof kOwnFrame) == 0;
    if (ev->hold && !isCurrent(ctx, ev->hold) && !isShown(ctx, ev->hold))
        return;
    Url *url = ev->url;
    ev->url = nullptr;
    // A page shown in a frame, or a request naming a frame: it may load into a frame of the page.
    if (ev->hold && (!isCurrent(ctx, ev->hold) || !ownFrame)) {
        App_navigateFrom(ctx, ev->hold, ev->target, url, ev->flags);
        return;
    }
    App_navigate(ctx, url, ev->flags);
}

} // namespace

int App_EventInbox_create(AppContext *ctx, App_EventInbox **out)
{
    if (!out)
        return APP_ERR_NULL;
    *out = nullptr;
    App_EventInbox *inbox = (App_EventInbox *)Pal_Mem_calloc(1, sizeof(App_EventInbox));
    if (!inbox)
        return 1;
    inbox->ctx = ctx;
    int rc = Pal_Mutex_init(ctx ? ctx->engine : nullptr, &inbox->mutex);
    if (rc) {
        Pal_Mem_free(inbox);
        return rc;
    }
    for (int type : kTypes) {
        rc = ctx && ctx->engine ? Engine_addEventHandler(ctx->engine, type, App_onEngineEvent, inbox) : 0;
        if (rc)
            break;
    }
    *out = inbox;
    if (rc)
        App_EventInbox_destroy(ctx, out);
    return rc;
}

void App_EventInbox_destroy(AppContext *ctx, App_EventInbox **pinbox)
{
    App_EventInbox *inbox = pinbox ? *pinbox : nullptr;
    if (!inbox)
        return;
    for (int type : kTypes)
        if (ctx && ctx->engine)
            Engine_removeEventHandler(ctx->engine, type, App_onEngineEvent, inbox);
    for (int i = 0; i < inbox->count; i++)
        releaseEvent(&inbox->events[i]);
    Pal_Mem_free(inbox->events);
    Pal_Mutex_destroy(&inbox->mutex);
    Pal_Mem_free(inbox);
    *pinbox = nullptr;
}

int App_EventInbox_drain(App_EventInbox *inbox)
{
    if (!inbox)
        return 0;
    AppContext *ctx = inbox->ctx;
    int rc = 0;
    for (;;) {
        Pal_Mutex_lock(&inbox->mutex);
        if (inbox->count == 0) {
            Pal_Mutex_unlock(&inbox->mutex);
            return rc;
        }
        App_InboxEvent ev = inbox->events[0];
        memmove(inbox->events, inbox->events + 1, (size_t)(inbox->count - 1) * sizeof(App_InboxEvent));
        inbox->count--;
        Pal_Mutex_unlock(&inbox->mutex);
        if (ev.type == EVENT_TYPE_LOAD)
            App_loadResult(ctx, &ev);
        else if (ev.type == EVENT_TYPE_DOC)
            App_documentNotification(ctx, &ev);
        else if (ev.type == EDR_NAVIGATE_EVENT_TYPE)
            navigationRequest(ctx, &ev);
        else if (ev.type == EVENT_TYPE_REQUEST && ev.request)
            App_answerQuestion(ctx, (Event_Request *)ev.request->payload);
        else if (ev.type == 2) {
            // The first failed host request is the drain's result; the rest are still handled.
            int err = App_hostRequest(ctx, ev.kind, ev.hold, ev.words);
            if (!rc)
                rc = err;
        }
        if (ctx->docView)
            UiDocView_refresh(ctx->docView);
        // Each place is read when its turn comes: a listener may remove another (a control it
        // destroys), which must then not be called with its freed record.
        for (int i = 0; i < APP_DOC_LISTENERS; i++) {
            const App_DocListener l = ctx->docListeners[i];
            if (l.fn)
                l.fn(l.arg, &ev);
        }
        releaseEvent(&ev);
    }
}

int App_isQuestionKind(int kind)
{
    return kind == EDR_QUESTION_REFERRER || kind == APP_QUESTION_REDIRECT || kind == EDR_QUESTION_INSECURE;
}

int App_askYesNo(AppContext *ctx, int titleId, char16_t *text)
{
    PromptRequest m;
    memset(&m, 0, sizeof m);
    m.kind = 1;
    m.title = App_getText(titleId);
    m.text = text;
    m.answer = 1;
    App_callHost(ctx, APP_HOST_MESSAGE, &m);
    Pal_Mem_free(m.title);
    Pal_Mem_free(text);
    return m.answer == 1;
}

int App_answerQuestion(AppContext *ctx, Event_Request *r)
{
    if (!r || !r->result || !App_isQuestionKind((int)r->kind))
        return 0;
    // The question, then the addresses it is about, one to a line: the referrer question names
    // the page and the address asked for, the redirection question where it goes from and to,
    // and the insecure-transition question the secure page.
    int id = APP_TEXT_ASK_INSECURE;
    int lines = 1;
    if (r->kind == EDR_QUESTION_REFERRER) {
        id = APP_TEXT_ASK_REFERRER;
        lines = 2;
    } else if (r->kind == APP_QUESTION_REDIRECT) {
        id = r->word[2] ? APP_TEXT_ASK_REDIRECT_INSECURE : APP_TEXT_ASK_REDIRECT;
        lines = 2;
    }
    char16_t *text = App_getText(id);
    for (int i = 0; i < lines && text; i++) {
        const char *address = (const char *)r->word[i];
        if (!address)
            continue;
        char16_t *wide = Ustring_fromAscii(address);
        text = Ustring_appendAscii(text, "\n");
        text = text && wide ? Ustring_append(text, wide) : text;
        Pal_Mem_free(wide);
    }
    // Without the text the user cannot be asked: the answer is no.
    *r->result = 0;
    if (!text)
        return 1;
    *r->result = App_askYesNo(ctx, 0, text) ? 1 : 0;
    return 1;
}

namespace {

struct ShowInputCall {
    AppContext *ctx;
    Edr_DocNote request;
};

// Runs from the call queue: the shell answers callback 8 by showing the input keyboard, and the
// application thread waits for it there rather than inside the event drain.
void showInputCall(void *arg)
{
    ShowInputCall *call = (ShowInputCall *)arg;
    App_callHost(call->ctx, APP_HOST_SHOW_KEYBOARD, &call->request);
    Pal_Mem_free(call);
}

} // namespace

int App_hostRequest(AppContext *ctx, int code, Edr_Doc *doc, const intptr_t words[2])
{
    if (!ctx)
        return APP_ERR_NULL;
    static const intptr_t kNone[2] = {0, 0};
    if (!words)
        words = kNone;
    intptr_t two[2] = {words[0], words[1]};
    switch (code) {
    case APP_HOST_SHOW_INPUT_REQUEST: {
        ShowInputCall *call = (ShowInputCall *)Pal_Mem_calloc(1, sizeof *call);
        if (!call)
            return 1;
        call->ctx = ctx;
        call->request.kind = code;
        call->request.doc = doc; /* no hold: the copy is the host's to read during the call only */
        call->request.extra = words[0];
        call->request.word = words[1];
        if (!ctx->callQueue) {
            showInputCall(call);
            return 0;
        }
        int rc = App_CallQueue_push(ctx->callQueue, showInputCall, call);
        if (rc)
            Pal_Mem_free(call);
        return rc;
    }
    case APP_HOST_HIDE_INPUT_REQUEST:
        App_callHost(ctx, APP_HOST_HIDE_KEYBOARD, two);
        return 0;
    case APP_HOST_HOLD_REQUEST: {
        // A reference taken and given back: the document lives at least until here.
        Edr_Doc *hold = nullptr;
        if (doc)
            Edr_Doc_hold(&hold, doc);
        Edr_Doc_releaseHold(hold);
        return 0;
    }
    case 10:
        App_callHost(ctx, APP_HOST_ENGINE_REQUEST_10, two);
        return 0;
    case 11:
        App_callHost(ctx, APP_HOST_ENGINE_REQUEST_11, two);
        return 0;
    default:
        return 0;
    }
}

int App_loadErrorText(int kind, int code)
{
    switch (kind) {
    case 0:
    case 1: return 6;
    case 2:
    case 3: return code == 780 ? 98 : 3;
    case 4: return 4;
    case 8: return 5;
    case 5: return -1;
    default: return 7;
    }
}

void App_showLoadError(AppContext *ctx, int kind, int code, const char16_t *detail)
{
    App_showLoadErrorFor(ctx, kind, code, detail, nullptr);
}

void App_showLoadErrorFor(AppContext *ctx, int kind, int code, const char16_t *detail, const Url *url)
{
    int verbose = ctx->settingsStore ? Config_getInt(ctx->engine, ctx->settingsStore, nullptr, u"DisplayVerboseErrors", 0) : 0;
    int id = App_loadErrorText(kind, code);
    char16_t *name = url ? App_documentName(ctx, url) : nullptr;
    // A PDF whose cross-reference table is a stream is refused as the reader stands; the user is
    // told that this kind of PDF is not supported rather than that the file is damaged.
    if (id >= 0 && name && url && url->scheme && url->scheme == URL_SCHEME_FILE) {
        const std::string path = App_toUtf8(name);
        if (id != 98 && App_pdfHasXrefStream(path.c_str()))
            id = APP_TEXT_PDF_XREF_STREAM;
        // The loader says the same for every file it cannot open: one that is there was refused
        // (no read permission, a socket or device in its place), not missing.
        struct stat st;
        if (id == 98 && stat(path.c_str(), &st) == 0)
            id = APP_TEXT_FILE_UNREADABLE;
    }
    char16_t *text = id < 0 ? nullptr : App_getText(id);
    // The message names the document on the screen and on standard error.
    if (name) {
        const std::string said = text ? App_toUtf8(text) : std::string("The document could not be shown.");
        fprintf(stderr, "docviewer: %s: %s\n", App_toUtf8(name).c_str(), said.c_str());
    }
    if (id < 0) {
        Pal_Mem_free(name);
        Pal_Mem_free(text);
        App_showError(ctx, 1);
        return;
    }
    if (name && text) {
        const char16_t *base = name;
        for (const char16_t *p = name; *p; p++)
            if (*p == '/')
                base = p + 1;
        text = Ustring_appendAscii(text, "\n");
        text = text ? Ustring_append(text, *base ? base : name) : nullptr;
    }
    Pal_Mem_free(name);
    if (verbose && detail && text) {
        text = Ustring_appendAscii(text, "\n");
        text = text ? Ustring_append(text, detail) : nullptr;
    }
    App_showMessage(ctx, text);
    Pal_Mem_free(text);
    if (detail && ctx->settingsStore)
        Config_setString(ctx->engine, ctx->settingsStore, nullptr, u"ErrorMsgInternal", detail, 1);
}

int App_addDocListener(AppContext *ctx, App_DocListenerFn fn, void *arg)
{
    if (!ctx || !fn)
        return APP_ERR_NULL;
    for (App_DocListener &l : ctx->docListeners)
        if (!l.fn) {
            l.fn = fn;
            l.arg = arg;
            return 0;
        }
    return 1;
}

void App_removeDocListener(AppContext *ctx, App_DocListenerFn fn, void *arg)
{
    if (!ctx)
        return;
    for (App_DocListener &l : ctx->docListeners)
        if (l.fn == fn && l.arg == arg)
            l = App_DocListener{nullptr, nullptr};
}
