/*
 * Wraps an image in a button whose picture changes size or gains a frame while active. The pointer
 * and focus handlers set the activity and wake the widget tree; the node's animation callback then
 * runs the tick, which turns that state into a scale, and place() applies it to picture and
 * shadow. The current scale is kept only in the wrapped image and read back on each tick. Picture,
 * shadow and halo are children of the button's node, and a destroy callback clears the picture
 * pointer if the picture goes first.
 */
#include "ui_zoombutton.h"

#include "bitmap.h"
#include "pal_mem.h"

#include <cmath>

namespace {

const int32_t kSnap = 64;

int32_t scaleOf(const UiZoomButton *b) { return b->wrapped ? b->wrapped->scaleX : UI_ZOOM_ONE; }

void dropHalo(UiZoomButton *b)
{
    UiWidget_destroy(b->halo);
    b->halo = nullptr;
}

// Destroy callback on the picture's widget. With the pointer cleared, the tick, place() and
// setShadow skip the picture instead of using freed memory.
void wrappedGone(void *arg, UiWidget *)
{
    UiZoomButton *b = (UiZoomButton *)arg;
    b->wrapped = nullptr;
}

// Draws the halo's outline over its translucent box.
void drawHalo(UiWidget *w, UiCanvas *c)
{
    const uint16_t fill = Ui_rgb565(0x323232), line = 0;
    for (int y = w->y; y < w->y + w->height; y++) {
        if (y < c->clipY0 || y >= c->clipY1)
            continue;
        // The stride counts 16-bit pixels, not bytes.
        uint16_t *row = c->pixels + (long)y * c->stride;
        for (int x = w->x; x < w->x + w->width; x++) {
            if (x < c->clipX0 || x >= c->clipX1)
                continue;
            const bool edge = x == w->x || y == w->y || x == w->x + w->width - 1 || y == w->y + w->height - 1;
            row[x] = edge ? line : Ui_blend565(row[x], fill, 64);
        }
    }
}

// The halo reaches 2 pixels past the picture on every side: a 100 x 40 picture gets a 104 x 44
// box. The tick calls this repeatedly, so an existing halo is kept.
void makeHalo(UiZoomButton *b)
{
    if (b->halo || !b->head.node)
        return;
    const int w = b->head.reserved[0] + 4, h = b->head.reserved[1] + 4;
    UiWidget *node = b->head.node;
    b->halo = UiWidget_create(node->tree, node, node->x - 2, node->y - 2, w, h, 0);
    if (b->halo) {
        b->halo->draw = drawHalo;
        UiTree_invalidate(node->tree, b->halo->x, b->halo->y, w, h);
    }
}

// Keeps the picture centred on the button at scale s, and the shadow under it.
void place(UiZoomButton *b, int32_t s)
{
    UiWidget *node = b->head.node;
    if (!node)
        return;
    if (b->wrapped && b->wrapped->widget) {
        const int32_t w = b->head.reserved[0], h = b->head.reserved[1];
        // Half the size minus the scaled half, rounded to the nearest pixel: with w = 100 and s =
        // 97536 the scaled half is 74, so x = -24. The 64-bit product cannot overflow.
        const int32_t x = w / 2 - (int32_t)(((int64_t)s * (w / 2) + 0x8000) >> 16);
        const int32_t y = h / 2 - (int32_t)(((int64_t)s * (h / 2) + 0x8000) >> 16);
        if (b->wrapped->scaleX != s || b->wrapped->scaleY != s)
            UiImage_setScale(b->wrapped, s, s);
        UiWidget *ww = b->wrapped->widget;
        if (ww->x != node->x + x || ww->y != node->y + y) {
            // Both the old and the new rectangle are invalidated, or the picture would stay
            // painted where it was.
            UiTree_invalidate(ww->tree, ww->x, ww->y, ww->width, ww->height);
            UiWidget_setPosition(ww, node->x + x, node->y + y);
            UiTree_invalidate(ww->tree, ww->x, ww->y, ww->width, ww->height);
        }
    }
    if (b->shadow) {
        // A following shadow moves out by 1 pixel for each 2048 units of scale above 1.0: at 97536
        // that is 32000 >> 11 = 15 pixels more.
        const int32_t d = b->shadowFollows ? b->shadowOffset + ((s - 0x10000) >> 11) : b->shadowOffset;
        UiWidget *sh = b->shadow;
        if (b->wrapped && b->wrapped->widget) {
            // The shadow has the picture's shown size.
            UiTree_invalidate(sh->tree, sh->x, sh->y, sh->width, sh->height);
            // Read after the picture has been scaled and moved above, so this block has to come
            // second.
            sh->width = b->wrapped->widget->width;
            sh->height = b->wrapped->widget->height;
            UiWidget_setPosition(sh, b->wrapped->widget->x + d, b->wrapped->widget->y + d);
            UiTree_invalidate(sh->tree, sh->x, sh->y, sh->width, sh->height);
        }
    }
}

int animate(void *arg, int periods, uint32_t ms) { return UiZoomButton_tick((UiZoomButton *)arg, periods, ms); }

void raise(UiZoomButton *b)
{
    UiWidget_raise(b->head.node);
}

// Phase 0 is the pulse's smallest scale, 1.0, so a pulse restarts from the resting size. Callers
// wake the tree themselves.
void select(UiZoomButton *b)
{
    b->activity = UI_ZOOM_SELECTED;
    b->head.stateBits |= UI_CONTROL_FOCUSED;
    b->phase = 0;
    raise(b);
}

// Changes the state only; the picture keeps its present scale and later ticks ease it back.
void idle(UiZoomButton *b)
{
    b->activity = UI_ZOOM_IDLE;
    b->head.stateBits &= ~(uint32_t)UI_CONTROL_FOCUSED;
}

// Needed after a state change because the tick returns 0 once the button is at rest, and the tree
// may then have stopped calling it.
void wake(UiZoomButton *b)
{
    UiWidget *node = b->head.node;
    if (node && node->tree && node->tree->wake)
        node->tree->wake(node->tree->wakeArg);
}

// x and y count from the button's corner. The test uses the unscaled size, so the parts of a grown
// picture that stick out do not take taps.
int over(const UiZoomButton *b, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < b->head.reserved[0] && y < b->head.reserved[1];
}

int onPointer(UiControl *c, int kind, int32_t x, int32_t y, int topmost, int, int notFirst)
{
    UiZoomButton *b = (UiZoomButton *)c;
    if (notFirst)
        return 0;
    switch (kind) {
    case UI_POINTER_PRESS:
    case UI_POINTER_MOVE:
    case UI_POINTER_HOLD:
        if (over(b, x, y) && topmost) {
            if (b->activity == UI_ZOOM_IDLE) {
                b->activity = UI_ZOOM_PRESSED;
                b->phase = 0;
                raise(b);
                wake(b);
            }
        } else if (b->activity != UI_ZOOM_IDLE) {
            // This also lets go of a chosen button when the pointer is off it or something lies
            // above it; the activation routine is not called.
            idle(b);
            wake(b);
        }
        return 1;
    case UI_POINTER_RELEASE:
        if (!over(b, x, y)) {
            // A chosen button stays chosen when the release falls outside it.
            if (b->activity == UI_ZOOM_PRESSED)
                idle(b);
            return 1;
        }
        // A tap chooses the button; a tap on a chosen one lets it go.
        if (b->activity != UI_ZOOM_SELECTED) {
            select(b);
            wake(b);
            // Called last, so the routine sees the new activity and nothing here touches the
            // button after it returns.
            if (b->activation)
                b->activation(b, b->activationArg, 1);
        } else {
            idle(b);
            wake(b);
            if (b->activation)
                b->activation(b, b->activationArg, 0);
        }
        return 1;
    default:
        return 0;
    }
}

void onFocus(UiControl *c, int focused)
{
    UiZoomButton *b = (UiZoomButton *)c;
    if (focused) {
        select(b);
        // One period with no elapsed time shows the change at once: a growing picture takes its
        // first step and a framed one gets its halo.
        UiZoomButton_tick(b, 1, 0);
    } else {
        idle(b);
    }
    wake(b);
}

int onKey(UiControl *c, uint32_t flags)
{
    UiZoomButton *b = (UiZoomButton *)c;
    // Both bits must be set; with only one the key is left unhandled.
    if ((flags & 0x60) != 0x60)
        return 0;
    if (b->activation)
        b->activation(b, b->activationArg, 0);
    return 1;
}

// The node has gone with its children (the shadow, the halo and a picture still inside).
void destroyButton(UiControl *c)
{
    // The cast holds because head is the first member.
    UiZoomButton *b = (UiZoomButton *)c;
    Pal_Mem_free(b);
}

} // namespace

int UiZoomButton_create(void *app, UiZoomButton **out, UiWidget *parent, UiImage *wrapped, int ownsWrapped, int mode,
                        int32_t x, int32_t y)
{
    *out = nullptr;
    if (!wrapped || !wrapped->widget || !wrapped->colour)
        return 1;
    UiZoomButton *b = (UiZoomButton *)Pal_Mem_calloc(1, sizeof(UiZoomButton));
    if (!b)
        return 1;
    const int32_t w = wrapped->colour->width, h = wrapped->colour->height;
    UiTree *tree = parent ? parent->tree : wrapped->widget->tree;
    // Until this succeeds the structure is freed directly; later failures go through
    // UiControl_release, which ends in destroyButton.
    if (UiControl_init(app, &b->head, destroyButton, tree, parent, UiRegion_createRect(0, 0, w, h), x, y)) {
        Pal_Mem_free(b);
        return 1;
    }
    b->head.reserved[0] = w;
    b->head.reserved[1] = h;
    b->mode = mode;
    // Registered before the picture is moved or rescaled, so a failure here returns it to the
    // caller unchanged.
    if (UiWidget_addDestroyCallback(wrapped->widget, wrappedGone, b)) {
        UiControl *head = &b->head;
        UiControl_release(&head);
        return 1;
    }
    b->wrapped = wrapped;
    b->ownsWrapped = ownsWrapped;
    UiImage_setScale(wrapped, UI_ZOOM_ONE, UI_ZOOM_ONE);
    UiWidget_reparent(wrapped->widget, b->head.node);
    UiWidget_setPosition(wrapped->widget, b->head.node->x, b->head.node->y);
    UiWidget_setVisible(wrapped->widget, 1);
    b->head.pointer = onPointer;
    b->head.focus = onFocus;
    b->head.key = onKey;
    b->head.node->animate = animate;
    b->head.node->animateArg = b;
    *out = b;
    return 0;
}

void UiZoomButton_release(UiZoomButton **pb)
{
    if (!pb || !*pb)
        return;
    UiZoomButton *b = *pb;
    *pb = nullptr;
    // A picture the button does not own is handed back to the button's parent, where it stood.
    if (b->wrapped && b->wrapped->widget) {
        // Must come off before the button is freed, or the picture's later destruction would write
        // into freed memory.
        UiWidget_removeDestroyCallback(b->wrapped->widget, wrappedGone);
        // An owned picture stays a child of the node and goes with it.
        if (!b->ownsWrapped && b->head.node) {
            UiImage_setScale(b->wrapped, UI_ZOOM_ONE, UI_ZOOM_ONE);
            UiWidget *parent = b->head.node->parent;
            if (parent)
                UiWidget_reparent(b->wrapped->widget, parent);
            UiWidget_setPosition(b->wrapped->widget, b->head.node->x, b->head.node->y);
        }
        b->wrapped = nullptr;
    }
    UiControl *head = &b->head;
    UiControl_release(&head);
}

int UiZoomButton_setShadow(UiZoomButton *b, int offset, int followsScale)
{
    if (!b || !b->head.node || !b->wrapped || !b->wrapped->widget)
        return 1;
    // The old shadow goes first, so a failure below leaves the button without one.
    UiWidget_destroy(b->shadow);
    UiWidget *ww = b->wrapped->widget;
    b->shadow = UiSkin_boxWidget(b->wrapped->skin, b->head.node, ww->x + offset, ww->y + offset, ww->width,
                                 ww->height, 0x000000, 64);
    if (!b->shadow)
        return 1;
    UiWidget_lower(b->shadow);
    b->shadowOffset = offset;
    b->shadowFollows = followsScale;
    // Passing the current scale leaves the picture's size alone and puts the shadow at its proper
    // offset.
    place(b, scaleOf(b));
    return 0;
}

void UiZoomButton_setActivation(UiZoomButton *b, UiZoomButton_ActivationFn routine, void *arg)
{
    if (b) {
        b->activation = routine;
        b->activationArg = arg;
    }
}

UiZoomButton_ActivationFn UiZoomButton_getActivation(const UiZoomButton *b, void **arg)
{
    if (arg)
        *arg = b ? b->activationArg : nullptr;
    return b ? b->activation : nullptr;
}

UiImage *UiZoomButton_wrapped(const UiZoomButton *b) { return b ? b->wrapped : nullptr; }

// Periods drive the easing steps and milliseconds the pulse, so the pulse keeps its speed when
// ticks come late.
int UiZoomButton_tick(UiZoomButton *b, int periods, uint32_t ms)
{
    if (!b || !b->wrapped)
        return 0;
    int32_t s = scaleOf(b);
    const bool active = b->activity != UI_ZOOM_IDLE;
    int more = 0;
    switch (b->mode) {
    case UI_ZOOM_PULSE:
        if (active) {
            // A full pulse takes 65536 / 100, about 655 ms: a 40 ms tick adds 4000 to the phase.
            // The sum is in 64 bits so that a long gap cannot overflow it.
            b->phase = (uint32_t)((b->phase + (uint64_t)ms * 100) % 0x10000);
            // In single precision, as the curve was tuned: half a cycle reaches 109536 exactly.
            s = (int32_t)(87536.0f - 22000.0f * std::cos((float)b->phase * 3.14159f / 32768.0f));
        } else {
            // Each period covers a quarter of the way back: 109536 goes to 98536, then to 90286.
            for (int i = 0; i < periods; i++)
                s += (UI_ZOOM_ONE - s) / 4;
            if (s - UI_ZOOM_ONE < kSnap && UI_ZOOM_ONE - s < kSnap)
                s = UI_ZOOM_ONE;
        }
        more = active || s != UI_ZOOM_ONE;
        break;
    case UI_ZOOM_GROW:
        for (int i = 0; i < periods; i++) {
            // From rest the scale goes 65536, 73536, 79536 and so on, slowing towards 97536.
            if (active)
                s += (UI_ZOOM_GROW_TARGET - s) / 4;
            else
                s -= (s - UI_ZOOM_ONE) >> 2;
        }
        if (!active && s - UI_ZOOM_ONE < kSnap && UI_ZOOM_ONE - s < kSnap)
            s = UI_ZOOM_ONE;
        more = active || s != UI_ZOOM_ONE;
        break;
    default:
        // The frame appears once the button is chosen, not while it is merely pressed, and goes
        // when it is idle. The scale stays as it was and no further ticks are asked for.
        if (b->activity == UI_ZOOM_SELECTED)
            makeHalo(b);
        else if (!active)
            dropHalo(b);
        break;
    }
    place(b, s);
    return more;
}
