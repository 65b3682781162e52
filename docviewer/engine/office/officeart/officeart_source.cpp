// Where a drawing's bytes come from (a memory buffer, an OLE stream, or nothing), the record
// header and the walk over a container's records.
#include "officeart.h"

#include "ole.h"
#include "pal_thread.h"
#include "stylevalues.h"

#include <cstring>

// Shaded fills travel in style values whose records the document core copies and frees through
// the style module's payload operations; they are installed before any drawing is read.
int OfficeArt_moduleInit(Engine_Context *)
{
    StyleValues_installPayloadOps();
    return 0;
}

void OfficeArt_moduleRelease(Engine_Context *) {}

void OfficeArt_initMemorySource(OfficeArtSource *s, const uint8_t *buffer, uint32_t length)
{
    memset(s, 0, sizeof *s);
    s->kind = OFFICEART_SOURCE_MEMORY;
    s->buffer = buffer;
    s->length = buffer ? length : 0;
}

void OfficeArt_initStreamSource(OfficeArtSource *s, OleStream *stream)
{
    memset(s, 0, sizeof *s);
    s->kind = stream ? OFFICEART_SOURCE_STREAM : OFFICEART_SOURCE_NONE;
    s->stream = stream;
}

void OfficeArt_initNoSource(OfficeArtSource *s)
{
    memset(s, 0, sizeof *s);
    s->kind = OFFICEART_SOURCE_NONE;
}

uint32_t OfficeArt_sourceTell(const OfficeArtSource *s)
{
    switch (s->kind) {
    case OFFICEART_SOURCE_MEMORY:
        return s->position;
    case OFFICEART_SOURCE_STREAM:
        return OleStream_tell(s->stream);
    default:
        return 0;
    }
}

int OfficeArt_sourceSeek(OfficeArtSource *s, int32_t offset, int origin)
{
    switch (s->kind) {
    case OFFICEART_SOURCE_MEMORY: {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)s->position : (int64_t)s->length;
        const int64_t to = base + offset;
        if (to < 0 || to > (int64_t)s->length)
            return OFFICEART_ERR_MEMORY_END;
        s->position = (uint32_t)to;
        return 0;
    }
    case OFFICEART_SOURCE_STREAM:
        return OleStream_seek(s->stream, offset, origin);
    default:
        return OFFICEART_ERR_NO_SOURCE;
    }
}

int OfficeArt_sourceRead(OfficeArtSource *s, void *dst, uint32_t count)
{
    switch (s->kind) {
    case OFFICEART_SOURCE_MEMORY:
        if (count > s->length - s->position)
            return OFFICEART_ERR_MEMORY_END;
        if (count)
            memcpy(dst, s->buffer + s->position, count);
        s->position += count;
        return 0;
    case OFFICEART_SOURCE_STREAM:
        return OleStream_readExact(s->stream, dst, count);
    default:
        return OFFICEART_ERR_NO_SOURCE;
    }
}

void OfficeArt_decodeHeader(const uint8_t b[8], OfficeArtRecordHeader *h)
{
    h->version = b[0] & 0xF;
    h->instance = (uint32_t)(b[0] >> 4) | (uint32_t)b[1] << 4;
    h->type = (uint32_t)b[2] | (uint32_t)b[3] << 8;
    h->length = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
}

int OfficeArt_readHeader(OfficeArtSource *s, OfficeArtRecordHeader *h)
{
    uint8_t b[8];
    int e = OfficeArt_sourceRead(s, b, 8);
    if (!e)
        OfficeArt_decodeHeader(b, h);
    return e;
}

void OfficeArt_stopWalk(OfficeArtWalk *walk) { walk->stop = 1; }

// Seeks to an absolute position that may lie beyond 2 GB in a stream source.
static int seekTo(OfficeArtSource *s, uint64_t to)
{
    if (to > 0x7FFFFFFF)
        return s->kind == OFFICEART_SOURCE_MEMORY ? (int)OFFICEART_ERR_MEMORY_END : (int)OLE_ERR_SEEK;
    return OfficeArt_sourceSeek(s, (int32_t)to, 0);
}

int OfficeArt_walkRecords(OfficeArtSource *s, uint32_t length, OfficeArtRecordHook hook, void *data)
{
    OfficeArtWalk walk{s, OfficeArt_sourceTell(s), 0, length, 0};
    int result = 0;
    // Consumed counts in 64 bits: a record claiming nearly 4 GB must end the walk, not wrap.
    uint64_t consumed = 0;
    while (consumed < length) {
        Pal_yield(0);
        if (Pal_Thread_isStopRequested())
            return 47;
        OfficeArtRecordHeader h;
        int e = OfficeArt_readHeader(s, &h);
        if (e)
            return e;
        consumed += (uint64_t)h.length + 8;
        walk.consumed = consumed > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)consumed;
        result = hook(data, &walk, &h);
        if (result || walk.stop)
            break;
        if (consumed >= length)
            break;
        if ((e = seekTo(s, (uint64_t)walk.start + consumed)) != 0)
            return e;
    }
    seekTo(s, (uint64_t)walk.start + length);
    return result;
}
