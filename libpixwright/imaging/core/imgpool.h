/* The engine state kept per framework context (property 0x90800001) and the memory pool every
 * engine object is counted against: a budget with a kept-free reserve and a low-memory callback
 * through which the pool asks the open session to give memory back. */
#ifndef PIXWRIGHT_IMGPOOL_H
#define PIXWRIGHT_IMGPOOL_H

#include <stddef.h>
#include <stdint.h>

#include "imgfw.h"
#include "imgresult.h"

enum {
    IMG_POOL_DEFAULT_RESERVE = 51200,
    IMG_POOL_HEADER = 16,       /* size header before every block, keeps blocks 16-byte aligned */
};

struct ImgLibrary;
struct ImgImage;
struct ImgStream;

typedef struct ImgMemSettings {
    int32_t budgetKb;           /* pool capacity in kilobytes */
    int32_t keyStep;            /* display pixels one key press pans; 0 becomes 1 */
} ImgMemSettings;

typedef struct ImgClipboard {
    struct ImgLibrary *library;
    struct ImgStream *stream;
    struct ImgImage *image;
    int32_t width, height;
    uint32_t format;
    ImgRect shape;
    void *shapeData;
    int32_t shapeKind;          /* 0 rectangle, 1 ellipse inscribed in shape */
} ImgClipboard;

/* (level, argument); frees what it can so that an allocation of that level fits */
typedef void (*ImgLowMemoryFn)(int level, void *arg);
typedef void (*ImgPoolAuxFn)(void *arg);
/* host progress: (percent, phase, user) -> nonzero to cancel */
typedef int (*ImgHostProgressFn)(int percent, int phase, void *user);

typedef struct ImgPool {
    void *base;                 /* stored, never used */
    int64_t capacity;
    int64_t reserve;
    int64_t inUse;              /* sum of (requested size + header) over live blocks */
    ImgLowMemoryFn lowMemory;
    ImgPoolAuxFn aux;           /* stored with the callback, never called */
    void *arg;
} ImgPool;

typedef struct ImgEngineState {
    ImgMemSettings *settings;   /* the caller's record, not a copy */
    ImgClipboard clipboard;
    ImgHostProgressFn progress;
    void *progressUser;
    ImgPool *pool;
} ImgEngineState;

ImgResult ImgEngine_CreateState(ImgFwContext *ctx);
ImgResult ImgEngine_DestroyState(ImgFwContext *ctx);
ImgResult ImgEngine_GetState(ImgFwContext *ctx, ImgEngineState **out);
ImgResult ImgEngine_SetMemoryBudget(ImgFwContext *ctx, ImgMemSettings *settings);

ImgResult ImgPool_Create(void *base, int64_t capacity, int64_t reserve, ImgPool **out);
void ImgPool_Destroy(ImgPool *pool);
void *ImgPool_Alloc(ImgPool *pool, int32_t size, int32_t level);
/* ImgPool_Alloc followed by zeroing */
void *ImgPool_Calloc(ImgPool *pool, int32_t size, int32_t level);
void *ImgPool_Realloc(ImgPool *pool, void *block, int32_t size);
void ImgPool_Free(ImgPool *pool, void *block);
/* a pool copy of a text, or null */
char *ImgPool_StrDup(ImgPool *pool, const char *text);
ImgResult ImgPool_Available(ImgPool *pool, int64_t *out);
ImgResult ImgPool_AddReserve(ImgPool *pool, int32_t bytes);
ImgResult ImgPool_RemoveReserve(ImgPool *pool, int32_t bytes);
ImgResult ImgPool_SetLowMemoryHandler(ImgPool *pool, ImgLowMemoryFn fn, ImgPoolAuxFn aux, void *arg);
void *ImgPool_GetBase(ImgPool *pool);

#endif
