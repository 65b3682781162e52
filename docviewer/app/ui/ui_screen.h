#pragma once
// The UI screen: the host screen the interface is drawn onto, its size and orientation, and the
// frame buffer into which the display manager renders document pages.
#include <cstddef>
#include <cstdint>

struct AppContext;
struct ScreenBuffer;
struct UiTree;
struct DocView;

typedef struct UiScreen {
    struct AppContext *app;
    struct ScreenBuffer *host;  /* the host screen drawn onto: the landscape or the portrait one */
    struct ScreenBuffer *landscape, *portrait; /* the host's screens of each shape, either may be absent */
    int landscapePreferred;
    int width, height;
    uint16_t *frame;            /* document pages, width x height RGB565 */
    size_t frameBytes;          /* what the frame buffer holds */
    int started;                /* set once App_run has drawn its first frame */
    int fullScreen;             /* display kind 2 */
    int32_t request[5];         /* the window's last display request, in its upright coordinates */
    int requested;
} UiScreen;

enum {
    UI_SCREEN_PREFERRED = 0x4,  /* a host screen's flag: chosen over others of its shape */
    UI_SCREEN_ERR_NONE = 5388   /* no host screen to draw onto */
};

int UiScreen_create(struct AppContext *app, UiScreen **out);
// Sorts the host's screens by shape: a screen wider than high is a landscape one (a square one too
// once a portrait one is chosen), any other a portrait one. A screen marked preferred wins over
// one that is not; otherwise the first of each shape stays.
void UiScreen_pick(struct ScreenBuffer *const *screens, int count, struct ScreenBuffer **landscape,
                   struct ScreenBuffer **portrait);
// Chooses the host screen (the landscape one when the application's orientation asks for it and
// there is one, or when there is no portrait one; the orientation then follows the choice) and
// makes the frame buffer at its size. Without host screens the desktop's size is used.
int UiScreen_open(UiScreen *s);
// Moves to the landscape (nonzero) or portrait host screen; *switched tells whether it happened.
// Nothing happens (0) unless the host has both. The frame buffer is kept when it holds the new
// size and both sides are multiples of 4, else made anew; the caller lends it again to the
// display. A failure leaves the old screen current.
int UiScreen_setOrientation(UiScreen *s, int landscape, int *switched);
void UiScreen_destroy(UiScreen *s);
// Applies a display request of the shell {kind, left, top, right or width, bottom or height}, given
// in the window's upright coordinates; a screen shown turned a quarter is used whole. The request
// holds for later turns of the screen too.
int UiScreen_applyDisplay(UiScreen *s, const int32_t request[5]);
int UiScreen_inputRotation(const UiScreen *s);
int UiScreen_hasBothOrientations(const UiScreen *s);
// Draws what changed onto the host screen and tells the host the changed rectangle.
void UiScreen_present(UiScreen *s, struct UiTree *tree, struct DocView *view);
