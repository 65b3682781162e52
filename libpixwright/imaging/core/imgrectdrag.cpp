#include "imgrectdrag.h"

namespace {

constexpr int32_t kMinRatio = 3276;      /* 0.1 */
constexpr int32_t kMaxRatio = 0x50000;   /* 10 */

int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

/* An edge moved by a drag. The movement (the same for both edges of a move, so the size stays)
 * and the edge are saturated far beyond any display, so that a wild pen movement cannot overflow
 * and the sizes worked out from the edges stay within range. */
int32_t moved(int32_t edge, int32_t by)
{
    constexpr int64_t kStep = (int64_t)1 << 28, kEdge = (int64_t)1 << 29;
    const int64_t v = (int64_t)edge + (by < -kStep ? -kStep : by > kStep ? kStep : by);
    return (int32_t)(v < -kEdge ? -kEdge : v > kEdge ? kEdge : v);
}

/* round(n x ratio) and round(n / ratio) for a Q15 ratio */
int32_t times_ratio(int32_t n, int32_t ratio) { return (int32_t)(((int64_t)n * ratio + 0x4000) >> 15); }
int32_t over_ratio(int32_t n, int32_t ratio)
{
    return ratio > 0 ? (int32_t)((((int64_t)n << 15) + ratio / 2) / ratio) : n;
}

/* Moves r in (or, outside, up to) the bounds; keepSize carries the opposite edge with the given
 * size. Without outside and with clip, every edge ends within the bounds. */
void confine_edges(ImgRect *r, const ImgRect *b, int outside, int keepSize, int32_t w, int32_t h, bool clip)
{
    if (outside) {
        if (r->left > b->right) { r->left = b->right; if (keepSize) r->right = r->left + w; }
        if (r->right < b->left) { r->right = b->left; if (keepSize) r->left = r->right - w; }
        if (r->top > b->bottom) { r->top = b->bottom; if (keepSize) r->bottom = r->top + h; }
        if (r->bottom < b->top) { r->bottom = b->top; if (keepSize) r->top = r->bottom - h; }
        return;
    }
    if (r->left < b->left) { r->left = b->left; if (keepSize) r->right = r->left + w; }
    if (r->right > b->right) { r->right = b->right; if (keepSize) r->left = r->right - w; }
    if (r->top < b->top) { r->top = b->top; if (keepSize) r->bottom = r->top + h; }
    if (r->bottom > b->bottom) { r->bottom = b->bottom; if (keepSize) r->top = r->bottom - h; }
    if (!clip)
        return;
    r->left = clamp32(r->left, b->left, b->right);
    r->right = clamp32(r->right, b->left, b->right);
    r->top = clamp32(r->top, b->top, b->bottom);
    r->bottom = clamp32(r->bottom, b->top, b->bottom);
}

void confine_units(ImgRect *r, const int32_t dir[4], const ImgRect *b, int outside, int keepSize, int32_t unit,
                   bool clip)
{
    if (!r || !b)
        return;
    confine_edges(r, b, outside, keepSize, r->right - r->left, r->bottom - r->top, clip);
    /* an emptied rectangle keeps one unit on the side the drag came from */
    if (dir && r->right <= r->left) {
        if (dir[2] < 0) r->right = r->left + unit;
        if (dir[0] > 0) r->left = r->right - unit;
    }
    if (dir && r->bottom <= r->top) {
        if (dir[3] < 0) r->bottom = r->top + unit;
        if (dir[1] > 0) r->top = r->bottom - unit;
    }
}

/* Handles that resize about the anchor (an edge pair, or the edge's opposite axis). */
void centre_width(ImgRect *r, int32_t e, int32_t x)
{
    r->left = x - e / 2;
    r->right = r->left + e;
}

void centre_height(ImgRect *r, int32_t e, int32_t y)
{
    r->top = y - e / 2;
    r->bottom = r->top + e;
}

} // namespace

void ImgRect_Confine(ImgRect *r, const int32_t dir[4], const ImgRect *bounds, int outside, int keepSize)
{
    confine_units(r, dir, bounds, outside, keepSize, 1, true);
}

void ImgRect_ConfineQ15(ImgRect *r, const int32_t dir[4], const ImgRect *bounds, int outside, int keepSize)
{
    confine_units(r, dir, bounds, outside, keepSize, 0x8000, false);
}

void ImgRect_ConfineHandle(ImgRect *r, const ImgRect *bounds, const ImgPoint *anchor, int outside, int handle,
                           int keepSize)
{
    if (!r || !bounds)
        return;
    int32_t w = r->right - r->left, h = r->bottom - r->top;
    if (keepSize) {
        w = min32(w, bounds->right - bounds->left);
        h = min32(h, bounds->bottom - bounds->top);
    }
    confine_edges(r, bounds, outside, keepSize, w, h, true);
    const ImgPoint a = anchor ? *anchor : ImgPoint{r->left, r->top};
    if (r->right <= r->left) {
        switch (handle) {
        case 3: case 8: case 10: case 11: r->left = a.x; r->right = a.x + 1; break;
        case 4: case 6: case 9: r->right = r->left + 1; break;
        case 2: case 5: case 7: r->left = r->right - 1; break;
        default: break;
        }
    }
    if (r->bottom <= r->top) {
        switch (handle) {
        case 5: case 6: case 10: case 11: r->top = a.y; r->bottom = a.y + 1; break;
        case 7: case 8: case 9: r->bottom = r->top + 1; break;
        case 2: case 3: case 4: r->top = r->bottom - 1; break;
        default: break;
        }
    }
}

void ImgRect_RatioResize(ImgRect *r, int signX, int signY, const ImgRect *bounds, int32_t ratio, int handle,
                         int outside, const ImgPoint *anchor)
{
    if (!r || !bounds)
        return;
    const ImgPoint a = anchor ? *anchor : ImgPoint{(r->left + r->right) / 2, (r->top + r->bottom) / 2};
    if (ratio <= 0) {
        ImgRect_ConfineHandle(r, bounds, &a, outside, handle, 1);
        return;
    }
    const int32_t bw = bounds->right - bounds->left, bh = bounds->bottom - bounds->top;
    switch (handle) {
    case 2: case 4: case 7: case 9: {
        ImgRect_ConfineHandle(r, bounds, &a, outside, handle, 0);
        const int32_t w = r->right - r->left, h = r->bottom - r->top;
        const int32_t nw = max32(1, min32(times_ratio(h, ratio), w));
        const int32_t nh = max32(1, min32(over_ratio(w, ratio), h));
        /* the dragged corner moves, the opposite one stays */
        if (handle == 2 || handle == 7) r->left = r->right - nw; else r->right = r->left + nw;
        if (handle == 2 || handle == 4) r->top = r->bottom - nh; else r->bottom = r->top + nh;
        break;
    }
    case 0: {
        ImgRect_ConfineHandle(r, bounds, &a, outside, 0, 0);
        const int32_t w = max32(1, r->right - r->left), h = max32(1, r->bottom - r->top);
        const int32_t nw = clamp32(times_ratio(h, ratio), 1, w), nh = clamp32(over_ratio(w, ratio), 1, h);
        if (signX < 0) r->left = r->right - nw; else r->right = r->left + nw;
        if (signY < 0) r->top = r->bottom - nh; else r->bottom = r->top + nh;
        handle = 11;
        break;
    }
    case 3: case 8: case 10: {
        ImgRect_ConfineHandle(r, bounds, &a, outside, handle, handle == 10);
        int32_t e = max32(1, times_ratio(r->bottom - r->top, ratio));
        if (outside) {
            centre_width(r, e, a.x);
            break;
        }
        if (e > bw) {
            r->left = bounds->left;
            r->right = bounds->right;
            e = bw;
        }
        const int32_t w = r->right - r->left;
        if (w < bw || e < w) {
            centre_width(r, e, a.x);
        } else {
            /* the rectangle already spans the bounds: its height follows the width */
            const int32_t nh = max32(1, over_ratio(w, ratio));
            if (handle == 3) r->top = r->bottom - nh;
            else if (handle == 8) r->bottom = r->top + nh;
            else centre_height(r, nh, a.y);
        }
        break;
    }
    case 5: case 6: case 11: {
        ImgRect_ConfineHandle(r, bounds, &a, outside, handle, handle == 11);
        int32_t e = max32(1, over_ratio(r->right - r->left, ratio));
        if (outside) {
            centre_height(r, e, a.y);
            break;
        }
        if (e > bh) {
            r->top = bounds->top;
            r->bottom = bounds->bottom;
            e = bh;
        }
        const int32_t h = r->bottom - r->top;
        if (h < bh || e < h) {
            centre_height(r, e, a.y);
        } else {
            const int32_t nw = max32(1, times_ratio(h, ratio));
            if (handle == 5) r->left = r->right - nw;
            else if (handle == 6) r->right = r->left + nw;
            else centre_width(r, nw, a.x);
        }
        break;
    }
    default:
        break;
    }
    ImgRect_ConfineHandle(r, bounds, &a, outside, handle, 1);
}

void ImgRect_ShrinkToRatio(ImgRect *r, int32_t ratio)
{
    if (!r || ratio <= 0)
        return;
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    if (w <= 0 || h <= 0)
        return;
    if ((int64_t)ratio * h < (int64_t)w << 15) {
        const int32_t nw = max32(1, (int32_t)(((int64_t)h * ratio) >> 15));
        r->left += (w - nw) / 2;
        r->right = r->left + nw;
    } else {
        const int32_t nh = max32(1, (int32_t)(((int64_t)w << 15) / ratio));
        r->top += (h - nh) / 2;
        r->bottom = r->top + nh;
    }
}

int32_t ImgRect_SetRatio(ImgRect *r, const int pair[2])
{
    if (!r)
        return 0;
    if (pair && pair[0] > 0 && pair[1] > 0) {
        const int64_t q = ((int64_t)pair[0] << 15) / pair[1];
        const int32_t ratio = (int32_t)(q < kMinRatio ? kMinRatio : q > kMaxRatio ? kMaxRatio : q);
        ImgRect_ShrinkToRatio(r, ratio);
        return ratio;
    }
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    return h > 0 ? (int32_t)(((int64_t)w << 15) / h) : 0;
}

void ImgRect_FitRatio(ImgRect *r, const ImgRect *bounds, int32_t ratio)
{
    if (!r || !bounds || ratio <= 0)
        return;
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    const int32_t bw = bounds->right - bounds->left, bh = bounds->bottom - bounds->top;
    if (ratio < 0x8000) {
        const int32_t nh = over_ratio(min32(w, bw), ratio);
        if (nh > bh) {
            const int32_t up = bh - h;
            r->top -= up >= 0 ? up / 2 : -((1 - up) / 2);
            r->bottom = r->top + bh;
            r->right = r->left + times_ratio(bh, ratio);
        } else {
            r->bottom = r->top + nh;
        }
    } else {
        const int32_t nw = times_ratio(min32(h, bh), ratio);
        if (nw > bw) {
            r->right = r->left + bw;
            r->bottom = r->top + over_ratio(bw, ratio);
        } else {
            r->right = r->left + nw;
        }
    }
}

int ImgRect_Drag(ImgRect *r, const int32_t delta[4], int32_t moveX, int32_t moveY, int handle,
                 const ImgRect *bounds, int mode, int32_t ratio, int outside)
{
    if (!r || !delta || !bounds)
        return 0;
    const ImgRect old = *r;
    ImgRect n = {moved(old.left, delta[0]), moved(old.top, delta[1]), moved(old.right, delta[2]),
                 moved(old.bottom, delta[3])};
    /* The handles that resize about a point work about the rectangle's old centre: the two values
     * passed in are the pen's movement, which would put the rectangle near the display's corner. */
    const ImgPoint anchor = {(old.left + old.right) / 2, (old.top + old.bottom) / 2};
    if (mode == IMG_DRAG_MOVE) {
        ImgRect_Confine(&n, delta, bounds, outside, 1);
    } else if (mode == IMG_DRAG_RATIO) {
        ImgRect_RatioResize(&n, moveX, moveY, bounds, ratio, handle, outside, &anchor);
    } else {
        /* a sliver is not collapsed by a drag across it */
        if (old.right - old.left < 2 && n.right <= n.left) {
            n.left = old.left;
            n.right = old.right;
        }
        if (old.bottom - old.top < 2 && n.bottom <= n.top) {
            n.top = old.top;
            n.bottom = old.bottom;
        }
        /* a key step that shrinks both edges past each other leaves one pixel at the old centre;
         * widened from a clipped edge it would land outside the bounds */
        const bool aboutCentre = handle == 10 || handle == 11;
        if (aboutCentre && n.right <= n.left) {
            n.left = anchor.x;
            n.right = anchor.x + 1;
        }
        if (aboutCentre && n.bottom <= n.top) {
            n.top = anchor.y;
            n.bottom = anchor.y + 1;
        }
        /* an edge or corner is confined too (without keeping the size): left alone it could be
         * dragged past the bounds or past the opposite edge */
        ImgRect_Confine(&n, delta, bounds, outside, handle == 10 || handle == 11);
    }
    if (n.left == old.left && n.top == old.top && n.right == old.right && n.bottom == old.bottom)
        return 0;
    *r = n;
    return 1;
}

void ImgRect_CentreHalf(ImgRect *out, const ImgRect *in)
{
    if (!out || !in)
        return;
    const int64_t w = (int64_t)in->right - in->left, h = (int64_t)in->bottom - in->top;
    const int32_t left = (int32_t)(in->left + (w > 0 ? w / 4 : 0)), top = (int32_t)(in->top + (h > 0 ? h / 4 : 0));
    const int32_t halfW = w >= 2 ? (int32_t)(w / 2) : 1, halfH = h >= 2 ? (int32_t)(h / 2) : 1;
    *out = {left, top, left + halfW, top + halfH};
}
