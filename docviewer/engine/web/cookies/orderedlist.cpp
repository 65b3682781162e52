// The default routines of the ordered list; a list may bring its own table instead.
#include "orderedlist.h"

#include "pal_mem.h"

namespace {

// Keeps a doubly linked list whose links live inside the elements, reached by adding or taking off
// a byte offset. The public calls check their arguments and then go through the list's table of
// routines, which init fills with the defaults or with a copy of the caller's table. Each default
// insertion ends in dInsertBefore, where a null reference means the end of the list. A list must
// be set up before use, and the defaults never free an element.
OrderedLink *linkOf(OrderedList *l, void *e) { return (OrderedLink *)((char *)e + l->linkOffset); }
void *elementOf(OrderedList *l, OrderedLink *k) { return k ? (char *)k - l->linkOffset : nullptr; }

int dInit(OrderedList *l)
{
    l->head = l->tail = nullptr;
    l->count = 0;
    return 0;
}

// Returns 2 while elements remain; their links are left as they are.
int dFinish(OrderedList *l) { return l->count ? 2 : 0; }

int dInsertBefore(OrderedList *l, void *ref, void *e)
{
    OrderedLink *k = linkOf(l, e);
    OrderedLink *r = ref ? linkOf(l, ref) : nullptr;
    k->next = r;
    // With no reference the old tail becomes the predecessor. On an empty list that is null too,
    // so e ends up as both head and tail.
    k->prev = r ? r->prev : l->tail;
    if (k->prev)
        k->prev->next = k;
    else
        l->head = k;
    if (r)
        r->prev = k;
    else
        l->tail = k;
    return ++l->count;
}

int dInsertAfter(OrderedList *l, void *ref, void *e)
{
    OrderedLink *r = ref ? linkOf(l, ref) : nullptr;
    // After the tail, r->next is null, which dInsertBefore takes as the end. A null ref goes
    // before the head, so to the front.
    return dInsertBefore(l, r ? elementOf(l, r->next) : elementOf(l, l->head), e);
}

int dPushFront(OrderedList *l, void *e) { return dInsertBefore(l, elementOf(l, l->head), e); }
int dPushBack(OrderedList *l, void *e) { return dInsertBefore(l, nullptr, e); }

// Stops at the first element for which order returns 0; with no order function set, e is appended.
int dInsertSorted(OrderedList *l, void *e)
{
    for (OrderedLink *k = l->head; k; k = k->next)
        if (l->order && l->order(e, elementOf(l, k)) == 0)
            return dInsertBefore(l, elementOf(l, k), e);
    return dInsertBefore(l, nullptr, e);
}

void *dFind(OrderedList *l, const void *key)
{
    if (!l->match)
        return nullptr;
    for (OrderedLink *k = l->head; k; k = k->next)
        if (l->match(key, elementOf(l, k)))
            return elementOf(l, k);
    return nullptr;
}

// e must be linked in this list: an element with null links would take both else branches and
// empty head and tail.
int dRemove(OrderedList *l, void *e)
{
    OrderedLink *k = linkOf(l, e);
    if (k->prev)
        k->prev->next = k->next;
    else
        l->head = k->next;
    if (k->next)
        k->next->prev = k->prev;
    else
        l->tail = k->prev;
    // Cleared last, since the joins above still read both links.
    k->prev = k->next = nullptr;
    return --l->count;
}

void *dFirst(OrderedList *l) { return elementOf(l, l->head); }
void *dLast(OrderedList *l) { return elementOf(l, l->tail); }
void *dNext(OrderedList *l, void *e) { return elementOf(l, linkOf(l, e)->next); }
void *dPrev(OrderedList *l, void *e) { return elementOf(l, linkOf(l, e)->prev); }

} // namespace

void OrderedList_defaultOps(OrderedListOps *o)
{
    *o = {dInit, dFinish, dPushFront, dPushBack, dInsertBefore, dInsertAfter, dInsertSorted,
          dFind, dRemove,  dFirst,    dLast,     dNext,         dPrev};
}

int OrderedList_init(OrderedList *l, const OrderedListOps *own, size_t linkOffset)
{
    if (!l)
        return 1;
    l->ops = (OrderedListOps *)Pal_Mem_malloc(sizeof(OrderedListOps));
    if (!l->ops)
        return 1;
    // Copied, so the caller's table need not outlive this call.
    if (own)
        *l->ops = *own;
    else
        OrderedList_defaultOps(l->ops);
    l->linkOffset = linkOffset;
    l->count = 0;
    l->order = nullptr;
    l->match = nullptr;
    // Runs last, so that it finds the offset and count already set. Head and tail are left to this
    // routine.
    return l->ops->init(l);
}

int OrderedList_destroy(OrderedList *l)
{
    if (!l || !l->ops)
        return 1;
    int rc = l->ops->finish(l);
    Pal_Mem_free(l->ops);
    l->ops = nullptr;
    return rc;
}

// The slot is tested as well, because a caller's table may leave a routine out.
#define CHECK(l, routine) \
    if (!(l) || !(l)->ops || !(l)->ops->routine) \
        return 1;

int OrderedList_pushFront(OrderedList *l, void *e)
{
    CHECK(l, pushFront);
    return e ? l->ops->pushFront(l, e) : 1;
}
int OrderedList_pushBack(OrderedList *l, void *e)
{
    CHECK(l, pushBack);
    return e ? l->ops->pushBack(l, e) : 1;
}
int OrderedList_insertBefore(OrderedList *l, void *ref, void *e)
{
    CHECK(l, insertBefore);
    // The default routine would read a null ref as the end of the list, so it is refused here.
    return e && ref ? l->ops->insertBefore(l, ref, e) : 1;
}
int OrderedList_insertAfter(OrderedList *l, void *ref, void *e)
{
    CHECK(l, insertAfter);
    return e && ref ? l->ops->insertAfter(l, ref, e) : 1;
}
int OrderedList_insertSorted(OrderedList *l, void *e)
{
    CHECK(l, insertSorted);
    return e ? l->ops->insertSorted(l, e) : 1;
}
int OrderedList_remove(OrderedList *l, void *e)
{
    CHECK(l, remove);
    return e ? l->ops->remove(l, e) : 1;
}
void *OrderedList_find(OrderedList *l, const void *key)
{
    return l && l->ops && l->ops->find && l->match ? l->ops->find(l, key) : nullptr;
}
void *OrderedList_first(OrderedList *l) { return l && l->ops ? l->ops->first(l) : nullptr; }
void *OrderedList_last(OrderedList *l) { return l && l->ops ? l->ops->last(l) : nullptr; }
void *OrderedList_next(OrderedList *l, void *e) { return l && l->ops && e ? l->ops->next(l, e) : nullptr; }
// Reads the field directly, so a caller's own routines must keep count up to date.
int OrderedList_count(const OrderedList *l) { return l ? l->count : 0; }
void OrderedList_setOrder(OrderedList *l, OrderedList_OrderFn order)
{
    if (l)
        l->order = order;
}
void OrderedList_setMatch(OrderedList *l, OrderedList_MatchFn match)
{
    if (l)
        l->match = match;
}
