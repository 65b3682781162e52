#pragma once
// The document screen's controls around the document view: the band along the bottom with the
// back and forward buttons at its ends and the page strip between them, the zoom range, and the
// title box (the document's title and the fit button) shown at the top in full screen, where the
// window's own title is hidden.
#include "ui_navbuttons.h"

#include <cstdint>

struct AppContext;
struct UiDocView;
struct UiLabel;
struct UiWidget;
struct NavTrailNode;

enum {
    DOCCONTROLS_BUTTON_AREA = 38,   /* each end of the band keeps this much for its button */
    DOCCONTROLS_ZOOM_VALUE = 12200,
    DOCCONTROLS_TITLE_HEIGHT = 20,
    DOCCONTROLS_TITLE_RGB = 0xc0c0c0,
    DOCCONTROLS_TITLE_TEXT_SIZE = 12,
    DOCCONTROLS_FIT_PAGE_TEXT = 87, /* the fit button's label while the page is fitted to the width */
    DOCCONTROLS_FIT_WIDTH_TEXT = 86, /* ... otherwise */
    DOCCONTROLS_FIT_PAGE_IMAGE = 175, /* the skin's pictures of the two */
    DOCCONTROLS_FIT_WIDTH_IMAGE = 180
};

// What the controls do to the shown page (the display's; tests put their own in its place).
typedef struct DocControls_PageOps {
    int32_t (*scale)(struct AppContext *app);
    int (*rect)(struct AppContext *app, int32_t out[4]); /* the page on the screen; 0 when shown */
    int (*zoomTo)(struct AppContext *app, int32_t scale, int32_t cx, int32_t cy, int moving);
    int (*pan)(struct AppContext *app, int32_t dx, int32_t dy, int moving);
    // 1 once the page shows as the requests so far asked (null: always so).
    int (*placed)(struct AppContext *app);
    // 1 when the document is made of fixed-size pages rather than laid out to the view's width,
    // 2 when it is a single picture, 0 otherwise (null: never).
    int (*fixedPages)(struct AppContext *app);
} DocControls_PageOps;

typedef struct DocTitleBox {
    struct UiWidget *panel;   /* the grey row, null while hidden */
    struct UiLabel *label;    /* the document's title */
    struct UiWidget *state;   /* the fit button at the right end */
    char16_t *title;          /* the title shown (own copy), or null */
    int inactive;             /* no page shows: nothing to fit */
    int stateTextId;          /* the fit button's localized label */
} DocTitleBox;

typedef struct DocControls {
    struct AppContext *app;
    struct UiDocView *view;      /* the view control, not owned */
    int32_t options[4];        /* host callback 31's answer: label size, page turning, mode button, vertical zoom drag */
    int32_t zoomValue, zoomMin, zoomMax; /* the zoom control's setting: 1024 units an octave */
    struct UiWidget *buttonParent;       /* where the buttons were placed: the band, or null */
    UiNavButtons buttons;
    DocTitleBox titleBox;
    int statePressed;
    int buttonPressed;         /* -1 back, 1 forward, 0 none: a press followed until its release */
    const struct NavTrailNode *seenCurrent; /* the trail as the buttons were last made for it */
    int seenCount;
    void *seenDoc;             /* the document and load state the title was read for */
    int seenLoadState;
    DocControls_PageOps ops;
    struct UiZoomControl *zoom; /* the fits go through it */
    int32_t zoomRect[4], zoomScale; /* the page as the last zoom found it, for the scroll after it */
    int32_t zoomAt[2];              /* the point that zoom kept in place */
    int64_t zoomFactor;
    int refitPending;           /* a fit waits for the page to be placed: 1 the fit last asked
                                   for, 2 a new page's first fit */
    uint64_t refitSerial;       /* the front document the waiting fit is for (its serial) */
    uint64_t naturalSerial;     /* the front document whose view is its own first fit, until the
                                   user moves it (0: none) */
    int32_t naturalSize[2];     /* the page size that first fit was measured on */
} DocControls;

// Makes the controls for the application's document view (ctx->docView); on failure nothing is
// left and the code is returned.
int DocControls_create(struct AppContext *ctx, DocControls **out);
void DocControls_destroy(DocControls *c);
// Rebuilds the back and forward buttons for the trail's neighbours when they are placed and mask
// is nonzero.
int DocControls_refreshButtons(DocControls *c, int mask);
// Fills the band: the page strip at x 38, width - 76 wide, and the two buttons at its ends.
int DocControls_placeButtons(DocControls *c, struct UiWidget *parent, int width, int height);
// One frame: follows the trail (the buttons show its neighbours), the title and the full screen.
// Before the view's own animation, which makes or drops the band as the pull-up bar asks.
void DocControls_tick(DocControls *c);
// A pointer event at a view point: the buttons and the title box first, the view the rest.
void DocControls_pointer(DocControls *c, int phase, int32_t x, int32_t y, uint32_t now, int second);
// The title box while in full screen (on), hidden otherwise.
void DocControls_showTitle(DocControls *c, int on);
// The shown page (or a frame in it) finished a layout pass (kind 14) or its layout (kind 15): the
// fit last asked for is applied again once the display has placed the page. With first set, the
// pass is a new page's first: without a fit asked for, the page comes up at its own size at its
// top-left corner, or fitted to the view's width when it is a fixed-size page wider than the view
// (a fit not remembered for later pages).
void DocControls_layoutDone(DocControls *c, int kind, int first);
// The user zoomed the page: no fit is applied again after later layouts, nor a new page's first
// fit still waiting.
void DocControls_forgetFit(DocControls *c);
// Sets the title shown (null for none).
void DocControls_setTitle(DocControls *c, const char16_t *title);
// The page fitted into the view whole (fit kind 1) or to its width (kind 2); 1 when asked.
int DocControls_fitPage(DocControls *c);
int DocControls_fitWidth(DocControls *c);
// Brings the shown page's place named name (a URL's fragment) to the view's top-left corner: 1
// when the view was asked to go there, 0 when the place has no box on the page yet.
int DocControls_scrollToFragment(DocControls *c, const char16_t *name);
// The fit button's press: fitted to the width, the page is fitted whole, else to the width.
int DocControls_toggleFit(DocControls *c);
// The layout mode (0 normal, 1 reflowed to the screen's width, 2 the second reflow mode) through the
// zoom control: the current document is laid out again in it; 1 when it took.
int DocControls_setLayoutMode(DocControls *c, int mode);
// UI_LAYOUT_NORMAL, UI_LAYOUT_REFLOW or UI_LAYOUT_REFLOW2.
int DocControls_layoutMode(const DocControls *c);
