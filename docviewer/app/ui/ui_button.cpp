/*
 * Turns pointer, key and focus events into a button's looks, its tooltip and calls to its owner,
 * and draws a separate progress bar. The create variants all end in UiButton_create, which hooks
 * the handlers into the control head; each handler casts the head back to the button, so head must
 * stay the first member. The pointer and look routines share pressMs, which times a held press and
 * so decides when the tip comes. The progress bar keeps one background box and switches between a
 * framed fill and a message on it.
 */
#include "ui_button.h"
#include "ui_text.h"
#include "app_internal.h"

#include "pal_mem.h"
#include "ustring.h"

namespace {

void invalidate(UiWidget *w)
{
    if (w)
        UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

void dropTip(UiButton *b)
{
    UiBubble_destroy(b->tipBubble);
    b->tipBubble = nullptr;
}

// The bubble goes on the tree's root, over everything, and never takes the pointer (it has no
// control and no hit routine).
void showTip(UiButton *b)
{
    // Move events call this again and again during a long press, so a bubble already up ends it
    // here. A button without a normal picture shows no tip.
    if (!b->tip || !b->normal || b->tipBubble || b->head.state == UI_CONTROL_HIDDEN || !b->head.node)
        return;
    UiTree *tree = b->head.node->tree;
    UiWidget *root = tree->root;
    // A tip wider than the screen takes two lines.
    b->tipBubble = UiSkin_fitLabel(tree, root, b->tip, b->tipSize, root ? root->width : 0);
    if (!b->tipBubble)
        return;
    b->tipBubble->background = b->tipBackground;
    b->tipBubble->border = b->tipBorder;
    b->tipBubble->ink = b->tipInk;
    UiWidget *w = b->tipBubble->widget;
    const int bx = b->head.node->x, by = b->head.node->y, bw = b->head.reserved[0], bh = b->head.reserved[1];
    // Centred above the button unless the placement says otherwise. For a button at (100, 50) of
    // 40 by 30 and a tip of 80 by 24, x is 100 + 20 - 40 = 80 and y is 50 - 24 = 26.
    int x = bx + bw / 2 - w->width / 2, y = by - w->height;
    switch (b->placement) {
    case UI_TIP_BELOW: y = by + bh; break;
    case UI_TIP_LEFT: x = bx - w->width; y = by + bh / 2 - w->height / 2; break;
    case UI_TIP_RIGHT: x = bx + bw; y = by + bh / 2 - w->height / 2; break;
    default: break;
    }
    const int sw = root ? root->width : 0, sh = root ? root->height : 0;
    // The right and bottom edges are applied first and zero last, so a tip too big for the root
    // keeps its top left corner visible. Near the top edge a tip placed above is pushed down over
    // the button.
    if (x + w->width > sw)
        x = sw - w->width;
    if (y + w->height > sh)
        y = sh - w->height;
    UiWidget_setPosition(w, x < 0 ? 0 : x, y < 0 ? 0 : y);
}

void show(UiImage *im, int shown)
{
    if (im)
        UiWidget_setVisible(im->widget, shown);
}

// Without a pressed picture the normal one stays visible, so the button does not vanish while
// held. withTip shows the tip at once, without the delay.
void pressedLook(UiButton *b, int withTip)
{
    b->head.stateBits |= UI_CONTROL_FOCUSED;
    if (b->pressed) {
        show(b->pressed, 1);
        show(b->normal, 0);
    }
    if (withTip)
        showTip(b);
}

void normalLook(UiButton *b)
{
    b->head.stateBits &= ~(uint32_t)UI_CONTROL_FOCUSED;
    show(b->normal, 1);
    show(b->pressed, 0);
    dropTip(b);
    // Restarting the clock here means a pointer that slid off and came back must be held for the
    // full delay again before the tip shows.
    b->pressMs = App_now();
}

// x and y count from the button's own corner. The box excludes its far edges: a width of 40 takes
// 0 to 39.
int over(const UiButton *b, int32_t x, int32_t y)
{
    if (b->head.region)
        return UiRegion_contains(b->head.region, x, y);
    return x >= 0 && y >= 0 && x < b->head.reserved[0] && y < b->head.reserved[1];
}

int onPointer(UiControl *c, int kind, int32_t x, int32_t y, int, int, int notFirst)
{
    UiButton *b = (UiButton *)c;
    if (notFirst)
        return 0;
    const uint32_t now = App_now();
    // Taken before the switch because normalLook resets pressMs on release, and the press routine
    // still needs the full time. The unsigned difference stays right when the clock wraps past
    // zero.
    const uint32_t held = now - b->pressMs;
    int code = -1;
    switch (kind) {
    case UI_POINTER_PRESS:
        if (!over(b, x, y))
            return 0;
        b->pressMs = now;
        pressedLook(b, 0);
        code = UI_BUTTON_PRESS;
        break;
    case UI_POINTER_MOVE:
        // Sliding off ends the pressed look without telling the owner, and coming back does not
        // restore it.
        if (!over(b, x, y)) {
            normalLook(b);
            return 1;
        }
        // The delay is tested on move events only; no timer runs here.
        if (held > b->delayMs) {
            b->head.stateBits |= UI_CONTROL_CHECKED;
            showTip(b);
        }
        code = UI_BUTTON_MOVE;
        break;
    case UI_POINTER_RELEASE:
        b->head.stateBits &= ~(uint32_t)UI_CONTROL_CHECKED;
        normalLook(b);
        // A release outside the button reports nothing, so an owner may get a press without a
        // matching release and must not count on pairs.
        if (!over(b, x, y))
            return 1;
        code = UI_BUTTON_RELEASE;
        break;
    default:
        return 0;
    }
    if (b->press)
        b->press(b, b->pressArg, code, code == UI_BUTTON_PRESS ? 0 : held);
    // The activation routine hears presses and releases but not moves; its last argument is 0 for
    // a press and 1 for a release.
    if (code != UI_BUTTON_MOVE && b->activation)
        b->activation(b, b->activationArg, code == UI_BUTTON_RELEASE);
    return 1;
}

// Focus gives the same look as a press, but with the tip at once.
void onFocus(UiControl *c, int focused)
{
    UiButton *b = (UiButton *)c;
    if (focused)
        pressedLook(b, 1);
    else
        normalLook(b);
}

int onKey(UiControl *c, uint32_t flags)
{
    UiButton *b = (UiButton *)c;
    // Both bits of 0x60 must be set; a key with just one of them is left unhandled.
    if ((flags & 0x60) != 0x60)
        return 0;
    // A select key presses and releases at once. The delivery holds the button, so an owner that
    // releases it from the first call only detaches it; the release is then not reported.
    if (b->activation)
        b->activation(b, b->activationArg, 0);
    if (b->activation && !UiControl_isGone(&b->head))
        b->activation(b, b->activationArg, 1);
    return 1;
}

// Touches the dark bit alone, so a pressed picture made in the bright tone keeps that bit through
// an inactive spell.
void tone(UiImage *im, int dark)
{
    if (!im)
        return;
    if (dark)
        im->state |= UI_SKIN_STATE_DARK;
    else
        im->state &= ~UI_SKIN_STATE_DARK;
    invalidate(im->widget);
}

int onStateChange(UiControl *c, int state)
{
    UiButton *b = (UiButton *)c;
    tone(b->normal, state == UI_CONTROL_INACTIVE);
    tone(b->pressed, state == UI_CONTROL_INACTIVE);
    dropTip(b);
    return 0;
}

// The node is gone with its children (the pictures' widgets); what is left are the records.
void destroyButton(UiControl *c)
{
    UiButton *b = (UiButton *)c;
    // The bubble is a child of the root, not of the button's node, so it does not go with the node
    // and must be dropped here.
    dropTip(b);
    Pal_Mem_free(b->tip);
    Pal_Mem_free(b);
}

// The caller's pictures out of the button's node (hidden, as the button had them or not).
void detachImages(UiButton *b)
{
    for (UiImage *im : {b->normal, b->pressed})
        if (im && im->widget && im->widget->parent) {
            // The area is invalidated while the widget is still in the tree, so what lay under the
            // picture is drawn again.
            UiTree_invalidate(im->widget->tree, im->widget->x, im->widget->y, im->widget->width, im->widget->height);
            UiNode_detach(im->widget);
        }
    b->normal = b->pressed = nullptr;
}

// Makes both pictures or neither: if the second fails, the first is destroyed and its pointer
// cleared. With equal ids the pressed picture gets the bright bit, as the two would otherwise look
// the same.
int makeImages(UiButton *b, int normalId, int pressedId, UiImage **normal, UiImage **pressed)
{
    const int state = b->head.state == UI_CONTROL_INACTIVE ? UI_SKIN_STATE_DARK : 0;
    const int32_t x = b->head.node->x, y = b->head.node->y;
    int rc = UiSkin_imageWidget(b->skin, normal, normalId, state, b->head.node, x, y);
    if (rc)
        return rc;
    rc = UiSkin_imageWidget(b->skin, pressed, pressedId, state | (pressedId == normalId ? UI_SKIN_STATE_BRIGHT : 0),
                            b->head.node, x, y);
    if (rc) {
        UiImage_destroy(*normal);
        *normal = nullptr;
    }
    return rc;
}

} // namespace

int UiButton_create(void *app, const UiSkin *skin, UiButton **out, UiWidget *parent, int32_t x, int32_t y,
                    const char16_t *tip, UiRegion *region, UiImage *normal, UiImage *pressed, int ownsImages)
{
    *out = nullptr;
    // Captures by reference, so it frees whatever region holds at the time of the call, the
    // default rectangle made below included.
    auto fail = [&](int rc) {
        Pal_Mem_free(region);
        if (ownsImages) {
            UiImage_destroy(normal);
            if (pressed != normal)
                UiImage_destroy(pressed);
        }
        return rc;
    };
    if (!skin)
        return fail(APP_ERR_NULL);
    const int32_t width = normal && normal->widget ? normal->widget->width : 0;
    const int32_t height = normal && normal->widget ? normal->widget->height : 0;
    if (!region)
        region = UiRegion_createRect(0, 0, width, height);
    if (!region)
        return fail(1);
    UiButton *b = (UiButton *)Pal_Mem_calloc(1, sizeof(UiButton));
    if (!b)
        return fail(1);
    // The control owns the region from here, failed or not.
    if (UiControl_init(app, &b->head, destroyButton, skin->tree, parent, region, x, y)) {
        Pal_Mem_free(b);
        // Cleared so that fail does not free a region the control has already taken.
        region = nullptr;
        return fail(1);
    }
    b->skin = skin;
    b->head.reserved[0] = width;
    b->head.reserved[1] = height;
    b->head.pointer = onPointer;
    b->head.focus = onFocus;
    b->head.key = onKey;
    b->head.stateChange = onStateChange;
    b->tipSize = UI_BUTTON_TIP_SIZE;
    b->delayMs = UI_TIP_DELAY_MS;
    b->placement = UI_TIP_ABOVE;
    b->tipBackground = UI_BUBBLE_RGB;
    b->tipBorder = UI_BUBBLE_BORDER;
    b->tipInk = 0xffffff;
    b->pressMs = App_now();
    b->ownsImages = ownsImages;
    // The pictures hang under the button's node, at its place.
    for (UiImage *im : {normal, pressed})
        if (im && im->widget) {
            UiWidget_reparent(im->widget, b->head.node);
            UiWidget_setPosition(im->widget, b->head.node->x, b->head.node->y);
        }
    b->normal = normal;
    // One picture given for both looks is kept once, as normal; otherwise hiding the pressed
    // picture would hide the normal one too, and it would be destroyed twice.
    b->pressed = pressed != normal ? pressed : nullptr;
    show(b->pressed, 0);
    // By now the button holds the region and the pictures, so a failed copy is undone by releasing
    // the button and not through fail, which would free them again.
    if (tip && !(b->tip = Ustring_strdup(tip))) {
        UiButton_release(&b);
        return 1;
    }
    *out = b;
    return 0;
}

int UiButton_createWithRect(void *app, const UiSkin *skin, UiButton **out, UiWidget *parent, int32_t x, int32_t y,
                            int32_t width, int32_t height, const char16_t *tip)
{
    *out = nullptr;
    if (!skin)
        return APP_ERR_NULL;
    UiRegion *region = UiRegion_createRect(0, 0, width, height);
    if (!region)
        return 1;
    UiButton *b = nullptr;
    const int rc = UiButton_create(app, skin, &b, parent, x, y, tip, region, nullptr, nullptr, 1);
    if (rc)
        return rc;
    // UiButton_create takes the size from the normal picture, and there is none, so it left 0 by
    // 0. The tip placement needs the real size.
    b->head.reserved[0] = width;
    b->head.reserved[1] = height;
    *out = b;
    return 0;
}

int UiButton_createFromSkin2(void *app, const UiSkin *skin, UiButton **out, UiWidget *parent, int32_t x, int32_t y,
                             int normalId, int pressedId, const char16_t *tip)
{
    *out = nullptr;
    if (!skin)
        return APP_ERR_NULL;
    // The size is checked before anything is built, which tells an id outside the slots from a
    // slot without a picture.
    int w = 0, h = 0;
    UiSkin_imageSize(skin, normalId, &w, &h);
    if (w <= 0 || h <= 0)
        return normalId < 0 || normalId >= UI_SKIN_SLOTS ? UI_SKIN_ERR_ID : UI_SKIN_ERR_EMPTY;
    UiButton *b = nullptr;
    int rc = UiButton_createWithRect(app, skin, &b, parent, x, y, w, h, tip);
    if (!rc)
        rc = makeImages(b, normalId, pressedId, &b->normal, &b->pressed);
    if (rc) {
        // When UiButton_createWithRect failed, b is still null and the release does nothing.
        UiButton_release(&b);
        return rc;
    }
    show(b->pressed, 0);
    *out = b;
    return 0;
}

int UiButton_createFromSkin(void *app, const UiSkin *skin, UiButton **out, UiWidget *parent, int32_t x, int32_t y,
                            int id, const char16_t *tip)
{
    return UiButton_createFromSkin2(app, skin, out, parent, x, y, id, id, tip);
}

static int replaceImages(UiButton *b, int normalId, int pressedId)
{
    if (!b || !b->head.node)
        return APP_ERR_NULL;
    UiImage *normal = nullptr, *pressed = nullptr;
    // The new pictures are made before the old ones go, so a failure leaves the button as it was.
    // The region and the stored size are not touched: presses are still taken where they were.
    const int rc = makeImages(b, normalId, pressedId, &normal, &pressed);
    if (rc)
        return rc;
    if (b->ownsImages) {
        UiImage_destroy(b->normal);
        UiImage_destroy(b->pressed);
    } else {
        detachImages(b);
    }
    b->normal = normal;
    b->pressed = pressed;
    b->ownsImages = 1; /* the new pictures are the button's own */
    // New pictures start out visible, so one of the two must be hidden to match the current look.
    if (b->head.stateBits & UI_CONTROL_FOCUSED)
        show(b->normal, 0);
    else
        show(b->pressed, 0);
    return 0;
}

int UiButton_setImages(UiButton *b, int id) { return replaceImages(b, id, id); }

int UiButton_change(UiButton *b, int changes, const UiButtonChange *v, UiButtonChange *old)
{
    if (!b || !b->head.node || !v)
        return APP_ERR_NULL;
    UiButtonChange was{};
    was.x = b->head.node->x;
    was.y = b->head.node->y;
    // The slot ids are not stored in the button, so the old ones are handed back as -1.
    was.normalId = was.pressedId = -1;
    was.tipSize = b->tipSize;
    was.placement = b->placement;
    was.delayMs = b->delayMs;
    was.background = b->tipBackground;
    was.border = b->tipBorder;
    was.ink = b->tipInk;
    int rc = 0;
    // A tip on the screen is made again from what it becomes.
    const int tipShown = b->tipBubble != nullptr;
    dropTip(b);
    if (changes & UI_BUTTON_CHANGE_TIP) {
        char16_t *tip = v->tip ? Ustring_strdup(v->tip) : nullptr;
        if (v->tip && !tip) {
            rc = 1;
        } else {
            // The old text moves into was, which then owns it: it goes to the caller through old
            // or is freed at the end. Without the tip bit was.tip stays null, even if the button
            // has a tip.
            was.tip = b->tip;
            b->tip = tip;
        }
    }
    if (changes & UI_BUTTON_CHANGE_TIP_SIZE)
        b->tipSize = v->tipSize;
    if (changes & UI_BUTTON_CHANGE_PLACEMENT)
        b->placement = v->placement;
    if (changes & UI_BUTTON_CHANGE_DELAY)
        b->delayMs = v->delayMs;
    if (changes & UI_BUTTON_CHANGE_COLOURS) {
        b->tipBackground = v->defaultColours ? (uint32_t)UI_BUBBLE_RGB : v->background;
        b->tipBorder = v->defaultColours ? (uint32_t)UI_BUBBLE_BORDER : v->border;
        b->tipInk = v->defaultColours ? 0xffffff : v->ink;
    }
    // The move comes before the pictures because makeImages places new ones at the node's present
    // position.
    if (changes & UI_BUTTON_CHANGE_POSITION)
        UiControl_move(&b->head, v->x, v->y);
    // Skipped when copying the tip failed; the other changes are made all the same.
    if (!rc && (changes & UI_BUTTON_CHANGE_IMAGES))
        rc = replaceImages(b, v->normalId, v->pressedId);
    if (tipShown)
        showTip(b);
    if (old)
        *old = was;
    else
        Pal_Mem_free(was.tip);
    return rc;
}

void UiButton_setActivation(UiButton *b, void (*routine)(UiButton *, void *, int), void *arg)
{
    if (!b)
        return;
    b->activation = routine;
    b->activationArg = arg;
}

void UiButton_setPress(UiButton *b, void (*routine)(UiButton *, void *, int, uint32_t), void *arg)
{
    if (!b)
        return;
    b->press = routine;
    b->pressArg = arg;
}

void UiButton_release(UiButton **b)
{
    if (!b || !*b)
        return;
    // The caller's pointer is cleared before anything is torn down, so a second release through it
    // does nothing.
    UiButton *button = *b;
    *b = nullptr;
    // Pictures the caller kept leave the tree before the node goes, the caller's to destroy.
    if (!button->ownsImages)
        detachImages(button);
    UiControl *c = &button->head;
    UiControl_release(&c);
}

int UiProgressBar_create(const UiSkin *skin, UiProgressBar **out, UiWidget *parent, const int32_t rect[4],
                         const int32_t bar[4])
{
    *out = nullptr;
    if (!skin || !rect || !bar)
        return APP_ERR_NULL;
    UiProgressBar *p = (UiProgressBar *)Pal_Mem_calloc(1, sizeof(UiProgressBar));
    if (!p)
        return 1;
    p->skin = skin;
    // No percentage equals -1, so the first one set is always drawn, 0 included.
    p->last = -1;
    p->frameNeeded = 1;
    for (int i = 0; i < 4; i++)
        p->bar[i] = bar[i];
    p->background = UiSkin_boxWidget(skin, parent, rect[0], rect[1], rect[2], rect[3], 0, 64);
    const UiShapeSpec frame = {rect[0] + bar[0], rect[1] + bar[1], bar[2], bar[3], UI_SHAPE_OUTLINED, 0, 0};
    if (!p->background || UiShapeBox_create(skin->tree, &p->frame, p->background, &frame)) {
        UiProgressBar_destroy(p);
        return 1;
    }
    UiWidget_setVisible(p->frame->widget, 0);
    *out = p;
    return 0;
}

void UiProgressBar_destroy(UiProgressBar *p)
{
    if (!p)
        return;
    // Label and frame go first, since their widgets are children of the background.
    UiLabel_destroy(p->label);
    UiShapeBox_destroy(p->frame);
    UiWidget_destroy(p->background); /* with the fill */
    Pal_Mem_free(p);
}

int UiProgressBar_set(UiProgressBar *p, const char16_t *text, int percentage)
{
    if (!p)
        return APP_ERR_NULL;
    if (percentage < 0)
        percentage = 0;
    if (percentage > 100)
        percentage = 100;
    const int32_t x = p->background->x + p->bar[0], y = p->background->y + p->bar[1];
    if (!text) {
        // An unchanged percentage is not drawn again, except at 100 or when a message had replaced
        // the bar.
        if (percentage != p->last || p->frameNeeded || percentage == 100) {
            // The fill lies inside the one pixel outline, hence the 2 off the width. A bar 52 wide
            // at 33 gives 33 * 50 / 100 = 16, rounded down.
            const int32_t length = percentage * (p->bar[2] - 2) / 100;
            if (p->frameNeeded)
                UiWidget_setVisible(p->frame->widget, 1);
            UiWidget_destroy(p->fill);
            p->fill = UiSkin_boxWidget(p->skin, p->background, x + 1, y + 1, length, p->bar[3] - 2,
                                       UI_PROGRESS_FILL_RGB, 196);
            p->frameNeeded = 0;
            p->last = percentage;
        } else if (percentage == 0) {
            UiWidget_destroy(p->fill);
            p->fill = nullptr;
        }
    }
    UiLabel_destroy(p->label);
    p->label = nullptr;
    if (text) {
        UiWidget_destroy(p->fill);
        p->fill = nullptr;
        UiWidget_setVisible(p->frame->widget, 0);
        UiTextStyle style;
        UiText_style(&style, p->skin->tree, UI_PROGRESS_TEXT_SIZE, UI_PROGRESS_TEXT_RGB, UI_ALIGN_LEFT, UI_ALIGN_ASCENT);
        p->label = UiLabel_create(p->skin->tree, text, &style, p->background, x, y);
        // The message removed the fill and hid the frame, so the next percentage must draw both
        // again, even if it equals last. Set before the label is checked, so it also holds when
        // the label fails.
        p->frameNeeded = 1;
        if (!p->label)
            return 1;
    }
    return 0;
}
