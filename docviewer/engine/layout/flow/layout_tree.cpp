// Deferred layout: box-tree entries laid out when the view reaches them.
#include "layout_tree.h"

#include <cstring>

#include "edr_doc.h"
#include "edr_view.h"
#include "flow.h"
#include "table.h"
#include "pal_mem.h"

namespace {

Edr_Node *sectionNode(Edr_Doc *doc, int32_t index)
{
    Edr_Node *root = Edr_Doc_getRoot(doc);
    int i = 0;
    for (Edr_Node *n = root ? Edr_Node_getFirstChild(root) : nullptr; n; n = n->next) {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP)
            continue;
        if (i++ == index)
            return n;
    }
    return nullptr;
}

// Lays one entry out: its block flowed in a strip of the tree's width with 2% side margins.
int buildEntry(SectionTree *t, SectionEntry *e)
{
    Layout L;
    memset((void *)&L, 0, sizeof L);
    L.doc = t->doc;
    L.ctx = Edr_Doc_getEngine(t->doc);
    L.ops = Layout_styleOps();
    LayoutFont_choose(L.ctx, &L.fonts.ops);
    L.mode = LAYOUT_MODE_DEFERRED;
    Edr_Node *section = sectionNode(t->doc, t->sectionIndex);
    Edr_Node *child = section ? Edr_Node_getFirstChild(section) : nullptr;
    for (int i = 0; child && i < e->child; i++)
        child = child->next;
    e->built = 1;
    e->height = 0;
    if (!child)
        return 0;
    LayoutStyle *root = nullptr, *sec = nullptr, *style = nullptr;
    int rc = L.ops->compute(L.ops->user, t->doc, nullptr, Edr_Doc_getRoot(t->doc), &root);
    if (!rc)
        rc = L.ops->compute(L.ops->user, t->doc, root, section, &sec);
    if (!rc)
        rc = L.ops->compute(L.ops->user, t->doc, sec, child, &style);
    SectionLayout s;
    memset((void *)&s, 0, sizeof s);
    s.layout = &L;
    s.rect = Rect{t->width / 50, LAYOUT_UNBOUNDED_MIN, t->width - t->width / 50, 0};
    s.breakAnywhere = 1;
    s.info.style = sec;
    s.info.sectionIndex = t->sectionIndex;
    FlowState *page = nullptr;
    if (!rc)
        rc = Layout_newPage(&s, &page);
    if (!rc) {
        MarginCarrier carrier{};
        if (Edr_Node_getType(child) == EDR_NODE_GROUP && LStyle_display(L.ops, style) != KW_NONE) {
            // By its display, as the flow would: a table gets the table layout.
            CursorEntry entry{};
            entry.style = style;
            entry.node = child;
            rc = Layout_layoutElement(page, &entry, 0, 0, &carrier, 0);
        }
        if (!rc) {
            Layout_placePending(page, &carrier);
            Rect b;
            BoxList_bounds(page->list, &b);
            LayoutUnit bottom = page->y;
            if (!Layout_rectIsUnset(&b) && b.y0 < bottom)
                bottom = b.y0;
            e->height = Layout_neg(bottom);
            e->items = BoxList_takeItems(page->list);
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
    FontCache_purge(&L.fonts);
    return rc;
}

int ensureBuilt(SectionTree *t, int32_t index, int locked)
{
    SectionEntry *e = &t->entries[index];
    if (e->built)
        return 0;
    if (!locked)
        Edr_readLock(t->doc);
    int rc = buildEntry(t, e);
    if (!locked)
        Edr_readUnlock(t->doc);
    if (!rc)
        t->built++;
    return rc;
}

// Forward from the anchor by d, building as the walk goes; the overshoot past the end.
int forward(SectionTree *t, LayoutUnit d, int locked, LayoutUnit *overshoot, bool apply)
{
    SectionAnchor a = t->anchor;
    LayoutUnit r = Layout_add(d, a.offset);
    *overshoot = 0;
    if (r <= 0) {
        if (apply)
            t->anchor.offset = r;
        return 0;
    }
    int32_t i = a.kind == 2 ? t->count : a.index;
    for (; i < t->count; i++) {
        int rc = ensureBuilt(t, i, locked);
        if (rc)
            return rc;
        LayoutUnit h = t->entries[i].height;
        if (h <= 0)
            continue;
        if (r < h) {
            if (apply)
                t->anchor = SectionAnchor{1, i, r};
            return 0;
        }
        r = Layout_sub(r, h);
    }
    if (apply)
        t->anchor = SectionAnchor{2, t->count ? t->count - 1 : 0, r};
    *overshoot = Layout_sub(r, BOXTREE_MARGIN);
    return 0;
}

// Under the mutex: the total of the laid-out heights and the anchor's distance from the top of
// the first entry.
void measure(const SectionTree *t, int64_t *total, int64_t *at)
{
    int64_t sum = 0, before = 0;
    for (int32_t i = 0; i < t->count; i++) {
        if (i == t->anchor.index)
            before = sum;
        if (t->entries[i].built && t->entries[i].height > 0)
            sum += t->entries[i].height;
    }
    *total = sum;
    *at = t->anchor.kind == 0 ? t->anchor.offset
        : t->anchor.kind == 2 ? sum + t->anchor.offset
                              : before + t->anchor.offset;
}

void moreFlags(SectionTree *t)
{
    int64_t total = 0, at = 0;
    measure(t, &total, &at);
    t->moreBefore = at > -BOXTREE_MARGIN ? 1 : 0;
    t->moreAfter = total + BOXTREE_MARGIN - at > t->viewHeight ? 1 : 0;
}


} // namespace

int SectionTree_create(SectionTree **out, Engine_Context *ctx, Edr_Doc *doc, int32_t sectionIndex, LayoutUnit width,
                   LayoutUnit viewHeight)
{
    *out = nullptr;
    SectionTree *t = (SectionTree *)Pal_Mem_calloc(1, sizeof *t);
    if (!t)
        return EDR_NO_MEMORY;
    int rc = Pal_Mutex_init(ctx, &t->mutex);
    if (rc) {
        Pal_Mem_free(t);
        return rc;
    }
    t->doc = doc;
    t->sectionIndex = sectionIndex;
    t->width = width;
    t->viewHeight = viewHeight > 0 ? viewHeight : Layout_fromPx(320);
    t->anchor = SectionAnchor{0, 0, -BOXTREE_MARGIN};
    t->moreBefore = t->moreAfter = 2;
    *out = t;
    return 0;
}

void SectionTree_destroy(SectionTree *t)
{
    if (!t)
        return;
    for (int i = 0; i < t->count; i++)
        Layout_destroyChain(t->entries[i].items);
    Pal_Mem_free(t->entries);
    Pal_Mutex_destroy(&t->mutex);
    Pal_Mem_free(t);
}

int SectionTree_addEntry(SectionTree *t, int32_t child)
{
    if (t->count == t->capacity) {
        int32_t cap = t->capacity ? t->capacity * 2 : 2;
        SectionEntry *grown = (SectionEntry *)Pal_Mem_realloc(t->entries, sizeof(SectionEntry) * cap);
        if (!grown)
            return EDR_NO_MEMORY;
        t->entries = grown;
        t->capacity = cap;
    }
    SectionEntry *e = &t->entries[t->count++];
    memset(e, 0, sizeof *e);
    e->child = child;
    return 0;
}

int SectionTree_fitView(SectionTree *t, int locked)
{
    Pal_Mutex_lock(&t->mutex);
    LayoutUnit over = 0;
    // Walking one view height from the anchor builds what the view shows.
    int rc = forward(t, t->viewHeight, locked, &over, false);
    if (!rc)
        moreFlags(t);
    Pal_Mutex_unlock(&t->mutex);
    return rc;
}

int SectionTree_scrollBy(SectionTree *t, LayoutUnit *distance)
{
    Pal_Mutex_lock(&t->mutex);
    LayoutUnit d = *distance, over = 0;
    int cut = 0, rc = 0;
    if (d > 0) {
        rc = forward(t, Layout_add(t->viewHeight, d), 0, &over, false);
        if (!rc && over > 0) {
            d = Layout_sub(d, over) < 0 ? 0 : Layout_sub(d, over);
            cut = 1;
        }
        if (!rc)
            rc = forward(t, d, 0, &over, true);
        if (!rc)
            rc = forward(t, t->viewHeight, 0, &over, false);
    } else if (d < 0) {
        // Backward: the entries above are built as the walk reaches them. The view passed them,
        // but a new width (SectionTree_setViewSize) lays out again only what the view shows.
        LayoutUnit r = Layout_add(d, t->anchor.offset);
        int32_t i = t->anchor.kind == 2 ? t->count - 1 : t->anchor.index;
        if (t->anchor.kind == 2 && i >= 0 && (rc = ensureBuilt(t, i, 0)) == 0)
            r = Layout_add(r, t->entries[i].height), t->anchor = SectionAnchor{1, i, t->anchor.offset};
        while (!rc && r < 0 && i > 0) {
            i--;
            if ((rc = ensureBuilt(t, i, 0)) == 0)
                r = Layout_add(r, t->entries[i].height);
        }
        if (!rc && r < -BOXTREE_MARGIN) {
            d = Layout_sub(d, Layout_add(r, BOXTREE_MARGIN));
            r = -BOXTREE_MARGIN;
            cut = 1;
        }
        if (!rc)
            t->anchor = SectionAnchor{1, i < 0 ? 0 : i, r};
    }
    if (!rc)
        moreFlags(t);
    Pal_Mutex_unlock(&t->mutex);
    *distance = d;
    return rc ? rc : cut;
}

int32_t SectionTree_builtCount(SectionTree *t)
{
    Pal_Mutex_lock(&t->mutex);
    int32_t n = t->built;
    Pal_Mutex_unlock(&t->mutex);
    return n;
}

SectionAnchor SectionTree_getAnchor(SectionTree *t)
{
    Pal_Mutex_lock(&t->mutex);
    SectionAnchor a = t->anchor;
    Pal_Mutex_unlock(&t->mutex);
    return a;
}


int SectionTree_getExtents(SectionTree *t, LayoutUnit *range, LayoutUnit *position)
{
    Pal_Mutex_lock(&t->mutex);
    int64_t total = 0, at = 0;
    measure(t, &total, &at);
    const int64_t r = total + 2 * BOXTREE_MARGIN - t->viewHeight, p = at + BOXTREE_MARGIN;
    Pal_Mutex_unlock(&t->mutex);
    *range = r < 0 ? 0 : Layout_saturate(r);
    *position = p < 0 ? 0 : Layout_saturate(p);
    return 0;
}

void SectionTree_updateMoreFlags(SectionTree *t)
{
    Pal_Mutex_lock(&t->mutex);
    moreFlags(t);
    Pal_Mutex_unlock(&t->mutex);
}

void SectionTree_getMoreFlags(SectionTree *t, int32_t *before, int32_t *after)
{
    Pal_Mutex_lock(&t->mutex);
    *before = t->moreBefore;
    *after = t->moreAfter;
    Pal_Mutex_unlock(&t->mutex);
}

int SectionTree_setViewSize(SectionTree *t, LayoutUnit width, LayoutUnit height)
{
    Pal_Mutex_lock(&t->mutex);
    const bool inside = t->anchor.kind == 1 && t->anchor.index < t->count;
    const LayoutUnit old = inside ? t->entries[t->anchor.index].height : 0;
    const double ratio = inside && old > 0 ? (double)t->anchor.offset / old : 0;
    if (height > 0)
        t->viewHeight = height;
    int rc = 0;
    if (width > 0 && width != t->width) {
        t->width = width;
        // Every entry is laid out again at the new width when the view reaches it.
        for (int32_t i = 0; i < t->count; i++) {
            SectionEntry *e = &t->entries[i];
            Layout_destroyChain(e->items);
            e->items = nullptr;
            e->built = 0;
            e->height = 0;
        }
        t->built = 0;
        if (inside) {
            rc = ensureBuilt(t, t->anchor.index, 0);
            const LayoutUnit h = t->entries[t->anchor.index].height;
            if (!rc && h > 0)
                t->anchor.offset = (LayoutUnit)(h * ratio);
        }
    }
    LayoutUnit over = 0;
    if (!rc)
        rc = forward(t, t->viewHeight, 0, &over, false); /* what the view now shows */
    if (!rc)
        moreFlags(t);
    Pal_Mutex_unlock(&t->mutex);
    return rc;
}

SectionAnchor SectionTree_initAnchor(SectionTree *t)
{
    SectionAnchor a = SectionTree_getAnchor(t);
    if (a.index < 0 || a.index >= t->count)
        a.index = 0;
    return a;
}

LayoutUnit SectionTree_anchorLead(SectionTree *t)
{
    return Layout_sub(Layout_neg(SectionTree_getAnchor(t).offset), BOXTREE_MARGIN);
}

int SectionTree_takePosition(SectionTree *t, SectionTree *other, int locked)
{
    if (!t || !other || t == other)
        return 0;
    // Where the other tree's view stands, by the section child its anchor entry lays out.
    Pal_Mutex_lock(&other->mutex);
    const SectionAnchor from = other->anchor;
    const int32_t section = other->sectionIndex;
    const int32_t child = from.index >= 0 && from.index < other->count ? other->entries[from.index].child : -1;
    Pal_Mutex_unlock(&other->mutex);
    Pal_Mutex_lock(&t->mutex);
    int rc = 0;
    const SectionAnchor top{0, 0, -BOXTREE_MARGIN};
    if (section != t->sectionIndex || t->count == 0) {
        t->anchor = top;
    } else if (from.kind != 1) {
        t->anchor = SectionAnchor{from.kind, from.index < t->count ? from.index : t->count - 1, from.offset};
    } else {
        int32_t i = 0;
        while (i < t->count && t->entries[i].child < child)
            i++;
        SectionAnchor a{1, i, from.offset};
        if (i == t->count || t->entries[i].child != child) {
            // The entry is gone: the nearest one before its place, from its top.
            a = SectionAnchor{1, i > 0 ? i - 1 : 0, 0};
        }
        if ((rc = ensureBuilt(t, a.index, locked)) == 0) {
            const LayoutUnit h = t->entries[a.index].height;
            if (h <= 0)
                a = top;
            else if (a.offset >= h)
                a.offset = h - 1; /* the entry got shorter: its last line stays in view */
            t->anchor = a;
        }
    }
    Pal_Mutex_unlock(&t->mutex);
    return rc;
}

namespace {

// The box tree the document's current views hold for a section (a new pass takes its place),
// or null. The caller holds the document's read lock.
SectionTree *currentTree(Edr_Doc *doc, int32_t sectionIndex)
{
    SectionTree *found = nullptr;
    Edr_Doc_viewReadLock(doc);
    for (Edr_ViewEntry *e = Edr_View_first(doc); e && !found; e = Edr_View_next(e)) {
        Edr_ViewObject *o = e->object;
        LayoutView *v = o && o->destroy == View_destroyChain ? reinterpret_cast<LayoutView *>(o) : nullptr;
        if (v && v->tree && v->tree->sectionIndex == sectionIndex)
            found = v->tree;
    }
    Edr_Doc_viewReadUnlock(doc);
    return found;
}

} // namespace

int Layout_deferSection(FlowState *page, LayoutStyle *, Edr_Node *section)
{
    Layout *L = page->layout;
    SectionTree *tree = nullptr;
    const Rect *r = &page->section->rect;
    int rc = SectionTree_create(&tree, L->ctx, L->doc, page->info.sectionIndex, Layout_sub(r->x1, r->x0),
                            L->options.viewHeight);
    if (rc)
        return rc;
    int32_t i = 0;
    for (Edr_Node *n = Edr_Node_getFirstChild(section); n && !rc; n = n->next, i++)
        if (Edr_Node_getType(n) == EDR_NODE_GROUP)
            rc = SectionTree_addEntry(tree, i);
    // A new pass over a section the user has scrolled (a picture arrived, the text grew) keeps
    // the view where it was rather than going back to the top. The old views stay in place until
    // this pass hands its own over, and the pass holds the read lock, so the old tree lives on.
    if (!rc)
        if (SectionTree *old = currentTree(L->doc, page->info.sectionIndex))
            rc = SectionTree_takePosition(tree, old, 1);
    if (!rc)
        rc = SectionTree_fitView(tree, 1);
    if (rc) {
        SectionTree_destroy(tree);
        return rc;
    }
    page->view->tree = tree;
    page->view->header.rect = Rect{r->x0, LAYOUT_UNBOUNDED_MIN, r->x1, 0};
    return 0;
}
