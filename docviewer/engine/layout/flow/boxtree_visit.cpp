// The visit routines of the box tree's own walks.
#include "boxtree_walk.h"

namespace {

bool isAnchorEntry(const ScrollAnchor &a, const BoxTreeEntry *list, int32_t index)
{
    return a.kind == 1 && a.list == list && a.index == index;
}

BoxTree *currentTree(BoxTreeWalkState *k) { return k->depth ? k->trees[k->depth - 1] : k->tree; }

} // namespace

LayoutUnit BoxTree_leafHeight(const Rect *box) { return Rect_isEmpty(box) ? 0 : Layout_neg(box->y0); }

/* ---- search ---- */

int FindWalk_visitEntry(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index)
{
    if (isAnchorEntry(w->start, list, index))
        w->started = 1;
    return 0;
}

int FindWalk_visitLeaf(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box)
{
    const LayoutUnit h = BoxTree_leafHeight(box);
    if (!w->started || h <= 0)
        return 0;
    BoxTreeWalkState *k = BoxTreeWalk_state(w);
    BoxTreeEntry *leaf = list->children[index];
    if (k->match)
        if (intptr_t r = k->match(leaf->payload, k->y, k->data)) {
            k->answer = r;
            return 1;
        }
    k->y = Layout_add(k->y, h);
    // The walk over every leaf has no limit: its running place saturating says nothing.
    if (k->limit < LAYOUT_UNBOUNDED_MAX && k->y >= k->limit)
        w->stop = 1;
    return 0;
}

/* ---- scrolling ---- */

int ScrollWalk_visitList(BoxTreeWalk *w, BoxTreeEntry *list)
{
    if (list == w->start.list)
        BoxTreeWalk_state(w)->listReached = 1;
    return 0;
}

int ScrollWalk_visitEntryForward(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index)
{
    if (isAnchorEntry(w->start, list, index))
        w->started = 1;
    return 0;
}

int ScrollWalk_visitEntryBackward(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index)
{
    // The reverse walk meets the anchor's entry first: the entries after it in the walk are the
    // ones before it in the document.
    BoxTreeWalkState *k = BoxTreeWalk_state(w);
    if (k->prevMatched)
        w->started = 1;
    k->prevMatched = isAnchorEntry(w->start, list, index) ? 1 : 0;
    return 0;
}

int ScrollWalk_visitLeafForward(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box)
{
    const LayoutUnit h = BoxTree_leafHeight(box);
    if (!w->started || h <= 0)
        return 0;
    if (w->remaining < h) {
        BoxTreeWalkState *k = BoxTreeWalk_state(w);
        k->found = ScrollAnchor{1, nullptr, list, index, h, 1, w->remaining};
        k->foundSet = 1;
        w->remaining = 0;
        w->stop = 1;
        return 0;
    }
    w->remaining = Layout_sub(w->remaining, h);
    return 0;
}

int ScrollWalk_visitLeafBackward(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box)
{
    const LayoutUnit h = BoxTree_leafHeight(box);
    if (!w->started || h <= 0)
        return 0;
    w->remaining = Layout_add(w->remaining, h);
    if (w->remaining >= 0) {
        BoxTreeWalkState *k = BoxTreeWalk_state(w);
        k->found = ScrollAnchor{1, nullptr, list, index, h, 1, w->remaining};
        k->foundSet = 1;
        w->remaining = 0;
        w->stop = 1;
    }
    return 0;
}

int ScrollWalk_visitSubTree(BoxTreeWalk *w, BoxTreeEntry *e)
{
    BoxTreeWalkState *k = BoxTreeWalk_state(w);
    const bool chain = !w->started && w->start.subTree == e;
    if (!chain && (w->started ? !k->inPlace : true))
        return 0;
    // A document embedding itself, directly or further down, would be entered without end: a
    // walk goes at most BOXTREE_MAX_DEPTH sub-trees deep.
    BoxTree *sub = k->depth < BOXTREE_MAX_DEPTH ? BoxTree_enterSubTree(e) : nullptr;
    if (!sub) {
        w->started = 1; /* nothing to enter: the walk goes on as past the start */
        return 0;
    }
    const ScrollAnchor outer = w->start;
    const int32_t outerReached = k->listReached, outerPrev = k->prevMatched;
    if (chain) {
        // The sub-tree's own anchor is the walk's start; an anchor before its start (forward) or
        // past its end (backward) leaves nothing of it on the walk's side.
        const ScrollAnchor s = BoxTree_initAnchor(sub);
        const int32_t nothing = w->reverse ? 0 : 2, all = w->reverse ? 2 : 0;
        if (s.kind == nothing) {
            BoxTree_leaveSubTree(e);
            w->started = 1;
            return 0;
        }
        w->start = s;
        k->listReached = 0;
        k->prevMatched = 0;
        if (s.kind == all)
            w->started = 1;
    }
    BoxTree *parent = currentTree(k);
    k->entries[k->depth] = e;
    k->trees[k->depth] = sub;
    k->depth++;
    const int rc = BoxTree_walkSubTree(parent, sub, w);
    if (k->foundSet && !rc)
        return 0; /* stopped inside: the pairs stay for the anchors to be applied */
    k->depth--;
    BoxTree_leaveSubTree(e);
    w->start = outer;
    k->listReached = outerReached;
    k->prevMatched = outerPrev;
    if (!rc)
        w->started = 1; /* the walk has passed through the start */
    return rc;
}

/* ---- extents ---- */

int ExtentWalk_visitLeaf(BoxTreeWalk *w, BoxTreeEntry *list, int32_t index, const Rect *box)
{
    BoxTreeWalkState *k = BoxTreeWalk_state(w);
    if (isAnchorEntry(w->start, list, index))
        k->at = k->total + w->start.offset;
    k->total += BoxTree_leafHeight(box);
    return 0;
}

int ExtentWalk_visitSubTree(BoxTreeWalk *w, BoxTreeEntry *e)
{
    BoxTreeWalkState *k = BoxTreeWalk_state(w);
    BoxTree *sub = k->depth < BOXTREE_MAX_DEPTH ? BoxTree_enterSubTree(e) : nullptr;
    if (!sub)
        return 0;
    const ScrollAnchor outer = w->start;
    const bool target = w->start.subTree == e;
    ScrollAnchor s{};
    if (target) {
        s = BoxTree_initAnchor(sub);
        w->start = s;
        if (s.kind == 0)
            k->at = k->total + s.offset;
    }
    BoxTree *parent = currentTree(k);
    k->entries[k->depth] = e;
    k->trees[k->depth] = sub;
    k->depth++;
    const int rc = BoxTree_walkSubTree(parent, sub, w);
    k->depth--;
    BoxTree_leaveSubTree(e);
    if (target && s.kind == 2)
        k->at = k->total + s.offset;
    w->start = outer;
    return rc;
}
