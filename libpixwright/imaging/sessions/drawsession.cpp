/* The drawing session: lines, rectangles, circles, ellipses and free-hand strokes drawn with the
 * pen over the picture, kept in picture coordinates, shown through the vector canvas on the display and drawn
 * into the picture's rows when it is saved. The editor also saves the shown picture through this
 * session, since the viewing session writes nothing. One level of undo. */
#include <stdlib.h>
#include <string.h>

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

struct Shape {
    int32_t type;
    int32_t penWidth;           /* picture pixels */
    uint32_t penColour;         /* 0x00BBGGRR */
    int32_t fillOn;
    uint32_t fillColour;
    ImgPoint a, b;              /* Q15 picture coordinates */
    ImgPoint *points;           /* free hand, polyline, polygon: the points (Q15 picture), pool memory */
    int32_t count, capacity;
    int32_t finished;           /* polygon: closed (and filled) once the user ended it */
};

struct State {
    ImgPtrList *shapes;
    int32_t tool;
    int32_t penWidth;
    uint32_t penColour;
    int32_t fillOn;
    uint32_t fillColour;
    Shape drag;                 /* the shape being drawn while the pen is down */
    int32_t dragging;
    ImgPoint lastDisplay;       /* the last point added to a point list, in display pixels */
    Shape *poly;                /* the polyline or polygon being drawn (the list's last shape), or NULL */
};

State *state_of(ImgSession *s)
{
    return s && s->document ? (State *)s->document->priv : NULL;
}

/* The canvas packs its formats with red and blue the other way round from the engine's buffers,
 * so the engine's colour word (red in the low byte) goes over as it stands. */
uint32_t canvas_colour(uint32_t c)
{
    return 0xFF000000u | (c & 0xFFFFFF);
}

/* Draws the shapes into a bitmap; the matrix maps picture Q15 points to the bitmap's pixels
 * (Q15), and scale turns picture pixels of pen width into bitmap pixels. */
void draw_shapes(const GBitmapInfo *info, const GMatrix *m, int32_t scale, Shape *const *list, int count)
{
    GCanvas *canvas = GCanvas_Create(info);
    GContext *ctx = canvas ? GContext_Create(canvas) : NULL;
    if (!ctx) {
        GCanvas_Destroy(canvas);
        return;
    }
    GContext_SetMatrix(ctx, m);
    for (int i = 0; i < count; ++i) {
        const Shape *sh = list[i];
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
void after_draw(ImgPixelBuffer *t, const ImgRect *, uint32_t, void *user)
{
    ImgSession *s = (ImgSession *)user;
    State *st = state_of(s);
    int32_t fmt = ImgPixelFormat_CanvasCode(t->format);
    if (!st || !fmt)
        return;
    int n = ImgPtrList_Count(st->shapes);
    Shape **list = (Shape **)malloc(sizeof(Shape *) * (size_t)(n + 1));
    if (!list)
        return;
    for (int i = 0; i < n; ++i)
        list[i] = (Shape *)ImgPtrList_At(st->shapes, i);
    if (st->dragging)
        list[n++] = &st->drag;
    ImgView *v = s->document->workspace->view;
    GBitmapInfo info = {0, 0, t->width, t->height, fmt, ImgPixel_RowBytes(t->width, t->format), t->pixels};
    /* display x = dest.left + (px - source.left) * zoom; buffer row = height - display y */
    GMatrix m;
    m.a = v->zoomX;
    m.b = 0;
    m.c = 0;
    m.d = -v->zoomY;
    m.tx = (int32_t)((int64_t)v->dest.left * 32768 - ((int64_t)v->source.left * v->zoomX >> 15));
    m.ty = (int32_t)((int64_t)(t->height - v->dest.top) * 32768 + ((int64_t)v->source.top * v->zoomY >> 15));
    if (n)
        draw_shapes(&info, &m, v->zoomX, list, n);
    free(list);
}

/* Ends the polyline or polygon being drawn: a polygon is closed, and filled when the fill is on.
 * Answers whether one was being drawn. */
bool end_poly(State *st)
{
    if (!st->poly)
        return false;
    st->poly->finished = 1;
    st->poly = NULL;
    return true;
}

struct SaveContext {
    State *state;
};

int save_rows(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int, int, int firstRow, int,
              void *, void *, void *)
{
    State *st = (State *)arg;
    if (!rows)
        return IMGE_BAD_ARGUMENT;
    int n = ImgPtrList_Count(st->shapes);
    if (n <= 0)
        return 0;
    GBitmapInfo info = {0, 0, width, rowCount, bits == 8 ? GFORMAT_GREY8 : GFORMAT_BGR24, stride, rows};
    GMatrix m;
    GMatrix_Init(&m);
    m.ty = -firstRow * 32768;
    draw_shapes(&info, &m, 0x8000, (Shape *const *)st->shapes->items, n);
    return 0;
}

ImgResult redraw(ImgWorkspace *ws)
{
    return ImgSessionDisplay_Refresh(ws);
}

ImgResult on_save(ImgSession *s, int, int)
{
    State *st = state_of(s);
    end_poly(st);
    ImgResult rc = ImgSessionDisplay_SaveFiltered(s, save_rows, st);
    if (!rc)
        ImgPtrList_Clear(st->shapes);   /* the file holds them now */
    return rc;
}

void free_shape(ImgPool *pool, void *shape)
{
    if (shape)
        ImgPool_Free(pool, ((Shape *)shape)->points);
    ImgPool_Free(pool, shape);
}

/* Drops the shape being drawn (its points are its own until it joins the list). */
void drop_drag(ImgPool *pool, State *st)
{
    if (st->dragging)
        ImgPool_Free(pool, st->drag.points);
    st->drag.points = NULL;
    st->drag.count = st->drag.capacity = 0;
    st->dragging = 0;
}

/* within one pixel of the last point added */
bool near_last(const State *st, ImgPoint display)
{
    return abs(display.x - st->lastDisplay.x) <= 1 && abs(display.y - st->lastDisplay.y) <= 1;
}

/* Appends a display point, in picture coordinates, to a shape's point list; a failure leaves the
 * list as it was. */
ImgResult append_point(ImgPool *pool, ImgView *view, State *st, Shape *sh, ImgPoint display)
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

/* Appends a display point to the free-hand stroke being drawn. A point within one pixel of the
 * last one is moved a pixel to the right, so every segment has a length and a press and release
 * at one place still leave a dot. */
ImgResult add_freehand_point(ImgPool *pool, ImgView *view, State *st, ImgPoint display)
{
    if (st->drag.count > 0 && near_last(st, display))
        display.x = st->lastDisplay.x + 1;
    return append_point(pool, view, st, &st->drag, display);
}


void free_mark(ImgPool *pool, void *mark)
{
    ImgPool_Free(pool, mark);
}

ImgResult on_close(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    State *st = (State *)doc->priv;
    if (ws) {
        ImgRenderer_Reset(ws->renderer);
        ImgRenderer_SetAfterDrawHook(ws->renderer, NULL, NULL);
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        if (st) {
            drop_drag(ws->pool, st);
            st->poly = NULL;
            ImgPtrList_Destroy(st->shapes);
        }
        ImgPool_Free(ws->pool, st);
    }
    doc->priv = NULL;
    return IMGE_OK;
}

ImgResult on_display(ImgSession *s, ImgDisplayPart *part)
{
    ImgWorkspace *ws = s->document->workspace;
    ImgResult rc = ImgSessionDisplay_OnDisplay(s, part);
    ImgRenderer_SetAfterDrawHook(ws->renderer, after_draw, s);
    return rc ? rc : redraw(ws);
}

ImgResult attach(ImgSession *s)
{
    State *st = (State *)ImgSessionDisplay_AttachEditing(s, sizeof(State), free_mark, on_save, on_close, on_display,
                                                         0);
    if (!st)
        return IMGE_NO_MEMORY;
    ImgWorkspace *ws = s->document->workspace;
    if (ImgPtrList_Create(10, 10, free_shape, &st->shapes, ws->pool) != 0)
        return IMGE_NO_MEMORY;
    st->penWidth = 1;
    return IMGE_OK;
}

/* one undo mark per shape: the stack holds one, so Undo takes back the last shape only */
void push_mark(ImgSession *s)
{
    ImgPool *pool = s->document->workspace->pool;
    void *mark = ImgPool_Alloc(pool, 4, 0);
    if (mark && ImgUndoStack_Push(s->document->undo, mark) != 0)
        ImgPool_Free(pool, mark);
}

/* A press with the polyline or polygon tool: the first press starts the shape, each further one
 * adds a corner, and a press within one pixel of the last corner ends it. */
ImgResult poly_press(ImgSession *s, State *st, ImgPoint display)
{
    ImgWorkspace *ws = s->document->workspace;
    if (st->poly) {
        ImgResult rc = near_last(st, display) ? (end_poly(st), IMGE_OK)
                                              : append_point(ws->pool, ws->view, st, st->poly, display);
        return rc ? rc : redraw(ws);
    }
    Shape *sh = (Shape *)ImgPool_Alloc(ws->pool, sizeof(Shape), 0);
    if (!sh)
        return IMGE_NO_MEMORY;
    *sh = {st->tool, st->penWidth, st->penColour, st->fillOn, st->fillColour, {0, 0}, {0, 0}, NULL, 0, 0, 0};
    ImgResult rc = append_point(ws->pool, ws->view, st, sh, display);
    if (!rc && ImgPtrList_Append(st->shapes, sh) != 0)
        rc = IMGE_NO_MEMORY;
    if (rc) {
        free_shape(ws->pool, sh);
        return rc;
    }
    st->poly = sh;
    push_mark(s);
    return redraw(ws);
}

ImgResult d_control(ImgSession *s, uint32_t type, int *point)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (type != 16 && type != 17 && type != 18)
        return IMGE_NOT_SUPPORTED;
    if (!point)
        return IMGE_BAD_ARGUMENT;
    ImgWorkspace *ws = s->document->workspace;
    const ImgPoint display = {point[0], point[1]};
    ImgPoint p = display;
    ImgView_DisplayToImageFixed(ws->view, &p);
    if (type == 17) {
        if (st->tool == TOOL_NONE)
            return IMGE_OK;
        if (st->tool == TOOL_POLYLINE || st->tool == TOOL_POLYGON)
            return poly_press(s, st, display);   /* moves and the release leave the shape alone */
        drop_drag(ws->pool, st);
        st->drag = {st->tool, st->penWidth, st->penColour, st->fillOn, st->fillColour, p, p, NULL, 0, 0, 0};
        st->dragging = 1;
        if (st->tool == TOOL_FREEHAND) {
            ImgResult rc = add_freehand_point(ws->pool, ws->view, st, display);
            if (rc) {
                drop_drag(ws->pool, st);
                return rc;
            }
        }
        return IMGE_OK;
    }
    if (!st->dragging)
        return IMGE_OK;
    st->drag.b = p;
    if (st->tool == TOOL_FREEHAND) {
        /* a failed append keeps the stroke as it was; the release still ends it */
        ImgResult rc = add_freehand_point(ws->pool, ws->view, st, display);
        if (rc && type != 16)
            return rc;
    }
    if (type == 16) {
        st->dragging = 0;
        Shape *sh = (Shape *)ImgPool_Alloc(ws->pool, sizeof(Shape), 0);
        if (!sh) {
            ImgPool_Free(ws->pool, st->drag.points);
            st->drag.points = NULL;
            return IMGE_NO_MEMORY;
        }
        *sh = st->drag;
        st->drag.points = NULL;
        st->drag.count = st->drag.capacity = 0;
        if (ImgPtrList_Append(st->shapes, sh) != 0) {
            free_shape(ws->pool, sh);
            return IMGE_NO_MEMORY;
        }
        push_mark(s);
    }
    return redraw(ws);
}

ImgResult d_undo(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!ImgUndoStack_Pop(s->document->undo))
        return IMGE_NOTHING_TO_DO;
    ImgUndoStack_Clear(s->document->undo);
    st->poly = NULL;   /* a polyline or polygon being drawn is the last shape */
    ImgPtrList_RemoveLast(st->shapes);
    return redraw(s->document->workspace);
}

ImgResult d_reset(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    st->poly = NULL;
    ImgPtrList_Clear(st->shapes);
    ImgUndoStack_Clear(s->document->undo);
    drop_drag(s->document->workspace->pool, st);
    return redraw(s->document->workspace);
}

ImgResult d_set_pen(ImgSession *s, int pen[3])
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!pen)
        return IMGE_BAD_ARGUMENT;
    /* a width of 0 stays: such a pen still draws the thinnest line the canvas makes */
    st->penWidth = pen[0] > MAX_PEN_WIDTH ? MAX_PEN_WIDTH : pen[0] < 0 ? 1 : pen[0];
    st->penColour = (uint32_t)pen[1] & 0xFFFFFF;
    /* a new pen ends the polyline or polygon being drawn, which keeps the pen it was drawn with */
    return end_poly(st) ? redraw(s->document->workspace) : IMGE_OK;
}

ImgResult d_set_fill(ImgSession *s, int fill[2])
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!fill)
        return IMGE_BAD_ARGUMENT;
    st->fillColour = (uint32_t)fill[0] & 0xFFFFFF;
    st->fillOn = fill[1] != 0;
    return end_poly(st) ? redraw(s->document->workspace) : IMGE_OK;
}

ImgResult d_select_tool(ImgSession *s, uint32_t tool)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (tool > TOOL_FREEHAND)
        return IMGE_BAD_ARGUMENT;
    if ((int32_t)tool != st->tool)
        drop_drag(s->document->workspace->pool, st);
    st->tool = (int32_t)tool;
    /* choosing a tool, even the same one, ends the polyline or polygon being drawn */
    return end_poly(st) ? redraw(s->document->workspace) : IMGE_OK;
}

} // namespace

ImgResult ImgDrawSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx || !out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_DRAW, sizeof(ImgDrawOps), 1, &s, &common);
    if (rc)
        return rc;
    ImgDrawOps *ops = (ImgDrawOps *)common;
    ops->common.reset = d_reset;
    ops->common.control = d_control;
    ops->common.undo = d_undo;
    ops->common.attach = attach;
    ops->setPen = d_set_pen;
    ops->setFill = d_set_fill;
    ops->selectTool = d_select_tool;
    *out = s;
    return IMGE_OK;
}
