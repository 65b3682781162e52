#pragma once
// Pointer gestures of the document view: a ring of timed pointer samples that estimates the
// velocity of a flick, and the tracker that turns a drag into pans of the page, plays out the
// kinetic glide after the release and tells a tap from a drag. Both run on the "App_run" thread.
#include <cstdint>

enum {
    UI_RING_SIZE = 16,
    UI_GESTURE_IDLE = 0,
    UI_GESTURE_DRAG = 1,
    UI_GESTURE_ZOOM_DRAG = 2,
    UI_GESTURE_GLIDE = 3,

    UI_PAN_MOVING = 0, /* pan modes: while the finger moves, and the settle that redraws finely */
    UI_PAN_SETTLE = 2,
    UI_ZOOM_MOVING = 3,
    UI_ZOOM_FINAL = 4,

    UI_STEP_PRESSED = 0, /* answers of the steps */
    UI_STEP_MOVED = 1,
    UI_STEP_TAP = 2,
    UI_STEP_ABANDONED = 3,

    UI_DRAG_THRESHOLD = 7,
    UI_SETTLE_MS = 250,
    UI_ZOOM_MIN = 4096,
    UI_ZOOM_MAX = 0xa0000
};

typedef struct UiSampleRing {
    int32_t x[UI_RING_SIZE], y[UI_RING_SIZE];
    uint32_t step[UI_RING_SIZE]; /* milliseconds from the previous sample to this one */
    int write, count;
    uint32_t pending;            /* milliseconds collected while the pointer rested */
} UiSampleRing;

int UiSampleRing_create(UiSampleRing **out);
void UiSampleRing_destroy(UiSampleRing *ring);
void UiSampleRing_add(UiSampleRing *ring, int32_t x, int32_t y, uint32_t ms);
// The flick at the release: a unit direction and the speed in pixels per millisecond over the
// last 100 ms; all zero without movement. 5376 for a null ring.
int UiSampleRing_flick(UiSampleRing *ring, double *dx, double *dy, double *speed);

// What the tracker moves: the page by pixels (the page follows the finger) and the zoom around
// a screen point, through the application's view control.
typedef struct UiGestureTarget {
    void *arg;
    void (*pan)(void *arg, int32_t dx, int32_t dy, int mode);
    void (*zoom)(void *arg, int32_t zoom, int32_t x, int32_t y, int mode);
    int32_t (*currentZoom)(void *arg);
    int (*kinetic)(void *arg); /* the user's kinetic-scrolling setting */
} UiGestureTarget;

typedef struct UiGesture {
    int state;
    UiGestureTarget target;
    /* drag and zoom drag */
    int32_t startX, startY, pannedX, pannedY;
    UiSampleRing *ring;
    int moved;
    int32_t startZoom, anchorX, anchorY;
    int verticalConfirmed, requireMove, requireVertical;
    /* glide */
    int32_t dirX, dirY;           /* 16.16 unit vector */
    int64_t speed, deceleration;  /* 16.16 pixels per millisecond, and per millisecond squared */
    int64_t fracX, fracY;         /* 16.16 sub-pixel remainders */
    int32_t finalZoom;
    int32_t settle;               /* milliseconds; -1 once settled */
} UiGesture;

int UiGesture_create(UiGesture **out, const UiGestureTarget *target);
void UiGesture_destroy(UiGesture *g);
// Moves another view from now on; a gesture under way ends (its remaining movement would belong
// to the old view).
void UiGesture_setTarget(UiGesture *g, const UiGestureTarget *target);
void UiGesture_stop(UiGesture *g);
void UiGesture_startDrag(UiGesture *g, int32_t x, int32_t y);
void UiGesture_startZoomDrag(UiGesture *g, int32_t x, int32_t y, int32_t zoom, int requireMove, int requireVertical);
void UiGesture_startGlide(UiGesture *g, int64_t speed, int64_t deceleration, int32_t dirX, int32_t dirY,
                          int32_t finalZoom);
// The glide that carries the page by (dx, dy) pixels in 250 ms.
void UiGesture_glideBy(UiGesture *g, int32_t dx, int32_t dy, int32_t finalZoom);
int UiGesture_dragStep(UiGesture *g, int32_t x, int32_t y, int pressed, uint32_t ms);
int UiGesture_zoomStep(UiGesture *g, int32_t x, int32_t y, int pressed, uint32_t ms);
int UiGesture_glideStep(UiGesture *g, uint32_t ms);
// A glide's final zoom, around the given screen centre.
void UiGesture_finishGlide(UiGesture *g, int32_t cx, int32_t cy);
