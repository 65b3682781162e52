/* The border session: a PNG border with an alpha channel, or a GIF with a transparent colour, is
 * fitted into the display and laid over the picture, which the user moves, zooms, turns and
 * mirrors inside the border's rectangle, by keys or by dragging the picture or its edges. Saving renders the picture into the border's own size band by band and blends the
 * border, decoded again at full size, over each band. */
#include <stdlib.h>
#include <string.h>

#include "imgblit.h"
#include "imgfix.h"
#include "imgimage.h"
#include "imgsave.h"
#include "imgsessions.h"

namespace {

// Lays a border with transparency over a picture, lets the user edit the picture underneath it and
// saves the combination. Attach installs the session's hooks and a zeroed state in the document;
// SetBorder then decodes the file, builds a screen-sized overlay and confines the view to the
// border's rectangle. Keys and pen reach Control, whose edits record an undo step, change the view
// and redraw it, with one hook whitening the rectangle before the picture is drawn and another
// blending the overlay afterwards. Saving leaves the overlay aside and reads the border file again
// at full size. The state is released when the document closes.
enum {
    // Added to the pool's reserve on attaching and taken off by the same amount on closing or when
    // attaching fails.
    BORDER_RESERVE = 102400,
    OUTPUT_LIMIT = 13000,
    // The mode numbers also serve as the kinds of undo records, since recording an edit makes its
    // kind the current mode.
    MODE_ZOOM = 1,
    MODE_PAN = 3,
    MODE_TURN = 4,
    MODE_MIRROR = 5,
    TYPE_GIF = 4,
    TYPE_PNG = 8,
};

// Kept in the document's priv, allocated from the workspace pool and zeroed, so a null borderPath
// and overlay mean that no border is set. The view is borrowed from the workspace, while the path
// and the overlay belong to the state.
struct ImgBorderState {
    ImgBorderInfo info;
    int32_t lastKind;
    // Bit 1 is toggled by the up and down keys, bit 16 by left and right.
    int32_t mirror;
    // This and the last pan hold the newest edit itself, which Undo applies in reverse.
    int32_t lastTurn;
    int32_t lastPanX, lastPanY;
    // In thousandths: 1000 shows one picture pixel per display pixel.
    int32_t zoom;
    char *borderPath;
    // In display coordinates counted from the top, right and bottom exclusive.
    ImgRect borderRect;
    int32_t turned;
    ImgView *view;
    // The border's size scaled up until the picture fits in it. Redraw checks it against
    // OUTPUT_LIMIT, while saving works at the border file's own size.
    int32_t outputWidth, outputHeight;
    uint32_t borderType;
    int32_t overlayWidth, overlayHeight;
    uint8_t *overlay;           /* top row first, display format plus an alpha byte per pixel */
    int32_t hitPart;            /* of the picture's rectangle, by the last press */
};

// The state as it was before an edit. Its lastTurn and pan values therefore belong to the edit
// before that one; the amounts to reverse are still in the state.
struct ImgBorderUndo {
    int32_t kind, mirror, lastTurn, lastPanX, lastPanY, zoom;
};

ImgBorderState *state_of(ImgSession *s)
{
    // Null without a session, a document or an attached state, so one test by the caller covers
    // the three.
    return s && s->document ? (ImgBorderState *)s->document->priv : NULL;
}

ImgWorkspace *ws_of(ImgSession *s)
{
    // Needs a session with a document; it makes no test of its own.
    return s->document->workspace;
}

/* The border file decoded whole, top row first, as B, G, R, A; null with *rc set when it is
 * no PNG with alpha or GIF (a GIF without a transparent colour gives *rc 0). */
uint8_t *decode_border(const char *path, uint32_t type, int *width, int *height, ImgResult *rc)
{
    *rc = IMGE_OPEN_FILE;
    // The result code is set beforehand, so a stream that does not open is reported as such.
    ImgStream *in = ImgStream_Open(path, 1);
    if (!in)
        return NULL;
    // The pixels come from the C heap and are released with free, unlike the pool's memory used
    // elsewhere here.
    uint8_t *px = ImgPicture_DecodeAlpha(in, type, width, height, rc);
    ImgStream_Close(in);
    if (!px && !*rc && type == TYPE_PNG)
        *rc = IMGE_FILE_TYPE;
    return px;
}

uint8_t blend(int d, int s, int a)
{
    // The shift divides by 256, not 255, so full alpha needs its own case: 255 over 0 would give
    // 255 * 255 >> 8 = 254. In between, alpha 128 takes 0 towards 200 to 100.
    return (uint8_t)(a == 255 ? s : a == 0 ? d : d + ((a * (s - d)) >> 8));
}

/* One B, G, R, A source pixel over a destination pixel of a 24-bit format (8-bit channels). */
void blend24(uint8_t *d, const uint8_t *s)
{
    for (int c = 0; c < 3; ++c)
        d[c] = blend(d[c], s[c], s[3]);
}

/* Builds the screen overlay: the border sampled to w x h in the display format, alpha after. */
uint8_t *make_overlay(ImgPool *pool, const uint8_t *px, int bw, int bh, int w, int h, uint32_t format)
{
    // Bytes per overlay pixel, the alpha included. 0 means the display format has no such layout,
    // which SetBorder asks again to tell this from a lack of memory.
    int ob = ImgPixelFormat_AlphaBytes(format);
    if (!ob)
        return NULL;
    uint8_t *o = (uint8_t *)ImgPool_Alloc(pool, w * h * ob, 0);
    if (!o)
        return NULL;
    for (int y = 0; y < h; ++y) {
        // Nearest sampling: with 600 border rows shown in 200, overlay row 10 reads border row 30.
        // The product is taken in 64 bits before dividing.
        const uint8_t *row = px + (size_t)((int64_t)y * bh / h) * bw * 4;
        for (int x = 0; x < w; ++x) {
            const uint8_t *s = row + (size_t)((int64_t)x * bw / w) * 4;
            uint8_t *d = o + ((size_t)y * w + x) * ob;
            // The source holds B, G, R, A while the store call takes red first, hence the reversed
            // indexes.
            ImgPixel_Store(d, format, s[2], s[1], s[0]);
            d[ob - 1] = s[3];
        }
    }
    return o;
}

void ImgBorder_ClearWindow(ImgPixelBuffer *t, void *user)
{
    // Runs before the picture is drawn and whitens the border's rectangle, so parts the picture
    // does not reach show white through the border.
    ImgBorderState *st = state_of((ImgSession *)user);
    if (!st || !t->pixels)
        return;
    int32_t stride = ImgPixel_RowBytes(t->width, t->format);
    int bytes = ImgPixelFormat_Bytes(t->format);
    ImgRect r = st->borderRect;
    // The rectangle is clipped to the target. Rows lie bottom up in the buffer, so display row y
    // is found at height - 1 - y.
    for (int y = r.top < 0 ? 0 : r.top; y < r.bottom && y < t->height; ++y) {
        int l = r.left < 0 ? 0 : r.left, rr = r.right > t->width ? t->width : r.right;
        // A rectangle wholly off the target gives rr <= l, and the negative width would turn into
        // a huge unsigned length.
        if (rr > l)
            memset(t->pixels + (size_t)(t->height - 1 - y) * stride + (size_t)l * bytes, 255, (size_t)(rr - l) * bytes);
    }
}

void ImgBorder_DrawOverlay(ImgPixelBuffer *t, const ImgRect *, uint32_t flags, void *user)
{
    // Runs after the picture is drawn. Blending reads the pixels below it, so it counts on a
    // freshly drawn picture; a second pass over the same pixels would make half-transparent parts
    // denser.
    ImgBorderState *st = state_of((ImgSession *)user);
    if (!st || !(flags & 1) || !st->overlay || !t->pixels)
        return;
    int ob = ImgPixelFormat_AlphaBytes(t->format);
    if (!ob)
        return;
    int32_t stride = ImgPixel_RowBytes(t->width, t->format);
    for (int y = 0; y < st->overlayHeight; ++y) {
        int dy = st->borderRect.top + y;
        if (dy < 0 || dy >= t->height)
            continue;
        uint8_t *row = t->pixels + (size_t)(t->height - 1 - dy) * stride;
        for (int x = 0; x < st->overlayWidth; ++x) {
            int dx = st->borderRect.left + x;
            if (dx < 0 || dx >= t->width)
                continue;
            const uint8_t *s = st->overlay + ((size_t)y * st->overlayWidth + x) * ob;
            // The alpha sits in the last byte of the overlay pixel, whatever the colour format
            // before it.
            int a = s[ob - 1];
            if (a == 0)
                continue;
            // Four bytes are three of colour plus alpha; the other layout has two colour bytes
            // with 5, 6 and 5 bits.
            if (ob == 4) {
                uint8_t *d = row + (size_t)dx * 3;
                if (t->format == 1 || t->format == 2) {
                    blend24(d, s);
                } else { /* three 6-bit channels in the low 18 bits */
                    uint32_t dv = d[0] | d[1] << 8 | d[2] << 16, sv = s[0] | s[1] << 8 | s[2] << 16, v = 0;
                    // Each channel is taken out, blended and put back by itself, so nothing
                    // carries over into its neighbour; c = 1 covers bits 6 to 11. Alpha still runs
                    // to 255, as the blend weighs the 6-bit values the same way.
                    for (int c = 0; c < 3; ++c)
                        v |= (uint32_t)blend((dv >> (6 * c)) & 63, (sv >> (6 * c)) & 63, a) << (6 * c);
                    d[0] = (uint8_t)v, d[1] = (uint8_t)(v >> 8), d[2] = (uint8_t)(v >> 16);
                }
            } else {
                uint8_t *d = row + (size_t)dx * 2;
                int dv = d[0] | d[1] << 8, sv = s[0] | s[1] << 8;
                // The 16 bits split into 5, 6 and 5, and each part is blended on its own scale
                // before they are joined again.
                int v = blend(dv >> 11, sv >> 11, a) << 11 | blend((dv >> 5) & 63, (sv >> 5) & 63, a) << 5 |
                        blend(dv & 31, sv & 31, a);
                d[0] = (uint8_t)v, d[1] = (uint8_t)(v >> 8);
            }
        }
    }
}

ImgResult ImgBorderSession_Redraw(ImgDocument *doc, uint32_t)
{
    ImgBorderState *st = (ImgBorderState *)doc->priv;
    // Tested before anything is painted. SetBorder relies on this error to turn down a border that
    // would need too large an output.
    if (st && (st->outputWidth > OUTPUT_LIMIT || st->outputHeight > OUTPUT_LIMIT))
        return IMGE_PICTURE_TOO_LARGE;
    ImgWorkspace *ws = doc->workspace;
    ImgRenderer_ClearDirty(ws->renderer);
    // The whole display is invalidated because the hooks whiten and blend the full border
    // rectangle, not just a changed part.
    ImgRect all = {0, 0, ws->display.width, ws->display.height};
    ImgRenderer_Invalidate(ws->renderer, &all);
    return ImgRenderer_Refresh(ws->renderer, 0x1001);
}

ImgResult redraw(ImgSession *s)
{
    return ImgBorderSession_Redraw(s->document, 0);
}

ImgResult fit_whole_display(ImgSession *s, ImgBorderState *st)
{
    // The state without a border: the view gets the whole display, and the zoom that the fit
    // arrives at is read back into the state.
    ImgWorkspace *ws = ws_of(s);
    ImgRect d = {0, 0, ws->display.width, ws->display.height};
    ImgResult rc = ImgView_SetDisplayRect(st->view, &d);
    if (!rc)
        rc = ImgView_Fit(st->view, 1);
    int zy = 0;
    if (!rc)
        ImgView_GetZoom(st->view, &st->zoom, &zy);
    return rc;
}

void free_border(ImgPool *pool, ImgBorderState *st)
{
    ImgPool_Free(pool, st->borderPath);
    ImgPool_Free(pool, st->overlay);
    // The null pointers tell the editing, drawing and saving functions that there is no border.
    st->borderPath = NULL;
    st->overlay = NULL;
}

ImgResult ImgBorder_SetBorder(ImgSession *s, const char *path)
{
    // What can fail early, decoding and allocation, comes before the first change to the session.
    // After that the old state is kept in a copy until the first redraw has succeeded, and it is
    // put back if that fails.
    ImgBorderState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!path)
        return IMGE_BAD_ARGUMENT;
    ImgWorkspace *ws = ws_of(s);
    ImgPool *pool = ws->pool;
    uint32_t type = ImgFileType_FromPath(path);
    if (type == 256)
        return IMGE_NOT_SUPPORTED;
    if (type != TYPE_PNG && type != TYPE_GIF)
        return IMGE_FILE_TYPE;
    int bw = 0, bh = 0;
    ImgResult rc = IMGE_OK;
    uint8_t *px = decode_border(path, type, &bw, &bh, &rc);
    // A GIF without a transparent colour ends here with IMGE_OK, leaving the present border in
    // place.
    if (!px)
        return rc;
    // A shallow copy: it still points to the old path and overlay, which must therefore stay
    // allocated until the outcome is known.
    ImgBorderState saved = *st;
    size_t n = strlen(path) + 1;
    char *copy = (char *)ImgPool_Alloc(pool, (int32_t)n, 0);
    ImgUndoStack *undo = ImgUndoStack_Create(1, ImgPool_Free, pool);
    int fw = bw, fh = bh;
    ImgSize_FitInto(&fw, &fh, ws->display.width, ws->display.height);
    uint8_t *overlay = copy && undo ? make_overlay(pool, px, bw, bh, fw, fh, ws->display.format) : NULL;
    // The full-size pixels are needed just for sampling the overlay; saving decodes the file
    // again.
    free(px);
    if (!overlay) {
        ImgPool_Free(pool, copy);
        ImgUndoStack_Destroy(undo);
        return ImgPixelFormat_AlphaBytes(ws->display.format) ? IMGE_NO_MEMORY : IMGE_NOT_SUPPORTED;
    }
    memcpy(copy, path, n);
    // Recorded steps refer to the view under the former border, so a new border starts with an
    // empty history.
    ImgUndoStack_Destroy(s->document->undo);
    s->document->undo = undo;
    st->borderPath = copy;
    st->overlay = overlay;
    st->overlayWidth = fw;
    st->overlayHeight = fh;
    st->info.borderWidth = bw;
    st->info.borderHeight = bh;
    // Centred in the display: a border 600 wide on 800 starts at column 100.
    st->borderRect.left = (ws->display.width - fw) / 2;
    st->borderRect.top = (ws->display.height - fh) / 2;
    st->borderRect.right = st->borderRect.left + fw;
    st->borderRect.bottom = st->borderRect.top + fh;
    // From here the view's coordinates count from the border's corner, which the hit test and the
    // saving code allow for.
    ImgView_SetDisplayRect(st->view, &st->borderRect);
    ImgView_Fit(st->view, 1);
    int zy = 0;
    ImgView_GetZoom(st->view, &st->zoom, &zy);
    int pw = 0, ph = 0;
    ImgView_GetPictureSize(st->view, &pw, &ph);
    st->info.pictureWidth = pw;
    st->info.pictureHeight = ph;
    /* the border scaled up, proportions kept, until the picture fits inside it */
    if ((bw >= pw && bh >= ph) || pw <= 0 || ph <= 0) {
        st->outputWidth = bw;
        st->outputHeight = bh;
    } else if ((int64_t)bh * pw < (int64_t)bw * ph) {
        // The border is broader in shape than the picture, so the height decides: 600 x 300 around
        // 800 x 600 becomes 600 high and 600 * 600 / 300 = 1200 wide.
        st->outputHeight = ph;
        st->outputWidth = (int32_t)((int64_t)bw * ph / bh);
    } else {
        // Here the width decides: 300 x 300 around 800 x 600 becomes 800 x 800.
        st->outputWidth = pw;
        st->outputHeight = (int32_t)((int64_t)bh * pw / bw);
    }
    st->borderType = type;
    ImgRenderer_Clear(ws->renderer);
    rc = ImgRenderer_Draw(ws->renderer);
    if (!rc)
        rc = redraw(s);
    if (rc) {
        // The new path and overlay are freed first, because the restored state holds the old
        // pointers again.
        ImgPool_Free(pool, copy);
        ImgPool_Free(pool, overlay);
        *st = saved;
        ImgView_SetDisplayRect(st->view, st->borderPath ? &st->borderRect : NULL);
        // Without an earlier border the view goes back to the whole display.
        if (!st->borderPath)
            fit_whole_display(s, st);
        return rc;
    }
    st->info.borderSet = 1;
    // The old path and overlay go last, when no way back to them is needed.
    ImgPool_Free(pool, saved.borderPath);
    ImgPool_Free(pool, saved.overlay);
    return IMGE_OK;
}

ImgResult ImgBorder_PushUndo(ImgSession *s, ImgBorderState *st, int kind)
{
    // Must run before the edit, since it records the present values. It also makes the edit's kind
    // the current mode, so after a drag that pans, the arrow keys pan too.
    ImgBorderUndo *u = (ImgBorderUndo *)ImgPool_Alloc(ws_of(s)->pool, sizeof(ImgBorderUndo), 0);
    if (!u)
        return IMGE_NO_MEMORY;
    st->lastKind = kind;
    st->info.mode = kind;
    *u = {kind, st->mirror, st->lastTurn, st->lastPanX, st->lastPanY, st->zoom};
    ImgResult rc = ImgUndoStack_Push(s->document->undo, u);
    // The stack owns the record once the push succeeds; until then it has to be freed here.
    if (rc)
        ImgPool_Free(ws_of(s)->pool, u);
    return rc;
}

ImgResult after_edit(ImgSession *s)
{
    // The result of this draw is not looked at; the caller gets that of the redraw.
    ImgRenderer_Draw(ws_of(s)->renderer);
    return redraw(s);
}

ImgResult ImgBorder_Pan(ImgSession *s, ImgBorderState *st, int dx, int dy)
{
    if (!st->overlay)
        return IMGE_NO_OVERLAY;
    // A zero move returns before recording, so it does not displace the last real step in the
    // history.
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    int w = st->borderRect.right - st->borderRect.left, h = st->borderRect.bottom - st->borderRect.top;
    // A single move is limited to the border's size: 500 across a window of 300 becomes 300. The
    // limited value is the one kept for undoing.
    dx = dx > w ? w : dx < -w ? -w : dx;
    dy = dy > h ? h : dy < -h ? -h : dy;
    ImgResult rc = ImgBorder_PushUndo(s, st, MODE_PAN);
    if (rc)
        return rc;
    st->lastPanX = dx;
    st->lastPanY = dy;
    ImgView_Pan(st->view, dx, dy);
    return after_edit(s);
}

void arrow(ImgSession *s, ImgBorderState *st, int dir)
{
    if (!st->overlay)
        return;
    // A held key may ask for larger steps; this affects panning alone, where it counts display
    // pixels.
    int e = s->document->repeatStep > 1 ? s->document->repeatStep : 1;
    int forward = dir == 2 || dir == 4; /* down, right */
    int vertical = dir == 1 || dir == 2;
    switch (st->info.mode) {
    case MODE_ZOOM:
        // In each mode the edit is dropped if its undo record cannot be stored, so the state and
        // the history stay in step.
        if (!ImgBorder_PushUndo(s, st, MODE_ZOOM)) {
            ImgView_ZoomStep(st->view, forward);
            int zy = 0;
            ImgView_GetZoom(st->view, &st->zoom, &zy);
            after_edit(s);
        }
        break;
    case MODE_PAN:
        ImgBorder_Pan(s, st, vertical ? 0 : forward ? e : -e, vertical ? (forward ? e : -e) : 0);
        break;
    case MODE_TURN:
        if (!ImgBorder_PushUndo(s, st, MODE_TURN)) {
            int step = forward ? 90 : -90;
            ImgView_Rotate(st->view, step);
            // A quarter turn swaps the picture's sides, so the size is read again.
            ImgView_GetPictureSize(st->view, &st->info.pictureWidth, &st->info.pictureHeight);
            st->lastTurn = step;
            st->turned += step;
            after_edit(s);
        }
        break;
    case MODE_MIRROR:
        if (!ImgBorder_PushUndo(s, st, MODE_MIRROR)) {
            int kind = vertical ? 1 : 16;
            // Exclusive or, so the same key pressed twice brings the flag back to where it was.
            st->mirror ^= vertical ? 1 : 16;
            ImgView_Flip(st->view, kind, NULL, NULL);
            after_edit(s);
        }
        break;
    default:
        break;
    }
}

/* A zoom that widens the picture's rectangle by 2a (or heightens it by 2b when a is 0),
 * proportions kept. */
ImgResult ImgBorder_ZoomBy(ImgSession *s, ImgBorderState *st, int a, int b)
{
    if (!st->overlay || (a == 0 && b == 0))
        return IMGE_OK;
    ImgRect r;
    ImgView_GetViewRect(st->view, &r);
    int w = 0, h = 0;
    ImgView_GetPictureSize(st->view, &w, &h);
    if (w <= 0 || h <= 0)
        return IMGE_OK;
    // Width over height in Q15: 800 x 600 gives about 43690.
    int32_t ratio = ImgFix_Div(w, h);
    int64_t nw, nh, zoom;
    if (a) {
        // Twice a, as both sides move by the same amount. For a picture 800 wide shown at 400, a =
        // 10 gives 420, the zoom becomes 524 after truncation and the height 315.
        nw = (int64_t)r.right - r.left + 2 * (int64_t)a;
        zoom = nw * 32768 / w * 1000 / 32768;
        nh = nw * 32768 / ratio;
    } else {
        nh = (int64_t)r.bottom - r.top + 2 * (int64_t)b;
        zoom = nh * 32768 / h * 1000 / 32768;
        nw = nh * ratio / 32768;
    }
    // Limits are at least 10 pixels a side and 0.01 to 100 times the size. They are checked before
    // recording, so a refused zoom leaves the last undo step alone and counts as no error.
    if (nw <= 9 || nh <= 9 || zoom < 10 || zoom > 100000)
        return IMGE_OK;
    ImgResult rc = ImgBorder_PushUndo(s, st, MODE_ZOOM);
    if (rc)
        return rc;
    ImgView_SetZoom(st->view, (int)zoom);
    st->zoom = (int32_t)zoom;
    return after_edit(s);
}

/* The pen moved from the last point to p with part `part` of the picture held: the body pans,
 * a corner or edge zooms by how far it moved outwards. */
ImgResult ImgBorder_Drag(ImgSession *s, ImgBorderState *st, const int *p, int part)
{
    ImgDocument *doc = s->document;
    int dx = p[0] - doc->penX, dy = p[1] - doc->penY;
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    /* parts 2-9: the signs giving (a, b) from (dx, dy), so moving a side outwards grows */
    static const signed char signs[10][2] = {{0, 0},  {0, 0},  {-1, -1}, {0, -1}, {1, -1},
                                              {-1, 0}, {1, 0},  {-1, 1},  {0, 1},  {1, 1}};
    // Part 1 is the body of the picture.
    if (part == 1)
        return ImgBorder_Pan(s, st, dx, dy);
    if (part < 2 || part > 9)
        return IMGE_OK;
    // For part 2 the signs are -1, -1, so a move by (-5, -3) gives a = 5, b = 3. ZoomBy goes by a
    // whenever it is not zero, so a corner follows the sideways movement and uses the vertical one
    // just when there is no other.
    return ImgBorder_ZoomBy(s, st, signs[part][0] * dx, signs[part][1] * dy);
}

ImgResult ImgBorderSession_Control(ImgSession *s, uint32_t type, int *point)
{
    ImgBorderState *st = state_of(s);
    if (!st)
        return IMGE_BAD_ARGUMENT;
    if (type >= IMG_KEY_UP && type <= IMG_KEY_RIGHT_HELD && type != IMG_KEY_SELECT) {
        // Held keys are shifted down onto the plain ones, so arrow sees directions only. Its
        // failures are not reported.
        arrow(s, st, type >= IMG_KEY_UP_HELD ? (int)type - (IMG_KEY_UP_HELD - IMG_KEY_UP) : (int)type);
        return IMGE_OK;
    }
    if (type == IMG_KEY_SELECT)
        return IMGE_OK;
    if (type != IMG_PEN_PRESSED && type != IMG_PEN_MOVED && type != IMG_PEN_RELEASED)
        return IMGE_BAD_ARGUMENT;
    if (!point)
        return IMGE_BAD_ARGUMENT;
    ImgDocument *doc = s->document;
    if (type == IMG_PEN_PRESSED) {
        /* a press outside the border's window holds nothing, so a later drag does not act on
         * what an earlier press hit */
        st->hitPart = 0;
        if (ImgRect_ContainsClosed(&st->borderRect, point[0], point[1])) {
            ImgRect d;
            ImgView_GetDestRect(st->view, &d);
            // The picture's rectangle counts from the border's corner and is moved into display
            // coordinates, in which the pen point is given.
            ImgRect_Offset(&d, st->borderRect.left, st->borderRect.top);
            st->hitPart = ImgRect_HitPart(&d, &st->borderRect, point[0], point[1]);
        }
        doc->penState = IMG_PEN_PRESSED;
    } else {
        // Moves and releases without a press before them are ignored and do not change the stored
        // pen position.
        if (doc->penState != IMG_PEN_PRESSED)
            return IMGE_OK;
        // A move applies to whatever part is held, whereas the release adds a last step just for
        // panning.
        if (type == IMG_PEN_MOVED)
            ImgBorder_Drag(s, st, point, st->hitPart);
        else if (st->hitPart == 1)
            ImgBorder_Drag(s, st, point, 1);
        if (type == IMG_PEN_RELEASED)
            doc->penState = IMG_PEN_RELEASED;
    }
    // Updated after the drag, which measures from the previous point; the movements thus add up
    // event by event.
    doc->penX = point[0];
    doc->penY = point[1];
    return IMGE_OK;
}

ImgResult ImgBorderSession_Undo(ImgSession *s)
{
    ImgBorderState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgBorderUndo *u = (ImgBorderUndo *)ImgUndoStack_Pop(s->document->undo);
    if (!u)
        return IMGE_NO_DOCUMENT;
    // Copied by value, since clearing the stack releases the record. The clearing also means that
    // one step can be taken back, not a series.
    ImgBorderUndo r = *u;
    /* the popped record stays in the stack's redo tail until it is cleared */
    ImgUndoStack_Clear(s->document->undo);
    ImgResult rc = IMGE_OK;
    switch (r.kind) {
    case MODE_ZOOM:
        ImgView_SetZoom(st->view, r.zoom);
        break;
    case MODE_PAN:
        // The offset comes from the state, which holds the pan just made; the record holds the one
        // before it.
        ImgView_Pan(st->view, -st->lastPanX, -st->lastPanY);
        break;
    case MODE_TURN:
        rc = ImgView_Rotate(st->view, -st->lastTurn);
        if (rc)
            return rc;
        st->turned -= st->lastTurn;
        ImgView_GetPictureSize(st->view, &st->info.pictureWidth, &st->info.pictureHeight);
        break;
    case MODE_MIRROR:
        static const int bits[] = {1, 16};
        // A flip undoes itself, so the bits that differ are flipped again: 17 now against 16
        // recorded flips bit 1.
        for (int bit : bits)
            if ((st->mirror ^ r.mirror) & bit) {
                rc = ImgView_Flip(st->view, bit, NULL, NULL);
                if (rc)
                    return rc;
            }
        break;
    default:
        break;
    }
    // The older values return only after the view has been changed, as the cases above still need
    // the newer ones. The current mode is left as it is.
    st->lastKind = r.kind;
    st->mirror = r.mirror;
    st->lastTurn = r.lastTurn;
    st->lastPanX = r.lastPanX;
    st->lastPanY = r.lastPanY;
    st->zoom = r.zoom;
    return after_edit(s);
}

ImgResult ImgBorder_SetMode(ImgSession *s, int mode)
{
    ImgBorderState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    // The number is stored unchecked; arrow ignores a mode it does not know.
    st->info.mode = mode;
    return IMGE_OK;
}

ImgResult ImgBorderSession_GetInfo(ImgSession *s, void *out)
{
    ImgBorderState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    // The size is refreshed before copying, and the caller's buffer must have room for a whole
    // ImgBorderInfo.
    ImgView_GetPictureSize(st->view, &st->info.pictureWidth, &st->info.pictureHeight);
    memcpy(out, &st->info, sizeof st->info);
    return IMGE_OK;
}

int cancelled(ImgDocument *doc, int percent)
{
    // Without a callback nothing cancels; with one, exactly 1 does.
    return doc->saveProgress && doc->saveProgress(percent, 0, doc->saveUser) == 1;
}

/* The framed picture at the border's own size, 16 rows at a time. */
ImgResult ImgBorderSession_OnCommit(ImgSession *s, int cancel, int)
{
    ImgDocument *doc = s->document;
    ImgBorderState *st = state_of(s);
    ImgWorkspace *ws = ws_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (cancelled(doc, 0) || cancel)
        return IMGE_CANCELLED;
    int pw = 0, ph = 0;
    ImgView_GetPictureSize(st->view, &pw, &ph);
    // Without a border the picture is saved at its own size by the common conversion.
    if (!st->overlay) {
        ImgSaveJob job;
        memset(&job, 0, sizeof job);
        ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
        ImgResult rc = ImgSave_CopyOrConvert(ws->library, ws->pool, st->view, doc->savePath, doc->saveQuality, pw, ph,
                                             24, ImgProgress_ToHost, &prog, &job);
        ImgSave_Release(&job);
        return rc;
    }
    /* the border is read a row at a time as the bands are written */
    int W = 0, H = 0;
    ImgStream *in = ImgStream_Open(st->borderPath, 1);
    if (!in)
        return IMGE_OPEN_FILE;
    ImgAlphaRows *rows = NULL;
    // The rows arrive in order from the top and cannot be asked for by number, which ties the loop
    // below to reading one per output row.
    ImgResult rc = ImgAlphaRows_Open(in, st->borderType, &W, &H, &rows);
    uint8_t *border = rows ? (uint8_t *)malloc((size_t)W * 4) : NULL;
    if (!border) {
        ImgAlphaRows_Close(rows);
        ImgStream_Close(in);
        // In turn: the reader's own error, a reader without a row buffer, or a file that yields no
        // reader and no error.
        return rc ? rc : rows ? IMGE_NO_MEMORY : IMGE_FILE_TYPE;
    }
    // From the screen to the file: a border 1200 wide shown at 400 gives 3, so a picture starting
    // 10 pixels in is placed at 30. One factor serves both directions, as the overlay keeps the
    // border's proportions.
    double scale = (double)W / st->overlayWidth;
    ImgRect vr;
    ImgView_GetViewRect(st->view, &vr);
    /* the view rectangle counts from the view's display rectangle, which is the border's */
    ImgRect place = {(int32_t)(vr.left * scale + 0.5), (int32_t)(vr.top * scale + 0.5),
                     (int32_t)(vr.right * scale + 0.5), (int32_t)(vr.bottom * scale + 0.5)};
    int placeW = place.right - place.left, placeH = place.bottom - place.top;
    int32_t rowBytes = ImgPixel_RowBytes(W, 2);
    uint8_t *band = (uint8_t *)ImgPool_Alloc(ws->pool, rowBytes * IMG_BAND_HEIGHT, 0);
    // A picture without area would bring a division by zero when the source rectangle is worked
    // out.
    if (!band || placeW <= 0 || placeH <= 0) {
        ImgPool_Free(ws->pool, band);
        free(border);
        ImgAlphaRows_Close(rows);
        ImgStream_Close(in);
        return band ? IMGE_FAILED : IMGE_NO_MEMORY;
    }
    if (cancelled(doc, 10)) {
        ImgPool_Free(ws->pool, band);
        free(border);
        ImgAlphaRows_Close(rows);
        ImgStream_Close(in);
        return IMGE_CANCELLED;
    }
    ImgSaveJob job;
    memset(&job, 0, sizeof job);
    rc = ImgSave_Begin(ws->library, ws->pool, st->view, doc->savePath, doc->saveQuality, W, H, 24, &job);
    for (int y = 0; !rc && y < H; y += IMG_BAND_HEIGHT) {
        int count = H - y < IMG_BAND_HEIGHT ? H - y : IMG_BAND_HEIGHT;
        // White remains where neither the picture nor the border covers the output.
        memset(band, 255, (size_t)rowBytes * IMG_BAND_HEIGHT);
        ImgRect dest = {place.left < 0 ? 0 : place.left, place.top > y ? place.top : y,
                        place.right > W ? W : place.right, place.bottom < y + count ? place.bottom : y + count};
        // A band that misses the picture stays white. Otherwise the source is found in proportion:
        // with 800 picture pixels over 400 output columns, column 100 of the picture's place is
        // pixel 200, stored as 200 * 32768. The products need 64 bits.
        if (dest.right > dest.left && dest.bottom > dest.top) {
            /* the part of the picture under the band, in Q15 picture pixels */
            ImgRect src = {(int32_t)((int64_t)(dest.left - place.left) * pw * 32768 / placeW),
                           (int32_t)((int64_t)(dest.top - place.top) * ph * 32768 / placeH),
                           (int32_t)((int64_t)(dest.right - place.left) * pw * 32768 / placeW),
                           (int32_t)((int64_t)(dest.bottom - place.top) * ph * 32768 / placeH)};
            // The target counts from the top of the band, hence the subtraction of y.
            ImgRect d = {dest.left, dest.top - y, dest.right, dest.bottom - y};
            ImgPixelBuffer t = {band, W, count, 2};
            ImgView_DrawRegion(st->view, &src, &d, 1, &t);
        }
        for (int r = 0; !rc && r < count; ++r) {
            uint8_t *o = band + (size_t)r * rowBytes;
            const uint8_t *b = border;
            // A border row is read for each output row, also where there is no picture; skipping
            // one would shift the rest of the border upwards.
            rc = ImgAlphaRows_Read(rows, border);
            for (int x = 0; !rc && x < W; ++x)
                if (b[x * 4 + 3])
                    blend24(o + (size_t)x * 3, b + (size_t)x * 4);
        }
        if (!rc)
            rc = ImgWriter_WriteRows(job.writer, band, W, y, count, rowBytes);
        // 1440 is 16 * 90, so the band just written is counted: with H = 160 the first one reports
        // 10 + 9 = 19 and the last 100.
        if (!rc && cancelled(doc, 10 + (y * 90 + 1440) / H))
            rc = IMGE_CANCELLED;
    }
    // The file is completed only after the last band went through; the job is released either way.
    if (!rc)
        rc = ImgSave_Finish(ws->library, ws->pool, st->view, doc->savePath, &job);
    ImgSave_Release(&job);
    ImgPool_Free(ws->pool, band);
    free(border);
    ImgAlphaRows_Close(rows);
    ImgStream_Close(in);
    return rc;
}

ImgResult ImgBorderSession_OnLeave(ImgSession *s)
{
    ImgBorderState *st = state_of(s);
    if (!st)
        return IMGE_OK;
    // The edited image is dropped and loaded again, and the view, still confined to the border,
    // gets the whole display back.
    ImgView_DropImage(st->view);
    ImgView_LoadImageIfMissing(st->view);
    return fit_whole_display(s, st);
}

ImgResult ImgBorderSession_OnClose(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    ImgBorderState *st = (ImgBorderState *)doc->priv;
    if (ws) {
        // The hooks go first, since they reach the state that is freed further down.
        ImgRenderer_SetBeforeDrawHook(ws->renderer, NULL, NULL);
        ImgRenderer_SetAfterDrawHook(ws->renderer, NULL, NULL);
        ImgPool_SetLowMemoryHandler(ws->pool, NULL, NULL, NULL);
        ImgPool_RemoveReserve(ws->pool, BORDER_RESERVE);
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        ImgRenderer_Reset(ws->renderer);
        if (st) {
            free_border(ws->pool, st);
            ImgRect d = {0, 0, ws->display.width, ws->display.height};
            // The view outlives the session, so it gets the whole display back while the state
            // still leads to it.
            ImgView_SetDisplayRect(st->view, &d);
            ImgView_Fit(st->view, 1);
        }
        ImgPool_Free(ws->pool, st);
    }
    // From now on state_of gives null, so later calls find no session state.
    doc->priv = NULL;
    return IMGE_OK;
}

ImgResult ImgBorderSession_OnDisplay(ImgSession *s, ImgDisplayPart *part)
{
    ImgBorderState *st = state_of(s);
    ImgWorkspace *ws = ws_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgResult rc = ImgRenderer_Configure(ws->renderer, st->view, part, 0);
    if (rc)
        return rc;
    // The hooks are given the session rather than the state and look the state up at each drawing.
    ImgRenderer_SetAfterDrawHook(ws->renderer, ImgBorder_DrawOverlay, s);
    ImgRenderer_SetBeforeDrawHook(ws->renderer, ImgBorder_ClearWindow, s);
    if (st->borderPath) {
        /* the border is fitted to the new display */
        size_t n = strlen(st->borderPath) + 1;
        char *copy = (char *)malloc(n);
        if (copy) {
            memcpy(copy, st->borderPath, n);
            // The overlay depends on the display's size and format, so the border is set afresh.
            // This also fits the picture anew and empties the undo history.
            ImgBorder_SetBorder(s, copy);
            free(copy);
        }
    } else {
        rc = fit_whole_display(s, st);
        if (!rc) {
            ImgRenderer_Clear(ws->renderer);
            ImgRenderer_Draw(ws->renderer);
            redraw(s);
        }
    }
    return rc;
}

ImgResult on_scroll(ImgSession *, int, int) { return IMGE_NOT_SUPPORTED; }
void free_nothing(int, void *) {}
void no_op(void *) {}

ImgResult ImgBorderSession_Attach(ImgSession *s)
{
    ImgDocument *doc = s->document;
    if (!doc)
        return IMGE_NO_DOCUMENT;
    ImgWorkspace *ws = doc->workspace;
    ImgPool_SetLowMemoryHandler(ws->pool, free_nothing, no_op, s);
    ImgPool_AddReserve(ws->pool, BORDER_RESERVE);
    ImgView_Reload(ws->view, NULL, 0);
    // Zeroed memory is a valid start: no border, no mode, no mirroring.
    ImgBorderState *st = (ImgBorderState *)ImgPool_Calloc(ws->pool, sizeof(ImgBorderState), 0);
    ImgUndoStack *u = st ? ImgUndoStack_Create(1, ImgPool_Free, ws->pool) : NULL;
    if (!st || !u) {
        ImgPool_Free(ws->pool, st);
        ImgPool_SetLowMemoryHandler(ws->pool, NULL, NULL, NULL);
        ImgPool_RemoveReserve(ws->pool, BORDER_RESERVE);
        // With the hook cleared, closing the document does not run a cleanup for a session that
        // never got started.
        doc->closeHook = NULL;
        return IMGE_NO_MEMORY;
    }
    // The hooks are installed once both allocations have succeeded, so a failed attach leaves none
    // of them pointing at a missing state.
    doc->commitHook = ImgBorderSession_OnCommit;
    doc->leaveHook = ImgBorderSession_OnLeave;
    doc->closeHook = ImgBorderSession_OnClose;
    doc->displayHook = ImgBorderSession_OnDisplay;
    doc->redrawHook = ImgBorderSession_Redraw;
    doc->scrollHook = on_scroll;
    ImgUndoStack_Destroy(doc->undo);
    doc->undo = u;
    doc->priv = st;
    st->view = ws->view;
    ImgView_GetPictureSize(st->view, &st->info.pictureWidth, &st->info.pictureHeight);
    ImgView_SetClampMode(st->view, 2);
    return IMGE_OK;
}

ImgResult ImgBorderSession_Reset(ImgSession *s)
{
    ImgBorderState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    // The border goes but the session stays attached, ready for another SetBorder.
    free_border(ws_of(s)->pool, st);
    ImgUndoStack_Clear(s->document->undo);
    ImgView_LoadImage(st->view);
    fit_whole_display(s, st);
    // Clears the border flag and the mode along with the sizes; GetInfo reads the picture's size
    // again when asked.
    memset(&st->info, 0, sizeof st->info);
    // Zero sizes let the final redraw pass the output limit, even if the former border was near
    // it.
    st->outputWidth = st->outputHeight = 0;
    st->overlayWidth = st->overlayHeight = 0;
    memset(&st->borderRect, 0, sizeof st->borderRect);
    ImgRenderer_Clear(ws_of(s)->renderer);
    ImgRenderer_Draw(ws_of(s)->renderer);
    return redraw(s);
}

// A fit request is accepted and ignored, while the functions after it refuse, since the border
// determines the view's rectangle.
ImgResult fit_nothing(ImgSession *, uint32_t) { return IMGE_OK; }
ImgResult refused_rect(ImgSession *, ImgRect *, int) { return IMGE_NOT_SUPPORTED; }
ImgResult refused_zoom(ImgSession *, int) { return IMGE_NOT_SUPPORTED; }
ImgResult refused_display(ImgSession *, ImgDisplayDesc *) { return IMGE_NOT_SUPPORTED; }

} // namespace

/* The session's own slots over the common ones the factory filled in. */
static void ImgBorderSession_InitOps(ImgBorderOps *ops)
{
    // These slots replace common ones; the two at the end exist for border sessions alone.
    ops->common.reset = ImgBorderSession_Reset;
    ops->common.control = ImgBorderSession_Control;
    ops->common.getDisplay = refused_display;
    ops->common.getInfo = ImgBorderSession_GetInfo;
    ops->common.undo = ImgBorderSession_Undo;
    ops->common.setRect = refused_rect;
    ops->common.setFitMode = fit_nothing;
    ops->common.setZoom = refused_zoom;
    ops->common.attach = ImgBorderSession_Attach;
    ops->setMode = ImgBorder_SetMode;
    ops->setBorder = ImgBorder_SetBorder;
}

ImgResult ImgBorderSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx || !out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    // The table is requested at the size of ImgBorderOps, which is what permits the cast below
    // from the common part to the whole.
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_BORDER, sizeof(ImgBorderOps), 0, &s, &common);
    if (rc)
        return rc;
    ImgBorderSession_InitOps((ImgBorderOps *)common);
    *out = s;
    return IMGE_OK;
}
