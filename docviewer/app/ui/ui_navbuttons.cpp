#include "ui_navbuttons.h"
#include "navtrail.h"
#include "../bookmarks.h"

#include "bitmap.h"

namespace {

const uint32_t kFrame = 0xffffff;

void drawButton(UiWidget *w, UiCanvas *c)
{
    const UiNavButton *b = (const UiNavButton *)w->data;
    for (int y = 0; y < w->height; y++) {
        const int cy = w->y + y;
        if (cy < c->clipY0 || cy >= c->clipY1)
            continue;
        for (int x = 0; x < w->width; x++) {
            const int cx = w->x + x;
            if (cx >= c->clipX0 && cx < c->clipX1)
                c->pixels[(long)cy * c->stride + cx] = b->pixels[y * UI_NAV_THUMB + x];
        }
    }
}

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

int build(UiNavButtons *b, UiNavButton *button, BookmarkEntry *e, int x)
{
    if (!e)
        return 0;
    makeThumbnail(button, e);
    BookmarkEntry_release(e);
    // Widgets are placed on the screen: the place is the parent's plus the offset.
    const int y = b->parent->y + (b->height - UI_NAV_THUMB) / 2;
    button->widget = UiWidget_create(b->tree, b->parent, b->parent->x + x, y, UI_NAV_THUMB, UI_NAV_THUMB, 0);
    if (!button->widget)
        return 1;
    button->widget->data = button;
    button->widget->draw = drawButton;
    return 0;
}

int inside(const UiWidget *w, int x, int y)
{
    return w && w->visible && x >= w->x && y >= w->y && x < w->x + w->width && y < w->y + w->height;
}

} // namespace

void UiNavButtons_release(UiNavButtons *b)
{
    UiWidget_destroy(b->back.widget);
    UiWidget_destroy(b->forward.widget);
    b->back.widget = b->forward.widget = nullptr;
}

int UiNavButtons_refresh(UiNavButtons *b)
{
    UiNavButtons_release(b);
    if (!b->trail || !b->tree || !b->parent)
        return 0;
    const int w = UI_NAV_THUMB;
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
    if (!steps || !b->trail)
        return 0;
    BookmarkEntry *e = NavTrail_step(b->trail, steps);
    if (e && b->open)
        b->open(b->openArg, e);
    BookmarkEntry_release(e);
    UiNavButtons_refresh(b);
    return 1;
}
