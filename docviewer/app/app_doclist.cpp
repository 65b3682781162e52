// The open document. Opening a page replaces the current document; the list keeps the hold on the
// document it closed until the engine has let go of it.
#include "app_internal.h"
#include "ui/ui_docview.h"

#include "doc_hooks.h"
#include "edr_doc.h"
#include "edr_progress.h"
#include "edr_url.h"
#include "engine.h"
#include "pal_mem.h"
#include "ustring.h"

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
enum { SCREEN_MARGIN = 4096 }; /* 1/16 inch */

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
    if (l)
        l->engine = engine;
    return l;
}

int DocList_count(DocList *l) { return l && l->doc ? 1 : 0; }

namespace {

// The document shown first changed (another took its place, or none is left): the notification
// for whoever follows the list's front document.
enum { NOTE_FRONT_CHANGED = 19 };

void closeDocument(DocList *l)
{
    if (!l || !l->doc)
        return;
    Edr_Doc_releaseHold(l->closing);
    l->closing = nullptr;
    Edr_Doc_hold(&l->closing, l->doc);
    // The host's hook hears of the close while the document is still whole.
    Doc_notifyHostClosing(l->doc);
    Edr_ProgressList_remove(l->progress, l->doc);
    Engine_releaseDocument(l->doc);
    l->doc = nullptr;
    Edr_Url_destroy(l->url);
    l->url = nullptr;
    l->loadState = 0;
    l->failed = 0;
}

} // namespace

// Closing the only document empties the list; the front changed all the same.
void DocList_closeCurrent(DocList *l)
{
    if (!l || !l->doc)
        return;
    closeDocument(l);
    Edr_postDocNote(l->engine, NOTE_FRONT_CHANGED, nullptr, 0);
}

void DocList_destroy(DocList *l)
{
    if (!l)
        return;
    LoadList_freeAll(&l->loads, l->engine);
    closeDocument(l);
    Edr_Doc_releaseHold(l->closing);
    Pal_Mem_free(l);
}

int DocList_open(DocList *l, Url *url)
{
    if (!l || !url) {
        Edr_Url_destroy(url);
        return APP_ERR_NULL;
    }
    closeDocument(l);
    LoadList_removeAll(&l->loads, l->engine);
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    Engine_createDocument(l->engine, &doc, &root);
    if (!doc) {
        Edr_Url_destroy(url);
        Edr_postDocNote(l->engine, NOTE_FRONT_CHANGED, nullptr, 0);
        return 1;
    }
    // Untracked when the tracker cannot be made: the page still loads.
    if (l->progress)
        Edr_ProgressList_add(l->progress, doc);
    LoadNode *node = nullptr;
    if (LoadList_add(&node, doc, l->engine) == 0) {
        LoadList_append(node, &l->loads);
        LoadList_setState(doc, LOAD_STARTED, &l->loads, l->engine);
    }
    l->url = Edr_Url_copy(url);
    l->doc = doc;
    l->loadState = 1;
    l->failed = 0;
    l->visitRecorded = 0;
    // The load job takes the URL over.
    int rc = Engine_loadDocument(l->engine, doc, root, url, newLoadOptions());
    if (rc) {
        LoadList_remove(doc, &l->loads, l->engine);
        closeDocument(l);
    }
    Edr_postDocNote(l->engine, NOTE_FRONT_CHANGED, l->doc, 0);
    return rc;
}

int App_openDocumentUrl(AppContext *ctx, Url *url)
{
    if (!ctx || !url) {
        Edr_Url_destroy(url);
        return APP_ERR_NULL;
    }
    App_callHost(ctx, APP_HOST_NAVIGATING, nullptr);
    ctx->navigationNotice = 1;
    App_Display_dropFocus(ctx);
    int rc = DocList_open(ctx->documents, url);
    if (rc) {
        App_showTextOrMemory(ctx, rc, 3);
        return rc;
    }
    App_Display_show(ctx, ctx->documents->doc);
    ctx->displayMissingShown = 0;
    ctx->navigationPending = 1;
    ctx->frameDemand = 1;
    ctx->lowMemoryReported = 0;
    if (ctx->docView)
        DocView_reset(ctx->docView);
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
        App_showTextOrMemory(ctx, 1, 3);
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
        // A link within the page shown: the page stays as it is.
        Edr_Url_destroy(url);
        App_callHost(ctx, APP_HOST_NAVIGATING, nullptr);
        ctx->navigationNotice = 1;
        ctx->frameDemand = 1;
        return 0;
    }
    return App_openDocumentUrl(ctx, url);
}

char16_t *App_currentUrlLocked(AppContext *ctx)
{
    if (!ctx || !ctx->documents || !ctx->documents->url)
        return nullptr;
    return Edr_Url_toText(ctx->documents->url);
}
