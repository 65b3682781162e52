/* Engine state and memory pool. Blocks come from the process heap with a size header; the pool
 * only counts them against its budget. */
#include "imgpool.h"

#include <stdlib.h>
#include <string.h>

#include "imgimage.h"
#include "imgstream.h"

// Keeps one engine state per framework context, stored as a property, and a budgeted allocator
// whose count is shared through the pool pointer. ImgEngine_CreateState must run before
// ImgEngine_SetMemoryBudget, which supplies the pool the new state lacks. Each block carries its
// size just before the address handed out, so ImgPool_Free and ImgPool_Realloc can find it and
// keep inUse exact. When the budget runs short, ImgPool_Alloc asks the low-memory handler to
// release something before it decides.
ImgResult ImgEngine_GetState(ImgFwContext *ctx, ImgEngineState **out)
{
    *out = NULL;
    if (!ctx)
        return IMGE_NO_DOCUMENT;
    ImgEngineState *st = NULL;
    if (ImgFw_GetProperty(ctx, IMG_PROP_ENGINE_STATE, &st, sizeof st) != 0 || !st)
        return IMGE_NO_DOCUMENT;
    *out = st;
    return IMGE_OK;
}

ImgResult ImgEngine_CreateState(ImgFwContext *ctx)
{
    if (!ctx)
        return IMGE_NO_DOCUMENT;
    ImgEngineState *st = (ImgEngineState *)calloc(1, sizeof *st);
    if (!st)
        return IMGE_NO_MEMORY;
    // The property holds the pointer itself, so a failed store leaves no other reference and the
    // state is freed here.
    int rc = ImgFw_SetProperty(ctx, IMG_PROP_ENGINE_STATE, &st, sizeof st);
    if (rc != 0) {
        free(st);
        return rc;
    }
    return IMGE_OK;
}

ImgResult ImgEngine_DestroyState(ImgFwContext *ctx)
{
    if (!ctx)
        return IMGE_NO_DOCUMENT;
    ImgEngineState *st = NULL;
    if (ImgFw_GetProperty(ctx, IMG_PROP_ENGINE_STATE, &st, sizeof st) != 0 || !st)
        return IMGE_BAD_ARGUMENT;
    ImgImage_Destroy(st->clipboard.image);
    ImgStream_Close(st->clipboard.stream);
    ImgLib_Destroy(st->clipboard.library);
    // The pool goes after the clipboard objects, because freeing a counted block still subtracts
    // from pool->inUse.
    ImgPool_Destroy(st->pool);
    free(st);
    st = NULL;
    // Storing null makes a later ImgEngine_GetState report no document instead of returning the
    // freed state.
    ImgFw_SetProperty(ctx, IMG_PROP_ENGINE_STATE, &st, sizeof st);
    return IMGE_OK;
}

ImgResult ImgEngine_SetMemoryBudget(ImgFwContext *ctx, ImgMemSettings *settings)
{
    if (!settings)
        return IMGE_BAD_ARGUMENT;
    ImgEngineState *st;
    ImgResult rc = ImgEngine_GetState(ctx, &st);
    if (rc)
        return rc;
    st->settings = settings;
    if (settings->keyStep == 0)
        settings->keyStep = 1;
    ImgPool_Destroy(st->pool);
    st->pool = NULL;
    // A budgetKb of 1024 gives a capacity of 1048576 bytes, of which 997376 are available after
    // the default reserve.
    if (ImgPool_Create(NULL, (int64_t)settings->budgetKb << 10, IMG_POOL_DEFAULT_RESERVE, &st->pool) != 0)
        return IMGE_NO_DOCUMENT;
    return IMGE_OK;
}

ImgResult ImgPool_Create(void *base, int64_t capacity, int64_t reserve, ImgPool **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgPool *p = (ImgPool *)calloc(1, sizeof *p);
    *out = p;
    if (!p)
        return IMGE_NO_MEMORY;
    p->base = base;
    p->capacity = capacity;
    p->reserve = reserve;
    return IMGE_OK;
}

// Releases only the accounting record; blocks still allocated stay on the heap.
void ImgPool_Destroy(ImgPool *pool)
{
    free(pool);
}

static int64_t available(const ImgPool *p)
{
    return p->capacity - p->reserve - p->inUse;
}

void *ImgPool_Alloc(ImgPool *pool, int32_t size, int32_t level)
{
    if (!pool || size < 0)
        return NULL;
    // The handler gets one chance, and the space is measured again below. Level 0 goes ahead even
    // if the budget is still short; any other level is refused.
    if (available(pool) < size && pool->lowMemory)
        pool->lowMemory(level, pool->arg);
    if (level != 0 && available(pool) < size)
        return NULL;
    unsigned char *b = (unsigned char *)malloc((size_t)size + IMG_POOL_HEADER);
    if (!b)
        return NULL;
    *(int64_t *)b = size;
    // The header is charged too: a request for 100 bytes adds 116, and ImgPool_Free subtracts the
    // same 116.
    pool->inUse += size + IMG_POOL_HEADER;
    return b + IMG_POOL_HEADER;
}

void *ImgPool_Calloc(ImgPool *pool, int32_t size, int32_t level)
{
    void *b = ImgPool_Alloc(pool, size, level);
    if (b)
        memset(b, 0, (size_t)size);
    return b;
}

// Neither the budget nor the handler is consulted here. On failure the old block stays valid and
// counted.
void *ImgPool_Realloc(ImgPool *pool, void *block, int32_t size)
{
    if (!pool || size < 0)
        return NULL;
    unsigned char *b = (unsigned char *)malloc((size_t)size + IMG_POOL_HEADER);
    if (!b)
        return NULL;
    *(int64_t *)b = size;
    pool->inUse += size + IMG_POOL_HEADER;
    if (block) {
        int64_t old = *(int64_t *)((unsigned char *)block - IMG_POOL_HEADER);
        // Copies the smaller of the two sizes: shrinking 100 bytes to 40 copies 40, and growing
        // leaves the new tail uninitialised.
        memcpy(b + IMG_POOL_HEADER, block, (size_t)(old < size ? old : size));
        ImgPool_Free(pool, block);
    }
    return b + IMG_POOL_HEADER;
}

void ImgPool_Free(ImgPool *pool, void *block)
{
    if (!block)
        return;
    unsigned char *b = (unsigned char *)block - IMG_POOL_HEADER;
    // Pass the pool that counted the block; with a null pool the memory is released but no count
    // changes.
    if (pool)
        pool->inUse -= *(int64_t *)b + IMG_POOL_HEADER;
    free(b);
}

char *ImgPool_StrDup(ImgPool *pool, const char *text)
{
    if (!text)
        return NULL;
    size_t n = strlen(text) + 1;
    if (n > 0x7FFFFFFF)
        return NULL;
    char *c = (char *)ImgPool_Alloc(pool, (int32_t)n, 0);
    if (c)
        memcpy(c, text, n);
    return c;
}

// The result can be negative, since level 0 allocations and ImgPool_Realloc may exceed the budget.
ImgResult ImgPool_Available(ImgPool *pool, int64_t *out)
{
    if (!pool || !out)
        return IMGE_BAD_ARGUMENT;
    *out = available(pool);
    return IMGE_OK;
}

ImgResult ImgPool_AddReserve(ImgPool *pool, int32_t bytes)
{
    if (pool)
        pool->reserve += bytes;
    return IMGE_OK;
}

ImgResult ImgPool_RemoveReserve(ImgPool *pool, int32_t bytes)
{
    if (pool)
        pool->reserve -= bytes;
    return IMGE_OK;
}

ImgResult ImgPool_SetLowMemoryHandler(ImgPool *pool, ImgLowMemoryFn fn, ImgPoolAuxFn aux, void *arg)
{
    if (pool) {
        pool->lowMemory = fn;
        pool->aux = aux;
        pool->arg = arg;
    }
    return IMGE_OK;
}

void *ImgPool_GetBase(ImgPool *pool)
{
    return pool ? pool->base : NULL;
}
