#pragma once
// The zoom button: an icon that, while pressed or chosen, pulses (mode 0), grows (mode 1) or is
// framed (mode 2), and shrinks back afterwards, staying centred on its place; a drop shadow can
// follow its size. A tap chooses it, a second tap lets it go.
#include "ui_control.h"
#include "ui_skin.h"

#include <cstdint>

enum {
    UI_ZOOM_PULSE = 0,
    UI_ZOOM_GROW = 1,
    UI_ZOOM_FRAME = 2,

    UI_ZOOM_IDLE = 0,
    UI_ZOOM_PRESSED = 1,
    UI_ZOOM_SELECTED = 2,

    UI_ZOOM_ONE = 0x10000,
    UI_ZOOM_PULSE_MAX = 109536,
    UI_ZOOM_GROW_TARGET = 97536
};

typedef struct UiZoomButton UiZoomButton;
// value 1 when the button is chosen, 0 when it is let go (or the select key is pressed).
typedef void (*UiZoomButton_ActivationFn)(UiZoomButton *b, void *arg, int value);

struct UiZoomButton {
    UiControl head; /* head.reserved holds the wrapped picture's width and height */
    UiImage *wrapped;
    int ownsWrapped;
    UiWidget *shadow;
    int shadowOffset, shadowFollows;
    UiWidget *halo;
    int mode;
    int activity;
    uint32_t phase; /* 0..0xffff of one pulse */
    UiZoomButton_ActivationFn activation;
    void *activationArg;
};

// Wraps the image widget (moved into the button at its corner, shown at scale 1) at (x, y) of
// parent. With ownsWrapped the picture goes with the button. 1 without memory, nothing made.
int UiZoomButton_create(void *app, UiZoomButton **out, UiWidget *parent, UiImage *wrapped, int ownsWrapped, int mode,
                        int32_t x, int32_t y);
void UiZoomButton_release(UiZoomButton **b);
// A black box at opacity 64 behind the picture, offset by offset (more as it grows when follows).
int UiZoomButton_setShadow(UiZoomButton *b, int offset, int followsScale);
void UiZoomButton_setActivation(UiZoomButton *b, UiZoomButton_ActivationFn routine, void *arg);
UiZoomButton_ActivationFn UiZoomButton_getActivation(const UiZoomButton *b, void **arg);
UiImage *UiZoomButton_wrapped(const UiZoomButton *b);
// The per-tick step (n 40 ms periods, ms milliseconds): 1 while it wants more ticks.
int UiZoomButton_tick(UiZoomButton *b, int periods, uint32_t ms);
