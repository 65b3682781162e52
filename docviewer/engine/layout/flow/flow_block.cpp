// Blocks: margins, borders and paddings of a block box, its lines and its block children, floats
// and clear against the page's space map.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "edr_doc.h"
#include "flow.h"
#include "marquee.h"
#include "flow_control.h"
#include "flow_image.h"
#include "flow_path.h"
#include "frameitem.h"
#include "listnumber.h"
#include "table.h"
#include "pal_mem.h"
#include "pal_thread.h"

namespace {

enum { ELEMENT_BR = 25, ELEMENT_IMG = 63, ELEMENT_IMAGE = 62 };
enum { RELATIVE_LEVEL = 2 }; /* the stacking level of positioned boxes without a z-index */

struct BoxEdges {
    LayoutUnit margin[4], border[4], padding[4]; /* top, right, bottom, left */
    bool autoLeft, autoRight;
};

void resolveEdges(Layout *L, LayoutStyle *s, LayoutUnit ref, BoxEdges *b)
{
    static const int mp[4] = {PROP_MARGIN_TOP, PROP_MARGIN_RIGHT, PROP_MARGIN_BOTTOM, PROP_MARGIN_LEFT};
    static const int pp[4] = {PROP_PADDING_TOP, PROP_PADDING_RIGHT, PROP_PADDING_BOTTOM, PROP_PADDING_LEFT};
    for (int i = 0; i < 4; i++) {
        b->margin[i] = LStyle_lengthOr(L->ops, s, mp[i], ref, 0);
        b->padding[i] = LStyle_lengthOr(L->ops, s, pp[i], ref, 0);
        if (b->padding[i] < 0)
            b->padding[i] = 0;
        b->border[i] = LStyle_borderWidth(L->ops, s, i);
    }
    b->autoLeft = LStyle_keyword(L->ops, s, PROP_MARGIN_LEFT, -1) == KW_AUTO;
    b->autoRight = LStyle_keyword(L->ops, s, PROP_MARGIN_RIGHT, -1) == KW_AUTO;
    if (L->mode == LAYOUT_MODE_NORMAL)
        return;
    // Reflowed to the screen, a box keeps its content on the screen: a pair of side edges that
    // passes half the container (at most about 151 px) gives way, the end side first, to the
    // container's 1/128; a positioned box without a background picture keeps no more than that.
    // A slightly negative left margin and every negative right margin become 0; vertical margins
    // and paddings above 100 px (8 px for such a positioned box) become 8 px.
    const Edr_StyleValue *picture = L->ops->value(s, PROP_BACKGROUND_IMAGE);
    const bool plain = LStyle_keyword(L->ops, s, PROP_POSITION, KW_STATIC) != KW_STATIC &&
                       (!picture || picture->type == 0 || LStyle_keyword(L->ops, s, PROP_BACKGROUND_IMAGE, -1) == KW_NONE);
    const LayoutUnit small = ref > 0 && ref < LAYOUT_UNBOUNDED_MAX ? ref / 128 : 0;
    const int64_t limit = plain ? small : std::min<int64_t>(ref > 0 ? ref / 2 : 0, 103082);
    const bool rtl = LStyle_keyword(L->ops, s, PROP_DIRECTION, KW_LTR) == KW_RTL;
    auto clampPair = [&](LayoutUnit *left, LayoutUnit *right) {
        if (ref <= 0 || ref >= LAYOUT_UNBOUNDED_MAX)
            return;
        auto over = [&] { return (int64_t)*left + *right > limit; };
        if (rtl && over())
            *left = small;
        if (over())
            *right = small;
        if (over())
            *left = small;
    };
    clampPair(&b->margin[3], &b->margin[1]);
    clampPair(&b->border[3], &b->border[1]);
    clampPair(&b->padding[3], &b->padding[1]);
    if (b->margin[3] < 0 && b->margin[3] > -682666)
        b->margin[3] = 0;
    if (b->margin[1] < 0)
        b->margin[1] = 0;
    const LayoutUnit tall = plain ? 5461 : 68266;
    for (int i : {0, 2}) {
        if (b->margin[i] > tall)
            b->margin[i] = 5461;
        if (b->padding[i] > tall)
            b->padding[i] = 5461;
    }
}

int noteStack(Layout *L)
{
    if (L->stackNoted)
        return 0;
    L->stackNoted = 1;
    return Edr_postDocNote(L->ctx, EDR_NOTE_PASS_FAILED, L->doc, 0);
}

int layoutFloat(FlowState *fs, const CursorEntry *e, MarginCarrier *carrier);
int layoutAbsolute(FlowState *fs, Edr_Node *node, LayoutStyle *style, LayoutUnit staticX, LayoutUnit staticRight,
                   LayoutUnit staticY, const Rect &cr);

// An absolutely positioned box waiting for its containing block's box: where the flow was when
// it was met (its static place), its style held.
struct PendingAbsolute {
    Edr_Node *node;
    LayoutStyle *style;
    LayoutUnit x, right, y;
};

struct PendingList {
    const LayoutStyleOps *ops;
    std::vector<PendingAbsolute> boxes;
    ~PendingList()
    {
        for (PendingAbsolute &p : boxes)
            ops->release(p.style);
    }
};
void setPositionedLevel(Layout *L, LayoutStyle *style, BoxList *own);

} // namespace

void Layout_placePending(FlowState *fs, MarginCarrier *carrier)
{
    LayoutUnit p = Margin_pending(carrier);
    fs->y = Layout_sub(fs->y, p);
    for (int i = 0; i < fs->topWaitCount; i++)
        if (fs->topWait[i])
            *fs->topWait[i] = fs->y;
    fs->topWaitCount = 0;
    Margin_reset(carrier);
}

void Layout_cutAbove(FlowState *fs, LayoutUnit y)
{
    Rect band{LAYOUT_UNBOUNDED_MIN, y, LAYOUT_UNBOUNDED_MAX, LAYOUT_UNBOUNDED_MAX};
    SpaceMap_cut(fs->map, &band);
}

// Lines are placed from their content box's left edge in either direction, so left, right and
// centre are where they say: a right-to-left block is right-aligned only because its alignment
// defaults to right.
int Layout_alignOffset(int align, int ws, int direction, LayoutUnit freeWidth)
{
    (void)direction;
    if ((freeWidth < 0 && ws != KW_NOWRAP && ws != KW_PRE) || align == KW_JUSTIFY || align <= 0)
        return 0;
    switch (align) {
    case KW_RIGHT: return freeWidth;
    case KW_CENTER: return freeWidth / 2;
    default: return 0;
    }
}

int Layout_applyClear(SpaceMap *map, const LayoutStyleOps *ops, LayoutStyle *style)
{
    switch (LStyle_keyword(ops, style, PROP_CLEAR, KW_NONE)) {
    case KW_LEFT: return SpaceMap_clearSide(map, SPACEMAP_CLEAR_LEFT);
    case KW_RIGHT: return SpaceMap_clearSide(map, SPACEMAP_CLEAR_RIGHT);
    case KW_BOTH: return SpaceMap_clearSide(map, SPACEMAP_CLEAR_BOTH);
    default: return 0;
    }
}

int Layout_placeFloat(FlowState *fs, BoxList *list, Rect *box, int side)
{
    return Layout_placeFloatAcross(fs, list, box, side, 0);
}

int Layout_placeFloatAcross(FlowState *fs, BoxList *list, Rect *box, int side, int across)
{
    LayoutUnit w = Layout_sub(box->x1, box->x0), h = Layout_sub(box->y1, box->y0);
    // A float that takes the whole line goes where the whole width is free and leaves nothing beside it.
    if (across && w < Layout_sub(fs->contentRight, fs->contentLeft))
        w = Layout_sub(fs->contentRight, fs->contentLeft);
    SpaceMap *map = fs->map;
    SpaceMap_setInsets(map, Layout_sub(fs->contentLeft, map->outer.x0), Layout_sub(map->outer.x1, fs->contentRight),
                       Layout_sub(map->outer.y1, fs->y), 0);
    const Rect *r;
    const Rect *found = nullptr;
    Rect last{};
    bool any = false;
    for (SpaceMap_firstRegion(map, &r, side); r; SpaceMap_nextRegion(map, &r)) {
        any = true;
        last = *r;
        if (Layout_sub(r->x1, r->x0) >= w && Layout_sub(r->y1, r->y0) >= h) {
            found = r;
            break;
        }
    }
    if (!found && !any)
        return LAYOUT_NO_ROOM;
    Rect region = found ? *found : last;
    LayoutUnit dx = side == SPACEMAP_SIDE_LEFT ? Layout_sub(region.x0, box->x0) : Layout_sub(region.x1, box->x1);
    LayoutUnit dy = Layout_sub(region.y1, box->y1);
    BoxList_offset(list, dx, dy);
    box->x0 = Layout_add(box->x0, dx);
    box->x1 = Layout_add(box->x1, dx);
    box->y0 = Layout_add(box->y0, dy);
    box->y1 = Layout_add(box->y1, dy);
    Rect cut = across                      ? Rect{LAYOUT_UNBOUNDED_MIN, box->y0, LAYOUT_UNBOUNDED_MAX, LAYOUT_UNBOUNDED_MAX}
               : side == SPACEMAP_SIDE_LEFT ? Rect{LAYOUT_UNBOUNDED_MIN, box->y0, box->x1, LAYOUT_UNBOUNDED_MAX}
                                            : Rect{box->x0, box->y0, LAYOUT_UNBOUNDED_MAX, LAYOUT_UNBOUNDED_MAX};
    int pageTop = SpaceMap_isPageTop(map);
    int rc = SpaceMap_cut(map, &cut);
    SpaceMap_setPageTop(map, pageTop);
    SpaceMap_setInsets(map, 0, 0, 0, 0);
    return rc;
}

int Layout_placePositioned(FlowState *fs, Edr_Node *node, LayoutStyle *style, LayoutUnit staticX,
                           LayoutUnit staticRight, LayoutUnit staticY)
{
    Layout *L = fs->layout;
    const int position = LStyle_keyword(L->ops, style, PROP_POSITION, KW_STATIC);
    if (position == KW_ABSOLUTE && fs->absolutePending) {
        // Placed against the nearest positioned block once its box is known.
        PendingList *pending = static_cast<PendingList *>(fs->absolutePending);
        L->ops->addRef(style);
        try {
            pending->boxes.push_back(PendingAbsolute{node, style, staticX, staticRight, staticY});
        } catch (const std::bad_alloc &) {
            L->ops->release(style);
            return EDR_NO_MEMORY;
        }
        return 0;
    }
    // A fixed box is placed against the view: the page's area as tall as the view.
    Rect cr = position == KW_FIXED ? fs->section->rect : fs->containing;
    if (position == KW_FIXED && L->options.viewHeight > 0)
        cr.y0 = Layout_sub(cr.y1, L->options.viewHeight);
    return layoutAbsolute(fs, node, style, staticX, staticRight, staticY, cr);
}

int Layout_layoutElement(FlowState *fs, const CursorEntry *e, LayoutUnit, LayoutUnit, MarginCarrier *carrier,
                         int collapseMode)
{
    Layout *L = fs->layout;
    if (Pal_Thread_isStopRequested())
        return EDR_STOPPED;
    if (fs->y < LAYOUT_PAGE_FLOOR)
        return LAYOUT_PAGE_CUT;
    if (LStyle_display(L->ops, e->style) == KW_NONE)
        return 0;
    if (!Pal_Thread_hasStackRoom())
        return noteStack(L);
    if (e->floated == CURSOR_ANCHORED)
        return Layout_placeAnchoredObject(fs, e->node, e->style, fs->contentLeft, Layout_sub(fs->y, Margin_pending(carrier)));
    if (e->floated)
        return layoutFloat(fs, e, carrier);
    if (Layout_isBreakBefore(L->ops, e->style))
        if (int rc = Layout_breakPage(fs, carrier))
            return rc;
    int display = LStyle_display(L->ops, e->style);
    if (display == KW_DISPLAY_FRAMESET_ROWS || display == KW_DISPLAY_FRAMESET_COLS)
        return Layout_layoutFrameset(fs, e->node, e->style, carrier);
    const bool table = display == KW_TABLE || display == KW_INLINE_TABLE;
    const int position = LStyle_keyword(L->ops, e->style, PROP_POSITION, KW_STATIC);
    if (position == KW_ABSOLUTE || position == KW_FIXED) {
        // Fit-width layout keeps such boxes in the flow, but one that is hidden shows nothing.
        if (L->mode != LAYOUT_MODE_FIT_WIDTH)
            return Layout_placePositioned(fs, e->node, e->style, fs->contentLeft, fs->contentRight,
                                          Layout_sub(fs->y, Margin_pending(carrier)));
        if (LStyle_keyword(L->ops, e->style, PROP_VISIBILITY, KW_VISIBLE) == KW_HIDDEN)
            return 0;
    }
    if (L->mode == LAYOUT_MODE_FIT_WIDTH || position != KW_RELATIVE)
        return table ? Layout_placeTable(fs, e->node, e->style, carrier)
                     : Layout_flowBlock(fs, e->node, e->style, carrier, collapseMode);
    // A relatively positioned block: laid out in the flow into a list of its own, then moved by
    // its offsets; what follows keeps the place the block had.
    LayoutUnit dx = 0, dy = 0, v;
    const LayoutUnit cw = Layout_sub(fs->contentRight, fs->contentLeft);
    if (LStyle_length(L->ops, e->style, PROP_LEFT, cw, &v))
        dx = v;
    else if (LStyle_length(L->ops, e->style, PROP_RIGHT, cw, &v))
        dx = Layout_neg(v);
    if (LStyle_length(L->ops, e->style, PROP_TOP, 0, &v))
        dy = Layout_neg(v); /* the flow's y grows upwards */
    else if (LStyle_length(L->ops, e->style, PROP_BOTTOM, 0, &v))
        dy = v;
    BoxList *own = BoxList_create();
    if (!own)
        return EDR_NO_MEMORY;
    BoxList *outer = fs->list;
    fs->list = own;
    // Page-number fields inside show the page their offset moves them to.
    PageFieldSink moved;
    PageFieldSink *const outerMoved = fs->movedFields;
    fs->movedFields = &moved;
    int rc = table ? Layout_placeTable(fs, e->node, e->style, carrier)
                   : Layout_flowBlock(fs, e->node, e->style, carrier, collapseMode);
    fs->movedFields = outerMoved;
    fs->list = outer;
    if (dx || dy)
        BoxList_offset(own, dx, dy);
    if (!rc)
        rc = Layout_renumberMovedFields(fs, &moved, own, dy != 0);
    setPositionedLevel(L, e->style, own);
    BoxList_mergeFrom(outer, own);
    BoxList_destroyItems(own);
    BoxList_destroy(own);
    return rc;
}

namespace {
void setMarker(FlowState *fs, Edr_Node *node, LayoutStyle *style, LayoutUnit contentLeft);
} // namespace

int Layout_flowBlock(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier, int collapseMode)
{
    Layout *L = fs->layout;
    const LayoutStyleOps *ops = L->ops;
    LayoutUnit cl = fs->contentLeft, cr = fs->contentRight;
    LayoutUnit cw = Layout_sub(cr, cl);
    const bool forced = fs->hasForcedHeight != 0;
    const LayoutUnit forcedHeight = fs->forcedHeight;
    fs->hasForcedHeight = 0;
    const bool across = fs->widthAcross != 0; /* a float laid out across the screen: its width gives way */
    fs->widthAcross = 0;
    // A positioned block is the containing block of the absolutely positioned boxes inside it.
    const bool contains = L->mode != LAYOUT_MODE_FIT_WIDTH &&
                          LStyle_keyword(ops, style, PROP_POSITION, KW_STATIC) != KW_STATIC;
    PendingList pending{ops, {}};
    BoxEdges b;
    resolveEdges(L, style, cw, &b);
    if (collapseMode & 15) {
        for (int i = 0; i < 4; i++)
            if (collapseMode & (i == 0 ? 4 : i == 1 ? 2 : i == 2 ? 8 : 1))
                b.margin[i] = b.border[i] = b.padding[i] = 0;
    }
    const bool fitWidth = L->mode != LAYOUT_MODE_NORMAL && cw > 0 && cw < LAYOUT_UNBOUNDED_MAX;
    if (fitWidth) {
        // A left inset that would leave the content less than 30 % of the screen (a desktop
        // page's room for a sidebar beside it) is dropped; a negative one pulls the content out
        // by no more than the screen's 1/128.
        const int64_t inset = (int64_t)b.margin[3] + b.border[3] + b.padding[3];
        if (inset * 10 > (int64_t)cw * 7) {
            b.margin[3] = b.border[3] = b.padding[3] = 0;
        } else if (inset < -(cw / 128) && inset > -682665) {
            b.margin[3] = Layout_sub(Layout_sub(Layout_neg(cw / 128), b.border[3]), b.padding[3]);
        }
    }
    int rc = Layout_applyClear(fs->map, ops, style);
    if (rc)
        return rc;
    if (LStyle_keyword(ops, style, PROP_CLEAR, KW_NONE) != KW_NONE) {
        SpaceMap_setInsets(fs->map, 0, 0, 0, 0);
        const Rect *r;
        SpaceMap_firstRegion(fs->map, &r, SPACEMAP_SIDE_LEFT);
        // Clearance: the block starts below the floats, its margin collapsing no further up.
        LayoutUnit top = Layout_sub(fs->y, Margin_pending(carrier));
        if (r && r->y1 < top) {
            Layout_placePending(fs, carrier);
            fs->y = r->y1;
        }
    }
    // Horizontal: a given width (content box) with auto margins centring it.
    LayoutUnit hExtras = Layout_add(Layout_add(b.border[1], b.border[3]), Layout_add(b.padding[1], b.padding[3]));
    LayoutUnit width;
    bool widthGiven = !across && LStyle_length(ops, style, PROP_WIDTH, cw, &width) && width >= 0;
    if (widthGiven && !Edr_Doc_isStrictMode(L->doc))
        width = Layout_sub(width, hExtras) < 0 ? 0 : Layout_sub(width, hExtras);
    // A page narrowed to the screen (fit width) keeps its content inside the screen: the section
    // element's own width (a printed page's) gives way to what its margins leave.
    if (widthGiven && L->mode && node->parent && node->parent == Edr_Doc_getRoot(L->doc)) {
        const LayoutUnit room = Layout_sub(Layout_sub(Layout_sub(cw, b.margin[1]), b.margin[3]), hExtras);
        if (width > room)
            width = room > 0 ? room : 0;
    }
    if (widthGiven && fitWidth && (width <= cw || !fs->section || !fs->section->keepsWideBoxes)) {
        // On the screen a box never passes the container's right edge, as its insets never do:
        // one whose margins, borders and paddings push it past (a code sample 90 % wide with wide
        // margins) gives way to the container, and so does one wider than the container (a desktop
        // wrapper of 995 px), whose lines would otherwise run off the screen. What cannot shrink
        // (a table's columns, preformatted lines) still widens the page. A frame's page keeps its
        // wide boxes (the frameset is shown scaled down whole, as a picture is), and so do the
        // pages that place their boxes where they say (slides, office documents).
        const LayoutUnit room = Layout_sub(Layout_sub(cw, b.margin[3]), hExtras);
        if (width > room)
            width = room > 0 ? room : 0;
    }
    if (widthGiven) {
        LayoutUnit freeW = Layout_sub(Layout_sub(cw, width), hExtras);
        if (b.autoLeft && b.autoRight) {
            b.margin[3] = b.margin[1] = freeW > 0 ? freeW / 2 : 0;
        } else if (b.autoLeft) {
            b.margin[3] = Layout_sub(freeW, b.margin[1]);
        }
    } else {
        width = Layout_sub(Layout_sub(Layout_sub(cw, b.margin[1]), b.margin[3]), hExtras);
        if (width < 0)
            width = 0;
    }
    LayoutUnit boxLeft = Layout_add(cl, b.margin[3]);
    LayoutUnit contentLeft = Layout_add(Layout_add(boxLeft, b.border[3]), b.padding[3]);
    LayoutUnit contentRight = Layout_add(contentLeft, width);
    LayoutUnit boxRight = Layout_add(Layout_add(contentRight, b.padding[1]), b.border[1]);

    // Vertical: the top margin joins the pending one unless a border or padding stops it.
    Margin_merge(carrier, b.margin[0]);
    LayoutUnit boxTop = LAYOUT_UNBOUNDED_MIN;
    int waitIndex = -1;
    if (b.border[0] > 0 || b.padding[0] > 0) {
        Layout_placePending(fs, carrier);
        boxTop = fs->y;
        fs->y = Layout_sub(fs->y, Layout_add(b.border[0], b.padding[0]));
        Layout_cutAbove(fs, fs->y);
    } else if (fs->topWaitCount < FLOW_TOP_WAIT_MAX) {
        waitIndex = fs->topWaitCount;
        fs->topWait[fs->topWaitCount++] = &boxTop;
    }

    BoxList *own = BoxList_create();
    if (!own)
        return EDR_NO_MEMORY;
    BoxList *outer = fs->list;
    fs->list = own;
    fs->contentLeft = contentLeft;
    fs->contentRight = contentRight;
    fs->depth++;
    if (LStyle_display(ops, style) == KW_LIST_ITEM)
        setMarker(fs, node, style, contentLeft);
    void *outerPending = fs->absolutePending;
    if (contains)
        fs->absolutePending = &pending;
    rc = Layout_flowContent(fs, node, style, carrier);
    fs->absolutePending = outerPending;
    const Edr_StyleValue *marquee = ops->value(style, EDR_PROP_MARQUEE);
    if (!rc && marquee && marquee->type == EDR_STYLE_MARQUEE && marquee->v1) {
        // The content scrolls inside the content box, whose height is known once lines are placed.
        Rect box{contentLeft, fs->y, contentRight, fs->y};
        if (boxTop != LAYOUT_UNBOUNDED_MIN) {
            box.y1 = Layout_sub(boxTop, Layout_add(b.border[0], b.padding[0]));
        } else {
            Rect content;
            BoxList_bounds(own, &content);
            if (!Layout_rectIsUnset(&content) && !Rect_isEmpty(&content))
                box.y1 = content.y1;
        }
        rc = Layout_makeMarquee(own, node, (const MarqueeSettings *)marquee->v1, &box);
    }
    if (fs->markerNode == node) {
        fs->markerLength = 0; /* an item without lines shows no marker */
        fs->markerNode = nullptr;
    }
    fs->depth--;
    fs->list = outer;
    fs->contentLeft = cl;
    fs->contentRight = cr;

    LayoutUnit height;
    bool heightGiven = LStyle_length(ops, style, PROP_HEIGHT, LAYOUT_NO_SIZE, &height) && height >= 0 &&
                       !(ops->value(style, PROP_HEIGHT)->type == EDR_STYLE_PERCENT);
    if (forced) {
        heightGiven = true;
        height = forcedHeight;
    }
    if (boxTop == LAYOUT_UNBOUNDED_MIN) {
        // Nothing placed: the block sits where its collapsed margins end; a block that has a
        // height, a bottom border or padding places those margins below, so it starts after them.
        if (waitIndex >= 0 && waitIndex < fs->topWaitCount)
            fs->topWait[waitIndex] = nullptr;
        if (waitIndex >= 0 && waitIndex == fs->topWaitCount - 1)
            fs->topWaitCount--;
        boxTop = b.border[2] > 0 || b.padding[2] > 0 || heightGiven ? Layout_sub(fs->y, Margin_pending(carrier)) : fs->y;
    }
    LayoutUnit contentTop = Layout_sub(boxTop, Layout_add(b.border[0], b.padding[0]));
    if (heightGiven && !forced && !Edr_Doc_isStrictMode(L->doc))
        height = Layout_sub(height, Layout_add(Layout_add(b.border[0], b.border[2]), Layout_add(b.padding[0], b.padding[2])));
    LayoutUnit boxBottom;
    if (b.border[2] > 0 || b.padding[2] > 0 || heightGiven) {
        Layout_placePending(fs, carrier);
        if (heightGiven) {
            // A given height is the content's minimum; content is never cut here.
            LayoutUnit bottom = Layout_sub(contentTop, height);
            if (bottom < fs->y)
                fs->y = bottom;
        }
        fs->y = Layout_sub(fs->y, Layout_add(b.padding[2], b.border[2]));
        Layout_cutAbove(fs, fs->y);
        boxBottom = fs->y;
    } else {
        boxBottom = fs->y;
    }
    Margin_merge(carrier, b.margin[2]);

    if (!rc && !pending.boxes.empty()) {
        // The waiting absolutely positioned boxes, against this block's padding box.
        const Rect padding{Layout_add(boxLeft, b.border[3]), Layout_add(boxBottom, b.border[2]),
                           Layout_sub(boxRight, b.border[1]), Layout_sub(boxTop, b.border[0])};
        BoxList *keep = fs->list;
        fs->list = own;
        for (const PendingAbsolute &p : pending.boxes)
            if (!rc)
                rc = layoutAbsolute(fs, p.node, p.style, p.x, p.right, p.y, padding);
        fs->list = keep;
    }
    if (!rc) {
        Rect borderBox{boxLeft, boxBottom, boxRight, boxTop};
        BoxList *deco = BoxList_create();
        if (!deco)
            rc = EDR_NO_MEMORY;
        else {
            rc = Layout_decorateBlock(fs, deco, node, style, &borderBox, 1);
            DisplayItem *d = BoxList_takeItems(deco);
            BoxList_destroy(deco);
            // Decoration paints under the block's content.
            DisplayItem *tail = d;
            while (tail && tail->next)
                tail = tail->next;
            if (d) {
                BoxLayer *first = own->first;
                tail->next = first->first;
                if (!first->first)
                    first->tail = &tail->next;
                first->first = d;
            }
            // Every block leaves its box in the page bounds, even without decoration.
            Layout_uniteRect(&fs->bounds, &borderBox);
        }
    }
    BoxList_mergeFrom(fs->list, own);
    BoxList_destroyItems(own);
    BoxList_destroy(own);
    return rc;
}

namespace {

// The flow of a float or an absolutely positioned box: its own box list, and a space map from
// x0 to x1 below top, with the outer flow's state kept to be put back by OwnFlow_close.
struct OwnFlow {
    BoxList *own;
    SpaceMap *map;
    FlowState saved;
};

int OwnFlow_open(FlowState *fs, LayoutUnit x0, LayoutUnit x1, LayoutUnit top, OwnFlow *out)
{
    out->own = BoxList_create();
    if (!out->own)
        return EDR_NO_MEMORY;
    out->saved = *fs;
    out->map = nullptr;
    Rect area{x0, LAYOUT_UNBOUNDED_MIN, x1, top};
    if (int rc = SpaceMap_create(&area, &out->map)) {
        BoxList_destroy(out->own);
        return rc;
    }
    fs->map = out->map;
    fs->list = out->own;
    fs->bounds = Layout_emptyRect;
    fs->topWaitCount = 0;
    return 0;
}

// The outer flow's state back; the own list stays for the caller to place and merge.
void OwnFlow_close(FlowState *fs, OwnFlow *f)
{
    SpaceMap_destroy(f->map);
    *fs = f->saved;
}

// A floated element: laid out at the content's left in its own list, then placed in the first
// region on its side that holds it.
int layoutFloat(FlowState *fs, const CursorEntry *e, MarginCarrier *)
{
    Layout *L = fs->layout;
    int side = LStyle_keyword(L->ops, e->style, PROP_FLOAT, KW_LEFT) == KW_RIGHT ? SPACEMAP_SIDE_RIGHT : SPACEMAP_SIDE_LEFT;
    LayoutUnit cw = Layout_sub(fs->contentRight, fs->contentLeft);
    BoxEdges b;
    resolveEdges(L, e->style, cw, &b);
    // A control without a width of its own floats at its own width: the block around it, left to
    // fill the line, would take the whole line and leave no room beside it.
    LayoutUnit ownRight = fs->contentRight, given;
    const int floatDisplay = LStyle_display(L->ops, e->style);
    const bool hasWidth = LStyle_length(L->ops, e->style, PROP_WIDTH, cw, &given);
    if (Edr_Node_isWidgetGroup(e->node) && !hasWidth) {
        LayoutUnit shrunk = Layout_add(fs->contentLeft, Layout_controlWidth(L, e->node, e->style));
        for (int k : {1, 3})
            shrunk = Layout_add(shrunk, Layout_add(Layout_add(b.margin[k], b.border[k]), b.padding[k]));
        if (shrunk < ownRight)
            ownRight = shrunk;
    } else if (!hasWidth && floatDisplay != KW_TABLE && floatDisplay != KW_INLINE_TABLE) {
        // A float without a width is as wide as its content unwrapped, narrowed to the room
        // there is but never below its widest word: a link floated to one side stays a word
        // wide instead of taking the whole line.
        WidthMeasure m;
        WidthMeasure_init(&m, L, e->style);
        if (Layout_measureContent(&m, e->node, e->style, 0) == 0) {
            LayoutUnit sides = 0;
            for (int k : {1, 3})
                sides = Layout_add(sides, Layout_add(Layout_add(b.margin[k] > 0 ? b.margin[k] : 0, b.border[k]), b.padding[k]));
            const LayoutUnit room = Layout_sub(cw, sides);
            // (a pixel to spare: the pieces measured one by one may round apart from the line)
            const LayoutUnit fit = std::min(Layout_add(m.maximum, 682), std::max(m.minimum, room));
            const LayoutUnit shrunk = Layout_add(Layout_add(fs->contentLeft, sides), fit > 0 ? fit : 0);
            if (shrunk < ownRight)
                ownRight = shrunk;
        }
    }
    int display = LStyle_display(L->ops, e->style);
    bool table = display == KW_TABLE || display == KW_INLINE_TABLE;
    LayoutUnit width;
    // A table's width is its border box and it never fills the line: its own bounds tell.
    bool widthGiven = !table && LStyle_length(L->ops, e->style, PROP_WIDTH, cw, &width);
    // On the screen a float that would leave the text beside it less than a third of the line (a
    // desktop page's sidebar) is laid out above that text across the whole line, at the line's
    // width: a column of a few letters beside it is no reading, nor is a sidebar of them.
    const bool screen = L->mode != LAYOUT_MODE_NORMAL && cw > 0 && cw < LAYOUT_UNBOUNDED_MAX;
    bool across = false;
    if (screen && !table) {
        LayoutUnit right = ownRight;
        if (widthGiven) {
            // (the given width is the content box in the strict mode, the border box otherwise)
            right = Layout_add(Layout_add(fs->contentLeft, Layout_add(b.margin[3], b.margin[1])), width);
            if (Edr_Doc_isStrictMode(L->doc))
                right = Layout_add(right, Layout_add(Layout_add(b.border[1], b.border[3]), Layout_add(b.padding[1], b.padding[3])));
        }
        across = (int64_t)Layout_sub(fs->contentRight, right) * 3 < cw;
        if (across) {
            ownRight = fs->contentRight;
            widthGiven = false;
        }
    }
    // A float has its own flow: its own page position, margins and space.
    OwnFlow flow;
    int rc = OwnFlow_open(fs, fs->contentLeft, ownRight, fs->y, &flow);
    if (rc)
        return rc;
    fs->contentRight = ownRight;
    BoxList *own = flow.own;
    MarginCarrier inner{};
    LayoutUnit top = fs->y;
    fs->widthAcross = across ? 1 : 0;
    rc = table ? Layout_placeTable(fs, e->node, e->style, &inner) : Layout_flowBlock(fs, e->node, e->style, &inner, 0);
    fs->widthAcross = 0;
    Layout_placePending(fs, &inner);
    LayoutUnit bottom = fs->y;
    Rect floatBounds = fs->bounds;
    // A float holds the floats inside it (a navigation list of floated items): its box ends below
    // the lowest of them, so that what comes next is not placed over their lower rows. (Boxes
    // placed absolutely inside it take no room in it.)
    for (BoxLayer *l = flow.own->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next)
            if (i->flags & ITEM_FLAG_FLOATED) {
                const Rect r = Layout_itemBounds(i);
                if (!Rect_isEmpty(&r) && r.y0 < bottom)
                    bottom = r.y0;
            }
    OwnFlow_close(fs, &flow);
    if (!rc) {
        // The margin box of the float.
        LayoutUnit right = widthGiven ? Layout_add(Layout_add(fs->contentLeft, b.margin[3]),
                                                   Layout_add(width, Layout_add(Layout_add(b.border[1], b.border[3]),
                                                                                Layout_add(b.padding[1], b.padding[3]))))
                                      : (Layout_rectIsUnset(&floatBounds) ? fs->contentLeft : floatBounds.x1);
        Rect box{fs->contentLeft, bottom, Layout_add(right, b.margin[1]), top};
        // On the screen a float never passes the container's edge (a table too wide for it among them).
        if (screen) {
            if (box.x1 > fs->contentRight)
                box.x1 = fs->contentRight;
            across = across || (int64_t)Layout_sub(fs->contentRight, box.x1) * 3 < cw;
        }
        rc = Layout_placeFloatAcross(fs, own, &box, side, across);
        // Lines met later look for their room below a float that leaves none beside it.
        fs->anchoredCuts = 1;
        if (!rc) {
            BoxList_bounds(own, &floatBounds);
            Layout_uniteRect(&fs->bounds, &floatBounds);
        }
    }
    // The lines beside the float may still change (a page-number field renumbered in a cell)
    // without moving it.
    for (BoxLayer *l = own->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next)
            i->flags |= ITEM_FLAG_FLOATED;
    BoxList_mergeFrom(fs->list, own);
    BoxList_destroyItems(own);
    BoxList_destroy(own);
    return rc == LAYOUT_NO_ROOM ? 0 : rc;
}

// A positioned box paints above the blocks of the flow, as a stacking level of its own: its
// z-index's when it has one (higher levels paint later), else the level of positioned boxes.
void setPositionedLevel(Layout *L, LayoutStyle *style, BoxList *own)
{
    const Edr_StyleValue *z = L->ops->value(style, PROP_Z_INDEX);
    if (z && z->type == EDR_STYLE_INTEGER)
        BoxList_setStackingLevel(own, Layout_stepSaturating((int32_t)z->v1), 0);
    else
        BoxList_setStackingLevel(own, RELATIVE_LEVEL, 1);
}

// An absolutely positioned element: its own flow in the rectangle its offsets give inside the
// containing rectangle cr (the nearest positioned block's padding box, else the page's area),
// taking no room from the flow around it. Without a horizontal offset it keeps the left edge it
// would have had in the flow (staticX, and staticRight its right edge); without top (or with only bottom against an unbounded
// area) the top it would have had (staticY). Top and bottom without a height stretch it between.
int layoutAbsolute(FlowState *fs, Edr_Node *node, LayoutStyle *style, LayoutUnit staticX, LayoutUnit staticRight,
                   LayoutUnit staticY, const Rect &cr)
{
    Layout *L = fs->layout;
    const LayoutStyleOps *ops = L->ops;
    const LayoutUnit cw = Layout_sub(cr.x1, cr.x0);
    const bool bounded = cr.y0 > LAYOUT_UNBOUNDED_MIN;
    const LayoutUnit ch = bounded ? Layout_sub(cr.y1, cr.y0) : 0;
    BoxEdges b;
    resolveEdges(L, style, cw, &b);
    for (int i = 0; i < 4; i++) /* auto margins of a positioned box are 0 */
        if (LStyle_keyword(ops, style, i == 0 ? PROP_MARGIN_TOP : i == 1 ? PROP_MARGIN_RIGHT
                                           : i == 2 ? PROP_MARGIN_BOTTOM : PROP_MARGIN_LEFT, -1) == KW_AUTO)
            b.margin[i] = 0;
    LayoutUnit left = 0, right = 0, top = 0, bottom = 0, width = 0, height = 0;
    const bool hasLeft = LStyle_length(ops, style, PROP_LEFT, cw, &left);
    const bool hasRight = LStyle_length(ops, style, PROP_RIGHT, cw, &right);
    const bool hasTop = LStyle_length(ops, style, PROP_TOP, ch, &top);
    const bool hasBottom = LStyle_length(ops, style, PROP_BOTTOM, ch, &bottom);
    const bool hasWidth = LStyle_length(ops, style, PROP_WIDTH, cw, &width) && width >= 0;
    const bool hasHeight = LStyle_length(ops, style, PROP_HEIGHT, 0, &height) && height >= 0;
    const LayoutUnit hExtras = Layout_add(Layout_add(Layout_add(b.margin[1], b.margin[3]),
                                                     Layout_add(b.border[1], b.border[3])),
                                          Layout_add(b.padding[1], b.padding[3]));
    // The margin box's horizontal edges.
    LayoutUnit x0 = hasLeft ? Layout_add(cr.x0, left) : staticX;
    LayoutUnit x1 = hasRight ? Layout_sub(cr.x1, right) : hasLeft ? cr.x1 : staticRight;
    // Right-to-left, a box without offsets keeps its right edge where the flow had it.
    const bool rtl = LStyle_keyword(ops, style, PROP_DIRECTION, KW_LTR) == KW_RTL;
    if (hasWidth) {
        if (!hasLeft && (hasRight || rtl))
            x0 = Layout_sub(Layout_sub(x1, width), hExtras);
        else
            x1 = Layout_add(Layout_add(x0, width), hExtras);
    }
    if (x1 < Layout_add(x0, hExtras))
        x1 = Layout_add(Layout_add(x0, hExtras), 1);
    // The margin box's top (y grows upwards).
    LayoutUnit y = hasTop ? Layout_sub(cr.y1, top) : staticY;
    const LayoutUnit vExtras = Layout_add(Layout_add(Layout_add(b.margin[0], b.margin[2]),
                                                     Layout_add(b.border[0], b.border[2])),
                                          Layout_add(b.padding[0], b.padding[2]));
    if (!hasTop && hasBottom && hasHeight && bounded)
        y = Layout_add(Layout_add(Layout_add(cr.y0, bottom), height), vExtras);
    // Top and bottom without a height: the content fills what the offsets leave.
    LayoutUnit stretched = -1;
    if (hasTop && hasBottom && !hasHeight && bounded) {
        stretched = Layout_sub(Layout_sub(y, Layout_add(cr.y0, bottom)), vExtras);
        if (stretched < 0)
            stretched = 0;
    }

    OwnFlow flow;
    int rc = OwnFlow_open(fs, x0, x1, y, &flow);
    if (rc)
        return rc;
    BoxList *own = flow.own;
    fs->contentLeft = x0;
    fs->contentRight = x1;
    fs->y = y;
    fs->containing = cr;
    MarginCarrier inner{};
    int display = LStyle_display(ops, style);
    const bool table = display == KW_TABLE || display == KW_INLINE_TABLE;
    fs->hasForcedHeight = stretched >= 0 && !table; /* the block's own flow takes it */
    fs->forcedHeight = stretched;
    rc = table ? Layout_placeTable(fs, node, style, &inner) : Layout_flowBlock(fs, node, style, &inner, 0);
    Layout_placePending(fs, &inner);
    OwnFlow_close(fs, &flow);
    setPositionedLevel(L, style, own);
    Rect placed;
    BoxList_bounds(own, &placed);
    if (!Layout_rectIsUnset(&placed))
        Layout_uniteRect(&fs->bounds, &placed);
    BoxList_mergeFrom(fs->list, own);
    BoxList_destroyItems(own);
    BoxList_destroy(own);
    return rc;
}

// A list item's marker: its bullet, or its number among the list's items in the list's style,
// outside the item's content box (it waits for the item's first line).
void setMarker(FlowState *fs, Edr_Node *node, LayoutStyle *style, LayoutUnit contentLeft)
{
    const LayoutStyleOps *ops = fs->layout->ops;
    fs->markerLength = 0;
    fs->markerNode = nullptr;
    if (LStyle_keyword(ops, style, PROP_LIST_STYLE_POSITION, KW_OUTSIDE) == KW_INSIDE)
        return;
    int type = LStyle_keyword(ops, style, PROP_LIST_STYLE_TYPE, KW_DISC);
    char16_t *m = fs->marker;
    int32_t n = 0;
    // A picture marker shows instead of the type's; the type's stands in when it cannot be drawn.
    fs->markerImage = 0;
    const Edr_StyleValue *image = ops->value(style, PROP_LIST_STYLE_IMAGE);
    const Edr_StyleValue *group = ops->value(style, EDR_PROP_IMAGE2_GROUP);
    if (image && image->type != 0 && LStyle_keyword(ops, style, PROP_LIST_STYLE_IMAGE, -1) != KW_NONE && group &&
        group->type == EDR_STYLE_INTEGER && group->v1 > 0)
        fs->markerImage = (int32_t)group->v1;
    if (type == KW_NONE && fs->markerImage) {
        m[n++] = ' '; /* draws nothing when the picture does not come */
        fs->markerLength = n;
        fs->markerStyle = style;
        fs->markerNode = node;
        fs->markerRight = contentLeft;
        return;
    }
    if (type == KW_NONE)
        return;
    if (type == KW_DISC || type == KW_CIRCLE || type == KW_SQUARE) {
        m[n++] = type == KW_DISC ? 0x2022 : type == KW_CIRCLE ? 0x25E6 : 0x25AA;
    } else {
        int32_t value = 1;
        for (Edr_Node *s = node->parent ? node->parent->u.group.first : nullptr; s && s != node; s = s->next)
            if (Edr_Node_getType(s) == EDR_NODE_GROUP && s->u.group.elementType == node->u.group.elementType && value < INT32_MAX)
                value++;
        int32_t len = ListNumber_format(value, type, nullptr);
        if (len <= 0 || len > 20)
            return;
        n = ListNumber_format(value, type, m);
        m[n++] = '.';
    }
    m[n++] = ' ';
    fs->markerLength = n;
    fs->markerStyle = style;
    fs->markerNode = node;
    fs->markerRight = contentLeft;
}

// The top of the first free room at or below y between the block's content edges: y itself
// unless an anchored object took the whole width there.
LayoutUnit roomTop(FlowState *fs, LayoutUnit y)
{
    if (!fs->anchoredCuts)
        return y;
    SpaceMap *map = fs->map;
    SpaceMap_setInsets(map, Layout_sub(fs->contentLeft, map->outer.x0), Layout_sub(map->outer.x1, fs->contentRight),
                       Layout_sub(map->outer.y1, y), 0);
    const Rect *r;
    SpaceMap_firstRegion(map, &r, SPACEMAP_SIDE_LEFT);
    LayoutUnit top = r && r->y1 < y ? r->y1 : y;
    SpaceMap_setInsets(map, 0, 0, 0, 0);
    return top;
}

// The free region at the flow's height between the block's content edges.
void lineRegion(FlowState *fs, LayoutUnit y, LayoutUnit *left, LayoutUnit *right)
{
    SpaceMap *map = fs->map;
    SpaceMap_setInsets(map, Layout_sub(fs->contentLeft, map->outer.x0), Layout_sub(map->outer.x1, fs->contentRight),
                       Layout_sub(map->outer.y1, y), 0);
    const Rect *r;
    SpaceMap_firstRegion(map, &r, SPACEMAP_SIDE_LEFT);
    if (r && r->y1 >= y) {
        *left = r->x0;
        *right = r->x1;
    } else {
        *left = fs->contentLeft;
        *right = fs->contentRight;
    }
    SpaceMap_setInsets(map, 0, 0, 0, 0);
}

// A line's region at lineTop, the line first dropped below an object that leaves no room beside it.
void lineStart(FlowState *fs, LayoutUnit *lineTop, LayoutUnit *left, LayoutUnit *right)
{
    if (LayoutUnit below = Layout_sub(*lineTop, roomTop(fs, *lineTop))) {
        fs->y = Layout_sub(fs->y, below);
        *lineTop = Layout_sub(*lineTop, below);
    }
    lineRegion(fs, *lineTop, left, right);
}

// The top of the highest free room below lineTop wider than width between the block's content
// edges (lineTop itself when there is none): where a line that does not fit beside a float goes.
LayoutUnit widerRoomTop(FlowState *fs, LayoutUnit lineTop, LayoutUnit width)
{
    SpaceMap *map = fs->map;
    SpaceMap_setInsets(map, Layout_sub(fs->contentLeft, map->outer.x0), Layout_sub(map->outer.x1, fs->contentRight),
                       Layout_sub(map->outer.y1, lineTop), 0);
    LayoutUnit best = LAYOUT_UNBOUNDED_MIN;
    const Rect *r;
    for (SpaceMap_firstRegion(map, &r, SPACEMAP_SIDE_LEFT); r; SpaceMap_nextRegion(map, &r))
        if (Layout_sub(r->x1, r->x0) > width && r->y1 > best)
            best = r->y1;
    SpaceMap_setInsets(map, 0, 0, 0, 0);
    return best == LAYOUT_UNBOUNDED_MIN || best > lineTop ? lineTop : best;
}

// A floated control met after the line's first content: when what the line leaves holds it, it is
// placed at the line's top and the line gives way to it (what the line holds moving past one on
// its start side), so the rest of the line and the lines below flow beside it. *placed false: it
// waits for the line to end, below which it goes.
int floatBesideLine(FlowState *fs, BoxList *line, const CursorEntry *e, LayoutUnit lineTop, bool rtl, bool *placed)
{
    *placed = false;
    Layout *L = fs->layout;
    BoxEdges b;
    resolveEdges(L, e->style, Layout_sub(fs->contentRight, fs->contentLeft), &b);
    const LayoutUnit width = Layout_add(Layout_controlWidth(L, e->node, e->style), Layout_add(b.margin[1], b.margin[3]));
    if (width > Layout_sub(fs->lineRight, fs->lineLeft))
        return 0;
    LayoutUnit left0, right0, left1, right1;
    lineRegion(fs, lineTop, &left0, &right0);
    const LayoutUnit y = fs->y;
    fs->y = lineTop;
    int rc = layoutFloat(fs, e, nullptr);
    fs->y = y;
    if (rc)
        return rc;
    lineRegion(fs, lineTop, &left1, &right1);
    const LayoutUnit leftTaken = left1 > left0 ? Layout_sub(left1, left0) : 0;
    const LayoutUnit rightTaken = right1 < right0 ? Layout_sub(right0, right1) : 0;
    if (!rtl && leftTaken)
        BoxList_offset(line, leftTaken, 0);
    if (rtl && rightTaken)
        BoxList_offset(line, Layout_neg(rightTaken), 0);
    fs->lineLeft = Layout_add(fs->lineLeft, leftTaken);
    fs->lineRight = Layout_sub(fs->lineRight, rightTaken);
    *placed = true;
    return 0;
}

// Items placed on the line since mark (the current layer's tail before) move with their relatively
// positioned inline ancestors; the line keeps the place they had.
void shiftSince(BoxList *line, const BoxLayer *layer, DisplayItem **mark, const CursorEntry &e)
{
    if ((!e.dx && !e.dy) || line->current != layer)
        return;
    for (DisplayItem *i = *mark; i; i = i->next)
        Layout_moveItem(i, e.dx, e.dy);
}

bool isBlockEntry(Layout *L, const CursorEntry *e)
{
    if (Edr_Node_getType(e->node) != EDR_NODE_GROUP)
        return false;
    if (e->floated)
        return true;
    int d = LStyle_display(L->ops, e->style);
    return Style_isBlockDisplay(d) || (d >= KW_DISPLAY_MULTICOLUMN && d <= KW_DISPLAY_OWN_CONTEXT && d != KW_DISPLAY_IMAGE &&
                                       d != KW_DISPLAY_OBJECT && d != KW_DISPLAY_CONTROL);
}

} // namespace

// Lines and block children of one block.
int Layout_flowContent(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier)
{
    Layout *L = fs->layout;
    const LayoutStyleOps *ops = L->ops;
    // A control laid out as a block (floated or made one) is one box, not lines.
    if (Edr_Node_isWidgetGroup(node))
        return Layout_controlBlock(fs, node, style, carrier);
    // Newspaper columns: the content goes through the column set (one set at a time; what lies
    // inside a set flows in its columns).
    if (fs->section && !fs->section->columns)
        if (const ColumnList *columns = Layout_columnList(ops, style))
            return Layout_flowColumns(fs, node, style, carrier, columns);
    ElementCursor *c = nullptr;
    // Fit-width layout keeps relatively positioned inline boxes static, as relative blocks are.
    int rc = ElementCursor_create(&c, ops, L->doc, node, style, 0, Layout_inlineShift, L,
                                  L->mode == LAYOUT_MODE_FIT_WIDTH);
    if (rc)
        return rc;
    int direction = LStyle_keyword(ops, style, PROP_DIRECTION, KW_LTR);
    // Without an alignment of its own or inherited, a line starts at its direction's start.
    int align = LStyle_keyword(ops, style, PROP_TEXT_ALIGN, direction == KW_RTL ? KW_RIGHT : KW_LEFT);
    int blockWs = Layout_whiteSpace(L, style);
    LayoutUnit indent = LStyle_lengthOr(ops, style, PROP_TEXT_INDENT, Layout_sub(fs->contentRight, fs->contentLeft), 0);
    int savedWrap = fs->wrap;
    fs->wrap = blockWs != KW_NOWRAP;
    fs->breakAnywhere = fs->section->breakAnywhere;
    // The block's own font and line height set every line's least height (the strut).
    FontSpec spec;
    FontEntry *blockFont = nullptr;
    rc = Layout_fontSpecFromStyle(L, style, &spec);
    if (!rc)
        rc = FontCache_get(&L->fonts, &spec, &blockFont);
    LayoutUnit strutA = 0, strutD = 0;
    LayoutUnit tightBy = 0; /* lines closer than single: what each line gives up above its text */
    LayoutUnit tightBelow = 0; /* ... and below it (an exact height shares the cut with the descent) */
    if (!rc) {
        LayoutUnit lh = LStyle_lineHeight(ops, style, LStyle_fontSize(ops, style));
        strutA = blockFont->ascent;
        strutD = blockFont->descent;
        if (lh < 0 && LStyle_lineSpacing(ops, style, &strutA, &strutD)) {
            /* the word processor's spacing stands in for a line height */
            // A word processor's lines closer than single give the difference up above their
            // text, the first line of a paragraph too. Slides' lines keep their single height:
            // the presentation's drawing does not cut them that way.
            if (strutA < blockFont->ascent && L->stateCode == EDR_STATE_WORD)
                tightBy = Layout_sub(blockFont->ascent, strutA);
            if (strutD < blockFont->descent && L->stateCode == EDR_STATE_WORD)
                tightBelow = Layout_sub(blockFont->descent, strutD);
        } else if (lh >= 0) { /* a line height of 0 leaves the strut no height */
            LayoutUnit leading = Layout_sub(lh, Layout_add(strutA, strutD));
            strutA = Layout_add(strutA, leading / 2);
            strutD = Layout_add(strutD, Layout_sub(leading, leading / 2));
        }
    }
    bool firstLine = true;
    const LineFields outerFields = fs->lineFields; /* a line of an enclosing flow may be open */
    std::vector<AlignedNote> aligned, *const outerAligned = fs->aligned;
    while (!rc) {
        if (++L->lines % 32 == 0)
            Pal_yield(0);
        if (Pal_Thread_isStopRequested()) {
            rc = EDR_STOPPED;
            break;
        }
        BoxList *line = BoxList_create();
        if (!line) {
            rc = EDR_NO_MEMORY;
            break;
        }
        LayoutUnit lineTop = Layout_sub(fs->y, Margin_pending(carrier));
        LayoutUnit left, right;
        // The line's limits at lineTop: the room the floats leave there, the first line indented.
        auto limitLine = [&]() {
            lineStart(fs, &lineTop, &left, &right);
            fs->lineBesideFloat = left > fs->contentLeft || right < fs->contentRight;
            if (firstLine && indent)
                left = Layout_add(left, indent);
            fs->lineLeft = left;
            fs->lineRight = right;
        };
        limitLine();
        fs->lineAscent = fs->lineDescent = 0;
        fs->maxFontSize = 0;
        fs->trailingSpace = 0;
        fs->lineFields.count = 0;
        aligned.clear();
        fs->aligned = &aligned;
        int atLineStart = 1;
        int result = 0;
        bool placedSomething = false;
        bool pageBreak = false; /* a page break in the line: the next line starts a page */
        CursorEntry e;
        // The line's first word or picture does not fit beside a float: the line starts again
        // below the float (the first wider room), or overflows where nothing is wider.
        auto restartBelowFloats = [&](CursorEntry &entry) {
            ElementCursor_pushBack(c, &entry);
            const LayoutUnit below = widerRoomTop(fs, lineTop, Layout_sub(right, left));
            fs->lineBesideFloat = 0;
            if (below < lineTop) {
                fs->y = Layout_sub(fs->y, Layout_sub(lineTop, below));
                lineTop = below;
                limitLine();
            }
        };
        for (;;) {
            rc = ElementCursor_next(c, &e);
            if (rc)
                break;
            if (!e.node) {
                result = LAYOUT_CONTENT_ENDED;
                break;
            }
            if (e.floated == CURSOR_ANCHORED) {
                // Placed where the line starts; a line still empty takes the room left beside it.
                if ((rc = Layout_placeAnchoredObject(fs, e.node, e.style, fs->contentLeft, lineTop)) != 0)
                    break;
                if (!placedSomething)
                    limitLine();
                continue;
            }
            if (e.floated == 1 && placedSomething && Edr_Node_isWidgetGroup(e.node)) {
                bool placed = false;
                if ((rc = floatBesideLine(fs, line, &e, lineTop, direction == KW_RTL, &placed)) != 0)
                    break;
                if (placed)
                    continue;
            }
            if (isBlockEntry(L, &e)) {
                ElementCursor_pushBack(c, &e);
                result = LAYOUT_BLOCK_MET;
                break;
            }
            int type = Edr_Node_getType(e.node);
            if (type == EDR_NODE_TEXT) {
                int ws = Layout_whiteSpace(L, e.style);
                int notFinished = 0;
                LayoutUnit before = fs->lineLeft;
                const BoxLayer *layer = line->current;
                DisplayItem **mark = line->current->tail;
                int r = Layout_flowTextRun(fs, line, &e, &atLineStart, ws, &notFinished);
                if (r == LAYOUT_RESTART_LINE) {
                    restartBelowFloats(e);
                    continue;
                }
                shiftSince(line, layer, mark, e);
                if (fs->lineLeft != before || fs->lineAscent > 0)
                    placedSomething = true;
                if (r == LAYOUT_NO_ROOM) {
                    ElementCursor_pushBack(c, &e);
                    result = LAYOUT_NO_ROOM;
                    break;
                }
                if (r && r != LAYOUT_NO_AREA) {
                    rc = r;
                    break;
                }
                if (notFinished)
                    ElementCursor_pushBack(c, &e); /* continues on this line */
            } else if (type == EDR_NODE_GROUP) {
                int32_t el = e.node->u.group.elementType;
                int d = LStyle_display(ops, e.style);
                if (Layout_isBreakBefore(ops, e.style)) {
                    if (!placedSomething) { /* before the line's first content */
                        if ((rc = Layout_breakPage(fs, carrier)) != 0)
                            break;
                        continue;
                    }
                    pageBreak = true;
                    result = LAYOUT_NO_ROOM;
                    break;
                }
                if (el == ELEMENT_BR) {
                    // A line break ends the line; the line keeps the height of its font, raised or
                    // lowered with the inline elements the break stands in.
                    const LayoutUnit shift = e.align ? 0 : e.shift;
                    if (fs->lineAscent < Layout_add(strutA, shift))
                        fs->lineAscent = Layout_add(strutA, shift);
                    if (fs->lineDescent < Layout_sub(strutD, shift))
                        fs->lineDescent = Layout_sub(strutD, shift);
                    placedSomething = true;
                    result = LAYOUT_NO_ROOM;
                    break;
                }
                if (d == KW_DISPLAY_CONTROL || Edr_Node_isWidgetGroup(e.node)) {
                    const int position = LStyle_keyword(ops, e.style, PROP_POSITION, KW_STATIC);
                    if ((position == KW_ABSOLUTE || position == KW_FIXED) && L->mode != LAYOUT_MODE_FIT_WIDTH) {
                        // Out of the flow: the line goes on as if the control were not there, and
                        // a control without offsets keeps the place it would have had on it.
                        const bool rtlLine = direction == KW_RTL;
                        if ((rc = Layout_placePositioned(fs, e.node, e.style, rtlLine ? fs->contentLeft : fs->lineLeft,
                                                         rtlLine ? fs->lineRight : fs->contentRight, lineTop)) != 0)
                            break;
                        continue;
                    }
                    const BoxLayer *layer = line->current;
                    DisplayItem **mark = line->current->tail;
                    Rect unused;
                    int r = Layout_placeControl(fs, line, &e, placedSomething ? 1 : 0, direction == KW_RTL, &unused);
                    if (r == 0)
                        shiftSince(line, layer, mark, e);
                    if (r == LAYOUT_NO_ROOM) {
                        ElementCursor_pushBack(c, &e);
                        result = LAYOUT_NO_ROOM;
                        break;
                    }
                    if ((rc = r))
                        break;
                    placedSomething = true;
                    atLineStart = 0;
                    continue;
                }
                if (!(d == KW_DISPLAY_IMAGE || d == KW_DISPLAY_OBJECT || el == ELEMENT_IMG))
                    continue;
            }
            if (type == EDR_NODE_PATH) {
                // Vector content: one unbreakable piece of the line.
                int ends = 0;
                const BoxLayer *layer = line->current;
                DisplayItem **mark = line->current->tail;
                int r = Layout_inlinePath(fs, line, &e, placedSomething ? 1 : 0, &ends);
                if (r == 0)
                    shiftSince(line, layer, mark, e);
                if (r == LAYOUT_NO_ROOM) {
                    ElementCursor_pushBack(c, &e);
                    result = LAYOUT_NO_ROOM;
                    break;
                }
                if ((rc = r))
                    break;
                if (line->current->tail != mark) {
                    placedSomething = true;
                    atLineStart = 0;
                }
                if (ends) {
                    result = LAYOUT_NO_ROOM;
                    break;
                }
                continue;
            }
            if (type == EDR_NODE_GRID) {
                if ((rc = Layout_layoutGrid(fs, line, &e)) != 0)
                    break;
                placedSomething = true;
                atLineStart = 0;
                continue;
            }
            if (type == EDR_NODE_GROUP || type == EDR_NODE_RESOURCE || type == EDR_NODE_EMBEDDED) {
                // A picture: an image element, an object, or a bare resource.
                int ends = 0;
                const BoxLayer *layer = line->current;
                DisplayItem **mark = line->current->tail;
                Edr_Node *frame = type == EDR_NODE_GROUP ? Edr_Node_findFrameChild(e.node) : nullptr;
                int r = frame ? Layout_inlineFrame(fs, line, &e, frame, placedSomething ? 1 : 0, &ends)
                              : Layout_inlineImage(fs, line, &e, placedSomething ? 1 : 0, &ends);
                if (r == LAYOUT_RESTART_LINE) {
                    restartBelowFloats(e);
                    continue;
                }
                if (r == 0)
                    shiftSince(line, layer, mark, e);
                if (r == LAYOUT_NO_ROOM) {
                    ElementCursor_pushBack(c, &e);
                    result = LAYOUT_NO_ROOM;
                    break;
                }
                if ((rc = r))
                    break;
                placedSomething = true;
                atLineStart = 0;
                if (ends) {
                    result = LAYOUT_NO_ROOM;
                    break;
                }
            }
        }
        if (rc) {
            BoxList_destroyItems(line);
            BoxList_destroy(line);
            break;
        }
        if (placedSomething && (BoxList_hasItems(line) || fs->lineAscent > 0)) {
            // The line: its height from its items and the strut, aligned, then cut from the map
            // (on the next page when this one has no room left for it).
            LayoutUnit a = fs->lineAscent > strutA ? fs->lineAscent : strutA;
            LayoutUnit d = fs->lineDescent > strutD ? fs->lineDescent : strutD;
            if (tightBy > 0)
                a = std::max(strutA, Layout_sub(fs->lineAscent, tightBy));
            if (tightBelow > 0)
                d = std::max(strutD, Layout_sub(fs->lineDescent, tightBelow));
            // A line that would end below the deepest place the page's units hold ends the page.
            if (Layout_sub(Layout_sub(fs->y, Margin_pending(carrier)), Layout_add(a, d)) < LAYOUT_PAGE_FLOOR)
                rc = LAYOUT_PAGE_CUT;
            if (rc || (rc = Layout_alignLineBox(line, &aligned, &a, &d)) != 0 ||
                (rc = Layout_pageRoom(fs, Layout_add(a, d), carrier)) != 0 || (rc = Layout_renumberLine(fs, line)) != 0) {
                BoxList_destroyItems(line);
                BoxList_destroy(line);
                break;
            }
            Layout_placePending(fs, carrier);
            Rect lb;
            BoxList_bounds(line, &lb);
            LayoutUnit used = Layout_rectIsUnset(&lb) ? left : Layout_sub(lb.x1, fs->trailingSpace);
            int ws = blockWs;
            LayoutUnit dx = Layout_alignOffset(align, ws, direction, Layout_sub(right, used));
            LayoutUnit baseline = Layout_sub(fs->y, a);
            BoxList_offset(line, dx, 0);
            if (fs->markerLength && (rc = Layout_placeMarker(fs, line)) != 0) {
                BoxList_destroyItems(line);
                BoxList_destroy(line);
                break;
            }
            BoxList_offset(line, 0, baseline);
            BoxList_bounds(line, &lb);
            Layout_uniteRect(&fs->bounds, &lb);
            BoxList_mergeFrom(fs->list, line);
            fs->y = Layout_sub(fs->y, Layout_add(a, d));
            Layout_cutAbove(fs, fs->y);
            firstLine = false;
        }
        BoxList_destroyItems(line);
        BoxList_destroy(line);
        if (pageBreak && (rc = Layout_breakPage(fs, carrier)) != 0)
            break;
        if (result == LAYOUT_CONTENT_ENDED)
            break;
        if (result == LAYOUT_BLOCK_MET) {
            rc = ElementCursor_next(c, &e);
            if (!rc && e.node)
                rc = Layout_layoutElement(fs, &e, 0, 0, carrier, 0);
            if (rc == LAYOUT_NO_ROOM)
                rc = 0;
        }
        ElementCursor_dropConsumed(c);
    }
    fs->wrap = savedWrap;
    fs->lineFields = outerFields;
    fs->aligned = outerAligned;
    ElementCursor_destroy(c);
    return rc;
}
