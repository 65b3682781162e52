#pragma once
// The scroll bar: a track with a draggable thumb, optional arrow buttons at its ends and a
// change callback (codes 1 begin, 2 position changed, 3 end). Positions run from minimum to
// maximum - page; the thumb's length shows the page's share of the range.
#include <cstdint>

struct AppContext;
struct UiWidget;

enum {
    UI_SCROLL_BEGIN = 1,
    UI_SCROLL_CHANGED = 2,
    UI_SCROLL_END = 3,
    UI_SCROLL_MIN_THUMB = 20,
    UI_SCROLL_THICKNESS = 6,   /* the bar's width (vertical) or height (horizontal) in pixels */
    UI_SCROLL_CAP = 2,         /* the thumb's end caps, each this long */
    UI_SCROLL_NORMAL = 0,
    UI_SCROLL_INACTIVE = 1,
    UI_SCROLL_HIDDEN = 2
};

typedef void (*UiScrollBar_ChangeFn)(void *arg, int code, int32_t position);

typedef struct UiScrollBar {
    int vertical;
    struct UiWidget *track, *thumb, *arrows[2]; /* arrows only with a step */
    int noThumb;
    UiScrollBar_ChangeFn change;
    void *arg;
    int32_t trackX, trackY;  /* the track's place (after the start arrow) */
    int32_t width, height;   /* the track's size (less the arrows) */
    int32_t minimum, maximum, step, page, position;
    int32_t thumbLength, thumbStart; /* along the track, from its start */
    int dragging;
    int32_t grab;
    int state;
} UiScrollBar;

// 5376 without an application, 5377 when width or height is 2 or less, minimum > maximum or
// page <= 0; 1 out of memory. Widgets are made only when the application has a widget tree.
int UiScrollBar_create(struct AppContext *app, UiScrollBar **out, int vertical, struct UiWidget *parent,
                       UiScrollBar_ChangeFn change, void *arg, int32_t x, int32_t y, int32_t width, int32_t height,
                       int32_t minimum, int32_t maximum, int32_t page, int32_t position, int32_t step);
void UiScrollBar_destroy(UiScrollBar *bar);
void UiScrollBar_setPosition(UiScrollBar *bar, int32_t position);
int32_t UiScrollBar_getPosition(const UiScrollBar *bar); /* 0 without a thumb */
void UiScrollBar_setState(UiScrollBar *bar, int state);
int UiScrollBar_thickness(struct AppContext *app, int vertical);
// The pointer on the bar (x, y relative to the bar's parent; phase 1 press, 2 move, 3 release):
// the thumb follows and the change routine hears of it. 1 when the bar took the event.
int UiScrollBar_pointer(UiScrollBar *bar, int phase, int32_t x, int32_t y);
// An arrow's activation (0 the start arrow, 1 the end arrow): moves by one step.
void UiScrollBar_arrow(UiScrollBar *bar, int which);
