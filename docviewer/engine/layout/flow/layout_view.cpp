// The view routines of the display manager over layout's pages: the page's items drawn through the
// display list, searched for nodes and measured, in the view coordinates layout_view.h describes.
#include "layout_view.h"
#include "focus_items.h"
#include "layout_tree.h"
#include "flow_control.h"
#include "flow_selection.h"
#include "focus_highlight.h"
#include "focus_move.h"
#include "frameitem.h"

#include <cstring>

#include "edr_doc.h"
#include "edr_focus.h"
#include "edr_view.h"
#include "engine.h"
#include "layout.h"
#include "layoutservices.h"

namespace {

// CSS pixels 16.16 per layout unit: 65536 / (65536 / 96).
const int64_t VIEW_PER_UNIT = 96;
// The surface resolution drawing passes use: one device pixel per CSS pixel before toTarget.
const int32_t PASS_UNIT_SCALE = 96;

int32_t clamp(int64_t v) { return Layout_saturate(v); }

int32_t unitsToView(LayoutUnit u) { return clamp((int64_t)u * VIEW_PER_UNIT); }

// A view found and held (document read lock and view read lock) until release.
struct HeldView {
    Edr_Doc *doc = nullptr;
    Edr_ViewEntry *entry = nullptr;
    LayoutView *view = nullptr;

    ~HeldView()
    {
        if (entry)
            Edr_View_release(entry, doc, 0);
    }
    int find(Edr_Doc *d, intptr_t view1, intptr_t view2)
    {
        if (!d)
            return EDR_NULL_ARGUMENT;
        doc = d;
        int rc = Edr_View_find(&entry, doc, (void *)(view1 ? view1 : 1), view2, 0);
        if (rc) {
            entry = nullptr;
            return rc;
        }
        Edr_ViewObject *o = Edr_View_getObject(entry);
        // Only layout's pages are read here; other agents' views have their own records.
        if (!o || o->destroy != View_destroyChain)
            return EDR_NO_VIEW;
        view = reinterpret_cast<LayoutView *>(o);
        return 0;
    }
};

Rect viewRectOf(const Rect *r)
{
    return Rect{unitsToView(r->x0), unitsToView(Layout_neg(r->y1)), unitsToView(r->x1), unitsToView(Layout_neg(r->y0))};
}

// The display pass's matrix: layout units (y up) to the document space of a surface of the given
// height at PASS_UNIT_SCALE, through the view space and toTarget (see layout_view.h).
void passMatrix(const Matrix *toTarget, int32_t height, Matrix *out)
{
    out->a = toTarget->a;
    out->b = -toTarget->b;
    out->c = -toTarget->c;
    out->d = toTarget->d;
    out->tx = clamp((int64_t)toTarget->tx / VIEW_PER_UNIT);
    out->ty = clamp(((int64_t)height * 65536 - toTarget->ty) / VIEW_PER_UNIT);
}

int64_t floorDiv(int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

void passOptions(Engine_Context *ctx, const RenderOptions *given, RenderOptions *out)
{
    if (given) {
        *out = *given;
        return;
    }
    Render_initOptions(ctx, out);
    for (int32_t &q : out->quality)
        q = 15;
}

// Items in paint order, then the entries of a deferred page.
template <typename Fn> void forEachItem(LayoutView *v, Fn fn)
{
    for (LayoutView *page = v; page; page = page->next)
        for (DisplayItem *i = page->items; i; i = i->next)
            fn(i);
}

// Where (ux, uy) lies in a text item's own run (the run's start at its origin, along its line):
// a turned run (a turned slide text box's) takes the point back through its matrix. False when the
// point lies off the run: a turned run's bounds hold the corners of its line across, and they
// overlap the runs of the lines beside it.
bool alongRun(DisplayItem *i, LayoutUnit ux, LayoutUnit uy, Point *at)
{
    *at = Point{Layout_sub(ux, i->originX), Layout_sub(uy, i->originY)};
    if (!i->matrix || Layout_itemKind(i) != ITEM_KIND_TEXT)
        return true;
    Matrix placed;
    DisplayItem_placedMatrix(i, &placed);
    if (Edr_View_pointBack(&placed, ux, uy, at))
        return false;
    LayoutTextItem *t = Layout_textItem(i);
    int32_t fit = 0;
    Rect run;
    if (!t->font || FontEntry_measure(t->font, t->text.chars, (int32_t)t->text.count, -1, &fit, &run))
        return true; /* not measurable: its bounds decide */
    return at->x >= run.x0 && at->x < run.x1 && at->y > run.y0 && at->y <= run.y1;
}

bool isWithin(Edr_Node *n, Edr_Node *ancestor)
{
    for (; n; n = Edr_Node_getParent(n))
        if (n == ancestor)
            return true;
    return false;
}

} // namespace

int LayoutView_getBounds(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, Rect *out)
{
    HeldView h;
    int rc = h.find(doc, view1, view2);
    if (rc)
        return rc;
    *out = viewRectOf(&h.view->header.rect);
    out->x0 = 0;
    out->y0 = 0;
    return 0;
}

int LayoutView_getPageRect(Edr_Doc *doc, intptr_t view1, intptr_t view2, Rect *out)
{
    HeldView h;
    int rc = h.find(doc, view1, view2);
    if (rc)
        return rc;
    *out = h.view->header.rect;
    return 0;
}

int LayoutView_render(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toTarget,
                      struct Bitmap *target, const RenderOptions *options, int32_t *pending)
{
    if (!toTarget || !target)
        return EDR_NULL_ARGUMENT;
    HeldView h;
    int rc = h.find(doc, view1, view2);
    if (rc)
        return rc;
    Engine_Context *ctx = Edr_Doc_getEngine(doc);
    Bitmap pass = *target;
    pass.ownsPixels = 0;
    pass.unitScale = PASS_UNIT_SCALE;
    Surface *surface = nullptr;
    if ((rc = Surface_createForBitmap(ctx, &surface, &pass)))
        return rc;
    Matrix drawing;
    int32_t originX = 0, originY = 0;
    LayoutView_drawingPlacement(toTarget, target->height, 0, &drawing, &originX, &originY);
    RenderOptions o;
    passOptions(ctx, options, &o);
    DrawContext dc{surface, nullptr, originX, originY};
    int32_t detail = 0;
    for (LayoutView *page = h.view; page && !rc; page = page->next)
        rc = DisplayList_render(ctx, page->items, nullptr, &drawing, &dc, &o, &detail);
    if (!rc)
        rc = Selection_render(ctx, doc, h.view, &drawing, &dc, &o, &detail);
    if (!rc)
        rc = FocusHighlight_render(ctx, doc, h.view, &drawing, &dc, &o, &detail);
    Surface_destroy(surface);
    if (!rc && detail && pending)
        *pending = 1;
    return rc;
}

// A whole pixel is 2048 / 3 layout units, so a target moved by whole pixels (a band or a column of
// the page, a pan) cannot be reached by moving the matrix alone: its translation would round to
// another fraction of a pixel and edges and glyphs would fall differently from the whole page's
// drawing. The whole pixels go to the device origin, which moves the drawing by exact pixels; the
// matrix keeps only the fraction of a pixel, the same for every part of the page.
void LayoutView_drawingPlacement(const Matrix *toTarget, int32_t targetHeight, int32_t origin, Matrix *drawing,
                                 int32_t *originX, int32_t *originY)
{
    drawing->a = toTarget->a;
    drawing->b = -toTarget->b;
    drawing->c = -toTarget->c;
    drawing->d = toTarget->d;
    const int64_t x = toTarget->tx, y = (int64_t)targetHeight * 65536 - toTarget->ty; /* rows grow upwards */
    const int64_t px = floorDiv(x, 65536), py = floorDiv(y, 65536);
    *originX = clamp(px);
    *originY = clamp(py);
    drawing->tx = (int32_t)((x - px * 65536) / VIEW_PER_UNIT);
    // A page seen through an origin: its points stand origin units lower in the view.
    drawing->ty = clamp((y - py * 65536) / VIEW_PER_UNIT + (int64_t)toTarget->d * origin / 65536);
}

int LayoutView_drawFrameDocument(Engine_Context *ctx, Edr_Doc *doc, const Rect *frame, int32_t scale,
                                 const Matrix *drawing, const DrawContext *dc, const RenderOptions *options,
                                 int32_t *detail)
{
    HeldView h;
    int rc = h.find(doc, 1, 0);
    if (rc)
        return rc == EDR_NO_VIEW ? 0 : rc; /* not laid out yet: the frame shows the page under it */
    // The frame document's view, its top-left corner moved to (x, top), then the page's drawing.
    const Rect &r = h.view->header.rect;
    const int32_t s = scale > 0 ? scale : 0x10000;
    auto scaled = [s](LayoutUnit v) { return Layout_saturate((int64_t)v * s / 0x10000); };
    Matrix m{s, 0, 0, s, Layout_sub(frame->x0, scaled(r.x0)), Layout_sub(frame->y1, scaled(r.y1))};
    Matrix_concat(&m, drawing);
    if (h.view->background[3]) {
        // The frame's page colour under its content, as the screen is filled under a page: the
        // whole frame, however short the page.
        BoxItem fill{};
        fill.head.ops = &DisplayItem_boxOps;
        const LayoutUnit fw = Layout_mulDiv(Layout_sub(frame->x1, frame->x0), 0x10000, s);
        const LayoutUnit fh = Layout_mulDiv(Layout_sub(frame->y1, frame->y0), 0x10000, s);
        fill.head.box = Rect{r.x0, Layout_sub(r.y1, fh), Layout_add(r.x0, fw), r.y1};
        fill.background = FillRecord{FILL_COLOUR, Layout_colourWord(h.view->background)};
        DisplayList_render(ctx, &fill.head, nullptr, &m, dc, options, detail);
    }
    if (h.view->tree && DeferredSection_of(h.view->tree)) {
        // A page laid out a block at a time keeps its items in its blocks, each standing as far
        // down the page as its block.
        FocusItems blocks;
        rc = blocks.collect(doc);
        for (size_t i = 0; i < blocks.chains.size() && !rc; i++) {
            const FocusItemChain &c = blocks.chains[i];
            if (c.page != h.view)
                continue;
            Matrix down{0x10000, 0, 0, 0x10000, 0, Layout_neg(c.drop)};
            Matrix_concat(&down, &m);
            rc = DisplayList_render(ctx, c.items, nullptr, &down, dc, options, detail);
        }
    } else {
        for (LayoutView *page = h.view; page && !rc; page = page->next)
            rc = DisplayList_render(ctx, page->items, nullptr, &m, dc, options, detail);
    }
    if (!rc)
        rc = Selection_render(ctx, doc, h.view, &m, dc, options, detail);
    if (!rc)
        rc = FocusHighlight_render(ctx, doc, h.view, &m, dc, options, detail);
    return rc;
}

int LayoutView_estimateCost(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toTarget,
                            const Rect *area, const RenderOptions *options, int32_t *cost)
{
    if (!toTarget || !area || !cost)
        return EDR_NULL_ARGUMENT;
    *cost = 0;
    HeldView h;
    int rc = h.find(doc, view1, view2);
    if (rc)
        return rc;
    if (Rect_isEmpty(area) || area->x1 <= 0 || area->y1 <= 0)
        return 0;
    Engine_Context *ctx = Edr_Doc_getEngine(doc);
    // A surface as large as the area's far corner, without pixels: the cost pass draws nothing.
    Surface *surface = nullptr;
    if ((rc = Surface_create(ctx, &surface, area->x1, area->y1, 4, PASS_UNIT_SCALE, nullptr, 0)))
        return rc;
    Matrix drawing;
    passMatrix(toTarget, area->y1, &drawing);
    RenderOptions o;
    passOptions(ctx, options, &o);
    const Rect clip{area->x0, 0, area->x1, area->y1 - area->y0}; /* device rows grow upwards */
    DrawContext dc{surface, &clip, 0, 0};
    int64_t sum = 0;
    for (LayoutView *page = h.view; page && !rc; page = page->next) {
        uint32_t c = 0;
        rc = DisplayList_estimateCost(ctx, page->items, nullptr, &drawing, &dc, &o, &c);
        if (page->items)
            sum += c;
    }
    Surface_destroy(surface);
    *cost = clamp(sum);
    return rc;
}

int LayoutView_nodeAtPoint(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t x, int32_t y,
                           Edr_Node **node, int32_t *charIndex, int *after)
{
    if (!node)
        return EDR_NULL_ARGUMENT;
    *node = nullptr;
    if (charIndex)
        *charIndex = 0;
    if (after)
        *after = 0;
    HeldView h;
    int rc = h.find(doc, view1, view2);
    if (rc)
        return rc;
    const LayoutUnit ux = (LayoutUnit)(x / VIEW_PER_UNIT), uy = Layout_neg((LayoutUnit)(y / VIEW_PER_UNIT));
    DisplayItem *hit = nullptr;
    forEachItem(h.view, [&](DisplayItem *i) {
        if (!i->node || (i->flags & DISPLAY_FLAG_HIDDEN))
            return;
        Rect b = Layout_itemBounds(i);
        Point at;
        if (ux >= b.x0 && ux < b.x1 && uy > b.y0 && uy <= b.y1 && alongRun(i, ux, uy, &at))
            hit = i; /* the last painted is the one on top */
    });
    if (!hit)
        return 0;
    if (Layout_itemKind(hit) == ITEM_KIND_TEXT && charIndex) {
        LayoutTextItem *t = Layout_textItem(hit);
        Point at;
        alongRun(hit, ux, uy, &at);
        const LayoutUnit dx = at.x;
        int32_t fit = 0, fitHalf = 0;
        Rect box;
        if (t->font && !FontEntry_measure(t->font, t->text.chars, (int32_t)t->text.count, dx, &fit, &box)) {
            // An item holds part of its node's text: the index counts from the node's start.
            *charIndex = Selection_itemOffset(h.view, hit, fit);
            // The character under the point: its right half counts as after it.
            if (fit < (int32_t)t->text.count) {
                Rect one;
                if (!FontEntry_measure(t->font, t->text.chars, fit + 1, -1, &fitHalf, &one) && after)
                    *after = dx * 2 >= box.x1 + one.x1;
            }
        }
    }
    return Edr_Obj_addRef(doc, hit->node, node);
}

int LayoutView_nodeAtArea(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Rect *area, Edr_Node **node)
{
    if (!node || !area)
        return EDR_NULL_ARGUMENT;
    *node = nullptr;
    HeldView h;
    int rc = h.find(doc, view1, view2);
    if (rc)
        return rc;
    const Rect want{(LayoutUnit)(area->x0 / VIEW_PER_UNIT), Layout_neg((LayoutUnit)(area->y1 / VIEW_PER_UNIT)),
                    (LayoutUnit)(area->x1 / VIEW_PER_UNIT), Layout_neg((LayoutUnit)(area->y0 / VIEW_PER_UNIT))};
    DisplayItem *hit = nullptr;
    forEachItem(h.view, [&](DisplayItem *i) {
        if (!i->node || (i->flags & DISPLAY_FLAG_HIDDEN))
            return;
        Rect b = Layout_itemBounds(i);
        if (b.x0 <= want.x0 && b.y0 <= want.y0 && b.x1 >= want.x1 && b.y1 >= want.y1)
            hit = i;
    });
    return hit ? Edr_Obj_addRef(doc, hit->node, node) : 0;
}

int LayoutView_nodeBox(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, Edr_Node *node, Rect *out)
{
    if (!node || !out)
        return EDR_NULL_ARGUMENT;
    HeldView h;
    int rc = h.find(doc, view1, view2);
    if (rc)
        return rc;
    Rect u = Layout_emptyRect;
    forEachItem(h.view, [&](DisplayItem *i) {
        if (!isWithin(i->node, node))
            return;
        Rect b = Layout_itemBounds(i);
        Layout_uniteRect(&u, &b);
    });
    if (Layout_rectIsUnset(&u))
        return 1;
    *out = viewRectOf(&u);
    return 0;
}

uint32_t LayoutView_background(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2)
{
    HeldView h;
    if (h.find(doc, view1, view2))
        return 0xFFFFFFFFu;
    const uint8_t *c = h.view->background;
    if (c[3] == 0)
        return 0xFFFFFFFFu; /* a transparent page shows the screen's white */
    return (uint32_t)c[3] << 24 | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
}

/* ---- the origin of long pages ---- */

int32_t LayoutView_entryOrigin(const Edr_ViewEntry *entry)
{
    return entry ? (int32_t)entry->reserved : 0;
}

int LayoutView_moveOrigin(void *, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t *dy)
{
    const int64_t wanted = dy ? *dy : 0;
    if (dy)
        *dy = 0;
    if (!doc || !dy)
        return EDR_NULL_ARGUMENT;
    Edr_ViewEntry *e = nullptr;
    // The write lock: no drawing or hit reads the origin while it moves.
    int rc = Edr_View_find(&e, doc, (void *)(view1 ? view1 : 1), view2, 2);
    if (rc)
        return rc;
    Edr_ViewObject *o = Edr_View_getObject(e);
    const int64_t height = o ? -(int64_t)o->rect.y0 : 0;
    const int64_t step = (int64_t)LAYOUT_ORIGIN_STEP * VIEW_PER_UNIT; /* in view units */
    const int64_t from = (int64_t)e->reserved;
    int64_t to = from + wanted / step * LAYOUT_ORIGIN_STEP;
    const int64_t last = height > 0 ? height / LAYOUT_ORIGIN_STEP * LAYOUT_ORIGIN_STEP : 0;
    if (to > last)
        to = last;
    if (to < 0)
        to = 0;
    e->reserved = (intptr_t)to;
    Edr_View_release(e, doc, 2);
    *dy = (int32_t)((to - from) * VIEW_PER_UNIT);
    return 0;
}

/* ---- the view size ---- */

namespace {
LayoutViewOptions gViewOptions;
}

int Layout_setViewSize(Engine_Context *ctx, Edr_Doc *doc, int32_t widthPx, int32_t heightPx)
{
    if (!ctx || !ctx->edrModule)
        return EDR_NULL_ARGUMENT;
    if (widthPx < 1)
        return Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_NORMAL, nullptr);
    LayoutViewOptions_store(&gViewOptions, Layout_fromPx(widthPx), Layout_fromPx(heightPx > 0 ? heightPx : widthPx));
    return Edr_Module_setReflowMode(ctx, doc, LAYOUT_MODE_FIT_WIDTH, &gViewOptions);
}

/* ---- the display list's layout services ---- */

void Layout_installDisplayServices(void)
{
    // Form controls are drawn, bounded and hit through their widgets.
    DisplayLayoutServices services{};
    services.drawWidget = Layout_drawWidget;
    services.widgetBounds = Layout_widgetBounds;
    services.hitWidget = Layout_hitWidget;
    // The arrow keys' direction search walks the focus candidates layout marks.
    Focus_installSpatialServices(&services);
    DisplayList_setLayoutServices(&services);
}
