// Focus targets, the nearest-item search and the input on a view.
#include "edr_focus.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "edr_doc.h"
#include "edr_events.h"
#include "edr_node.h"
#include "engine.h"

namespace {

// Null means that ruleAccepts falls back to its built-in test. The pointer is atomic because
// Edr_setFocusRule can replace it while another thread searches.
std::atomic<Edr_FocusRuleFn> g_rule{nullptr};

bool hasHandlers(const Edr_Node *n)
{
    return Edr_Node_getType(n) == EDR_NODE_GROUP && n->u.group.ext && n->u.group.ext->handlers;
}

bool ruleAccepts(Edr_Doc *doc, Edr_Node *n)
{
    // Loaded once, so the null check and the call see the same rule even if it is replaced in
    // between. An installed rule replaces the test for links and handlers; it does not add to it.
    Edr_FocusRuleFn rule = g_rule.load();
    if (rule)
        return rule(doc, n) != 0;
    return Edr_Node_isLinkGroup(n) || hasHandlers(n);
}

int focusMode(Edr_Doc *doc) { return doc && doc->engine ? Engine_getFocusMode(doc->engine) : 0; }

// Every key but up, down and right counts as left here and in moveOfKey, so the caller must check
// the key first, as Edr_View_handleInput does.
int directionOfKey(int key)
{
    switch (key) {
    case EDR_KEY_UP: return EDR_DIR_UP;
    case EDR_KEY_DOWN: return EDR_DIR_DOWN;
    case EDR_KEY_RIGHT: return EDR_DIR_RIGHT;
    default: return EDR_DIR_LEFT;
    }
}

int moveOfKey(int key)
{
    switch (key) {
    case EDR_KEY_UP: return EDR_MOVE_UP;
    case EDR_KEY_DOWN: return EDR_MOVE_DOWN;
    case EDR_KEY_RIGHT: return EDR_MOVE_RIGHT;
    default: return EDR_MOVE_LEFT;
    }
}

// R overlaps Q by more than a tenth of Q's size on each axis.
bool overlapsEnough(const Rect *r, const Rect *q)
{
    // For q spanning 0 to 100 the inner span is 10 to 90: an r starting at 89 overlaps it, one
    // starting at 90 does not. A side shorter than 10 is not shrunk.
    int32_t mx = (q->x1 - q->x0) / 10, my = (q->y1 - q->y0) / 10;
    Rect inner = {q->x0 + mx, q->y0 + my, q->x1 - mx, q->y1 - my};
    return r->x0 < inner.x1 && inner.x0 < r->x1 && r->y0 < inner.y1 && inner.y0 < r->y1;
}

// State of one forEachItem walk. best starts at EDR_SCORE_NONE, so winner stays null until an item
// gets a real score.
struct Search {
    Edr_Doc *doc;
    const Rect *q;
    const Point *p;
    uint32_t flags;
    uint32_t options;
    int32_t best;
    Edr_Node *winner;
};

int visit(const Edr_FocusItem *item, void *data)
{
    auto *s = static_cast<Search *>(data);
    Edr_Node *n = item->node;
    if (!n)
        return 0;
    // A focusable search needs a visible, non-empty item. Any other search takes only nodes
    // without children and ignores visibility.
    if (s->flags & EDR_FIND_FOCUSABLE) {
        if (!item->visible || Rect_isEmpty(&item->rect) || !Edr_Node_isFocusable(s->doc, n))
            return 0;
    } else if (Edr_Node_getFirstChild(n)) {
        return 0;
    }
    int32_t score = Edr_View_score(&item->rect, s->q, s->p, s->flags, s->options);
    // On equal scores the first item visited stays the winner, except in an upward area search,
    // where the last one does. The EDR_SCORE_NONE check keeps a rejected item from tying with the
    // starting value.
    bool upArea = (s->flags & EDR_FIND_DIRECTION) == EDR_DIR_UP && (s->flags & EDR_FIND_AREA);
    if (score < s->best || (upArea && score == s->best && score != EDR_SCORE_NONE)) {
        s->best = score;
        // The item is scored by its own rectangle, but the winner can be an ancestor, such as the
        // link group around a piece of text.
        s->winner = (s->flags & EDR_FIND_FOCUSABLE) ? Edr_Node_findFocusTarget(s->doc, n) : n;
    }
    return 0;
}

// Under the read lock: whether the node hangs from the document's root (a removed node's item
// may outlive it in a view until the next layout pass).
bool inTree(Edr_Doc *doc, const Edr_Node *n)
{
    // A deleted node anywhere on the way up rules the node out, and so does a chain that ends at a
    // top other than the document's root.
    for (; n; n = n->parent) {
        if (n->flags & EDR_FLAG_DELETED)
            return false;
        if (!n->parent)
            return n == doc->root;
    }
    return false;
}

struct HitWalk {
    const Edr_ViewHandler *h;
    void *view;
    Edr_Doc *doc;
    int32_t x, y;
    Edr_Node *node;
    Edr_FocusItem item;
    bool found;
};

// A later match overwrites an earlier one, so the last matching item visited is the hit. The climb
// through the tree comes last in the test, after the cheaper checks.
int hitVisit(const Edr_FocusItem *item, void *data)
{
    auto *w = static_cast<HitWalk *>(data);
    if (!item->node || !item->visible || !Rect_containsPoint(&item->rect, w->x, w->y) || !inTree(w->doc, item->node))
        return 0;
    Edr_Node *node = item->node;
    // For a shape the rectangle is only a first filter: hitShape decides if the handler has one,
    // otherwise the rectangle is enough.
    if (item->kind == EDR_ITEM_SHAPE) {
        if (w->h->hitShape && !w->h->hitShape(w->view, item, w->x, w->y))
            return 0;
    } else if (item->kind == EDR_ITEM_WIDGET && w->h->hitWidget) {
        Edr_Node *inWidget = nullptr;
        // A failure or a missing inner node counts as a miss and keeps any earlier hit. On success
        // the inner node is reported, together with the widget's own item.
        if (w->h->hitWidget(w->view, item, w->x, w->y, &inWidget) != 0 || !inWidget)
            return 0;
        node = inWidget;
    }
    w->node = node;
    w->item = *item;
    w->found = true;
    return 0;
}

} // namespace

// Returns 1 when the matrix cannot be inverted or a coordinate does not fit in 32 bits; out is
// then left untouched.
int Edr_View_pointBack(const Matrix *m, int32_t x, int32_t y, Point *out)
{
    if (!m || !out)
        return EDR_NULL_ARGUMENT;
    // (x, y) = A p / 65536 + t, so p = 65536 adj(A) (x - tx, y - ty) / det(A): one division, in
    // 128 bits, rounded half away from zero.
    const __int128 det = (__int128)m->a * m->d - (__int128)m->b * m->c;
    if (det == 0)
        return 1;
    const __int128 dx = (__int128)x - m->tx, dy = (__int128)y - m->ty;
    // With a = d = 131072 (a scale of 2), b = c = 0 and tx = 10, x = 30 gives dx = 20 and p.x =
    // 10.
    const __int128 nx = ((__int128)m->d * dx - (__int128)m->c * dy) * 65536;
    const __int128 ny = ((__int128)m->a * dy - (__int128)m->b * dx) * 65536;
    auto divide = [det](__int128 n, int32_t *v) {
        // The signs are moved so that the divisor is positive; half of it is then added to the
        // magnitude. So -5 / 2 gives -3 and 5 / 2 gives 3.
        const __int128 d = det < 0 ? -det : det;
        const __int128 s = det < 0 ? -n : n;
        const __int128 q = s >= 0 ? (s + d / 2) / d : -((-s + d / 2) / d);
        if (q < INT32_MIN || q > INT32_MAX)
            return false;
        *v = (int32_t)q;
        return true;
    };
    Point p;
    if (!divide(nx, &p.x) || !divide(ny, &p.y))
        return 1;
    *out = p;
    return 0;
}

// On a hit the caller owns a reference on *node and must release it. A return of 0 with a null
// *node means that nothing was hit.
int Edr_View_hitTest(const Edr_ViewHandler *h, void *view, int32_t x, int32_t y, Edr_Node **node, Edr_ViewHit *hit,
                     int wantPosition)
{
    if (!node)
        return EDR_NULL_ARGUMENT;
    *node = nullptr;
    if (hit) {
        *hit = Edr_ViewHit{};
        hit->position = -1;
    }
    if (!h || !h->document || !h->forEachItem)
        return EDR_NULL_ARGUMENT;
    Edr_Doc *doc = h->document(view);
    if (!doc)
        return EDR_NULL_ARGUMENT;
    // Items are compared in their own coordinates, so the view point goes back through the inverse
    // matrix. From here on x and y are item coordinates.
    if (h->getItemsToView) {
        Matrix toView;
        int rc = h->getItemsToView(view, &toView);
        if (rc)
            return rc;
        Point p;
        if (Edr_View_pointBack(&toView, x, y, &p))
            return 0; /* no item point shows there */
        x = p.x;
        y = p.y;
    }
    HitWalk w{h, view, doc, x, y, nullptr, Edr_FocusItem{}, false};
    Edr_readLock(doc);
    int rc = h->forEachItem(view, 1, hitVisit, &w);
    // The walk found the node in the tree under the lock, so the tree holds it; a node nothing
    // else holds yet (most of a parsed page) counts no references of its own.
    if (!rc && w.found && (rc = Edr_Node_addRefUnlessDeleted(doc, w.node)) == 0)
        *node = w.node;
    // Layout's item is asked while the lock still keeps a layout pass from replacing it.
    if (!rc && w.found && hit) {
        // Reached only once the reference is taken, so after a failure hit keeps its reset values.
        // The point becomes relative to the item: x = 130 in an item starting at 100 gives 30.
        hit->item = w.item;
        hit->at = Point{x - w.item.rect.x0, y - w.item.rect.y0};
        if (wantPosition && w.item.kind == EDR_ITEM_TEXT && h->textPosition &&
            h->textPosition(view, &w.item, x, y, &hit->position, &hit->after) != 0) {
            hit->position = -1;
            hit->after = 0;
        }
    }
    Edr_readUnlock(doc);
    return rc;
}

void Edr_setFocusRule(Edr_FocusRuleFn rule) { g_rule.store(rule); }

int Edr_Node_isLinkGroup(const Edr_Node *node)
{
    return Edr_Node_getType(node) == EDR_NODE_GROUP && node->u.group.ext && node->u.group.ext->link;
}

// Climbs parent links, so the callers here that search or handle a press hold the read lock. The
// result carries no new reference.
Edr_Node *Edr_Node_findFocusTarget(Edr_Doc *doc, Edr_Node *node)
{
    if (!node)
        return nullptr;
    int mode = focusMode(doc);
    if (Edr_Node_isWidgetGroup(node)) {
        if (mode == 1)
            return nullptr;
        // Takes the outermost widget group reachable through an unbroken run of accepted
        // widget-group parents. The starting group itself is not put to the rule.
        Edr_Node *n = node;
        while (n->parent && Edr_Node_isWidgetGroup(n->parent) && ruleAccepts(doc, n->parent))
            n = n->parent;
        return n;
    }
    // Only a group can be a target, so other content starts at its parent.
    Edr_Node *n = Edr_Node_getType(node) == EDR_NODE_GROUP ? node : node->parent;
    for (; n; n = n->parent) {
        // In mode 1 the object test comes before the widget-group stop below, so a widget group
        // that holds an object still qualifies.
        if (mode == 1 ? Edr_Node_holdsObject(n) != 0 : ruleAccepts(doc, n))
            return n;
        if (mode == 1 && Edr_Node_isWidgetGroup(n))
            return nullptr;
    }
    return nullptr;
}

int Edr_Node_isFocusable(Edr_Doc *doc, Edr_Node *node)
{
    Edr_Node *target = Edr_Node_findFocusTarget(doc, node);
    if (!target)
        return 0;
    // Other content is focusable as soon as it has a target. A group must qualify by itself, so a
    // plain group inside a link is refused although its text is accepted.
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        return 1;
    if (Edr_Node_isLinkGroup(node) || hasHandlers(node))
        return 1;
    // Of nested widget groups only the one chosen as the target passes here, not those inside it.
    if (Edr_Node_isWidgetGroup(node) && target == node && ruleAccepts(doc, node))
        return 1;
    if (focusMode(doc) == 1 && Edr_Node_holdsObject(node))
        return 1;
    return 0;
}

// Lower is better, and EDR_SCORE_NONE rejects the candidate. Sums are taken in 64 bits, so extreme
// coordinates do not overflow.
int32_t Edr_View_score(const Rect *r, const Rect *q, const Point *p, uint32_t flags, uint32_t optionFlags)
{
    const int64_t D = 1073741824;
    int dir = (int)(flags & EDR_FIND_DIRECTION);
    bool strict = (flags & EDR_FIND_STRICT) != 0;
    bool area = (flags & EDR_FIND_AREA) != 0;
    int64_t h = ((int64_t)r->x0 + r->x1) / 2, m = ((int64_t)r->y0 + r->y1) / 2;
    int64_t prim = 0, sec = 0;
    bool known = dir == EDR_DIR_LEFT || dir == EDR_DIR_RIGHT || dir == EDR_DIR_DOWN || dir == EDR_DIR_UP;
    if (known) {
        bool band;
        // With this option an area search accepts an item that sticks out of q, as long as it
        // overlaps enough. The centre-line and containment tests below are then skipped.
        if (area && (optionFlags & 1)) {
            band = overlapsEnough(r, q);
        } else {
            switch (dir) {
            case EDR_DIR_LEFT: band = q->y0 <= m && m <= q->y1 && r->x1 <= q->x1; break;
            case EDR_DIR_RIGHT: band = q->y0 <= m && m <= q->y1 && r->x0 >= q->x0; break;
            case EDR_DIR_DOWN: band = q->x0 <= h && h <= q->x1 && r->y0 >= q->y0; break;
            default: band = q->x0 <= h && h <= q->x1 && r->y1 <= q->y1; break;
            }
            // Containment is strict on all four sides: an item that shares an edge with q is
            // rejected.
            if (band && area && !(q->x0 < r->x0 && r->x1 < q->x1 && q->y0 < r->y0 && r->y1 < q->y1))
                return EDR_SCORE_NONE;
        }
        if (!band)
            return EDR_SCORE_NONE;
        // A candidate past q's edge gets D added, which ranks it behind those still within. Going
        // right with q from 0 to 100 and p at 50, an item at 60 to 80 scores 20, and one at 120 to
        // 140 on p's line scores D + 20.
        bool beyond;
        switch (dir) {
        case EDR_DIR_LEFT:
            beyond = r->x0 < q->x0 && r->x1 < p->x;
            prim = beyond ? (int64_t)q->x0 - r->x1 + D : (int64_t)r->x0 - q->x0;
            // Sideways offset weighs a sixteenth of distance along the direction: a centre 160 off
            // p's line adds 10.
            sec = beyond ? (m - p->y) / 16 : 0;
            break;
        case EDR_DIR_RIGHT:
            beyond = q->x1 < r->x1 && p->x < r->x0;
            prim = beyond ? (int64_t)r->x0 - q->x1 + D : (int64_t)q->x1 - r->x1;
            sec = beyond ? (m - p->y) / 16 : 0;
            break;
        case EDR_DIR_DOWN:
            beyond = q->y1 < r->y1 && p->y < r->y0;
            prim = beyond ? (int64_t)r->y0 - q->y1 + D : (int64_t)q->y1 - r->y1;
            sec = beyond ? (h - p->x) / 16 : 0;
            break;
        default:
            beyond = r->y0 < q->y0 && r->y1 < p->y;
            prim = beyond ? (int64_t)q->y0 - r->y1 + D : (int64_t)r->y0 - q->y0;
            sec = beyond ? (h - p->x) / 16 : 0;
            break;
        }
        if (!beyond && strict)
            return EDR_SCORE_NONE;
    } else {
        // Without a direction the score is the horizontal plus vertical distance from p to the
        // item's centre: p (10, 10) and centre (13, 14) give 7.
        prim = p->x - h;
        sec = p->y - m;
    }
    if (std::llabs(prim) >= EDR_SCORE_NONE)
        return EDR_SCORE_NONE;
    int64_t score = std::llabs(prim) + std::llabs(sec);
    return score >= EDR_SCORE_NONE ? EDR_SCORE_NONE : (int32_t)score;
}

// Unlike Edr_View_hitTest, this adds no reference to *out. A return of 0 with a null *out means
// that no item qualified.
int Edr_View_findNearest(Edr_Doc *doc, const Edr_ViewHandler *h, void *view, const Rect *q, const Point *p,
                         uint32_t flags, Edr_Node **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    if (!doc || !h || !h->forEachItem || !q || !p)
        return EDR_NULL_ARGUMENT;
    Search s{doc, q, p, flags, doc->engine ? Engine_getOptionFlags(doc->engine) : 0, EDR_SCORE_NONE, nullptr};
    Edr_readLock(doc);
    int rc = h->forEachItem(view, (flags & EDR_FIND_THIS_VIEW) != 0, visit, &s);
    Edr_readUnlock(doc);
    *out = s.winner;
    return rc;
}

int Edr_View_moveFocus(const Edr_ViewHandler *h, void *view, int keyCode, const Rect *visible)
{
    Edr_Node *focused = nullptr;
    int state = 0;
    h->getFocus(view, &focused, &state);
    // With a focus the handler does the move and its lost flag is the result. Without one, the
    // visible area is searched for a first target.
    if (focused) {
        int lost = 0;
        h->moveFocus(view, moveOfKey(keyCode), &lost);
        return lost;
    }
    Rect q = visible ? *visible : Rect{0, 0, 0, 0};
    Point p = {0, 0};
    Edr_Node *found = nullptr;
    uint32_t flags = (uint32_t)directionOfKey(keyCode) | EDR_FIND_THIS_VIEW | EDR_FIND_AREA | EDR_FIND_FOCUSABLE;
    Edr_View_findNearest(h->document(view), h, view, &q, &p, flags, &found);
    if (!found)
        return 0;
    h->setFocus(view, found, EDR_FOCUS_NORMAL);
    return 1;
}

// Returns 1 when the input was consumed and 0 when it is left to the caller. For keys input[1] is
// the key; for pointer codes input[2] and input[3] are the point.
int Edr_View_handleInput(const Edr_ViewHandler *h, void *view, const intptr_t input[4], const Rect *visible)
{
    if (!h || !input)
        return 0;
    Edr_Doc *doc = h->document(view);
    Edr_Node *focused = nullptr;
    int state = 0;
    h->getFocus(view, &focused, &state);
    const intptr_t code = input[0], key = input[1];
    const intptr_t event[3] = {code, key, 0};
    switch (code) {
    case EDR_INPUT_KEY_DOWN:
        // Arrow keys are consumed even when no focus moved, and they are not passed to the
        // document.
        if (key >= EDR_KEY_UP && key <= EDR_KEY_LEFT) {
            Edr_View_moveFocus(h, view, (int)key, visible);
            return 1;
        }
        if (key == EDR_KEY_CALLER_1 || key == EDR_KEY_CALLER_2)
            return 0;
        if (key == EDR_KEY_SELECT) {
            // The first select activates the focused node; a further one, or one with no focus,
            // sends the full key and pointer sequence.
            if (focused && state != EDR_FOCUS_ACTIVE) {
                h->setFocus(view, focused, EDR_FOCUS_ACTIVE);
            } else {
                // A press and release at the focus clicks the focused node.
                const intptr_t up[3] = {EDR_INPUT_KEY_UP, key, 0};
                const intptr_t down[3] = {EDR_INPUT_POINTER_DOWN, 0, 0};
                const intptr_t release[3] = {EDR_INPUT_POINTER_UP, 0, 0};
                Edr_Doc_translateInput(doc, focused, event);
                Edr_Doc_translateInput(doc, focused, up);
                Edr_Doc_translateInput(doc, focused, down);
                Edr_Doc_translateInput(doc, focused, release);
            }
            return 1;
        }
        Edr_Doc_translateInput(doc, focused, event);
        return 1;
    case EDR_INPUT_KEY_UP:
        if (key >= EDR_KEY_UP && key <= EDR_KEY_CALLER_2)
            return 0;
        Edr_Doc_translateInput(doc, focused, event);
        return 1;
    case EDR_INPUT_POINTER_DOWN: {
        // held carries a reference from Edr_View_hitTest and is released below; a node from the
        // handler's own hitTest is not released here.
        Edr_Node *hit = nullptr, *held = nullptr;
        if (h->hitTest)
            h->hitTest(view, (int32_t)input[2], (int32_t)input[3], &hit);
        else if (Edr_View_hitTest(h, view, (int32_t)input[2], (int32_t)input[3], &held, nullptr, 0) == 0)
            hit = held;
        // The lock covers only the climb to the target and is dropped before the handler's
        // setFocus is called.
        Edr_readLock(doc);
        Edr_Node *target = hit ? Edr_Node_findFocusTarget(doc, hit) : nullptr;
        Edr_readUnlock(doc);
        if (held)
            Edr_Obj_release(doc, held);
        if (!target)
            h->setFocus(view, nullptr, EDR_FOCUS_NORMAL);
        else if (target != focused)
            h->setFocus(view, target, EDR_FOCUS_NORMAL);
        else if (state != EDR_FOCUS_ACTIVE)
            h->setFocus(view, target, EDR_FOCUS_ACTIVE);
        const intptr_t down[3] = {code, input[2], input[3]};
        // The focus is read again because the calls above may have changed it, and the press must
        // go to the node focused now.
        h->getFocus(view, &focused, &state);
        Edr_Doc_translateInput(doc, focused, down);
        return 1;
    }
    case EDR_INPUT_POINTER_UP: {
        const intptr_t up[3] = {code, input[2], input[3]};
        // A release reaches the document only while the focus is active, but it is consumed either
        // way.
        if (focused && state == EDR_FOCUS_ACTIVE)
            Edr_Doc_translateInput(doc, focused, up);
        return 1;
    }
    default:
        return 0;
    }
}
