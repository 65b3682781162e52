/* Undo stack and pointer list. */
#include "imgundo.h"

#include <string.h>

// The capacity limit keeps the byte count well inside 32 bits. The slots must start null, since a
// null slot at top is how CanRedo sees that there is nothing to redo.
ImgUndoStack *ImgUndoStack_Create(int32_t capacity, ImgReleaseFn release, ImgPool *pool)
{
    if (capacity < 1 || capacity > 0x10000)
        return NULL;
    ImgUndoStack *s = (ImgUndoStack *)ImgPool_Calloc(pool, sizeof *s, 0);
    if (!s)
        return NULL;
    s->records = (void **)ImgPool_Calloc(pool, capacity * (int32_t)sizeof(void *), 0);
    if (!s->records) {
        ImgPool_Free(pool, s);
        return NULL;
    }
    s->capacity = capacity;
    s->release = release;
    s->pool = pool;
    return s;
}

static void release_slot(ImgUndoStack *s, int32_t i)
{
    if (s->records[i] && s->release)
        s->release(s->pool, s->records[i]);
    s->records[i] = NULL;
}

// Goes through the full capacity rather than up to top, because popped records still sit above top
// and belong to the stack.
void ImgUndoStack_Clear(ImgUndoStack *s)
{
    if (!s)
        return;
    for (int32_t i = 0; i < s->capacity; ++i)
        release_slot(s, i);
    s->top = 0;
}

ImgResult ImgUndoStack_Destroy(ImgUndoStack *s)
{
    if (!s)
        return IMGE_OK;
    ImgUndoStack_Clear(s);
    ImgPool_Free(s->pool, s->records);
    ImgPool_Free(s->pool, s);
    return IMGE_OK;
}

// Takes over the record. Pushing the record already on top changes nothing, so one pointer does
// not fill two slots and get released twice.
ImgResult ImgUndoStack_Push(ImgUndoStack *s, void *record)
{
    if (!s)
        return IMGE_NO_DOCUMENT;
    if (s->top > 0 && s->records[s->top - 1] == record)
        return IMGE_OK;
    // When full, the oldest record is given up: capacity 3 holding A, B, C and a push of D
    // releases A and leaves B, C, D.
    if (s->top >= s->capacity) {
        release_slot(s, 0);
        memmove(s->records, s->records + 1, (size_t)(s->capacity - 1) * sizeof(void *));
        // After the shift this slot still repeats the pointer below it; left in place, the redo
        // loop would release a record that is still on the stack.
        s->records[s->capacity - 1] = NULL;
        s->top--;
    }
    // A new record ends the redo history, so the records from top upwards are released before one
    // is overwritten.
    for (int32_t i = s->top; i < s->capacity && s->records[i]; ++i)
        release_slot(s, i);
    s->records[s->top++] = record;
    return IMGE_OK;
}

// Only top moves. The record stays in its slot for Redo and remains the stack's, so the caller
// must not free it.
void *ImgUndoStack_Pop(ImgUndoStack *s)
{
    if (!s || s->top == 0)
        return NULL;
    return s->records[--s->top];
}

void *ImgUndoStack_Redo(ImgUndoStack *s)
{
    if (!ImgUndoStack_CanRedo(s))
        return NULL;
    return s->records[s->top++];
}

// Puts a record at top without raising top, so the next Redo returns it. A full stack has no such
// slot and refuses.
ImgResult ImgUndoStack_SetPending(ImgUndoStack *s, void *record)
{
    if (!s)
        return IMGE_NO_DOCUMENT;
    if (s->top >= s->capacity)
        return IMGE_BAD_ARGUMENT;
    if (s->records[s->top] && s->records[s->top] != record)
        ImgPool_Free(s->pool, s->records[s->top]);
    s->records[s->top] = record;
    return IMGE_OK;
}

int ImgUndoStack_CanUndo(const ImgUndoStack *s)
{
    return s && s->top > 0;
}

int ImgUndoStack_CanRedo(const ImgUndoStack *s)
{
    return s && s->top < s->capacity && s->records[s->top] != NULL;
}

// The minimum of 5 for capacity and step means each growth adds room; a step of 0 would let Append
// write past the array.
ImgResult ImgPtrList_Create(int32_t capacity, int32_t step, ImgReleaseFn release, ImgPtrList **out, ImgPool *pool)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    *out = NULL;
    if (capacity < 5)
        capacity = 5;
    if (step < 5)
        step = 5;
    if (capacity > 0x1000000)
        return IMGE_NO_MEMORY;
    ImgPtrList *l = (ImgPtrList *)ImgPool_Calloc(pool, sizeof *l, 0);
    if (!l)
        return IMGE_NO_MEMORY;
    l->items = (void **)ImgPool_Calloc(pool, capacity * (int32_t)sizeof(void *), 0);
    if (!l->items) {
        ImgPool_Free(pool, l);
        return IMGE_NO_MEMORY;
    }
    l->capacity = capacity;
    l->step = step;
    l->release = release;
    l->pool = pool;
    *out = l;
    return IMGE_OK;
}

// Grows by step: with capacity and step 5, the sixth item moves the list to 10 slots. The old
// array is freed only after the copy, so a failed allocation leaves the list intact.
ImgResult ImgPtrList_Append(ImgPtrList *l, void *item)
{
    if (!l)
        return IMGE_NO_DOCUMENT;
    if (l->count >= l->capacity) {
        if (l->capacity > 0x1000000)
            return IMGE_NO_MEMORY;
        int32_t cap = l->capacity + l->step;
        void **items = (void **)ImgPool_Calloc(l->pool, cap * (int32_t)sizeof(void *), 0);
        if (!items)
            return IMGE_NO_MEMORY;
        memcpy(items, l->items, (size_t)l->count * sizeof(void *));
        ImgPool_Free(l->pool, l->items);
        l->items = items;
        l->capacity = cap;
    }
    l->items[l->count++] = item;
    return IMGE_OK;
}

ImgResult ImgPtrList_RemoveLast(ImgPtrList *l)
{
    if (!l || l->count == 0)
        return IMGE_NOTHING_TO_DO;
    // The item leaves the list before the callback runs, so the list is already consistent during
    // the release.
    void *item = l->items[--l->count];
    l->items[l->count] = NULL;
    if (l->release && item)
        l->release(l->pool, item);
    return IMGE_OK;
}

// Releases the items but keeps the array, so the list can be filled again without allocating.
void ImgPtrList_Clear(ImgPtrList *l)
{
    if (!l)
        return;
    for (int32_t i = 0; i < l->count; ++i) {
        if (l->release && l->items[i])
            l->release(l->pool, l->items[i]);
        l->items[i] = NULL;
    }
    l->count = 0;
}

void ImgPtrList_Destroy(ImgPtrList *l)
{
    if (!l)
        return;
    ImgPtrList_Clear(l);
    ImgPool_Free(l->pool, l->items);
    ImgPool_Free(l->pool, l);
}

// -1 tells a null list from an empty one.
int32_t ImgPtrList_Count(const ImgPtrList *l)
{
    return l ? l->count : -1;
}

void *ImgPtrList_At(const ImgPtrList *l, int32_t index)
{
    return (l && index >= 0 && index < l->count) ? l->items[index] : NULL;
}

ImgResult ImgPtrList_Replace(ImgPtrList *l, int32_t index, void *item)
{
    if (!l)
        return IMGE_NO_DOCUMENT;
    if (index < 0 || index >= l->count)
        return IMGE_BAD_ARGUMENT;
    // Storing the same pointer again must not release it, or the list would keep a dead item.
    if (l->release && l->items[index] && l->items[index] != item)
        l->release(l->pool, l->items[index]);
    l->items[index] = item;
    return IMGE_OK;
}
