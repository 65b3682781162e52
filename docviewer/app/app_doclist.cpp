// The open document. Opening a page replaces the current document; the new page is only loaded
// once the engine has given back the memory of the one it replaces (the phone has little to spare
// for two pages at once), so the list holds each closed document until its freed notice comes.
#include "app_internal.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_docview.h"

#include "doc_hooks.h"
#include "edr_doc.h"
#include "edr_progress.h"
#include "edr_url.h"
#include "engine.h"
#include "frameitem.h"
#include "linktarget.h"
#include "pal_mem.h"
#include "url.h"
#include "urlstream.h"
#include "ustring.h"

#include <cstring>

namespace {
// The load options every document agent reads (the record the HTML agent defines): the first
// word is its own destroy routine. The phone's window is a few centimetres wide, so pages keep
// narrow side margins instead of the agents' printed-page defaults (1.25 inches a side would
// leave a text file half of a 240-pixel screen).
struct LoadOptions {
    Edr_SelfDestroyFn destroy;
    intptr_t unused;
    int32_t marginX, marginY; /* 1/65536 inch; negative: the agent's own */
    int32_t width, height;    /* 0: the agent's own */
};
enum {
    SCREEN_MARGIN = 4096, /* 1/16 inch */
    FRAME_MARGIN_X = 6144, /* a frame's page: 6.75 by 11.25 points, as the page's own frames have */
    FRAME_MARGIN_Y = 10240
};

void destroyLoadOptions(void *self) { Pal_Mem_free(self); }

void *newLoadOptions()
{
    LoadOptions *o = (LoadOptions *)Pal_Mem_calloc(1, sizeof *o);
    if (!o)
        return nullptr;
    o->destroy = destroyLoadOptions;
    o->marginX = SCREEN_MARGIN;
    o->marginY = SCREEN_MARGIN;
    return o;
}
} // namespace


DocList *DocList_create(Engine_Context *engine)
{
    DocList *l = (DocList *)Pal_Mem_calloc(1, sizeof(DocList));
    if (l) {
        l->engine = engine;
        l->frameDrawn = -1; /* no frame drawn yet: nothing is held back */
    }
    return l;
}

int DocList_count(DocList *l) { return l ? l->length : 0; }

namespace {

// The document shown first changed (another took its place, or none is left): the notification
// for whoever follows the list's front document.
enum { NOTE_FRONT_CHANGED = 19 };

// The front entry's words between the list's fields and its slot.
void storeFront(DocList *l)
{
    if (l->length == 0)
        return;
    DocEntry &e = l->entries[0];
    e.doc = l->doc;
    e.serial = l->docSerial;
    e.url = l->url;
    e.loadState = l->loadState;
    e.failed = l->failed;
    e.visitRecorded = l->visitRecorded;
}

void loadFront(DocList *l)
{
    DocEntry none{};
    const DocEntry &e = l->length ? l->entries[0] : none;
    l->doc = e.doc;
    l->docSerial = e.serial;
    l->url = e.url;
    l->loadState = e.loadState;
    l->failed = e.failed;
    l->visitRecorded = e.visitRecorded;
}

// Closes the entry's document; the list keeps a hold on it until the engine has let it go.
// The entry is left empty in its slot.
void closeEntry(DocList *l, DocEntry &e)
{
    if (!e.doc)
        return;
    Edr_Doc_releaseHold(l->closing);
    l->closing = nullptr;
    Edr_Doc_hold(&l->closing, e.doc);
    // The host's hook hears of the close while the document is still whole (and, for the front
    // entry, still the current one).
    Doc_notifyHostClosing(e.doc);
    Edr_ProgressList_remove(l->progress, e.doc);
    LoadList_remove(e.doc, &l->loads, l->engine);
    Engine_releaseDocument(e.doc);
    e.doc = nullptr;
    e.serial = 0;
    Edr_Url_destroy(e.url);
    e.url = nullptr;
    e.loadState = 0;
    e.failed = 0;
    e.visitRecorded = 0;
    e.page = 0;
    e.zoom = 0;
}

// The entry no longer waits: its hold and the URL it would have loaded go.
void stopWaiting(DocEntry &e)
{
    Edr_Doc_releaseHold(e.waitFor);
    e.waitFor = nullptr;
    Edr_Url_destroy(e.pending);
    e.pending = nullptr;
}

void removeSlot(DocList *l, int index)
{
    memmove(l->entries + index, l->entries + index + 1, (size_t)(l->length - index - 1) * sizeof(DocEntry));
    l->length--;
    if (l->length == 0) {
        Pal_Mem_free(l->entries);
        l->entries = nullptr;
    }
}

bool inList(const DocList *l, int index) { return l && index >= 0 && index < l->length; }

// The running loads are the front's, as the controls show the front's: only the document's load
// (none for null) is tracked, from its start.
void trackLoad(DocList *l, Edr_Doc *doc)
{
    LoadList_removeAll(&l->loads, l->engine);
    LoadNode *node = nullptr;
    if (doc && LoadList_add(&node, doc, l->engine) == 0) {
        LoadList_append(node, &l->loads);
        LoadList_setState(doc, LOAD_STARTED, &l->loads, l->engine);
    }
}

// A page that comes to the front still loading is tracked again, so the controls offer to stop it.
void trackFront(DocList *l) { trackLoad(l, l->loadState != 32 ? l->doc : nullptr); }

// Makes the entry's document and starts its load; the entry keeps the URL's copy. Only the
// front entry's load is tracked as running.
int DocList_fill(DocList *l, DocEntry &e, Url *url, bool front)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    Engine_createDocument(l->engine, &doc, &root);
    if (!doc) {
        Edr_Url_destroy(url);
        return 1;
    }
    // Untracked when the tracker cannot be made: the page still loads.
    if (l->progress)
        Edr_ProgressList_add(l->progress, doc);
    if (front)
        trackLoad(l, doc);
    e.url = Edr_Url_copy(url);
    e.doc = doc;
    e.serial = ++l->lastSerial;
    e.loadState = 1;
    e.failed = 0;
    e.visitRecorded = 0;
    e.page = 0;
    e.zoom = 0;
    if (e.waitFor) {
        e.pending = url;
        return 0;
    }
    // The load job takes the URL over.
    int rc = Engine_loadDocument(l->engine, doc, root, url, newLoadOptions());
    if (rc)
        closeEntry(l, e);
    return rc;
}

} // namespace

int DocList_indexOf(DocList *l, const Edr_Doc *doc)
{
    if (!l || !doc)
        return -1;
    if (l->length && l->doc == doc)
        return 0;
    for (int i = 1; i < l->length; i++)
        if (l->entries[i].doc == doc)
            return i;
    return -1;
}

Edr_Doc *DocList_document(DocList *l, int index)
{
    if (!inList(l, index))
        return nullptr;
    return index == 0 ? l->doc : l->entries[index].doc;
}

char16_t *DocList_title(DocList *l, int index)
{
    if (!inList(l, index))
        return nullptr;
    Edr_Doc *doc = DocList_document(l, index);
    char16_t *title = nullptr;
    if (doc && Edr_Doc_getTitle(doc, &title) == 0 && title && title[0])
        return title;
    Pal_Mem_free(title);
    Url *url = index == 0 ? l->url : l->entries[index].url;
    return url ? Edr_Url_toText(url) : nullptr;
}

void DocList_saveFrontView(DocList *l, int32_t page, int32_t zoom)
{
    if (!l || l->length == 0)
        return;
    l->entries[0].page = page;
    l->entries[0].zoom = zoom;
}

int DocList_savedView(DocList *l, int index, int32_t *page, int32_t *zoom)
{
    if (!inList(l, index))
        return APP_ERR_NO_ENTRY;
    if (page)
        *page = l->entries[index].page;
    if (zoom)
        *zoom = l->entries[index].zoom;
    return 0;
}

void DocList_noteLoad(DocList *l, const Edr_Doc *doc, int state, int failed)
{
    const int i = DocList_indexOf(l, doc);
    if (i < 0)
        return;
    int &loadState = i == 0 ? l->loadState : l->entries[i].loadState;
    int &entryFailed = i == 0 ? l->failed : l->entries[i].failed;
    if (failed)
        entryFailed = 1;
    // A laid-out page does not take a finished load back.
    if (state == 32 || (state == 2 && loadState == 1))
        loadState = state;
}

int DocList_documentFreed(DocList *l, const Edr_Doc *doc)
{
    if (!l || !doc)
        return 0;
    if (l->closing == doc) {
        Edr_Doc_releaseHold(l->closing);
        l->closing = nullptr;
    }
    int frontFailed = 0;
    for (int i = 0; i < l->length; i++) {
        DocEntry &e = l->entries[i];
        if (e.waitFor != doc)
            continue;
        Url *url = e.pending;
        e.pending = nullptr;
        stopWaiting(e);
        Edr_Doc *mine = DocList_document(l, i);
        if (!url || !mine)
            continue;
        if (Engine_loadDocument(l->engine, mine, Edr_Doc_getRoot(mine), url, newLoadOptions()) == 0)
            continue;
        // Shown as a failed load: the entry stays, so the user sees the message on its page.
        frontFailed |= i == 0;
        DocList_noteLoad(l, mine, 32, 1);
        LoadList_setState(mine, LOAD_COMPLETE, &l->loads, l->engine);
    }
    return frontFailed;
}

void DocList_dropPending(DocList *l)
{
    for (int i = 0; l && i < l->length; i++) {
        DocEntry &e = l->entries[i];
        if (!e.pending)
            continue;
        Edr_Url_destroy(e.pending);
        e.pending = nullptr;
        // Its load will never start, so it counts as complete, as a stopped load does; an entry
        // behind the front would otherwise show as loading for ever once it comes to the front.
        (i == 0 ? l->loadState : e.loadState) = 32;
    }
}

int DocList_replace(DocList *l, int *index, Url *url)
{
    if (!l || !index || !url || *index < -1 || *index >= l->length) {
        const bool missing = !l || !index || !url;
        Edr_Url_destroy(url);
        return missing ? APP_ERR_NULL : APP_ERR_NO_ENTRY;
    }
    storeFront(l);
    const bool atFront = *index <= 0;
    int rc;
    if (*index == -1) {
        DocEntry *grown = (DocEntry *)Pal_Mem_realloc(l->entries, (size_t)(l->length + 1) * sizeof(DocEntry));
        if (!grown) {
            Edr_Url_destroy(url);
            return 1;
        }
        l->entries = grown;
        // The new entry goes in front at once: the others keep their order behind it.
        memmove(l->entries + 1, l->entries, (size_t)l->length * sizeof(DocEntry));
        memset(&l->entries[0], 0, sizeof(DocEntry));
        l->length++;
        // The document closed last is still being given back: the new page waits for it.
        l->entries[0].waitFor = l->closing;
        l->closing = nullptr;
        rc = DocList_fill(l, l->entries[0], url, true);
        if (rc) {
            stopWaiting(l->entries[0]);
            removeSlot(l, 0);
            *index = -1;
        } else {
            *index = 0;
        }
    } else {
        DocEntry &e = l->entries[*index];
        // The entry waits for the document it shows. One still waiting keeps waiting for the
        // older document: the page it replaces never started loading.
        if (e.waitFor) {
            Edr_Url_destroy(e.pending);
            e.pending = nullptr;
        } else if (e.doc) {
            Edr_Doc_hold(&e.waitFor, e.doc);
        }
        closeEntry(l, e);
        rc = DocList_fill(l, e, url, *index == 0);
        if (rc) { /* an entry without a document is no entry */
            stopWaiting(e);
            removeSlot(l, *index);
            *index = -1;
        }
    }
    loadFront(l);
    // A new front that could not start gives the front back to the page it had.
    if (rc && atFront)
        trackFront(l);
    Edr_postDocNote(l->engine, NOTE_FRONT_CHANGED, l->doc, 0);
    return rc;
}

int DocList_moveToFront(DocList *l, int index)
{
    if (!inList(l, index))
        return APP_ERR_NO_ENTRY;
    if (index == 0)
        return 0;
    storeFront(l);
    DocEntry moved = l->entries[index];
    memmove(l->entries + 1, l->entries, (size_t)index * sizeof(DocEntry));
    l->entries[0] = moved;
    loadFront(l);
    trackFront(l);
    Edr_postDocNote(l->engine, NOTE_FRONT_CHANGED, l->doc, 0);
    return 0;
}

void DocList_close(DocList *l, int index)
{
    if (!inList(l, index))
        return;
    storeFront(l);
    DocEntry &e = l->entries[index];
    closeEntry(l, e);
    // A page that never loaded is small; the one it waited for is what the next page waits for.
    if (e.waitFor) {
        Edr_Doc_releaseHold(l->closing);
        l->closing = e.waitFor;
        e.waitFor = nullptr;
    }
    stopWaiting(e);
    removeSlot(l, index);
    loadFront(l);
    // Closing the only document empties the list; the front changed all the same.
    if (index == 0) {
        trackFront(l);
        Edr_postDocNote(l->engine, NOTE_FRONT_CHANGED, l->doc, 0);
    }
}

void DocList_closeCurrent(DocList *l) { DocList_close(l, 0); }

void DocList_destroy(DocList *l)
{
    if (!l)
        return;
    LoadList_freeAll(&l->loads, l->engine);
    storeFront(l);
    for (int i = 0; i < l->length; i++) {
        closeEntry(l, l->entries[i]);
        stopWaiting(l->entries[i]);
    }
    Pal_Mem_free(l->entries);
    Edr_Doc_releaseHold(l->closing);
    Pal_Mem_free(l);
}

int DocList_openInCurrent(DocList *l, Edr_Doc *doc, Url *url, Edr_Doc **out)
{
    if (out)
        *out = nullptr;
    if (!l || !doc || !url) {
        Edr_Url_destroy(url);
        return APP_ERR_NULL;
    }
    // A record whose load has begun cannot be loaded again: the page takes a new record in the
    // same entry, shown where the old one was.
    int index = DocList_indexOf(l, doc);
    if (index < 0) {
        Edr_Url_destroy(url);
        return APP_ERR_NO_ENTRY;
    }
    const int rc = DocList_replace(l, &index, url);
    if (!rc && out)
        *out = DocList_document(l, index);
    return rc;
}

int DocList_openInFrame(DocList *l, Edr_Doc *parent, Edr_Node *frame, Url *url, int32_t width)
{
    if (!l || !parent || !frame || !url) {
        Edr_Url_destroy(url);
        return APP_ERR_NULL;
    }
    // A frame's page whose load has begun cannot be loaded again: the frame takes a new document,
    // with the page's own address as its base until its load gives it one (as the page's own
    // frames start), laid out as wide as the page it replaces and with a frame page's margins.
    Edr_Doc *sub = nullptr;
    Edr_Node *root = nullptr;
    int rc = Edr_Doc_create(l->engine, &sub, &root);
    Url *own = nullptr;
    if (!rc && !Edr_Doc_getUrl(parent, &own) && own) {
        rc = Edr_Doc_setUrl(sub, own);
        Url_destroy(own);
    }
    LoadOptions *o = !rc ? (LoadOptions *)newLoadOptions() : nullptr;
    if (!rc && !o)
        rc = 1;
    if (!rc)
        rc = Edr_Obj_setFrameDocument(l->engine, parent, frame, sub, 0, 0);
    if (!rc) {
        o->marginX = FRAME_MARGIN_X;
        o->marginY = FRAME_MARGIN_Y;
        o->width = width > 0 ? width : 0;
        rc = Engine_loadDocument(l->engine, sub, root, url, o);
        o = nullptr;
        url = nullptr;
    }
    if (o)
        o->destroy(o);
    Edr_Url_destroy(url);
    Edr_Doc_release(sub);
    return rc;
}

int DocList_open(DocList *l, Url *url)
{
    int index = l && l->length ? 0 : -1;
    return DocList_replace(l, &index, url);
}

namespace {

// What the current document shows stays with its entry while another is in front.
void saveShownView(AppContext *ctx)
{
    if (ctx->documents && ctx->documents->doc)
        DocList_saveFrontView(ctx->documents, App_Display_currentPage(ctx), App_Display_scale(ctx));
}

// The front entry comes on the display as it was left: its page, then its scale.
void showFront(AppContext *ctx)
{
    DocList *l = ctx->documents;
    if (ctx->docView)
        UiDocView_reset(ctx->docView);
    ctx->frameDemand = 1;
    if (!l->doc)
        return;
    App_Display_show(ctx, l->doc);
    int32_t page = 0, zoom = 0;
    DocList_savedView(l, 0, &page, &zoom);
    if (page > 0)
        App_Display_goToPage(ctx, page);
    if (zoom > 0 && zoom != 0x10000)
        App_Display_zoomTo(ctx, zoom, 0, 0, 0);
    // A page shown before comes back as it was left, not at a first fit.
    if (zoom > 0)
        l->fittedSerial = l->docSerial;
    // A page that finished loading behind another is visited when it is first shown.
    if (l->loadState == 32 && !l->failed && !l->visitRecorded) {
        l->visitRecorded = 1;
        App_recordVisit(ctx);
    }
}

enum { TEXT_NOT_ALLOWED = 75 };

App_LoaderFlagsFn g_loaderFlags = Url_getLoaderFlags;

// A URL that needs a loader with a connection is opened only when the shell allows it (host
// callback 10, whose allow word it clears to refuse).
bool shellAllows(AppContext *ctx, Url *url)
{
    if (!g_loaderFlags(ctx->engine, url))
        return true;
    App_LoaderRequest r{};
    r.url = url;
    r.allow = 1;
    App_callHost(ctx, APP_HOST_LOADER_FLAGS, &r);
    if (App_isStopping(ctx))
        return false;
    if (!r.allow) {
        char16_t *text = App_getText(TEXT_NOT_ALLOWED);
        App_showMessage(ctx, text);
        Pal_Mem_free(text);
        return false;
    }
    return true;
}

int openInEntry(AppContext *ctx, Url *url, int index)
{
    if (!ctx || !url || !ctx->documents) {
        Edr_Url_destroy(url);
        return APP_ERR_NULL;
    }
    App_callHost(ctx, APP_HOST_NAVIGATING, nullptr);
    ctx->navigationNotice = 1;
    if (!shellAllows(ctx, url)) {
        Edr_Url_destroy(url);
        return APP_ERR_NOT_ALLOWED;
    }
    // Leaving the page shown for another one: where the user was on it goes with its history
    // entry, whoever asked for the new page (a link, the trail, the lists, the explorer).
    DocList *shown = ctx->documents;
    if (shown->url && Url_compare(shown->url, url, URL_SCHEME | URL_HOST | URL_PATH | URL_QUERY) != 0) {
        // A page is visited once its load settles; one left after it showed but before that (a
        // link tapped as soon as the page appeared) would never be, as its settling then concerns
        // a page no longer shown: the history would miss it and the back button would have
        // nowhere to go. It is visited as it is left.
        if (shown->doc && shown->loadState == 2 && !shown->failed && !shown->visitRecorded) {
            shown->visitRecorded = 1;
            App_recordVisit(ctx);
        }
        App_recordView(ctx);
    }
    App_Display_dropFocus(ctx);
    if (index < 0)
        saveShownView(ctx);
    DocList *l = ctx->documents;
    int rc = index == 0 && l->doc ? DocList_openInCurrent(l, l->doc, url, nullptr) : DocList_replace(l, &index, url);
    if (rc) {
        App_reportOpenFailure(ctx, rc);
        // A new entry that failed leaves the one before it in front.
        showFront(ctx);
        return rc;
    }
    App_Display_show(ctx, ctx->documents->doc);
    // A page opened at a place in it goes there once laid out (App_followFragment).
    l->fragmentSerial = l->url && l->url->fragment ? l->docSerial : 0;
    l->fragmentLook = 0;
    l->viewSerial = 0;
    ctx->navigationPending = 1;
    ctx->frameDemand = 1;
    ctx->lowMemoryReported = 0;
    if (ctx->docView)
        UiDocView_reset(ctx->docView);
    return 0;
}

} // namespace

static void showOpenFailure(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    const int code = ctx->openFailure;
    ctx->openFailure = 0;
    if (code)
        App_showTextOrMemory(ctx, code, 3);
}

void App_reportOpenFailure(AppContext *ctx, int code)
{
    // The message waits until the shell has shown it; on the shell's own thread that wait would
    // never end, so the application thread shows it.
    if (ctx->openFromShell && ctx->callQueue) {
        ctx->openFailure = code;
        App_CallQueue_push(ctx->callQueue, showOpenFailure, ctx);
        return;
    }
    App_showTextOrMemory(ctx, code, 3);
}

int App_navigateFrom(AppContext *ctx, Edr_Doc *source, const intptr_t target[4], Url *url, uint32_t flags)
{
    if (!ctx || !source || !target || !url || !ctx->documents) {
        Edr_Url_destroy(url);
        return APP_ERR_NULL;
    }
    // No target of its own: the asking page's frame (or the top-level view for the page itself).
    LinkTarget own;
    Target_clear(&own);
    const LinkTarget *t = reinterpret_cast<const LinkTarget *>(target);
    if (Target_isKind(t, TARGET_NONE)) {
        if (Target_fromSelf(source, &own))
            Target_init(&own);
        t = &own;
    }
    Edr_Doc *doc = nullptr;
    Edr_Node *element = nullptr;
    if (!Target_isKind(t, TARGET_FRAME) || Target_getDocAndNode(t, &doc, &element)) {
        Target_release(&own);
        return App_navigate(ctx, url, flags);
    }
    Target_release(&own);
    // Only a frame of the pages shown takes a page: one of a page gone from the view is left be.
    bool shown = doc == ctx->documents->doc;
    Edr_Doc *d = shown ? nullptr : Edr_Doc_getParent(doc);
    while (d && !shown) {
        shown = d == ctx->documents->doc;
        Edr_Doc *up = Edr_Doc_getParent(d);
        Edr_Doc_release(d);
        d = up;
    }
    Edr_Doc_release(d);
    Edr_readLock(doc);
    Edr_Node *frame = Edr_Node_findFrameChild(element);
    if (frame && Edr_Node_addRefUnlessDeleted(doc, frame))
        frame = nullptr;
    LayoutUnit width = 0, height = 0;
    if (frame)
        Layout_frameViewSize(frame, &width, &height);
    Edr_readUnlock(doc);
    int rc = APP_ERR_NULL;
    if (shown && frame) {
        rc = DocList_openInFrame(ctx->documents, doc, frame, url, width);
        url = nullptr;
        ctx->frameDemand = 1;
    }
    Edr_Url_destroy(url);
    Edr_Obj_release(doc, frame);
    Edr_Obj_release(doc, element);
    Edr_Doc_release(doc);
    return rc;
}

int App_openDocumentUrl(AppContext *ctx, Url *url)
{
    return openInEntry(ctx, url, ctx && ctx->documents && ctx->documents->length ? 0 : -1);
}

int App_openDocumentNew(AppContext *ctx, Url *url) { return openInEntry(ctx, url, -1); }

int App_showDocument(AppContext *ctx, int index)
{
    if (!ctx || !ctx->documents)
        return APP_ERR_NULL;
    DocList *l = ctx->documents;
    if (index < 0 || index >= l->length)
        return APP_ERR_NO_ENTRY;
    if (index == 0)
        return 0;
    App_Display_dropFocus(ctx);
    saveShownView(ctx);
    int rc = DocList_moveToFront(l, index);
    if (rc == 0) {
        ctx->navigationPending = l->loadState != 0 && l->loadState != 32;
        showFront(ctx);
    }
    return rc;
}

int App_closeDocumentAt(AppContext *ctx, int index)
{
    if (!ctx || !ctx->documents)
        return APP_ERR_NULL;
    DocList *l = ctx->documents;
    if (index < 0 || index >= l->length)
        return APP_ERR_NO_ENTRY;
    if (index > 0) {
        DocList_close(l, index);
        return 0;
    }
    App_Display_dropFocus(ctx);
    DocList_close(l, 0);
    ctx->navigationPending = l->loadState != 0 && l->loadState != 32;
    showFront(ctx);
    return 0;
}

int App_openDocument(AppContext *ctx, const char16_t *text)
{
    if (!ctx || !text)
        return APP_ERR_NULL;
    Url *url = Edr_Url_fromString(text);
    if (!url) {
        App_callHost(ctx, APP_HOST_NAVIGATING, nullptr);
        ctx->navigationNotice = 1;
        App_reportOpenFailure(ctx, 1);
        return 1;
    }
    return App_openDocumentUrl(ctx, url);
}

int App_isFragmentOf(const char16_t *a, const char16_t *b)
{
    if (!a || !b)
        return 0;
    size_t i = 0;
    while (a[i] && a[i] != '#' && a[i] == b[i])
        i++;
    return (a[i] == 0 || a[i] == '#') && b[i] == '#';
}

int App_navigate(AppContext *ctx, Url *url, uint32_t)
{
    if (!ctx || !url) {
        Edr_Url_destroy(url);
        return APP_ERR_NULL;
    }
    char16_t *current = App_currentUrlLocked(ctx);
    char16_t *wanted = Edr_Url_toText(url);
    const bool fragment = ctx->documents && ctx->documents->doc && App_isFragmentOf(current, wanted);
    Pal_Mem_free(current);
    Pal_Mem_free(wanted);
    if (fragment) {
        // A link within the page shown: the page stays and the view goes to the place. The page's
        // address becomes the one with the place, which the history records and the next link
        // within the page is compared with.
        App_callHost(ctx, APP_HOST_NAVIGATING, nullptr);
        ctx->navigationNotice = 1;
        DocList *l = ctx->documents;
        Edr_Url_destroy(l->url);
        l->url = url;
        l->entries[0].url = url;
        // A page still loading may not have laid the place out yet: it is owed until it has.
        l->fragmentSerial = !App_scrollToFragment(ctx) && l->loadState != 32 ? l->docSerial : 0;
        l->fragmentLook = 0;
        App_recordVisit(ctx);
        ctx->frameDemand = 1;
        return 0;
    }
    // Leaving the page for another one records where the user was on it (openInEntry).
    // A document's request (a followed link, a form, an archive's page) loads into the entry the
    // document is shown in and replaces no entry, so the user's choice to be asked before the
    // current document is replaced (the default settings have it) does not ask here.
    return App_openDocumentUrl(ctx, url);
}

void App_setLoaderFlagsQuery(App_LoaderFlagsFn fn) { g_loaderFlags = fn ? fn : Url_getLoaderFlags; }

int App_scrollToFragment(AppContext *ctx)
{
    DocList *l = ctx ? ctx->documents : nullptr;
    if (!l || !l->doc || !l->url || !l->url->fragment)
        return 0;
    // In document mode the view's controls move the view; elsewhere the display is asked itself.
    if (ctx->docControls)
        return DocControls_scrollToFragment(ctx->docControls, l->url->fragment);
    return App_Display_showAnchor(ctx, l->url->fragment);
}

void App_followFragment(AppContext *ctx)
{
    DocList *l = ctx ? ctx->documents : nullptr;
    if (!l || !l->fragmentSerial)
        return;
    // Owed by a page no longer in front: it keeps the view it had.
    if (!l->doc || l->fragmentSerial != l->docSerial) {
        l->fragmentSerial = 0;
        return;
    }
    // Looked for again only after a pass, and only once the page shows at its first fit's scale
    // and place: the fit moves the page to its own top, and the place is measured at that scale.
    // The first pass's notice can come while the display is still placing the new page, and the
    // fit then waits for a later tick: a place gone to meanwhile would be undone by that fit.
    if (!l->fragmentLook ||
        (ctx->mode == APP_MODE_DOCUMENT && ctx->docControls &&
         (l->fittedSerial != l->docSerial || ctx->docControls->refitPending)) ||
        !App_Display_placed(ctx))
        return;
    l->fragmentLook = 0;
    // Every pass of a page still loading ends with the page fitted again as the user last asked,
    // which takes it back to its top: a place gone to before the load is over is gone to again
    // after each pass, and owed no more once the last one has ended.
    App_scrollToFragment(ctx);
    if (l->loadState == 32)
        l->fragmentSerial = 0;
}

void App_dropOwedView(AppContext *ctx)
{
    if (ctx && ctx->documents)
        ctx->documents->viewSerial = 0;
}

void App_followView(AppContext *ctx)
{
    DocList *l = ctx ? ctx->documents : nullptr;
    if (!l || !l->viewSerial)
        return;
    if (!l->doc || l->viewSerial != l->docSerial) {
        l->viewSerial = 0;
        return;
    }
    // The page's first fit comes first (it moves the page to its top and sets a scale of its
    // own); then the page must stand where its last move put it, or the pan would be measured from
    // a place the page is leaving.
    if (ctx->mode == APP_MODE_DOCUMENT && ctx->docControls &&
        (l->fittedSerial != l->docSerial || ctx->docControls->refitPending))
        return;
    if (!App_Display_placed(ctx))
        return;
    int32_t r[4];
    if (App_Display_pageRect(ctx, r))
        return;
    if (l->viewStep == 0) {
        l->viewStep = 1;
        if (l->viewZoom > 0 && l->viewZoom != App_Display_scale(ctx)) {
            // As the user's own zoom: no fit chosen for the page comes back after a later pass.
            if (!App_Display_zoomTo(ctx, l->viewZoom, r[0], r[1], 0)) {
                l->viewSerial = 0;
                return;
            }
            if (ctx->docView) {
                ctx->docView->zoom = l->viewZoom;
                ctx->docView->fitWidth = 0;
            }
            DocControls_forgetFit(ctx->docControls);
            ctx->frameDemand = 1;
            return;
        }
    }
    if (r[0] == -l->viewPanX && r[1] == -l->viewPanY) {
        l->viewSerial = 0;
        return;
    }
    // Asked once already: the page may not reach that far until more of it is laid out; after a
    // pass it is asked again, and once the load is over the place it stopped at stands.
    if (l->viewStep == 2 && !l->viewLook) {
        if (l->loadState == 32)
            l->viewSerial = 0;
        return;
    }
    l->viewStep = 2;
    l->viewLook = 0;
    App_Display_scroll(ctx, l->viewPanX + r[0], l->viewPanY + r[1]);
    ctx->frameDemand = 1;
}

char16_t *App_currentUrlLocked(AppContext *ctx)
{
    if (!ctx || !ctx->documents || !ctx->documents->url)
        return nullptr;
    return Edr_Url_toText(ctx->documents->url);
}
