/* The text overlay session: texts the host renders into grey bitmaps, kept as a list of items in
 * picture coordinates, drawn over the shown picture with a frame around the current one, moved
 * by keys or by dragging with one undo step for a move, and blended into the picture's rows when
 * it is saved. */
#include <stdlib.h>
#include <string.h>

#include "imgsave.h"
#include "imgsessions.h"

namespace {

// Texts live in a doubly linked list whose order is also the drawing order; each keeps its corner
// in picture coordinates scaled by Q (98304 is pixel 3), and its display box is derived from that
// and the view. Pen, key and list calls change an item or the view, then refresh the display, and
// the after-draw hook recomputes the boxes and paints the texts and the frame over the fresh
// picture. Saving bypasses the display and blends the same items into picture rows at their own
// size. TEXT_RESERVE goes to both attach and pool detach, so the two must use the same value.
enum { Q = 0x8000, TEXT_RESERVE = 61440 };

// Text, bitmap and struct have different owners: text and struct come from the workspace pool, the
// bitmap from the host's renderer. free_item gives each back to where it came from.
struct ImgTextItem {
    int32_t x, y;               /* top-left in picture Q15 */
    char *text;
    uint32_t format;            /* bitmap format, 1 or 2 */
    uint8_t *bitmap;            /* owned by the host */
    int32_t bw, bh;
    // Derived from x, y, the bitmap size and the view, so it is stale after a pan, zoom, fit or
    // move until compute_box runs again. Hit tests and drawing rely on it.
    ImgRect box;                /* on the display */
    uint32_t colour;
    int32_t pointSize;
    ImgTextItem *prev, *next;
};

struct ImgTextSessionData {
    ImgView *view;
    // Tells whether the last pen press hit a text: if set, a drag moves the current item,
    // otherwise it scrolls the picture.
    int32_t selected;
    // Set by a scroll and cleared by show, a move or a reset. A move that finds it set has the
    // renderer draw once before the item changes place.
    int32_t scrolled;
    int32_t redrawMode;
    // Set once a pen drag has handled its first movement. While it is set, moves push no further
    // undo entries, so the stack keeps the position from before the drag.
    int32_t dragging;
    // current points into the list, and adding, removing, replacing and resetting leave it null
    // only when the list is empty.
    ImgTextItem *first, *last, *current;
};

// Holds a position but not the item it belongs to; Undo applies it to whatever item is current.
// That is why each place that changes the current item also clears the undo stack.
struct UndoEntry {
    int32_t x, y;
};

// Gives null for a missing session, a missing document or a document whose private state is gone
// after closing. The public calls test this result before they touch anything else.
ImgTextSessionData *state_of(ImgSession *s)
{
    return s && s->document ? (ImgTextSessionData *)s->document->priv : NULL;
}

// Dereferences the document unchecked, so a caller must know that there is one, usually because
// state_of returned non-null.
ImgWorkspace *ws_of(ImgSession *s)
{
    return s->document->workspace;
}

int free_placement(ImgWorkspace *ws)
{
    return ws->attributes.freePlacement != 0;
}

// Does not unlink: a caller takes the item out of the list first or drops the whole list, as
// free_all_items does. Null is accepted.
void free_item(ImgWorkspace *ws, ImgTextItem *it)
{
    if (!it)
        return;
    // The bitmap belongs to the host and must go back through the display's callbacks, not to the
    // pool.
    if (it->bitmap)
        ImgHost_FreeText(&ws->display, it->bitmap);
    ImgPool_Free(ws->pool, it->text);
    ImgPool_Free(ws->pool, it);
}

// Replaces the item's bitmap only after the host's answer has passed all checks, so a failed
// render leaves the item as it was. An error code from the host is passed on unchanged.
ImgResult ImgTextSession_RenderItem(ImgWorkspace *ws, ImgTextItem *it)
{
    if (!ws->display.callbacks || !ws->display.callbacks->renderText)
        return IMGE_NO_TEXT_RENDERER;
    uint8_t *bitmap = NULL;
    // Goes in as the picture's size and is read back as the bitmap's size.
    int32_t size[2] = {ws->view->width, ws->view->height};
    int32_t stride = 0;
    uint32_t format = 0;
    int rc = ImgHost_RenderText(&ws->display, it->text, (void *)(intptr_t)it->pointSize, &bitmap, size, &stride,
                                &format);
    if (rc)
        return rc;
    if (!bitmap)
        return IMGE_FAILED;
    // A bitmap in a format the blender does not take, or without an area, still belongs to the
    // host and is handed back before the error is returned.
    if ((format != 1 && format != 2) || size[0] <= 0 || size[1] <= 0) {
        ImgHost_FreeText(&ws->display, bitmap);
        return IMGE_NOT_SUPPORTED;
    }
    if (it->bitmap)
        ImgHost_FreeText(&ws->display, it->bitmap);
    it->bitmap = bitmap;
    it->format = format;
    it->bw = size[0];
    it->bh = size[1];
    return IMGE_OK;
}

/* picture Q15 along one axis to display pixels, rounded toward zero */
int32_t to_display(int32_t v, int32_t srcLo, int32_t srcLen, int32_t dstLo, int32_t dstLen)
{
    // The product needs 64 bits: in a picture 640 wide shown 240 wide, the right edge is 640 *
    // 32768 * 240, about 5.0e9. Divided by the source length 640 * 32768, it gives 240; picture
    // pixel 320 gives 120.
    return dstLo + (int32_t)((int64_t)(v - srcLo) * dstLen / srcLen);
}

// Maps both corners separately from picture to display instead of scaling the size. Texts that
// meet in the picture therefore also meet on the display, without a gap from rounding.
void compute_box(ImgView *v, ImgTextItem *it)
{
    ImgRect d, sr;
    ImgView_GetDestRect(v, &d);
    ImgView_GetSourceRect(v, &sr);
    int32_t sw = sr.right - sr.left, shh = sr.bottom - sr.top;
    int32_t dw = d.right - d.left, dh = d.bottom - d.top;
    // to_display divides by these lengths, so an empty source gives an empty box instead.
    if (sw <= 0 || shh <= 0) {
        it->box = {0, 0, 0, 0};
        return;
    }
    it->box.left = to_display(it->x, sr.left, sw, d.left, dw);
    it->box.top = to_display(it->y, sr.top, shh, d.top, dh);
    it->box.right = to_display(it->x + it->bw * Q, sr.left, sw, d.left, dw);
    it->box.bottom = to_display(it->y + it->bh * Q, sr.top, shh, d.top, dh);
}

void compute_boxes(ImgTextSessionData *st)
{
    for (ImgTextItem *it = st->first; it; it = it->next)
        compute_box(st->view, it);
}

/* the picture drawn again, then every text over it: a render of the display alone would keep
 * the texts where they were */
void redraw_all(ImgWorkspace *ws)
{
    ImgSessionDisplay_Refresh(ws);
}

/* the picture drawn again (fit, zoom, a changed list), then every text over it */
void show(ImgWorkspace *ws, ImgTextSessionData *st)
{
    st->redrawMode = 2;
    st->scrolled = 0;
    ImgSessionDisplay_Refresh(ws);
}

// Edges count as part of both rectangles, so boxes that merely share an edge touch. This can let
// through an item with nothing to draw, which the clipping in the blender then discards.
int touches_closed(const ImgRect *a, const ImgRect *b)
{
    return a->left <= b->right && b->left <= a->right && a->top <= b->bottom && b->top <= a->bottom;
}

// Narrow components are widened by shifting only, so full intensity comes out as 252 from 6 bits
// and 248 from 5 bits, not as 255.
void unpack(const uint8_t *p, uint32_t format, int *r, int *g, int *b)
{
    switch (format) {
    case 1: *r = p[0]; *g = p[1]; *b = p[2]; break;
    // Formats 3 and 4 pack three 6-bit components into three bytes, low byte first. Format 3 has
    // blue in the lowest bits, format 4 red.
    case 3: {
        uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
        *b = (int)(v & 63) << 2; *g = (int)(v >> 6 & 63) << 2; *r = (int)(v >> 12 & 63) << 2;
        break;
    }
    case 4: {
        uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
        *r = (int)(v & 63) << 2; *g = (int)(v >> 6 & 63) << 2; *b = (int)(v >> 12 & 63) << 2;
        break;
    }
    // Formats 5 and 6 are both 5-6-5 in two bytes, low byte first; format 5 has red in the top
    // bits, format 6 blue.
    case 5: {
        uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8;
        *r = (int)(v >> 11) << 3; *g = (int)(v >> 5 & 63) << 2; *b = (int)(v & 31) << 3;
        break;
    }
    case 6: {
        uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8;
        *b = (int)(v >> 11) << 3; *g = (int)(v >> 5 & 63) << 2; *r = (int)(v & 31) << 3;
        break;
    }
    case 16: *r = *g = *b = p[0]; break;
    // Taken by format 2, three bytes with blue first.
    default: *b = p[0]; *g = p[1]; *r = p[2]; break;
    }
}

/* every item that meets the area over the target */
void draw_items(ImgWorkspace *ws, ImgTextSessionData *st, ImgPixelBuffer *t, const ImgRect *area)
{
    ImgDrawnArea d;
    // Besides deciding whether there is anything to draw, this yields the clip, the stride and the
    // origin that turn display coordinates into coordinates of the target buffer.
    if (!ImgSessionDisplay_DrawnArea(ws, t, area, &d))
        return;
    const int32_t stride = d.stride, ox = d.ox, oy = d.oy;
    const ImgRect clip = d.clip;
    const ImgDrawAttributes &a = ws->attributes;
    for (ImgTextItem *it = st->first; it; it = it->next) {
        if (!touches_closed(&it->box, area))
            continue;
        ImgRect dest = it->box;
        // The copy is shifted and not the item's own box, which must stay in display coordinates
        // for hit tests.
        ImgRect_Offset(&dest, -ox, -oy);
        int32_t size[2] = {it->bw, it->bh};
        ImgText_BlendRows(t->pixels, t->width, t->height, stride, t->format, &clip, it->bitmap, size, &dest,
                          it->format, it->colour, 0, 1);
    }
    // Drawn after the loop so that the frame lies over every text, including those later in the
    // list than the current one.
    if (st->current && a.lineStyle != 0) {
        int32_t w = a.penWidth < 1 ? 1 : a.penWidth;
        ImgRect frame = st->current->box;
        ImgRect_Inflate(&frame, w, w, w, w);
        // Tested again with the grown rectangle, because the area may meet the frame while missing
        // the text inside it.
        if (touches_closed(&frame, area)) {
            ImgRect_Offset(&frame, -ox, -oy);
            /* the frame flag asks for a solid outline, centred on the grown box's edge */
            ImgBmp_DrawFrame(t->pixels, t->width, t->height, t->format, &clip, &frame, a.frameColour, w, 1, 0, 1);
        }
    }
}

// Runs from the renderer with the session as its user pointer, so it has to be unhooked before the
// session's state is freed; OnClose does that.
void after_draw(ImgPixelBuffer *t, const ImgRect *area, uint32_t flags, void *user)
{
    ImgSession *s = (ImgSession *)user;
    ImgTextSessionData *st = state_of(s);
    if (!st || !(flags & 3) || !t->pixels)
        return;
    ImgWorkspace *ws = ws_of(s);
    /* a scroll draws its uncovered strips with the view already moved: the boxes follow it */
    compute_boxes(st);
    draw_items(ws, st, t, area);
}

// The hook is in place before the shared handler runs, so a draw inside it already gets its texts.
// It is set again afterwards because the workspace's renderer is read anew and must carry the hook
// whatever the handler did.
ImgResult ImgTextSession_OnDisplay(ImgSession *s, ImgDisplayPart *part)
{
    ImgWorkspace *ws = ws_of(s);
    ImgTextSessionData *st = state_of(s);
    ImgRenderer_SetAfterDrawHook(ws->renderer, after_draw, s);
    ImgResult rc = ImgSessionDisplay_OnDisplay(s, part);
    ImgRenderer_SetAfterDrawHook(ws->renderer, after_draw, s);
    if (st) {
        compute_boxes(st);
        redraw_all(ws);
    }
    return rc;
}

ImgResult ImgTextSession_RedrawAll(ImgDocument *doc, uint32_t)
{
    if (doc && doc->workspace)
        redraw_all(doc->workspace);
    return IMGE_OK;
}

// Moves the view, not the items: their picture coordinates stay and only the display boxes change.
// dx and dy are the way the view goes, so a pen drag passes them negated.
ImgResult ImgTextSession_Scroll(ImgSession *s, int dx, int dy)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    ImgWorkspace *ws = ws_of(s);
    if (ImgRenderer_HasBackBuffer(ws->renderer)) {
        /* the renderer's scroll moves its copy of the screen: with the texts in it they move
           along with the picture (a whole redraw since the last scroll left the copy without
           them) */
        const ImgRect all = {0, 0, ws->display.width, ws->display.height};
        ImgRenderer_CopyToA(ws->renderer, &all);
    }
    ImgResult rc = ImgSessionDisplay_Pan(ws, dx, dy);
    st->scrolled = 1;
    st->redrawMode = 3;
    // Done whatever the pan returned, so that the next hit test uses the view as it now stands.
    compute_boxes(st);
    return rc;
}

/* Every item blended into top-down rows, width x rowCount pixels, whose first pixel is the
 * picture's (x0, y0). */
int blend_items(ImgTextSessionData *st, uint8_t *rows, int width, int rowCount, int stride, uint32_t format, int x0,
                int y0)
{
    ImgRect clip = {0, 0, width, rowCount};
    for (ImgTextItem *it = st->first; it; it = it->next) {
        // A band may start in the middle of a text. With the text's top at row 100, a height of 20
        // and a band of 16 rows from row 112, top is -12 and the text's last 8 rows land in band
        // rows 0 to 7.
        int32_t left = (it->x >> 15) - x0, top = (it->y >> 15) - y0;   /* floor: texts may start left of the picture */
        ImgRect dest = {left, top, left + it->bw, top + it->bh};
        // Here the edges are half-open, unlike on the display: a text ending exactly where the
        // band starts adds nothing to it.
        if (dest.bottom <= 0 || dest.top >= rowCount || dest.right <= 0 || dest.left >= width)
            continue;
        int32_t size[2] = {it->bw, it->bh};
        int rc = ImgText_BlendRows(rows, width, rowCount, stride, format, &clip, it->bitmap, size, &dest, it->format,
                                   it->colour, 1, 1);
        if (rc)
            return rc;
    }
    return 0;
}

/* The items of one band of top-down rows: picture rows firstRow.. */
int save_rows(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int, int, int firstRow, int,
              void *, void *, void *)
{
    if (!rows)
        return IMGE_BAD_ARGUMENT;
    // Pixels of 8 bits are blended as format 16, a single grey byte, and all others as format 2,
    // blue first. x0 is 0 because a band spans the picture's full width.
    return blend_items((ImgTextSessionData *)arg, rows, width, rowCount, stride, bits == 8 ? 16 : 2, 0, firstRow);
}

/* The items over one run of MCUs the JPEG region job decoded. */
ImgResult region_pixels(uint8_t *pixels, const ImgRect *r, int, int, int32_t stride, void *user)
{
    return blend_items((ImgTextSessionData *)user, pixels, r->right - r->left, r->bottom - r->top, stride, 2, r->left,
                       r->top);
}

/* The items' rectangles in whole picture pixels; their count. */
int item_rects(void *arg, ImgRect *out)
{
    int n = 0;
    for (ImgTextItem *it = ((ImgTextSessionData *)arg)->first; it; it = it->next, ++n)
        if (out)
            out[n] = {it->x >> 15, it->y >> 15, (it->x >> 15) + it->bw, (it->y >> 15) + it->bh};
    return n;
}

/* A JPEG the own codec reads gets its texts through the region job: only the MCUs under them are
 * encoded again. Other pictures are written whole. */
ImgResult ImgTextSession_OnCommit(ImgSession *s, int, int)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    // The last argument reaches all three callbacks as their user pointer, and each casts it back
    // to the session data, so it must stay that type.
    return ImgSessionDisplay_SaveItems(s, item_rects, region_pixels, save_rows, st);
}

// Undo entries are plain pool blocks made in ImgTextSession_Move, with nothing inside them to
// release.
void free_entry(ImgPool *pool, void *entry)
{
    ImgPool_Free(pool, entry);
}

void free_all_items(ImgWorkspace *ws, ImgTextSessionData *st)
{
    ImgTextItem *it = st->first;
    while (it) {
        // Read before the item is freed, since the link is gone with it.
        ImgTextItem *next = it->next;
        free_item(ws, it);
        it = next;
    }
    st->first = st->last = st->current = NULL;
}

// The order matters: the renderer is reset and the hook removed first, so no draw can reach the
// items while they are freed. A null ws falls back to the document's own workspace; if that is
// null too, only the private pointer is cleared.
ImgResult ImgTextSession_OnClose(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    ImgTextSessionData *st = (ImgTextSessionData *)doc->priv;
    if (ws) {
        ImgRenderer_Reset(ws->renderer);
        ImgRenderer_SetAfterDrawHook(ws->renderer, NULL, NULL);
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        if (st)
            free_all_items(ws, st);
        ImgSessionDisplay_DetachPool(ws, TEXT_RESERVE);
        ImgPool_Free(ws->pool, st);
    }
    // From here on state_of returns null, and the session's calls answer IMGE_NO_DOCUMENT.
    doc->priv = NULL;
    return IMGE_OK;
}

// Installs the state, the commit, close and display handlers, and the hooks through which shared
// code redraws or scrolls with the texts in step.
ImgResult ImgTextSession_Attach(ImgSession *s)
{
    ImgTextSessionData *st = (ImgTextSessionData *)ImgSessionDisplay_AttachEditing(
            s, sizeof(ImgTextSessionData), free_entry, ImgTextSession_OnCommit, ImgTextSession_OnClose,
            ImgTextSession_OnDisplay, TEXT_RESERVE);
    if (!st)
        return IMGE_NO_MEMORY;
    s->document->redrawHook = ImgTextSession_RedrawAll;
    s->document->scrollHook = ImgTextSession_Scroll;
    /* the file is read again rather than kept whole in memory (the result does not matter: a
       picture without a file keeps its source) */
    ImgView_Reload(ws_of(s)->view, NULL, 0);
    st->view = ws_of(s)->view;
    st->redrawMode = 1;
    return IMGE_OK;
}

/* the picture's extent in Q15, shrunk by 4 pixels a side when texts may lie partly outside */
ImgRect move_bounds(ImgWorkspace *ws)
{
    ImgView *v = ws->view;
    // With free placement, confine only asks a text to touch these bounds, so the 4 pixels are
    // what stays within the picture. A picture of 8 pixels or less along an axis keeps its full
    // extent there, as shrinking would leave nothing.
    ImgRect b = {0, 0, v->width * Q, v->height * Q};
    if (free_placement(ws)) {
        if (v->width > 8) { b.left += 4 * Q; b.right -= 4 * Q; }
        if (v->height > 8) { b.top += 4 * Q; b.bottom -= 4 * Q; }
    }
    return b;
}

/* Keeps a box of (w, h) at (x, y) within the bounds: wholly inside, or with free placement at
 * least touching them. */
void confine(int32_t *x, int32_t *y, int32_t w, int32_t h, const ImgRect *b, int reach)
{
    int32_t lo[2] = {b->left, b->top}, hi[2] = {b->right, b->bottom}, size[2] = {w, h};
    int32_t *v[2] = {x, y};
    for (int k = 0; k < 2; ++k) {
        // With reach, a text 50 wide and bounds of 4 to 636 may have its left edge from -46 to
        // 636. Without reach and with bounds of 0 to 640, the range is 0 to 590.
        int32_t minV = reach ? lo[k] - size[k] : lo[k];
        int32_t maxV = reach ? hi[k] : hi[k] - size[k];
        if (*v[k] > maxV)
            *v[k] = maxV;
        // Tested last so that the lower limit wins when the box is larger than the bounds: size
        // 120 within 0 to 100 gives a maximum of -20 and a minimum of 0, and the box ends at 0.
        if (*v[k] < minV)
            *v[k] = minV;
    }
}

// Takes the distance in display pixels and moves the current item by the matching distance in the
// picture. It returns IMGE_FAILED when the item is already against its bounds and cannot move.
ImgResult ImgTextSession_Move(ImgSession *s, ImgTextSessionData *st, int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return IMGE_BAD_ARGUMENT;
    ImgTextItem *it = st->current;
    if (!it)
        return IMGE_NOTHING_TO_DO;
    ImgWorkspace *ws = ws_of(s);
    ImgRect d, sr;
    ImgView_GetDestRect(st->view, &d);
    ImgView_GetSourceRect(st->view, &sr);
    int32_t dw = d.right - d.left, dh = d.bottom - d.top;
    if (dw <= 0 || dh <= 0)
        return IMGE_FAILED;
    // The source rectangle is in Q15 too, so the result needs no further scaling. With 640 picture
    // pixels shown on 240, a step of 10 becomes 873813, about 26.7 picture pixels.
    int32_t nx = it->x + (int32_t)((int64_t)dx * (sr.right - sr.left) / dw);
    int32_t ny = it->y + (int32_t)((int64_t)dy * (sr.bottom - sr.top) / dh);
    ImgRect b = move_bounds(ws);
    confine(&nx, &ny, it->bw * Q, it->bh * Q, &b, free_placement(ws));
    // Comes before the undo push, so a move that is blocked entirely leaves no undo entry.
    if (nx == it->x && ny == it->y)
        return IMGE_FAILED;
    // The old position is saved before it is overwritten. Undo is a convenience here: if the entry
    // cannot be allocated or pushed, the move still goes ahead without it.
    if (!st->dragging) {
        UndoEntry *e = (UndoEntry *)ImgPool_Alloc(ws->pool, sizeof(UndoEntry), 0);
        if (e) {
            e->x = it->x;
            e->y = it->y;
            if (ImgUndoStack_Push(s->document->undo, e) != 0)
                ImgPool_Free(ws->pool, e);
        }
    }
    if (st->scrolled)
        ImgRenderer_Draw(ws->renderer);
    it->x = nx;
    it->y = ny;
    compute_box(st->view, it);
    st->scrolled = 0;
    st->redrawMode = 1;
    redraw_all(ws);
    return IMGE_OK;
}

/* the pen on the picture: the current item stays selected if hit, else the first item hit */
void select_at(ImgSession *s, ImgTextSessionData *st, int x, int y)
{
    st->selected = 0;
    if (st->current && ImgRect_ContainsClosed(&st->current->box, x, y)) {
        st->selected = 1;
        return;
    }
    // Where boxes overlap, the earliest text in the list is taken.
    for (ImgTextItem *it = st->first; it; it = it->next) {
        if (ImgRect_ContainsClosed(&it->box, x, y)) {
            st->current = it;
            ImgUndoStack_Clear(s->document->undo);
            st->selected = 1;
            st->redrawMode = 2;
            redraw_all(ws_of(s));
            return;
        }
    }
}

// A drag on bare picture pans the view against the pen: moving the pen 20 pixels right shows what
// lies 20 display pixels further left.
ImgResult drag_by(ImgSession *s, ImgTextSessionData *st, int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    if (st->selected)
        return ImgTextSession_Move(s, st, dx, dy);
    return ImgTextSession_Scroll(s, -dx, -dy);
}

// Keys, scrolls and zoom finish in the first switch; pen and pan events leave it to be handled
// with their point in the second. The outcome of a move is dropped, so a text stopped at its
// bounds still counts as a handled key.
ImgResult ImgTextSession_Control(ImgSession *s, uint32_t type, int *point)
{
    ImgTextSessionData *st = state_of(s);
    if (!st || !s->document->workspace)
        return IMGE_NO_DOCUMENT;
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    int step = ws->settings && ws->settings->keyStep > 0 ? ws->settings->keyStep : 1;
    int repeat = doc->repeatStep;
    // Indexed by the key code itself, so the codes for up, down, left and right must stay 1 to 4
    // in that order. The held and scroll codes are shifted down to the same range and must keep
    // the order as well.
    static const int dirs[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    switch (type) {
    case IMG_KEY_UP: case IMG_KEY_DOWN: case IMG_KEY_LEFT: case IMG_KEY_RIGHT:
        // A single press after a held key sets the repeat step back, so the next hold starts
        // slowly again.
        if (doc->lastKey >= IMG_KEY_UP_HELD && doc->lastKey <= IMG_KEY_RIGHT_HELD)
            ImgDocument_SetKeyRepeat(doc, step, type);
        ImgTextSession_Move(s, st, dirs[type][0] * step, dirs[type][1] * step);
        return IMGE_OK;
    case IMG_KEY_SELECT:
        return IMGE_OK;
    case IMG_KEY_UP_HELD: case IMG_KEY_DOWN_HELD: case IMG_KEY_LEFT_HELD: case IMG_KEY_RIGHT_HELD: {
        const int *d = dirs[type - (IMG_KEY_UP_HELD - IMG_KEY_UP)];
        int amount;
        // Changing direction while holding restarts at the base step. Going on in the same
        // direction adds 2 to the last step: from a repeat step of 10 the text moves 12.
        if (doc->lastKey >= IMG_KEY_UP_HELD && doc->lastKey <= IMG_KEY_RIGHT_HELD && doc->lastKey != type) {
            ImgDocument_SetKeyRepeat(doc, step, type);
            amount = doc->repeatStep;
        } else {
            amount = repeat + 2;
            ImgDocument_SetKeyRepeat(doc, amount, type);
        }
        ImgTextSession_Move(s, st, d[0] * amount, d[1] * amount);
        return IMGE_OK;
    }
    case IMG_SCROLL_UP: case IMG_SCROLL_DOWN: case IMG_SCROLL_LEFT: case IMG_SCROLL_RIGHT: {
        const int *d = dirs[type - (IMG_SCROLL_UP - IMG_KEY_UP)];
        ImgTextSession_Scroll(s, d[0] * repeat, d[1] * repeat);
        return IMGE_OK;
    }
    case IMG_PEN_RELEASED: case IMG_PEN_PRESSED: case IMG_PEN_MOVED: case IMG_PAN_RELEASED: case IMG_PAN_PRESSED: case IMG_PAN_MOVED:
        break;
    case IMG_ZOOM_IN: case IMG_ZOOM_OUT:
        // At the end of the zoom range there may be nothing to change; the display is refreshed
        // only when the view took the step.
        if (ImgView_ZoomStep(ws->view, type == IMG_ZOOM_IN) == IMGE_OK) {
            compute_boxes(st);
            show(ws, st);
        }
        return IMGE_OK;
    default:
        return IMGE_NOT_SUPPORTED;
    }
    if (!point)
        return IMGE_BAD_ARGUMENT;
    // Movement since the last pen event that was handled, not since the press, so each event
    // applies only its own share.
    int dx = point[0] - doc->penX, dy = point[1] - doc->penY;
    switch (type) {
    case IMG_PEN_PRESSED: {
        st->dragging = 0;
        ImgRect d;
        ImgView_GetDestRect(ws->view, &d);
        // A press outside the shown picture leaves penState alone, so it starts no drag.
        if (ImgRect_ContainsClosed(&d, point[0], point[1])) {
            select_at(s, st, point[0], point[1]);
            doc->penState = IMG_PEN_PRESSED;
        }
        break;
    }
    case IMG_PEN_MOVED:
        if (doc->penState != IMG_PEN_PRESSED)
            return IMGE_OK;
        if (dx == 0 && dy == 0)
            return IMGE_OK;
        drag_by(s, st, dx, dy);
        // Set after the drag, not before, so that the first movement can still push its undo
        // entry.
        st->dragging = 1;
        break;
    case IMG_PEN_RELEASED:
        if (doc->penState != IMG_PEN_PRESSED)
            return IMGE_OK;
        // The release may carry a last bit of movement. It is applied before dragging is cleared,
        // so it does not add a second undo entry to a drag under way.
        drag_by(s, st, dx, dy);
        st->dragging = 0;
        doc->penState = IMG_PEN_RELEASED;
        break;
    case IMG_PAN_PRESSED:
        doc->penState = IMG_PAN_PRESSED;
        break;
    case IMG_PAN_MOVED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        ImgTextSession_Scroll(s, -dx, -dy);
        break;
    case IMG_PAN_RELEASED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        doc->penState = IMG_PAN_RELEASED;
        break;
    }
    // Reached only by events that were not turned away above; the next event's distance is
    // measured from here.
    doc->penX = point[0];
    doc->penY = point[1];
    return IMGE_OK;
}

// Texts above 65536 bytes, not counting the terminator, are refused with null, which new_item
// reports as IMGE_NO_MEMORY.
char *copy_text(ImgPool *pool, const char *text)
{
    size_t n = strlen(text);
    if (n > 0x10000)
        return NULL;
    char *c = (char *)ImgPool_Alloc(pool, (int32_t)n + 1, 0);
    if (c)
        memcpy(c, text, n + 1);
    return c;
}

// Builds an item with its own copy of the text and a rendered bitmap, but neither places nor links
// it; the caller does both or frees it. On failure nothing is kept and out is not written.
ImgResult new_item(ImgWorkspace *ws, const char *text, const ImgTextStyle *style, ImgTextItem **out)
{
    ImgTextItem *it = (ImgTextItem *)ImgPool_Calloc(ws->pool, sizeof(ImgTextItem), 0);
    if (!it)
        return IMGE_NO_MEMORY;
    it->text = copy_text(ws->pool, text);
    if (!it->text) {
        ImgPool_Free(ws->pool, it);
        return IMGE_NO_MEMORY;
    }
    it->colour = style->colour;
    it->pointSize = style->pointSize;
    it->format = 2;
    ImgResult rc = ImgTextSession_RenderItem(ws, it);
    if (rc) {
        free_item(ws, it);
        return rc;
    }
    *out = it;
    return IMGE_OK;
}

// The new item takes over the old one's place, and with it its turn in the drawing order. The old
// item still has to be freed by the caller.
void link_replacing(ImgTextSessionData *st, ImgTextItem *old, ImgTextItem *it)
{
    it->prev = old->prev;
    it->next = old->next;
    if (old->prev) old->prev->next = it; else st->first = it;
    if (old->next) old->next->prev = it; else st->last = it;
}

} // namespace

// Uses the bitmap as a mask, scaled by nearest sample into dest: 0 gives the full text colour and
// 255 leaves the pixel alone. topDown describes the target's row order and bitmapBottomUp the
// bitmap's, and y always counts from the top.
ImgResult ImgText_BlendRows(uint8_t *pixels, int32_t width, int32_t height, int32_t stride, uint32_t format,
                            const ImgRect *clip, const uint8_t *bitmap, const int32_t bitmapSize[2],
                            const ImgRect *dest, uint32_t bitmapFormat, uint32_t colour, int topDown,
                            int bitmapBottomUp)
{
    if (!pixels || !bitmap || !bitmapSize || !dest)
        return IMGE_BAD_ARGUMENT;
    if (bitmapFormat != 1 && bitmapFormat != 2)
        return IMGE_NOT_SUPPORTED;
    if (format != 16 && (format < 1 || format > 6))
        return IMGE_NOT_SUPPORTED;
    ImgRect area = {0, 0, width, height};
    // A null clip means the whole buffer. Having nothing to draw, here or after the cut with dest,
    // is a success and not an error.
    if (clip && !ImgRect_Intersect(&area, &area, clip))
        return IMGE_OK;
    if (!ImgRect_Intersect(&area, &area, dest))
        return IMGE_OK;
    // The colour holds red in its low byte, so 0x0000FF is pure red.
    int cr = (int)(colour & 0xFF), cg = (int)(colour >> 8 & 0xFF), cb = (int)(colour >> 16 & 0xFF);
    int bpp = ImgSessionDisplay_PixelBytes(format);
    int32_t dw = dest->right - dest->left, dh = dest->bottom - dest->top;
    int32_t bw = bitmapSize[0], bh = bitmapSize[1];
    // Bitmap rows hold three bytes a pixel and are padded to a multiple of four: a width of 30
    // gives 90 bytes of pixels and a stride of 92.
    int32_t bstride = (bw * 3 + 3) & ~3;
    // A box under 5 pixels on either side is too small to show letters, so v stays 0 below and it
    // is filled with the plain colour.
    int tiny = dw < 5 || dh < 5;
    double sx = tiny ? 0 : (double)bw / dw, sy = tiny ? 0 : (double)bh / dh;
    // The weights add up to 255, so white stays 255 and pure red becomes 76.
    int grey = (cg * 150 + cr * 76 + cb * 29) / 255;
    for (int y = area.top; y < area.bottom; ++y) {
        // In a bottom-up buffer of 320 rows, the top row y = 0 is stored as row 319.
        int row = topDown ? y : height - 1 - y;
        uint8_t *line = pixels + (size_t)row * stride;
        const uint8_t *src = NULL;
        if (!tiny) {
            int32_t by = (int32_t)((y - dest->top) * sy);
            // Guards the last row against rounding in the scale factor, which could otherwise read
            // past the bitmap.
            if (by >= bh)
                by = bh - 1;
            src = bitmap + (size_t)(bitmapBottomUp ? bh - 1 - by : by) * bstride;
        }
        for (int x = area.left; x < area.right; ++x) {
            uint8_t *p = line + (size_t)x * bpp;
            int v = 0;
            if (!tiny) {
                // The offset counts bytes, not pixels: at scale 1 it is the first byte of each
                // pixel, at 1.5 the pixel x = 1 reads byte 4. The one byte read weighs all three
                // colour components alike.
                int32_t off = (int32_t)((x - dest->left) * 3 * sx);
                if (off > bw * 3 - 1)
                    off = bw * 3 - 1;
                v = src[off];
            }
            // Values near either end are treated as the end itself, which leaves the background
            // untouched here and gives the exact text colour below, with no loss from the shift by
            // 8.
            if (v >= 250)
                continue;
            if (v <= 5) {
                ImgPixel_Store(p, format, cr, cg, cb);
                continue;
            }
            if (format == 16) {
                p[0] = (uint8_t)((grey * (255 - v) + p[0] * v) >> 8);
                continue;
            }
            int r, g, b;
            unpack(p, format, &r, &g, &b);
            // The weights add up to 255 but the shift divides by 256, so results fall slightly
            // low. Text 200 over background 100 with v = 128 gives (25400 + 12800) >> 8 = 149.
            ImgPixel_Store(p, format, (cr * (255 - v) + r * v) >> 8, (cg * (255 - v) + g * v) >> 8,
                           (cb * (255 - v) + b * v) >> 8);
        }
    }
    return IMGE_OK;
}

// The variant for buffers whose stride follows from width and format. The format is checked first
// because the row size is computed from it.
ImgResult ImgText_Blend(uint8_t *pixels, int32_t width, int32_t height, uint32_t format, const ImgRect *clip,
                        const uint8_t *bitmap, const int32_t bitmapSize[2], const ImgRect *dest,
                        uint32_t bitmapFormat, uint32_t colour, int topDown, int bitmapBottomUp)
{
    if (format != 16 && (format < 1 || format > 6))
        return pixels && bitmap ? IMGE_NOT_SUPPORTED : IMGE_BAD_ARGUMENT;
    return ImgText_BlendRows(pixels, width, height, ImgPixel_RowBytes(width, format), format, clip, bitmap, bitmapSize,
                             dest, bitmapFormat, colour, topDown, bitmapBottomUp);
}

// Places the text in display pixels and then converts to the picture. The given point, or the
// display centre without one, is where the text's top-left corner goes, and the new text becomes
// current.
ImgResult ImgTextSession_AddText(ImgSession *s, const char *text, ImgTextStyle *style, int point[2])
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!text || !style)
        return IMGE_BAD_ARGUMENT;
    if (!*text)
        return IMGE_BAD_ARGUMENT;
    // A negative size is taken by its magnitude, and the change is written to the caller's style.
    if (style->pointSize < 0)
        style->pointSize = -style->pointSize;
    ImgWorkspace *ws = ws_of(s);
    ImgView *v = st->view;
    ImgTextItem *it = NULL;
    ImgResult rc = new_item(ws, text, style, &it);
    if (rc)
        return rc;
    // A provisional position, needed only to learn how large the text appears at the present zoom,
    // since the limits below are in display pixels.
    it->x = it->y = 0;
    compute_box(v, it);
    int32_t bw = it->box.right - it->box.left, bh = it->box.bottom - it->box.top;
    ImgRect d, vr;
    ImgView_GetDestRect(v, &d);
    ImgView_GetViewRect(v, &vr);
    int32_t px, py;
    if (point) {
        px = point[0];
        py = point[1];
    } else {
        px = (d.left + d.right) / 2;
        py = (d.top + d.bottom) / 2;
    }
    if (free_placement(ws)) {
        ImgRect b = {vr.left + 4, vr.top + 4, vr.right - 4, vr.bottom - 4};
        confine(&px, &py, bw, bh, &b, 1);
    } else {
        // Without free placement the text must lie wholly inside the picture, which is impossible
        // if it is larger. The item is not yet linked, so freeing it is enough.
        if (v->width < it->bw || v->height < it->bh) {
            free_item(ws, it);
            return IMGE_OUT_OF_RANGE;
        }
        confine(&px, &py, bw, bh, &vr, 0);
    }
    // The caller gets back the position after confining; when the call fails before this, the
    // point is left unchanged.
    if (point) {
        point[0] = px;
        point[1] = py;
    }
    ImgPoint p = {px, py};
    ImgView_DisplayToImageFixed(v, &p);
    it->x = p.x;
    it->y = p.y;
    ImgRect b = move_bounds(ws);
    // Converting from display to picture pixels rounds, and when the picture is shown reduced this
    // can push the text past the edge again, so it is confined once more in Q15.
    if (!free_placement(ws))
        confine(&it->x, &it->y, it->bw * Q, it->bh * Q, &b, 0);
    compute_box(v, it);
    it->prev = st->last;
    if (st->last)
        st->last->next = it;
    else
        st->first = it;
    st->last = it;
    st->current = it;
    ImgUndoStack_Clear(s->document->undo);
    show(ws, st);
    return IMGE_OK;
}

ImgResult ImgTextSession_RemoveCurrent(ImgSession *s)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgTextItem *it = st->current;
    if (!it)
        return IMGE_NOTHING_TO_DO;
    if (it->prev) it->prev->next = it->next; else st->first = it->next;
    if (it->next) it->next->prev = it->prev; else st->last = it->prev;
    // The previous text becomes current, or the next one if the first was removed; null means that
    // the list is now empty.
    st->current = it->prev ? it->prev : it->next;
    free_item(ws_of(s), it);
    ImgUndoStack_Clear(s->document->undo);
    show(ws_of(s), st);
    return IMGE_OK;
}

// Empty text removes the item. Otherwise a replacement is built and fitted before the old item is
// touched, so after a failed render or a text that is too large the old one is still shown.
ImgResult ImgTextSession_ChangeText(ImgSession *s, const char *text, ImgTextStyle *style)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!text || !style)
        return IMGE_BAD_ARGUMENT;
    if (!*text)
        return ImgTextSession_RemoveCurrent(s);
    ImgTextItem *old = st->current;
    if (!old)
        return IMGE_NOTHING_TO_DO;
    ImgUndoStack_Clear(s->document->undo);
    ImgWorkspace *ws = ws_of(s);
    int32_t size = style->pointSize < 0 ? -style->pointSize : style->pointSize;
    // The bitmap is only a mask and the colour is applied when blending, so a new colour alone
    // needs no new render.
    if (strcmp(text, old->text) == 0 && size == old->pointSize) {
        old->colour = style->colour;
        show(ws, st);
        return IMGE_OK;
    }
    ImgTextStyle want = {style->colour, size};
    ImgTextItem *it = NULL;
    ImgResult rc = new_item(ws, text, &want, &it);
    if (rc)
        return rc;
    ImgView *v = st->view;
    if (!free_placement(ws) && (v->width < it->bw || v->height < it->bh)) {
        free_item(ws, it);
        return IMGE_OUT_OF_RANGE;
    }
    // The new text starts from the old corner and shifts only if its new size breaks the bounds.
    it->x = old->x;
    it->y = old->y;
    ImgRect b = {0, 0, v->width * Q, v->height * Q};
    if (free_placement(ws)) {
        ImgRect_Inflate(&b, -4 * Q, -4 * Q, -4 * Q, -4 * Q);
        confine(&it->x, &it->y, it->bw * Q, it->bh * Q, &b, 1);
    } else {
        confine(&it->x, &it->y, it->bw * Q, it->bh * Q, &b, 0);
    }
    compute_box(v, it);
    link_replacing(st, old, it);
    st->current = it;
    // Comes last, when neither the list nor current refers to the old item. The text argument may
    // even be the old item's own string, as GetInfo hands it out, because new_item has already
    // copied it.
    free_item(ws, old);
    show(ws, st);
    return IMGE_OK;
}

// Codes 0, 1 and 2 mean first, last and next, anything else previous. Next and previous do not
// wrap: at the end of the list they return IMGE_OUT_OF_RANGE and keep the current item.
static ImgResult select_item(ImgSession *s, int which)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgTextItem *target = NULL;
    switch (which) {
    case 0: target = st->first; break;
    case 1: target = st->last; break;
    case 2:
        if (!st->current)
            return IMGE_NOTHING_TO_DO;
        target = st->current->next;
        if (!target)
            return IMGE_OUT_OF_RANGE;
        break;
    default:
        if (!st->current)
            return IMGE_NOTHING_TO_DO;
        target = st->current->prev;
        if (!target)
            return IMGE_OUT_OF_RANGE;
        break;
    }
    if (!target)
        return IMGE_NOTHING_TO_DO;
    // Choosing the item that is already current changes nothing, so its undo step survives.
    if (target != st->current) {
        st->current = target;
        ImgUndoStack_Clear(s->document->undo);
        st->redrawMode = 2;
        redraw_all(ws_of(s));
    }
    return IMGE_OK;
}

ImgResult ImgTextSession_SelectFirst(ImgSession *s) { return select_item(s, 0); }
ImgResult ImgTextSession_SelectLast(ImgSession *s) { return select_item(s, 1); }
ImgResult ImgTextSession_SelectNext(ImgSession *s) { return select_item(s, 2); }
ImgResult ImgTextSession_SelectPrevious(ImgSession *s) { return select_item(s, 3); }

// The text pointer handed out is the item's own string: it is valid only until that item is
// changed, removed or reset, or the session closes. Without a current item its index is -1 and the
// fields describing it stay zero.
ImgResult ImgTextSession_GetInfo(ImgSession *s, void *out)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgTextInfo *info = (ImgTextInfo *)out;
    memset(info, 0, sizeof *info);
    info->width = st->view->width;
    info->height = st->view->height;
    info->current = -1;
    int n = 0;
    for (ImgTextItem *it = st->first; it; it = it->next, ++n)
        if (it == st->current)
            info->current = n;
    info->count = n;
    if (ImgTextItem *it = st->current) {
        info->display = it->box;
        info->text = it->text;
        info->colour = it->colour;
        info->pointSize = it->pointSize;
        info->picture = {it->x >> 15, it->y >> 15, (it->x >> 15) + it->bw, (it->y >> 15) + it->bh};
    }
    return IMGE_OK;
}

// Goes back one move only: the entries below the popped one are dropped, so a second call finds
// nothing until the item has been moved again.
ImgResult ImgTextSession_Undo(ImgSession *s)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->current)
        return IMGE_NOTHING_TO_DO;
    UndoEntry *e = (UndoEntry *)ImgUndoStack_Pop(s->document->undo);
    if (!e)
        return IMGE_NOTHING_TO_DO;
    st->current->x = e->x;
    st->current->y = e->y;
    ImgUndoStack_Clear(s->document->undo);
    compute_box(st->view, st->current);
    st->redrawMode = 2;
    redraw_all(ws_of(s));
    return IMGE_OK;
}

// Drops all texts and redraws the bare picture; the view keeps its zoom and position.
ImgResult ImgTextSession_Reset(ImgSession *s)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgWorkspace *ws = ws_of(s);
    free_all_items(ws, st);
    ImgUndoStack_Clear(s->document->undo);
    st->selected = st->scrolled = st->dragging = 0;
    st->redrawMode = 1;
    ImgRenderer_ClearDirty(ws->renderer);
    redraw_all(ws);
    return IMGE_OK;
}

ImgResult ImgTextSession_SetFitMode(ImgSession *s, uint32_t mode)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgResult rc = ImgView_Fit(st->view, mode);
    // A refused mode leaves view, boxes and display as they were.
    if (rc)
        return rc;
    compute_boxes(st);
    show(ws_of(s), st);
    return IMGE_OK;
}

static ImgResult ImgTextSession_SetZoom(ImgSession *s, int zoom)
{
    ImgTextSessionData *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (zoom == 0)
        return IMGE_BAD_ARGUMENT;
    ImgResult rc = ImgView_SetZoom(st->view, zoom);
    if (rc)
        return rc;
    compute_boxes(st);
    show(ws_of(s), st);
    return IMGE_OK;
}

// Any text in the list counts as a change, moved or not, since it would be blended into the
// picture on saving.
static ImgResult t_is_modified(ImgSession *s, int *modified)
{
    ImgTextSessionData *st = state_of(s);
    if (!modified)
        return IMGE_BAD_ARGUMENT;
    if (!st)
        return IMGE_NO_DOCUMENT;
    *modified = st->first != NULL;
    return IMGE_OK;
}

static ImgResult t_set_callbacks(ImgSession *s, const ImgDisplayCallbacks *c)
{
    ImgResult rc = ImgSession_SetDisplayCallbacks(s, c);
    // With a display already described and the session attached, the display handler runs again so
    // that the hook is in place and the texts are redrawn under the new callbacks.
    if (rc || !s->document->workspace->display.desc || !state_of(s))
        return rc;
    return ImgTextSession_OnDisplay(s, &s->document->workspace->display);
}

// Makes the session with its method table; it has no texts or state until attach runs. out is
// written only on success.
ImgResult ImgTextSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_TEXT, sizeof(ImgTextOps), 1, &s, &common);
    if (rc)
        return rc;
    // The table was requested with the size of ImgTextOps, so the text methods have room behind
    // the common ones and the cast is valid.
    ImgTextOps *ops = (ImgTextOps *)common;
    ops->common.reset = ImgTextSession_Reset;
    ops->common.control = ImgTextSession_Control;
    ops->common.getInfo = ImgTextSession_GetInfo;
    ops->common.setDisplayCallbacks = t_set_callbacks;
    ops->common.isModified = t_is_modified;
    ops->common.undo = ImgTextSession_Undo;
    ops->common.setFitMode = ImgTextSession_SetFitMode;
    ops->common.setZoom = ImgTextSession_SetZoom;
    ops->common.attach = ImgTextSession_Attach;
    ops->addText = ImgTextSession_AddText;
    ops->removeCurrent = ImgTextSession_RemoveCurrent;
    ops->selectFirst = ImgTextSession_SelectFirst;
    ops->selectLast = ImgTextSession_SelectLast;
    ops->selectNext = ImgTextSession_SelectNext;
    ops->selectPrevious = ImgTextSession_SelectPrevious;
    // The same function is reachable through the common table and the text table, so both paths
    // behave alike.
    ops->setFitMode = ImgTextSession_SetFitMode;
    ops->changeText = ImgTextSession_ChangeText;
    *out = s;
    return IMGE_OK;
}
