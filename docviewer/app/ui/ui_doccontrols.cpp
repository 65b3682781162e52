#include "ui_doccontrols.h"
#include "navtrail.h"
#include "ui_controls.h"
#include "ui_docview.h"
#include "ui_pagestrip.h"
#include "ui_screen.h"
#include "ui_scrollbar.h"
#include "ui_skin.h"
#include "ui_text.h"
#include "ui_widget.h"
#include "ui_zoomcontrol.h"
#include "app_internal.h"
#include "../bookmarks.h"

#include "edr_doc.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cmath>

namespace {

const uint32_t kIconRgb = 0x202020, kInactiveRgb = 0x909090;

// The fit button: two arrows apart (fit to the width) or a page outline (fit the whole page).
void drawState(UiWidget *w, UiCanvas *c)
{
    const DocControls *dc = (const DocControls *)w->data;
    const DocTitleBox *t = &dc->titleBox;
    const uint32_t rgb = t->inactive ? kInactiveRgb : kIconRgb;
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, DOCCONTROLS_TITLE_RGB);
    // The skin's picture of the state (an inactive box in its light look), else one drawn here.
    const int id = t->stateTextId == DOCCONTROLS_FIT_PAGE_TEXT ? DOCCONTROLS_FIT_PAGE_IMAGE : DOCCONTROLS_FIT_WIDTH_IMAGE;
    if (dc->app && UiSkin_drawSlot(dc->app->skin, id, t->inactive ? UI_SKIN_STATE_BRIGHT : 0, c, w->x, w->y))
        return;
    const int cx = w->x + w->width / 2, cy = w->y + w->height / 2;
    if (t->stateTextId == DOCCONTROLS_FIT_PAGE_TEXT) {
        UiCanvas_fill(c, cx - 5, cy - 7, 11, 1, rgb);
        UiCanvas_fill(c, cx - 5, cy + 7, 11, 1, rgb);
        UiCanvas_fill(c, cx - 5, cy - 7, 1, 15, rgb);
        UiCanvas_fill(c, cx + 5, cy - 7, 1, 15, rgb);
        return;
    }
    UiCanvas_fill(c, cx - 7, cy, 15, 1, rgb);
    for (int i = 0; i < 4; i++) {
        UiCanvas_fill(c, cx - 7 + i, cy - i, 1, 2 * i + 1, rgb);
        UiCanvas_fill(c, cx + 7 - i, cy - i, 1, 2 * i + 1, rgb);
    }
}

void drawPanel(UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, DOCCONTROLS_TITLE_RGB); }

int32_t pageCount(const DocControls *c)
{
    const UiDocView *v = c->view;
    return v && v->pages.count ? v->pages.count(c->app) : 0;
}

// The fit button's look for the view's fit mode and the document's pages.
void refreshState(DocControls *c)
{
    DocTitleBox *t = &c->titleBox;
    const int inactive = pageCount(c) < 1;
    const int id = !inactive && c->view && c->view->fitWidth ? DOCCONTROLS_FIT_PAGE_TEXT : DOCCONTROLS_FIT_WIDTH_TEXT;
    if (inactive == t->inactive && id == t->stateTextId)
        return;
    t->inactive = inactive;
    t->stateTextId = id;
    if (t->state)
        UiTree_invalidate(t->state->tree, t->state->x, t->state->y, t->state->width, t->state->height);
}

void hideTitle(DocTitleBox *t)
{
    UiLabel_destroy(t->label);
    t->label = nullptr;
    UiWidget_destroy(t->panel); /* the fit button with it */
    t->panel = t->state = nullptr;
}

// A trail entry reached by a button: its page opens in place of the current one, where the user
// left it.
void openEntry(void *arg, BookmarkEntry *e)
{
    if (arg && e)
        App_openHistoryEntry((AppContext *)arg, e);
}

int placeBand(void *arg, UiWidget *band, int width, int height)
{
    return DocControls_placeButtons((DocControls *)arg, band, width, height);
}

void clearBand(void *arg)
{
    DocControls *c = (DocControls *)arg;
    UiNavButtons_release(&c->buttons);
    c->buttonParent = nullptr;
    c->buttons.parent = nullptr;
    c->buttonPressed = 0;
}

bool inside(const UiWidget *w, int x, int y)
{
    return w && w->visible && x >= w->x && y >= w->y && x < w->x + w->width && y < w->y + w->height;
}

int buttonAt(const DocControls *c, int x, int y)
{
    return inside(c->buttons.back.widget, x, y) ? -1 : inside(c->buttons.forward.widget, x, y) ? 1 : 0;
}

// The page's rectangle and the scale, or false while no page shows.
bool pageNow(DocControls *c, int32_t r[4], int32_t *scale)
{
    if (!c->ops.rect || !c->ops.scale || !c->ops.zoomTo || c->ops.rect(c->app, r) != 0)
        return false;
    *scale = c->ops.scale(c->app);
    return r[2] > r[0] && r[3] > r[1] && *scale > 0;
}

// The zoom control's view: the shown page through the page operations. A zoom is only asked of
// the display, whose page rectangle follows later: the scroll after it works from the page as the
// zoom found it.
void zoomPageSize(void *arg, int32_t *w, int32_t *h)
{
    DocControls *c = (DocControls *)arg;
    int32_t r[4], scale = 0;
    *w = *h = 0;
    if (!pageNow(c, r, &scale))
        return;
    *w = (int32_t)(((int64_t)r[2] - r[0]) * 0x10000 / scale);
    *h = (int32_t)(((int64_t)r[3] - r[1]) * 0x10000 / scale);
}

int zoomPage(void *arg, int32_t zoom, int32_t x, int32_t y, int mode)
{
    DocControls *c = (DocControls *)arg;
    int32_t r[4], scale = 0;
    if (!pageNow(c, r, &scale))
        return 0;
    if (!c->ops.zoomTo(c->app, zoom, x, y, mode == UI_ZOOM_MOVING))
        return 0;
    for (int i = 0; i < 4; i++)
        c->zoomRect[i] = r[i];
    c->zoomScale = scale;
    c->zoomAt[0] = x;
    c->zoomAt[1] = y;
    c->zoomFactor = ((int64_t)zoom << 16) / scale;
    if (c->view)
        c->view->zoom = zoom;
    return 1;
}

int scrollPage(void *arg, int32_t x, int32_t y, int)
{
    DocControls *c = (DocControls *)arg;
    if (!c->zoomScale)
        return 0;
    // Where the zoom around its point put the page's corner.
    const int64_t x0 = c->zoomAt[0] + ((c->zoomRect[0] - c->zoomAt[0]) * c->zoomFactor >> 16);
    const int64_t y0 = c->zoomAt[1] + ((c->zoomRect[1] - c->zoomAt[1]) * c->zoomFactor >> 16);
    c->zoomScale = 0;
    if (c->ops.pan && (x != x0 || y != y0))
        c->ops.pan(c->app, (int32_t)(x - x0), (int32_t)(y - y0), 0);
    return 1;
}

// The zoom control's relayout: the current document in the mode, its column the given width (16.16
// pixels). Nothing without a current document.
int relayoutPage(void *arg, int mode, int32_t column)
{
    DocControls *c = (DocControls *)arg;
    AppContext *ctx = c->app;
    Edr_Doc *doc = ctx && ctx->documents ? ctx->documents->doc : nullptr;
    if (!doc)
        return 1;
    const int32_t height = c->view ? c->view->height : ctx->screenHeight;
    return App_layoutPages(ctx, doc, mode, column >> 16, height);
}

void pagePosition(void *arg, int32_t *x, int32_t *y, int32_t *zoom)
{
    DocControls *c = (DocControls *)arg;
    int32_t r[4], scale = 0;
    *x = *y = 0;
    *zoom = 0x10000;
    if (pageNow(c, r, &scale)) {
        *x = r[0];
        *y = r[1];
        *zoom = scale;
    }
}

} // namespace

int DocControls_create(AppContext *ctx, DocControls **out)
{
    *out = nullptr;
    DocControls *c = (DocControls *)Pal_Mem_calloc(1, sizeof(DocControls));
    if (!c)
        return 1;
    c->app = ctx;
    c->view = ctx ? ctx->docView : nullptr;
    // The view's options as the host wants them: the default label size, page turning by the
    // user's choice, no mode button, a zoom drag that needs a vertical move.
    c->options[1] = ctx && ctx->settings ? (int32_t)((ctx->settings->userFlags >> 1) & 1) : 0;
    c->options[3] = 1;
    // Asked directly: the application is being made, its lock is not held yet.
    if (ctx && ctx->hostCallback)
        ctx->hostCallback(APP_HOST_CONTROLS, c->options);
    c->zoomValue = DOCCONTROLS_ZOOM_VALUE;
    c->zoomMin = (int32_t)std::lround(std::log2(5.5) * 1024);
    c->zoomMax = (int32_t)std::lround(std::log2(10.0) * 1024);
    c->ops = DocControls_PageOps{App_Display_scale,  App_Display_pageRect, App_Display_zoomTo,
                                 App_Display_panPage, App_Display_placed,   App_Display_fixedPages};
    c->buttons.trail = ctx ? ctx->trail : nullptr;
    c->buttons.source = ctx ? &ctx->trail : nullptr;
    c->buttons.open = openEntry;
    c->buttons.openArg = ctx;
    c->titleBox.stateTextId = DOCCONTROLS_FIT_WIDTH_TEXT;
    c->titleBox.inactive = 1;
    const UiZoomView zv{zoomPageSize, zoomPage, scrollPage, pagePosition, relayoutPage, c};
    if (UiZoomControl_create(ctx ? ctx->engine : nullptr, &zv, c->view ? c->view->width : 0,
                             c->view ? c->view->height : 0, 0x10000, ctx ? ctx->skin : nullptr, &c->zoom)) {
        Pal_Mem_free(c);
        return 1;
    }
    // Pages are laid out to the screen's width from the start.
    c->zoom->mode = UI_LAYOUT_REFLOW;
    c->seenCount = -1;
    if (c->view) {
        // The mode button only when the host asks for it.
        UiDocView_setModeButton(c->view, c->options[2] != 0);
        // A swipe along the bottom of the page turns it when the user's settings (or the host)
        // ask for page turning.
        UiDocView_setPageTurning(c->view, c->options[1] != 0, 0);
        c->view->placeBand = placeBand;
        c->view->clearBand = clearBand;
        c->view->bandArg = c;
    }
    *out = c;
    return 0;
}

void DocControls_destroy(DocControls *c)
{
    if (!c)
        return;
    if (c->view) {
        // The buttons go; the view keeps its band and strip without them.
        if (c->view->band)
            clearBand(c);
        c->view->placeBand = nullptr;
        c->view->clearBand = nullptr;
        c->view->bandArg = nullptr;
    }
    UiNavButtons_release(&c->buttons);
    hideTitle(&c->titleBox);
    UiZoomControl_destroy(c->zoom);
    Pal_Mem_free(c->titleBox.title);
    Pal_Mem_free(c);
}

int DocControls_refreshButtons(DocControls *c, int mask)
{
    if (!c || !mask || !c->buttonParent)
        return 0;
    c->buttons.trail = c->app ? c->app->trail : c->buttons.trail;
    return UiNavButtons_refresh(&c->buttons);
}

int DocControls_placeButtons(DocControls *c, UiWidget *parent, int width, int height)
{
    if (!c || !parent)
        return APP_ERR_NULL;
    UiDocView *v = c->view;
    if (v && !v->strip) {
        const UiPageStripOps ops = UiDocView_stripOps(v);
        // A row with the scroll bar along its bottom and the end buttons beside the bar.
        const int rc = UiPageStrip_createWith(c->app, parent, 0, UI_STRIP_SCROLL_BAR | UI_STRIP_BUTTONS_BY_BAR,
                                              parent->x + DOCCONTROLS_BUTTON_AREA, parent->y,
                                              width - 2 * DOCCONTROLS_BUTTON_AREA, height, v->width,
                                              v->height - height, &ops, &v->strip);
        if (rc)
            return rc;
    }
    c->buttonParent = parent;
    if (c->app)
        c->buttons.trail = c->app->trail;
    return UiNavButtons_place(&c->buttons, parent->tree, parent, width, height);
}

void DocControls_setTitle(DocControls *c, const char16_t *title)
{
    if (!c)
        return;
    DocTitleBox *t = &c->titleBox;
    if ((!title && !t->title) || (title && t->title && Ustring_strcmp(title, t->title) == 0))
        return;
    Pal_Mem_free(t->title);
    t->title = title ? Ustring_strdup(title) : nullptr;
    if (t->label)
        UiLabel_setText(t->label, t->title);
}

void DocControls_showTitle(DocControls *c, int on)
{
    if (!c)
        return;
    DocTitleBox *t = &c->titleBox;
    UiDocView *v = c->view;
    if (!on || !v || !v->widget) {
        hideTitle(t);
        return;
    }
    if (t->panel && t->panel->width == v->width)
        return;
    hideTitle(t);
    UiWidget *w = v->widget;
    // In the layer above the view's, so the view's scroll bar and labels stay under it.
    UiWidget *layer = c->app && c->app->listLayer ? c->app->listLayer : w;
    t->panel = UiWidget_create(w->tree, layer, w->x, w->y, v->width, DOCCONTROLS_TITLE_HEIGHT, 0);
    if (!t->panel)
        return; /* no title box: the page still shows */
    t->panel->draw = drawPanel;
    UiTextStyle style;
    UiText_style(&style, w->tree, DOCCONTROLS_TITLE_TEXT_SIZE, 0x000000, UI_ALIGN_LEFT, UI_ALIGN_MIDDLE);
    t->label = UiLabel_create(w->tree, t->title, &style, t->panel, w->x + 4, w->y + DOCCONTROLS_TITLE_HEIGHT / 2);
    // After the label, so a long title runs under the button rather than over it.
    t->state = UiWidget_create(w->tree, t->panel, w->x + v->width - DOCCONTROLS_TITLE_HEIGHT, w->y,
                               DOCCONTROLS_TITLE_HEIGHT, DOCCONTROLS_TITLE_HEIGHT, 0);
    if (!t->label || !t->state) {
        hideTitle(t);
        return;
    }
    t->state->data = c;
    t->state->draw = drawState;
    refreshState(c);
}

static uint64_t frontDoc(const DocControls *c);

// A new page without a fit asked for: at its own size from its top-left corner, unless it is a
// fixed-size page wider than the view, which is shown across the view's width, or a picture
// larger than the view, which is shown whole. Neither is remembered for the next page; for this
// one, until the user moves it, a later pass that finds the page at another size fits it again
// (a first pass may end before a slide or a picture has its own size). Answers 0 when the page
// cannot be measured yet.
static int naturalFit(DocControls *c)
{
    int32_t w = 0, h = 0;
    zoomPageSize(c, &w, &h);
    if (w <= 0 || h <= 0 || !c->view)
        return 0;
    c->naturalSerial = frontDoc(c);
    c->naturalSize[0] = w;
    c->naturalSize[1] = h;
    const int kind = c->ops.fixedPages ? c->ops.fixedPages(c->app) : 0;
    const int32_t room = UiDocView_pageHeight(c->view);
    // A page taller than the view shares the width with the scroll bar.
    const int32_t across = room > 0 && h > room ? c->view->width - UiScrollBar_thickness(c->app, 1) : c->view->width;
    if ((kind == 1 && w > across) || (kind == 2 && (w > across || (room > 0 && h > room)))) {
        const int done = kind == 2 ? DocControls_fitPage(c) : DocControls_fitWidth(c);
        c->zoom->fitKind = 0;
        return done;
    }
    int32_t x = 0, y = 0, zoom = 0;
    pagePosition(c, &x, &y, &zoom);
    if (zoom != 0x10000) {
        if (!zoomPage(c, 0x10000, x, y, UI_ZOOM_STEP))
            return 0;
        scrollPage(c, 0, 0, UI_SCROLL_TO);
    } else if ((x || y) && c->ops.pan) {
        c->ops.pan(c->app, -x, -y, 0);
    }
    c->view->fitWidth = w <= c->view->width;
    c->view->zoom = 0x10000;
    c->view->panX = c->view->panY = 0;
    return 1;
}

static uint64_t frontDoc(const DocControls *c)
{
    return c->app && c->app->documents && c->app->documents->doc ? c->app->documents->docSerial : 0;
}

static int refitNow(DocControls *c)
{
    // A fit still waiting when another document comes to the front was that page's: the page in
    // front now keeps the view it was shown with.
    if (frontDoc(c) != c->refitSerial) {
        c->refitPending = 0;
        return 0;
    }
    if (c->ops.placed && !c->ops.placed(c->app))
        return 0;
    const int first = c->refitPending == 2;
    c->refitPending = 0;
    if (first && !c->zoom->fitKind) {
        // A page that has no size yet is fitted once it has one.
        if (!naturalFit(c))
            c->refitPending = 2;
        refreshState(c);
        return 1;
    }
    if (!c->zoom->fitKind && c->naturalSerial && c->naturalSerial == frontDoc(c)) {
        int32_t w = 0, h = 0;
        zoomPageSize(c, &w, &h);
        if (w > 0 && h > 0 && (w != c->naturalSize[0] || h != c->naturalSize[1]) && c->ops.fixedPages &&
            c->ops.fixedPages(c->app))
            naturalFit(c);
        refreshState(c);
        return 1;
    }
    UiZoomControl_onDocumentEvent(c->zoom, UI_DOC_EVENT_LAID_OUT, 0);
    return 1;
}

void DocControls_layoutDone(DocControls *c, int kind, int first)
{
    if (!c)
        return;
    if (kind == UI_DOC_EVENT_REFLOWED) {
        UiZoomControl_onDocumentEvent(c->zoom, kind, 0);
        if (!first)
            return;
    }
    // A new page's notice may come before the display has put it in place (its requests are
    // queued): fitted then, it would be measured on the page it replaced. A first fit still
    // waiting is not made a refit by the passes after it.
    const uint64_t doc = frontDoc(c);
    c->refitPending = first || (c->refitPending == 2 && c->refitSerial == doc) ? 2 : 1;
    c->refitSerial = doc;
    refitNow(c);
}

void DocControls_forgetFit(DocControls *c)
{
    if (!c)
        return;
    if (c->zoom)
        c->zoom->fitKind = 0;
    // A new page's first fit still waiting for the page to be placed would undo the zoom too.
    c->refitPending = 0;
    c->naturalSerial = 0;
}

void DocControls_tick(DocControls *c)
{
    if (!c || !c->view)
        return;
    if (c->refitPending)
        refitNow(c);
    AppContext *ctx = c->app;
    NavTrail *trail = ctx ? ctx->trail : nullptr;
    const NavTrailNode *current = trail ? trail->current : nullptr;
    const int count = trail ? trail->count : 0;
    if (current != c->seenCurrent || count != c->seenCount) {
        c->seenCurrent = current;
        c->seenCount = count;
        DocControls_refreshButtons(c, 1);
    }
    // The title box stands in for the window's title, which full screen hides.
    DocControls_showTitle(c, ctx && ctx->screen && ctx->screen->fullScreen);
    if (ctx && ctx->documents && c->titleBox.panel &&
        ((void *)ctx->documents->doc != c->seenDoc || ctx->documents->loadState != c->seenLoadState)) {
        c->seenDoc = ctx->documents->doc;
        c->seenLoadState = ctx->documents->loadState;
        char16_t *title = nullptr;
        if (!ctx->documents->doc || Edr_Doc_getTitle(ctx->documents->doc, &title) != 0)
            title = nullptr;
        DocControls_setTitle(c, title);
        Pal_Mem_free(title);
    }
    refreshState(c);
}

void DocControls_pointer(DocControls *c, int phase, int32_t x, int32_t y, uint32_t now, int second)
{
    if (!c)
        return;
    UiDocView *v = c->view;
    const int sx = x + (v && v->widget ? v->widget->x : 0), sy = y + (v && v->widget ? v->widget->y : 0);
    if (phase == 1) {
        c->buttonPressed = buttonAt(c, sx, sy);
        c->statePressed = inside(c->titleBox.state, sx, sy);
        if (c->buttonPressed || c->statePressed || inside(c->titleBox.panel, sx, sy))
            return;
    } else if (c->buttonPressed || c->statePressed) {
        // A release on what was pressed acts; moving off it and back is still a press.
        if (phase == 3) {
            if (c->buttonPressed && buttonAt(c, sx, sy) == c->buttonPressed) {
                if (c->app)
                    c->buttons.trail = c->app->trail; /* the lists may have made the trail anew */
                UiNavButtons_press(&c->buttons, sx, sy);
            }
            else if (c->statePressed && inside(c->titleBox.state, sx, sy) && !c->titleBox.inactive)
                DocControls_toggleFit(c);
            c->buttonPressed = 0;
            c->statePressed = 0;
        }
        return;
    }
    if (phase != 1 && inside(c->titleBox.panel, sx, sy) && !(v && v->pressed))
        return;
    UiDocView_pointer(v, phase, x, y, now, second);
}

// The zoom control follows the view's size. The display has laid the page out again in the layout
// mode at a new size already (App_Display_resize), so the mode is not applied once more: a second
// pass, and the zoom to 1.0 that goes with it, would come between the fit and the page it measures.
static void takeSize(DocControls *c)
{
    c->zoom->width = c->view->width;
    c->zoom->height = c->view->height;
    c->zoom->barWidth = UiScrollBar_thickness(c->app, 1);
}

// The view's area above the band, at the view's present size. A fit asked for before the page
// can be measured is remembered all the same: the end of the page's layout applies it.
static int fitView(DocControls *c, int kind)
{
    const int32_t room = UiDocView_pageHeight(c->view);
    takeSize(c);
    const UiFitRequest r{kind, 0, 0, c->view->width, room};
    const int done = room > 0 && UiZoomControl_fit(c->zoom, &r);
    c->zoom->fitKind = kind;
    return done;
}

int DocControls_fitPage(DocControls *c)
{
    if (!c || !c->view || !c->zoom)
        return 0;
    c->view->fitWidth = 0;
    return fitView(c, UI_FIT_PAGE);
}

int DocControls_fitWidth(DocControls *c)
{
    if (!c || !c->view || !c->zoom)
        return 0;
    c->view->fitWidth = 1;
    c->view->panX = 0;
    return fitView(c, UI_FIT_WIDTH);
}

int DocControls_scrollToFragment(DocControls *c, const char16_t *name)
{
    if (!c || !c->app || !name)
        return 0;
    return App_Display_showAnchor(c->app, name);
}

int DocControls_toggleFit(DocControls *c)
{
    if (!c || !c->view)
        return 0;
    const int done = c->view->fitWidth ? DocControls_fitPage(c) : DocControls_fitWidth(c);
    refreshState(c);
    UiDocView_refresh(c->view);
    return done;
}

int DocControls_setLayoutMode(DocControls *c, int mode)
{
    if (!c || !c->zoom || !c->view)
        return 0;
    takeSize(c);
    const int done = UiZoomControl_setMode(c->zoom, mode);
    if (done)
        UiDocView_refresh(c->view);
    return done;
}

int DocControls_layoutMode(const DocControls *c) { return c && c->zoom ? UiZoomControl_mode(c->zoom) : UI_LAYOUT_REFLOW; }
