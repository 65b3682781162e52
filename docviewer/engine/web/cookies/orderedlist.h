#pragma once
// The engine's intrusive doubly linked list: elements carry their two link words at an offset
// chosen when the list is set up, so adding and removing never allocates.
#include <cstddef>
#include <cstdint>

typedef struct OrderedLink {
    struct OrderedLink *prev, *next;
} OrderedLink;

typedef struct OrderedList OrderedList;
typedef int (*OrderedList_OrderFn)(void *newElement, void *element); /* 0: insert before element */
typedef int (*OrderedList_MatchFn)(const void *key, void *element);  /* non-zero: found */

// The thirteen routines, in slot order.
typedef struct OrderedListOps {
    int (*init)(OrderedList *l);
    int (*finish)(OrderedList *l);
    int (*pushFront)(OrderedList *l, void *e);
    int (*pushBack)(OrderedList *l, void *e);
    int (*insertBefore)(OrderedList *l, void *ref, void *e);
    int (*insertAfter)(OrderedList *l, void *ref, void *e);
    int (*insertSorted)(OrderedList *l, void *e);
    void *(*find)(OrderedList *l, const void *key);
    int (*remove)(OrderedList *l, void *e);
    void *(*first)(OrderedList *l);
    void *(*last)(OrderedList *l);
    void *(*next)(OrderedList *l, void *e);
    void *(*prev)(OrderedList *l, void *e);
} OrderedListOps;

struct OrderedList {
    OrderedListOps *ops; /* allocated by OrderedList_init */
    OrderedList_OrderFn order;
    OrderedList_MatchFn match;
    size_t linkOffset;
    int32_t count;
    OrderedLink *head, *tail;
};

void OrderedList_defaultOps(OrderedListOps *ops);
int OrderedList_init(OrderedList *l, const OrderedListOps *own, size_t linkOffset);
int OrderedList_destroy(OrderedList *l);
int OrderedList_pushFront(OrderedList *l, void *e);
int OrderedList_pushBack(OrderedList *l, void *e);
int OrderedList_insertBefore(OrderedList *l, void *ref, void *e);
int OrderedList_insertAfter(OrderedList *l, void *ref, void *e);
int OrderedList_insertSorted(OrderedList *l, void *e);
int OrderedList_remove(OrderedList *l, void *e);
void *OrderedList_find(OrderedList *l, const void *key);
void *OrderedList_first(OrderedList *l);
void *OrderedList_last(OrderedList *l);
void *OrderedList_next(OrderedList *l, void *e);
int OrderedList_count(const OrderedList *l);
void OrderedList_setOrder(OrderedList *l, OrderedList_OrderFn order);
void OrderedList_setMatch(OrderedList *l, OrderedList_MatchFn match);
