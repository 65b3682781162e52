#pragma once
// List markers and page numbers: a counter value as text in one list-style-type, and the
// counters of nested lists that layout keeps while it walks a section.
#include <cstdint>

#include "computedstyle.h"

// UTF-16 characters of value in the style (a CSS keyword code), written to buffer when it is not
// null; the count either way. No terminating NUL.
int ListNumber_format(int32_t value, int styleKeyword, char16_t *buffer);
int ListNumber_alpha(int32_t value, char16_t *buffer);
int ListNumber_roman(int32_t value, char16_t *buffer);
int ListNumber_cjk(int32_t value, char16_t *buffer);

typedef struct ListCounter {
    int32_t count;
    struct ListCounter *outer;
} ListCounter;

// The counters of a section's open lists; the bottom entry (count 0) is always there.
typedef struct ListCounterStack {
    ListCounter *top;
    ListCounter bottom;
    int32_t mode; /* 1: labels show every enclosing level; otherwise only the innermost */
} ListCounterStack;

void ListCounter_initStack(ListCounterStack *stack, int32_t mode);
// The caller provides the entry's storage; it starts at 0.
void ListCounter_push(ListCounter *entry, ListCounterStack *stack);
void ListCounter_pop(ListCounterStack *stack);
void ListCounter_increment(ListCounterStack *stack);
int32_t ListCounter_current(const ListCounterStack *stack);
// "2.3. " style label in the style's list-style-type, NUL-terminated (Pal_Mem); null when memory
// runs out.
char16_t *ListCounter_makeLabel(const ListCounterStack *stack, ComputedStyle *style);
