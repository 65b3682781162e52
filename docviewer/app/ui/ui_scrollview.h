#pragma once
// The scroll view: a window onto a larger content area of item controls, dragged with the finger
// (gliding on after a flick when the user wants kinetic scrolling), with a tiled background that
// moves at two thirds of the content's speed, optional scroll bars, and a focus moved between the
// items by the direction keys along a graph of their places.
#include "ui_control.h"

#include <cstdint>

struct AppContext;
struct UiSkin;
struct UiScrollBar;
struct UiSampleRing;

enum {
    UI_SCROLLVIEW_DRAG = 0x1, /* flags */
    UI_SCROLLVIEW_HBAR = 0x2,
    UI_SCROLLVIEW_VBAR = 0x4,
    UI_SCROLLVIEW_FOCUS_MARGIN = 12,
    UI_EDGE_UP = 0, /* directions of the edge routine */
    UI_EDGE_DOWN = 1,
    UI_EDGE_LEFT = 2,
    UI_EDGE_RIGHT = 3
};

typedef struct UiScrollViewParams {
    uint32_t flags;
    int32_t x, y, viewWidth, viewHeight;
    int32_t offsetX, offsetY; /* the content's place in the view at the start (0 or negative) */
    int bounded;
    int32_t marginX, marginY, contentWidth, contentHeight;
    int backgroundId; /* a skin slot; -1 for none */
} UiScrollViewParams;

typedef struct UiScrollItem {
    UiControl *control;
    int above, below; /* indexes, -1 for none */
    int32_t x, y;     /* in the content */
} UiScrollItem;

typedef struct UiScrollView {
    UiControl head;
    struct AppContext *app;
    const struct UiSkin *skin;
    int backgroundId;
    uint32_t flags;
    int bounded;
    int32_t marginX, marginY, contentWidth, contentHeight;
    int32_t viewWidth, viewHeight; /* less the scroll bars */
    int32_t fullWidth, fullHeight; /* as asked for */
    int32_t tileWidth, tileHeight;
    UiWidget *background, *content;
    UiScrollItem *items;
    int itemCount, itemRoom, graphValid;
    int (*edge)(void *arg, int direction);
    void *edgeArg;
    void (*dragStart)(void *arg, int code);
    void *dragStartArg;
    struct UiScrollBar *hbar, *vbar;
    int barDragging; /* 1 the horizontal bar, 2 the vertical one */
    int64_t offsetX, offsetY; /* 16.16 */
    int32_t dirX, dirY;       /* 16.16 unit vector of the glide */
    int64_t speed, deceleration;
    struct UiSampleRing *ring;
    uint32_t lastMs;
    int32_t pressX, pressY;
    int64_t pressOffsetX, pressOffsetY;
} UiScrollView;

// Null on failure (a missing background picture or tile of no size too).
UiScrollView *UiScrollView_create(struct AppContext *app, const struct UiSkin *skin, UiWidget *parent,
                                  const UiScrollViewParams *params);
void UiScrollView_release(UiScrollView **view);
// The item control's node moves into the content at (x, y) and belongs to the content from then on.
int UiScrollView_addItem(UiScrollView *v, UiControl *item, int32_t x, int32_t y);
void UiScrollView_addWidget(UiScrollView *v, UiWidget *w, int32_t x, int32_t y);
UiControl *UiScrollView_focusedItem(const UiScrollView *v);
void UiScrollView_setDragStart(UiScrollView *v, void (*routine)(void *, int), void *arg);
void UiScrollView_setEdge(UiScrollView *v, int (*routine)(void *, int), void *arg);
// which: bit 0 moves the view to the record's x, y; bit 1 takes its offsets.
void UiScrollView_set(UiScrollView *v, int which, const UiScrollViewParams *params);
void UiScrollView_getOffset(const UiScrollView *v, int32_t *x, int32_t *y);
// One tick of the glide: 1 while it moves.
int UiScrollView_animate(UiScrollView *v, uint32_t ms);
