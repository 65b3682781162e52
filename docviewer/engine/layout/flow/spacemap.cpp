// Free regions of a page: cuts split regions into overlapping parts, sorting is lazy.
#include "spacemap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "edr_types.h"
#include "layout_units.h"
#include "pal_mem.h"

namespace {

// Tracks the free space of a page as overlapping rectangles, with y growing upwards, and hands
// them out one at a time clipped to the current limits. A map starts as one huge free region; each
// cut replaces the regions it touches by what remains of them and marks the order stale.
// SpaceMap_firstRegion sorts if needed and starts a walk that SpaceMap_nextRegion continues, both
// sharing one cursor and one result rectangle inside the map. Higher tops come first, then the
// edge nearest the chosen side, then the greater reach across.
bool before(const Rect *a, const Rect *b, int side)
{
    if (!a || !b)
        return a && !b; /* nulls last */
    if (a->y1 != b->y1)
        return a->y1 > b->y1;
    if (side == SPACEMAP_SIDE_RIGHT) {
        if (a->x1 != b->x1)
            return a->x1 > b->x1;
        return a->x0 < b->x0;
    }
    if (a->x0 != b->x0)
        return a->x0 < b->x0;
    return a->x1 > b->x1;
}

void sortRegions(SpaceMap *m)
{
    int side = m->side;
    std::sort(m->regions, m->regions + m->count, [side](const Rect *a, const Rect *b) { return before(a, b, side); });
    // Nulls sort last, so dropping them from the tail removes them all.
    while (m->count > 0 && !m->regions[m->count - 1])
        m->count--;
    m->sorted = 1;
    m->topCount = -1;
}

// Smaller keys go out first. For the right side x1 is negated, so edges 500 and 300 give -500 and
// -300 and the 500 one leads; INT32_MIN has no int32_t negation and gets the largest key.
int32_t regionKey(const SpaceMap *m, const Rect *r)
{
    return m->side == SPACEMAP_SIDE_RIGHT ? (r->x1 == INT32_MIN ? INT32_MAX : -r->x1) : r->x0;
}

} // namespace

// The first region ignores rect and reaches far past it on each side: regions are clipped to
// limits only when handed out, so changing the insets never requires rebuilding them.
int SpaceMap_create(const Rect *rect, SpaceMap **out)
{
    *out = nullptr;
    SpaceMap *m = (SpaceMap *)Pal_Mem_calloc(1, sizeof *m);
    if (!m)
        return EDR_NO_MEMORY;
    m->regions = (Rect **)Pal_Mem_calloc(8, sizeof(Rect *));
    Rect *first = (Rect *)Pal_Mem_malloc(sizeof(Rect));
    if (!m->regions || !first) {
        Pal_Mem_free(first);
        Pal_Mem_free(m->regions);
        Pal_Mem_free(m);
        return EDR_NO_MEMORY;
    }
    *first = Rect{-SPACEMAP_FAR, -SPACEMAP_FAR, SPACEMAP_FAR, SPACEMAP_FAR};
    m->regions[0] = first;
    m->capacity = 8;
    m->count = 1;
    m->outer = *rect;
    m->limits = *rect;
    m->sorted = 1;
    m->side = SPACEMAP_SIDE_LEFT;
    m->topCount = -1;
    m->topPick = -1;
    m->pageTop = 1;
    *out = m;
    return 0;
}

void SpaceMap_destroy(SpaceMap *m)
{
    if (!m)
        return;
    for (int i = 0; i < m->count; i++)
        Pal_Mem_free(m->regions[i]);
    Pal_Mem_free(m->regions);
    Pal_Mem_free(m);
}

const Rect *SpaceMap_getRect(const SpaceMap *m) { return &m->outer; }

// The pointer leads into the map, so a later SpaceMap_setInsets changes what the caller sees
// through it.
int SpaceMap_getLimits(SpaceMap *m, const Rect **out)
{
    *out = &m->limits;
    return 0;
}

// a, b, c and d are the left, right, top and bottom insets, measured from outer and not added to
// earlier ones. Only left and right are held down, to about 95% of the width.
void SpaceMap_setInsets(SpaceMap *m, int32_t a, int32_t b, int32_t c, int32_t d)
{
    uint64_t width = (uint64_t)((int64_t)m->outer.x1 - m->outer.x0);
    int64_t allowed = (int64_t)((width * 0xF333u) >> 16);
    int64_t la = a, lb = b;
    if (la + lb > allowed) {
        // Both sides give up half the excess. For width 1000 allowed is 949: insets 600 and 500
        // exceed it by 151, lose 75 each and become 525 and 425. A side pushed below zero passes
        // its deficit to the other.
        int64_t half = (la + lb - allowed) / 2;
        la -= half;
        lb -= half;
        if (la < 0) {
            lb += la;
            la = 0;
        }
        if (lb < 0) {
            la += lb;
            lb = 0;
        }
    }
    m->limits.x0 = Layout_clamp64((int64_t)m->outer.x0 + la);
    m->limits.y0 = Layout_clamp64((int64_t)m->outer.y0 + d);
    m->limits.x1 = Layout_clamp64((int64_t)m->outer.x1 - lb);
    m->limits.y1 = Layout_clamp64((int64_t)m->outer.y1 - c);
    // topCount depends on limits.y1, so it is counted again at the next SpaceMap_firstRegion.
    m->topCount = -1;
}

void SpaceMap_getInsets(const SpaceMap *m, int32_t *l, int32_t *r, int32_t *t, int32_t *b)
{
    if (l)
        *l = (int32_t)((int64_t)m->limits.x0 - m->outer.x0);
    if (r)
        *r = (int32_t)((int64_t)m->outer.x1 - m->limits.x1);
    if (t)
        *t = (int32_t)((int64_t)m->outer.y1 - m->limits.y1);
    if (b)
        *b = (int32_t)((int64_t)m->limits.y0 - m->outer.y0);
}

int32_t SpaceMap_width(const SpaceMap *m) { return Layout_clamp64((int64_t)m->limits.x1 - m->limits.x0); }

int SpaceMap_firstRegion(SpaceMap *m, const Rect **region, int side)
{
    if (side != m->side) {
        m->side = side;
        m->sorted = 0;
    }
    if (!m->sorted)
        sortRegions(m);
    m->index = 0;
    m->topPick = -1;
    // Regions reaching the limits' top are all equally high once clipped, so only their horizontal
    // order matters: with the limit at 750, a region topping at 800 with x0 0 goes before one
    // topping at 900 with x0 300.
    if (m->topCount == -1) {
        int n = 0;
        while (n < m->count && m->regions[n] && m->regions[n]->y1 >= m->limits.y1)
            n++;
        m->topCount = n == 1 ? 0 : n;
        // The regions reaching the top go out from left to right (right to left for side 2),
        // the earlier of two equal ones first.
        std::stable_sort(m->regions, m->regions + m->topCount,
                         [m](const Rect *a, const Rect *b) { return regionKey(m, a) < regionKey(m, b); });
    }
    return SpaceMap_nextRegion(m, region);
}

// The result is the map's own current rectangle, overwritten by the next step, so a caller that
// needs it longer copies it. The end is a null region; the return value is 0 either way.
int SpaceMap_nextRegion(SpaceMap *m, const Rect **region)
{
    for (;;) {
        const Rect *r = m->index < m->count ? m->regions[m->index] : nullptr;
        m->index++;
        if (!r) {
            *region = nullptr;
            return 0;
        }
        m->current = *r;
        Rect_intersect(&m->current, &m->limits);
        if (m->current.x0 >= m->current.x1 || m->current.y0 >= m->current.y1)
            continue;
        *region = &m->current;
        return 0;
    }
}

// A rectangle lying wholly inside an existing region adds no space and counts as success.
// Otherwise the map stores its own copy.
int SpaceMap_addRegion(SpaceMap *m, const Rect *r)
{
    for (int i = 0; i < m->count; i++) {
        const Rect *q = m->regions[i];
        if (q && q->x0 <= r->x0 && r->x1 <= q->x1 && q->y0 <= r->y0 && r->y1 <= q->y1)
            return 0;
    }
    if (m->count == m->capacity) {
        Rect **grown = (Rect **)Pal_Mem_calloc((size_t)m->capacity * 2, sizeof(Rect *));
        if (!grown)
            return EDR_NO_MEMORY;
        memcpy(grown, m->regions, sizeof(Rect *) * m->count);
        Pal_Mem_free(m->regions);
        m->regions = grown;
        m->capacity *= 2;
    }
    Rect *copy = (Rect *)Pal_Mem_malloc(sizeof(Rect));
    if (!copy)
        return EDR_NO_MEMORY;
    *copy = *r;
    m->regions[m->count++] = copy;
    return 0;
}

int SpaceMap_cut(SpaceMap *m, const Rect *r)
{
    for (int i = 0; i < m->count; i++) {
        Rect *q = m->regions[i];
        if (!q || !(r->x0 < q->x1 && q->x0 < r->x1 && r->y0 < q->y1 && q->y0 < r->y1))
            continue;
        // The slot is emptied before the parts are added; otherwise SpaceMap_addRegion would find
        // each part inside the old region and drop it.
        m->regions[i] = nullptr;
        m->sorted = 0;
        Rect parts[4];
        int n = 0;
        if (q->x0 < r->x0)
            parts[n++] = Rect{q->x0, q->y0, r->x0, q->y1};
        if (r->x1 < q->x1)
            parts[n++] = Rect{r->x1, q->y0, q->x1, q->y1};
        if (q->y0 < r->y0)
            parts[n++] = Rect{q->x0, q->y0, q->x1, r->y0};
        if (r->y1 < q->y1)
            parts[n++] = Rect{q->x0, r->y1, q->x1, q->y1};
        Pal_Mem_free(q);
        // Added parts extend the array this loop is walking, but none overlaps the cut, so they
        // are passed over.
        for (int k = 0; k < n; k++)
            if (SpaceMap_addRegion(m, &parts[k]))
                return EDR_NO_MEMORY;
    }
    // Nulls left by the cut are squeezed out now, so added parts keep the array short.
    int w = 0;
    for (int i = 0; i < m->count; i++)
        if (m->regions[i])
            m->regions[w++] = m->regions[i];
    m->count = w;
    // A stale order also makes the next sort reset topCount, which the removed slots have made
    // invalid.
    m->sorted = 0;
    Rect clipped = *r;
    Rect_intersect(&clipped, &m->outer);
    if (!Rect_isEmpty(&clipped)) {
        // The first area is taken as it stands, since a union with the initial zero rectangle
        // would stretch it to the origin.
        if (Rect_isEmpty(&m->used))
            m->used = clipped;
        else
            Rect_union(&m->used, &clipped);
    }
    m->pageTop = 0;
    return 0;
}

// Removes the space above the first region found that reaches outer's edge on the side asked for,
// or both edges. If that region tops at 700, the cut runs from 700 upwards over the full width and
// only touches the region, which survives. Without such a region nothing is cut and 0 is returned.
int SpaceMap_clearSide(SpaceMap *m, int which)
{
    Rect saved = m->limits;
    SpaceMap_setInsets(m, 0, 0, 0, 0);
    const Rect *found = nullptr;
    Rect band{};
    if (!m->sorted || m->side != SPACEMAP_SIDE_LEFT) {
        m->side = SPACEMAP_SIDE_LEFT;
        sortRegions(m);
    }
    for (int i = 0; i < m->count; i++) {
        const Rect *q = m->regions[i];
        if (!q)
            continue;
        bool left = q->x0 <= m->outer.x0, right = q->x1 >= m->outer.x1;
        if ((which == SPACEMAP_CLEAR_LEFT && left) || (which == SPACEMAP_CLEAR_RIGHT && right) ||
            (which == SPACEMAP_CLEAR_BOTH && left && right)) {
            found = q;
            band = Rect{INT32_MIN, q->y1, INT32_MAX, INT32_MAX};
            break;
        }
    }
    int rc = 0;
    if (found)
        rc = SpaceMap_cut(m, &band);
    m->limits = saved;
    m->topCount = -1;
    return rc;
}

// Looks only at regions still ahead in the current walk, then puts the cursor and current back so
// the walk can go on. r must not be the pointer SpaceMap_nextRegion gave out, because this loop
// overwrites that rectangle. A region starting exactly at r's edge does not count.
int SpaceMap_hasRoomBeside(SpaceMap *m, const Rect *r)
{
    int32_t index = m->index, pick = m->topPick;
    Rect current = m->current;
    int answer = 0;
    const Rect *q;
    for (SpaceMap_nextRegion(m, &q); q; SpaceMap_nextRegion(m, &q)) {
        if (q->y1 >= r->y1 && ((m->side == SPACEMAP_SIDE_LEFT && q->x0 > r->x1) ||
                               (m->side == SPACEMAP_SIDE_RIGHT && q->x1 < r->x0))) {
            answer = 1;
            break;
        }
    }
    m->index = index;
    m->topPick = pick;
    m->current = current;
    return answer;
}

// Removing the head keeps the others in order, so sorted stands; only topCount has to be worked
// out again.
void SpaceMap_dropFirstRegion(SpaceMap *m)
{
    if (m->count == 0)
        return;
    Pal_Mem_free(m->regions[0]);
    memmove(m->regions, m->regions + 1, sizeof(Rect *) * (m->count - 1));
    m->count--;
    m->topCount = -1;
}

// The flag starts at 1, and a completed SpaceMap_cut clears it even if no region was touched.
void SpaceMap_setPageTop(SpaceMap *m, int value) { m->pageTop = value; }
int SpaceMap_isPageTop(const SpaceMap *m) { return m->pageTop; }
