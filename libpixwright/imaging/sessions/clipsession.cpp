/* The clipboard session: a rectangular selection over the picture, copied or cut into the
 * engine-wide clipboard (so it can be pasted into the next picture of the same engine), and
 * pasted back as a floating piece that keys and the pen move and size. The picture's pixels are
 * untouched while the user works: the cut fill, the piece and the selection frame are overlays
 * on the display, and only a save writes them into the picture's rows. One level of undo. */
#include <stdlib.h>
#include <string.h>

#include "imgdraw.h"
#include "imgimage.h"
#include "imglib.h"
#include "imgrectdrag.h"
#include "imgsessions.h"

namespace {

enum { Q = 0x8000, CLIP_RESERVE = 102400, TILE = 128 };

struct State {
    ImgView *view;
    ImgRect selection;          /* picture Q15 */
    int32_t handleMode;         /* 0 none, 1 move, 2 free resize, 3 keep ratio */
    int32_t ratio;              /* Q15 width / height */
    int32_t selectionShown, piece, cutPending;
    ImgRect cut;                /* picture Q15 */
    ImgRect pieceRect;          /* picture Q15 */
    uint32_t cutColour;
    int32_t cutShape;           /* 0 rectangle, 1 ellipse */
    int32_t hitPart;            /* of the frame or piece, by the last pen press */
};

struct UndoEntry {
    ImgRect piece, selection;
    int32_t selectionShown, piece_;
};

State *state_of(ImgSession *s)
{
    if (!s || !s->document || s->document->owner != (uint32_t)IMG_CLASS_CLIPBOARD)
        return NULL;
    return (State *)s->document->priv;
}

ImgWorkspace *ws_of(ImgSession *s)
{
    return s->document->workspace;
}

int free_placement(ImgWorkspace *ws)
{
    return ws->attributes.freePlacement != 0;
}

int32_t key_step(ImgWorkspace *ws)
{
    return ws->settings && ws->settings->keyStep > 0 ? ws->settings->keyStep : 1;
}

/* the picture drawn again, then the overlays over it: a render of the display alone would keep
 * the old frame and piece */
void redraw(ImgWorkspace *ws)
{
    ImgSessionDisplay_Refresh(ws);
}

ImgRect to_display(ImgView *v, const ImgRect *q)
{
    ImgRect out = {0, 0, 0, 0};
    ImgView_ImageRectToDisplay(v, q, &out);
    return out;
}

ImgRect to_picture(ImgView *v, const ImgRect *d)
{
    ImgRect out = {0, 0, 0, 0};
    ImgView_DisplayRectToImage(v, d, &out);
    return out;
}

/* a Q15 rectangle in whole picture pixels (toward zero) */
ImgRect whole_pixels(const ImgRect *q)
{
    return {q->left / Q, q->top / Q, q->right / Q, q->bottom / Q};
}

/* The weights of an ellipse inscribed in `shape` over the pixels of `part` (both in the same
 * pixels): a 24-bit mask of part's size whose first byte per pixel is the weight (heap). */
uint8_t *ImgClip_PieceMask(const ImgRect *shape, const ImgRect *part)
{
    int32_t w = part->right - part->left, h = part->bottom - part->top;
    uint8_t *mask = w > 0 && h > 0 ? (uint8_t *)calloc((size_t)ImgPixel_RowBytes(w, 2) * h, 1) : NULL;
    ImgRect r = *shape;
    ImgRect_Offset(&r, -part->left, -part->top);
    if (mask && ImgBmp_ShapeMask(mask, w, h, 2, &r, 1) != IMGE_OK) {
        free(mask);
        mask = NULL;
    }
    return mask;
}

/* The weight of pixel (x, y) of part in its mask; 255 without one. */
int mask_at(const uint8_t *mask, const ImgRect *part, int x, int y)
{
    if (!mask)
        return 255;
    return mask[(size_t)(y - part->top) * ImgPixel_RowBytes(part->right - part->left, 2) + (size_t)(x - part->left) * 3];
}

/* Fills r with the colour; with a cut ellipse only inside it, its edge blended. */
ImgResult fill_rows(uint8_t *pixels, int32_t stride, int32_t height, uint32_t format, const ImgRect *r,
                    uint32_t colour, int topDown, const ImgRect *ellipse)
{
    int cr = (int)(colour & 0xFF), cg = (int)(colour >> 8 & 0xFF), cb = (int)(colour >> 16 & 0xFF);
    int bpp = ImgSessionDisplay_PixelBytes(format);
    uint8_t *mask = ellipse ? ImgClip_PieceMask(ellipse, r) : NULL;
    if (ellipse && !mask)
        return IMGE_NO_MEMORY;
    for (int y = r->top; y < r->bottom; ++y) {
        uint8_t *line = pixels + (size_t)(topDown ? y : height - 1 - y) * stride;
        for (int x = r->left; x < r->right; ++x)
            ImgPixel_Blend(line + (size_t)x * bpp, format, cr, cg, cb, mask_at(mask, r, x, y));
    }
    free(mask);
    return IMGE_OK;
}

int draw_piece(ImgClipboard *cb, uint8_t *pixels, int32_t width, int32_t height, int32_t stride, uint32_t format,
               int topDown, const ImgRect *piece, const ImgRect *part);

/* The piece drawn 24-bit into a buffer of the part, then blended into the target through the
 * ellipse's weights. */
int draw_piece_masked(ImgClipboard *cb, uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                      uint32_t format, int topDown, const ImgRect *piece, const ImgRect *part, const ImgRect *ellipse)
{
    int32_t dw = part->right - part->left, dh = part->bottom - part->top;
    if (dw <= 0 || dh <= 0 || part->left < 0 || part->top < 0 || part->right > width || part->bottom > height)
        return IMGE_BAD_ARGUMENT;
    int32_t rowBytes = ImgPixel_RowBytes(dw, 2);
    uint8_t *buf = (uint8_t *)malloc((size_t)rowBytes * dh);
    uint8_t *mask = buf ? ImgClip_PieceMask(ellipse, part) : NULL;
    if (!mask) {
        free(buf);
        return IMGE_NO_MEMORY;
    }
    ImgClipboard plain = *cb;
    plain.shapeKind = 0;
    ImgRect local = *piece, whole = {0, 0, dw, dh};
    ImgRect_Offset(&local, -part->left, -part->top);
    int rc = draw_piece(&plain, buf, dw, dh, rowBytes, 2, 1, &local, &whole);
    int bpp = ImgSessionDisplay_PixelBytes(format);
    for (int y = 0; !rc && y < dh; ++y) {
        int ty = part->top + y;
        uint8_t *line = pixels + (size_t)(topDown ? ty : height - 1 - ty) * stride;
        for (int x = 0; x < dw; ++x) {
            const uint8_t *p = buf + (size_t)y * rowBytes + (size_t)x * 3;
            ImgPixel_Blend(line + (size_t)(part->left + x) * bpp, format, p[2], p[1], p[0],
                           mask_at(mask, part, part->left + x, ty));
        }
    }
    free(mask);
    free(buf);
    return rc;
}

/* The clipboard picture scaled onto `piece` (pixels of the target), the part inside `part` drawn
 * into the target's rows. 0, or a failure. */
int draw_piece(ImgClipboard *cb, uint8_t *pixels, int32_t width, int32_t height, int32_t stride, uint32_t format,
               int topDown, const ImgRect *piece, const ImgRect *part)
{
    if (cb->shapeKind == 1) {
        /* an ellipse piece: its copied frame scaled onto the piece, the picture blended through it */
        int32_t pw = piece->right - piece->left, ph = piece->bottom - piece->top;
        if (cb->width <= 0 || cb->height <= 0)
            return IMGE_BAD_ARGUMENT;
        ImgRect e = {piece->left + (int32_t)((int64_t)cb->shape.left * pw / cb->width),
                     piece->top + (int32_t)((int64_t)cb->shape.top * ph / cb->height),
                     piece->left + (int32_t)((int64_t)cb->shape.right * pw / cb->width),
                     piece->top + (int32_t)((int64_t)cb->shape.bottom * ph / cb->height)};
        return draw_piece_masked(cb, pixels, width, height, stride, format, topDown, piece, part, &e);
    }
    int32_t pw = piece->right - piece->left, ph = piece->bottom - piece->top;
    int32_t dw = part->right - part->left, dh = part->bottom - part->top;
    if (!cb->image || pw <= 0 || ph <= 0 || dw <= 0 || dh <= 0 || part->left < 0 || part->top < 0 ||
        part->right > width || part->bottom > height)
        return IMGE_BAD_ARGUMENT;
    int bits = format == 16 ? 8 : format == 5 || format == 6 ? 16 : 24;
    int32_t rowBytes = ImgLib_RowBytes(cb->library, dw, bits);
    uint8_t *buf = (uint8_t *)malloc((size_t)rowBytes * dh);
    if (!buf)
        return IMGE_NO_MEMORY;
    ImgRect src;
    src.left = (int32_t)((int64_t)(part->left - piece->left) * cb->width * Q / pw);
    src.top = (int32_t)((int64_t)(part->top - piece->top) * cb->height * Q / ph);
    src.right = (int32_t)((int64_t)(part->right - piece->left) * cb->width * Q / pw);
    src.bottom = (int32_t)((int64_t)(part->bottom - piece->top) * cb->height * Q / ph);
    ImgRect dest = {0, 0, dw, dh};
    int rc = ImgImage_DrawScaledSmooth(cb->image, &src, &dest, buf, dw, dh, (int)format, 1);
    if (!rc) {
        int bpp = ImgSessionDisplay_PixelBytes(format);
        for (int y = 0; y < dh; ++y) {
            int ty = part->top + y;
            uint8_t *line = pixels + (size_t)(topDown ? ty : height - 1 - ty) * stride;
            memcpy(line + (size_t)part->left * bpp, buf + (size_t)y * rowBytes, (size_t)dw * bpp);
        }
    }
    free(buf);
    return rc ? IMGE_FAILED : IMGE_OK;
}

void after_draw(ImgPixelBuffer *t, const ImgRect *area, uint32_t flags, void *user)
{
    ImgSession *s = (ImgSession *)user;
    State *st = state_of(s);
    if (!st || !(flags & 3) || !t->pixels)
        return;
    ImgWorkspace *ws = ws_of(s);
    ImgDrawnArea d;
    if (!ImgSessionDisplay_DrawnArea(ws, t, area, &d))
        return;
    const int32_t stride = d.stride, ox = d.ox, oy = d.oy;
    const ImgRect clip = d.clip;
    if (st->cutPending) {
        ImgRect r = to_display(st->view, &st->cut), c;
        ImgRect_Offset(&r, -ox, -oy);
        if (ImgRect_Intersect(&c, &r, &clip))
            fill_rows(t->pixels, stride, t->height, t->format, &c, st->cutColour, 0, st->cutShape ? &r : NULL);
    }
    if (st->piece) {
        ImgRect r = to_display(st->view, &st->pieceRect), c;
        ImgRect_Offset(&r, -ox, -oy);
        if (ImgRect_Intersect(&c, &r, &clip))
            draw_piece(ws->clipboard, t->pixels, t->width, t->height, stride, t->format, 0, &r, &c);
    }
    if (st->selectionShown && ws->attributes.penWidth > 0) {
        ImgRect r = to_display(st->view, &st->selection);
        ImgRect_Offset(&r, -ox, -oy);
        ImgBmp_DrawFrame(t->pixels, t->width, t->height, t->format, &clip, &r, ws->attributes.frameColour,
                         ws->attributes.penWidth, ws->attributes.lineStyle, ws->attributes.shape, 1);
    }
}

ImgResult on_display(ImgSession *s, ImgDisplayPart *part)
{
    ImgWorkspace *ws = ws_of(s);
    ImgRenderer_SetAfterDrawHook(ws->renderer, after_draw, s);
    ImgResult rc = ImgSessionDisplay_OnDisplay(s, part);
    ImgRenderer_SetAfterDrawHook(ws->renderer, after_draw, s);
    if (!rc)
        redraw(ws);
    return rc;
}

/* The cut fill and the piece in one band of top-down rows. A piece or fill that cannot be drawn
 * fails the save, so no picture is written without the edit the user saw. */
int ImgClip_SaveRows(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int, int, int firstRow,
                     int, void *, void *, void *)
{
    ImgSession *s = (ImgSession *)arg;
    State *st = (State *)s->document->priv;
    ImgClipboard *cb = ws_of(s)->clipboard;
    if (!rows)
        return IMGE_BAD_ARGUMENT;
    if (bits != 24 && bits != 8)
        return IMGE_NOT_SUPPORTED;
    uint32_t format = bits == 8 ? 16 : 2;
    ImgRect band = {0, 0, width, rowCount};
    if (st->cutPending) {
        ImgRect r = whole_pixels(&st->cut), c;
        ImgRect_Offset(&r, 0, -firstRow);
        if (ImgRect_Intersect(&c, &r, &band)) {
            int rc = fill_rows(rows, stride, rowCount, format, &c, st->cutColour, 1, st->cutShape ? &r : NULL);
            if (rc)
                return rc;
        }
    }
    if (st->piece) {
        ImgRect r = whole_pixels(&st->pieceRect), c;
        ImgRect_Offset(&r, 0, -firstRow);
        if (ImgRect_Intersect(&c, &r, &band)) {
            int rc = draw_piece(cb, rows, width, rowCount, stride, format, 1, &r, &c);
            if (rc)
                return rc;
        }
    }
    return 0;
}

ImgResult on_commit(ImgSession *s, int, int)
{
    State *st = (State *)s->document->priv;
    ImgResult rc = ImgSessionDisplay_SaveFiltered(s, ImgClip_SaveRows, s);
    if (!rc)
        st->cutPending = 0;
    return rc;
}

void free_entry(ImgPool *pool, void *entry)
{
    ImgPool_Free(pool, entry);
}

ImgResult on_close(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    if (ws) {
        ImgRenderer_Reset(ws->renderer);
        ImgRenderer_SetAfterDrawHook(ws->renderer, NULL, NULL);
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        ImgSessionDisplay_DetachPool(ws, CLIP_RESERVE);
        ImgPool_Free(ws->pool, doc->priv);
    }
    doc->priv = NULL;
    return IMGE_OK;
}

ImgResult ImgClip_Scroll(ImgSession *s, int dx, int dy);

ImgResult attach(ImgSession *s)
{
    State *st = (State *)ImgSessionDisplay_AttachEditing(
            s, sizeof(State), free_entry, on_commit, on_close, on_display, CLIP_RESERVE);
    if (!st)
        return IMGE_NO_MEMORY;
    /* the view reads its file directly, giving up a copy held whole in memory (a picture without
       a file keeps its source) */
    ImgView_Reload(ws_of(s)->view, NULL, 0);
    st->view = ws_of(s)->view;
    s->document->scrollHook = ImgClip_Scroll;
    st->handleMode = 1;
    st->ratio = Q;
    return IMGE_OK;
}

void push_undo(ImgSession *s, State *st)
{
    ImgWorkspace *ws = ws_of(s);
    UndoEntry *e = (UndoEntry *)ImgPool_Alloc(ws->pool, sizeof(UndoEntry), 0);
    if (!e)
        return;
    *e = {st->pieceRect, st->selection, st->selectionShown, st->piece};
    if (ImgUndoStack_Push(s->document->undo, e) != 0)
        ImgPool_Free(ws->pool, e);
}

/* The part of the display the picture shows in. */
ImgRect visible_area(ImgView *view)
{
    ImgRect area, dest;
    ImgView_GetViewRect(view, &area);
    ImgView_GetDestRect(view, &dest);
    ImgRect_Intersect(&area, &area, &dest);
    return area;
}

/* The display rectangle of the piece or the selection, stepped by the edge differences through
 * the rectangle drag by handle part (10 and 11 for key steps) and kept within its bounds (the
 * picture's display rectangle for a piece, the visible display area for a selection; with free
 * placement it only has to reach them). dx and dy are the pen's movement. */
ImgResult ImgClip_MoveStep(ImgSession *s, State *st, int dl, int dt, int dr, int db, int dx, int dy, int part)
{
    if (!st->selectionShown && !st->piece)
        return IMGE_NOTHING_TO_DO;
    ImgWorkspace *ws = ws_of(s);
    ImgRect *target = st->piece ? &st->pieceRect : &st->selection;
    ImgRect d = to_display(st->view, target);
    ImgRect bounds;
    if (st->piece)
        ImgView_GetDestRect(st->view, &bounds);
    else
        bounds = visible_area(st->view);
    const int32_t delta[4] = {dl, dt, dr, db};
    ImgRect n = d;
    if (!ImgRect_Drag(&n, delta, dx, dy, part, &bounds, st->handleMode, st->ratio, free_placement(ws)))
        return IMGE_OK;
    if (n.left == d.left && n.top == d.top && n.right == d.right && n.bottom == d.bottom)
        return IMGE_OK;
    push_undo(s, st);
    *target = to_picture(st->view, &n);
    redraw(ws);
    return IMGE_OK;
}

/* one key in the handle mode: a move by the step, or the edges in or out by half steps */
ImgResult key(ImgSession *s, State *st, int dir)
{
    int S = key_step(ws_of(s));
    int V = (S + 1) >> 1, W = S - V;
    switch (st->handleMode) {
    case 2:
        switch (dir) {
        case 1: return ImgClip_MoveStep(s, st, 0, V, 0, -W, 0, 0, 10);
        case 2: return ImgClip_MoveStep(s, st, 0, -V, 0, W, 0, 0, 10);
        case 3: return ImgClip_MoveStep(s, st, V, 0, -W, 0, 0, 0, 11);
        default: return ImgClip_MoveStep(s, st, -V, 0, W, 0, 0, 0, 11);
        }
    case 3:
        /* every edge in or out by half a step, the height then setting the width about the
         * centre, so the frame keeps its ratio */
        if (dir == 1 || dir == 3)
            return ImgClip_MoveStep(s, st, V, V, -W, -W, 0, 0, dir == 1 ? 10 : 11);
        return ImgClip_MoveStep(s, st, -V, -V, W, W, 0, 0, dir == 2 ? 10 : 11);
    default: {
        static const int dirs[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        int dx = dirs[dir][0] * S, dy = dirs[dir][1] * S;
        return ImgClip_MoveStep(s, st, dx, dy, dx, dy, 0, 0, dirs[dir][1] ? 10 : 11);
    }
    }
}

/* The selection put back on the display rectangle it had before the view changed under it:
 * with free placement it need only touch the picture's display rectangle, otherwise it is kept
 * within the visible display area; a frame keeping its ratio keeps it. */
void ImgClip_KeepFrame(ImgSession *s, State *st, ImgRect d)
{
    ImgWorkspace *ws = ws_of(s);
    if (free_placement(ws)) {
        ImgRect P;
        ImgView_GetDestRect(st->view, &P);
        if (d.left > P.right)
            ImgRect_Offset(&d, P.right - d.left, 0);
        if (d.right < P.left)
            ImgRect_Offset(&d, P.left - d.right, 0);
        if (d.top > P.bottom)
            ImgRect_Offset(&d, 0, P.bottom - d.top);
        if (d.bottom < P.top)
            ImgRect_Offset(&d, 0, P.top - d.bottom);
    } else {
        /* every edge clamped into the area: a frame the view change left wholly outside it ends
           up on the area's edge, not beyond the picture */
        const ImgRect area = visible_area(st->view);
        auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
        d = {clamp(d.left, area.left, area.right), clamp(d.top, area.top, area.bottom),
             clamp(d.right, area.left, area.right), clamp(d.bottom, area.top, area.bottom)};
    }
    if (st->handleMode == 3)
        ImgRect_ShrinkToRatio(&d, st->ratio);
    if (d.right <= d.left)
        d.right = d.left + 1;
    if (d.bottom <= d.top)
        d.bottom = d.top + 1;
    if (!free_placement(ws)) {
        /* a pair collapsed on the area's far edge keeps its pixel inside */
        const ImgRect area = visible_area(st->view);
        if (d.right > area.right && d.left > area.left)
            ImgRect_Offset(&d, -1, 0);
        if (d.bottom > area.bottom && d.top > area.top)
            ImgRect_Offset(&d, 0, -1);
    }
    st->selection = to_picture(st->view, &d);
}

/* A zoom or fit: the picture changes its place under the selection frame, which stays where it
 * was on the display. kind 0: a zoom step (arg the direction), 1: a zoom in thousandths, 2: a fit
 * mode. */
ImgResult ImgClip_ViewChange(ImgSession *s, int kind, int arg)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (kind == 1 && arg == 0)
        return IMGE_BAD_ARGUMENT;
    const ImgRect d = to_display(st->view, &st->selection);
    ImgResult rc = kind == 0 ? ImgView_ZoomStep(st->view, arg)
                   : kind == 1 ? ImgView_SetZoom(st->view, arg)
                               : ImgView_Fit(st->view, (uint32_t)arg);
    if (rc)
        return rc;
    if (st->selectionShown)
        ImgClip_KeepFrame(s, st, d);
    return ImgSessionDisplay_Refresh(ws_of(s));
}

ImgResult c_set_zoom(ImgSession *s, int zoom)
{
    return ImgClip_ViewChange(s, 1, zoom);
}

ImgResult c_set_fit_mode(ImgSession *s, uint32_t mode)
{
    return ImgClip_ViewChange(s, 2, (int)mode);
}

/* A scroll moves the picture under the selection frame, which stays on the display; a piece and
 * a cut fill move with the picture. */
ImgResult ImgClip_Scroll(ImgSession *s, int dx, int dy)
{
    State *st = state_of(s);
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (!st || !ws)
        return IMGE_NO_DOCUMENT;
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    const ImgRect d = to_display(st->view, &st->selection);
    ImgResult rc = ImgSessionDisplay_Pan(ws, dx, dy);
    if (st->selectionShown)
        st->selection = to_picture(st->view, &d);
    /* the renderer moves its clean copy of the picture: the frame, the piece and the cut fill
       are drawn again at their places */
    if (st->selectionShown || st->piece || st->cutPending)
        redraw(ws);
    return rc;
}

ImgResult c_control(ImgSession *s, uint32_t type, int *point)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = ws_of(s);
    int S = key_step(ws);
    switch (type) {
    case IMG_KEY_UP: case IMG_KEY_DOWN: case IMG_KEY_LEFT: case IMG_KEY_RIGHT:
        if (st->selectionShown || st->piece)
            key(s, st, (int)type);
        return IMGE_OK;
    case IMG_KEY_UP_HELD: case IMG_KEY_DOWN_HELD: case IMG_KEY_LEFT_HELD: case IMG_KEY_RIGHT_HELD:
        if (st->selectionShown || st->piece)
            key(s, st, (int)type - (IMG_KEY_UP_HELD - IMG_KEY_UP));
        return IMGE_OK;
    case IMG_KEY_SELECT:
        return IMGE_OK;
    case IMG_ZOOM_IN: case IMG_ZOOM_OUT:
        ImgClip_ViewChange(s, 0, type == IMG_ZOOM_IN);
        return IMGE_OK;
    case IMG_SCROLL_UP: ImgClip_Scroll(s, 0, -S); return IMGE_OK;
    case IMG_SCROLL_DOWN: ImgClip_Scroll(s, 0, S); return IMGE_OK;
    case IMG_SCROLL_LEFT: ImgClip_Scroll(s, -S, 0); return IMGE_OK;
    case IMG_SCROLL_RIGHT: ImgClip_Scroll(s, S, 0); return IMGE_OK;
    case IMG_PEN_RELEASED: case IMG_PEN_PRESSED: case IMG_PEN_MOVED: case IMG_PAN_RELEASED: case IMG_PAN_PRESSED: case IMG_PAN_MOVED:
        break;
    default:
        return IMGE_NOT_SUPPORTED;
    }
    if (!point)
        return IMGE_BAD_ARGUMENT;
    int dx = point[0] - doc->penX, dy = point[1] - doc->penY;
    int shown = st->selectionShown || st->piece;
    switch (type) {
    case IMG_PEN_PRESSED: {
        /* the part of the frame or piece under the pen; outside it a drag spans a new frame */
        ImgRect area = visible_area(st->view);
        ImgRect d = to_display(st->view, st->piece ? &st->pieceRect : &st->selection);
        st->hitPart = shown ? ImgRect_HitPart(&d, &area, point[0], point[1]) : 0;
        if (!st->hitPart && !ImgRect_ContainsClosed(&area, point[0], point[1]))
            return IMGE_OK;
        doc->penState = IMG_PEN_PRESSED;
        break;
    }
    case IMG_PEN_MOVED:
        if (doc->penState != IMG_PEN_PRESSED || !shown || (dx == 0 && dy == 0))
            return IMGE_OK;
        {
            ImgRect d = to_display(st->view, st->piece ? &st->pieceRect : &st->selection);
            ImgPoint from = {doc->penX, doc->penY}, to = {point[0], point[1]};
            int32_t delta[4];
            ImgRect_DragDelta(&d, &from, &to, st->hitPart, 0, delta);
            if (st->hitPart == 1)
                st->handleMode = 1;
            else if (st->handleMode == 1)
                st->handleMode = 2;
            ImgClip_MoveStep(s, st, delta[0], delta[1], delta[2], delta[3], dx, dy, st->hitPart);
        }
        /* an edge, a corner or a new frame follows the pen from where it was pressed */
        if (st->hitPart != 1)
            return IMGE_OK;
        break;
    case IMG_PEN_RELEASED:
        if (doc->penState != IMG_PEN_PRESSED)
            return IMGE_OK;
        if (st->hitPart == 1 && shown && (dx || dy))
            ImgClip_MoveStep(s, st, dx, dy, dx, dy, dx, dy, 1);
        doc->penState = IMG_PEN_RELEASED;
        break;
    case IMG_PAN_PRESSED:
        doc->penState = IMG_PAN_PRESSED;
        break;
    case IMG_PAN_MOVED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        ImgClip_Scroll(s, -dx, -dy);
        break;
    case IMG_PAN_RELEASED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        doc->penState = IMG_PAN_RELEASED;
        break;
    }
    doc->penX = point[0];
    doc->penY = point[1];
    return IMGE_OK;
}

void clear_clipboard(ImgClipboard *cb)
{
    ImgImage_Destroy(cb->image);
    cb->image = NULL;
    ImgStream_Close(cb->stream);
    cb->stream = NULL;
    cb->width = cb->height = 0;
    cb->shapeKind = 0;
}

/* The working rectangle's pixels (w x h at the picture's depth) into a new clipboard image,
 * drawn at 1:1 in bands of 16 rows. */
ImgResult ImgClip_EncodeBlock(ImgWorkspace *ws, ImgImage *picture, const ImgRect *work, int w, int h, int bpp)
{
    ImgClipboard *cb = ws->clipboard;
    if (!cb->library && ImgEngine_CreateCodecLibrary(&cb->library) != 0)
        return IMGE_NO_MEMORY;
    ImgImage *img = NULL;
    if (ImgImage_Create(cb->library, w, h, bpp, 0, 0, TILE, 1, &img) != 0)
        return IMGE_NO_MEMORY;
    int format = bpp == 8 ? 16 : 2;
    int32_t rowBytes = ImgLib_RowBytes(picture->library, w, bpp);
    uint8_t *band = (uint8_t *)ImgPool_Alloc(ws->pool, rowBytes * 16, 0);
    if (!band) {
        ImgImage_Destroy(img);
        return IMGE_NO_MEMORY;
    }
    ImgResult rc = IMGE_OK;
    for (int y = 0; y < h && !rc; y += 16) {
        int n = h - y < 16 ? h - y : 16;
        ImgRect src = {work->left, work->top + y * Q, work->left + w * Q, work->top + (y + n) * Q};
        ImgRect dest = {0, 0, w, n};
        ImgRect part = {0, y, w, y + n};
        if (ImgImage_DrawScaledSmooth(picture, &src, &dest, band, w, n, format, 1) != 0 ||
            !ImgImage_CopyRect(img, &part, band, rowBytes, 0, 1))
            rc = IMGE_FAILED;
    }
    ImgPool_Free(ws->pool, band);
    if (rc) {
        ImgImage_Destroy(img);
        return rc;
    }
    cb->image = img;
    cb->width = w;
    cb->height = h;
    cb->format = (uint32_t)format;
    return IMGE_OK;
}

ImgResult ImgClip_CopySelection(ImgSession *s, State *st)
{
    ImgWorkspace *ws = ws_of(s);
    ImgView *v = st->view;
    if (ImgView_Realize(v, 0) != IMGE_OK || !ImgView_GetImage(v))
        return IMGE_NO_DOCUMENT;
    ImgImage *picture = ImgView_GetImage(v);
    int pw = 0, ph = 0, bpp = 0;
    ImgImage_GetSize(picture, &pw, &ph, &bpp);
    st->cut = st->selection;
    ImgRect bounds = {0, 0, pw * Q, ph * Q}, work;
    if (!ImgRect_Intersect(&work, &st->selection, &bounds))
        return IMGE_NOTHING_TO_DO;
    int w = (work.right - work.left) >> 15, h = (work.bottom - work.top) >> 15;
    if (w <= 0 || h <= 0)
        return IMGE_NOTHING_TO_DO;
    clear_clipboard(ws->clipboard);
    ImgResult rc = ImgClip_EncodeBlock(ws, picture, &work, w, h, bpp == 8 ? 8 : 24);
    if (rc)
        return rc;
    ImgClipboard *cb = ws->clipboard;
    cb->shape = {(st->selection.left - work.left) >> 15, (st->selection.top - work.top) >> 15,
                 (st->selection.right - work.left) >> 15, (st->selection.bottom - work.top) >> 15};
    cb->shapeKind = ws->attributes.shape == 1;
    return IMGE_OK;
}

} // namespace

ImgResult ImgClip_ClearClipboard(ImgSession *s)
{
    if (!s || !s->document || !s->document->workspace)
        return IMGE_NO_DOCUMENT;
    ImgWorkspace *ws = ws_of(s);
    clear_clipboard(ws->clipboard);
    State *st = state_of(s);
    if (!st)
        return IMGE_OK;
    ImgUndoStack_Clear(s->document->undo);
    st->piece = 0;
    redraw(ws);
    return IMGE_OK;
}

ImgResult ImgClip_Copy(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgResult rc = ImgClip_CopySelection(s, st);
    if (rc)
        return rc;
    ImgUndoStack_Clear(s->document->undo);
    st->selectionShown = 0;
    st->cutPending = 0;
    redraw(ws_of(s));
    return IMGE_OK;
}

ImgResult ImgClip_Cut(ImgSession *s, uint32_t colour)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgResult rc = ImgClip_CopySelection(s, st);
    if (rc)
        return rc;
    ImgUndoStack_Clear(s->document->undo);
    st->cutPending = 1;
    st->selectionShown = 0;
    st->cutColour = colour & 0xFFFFFF;
    st->cutShape = ws_of(s)->attributes.shape == 1;
    redraw(ws_of(s));
    return IMGE_OK;
}

ImgResult ImgClip_Paste(ImgSession *s, ImgRect *rect, int keepAspect, uint32_t anchor)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgWorkspace *ws = ws_of(s);
    ImgClipboard *cb = ws->clipboard;
    if (!cb->image || cb->width <= 0 || cb->height <= 0)
        return IMGE_NO_DOCUMENT;
    ImgRect P;
    ImgView_GetViewRect(st->view, &P);
    ImgRect box;
    if (rect) {
        if (ImgRect_IsEmpty(rect))
            return IMGE_BAD_ARGUMENT;
        box = *rect;
    } else {
        /* the middle half of the visible picture */
        ImgRect vis, dest;
        ImgView_GetDestRect(st->view, &dest);
        ImgRect_Intersect(&vis, &P, &dest);
        int32_t w = vis.right - vis.left, h = vis.bottom - vis.top;
        box = {vis.left + w / 4, vis.top + h / 4, vis.left + w / 4 + w / 2, vis.top + h / 4 + h / 2};
        keepAspect = 1;
        anchor = 10;
    }
    if (keepAspect) {
        int32_t bw = box.right - box.left, bh = box.bottom - box.top;
        int32_t w = bw, h = (int32_t)((int64_t)bw * cb->height / cb->width);
        if (h > bh) {
            h = bh;
            w = (int32_t)((int64_t)bh * cb->width / cb->height);
        }
        if (w < 1) w = 1;
        if (h < 1) h = 1;
        int32_t left = (anchor & 3) == 1 ? box.right - w : (anchor & 3) == 2 ? box.left + (bw - w) / 2 : box.left;
        int32_t top = (anchor & 12) == 4 ? box.bottom - h : (anchor & 12) == 8 ? box.top + (bh - h) / 2 : box.top;
        box = {left, top, left + w, top + h};
    }
    if (free_placement(ws)) {
        if (box.left > P.right - 4) ImgRect_Offset(&box, P.right - 4 - box.left, 0);
        if (box.right < P.left + 4) ImgRect_Offset(&box, P.left + 4 - box.right, 0);
        if (box.top > P.bottom - 4) ImgRect_Offset(&box, 0, P.bottom - 4 - box.top);
        if (box.bottom < P.top + 4) ImgRect_Offset(&box, 0, P.top + 4 - box.bottom);
    } else {
        if (box.right - box.left > P.right - P.left || box.bottom - box.top > P.bottom - P.top)
            return IMGE_BAD_ARGUMENT;
        if (box.left < P.left) ImgRect_Offset(&box, P.left - box.left, 0);
        if (box.right > P.right) ImgRect_Offset(&box, P.right - box.right, 0);
        if (box.top < P.top) ImgRect_Offset(&box, 0, P.top - box.top);
        if (box.bottom > P.bottom) ImgRect_Offset(&box, 0, P.bottom - box.bottom);
    }
    st->pieceRect = to_picture(st->view, &box);
    ImgUndoStack_Clear(s->document->undo);
    st->piece = 1;
    st->selectionShown = 0;
    redraw(ws);
    return IMGE_OK;
}

ImgResult ImgClip_DropPiece(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->piece)
        return IMGE_NOTHING_TO_DO;
    ImgUndoStack_Clear(s->document->undo);
    st->piece = 0;
    redraw(ws_of(s));
    return IMGE_OK;
}

ImgResult ImgClip_ShowSelection(ImgSession *s, int on)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    st->cutPending = 0;
    st->piece = 0;
    st->selectionShown = on != 0;
    if (on) {
        ImgRect P, dest, vis;
        ImgView_GetViewRect(st->view, &P);
        ImgView_GetDestRect(st->view, &dest);
        ImgRect_Intersect(&vis, &P, &dest);
        int32_t w = vis.right - vis.left, h = vis.bottom - vis.top;
        ImgRect half = {vis.left + w / 4, vis.top + h / 4, vis.left + w / 4 + w / 2, vis.top + h / 4 + h / 2};
        st->selection = to_picture(st->view, &half);
    }
    ImgUndoStack_Clear(s->document->undo);
    redraw(ws_of(s));
    return IMGE_OK;
}

ImgResult ImgClip_SetHandleMode(ImgSession *s, uint32_t kind, int *ratio)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->selectionShown && !st->piece)
        return IMGE_NOTHING_TO_DO;
    switch (kind) {
    case 0: st->handleMode = 0; break;
    case 3: st->handleMode = 1; break;
    case 1: st->handleMode = 2; break;
    case 2: {
        st->handleMode = 3;
        ImgRect d = to_display(st->view, st->piece ? &st->pieceRect : &st->selection);
        /* the rectangle itself keeps its shape: the ratio is worked out on a copy */
        const int32_t r = ImgRect_SetRatio(&d, ratio);
        st->ratio = r < 3276 ? 3276 : r > 0x50000 ? 0x50000 : r;
        redraw(ws_of(s));
        break;
    }
    default:
        return IMGE_BAD_ARGUMENT;
    }
    return IMGE_OK;
}

static ImgResult c_set_rect(ImgSession *s, ImgRect *rect, int absolute)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!rect || ImgRect_IsEmpty(rect))
        return IMGE_BAD_ARGUMENT;
    if (!st->selectionShown && !st->piece)
        return IMGE_NOTHING_TO_DO;
    st->handleMode = 2;
    ImgWorkspace *ws = ws_of(s);
    if (!absolute) {
        ImgRect d = to_display(st->view, st->piece ? &st->pieceRect : &st->selection);
        ImgResult rc = ImgClip_MoveStep(s, st, rect->left - d.left, rect->top - d.top, rect->right - d.right,
                                 rect->bottom - d.bottom, 0, 0, 0);
        *rect = to_display(st->view, st->piece ? &st->pieceRect : &st->selection);
        return rc;
    }
    ImgRect q = {rect->left * Q, rect->top * Q, rect->right * Q, rect->bottom * Q};
    ImgRect b = {0, 0, st->view->width * Q, st->view->height * Q};
    if (!st->piece && !free_placement(ws))
        ImgView_GetSourceRect(st->view, &b);
    if (free_placement(ws)) {
        if (q.left > b.right) ImgRect_Offset(&q, b.right - q.left, 0);
        if (q.right < b.left) ImgRect_Offset(&q, b.left - q.right, 0);
        if (q.top > b.bottom) ImgRect_Offset(&q, 0, b.bottom - q.top);
        if (q.bottom < b.top) ImgRect_Offset(&q, 0, b.top - q.bottom);
    } else {
        if (q.left < b.left) q.left = b.left;
        if (q.top < b.top) q.top = b.top;
        if (q.right > b.right) q.right = b.right;
        if (q.bottom > b.bottom) q.bottom = b.bottom;
    }
    if (q.right <= q.left) q.right = q.left + Q;
    if (q.bottom <= q.top) q.bottom = q.top + Q;
    push_undo(s, st);
    if (st->piece)
        st->pieceRect = q;
    else
        st->selection = q;
    *rect = whole_pixels(&q);
    redraw(ws);
    return IMGE_OK;
}

static ImgResult c_get_info(ImgSession *s, void *out)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgClipInfo *info = (ImgClipInfo *)out;
    memset(info, 0, sizeof *info);
    ImgClipboard *cb = ws_of(s)->clipboard;
    info->width = st->view->width;
    info->height = st->view->height;
    info->hasClipboard = cb->image != NULL;
    info->selectionShown = st->selectionShown;
    info->piece = st->piece;
    static const int32_t callerMode[4] = {0, 3, 1, 2};
    info->handleMode = callerMode[st->handleMode & 3];
    const ImgRect *q = st->selectionShown ? &st->selection : st->piece ? &st->pieceRect : NULL;
    if (q) {
        info->display = to_display(st->view, q);
        info->picture = {(q->left + 0x4000) >> 15, (q->top + 0x4000) >> 15, (q->right + 0x4000) >> 15,
                         (q->bottom + 0x4000) >> 15};
    }
    if (cb->image) {
        info->clipWidth = cb->width;
        info->clipHeight = cb->height;
    }
    return IMGE_OK;
}

static ImgResult c_undo(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    UndoEntry *e = (UndoEntry *)ImgUndoStack_Pop(s->document->undo);
    if (!e)
        return IMGE_OK;
    if (e->selectionShown)
        st->selection = e->selection;
    if (e->piece_)
        st->pieceRect = e->piece;
    ImgUndoStack_Clear(s->document->undo);
    redraw(ws_of(s));
    return IMGE_OK;
}

static ImgResult c_reset(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgUndoStack_Clear(s->document->undo);
    st->ratio = Q;
    st->selectionShown = st->piece = st->cutPending = 0;
    st->handleMode = 1;
    st->selection = {0, 0, 0, 0};
    ImgSessionDisplay_Refresh(ws_of(s));
    return IMGE_OK;
}

static ImgResult c_is_modified(ImgSession *s, int *modified)
{
    State *st = state_of(s);
    if (!modified)
        return IMGE_BAD_ARGUMENT;
    if (!st)
        return IMGE_NO_DOCUMENT;
    *modified = st->piece || st->cutPending;
    return IMGE_OK;
}

ImgResult ImgClipSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_CLIPBOARD, sizeof(ImgClipOps), 1, &s, &common);
    if (rc)
        return rc;
    ImgClipOps *ops = (ImgClipOps *)common;
    ops->common.reset = c_reset;
    ops->common.control = c_control;
    ops->common.getInfo = c_get_info;
    ops->common.isModified = c_is_modified;
    ops->common.undo = c_undo;
    ops->common.setRect = c_set_rect;
    ops->common.attach = attach;
    ops->common.setZoom = c_set_zoom;
    ops->common.setFitMode = c_set_fit_mode;
    ops->clearClipboard = ImgClip_ClearClipboard;
    ops->copy = ImgClip_Copy;
    ops->cut = ImgClip_Cut;
    ops->paste = ImgClip_Paste;
    ops->dropPiece = ImgClip_DropPiece;
    ops->showSelection = ImgClip_ShowSelection;
    ops->setHandleMode = ImgClip_SetHandleMode;
    *out = s;
    return IMGE_OK;
}
