// Focus movement in document order over the documents' focus records, and the choice of mode.
#include "focus_move.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "edr_doc.h"
#include "edr_url.h"
#include "focus_highlight.h"
#include "focus_order.h"
#include "layout.h"
#include "linktarget.h"

namespace {

// A candidate counts when something of it shows in a view; a boxless one is passed over.
int acceptMeasured(Edr_Doc *doc, Edr_Node *candidate, void *)
{
    return Focus_measure(doc, candidate, nullptr, nullptr);
}

struct ByIndex {
    Edr_Doc *doc;
    int32_t left;
    Edr_Node *found;
};

} // namespace

int Focus_moveInOrder(Edr_Doc *doc, uint32_t navigation, intptr_t, Focus_Filter filter, void *data, int *answer)
{
    int ignored = 0;
    if (!answer)
        answer = &ignored;
    *answer = FOCUS_ANSWER_NOTHING;
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_Doc *d = nullptr;
    Edr_Node *start = nullptr;
    int rc = Focus_getInnermost(doc, nullptr, nullptr, &d, &start, nullptr, nullptr);
    if (rc)
        return rc;
    if (!start) {
        // Nowhere to start from: the search finds nothing.
        Edr_Doc_release(d);
        return FOCUS_NOTHING_TO_MOVE_TO;
    }
    // The search restarts after each candidate the filter passes over, in the candidate's own
    // document, so once it has gone into a frame it wraps round inside that frame's page and may
    // never meet the first one passed over again: it ends when any candidate passed over comes
    // round again, so a filter refusing everything cannot keep it going. Only compared, never
    // read: no references held.
    std::vector<std::pair<Edr_Node *, Edr_Doc *>> passed;
    for (;;) {
        Edr_Doc *cd = nullptr;
        Edr_Node *k = nullptr;
        rc = Focus_findNextInOrder(d, start, navigation, acceptMeasured, nullptr, &cd, &k);
        if (rc)
            break;
        if (std::find(passed.begin(), passed.end(), std::make_pair(k, cd)) != passed.end()) {
            Edr_Obj_release(cd, k);
            Edr_Doc_release(cd);
            rc = FOCUS_NOTHING_TO_MOVE_TO;
            break;
        }
        int a = 0;
        if (filter) {
            Rect bounds;
            Focus_getElementBounds(cd, k, &bounds);
            a = filter(doc, cd, k, &bounds, navigation, data);
            *answer = a;
        }
        if (a == 1) {
            // On from the candidate, one step at a time, in its own document.
            passed.emplace_back(k, cd);
            Edr_Obj_release(d, start);
            Edr_Doc_release(d);
            d = cd;
            start = k;
            navigation = (navigation & ~0xFFu) | 1u;
            continue;
        }
        if (a == 0) {
            rc = Focus_set(cd, k, nullptr, 0);
            *answer = rc ? FOCUS_ANSWER_NOTHING : 0;
        }
        Edr_Obj_release(cd, k);
        Edr_Doc_release(cd);
        break;
    }
    Edr_Obj_release(d, start);
    Edr_Doc_release(d);
    return rc;
}

int Focus_moveFiltered(Edr_Doc *doc, uint32_t navigation, intptr_t hint, Focus_Filter filter, void *data,
                       int *answer)
{
    Engine_Context *ctx = doc ? Edr_Doc_getEngine(doc) : nullptr;
    if (ctx && (Engine_getOptionFlags(ctx) & FOCUS_OPTION_SPATIAL))
        return Focus_moveSpatial(doc, navigation, hint, filter, data, answer, 1);
    return Focus_moveInOrder(doc, navigation, hint, filter, data, answer);
}

int Focus_move(Edr_Doc *doc, uint32_t navigation, intptr_t hint)
{
    return Focus_moveFiltered(doc, navigation, hint, nullptr, nullptr, nullptr);
}

Edr_Node *Doc_findFocusableByIndex(Edr_Doc *doc, int32_t n)
{
    if (!doc || n < 0)
        return nullptr;
    ByIndex b{doc, n, nullptr};
    Edr_readLock(doc);
    Edr_Node_traverse(
        [](Edr_Node *node, int *stop, int *, void *user) -> int {
            auto *by = static_cast<ByIndex *>(user);
            if (Focus_isFocusable(by->doc, node) && by->left-- == 0) {
                by->found = node;
                *stop = 1;
            }
            return 0;
        },
        nullptr, &b, 1, Edr_Doc_getRoot(doc));
    if (b.found && Edr_Node_addRefUnlessDeleted(doc, b.found) != 0)
        b.found = nullptr;
    Edr_readUnlock(doc);
    return b.found;
}

int Focus_setByIndex(Edr_Doc *doc, int32_t n)
{
    if (n == -1)
        return 0;
    Edr_Node *e = Doc_findFocusableByIndex(doc, n);
    if (!e)
        return doc ? (int)FOCUS_NOTHING_TO_MOVE_TO : (int)EDR_NULL_ARGUMENT;
    int rc = Focus_set(doc, e, nullptr, 0);
    Edr_Obj_release(doc, e);
    return rc;
}

int Doc_getLinkInfo(Edr_Doc *doc, Edr_Node *node, Url **url, int *groupKind, int32_t *focusIndex)
{
    if (url)
        *url = nullptr;
    if (groupKind)
        *groupKind = 0;
    if (focusIndex)
        *focusIndex = -1;
    if (!doc)
        return EDR_NULL_ARGUMENT;
    if (Edr_Doc_isClosing(doc))
        return EDR_DESTROYING;
    if (!node)
        return EDR_NOT_LIVE;
    Url *own = nullptr;
    int rc = 0;
    Edr_readLock(doc);
    // A node taken out of the tree is gone for these questions, even while someone holds it.
    Edr_Node *top = node;
    while (Edr_Node_getParent(top))
        top = Edr_Node_getParent(top);
    if ((Edr_Node_flags(node) & EDR_FLAG_DELETED) || top != Edr_Doc_getRoot(doc)) {
        Edr_readUnlock(doc);
        return EDR_NOT_LIVE;
    }
    // Text is answered for the element holding it.
    Edr_Node *element = Edr_Node_getType(node) == EDR_NODE_GROUP ? node : Edr_Node_getParent(node);
    if (!element) {
        Edr_readUnlock(doc);
        return EDR_NOT_LIVE;
    }
    if (groupKind)
        *groupKind = Edr_Node_getGroupKind(element);
    if (url)
        for (Edr_Node *n = element; n; n = Edr_Node_getParent(n)) {
            const Edr_GroupExt *ext = Edr_Node_getType(n) == EDR_NODE_GROUP ? n->u.group.ext : nullptr;
            if (ext && ext->link) {
                if (!(own = Edr_Url_copy(ext->link)))
                    rc = EDR_NO_MEMORY;
                break;
            }
        }
    if (focusIndex && !rc) {
        struct Count {
            Edr_Doc *doc;
            Edr_Node *element;
            int32_t met;
            bool reached;
        } c{doc, element, 0, false};
        Edr_Node_traverse(
            [](Edr_Node *n, int *stop, int *, void *user) -> int {
                auto *c = static_cast<Count *>(user);
                if (Focus_isFocusable(c->doc, n))
                    c->met++;
                if (n == c->element) {
                    c->reached = true;
                    *stop = 1;
                }
                return 0;
            },
            nullptr, &c, 1, Edr_Doc_getRoot(doc));
        *focusIndex = c.reached ? c.met - 1 : -1;
    }
    Edr_readUnlock(doc);
    if (own && !rc) {
        rc = Doc_resolveLinkUrl(doc, own, url);
        if (rc && url)
            *url = nullptr;
    }
    Edr_Url_destroy(own);
    return rc;
}

int Doc_getLinkUrl(Edr_Doc *doc, Edr_Node *node, Url **url)
{
    if (!url)
        return EDR_NULL_ARGUMENT;
    return Doc_getLinkInfo(doc, node, url, nullptr, nullptr);
}

int Focus_describe(Edr_Doc *doc, int *kind, Url **link, int32_t *index)
{
    if (kind)
        *kind = 0;
    if (link)
        *link = nullptr;
    if (index)
        *index = -1;
    if (!doc)
        return EDR_NOT_LIVE;
    Edr_Doc *d = nullptr;
    Edr_Node *e = nullptr;
    int rc = Focus_getInnermost(doc, nullptr, nullptr, &d, &e, nullptr, nullptr);
    if (!rc && !e)
        rc = EDR_NOT_LIVE;
    int groupKind = -1;
    if (!rc)
        rc = Doc_getLinkInfo(d, e, link, &groupKind, index);
    if (!rc && kind)
        *kind = groupKind == 0 ? FOCUS_KIND_LINK : groupKind == 1 ? FOCUS_KIND_CONTROL : FOCUS_KIND_OTHER;
    if (e)
        Edr_Obj_release(d, e);
    Edr_Doc_release(d);
    return rc;
}

int Focus_getLink(Edr_Doc *doc, Url **link)
{
    if (!link)
        return EDR_NULL_ARGUMENT;
    return Focus_describe(doc, nullptr, link, nullptr);
}
