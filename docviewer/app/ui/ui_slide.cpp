/*
 * Eases a widget towards a target place by keeping its position in 16.16 and moving it by whole
 * pixels. UiSlide_create hangs a zero-size carrier child on the widget, whose animate routine
 * passes elapsed periods to UiSlide_tick; UiSlide_to only sets the course. When the carrier goes,
 * its destroy callback clears the record's pointers, and the record itself stays until
 * UiSlide_destroy.
 */
#include "ui_slide.h"

#include "pal_mem.h"

namespace {
int animateSlide(void *arg, int periods, uint32_t) { return UiSlide_tick((UiSlide *)arg, periods); }
void carrierGone(void *arg, UiWidget *)
{
    UiSlide *s = (UiSlide *)arg;
    s->carrier = nullptr;
    s->widget = nullptr;
    s->active = 0;
}
// Less than one pixel apart on an axis. A 10 pixel slide passes 5, 7.5, 8.75 and 9.375, so the
// fourth period snaps it to 10; halving alone would creep on below a pixel.
bool near(int64_t a, int64_t b) { return a - b < 0x10000 && b - a < 0x10000; }
} // namespace

UiSlide *UiSlide_create(UiWidget *widget)
{
    if (!widget)
        return nullptr;
    UiSlide *s = (UiSlide *)Pal_Mem_calloc(1, sizeof(UiSlide));
    if (!s)
        return nullptr;
    s->widget = widget;
    s->carrier = UiWidget_create(widget->tree, widget, widget->x, widget->y, 0, 0, 0);
    if (!s->carrier || UiWidget_addDestroyCallback(s->carrier, carrierGone, s)) {
        UiWidget_destroy(s->carrier);
        Pal_Mem_free(s);
        return nullptr;
    }
    s->carrier->animate = animateSlide;
    s->carrier->animateArg = s;
    return s;
}

void UiSlide_destroy(UiSlide *s)
{
    if (!s)
        return;
    if (s->carrier) {
        UiWidget_removeDestroyCallback(s->carrier, carrierGone);
        UiWidget_destroy(s->carrier);
    }
    Pal_Mem_free(s);
}

void UiSlide_to(UiSlide *s, int32_t x, int32_t y)
{
    if (!s || !s->widget || (s->widget->x == x && s->widget->y == y))
        return;
    // A new target during a slide starts from the widget's whole-pixel place, dropping the
    // fraction.
    s->x = (int64_t)s->widget->x * 65536;
    s->y = (int64_t)s->widget->y * 65536;
    s->targetX = (int64_t)x * 65536;
    s->targetY = (int64_t)y * 65536;
    s->active = 1;
    UiTree_invalidate(s->widget->tree, s->widget->x, s->widget->y, s->widget->width, s->widget->height);
}

int UiSlide_isIdle(const UiSlide *s) { return !s || !s->active; }

void UiSlide_stop(UiSlide *s)
{
    if (s)
        s->active = 0;
}

int UiSlide_tick(UiSlide *s, int periods)
{
    if (!s || !s->active || !s->widget)
        return 0;
    for (int i = 0; i < periods && s->active; i++) {
        s->x += (s->targetX - s->x) / 2;
        s->y += (s->targetY - s->y) / 2;
        if (near(s->x, s->targetX) && near(s->y, s->targetY)) {
            s->x = s->targetX;
            s->y = s->targetY;
            s->active = 0;
        }
    }
    // Several periods in one tick end in a single move.
    UiWidget_setPosition(s->widget, (int32_t)(s->x >> 16), (int32_t)(s->y >> 16));
    return 1;
}
