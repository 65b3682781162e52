#pragma once
// The pull-up bar at the bottom of the screen: a handle (skin picture 143 on a translucent strip)
// whose tap slides a panel up over the page, or back down.
#include "ui_button.h"
#include "ui_slide.h"

enum {
    UI_PULLUP_HANDLE_IMAGE = 143,
    UI_PULLUP_HANDLE_HEIGHT = 10, /* without the picture */
    UI_PULLUP_PANEL_HEIGHT = 50,
    UI_PULLUP_OPACITY = 80
};

typedef struct UiPullUpBar UiPullUpBar;
struct UiPullUpBar {
    UiButton *handle;
    UiWidget *panel;     /* the panel's background, which the owner fills */
    UiWidget *container; /* the handle and the panel, slid together */
    void (*toggle)(UiPullUpBar *bar, void *arg, UiWidget *panel, int shown);
    void *toggleArg;
    int shown;
    int32_t containerY;
    UiSlide *slide;
    const UiSkin *skin;
};

// Along the bottom of a screen of width x height, under parent (the overlay). 1 without memory.
int UiPullUpBar_create(void *app, const UiSkin *skin, UiWidget *parent, int width, int height, UiPullUpBar **out);
void UiPullUpBar_destroy(UiPullUpBar *bar);
void UiPullUpBar_show(UiPullUpBar *bar, int shown);
int UiPullUpBar_isShown(const UiPullUpBar *bar);
