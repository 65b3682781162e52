// Layers of display items ordered by stacking level.
#include "boxlist.h"

#include "pal_mem.h"

namespace {

// Keeps display items in singly linked layers, and BoxList_selectLayer finds or inserts a layer by
// ascending level. Additions go to the current layer, so a level is selected first and items are
// appended or prepended after. Each layer's tail points at the link that ends its chain, the
// layer's own first when it is empty, which makes appending and joining quick but means that
// whoever empties a layer must reset tail too. BoxList_destroy frees the layers alone, so items
// have to be taken, merged away or destroyed before it.
BoxLayer *newLayer(int32_t level)
{
    BoxLayer *l = (BoxLayer *)Pal_Mem_calloc(1, sizeof *l);
    if (!l)
        return nullptr;
    l->tail = &l->first;
    l->level = level;
    return l;
}

void appendChain(BoxLayer *to, BoxLayer *from)
{
    // An empty layer's tail points into the layer itself; taking it over would leave the target's
    // tail dangling once BoxList_flatten frees that layer.
    if (!from->first)
        return;
    *to->tail = from->first;
    to->tail = from->tail;
    to->pinned |= from->pinned;
    from->first = nullptr;
    from->tail = &from->first;
}

void recomputeLast(BoxList *list)
{
    BoxLayer *l = list->first;
    while (l && l->next)
        l = l->next;
    list->last = l;
}

} // namespace

BoxList *BoxList_create(void)
{
    BoxList *list = (BoxList *)Pal_Mem_calloc(1, sizeof *list);
    if (!list)
        return nullptr;
    // There is one layer from the start, so the other functions can use current without a null
    // check.
    list->first = newLayer(1);
    if (!list->first) {
        Pal_Mem_free(list);
        return nullptr;
    }
    list->last = list->current = list->first;
    return list;
}

void BoxList_destroy(BoxList *list)
{
    if (!list)
        return;
    for (BoxLayer *l = list->first; l;) {
        BoxLayer *next = l->next;
        Pal_Mem_free(l);
        l = next;
    }
    Pal_Mem_free(list);
}

void BoxList_destroyItems(BoxList *list)
{
    if (!list)
        return;
    for (BoxLayer *l = list->first; l; l = l->next) {
        Layout_destroyChain(l->first);
        // The emptied layers stay usable, as the next append writes through tail.
        l->first = nullptr;
        l->tail = &l->first;
    }
}

void BoxList_append(BoxList *list, DisplayItem *item)
{
    item->next = nullptr;
    *list->current->tail = item;
    list->current->tail = &item->next;
}

void BoxList_prepend(BoxList *list, DisplayItem *item)
{
    BoxLayer *l = list->current;
    item->next = l->first;
    // In an empty layer tail still points at first; left there, the next append would overwrite
    // first and lose this item.
    if (!l->first)
        l->tail = &item->next;
    l->first = item;
}

void BoxList_prependChain(BoxList *list, DisplayItem *chain)
{
    if (!chain)
        return;
    BoxLayer *l = list->current;
    DisplayItem **end = &chain->next;
    while (*end)
        end = &(*end)->next;
    *end = l->first;
    if (!l->first)
        l->tail = end;
    l->first = chain;
}

void BoxList_selectLayer(BoxList *list, int32_t level)
{
    if (list->mode)
        return;
    if (list->current->level == level)
        return;
    // A lone empty layer is relabelled instead of getting a neighbour: a new list asked for level
    // 5 still has one layer, now at 5.
    if (level != BOXLIST_DEFAULT_LEVEL && list->first == list->last && !list->first->first) {
        list->first->level = level;
        return;
    }
    BoxLayer **link = &list->first;
    if (list->current->level < level) {
        // Start at the current layer: find its link.
        while (*link != list->current)
            link = &(*link)->next;
    }
    // Stops at the link where the level is or belongs: with layers 1, 3, 7 and current 3, level 5
    // starts at 3 and is inserted before 7.
    while (*link && (*link)->level < level)
        link = &(*link)->next;
    if (*link && (*link)->level == level) {
        list->current = *link;
        return;
    }
    BoxLayer *l = newLayer(level);
    // Without memory the current layer stays selected, and nothing is returned to say so;
    // BoxList_mergeFrom compares levels to find out.
    if (!l)
        return;
    l->next = *link;
    *link = l;
    list->current = l;
    recomputeLast(list);
}

void BoxList_selectDefaultLayer(BoxList *list) { BoxList_selectLayer(list, BOXLIST_DEFAULT_LEVEL); }

// Joins later layers to the current one in list order; layers before it are untouched. With
// onlyLow set, only levels 0, 1 and the given one are joined: from current layer 1 followed by 2
// and 5, level 5 takes in 5 and leaves 2.
void BoxList_flatten(BoxList *list, int32_t level, int onlyLow)
{
    BoxLayer *keep = list->current;
    BoxLayer **link = &keep->next;
    while (*link) {
        BoxLayer *l = *link;
        if (!onlyLow || l->level == 0 || l->level == 1 || l->level == level) {
            appendChain(keep, l);
            *link = l->next;
            Pal_Mem_free(l);
        } else {
            link = &l->next;
        }
    }
    list->current = keep;
    recomputeLast(list);
}

void BoxList_setStackingLevel(BoxList *list, int32_t level, int onlyLow)
{
    if (list->mode)
        return;
    BoxLayer *start = list->first;
    if (start->level == BOXLIST_DEFAULT_LEVEL && start->next) {
        // The default layer's items paint first within the box: move them to the next layer's front.
        BoxLayer *n = start->next;
        if (start->first) {
            *start->tail = n->first;
            // With no items in the next layer, the chain now ends in the moved items, so tail has
            // to follow them.
            if (!n->first)
                n->tail = start->tail;
            n->first = start->first;
            start->first = nullptr;
            start->tail = &start->first;
        }
        list->first = n;
        Pal_Mem_free(start);
        start = n;
    }
    // current may have been the layer just freed, so it is set again before BoxList_flatten reads
    // it.
    list->current = start;
    BoxList_flatten(list, level, onlyLow);
    list->current->level = level;
}

void BoxList_mergeFrom(BoxList *dest, BoxList *src)
{
    // Merging a list into itself would join a layer to itself and lose its items.
    if (!src || src == dest)
        return;
    // The source's default layer paints before its next layer.
    for (BoxLayer *s = src->first; s; s = s->next) {
        if (!s->first)
            continue;
        BoxList_selectLayer(dest, s->level);
        if (dest->current->level != s->level) {
            // No layer could be made: the items are dropped rather than leaked.
            Layout_destroyChain(s->first);
            s->first = nullptr;
            s->tail = &s->first;
            continue;
        }
        appendChain(dest->current, s);
    }
}

DisplayItem *BoxList_takeItems(BoxList *list)
{
    // Flattening starts at the current layer, so going back to the first one is what gathers every
    // item.
    list->current = list->first;
    BoxList_flatten(list, 0, 0);
    DisplayItem *items = list->first->first;
    list->first->first = nullptr;
    list->first->tail = &list->first->first;
    return items;
}

void BoxList_offset(BoxList *list, int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0)
        return;
    for (BoxLayer *l = list->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next)
            Layout_moveItem(i, (i->flags & ITEM_FLAG_PIN_X) ? 0 : dx, (i->flags & ITEM_FLAG_PIN_Y) ? 0 : dy);
}

void BoxList_pin(BoxList *list, uint32_t bits)
{
    uint32_t mask = (bits & 3u) << 11;
    for (BoxLayer *l = list->first; l; l = l->next) {
        // Clearing skips layers not marked as pinned; appendChain carries the mark along when
        // layers are joined.
        if (!bits && !l->pinned)
            continue;
        for (DisplayItem *i = l->first; i; i = i->next)
            i->flags = (i->flags & ~(uint32_t)ITEM_FLAG_PIN_MASK) | mask;
        l->pinned = bits != 0;
    }
}

// Measures from y 0, top upwards and bottom downwards: a box from -3 to 10 at originY 2 gives top
// 12 and bottom 1. Pinned and empty items are left out of the extent, though they still count for
// allText.
void BoxList_lineExtent(BoxList *list, int32_t *top, int32_t *bottom, int *allText)
{
    int32_t t = INT32_MIN, b = INT32_MIN;
    bool aligned = false;
    int all = 1;
    for (BoxLayer *l = list->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next) {
            if (Layout_itemKind(i) != ITEM_KIND_TEXT)
                all = 0;
            if ((i->flags & ITEM_FLAG_PIN_MASK) || Rect_isEmpty(&i->box))
                continue;
            if (i->flags & ITEM_FLAG_ALIGN_MASK) {
                aligned = true;
                continue;
            }
            int32_t it = Layout_add(i->box.y1, i->originY), ib = Layout_neg(Layout_add(i->box.y0, i->originY));
            t = it > t ? it : t;
            b = ib > b ? ib : b;
        }
    if (aligned) {
        bool none = t == INT32_MIN && b == INT32_MIN;
        // Pass 0 measures the aligned items where they are, if no others gave an extent; pass 1
        // moves them and grows the extent. With top 12 and bottom 4, a top-aligned box from 0 to
        // 20 gets originY 12 - 20 = -8, and bottom becomes 8 for the items after it.
        for (int pass = 0; pass < 2; pass++)
            for (BoxLayer *l = list->first; l; l = l->next)
                for (DisplayItem *i = l->first; i; i = i->next) {
                    if (!(i->flags & ITEM_FLAG_ALIGN_MASK) || (i->flags & ITEM_FLAG_PIN_MASK) || Rect_isEmpty(&i->box))
                        continue;
                    if (pass == 0 && none) {
                        int32_t it = Layout_add(i->box.y1, i->originY), ib = Layout_neg(Layout_add(i->box.y0, i->originY));
                        t = it > t ? it : t;
                        b = ib > b ? ib : b;
                    } else if (pass == 1) {
                        if (i->flags & ITEM_FLAG_ALIGN_TOP)
                            i->originY = Layout_sub(t == INT32_MIN ? 0 : t, i->box.y1);
                        else
                            i->originY = Layout_sub(Layout_neg(b == INT32_MIN ? 0 : b), i->box.y0);
                        int32_t it = Layout_add(i->box.y1, i->originY), ib = Layout_neg(Layout_add(i->box.y0, i->originY));
                        t = it > t ? it : t;
                        b = ib > b ? ib : b;
                    }
                }
    }
    *top = t == INT32_MIN ? 0 : t;
    *bottom = b == INT32_MIN ? 0 : b;
    if (allText)
        *allText = all;
}

void BoxList_bounds(BoxList *list, Rect *out)
{
    *out = Layout_emptyRect;
    for (BoxLayer *l = list->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next) {
            if (Rect_isEmpty(&i->box) || (i->flags & ITEM_FLAG_PIN_MASK))
                continue;
            Rect r = Layout_itemBounds(i);
            Layout_uniteRect(out, &r);
        }
}

DisplayItem *BoxList_firstItem(BoxList *list)
{
    for (BoxLayer *l = list->first; l; l = l->next)
        if (l->first)
            return l->first;
    return nullptr;
}

int BoxList_hasItems(BoxList *list) { return BoxList_firstItem(list) != nullptr; }

// Negative values stay, except that INT32_MIN goes up by one; others go up by 2, so 0 gives 2. The
// limit is tested before adding, as signed overflow is undefined: INT32_MAX - 1 gives INT32_MAX.
int32_t Layout_stepSaturating(int32_t z)
{
    if (z == INT32_MIN)
        return INT32_MIN + 1;
    if (z < 0)
        return z;
    return z > INT32_MAX - 2 ? INT32_MAX : z + 2;
}
