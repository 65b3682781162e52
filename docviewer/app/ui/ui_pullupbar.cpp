/*
 * Slides a handle and the panel below it up from the bottom edge of the screen and back down.
 * Creation puts both in one container whose panel part starts just under the screen. A released
 * tap on the handle flips the shown state, which moves the container by the panel's height and
 * then tells the owner through the toggle callback.
 */
#include "ui_pullupbar.h"
#include "../app.h"

#include "pal_mem.h"

namespace {
void drawHandleImage(UiWidget *w, UiCanvas *c)
{
    UiSkin_drawSlot((const UiSkin *)w->data, UI_PULLUP_HANDLE_IMAGE, 0, c, w->x, w->y);
}

void handleActivated(UiButton *, void *arg, int released)
{
    UiPullUpBar *bar = (UiPullUpBar *)arg;
    if (released)
        UiPullUpBar_show(bar, !bar->shown);
}
} // namespace

int UiPullUpBar_create(void *app, const UiSkin *skin, UiWidget *parent, int width, int height, UiPullUpBar **out)
{
    *out = nullptr;
    if (!skin || width <= 0 || height <= 0)
        return APP_ERR_NULL;
    int iw = 0, ih = 0;
    UiSkin_imageSize(skin, UI_PULLUP_HANDLE_IMAGE, &iw, &ih);
    const int a = ih > 0 ? ih : UI_PULLUP_HANDLE_HEIGHT;
    UiPullUpBar *bar = (UiPullUpBar *)Pal_Mem_calloc(1, sizeof(UiPullUpBar));
    if (!bar)
        return 1;
    bar->skin = skin;
    bar->containerY = height - a;
    // Children take screen coordinates, like the container. With a height of 480 and a picture 20
    // high the container starts at 460 and is 70 high, so the panel begins at 480, out of sight.
    bar->container = UiWidget_create(skin->tree, parent, 0, height - a, width, a + UI_PULLUP_PANEL_HEIGHT, 0);
    UiWidget *strip = bar->container ? UiSkin_boxWidget(skin, bar->container, 0, height - a, width, a, 0,
                                                        UI_PULLUP_OPACITY)
                                     : nullptr;
    UiWidget *picture = strip && ih > 0 ? UiWidget_create(skin->tree, strip, (width - iw) / 2, height - a, iw, ih, 0)
                                        : nullptr;
    if (picture) {
        picture->data = (void *)skin;
        picture->draw = drawHandleImage;
    }
    bar->panel = strip ? UiSkin_boxWidget(skin, bar->container, 0, height, width, UI_PULLUP_PANEL_HEIGHT, 0,
                                          UI_PULLUP_OPACITY)
                       : nullptr;
    // A failure at any step tears down what was made so far; the caller's pointer stays null.
    if (!bar->panel || (ih > 0 && !picture) ||
        UiButton_createWithRect(app, skin, &bar->handle, bar->container, 0, height - a, width, a, nullptr) ||
        !(bar->slide = UiSlide_create(bar->container))) {
        UiPullUpBar_destroy(bar);
        return 1;
    }
    UiButton_setActivation(bar->handle, handleActivated, bar);
    *out = bar;
    return 0;
}

void UiPullUpBar_destroy(UiPullUpBar *bar)
{
    if (!bar)
        return;
    UiSlide_destroy(bar->slide);
    UiButton_release(&bar->handle);
    UiWidget_destroy(bar->container);
    Pal_Mem_free(bar);
}

void UiPullUpBar_show(UiPullUpBar *bar, int shown)
{
    if (!bar || (bar->shown != 0) == (shown != 0))
        return;
    bar->shown = shown != 0;
    // containerY is where the slide is heading, not where the container is now, so a tap in
    // mid-slide keeps the ends exact: 460, 410, 460.
    bar->containerY += shown ? -UI_PULLUP_PANEL_HEIGHT : UI_PULLUP_PANEL_HEIGHT;
    UiSlide_to(bar->slide, bar->container->x, bar->containerY);
    if (bar->toggle)
        bar->toggle(bar, bar->toggleArg, bar->panel, bar->shown);
}

int UiPullUpBar_isShown(const UiPullUpBar *bar) { return bar && bar->shown; }
