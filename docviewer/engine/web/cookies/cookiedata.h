#pragma once
// The cookie data file: a 16-byte header, then 268-byte blocks {used, next, previous, 256 bytes}
// chaining each stored cookie text. The file is read whole, patched and written back whole
// through a private temporary file renamed over it, so a crash never leaves half a chain.
#include <cstdint>

#include "pal_thread.h"

enum {
    COOKIEDATA_BLOCK = 256,
    COOKIEDATA_HEADER = 16,
    COOKIEDATA_STRIDE = 12 + COOKIEDATA_BLOCK
};

typedef struct CookieData {
    char16_t *path; /* local path of the file, Pal_Mem */
    Pal_Mutex lock; /* serialises chain operations */
} CookieData;

// The whole of a local file (Pal_Mem, *length bytes); 0, or the local-file layer's error.
int CookieFile_read(Engine_Context *ctx, const char16_t *path, uint8_t **data, size_t *length);
// Replaces the file by data through a temporary file readable by its owner only, flushed and
// renamed; 0, or COOKIE_NO_ROOM when any step fails (the old file then stays as it was).
int CookieFile_write(Engine_Context *ctx, const char16_t *path, const void *data, size_t length);

// Takes the path; a missing or short file is given the header. 0, or 1 when the file cannot be
// used (its header differs, it cannot be written).
int CookieData_open(Engine_Context *ctx, const char16_t *path, CookieData **out);
void CookieData_close(CookieData *d);
// The first block of the chain now holding text and its NUL, or -1 when the file cannot take it.
int32_t CookieData_store(Engine_Context *ctx, CookieData *d, const char *text);
void CookieData_freeChain(Engine_Context *ctx, CookieData *d, int32_t first);
// 1 when the chain from first can be read whole, else 0 (see CookieData_load for what breaks it).
int CookieData_isValid(Engine_Context *ctx, CookieData *d, int32_t first);
// The chain's text (Pal_Mem), null when the chain is broken: a link that leaves the file, a block
// reached twice, a used length past the block.
char *CookieData_load(Engine_Context *ctx, CookieData *d, int32_t first);
