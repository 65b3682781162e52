// A pull stream over a URL stream. Buffered mode keeps every byte read so far, so it can seek
// anywhere behind it; incremental mode holds only the chunk the URL stream last handed out.
#include "resourcestream.h"

#include <cstring>

#include "bitmap.h"
#include "mime.h"
#include "pal_mem.h"

namespace {

enum { CHUNK = 4096 };

// base must stay the first member, because self casts the Stream pointer back to this record.
// base.cur and base.end point into buffer in buffered mode, and into memory lent by the source in
// incremental mode.
typedef struct ResourceStream {
    Stream base;
    UrlStream *source;
    int closeSource;
    int buffered;
    uint8_t *buffer;     /* buffered mode: every byte read so far */
    size_t held;
    size_t capacity;
    uint64_t basePosition; /* incremental mode: offset of the current chunk */
    size_t chunkLength;    /* incremental mode: size of the chunk not yet released */
    int chunkOut;          /* incremental mode: a chunk is held */
} ResourceStream;

ResourceStream *self(Stream *s) { return (ResourceStream *)s; }

// Buffered mode: read until target bytes are held or the source ends.
void fillTo(ResourceStream *r, size_t target)
{
    // Failures are not returned but stored in pendingError, which stops this and later fills; the
    // bytes already held stay usable.
    while (r->held < target && !r->base.pendingError) {
        size_t want = target - r->held;
        if (want > CHUNK)
            want = CHUNK;
        const uint8_t *data;
        size_t n;
        int rc = UrlStream_read(r->source, want, &data, &n);
        if (rc) {
            r->base.pendingError = rc;
            break;
        }
        // A source may lend more than was asked for, as memRead does. With 10000 bytes offered,
        // 4096 are copied and consumed, and the next read offers the remaining 5904.
        if (n > CHUNK)
            n = CHUNK;
        if (r->held + n > r->capacity) {
            // The first block has the known length, or 4096 when it is unknown, then doubles: 4096
            // held plus 4096 new needs 8192.
            size_t cap = r->capacity ? r->capacity : (r->base.length ? (size_t)r->base.length : (size_t)CHUNK);
            while (cap < r->held + n)
                cap *= 2;
            uint8_t *grown = (uint8_t *)Pal_Mem_realloc(r->buffer, cap);
            if (!grown) {
                r->base.pendingError = 1;
                // The read is still open and has to be ended; 0 leaves its bytes unconsumed.
                UrlStream_consume(r->source, 0);
                break;
            }
            r->buffer = grown;
            r->capacity = cap;
        }
        if (n)
            memcpy(r->buffer + r->held, data, n);
        r->held += n;
        rc = UrlStream_consume(r->source, n);
        if (rc) {
            r->base.pendingError = rc;
            break;
        }
        // A read shorter than asked is taken as the end of the source, so spare capacity is given
        // back.
        if (n < want) {
            if (r->held && r->held < r->capacity) {
                uint8_t *shrunk = (uint8_t *)Pal_Mem_realloc(r->buffer, r->held);
                if (shrunk) {
                    r->buffer = shrunk;
                    r->capacity = r->held;
                }
            }
            break;
        }
    }
}

// fillTo may move the buffer, so cur and end are rebuilt from an offset after it runs. at must not
// exceed held.
void rewindow(ResourceStream *r, size_t at)
{
    r->base.cur = r->buffer ? r->buffer + at : nullptr;
    r->base.end = r->buffer ? r->buffer + r->held : nullptr;
}

int bufferedFill(Stream *s)
{
    ResourceStream *r = self(s);
    if (s->pendingError)
        return -1;
    size_t at = s->cur && r->buffer ? (size_t)(s->cur - r->buffer) : 0;
    fillTo(r, r->held + CHUNK);
    rewindow(r, at);
    // Bytes that arrived before an error are still served; the following fill then returns -1.
    return s->cur < s->end ? *s->cur++ : -1;
}

// Going forward reads up to a chunk past n, capped at a known length: with length 10000, n = 9000
// gives 13096, cut to 10000. A target beyond what could be read still returns 0 and lands at the
// end of the held bytes.
int bufferedSeek(Stream *s, uint64_t n)
{
    ResourceStream *r = self(s);
    if (n > r->held) {
        uint64_t target = n + CHUNK;
        if (s->length && target > s->length)
            target = s->length;
        fillTo(r, (size_t)target);
    }
    rewindow(r, n < r->held ? (size_t)n : r->held);
    return 0;
}

void releaseChunk(ResourceStream *r, size_t used)
{
    if (!r->chunkOut)
        return;
    UrlStream_consume(r->source, used);
    r->chunkOut = 0;
}

int incrementalFill(Stream *s)
{
    ResourceStream *r = self(s);
    if (s->pendingError)
        return -1;
    // Treats the old chunk as used up: all of it is consumed, and basePosition moves on before
    // chunkLength is cleared.
    if (r->chunkOut) {
        releaseChunk(r, r->chunkLength);
        r->basePosition += r->chunkLength;
    }
    r->chunkLength = 0;
    s->cur = s->end = nullptr;
    const uint8_t *data;
    size_t n;
    int rc = UrlStream_read(r->source, CHUNK, &data, &n);
    if (rc) {
        s->pendingError = rc;
        return -1;
    }
    // An empty read still has to be ended with a consume. No pendingError is set, so -1 here means
    // the end of the data.
    if (!n) {
        UrlStream_consume(r->source, 0);
        return -1;
    }
    r->chunkOut = 1;
    r->chunkLength = n;
    s->cur = data;
    s->end = data + n;
    return *s->cur++;
}

int incrementalSeek(Stream *s, uint64_t n)
{
    ResourceStream *r = self(s);
    if (r->chunkOut) {
        // The chunk goes back unconsumed first, since a source such as Mem refuses to seek during
        // a read.
        int rc = UrlStream_consume(r->source, 0);
        r->chunkOut = 0;
        if (rc)
            return rc;
    }
    r->chunkLength = 0;
    s->cur = s->end = nullptr;
    int rc = UrlStream_seek(r->source, (uint64_t)(int64_t)(int32_t)(uint32_t)n);
    if (!rc)
        r->basePosition = n;
    return rc;
}

int control(Stream *s, int request, void *out)
{
    ResourceStream *r = self(s);
    switch (request) {
    // In incremental mode this is the chunk's offset plus the part already used: at 4096, with
    // 1000 of 4096 bytes unread, the position is 7192.
    case STREAM_CTL_POSITION:
        if (r->buffered)
            *(int32_t *)out = (int32_t)(s->cur && r->buffer ? s->cur - r->buffer : 0);
        else
            *(int32_t *)out = (int32_t)(r->basePosition + (r->chunkOut ? r->chunkLength - (s->end - s->cur) : 0));
        return 0;
    case STREAM_CTL_END_OF_USE: {
        int rc = UrlStream_control(r->source, 3, 0);
        return (rc == URLSTREAM_ERR_UNSUPPORTED || rc == URLSTREAM_ERR_CONTROL) ? STREAM_ERR_NO_CONTROL : rc;
    }
    case STREAM_CTL_ALL_AVAILABLE: {
        uint32_t flags = 0;
        UrlStream_getFlags(r->source, &flags);
        *(int32_t *)out = (flags & URLSTREAM_MEMORY) ? 1 : 0;
        return 0;
    }
    case STREAM_CTL_LENGTH: {
        const uint64_t *size = nullptr;
        uint64_t length = 0;
        if (!UrlStream_query(r->source, URLSTREAM_QUERY_SIZE, &size) && size)
            length = *size;
        *(uint64_t *)out = length;
        // A size of 0 means unknown; keeping the old value preserves the length
        // Stream_openResource found by reading to the end.
        if (length)
            s->length = length;
        return 0;
    }
    case STREAM_CTL_URL: {
        Url *url = nullptr;
        UrlStream_getUrl(r->source, &url);
        // The caller gets a copy of its own. A source without a URL gives null and 0, a failed
        // copy null and 1.
        Url *copy = url ? Url_copy(url) : nullptr;
        *(Url **)out = copy;
        return url && !copy ? 1 : 0;
    }
    // Kind 0 means the source names no type, while a type missing from the table gives 36.
    case STREAM_CTL_CONTENT_KIND: {
        const char16_t *type = nullptr;
        int kind = 0;
        if (!UrlStream_query(r->source, URLSTREAM_QUERY_MIME, &type) && type) {
            size_t n = 0;
            while (type[n])
                n++;
            kind = Mime_kindOfType(type, n);
        }
        *(int32_t *)out = kind;
        return 0;
    }
    default: return STREAM_ERR_NO_CONTROL;
    }
}

void closeResource(Stream *s)
{
    ResourceStream *r = self(s);
    // A held chunk has to be ended before the source closes, since memClose, for one, reports an
    // error during a read.
    if (!r->buffered)
        releaseChunk(r, r->chunkLength);
    if (r->closeSource)
        UrlStream_close(r->source);
    Pal_Mem_free(r->buffer);
    Pal_Mem_free(r);
}

} // namespace

// On failure the URL stream stays open and with the caller, even with closeUrlStream set.
int Stream_openResource(UrlStream *urlStream, Stream **out, int buffered, int closeUrlStream)
{
    *out = nullptr;
    const uint64_t *size = nullptr;
    uint64_t length = 0;
    if (!UrlStream_query(urlStream, URLSTREAM_QUERY_SIZE, &size) && size)
        length = *size;
    uint32_t flags = 0;
    int rc = UrlStream_getFlags(urlStream, &flags);
    if (rc)
        return rc;
    ResourceStream *r = (ResourceStream *)Pal_Mem_calloc(1, sizeof(ResourceStream));
    if (!r)
        return 1;
    r->source = urlStream;
    r->closeSource = closeUrlStream;
    // buffered is only a wish: a random-access source without URLSTREAM_SOURCE is left to seek by
    // itself, and its bytes are not kept a second time.
    r->buffered = buffered && !((flags & URLSTREAM_RANDOM_ACCESS) && !(flags & URLSTREAM_SOURCE));
    r->base.length = length;
    r->base.control = control;
    r->base.close = closeResource;
    if (r->buffered) {
        r->base.fill = bufferedFill;
        r->base.seek = bufferedSeek;
        if (!length) {
            // Unknown length: read in steps until the source falls short, and take what is held.
            size_t target = CHUNK;
            // A 10000-byte source goes through the targets 4096, 8192 and 12288; the last falls
            // short, and 10000 becomes the length. A read error also ends the loop and stays in
            // pendingError, but the open still succeeds.
            for (;;) {
                fillTo(r, target);
                if (r->held < target || r->base.pendingError)
                    break;
                target += CHUNK;
            }
            r->base.length = r->held;
        }
        rewindow(r, 0);
    } else {
        r->base.fill = incrementalFill;
        r->base.seek = incrementalSeek;
    }
    *out = &r->base;
    return 0;
}

namespace {

// Opens the stream only when the writer asks for its first buffer, so a bitmap the writer refuses
// leaves no empty file behind.
struct BmpTarget {
    Url *url;
    Engine_Context *ctx;
    UrlStream *stream;
};

int bmpGetBuffer(void *user, size_t size, uint8_t **buffer)
{
    BmpTarget *t = (BmpTarget *)user;
    if (!t->stream) {
        uint32_t flags;
        int rc = Url_openStream(t->url, URLSTREAM_CREATE, &t->stream, &flags, t->ctx);
        if (rc)
            return rc;
    }
    size_t room = 0;
    return UrlStream_getWriteBuffer(t->stream, size, buffer, &room);
}

// Relies on an earlier bmpGetBuffer call having opened the stream.
int bmpCommit(void *user, size_t size) { return UrlStream_commitWrite(((BmpTarget *)user)->stream, size); }

} // namespace

int Bitmap_writeBmp(const Bitmap *bitmap, Url *url, Engine_Context *ctx)
{
    BmpTarget target = {url, ctx, nullptr};
    Bitmap_BmpSink sink = {bmpGetBuffer, bmpCommit, &target};
    int rc = Bitmap_encodeBmp(bitmap, &sink);
    int closeRc = UrlStream_close(target.stream);
    // An encoding error takes precedence; otherwise a failure that shows only on closing is still
    // reported.
    return rc ? rc : closeRc;
}
