#pragma once
#include <cstddef>
#include <cstdint>

// The engine heap: seven size-class bins for requests of 1 to 64 bytes, best-fit pool chunks
// below the pool/system boundary, system blocks above it; memory is taken from the system only
// while the free-memory reserve set by the shell stays untouched. A failed allocation returns
// null and raises a flag that the application's tick takes.

enum {
    PAL_MEM_BIN_COUNT = 7
};

typedef struct Pal_MemBinStats {
    uint32_t freeBlocks;
    uint32_t released;
    uint32_t reused;
    uint32_t created;
    uint32_t failed;
    uint32_t inUse;
    uint32_t freeBytes;
    uint32_t releasedBytes;
    uint32_t reusedBytes;
    uint32_t createdBytes;
} Pal_MemBinStats;

void *Pal_Mem_malloc(size_t size);
void *Pal_Mem_calloc(size_t count, size_t size);
void *Pal_Mem_realloc(void *p, size_t size);
int Pal_Mem_free(void *p);
void Pal_Mem_freeBlock(void *p);

void Pal_Mem_initBins(void);
void Pal_Mem_trimBins(void);
void Pal_Mem_finalBins(void);

void Pal_Mem_setReserve(int32_t kilobytes);
int Pal_Mem_takeFailure(void);
int32_t Pal_Mem_freeKb(void);
void Pal_Mem_setLimit(size_t bytes);
void Pal_Mem_getBinStats(Pal_MemBinStats *stats);
