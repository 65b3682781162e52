// Directional focus search: score candidates straight ahead, reject those hidden behind others,
// and prefer one in line with the current element.
#include "focus.h"

#include "edr_doc.h"
#include "edr_node.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// MAX_ROUNDS caps the rounds of Focus_searchDirection, each of which can walk the boxes twice.
enum { NODE_DIED = 1537, MAX_ROUNDS = 4096 };

// A candidate kept in Search owns a reference to its document and its node. The one walkFn builds
// on its stack merely borrows them, so it must not go through dropRefs.
struct Candidate {
    Edr_Doc *doc = nullptr;
    Edr_Node *node = nullptr;
    const void *box = nullptr;
    Rect rect{};
};

// Empties the candidate as well as releasing it, so a second call on the same one does nothing.
// The node goes first because its release takes the document.
void dropRefs(Candidate *c)
{
    if (c->node)
        Edr_Obj_release(c->doc, c->node);
    if (c->doc)
        Edr_Doc_release(c->doc);
    *c = Candidate{};
}

// The old references go before the new ones are taken, so after a failure the target is empty and
// the caller has nothing to undo.
int takeRefs(Candidate *to, Edr_Doc *doc, Edr_Node *node, const void *box, const Rect &rect)
{
    dropRefs(to);
    Edr_Node *ref = nullptr;
    Edr_Doc_addRef(doc);
    if (int rc = Edr_Obj_addRef(doc, node, &ref)) {
        Edr_Doc_release(doc);
        return rc ? rc : NODE_DIED;
    }
    *to = Candidate{doc, ref, box, rect};
    return 0;
}

// State shared by the walks of one search. pass selects what walkFn does with a box: 1 scores it,
// 2 tests whether it hides B from R, 3 looks for one in line with R. Apart from scope, the
// rectangles here are transformed ones.
struct Search {
    uint32_t direction;
    Rect R;               /* current rectangle, transformed */
    Edr_Node *current;
    const Rect *scope;    /* untransformed */
    Candidate best;
    int32_t bestScore;
    int32_t threshold;
    const void *skipBox;
    bool haveSkip;
    Candidate fallback;
    // Second pass and blocking test.
    Rect winner;
    Rect B;
    // 0: nothing in the way; 1: a box reaches into the space between R and B; 2: a box spans it
    // from side to side.
    int blocking;
    int pass;
};

bool overlaps(const Rect &a, const Rect &b) { return a.x1 > b.x0 && a.x0 < b.x1 && a.y1 > b.y0 && a.y0 < b.y1; }

// The node that stands for the candidate: itself or its nearest focusable ancestor; null when the
// walk meets the current node first (elements inside the focused one).
Edr_Node *standIn(Search *s, Edr_Doc *doc, Edr_Node *node, int wantsAncestor)
{
    if (!wantsAncestor)
        return node;
    const DisplayLayoutServices *l = DisplayList_layoutServices();
    for (Edr_Node *n = node; n; n = Edr_Node_getParent(n)) {
        if (n == s->current)
            return nullptr;
        if (!l->isFocusable || l->isFocusable(doc, n))
            return n;
    }
    return nullptr;
}

// With dx > 0 the result is positive when (x, y) lies at a larger y than the line through (x0, y0)
// with slope dyLine / dx. Multiplying out avoids a division and its rounding.
int64_t side(int64_t dx, int64_t y, int64_t y0, int64_t dyLine, int64_t x, int64_t x0)
{
    return dx * (y - y0) - dyLine * (x - x0);
}

void score(Search *s, const Candidate &n, int *result)
{
    const Rect &N = n.rect, &R = s->R;
    int64_t gap = int64_t(N.x0) - R.x1;
    bool eligible = false;
    int64_t sc = 0;
    const bool overlapping = gap < 0 && N.x1 > R.x0 && N.y0 < R.y1 && N.y1 > R.y0;
    if (overlapping) {
        // Overlapping boxes compare doubled centres, which avoids halving. The score then works
        // out as twice the negative gap plus p: R at x 0 to 10 and N at 5 to 20 on the same centre
        // line give 15 + 0 - 25 = -10.
        gap = (int64_t(N.x0) + N.x1) - (int64_t(R.x0) + R.x1);
        const int64_t p = std::llabs((int64_t(N.y0) + N.y1) - (int64_t(R.y0) + R.y1));
        if (p <= gap) {
            // A zero gap here means equal centres. One direction of each opposite pair then moves
            // to the larger box and the other to the smaller, so nested boxes can be left and
            // entered again; a box equal to R is not eligible.
            if (gap != 0)
                eligible = true;
            else if (s->direction & (FOCUS_DIR_SWAP_NEGATE | FOCUS_DIR_NONE))
                eligible = N.x1 > R.x1;
            else
                eligible = N.x1 < R.x1;
        } else {
            eligible = N.x0 > (int64_t(R.x0) + R.x1) / 2;
        }
        sc = gap + p - ((int64_t(N.x1) - N.x0) + (int64_t(R.x1) - R.x0));
    } else if (gap >= 0) {
        // Sideways distance may not exceed the distance ahead. For R (0,0,10,10) and N
        // (30,20,40,30) the gap is 20 and the sideways distance 10, so N is eligible; p is 20 - 5
        // = 15 and the score 35.
        eligible = int64_t(N.y0) - R.y1 <= gap && int64_t(R.y0) - N.y1 <= gap;
        const int64_t c = (int64_t(R.y0) + R.y1) / 2;
        const int64_t p = c < N.y0 ? N.y0 - c : (c > N.y1 ? c - N.y1 : 0);
        sc = gap + p;
    }
    // The strict < keeps the first of equal scores in walk order; the threshold shuts out winners
    // that earlier rounds found blocked.
    if (eligible && sc < s->bestScore && sc > s->threshold) {
        if (int rc = takeRefs(&s->best, n.doc, n.node, n.box, n.rect)) {
            dropRefs(&s->best);
            s->bestScore = INT32_MAX;
            *result = rc;
            return;
        }
        s->bestScore = int32_t(sc < INT32_MIN ? INT32_MIN : sc);
    }
    // Past the last blocked winner, boxes with the same score become eligible. If A and B both
    // score 40 and A was blocked, the threshold is 40 up to A and 39 after it, so B gets its turn.
    if (s->haveSkip && n.box == s->skipBox)
        s->threshold -= 1;
}

// The corridor runs from R's far edge to B's near edge, bounded by lines joining their corners.
// With R (0,0,10,10) and B (50,0,60,10), K (20,5,30,20) enters it and gives 1, while K
// (20,-5,30,15) crosses it and gives 2, which stops the walk.
void blockTest(Search *s, const Rect &K, int *stop)
{
    const Rect &R = s->R, &B = s->B;
    if (K.x1 <= R.x1 || K.x0 >= B.x0 || overlaps(K, R) || overlaps(K, B))
        return;
    const int64_t dx = int64_t(B.x0) - R.x1;
    const int64_t lowSlope = int64_t(B.y0) - R.y0, highSlope = int64_t(B.y1) - R.y1;
    const int64_t cx0 = std::max(K.x0, R.x1), cx1 = std::min(K.x1, B.x0);
    const int64_t lowerLowest = lowSlope >= 0 ? cx0 : cx1, lowerHighest = lowSlope >= 0 ? cx1 : cx0;
    const int64_t upperHighest = highSlope >= 0 ? cx1 : cx0, upperLowest = highSlope >= 0 ? cx0 : cx1;
    auto aboveLower = [&](int64_t x, int64_t y) { return side(dx, y, R.y0, lowSlope, x, R.x1) > 0; };
    auto belowUpper = [&](int64_t x, int64_t y) { return side(dx, y, R.y1, highSlope, x, R.x1) < 0; };
    bool entered = false;
    // Once a box has entered the corridor, just a full crossing can change the answer, so later
    // boxes skip the entry test.
    if (s->blocking == 0) {
        if (!(aboveLower(lowerLowest, K.y1) && belowUpper(upperHighest, K.y0)))
            return;
        s->blocking = 1;
        entered = true;
    }
    (void)entered;
    if (!aboveLower(lowerHighest, K.y0) && !belowUpper(upperLowest, K.y1)) {
        s->blocking = 2;
        *stop = 1;
    }
}

int walkFn(Edr_Doc *doc, Edr_Node *node, const void *box, const Rect *rect, void *data, int wantsAncestor, int *stop)
{
    auto *s = static_cast<Search *>(data);
    if (s->scope && !Rect_overlapsEnough(s->scope, rect))
        return 0;
    Candidate n;
    n.doc = doc;
    n.box = box;
    n.rect = Focus_transformRect(rect, s->direction);
    if (s->pass == 2) { // blocking test
        blockTest(s, n.rect, stop);
        return 0;
    }
    n.node = standIn(s, doc, node, wantsAncestor);
    if (!n.node)
        return 0;
    if (s->pass == 3) { // in line with the current element, within the first winner's reach
        const Rect &N = n.rect, &R = s->R, &W = s->winner;
        if (N.x0 < R.x1 || !(R.y0 < N.y1 && N.y0 < R.y1) || int64_t(N.x0) - R.x1 >= s->bestScore)
            return 0;
        // Rejects a box whose shared stretch with the winner is no longer than its overhang at
        // both ends. With W at x 20 to 40, N at 35 to 60 shares 5 and is dropped; N at 25 to 45
        // shares 15 but overhangs by 5, so it stays.
        const int64_t reach = int64_t(W.x1) - N.x0;
        if (int64_t(N.x1) - W.x1 >= reach && int64_t(N.x0) - W.x0 >= reach)
            return 0;
        if (int rc = takeRefs(&s->best, doc, n.node, box, N))
            return rc;
        s->bestScore = int32_t(int64_t(N.x0) - R.x1);
        return 0;
    }
    int result = 0;
    score(s, n, &result);
    return result;
}

int walk(Edr_Doc *document, Search *s, int walkMode)
{
    const DisplayLayoutServices *l = DisplayList_layoutServices();
    if (!l->walkFocusBoxes)
        return 0;
    const int rc = l->walkFocusBoxes(document, walkFn, walkMode, s);
    return rc == FOCUS_WALK_GO_ON ? 0 : rc;
}

} // namespace

Rect Focus_transformRect(const Rect *r, uint32_t direction)
{
    Rect t = *r;
    if (direction & (FOCUS_DIR_SWAP_NEGATE | FOCUS_DIR_SWAP))
        t = Rect{r->y0, r->x0, r->y1, r->x1};
    // The two x edges change places when negated, which keeps x0 <= x1. Swap and negate turn
    // (10,20,30,40) into (-40,10,-20,30).
    if (direction & (FOCUS_DIR_SWAP_NEGATE | FOCUS_DIR_NEGATE)) {
        const int32_t x0 = t.x0;
        t.x0 = -t.x1;
        t.x1 = -x0;
    }
    return t;
}

int Focus_searchDirection(Edr_Doc *document, uint32_t direction, Edr_Doc **doc, Edr_Node **node, const void **box,
                          const Rect *current, int walkMode, const Rect *scope)
{
    Search s{};
    s.direction = direction;
    s.R = Focus_transformRect(current, direction);
    // *node is an input too: it must hold the current node on entry, since standIn stops there.
    s.current = *node;
    s.scope = scope;
    s.threshold = INT32_MIN;
    bool found = false;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        dropRefs(&s.best);
        s.bestScore = INT32_MAX;
        s.pass = 1;
        if (walk(document, &s, walkMode))
            dropRefs(&s.best); // a failed walk counts as finding nothing
        if (!s.best.node) {
            if (s.fallback.node) {
                s.best = s.fallback;
                s.fallback = Candidate{};
                found = true;
            }
            break;
        }
        int blocked = 0;
        // The corridor needs a positive width, so touching or overlapping winners are accepted
        // untested.
        if (s.bestScore > 0 && s.best.rect.x0 > s.R.x1) {
            s.B = s.best.rect;
            s.blocking = 0;
            s.pass = 2;
            walk(document, &s, walkMode);
            blocked = s.blocking;
        }
        if (blocked == 0) {
            dropRefs(&s.fallback);
            found = true;
            break;
        }
        s.threshold = s.bestScore;
        s.skipBox = s.best.box;
        s.haveSkip = true;
        // The first partly hidden winner is kept in case no later round finds a clear one.
        // Clearing best hands its references over; otherwise the next round would release them.
        if (blocked == 1 && !s.fallback.node) {
            s.fallback = s.best;
            s.best = Candidate{};
        } else {
            dropRefs(&s.best);
        }
    }
    dropRefs(&s.fallback);
    if (found && !(s.R.y0 < s.best.rect.y1 && s.best.rect.y0 < s.R.y1)) {
        // Not in line: a nearer candidate in line within the winner's reach is preferred.
        Candidate first = s.best;
        s.best = Candidate{};
        s.winner = first.rect;
        s.bestScore = INT32_MAX;
        s.pass = 3;
        // If this walk fails or finds nothing, the first winner stands.
        if (walk(document, &s, walkMode) || !s.best.node) {
            dropRefs(&s.best);
            s.best = first;
        } else {
            dropRefs(&first);
        }
    }
    if (!found) {
        dropRefs(&s.best);
        *doc = nullptr;
        *node = nullptr;
        *box = nullptr;
        return 0;
    }
    *doc = s.best.doc;
    *node = s.best.node;
    *box = s.best.box;
    return 0;
}
