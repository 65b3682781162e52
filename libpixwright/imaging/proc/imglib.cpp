/* The image library and its tile store: back-ends in priority order, block records in chunks,
 * and locking that maps a block or works on a private copy read from the store. */
#include "imglib.h"

#include "jpegcodec.h"

#include <stdlib.h>
#include <string.h>

#include "imgdecode.h"

// Rows are padded to whole 32-bit words: 5 pixels at 24 bpp are 120 bits, rounded up to 4 words,
// so 16 bytes of which 15 carry pixels. The product is formed in 64 bits, and a row beyond
// INT32_MAX answers 0, the same as a non-positive width or depth.
int ImgLib_FixedRowBytes(int width, int bpp)
{
    if (width <= 0 || bpp <= 0)
        return 0;
    int64_t bytes = (((int64_t)width * bpp + 31) / 32) * 4;
    return bytes > INT32_MAX ? 0 : (int)bytes;
}

// Zero is the one failure answer, for bad dimensions and for a size past 31 bits alike. A 5 x 3
// block at 24 bpp takes 3 rows of 16 bytes, 48 in all.
uint32_t ImgLib_BlockBytes(int width, int height, int bpp)
{
    int row = ImgLib_FixedRowBytes(width, bpp);
    if (row == 0 || height <= 0)
        return 0;
    int64_t bytes = (int64_t)row * height;
    /* a block's size is a signed word on the phone; anything larger is no block at all */
    return bytes > INT32_MAX ? 0 : (uint32_t)bytes;
}

// The handle is the address from malloc itself, which is why Map only casts it back. A handle of 0
// tells ImgBlock_Alloc to try the next back-end.
uintptr_t ImgMemBackend_Alloc(uintptr_t, int width, int height, int bpp)
{
    uint32_t bytes = ImgLib_BlockBytes(width, height, bpp);
    return bytes ? (uintptr_t)malloc(bytes) : 0;
}

void ImgMemBackend_Free(uintptr_t, uintptr_t handle)
{
    free((void *)handle);
}

void *ImgMemBackend_Map(uintptr_t, uintptr_t handle)
{
    return (void *)handle;
}

void ImgMemBackend_Unmap(uintptr_t, uintptr_t) {}

int ImgLib_Create(ImgLibrary **out)
{
    if (!out)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgLibrary *lib = (ImgLibrary *)calloc(1, sizeof(ImgLibrary));
    if (!lib)
        return IMG_LIB_NOMEM;
    lib->memoryLimit = IMG_DEFAULT_MEMORY_LIMIT;
    // The descriptor can live on the stack because ImgLib_AddBackend stores its own heap copy.
    // Zeroing it leaves the optional functions null, and callers test those before use.
    ImgBackend mem;
    memset(&mem, 0, sizeof mem);
    mem.priority = 3;
    mem.kind = IMG_BACKEND_MAPPED;
    mem.alloc = ImgMemBackend_Alloc;
    mem.free = ImgMemBackend_Free;
    mem.map = ImgMemBackend_Map;
    mem.unmap = ImgMemBackend_Unmap;
    int rc = ImgLib_AddBackend(lib, &mem);
    if (rc != 0) {
        free(lib);
        return rc;
    }
    *out = lib;
    return 0;
}

int ImgLib_Destroy(ImgLibrary *lib)
{
    if (!lib)
        return 0;
    // Blocks go before back-ends: unlocking may still write a private copy to the store, and
    // freeing calls the back-end's free function.
    for (int c = 0; c < IMG_BLOCK_CHUNKS; ++c) {
        ImgBlock *chunk = lib->chunks[c];
        if (!chunk)
            continue;
        for (int i = 0; i < IMG_BLOCKS_PER_CHUNK; ++i) {
            if (!(chunk[i].flags & IMG_BLOCK_IN_USE))
                continue;
            // ImgBlock_Free refuses a locked block, so the lock has to be dropped first.
            if (chunk[i].flags & IMG_BLOCK_LOCKED)
                ImgBlock_Unlock(lib, &chunk[i]);
            ImgBlock_Free(lib, &chunk[i]);
        }
        free(chunk);
    }
    for (int b = 0; b < IMG_MAX_BACKENDS; ++b) {
        ImgBackend *be = lib->backends[b];
        if (!be)
            continue;
        if (be->release)
            be->release(be->user);
        free(be);
    }
    ImgLib_FreeCodecs(lib);
    if (lib->jpegCodec && lib->jpegCodec->free)
        lib->jpegCodec->free(lib->jpegCodec);
    free(lib);
    return 0;
}

int ImgLib_SetMemoryLimit(ImgLibrary *lib, int bytes)
{
    if (!lib)
        return IMG_ERR_ARG;
    // Zero keeps the present limit and still reports success.
    if (bytes != 0)
        lib->memoryLimit = bytes;
    return 0;
}

int ImgLib_SetLayout(ImgLibrary *lib, int singleTile, int topDown)
{
    if (!lib)
        return IMG_ERR_ARG;
    lib->singleTile = singleTile;
    lib->topDown = topDown;
    return 0;
}

// The list stays sorted by falling priority, and a new entry goes in front of those with equal
// priority: adding 3 to a list of 5, 3, 1 puts it at index 1. Block records hold a back-end's
// index and insertion shifts the later entries, so back-ends have to be added before blocks are
// allocated.
int ImgLib_AddBackend(ImgLibrary *lib, const ImgBackend *descriptor)
{
    if (!lib || !descriptor)
        return IMG_ERR_ARG;
    int count = 0, place = 0;
    while (count < IMG_MAX_BACKENDS && lib->backends[count])
        ++count;
    while (place < count && lib->backends[place]->priority > descriptor->priority)
        ++place;
    if (place == IMG_MAX_BACKENDS || count == IMG_MAX_BACKENDS)
        return IMG_ERR_NO_BACKEND_ROOM;
    ImgBackend *copy = (ImgBackend *)malloc(sizeof(ImgBackend));
    if (!copy)
        return IMG_LIB_NOMEM;
    *copy = *descriptor;
    // Moving from the end downwards keeps each pointer from being overwritten before it has been
    // copied.
    for (int i = count; i > place; --i)
        lib->backends[i] = lib->backends[i - 1];
    lib->backends[place] = copy;
    return 0;
}

// Only the first back-end, the one of highest priority, is asked; without a rowBytes function
// there the fixed 4-byte padding applies.
int ImgLib_RowBytes(ImgLibrary *lib, int width, int bpp)
{
    if (lib && lib->backends[0] && lib->backends[0]->rowBytes)
        return lib->backends[0]->rowBytes(lib->backends[0]->user, width, bpp);
    return ImgLib_FixedRowBytes(width, bpp);
}

int ImgLib_QueryItem(ImgLibrary *lib, uintptr_t handle, int *width, int *height, int *bpp)
{
    if (!lib || !lib->backends[0] || !lib->backends[0]->query)
        return IMG_ERR_CODEC;
    return lib->backends[0]->query(lib->backends[0]->user, handle, width, height, bpp);
}

// The record is found but not claimed: it counts as free until its flags are set, so a second call
// before that returns the same one. Chunks are never moved, which keeps ImgBlock pointers valid as
// the store grows, up to 64 * 128 = 8192 records. NULL means all are taken or a new chunk could
// not be allocated.
ImgBlock *ImgLib_NewBlockRecord(ImgLibrary *lib)
{
    for (int c = 0; c < IMG_BLOCK_CHUNKS; ++c) {
        ImgBlock *chunk = lib->chunks[c];
        if (!chunk) {
            chunk = (ImgBlock *)calloc(IMG_BLOCKS_PER_CHUNK, sizeof(ImgBlock));
            if (!chunk)
                return NULL;
            lib->chunks[c] = chunk;
            return &chunk[0];
        }
        for (int i = 0; i < IMG_BLOCKS_PER_CHUNK; ++i)
            if (chunk[i].flags == 0)
                return &chunk[i];
    }
    return NULL;
}

// Back-ends are tried in priority order until one returns a non-zero handle. The flags are set
// only then, so a failed call leaves the record free with nothing to undo.
int ImgBlock_Alloc(ImgLibrary *lib, int width, int height, int bpp, ImgBlock **out)
{
    if (!lib || !out)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgBlock *rec = ImgLib_NewBlockRecord(lib);
    if (!rec)
        return IMG_ERR_NO_RECORD;
    uint32_t size = ImgLib_BlockBytes(width, height, bpp);
    if (size == 0)
        return IMG_ERR_NO_BACKEND; /* no back-end can hold a block of no or unbounded size */
    for (int b = 0; b < IMG_MAX_BACKENDS && lib->backends[b]; ++b) {
        ImgBackend *be = lib->backends[b];
        rec->handle = be->alloc ? be->alloc(be->user, width, height, bpp) : 0;
        if (rec->handle) {
            rec->size = size;
            rec->backend = (uint16_t)b;
            rec->flags = IMG_BLOCK_IN_USE;
            *out = rec;
            return 0;
        }
    }
    return IMG_ERR_NO_BACKEND;
}

// Lock and Unlock both decide through this test whether the memory is the back-end's mapping or a
// malloc copy. A back-end mapped for reading gives a copy as soon as the lock is writable.
static int ImgBlock_Maps(const ImgBackend *be, int readOnly)
{
    return be->kind == IMG_BACKEND_MAPPED || (be->kind == IMG_BACKEND_MAPPED_READ && readOnly);
}

int ImgBlock_Lock(ImgLibrary *lib, ImgBlock *block, int readOnly, void **memory)
{
    if (!lib || !block || !memory || !(block->flags & IMG_BLOCK_IN_USE))
        return IMG_ERR_ARG;
    // Locks do not nest. A second caller gets the current memory along with an error code, and a
    // single Unlock ends the lock for both.
    if (block->flags & IMG_BLOCK_LOCKED) {
        *memory = block->memory;
        return IMG_ERR_BLOCK_LOCKED;
    }
    ImgBackend *be = lib->backends[block->backend];
    void *mem = NULL;
    if (ImgBlock_Maps(be, readOnly)) {
        mem = be->map ? be->map(be->user, block->handle) : NULL;
    } else {
        mem = malloc(block->size ? block->size : 1);
        // The copy is filled only when the store already holds data. A block never written starts
        // with unspecified bytes, which the caller has to set before reading them.
        if (mem && (block->flags & IMG_BLOCK_STORED)) {
            uintptr_t cookie = be->open ? be->open(be->user, block->handle, IMG_OPEN_READ) : 0;
            if (!cookie) {
                free(mem);
                mem = NULL;
            } else {
                if (be->read)
                    be->read(be->user, block->handle, cookie, 0, mem, block->size);
                if (be->close)
                    be->close(be->user, block->handle, cookie);
            }
        }
    }
    if (!mem) {
        *memory = NULL;
        return IMG_ERR_BLOCK_MEMORY;
    }
    block->memory = mem;
    block->flags |= IMG_BLOCK_LOCKED;
    // Unlock relies on this flag to skip the write-back and to release the memory the same way it
    // was obtained.
    if (readOnly)
        block->flags |= IMG_BLOCK_READONLY;
    *memory = mem;
    return 0;
}

// Whatever the result, the block ends up unlocked. If the store cannot be opened for writing, the
// private copy is freed and its changes are gone.
int ImgBlock_Unlock(ImgLibrary *lib, ImgBlock *block)
{
    if (!lib || !block || !(block->flags & IMG_BLOCK_LOCKED))
        return 0;
    ImgBackend *be = lib->backends[block->backend];
    int readOnly = (block->flags & IMG_BLOCK_READONLY) != 0;
    int rc = 0;
    if (readOnly) {
        // This non-zero code marks a normal release of a read-only lock, not a failure.
        rc = IMG_READONLY_RELEASED;
    } else if (be->kind == IMG_BACKEND_MAPPED) {
        block->flags |= IMG_BLOCK_STORED;
    } else {
        uintptr_t cookie = be->open ? be->open(be->user, block->handle, IMG_OPEN_WRITE) : 0;
        if (!cookie) {
            rc = IMG_LIB_STORE_WRITE;
        } else {
            if (be->write)
                be->write(be->user, block->handle, cookie, 0, block->memory, block->size);
            if (be->close)
                be->close(be->user, block->handle, cookie);
            block->flags |= IMG_BLOCK_STORED;
        }
    }
    // The test must see the same readOnly value as at Lock time, so the flags are cleared only
    // afterwards; otherwise a malloc copy could be unmapped or a mapping freed.
    if (ImgBlock_Maps(be, readOnly)) {
        if (be->unmap)
            be->unmap(be->user, block->handle);
    } else {
        free(block->memory);
    }
    block->memory = NULL;
    block->flags &= (uint16_t)~(IMG_BLOCK_LOCKED | IMG_BLOCK_READONLY);
    return rc;
}

int ImgBlock_Free(ImgLibrary *lib, ImgBlock *block)
{
    if (!lib || !block)
        return 0;
    if (block->flags & IMG_BLOCK_LOCKED)
        return IMG_ERR_BLOCK_LOCKED;
    if (block->flags & IMG_BLOCK_IN_USE) {
        ImgBackend *be = lib->backends[block->backend];
        // Storage belonging to someone else is left alone, while the record itself is recycled
        // either way.
        if (!block->notOwned && block->handle && be && be->free)
            be->free(be->user, block->handle);
    }
    // Zero flags return the record to ImgLib_NewBlockRecord, which may hand it out again, so
    // pointers to this block must not be used from here on.
    memset(block, 0, sizeof *block);
    return 0;
}

// Writes part of an unlocked block without a lock of its own. The range is summed in 64 bits,
// since offset 0xFFFFFFF0 plus 32 would wrap to 16 in 32 bits and pass the size check.
int ImgBlock_Write(ImgLibrary *lib, ImgBlock *block, uint32_t offset, const void *src, uint32_t count)
{
    if (!lib || !block || !(block->flags & IMG_BLOCK_IN_USE) || (!src && count))
        return IMG_ERR_ARG;
    if (block->flags & IMG_BLOCK_LOCKED)
        return IMG_ERR_BLOCK_LOCKED;
    /* the caller's range must lie inside the block, whatever the store would accept */
    if ((uint64_t)offset + count > block->size)
        return IMG_ERR_ARG;
    ImgBackend *be = lib->backends[block->backend];
    // Only the fully mapped kind is written through memory; one mapped just for reading goes
    // through open, write and close like a stored one.
    if (be->kind == IMG_BACKEND_MAPPED) {
        void *mem = be->map ? be->map(be->user, block->handle) : NULL;
        if (!mem)
            return IMG_ERR_BLOCK_MEMORY;
        if (count)
            memcpy((uint8_t *)mem + offset, src, count);
        if (be->unmap)
            be->unmap(be->user, block->handle);
        return 0;
    }
    uintptr_t cookie = be->open ? be->open(be->user, block->handle, IMG_OPEN_WRITE) : 0;
    if (!cookie)
        return IMG_LIB_STORE_WRITE;
    if (be->write)
        be->write(be->user, block->handle, cookie, offset, src, count);
    if (be->close)
        be->close(be->user, block->handle, cookie);
    // From now on a lock that works on a private copy reads the store first.
    block->flags |= IMG_BLOCK_STORED;
    return 0;
}
