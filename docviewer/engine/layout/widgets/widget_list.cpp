// The list that holds a widget's children: entries it does not own, reached by index or by a
// cursor. Entries sit in one array, so a list of many thousand options is read by index at once
// and emptied from its end without moving the rest.
#include "widget_internal.h"

#include <cstring>

#include "pal_mem.h"

struct WidgetList {
    void **entries;
    size_t count, capacity;
};

int WidgetList_create(WidgetList **out)
{
    if (!out)
        return WIDGET_ERR_INVALID;
    *out = (WidgetList *)Pal_Mem_calloc(1, sizeof(WidgetList));
    return *out ? 0 : 1;
}

void WidgetList_destroy(WidgetList *list)
{
    if (!list)
        return;
    Pal_Mem_free(list->entries);
    Pal_Mem_free(list);
}

size_t WidgetList_count(const WidgetList *list) { return list ? list->count : 0; }

int WidgetList_insertAt(WidgetList *list, size_t index, void *entry)
{
    if (!list)
        return WIDGET_ERR_INVALID;
    if (index > list->count)
        return WIDGETLIST_NO_ENTRY;
    if (list->count == list->capacity) {
        size_t cap = list->capacity ? list->capacity * 2 : 4;
        void **grown = (void **)Pal_Mem_realloc(list->entries, sizeof(void *) * cap);
        if (!grown)
            return 1;
        list->entries = grown;
        list->capacity = cap;
    }
    memmove(list->entries + index + 1, list->entries + index, sizeof(void *) * (list->count - index));
    list->entries[index] = entry;
    list->count++;
    return 0;
}

int WidgetList_append(WidgetList *list, void *entry)
{
    return list ? WidgetList_insertAt(list, list->count, entry) : WIDGET_ERR_INVALID;
}

int WidgetList_removeAt(WidgetList *list, size_t index)
{
    if (!list || !list->count)
        return WIDGETLIST_EMPTY;
    if (index >= list->count)
        return WIDGETLIST_NO_ENTRY;
    memmove(list->entries + index, list->entries + index + 1, sizeof(void *) * (list->count - index - 1));
    list->count--;
    return 0;
}

int WidgetList_at(const WidgetList *list, size_t index, WidgetListCursor *cursor, void **entry)
{
    if (!list || !list->count)
        return WIDGETLIST_EMPTY;
    if (index >= list->count)
        return WIDGETLIST_NO_ENTRY;
    if (cursor)
        *cursor = index;
    if (entry)
        *entry = list->entries[index];
    return 0;
}

int WidgetList_first(const WidgetList *list, WidgetListCursor *cursor, void **entry)
{
    return WidgetList_at(list, 0, cursor, entry);
}

int WidgetList_next(const WidgetList *list, WidgetListCursor *cursor, void **entry)
{
    if (!list || !cursor)
        return WIDGET_ERR_INVALID;
    if (*cursor + 1 >= list->count)
        return WIDGETLIST_NO_ENTRY;
    ++*cursor;
    if (entry)
        *entry = list->entries[*cursor];
    return 0;
}

int WidgetList_indexOf(const WidgetList *list, const void *entry, size_t *index)
{
    if (!list || !list->count)
        return WIDGETLIST_EMPTY;
    for (size_t i = 0; i < list->count; i++)
        if (list->entries[i] == entry) {
            if (index)
                *index = i;
            return 0;
        }
    return WIDGETLIST_NO_ENTRY;
}
