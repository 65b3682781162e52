/*
 * Keeps method indexes in a ring whose occupied slots run from start to end, wrapping from the
 * last slot to the first. A start of -1 means empty; start equal to end means one entry. Inserting
 * shifts later entries away from the oldest and removing shifts them back, so the occupied run
 * never has a hole. There is no locking here.
 */
#include "fa_queue.h"

namespace {
int16_t next(int16_t s) { return (int16_t)((s + 1) % FA_Q_SIZE); }
// Adding FA_Q_SIZE - 1 keeps the remainder from going negative: the slot before 0 is 99.
int16_t prev(int16_t s) { return (int16_t)((s + FA_Q_SIZE - 1) % FA_Q_SIZE); }
} // namespace

void fa_Q_init(fa_Queue *q)
{
    for (int16_t &s : q->slots)
        s = -1;
    q->curr = q->start = q->end = -1;
}

int fa_Q_empty(const fa_Queue *q) { return q->start < 0; }

int fa_Q_InsertElement(fa_Queue *q, int16_t position, int16_t method)
{
    if (method < 0)
        return 0;
    if (q->start < 0) {
        q->start = q->end = 0;
        q->slots[0] = method;
        return 1;
    }
    if (next(q->end) == q->start)
        return 0;
    q->end = next(q->end);
    // A position in range must be an occupied slot or the new end, as the shift walks back from
    // the end until it meets it. An empty ring ignores the position and uses slot 0.
    if (position < 0 || position >= FA_Q_SIZE) {
        q->slots[q->end] = method;
        return 1;
    }
    for (int16_t s = q->end; s != position; s = prev(s))
        q->slots[s] = q->slots[prev(s)];
    q->slots[position] = method;
    return 1;
}

int16_t fa_Q_find(const fa_Queue *q, int16_t method)
{
    if (q->start < 0 || method < 0)
        return -1;
    // The end is tested after the compare, so a full ring is walked exactly once.
    for (int16_t s = q->start;; s = next(s)) {
        if (q->slots[s] == method)
            return s;
        if (s == q->end)
            return -1;
    }
}

int fa_Q_RemoveElement(fa_Queue *q, int16_t method)
{
    if (q->start < 0)
        return 0;
    if (q->slots[q->start] == method) {
        q->slots[q->start] = -1;
        if (q->start == q->end) {
            q->start = q->end = -1;
            q->curr = -1;
            return 1;
        }
        bool wasCurrent = q->curr == q->start;
        q->start = next(q->start);
        if (wasCurrent)
            q->curr = q->start;
        return 1;
    }
    int16_t at = fa_Q_find(q, method);
    if (at < 0)
        return 0;
    /* Close the gap: every later entry moves one slot towards the oldest. */
    for (int16_t s = at; s != q->end; s = next(s))
        q->slots[s] = q->slots[next(s)];
    q->slots[q->end] = -1;
    int16_t oldEnd = q->end;
    q->end = prev(q->end);
    if (q->curr >= 0) {
        /* Distance from the oldest entry tells whether the current one sat before, at or after
         * the removed one. */
        int dc = (q->curr - q->start + FA_Q_SIZE) % FA_Q_SIZE;
        // With start 98, end 2 and current 1, removing slot 99 gives distances 3 and 1, so the
        // current slot becomes 0.
        int dr = (at - q->start + FA_Q_SIZE) % FA_Q_SIZE;
        if (dc > dr)
            q->curr = q->curr == oldEnd ? -1 : prev(q->curr);
        else if (dc == dr && at == oldEnd)
            q->curr = -1;
    }
    return 1;
}
