/*
 * Turns fit, zoom and layout requests into calls on a table of view functions copied at creation.
 * It stores no zoom or page size: both are asked of the view when needed, so a fit works from the
 * page as it is now. A successful fit leaves its kind behind, which a later layout event uses to
 * repeat it; a size change repeats the layout switch instead, when a reflowed mode is on.
 */
#include "ui_zoomcontrol.h"

#include "pal_mem.h"

// The range is 1/16 (4096) to 10 times (0xa0000). Callers pass the raw 64-bit quotient, and
// clamping before the cast keeps the narrowing from wrapping.
int32_t UiZoomControl_limit(int64_t z)
{
    const int64_t lo = UI_ZOOMCONTROL_MIN, hi = UI_ZOOMCONTROL_MAX;
    return (int32_t)(z < lo ? lo : z > hi ? hi : z);
}

int UiZoomControl_create(Engine_Context *engine, const UiZoomView *view, int32_t width, int32_t height,
                         int32_t resolution, const UiSkin *skin, UiZoomControl **out)
{
    *out = nullptr;
    // position and relayout may be null; they are tested where they are used.
    if (!view || !view->pageSize || !view->zoomTo || !view->scrollTo)
        return 1;
    UiZoomControl *c = (UiZoomControl *)Pal_Mem_calloc(1, sizeof(UiZoomControl));
    if (!c)
        return 1;
    c->engine = engine;
    c->skin = skin;
    c->view = *view;
    c->width = width;
    c->height = height;
    // Never zero, because setMode divides by it.
    c->resolution = resolution > 0 ? resolution : 0x10000;
    *out = c;
    return 0;
}

void UiZoomControl_destroy(UiZoomControl *c) { Pal_Mem_free(c); }

int UiZoomControl_zoomTo(UiZoomControl *c, int32_t zoom, int32_t x, int32_t y, int mode)
{
    // The remembered fit is left alone, so the next finished layout still applies it.
    return c ? c->view.zoomTo(c->view.arg, UiZoomControl_limit(zoom), x, y, mode) : 0;
}

int32_t UiZoomControl_fitWidthZoom(const UiZoomControl *c, int32_t width)
{
    int32_t w = 0, h = 0;
    if (c)
        c->view.pageSize(c->view.arg, &w, &h);
    if (w <= 0)
        return 0x10000;
    // A width of 800 on a page 1000 wide gives 52428, about 0.8.
    return UiZoomControl_limit(((int64_t)width << 16) / w);
}

int UiZoomControl_fit(UiZoomControl *c, const UiFitRequest *r)
{
    if (!c || !r)
        return 0;
    int32_t W = 0, H = 0;
    c->view.pageSize(c->view.arg, &W, &H);
    if (W <= 0 || H <= 0)
        return 0;
    int64_t x = r->x, y = r->y;
    int32_t zoom;
    switch (r->kind) {
    case UI_FIT_HALF: {
        // With W = 1000, a 300-wide request is too narrow for half size and gets 19660, filling
        // the width; an 800-wide one gets 0.5 and a left margin of 150.
        if (r->width < W / 2) {
            zoom = UiZoomControl_limit(((int64_t)r->width << 16) / W);
        } else {
            zoom = 0x8000;
            x += (r->width - W / 2) / 2;
        }
        const int64_t shown = (int64_t)H * zoom >> 16;
        if (shown <= r->height)
            y += (r->height - shown) / 2;
        break;
    }
    case UI_FIT_WIDTH: {
        zoom = UiZoomControl_fitWidthZoom(c, r->width);
        // A page taller than the view brings the scroll bar, which would cover its right edge: it
        // fits the width left of the bar.
        if (c->barWidth > 0 && r->width > c->barWidth && ((int64_t)H * zoom >> 16) > r->height)
            zoom = UiZoomControl_fitWidthZoom(c, r->width - c->barWidth);
        // Worked out again because the bar may have lowered the zoom.
        const int64_t shown = (int64_t)H * zoom >> 16;
        if (shown < r->height)
            y += (r->height - shown) / 2;
        break;
    }
    case UI_FIT_PAGE: {
        const int32_t wide = UiZoomControl_fitWidthZoom(c, r->width);
        const int32_t tall = UiZoomControl_limit(((int64_t)r->height << 16) / H);
        // The smaller zoom fits both ways: a 1000 x 2000 page in 800 x 1000 gets 0.5, is shown 500
        // wide and moves right by 150.
        zoom = tall < wide ? tall : wide;
        x += (r->width - ((int64_t)W * zoom >> 16)) / 2;
        y += (r->height - ((int64_t)H * zoom >> 16)) / 2;
        break;
    }
    default:
        zoom = 0x8000;
        break;
    }
    // Zoomed around its own top-left corner the page stays on the screen until the scroll puts
    // it in place (one zoomed around the screen's corner could land past the screen's edge).
    int32_t px = 0, py = 0, pz = 0;
    if (c->view.position)
        c->view.position(c->view.arg, &px, &py, &pz);
    // If the zoom is refused, neither the scroll nor the remembered fit changes.
    if (!c->view.zoomTo(c->view.arg, zoom, px, py, UI_ZOOM_STEP))
        return 0;
    c->view.scrollTo(c->view.arg, (int32_t)x, (int32_t)y, UI_SCROLL_TO);
    c->fitKind = r->kind;
    return 1;
}

int UiZoomControl_isFitWidth(const UiZoomControl *c, int32_t width)
{
    if (!c || !c->view.position)
        return 0;
    int32_t x = 0, y = 0, zoom = 0;
    c->view.position(c->view.arg, &x, &y, &zoom);
    // Exact comparison works because a fit gets its zoom from the same function. Either width
    // counts, as the bar may or may not have been allowed for.
    return x == 0 && (zoom == UiZoomControl_fitWidthZoom(c, width) ||
                      (c->barWidth > 0 && width > c->barWidth && zoom == UiZoomControl_fitWidthZoom(c, width - c->barWidth)));
}

int UiZoomControl_mode(const UiZoomControl *c) { return c && c->view.relayout ? c->mode : 0; }

int UiZoomControl_reflowDone(const UiZoomControl *c) { return c && c->mode == UI_LAYOUT_REFLOW && c->reflowDone; }

int UiZoomControl_setMode(UiZoomControl *c, int mode)
{
    if (!c || !c->view.relayout)
        return 0;
    // The argument is 0, 1 or 2 but the stored value is 0, 1 or 3, so a result of
    // UiZoomControl_mode cannot be passed straight back: 3 would select the normal layout.
    const int stored = mode == 2 ? UI_LAYOUT_REFLOW2 : mode == 1 ? UI_LAYOUT_REFLOW : UI_LAYOUT_NORMAL;
    if (stored != UI_LAYOUT_NORMAL) {
        // A reflowed column is read at its own size from the top.
        c->view.zoomTo(c->view.arg, 0x10000, c->width / 2, c->height / 2, UI_ZOOM_STEP);
        c->view.scrollTo(c->view.arg, 0, 20, UI_SCROLL_TO);
    }
    // The screen's width in layout units (16.16): the factor's fraction counts too.
    const int32_t column = (int32_t)(((int64_t)c->width << 32) / c->resolution);
    // For width 1080 and resolution 0x18000 (1.5) the column is 720 in 16.16. A non-zero answer is
    // a failure and keeps the old mode, though the view has already been zoomed and scrolled for a
    // reflow.
    if (c->view.relayout(c->view.arg, stored, column))
        return 0;
    c->mode = stored;
    c->reflowDone = 0;
    return 1;
}

void UiZoomControl_setSize(UiZoomControl *c, int32_t width, int32_t height)
{
    if (!c || (c->width == width && c->height == height))
        return;
    c->width = width;
    c->height = height;
    // The new size is stored first because setMode reads it, and the stored 3 is turned back into
    // the argument 2.
    if (c->mode != UI_LAYOUT_NORMAL)
        UiZoomControl_setMode(c, c->mode == UI_LAYOUT_REFLOW2 ? 2 : 1);
}

void UiZoomControl_onDocumentEvent(UiZoomControl *c, int type, uint32_t flags)
{
    if (!c)
        return;
    if (type == UI_DOC_EVENT_REFLOWED) {
        c->reflowDone = 1;
    } else if (type == UI_DOC_EVENT_LAID_OUT) {
        const int kind = c->fitKind;
        if (kind) {
            const UiFitRequest r{kind, 0, 20, c->width, c->height};
            UiZoomControl_fit(c, &r);
        }
        // The fit above writes fitKind itself, so the kind was saved beforehand. With the flag
        // set, this fit is still applied but not repeated.
        c->fitKind = (flags & UI_DOC_EVENT_NO_REFIT) ? 0 : kind;
    }
}
