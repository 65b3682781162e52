// Screen points to nodes and node coordinates to screen points, on the application's thread.
#include <chrono>
#include <thread>

#include "dispman_internal.h"
#include "edr_node.h"
#include "edr_events.h"
#include "edr_focus.h"
#include "edr_selection.h"
#include "edr_url.h"
#include "viewstate.h"
#include "image.h"

namespace {

constexpr int32_t DISPMAN_PROP_TOOLTIP = 143;

// The frame whose screen rectangle holds the pixel, with its matrix (view to screen pixels).
bool frameAt(Dispman *dm, Dispman_Display *d, int32_t x, int32_t y, Dispman_Frame *f, Matrix *m)
{
    if (Dispman_findFrame(d, f))
        return false;
    Rect r;
    if (Dispman_frameScreenRect(dm, d, f, &r) || !Rect_containsPoint(&r, x, y))
        return false;
    Dispman_frameMatrix(d, f, m);
    return true;
}

bool nodeInDocument(Edr_Doc *doc, Edr_Node *node)
{
    Edr_readLock(doc);
    Edr_Node *n = node;
    while (n && n->parent)
        n = n->parent;
    bool inside = n && n == doc->root;
    Edr_readUnlock(doc);
    return inside;
}

} // namespace

namespace {

// Frames shown inside frames are entered no deeper than this (a document nests its frames no
// deeper either).
enum { FRAME_DEPTH_MAX = 16 };

// What a hit found: the node (with a reference), the frame's document and view, the document
// point, the frame matrix (from that view to the screen) and the character position. A document
// shown in a frame of the page is held while the hit uses it; the display's own frame holds the
// page's.
struct Hit {
    Edr_Node *node = nullptr;
    Dispman_Frame frame{};
    Point docPoint{0, 0};
    Matrix matrix{};
    int32_t index = 0;
    int after = 0;
    Edr_Doc *held = nullptr;

    Hit() = default;
    Hit(const Hit &) = delete;
    Hit &operator=(const Hit &) = delete;
    // The frame may have been given another document meanwhile, which leaves this reference the
    // last one: the document then ends on a worker, not on the caller's thread.
    ~Hit() { Edr_Doc_releaseElsewhere(held); }
};

// On from the page into the frames drawn at the point, each at its own place and scale, down to
// the innermost: the hit goes on in the document that frame shows.
void enterFrames(const Dispman_ViewOps &ops, Hit *h)
{
    for (int depth = 0; ops.frameAt && depth < FRAME_DEPTH_MAX; depth++) {
        Dispman_FrameShown in{};
        if (ops.frameAt(ops.data, h->frame.doc, h->frame.view1, h->frame.view2, h->docPoint.x, h->docPoint.y, &in) ||
            !in.doc)
            return;
        Point p;
        if (Edr_View_pointBack(&in.toView, h->docPoint.x, h->docPoint.y, &p)) {
            Edr_Doc_releaseElsewhere(in.doc);
            return;
        }
        Matrix_multiply(&h->matrix, &in.toView, &h->matrix);
        Edr_Doc_releaseElsewhere(h->held);
        h->held = in.doc;
        h->frame.doc = in.doc;
        h->frame.view1 = in.view1;
        h->frame.view2 = in.view2;
        h->docPoint = p;
    }
}

Edr_Node *hitOnce(Dispman *dm, const Dispman_ViewOps &ops, Dispman_Display *d, int32_t x, int32_t y, uint32_t flags,
                  Hit *h)
{
    Dispman_Frame &f = h->frame;
    Edr_Node *node = nullptr;
    Edr_Doc_releaseElsewhere(h->held);
    h->held = nullptr;
    // Back through the frame's matrix exactly: a 16.16 inverse of a zoom drifts down a long page.
    if (frameAt(dm, d, x, y, &f, &h->matrix) && !Edr_View_pointBack(&h->matrix, x * 65536, y * 65536, &h->docPoint)) {
        enterFrames(ops, h);
        if (flags & DISPMAN_HIT_AREA) {
            Point a{0, 0}, b{0, 0};
            Edr_View_pointBack(&h->matrix, d->visible.x0 * 65536, d->visible.y0 * 65536, &a);
            Edr_View_pointBack(&h->matrix, d->visible.x1 * 65536, d->visible.y1 * 65536, &b);
            Rect area = {a.x, a.y, b.x, b.y};
            if (ops.nodeAtArea)
                ops.nodeAtArea(ops.data, f.doc, f.view1, f.view2, &area, &node);
        } else if (ops.withItems) {
            Dispman_hitViewItems(&ops, f.doc, f.view1, f.view2, h->docPoint.x, h->docPoint.y, &node, &h->index,
                                 &h->after);
        } else if (ops.nodeAtPoint) {
            ops.nodeAtPoint(ops.data, f.doc, f.view1, f.view2, h->docPoint.x, h->docPoint.y, &node, &h->index,
                            &h->after);
        }
        if (node && (flags & DISPMAN_HIT_FOCUS_TARGET)) {
            Edr_readLock(f.doc);
            Edr_Node *target = Edr_Node_findFocusTarget(f.doc, node);
            Edr_Node *held = nullptr;
            // The target is the node or one of its ancestors, found under the lock: the tree holds
            // it even when nothing else does (most of a parsed page).
            if (target && target != node && Edr_Node_addRefUnlessDeleted(f.doc, target) == 0)
                held = target;
            Edr_readUnlock(f.doc);
            if (target != node) {
                Edr_Obj_release(f.doc, node);
                node = held;
            }
        }
        if (node && (node->flags & EDR_FLAG_DELETED)) {
            Edr_Obj_release(f.doc, node);
            node = nullptr;
        }
    }
    return node;
}

bool hitAt(Dispman_Display *d, int32_t x, int32_t y, uint32_t flags, Hit *h)
{
    Dispman *dm = d ? Dispman_get(d->doc->engine) : nullptr;
    if (!dm)
        return false;
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    Pal_Mutex_lock(&d->mutex);
    if (flags & DISPMAN_HIT_CENTRE) {
        x = d->visible.x1 / 2;
        y = d->visible.y1 / 2;
    }
    // The frame's pan and the view's origin are read apart; when the updater moved the origin on
    // a long page in between, the hit is made again (the move itself is short, never a render).
    Edr_Node *node = nullptr;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        const uint32_t moves = Dispman_originMoves(d);
        node = hitOnce(dm, ops, d, x, y, flags, h);
        if (((moves & 1) == 0 && Dispman_originMoves(d) == moves) || std::chrono::steady_clock::now() > giveUp)
            break;
        if (node)
            Edr_Obj_release(h->frame.doc, node);
        node = nullptr;
        std::this_thread::yield();
    }
    Pal_Mutex_unlock(&d->mutex);
    h->node = node;
    return node != nullptr;
}

} // namespace

Edr_Node *Dispman_hitTest(Edr_Node **nodeOut, Edr_Doc **docOut, Point *docPoint, void *, Matrix *frameTransform,
                          int32_t *charIndex, int *after, Dispman_Display *d, int32_t x, int32_t y, uint32_t flags)
{
    if (nodeOut)
        *nodeOut = nullptr;
    Hit h;
    if (!hitAt(d, x, y, flags, &h))
        return nullptr;
    if (docOut && (!(flags & DISPMAN_HIT_AREA) || (flags & DISPMAN_HIT_AREA_DOC)))
        *docOut = h.frame.doc;
    if (docPoint)
        *docPoint = h.docPoint;
    if (frameTransform)
        *frameTransform = h.matrix;
    if (charIndex)
        *charIndex = h.index;
    if (after)
        *after = h.after;
    if (nodeOut)
        *nodeOut = h.node;
    return h.node;
}

int Dispman_selectAtPoint(Dispman_Display *d, int32_t x, int32_t y, intptr_t, intptr_t, int unit)
{
    if (unit < 0 || unit > EDR_SELECT_EXTEND_FORWARD)
        return EDR_OK;
    Hit h;
    if (!hitAt(d, x, y, 0, &h))
        return DISPMAN_NOTHING_HERE;
    // The caret goes after the character when the point lies in its right half.
    int rc = Edr_Doc_select(h.frame.doc, h.node, h.index, h.index + (h.after ? 1 : 0), unit);
    Edr_Obj_release(h.frame.doc, h.node);
    return rc;
}

int Dispman_getResourceUrlAtPoint(Dispman_Display *d, int32_t x, int32_t y, Url **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    Hit h;
    if (!hitAt(d, x, y, 0, &h))
        return 0;
    Edr_readLock(h.frame.doc);
    if (Edr_Node_getType(h.node) == EDR_NODE_RESOURCE && h.node->u.resource.image)
        *out = Image_getUrl((Image *)h.node->u.resource.image);
    Edr_readUnlock(h.frame.doc);
    Edr_Obj_release(h.frame.doc, h.node);
    return *out ? 1 : 0;
}

int Dispman_focusAtPoint(Dispman_Display *d, Edr_Doc *doc, int32_t x, int32_t y, uint32_t flags, int state)
{
    Dispman *dm = d ? Dispman_get(d->doc->engine) : nullptr;
    if (!dm)
        return EDR_NULL_ARGUMENT;
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    // Without focus routines of the view operations' own, the documents' focus records (which
    // layout keeps and draws) take the focus.
    const ViewState_FocusOps *record = ops.clearFocus || ops.setFocus ? nullptr : ViewState_focusOps();
    int rc = EDR_OK;
    if (doc && ops.clearFocus && (rc = ops.clearFocus(ops.data, doc)) != 0)
        return rc;
    if (doc && record && (rc = record->clear(doc)) != 0)
        return rc;
    Hit h;
    if (!hitAt(d, x, y, flags, &h))
        return EDR_OK;
    if (ops.setFocus) {
        const Dispman_ViewKeys keys = {h.frame.doc, h.frame.view1, h.frame.view2};
        const bool withView = (Engine_getOptionFlags(dm->ctx) & 1) != 0;
        rc = ops.setFocus(ops.data, h.frame.doc, h.node, state, withView ? &keys : nullptr);
    } else if (record) {
        rc = record->set(h.frame.doc, h.node, nullptr, state);
    }
    Edr_Obj_release(h.frame.doc, h.node);
    return rc;
}

int Dispman_clickAtPoint(Dispman_Display *d, int32_t x, int32_t y, Edr_NodeEvent *click, uint32_t flags)
{
    Dispman *dm = d ? Dispman_get(d->doc->engine) : nullptr;
    if (!dm || !click)
        return 0;
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    Hit h;
    if (!hitAt(d, x, y, flags, &h))
        return 0;
    int posted = 0;
    const ViewState_FocusOps *record = ops.isFocused ? nullptr : ViewState_focusOps();
    const int focused = ops.isFocused ? ops.isFocused(ops.data, h.frame.doc, h.node)
                        : record      ? record->isFocused(h.frame.doc, h.node, nullptr)
                                      : 0;
    if (focused == 1) {
        click->payload[0] = h.docPoint.x;
        click->payload[1] = h.docPoint.y;
        click->payload[2] = x;
        click->payload[3] = y;
        posted = Edr_Doc_postEvent(h.frame.doc, h.node, click) == 0;
    }
    Edr_Obj_release(h.frame.doc, h.node);
    return posted;
}

int Dispman_getFrameTransform(Dispman_Display *d, Matrix *out)
{
    if (!d || !out)
        return EDR_NULL_ARGUMENT;
    Dispman_Frame f;
    Pal_Mutex_lock(&d->mutex);
    int rc = Dispman_findFrame(d, &f);
    if (!rc)
        Dispman_frameMatrix(d, &f, out);
    Pal_Mutex_unlock(&d->mutex);
    return rc;
}

int Dispman_getNodeTransform(Dispman_Display *d, intptr_t, Edr_Node *node, Matrix *out, int32_t *resolution)
{
    if (!d || !node || !out)
        return EDR_NULL_ARGUMENT;
    Dispman_Frame f;
    Pal_Mutex_lock(&d->mutex);
    int rc = Dispman_findFrame(d, &f);
    if (!rc && (!f.doc || !nodeInDocument(f.doc, node)))
        rc = DISPMAN_NOT_SHOWN;
    if (!rc) {
        Dispman_frameMatrix(d, &f, out);
        if (resolution)
            *resolution = Dispman_resolution(d->screen);
    }
    Pal_Mutex_unlock(&d->mutex);
    return rc;
}

int Dispman_nodePointsToScreen(Dispman_Display *d, Edr_Node *node, intptr_t ignored, int count, const Point *in,
                               Point *out)
{
    if (count < 0 || (count > 0 && (!in || !out)))
        return EDR_NULL_ARGUMENT;
    Matrix m;
    int rc = Dispman_getNodeTransform(d, ignored, node, &m, nullptr);
    if (rc)
        return rc;
    for (int i = 0; i < count; i++) {
        Point s;
        Matrix_transformPoint(&s, in[i].x, in[i].y, &m);
        out[i].x = (s.x + 0x8000) >> 16;
        out[i].y = (s.y + 0x8000) >> 16;
    }
    return EDR_OK;
}

int Dispman_nodePointToScreen(Point *out, Dispman_Display *d, Edr_Node *node, intptr_t ignored, Point p)
{
    return Dispman_nodePointsToScreen(d, node, ignored, 1, &p, out);
}

int Dispman_nodeRectToScreen(Dispman_Display *d, Edr_Node *node, intptr_t ignored, const Rect *r, Point corners[4])
{
    Point in[4] = {{r->x0, r->y0}, {r->x1, r->y0}, {r->x1, r->y1}, {r->x0, r->y1}};
    return Dispman_nodePointsToScreen(d, node, ignored, 4, in, corners);
}

int Dispman_getTextAtPoint(int mode, char16_t **out, Dispman_Display *d, int32_t x, int32_t y)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    Edr_Doc *doc = nullptr;
    Edr_Node *node = Dispman_hitTest(nullptr, &doc, nullptr, nullptr, nullptr, nullptr, nullptr, d, x, y, 0);
    if (!node)
        return EDR_OK;
    if (mode == 0) {
        // The nearest ancestor that carries a link gives its URL.
        for (Edr_Node *n = node; n && !*out; n = n->parent) {
            Url *url = nullptr;
            if (Edr_Node_getType(n) == EDR_NODE_GROUP && Edr_Obj_getLink(doc, n, &url) == 0 && url) {
                *out = Edr_Url_toText(url);
                Edr_Url_destroy(url);
            }
        }
    } else if (mode == 1) {
        // The tool-tip text: the nearest group (the node or an ancestor) that carries one.
        int rc = Edr_Obj_findAttributeText(doc, node, DISPMAN_PROP_TOOLTIP, out);
        if (rc) {
            Edr_Obj_release(doc, node);
            return rc;
        }
    }
    Edr_Obj_release(doc, node);
    return EDR_OK;
}
