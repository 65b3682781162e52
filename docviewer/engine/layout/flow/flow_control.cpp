// Form-control boxes: a control's widget is sized from the style's width and height or its own
// content, placed inline like a replaced element (squeezed into a line that holds nothing else,
// moved to a new line otherwise), drawn through a widget item and hit as one box.
#include "flow_control.h"

#include "layout_item.h"
#include "layoutservices.h"
#include "layout_props.h"
#include "pal_thread.h"
#include "spacemap.h"
#include "widget.h"

namespace {

int measureWith(void *user, const char16_t *text, int32_t count, int32_t limit, int32_t *fitting, Rect *box)
{
    return FontEntry_measure(static_cast<FontEntry *>(user), text, count, limit, fitting, box);
}
void addRef(void *user) { FontEntry_addRef(static_cast<FontEntry *>(user)); }
void release(void *user) { FontEntry_release(static_cast<FontEntry *>(user)); }

int requestFor(Layout *L, LayoutStyle *style, WidgetLayoutRequest *req)
{
    *req = WidgetLayoutRequest{};
    FontSpec spec;
    int rc = Layout_fontSpecFromStyle(L, style, &spec);
    FontEntry *entry = nullptr;
    if (!rc)
        rc = FontCache_get(&L->fonts, &spec, &entry);
    if (rc)
        return rc;
    req->font.user = entry;
    req->font.measure = measureWith;
    req->font.addRef = addRef;
    req->font.release = release;
    req->font.run = &entry->run;
    req->font.ascent = entry->ascent;
    req->font.descent = entry->descent;
    req->font.flags = LStyle_keyword(L->ops, style, PROP_DIRECTION, KW_LTR) == KW_RTL ? 0x20 : 0;
    return 0;
}

// Sizes the widget for the style; width: the container's width for percentages.
int sizeControl(Layout *L, Widget *w, LayoutStyle *style, LayoutUnit container, LayoutUnit forceWidth,
                WidgetLayoutRequest *req)
{
    int rc = requestFor(L, style, req);
    if (rc)
        return rc;
    LayoutUnit sw = 0, sh = 0;
    if (forceWidth > 0) {
        sw = forceWidth;
        req->widthGiven = 1;
    } else if (LStyle_length(L->ops, style, PROP_WIDTH, container, &sw) && sw > 0) {
        req->widthGiven = 1;
    }
    if (LStyle_length(L->ops, style, PROP_HEIGHT, 0, &sh) && sh > 0)
        req->heightGiven = 1;
    req->sizeFromContent = !(req->widthGiven && req->heightGiven);
    req->rect = Rect{0, 0, req->widthGiven ? sw : 0, req->heightGiven ? sh : 0};
    return Widget_layoutLocked(w, req);
}

// Where the line's baseline crosses the control: text controls align their text, toggles sit on it.
LayoutUnit descentOf(const Widget *w, const WidgetLayoutRequest *req, LayoutUnit height)
{
    int type = 0;
    Widget_getControlType(w, &type);
    if (type == CONTROL_CHECKBOX || type == CONTROL_RADIO)
        return 0;
    LayoutUnit text = Layout_add(req->font.ascent, req->font.descent);
    if (type == CONTROL_TEXTAREA || type == CONTROL_TEXTAREA_ALT || (type == CONTROL_SELECT && height > 2 * text))
        return Layout_add(req->font.descent, WIDGET_FIELD_INSET / 2); /* the first line's baseline at the bottom */
    LayoutUnit free = Layout_sub(height, text);
    return Layout_add(req->font.descent, free > 0 ? free / 2 : 0);
}

} // namespace

int Layout_makeControlItem(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutStyle *parent, Rect *box,
                           LayoutUnit container, LayoutUnit forceWidth, ControlBaseline *base, BoxList *list)
{
    Widget *w = Widget_ofNode(node);
    if (!w || Widget_isHidden(w))
        return LAYOUT_NO_AREA;
    WidgetLayoutRequest req;
    int rc = sizeControl(L, w, style, container, box ? forceWidth : 0, &req);
    if (rc)
        return rc;
    Rect r{};
    Widget_getRect(w, &r);
    DisplayItem *item = Layout_allocItem(ITEM_KIND_WIDGET);
    if (!item)
        return EDR_NO_MEMORY;
    const LayoutUnit height = Layout_sub(r.y1, r.y0);
    // A control of its own is aligned on the line's baseline like other inline items, then moved
    // by its vertical-align; one nested in it stands where it does.
    if (box)
        base->descent = descentOf(w, &req, height);
    const LayoutUnit d = base->descent;
    item->node = node;
    item->box = Rect{0, Layout_neg(d), Layout_sub(r.x1, r.x0), Layout_sub(height, d)};
    if (box) {
        if (parent)
            Layout_verticalAlign(L, style, parent, item);
        base->offset = item->originY;
        base->align = item->flags & ITEM_FLAG_ALIGN_MASK;
        *box = item->box;
    } else {
        item->flags &= ~(uint32_t)ITEM_FLAG_ALIGN_MASK;
        item->flags |= base->align;
        item->originY = base->offset;
    }
    // Controls paint with the flow's own content, whatever layer the list was last filling.
    BoxList_selectLayer(list, 1);
    BoxList_append(list, item);
    return 0;
}

namespace {

int makeItems(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutStyle *parent, Rect *box, LayoutUnit container,
              LayoutUnit forceWidth, ControlBaseline *base, BoxList *list)
{
    // A hidden input is no box at all. Any other control that is not shown makes no item but keeps
    // a place of the size its style asks for, at least one unit square, so that what follows it
    // stays where it would be were the control shown at that size.
    Widget *w = Widget_ofNode(node);
    uint32_t flags = 0;
    if (w)
        Widget_getFlags(w, &flags);
    if (!w || Widget_isHidden(w))
        return LAYOUT_NO_AREA;
    if (!(flags & WIDGET_FLAG_SHOWN)) {
        if (!box)
            return LAYOUT_NO_AREA;
        LayoutUnit width = forceWidth, height = 0;
        if (width <= 0 && !LStyle_length(L->ops, style, PROP_WIDTH, container, &width))
            width = 0;
        if (!LStyle_length(L->ops, style, PROP_HEIGHT, 0, &height))
            height = 0;
        *box = Rect{0, 0, width > 1 ? width : 1, height > 1 ? height : 1};
        return 0;
    }
    int rc = Layout_makeControlItem(L, node, style, parent, box, container, forceWidth, base, list);
    // Controls nested in this one's element (a check box inside a button) are not reached by the
    // flow, which places the control as one box: their items come with it, at its start. The parts
    // a widget places itself (a list's options) are not theirs to make.
    for (Edr_Node *c = rc ? nullptr : Edr_Node_getFirstChild(node); c && !rc; c = c->next) {
        Widget *inner = Widget_ofNode(c);
        if (!inner || Widget_isLaidOutByParent(inner))
            continue;
        if (!Pal_Thread_hasStackRoom())
            break; /* controls nested deeper than the stack allows show no more of their own */
        LayoutStyle *cs = nullptr;
        rc = L->ops->compute(L->ops->user, L->doc, style, c, &cs);
        if (!rc && cs && LStyle_display(L->ops, cs) != KW_NONE)
            rc = makeItems(L, c, cs, style, nullptr, container, 0, base, list);
        L->ops->release(cs);
        if (rc == LAYOUT_NO_AREA)
            rc = 0;
    }
    return rc;
}

// The items of the control, in a list of their own; *box the outer control's. Null when there is
// nothing to place (result 0). inLine: aligned by its vertical-align (off a line it has none).
int makeControl(Layout *L, const CursorEntry *e, bool inLine, LayoutUnit container, LayoutUnit forceWidth, Rect *box,
                BoxList **out)
{
    *out = BoxList_create();
    if (!*out)
        return EDR_NO_MEMORY;
    int rc = Layout_makeControlItems(L, e->node, e->style, inLine ? e->parent : nullptr, box, container, forceWidth,
                                     *out);
    if (rc) {
        BoxList_destroyItems(*out);
        BoxList_destroy(*out);
        *out = nullptr;
    }
    return rc == LAYOUT_NO_AREA ? 0 : rc;
}

void dropControl(BoxList *items)
{
    if (!items)
        return;
    BoxList_destroyItems(items);
    BoxList_destroy(items);
}

// The control's items on the line: raised further by the inline elements it stands in, or, when
// it or one of them is aligned to the line box's top or bottom, noted to move with that group
// once the line's height is known. Otherwise the line grows to hold the outer control and the
// controls nested in it. box: the outer control's, before any shift.
int alignOnLine(FlowState *fs, BoxList *items, const CursorEntry *e, const Rect &box)
{
    const DisplayItem *outer = BoxList_firstItem(items);
    const uint32_t own = outer ? outer->flags & ITEM_FLAG_ALIGN_MASK : 0;
    for (BoxLayer *l = items->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next) {
            int rc = 0;
            if (own) {
                rc = Layout_noteAligned(fs, i, (uintptr_t)outer, 0); /* a group of its own */
            } else {
                i->originY = Layout_add(i->originY, e->shift);
                if (e->align) {
                    i->flags |= e->align & ITEM_FLAG_ALIGN_MASK;
                    rc = Layout_noteAligned(fs, i, (uintptr_t)e->alignGroup * 2 + 1, i->originY);
                }
            }
            if (rc)
                return rc;
        }
    if (own || e->align)
        return 0;
    Rect all;
    BoxList_bounds(items, &all);
    if (Layout_rectIsUnset(&all))
        all = box;
    if (all.y1 > fs->lineAscent)
        fs->lineAscent = all.y1;
    if (Layout_neg(all.y0) > fs->lineDescent)
        fs->lineDescent = Layout_neg(all.y0);
    return 0;
}

} // namespace

int Layout_makeControlItems(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutStyle *parent, Rect *box,
                            LayoutUnit container, LayoutUnit forceWidth, BoxList *list)
{
    ControlBaseline base{};
    Rect own{};
    return makeItems(L, node, style, parent, box ? box : &own, container, forceWidth, &base, list);
}

int Layout_placeControl(FlowState *fs, BoxList *line, const CursorEntry *e, int lineHasContent, int rtl, Rect *placed)
{
    Layout *L = fs->layout;
    const LayoutUnit container = Layout_sub(fs->contentRight, fs->contentLeft);
    BoxList *items = nullptr;
    Rect box{};
    int rc = makeControl(L, e, line != nullptr, container, 0, &box, &items);
    if (rc || !items)
        return rc;
    if (!line) {
        // Not on a line (a control floated or made a block): its top left corner (top
        // right in right-to-left text) goes to the first free spot of the block's room.
        SpaceMap *map = fs->map;
        SpaceMap_setInsets(map, Layout_sub(fs->contentLeft, map->outer.x0), Layout_sub(map->outer.x1, fs->contentRight),
                           Layout_sub(map->outer.y1, fs->y), 0);
        const Rect *r = nullptr;
        SpaceMap_firstRegion(map, &r, rtl ? SPACEMAP_SIDE_RIGHT : SPACEMAP_SIDE_LEFT);
        const Rect region = r ? *r : Rect{};
        SpaceMap_setInsets(map, 0, 0, 0, 0);
        if (!r) {
            dropControl(items);
            return 0;
        }
        const LayoutUnit dx = rtl ? Layout_sub(region.x1, box.x1) : Layout_sub(region.x0, box.x0);
        const LayoutUnit dy = Layout_sub(region.y1, box.y1);
        BoxList_offset(items, dx, dy);
        *placed = Rect{Layout_add(box.x0, dx), Layout_add(box.y0, dy), Layout_add(box.x1, dx), Layout_add(box.y1, dy)};
        BoxList_mergeFrom(fs->list, items);
        BoxList_destroy(items);
        return 0;
    }
    const LayoutUnit avail = Layout_sub(fs->lineRight, fs->lineLeft);
    if (Layout_sub(box.x1, box.x0) > avail) {
        dropControl(items);
        if (lineHasContent)
            return LAYOUT_NO_ROOM; /* the next line has the whole width */
        // Alone on its line and still too wide: squeezed into it.
        rc = makeControl(L, e, true, container, avail > 0 ? avail : 1, &box, &items);
        if (rc || !items)
            return rc;
    }
    const LayoutUnit width = Layout_sub(box.x1, box.x0);
    BoxList_offset(items, rtl ? Layout_sub(fs->lineRight, width) : fs->lineLeft, 0);
    if (rtl)
        fs->lineRight = Layout_sub(fs->lineRight, width);
    else
        fs->lineLeft = Layout_add(fs->lineLeft, width);
    // The line owns the items even when noting them failed: the notes point at them.
    rc = alignOnLine(fs, items, e, box);
    BoxList_mergeFrom(line, items);
    BoxList_destroy(items);
    return rc;
}

int Layout_controlBlock(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier)
{
    Layout *L = fs->layout;
    Layout_placePending(fs, carrier);
    CursorEntry e{};
    e.node = node;
    e.style = style;
    const int rtl = LStyle_keyword(L->ops, style, PROP_DIRECTION, KW_LTR) == KW_RTL;
    Rect placed = Layout_emptyRect;
    int rc = Layout_placeControl(fs, nullptr, &e, 0, rtl, &placed);
    if (rc || Layout_rectIsUnset(&placed))
        return rc;
    // The flow goes on below the control, which the room around it no longer has.
    Layout_uniteRect(&fs->bounds, &placed);
    if (placed.y0 < fs->y)
        fs->y = placed.y0;
    Layout_cutAbove(fs, fs->y);
    return 0;
}

LayoutUnit Layout_controlWidth(Layout *L, Edr_Node *node, LayoutStyle *style)
{
    Widget *w = Widget_ofNode(node);
    if (!w || Widget_isHidden(w))
        return 0;
    uint32_t flags = 0;
    Widget_getFlags(w, &flags);
    if (!(flags & WIDGET_FLAG_SHOWN)) {
        LayoutUnit width = 0;
        return LStyle_length(L->ops, style, PROP_WIDTH, 0, &width) && width > 1 ? width : 1;
    }
    WidgetLayoutRequest req;
    if (sizeControl(L, w, style, 0, 0, &req))
        return 0;
    Rect r{};
    Widget_getRect(w, &r);
    return Layout_sub(r.x1, r.x0);
}

/* ---- the display list's widget routines ---- */

int Layout_drawWidget(void *control, DisplayItem *item, const Matrix *drawing, const DrawContext *dc,
                      const RenderOptions *options)
{
    return Widget_renderItem(static_cast<Widget *>(control), item, drawing, dc, options);
}

int Layout_widgetBounds(void *control, DisplayItem *item, Rect *out)
{
    return Widget_boundsItem(static_cast<Widget *>(control), item, out);
}

int Layout_hitWidget(int32_t, Edr_Node *node, int32_t x, int32_t y, Edr_Node **outNode, Point *outPoint)
{
    return Widget_hitItem(nullptr, node, x, y, outNode, outPoint);
}
