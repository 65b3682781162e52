// Turning one area of a display into pixels: the display document's own background around the
// frame, and the frame's view drawn in strips of the page work buffer and copied into the
// screen buffer between the screen's lock and unlock.
#include "dispman_internal.h"
#include "edr_node.h"
#include "edr_view.h"
#include "pixels.h"

#include <cstring>

namespace {

struct FrameSearch {
    Edr_Node *last;
};

int findFrameEnter(Edr_Node *node, int *, int *, void *user)
{
    if (Edr_Node_getType(node) == EDR_NODE_FRAME)
        static_cast<FrameSearch *>(user)->last = node;
    return 0;
}

uint32_t toBgr(uint32_t argb) { return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF); }

void fillRect(Bitmap *b, const Rect *r, uint32_t argb)
{
    const Pixels_Converters *conv = Pixels_getConverters(b->format);
    if (!conv || !conv->convertColour || !(b->format >= 1 && b->format <= 4))
        return;
    uint16_t pixel = 0;
    conv->convertColour(toBgr(argb), &pixel);
    Rect c = *r;
    Rect all = {0, 0, b->width, b->height};
    Rect_intersect(&c, &all);
    if (Rect_isEmpty(&c))
        return;
    for (int32_t y = c.y0; y < c.y1; y++) {
        uint16_t *row = (uint16_t *)(b->pixels + (size_t)y * b->stride);
        for (int32_t x = c.x0; x < c.x1; x++)
            row[x] = pixel;
    }
}

// One-pixel grey lines on the edges of the drawn rectangle that lie on the frame's edges.
void drawBorder(Bitmap *b, const Rect *drawn, const Rect *frame)
{
    Rect e;
    if (drawn->y0 <= frame->y0 && frame->y0 < drawn->y1) {
        e = {drawn->x0, frame->y0, drawn->x1, frame->y0 + 1};
        fillRect(b, &e, DISPMAN_GREY);
    }
    if (drawn->y0 < frame->y1 && frame->y1 <= drawn->y1) {
        e = {drawn->x0, frame->y1 - 1, drawn->x1, frame->y1};
        fillRect(b, &e, DISPMAN_GREY);
    }
    if (drawn->x0 <= frame->x0 && frame->x0 < drawn->x1) {
        e = {frame->x0, drawn->y0, frame->x0 + 1, drawn->y1};
        fillRect(b, &e, DISPMAN_GREY);
    }
    if (drawn->x0 < frame->x1 && frame->x1 <= drawn->x1) {
        e = {frame->x1 - 1, drawn->y0, frame->x1, drawn->y1};
        fillRect(b, &e, DISPMAN_GREY);
    }
}

void setupOptions(Dispman *dm, Dispman_Display *d, RenderOptions *o, uint32_t flags)
{
    Render_initOptions(dm->ctx, o);
    memcpy(o->quality, d->quality, sizeof o->quality);
    memcpy(o->cost, d->cost, sizeof o->cost);
    o->flags = flags;
}

// Fills the area in strips of the page work buffer, bottom strip first: each strip is cleared to
// the view's background, drawn by drawStrip (strip, its top row on the screen) and copied into
// the screen buffer.
template <typename DrawStrip>
int inStrips(Dispman *dm, Dispman_Display *d, const Dispman_ViewOps *ops, const Rect *area, DrawStrip drawStrip)
{
    const int32_t width = area->x1 - area->x0;
    const uint32_t stride = Bitmap_strideFor(width, d->screen->format);
    const int32_t stripHeight = stride ? (int32_t)(dm->pageBufferSize / stride) : 0;
    if (stripHeight <= 0)
        return DISPMAN_STRIP_TOO_SMALL;
    uint32_t background = ops->background ? ops->background(ops->data, d->frame.doc, d->frame.view1, d->frame.view2)
                                          : 0xFFFFFFFFu;
    for (int32_t bottom = area->y1; bottom > area->y0;) {
        int32_t top = bottom - stripHeight < area->y0 ? area->y0 : bottom - stripHeight;
        Bitmap strip;
        memset(&strip, 0, sizeof strip);
        Bitmap_set(&strip, width, bottom - top, d->screen->format, Dispman_resolution(d->screen), dm->pageBuffer,
                   stride);
        Rect whole = {0, 0, width, bottom - top};
        fillRect(&strip, &whole, background);
        int rc = drawStrip(&strip, top);
        if (rc)
            return rc;
        if (Dispman_lockPixels(d))
            return EDR_OK; /* no pixels lent right now: nothing to draw into */
        Bitmap_paste(&strip, &d->bitmap, area->x0, top);
        Dispman_unlockPixels(d);
        Rect drawn = {area->x0, top, area->x1, bottom};
        if (Rect_isEmpty(&d->dirty))
            d->dirty = drawn;
        else
            Rect_union(&d->dirty, &drawn);
        bottom = top;
    }
    return EDR_OK;
}

// Renders the frame's view over the area.
int stripRender(Dispman *dm, Dispman_Display *d, const Dispman_ViewOps *ops, const Rect *area,
                const RenderOptions *options)
{
    Matrix toScreen;
    Dispman_frameMatrix(d, &d->frame, &toScreen);
    return inStrips(dm, d, ops, area, [&](Bitmap *strip, int32_t top) {
        Matrix m = toScreen;
        m.tx -= area->x0 * 65536;
        m.ty -= top * 65536;
        return ops->render(ops->data, d->frame.doc, d->frame.view1, d->frame.view2, &m, strip, options,
                           &d->pendingItems);
    });
}

// The page's kept thumbnail stretched over the frame's place on the screen, the area's part of it
// drawn: far quicker than the page's items, and followed by the full render later. Answers 1
// without drawing when the view keeps no thumbnail (or none that can be drawn).
int previewRender(Dispman *dm, Dispman_Display *d, const Dispman_ViewOps *ops, const Rect *area)
{
    const Rect &place = d->frameRect;
    const int32_t tw = place.x1 - place.x0, th = place.y1 - place.y0;
    if (tw <= 0 || th <= 0 || area->x0 < place.x0 || area->y0 < place.y0 || area->x1 > place.x1 ||
        area->y1 > place.y1)
        return 1;
    // A page longer than the view's coordinates reach has no whole place to stretch it over.
    Rect bounds;
    if (!ops->getBounds || ops->getBounds(ops->data, d->frame.doc, d->frame.view1, d->frame.view2, &bounds) ||
        bounds.y0 == INT32_MIN || bounds.y1 == INT32_MAX)
        return 1;
    Bitmap *thumb = nullptr;
    if (Edr_View_copyThumbnail(d->frame.doc, (void *)d->frame.view1, d->frame.view2, &thumb) != 0)
        return 1;
    if (thumb->width <= 0 || thumb->height <= 0) {
        Bitmap_destroy(thumb);
        return 1;
    }
    int level = 2 * d->quality[1] / 15;
    level = level > 1 ? 1 : level < 0 ? 0 : level;
    int rc = inStrips(dm, d, ops, area, [&](Bitmap *strip, int32_t top) {
        // A thumbnail whose pixels the screen's format cannot take leaves the strip to the full render.
        return Bitmap_blit(dm->ctx, thumb, tw, th, strip, top - place.y0, area->x0 - place.x0, level) == 0 ? 0 : 1;
    });
    Bitmap_destroy(thumb);
    return rc;
}

enum Strategy { DIRECT, COST_TESTED, PREVIEW };

int renderFramePart(Dispman *dm, Dispman_Display *d, const Rect *area, const Dispman_Request *r)
{
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    if (!ops.render)
        return EDR_OK;
    RenderOptions o;
    uint32_t flags = 0;
    Strategy how = DIRECT;
    if (r && r->w[1] == DISPMAN_WORD1_FAST) {
        if (d->fastZoom) {
            how = PREVIEW; /* a zoom gesture always previews */
        } else {
            switch (d->redrawMode) {
            case 0x10001:
                flags |= RENDER_FLAG_FAST;
                how = d->cost[0] != 0 ? COST_TESTED : PREVIEW;
                break;
            case 0x10002:
                how = d->cost[0] != 0 ? COST_TESTED : PREVIEW;
                break;
            case 0x10003:
                flags |= RENDER_FLAG_FAST;
                break;
            case 0x10004:
                break;
            default:
                how = PREVIEW;
                break;
            }
        }
    }
    setupOptions(dm, d, &o, flags);
    if (how == COST_TESTED) {
        Matrix toScreen;
        Dispman_frameMatrix(d, &d->frame, &toScreen);
        int32_t cost = 0;
        int rc = ops.estimateCost ? ops.estimateCost(ops.data, d->frame.doc, d->frame.view1, d->frame.view2,
                                                     &toScreen, area, &o, &cost)
                                  : 0;
        how = rc != 0 || cost > d->cost[0] ? PREVIEW : DIRECT;
    }
    int rc = 1;
    if (how == PREVIEW && (rc = previewRender(dm, d, &ops, area)) == 0)
        d->previewed = 1;
    if (rc) {
        rc = stripRender(dm, d, &ops, area, &o);
        if (!rc && (flags & RENDER_FLAG_FAST))
            d->previewed = 1;
    }
    if (!rc && !Dispman_lockPixels(d)) {
        drawBorder(&d->bitmap, area, &d->frameRect);
        Dispman_unlockPixels(d);
    }
    return rc;
}

} // namespace

int Dispman_findFrame(Dispman_Display *d, Dispman_Frame *out)
{
    memset(out, 0, sizeof *out);
    FrameSearch s = {nullptr};
    Edr_readLock(d->doc);
    Edr_Node_traverse(findFrameEnter, nullptr, &s, 0, d->frameGroup);
    if (s.last) {
        out->node = s.last;
        out->doc = s.last->u.frame.doc;
        out->view1 = s.last->u.frame.view[0];
        out->view2 = s.last->u.frame.view[1];
        out->scale = s.last->u.frame.placement[0] ? s.last->u.frame.placement[0] : 0x10000;
        out->panX = s.last->u.frame.placement[1];
        out->panY = s.last->u.frame.placement[2];
    }
    Edr_readUnlock(d->doc);
    return s.last ? (int)EDR_OK : (int)DISPMAN_NOT_SHOWN;
}

void Dispman_updateFrame(Dispman *dm, Dispman_Display *d)
{
    Dispman_Frame f;
    if (Dispman_findFrame(d, &f) != EDR_OK) {
        // Kept data would name a document the display no longer holds, and a kept rectangle
        // would stop the display's background from covering the page's old place.
        Dispman_forgetFrame(d);
        return;
    }
    d->frame = f;
    Dispman_frameScreenRect(dm, d, &d->frame, &d->frameRect);
}

void Dispman_frameMatrix(const Dispman_Display *d, const Dispman_Frame *f, Matrix *out)
{
    const int64_t res = Dispman_resolution(d->screen);
    out->a = out->d = (int32_t)(((int64_t)f->scale * 65536) / res);
    out->b = out->c = 0;
    out->tx = (int32_t)(((int64_t)f->panX * 65536) / res);
    out->ty = (int32_t)(((int64_t)f->panY * 65536) / res);
}

int Dispman_frameScreenRect(Dispman *dm, Dispman_Display *d, const Dispman_Frame *f, Rect *out)
{
    *out = Rect{0, 0, 0, 0};
    if (!f->node || !f->doc)
        return DISPMAN_NOT_SHOWN;
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    Rect bounds;
    int rc = ops.getBounds ? ops.getBounds(ops.data, f->doc, f->view1, f->view2, &bounds) : EDR_NO_VIEW;
    if (rc)
        return rc;
    Matrix m;
    Dispman_frameMatrix(d, f, &m);
    return Dispman_transformRect(out, &bounds, &m, 0x10000, DISPMAN_ROUND_EDGES);
}

int Dispman_renderArea(Dispman *dm, Dispman_Display *d, const Rect *area, const Dispman_Request *r)
{
    Rect a = *area;
    Rect_intersect(&a, &d->visible);
    if (Rect_isEmpty(&a))
        return EDR_OK;
    // The display document's own background around the frame, at most four bands.
    Rect frame = d->frameRect;
    Rect inside = a;
    Rect_intersect(&inside, &frame);
    Rect bands[4];
    int n = Rect_isEmpty(&inside) ? (bands[0] = a, 1) : Dispman_subtractRect(bands, &a, &inside);
    if (n > 0 && !Dispman_lockPixels(d)) {
        for (int i = 0; i < n; i++) {
            fillRect(&d->bitmap, &bands[i], d->background);
            if (Rect_isEmpty(&d->dirty))
                d->dirty = bands[i];
            else
                Rect_union(&d->dirty, &bands[i]);
        }
        Dispman_unlockPixels(d);
    }
    if (Rect_isEmpty(&inside) || !d->frame.doc)
        return EDR_OK;
    return renderFramePart(dm, d, &inside, r);
}

void Dispman_fillRect(Bitmap *b, const Rect *r, uint32_t argb) { fillRect(b, r, argb); }
