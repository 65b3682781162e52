/*
 * Shows a window onto a larger content area and moves that content by finger drag, flick, scroll
 * bar or focus keys. These paths change offsetX and offsetY, 16.16 pixel offsets that are normally
 * zero or negative, then call place to clamp and move the widgets; syncBars follows where the bars
 * did not cause the change. A drag samples its moves into ring, and the release may turn them into
 * a glide that UiScrollView_animate runs down tick by tick. Focus keys walk a graph that
 * buildGraph makes again after items have been added or removed.
 */
#include "ui_scrollview.h"
#include "ui_gesture.h"
#include "ui_scrollbar.h"
#include "ui_skin.h"
#include "app_internal.h"

#include "pal_mem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const double kMinFlick = 0.1; /* pixels per millisecond */
const double kTiny = 1.0 / 4503599627370496.0; /* 2^-52 */

// The arithmetic shift rounds down, not towards zero: an offset of -1.5 pixels becomes -2.
int32_t whole(int64_t v) { return (int32_t)(v >> 16); }

// Places the tile grid at two thirds of the offset, folded into 0 to tile - 1. With a 64 pixel
// tile, offset 30 gives 20 and offset -30 gives 64 - 20 - 1 = 43. The result is never negative,
// which is why the grid made in tile starts one tile before the view.
int backgroundPlace(int32_t o, int32_t tile)
{
    if (tile <= 0)
        return 0;
    if (o >= 0)
        return (int)((2 * (int64_t)o / 3) % tile);
    return (int)(tile - (-2 * (int64_t)o / 3) % tile - 1);
}

void syncBars(UiScrollView *v)
{
    UiScrollBar_setPosition(v->hbar, -whole(v->offsetX));
    UiScrollBar_setPosition(v->vbar, -whole(v->offsetY));
}

// Clamps the offsets (a content smaller than the view ends at the far edge) and moves the content
// and the background there.
void place(UiScrollView *v)
{
    if (v->bounded) {
        // A 300 pixel view on 1000 pixels of content with no margin holds the offset between -700
        // and 0. The lower limit is applied last, so it wins when the two cross.
        const int64_t hiX = -(int64_t)v->marginX * 65536, loX = (int64_t)(v->viewWidth - v->contentWidth) * 65536;
        const int64_t hiY = -(int64_t)v->marginY * 65536, loY = (int64_t)(v->viewHeight - v->contentHeight) * 65536;
        v->offsetX = std::max(std::min(v->offsetX, hiX), loX);
        v->offsetY = std::max(std::min(v->offsetY, hiY), loY);
    }
    UiWidget *node = v->head.node;
    if (!node)
        return;
    UiWidget_setPosition(v->background, node->x + backgroundPlace(whole(v->offsetX), v->tileWidth),
                         node->y + backgroundPlace(whole(v->offsetY), v->tileHeight));
    UiWidget_setPosition(v->content, node->x + whole(v->offsetX), node->y + whole(v->offsetY));
}

void drawTile(UiWidget *w, UiCanvas *c)
{
    const UiScrollView *v = (const UiScrollView *)w->data;
    UiSkin_drawSlot(v->skin, v->backgroundId, 0, c, w->x, w->y);
}

int tile(UiScrollView *v)
{
    if (v->backgroundId < 0)
        return 0;
    const int id = UiSkin_resolveId(v->skin, v->backgroundId);
    int w = 0, h = 0;
    UiSkin_imageSize(v->skin, id, &w, &h);
    // The sizes are the steps of the loops below, so a zero would never end them.
    if (w <= 0 || h <= 0)
        return UI_SKIN_ERR_EMPTY;
    v->backgroundId = id;
    v->tileWidth = w;
    v->tileHeight = h;
    UiWidget *bg = v->background;
    // The grid starts one tile outside the view: with a 64 pixel tile and a 100 pixel width the
    // columns are at -64, 0 and 64. Shifted by the largest 63 they still cover -1 to 190.
    for (int32_t y = -h; y < v->fullHeight; y += h)
        for (int32_t x = -w; x < v->fullWidth; x += w) {
            UiWidget *t = UiWidget_create(bg->tree, bg, bg->x + x, bg->y + y, w, h, 0);
            if (!t)
                return 1;
            t->data = v;
            t->draw = drawTile;
        }
    return 0;
}

// The bar is the source here, so syncBars is left out: it would snap the dragged thumb from the
// finger to its rounded position.
void barChanged(void *arg, int, int32_t position, int vertical)
{
    UiScrollView *v = (UiScrollView *)arg;
    if (vertical)
        v->offsetY = -(int64_t)position * 65536;
    else
        v->offsetX = -(int64_t)position * 65536;
    place(v);
}
void hbarChanged(void *arg, int code, int32_t position) { barChanged(arg, code, position, 0); }
void vbarChanged(void *arg, int code, int32_t position) { barChanged(arg, code, position, 1); }

void dropBars(UiScrollView *v)
{
    UiScrollBar_destroy(v->hbar);
    UiScrollBar_destroy(v->vbar);
    v->hbar = v->vbar = nullptr;
}

// The bars lie beside the view's node (not inside it), so the node's end cannot free them first.
int makeBars(UiScrollView *v)
{
    dropBars(v);
    // Starts again from the full size, since the bars take their thickness off below and this runs
    // again whenever the view is moved.
    v->viewWidth = v->fullWidth;
    v->viewHeight = v->fullHeight;
    if (!v->bounded || !v->head.node || !v->app)
        return 0;
    UiWidget *node = v->head.node, *parent = node->parent;
    const int th = (v->flags & UI_SCROLLVIEW_HBAR) ? UiScrollBar_thickness(v->app, 0) : 0;
    if (v->flags & UI_SCROLLVIEW_VBAR) {
        const int t = UiScrollBar_thickness(v->app, 1);
        // The bar's limits match place: minimum is the margin and the last position is content
        // less view. Raising the maximum to the margin and the page to 1 keeps UiScrollBar_create
        // from refusing the values.
        const int32_t max = std::max(v->contentHeight, v->marginY);
        if (UiScrollBar_create(v->app, &v->vbar, 1, parent, vbarChanged, v, node->x + v->fullWidth - t, node->y, t,
                               v->fullHeight, v->marginY, max, std::max(1, v->fullHeight - th), 0, 0))
            return 1;
        v->viewWidth -= t;
    }
    // The vertical bar comes first so that this one ends beside it: with both bars 6 thick, a 200
    // by 100 view gets a 194 pixel horizontal bar and a 194 by 94 visible area.
    if (v->flags & UI_SCROLLVIEW_HBAR) {
        const int32_t max = std::max(v->contentWidth, v->marginX);
        if (UiScrollBar_create(v->app, &v->hbar, 0, parent, hbarChanged, v, node->x, node->y + v->fullHeight - th,
                               v->viewWidth, th, v->marginX, max, std::max(1, v->viewWidth), 0, 0))
            return 1;
        v->viewHeight -= th;
    }
    syncBars(v);
    return 0;
}

// The focus is asked of the controls rather than stored, so sorting or removing items cannot leave
// a stale index.
int focusedIndex(const UiScrollView *v)
{
    for (int i = 0; i < v->itemCount; i++)
        if (UiControl_isFocused(v->items[i].control))
            return i;
    return -1;
}

// Sorted by y, then x; each item's nearest neighbours above and below (the smallest sideways
// distance among the nearest row).
void buildGraph(UiScrollView *v)
{
    if (v->graphValid)
        return;
    // Sorting renumbers the items: an index taken before this call may name another item
    // afterwards.
    std::stable_sort(v->items, v->items + v->itemCount, [](const UiScrollItem &a, const UiScrollItem &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    for (int i = 0; i < v->itemCount; i++) {
        UiScrollItem &it = v->items[i];
        it.above = it.below = -1;
        for (int j = 0; j < v->itemCount; j++) {
            const UiScrollItem &o = v->items[j];
            const int64_t dx = std::llabs((int64_t)o.x - it.x);
            if (o.y > it.y) {
                const UiScrollItem *b = it.below >= 0 ? &v->items[it.below] : nullptr;
                // For an item at x 10, a next row holding x 0 and x 80 gives sideways distances 10
                // and 70, so the first becomes below. Equal distances keep the earlier item.
                if (!b || o.y < b->y || (o.y == b->y && dx < std::llabs((int64_t)b->x - it.x)))
                    it.below = j;
            } else if (o.y < it.y) {
                const UiScrollItem *a = it.above >= 0 ? &v->items[it.above] : nullptr;
                if (!a || o.y > a->y || (o.y == a->y && dx < std::llabs((int64_t)a->x - it.x)))
                    it.above = j;
            }
        }
    }
    v->graphValid = 1;
}

// Bits 0x100 and 0x400 step through the sorted order, 0x200 and 0x80 follow the below and above
// links. When several are set the first test wins; -1 means there is nowhere to go.
int nextItem(const UiScrollView *v, int index, uint32_t dir)
{
    int to = -1;
    if (dir & 0x100)
        to = index + 1;
    else if (dir & 0x400)
        to = index - 1;
    else if (dir & 0x200)
        to = index >= 0 && index < v->itemCount ? v->items[index].below : -1;
    else if (dir & 0x80)
        to = index >= 0 && index < v->itemCount ? v->items[index].above : -1;
    return to >= 0 && to < v->itemCount ? to : -1;
}

// Searches in list order, so the callers run buildGraph first to get the topmost, leftmost match.
int firstVisible(const UiScrollView *v)
{
    const int32_t left = -whole(v->offsetX), top = -whole(v->offsetY);
    for (int i = 0; i < v->itemCount; i++)
        if (v->items[i].x > left && v->items[i].y > top)
            return i;
    return -1;
}

// Shifts the content so that the item lies inside the view with a margin, then clamps.
void scrollTo(UiScrollView *v, int index)
{
    const UiScrollItem &it = v->items[index];
    // The item's bounds take in what its node holds (a label or picture may reach past the node).
    int32_t b[4];
    UiControl_getBounds(it.control, b);
    const int64_t ox = whole(v->offsetX), oy = whole(v->offsetY);
    const int64_t left = it.x + ox + b[0], right = it.x + ox + b[2], top = it.y + oy + b[1], bottom = it.y + oy + b[3];
    const int m = UI_SCROLLVIEW_FOCUS_MARGIN;
    // The far edge is tested first, so an item that crosses both margins is aligned by its right
    // or bottom edge. With a view width of 300 and right at 320, the shift is 288 - 320 = -32
    // pixels.
    if (right > v->viewWidth - m)
        v->offsetX += (int64_t)(v->viewWidth - m - right) * 65536;
    else if (left < m)
        v->offsetX += (int64_t)(m - left) * 65536;
    if (bottom > v->viewHeight - m)
        v->offsetY += (int64_t)(v->viewHeight - m - bottom) * 65536;
    else if (top < m)
        v->offsetY += (int64_t)(m - top) * 65536;
    place(v);
    syncBars(v);
}

void moveFocus(UiScrollView *v, int from, int to)
{
    scrollTo(v, to);
    if (from >= 0)
        UiControl_setFocus(v->items[from].control, 0);
    UiControl_setFocus(v->items[to].control, 1);
}

// Keys are refused while a drag or glide runs, because both move the content on their own. The
// cast from UiControl to UiScrollView here and in the other handlers needs head to stay the first
// member.
int onKey(UiControl *c, uint32_t flags)
{
    UiScrollView *v = (UiScrollView *)c;
    if (!(flags & 0x20) || v->ring || v->speed != 0)
        return 0;
    int f = focusedIndex(v);
    if ((flags & 0x40) && f >= 0)
        UiControl_deliverKey(v->items[f].control, flags);
    if (flags & 0x40000)
        flags |= 0x100;
    if (flags & 0x80000)
        flags |= 0x400;
    if (!(flags & (0x80 | 0x100 | 0x200 | 0x400 | 0x8000 | 0x10000)))
        return 0;
    buildGraph(v);
    f = focusedIndex(v); /* the sort may have moved it */
    int to = -1;
    if (f < 0) {
        to = firstVisible(v);
    } else if (flags & (0x8000 | 0x10000)) {
        const uint32_t dir = (flags & 0x8000) ? 0x200 : 0x80;
        // Moves up to four rows for one key. to keeps the last row reached, so with two rows left
        // the focus moves two.
        for (int i = 0, at = f; i < 4; i++) {
            at = nextItem(v, at, dir);
            if (at < 0)
                break;
            to = at;
        }
        if (to < 0)
            to = f;
    } else {
        to = nextItem(v, f, flags);
        if (to < 0) {
            const int dir = (flags & 0x100) ? UI_EDGE_RIGHT : (flags & 0x400) ? UI_EDGE_LEFT
                                                            : (flags & 0x200) ? UI_EDGE_DOWN : UI_EDGE_UP;
            // Nothing lies that way: the edge routine may take the focus over by returning
            // non-zero, and the item then gives it up. Otherwise it stays.
            if (v->edge && v->edge(v->edgeArg, dir))
                UiControl_setFocus(v->items[f].control, 0);
            return 1;
        }
    }
    if (to >= 0 && to != f)
        moveFocus(v, f, to);
    return 1;
}

// Losing the focus takes it from the item too. Gaining it picks the first visible item, unless an
// item is focused already.
void onFocus(UiControl *c, int focused)
{
    UiScrollView *v = (UiScrollView *)c;
    const int f = focusedIndex(v);
    if (!focused) {
        if (f >= 0)
            UiControl_setFocus(v->items[f].control, 0);
        return;
    }
    if (f >= 0)
        return;
    buildGraph(v);
    const int to = firstVisible(v);
    if (to >= 0)
        moveFocus(v, -1, to);
}

int kineticOn(const UiScrollView *v)
{
    return v->app && v->app->settings && (v->app->settings->userFlags & 0x200);
}

int onPointer(UiControl *c, int kind, int32_t x, int32_t y, int, int, int notFirst)
{
    UiScrollView *v = (UiScrollView *)c;
    if (notFirst)
        return 0;
    const uint32_t now = App_now();
    // The event is relative to the node while the bars were laid out in absolute coordinates.
    const int32_t ax = x + (c->node ? c->node->x : 0), ay = y + (c->node ? c->node->y : 0);
    // A press on a bar drags its thumb until the release.
    if (kind == UI_POINTER_PRESS) {
        v->barDragging = UiScrollBar_pointer(v->vbar, 1, ax, ay) ? 2 : UiScrollBar_pointer(v->hbar, 1, ax, ay) ? 1 : 0;
        if (v->barDragging)
            return 1;
    } else if (v->barDragging && (kind == UI_POINTER_MOVE || kind == UI_POINTER_RELEASE)) {
        UiScrollBar_pointer(v->barDragging == 2 ? v->vbar : v->hbar, kind == UI_POINTER_RELEASE ? 3 : 2, ax, ay);
        if (kind == UI_POINTER_RELEASE)
            v->barDragging = 0;
        return 1;
    }
    if (!(v->flags & UI_SCROLLVIEW_DRAG))
        return 0;
    if (kind == UI_POINTER_PRESS) {
        // A touch stops a running glide and starts a fresh sample ring; the ring also marks that a
        // drag is on, which the move, release and key handling test.
        v->speed = 0;
        UiSampleRing_destroy(v->ring);
        v->ring = nullptr;
        UiSampleRing_create(&v->ring);
        v->pressX = x;
        v->pressY = y;
        v->pressOffsetX = v->offsetX;
        v->pressOffsetY = v->offsetY;
        const int f = focusedIndex(v);
        if (f >= 0)
            UiControl_setFocus(v->items[f].control, 0);
        if (v->dragStart)
            v->dragStart(v->dragStartArg, 0);
    } else if (kind == UI_POINTER_MOVE && v->ring) {
        // Measured from the press, not added up move by move, so clamping at an edge loses
        // nothing: the content starts back once the finger returns to where it met the edge.
        v->offsetX = v->pressOffsetX + ((int64_t)(x - v->pressX) * 65536);
        v->offsetY = v->pressOffsetY + ((int64_t)(y - v->pressY) * 65536);
        UiSampleRing_add(v->ring, x, y, now - v->lastMs);
        place(v);
        syncBars(v);
    } else if (kind == UI_POINTER_RELEASE && v->ring) {
        double dx = 0, dy = 0, speed = 0;
        UiSampleRing_flick(v->ring, &dx, &dy, &speed);
        UiSampleRing_destroy(v->ring);
        v->ring = nullptr;
        if (kineticOn(v) && speed - kMinFlick > kTiny) {
            v->dirX = (int32_t)(dx * 65536);
            v->dirY = (int32_t)(dy * 65536);
            v->speed = (int64_t)(speed * 65536);
            // One twentieth of the starting speed is lost per 40 ms, so a glide lasts about 800 ms
            // whatever its speed: 1 pixel per ms is 65536, and 65536 / 3276 is about 20 steps.
            v->deceleration = (int64_t)(speed * 0.05 * 65536);
        }
    }
    v->lastMs = now;
    return 1;
}

int animateView(void *arg, int, uint32_t ms) { return UiScrollView_animate((UiScrollView *)arg, ms); }

int onStateChange(UiControl *c, int state)
{
    UiScrollView *v = (UiScrollView *)c;
    UiScrollBar_setState(v->hbar, state);
    UiScrollBar_setState(v->vbar, state);
    return 0;
}

// An item's control ended (by its owner, or with the content): it leaves the list, so the focus
// and key walks never reach it.
void itemGone(void *arg, UiWidget *w)
{
    UiScrollView *v = (UiScrollView *)arg;
    for (int i = 0; i < v->itemCount; i++)
        if (v->items[i].control && v->items[i].control->node == w) {
            // Closes the gap and keeps the order; the above and below indexes may now name the
            // wrong items, hence the graph is marked for rebuilding.
            memmove(&v->items[i], &v->items[i + 1], sizeof(UiScrollItem) * (size_t)(v->itemCount - i - 1));
            v->itemCount--;
            v->graphValid = 0;
            return;
        }
}

// The node has gone with the content and every item whose node was handed to it; items moved
// elsewhere since are no longer watched.
void destroyView(UiControl *c)
{
    UiScrollView *v = (UiScrollView *)c;
    // A surviving item would otherwise call itemGone on a view that has been freed.
    for (int i = 0; i < v->itemCount; i++)
        if (v->items[i].control && v->items[i].control->node)
            UiWidget_removeDestroyCallback(v->items[i].control->node, itemGone);
    dropBars(v);
    UiSampleRing_destroy(v->ring);
    Pal_Mem_free(v->items);
    Pal_Mem_free(v);
}

} // namespace

UiScrollView *UiScrollView_create(AppContext *app, const UiSkin *skin, UiWidget *parent, const UiScrollViewParams *p)
{
    if (!p || !skin || p->viewWidth <= 0 || p->viewHeight <= 0)
        return nullptr;
    UiScrollView *v = (UiScrollView *)Pal_Mem_calloc(1, sizeof(UiScrollView));
    if (!v)
        return nullptr;
    // If this fails the record is freed by hand; once it has succeeded, failures go through
    // UiControl_release, which ends in destroyView.
    if (UiControl_init(app, &v->head, destroyView, skin->tree, parent, nullptr, p->x, p->y)) {
        Pal_Mem_free(v);
        return nullptr;
    }
    UiControl *head = &v->head;
    UiWidget *node = v->head.node;
    v->app = app;
    v->skin = skin;
    v->head.focus = onFocus;
    v->head.pointer = onPointer;
    v->head.key = onKey;
    v->head.stateChange = onStateChange;
    node->animate = animateView;
    node->animateArg = v;
    // The node covers the view: it takes the presses inside it (the items above it take theirs)
    // and its children are drawn only there.
    node->width = p->viewWidth;
    node->height = p->viewHeight;
    node->flags |= UI_WIDGET_CLIP;
    node->hit = [](UiWidget *, int, int) { return 1; };
    v->flags = p->flags;
    v->bounded = p->bounded;
    v->marginX = p->marginX;
    v->marginY = p->marginY;
    v->contentWidth = p->contentWidth;
    v->contentHeight = p->contentHeight;
    v->fullWidth = v->viewWidth = p->viewWidth;
    v->fullHeight = v->viewHeight = p->viewHeight;
    v->backgroundId = p->backgroundId;
    v->background = UiWidget_create(skin->tree, node, p->x, p->y, 0, 0, 0);
    v->content = UiWidget_create(skin->tree, node, p->x, p->y, p->contentWidth, p->contentHeight, 0);
    if (!v->background || !v->content || makeBars(v) || tile(v)) {
        UiControl_release(&head);
        return nullptr;
    }
    v->offsetX = (int64_t)p->offsetX * 65536;
    v->offsetY = (int64_t)p->offsetY * 65536;
    place(v);
    syncBars(v);
    return v;
}

void UiScrollView_release(UiScrollView **v)
{
    if (!v || !*v)
        return;
    // The caller's pointer is cleared before the teardown, so routines run during it find null
    // rather than a dying view.
    UiControl *c = &(*v)->head;
    *v = nullptr;
    UiControl_release(&c);
}

int UiScrollView_addItem(UiScrollView *v, UiControl *item, int32_t x, int32_t y)
{
    if (!v || !item || !item->node)
        return APP_ERR_NULL;
    if (v->itemCount == v->itemRoom) {
        UiScrollItem *grown =
            (UiScrollItem *)Pal_Mem_realloc(v->items, sizeof(UiScrollItem) * (size_t)(v->itemRoom + 64));
        if (!grown)
            return 1;
        v->items = grown;
        v->itemRoom += 64;
    }
    // Registered before the item is listed, so a failure leaves the list as it was.
    if (UiWidget_addDestroyCallback(item->node, itemGone, v))
        return 1;
    v->items[v->itemCount++] = UiScrollItem{item, -1, -1, x, y};
    UiWidget_reparent(item->node, v->content);
    UiWidget_setPosition(item->node, v->content->x + x, v->content->y + y);
    item->x = x;
    item->y = y;
    v->graphValid = 0;
    return 0;
}

void UiScrollView_addWidget(UiScrollView *v, UiWidget *w, int32_t x, int32_t y)
{
    if (!v || !w)
        return;
    UiWidget_reparent(w, v->content);
    UiWidget_setPosition(w, v->content->x + x, v->content->y + y);
}

UiControl *UiScrollView_focusedItem(const UiScrollView *v)
{
    const int f = v ? focusedIndex(v) : -1;
    return f >= 0 ? v->items[f].control : nullptr;
}

void UiScrollView_setDragStart(UiScrollView *v, void (*routine)(void *, int), void *arg)
{
    if (!v)
        return;
    v->dragStart = routine;
    v->dragStartArg = arg;
}

void UiScrollView_setEdge(UiScrollView *v, int (*routine)(void *, int), void *arg)
{
    if (!v)
        return;
    v->edge = routine;
    v->edgeArg = arg;
}

void UiScrollView_set(UiScrollView *v, int which, const UiScrollViewParams *p)
{
    if (!v || !p)
        return;
    if (which & 1) {
        v->head.x = p->x;
        v->head.y = p->y;
        UiWidget_setPosition(v->head.node, p->x, p->y);
        // The bars lie outside the node and keep absolute places, so a move means making them
        // again.
        makeBars(v);
    }
    if (which & 2) {
        v->offsetX = (int64_t)p->offsetX * 65536;
        v->offsetY = (int64_t)p->offsetY * 65536;
    }
    place(v);
    syncBars(v);
}

void UiScrollView_getOffset(const UiScrollView *v, int32_t *x, int32_t *y)
{
    *x = v ? whole(v->offsetX) : 0;
    *y = v ? whole(v->offsetY) : 0;
}

int UiScrollView_animate(UiScrollView *v, uint32_t ms)
{
    if (!v)
        return 0;
    if (v->speed != 0) {
        // Direction times speed is pixels per ms in 16.16: direction 1.0 at speed 65536 over 40 ms
        // moves 40 pixels. The step uses the speed from before this tick's slowing.
        v->offsetX += ((int64_t)v->dirX * v->speed >> 16) * ms;
        v->offsetY += ((int64_t)v->dirY * v->speed >> 16) * ms;
        const int64_t d = (int64_t)ms * v->deceleration / 40;
        v->speed = v->speed > 0 ? std::max<int64_t>(0, v->speed - d) : std::min<int64_t>(0, v->speed + d);
        place(v);
    }
    syncBars(v);
    return v->speed != 0;
}
