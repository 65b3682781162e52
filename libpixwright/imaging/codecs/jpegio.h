/* Where the JPEG codec's bytes come from and go to: an engine stream, a memory buffer, the input
 * chunk cache or a caller's write callback, behind one adapter record. */
#ifndef PIXWRIGHT_JPEGIO_H
#define PIXWRIGHT_JPEGIO_H

#include <stdint.h>

#include "imgstream.h"

enum {
    IMG_JPEG_IO_STREAM = 1,
    IMG_JPEG_IO_MEMORY = 2,     /* memory input, or callback output */
    IMG_JPEG_IO_READ = 1,
    IMG_JPEG_IO_WRITE = 2,
    IMG_JPEG_IO_LIMIT = 16777216, /* inputs must be smaller than this */
    IMG_CHUNK_MAX = 10,
};

/* The input chunk cache: up to ten heap chunks holding a stream or buffer in large pieces. */
typedef struct ImgChunkBuf {
    int32_t count;
    int32_t chunkSize;
    uint8_t *chunks[IMG_CHUNK_MAX];
    int32_t loaded;
    int32_t busy;
} ImgChunkBuf;

int ImgChunkBuf_Init(ImgChunkBuf *cache, int32_t chunkSize);
int ImgChunkBuf_Free(ImgChunkBuf *cache);
int ImgChunkBuf_LoadStream(ImgChunkBuf *cache, ImgStream *stream, int32_t offset, int32_t length);
int ImgChunkBuf_LoadMemory(ImgChunkBuf *cache, const uint8_t *src, int32_t srcLength, int32_t offset,
                           int32_t length);
const uint8_t *ImgChunkBuf_Get(ImgChunkBuf *cache, uint8_t *buffer, int32_t position, int32_t *length);
/* The same operations under the names the codec interface uses: LoadFromStream is LoadStream;
 * LoadFromMemory is LoadMemory (its bytes count as loaded, so they can be read back); Read is Get
 * (a range over chunk boundaries is copied into dst, or none when dst is null). */
int ImgChunkBuf_LoadFromStream(ImgChunkBuf *cache, ImgStream *stream, int32_t offset, int32_t size);
int ImgChunkBuf_LoadFromMemory(ImgChunkBuf *cache, const uint8_t *src, int32_t srcLength, int32_t offset,
                               int32_t count);
const uint8_t *ImgChunkBuf_Read(ImgChunkBuf *cache, uint8_t *dst, int32_t offset, int32_t *count);
/* One more empty chunk at the end (1), or 0 with ten in use or no memory. */
int ImgChunkBuf_AddChunk(ImgChunkBuf *cache);
/* Frees the last chunk in use, if any; 1. */
int ImgChunkBuf_DropLastChunk(ImgChunkBuf *cache);

/* The decoder's stream helpers: origin 0 from the start, 1 from the current position, 2 from the
 * end; -1 for a null stream or buffer, or another origin. */
int32_t ImgJpegSrc_Read(ImgStream *stream, int32_t count, uint8_t *buffer);
int ImgJpegSrc_Seek(ImgStream *stream, int32_t offset, int origin);

typedef struct ImgJpegIoOptions {
    int32_t cache;
    int32_t preload;
    int32_t minChunk;
} ImgJpegIoOptions;

/* Write callback: (buffer, bytes, out next buffer, out next capacity) -> 0 to go on. */
typedef int (*ImgJpegWriteCallback)(uint8_t *buffer, int32_t bytes, uint8_t **next, int32_t *nextCapacity);

typedef struct ImgJpegIoAdapter {
    int32_t kind;
    ImgStream *stream;
    uint8_t *memory;            /* input buffer, or the current destination buffer */
    ImgJpegWriteCallback callback;
    int32_t mode;
    int32_t position;
    int32_t size;
    int32_t cached;
    int32_t preloaded;
    ImgChunkBuf cache;
} ImgJpegIoAdapter;

int ImgJpegIo_OpenStreamInput(ImgJpegIoAdapter *io, ImgStream *stream, const ImgJpegIoOptions *options);
int ImgJpegIo_OpenMemoryInput(ImgJpegIoAdapter *io, const uint8_t *buffer, int32_t length,
                              const ImgJpegIoOptions *options);
int ImgJpegIo_OpenStreamOutput(ImgJpegIoAdapter *io, ImgStream *stream, const ImgJpegIoOptions *options,
                               int32_t expected);
int ImgJpegIo_OpenCallbackOutput(ImgJpegIoAdapter *io, uint8_t *first, int32_t capacity,
                                 const ImgJpegIoOptions *options, int32_t expected,
                                 ImgJpegWriteCallback callback);
int32_t ImgJpegIo_Read(ImgJpegIoAdapter *io, uint8_t **buffer, int32_t length);
int ImgJpegIo_Seek(ImgJpegIoAdapter *io, int32_t offset, int origin);
int32_t ImgJpegIo_Position(ImgJpegIoAdapter *io);
int32_t ImgJpegIo_Write(ImgJpegIoAdapter *io, const uint8_t *bytes, int32_t length);
int ImgJpegIo_FinishCallbackOutput(ImgJpegIoAdapter *io);

ImgStream *ImgJpegIo_OpenFile(const char *path, int mode);
int ImgJpegIo_CloseFile(ImgStream *stream);
int32_t ImgJpegIo_StreamRead(ImgStream *stream, void *buffer, int32_t length);
int32_t ImgJpegIo_StreamWrite(ImgStream *stream, const void *buffer, int32_t length);
int ImgJpegIo_StreamSeek(ImgStream *stream, int32_t offset, int origin);
int32_t ImgJpegIo_StreamSize(ImgStream *stream);

#endif
