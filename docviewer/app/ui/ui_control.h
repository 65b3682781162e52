#pragma once
// Interactive elements of the engine-drawn interface. Every control starts with a UiControl head
// whose node widget stands for it in the widget tree; hit regions on that widget decide which
// controls lie under a point. The pointer state turns the facade's raw pointer samples into one
// dispatch per tick: it steadies the position with a jitter filter per axis, replays a press and
// release that both fell between two ticks, and keeps the press list (the controls the finger went
// down on) and the active list (the controls keys and characters go to).
#include "ui_widget.h"

#include <cstdint>

enum {
    UI_REGION_RECT = 0,
    UI_REGION_CIRCLE = 1,

    UI_CONTROL_NORMAL = 0,
    UI_CONTROL_INACTIVE = 1, /* shown, but takes no input */
    UI_CONTROL_HIDDEN = 2,

    UI_CONTROL_KEEP_ACTIVE = 0x1, /* a press on it leaves the active list as it is */
    UI_CONTROL_POINTER_ACTIVE = 0x2,
    UI_CONTROL_CHECKED = 0x4,
    UI_CONTROL_FOCUSED = 0x8,

    UI_POINTER_PRESS = 0,
    UI_POINTER_RELEASE = 1,
    UI_POINTER_MOVE = 2, /* while pressed */
    UI_POINTER_HOLD = 3, /* hold move */
    UI_POINTER_HOVER = 4,

    UI_BUTTON_DOWN = 0x1, /* UiPointerState_setButtons bits */
    UI_BUTTON_SECOND = 0x2,
    UI_BUTTON_HOLD = 0x4,
    UI_BUTTON_HOVER = 0x8,

    UI_FILTER_SAMPLES = 6
};

typedef struct UiRegion {
    int kind;
    int enabled;
    int32_t x, y;
    int32_t width, height; /* rectangle */
    int32_t radius;        /* circle */
} UiRegion;

// Null without memory. A negative width or height is turned round; the radius is kept positive.
UiRegion *UiRegion_createRect(int32_t x, int32_t y, int32_t width, int32_t height);
UiRegion *UiRegion_createCircle(int32_t cx, int32_t cy, int32_t radius);
// which: bit 0 the position, bit 1 the size (width and height, or the radius).
void UiRegion_update(UiRegion *r, int which, int32_t x, int32_t y, int32_t width, int32_t height, int32_t radius);
void UiRegion_setEnabled(UiRegion *r, int enabled);
// A rectangle's right and bottom edges miss; a circle's rim hits.
int UiRegion_contains(const UiRegion *r, int32_t x, int32_t y);

// Appends; when the list cannot grow, a taken region is freed and 0 returned, else 1.
int UiWidget_addRegion(UiWidget *w, UiRegion *region, int take);
void UiWidget_setUseRegions(UiWidget *w, int use);
// Screen coordinates. Outside the box of any sized ancestor (or the widget) it misses.
int UiWidget_hitTest(const UiWidget *w, int x, int y);

typedef struct UiControl UiControl;
typedef struct UiGroup UiGroup;

typedef struct UiCharRecord {
    uint16_t character;
    uint32_t flags;
} UiCharRecord;

struct UiControl {
    void *app;
    int32_t x, y;
    int32_t reserved[2];
    UiWidget *node;
    UiGroup *group;
    int state;
    UiRegion *region;
    uint32_t stateBits;
    void (*hover)(UiControl *c, int inside, UiControl *previous);
    void (*focus)(UiControl *c, int focused);
    // x, y relative to the control's node widget. Answers nonzero when it handled the event.
    int (*pointer)(UiControl *c, int kind, int32_t x, int32_t y, int topmost, int capture, int notFirst);
    int (*character)(UiControl *c, const UiCharRecord *record);
    int (*key)(UiControl *c, uint32_t flags);
    void (*special)(UiControl *c);
    void (*special2)(UiControl *c);
    int (*move)(UiControl *c, int32_t x, int32_t y);  /* nonzero: it moved itself */
    int (*stateChange)(UiControl *c, int state);      /* nonzero: leave the node's visibility alone */
    void (*destroy)(UiControl *c);                    /* frees the record */
};

struct UiGroup {
    uint32_t flags; /* bit 0: the group is checked */
    int count;
    UiControl **members;
};

// Zero-fills the head and makes its node widget at (x, y) under parent (the tree's root when null);
// the region, when given, becomes the node's to own. 1 on failure (nothing is left made).
int UiControl_init(void *app, UiControl *c, void (*destroy)(UiControl *), UiTree *tree, UiWidget *parent,
                   UiRegion *region, int32_t x, int32_t y);
// Destroys the node widget, which takes the control out of its group and calls its destroy routine;
// inside a delivery that happens when the delivery ends. Nulls the caller's pointer.
void UiControl_release(UiControl **c);
void UiControl_setHover(UiControl *c, int inside, UiControl *previous);
void UiControl_setFocus(UiControl *c, int focused);
int UiControl_isFocused(const UiControl *c);
void UiControl_setChecked(UiControl *c, int checked);
int UiControl_isChecked(const UiControl *c);
void UiControl_setState(UiControl *c, int state);
void UiControl_move(UiControl *c, int32_t x, int32_t y);
void UiControl_getPosition(const UiControl *c, int32_t *x, int32_t *y);
void UiControl_lower(UiControl *c);
// The node widget's bounds: its subtree's boxes, relative to the node's corner.
void UiControl_getBounds(const UiControl *c, int32_t box[4]);
void UiControl_reparent(UiControl *c, UiWidget *parent);
int UiControl_deliverKey(UiControl *c, uint32_t flags);
// 1 when the control was released during the delivery now running (it is freed at its end).
int UiControl_isGone(const UiControl *c);
int UiControl_deliverChar(UiControl *c, const UiCharRecord *record);
// To every member of its group (or the control alone), each with the point relative to itself.
void UiControl_deliverPointer(UiControl *c, int kind, int32_t x, int32_t y, int capture, int notFirst);

// Puts b into a's group (a group of the two when a has none). 1 when out of memory.
int UiGroup_join(UiControl *a, UiControl *b);
void UiGroup_leave(UiControl *c);

// The controls under a screen point, innermost first (the first is the topmost); null when none.
// The caller frees the array with Pal_Mem_free.
UiControl **UiTree_hitList(UiTree *tree, int x, int y, int *count);

typedef struct UiJitterFilter {
    int32_t samples[UI_FILTER_SAMPLES];
    int write, count, still;
    int32_t out;
} UiJitterFilter;

// Feeds one sample and answers the steadied position.
int32_t UiJitterFilter_feed(UiJitterFilter *f, int32_t sample);

typedef struct UiPointerState {
    UiControl **press;
    int pressCount;
    UiControl **active;
    int activeCount;
    int dispatching;
    int replay, replaySecond;
    int32_t filteredX, filteredY;
    int button, second; /* requested */
    int capture;
    UiJitterFilter fx, fy;
    int hold, hover; /* hold moves, and a hover move asked for */
    /* as last dispatched */
    int32_t pointerX, pointerY, pressX, pressY;
    int buttonDown, secondDown;
} UiPointerState;

int UiPointerState_create(UiPointerState **out);
void UiPointerState_destroy(UiPointerState *ps);
// A moved pointer (screen coordinates), ignored while a press waits for its dispatch.
void UiPointerState_feedMove(UiPointerState *ps, int32_t x, int32_t y);
// UI_BUTTON_... bits.
void UiPointerState_setButtons(UiPointerState *ps, int bits);
// Once per tick: hands what happened since the last tick to the controls.
void UiPointerState_dispatch(UiPointerState *ps, UiTree *tree, int width, int height);
void UiPointerState_setActive(UiPointerState *ps, UiControl *c);
int UiPointerState_keyToActive(UiPointerState *ps, uint32_t flags);
int UiPointerState_charToActive(UiPointerState *ps, const UiCharRecord *record);
