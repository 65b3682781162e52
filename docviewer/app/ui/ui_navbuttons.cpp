#include "ui_navbuttons.h"
#include "navtrail.h"
#include "../bookmarks.h"

#include "ui_zoombutton.h"

#include "bitmap.h"

namespace {

const uint32_t kFrame = 0xffffff;

// The entry's picture fitted into the square inside the margins, centred on a white frame; an
// entry without a picture (or one in another format) shows the frame alone.
void makeThumbnail(UiNavButton *button, const BookmarkEntry *e)
{
    const uint16_t frame = Ui_rgb565(kFrame);
    for (uint16_t &p : button->pixels)
        p = frame;
    const Bitmap *img = e ? e->image : nullptr;
    if (!img || !img->pixels || img->width <= 0 || img->height <= 0 || (img->format != 2 && img->format != 4))
        return;
    const int inner = UI_NAV_THUMB - 2 * UI_NAV_MARGIN;
    int w = inner, h = inner;
    if (img->width > img->height)
        h = (int)((int64_t)inner * img->height / img->width);
    else
        w = (int)((int64_t)inner * img->width / img->height);
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    const int x0 = (UI_NAV_THUMB - w) / 2, y0 = (UI_NAV_THUMB - h) / 2;
    for (int y = 0; y < h; y++) {
        const uint8_t *row = img->pixels + (size_t)((int64_t)y * img->height / h) * img->stride;
        for (int x = 0; x < w; x++) {
            const uint8_t *p = row + (size_t)((int64_t)x * img->width / w) * 2;
            button->pixels[(y0 + y) * UI_NAV_THUMB + x0 + x] = (uint16_t)(p[0] | (p[1] << 8));
        }
    }
}

// A tap on the button: every tap acts (the trail moves and the buttons are made anew, this one
// going once its delivery ends).
void activate(UiZoomButton *, void *arg, int value)
{
    UiNavButton *button = (UiNavButton *)arg;
    if (value)
        UiNavButtons_step(button->owner, button->steps);
}

int build(UiNavButtons *b, UiNavButton *button, BookmarkEntry *e, int x)
{
    if (!e)
        return 0;
    makeThumbnail(button, e);
    BookmarkEntry_release(e);
    // Widgets are placed on the screen: the place is the parent's plus the offset. The thumbnail is
    // an image on the button's own pixels, which grows while it is pressed; a tap opens the entry.
    const int y = b->parent->y + (b->height - UI_NAV_THUMB) / 2;
    Bitmap *view = nullptr;
    if (Bitmap_createView(&view, UI_NAV_THUMB, UI_NAV_THUMB, 4, 0x10000, button->pixels, UI_NAV_THUMB * 2))
        return 1;
    UiImage *im = nullptr;
    if (UiImageWidget_create(nullptr, &im, b->parent, b->parent->x + x, y, view, nullptr, 0))
        return 1;
    if (UiZoomButton_create(nullptr, &button->zoom, b->parent, im, 1, UI_ZOOM_GROW, b->parent->x + x, y)) {
        UiImage_destroy(im);
        return 1;
    }
    button->owner = b;
    UiZoomButton_setActivation(button->zoom, activate, button);
    button->widget = button->zoom->head.node;
    // The node answers for the thumbnail's square.
    button->widget->width = UI_NAV_THUMB;
    button->widget->height = UI_NAV_THUMB;
    return 0;
}

int inside(const UiWidget *w, int x, int y)
{
    return w && w->visible && x >= w->x && y >= w->y && x < w->x + w->width && y < w->y + w->height;
}

} // namespace

void UiNavButtons_release(UiNavButtons *b)
{
    UiZoomButton_release(&b->back.zoom);
    UiZoomButton_release(&b->forward.zoom);
    b->back.widget = b->forward.widget = nullptr;
}

int UiNavButtons_refresh(UiNavButtons *b)
{
    UiNavButtons_release(b);
    if (!b->trail || !b->tree || !b->parent)
        return 0;
    const int w = UI_NAV_THUMB;
    b->back.steps = -1;
    b->forward.steps = 1;
    int rc = build(b, &b->back, NavTrail_previous(b->trail), (32 - w) / 2);
    if (rc == 0)
        rc = build(b, &b->forward, NavTrail_next(b->trail), b->width - (w + 32) / 2);
    if (rc)
        UiNavButtons_release(b);
    return rc;
}

int UiNavButtons_place(UiNavButtons *b, UiTree *tree, UiWidget *parent, int width, int height)
{
    b->tree = tree;
    b->parent = parent;
    b->width = width;
    b->height = height;
    return UiNavButtons_refresh(b);
}

int UiNavButtons_press(UiNavButtons *b, int x, int y)
{
    int steps = 0;
    if (inside(b->back.widget, x, y))
        steps = -1;
    else if (inside(b->forward.widget, x, y))
        steps = 1;
    return steps ? UiNavButtons_step(b, steps) : 0;
}

int UiNavButtons_step(UiNavButtons *b, int steps)
{
    if (b->source)
        b->trail = *b->source;
    if (!b->trail)
        return 0;
    BookmarkEntry *e = NavTrail_step(b->trail, steps);
    if (e && b->open)
        b->open(b->openArg, e);
    BookmarkEntry_release(e);
    UiNavButtons_refresh(b);
    return 1;
}
