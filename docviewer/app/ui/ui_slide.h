#pragma once
// The slide animator: moves a widget towards a target, halving the distance left every 40 ms
// period, through a carrier widget's per-tick routine.
#include "ui_widget.h"

#include <cstdint>

typedef struct UiSlide {
    UiWidget *widget;
    UiWidget *carrier; /* a child of widget; null once the widget has gone */
    int active;
    int64_t x, y, targetX, targetY; /* 16.16 */
} UiSlide;

// Null without memory.
UiSlide *UiSlide_create(UiWidget *widget);
void UiSlide_destroy(UiSlide *slide);
void UiSlide_to(UiSlide *slide, int32_t x, int32_t y);
int UiSlide_isIdle(const UiSlide *slide);
void UiSlide_stop(UiSlide *slide);
// One tick of periods 40 ms periods: 1 when the slide was moving at its start.
int UiSlide_tick(UiSlide *slide, int periods);
