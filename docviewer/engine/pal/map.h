#pragma once
#include "pal_engine.h"

// Ordered map (red-black tree); equal keys allowed, a new one goes after the existing ones.

enum {
    MAP_BAD_ARGUMENT = 16,
    MAP_NOT_FOUND = 19
};

typedef struct Map Map;
typedef int (*Map_CompareFn)(const void *a, const void *b);
typedef void (*Map_FreeFn)(void *p);
typedef int (*Map_VisitFn)(void *key, void *value, void *user);

int Map_create(Map_CompareFn compare, Map_FreeFn keyFree, Map_FreeFn valueFree, int threadSafe,
               Engine_Context *ctx, Map **out);
int Map_insert(Map *map, void *key, void *value);
int Map_find(Map *map, const void *key, void **value);
int Map_remove(Map *map, const void *key);
void Map_destroy(Map *map);
int Map_forEach(Map *map, Map_VisitFn routine, void *user);
int Map_count(Map *map);
