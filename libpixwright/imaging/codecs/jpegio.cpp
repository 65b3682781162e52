/*
 * Gives the codec one read, write and seek interface over streams and memory, with an optional
 * chunk cache in front of the input. An open function fills the adapter, and ImgJpegIo_Read,
 * ImgJpegIo_Write and ImgJpegIo_Seek then branch on its kind and mode and share its position and
 * size. A fully preloaded stream is served from the cache, whose chunks are equal-sized blocks
 * filled in file order so that a byte position maps to a chunk by division. Callback output fills
 * one buffer at a time, so it needs ImgJpegIo_FinishCallbackOutput after the last write to hand
 * over the remainder.
 */
#include "jpegio.h"

#include <string.h>

#include "jpegmem.h"

int ImgChunkBuf_Init(ImgChunkBuf *cache, int32_t chunkSize)
{
    if (!cache || chunkSize < 1)
        return 0;
    // Chunk pointers from an earlier use are forgotten here, not freed, so a used cache has to go
    // through ImgChunkBuf_Free first.
    memset(cache, 0, sizeof *cache);
    cache->chunkSize = chunkSize;
    return 1;
}

int ImgChunkBuf_Free(ImgChunkBuf *cache)
{
    if (!cache)
        return 1;
    // A busy cache is left untouched and reported with 0; a null one counts as already freed.
    if (cache->busy)
        return 0;
    for (int i = 0; i < IMG_CHUNK_MAX; ++i) {
        ImgMem_Free(NULL, cache->chunks[i]);
        cache->chunks[i] = NULL;
    }
    cache->count = 0;
    // With a zero chunk size chunk_add refuses to allocate, so the cache needs ImgChunkBuf_Init
    // before it can be loaded again.
    cache->chunkSize = 0;
    cache->loaded = 0;
    return 1;
}

// Appends one chunk and returns it, or NULL when the table is full, the cache is not set up or
// memory runs out. The count grows only on success, so the slots below it hold allocated chunks.
static uint8_t *chunk_add(ImgChunkBuf *cache)
{
    if (cache->count >= IMG_CHUNK_MAX || cache->chunkSize < 1)
        return NULL;
    uint8_t *c = (uint8_t *)ImgMem_Alloc(NULL, (size_t)cache->chunkSize);
    if (c)
        cache->chunks[cache->count++] = c;
    return c;
}

// Does not check for an empty cache: the caller must know that count is above zero.
static void chunk_dropLast(ImgChunkBuf *cache)
{
    --cache->count;
    ImgMem_Free(NULL, cache->chunks[cache->count]);
    cache->chunks[cache->count] = NULL;
}

int ImgChunkBuf_AddChunk(ImgChunkBuf *cache)
{
    return cache && chunk_add(cache) ? 1 : 0;
}

int ImgChunkBuf_DropLastChunk(ImgChunkBuf *cache)
{
    if (cache && cache->count > 0 && !cache->busy)
        chunk_dropLast(cache);
    return 1;
}

int32_t ImgJpegSrc_Read(ImgStream *stream, int32_t count, uint8_t *buffer)
{
    if (!stream || !buffer)
        return -1;
    return ImgStream_Read(stream, buffer, count);
}

int ImgJpegSrc_Seek(ImgStream *stream, int32_t offset, int origin)
{
    /* the engine stream numbers its origins 0 start, 1 end, 2 current */
    static const int streamOrigin[3] = {0, 2, 1};
    if (!stream || origin < 0 || origin > 2)
        return -1;
    return ImgStream_Seek(stream, streamOrigin[origin], offset);
}

// Loads at most one chunk per call, from an absolute stream offset, and leaves the stream just
// after the bytes read. Longer ranges take a loop, as in ImgJpegIo_OpenStreamInput.
int ImgChunkBuf_LoadStream(ImgChunkBuf *cache, ImgStream *stream, int32_t offset, int32_t length)
{
    if (!cache || !stream || offset < 0 || length < 1)
        return 0;
    if (ImgStream_Seek(stream, 0, offset) != 0)
        return 0;
    if (length > cache->chunkSize)
        length = cache->chunkSize;
    uint8_t *c = chunk_add(cache);
    if (!c)
        return 0;
    int32_t got = ImgStream_Read(stream, c, length);
    // An error and the end of the stream both take back the chunk just added; loaded has not grown
    // yet, so the cache is as it was before the call.
    if (got <= 0) {
        chunk_dropLast(cache);
        return 0;
    }
    cache->loaded += got;
    return 1;
}

int ImgChunkBuf_LoadMemory(ImgChunkBuf *cache, const uint8_t *src, int32_t srcLength, int32_t offset,
                           int32_t length)
{
    if (!cache || !src || length < 1 || srcLength < 1 || offset < 0)
        return 0;
    if (length > cache->chunkSize)
        length = cache->chunkSize;
    // Checking the offset first keeps srcLength - offset positive, and the subtraction avoids an
    // overflowing offset + length. With 10000 source bytes, 4096-byte chunks and offset 8192, the
    // length is cut to 1808.
    if (offset >= srcLength)
        return 0;
    if (length > srcLength - offset)
        length = srcLength - offset;
    uint8_t *c = chunk_add(cache);
    if (!c)
        return 0;
    memcpy(c, src + offset, (size_t)length);
    cache->loaded += length;
    return 1;
}

// Has two ways to succeed: a range inside one chunk returns a pointer into the cache and leaves
// buffer untouched, while a range across chunks is copied to buffer and returns NULL with *length
// set to the bytes copied. A refused call also returns NULL but leaves *length alone, so callers
// must look at more than the pointer.
const uint8_t *ImgChunkBuf_Get(ImgChunkBuf *cache, uint8_t *buffer, int32_t position, int32_t *length)
{
    if (!cache || !length || position < 0 || position >= cache->loaded || *length <= 0 || cache->chunkSize < 1)
        return NULL;
    int32_t n = *length;
    if (n > cache->loaded - position)
        n = cache->loaded - position;
    // This division holds only if every chunk before the last is full.
    int32_t first = position / cache->chunkSize, off = position % cache->chunkSize;
    if (off + n <= cache->chunkSize) {
        *length = n;
        return cache->chunks[first] + off;
    }
    if (!buffer) {
        *length = 0;
        return NULL;
    }
    int32_t done = 0;
    // With 4096-byte chunks, 200 bytes from position 4000 take 96 from chunk 0 and then 104 from
    // the start of chunk 1.
    while (done < n) {
        int32_t c = (position + done) / cache->chunkSize, o = (position + done) % cache->chunkSize;
        int32_t take = cache->chunkSize - o;
        if (take > n - done)
            take = n - done;
        memcpy(buffer + done, cache->chunks[c] + o, (size_t)take);
        done += take;
    }
    *length = n;
    return NULL;
}

int ImgChunkBuf_LoadFromStream(ImgChunkBuf *cache, ImgStream *stream, int32_t offset, int32_t size)
{
    return ImgChunkBuf_LoadStream(cache, stream, offset, size);
}

int ImgChunkBuf_LoadFromMemory(ImgChunkBuf *cache, const uint8_t *src, int32_t srcLength, int32_t offset,
                               int32_t count)
{
    return ImgChunkBuf_LoadMemory(cache, src, srcLength, offset, count);
}

const uint8_t *ImgChunkBuf_Read(ImgChunkBuf *cache, uint8_t *dst, int32_t offset, int32_t *count)
{
    return ImgChunkBuf_Get(cache, dst, offset, count);
}

// A tenth of the input rounded up, raised to minChunk if that is larger, then rounded up to a
// multiple of 4096, so at most ten chunks cover the input. For 100000 bytes: 10000, then 12288,
// which makes nine chunks.
static int32_t chunk_size_for(int32_t size, const ImgJpegIoOptions *o)
{
    int32_t c = (size + 9) / 10;
    if (o->minChunk > c)
        c = o->minChunk;
    return (c + 4095) / 4096 * 4096;
}

int ImgJpegIo_OpenStreamInput(ImgJpegIoAdapter *io, ImgStream *stream, const ImgJpegIoOptions *options)
{
    if (!io || !stream || !options)
        return 0;
    int32_t size = ImgStream_GetSize(stream);
    if (size <= 0 || size >= IMG_JPEG_IO_LIMIT)
        return 0;
    memset(io, 0, sizeof *io);
    if (options->cache) {
        int32_t chunk = chunk_size_for(size, options);
        if (!ImgChunkBuf_Init(&io->cache, chunk) || !ImgChunkBuf_LoadStream(&io->cache, stream, 0, chunk)) {
            ImgChunkBuf_Free(&io->cache);
            return 0;
        }
        if (options->preload) {
            // The step equals the chunk size, which keeps chunk i at file offset i * chunk as
            // ImgChunkBuf_Get expects.
            for (int32_t off = chunk; off < size; off += chunk) {
                if (!ImgChunkBuf_LoadStream(&io->cache, stream, off, chunk)) {
                    ImgChunkBuf_Free(&io->cache);
                    return 0;
                }
            }
        }
        // Loading moved the stream, while the adapter starts at position 0 and reads straight from
        // the stream unless everything was preloaded.
        ImgStream_Seek(stream, 0, 0);
        io->cached = 1;
        io->preloaded = options->preload ? 1 : 0;
    }
    // The mode is set only after loading has succeeded; a failed load leaves it zero, and reads
    // and writes on the adapter then return -1.
    io->kind = IMG_JPEG_IO_STREAM;
    io->stream = stream;
    io->mode = IMG_JPEG_IO_READ;
    io->size = size;
    return 1;
}

int ImgJpegIo_OpenMemoryInput(ImgJpegIoAdapter *io, const uint8_t *buffer, int32_t length,
                              const ImgJpegIoOptions *options)
{
    if (!io || !buffer || !options || length < 1 || length >= IMG_JPEG_IO_LIMIT)
        return 0;
    memset(io, 0, sizeof *io);
    if (options->cache) {
        int32_t chunk = chunk_size_for(length, options);
        if (!ImgChunkBuf_Init(&io->cache, chunk) || !ImgChunkBuf_LoadMemory(&io->cache, buffer, length, 0, chunk)) {
            ImgChunkBuf_Free(&io->cache);
            return 0;
        }
        if (options->preload) {
            for (int32_t off = chunk; off < length; off += chunk) {
                if (!ImgChunkBuf_LoadMemory(&io->cache, buffer, length, off, chunk)) {
                    ImgChunkBuf_Free(&io->cache);
                    return 0;
                }
            }
        }
        io->cached = 1;
        io->preloaded = options->preload ? 1 : 0;
    }
    io->kind = IMG_JPEG_IO_MEMORY;
    // The buffer is borrowed and must stay valid while the adapter is read, with the cache on too,
    // because ImgJpegIo_Read copies from this pointer for memory input.
    io->memory = (uint8_t *)buffer;
    io->mode = IMG_JPEG_IO_READ;
    io->size = length;
    return 1;
}

int ImgJpegIo_OpenStreamOutput(ImgJpegIoAdapter *io, ImgStream *stream, const ImgJpegIoOptions *options,
                               int32_t expected)
{
    if (!io || !stream || !options || expected <= 0)
        return 0;
    memset(io, 0, sizeof *io);
    if (options->cache && !ImgChunkBuf_Init(&io->cache, ((expected + 4) / 5 + 4095) / 4096 * 4096))
        return 0;
    io->kind = IMG_JPEG_IO_STREAM;
    io->stream = stream;
    io->mode = IMG_JPEG_IO_WRITE;
    return 1;
}

int ImgJpegIo_OpenCallbackOutput(ImgJpegIoAdapter *io, uint8_t *first, int32_t capacity,
                                 const ImgJpegIoOptions *options, int32_t expected,
                                 ImgJpegWriteCallback callback)
{
    if (!io || !first || !options || expected <= 0)
        return 0;
    memset(io, 0, sizeof *io);
    if (options->cache && !ImgChunkBuf_Init(&io->cache, ((expected + 4) / 5 + 4095) / 4096 * 4096))
        return 0;
    io->kind = IMG_JPEG_IO_MEMORY;
    io->mode = IMG_JPEG_IO_WRITE;
    // For callback output, size is the capacity of the current buffer and position the fill level
    // within it, not totals for the whole output.
    io->memory = first;
    io->size = capacity;
    io->callback = callback;
    return 1;
}

// May redirect *buffer into the cache instead of filling it, so the caller must take the data from
// *buffer after the call, not modify it, and set the pointer again before the next read.
int32_t ImgJpegIo_Read(ImgJpegIoAdapter *io, uint8_t **buffer, int32_t length)
{
    if (!io || !buffer || !*buffer || !(io->mode & IMG_JPEG_IO_READ))
        return -1;
    if (length <= 0)
        return length;
    int32_t n;
    if (io->kind == IMG_JPEG_IO_MEMORY) {
        n = io->size - io->position;
        if (n > length)
            n = length;
        if (n < 0)
            n = 0;
        memcpy(*buffer, io->memory + io->position, (size_t)n);
    } else if (io->cached && io->preloaded) {
        n = length;
        const uint8_t *p = ImgChunkBuf_Get(&io->cache, *buffer, io->position, &n);
        if (p)
            *buffer = (uint8_t *)p;
        else if (n == length && io->position >= io->cache.loaded)
            n = 0;
    } else {
        n = ImgStream_Read(io->stream, *buffer, length);
        // A stream error is reported as 0 bytes, the same as the end of input.
        if (n < 0)
            n = 0;
    }
    io->position += n;
    return n;
}

int ImgJpegIo_Seek(ImgJpegIoAdapter *io, int32_t offset, int origin)
{
    if (!io || origin < 0 || origin > 2)
        return 0;
    // Summed in 64 bits so that a large offset cannot wrap, then clamped to 0..size: from position
    // 900 of 1000, moving 300 forward lands on 1000 and still succeeds.
    int64_t target = origin == 0 ? offset : origin == 1 ? (int64_t)io->position + offset : (int64_t)io->size + offset;
    if (target < 0)
        target = 0;
    if (target > io->size)
        target = io->size;
    if (io->kind == IMG_JPEG_IO_STREAM && !(io->cached && io->preloaded)) {
        /* the stream layer numbers its origins 0 start, 1 end, 2 current; move to the clamped target */
        if (ImgStream_Seek(io->stream, 0, (int32_t)target) != 0)
            return 0;
    }
    io->position = (int32_t)target;
    return 1;
}

int32_t ImgJpegIo_Position(ImgJpegIoAdapter *io)
{
    return io ? io->position : 0;
}

int32_t ImgJpegIo_Write(ImgJpegIoAdapter *io, const uint8_t *bytes, int32_t length)
{
    if (!io || !bytes || !(io->mode & IMG_JPEG_IO_WRITE))
        return -1;
    if (length < 0)
        return length;
    if (io->kind == IMG_JPEG_IO_STREAM) {
        int32_t n = ImgStream_Write(io->stream, bytes, length);
        if (n != length)
            return -1;
        io->position += n;
        io->size += n;
        return length;
    }
    int32_t done = 0;
    while (done < length) {
        int32_t room = io->size - io->position;
        // A full buffer is handed over only when another byte needs room. With 4-byte buffers, a
        // 6-byte write copies 4, calls the callback, then copies 2 into the new buffer. The
        // callback must return 0 and supply a non-null buffer with positive capacity, or the write
        // fails.
        if (room <= 0) {
            uint8_t *next = NULL;
            int32_t cap = 0;
            if (!io->callback || io->callback(io->memory, io->size, &next, &cap) != 0 || !next || cap <= 0)
                return -1;
            io->memory = next;
            io->size = cap;
            io->position = 0;
            continue;
        }
        int32_t n = length - done < room ? length - done : room;
        memcpy(io->memory + io->position, bytes + done, (size_t)n);
        io->position += n;
        done += n;
    }
    return length;
}

int ImgJpegIo_FinishCallbackOutput(ImgJpegIoAdapter *io)
{
    if (!io || io->kind != IMG_JPEG_IO_MEMORY || !(io->mode & IMG_JPEG_IO_WRITE) || !io->callback)
        return 8;
    // Null in place of the next-buffer arguments marks the final call, so the callback must not
    // store through them. It gets the fill level rather than the capacity, and its result is
    // passed on.
    return io->callback(io->memory, io->position, NULL, NULL);
}

ImgStream *ImgJpegIo_OpenFile(const char *path, int mode)
{
    if (!path || (mode != 0 && mode != 1))
        return NULL;
    // Modes 0 and 1 become 1 and 2 for the stream layer; other values are refused before anything
    // is opened.
    return ImgStream_Open(path, mode == 0 ? 1 : 2);
}

int ImgJpegIo_CloseFile(ImgStream *stream)
{
    if (!stream)
        return -1;
    // Turns the stream layer's non-zero success into 0, and its failure into -1.
    return ImgStream_Close(stream) ? 0 : -1;
}

int32_t ImgJpegIo_StreamRead(ImgStream *stream, void *buffer, int32_t length)
{
    if (!stream || !buffer)
        return -1;
    return ImgStream_Read(stream, buffer, length);
}

int32_t ImgJpegIo_StreamWrite(ImgStream *stream, const void *buffer, int32_t length)
{
    if (!stream || !buffer)
        return -1;
    int32_t n = ImgStream_Write(stream, buffer, length);
    // A partial write counts as failure, though some bytes may already have reached the stream.
    return n == length ? n : -1;
}

int ImgJpegIo_StreamSeek(ImgStream *stream, int32_t offset, int origin)
{
    if (!stream || origin < 0 || origin > 2)
        return -1;
    /* codec origins 0 start, 1 current, 2 end; the stream layer's are 0 start, 1 end, 2 current */
    static const int map[3] = {0, 2, 1};
    return ImgStream_Seek(stream, map[origin], offset);
}

int32_t ImgJpegIo_StreamSize(ImgStream *stream)
{
    return stream ? ImgStream_GetSize(stream) : 0;
}
