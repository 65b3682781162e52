#pragma once
// The box tree's own walks (scrolling, searching, extents): their state and their visit
// routines. A walk over a tree embedding other trees keeps the sub-trees it is inside on a
// stack, so that when it stops in one the anchors of every tree on the way can be set.
#include "boxtree.h"

typedef struct BoxTreeWalkState {
    BoxTreeWalk w;                 /* must stay first: the visit routines get &w */
    BoxTree *tree;                 /* where the walk began */
    int32_t listReached;           /* the start anchor's list was entered */
    int32_t prevMatched;           /* backward: the entry visited last was the anchor's */
    int32_t inPlace;               /* sub-trees met after the start are walked in place */
    int32_t depth;                 /* sub-trees entered and not left */
    BoxTreeEntry *entries[BOXTREE_MAX_DEPTH];
    BoxTree *trees[BOXTREE_MAX_DEPTH];
    ScrollAnchor found;            /* the new anchor, in trees[depth - 1] or the walk's tree */
    int32_t foundSet;
    LayoutUnit y, limit;           /* search: running offset below the view top, and its end */
    int64_t total, at;             /* extents: heights so far, the anchor's place */
    BoxTreeMatch match;
    void *data;
    intptr_t answer;               /* search: the match routine's answer */
} BoxTreeWalkState;

static inline BoxTreeWalkState *BoxTreeWalk_state(BoxTreeWalk *w) { return reinterpret_cast<BoxTreeWalkState *>(w); }

// Search.
int FindWalk_visitEntry(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index);
int FindWalk_visitLeaf(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box);
// Scrolling forward and backward.
int ScrollWalk_visitList(BoxTreeWalk *w, BoxTreeEntry *list);
int ScrollWalk_visitEntryForward(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index);
int ScrollWalk_visitLeafForward(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box);
int ScrollWalk_visitEntryBackward(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index);
int ScrollWalk_visitLeafBackward(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box);
// Both: before the start only the sub-tree the anchor chain leads into is entered (its own
// anchor becomes the start); after it every sub-tree is walked in place.
int ScrollWalk_visitSubTree(BoxTreeWalk *w, BoxTreeEntry *entry);
// Extents.
int ExtentWalk_visitLeaf(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box);
int ExtentWalk_visitSubTree(BoxTreeWalk *w, BoxTreeEntry *entry);

// The embedded tree of a sub-tree entry (null when it has none now) and its release.
BoxTree *BoxTree_enterSubTree(BoxTreeEntry *entry);
void BoxTree_leaveSubTree(BoxTreeEntry *entry);
// Walks sub's root list with w after giving sub the view size and display root of tree.
int BoxTree_walkSubTree(BoxTree *tree, BoxTree *sub, BoxTreeWalk *w);
// A leaf box's height: minus its y0, 0 when the box is empty.
LayoutUnit BoxTree_leafHeight(const Rect *box);
