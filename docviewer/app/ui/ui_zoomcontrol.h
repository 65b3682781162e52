#pragma once
// The zoom control: every zoom the interface asks of the document view goes through it. It works
// out fit-to-width, fit-to-page and half-size zooms within the common limits, remembers the fit
// last asked for and applies it again when the document's layout finishes, and switches between
// the normal layout and the reflowed (screen-wide column) ones when the view can reflow.
#include <cstdint>

struct Engine_Context;
struct UiSkin;

enum {
    UI_FIT_WIDTH = 1,
    UI_FIT_PAGE = 2,
    UI_FIT_HALF = 3,

    UI_ZOOM_STEP = 1,   /* zoom modes: one step, moving, final */
    UI_ZOOM_MOVING = 3,
    UI_ZOOM_FINAL = 4,
    UI_SCROLL_TO = 2,

    UI_ZOOMCONTROL_MIN = 4096,
    UI_ZOOMCONTROL_MAX = 0xa0000,

    UI_LAYOUT_NORMAL = 0,
    UI_LAYOUT_REFLOW = 1,
    UI_LAYOUT_REFLOW2 = 3,

    UI_DOC_EVENT_REFLOWED = 14,
    UI_DOC_EVENT_LAID_OUT = 15,
    UI_DOC_EVENT_NO_REFIT = 0x20 /* flags: the view's remembered fit is dropped */
};

// What the zoom control asks of the view it serves (the document view, or a test's).
typedef struct UiZoomView {
    // The page's size at scale 1.0 (0 when none shows).
    void (*pageSize)(void *arg, int32_t *width, int32_t *height);
    // Zooms around a point of the view (16.16, limited already); 1 when done.
    int (*zoomTo)(void *arg, int32_t zoom, int32_t x, int32_t y, int mode);
    // Puts the page's top-left corner at (x, y) of the view.
    int (*scrollTo)(void *arg, int32_t x, int32_t y, int mode);
    // The page's top-left corner in the view and the zoom.
    void (*position)(void *arg, int32_t *x, int32_t *y, int32_t *zoom);
    // Null when the view cannot reflow; else lays the document out again (column width 16.16).
    int (*relayout)(void *arg, int mode, int32_t columnWidth);
    void *arg;
} UiZoomView;

typedef struct UiFitRequest {
    int kind;
    int32_t x, y, width, height;
} UiFitRequest;

typedef struct UiZoomControl {
    struct Engine_Context *engine;
    const struct UiSkin *skin;
    UiZoomView view;
    int32_t width, height;      /* the screen's */
    int32_t resolution;         /* 16.16 pixels per layout unit */
    int mode;                   /* UI_LAYOUT_... */
    int reflowDone;
    int fitKind;                /* the fit last asked for, applied again after a layout; 0 none */
    int32_t barWidth;           /* what the view's scroll bar covers at the right while the page is taller */
} UiZoomControl;

int UiZoomControl_create(struct Engine_Context *engine, const UiZoomView *view, int32_t width, int32_t height,
                         int32_t resolution, const struct UiSkin *skin, UiZoomControl **out);
void UiZoomControl_destroy(UiZoomControl *c);
int32_t UiZoomControl_limit(int64_t zoom);
int UiZoomControl_zoomTo(UiZoomControl *c, int32_t zoom, int32_t x, int32_t y, int mode);
// (width << 16) / the page's width, limited; 1.0 when the page has no width.
int32_t UiZoomControl_fitWidthZoom(const UiZoomControl *c, int32_t width);
// Zooms and scrolls the view to the request; 1 when done, 0 when no page shows.
int UiZoomControl_fit(UiZoomControl *c, const UiFitRequest *request);
int UiZoomControl_isFitWidth(const UiZoomControl *c, int32_t width);
int UiZoomControl_setMode(UiZoomControl *c, int mode);
void UiZoomControl_setSize(UiZoomControl *c, int32_t width, int32_t height);
int UiZoomControl_mode(const UiZoomControl *c);
int UiZoomControl_reflowDone(const UiZoomControl *c);
// A notice about the view's document: a finished layout applies the remembered fit again over the
// screen below its top 20 pixels; a finished reflow is remembered.
void UiZoomControl_onDocumentEvent(UiZoomControl *c, int type, uint32_t flags);
