#include "jpegmem.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Allocations are carved on pointer-size boundaries so that row-pointer tables taken from the
 * arena are properly aligned on every host. */
enum { ARENA_ALIGN = IMG_JPEG_ARENA_ALIGN };

void *ImgMem_Alloc(void *ctx, size_t n)
{
    (void)ctx;
    return malloc(n ? n : 1);
}

void ImgMem_Free(void *ctx, void *p)
{
    (void)ctx;
    if (p)
        free(p);
}

void *ImgMem_Set(void *p, int fill, size_t n)
{
    return memset(p, fill, n);
}

void *ImgMem_Copy(void *dst, const void *src, size_t n)
{
    return memcpy(dst, src, n);
}

int ImgJpegArena_Init(ImgJpegArena *arena, uint32_t size)
{
    if (!arena || size <= 7)
        return 0;
    uintptr_t end = ((uintptr_t)arena + size) & ~(uintptr_t)(ARENA_ALIGN - 1);
    ImgJpegArena_SetWord(arena, 0, (uint32_t)(end - (uintptr_t)arena));
    ImgJpegArena_SetWord(arena, 1, 0);
    return 1;
}

void ImgJpegArena_Reset(ImgJpegArena *arena)
{
    if (arena)
        ImgJpegArena_SetWord(arena, 1, 0);
}

static size_t block_header(void)
{
    return (sizeof(ImgJpegTableBlock) + 15) & ~(size_t)15;
}

ImgJpegTableBlock *ImgJpegTableBlock_Create(int32_t capacity)
{
    if (capacity <= 0)
        return NULL;
    ImgJpegTableBlock *b = (ImgJpegTableBlock *)ImgMem_Alloc(NULL, block_header() + (size_t)capacity);
    if (!b)
        return NULL;
    b->dataStart = (uint8_t *)b + block_header();
    b->capacity = capacity;
    b->nextFree = b->dataStart;
    return b;
}

void *ImgJpegTableBlock_Take(ImgJpegTableBlock *block, int32_t n)
{
    if (!block || n < 0)
        return NULL;
    /* parts stay pointer-aligned so that headers holding pointers can live in the block */
    size_t r = ((size_t)n + ARENA_ALIGN - 1) & ~(size_t)(ARENA_ALIGN - 1);
    if (block->nextFree + r > block->dataStart + block->capacity)
        return NULL;
    void *p = block->nextFree;
    block->nextFree += r;
    return p;
}

void ImgJpegTableBlock_Clear(ImgJpegTableBlock *block)
{
    if (block && block->dataStart && block->capacity > 0)
        memset(block->dataStart, 0, (size_t)block->capacity);
}

int ImgJpegTableBlock_Destroy(ImgJpegTableBlock *block)
{
    ImgMem_Free(NULL, block);
    return 1;
}

static size_t al(size_t n)
{
    return (n + ARENA_ALIGN - 1) & ~(size_t)(ARENA_ALIGN - 1);
}

/* Every set: check the arena's scratch room, one cleared block holding count parts of a fixed
 * size followed by the header, the parts taken in order and then the header. */
static void *make_set(int count, size_t part, size_t header, ImgJpegArena *arena, uint32_t scratch, void **parts,
                      ImgJpegTableBlock **block)
{
    void *scratchBuf = NULL;
    if (arena) {
        if (ImgJpegArena_Available(arena) <= scratch)
            return NULL;
        scratchBuf = ImgJpegArena_Push(arena, scratch);
        if (!scratchBuf)
            return NULL;
    }
    ImgJpegTableBlock *b = ImgJpegTableBlock_Create((int32_t)(al(part) * (size_t)count + al(header)));
    void *h = NULL;
    if (b) {
        ImgJpegTableBlock_Clear(b);
        for (int i = 0; i < count; ++i)
            parts[i] = ImgJpegTableBlock_Take(b, (int32_t)part);
        h = ImgJpegTableBlock_Take(b, (int32_t)header);
    }
    if (arena)
        ImgJpegArena_Pop(arena, scratchBuf);
    *block = b;
    return h;
}

ImgJpegQuantSet *ImgJpegQuantSet_Create(int count, ImgJpegArena *arena)
{
    void *t[3] = {};
    ImgJpegTableBlock *b;
    if (count < 1 || count > 3)
        return NULL;
    ImgJpegQuantSet *s = (ImgJpegQuantSet *)make_set(count, sizeof(ImgJpegQuantTable), sizeof(ImgJpegQuantSet), arena,
                                                     24, t, &b);
    if (!s)
        return NULL;
    s->capacity = count;
    for (int i = 0; i < 3; ++i)
        s->tables[i] = (ImgJpegQuantTable *)t[i];
    s->block = b;
    return s;
}

ImgJpegHuffSet *ImgJpegHuffSet_Create(int count, ImgJpegArena *arena)
{
    void *t[2] = {};
    ImgJpegTableBlock *b;
    if (count < 1 || count > 2)
        return NULL;
    ImgJpegHuffSet *s = (ImgJpegHuffSet *)make_set(count, sizeof(ImgJpegHuffTable), sizeof(ImgJpegHuffSet), arena, 20,
                                                   t, &b);
    if (!s)
        return NULL;
    s->capacity = count;
    for (int i = 0; i < 2; ++i)
        s->tables[i] = (ImgJpegHuffTable *)t[i];
    s->block = b;
    return s;
}

ImgJpegDivisorSet *ImgJpegDivisorSet_Create(int count, ImgJpegArena *arena)
{
    void *t[3] = {};
    ImgJpegTableBlock *b;
    if (count < 1 || count > 3)
        return NULL;
    ImgJpegDivisorSet *s = (ImgJpegDivisorSet *)make_set(count, 64 * sizeof(int32_t), sizeof(ImgJpegDivisorSet),
                                                         arena, 12, t, &b);
    if (!s)
        return NULL;
    s->capacity = count;
    for (int i = 0; i < 3; ++i)
        s->tables[i] = (int32_t *)t[i];
    s->block = b;
    return s;
}

ImgJpegMultiplierSet *ImgJpegMultiplierSet_Create(int count, ImgJpegArena *arena)
{
    return ImgJpegDivisorSet_Create(count, arena);
}

ImgJpegBlockSet *ImgJpegBlockSet_Create(int count, ImgJpegArena *arena)
{
    void *t[6] = {};
    ImgJpegTableBlock *b;
    if (count < 1 || count > 6)
        return NULL;
    ImgJpegBlockSet *s = (ImgJpegBlockSet *)make_set(count, 64, sizeof(ImgJpegBlockSet), arena, 24, t, &b);
    if (!s)
        return NULL;
    s->capacity = count;
    for (int i = 0; i < 6; ++i)
        s->blocks[i] = (uint8_t *)t[i];
    s->block = b;
    return s;
}

ImgJpegScaledBlockSet *ImgJpegScaledBlockSet_Create(int selector, int type, int h, int v)
{
    int count;
    if (h < 1 || h > 8 || v < 1 || v > 8)
        return NULL;
    if (selector == 1)
        count = 1;
    else if (selector == 4 && type == 1)
        count = 6;
    else if (selector == 4 && (type == 2 || type == 3))
        count = 4;
    else if (selector == 4 && type == 4)
        count = 3;
    else
        return NULL;
    void *t[6] = {};
    ImgJpegTableBlock *b;
    size_t part = (size_t)((((8 / h) * (8 / v)) + 3) & ~3);
    ImgJpegScaledBlockSet *s = (ImgJpegScaledBlockSet *)make_set(count, part, sizeof(ImgJpegScaledBlockSet), NULL, 0,
                                                                 t, &b);
    if (!s)
        return NULL;
    s->count = count;
    for (int i = 0; i < 6; ++i)
        s->buffers[i] = (uint8_t *)t[i];
    s->block = b;
    return s;
}

ImgJpegHuffEncoder *ImgJpegHuffEncoder_Create(int count)
{
    void *t[4] = {};
    ImgJpegTableBlock *b;
    if (count < 1 || count > 3)
        return NULL;
    ImgJpegHuffEncoder *e = (ImgJpegHuffEncoder *)make_set(4, sizeof(ImgJpegHuffCodeTable), sizeof(ImgJpegHuffEncoder),
                                                           NULL, 0, t, &b);
    if (!e)
        return NULL;
    e->dc[0] = (ImgJpegHuffCodeTable *)t[0];
    e->dc[1] = (ImgJpegHuffCodeTable *)t[1];
    e->ac[0] = (ImgJpegHuffCodeTable *)t[2];
    e->ac[1] = (ImgJpegHuffCodeTable *)t[3];
    e->block = b;
    return e;
}

ImgJpegColourRef *ImgJpegColourRef_Create(void)
{
    ImgJpegTableBlock *b;
    ImgJpegColourRef *r = (ImgJpegColourRef *)make_set(0, 0, sizeof(ImgJpegColourRef), NULL, 0, NULL, &b);
    if (!r)
        return NULL;
    r->block = b;
    return r;
}

void ImgJpegColourRef_SetRgbToYcc(ImgJpegColourRef *ref)
{
    if (ref)
        ref->table = ImgJpegRgbToYcc;
}

static ImgJpegMcuIndex *index_make(int width, int height, int hmax, int vmax, int count, int64_t entries,
                                   int step, ImgJpegArena *arena)
{
    if (count < 1 || count > 3)
        return NULL;
    int64_t dcBytes = entries > 0 ? ((2 * entries + 3) & ~3) : 0;
    int64_t bytes = (int64_t)al((size_t)(4 * entries)) + count * (int64_t)al((size_t)dcBytes);
    if (bytes > (1 << 30))
        return NULL;
    void *area = NULL;
    ImgJpegTableBlock *b;
    ImgJpegMcuIndex *ix = (ImgJpegMcuIndex *)make_set(1, (size_t)bytes, sizeof(ImgJpegMcuIndex), arena, 64, &area, &b);
    if (!ix)
        return NULL;
    uint8_t *at = (uint8_t *)area;
    int32_t *pos = entries > 0 ? (int32_t *)at : NULL;
    int16_t *dc[3] = {};
    at += al((size_t)(4 * entries));
    for (int c = 0; c < count && entries > 0; ++c, at += al((size_t)dcBytes))
        dc[c] = (int16_t *)at;
    ix->columns = (width + 8 * hmax - 1) / (8 * hmax);
    ix->rows = (height + 8 * vmax - 1) / (8 * vmax);
    ix->entries = (int32_t)entries;
    ix->components = count;
    ix->step = step;
    ix->positions = pos;
    memcpy(ix->dc, dc, sizeof dc);
    ix->block = b;
    return ix;
}

ImgJpegMcuIndex *ImgJpegMcuIndex_Create(int width, int height, int hmax, int vmax, int count,
                                        ImgJpegArena *arena)
{
    if (width <= 0 || height <= 0 || hmax <= 0 || vmax <= 0)
        return NULL;
    int64_t cols = (width + 8 * hmax - 1) / (8 * hmax), rows = (height + 8 * vmax - 1) / (8 * vmax);
    ImgJpegMcuIndex *ix = index_make(width, height, hmax, vmax, count, cols * rows + 1, 0, arena);
    if (ix)
        ix->entries = (int32_t)(cols * rows);
    return ix;
}

ImgJpegMcuIndex *ImgJpegMcuIndex_CreateSparse(int width, int height, int hmax, int vmax, int count,
                                              int budget, ImgJpegArena *arena)
{
    if (width <= 0 || height <= 0 || hmax <= 0 || vmax <= 0 || count < 1 || count > 3)
        return NULL;
    int64_t m = (int64_t)((width + 8 * hmax - 1) / (8 * hmax)) * ((height + 8 * vmax - 1) / (8 * vmax));
    int64_t c = 4 + ((2 * count + 3) & ~3);
    int64_t a = budget > 67 ? (budget - 68) / c : 0;
    int64_t o = a < m + 1 ? a : m + 1;
    int64_t step;
    if (o <= 1) {
        ImgJpegMcuIndex *ix = index_make(width, height, hmax, vmax, count, 0, (int)(m + 2), arena);
        if (ix)
            ix->entries = (int32_t)o;
        return ix;
    }
    if (o == m + 1)
        step = 1;
    else
        step = (m + o - 2) / (o - 1);
    o = m / step + 1;
    return index_make(width, height, hmax, vmax, count, o, (int)step, arena);
}

void ImgJpegMcuIndex_SetScanStart(ImgJpegMcuIndex *index, int32_t byteOffset)
{
    if (!index)
        return;
    index->scanStart = byteOffset;
    index->startBit = byteOffset * 8;
    if (index->positions)
        index->positions[0] = byteOffset * 8;
    index->filled = 0;
    index->current = 0;
    index->currentPos = byteOffset * 8;
    memset(index->currentDc, 0, sizeof index->currentDc);
    for (int c = 0; c < 3; ++c)
        if (index->dc[c])
            index->dc[c][0] = 0;
}

int ImgJpeg_TransformWorkMemory(void)
{
    return 0;
}

#define FREE_SET(Type, name) \
    int name(Type *set) { if (set) ImgJpegTableBlock_Destroy(set->block); return 1; }
FREE_SET(ImgJpegQuantSet, ImgJpegQuantSet_Free)
FREE_SET(ImgJpegHuffSet, ImgJpegHuffSet_Free)
FREE_SET(ImgJpegDivisorSet, ImgJpegDivisorSet_Free)
FREE_SET(ImgJpegBlockSet, ImgJpegBlockSet_Free)
FREE_SET(ImgJpegScaledBlockSet, ImgJpegScaledBlockSet_Free)
FREE_SET(ImgJpegHuffEncoder, ImgJpegHuffEncoder_Free)
FREE_SET(ImgJpegColourRef, ImgJpegColourRef_Free)
FREE_SET(ImgJpegMcuIndex, ImgJpegMcuIndex_Free)

int ImgJpegMultiplierSet_Free(ImgJpegMultiplierSet *set)
{
    return ImgJpegDivisorSet_Free(set);
}

/* RGB to YCbCr in 16.16: T0..T7 = 0.299, 0.587, 0.114 (+half), -0.16874, -0.33126,
 * 0.5 (+128 and half), -0.41869, -0.08131. */
static struct RgbTable {
    int32_t t[8 * 256];
    RgbTable()
    {
        for (int x = 0; x < 256; ++x) {
            t[0 * 256 + x] = 19595 * x;
            t[1 * 256 + x] = 38470 * x;
            t[2 * 256 + x] = 7471 * x + 32768;
            t[3 * 256 + x] = -11059 * x;
            t[4 * 256 + x] = -21709 * x;
            t[5 * 256 + x] = 32768 * x + 8421375;
            t[6 * 256 + x] = -27439 * x;
            t[7 * 256 + x] = -5329 * x;
        }
    }
} s_rgb;

const int32_t *const ImgJpegRgbToYccTable = s_rgb.t;
