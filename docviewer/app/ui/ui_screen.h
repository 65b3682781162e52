#pragma once
// The UI screen: the host screen the interface is drawn onto, its size and orientation, and the
// frame buffer into which the display manager renders document pages.
#include <cstddef>
#include <cstdint>

#include "geom_matrix.h"
#include "ui_controls.h"

struct AppContext;
struct ScreenBuffer;
struct UiTree;
struct UiDocView;
struct Font;
struct App_Settings;
struct Edr_Doc;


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
    int originX, originY;       /* the interface's top-left corner on the host screen */
    int32_t factor;             /* resolution factor: pixels = units * factor >> 16 */
    struct Font *font;          /* the interface's font, or null where the engine has none */
    Matrix fontMatrix;          /* identity, widened horizontally by 0x12000 */
    uint32_t textOptions[6];    /* the renderer's four words, and the two that go with them */
    UiTextStyle baseStyle;      /* the font at size 0, colour 0, centred both ways */
    int32_t viewport[4];        /* the display's document area: left, top, right, bottom */
} UiScreen;

enum {
    UI_SCREEN_PREFERRED = 0x4,  /* a host screen's flag: chosen over others of its shape */
    UI_SCREEN_ERR_NONE = 5388,  /* no host screen to draw onto */
    UI_SCREEN_ERR_NO_RESIZE = 5390, /* no host screen takes size requests */
    UI_SCREEN_ERR_SAME_SIZE = 5391, /* a resize to the size shown */
    UI_SCREEN_FACTOR = 0x8000,  /* the interface's lengths when the host gives no factor: half pixels */
    UI_SCREEN_FONT_WIDTH = 0x12000,
    UI_SCREEN_REQUEST_PREPARE = 2,
    UI_SCREEN_REQUEST_CANCEL = 3,
    UI_SCREEN_REQUEST_COMMIT = 4,
    /* the document area's margins inside the screen */
    UI_VIEWPORT_LEFT = 5,
    UI_VIEWPORT_TOP = 15,
    UI_VIEWPORT_RIGHT = 5,
    UI_VIEWPORT_BOTTOM = 25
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
// Moves everything to the host screen of the current orientation (the landscape one when landscape
// is preferred): the frame buffer, taken away from the display meanwhile, is kept when asked and
// it holds the new size with both sides multiples of 4 (or when not asked, the target offers a
// frame-buffer size of its own), else made anew; the display is re-targeted at the new size and the
// viewport set again. Not keeping the frame buffer, a target whose shape disagrees with the
// preference exchanges the two slots and flips the preference. A failure leaves the old screen
// current.
int UiScreen_switch(struct AppContext *app, int keepFrame);
// Moves to the landscape (nonzero) or portrait host screen, keeping the frame buffer; *switched
// tells whether it happened. Nothing happens (0) unless the host has both.
int UiScreen_setOrientation(UiScreen *s, int landscape, int *switched);
// The display's document area: the screen less UI_VIEWPORT_ margins; pans and pan-tos keep the
// page inside it.
void UiScreen_setViewport(struct AppContext *app);
// Lets go of the interface's font and the frame buffer; before the engine stops (the font is the
// engine's). The record can be opened again.
void UiScreen_close(UiScreen *s);
void UiScreen_destroy(UiScreen *s);
// Applies a display request of the shell {kind, left, top, right or width, bottom or height}, given
// in the window's upright coordinates. On a screen shown turned a quarter the window's part is
// turned the same way: the interface takes its turned size and is drawn from the corner where that
// part lies in the screen's buffer, so what the window covers (its soft keys, say) stays unused.
// The request holds for later turns of the screen too.
int UiScreen_applyDisplay(UiScreen *s, const int32_t request[5]);
// The display request as a resize agreed with the host: unless a host screen takes requests
// (5390), the portrait and then the landscape screen are asked to prepare for the new part (the
// rectangle in the host screen's coordinates); when both accept it is applied and both are told
// to commit, else to cancel (a refusal answers 1, a failed change its code). The request is kept
// unless the host refused it (full screen or not); a part of the size shown answers 5391. The shell is told
// the size that results (host callback 27) whatever happened after the request was read.
int UiScreen_resize(struct AppContext *app, const int32_t request[5]);
int UiScreen_inputRotation(const UiScreen *s);
// Lengths of the interface: units to pixels and back by the screen's resolution factor (a
// missing screen or factor counts as UI_SCREEN_FACTOR). scaled gives at least 1 pixel for a
// length that is not 0; scaled64 the same without the 32-bit limit.
int32_t UiScreen_toUnits(const UiScreen *s, int32_t pixels);
int32_t UiScreen_scaled(const UiScreen *s, int32_t length);
int64_t UiScreen_scaled64(const UiScreen *s, int64_t value);
// Copies the base text style of the application's screen (a zeroed style, centred, without one).
void UiScreen_copyTextStyle(UiTextStyle *dest, const struct AppContext *app);
// The settings' text-size choice as the document's own root text size: choice 0 small (0x60000),
// 2 large (0xa0000), any other medium (0x80000), laid out at layout's points for it. Other
// documents keep theirs; a document already at that size is not laid out again. 0, or layout's
// code; nothing happens without settings or a document.
int UiScreen_applyTextSize(const struct App_Settings *settings, struct Edr_Doc *doc);
// Writes the current host screen's pixels as a BMP file; 0 when written.
int UiScreen_saveShot(UiScreen *s, const char *path);
int UiScreen_hasBothOrientations(const UiScreen *s);
// Draws what changed onto the host screen and tells the host the changed rectangle.
void UiScreen_present(UiScreen *s, struct UiTree *tree, struct UiDocView *view);
