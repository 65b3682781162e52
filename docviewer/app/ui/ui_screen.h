#pragma once
// The UI screen: the host screen the interface is drawn onto, its size and orientation, and the
// frame buffer into which the display manager renders document pages.
#include <cstdint>

struct AppContext;
struct ScreenBuffer;
struct UiTree;
struct DocView;

typedef struct UiScreen {
    struct AppContext *app;
    struct ScreenBuffer *host;  /* the engine's first screen (the shell's native screen) */
    int width, height;
    uint16_t *frame;            /* document pages, width x height RGB565 */
    int started;                /* set once App_run has drawn its first frame */
    int fullScreen;             /* display kind 2 */
} UiScreen;

int UiScreen_create(struct AppContext *app, UiScreen **out);
// Takes the engine's first screen (or the desktop size without one) and makes the frame buffer.
int UiScreen_open(UiScreen *s);
void UiScreen_destroy(UiScreen *s);
// Applies a display request of the shell {kind, left, top, right or width, bottom or height}.
int UiScreen_applyDisplay(UiScreen *s, const int32_t request[5]);
int UiScreen_inputRotation(const UiScreen *s);
int UiScreen_hasBothOrientations(const UiScreen *s);
// Draws what changed onto the host screen and tells the host the changed rectangle.
void UiScreen_present(UiScreen *s, struct UiTree *tree, struct DocView *view);
