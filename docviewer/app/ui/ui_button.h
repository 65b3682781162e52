#pragma once
// The image button of the engine-drawn interface (a control with a normal and a pressed picture
// and a tooltip bubble after a held press), and the progress bar that shows a percentage or a
// message over a translucent box.
#include "ui_control.h"
#include "ui_controls.h"
#include "ui_skin.h"

#include <cstdint>

enum {
    UI_TIP_ABOVE = 0,
    UI_TIP_BELOW = 1,
    UI_TIP_LEFT = 2,
    UI_TIP_RIGHT = 3,
    UI_BUTTON_TIP_SIZE = 20, /* pixels: text size 0xa0000 at the display's scale of 2 */

    UI_BUTTON_PRESS = 0, /* codes of the press routine */
    UI_BUTTON_MOVE = 1,
    UI_BUTTON_RELEASE = 2
};

typedef struct UiButton UiButton;

struct UiButton {
    UiControl head; /* head.reserved holds the width and height */
    UiImage *normal, *pressed;
    const UiSkin *skin;
    char16_t *tip;
    int tipSize;
    UiBubble *tipBubble;
    int placement;
    uint32_t delayMs, pressMs;
    void (*activation)(UiButton *b, void *arg, int released);
    void *activationArg;
    void (*press)(UiButton *b, void *arg, int code, uint32_t heldMs);
    void *pressArg;
    uint32_t tipBackground, tipBorder, tipInk;
    int ownsImages;  /* the pictures go with the button; else its release hands them back */
};

enum {
    UI_BUTTON_CHANGE_POSITION = 1,
    UI_BUTTON_CHANGE_IMAGES = 2,
    UI_BUTTON_CHANGE_TIP = 4,
    UI_BUTTON_CHANGE_TIP_SIZE = 8,
    UI_BUTTON_CHANGE_PLACEMENT = 16,
    UI_BUTTON_CHANGE_DELAY = 32,
    UI_BUTTON_CHANGE_COLOURS = 64
};

// What UiButton_change sets (and hands back as it was).
typedef struct UiButtonChange {
    int32_t x, y;
    int normalId, pressedId;  /* slots of the new pictures (the old ones are released) */
    char16_t *tip;            /* read as given (null: no tip); handed back as the caller's to free */
    int tipSize, placement;
    uint32_t delayMs;
    int defaultColours;       /* with the colours bit: back to the labels' red, light border and white */
    uint32_t background, border, ink;
} UiButtonChange;

// A button of pictures the caller made, at (x, y) with the normal picture shown and the pressed one
// hidden until pressed (either may be null: no picture in that look). Presses are taken in region
// (the button's from then on; null: the normal picture's box). With ownsImages the pictures go with
// the button; without, UiButton_release detaches them from the tree and leaves them to the caller.
// 1 without memory (the region and, when owned, the pictures are then freed).
int UiButton_create(void *app, const UiSkin *skin, UiButton **out, UiWidget *parent, int32_t x, int32_t y,
                    const char16_t *tip, UiRegion *region, UiImage *normal, UiImage *pressed, int ownsImages);
// A button of slot id's picture (pressed: the same picture in the bright tone) at (x, y), as big as
// the picture. tip may be null. Skin codes (UI_SKIN_ERR_...) for a bad slot, 1 without memory.
int UiButton_createFromSkin(void *app, const UiSkin *skin, UiButton **out, UiWidget *parent, int32_t x, int32_t y,
                            int id, const char16_t *tip);
// The same with a picture of its own for the pressed look.
int UiButton_createFromSkin2(void *app, const UiSkin *skin, UiButton **out, UiWidget *parent, int32_t x, int32_t y,
                             int normalId, int pressedId, const char16_t *tip);
// A button without pictures (whatever lies under it shows), taking presses in (0, 0, width, height).
int UiButton_createWithRect(void *app, const UiSkin *skin, UiButton **out, UiWidget *parent, int32_t x, int32_t y,
                            int32_t width, int32_t height, const char16_t *tip);
// Both pictures anew from one slot, in the look of the button's state.
int UiButton_setImages(UiButton *b, int id);
void UiButton_setActivation(UiButton *b, void (*routine)(UiButton *, void *, int), void *arg);
void UiButton_setPress(UiButton *b, void (*routine)(UiButton *, void *, int, uint32_t), void *arg);
void UiButton_release(UiButton **b);
// Changes what the UI_BUTTON_CHANGE_... bits name, the old values into old (may be null: an old
// tip text is then freed). A tip on the screen is taken down and shown again with the change.
// Skin codes or 1 without memory, the button unchanged for the failed part.
int UiButton_change(UiButton *b, int changes, const UiButtonChange *values, UiButtonChange *old);

typedef struct UiProgressBar {
    const UiSkin *skin;
    UiWidget *background;
    UiShapeBox *frame;  /* the bar's outline, shown with a percentage */
    UiLabel *label;
    UiWidget *fill;
    int last;           /* the percentage shown, -1 for none yet */
    int32_t bar[4];     /* x, y, width, height within the background */
    int frameNeeded;
} UiProgressBar;

enum { UI_PROGRESS_TEXT_SIZE = 20, UI_PROGRESS_TEXT_RGB = 0x00ffff, UI_PROGRESS_FILL_RGB = 0x0000ff };

// A box of rect (x, y, width, height) with the bar at bar (relative to the box's corner).
int UiProgressBar_create(const UiSkin *skin, UiProgressBar **out, UiWidget *parent, const int32_t rect[4],
                         const int32_t bar[4]);
void UiProgressBar_destroy(UiProgressBar *p);
// A message (text not null) in place of the bar, or the bar filled to the percentage.
int UiProgressBar_set(UiProgressBar *p, const char16_t *text, int percentage);
