#include "ui_pagestrip.h"
#include "ui_controls.h"
#include "ui_scrollbar.h"
#include "ui_skin.h"
#include "ui_text.h"
#include "ui_widget.h"
#include "app_internal.h"

#include "event.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int64_t absolute(int64_t v) { return v < 0 ? -v : v; }

// The strip's two axes: along it (x of a row, y of a column) and across it.
int lengthOf(const UiPageStrip *s) { return s->orientation ? s->height : s->width; }
int crossOf(const UiPageStrip *s) { return s->orientation ? s->width : s->height; }
bool buttonsByBar(const UiPageStrip *s)
{
    return (s->flags & UI_STRIP_SCROLL_BAR) && (s->flags & UI_STRIP_BUTTONS_BY_BAR);
}
bool buttonsInRow(const UiPageStrip *s) { return (s->flags & UI_STRIP_END_BUTTONS) && !buttonsByBar(s); }
// The row of the bar (and the buttons beside it) along the strip's bottom (or right side).
int barRow(const UiPageStrip *s) { return (s->flags & UI_STRIP_SCROLL_BAR) ? UI_STRIP_BAR_ROW : 0; }
int thumbCross(const UiPageStrip *s) { return crossOf(s) - barRow(s); }
int areaLeft(const UiPageStrip *s) { return buttonsInRow(s) ? s->endWidth[0] : 0; }
int areaRight(const UiPageStrip *s) { return lengthOf(s) - (buttonsInRow(s) ? s->endWidth[1] : 0); }

const UiSkin *skinOf(const UiPageStrip *s) { return s->app ? s->app->skin : nullptr; }

// An end button's area along the strip: its picture's length and 6 (a drawn button's width
// without one).
int endWidthFor(const UiSkin *skin, int orientation, int image)
{
    int w = 0, h = 0;
    UiSkin_imageSize(skin, image, &w, &h);
    const int along = orientation ? h : w;
    return along > 0 ? along + 6 : UI_STRIP_BUTTON;
}

// A box given along and across the strip, as x, y, width and height.
void toBox(const UiPageStrip *s, int a, int c, int da, int dc, int box[4])
{
    box[0] = s->orientation ? c : a;
    box[1] = s->orientation ? a : c;
    box[2] = s->orientation ? dc : da;
    box[3] = s->orientation ? da : dc;
}

// The end buttons' boxes (relative to the strip): at the row's two ends, or at the two ends of
// the bar's row; false without end buttons.
bool endButtonBox(const UiPageStrip *s, bool last, int box[4])
{
    const int along = s->endWidth[last ? 1 : 0], at = last ? lengthOf(s) - along : 0;
    if (buttonsInRow(s)) {
        toBox(s, at, 0, along, crossOf(s), box);
        return true;
    }
    if (buttonsByBar(s)) {
        toBox(s, at, thumbCross(s), along, barRow(s), box);
        return true;
    }
    return false;
}

bool inBox(const int b[4], int x, int y) { return x >= b[0] && y >= b[1] && x < b[0] + b[2] && y < b[1] + b[3]; }

// The box a page's thumbnail takes (relative to the strip): its made size scaled, or a white
// stand-in of a portrait page's shape while it is not made.
void thumbBox(const UiPageStrip *s, int32_t page, const UiPageStripThumb *t, int box[4])
{
    int centre = 0;
    int32_t scale = 0;
    UiPageStrip_place(s, page, &centre, &scale);
    const int64_t w = t && t->pixels ? t->width : s->large * 3 / 4, h = t && t->pixels ? t->height : s->large;
    int dw = (int)((w * scale) >> 16), dh = (int)((h * scale) >> 16);
    dw = dw > 0 ? dw : 1;
    dh = dh > 0 ? dh : 1;
    const int da = s->orientation ? dh : dw, dc = s->orientation ? dw : dh;
    toBox(s, centre - da / 2, thumbCross(s) / 2 - dc / 2, da, dc, box);
}

UiPageStripThumb *findThumb(UiPageStrip *s, int32_t page)
{
    for (UiPageStripThumb &t : s->thumbs)
        if (t.page == page)
            return &t;
    return nullptr;
}

void dropThumb(UiPageStripThumb *t)
{
    Pal_Mem_free(t->pixels);
    t->pixels = nullptr;
    t->page = -1;
    t->width = t->height = 0;
}

// The pages whose slots reach into the thumbnail area, from first to last.
void visiblePages(const UiPageStrip *s, int32_t count, int32_t *first, int32_t *last)
{
    const int32_t middle = (s->position + 0x8000) >> 16;
    const int reach = (areaRight(s) - areaLeft(s)) / 2 / (s->small + UI_STRIP_GAP) + 2;
    *first = middle - reach < 0 ? 0 : middle - reach;
    *last = middle + reach >= count ? count - 1 : middle + reach;
}

void blend(uint16_t *p, uint16_t colour, int alpha) { *p = Ui_blend565(*p, colour, alpha); }

// The part of the current page on the screen, mapped onto its thumbnail's box (at least a pixel).
bool viewBox(const UiPageStrip *s, const int thumb[4], int out[4])
{
    int32_t page[4];
    if (!s->ops.rect || s->ops.rect(s->app, page) != 0)
        return false;
    const int64_t pw = (int64_t)page[2] - page[0], ph = (int64_t)page[3] - page[1];
    if (pw <= 0 || ph <= 0)
        return false;
    const int64_t x0 = page[0] < 0 ? -(int64_t)page[0] : 0, y0 = page[1] < 0 ? -(int64_t)page[1] : 0;
    const int64_t x1 = page[2] > s->viewWidth ? s->viewWidth - (int64_t)page[0] : pw;
    const int64_t y1 = page[3] > s->viewHeight ? s->viewHeight - (int64_t)page[1] : ph;
    if (x1 <= x0 || y1 <= y0)
        return false;
    out[0] = thumb[0] + (int)(x0 * thumb[2] / pw);
    out[1] = thumb[1] + (int)(y0 * thumb[3] / ph);
    const int w = (int)((x1 - x0) * thumb[2] / pw), h = (int)((y1 - y0) * thumb[3] / ph);
    out[2] = w > 0 ? w : 1;
    out[3] = h > 0 ? h : 1;
    return true;
}

// An end button: the skin's picture centred in its box, dark while it leads nowhere and light while
// pressed; without the picture a bar beside a triangle pointing at it (left or up for the first
// page), white, or grey while it leads nowhere, as large as its box allows.
void drawEndButton(UiCanvas *c, const UiPageStrip *s, const int b[4], bool toStart, bool active)
{
    const int image = toStart ? UI_STRIP_FIRST_IMAGE : UI_STRIP_LAST_IMAGE;
    int iw = 0, ih = 0;
    UiSkin_imageSize(skinOf(s), image, &iw, &ih);
    if (iw > 0 && ih > 0) {
        const bool pressed = s->pressedPage == (toStart ? -2 : -3);
        const int look = !active ? UI_SKIN_STATE_DARK : pressed ? UI_SKIN_STATE_BRIGHT : 0;
        UiCanvas box = *c;
        box.clipX0 = b[0] > c->clipX0 ? b[0] : c->clipX0;
        box.clipY0 = b[1] > c->clipY0 ? b[1] : c->clipY0;
        box.clipX1 = b[0] + b[2] < c->clipX1 ? b[0] + b[2] : c->clipX1;
        box.clipY1 = b[1] + b[3] < c->clipY1 ? b[1] + b[3] : c->clipY1;
        if (box.clipX1 > box.clipX0 && box.clipY1 > box.clipY0)
            UiSkin_drawSlot(skinOf(s), image, look, &box, b[0] + (b[2] - iw) / 2, b[1] + (b[3] - ih) / 2);
        return;
    }
    const uint32_t rgb = active ? 0xffffff : 0x707070;
    const int along = s->orientation ? b[3] : b[2], across = s->orientation ? b[2] : b[3];
    int half = (across - 2) / 2;
    half = half > 8 ? 8 : half < 1 ? 1 : half;
    const int ca = toStart ? 5 : along - 7, cc = across / 2;
    auto fill = [&](int a, int cr, int da, int dc) {
        int box[4];
        toBox(s, a, cr, da, dc, box);
        UiCanvas_fill(c, b[0] + box[0], b[1] + box[1], box[2], box[3], rgb);
    };
    fill(ca, cc - half, 2, 2 * half + 1);
    for (int i = 0; i <= half; i++)
        fill(toStart ? ca + 3 + i : ca - 2 - i, cc - i, 1, 2 * i + 1);
}

void drawNumber(UiWidget *w, UiCanvas *c)
{
    const UiPageStrip *s = (const UiPageStrip *)w->data;
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, UI_STRIP_LABEL_BORDER);
    UiCanvas_fill(c, w->x + 1, w->y + 1, w->width - 2, w->height - 2, UI_STRIP_LABEL_RGB);
    UiText_drawIn(w->tree, c, s->numberText, UI_STRIP_LABEL_TEXT, 0xffffff, UI_ALIGN_CENTRE, w->x + w->width / 2, w->y + 2);
}

void drawStrip(UiWidget *w, UiCanvas *c)
{
    UiPageStrip *s = (UiPageStrip *)w->data;
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, UI_STRIP_BACKGROUND);
    const int32_t count = s->ops.count ? s->ops.count(s->app) : 0;
    const int32_t current = s->ops.current ? s->ops.current(s->app) : 0;
    int eb[4];
    if (endButtonBox(s, false, eb)) {
        eb[0] += w->x;
        eb[1] += w->y;
        drawEndButton(c, s, eb, true, current > 0);
        endButtonBox(s, true, eb);
        eb[0] += w->x;
        eb[1] += w->y;
        drawEndButton(c, s, eb, false, current < count - 1);
    }
    // The thumbnails, kept inside their area.
    int area[4];
    toBox(s, areaLeft(s), 0, areaRight(s) - areaLeft(s), thumbCross(s), area);
    int cx0 = w->x + area[0], cx1 = w->x + area[0] + area[2];
    int cy0 = w->y + area[1], cy1 = w->y + area[1] + area[3];
    cx0 = cx0 < c->clipX0 ? c->clipX0 : cx0;
    cx1 = cx1 > c->clipX1 ? c->clipX1 : cx1;
    cy0 = cy0 < c->clipY0 ? c->clipY0 : cy0;
    cy1 = cy1 > c->clipY1 ? c->clipY1 : cy1;
    int32_t first = 0, last = -1;
    if (count > 0)
        visiblePages(s, count, &first, &last);
    const uint16_t white = 0xffff, box = Ui_rgb565(UI_STRIP_BOX_RGB);
    for (int32_t p = first; p <= last; p++) {
        const UiPageStripThumb *t = findThumb(s, p);
        int b[4];
        thumbBox(s, p, t, b);
        const int x0 = w->x + b[0], y0 = w->y + b[1];
        for (int y = y0 < cy0 ? cy0 : y0; y < y0 + b[3] && y < cy1; y++) {
            uint16_t *row = c->pixels + (long)y * c->stride;
            const uint16_t *src = t && t->pixels ? t->pixels + (long)((int64_t)(y - y0) * t->height / b[3]) * t->width
                                                 : nullptr;
            for (int x = x0 < cx0 ? cx0 : x0; x < x0 + b[2] && x < cx1; x++)
                row[x] = src ? src[(int64_t)(x - x0) * t->width / b[2]] : white;
        }
        int v[4];
        if (p != current || s->position != (int32_t)((int64_t)current << 16) || !viewBox(s, b, v))
            continue;
        for (int y = w->y + v[1]; y < w->y + v[1] + v[3]; y++) {
            if (y < cy0 || y >= cy1)
                continue;
            uint16_t *row = c->pixels + (long)y * c->stride;
            for (int x = w->x + v[0]; x < w->x + v[0] + v[2]; x++)
                if (x >= cx0 && x < cx1)
                    blend(&row[x], box, UI_STRIP_BOX_OPACITY);
        }
    }
}

void invalidate(UiPageStrip *s)
{
    if (s->widget)
        UiTree_invalidate(s->widget->tree, s->x, s->y, s->width, s->height);
}

// The engine's events about the strip's document (the application's current one): ready thumbnails and
// load results make the thumbnails anew at the next tick; a view added or a layout pass ended
// (notifications 1, 14 and 19) the scroll bar too.
void documentEvent(void *arg, const App_InboxEvent *ev)
{
    UiPageStrip *s = (UiPageStrip *)arg;
    const Edr_Doc *doc = s->app && s->app->documents ? s->app->documents->doc : nullptr;
    if (!ev || !doc || ev->hold != doc)
        return;
    if (ev->type == 8 || ev->type == EVENT_TYPE_LOAD)
        s->pending |= UI_STRIP_RELOAD;
    else if (ev->type == EVENT_TYPE_DOC && (ev->kind == 1 || ev->kind == 14 || ev->kind == 19))
        s->pending |= UI_STRIP_RELOAD | UI_STRIP_REBUILD_BAR;
    else
        return;
    App_wake(s->app);
}

} // namespace

int UiPageStrip_create(AppContext *app, UiWidget *parent, int x, int y, int width, int height, int viewWidth,
                       int viewHeight, const UiPageStripOps *ops, UiPageStrip **out)
{
    return UiPageStrip_createWith(app, parent, 0, UI_STRIP_END_BUTTONS, x, y, width, height, viewWidth, viewHeight,
                                  ops, out);
}

int UiPageStrip_createWith(AppContext *app, UiWidget *parent, int orientation, uint32_t flags, int x, int y, int width,
                           int height, int viewWidth, int viewHeight, const UiPageStripOps *ops, UiPageStrip **out)
{
    *out = nullptr;
    const int length = orientation ? height : width, cross = orientation ? width : height;
    const int row = (flags & UI_STRIP_SCROLL_BAR) ? UI_STRIP_BAR_ROW : 0;
    const UiSkin *skin = app ? app->skin : nullptr;
    const int first = endWidthFor(skin, orientation, UI_STRIP_FIRST_IMAGE);
    const int last = endWidthFor(skin, orientation, UI_STRIP_LAST_IMAGE);
    if (!ops || length <= first + last || cross - row <= 2 * UI_STRIP_GAP + 2)
        return APP_ERR_KIND;
    UiPageStrip *s = (UiPageStrip *)Pal_Mem_calloc(1, sizeof(UiPageStrip));
    if (!s)
        return 1;
    s->app = app;
    s->orientation = orientation ? UI_STRIP_VERTICAL : 0;
    s->flags = flags;
    s->x = x;
    s->y = y;
    s->width = width;
    s->height = height;
    s->viewWidth = viewWidth;
    s->viewHeight = viewHeight;
    s->ops = *ops;
    s->endWidth[0] = first;
    s->endWidth[1] = last;
    // The current page's slot is as large as the strip is across (a whole column's width and
    // height with the full-slot flag, the smaller of the two deciding); the others shrink to 0.61.
    int large = thumbCross(s);
    if (s->orientation && (flags & UI_STRIP_FULL_SLOT) && length < large)
        large = length;
    s->large = large - 2 * UI_STRIP_GAP;
    s->small = (int)(((int64_t)s->large * UI_STRIP_SMALL_SCALE) >> 16);
    s->pressedPage = -1;
    s->barCount = -1;
    for (UiPageStripThumb &t : s->thumbs)
        t.page = -1;
    // The strip starts on the page the view shows: no slide from the first page.
    const int32_t current = ops->current ? ops->current(app) : 0;
    s->position = (int32_t)((int64_t)(current > 0 ? current : 0) << 16);
    if (parent) {
        s->widget = UiWidget_create(parent->tree, parent, x, y, width, height, 0);
        if (!s->widget) {
            Pal_Mem_free(s);
            return 1;
        }
        s->widget->data = s;
        s->widget->draw = drawStrip;
    }
    // Without a place among the listeners the strip still follows the page count every tick.
    s->listening = app && App_addDocListener(app, documentEvent, s) == 0;
    *out = s;
    return 0;
}

static void dropTip(UiPageStrip *s)
{
    UiBubble_destroy(s->tip);
    s->tip = nullptr;
}

static void dropNumber(UiPageStrip *s)
{
    UiWidget_destroy(s->numberLabel);
    s->numberLabel = nullptr;
    s->numberText[0] = 0;
}

void UiPageStrip_release(UiPageStrip **strip)
{
    UiPageStrip *s = strip ? *strip : nullptr;
    if (!s)
        return;
    *strip = nullptr;
    if (s->listening)
        App_removeDocListener(s->app, documentEvent, s);
    for (UiPageStripThumb &t : s->thumbs)
        dropThumb(&t);
    dropNumber(s);
    dropTip(s);
    UiScrollBar_destroy(s->bar);
    UiWidget_destroy(s->widget);
    Pal_Mem_free(s);
}

void UiPageStrip_forgetThumbnails(UiPageStrip *s)
{
    if (!s)
        return;
    for (UiPageStripThumb &t : s->thumbs)
        dropThumb(&t);
    invalidate(s);
}

void UiPageStrip_place(const UiPageStrip *s, int32_t page, int *centre, int32_t *scale)
{
    const int64_t d = ((int64_t)page << 16) - s->position, ad = absolute(d);
    *scale = ad <= 0xffff ? (int32_t)(0x10000 - ad * (0x10000 - UI_STRIP_SMALL_SCALE) / 0x10000)
                          : (int32_t)UI_STRIP_SMALL_SCALE;
    // Within a page of the middle the neighbours move by half of each slot and a gap; further out
    // they follow at the small slots' pitch.
    const int64_t near = s->large / 2 + s->small / 2 + UI_STRIP_GAP;
    const int64_t offset = ad <= 0x10000 ? ad * near / 0x10000 : near + (ad - 0x10000) * (s->small + UI_STRIP_GAP) / 0x10000;
    const int middle = (areaLeft(s) + areaRight(s)) / 2;
    const int64_t c = middle + (d < 0 ? -offset : offset);
    *centre = (int)(c < INT32_MIN / 2 ? INT32_MIN / 2 : c > INT32_MAX / 2 ? INT32_MAX / 2 : c);
}

int UiPageStrip_pageAt(const UiPageStrip *s, int x, int y)
{
    if (!s || y < 0 || y >= s->height || x < 0 || x >= s->width)
        return -1;
    int b[4];
    if (endButtonBox(s, false, b) && inBox(b, x, y))
        return -2;
    if (endButtonBox(s, true, b) && inBox(b, x, y))
        return -3;
    const int along = s->orientation ? y : x, across = s->orientation ? x : y;
    if (along < areaLeft(s) || along >= areaRight(s) || across >= thumbCross(s))
        return -1;
    const int32_t count = s->ops.count ? s->ops.count(s->app) : 0;
    if (count <= 0)
        return -1;
    int32_t first = 0, last = 0;
    visiblePages(s, count, &first, &last);
    // The nearer the middle, the larger and the more on top: those are looked at first.
    int best = -1;
    int32_t bestScale = 0;
    for (int32_t p = first; p <= last; p++) {
        thumbBox(s, p, findThumb(const_cast<UiPageStrip *>(s), p), b);
        int centre;
        int32_t scale;
        UiPageStrip_place(s, p, &centre, &scale);
        if (inBox(b, x, y) && scale > bestScale) {
            best = p;
            bestScale = scale;
        }
    }
    return best;
}

namespace {

int32_t currentOf(const UiPageStrip *s) { return s->ops.current ? s->ops.current(s->app) : 0; }
bool settledOn(const UiPageStrip *s, int32_t page)
{
    return page >= 0 && page == currentOf(s) && s->position == (int32_t)((int64_t)page << 16);
}

// The view follows the finger over the current page's thumbnail: the page's point under it
// comes to the middle of the display.
void panToPoint(UiPageStrip *s, int x, int y, int moving)
{
    int32_t page[4];
    int b[4];
    if (!s->ops.pan || !s->ops.rect || s->ops.rect(s->app, page) != 0)
        return;
    thumbBox(s, currentOf(s), findThumb(s, currentOf(s)), b);
    const int64_t pw = (int64_t)page[2] - page[0], ph = (int64_t)page[3] - page[1];
    if (pw <= 0 || ph <= 0 || b[2] <= 0 || b[3] <= 0)
        return;
    int64_t ox = x - b[0], oy = y - b[1];
    ox = ox < 0 ? 0 : ox > b[2] ? b[2] : ox;
    oy = oy < 0 ? 0 : oy > b[3] ? b[3] : oy;
    const int64_t px = page[0] + ox * pw / b[2], py = page[1] + oy * ph / b[3];
    const int64_t dx = s->viewWidth / 2 - px, dy = s->viewHeight / 2 - py;
    if (dx || dy || !moving)
        s->ops.pan(s->app, (int32_t)dx, (int32_t)dy, moving);
}

// The page number of the slot under the finger, centred over it; none over the current page.
void showNumber(UiPageStrip *s, int x, int y)
{
    const int page = UiPageStrip_pageAt(s, x, y);
    if (page < 0 || page == currentOf(s)) {
        dropNumber(s);
        return;
    }
    char digits[12];
    snprintf(digits, sizeof digits, "%d", page + 1);
    char16_t text[12];
    Ustring_strncpyAscii(text, digits, sizeof digits);
    if (s->numberLabel && Ustring_strcmp(text, s->numberText) == 0)
        return;
    dropNumber(s);
    memcpy(s->numberText, text, sizeof text);
    if (!s->widget)
        return;
    int tw = 0, th = 0;
    UiText_sizeIn(s->widget->tree, UI_STRIP_LABEL_TEXT, s->numberText, &tw, &th);
    int b[4];
    thumbBox(s, page, findThumb(s, page), b);
    const int w = tw + 6, h = th + 4;
    s->numberLabel = UiWidget_create(s->widget->tree, s->widget, s->x + b[0] + b[2] / 2 - w / 2,
                                     s->y + b[1] + b[3] / 2 - h / 2, w, h, 0);
    if (s->numberLabel) {
        s->numberLabel->data = s;
        s->numberLabel->draw = drawNumber;
    }
}

bool onBarRow(const UiPageStrip *s, int x, int y)
{
    const int across = s->orientation ? x : y;
    return s->bar && across >= thumbCross(s) && across < crossOf(s);
}

void barChanged(void *arg, int code, int32_t value)
{
    UiPageStrip *s = (UiPageStrip *)arg;
    if (code == UI_SCROLL_BEGIN)
        s->barDragging = 1;
    const int32_t count = s->ops.count ? s->ops.count(s->app) : 0;
    int64_t page = ((int64_t)value + 0x8000) >> 16;
    page = page >= count ? count - 1 : page < 0 ? 0 : page;
    if (count > 0 && page != currentOf(s) && s->ops.goTo)
        s->ops.goTo(s->app, (int32_t)page);
    if (code == UI_SCROLL_END) {
        s->barDragging = 0;
        if (s->ops.pan)
            s->ops.pan(s->app, 0, 0, 0); /* the fine redraw where the page came to rest */
    }
}

// The bar over the pages, made for the page count (again when it changed).
void syncBar(UiPageStrip *s, int32_t count)
{
    if (!(s->flags & UI_STRIP_SCROLL_BAR) || count == s->barCount || s->barDragging)
        return;
    UiScrollBar_destroy(s->bar);
    s->bar = nullptr;
    s->barCount = count;
    if (count <= 0 || !s->widget || !s->app)
        return;
    const int32_t pages = count > 0x7fff ? 0x7fff : count;
    const int t = UiScrollBar_thickness(s->app, s->orientation);
    const int m0 = buttonsByBar(s) ? s->endWidth[0] : 0, m1 = buttonsByBar(s) ? s->endWidth[1] : 0;
    int b[4];
    toBox(s, m0, thumbCross(s) + (barRow(s) - t) / 2, lengthOf(s) - m0 - m1, t, b);
    UiScrollBar_create(s->app, &s->bar, s->orientation, s->widget, barChanged, s, s->x + b[0], s->y + b[1], b[2],
                       b[3], 0, pages << 16, 0x10000, (int32_t)((int64_t)currentOf(s) << 16), 0);
}

// The held end button's label, above it, once it has been held for the tooltip's delay.
void followTip(UiPageStrip *s)
{
    if (s->tip || (s->pressedPage != -2 && s->pressedPage != -3) || s->leftButton || !s->widget ||
        App_now() - s->pressMs < UI_TIP_DELAY_MS)
        return;
    const bool first = s->pressedPage == -2;
    char16_t *text = App_getText(first ? UI_STRIP_FIRST_TEXT : UI_STRIP_LAST_TEXT);
    s->tip = UiBubble_create(s->widget->tree, s->widget, text, UI_STRIP_TIP_TEXT);
    Pal_Mem_free(text);
    int b[4];
    if (!s->tip || !endButtonBox(s, !first, b))
        return;
    const int sw = s->app && s->app->screenWidth > 0 ? s->app->screenWidth : s->x + s->width;
    const int sh = s->app && s->app->screenHeight > 0 ? s->app->screenHeight : s->y + s->height;
    UiBubble_placeAbove(s->tip, s->x + b[0], s->y + b[1], b[2], b[3], sw, sh);
}

void invalidateEndButton(UiPageStrip *s, int which)
{
    int b[4];
    if (s->widget && (which == -2 || which == -3) && endButtonBox(s, which == -3, b))
        UiTree_invalidate(s->widget->tree, s->x + b[0], s->y + b[1], b[2], b[3]);
}

} // namespace

int UiPageStrip_pointer(UiPageStrip *s, int phase, int x, int y)
{
    if (!s)
        return 0;
    // The bar's row belongs to the bar (the end buttons beside it excepted) until the release.
    if ((phase == 1 && onBarRow(s, x, y) && UiPageStrip_pageAt(s, x, y) == -1 &&
         UiScrollBar_pointer(s->bar, 1, s->x + x, s->y + y)) ||
        (phase != 1 && s->bar && s->bar->dragging)) {
        if (phase != 1)
            UiScrollBar_pointer(s->bar, phase == 3 ? 3 : 2, s->x + x, s->y + y);
        return 0;
    }
    if (phase == 1) {
        s->pressedPage = UiPageStrip_pageAt(s, x, y);
        s->pressX = x;
        s->pressY = y;
        s->pressMs = App_now();
        s->leftButton = 0;
        s->panning = settledOn(s, s->pressedPage);
        invalidateEndButton(s, s->pressedPage); /* its pressed look */
        return 0;
    }
    if (phase == 2) {
        if (s->pressedPage == -2 || s->pressedPage == -3) {
            // Held on an end button its label shows; moved off it, the label goes.
            if (UiPageStrip_pageAt(s, x, y) != s->pressedPage) {
                s->leftButton = 1;
                dropTip(s);
            }
            followTip(s);
        } else if (s->panning)
            panToPoint(s, x, y, 1);
        else if (s->pressedPage != -1 || s->numberLabel)
            showNumber(s, x, y);
        return 0;
    }
    if (phase != 3)
        return 0;
    const int pressed = s->pressedPage, panning = s->panning;
    s->pressedPage = -1;
    s->panning = 0;
    dropNumber(s);
    dropTip(s);
    invalidateEndButton(s, pressed);
    const int32_t count = s->ops.count ? s->ops.count(s->app) : 0;
    if (panning) {
        // Dragged over the current page or only tapped: the view settles where it is.
        if (s->ops.pan)
            s->ops.pan(s->app, 0, 0, 0);
        return 0;
    }
    const int at = UiPageStrip_pageAt(s, x, y);
    if (pressed == -1) {
        // A swipe from beside the thumbnails turns a page: towards the start when it went right
        // (or down), towards the end when it went left (or up).
        const int moved = s->orientation ? y - s->pressY : x - s->pressX;
        const int32_t from = currentOf(s);
        const int32_t to = moved >= UI_STRIP_SWIPE ? from - 1 : moved <= -UI_STRIP_SWIPE ? from + 1 : from;
        if (to == from || to < 0 || to >= count || !s->ops.goTo)
            return 0;
        return s->ops.goTo(s->app, to);
    }
    // A release on a button, on the page pressed, or (having dragged over the strip) on another
    // page goes there.
    if (at == -1 || (at < 0 && at != pressed) || (pressed < 0 && at != pressed))
        return 0;
    const int32_t target = at == -2 ? 0 : at == -3 ? count - 1 : at;
    if (target < 0 || !s->ops.goTo || currentOf(s) == target)
        return 0;
    return s->ops.goTo(s->app, target);
}

int UiPageStrip_tick(UiPageStrip *s, uint32_t elapsedMs)
{
    if (!s)
        return 0;
    const int32_t count = s->ops.count ? s->ops.count(s->app) : 0;
    int32_t current = s->ops.current ? s->ops.current(s->app) : 0;
    if (current < 0)
        current = 0;
    int busy = 0;
    // What the document's events asked for since the last tick.
    if (s->pending & UI_STRIP_RELOAD)
        UiPageStrip_forgetThumbnails(s);
    if ((s->pending & UI_STRIP_REBUILD_BAR) && !s->barDragging)
        s->barCount = -1;
    s->pending = 0;
    followTip(s);
    if ((s->pressedPage == -2 || s->pressedPage == -3) && !s->tip && !s->leftButton)
        busy = 1; /* the label is due */
    syncBar(s, count);
    const int64_t target = (int64_t)current << 16;
    if (s->position != target && !s->barDragging) {
        // A quarter of the way for each 40 ms that passed, then a snap onto the page.
        uint32_t periods = elapsedMs / 40;
        periods = periods < 1 ? 1 : periods > 50 ? 50 : periods;
        int64_t p = s->position;
        for (uint32_t i = 0; i < periods && p != target; i++) {
            p += (target - p) / 4;
            if (absolute(target - p) < UI_STRIP_SNAP)
                p = target;
        }
        s->position = (int32_t)p;
        busy = s->position != target;
        invalidate(s);
        if (s->bar)
            UiScrollBar_setPosition(s->bar, s->position);
    }
    if (count <= 0)
        return busy;
    // The thumbnails of the pages in sight, the nearest to the middle first; one made per tick so
    // a heavy page never holds the interface up for long. Thumbnails far out of sight go.
    int32_t first = 0, last = 0;
    visiblePages(s, count, &first, &last);
    for (UiPageStripThumb &t : s->thumbs)
        if (t.page >= 0 && (t.page < first || t.page > last || t.page >= count))
            dropThumb(&t);
    for (int32_t k = 0; k <= 2 * (last - first); k++) {
        const int32_t p = (k & 1) ? current - (k + 1) / 2 : current + k / 2;
        if (p < first || p > last || findThumb(s, p))
            continue;
        UiPageStripThumb *slot = findThumb(s, -1);
        if (!slot)
            break;
        if (!s->ops.thumbnail ||
            s->ops.thumbnail(s->app, p, s->large, s->large, &slot->pixels, &slot->width, &slot->height) != 0) {
            continue; /* not laid out yet: asked again when a pass ends and wakes the application */
        }
        slot->page = p;
        invalidate(s);
        busy = 1;
        break;
    }
    return busy;
}
