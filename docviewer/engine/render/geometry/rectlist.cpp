/*
 * Stores rectangles in a doubly linked list and traces the outline of their union into a Path. The
 * head node is itself a slot: it starts zeroed and unused, the first add fills it, and later adds
 * append nodes. The outline builder drops rectangles that lie inside others, then follows edges
 * around the rest, changing rectangle wherever another one cuts the way. The used and visited
 * fields are shared working marks that pruning and tracing rewrite as they go.
 */
#include "rectlist.h"

#include "pal_mem.h"

#include <climits>

namespace {

enum { kMaxOutlines = 500, kMaxSteps = 501 };

// Edge d leaves corner d for corner d + 1; the mask lets callers pass d + 1 when d is 3.
Point corner(const RectListNode *n, int c)
{
    switch (c & 3) {
    case 0: return Point{n->x0, n->y0};
    case 1: return Point{n->x1, n->y0};
    case 2: return Point{n->x1, n->y1};
    default: return Point{n->x0, n->y1};
    }
}

bool same(Point a, Point b) { return a.x == b.x && a.y == b.y; }
bool between(int32_t v, int32_t a, int32_t b) { return a <= b ? (v >= a && v <= b) : (v >= b && v <= a); }

// Shared edges count as contact: spans 0 to 10 and 10 to 20 touch, 0 to 10 and 11 to 20 do not.
bool touches(const RectListNode *s, const RectListNode *t)
{
    return t->x1 >= s->x0 && s->x1 >= t->x0 && t->y1 >= s->y0 && s->y1 >= t->y0;
}

// The nearest other node whose edge facing the motion crosses P -> T; null when none.
RectListNode *nearestHit(RectList list, const RectListNode *cur, Point P, Point T, int d, Point *hit)
{
    RectListNode *best = nullptr;
    Point bestHit{0, 0};
    for (RectListNode *n = list; n; n = n->next) {
        if (n == cur || !n->used)
            continue;
        Point h{0, 0};
        bool ok = false;
        // Directions 0 to 3 are +x, +y, -x and -y. Going from (0,0) to (10,0), a rectangle with x0
        // of 5 and a y span of -5 to 5 is hit at (5,0). Both ends count, so a hit may lie on P
        // itself.
        switch (d) {
        case 0: ok = between(n->x0, P.x, T.x) && P.y >= n->y0 && P.y <= n->y1, h = Point{n->x0, P.y}; break;
        case 1: ok = between(n->y0, P.y, T.y) && P.x >= n->x0 && P.x <= n->x1, h = Point{P.x, n->y0}; break;
        case 2: ok = between(n->x1, T.x, P.x) && P.y >= n->y0 && P.y <= n->y1, h = Point{n->x1, P.y}; break;
        default: ok = between(n->y1, T.y, P.y) && P.x >= n->x0 && P.x <= n->x1, h = Point{P.x, n->y1}; break;
        }
        if (!ok)
            continue;
        bool nearer = !best;
        if (best) {
            switch (d) {
            case 0: nearer = h.x < bestHit.x; break;
            case 1: nearer = h.y < bestHit.y; break;
            case 2: nearer = h.x > bestHit.x; break;
            default: nearer = h.y > bestHit.y; break;
            }
        }
        if (nearer) {
            best = n;
            bestHit = h;
        }
    }
    if (best)
        *hit = bestHit;
    return best;
}

// Traces every outline; 1 when a limit was exceeded, a path error, or 0.
int trace(RectList list, Path *path, bool *limited)
{
    // Each round traces one closed outline from an unvisited node, so separate groups of
    // rectangles become separate subpaths.
    for (int outlines = 0;; ++outlines) {
        RectListNode *start = nullptr;
        int32_t bx = INT_MAX, by = INT_MAX;
        for (RectListNode *n = list; n; n = n->next)
            if (n->used && !n->visited && n->x0 < bx && n->y0 < by) {
                start = n;
                bx = n->x0;
                by = n->y0;
            }
        if (!start) { // the first unvisited node, when none beats the best corner on both axes
            for (RectListNode *n = list; n && !start; n = n->next)
                if (n->used && !n->visited)
                    start = n;
        }
        if (!start)
            return 0;
        if (outlines >= kMaxOutlines) {
            *limited = true;
            return 0;
        }
        const Point S = corner(start, 0);
        Point P = S, T = corner(start, 1);
        RectListNode *cur = start;
        int d = 0;
        int e = Path_moveTo(path, S.x, S.y);
        if (e)
            return e;
        bool closed = false;
        for (int step = 0; step < kMaxSteps && !closed; ++step) {
            Point hit;
            RectListNode *n = nearestHit(list, cur, P, T, d, &hit);
            if (n) {
                if (!same(hit, P) && (e = Path_lineTo(path, hit.x, hit.y)))
                    return e;
                // The walk moves onto the rectangle it hit and turns. Going +x into an x0 edge,
                // the target is corner 0 and d goes from 0 to 3; T must be taken with the old d,
                // before the turn.
                P = hit;
                T = corner(n, d);
                cur = n;
                d = (d + 3) & 3;
            } else {
                // With nothing in the way the walk rounds its own corner. A lone rectangle
                // (0,0)-(10,5) gives a move to (0,0), lines to (10,0), (10,5) and (0,5), then the
                // close, which supplies the last edge.
                d = (d + 1) & 3;
                const Point c = corner(cur, d);
                if (!same(c, S) && (e = Path_lineTo(path, c.x, c.y)))
                    return e;
                P = c;
                T = corner(cur, d + 1);
            }
            cur->visited = 1;
            if (same(P, S)) {
                if ((e = Path_close(path)))
                    return e;
                closed = true;
            }
        }
        if (!closed) {
            *limited = true;
            return 0;
        }
    }
}

} // namespace

int RectList_create(RectList *out)
{
    *out = static_cast<RectListNode *>(Pal_Mem_calloc(1, sizeof(RectListNode)));
    return *out ? 0 : 1;
}

// The head stays allocated because the caller's RectList points to it; it is only marked free for
// the next add.
void RectList_clear(RectList list)
{
    if (!list)
        return;
    RectListNode *n = list->next;
    while (n) {
        RectListNode *next = n->next;
        Pal_Mem_free(n);
        n = next;
    }
    list->next = nullptr;
    list->used = 0;
}

void RectList_destroy(RectList *list)
{
    if (!list || !*list)
        return;
    RectList_clear(*list);
    Pal_Mem_free(*list);
    *list = nullptr;
}

// Returns 1 when memory runs out, leaving the list unchanged.
int RectList_add(RectList list, const void *owner, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    RectListNode *n = list;
    if (list->used) {
        RectListNode *last = list;
        while (last->next)
            last = last->next;
        n = static_cast<RectListNode *>(Pal_Mem_calloc(1, sizeof(RectListNode)));
        if (!n)
            return 1;
        last->next = n;
        n->previous = last;
    }
    n->x0 = x0;
    n->y0 = y0;
    n->x1 = x1;
    n->y1 = y1;
    n->owner = owner;
    n->visited = 0;
    n->used = 1;
    return 0;
}

void RectList_getBounds(RectList list, Rect *out)
{
    *out = Rect{list->x0, list->y0, list->x1, list->y1};
    for (RectListNode *n = list->next; n; n = n->next) {
        const Rect r{n->x0, n->y0, n->x1, n->y1};
        Rect_union(out, &r);
    }
}

// The first non-null result of fn ends the walk. The next link is read after fn returns, so fn
// must not free its node.
const void *RectList_forEach(RectList list, RectList_Fn fn, void *data)
{
    for (RectListNode *n = list; n; n = n->next)
        if (n->used)
            if (const void *r = fn(n, n->owner, data))
                return r;
    return nullptr;
}

// Keeps the owner's rectangles and those reached from them through a chain of contacts, whoever
// owns them. The list is passed by address because its head may be freed and replaced.
void RectList_keepConnected(RectList *list, const void *owner)
{
    bool any = false;
    for (RectListNode *n = *list; n; n = n->next) {
        n->used = n->owner == owner ? 1 : 0;
        any = any || n->used;
    }
    if (!any)
        return;
    // A node marked late can connect one already passed over. For a touching chain listed C, B, A
    // with only A the owner's, the first pass marks B and the second marks C.
    for (bool changed = true; changed;) {
        changed = false;
        for (RectListNode *s = *list; s; s = s->next) {
            if (s->used)
                continue;
            for (RectListNode *t = *list; t; t = t->next)
                if (t->used && touches(s, t)) {
                    s->used = 1;
                    changed = true;
                    break;
                }
        }
    }
    for (RectListNode *n = *list; n;) {
        RectListNode *next = n->next;
        if (!n->used) {
            if (n->previous)
                n->previous->next = next;
            else
                *list = next;
            if (next)
                next->previous = n->previous;
            Pal_Mem_free(n);
        }
        n = next;
    }
}

int RectList_toOutlinePath(RectList list, Path **out)
{
    *out = nullptr;
    // An empty list returns 0 with a null *out, so callers must test the pointer too.
    if (!list || (!list->next && list->x0 == 0 && list->y0 == 0 && list->x1 == 0 && list->y1 == 0))
        return 0;
    Path *path = nullptr;
    int e = Path_create(&path, 0x10000);
    if (e)
        return e;
    for (RectListNode *n = list; n; n = n->next) {
        n->used = 1;
        n->visited = 0;
    }
    for (RectListNode *s = list; s; s = s->next) {
        if (!s->used)
            continue;
        for (RectListNode *t = s->next; t; t = t->next) {
            if (!t->used)
                continue;
            // The tests are inclusive, so of two equal rectangles the earlier is dropped and the
            // later stays.
            if (t->y0 <= s->y0 && t->x0 <= s->x0 && s->y1 <= t->y1 && s->x1 <= t->x1) {
                s->used = 0;
                break;
            }
            if (s->y0 <= t->y0 && s->x0 <= t->x0 && t->y1 <= s->y1 && t->x1 <= s->x1)
                t->used = 0;
        }
    }
    bool limited = false;
    e = trace(list, path, &limited);
    if (!e && limited) {
        Rect b;
        RectList_getBounds(list, &b);
        // The reset discards outlines traced so far, so the bounding rectangle stands alone.
        if (!Rect_isEmpty(&b)) {
            Path_reset(path);
            e = Path_addRect(path, &b);
        }
    }
    if (e) {
        Path_destroy(path);
        return e;
    }
    *out = path;
    return 0;
}
