// Screen points to nodes and node coordinates to screen points, on the application's thread.
#include "dispman_internal.h"
#include "edr_node.h"
#include "edr_url.h"

namespace {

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

Edr_Node *Dispman_hitTest(Edr_Node **nodeOut, Edr_Doc **docOut, Point *docPoint, void *, Matrix *frameTransform,
                          int32_t *charIndex, int *after, Dispman_Display *d, int32_t x, int32_t y, uint32_t flags)
{
    if (nodeOut)
        *nodeOut = nullptr;
    Dispman *dm = d ? Dispman_get(d->doc->engine) : nullptr;
    if (!dm)
        return nullptr;
    Dispman_ViewOps ops;
    Dispman_getOps(dm, &ops);
    Pal_Mutex_lock(&d->mutex);
    if (flags & DISPMAN_HIT_CENTRE) {
        x = d->visible.x1 / 2;
        y = d->visible.y1 / 2;
    }
    Dispman_Frame f;
    Matrix m, inv;
    Edr_Node *node = nullptr;
    int32_t index = 0;
    int isAfter = 0;
    const bool areaHit = (flags & DISPMAN_HIT_AREA) != 0;
    if (frameAt(dm, d, x, y, &f, &m)) {
        Matrix_invert(&inv, &m);
        Point p;
        Matrix_transformPoint(&p, x * 65536, y * 65536, &inv);
        if (areaHit) {
            Point a, b;
            Matrix_transformPoint(&a, d->visible.x0 * 65536, d->visible.y0 * 65536, &inv);
            Matrix_transformPoint(&b, d->visible.x1 * 65536, d->visible.y1 * 65536, &inv);
            Rect area = {a.x, a.y, b.x, b.y};
            if (ops.nodeAtArea)
                ops.nodeAtArea(ops.data, f.doc, f.view1, f.view2, &area, &node);
        } else if (ops.nodeAtPoint) {
            ops.nodeAtPoint(ops.data, f.doc, f.view1, f.view2, p.x, p.y, &node, &index, &isAfter);
        }
        if (node && (node->flags & EDR_FLAG_DELETED)) {
            Edr_Obj_release(f.doc, node);
            node = nullptr;
        }
        if (node) {
            if (docOut && (!areaHit || (flags & DISPMAN_HIT_AREA_DOC)))
                *docOut = f.doc;
            if (docPoint)
                *docPoint = p;
            if (frameTransform)
                *frameTransform = m;
            if (charIndex)
                *charIndex = index;
            if (after)
                *after = isAfter;
        }
    }
    Pal_Mutex_unlock(&d->mutex);
    if (nodeOut)
        *nodeOut = node;
    return node;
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
    }
    Edr_Obj_release(doc, node);
    return EDR_OK;
}
