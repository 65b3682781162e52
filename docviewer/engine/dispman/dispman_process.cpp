// The display updater's work: what each queued request does to a display, and the high-quality
// pass that repaints the queued areas once nothing else waits.
#include "dispman_internal.h"
#include "edr_node.h"
#include "edr_view.h"
#include "pal_mem.h"

#include <cstring>

namespace {

enum { VIEW_BOUNDS_MISSING = -1 };

void unionDirty(Dispman_Display *d, const Rect *r)
{
    if (Rect_isEmpty(r))
        return;
    if (Rect_isEmpty(&d->dirty))
        d->dirty = *r;
    else
        Rect_union(&d->dirty, r);
}

Dispman_Request redraw(Dispman_Display *d, const Rect *area, intptr_t word1, intptr_t word2)
{
    Dispman_Request q = {};
    q.w[0] = DISPMAN_KIND_REDRAW;
    q.w[1] = word1;
    q.w[2] = word2;
    q.w[3] = 1;
    q.w[8] = (intptr_t)d;
    q.w[9] = area->x0;
    q.w[10] = area->y0;
    q.w[11] = area->x1;
    q.w[12] = area->y1;
    return q;
}

void queueFront(Dispman *dm, Dispman_Display *d, const Rect *area, intptr_t word1, intptr_t word2)
{
    if (Rect_isEmpty(area))
        return;
    Dispman_Request q = redraw(d, area, word1, word2);
    Dispman_Queue_insertFront(&dm->queue, &q);
}

void setHqPending(Dispman *dm, Dispman_Display *d)
{
    // No high-quality work runs during a gesture; it waits in the saved flag.
    if (d->panning || d->fastZoom)
        dm->savedHqPending = 1;
    else
        dm->hqPending = 1;
}

int addHqEntry(Dispman_Display *d, Edr_Doc *doc, intptr_t v1, intptr_t v2, const Rect *area, int report)
{
    if (d->hqCount == d->hqCapacity) {
        uint32_t capacity = d->hqCapacity + DISPMAN_HQ_INITIAL / 2;
        auto *grown = (Dispman_HqEntry *)Pal_Mem_realloc(d->hq, capacity * sizeof(Dispman_HqEntry));
        if (!grown)
            return EDR_NO_MEMORY;
        d->hq = grown;
        d->hqCapacity = capacity;
    }
    d->hq[d->hqCount++] = Dispman_HqEntry{doc, v1, v2, *area, report};
    return EDR_OK;
}

bool contains(const Rect *outer, const Rect *inner)
{
    return outer->x0 <= inner->x0 && outer->y0 <= inner->y0 && outer->x1 >= inner->x1 && outer->y1 >= inner->y1;
}

// Entries of one frame where one area holds the other keep the larger, with the earlier's flag.
void mergeHq(Dispman_Display *d)
{
    for (uint32_t i = 0; i < d->hqCount; i++) {
        for (uint32_t j = i + 1; j < d->hqCount;) {
            Dispman_HqEntry *a = &d->hq[i], *b = &d->hq[j];
            if (a->doc == b->doc && a->view1 == b->view1 && a->view2 == b->view2 &&
                (contains(&a->area, &b->area) || contains(&b->area, &a->area))) {
                if (!contains(&a->area, &b->area))
                    a->area = b->area;
                memmove(&d->hq[j], &d->hq[j + 1], (d->hqCount - j - 1) * sizeof(Dispman_HqEntry));
                d->hqCount--;
            } else {
                j++;
            }
        }
    }
}

bool isCurrentFrame(const Dispman_Display *d, Edr_Doc *doc, intptr_t v1, intptr_t v2)
{
    return d->frame.node && d->frame.doc == doc && d->frame.view1 == v1 && d->frame.view2 == v2;
}

void storeFrame(Dispman_Display *d)
{
    if (!d->frame.node)
        return;
    Edr_writeLockUninterruptible(d->doc);
    d->frame.node->u.frame.placement[0] = d->frame.scale;
    d->frame.node->u.frame.placement[1] = d->frame.panX;
    d->frame.node->u.frame.placement[2] = d->frame.panY;
    Edr_writeUnlock(d->doc);
}

intptr_t scrollMode(const Dispman_Display *d)
{
    return d->frame.doc ? Edr_View_getValue(d->frame.doc, (void *)d->frame.view1, d->frame.view2) : 0;
}

// How far the display's top may stand from its view's origin (view pixels), and how far the pan
// may grow (screen pixels), before the origin is moved along: well inside the 16.16 range, so that
// no coordinate near the screen wraps however long the page.
enum { ORIGIN_SLACK = 4096, PAN_REACH = 30000 };

int32_t saturated(int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// Moves the view's origin by dy (view units) as far as layout lets it, and the pan with it, so
// that the screen shows the same; areas kept in the view's coordinates move too. Gives the move
// made (view units), 0 when the origin stayed.
int32_t moveOrigin(Dispman *dm, Dispman_Display *d, int64_t dy)
{
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    if (!ops.moveOrigin || !d->frame.node || !d->frame.doc || dy == 0)
        return 0;
    int32_t moved = saturated(dy);
    // A tap on the application's thread reads the pan and the origin apart: the count, odd while
    // they disagree, tells it to read both again.
    Dispman_countOriginMove(d);
    if (ops.moveOrigin(ops.data, d->frame.doc, d->frame.view1, d->frame.view2, &moved) || moved == 0) {
        Dispman_countOriginMove(d);
        return 0;
    }
    d->frame.panY = saturated((int64_t)d->frame.panY + (int64_t)moved * d->frame.scale / 65536);
    for (uint32_t i = 0; i < d->hqCount; i++) {
        Dispman_HqEntry &e = d->hq[i];
        if (isCurrentFrame(d, e.doc, e.view1, e.view2)) {
            e.area.y0 = saturated((int64_t)e.area.y0 - moved);
            e.area.y1 = saturated((int64_t)e.area.y1 - moved);
        }
    }
    Dispman_frameScreenRect(dm, d, &d->frame, &d->frameRect);
    storeFrame(d);
    Dispman_countOriginMove(d);
    return moved;
}

// Keeps the display's top near its view's origin (see ORIGIN_SLACK).
void keepNearOrigin(Dispman *dm, Dispman_Display *d)
{
    if (d->frame.scale <= 0)
        return;
    const int64_t res = Dispman_resolution(d->screen);
    const int64_t top = -(int64_t)d->frame.panY * 65536 / d->frame.scale; /* view units */
    const int64_t panPixels = (int64_t)d->frame.panY / res;
    if (top > -(int64_t)ORIGIN_SLACK * 65536 && top < (int64_t)ORIGIN_SLACK * 65536 && panPixels > -ORIGIN_SLACK &&
        panPixels < ORIGIN_SLACK)
        return;
    moveOrigin(dm, d, top);
}

// The origin back at the page's top, so that positions given whole count from there. The pan
// saturates on the way far up a long page, so the moves are counted, not the pan.
bool resetOrigin(Dispman *dm, Dispman_Display *d)
{
    bool moved = false;
    for (int i = 0; i < 1024; i++) {
        if (moveOrigin(dm, d, INT32_MIN) == 0)
            break;
        moved = true;
    }
    return moved;
}

// The correction that keeps a page edge at least b pixels inside the opposite display edge.
void borderCorrection(const Rect *moved, const Rect *vis, int32_t b, int32_t *cx, int32_t *cy)
{
    *cx = *cy = 0;
    if (b <= 0)
        return;
    if (moved->x1 < vis->x0 + b) /* flag 2 */
        *cx = vis->x0 + b - moved->x1;
    else if (moved->x0 > vis->x1 - b) /* flag 4 */
        *cx = vis->x1 - b - moved->x0;
    if (moved->y1 < vis->y0 + b) /* flag 8 */
        *cy = vis->y0 + b - moved->y1;
    else if (moved->y0 > vis->y1 - b) /* flag 16 */
        *cy = vis->y1 - b - moved->y0;
}

// Along one axis: content smaller than the content area stays inside it; larger content never
// opens a gap at an edge (the delta only shrinks towards 0).
int32_t clampAxis(int32_t lo, int32_t hi, int32_t clo, int32_t chi, int32_t delta)
{
    // In 64 bits: a pan may ask for any distance.
    const int64_t mlo = (int64_t)lo + delta, mhi = (int64_t)hi + delta;
    int64_t moved = delta;
    if ((int64_t)hi - lo < (int64_t)chi - clo) {
        if (mlo < clo)
            moved += clo - mlo;
        else if (mhi > chi)
            moved -= mhi - chi;
        return saturated(moved);
    }
    if (delta > 0 && mlo > clo) {
        int64_t d = delta - (mlo - clo);
        return d < 0 ? 0 : saturated(d);
    }
    if (delta < 0 && mhi < chi) {
        int64_t d = delta + (chi - mhi);
        return d > 0 ? 0 : saturated(d);
    }
    return delta;
}

void correctPan(Dispman *dm, Dispman_Display *d, int32_t *dx, int32_t *dy)
{
    const Rect f = d->frameRect;
    if (Rect_isEmpty(&f) || scrollMode(d) == 3)
        return;
    *dx = clampAxis(f.x0, f.x1, d->content.x0, d->content.x1, *dx);
    *dy = clampAxis(f.y0, f.y1, d->content.y0, d->content.y1, *dy);
    Rect moved = {saturated((int64_t)f.x0 + *dx), saturated((int64_t)f.y0 + *dy), saturated((int64_t)f.x1 + *dx),
                  saturated((int64_t)f.y1 + *dy)};
    int32_t cx, cy;
    borderCorrection(&moved, &d->visible, (int32_t)dm->borderWidth, &cx, &cy);
    *dx = saturated((int64_t)*dx + cx);
    *dy = saturated((int64_t)*dy + cy);
}

// Moves the pixels of src by (dx, dy) inside the bitmap; src and its destination lie inside it.
void movePixels(Bitmap *b, const Rect *dst, int32_t dx, int32_t dy)
{
    const size_t bpp = Bitmap_strideFor(1, b->format) >= 4 && b->format >= 5 ? 4 : (b->format == 0 ? 1 : 2);
    const size_t bytes = size_t(dst->x1 - dst->x0) * bpp;
    if (dy > 0) {
        for (int32_t y = dst->y1 - 1; y >= dst->y0; y--)
            memmove(b->pixels + size_t(y) * b->stride + size_t(dst->x0) * bpp,
                    b->pixels + size_t(y - dy) * b->stride + size_t(dst->x0 - dx) * bpp, bytes);
    } else {
        for (int32_t y = dst->y0; y < dst->y1; y++)
            memmove(b->pixels + size_t(y) * b->stride + size_t(dst->x0) * bpp,
                    b->pixels + size_t(y - dy) * b->stride + size_t(dst->x0 - dx) * bpp, bytes);
    }
}

Rect clipped(const Rect *r, const Rect *to)
{
    Rect c = *r;
    Rect_intersect(&c, to);
    if (Rect_isEmpty(&c))
        c = Rect{0, 0, 0, 0};
    return c;
}

// The high-quality areas kept in screen pixels follow the pixels a pan moved (to moved, by dx, dy):
// an area drawn quickly and then scrolled is owed its full drawing where it now shows, and also
// where it was, since what was owed there (the background around the frame, say) may not have
// moved. Areas of a frame's view are kept in the view's coordinates and need no moving.
void moveOwedAreas(Dispman_Display *d, const Rect *moved, int32_t dx, int32_t dy)
{
    for (uint32_t i = 0; i < d->hqCount; i++) {
        Dispman_HqEntry &e = d->hq[i];
        if (e.doc != d->doc || Rect_isEmpty(&e.area))
            continue;
        const Rect shifted = {saturated((int64_t)e.area.x0 + dx), saturated((int64_t)e.area.y0 + dy),
                              saturated((int64_t)e.area.x1 + dx), saturated((int64_t)e.area.y1 + dy)};
        const Rect now = clipped(&shifted, moved);
        if (!Rect_isEmpty(&now))
            Rect_union(&e.area, &now); /* one area covering both: the list does not grow */
    }
    // A drag adds a band for every step: the bands grown over one another become one.
    mergeHq(d);
}

void endPanGesture(Dispman *dm, Dispman_Display *d)
{
    Rect area = clipped(&d->frameRect, &d->visible);
    if (!d->panning)
        return;
    Rect bands[4];
    Rect last = d->panRect;
    int n = Rect_isEmpty(&last) ? (bands[0] = area, 1) : Dispman_subtractRect(bands, &area, &last);
    for (int i = 0; i < n; i++)
        queueFront(dm, d, &bands[i], DISPMAN_WORD1_BACKGROUND, 1);
    dm->hqPending = dm->savedHqPending || dm->hqPending;
    d->panning = 0;
    Pal_Sem_post(&dm->updaterSem);
}

void pan(Dispman *dm, Dispman_Display *d, Dispman_Request *r, int remembered)
{
    intptr_t sub = r->w[1];
    if (sub == 7 && remembered == DISPMAN_KIND_PAN && !Dispman_Queue_incomingHas(&dm->queue, DISPMAN_KIND_PAN)) {
        // A pan of gesture code 4 ends by itself once no further pan follows.
        Dispman_Request end = *r;
        end.w[1] = 6;
        end.w[13] = end.w[14] = 0;
        if (end.w[9])
            Edr_Doc_addHold((Edr_Doc *)end.w[9]);
        if (Dispman_Queue_insertFront(&dm->queue, &end))
            Dispman_Request_releaseHolds(&end);
        sub = 8;
    }
    if (sub == 6 && !d->panning)
        return;
    if (!d->frame.node)
        return;
    int32_t dx = (int32_t)r->w[13], dy = (int32_t)r->w[14];
    correctPan(dm, d, &dx, &dy);
    // One pan goes at most so far that the pan stays within 16.16 pixels; the origin follows
    // below, and the next pan goes on from there.
    const int64_t res64 = Dispman_resolution(d->screen);
    const int64_t panX = d->frame.panX / res64, panY = d->frame.panY / res64;
    if (panX + dx > PAN_REACH || panX + dx < -PAN_REACH)
        dx = (int32_t)((panX + dx > 0 ? PAN_REACH : -PAN_REACH) - panX);
    if (panY + dy > PAN_REACH || panY + dy < -PAN_REACH)
        dy = (int32_t)((panY + dy > 0 ? PAN_REACH : -PAN_REACH) - panY);
    const bool gesture = sub == 5 || sub == 7 || sub == 8;
    if (dx == 0 && dy == 0) {
        if (!gesture)
            endPanGesture(dm, d);
        return;
    }
    if (gesture && !d->panning) {
        d->panning = 1;
        d->panRect = clipped(&d->frameRect, &d->visible);
        dm->savedHqPending = dm->hqPending;
        dm->hqPending = 0;
    }
    const int32_t res = Dispman_resolution(d->screen);
    d->frame.panX = (int32_t)((int64_t)d->frame.panX + (int64_t)dx * res);
    d->frame.panY = (int32_t)((int64_t)d->frame.panY + (int64_t)dy * res);
    Rect oldR = clipped(&d->frameRect, &d->visible);
    Rect moving = {d->frameRect.x0 + dx, d->frameRect.y0 + dy, d->frameRect.x1 + dx, d->frameRect.y1 + dy};
    Rect newR = clipped(&moving, &d->visible);
    Rect shifted = {oldR.x0 + dx, oldR.y0 + dy, oldR.x1 + dx, oldR.y1 + dy};
    Rect moved = clipped(&shifted, &newR);
    Rect bands[4];
    int n = 0;
    if (Rect_isEmpty(&oldR) || Rect_isEmpty(&newR)) {
        if (!Rect_isEmpty(&oldR))
            bands[n++] = oldR;
        if (!Rect_isEmpty(&newR))
            bands[n++] = newR;
    } else {
        Rect box = oldR;
        Rect_union(&box, &newR);
        if (!Rect_isEmpty(&moved)) {
            if (!Dispman_lockPixels(d)) {
                movePixels(&d->bitmap, &moved, dx, dy);
                Dispman_unlockPixels(d);
                unionDirty(d, &moved);
                moveOwedAreas(d, &moved, dx, dy);
            }
            n = Dispman_subtractRect(bands, &box, &moved);
        } else if (!Rect_isDisjoint(&oldR, &newR)) {
            bands[n++] = box;
        } else {
            bands[n++] = oldR;
            bands[n++] = newR;
        }
    }
    d->frameRect = moving;
    storeFrame(d);
    keepNearOrigin(dm, d);
    // Queued at the front in reverse, so that the first one queued is drawn last and tells the
    // application once.
    for (int i = 0; i < n; i++)
        queueFront(dm, d, &bands[i], DISPMAN_WORD1_FAST, i == 0 ? 1 : 0);
    if (!gesture)
        endPanGesture(dm, d);
}

// The page keeps at least the border width on the display after a zoom; false when the page has
// no place on the screen.
bool keepOnDisplay(Dispman *dm, Dispman_Display *d)
{
    const Rect f = d->frameRect;
    if (Rect_isEmpty(&f))
        return false;
    const int64_t res = Dispman_resolution(d->screen);
    int32_t ccx = 0, ccy = 0;
    if (f.x1 >= 0 && f.x0 > d->screen->width)
        ccx = d->screen->width - f.x0;
    if (f.y1 >= 0 && f.y0 > d->screen->height)
        ccy = d->screen->height - f.y0;
    Rect moved = {f.x0 + ccx, f.y0 + ccy, f.x1 + ccx, f.y1 + ccy};
    int32_t bx, by;
    borderCorrection(&moved, &d->visible, (int32_t)dm->borderWidth, &bx, &by);
    ccx += bx;
    ccy += by;
    d->frame.panX += (int32_t)(ccx * res);
    d->frame.panY += (int32_t)(ccy * res);
    Dispman_frameScreenRect(dm, d, &d->frame, &d->frameRect);
    return true;
}

void zoom(Dispman *dm, Dispman_Display *d, Dispman_Request *r, int remembered)
{
    intptr_t sub = r->w[1];
    if (sub == 11 && remembered == DISPMAN_KIND_ZOOM && !Dispman_Queue_incomingHas(&dm->queue, DISPMAN_KIND_ZOOM)) {
        Dispman_Request end = *r;
        end.w[1] = 10;
        if (end.w[9])
            Edr_Doc_addHold((Edr_Doc *)end.w[9]);
        if (Dispman_Queue_insertFront(&dm->queue, &end))
            Dispman_Request_releaseHolds(&end);
        sub = 12;
    }
    // Only a frame whose view is gone drops the zoom. A view with no place on the screen yet (its
    // page between two layouts) still takes the scale, and shows at it once it has a place.
    Rect bounds;
    if (!d->frame.node || Dispman_frameScreenRect(dm, d, &d->frame, &bounds) != EDR_OK)
        return;
    int32_t scale = (int32_t)r->w[13];
    if (sub == 9 && scale == d->frame.scale)
        return;
    if (scale < d->minScale)
        scale = d->minScale;
    if (scale > d->maxScale)
        scale = d->maxScale;
    const int64_t res = Dispman_resolution(d->screen);
    const int64_t cx = r->w[14] * res, cy = r->w[15] * res;
    const int64_t old = d->frame.scale;
    int64_t panY = cy - (cy - d->frame.panY) * scale / old;
    if (panY > (int64_t)PAN_REACH * res || panY < -(int64_t)PAN_REACH * res) {
        // Far down a long page a zoom in takes the pan past 16.16 pixels: the origin goes to the
        // zoom's centre first, so that the pan counts from there.
        moveOrigin(dm, d, (cy - d->frame.panY) * 65536 / old);
        panY = cy - (cy - d->frame.panY) * scale / old;
    }
    d->frame.panX = saturated(cx - (cx - d->frame.panX) * scale / old);
    d->frame.panY = saturated(panY);
    d->frame.scale = scale;
    Dispman_frameScreenRect(dm, d, &d->frame, &d->frameRect);
    // A page without a place has no edges to keep on the display: that waits for its place.
    d->edgesOwed = !keepOnDisplay(dm, d);
    storeFrame(d);
    keepNearOrigin(dm, d);
    const bool gesture = sub == 9 || sub == 11 || sub == 12;
    if (gesture) {
        if (!d->fastZoom) {
            d->fastZoom = 1;
            dm->savedHqPending = dm->hqPending;
            dm->hqPending = 0;
        }
        queueFront(dm, d, &d->visible, scrollMode(d) == 3 ? DISPMAN_WORD1_BACKGROUND : DISPMAN_WORD1_FAST, 1);
    } else {
        if (d->fastZoom) {
            d->fastZoom = 0;
            dm->hqPending = dm->savedHqPending || dm->hqPending;
        }
        queueFront(dm, d, &d->visible, DISPMAN_WORD1_BACKGROUND, 1);
        Pal_Sem_post(&dm->updaterSem);
    }
    Dispman_postNote(dm, DISPMAN_NOTE_ZOOM, nullptr);
}

void panTo(Dispman *dm, Dispman_Display *d, Dispman_Request *r)
{
    if (!d->frame.node)
        return;
    const int64_t res = Dispman_resolution(d->screen);
    // A position counts from the page's top-left corner: the pan compares with it only from there.
    bool moved = resetOrigin(dm, d);
    // A place farther down than the pan reaches (an anchor far down a long page): the origin goes
    // to it first, in as many moves as the origin's 16.16 steps take, and the pan counts from there.
    const int64_t far = (int64_t)1 << 46; /* past any page; keeps the products below in range */
    int64_t wantY = (int64_t)r->w[14];
    wantY = wantY > far ? far : wantY < -far ? -far : wantY;
    const int64_t reach = (int64_t)PAN_REACH * res;
    for (int i = 0; i < 1024 && d->frame.scale > 0 && (wantY > reach || wantY < -reach); i++) {
        const int32_t step = moveOrigin(dm, d, -wantY * 65536 / d->frame.scale);
        if (step == 0)
            break;
        moved = true;
        wantY += (int64_t)step * d->frame.scale / 65536;
    }
    const int32_t x = saturated((int64_t)r->w[13]), y = saturated(wantY);
    if (moved && x == d->frame.panX && y == d->frame.panY) {
        keepNearOrigin(dm, d);
        return;
    }
    if (x == d->frame.panX && y == d->frame.panY)
        return;
    d->frame.panX = x;
    d->frame.panY = y;
    Dispman_frameScreenRect(dm, d, &d->frame, &d->frameRect);
    Rect f = d->frameRect;
    if (!Rect_isEmpty(&f)) {
        const Rect c = d->content;
        int32_t cx = 0, cy = 0;
        if (f.x1 < c.x1)
            cx = c.x1 - f.x1;
        else if (f.x0 > c.x0)
            cx = c.x0 - f.x0;
        if (f.y1 < c.y1)
            cy = c.y1 - f.y1;
        else if (f.y0 > c.y0)
            cy = c.y0 - f.y0;
        if (f.x1 - f.x0 < c.x1 - c.x0)
            cx = c.x0 + ((c.x1 - c.x0) - (f.x1 - f.x0)) / 2 - f.x0;
        if (f.y1 - f.y0 < c.y1 - c.y0)
            cy = c.y0 + ((c.y1 - c.y0) - (f.y1 - f.y0)) / 2 - f.y0;
        d->frame.panX += (int32_t)(cx * res);
        d->frame.panY += (int32_t)(cy * res);
        Dispman_frameScreenRect(dm, d, &d->frame, &d->frameRect);
        int32_t bx, by;
        borderCorrection(&d->frameRect, &d->visible, (int32_t)dm->borderWidth, &bx, &by);
        d->frame.panX += (int32_t)(bx * res);
        d->frame.panY += (int32_t)(by * res);
        Dispman_frameScreenRect(dm, d, &d->frame, &d->frameRect);
    }
    storeFrame(d);
    keepNearOrigin(dm, d);
    if (r->w[1] != 0)
        queueFront(dm, d, &d->visible, r->w[1], 1);
}

void setDocument(Dispman *dm, Dispman_Display *d, Dispman_Request *r)
{
    Edr_Node *frame = (Edr_Node *)r->w[12];
    if (!frame)
        return;
    Edr_Doc *newDoc = nullptr;
    Edr_Doc_tryAddRef((Edr_Doc *)r->w[13], &newDoc);
    if (!newDoc)
        return;
    Edr_readLock(d->doc);
    bool isFrame = Edr_Node_getType(frame) == EDR_NODE_FRAME;
    bool same = isFrame && frame->u.frame.doc == newDoc && frame->u.frame.view[0] == r->w[14] &&
                frame->u.frame.view[1] == r->w[15];
    Edr_readUnlock(d->doc);
    if (!isFrame || same) {
        Edr_Doc_release(newDoc);
        return;
    }
    // The old document is released on a worker job, never on this thread.
    int rc = Edr_Obj_setFrameDocument(dm->ctx, d->doc, frame, newDoc, r->w[14], r->w[15]);
    Edr_Doc_release(newDoc);
    if (rc)
        return;
    Dispman_postNote(dm, DISPMAN_NOTE_FRAME_DOC, newDoc);
    Dispman_findFrame(d, &d->frame);
    if (d->frame.node == frame) {
        Dispman_frameScreenRect(dm, d, &d->frame, &d->frameRect);
        if (r->w[1] != 0)
            queueFront(dm, d, &d->visible, r->w[1], 1);
    }
    Dispman_wakeThumbnails(dm);
}

void runRegionHook(Dispman *dm, const Dispman_Request *r, int phase, const Rect *area)
{
    Dispman_RegionFn fn = nullptr;
    void *data = nullptr;
    for (Dispman_RegionHook *h = dm->regionHooks; h; h = h->next)
        if (h->key[0] == r->w[6] && h->key[1] == r->w[7]) {
            fn = h->fn;
            data = h->data;
        }
    if (fn)
        fn(data, phase, area);
}

// Area step of kinds 0, 1 and 6 (area in screen pixels).
int areaStep(Dispman *dm, Dispman_Display *d, const Dispman_Request *r, const Rect *screenArea, Edr_Doc *doc,
             intptr_t v1, intptr_t v2)
{
    Rect area = clipped(screenArea, &d->visible);
    if (Rect_isEmpty(&area))
        return EDR_OK;
    intptr_t word1 = r->w[1];
    if (word1 == DISPMAN_WORD1_BACKGROUND || word1 == DISPMAN_WORD1_BOTH) {
        int report = r->w[0] != DISPMAN_KIND_REDRAW && r->w[4] == 1;
        if (r->w[0] == DISPMAN_KIND_REDRAW || doc == d->doc)
            addHqEntry(d, d->doc, 0, 0, &area, report);
        else {
            Rect viewArea = Dispman_screenToView(d, &area);
            addHqEntry(d, doc, v1, v2, &viewArea, report);
        }
        setHqPending(dm, d);
        if (word1 == DISPMAN_WORD1_BACKGROUND)
            return EDR_OK;
    }
    const bool region = r->w[0] == DISPMAN_KIND_NODE && r->w[4] == 2;
    if (region)
        runRegionHook(dm, r, 0, &area);
    Rect before = d->dirty;
    d->dirty = Rect{0, 0, 0, 0};
    d->previewed = 0;
    d->pendingItems = 0;
    int rc = Dispman_renderArea(dm, d, &area, r);
    bool drew = !Rect_isEmpty(&d->dirty);
    if (d->pendingItems)
        dm->requestPending = 1;
    if (d->previewed) {
        // The thumbnail stands in for the page only until the queue is idle (or the gesture over):
        // the area goes to the high-quality list so the page itself is drawn over it then.
        if (r->w[0] == DISPMAN_KIND_REDRAW || doc == d->doc)
            addHqEntry(d, d->doc, 0, 0, &area, 0);
        else {
            Rect viewArea = Dispman_screenToView(d, &area);
            addHqEntry(d, doc, v1, v2, &viewArea, 0);
        }
        setHqPending(dm, d);
        d->previewed = 0;
    }
    if (!Rect_isEmpty(&before))
        unionDirty(d, &before);
    if (region)
        runRegionHook(dm, r, 1, &area);
    if (drew && r->w[2] == 1)
        Dispman_tellScreen(d);
    return rc;
}

int processForDisplay(Dispman *dm, Dispman_Display *d, Dispman_Request *r, int remembered, bool *putBack)
{
    const intptr_t kind = r->w[0];
    if (kind == DISPMAN_KIND_NODE && r->w[4] == 2 && !dm->renderingEnabled) {
        *putBack = true;
        return EDR_OK;
    }
    if ((d->panning && kind != DISPMAN_KIND_REDRAW && kind != DISPMAN_KIND_PAN) ||
        (d->fastZoom && kind != DISPMAN_KIND_REDRAW && kind != DISPMAN_KIND_ZOOM)) {
        *putBack = true;
        return EDR_OK;
    }
    Rect oldFrame = d->frameRect;
    Dispman_updateFrame(dm, d);
    if (d->edgesOwed && keepOnDisplay(dm, d)) {
        d->edgesOwed = 0;
        storeFrame(d);
        queueFront(dm, d, &d->visible, DISPMAN_WORD1_BACKGROUND, 1);
    }
    int rc = EDR_OK;
    switch (kind) {
    case DISPMAN_KIND_REDRAW: {
        Rect area = {(int32_t)r->w[9], (int32_t)r->w[10], (int32_t)r->w[11], (int32_t)r->w[12]};
        rc = areaStep(dm, d, r, &area, d->doc, 0, 0);
        break;
    }
    case DISPMAN_KIND_VIEW:
    case DISPMAN_KIND_NODE: {
        const bool view = kind == DISPMAN_KIND_VIEW;
        Edr_Doc *doc = (Edr_Doc *)r->w[8];
        intptr_t v1 = view ? r->w[9] : r->w[10], v2 = view ? r->w[10] : r->w[11];
        int first = view ? 11 : 12;
        Rect area = {(int32_t)r->w[first], (int32_t)r->w[first + 1], (int32_t)r->w[first + 2],
                     (int32_t)r->w[first + 3]};
        Rect screen;
        if (doc == d->doc) {
            Matrix m;
            Matrix_setIdentity(&m);
            Dispman_transformRect(&screen, &area, &m, Dispman_resolution(d->screen), DISPMAN_ROUND_COVER);
        } else if (isCurrentFrame(d, doc, v1, v2)) {
            screen = Dispman_viewToScreen(d, &area);
        } else {
            break; /* another view's frame: not shown here */
        }
        rc = areaStep(dm, d, r, &screen, doc, v1, v2);
        break;
    }
    case DISPMAN_KIND_PAN:
        pan(dm, d, r, remembered);
        break;
    case DISPMAN_KIND_ZOOM:
        zoom(dm, d, r, remembered);
        break;
    case DISPMAN_KIND_PAN_TO:
        panTo(dm, d, r);
        break;
    case DISPMAN_KIND_SET_DOC:
        setDocument(dm, d, r);
        break;
    default:
        break;
    }
    // A frame that changed size leaves parts of its old rectangle to the background.
    if (kind != DISPMAN_KIND_ZOOM && !Rect_isEmpty(&oldFrame) && !Rect_isEmpty(&d->frameRect) &&
        !Rect_isDisjoint(&oldFrame, &d->frameRect) &&
        (oldFrame.x1 - oldFrame.x0 != d->frameRect.x1 - d->frameRect.x0 ||
         oldFrame.y1 - oldFrame.y0 != d->frameRect.y1 - d->frameRect.y0)) {
        Rect bands[4];
        int n = Dispman_subtractRect(bands, &oldFrame, &d->frameRect);
        for (int i = 0; i < n; i++)
            queueFront(dm, d, &bands[i], DISPMAN_WORD1_BACKGROUND, 1);
    }
    return rc;
}

bool isListed(Dispman *dm, Dispman_Display *d)
{
    for (Dispman_Display *e = dm->displays; e; e = e->next)
        if (e == d)
            return true;
    return false;
}

} // namespace

int Dispman_processBatch(Dispman *dm)
{
    Dispman_Request r;
    int remembered = 0;
    for (;;) {
        // The request is taken under the list lock, so a display destroyed meanwhile has either
        // dropped it already or is still listed while it is served.
        Pal_Mutex_lock(&dm->listMutex);
        if (!Dispman_Queue_next(&dm->queue, &r, &remembered)) {
            Pal_Mutex_unlock(&dm->listMutex);
            break;
        }
        bool putBack = false;
        int rc = EDR_OK;
        dm->requestPending = 0;
        const intptr_t kind = r.w[0];
        if (kind == DISPMAN_KIND_VIEW || kind == DISPMAN_KIND_NODE) {
            for (Dispman_Display *d = dm->displays; d && !putBack && rc != EDR_STOPPED; d = d->next) {
                Pal_Mutex_lock(&d->viewLock);
                if (!d->paused)
                    rc = processForDisplay(dm, d, &r, remembered, &putBack);
                Pal_Mutex_unlock(&d->viewLock);
            }
        } else {
            Dispman_Display *d = (Dispman_Display *)r.w[8];
            if (isListed(dm, d)) {
                Pal_Mutex_lock(&d->viewLock);
                if (!d->paused)
                    rc = processForDisplay(dm, d, &r, remembered, &putBack);
                Pal_Mutex_unlock(&d->viewLock);
            }
        }
        // Put back while the display is still listed, or its destruction could miss it.
        if (putBack && Dispman_Queue_putBack(&dm->queue, &r))
            putBack = false;
        Dispman_Queue_served(&dm->queue);
        // A move counts as pending until here. Its drawing, queued in front, tells the screen
        // once done; one that left nothing to draw (the page already as far as it goes) would tell
        // it nothing, and whoever found the page not yet in place would wait for some unrelated
        // event. Told at once only then: a half-drawn frame is not to be shown.
        if (Dispman_Request_movesPage(kind) && !putBack) {
            Dispman_Display *d = (Dispman_Display *)r.w[8];
            if (isListed(dm, d) && Dispman_countRequestsFor(dm, d) == 0)
                Screen_update(d->screen);
        }
        Pal_Mutex_unlock(&dm->listMutex);
        if (!putBack)
            Dispman_Request_releaseHolds(&r);
        // Told once per request, however many displays drew it: the listener asks for a redraw
        // once the pictures are in.
        if (dm->requestPending)
            Dispman_postNote(dm, DISPMAN_NOTE_ITEMS_PENDING, nullptr);
        if (rc == EDR_STOPPED)
            return rc;
    }
    return EDR_OK;
}

int Dispman_hqPass(Dispman *dm)
{
    int result = EDR_OK;
    Pal_Mutex_lock(&dm->stateMutex);
    dm->hqPending = 0;
    Pal_Mutex_unlock(&dm->stateMutex);
    Pal_Mutex_lock(&dm->listMutex);
    for (Dispman_Display *d = dm->displays; d && !result; d = d->next) {
        Pal_Mutex_lock(&d->viewLock);
        if (d->paused || d->hqCount == 0) {
            Pal_Mutex_unlock(&d->viewLock);
            continue;
        }
        mergeHq(d);
        Dispman_updateFrame(dm, d);
        if ((int32_t)d->interrupts > dm->maxHqInterrupts) {
            Pal_Mutex_lock(&dm->stateMutex);
            dm->interruptAllowed = 0;
            Pal_Mutex_unlock(&dm->stateMutex);
        }
        d->dirty = Rect{0, 0, 0, 0};
        while (d->hqCount > 0) {
            Dispman_HqEntry e = d->hq[d->hqCount - 1];
            bool own = e.doc == d->doc;
            if (!own && !isCurrentFrame(d, e.doc, e.view1, e.view2)) {
                if (e.report) {
                    Dispman_postNote(dm, DISPMAN_NOTE_HQ_STARTED, e.doc);
                    Dispman_postNote(dm, DISPMAN_NOTE_HQ_DONE, e.doc);
                }
                d->hqCount--;
                continue;
            }
            if (e.report)
                Dispman_postNote(dm, DISPMAN_NOTE_HQ_STARTED, e.doc);
            Rect area = own ? e.area : Dispman_viewToScreen(d, &e.area);
            int rc = Dispman_renderArea(dm, d, &area, nullptr);
            if (rc) {
                d->interrupts++;
                if (e.report)
                    Dispman_postNote(dm, DISPMAN_NOTE_HQ_INTERRUPTED, e.doc);
                if (!Rect_isEmpty(&d->dirty))
                    Dispman_tellScreen(d);
                Pal_Mutex_lock(&dm->stateMutex);
                dm->hqPending = 1; /* what is left is tried again */
                Pal_Mutex_unlock(&dm->stateMutex);
                if (rc != EDR_STOPPED && rc != DISPMAN_STRIP_TOO_SMALL)
                    d->hqCount--; /* an area that cannot be drawn is not retried forever */
                if (rc == DISPMAN_STRIP_TOO_SMALL) {
                    d->hqCount--;
                    continue;
                }
                result = rc;
                break;
            }
            if (e.report)
                Dispman_postNote(dm, DISPMAN_NOTE_HQ_DONE, e.doc);
            d->hqCount--;
        }
        if (!result) {
            d->interrupts = 0;
            Pal_Mutex_lock(&dm->stateMutex);
            dm->interruptAllowed = 1;
            Pal_Mutex_unlock(&dm->stateMutex);
            if (!Rect_isEmpty(&d->dirty))
                Dispman_tellScreen(d);
        }
        Pal_Mutex_unlock(&d->viewLock);
    }
    Pal_Mutex_unlock(&dm->listMutex);
    return result;
}

// A view rectangle (16.16) of the current frame as the screen pixels it touches.
Rect Dispman_viewToScreen(const Dispman_Display *d, const Rect *r)
{
    Matrix m;
    Dispman_frameMatrix(d, &d->frame, &m);
    Rect out;
    Dispman_transformRect(&out, r, &m, 0x10000, DISPMAN_ROUND_COVER);
    return out;
}

// Screen pixels as the current frame's view rectangle, back through the frame's matrix exactly:
// a 16.16 inverse of a high zoom puts the area pixels away from where it was far down a page, and
// its high-quality pass would then redraw the wrong band.
Rect Dispman_screenToView(const Dispman_Display *d, const Rect *r)
{
    Matrix m;
    Dispman_frameMatrix(d, &d->frame, &m);
    Point p0, p1;
    Matrix_inverseTransformPoint(&p0, r->x0 * 65536, r->y0 * 65536, &m);
    Matrix_inverseTransformPoint(&p1, r->x1 * 65536, r->y1 * 65536, &m);
    return Rect{p0.x < p1.x ? p0.x : p1.x, p0.y < p1.y ? p0.y : p1.y, p0.x < p1.x ? p1.x : p0.x,
                p0.y < p1.y ? p1.y : p0.y};
}
