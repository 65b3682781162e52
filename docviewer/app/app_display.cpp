// The document's display: the display manager draws the open document's first page view into the
// UI screen's frame buffer, which the document view copies onto the host screen. The frame buffer
// is lent through a screen descriptor whose lock is the frame's own mutex, so the updater thread
// and the application's drawing never touch the pixels at the same time.
#include "app_internal.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"

#include "edr_focus.h"
#include "pal_mem.h"

int App_formKeyOfFlags(uint32_t flags)
{
    // Presses and their repeats only; a page key (no press bit) is never the control's.
    if (!(flags & 0x20))
        return 0;
    switch (flags & 0x780) {
    case 0x80: return EDR_KEY_UP;
    case 0x200: return EDR_KEY_DOWN;
    case 0x400: return EDR_KEY_LEFT;
    case 0x100: return EDR_KEY_RIGHT;
    case 0: return (flags & 0x40) ? EDR_KEY_SELECT : 0;
    default: return 0; /* a diagonal */
    }
}

int App_formKeyOfChar(uint16_t code)
{
    // The shell's editing codes (its key tables): 5 Delete, 6 Backspace, 9 Return; Home,
    // End and the tab keys (7, 8, 10, 11) are no control's.
    switch (code) {
    case 5: return 127;
    case 6: return 8;
    case 9: return 13;
    default: return code >= 32 && code != 127 ? code : 0;
    }
}

#include "dispman.h"
#include "edr_doc.h"
#include "edr_events.h"
#include "edr_node.h"
#include "engine.h"
#include "form.h"
#include "displaylist.h"
#include "edr_url.h"
#include "edr_view.h"
#include "layout.h"
#include "layout_item.h"
#include "layout_view.h"
#include "linktarget.h"
#include "focus_highlight.h"
#include "frameitem.h"
#include "focus_items.h"
#include "focus_move.h"
#include "focus_order.h"
#include "url.h"
#include "ustring.h"
#include "view_glue.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

struct App_Display {
    AppContext *app;
    ScreenBuffer screens[2];   /* the descriptor in use and the one a resize switches to */
    int current;
    Pal_Mutex frameMutex;
    Dispman_Display *display;
    Edr_Node *frame;           /* the display document's frame node (no reference of its own) */
    Edr_Doc *shown;            /* compared only */
    std::atomic<int> updated;
    void *noPixels;            /* null: where a detached descriptor points */
    int32_t scale;             /* the page's scale as last asked for (16.16) */
    std::atomic<int32_t> page; /* the page shown (0 first) */
    std::atomic<intptr_t> viewOwner, viewId; /* the keys of the page's view (see pageKeys) */
    int32_t contentHeight;     /* the screen rows the page may use from the top; 0 all */
    // The last final zoom asked, until the page shows at its scale: the display manager passes
    // over a zoom that reaches it while the page has no place on the screen (in the middle of a
    // relayout, say), so it is asked again once the page has one.
    struct {
        int pending;
        int32_t scale, x, y;
        Edr_Doc *doc;          /* compared only */
        uint32_t askedAt;
        int tries;
    } zoomAsk;
};

namespace {

enum { PAGE_OWNER = 1, PAGE_ID = 0, SCALE_ONE = 0x10000, CSS_PX_PER_INCH = 96 };

// Layout keeps each page in a view of its own, owned by its section's number + 1 and numbered
// from 0 within the section: a PDF has a section for every page, a paged text or Word section
// many pages. The views are kept in that order, so the n-th view is page n. A page the agent has
// announced but layout has not reached yet is its own section's first.
void pageKeys(Edr_Doc *doc, int32_t page, intptr_t *owner, intptr_t *id)
{
    void *o = nullptr;
    intptr_t i = 0;
    if (Edr_View_getKeysByIndex(&o, &i, doc, page) == 0) {
        *owner = (intptr_t)o;
        *id = i;
    } else {
        *owner = PAGE_OWNER + page;
        *id = PAGE_ID;
    }
}

intptr_t viewOf(const App_Display *d) { return d->viewOwner.load(); }
intptr_t idOf(const App_Display *d) { return d->viewId.load(); }

void setPage(App_Display *d, int32_t page, intptr_t owner, intptr_t id)
{
    d->viewOwner = owner;
    d->viewId = id;
    d->page = page;
}

// Documents made of pages of a fixed size: laid out at their own width rather than wrapped to the
// window's, so they are first shown scaled to fit it.
bool hasFixedPages(Edr_Doc *doc)
{
    static const char *const kinds[] = {"application/pdf", "application/vnd.ms-powerpoint",
                                        "application/powerpoint", "image/x-wmf", "image/x-emf",
                                        "application/x-msmetafile"};
    char16_t *mime = nullptr;
    if (Edr_Doc_getMimeType(doc, &mime, nullptr) || !mime)
        return false;
    bool fixed = false;
    for (const char *k : kinds)
        fixed = fixed || Ustring_stricmpAscii(mime, k) == 0;
    Pal_Mem_free(mime);
    return fixed;
}

// A document that is one picture (the image agent's): shown whole on opening.
bool isPicture(Edr_Doc *doc)
{
    char16_t *mime = nullptr;
    if (Edr_Doc_getMimeType(doc, &mime, nullptr) || !mime)
        return false;
    const bool picture = Ustring_strnicmpAscii(mime, "image/", 6) == 0 && !hasFixedPages(doc);
    Pal_Mem_free(mime);
    return picture;
}

void screenLock(ScreenBuffer *, void *user, int code, intptr_t)
{
    App_Display *d = (App_Display *)user;
    // Every lock is followed by an unlock, pixels lent or not (a detached descriptor lends none).
    if (code == SCREEN_LOCK)
        Pal_Mutex_lock(&d->frameMutex);
    else if (code == SCREEN_UNLOCK)
        Pal_Mutex_unlock(&d->frameMutex);
    else if (code == SCREEN_UPDATE) {
        d->updated = 1;
        App_wake(d->app);
    }
}

void describe(App_Display *d, ScreenBuffer *s)
{
    UiScreen *ui = d->app->screen;
    *s = ScreenBuffer{};
    s->flags = SCREEN_FLAG_INDIRECT; /* the frame buffer moves when the screen is resized */
    s->format = 4;
    s->resolution = 0x10000;
    s->width = ui->width;
    s->height = ui->height;
    s->pixels = &ui->frame;
    s->lock = screenLock;
    s->user = d;
    s->context = d->app->engine;
}

// The current document's focus record is the one focus there is: a tap, the keys and the form
// control that takes them all go through it. (The document list holds the current document; the
// display's own pointer may name one already closed.)
Edr_Doc *focusDoc(const App_Display *d) { return d->app && d->app->documents ? d->app->documents->doc : nullptr; }

void clearFocus(App_Display *d)
{
    if (Edr_Doc *doc = focusDoc(d))
        Focus_clear(doc);
}

// A tap on node (with a reference, in doc) gives the focus to the form control it belongs to,
// and takes it from any element when it lands elsewhere.
void focusAfterTap(App_Display *d, Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    Edr_Node *target = Edr_Node_findFocusTarget(doc, node);
    if (target && !Widget_ofNode(target))
        target = nullptr;
    // A node the tree alone holds counts no references yet: the call below takes the first.
    if (target && Edr_Node_addRefUnlessDeleted(doc, target) != 0)
        target = nullptr;
    Edr_readUnlock(doc);
    if (!target) {
        clearFocus(d);
        return;
    }
    // Focusing inside a frame focuses the frame in the pages above it too.
    Focus_set(doc, target, nullptr, 0);
    Edr_Obj_release(doc, target);
}

// The innermost focused element when it is a form control: its document (a reference) and the
// element (a reference), or false.
bool focusedControl(App_Display *d, Edr_Doc **doc, Edr_Node **element)
{
    *doc = nullptr;
    *element = nullptr;
    Edr_Doc *top = focusDoc(d);
    if (!top || Focus_getInnermost(top, nullptr, nullptr, doc, element, nullptr, nullptr) || !*element ||
        !*doc || !Widget_ofNode(*element)) {
        if (*element)
            Edr_Obj_release(*doc, *element);
        Edr_Doc_release(*doc);
        *doc = nullptr;
        *element = nullptr;
        return false;
    }
    return true;
}

} // namespace

int App_Display_open(AppContext *ctx)
{
    if (!ctx || !ctx->engine || !ctx->engine->dispman || !ctx->screen || !ctx->screen->frame)
        return 0; /* a start without the display manager shows no pages */
    App_Display *d = (App_Display *)Pal_Mem_calloc(1, sizeof(App_Display));
    if (!d)
        return 1;
    new (&d->updated) std::atomic<int>(0);
    new (&d->page) std::atomic<int32_t>(0);
    new (&d->viewOwner) std::atomic<intptr_t>(PAGE_OWNER);
    new (&d->viewId) std::atomic<intptr_t>(PAGE_ID);
    d->app = ctx;
    d->scale = SCALE_ONE;
    int rc = Pal_Mutex_init(ctx->engine, &d->frameMutex);
    if (rc) {
        Pal_Mem_free(d);
        return rc;
    }
    describe(d, &d->screens[0]);
    rc = ViewGlue_install(ctx->engine);
    // Pages wrap to the width of the screen that shows them (fit width) unless another layout mode
    // was chosen.
    if (!rc)
        rc = App_layoutPages(ctx, nullptr, App_layoutMode(ctx), ctx->screen->width, ctx->screen->height);
    if (!rc)
        rc = Dispman_createDisplay(ctx->engine, &d->display, &d->screens[0], nullptr, 0xFFFFFFFFu, nullptr);
    if (rc) {
        fprintf(stderr, "docviewer: the document display could not be made (error %d)\n", rc);
        ViewGlue_remove(ctx->engine);
        Pal_Mutex_destroy(&d->frameMutex);
        Pal_Mem_free(d);
        return rc;
    }
    ctx->display = d;
    return 0;
}

void App_Display_close(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d)
        return;
    Dispman_destroyDisplay(ctx->engine, &d->display);
    ViewGlue_remove(ctx->engine);
    Pal_Mutex_destroy(&d->frameMutex);
    d->updated.~atomic();
    d->page.~atomic();
    d->viewOwner.~atomic();
    d->viewId.~atomic();
    Pal_Mem_free(d);
    ctx->display = nullptr;
}

void App_Display_lockFrame(AppContext *ctx)
{
    if (ctx && ctx->display)
        Pal_Mutex_lock(&ctx->display->frameMutex);
}

void App_Display_unlockFrame(AppContext *ctx)
{
    if (ctx && ctx->display)
        Pal_Mutex_unlock(&ctx->display->frameMutex);
}

int App_Display_show(AppContext *ctx, Edr_Doc *doc)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !doc)
        return 0;
    int rc = 0;
    if (!d->frame) {
        Edr_Doc *ddoc = nullptr;
        Edr_Node *group = nullptr;
        Dispman_getDisplayedNode(d->display, &ddoc, &group);
        setPage(d, 0, PAGE_OWNER, PAGE_ID);
        rc = Engine_insertFrame(ctx->engine, ddoc, group, nullptr, doc, (void *)PAGE_OWNER, PAGE_ID, 0x10000, 0, 0);
        if (!rc)
            rc = Dispman_getFrameNode(d->display, &d->frame);
        d->scale = SCALE_ONE; /* the first document starts at its own size */
    } else if (d->shown != doc) {
        Edr_Doc *ddoc = nullptr;
        Dispman_getDisplayedNode(d->display, &ddoc, nullptr);
        rc = Dispman_requestSetFrameDocument(ctx->engine, DISPMAN_WORD1_FAST, d->display, ddoc, PAGE_OWNER, PAGE_ID,
                                             d->frame, doc, PAGE_OWNER, PAGE_ID);
    }
    if (!rc && d->shown != doc) {
        d->shown = doc;
        // A document replacing another in the frame keeps the frame's zoom: the scale stays as
        // the display shows it.
        setPage(d, 0, PAGE_OWNER, PAGE_ID);
    }
    return rc;
}

void App_Display_pageChanged(AppContext *ctx, Edr_Doc *doc)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->frame || doc != d->shown)
        return;
    // The page's size may have changed with the pass: the frame's place is found anew and the
    // whole display drawn.
    Dispman_refreshDisplay(ctx->engine, d->display, 1);
}

int App_Display_fixedPages(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->shown)
        return 0;
    return hasFixedPages(d->shown) ? 1 : isPicture(d->shown) ? 2 : 0;
}

int App_Display_scroll(AppContext *ctx, int32_t dx, int32_t dy)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->frame || !d->shown)
        return 0;
    // The page moves against the view: scrolling down moves it up.
    return Dispman_requestPanBy(ctx->engine, 0, d->display, d->shown, viewOf(d), idOf(d), d->frame, -dx, -dy) == 0;
}

int App_Display_panPage(AppContext *ctx, int32_t dx, int32_t dy, int moving)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->frame || !d->shown)
        return 0;
    DocList *l = ctx->documents;
    if (l) {
        if (moving && !l->frameDrawn) {
            l->panAccX += dx;
            l->panAccY += dy;
            return 1;
        }
        dx += l->panAccX;
        dy += l->panAccY;
        l->panAccX = l->panAccY = 0;
        if (l->frameDrawn >= 0)
            l->frameDrawn = moving ? 0 : 1;
    }
    // A moving pan is drawn quickly; the last one of a gesture (moving 0) asks for the fine redraw.
    return Dispman_requestPanBy(ctx->engine, moving ? 1 : 0, d->display, d->shown, viewOf(d), idOf(d), d->frame, dx,
                                dy) == 0;
}

void App_Display_flushPan(AppContext *ctx)
{
    DocList *l = ctx ? ctx->documents : nullptr;
    if (!l || l->frameDrawn != 1 || (!l->panAccX && !l->panAccY))
        return;
    // Without a page to move the offsets have nowhere to go.
    if (!App_Display_panPage(ctx, 0, 0, 1))
        l->panAccX = l->panAccY = 0;
}

int App_Display_zoomTo(AppContext *ctx, int32_t scale, int32_t cx, int32_t cy, int moving)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->frame || !d->shown)
        return 0;
    DocList *l = ctx->documents;
    if (l) {
        if (moving && !l->frameDrawn)
            return 0;
        if (l->frameDrawn >= 0)
            l->frameDrawn = moving ? 0 : 1;
    }
    if (scale < APP_ZOOM_MIN)
        scale = APP_ZOOM_MIN;
    if (scale > APP_ZOOM_MAX)
        scale = APP_ZOOM_MAX;
    // Sub-kind 9 is a zoom while the finger moves, drawn quickly; 0 the final one.
    if (Dispman_requestZoom(ctx->engine, moving ? 9 : 0, d->display, d->shown, viewOf(d), idOf(d), d->frame, scale,
                            cx, cy))
        return 0;
    d->scale = scale;
    // A zoom while the finger moves is followed by a final one; only that one needs to land.
    d->zoomAsk.pending = !moving;
    d->zoomAsk.scale = scale;
    d->zoomAsk.x = cx;
    d->zoomAsk.y = cy;
    d->zoomAsk.doc = d->shown;
    d->zoomAsk.askedAt = App_now();
    d->zoomAsk.tries = 0;
    return 1;
}

Dispman_Display *App_Display_dispman(AppContext *ctx) { return ctx && ctx->display ? ctx->display->display : nullptr; }

// The page shown at the scale last asked for.
static bool shownAtScale(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    int32_t r[4];
    Rect bounds;
    if (!d || App_Display_pageRect(ctx, r) || ViewGlue_pageBounds(d->shown, viewOf(d), idOf(d), &bounds))
        return false;
    // The width the page has at the scale asked for, from its exact width (16.16 pixels): rounded
    // to whole pixels first, it would be off by up to the scale itself, and a page zoomed above
    // about 3 would never count as placed.
    const int64_t want = ((int64_t)bounds.x1 - bounds.x0) * d->scale / SCALE_ONE;
    const int64_t off = ((int64_t)r[2] - r[0]) * SCALE_ONE - want;
    return off >= -2 * SCALE_ONE && off <= 2 * SCALE_ONE;
}

int App_Display_settleZoom(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->zoomAsk.pending)
        return 0;
    // Another page, or a scale asked since some other way, ends the watch.
    if (!d->frame || !d->shown || d->shown != d->zoomAsk.doc || d->scale != d->zoomAsk.scale ||
        shownAtScale(ctx)) {
        d->zoomAsk.pending = 0;
        return 0;
    }
    // Without a place the page cannot be zoomed yet; its drawing wakes the application again.
    int32_t r[4];
    if (App_Display_pageRect(ctx, r))
        return 0;
    const uint32_t now = App_now();
    if (now - d->zoomAsk.askedAt < APP_ZOOM_SETTLE_MS)
        return 1;
    if (d->zoomAsk.tries >= APP_ZOOM_SETTLE_TRIES) {
        d->zoomAsk.pending = 0;
        return 0;
    }
    d->zoomAsk.tries++;
    d->zoomAsk.askedAt = now;
    Dispman_requestZoom(ctx->engine, 0, d->display, d->shown, viewOf(d), idOf(d), d->frame, d->zoomAsk.scale,
                        d->zoomAsk.x, d->zoomAsk.y);
    return 1;
}

int32_t App_Display_scale(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    return d && d->shown ? d->scale : SCALE_ONE;
}

int App_Display_pageRect(AppContext *ctx, int32_t out[4])
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->frame || !d->shown || !out)
        return 1;
    // Where the display manager has put the page so far: its placement of the frame over the
    // page's laid-out bounds. Requests still queued are not in it yet.
    Matrix m;
    Rect r;
    if (Dispman_getFrameTransform(d->display, &m) || ViewGlue_pageOnScreen(d->shown, viewOf(d), idOf(d), &m, &r) ||
        Rect_isEmpty(&r))
        return 1;
    out[0] = r.x0;
    out[1] = r.y0;
    out[2] = r.x1;
    out[3] = r.y1;
    return 0;
}

int App_Display_placed(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    // A move still queued or under way (the scroll that follows a fit's zoom, say) is not in the
    // page's place yet: a fit measured from there would make that move a second time.
    return d && shownAtScale(ctx) && !Dispman_placementPending(ctx->engine, d->display);
}

int32_t App_Display_pageCount(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->shown)
        return 0;
    // Every page layout has made so far, or as many as the agent announced as it opened them (a
    // PDF names all its pages before layout reaches the later ones); a document with neither is
    // one page.
    int views = 0;
    Edr_View_count(d->shown, &views);
    const int32_t announced = Edr_Doc_getPageCount(d->shown);
    const int32_t count = announced > views ? announced : views;
    return count > 0 ? count : 1;
}

int32_t App_Display_currentPage(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    return d && d->shown ? d->page.load() : 0;
}

int App_Display_goToPage(AppContext *ctx, int32_t page)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->frame || !d->shown || page < 0 || page >= App_Display_pageCount(ctx))
        return 0;
    if (page == d->page)
        return 1;
    // The frame shows the same document through another page's view; the scale stays, and the
    // new page starts at its top-left corner.
    intptr_t owner, id;
    pageKeys(d->shown, page, &owner, &id);
    Edr_Doc *ddoc = nullptr;
    Dispman_getDisplayedNode(d->display, &ddoc, nullptr);
    if (Dispman_requestSetFrameDocument(ctx->engine, DISPMAN_WORD1_FAST, d->display, ddoc, PAGE_OWNER, PAGE_ID, d->frame,
                                        d->shown, owner, id))
        return 0;
    clearFocus(d);
    setPage(d, page, owner, id);
    Dispman_requestPanTo(ctx->engine, 0, d->display, d->shown, viewOf(d), idOf(d), d->frame, 0, 0);
    return 1;
}

int App_Display_showAnchor(AppContext *ctx, const char16_t *name)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->frame || !d->shown || !name)
        return 0;
    Rect r;
    if (Doc_getAnchorRect(d->shown, name, &r) || r.x0 >= r.x1 || r.y0 >= r.y1)
        return 0;
    // The place's top-left corner (layout units, y up from the page's top at 0) in screen pixels
    // at the page's scale, 16.16, and in 64 bits: an anchor far down a long page lies beyond what
    // 32 bits of 16.16 pixels reach, and the pan-to takes it from there. The page moves against
    // the view, so both come negated; the display manager keeps the page's edges on the screen.
    const int64_t scale = d->scale;
    const int64_t x = -(int64_t)r.x0 * CSS_PX_PER_INCH * scale / 65536;
    const int64_t y = (int64_t)r.y1 * CSS_PX_PER_INCH * scale / 65536;
    return Dispman_requestPanTo(ctx->engine, DISPMAN_WORD1_BACKGROUND, d->display, d->shown, viewOf(d), idOf(d),
                                d->frame, x, y) == 0;
}

int App_Display_thumbnail(AppContext *ctx, int32_t page, int32_t maxWidth, int32_t maxHeight, uint16_t **pixels,
                          int32_t *width, int32_t *height)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    *pixels = nullptr;
    if (!d || !d->shown || page < 0)
        return EDR_NO_VIEW;
    intptr_t owner, id;
    pageKeys(d->shown, page, &owner, &id);
    return ViewGlue_thumbnail(ctx->engine, d->shown, owner, id, maxWidth, maxHeight, pixels, width, height);
}

void App_Display_setContentHeight(AppContext *ctx, int32_t height)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !ctx->screen)
        return;
    // The page keeps inside the screen's viewport and clear of what covers the view's bottom (the
    // page strip): its end can be brought above it. A negative height keeps the last one.
    const UiScreen *s = ctx->screen;
    Rect area{s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]};
    if (Rect_isEmpty(&area))
        area = Rect{0, 0, s->width, s->height};
    const int32_t asked = height >= 0 ? height : d->contentHeight;
    if (asked > 0 && asked < area.y1)
        area.y1 = asked;
    d->contentHeight = asked > 0 ? asked : 0;
    Dispman_setContentArea(d->display, &area);
}

int App_applyTextSize(Engine_Context *engine, int id)
{
    return engine ? Layout_setDefaultFontSize(engine, App_textSizePoints(id)) : 0;
}

void App_forgetTextSize(Engine_Context *engine)
{
    if (engine)
        Layout_forgetDefaultFontSize(engine);
}

char16_t *App_Display_linkAt(AppContext *ctx, int32_t x, int32_t y)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    char16_t *text = nullptr;
    if (!d || !d->frame || Dispman_getTextAtPoint(0, &text, d->display, x, y) || !text)
        return nullptr;
    // A link keeps its address as the page wrote it: the label shows it in full, against the
    // base of the page it is on (a frame's page, for a link inside a frame).
    Edr_Doc *on = nullptr;
    if (Edr_Node *node = Dispman_hitTest(nullptr, &on, nullptr, nullptr, nullptr, nullptr, nullptr, d->display, x, y, 0))
        Edr_Obj_release(on, node);
    if (!on)
        on = d->shown;
    Url *base = nullptr;
    if (on && Edr_Doc_getBaseUrl(on, &base) == 0 && base) {
        Url *full = Url_fromStringWithBase(ctx->engine, text, base);
        char16_t *fullText = full ? Edr_Url_toText(full) : nullptr;
        if (fullText) {
            Pal_Mem_free(text);
            text = fullText;
        }
        Url_destroy(full);
        Edr_Url_destroy(base);
    }
    return text;
}

int DocList_clickAt(AppContext *ctx, int32_t x, int32_t y)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d || !d->frame)
        return 0;
    Edr_Node *node = nullptr;
    Edr_Doc *doc = nullptr;
    Point at{};
    Dispman_hitTest(&node, &doc, &at, nullptr, nullptr, nullptr, nullptr, d->display, x, y, 0);
    if (!node)
        return 0;
    if (!doc) {
        Edr_Obj_release(d->shown, node);
        return 0;
    }
    focusAfterTap(d, doc, node);
    // The document's own click: a link under the point asks the engine to navigate to its target,
    // which comes back to the application as a navigation request.
    Edr_NodeEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = EDR_EVENT_POINTER;
    ev.type = EDR_DOM_CLICK;
    ev.payload[0] = at.x;
    ev.payload[1] = at.y;
    ev.payload[2] = x;
    ev.payload[3] = y;
    int rc = Edr_Doc_postEvent(doc, node, &ev);
    Edr_Obj_release(doc, node);
    return rc == 0;
}

int App_Display_formKey(AppContext *ctx, int key)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    Edr_Doc *doc = nullptr;
    Edr_Node *focus = nullptr;
    if (!d || !key || !focusedControl(d, &doc, &focus))
        return 0;
    Widget *w = Widget_ofNode(focus);
    // Return sends both Select and the Return character: a text field takes the character (it
    // submits its form or breaks a text area's line), any other control the Select.
    int t = 0;
    Widget_getControlType(w, &t);
    int handled = 0;
    if (key != EDR_KEY_SELECT || (t != CONTROL_TEXT && t != CONTROL_PASSWORD && t != CONTROL_TEXTAREA &&
                                  t != CONTROL_TEXTAREA_ALT))
        Form_handleKey(doc, focus, key, &handled);
    Edr_Obj_release(doc, focus);
    Edr_Doc_release(doc);
    return handled;
}

namespace {

// One element the focus keys may reach on the page shown: its document and the element (each a
// reference) and the union of its boxes on the screen, in pixels.
struct FocusCandidate {
    Edr_Doc *doc;
    Edr_Node *element;
    Rect screen;
};

struct FocusScope {
    Edr_Doc *top;
    const App_FocusArea *area;
    std::vector<FocusCandidate> candidates;
    int failed;
    int forwards;
    Edr_Doc *startDoc;     /* compared only; the move holds it */
    int32_t startIndex;    /* the focus's place in its document's order, -1 unknown */
    int spatial;
    int cameRound;         /* the move came round to the start of the document holding the focus */
};

Rect toScreen(const App_FocusArea *area, const Rect *docRect)
{
    // Document units (y up) to the display's view units, then through the frame onto the screen.
    const Rect view = ViewGlue_toViewAt(docRect, area->origin);
    Rect r{0, 0, 0, 0};
    if (Dispman_transformRect(&r, &view, &area->toScreen, 0x10000, DISPMAN_ROUND_EDGES))
        return Rect{0, 0, 0, 0};
    return r;
}

// Adds the item of node (rect in the top document's units) to the element taking the focus for
// it. Under doc's read lock.
void addCandidate(FocusScope *s, Edr_Doc *doc, Edr_Node *node, const Rect *rect)
{
    // An item belongs to the element that takes the focus for it (a link's text to the link).
    Edr_Node *target = Edr_Node_findFocusTarget(doc, node);
    if (!target)
        return;
    const Rect r = toScreen(s->area, rect);
    if (Rect_isEmpty(&r))
        return;
    for (FocusCandidate &c : s->candidates)
        if (c.element == target && c.doc == doc) {
            Rect_union(&c.screen, &r);
            return;
        }
    FocusCandidate c{nullptr, target, r};
    if (Edr_Doc_tryAddRef(doc, &c.doc) || !c.doc)
        return;
    if (Edr_Node_addRefUnlessDeleted(doc, target)) {
        Edr_Doc_release(c.doc);
        return;
    }
    try {
        s->candidates.push_back(c);
    } catch (const std::bad_alloc &) {
        Edr_Node_releaseLocked(doc, target);
        Edr_Doc_release(c.doc);
        s->failed = 1;
    }
}

// A page shown in a frame of the page: its document (a reference) and its units to the shown
// page's.
struct FramedPage {
    Edr_Doc *doc;
    Matrix toTop;
};

// A page's frames, and the frames inside those, are followed up to this many pages.
enum { FRAMED_PAGES_MAX = 1024 };

// Every item of a document's view (the view at index, -1 all, -2 none) with a node that some element takes
// the focus for, as the focus highlight finds them (a PDF's link areas carry no candidate marks),
// its rectangle through toTop into the shown page's units; and the pages its frames show, where
// they draw them: a frame's page at the frame's place and scale (a frameset fitted to the screen's
// width draws its pages smaller), a page shown as blocks of a deferred page where those stand.
void collectView(Edr_Doc *doc, int viewIndex, const Matrix &toTop, FocusScope *s, std::vector<FramedPage> *framed)
{
    struct FrameBox {
        Edr_Doc *doc;
        Rect box;
        int32_t scale;
    };
    std::vector<FrameBox> frames;
    Edr_readLock(doc);
    Edr_Doc_viewReadLock(doc);
    // The page's own items and, in the second layout mode, its blocks' where they stand.
    FocusItems items;
    if (viewIndex >= -1 && items.collect(doc, viewIndex))
        s->failed = 1;
    try {
        for (const FocusItemChain &c : items.chains)
            for (DisplayItem *i = c.items; i && !s->failed; i = i->next) {
                Rect b = FocusItems_bounds(c, i);
                if (i->node && !(i->flags & DISPLAY_FLAG_HIDDEN) && !Rect_isEmpty(&b))
                    addCandidate(s, doc, i->node, Rect_transformBounds(&b, &toTop));
                DisplayItem *shown = i;
                Rect clip;
                for (int k = 0; k < 8; k++) {
                    DisplayItem *inner = Layout_clippedInner(shown, &clip);
                    if (!inner)
                        break;
                    shown = inner;
                }
                const FrameItem *f = shown->ops == &Layout_frameOps ? reinterpret_cast<const FrameItem *>(shown) : nullptr;
                Edr_Doc *held = nullptr;
                if (f && f->frame && f->frame->u.frame.doc && !Edr_Doc_tryAddRef(f->frame->u.frame.doc, &held) && held)
                    frames.push_back(FrameBox{held, FocusItems_bounds(c, shown), f->scale > 0 ? f->scale : 0x10000});
            }
        for (const FocusFramedSpan &span : items.framed) {
            Edr_Doc *held = nullptr;
            if (!Edr_Doc_tryAddRef(span.doc, &held) && held)
                frames.push_back(FrameBox{held, span.rect, 0});
        }
    } catch (const std::bad_alloc &) {
        s->failed = 1;
    }
    Edr_Doc_viewReadUnlock(doc);
    Edr_readUnlock(doc);
    for (const FrameBox &f : frames) {
        // As the frame draws its page (LayoutView_drawFrameDocument): its top-left corner at the
        // frame's, at the frame's scale. A deferred page's framed blocks keep their own x.
        Matrix local{0x10000, 0, 0, 0x10000, 0, f.box.y1};
        if (f.scale) {
            Rect page{0, 0, 0, 0};
            LayoutView_getPageRect(f.doc, 1, 0, &page);
            local = Matrix{f.scale, 0, 0, f.scale, Layout_sub(f.box.x0, Layout_mulDiv(page.x0, f.scale, 0x10000)),
                           Layout_sub(f.box.y1, Layout_mulDiv(page.y1, f.scale, 0x10000))};
        }
        FramedPage p{f.doc, local};
        Matrix_concat(&p.toTop, &toTop);
        try {
            if (!s->failed)
                framed->push_back(p);
            else
                Edr_Doc_releaseElsewhere(f.doc);
        } catch (const std::bad_alloc &) {
            Edr_Doc_releaseElsewhere(f.doc);
            s->failed = 1;
        }
    }
}

// The page shown and the pages of its frames, down to the innermost.
void collectShownPages(Edr_Doc *doc, FocusScope *s)
{
    std::vector<FramedPage> framed;
    collectView(doc, s->area->viewIndex >= 0 ? s->area->viewIndex : -2, *Matrix_identity(), s, &framed);
    for (size_t i = 0; i < framed.size() && !s->failed; i++) {
        // Frames nest no deeper than the documents do; a page met again is not walked twice.
        bool again = false;
        for (size_t j = 0; j < i; j++)
            again = again || framed[j].doc == framed[i].doc;
        if (!again && i < FRAMED_PAGES_MAX) {
            const FramedPage p = framed[i];
            collectView(p.doc, -1, p.toTop, s, &framed);
        }
    }
    for (FramedPage &p : framed)
        Edr_Doc_releaseElsewhere(p.doc);
}

void releaseCandidates(FocusScope &s)
{
    for (FocusCandidate &c : s.candidates) {
        Edr_Obj_release(c.doc, c.element);
        Edr_Doc_release(c.doc);
    }
    s.candidates.clear();
}

const FocusCandidate *findCandidate(const FocusScope *s, const Edr_Doc *doc, const Edr_Node *element)
{
    for (const FocusCandidate &c : s->candidates)
        if (c.element == element && c.doc == doc)
            return &c;
    return nullptr;
}

int screenAnswer(const FocusScope *s, Edr_Doc *cd, Edr_Node *candidate);

// Whether the move may go on to a candidate: one on the screen (or a key's step beyond its edge
// in the key's direction) is taken; one the view has already passed is passed over too; one
// further on stops the move, so the key scrolls the page towards it instead. Coming round to
// the document's start (or end) also stops: the focus never jumps back over the page.
int filterCandidate(Edr_Doc *, Edr_Doc *cd, Edr_Node *candidate, const Rect *, uint32_t, void *data)
{
    const FocusScope *s = static_cast<const FocusScope *>(data);
    if (!s->spatial && cd == s->startDoc && s->startIndex >= 0) {
        int32_t index = -1;
        if (Doc_getLinkInfo(cd, candidate, nullptr, nullptr, &index) || index < 0)
            return 2;
        if (s->forwards ? index <= s->startIndex : index >= s->startIndex) {
            static_cast<FocusScope *>(data)->cameRound = 1;
            return 2;
        }
    }
    return screenAnswer(s, cd, candidate);
}

// The move past the end of a framed document, which the engine's order keeps to: on in the
// document holding its frame, after (or before) the frame's element, into the next frame there
// and up through the frames above, never coming round at the shown page's end.
int acceptAfterFrame(Edr_Doc *doc, Edr_Node *candidate, void *data)
{
    int rc = Focus_measure(doc, candidate, nullptr, nullptr);
    if (rc)
        return rc; /* LAYOUT_NO_AREA passes over a candidate showing nothing */
    rc = screenAnswer(static_cast<const FocusScope *>(data), doc, candidate);
    return rc == 0 ? 0 : rc == 1 ? (int)LAYOUT_NO_AREA : (int)FOCUS_NOTHING_TO_MOVE_TO;
}

int moveAfterFrame(FocusScope *s, Edr_Doc *from)
{
    const uint32_t navigation = (s->forwards ? FOCUS_NAV_DOWN : FOCUS_NAV_UP) | FOCUS_NAV_NO_FOCUS | 1;
    Edr_Doc *d = nullptr;
    Edr_Doc_tryAddRef(from, &d);
    int moved = 0;
    for (int depth = 0; d && d != s->top && depth < 64; depth++) {
        LinkTarget t;
        Target_clear(&t);
        Edr_Doc *parent = nullptr;
        if (Target_fromSelf(d, &t) == 0 && Target_isKind(&t, TARGET_FRAME))
            Edr_Doc_tryAddRef(t.document, &parent);
        Edr_Doc *cd = nullptr;
        Edr_Node *k = nullptr;
        const int rc = parent ? Focus_findNextInOrder(parent, t.node, navigation, acceptAfterFrame, s, &cd, &k)
                              : (int)FOCUS_NOTHING_TO_MOVE_TO;
        Target_release(&t);
        Edr_Doc_releaseElsewhere(d);
        d = parent;
        if (rc == 0) {
            moved = Focus_set(cd, k, nullptr, 0) == 0;
            Edr_Obj_release(cd, k);
            Edr_Doc_release(cd);
            break;
        }
        // Only the end of that document sends the move on up; a candidate too far off stops it.
        if (rc != FOCUS_NOTHING_TO_MOVE_TO)
            break;
    }
    Edr_Doc_releaseElsewhere(d);
    return moved;
}

int screenAnswer(const FocusScope *s, Edr_Doc *cd, Edr_Node *candidate)
{
    const FocusCandidate *c = findCandidate(s, cd, candidate);
    if (!c)
        return 2; /* not on the page shown */
    const Rect &r = c->screen, &v = s->area->visible;
    if (r.y1 > v.y0 && r.y0 < v.y1)
        return 0;
    if (s->forwards)
        return r.y1 <= v.y0 ? 1 : r.y0 < v.y1 + s->area->near ? 0 : 2;
    return r.y0 >= v.y1 ? 1 : r.y1 > v.y0 - s->area->near ? 0 : 2;
}

// The visible part of the page in the top document's units, for the spatial search's hint.
int visibleInDocument(const App_FocusArea *area, Rect *out)
{
    Matrix back;
    if (Matrix_determinant(&area->toScreen) == 0)
        return 1;
    Matrix_invert(&back, &area->toScreen);
    Rect view = area->visible;
    view.x0 *= 65536;
    view.y0 *= 65536;
    view.x1 *= 65536;
    view.y1 *= 65536;
    Rect_transformBounds(&view, &back);
    const Point a = ViewGlue_toDocumentAt(view.x0, view.y0, area->origin),
                b = ViewGlue_toDocumentAt(view.x1, view.y1, area->origin);
    *out = Rect{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
    return 0;
}

} // namespace

int App_focusKeyInArea(Edr_Doc *doc, int code, const App_FocusArea *area)
{
    const bool forwards = code == 47 || code == 43, backwards = code == 45 || code == 41;
    if (!doc || (!forwards && !backwards))
        return 0;
    if (!area) {
        // No page on a screen to keep to: the plain move in the engine's order.
        if (!Focus_hasFocus(doc))
            return forwards && Focus_setByIndex(doc, 0) == 0;
        return Focus_move(doc, (forwards ? FOCUS_NAV_DOWN : FOCUS_NAV_UP) | 1, 0) == 0;
    }
    FocusScope s{doc, area, {}, 0, forwards, nullptr, -1, 0, 0};
    collectShownPages(doc, &s);
    int moved = 0;
    if (s.failed) {
        releaseCandidates(s);
        return 0;
    }
    if (!Focus_hasFocus(doc)) {
        // A move needs a focus to start from: from nothing, down starts at the first element
        // showing, the highest (then the leftmost) on the screen.
        const FocusCandidate *first = nullptr;
        const Rect &v = area->visible;
        for (const FocusCandidate &c : s.candidates) {
            Rect in = c.screen;
            if (Rect_isEmpty(Rect_intersect(&in, &v)))
                continue;
            if (!first || c.screen.y0 < first->screen.y0 ||
                (c.screen.y0 == first->screen.y0 && c.screen.x0 < first->screen.x0))
                first = &c;
        }
        moved = forwards && first && Focus_set(first->doc, first->element, nullptr, 0) == 0;
        releaseCandidates(s);
        return moved;
    }
    Edr_Node *start = nullptr;
    if (Focus_getInnermost(doc, nullptr, nullptr, &s.startDoc, &start, nullptr, nullptr) == 0 && start)
        Doc_getLinkInfo(s.startDoc, start, nullptr, nullptr, &s.startIndex);
    s.spatial = (Engine_getOptionFlags(Edr_Doc_getEngine(doc)) & FOCUS_OPTION_SPATIAL) != 0;
    Rect hint{0, 0, 0, 0};
    const bool withHint = s.spatial && visibleInDocument(area, &hint) == 0;
    int answer = FOCUS_ANSWER_NOTHING;
    const int rc = Focus_moveFiltered(doc, (forwards ? FOCUS_NAV_DOWN : FOCUS_NAV_UP) | 1,
                                      withHint ? (intptr_t)&hint : 0, filterCandidate, &s, &answer);
    moved = rc == 0 && answer == 0;
    if (!moved && s.cameRound && s.startDoc && s.startDoc != doc)
        moved = moveAfterFrame(&s, s.startDoc);
    if (start)
        Edr_Obj_release(s.startDoc, start);
    Edr_Doc_release(s.startDoc);
    releaseCandidates(s);
    return moved;
}

int App_focusKeyOnDocument(Edr_Doc *doc, int code) { return App_focusKeyInArea(doc, code, nullptr); }

namespace {

// The page shown and its visible part: where the focus keys may take the focus.
int focusArea(App_Display *d, App_FocusArea *area)
{
    if (!d->frame || !d->shown || focusDoc(d) != d->shown || Dispman_getFrameTransform(d->display, &area->toScreen))
        return 1;
    UiScreen *ui = d->app->screen;
    const int32_t h = d->contentHeight > 0 && d->contentHeight < ui->height ? d->contentHeight : ui->height;
    area->viewIndex = d->page;
    area->origin = ViewGlue_origin(d->shown, viewOf(d), idOf(d));
    area->visible = Rect{0, 0, ui->width, h};
    area->near = DOCVIEW_LINE_STEP;
    return 0;
}

} // namespace

int App_Display_focusKey(AppContext *ctx, int code)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    App_FocusArea area;
    if (!d || focusArea(d, &area))
        return 0;
    return App_focusKeyInArea(d->shown, code, &area);
}

int App_Display_focusRect(AppContext *ctx, int32_t out[4])
{
    App_Display *d = ctx ? ctx->display : nullptr;
    App_FocusArea area;
    if (!d || !out || focusArea(d, &area))
        return 1;
    Edr_Doc *inner = nullptr;
    int viewIndex = -1;
    Rect rect;
    if (Focus_getRect(d->shown, &inner, &viewIndex, &rect) || !inner)
        return 1;
    // A focus on another page of the document is not on this screen at all.
    const bool elsewhere = inner == d->shown && viewIndex != area.viewIndex;
    Edr_Doc_release(inner);
    if (elsewhere)
        return 1;
    const Rect r = toScreen(&area, &rect);
    if (Rect_isEmpty(&r))
        return 1;
    out[0] = r.x0;
    out[1] = r.y0;
    out[2] = r.x1;
    out[3] = r.y1;
    return 0;
}

int App_Display_hasFocus(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    Edr_Doc *doc = nullptr;
    Edr_Node *focus = nullptr;
    if (!d || !focusedControl(d, &doc, &focus))
        return 0;
    Edr_Obj_release(doc, focus);
    Edr_Doc_release(doc);
    return 1;
}

void App_Display_dropFocus(AppContext *ctx)
{
    if (ctx && ctx->display)
        clearFocus(ctx->display);
}

int App_Display_takeUpdate(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    return d ? d->updated.exchange(0) : 0;
}

void App_Display_detach(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d)
        return;
    // The updater finds no pixels until the resized buffer is lent again.
    Pal_Mutex_lock(&d->frameMutex);
    d->screens[d->current].pixels = &d->noPixels;
    Pal_Mutex_unlock(&d->frameMutex);
}

int App_Display_resize(AppContext *ctx)
{
    App_Display *d = ctx ? ctx->display : nullptr;
    if (!d)
        return 0;
    int next = 1 - d->current;
    describe(d, &d->screens[next]);
    int rc = Dispman_setScreen(ctx->engine, d->display, &d->screens[next], nullptr);
    if (!rc)
        d->current = next;
    // A turned screen asks the shown page for a new pass at the new width.
    if (!rc)
        rc = App_layoutPages(ctx, d->shown, App_layoutMode(ctx), ctx->screen->width, ctx->screen->height);
    return rc;
}

