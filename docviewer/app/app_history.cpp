// The application's bookmarks, history, back and forward trail and explorer folder: created at
// start, a visit recorded for every document shown, the bookmark request, the start page, and the
// facade calls the shell's dialogs make.
#include "app_internal.h"
#include "ui/ui_doccontrols.h"
#include "bookmarks.h"
#include "bookmarks_internal.h"
#include "explore.h"
#include "ui/navtrail.h"
#include "ui/ui_docview.h"
#include "ui/ui_explore.h"
#include "ui/ui_screen.h"

#include "bitmap.h"
#include "config.h"
#include "edr_doc.h"
#include "engine.h"
#include "renderopts.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "url.h"
#include "ustring.h"

#include <cstring>

namespace {

// The START values are compared with userFlags after masking with START_MODE_MASK, so they must
// stay within bits 4 to 6. The TEXT values are ids passed to App_showTextOrMemory.
enum {
    THUMB_MAX_W = 64,
    THUMB_MAX_H = 72,
    TEXT_NO_DOCUMENT = 23,
    TEXT_ADD_FAILED = 24,
    TEXT_LIST_FULL = 67,
    START_MODE_MASK = 0x70,
    START_HELP = 0,
    START_HISTORY = 0x20,
    START_HOME = 0x30,
    START_EXPLORER = 0x40
};

// Opens the list at the path set under key, or at def when there is no setting. Returns null when
// the path or the list can't be made. App_Lists_close destroys the result.
BookmarkList *openList(AppContext *ctx, const char16_t *key, const char *def, int order)
{
    char16_t *setting = Config_getString(ctx->engine, ctx->settingsStore, nullptr, key, nullptr);
    if (!setting)
        setting = Ustring_fromAscii(def);
    // The setting is a path from the root; the list keeps it without its first slash.
    const char16_t *path = setting && setting[0] == u'/' ? setting + 1 : setting;
    BookmarkList *l = path ? BookmarkList_create(ctx->engine, path, 4) : nullptr;
    // path points into setting, so this must stay below the create call.
    Pal_Mem_free(setting);
    if (!l)
        return nullptr;
    l->sortOrder = order;
    // A missing file is an empty list; the first store creates it.
    BookmarkList_open(l, 1);
    return l;
}

// The page as the user sees it, scaled down into at most 64 by 72 pixels.
Bitmap *screenThumbnail(AppContext *ctx)
{
    UiScreen *s = ctx->screen;
    if (!s || !s->frame || s->width <= 0 || s->height <= 0)
        return nullptr;
    // Fits the width first and, if that is too tall, the height. A 480 by 800 screen would give 64
    // by 106, so it becomes 43 by 72; an 800 by 480 screen gives 64 by 38.
    int w = THUMB_MAX_W, h = s->height * THUMB_MAX_W / s->width;
    if (h > THUMB_MAX_H) {
        h = THUMB_MAX_H;
        w = s->width * THUMB_MAX_H / s->height;
    }
    // A very long, thin screen can round a side down to 0: 10000 by 100 gives a height of 0, and
    // there is no thumbnail.
    if (w <= 0 || h <= 0)
        return nullptr;
    Bitmap *b = nullptr;
    // The bitmap is made before the frame is locked, so this return leaves no lock behind.
    if (Bitmap_create(&b, w, h, 2, 0))
        return nullptr;
    App_Display_lockFrame(ctx);
    for (int y = 0; y < h; y++) {
        uint16_t *row = (uint16_t *)(b->pixels + (size_t)y * b->stride);
        // Picks the nearest source row without blending: with 72 rows from a frame 800 high, row
        // 36 reads source row 400. Source rows are s->width 16-bit pixels apart, while the
        // bitmap's rows follow its own stride in bytes.
        const uint16_t *src = s->frame + (size_t)(y * s->height / h) * s->width;
        for (int x = 0; x < w; x++)
            row[x] = src[x * s->width / w];
    }
    App_Display_unlockFrame(ctx);
    return b;
}

// The pointer is borrowed from the document list: callers must not destroy it, and must not keep
// it across an open that may replace the document.
Url *currentUrl(AppContext *ctx) { return ctx->documents ? ctx->documents->url : nullptr; }

// Gives a title the caller must free, or null when no document is open.
char16_t *currentTitle(AppContext *ctx)
{
    char16_t *title = nullptr;
    if (ctx->documents && ctx->documents->doc)
        Edr_Doc_getTitle(ctx->documents->doc, &title);
    return title;
}

// Carries one open or trail move from queueOpen to openEntryRoutine. It lives on the heap because
// the call runs after queueOpen has returned.
struct OpenRequest {
    AppContext *ctx;
    int history;
    uint32_t id;
    int steps; /* for a trail move; 0 opens the entry id */
};

// Runs from the call queue. It finds the entry by a trail step or by id, opens it if it is a page,
// asks for the document view, and frees the request it was given.
void openEntryRoutine(void *arg)
{
    OpenRequest *r = (OpenRequest *)arg;
    AppContext *ctx = r->ctx;
    BookmarkEntry *e = nullptr;
    if (r->steps) {
        // Nothing to go to: the trail stays where it is.
        BookmarkEntry *peek = r->steps < 0 ? NavTrail_previous(ctx->trail) : NavTrail_next(ctx->trail);
        // The look ahead returns a reference of its own, which is released before the real step
        // takes another.
        if (peek) {
            BookmarkEntry_release(peek);
            e = NavTrail_step(ctx->trail, r->steps);
        }
    } else {
        e = BookmarkList_findById(r->history ? ctx->history : ctx->bookmarks, r->id);
    }
    // An id that is gone, an entry without an address and a category all open nothing, but still
    // reach the clean-up below.
    const bool page = e && e->url && !BookmarkList_isCategory(ctx->bookmarks, e);
    if (page) {
        // A history entry keeps where the user was on its page; a bookmark opens at the top.
        if (r->history || r->steps) {
            App_openHistoryEntry(ctx, e);
        } else {
            char16_t *url = BookmarkEntry_urlText(e);
            ctx->navigationPending = 1;
            App_openDocument(ctx, url);
            Pal_Mem_free(url);
        }
        // From a list or the explorer the view must change to show the page; the mode being left
        // is kept in previousMode.
        if (ctx->mode != APP_MODE_DOCUMENT) {
            ctx->previousMode = ctx->mode;
            ctx->requestedMode = APP_MODE_DOCUMENT;
        }
    }
    BookmarkEntry_release(e);
    Pal_Mem_free(r);
}

// Packs the request and queues it. steps of -1 or 1 moves along the trail and ignores id; steps of
// 0 opens entry id from the history or the bookmarks.
void queueOpen(AppContext *ctx, int history, uint32_t id, int steps)
{
    if (!ctx || !ctx->callQueue)
        return;
    OpenRequest *r = (OpenRequest *)Pal_Mem_calloc(1, sizeof *r);
    if (!r)
        return;
    *r = {ctx, history, id, steps};
    // After a successful push the routine owns r and may already have freed it. After a failed one
    // the routine will not run, so r is freed here.
    if (App_CallQueue_push(ctx->callQueue, openEntryRoutine, r))
        Pal_Mem_free(r);
}

} // namespace

// Makes the two lists, then the trail over the history, then the explorer's roots. The order
// matters because the trail is created from ctx->history. A failure returns nonzero and leaves
// what was already made in ctx.
int App_Lists_open(AppContext *ctx)
{
    ctx->bookmarks = openList(ctx, u"bookmark", "/hollo_dir/bookmarks/bm", BOOKMARK_SORT_LABEL);
    ctx->history = openList(ctx, u"history", "/hollo_dir/history/hist", BOOKMARK_SORT_DATE);
    if (!ctx->bookmarks || !ctx->history)
        return 1;
    // Taken before anything is recorded, so it tells whether both lists were empty when the
    // application started.
    ctx->listsEmptyAtStart = BookmarkList_count(ctx->bookmarks) == 0 && BookmarkList_count(ctx->history) == 0;
    int rc = NavTrail_create(&ctx->trail, ctx->history);
    if (!rc) {
        char16_t *start = Config_getString(ctx->engine, ctx->settingsStore, u"Paths", u"Start", nullptr);
        // The default is written to the settings as well as used now, so the next start finds it
        // there.
        if (!start) {
            Config_setString(ctx->engine, ctx->settingsStore, u"Paths", u"Start", u"file://home/", 1);
            start = Ustring_fromAscii("file://home/");
        }
        const int32_t allow = Config_getInt(ctx->engine, ctx->settingsStore, nullptr, u"AllowEnum", 0);
        // A start that is still null means the default text could not be allocated, hence the 1.
        rc = start ? ExploreRoots_create(&ctx->exploreRoots, start, allow) : 1;
        Pal_Mem_free(start);
    }
    return rc;
}

void App_Lists_close(AppContext *ctx)
{
    // The trail was made over the history list, so it goes before that list is destroyed.
    NavTrail_destroy(&ctx->trail);
    BookmarkList_destroy(ctx->bookmarks);
    BookmarkList_destroy(ctx->history);
    ExploreRoots_destroy(ctx->exploreRoots);
    ctx->bookmarks = ctx->history = nullptr;
    ctx->exploreRoots = nullptr;
}

// Applies both limits from the settings, age first and then number. Nothing is trimmed without a
// history or settings.
void App_trimHistory(AppContext *ctx)
{
    if (!ctx->history || !ctx->settings)
        return;
    // With a life of 7 days the limit lies 604800 seconds before now. The cast matters: a 32-bit
    // product would overflow from 24856 days on.
    const int64_t limit = Bookmark_now() - (int64_t)ctx->settings->historyLife * 86400;
    BookmarkList_trimByAge(ctx->history, limit, limit);
    // A maximum of 0 means HISTORY_LIMIT, not an empty history.
    const int max = ctx->settings->historyMax ? ctx->settings->historyMax : HISTORY_LIMIT;
    BookmarkList_trimToCount(ctx->history, max, max);
}

// Records the current page in the history. A page already there has its entry updated and its time
// renewed, so a repeated visit adds no second entry for that address.
void App_recordVisit(AppContext *ctx)
{
    Url *url = currentUrl(ctx);
    if (!ctx->history || !url)
        return;
    BookmarkEntry *e = BookmarkList_findByUrl(ctx->history, url);
    // Both the search and the add leave a reference in e, released at the end. The new entry is
    // blank because the fields are filled in below for old and new entries alike.
    if (!e && BookmarkList_add(ctx->history, &e, nullptr, nullptr, nullptr, 0))
        return;
    char16_t *title = currentTitle(ctx);
    // Keeps places on one page apart in the list: the title "Guide" with the fragment "ch2"
    // becomes "Guide - ch2". If an append fails, title becomes null and the visit is still
    // recorded.
    if (title && url->fragment) {
        title = Ustring_appendAscii(title, " - ");
        title = title ? Ustring_append(title, url->fragment) : nullptr;
    }
    // One lock covers the edits, the sort and the store, so no other holder of the lock sees a
    // half-filled entry or one out of order.
    BookmarkList_lock(ctx->history);
    BookmarkEntry_setUrl(e, url);
    BookmarkEntry_setTitle(e, title);
    BookmarkEntry_touch(e);
    if (Bitmap *thumb = screenThumbnail(ctx))
        BookmarkEntry_setImage(e, thumb);
    Bookmark_resortUnlocked(ctx->history);
    BookmarkList_store(ctx->history);
    BookmarkList_unlock(ctx->history);
    Pal_Mem_free(title);
    ctx->listsChanged = 1;
    App_trimHistory(ctx);
    // A trim may have taken the entry itself (a history life of 0 keeps nothing).
    BookmarkEntry *kept = BookmarkList_findById(ctx->history, e->id);
    if (kept)
        NavTrail_visit(ctx->trail, kept);
    // kept and e are two separate references, even when they name the same entry. The one in e had
    // to last until here because e->id is read after the trim.
    BookmarkEntry_release(kept);
    BookmarkEntry_release(e);
}

// Opens the entry's page and hands its saved pan and zoom to the document list. Returns the code
// of the open, or APP_ERR_NULL when the context, the entry or its address is missing.
int App_openHistoryEntry(AppContext *ctx, BookmarkEntry *e)
{
    char16_t *url = e ? BookmarkEntry_urlText(e) : nullptr;
    if (!ctx || !url) {
        Pal_Mem_free(url);
        return APP_ERR_NULL;
    }
    // The view is read before the open: leaving the page shown may record its own view in this
    // very entry (the same page opened again from the history).
    if (ctx->history)
        BookmarkList_lock(ctx->history);
    // Copied together under the list's lock, so that pan and zoom belong to the same saved view.
    const int32_t panX = e->panX, panY = e->panY, zoom = e->zoom;
    if (ctx->history)
        BookmarkList_unlock(ctx->history);
    ctx->navigationPending = 1;
    const int rc = App_openDocument(ctx, url);
    Pal_Mem_free(url);
    DocList *l = ctx->documents;
    // An entry never left (zoom 0) has no view: the page opens as any other.
    if (rc || !l || !l->doc || zoom <= 0)
        return rc;
    // Ties the saved view to the document just opened by its serial. It must follow the open,
    // since docSerial is read as the open left it.
    l->viewSerial = l->docSerial;
    l->viewStep = 0;
    l->viewLook = 0;
    l->viewPanX = panX;
    l->viewPanY = panY;
    l->viewZoom = zoom;
    // The view it comes back to is where the user was, not the place the address names.
    l->fragmentSerial = 0;
    return 0;
}

// Saves the pan and zoom of the page on show in its history entry, where App_openHistoryEntry
// finds them again. It adds no entry: a page that is not in the history is left out.
void App_recordView(AppContext *ctx)
{
    Url *url = currentUrl(ctx);
    int32_t r[4];
    // The test of url comes before ctx->documents->doc on purpose: currentUrl returns null without
    // a document list, so a url proves that the list exists. A nonzero result from
    // App_Display_pageRect leaves no usable rectangle.
    if (!ctx->history || !url || !ctx->documents->doc || App_Display_pageRect(ctx, r))
        return;
    BookmarkEntry *e = BookmarkList_findByUrl(ctx->history, url);
    if (!e)
        return;
    // The pan in pixels from the page's top-left corner, growing as the view moves down the page.
    BookmarkList_lock(ctx->history);
    // The signs are turned round: a page whose corner is at (-40, -300) is saved as a pan of 40
    // and 300.
    BookmarkEntry_setViewState(e, -r[0], -r[1], App_Display_scale(ctx));
    BookmarkList_store(ctx->history);
    BookmarkList_unlock(ctx->history);
    BookmarkEntry_release(e);
    ctx->listsChanged = 1;
}

// Takes over text and frees it on every path, so the caller must not use it afterwards. Returns 0
// when the bookmark was added, and 1 for a kind other than 1 or when no page has an address.
int App_applyBookmarkEdit(AppContext *ctx, char16_t *text, int kind, int32_t extra)
{
    Url *url = currentUrl(ctx);
    int rc = 1;
    if (kind == 1 && url) {
        Bitmap *thumb = screenThumbnail(ctx);
        rc = BookmarkList_add(ctx->bookmarks, nullptr, url, text, thumb, extra);
        // The category is remembered after a successful add alone; App_bookmarkRequest offers it
        // in the next dialog.
        if (!rc) {
            ctx->lastCategory = extra;
            ctx->listsChanged = 1;
        }
    }
    Pal_Mem_free(text);
    return rc;
}

// Asks the shell for the bookmark's details and applies the answer. Returns -1 when the user
// cancels, otherwise 0 or the code of the add.
int App_bookmarkRequest(AppContext *ctx, int kind)
{
    if (!ctx->hostCallback)
        return 0;
    if (!ctx->documents || !ctx->documents->doc) {
        App_showTextOrMemory(ctx, 0, TEXT_NO_DOCUMENT);
        return 0;
    }
    App_BookmarkRequest req;
    memset(&req, 0, sizeof req);
    // The dialog is offered the page's title, or its address when there is no title. The shell may
    // change text, kind and extra in req, so they are read again after the call.
    req.text = currentTitle(ctx);
    if (!req.text)
        req.text = App_currentUrlLocked(ctx);
    req.kind = kind;
    req.extra = ctx->lastCategory;
    App_callHost(ctx, APP_HOST_BOOKMARK_DIALOG, &req);
    // App_applyBookmarkEdit frees the text from here on. With no text or a kind of 0 the dialog
    // was cancelled, and the text is freed below.
    if (req.text && req.kind)
        return App_applyBookmarkEdit(ctx, req.text, (int)req.kind, (int32_t)req.extra);
    Pal_Mem_free(req.text);
    return -1; /* cancelled: nothing to store */
}

// The tick's bookmark step: the limit, the dialog, the store, and the undo of a failed store.
void App_runBookmarkRequest(AppContext *ctx)
{
    // Cleared before the dialog opens, so a request made while it is up sets the flag again and is
    // not lost.
    ctx->bookmarkRequest = 0;
    // A maximum of 0, or no settings at all, means BOOKMARK_LIMIT. The limit is tested before the
    // dialog, so the user fills in nothing that would then be refused.
    const int max = ctx->settings && ctx->settings->bookmarkMax ? ctx->settings->bookmarkMax : BOOKMARK_LIMIT;
    if (BookmarkList_count(ctx->bookmarks) >= max) {
        App_showTextOrMemory(ctx, 0, TEXT_LIST_FULL);
        return;
    }
    int rc = App_bookmarkRequest(ctx, 1);
    if (rc < 0)
        return;
    if (!rc) {
        rc = BookmarkList_storeLocked(ctx->bookmarks);
        // The bookmark just added has the id before the next one: with a next id of 12, entry 11
        // is removed. rc keeps the store's code for the message below.
        if (rc)
            BookmarkList_removeByIdLocked(ctx->bookmarks, BookmarkList_nextId(ctx->bookmarks) - 1);
    }
    if (rc)
        App_showTextOrMemory(ctx, rc, TEXT_ADD_FAILED);
    else
        App_callHost(ctx, APP_HOST_REOPEN_VIEW, nullptr);
}

// Returns the address to open at start as a new string, or null when there is nothing to open. A
// flags word of 0x2030 masked with 0x70 gives 0x30, the home page.
char16_t *App_chooseStartPage(AppContext *ctx)
{
    const uint32_t mode = ctx->settings ? ctx->settings->userFlags & START_MODE_MASK : 0;
    switch (mode) {
    case START_HELP: {
        char16_t *path = App_helpPagePath(ctx);
        char16_t *url = path ? App_normaliseUrl(path, 1) : nullptr;
        Pal_Mem_free(path);
        return url;
    }
    case START_HISTORY: {
        BookmarkList_lock(ctx->history);
        const int own = ctx->history->sortOrder;
        // Sorts by date just long enough to read the first entry, then puts the list's own order
        // back. Both sorts happen under one lock, so other holders of it do not see the borrowed
        // order.
        ctx->history->sortOrder = BOOKMARK_SORT_DATE;
        Bookmark_resortUnlocked(ctx->history);
        char16_t *url = ctx->history->count ? BookmarkEntry_urlText(ctx->history->entries[0]) : nullptr;
        ctx->history->sortOrder = own;
        Bookmark_resortUnlocked(ctx->history);
        BookmarkList_unlock(ctx->history);
        return url;
    }
    case START_HOME:
        // The copy lets the caller free the result while the settings keep their own string.
        return ctx->settings->homeUrl ? Ustring_strdup(ctx->settings->homeUrl) : nullptr;
    case START_EXPLORER:
        // The explorer needs no address: the mode is requested and null returned, so no page is
        // opened.
        ctx->requestedMode = APP_MODE_EXPLORER;
        return nullptr;
    default:
        return nullptr;
    }
}

/* ---- facade ---- */

BookmarkList *App_bookmarkList(AppContext *ctx) { return ctx ? ctx->bookmarks : nullptr; }
BookmarkList *App_historyList(AppContext *ctx) { return ctx ? ctx->history : nullptr; }

void App_openEntry(AppContext *ctx, int history, uint32_t id) { queueOpen(ctx, history, id, 0); }
// The id of 0 is not looked at, because a nonzero steps makes openEntryRoutine use the trail.
void App_goBack(AppContext *ctx) { queueOpen(ctx, 1, 0, -1); }
void App_goForward(AppContext *ctx) { queueOpen(ctx, 1, 0, 1); }

// Looks one entry back or forward without moving the trail. Only the sign of steps counts, so -3
// asks the same as -1, and 0 looks forward.
int App_canGo(AppContext *ctx, int steps)
{
    if (!ctx)
        return 0;
    App_lock(ctx);
    BookmarkEntry *e = steps < 0 ? NavTrail_previous(ctx->trail) : NavTrail_next(ctx->trail);
    App_unlock(ctx);
    BookmarkEntry_release(e);
    // e has been released by now, so it is just compared with null and must not be read.
    return e != nullptr;
}

int App_deleteEntry(AppContext *ctx, int history, uint32_t id)
{
    if (!ctx)
        return APP_ERR_NULL;
    App_lock(ctx);
    BookmarkList *l = history ? ctx->history : ctx->bookmarks;
    if (history) {
        BookmarkEntry *e = BookmarkList_findById(l, id);
        // The trail lets go of the entry before the list deletes it, so that it does not lead back
        // to a deleted page.
        NavTrail_forget(ctx->trail, e);
        BookmarkEntry_release(e);
    }
    // The delete is given the address of this copy and may change it, for instance when the
    // remembered category itself goes; the result is written back.
    int32_t category = ctx->lastCategory;
    int rc = BookmarkList_delete(l, id, &category);
    ctx->lastCategory = category;
    App_unlock(ctx);
    return rc;
}

void App_clearHistory(AppContext *ctx)
{
    if (!ctx)
        return;
    App_lock(ctx);
    BookmarkList_trimToCount(ctx->history, 0, 0);
    // The old trail refers to the entries just dropped, so an empty history gets a fresh trail.
    // App_preferences does the same when it clears the history.
    NavTrail_destroy(&ctx->trail);
    NavTrail_create(&ctx->trail, ctx->history);
    App_unlock(ctx);
}

char16_t *App_getExplorePath(AppContext *ctx)
{
    if (!ctx || !ctx->exploreRoots)
        return nullptr;
    App_lock(ctx);
    // Copied under the lock, because the folder may change as soon as the lock is released. The
    // caller frees the copy.
    char16_t *p = Ustring_strdup(ctx->exploreRoots->folder);
    App_unlock(ctx);
    return p;
}

int App_setExplorePath(AppContext *ctx, const char16_t *path)
{
    if (!ctx || !ctx->exploreRoots)
        return APP_ERR_NULL;
    App_lock(ctx);
    int rc = ExploreRoots_setFolder(ctx->exploreRoots, path);
    App_unlock(ctx);
    return rc;
}

// Sets the folder and has the explorer redrawn. A rejected folder, or another mode on show, leads
// to no rebuild; in another mode the new folder is kept for later.
void App_explore(AppContext *ctx, const char16_t *path)
{
    if (!ctx || !path || !ctx->exploreRoots)
        return;
    App_lock(ctx);
    const int rc = ExploreRoots_setFolder(ctx->exploreRoots, path);
    const bool shown = !rc && ctx->mode == APP_MODE_EXPLORER;
    App_unlock(ctx);
    if (shown)
        Explore_requestRebuild(ctx);
}

void App_exploreUp(AppContext *ctx) { Explore_requestUp(ctx); }

// Answers 0 when the sort item can't be read.
int App_getExplorerSort(AppContext *ctx)
{
    int item = 0;
    return Explore_getSortItem(ctx, &item) ? 0 : item;
}

void App_setExplorerSort(AppContext *ctx, int item, int refresh)
{
    if (!ctx)
        return;
    App_lock(ctx);
    const bool stored = Explore_setSortItem(ctx, item) == 0;
    // A rebuild needs all three: the item was stored, the caller asked for a refresh, and the
    // explorer is on show.
    const bool shown = stored && refresh && ctx->mode == APP_MODE_EXPLORER;
    App_unlock(ctx);
    if (shown)
        Explore_requestRebuild(ctx);
}

int App_getExplorerState(AppContext *ctx)
{
    // Stands as the answer if Explore_getViewMode leaves mode unset.
    int mode = 2;
    Explore_getViewMode(ctx, &mode);
    return mode;
}

void App_setExplorerState(AppContext *ctx, int mode, int refresh)
{
    if (!ctx)
        return;
    App_lock(ctx);
    Explore_setViewMode(ctx, mode, refresh);
    App_unlock(ctx);
}

int App_listFolder(AppContext *ctx, ExploreEntry **entries, int *count, int *isHome)
{
    if (!ctx || !ctx->exploreRoots)
        return APP_ERR_NULL;
    const int order = Config_getInt(ctx->engine, ctx->settingsStore, nullptr, u"FileOrder", EXPLORE_ORDER_NAME);
    App_lock(ctx);
    int rc = ExploreRoots_listFolder(ctx->engine, ctx->exploreRoots, entries, count, isHome);
    App_unlock(ctx);
    // Sorted after a successful listing alone, since a failed one may leave entries and count
    // unset. The array is the caller's by now, so the lock is not needed.
    if (!rc)
        Explore_sortEntries(*entries, *count, order);
    return rc;
}

int App_enterFolder(AppContext *ctx, const char16_t *name, int *changed)
{
    if (!ctx || !ctx->exploreRoots)
        return APP_ERR_NULL;
    App_lock(ctx);
    int rc = ExploreRoots_enter(ctx->engine, ctx->exploreRoots, name, changed);
    App_unlock(ctx);
    return rc;
}

int App_openExploreEntry(AppContext *ctx, const ExploreEntry *entry)
{
    if (!ctx || !ctx->exploreRoots || !entry)
        return APP_ERR_NULL;
    App_lock(ctx);
    char16_t *url = ExploreRoots_entryUrl(ctx->exploreRoots, entry);
    App_unlock(ctx);
    // App_openUrl takes the application lock itself, so the lock is given up first. url is a
    // string of its own and stays valid without it.
    int rc = url ? App_openUrl(ctx, url) : 1;
    Pal_Mem_free(url);
    return rc;
}

/* ---- the preferences flow ---- */

int App_validateHomePage(App_Settings *s, const char16_t *currentUrl)
{
    // An empty home page is allowed and gives no warning. The function replaces s->homeUrl in
    // place and returns 1 when App_preferences should show its warning.
    if (!s->homeUrl || !s->homeUrl[0])
        return 0;
    Url *typed = Url_fromUserInput(s->homeUrl);
    if (!typed)
        return 0; /* kept as typed */
    int warn = 0;
    char16_t *text = nullptr;
    // ASCII text and file addresses are kept in the full form the parser gives them. Other text is
    // replaced by the current page's address; with no current page it stays as typed, but the
    // warning is still given.
    if (Ustring_isAscii(s->homeUrl) || typed->scheme == URL_SCHEME_FILE) {
        text = Url_toString(typed, URL_ALL);
    } else if (currentUrl) {
        // Text outside ASCII in a web address is not what the user meant to keep as a home page.
        text = Ustring_strdup(currentUrl);
        warn = 1;
    } else {
        warn = 1;
    }
    Url_destroy(typed);
    // If the new text could not be made, the old home page stays in place.
    if (text) {
        Pal_Mem_free(s->homeUrl);
        s->homeUrl = text;
    }
    return warn;
}

// Brings the days into 0 to HISTORY_LIFE_MAX, so -5 becomes 0.
int32_t App_clampHistoryLife(int32_t days)
{
    return days < 0 ? 0 : days > HISTORY_LIFE_MAX ? HISTORY_LIFE_MAX : days;
}

// Shows the shell's preferences dialog and applies what changed. Values are noted before the
// dialog and compared after it, so the rotation, bit 13 and text size steps run for real changes
// alone.
void App_preferences(AppContext *ctx)
{
    if (!ctx->hostCallback || !ctx->settings)
        return;
    App_Settings *s = ctx->settings;
    char16_t *current = App_currentUrlLocked(ctx);
    Pal_Mem_free(s->currentUrl);
    Pal_Mem_free(s->currentTitle);
    // The page's address and title are lent to the dialog through the settings, as copies. current
    // itself is kept because App_validateHomePage needs it after the dialog.
    s->currentUrl = current ? Ustring_strdup(current) : nullptr;
    s->currentTitle = current ? currentTitle(ctx) : nullptr;
    // The shell may overwrite the value of bit 13 before the dialog. This comes ahead of
    // flagsBefore, so a change made here does not count as one made by the user.
    int bit13 = (s->userFlags >> 13) & 1;
    App_callHost(ctx, APP_HOST_KEEP_BIT, &bit13);
    s->userFlags = (s->userFlags & ~(1u << 13)) | ((uint32_t)(bit13 & 1) << 13);
    const uint32_t flagsBefore = s->userFlags;
    const int32_t rotateBefore = s->rotateDirection, sizeBefore = s->textSize;
    App_callHost(ctx, APP_HOST_PREFERENCES, &ctx->settings);
    // The shell was given the address of ctx->settings and may have put another block there, so s
    // must be read again before any use.
    s = ctx->settings;
    if (App_validateHomePage(s, current))
        App_showTextOrMemory(ctx, 0, 16);
    Pal_Mem_free(current);
    Pal_Mem_free(s->currentUrl);
    Pal_Mem_free(s->currentTitle);
    // Cleared after freeing, so the next run's frees at the top do not release the same strings
    // twice.
    s->currentUrl = s->currentTitle = nullptr;
    s->historyLife = App_clampHistoryLife(s->historyLife);
    // Bit 17 is a one-time order to clear the history. It is taken out before the settings are
    // saved, or every later run would clear the history again.
    if (s->userFlags & (1u << 17)) {
        s->userFlags &= ~(1u << 17);
        BookmarkList_trimToCount(ctx->history, 0, 0);
        NavTrail_destroy(&ctx->trail);
        NavTrail_create(&ctx->trail, ctx->history);
    } else {
        // Uses the life clamped above, so a shorter life chosen in the dialog takes effect at
        // once.
        const int64_t limit = Bookmark_now() - (int64_t)s->historyLife * 86400;
        BookmarkList_trimByAge(ctx->history, limit, limit);
    }
    if (s->rotateDirection != rotateBefore)
        for (int i = 0; i < Engine_getScreenCount(ctx->engine); i++)
            Screen_request((ScreenBuffer *)Engine_getScreen(ctx->engine, i), 7, s->rotateDirection);
    // XOR leaves a 1 where the flags differ: 0x2000 before and 0 after gives bit 13 set, and the
    // shell is told the new value, 0.
    if (((s->userFlags ^ flagsBefore) >> 13) & 1) {
        int bit = (s->userFlags >> 13) & 1;
        App_callHost(ctx, APP_HOST_BIT_CHANGED, &bit);
    }
    if (s->textSize != sizeBefore) {
        // Every open page is laid out anew at the new size; a page fitted to the width is fitted
        // again at its new length.
        if (App_applyTextSize(ctx->engine, s->textSize))
            App_showError(ctx, 1);
        else if (ctx->docControls && ctx->docView && UiDocView_isFitWidth(ctx->docView))
            DocControls_fitWidth(ctx->docControls);
    }
    // The history is stored, a relayout requested and the settings saved on every pass, whatever
    // the dialog changed. The save comes last, after the flags and the history life have been
    // corrected.
    BookmarkList_storeLocked(ctx->history);
    ctx->relayoutPending = 1;
    App_saveSettings(s, ctx->engine, ctx->settingsStore);
}
