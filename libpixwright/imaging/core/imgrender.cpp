/* Display renderer and the host dispatchers. */
#include "imgrender.h"
#include "imgimage.h"

#include "imgfix.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

// Composes a view into host-owned display memory and reports finished rectangles through the
// display part's callbacks. Once configured, a renderer either holds a display buffer, with
// optional pool-owned back buffers A and B, or borrows a host buffer for each dirty rectangle.
// ImgRenderer_Invalidate collects rectangles, ImgRenderer_Refresh copies or draws them, and
// ImgRenderer_Scroll reuses the pixels in back A where it can. Hooks and pool allocations may
// release buffers midway, so pointers are tested again afterwards. The rectangle helpers do the
// fitting, hit-testing and edge arithmetic.
int ImgHost_RectReady(const ImgDisplayPart *p, const uint8_t *buffer, const ImgRect *rect)
{
    if (!p || !p->desc || !p->desc->rectReady)
        return IMGE_NOT_SUPPORTED;
    return p->desc->rectReady(buffer, rect, p->desc->user);
}

// A buffer obtained here stays the host's and goes back through ImgHost_FreeBuffer. A missing
// callback gives an error code, so callers handle it like a refused buffer.
int ImgHost_GetBuffer(const ImgDisplayPart *p, uint8_t **buffer, int32_t *size, int32_t *rowBytes,
                      const ImgRect *rect)
{
    if (!p || !p->desc || !p->desc->getBuffer)
        return IMGE_NOT_SUPPORTED;
    return p->desc->getBuffer(buffer, size, rowBytes, rect, p->desc->user);
}

int ImgHost_FillBackground(const ImgDisplayPart *p, uint8_t *buffer, const int32_t size[2], uint32_t format,
                           int32_t rowBytes, const ImgRect *rect)
{
    if (!p || !p->desc || !p->desc->fillBackground)
        return IMGE_NOT_SUPPORTED;
    return p->desc->fillBackground(buffer, size, format, rowBytes, rect, p->desc->user);
}

int ImgHost_FreeBuffer(const ImgDisplayPart *p, uint8_t *buffer)
{
    if (!p || !p->desc || !p->desc->freeBuffer)
        return IMGE_NOT_SUPPORTED;
    return p->desc->freeBuffer(buffer, p->desc->user);
}

int ImgHost_RenderText(const ImgDisplayPart *p, void *a, void *b, void *c, void *d, void *e, void *f)
{
    if (!p || !p->callbacks || !p->callbacks->renderText)
        return IMGE_BAD_ARGUMENT;
    return p->callbacks->renderText(a, b, c, d, e, f, p->callbacks->user);
}

int ImgHost_FreeText(const ImgDisplayPart *p, void *bitmap)
{
    if (!p || !p->callbacks || !p->callbacks->freeText)
        return IMGE_BAD_ARGUMENT;
    return p->callbacks->freeText(bitmap, p->callbacks->user);
}

void ImgRect_FlipY(ImgRect *r, int32_t height)
{
    // The old top is saved because it is overwritten before the bottom is worked out. With height
    // 100, rows 10..30 become 70..90, and a second flip restores them.
    int32_t t = r->top;
    r->top = height - r->bottom;
    r->bottom = height - t;
}

// All four edges count as inside, so a rectangle 0..10 contains x = 10. ImgRect_HasPoint leaves
// out the right and bottom edges and rejects that point.
int ImgRect_ContainsClosed(const ImgRect *r, int32_t x, int32_t y)
{
    return r && x >= r->left && x <= r->right && y >= r->top && y <= r->bottom;
}

int ImgRect_HasPoint(const ImgRect *r, const ImgPoint *p)
{
    return r && p && p->x >= r->left && p->x < r->right && p->y >= r->top && p->y < r->bottom;
}

// Rectangles that merely share an edge count: 0..10 touches 10..20. The file's own overlaps() is
// strict and says no to that pair.
int ImgRect_Touches(const ImgRect *r, const ImgRect *o)
{
    return r->right >= o->left && r->bottom >= o->top && o->right >= r->left && o->bottom >= r->top;
}

int ImgRect_Overlaps(const ImgRect *a, const ImgRect *b)
{
    return a && b && ImgRect_Touches(a, b);
}

// Nothing stops the edges from crossing: shrinking 0..10 by 6 gives 6..4.
void ImgRect_Grow(ImgRect *r, int amount, int outward)
{
    const int d = outward ? amount : -amount;
    ImgRect_MoveEdges(r, -d, -d, d, d);
}

void ImgRect_MoveEdges(ImgRect *r, int dl, int dt, int dr, int db)
{
    r->left += dl;
    r->top += dt;
    r->right += dr;
    r->bottom += db;
}

int ImgRect_EllipseHasPoint(const ImgRect *r, const ImgPoint *p)
{
    if (!ImgRect_HasPoint(r, p))
        return 0;
    // Half sides are rounded up. A rectangle 0,0,10,6 gets radii 5 and 3 about the centre 5,3.
    const int32_t rx = (r->right - r->left + 1) >> 1, ry = (r->bottom - r->top + 1) >> 1;
    if (rx <= 0 || ry <= 0)
        return 0;
    const int64_t dx = p->x - ((r->left + r->right) >> 1), dy = p->y - ((r->top + r->bottom) >> 1);
    const int64_t sum = (int64_t)ImgFix_Div((int32_t)(dx * dx), (int32_t)((int64_t)rx * rx)) +
                        ImgFix_Div((int32_t)(dy * dy), (int32_t)((int64_t)ry * ry));
    // A sum of up to 32768, which is 1.0 in Q15, is accepted, so points exactly on the outline
    // belong to the ellipse. In the 0,0,10,6 rectangle the point 0,3 gives 25/25 + 0 and is
    // inside.
    return sum < 32769;
}

void ImgRect_FitAspectQ15(int left, int top, int right, int bottom, int srcWidth, int srcHeight, int *width,
                          int *height)
{
    /* exact in 64 bits: in 17.15 the shifted sides overflow above 65535 and the ratio's own
       rounding grows with the size */
    const int64_t w = std::min<int64_t>((int64_t)right - left, INT32_MAX);
    // Limiting each side to INT32_MAX keeps the products below within 64 bits.
    const int64_t h = std::min<int64_t>((int64_t)bottom - top, INT32_MAX);
    int64_t fw, fh;
    if (srcHeight <= 0) {
        fw = w;                 /* endlessly wide */
        fh = 1;
    } else if (srcWidth <= 0) {
        fw = 1;
        // Cross-multiplying compares the two ratios without dividing. A 300x200 source in a
        // 100x100 box gives 20000 < 30000, so the width limits: 100 wide and (20000 + 150) / 300 =
        // 67 high.
        fh = h;
    } else if (w * srcHeight < h * srcWidth) {
        fw = w;
        fh = (w * srcHeight + srcWidth / 2) / srcWidth;
    } else {
        fh = h;
        fw = (h * srcWidth + srcHeight / 2) / srcHeight;
    }
    *width = fw < 1 ? 1 : (int)fw;
    *height = fh < 1 ? 1 : (int)fh;
}

void ImgRect_FitPlace(ImgRect *r, int srcWidth, int srcHeight, int *width, int *height, int *scale, int keepAspect,
                      uint32_t anchor)
{
    // Anchor bits 1 and 2 place the result at the right or in the middle, otherwise at the left;
    // bits 4 and 8 do the same for bottom and middle, otherwise top. Bits 1 and 4 win over 2 and
    // 8. A 100x67 result in a 100x100 box with bit 8 covers rows 16..83.
    if (keepAspect) {
        ImgRect_FitAspectQ15(r->left, r->top, r->right, r->bottom, srcWidth, srcHeight, width, height);
        if (anchor & 1) {
            r->left = r->right - *width;
        } else if (anchor & 2) {
            r->left += (r->right - r->left - *width) >> 1;
            r->right = r->left + *width;
        } else {
            r->right = r->left + *width;
        }
        if (anchor & 4) {
            r->top = r->bottom - *height;
        } else if (anchor & 8) {
            r->top += (r->bottom - r->top - *height) >> 1;
            r->bottom = r->top + *height;
        } else {
            r->bottom = r->top + *height;
        }
    } else {
        *width = r->right - r->left;
        *height = r->bottom - r->top;
    }
    // The scale is in thousandths and comes from the width alone: 100 pixels for a source 300 wide
    // give 333. A source width of 0 gives 0.
    if (scale)
        *scale = srcWidth ? (int)((int64_t)*width * 1000 / srcWidth) : 0;
}

int ImgSize_Fit(int w, int h, int *outWidth, int *outHeight, int maxWidth, int maxHeight)
{
    /* the image library's fit, with each side at least 1 also for a size given as 0 or less */
    int fw = w, fh = h;
    ImgSize_FitInto(&fw, &fh, maxWidth, maxHeight);
    *outWidth = fw < 1 ? 1 : fw;
    *outHeight = fh < 1 ? 1 : fh;
    return 0;
}

void ImgRect_ClipTo(ImgRect *r, const ImgRect *o)
{
    if (r->left < o->left) r->left = o->left;
    if (r->top < o->top) r->top = o->top;
    if (r->right > o->right) r->right = o->right;
    if (r->bottom > o->bottom) r->bottom = o->bottom;
}

int ImgRect_HitPart(const ImgRect *r, const ImgRect *limit, int32_t x, int32_t y)
{
    if (!r)
        return 0;
    const int32_t L = r->left, T = r->top, R = r->right, B = r->bottom;
    /* corners before edges, so a point in both zones takes the corner */
    const struct {
        ImgRect zone;
        int part;
    } zones[] = {
        {{L - 4, T - 4, L + 4, T + 4}, 2}, {{R - 4, T - 4, R + 4, T + 4}, 4}, {{L - 4, B - 4, L + 4, B + 4}, 7},
        {{R - 4, B - 4, R + 4, B + 4}, 9}, {{L, B - 4, R, B + 4}, 8},         {{R - 4, T, R + 4, B}, 6},
        {{L - 4, T, L + 4, B}, 5},         {{L, T - 4, R, T + 4}, 3},
    };
    // The first matching zone wins, so the table's order matters. Zones reach 4 pixels to either
    // side of an edge: with the top left at 10,10 the point 12,12 also lies in the top edge's zone
    // but returns 2.
    for (const auto &z : zones) {
        ImgRect c = z.zone;
        if (limit)
            ImgRect_ClipTo(&c, limit);
        if (ImgRect_ContainsClosed(&c, x, y))
            return z.part;
    }
    // The limit narrows the handles only; the body test uses the whole rectangle.
    return ImgRect_ContainsClosed(r, x, y) ? 1 : 0;
}

// Fills d with offsets for the left, top, right and bottom edges. Handle 1 uses the movement from
// p to q, while corners and edges use the distance from the edge to q, so the dragged edge lands
// on the point. Handles without a case of their own make r the rectangle that p and q span.
void ImgRect_DragDelta(const ImgRect *r, const ImgPoint *p, const ImgPoint *q, int handle, int keepRatio,
                       int32_t d[4])
{
    const int32_t L = r->left, T = r->top, R = r->right, B = r->bottom;
    d[0] = d[1] = d[2] = d[3] = 0;
    /* a corner with the ratio kept: the height follows the horizontal move */
    auto follow = [&](int32_t dx) { return R != L ? (int32_t)((int64_t)(B - T) * dx / (R - L)) : 0; };
    switch (handle) {
    case 1:
        d[0] = d[2] = q->x - p->x;
        d[1] = d[3] = q->y - p->y;
        break;
    case 2:
        d[0] = q->x - L;
        d[1] = keepRatio ? follow(q->x - L) : q->y - T;
        break;
    case 4:
        d[2] = q->x - R;
        // The sign turns for corners 4 and 7, where growing wider must move the vertical edge the
        // other way. On a 200x100 rectangle, pulling the right edge out by 20 moves the top by
        // -10.
        d[1] = keepRatio ? -follow(q->x - R) : q->y - T;
        break;
    case 7:
        d[0] = q->x - L;
        d[3] = keepRatio ? -follow(q->x - L) : q->y - B;
        break;
    case 9:
        d[2] = q->x - R;
        d[3] = keepRatio ? follow(q->x - R) : q->y - B;
        break;
    case 3: d[1] = q->y - T; break;
    case 5: d[0] = q->x - L; break;
    case 6: d[2] = q->x - R; break;
    case 8: d[3] = q->y - B; break;
    default: {
        /* the rectangle p and q span; equal coordinates give left q, right p */
        int32_t l = p->x < q->x ? p->x : q->x, rr = p->x < q->x ? q->x : p->x;
        int32_t t = p->y < q->y ? p->y : q->y, b = p->y < q->y ? q->y : p->y;
        if (p->x == q->x)
            l = q->x, rr = p->x;
        if (p->y == q->y)
            t = q->y, b = p->y;
        // The offsets are relative to r, so adding them yields the spanned rectangle: r 0,0,5,5
        // with p 30,10 and q 10,40 gives 10, 10, 25, 35.
        d[0] = l - L;
        d[1] = t - T;
        d[2] = rr - R;
        d[3] = b - B;
        break;
    }
    }
}

ImgResult ImgRenderer_Create(ImgPool *pool, ImgRenderer **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    // Level 0 keeps the budget from refusing the renderer record; only a failed heap allocation
    // does.
    ImgRenderer *r = (ImgRenderer *)ImgPool_Calloc(pool, sizeof *r, 0);
    *out = r;
    if (!r)
        return IMGE_NO_MEMORY;
    r->pool = pool;
    r->autoRefresh = 1;
    return IMGE_OK;
}

void ImgRenderer_ClearDirty(ImgRenderer *r)
{
    if (!r)
        return;
    for (int i = 0; i < 2; ++i) {
        ImgPool_Free(r->pool, r->dirty[i]);
        r->dirty[i] = NULL;
    }
}

static void free_back(ImgRenderer *r, uint8_t **b)
{
    ImgPool_Free(r->pool, *b);
    *b = NULL;
}

// The display buffer is released through the descriptor in r->part, so this must run before that
// part is replaced.
static void give_back_display(ImgRenderer *r)
{
    if (r->display) {
        ImgHost_FreeBuffer(&r->part, r->display);
        r->display = NULL;
    }
}

// Drops the buffers, the dirty rectangles and the after-draw, after-show and cursor hooks. The
// view, the part, the before-draw hook, the progress function and the configured flag survive, so
// ImgRenderer_Refresh can still work through lent buffers, but the cleared hooks must be set
// again.
void ImgRenderer_Reset(ImgRenderer *r)
{
    if (!r)
        return;
    ImgRenderer_ClearDirty(r);
    give_back_display(r);
    free_back(r, &r->backA);
    free_back(r, &r->backB);
    r->afterDraw = NULL;
    r->afterShow = NULL;
    r->cursor = NULL;
}

void ImgRenderer_Destroy(ImgRenderer *r)
{
    if (!r)
        return;
    ImgRenderer_Reset(r);
    ImgPool_Free(r->pool, r);
}

static int32_t buffer_bytes(const ImgRenderer *r)
{
    return r->rowBytes * r->info.height;
}

static ImgPixelBuffer target_of(const ImgRenderer *r, uint8_t *pixels)
{
    ImgPixelBuffer b = {pixels, r->info.width, r->info.height, r->info.format};
    return b;
}

static int fill_whole(ImgRenderer *r, uint8_t *buffer)
{
    int32_t size[2] = {r->info.width, r->info.height};
    ImgRect all = {0, 0, r->info.width, r->info.height};
    return ImgHost_FillBackground(&r->part, buffer, size, r->info.format, r->rowBytes, &all);
}

// With autoRefresh off, neither the host nor the after-show hook hears of the pixels. The hook
// runs after the host has been told.
static void show(ImgRenderer *r, const uint8_t *buffer, const ImgRect *rect)
{
    if (!r->autoRefresh)
        return;
    ImgHost_RectReady(&r->part, buffer, rect);
    if (r->afterShow)
        r->afterShow(&r->info, r->afterShowUser);
}

static void show_all(ImgRenderer *r, const uint8_t *buffer)
{
    ImgRect all = {0, 0, r->info.width, r->info.height};
    show(r, buffer, &all);
}

/* The whole of one buffer into another. Either may be gone: a low-memory handler run by an
 * allocation during a draw (a session's after-draw hook, the host's progress) may have freed a
 * back buffer or taken the display buffer back, and what is missing is simply not copied. */
static void copy_whole(ImgRenderer *r, uint8_t *dst, const uint8_t *src)
{
    if (dst && src && dst != src)
        memcpy(dst, src, (size_t)buffer_bytes(r));
}

// The old buffer is freed first, so its bytes return to the budget and a low-memory handler run by
// the allocation finds an empty slot rather than one about to be replaced.
static uint8_t *new_back(ImgRenderer *r, uint8_t **slot, int level)
{
    free_back(r, slot);
    *slot = (uint8_t *)ImgPool_Alloc(r->pool, buffer_bytes(r), level);
    return *slot;
}

ImgResult ImgRenderer_Configure(ImgRenderer *r, ImgView *view, const ImgDisplayPart *part, uint32_t flags)
{
    if (!r || !part)
        return IMGE_BAD_ARGUMENT;
    // The old display buffer goes back while r->part still describes the host that lent it.
    give_back_display(r);
    r->part = *part;
    r->info.width = part->width;
    r->info.height = part->height;
    r->info.format = part->format;
    r->info.reserved = part->reserved;
    r->rowBytes = ImgPixel_RowBytes(part->width, part->format);
    r->view = view;
    r->configured = 1;
    if (flags & IMG_RENDER_BUFFER) {
        ImgRect all = {0, 0, part->width, part->height};
        uint8_t *buf = NULL;
        int32_t size = 0, stride = 0;
        // The stride must match exactly, because whole-buffer copies and row offsets use
        // r->rowBytes for the display and the back buffers alike.
        if (ImgHost_GetBuffer(&r->part, &buf, &size, &stride, &all) != 0 || !buf || stride != r->rowBytes ||
            size < buffer_bytes(r)) {
            // The buffer is not yet in r->display, so ImgRenderer_Reset would not return it.
            if (buf)
                ImgHost_FreeBuffer(&r->part, buf);
            ImgRenderer_Reset(r);
            return IMGE_NO_MEMORY;
        }
        // Stored before drawing, so that the reset after a failed draw hands it back to the host.
        r->display = buf;
        fill_whole(r, buf);
        ImgPixelBuffer t = target_of(r, buf);
        ImgResult rc = view ? ImgView_Draw(view, 0, &t, r->progress, r->progressRecord) : IMGE_OK;
        if (rc) {
            ImgRenderer_Reset(r);
            return rc;
        }
    }
    // Back A starts as a copy of the display and back B as a copy of back A. By the thresholds of
    // ImgRenderer_ReleaseByLevel, level 2 costs at most back B and level 3 costs no buffer, so
    // neither allocation needs to sacrifice its own source.
    if ((flags & IMG_RENDER_BACK_A) && r->display && new_back(r, &r->backA, 2))
        copy_whole(r, r->backA, r->display);
    if ((flags & IMG_RENDER_BACK_B) && r->backA && new_back(r, &r->backB, 3))
        copy_whole(r, r->backB, r->backA);
    return IMGE_OK;
}

ImgResult ImgRenderer_Clear(ImgRenderer *r)
{
    if (!r)
        return IMGE_BAD_ARGUMENT;
    // With a back B the call succeeds without touching the display.
    if (r->backB)
        return IMGE_OK;
    if (r->display) {
        fill_whole(r, r->display);
        show_all(r, r->display);
        return IMGE_OK;
    }
    // No buffer is held, so one covering the whole display is borrowed, filled, shown and returned
    // at once.
    ImgRect all = {0, 0, r->info.width, r->info.height};
    uint8_t *buf = NULL;
    int32_t size = 0, stride = 0;
    if (ImgHost_GetBuffer(&r->part, &buf, &size, &stride, &all) != 0 || !buf)
        return IMGE_NOTHING_TO_DO;
    fill_whole(r, buf);
    show_all(r, buf);
    ImgHost_FreeBuffer(&r->part, buf);
    return IMGE_OK;
}

ImgResult ImgRenderer_DrawInto(ImgRenderer *r, uint32_t which)
{
    if (!r)
        return IMGE_BAD_ARGUMENT;
    // The value 1 stands for an unknown selector, which is an error; a null means the chosen
    // buffer does not exist, which counts as success with nothing drawn.
    uint8_t *buf = which == 1 ? r->display : which == 2 ? r->backB : which == 4 ? r->backA : (uint8_t *)1;
    if (buf == (uint8_t *)1)
        return IMGE_BAD_ARGUMENT;
    if (!buf)
        return IMGE_OK;
    fill_whole(r, buf);
    ImgPixelBuffer t = target_of(r, buf);
    ImgResult rc = r->view ? ImgView_Draw(r->view, 0, &t, r->progress, r->progressRecord) : IMGE_OK;
    // Back A follows each drawing of the display, since ImgRenderer_Scroll takes the pixels it
    // shifts from there.
    if (which == 1)
        copy_whole(r, r->backA, r->display);
    return rc;
}

ImgResult ImgRenderer_DrawIntoA(ImgRenderer *r)
{
    return ImgRenderer_DrawInto(r, 4);
}

ImgResult ImgRenderer_DrawIntoB(ImgRenderer *r)
{
    return ImgRenderer_DrawInto(r, 2);
}

ImgResult ImgRenderer_Draw(ImgRenderer *r)
{
    if (!r || !r->display)
        return IMGE_OK;
    return ImgRenderer_DrawInto(r, 1);
}

ImgResult ImgRenderer_DrawRegion(ImgRenderer *r, ImgPixelBuffer *target, const ImgRect *rect, const ImgRect *dest)
{
    if (!r || !r->view || !target || !rect)
        return IMGE_BAD_ARGUMENT;
    ImgPoint a = {rect->left, rect->top}, b = {rect->right, rect->bottom};
    ImgView_DisplayToImageFixed(r->view, &a);
    ImgView_DisplayToImageFixed(r->view, &b);
    ImgRect s = {a.x, a.y, b.x, b.y};
    // Without dest the region fills the whole target, which suits a lent buffer that is just as
    // large as the rectangle.
    ImgRect d = dest ? *dest : ImgRect{0, 0, target->width, target->height};
    if (d.left < 0) d.left = 0;
    if (d.top < 0) d.top = 0;
    if (d.right > target->width) d.right = target->width;
    if (d.bottom > target->height) d.bottom = target->height;
    return ImgView_DrawRegion(r->view, &s, &d, 0, target);
}

ImgResult ImgRenderer_Invalidate(ImgRenderer *r, const ImgRect *R)
{
    if (!r || !R)
        return IMGE_BAD_ARGUMENT;
    ImgRect *d1 = r->dirty[0];
    // Rectangles that share only an edge are merged as well: 0..10 and 10..20 become one, which
    // saves a second pass in ImgRenderer_Refresh.
    if (d1 && R->left <= d1->right && R->right >= d1->left && R->top <= d1->bottom && R->bottom >= d1->top) {
        ImgRect_Union(d1, d1, R);
        return IMGE_OK;
    }
    ImgRect *n = (ImgRect *)ImgPool_Alloc(r->pool, sizeof(ImgRect), 0);
    if (!n)
        return IMGE_NO_MEMORY;
    *n = *R;
    if (!d1) {
        r->dirty[0] = n;
    } else {
        ImgPool_Free(r->pool, r->dirty[1]);
        r->dirty[1] = n;
    }
    return IMGE_OK;
}

static int overlaps(const ImgRect *a, const ImgRect *b)
{
    return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
}

// The result may be inverted when the two do not meet, so test it with ImgRect_IsEmpty before
// using it to address pixels.
static void cut(ImgRect *a, const ImgRect *b)
{
    if (a->left < b->left) a->left = b->left;
    if (a->top < b->top) a->top = b->top;
    if (a->right > b->right) a->right = b->right;
    if (a->bottom > b->bottom) a->bottom = b->bottom;
}

static ImgRect view_dest(const ImgRenderer *r)
{
    return r->view ? r->view->dest : ImgRect{0, 0, r->info.width, r->info.height};
}

// The stored clip is what ImgRenderer_Refresh later hands to the after-draw hook when a display
// buffer is held.
ImgResult ImgRenderer_ClipToView(ImgRenderer *r, const ImgRect *rect)
{
    if (!r || !rect)
        return IMGE_BAD_ARGUMENT;
    const ImgRect D = view_dest(r);
    r->clip = *rect;
    cut(&r->clip, &D);
    return IMGE_OK;
}

// Handles up to two dirty rectangles and leaves them recorded; ImgRenderer_ClearDirty is what
// drops them. With a held display buffer the pixels are brought up in place, otherwise each
// rectangle goes through its own lent buffer.
ImgResult ImgRenderer_Refresh(ImgRenderer *r, uint32_t flags)
{
    if (!r || !r->configured)
        return IMGE_NO_DOCUMENT;
    ImgRect D = view_dest(r);
    for (int i = 0; i < 2; ++i) {
        if (!r->dirty[i] || ImgRect_IsEmpty(r->dirty[i]) || !overlaps(r->dirty[i], &D))
            continue;
        ImgRect rect = *r->dirty[i];
        ImgRenderer_ClipToView(r, &rect);
        if (!r->display) {
            if (!(flags & IMG_REFRESH_WHOLE)) {
                cut(&rect, &D);
                if (ImgRect_IsEmpty(&rect))
                    continue;
            }
            uint8_t *buf = NULL;
            int32_t size = 0, stride = 0;
            if (ImgHost_GetBuffer(&r->part, &buf, &size, &stride, &rect) != 0 || !buf)
                return IMGE_NOTHING_TO_DO;
            // The lent buffer is only as large as the rectangle, so its pixel 0,0 is the
            // rectangle's corner and not the display's.
            ImgPixelBuffer t = {buf, rect.right - rect.left, rect.bottom - rect.top, r->info.format};
            if (flags & IMG_REFRESH_WHOLE) {
                int32_t sz[2] = {t.width, t.height};
                ImgRect all = {0, 0, t.width, t.height};
                ImgHost_FillBackground(&r->part, buf, sz, t.format, ImgPixel_RowBytes(t.width, t.format), &all);
            }
            if (r->beforeDraw)
                r->beforeDraw(&t, r->beforeDrawUser);
            ImgResult rc = (flags & IMG_REFRESH_WHOLE) && r->view
                               ? ImgView_Draw(r->view, 0, &t, r->progress, r->progressRecord)
                               : ImgRenderer_DrawRegion(r, &t, &rect, NULL);
            if (rc) {
                // Each way out after the loan returns the buffer, the failed draw included.
                ImgHost_FreeBuffer(&r->part, buf);
                return rc;
            }
            if (r->afterDraw)
                r->afterDraw(&t, &rect, flags, r->afterDrawUser);
            show(r, buf, &rect);
            ImgHost_FreeBuffer(&r->part, buf);
            continue;
        }
        ImgRect rows = rect;
        // ImgRenderer_CopyRect counts rows from the start of the buffer, while the dirty rectangle
        // counts them from the other end, hence the flipped copy. Drawing through the view uses
        // the unflipped rectangle.
        ImgRect_FlipY(&rows, r->info.height);
        uint32_t how = flags & 0xF00;
        // A back buffer may have been released for memory, so a copy from a missing one turns into
        // a fresh draw.
        if (how == IMG_REFRESH_FROM_A && !r->backA)
            how = IMG_REFRESH_DRAW;
        if (how == IMG_REFRESH_FROM_B && !r->backB)
            how = IMG_REFRESH_DRAW;
        int bpp = ImgPixelFormat_Bytes(r->info.format);
        ImgResult rc = IMGE_OK;
        if (how == IMG_REFRESH_FROM_A) {
            ImgRenderer_CopyRect(r->backA, r->display, r->info.width, r->info.height, &rows, r->rowBytes, bpp);
        } else if (how == IMG_REFRESH_FROM_B) {
            ImgRenderer_CopyRect(r->backB, r->display, r->info.width, r->info.height, &rows, r->rowBytes, bpp);
        } else if (how == IMG_REFRESH_DRAW) {
            ImgRect c = rect;
            cut(&c, &D);
            ImgPixelBuffer t = target_of(r, r->display);
            // The same rectangle serves as source area and destination, so the region is redrawn
            // where it already stands.
            if (!ImgRect_IsEmpty(&c))
                rc = ImgRenderer_DrawRegion(r, &t, &c, &c);
        }
        if (rc)
            return rc;
        if (r->afterDraw) {
            ImgPixelBuffer t = target_of(r, r->display);
            r->afterDraw(&t, &r->clip, flags, r->afterDrawUser);
        }
        // The repeat cannot go on forever: nothing in this loop sets r->display again, so the next
        // pass takes the lent-buffer branch.
        if (!r->display) {
            /* the hook's allocation took the display buffer back: show this rectangle again
               through a buffer lent for it */
            --i;
            continue;
        }
        // Runs after the hook, so back A also receives what the hook drew.
        if ((flags & IMG_REFRESH_KEEP_A) && r->backA)
            ImgRenderer_CopyRect(r->display, r->backA, r->info.width, r->info.height, &rows, r->rowBytes, bpp);
        show_all(r, r->display);
    }
    return IMGE_OK;
}

ImgResult ImgRenderer_CopyRect(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, const ImgRect *rect,
                               int32_t rowBytes, int32_t bpp)
{
    if (!src || !dst || !rect)
        return IMGE_BAD_ARGUMENT;
    ImgRect c = *rect;
    ImgRect all = {0, 0, width, height};
    // After the cut, row and column offsets stay within width and height. Nothing left to copy is
    // reported as a bad argument.
    cut(&c, &all);
    if (ImgRect_IsEmpty(&c))
        return IMGE_BAD_ARGUMENT;
    // Both buffers must share one layout and be distinct, since memcpy allows no overlap. With 4
    // bytes per pixel and 400 per row, column 10 of row 2 starts at byte 840.
    for (int32_t y = c.top; y < c.bottom; ++y)
        memcpy(dst + (size_t)y * rowBytes + (size_t)c.left * bpp, src + (size_t)y * rowBytes + (size_t)c.left * bpp,
               (size_t)(c.right - c.left) * bpp);
    return IMGE_OK;
}

// The rectangle goes to ImgRenderer_CopyRect unflipped, so its rows count from the start of the
// buffer, unlike those of a dirty rectangle. A missing buffer is not an error.
ImgResult ImgRenderer_CopyToA(ImgRenderer *r, const ImgRect *rect)
{
    if (!r || !r->display || !r->backA)
        return IMGE_OK;
    return ImgRenderer_CopyRect(r->display, r->backA, r->info.width, r->info.height, rect, r->rowBytes,
                                ImgPixelFormat_Bytes(r->info.format));
}

ImgResult ImgRenderer_CopyBToA(ImgRenderer *r, const ImgRect *rect)
{
    if (!r || !r->backB || !r->backA)
        return IMGE_OK;
    return ImgRenderer_CopyRect(r->backB, r->backA, r->info.width, r->info.height, rect, r->rowBytes,
                                ImgPixelFormat_Bytes(r->info.format));
}

// Draws nothing; it only announces pixels that are already in the display buffer.
ImgResult ImgRenderer_Update(ImgRenderer *r, const ImgRect *rect)
{
    if (!r || !rect)
        return IMGE_BAD_ARGUMENT;
    show(r, r->display, rect);
    return IMGE_OK;
}

static void mark_all_dirty(ImgRenderer *r)
{
    // Clearing first puts the full rectangle in slot 0 and leaves slot 1 empty, so the display is
    // not processed twice.
    ImgRenderer_ClearDirty(r);
    ImgRect all = {0, 0, r->info.width, r->info.height};
    ImgRenderer_Invalidate(r, &all);
}

ImgResult ImgRenderer_Scroll(ImgRenderer *r, int dx, int dy)
{
    if (!r || !r->view)
        return IMGE_BAD_ARGUMENT;
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    int W = r->info.width, H = r->info.height;
    // Shifting pays only while part of the old picture stays visible. On an 800x600 display a step
    // of 50 takes this path, while a step of 800 leaves nothing to reuse and redraws everything.
    if (r->backA && r->display && (dx < 0 ? -dx : dx) < W && (dy < 0 ? -dy : dy) < H) {
        ImgScrollStrips s;
        ImgResult rc = ImgView_ScrollStrips(r->view, &dx, &dy, &s);
        if (rc)
            return rc;
        // ImgView_ScrollStrips receives the distances by address and may change them; when both
        // come back as 0 there is nothing to shift.
        if (dx == 0 && dy == 0)
            return IMGE_OK;
        int bpp = ImgPixelFormat_Bytes(r->info.format);
        // The pixels come from back A rather than the display, so whatever was put on the display
        // alone since the last copy is not carried along.
        for (int32_t y = 0; y < s.copyHeight; ++y)
            memmove(r->display + (size_t)(s.to.y + y) * r->rowBytes + (size_t)s.to.x * bpp,
                    r->backA + (size_t)(s.from.y + y) * r->rowBytes + (size_t)s.from.x * bpp,
                    (size_t)s.copyWidth * bpp);
        ImgPixelBuffer t = target_of(r, r->display);
        const ImgRect *strips[2][2] = {{&s.srcH, &s.dstH}, {&s.srcV, &s.dstV}};
        for (auto &st : strips) {
            if (ImgRect_IsEmpty(st[1]) || ImgRect_IsEmpty(st[0]))
                continue;
            ImgRect src = *st[0];
            rc = ImgView_DrawRegion(r->view, &src, st[1], 0, &t);
            if (rc)
                return rc;
            if (r->afterDraw)
                r->afterDraw(&t, st[1], 1, r->afterDrawUser);
            // The target t still points at the buffer the hook caused to be given back, so the
            // second strip must not be drawn into it.
            if (!r->display)
                break;
        }
        if (!r->display) {
            /* the display buffer went back to the host under the hook: the view has already
               moved, so the whole display is drawn again through a lent buffer */
            mark_all_dirty(r);
            return ImgRenderer_Refresh(r, 1);
        }
        // Back A must match the shifted display again, or the next scroll would start from the old
        // position.
        copy_whole(r, r->backA, r->display);
        show_all(r, r->display);
        return IMGE_OK;
    }
    ImgResult rc = ImgView_Pan(r->view, -dx, -dy);
    if (rc)
        return rc;
    mark_all_dirty(r);
    if (r->backB) {
        // The new position is drawn off screen and then copied to the display by
        // ImgRenderer_Refresh, so the slow part does not happen in the visible buffer.
        rc = ImgRenderer_DrawIntoB(r);
        if (!rc)
            copy_whole(r, r->backA, r->backB);
        if (!rc)
            rc = ImgRenderer_Refresh(r, IMG_REFRESH_FROM_B | 1);
    } else if (r->backA) {
        rc = ImgRenderer_DrawIntoA(r);
        if (!rc)
            rc = ImgRenderer_Refresh(r, IMG_REFRESH_FROM_A | 1);
    } else {
        // With neither back buffer the display is drawn directly, and the refresh then adds the
        // hook's drawing and shows it. Without a display buffer the refresh does the drawing
        // through a lent one.
        if (r->display)
            rc = ImgRenderer_DrawInto(r, 1);
        if (!rc)
            rc = ImgRenderer_Refresh(r, 1);
    }
    if (!rc)
        copy_whole(r, r->backA, r->display);
    return rc;
}

// The levels are cumulative: 0 gives up the display buffer and both back buffers, 1 both back
// buffers, 2 only back B, and 3 or more nothing. This may happen during a draw if a low-memory
// handler calls it, so cached buffer pointers need testing again after allocations and hooks.
ImgResult ImgRenderer_ReleaseByLevel(ImgRenderer *r, int level)
{
    if (!r)
        return IMGE_OK;
    if (level <= 0)
        give_back_display(r);
    if (level <= 1)
        free_back(r, &r->backA);
    if (level <= 2)
        free_back(r, &r->backB);
    return IMGE_OK;
}

int ImgRenderer_HasBuffer(const ImgRenderer *r) { return r && r->display; }
int ImgRenderer_GetAutoRefresh(const ImgRenderer *r) { return r ? r->autoRefresh : 0; }

// Succeeds with a null buffer when no display buffer is held. The pointer is only borrowed and
// ends with the next reset, reconfiguration or release at level 0.
ImgResult ImgRenderer_GetBinding(const ImgRenderer *r, uint8_t **buffer, int32_t *width, int32_t *height,
                                 uint32_t *format)
{
    if (!r || !buffer || !width || !height || !format)
        return IMGE_BAD_ARGUMENT;
    *buffer = r->display;
    *width = r->info.width;
    *height = r->info.height;
    *format = r->info.format;
    return IMGE_OK;
}
int ImgRenderer_HasBackBuffer(const ImgRenderer *r) { return r && r->backA; }

ImgResult ImgRenderer_SetAutoRefresh(ImgRenderer *r, int on)
{
    if (!r)
        return IMGE_BAD_ARGUMENT;
    int was = r->autoRefresh;
    r->autoRefresh = on;
    // Only a change from off to on in a configured renderer clears and draws; otherwise the flag
    // is just stored.
    if (on && !was && r->configured) {
        ImgRenderer_Clear(r);
        ImgRenderer_Draw(r);
    }
    return IMGE_OK;
}

// The hook runs in ImgRenderer_Refresh and for each strip redrawn by ImgRenderer_Scroll, but not
// in ImgRenderer_DrawInto. It may allocate, and its callers expect that the display buffer can be
// gone when it returns.
ImgResult ImgRenderer_SetAfterDrawHook(ImgRenderer *r, ImgAfterDrawFn fn, void *user)
{
    if (r) { r->afterDraw = fn; r->afterDrawUser = user; }
    return IMGE_OK;
}

ImgResult ImgRenderer_SetAfterShowHook(ImgRenderer *r, ImgAfterShowFn fn, void *user)
{
    if (r) { r->afterShow = fn; r->afterShowUser = user; }
    return IMGE_OK;
}

// Called only when ImgRenderer_Refresh works through a lent buffer, after any background fill and
// before the view is drawn.
ImgResult ImgRenderer_SetBeforeDrawHook(ImgRenderer *r, ImgBeforeDrawFn fn, void *user)
{
    if (r) { r->beforeDraw = fn; r->beforeDrawUser = user; }
    return IMGE_OK;
}

// The function is passed on for whole-view draws; region draws, such as the strips of a scroll, do
// not receive it.
ImgResult ImgRenderer_SetProgress(ImgRenderer *r, ImgStepProgressFn fn, void *record)
{
    if (r) { r->progress = fn; r->progressRecord = record; }
    return IMGE_OK;
}

ImgResult ImgRenderer_SetCursorFunction(ImgRenderer *r, ImgCursorFn fn, void *user)
{
    if (r) { r->cursor = fn; r->cursorUser = user; }
    return IMGE_OK;
}

ImgResult ImgRenderer_DrawCursor(ImgRenderer *r, const ImgPoint *at, int state)
{
    if (!r || !r->cursor || !at)
        return IMGE_OK;
    // The position is copied to a local array, so the cursor function must not keep the pointer
    // after it returns.
    int32_t p[2] = {at->x, at->y};
    r->cursor(p, 2, state, r->cursorUser);
    return IMGE_OK;
}
