/* The transform session: quarter turns, mirrors, a crop frame and brightness and contrast of the
 * whole picture. Turns and mirrors change the view's picture at once; the frame and the tone stay
 * in the edit record and reach the file when it is saved: on the JPEG block grid without
 * re-encoding where the file allows it, otherwise re-encoded band by band. One level of undo. */
#include <stdlib.h>
#include <string.h>

#include "imgblit.h"
#include "imggeom.h"
#include "imgimage.h"
#include "imgjpegedit.h"
#include "imgjpegtransform.h"
#include "imglut.h"
#include "imgrectdrag.h"
#include "imgsave.h"
#include "imgsessions.h"

namespace {

enum {
    ACTION_NONE = 0,
    ACTION_BRIGHTNESS = 1,
    ACTION_CONTRAST = 2,
    ACTION_CROP = 3,
    ACTION_ROTATE = 4,
    ACTION_MIRROR_LR = 5,
    ACTION_MIRROR_TB = 6,
    MIRROR_LR_FIRST = 2,        /* the stored picture is mirrored left-right before the turns */
};

struct ImgTransformEdit {
    int32_t action;
    ImgRect frame;              /* Q15, current orientation */
    ImgRect origin;             /* Q15: the part of the stored picture committed crops kept (preview
                                   mode; all 0: the whole picture) */
    int32_t cropOn;
    int32_t mirror;             /* MIRROR_LR_FIRST or 0 */
    int32_t rotation;           /* degrees clockwise after the mirror */
    int32_t brightness, contrast;   /* -100..100 */
    int32_t shapes;             /* preview: how many committed crop shapes this state has */
};

/* A committed crop of the preview mode: its shape (0 rectangle, 1 ellipse) and its frame in
 * stored-picture pixels (as drawn, so it may reach past the picture). */
struct ImgTransformShape {
    int32_t kind;
    ImgRect rect;
};

struct ImgTransformState {
    uint32_t editMode;          /* 0 direct, 1 preview */
    ImgTransformShape *shapes;              /* committed crops, oldest first */
    int32_t shapeCount, shapeCapacity;
    ImgTransformEdit current;
    ImgTransformEdit base;                  /* preview: the state after the last commit */
    ImgTransformEdit previous;              /* preview: the state before it */
    ImgView *view;
    int32_t startWidth, startHeight;
    int32_t adjustment;         /* 1 brightness, 2 contrast */
    int32_t frameMode;          /* 0 or 2 free, 1 move, 3 keep the ratio (ImgRect_Drag's modes) */
    int32_t lastFrameMode;      /* the mode of the last frame edit: a change starts a new undo step */
    int32_t ratio;              /* Q15 width / height of frame mode 3 */
    int32_t grabbed;            /* the frame's part the pen pressed */
    int32_t touched;            /* an edit was made: the edit mode is fixed */
    int32_t gridTrim;
    ImgLut *lut;                /* while saving */
    /* while saving an elliptical crop: the frame's whole rectangle relative to the saved
       picture's corner (it may reach outside), the ellipse inscribed in it kept */
    int32_t saveEllipse;
    ImgRect saveFrame;
    /* while saving in preview mode: the ellipses of the committed crops in the saved picture's
       pixels; outside any of them is white */
    ImgRect *saveShapes;
    int32_t saveShapeCount;
    ImgRect storedEllipse;      /* direct mode: the elliptical frame in stored-picture pixels */
    uint8_t *blockMask;         /* the block path's mask, kept from block to block while saving */
    int32_t blockMaskBytes;
    ImgPool *pool;
    /* The display as last drawn, both display-sized from the pool (either may be missing when
       memory is short): the picture without its tone, 24-bit with rows bottom-up like the
       display's, refreshed when the picture or its place changes; and the finished screen in the
       display's format, tone and crop shapes applied, copied back when only the frame changed. */
    uint8_t *working;
    uint8_t *cached;
    int32_t renderWidth, renderHeight;
    uint32_t renderFormat;
    int32_t stale;              /* the working rendering no longer shows the view */
    int32_t reuse;              /* only the frame changed since the screen was rendered */
    int32_t cacheFilled;
};

ImgTransformState *state_of(ImgSession *s)
{
    return s && s->document ? (ImgTransformState *)s->document->priv : NULL;
}

ImgResult ImgTransform_RevertPending(ImgSession *s);
void free_renderings(ImgPool *pool, ImgTransformState *st);

void release_edit(ImgPool *pool, void *record)
{
    ImgPool_Free(pool, record);
}

/* Pushes a copy of the record (a failed allocation or push leaves no undo point). */
void push_record(ImgSession *s, const ImgTransformEdit &e)
{
    ImgWorkspace *ws = s->document->workspace;
    ImgTransformEdit *copy = (ImgTransformEdit *)ImgPool_Alloc(ws->pool, sizeof(ImgTransformEdit), 0);
    if (!copy)
        return;
    *copy = e;
    if (ImgUndoStack_Push(s->document->undo, copy) != 0)
        ImgPool_Free(ws->pool, copy);
}

void ImgTransform_PushEdit(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    st->touched = 1;
    push_record(s, st->current);
}

int is_preview(const ImgTransformState *st)
{
    return st->editMode == 1;
}

int rect_is_empty(const ImgRect &r)
{
    return r.right - r.left < 1 || r.bottom - r.top < 1;
}

int same_rect(const ImgRect &a, const ImgRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

/* The view's fit mode applied again after its picture changed shape. */
void refit(ImgWorkspace *ws)
{
    int mode = ImgView_GetFitMode(ws->view);
    ImgView_Fit(ws->view, mode ? (uint32_t)mode : 1);
}

/* Turns and mirrors the view's picture from the orientation of one record to that of another.
 * Orientations are a left-right mirror of the stored picture followed by a clockwise turn, so
 * mirroring the turned picture left-right reverses its turn. */
ImgResult orient_view(ImgWorkspace *ws, const ImgTransformEdit &from, const ImgTransformEdit &to)
{
    ImgResult rc = IMGE_OK;
    int turned = from.rotation;
    if ((from.mirror ^ to.mirror) & MIRROR_LR_FIRST) {
        rc = ImgView_Flip(ws->view, 0, NULL, NULL);
        turned = (360 - turned) % 360;
    }
    const int t = ((to.rotation - turned) % 360 + 360) % 360;
    if (!rc && t)
        rc = ImgView_Rotate(ws->view, t);
    if (!rc && (t || ((from.mirror ^ to.mirror) & MIRROR_LR_FIRST)))
        refit(ws);
    return rc;
}

/* lut of the current tone, or none when both are 0 */
ImgResult make_lut(const ImgTransformEdit &e, ImgLut **out)
{
    *out = NULL;
    if (!e.brightness && !e.contrast)
        return IMGE_OK;
    ImgMargins margins;
    return ImgEngine_MapResult(ImgLut_CreateBrightnessContrast(e.brightness, e.contrast, out, &margins));
}

/* Brings the view's picture to the record's crops and orientation from its source. */
ImgResult ImgTransform_ReapplyOrientation(ImgWorkspace *ws, const ImgTransformEdit &e)
{
    ImgResult rc = ImgView_LoadImage(ws->view);
    if (!rc && !rect_is_empty(e.origin)) {
        const ImgRect kept = {e.origin.left >> 15, e.origin.top >> 15, e.origin.right >> 15, e.origin.bottom >> 15};
        rc = ImgView_CropTo(ws->view, &kept, NULL, NULL);
    }
    if (!rc && (e.mirror & MIRROR_LR_FIRST))
        rc = ImgView_Flip(ws->view, 0, NULL, NULL);
    if (!rc && e.rotation)
        rc = ImgView_Rotate(ws->view, e.rotation);
    int mode = ImgView_GetFitMode(ws->view);
    ImgView_Fit(ws->view, mode ? (uint32_t)mode : 1);
    return rc;
}

ImgResult ImgTransform_OnClose(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    if (ws) {
        ImgSessionDisplay_DetachPool(ws, IMG_TRANSFORM_RESERVE);
        ImgRenderer_Reset(ws->renderer);
        ImgRenderer_SetAfterDrawHook(ws->renderer, NULL, NULL);
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        ImgTransformState *st = (ImgTransformState *)doc->priv;
        if (st) {
            free_renderings(ws->pool, st);
            ImgLut_Free(st->lut);
            ImgPool_Free(ws->pool, st->shapes);
            ImgPool_Free(ws->pool, st->saveShapes);
        }
        ImgPool_Free(ws->pool, doc->priv);
    }
    doc->priv = NULL;
    return IMGE_OK;
}


/* Maps a rectangle of the current orientation (whole pixels) back into the stored picture: the
 * record's turns and mirror taken back, then moved by the part its crops kept. */
ImgRect ImgTransform_ToStored(const ImgTransformEdit &e, const ImgRect &r, int curW, int curH)
{
    int q = (e.rotation / 90) % 4;
    int x0 = r.left, y0 = r.top, x1 = r.right - 1, y1 = r.bottom - 1;
    int W = curW, H = curH;
    /* undo the turns one quarter at a time (counter-clockwise), then the mirror */
    for (int i = 0; i < q; ++i) {
        int nx0 = y0, ny0 = W - 1 - x0, nx1 = y1, ny1 = W - 1 - x1;
        x0 = nx0; y0 = ny0; x1 = nx1; y1 = ny1;
        int t = W; W = H; H = t;
    }
    if (e.mirror & MIRROR_LR_FIRST) {
        x0 = W - 1 - x0;
        x1 = W - 1 - x1;
    }
    ImgRect out = {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, (x0 > x1 ? x0 : x1) + 1, (y0 > y1 ? y0 : y1) + 1};
    if (!rect_is_empty(e.origin))
        ImgRect_Offset(&out, e.origin.left >> 15, e.origin.top >> 15);
    return out;
}

/* The inverse: a rectangle of the stored picture (whole pixels) in the current orientation of a
 * picture now curW x curH, the origin taken from `kept` and the turns and mirror from `e`. */
ImgRect ImgTransform_FromStored(const ImgTransformEdit &e, const ImgTransformEdit &kept, const ImgRect &r, int curW,
                                int curH)
{
    int ox = 0, oy = 0;
    if (!rect_is_empty(kept.origin)) {
        ox = kept.origin.left >> 15;
        oy = kept.origin.top >> 15;
    }
    int x0 = r.left - ox, y0 = r.top - oy, x1 = r.right - 1 - ox, y1 = r.bottom - 1 - oy;
    const int q = (e.rotation / 90) % 4;
    int W = q & 1 ? curH : curW, H = q & 1 ? curW : curH;
    if (e.mirror & MIRROR_LR_FIRST) {
        x0 = W - 1 - x0;
        x1 = W - 1 - x1;
    }
    for (int i = 0; i < q; ++i) {
        /* one clockwise quarter: (x, y) of a W x H picture goes to (H - 1 - y, x) */
        int nx0 = H - 1 - y0, ny0 = x0, nx1 = H - 1 - y1, ny1 = x1;
        x0 = nx0; y0 = ny0; x1 = nx1; y1 = ny1;
        int t = W; W = H; H = t;
    }
    ImgRect out = {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, (x0 > x1 ? x0 : x1) + 1, (y0 > y1 ? y0 : y1) + 1};
    return out;
}

/* Whether the committed crops need painting: rectangles are done by cropping the picture, so only
 * an ellipse does, unless the last crop was a rectangle whose four corners lie inside every
 * earlier crop. */
int ImgTransform_MasksNeeded(const ImgTransformState *st)
{
    int ellipses = 0, rects = 0;
    for (int i = 0; i < st->shapeCount; ++i)
        (st->shapes[i].kind == 1 ? ellipses : rects)++;
    if (!ellipses)
        return 0;
    if (!rects)
        return 1;
    const ImgTransformShape &last = st->shapes[st->shapeCount - 1];
    if (last.kind == 1)
        return 1;
    const ImgRect &r = last.rect;
    const ImgPoint corners[4] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1},
                                 {r.left, r.bottom - 1}};
    for (int i = 0; i < st->shapeCount - 1; ++i) {
        ImgRect earlier = st->shapes[i].rect;
        if (st->shapes[i].kind == 1)
            ImgRect_MoveEdges(&earlier, -1, -1, -1, -1);
        for (const ImgPoint &c : corners)
            if (st->shapes[i].kind == 1 ? !ImgRect_EllipseHasPoint(&earlier, &c) : !ImgRect_HasPoint(&earlier, &c))
                return 1;
    }
    return 0;
}

/* Paints white every pixel of the area (rows counted from the top of a buffer whose rows run
 * top-down or bottom-up) outside the ellipse inscribed in `ellipse` (same coordinates). */
ImgResult paint_outside_ellipse(ImgPool *pool, uint8_t *pixels, int32_t width, int32_t height, uint32_t format,
                                int topDown, ImgRect area, const ImgRect &ellipse)
{
    const ImgRect all = {0, 0, width, height};
    ImgRect_ClipTo(&area, &all);
    if (area.right <= area.left || area.bottom <= area.top)
        return IMGE_OK;
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    const int32_t maskRow = ImgPixel_RowBytes(w, 2);
    uint8_t *mask = (uint8_t *)ImgPool_Calloc(pool, maskRow * h, 0);
    if (!mask)
        return IMGE_NO_MEMORY;
    ImgRect e = ellipse;
    ImgRect_Offset(&e, -area.left, -area.top);
    ImgResult rc = ImgBmp_ShapeMask(mask, w, h, 2, &e, 1);
    const int bytes = ImgPixelFormat_Bytes(format);
    const int32_t rowBytes = ImgPixel_RowBytes(width, format);
    for (int32_t y = 0; !rc && y < h; ++y) {
        const int32_t row = topDown ? area.top + y : height - 1 - (area.top + y);
        uint8_t *p = pixels + (size_t)row * rowBytes + (size_t)area.left * bytes;
        const uint8_t *m = mask + (size_t)y * maskRow;
        for (int32_t x = 0; x < w; ++x, p += bytes)
            if (!m[(size_t)x * 3])
                ImgPixel_Store(p, format, 255, 255, 255);
    }
    ImgPool_Free(pool, mask);
    return rc;
}

/* In preview mode the committed elliptical crops paint what lies outside them white, within the
 * area D of a bottom-up display-sized buffer. */
ImgResult ImgTransform_PaintMasks(ImgTransformState *st, const ImgPixelBuffer &t, const ImgRect &D)
{
    if (!is_preview(st) || !ImgTransform_MasksNeeded(st))
        return IMGE_OK;
    ImgView *v = st->view;
    ImgResult rc = IMGE_OK;
    for (int i = 0; i < st->shapeCount && !rc; ++i) {
        if (st->shapes[i].kind != 1)
            continue;
        const ImgRect r = ImgTransform_FromStored(st->current, st->base, st->shapes[i].rect, v->width, v->height);
        const ImgRect q = {r.left * 32768, r.top * 32768, r.right * 32768, r.bottom * 32768};
        ImgRect shown = {0, 0, 0, 0};
        ImgView_ImageRectToDisplay(v, &q, &shown);
        rc = paint_outside_ellipse(v->pool, t.pixels, t.width, t.height, t.format, 0, D, shown);
    }
    return rc;
}

void free_renderings(ImgPool *pool, ImgTransformState *st)
{
    ImgPool_Free(pool, st->working);
    ImgPool_Free(pool, st->cached);
    st->working = st->cached = NULL;
    st->cacheFilled = 0;
    st->reuse = 0;
    st->stale = 1;
}

/* Both renderings for the display as it is now; one that cannot be had is done without. */
void alloc_renderings(ImgWorkspace *ws, ImgTransformState *st)
{
    free_renderings(ws->pool, st);
    const ImgDisplayPart &d = ws->display;
    if (d.width <= 0 || d.height <= 0)
        return;
    st->renderWidth = d.width;
    st->renderHeight = d.height;
    st->renderFormat = d.format;
    st->working = (uint8_t *)ImgPool_Alloc(ws->pool, ImgPixel_RowBytes(d.width, 2) * d.height, 0);
    st->cached = (uint8_t *)ImgPool_Alloc(ws->pool, ImgPixel_RowBytes(d.width, d.format) * d.height, 0);
}

/* The view's picture as it is shown, without its tone, into the working rendering. */
ImgResult ImgTransform_RenderWorking(ImgWorkspace *ws, ImgTransformState *st, ImgStepProgressFn progress = NULL,
                                     void *record = NULL)
{
    st->stale = 0;
    st->reuse = 0;
    st->cacheFilled = 0;
    if (!st->working)
        return IMGE_OK;
    ImgPixelBuffer t = {st->working, st->renderWidth, st->renderHeight, 2};
    ImgResult rc = ImgView_Draw(ws->view, 0, &t, progress, record);
    if (rc) {
        /* what it holds is not the picture: the screen is drawn from the view until the next
           change of the display */
        ImgPool_Free(ws->pool, st->working);
        st->working = NULL;
    }
    return rc;
}

/* The picture's part S shown in D of a bottom-up buffer: from the working rendering when there is
 * one (else the view draws it; `whole` with the picture's overlay), through the tone's table and
 * the crop shapes' paint. A 16-bit display takes the tone in 24-bit bands, so that it is not
 * applied to colours already cut down. */
ImgResult ImgTransform_Render(ImgWorkspace *ws, ImgTransformState *st, ImgRect S, const ImgPixelBuffer &t,
                              const ImgRect &D, int whole)
{
    const int32_t w = D.right - D.left, h = D.bottom - D.top;
    if (w <= 0 || h <= 0)
        return IMGE_BAD_ARGUMENT;
    ImgView *v = ws->view;
    const int lut = st->current.brightness || st->current.contrast;
    const uint32_t f = t.format;
    const int W = st->renderWidth, H = st->renderHeight;
    const int fromWorking = st->working && W == t.width && H == t.height;
    ImgResult rc = IMGE_OK;
    if (lut && f != 1 && f != 2 && f != 16) {
        uint8_t *band = (uint8_t *)ImgPool_Alloc(ws->pool, ImgPixel_RowBytes(w, 2) * 16, 0);
        if (!band)
            return IMGE_NO_MEMORY;
        ImgPixelBuffer b = {band, w, 16, 2};
        for (int32_t r = 0; r < h && !rc; r += 16) {
            const int32_t n = h - r < 16 ? h - r : 16;
            const ImgRect rows = {D.left, D.top + r, D.right, D.top + r + n}, inBand = {0, 0, w, n};
            if (fromWorking) {
                rc = ImgBlit_Convert(ws->pool, band, st->working, 2, 2, w, 16, W, H, 1, 0, &inBand, &rows);
            } else {
                ImgRect part = {S.left, (int32_t)(S.top + (int64_t)(S.bottom - S.top) * r / h), S.right,
                                (int32_t)(S.top + (int64_t)(S.bottom - S.top) * (r + n) / h)};
                rc = ImgView_DrawRegion(v, &part, &inBand, 1, &b);
            }
            if (!rc)
                rc = ImgTransform_ApplyLut(&b, 1, &inBand, st->current.brightness, st->current.contrast);
            if (!rc)
                rc = ImgBlit_Convert(ws->pool, t.pixels, band, f, 2, t.width, t.height, w, 16, 0, 1, &rows, &inBand);
        }
        ImgPool_Free(ws->pool, band);
    } else {
        if (fromWorking)
            rc = ImgBlit_Convert(ws->pool, t.pixels, st->working, f, 2, t.width, t.height, W, H, 0, 0, &D, &D);
        if (!fromWorking || rc == IMGE_NOT_SUPPORTED) {
            ImgPixelBuffer target = t;
            rc = whole ? ImgView_Draw(v, 0, &target, NULL, NULL) : ImgView_DrawRegion(v, &S, &D, 0, &target);
        }
        if (!rc && lut)
            rc = ImgTransform_ApplyLut(&t, 0, &D, st->current.brightness, st->current.contrast);
    }
    if (!rc)
        rc = ImgTransform_PaintMasks(st, t, D);
    return rc;
}

/* The screen: the cached rendering copied back when only the frame changed since it was made,
 * else the picture rendered afresh (and cached); then the crop frame over it, and shown. */
ImgResult ImgTransform_Redraw(ImgWorkspace *ws, ImgTransformState *st)
{
    const ImgDisplayPart *p = &ws->display;
    if (!ws->renderer->configured || p->width <= 0 || p->height <= 0)
        return IMGE_OK;
    if (st->stale)
        ImgTransform_RenderWorking(ws, st);
    const ImgRect all = {0, 0, p->width, p->height};
    const int32_t rb = ImgPixel_RowBytes(p->width, p->format);
    const size_t bytes = (size_t)rb * p->height;
    uint8_t *buf = NULL;
    int32_t size = 0, stride = 0;
    if (ImgHost_GetBuffer(p, &buf, &size, &stride, &all) != 0 || !buf || stride != rb || (size_t)size < bytes) {
        if (buf)
            ImgHost_FreeBuffer(p, buf);
        return IMGE_NOTHING_TO_DO;
    }
    const int32_t sz[2] = {p->width, p->height};
    ImgHost_FillBackground(p, buf, sz, p->format, rb, &all);
    const int cacheFits = st->cached && st->renderWidth == p->width && st->renderHeight == p->height &&
                          st->renderFormat == p->format;
    ImgResult rc = IMGE_OK;
    if (cacheFits && st->reuse && st->cacheFilled) {
        memcpy(buf, st->cached, bytes);
    } else {
        /* the kept screen is the old one until this drawing succeeds: a failure must not leave it
           to be copied back by a later frame move */
        st->cacheFilled = 0;
        ImgRect S = {0, 0, 0, 0}, D = {0, 0, 0, 0};
        ImgView_GetSourceRect(ws->view, &S);
        ImgView_GetDestRect(ws->view, &D);
        const ImgPixelBuffer t = {buf, p->width, p->height, p->format};
        if (D.right > D.left && D.bottom > D.top)
            rc = ImgTransform_Render(ws, st, S, t, D, 1);
        if (!rc && cacheFits) {
            memcpy(st->cached, buf, bytes);
            st->cacheFilled = 1;
        }
    }
    if (!rc && st->current.cropOn) {
        /* the frame over the picture, in the drawing attributes' pen; never part of the cache */
        ImgRect F = {0, 0, 0, 0}, D = {0, 0, 0, 0};
        ImgView_ImageRectToDisplay(ws->view, &st->current.frame, &F);
        ImgView_GetDestRect(ws->view, &D);
        ImgRect_ClipTo(&D, &all);
        const ImgDrawAttributes &a = ws->attributes;
        if (D.right > D.left && D.bottom > D.top)
            ImgBmp_DrawFrame(buf, p->width, p->height, p->format, &D, &F, a.frameColour, a.penWidth, a.lineStyle,
                             a.shape, 1);
    }
    if (!rc && ws->renderer->autoRefresh) {
        if (ImgHost_RectReady(p, buf, &all) != 0)
            rc = IMGE_DISPLAY_CALLBACK;
        else
            st->reuse = 0;
    }
    ImgHost_FreeBuffer(p, buf);
    return rc;
}

ImgResult ImgTransform_RedrawHook(ImgDocument *doc, uint32_t)
{
    ImgTransformState *st = doc ? (ImgTransformState *)doc->priv : NULL;
    if (st && doc->workspace)
        ImgTransform_Redraw(doc->workspace, st);
    return IMGE_OK;
}

/* A change of the picture or of its place: rendered again from the view. */
ImgResult redraw(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    st->stale = 1;
    st->reuse = 0;
    return ImgTransform_Redraw(s->document->workspace, st);
}

/* A change of the tone: the working rendering still holds the picture. */
ImgResult redraw_tone(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    st->reuse = 0;
    return ImgTransform_Redraw(s->document->workspace, st);
}

/* A change of the frame alone (the caller set reuse, which a taken-back edit cleared). */
ImgResult redraw_frame(ImgSession *s)
{
    return ImgTransform_Redraw(s->document->workspace, state_of(s));
}

ImgResult ImgTransform_OnDisplay(ImgSession *s, ImgDisplayPart *part)
{
    ImgWorkspace *ws = s->document->workspace;
    ImgTransformState *st = state_of(s);
    ImgRect d = {0, 0, part->width, part->height};
    ImgResult rc = ImgView_SetDisplayRect(ws->view, &d);
    if (rc)
        return rc;
    /* the renderer only keeps the binding: each redraw borrows the host's buffer */
    rc = ImgRenderer_Configure(ws->renderer, ws->view, part, 0);
    if (rc)
        return rc;
    alloc_renderings(ws, st);
    /* the first drawing may decode the picture: the host sees its progress */
    ImgHostProgress prog = {NULL, NULL, 0, 0, 100, 0};
    ImgSession_GetProgress(s, &prog.callback, &prog.user);
    ImgTransform_RenderWorking(ws, st, ImgProgress_ToHost, &prog);
    return ImgTransform_Redraw(ws, st);
}

/* Moves a w x h block of rows within a bottom-up buffer (rows of memory), overlapping or not. */
void move_rows(uint8_t *buf, int32_t rowBytes, int bpp, const ImgScrollStrips &m)
{
    const int up = m.to.y < m.from.y;
    for (int32_t i = 0; i < m.copyHeight; ++i) {
        const int32_t y = up ? i : m.copyHeight - 1 - i;
        memmove(buf + (size_t)(m.to.y + y) * rowBytes + (size_t)m.to.x * bpp,
                buf + (size_t)(m.from.y + y) * rowBytes + (size_t)m.from.x * bpp, (size_t)m.copyWidth * bpp);
    }
}

/* Scrolling by less than a screen moves both renderings and renders only the uncovered strips;
 * a longer jump pans and renders everything. The frame keeps its place on the display. */
ImgResult ImgTransform_Scroll(ImgSession *s, int dx, int dy)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    ImgWorkspace *ws = s->document->workspace;
    ImgView *v = ws->view;
    ImgRect F = {0, 0, 0, 0};
    if (st->current.cropOn)
        ImgView_ImageRectToDisplay(v, &st->current.frame, &F);
    const int32_t W = ws->display.width, H = ws->display.height;
    if ((dx < 0 ? -dx : dx) >= W || (dy < 0 ? -dy : dy) >= H) {
        ImgResult rc = ImgView_Pan(v, -dx, -dy);
        if (rc)
            return rc;
        if (st->current.cropOn)
            ImgView_DisplayRectToImage(v, &F, &st->current.frame);
        return redraw(s);
    }
    ImgScrollStrips m;
    ImgResult rc = ImgView_ScrollStrips(v, &dx, &dy, &m);
    if (rc || (dx == 0 && dy == 0))
        return rc;
    if (st->current.cropOn)
        ImgView_DisplayRectToImage(v, &F, &st->current.frame);
    const int sizesHold = st->renderWidth == W && st->renderHeight == H && st->renderFormat == ws->display.format;
    if (m.copyWidth <= 0 || m.copyHeight <= 0 || !sizesHold || st->stale)
        return redraw(s);
    st->reuse = 0;
    const ImgRect *strips[2][2] = {{&m.srcH, &m.dstH}, {&m.srcV, &m.dstV}};
    if (st->working) {
        move_rows(st->working, ImgPixel_RowBytes(W, 2), 3, m);
        ImgPixelBuffer t = {st->working, W, H, 2};
        for (auto &sd : strips) {
            ImgRect src = *sd[0];
            if (!ImgRect_IsEmpty(sd[1]) && !ImgRect_IsEmpty(sd[0]) &&
                (rc = ImgView_DrawRegion(v, &src, sd[1], 0, &t)) != IMGE_OK)
                break;
        }
    }
    if (!rc && st->cached && st->cacheFilled) {
        move_rows(st->cached, ImgPixel_RowBytes(W, ws->display.format), ImgPixelFormat_Bytes(ws->display.format),
                  m);
        const ImgPixelBuffer t = {st->cached, W, H, ws->display.format};
        for (auto &sd : strips)
            if (!ImgRect_IsEmpty(sd[1]) && !ImgRect_IsEmpty(sd[0]) &&
                (rc = ImgTransform_Render(ws, st, *sd[0], t, *sd[1], 0)) != IMGE_OK)
                break;
        if (!rc)
            st->reuse = 1;
    }
    if (rc) {
        /* half-moved renderings are not the screen: the next redraw renders everything afresh */
        st->stale = 1;
        st->cacheFilled = 0;
        return rc;
    }
    return ImgTransform_Redraw(ws, st);
}

int is_jpeg_source(ImgView *v)
{
    if (!v->stream)
        return 0;
    uint8_t sig[2] = {0, 0};
    int32_t pos = ImgStream_Tell(v->stream);
    ImgStream_Seek(v->stream, 0, 0);
    ImgStream_Read(v->stream, sig, 2);
    ImgStream_Seek(v->stream, 0, pos);
    return sig[0] == 0xFF && sig[1] == 0xD8;
}

int ImgTransform_SaveRows(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int above, int below,
              int firstRow, int, void *, void *, void *)
{
    ImgTransformState *st = (ImgTransformState *)arg;
    const int n = rowCount - above - below;
    if (st->lut && n > 0) {
        int rc = ImgLut_Apply(st->lut, rows, width, rowCount, bits, stride, above, below, 0, rowCount, NULL, NULL);
        if (rc)
            return ImgEngine_MapResult(rc);
    }
    if (n <= 0)
        return 0;
    /* everything outside the ellipse inscribed in the frame (direct mode) or outside any committed
       elliptical crop (preview mode) becomes white */
    const int count = st->saveEllipse ? 1 : st->saveShapeCount;
    ImgResult rc = IMGE_OK;
    for (int i = 0; i < count && !rc; ++i) {
        const int32_t maskBytes = ImgPixel_RowBytes(width, 2) * n;
        uint8_t *mask = (uint8_t *)ImgPool_Calloc(st->pool, maskBytes, 0);
        if (!mask)
            return IMGE_NO_MEMORY;
        ImgRect e = st->saveEllipse ? st->saveFrame : st->saveShapes[i];
        ImgRect_Offset(&e, 0, -firstRow);
        rc = ImgBmp_ShapeMask(mask, width, n, 2, &e, 1);
        if (!rc)
            rc = ImgBmp_FillOutsideMask(rows + (size_t)above * stride, width, n, bits, stride, mask, 0xFFFFFFFF);
        ImgPool_Free(st->pool, mask);
    }
    return rc;
}

/* Preview mode: the committed elliptical crops in the pixels of the picture about to be saved. */
ImgResult collect_save_shapes(ImgTransformState *st, ImgPool *pool, int w, int h)
{
    st->saveShapeCount = 0;
    if (!is_preview(st) || !ImgTransform_MasksNeeded(st))
        return IMGE_OK;
    ImgPool_Free(pool, st->saveShapes);
    st->saveShapes = (ImgRect *)ImgPool_Alloc(pool, (int32_t)sizeof(ImgRect) * st->shapeCount, 0);
    if (!st->saveShapes)
        return IMGE_NO_MEMORY;
    for (int i = 0; i < st->shapeCount; ++i)
        if (st->shapes[i].kind == 1)
            st->saveShapes[st->saveShapeCount++] =
                ImgTransform_FromStored(st->current, st->base, st->shapes[i].rect, w, h);
    return IMGE_OK;
}

/* The block path's pixels: one decoded MCU of the source (rect in stored-picture pixels) through
 * the tone's table, and white outside the elliptical crops. */
ImgResult ImgTransform_SaveBlock(uint8_t *pixels, const ImgRect *rect, int bits, int, int32_t stride, void *user)
{
    ImgTransformState *st = (ImgTransformState *)user;
    const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (st->lut) {
        int rc = ImgLut_Apply(st->lut, pixels, w, h, bits, stride, 0, 0, 0, h, NULL, NULL);
        if (rc)
            return ImgEngine_MapResult(rc);
    }
    const int32_t maskBytes = ImgPixel_RowBytes(w, 2) * h;
    for (int i = 0; i < st->saveShapeCount; ++i) {
        if (!st->blockMask || st->blockMaskBytes < maskBytes) {
            ImgPool_Free(st->pool, st->blockMask);
            st->blockMask = (uint8_t *)ImgPool_Alloc(st->pool, maskBytes, 0);
            st->blockMaskBytes = st->blockMask ? maskBytes : 0;
            if (!st->blockMask)
                return IMGE_NO_MEMORY;
        }
        memset(st->blockMask, 0, (size_t)maskBytes);
        ImgRect e = st->saveShapes[i];
        ImgRect_Offset(&e, -rect->left, -rect->top);
        ImgResult rc = ImgBmp_ShapeMask(st->blockMask, w, h, 2, &e, 1);
        if (!rc)
            rc = ImgBmp_FillOutsideMask(pixels, w, h, bits, stride, st->blockMask, 0xFFFFFFFF);
        if (rc)
            return rc;
    }
    return IMGE_OK;
}

/* The mirror kind and angle (turned first, then mirrored) that give a transform code. */
void code_to_mirror_angle(int code, int *mirrorKind, int *angle)
{
    static const int pairs[8][2] = {{0, 0}, {2, 0}, {1, 0}, {0, 90}, {0, 180}, {0, 270}, {2, 90}, {1, 90}};
    *mirrorKind = pairs[code & 7][0];
    *angle = pairs[code & 7][1];
}

/* The lossless edit through the step-by-step transform job: the crop (stored-picture pixels, or
 * none for the whole picture) turned and mirrored by the code, one MCU per step, with progress;
 * the source's Exif goes into the result. */
ImgResult transform_by_job(ImgPool *pool, ImgStream *in, ImgStream *out, const ImgRect *crop, int code, int snap,
                           ImgHostProgress *prog, ImgJpegRegionPixelFn pixels, void *user)
{
    ImgStream *done = ImgStream_OpenMemory(NULL, 32768);
    if (!done)
        return IMGE_NO_MEMORY;
    const int32_t at = ImgStream_Tell(in);
    int mirrorKind = 0, angle = 0;
    code_to_mirror_angle(code, &mirrorKind, &angle);
    ImgRect rect = crop ? *crop : ImgRect{0, 0, 0, 0};
    ImgJpegTransformJob *job = NULL;
    int steps = 0;
    ImgResult rc = ImgJpegTransform_Begin(in, done, pool, crop ? &rect : NULL, mirrorKind, angle, pixels ? 2 : 0,
                                          snap, &job, &steps);
    /* a JPEG the own decoder does not take (progressive, say) is re-encoded instead */
    if (rc == IMGE_OPEN_FILE || rc == IMGE_FILE_TYPE)
        rc = IMGE_BLOCK_GRID;
    if (!rc) {
        int last = 0;
        for (int i = 0; i < steps && !rc; ++i) {
            rc = ImgJpegTransform_Step(job, pixels, user);
            const int p = (int)((int64_t)(i + 1) * 100 / steps);
            if (!rc && p != last) {
                last = p;
                if (!ImgProgress_ToHost(p, prog))
                    rc = IMGE_CANCELLED;
            }
        }
        const ImgResult end = ImgJpegTransform_End(job);
        if (!rc)
            rc = end;
    }
    ImgStream_Seek(in, 0, at);
    if (!rc)
        rc = ImgJpegEdit_CopyExif(in, done, out);
    ImgStream_Close(done);
    return rc;
}

ImgResult ImgTransform_SaveLossless(ImgSession *s, const ImgRect *crop, int *usedLossless)
{
    *usedLossless = 0;
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    ImgTransformState *st = state_of(s);
    ImgView *v = ws->view;
    const char *path = doc->savePath;
    if (!path || ImgFileType_FromPath(path) != 2 || !is_jpeg_source(v))
        return IMGE_BLOCK_GRID;
    /* tone and elliptical crops go through the job's pixels, block by block; the ellipses are
       taken in stored-picture pixels, as the job hands the blocks over */
    st->saveShapeCount = 0;
    if (is_preview(st) ? ImgTransform_MasksNeeded(st) : st->saveEllipse) {
        ImgPool_Free(ws->pool, st->saveShapes);
        st->saveShapes = (ImgRect *)ImgPool_Alloc(ws->pool, (int32_t)sizeof(ImgRect) * (st->shapeCount + 1), 0);
        if (!st->saveShapes)
            return IMGE_NO_MEMORY;
        if (!is_preview(st))
            st->saveShapes[st->saveShapeCount++] = st->storedEllipse;
        for (int i = 0; is_preview(st) && i < st->shapeCount; ++i)
            if (st->shapes[i].kind == 1)
                st->saveShapes[st->saveShapeCount++] = st->shapes[i].rect;
    }
    /* the picture the view shows comes from its own open source: the file now at its path may be
       gone, or another picture by now; that source is put back where it stood */
    ImgStream *own = NULL, *in = v->stream;
    if (!in)
        in = own = v->memory ? ImgStream_OpenMemory(v->memory, v->memorySize) : ImgStream_Open(v->path, 1);
    if (!in)
        return IMGE_NO_FILE;
    const int32_t at = ImgStream_Tell(in);
    char *tmpPath = NULL;
    ImgStream *out = NULL;
    ImgResult rc = make_lut(st->current, &st->lut);
    const int pixelPass = st->lut || st->saveShapeCount > 0;
    if (!rc)
        rc = ImgSave_CreateTemp(path, &tmpPath, &out);
    if (!rc) {
        ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
        int orient = ImgJpegEdit_Orientation(st->current.rotation / 90, st->current.mirror);
        rc = transform_by_job(ws->pool, in, out, crop, orient, st->gridTrim, &prog,
                              pixelPass ? ImgTransform_SaveBlock : NULL, st);
    }
    ImgStream_Seek(in, 0, at);
    ImgStream_Close(own);
    ImgLut_Free(st->lut);
    st->lut = NULL;
    ImgPool_Free(ws->pool, st->blockMask);
    st->blockMask = NULL;
    st->blockMaskBytes = 0;
    if (!rc) {
        ImgView_ReleaseSource(v);
        rc = ImgSave_Replace(out, tmpPath, path);
        out = NULL;
        if (!rc) {
            rc = ImgView_Reload(v, path, 0);
            *usedLossless = 1;
        } else {
            ImgTransform_ReapplyOrientation(ws, st->current);
        }
        if (rc == IMGE_RENAME) {
            /* complete, and the old file is untouched: both stay */
            free(tmpPath);
            return rc;
        }
    }
    ImgStream_Close(out);
    if (tmpPath && !*usedLossless && ImgFile_Exists(tmpPath))
        ImgFile_Remove(tmpPath);
    free(tmpPath);
    return rc;
}

ImgResult save_edits(ImgSession *s)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    ImgTransformState *st = state_of(s);
    ImgView *v = ws->view;
    int curW = v->width, curH = v->height;
    ImgRect frame = {0, 0, curW, curH};
    int cropping = 0;
    st->saveEllipse = 0;
    st->saveShapeCount = 0;
    st->pool = ws->pool;
    if (!is_preview(st) && st->current.cropOn && st->current.frame.left < st->current.frame.right &&
        st->current.frame.top < st->current.frame.bottom) {
        frame = {ImgFix_Trunc(st->current.frame.left), ImgFix_Trunc(st->current.frame.top),
                 ImgFix_Trunc(st->current.frame.right), ImgFix_Trunc(st->current.frame.bottom)};
        const ImgRect whole = frame;
        if (frame.left < 0) frame.left = 0;
        if (frame.top < 0) frame.top = 0;
        if (frame.right > curW) frame.right = curW;
        if (frame.bottom > curH) frame.bottom = curH;
        if (frame.right <= frame.left || frame.bottom <= frame.top)
            return IMGE_OUT_OF_RANGE;
        cropping = 1;
        st->saveEllipse = ws->attributes.shape == 1;
        st->saveFrame = whole;
        st->storedEllipse = ImgTransform_ToStored(st->current, whole, curW, curH);
        ImgRect_Offset(&st->saveFrame, -frame.left, -frame.top);
    }
    ImgRenderer_Reset(ws->renderer);
    free_renderings(ws->pool, st);
    int lossless = 0;
    ImgRect stored = ImgTransform_ToStored(st->current, frame, curW, curH);
    if (is_preview(st) && !rect_is_empty(st->current.origin)) {
        /* the committed crops: the part of the stored picture they kept */
        const ImgRect &o = st->current.origin;
        stored = {o.left >> 15, o.top >> 15, o.right >> 15, o.bottom >> 15};
        cropping = 1;
    }
    ImgResult rc = ImgTransform_SaveLossless(s, cropping ? &stored : NULL, &lossless);
    if (rc != IMGE_BLOCK_GRID)
        return rc;
    /* re-encode: the view's picture is turned already; crop it, then copy it band by band */
    int w = 0, h = 0, bits = 0;
    ImgImage *img = ImgView_GetImage(v);
    if (cropping) {
        rc = ImgEngine_MapResult(ImgImage_Crop(img, &frame, NULL, NULL));
        if (rc) {
            ImgTransform_ReapplyOrientation(ws, st->current);
            return rc;
        }
    }
    ImgImage_GetSize(img, &w, &h, &bits);
    ImgSaveJob job;
    memset(&job, 0, sizeof job);
    rc = ImgSave_Begin(ws->library, ws->pool, v, doc->savePath, doc->saveQuality, w, h, bits, &job);
    if (!rc)
        rc = make_lut(st->current, &st->lut);
    if (!rc)
        rc = collect_save_shapes(st, ws->pool, w, h);
    if (!rc) {
        ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
        rc = ImgBand_Copy(ws->pool, st, NULL, NULL, ImgTransform_SaveRows, NULL, job.reader, job.writer,
                          ImgProgress_ToHost,
                          &prog);
    }
    if (!rc)
        rc = ImgSave_Finish(ws->library, ws->pool, v, doc->savePath, &job);
    if (rc)
        ImgTransform_ReapplyOrientation(ws, st->current);
    ImgLut_Free(st->lut);
    st->lut = NULL;
    ImgSave_Release(&job);
    return rc;
}

ImgResult ImgTransform_Save(ImgSession *s, int, int)
{
    /* preview mode saves what was committed: the pending edit is taken back, and brought back
       when the save fails */
    ImgTransformState *st = state_of(s);
    const ImgTransformEdit pending = st->current;
    const int reverted = is_preview(st) && pending.action != ACTION_NONE && pending.action != ACTION_CROP;
    if (reverted) {
        ImgResult rc = ImgTransform_RevertPending(s);
        if (rc)
            return rc;
    }
    ImgResult rc = save_edits(s);
    if (rc && reverted && orient_view(s->document->workspace, st->current, pending) == IMGE_OK)
        st->current = pending;
    if (rc)
        ImgSessionDisplay_TakeBack(s);   /* the session stays on: its edits are shown again */
    return rc;
}

/* Leaving without SaveAs: the next session gets the picture as stored, without the turns, mirrors
 * and committed crops applied to the view. A quarter turn is taken back first so that the view's
 * place and zoom carry over; a picture that still changes size is fitted afresh. */
ImgResult ImgTransform_OnLeave(ImgSession *s)
{
    const ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgView *v = s->document->workspace->view;
    const int turned = ImgView_GetRotation(v);
    /* a view never turned, mirrored or cropped holds the stored picture already: no second decode */
    if (!turned && !st->current.rotation && !st->current.mirror && rect_is_empty(st->current.origin))
        return IMGE_OK;
    ImgResult rc = IMGE_OK;
    if (turned == 90 || turned == 270) {
        rc = ImgView_Rotate(v, -turned);
        const int mode = ImgView_GetFitMode(v);
        if (!rc && mode)
            rc = ImgView_Fit(v, (uint32_t)mode);
        if (rc)
            return rc;
    }
    const int w = v->width, h = v->height;
    rc = ImgView_LoadImage(v);
    if (!rc && (v->width != w || v->height != h))
        rc = ImgView_Fit(v, 1);
    return rc;
}

ImgResult ImgTransform_Attach(ImgSession *s)
{
    ImgTransformState *st = (ImgTransformState *)ImgSessionDisplay_AttachEditing(
            s, sizeof(ImgTransformState), release_edit, ImgTransform_Save, ImgTransform_OnClose,
            ImgTransform_OnDisplay, IMG_TRANSFORM_RESERVE);
    if (!st)
        return IMGE_NO_MEMORY;
    ImgWorkspace *ws = s->document->workspace;
    st->startWidth = ws->view->width;
    st->startHeight = ws->view->height;
    st->view = ws->view;
    st->adjustment = 1;
    st->frameMode = 1;
    st->ratio = 0x8000;
    st->stale = 1;
    s->document->leaveHook = ImgTransform_OnLeave;
    s->document->redrawHook = ImgTransform_RedrawHook;
    s->document->scrollHook = ImgTransform_Scroll;
    return IMGE_OK;
}

/* Preview mode: takes the pending edit back, so the view and the record show the committed state
 * again (a pending crop is left to the caller, which turns the frame off). */
ImgResult ImgTransform_RevertPending(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    if (!is_preview(st))
        return IMGE_NOT_SUPPORTED;
    ImgTransformEdit &c = st->current;
    ImgResult rc = IMGE_OK;
    switch (c.action) {
    case ACTION_BRIGHTNESS:
        if (c.brightness != st->base.brightness)
            st->reuse = 0;
        c.brightness = st->base.brightness;
        break;
    case ACTION_CONTRAST:
        if (c.contrast != st->base.contrast)
            st->reuse = 0;
        c.contrast = st->base.contrast;
        break;
    case ACTION_ROTATE: case ACTION_MIRROR_LR: case ACTION_MIRROR_TB:
        if (c.rotation != st->base.rotation || c.mirror != st->base.mirror) {
            rc = orient_view(s->document->workspace, c, st->base);
            st->stale = 1;
            st->reuse = 0;
            if (rc)
                return rc;
            c.rotation = st->base.rotation;
            c.mirror = st->base.mirror;
        }
        break;
    default: break;
    }
    if (c.action != ACTION_CROP)
        c.action = ACTION_NONE;
    return rc;
}

/* Preview mode: every edit but a crop turns the frame off. */
void preview_crop_off(ImgTransformState *st)
{
    if (is_preview(st))
        st->current.cropOn = 0;
}

/* Preview mode: a turn or mirror is measured from the committed orientation, so repeated calls
 * do not add up; the pending edit of another kind is taken back first. */
ImgResult preview_orient(ImgSession *s, ImgTransformState *st, const ImgTransformEdit &target, int action)
{
    ImgWorkspace *ws = s->document->workspace;
    st->touched = 1;
    const int same = action == ACTION_ROTATE ? st->current.action == ACTION_ROTATE
                                             : st->current.action == ACTION_MIRROR_LR ||
                                                   st->current.action == ACTION_MIRROR_TB;
    if (!same) {
        ImgResult rc = ImgTransform_RevertPending(s);
        if (rc)
            return rc;
    }
    ImgResult rc = orient_view(ws, st->current, target);
    if (rc)
        return rc;
    st->current.rotation = target.rotation;
    st->current.mirror = target.mirror;
    st->current.action = action;
    st->current.cropOn = 0;
    st->lastFrameMode = 0;
    return redraw(s);
}

ImgResult ImgTransform_Rotate(ImgSession *s, uint32_t code)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (code < 1 || code > 3)
        return IMGE_BAD_ARGUMENT;
    ImgWorkspace *ws = s->document->workspace;
    if (is_preview(st)) {
        ImgTransformEdit target = st->base;
        target.rotation = (st->base.rotation + (int)code * 90) % 360;
        return preview_orient(s, st, target, ACTION_ROTATE);
    }
    ImgTransform_PushEdit(s);
    ImgResult rc = ImgView_Rotate(ws->view, (int)code * 90);
    if (rc)
        return rc;
    st->current.action = ACTION_ROTATE;
    st->lastFrameMode = 0;
    st->current.rotation = (st->current.rotation + (int)code * 90) % 360;
    st->current.cropOn = 0;
    int mode = ImgView_GetFitMode(ws->view);
    ImgView_Fit(ws->view, mode ? (uint32_t)mode : 1);
    return redraw(s);
}

ImgResult ImgTransform_Mirror(ImgSession *s, uint32_t code)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (code != 4 && code != 5)
        return IMGE_BAD_ARGUMENT;
    ImgWorkspace *ws = s->document->workspace;
    if (is_preview(st)) {
        /* a mirror after the committed turns: the other mirror state, turned the other way */
        ImgTransformEdit target = st->base;
        target.mirror ^= MIRROR_LR_FIRST;
        target.rotation = ((code == 4 ? 360 : 540) - st->base.rotation) % 360;
        return preview_orient(s, st, target, code == 4 ? ACTION_MIRROR_LR : ACTION_MIRROR_TB);
    }
    ImgTransform_PushEdit(s);
    ImgResult rc = ImgView_Flip(ws->view, code == 5 ? 1 : 0, NULL, NULL);
    if (rc)
        return rc;
    /* a mirror after the turns: the same as mirroring first and turning the other way */
    int q = st->current.rotation / 90;
    q = code == 4 ? (4 - q) % 4 : (6 - q) % 4;
    st->current.mirror ^= MIRROR_LR_FIRST;
    st->current.rotation = q * 90;
    st->current.action = code == 4 ? ACTION_MIRROR_LR : ACTION_MIRROR_TB;
    st->lastFrameMode = 0;
    st->current.cropOn = 0;
    return redraw(s);
}

/* Turning the frame on puts it over the middle half of the picture as shown; asking for the state
 * the frame already has changes nothing. */
ImgResult ImgTransform_EnableCrop(ImgSession *s, int on)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    st->touched = 1;
    on = on ? 1 : 0;
    if (on == st->current.cropOn)
        return IMGE_OK;
    st->reuse = 1;
    ImgView *v = s->document->workspace->view;
    if (is_preview(st)) {
        ImgResult rc = ImgTransform_RevertPending(s);
        if (rc)
            return rc;
    } else {
        ImgTransform_PushEdit(s);
    }
    st->current.cropOn = on;
    st->current.action = ACTION_CROP;
    if (on) {
        ImgRect shown = {0, 0, 0, 0}, half;
        ImgView_GetDestRect(v, &shown);
        ImgRect_CentreHalf(&half, &shown);
        ImgView_DisplayRectToImage(v, &half, &st->current.frame);
    }
    return redraw_frame(s);
}

/* The frame on the display and the picture's display rectangle. */
ImgRect frame_on_display(ImgView *v, const ImgTransformState *st)
{
    ImgRect d = {0, 0, 0, 0};
    ImgView_ImageRectToDisplay(v, &st->current.frame, &d);
    return d;
}

ImgRect picture_on_display(ImgView *v)
{
    ImgRect d = {0, 0, 0, 0};
    ImgView_GetDestRect(v, &d);
    return d;
}

/* A frame edit in another mode than the last one starts a new undo step. */
void frame_edit(ImgSession *s, ImgTransformState *st)
{
    if (is_preview(st)) {
        if (st->current.action != ACTION_CROP)
            ImgTransform_RevertPending(s);
        st->lastFrameMode = st->frameMode;
        st->current.action = ACTION_CROP;
        return;
    }
    if (st->frameMode == st->lastFrameMode)
        return;
    ImgTransform_PushEdit(s);
    st->lastFrameMode = st->frameMode;
    st->current.action = ACTION_CROP;
}

/* Moves or resizes the frame on the display by the edge offsets r, by the grabbed part (keys: 10
 * and 11 about the frame's centre) in the frame mode, within the picture's display rectangle. */
ImgResult ImgTransform_MoveFrame(ImgSession *s, const int32_t r[4], int32_t dx, int32_t dy, int part)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->current.cropOn)
        return IMGE_NOTHING_TO_DO;
    st->touched = 1;
    ImgWorkspace *ws = s->document->workspace;
    ImgView *v = ws->view;
    ImgRect F = frame_on_display(v, st);
    const ImgRect bounds = picture_on_display(v);
    if (!ImgRect_Drag(&F, r, dx, dy, part, &bounds, st->frameMode, st->ratio, ws->attributes.freePlacement))
        return IMGE_OK;
    st->reuse = 1;
    frame_edit(s, st);
    ImgView_DisplayRectToImage(v, &F, &st->current.frame);
    return redraw_frame(s);
}

/* The frame takes the display rectangle R, kept on the picture (with free placement it need only
 * touch it), cut to the ratio in mode 3, never empty. */
void ImgTransform_KeepFrame(ImgSession *s, ImgTransformState *st, ImgRect R)
{
    ImgWorkspace *ws = s->document->workspace;
    ImgView *v = ws->view;
    const ImgRect D = picture_on_display(v);
    if (ws->attributes.freePlacement) {
        if (R.left > D.right) R.left = D.right;
        if (R.right < D.left) R.right = D.left;
        if (R.top > D.bottom) R.top = D.bottom;
        if (R.bottom < D.top) R.bottom = D.top;
    } else {
        ImgRect_ClipTo(&R, &D);
    }
    if (st->frameMode == 3)
        ImgRect_ShrinkToRatio(&R, st->ratio);
    if (R.right <= R.left)
        R.right = R.left + 1;
    if (R.bottom <= R.top)
        R.bottom = R.top + 1;
    ImgView_DisplayRectToImage(v, &R, &st->current.frame);
}

ImgResult ImgTransform_SetCropRect(ImgSession *s, ImgRect *rect, int inPicture)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!rect || rect->left >= rect->right || rect->top >= rect->bottom)
        return IMGE_BAD_ARGUMENT;
    if (!st->current.cropOn)
        return IMGE_NOTHING_TO_DO;
    ImgWorkspace *ws = s->document->workspace;
    ImgView *v = ws->view;
    st->touched = 1;
    st->frameMode = 2;
    if (!inPicture) {
        const ImgRect F = frame_on_display(v, st);
        const int32_t delta[4] = {rect->left - F.left, rect->top - F.top, rect->right - F.right,
                                  rect->bottom - F.bottom};
        ImgResult rc = ImgTransform_MoveFrame(s, delta, 0, 0, 0);
        if (!rc)
            *rect = frame_on_display(v, st);
        return rc;
    }
    const int64_t W = (int64_t)v->width * 32768, H = (int64_t)v->height * 32768;
    int64_t q[4] = {(int64_t)rect->left * 32768, (int64_t)rect->top * 32768, (int64_t)rect->right * 32768,
                    (int64_t)rect->bottom * 32768};
    if (ws->attributes.freePlacement) {
        /* the frame may reach past the picture but keeps touching it */
        if (q[0] > W) q[0] = W;
        if (q[1] > H) q[1] = H;
        if (q[2] < 0) q[2] = 0;
        if (q[3] < 0) q[3] = 0;
    } else {
        ImgRect src = {0, 0, 0, 0};
        ImgView_GetSourceRect(v, &src);
        const int64_t lo[4] = {src.left, src.top, src.left, src.top};
        const int64_t hi[4] = {src.right, src.bottom, src.right, src.bottom};
        for (int i = 0; i < 4; ++i)
            q[i] = q[i] < lo[i] ? lo[i] : q[i] > hi[i] ? hi[i] : q[i];
    }
    if (q[2] <= q[0]) q[2] = q[0] + 32768;
    if (q[3] <= q[1]) q[3] = q[1] + 32768;
    /* a rectangle far outside the number range is refused rather than wrapped */
    for (int i = 0; i < 4; ++i)
        if (q[i] > INT32_MAX || q[i] < INT32_MIN)
            return IMGE_BAD_ARGUMENT;
    st->reuse = 1;
    frame_edit(s, st);
    st->current.frame = {(int32_t)q[0], (int32_t)q[1], (int32_t)q[2], (int32_t)q[3]};
    *rect = {(int32_t)(q[0] / 32768), (int32_t)(q[1] / 32768), (int32_t)(q[2] / 32768), (int32_t)(q[3] / 32768)};
    return redraw_frame(s);
}

ImgResult ImgTransform_SetAdjustment(ImgSession *s, int value, int which)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    /* a value past either end is taken as that end */
    value = value < 0 ? 0 : value > 100 ? 100 : value;
    const int stored = value * 2 - 100;
    if (is_preview(st)) {
        st->touched = 1;
        ImgResult rc = ImgTransform_RevertPending(s);
        if (rc)
            return rc;
        if ((which == ACTION_BRIGHTNESS ? st->current.brightness : st->current.contrast) == stored)
            return redraw_tone(s);
    } else {
        st->touched = 1;
        /* the value it already has: nothing changes, no undo step */
        if ((which == ACTION_BRIGHTNESS ? st->current.brightness : st->current.contrast) == stored)
            return IMGE_OK;
        ImgTransform_PushEdit(s);
    }
    if (which == ACTION_BRIGHTNESS)
        st->current.brightness = stored;
    else
        st->current.contrast = stored;
    st->current.action = which;
    st->lastFrameMode = 0;
    preview_crop_off(st);
    return redraw_tone(s);
}

ImgResult ImgTransform_SetBrightness(ImgSession *s, int value)
{
    return ImgTransform_SetAdjustment(s, value, ACTION_BRIGHTNESS);
}

ImgResult ImgTransform_SetContrast(ImgSession *s, int value)
{
    return ImgTransform_SetAdjustment(s, value, ACTION_CONTRAST);
}

/* Preview mode: the view and the record brought to another record's state: the crops it kept
 * (the picture read again and cropped when they differ, the last crop shape dropped), its
 * orientation and its tone. The frame is off afterwards. */
ImgResult ImgTransform_RestoreEdit(ImgSession *s, const ImgTransformEdit &r)
{
    ImgTransformState *st = state_of(s);
    ImgWorkspace *ws = s->document->workspace;
    ImgResult rc = IMGE_OK;
    /* the crops this state did not have go, even one that kept the same part of the picture */
    if (r.shapes < st->shapeCount)
        st->shapeCount = r.shapes;
    if (!same_rect(r.origin, st->current.origin)) {
        rc = ImgTransform_ReapplyOrientation(ws, r);
        ImgView_Fit(ws->view, 1);
    } else {
        rc = orient_view(ws, st->current, r);
    }
    if (rc)
        return rc;
    st->current = r;
    st->current.cropOn = 0;
    st->lastFrameMode = 0;
    return IMGE_OK;
}

ImgResult ImgTransform_Undo(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgTransformEdit *prev = (ImgTransformEdit *)ImgUndoStack_Pop(s->document->undo);
    if (!prev)
        return redraw(s);     /* nothing to undo: shown again, no error */
    if (is_preview(st)) {
        /* the pending edit goes, then the last commit */
        const ImgTransformEdit before = st->previous;
        ImgResult rc = ImgTransform_RestoreEdit(s, st->base);
        if (!rc)
            rc = ImgTransform_RestoreEdit(s, before);
        if (rc)
            return rc;
        st->current.action = ACTION_NONE;
        st->base = st->previous = st->current;
        ImgUndoStack_Clear(s->document->undo);
        return redraw(s);
    }
    ImgTransformEdit was = st->current;
    st->current = *prev;
    ImgWorkspace *ws = s->document->workspace;
    ImgResult rc = IMGE_OK;
    if (was.rotation != prev->rotation || was.mirror != prev->mirror)
        rc = ImgTransform_ReapplyOrientation(ws, *prev);
    /* the popped record stays as the redo tail; one undo, no redo through this slot */
    ImgUndoStack_Clear(s->document->undo);
    ImgResult r2 = redraw(s);
    return rc ? rc : r2;
}

/* Preview mode: every edit, committed or pending, dropped and the picture read again. */
ImgResult ImgTransform_RevertAll(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!is_preview(st))
        return IMGE_NOT_SUPPORTED;
    ImgUndoStack_Clear(s->document->undo);
    st->shapeCount = 0;
    memset(&st->current, 0, sizeof st->current);
    st->base = st->previous = st->current;
    st->lastFrameMode = 0;
    ImgWorkspace *ws = s->document->workspace;
    ImgResult rc = ImgTransform_ReapplyOrientation(ws, st->current);
    ImgResult r2 = redraw(s);
    return rc ? rc : r2;
}

/* Preview mode: the pending edit becomes the committed state (one undo step); a pending crop
 * crops the view's picture to the frame and is kept as a crop shape. */
ImgResult ImgTransform_ApplyCrop(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    ImgWorkspace *ws = s->document->workspace;
    ImgView *v = ws->view;
    const ImgRect &f = st->current.frame;
    const ImgRect whole = {ImgFix_Trunc(f.left), ImgFix_Trunc(f.top), ImgFix_Trunc(f.right), ImgFix_Trunc(f.bottom)};
    ImgRect kept = whole;
    const ImgRect picture = {0, 0, v->width, v->height};
    ImgRect_ClipTo(&kept, &picture);
    if (kept.right <= kept.left || kept.bottom <= kept.top)
        return IMGE_BAD_ARGUMENT;
    if (st->shapeCount == st->shapeCapacity) {
        ImgTransformShape *grown = (ImgTransformShape *)ImgPool_Realloc(
                ws->pool, st->shapes, (int32_t)sizeof(ImgTransformShape) * (st->shapeCapacity + 10));
        if (!grown)
            return IMGE_NO_MEMORY;
        st->shapes = grown;
        st->shapeCapacity += 10;
    }
    const ImgRect origin = ImgTransform_ToStored(st->base, kept, v->width, v->height);
    const ImgRect drawn = ImgTransform_ToStored(st->base, whole, v->width, v->height);
    ImgResult rc = ImgView_CropTo(v, &kept, NULL, NULL);
    if (rc)
        return rc;
    st->current.origin = {origin.left * 32768, origin.top * 32768, origin.right * 32768, origin.bottom * 32768};
    st->shapes[st->shapeCount++] = {ws->attributes.shape == 1 ? 1 : 0, drawn};
    st->current.shapes = st->shapeCount;
    ImgView_Fit(v, 1);
    return IMGE_OK;
}

ImgResult ImgTransform_CommitEdit(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!is_preview(st) || st->current.action == ACTION_NONE)
        return IMGE_NOT_SUPPORTED;
    const ImgTransformEdit before = st->current;
    if (st->current.action == ACTION_CROP && st->current.cropOn) {
        ImgResult rc = ImgTransform_ApplyCrop(s);
        if (rc)
            return rc;
    }
    push_record(s, before);
    st->current.cropOn = 0;
    st->previous = st->base;
    st->base = st->current;
    st->current.action = ACTION_NONE;
    st->lastFrameMode = 0;
    return redraw(s);
}

ImgResult ImgTransform_Reset(ImgSession *s)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (is_preview(st)) {
        ImgResult rc = ImgTransform_RevertAll(s);
        st->frameMode = 1;
        st->ratio = 0x8000;
        return rc;
    }
    ImgUndoStack_Clear(s->document->undo);
    memset(&st->current, 0, sizeof st->current);
    st->frameMode = 1;
    st->lastFrameMode = 0;
    ImgWorkspace *ws = s->document->workspace;
    ImgResult rc = ImgTransform_ReapplyOrientation(ws, st->current);
    ImgResult r2 = redraw(s);
    return rc ? rc : r2;
}

ImgResult ImgTransform_GetInfo(ImgSession *s, void *out)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgTransformInfo *info = (ImgTransformInfo *)out;
    memset(info, 0, sizeof *info);
    ImgView *v = s->document->workspace->view;
    info->width = v->width;
    info->height = v->height;
    info->cropOn = st->current.cropOn;
    info->brightness = (st->current.brightness * 100 + 10000) / 200;
    info->contrast = (st->current.contrast * 100 + 10000) / 200;
    info->gridTrim = st->gridTrim;
    /* the frame mode as SetFrameMode names it, not as the drag code counts it */
    static const int32_t named[4] = {0, 3, 1, 2};
    info->frameMode = named[st->frameMode & 3];
    if (st->current.cropOn) {
        ImgView_ImageRectToDisplay(v, &st->current.frame, &info->frameDisplay);
        info->framePicture = {ImgFix_Round(st->current.frame.left), ImgFix_Round(st->current.frame.top),
                              ImgFix_Round(st->current.frame.right), ImgFix_Round(st->current.frame.bottom)};
    }
    return IMGE_OK;
}

ImgResult ImgTransform_SetGridTrim(ImgSession *s, int on)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    st->gridTrim = on ? 1 : 0;
    return IMGE_OK;
}

/* Direct mode (0): every edit is an undo step. Preview mode (1): an edit waits for a commit. The
 * mode is fixed once an edit was made. */
ImgResult ImgTransform_SetEditMode(ImgSession *s, uint32_t mode)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (mode > 1)
        return IMGE_BAD_ARGUMENT;
    if (st->touched)
        return IMGE_NOT_SUPPORTED;
    st->editMode = mode;
    return IMGE_OK;
}

ImgResult ImgTransform_SetFrameMode(ImgSession *s, uint32_t mode, int *aspect)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->current.cropOn)
        return IMGE_NOT_SUPPORTED;
    switch (mode) {
    case 0: st->frameMode = 0; return IMGE_OK;
    case 1: st->frameMode = 2; return IMGE_OK;
    case 3: st->frameMode = 1; return IMGE_OK;
    case 2: {
        ImgView *v = s->document->workspace->view;
        ImgRect F = frame_on_display(v, st);
        st->frameMode = 3;
        st->reuse = 1;
        st->ratio = ImgRect_SetRatio(&F, aspect && aspect[0] > 0 && aspect[1] > 0 ? aspect : NULL);
        if (st->ratio <= 0)
            st->ratio = 0x8000;
        ImgView_DisplayRectToImage(v, &F, &st->current.frame);
        return redraw_frame(s);
    }
    default:
        return IMGE_BAD_ARGUMENT;
    }
}

/* One step (10 of -100..100) of the selected adjustment up or down. */
ImgResult ImgTransform_StepAdjustment(ImgSession *s, ImgTransformState *st, int up)
{
    int32_t &value = st->adjustment == 2 ? st->current.contrast : st->current.brightness;
    if (is_preview(st)) {
        st->touched = 1;
        ImgResult rc = ImgTransform_RevertPending(s);
        if (rc)
            return rc;
        if (up ? value + 128 > 227 : value + 128 <= 28)
            return redraw_tone(s);
        preview_crop_off(st);
    } else {
        if (up ? value + 128 > 227 : value + 128 <= 28)
            return IMGE_OK;
        ImgTransform_PushEdit(s);
    }
    value = up ? (value + 10 > 100 ? 100 : value + 10) : (value - 10 < -100 ? -100 : value - 10);
    st->current.action = st->adjustment == 2 ? ACTION_CONTRAST : ACTION_BRIGHTNESS;
    st->lastFrameMode = 0;
    return redraw_tone(s);
}

/* A zoom step keeps the frame where it stands on the display. */
ImgResult zoom_step(ImgSession *s, ImgTransformState *st, int in)
{
    ImgWorkspace *ws = s->document->workspace;
    const ImgRect F = frame_on_display(ws->view, st);
    if (ImgView_ZoomStep(ws->view, in) != IMGE_OK)
        return IMGE_OK;
    if (st->current.cropOn)
        ImgTransform_KeepFrame(s, st, F);
    return redraw(s);
}

/* The fit mode or a zoom: the frame keeps its place on the display. */
ImgResult view_scale(ImgSession *s, int fit, uint32_t mode, int zoom)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!fit && zoom == 0)
        return IMGE_BAD_ARGUMENT;
    ImgWorkspace *ws = s->document->workspace;
    const ImgRect F = frame_on_display(ws->view, st);
    ImgResult rc = fit ? ImgView_Fit(ws->view, mode) : ImgView_SetZoom(ws->view, zoom);
    if (rc)
        return rc;
    if (st->current.cropOn)
        ImgTransform_KeepFrame(s, st, F);
    return redraw(s);
}

ImgResult ImgTransform_SetFitMode(ImgSession *s, uint32_t mode) { return view_scale(s, 1, mode, 0); }
ImgResult ImgTransform_SetZoom(ImgSession *s, int zoom) { return view_scale(s, 0, 0, zoom); }

/* A pen press: the part of the frame it grabs. A press off the display, or off both the frame and
 * the picture, is not the frame's (0, nothing kept). */
int ImgTransform_TrackPointer(ImgSession *s, ImgTransformState *st, const ImgPoint &p)
{
    ImgWorkspace *ws = s->document->workspace;
    const ImgRect display = {0, 0, ws->display.width, ws->display.height};
    if (!ImgRect_ContainsClosed(&display, p.x, p.y))
        return 0;
    const ImgRect F = frame_on_display(ws->view, st), D = picture_on_display(ws->view);
    const int part = ImgRect_HitPart(&F, &D, p.x, p.y);
    if (!part && !ImgRect_ContainsClosed(&D, p.x, p.y))
        return 0;
    st->grabbed = part;
    s->document->penState = 17;
    return 1;
}

ImgResult ImgTransform_Control(ImgSession *s, uint32_t type, int *point)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    const int32_t l = ws->settings && ws->settings->keyStep > 0 ? ws->settings->keyStep : 1;
    const int32_t t = (l + 1) / 2, u = l - t;
    const int cropOn = st->current.cropOn;
    switch (type) {
    case IMG_KEY_UP: case IMG_KEY_DOWN: case IMG_KEY_LEFT: case IMG_KEY_RIGHT: case IMG_KEY_UP_HELD: case IMG_KEY_DOWN_HELD: case IMG_KEY_LEFT_HELD: case IMG_KEY_RIGHT_HELD: {
        const int key = (int)(type >= IMG_KEY_UP_HELD ? type - (IMG_KEY_UP_HELD - IMG_KEY_UP) : type);
        if (!cropOn) {
            if (key <= IMG_KEY_DOWN)
                ImgTransform_StepAdjustment(s, st, key == IMG_KEY_UP);
            return IMGE_OK;
        }
        int32_t d[4] = {0, 0, 0, 0};
        const int sign = key == IMG_KEY_UP || key == IMG_KEY_LEFT ? 1 : -1;
        if (st->frameMode == 2) {
            if (key <= IMG_KEY_DOWN) { d[1] = sign * t; d[3] = -sign * u; }
            else { d[0] = sign * t; d[2] = -sign * u; }
        } else if (st->frameMode == 3) {
            d[0] = d[1] = sign * t;
            d[2] = d[3] = -sign * u;
        } else {
            const int32_t m = key == IMG_KEY_UP || key == IMG_KEY_LEFT ? -l : l;
            if (key <= IMG_KEY_DOWN) d[1] = d[3] = m;
            else d[0] = d[2] = m;
        }
        ImgTransform_MoveFrame(s, d, 0, 0, key <= IMG_KEY_DOWN ? 10 : 11);
        return IMGE_OK;
    }
    case IMG_STEP_UP: case IMG_STEP_DOWN:
        if (st->adjustment == 1 || st->adjustment == 2)
            ImgTransform_StepAdjustment(s, st, type == IMG_STEP_UP);
        return IMGE_OK;
    case IMG_ZOOM_IN: case IMG_ZOOM_OUT:
        zoom_step(s, st, type == IMG_ZOOM_IN);
        return IMGE_OK;
    case IMG_SCROLL_UP: ImgTransform_Scroll(s, 0, -l); return IMGE_OK;
    case IMG_SCROLL_DOWN: ImgTransform_Scroll(s, 0, l); return IMGE_OK;
    case IMG_SCROLL_LEFT: ImgTransform_Scroll(s, -l, 0); return IMGE_OK;
    case IMG_SCROLL_RIGHT: ImgTransform_Scroll(s, l, 0); return IMGE_OK;
    case IMG_PEN_RELEASED: case IMG_PEN_PRESSED: case IMG_PEN_MOVED:
        if (!cropOn)
            return IMGE_OK;
        break;
    case IMG_PAN_RELEASED: case IMG_PAN_PRESSED: case IMG_PAN_MOVED:
        break;
    default:
        return IMGE_BAD_ARGUMENT;
    }
    if (!point)
        return IMGE_BAD_ARGUMENT;
    const ImgPoint p = {point[0], point[1]}, last = {doc->penX, doc->penY};
    switch (type) {
    case IMG_PEN_PRESSED:
        if (!ImgTransform_TrackPointer(s, st, p))
            return IMGE_OK;
        break;
    case IMG_PEN_MOVED: case IMG_PEN_RELEASED:
        if (doc->penState != IMG_PEN_PRESSED)
            return IMGE_OK;
        if ((type == IMG_PEN_MOVED || st->grabbed == 1) && (p.x != last.x || p.y != last.y)) {
            const ImgRect F = frame_on_display(ws->view, st);
            int32_t d[4] = {0, 0, 0, 0};
            ImgRect_DragDelta(&F, &last, &p, st->grabbed, 0, d);
            if (st->grabbed == 1)
                st->frameMode = 1;
            else if (st->frameMode == 1)
                st->frameMode = 2;
            ImgTransform_MoveFrame(s, d, p.x - last.x, p.y - last.y, st->grabbed);
        }
        /* an edge or corner drag measures from the press: its offsets take the edge to the pen */
        if (type == IMG_PEN_MOVED && st->grabbed != 1)
            return IMGE_OK;
        if (type == IMG_PEN_RELEASED)
            doc->penState = IMG_PEN_RELEASED;
        break;
    case IMG_PAN_PRESSED:
        doc->penState = IMG_PAN_PRESSED;
        break;
    case IMG_PAN_MOVED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        ImgTransform_Scroll(s, last.x - p.x, last.y - p.y);
        break;
    case IMG_PAN_RELEASED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        doc->penState = IMG_PAN_RELEASED;
        break;
    }
    doc->penX = p.x;
    doc->penY = p.y;
    return IMGE_OK;
}

/* The step keys' adjustment: callers name brightness 6 and contrast 7; any other kind leaves the
 * choice as it is. */
enum { KIND_BRIGHTNESS = 6, KIND_CONTRAST = 7 };

ImgResult ImgTransform_SelectAdjustment(ImgSession *s, uint32_t kind)
{
    ImgTransformState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (kind == KIND_BRIGHTNESS || kind == KIND_CONTRAST)
        st->adjustment = kind == KIND_BRIGHTNESS ? 1 : 2;
    return IMGE_OK;
}

/* {min, max, default, step} on the 0-100 scale of SetBrightness and SetContrast. */
ImgResult ImgTransform_GetAdjustmentRange(ImgSession *, uint32_t kind, int *range)
{
    if (!range || (kind != KIND_BRIGHTNESS && kind != KIND_CONTRAST))
        return IMGE_BAD_ARGUMENT;
    range[0] = 0;
    range[1] = 100;
    range[2] = 50;
    range[3] = 10;
    return IMGE_OK;
}

} // namespace

ImgResult ImgTransform_ApplyLut(const ImgPixelBuffer *buf, int topDown, const ImgRect *rect, int brightness,
                                int contrast)
{
    if (!buf || !buf->pixels || !rect)
        return IMGE_BAD_ARGUMENT;
    const int bytes = ImgPixelFormat_Bytes(buf->format);
    const int gray = buf->format == 16;
    const int rgb565 = buf->format == 5;
    const int rgb24 = bytes == 3 && (buf->format == 1 || buf->format == 2 || buf->format > 6);
    if (!gray && !rgb565 && !rgb24)
        return IMGE_NOT_SUPPORTED;
    ImgRect r = *rect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > buf->width) r.right = buf->width;
    if (r.bottom > buf->height) r.bottom = buf->height;
    if (r.right <= r.left || r.bottom <= r.top)
        return IMGE_OK;
    ImgTransformEdit e;
    memset(&e, 0, sizeof e);
    e.brightness = brightness;
    e.contrast = contrast;
    ImgLut *lut = NULL;
    ImgResult rc = make_lut(e, &lut);
    if (rc || !lut)
        return rc;
    const int32_t rb = ImgPixel_RowBytes(buf->width, buf->format);
    /* the rectangle's rows counted from the top; a bottom-up buffer holds the last of them first */
    const int firstRow = topDown ? r.top : buf->height - r.bottom;
    const int rows = r.bottom - r.top;
    uint8_t *base = buf->pixels + (size_t)firstRow * rb + (size_t)r.left * bytes;
    if (rgb565) {
        for (int y = 0; y < rows; ++y) {
            uint8_t *p = base + (size_t)y * rb;
            for (int x = r.left; x < r.right; ++x, p += 2) {
                uint16_t v = (uint16_t)(p[0] | p[1] << 8);
                int R = ((v >> 11) & 31) * 255 / 31, G = ((v >> 5) & 63) * 255 / 63, B = (v & 31) * 255 / 31;
                ImgPixel_Store(p, 5, lut->table[R], lut->table[G], lut->table[B]);
            }
        }
    } else {
        rc = ImgEngine_MapResult(
            ImgLut_Apply(lut, base, r.right - r.left, rows, gray ? 8 : 24, rb, 0, 0, 0, rows, NULL, NULL));
    }
    ImgLut_Free(lut);
    return rc;
}

/* The session's own slots over the common ones the factory filled in. */
static void ImgTransform_InitOps(ImgTransformOps *ops)
{
    ops->common.reset = ImgTransform_Reset;
    ops->common.getInfo = ImgTransform_GetInfo;
    ops->common.undo = ImgTransform_Undo;
    ops->common.setRect = ImgTransform_SetCropRect;
    ops->common.control = ImgTransform_Control;
    ops->common.attach = ImgTransform_Attach;
    ops->common.setFitMode = ImgTransform_SetFitMode;
    ops->common.setZoom = ImgTransform_SetZoom;
    ops->rotate = ImgTransform_Rotate;
    ops->mirror = ImgTransform_Mirror;
    ops->enableCrop = ImgTransform_EnableCrop;
    ops->setFrameMode = ImgTransform_SetFrameMode;
    ops->selectAdjustment = ImgTransform_SelectAdjustment;
    ops->setBrightness = ImgTransform_SetBrightness;
    ops->setContrast = ImgTransform_SetContrast;
    ops->setEditMode = ImgTransform_SetEditMode;
    ops->commitEdit = ImgTransform_CommitEdit;
    ops->revertAll = ImgTransform_RevertAll;
    ops->setGridTrim = ImgTransform_SetGridTrim;
    ops->getAdjustmentRange = ImgTransform_GetAdjustmentRange;
}

ImgResult ImgTransform_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx || !out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_TRANSFORM, sizeof(ImgTransformOps), 1, &s, &common);
    if (rc)
        return rc == IMGE_NO_DOCUMENT ? IMGE_BAD_ARGUMENT : rc;
    ImgTransform_InitOps((ImgTransformOps *)common);
    *out = s;
    return IMGE_OK;
}
