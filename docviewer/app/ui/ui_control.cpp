/*
 * Builds hit regions, controls, control groups and the pointer state on top of the widget tree. A
 * screen point is resolved by UiTree_hitList, which finds the topmost hit widget and gathers the
 * controls on its parent chain. Raw samples and button bits are only recorded as they arrive;
 * UiPointerState_dispatch later turns them into press, hold, move, release and hover calls.
 * Handlers may end controls in the middle of a delivery, so nodes are held in a walk while
 * routines run, and the pointer state's lists watch their members through destroy callbacks. A
 * control's life is tied to its node widget: destroying the node runs controlGone, which calls the
 * control's own destroy routine.
 */
#include "ui_control.h"

#include "pal_mem.h"

#include <cstdlib>
#include <cstring>

UiRegion *UiRegion_createRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    UiRegion *r = (UiRegion *)Pal_Mem_calloc(1, sizeof(UiRegion));
    if (!r)
        return nullptr;
    // The kind must be set before UiRegion_update, which reads it to choose between the radius and
    // the width and height.
    r->kind = UI_REGION_RECT;
    r->enabled = 1;
    UiRegion_update(r, 3, x, y, w, h, 0);
    return r;
}

UiRegion *UiRegion_createCircle(int32_t cx, int32_t cy, int32_t radius)
{
    UiRegion *r = (UiRegion *)Pal_Mem_calloc(1, sizeof(UiRegion));
    if (!r)
        return nullptr;
    r->kind = UI_REGION_CIRCLE;
    r->enabled = 1;
    UiRegion_update(r, 3, cx, cy, 0, 0, radius);
    return r;
}

// With only bit 1 set, a negative width or height still shifts the stored corner, because the
// rectangle is turned round in place.
void UiRegion_update(UiRegion *r, int which, int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius)
{
    if (!r)
        return;
    if (which & 1) {
        r->x = x;
        r->y = y;
    }
    if (which & 2) {
        if (r->kind == UI_REGION_CIRCLE) {
            r->radius = radius < 0 ? -radius : radius;
        } else {
            // A rectangle given as x = 10, w = -4 is stored as x = 6, width = 4, so it covers the
            // same span and UiRegion_contains can rely on sizes that run right and down.
            if (w < 0) {
                r->x += w;
                w = -w;
            }
            if (h < 0) {
                r->y += h;
                h = -h;
            }
            r->width = w;
            r->height = h;
        }
    }
}

void UiRegion_setEnabled(UiRegion *r, int enabled)
{
    if (r)
        r->enabled = enabled != 0;
}

int UiRegion_contains(const UiRegion *r, int32_t x, int32_t y)
{
    if (!r || !r->enabled)
        return 0;
    if (r->kind == UI_REGION_CIRCLE) {
        // The differences are widened to 64 bits before they are squared, as the squares of
        // ordinary 32-bit distances can overflow. With radius 5 around (0, 0), the point (3, 4)
        // gives 25 >= 25 and hits.
        const int64_t dx = (int64_t)x - r->x, dy = (int64_t)y - r->y;
        return (int64_t)r->radius * r->radius >= dx * dx + dy * dy;
    }
    // The far edges are summed in 64 bits so that x + width cannot wrap. For x = 6 and width = 4
    // the columns 6 to 9 hit and 10 misses; a zero width or height hits nothing.
    return (int64_t)x >= r->x && (int64_t)x < (int64_t)r->x + r->width && (int64_t)y >= r->y &&
           (int64_t)y < (int64_t)r->y + r->height;
}

// A result of 0 does not prove that the region was added: it also comes back when a taken region
// was freed for lack of memory, and for null arguments. A caller that must know compares
// regionCount before and after, as UiControl_init does.
int UiWidget_addRegion(UiWidget *w, UiRegion *region, int take)
{
    if (!w || !region)
        return 0;
    UiRegion **grown = (UiRegion **)Pal_Mem_realloc(w->regions, sizeof(UiRegion *) * (size_t)(w->regionCount + 1));
    if (!grown) {
        if (take) {
            Pal_Mem_free(region);
            return 0;
        }
        // The region was not taken, so it still belongs to the caller, and the old list is
        // untouched because a failed realloc leaves its block alone.
        return 1;
    }
    w->regions = grown;
    w->regions[w->regionCount++] = region;
    return 0;
}

void UiWidget_setUseRegions(UiWidget *w, int use)
{
    if (w)
        w->useRegions = use != 0;
}

int UiWidget_hitTest(const UiWidget *w, int x, int y)
{
    if (!w)
        return 0;
    int32_t clip[4];
    UiWidget_getClipBox(w, clip);
    // The clip box holds left, top, right and bottom, with the right and bottom edges outside.
    // This test comes first, so a region that reaches beyond the box cannot be hit there.
    if (x < clip[0] || y < clip[1] || x >= clip[2] || y >= clip[3])
        return 0;
    const int lx = x - w->x, ly = y - w->y;
    // Once regions are in use they decide alone: the hit routine is not asked, and a widget whose
    // regions are all disabled, or that has none, misses. Regions are tested relative to the
    // widget's corner, so they move with it.
    if (w->useRegions) {
        for (int i = 0; i < w->regionCount; i++)
            if (UiRegion_contains(w->regions[i], lx, ly))
                return 1;
        return 0;
    }
    return w->hit ? w->hit((UiWidget *)w, lx, ly) != 0 : 0;
}

// Topmost first (the last child and its subtree before the earlier ones, a subtree before its
// top); testing stops at the first widget hit.
namespace {
struct HitSearch {
    int x, y;
    const UiWidget *found;
};
void hitVisit(UiNode *n, void *data)
{
    HitSearch *h = (HitSearch *)data;
    // The walk may go on to further nodes after a hit; the check on found keeps the first one and
    // spares them the test.
    if (!h->found && UiWidget_hitTest(n, h->x, h->y))
        h->found = n;
}
} // namespace

UiControl **UiTree_hitList(UiTree *tree, int x, int y, int *count)
{
    *count = 0;
    if (!tree || !tree->root)
        return nullptr;
    HitSearch search{x, y, nullptr};
    // Only this one widget is tested for a hit. Its ancestors join the list through the parent
    // links, whether or not their own regions contain the point.
    UiNode_walk(tree, nullptr, UI_WALK_TOPMOST, hitVisit, nullptr, &search);
    const UiWidget *hit = search.found;
    int n = 0;
    // The chain is walked twice, first to size the array and then to fill it. Widgets without a
    // control are skipped, so a plain widget on top still yields the controls that hold it. The
    // caller's count stays 0 until the array exists, so a null result goes with a count of 0.
    for (const UiWidget *w = hit; w; w = w->parent)
        n += w->control != nullptr;
    if (!n)
        return nullptr;
    UiControl **list = (UiControl **)Pal_Mem_malloc(sizeof(UiControl *) * (size_t)n);
    if (!list)
        return nullptr;
    for (const UiWidget *w = hit; w; w = w->parent)
        if (w->control)
            list[(*count)++] = w->control;
    return list;
}

// The node widget's last destroy callback: the control leaves its group and frees itself.
static void controlGone(void *arg, UiWidget *)
{
    UiControl *c = (UiControl *)arg;
    // The group is left while the record still exists, since the destroy routine may free it. The
    // node link is cleared before that routine runs, so it finds no node to destroy a second time.
    UiGroup_leave(c);
    c->node = nullptr;
    if (c->destroy)
        c->destroy(c);
}

// On failure the record c stays the caller's, as its destroy routine has not been run, but a
// region passed in has been given up in every failure past the null check. Routines such as
// pointer or key must be set after this call, because the head is zeroed here.
int UiControl_init(void *app, UiControl *c, void (*destroy)(UiControl *), UiTree *tree, UiWidget *parent,
                   UiRegion *region, int32_t x, int32_t y)
{
    if (!c)
        return 0;
    memset(c, 0, sizeof(UiControl));
    c->app = app;
    c->destroy = destroy;
    c->x = x;
    c->y = y;
    if (!tree && parent)
        tree = parent->tree;
    UiWidget *node = UiWidget_create(tree, parent, x, y, 0, 0, 0);
    if (!node) {
        Pal_Mem_free(region);
        return 1;
    }
    if (region) {
        const int regionCount = node->regionCount;
        UiWidget_addRegion(node, region, 1);
        // An unchanged count means that UiWidget_addRegion could not grow the list and has already
        // freed the region, so only the node is left to undo.
        if (node->regionCount == regionCount) {
            UiWidget_destroy(node);
            return 1;
        }
        node->useRegions = 1;
        c->region = region;
    }
    node->control = c;
    // Until this callback is registered, destroying the node does not reach controlGone, so the
    // failure path can destroy it without the caller's record being destroyed too.
    if (UiWidget_addDestroyCallback(node, controlGone, c)) {
        c->region = nullptr;
        UiWidget_destroy(node);
        return 1;
    }
    c->node = node;
    return 0;
}

// A control with a node is destroyed through controlGone; one without a node has its destroy
// routine called directly. The caller's pointer is cleared first, so code that runs during the
// destruction cannot reach the control through it.
void UiControl_release(UiControl **pc)
{
    if (!pc || !*pc)
        return;
    UiControl *c = *pc;
    *pc = nullptr;
    if (c->node)
        UiWidget_destroy(c->node);
    else if (c->destroy)
        c->destroy(c);
}

// The state bit is changed before the routine is called, so the routine already sees the new
// state. UiControl_setFocus keeps the same order.
void UiControl_setHover(UiControl *c, int inside, UiControl *previous)
{
    if (!c)
        return;
    if (inside)
        c->stateBits |= UI_CONTROL_POINTER_ACTIVE;
    else
        c->stateBits &= ~(uint32_t)UI_CONTROL_POINTER_ACTIVE;
    if (c->hover)
        c->hover(c, inside, previous);
}

// Focus is separate from being active: setActiveList marks its members through UiControl_setHover
// and does not call this.
void UiControl_setFocus(UiControl *c, int focused)
{
    if (!c)
        return;
    if (focused)
        c->stateBits |= UI_CONTROL_FOCUSED;
    else
        c->stateBits &= ~(uint32_t)UI_CONTROL_FOCUSED;
    if (c->focus)
        c->focus(c, focused);
}

int UiControl_isFocused(const UiControl *c)
{
    return c && (c->stateBits & UI_CONTROL_FOCUSED) != 0;
}

void UiControl_setChecked(UiControl *c, int checked)
{
    if (!c)
        return;
    if (checked)
        c->stateBits |= UI_CONTROL_CHECKED;
    else
        c->stateBits &= ~(uint32_t)UI_CONTROL_CHECKED;
    // The group's flag carries the check to the other members: after A is checked,
    // UiControl_isChecked answers 1 for a grouped B although B's own bit is clear.
    if (c->group) {
        if (checked)
            c->group->flags |= 1;
        else
            c->group->flags &= ~1u;
    }
}

int UiControl_isChecked(const UiControl *c)
{
    return c && ((c->stateBits & UI_CONTROL_CHECKED) || (c->group && (c->group->flags & 1)));
}

void UiControl_setState(UiControl *c, int state)
{
    if (!c || c->state == state)
        return;
    // The state is stored before stateChange runs, so the routine can read it from the control.
    // Unless it answers nonzero, an inactive control stays visible and only a hidden one is taken
    // off.
    c->state = state;
    if (c->stateChange && c->stateChange(c, state))
        return;
    UiWidget_setVisible(c->node, state != UI_CONTROL_HIDDEN);
}

void UiControl_move(UiControl *c, int32_t x, int32_t y)
{
    if (!c)
        return;
    // When the control's own routine answers nonzero, neither the stored x and y nor the node is
    // touched here, so that routine has to keep them up to date itself.
    if (c->move && c->move(c, x, y))
        return;
    c->x = x;
    c->y = y;
    UiWidget_setPosition(c->node, x, y);
}

// Reads the node's place, the one hit tests and pointer delivery use, not the x and y kept in the
// control. Without a control or node both results are 0.
void UiControl_getPosition(const UiControl *c, int32_t *x, int32_t *y)
{
    *x = c && c->node ? c->node->x : 0;
    *y = c && c->node ? c->node->y : 0;
}

void UiControl_lower(UiControl *c)
{
    if (c)
        UiWidget_lower(c->node);
}

void UiControl_getBounds(const UiControl *c, int32_t box[4])
{
    UiWidget_getBounds(c ? c->node : nullptr, box);
}

void UiControl_reparent(UiControl *c, UiWidget *parent)
{
    if (c)
        UiWidget_reparent(c->node, parent);
}

// A key or character routine may end its own control (a button whose activation closes what
// holds it): the node is held in a walk until the routine returns, unless an outer delivery
// already holds it.
namespace {

template <typename Call>
int deliverHeld(UiControl *c, Call call)
{
    UiWidget *node = c->node;
    // A walk value of 0 means that nobody holds the node. Only the call that began the hold ends
    // it, so a key sent from inside another delivery does not release the node too early.
    const int hold = node && node->walk == 0;
    if (hold)
        UiWidget_beginWalk(node);
    // The answer is kept in a local because ending the walk may free the control; after that point
    // nothing here touches c.
    const int used = call();
    if (hold)
        UiWidget_endWalk(node);
    return used;
}

} // namespace

// Only a control in the normal state gets keys; otherwise, or without a key routine, the answer is
// 0 for not handled.
int UiControl_deliverKey(UiControl *c, uint32_t flags)
{
    if (!c || c->state != UI_CONTROL_NORMAL || !c->key)
        return 0;
    return deliverHeld(c, [&] { return c->key(c, flags); });
}

int UiControl_deliverChar(UiControl *c, const UiCharRecord *record)
{
    if (!c || c->state != UI_CONTROL_NORMAL || !c->character)
        return 0;
    return deliverHeld(c, [&] { return c->character(c, record); });
}

// A walk value of 2 marks a node that was released while held. A handler can ask this after
// calling out to other code, but only while the delivery runs, because the control may be freed
// when it ends.
int UiControl_isGone(const UiControl *c) { return !c || !c->node || c->node->walk == 2; }

void UiControl_deliverPointer(UiControl *c, int kind, int32_t x, int32_t y, int capture, int notFirst)
{
    if (!c || c->state != UI_CONTROL_NORMAL || !c->node)
        return;
    // The targets are copied and each node held in a walk, so a handler that releases its own or
    // another target's control only detaches it here; it is freed once every target has had the event.
    UiControl *one = c;
    UiControl **targets = &one;
    int n = 1;
    if (c->group && c->group->count > 0) {
        targets = (UiControl **)Pal_Mem_malloc(sizeof(UiControl *) * (size_t)c->group->count);
        if (!targets)
            return;
        n = c->group->count;
        memcpy(targets, c->group->members, sizeof(UiControl *) * (size_t)n);
    }
    int hits = 0;
    // The hit list is taken before any handler runs. Later its first entry is only compared with
    // each target, not followed, to tell whether that target is the topmost control.
    UiControl **list = UiTree_hitList(c->node->tree, x, y, &hits);
    UiWidget **nodes = (UiWidget **)Pal_Mem_calloc((size_t)n, sizeof(UiWidget *));
    if (nodes) {
        // All nodes are noted and held before the first handler is called. The saved pointers are
        // needed for ending the walks, since the controls themselves may be gone by then.
        for (int i = 0; i < n; i++) {
            nodes[i] = targets[i]->node;
            UiWidget_beginWalk(nodes[i]);
        }
        for (int i = 0; i < n; i++) {
            UiControl *t = targets[i];
            // A target released by an earlier handler has a walk value other than 1 and is passed
            // over, though its record still exists while the node is held.
            if (t->pointer && nodes[i] && nodes[i]->walk == 1)
                t->pointer(t, kind, x - nodes[i]->x, y - nodes[i]->y, hits > 0 && list[0] == t, capture, notFirst);
        }
        for (int i = 0; i < n; i++)
            UiWidget_endWalk(nodes[i]);
        Pal_Mem_free(nodes);
    }
    Pal_Mem_free(list);
    if (targets != &one)
        Pal_Mem_free(targets);
}

void UiGroup_leave(UiControl *c)
{
    if (!c || !c->group)
        return;
    UiGroup *g = c->group;
    c->group = nullptr;
    for (int i = 0; i < g->count; i++) {
        if (g->members[i] == c) {
            memmove(g->members + i, g->members + i + 1, sizeof(UiControl *) * (size_t)(g->count - i - 1));
            g->count--;
            break;
        }
    }
    // A group has at least two members. When one of two leaves, the other is detached before the
    // group is freed; otherwise it would keep a pointer to freed memory.
    if (g->count <= 1) {
        if (g->count == 1)
            g->members[0]->group = nullptr;
        Pal_Mem_free(g->members);
        Pal_Mem_free(g);
    }
}

// b leaves its old group only after all memory has been obtained, so a failure leaves both
// controls as they were. Since a's group differs from b's at that point, b's leaving cannot free
// the group it is about to enter.
int UiGroup_join(UiControl *a, UiControl *b)
{
    if (!a || !b || a == b || (a->group && a->group == b->group))
        return 0;
    UiGroup *g = a->group;
    if (!g) {
        g = (UiGroup *)Pal_Mem_calloc(1, sizeof(UiGroup));
        if (!g)
            return 1;
        g->members = (UiControl **)Pal_Mem_malloc(sizeof(UiControl *) * 2);
        if (!g->members) {
            Pal_Mem_free(g);
            return 1;
        }
        UiGroup_leave(b);
        g->members[0] = a;
        g->members[1] = b;
        g->count = 2;
        a->group = g;
        b->group = g;
        return 0;
    }
    UiControl **grown = (UiControl **)Pal_Mem_realloc(g->members, sizeof(UiControl *) * (size_t)(g->count + 1));
    if (!grown)
        return 1;
    g->members = grown;
    UiGroup_leave(b);
    g->members[g->count++] = b;
    b->group = g;
    return 0;
}

// Works in two modes. While still, the output is an average that ignores small changes; while
// moving, it is the raw sample. The mode changes on how many of the recent steps go the same way,
// not on how far they go.
int32_t UiJitterFilter_feed(UiJitterFilter *f, int32_t sample)
{
    const int fresh = f->count == 0;
    f->samples[f->write] = sample;
    f->write = (f->write + 1) % UI_FILTER_SAMPLES;
    if (f->count < UI_FILTER_SAMPLES)
        f->count++;
    if (fresh) {
        // A new touch starts where the finger is, not at the last touch's place.
        f->still = 1;
        f->out = sample;
        return f->out;
    }
    auto recent = [f](int k) { /* k = 0 the newest */
        // The write index is the slot after the newest sample, and adding twice the ring size
        // keeps the dividend from going negative. With write = 0 the newest sample is at (0 - 1 -
        // 0 + 12) % 6 = 5.
        return f->samples[(f->write - 1 - k + 2 * UI_FILTER_SAMPLES) % UI_FILTER_SAMPLES];
    };
    // Each pair of neighbours counts +1 for rising, -1 for falling and 0 for equal, so trembling
    // back and forth cancels out while steady motion adds up.
    int trend = 0;
    for (int k = 0; k + 1 < f->count; k++)
        trend += recent(k) > recent(k + 1) ? 1 : recent(k) < recent(k + 1) ? -1 : 0;
    const int magnitude = trend < 0 ? -trend : trend;
    auto average = [f, &recent]() {
        int64_t sum = 0;
        for (int k = 0; k < f->count; k++)
            sum += recent(k);
        const int32_t a = (int32_t)(sum / f->count);
        const int64_t d = (int64_t)a - f->out;
        // A dead zone of 2 either way keeps the output from creeping: an average of 12 leaves an
        // output of 10 alone, and 13 replaces it.
        if (d > 2 || d < -2)
            f->out = a;
    };
    if (f->still) {
        // Feeding 10, 11, 12 to a fresh filter gives 10, then 10 (the average 10 is no change),
        // then 12: two rising steps out of three samples exceed 3 / 2 = 1, so it starts to move.
        // The count drops to 1 so that older samples do not weigh on the new mode.
        if (magnitude > f->count / 2) {
            f->still = 0;
            f->count = 1;
            f->out = sample;
        } else {
            average();
        }
    } else if (magnitude < f->count / 2) {
        // Too few steps agree, so the finger has stopped. The count is cut before average runs,
        // which therefore sees just the newest sample, and the output changes only if that lies
        // outside the dead zone.
        f->still = 1;
        f->count = 1;
        average();
    } else {
        f->out = sample;
    }
    return f->out;
}

int UiPointerState_create(UiPointerState **out)
{
    *out = (UiPointerState *)Pal_Mem_calloc(1, sizeof(UiPointerState));
    return *out ? 0 : 1;
}

// Empties the slot but leaves the count, so every reader of the list must expect null entries. The
// match needs the control's node link, which is why controlGone, which clears that link, has to
// run after this callback.
static void pressGone(void *arg, UiWidget *w)
{
    UiPointerState *ps = (UiPointerState *)arg;
    for (int i = 0; i < ps->pressCount; i++)
        if (ps->press[i] && ps->press[i]->node == w)
            ps->press[i] = nullptr;
}

static void activeGone(void *arg, UiWidget *w)
{
    UiPointerState *ps = (UiPointerState *)arg;
    for (int i = 0; i < ps->activeCount; i++)
        if (ps->active[i] && ps->active[i]->node == w)
            ps->active[i] = nullptr;
}

// Takes over the array (null for none); every member is watched so that its slot empties when it dies.
static void setPressList(UiPointerState *ps, UiControl **list, int count)
{
    // The old members are unwatched before the array goes, or the death of one that is no longer
    // listed would still call back into this state.
    for (int i = 0; i < ps->pressCount; i++)
        if (ps->press[i])
            UiWidget_removeDestroyCallback(ps->press[i]->node, pressGone);
    Pal_Mem_free(ps->press);
    ps->press = list;
    ps->pressCount = count;
    for (int i = 0; i < count; i++)
        if (list[i] && UiWidget_addDestroyCallback(list[i]->node, pressGone, ps))
            list[i] = nullptr; /* a control that cannot be watched is not kept */
}

// As setPressList, with the hover calls; does nothing when the first new member keeps the list or
// already leads it. Takes over the array in any case. A hover routine may end its own control or
// one further on in either list: every member stays watched until its own hover call has returned,
// so such a member's slot is empty by the time it is reached (or named as the previous one).
static void setActiveList(UiPointerState *ps, UiControl **list, int count)
{
    UiControl *first = count > 0 ? list[0] : nullptr;
    UiControl *current = ps->activeCount > 0 ? ps->active[0] : nullptr;
    if ((first && (first->stateBits & UI_CONTROL_KEEP_ACTIVE)) || (first && first == current)) {
        Pal_Mem_free(list);
        return;
    }
    UiControl *before = nullptr;
    for (int i = 0; i < ps->activeCount; i++) {
        if (!ps->active[i])
            continue;
        UiControl_setHover(ps->active[i], 0, before);
        // The slot is read again after the hover call: if the routine ended its own control,
        // activeGone has emptied it, and the dead control is neither unwatched nor named as the
        // previous one.
        before = ps->active[i];
        if (before) {
            UiWidget_removeDestroyCallback(before->node, activeGone);
            ps->active[i] = nullptr;
        }
    }
    Pal_Mem_free(ps->active);
    ps->active = list;
    ps->activeCount = count;
    // All new members are watched before the first of them is told, so a hover routine that ends a
    // later member empties that slot before the second loop reaches it.
    for (int i = 0; i < count; i++)
        if (list[i] && UiWidget_addDestroyCallback(list[i]->node, activeGone, ps))
            list[i] = nullptr;
    before = nullptr;
    for (int i = 0; i < count; i++) {
        if (!list[i])
            continue;
        UiControl_setHover(list[i], 1, before);
        before = list[i];
    }
}

// The destroy callbacks carry ps as their argument, so they must be removed from surviving
// controls before ps is freed. The active controls get no hover call here.
void UiPointerState_destroy(UiPointerState *ps)
{
    if (!ps)
        return;
    setPressList(ps, nullptr, 0);
    for (int i = 0; i < ps->activeCount; i++)
        if (ps->active[i])
            UiWidget_removeDestroyCallback(ps->active[i]->node, activeGone);
    Pal_Mem_free(ps->active);
    Pal_Mem_free(ps);
}

void UiPointerState_feedMove(UiPointerState *ps, int32_t x, int32_t y)
{
    // Once a press has been requested but not dispatched, the position is frozen, so that the
    // press is delivered where the finger went down rather than where it has slid since.
    if (!ps || (ps->button && !ps->buttonDown))
        return;
    ps->filteredX = UiJitterFilter_feed(&ps->fx, x);
    ps->filteredY = UiJitterFilter_feed(&ps->fy, y);
}

// The bits describe the whole state: one that is left out clears its request.
void UiPointerState_setButtons(UiPointerState *ps, int bits)
{
    if (!ps)
        return;
    if (bits & UI_BUTTON_DOWN) {
        ps->pressX = ps->filteredX;
        ps->pressY = ps->filteredY;
    }
    // The button was requested down, no tick has delivered it, and now it is up: without the
    // replay the tap would be lost. The dispatching check is needed because buttonDown is updated
    // only after the press handlers return; a handler that lifts the button would otherwise cause
    // a second press.
    if (ps->button && !ps->buttonDown && !(bits & UI_BUTTON_DOWN) && !ps->dispatching) {
        ps->replay = 1;
        ps->replaySecond = ps->second;
    }
    ps->button = (bits & UI_BUTTON_DOWN) != 0;
    ps->second = (bits & UI_BUTTON_SECOND) != 0;
    ps->hold = (bits & UI_BUTTON_HOLD) != 0;
    ps->hover = (bits & UI_BUTTON_HOVER) != 0;
}

// Each slot is read when it is reached: a handler may end a control further on.
static void deliverToPress(UiPointerState *ps, int kind)
{
    // The last argument follows the slot, not the live members: if slot 0 has emptied, the control
    // in slot 1 is still told that it is not the first.
    for (int i = 0; i < ps->pressCount; i++)
        if (ps->press[i])
            UiControl_deliverPointer(ps->press[i], kind, ps->pointerX, ps->pointerY, ps->capture, i > 0);
}

static UiControl **copyList(UiControl *const *list, int count)
{
    UiControl **copy = (UiControl **)Pal_Mem_malloc(sizeof(UiControl *) * (size_t)count);
    if (copy)
        memcpy(copy, list, sizeof(UiControl *) * (size_t)count);
    return copy;
}

static void dispatchOnce(UiPointerState *ps, UiTree *tree, int width, int height, int button, int second, int hover,
                         int hold)
{
    ps->secondDown = second;
    // Emptying the filters makes the next touch start at its own position. The pointer position is
    // not updated in this case, so a release is delivered at the last dispatched point.
    if (!button && !hover) {
        ps->fx.count = 0;
        ps->fy.count = 0;
    } else {
        // The position is clamped to the surface: with a width of 100, -5 becomes 0 and 120
        // becomes 99.
        ps->pointerX = ps->filteredX < 0 ? 0 : ps->filteredX >= width ? width - 1 : ps->filteredX;
        ps->pointerY = ps->filteredY < 0 ? 0 : ps->filteredY >= height ? height - 1 : ps->filteredY;
    }
    if (!ps->buttonDown) {
        if (button) {
            if (second)
                ps->capture = 1;
            int n = 0;
            UiControl **hits = UiTree_hitList(tree, ps->pointerX, ps->pointerY, &n);
            // The press and active lists each free their own array, so the hits are copied before
            // setPressList takes them over. If the copy fails although something was hit, the
            // active list stays as it is; a press on nothing clears it.
            UiControl **forActive = n ? copyList(hits, n) : nullptr;
            setPressList(ps, hits, hits ? n : 0);
            if (forActive)
                setActiveList(ps, forActive, n);
            else if (!hits)
                setActiveList(ps, nullptr, 0);
            deliverToPress(ps, UI_POINTER_PRESS);
        }
    } else if (button) {
        if (hold && ps->pressCount)
            deliverToPress(ps, UI_POINTER_HOLD);
    } else {
        // The release goes out before the list is dropped and the capture flag reset, so the
        // handlers still see the capture value of the press they are ending.
        if (ps->pressCount)
            deliverToPress(ps, UI_POINTER_RELEASE);
        setPressList(ps, nullptr, 0);
        ps->capture = 0;
    }
    // From here on the pass counts as delivered. The branch below tests the button again, so a
    // pass that delivered a press or a hold also sends a move to the press list.
    ps->buttonDown = button;
    if (!button && hover) {
        // A hover request is used up by one pass. It goes to whatever lies under the point now and
        // changes neither the press nor the active list.
        ps->hover = 0;
        int n = 0;
        UiControl **hits = UiTree_hitList(tree, ps->pointerX, ps->pointerY, &n);
        for (int i = 0; i < n; i++)
            UiControl_deliverPointer(hits[i], UI_POINTER_HOVER, ps->pointerX, ps->pointerY, ps->capture, i > 0);
        Pal_Mem_free(hits);
    } else if (button && ps->pressCount) {
        deliverToPress(ps, UI_POINTER_MOVE);
    }
}

void UiPointerState_dispatch(UiPointerState *ps, UiTree *tree, int width, int height)
{
    if (!ps || width <= 0 || height <= 0)
        return;
    // The requests are copied first because handlers may call UiPointerState_setButtons while
    // events are going out; the final pass still works with the values the tick began with.
    const int button = ps->button, second = ps->second, hover = ps->hover, hold = ps->hold;
    ps->dispatching = 1;
    if (ps->replay) {
        // A press and its release both came between two ticks: the controls still get the pair.
        ps->replay = 0;
        // For a tap between two ticks, the first pass sends press and move, the second sends
        // release, and the regular pass below then finds the button up and already dispatched as
        // up.
        dispatchOnce(ps, tree, width, height, 1, ps->replaySecond, 0, hold);
        dispatchOnce(ps, tree, width, height, 0, 0, 0, hold);
    }
    // The second-button request lasts for one pass; for the rest of the press its effect is
    // carried by the capture flag.
    ps->second = 0;
    dispatchOnce(ps, tree, width, height, button, second, hover, hold);
    ps->dispatching = 0;
}

void UiPointerState_setActive(UiPointerState *ps, UiControl *c)
{
    if (!ps)
        return;
    if (!c) {
        setActiveList(ps, nullptr, 0);
        return;
    }
    UiControl **one = (UiControl **)Pal_Mem_malloc(sizeof(UiControl *));
    if (!one)
        return;
    one[0] = c;
    // The array is given away even when the list does not change. A control with
    // UI_CONTROL_KEEP_ACTIVE is turned down here as it is on a press.
    setActiveList(ps, one, 1);
}

int UiPointerState_keyToActive(UiPointerState *ps, uint32_t flags)
{
    if (!ps || ps->activeCount == 0)
        return 0;
    // Only the first slot is asked, and an unhandled key does not go on to the next member. If
    // that control has ended, the slot is null and the answer is 0.
    return UiControl_deliverKey(ps->active[0], flags);
}

int UiPointerState_charToActive(UiPointerState *ps, const UiCharRecord *record)
{
    if (!ps || ps->activeCount == 0)
        return 0;
    return UiControl_deliverChar(ps->active[0], record);
}
