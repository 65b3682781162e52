// Form-control boxes: a control's widget is sized from the style's width and height or its own
// content, placed inline like a replaced element (squeezed into a line that holds nothing else,
// moved to a new line otherwise), drawn through a widget item and hit as one box.
#include "flow_control.h"

#include "layout_item.h"
#include "layoutservices.h"
#include "layout_props.h"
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

int Layout_makeControlItem(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutUnit container, LayoutUnit forceWidth,
                           DisplayItem **out)
{
    *out = nullptr;
    Widget *w = Widget_ofNode(node);
    if (!w || Widget_isHidden(w))
        return LAYOUT_NO_AREA;
    WidgetLayoutRequest req;
    int rc = sizeControl(L, w, style, container, forceWidth, &req);
    if (rc)
        return rc;
    Rect r{};
    Widget_getRect(w, &r);
    DisplayItem *item = Layout_allocItem(ITEM_KIND_WIDGET);
    if (!item)
        return EDR_NO_MEMORY;
    const LayoutUnit height = Layout_sub(r.y1, r.y0);
    // Aligned on the line's baseline like other inline items.
    const LayoutUnit d = descentOf(w, &req, height);
    item->node = node;
    item->box = Rect{0, Layout_neg(d), Layout_sub(r.x1, r.x0), Layout_sub(height, d)};
    *out = item;
    return 0;
}

int Layout_makeControlItems(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutUnit container, LayoutUnit forceWidth,
                            DisplayItem **out)
{
    // A control that is not shown takes no room and makes no item. Controls nested in this one's
    // element are widget groups of their own, which the flow places when it reaches them.
    Widget *w = Widget_ofNode(node);
    uint32_t flags = 0;
    if (w)
        Widget_getFlags(w, &flags);
    if (!w || !(flags & WIDGET_FLAG_SHOWN)) {
        *out = nullptr;
        return LAYOUT_NO_AREA;
    }
    return Layout_makeControlItem(L, node, style, container, forceWidth, out);
}

int Layout_placeControl(FlowState *fs, BoxList *line, const CursorEntry *e, int lineHasContent, int rtl)
{
    Layout *L = fs->layout;
    const LayoutUnit avail = Layout_sub(fs->lineRight, fs->lineLeft);
    const LayoutUnit container = Layout_sub(fs->contentRight, fs->contentLeft);
    DisplayItem *item = nullptr;
    int rc = Layout_makeControlItems(L, e->node, e->style, container, 0, &item);
    if (rc == LAYOUT_NO_AREA)
        return 0;
    if (rc)
        return rc;
    if (Layout_sub(item->box.x1, item->box.x0) > avail) {
        Layout_destroyItem(item);
        if (lineHasContent)
            return LAYOUT_NO_ROOM; /* the next line has the whole width */
        // Alone on its line and still too wide: squeezed into it.
        rc = Layout_makeControlItems(L, e->node, e->style, container, avail > 0 ? avail : 1, &item);
        if (rc == LAYOUT_NO_AREA)
            return 0;
        if (rc)
            return rc;
    }
    const LayoutUnit width = Layout_sub(item->box.x1, item->box.x0);
    item->originX = rtl ? Layout_sub(fs->lineRight, width) : fs->lineLeft;
    item->originY = 0;
    if (rtl)
        fs->lineRight = Layout_sub(fs->lineRight, width);
    else
        fs->lineLeft = Layout_add(fs->lineLeft, width);
    if (item->box.y1 > fs->lineAscent)
        fs->lineAscent = item->box.y1;
    if (Layout_neg(item->box.y0) > fs->lineDescent)
        fs->lineDescent = Layout_neg(item->box.y0);
    BoxList_append(line, item);
    return 0;
}

LayoutUnit Layout_controlWidth(Layout *L, Edr_Node *node, LayoutStyle *style)
{
    Widget *w = Widget_ofNode(node);
    if (!w || Widget_isHidden(w))
        return 0;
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
