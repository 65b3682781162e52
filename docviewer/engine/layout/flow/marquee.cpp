// Marquees: see marquee.h.
#include "marquee.h"

#include "dispman_hooks.h"
#include "frameitem.h"

#include <cstring>
#include <initializer_list>

#include "edr_doc.h"
#include "edr_view.h"
#include "engine.h"
#include "focus_items.h"
#include "layout.h"
#include "layout_tree.h"
#include "pal_mem.h"
#include "timer.h"
#include "layout_view.h"

namespace {

int marqueeRender(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                  const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    MarqueeItem *m = reinterpret_cast<MarqueeItem *>(item);
    const Rect dev = Layout_deviceClip(m->clip, drawing, dc);
    if (Rect_isEmpty(&dev))
        return 0;
    DrawContext narrowed = *dc;
    narrowed.clip = &dev;
    Rect area = *visible;
    Rect_intersect(&area, &m->clip);
    for (DisplayItem *i = m->content; i; i = i->next) {
        if ((i->flags & DISPLAY_FLAG_HIDDEN) || !i->ops || !i->ops->render)
            continue;
        Rect b = Layout_itemBounds(i);
        Rect_intersect(&b, &area);
        if (Rect_isEmpty(&b))
            continue;
        if (int rc = i->ops->render(ctx, i, &area, drawing, &narrowed, options, detail))
            return rc;
    }
    return 0;
}

int marqueeCost(Engine_Context *, DisplayItem *, const Rect *, const Matrix *, const DrawContext *, const RenderOptions *,
                uint32_t *cost)
{
    *cost = (uint32_t)-1; /* moves on every tick: never worth caching */
    return 0;
}

int marqueeBounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    *out = item->box;
    return 0;
}

LayoutUnit saturatingStep(int64_t v) { return Layout_saturate(v); }

void moveContent(MarqueeItem *m, LayoutUnit dx)
{
    if (dx)
        for (DisplayItem *i = m->content; i; i = i->next)
            Layout_moveItem(i, dx, 0);
}

// Due on tick t when a multiple of the delay falls within half a tick of 42t (unsigned, so tick
// 0, where 42t - 21 wraps round, never is).
bool due(uint32_t t, int32_t delay)
{
    const uint32_t d = (uint32_t)delay;
    const uint32_t now = MARQUEE_TICK_MS * t;
    const uint32_t m = (now + 21) / d * d;
    return now - 21 < m && m <= now + 21;
}

bool firstViewHasMarquees(Edr_Doc *doc);

void onTimer(Engine_Context *ctx, void *userOrInfo)
{
    Timer_Info *info = (Timer_Info *)userOrInfo;
    Edr_Doc *doc = Edr_Doc_holdIfOpen(ctx, (Edr_Doc *)info->user);
    if (!doc)
        return;
    Edr_MarqueeClock *clock = Edr_Doc_lockMarquees(doc);
    if (clock->timer == info->id)
        clock->timer = 0; /* this one-shot timer has fired */
    Edr_Doc_unlockMarquees(doc);
    RectList list = nullptr;
    if (!RectList_create(&list)) {
        if (!Marquee_step(doc, list)) {
            // The marquees move in the document's first view: that view is redrawn where they are.
            intptr_t view1 = 0, view2 = 0;
            int32_t origin = 0;
            Edr_Doc_viewReadLock(doc);
            if (Edr_ViewEntry *e = Edr_View_first(doc)) {
                view1 = (intptr_t)e->owner;
                view2 = e->id;
                origin = LayoutView_entryOrigin(e);
            }
            Edr_Doc_viewReadUnlock(doc);
            for (RectListNode *n = list; n && view1; n = n->next)
                if (n->used) {
                    Dispman_ViewChange c{};
                    c.mode = 0;
                    c.what = Dispman_ViewArea{doc, view1, view2, Layout_viewArea(Rect{n->x0, n->y0, n->x1, n->y1}, origin)};
                    Edr_Doc_viewChanged(doc, &c);
                }
        }
        RectList_destroy(&list);
    }
    // A deferred page is armed while blocks not laid out yet may hold marquees; once the tick has
    // laid them out and found none, the timer stops.
    if (firstViewHasMarquees(doc))
        Marquee_armTimer(doc);
    Edr_Doc_releaseHold(doc);
}

bool holdsMarquee(const DisplayItem *items)
{
    for (const DisplayItem *i = items; i; i = i->next)
        if (i->ops == &Layout_marqueeOps)
            return true;
    return false;
}

// Whether a deferred page's box tree may hold a marquee: a block laid out already holds one, or
// some block has not been laid out yet (it is laid out when the display or a tick first walks to
// it, long after the pass that asks). Looked at without laying anything out, so the pass stays
// as short as deferred layout makes it.
bool treeMayHoldMarquees(BoxTree *tree)
{
    bool may = false;
    pthread_mutex_lock(&tree->walkLock);
    BoxTreeEntry *root = BoxTree_rootList(tree);
    if (!root || !root->builtOnce)
        may = root != nullptr;
    for (int32_t k = 0; root && !may && k < root->count; k++) {
        BoxTreeEntry *block = root->children[k];
        if (!block || block->kind != BOXTREE_LIST)
            continue;
        if (!block->builtOnce) {
            may = true;
            break;
        }
        for (int32_t j = 0; j < block->count && !may; j++) {
            BoxTreeEntry *leaf = block->children[j];
            if (!leaf || leaf->kind != BOXTREE_LEAF || leaf->box != DeferredLeaf_getBounds)
                continue;
            ViewRef *ref = DeferredLeaf_getView(static_cast<DeferredLeaf *>(leaf->payload));
            for (LayoutView *v = ref ? ref->view : nullptr; v && !may; v = v->next)
                may = holdsMarquee(v->items);
            ViewRef_release(ref);
        }
    }
    pthread_mutex_unlock(&tree->walkLock);
    return may;
}

bool firstViewHasMarquees(Edr_Doc *doc)
{
    bool found = false;
    Edr_Doc_viewReadLock(doc);
    if (Edr_ViewEntry *e = Edr_View_first(doc)) {
        Edr_ViewObject *o = Edr_View_getObject(e);
        LayoutView *first = o && o->destroy == View_destroyChain ? reinterpret_cast<LayoutView *>(o) : nullptr;
        for (LayoutView *v = first; v && !found; v = v->next)
            found = holdsMarquee(v->items) || (v->tree && DeferredSection_of(v->tree) && treeMayHoldMarquees(v->tree));
    }
    Edr_Doc_viewReadUnlock(doc);
    return found;
}

} // namespace

const DisplayItemOps Layout_marqueeOps = {marqueeRender, marqueeCost, marqueeBounds};

void Marquee_prepare(MarqueeItem *m, LayoutUnit k)
{
    MarqueeSettings &v = m->value;
    if (v.delay < MARQUEE_MIN_DELAY)
        v.delay = MARQUEE_MIN_DELAY;
    const LayoutUnit w = Layout_sub(m->clip.x1, m->clip.x0);
    m->step = saturatingStep((int64_t)v.amount * 65536 / 96);
    m->done = 0;
    if (m->step != 0) {
        const int64_t s = m->step < 0 ? -(int64_t)m->step : m->step;
        int64_t perPass;
        if (v.behaviour == MARQUEE_BY_SLIDE) {
            perPass = w / s;
            m->total = (int32_t)perPass;
        } else {
            const int64_t span = v.behaviour == MARQUEE_BY_ALTERNATE ? (w > k ? (int64_t)w - k : (int64_t)k - w) : (int64_t)w + k;
            perPass = span / s;
            const int64_t total = perPass * (v.loop > 0 ? v.loop : 0);
            m->total = (int32_t)(total > INT32_MAX ? INT32_MAX : total);
        }
        m->perPass = (int32_t)(perPass > INT32_MAX ? INT32_MAX : perPass);
    } else {
        m->perPass = 0;
        m->total = 1;
        m->done = 1;
    }
    // A marquee that never moves keeps its content where layout put it, in view.
    LayoutUnit dx = 0;
    if (m->step == 0)
        dx = 0;
    else if (v.direction == MARQUEE_TO_LEFT)
        dx = v.behaviour == MARQUEE_BY_ALTERNATE ? Layout_sub(w, k) : w;
    else if (v.direction == MARQUEE_TO_RIGHT && v.behaviour != MARQUEE_BY_ALTERNATE)
        dx = Layout_neg(k);
    moveContent(m, dx);
}

int Layout_makeMarquee(BoxList *list, Edr_Node *node, const MarqueeSettings *value, const Rect *box)
{
    MarqueeItem *m = (MarqueeItem *)Pal_Mem_calloc(1, sizeof *m);
    if (!m)
        return EDR_NO_MEMORY;
    Rect content;
    BoxList_bounds(list, &content);
    m->content = BoxList_takeItems(list);
    m->head.ops = &Layout_marqueeOps;
    m->head.node = node;
    m->clip = *box;
    m->head.box = *box;
    m->value = *value;
    const LayoutUnit k = Layout_rectIsUnset(&content) || Rect_isEmpty(&content) ? 0 : Layout_sub(content.x1, content.x0);
    Marquee_prepare(m, k);
    BoxList_append(list, &m->head);
    return 0;
}

void Layout_freeMarqueeContent(DisplayItem *item)
{
    MarqueeItem *m = reinterpret_cast<MarqueeItem *>(item);
    Layout_destroyChain(m->content);
    m->content = nullptr;
}

void Layout_moveMarquee(DisplayItem *item, int32_t dx, int32_t dy)
{
    MarqueeItem *m = reinterpret_cast<MarqueeItem *>(item);
    for (DisplayItem *i = m->content; i; i = i->next)
        Layout_moveItem(i, dx, dy);
    for (Rect *r : {&m->clip, &m->head.box}) {
        r->x0 = Layout_add(r->x0, dx);
        r->x1 = Layout_add(r->x1, dx);
        r->y0 = Layout_add(r->y0, dy);
        r->y1 = Layout_add(r->y1, dy);
    }
}

int Marquee_armTimer(Edr_Doc *doc)
{
    Edr_MarqueeClock *clock = Edr_Doc_lockMarquees(doc);
    int rc = 0;
    if (!clock->stop && !clock->timer) {
        struct Event_Processor *proc = Edr_engineEvents(doc->engine);
        rc = proc ? Timer_add(doc->engine, proc, MARQUEE_TICK_MS, 0, onTimer, doc, &clock->timer) : EDR_MISSING_OBJECT;
    }
    Edr_Doc_unlockMarquees(doc);
    return rc;
}

void Marquee_cancelTimer(Edr_Doc *doc)
{
    Edr_MarqueeClock *clock = Edr_Doc_lockMarquees(doc);
    int32_t id = clock->timer;
    clock->timer = 0;
    clock->ticks = 0;
    Edr_Doc_unlockMarquees(doc);
    if (id)
        Timer_cancel(Edr_engineEvents(doc->engine), &id);
}

int Marquee_restart(Edr_Doc *doc)
{
    Marquee_cancelTimer(doc);
    return firstViewHasMarquees(doc) ? Marquee_armTimer(doc) : 0;
}

int Marquee_step(Edr_Doc *doc, RectList list)
{
    Edr_MarqueeClock *clock = Edr_Doc_lockMarquees(doc);
    const uint32_t t = clock->ticks++;
    const bool stop = clock->stop != 0;
    Edr_Doc_unlockMarquees(doc);
    if (stop)
        return 0;
    Edr_readLock(doc);
    {
        // A deferred page's blocks no walk has reached yet are laid out under the read hold, so
        // that the gathering under the write hold lays nothing out.
        Edr_Doc_viewReadLock(doc);
        FocusItems early;
        early.collect(doc, 0);
        Edr_Doc_viewReadUnlock(doc);
    }
    int rc = Edr_Doc_viewWriteLock(doc);
    if (rc) {
        Edr_readUnlock(doc);
        return rc;
    }
    {
        // The first view's chains: its pages' own items and a deferred page's blocks, each block
        // standing as far down the page as its leaf.
        FocusItems items;
        rc = items.collect(doc, 0);
        items.forEach([&](const FocusItemChain &c, DisplayItem *i) {
            if (rc || i->ops != &Layout_marqueeOps)
                return;
            MarqueeItem *m = reinterpret_cast<MarqueeItem *>(i);
            if (!due(t, m->value.delay) || (m->total && m->done >= m->total))
                return;
            m->done++;
            if (m->perPass == 0)
                return;
            const LayoutUnit s = m->step;
            LayoutUnit g;
            switch (m->value.behaviour) {
            case MARQUEE_BY_SCROLL:
                g = m->done % m->perPass == 0 ? saturatingStep((int64_t)s * (m->perPass - 1)) : Layout_neg(s);
                break;
            case MARQUEE_BY_ALTERNATE:
                g = (m->done / m->perPass) % 2 ? s : Layout_neg(s);
                break;
            default:
                g = Layout_neg(s);
                break;
            }
            if (m->value.direction == MARQUEE_TO_RIGHT)
                g = Layout_neg(g);
            else if (m->value.direction != MARQUEE_TO_LEFT)
                return; /* only sideways marquees move */
            moveContent(m, g);
            Rect b = FocusItems_bounds(c, i);
            rc = RectList_add(list, i, b.x0, b.y0, b.x1, b.y1);
        });
    }
    Edr_Doc_viewWriteUnlock(doc);
    Edr_readUnlock(doc);
    return rc;
}
