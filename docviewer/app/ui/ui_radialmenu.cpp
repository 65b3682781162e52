/*
 * Runs a menu whose centre glides from a rest place to an open place, where its items fan out on
 * an arc that keeps clear of the screen's edges. Hover, pointer, key and item events only change
 * the state and wake the widget tree; the tick then does the moving, through glide out, fan out,
 * open, fold, glide back and closed. The arc is worked out anew when the centre arrives, before
 * the items are placed on it. The open and close routines run in pairs, also when the menu is
 * turned round halfway.
 */
#include "ui_radialmenu.h"
#include "../app_helpers.h"
#include "app_internal.h"

#include "pal_mem.h"

#include <cmath>
#include <cstdlib>

namespace {

const double kPi = 3.14159, kHalfPi = 1.570795, kThreeHalfPi = 4.712385, kTwoPi = 6.28318;
const int32_t kFarOff = -10000;
// In 16.16 this is 6 pixels: the distance on each axis at which a glide jumps to its target.
const int64_t kSnap = 0x60000;

void screenSize(const UiRadialMenu *m, int32_t *w, int32_t *h)
{
    const UiWidget *root = m->head.node && m->head.node->tree ? m->head.node->tree->root : nullptr;
    *w = root ? root->width : 0;
    *h = root ? root->height : 0;
}

// A length in 1/1024 of the mean of the screen's sides.
int32_t length(const UiRadialMenu *m, int32_t value)
{
    // On a screen of 800 x 480 the mean is 640, so a value of 128 gives 80 pixels.
    int32_t w, h;
    screenSize(m, &w, &h);
    return (int32_t)((int64_t)value * ((w + h) / 2) / 1024);
}

int32_t halfCentre(const UiRadialMenu *m) { return m->centre ? m->centre->width / 2 : 0; }

// A centre very near an edge can give a quotient below -1, for which acos would return NaN.
double clampedAcos(double v) { return std::acos(v < -1 ? -1 : v > 1 ? 1 : v); }

UiRadialItem *itemAt(const UiRadialMenu *m, int index)
{
    UiRadialItem *it = m->items;
    for (int i = 0; it && i < index; i++)
        it = it->next;
    return it;
}

void recomputeArc(UiRadialMenu *m)
{
    int32_t w, h;
    screenSize(m, &w, &h);
    UiRadialMenu_arc(m, (int32_t)(m->centreX >> 16), (int32_t)(m->centreY >> 16), w, h, &m->start, &m->end);
}

// Angle 0 points straight up and angles grow clockwise, hence sine for x and minus cosine for y.
// The button is moved only when its place changes.
void placeItem(UiRadialMenu *m, UiRadialItem *it, int index)
{
    UiControl *c = &it->button->head;
    const double a = UiRadialMenu_itemAngle(m, index);
    const int32_t px = (int32_t)std::lround(std::sin(a) * it->distance);
    const int32_t py = (int32_t)std::lround(-std::cos(a) * it->distance);
    const int32_t x = m->head.node->x + px - c->reserved[0] / 2, y = m->head.node->y + py - c->reserved[1] / 2;
    if (c->node && (c->node->x != x || c->node->y != y))
        UiControl_move(c, x, y);
}

// Moves the items along their rays by whole periods, then decides which of them may start next and
// whether the phase is over. An item released in the second loop first moves at the next call.
void fan(UiRadialMenu *m, int periods)
{
    const int32_t R = length(m, m->radius), stagger = length(m, m->stagger);
    int index = 0;
    for (UiRadialItem *it = m->items; it; it = it->next, index++) {
        const int32_t before = it->distance;
        for (int i = 0; i < periods; i++) {
            const int32_t target = it->expanding ? R : 0;
            // Halves the remaining way. The integer division would stall one pixel short, so the
            // last few pixels are jumped: with R = 100 an item goes 50, 75, 87, 93, 96, 100.
            it->distance += (target - it->distance) / 2;
            if (it->distance < 4)
                it->distance = 0;
            if (it->distance > R - 4)
                it->distance = R;
        }
        // Buttons are hidden while they sit at distance 0, so the state changes only when an item
        // leaves the centre or gets back to it.
        if (before == 0 && it->distance > 0)
            UiControl_setState(&it->button->head, it->enabled ? UI_CONTROL_NORMAL : UI_CONTROL_INACTIVE);
        else if (before > 0 && it->distance == 0)
            UiControl_setState(&it->button->head, UI_CONTROL_HIDDEN);
        placeItem(m, it, index);
    }
    UiRadialItem *prev = nullptr, *last = nullptr;
    for (UiRadialItem *it = m->items; it; prev = it, it = it->next) {
        last = it;
        // The first item starts at once, each other one when its predecessor is under way and has
        // covered the stagger. With a stagger of 0 all of them start in the same pass.
        if (m->state == UI_RADIAL_FAN_OUT) {
            if (!prev || (prev->expanding && prev->distance >= stagger))
                it->expanding = 1;
        } else if (!prev || (!prev->expanding && prev->distance <= R - stagger)) {
            it->expanding = 0;
        }
    }
    // The last item in the list decides when the phase ends; a menu without items passes straight
    // on.
    if (m->state == UI_RADIAL_FAN_OUT && (!last || last->distance == R)) {
        m->state = UI_RADIAL_OPEN;
    } else if (m->state == UI_RADIAL_FOLD && (!last || last->distance == 0)) {
        // The close routine runs here, as the glide back begins, and not when the centre reaches
        // its rest place.
        m->state = UI_RADIAL_GLIDE_BACK;
        if (m->closeRoutine)
            m->closeRoutine(m->routineArg);
    }
}

// Takes two fifths of the remaining way per period, in 16.16 so that fractions of a pixel are not
// lost. A way of 100 pixels leaves 60, 36, 21.6, 13, 7.8 and 4.7, and the seventh period snaps to
// the target. Both axes must be near before either snaps.
void glide(UiRadialMenu *m, int periods)
{
    const bool out = m->state == UI_RADIAL_GLIDE_OUT;
    const int64_t tx = (int64_t)(out ? m->openX : m->restX) * 65536, ty = (int64_t)(out ? m->openY : m->restY) * 65536;
    for (int i = 0; i < periods && (m->state == UI_RADIAL_GLIDE_OUT || m->state == UI_RADIAL_GLIDE_BACK); i++) {
        if (llabs(tx - m->centreX) <= kSnap && llabs(ty - m->centreY) <= kSnap) {
            m->centreX = tx;
            m->centreY = ty;
            m->state = out ? UI_RADIAL_FAN_OUT : UI_RADIAL_CLOSED;
        } else {
            m->centreX += (tx - m->centreX) * 2 / 5;
            m->centreY += (ty - m->centreY) * 2 / 5;
        }
    }
    UiWidget_setPosition(m->head.node, (int)(m->centreX >> 16), (int)(m->centreY >> 16));
    // The arc depends on where the centre stands, so it must be settled before the first item is
    // placed.
    if (m->state == UI_RADIAL_FAN_OUT)
        recomputeArc(m);
}

// An open or closed menu asks for no more ticks, so each change of state from outside has to wake
// the tree or nothing would move.
void wake(UiRadialMenu *m)
{
    UiTree *t = m->head.node ? m->head.node->tree : nullptr;
    if (t && t->wake)
        t->wake(t->wakeArg);
}

// Turns the menu towards open or closed from whichever phase it is in. The cast relies on the
// control being the menu's first member, as in the other callbacks.
void onHover(UiControl *c, int inside, UiControl *)
{
    UiRadialMenu *m = (UiRadialMenu *)c;
    if (inside) {
        // The close routine has already run when the centre is gliding back, so turning round
        // there counts as a new opening. Turning round during the fold does not, since that
        // routine is still to come.
        if (m->state == UI_RADIAL_CLOSED || m->state == UI_RADIAL_GLIDE_BACK) {
            if (m->openRoutine)
                m->openRoutine(m->routineArg);
            m->state = UI_RADIAL_GLIDE_OUT;
        } else if (m->state == UI_RADIAL_FOLD) {
            m->state = UI_RADIAL_FAN_OUT;
        }
    } else if (m->state == UI_RADIAL_GLIDE_OUT) {
        // No item is out yet, so there is nothing to fold and the close routine is due now.
        m->state = UI_RADIAL_GLIDE_BACK;
        if (m->closeRoutine)
            m->closeRoutine(m->routineArg);
    } else if (m->state == UI_RADIAL_FAN_OUT || m->state == UI_RADIAL_OPEN) {
        m->state = UI_RADIAL_FOLD;
    }
    wake(m);
}

// A disabled item runs nothing but still folds the menu. The menu is used after the routine
// returns, so the routine must not release it.
void choose(UiRadialMenu *m, UiRadialItem *it)
{
    if (it->enabled && it->routine)
        it->routine(it->arg);
    if (m->state == UI_RADIAL_FAN_OUT || m->state == UI_RADIAL_OPEN)
        m->state = UI_RADIAL_FOLD;
    wake(m);
}

void itemActivated(UiButton *, void *arg, int released)
{
    UiRadialItem *it = (UiRadialItem *)arg;
    if (released)
        choose(it->menu, it);
}

// Without an application nobody tracks the active control, so the menu is told directly that it
// was left.
void clearActive(UiRadialMenu *m)
{
    if (m->head.app)
        App_clearActive((AppContext *)m->head.app);
    else
        onHover(&m->head, 0, nullptr);
}

// Returns 1 for a key it used. The tests go from closing the menu, through choosing the current
// item, to stepping the focus, and the first that matches wins.
int onKey(UiControl *c, uint32_t flags)
{
    UiRadialMenu *m = (UiRadialMenu *)c;
    UiRadialItem *cur = itemAt(m, m->current);
    if (flags & 0x8000000) {
        if (cur)
            UiControl_setFocus(&cur->button->head, 0);
        clearActive(m);
        return 1;
    }
    if ((flags & 0x60) == 0x60 && !(flags & 0x780)) {
        if (!cur)
            return 0;
        UiControl_setFocus(&cur->button->head, 0);
        choose(m, cur);
        clearActive(m);
        return 1;
    }
    int step = 0;
    if (flags & (0x200 | 0x400))
        step = -1;
    else if (flags & (0x80 | 0x100))
        step = 1;
    if (!step || !(flags & 0x20) || !cur || m->count == 0)
        return 0;
    // When the current item has no focus yet, the key only gives it the focus; the step waits for
    // the next key.
    if (UiControl_isFocused(&cur->button->head)) {
        UiControl_setFocus(&cur->button->head, 0);
        // Adding the count keeps the sum from going negative: with 5 items, a step of -1 from item
        // 0 gives (0 + 5 - 1) % 5 = 4.
        m->current = (uint16_t)((m->current + m->count + step) % m->count);
        cur = itemAt(m, m->current);
    }
    UiControl_setFocus(&cur->button->head, 1);
    return 1;
}

int onPointer(UiControl *c, int kind, int32_t x, int32_t y, int topmost, int, int notFirst)
{
    UiRadialMenu *m = (UiRadialMenu *)c;
    // Only a release inside the centre's circle with nothing above it opens the menu; presses and
    // moves are left to others.
    if (kind != UI_POINTER_RELEASE || notFirst || !topmost || !UiRegion_contains(c->region, x, y))
        return 0;
    if (m->head.app)
        App_setActive((AppContext *)m->head.app, c);
    else
        onHover(c, 1, nullptr);
    return 1;
}

int animate(void *arg, int periods, uint32_t) { return UiRadialMenu_tick((UiRadialMenu *)arg, periods); }

// The node has gone with the buttons and the centre widget under it.
void destroyMenu(UiControl *c)
{
    UiRadialMenu *m = (UiRadialMenu *)c;
    while (UiRadialItem *it = m->items) {
        m->items = it->next;
        Pal_Mem_free(it);
    }
    Pal_Mem_free(m);
}

} // namespace

// Finds the part of the circle, clockwise from start to end, where items stay clear of the
// screen's edges. Equal angles mean the whole circle is free. Top is tested before bottom and left
// before right, so at most one edge per axis counts.
void UiRadialMenu_arc(const UiRadialMenu *m, int32_t x, int32_t y, int32_t W, int32_t H, double *start, double *end)
{
    const double R = length(m, m->radius), c = halfCentre(m), g = length(m, UI_RADIAL_GAP);
    const double margin = R + c + g;
    const bool top = y < margin, bottom = !top && H - y < margin;
    const bool left = x < margin, right = !left && W - x < margin;
    // U and V are half the angle lost to an edge. With R = 100, c + g = 30 and y = 80, U is
    // acos(0.5), 60 degrees, so the free arc runs from 60 to 300 degrees.
    const double U = top ? clampedAcos((y - c - g) / R) : bottom ? clampedAcos((H - y - c - g) / R) : 0;
    const double V = left ? clampedAcos((x - c - g) / R) : right ? clampedAcos((W - x - c - g) / R) : 0;
    *start = *end = 0;
    if (top) {
        *start = right ? kHalfPi + V : U;
        *end = left ? kThreeHalfPi - V : kTwoPi - U;
    } else if (bottom) {
        *start = left ? kThreeHalfPi + V : kPi + U;
        *end = right ? kHalfPi - V : kPi - U;
    } else if (left) {
        *start = kThreeHalfPi + V;
        *end = kThreeHalfPi - V;
    } else if (right) {
        *start = kHalfPi + V;
        *end = kHalfPi - V;
    }
}

double UiRadialMenu_itemAngle(const UiRadialMenu *m, int index)
{
    const int n = m->count;
    if (n < 2)
        return m->start;
    const bool full = m->start == m->end;
    double span = full ? kTwoPi : m->end - m->start;
    // An arc past the bottom or left edge runs through angle 0, so its end is the smaller number.
    if (!full && m->end < m->start)
        span += kTwoPi;
    // On an open arc the outer items stand on both ends: five items from 60 to 300 degrees are 60
    // apart. On a full circle the division is by n, or the last item would cover the first.
    return m->start + index * span / (full ? n : n - 1);
}

// Builds the menu closed at its rest place, with its buttons hidden far outside the screen until
// the first fan places them. Returns null on bad arguments or when something cannot be made.
UiRadialMenu *UiRadialMenu_create(void *app, const UiSkin *skin, UiWidget *parent, int32_t restX, int32_t restY,
                                  int32_t openX, int32_t openY, UiWidget *centre, const UiRadialItemDesc *descs,
                                  int count)
{
    if (!skin || count < 0 || (count && !descs))
        return nullptr;
    UiRadialMenu *m = (UiRadialMenu *)Pal_Mem_calloc(1, sizeof(UiRadialMenu));
    if (!m)
        return nullptr;
    const int32_t half = centre ? centre->width / 2 : 0;
    if (UiControl_init(app, &m->head, destroyMenu, skin->tree, parent, UiRegion_createCircle(0, 0, half), restX,
                       restY)) {
        Pal_Mem_free(m);
        return nullptr;
    }
    m->skin = skin;
    m->restX = restX;
    m->restY = restY;
    m->openX = openX;
    m->openY = openY;
    m->centreX = (int64_t)restX * 65536;
    m->centreY = (int64_t)restY * 65536;
    m->radius = UI_RADIAL_RADIUS;
    m->head.hover = onHover;
    m->head.key = onKey;
    m->head.pointer = onPointer;
    m->head.node->animate = animate;
    m->head.node->animateArg = m;
    UiRadialMenu_setCentre(m, centre);
    UiRadialItem **tail = &m->items;
    for (int i = 0; i < count; i++) {
        UiRadialItem *it = (UiRadialItem *)Pal_Mem_calloc(1, sizeof(UiRadialItem));
        // An item that fails here is not in the list yet, so it is freed by itself before the menu
        // is released with the earlier ones.
        if (!it || UiButton_createFromSkin(app, skin, &it->button, m->head.node, kFarOff, kFarOff, descs[i].imageId,
                                           descs[i].label)) {
            Pal_Mem_free(it);
            UiControl *head = &m->head;
            UiControl_release(&head);
            return nullptr;
        }
        it->menu = m;
        it->enabled = descs[i].enabled;
        it->routine = descs[i].routine;
        it->arg = descs[i].arg;
        UiButton_setActivation(it->button, itemActivated, it);
        UiControl_setState(&it->button->head, UI_CONTROL_HIDDEN);
        *tail = it;
        // Appending keeps the list in the order of the descriptions, which is also the order of
        // the angles and of the key steps.
        tail = &it->next;
        m->count++;
    }
    recomputeArc(m);
    return m;
}

void UiRadialMenu_release(UiRadialMenu **pm)
{
    if (!pm || !*pm)
        return;
    UiControl *head = &(*pm)->head;
    *pm = nullptr;
    // The caller's pointer is cleared before the teardown starts.
    UiControl_release(&head);
}

void UiRadialMenu_setRoutines(UiRadialMenu *m, UiRadialRoutine open, UiRadialRoutine close, void *arg)
{
    if (m) {
        m->openRoutine = open;
        m->closeRoutine = close;
        m->routineArg = arg;
    }
}

// Takes over the widget and destroys the one before it; null changes nothing. Its width alone sets
// both the centring and the circle that takes the taps, so it is treated as round.
void UiRadialMenu_setCentre(UiRadialMenu *m, UiWidget *centre)
{
    if (!m || !centre)
        return;
    if (m->centre && m->centre != centre)
        UiWidget_destroy(m->centre);
    m->centre = centre;
    UiWidget_reparent(centre, m->head.node);
    UiWidget_setPosition(centre, m->head.node->x - centre->width / 2, m->head.node->y - centre->width / 2);
    if (m->head.region)
        UiRegion_update(m->head.region, 2, 0, 0, 0, 0, centre->width / 2);
}

void UiRadialMenu_open(UiRadialMenu *m, int open, int focusFirst)
{
    if (!m)
        return;
    // Stored before the state changes, because the tick reads it once the menu is fully open.
    m->focusFirst = focusFirst;
    if (m->head.app)
        App_setActive((AppContext *)m->head.app, open ? &m->head : nullptr);
    else
        onHover(&m->head, open, nullptr);
}

// Also true while the menu is still gliding back.
int UiRadialMenu_isOpen(const UiRadialMenu *m) { return m && m->state != UI_RADIAL_CLOSED; }

// The routine serves as an item's identity. Where two items share one, only the first can be
// found.
static UiRadialItem *byRoutine(const UiRadialMenu *m, UiRadialRoutine routine)
{
    for (UiRadialItem *it = m ? m->items : nullptr; it; it = it->next)
        if (it->routine == routine)
            return it;
    return nullptr;
}

void UiRadialMenu_setItemEnabled(UiRadialMenu *m, UiRadialRoutine routine, int enabled)
{
    UiRadialItemDesc d{};
    d.enabled = enabled;
    UiRadialMenu_changeItem(m, routine, &d, UI_RADIAL_CHANGE_ENABLED);
}

int UiRadialMenu_itemEnabled(const UiRadialMenu *m, UiRadialRoutine routine)
{
    const UiRadialItem *it = byRoutine(m, routine);
    return it && it->enabled;
}

// Changes only the fields named in which; 1 when no item has the routine. A failed picture skips
// the label, but routine, argument and enabled state are still taken over. After a new routine is
// set, the item is found by that one.
int UiRadialMenu_changeItem(UiRadialMenu *m, UiRadialRoutine routine, const UiRadialItemDesc *v, int which)
{
    UiRadialItem *it = byRoutine(m, routine);
    if (!it || !v)
        return 1;
    int rc = 0;
    if (which & UI_RADIAL_CHANGE_IMAGE)
        rc = UiButton_setImages(it->button, v->imageId);
    if (which & UI_RADIAL_CHANGE_LABEL) {
        UiButtonChange ch{};
        ch.tip = (char16_t *)v->label;
        UiButtonChange old{};
        rc = rc ? rc : UiButton_change(it->button, UI_BUTTON_CHANGE_TIP, &ch, &old);
        // The change hands back the previous label, which is freed here; it stays null when the
        // label step was skipped.
        Pal_Mem_free(old.tip);
    }
    if (which & UI_RADIAL_CHANGE_ROUTINE)
        it->routine = v->routine;
    if (which & UI_RADIAL_CHANGE_ARG)
        it->arg = v->arg;
    if (which & UI_RADIAL_CHANGE_ENABLED) {
        it->enabled = v->enabled != 0;
        // Items that are out show it at once; the labels take the enabled or the grey colours.
        if (m->state >= UI_RADIAL_FAN_OUT && m->state <= UI_RADIAL_FOLD && it->distance > 0)
            UiControl_setState(&it->button->head, it->enabled ? UI_CONTROL_NORMAL : UI_CONTROL_INACTIVE);
        UiButtonChange ch{};
        ch.defaultColours = it->enabled;
        ch.background = 0xc0c0c0;
        ch.border = 0x808080;
        ch.ink = 0x808080;
        UiButton_change(it->button, UI_BUTTON_CHANGE_COLOURS, &ch, nullptr);
    }
    return rc;
}

// Returns nonzero while something still moves. One call works on one phase, so periods left over
// when the centre arrives are not spent on the fan.
int UiRadialMenu_tick(UiRadialMenu *m, int periods)
{
    if (!m || !m->head.node)
        return 0;
    switch (m->state) {
    case UI_RADIAL_GLIDE_OUT:
    case UI_RADIAL_GLIDE_BACK:
        glide(m, periods);
        break;
    case UI_RADIAL_FAN_OUT:
    case UI_RADIAL_FOLD:
        fan(m, periods);
        break;
    default:
        break;
    }
    // Open (now or before): the first focus once. In the tick that fans the last item out too,
    // since an open menu asks for no more ticks.
    if (m->state == UI_RADIAL_OPEN && m->focusFirst) {
        m->focusFirst = 0;
        if (UiRadialItem *cur = itemAt(m, m->current))
            UiControl_setFocus(&cur->button->head, 1);
    }
    const int s = m->state;
    return s == UI_RADIAL_GLIDE_OUT || s == UI_RADIAL_FAN_OUT || s == UI_RADIAL_FOLD || s == UI_RADIAL_GLIDE_BACK;
}
