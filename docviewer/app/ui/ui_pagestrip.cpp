#include "ui_pagestrip.h"
#include "ui_widget.h"
#include "../app_internal.h"

#include "pal_mem.h"

#include <cstdlib>

namespace {

int64_t absolute(int64_t v) { return v < 0 ? -v : v; }

int areaLeft(const UiPageStrip *) { return UI_STRIP_BUTTON; }
int areaRight(const UiPageStrip *s) { return s->width - UI_STRIP_BUTTON; }

// The box a page's thumbnail takes (relative to the strip): its made size scaled, or a white
// stand-in of a portrait page's shape while it is not made.
void thumbBox(const UiPageStrip *s, int32_t page, const UiPageStripThumb *t, int box[4])
{
    int centre = 0;
    int32_t scale = 0;
    UiPageStrip_place(s, page, &centre, &scale);
    const int64_t w = t && t->pixels ? t->width : s->large * 3 / 4, h = t && t->pixels ? t->height : s->large;
    const int dw = (int)((w * scale) >> 16), dh = (int)((h * scale) >> 16);
    box[0] = centre - dw / 2;
    box[1] = s->height / 2 - dh / 2;
    box[2] = dw > 0 ? dw : 1;
    box[3] = dh > 0 ? dh : 1;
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

void blend(uint16_t *p, uint16_t colour, int alpha)
{
    const int r = ((*p >> 11) * (255 - alpha) + (colour >> 11) * alpha) / 255;
    const int g = (((*p >> 5) & 63) * (255 - alpha) + ((colour >> 5) & 63) * alpha) / 255;
    const int b = ((*p & 31) * (255 - alpha) + (colour & 31) * alpha) / 255;
    *p = (uint16_t)(r << 11 | g << 5 | b);
}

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

// An end button: a bar beside a triangle pointing at it, white, or grey while it leads nowhere.
void drawEndButton(UiCanvas *c, int x, int y, int height, bool toStart, bool active)
{
    const uint32_t rgb = active ? 0xffffff : 0x707070;
    const int cy = y + height / 2, bar = toStart ? x + 5 : x + UI_STRIP_BUTTON - 7;
    UiCanvas_fill(c, bar, cy - 8, 2, 17, rgb);
    for (int i = 0; i <= 8; i++) {
        // Rows of the triangle: one pixel at its tip, growing by two per column.
        const int column = toStart ? bar + 3 + i : bar - 2 - i;
        UiCanvas_fill(c, column, cy - i, 1, 2 * i + 1, rgb);
    }
}

void drawStrip(UiWidget *w, UiCanvas *c)
{
    UiPageStrip *s = (UiPageStrip *)w->data;
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, UI_STRIP_BACKGROUND);
    const int32_t count = s->ops.count ? s->ops.count(s->app) : 0;
    const int32_t current = s->ops.current ? s->ops.current(s->app) : 0;
    drawEndButton(c, w->x, w->y, w->height, true, current > 0);
    drawEndButton(c, w->x + w->width - UI_STRIP_BUTTON, w->y, w->height, false, current < count - 1);
    // The thumbnails, kept between the buttons.
    int cx0 = w->x + areaLeft(s), cx1 = w->x + areaRight(s);
    cx0 = cx0 < c->clipX0 ? c->clipX0 : cx0;
    cx1 = cx1 > c->clipX1 ? c->clipX1 : cx1;
    const int cy0 = w->y < c->clipY0 ? c->clipY0 : w->y;
    const int cy1 = w->y + w->height > c->clipY1 ? c->clipY1 : w->y + w->height;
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

} // namespace

int UiPageStrip_create(AppContext *app, UiWidget *parent, int x, int y, int width, int height, int viewWidth,
                       int viewHeight, const UiPageStripOps *ops, UiPageStrip **out)
{
    *out = nullptr;
    if (!ops || width <= 2 * UI_STRIP_BUTTON || height <= 2 * UI_STRIP_GAP)
        return APP_ERR_KIND;
    UiPageStrip *s = (UiPageStrip *)Pal_Mem_calloc(1, sizeof(UiPageStrip));
    if (!s)
        return 1;
    s->app = app;
    s->x = x;
    s->y = y;
    s->width = width;
    s->height = height;
    s->viewWidth = viewWidth;
    s->viewHeight = viewHeight;
    s->ops = *ops;
    s->large = height - 2 * UI_STRIP_GAP;
    s->small = (int)(((int64_t)s->large * UI_STRIP_SMALL_SCALE) >> 16);
    s->pressedPage = -1;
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
    *out = s;
    return 0;
}

void UiPageStrip_destroy(UiPageStrip *s)
{
    if (!s)
        return;
    for (UiPageStripThumb &t : s->thumbs)
        dropThumb(&t);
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
    if (x < areaLeft(s))
        return -2;
    if (x >= areaRight(s))
        return -3;
    const int32_t count = s->ops.count ? s->ops.count(s->app) : 0;
    if (count <= 0)
        return -1;
    int32_t first = 0, last = 0;
    visiblePages(s, count, &first, &last);
    // The nearer the middle, the larger and the more on top: those are looked at first.
    int best = -1;
    int32_t bestScale = 0;
    for (int32_t p = first; p <= last; p++) {
        int b[4];
        thumbBox(s, p, findThumb(const_cast<UiPageStrip *>(s), p), b);
        int centre;
        int32_t scale;
        UiPageStrip_place(s, p, &centre, &scale);
        if (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3] && scale > bestScale) {
            best = p;
            bestScale = scale;
        }
    }
    return best;
}

int UiPageStrip_pointer(UiPageStrip *s, int phase, int x, int y)
{
    if (!s)
        return 0;
    if (phase == 1) {
        s->pressedPage = UiPageStrip_pageAt(s, x, y);
        return 0;
    }
    if (phase != 3)
        return 0;
    const int pressed = s->pressedPage;
    s->pressedPage = -1;
    // A release on what was pressed: a button or a thumbnail.
    if (pressed == -1 || UiPageStrip_pageAt(s, x, y) != pressed)
        return 0;
    const int32_t count = s->ops.count ? s->ops.count(s->app) : 0;
    const int32_t target = pressed == -2 ? 0 : pressed == -3 ? count - 1 : pressed;
    if (target < 0 || !s->ops.goTo || (s->ops.current && s->ops.current(s->app) == target))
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
    const int64_t target = (int64_t)current << 16;
    if (s->position != target) {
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
