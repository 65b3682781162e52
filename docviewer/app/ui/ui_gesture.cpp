/*
 * Turns timed pointer positions into pans and zooms of a view reached through callbacks, and plays
 * out the glide after a release. A start function sets the state and resets what its gesture
 * needs; the caller then feeds positions and elapsed milliseconds to the matching step. A released
 * drag is always left in the glide state, with speed zero after a tap or a slow release. Speeds,
 * directions and remainders are 16.16 fixed point.
 */
#include "ui_gesture.h"

#include "pal_mem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

enum { FLICK_BUDGET_MS = 100, NULL_RING = 5376 };

const double kTiny = 2.220446049250313e-16; /* 2^-52 */
const double kFlickMin = 0.1;                /* pixels per millisecond */

void pan(UiGesture *g, int32_t dx, int32_t dy, int mode)
{
    if (g->target.pan)
        g->target.pan(g->target.arg, dx, dy, mode);
}

void zoomTo(UiGesture *g, int32_t zoom, int32_t x, int32_t y, int mode)
{
    if (g->target.zoom)
        g->target.zoom(g->target.arg, zoom, x, y, mode);
}

bool kineticOn(UiGesture *g) { return g->target.kinetic && g->target.kinetic(g->target.arg); }

void freeRing(UiGesture *g)
{
    UiSampleRing_destroy(g->ring);
    g->ring = nullptr;
}

int32_t limitZoom(int64_t z)
{
    const int64_t lo = UI_ZOOM_MIN, hi = UI_ZOOM_MAX;
    return (int32_t)(z < lo ? lo : z > hi ? hi : z);
}

// The settle countdown while the finger rests: one settle when it runs out, then no more.
bool countDown(UiGesture *g, uint32_t ms)
{
    if (g->settle < 0)
        return false;
    // From 250 with ticks of 100 ms this goes 150, 50, -50: the third call answers true, and -1
    // then keeps later calls quiet until a movement sets the time again.
    g->settle -= (int32_t)ms;
    if (g->settle > 0)
        return false;
    g->settle = -1;
    return true;
}

} // namespace

int UiSampleRing_create(UiSampleRing **out)
{
    *out = (UiSampleRing *)Pal_Mem_calloc(1, sizeof(UiSampleRing));
    return *out ? 0 : 1;
}

void UiSampleRing_destroy(UiSampleRing *ring) { Pal_Mem_free(ring); }

void UiSampleRing_add(UiSampleRing *r, int32_t x, int32_t y, uint32_t ms)
{
    if (!r)
        return;
    if (r->count > 0) {
        const int newest = (r->write + UI_RING_SIZE - 1) % UI_RING_SIZE;
        // A repeated position is not stored: its time goes into the step of the next new one. Two
        // rests of 10 ms before a move after 5 ms give that move a step of 25, so the speed is not
        // overstated.
        if (r->x[newest] == x && r->y[newest] == y) {
            r->pending += ms;
            return;
        }
    }
    r->x[r->write] = x;
    r->y[r->write] = y;
    r->step[r->write] = ms + r->pending;
    r->pending = 0;
    r->write = (r->write + 1) % UI_RING_SIZE;
    if (r->count < UI_RING_SIZE)
        r->count++;
}

int UiSampleRing_flick(UiSampleRing *r, double *dx, double *dy, double *speed)
{
    *dx = *dy = *speed = 0;
    if (!r)
        return NULL_RING;
    if (r->pending) {
        // The pointer rested before the release: that rest counts as a sample without movement.
        const int newest = (r->write + UI_RING_SIZE - 1) % UI_RING_SIZE;
        const int32_t x = r->x[newest], y = r->y[newest];
        const uint32_t rest = r->pending;
        r->x[r->write] = x;
        r->y[r->write] = y;
        // A rest of 100 ms or more uses up the whole budget below without adding distance, so the
        // flick comes out as zero.
        r->step[r->write] = rest;
        r->pending = 0;
        r->write = (r->write + 1) % UI_RING_SIZE;
        if (r->count < UI_RING_SIZE)
            r->count++;
    }
    if (r->count < 2)
        return 0;
    int64_t sumX = 0, sumY = 0, time = 0;
    int64_t budget = FLICK_BUDGET_MS;
    int newer = (r->write + UI_RING_SIZE - 1) % UI_RING_SIZE;
    for (int left = r->count; left >= 2 && budget > 0; left--) {
        const int older = (newer + UI_RING_SIZE - 1) % UI_RING_SIZE;
        const int64_t t = r->step[newer];
        if (t >= 1) {
            // The step that crosses the budget counts in proportion: with 30 ms left, a step of 60
            // ms over 40 pixels adds 30 ms and 20 pixels.
            const int64_t m = t < budget ? t : budget;
            sumX += (int64_t)(r->x[newer] - r->x[older]) * m / t;
            sumY += (int64_t)(r->y[newer] - r->y[older]) * m / t;
            budget -= m;
            time += m;
        }
        newer = older;
    }
    if (time == 0)
        return 0;
    const double vx = (double)sumX / (double)time, vy = (double)sumY / (double)time;
    *speed = std::sqrt(vx * vx + vy * vy);
    if (*speed > kTiny) {
        *dx = vx / *speed;
        *dy = vy / *speed;
    }
    return 0;
}

int UiGesture_create(UiGesture **out, const UiGestureTarget *target)
{
    UiGesture *g = (UiGesture *)Pal_Mem_calloc(1, sizeof(UiGesture));
    *out = g;
    if (!g)
        return 1;
    if (target)
        g->target = *target;
    // Zero from calloc would let countDown answer true at the first resting step; -1 means nothing
    // waits to settle.
    g->settle = -1;
    return 0;
}

void UiGesture_destroy(UiGesture *g)
{
    if (!g)
        return;
    freeRing(g);
    Pal_Mem_free(g);
}

void UiGesture_setTarget(UiGesture *g, const UiGestureTarget *target)
{
    if (!g)
        return;
    UiGesture_stop(g);
    g->target = target ? *target : UiGestureTarget{};
    g->settle = -1;
}

void UiGesture_stop(UiGesture *g)
{
    if (!g)
        return;
    freeRing(g);
    g->state = UI_GESTURE_IDLE;
    g->speed = 0;
}

void UiGesture_startDrag(UiGesture *g, int32_t x, int32_t y)
{
    if (!g)
        return;
    UiGesture_stop(g);
    g->state = UI_GESTURE_DRAG;
    g->startX = x;
    g->startY = y;
    g->pannedX = g->pannedY = 0;
    g->moved = 0;
    g->settle = -1;
    // Without a ring the drag still pans; only the flick is lost.
    UiSampleRing_create(&g->ring);
}

void UiGesture_startZoomDrag(UiGesture *g, int32_t x, int32_t y, int32_t zoom, int requireMove, int requireVertical)
{
    if (!g)
        return;
    UiGesture_stop(g);
    g->state = UI_GESTURE_ZOOM_DRAG;
    g->startX = g->anchorX = x;
    g->startY = g->anchorY = y;
    g->startZoom = zoom;
    g->moved = !requireMove;
    g->verticalConfirmed = !requireVertical;
    g->requireMove = requireMove;
    g->requireVertical = requireVertical;
    g->settle = -1;
}

void UiGesture_startGlide(UiGesture *g, int64_t speed, int64_t deceleration, int32_t dirX, int32_t dirY,
                          int32_t finalZoom)
{
    if (!g)
        return;
    freeRing(g);
    g->state = UI_GESTURE_GLIDE;
    g->speed = speed;
    g->deceleration = deceleration;
    g->dirX = dirX;
    g->dirY = dirY;
    g->fracX = g->fracY = 0;
    g->finalZoom = finalZoom;
}

void UiGesture_glideBy(UiGesture *g, int32_t dx, int32_t dy, int32_t finalZoom)
{
    if (!g)
        return;
    const double length = std::sqrt((double)dx * dx + (double)dy * dy);
    const int64_t dist = (int64_t)length;
    // Only dx = dy = 0 gives this. The glide still starts, so finalZoom is kept and the division
    // by length below is avoided.
    if (dist == 0) {
        UiGesture_startGlide(g, 0, 0, 0, 0, finalZoom);
        return;
    }
    // Covers the distance in 250 ms, slowing evenly to a stop.
    const int64_t l = dist * 131072 / 62500;
    // For 100 pixels l is 209 and the speed 52339; after 250 ms that makes 52339 * 250 - 209 *
    // 62500 / 2 = 6553500, just under 100 pixels in 16.16.
    const int64_t speed = dist * 65536 / 250 + l * 250 / 2;
    UiGesture_startGlide(g, speed, l, (int32_t)(dx * 65536.0 / length), (int32_t)(dy * 65536.0 / length), finalZoom);
}

int UiGesture_dragStep(UiGesture *g, int32_t x, int32_t y, int pressed, uint32_t ms)
{
    if (!g)
        return 1;
    UiSampleRing_add(g->ring, x, y, ms);
    const int32_t dx = x - g->startX, dy = y - g->startY;
    // Tested on each axis: an offset of (6, 6) is still a tap. Once set, moved stays set, so
    // coming back to the press point does not make a tap.
    if (!g->moved && (std::abs(dx) >= UI_DRAG_THRESHOLD || std::abs(dy) >= UI_DRAG_THRESHOLD))
        g->moved = 1;
    if (g->moved) {
        if (dx == g->pannedX && dy == g->pannedY) {
            if (countDown(g, ms))
                pan(g, 0, 0, UI_PAN_SETTLE);
        } else {
            g->settle = UI_SETTLE_MS;
            pan(g, dx - g->pannedX, dy - g->pannedY, UI_PAN_MOVING);
            g->pannedX = dx;
            g->pannedY = dy;
        }
    }
    if (pressed)
        return UI_STEP_PRESSED;
    if (!g->moved) {
        UiGesture_startGlide(g, 0, 0, 0, 0, 0);
        return UI_STEP_TAP;
    }
    double fx = 0, fy = 0, speed = 0;
    if (g->ring)
        UiSampleRing_flick(g->ring, &fx, &fy, &speed);
    if (kineticOn(g) && speed - kFlickMin > kTiny) {
        const int64_t s = (int64_t)(speed * 65536);
        // Dividing by 800 stops the glide after about 800 ms: 1 pixel per millisecond gives 65536
        // and 81, some 404 pixels in all. The minimum speed keeps the deceleration above zero,
        // without which UiGesture_glideStep would never end.
        UiGesture_startGlide(g, s, s / 800, (int32_t)(fx * 65536), (int32_t)(fy * 65536), 0);
    } else {
        UiGesture_startGlide(g, 0, 0, 0, 0, 0);
    }
    return UI_STEP_MOVED;
}

int UiGesture_zoomStep(UiGesture *g, int32_t x, int32_t y, int pressed, uint32_t ms)
{
    if (!g)
        return 1;
    const int32_t dx = x - g->startX, dy = y - g->startY;
    if (!g->moved && (std::abs(dx) > 6 || std::abs(dy) > 6))
        g->moved = 1;
    if (!g->verticalConfirmed) {
        // At 10 pixels sideways the vertical offset must pass 10 * 28 / 20 + 6 = 20. Until this is
        // confirmed no zoom is sent, and more than 20 pixels sideways gives the gesture up.
        if (std::abs(dy) > std::abs(dx) * 28 / 20 + 6)
            g->verticalConfirmed = 1;
        else if (std::abs(dx) > 20) {
            g->state = UI_GESTURE_IDLE;
            return UI_STEP_ABANDONED;
        }
    }
    if (g->moved && g->verticalConfirmed) {
        const int32_t b = g->startY - y; /* upwards zooms in */
        const int32_t a = b < 0 ? -b : b;
        // Factor in 16.16: 1 + a / 80 below 80 pixels, a / 40 from there.
        const int64_t factor = a < 80 ? 0x10000 + (int64_t)a * 0x10000 / 80 : (int64_t)a * 0x10000 / 40;
        // From zoom 65536, 40 pixels up give a factor of 1.5 and 98304, 40 down give 43690. The
        // two factor formulas meet at 2 for 80 pixels, and the factor is never below 1, so the
        // division holds.
        const int64_t z = b > 0 ? (int64_t)g->startZoom * factor >> 16 : ((int64_t)g->startZoom << 16) / factor;
        const int32_t zoom = limitZoom(z);
        const int32_t current = g->target.currentZoom ? g->target.currentZoom(g->target.arg) : 0;
        // A release is sent even at an unchanged zoom, so that the drag ends on UI_ZOOM_FINAL.
        if (pressed && zoom == current) {
            if (countDown(g, ms))
                zoomTo(g, zoom, g->anchorX, g->anchorY + 20, UI_ZOOM_FINAL);
        } else {
            g->settle = UI_SETTLE_MS;
            zoomTo(g, zoom, g->anchorX, g->anchorY + 20, pressed ? UI_ZOOM_MOVING : UI_ZOOM_FINAL);
        }
    }
    if (pressed)
        return UI_STEP_PRESSED;
    g->state = UI_GESTURE_IDLE;
    return g->moved ? UI_STEP_MOVED : UI_STEP_TAP;
}

int UiGesture_glideStep(UiGesture *g, uint32_t ms)
{
    if (!g || g->state != UI_GESTURE_GLIDE)
        return 0;
    const int64_t m = ms;
    int64_t d = g->speed * m - m * m * g->deceleration / 2;
    // A tick lasting more than twice the time left makes the formula negative, so the distance up
    // to the stop is taken. Speed 800 and deceleration 8 with 300 ms give -120000; with the stop
    // at 100 ms it is 40000.
    if (d < 0 && g->deceleration > 0) {
        const int64_t stop = g->speed / g->deceleration;
        d = g->speed * stop - stop * stop * g->deceleration / 2;
    }
    if (d > 0) {
        g->fracX += d * g->dirX >> 16;
        g->fracY += d * g->dirY >> 16;
        // Whole pixels move now; the fractions wait for the next tick.
        const int32_t px = (int32_t)(g->fracX / 65536), py = (int32_t)(g->fracY / 65536);
        // The division rounds towards zero, so 1.5 pixels move 1 and keep 0.5, and -1.5 move -1
        // and keep -0.5.
        if (px || py) {
            pan(g, px, py, UI_PAN_MOVING);
            g->fracX -= (int64_t)px * 65536;
            g->fracY -= (int64_t)py * 65536;
        }
    }
    g->speed -= m * g->deceleration;
    if (g->speed > 0)
        return 1;
    g->speed = 0;
    g->state = UI_GESTURE_IDLE;
    return 0;
}

void UiGesture_finishGlide(UiGesture *g, int32_t cx, int32_t cy)
{
    if (!g)
        return;
    if (g->finalZoom)
        zoomTo(g, g->finalZoom, cx, cy, 1);
    // Cleared so that a second call does nothing.
    g->finalZoom = 0;
}
