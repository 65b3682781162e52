// Positioned-text items: the three routines walk the node's stream run by run with the core's
// reader, so a page of placed text needs one item rather than one per run.
#include "textstreamitem.h"

#include "edr_words.h"
#include "pal_thread.h"

#include <climits>

namespace {

enum { STOP_POLL_CHARS = 100 };

int32_t clampAdd(int32_t a, int32_t b)
{
    const int64_t v = int64_t(a) + b;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

int32_t runCount(const Edr_TextStream &r) { return r.count > size_t(INT32_MAX) ? INT32_MAX : int32_t(r.count); }

// The run's box under the item matrix (or none), moved to the run's position.
int runBox(const TextStreamItem *t, const Edr_TextStream &r, Rect *out)
{
    int rc = Font_measureTextBox(t->font, t->size, 0, nullptr, r.chars, runCount(r), r.spacing2, r.spacing1,
                                 t->head.matrix, out);
    if (rc)
        return rc;
    out->x0 = clampAdd(out->x0, r.x);
    out->x1 = clampAdd(out->x1, r.x);
    out->y0 = clampAdd(out->y0, r.y);
    out->y1 = clampAdd(out->y1, r.y);
    return 0;
}

// The same box on the page: the item's origin added.
bool runMeets(const TextStreamItem *t, const Rect &box, const Rect *visible)
{
    if (!visible)
        return true;
    Rect r{clampAdd(box.x0, t->head.originX), clampAdd(box.y0, t->head.originY), clampAdd(box.x1, t->head.originX),
           clampAdd(box.y1, t->head.originY)};
    Rect_intersect(&r, visible);
    return !Rect_isEmpty(&r);
}

// Hands each run of the item's stream to fn until the stream ends (0), the stream is damaged (1)
// or fn answers anything but 0 (that answer).
template <typename Fn>
int forEachRun(const TextStreamItem *t, Fn fn)
{
    Edr_TextStream r;
    Edr_TextStream_init(&r, t->data, t->length);
    int rc = 0;
    for (;;) {
        if (Edr_TextStream_next(&r)) {
            rc = 1;
            break;
        }
        if (r.count == 0 || (rc = fn(r)) != 0)
            break;
    }
    Edr_TextStream_finalise(&r);
    return rc;
}

} // namespace

int Edr_TextStream_draw(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                        const DrawContext *dc, const RenderOptions *options, int32_t *)
{
    const TextStreamItem *t = reinterpret_cast<const TextStreamItem *>(item);
    if (!t->font || !t->data || !t->length)
        return 0;
    const bool poll = !options || !(options->flags & RENDER_FLAG_NO_STOP_POLL);
    const FontPaint paint{dc, 6, t->colour & 0xFFFFFF, t->colour >> 24, drawing,
                          Render_getTextEffect(ctx, DisplayItem_effect(item)), nullptr};
    int32_t sincePoll = 0;
    return forEachRun(t, [&](const Edr_TextStream &r) {
        // Without a matrix a run's box is cheap to know exactly, and most runs of a page lie
        // outside the part being painted; with one the glyphs are clipped one by one.
        if (!item->matrix) {
            Rect box;
            if (int rc = runBox(t, r, &box))
                return rc;
            if (!runMeets(t, box, visible))
                return 0;
        }
        Matrix m;
        DisplayItem_placedMatrix(item, &m);
        m.tx = clampAdd(m.tx, r.x);
        m.ty = clampAdd(m.ty, r.y);
        if (int rc = Font_drawText(t->font, t->size, 0, nullptr, r.chars, runCount(r), r.spacing2, r.spacing1, &m,
                                   visible, &paint))
            return rc;
        sincePoll += runCount(r);
        if (poll && sincePoll >= STOP_POLL_CHARS) {
            sincePoll = 0;
            return Pal_Thread_isStopRequested();
        }
        return 0;
    });
}

int Edr_TextStream_measure(Engine_Context *, DisplayItem *item, const Rect *visible, const Matrix *,
                           const DrawContext *, const RenderOptions *, uint32_t *cost)
{
    const TextStreamItem *t = reinterpret_cast<const TextStreamItem *>(item);
    *cost = 0;
    if (!t->font || !t->data || !t->length)
        return 0;
    uint64_t covered = 0;
    const int rc = forEachRun(t, [&](const Edr_TextStream &r) {
        Rect box;
        if (int e = runBox(t, r, &box))
            return e;
        if (runMeets(t, box, visible))
            covered += r.count;
        return 0;
    });
    *cost = covered > UINT32_MAX ? UINT32_MAX : uint32_t(covered);
    return rc;
}

int Edr_TextStream_bounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    const TextStreamItem *t = reinterpret_cast<const TextStreamItem *>(item);
    *out = Rect{0, 0, 0, 0};
    if (!t->font || !t->data || !t->length)
        return 0;
    bool any = false;
    const int rc = forEachRun(t, [&](const Edr_TextStream &r) {
        Rect box;
        if (int e = runBox(t, r, &box))
            return e;
        if (any)
            Rect_union(out, &box);
        else
            *out = box;
        any = true;
        return 0;
    });
    if (rc)
        *out = Rect{0, 0, 0, 0};
    return rc;
}

const DisplayItemOps DisplayItem_textStreamOps = {Edr_TextStream_draw, Edr_TextStream_measure, Edr_TextStream_bounds};
