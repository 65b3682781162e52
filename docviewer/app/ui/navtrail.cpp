// The back and forward list over the history's entry ids.
#include "navtrail.h"
#include "bookmarks.h"

#include "pal_mem.h"

namespace {
// Takes n out of the list and frees it, so a caller that walks on must read n->next first. If n
// was current, the node after it takes over, else the one before: cutting B out of A, B, C leaves
// C current. So current is null only when the list is empty, which NavTrail_visit relies on.
void unlinkNode(NavTrail *t, NavTrailNode *n)
{
    if (n->previous)
        n->previous->next = n->next;
    else
        t->first = n->next;
    if (n->next)
        n->next->previous = n->previous;
    else
        t->last = n->previous;
    if (t->current == n)
        t->current = n->next ? n->next : n->previous;
    t->count--;
    Pal_Mem_free(n);
}

BookmarkEntry *lookUp(NavTrail *t, NavTrailNode *n)
{
    return n ? BookmarkList_findById(t->history, n->id) : nullptr;
}
} // namespace

int NavTrail_create(NavTrail **out, BookmarkList *history)
{
    *out = (NavTrail *)Pal_Mem_calloc(1, sizeof(NavTrail));
    if (!*out)
        return 1;
    (*out)->history = history;
    return 0;
}

void NavTrail_destroy(NavTrail **trail)
{
    if (!trail || !*trail)
        return;
    while ((*trail)->first)
        unlinkNode(*trail, (*trail)->first);
    Pal_Mem_free(*trail);
    *trail = nullptr;
}

void NavTrail_visit(NavTrail *t, const BookmarkEntry *e)
{
    if (!t || !e || (t->current && t->current->id == e->id))
        return;
    // Each pass frees the node right after current, so current itself stays. With A, B, C and
    // current at A, visiting D leaves A, D.
    while (t->current && t->current->next)
        unlinkNode(t, t->current->next);
    NavTrailNode *n = (NavTrailNode *)Pal_Mem_calloc(1, sizeof *n);
    if (!n)
        return; /* the trail then simply ends at the current node */
    n->id = e->id;
    n->previous = t->current;
    if (t->current)
        t->current->next = n;
    else
        t->first = n;
    t->current = t->last = n;
    t->count++;
}

void NavTrail_forget(NavTrail *t, const BookmarkEntry *e)
{
    if (!t || !e)
        return;
    // An id can occur more than once, so the walk goes on after a match.
    for (NavTrailNode *n = t->first; n;) {
        NavTrailNode *next = n->next;
        if (n->id == e->id)
            unlinkNode(t, n);
        n = next;
    }
}

BookmarkEntry *NavTrail_next(NavTrail *t) { return t && t->current ? lookUp(t, t->current->next) : nullptr; }
BookmarkEntry *NavTrail_previous(NavTrail *t) { return t && t->current ? lookUp(t, t->current->previous) : nullptr; }

BookmarkEntry *NavTrail_step(NavTrail *t, int steps)
{
    if (!t || !t->current)
        return nullptr;
    // The walk uses a local pointer, stored only if it ends on a node. From the second of three
    // nodes, 2 steps run off the end and the second entry is returned; 0 steps do the same.
    NavTrailNode *n = t->current;
    for (int i = steps > 0 ? steps : -steps; n && i > 0; i--)
        n = steps > 0 ? n->next : n->previous;
    if (n)
        t->current = n;
    return lookUp(t, t->current);
}
