/* The image overlay session: picture files placed over the picture as a list of items (the last
 * on top), each kept as a centre and size in picture coordinates with a quarter-turn angle and a
 * block-grid orientation code, moved, sized, turned and mirrored by keys and the pen, with one
 * undo step per key series or drag, drawn over the display and into the saved rows. */
#include <stdlib.h>
#include <string.h>

#include "imgblit.h"
#include "imgrectdrag.h"
#include "imgsessions.h"

namespace {

// Turns host calls, arrow keys and pen events into edits of a linked list of placed pictures, and
// draws that list both on the display and into the rows being saved. Attach creates the private
// state that the other calls need, and close releases it. Item geometry lives in picture pixels
// times 32768, so zooming and scrolling leave it alone; edits work on a display rectangle and
// convert the result back. An edit pushes an undo copy of the current item before changing it.
// Adding, removing or choosing another item clears the undo stack, because a record belongs to the
// item that was current when it was taken.
enum { Q = 0x8000, OVERLAY_RESERVE = 61440, MAX_SIDE = 5000 };

/* What an undo record takes back; pushing one also makes it the arrow keys' mode. */
enum UndoKind { UNDO_RESIZE = 1, UNDO_RESIZE_RATIO = 2, UNDO_MOVE = 3, UNDO_TURN = 4, UNDO_MIRROR = 5 };

struct ImgOverlayItem {
    // A pool copy owned by the live item. Undo copies hold the same pointer, so it is freed
    // through free_item and not with a record.
    char *path;
    int32_t undoKind;           /* of the last undo record taken of the item */
    int32_t mirrorKind;         /* 1 after a top-bottom mirror, 16 after a left-right one */
    // The geometry uses this just to decide whether width and height swap. Which pixels are shown
    // depends on orientation alone, so a turn has to update both fields together.
    int32_t angle;              /* 0, 90, 180, 270 */
    int32_t orientation;        /* 0..7 */
    int32_t sourceWidth, sourceHeight;
    // A centre at pixel 100 is stored as 3276800. Because the centre is kept and not a corner, a
    // quarter turn swaps the sides about the same point without touching these four values.
    int32_t cx, cy, w, h;       /* picture Q15; w and h before the turn */
    uint8_t *bitmap;            /* blue, green, red (then alpha when transparent), top row first */
    int32_t transparent;        /* GIF or PNG with transparency: an alpha byte after each pixel */
    // Drawing follows next from the first item and picking follows prev from the last, so list
    // order is stacking order.
    ImgOverlayItem *next, *prev;
};

struct ImgOverlayState {
    ImgView *view;
    int32_t mode;               /* 1 resize, 2 resize keeping ratio, 3 move, 4 turn, 5 mirror */
    // The three are null together: whenever the list holds an item, one of them is current.
    ImgOverlayItem *first, *current, *last;
    int32_t count;
    int32_t pressed;            /* the press hit the current item */
    int32_t hitPart;            /* of the current item at the press (ImgRect_HitPart) */
    int32_t ratio;              /* Q15 width / height kept in mode 2 */
    // Set by the first change after a press, so the later steps of the same drag add no further
    // undo records.
    int32_t editStarted;
};

// Owns nothing but itself: the bitmap and path pointers in the copy belong to the live item. A
// record must therefore be gone before its item is freed.
struct UndoEntry {
    ImgOverlayItem copy;
};

// Also gives null when there is a document but no private state, as before attach or after close;
// the public entry points turn that into IMGE_NO_DOCUMENT.
ImgOverlayState *state_of(ImgSession *s)
{
    return s && s->document ? (ImgOverlayState *)s->document->priv : NULL;
}

ImgWorkspace *ws_of(ImgSession *s)
{
    return s->document->workspace;
}

int free_placement(ImgWorkspace *ws)
{
    return ws->attributes.freePlacement != 0;
}

int turned(const ImgOverlayItem *it)
{
    return it->angle == 90 || it->angle == 270;
}

// Right and bottom are taken from left and top plus the full size, so odd sizes survive the
// halving: centre 10 and width 5 give 8 to 13, where adding half on both sides would give 8 to 12.
ImgRect picture_rect(const ImgOverlayItem *it)
{
    int32_t w = turned(it) ? it->h : it->w, h = turned(it) ? it->w : it->h;
    return {it->cx - w / 2, it->cy - h / 2, it->cx - w / 2 + w, it->cy - h / 2 + h};
}

ImgRect display_rect(ImgView *v, const ImgOverlayItem *it)
{
    ImgRect q = picture_rect(it), d = {0, 0, 0, 0};
    ImgView_ImageRectToDisplay(v, &q, &d);
    return d;
}

// Rounds to the nearest pixel by adding half a unit before the shift: 1.5 pixels is 49152, plus
// 16384 is 65536, which shifts down to 2. The saving code and the reported picture rectangle both
// use it, so they agree.
ImgRect whole_pixels(const ImgRect &q)
{
    return {(q.left + 0x4000) >> 15, (q.top + 0x4000) >> 15, (q.right + 0x4000) >> 15, (q.bottom + 0x4000) >> 15};
}

/* the item takes a display rectangle's place, its size stored before the turn */
void set_from_display(ImgView *v, ImgOverlayItem *it, const ImgRect *d)
{
    // The reverse of display_rect. The item's angle must already be the final one, since it
    // decides which side of the rectangle is stored as w.
    ImgRect q = {0, 0, 0, 0};
    ImgView_DisplayRectToImage(v, d, &q);
    it->cx = (q.left + q.right) / 2;
    it->cy = (q.top + q.bottom) / 2;
    int32_t w = q.right - q.left, h = q.bottom - q.top;
    it->w = turned(it) ? h : w;
    it->h = turned(it) ? w : h;
}

// Frees what undo copies also point at, so callers drop the undo records first. An item that is
// only partly filled may be passed as long as its unset pointers are null.
void free_item(ImgPool *pool, ImgOverlayItem *it)
{
    if (!it)
        return;
    ImgPool_Free(pool, it->bitmap);
    ImgPool_Free(pool, it->path);
    ImgPool_Free(pool, it);
}

/* Which bitmap pixel shows at (p, q) of the oriented picture. */
void source_pixel(int code, int p, int q, int bw, int bh, int *x, int *y)
{
    // Codes 3, 5, 6 and 7 exchange the axes. With code 3 and a bitmap 4 wide and 2 high, the
    // oriented picture is 2 wide and 4 high, and its top-left (0, 0) reads x 0, y 1: the bitmap's
    // bottom-left pixel, which is a clockwise quarter turn.
    switch (code) {
    case 1: *x = bw - 1 - p; *y = q; break;
    case 2: *x = p; *y = bh - 1 - q; break;
    case 3: *x = q; *y = bh - 1 - p; break;
    case 4: *x = bw - 1 - p; *y = bh - 1 - q; break;
    case 5: *x = bw - 1 - q; *y = p; break;
    case 6: *x = q; *y = p; break;
    case 7: *x = bw - 1 - q; *y = bh - 1 - p; break;
    default: *x = p; *y = q; break;
    }
}

/* A blue, green, red, alpha pixel over a target pixel: d + a x (s - d) / 256 per channel at 8
 * bits (full alpha copies, none keeps the target); other formats blend at their precision. */
void blend_over(uint8_t *d, uint32_t format, const uint8_t *s)
{
    int a = s[3];
    if (a == 0)
        return;
    // Full alpha is copied apart from the blend because the shift by 8 falls just short of the
    // source: 200 over 0 at alpha 255 would give 199.
    if (a == 255) {
        ImgPixel_Store(d, format, s[2], s[1], s[0]);
    } else if (format == 1 || format == 2) {
        // The two 24-bit formats differ in byte order: red is at index 0 in format 1 and at index
        // 2 in format 2, with blue at the other end.
        int r = format == 1 ? 0 : 2, b = 2 - r;
        // For example target 100, source 200 and alpha 128 add (128 * 100) >> 8 = 50, giving 150.
        d[r] = (uint8_t)(d[r] + ((a * (s[2] - d[r])) >> 8));
        d[1] = (uint8_t)(d[1] + ((a * (s[1] - d[1])) >> 8));
        d[b] = (uint8_t)(d[b] + ((a * (s[0] - d[b])) >> 8));
    } else {
        ImgPixel_Blend(d, format, s[2], s[1], s[0], a);
    }
}

/* The item's bitmap scaled (nearest pixel) and oriented onto `rect` (target pixels), the part
 * inside `clip` written into rows of the given format, top-down or bottom-up. */
void ImgOverlay_Blit(const ImgOverlayItem *it, uint8_t *pixels, int32_t height, int32_t stride, uint32_t format,
                     int topDown, const ImgRect *rect, const ImgRect *clip)
{
    ImgRect c;
    // Limiting the loops to the intersection keeps writes inside the clip, and also keeps the
    // divisions by dw and dh from being reached for a rectangle without pixels.
    if (!it->bitmap || !ImgRect_Intersect(&c, rect, clip))
        return;
    int32_t dw = rect->right - rect->left, dh = rect->bottom - rect->top;
    int code = it->orientation;
    int transpose = code == 3 || code == 5 || code == 6 || code == 7;
    int bw = it->sourceWidth, bh = it->sourceHeight;
    // The size of the bitmap after orientation. The scaling runs in this oriented space, and
    // source_pixel then leads back to the stored bitmap.
    int ow = transpose ? bh : bw, oh = transpose ? bw : bh;
    int sb = it->transparent ? 4 : 3;
    // Bitmap rows are padded to 4 bytes: 5 pixels of 3 bytes take 15 bytes and are stored in 16.
    int32_t brow = (bw * sb + 3) & ~3;
    int bpp = ImgSessionDisplay_PixelBytes(format);
    for (int y = c.top; y < c.bottom; ++y) {
        // Measured from the top of the full rectangle and not of the clipped part, so an item
        // drawn piece by piece lines up. With 100 source rows on 50 target rows, target row 10
        // takes source row 20. The product is 64-bit so that large sizes do not overflow.
        int q = (int)((int64_t)(y - rect->top) * oh / dh);
        uint8_t *line = pixels + (size_t)(topDown ? y : height - 1 - y) * stride;
        for (int x = c.left; x < c.right; ++x) {
            int p = (int)((int64_t)(x - rect->left) * ow / dw);
            int sx, sy;
            source_pixel(code, p, q, bw, bh, &sx, &sy);
            const uint8_t *s = it->bitmap + (size_t)sy * brow + (size_t)sx * sb;
            if (!it->transparent)
                ImgPixel_Store(line + (size_t)x * bpp, format, s[2], s[1], s[0]);
            else
                blend_over(line + (size_t)x * bpp, format, s);
        }
    }
}

// The renderer's after-draw hook, with the session as its user word. It paints on what the
// renderer has just drawn, so it has to be cleared before the state goes away.
void ImgOverlay_DrawAll(ImgPixelBuffer *t, const ImgRect *area, uint32_t flags, void *user)
{
    ImgSession *s = (ImgSession *)user;
    ImgOverlayState *st = state_of(s);
    if (!st || !(flags & 3) || !t->pixels)
        return;
    ImgWorkspace *ws = ws_of(s);
    ImgDrawnArea d;
    if (!ImgSessionDisplay_DrawnArea(ws, t, area, &d))
        return;
    const int32_t stride = d.stride, ox = d.ox, oy = d.oy;
    const ImgRect clip = d.clip;
    for (ImgOverlayItem *it = st->first; it; it = it->next) {
        ImgRect r = display_rect(st->view, it);
        // From display to target coordinates: in a buffer whose corner is display point (100, 50),
        // an item starting at display column 120 starts at column 20.
        ImgRect_Offset(&r, -ox, -oy);
        ImgOverlay_Blit(it, t->pixels, t->height, stride, t->format, 0, &r, &clip);
    }
    ImgRect dest;
    if (st->current && !ImgView_GetDestRect(st->view, &dest)) {
        /* around the item in the frame line style, never outside the shown picture */
        const ImgDrawAttributes &a = ws->attributes;
        // Drawn after the whole list, so the current item's frame stays visible even where another
        // item covers that item.
        ImgRect r = display_rect(st->view, st->current), c = clip;
        ImgRect_Offset(&r, -ox, -oy);
        ImgRect_Offset(&dest, -ox, -oy);
        if (ImgRect_Intersect(&c, &c, &dest))
            ImgBmp_DrawFrame(t->pixels, t->width, t->height, t->format, &c, &r, a.frameColour, a.penWidth,
                             a.lineStyle, 0, 1);
    }
}

void redraw(ImgWorkspace *ws)
{
    ImgSessionDisplay_Refresh(ws);
}

ImgResult ImgOverlaySession_OnDisplay(ImgSession *s, ImgDisplayPart *part)
{
    ImgWorkspace *ws = ws_of(s);
    // Set before the shared display code so that drawing done there includes the items, and set
    // again afterwards so that the hook is in place whatever that code did with it.
    ImgRenderer_SetAfterDrawHook(ws->renderer, ImgOverlay_DrawAll, s);
    ImgResult rc = ImgSessionDisplay_OnDisplay(s, part);
    ImgRenderer_SetAfterDrawHook(ws->renderer, ImgOverlay_DrawAll, s);
    if (!rc)
        redraw(ws);
    return rc;
}

/* Every item drawn into top-down rows, width x rowCount pixels, whose first pixel is the
 * picture's (x0, y0). */
void draw_items(ImgOverlayState *st, uint8_t *rows, int width, int rowCount, int stride, uint32_t format, int x0,
                int y0)
{
    // Both save routes end here, so region saves and whole-picture saves place items alike. An
    // item whose top is picture row 500 lands at row 20 of a band starting at row 480, and one
    // that misses the band is skipped by the blit.
    ImgRect band = {0, 0, width, rowCount};
    for (ImgOverlayItem *it = st->first; it; it = it->next) {
        ImgRect r = whole_pixels(picture_rect(it));
        ImgRect_Offset(&r, -x0, -y0);
        ImgOverlay_Blit(it, rows, rowCount, stride, format, 1, &r, &band);
    }
}

int save_rows(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int, int, int firstRow, int,
              void *, void *, void *)
{
    if (!rows)
        return IMGE_BAD_ARGUMENT;
    // Bands come as 24-bit colour or 8-bit grey. Other depths are refused before anything is
    // written, since the choice of pixel format below knows just these two.
    if (bits != 24 && bits != 8)
        return IMGE_NOT_SUPPORTED;
    draw_items((ImgOverlayState *)arg, rows, width, rowCount, stride, bits == 8 ? 16 : 2, 0, firstRow);
    return 0;
}

/* The items over one run of MCUs the JPEG region job decoded. */
ImgResult region_pixels(uint8_t *pixels, const ImgRect *r, int, int, int32_t stride, void *user)
{
    // The run's own corner is passed as the origin, so an item crossing several runs continues
    // without a seam.
    draw_items((ImgOverlayState *)user, pixels, r->right - r->left, r->bottom - r->top, stride, 2, r->left, r->top);
    return IMGE_OK;
}

/* The items' rectangles in whole picture pixels; their count. */
int item_rects(void *arg, ImgRect *out)
{
    // Works in two passes: with a null out it just counts, so the caller can size the array. The
    // rectangles are rounded as in draw_items, so the regions reported match the pixels that get
    // painted.
    int n = 0;
    for (ImgOverlayItem *it = ((ImgOverlayState *)arg)->first; it; it = it->next, ++n)
        if (out)
            out[n] = whole_pixels(picture_rect(it));
    return n;
}

/* A JPEG the own codec reads gets its pictures through the region job (only the MCUs under them
 * are encoded again); other pictures are written whole. */
ImgResult ImgOverlaySession_OnCommit(ImgSession *s, int, int)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    return ImgSessionDisplay_SaveItems(s, item_rects, region_pixels, save_rows, st);
}

void free_entry(ImgPool *pool, void *entry)
{
    ImgPool_Free(pool, entry);
}

// The caller must have cleared or destroyed the undo stack beforehand, because its records point
// at the bitmaps and paths freed here.
void free_all(ImgPool *pool, ImgOverlayState *st)
{
    for (ImgOverlayItem *it = st->first; it;) {
        // Read before the item is freed, as the link lives inside it.
        ImgOverlayItem *next = it->next;
        free_item(pool, it);
        it = next;
    }
    st->first = st->current = st->last = NULL;
    st->count = 0;
}

ImgResult ImgOverlaySession_OnClose(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    ImgOverlayState *st = (ImgOverlayState *)doc->priv;
    if (ws) {
        ImgRenderer_Reset(ws->renderer);
        // Without this the renderer could still call the drawing hook with a session whose items
        // are gone.
        ImgRenderer_SetAfterDrawHook(ws->renderer, NULL, NULL);
        // The records go before the items they share pointers with; the private record goes last,
        // because free_all still reads the list from it.
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        if (st)
            free_all(ws->pool, st);
        ImgSessionDisplay_DetachPool(ws, OVERLAY_RESERVE);
        ImgPool_Free(ws->pool, st);
    }
    doc->priv = NULL;
    return IMGE_OK;
}

/* A scroll moves the renderer's kept copy of the screen: the screen, items and frame included, is
 * put there first, so the items move along with the picture (the uncovered strips get theirs
 * drawn over them). */
ImgResult ImgOverlaySession_Scroll(ImgSession *s, int dx, int dy)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (!ws)
        return IMGE_NO_DOCUMENT;
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    if (ImgRenderer_HasBackBuffer(ws->renderer)) {
        const ImgRect all = {0, 0, ws->display.width, ws->display.height};
        ImgRenderer_CopyToA(ws->renderer, &all);
    }
    return ImgSessionDisplay_Pan(ws, dx, dy);
}

ImgResult ImgOverlaySession_Attach(ImgSession *s)
{
    ImgOverlayState *st = (ImgOverlayState *)ImgSessionDisplay_AttachEditing(
            s, sizeof(ImgOverlayState), free_entry, ImgOverlaySession_OnCommit, ImgOverlaySession_OnClose,
            ImgOverlaySession_OnDisplay, OVERLAY_RESERVE);
    if (!st)
        return IMGE_NO_MEMORY;
    /* the file is read again rather than kept whole in memory (the result does not matter: a
       picture without a file keeps its source) */
    ImgView_Reload(ws_of(s)->view, NULL, 0);
    // The other methods use this view without testing it, so it has to be set before any of them
    // can run.
    st->view = ws_of(s)->view;
    s->document->scrollHook = ImgOverlaySession_Scroll;
    // Until a pen edit or SetMode changes it, the arrow keys move the current item. The starting
    // ratio is 1:1 and is measured afresh when mode 2 is chosen or an item is pressed in that
    // mode.
    st->mode = 3;
    st->ratio = Q;
    return IMGE_OK;
}

/* Undo records are whole copies of the current item (its bitmap and path stay shared), taken
 * with the kind of change about to be made; that kind becomes what the arrow keys do, so keys
 * go on with what the pen last did. */
ImgResult ImgOverlay_PushUndo(ImgSession *s, ImgOverlayState *st, int kind)
{
    // Needs a current item, and must run before the item is changed, or the copy would hold the
    // new state. When it fails the caller gives up the edit, so an item is not changed without a
    // way back.
    ImgWorkspace *ws = ws_of(s);
    UndoEntry *e = (UndoEntry *)ImgPool_Alloc(ws->pool, sizeof(UndoEntry), 0);
    if (!e)
        return IMGE_NO_MEMORY;
    st->mode = kind;
    // Stored before the copy is taken, so the record carries the kind of change it takes back.
    st->current->undoKind = kind;
    e->copy = *st->current;
    if (ImgUndoStack_Push(s->document->undo, e) != 0) {
        ImgPool_Free(ws->pool, e);
        return IMGE_NO_MEMORY;
    }
    return IMGE_OK;
}

/* The view rectangle; with free placement inset by 4 pixels and cut to the display, an axis
 * that would be left empty keeping the view rectangle's extent. */
ImgRect bounds_of(ImgWorkspace *ws, ImgView *v)
{
    ImgRect b;
    ImgView_GetViewRect(v, &b);
    if (free_placement(ws)) {
        ImgRect in = b;
        ImgRect_Inflate(&in, -4, -4, -4, -4);
        const ImgRect display = {0, 0, ws->display.width, ws->display.height};
        ImgRect_ClipTo(&in, &display);
        // Replaced per axis. A view from 0 to 320 becomes 4 to 316, while one only 6 pixels wide
        // would shrink to 4 to 2, which is empty, and so keeps 0 to 6.
        if (in.right > in.left) { b.left = in.left; b.right = in.right; }
        if (in.bottom > in.top) { b.top = in.top; b.bottom = in.bottom; }
    }
    return b;
}

/* The first change of a series (or of a key press, which hits no item) takes one undo record. */
ImgResult begin_change(ImgSession *s, ImgOverlayState *st, int kind)
{
    // Both flags are needed: editStarted alone would let an edit made without a press join an
    // older series. For a drag of ten steps the first one pushes a record and the other nine pass
    // through here.
    if (st->editStarted && st->pressed)
        return IMGE_OK;
    ImgResult rc = ImgOverlay_PushUndo(s, st, kind);
    if (rc)
        return rc;
    st->editStarted = 1;
    return IMGE_OK;
}

ImgResult ImgOverlay_MoveBy(ImgSession *s, ImgOverlayState *st, int32_t dx, int32_t dy)
{
    if (!st->current)
        return IMGE_NOTHING_TO_DO;
    if (!dx && !dy)
        return IMGE_OK;
    ImgWorkspace *ws = ws_of(s);
    ImgRect d = display_rect(st->view, st->current);
    const ImgRect b = bounds_of(ws, st->view);
    // Left, top, right and bottom take the same shift, so the size stays as it is.
    const int32_t delta[4] = {dx, dy, dx, dy};
    if (!ImgRect_Drag(&d, delta, dx, dy, 1, &b, IMG_DRAG_MOVE, st->ratio, free_placement(ws)))
        return IMGE_FAILED;
    // Taken once the new place has been accepted and before it is stored, so a refused move leaves
    // neither a record nor a change.
    ImgResult rc = begin_change(s, st, UNDO_MOVE);
    if (rc)
        return rc;
    set_from_display(st->view, st->current, &d);
    redraw(ws);
    return IMGE_OK;
}

/* Resizes the current item by the edge offsets: freely in mode 1, keeping its ratio in mode 2,
 * as a move in the other modes. */
ImgResult ImgOverlay_ResizeBy(ImgSession *s, ImgOverlayState *st, const int32_t delta[4], int32_t dx, int32_t dy,
                              int adjustKind)
{
    if (!st->current)
        return IMGE_NOTHING_TO_DO;
    ImgWorkspace *ws = ws_of(s);
    ImgRect d = display_rect(st->view, st->current);
    const ImgRect b = bounds_of(ws, st->view);
    const int kind = st->mode == 1 ? IMG_DRAG_FREE : st->mode == 2 ? IMG_DRAG_RATIO : IMG_DRAG_MOVE;
    if (!ImgRect_Drag(&d, delta, dx, dy, adjustKind, &b, kind, st->ratio, free_placement(ws)))
        return IMGE_FAILED;
    const int32_t w = d.right - d.left, h = d.bottom - d.top;
    // Display pixels, so the same item can reach the upper limit when zoomed in and be well below
    // it when zoomed out. The test comes before the undo record, so a refused size changes
    // nothing.
    if (w < 1 || h < 1 || w > MAX_SIDE || h > MAX_SIDE)
        return IMGE_OUT_OF_RANGE;
    // The kind also becomes the mode, so passing the ratio kind in mode 2 is what keeps the
    // following steps of the drag proportional.
    ImgResult rc = begin_change(s, st, st->mode == 2 ? UNDO_RESIZE_RATIO : UNDO_RESIZE);
    if (rc)
        return rc;
    set_from_display(st->view, st->current, &d);
    redraw(ws);
    return IMGE_OK;
}

/* Dragging the part of the current item the press hit from the last pen point to p. */
ImgResult ImgOverlay_Drag(ImgSession *s, ImgOverlayState *st, const ImgPoint &p, int part)
{
    // The last pen point is read from the document, so Control must store the new point after this
    // call and not before it.
    const ImgPoint last = {s->document->penX, s->document->penY};
    const int32_t dx = p.x - last.x, dy = p.y - last.y;
    if ((!dx && !dy) || !part)
        return IMGE_OK;
    if (!st->current)
        return IMGE_NOTHING_TO_DO;
    const ImgRect d = display_rect(st->view, st->current);
    int32_t delta[4] = {0, 0, 0, 0};
    ImgRect_DragDelta(&d, &last, &p, part, 0, delta);
    // Part 1 is the inside of the item and moves it; 2 to 9 are its edges and corners and resize
    // it.
    if (part == 1)
        return ImgOverlay_MoveBy(s, st, delta[0], delta[1]);
    if (part >= 2 && part <= 9)
        return ImgOverlay_ResizeBy(s, st, delta, dx, dy, part);
    return IMGE_FAILED;
}

/* The top-most item whose display rectangle holds the point becomes current, with the part hit. */
void ImgOverlay_Pick(ImgSession *s, ImgOverlayState *st, const ImgPoint &p)
{
    ImgWorkspace *ws = ws_of(s);
    // Runs from the top of the stack down, so the item seen under the pen wins. When none is hit,
    // the current item stays and pressed remains 0, which makes Control scroll with the drag.
    for (ImgOverlayItem *it = st->last; it; it = it->prev) {
        const ImgRect d = display_rect(st->view, it);
        if (!ImgRect_ContainsClosed(&d, p.x, p.y))
            continue;
        const ImgRect display = {0, 0, ws->display.width, ws->display.height};
        st->hitPart = ImgRect_HitPart(&d, &display, p.x, p.y);
        st->pressed = 1;
        if (it != st->current) {
            st->current = it;
            // The waiting record is a copy of the previous current item, and undoing it now would
            // overwrite this one.
            ImgUndoStack_Clear(s->document->undo);
        }
        // Measured at the press, so a proportional drag keeps the shape the item has now and not
        // one remembered from another item.
        if (st->mode == 2) {
            ImgRect r = d;
            st->ratio = ImgRect_SetRatio(&r, NULL);
        }
        redraw(ws);
        return;
    }
}

// The tables are indexed by the present code and give the new one. Four quarter turns come back to
// the start: 0, 3, 4, 5, 0. Each mirror undoes itself, and both mirrors together equal a half
// turn: 0 to 1 left-right, then 1 to 4 top-bottom, the same as TURN180[0].
const int8_t TURN90[8] = {3, 7, 6, 4, 5, 0, 1, 2};
const int8_t TURN180[8] = {4, 2, 1, 5, 0, 3, 7, 6};
const int8_t TURN270[8] = {5, 6, 7, 0, 3, 4, 2, 1};
const int8_t MIRROR_LR[8] = {1, 0, 4, 6, 2, 7, 3, 5};
const int8_t MIRROR_TB[8] = {2, 4, 0, 7, 1, 6, 5, 3};

ImgResult turn(ImgSession *s, ImgOverlayState *st, int step)
{
    if (!st->current)
        return IMGE_NOTHING_TO_DO;
    // Refused before the undo record is taken, so a bad step leaves the item and the stack alone.
    if (step % 90)
        return IMGE_BAD_ARGUMENT;
    ImgResult rc = ImgOverlay_PushUndo(s, st, UNDO_TURN);
    if (rc)
        return rc;
    ImgOverlayItem *it = st->current;
    // Brings negative steps into 0 to 359: -90 leaves -90 after the first remainder, then becomes
    // 270. A full circle gives 0, for which no table is chosen and the orientation stays.
    int a = ((step % 360) + 360) % 360;
    it->angle = (it->angle + a) % 360;
    const int8_t *table = a == 90 ? TURN90 : a == 180 ? TURN180 : a == 270 ? TURN270 : NULL;
    if (table)
        it->orientation = table[it->orientation & 7];
    redraw(ws_of(s));
    return IMGE_OK;
}

ImgResult mirror(ImgSession *s, ImgOverlayState *st, int topBottom)
{
    if (!st->current)
        return IMGE_NOTHING_TO_DO;
    ImgResult rc = ImgOverlay_PushUndo(s, st, UNDO_MIRROR);
    if (rc)
        return rc;
    ImgOverlayItem *it = st->current;
    it->mirrorKind = topBottom ? 1 : 16;
    // The tables act on the picture as it is shown, after any turn: code 3 mirrored top-bottom
    // becomes 7. The angle and size stay, since a mirror does not change the rectangle.
    it->orientation = (topBottom ? MIRROR_TB : MIRROR_LR)[it->orientation & 7];
    redraw(ws_of(s));
    return IMGE_OK;
}

// dir is 1 up, 2 down, 3 left, 4 right. Down and right enlarge the item or turn it clockwise; up
// and left do the reverse.
ImgResult arrow(ImgSession *s, ImgOverlayState *st, int dir)
{
    if (!st->current)
        return IMGE_NOTHING_TO_DO;
    ImgWorkspace *ws = ws_of(s);
    int g = ws->settings && ws->settings->keyStep > 0 ? ws->settings->keyStep : 1;
    // The step is shared between opposite edges so the item changes about its middle: step 5 moves
    // the left or top edge by 3 and the other edge by 2, changing the size by 5 in all. The larger
    // half covers odd steps, and step 1 moves one edge only.
    int a = (g + 1) / 2, b = g - a;
    const int grow = dir == 2 || dir == 4, upDown = dir <= 2;
    const int32_t in = grow ? -a : a, out = grow ? b : -b;
    switch (st->mode) {
    case 1: {
        // Free resizing touches just the axis of the key: up and down change the height, left and
        // right the width.
        const int32_t delta[4] = {upDown ? 0 : in, upDown ? in : 0, upDown ? 0 : out, upDown ? out : 0};
        return ImgOverlay_ResizeBy(s, st, delta, 0, 0, upDown ? 10 : 11);
    }
    case 2: {
        // Here all four edges move whichever key was pressed, and the last argument says which
        // axis the key belongs to while the drag code holds the ratio.
        const int32_t delta[4] = {in, in, out, out};
        return ImgOverlay_ResizeBy(s, st, delta, 0, 0, upDown ? 10 : 11);
    }
    case 3: {
        static const int dirs[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        return ImgOverlay_MoveBy(s, st, dirs[dir][0] * g, dirs[dir][1] * g);
    }
    case 4:
        return turn(s, st, grow ? 90 : -90);
    case 5:
        // Up and down both mirror top-bottom, left and right both mirror left-right, as a mirror
        // has no opposite direction.
        return mirror(s, st, dir <= 2);
    default:
        return IMGE_OK;
    }
}

ImgResult ImgOverlaySession_Control(ImgSession *s, uint32_t type, int *point)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = ws_of(s);
    int g = ws->settings && ws->settings->keyStep > 0 ? ws->settings->keyStep : 1;
    switch (type) {
    case IMG_KEY_UP: case IMG_KEY_DOWN: case IMG_KEY_LEFT: case IMG_KEY_RIGHT:
    case IMG_KEY_UP_HELD: case IMG_KEY_DOWN_HELD: case IMG_KEY_LEFT_HELD: case IMG_KEY_RIGHT_HELD:
        // Makes every key event a change of its own with its own undo record, held keys included.
        st->editStarted = 0;
        // Held codes are shifted down onto the plain ones, which arrow takes as 1 to 4. Its result
        // is dropped, so a key that cannot move the item further still counts as handled.
        arrow(s, st, (int)(type >= IMG_KEY_UP_HELD ? type - (IMG_KEY_UP_HELD - IMG_KEY_UP) : type));
        return IMGE_OK;
    case IMG_KEY_SELECT:
        return IMGE_OK;
    case IMG_ZOOM_IN: case IMG_ZOOM_OUT:
        if (ImgView_ZoomStep(st->view, type == IMG_ZOOM_IN) == IMGE_OK)
            redraw(ws);
        return IMGE_OK;
    case IMG_SCROLL_UP: ImgOverlaySession_Scroll(s, 0, -g); return IMGE_OK;
    case IMG_SCROLL_DOWN: ImgOverlaySession_Scroll(s, 0, g); return IMGE_OK;
    case IMG_SCROLL_LEFT: ImgOverlaySession_Scroll(s, -g, 0); return IMGE_OK;
    case IMG_SCROLL_RIGHT: ImgOverlaySession_Scroll(s, g, 0); return IMGE_OK;
    case IMG_PEN_RELEASED: case IMG_PEN_PRESSED: case IMG_PEN_MOVED: case IMG_PAN_RELEASED: case IMG_PAN_PRESSED: case IMG_PAN_MOVED:
        break;
    default:
        return IMGE_NOT_SUPPORTED;
    }
    // The keys, zoom and scroll steps have returned by now; the remaining events all need a
    // position.
    if (!point)
        return IMGE_BAD_ARGUMENT;
    int dx = point[0] - doc->penX, dy = point[1] - doc->penY;
    switch (type) {
    case IMG_PEN_PRESSED: {
        st->pressed = 0;
        st->hitPart = 0;
        st->editStarted = 0;
        const ImgRect display = {0, 0, ws->display.width, ws->display.height};
        // A press outside the display picks nothing, but the pen still counts as down, so a drag
        // from there scrolls.
        if (ImgRect_ContainsClosed(&display, point[0], point[1]))
            ImgOverlay_Pick(s, st, {point[0], point[1]});
        doc->penState = IMG_PEN_PRESSED;
        break;
    }
    case IMG_PEN_MOVED: case IMG_PEN_RELEASED:
        // Returns without storing the point, so a move or release with no press before it has no
        // effect on later distances.
        if (doc->penState != IMG_PEN_PRESSED)
            return IMGE_OK;
        if (!st->pressed) {
            // Reached when the press hit no item. The distance is negated: moving the pen 10 to
            // the right scrolls by -10.
            if (type == IMG_PEN_MOVED && (dx || dy))
                ImgOverlaySession_Scroll(s, -dx, -dy);
        } else if (type == IMG_PEN_MOVED || st->hitPart == 1) {
            ImgOverlay_Drag(s, st, {point[0], point[1]}, st->hitPart);
        }
        if (type == IMG_PEN_RELEASED) {
            // Ends the series, so the next press starts a new undo record.
            doc->penState = IMG_PEN_RELEASED;
            st->pressed = 0;
            st->editStarted = 0;
        }
        break;
    // The pan events have their own pen state and do not pick, so they scroll even when they start
    // on an item.
    case IMG_PAN_PRESSED:
        doc->penState = IMG_PAN_PRESSED;
        break;
    case IMG_PAN_MOVED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        ImgOverlaySession_Scroll(s, -dx, -dy);
        break;
    case IMG_PAN_RELEASED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        doc->penState = IMG_PAN_RELEASED;
        break;
    }
    // Stored last, because the drag and scroll steps above measure from the previous point.
    doc->penX = point[0];
    doc->penY = point[1];
    return IMGE_OK;
}

// A null item matches nothing and gives -1, which is how an empty list is reported.
int index_of(const ImgOverlayState *st, const ImgOverlayItem *which)
{
    int n = 0;
    for (const ImgOverlayItem *it = st->first; it; it = it->next, ++n)
        if (it == which)
            return n;
    return -1;
}

} // namespace

// The item is loaded, measured and placed completely before it is linked in, so a failure on the
// way frees just that item and leaves the list, the current item and the undo stack as they were.
ImgResult ImgOverlay_AddImage(ImgSession *s, const char *path, int, const int *rect, int placement, int flags)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!path)
        return IMGE_BAD_ARGUMENT;
    ImgWorkspace *ws = ws_of(s);
    uint32_t type = ImgFileType_FromPath(path);
    if (type == 128 || type == 256)
        return IMGE_NOT_SUPPORTED;
    if (type != 1 && type != 2 && type != 4 && type != 8)
        return IMGE_OPEN_FILE;
    ImgStream *in = ImgStream_Open(path, 1);
    if (!in)
        return IMGE_OPEN_FILE;
    // Zeroed memory gives an upright, unmirrored item with null pointers, which lets free_item run
    // on it before the path has been set.
    ImgOverlayItem *it = (ImgOverlayItem *)ImgPool_Calloc(ws->pool, sizeof(ImgOverlayItem), 0);
    if (!it) {
        ImgStream_Close(in);
        return IMGE_NO_MEMORY;
    }
    int bw = 0, bh = 0, transparent = 0;
    void *bitmap = NULL;
    ImgResult rc = ImgPicture_LoadToBuffer(ws->pool, in, type, &bw, &bh, 2, &transparent, &bitmap);
    ImgStream_Close(in);
    if (rc) {
        ImgPool_Free(ws->pool, it);
        return rc;
    }
    it->bitmap = (uint8_t *)bitmap;
    it->transparent = transparent;
    it->sourceWidth = bw;
    it->sourceHeight = bh;
    size_t n = strlen(path);
    // One byte more than the length, for the terminating zero; the caller's string is not needed
    // after this call.
    it->path = (char *)ImgPool_Alloc(ws->pool, (int32_t)n + 1, 0);
    if (!it->path) {
        free_item(ws->pool, it);
        return IMGE_NO_MEMORY;
    }
    memcpy(it->path, path, n + 1);
    if (rect) {
        ImgRect box = {rect[0], rect[1], rect[2], rect[3]};
        if (ImgRect_IsEmpty(&box)) {
            free_item(ws->pool, it);
            return IMGE_BAD_ARGUMENT;
        }
        if (placement) {
            /* the file's proportions fitted into the rectangle, placed by the anchor bits */
            int32_t rw = box.right - box.left, rh = box.bottom - box.top;
            // Tries the full width first and falls back to the full height: a 400 x 400 file in a
            // 200 x 100 box gives height 200, which is too tall, so it becomes 100 x 100. Centred
            // by flags 2 and 8, it then starts 50 pixels into the box.
            int32_t w = rw, h = (int32_t)((int64_t)rw * bh / bw);
            if (h > rh) {
                h = rh;
                w = (int32_t)((int64_t)rh * bw / bh);
            }
            int32_t left = (flags & 3) == 1 ? box.right - w : (flags & 3) == 2 ? box.left + (rw - w) / 2 : box.left;
            int32_t top = (flags & 12) == 4 ? box.bottom - h : (flags & 12) == 8 ? box.top + (rh - h) / 2 : box.top;
            box = {left, top, left + w, top + h};
        }
        int32_t w = box.right - box.left, h = box.bottom - box.top;
        // Tested after the fitting, which can round a side down to nothing: a 1000 x 1 file in a
        // 100 x 100 box gets height 0 and is refused.
        if (w < 1 || h < 1 || w > MAX_SIDE || h > MAX_SIDE) {
            free_item(ws->pool, it);
            return IMGE_BAD_ARGUMENT;
        }
        ImgRect V;
        ImgView_GetViewRect(st->view, &V);
        if (free_placement(ws)) {
            // With free placement the box may hang over the view's edge and is pulled back just
            // far enough to overlap by 4 pixels: in a view from 0 to 320, a box from 400 to 500
            // moves to 316 to 416.
            if (box.left > V.right - 4) ImgRect_Offset(&box, V.right - 4 - box.left, 0);
            if (box.right < V.left + 4) ImgRect_Offset(&box, V.left + 4 - box.right, 0);
            if (box.top > V.bottom - 4) ImgRect_Offset(&box, 0, V.bottom - 4 - box.top);
            if (box.bottom < V.top + 4) ImgRect_Offset(&box, 0, V.top + 4 - box.bottom);
        } else {
            // Without free placement the item has to lie wholly inside the view. A larger one is
            // refused and not shrunk; after this test the shifts below can bring in any other box
            // without changing its size.
            if (w > V.right - V.left || h > V.bottom - V.top) {
                free_item(ws->pool, it);
                return IMGE_OUT_OF_RANGE;
            }
            if (box.left < V.left) ImgRect_Offset(&box, V.left - box.left, 0);
            if (box.right > V.right) ImgRect_Offset(&box, V.right - box.right, 0);
            if (box.top < V.top) ImgRect_Offset(&box, 0, V.top - box.top);
            if (box.bottom > V.bottom) ImgRect_Offset(&box, 0, V.bottom - box.bottom);
        }
        set_from_display(st->view, it, &box);
    } else {
        ImgRect src;
        ImgView_GetSourceRect(st->view, &src);
        // Centred on the part of the picture being shown, at half its width and height, so the
        // item takes the view's proportions and not the file's. The new item has angle 0, so the
        // sides need no swap.
        it->cx = (src.left + src.right) / 2;
        it->cy = (src.top + src.bottom) / 2;
        it->w = (src.right - src.left) / 2;
        it->h = (src.bottom - src.top) / 2;
    }
    ImgUndoStack_Clear(s->document->undo);
    // Appended at the end, which puts the new item on top of the others.
    it->prev = st->last;
    if (st->last)
        st->last->next = it;
    else
        st->first = it;
    st->last = it;
    st->current = it;
    st->count++;
    redraw(ws);
    return IMGE_OK;
}

ImgResult ImgOverlay_RemoveCurrent(ImgSession *s)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgOverlayItem *it = st->current;
    if (!it)
        return IMGE_NO_DOCUMENT;
    // Must come before free_item below, since a waiting record shares this item's bitmap and path.
    ImgUndoStack_Clear(s->document->undo);
    if (it->prev) it->prev->next = it->next; else st->first = it->next;
    if (it->next) it->next->prev = it->prev; else st->last = it->prev;
    // The item above takes over, or the one below when the top one goes; removing the last
    // remaining item leaves null. The links are read here, before the item is freed.
    st->current = it->next ? it->next : it->prev;
    free_item(ws_of(s)->pool, it);
    st->count--;
    redraw(ws_of(s));
    return IMGE_OK;
}

static ImgResult select_item(ImgSession *s, int which)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->current)
        return IMGE_NO_DOCUMENT;
    ImgOverlayItem *target = which == 0   ? st->first
                             : which == 1 ? st->last
                             : which == 2 ? st->current->next
                                          : st->current->prev;
    // Happens for next at the top item or previous at the bottom one: stepping does not wrap
    // round.
    if (!target)
        return IMGE_OUT_OF_RANGE;
    // Choosing the item that is already current keeps its undo record and draws nothing.
    if (target != st->current) {
        st->current = target;
        ImgUndoStack_Clear(s->document->undo);
        redraw(ws_of(s));
    }
    return IMGE_OK;
}

ImgResult ImgOverlay_SelectFirst(ImgSession *s) { return select_item(s, 0); }
ImgResult ImgOverlay_SelectLast(ImgSession *s) { return select_item(s, 1); }
ImgResult ImgOverlay_SelectNext(ImgSession *s) { return select_item(s, 2); }
ImgResult ImgOverlay_SelectPrevious(ImgSession *s) { return select_item(s, 3); }

ImgResult ImgOverlay_SetMode(ImgSession *s, int mode)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->current)
        return IMGE_NOTHING_TO_DO;
    // Stored without a range check; for values outside 1 to 5 the arrow keys do nothing.
    st->mode = mode;
    if (mode == 2) {
        ImgRect d = display_rect(st->view, st->current);
        // Measured on the display rectangle, so a turned item keeps the ratio it is seen with.
        st->ratio = ImgRect_SetRatio(&d, NULL);
    }
    return IMGE_OK;
}

ImgResult ImgOverlay_Turn(ImgSession *s, int step)
{
    ImgOverlayState *st = state_of(s);
    return st ? turn(s, st, step) : IMGE_NO_DOCUMENT;
}

ImgResult ImgOverlay_Mirror(ImgSession *s, int topBottom)
{
    ImgOverlayState *st = state_of(s);
    return st ? mirror(s, st, topBottom) : IMGE_NO_DOCUMENT;
}

static ImgResult ImgOverlaySession_GetInfo(ImgSession *s, void *out)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgOverlayInfo *info = (ImgOverlayInfo *)out;
    memset(info, 0, sizeof *info);
    info->pictureWidth = st->view->width;
    info->pictureHeight = st->view->height;
    info->mode = st->mode;
    info->itemCount = st->count;
    info->currentIndex = index_of(st, st->current);
    if (ImgOverlayItem *it = st->current) {
        info->currentSourceWidth = it->sourceWidth;
        info->currentSourceHeight = it->sourceHeight;
        info->currentDisplayRect = display_rect(st->view, it);
        // Points at the item's own string, so the host may use it only until the item is removed
        // or the session is reset or closed.
        info->currentPath = it->path;
        info->currentPictureRect = whole_pixels(picture_rect(it));
        info->orientation = it->orientation;
        info->angle = it->angle;
    }
    return IMGE_OK;
}

static ImgResult ImgOverlaySession_Undo(ImgSession *s)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    UndoEntry *e = (UndoEntry *)ImgUndoStack_Pop(s->document->undo);
    if (!e || !st->current)
        return IMGE_NO_DOCUMENT;
    ImgOverlayItem *it = st->current;
    // The position in the list comes from the live item and not from the record. The bitmap and
    // path pointers in the record equal the live ones, so overwriting the item loses neither.
    ImgOverlayItem *next = it->next, *prev = it->prev;
    *it = e->copy;
    it->next = next;
    it->prev = prev;
    // Leaves a single step back: a second undo without an edit in between finds no record. The
    // arrow-key mode stays as the edit left it.
    ImgUndoStack_Clear(s->document->undo);
    redraw(ws_of(s));
    return IMGE_OK;
}

static ImgResult ImgOverlaySession_SetRect(ImgSession *s, ImgRect *rect, int inPicture)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!rect || ImgRect_IsEmpty(rect))
        return IMGE_BAD_ARGUMENT;
    if (!st->current)
        return IMGE_NO_DOCUMENT;
    st->mode = 1;
    if (!inPicture) {
        st->editStarted = 0;
        const ImgRect d = display_rect(st->view, st->current);
        // How far each edge has to travel from its present place. Going through ResizeBy applies
        // the same bounds, size limit and undo handling as a drag.
        const int32_t delta[4] = {rect->left - d.left, rect->top - d.top, rect->right - d.right,
                                  rect->bottom - d.bottom};
        return ImgOverlay_ResizeBy(s, st, delta, 0, 0, 0);
    }
    ImgWorkspace *ws = ws_of(s);
    // The picture's size in the units of the items, so the requested rectangle can be limited
    // without going through the view and its zoom.
    int32_t W = st->view->width * Q, H = st->view->height * Q;
    ImgRect q = {rect->left * Q, rect->top * Q, rect->right * Q, rect->bottom * Q};
    if (!free_placement(ws)) {
        q.left = q.left < 0 ? 0 : q.left > W ? W : q.left;
        q.right = q.right < 0 ? 0 : q.right > W ? W : q.right;
        q.top = q.top < 0 ? 0 : q.top > H ? H : q.top;
        q.bottom = q.bottom < 0 ? 0 : q.bottom > H ? H : q.bottom;
    } else {
        // With free placement the rectangle may reach outside the picture, but it is not allowed
        // to begin beyond the right or bottom edge or to end before the left or top one.
        if (q.left > W) q.left = W;
        if (q.top > H) q.top = H;
        if (q.right < 0) q.right = 0;
        if (q.bottom < 0) q.bottom = 0;
    }
    // Limiting can leave nothing: columns -50 to -10 both become 0 without free placement. One
    // pixel is then kept, so the item does not end up with an empty side.
    if (q.right <= q.left) q.right = q.left + Q;
    if (q.bottom <= q.top) q.bottom = q.top + Q;
    // Pushed directly and not through begin_change, so each call in picture coordinates has its
    // own record, even while a drag is going on.
    ImgResult rc = ImgOverlay_PushUndo(s, st, UNDO_RESIZE);
    if (rc)
        return rc;
    ImgOverlayItem *it = st->current;
    it->cx = (q.left + q.right) / 2;
    it->cy = (q.top + q.bottom) / 2;
    it->w = turned(it) ? q.bottom - q.top : q.right - q.left;
    it->h = turned(it) ? q.right - q.left : q.bottom - q.top;
    redraw(ws);
    return IMGE_OK;
}

static ImgResult ImgOverlaySession_Reset(ImgSession *s)
{
    ImgOverlayState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    // Before the items, whose bitmaps and paths the records share.
    ImgUndoStack_Clear(s->document->undo);
    free_all(ws_of(s)->pool, st);
    ImgRenderer_ClearDirty(ws_of(s)->renderer);
    redraw(ws_of(s));
    return IMGE_OK;
}

static ImgResult o_is_modified(ImgSession *s, int *modified)
{
    ImgOverlayState *st = state_of(s);
    if (!modified)
        return IMGE_BAD_ARGUMENT;
    if (!st)
        return IMGE_NO_DOCUMENT;
    *modified = st->first != NULL;
    return IMGE_OK;
}

/* The session's own slots over the common ones the factory filled in. */
static void ImgOverlaySession_InitOps(ImgOverlayOps *ops)
{
    // Slots not named here keep what the factory put in them. Saving, closing and taking the
    // display are not slots of this table but hooks handed over at attach.
    ops->common.reset = ImgOverlaySession_Reset;
    ops->common.control = ImgOverlaySession_Control;
    ops->common.getInfo = ImgOverlaySession_GetInfo;
    ops->common.isModified = o_is_modified;
    ops->common.undo = ImgOverlaySession_Undo;
    ops->common.setRect = ImgOverlaySession_SetRect;
    ops->common.attach = ImgOverlaySession_Attach;
    ops->addImage = ImgOverlay_AddImage;
    ops->removeCurrent = ImgOverlay_RemoveCurrent;
    ops->selectFirst = ImgOverlay_SelectFirst;
    ops->selectLast = ImgOverlay_SelectLast;
    ops->selectNext = ImgOverlay_SelectNext;
    ops->selectPrevious = ImgOverlay_SelectPrevious;
    ops->setMode = ImgOverlay_SetMode;
}

ImgResult ImgOverlaySession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    // The size of the whole overlay table is asked for, because the common slots returned are its
    // first member and are cast back to it below. The 1 marks a session that shows the picture,
    // which brings the shared fit and zoom slots.
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_OVERLAY, sizeof(ImgOverlayOps), 1, &s, &common);
    if (rc)
        return rc;
    ImgOverlaySession_InitOps((ImgOverlayOps *)common);
    *out = s;
    return IMGE_OK;
}
