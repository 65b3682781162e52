#pragma once
// The document screen's back and forward buttons: each shows the thumbnail of the neighbouring
// entry of the back/forward trail and, pressed, opens it and moves the trail there.
#include "ui_widget.h"

#include <cstdint>

struct NavTrail;
struct BookmarkEntry;

enum { UI_NAV_THUMB = 32, UI_NAV_MARGIN = 4 };

struct UiZoomButton;

typedef struct UiNavButton {
    UiWidget *widget;                           /* the button's node, null: no entry on that side */
    struct UiZoomButton *zoom;                  /* the thumbnail grows while it is pressed */
    struct UiNavButtons *owner;
    int steps;                                  /* -1 back, 1 forward */
    uint16_t pixels[UI_NAV_THUMB * UI_NAV_THUMB]; /* the thumbnail, RGB565 */
} UiNavButton;

typedef struct UiNavButtons {
    struct NavTrail *trail; /* not owned */
    // Where the application keeps its trail (may be null): read again before a step, since the
    // lists may have made the trail anew since the buttons were built.
    struct NavTrail **source;
    UiTree *tree;
    UiWidget *parent;
    int width, height;      /* the parent's size the buttons were placed for */
    UiNavButton back, forward;
    // Opens the entry the trail has moved to (retained for the call only).
    void (*open)(void *arg, struct BookmarkEntry *entry);
    void *openArg;
} UiNavButtons;

// Releases the buttons and builds them again from the trail's neighbours of its current entry.
int UiNavButtons_refresh(UiNavButtons *b);
// Opens the neighbour on that side and moves the trail there: 1 when there was one.
int UiNavButtons_step(UiNavButtons *b, int steps);
// Remembers where the buttons go and builds them.
int UiNavButtons_place(UiNavButtons *b, UiTree *tree, UiWidget *parent, int width, int height);
void UiNavButtons_release(UiNavButtons *b);
// A press at a point of the screen: 1 when it was on a button (the entry is then opened).
int UiNavButtons_press(UiNavButtons *b, int x, int y);
