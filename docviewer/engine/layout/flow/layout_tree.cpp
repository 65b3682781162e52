// Deferred layout: the blocks of a long page as box-tree entries laid out when a walk reaches them.
#include "layout_tree.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "background.h"
#include "edr_doc.h"
#include "edr_view.h"
#include "flow.h"
#include "table.h"
#include "pal_mem.h"
#include "stylesheetlist.h"

/* ---- view references ---- */

int ViewRef_create(Engine_Context *ctx, LayoutView *view, ViewRef **out)
{
    *out = nullptr;
    ViewRef *r = (ViewRef *)Pal_Mem_calloc(1, sizeof *r);
    if (!r)
        return EDR_NO_MEMORY;
    if (int rc = Pal_Mutex_init(ctx, &r->mutex)) {
        Pal_Mem_free(r);
        return rc;
    }
    r->count = 1;
    r->view = view;
    *out = r;
    return 0;
}

void ViewRef_addRef(ViewRef *ref)
{
    Pal_Mutex_lock(&ref->mutex);
    ref->count++;
    Pal_Mutex_unlock(&ref->mutex);
}

void ViewRef_release(ViewRef *ref)
{
    if (!ref)
        return;
    Pal_Mutex_lock(&ref->mutex);
    const int32_t left = --ref->count;
    Pal_Mutex_unlock(&ref->mutex);
    if (left > 0)
        return;
    View_destroyChain(ref->view);
    Pal_Mutex_destroy(&ref->mutex);
    Pal_Mem_free(ref);
}

/* ---- leaves ---- */

ViewRef *DeferredLeaf_getView(DeferredLeaf *leaf)
{
    if (!leaf)
        return nullptr;
    Pal_Mutex_lock(&leaf->mutex);
    ViewRef *r = leaf->ref;
    if (r)
        ViewRef_addRef(r);
    Pal_Mutex_unlock(&leaf->mutex);
    return r;
}

int DeferredLeaf_getBounds(void *object, Rect *box)
{
    DeferredLeaf *leaf = (DeferredLeaf *)object;
    Pal_Mutex_lock(&leaf->mutex);
    *box = leaf->bounds;
    Pal_Mutex_unlock(&leaf->mutex);
    return 0;
}

void DeferredLeaf_destroy(void *object)
{
    DeferredLeaf *leaf = (DeferredLeaf *)object;
    if (!leaf)
        return;
    ViewRef_release(leaf->ref);
    Pal_Mutex_destroy(&leaf->mutex);
    Pal_Mem_free(leaf);
}

namespace {

// Work a walk outside any layout pass (the display's, scrolling or drawing) does for the pass:
// building the entries and laying blocks out. It holds the document's sheets as a pass holds
// them (without them the cascade knows no element's built-in rules, and every element but the
// root comes out inline), after the document's read lock, which the caller holds. And it gets
// the stack check a pass's own job gets: the display thread's small budget is used up before its
// walk reaches a block, and the flow would give up on the block at once.
enum { PASS_STACK_BUDGET = 18432 };

struct OutsidePass {
    Edr_Doc *doc;
    int (*work)(void *arg);
    void *arg;
};

int withSheets(void *arg)
{
    const OutsidePass *o = (const OutsidePass *)arg;
    if (Layout_styleOps() != &LayoutComputedStyle_ops)
        return o->work(o->arg); /* another source reads no sheets */
    StyleSheetList *list = nullptr;
    if (StyleSheetList_openPass(o->doc, &list)) {
        StyleSheetList_closePass(list);
        return EDR_NO_MEMORY;
    }
    StyleSheetList_lockAll(o->doc, nullptr);
    const int rc = o->work(o->arg);
    StyleSheetList_unlockAll(o->doc);
    StyleSheetList_closePass(list);
    return rc;
}

// Runs work as a pass would: at once inside a pass (which holds the sheets), else as above.
int asInPass(DeferredSection *d, int (*work)(void *arg), void *arg)
{
    if (d->locked)
        return work(arg);
    OutsidePass o{d->doc, work, arg};
    return Pal_Thread_runWithStackBudget(PASS_STACK_BUDGET, withSheets, &o);
}

// The leaf at the cursor: the one an earlier build made (a first build cut short by a stop
// leaves it behind, and the list counts as never built), else a new one on a first build.
int leafAt(BoxTreeCursor *c, DeferredSection *owner, DeferredLeaf **out)
{
    *out = nullptr;
    BoxTreeEntry *e = BoxTreeCursor_current(c);
    if (e || !BoxTreeCursor_isFirst(c)) {
        *out = e && e->kind == BOXTREE_LEAF && e->box == DeferredLeaf_getBounds ? (DeferredLeaf *)e->payload : nullptr;
        return 0;
    }
    DeferredLeaf *leaf = (DeferredLeaf *)Pal_Mem_calloc(1, sizeof *leaf);
    if (!leaf)
        return EDR_NO_MEMORY;
    if (int rc = Pal_Mutex_init(owner->ctx, &leaf->mutex)) {
        Pal_Mem_free(leaf);
        return rc;
    }
    leaf->bounds = Rect{0, 0, 0, 0};
    leaf->owner = owner;
    if (int rc = BoxTreeCursor_addLeaf(c, leaf, owner, DeferredLeaf_getBounds, DeferredLeaf_destroy))
        return rc; /* the leaf went with the failed entry */
    *out = leaf;
    return 0;
}

Edr_Node *sectionNode(Edr_Doc *doc, int32_t index)
{
    Edr_Node *root = Edr_Doc_getRoot(doc);
    int32_t i = 0;
    for (Edr_Node *n = root ? Edr_Node_getFirstChild(root) : nullptr; n; n = n->next) {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP)
            continue;
        if (i++ == index)
            return n;
    }
    return nullptr;
}

// The section's child that is node: looked for where it stood first, then among all children
// (blocks inserted or removed above it move it). Null when it is no longer there.
Edr_Node *findChild(Edr_Node *section, const Edr_Node *node, int32_t hint, int32_t *at)
{
    Edr_Node *n = section ? Edr_Node_getFirstChild(section) : nullptr;
    int32_t i = 0;
    for (; n && i < hint; i++)
        n = n->next;
    if (n && n == node) {
        *at = i;
        return n;
    }
    i = 0;
    for (n = section ? Edr_Node_getFirstChild(section) : nullptr; n; n = n->next, i++)
        if (n == node) {
            *at = i;
            return n;
        }
    return nullptr;
}

bool hasBackground(const LayoutStyleOps *ops, LayoutStyle *style)
{
    uint8_t c[4] = {0, 0, 0, 0};
    return style && ((LStyle_colour(ops, style, PROP_BACKGROUND_COLOR, c) && c[3] != 0) ||
                     Background_referenceOf(ops, style) != 0);
}

// Lays the block out in a strip of width w with 2% side margins: its items, with the top of the
// strip at y = 0, and the strip's bounds (margins included) in *bounds.
int layBlock(DeferredSection *d, Edr_Node *section, Edr_Node *const *holders, const DeferredJob *job, Edr_Node *child,
             LayoutUnit w, DisplayItem **items, Rect *bounds)
{
    const int32_t holderCount = job->holderCount;
    *items = nullptr;
    *bounds = Rect{0, 0, 0, 0};
    Layout L;
    memset((void *)&L, 0, sizeof L);
    L.doc = d->doc;
    L.ctx = d->ctx;
    L.ops = Layout_styleOps();
    LayoutFont_choose(L.ctx, &L.fonts.ops);
    L.mode = LAYOUT_MODE_DEFERRED;
    LayoutStyle *root = nullptr, *sec = nullptr, *style = nullptr;
    LayoutStyle *held[DEFERRED_HOLDERS_MAX] = {};
    int rc = L.ops->compute(L.ops->user, d->doc, nullptr, Edr_Doc_getRoot(d->doc), &root);
    if (!rc)
        rc = L.ops->compute(L.ops->user, d->doc, root, section, &sec);
    LayoutStyle *parent = sec;
    for (int32_t k = 0; k < holderCount && !rc; k++) {
        rc = L.ops->compute(L.ops->user, d->doc, parent, holders[k], &held[k]);
        parent = held[k];
    }
    if (!rc && child == section) {
        style = sec;
        L.ops->addRef(sec);
    } else if (!rc) {
        rc = L.ops->compute(L.ops->user, d->doc, parent, child, &style);
    }
    SectionLayout s;
    memset((void *)&s, 0, sizeof s);
    s.layout = &L;
    s.rect = Rect{w / 50, LAYOUT_UNBOUNDED_MIN, Layout_sub(w, w / 50), 0};
    const Rect strip = s.rect;
    // The holders' side margins and padding narrow the block as they would around it in a whole
    // layout; percentages are of the width each holder is given.
    LayoutUnit top[DEFERRED_HOLDERS_MAX][2] = {}, under[DEFERRED_HOLDERS_MAX][2] = {};
    for (int32_t k = 0; k < holderCount && !rc; k++) {
        // An inline holder round blocks is split round them and gives them no edges of its own.
        if (LStyle_display(L.ops, held[k]) != KW_BLOCK)
            continue;
        const LayoutUnit cw = Layout_sub(s.rect.x1, s.rect.x0);
        const LayoutUnit left = Layout_add(LStyle_lengthOr(L.ops, held[k], PROP_MARGIN_LEFT, cw, 0),
                                           std::max<LayoutUnit>(0, LStyle_lengthOr(L.ops, held[k], PROP_PADDING_LEFT, cw, 0)));
        const LayoutUnit right = Layout_add(LStyle_lengthOr(L.ops, held[k], PROP_MARGIN_RIGHT, cw, 0),
                                            std::max<LayoutUnit>(0, LStyle_lengthOr(L.ops, held[k], PROP_PADDING_RIGHT, cw, 0)));
        s.rect.x0 = Layout_add(s.rect.x0, left);
        s.rect.x1 = Layout_sub(s.rect.x1, right);
        if (s.rect.x1 < s.rect.x0)
            s.rect.x1 = s.rect.x0;
        top[k][0] = LStyle_lengthOr(L.ops, held[k], PROP_MARGIN_TOP, cw, 0);
        top[k][1] = std::max<LayoutUnit>(0, LStyle_lengthOr(L.ops, held[k], PROP_PADDING_TOP, cw, 0));
        under[k][0] = LStyle_lengthOr(L.ops, held[k], PROP_MARGIN_BOTTOM, cw, 0);
        under[k][1] = std::max<LayoutUnit>(0, LStyle_lengthOr(L.ops, held[k], PROP_PADDING_BOTTOM, cw, 0));
    }
    s.breakAnywhere = 1;
    s.info.style = sec;
    s.info.sectionIndex = d->sectionIndex;
    FlowState *page = nullptr;
    if (!rc)
        rc = Layout_newPage(&s, &page);
    if (!rc && LStyle_display(L.ops, style) != KW_NONE) {
        // By its display, as the flow would: a table gets the table layout. The section itself
        // (its own text among its blocks) flows as the section's body.
        MarginCarrier carrier{};
        CursorEntry entry{};
        entry.style = style;
        entry.node = child;
        // A holder's top edge goes with its first block: its margin collapses with the block's
        // unless padding stands between them. Its bottom edge goes with its last block.
        for (int32_t k = 0; k < holderCount; k++)
            if (job->firstIn & (1u << k)) {
                Margin_merge(&carrier, top[k][0]);
                if (top[k][1] > 0) {
                    Layout_placePending(page, &carrier);
                    page->y = Layout_sub(page->y, top[k][1]);
                }
            }
        rc = child == section ? Layout_flowSectionBody(page, style, section, &carrier)
                              : Layout_layoutElement(page, &entry, 0, 0, &carrier, 0);
        for (int32_t k = holderCount - 1; k >= 0 && !rc; k--)
            if (job->lastIn & (1u << k)) {
                if (under[k][1] > 0) {
                    Layout_placePending(page, &carrier);
                    page->y = Layout_sub(page->y, under[k][1]);
                }
                Margin_merge(&carrier, under[k][0]);
            }
        if (!rc) {
            Layout_placePending(page, &carrier);
            BoxList_pin(page->list, 0);
            Rect b;
            BoxList_bounds(page->list, &b);
            // The block's margins count in its height: the next block starts below them.
            LayoutUnit bottom = page->y;
            if (!Layout_rectIsUnset(&b) && b.y0 < bottom)
                bottom = b.y0;
            if (bottom < 0)
                *bounds = Rect{strip.x0, bottom, strip.x1, 0};
            *items = BoxList_takeItems(page->list);
            // Under the block, the background of the nearest of its holders, the section and the
            // root that has one, over the whole leaf and a little below it so that no seam shows
            // between two leaves. The block's own background stays within its own box (a narrow
            // or indented block is drawn by the flow as it stands).
            LayoutStyle *chain[DEFERRED_HOLDERS_MAX + 2] = {};
            int32_t links = 0;
            for (int32_t k = holderCount - 1; k >= 0; k--)
                chain[links++] = held[k];
            chain[links++] = sec;
            chain[links++] = root;
            LayoutStyle *bg = nullptr;
            for (int32_t k = 0; k < links && !bg; k++)
                if (hasBackground(L.ops, chain[k]))
                    bg = chain[k];
            if (bg && bottom < 0) {
                const Rect below{strip.x0, Layout_sub(bottom, 1000), strip.x1, 0};
                if (!(rc = Layout_decorateBlock(page, page->list, nullptr, bg, &below, 0))) {
                    DisplayItem *first = BoxList_takeItems(page->list), *last = first;
                    while (last && last->next)
                        last = last->next;
                    if (last) {
                        last->next = *items;
                        *items = first;
                    }
                }
            }
        }
    }
    if (page) {
        View_destroyChain(page->view);
        BoxList_destroyItems(page->list);
        BoxList_destroy(page->list);
        SpaceMap_destroy(page->map);
        Pal_Mem_free(page);
    }
    L.ops->release(style);
    for (int32_t k = holderCount - 1; k >= 0; k--)
        L.ops->release(held[k]);
    L.ops->release(sec);
    L.ops->release(root);
    Table_purgeCache(&L);
    FontCache_destroy(&L.fonts);
    return rc;
}

// Gives the leaf a new view of items (taken in every case); its old view lives on while the
// display still paints it.
int setLeafView(DeferredLeaf *leaf, DeferredSection *d, DisplayItem *items, const Rect &bounds)
{
    LayoutView *v = nullptr;
    ViewRef *ref = nullptr;
    int rc = View_create(&v, d->doc, d->sectionIndex, 0, &bounds);
    if (!rc) {
        v->items = items;
        items = nullptr;
        // A frame in the block's lines gets its frame view on the leaf's view, as on a page's.
        View_orderFrames(v);
        rc = ViewRef_create(d->ctx, v, &ref);
        if (rc)
            View_destroyChain(v);
    }
    Layout_destroyChain(items);
    Pal_Mutex_lock(&leaf->mutex);
    ViewRef *old = leaf->ref;
    leaf->ref = ref;
    leaf->bounds = ref ? bounds : Rect{0, 0, 0, 0};
    Pal_Mutex_unlock(&leaf->mutex);
    ViewRef_release(old);
    return rc;
}

// The document shown by a block that holds a frame (its first child), or null.
Edr_Doc *frameDocOf(Edr_Node *block)
{
    Edr_Node *f = Edr_Node_getFirstChild(block);
    return f && Edr_Node_getType(f) == EDR_NODE_FRAME ? f->u.frame.doc : nullptr;
}

enum { WHOLE_SECTION = -1 };

bool isBlankText(Edr_Node *n)
{
    const char16_t *t = n->u.text.chars;
    for (int32_t k = 0; t && k < n->u.text.count; k++)
        if (t[k] != u' ' && t[k] != u'\t' && t[k] != u'\n' && t[k] != u'\r' && t[k] != u'\f')
            return false;
    return true;
}

// A doctype shows nothing (the parser gives it no children).
bool isDoctype(const DeferredSection *d, Edr_Node *n)
{
    return d->doctypeName > 0 && Edr_Node_getType(n) == EDR_NODE_GROUP && n->u.group.elementType == d->doctypeName &&
           !Edr_Node_getFirstChild(n);
}

bool onlyHoldsBlocks(DeferredSection *d, Edr_Node *n, LayoutStyle *style);

// Whether the element (the section or a holder, of style) holds text or inline-level elements of
// its own (the caller holds the read lock). A page's doctype shows nothing, and its html or body
// element left inline counts as the blocks it holds when it holds only blocks.
bool holdsInlineContent(DeferredSection *d, Edr_Node *holder, LayoutStyle *holderStyle)
{
    const LayoutStyleOps *ops = Layout_styleOps();
    bool inlineMet = false;
    for (Edr_Node *n = Edr_Node_getFirstChild(holder); n && !inlineMet; n = n->next) {
        if (Edr_Node_getType(n) == EDR_NODE_TEXT) {
            inlineMet = !isBlankText(n);
        } else if (isDoctype(d, n)) {
            continue;
        } else if (Edr_Node_getType(n) == EDR_NODE_GROUP && !frameDocOf(n)) {
            LayoutStyle *style = nullptr;
            if (!ops->compute(ops->user, d->doc, holderStyle, n, &style)) {
                const int display = LStyle_display(ops, style);
                inlineMet = display != KW_NONE && !Style_isBlockDisplay(display) && !onlyHoldsBlocks(d, n, style);
            }
            ops->release(style);
        } else if (Edr_Node_getType(n) != EDR_NODE_GROUP) {
            inlineMet = true; /* a picture or object of its own */
        }
    }
    return inlineMet;
}

// Whether an element is a parsed page's html or body element doing no more than holding the
// page's blocks: a plain static block (or inline element, as a built-in sheet may leave them) of
// automatic size without borders, with no text of its own.
// Its blocks then become entries of their own, so that a page's first screen is laid out before
// the rest; the holder's margins, padding and background go with them.
bool onlyHoldsBlocks(DeferredSection *d, Edr_Node *n, LayoutStyle *style)
{
    const int type = n->u.group.elementType;
    if (type <= 0 || (type != d->htmlName && type != d->bodyName) || frameDocOf(n))
        return false;
    const LayoutStyleOps *ops = Layout_styleOps();
    LayoutUnit v;
    const int display = LStyle_display(ops, style);
    if ((display != KW_BLOCK && display != KW_INLINE) ||
        LStyle_keyword(ops, style, PROP_POSITION, KW_STATIC) != KW_STATIC ||
        LStyle_keyword(ops, style, PROP_FLOAT, KW_NONE) != KW_NONE || LStyle_length(ops, style, PROP_WIDTH, 0, &v) ||
        LStyle_length(ops, style, PROP_HEIGHT, 0, &v))
        return false;
    for (int side = 0; side < 4; side++)
        if (LStyle_borderWidth(ops, style, side) != 0)
            return false;
    bool blocks = false;
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c && !blocks; c = c->next)
        blocks = Edr_Node_getType(c) == EDR_NODE_GROUP;
    return blocks && !holdsInlineContent(d, n, style);
}

// A frame among the blocks becomes a sub-tree entry; its document gets a user reference.
int deferFrame(DeferredSection *d, BoxTreeCursor *c, Edr_Doc *shown)
{
    FrameJob *job = (FrameJob *)Pal_Mem_calloc(1, sizeof *job);
    if (!job)
        return EDR_NO_MEMORY;
    if (int rc = Pal_Mutex_init(d->ctx, &job->mutex)) {
        Pal_Mem_free(job);
        return rc;
    }
    if (Edr_Doc_tryAddRef(shown, &job->doc) || !job->doc) {
        FrameJob_destroy(job); /* a document going away shows nothing: no entry */
        return 0;
    }
    return BoxTreeCursor_addSubTree(c, job, job, FrameJob_getTree, FrameJob_leave, FrameJob_destroy);
}

// What the building of one holder's entries passes down: the holders above, and the first and
// last shown blocks met inside each.
struct HolderPath {
    int32_t count = 0;
    const Edr_Node *nodes[DEFERRED_HOLDERS_MAX];
    int32_t at[DEFERRED_HOLDERS_MAX];
};

// One list entry per block child of holder (the section or a holder inside it), descending into
// the children that only hold blocks. *first and *last: the first and last shown blocks added.
int addBlocks(DeferredSection *d, BoxTreeCursor *c, Edr_Node *holder, LayoutStyle *holderStyle, HolderPath &path,
              DeferredJob **first, DeferredJob **last)
{
    const LayoutStyleOps *ops = Layout_styleOps();
    *first = *last = nullptr;
    int rc = 0;
    int32_t i = 0;
    for (Edr_Node *n = Edr_Node_getFirstChild(holder); n && !rc; n = n->next, i++) {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP || isDoctype(d, n))
            continue;
        if (Edr_Doc *shown = frameDocOf(n)) {
            rc = deferFrame(d, c, shown);
            BoxTreeCursor_next(c);
            continue;
        }
        LayoutStyle *style = nullptr;
        bool shown = true;
        if (holderStyle && !ops->compute(ops->user, d->doc, holderStyle, n, &style)) {
            shown = LStyle_display(ops, style) != KW_NONE;
            if (path.count < DEFERRED_HOLDERS_MAX && onlyHoldsBlocks(d, n, style)) {
                const int32_t k = path.count++;
                path.nodes[k] = n;
                path.at[k] = i;
                DeferredJob *inFirst = nullptr, *inLast = nullptr;
                rc = addBlocks(d, c, n, style, path, &inFirst, &inLast);
                path.count--;
                ops->release(style);
                if (inFirst) {
                    inFirst->firstIn |= 1u << k;
                    inLast->lastIn |= 1u << k;
                    if (!*first)
                        *first = inFirst;
                    *last = inLast;
                }
                continue;
            }
        }
        ops->release(style);
        DeferredJob *job = (DeferredJob *)Pal_Mem_calloc(1, sizeof *job);
        if (!job) {
            rc = EDR_NO_MEMORY;
            break;
        }
        job->section = d;
        job->child = i;
        job->holderCount = path.count;
        for (int32_t k = 0; k < path.count; k++) {
            job->holders[k] = path.nodes[k];
            job->holderAt[k] = path.at[k];
        }
        if (!(rc = BoxTreeCursor_addList(c, job, n, DeferredJob_run, DeferredJob_destroy)) && shown) {
            if (!*first)
                *first = job;
            *last = job;
        }
        BoxTreeCursor_next(c);
    }
    return rc;
}

// The root list's builder: one list entry per block of the section, the first time only (the
// entries stay for the tree's life; each lays its block out again when it is out of date).
int buildEntries(DeferredSection *d, BoxTreeCursor *c);

struct BuildArgs {
    DeferredSection *d;
    BoxTreeCursor *c;
};

int buildEntriesOf(void *arg)
{
    const BuildArgs *b = (const BuildArgs *)arg;
    return buildEntries(b->d, b->c);
}

int buildSection(void *user, void *, BoxTreeCursor *c)
{
    DeferredSection *d = (DeferredSection *)user;
    if (!BoxTreeCursor_isFirst(c))
        return 0;
    if (!d->locked)
        Edr_readLock(d->doc);
    BuildArgs args{d, c};
    const int rc = asInPass(d, buildEntriesOf, &args);
    if (!d->locked)
        Edr_readUnlock(d->doc);
    return rc;
}

// The entries of the section, under the read lock with the sheets held.
int buildEntries(DeferredSection *d, BoxTreeCursor *c)
{
    // A parsed page's element names, as its document's name table holds them.
    const bool named = Edr_Doc_hasAtomTable(d->doc);
    d->htmlName = named ? Edr_Doc_findName(d->doc, u"html") : 0;
    d->bodyName = named ? Edr_Doc_findName(d->doc, u"body") : 0;
    d->doctypeName = named ? Edr_Doc_findName(d->doc, u"!doctype") : 0;
    Edr_Node *section = sectionNode(d->doc, d->sectionIndex);
    const LayoutStyleOps *ops = Layout_styleOps();
    LayoutStyle *root = nullptr, *sec = nullptr;
    if (section && (ops->compute(ops->user, d->doc, nullptr, Edr_Doc_getRoot(d->doc), &root) ||
                    ops->compute(ops->user, d->doc, root, section, &sec))) {
        ops->release(sec);
        sec = nullptr;
    }
    int rc = 0;
    // Text or inline elements straight in the section flow on lines with their neighbours: such a
    // section is one entry, laid out whole, so that none of its content is lost or split off.
    if (section && sec && holdsInlineContent(d, section, sec)) {
        DeferredJob *job = (DeferredJob *)Pal_Mem_calloc(1, sizeof *job);
        if (!job)
            rc = EDR_NO_MEMORY;
        else {
            job->section = d;
            job->child = WHOLE_SECTION;
            rc = BoxTreeCursor_addList(c, job, section, DeferredJob_run, DeferredJob_destroy);
        }
        section = nullptr;
    }
    if (section) {
        HolderPath path;
        DeferredJob *first = nullptr, *last = nullptr;
        rc = addBlocks(d, c, section, sec, path, &first, &last);
    }
    ops->release(sec);
    ops->release(root);
    return rc;
}

void destroySection(void *user)
{
    DeferredSection *d = (DeferredSection *)user;
    if (!d)
        return;
    d->~DeferredSection();
    Pal_Mem_free(d);
}

} // namespace

/* ---- block jobs ---- */

namespace {

struct BlockArgs {
    DeferredSection *d;
    Edr_Node *section;
    Edr_Node *const *holders;
    const DeferredJob *job;
    Edr_Node *child;
    LayoutUnit w;
    DisplayItem **items;
    Rect *bounds;
};

int layBlockOf(void *arg)
{
    const BlockArgs *b = (const BlockArgs *)arg;
    return layBlock(b->d, b->section, b->holders, b->job, b->child, b->w, b->items, b->bounds);
}

} // namespace

int DeferredJob_run(void *object, void *node, BoxTreeCursor *cursor)
{
    DeferredJob *job = (DeferredJob *)object;
    DeferredSection *d = job->section;
    DeferredLeaf *leaf = nullptr;
    int rc = leafAt(cursor, d, &leaf);
    if (rc || !leaf)
        return rc;
    const LayoutUnit w = BoxTree_getViewWidth(cursor->tree);
    if (!d->locked)
        Edr_readLock(d->doc);
    Edr_Node *section = sectionNode(d->doc, d->sectionIndex);
    // The holders are found again from the section down, as the block is among its holder's
    // children.
    Edr_Node *holders[DEFERRED_HOLDERS_MAX] = {};
    Edr_Node *holder = section;
    for (int32_t k = 0; k < job->holderCount && holder; k++)
        holder = holders[k] = findChild(holder, job->holders[k], job->holderAt[k], &job->holderAt[k]);
    Edr_Node *child = job->child == WHOLE_SECTION ? (section == node ? section : nullptr)
                                                  : findChild(holder, (const Edr_Node *)node, job->child, &job->child);
    DisplayItem *items = nullptr;
    Rect bounds{0, 0, 0, 0};
    // A block taken out of the document since the pass lays out as nothing until the next pass.
    if (child) {
        BlockArgs args{d, section, holders, job, child, w, &items, &bounds};
        rc = asInPass(d, layBlockOf, &args);
    }
    if (!d->locked)
        Edr_readUnlock(d->doc);
    d->runs++;
    const int viewRc = setLeafView(leaf, d, items, bounds);
    return rc ? rc : viewRc;
}

void DeferredJob_destroy(void *job) { Pal_Mem_free(job); }

/* ---- frames ---- */

BoxTree *FrameJob_getTree(void *object)
{
    FrameJob *job = (FrameJob *)object;
    Pal_Mutex_lock(&job->mutex);
    if (!job->entered) {
        // The view stays held while walks are inside, so a new pass of the frame's document
        // cannot free the tree under them.
        Edr_ViewEntry *e = nullptr;
        if (!Edr_View_findByIndex(&e, job->doc, 0, 0) && e) {
            Edr_ViewObject *o = Edr_View_getObject(e);
            LayoutView *v = o && o->destroy == View_destroyChain ? reinterpret_cast<LayoutView *>(o) : nullptr;
            if (v && v->tree)
                job->view = e;
            else
                Edr_View_release(e, job->doc, 0);
        }
    }
    BoxTree *tree = nullptr;
    if (job->view) {
        job->entered++;
        tree = reinterpret_cast<LayoutView *>(Edr_View_getObject(job->view))->tree;
    }
    Pal_Mutex_unlock(&job->mutex);
    return tree;
}

void FrameJob_leave(void *object)
{
    FrameJob *job = (FrameJob *)object;
    Pal_Mutex_lock(&job->mutex);
    Edr_ViewEntry *release = nullptr;
    if (job->entered > 0 && --job->entered == 0) {
        release = job->view;
        job->view = nullptr;
    }
    Pal_Mutex_unlock(&job->mutex);
    if (release)
        Edr_View_release(release, job->doc, 0);
}

void FrameJob_destroy(void *object)
{
    FrameJob *job = (FrameJob *)object;
    if (!job)
        return;
    if (job->view)
        Edr_View_release(job->view, job->doc, 0);
    Edr_Doc_release(job->doc);
    Pal_Mutex_destroy(&job->mutex);
    Pal_Mem_free(job);
}

int DeferredSection_createTree(Engine_Context *ctx, Edr_Doc *doc, int32_t sectionIndex, LayoutUnit width,
                               LayoutUnit height, BoxTree **out)
{
    *out = nullptr;
    void *mem = Pal_Mem_calloc(1, sizeof(DeferredSection));
    if (!mem)
        return EDR_NO_MEMORY;
    DeferredSection *d = new (mem) DeferredSection;
    d->ctx = ctx;
    d->doc = doc;
    d->sectionIndex = sectionIndex;
    d->locked = 0;
    d->runs = 0;
    BoxTree *tree = nullptr;
    int rc = BoxTree_create(&tree, ctx);
    if (rc) {
        destroySection(d);
        return rc;
    }
    BoxTree_setViewSize(tree, width, height > 0 ? height : Layout_fromPx(320));
    if ((rc = BoxTree_setRoot(tree, d, buildSection, nullptr, destroySection))) {
        BoxTree_destroy(tree);
        return rc;
    }
    // The root is known by its section's node, so that a later pass's tree can carry the position
    // over; its blocks are known by theirs.
    BoxTree_setRootIdentity(tree, sectionNode(doc, sectionIndex));
    *out = tree;
    return 0;
}

DeferredSection *DeferredSection_of(BoxTree *tree)
{
    BoxTreeEntry *root = tree ? BoxTree_rootList(tree) : nullptr;
    return root && root->build == buildSection ? (DeferredSection *)root->user : nullptr;
}

namespace {

// The box tree the document's current views hold for a section (a new pass takes its place),
// or null. The caller holds the document's read lock.
BoxTree *currentTree(Edr_Doc *doc, int32_t sectionIndex)
{
    BoxTree *found = nullptr;
    Edr_Doc_viewReadLock(doc);
    for (Edr_ViewEntry *e = Edr_View_first(doc); e && !found; e = Edr_View_next(e)) {
        Edr_ViewObject *o = e->object;
        LayoutView *v = o && o->destroy == View_destroyChain ? reinterpret_cast<LayoutView *>(o) : nullptr;
        DeferredSection *d = v && v->tree ? DeferredSection_of(v->tree) : nullptr;
        if (d && d->sectionIndex == sectionIndex)
            found = v->tree;
    }
    Edr_Doc_viewReadUnlock(doc);
    return found;
}

} // namespace

int Layout_deferSection(FlowState *page, LayoutStyle *, Edr_Node *)
{
    Layout *L = page->layout;
    BoxTree *tree = nullptr;
    const Rect *r = &page->section->rect;
    int rc = DeferredSection_createTree(L->ctx, L->doc, page->info.sectionIndex, Layout_sub(r->x1, r->x0),
                                        L->options.viewHeight, &tree);
    if (rc)
        return rc;
    // The pass holds the read lock while it walks the new tree.
    DeferredSection *d = DeferredSection_of(tree);
    d->locked = 1;
    // A new pass over a section the user has scrolled (a picture arrived, the text grew) keeps
    // the view where it was rather than going back to the top. The old views stay in place until
    // this pass hands its own over, and the pass holds the read lock, so the old tree lives on.
    // The sheets are let go meanwhile, as around any call into the view list: the display may be
    // walking the old tree, holding its walk, and waiting for the sheets to lay a block of it out.
    StyleSheetList_unlockAll(L->doc);
    if (BoxTree *old = currentTree(L->doc, page->info.sectionIndex))
        rc = BoxTree_takePosition(tree, old);
    StyleSheetList_lockAll(L->doc, nullptr);
    if (!rc)
        rc = BoxTree_fitView(tree);
    d->locked = 0;
    if (rc) {
        BoxTree_destroy(tree);
        return rc;
    }
    page->view->tree = tree;
    page->view->header.rect = Rect{r->x0, LAYOUT_UNBOUNDED_MIN, r->x1, 0};
    return 0;
}
