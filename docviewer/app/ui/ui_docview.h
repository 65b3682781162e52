#pragma once
// The document view: the area of the screen that shows the current document's pages from the
// UI screen's frame buffer, with its pan, zoom and fit mode, moved by keys.
#include <cstdint>

struct AppContext;
struct App_TickResult;
struct UiWidget;

typedef struct DocView {
    struct AppContext *app;
    struct UiWidget *widget;
    int width, height;
    int32_t panX, panY;  /* pixels, 0 at the page's top-left; grows as the view moves down */
    int32_t zoom;        /* 16.16 */
    int fitWidth;
} DocView;

enum {
    DOCVIEW_LINE_STEP = 16,
    DOCVIEW_ZOOM_MIN = 0x4000,
    DOCVIEW_ZOOM_MAX = 0x80000,
    DOCVIEW_PAGE_UP = 0x92,  /* the shell's Page Up press (and its repeats) */
    DOCVIEW_PAGE_DOWN = 0x212
};

int DocView_create(struct AppContext *app, int width, int height, DocView **out);
void DocView_destroy(DocView *v);
void DocView_resize(DocView *v, int width, int height);
void DocView_reset(DocView *v);
// Key-flag words: 0x80 up, 0x100 right, 0x200 down, 0x400 left, 0x20 press, 0x8 release; the
// page keys scroll by a screen less a line. 1 when the view moved (or a move was asked for).
int DocView_handleKey(DocView *v, uint32_t flags);
void DocView_handleChar(DocView *v, uint16_t c);
int DocView_animate(DocView *v, struct App_TickResult *r);
void DocView_refresh(DocView *v);
void DocView_setFitWidth(DocView *v, int on);
int DocView_isFitWidth(const DocView *v);
void DocView_fit(DocView *v, int kind);
