#pragma once
// The radial menu: image buttons around a centre icon. Opened, it glides from its resting point to
// its open point and fans its items out one after another onto an arc that keeps clear of the
// screen's edges; choosing an item runs its routine and folds the menu back. It follows the
// pointer and the direction and select keys while it is the active control.
#include "ui_button.h"
#include "ui_control.h"

#include <cstdint>

struct UiSkin;

enum {
    UI_RADIAL_CLOSED = 0,
    UI_RADIAL_GLIDE_OUT = 1,
    UI_RADIAL_FAN_OUT = 2,
    UI_RADIAL_OPEN = 3,
    UI_RADIAL_FOLD = 4,
    UI_RADIAL_GLIDE_BACK = 5,

    UI_RADIAL_RADIUS = 240, /* in 1/1024 of the mean of the screen's width and height */
    UI_RADIAL_GAP = 8,

    UI_RADIAL_CHANGE_IMAGE = 1,
    UI_RADIAL_CHANGE_LABEL = 2,
    UI_RADIAL_CHANGE_ROUTINE = 4,
    UI_RADIAL_CHANGE_ARG = 8,
    UI_RADIAL_CHANGE_ENABLED = 16
};

typedef void (*UiRadialRoutine)(void *arg);

typedef struct UiRadialItemDesc {
    int imageId;
    const char16_t *label;
    UiRadialRoutine routine;
    void *arg;
    int enabled;
} UiRadialItemDesc;

typedef struct UiRadialItem {
    UiButton *button;
    int32_t distance;
    int expanding;
    int enabled;
    UiRadialRoutine routine;
    void *arg;
    struct UiRadialMenu *menu;
    struct UiRadialItem *next;
} UiRadialItem;

typedef struct UiRadialMenu {
    UiControl head;
    const struct UiSkin *skin;
    int state;
    int32_t restX, restY, openX, openY;
    int64_t centreX, centreY; /* 16.16 */
    double start, end;        /* radians clockwise from straight up */
    UiRadialRoutine openRoutine, closeRoutine;
    void *routineArg;
    UiRadialItem *items;
    int count;
    int32_t radius, stagger;  /* in screen units of 1/1024 */
    int focusFirst;
    uint16_t current;
    UiWidget *centre;
} UiRadialMenu;

// app is the application context whose active control opens and closes the menu (may be null).
// Null on failure (nothing left made).
UiRadialMenu *UiRadialMenu_create(void *app, const struct UiSkin *skin, UiWidget *parent, int32_t restX,
                                  int32_t restY, int32_t openX, int32_t openY, UiWidget *centre,
                                  const UiRadialItemDesc *items, int count);
void UiRadialMenu_release(UiRadialMenu **menu);
void UiRadialMenu_setRoutines(UiRadialMenu *m, UiRadialRoutine open, UiRadialRoutine close, void *arg);
// The widget goes under the menu, centred on its origin.
void UiRadialMenu_setCentre(UiRadialMenu *m, UiWidget *centre);
// Opening makes the menu the application's active control; closing clears it.
void UiRadialMenu_open(UiRadialMenu *m, int open, int focusFirst);
int UiRadialMenu_isOpen(const UiRadialMenu *m);
void UiRadialMenu_setItemEnabled(UiRadialMenu *m, UiRadialRoutine routine, int enabled);
int UiRadialMenu_itemEnabled(const UiRadialMenu *m, UiRadialRoutine routine);
// Items are found by their routine; which: UI_RADIAL_CHANGE_... bits. 1 when none has it.
int UiRadialMenu_changeItem(UiRadialMenu *m, UiRadialRoutine routine, const UiRadialItemDesc *values, int which);
// Works out the arc for a centre at (x, y) on a width x height screen.
void UiRadialMenu_arc(const UiRadialMenu *m, int32_t x, int32_t y, int32_t width, int32_t height, double *start,
                      double *end);
// Item i's angle on the menu's arc.
double UiRadialMenu_itemAngle(const UiRadialMenu *m, int index);
// One tick of periods 40 ms periods: 1 while the menu moves.
int UiRadialMenu_tick(UiRadialMenu *m, int periods);
