// A view's box tree: entries, the walk over them, the scroll anchor and its arithmetic.
#include "boxtree.h"
#include "boxtree_walk.h"

#include <cstring>

#include "edr_types.h"
#include "pal_mem.h"

namespace {

// A walk's turn on a tree: taken after the document's lock (a builder takes the document's read
// lock, and a layout pass walks its tree holding it already).
struct WalkTurn {
    // The turn lasts as long as the object does, so each early return in a caller gives the lock
    // back. A null tree takes no turn.
    BoxTree *tree;
    explicit WalkTurn(BoxTree *t) : tree(t)
    {
        if (tree)
            pthread_mutex_lock(&tree->walkLock);
    }
    ~WalkTurn()
    {
        if (tree)
            pthread_mutex_unlock(&tree->walkLock);
    }
    // A copy would unlock walkLock once more than it was locked.
    WalkTurn(const WalkTurn &) = delete;
    WalkTurn &operator=(const WalkTurn &) = delete;
};

// Frees an entry and all it holds, depth first. Null slots, left where a builder skipped an index,
// are passed over. The kind decides which callback runs and on what: a leaf hands its payload to
// destroy, a list its user word to listDestroy, a sub-tree its payload to detach.
void destroyEntry(BoxTreeEntry *e)
{
    if (!e)
        return;
    if (e->kind == BOXTREE_LEAF) {
        if (e->destroy)
            e->destroy(e->payload);
    } else if (e->kind == BOXTREE_LIST) {
        for (int32_t i = 0; i < e->count; i++)
            destroyEntry(e->children[i]);
        // The children go before listDestroy runs, so their callbacks may still use what the
        // list's user word stands for.
        Pal_Mem_free(e->children);
        if (e->listDestroy)
            e->listDestroy(e->user);
    } else if (e->detach) {
        e->detach(e->payload);
    }
    Pal_Mem_free(e);
}

// The memset leaves kind 0, before the start. The negative offset puts the view's top one margin
// above the first leaf. The root may be null here; BoxTree_initAnchor fills in the list when the
// anchor is read.
ScrollAnchor defaultAnchor(BoxTreeEntry *root)
{
    ScrollAnchor a;
    memset(&a, 0, sizeof a);
    a.list = root;
    a.offset = -BOXTREE_MARGIN;
    return a;
}

// Only y0 counts: the top edge is a negative coordinate, so y0 = -5000 is a height of 5000. An
// empty box has no height.
LayoutUnit heightOf(const Rect &b) { return Rect_isEmpty(&b) ? 0 : Layout_neg(b.y0); }

// A leaf's box; laid out for another width, scaled to the view width (its area kept).
Rect leafBox(const BoxTreeEntry *list, const BoxTreeEntry *leaf, LayoutUnit width)
{
    Rect b{0, 0, 0, 0};
    // A missing callback or a non-zero answer gives an empty box, which counts as no height and
    // does not end the walk.
    if (!leaf->box || leaf->box(leaf->payload, &b))
        return Rect{0, 0, 0, 0};
    if (list->current || width <= 0)
        return b;
    // The left inset x0 is kept on both sides. With x0 = 100, x1 = 1100, y0 = -600 and a width of
    // 700, the inner width is 500, x1 becomes 600 and y0 becomes -1200: 1000 by 600 covers as much
    // as 500 by 1200.
    const double inner = (double)width - 2.0 * b.x0;
    if (inner <= 0)
        return b;
    const LayoutUnit x1 = Layout_sub(width, b.x0);
    b.y0 = Layout_saturate((int64_t)((double)b.y0 * ((double)b.x1 - b.x0) / inner));
    b.x1 = x1;
    return b;
}

// Runs the list's builder with a cursor at index 0. On an error the flags stay as they were, so a
// later walk tries again, and entries added before the error remain. A list without a builder just
// becomes current.
int buildList(BoxTree *tree, BoxTreeEntry *list)
{
    BoxTreeCursor c{tree, list, 0, list->builtOnce ? 0 : 1};
    int rc = list->build ? list->build(list->user, list->arg, &c) : 0;
    if (rc)
        return rc;
    list->current = 1;
    list->builtOnce = 1;
    return 0;
}

// The mutex covers only the reading of the pointer. What keeps the entry alive afterwards is the
// walk's turn, since BoxTree_setRoot waits for it before destroying the old root.
BoxTreeEntry *rootOf(BoxTree *tree)
{
    Pal_Mutex_lock(&tree->mutex);
    BoxTreeEntry *r = tree->root;
    Pal_Mutex_unlock(&tree->mutex);
    return r;
}

// Clears the whole state, so callbacks and flags a caller does not set are null or 0. The view
// width is read once here and holds for the whole walk.
void initWalk(BoxTreeWalkState *k, BoxTree *tree, const ScrollAnchor &start)
{
    memset((void *)k, 0, sizeof *k);
    k->tree = tree;
    k->w.start = start;
    k->w.lazy = 1;
    Pal_Mutex_lock(&tree->mutex);
    k->w.viewWidth = tree->viewWidth;
    Pal_Mutex_unlock(&tree->mutex);
}

// Where a scroll leaves the view: the new anchor, in the innermost of the sub-trees the walk
// stopped in (entries and trees from the outermost down), or in the tree itself.
struct Chain {
    ScrollAnchor anchor;
    int32_t depth;
    BoxTreeEntry *entries[BOXTREE_MAX_DEPTH];
    BoxTree *trees[BOXTREE_MAX_DEPTH];
};

// Leaves the innermost tree first. The depth ends at 0, so releasing a chain twice does no harm.
void releaseChain(Chain *c)
{
    while (c->depth > 0) {
        c->depth--;
        BoxTree_leaveSubTree(c->entries[c->depth]);
    }
}

void setAnchor(BoxTree *tree, const ScrollAnchor &a);

// Each tree on the chain, from the outermost, points to the sub-tree entry leading down; the
// innermost takes the anchor. The trees are released.
void applyChain(BoxTree *tree, Chain *c)
{
    // The bound is inclusive because a chain of depth n touches n + 1 trees. With depth 2, the
    // tree links to entries[0], trees[0] links to entries[1], and trees[1] takes the anchor.
    for (int32_t i = 0; i <= c->depth; i++) {
        BoxTree *t = i ? c->trees[i - 1] : tree;
        if (i == c->depth) {
            setAnchor(t, c->anchor);
        } else {
            // The link copies the innermost offset as well, because code that looks only at the
            // outer tree, such as BoxTree_anchorLead, reads it there.
            ScrollAnchor link = c->anchor;
            link.kind = 1;
            link.subTree = c->entries[i];
            link.list = nullptr;
            link.index = 0;
            setAnchor(t, link);
        }
    }
    releaseChain(c);
}

// The sub-trees an anchor chain leads through, entered, and the innermost anchor.
void collectChain(BoxTree *tree, const ScrollAnchor &a, Chain *c)
{
    memset((void *)c, 0, sizeof *c);
    c->anchor = a;
    (void)tree;
    // Every tree entered here stays entered until releaseChain. The walk down also ends at the
    // depth limit or where a sub-tree gives no tree, and the anchor found so far then stands.
    while (c->anchor.subTree && c->depth < BOXTREE_MAX_DEPTH) {
        BoxTree *sub = BoxTree_enterSubTree(c->anchor.subTree);
        if (!sub)
            break;
        c->entries[c->depth] = c->anchor.subTree;
        c->trees[c->depth] = sub;
        c->depth++;
        // The outer link's offset replaces the one stored in the sub-tree, so the offset the
        // caller started from goes all the way down.
        const LayoutUnit offset = c->anchor.offset;
        c->anchor = BoxTree_initAnchor(sub);
        c->anchor.offset = offset;
    }
}

// Copies where the walk stopped. The sub-trees it is still inside pass to the chain, which has to
// release them.
void takeFound(BoxTreeWalkState *k, Chain *out)
{
    memset((void *)out, 0, sizeof *out);
    out->anchor = k->found;
    out->depth = k->depth;
    for (int32_t i = 0; i < k->depth; i++) {
        out->entries[i] = k->entries[i];
        out->trees[i] = k->trees[i];
    }
}

// Forward from a by d: the anchor reached and the overshoot past the end's margin. A distance
// beyond the unit range (a view height added to a long scroll) keeps what the walk cannot hold
// in the overshoot, so a cut is measured from the whole distance.
int forward(BoxTree *tree, const ScrollAnchor &a, int64_t d, Chain *out, int64_t *overshoot)
{
    *overshoot = 0;
    // Measured from the anchor leaf's top, not from the view's top, because the walk starts
    // counting at that leaf.
    const int64_t whole = d + a.offset;
    const LayoutUnit r = Layout_saturate(whole);
    // The target is still at or above the leaf's top, so no leaf has to be passed. From offset
    // -3640, a distance of 1000 gives -2640 in the same anchor.
    if (r <= 0) {
        collectChain(tree, a, out);
        out->anchor.offset = r;
        return 0;
    }
    memset((void *)out, 0, sizeof *out);
    BoxTreeWalkState k;
    initWalk(&k, tree, a);
    k.inPlace = 1;
    k.w.enterList = ScrollWalk_visitList;
    k.w.visitIndex = ScrollWalk_visitEntryForward;
    k.w.visitLeaf = ScrollWalk_visitLeafForward;
    k.w.visitSubTree = ScrollWalk_visitSubTree;
    k.w.remaining = r;
    k.w.started = a.kind == 0 ? 1 : 0; /* past the end nothing follows */
    // Only a move shorter than the view rebuilds outdated lists. A longer one passes over them
    // with the scaled heights from leafBox, which saves laying out content that is only skipped.
    k.w.build = d < BoxTree_getViewHeight(tree) ? 1 : 0;
    BoxTreeEntry *root = rootOf(tree);
    const int rc = root && a.kind != 2 ? BoxTree_walkList(tree, root, &k.w) : 0;
    if (rc || k.foundSet) {
        takeFound(&k, out);
        // On an error the chain is released here, so callers release or apply it only after a
        // result of 0.
        if (rc)
            releaseChain(out);
        return rc;
    }
    // The walk ran out of leaves: what remains is the distance past the last one. With 5000
    // remaining, the overshoot is 5000 - 3640 = 1360. With 3000 it is negative, as the view's top
    // is still within the bottom margin.
    out->anchor = ScrollAnchor{2, nullptr, root, root && root->count ? root->count - 1 : 0, 0, 0, k.w.remaining};
    *overshoot = (int64_t)k.w.remaining - BOXTREE_MARGIN + (whole - r);
    return 0;
}

int backward(BoxTree *tree, const ScrollAnchor &a, LayoutUnit d, Chain *out, LayoutUnit *overshoot)
{
    *overshoot = 0;
    // The distance is negative here. A sum of 0 or more means the target is still below the leaf's
    // top: offset 2000 and distance -500 give 1500 without a walk.
    const LayoutUnit r = Layout_add(d, a.offset);
    if (r >= 0) {
        collectChain(tree, a, out);
        out->anchor.offset = r;
        return 0;
    }
    memset((void *)out, 0, sizeof *out);
    BoxTreeWalkState k;
    initWalk(&k, tree, a);
    k.inPlace = 1;
    // The lists are visited from their last entry to their first, and remaining is negative from
    // the start.
    k.w.reverse = 1;
    k.w.enterList = ScrollWalk_visitList;
    k.w.visitIndex = ScrollWalk_visitEntryBackward;
    k.w.visitLeaf = ScrollWalk_visitLeafBackward;
    k.w.visitSubTree = ScrollWalk_visitSubTree;
    k.w.remaining = r;
    k.w.started = a.kind == 2 ? 1 : 0; /* before the start nothing precedes */
    k.w.build = Layout_neg(d) < BoxTree_getViewHeight(tree) ? 1 : 0;
    BoxTreeEntry *root = rootOf(tree);
    const int rc = root && a.kind != 0 ? BoxTree_walkList(tree, root, &k.w) : 0;
    if (rc || k.foundSet) {
        takeFound(&k, out);
        if (rc)
            releaseChain(out);
        return rc;
    }
    // Nothing was left above, so the negative rest becomes an offset before the first leaf. A rest
    // of -5000 lies 1360 beyond the top margin.
    out->anchor = ScrollAnchor{0, nullptr, root, 0, 0, 0, k.w.remaining};
    *overshoot = Layout_sub(Layout_neg(k.w.remaining), BOXTREE_MARGIN);
    return 0;
}

// Takes only the mutex, not a turn, and stores the anchor without checking that its entries belong
// to the tree.
void setAnchor(BoxTree *tree, const ScrollAnchor &a)
{
    Pal_Mutex_lock(&tree->mutex);
    tree->anchor = a;
    Pal_Mutex_unlock(&tree->mutex);
}

// The laid-out heights in total and the anchor's distance from the first leaf's top; lists never
// built count nothing (the extents are not a reason to lay the whole document out).
int measure(BoxTree *tree, int64_t *total, int64_t *at)
{
    const ScrollAnchor a = BoxTree_initAnchor(tree);
    BoxTreeWalkState k;
    initWalk(&k, tree, a);
    // Build stays 0 as well, so outdated lists count with scaled heights and measuring never calls
    // a builder.
    k.w.lazy = 2;
    k.w.started = 1;
    k.w.visitLeaf = ExtentWalk_visitLeaf;
    k.w.visitSubTree = ExtentWalk_visitSubTree;
    BoxTreeEntry *root = rootOf(tree);
    int rc = root ? BoxTree_walkList(tree, root, &k.w) : 0;
    *total = k.total;
    *at = a.kind == 0 ? a.offset : a.kind == 2 ? k.total + a.offset : k.at;
    return rc;
}

// Works out whether there is more to see above and below. If measuring fails, the old flags stay.
int moreFlags(BoxTree *tree)
{
    int64_t total = 0, at = 0;
    int rc = measure(tree, &total, &at);
    if (rc)
        return rc;
    Pal_Mutex_lock(&tree->mutex);
    // At the default anchor the position is exactly -3640, which means nothing is above.
    tree->moreBefore = at > -BOXTREE_MARGIN ? 1 : 0;
    // With a total of 100000, a position of 20000 and a view height of 80000, 83640 units lie
    // below the view's top, so 3640 are still out of sight.
    tree->moreAfter = total + BOXTREE_MARGIN - at > tree->viewHeight ? 1 : 0;
    Pal_Mutex_unlock(&tree->mutex);
    return 0;
}

// Climbs to the topmost list and compares it with the root. A null list is in no tree. The root is
// read without the mutex, so callers hold the tree's turn.
bool inTree(const BoxTree *tree, const BoxTreeEntry *list)
{
    while (list && list->parent)
        list = list->parent;
    return list && list == tree->root;
}

// Takes over e whatever the result: it ends up in the list or is destroyed. The cursor does not
// move, so a builder calls BoxTreeCursor_next between entries.
int addEntry(BoxTreeCursor *c, BoxTreeEntry *e)
{
    BoxTreeEntry *list = c->list;
    if (!list || c->index < 0) {
        destroyEntry(e);
        return EDR_NULL_ARGUMENT;
    }
    if (c->index < list->count) {
        destroyEntry(e); /* a list built again keeps its entries */
        return 0;
    }
    if (c->index >= list->capacity) {
        // The capacity doubles in 64 bits so that it cannot wrap before the INT32_MAX check. Index
        // 5 with a capacity of 2 goes from 2 to 4 to 8.
        int64_t cap = list->capacity ? list->capacity : 2;
        while (cap <= c->index)
            cap *= 2;
        BoxTreeEntry **grown =
            cap > INT32_MAX ? nullptr : (BoxTreeEntry **)Pal_Mem_realloc(list->children, sizeof(BoxTreeEntry *) * cap);
        // A failed realloc leaves the old array valid, so the list keeps its earlier entries.
        if (!grown) {
            destroyEntry(e);
            return EDR_NO_MEMORY;
        }
        list->children = grown;
        list->capacity = (int32_t)cap;
    }
    // Skipped indices become null slots, which walks and destroyEntry test for.
    for (int32_t i = list->count; i < c->index; i++)
        list->children[i] = nullptr;
    e->parent = list;
    list->children[c->index] = e;
    list->count = c->index + 1;
    return 0;
}

// The entry is zeroed, so it has no parent, no children and no callbacks until the caller sets
// them.
BoxTreeEntry *newEntry(int32_t kind)
{
    BoxTreeEntry *e = (BoxTreeEntry *)Pal_Mem_calloc(1, sizeof *e);
    if (e)
        e->kind = kind;
    return e;
}

} // namespace

int BoxTree_create(BoxTree **out, Engine_Context *ctx)
{
    *out = nullptr;
    BoxTree *t = (BoxTree *)Pal_Mem_calloc(1, sizeof *t);
    if (!t)
        return EDR_NO_MEMORY;
    if (int rc = Pal_Mutex_init(ctx, &t->mutex)) {
        Pal_Mem_free(t);
        return rc;
    }
    pthread_mutexattr_t attr;
    // The walk lock has to be recursive: BoxTree_walkList takes it again for each nested list, and
    // the public functions already hold it when they call one another.
    bool made = pthread_mutexattr_init(&attr) == 0;
    if (made) {
        made = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
               pthread_mutex_init(&t->walkLock, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    if (!made) {
        Pal_Mutex_destroy(&t->mutex);
        Pal_Mem_free(t);
        return PAL_MUTEX_INIT_FAILED;
    }
    t->anchor = defaultAnchor(nullptr);
    t->moreBefore = t->moreAfter = 2;
    *out = t;
    return 0;
}

// Takes no turn, so the caller must be sure that no walk is using the tree.
void BoxTree_destroy(BoxTree *tree)
{
    if (!tree)
        return;
    destroyEntry(tree->root);
    pthread_mutex_destroy(&tree->walkLock);
    Pal_Mutex_destroy(&tree->mutex);
    Pal_Mem_free(tree);
}

int BoxTree_setRoot(BoxTree *tree, void *owner, BoxTreeBuilder builder, BoxTreeDestroy destroy,
                    BoxTreeDestroy listDestroy)
{
    BoxTreeEntry *e = newEntry(BOXTREE_LIST);
    if (!e) {
        if (listDestroy)
            listDestroy(owner);
        // The owner was released above because a failed call takes it over too. The old root and
        // anchor stay in place.
        return EDR_NO_MEMORY;
    }
    e->user = owner;
    e->arg = owner;
    e->build = builder;
    e->listDestroy = listDestroy ? listDestroy : destroy;
    WalkTurn turn(tree); /* the old root goes only once no walk is inside it */
    Pal_Mutex_lock(&tree->mutex);
    BoxTreeEntry *old = tree->root;
    tree->root = e;
    // The old anchor points into entries about to be destroyed, so it changes under the same lock
    // as the root.
    tree->anchor = defaultAnchor(e);
    Pal_Mutex_unlock(&tree->mutex);
    // Runs after the mutex is released, so that destroy callbacks may call functions that take it.
    destroyEntry(old);
    return 0;
}

BoxTreeEntry *BoxTree_rootList(BoxTree *tree) { return rootOf(tree); }

// The word is also the second argument of the root's builder, so a builder that runs later
// receives the new identity. Without a root this does nothing.
void BoxTree_setRootIdentity(BoxTree *tree, void *identity)
{
    Pal_Mutex_lock(&tree->mutex);
    if (tree->root)
        tree->root->arg = identity;
    Pal_Mutex_unlock(&tree->mutex);
}

int BoxTreeCursor_addList(BoxTreeCursor *c, void *user, void *arg, BoxTreeBuilder builder, BoxTreeDestroy listDestroy)
{
    BoxTreeEntry *e = newEntry(BOXTREE_LIST);
    // The user word is released even when no entry can be made, so a builder never has to clean up
    // after a failed add. The other two add functions do the same with their object.
    if (!e) {
        if (listDestroy)
            listDestroy(user);
        return EDR_NO_MEMORY;
    }
    e->user = user;
    e->arg = arg;
    e->build = builder;
    e->listDestroy = listDestroy;
    return addEntry(c, e);
}

int BoxTreeCursor_addSubTree(BoxTreeCursor *c, void *object, void *user, BoxTreeGetTree getTree,
                             BoxTreeRelease releaseTree, BoxTreeDestroy detach)
{
    BoxTreeEntry *e = newEntry(BOXTREE_SUBTREE);
    if (!e) {
        if (detach)
            detach(object);
        return EDR_NO_MEMORY;
    }
    e->payload = object;
    e->user = user;
    e->getTree = getTree;
    e->releaseTree = releaseTree;
    e->detach = detach;
    return addEntry(c, e);
}

int BoxTreeCursor_addLeaf(BoxTreeCursor *c, void *object, void *user, BoxTreeLeafBox box, BoxTreeDestroy destroy)
{
    BoxTreeEntry *e = newEntry(BOXTREE_LEAF);
    if (!e) {
        if (destroy)
            destroy(object);
        return EDR_NO_MEMORY;
    }
    e->payload = object;
    e->user = user;
    e->box = box;
    e->destroy = destroy;
    return addEntry(c, e);
}

// Null past the end of the list and also at a skipped index.
BoxTreeEntry *BoxTreeCursor_current(BoxTreeCursor *c)
{
    return c->list && c->index >= 0 && c->index < c->list->count ? c->list->children[c->index] : nullptr;
}

// May run past the end; the next add then extends the list.
void BoxTreeCursor_next(BoxTreeCursor *c) { c->index++; }

BoxTreeEntry *BoxTreeCursor_parent(BoxTreeCursor *c) { return c->list; }

int BoxTreeCursor_isFirst(const BoxTreeCursor *c) { return c->first; }

void BoxTree_setViewSize(BoxTree *tree, LayoutUnit width, LayoutUnit height)
{
    WalkTurn turn(tree);
    Pal_Mutex_lock(&tree->mutex);
    const bool changed = width != tree->viewWidth;
    tree->viewWidth = width;
    tree->viewHeight = height;
    tree->sizeSet = 1;
    ScrollAnchor a = tree->anchor;
    Pal_Mutex_unlock(&tree->mutex);
    // A new height alone changes no layout, so the lists stay current.
    if (!changed)
        return;
    // An anchor inside a sub-tree has a null list and is left alone here.
    const bool inside = a.kind == 1 && a.list && inTree(tree, a.list);
    // The part of the leaf above the view's top. At offset 300 in a leaf of 1000 it is 0.3, and if
    // the leaf grows to 1500 the new offset is 450. With an unknown height the view goes to the
    // leaf's top.
    const double ratio = inside && a.heightKnown && a.height > 0 ? (double)a.offset / a.height : 0;
    // Has to come before the anchor's list is built, as it would otherwise mark that list outdated
    // again.
    BoxTree_detachLists(tree);
    if (!inside)
        return;
    // The anchor's own list is laid out at once so the anchor keeps its share of its leaf.
    if (buildList(tree, a.list) || a.index >= a.list->count || !a.list->children[a.index])
        return;
    // The list is current now, so this is the box as laid out, not a scaled one.
    const Rect b = leafBox(a.list, a.list->children[a.index], width);
    const LayoutUnit h = heightOf(b);
    if (h > 0) {
        a.offset = Layout_saturate((int64_t)(h * ratio));
        a.height = h;
        a.heightKnown = 1;
        setAnchor(tree, a);
    }
}

LayoutUnit BoxTree_getViewWidth(BoxTree *tree)
{
    Pal_Mutex_lock(&tree->mutex);
    const LayoutUnit w = tree->viewWidth;
    Pal_Mutex_unlock(&tree->mutex);
    return w;
}

LayoutUnit BoxTree_getViewHeight(BoxTree *tree)
{
    Pal_Mutex_lock(&tree->mutex);
    const LayoutUnit h = tree->viewHeight;
    Pal_Mutex_unlock(&tree->mutex);
    return h;
}

void BoxTree_setDisplayRoot(BoxTree *tree, void *root)
{
    Pal_Mutex_lock(&tree->mutex);
    tree->displayRoot = root;
    Pal_Mutex_unlock(&tree->mutex);
}

void *BoxTree_getDisplayRoot(BoxTree *tree)
{
    Pal_Mutex_lock(&tree->mutex);
    void *r = tree->displayRoot;
    Pal_Mutex_unlock(&tree->mutex);
    return r;
}

ScrollAnchor BoxTree_getAnchor(BoxTree *tree)
{
    Pal_Mutex_lock(&tree->mutex);
    const ScrollAnchor a = tree->anchor;
    Pal_Mutex_unlock(&tree->mutex);
    return a;
}

void BoxTree_setAnchor(BoxTree *tree, const ScrollAnchor *anchor) { setAnchor(tree, *anchor); }

// Both flags are read under one lock, so they come from the same update.
void BoxTree_getMoreFlags(BoxTree *tree, int32_t *before, int32_t *after)
{
    Pal_Mutex_lock(&tree->mutex);
    *before = tree->moreBefore;
    *after = tree->moreAfter;
    Pal_Mutex_unlock(&tree->mutex);
}

// Visits the entries in order or in reverse and goes down into lists itself, while sub-trees are
// left to the visitSubTree callback. With lazy at 1, w must be part of a BoxTreeWalkState, because
// the test for new lists reads that state.
int BoxTree_walkList(BoxTree *tree, BoxTreeEntry *list, BoxTreeWalk *w)
{
    WalkTurn turn(tree);
    if (w->stop || !list)
        return 0;
    // Comes before any building, so the callback can note that the start's list was reached and
    // thereby allow the build below.
    if (w->enterList)
        if (int rc = w->enterList(w, list))
            return rc;
    // A list never built is built when the walk meets it; the tree's own walks wait until they
    // have reached their start (what lies before it is not theirs to lay out), the extents never
    // build one (they are no reason to lay the whole document out).
    const bool buildNew = w->lazy == 0 || (w->lazy == 1 && (BoxTreeWalk_state(w)->listReached || w->started));
    // Skipping a list never built is not an error; the walk goes on with the next entry.
    if (!list->builtOnce) {
        if (!buildNew)
            return 0;
        if (int rc = buildList(tree, list))
            return rc;
    } else if (!list->current && w->build) {
        // Without the build flag an outdated list is still walked, with its old entries and scaled
        // boxes.
        if (int rc = buildList(tree, list))
            return rc;
    }
    const LayoutUnit width = w->viewWidth;
    for (int32_t n = 0; n < list->count && !w->stop; n++) {
        // With 5 entries, a reverse walk visits 4, 3, 2, 1, 0.
        const int32_t i = w->reverse ? list->count - 1 - n : n;
        BoxTreeEntry *e = list->children[i];
        // Called for null slots too, before the kind is looked at. If it sets stop, a leaf at this
        // index is still visited, but no list or sub-tree is entered.
        if (w->visitIndex)
            if (int rc = w->visitIndex(w, list, i))
                return rc;
        if (!e)
            continue;
        int rc = 0;
        if (e->kind == BOXTREE_LEAF) {
            const Rect b = leafBox(list, e, width);
            if (w->visitLeaf)
                rc = w->visitLeaf(w, list, i, &b);
        } else if (e->kind == BOXTREE_LIST) {
            rc = BoxTree_walkList(tree, e, w);
        } else if (w->visitSubTree && !w->stop) {
            rc = w->visitSubTree(w, e);
        }
        if (rc)
            return rc;
    }
    return 0;
}

// A tree obtained here is given back with BoxTree_leaveSubTree on the same entry. Null for other
// kinds of entry, or when the callback has no tree to give.
BoxTree *BoxTree_enterSubTree(BoxTreeEntry *e)
{
    return e && e->kind == BOXTREE_SUBTREE && e->getTree ? e->getTree(e->user) : nullptr;
}

void BoxTree_leaveSubTree(BoxTreeEntry *e)
{
    if (e && e->releaseTree)
        e->releaseTree(e->user);
}

// Each tree a walk passes into takes the view's size.
int BoxTree_walkSubTree(BoxTree *tree, BoxTree *sub, BoxTreeWalk *w)
{
    // The two mutexes are held one after the other, never together, so a tree that embeds itself
    // does not lock its mutex twice.
    Pal_Mutex_lock(&tree->mutex);
    const LayoutUnit vw = tree->viewWidth, vh = tree->viewHeight;
    void *display = tree->displayRoot;
    Pal_Mutex_unlock(&tree->mutex);
    Pal_Mutex_lock(&sub->mutex);
    // Storing the width does not mark the sub-tree's lists outdated; BoxTree_detachLists on the
    // outer tree does that.
    sub->viewWidth = vw;
    sub->viewHeight = vh;
    sub->displayRoot = display;
    BoxTreeEntry *root = sub->root;
    Pal_Mutex_unlock(&sub->mutex);
    return root ? BoxTree_walkList(sub, root, w) : 0; /* which takes the sub-tree's turn */
}

int BoxTree_scrollBy(BoxTree *tree, LayoutUnit *distance)
{
    WalkTurn turn(tree);
    const ScrollAnchor a = BoxTree_initAnchor(tree);
    const LayoutUnit d = *distance, h = BoxTree_getViewHeight(tree);
    Chain to;
    if (d > 0) {
        int64_t over = 0;
        // Going down, the limit is the view's bottom, so the walk covers the view height plus the
        // distance.
        if (int rc = forward(tree, a, (int64_t)h + d, &to, &over))
            return rc;
        // Only the overshoot matters here, so the sub-trees are left without moving any anchor.
        releaseChain(&to);
        if (over > 0) {
            // A distance of 5000 that overshoots by 2000 is cut to 3000. Content shorter than the
            // view would give a negative cut, which becomes 0.
            const int64_t cut = (int64_t)d - over;
            *distance = cut < 0 ? 0 : Layout_saturate(cut);
            return 1;
        }
    } else if (d < 0) {
        LayoutUnit over = 0;
        if (int rc = backward(tree, a, d, &to, &over))
            return rc;
        releaseChain(&to);
        if (over > 0) {
            // Going up, the signs are reversed: -5000 with an overshoot of 2000 becomes -3000, and
            // a sum above 0 becomes 0.
            const LayoutUnit cut = Layout_add(d, over);
            *distance = cut > 0 ? 0 : cut;
            return 1;
        }
    }
    return 0;
}

int BoxTree_scroll(BoxTree *tree, LayoutUnit distance)
{
    WalkTurn turn(tree);
    int rc = BoxTree_scrollBy(tree, &distance);
    // A result of 1 only says the distance was cut, and the cut one is used below.
    if (rc > 1)
        return rc;
    if (distance == 0)
        return BoxTree_updateMoreFlags(tree);
    const ScrollAnchor a = BoxTree_initAnchor(tree);
    Chain to;
    int64_t ahead = 0;
    LayoutUnit over = 0;
    // The distance already fits, so neither overshoot is looked at.
    rc = distance > 0 ? forward(tree, a, distance, &to, &ahead) : backward(tree, a, distance, &to, &over);
    if (rc)
        return rc;
    applyChain(tree, &to);
    return BoxTree_updateMoreFlags(tree);
}

int BoxTree_fitView(BoxTree *tree)
{
    WalkTurn turn(tree);
    ScrollAnchor a = BoxTree_initAnchor(tree);
    // Empty space above the anchor leaf beyond the margin. An offset of -10000 gives 6360, and
    // moving forward by that leaves exactly -3640.
    const LayoutUnit above = Layout_sub(Layout_neg(a.offset), BOXTREE_MARGIN);
    Chain to;
    int64_t over = 0;
    if (above > 0) {
        if (int rc = forward(tree, a, above, &to, &over))
            return rc;
        applyChain(tree, &to);
        // The move changed the stored anchor, so the copy has to be read again before the end is
        // measured.
        a = BoxTree_initAnchor(tree);
    }
    if (int rc = forward(tree, a, BoxTree_getViewHeight(tree), &to, &over))
        return rc;
    releaseChain(&to);
    if (over > 0 && above < 0) {
        // The end stands above the view's bottom: bring the content down, not past the start.
        LayoutUnit back = Layout_neg(Layout_saturate(over));
        // Cuts the way back at the start. If the end is 2000 too high but only 500 lie above, the
        // view moves by 500.
        int rc = BoxTree_scrollBy(tree, &back);
        if (rc > 1)
            return rc;
        if (back < 0) {
            LayoutUnit before = 0;
            if ((rc = backward(tree, a, back, &to, &before)))
                return rc;
            applyChain(tree, &to);
        }
    }
    return BoxTree_updateMoreFlags(tree);
}

int BoxTree_updateMoreFlags(BoxTree *tree)
{
    WalkTurn turn(tree);
    return moreFlags(tree);
}

int BoxTree_getExtents(BoxTree *tree, LayoutUnit *range, LayoutUnit *position)
{
    WalkTurn turn(tree);
    int64_t total = 0, at = 0;
    const int rc = measure(tree, &total, &at);
    // With a total of 100000 and a view height of 80000 the range is 27280. At the default anchor
    // the position is -3640 + 3640 = 0.
    const int64_t r = total + 2 * BOXTREE_MARGIN - BoxTree_getViewHeight(tree), p = at + BOXTREE_MARGIN;
    *range = r < 0 ? 0 : Layout_saturate(r);
    *position = p < 0 ? 0 : Layout_saturate(p);
    return rc;
}

namespace {

// Returns 0 when nothing matched and also when a builder failed; the caller cannot tell the two
// apart.
intptr_t search(BoxTree *tree, const ScrollAnchor &a, BoxTreeMatch match, void *data, LayoutUnit limit)
{
    BoxTreeWalkState k;
    initWalk(&k, tree, a);
    k.inPlace = 1;
    k.w.visitIndex = FindWalk_visitEntry;
    k.w.visitLeaf = FindWalk_visitLeaf;
    k.w.visitSubTree = ScrollWalk_visitSubTree;
    k.w.started = a.kind == 0 ? 1 : 0;
    k.w.build = 1;
    k.match = match;
    k.data = data;
    // The anchor leaf's top relative to the view's top: offset 300 starts at -300, the default
    // anchor at 3640.
    k.y = Layout_neg(a.offset);
    k.limit = limit;
    BoxTreeEntry *root = rootOf(tree);
    return root && BoxTree_walkList(tree, root, &k.w) == 1 ? k.answer : 0;
}

} // namespace

intptr_t BoxTree_find(BoxTree *tree, BoxTreeMatch match, void *data)
{
    WalkTurn turn(tree);
    const ScrollAnchor a = BoxTree_initAnchor(tree);
    // Past the end no leaf is left to show.
    if (a.kind == 2)
        return 0;
    return search(tree, a, match, data, BoxTree_getViewHeight(tree));
}

intptr_t BoxTree_walkAll(BoxTree *tree, BoxTreeMatch visit, void *data)
{
    WalkTurn turn(tree);
    ScrollAnchor a = defaultAnchor(rootOf(tree));
    // With offset 0, y is the distance from the first leaf's top. Kind 0 makes the walk start at
    // once, so lists never built are built as they are met.
    a.offset = 0;
    return search(tree, a, visit, data, LAYOUT_UNBOUNDED_MAX);
}

int BoxTree_takePosition(BoxTree *tree, BoxTree *other)
{
    if (!tree || !other || tree == other)
        return 0;
    // The new tree first, then the one whose entries give the path (an older tree, still shown).
    WalkTurn turn(tree), otherTurn(other);
    // The other anchor as a path of list identities from the root down.
    // An anchor inside an embedded document is followed as far as the sub-tree entry (known by
    // its user word); the embedded tree keeps its own anchor.
    const ScrollAnchor from = BoxTree_getAnchor(other);
    // For an anchor in a sub-tree the path ends at the list that holds the sub-tree's entry.
    const BoxTreeEntry *holder = from.subTree ? from.subTree->parent : from.list;
    void *path[64];
    int32_t depth = 0;
    bool ok = holder && inTree(other, holder);
    for (const BoxTreeEntry *l = ok ? holder : nullptr; l && ok; l = l->parent) {
        if (depth == 64)
            ok = false;
        else
            path[depth++] = l->arg;
    }
    BoxTreeEntry *root = rootOf(tree);
    const ScrollAnchor top = defaultAnchor(root);
    // The path runs from the holder up, so its last word is the root's. A holder outside the other
    // tree, a path longer than 64 lists or a different root identity resets the view to the top.
    if (!ok || !root || root->arg != path[depth - 1]) {
        setAnchor(tree, top);
        return 0;
    }
    // Before the start or past the end no leaf has to be found; the offset carries over unchanged.
    if (from.kind != 1 && !from.subTree) {
        ScrollAnchor a = from;
        a.list = root;
        a.subTree = nullptr;
        setAnchor(tree, a);
        return 0;
    }
    BoxTreeEntry *list = root;
    // With a path of section, chapter, root, the depth is 3: d = 1 finds the chapter under the
    // root and d = 0 the section under the chapter. Only lists on the path are built.
    for (int32_t d = depth - 2; d >= 0 && list; d--) {
        if (!list->builtOnce)
            if (int rc = buildList(tree, list))
                return rc;
        BoxTreeEntry *next = nullptr;
        for (int32_t i = 0; i < list->count && !next; i++) {
            BoxTreeEntry *e = list->children[i];
            if (e && e->kind == BOXTREE_LIST && e->arg == path[d])
                next = e;
        }
        // Null when no child has the identity, which ends the loop and resets the view below.
        list = next;
    }
    if (!list) {
        setAnchor(tree, top);
        return 0;
    }
    if (!list->builtOnce)
        if (int rc = buildList(tree, list))
            return rc;
    if (from.subTree) {
        BoxTreeEntry *sub = nullptr;
        for (int32_t i = 0; i < list->count && !sub; i++) {
            BoxTreeEntry *e = list->children[i];
            if (e && e->kind == BOXTREE_SUBTREE && e->user == from.subTree->user)
                sub = e;
        }
        ScrollAnchor a = top;
        if (sub) {
            a = from;
            a.subTree = sub;
            a.list = nullptr;
        }
        setAnchor(tree, a);
        return 0;
    }
    // Within the list the leaf is found by its index, not by an identity.
    ScrollAnchor a{1, nullptr, list, from.index, 0, 0, from.offset};
    if (a.index >= list->count) {
        // The list got shorter: its last leaf, from its top.
        a.index = list->count - 1;
        a.offset = 0;
        while (a.index >= 0 && (!list->children[a.index] || list->children[a.index]->kind != BOXTREE_LEAF))
            a.index--;
    }
    BoxTreeEntry *leaf = a.index >= 0 ? list->children[a.index] : nullptr;
    const LayoutUnit h = leaf && leaf->kind == BOXTREE_LEAF ? heightOf(leafBox(list, leaf, BoxTree_getViewWidth(tree))) : 0;
    // An index that holds no leaf, or a leaf without height, cannot carry a position.
    if (h <= 0) {
        setAnchor(tree, top);
        return 0;
    }
    a.height = h;
    a.heightKnown = 1;
    setAnchor(tree, a);
    return 0;
}

namespace {

// Sub-trees as deep as a walk goes (a document embedding itself ends there too).
void detach(BoxTreeEntry *e, int32_t depth)
{
    if (!e)
        return;
    if (e->kind == BOXTREE_LIST) {
        // The children and builtOnce stay, so walks can go on estimating from the old boxes until
        // the list is built again.
        e->current = 0;
        for (int32_t i = 0; i < e->count; i++)
            detach(e->children[i], depth);
    } else if (e->kind == BOXTREE_SUBTREE && e->getTree && depth < BOXTREE_MAX_DEPTH) {
        if (BoxTree *sub = e->getTree(e->user)) {
            // Only sub-trees raise the depth; lists may nest further.
            detach(rootOf(sub), depth + 1);
            if (e->releaseTree)
                e->releaseTree(e->user);
        }
    }
}

} // namespace

void BoxTree_detachLists(BoxTree *tree)
{
    WalkTurn turn(tree);
    detach(rootOf(tree), 0);
}

// Fills in a copy and leaves the stored anchor alone. The list is still null if the tree has no
// root.
ScrollAnchor BoxTree_initAnchor(BoxTree *tree)
{
    Pal_Mutex_lock(&tree->mutex);
    ScrollAnchor a = tree->anchor;
    if (!a.list && !a.subTree) {
        a.list = tree->root;
        a.index = 0;
    }
    Pal_Mutex_unlock(&tree->mutex);
    return a;
}

// The same sum as in BoxTree_fitView: offset -10000 gives 6360, the default anchor 0, and an
// anchor further down a negative value.
LayoutUnit BoxTree_anchorLead(BoxTree *tree)
{
    return Layout_sub(Layout_neg(BoxTree_getAnchor(tree).offset), BOXTREE_MARGIN);
}
