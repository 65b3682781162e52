#pragma once
// A view's box tree: the laid-out content of a view as one strip the user scrolls, held as a tree
// of entries. A leaf is a laid-out piece whose box tells its height; a list groups entries and
// may build its children only when a walk first reaches it; a sub-tree shows an embedded
// document through a tree of its own. The scroll position is an anchor (a leaf and an offset
// into it) so that content above it can change height without the view jumping.
#include <cstdint>

#include "geom_rect.h"
#include "layout_units.h"
#include "pal_thread.h"

struct Engine_Context;

enum {
    BOXTREE_MARGIN = 3640,  /* 1/18 inch above the first leaf and below the last */
    BOXTREE_LEAF = 0,
    BOXTREE_LIST = 1,
    BOXTREE_SUBTREE = 2,
    BOXTREE_MAX_DEPTH = 10  /* sub-trees entered by one walk */
};

struct BoxTree;
struct BoxTreeEntry;
struct BoxTreeCursor;

typedef int (*BoxTreeLeafBox)(void *object, Rect *box);
typedef void (*BoxTreeDestroy)(void *object);
// Fills a list through the cursor (its entries at index 0, 1, ...); 0 or an error the walk returns.
typedef int (*BoxTreeBuilder)(void *user, void *arg, BoxTreeCursor *cursor);
typedef BoxTree *(*BoxTreeGetTree)(void *user);
typedef void (*BoxTreeRelease)(void *user);

typedef struct BoxTreeEntry {
    int32_t kind;                 /* BOXTREE_LEAF, _LIST, _SUBTREE */
    void *payload;                /* leaf: its object; sub-tree: the embedded object */
    void *user;
    struct BoxTreeEntry *parent;  /* the list holding it, null for the root */
    /* leaf */
    BoxTreeLeafBox box;
    BoxTreeDestroy destroy;
    /* list */
    struct BoxTreeEntry **children;
    int32_t count, capacity;
    void *arg;                    /* the builder's argument and the list's identity */
    BoxTreeBuilder build;
    BoxTreeDestroy listDestroy;   /* called with the user word */
    int32_t current;              /* built for the current view width */
    int32_t builtOnce;
    /* sub-tree */
    BoxTreeGetTree getTree;
    BoxTreeRelease releaseTree;
    BoxTreeDestroy detach;        /* called with the payload */
} BoxTreeEntry;

typedef struct ScrollAnchor {
    int32_t kind;                 /* 0 before the start, 1 inside a leaf, 2 past the end */
    BoxTreeEntry *subTree;        /* the sub-tree entry the anchor lies in (its list is null then;
                                     the sub-tree's own anchor goes on down), null in this tree */
    BoxTreeEntry *list;           /* the list holding the anchor leaf */
    int32_t index;
    LayoutUnit height;            /* the leaf's height when the anchor was set */
    int32_t heightKnown;
    LayoutUnit offset;            /* from the leaf's top down to the view's top */
} ScrollAnchor;

typedef struct BoxTree {
    Pal_Mutex mutex;
    // Held by a walk for as long as it builds, visits or changes entries (a recursive lock: a
    // walk into a tree embedding itself takes it again). Walks from the display thread and the
    // layout thread over one tree take turns; the fields below stay under mutex.
    pthread_mutex_t walkLock;
    BoxTreeEntry *root;
    ScrollAnchor anchor;
    LayoutUnit viewWidth, viewHeight;
    int32_t sizeSet;
    void *displayRoot;
    int32_t moreBefore, moreAfter;  /* 2 until first computed, then 0 or 1 */
} BoxTree;

typedef struct BoxTreeCursor {
    BoxTree *tree;
    BoxTreeEntry *list;
    int32_t index;
    int32_t first;                /* the list is being built for the first time */
} BoxTreeCursor;

// A walk over a tree. Each visit returns 0 to go on; anything else ends the walk with it.
typedef struct BoxTreeWalk {
    int (*enterList)(struct BoxTreeWalk *w, BoxTreeEntry *list);
    int (*visitIndex)(struct BoxTreeWalk *w, BoxTreeEntry *list, int32_t index);
    int (*visitLeaf)(struct BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box);
    int (*visitSubTree)(struct BoxTreeWalk *w, BoxTreeEntry *entry);
    int32_t reverse;
    int32_t stop;
    int32_t started;              /* the start anchor's entry was reached */
    int32_t build;                /* lists no longer current are built again */
    int32_t lazy;                 /* lists never built: 0 built when met, 1 once the start is
                                     reached (the tree's own walks), 2 never */
    ScrollAnchor start;
    LayoutUnit remaining;
    LayoutUnit viewWidth;
    void *user;
} BoxTreeWalk;

int BoxTree_create(BoxTree **out, Engine_Context *ctx);
void BoxTree_destroy(BoxTree *tree);
// A new root list (its builder fills it when a walk first reaches it); the anchor is reset.
int BoxTree_setRoot(BoxTree *tree, void *owner, BoxTreeBuilder builder, BoxTreeDestroy destroy,
                    BoxTreeDestroy listDestroy);
BoxTreeEntry *BoxTree_rootList(BoxTree *tree);
// The root list's identity word (the owner until set), which a later tree's root must share for
// BoxTree_takePosition to follow a position into it.
void BoxTree_setRootIdentity(BoxTree *tree, void *identity);

// Entries put at the cursor's index of its list. An index already holding an entry keeps the
// old one (the new is destroyed).
int BoxTreeCursor_addList(BoxTreeCursor *c, void *user, void *arg, BoxTreeBuilder builder, BoxTreeDestroy listDestroy);
int BoxTreeCursor_addSubTree(BoxTreeCursor *c, void *object, void *user, BoxTreeGetTree getTree,
                             BoxTreeRelease releaseTree, BoxTreeDestroy detach);
int BoxTreeCursor_addLeaf(BoxTreeCursor *c, void *object, void *user, BoxTreeLeafBox box, BoxTreeDestroy destroy);
BoxTreeEntry *BoxTreeCursor_current(BoxTreeCursor *c);
void BoxTreeCursor_next(BoxTreeCursor *c);
BoxTreeEntry *BoxTreeCursor_parent(BoxTreeCursor *c);
int BoxTreeCursor_isFirst(const BoxTreeCursor *c);

void BoxTree_setViewSize(BoxTree *tree, LayoutUnit width, LayoutUnit height);
LayoutUnit BoxTree_getViewWidth(BoxTree *tree);
LayoutUnit BoxTree_getViewHeight(BoxTree *tree);
void BoxTree_setDisplayRoot(BoxTree *tree, void *root);
void *BoxTree_getDisplayRoot(BoxTree *tree);
ScrollAnchor BoxTree_getAnchor(BoxTree *tree);
void BoxTree_setAnchor(BoxTree *tree, const ScrollAnchor *anchor);
void BoxTree_getMoreFlags(BoxTree *tree, int32_t *before, int32_t *after);

// Walks the list entry with w (building lists as the rules say); 0 or the first non-zero visit
// or builder result.
int BoxTree_walkList(BoxTree *tree, BoxTreeEntry *list, BoxTreeWalk *w);

// Scrolls by *distance (positive: down); 1 when it had to be cut at the start or end (the
// allowed distance stored back), else 0; a builder's error otherwise. Nothing is changed.
int BoxTree_scrollBy(BoxTree *tree, LayoutUnit *distance);
// Scrolls and keeps the new anchor.
int BoxTree_scroll(BoxTree *tree, LayoutUnit distance);
// After layout: pulls content above the top margin into view and fills the view from the end.
int BoxTree_fitView(BoxTree *tree);
int BoxTree_updateMoreFlags(BoxTree *tree);
// range: the whole strip with its margins less one view height; position: the view top's
// distance from the strip's top. Both at least 0.
int BoxTree_getExtents(BoxTree *tree, LayoutUnit *range, LayoutUnit *position);

// Calls match (leaf object, y of its top below the view top, data) for each non-empty leaf the
// view shows; the first non-zero answer is returned. walkAll does the same over every leaf.
typedef intptr_t (*BoxTreeMatch)(void *object, LayoutUnit y, void *data);
intptr_t BoxTree_find(BoxTree *tree, BoxTreeMatch match, void *data);
intptr_t BoxTree_walkAll(BoxTree *tree, BoxTreeMatch visit, void *data);

// Carries other's anchor over to tree by the identities of the lists leading to it.
int BoxTree_takePosition(BoxTree *tree, BoxTree *other);
// Every list's content is out of date (to be built again or estimated), sub-trees included.
void BoxTree_detachLists(BoxTree *tree);
// The anchor, naming the root list at index 0 when it names no list.
ScrollAnchor BoxTree_initAnchor(BoxTree *tree);
// How far the anchor lies above the top margin's top.
LayoutUnit BoxTree_anchorLead(BoxTree *tree);
