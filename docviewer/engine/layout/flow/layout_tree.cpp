// Deferred layout: the blocks of a long page as box-tree entries laid out when a walk reaches them.
#include "layout_tree.h"

#include <cstring>
#include <new>

#include "background.h"
#include "edr_doc.h"
#include "edr_view.h"
#include "flow.h"
#include "table.h"
#include "pal_mem.h"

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
int layBlock(DeferredSection *d, Edr_Node *section, Edr_Node *child, LayoutUnit w, DisplayItem **items, Rect *bounds)
{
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
    int rc = L.ops->compute(L.ops->user, d->doc, nullptr, Edr_Doc_getRoot(d->doc), &root);
    if (!rc)
        rc = L.ops->compute(L.ops->user, d->doc, root, section, &sec);
    if (!rc && child == section) {
        style = sec;
        L.ops->addRef(sec);
    } else if (!rc) {
        rc = L.ops->compute(L.ops->user, d->doc, sec, child, &style);
    }
    SectionLayout s;
    memset((void *)&s, 0, sizeof s);
    s.layout = &L;
    s.rect = Rect{w / 50, LAYOUT_UNBOUNDED_MIN, Layout_sub(w, w / 50), 0};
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
        rc = child == section ? Layout_flowSectionBody(page, style, section, &carrier)
                              : Layout_layoutElement(page, &entry, 0, 0, &carrier, 0);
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
                *bounds = Rect{s.rect.x0, bottom, s.rect.x1, 0};
            *items = BoxList_takeItems(page->list);
            // Under the block, the background of the nearest of the block, the section and the
            // root that has one, over the whole leaf and a little below it so that no seam shows
            // between two leaves.
            LayoutStyle *const chain[] = {style, sec, root};
            LayoutStyle *bg = nullptr;
            for (LayoutStyle *c : chain)
                if (!bg && hasBackground(L.ops, c))
                    bg = c;
            if (bg && bottom < 0) {
                const Rect under{s.rect.x0, Layout_sub(bottom, 1000), s.rect.x1, 0};
                if (!(rc = Layout_decorateBlock(page, page->list, nullptr, bg, &under, 0))) {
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

// Whether the section holds text or inline-level elements of its own (the caller holds the read
// lock).
bool holdsInlineContent(DeferredSection *d, Edr_Node *section)
{
    const LayoutStyleOps *ops = Layout_styleOps();
    LayoutStyle *root = nullptr, *sec = nullptr;
    bool inlineMet = false;
    if (ops->compute(ops->user, d->doc, nullptr, Edr_Doc_getRoot(d->doc), &root) ||
        ops->compute(ops->user, d->doc, root, section, &sec)) {
        ops->release(root);
        return false;
    }
    for (Edr_Node *n = Edr_Node_getFirstChild(section); n && !inlineMet; n = n->next) {
        if (Edr_Node_getType(n) == EDR_NODE_TEXT) {
            inlineMet = !isBlankText(n);
        } else if (Edr_Node_getType(n) == EDR_NODE_GROUP && !frameDocOf(n)) {
            LayoutStyle *style = nullptr;
            if (!ops->compute(ops->user, d->doc, sec, n, &style)) {
                const int display = LStyle_display(ops, style);
                inlineMet = display != KW_NONE && !Style_isBlockDisplay(display);
            }
            ops->release(style);
        } else if (Edr_Node_getType(n) != EDR_NODE_GROUP) {
            inlineMet = true; /* a picture or object of its own */
        }
    }
    ops->release(sec);
    ops->release(root);
    return inlineMet;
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

// The root list's builder: one list entry per block of the section, the first time only (the
// entries stay for the tree's life; each lays its block out again when it is out of date).
int buildSection(void *user, void *, BoxTreeCursor *c)
{
    DeferredSection *d = (DeferredSection *)user;
    if (!BoxTreeCursor_isFirst(c))
        return 0;
    if (!d->locked)
        Edr_readLock(d->doc);
    Edr_Node *section = sectionNode(d->doc, d->sectionIndex);
    int rc = 0;
    int32_t i = 0;
    // Text or inline elements straight in the section flow on lines with their neighbours: such a
    // section is one entry, laid out whole, so that none of its content is lost or split off.
    if (section && holdsInlineContent(d, section)) {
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
    for (Edr_Node *n = section ? Edr_Node_getFirstChild(section) : nullptr; n && !rc; n = n->next, i++) {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP)
            continue;
        if (Edr_Doc *shown = frameDocOf(n)) {
            rc = deferFrame(d, c, shown);
            BoxTreeCursor_next(c);
            continue;
        }
        DeferredJob *job = (DeferredJob *)Pal_Mem_calloc(1, sizeof *job);
        if (!job) {
            rc = EDR_NO_MEMORY;
            break;
        }
        job->section = d;
        job->child = i;
        rc = BoxTreeCursor_addList(c, job, n, DeferredJob_run, DeferredJob_destroy);
        BoxTreeCursor_next(c);
    }
    if (!d->locked)
        Edr_readUnlock(d->doc);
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
    Edr_Node *child = job->child == WHOLE_SECTION ? (section == node ? section : nullptr)
                                                  : findChild(section, (const Edr_Node *)node, job->child, &job->child);
    DisplayItem *items = nullptr;
    Rect bounds{0, 0, 0, 0};
    // A block taken out of the document since the pass lays out as nothing until the next pass.
    if (child)
        rc = layBlock(d, section, child, w, &items, &bounds);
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
    if (BoxTree *old = currentTree(L->doc, page->info.sectionIndex))
        rc = BoxTree_takePosition(tree, old);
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
