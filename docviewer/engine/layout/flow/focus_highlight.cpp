// The focus highlight: which items of a view show the focused element, the outline around them,
// the two items that draw it, and the focus passed up and down through frames.
#include "focus_highlight.h"

#include <climits>
#include <vector>

#include "dispman_hooks.h"
#include "edr_doc.h"
#include "edr_events.h"
#include "edr_focus.h"
#include "edr_view.h"
#include "layout.h"
#include "pal_mem.h"
#include "rectlist.h"
#include "shapeitems.h"
#include "viewstate.h"
#include "widget.h"
#include "layout_view.h"
#include "focus_items.h"

namespace {

// The outline's stroke words, handed to the stroker as they are.
const int32_t OUTLINE_MITER = 182000;
const int32_t OUTLINE_WORD_2 = 9100;
const int32_t OUTLINE_WORD_3 = 18200;

// A highlight item: a shape item with its own paint record and its own copy of the outline.
struct HighlightItem {
    // destroyItem and recolour cast a DisplayItem pointer straight to HighlightItem, which works
    // only while the item header lies at offset zero of this struct.
    ShapeItem shape; /* must stay first */
    // shape.mode points at this field inside the same allocation, so a HighlightItem must not be
    // copied or moved once makeItem has built it.
    ShapeMode mode;
    // Owned by the item. shape.path is an alias of it, and destroyItem frees the path through this
    // field alone.
    Path *path;
};

// Inclusive: a node is within itself. A null n gives false, so items that belong to no node never
// match.
bool isWithin(const Edr_Node *n, const Edr_Node *ancestor)
{
    for (; n; n = Edr_Node_getParent(n))
        if (n == ancestor)
            return true;
    return false;
}

// A negative amount shrinks the rectangle. By 10, {100, 100, 300, 200} becomes {90, 90, 310, 210};
// by -10, it becomes {110, 110, 290, 190}.
Rect grown(Rect r, int32_t by)
{
    return Rect{Layout_sub(r.x0, by), Layout_sub(r.y0, by), Layout_add(r.x1, by), Layout_add(r.y1, by)};
}

// The destroy routine serves as the type tag: an entry without an object, or whose object has
// another destroy routine, gives null instead of a wrong cast.
LayoutView *layoutViewOf(Edr_ViewEntry *e)
{
    Edr_ViewObject *o = e ? e->object : nullptr;
    return o && o->destroy == View_destroyChain ? reinterpret_cast<LayoutView *>(o) : nullptr;
}

// An element that is no widget group, or has no widget attached, counts as enabled. A widget whose
// flags cannot be read counts as disabled.
bool widgetEnabled(Edr_Node *element)
{
    Widget *w = Edr_Node_isWidgetGroup(element) ? Widget_ofNode(element) : nullptr;
    uint32_t flags = 0;
    return !w || (Widget_getFlags(w, &flags) == 0 && (flags & WIDGET_FLAG_ENABLED));
}

// The framed document an element holds (no reference), or null.
Edr_Doc *framedDocument(Edr_Node *element)
{
    // The pointer is good only while the document's read lock is held, so callers that need it
    // longer take a reference before they unlock.
    Edr_Node *frame = element && Edr_Node_getType(element) == EDR_NODE_GROUP ? Edr_Node_findFrameChild(element) : nullptr;
    return frame ? frame->u.frame.doc : nullptr;
}

// An area of a view to draw again, sent once every lock is released.
struct Invalid {
    // The owner and id are copied out of the view entry, so the list can still be used after the
    // view lock is gone and the entry may no longer be read.
    intptr_t view1 = 0, view2 = 0;
    Rect area{0, 0, 0, 0};
};
typedef std::vector<Invalid> InvalidList;

void addInvalid(InvalidList &out, Edr_ViewEntry *e, const Rect &r)
{
    // Empty rectangles are dropped here, so callers can pass item bounds without testing them.
    if (Rect_isEmpty(&r))
        return;
    Invalid i;
    i.view1 = (intptr_t)e->owner;
    i.view2 = e->id;
    i.area = Layout_viewArea(r, LayoutView_entryOrigin(e));
    out.push_back(i);
}

void sendInvalid(Edr_Doc *doc, const InvalidList &list)
{
    for (const Invalid &i : list) {
        Dispman_ViewChange c{};
        c.mode = 0;
        c.what = Dispman_ViewArea{doc, i.view1, i.view2, i.area};
        Edr_Doc_viewChanged(doc, &c);
    }
}

// Takes only items built by makeItem, because of the cast. It does not unlink the item, so a
// caller walking a chain has to read next beforehand.
void destroyItem(DisplayItem *item)
{
    HighlightItem *h = reinterpret_cast<HighlightItem *>(item);
    Path_destroy(h->path);
    Pal_Mem_free((void *)item->matrix);
    Pal_Mem_free(h);
}

// The item gets its own copy of the outline, so the caller keeps and frees the one it passed, and
// one outline can serve both the fill and the stroke item. On failure *out is null and nothing
// stays allocated.
int makeItem(Engine_Context *ctx, const Path *outline, int stroke, const uint8_t colour[4], int mark, DisplayItem **out)
{
    *out = nullptr;
    HighlightItem *h = (HighlightItem *)Pal_Mem_calloc(1, sizeof *h);
    if (!h)
        return EDR_NO_MEMORY;
    h->path = Path_copy(outline);
    if (!h->path) {
        Pal_Mem_free(h);
        return EDR_NO_MEMORY;
    }
    DisplayItem *item = &h->shape.head;
    item->ops = &DisplayItem_shapeOps;
    item->flags = mark ? ITEM_FLAG_HIGHLIGHT_ITEM : 0;
    h->shape.path = h->path;
    h->shape.mode = &h->mode;
    h->shape.fill = FillRecord{FILL_COLOUR, Layout_colourWord(colour)};
    h->mode.mode = stroke ? SHAPE_MODE_STROKE : SHAPE_MODE_FILL;
    if (stroke) {
        h->mode.stroke.width = FOCUS_OUTLINE_WIDTH;
        h->mode.stroke.miterLimit = OUTLINE_MITER;
        h->mode.stroke.arrowHalfWidth = OUTLINE_WORD_2;
        h->mode.stroke.arrowLength = OUTLINE_WORD_3;
    }
    // Measured last, once the path, mode and stroke are in place. From here on a failure can go
    // through destroyItem, since the item is complete enough to be taken apart.
    int rc = ShapeItem_bounds(ctx, item, &item->box);
    if (rc) {
        destroyItem(item);
        return rc;
    }
    *out = item;
    return 0;
}

// Zero selects the focus pair and any other state the active pair. The colours are not copied, so
// they are read while s is still held under its mutex.
void pickColours(const ViewState *s, int state, const uint8_t **border, const uint8_t **fill)
{
    *border = state ? s->activeBorder : s->focusBorder;
    *fill = state ? s->activeFill : s->focusFill;
}

// What the walk over the element's items found.
struct Found {
    RectList list = nullptr;
    Path *shape = nullptr;        /* an image-map area's outline */
    DisplayItem *shapeItem = nullptr;
    // The view of the first item that contributed a rectangle or shape. The highlight items are
    // put into this view only, even when the element has items in several.
    Edr_ViewEntry *entry = nullptr;
    int viewIndex = -1;
    // Frees whatever is still here on every way out of update, so code that takes the shape over
    // must null the field first.
    ~Found()
    {
        RectList_destroy(&list);
        Path_destroy(shape);
    }
};

// Removes every view's highlight items and unmarks the old element's highlighted items.
void removeHighlight(Edr_Doc *doc, const FocusItems &items, ViewState *s, InvalidList &inval)
{
    int index = 0;
    for (Edr_ViewEntry *e = Edr_View_first(doc); e; e = Edr_View_next(e), index++) {
        LayoutView *v = layoutViewOf(e);
        if (!v || !v->focusItems)
            continue;
        // The areas are noted before the items are destroyed, because the bounds are read from the
        // items themselves.
        for (DisplayItem *i = v->focusItems; i; i = i->next)
            addInvalid(inval, e, grown(Layout_itemBounds(i), FOCUS_OUTLINE_WIDTH));
        FocusHighlight_destroyItems(v->focusItems);
        v->focusItems = nullptr;
    }
    // This needs s->element to be still set, so update releases the old element only after this
    // call. An item counts as highlighted only when all the mark bits are set; the bits are then
    // cleared and the item is left focusable.
    if (s->element)
        items.forEach([&](const FocusItemChain &, DisplayItem *i) {
            if ((i->flags & ITEM_FLAG_FOCUS_MARKS) == ITEM_FLAG_FOCUS_MARKS && isWithin(i->node, s->element))
                i->flags = (i->flags & ~(uint32_t)ITEM_FLAG_FOCUS_MARKS) | ITEM_FLAG_FOCUSABLE;
        });
}

// The element's rectangles (grown by the outline width) or its first shape, in every view.
int collect(Engine_Context *ctx, Edr_Doc *doc, const FocusItems &items, Edr_Node *element, bool measuring, Found *f)
{
    int rc = RectList_create(&f->list);
    if (rc)
        return rc;
    // In this mode shape items contribute their bounding rectangles like other items, and the
    // branch that copies an area's own outline is never taken.
    const bool shapesAsBoxes = Engine_getFocusMode(ctx) == 1;
    items.forEach([&](const FocusItemChain &c, DisplayItem *i) {
        // The callback has no way to end the walk, so after an error it turns the remaining items
        // away and the first error is what collect returns.
        if (rc || !isWithin(i->node, element))
            return;
        const Rect bounds = FocusItems_bounds(c, i);
        // A candidate is settled the first time its element is looked at: it becomes focusable if
        // it has a non-empty box and its node leads to a focus target, and otherwise loses its
        // marks. This happens when measuring too, and ahead of the hidden test, so hidden items
        // are settled as well.
        if ((i->flags & ITEM_FLAG_FOCUS_MARKS) == ITEM_FLAG_FOCUS_CANDIDATE) {
            i->flags &= ~(uint32_t)ITEM_FLAG_FOCUS_MARKS;
            if (!Rect_isEmpty(&bounds) && Edr_Node_findFocusTarget(doc, i->node))
                i->flags |= ITEM_FLAG_FOCUSABLE;
        }
        if (i->flags & DISPLAY_FLAG_HIDDEN)
            return;
        bool used = false;
        if (Layout_itemKind(i) != ITEM_KIND_SHAPE || shapesAsBoxes) {
            if (!Rect_isEmpty(&bounds)) {
                // Growing the box first keeps the outline off the content. innermost takes the
                // same width away again when the inner rectangle is asked for.
                const Rect r = grown(bounds, FOCUS_OUTLINE_WIDTH);
                rc = RectList_add(f->list, i, r.x0, r.y0, r.x1, r.y1);
                used = true;
            }
        } else if (!f->shape && !f->shapeItem) {
            // An image-map area: its own shape, placed as the item draws it.
            const ShapeItem *si = reinterpret_cast<const ShapeItem *>(i);
            if (si->path) {
                Matrix m = i->matrix ? *i->matrix : Matrix{0x10000, 0, 0, 0x10000, 0, 0};
                m.tx = Layout_add(m.tx, i->originX);
                // The path has to end up where the item's bounds are, so the item's origin is
                // added and the chain's drop taken off: a matrix ty of 500, an originY of 2000 and
                // a drop of 300 give 2200.
                m.ty = Layout_sub(Layout_add(m.ty, i->originY), c.drop);
                Path *p = nullptr;
                // p is nulled after a failed transform so that f->shape never holds a freed path,
                // which ~Found would free a second time.
                if ((rc = Path_create(&p, 0x10000)) == 0 && (rc = Path_transform(p, si->path, &m)) != 0) {
                    Path_destroy(p);
                    p = nullptr;
                }
                f->shape = p;
                f->shapeItem = i;
                // Boxes are marked later by markKept, but a shape is marked at once, and not when
                // measuring, which must leave the highlight as it is.
                if (!measuring && p)
                    i->flags |= ITEM_FLAG_FOCUS_MARKS;
                used = p != nullptr;
            }
        }
        if (used && !f->entry) {
            f->entry = c.entry;
            f->viewIndex = c.viewIndex;
        }
    });
    return rc;
}

// Runs after any narrowing to a part, so only items whose rectangles are still in use and not
// empty get the marks. The owner is the display item that collect passed to RectList_add; the list
// holds it as const, hence the cast.
const void *markKept(RectListNode *n, const void *, void *)
{
    if (n->used && n->owner && n->x0 < n->x1 && n->y0 < n->y1) {
        DisplayItem *i = const_cast<DisplayItem *>(static_cast<const DisplayItem *>(n->owner));
        i->flags |= ITEM_FLAG_FOCUS_MARKS;
    }
    return nullptr;
}

bool listHasRects(RectList list)
{
    // Starts out empty, so the answer is false if the call leaves it untouched.
    Rect b{0, 0, 0, 0};
    RectList_getBounds(list, &b);
    return !Rect_isEmpty(&b);
}

// Sets (measuring false) or measures the element's highlight. Caller holds the read lock, the
// view lock and s's mutex. outline (may be null) gets the highlight path's bounds.
int update(Engine_Context *ctx, Edr_Doc *doc, const FocusItems &items, ViewState *s, Edr_Node *element,
           const void *part, int state, bool measuring, Rect *outBounds, InvalidList &inval)
{
    // The old highlight goes first, even if the new element turns out to have no box. Measuring
    // skips this and the release below, so the current focus survives it.
    if (!measuring && (s->element || Edr_View_first(doc)))
        removeHighlight(doc, items, s, inval);
    // The record owns a reference to its element, given back here. A caller passing in that same
    // element must hold a reference of its own, as Focus_refresh does, or the element could be
    // gone before it is looked at again.
    if (!measuring && s->element) {
        Edr_Node_releaseLocked(doc, s->element);
        s->element = nullptr;
        s->part = nullptr;
        s->state = 0;
        s->viewIndex = 0;
        s->focusRect = Rect{0, 0, 0, 0};
        s->highlightBounds = Rect{0, 0, 0, 0};
    }
    // Clearing the focus is an update with a null element: everything up to here runs and nothing
    // new is set.
    if (!element)
        return 0;
    Found f;
    int rc = collect(ctx, doc, items, element, measuring, &f);
    if (rc)
        return rc;
    Path *path = nullptr;
    Rect bounds{0, 0, 0, 0};
    // Rectangles win over a shape: the area's own outline is used only if no item gave a non-empty
    // rectangle.
    if (listHasRects(f.list)) {
        if (part)
            RectList_keepConnected(&f.list, part);
        if (!measuring)
            RectList_forEach(f.list, markKept, nullptr);
        RectList_getBounds(f.list, &bounds);
        if ((rc = RectList_toOutlinePath(f.list, &path)) != 0)
            return rc;
    } else if (f.shape) {
        // Ownership moves from f to path, so ~Found no longer frees it and each exit below has to.
        path = f.shape;
        f.shape = nullptr;
        if ((rc = Path_getBounds(ctx, path, &bounds)) != 0) {
            Path_destroy(path);
            return rc;
        }
    }
    // Focus_set relies on this code to try the next sibling or to keep a frame's element pending.
    // By now the record is already cleared, unless measuring.
    if (!path || !f.entry) {
        Path_destroy(path);
        return FOCUS_NO_BOX;
    }
    if (outBounds)
        *outBounds = bounds;
    if (measuring) {
        Path_destroy(path);
        return 0;
    }
    // The closed test comes first so that no reference is taken for a closed record. The reference
    // taken here is the one s->element owns.
    if (s->closed || Edr_Node_addRefUnlessDeleted(doc, element)) {
        Path_destroy(path);
        return EDR_DELETED;
    }
    s->element = element;
    s->part = part;
    s->state = state;
    s->viewIndex = f.viewIndex;
    s->highlightBounds = bounds;
    const uint8_t *border, *fill;
    pickColours(s, state, &border, &fill);
    DisplayItem *fillItem = nullptr, *outlineItem = nullptr;
    rc = makeItem(ctx, path, 0, fill, 1, &fillItem);
    if (!rc)
        rc = makeItem(ctx, path, 1, border, 1, &outlineItem);
    Path_destroy(path);
    // The focus stays recorded, with its reference, though nothing is drawn; the next update that
    // is not measuring releases it.
    if (rc) {
        if (fillItem)
            destroyItem(fillItem);
        return rc;
    }
    LayoutView *v = layoutViewOf(f.entry);
    // The pair goes to the head of the view's list, fill ahead of outline. From here the view's
    // list owns both, and FocusHighlight_destroyItems frees them.
    fillItem->next = outlineItem;
    outlineItem->next = v->focusItems;
    v->focusItems = fillItem;
    // Two rectangles are kept: focusRect is the box of the stroked item, highlightBounds that of
    // the bare path.
    s->focusRect = Layout_itemBounds(outlineItem);
    addInvalid(inval, f.entry, grown(s->focusRect, FOCUS_OUTLINE_WIDTH));
    return 0;
}

// Runs update on the document's record under its locks, then sends the redraws.
int locked(Edr_Doc *doc, Edr_Node *element, const void *part, int state, bool measuring, Rect *bounds)
{
    // The lock order is the document's read lock, the view lock, then the mutex, released in
    // reverse; Focus_activate takes them in the same order, and mixing orders could deadlock.
    ViewState *s = Edr_Doc_getFocusState(doc);
    if (!s)
        return EDR_NO_MEMORY;
    InvalidList inval;
    Edr_readLock(doc);
    Edr_Doc_viewReadLock(doc);
    // Gathered before the focus mutex is taken: a deferred page's walk may lay blocks out, and
    // the display takes the tree's walk lock without the focus mutex.
    FocusItems items;
    int rc = items.collect(doc);
    Pal_Mutex_lock(&s->mutex);
    // If gathering the items failed, update is not run and the present focus and highlight stay as
    // they are.
    if (!rc)
        rc = update(Edr_Doc_getEngine(doc), doc, items, s, element, part, state, measuring, bounds, inval);
    Pal_Mutex_unlock(&s->mutex);
    Edr_Doc_viewReadUnlock(doc);
    Edr_readUnlock(doc);
    sendInvalid(doc, inval);
    return rc;
}

// The element that holds doc's frame in its parent (a reference) and the parent (a hold), or null.
Edr_Node *frameHolder(Edr_Doc *doc, Edr_Doc **parent)
{
    *parent = nullptr;
    Edr_Doc *p = Edr_Doc_holdParent(doc);
    if (!p)
        return nullptr;
    Edr_Node *frame = Edr_Doc_getHostNode(doc); /* a reference in the parent */
    if (!frame) {
        Edr_Doc_releaseHold(p);
        return nullptr;
    }
    Edr_readLock(p);
    // The parent link is read, and the reference taken, under the parent document's lock, since
    // the holder belongs to that document. A holder being deleted counts as none.
    Edr_Node *holder = Edr_Node_getParent(frame);
    if (holder && Edr_Node_addRefUnlessDeleted(p, holder))
        holder = nullptr;
    Edr_readUnlock(p);
    Edr_Obj_release(p, frame);
    if (!holder) {
        Edr_Doc_releaseHold(p);
        return nullptr;
    }
    *parent = p;
    return holder;
}

// Follows the focus down through frames: while the focused element holds a framed document, the
// call repeats on that document, and the deepest level fills the outputs. Any output may be null.
int innermost(Edr_Doc *doc, bool inner, int *viewIndex, Rect *rect, Edr_Doc **outDoc, Edr_Node **element,
              const void **part, int *state)
{
    ViewState *s = Edr_Doc_getFocusState(doc);
    if (!s)
        return EDR_NO_MEMORY;
    Edr_readLock(doc);
    Pal_Mutex_lock(&s->mutex);
    Edr_Node *e = s->element;
    const Rect r = inner ? s->highlightBounds : s->focusRect;
    const void *p = s->part;
    const int st = s->state, vi = s->viewIndex;
    // The reference keeps the framed document alive once the locks are dropped, so the recursion
    // runs with none of this level's locks held. If it cannot be had, this document counts as the
    // innermost.
    Edr_Doc *framed = framedDocument(e);
    Edr_Doc *sub = nullptr;
    if (framed)
        Edr_Doc_tryAddRef(framed, &sub);
    // Taken only at the innermost level. If the element is being deleted, the results read as no
    // focus: view index -1, null part, element and document, and state 0.
    bool referenced = e && !sub && Edr_Node_addRefUnlessDeleted(doc, e) == 0;
    Pal_Mutex_unlock(&s->mutex);
    Edr_readUnlock(doc);
    if (sub) {
        // The inner rectangle is shifted by the frame's left edge and by y1, its top, as y runs
        // upwards. With the frame at {1000, 2000, 5000, 8000}, an inner {100, -400, 300, -200}
        // becomes {1100, 7600, 1300, 7800}.
        Rect innerRect{0, 0, 0, 0};
        int rc = innermost(sub, inner, viewIndex, &innerRect, outDoc, element, part, state);
        Edr_Doc_release(sub);
        if (rect) {
            // The frame element's left and top edges place the framed page.
            *rect = Rect{Layout_add(innerRect.x0, r.x0), Layout_add(innerRect.y0, r.y1), Layout_add(innerRect.x1, r.x0),
                         Layout_add(innerRect.y1, r.y1)};
        }
        return rc;
    }
    if (rect) {
        *rect = r;
        // Takes off the width collect added to the boxes. An empty rectangle is left alone, as
        // shrinking {0, 0, 0, 0} by 10 would turn it inside out to {10, 10, -10, -10}.
        if (inner && !Rect_isEmpty(&r))
            *rect = grown(r, -FOCUS_OUTLINE_WIDTH);
    }
    if (viewIndex)
        *viewIndex = referenced ? vi : -1;
    if (part)
        *part = referenced ? p : nullptr;
    if (state)
        *state = referenced ? st : 0;
    if (outDoc) {
        *outDoc = nullptr;
        if (referenced)
            Edr_Doc_tryAddRef(doc, outDoc);
    }
    // The caller receives the reference and must release it in the document given by outDoc, so
    // the two should be asked for together. With no slot for the element, the reference is given
    // back here.
    if (element)
        *element = referenced ? e : nullptr;
    else if (referenced)
        Edr_Obj_release(doc, e);
    return 0;
}

// Recolours the document's highlight items for state.
void recolour(Edr_Doc *doc, ViewState *s, int state, InvalidList &inval)
{
    // Needs the view lock and s's mutex. Only the colour words change, so the items and their
    // boxes stay and their areas are just drawn again.
    const uint8_t *border, *fill;
    pickColours(s, state, &border, &fill);
    for (Edr_ViewEntry *e = Edr_View_first(doc); e; e = Edr_View_next(e)) {
        LayoutView *v = layoutViewOf(e);
        for (DisplayItem *i = v ? v->focusItems : nullptr; i; i = i->next) {
            HighlightItem *h = reinterpret_cast<HighlightItem *>(i);
            h->shape.fill.data = Layout_colourWord(h->mode.mode == SHAPE_MODE_STROKE ? border : fill);
            addInvalid(inval, e, grown(Layout_itemBounds(i), FOCUS_OUTLINE_WIDTH));
        }
    }
}

} // namespace

void FocusHighlight_destroyItems(DisplayItem *first)
{
    while (first) {
        DisplayItem *next = first->next;
        destroyItem(first);
        first = next;
    }
}

int FocusHighlight_render(Engine_Context *ctx, Edr_Doc *doc, LayoutView *view, const Matrix *drawing,
                          const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    // If the lock is refused, nothing is drawn and that is no error. The chain is read only while
    // locked, because removeHighlight frees its items.
    if (Focus_lockView(doc))
        return 0;
    int rc = view->focusItems ? DisplayList_render(ctx, view->focusItems, nullptr, drawing, dc, options, detail) : 0;
    Focus_unlockView(doc);
    return rc;
}

int Focus_set(Edr_Doc *doc, Edr_Node *element, const void *part, int state)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    if (Edr_Doc_isRoot(doc))
        return 0;
    ViewState *s = Edr_Doc_getFocusState(doc);
    if (!s)
        return EDR_NO_MEMORY;
    // Setting the same focus again would only rebuild the same items. With a part given, the work
    // is always redone.
    if (element && !part) {
        Pal_Mutex_lock(&s->mutex);
        const bool same = s->element == element && !s->part && s->state == state;
        Pal_Mutex_unlock(&s->mutex);
        if (same)
            return 0;
    }
    // This test comes before Focus_clear, so asking for a disabled control leaves the present
    // focus where it is.
    if (element) {
        Edr_readLock(doc);
        const bool enabled = widgetEnabled(element);
        Edr_readUnlock(doc);
        if (!enabled)
            return 0;
    }
    int rc = Focus_clear(doc);
    if (rc)
        return rc;
    Edr_Doc *parent = nullptr;
    // The frame's element in the parent is focused first, and that call does the same for its own
    // parent, up to the top. It has to precede this document's own focus, because focusing the
    // parent may clear it, and Focus_clear reaches down into the framed document.
    if (Edr_Node *holder = element ? frameHolder(doc, &parent) : nullptr) {
        rc = Focus_set(parent, holder, nullptr, state);
        Edr_Obj_release(parent, holder);
        Edr_Doc_releaseHold(parent);
        if (rc)
            return rc;
    }
    // An element with no box yet passes the focus on to its next siblings; one holding a frame
    // keeps it, undrawn, until a pass gives it a box.
    for (Edr_Node *e = element; e;) {
        // For example, if the element has no box but its next sibling does, the first pass returns
        // FOCUS_NO_BOX and the second, with no part and state 0, highlights the sibling.
        rc = locked(doc, e, part, state, false, nullptr);
        if (rc != FOCUS_NO_BOX)
            return rc;
        Edr_readLock(doc);
        Edr_Node *next = nullptr;
        if (framedDocument(e)) {
            Pal_Mutex_lock(&s->mutex);
            if (!s->closed && Edr_Node_addRefUnlessDeleted(doc, e) == 0) {
                s->element = e;
                s->part = part;
                s->state = state;
            }
            Pal_Mutex_unlock(&s->mutex);
        } else {
            // A disabled sibling ends the search and is not stepped over. The call then returns 0
            // with nothing focused, as it does when the siblings run out.
            next = Edr_Node_getNextSibling(e);
            // A disabled control takes no focus however it is reached.
            if (next && !widgetEnabled(next))
                next = nullptr;
            part = nullptr;
            state = 0;
        }
        Edr_readUnlock(doc);
        e = next;
    }
    return 0;
}

// Clears this document first and then, with no locks held, the document framed by the element that
// had the focus, and so on downwards.
int Focus_clear(Edr_Doc *doc)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_Doc *framed = nullptr;
    // The framed document is found while the old element is still held.
    ViewState *s = Edr_Doc_getFocusState(doc);
    if (!s)
        return EDR_NO_MEMORY;
    Edr_readLock(doc);
    Pal_Mutex_lock(&s->mutex);
    if (Edr_Doc *sub = framedDocument(s->element))
        Edr_Doc_tryAddRef(sub, &framed);
    Pal_Mutex_unlock(&s->mutex);
    Edr_readUnlock(doc);
    int rc = locked(doc, nullptr, nullptr, 0, false, nullptr);
    if ((rc == 0 || rc == FOCUS_NO_BOX) && framed)
        rc = Focus_clear(framed);
    Edr_Doc_release(framed);
    return rc == FOCUS_NO_BOX ? 0 : rc;
}

// Looks at this document only, not into frames. The element comes back with a reference the caller
// must release; one being deleted reads as no focus.
int Focus_get(Edr_Doc *doc, Edr_Node **element, const void **part, int *state)
{
    if (!doc || !element)
        return EDR_NULL_ARGUMENT;
    *element = nullptr;
    ViewState *s = Edr_Doc_getFocusState(doc);
    if (!s)
        return EDR_NO_MEMORY;
    Edr_readLock(doc);
    Pal_Mutex_lock(&s->mutex);
    if (s->element && Edr_Node_addRefUnlessDeleted(doc, s->element) == 0)
        *element = s->element;
    if (part)
        *part = *element ? s->part : nullptr;
    if (state)
        *state = *element ? s->state : 0;
    Pal_Mutex_unlock(&s->mutex);
    Edr_readUnlock(doc);
    return 0;
}

// Rebuilds the highlight from the element's present boxes by setting the same element, part and
// state again. Focus_get's reference keeps the element alive while update releases the record's
// own.
int Focus_refresh(Edr_Doc *doc)
{
    Edr_Node *element = nullptr;
    const void *part = nullptr;
    int state = 0;
    int rc = Focus_get(doc, &element, &part, &state);
    if (rc || !element)
        return rc;
    rc = locked(doc, element, part, state, false, nullptr);
    if (rc == FOCUS_NO_BOX && framedDocument(element)) {
        // Still no box: the focus stays pending on the frame's element.
        ViewState *s = Edr_Doc_getFocusState(doc);
        Edr_readLock(doc);
        Pal_Mutex_lock(&s->mutex);
        // The locks were dropped after the update, so another thread may have set a focus
        // meanwhile; that one is kept.
        if (!s->element && !s->closed && Edr_Node_addRefUnlessDeleted(doc, element) == 0) {
            s->element = element;
            s->part = part;
            s->state = state;
        }
        Pal_Mutex_unlock(&s->mutex);
        Edr_readUnlock(doc);
        rc = 0;
    }
    Edr_Obj_release(doc, element);
    // An element without a box or frame loses the focus here: update has cleared the record
    // already, and callers see success.
    return rc == FOCUS_NO_BOX ? 0 : rc;
}

int Focus_getInnermost(Edr_Doc *doc, int *viewIndex, Rect *rect, Edr_Doc **outDoc, Edr_Node **element,
                       const void **part, int *state)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    return innermost(doc, false, viewIndex, rect, outDoc, element, part, state);
}

int Focus_getInnermostInner(Edr_Doc *doc, int *viewIndex, Rect *rect, Edr_Doc **outDoc, Edr_Node **element,
                            const void **part, int *state)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    return innermost(doc, true, viewIndex, rect, outDoc, element, part, state);
}

int Focus_getRect(Edr_Doc *doc, Edr_Doc **outDoc, int *viewIndex, Rect *rect)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    return innermost(doc, false, viewIndex, rect, outDoc, nullptr, nullptr, nullptr);
}

// The event goes to the innermost focused element, in the document that holds it. With no focus
// nothing is posted and 0 is returned.
int Focus_postEvent(Edr_Doc *doc, Edr_NodeEvent *event)
{
    if (!doc || !event)
        return EDR_NULL_ARGUMENT;
    Edr_Doc *d = nullptr;
    Edr_Node *e = nullptr;
    int rc = innermost(doc, false, nullptr, nullptr, &d, &e, nullptr, nullptr);
    if (!rc && e)
        rc = Edr_Doc_postEvent(d, e, event);
    if (e)
        Edr_Obj_release(d, e);
    Edr_Doc_release(d);
    return rc;
}

// 0 also stands for no document, no focus or a failed lookup, so it cannot tell these from a focus
// in state 0.
int Focus_getState(Edr_Doc *doc)
{
    int state = 0;
    if (doc && innermost(doc, false, nullptr, nullptr, nullptr, nullptr, nullptr, &state))
        return 0;
    return state;
}

// The document is asked for as well, because the focused element may lie in a framed one and its
// reference must be released there.
int Focus_hasFocus(Edr_Doc *doc)
{
    Edr_Node *e = nullptr;
    Edr_Doc *d = nullptr;
    if (!doc || innermost(doc, false, nullptr, nullptr, &d, &e, nullptr, nullptr))
        return 0;
    const int has = e != nullptr;
    if (e)
        Edr_Obj_release(d, e);
    Edr_Doc_release(d);
    return has;
}

int Focus_isFocused(Edr_Doc *doc, Edr_Node *element, const void *hit)
{
    ViewState *s = doc && element ? Edr_Doc_getFocusState(doc) : nullptr;
    if (!s)
        return 0;
    Edr_readLock(doc);
    Pal_Mutex_lock(&s->mutex);
    int focused = 0;
    if (s->element == element) {
        const DisplayItem *h = static_cast<const DisplayItem *>(hit);
        // hit, if given, must be a display item. When the focus is on a part, another item of the
        // element matches only if it carries the highlight marks or the element is a widget group;
        // a null hit matches whatever the part.
        focused = !s->part || !hit || hit == s->part ||
                  (h->flags & ITEM_FLAG_FOCUS_MARKS) == ITEM_FLAG_FOCUS_MARKS || Edr_Node_isWidgetGroup(element);
    }
    Pal_Mutex_unlock(&s->mutex);
    Edr_readUnlock(doc);
    return focused;
}

// Reports the bounds a highlight would have, outline width included for boxes, without moving the
// focus. An element without a box gives FOCUS_NO_BOX and leaves bounds unset.
int Focus_measure(Edr_Doc *doc, Edr_Node *element, const void *part, Rect *bounds)
{
    if (!doc || !element)
        return EDR_NULL_ARGUMENT;
    return locked(doc, element, part, 0, true, bounds);
}

// The union starts inside out so that the first box replaces it: {100, 100, 300, 200} and {50,
// 150, 200, 400} give {50, 100, 300, 400}. If nothing is found it stays inside out with 0
// returned, so callers must test for that. Unlike Focus_measure, it adds no outline width and
// counts hidden items.
int Focus_getElementBounds(Edr_Doc *doc, Edr_Node *element, Rect *out)
{
    if (!doc || !element || !out)
        return EDR_NULL_ARGUMENT;
    *out = Rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    Edr_readLock(doc);
    Edr_Doc_viewReadLock(doc);
    FocusItems items;
    const int rc = items.collect(doc);
    items.forEach([&](const FocusItemChain &c, DisplayItem *i) {
        if (!isWithin(i->node, element))
            return;
        const Rect b = FocusItems_bounds(c, i);
        if (Rect_isEmpty(&b))
            return;
        out->x0 = b.x0 < out->x0 ? b.x0 : out->x0;
        out->y0 = b.y0 < out->y0 ? b.y0 : out->y0;
        out->x1 = b.x1 > out->x1 ? b.x1 : out->x1;
        out->y1 = b.y1 > out->y1 ? b.y1 : out->y1;
    });
    // A frame shown as one of a deferred page's blocks is where its document's blocks stand.
    Rect framed;
    if (FocusItems_framedPlace(items, element, &framed) && !Rect_isEmpty(&framed)) {
        out->x0 = framed.x0 < out->x0 ? framed.x0 : out->x0;
        out->y0 = framed.y0 < out->y0 ? framed.y0 : out->y0;
        out->x1 = framed.x1 > out->x1 ? framed.x1 : out->x1;
        out->y1 = framed.y1 > out->y1 ? framed.y1 : out->y1;
    }
    Edr_Doc_viewReadUnlock(doc);
    Edr_readUnlock(doc);
    return rc;
}

int Focus_activate(Edr_Doc *doc, int active)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_Doc *d = nullptr;
    Edr_Node *e = nullptr;
    int rc = Focus_getInnermost(doc, nullptr, nullptr, &d, &e, nullptr, nullptr);
    if (rc || !e)
        return rc;
    Edr_readLock(d);
    const bool widget = Edr_Node_isWidgetGroup(e) && Widget_ofNode(e);
    Edr_readUnlock(d);
    // A widget, or anything being deactivated, only has its state and colours changed; no event is
    // posted.
    if (widget || !active) {
        ViewState *s = Edr_Doc_getFocusState(d);
        InvalidList inval;
        if (s) {
            Edr_readLock(d);
            Edr_Doc_viewReadLock(d);
            Pal_Mutex_lock(&s->mutex);
            // The focus may have moved since it was looked up without these locks. Then nothing is
            // recoloured, and the call still succeeds.
            if (s->element == e) {
                s->state = active;
                recolour(d, s, active, inval);
            }
            Pal_Mutex_unlock(&s->mutex);
            Edr_Doc_viewReadUnlock(d);
            Edr_readUnlock(d);
        }
        sendInvalid(d, inval);
        rc = s ? 0 : EDR_NO_MEMORY;
    } else {
        // Anything else is activated as if pressed, released and clicked.
        for (int type = 12; type <= 14 && !rc; type++) {
            Edr_NodeEvent ev{};
            ev.kind = 1;
            ev.type = type;
            rc = Edr_Doc_postEvent(d, e, &ev);
        }
    }
    // The element's reference is released through d, so d's own reference has to go last.
    Edr_Obj_release(d, e);
    Edr_Doc_release(d);
    return rc;
}
