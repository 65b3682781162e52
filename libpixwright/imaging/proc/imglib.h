/* The image library: the root of the pixel side. It owns the tile store (up to four storage
 * back-ends and 64 chunks of 128 block records), the registered codec tables and the layout
 * and memory settings every image of the library follows. No locks: one thread owns it. */
#ifndef PIXWRIGHT_IMGLIB_H
#define PIXWRIGHT_IMGLIB_H

#include <stddef.h>
#include <stdint.h>

enum {
    IMG_OK = 0,
    IMG_ERR_CODEC = -1,
    IMG_ERR_NO_IMAGE = -2,
    IMG_ERR_ARG = -3,
    IMG_ERR_NO_TARGET = -4,
    IMG_ERR_CANCELLED = -5,
    IMG_ERR_DEPTH = -6,
    IMG_ERR_ROWS = -7,
    IMG_ERR_NOMEM = -10,
    IMG_ERR_NO_BACKEND_ROOM = -91,
    IMG_READONLY_RELEASED = -94,
    IMG_ERR_BLOCK_MEMORY = -95,
    IMG_ERR_BLOCK_LOCKED = -97,
    IMG_ERR_NO_BACKEND = -98,
    IMG_ERR_NO_RECORD = -99,
    IMG_ERR_NO_CODEC = -501,
    IMG_LIB_NOMEM = 9,
    IMG_LIB_STORE_WRITE = 10,

    IMG_MAX_BACKENDS = 4,
    IMG_BLOCK_CHUNKS = 64,
    IMG_BLOCKS_PER_CHUNK = 128,
    IMG_DEFAULT_MEMORY_LIMIT = 512000,

    IMG_BLOCK_IN_USE = 1,
    IMG_BLOCK_LOCKED = 2,
    IMG_BLOCK_STORED = 4,
    IMG_BLOCK_READONLY = 8,

    IMG_BACKEND_MAPPED = 0,
    IMG_BACKEND_MAPPED_READ = 1,
    IMG_BACKEND_STORED = 2,

    IMG_OPEN_READ = 1,
    IMG_OPEN_WRITE = 2,
};

typedef struct ImgBackend {
    uintptr_t user;             /* first argument of every function below */
    uint16_t priority;          /* higher comes first in the list */
    uint16_t kind;              /* 0 mapped, 1 mapped for reading, else stored */
    uintptr_t (*alloc)(uintptr_t user, int width, int height, int bpp);
    void (*free)(uintptr_t user, uintptr_t handle);
    uintptr_t (*open)(uintptr_t user, uintptr_t handle, int mode);
    void (*close)(uintptr_t user, uintptr_t handle, uintptr_t cookie);
    void (*read)(uintptr_t user, uintptr_t handle, uintptr_t cookie, uint32_t offset, void *dst, uint32_t count);
    void (*write)(uintptr_t user, uintptr_t handle, uintptr_t cookie, uint32_t offset, const void *src, uint32_t count);
    void *(*map)(uintptr_t user, uintptr_t handle);
    void (*unmap)(uintptr_t user, uintptr_t handle);
    void (*release)(uintptr_t user);
    int (*rowBytes)(uintptr_t user, int width, int bpp);
    int (*query)(uintptr_t user, uintptr_t handle, int *width, int *height, int *bpp);
} ImgBackend;

typedef struct ImgBlock {
    uintptr_t handle;           /* the back-end's handle of the block's storage */
    uint16_t flags;             /* IMG_BLOCK_*; 0 = free record */
    uint16_t backend;           /* index of the owning back-end in the library's list */
    void *memory;               /* the locked memory while locked */
    uint32_t size;              /* bytes of the block */
    uint32_t notOwned;          /* non-zero: the handle is someone else's */
} ImgBlock;

struct ImgCodec;

typedef struct ImgLibrary {
    ImgBackend *backends[IMG_MAX_BACKENDS]; /* priority order, nulls at the end */
    ImgBlock *chunks[IMG_BLOCK_CHUNKS];     /* 128 records each, filled in order */
    struct ImgCodec *codecs;                /* registered codec tables */
    struct ImgCodec *deferredCodec;         /* the type-64 table, kept apart */
    int singleTile;                         /* every new image is one tile */
    int topDown;                            /* with singleTile: tile rows stored top-down */
    int memoryLimit;                        /* bytes for deferred drawing's strip buffers */
    struct ImgJpegCodec *jpegCodec;         /* the own JPEG codec behind deferred images, owned */
} ImgLibrary;

/* Stored bytes of one row at the fixed 4-byte padding; 0 for sizes no block can hold. */
int ImgLib_FixedRowBytes(int width, int bpp);
/* Bytes of a block of that size, or 0 when it does not fit in 31 bits. */
uint32_t ImgLib_BlockBytes(int width, int height, int bpp);

int ImgLib_Create(ImgLibrary **out);
int ImgLib_Destroy(ImgLibrary *lib);
int ImgLib_SetMemoryLimit(ImgLibrary *lib, int bytes);
int ImgLib_SetLayout(ImgLibrary *lib, int singleTile, int topDown);
int ImgLib_AddBackend(ImgLibrary *lib, const ImgBackend *descriptor);
int ImgLib_RowBytes(ImgLibrary *lib, int width, int bpp);
int ImgLib_QueryItem(ImgLibrary *lib, uintptr_t handle, int *width, int *height, int *bpp);
ImgBlock *ImgLib_NewBlockRecord(ImgLibrary *lib);

uintptr_t ImgMemBackend_Alloc(uintptr_t user, int width, int height, int bpp);
void ImgMemBackend_Free(uintptr_t user, uintptr_t handle);
void *ImgMemBackend_Map(uintptr_t user, uintptr_t handle);
void ImgMemBackend_Unmap(uintptr_t user, uintptr_t handle);

int ImgBlock_Alloc(ImgLibrary *lib, int width, int height, int bpp, ImgBlock **out);
int ImgBlock_Lock(ImgLibrary *lib, ImgBlock *block, int readOnly, void **memory);
int ImgBlock_Unlock(ImgLibrary *lib, ImgBlock *block);
int ImgBlock_Free(ImgLibrary *lib, ImgBlock *block);
int ImgBlock_Write(ImgLibrary *lib, ImgBlock *block, uint32_t offset, const void *src, uint32_t count);

#endif
