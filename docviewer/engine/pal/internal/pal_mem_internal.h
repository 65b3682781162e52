#pragma once
#include <cstddef>
#include <cstdint>

// The heap's geometry on this machine, and read-only views of it for the allocator's own tests.
// The layout follows the phone's with pointer-sized words and 16-byte alignment: every block
// starts with a 16-byte header (size or bin word, then the caller's requested length).
enum : size_t {
    PAL_MEM_HEADER = 16,
    PAL_MEM_ALIGN = 16,
    PAL_MEM_MIN_BLOCK = 48,          /* a free block: header, three links and the size at its end */
    PAL_MEM_CHUNK_REQUEST = 262016,
    PAL_MEM_CHUNK_BLOCK = 262032,    /* the request rounded up, plus the header */
    PAL_MEM_BOUNDARY = 65536         /* pool blocks below, system blocks from here */
};
static const uintptr_t PAL_MEM_BIN_FLAG = (uintptr_t)1 << (sizeof(uintptr_t) * 8 - 1);

uintptr_t Pal_Mem_debugHeader(const void *p);
size_t Pal_Mem_debugHeld(void);
size_t Pal_Mem_debugSpare(void);       /* bytes of the whole chunk kept for reuse, not held */
size_t Pal_Mem_debugFreeBytes(void);   /* sum of the pool's free blocks */
int Pal_Mem_debugCheck(void);           /* 1 when both trees are consistent and no free blocks touch */
int Pal_Mem_binsActive(void);
