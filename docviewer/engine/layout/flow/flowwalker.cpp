// The flow walker and the element cursor over it.
#include "flowwalker.h"

#include <cstring>

#include "pal_mem.h"

namespace {

// Only these six code units count as space, so a no-break space (0xA0) at the edge of a run does
// not open a break in FlowWalker_next.
bool isAsciiSpace(char16_t c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }

// The new level takes over the caller's reference to style. Growing may move the array, so a
// FlowWalkerLevel pointer taken before this call must not be used after it.
int pushLevel(FlowWalker *w, Edr_Node *node, LayoutStyle *style)
{
    if (w->depth == w->capacity) {
        int32_t cap = w->capacity * 2;
        FlowWalkerLevel *grown = (FlowWalkerLevel *)Pal_Mem_realloc(w->levels, sizeof(FlowWalkerLevel) * cap);
        if (!grown)
            return EDR_NO_MEMORY;
        w->levels = grown;
        w->capacity = cap;
    }
    w->levels[w->depth].node = node;
    w->levels[w->depth].style = style;
    // Inherited displacement starts at zero. The walk's first level keeps that, while step fills
    // in the values for deeper levels after the push.
    w->levels[w->depth].dx = w->levels[w->depth].dy = 0;
    w->levels[w->depth].shift = 0;
    w->levels[w->depth].align = 0;
    w->levels[w->depth].alignGroup = 0;
    w->depth++;
    return 0;
}

// The offsets that the children of the top level's node inherit: the node's own when it is a
// relatively positioned inline element (left, else minus right; top, else minus bottom, y up).
void childOffsets(FlowWalker *w, int32_t *dx, int32_t *dy)
{
    const FlowWalkerLevel *top = &w->levels[w->depth - 1];
    *dx = top->dx;
    *dy = top->dy;
    // With staticOnly set, relative positions add nothing, and the children keep just what this
    // level inherited.
    if (w->staticOnly || !top->style || LStyle_keyword(w->ops, top->style, PROP_POSITION, KW_STATIC) != KW_RELATIVE)
        return;
    LayoutUnit v;
    if (LStyle_length(w->ops, top->style, PROP_LEFT, 0, &v))
        *dx = Layout_add(*dx, v);
    else if (LStyle_length(w->ops, top->style, PROP_RIGHT, 0, &v))
        *dx = Layout_sub(*dx, v);
    if (LStyle_length(w->ops, top->style, PROP_TOP, 0, &v))
        *dy = Layout_sub(*dy, v);
    else if (LStyle_length(w->ops, top->style, PROP_BOTTOM, 0, &v))
        *dy = Layout_add(*dy, v);
}

// The style is borrowed, not referenced. With a single level on the stack the parent is the block
// itself, whose style is rootStyle.
LayoutStyle *parentStyleOf(FlowWalker *w) { return w->depth >= 2 ? w->levels[w->depth - 2].style : w->rootStyle; }

// The baseline shift and line-box alignment the children of the top level's node inherit: the
// node's own vertical-align on top of its ancestors'. A node aligned to the line box's top or
// bottom starts a group of its own, whose content is shifted from the node's baseline.
int childShift(FlowWalker *w, FlowWalkerLevel *child)
{
    const FlowWalkerLevel *top = &w->levels[w->depth - 1];
    child->shift = top->shift;
    child->align = top->align;
    child->alignGroup = top->alignGroup;
    if (!w->shiftOf || !top->style)
        return 0;
    int32_t own = 0;
    uint32_t flags = 0;
    int rc = w->shiftOf(w->shiftUser, parentStyleOf(w), top->style, &own, &flags);
    if (rc)
        return rc;
    // An edge-aligned node drops the shift gathered so far: under an ancestor shift of 200, its
    // content restarts at 0 in a new group, whereas a plain raise of 100 would give 300.
    if (flags) {
        child->shift = 0;
        child->align = flags;
        // Incremented before use, so the first group is 1 and 0 stays free to mean no group.
        child->alignGroup = ++w->alignGroups;
    } else {
        child->shift = Layout_add(child->shift, own);
    }
    return 0;
}

// Style of the top level's node from its parent level's style.
int computeTop(FlowWalker *w)
{
    FlowWalkerLevel *top = &w->levels[w->depth - 1];
    w->ops->release(top->style);
    // Cleared before computing, so that a failure or the end of the siblings leaves no released
    // pointer for FlowWalker_destroy to release again.
    top->style = nullptr;
    if (!top->node)
        return 0;
    return w->ops->compute(w->ops->user, w->doc, parentStyleOf(w), top->node, &top->style);
}

// Decides what happens to the top node: descend makes step enter its children, skip makes advance
// pass it without reporting it. Neither flag set, as for text, means it is reported and then left
// for its sibling.
void classify(FlowWalker *w)
{
    w->descend = w->skip = 0;
    if (w->depth == 0)
        return;
    FlowWalkerLevel *top = &w->levels[w->depth - 1];
    // A null node marks the end of a sibling list. Skipping it lets step pop the level.
    if (!top->node) {
        w->skip = 1;
        return;
    }
    int type = Edr_Node_getType(top->node);
    if (type == EDR_NODE_GROUP) {
        int display = LStyle_display(w->ops, top->style);
        // Skipped without descend, so the whole subtree is passed over.
        if (display == KW_NONE) {
            w->skip = 1;
            return;
        }
        // The second test is a range over keyword values, so it relies on the display keywords
        // between those two staying contiguous.
        if (Style_isBlockDisplay(display) || (display >= KW_DISPLAY_MULTICOLUMN && display <= KW_DISPLAY_OWN_CONTEXT)) {
            return; /* reported, not descended */
        }
        // A form control is one inline box: its options, caption or text belong to its widget.
        if (display == KW_DISPLAY_CONTROL || Edr_Node_isWidgetGroup(top->node))
            return;
        int pos = LStyle_keyword(w->ops, top->style, PROP_POSITION, KW_STATIC);
        int fl = LStyle_keyword(w->ops, top->style, PROP_FLOAT, KW_NONE);
        if (pos == KW_ABSOLUTE || pos == KW_FIXED || fl == KW_LEFT || fl == KW_RIGHT)
            return;
        if (Layout_isAnchoredObject(w->ops, top->style))
            return; /* placed by its anchors, not flowed */
        int brk = LStyle_keyword(w->ops, top->style, PROP_ENGINE_BREAK, 0);
        // An inline element is entered, and is itself reported only if its break value lies from
        // 179 to 185 inclusive. The default 0 falls outside, so an ordinary element is skipped and
        // just its content comes out.
        w->descend = 1;
        w->skip = !(brk >= 179 && brk <= 185);
        return;
    }
    if (type == EDR_NODE_STYLE) {
        int p = top->node->u.style.property;
        // Changes of these properties are handed to the caller and not applied by the walk. The
        // rest are skipped, and advance applies them to the parent's style.
        w->skip = !(p == PROP_TOP || p == PROP_WIDTH || p == PROP_HEIGHT || p == PROP_LEFT || p == PROP_POSITION ||
                    p == EDR_PROP_PATH);
    }
}

// The parent level's style is made private to the walk and the change applied to it.
int applyChange(FlowWalker *w, const Edr_StyleValue *v)
{
    // The same slot that parentStyleOf reads, so siblings computed from here on see the change. At
    // depth 3 it is levels[1].
    LayoutStyle **slot = w->depth >= 2 ? &w->levels[w->depth - 2].style : &w->rootStyle;
    LayoutStyle *changed = nullptr;
    int rc = w->ops->apply(w->ops->user, *slot, v, &changed);
    if (rc)
        return rc;
    // Released only after apply has succeeded, since the old style is its input, and on failure
    // the slot must still hold a valid one.
    w->ops->release(*slot);
    *slot = changed;
    return 0;
}

// Past the last sibling the level stays on the stack with a null node and no style, and a later
// step pops it.
int moveToSibling(FlowWalker *w)
{
    FlowWalkerLevel *top = &w->levels[w->depth - 1];
    top->node = top->node ? top->node->next : nullptr;
    return computeTop(w);
}

// Makes one move: pop a finished level and go on after its parent, enter the children, or go to
// the next sibling. It needs a level on the stack and descend as classify set it for the current
// top.
int step(FlowWalker *w)
{
    FlowWalkerLevel *top = &w->levels[w->depth - 1];
    if (!top->node) {
        w->ops->release(top->style);
        w->depth--;
        if (w->depth > 0)
            return moveToSibling(w);
        return 0;
    }
    if (w->descend) {
        int32_t dx, dy;
        FlowWalkerLevel shifted{};
        // Both inherited values are read from the top level, so they are worked out before the
        // push makes the children's level the top.
        childOffsets(w, &dx, &dy);
        int rc = childShift(w, &shifted);
        if (!rc)
            rc = pushLevel(w, Edr_Node_getFirstChild(top->node), nullptr);
        if (rc)
            return rc;
        // Written through the depth index and after the push, because pushLevel zeroes these
        // fields and may have moved the array.
        w->levels[w->depth - 1].dx = dx;
        w->levels[w->depth - 1].dy = dy;
        w->levels[w->depth - 1].shift = shifted.shift;
        w->levels[w->depth - 1].align = shifted.align;
        w->levels[w->depth - 1].alignGroup = shifted.alignGroup;
        return computeTop(w);
    }
    return moveToSibling(w);
}

// Leaves the walker either on a node to report or at depth 0, the end of the walk.
// FlowWalker_create and FlowWalker_next both rely on this, so the current top is always ready to
// hand out.
int advance(FlowWalker *w)
{
    for (;;) {
        classify(w);
        if (w->depth == 0 || !w->skip)
            return 0;
        FlowWalkerLevel *top = &w->levels[w->depth - 1];
        // Applied before step, because step computes the next sibling's style from the parent
        // style being changed.
        if (top->node && Edr_Node_getType(top->node) == EDR_NODE_STYLE) {
            int rc = applyChange(w, &top->node->u.style);
            if (rc)
                return rc;
        }
        int rc = step(w);
        if (rc)
            return rc;
    }
}

const char16_t *textOf(Edr_Node *n, int32_t *count)
{
    if (!n || Edr_Node_getType(n) != EDR_NODE_TEXT) {
        *count = 0;
        return nullptr;
    }
    *count = n->u.text.count;
    return n->u.text.chars;
}

} // namespace

// The walk covers the children of parent, not parent itself, and holds its own reference to
// parentStyle.
int FlowWalker_create(const LayoutStyleOps *ops, Edr_Doc *doc, Edr_Node *parent, LayoutStyle *parentStyle,
                      FlowWalker **out, FlowWalker_ShiftRoutine shiftOf, void *shiftUser, int staticOnly)
{
    *out = nullptr;
    FlowWalker *w = (FlowWalker *)Pal_Mem_calloc(1, sizeof *w);
    if (!w)
        return EDR_NO_MEMORY;
    w->ops = ops;
    w->doc = doc;
    w->shiftOf = shiftOf;
    w->shiftUser = shiftUser;
    w->staticOnly = staticOnly;
    w->levels = (FlowWalkerLevel *)Pal_Mem_calloc(16, sizeof(FlowWalkerLevel));
    if (!w->levels) {
        Pal_Mem_free(w);
        return EDR_NO_MEMORY;
    }
    w->capacity = 16;
    if (parentStyle)
        ops->addRef(parentStyle);
    w->rootStyle = parentStyle;
    // From here on a failure can go through FlowWalker_destroy, which releases whatever levels and
    // styles exist by then.
    int rc = pushLevel(w, Edr_Node_getFirstChild(parent), nullptr);
    if (!rc)
        rc = computeTop(w);
    if (!rc)
        rc = advance(w);
    if (rc) {
        FlowWalker_destroy(w);
        return rc;
    }
    *out = w;
    return 0;
}

// Hands out the current node, then moves on at once, so that finished and breakable can be told
// from what follows. The style is borrowed and holds until the next call or FlowWalker_destroy. At
// the end the node is null and the result is still 0.
int FlowWalker_next(FlowWalker *w, Edr_Node **out, LayoutStyle **style, int *breakable, int *finished)
{
    w->ops->release(w->lastStyle);
    w->ops->release(w->lastParent);
    w->lastStyle = nullptr;
    w->lastParent = nullptr;
    w->lastNode = nullptr;
    w->lastDx = w->lastDy = 0;
    w->lastShift = 0;
    w->lastAlign = 0;
    w->lastAlignGroup = 0;
    *out = nullptr;
    *style = nullptr;
    if (breakable)
        *breakable = 1;
    if (w->depth > 0) {
        FlowWalkerLevel *top = &w->levels[w->depth - 1];
        w->lastNode = top->node;
        w->lastStyle = top->style;
        w->lastDx = top->dx;
        w->lastDy = top->dy;
        w->lastShift = top->shift;
        w->lastAlign = top->align;
        w->lastAlignGroup = top->alignGroup;
        w->lastParent = parentStyleOf(w);
        // The level's own references may go during step or applyChange, so the reported styles
        // need references of their own.
        if (w->lastStyle)
            w->ops->addRef(w->lastStyle);
        if (w->lastParent)
            w->ops->addRef(w->lastParent);
        int rc = step(w);
        if (!rc)
            rc = advance(w);
        if (rc)
            return rc;
        *out = w->lastNode;
        *style = w->lastStyle;
        // Two runs that touch without a space are one word, even across an inline element's edge:
        // "ab" then "cd" gives 0, "ab " then "cd" gives 1. An empty run or a non-text neighbour
        // leaves it at 1.
        if (breakable && w->depth > 0) {
            int32_t a, b;
            const char16_t *ta = textOf(w->lastNode, &a), *tb = textOf(w->levels[w->depth - 1].node, &b);
            if (ta && tb && a > 0 && b > 0 && !isAsciiSpace(ta[a - 1]) && !isAsciiSpace(tb[0]))
                *breakable = 0;
        }
    }
    if (finished)
        *finished = w->depth == 0;
    return 0;
}

void FlowWalker_destroy(FlowWalker *w)
{
    if (!w)
        return;
    w->ops->release(w->lastStyle);
    w->ops->release(w->lastParent);
    for (int i = 0; i < w->depth; i++)
        w->ops->release(w->levels[i].style);
    w->ops->release(w->rootStyle);
    Pal_Mem_free(w->levels);
    Pal_Mem_free(w);
}

/* ---- element cursor ---- */

namespace {

// Copies the entry without taking references; each caller accounts for the style and parent
// references the list will own.
int appendEntry(EntryList *l, const CursorEntry *e)
{
    if (l->count == l->capacity) {
        int32_t cap = l->capacity ? l->capacity * 2 : 16;
        CursorEntry *grown = (CursorEntry *)Pal_Mem_realloc(l->items, sizeof(CursorEntry) * cap);
        if (!grown)
            return EDR_NO_MEMORY;
        l->items = grown;
        l->capacity = cap;
    }
    l->items[l->count++] = *e;
    return 0;
}

// Whether a set stop applies to the entry: a change of position to absolute or to a point, or an
// element not anchored to the top, middle or bottom of its cell.
bool stopsAt(const ElementCursor *c, const CursorEntry *e)
{
    const int type = Edr_Node_getType(e->node);
    if (c->stopAtPosition && type == EDR_NODE_STYLE && Edr_Style_getProperty(&e->node->u.style) == PROP_POSITION) {
        const int32_t v = e->node->u.style.type;
        if (v == EDR_STYLE_PAIR || v == KW_ABSOLUTE)
            return true;
    }
    if (c->stopAtUnalignedCell && type == EDR_NODE_GROUP) {
        const int anchor = LStyle_keyword(c->walker->ops, e->style, PROP_ENGINE_ANCHOR, 0);
        if (anchor != KW_TOP && anchor != KW_MIDDLE && anchor != KW_BOTTOM)
            return true;
    }
    return false;
}

} // namespace

int ElementCursor_create(ElementCursor **out, const LayoutStyleOps *ops, Edr_Doc *doc, Edr_Node *block,
                         LayoutStyle *blockStyle, int floatDetectionOff, FlowWalker_ShiftRoutine shiftOf,
                         void *shiftUser, int staticOnly)
{
    *out = nullptr;
    ElementCursor *c = (ElementCursor *)Pal_Mem_calloc(1, sizeof *c);
    if (!c)
        return EDR_NO_MEMORY;
    int rc = FlowWalker_create(ops, doc, block, blockStyle, &c->walker, shiftOf, shiftUser, staticOnly);
    if (rc) {
        Pal_Mem_free(c);
        return rc;
    }
    // An index of -1 means no mark is set.
    c->markIndex = c->markOffset = -1;
    c->floatDetectionOff = floatDetectionOff;
    *out = c;
    return 0;
}

void ElementCursor_destroy(ElementCursor *c)
{
    if (!c)
        return;
    const LayoutStyleOps *ops = c->walker->ops;
    // Each stored entry owns its references whether or not it has been read, so the loop runs over
    // count and not read.
    for (int i = 0; i < c->main.count; i++) {
        ops->release(c->main.items[i].style);
        ops->release(c->main.items[i].parent);
    }
    for (int i = 0; i < c->deferred.count; i++) {
        ops->release(c->deferred.items[i].style);
        ops->release(c->deferred.items[i].parent);
    }
    FlowWalker_destroy(c->walker);
    Pal_Mem_free(c->main.items);
    Pal_Mem_free(c->deferred.items);
    Pal_Mem_free(c);
}

// Serves buffered entries first and asks the walker for one more only when they run out, which is
// what makes pushing back and rewinding possible. A zeroed entry with a null node and result 0
// means the end or a stop.
int ElementCursor_next(ElementCursor *c, CursorEntry *out)
{
    memset(out, 0, sizeof *out);
    while (c->main.read >= c->main.count) {
        Edr_Node *node;
        LayoutStyle *style;
        int breakable, finished;
        int rc = FlowWalker_next(c->walker, &node, &style, &breakable, &finished);
        if (rc)
            return rc;
        if (!node)
            return 0;
        CursorEntry e{};
        e.style = style;
        e.node = node;
        e.breakable = breakable;
        e.dx = c->walker->lastDx;
        e.dy = c->walker->lastDy;
        e.shift = c->walker->lastShift;
        e.align = c->walker->lastAlign;
        e.alignGroup = c->walker->lastAlignGroup;
        e.parent = c->walker->lastParent;
        if (!c->floatDetectionOff && Edr_Node_getType(node) == EDR_NODE_GROUP) {
            int f = LStyle_keyword(c->walker->ops, style, PROP_FLOAT, KW_NONE);
            e.floated = Layout_isAnchoredObject(c->walker->ops, style) ? (int32_t)CURSOR_ANCHORED : (f == KW_LEFT || f == KW_RIGHT);
        }
        // The walker drops its own references on its next call, while the buffered entry has to
        // outlive that.
        if (style)
            c->walker->ops->addRef(style);
        if (e.parent)
            c->walker->ops->addRef(e.parent);
        rc = appendEntry(&c->main, &e);
        if (rc) {
            c->walker->ops->release(style);
            c->walker->ops->release(e.parent);
            return rc;
        }
    }
    *out = c->main.items[c->main.read++];
    // The entry goes back into the buffer, so the caller sees an end, yet the same entry comes out
    // once the stop is cleared.
    if (stopsAt(c, out)) {
        ElementCursor_pushBack(c, out);
        memset(out, 0, sizeof *out);
    }
    return 0;
}

// Makes the entry the next one to be read, resuming at entry->offset. It is found by node,
// searching back from the last one read; only offset and repeat change in the stored copy.
void ElementCursor_pushBack(ElementCursor *c, const CursorEntry *entry)
{
    int i = c->main.read - 1;
    while (i > 0 && c->main.items[i].node != entry->node)
        i--;
    if (i < 0)
        i = 0;
    if (c->main.count == 0)
        return;
    CursorEntry *e = &c->main.items[i];
    // Counts returns without progress: pushed back at 5 after 0 gives repeat 0, and again at 5
    // gives 1.
    e->repeat = e->offset == entry->offset ? e->repeat + 1 : 0;
    e->offset = entry->offset;
    // Entries after it will be read again from their start. This must run before read is lowered,
    // as it bounds the loop.
    for (int k = i + 1; k < c->main.read; k++)
        c->main.items[k].offset = 0;
    c->main.read = i;
}

int ElementCursor_defer(ElementCursor *c, const CursorEntry *entry)
{
    int rc = appendEntry(&c->deferred, entry);
    // The deferred copy takes its own references, separate from those of the main list, and only
    // once it has been stored.
    if (!rc && entry->style)
        c->walker->ops->addRef(entry->style);
    if (!rc && entry->parent)
        c->walker->ops->addRef(entry->parent);
    return rc;
}

// Deferred entries come out in the order they were added, then as zeroed entries. They keep their
// references until the cursor is destroyed.
void ElementCursor_nextDeferred(ElementCursor *c, CursorEntry *out)
{
    if (c->deferred.read < c->deferred.count)
        *out = c->deferred.items[c->deferred.read++];
    else
        memset(out, 0, sizeof *out);
}

// Forgets the entries already read, so they can no longer be pushed back, and styles the caller
// borrowed from them lose this list's reference. With 3 of 5 read, 2 remain and reading restarts
// at 0.
void ElementCursor_dropConsumed(ElementCursor *c)
{
    const LayoutStyleOps *ops = c->walker->ops;
    for (int i = 0; i < c->main.read; i++) {
        ops->release(c->main.items[i].style);
        ops->release(c->main.items[i].parent);
    }
    memmove(c->main.items, c->main.items + c->main.read, sizeof(CursorEntry) * (c->main.count - c->main.read));
    c->main.count -= c->main.read;
    c->main.read = 0;
    // The indices have moved, so an earlier mark would point at the wrong entry.
    c->markIndex = c->markOffset = -1;
}

void ElementCursor_mark(ElementCursor *c)
{
    c->markIndex = c->main.read;
    // When everything buffered has been read, the mark stands at the index the next fetched entry
    // will take, with offset 0.
    c->markOffset = c->main.read < c->main.count ? c->main.items[c->main.read].offset : 0;
}

// The mark survives, so the cursor can be rewound to it repeatedly; without a mark nothing
// happens.
void ElementCursor_rewindToMark(ElementCursor *c)
{
    if (c->markIndex < 0)
        return;
    c->main.read = c->markIndex;
    if (c->markIndex < c->main.count)
        c->main.items[c->markIndex].offset = c->markOffset;
    // Entries beyond the mark may have been partly consumed since, and must start afresh.
    for (int k = c->markIndex + 1; k < c->main.count; k++)
        c->main.items[k].offset = 0;
}

int ElementCursor_atMark(ElementCursor *c)
{
    // Without a mark the index is -1, which read never equals, so the answer is 0.
    if (c->main.read != c->markIndex)
        return 0;
    return c->main.read >= c->main.count || c->main.items[c->main.read].offset == c->markOffset;
}

// While set, ElementCursor_next reports an end at a matching position change and does not get past
// it.
void ElementCursor_setStopAtPosition(ElementCursor *c) { c->stopAtPosition = 1; }

void ElementCursor_clearStopAtPosition(ElementCursor *c) { c->stopAtPosition = 0; }

void ElementCursor_setStopAtUnalignedCell(ElementCursor *c) { c->stopAtUnalignedCell = 1; }

void ElementCursor_clearStopAtUnalignedCell(ElementCursor *c) { c->stopAtUnalignedCell = 0; }
