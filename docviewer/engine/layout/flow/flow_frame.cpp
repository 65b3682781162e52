// Framesets and frames: see frameitem.h.
#include "frameitem.h"

#include <cstring>
#include <initializer_list>

#include "edr_doc.h"
#include "edr_view.h"
#include "layout.h"
#include "pal_mem.h"
#include "pal_thread.h"

namespace {

// Framesets nest no deeper than this inside one page (the builder makes no deeper ones that hold
// frames; a hostile page's nest is cut here rather than by the stack).
enum {
    FRAMESET_DEPTH_MAX = 64,
    ELEMENT_FRAME = 48,
    RETRY_LIMIT = 50,           /* as for pictures: a frame that never fits stays on its line */
    INLINE_FRAME_WIDTH = 204800, /* 300 by 150 pixels without a given size */
    INLINE_FRAME_HEIGHT = 102400
};

int frameRender(Engine_Context *ctx, DisplayItem *item, const Rect *, const Matrix *drawing, const DrawContext *dc,
                const RenderOptions *options, int32_t *detail)
{
    FrameItem *f = reinterpret_cast<FrameItem *>(item);
    const Rect box = Layout_itemBounds(item);
    const Rect dev = Layout_deviceClip(box, drawing, dc);
    if (Rect_isEmpty(&dev) || !f->frame)
        return 0;
    // The page's read lock is held while it draws, so the frame node keeps its document; a
    // document already closing is not drawn.
    Edr_Doc *child = nullptr;
    if (!f->frame->u.frame.doc || Edr_Doc_tryAddRef(f->frame->u.frame.doc, &child) || !child)
        return 0;
    DrawContext narrowed = *dc;
    narrowed.clip = &dev;
    int rc = LayoutView_drawFrameDocument(ctx, child, &box, f->scale, drawing, &narrowed, options, detail);
    Edr_Doc_release(child);
    return rc == EDR_STOPPED ? rc : 0;
}

int frameCost(Engine_Context *, DisplayItem *, const Rect *, const Matrix *, const DrawContext *, const RenderOptions *,
              uint32_t *cost)
{
    *cost = (uint32_t)-1; /* another document's content: never worth caching with the page */
    return 0;
}

int frameBounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    *out = item->box;
    return 0;
}

struct Extent {
    LayoutUnit width = 0, height = 0;
};

// A frame's content size: its given width and height, else the defaults.
void frameSize(Layout *L, LayoutStyle *style, LayoutUnit reference, LayoutUnit defW, LayoutUnit defH, LayoutUnit *w,
               LayoutUnit *h)
{
    if (!LStyle_length(L->ops, style, PROP_WIDTH, reference, w) || *w < 0)
        *w = defW;
    if (!LStyle_length(L->ops, style, PROP_HEIGHT, 0, h) || *h < 0)
        *h = defH;
}

// A frame element's border box at (x, top) in list: the border drawn round a frame item of the
// content size (w, h) that shows the frame node's document (none without a frame node).
int placeFrame(FlowState *fs, BoxList *list, Edr_Node *element, LayoutStyle *style, Edr_Node *frame, LayoutUnit x,
               LayoutUnit top, LayoutUnit w, LayoutUnit h, Extent *out, int32_t scale = 0x10000)
{
    const LayoutStyleOps *ops = fs->layout->ops;
    LayoutUnit border[4]; /* top, right, bottom, left */
    for (int i = 0; i < 4; i++)
        border[i] = LStyle_borderWidth(ops, style, i);
    const LayoutUnit outerW = Layout_add(Layout_add(w, border[1]), border[3]);
    const LayoutUnit outerH = Layout_add(Layout_add(h, border[0]), border[2]);
    out->width = outerW;
    out->height = outerH;
    if (outerW <= 0 || outerH <= 0)
        return 0;
    Rect borderBox{x, Layout_sub(top, outerH), Layout_add(x, outerW), top};
    int rc = Layout_decorateBlock(fs, list, element, style, &borderBox, 0);
    if (rc)
        return rc;
    if (w <= 0 || h <= 0 || !frame)
        return 0;
    FrameItem *f = (FrameItem *)Pal_Mem_calloc(1, sizeof *f);
    if (!f)
        return EDR_NO_MEMORY;
    f->head.ops = &Layout_frameOps;
    f->head.node = element;
    f->head.originX = Layout_add(x, border[3]);
    f->head.originY = Layout_sub(top, border[0]);
    f->head.box = Rect{0, Layout_neg(h), w, 0};
    if (LStyle_keyword(ops, style, PROP_VISIBILITY, KW_VISIBLE) == KW_HIDDEN)
        f->head.flags |= ITEM_FLAG_HIDDEN;
    f->frame = frame;
    f->scale = scale;
    BoxList_append(list, &f->head);
    return 0;
}

// A frameset's frame: the size the builder gave it, else its document's view's. In fit-width
// layout the frame shows its whole page (its view's size once it has one) and the whole frameset
// is drawn at one scale (16.16) that fits it to the flow's width. measure: the extent only,
// nothing placed.
int framesetFrame(FlowState *fs, Edr_Node *element, LayoutStyle *style, Edr_Node *frame, LayoutUnit x, LayoutUnit top,
                  int32_t scale, bool measure, Extent *out)
{
    LayoutUnit viewW = 0, viewH = 0, w, h;
    Layout_frameViewSize(frame, &viewW, &viewH);
    frameSize(fs->layout, style, Layout_sub(fs->section->rect.x1, fs->section->rect.x0), viewW, viewH, &w, &h);
    if (fs->layout->mode == LAYOUT_MODE_FIT_WIDTH) {
        if (viewW > 0 && viewH > 0) {
            w = viewW;
            h = viewH;
        }
        if (scale != 0x10000) {
            w = Layout_mulDiv(w, scale, 0x10000);
            h = Layout_mulDiv(h, scale, 0x10000);
        }
    } else {
        scale = 0x10000;
    }
    if (measure) {
        const LayoutStyleOps *ops = fs->layout->ops;
        out->width = Layout_add(Layout_add(w, LStyle_borderWidth(ops, style, 1)), LStyle_borderWidth(ops, style, 3));
        out->height = Layout_add(Layout_add(h, LStyle_borderWidth(ops, style, 0)), LStyle_borderWidth(ops, style, 2));
        return 0;
    }
    int rc = placeFrame(fs, fs->list, element, style, frame, x, top, w, h, out, scale);
    if (!rc && out->width > 0 && out->height > 0) {
        Rect placed{x, Layout_sub(top, out->height), Layout_add(x, out->width), top};
        Layout_uniteRect(&fs->bounds, &placed);
    }
    return rc;
}

// The children of a frameset from (x, top): rows (171) one below the other, columns (172) side by
// side; a nested frameset in its place. out: the extent along the direction summed, across it the
// largest. measure: the extents only.
int layoutChildren(FlowState *fs, Edr_Node *node, LayoutStyle *style, int display, LayoutUnit x, LayoutUnit top,
                   int32_t scale, bool measure, Extent *out, int depth)
{
    *out = Extent{};
    if (depth > FRAMESET_DEPTH_MAX || !Pal_Thread_hasStackRoom())
        return 0;
    Layout *L = fs->layout;
    const LayoutStyleOps *ops = L->ops;
    const bool across = display == KW_DISPLAY_FRAMESET_COLS;
    LayoutUnit along = 0, most = 0;
    int rc = 0;
    for (Edr_Node *c = Edr_Node_getFirstChild(node); c && !rc; c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        if (Pal_Thread_isStopRequested())
            return EDR_STOPPED;
        LayoutStyle *cs = nullptr;
        if ((rc = ops->compute(ops->user, L->doc, style, c, &cs)) != 0)
            break;
        const int d = LStyle_display(ops, cs);
        const LayoutUnit cx = across ? Layout_add(x, along) : x;
        const LayoutUnit cy = across ? top : Layout_sub(top, along);
        Extent e;
        if (d == KW_NONE) {
        } else if (d == KW_DISPLAY_FRAMESET_ROWS || d == KW_DISPLAY_FRAMESET_COLS) {
            rc = layoutChildren(fs, c, cs, d, cx, cy, scale, measure, &e, depth + 1);
        } else if (Edr_Node *frame = Edr_Node_findFrameChild(c)) {
            rc = framesetFrame(fs, c, cs, frame, cx, cy, scale, measure, &e);
        } else if (c->u.group.elementType == ELEMENT_FRAME) {
            rc = framesetFrame(fs, c, cs, nullptr, cx, cy, scale, measure, &e); /* no page: its place stays empty */
        }
        ops->release(cs);
        along = Layout_add(along, across ? e.width : e.height);
        const LayoutUnit other = across ? e.height : e.width;
        if (other > most)
            most = other;
    }
    out->width = across ? along : most;
    out->height = across ? most : along;
    return rc;
}

} // namespace

const DisplayItemOps Layout_frameOps = {frameRender, frameCost, frameBounds};

Rect Layout_deviceClip(const Rect &clip, const Matrix *drawing, const DrawContext *dc)
{
    Point c[4], in[4];
    Rect_toCorners(&clip, in);
    if (drawing)
        Matrix_transformPoints(in, 4, c, drawing);
    else
        memcpy(c, in, sizeof c);
    Rect d;
    Rect_includePoints(&d, c, 4, 1);
    const int64_t u = dc->surface->unitScale;
    // To the nearest pixel edge on either side of zero: the drawing's coordinates are below zero
    // where its device origin carries the page's place.
    auto dev = [u](int32_t v, int32_t origin) {
        const int64_t n = (int64_t)v * u + 32768;
        int64_t r = (n >= 0 ? n / 65536 : -((-n + 65535) / 65536)) + origin;
        return (int32_t)(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
    };
    Rect out{dev(d.x0, dc->originX), dev(d.y0, dc->originY), dev(d.x1, dc->originX), dev(d.y1, dc->originY)};
    if (dc->clip)
        Rect_intersect(&out, dc->clip);
    return out;
}

void View_orderFrames(LayoutView *page)
{
    if (!page || page->kind != LAYOUT_VIEW_PAGE)
        return;
    // The frame view of a box is made only here, once the box has its page: a paged section
    // hands its items to their pages after the flow, and a box the flow dropped again (a line
    // or a table cell laid out anew) shows no frame at all.
    LayoutView *detached = page->next;
    page->next = nullptr;
    for (DisplayItem *i = page->items; i; i = i->next) {
        DisplayItem *shown = i;
        Rect clip;
        while (DisplayItem *inner = Layout_clippedInner(shown, &clip))
            shown = inner;
        if (shown->ops != &Layout_frameOps)
            continue;
        auto *f = reinterpret_cast<FrameItem *>(shown);
        // Lines and blocks move their items after placing them: the box has the final place.
        const Rect box = Layout_itemBounds(shown);
        LayoutView *fv = nullptr;
        for (LayoutView **link = &detached; f->view && *link; link = &(*link)->next)
            if (*link == f->view) {
                fv = *link;
                *link = fv->next;
                fv->next = nullptr;
                break;
            }
        if (!fv) {
            // Short of memory the frame is still drawn by its box; it only has no view of its own.
            if (View_create(&fv, page->header.doc, page->sectionIndex, page->pageIndex, &box)) {
                f->view = nullptr;
                continue;
            }
            fv->kind = LAYOUT_VIEW_FRAME;
            fv->frame = f->frame;
            f->view = fv;
        }
        fv->header.rect = box;
        View_append(page, fv);
    }
    if (detached)
        View_append(page, detached);
}

void Layout_frameViewSize(Edr_Node *frame, LayoutUnit *width, LayoutUnit *height)
{
    *width = *height = 0;
    Edr_Doc *child = nullptr;
    if (!frame || !frame->u.frame.doc || Edr_Doc_tryAddRef(frame->u.frame.doc, &child) || !child)
        return;
    Edr_ViewEntry *e = nullptr;
    if (!Edr_View_find(&e, child, (void *)1, 0, 0) && e) {
        Edr_ViewObject *o = Edr_View_getObject(e);
        if (o && o->destroy == View_destroyChain) {
            *width = Layout_sub(o->rect.x1, o->rect.x0);
            *height = Layout_sub(o->rect.y1, o->rect.y0);
        }
        Edr_View_release(e, child, 0);
    }
    Edr_Doc_release(child);
}

int Layout_layoutFrameset(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier)
{
    Layout_placePending(fs, carrier);
    Extent e;
    const int display = LStyle_display(fs->layout->ops, style);
    int32_t scale = 0x10000;
    int rc = 0;
    if (fs->layout->mode == LAYOUT_MODE_FIT_WIDTH) {
        // On the screen the frames keep their places side by side, the whole frameset scaled
        // down to the width there is.
        rc = layoutChildren(fs, node, style, display, fs->contentLeft, fs->y, scale, true, &e, 0);
        const LayoutUnit room = Layout_sub(fs->contentRight, fs->contentLeft);
        if (!rc && room > 0 && e.width > room)
            scale = Layout_saturate((int64_t)room * 0x10000 / e.width);
    }
    if (!rc)
        rc = layoutChildren(fs, node, style, display, fs->contentLeft, fs->y, scale, false, &e, 0);
    fs->y = Layout_sub(fs->y, e.height);
    Layout_cutAbove(fs, fs->y);
    return rc;
}

int Layout_inlineFrame(FlowState *fs, BoxList *line, CursorEntry *e, Edr_Node *frame, int lineHasContent,
                       int *endsLine)
{
    *endsLine = 0;
    Layout *L = fs->layout;
    LayoutUnit w, h;
    frameSize(L, e->style, Layout_sub(fs->contentRight, fs->contentLeft), INLINE_FRAME_WIDTH, INLINE_FRAME_HEIGHT, &w,
              &h);
    LayoutUnit outer = w;
    for (int side : {1, 3})
        outer = Layout_add(outer, LStyle_borderWidth(L->ops, e->style, side));
    const LayoutUnit free = Layout_sub(fs->lineRight, fs->lineLeft);
    if (free < outer) {
        if (lineHasContent && e->repeat < RETRY_LIMIT) {
            e->repeat++;
            return LAYOUT_NO_ROOM; /* the frame starts the next line */
        }
        *endsLine = 1;
    }
    // On the line, standing on the baseline (the line's y 0), then moved by its vertical-align as
    // a picture is, border and all.
    Extent placed;
    LayoutUnit outerH = h;
    for (int side : {0, 2})
        outerH = Layout_add(outerH, LStyle_borderWidth(L->ops, e->style, side));
    const BoxLayer *layer = line->current;
    DisplayItem **mark = line->current->tail;
    int rc = placeFrame(fs, line, e->node, e->style, frame, fs->lineLeft, outerH, w, h, &placed);
    if (!rc)
        rc = Layout_placeInlineBox(fs, e, line, layer, mark,
                                   Rect{fs->lineLeft, 0, Layout_add(fs->lineLeft, placed.width), placed.height});
    if (rc)
        return rc;
    fs->lineLeft = Layout_add(fs->lineLeft, placed.width);
    return 0;
}
