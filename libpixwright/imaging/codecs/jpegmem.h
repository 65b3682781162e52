/* The JPEG codec's memory: a four-call memory layer, the last-in first-out scratch arena that
 * every decoder and encoder state owns, and the table sets that keep each long-lived group of
 * tables in a single heap block. */
#ifndef PIXWRIGHT_JPEGMEM_H
#define PIXWRIGHT_JPEGMEM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum {
    IMG_JPEG_ARENA_SIZE = 2048, /* scratch arena of every decoder and encoder state */
};

void *ImgMem_Alloc(void *ctx, size_t n);
void ImgMem_Free(void *ctx, void *p);
void *ImgMem_Set(void *p, int fill, size_t n);
void *ImgMem_Copy(void *dst, const void *src, size_t n);

/* Scratch arena. The block starts with the words end, depth and the offset table; allocations
 * are carved downward from end while the table grows upward. */
typedef uint8_t ImgJpegArena;

int ImgJpegArena_Init(ImgJpegArena *arena, uint32_t size);
void ImgJpegArena_Reset(ImgJpegArena *arena);

/* The calls the decoder makes for every MCU are defined here so that they inline: a call each
 * cost as much as the work. */
enum { IMG_JPEG_ARENA_ALIGN = sizeof(void *) };

inline uint32_t ImgJpegArena_Word(const ImgJpegArena *a, int i)
{
    uint32_t w;
    memcpy(&w, a + 4 * i, 4);
    return w;
}

inline void ImgJpegArena_SetWord(ImgJpegArena *a, int i, uint32_t w)
{
    memcpy(a + 4 * i, &w, 4);
}

/* where the carved blocks begin: the newest block, or the end when there is none */
inline uint32_t ImgJpegArena_Top(const ImgJpegArena *a)
{
    uint32_t depth = ImgJpegArena_Word(a, 1);
    return depth ? ImgJpegArena_Word(a, 1 + (int)depth) : ImgJpegArena_Word(a, 0);
}

inline uint32_t ImgJpegArena_Available(ImgJpegArena *arena)
{
    if (!arena)
        return 0;
    int64_t room = (int64_t)ImgJpegArena_Top(arena) - 4 * (int64_t)ImgJpegArena_Word(arena, 1) - 12;
    return room < 0 ? 0 : (uint32_t)room & ~3u;
}

inline void *ImgJpegArena_Push(ImgJpegArena *arena, uint32_t n)
{
    if (!arena)
        return NULL;
    uint32_t r = (n + IMG_JPEG_ARENA_ALIGN - 1) & ~(uint32_t)(IMG_JPEG_ARENA_ALIGN - 1);
    uint32_t top = ImgJpegArena_Top(arena), depth = ImgJpegArena_Word(arena, 1);
    int64_t room = (int64_t)top - 4 * (int64_t)depth - 8;
    if (room < 0 || (int64_t)r + 4 > room)
        return NULL;
    top -= r;
    ++depth;
    ImgJpegArena_SetWord(arena, 1, depth);
    ImgJpegArena_SetWord(arena, 1 + (int)depth, top);
    return arena + top;
}

inline void *ImgJpegArena_Pop(ImgJpegArena *arena, void *p)
{
    if (!arena || !p)
        return NULL;
    uint32_t depth = ImgJpegArena_Word(arena, 1);
    if (depth == 0 || (uint8_t *)p != arena + ImgJpegArena_Word(arena, 1 + (int)depth))
        return NULL;
    ImgJpegArena_SetWord(arena, 1, depth - 1);
    return p;
}

typedef struct ImgJpegTableBlock {
    uint8_t *dataStart;
    int32_t capacity;
    uint8_t *nextFree;
} ImgJpegTableBlock;

ImgJpegTableBlock *ImgJpegTableBlock_Create(int32_t capacity);
void *ImgJpegTableBlock_Take(ImgJpegTableBlock *block, int32_t n);
void ImgJpegTableBlock_Clear(ImgJpegTableBlock *block);
int ImgJpegTableBlock_Destroy(ImgJpegTableBlock *block);

typedef struct ImgJpegQuantTable {
    uint16_t q[64];             /* natural (row-major) order */
    int32_t written;            /* already sent in a DQT segment */
} ImgJpegQuantTable;

typedef struct ImgJpegHuffTable {
    uint8_t counts[17];         /* [L] = codes of length L; [0] unused */
    uint8_t symbols[256];
    int32_t written;            /* encoder: sent in DHT; decoder: derived table is current */
} ImgJpegHuffTable;

typedef struct ImgJpegQuantSet {
    int32_t capacity;
    int32_t defined;
    ImgJpegQuantTable *tables[3];
    ImgJpegTableBlock *block;
} ImgJpegQuantSet;

typedef struct ImgJpegHuffSet {
    int32_t capacity;
    int32_t defined;
    ImgJpegHuffTable *tables[2];
    ImgJpegTableBlock *block;
} ImgJpegHuffSet;

typedef struct ImgJpegDivisorSet {
    int32_t capacity;
    int32_t *tables[3];
    ImgJpegTableBlock *block;
} ImgJpegDivisorSet;

typedef ImgJpegDivisorSet ImgJpegMultiplierSet;

typedef struct ImgJpegBlockSet {
    int32_t capacity;
    uint8_t *blocks[6];
    ImgJpegTableBlock *block;
} ImgJpegBlockSet;

typedef struct ImgJpegScaledBlockSet {
    int32_t count;
    uint8_t *buffers[6];
    ImgJpegTableBlock *block;
} ImgJpegScaledBlockSet;

typedef struct ImgJpegHuffCodeTable {
    uint32_t code[256];
    uint8_t length[256];
} ImgJpegHuffCodeTable;

typedef struct ImgJpegHuffEncoder {
    uint32_t bitBuffer;
    int32_t bitCount;
    int32_t lastDc[3];
    ImgJpegHuffCodeTable *dc[2];
    ImgJpegHuffCodeTable *ac[2];
    ImgJpegTableBlock *block;
} ImgJpegHuffEncoder;

typedef struct ImgJpegColourRef {
    const int32_t *table;
    ImgJpegTableBlock *block;
} ImgJpegColourRef;

typedef struct ImgJpegMcuIndex {
    int32_t scanStart;          /* byte offset of the first entropy-coded byte */
    int32_t columns, rows;      /* MCU grid */
    int32_t entries;            /* entry count (full: MCUs + 1 capacity; sparse: o) */
    int32_t components;
    int32_t step;               /* MCUs between entries; 0 for the full index */
    int32_t startBit;
    int32_t *positions;         /* bit position of each indexed MCU */
    int16_t *dc[3];             /* DC prediction of each component before the MCU */
    int32_t filled;             /* full: MCUs indexed so far (n); sparse: entries recorded */
    /* sparse walk: the current MCU, its position and predictions */
    int32_t current;
    int32_t currentPos;
    int16_t currentDc[3];
    ImgJpegTableBlock *block;
} ImgJpegMcuIndex;

ImgJpegQuantSet *ImgJpegQuantSet_Create(int count, ImgJpegArena *arena);
ImgJpegHuffSet *ImgJpegHuffSet_Create(int count, ImgJpegArena *arena);
ImgJpegDivisorSet *ImgJpegDivisorSet_Create(int count, ImgJpegArena *arena);
ImgJpegMultiplierSet *ImgJpegMultiplierSet_Create(int count, ImgJpegArena *arena);
ImgJpegBlockSet *ImgJpegBlockSet_Create(int count, ImgJpegArena *arena);
ImgJpegScaledBlockSet *ImgJpegScaledBlockSet_Create(int selector, int type, int h, int v);
ImgJpegHuffEncoder *ImgJpegHuffEncoder_Create(int count);
ImgJpegColourRef *ImgJpegColourRef_Create(void);
void ImgJpegColourRef_SetRgbToYcc(ImgJpegColourRef *ref);
ImgJpegMcuIndex *ImgJpegMcuIndex_Create(int width, int height, int hmax, int vmax, int count,
                                        ImgJpegArena *arena);
ImgJpegMcuIndex *ImgJpegMcuIndex_CreateSparse(int width, int height, int hmax, int vmax, int count,
                                              int budget, ImgJpegArena *arena);
void ImgJpegMcuIndex_SetScanStart(ImgJpegMcuIndex *index, int32_t byteOffset);
int ImgJpeg_TransformWorkMemory(void);

int ImgJpegQuantSet_Free(ImgJpegQuantSet *set);
int ImgJpegHuffSet_Free(ImgJpegHuffSet *set);
int ImgJpegDivisorSet_Free(ImgJpegDivisorSet *set);
int ImgJpegMultiplierSet_Free(ImgJpegMultiplierSet *set);
int ImgJpegBlockSet_Free(ImgJpegBlockSet *set);
int ImgJpegScaledBlockSet_Free(ImgJpegScaledBlockSet *set);
int ImgJpegHuffEncoder_Free(ImgJpegHuffEncoder *enc);
int ImgJpegColourRef_Free(ImgJpegColourRef *ref);
int ImgJpegMcuIndex_Free(ImgJpegMcuIndex *index);

extern const int32_t *const ImgJpegRgbToYccTable;
#define ImgJpegRgbToYcc ImgJpegRgbToYccTable

#endif
