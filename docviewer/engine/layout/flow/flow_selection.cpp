// The selection on laid-out pages: text items matched back onto their nodes' characters, the
// line around an offset, the caret's boxes, and the highlight drawn with each view.
#include "flow_selection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "dispman_hooks.h"
#include "edr_doc.h"
#include "edr_selection.h"
#include "edr_view.h"
#include "focus_items.h"
#include "frameitem.h"
#include "layout.h"
#include "layout_font.h"
#include "layout_item.h"
#include "pal_mem.h"
#include "rectlist.h"
#include "shapeitems.h"
#include "layout_view.h"

namespace {

bool isWhite(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char16_t folded(char16_t c) { return c >= 'a' && c <= 'z' ? (char16_t)(c - 'a' + 'A') : c; }

LayoutView *layoutViewOf(Edr_ViewEntry *e)
{
    Edr_ViewObject *o = e ? e->object : nullptr;
    return o && o->destroy == View_destroyChain ? reinterpret_cast<LayoutView *>(o) : nullptr;
}

// The text item an item draws (itself, or the item inside a clip); null for other kinds.
DisplayItem *textOf(DisplayItem *i)
{
    if (DisplayItem *inner = Layout_clippedInner(i, nullptr))
        i = inner;
    return Layout_itemKind(i) == ITEM_KIND_TEXT ? i : nullptr;
}

// One text item of a node: the node offset of each of its characters, then where it ends. A
// clipped item shows only inside its clip, and is hidden when its clip item is.
struct Run {
    DisplayItem *item = nullptr;
    LayoutUnit drop = 0; /* how far below the page's top the item's chain stands (a deferred block) */
    Rect clip{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    bool hidden = false;
    std::vector<int32_t> at;
    int32_t start() const { return at.front(); }
    int32_t end() const { return at.back(); }
    int32_t count() const { return (int32_t)at.size() - 1; }
};

// Where a gathered item stands on its page.
Rect boundsOn(LayoutUnit drop, const DisplayItem *item)
{
    return FocusItems_bounds(FocusItemChain{nullptr, nullptr, 0, nullptr, drop}, item);
}

Rect runBounds(const Run &r) { return boundsOn(r.drop, r.item); }

// A clip rectangle of a chain standing drop below the page's top, where it stands on the page.
Rect clipOn(LayoutUnit drop, Rect clip)
{
    if (drop && clip.y0 != INT32_MIN)
        clip.y0 = Layout_sub(clip.y0, drop);
    if (drop && clip.y1 != INT32_MAX)
        clip.y1 = Layout_sub(clip.y1, drop);
    return clip;
}

// Matches the item's characters onto the node's from pos on: a space of the item stands for a
// run of white space, white space the item dropped is skipped, and a character the item shows
// changed (a transformed case) still takes its place.
void align(const char16_t *node, int32_t length, int32_t *pos, const char16_t *chars, int32_t count, Run *run)
{
    int32_t p = *pos;
    run->at.resize((size_t)count + 1);
    for (int32_t i = 0; i < count; i++) {
        const char16_t c = chars[i];
        if (isWhite(c)) {
            run->at[(size_t)i] = p;
            while (p < length && isWhite(node[p]))
                p++;
            continue;
        }
        int32_t q = p;
        while (q < length && isWhite(node[q]) && node[q] != c)
            q++;
        if (q < length && folded(node[q]) == folded(c)) {
            run->at[(size_t)i] = q;
            p = q + 1;
        } else {
            run->at[(size_t)i] = p;
            p = std::min(length, p + 1);
        }
    }
    run->at[(size_t)count] = p;
    *pos = p;
}

// The node's text items in one view (the chains gathered for the view whose first page is v: a
// deferred page's blocks among them), in order, with their offsets. Caller holds the read lock
// and the view lock.
std::vector<Run> runsOf(const FocusItems &items, LayoutView *v, Edr_Node *node)
{
    std::vector<Run> runs;
    if (!node || Edr_Node_getType(node) != EDR_NODE_TEXT)
        return runs;
    const char16_t *text = node->u.text.chars;
    const int32_t length = (int32_t)node->u.text.count;
    int32_t pos = 0;
    items.forEach([&](const FocusItemChain &c, DisplayItem *i) {
        if (c.page != v)
            return;
        DisplayItem *t = textOf(i);
        if (!t || t->node != node)
            return;
        Run r;
        r.item = t;
        r.drop = c.drop;
        if (t != i) {
            Layout_clippedInner(i, &r.clip);
            r.clip = clipOn(c.drop, r.clip);
            r.hidden = (i->flags & DISPLAY_FLAG_HIDDEN) != 0;
        }
        const LayoutTextItem *lt = Layout_textItem(t);
        align(text, length, &pos, lt->text.chars, (int32_t)lt->text.count, &r);
        runs.push_back(std::move(r));
    });
    return runs;
}

// The x of the left edge of the item's character index (layout units, absolute).
LayoutUnit xAt(const Run &r, int32_t index)
{
    LayoutTextItem *t = Layout_textItem(r.item);
    if (index <= 0 || !t->font)
        return r.item->originX;
    Rect box{0, 0, 0, 0};
    if (FontEntry_measure(t->font, t->text.chars, std::min(index, r.count()), -1, nullptr, &box))
        return r.item->originX;
    return Layout_add(r.item->originX, box.x1);
}

// The first character of the run at or after offset.
int32_t indexAt(const Run &r, int32_t offset)
{
    int32_t i = 0;
    while (i < r.count() && r.at[(size_t)i] < offset)
        i++;
    return i;
}

LayoutUnit spaceWidth(const Run &r)
{
    LayoutTextItem *t = Layout_textItem(r.item);
    Rect box{0, 0, 0, 0};
    const char16_t space = ' ';
    if (!t->font || FontEntry_measure(t->font, &space, 1, -1, nullptr, &box))
        return 0;
    return box.x1;
}

// A selected part of a text item: the rectangle it covers (absolute layout units).
struct Part {
    DisplayItem *item;
    LayoutUnit drop; /* the item's chain stands this far below the page's top */
    Rect rect;       /* on the page */
};

// Whether the document's cell hook (a grid's) has the node hidden.
bool hiddenCell(Edr_Doc *doc, Edr_Node *node)
{
    int shown = 1;
    return Edr_Doc_hasCellHook(doc) && Edr_Doc_callCellHook(doc, node, &shown) == 0 && shown == 0;
}

// The selected parts of the selection's text in one view. Caller holds the read lock and the
// view lock.
std::vector<Part> selectedParts(Edr_Doc *doc, const FocusItems &items, LayoutView *v, const Edr_Selection *s)
{
    std::vector<Part> parts;
    for (int32_t n = 0; n < s->count; n++) {
        Edr_Node *node = s->nodes[n];
        if (Edr_Node_getType(node) != EDR_NODE_TEXT || hiddenCell(doc, node))
            continue;
        const int32_t from = n == 0 ? s->start : 0;
        const int32_t to = n == s->count - 1 ? s->end : INT32_MAX;
        const std::vector<Run> runs = runsOf(items, v, node);
        for (size_t k = 0; k < runs.size(); k++) {
            const Run &r = runs[k];
            if (r.hidden || (r.item->flags & DISPLAY_FLAG_HIDDEN))
                continue;
            const int32_t i0 = indexAt(r, from), i1 = indexAt(r, to);
            const Rect b = runBounds(r);
            Rect rect{xAt(r, i0), b.y0, xAt(r, i1), b.y1};
            // The selection goes on past the end of the line: a sliver shows the line break is
            // in it.
            const bool lastOnLine = k + 1 == runs.size() || runBounds(runs[k + 1]).y1 <= b.y0 ||
                                    runBounds(runs[k + 1]).y0 >= b.y1;
            if (i1 == r.count() && to > r.end() && lastOnLine && from <= r.end())
                rect.x1 = Layout_add(rect.x1, spaceWidth(r) / 5);
            // Neither the fill nor the text drawn again over it may show outside the item's clip.
            Rect_intersect(&rect, &r.clip);
            if (rect.x1 > rect.x0 && rect.y1 > rect.y0)
                parts.push_back(Part{r.item, r.drop, rect});
        }
    }
    return parts;
}

const Edr_Selection *currentSelection(Edr_Doc *doc)
{
    return doc && doc->viewState ? static_cast<const Edr_Selection *>(doc->viewState->selection) : nullptr;
}

// Asks the display manager to draw again where the selection's text lies in every view: whole
// items, so that whatever the selection was or becomes there is covered. Caller holds the view
// lock (read); the display manager only queues the areas.
void redrawSelection(Edr_Doc *doc, const Edr_Selection *s)
{
    if (!s || !s->count)
        return;
    FocusItems items;
    items.collect(doc); /* what was gathered is redrawn even when short of memory */
    for (Edr_ViewEntry *e = Edr_View_first(doc); e; e = Edr_View_next(e)) {
        LayoutView *v = layoutViewOf(e);
        if (!v)
            continue;
        Rect u = Layout_emptyRect;
        items.forEach([&](const FocusItemChain &c, DisplayItem *i) {
            DisplayItem *t = c.entry == e ? textOf(i) : nullptr;
            if (!t || !std::count(s->nodes, s->nodes + s->count, t->node))
                return;
            Rect b = boundsOn(c.drop, t);
            b.x1 = Layout_add(b.x1, Layout_sub(b.y1, b.y0)); /* the line end's sliver */
            Layout_uniteRect(&u, &b);
        });
        if (Layout_rectIsUnset(&u))
            continue;
        Dispman_ViewChange c{};
        c.mode = 0;
        c.what = Dispman_ViewArea{doc, (intptr_t)e->owner, e->id, Layout_viewArea(u, LayoutView_entryOrigin(e))};
        Edr_Doc_viewChanged(doc, &c);
    }
}

void paint(Edr_Doc *doc, const Edr_Selection *s, const uint8_t *)
{
    redrawSelection(doc, s);
}

void clear(Edr_Doc *doc, const Edr_Selection *old)
{
    Edr_Doc_viewReadLock(doc);
    redrawSelection(doc, old);
    Edr_Doc_viewReadUnlock(doc);
}

int viewColour(Edr_Doc *doc, uint8_t rgba[4])
{
    Edr_Doc_viewReadLock(doc);
    LayoutView *v = layoutViewOf(Edr_View_first(doc));
    if (v)
        memcpy(rgba, v->background, 4);
    Edr_Doc_viewReadUnlock(doc);
    return v ? 0 : EDR_NO_VIEW;
}

struct Held {
    Edr_Doc *doc;
    explicit Held(Edr_Doc *d) : doc(d)
    {
        Edr_readLock(doc);
        Edr_Doc_viewReadLock(doc);
    }
    ~Held()
    {
        Edr_Doc_viewReadUnlock(doc);
        Edr_readUnlock(doc);
    }
};

bool sameLine(const Rect &a, const Rect &b)
{
    const int64_t ca = ((int64_t)a.y0 + a.y1) / 2, cb = ((int64_t)b.y0 + b.y1) / 2;
    return (ca >= b.y0 && ca <= b.y1) || (cb >= a.y0 && cb <= a.y1);
}

// The laid-out line holding offset of node: from the left of its leftmost text item of the
// node's block to the right of its rightmost one.
int lineAt(Edr_Doc *doc, Edr_Node *node, int32_t offset, Edr_Node **first, int32_t *start, Edr_Node **last,
           int32_t *end)
{
    *first = *last = nullptr;
    *start = *end = 0;
    Held held(doc);
    Edr_Node *block = nullptr;
    if (int rc = Layout_findBlockAncestor(doc, node, &block))
        return rc;
    FocusItems items;
    if (int rc = items.collect(doc))
        return rc;
    for (Edr_ViewEntry *e = Edr_View_first(doc); e; e = Edr_View_next(e)) {
        LayoutView *v = layoutViewOf(e);
        if (!v)
            continue;
        const std::vector<Run> runs = runsOf(items, v, node);
        const Run *hit = nullptr;
        for (const Run &r : runs)
            if (offset >= r.start() && (offset < r.end() || &r == &runs.back()))
                hit = hit ? hit : &r;
        if (!hit)
            continue;
        const Rect line = runBounds(*hit);
        DisplayItem *leftmost = hit->item, *rightmost = hit->item;
        LayoutUnit left = line.x0, right = line.x1;
        items.forEach([&](const FocusItemChain &c, DisplayItem *i) {
            DisplayItem *t = c.page == v ? textOf(i) : nullptr;
            if (!t || !t->node || t == hit->item)
                return;
            const Rect b = boundsOn(c.drop, t);
            if (!sameLine(line, b))
                return;
            Edr_Node *other = nullptr;
            if (Layout_findBlockAncestor(doc, t->node, &other) || other != block)
                return;
            if (b.x0 < left) {
                leftmost = t;
                left = b.x0;
            }
            if (b.x1 > right) {
                rightmost = t;
                right = b.x1;
            }
        });
        // Where the two items start and end in their nodes.
        auto bounds = [&](DisplayItem *item, int32_t *from, int32_t *to) {
            for (const Run &r : runsOf(items, v, item->node))
                if (r.item == item) {
                    *from = r.start();
                    *to = r.end();
                    return true;
                }
            return false;
        };
        int32_t ignored = 0;
        if (!bounds(leftmost, start, &ignored) || !bounds(rightmost, &ignored, end))
            return EDR_NO_VIEW;
        Edr_Doc_nodeAddRef(doc, leftmost->node);
        *first = leftmost->node;
        Edr_Doc_nodeAddRef(doc, rightmost->node);
        *last = rightmost->node;
        return 0;
    }
    return EDR_NO_VIEW;
}

// A zero-width box at offset of node in each of its items that holds the offset (view
// coordinates), in the first view that shows it.
int caretBoxes(Edr_Doc *doc, Edr_Node *node, int32_t offset, RectListNode *boxes, int *viewIndex)
{
    Held held(doc);
    FocusItems items;
    if (int rc = items.collect(doc))
        return rc;
    int index = 0;
    for (Edr_ViewEntry *e = Edr_View_first(doc); e; e = Edr_View_next(e), index++) {
        LayoutView *v = layoutViewOf(e);
        if (!v)
            continue;
        int added = 0;
        for (const Run &r : runsOf(items, v, node)) {
            if (offset < r.start() || offset > r.end() || r.hidden || (r.item->flags & DISPLAY_FLAG_HIDDEN))
                continue;
            const LayoutUnit x = xAt(r, indexAt(r, offset));
            const Rect b = runBounds(r);
            const Rect box = Layout_viewArea(Rect{x, b.y0, x, b.y1}, LayoutView_entryOrigin(e));
            if (int rc = RectList_add(boxes, node, box.x0, box.y0, box.x1, box.y1))
                return rc;
            added++;
        }
        if (added) {
            *viewIndex = index;
            return 0;
        }
    }
    return EDR_NO_VIEW;
}

} // namespace

void Selection_installPainter(void)
{
    static const Edr_SelectionPainter painter = {lineAt, viewColour, paint, clear, caretBoxes, Layout_findBlockAncestor};
    Edr_setSelectionPainter(&painter);
}

void Selection_removePainter(void) { Edr_setSelectionPainter(nullptr); }

int32_t Selection_itemOffset(LayoutView *view, const DisplayItem *item, int32_t index)
{
    DisplayItem *t = item ? textOf(const_cast<DisplayItem *>(item)) : nullptr;
    if (!t || !view)
        return index;
    FocusItems items;
    items.collect(view->header.doc);
    for (const Run &r : runsOf(items, view, t->node))
        if (r.item == t)
            return r.at[(size_t)std::clamp(index, 0, r.count())];
    return index;
}

int Selection_render(Engine_Context *ctx, Edr_Doc *doc, LayoutView *view, const Matrix *drawing,
                     const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    const Edr_Selection *s = currentSelection(doc);
    if (!s || !s->count || !Edr_Doc_isSelectionShown(doc, doc))
        return 0;
    FocusItems items;
    if (int rc = items.collect(doc))
        return rc;
    const std::vector<Part> parts = selectedParts(doc, items, view, s);
    if (parts.empty())
        return 0;
    RectList list = nullptr;
    int rc = RectList_create(&list);
    for (size_t i = 0; !rc && i < parts.size(); i++)
        rc = RectList_add(list, parts[i].item, parts[i].rect.x0, parts[i].rect.y0, parts[i].rect.x1, parts[i].rect.y1);
    Path *outline = nullptr;
    if (!rc)
        rc = RectList_toOutlinePath(list, &outline);
    RectList_destroy(&list);
    if (rc || !outline)
        return rc;

    uint8_t base[4] = {0, 0, 0, 255}, colour[4];
    memcpy(base, view->background, 4);
    Edr_Doc_getHighlightColour(doc, base, colour);
    ShapeMode mode{};
    mode.mode = 0;
    ShapeItem fill{};
    fill.head.ops = &DisplayItem_shapeOps;
    fill.path = outline;
    fill.mode = &mode;
    fill.fill = FillRecord{FILL_COLOUR, Layout_colourWord(colour)};
    rc = ShapeItem_bounds(ctx, &fill.head, &fill.head.box);
    if (!rc)
        rc = DisplayList_render(ctx, &fill.head, nullptr, drawing, dc, options, detail);
    Path_destroy(outline);
    // The fill hides what it covers: the selected text is drawn again over it, each part only
    // inside its own rectangle.
    for (size_t i = 0; !rc && i < parts.size(); i++) {
        DisplayItem *item = parts[i].item;
        const Rect dev = Layout_deviceClip(parts[i].rect, drawing, dc);
        if (Rect_isEmpty(&dev) || !item->ops || !item->ops->render)
            continue;
        DrawContext narrowed = *dc;
        narrowed.clip = &dev;
        // A deferred block's item is drawn where its block stands on the page.
        const LayoutUnit drop = parts[i].drop;
        Matrix placed{0x10000, 0, 0, 0x10000, 0, Layout_neg(drop)};
        Matrix_concat(&placed, drawing);
        Rect area = parts[i].rect;
        area.y0 = Layout_add(area.y0, drop);
        area.y1 = Layout_add(area.y1, drop);
        rc = item->ops->render(ctx, item, &area, drop ? &placed : drawing, &narrowed, options, detail);
    }
    return rc;
}
