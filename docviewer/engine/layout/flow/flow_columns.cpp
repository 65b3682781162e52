// Newspaper columns: an element with a column list flows its content down one strip as wide as its
// first column. The strip is made of pieces, one per column and page: on the page where the
// element starts each column runs from there to the page body's bottom, on later pages from the
// body's top to its bottom. A line that would cross a piece's end starts the next piece (the next
// column, after the last column the next page's first), and when the content is done every item
// moves from its piece to that column's place on that page.
#include <new>
#include <vector>

#include "edr_style.h"
#include "flow.h"

struct ColumnList;

// The style layer's column-list readers (stylevalues.h, whose Gradient record is not the display's).
void ColumnList_getInfo(const ColumnList *list, uint32_t *count, uint32_t *flags, uint32_t *third);
void ColumnList_getColumn(const ColumnList *list, int index, int32_t *width, int32_t *space);

namespace {

enum { MAX_COLUMNS = 100, MAX_PIECES = 10000 };

struct Piece {
    LayoutUnit top, bottom; /* on the strip */
    LayoutUnit end;         /* where its content ended (its top while empty) */
    int32_t page, column;
};

} // namespace

struct ColumnStrip {
    SpaceMap *map;
    int32_t count;
    LayoutUnit offset[MAX_COLUMNS]; /* of each column's left edge from the first column's */
    LayoutUnit startY;              /* where the element starts, in the page flow */
    int32_t firstPage;              /* -1: the section is not paged, one endless piece */
    std::vector<Piece> pieces;
};

namespace {

ColumnStrip *stripOf(const FlowState *fs)
{
    ColumnStrip *cs = fs->section ? fs->section->columns : nullptr;
    return cs && fs->map == cs->map ? cs : nullptr;
}

// The piece after the last one made; 0 when no more can be made (unpaged, or the cap reached).
int addPiece(FlowState *fs, ColumnStrip *cs, bool *made)
{
    *made = false;
    if (cs->firstPage < 0 || (int32_t)cs->pieces.size() >= MAX_PIECES)
        return 0;
    const Piece &last = cs->pieces.back();
    Piece p{last.bottom, last.bottom, last.bottom, last.page, last.column + 1};
    if (p.column >= cs->count) {
        p.column = 0;
        p.page++;
    }
    LayoutUnit top = 0, bottom = 0;
    if (int rc = Layout_pageBody(fs, p.page, &top, &bottom))
        return rc;
    if (p.page == cs->firstPage)
        top = cs->startY;
    LayoutUnit h = Layout_sub(top, bottom);
    if (h < Layout_fromPx(1))
        h = Layout_fromPx(1); /* a page without a body still takes a line */
    p.bottom = Layout_sub(p.top, h);
    try {
        cs->pieces.push_back(p);
    } catch (const std::bad_alloc &) {
        return EDR_NO_MEMORY;
    }
    *made = true;
    return 0;
}

// The index of the piece holding y (its top edge its own), made as needed; the last piece for y
// below every piece that can be made.
int pieceAt(FlowState *fs, ColumnStrip *cs, LayoutUnit y, size_t *index)
{
    while (cs->pieces.back().bottom >= y) {
        bool made = false;
        if (int rc = addPiece(fs, cs, &made))
            return rc;
        if (!made)
            break;
    }
    size_t lo = 0, hi = cs->pieces.size() - 1;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (cs->pieces[mid].bottom >= y)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    return 0;
}

// Where a piece of height whose top is at top goes: the next piece's top when it would cross its
// own piece's end (not when it stands at a piece's top, however tall).
int stripTarget(FlowState *fs, ColumnStrip *cs, LayoutUnit top, LayoutUnit height, LayoutUnit *target)
{
    *target = top;
    size_t k = 0;
    if (int rc = pieceAt(fs, cs, top, &k))
        return rc;
    const Piece p = cs->pieces[k];
    if (top < p.top && Layout_sub(top, height) < p.bottom && p.bottom != LAYOUT_UNBOUNDED_MIN) {
        size_t next = 0;
        if (int rc = pieceAt(fs, cs, p.bottom, &next))
            return rc;
        if (next != k) {
            cs->pieces[k].end = top;
            *target = p.bottom;
        }
    }
    return 0;
}

// Where a piece's column starts on its page: where the element starts on its first page, at the
// body's top on later pages (their bands exist: the piece was made against them).
LayoutUnit columnTop(FlowState *fs, const ColumnStrip *cs, const Piece &p)
{
    LayoutUnit top = cs->startY, ignored = 0;
    if (p.page != cs->firstPage && cs->firstPage >= 0)
        Layout_pageBody(fs, p.page, &top, &ignored);
    return top;
}

// The column widths that fit the width, as the column list gives them (fit-width layout cuts a
// column wider than the page to it); at least one column.
int32_t columnWidths(const ColumnList *list, LayoutUnit width, bool fitWidth, LayoutUnit *widths, LayoutUnit *gaps)
{
    if (width < 1)
        width = 1;
    uint32_t c = 0, flags = 0, third = 0;
    ColumnList_getInfo(list, &c, &flags, &third);
    int32_t n = 0;
    int64_t left = width;
    for (uint32_t i = 0; i < c && i < MAX_COLUMNS; i++) {
        int32_t w = 0, g = 0;
        ColumnList_getColumn(list, (int)i, &w, &g);
        if (fitWidth && w > width && width > 1)
            w = width;
        if (left < w)
            break;
        widths[n] = w > 1 ? w : 1;
        gaps[n] = g > 0 ? g : 0;
        left -= (int64_t)w + gaps[n];
        n++;
    }
    if (n == 0) {
        widths[0] = width;
        gaps[0] = 0;
        n = 1;
    }
    return n;
}

} // namespace

const ColumnList *Layout_columnList(const LayoutStyleOps *ops, LayoutStyle *style)
{
    const Edr_StyleValue *v = ops->value(style, EDR_PROP_COLUMNS);
    if (!v || v->type != EDR_STYLE_COLUMNS || !v->v1)
        return nullptr;
    return (const ColumnList *)v->v1;
}

int Layout_flowColumns(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier, const ColumnList *list)
{
    Layout *L = fs->layout;
    SectionLayout *s = fs->section;
    LayoutUnit widths[MAX_COLUMNS], gaps[MAX_COLUMNS];
    const LayoutUnit width = Layout_sub(fs->contentRight, fs->contentLeft);
    ColumnStrip *cs = new (std::nothrow) ColumnStrip();
    if (!cs)
        return EDR_NO_MEMORY;
    cs->count = columnWidths(list, width, L->mode == LAYOUT_MODE_FIT_WIDTH, widths, gaps);
    const bool rtl = LStyle_keyword(L->ops, style, PROP_DIRECTION, KW_LTR) == KW_RTL;
    // The first column is the leftmost, or the rightmost in right-to-left text.
    LayoutUnit x0 = rtl ? Layout_sub(fs->contentRight, widths[0]) : fs->contentLeft;
    int64_t at = 0;
    for (int32_t i = 0; i < cs->count; i++) {
        const int64_t d = rtl ? -at - (widths[i] - widths[0]) : at;
        cs->offset[i] = Layout_saturate(d);
        at += (int64_t)widths[i] + gaps[i];
    }
    // The element starts where a line of it could: below the pending margin, on a page with room.
    int rc = Layout_pageRoom(fs, 1, carrier);
    Layout_placePending(fs, carrier);
    cs->startY = fs->y;
    cs->firstPage = s->pageBands && !rc ? Layout_pageAt(fs, fs->y) : -1;
    Piece first{cs->startY, LAYOUT_UNBOUNDED_MIN, cs->startY, cs->firstPage < 0 ? 0 : cs->firstPage, 0};
    if (!rc && cs->firstPage >= 0) {
        LayoutUnit top = 0;
        rc = Layout_pageBody(fs, cs->firstPage, &top, &first.bottom);
        if (Layout_sub(cs->startY, first.bottom) < Layout_fromPx(1))
            first.bottom = Layout_sub(cs->startY, Layout_fromPx(1));
    }
    try {
        cs->pieces.push_back(first);
    } catch (const std::bad_alloc &) {
        rc = rc ? rc : EDR_NO_MEMORY;
    }
    BoxList *strip = rc ? nullptr : BoxList_create();
    Rect area{x0, LAYOUT_UNBOUNDED_MIN, Layout_add(x0, widths[0]), cs->startY};
    if (!rc && (!strip || (rc = SpaceMap_create(&area, &cs->map)) != 0))
        rc = rc ? rc : EDR_NO_MEMORY;
    if (rc) {
        BoxList_destroy(strip);
        delete cs;
        return rc;
    }
    FlowState saved = *fs;
    ColumnStrip *outer = s->columns;
    s->columns = cs;
    fs->map = cs->map;
    fs->list = strip;
    fs->bounds = Layout_emptyRect;
    fs->topWaitCount = 0;
    fs->contentLeft = area.x0;
    fs->contentRight = area.x1;
    MarginCarrier inner{};
    rc = Layout_flowContent(fs, node, style, &inner);
    Layout_placePending(fs, &inner);
    s->columns = outer;
    size_t lastPiece = 0;
    if (!rc)
        rc = pieceAt(fs, cs, fs->y, &lastPiece);
    if (lastPiece < cs->pieces.size())
        cs->pieces[lastPiece].end = fs->y;
    *fs = saved;

    // Every item to its column on its page; a box reaching past its piece's end is cut there.
    LayoutUnit lowest = cs->startY;
    int32_t lastPage = cs->pieces.front().page;
    for (BoxLayer *layer = strip->first; layer; layer = layer->next) {
        DisplayItem *chain = layer->first;
        layer->first = nullptr;
        layer->tail = &layer->first;
        while (chain) {
            DisplayItem *item = chain;
            chain = chain->next;
            item->next = nullptr;
            Rect r = Layout_itemBounds(item);
            const LayoutUnit top = Rect_isEmpty(&r) ? item->originY : r.y1;
            size_t k = 0;
            if (int e = pieceAt(fs, cs, top, &k)) {
                rc = rc ? rc : e;
                k = cs->pieces.size() - 1;
            }
            const Piece &p = cs->pieces[k];
            if (Layout_itemKind(item) == ITEM_KIND_BOX && !Rect_isEmpty(&r) && r.y0 < p.bottom &&
                p.bottom != LAYOUT_UNBOUNDED_MIN) {
                Layout_boxItem(item)->side[2].width = 0;
                item->box.y0 = Layout_sub(p.bottom, item->originY);
                r = Layout_itemBounds(item);
            }
            const LayoutUnit pageTop = columnTop(fs, cs, p);
            const LayoutUnit dy = Layout_sub(pageTop, p.top);
            Layout_moveItem(item, cs->offset[p.column], dy);
            Rect moved = Layout_itemBounds(item);
            if (!Rect_isEmpty(&moved)) {
                Layout_uniteRect(&fs->bounds, &moved);
                if (p.page > lastPage) {
                    lastPage = p.page;
                    lowest = pageTop;
                }
                if (p.page == lastPage && moved.y0 < lowest)
                    lowest = moved.y0;
            }
            BoxList_selectLayer(fs->list, layer->level);
            BoxList_append(fs->list, item);
        }
    }
    BoxList_selectDefaultLayer(fs->list);
    BoxList_destroy(strip);
    // The columns' flow ends count as well as their items (a line box reaches below its text).
    for (const Piece &p : cs->pieces) {
        if (p.page != lastPage || p.end == p.top)
            continue;
        const LayoutUnit pageTop = columnTop(fs, cs, p);
        const LayoutUnit end = Layout_add(pageTop, Layout_sub(p.end, p.top));
        if (end < lowest)
            lowest = end;
    }
    SpaceMap_destroy(cs->map);
    delete cs;
    // What follows goes below the longest column on the last page the columns reached.
    if (!rc) {
        fs->y = lowest;
        Layout_cutAbove(fs, fs->y);
    }
    return rc;
}

int Layout_columnRoom(FlowState *fs, LayoutUnit top, LayoutUnit height, LayoutUnit *target, int *inColumns)
{
    ColumnStrip *cs = stripOf(fs);
    *inColumns = cs != nullptr;
    *target = top;
    return cs ? stripTarget(fs, cs, top, height, target) : 0;
}

int Layout_columnBreak(FlowState *fs, MarginCarrier *carrier, int *inColumns)
{
    ColumnStrip *cs = stripOf(fs);
    *inColumns = cs != nullptr;
    if (!cs)
        return 0;
    size_t k = 0;
    if (int rc = pieceAt(fs, cs, fs->y, &k))
        return rc;
    const Piece p = cs->pieces[k];
    if (fs->y >= p.top || p.bottom == LAYOUT_UNBOUNDED_MIN)
        return 0; /* nothing in this column yet */
    size_t next = 0;
    if (int rc = pieceAt(fs, cs, p.bottom, &next))
        return rc;
    if (next != k) {
        cs->pieces[k].end = fs->y;
        if (carrier)
            Margin_reset(carrier);
        fs->y = p.bottom;
        Layout_cutAbove(fs, fs->y);
    }
    return 0;
}
