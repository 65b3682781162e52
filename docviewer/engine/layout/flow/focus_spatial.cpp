// Spatial focus movement: the candidates a page and its frames show on screen, in the top page's
// coordinates, handed to the display library's direction search; the move from the highlight's
// place to the nearest candidate in the key's direction, asking the caller's filter first.
#include "focus_move.h"

#include <climits>
#include <utility>
#include <vector>

#include "edr_doc.h"
#include "edr_focus.h"
#include "focus.h"
#include "focus_highlight.h"
#include "focus_items.h"
#include "focus_order.h"
#include "layout.h"
#include "layoutservices.h"
#include "viewstate.h"

namespace {

// Frames nest no deeper than this in any page a reader builds; a deeper chain (or a document
// framing itself) is not followed further.
const int MAX_FRAME_DEPTH = 16;

// A walker answer that only tells the display library's walk to end early (its stop flag).
const int WALK_STOPPED = INT_MIN;

// The framed document an element holds (no reference), or null.
Edr_Doc *framedDocument(Edr_Node *element)
{
    Edr_Node *frame =
        element && Edr_Node_getType(element) == EDR_NODE_GROUP ? Edr_Node_findFrameChild(element) : nullptr;
    return frame ? frame->u.frame.doc : nullptr;
}

struct FrameRef {
    Edr_Node *holder; /* the element holding the frame node (a reference) */
    Edr_Doc *doc;     /* the framed document (a user reference) */
};

int walkFramed(Doc_FramedFn fn, void *data, Edr_Doc *doc, Point offset, int depth)
{
    std::vector<FrameRef> frames;
    Edr_readLock(doc);
    int skip = 0;
    int rc = fn(doc, &offset, &skip, data);
    if (!rc && !skip && depth < MAX_FRAME_DEPTH) {
        // The frames are gathered under the lock and visited after it is let go, so no framed
        // document's lock is waited for while this one is held.
        struct Gather {
            Edr_Doc *doc;
            std::vector<FrameRef> *out;
        } g{doc, &frames};
        Edr_Node_traverse(
            [](Edr_Node *node, int *, int *, void *user) -> int {
                auto *g = static_cast<Gather *>(user);
                if (Edr_Node_getType(node) != EDR_NODE_FRAME || !node->u.frame.doc)
                    return 0;
                Edr_Node *holder = Edr_Node_getParent(node);
                Edr_Doc *sub = nullptr;
                if (!holder || Edr_Doc_tryAddRef(node->u.frame.doc, &sub) || !sub)
                    return 0;
                if (Edr_Node_addRefUnlessDeleted(g->doc, holder)) {
                    Edr_Doc_release(sub);
                    return 0;
                }
                g->out->push_back(FrameRef{holder, sub});
                return 0;
            },
            nullptr, &g, 0, Edr_Doc_getRoot(doc));
    }
    Edr_readUnlock(doc);
    size_t i = 0;
    for (; i < frames.size() && !rc; i++) {
        Rect b{};
        Focus_getElementBounds(doc, frames[i].holder, &b);
        if (!Rect_isEmpty(&b)) {
            // The framed page's top-left corner stands at the frame element's left and top edges.
            const Point inner{Layout_add(offset.x, b.x0), Layout_add(offset.y, b.y1)};
            rc = walkFramed(fn, data, frames[i].doc, inner, depth + 1);
        }
    }
    for (FrameRef &f : frames) {
        Edr_Obj_release(doc, f.holder);
        Edr_Doc_release(f.doc);
    }
    return rc;
}

struct CandidateWalk {
    Focus_CandidateFn fn;
    void *data;
    Edr_Doc *top;
    int viewIndex;
};

// One document of the walk: its views' marked items (the top page's view at the index only).
int visitDocument(Edr_Doc *doc, const Point *offset, int *, void *data)
{
    auto *w = static_cast<CandidateWalk *>(data);
    const int only = doc == w->top ? w->viewIndex : -1;
    Edr_Doc_viewReadLock(doc);
    FocusItems items;
    int rc = items.collect(doc, only);
    for (const FocusItemChain &c : items.chains) {
        const int index = c.viewIndex;
        for (DisplayItem *i = c.items; i && !rc; i = i->next) {
            if (!i->node)
                continue;
            const Rect b = FocusItems_bounds(c, i);
            if ((i->flags & ITEM_FLAG_FOCUS_MARKS) == ITEM_FLAG_FOCUS_CANDIDATE) {
                i->flags &= ~(uint32_t)ITEM_FLAG_FOCUS_MARKS;
                if (!(i->flags & DISPLAY_FLAG_HIDDEN) && !Rect_isEmpty(&b) &&
                    Edr_Node_findFocusTarget(doc, i->node))
                    i->flags |= ITEM_FLAG_FOCUSABLE;
            }
            // A restyle may have hidden an item since it was marked.
            if (!(i->flags & ITEM_FLAG_FOCUS_MARKS) || (i->flags & DISPLAY_FLAG_HIDDEN) || Rect_isEmpty(&b))
                continue;
            if (Edr_Node_addRefUnlessDeleted(doc, i->node))
                continue;
            const Rect r{Layout_add(b.x0, offset->x), Layout_add(b.y0, offset->y), Layout_add(b.x1, offset->x),
                         Layout_add(b.y1, offset->y)};
            const int highlighted = (i->flags & ITEM_FLAG_FOCUS_MARKS) == ITEM_FLAG_FOCUS_MARKS;
            rc = w->fn(doc, i->node, i, &r, w->data, highlighted, index);
            Edr_Node_releaseLocked(doc, i->node);
        }
        if (rc)
            break;
    }
    Edr_Doc_viewReadUnlock(doc);
    return rc;
}

// The display library's walk over focusable boxes, through the candidate walk.
struct ServiceWalk {
    Focus_WalkFn fn;
    void *data;
};

int serviceVisit(Edr_Doc *doc, Edr_Node *element, DisplayItem *item, const Rect *rect, void *data, int, int)
{
    auto *w = static_cast<ServiceWalk *>(data);
    int stop = 0;
    // The search stands the element the walk names for it in, and references it when it leads;
    // a reference is taken only on a node someone already holds, so that element is held here
    // for the call.
    Edr_Node *standIn = element;
    while (standIn && !Focus_isFocusable(doc, standIn))
        standIn = Edr_Node_getParent(standIn);
    if (standIn && Edr_Node_addRefUnlessDeleted(doc, standIn))
        return 0;
    int rc = w->fn(doc, element, item, rect, w->data, 1, &stop);
    Edr_Node_releaseLocked(doc, standIn);
    if (rc == FOCUS_WALK_GO_ON)
        rc = 0;
    return !rc && stop ? WALK_STOPPED : rc;
}

int walkFocusBoxes(Edr_Doc *doc, Focus_WalkFn fn, int walkMode, void *data)
{
    ServiceWalk w{fn, data};
    const int rc = Focus_forEachCandidate(doc, serviceVisit, walkMode, &w);
    return rc == WALK_STOPPED ? 0 : rc;
}

// The view of the top page that shows its focus (the one a frame holding the inner focus lies
// in), or -1 when it has none.
int focusViewIndex(Edr_Doc *doc)
{
    ViewState *s = Edr_Doc_getFocusState(doc);
    if (!s)
        return -1;
    Pal_Mutex_lock(&s->mutex);
    const int index = s->element ? s->viewIndex : -1;
    Pal_Mutex_unlock(&s->mutex);
    return index;
}

// Where the highlight stands now: the union of the highlighted items, frames left out, in the
// top page's coordinates.
Rect highlightBounds(Edr_Doc *top, int viewIndex)
{
    struct Acc {
        Rect r = Rect_emptyBounds;
    } acc;
    Focus_forEachCandidate(
        top,
        [](Edr_Doc *, Edr_Node *element, DisplayItem *, const Rect *rect, void *data, int highlighted, int) -> int {
            if (highlighted && !framedDocument(element))
                Rect_union(&static_cast<Acc *>(data)->r, rect);
            return 0;
        },
        viewIndex, &acc);
    return acc.r;
}

// The top-left corner of doc's page in top's coordinates; 0, or 1 when doc is not top nor shown in
// one of its frames.
int frameOffsetOf(Edr_Doc *top, Edr_Doc *doc, Point *out)
{
    struct Find {
        Edr_Doc *doc;
        Point at;
    } f{doc, {0, 0}};
    const int rc = Doc_forEachFramedDocument(
        [](Edr_Doc *d, const Point *offset, int *, void *data) -> int {
            auto *f = static_cast<Find *>(data);
            if (d != f->doc)
                return 0;
            f->at = *offset;
            return 1;
        },
        &f, top);
    *out = f.at;
    return rc == 1 ? 0 : 1;
}

// The rectangle a filter is shown for a candidate, in the top page's coordinates.
Rect candidateRect(Edr_Doc *top, Edr_Doc *doc, Edr_Node *element, const void *part)
{
    Rect r = Rect_emptyBounds;
    if (part) {
        if (Focus_measure(doc, element, part, &r) == 0 && !Rect_isEmpty(&r))
            r = Rect{Layout_add(r.x0, FOCUS_OUTLINE_WIDTH), Layout_add(r.y0, FOCUS_OUTLINE_WIDTH),
                     Layout_sub(r.x1, FOCUS_OUTLINE_WIDTH), Layout_sub(r.y1, FOCUS_OUTLINE_WIDTH)};
    } else {
        Focus_getElementBounds(doc, element, &r);
    }
    Point at{0, 0};
    frameOffsetOf(top, doc, &at);
    if (Rect_isEmpty(&r))
        return r;
    return Rect{Layout_add(r.x0, at.x), Layout_add(r.y0, at.y), Layout_add(r.x1, at.x), Layout_add(r.y1, at.y)};
}

// The item the search found as the part to focus: none for an image-map area's shape (the
// whole region is highlighted), nor when a new layout pass has already replaced the item.
const void *partToFocus(Edr_Doc *doc, const void *item)
{
    if (!item)
        return nullptr;
    const void *part = nullptr;
    Edr_readLock(doc);
    Edr_Doc_viewReadLock(doc);
    FocusItems items;
    items.collect(doc);
    for (const FocusItemChain &c : items.chains)
        for (DisplayItem *i = c.items; i && !part; i = i->next)
            if (i == item) {
                part = Layout_itemKind(i) == ITEM_KIND_SHAPE ? nullptr : i;
                break;
            }
    Edr_Doc_viewReadUnlock(doc);
    Edr_readUnlock(doc);
    return part;
}

// One spatial move from the innermost focus; *found tells whether a candidate was taken (and,
// when applying, focused).
int moveSpatial(Edr_Doc *top, uint32_t navigation, intptr_t hint, Focus_Filter filter, void *data, int *answer,
                bool apply, bool *found)
{
    *found = false;
    *answer = FOCUS_ANSWER_NOTHING;
    Edr_Doc *doc = nullptr;
    Edr_Node *element = nullptr;
    const void *part = nullptr;
    int rc = Focus_getInnermost(top, nullptr, nullptr, &doc, &element, &part, nullptr);
    if (rc || !element) {
        Edr_Doc_release(doc);
        return rc ? rc : (int)FOCUS_NOTHING_TO_MOVE_TO;
    }
    const int viewIndex = focusViewIndex(top);
    Rect current = highlightBounds(top, viewIndex);
    // The search goes on from each candidate the filter passes over; it ends when one comes round
    // again. Only compared, never read: no references held.
    std::vector<std::pair<Edr_Node *, Edr_Doc *>> passed;
    rc = FOCUS_NOTHING_TO_MOVE_TO;
    while (!Rect_isEmpty(&current)) {
        Edr_Doc *cd = doc;
        Edr_Node *cn = element;
        const void *box = part;
        if (Focus_spatialSearch(top, navigation, &cd, &cn, &box, &current, viewIndex, hint) || !cn)
            break;
        if (cn == element && cd == doc) {
            Edr_Obj_release(cd, cn);
            Edr_Doc_release(cd);
            break;
        }
        const void *candPart = partToFocus(cd, box);
        Edr_readLock(cd);
        Edr_Node *target = Edr_Node_findFocusTarget(cd, cn);
        if (target && Edr_Node_addRefUnlessDeleted(cd, target))
            target = nullptr;
        Edr_readUnlock(cd);
        Edr_Obj_release(cd, cn);
        if (!target) {
            Edr_Doc_release(cd);
            break;
        }
        int a = 0;
        Rect rect{};
        if (filter) {
            rect = candidateRect(top, cd, target, candPart);
            a = filter(top, cd, target, &rect, navigation, data);
            *answer = a;
        }
        if (a == 1) {
            const auto key = std::make_pair(target, cd);
            bool again = false;
            for (auto &p : passed)
                again = again || p == key;
            if (again || Rect_isEmpty(&rect)) {
                Edr_Obj_release(cd, target);
                Edr_Doc_release(cd);
                break;
            }
            passed.push_back(key);
            Edr_Obj_release(doc, element);
            Edr_Doc_release(doc);
            doc = cd;
            element = target;
            part = candPart;
            current = rect;
            navigation = (navigation & ~0xFFu) | 1u;
            continue;
        }
        rc = 0;
        if (a == 0) {
            *found = true;
            if (apply) {
                rc = Focus_clear(top);
                if (!rc)
                    rc = Focus_set(cd, target, candPart, 0);
                if (rc) {
                    *found = false;
                    *answer = FOCUS_ANSWER_NOTHING;
                }
            }
        }
        Edr_Obj_release(cd, target);
        Edr_Doc_release(cd);
        break;
    }
    Edr_Obj_release(doc, element);
    Edr_Doc_release(doc);
    return rc;
}

} // namespace

int Doc_forEachFramedDocument(Doc_FramedFn fn, void *data, Edr_Doc *doc)
{
    if (!fn || !doc)
        return EDR_NULL_ARGUMENT;
    return walkFramed(fn, data, doc, Point{0, 0}, 0);
}

int Focus_forEachCandidate(Edr_Doc *doc, Focus_CandidateFn fn, int viewIndex, void *data)
{
    if (!doc || !fn)
        return EDR_NULL_ARGUMENT;
    CandidateWalk w{fn, data, doc, viewIndex};
    return Doc_forEachFramedDocument(visitDocument, &w, doc);
}

int Focus_spatialSearch(Edr_Doc *doc, uint32_t navigation, Edr_Doc **inOutDoc, Edr_Node **inOutElement,
                        const void **inOutPart, const Rect *current, int viewIndex, intptr_t hint)
{
    if (!doc || !inOutDoc || !inOutElement || !inOutPart || !current)
        return EDR_NULL_ARGUMENT;
    Edr_readLock(doc);
    const int rc = Focus_searchDirection(doc, navigation & FOCUS_NAV_DIRECTIONS, inOutDoc, inOutElement, inOutPart,
                                         current, viewIndex, reinterpret_cast<const Rect *>(hint));
    Edr_readUnlock(doc);
    return rc;
}

int Focus_moveSpatial(Edr_Doc *doc, uint32_t navigation, intptr_t hint, Focus_Filter filter, void *data, int *answer,
                      int apply)
{
    int ignored = 0;
    if (!answer)
        answer = &ignored;
    *answer = FOCUS_ANSWER_NOTHING;
    if (!doc)
        return EDR_NULL_ARGUMENT;
    bool found = false;
    return moveSpatial(doc, navigation, hint, filter, data, answer, apply != 0, &found);
}

uint32_t Focus_availableDirections(Edr_Doc *doc, uint32_t mask, intptr_t hint, Focus_Filter filter, void *data)
{
    static const uint32_t kDirections[4] = {FOCUS_NAV_UP, FOCUS_NAV_DOWN, FOCUS_NAV_LEFT, FOCUS_NAV_RIGHT};
    uint32_t available = 0;
    if (!doc)
        return 0;
    for (int bit = 0; bit < 4; bit++) {
        if (!(mask & (1u << bit)))
            continue;
        int answer = 0;
        bool found = false;
        moveSpatial(doc, kDirections[bit] | 1u, hint, filter, data, &answer, false, &found);
        if (found)
            available |= 1u << bit;
    }
    return available;
}

void Focus_installSpatialServices(DisplayLayoutServices *services)
{
    services->isFocusable = Focus_isFocusable;
    services->walkFocusBoxes = walkFocusBoxes;
}
