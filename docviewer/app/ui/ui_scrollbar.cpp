/*
 * Lays out a track with a proportional thumb and optional end arrows, and turns positions into
 * thumb places and pointer movement back into positions. UiScrollBar_create fixes the geometry
 * once; after that the record's position and thumbStart are the state that the pointer, arrow and
 * set calls change. placeThumb maps position to pixels and UiScrollBar_pointer holds the inverse,
 * so a change to one needs the same change in the other. User input reaches the owner through
 * notify, while UiScrollBar_setPosition stays silent, which lets an owner move the bar from its
 * own scrolling without being called back.
 */
#include "ui_scrollbar.h"
#include "ui_widget.h"
#include "app_internal.h"

#include "pal_mem.h"

namespace {

// Mid greys: the bar lies over the page's right edge, and nothing of it reads as the page's ink.
enum { TRACK_RGB = 0xd8d8d8, THUMB_RGB = 0x808080, CAP_RGB = 0x707070, ARROW_RGB = 0xa0a0a0 };

int32_t trackLength(const UiScrollBar *b) { return b->vertical ? b->height : b->width; }
// The greatest thumbStart: the thumb keeps one pixel free at both ends of the track, so its start
// runs from 1 to this value. A 100 pixel track with a 24 pixel thumb gives 75.
int32_t travel(const UiScrollBar *b) { return trackLength(b) - b->thumbLength - 1; }
int32_t lastPosition(const UiScrollBar *b) { return b->maximum - b->page; }

// Takes 64 bits so callers can pass sums that leave the 32-bit range. The lower bound is applied
// last: when the page exceeds the range, lastPosition lies below minimum and minimum wins.
int32_t clampPosition(const UiScrollBar *b, int64_t p)
{
    if (p > lastPosition(b))
        p = lastPosition(b);
    if (p < b->minimum)
        p = b->minimum;
    return (int32_t)p;
}

void placeThumb(UiScrollBar *b)
{
    if (b->noThumb)
        return;
    const int64_t range = (int64_t)lastPosition(b) - b->minimum;
    const int64_t room = travel(b) - 1;
    // With a travel of 75 and positions 0 to 150, position 75 gives 1 + 75 * 74 / 150 = 38, and
    // position 150 gives 75, the last place.
    b->thumbStart = 1 + (range > 0 ? (int32_t)(((int64_t)b->position - b->minimum) * room / range) : 0);
    if (b->thumb) {
        // The old rectangle is marked before the move and the new one after it, otherwise the
        // thumb's former place would stay on screen.
        UiTree_invalidate(b->thumb->tree, b->thumb->x, b->thumb->y, b->thumb->width, b->thumb->height);
        if (b->vertical)
            b->thumb->y = b->trackY + b->thumbStart;
        else
            b->thumb->x = b->trackX + b->thumbStart;
        UiTree_invalidate(b->thumb->tree, b->thumb->x, b->thumb->y, b->thumb->width, b->thumb->height);
    }
}

void drawTrack(UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, TRACK_RGB); }

void drawThumb(UiWidget *w, UiCanvas *c)
{
    const UiScrollBar *b = (const UiScrollBar *)w->data;
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, THUMB_RGB);
    // The two caps at the thumb's ends.
    if (b->vertical) {
        UiCanvas_fill(c, w->x, w->y, w->width, UI_SCROLL_CAP, CAP_RGB);
        UiCanvas_fill(c, w->x, w->y + w->height - UI_SCROLL_CAP, w->width, UI_SCROLL_CAP, CAP_RGB);
    } else {
        UiCanvas_fill(c, w->x, w->y, UI_SCROLL_CAP, w->height, CAP_RGB);
        UiCanvas_fill(c, w->x + w->width - UI_SCROLL_CAP, w->y, UI_SCROLL_CAP, w->height, CAP_RGB);
    }
}

void drawArrow(UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, ARROW_RGB); }

void notify(UiScrollBar *b, int code)
{
    if (b->change)
        b->change(b->arg, code, b->position);
}

} // namespace

int UiScrollBar_thickness(AppContext *, int) { return UI_SCROLL_THICKNESS; }

int UiScrollBar_create(AppContext *app, UiScrollBar **out, int vertical, UiWidget *parent, UiScrollBar_ChangeFn change,
                       void *arg, int32_t x, int32_t y, int32_t width, int32_t height, int32_t minimum, int32_t maximum,
                       int32_t page, int32_t position, int32_t step)
{
    if (out)
        *out = nullptr;
    if (!app || !out)
        return APP_ERR_NULL;
    if (width <= 2 || height <= 2 || minimum > maximum || page <= 0)
        return APP_ERR_KIND;
    UiScrollBar *b = (UiScrollBar *)Pal_Mem_calloc(1, sizeof(UiScrollBar));
    if (!b)
        return 1;
    b->vertical = vertical != 0;
    b->change = change;
    b->arg = arg;
    b->minimum = minimum;
    b->maximum = maximum;
    b->page = page;
    b->step = step;
    b->trackX = x;
    b->trackY = y;
    b->width = width;
    b->height = height;
    // The arrow buttons (square, the bar's thickness long) take the ends of the track.
    const int32_t arrow = step > 0 ? (vertical ? width : height) : 0;
    if (arrow) {
        if (vertical) {
            b->trackY += arrow;
            b->height -= 2 * arrow;
        } else {
            b->trackX += arrow;
            b->width -= 2 * arrow;
        }
    }
    b->position = minimum;
    b->position = clampPosition(b, position);
    const int64_t range = (int64_t)maximum - minimum;
    // The thumb takes the page's share of the track less its two free pixels: page 50 of a range
    // of 200 on a 100 pixel track is 50 * 98 / 200 = 24. Shares below the least length are raised
    // to it.
    if (page < range && trackLength(b) > 2) {
        int64_t length = (int64_t)page * (trackLength(b) - 2) / range;
        const int32_t least = UI_SCROLL_MIN_THUMB > 2 * UI_SCROLL_CAP ? UI_SCROLL_MIN_THUMB : 2 * UI_SCROLL_CAP;
        b->thumbLength = (int32_t)(length < least ? least : length);
        // A track too short for the least thumb has no room to move one.
        b->noThumb = b->thumbLength > trackLength(b) - 3;
    } else {
        b->noThumb = 1;
    }
    if (b->noThumb)
        b->thumbLength = 0;
    // Without a tree the bar still keeps its position and reports changes; it just has no widgets.
    UiTree *tree = app->uiTree;
    if (tree) {
        b->track = UiWidget_create(tree, parent, b->trackX, b->trackY, b->width, b->height, 0);
        if (b->track)
            b->track->draw = drawTrack;
        if (!b->noThumb) {
            b->thumb = vertical ? UiWidget_create(tree, b->track, b->trackX, b->trackY, b->width, b->thumbLength, 0)
                                : UiWidget_create(tree, b->track, b->trackX, b->trackY, b->thumbLength, b->height, 0);
            if (b->thumb) {
                b->thumb->draw = drawThumb;
                // drawThumb reads the direction from the record, which therefore has to outlive
                // the widget.
                b->thumb->data = b;
            }
        }
        for (int i = 0; arrow && i < 2; i++) {
            const int32_t ax = vertical ? x : (i ? x + width - arrow : x);
            const int32_t ay = vertical ? (i ? y + height - arrow : y) : y;
            b->arrows[i] = UiWidget_create(tree, parent, ax, ay, vertical ? width : arrow, vertical ? arrow : height, 0);
            if (b->arrows[i])
                b->arrows[i]->draw = drawArrow;
        }
        if (!b->track || (!b->noThumb && !b->thumb) || (arrow && (!b->arrows[0] || !b->arrows[1]))) {
            UiScrollBar_destroy(b);
            return 1;
        }
    }
    placeThumb(b);
    *out = b;
    return 0;
}

void UiScrollBar_destroy(UiScrollBar *b)
{
    if (!b)
        return;
    for (UiWidget *a : b->arrows)
        UiWidget_destroy(a);
    UiWidget_destroy(b->track); /* the thumb with it */
    Pal_Mem_free(b);
}

void UiScrollBar_setPosition(UiScrollBar *b, int32_t position)
{
    if (!b)
        return;
    b->position = clampPosition(b, position);
    placeThumb(b);
}

// A bar without a thumb answers 0 even when its minimum is not 0.
int32_t UiScrollBar_getPosition(const UiScrollBar *b) { return b && !b->noThumb ? b->position : 0; }

void UiScrollBar_setState(UiScrollBar *b, int state)
{
    if (!b)
        return;
    b->state = state;
    UiWidget_setVisible(b->track, state != UI_SCROLL_HIDDEN);
    for (UiWidget *a : b->arrows)
        UiWidget_setVisible(a, state != UI_SCROLL_HIDDEN);
}

int UiScrollBar_pointer(UiScrollBar *b, int phase, int32_t x, int32_t y)
{
    // An inactive bar stays on screen but takes no presses; setState hides the widgets only in the
    // hidden state.
    if (!b || b->noThumb || b->state != UI_SCROLL_NORMAL)
        return 0;
    const int32_t along = b->vertical ? y - b->trackY : x - b->trackX;
    if (phase == 1) {
        const int32_t across = b->vertical ? x - b->trackX : y - b->trackY;
        const int32_t thick = b->vertical ? b->width : b->height;
        if (along < 0 || along >= trackLength(b) || across < 0 || across >= thick)
            return 0;
        // A press inside the thumb keeps its grip; elsewhere the thumb's middle comes to the point.
        b->grab = along > b->thumbStart && along < b->thumbStart + b->thumbLength ? along - b->thumbStart
                                                                                  : b->thumbLength / 2;
        b->dragging = 1;
        // A press alone leaves the position as it is; the first move event applies the grip.
        notify(b, UI_SCROLL_BEGIN);
        return 1;
    }
    if (!b->dragging)
        return 0;
    if (phase == 3) {
        b->dragging = 0;
        notify(b, UI_SCROLL_END);
        return 1;
    }
    int32_t f = along - b->grab;
    const int32_t t = travel(b);
    if (f > t)
        f = t;
    if (f < 1)
        f = 1;
    const int64_t range = (int64_t)lastPosition(b) - b->minimum;
    // The inverse of placeThumb: f 38 of a travel of 75 over a range of 150 gives 37 * 150 / 74 =
    // 75.
    b->position = clampPosition(b, b->minimum + (t > 1 ? ((int64_t)f - 1) * range / (t - 1) : 0));
    b->thumbStart = f;
    // Rounding can lose pixels: with travel 75 and range 10, f 40 gives position 5, which
    // placeThumb puts at 38.
    placeThumb(b);
    b->thumbStart = f; /* the thumb stays under the finger, not at its rounded position */
    if (b->thumb) {
        if (b->vertical)
            b->thumb->y = b->trackY + f;
        else
            b->thumb->x = b->trackX + f;
    }
    notify(b, UI_SCROLL_CHANGED);
    return 1;
}

void UiScrollBar_arrow(UiScrollBar *b, int which)
{
    if (!b || b->step <= 0)
        return;
    // The owner hears the same begin, changed and end sequence as for a drag; changed is sent even
    // when the clamp left the position where it was.
    notify(b, UI_SCROLL_BEGIN);
    UiScrollBar_setPosition(b, (int32_t)((int64_t)b->position + (which ? b->step : -b->step)));
    notify(b, UI_SCROLL_CHANGED);
    notify(b, UI_SCROLL_END);
}
