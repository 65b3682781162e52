#include "ui_docview.h"
#include "ui_controls.h"
#include "ui_doccontrols.h"
#include "ui_gesture.h"
#include "ui_pagestrip.h"
#include "ui_pullupbar.h"
#include "ui_screen.h"
#include "ui_scrollbar.h"
#include "ui_skin.h"
#include "ui_text.h"
#include "ui_widget.h"
#include "app_internal.h"

#include "engine.h"
#include "pal_mem.h"
#include "ustring.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

void drawView(UiWidget *w, UiCanvas *c)
{
    UiDocView *v = (UiDocView *)w->data;
    UiScreen *s = v->app ? v->app->screen : nullptr;
    int x0 = w->x < c->clipX0 ? c->clipX0 : w->x, y0 = w->y < c->clipY0 ? c->clipY0 : w->y;
    int x1 = w->x + w->width, y1 = w->y + w->height;
    x1 = x1 > c->clipX1 ? c->clipX1 : x1;
    y1 = y1 > c->clipY1 ? c->clipY1 : y1;
    for (int y = y0; y < y1; y++) {
        uint16_t *dst = c->pixels + (long)y * c->stride;
        for (int x = x0; x < x1; x++) {
            // The display manager renders the visible part of the pages into the frame buffer.
            dst[x] = s && s->frame && x < s->width && y < s->height ? s->frame[(long)y * s->width + x] : 0xffff;
        }
    }
}

// A page fitted to the width only moves up and down, unless what it holds stays wider than the
// view (a table whose columns cannot shrink, preformatted lines): then it moves sideways too.
bool upAndDownOnly(UiDocView *v)
{
    int32_t r[4];
    if (!v->fitWidth)
        return false;
    return !v->pages.rect || v->pages.rect(v->app, r) || (int64_t)r[2] - r[0] <= v->width;
}

void panTarget(void *arg, int32_t dx, int32_t dy, int mode)
{
    UiDocView *v = (UiDocView *)arg;
    if (upAndDownOnly(v))
        dx = 0;
    if (dx == 0 && dy == 0 && mode != UI_PAN_SETTLE)
        return;
    if (v->pan)
        v->pan(v->app, dx, dy, mode == UI_PAN_MOVING);
}

void zoomTarget(void *arg, int32_t zoom, int32_t x, int32_t y, int mode)
{
    UiDocView *v = (UiDocView *)arg;
    if (v->zoomTo && v->zoomTo(v->app, zoom, x, y, mode == UI_ZOOM_MOVING)) {
        v->zoom = zoom;
        v->fitWidth = 0;
        // The user's own zoom stands: no fit chosen earlier comes back after a later layout.
        if (v->app)
            DocControls_forgetFit(v->app->docControls);
    }
}

int32_t currentZoom(void *arg) { return App_Display_scale(((UiDocView *)arg)->app); }

int kinetic(void *arg)
{
    UiDocView *v = (UiDocView *)arg;
    return v->app && v->app->settings && (v->app->settings->userFlags & DOCVIEW_KINETIC_FLAG);
}

// The bar moved by the user: the page follows by the difference from where it was last sent, so
// pans still queued in the display are not counted twice.
void barChanged(void *arg, int code, int32_t position)
{
    UiDocView *v = (UiDocView *)arg;
    if (code == UI_SCROLL_BEGIN) {
        v->barAsked = position;
    } else if (code == UI_SCROLL_CHANGED) {
        const int32_t dy = position - v->barAsked;
        if (dy != 0 && v->pan)
            v->pan(v->app, 0, -dy, 1); /* the page moves against the view */
        v->barAsked = position;
    } else if (code == UI_SCROLL_END && v->pan) {
        v->pan(v->app, 0, 0, 0); /* the fine redraw where the page came to rest */
    }
}

void dropBar(UiDocView *v)
{
    if (!v->bar)
        return;
    if (v->widget) {
        // The bar's strip shows the page again.
        const int t = UiScrollBar_thickness(v->app, 1);
        UiTree_invalidate(v->widget->tree, v->widget->x + v->width - t, v->widget->y, t, v->height);
    }
    UiScrollBar_destroy(v->bar);
    v->bar = nullptr;
    v->barDragging = 0;
    v->barRange = v->barPage = 0;
}

// The view's labels: white text in a red bubble with a light border.
void drawLinkLabel(UiWidget *w, UiCanvas *c)
{
    UiBubble_draw(w, c, ((const UiDocView *)w->data)->linkText, DOCVIEW_LINK_TEXT_SIZE);
}

void drawPageLabel(UiWidget *w, UiCanvas *c)
{
    UiBubble_draw(w, c, ((const UiDocView *)w->data)->pageText, DOCVIEW_PAGE_TEXT_SIZE);
}

void drawZoomBox(UiWidget *w, UiCanvas *c)
{
    // Half of the box's colour over what lies under it.
    const uint16_t box = Ui_rgb565(DOCVIEW_BOX_RGB);
    const int br = box >> 11, bg = (box >> 5) & 63, bb = box & 31, a = DOCVIEW_BOX_OPACITY;
    const int x0 = w->x < c->clipX0 ? c->clipX0 : w->x, y0 = w->y < c->clipY0 ? c->clipY0 : w->y;
    const int x1 = w->x + w->width > c->clipX1 ? c->clipX1 : w->x + w->width;
    const int y1 = w->y + w->height > c->clipY1 ? c->clipY1 : w->y + w->height;
    for (int y = y0; y < y1; y++) {
        uint16_t *row = c->pixels + (long)y * c->stride;
        for (int x = x0; x < x1; x++) {
            const uint16_t p = row[x];
            const int r = ((p >> 11) * (256 - a) + br * a) >> 8, g = (((p >> 5) & 63) * (256 - a) + bg * a) >> 8,
                      b = ((p & 31) * (256 - a) + bb * a) >> 8;
            row[x] = (uint16_t)(r << 11 | g << 5 | b);
        }
    }
}

void placeZoomBox(UiDocView *v, int32_t x, int32_t y)
{
    if (v->boxWidget) {
        UiTree_invalidate(v->boxWidget->tree, v->boxWidget->x, v->boxWidget->y, v->boxWidget->width,
                          v->boxWidget->height);
        UiWidget_destroy(v->boxWidget);
        v->boxWidget = nullptr;
    }
    if (!UiDocView_zoomBox(v->boxPressX, v->boxPressY, x, y, v->boxZoom, v->width, v->height, v->box))
        return;
    if (v->widget) {
        v->boxWidget = UiWidget_create(v->widget->tree, v->widget, v->widget->x + v->box[0], v->widget->y + v->box[1],
                                       v->box[2], v->box[3], 0);
        if (v->boxWidget)
            v->boxWidget->draw = drawZoomBox;
    }
}

void endZoomBox(UiDocView *v, int apply)
{
    const int32_t bx = v->box[0], by = v->box[1], bw = v->box[2], bh = v->box[3];
    UiWidget_destroy(v->boxWidget);
    v->boxWidget = nullptr;
    v->zoomBoxing = 0;
    v->box[2] = v->box[3] = 0;
    // The box's content comes to fill the view: the zoom grows by the view's width over the
    // box's, around the point that stays where it is.
    if (!apply || bw <= 0 || bw >= v->width || bh >= v->height)
        return;
    const int64_t zoom = (int64_t)v->boxZoom * v->width / bw;
    const int32_t cx = (int32_t)((int64_t)bx * v->width / (v->width - bw));
    const int32_t cy = (int32_t)((int64_t)by * v->height / (v->height - bh)) + 20;
    zoomTarget(v, (int32_t)(zoom > DOCVIEW_ZOOM_MAX ? (int64_t)DOCVIEW_ZOOM_MAX : zoom), cx, cy, UI_ZOOM_FINAL);
}

void drawCorner(UiWidget *w, UiCanvas *c)
{
    // A dark square with a light frame inside it: the window's normal size to come back to.
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, DOCVIEW_CORNER_RGB);
    UiCanvas_fill(c, w->x + 6, w->y + 6, w->width - 12, 2, 0xffffff);
    UiCanvas_fill(c, w->x + 6, w->y + w->height - 8, w->width - 12, 2, 0xffffff);
    UiCanvas_fill(c, w->x + 6, w->y + 6, 2, w->height - 12, 0xffffff);
    UiCanvas_fill(c, w->x + w->width - 8, w->y + 6, 2, w->height - 12, 0xffffff);
}

// The bottom of the part of the view the buttons along its bottom may use: above the pull-up
// bar's handle (where the bar is bound for) when there is one, else above the band.
int freeBottom(const UiDocView *v)
{
    if (v->pullUp)
        return v->pullUp->containerY - (v->widget ? v->widget->y : 0);
    return v->height - (v->band ? v->band->height : 0);
}

void placeCorner(UiDocView *v)
{
    int full = 0;
    if (v->app)
        App_callHost(v->app, APP_HOST_FULLSCREEN_STATE, &full);
    UiWidget_destroy(v->corner);
    v->corner = nullptr;
    v->cornerPressed = 0;
    if (!full || !v->widget || v->width < DOCVIEW_CORNER_SIZE || v->height < DOCVIEW_CORNER_SIZE)
        return;
    // Above the pull-up bar's handle (and the band while the panel is up).
    const int bottom = freeBottom(v);
    v->corner = UiWidget_create(v->widget->tree, v->widget, v->widget->x + v->width - DOCVIEW_CORNER_SIZE,
                                v->widget->y + bottom - DOCVIEW_CORNER_SIZE, DOCVIEW_CORNER_SIZE,
                                DOCVIEW_CORNER_SIZE, 0);
    if (v->corner)
        v->corner->draw = drawCorner;
}

bool onCorner(const UiDocView *v, int32_t x, int32_t y)
{
    const UiWidget *c = v->corner;
    const int ox = v->widget ? v->widget->x : 0, oy = v->widget ? v->widget->y : 0;
    return c && x + ox >= c->x && y + oy >= c->y && x + ox < c->x + c->width && y + oy < c->y + c->height;
}


// The mode button without a skin picture: a dark square with the mode's sign (a cross of arrows
// for the normal mode, a plus for keys that zoom or turn pages, a frame for the focus).
void drawModeSign(UiCanvas *c, int x, int y, int w, int h, int mode, uint32_t ink)
{
    UiCanvas_fill(c, x, y, w, h, DOCVIEW_CORNER_RGB);
    const int cx = x + w / 2, cy = y + h / 2, r = (w < h ? w : h) / 2 - 4;
    if (r < 1)
        return;
    if (mode == DOCVIEW_MODE_FOCUS) {
        UiCanvas_fill(c, cx - r, cy - r, 2 * r + 1, 1, ink);
        UiCanvas_fill(c, cx - r, cy + r, 2 * r + 1, 1, ink);
        UiCanvas_fill(c, cx - r, cy - r, 1, 2 * r + 1, ink);
        UiCanvas_fill(c, cx + r, cy - r, 1, 2 * r + 1, ink);
        return;
    }
    UiCanvas_fill(c, cx - r, cy - 1, 2 * r + 1, 3, ink);
    UiCanvas_fill(c, cx - 1, cy - r, 3, 2 * r + 1, ink);
    if (mode == DOCVIEW_MODE_KEYS)
        return;
    for (int i = 1; i <= 2; i++) { /* arrow heads at the four ends */
        UiCanvas_fill(c, cx - r + i, cy - 1 - i, 1, 3 + 2 * i, ink);
        UiCanvas_fill(c, cx + r - i, cy - 1 - i, 1, 3 + 2 * i, ink);
        UiCanvas_fill(c, cx - 1 - i, cy - r + i, 3 + 2 * i, 1, ink);
        UiCanvas_fill(c, cx - 1 - i, cy + r - i, 3 + 2 * i, 1, ink);
    }
}

void drawModeButton(UiWidget *w, UiCanvas *c)
{
    const UiDocView *v = (const UiDocView *)w->data;
    const int look = v->modePressed ? UI_SKIN_STATE_BRIGHT : 0;
    if (v->app && UiSkin_drawSlot(v->app->skin, UiDocView_modeImage(v->shownMode), look, c, w->x, w->y))
        return;
    drawModeSign(c, w->x, w->y, w->width, w->height, v->shownMode, v->modePressed ? 0xffff80 : 0xffffff);
}

void dropModeButton(UiDocView *v)
{
    UiBubble_destroy(v->modeTip);
    v->modeTip = nullptr;
    UiWidget_destroy(v->modeButton);
    v->modeButton = nullptr;
    v->modePressed = 0;
}

// The button at the view's bottom-left corner, above the band when there is one, as large as
// the mode's picture.
void placeModeButton(UiDocView *v)
{
    dropModeButton(v);
    if (!v->withModeButton || !v->widget)
        return;
    int w = 0, h = 0;
    UiSkin_imageSize(v->app ? v->app->skin : nullptr, UiDocView_modeImage(v->shownMode), &w, &h);
    if (w <= 0 || h <= 0)
        w = h = DOCVIEW_MODE_SIZE;
    const int bottom = freeBottom(v);
    if (w > v->width || h > bottom)
        return;
    v->modeButton = UiWidget_create(v->widget->tree, v->widget, v->widget->x, v->widget->y + bottom - h, w, h, 0);
    if (v->modeButton) {
        v->modeButton->data = v;
        v->modeButton->draw = drawModeButton;
    }
}

bool onModeButton(const UiDocView *v, int32_t x, int32_t y)
{
    const UiWidget *b = v->modeButton;
    const int ox = v->widget ? v->widget->x : 0, oy = v->widget ? v->widget->y : 0;
    return b && x + ox >= b->x && y + oy >= b->y && x + ox < b->x + b->width && y + oy < b->y + b->height;
}

void showModeTip(UiDocView *v)
{
    if (v->modeTip || !v->modeButton)
        return;
    char16_t *text = App_getText(UiDocView_modeText(v->shownMode));
    v->modeTip = UiBubble_create(v->modeButton->tree, v->widget, text, DOCVIEW_TIP_TEXT_SIZE);
    Pal_Mem_free(text);
    const UiWidget *b = v->modeButton;
    const int sw = v->app && v->app->screenWidth > 0 ? v->app->screenWidth : v->width;
    const int sh = v->app && v->app->screenHeight > 0 ? v->app->screenHeight : v->height;
    UiBubble_placeAbove(v->modeTip, b->x, b->y, b->width, b->height, sw, sh);
}

// The user's key switches on a key's release: the flags of step 5 of the key map and the view
// mode they stand for (1 when a switch is cleared, 3 when one is set).
void applyKeySwitches(UiDocView *v, uint32_t flags)
{
    App_Settings *st = v->app ? v->app->settings : nullptr;
    static const struct {
        uint32_t key, userFlag;
        int set;
    } kSwitches[] = {{0x800000, DOCVIEW_ZOOM_KEYS_FLAG, 0},
                     {0x400000, DOCVIEW_ZOOM_KEYS_FLAG, 1},
                     {0x2000000, DOCVIEW_PAGE_KEYS_FLAG, 0},
                     {0x1000000, DOCVIEW_PAGE_KEYS_FLAG, 1}};
    for (const auto &sw : kSwitches) {
        if (!(flags & sw.key))
            continue;
        if (st)
            st->userFlags = sw.set ? st->userFlags | sw.userFlag : st->userFlags & ~sw.userFlag;
        UiDocView_setViewMode(v, sw.set ? DOCVIEW_MODE_KEYS : 1);
    }
}

} // namespace

int UiDocView_zoomBox(int32_t px, int32_t py, int32_t qx, int32_t qy, int32_t zoom, int width, int height, int32_t box[4])
{
    box[0] = box[1] = box[2] = box[3] = 0;
    if (width <= 0 || height <= 0)
        return 0;
    int64_t w = qx > px ? (int64_t)qx - px : (int64_t)px - qx, h = qy > py ? (int64_t)qy - py : (int64_t)py - qy;
    const int64_t least = (64 * (int64_t)zoom + 0x8000) >> 16, leastH = least * height / width;
    if (w < least && h < leastH)
        return 0;
    // The view's shape: the side larger for it decides.
    if (w * height >= h * width)
        h = w * height / width;
    else
        w = h * width / height;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return 0;
    box[0] = (int32_t)(qx >= px ? px : px - w);
    box[1] = (int32_t)(qy >= py ? py : py - h);
    box[2] = (int32_t)w;
    box[3] = (int32_t)h;
    return 1;
}

// A bubble label and its text go (the area it covered is drawn anew by the widget's end).
static void dropLabel(UiWidget **label, char16_t **text)
{
    UiWidget_destroy(*label);
    *label = nullptr;
    Pal_Mem_free(*text);
    *text = nullptr;
}

void UiDocView_hideLinkLabel(UiDocView *v)
{
    if (v)
        dropLabel(&v->linkLabel, &v->linkText);
}

void UiDocView_showLinkLabel(UiDocView *v, int32_t x, int32_t y, uint32_t now)
{
    if (!v)
        return;
    char16_t *text = v->linkAt ? v->linkAt(v->app, x, y) : nullptr;
    if (text && v->linkText && Ustring_strcmp(text, v->linkText) == 0 && v->linkLabel) {
        Pal_Mem_free(text); /* the same link: the label only moves with the finger */
        text = nullptr;
    } else {
        UiDocView_hideLinkLabel(v);
        if (!text || !*text) {
            Pal_Mem_free(text);
            return;
        }
    }
    if (text) {
        v->linkText = text;
        // The link pressed last is the page's active link (the one a save takes).
        Pal_Mem_free(v->activeLink);
        v->activeLink = Ustring_strdup(text);
        int tw = 0, th = 0;
        UiText_sizeIn(v->widget ? v->widget->tree : nullptr, DOCVIEW_LINK_TEXT_SIZE, text, &tw, &th);
        // A bubble: the text with 4 pixels around it; never wider than the view.
        const int w = tw + 8 > v->width ? v->width : tw + 8, h = th + 8;
        if (v->widget)
            v->linkLabel = UiWidget_create(v->widget->tree, v->widget, 0, 0, w, h, 0);
        if (!v->linkLabel)
            return; /* no label: the link still works */
        v->linkLabel->data = v;
        v->linkLabel->draw = drawLinkLabel;
    }
    if (!v->linkLabel)
        return;
    // Centred under the pointer, just below the finger, inside the view (above the finger when
    // there is no room below).
    UiWidget *l = v->linkLabel;
    UiTree_invalidate(l->tree, l->x, l->y, l->width, l->height);
    const int ox = v->widget ? v->widget->x : 0, oy = v->widget ? v->widget->y : 0;
    int lx = x - l->width / 2, ly = y + 12;
    if (lx + l->width > v->width)
        lx = v->width - l->width;
    if (lx < 0)
        lx = 0;
    if (ly + l->height > v->height)
        ly = y - 12 - l->height;
    if (ly < 0)
        ly = 0;
    l->x = ox + lx;
    l->y = oy + ly;
    UiTree_invalidate(l->tree, l->x, l->y, l->width, l->height);
    v->linkShownMs = now;
}

void UiDocView_hidePageCounter(UiDocView *v)
{
    if (v)
        dropLabel(&v->pageLabel, &v->pageText);
}

void UiDocView_showPageCounter(UiDocView *v, int32_t page, int withTotal, uint32_t now)
{
    if (!v)
        return;
    UiDocView_hidePageCounter(v);
    char number[32];
    const int32_t count = v->pages.count ? v->pages.count(v->app) : 0;
    if (withTotal)
        snprintf(number, sizeof number, "%d/%d", (int)page + 1, (int)count);
    else
        snprintf(number, sizeof number, "%d", (int)page + 1);
    char16_t *prefix = App_getText(DOCVIEW_PAGE_TEXT_ID);
    const size_t plen = prefix ? Ustring_strlen(prefix) : 0, nlen = strlen(number);
    v->pageText = (char16_t *)Pal_Mem_malloc((plen + nlen + 1) * sizeof(char16_t));
    if (!v->pageText) {
        Pal_Mem_free(prefix);
        return; /* no counter: the page still turned */
    }
    for (size_t i = 0; i < plen; i++)
        v->pageText[i] = prefix[i];
    for (size_t i = 0; i < nlen; i++)
        v->pageText[plen + i] = (char16_t)number[i];
    v->pageText[plen + nlen] = 0;
    Pal_Mem_free(prefix);
    int tw = 0, th = 0;
    UiText_sizeIn(v->widget ? v->widget->tree : nullptr, DOCVIEW_PAGE_TEXT_SIZE, v->pageText, &tw, &th);
    const int w = tw + 8 > v->width ? v->width : tw + 8, h = th + 8;
    const int ox = v->widget ? v->widget->x : 0, oy = v->widget ? v->widget->y : 0;
    if (v->widget)
        v->pageLabel = UiWidget_create(v->widget->tree, v->widget, ox + v->width - w - 8, oy + 8, w, h, 0);
    if (v->pageLabel) {
        v->pageLabel->data = v;
        v->pageLabel->draw = drawPageLabel;
    }
    v->pageShownMs = now;
}

int UiDocView_turnPage(UiDocView *v, int32_t delta)
{
    if (!v || !v->pages.count || !v->pages.current || !v->pages.goTo)
        return 0;
    const int32_t count = v->pages.count(v->app);
    if (count <= 0)
        return 0;
    const int32_t from = v->pages.current(v->app);
    int64_t to = (int64_t)from + delta;
    if (to < 0)
        to = 0;
    if (to >= count)
        to = count - 1;
    int moved = 0;
    if (to != from && v->pages.goTo(v->app, (int32_t)to)) {
        moved = 1;
        // The new page's own links and bubble; the old page's are gone with it.
        UiDocView_hideLinkLabel(v);
        Pal_Mem_free(v->activeLink);
        v->activeLink = nullptr;
        dropBar(v);
    }
    UiDocView_showPageCounter(v, v->pages.current(v->app), count > 1, App_now());
    return moved;
}

int UiDocView_create(AppContext *app, int width, int height, UiDocView **out)
{
    UiDocView *v = (UiDocView *)Pal_Mem_calloc(1, sizeof(UiDocView));
    if (!v)
        return 1;
    v->app = app;
    v->width = width;
    v->height = height;
    v->zoom = 0x10000;
    v->shownMode = -1;
    v->stripFraction = DOCVIEW_STRIP_FRACTION;
    v->pan = App_Display_panPage;
    v->linkAt = App_Display_linkAt;
    v->focusKey = App_Display_focusKey;
    v->focusRect = App_Display_focusRect;
    v->zoomTo = App_Display_zoomTo;
    v->pages = UiDocView_PageOps{App_Display_pageCount, App_Display_currentPage, App_Display_goToPage,
                               App_Display_pageRect,  App_Display_thumbnail,   App_Display_setContentHeight};
    UiGestureTarget target = {v, panTarget, zoomTarget, currentZoom, kinetic};
    if (UiGesture_create(&v->gesture, &target)) {
        Pal_Mem_free(v);
        return 1;
    }
    if (app && app->uiTree) {
        v->widget = UiWidget_create(app->uiTree, app->backgroundLayer, 0, 0, width, height, 0);
        if (!v->widget) {
            UiGesture_destroy(v->gesture);
            Pal_Mem_free(v);
            return 1;
        }
        v->widget->data = v;
        v->widget->draw = drawView;
    }
    *out = v;
    return 0;
}

static void dropStrip(UiDocView *v)
{
    if (v->band && v->clearBand)
        v->clearBand(v->bandArg);
    if (v->strip) {
        UiPageStrip_release(&v->strip);
        v->stripPressed = 0;
    }
    if (v->band) {
        UiWidget_destroy(v->band);
        v->band = nullptr;
        if (v->pages.setContentHeight)
            v->pages.setContentHeight(v->app, 0);
    }
}

// Above the handle while the panel is up; the handle alone lies over the page's last rows.
int UiDocView_pageHeight(const UiDocView *v) { return v ? (v->band ? freeBottom(v) : v->height) : 0; }

UiPageStripOps UiDocView_stripOps(const UiDocView *v)
{
    return UiPageStripOps{v->pages.count, v->pages.current, v->pages.goTo, v->pages.thumbnail, v->pages.rect, v->pan};
}

static void drawBand(UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, UI_STRIP_BACKGROUND); }

// Down, the panel is emptied at once; up, it is filled once it has come to rest, where the strip
// and the buttons stay put.
static void pullUpToggled(UiPullUpBar *, void *arg, UiWidget *, int shown)
{
    UiDocView *v = (UiDocView *)arg;
    if (!shown)
        dropStrip(v);
    placeCorner(v); /* above the handle, where it goes */
}

void UiDocView_dropPullUp(UiDocView *v)
{
    if (!v)
        return;
    dropStrip(v);
    UiPullUpBar_destroy(v->pullUp);
    v->pullUp = nullptr;
    v->pullUpPressed = 0;
}

// The handle's strip across the bottom of the view (the panel below it while the bar is down).
static bool onHandle(const UiDocView *v, int32_t x, int32_t y)
{
    const UiWidget *c = v->pullUp ? v->pullUp->container : nullptr;
    return c && x >= c->x && x < c->x + c->width && y >= c->y && y < c->y + c->height - UI_PULLUP_PANEL_HEIGHT;
}

void UiDocView_syncPageStrip(UiDocView *v)
{
    if (!v)
        return;
    const int32_t count = v->pages.count ? v->pages.count(v->app) : 0;
    if (!v->widget || v->height < 3 * UI_STRIP_HEIGHT) {
        const bool had = v->pullUp != nullptr;
        UiDocView_dropPullUp(v);
        if (had && v->corner)
            placeCorner(v); /* back down to the view's corner */
        return;
    }
    if (!v->pullUp) {
        if (UiPullUpBar_create(v->app, v->app ? v->app->skin : nullptr, v->widget, v->widget->x + v->width,
                               v->widget->y + v->height, &v->pullUp))
            return; /* no bar: the keys still turn pages */
        v->pullUp->toggle = pullUpToggled;
        v->pullUp->toggleArg = v;
        placeCorner(v); /* above the handle */
    }
    // Between two documents there are no pages to show: the panel stays up, empty, for the next.
    if (count < 1 && v->band)
        dropStrip(v);
    if (count < 1 || v->band || !UiPullUpBar_isShown(v->pullUp) || !UiSlide_isIdle(v->pullUp->slide))
        return;
    UiWidget *panel = v->pullUp->panel;
    v->band = UiWidget_create(v->widget->tree, panel, panel->x, panel->y, panel->width, panel->height, 0);
    if (!v->band)
        return; /* no strip: the keys still turn pages */
    v->band->draw = drawBand;
    int rc = 0;
    if (v->placeBand) {
        rc = v->placeBand(v->bandArg, v->band, panel->width, panel->height);
    } else {
        UiPageStripOps ops = UiDocView_stripOps(v);
        rc = UiPageStrip_create(v->app, v->band, panel->x, panel->y, panel->width, panel->height, v->width,
                                UiDocView_pageHeight(v), &ops, &v->strip);
    }
    if (rc) {
        dropStrip(v);
        return;
    }
    if (v->pages.setContentHeight)
        v->pages.setContentHeight(v->app, UiDocView_pageHeight(v));
    dropBar(v); /* made anew for the shorter view */
    if (v->corner)
        placeCorner(v);
}

void UiDocView_destroy(UiDocView *v)
{
    if (!v)
        return;
    UiDocView_dropPullUp(v);
    dropModeButton(v);
    UiScrollBar_destroy(v->bar);
    UiDocView_hideLinkLabel(v);
    UiDocView_hidePageCounter(v);
    UiWidget_destroy(v->boxWidget);
    UiWidget_destroy(v->corner);
    Pal_Mem_free(v->activeLink);
    UiWidget_destroy(v->widget);
    UiGesture_destroy(v->gesture);
    Pal_Mem_free(v);
}

void UiDocView_refresh(UiDocView *v)
{
    if (v && v->widget)
        UiTree_invalidate(v->widget->tree, v->widget->x, v->widget->y, v->widget->width, v->widget->height);
}

void UiDocView_resize(UiDocView *v, int width, int height)
{
    if (!v)
        return;
    v->width = width;
    v->height = height;
    dropBar(v); /* made anew for the new size at the next update */
    UiDocView_dropPullUp(v);
    if (v->widget) {
        v->widget->width = width;
        v->widget->height = height;
    }
    placeCorner(v);
    v->shownMode = -1; /* the mode button is placed anew at the next tick */
    UiDocView_refresh(v);
}

void UiDocView_reset(UiDocView *v)
{
    if (!v)
        return;
    v->panX = v->panY = 0;
    v->zoom = 0x10000;
    v->pressed = 0;
    v->seen.valid = 0; /* the next document has not been seen */
    UiGesture_stop(v->gesture);
    dropBar(v);
    dropStrip(v);
    UiDocView_hideLinkLabel(v);
    UiDocView_hidePageCounter(v);
    Pal_Mem_free(v->activeLink);
    v->activeLink = nullptr;
    // Keys held over the previous document move nothing of the new one: their release may never
    // come here (it went to a dialog), and the motion they started belonged to the old page.
    v->heldDirections = v->heldZoom = v->heldPan = 0;
    v->keySpeed = v->panSpeed = 0;
    v->documentPointer = v->zoomDragLatch = 0;
    v->longPress = 0;
    if (v->pageTurn > 1)
        v->pageTurn = 1;
    UiDocView_refresh(v);
}

void UiDocView_trackHeldKeys(UiDocView *v, uint32_t flags)
{
    if (!v)
        return;
    // A release lets go of its directions (of all when it names none); the key-mapping switches it
    // carries apply once no direction is held any more, so a switch never changes what the keys
    // mean in the middle of a motion.
    const uint32_t directions = flags & 0x780;
    if (flags & 0x20)
        v->heldDirections |= directions;
    else if (flags & 0x8)
        v->heldDirections &= directions ? ~directions : 0;
    // A held zoom ends with its key: one last zoom at the scale reached, drawn finely.
    if ((flags & 0x8) && v->heldZoom && !(v->heldDirections & v->heldZoom)) {
        const uint32_t direction = v->heldZoom;
        v->heldZoom = 0;
        v->keySpeed = 0;
        v->keyZoom = App_Display_scale(v->app);
        UiDocView_zoomStep(v, direction, 1, 1, UI_ZOOM_FINAL);
    }
    // A held pan goes on in the directions still down and ends, redrawn finely, with the last.
    if ((flags & 0x8) && v->heldPan) {
        v->heldPan &= v->heldDirections;
        if (!v->heldPan) {
            v->panSpeed = 0;
            panTarget(v, 0, 0, UI_PAN_SETTLE);
            UiDocView_refresh(v);
        }
    }
}

void UiDocView_panStep(UiDocView *v, uint32_t keys, int32_t step, int mode)
{
    if (!v)
        return;
    // The page moves against the keys: up shows what lies above, so the page goes down.
    uint32_t page = 0;
    if (keys & 0x80) page |= 0x200;
    if (keys & 0x200) page |= 0x80;
    if (keys & 0x400) page |= 0x100;
    if (keys & 0x100) page |= 0x400;
    const int32_t s = step >> 16, d = (int32_t)(((int64_t)step * 3 / 4) >> 16);
    int32_t dx = 0, dy = 0;
    switch (page) {
    case 0x80: dy = -s; break;
    case 0x100: dx = s; break;
    case 0x200: dy = s; break;
    case 0x400: dx = -s; break;
    case 0x180: dx = d; dy = -d; break;
    case 0x300: dx = d; dy = d; break;
    case 0x480: dx = -d; dy = -d; break;
    case 0x600: dx = -d; dy = d; break;
    default: break; /* opposite keys together hold the page still */
    }
    panTarget(v, dx, dy, mode);
}

static int offerToFocus(UiDocView *v, uint32_t flags)
{
    Engine_Context *engine = v->app ? v->app->engine : nullptr;
    if (!engine || !(Engine_getOptionFlags(engine) & 2) || !v->focusKey)
        return 0;
    int code;
    if (flags & 1)
        code = 0;
    else if (flags & 0x20) {
        switch (flags & 0x780) {
        case 0x200: code = 47; break;
        case 0x80: code = 45; break;
        case 0x400: code = 41; break;
        case 0x100: code = 43; break;
        default: code = 19; break;
        }
    } else
        return 0;
    if (!v->focusKey(v->app, code))
        return 0;
    v->heldPan = v->heldZoom = 0;
    v->keySpeed = v->panSpeed = 0;
    int32_t r[4];
    if (v->focusRect && v->focusRect(v->app, r) == 0) {
        // The view counts y up from its bottom.
        const int32_t up[4] = {r[0], v->height - r[3], r[2], v->height - r[1]};
        UiDocView_ensureVisible(v, up, 0);
    }
    return 1;
}

int UiDocView_handleKey(UiDocView *v, uint32_t flags)
{
    if (!v)
        return 0;
    UiDocView_trackHeldKeys(v, flags);
    // The modifier keys: while 0x100000 is held the pointer belongs to the document; 0x200000
    // makes the next press a zoom drag.
    if (flags & 0x100000) {
        if (flags & 0x10)
            v->documentPointer = 1;
        if (flags & 0x8)
            v->documentPointer = 0;
    }
    if (flags & 0x200000) {
        if (flags & 0x10)
            v->zoomDragLatch = 1;
        if (flags & 0x8)
            v->zoomDragLatch = 0;
    }
    // Select: held, it becomes a long press after a while; let go before that, it follows the
    // focused link.
    if ((flags & 0x44) == 0x44 && !(flags & 0x780)) {
        if (flags & 0x8) {
            if (v->longPress == 1 && v->activate)
                v->activate(v->app, 1);
            v->longPress = 0;
        } else if (flags & 0x10) {
            if (!v->longPress) {
                v->longPress = 1;
                v->longPressMs = App_now();
                UiDocView_refresh(v); /* wakes the ticks that time it */
            }
        } else if (flags & 0x20) {
            const int mode = v->linkMode ? v->linkMode(v->app) : 0;
            if (mode != 2 && !(v->modeButton && UiDocView_viewMode(v) != DOCVIEW_MODE_FOCUS) && v->activate)
                v->activate(v->app, 0);
        }
        return 0;
    }
    // Focus navigation: the document's focus takes a key first; a key it takes moves nothing
    // else, and the view follows the focus when it went off the screen.
    if (offerToFocus(v, flags))
        return 1;
    // While the finger drags, zooms or glides the page, keys wait, unless they carry the document
    // pointer or zoom-drag modifier.
    if (v->gesture && v->gesture->state != UI_GESTURE_IDLE && !(flags & 0x300000))
        return 0;
    if ((flags & 0x8) && !v->heldDirections)
        applyKeySwitches(v, flags);
    // Left and right turn pages when the user asked for it, up and down zoom; pan or zoom bits
    // keep them moving.
    const int pageKeys = v->app && v->app->settings && (v->app->settings->userFlags & DOCVIEW_PAGE_KEYS_FLAG);
    const int zoomKeys = v->app && v->app->settings && (v->app->settings->userFlags & DOCVIEW_ZOOM_KEYS_FLAG);
    if (zoomKeys && !(flags & 3) && ((flags & 0x780) == 0x80 || (flags & 0x780) == 0x200)) {
        // The key's repeat means it is held: the zoom goes on, faster and faster, at each tick.
        if ((flags & 0x30) == 0x30) {
            if (!v->heldZoom) {
                v->heldZoom = flags & 0x780;
                v->keySpeed = 0;
            }
            return 1;
        }
        if (flags & 0x20)
            UiDocView_handleChar(v, (flags & 0x80) ? '+' : '-');
        return (flags & 0x20) != 0;
    }
    if (pageKeys && !(flags & 3) && (flags & 0x780) == 0x400)
        flags = (flags & ~0x400u) | DOCVIEW_PREVIOUS_PAGE;
    else if (pageKeys && !(flags & 3) && (flags & 0x780) == 0x100)
        flags = (flags & ~0x100u) | DOCVIEW_NEXT_PAGE;
    if (flags & (DOCVIEW_NEXT_PAGE | DOCVIEW_PREVIOUS_PAGE))
        return (flags & 0x20) ? UiDocView_turnPage(v, (flags & DOCVIEW_NEXT_PAGE) ? 1 : -1) : 0;
    int dx = 0, dy = 0;
    if (flags == DOCVIEW_PAGE_UP || flags == DOCVIEW_PAGE_DOWN) {
        // A document of several pages goes on to the neighbouring page once this one's end (or
        // start) shows; within a page the key scrolls by a screen less a line. Both from the view
        // the user last saw: on a page slow to draw, the place an earlier key asked for may not
        // be on the screen yet, and a key judged by it turned the page before its lower half had
        // ever shown. A page turned to but not drawn yet is judged as it stands.
        const int32_t count = v->pages.count ? v->pages.count(v->app) : 0;
        int32_t page[4];
        const bool placed = v->pages.rect && !v->pages.rect(v->app, page);
        const bool seen = placed && v->seen.valid && v->pages.current && v->seen.page == v->pages.current(v->app);
        const int32_t *look = seen ? v->seen.rect : page;
        if (count > 1 && placed) {
            if (flags == DOCVIEW_PAGE_DOWN && look[3] <= UiDocView_pageHeight(v))
                return UiDocView_turnPage(v, 1);
            if (flags == DOCVIEW_PAGE_UP && look[1] >= 0)
                return UiDocView_turnPage(v, -1);
        }
        dy = (flags == DOCVIEW_PAGE_UP ? -1 : 1) * (UiDocView_pageHeight(v) - DOCVIEW_LINE_STEP);
        // A screen on from where the user was: a move asked since and not drawn yet counts in.
        if (seen)
            dy += page[1] - v->seen.rect[1];
    }
    else if (!(flags & 0x20)) /* presses and their repeats move; releases do not */
        return 0;
    else {
        // A held key (the shell's arrow press carries the repeat bit) keeps the page moving at
        // each tick, faster the longer it stays down, until its release; the press itself still
        // makes one step, so a quick tap moves the page too.
        if ((flags & 0x10) && (flags & 0x780)) {
            if (!v->heldPan)
                v->panSpeed = 0;
            v->heldPan |= flags & 0x780 & v->heldDirections;
        }
        if (flags & 0x80) dy = -DOCVIEW_LINE_STEP;
        if (flags & 0x200) dy = DOCVIEW_LINE_STEP;
        if (flags & 0x400) dx = -DOCVIEW_LINE_STEP;
        if (flags & 0x100) dx = DOCVIEW_LINE_STEP;
    }
    if (dx == 0 && dy == 0)
        return 0;
    if (upAndDownOnly(v))
        dx = 0;
    // The display manager moves the page and keeps it in bounds; the view's own numbers follow
    // only without one.
    if (App_Display_scroll(v->app, dx, dy))
        return 1;
    int32_t ox = v->panX, oy = v->panY;
    v->panX += dx;
    v->panY += dy;
    if (v->panX < 0)
        v->panX = 0;
    if (v->panY < 0)
        v->panY = 0;
    bool moved = ox != v->panX || oy != v->panY;
    if (moved)
        UiDocView_refresh(v);
    return moved;
}

void UiDocView_noteShown(UiDocView *v)
{
    if (!v)
        return;
    v->seen.valid = v->pages.rect && v->pages.current && !v->pages.rect(v->app, v->seen.rect);
    if (v->seen.valid)
        v->seen.page = v->pages.current(v->app);
}

void UiDocView_handleChar(UiDocView *v, uint16_t c)
{
    if (!v || (c != '+' && c != '-'))
        return;
    // The zoom keys step by half again, or back by a third, around the middle of the view.
    v->keyZoom = App_Display_scale(v->app);
    UiDocView_zoomStep(v, c == '+' ? 0x80 : 0x200, 3, 2, 1 /* one step */);
}

void UiDocView_zoomStep(UiDocView *v, uint32_t keys, int32_t a, int32_t b, int mode)
{
    if (!v || a <= 0 || b <= 0)
        return;
    const int64_t from = v->keyZoom;
    int64_t z = from;
    if ((keys & 0x80) || ((keys & 0x100) && !(keys & 0x200)))
        z = std::min<int64_t>(from * a / b, DOCVIEW_ZOOM_MAX);
    else if (keys & 0x600)
        z = std::max<int64_t>(from * b / a, DOCVIEW_ZOOM_MIN);
    if (z == from && mode != UI_ZOOM_FINAL)
        return;
    zoomTarget(v, (int32_t)z, v->width / 2, v->height / 2, mode);
    UiDocView_refresh(v);
}

void UiDocView_pointer(UiDocView *v, int phase, int32_t x, int32_t y, uint32_t now, int second)
{
    if (!v || !v->gesture)
        return;
    const uint32_t ms = now - v->lastMs;
    UiGesture *g = v->gesture;
    if (phase == 3 && v->linkLabel)
        v->linkShownMs = now; /* the label's time runs from the finger's release */
    const int ox = v->widget ? v->widget->x : 0, oy = v->widget ? v->widget->y : 0;
    // A tap on the handle slides the panel up or down.
    if ((phase == 1 && onHandle(v, x + ox, y + oy)) || v->pullUpPressed) {
        v->pullUpPressed = phase != 3;
        if (phase == 3 && onHandle(v, x + ox, y + oy))
            UiPullUpBar_show(v->pullUp, !UiPullUpBar_isShown(v->pullUp));
        return;
    }
    // The page strip takes its own presses until their release; the rest of its band takes its
    // presses too (the page lies above it).
    if (v->band) {
        const UiWidget *b = v->band;
        if (phase == 1 && x + ox >= b->x && x + ox < b->x + b->width && y + oy >= b->y && y + oy < b->y + b->height)
            v->stripPressed = 1;
        if (v->stripPressed) {
            const int sx = v->strip ? x + ox - v->strip->x : 0, sy = v->strip ? y + oy - v->strip->y : 0;
            if (phase == 3) {
                v->stripPressed = 0;
                if (v->strip && UiPageStrip_pointer(v->strip, 3, sx, sy))
                    UiDocView_turnPage(v, 0); /* the counter for the page reached */
            } else if (v->strip) {
                UiPageStrip_pointer(v->strip, phase, sx, sy);
            }
            return;
        }
    }
    // A press on the scroll bar drags its thumb until the release; the page follows the bar.
    if (phase == 1 && v->bar && UiScrollBar_pointer(v->bar, 1, x, y)) {
        v->barDragging = 1;
        v->pressed = 0;
        return;
    }
    // The mode button only shows its label while it is held.
    if (phase == 1 && onModeButton(v, x, y)) {
        v->modePressed = 1;
        v->modePressMs = now;
        UiTree_invalidate(v->modeButton->tree, v->modeButton->x, v->modeButton->y, v->modeButton->width,
                          v->modeButton->height);
        return;
    }
    if (v->modePressed) {
        if (phase == 3 || !onModeButton(v, x, y)) {
            v->modePressed = 0;
            UiBubble_destroy(v->modeTip);
            v->modeTip = nullptr;
            if (v->modeButton)
                UiTree_invalidate(v->modeButton->tree, v->modeButton->x, v->modeButton->y, v->modeButton->width,
                                  v->modeButton->height);
        } else if (now - v->modePressMs >= UI_TIP_DELAY_MS) {
            showModeTip(v);
        }
        return;
    }
    // The corner button takes its own presses: the release on it leaves full screen.
    if (phase == 1 && onCorner(v, x, y)) {
        v->cornerPressed = 1;
        return;
    }
    if (v->cornerPressed) {
        if (phase == 3) {
            v->cornerPressed = 0;
            if (onCorner(v, x, y)) {
                int normal = 0;
                App_callHost(v->app, APP_HOST_LEAVE_FULLSCREEN, &normal);
            }
        }
        return;
    }
    // A press in the bottom strip is followed by the ticks: they turn, slide or hand it on.
    if (v->pageTurn >= 2) {
        v->turnNowX = x;
        v->turnNowY = y;
        if (phase == 3) {
            v->turnReleased = 1;
            v->pressed = 0;
        }
        return;
    }
    // With the document's modifier held the document has the pointer to itself (its release twice,
    // as the document expects it then); nothing of the view moves.
    if (v->documentPointer && !v->pressed && !v->zoomBoxing) {
        const int code = phase == 1 ? 1 : phase == 3 ? 3 : 4;
        if (v->docPointer) {
            v->docPointer(v->app, code, x, v->height - 1 - y);
            if (code == 3)
                v->docPointer(v->app, code, x, v->height - 1 - y);
        }
        return;
    }
    if (v->zoomBoxing) {
        // The sideways zoom drag draws the box until the release, which zooms into it.
        if (phase == 2)
            placeZoomBox(v, x, y);
        else if (phase == 3)
            endZoomBox(v, 1);
        else
            endZoomBox(v, 0);
        if (phase != 1)
            return;
    }
    if (v->barDragging) {
        UiScrollBar_pointer(v->bar, phase == 3 ? 3 : 2, x, y);
        if (phase == 3)
            v->barDragging = 0;
        return;
    }
    if (phase == 1) {
        // While a key moves or zooms the page, the finger does not take it over.
        v->pressed = x >= 0 && y >= 0 && x < v->width && y < v->height && !v->heldDirections && !v->heldZoom;
        if (!v->pressed)
            return;
        // The old link label goes; the press shows the address of a link under the finger, which
        // becomes the page's active link (a press beside every link leaves none).
        UiDocView_hideLinkLabel(v);
        Pal_Mem_free(v->activeLink);
        v->activeLink = nullptr;
        // The second press of a double click zooms with a vertical drag (up enlarges); any other
        // press drags the page.
        // The strip is the bottom of the rows the page shows in (the band, when there is one, lies
        // below them and takes its own presses).
        const int32_t rows = UiDocView_pageHeight(v);
        if (v->pageTurn == 1 && !second && y < rows && y >= rows - (int32_t)((int64_t)rows * v->stripFraction >> 16)) {
            v->pageTurn = 2;
            v->turnX = v->turnNowX = x;
            v->turnY = v->turnNowY = y;
            v->turnMs = now;
            v->turnReleased = 0;
            UiDocView_refresh(v);
        } else if (second || v->zoomDragLatch) {
            // The modifier's zoom drag needs no move first.
            UiGesture_startZoomDrag(g, x, y, App_Display_scale(v->app), second ? 1 : 0, 1);
        } else {
            UiGesture_startDrag(g, x, y);
            UiGesture_dragStep(g, x, y, 1, 0);
            UiDocView_showLinkLabel(v, x, y, now);
        }
    } else if (!v->pressed || x < 0 || y < 0) {
        if (phase == 3)
            v->pressed = 0;
        return;
    } else if (g->state == UI_GESTURE_ZOOM_DRAG) {
        const int pressed = phase == 2;
        if (!pressed)
            v->pressed = 0;
        // A zoom drag that turned sideways becomes the zoom box: the rest of the press draws it.
        if (UiGesture_zoomStep(g, x, y, pressed, ms) == UI_STEP_ABANDONED) {
            v->pressed = 0;
            v->zoomBoxing = 1;
            v->boxPressX = g->startX;
            v->boxPressY = g->startY;
            v->boxZoom = App_Display_scale(v->app);
            if (pressed)
                placeZoomBox(v, x, y);
            else
                endZoomBox(v, 1);
        }
    } else if (g->state != UI_GESTURE_DRAG) {
        if (phase == 3)
            v->pressed = 0;
        return;
    } else if (phase == 2) {
        UiGesture_dragStep(g, x, y, 1, ms);
        UiDocView_showLinkLabel(v, x, y, now); /* the label follows the finger */
    } else {
        v->pressed = 0;
        if (UiGesture_dragStep(g, x, y, 0, ms) == UI_STEP_TAP)
            DocList_clickAt(v->app, x, y);
    }
    v->lastX = x;
    v->lastY = y;
    v->lastMs = now;
}

// One tick of a press in the bottom strip.
static int pageTurnTick(UiDocView *v, uint32_t now)
{
    const int32_t dx = v->turnNowX - v->turnX, dy = v->turnNowY - v->turnY;
    // Moved up out of the strip: an ordinary drag of the page from the press. Asked before the
    // release, so a quick flick up whose release came in the same tick scrolls (and glides) rather
    // than turning the page.
    if (v->pageTurn == 2 && -dy > DOCVIEW_TURN_UP && -dy > std::abs(dx)) {
        v->pageTurn = 1;
        v->pressed = 1;
        UiGesture_startDrag(v->gesture, v->turnX, v->turnY);
        UiGesture_dragStep(v->gesture, v->turnX, v->turnY, 1, 0);
        UiGesture_dragStep(v->gesture, v->turnNowX, v->turnNowY, 1, now - v->turnMs);
        v->lastX = v->turnNowX;
        v->lastY = v->turnNowY;
        v->lastMs = now;
        if (v->turnReleased) {
            v->turnReleased = 0;
            v->pressed = 0;
            UiGesture_dragStep(v->gesture, v->turnNowX, v->turnNowY, 0, 0);
        }
        return 1;
    }
    if (v->turnReleased) {
        if (v->pageTurn == 2) {
            if (std::abs(dx) < DOCVIEW_TURN_TAP && std::abs(dy) < DOCVIEW_TURN_TAP)
                DocList_clickAt(v->app, v->turnNowX, v->turnNowY);
            else
                UiDocView_turnPage(v, dx > 0 ? -1 : 1); /* a swipe to the left goes on */
        }
        v->pageTurn = 1;
        v->turnReleased = 0;
        panTarget(v, 0, 0, UI_PAN_SETTLE);
        return 0;
    }
    if (v->pageTurn == 3) {
        const int32_t count = v->pages.count ? v->pages.count(v->app) : 0;
        const int32_t current = v->pages.current ? v->pages.current(v->app) : 0;
        const int32_t page = v->scrubPage - dx / DOCVIEW_SCRUB_STEP;
        if (page != current && page >= 0 && page < count && v->pages.goTo && v->pages.goTo(v->app, page))
            UiDocView_showPageCounter(v, page, 0, now);
    } else if (now - v->turnMs > DOCVIEW_SCRUB_HOLD_MS) {
        v->pageTurn = 3;
        v->scrubPage = v->pages.current ? v->pages.current(v->app) : 0;
        v->turnX = v->turnNowX;
        v->turnY = v->turnNowY;
    }
    return 1;
}

int UiDocView_animate(UiDocView *v, App_TickResult *r)
{
    // The page shown is laid out at the user's text-size choice; pages behind it keep theirs
    // until they are shown.
    if (v && v->app && v->app->documents && v->app->documents->doc)
        UiScreen_applyTextSize(v->app->settings, v->app->documents->doc);
    if (v && v->pageTurn >= 2 && pageTurnTick(v, App_now()) && r)
        r->busy = 1;
    if (v && v->longPress == 1) {
        if (App_now() - v->longPressMs > DOCVIEW_LONG_PRESS_MS) {
            v->longPress = 2;
            if (v->longPressed)
                v->longPressed(v->app);
        } else if (r) {
            r->busy = 1;
        }
    }
    UiDocView_syncPageStrip(v);
    UiDocView_syncModeButton(v, App_now());
    if (v && v->modePressed && !v->modeTip && r)
        r->busy = 1; /* the label is due while the button is held */
    if (v && v->strip && UiPageStrip_tick(v->strip, r ? r->elapsedMs : 40) && r)
        r->busy = 1;
    if (v && v->pageLabel) {
        // The counter goes a second after the last page turn, whatever the link label does.
        if (App_now() - v->pageShownMs >= DOCVIEW_PAGE_COUNTER_MS)
            UiDocView_hidePageCounter(v);
        else if (r)
            r->busy = 1;
    }
    if (v && v->linkLabel) {
        // The link's address stays a while after the finger left it, then goes.
        if (App_now() - v->linkShownMs >= DOCVIEW_LINK_LABEL_MS && !v->pressed)
            UiDocView_hideLinkLabel(v);
        else if (r)
            r->busy = 1;
    }
    if (v && v->heldZoom) {
        const int64_t ms = r ? r->elapsedMs : 40;
        v->keySpeed = (int32_t)std::min<int64_t>(v->keySpeed + ms * DOCVIEW_HELD_ZOOM_ACCELERATION,
                                                 DOCVIEW_HELD_ZOOM_MAX_SPEED);
        // One step of 1 + speed * ms from where the zoom stands now.
        const int64_t factor = 0x10000 + ms * v->keySpeed / 100;
        v->keyZoom = App_Display_scale(v->app);
        UiDocView_zoomStep(v, v->heldZoom, (int32_t)std::min<int64_t>(factor, INT32_MAX), 0x10000, UI_ZOOM_MOVING);
        if (r)
            r->busy = 1;
    }
    if (v && v->heldPan) {
        const int64_t ms = r ? r->elapsedMs : 40;
        v->panSpeed = (int32_t)std::min<int64_t>(v->panSpeed + ms * DOCVIEW_HELD_PAN_ACCELERATION,
                                                 DOCVIEW_HELD_PAN_MAX_SPEED);
        UiDocView_panStep(v, v->heldPan, (int32_t)(ms * v->panSpeed / 100), UI_PAN_MOVING);
        UiDocView_refresh(v);
        if (r)
            r->busy = 1;
    }
    // A held key's motion asks the host to keep the display moving.
    if (v && (v->heldPan || v->heldZoom))
        App_callHost(v->app, APP_HOST_NEXT_FRAME, nullptr);
    if (!v || !v->gesture || v->gesture->state != UI_GESTURE_GLIDE)
        return 0;
    if (UiGesture_glideStep(v->gesture, r ? r->elapsedMs : 40)) {
        if (r)
            r->busy = 1;
        return 0;
    }
    // The glide has stopped: its zoom, then the fine redraw where it came to rest.
    UiGesture_finishGlide(v->gesture, v->width / 2, v->height / 2);
    panTarget(v, 0, 0, UI_PAN_SETTLE);
    return 0;
}

void UiDocView_setFitWidth(UiDocView *v, int on)
{
    if (!v)
        return;
    v->fitWidth = on != 0;
    if (on) {
        v->zoom = 0x10000;
        v->panX = 0;
    }
    UiDocView_refresh(v);
}
int UiDocView_isFitWidth(const UiDocView *v) { return v ? v->fitWidth : 0; }

void UiDocView_syncScrollBar(UiDocView *v, const int32_t page[4])
{
    if (!v || v->barDragging)
        return;
    const int64_t height = page ? (int64_t)page[3] - page[1] : 0;
    const int viewHeight = UiDocView_pageHeight(v); /* above the page strip */
    if (height <= viewHeight || height > INT32_MAX) {
        dropBar(v);
        return;
    }
    const int32_t position = (int32_t)(-(int64_t)page[1]); /* how far the page's top is above the view */
    if (!v->bar || v->barRange != height || v->barPage != viewHeight) {
        // A new length of page or view: a bar with a thumb of the new share.
        dropBar(v);
        const int t = UiScrollBar_thickness(v->app, 1);
        const int x = (v->widget ? v->widget->x : 0) + v->width - t, y = v->widget ? v->widget->y : 0;
        if (UiScrollBar_create(v->app, &v->bar, 1, v->widget, barChanged, v, x, y, t, viewHeight, 0, (int32_t)height,
                               viewHeight, position, 0))
            return; /* no bar: the page still moves by keys and drags */
        v->barRange = (int32_t)height;
        v->barPage = viewHeight;
        return;
    }
    if (UiScrollBar_getPosition(v->bar) != position)
        UiScrollBar_setPosition(v->bar, position);
}

void UiDocView_updateScrollBar(UiDocView *v)
{
    if (!v)
        return;
    int32_t page[4];
    UiDocView_syncScrollBar(v, App_Display_pageRect(v->app, page) ? nullptr : page);
}

int UiDocView_modeImage(int mode)
{
    return mode == DOCVIEW_MODE_KEYS ? DOCVIEW_MODE_KEYS_IMAGE
                                     : mode == DOCVIEW_MODE_FOCUS ? DOCVIEW_MODE_FOCUS_IMAGE : DOCVIEW_MODE_IMAGE;
}

int UiDocView_modeText(int mode)
{
    return mode == DOCVIEW_MODE_KEYS ? DOCVIEW_MODE_KEYS_TEXT
                                     : mode == DOCVIEW_MODE_FOCUS ? DOCVIEW_MODE_FOCUS_TEXT : DOCVIEW_MODE_TEXT;
}

int UiDocView_viewMode(const UiDocView *v)
{
    if (!v)
        return 0;
    return v->app && v->app->documents ? v->app->documents->viewMode : v->ownViewMode;
}

void UiDocView_setViewMode(UiDocView *v, int mode)
{
    if (!v)
        return;
    if (v->app && v->app->documents)
        v->app->documents->viewMode = mode;
    else
        v->ownViewMode = mode;
}

void UiDocView_setModeButton(UiDocView *v, int on)
{
    if (!v)
        return;
    v->withModeButton = on != 0;
    v->shownMode = -1;
    if (!on)
        dropModeButton(v);
}

void UiDocView_syncModeButton(UiDocView *v, uint32_t now)
{
    if (!v)
        return;
    // While the engine moves the focus by keys the view stays in the focus mode.
    Engine_Context *engine = v->app ? v->app->engine : nullptr;
    if (engine && (Engine_getOptionFlags(engine) & 2) && v->shownMode != DOCVIEW_MODE_FOCUS)
        UiDocView_setViewMode(v, DOCVIEW_MODE_FOCUS);
    const int mode = UiDocView_viewMode(v);
    const int bottom = freeBottom(v);
    const bool moved = v->modeButton && v->modeButton->y + v->modeButton->height != (v->widget ? v->widget->y : 0) + bottom;
    if (mode != v->shownMode || moved) {
        // Entering the focus mode would bring the document's focus into view; the document hooks
        // take no part in this program.
        v->shownMode = mode;
        placeModeButton(v);
    }
    if (v->modePressed && !v->modeTip && now - v->modePressMs >= UI_TIP_DELAY_MS)
        showModeTip(v);
}

void UiDocView_glideBy(UiDocView *v, int32_t dx, int32_t dy, int32_t zoom)
{
    if (!v || !v->gesture)
        return;
    UiGesture_glideBy(v->gesture, dx, dy, zoom);
    UiDocView_refresh(v); /* wakes the ticks that play the glide */
}

void UiDocView_ensureVisible(UiDocView *v, const int32_t rect[4], int32_t zoom)
{
    if (!v || !rect)
        return;
    // The document counts y up from the view's bottom.
    const int64_t x0 = std::min(rect[0], rect[2]), x1 = std::max(rect[0], rect[2]);
    const int64_t y0 = (int64_t)v->height - std::max(rect[1], rect[3]);
    const int64_t y1 = (int64_t)v->height - std::min(rect[1], rect[3]);
    if (x0 >= 0 && y0 >= 0 && x1 <= v->width && y1 <= v->height) {
        if (zoom) {
            zoomTarget(v, zoom, (int32_t)((x0 + x1) / 2), (int32_t)((y0 + y1) / 2), UI_ZOOM_FINAL);
            UiDocView_refresh(v);
        }
        return;
    }
    UiDocView_glideBy(v, (int32_t)((v->width - x0 - x1) / 2), (int32_t)((v->height - y0 - y1) / 2), zoom);
}

void UiDocView_showPoint(UiDocView *v, int32_t x, int32_t y)
{
    if (!v)
        return;
    const int64_t sy = (int64_t)v->height - 1 - y;
    if (x >= 0 && x < v->width && sy >= 0 && sy < v->height)
        return;
    UiDocView_glideBy(v, (int32_t)(v->width / 2 - x), (int32_t)(v->height / 2 - sy), 0);
}

void UiDocView_setPageTurning(UiDocView *v, int on, int32_t fraction)
{
    if (!v)
        return;
    v->pageTurn = on ? 1 : 0;
    if (fraction > 0)
        v->stripFraction = fraction;
}
