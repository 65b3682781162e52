/* The drawing session: lines, rectangles, circles, ellipses and free-hand strokes drawn with the
 * pen over the picture, kept in picture coordinates, shown through the vector canvas on the display and drawn
 * into the picture's rows when it is saved. The editor also saves the shown picture through this
 * session, since the viewing session writes nothing. One level of undo. */
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "gcanvas.h"
#include "gcontext.h"
#include "gmesh.h"
#include "imgsave.h"
#include "imgsessions.h"

namespace {

enum {
    TOOL_NONE = 0,
    TOOL_LINE = 1,
    TOOL_RECT = 2,
    TOOL_CIRCLE = 3,
    TOOL_ELLIPSE = 4,
    TOOL_POLYLINE = 5,
    TOOL_POLYGON = 6,
    TOOL_FREEHAND = 7,
    MAX_PEN_WIDTH = 20,
};

struct ImgDrawShape {
    int32_t type;
    int32_t penWidth;           /* picture pixels */
    uint32_t penColour;         /* 0x00BBGGRR */
    int32_t fillOn;
    uint32_t fillColour;
    ImgPoint a, b;              /* Q15 picture coordinates */
    ImgPoint *points;           /* free hand, polyline, polygon: the points (Q15 picture), pool memory */
    int32_t count, capacity;
    int32_t finished;           /* lines, boxes, free hand: a second point was given (else not drawn);
                                   polygon: closed (and filled) once the user ended it */
};

struct ImgDrawState {
    ImgPtrList *shapes;
    int32_t tool;
    int32_t penWidth;
    uint32_t penColour;
    int32_t fillOn;
    uint32_t fillColour;
    int32_t penExtra;           /* the pen's third word, kept for GetInfo */
    ImgDrawShape *current;             /* the shape being drawn (the list's last), or NULL */
    ImgPoint lastDisplay;       /* the last point added to a point list, in display pixels */
    ImgPoint cursor;            /* the drawing cursor, display pixels: pen actions act here */
    ImgRect infoRect;           /* display rectangle of the last shape, kept for GetInfo */
};

void install_cursor(ImgWorkspace *ws);

ImgDrawState *state_of(ImgSession *s)
{
    return s && s->document ? (ImgDrawState *)s->document->priv : NULL;
}

/* The canvas packs its formats with red and blue the other way round from the engine's buffers,
 * so the engine's colour word (red in the low byte) goes over as it stands. */
uint32_t canvas_colour(uint32_t c)
{
    return 0xFF000000u | (c & 0xFFFFFF);
}

/* Draws the shapes into a bitmap, within the clip rectangle of its pixels (none: all of it); the
 * matrix maps picture Q15 points to the bitmap's pixels (Q15), and scale turns picture pixels of
 * pen width into bitmap pixels. */
void draw_shapes(const GBitmapInfo *info, const GMatrix *m, int32_t scale, ImgDrawShape *const *list, int count,
                 const ImgRect *clip = NULL)
{
    GCanvas *canvas = GCanvas_Create(info);
    GContext *ctx = canvas ? GContext_Create(canvas) : NULL;
    if (!ctx) {
        GCanvas_Destroy(canvas);
        return;
    }
    GContext_SetMatrix(ctx, m);
    if (clip)
        GCanvas_SetClipRect(canvas, clip->left, clip->top, clip->right, clip->bottom);
    for (int i = 0; i < count; ++i) {
        const ImgDrawShape *sh = list[i];
        /* a line, box or stroke is drawn once it has its second point; polylines and polygons
           are drawn while they are made */
        if (!sh->finished && sh->type != TOOL_POLYLINE && sh->type != TOOL_POLYGON)
            continue;
        GLineStyle want = {};
        want.width = (int32_t)(((int64_t)sh->penWidth * scale) > 0x4000 ? (int64_t)sh->penWidth * scale : 0x4000);
        uint32_t pc = canvas_colour(sh->penColour);
        /* a line style's bytes are red, green, blue (the fill takes the word as it stands) */
        want.colour[0] = (uint8_t)pc;
        want.colour[1] = (uint8_t)(pc >> 8);
        want.colour[2] = (uint8_t)(pc >> 16);
        want.colour[3] = 255;
        want.join = GJOIN_MITER;
        want.miter = 4 << 15;
        GLineStyle *line = GCanvas_NewLineStyle(&want);
        /* a polygon encloses an area only once it is closed */
        const bool fillable = sh->type == TOOL_RECT || sh->type == TOOL_CIRCLE || sh->type == TOOL_ELLIPSE ||
                              (sh->type == TOOL_POLYGON && sh->finished);
        GFillRecord *fill = sh->fillOn && fillable ? GCanvas_NewSolidFill(canvas_colour(sh->fillColour)) : NULL;
        GCanvas_BeginShape(canvas, 1, 1, NULL);
        GCanvas_SetFillStyle(canvas, fill);
        GCanvas_SetLineStyle(canvas, line);
        int32_t x0 = sh->a.x, y0 = sh->a.y, x1 = sh->b.x, y1 = sh->b.y;
        int32_t dx = x1 - x0, dy = y1 - y0;
        switch (sh->type) {
        case TOOL_LINE:
            GContext_MoveTo(ctx, x0, y0);
            GContext_LineTo(ctx, x1, y1);
            break;
        case TOOL_RECT:
            GContext_RoundRect(ctx, x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0, 0, 0);
            break;
        case TOOL_CIRCLE: {
            int32_t r = (abs(dx) < abs(dy) ? abs(dx) : abs(dy)) / 2;
            GContext_Circle(ctx, x0 + (dx < 0 ? -r : r), y0 + (dy < 0 ? -r : r), r);
            break;
        }
        case TOOL_ELLIPSE:
            GContext_Ellipse(ctx, x0 + dx / 2, y0 + dy / 2, abs(dx / 2), abs(dy / 2));
            break;
        case TOOL_POLYLINE:
        case TOOL_FREEHAND:
            /* an open polygon: the canvas leaves its closing side unstroked */
            GContext_Polygon(ctx, (const GContextPoint *)sh->points, sh->count, 0);
            break;
        case TOOL_POLYGON:
            GContext_Polygon(ctx, (const GContextPoint *)sh->points, sh->count, sh->finished);
            break;
        default:
            break;
        }
        GCanvas_EndShape(canvas);
        GCanvas_FreeStyle(fill);
        GLineStyle_Free(line);
    }
    GContext_Destroy(ctx);
    GCanvas_Destroy(canvas);
}

/* the shapes over the shown picture: picture Q15 to the bottom-up display buffer */
void ImgDraw_DrawOverlay(ImgPixelBuffer *t, const ImgRect *area, uint32_t, void *user)
{
    ImgSession *s = (ImgSession *)user;
    ImgDrawState *st = state_of(s);
    int32_t fmt = ImgPixelFormat_CanvasCode(t->format);
    if (!st || !fmt)
        return;
    int n = ImgPtrList_Count(st->shapes);
    ImgDrawShape **list = (ImgDrawShape **)malloc(sizeof(ImgDrawShape *) * (size_t)(n + 1));
    if (!list)
        return;
    for (int i = 0; i < n; ++i)
        list[i] = (ImgDrawShape *)ImgPtrList_At(st->shapes, i);
    ImgView *v = s->document->workspace->view;
    GBitmapInfo info = {0, 0, t->width, t->height, fmt, ImgPixel_RowBytes(t->width, t->format), t->pixels};
    /* display x = dest.left + (px - source.left) * zoom; buffer row = height - display y */
    GMatrix m;
    m.a = v->zoomX;
    m.b = 0;
    m.c = 0;
    m.d = -v->zoomY;
    /* only the area just drawn gets the shapes: the rest of the buffer may hold them already (a
       scroll's moved part), and drawn twice their soft edges would darken. A buffer of the area
       alone starts at its corner. */
    const ImgWorkspace *ws = s->document->workspace;
    const bool whole = t->width == ws->display.width && t->height == ws->display.height;
    const int32_t ox = whole || !area ? 0 : area->left, oy = whole || !area ? 0 : area->top;
    const int32_t bottom = oy + t->height;     /* the display row below the buffer's first row */
    m.tx = (int32_t)((int64_t)(v->dest.left - ox) * 32768 - ((int64_t)v->source.left * v->zoomX >> 15));
    m.ty = (int32_t)((int64_t)(bottom - v->dest.top) * 32768 + ((int64_t)v->source.top * v->zoomY >> 15));
    ImgRect clip = {0, 0, t->width, t->height};
    if (area && whole)
        clip = {area->left, t->height - area->bottom, area->right, t->height - area->top};
    if (n)
        draw_shapes(&info, &m, v->zoomX, list, n, &clip);
    free(list);
    /* the host's cursor goes over the shapes, marked as drawing while a shape follows it */
    ImgRenderer_DrawCursor(s->document->workspace->renderer, &st->cursor, st->current ? 1 : 2);
}

bool finish_shape(ImgSession *s, ImgDrawState *st);

struct SaveContext {
    ImgDrawState *state;
};

int ImgDraw_SaveRows(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int, int, int firstRow,
                     int, void *, void *, void *)
{
    ImgDrawState *st = (ImgDrawState *)arg;
    if (!rows)
        return IMGE_BAD_ARGUMENT;
    int n = ImgPtrList_Count(st->shapes);
    if (n <= 0)
        return 0;
    GBitmapInfo info = {0, 0, width, rowCount, bits == 8 ? GFORMAT_GREY8 : GFORMAT_BGR24, stride, rows};
    GMatrix m;
    GMatrix_Init(&m);
    m.ty = -firstRow * 32768;
    draw_shapes(&info, &m, 0x8000, (ImgDrawShape *const *)st->shapes->items, n);
    return 0;
}

ImgResult redraw(ImgWorkspace *ws)
{
    return ImgSessionDisplay_Refresh(ws);
}

ImgResult ImgDraw_Save(ImgSession *s, int, int)
{
    ImgDrawState *st = state_of(s);
    finish_shape(s, st);
    ImgResult rc = ImgSessionDisplay_SaveFiltered(s, ImgDraw_SaveRows, st);
    if (!rc)
        ImgPtrList_Clear(st->shapes);   /* the file holds them now */
    return rc;
}

void ImgDraw_FreeShape(ImgPool *pool, void *shape)
{
    if (shape)
        ImgPool_Free(pool, ((ImgDrawShape *)shape)->points);
    ImgPool_Free(pool, shape);
}

/* within one pixel of the last point added */
bool near_last(const ImgDrawState *st, ImgPoint display)
{
    return abs(display.x - st->lastDisplay.x) <= 1 && abs(display.y - st->lastDisplay.y) <= 1;
}

/* Appends a display point, in picture coordinates, to a shape's point list; a failure leaves the
 * list as it was. */
ImgResult ImgDraw_AddPoint(ImgPool *pool, ImgView *view, ImgDrawState *st, ImgDrawShape *sh, ImgPoint display)
{
    if (sh->count == sh->capacity) {
        /* room doubles, so a long stroke is not copied once per point */
        const int32_t capacity = sh->capacity ? sh->capacity * 2 : 64;
        if (capacity > 0x100000)
            return IMGE_NO_MEMORY;
        ImgPoint *grown = (ImgPoint *)ImgPool_Realloc(pool, sh->points, (int32_t)sizeof(ImgPoint) * capacity);
        if (!grown)
            return IMGE_NO_MEMORY;
        sh->points = grown;
        sh->capacity = capacity;
    }
    ImgPoint p = display;
    ImgView_DisplayToImageFixed(view, &p);
    sh->points[sh->count++] = p;
    st->lastDisplay = display;
    return IMGE_OK;
}

void free_mark(ImgPool *pool, void *mark)
{
    ImgPool_Free(pool, mark);
}

ImgResult ImgDraw_OnClose(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    ImgDrawState *st = (ImgDrawState *)doc->priv;
    if (ws) {
        ImgSessionDisplay_DetachPool(ws, IMG_DRAW_RESERVE);
        ImgRenderer_Reset(ws->renderer);
        ImgRenderer_SetAfterDrawHook(ws->renderer, NULL, NULL);
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        if (st) {
            st->current = NULL;
            ImgPtrList_Destroy(st->shapes);
        }
        ImgPool_Free(ws->pool, st);
    }
    doc->priv = NULL;
    return IMGE_OK;
}

ImgResult ImgDraw_OnDisplay(ImgSession *s, ImgDisplayPart *part)
{
    ImgWorkspace *ws = s->document->workspace;
    ImgResult rc = ImgSessionDisplay_OnDisplay(s, part);
    ImgRenderer_SetAfterDrawHook(ws->renderer, ImgDraw_DrawOverlay, s);
    install_cursor(ws);
    /* the cursor starts in the middle of the shown picture */
    ImgDrawState *st = state_of(s);
    ImgRect d;
    if (st && ImgView_GetDestRect(ws->view, &d) == IMGE_OK)
        st->cursor = {(d.left + d.right) / 2, (d.top + d.bottom) / 2};
    return rc ? rc : redraw(ws);
}

void keep_nothing(void *) {}

/* A scroll ends the shape being drawn and moves the picture; the renderer moves its clean copy of
 * the picture, so the shapes are drawn again over the moved screen. */
ImgResult ImgDraw_Scroll(ImgSession *s, int dx, int dy)
{
    ImgDrawState *st = state_of(s);
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (!st || !ws)
        return IMGE_NO_DOCUMENT;
    finish_shape(s, st);
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    ImgResult rc = ImgSessionDisplay_Pan(ws, dx, dy);
    if (ImgPtrList_Count(st->shapes) > 0)
        redraw(ws);
    return rc;
}

/* Under memory pressure the renderer gives up what the allocation's level allows (an allocation
 * the engine needs takes the display frame too); once no frame is left the overlay hook is put
 * back so the shapes are drawn over whatever the renderer shows next. */
void ImgDraw_OnLowMemory(int level, void *arg)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace((ImgSession *)arg);
    if (!ws || !ImgRenderer_HasBuffer(ws->renderer))
        return;
    ImgRenderer_ReleaseByLevel(ws->renderer, level);
    if (!ImgRenderer_HasBuffer(ws->renderer))
        ImgRenderer_SetAfterDrawHook(ws->renderer, ImgDraw_DrawOverlay, arg);
}

ImgResult ImgDraw_Attach(ImgSession *s)
{
    ImgDrawState *st = (ImgDrawState *)ImgSessionDisplay_AttachEditing(
            s, sizeof(ImgDrawState), free_mark, ImgDraw_Save, ImgDraw_OnClose, ImgDraw_OnDisplay, IMG_DRAW_RESERVE);
    if (!st)
        return IMGE_NO_MEMORY;
    ImgWorkspace *ws = s->document->workspace;
    ImgPool_SetLowMemoryHandler(ws->pool, ImgDraw_OnLowMemory, keep_nothing, s);
    if (ImgPtrList_Create(10, 10, ImgDraw_FreeShape, &st->shapes, ws->pool) != 0)
        return IMGE_NO_MEMORY;
    st->penWidth = 1;
    s->document->scrollHook = ImgDraw_Scroll;
    return IMGE_OK;
}

/* one undo mark per shape: the stack holds one, so Undo takes back the last shape only */
void ImgDraw_PushMark(ImgSession *s)
{
    ImgPool *pool = s->document->workspace->pool;
    void *mark = ImgPool_Alloc(pool, 4, 0);
    if (mark && ImgUndoStack_Push(s->document->undo, mark) != 0)
        ImgPool_Free(pool, mark);
}

/* The host's cursor callback also draws the cursor: the renderer calls it after each drawing. */
void install_cursor(ImgWorkspace *ws)
{
    ImgRenderer_SetCursorFunction(ws->renderer, (ImgCursorFn)ws->cursorCallback,
                                  ws->display.desc ? ws->display.desc->user : NULL);
}

/* The host's cursor size through its cursor callback; 0 when it gives none. */
int cursor_size(ImgWorkspace *ws, int32_t size[2])
{
    size[0] = size[1] = 0;
    if (!ws->cursorCallback)
        return 0;
    ImgDrawCursorFn ask = (ImgDrawCursorFn)ws->cursorCallback;
    ask(size, 2, 0, ws->display.desc ? ws->display.desc->user : NULL);
    return size[0] != 0 && size[1] != 0;
}

/* A picture point (Q15) on the display, in whole display pixels. */
ImgPoint to_display(const ImgView *v, ImgPoint p)
{
    int64_t x = (int64_t)(p.x - v->source.left) * v->zoomX >> 15, y = (int64_t)(p.y - v->source.top) * v->zoomY >> 15;
    return {v->dest.left + (int32_t)(x >> 15), v->dest.top + (int32_t)(y >> 15)};
}

/* The display rectangle a shape covers with its pen, and the host's cursor beside it. */
ImgRect ImgDraw_ShapeRect(ImgWorkspace *ws, const ImgDrawShape *sh)
{
    const ImgView *v = ws->view;
    ImgPoint lo = sh->a, hi = sh->a;
    auto grow = [&](ImgPoint p) {
        lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y};
        hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y};
    };
    if (sh->points) {
        lo = hi = sh->points[0];
        for (int32_t i = 1; i < sh->count; ++i)
            grow(sh->points[i]);
    } else {
        grow(sh->b);
    }
    int zoom = 1000;
    ImgView_GetZoom(v, &zoom, NULL);
    int32_t pen = (int32_t)(((int64_t)sh->penWidth * zoom + 500) / 1000);
    int32_t size[2];
    cursor_size(ws, size);
    int32_t mx = pen / 2 + 2 + size[0], my = pen / 2 + 2 + size[1];
    ImgPoint a = to_display(v, lo), b = to_display(v, hi);
    ImgRect r = {a.x - mx, a.y - my, b.x + mx, b.y + my};
    if (r.left < 0)
        r.left = 0;
    if (r.top < 0)
        r.top = 0;
    return r;
}

/* Starts a shape of the current tool at a display point: it joins the list at once with its undo
 * mark, so Undo while it is drawn takes it back whole. */
ImgResult ImgDraw_NewShape(ImgSession *s, ImgDrawState *st, ImgPoint display)
{
    ImgWorkspace *ws = s->document->workspace;
    ImgDrawShape *sh = (ImgDrawShape *)ImgPool_Alloc(ws->pool, sizeof(ImgDrawShape), 0);
    if (!sh)
        return IMGE_NO_MEMORY;
    ImgPoint p = display;
    ImgView_DisplayToImageFixed(ws->view, &p);
    *sh = {st->tool, st->penWidth, st->penColour, st->fillOn, st->fillColour, p, p, NULL, 0, 0, 0};
    ImgResult rc = IMGE_OK;
    if (st->tool >= TOOL_POLYLINE)
        rc = ImgDraw_AddPoint(ws->pool, ws->view, st, sh, display);
    if (!rc && ImgPtrList_Append(st->shapes, sh) != 0)
        rc = IMGE_NO_MEMORY;
    if (rc) {
        ImgDraw_FreeShape(ws->pool, sh);
        return rc;
    }
    ImgDraw_PushMark(s);
    st->current = sh;
    st->lastDisplay = display;
    return IMGE_OK;
}

/* The cursor reached a display point while a shape is drawn: a line or box takes it as its
 * second point, a free-hand stroke appends it (a point within a pixel of the last one moves a
 * pixel right, so every piece has a length and a tap leaves a dot). */
ImgResult follow_cursor(ImgSession *s, ImgDrawState *st)
{
    ImgDrawShape *sh = st->current;
    if (!sh)
        return IMGE_OK;
    ImgWorkspace *ws = s->document->workspace;
    ImgPoint display = st->cursor;
    if (sh->type == TOOL_FREEHAND) {
        if (near_last(st, display))
            display.x = st->lastDisplay.x + 1;
        ImgResult rc = ImgDraw_AddPoint(ws->pool, ws->view, st, sh, display);
        if (rc)
            return rc;
        sh->finished = 1;
    } else if (sh->type <= TOOL_ELLIPSE) {
        ImgPoint p = display;
        ImgView_DisplayToImageFixed(ws->view, &p);
        sh->b = p;
        sh->finished = 1;
    }
    return IMGE_OK;
}

/* The pen acts at the cursor. Idle, start begins a shape. While drawing: a line or box takes the
 * cursor as its second point and ends, a stroke ends with it as its last point; a polyline or
 * polygon gains a corner there and ends when the cursor is within a pixel of its last corner.
 * close ends a polyline or polygon as it stands (a pen, fill or tool change, a save, a zoom). */
ImgResult ImgDraw_PenAction(ImgSession *s, ImgDrawState *st, int start, int close)
{
    if (st->tool == TOOL_NONE)
        return IMGE_OK;
    ImgWorkspace *ws = s->document->workspace;
    ImgDrawShape *sh = st->current;
    if (!sh) {
        ImgResult rc = start ? ImgDraw_NewShape(s, st, st->cursor) : IMGE_OK;
        return rc ? rc : redraw(ws);
    }
    ImgResult rc = IMGE_OK;
    if (sh->type <= TOOL_ELLIPSE) {
        /* the cursor becomes the second point; a shape that never moved stays undrawn */
        if (!close) {
            ImgPoint p = st->cursor;
            ImgView_DisplayToImageFixed(ws->view, &p);
            sh->b = p;
        }
        st->current = NULL;
    } else if (close) {
        sh->finished = 1;
        st->current = NULL;
    } else if (sh->type == TOOL_FREEHAND) {
        rc = follow_cursor(s, st);
        st->current = NULL;
    } else if (near_last(st, st->cursor)) {
        sh->finished = 1;   /* the repeated corner ends the shape */
        st->current = NULL;
    } else {
        rc = ImgDraw_AddPoint(ws->pool, ws->view, st, sh, st->cursor);
    }
    if (!st->current)
        st->infoRect = ImgDraw_ShapeRect(ws, sh);
    ImgResult shown = redraw(ws);
    return rc ? rc : shown;
}

/* Ends the shape being drawn as it stands; answers whether there was one. */
bool finish_shape(ImgSession *s, ImgDrawState *st)
{
    if (!st->current)
        return false;
    ImgDraw_PenAction(s, st, 1, 1);
    return true;
}

/* Moves the drawing cursor. Without a shape being drawn and with a cursor the host draws, it
 * may leave the display; otherwise it stays on it. A shape being drawn follows it. */
ImgResult ImgDraw_MoveCursor(ImgSession *s, ImgDrawState *st, int dx, int dy)
{
    ImgWorkspace *ws = s->document->workspace;
    int32_t size[2];
    if (!st->current && cursor_size(ws, size)) {
        /* only the host's cursor moves: its old and new places are shown again */
        ImgRenderer *r = ws->renderer;
        ImgRenderer_ClearDirty(r);
        ImgRect old = {st->cursor.x - size[0], st->cursor.y - size[1], st->cursor.x + size[0],
                       st->cursor.y + size[1]};
        st->cursor.x += dx;
        st->cursor.y += dy;
        ImgRect now = {st->cursor.x - size[0], st->cursor.y - size[1], st->cursor.x + size[0],
                       st->cursor.y + size[1]};
        ImgRenderer_Invalidate(r, &old);
        ImgRenderer_Invalidate(r, &now);
        ImgResult rc = ImgRenderer_Refresh(r, IMG_REFRESH_FROM_A);
        /* the renderer draws only over the picture: beside it the host is told and shown the
           background it has there */
        ImgRect d, cut;
        if (!rc && ImgRenderer_HasBuffer(r) && ImgView_GetDestRect(ws->view, &d) == IMGE_OK) {
            ImgRenderer_DrawCursor(r, &st->cursor, 2);
            for (const ImgRect *place : {&old, &now})
                if (!ImgRect_Intersect(&cut, &d, place))
                    ImgRenderer_Update(r, place);
        }
        return rc;
    }
    st->cursor.x += dx;
    st->cursor.y += dy;
    if (st->current || !cursor_size(ws, size)) {
        int32_t w = ws->display.width, h = ws->display.height;
        st->cursor.x = st->cursor.x < 0 ? 0 : st->cursor.x > w ? w : st->cursor.x;
        st->cursor.y = st->cursor.y < 0 ? 0 : st->cursor.y > h ? h : st->cursor.y;
    }
    if (!st->current || (st->current->type != TOOL_FREEHAND && st->current->type > TOOL_ELLIPSE))
        return IMGE_OK;
    ImgResult rc = follow_cursor(s, st);
    ImgResult shown = redraw(ws);
    return rc ? rc : shown;
}

ImgResult ImgDraw_Control(ImgSession *s, uint32_t type, int *point)
{
    ImgDrawState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    const int step = ws->settings && ws->settings->keyStep > 0 ? ws->settings->keyStep : 1;
    switch (type) {
    case IMG_KEY_UP: case IMG_KEY_UP_HELD: ImgDraw_MoveCursor(s, st, 0, -step); return IMGE_OK;
    case IMG_KEY_DOWN: case IMG_KEY_DOWN_HELD: ImgDraw_MoveCursor(s, st, 0, step); return IMGE_OK;
    case IMG_KEY_LEFT: case IMG_KEY_LEFT_HELD: ImgDraw_MoveCursor(s, st, -step, 0); return IMGE_OK;
    case IMG_KEY_RIGHT: case IMG_KEY_RIGHT_HELD: ImgDraw_MoveCursor(s, st, step, 0); return IMGE_OK;
    case IMG_KEY_SELECT: ImgDraw_PenAction(s, st, 1, 0); return IMGE_OK;
    case IMG_ZOOM_IN: case IMG_ZOOM_OUT: {
        finish_shape(s, st);
        if (ImgView_ZoomStep(ws->view, type == IMG_ZOOM_IN) == IMGE_OK)
            redraw(ws);
        return IMGE_OK;
    }
    case IMG_SCROLL_UP: case IMG_SCROLL_DOWN: case IMG_SCROLL_LEFT: case IMG_SCROLL_RIGHT:
        ImgDraw_Scroll(s, type == IMG_SCROLL_LEFT ? -step : type == IMG_SCROLL_RIGHT ? step : 0, type == IMG_SCROLL_UP ? -step : type == IMG_SCROLL_DOWN ? step : 0);
        return IMGE_OK;
    case IMG_PEN_RELEASED: case IMG_PEN_PRESSED: case IMG_PEN_MOVED: case IMG_PAN_RELEASED: case IMG_PAN_PRESSED: case IMG_PAN_MOVED:
        break;
    default:
        return IMGE_BAD_ARGUMENT;
    }
    if (!point)
        return IMGE_BAD_ARGUMENT;
    const ImgPoint at = {point[0], point[1]};
    switch (type) {
    case IMG_PEN_PRESSED: {
        /* a press beside the shown picture is not a pen action */
        ImgRect d;
        if (ImgView_GetDestRect(ws->view, &d) != IMGE_OK || !ImgRect_ContainsClosed(&d, at.x, at.y))
            return IMGE_OK;
        ImgDraw_MoveCursor(s, st, at.x - st->cursor.x, at.y - st->cursor.y);
        doc->penState = IMG_PEN_PRESSED;
        if (st->tool == TOOL_POLYLINE || st->tool == TOOL_POLYGON || !st->current)
            ImgDraw_PenAction(s, st, 1, 0);
        break;
    }
    case IMG_PEN_MOVED: case IMG_PEN_RELEASED:
        if (doc->penState != IMG_PEN_PRESSED)
            return IMGE_OK;
        ImgDraw_MoveCursor(s, st, at.x - st->cursor.x, at.y - st->cursor.y);
        if (type == IMG_PEN_RELEASED) {
            doc->penState = IMG_PEN_RELEASED;
            /* a polyline or polygon goes on from press to press; the others end here */
            if (st->tool != TOOL_POLYLINE && st->tool != TOOL_POLYGON)
                ImgDraw_PenAction(s, st, 0, 0);
        }
        break;
    case IMG_PAN_PRESSED:
        doc->penState = IMG_PAN_PRESSED;
        break;
    case IMG_PAN_MOVED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        ImgDraw_Scroll(s, doc->penX - at.x, doc->penY - at.y);
        break;
    case IMG_PAN_RELEASED:
        if (doc->penState != IMG_PAN_PRESSED)
            return IMGE_OK;
        doc->penState = IMG_PAN_RELEASED;
        break;
    }
    doc->penX = at.x;
    doc->penY = at.y;
    return IMGE_OK;
}

ImgResult ImgDraw_Undo(ImgSession *s)
{
    ImgDrawState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!ImgUndoStack_Pop(s->document->undo))
        return IMGE_NO_DOCUMENT;    /* nothing to undo */
    ImgUndoStack_Clear(s->document->undo);
    st->current = NULL;   /* a shape being drawn is the last one */
    ImgPtrList_RemoveLast(st->shapes);
    return redraw(s->document->workspace);
}

ImgResult ImgDraw_Reset(ImgSession *s)
{
    ImgDrawState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    st->current = NULL;
    st->tool = TOOL_NONE;
    ImgPtrList_Clear(st->shapes);
    ImgUndoStack_Clear(s->document->undo);
    return redraw(s->document->workspace);
}

ImgResult ImgDraw_SetPen(ImgSession *s, int pen[3])
{
    if (!pen)
        return IMGE_BAD_ARGUMENT;
    ImgDrawState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    /* a new pen ends the shape being drawn, which keeps the pen it was drawn with */
    finish_shape(s, st);
    /* a width of 0 stays: such a pen still draws the thinnest line the canvas makes */
    st->penWidth = pen[0] > MAX_PEN_WIDTH ? MAX_PEN_WIDTH : pen[0] < 0 ? 1 : pen[0];
    st->penColour = (uint32_t)pen[1] & 0xFFFFFF;
    st->penExtra = pen[2];
    return IMGE_OK;
}

ImgResult ImgDraw_SetFill(ImgSession *s, int fill[2])
{
    if (!fill)
        return IMGE_BAD_ARGUMENT;
    ImgDrawState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    finish_shape(s, st);
    st->fillColour = (uint32_t)fill[0] & 0xFFFFFF;
    st->fillOn = fill[1] != 0;
    return IMGE_OK;
}

ImgResult ImgDraw_SelectTool(ImgSession *s, uint32_t tool)
{
    ImgDrawState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (tool > TOOL_FREEHAND)
        return IMGE_BAD_ARGUMENT;
    /* choosing a tool, even the same one, ends the shape being drawn */
    finish_shape(s, st);
    st->tool = (int32_t)tool;
    return IMGE_OK;
}

ImgResult ImgDraw_GetInfo(ImgSession *s, void *out)
{
    ImgDrawState *st = state_of(s);
    if (!st || !out)
        return IMGE_NO_DOCUMENT;
    ImgWorkspace *ws = s->document->workspace;
    ImgDrawInfo *info = (ImgDrawInfo *)out;
    *info = {};
    ImgView_GetPictureSize(ws->view, &info->pictureWidth, &info->pictureHeight);
    info->tool = st->tool;
    info->penWidth = st->penWidth;
    info->penColour = st->penColour;
    info->penExtra = st->penExtra;
    info->fillColour = 0xFF000000u | st->fillColour;
    info->fillOn = st->fillOn;
    if (st->tool == TOOL_NONE)
        return IMGE_OK;
    if (st->current)
        st->infoRect = ImgDraw_ShapeRect(ws, st->current);
    ImgRect d = st->infoRect;
    auto limit = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    d = {limit(d.left, ws->display.width), limit(d.top, ws->display.height), limit(d.right, ws->display.width),
         limit(d.bottom, ws->display.height)};
    info->display = d;
    ImgRect p = {};
    ImgView_DisplayRectToImage(ws->view, &d, &p);
    auto whole = [](int32_t v) { return v < 0 ? -((-v + 0x4000) >> 15) : (v + 0x4000) >> 15; };
    info->picture = {whole(p.left), whole(p.top), whole(p.right), whole(p.bottom)};
    return IMGE_OK;
}

/* A zoom, a fit or a scroll ends the shape being drawn before the view changes. */
ImgResult ImgDraw_SetFitMode(ImgSession *s, uint32_t mode)
{
    if (ImgDrawState *st = state_of(s))
        finish_shape(s, st);
    return ImgSessionDisplay_SetFitMode(s, mode);
}

ImgResult ImgDraw_SetZoom(ImgSession *s, int zoom)
{
    if (ImgDrawState *st = state_of(s))
        finish_shape(s, st);
    return ImgSessionDisplay_SetZoom(s, zoom);
}

ImgResult d_scroll_to(ImgSession *s, ImgPoint *p, int pictureUnits)
{
    if (ImgDrawState *st = state_of(s))
        finish_shape(s, st);
    return ImgSession_ScrollTo(s, p, pictureUnits);
}

} // namespace

/* The session's own slots over the common ones the factory filled in. */
static void ImgDraw_InitOps(ImgDrawOps *ops)
{
    ops->common.reset = ImgDraw_Reset;
    ops->common.control = ImgDraw_Control;
    ops->common.undo = ImgDraw_Undo;
    ops->common.attach = ImgDraw_Attach;
    ops->common.getInfo = ImgDraw_GetInfo;
    ops->common.setFitMode = ImgDraw_SetFitMode;
    ops->common.setZoom = ImgDraw_SetZoom;
    ops->common.scrollTo = d_scroll_to;
    ops->setPen = ImgDraw_SetPen;
    ops->setFill = ImgDraw_SetFill;
    ops->selectTool = ImgDraw_SelectTool;
}

ImgResult ImgDraw_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx || !out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_DRAW, sizeof(ImgDrawOps), 1, &s, &common);
    if (rc)
        return rc;
    ImgDraw_InitOps((ImgDrawOps *)common);
    *out = s;
    return IMGE_OK;
}

ImgResult ImgDraw_SetCursorWord(ImgSession *s, intptr_t word)
{
    if (!word || !s || !s->document || !s->document->workspace)
        return IMGE_BAD_ARGUMENT;
    s->document->workspace->cursorWord = word;
    return IMGE_OK;
}

ImgResult ImgDraw_SetCursorCallback(ImgSession *s, ImgDrawCursorFn callback)
{
    if (!callback || !s || !s->document || !s->document->workspace)
        return IMGE_BAD_ARGUMENT;
    s->document->workspace->cursorCallback = (void *)callback;
    install_cursor(s->document->workspace);
    return IMGE_OK;
}
