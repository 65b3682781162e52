/*
 * Keeps a tree of rectangles with absolute screen positions, collects what changed into one box
 * and repaints that box on a 16-bit canvas. Changes to widgets go through UiTree_invalidate, which
 * widens the box and calls wake; the next UiTree_draw turns the box into the canvas clip, clears
 * it and runs the draw routines, parents before children. The UiNode routines change links and
 * flags without marking anything, and the UiWidget routines add the marking. Destruction is
 * deferred through the walk state, so UiTree_animate can let a routine end widgets that are still
 * being visited.
 */
#include "ui_widget.h"
#include "ui_control.h"

#include "pal_mem.h"

#include <algorithm>
#include <climits>

// A new tree starts fully dirty, so its first draw covers the whole canvas. Without memory *out is
// null and the result is 1.
int UiTree_create(UiTree **out, void (*wake)(void *), void *wakeArg)
{
    *out = (UiTree *)Pal_Mem_calloc(1, sizeof(UiTree));
    if (!*out)
        return 1;
    (*out)->wake = wake;
    (*out)->wakeArg = wakeArg;
    (*out)->full = 1;
    (*out)->dirty = 1;
    return 0;
}

// Destroying a shown root still marks its box, so wake can be called from here and its argument
// must still be valid. Widgets detached earlier are not reached through the root and stay
// allocated.
void UiTree_destroy(UiTree *t)
{
    if (!t)
        return;
    UiWidget_destroy(t->root);
    Pal_Mem_free(t);
}

void UiTree_invalidate(UiTree *t, int x, int y, int w, int h)
{
    if (!t || w <= 0 || h <= 0)
        return;
    // The far edges are summed in 64 bits and capped at INT_MAX, since x + w could overflow an
    // int.
    long long x1 = (long long)x + w, y1 = (long long)y + h;
    if (!t->dirty) {
        t->x0 = x;
        t->y0 = y;
        t->x1 = (int)(x1 > INT_MAX ? INT_MAX : x1);
        t->y1 = (int)(y1 > INT_MAX ? INT_MAX : y1);
    } else {
        // The single box grows to enclose both areas: 10..30 by 10..30 joined with 25..35 by 5..15
        // gives 10..35 by 5..30, including corners that neither touched.
        t->x0 = x < t->x0 ? x : t->x0;
        t->y0 = y < t->y0 ? y : t->y0;
        t->x1 = x1 > t->x1 ? (int)(x1 > INT_MAX ? INT_MAX : x1) : t->x1;
        t->y1 = y1 > t->y1 ? (int)(y1 > INT_MAX ? INT_MAX : y1) : t->y1;
    }
    t->dirty = 1;
    if (t->wake)
        t->wake(t->wakeArg);
}

// Unlike UiTree_invalidate this does not call wake; the flags wait for the next UiTree_draw.
void UiTree_invalidateAll(UiTree *t)
{
    if (!t)
        return;
    t->full = 1;
    t->dirty = 1;
}

static void drawWidget(UiWidget *w, UiCanvas *c)
{
    if (!w->visible)
        return;
    // The widget's own drawing runs under the clip inherited from its ancestors; UI_WIDGET_CLIP
    // narrows it for the children alone.
    if (w->draw)
        w->draw(w, c);
    if (!(w->flags & UI_WIDGET_CLIP)) {
        for (UiWidget *k = w->firstChild; k; k = k->next)
            drawWidget(k, c);
        return;
    }
    const UiCanvas saved = *c;
    const long long x1 = (long long)w->x + w->width, y1 = (long long)w->y + w->height;
    // The clip can only shrink on the way down: with 0..100 inherited, a widget at x 80 and 50
    // wide leaves its children 80..100. The saved canvas is put back afterwards so that later
    // siblings get the wider clip again.
    c->clipX0 = w->x > c->clipX0 ? w->x : c->clipX0;
    c->clipY0 = w->y > c->clipY0 ? w->y : c->clipY0;
    c->clipX1 = x1 < c->clipX1 ? (int)x1 : c->clipX1;
    c->clipY1 = y1 < c->clipY1 ? (int)y1 : c->clipY1;
    if (c->clipX0 < c->clipX1 && c->clipY0 < c->clipY1)
        for (UiWidget *k = w->firstChild; k; k = k->next)
            drawWidget(k, c);
    *c = saved;
}

// A routine may end its own widget or another (a slide that has arrived, a panel closing): the
// widget and the children about to be visited are held in walks, so an ended one is only
// detached until its turn has passed, and a detached one is not visited.
static int animateWidget(UiWidget *w, int periods, uint32_t ms)
{
    if (!w->visible)
        return 0;
    // The walk state is a flag, not a count, so only the call that set it may end it. A child
    // already held by its parent's loop is left for that loop to release.
    const int hold = w->walk == 0;
    if (hold)
        UiWidget_beginWalk(w);
    int any = w->animate ? w->animate(w->animateArg, periods, ms) != 0 : 0;
    // Counted after the routine has run, because it may have added or removed children.
    int n = 0;
    for (UiWidget *k = w->firstChild; k; k = k->next)
        n++;
    UiWidget *small[16];
    UiWidget **kids = n <= 16 ? small : (UiWidget **)Pal_Mem_malloc(sizeof(UiWidget *) * (size_t)n);
    // State 2 means the widget's own routine ended it, so its children get no turn.
    if (kids && w->walk != 2) {
        int i = 0;
        int held[16] = {};
        int *own = n <= 16 ? held : (int *)Pal_Mem_calloc((size_t)n, sizeof(int));
        for (UiWidget *k = w->firstChild; k && i < n; k = k->next, i++) {
            kids[i] = k;
            // Without memory for the hold flags no child is visited, as an unheld one could be
            // freed during the loop.
            if (own) {
                own[i] = k->walk == 0;
                if (own[i])
                    UiWidget_beginWalk(k);
            }
        }
        // An earlier sibling's routine may have ended this child or moved it to another parent;
        // both are checked just before its turn. The hold keeps the pointer readable until then.
        for (int j = 0; j < i; j++)
            if (own && kids[j]->walk != 2 && kids[j]->parent == w)
                any |= animateWidget(kids[j], periods, ms);
        // Children ended during the loop are freed here, which is why no hold is dropped before
        // every turn is over.
        for (int j = 0; j < i && own; j++)
            if (own[j])
                UiWidget_endWalk(kids[j]);
        if (own != held)
            Pal_Mem_free(own);
    }
    if (kids != small)
        Pal_Mem_free(kids);
    // Comes last: if the widget was ended meanwhile, this frees it and w is gone.
    if (hold)
        UiWidget_endWalk(w);
    return any;
}

int UiTree_animate(UiTree *t, int periods, uint32_t ms)
{
    return t && t->root ? animateWidget(t->root, periods, ms) : 0;
}

int UiTree_draw(UiTree *t, UiCanvas *c, int box[4])
{
    if (!t || !t->dirty)
        return 0;
    if (t->full) {
        box[0] = 0;
        box[1] = 0;
        box[2] = c->width;
        box[3] = c->height;
    } else {
        box[0] = t->x0 < 0 ? 0 : t->x0;
        box[1] = t->y0 < 0 ? 0 : t->y0;
        box[2] = t->x1 > c->width ? c->width : t->x1;
        box[3] = t->y1 > c->height ? c->height : t->y1;
    }
    // Cleared before drawing, so an invalidation made by a draw routine survives for the next
    // frame.
    t->dirty = 0;
    t->full = 0;
    // A change wholly off the canvas is used up without drawing, and the result is 0.
    if (box[2] <= box[0] || box[3] <= box[1])
        return 0;
    c->clipX0 = box[0];
    c->clipY0 = box[1];
    c->clipX1 = box[2];
    c->clipY1 = box[3];
    if (t->root)
        drawWidget(t->root, c);
    return 1;
}

// With no parent given, the first widget becomes the root and later ones go under it. The position
// is a screen position even for a child, and the new widget is appended last, above its siblings.
UiWidget *UiWidget_create(UiTree *t, UiWidget *parent, int x, int y, int width, int height, uint32_t flags)
{
    if (!t)
        return nullptr;
    UiWidget *w = (UiWidget *)Pal_Mem_calloc(1, sizeof(UiWidget));
    if (!w)
        return nullptr;
    w->tree = t;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->visible = 1;
    w->flags = flags;
    if (!parent)
        parent = t->root;
    if (!parent)
        t->root = w;
    else
        UiNode_attach(w, parent);
    UiTree_invalidate(t, x, y, width, height);
    return w;
}

void UiNode_detach(UiNode *w)
{
    if (!w)
        return;
    if (w->parent) {
        // Following the address of each link lets a first child and a later one be unlinked by the
        // same assignment.
        UiWidget **at = &w->parent->firstChild;
        while (*at && *at != w)
            at = &(*at)->next;
        if (*at)
            *at = w->next;
        w->parent = nullptr;
        w->next = nullptr;
    } else if (w->tree && w->tree->root == w) {
        w->tree->root = nullptr;
    }
}

void UiNode_attach(UiNode *w, UiNode *parent)
{
    if (!w || !parent)
        return;
    // A node under itself would make every walk endless.
    for (const UiNode *p = parent; p; p = p->parent)
        if (p == w)
            return;
    // Must come before the search for the last link: a node that is already the last child would
    // otherwise be linked to itself. It also clears next, which ends the list.
    UiNode_detach(w);
    w->parent = parent;
    UiWidget **at = &parent->firstChild;
    while (*at)
        at = &(*at)->next;
    *at = w;
}

void UiNode_raise(UiNode *w)
{
    if (w && w->parent)
        UiNode_attach(w, w->parent);
}

void UiNode_lower(UiNode *w)
{
    if (!w || !w->parent)
        return;
    // Kept because detaching clears the parent pointer.
    UiWidget *p = w->parent;
    UiNode_detach(w);
    w->parent = p;
    w->next = p->firstChild;
    p->firstChild = w;
}

int UiNode_setShown(UiNode *w, int shown)
{
    if (!w || (w->visible != 0) == (shown != 0))
        return 0;
    w->visible = shown != 0;
    return 1;
}

// Children go first, then the destroy callbacks run while the widget's fields can still be read,
// then its regions and the widget itself are freed. The data, control and animateArg pointers are
// not freed here.
static void freeWidget(UiWidget *w)
{
    // Destroying a child unlinks it even when its own walk defers the freeing, so the loop moves
    // on.
    while (w->firstChild)
        UiWidget_destroy(w->firstChild);
    // Each entry is unlinked before it runs, so a callback may add or remove others.
    while (UiDestroyCallback *cb = w->destroyCallbacks) {
        w->destroyCallbacks = cb->next;
        // The entry is copied and freed before the call, so the routine can safely ask for its own
        // removal: the entry is no longer in the list.
        UiDestroyCallback copy = *cb;
        Pal_Mem_free(cb);
        copy.routine(copy.arg, w);
    }
    for (int i = 0; i < w->regionCount; i++)
        Pal_Mem_free(w->regions[i]);
    Pal_Mem_free(w->regions);
    Pal_Mem_free(w);
}

void UiNode_release(UiNode *w)
{
    // A node already ended inside a walk is waiting for UiNode_endWalk, so a second release does
    // nothing.
    if (!w || w->walk == 2)
        return;
    UiNode_detach(w);
    if (w->walk == 1) {
        w->walk = 2;
        return;
    }
    freeWidget(w);
}

// Does not nest: a second begin changes nothing, and the first end finishes the walk. Callers
// check for state 0 first, as animateWidget does.
void UiNode_beginWalk(UiNode *w)
{
    if (w && w->walk == 0)
        w->walk = 1;
}

// The node may be freed here, so the caller must not use it afterwards unless it knows it was not
// released.
void UiNode_endWalk(UiNode *w)
{
    if (!w)
        return;
    const int was = w->walk;
    w->walk = 0;
    if (was == 2)
        freeWidget(w);
}

namespace {
struct Walk {
    int order;
    UiNode_VisitFn visit, post;
    void *data;
};

void walkChildren(const Walk &k, UiNode *first);

void walkOne(const Walk &k, UiNode *n)
{
    if (!n->visible)
        return;
    if (k.visit)
        k.visit(n, k.data);
    walkChildren(k, n->firstChild);
    if (k.order == UI_WALK_PRE_POST && k.post)
        k.post(n, k.data);
}

// The siblings from the last back to the first: each one's subtree before the node itself. The
// siblings are gathered first, so a long list (an explorer's rows) costs no deep recursion; without
// memory for them the list is passed over.
void walkTopmost(const Walk &k, UiNode *first)
{
    int n = 0;
    for (UiNode *c = first; c; c = c->next)
        n++;
    if (!n)
        return;
    UiNode *small[16];
    UiNode **all = n <= 16 ? small : (UiNode **)Pal_Mem_malloc(sizeof(UiNode *) * (size_t)n);
    if (!all)
        return;
    int i = 0;
    for (UiNode *c = first; c; c = c->next)
        all[i++] = c;
    // For siblings A and B, where B has a child C, the visits run C, B, A: the reverse of the
    // drawing order.
    while (i-- > 0) {
        UiNode *c = all[i];
        if (!c->visible)
            continue;
        walkTopmost(k, c->firstChild);
        if (k.visit)
            k.visit(c, k.data);
    }
    if (all != small)
        Pal_Mem_free(all);
}

void walkChildren(const Walk &k, UiNode *first)
{
    // The topmost order needs the whole sibling list at once, while the other orders can go node
    // by node.
    if (k.order == UI_WALK_TOPMOST) {
        walkTopmost(k, first);
        return;
    }
    for (UiNode *c = first; c; c = c->next)
        walkOne(k, c);
}
} // namespace

void UiNode_walk(UiTree *tree, UiNode *start, int order, UiNode_VisitFn visit, UiNode_VisitFn post, void *data)
{
    const Walk k{order, visit, post, data};
    if (!start) {
        // The root has no siblings: the whole tree in the order asked for.
        if (tree && tree->root)
            walkChildren(k, tree->root);
        return;
    }
    if (visit)
        visit(start, data);
    walkChildren(k, start->firstChild);
    if (order == UI_WALK_PRE_POST && post)
        post(start, data);
}

void UiWidget_destroy(UiWidget *w)
{
    if (!w)
        return;
    if (w->walk == 2)
        return;
    // Marked before the release, which may free the widget. A detached widget marks nothing, as it
    // is not on the screen.
    if (w->visible && (w->parent || (w->tree && w->tree->root == w)))
        UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
    UiNode_release(w);
}

UiWidget *UiWidget_parent(const UiWidget *w) { return w ? w->parent : nullptr; }

void UiWidget_getOrigin(const UiWidget *w, int32_t *x, int32_t *y)
{
    if (x)
        *x = w ? w->x : 0;
    if (y)
        *y = w ? w->y : 0;
}

// Every sized ancestor narrows the box, whether or not it has UI_WIDGET_CLIP: a widget covering
// 50..150 in a parent covering 0..120 is left with 50..120.
void UiWidget_getClipBox(const UiWidget *w, int32_t box[4])
{
    int64_t x0 = -0x10000, y0 = -0x10000, x1 = 0x10000, y1 = 0x10000;
    for (const UiWidget *a = w; a; a = a->parent) {
        if (a->width <= 0 || a->height <= 0)
            continue;
        x0 = std::max<int64_t>(x0, a->x);
        y0 = std::max<int64_t>(y0, a->y);
        x1 = std::min<int64_t>(x1, (int64_t)a->x + a->width);
        y1 = std::min<int64_t>(y1, (int64_t)a->y + a->height);
    }
    box[0] = (int32_t)x0;
    box[1] = (int32_t)y0;
    box[2] = (int32_t)x1;
    box[3] = (int32_t)y1;
}

namespace {
struct BoundsWalk {
    int any;
    int64_t x0, y0, x1, y1;
};
void boundsVisit(UiNode *n, void *data)
{
    BoundsWalk *b = (BoundsWalk *)data;
    if (n->width <= 0 || n->height <= 0)
        return;
    const int64_t x1 = (int64_t)n->x + n->width, y1 = (int64_t)n->y + n->height;
    // The first sized box replaces the zeros, which would otherwise pull the union towards the
    // screen's corner.
    if (!b->any) {
        *b = BoundsWalk{1, n->x, n->y, x1, y1};
        return;
    }
    b->x0 = std::min<int64_t>(b->x0, n->x);
    b->y0 = std::min<int64_t>(b->y0, n->y);
    b->x1 = std::max(b->x1, x1);
    b->y1 = std::max(b->y1, y1);
}
int32_t clamp32(int64_t v) { return (int32_t)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)); }
} // namespace

void UiWidget_getBounds(const UiWidget *w, int32_t box[4])
{
    box[0] = box[1] = box[2] = box[3] = 0;
    if (!w)
        return;
    BoundsWalk b{0, 0, 0, 0, 0};
    // The cast drops const for the walk's signature; boundsVisit only reads the nodes. The start
    // is visited even when hidden, so its own box still counts.
    UiNode_walk(w->tree, (UiNode *)w, UI_WALK_PRE, boundsVisit, nullptr, &b);
    if (!b.any)
        return;
    // A widget at (100, 100) of 50 by 20 with a shown child at (90, 110) of 40 by 30 gives -10, 0,
    // 50, 40. The difference of two positions can exceed 32 bits, hence the clamp.
    box[0] = clamp32(b.x0 - w->x);
    box[1] = clamp32(b.y0 - w->y);
    box[2] = clamp32(b.x1 - w->x);
    box[3] = clamp32(b.y1 - w->y);
}

void UiWidget_beginWalk(UiWidget *w) { UiNode_beginWalk(w); }

void UiWidget_endWalk(UiWidget *w) { UiNode_endWalk(w); }

// Positions are absolute, so every descendant, hidden ones included, must move by the same amount.
static void shift(UiWidget *w, int dx, int dy)
{
    w->x += dx;
    w->y += dy;
    for (UiWidget *k = w->firstChild; k; k = k->next)
        shift(k, dx, dy);
}

void UiWidget_setPosition(UiWidget *w, int x, int y)
{
    if (!w || (w->x == x && w->y == y))
        return;
    // Both the box left behind and the new one are marked, so the old image is painted over.
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
    shift(w, x - w->x, y - w->y);
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

void UiWidget_reparent(UiWidget *w, UiWidget *parent)
{
    // The same parent is left alone, so this call never changes the order among siblings.
    if (!w || !parent || w->parent == parent)
        return;
    UiNode_attach(w, parent);
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

void UiWidget_raise(UiWidget *w)
{
    if (!w || !w->parent || !w->next)
        return;
    UiNode_raise(w);
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

void UiWidget_lower(UiWidget *w)
{
    if (!w || !w->parent || w->parent->firstChild == w)
        return;
    UiNode_lower(w);
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

// Returns 0 without registering anything for a null widget or routine.
int UiWidget_addDestroyCallback(UiWidget *w, UiWidget_DestroyFn routine, void *arg)
{
    if (!w || !routine)
        return 0;
    UiDestroyCallback *cb = (UiDestroyCallback *)Pal_Mem_calloc(1, sizeof(UiDestroyCallback));
    if (!cb)
        return 1;
    cb->routine = routine;
    cb->arg = arg;
    cb->next = w->destroyCallbacks;
    w->destroyCallbacks = cb;
    return 0;
}

void UiWidget_removeDestroyCallback(UiWidget *w, UiWidget_DestroyFn routine)
{
    if (!w)
        return;
    for (UiDestroyCallback **at = &w->destroyCallbacks; *at; at = &(*at)->next) {
        // The argument is not compared. Entries are added at the front, so the newest with this
        // routine goes.
        if ((*at)->routine == routine) {
            UiDestroyCallback *gone = *at;
            *at = gone->next;
            Pal_Mem_free(gone);
            return;
        }
    }
}

// Hiding marks the box as well as showing, because whatever lies beneath must be redrawn. Setting
// the same state again marks nothing.
void UiWidget_setVisible(UiWidget *w, int visible)
{
    if (UiNode_setShown(w, visible))
        UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

// The low bits of each channel are dropped: 0xFF8040 becomes 31, 32, 8, packed as 0xFC08. Bits
// above the low 24 are ignored.
uint16_t Ui_rgb565(uint32_t rgb)
{
    uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Each channel is mixed by itself and rounded down: red 31 over 0 at 128 gives 3968 / 255 = 15. An
// opacity of 0 returns under exactly, and 255 returns over.
uint16_t Ui_blend565(uint16_t under, uint16_t over, int a)
{
    const int r = ((under >> 11) * (255 - a) + (over >> 11) * a) / 255;
    const int g = (((under >> 5) & 63) * (255 - a) + ((over >> 5) & 63) * a) / 255;
    const int b = ((under & 31) * (255 - a) + (over & 31) * a) / 255;
    return (uint16_t)(r << 11 | g << 5 | b);
}

// Clipping is the sole bound on the writes, so the clip must lie inside the pixel buffer;
// UiTree_draw sets it from a box cut to the canvas size. With a clip of 0..100, x -5 and width 20
// paint columns 0..14.
void UiCanvas_fill(UiCanvas *c, int x, int y, int w, int h, uint32_t rgb)
{
    int x0 = x < c->clipX0 ? c->clipX0 : x, y0 = y < c->clipY0 ? c->clipY0 : y;
    long long xe = (long long)x + w, ye = (long long)y + h;
    int x1 = xe > c->clipX1 ? c->clipX1 : (int)xe, y1 = ye > c->clipY1 ? c->clipY1 : (int)ye;
    uint16_t px = Ui_rgb565(rgb);
    for (int yy = y0; yy < y1; yy++)
        for (int xx = x0; xx < x1; xx++)
            c->pixels[(long)yy * c->stride + xx] = px;
}
