/*
 * Implements byte streams that are read through a window, cur to end, which a fill routine renews
 * when it runs out. A fill returns the first new byte with cur already past it, or -1 at the end
 * with any error left in pendingError until Stream_takeError collects it. A memory stream has all
 * its data in the window from the start, while concatenated and peek streams borrow the window of
 * another stream and must write cur back before calling it. Shared readers instead copy small
 * blocks under an optional lock, so that several positions can be kept on one stream.
 */
#include "stream.h"

#include "pal_mem.h"
#include "pal_thread.h"

#include <cstring>
#include <new>

int Stream_takeError(Stream *s)
{
    // Reading the error clears it, so it is reported once, and a fill that refuses to run while an
    // error is pending can run again.
    const int e = s->pendingError;
    s->pendingError = 0;
    return e;
}

int Stream_seek(Stream *s, uint64_t offset) { return s->seek ? s->seek(s, offset) : STREAM_ERR_NO_SEEK; }

int Stream_control(Stream *s, int request, void *out)
{
    return s->control ? s->control(s, request, out) : STREAM_ERR_NO_CONTROL;
}

uint64_t Stream_getLength(Stream *s)
{
    // A length of 0 means not known, so the stream is asked. Callers cannot tell an unknown length
    // from an empty stream, as both give 0.
    if (s->length)
        return s->length;
    uint64_t len = 0;
    return Stream_control(s, STREAM_CTL_LENGTH, &len) == 0 ? len : 0;
}

void Stream_close(Stream *s)
{
    if (s)
        s->close(s);
}

// Call this only with an empty window, because fill replaces it. Returns the number of bytes now
// readable without consuming any, or 0 at the end. With noWait zero it repeats fill until data or
// the end arrives; otherwise it may return STREAM_NO_DATA_YET.
int Stream_waitData(Stream *s, int noWait)
{
    for (;;) {
        const int c = s->fill(s);
        if (c == -1)
            return 0;
        if (c == STREAM_NO_DATA_YET) {
            if (noWait)
                return STREAM_NO_DATA_YET;
            continue;
        }
        s->cur--; // back onto the byte just returned
        return int(s->end - s->cur);
    }
}

namespace {

// ---- memory ----

struct MemStream {
    Stream base;
    const uint8_t *data;
    size_t size;
};

// Nothing is ever left to load, so running out of the window is the end.
int memFill(Stream *) { return -1; }

int memSeek(Stream *s, uint64_t offset)
{
    auto *m = reinterpret_cast<MemStream *>(s);
    // An offset equal to size is allowed and gives an empty window.
    if (offset > m->size)
        return STREAM_ERR_SEEK_RANGE;
    s->cur = m->data + offset;
    s->end = m->data + m->size;
    return 0;
}

int memControl(Stream *, int request, void *out)
{
    if (request == STREAM_CTL_ALL_AVAILABLE) {
        *static_cast<int *>(out) = 1;
        return 0;
    }
    return STREAM_ERR_NO_CONTROL;
}

void freeRecord(Stream *s) { Pal_Mem_free(s); }

// ---- concatenation ----

struct ConcatStream {
    // base.cur and base.end mirror the window of part[current]. Readers move only base.cur, so the
    // part's own cur is stale until it is copied back.
    Stream base;
    Stream *part[2];
    int current;
};

int concatFill(Stream *s)
{
    auto *c = reinterpret_cast<ConcatStream *>(s);
    if (s->pendingError)
        return -1;
    for (;;) {
        Stream *p = c->part[c->current];
        p->cur = s->cur;
        int b = p->fill(p);
        if (b == -1 && c->current == 0) {
            // An error in the first part stops the whole stream; the second is started only after
            // a clean end.
            if ((s->pendingError = Stream_takeError(p)))
                return -1;
            c->current = 1;
            // The second part may already have bytes in its window. They are served first, because
            // calling its fill would replace them.
            s->cur = c->part[1]->cur;
            s->end = c->part[1]->end;
            if (s->cur < s->end)
                return *s->cur++;
            continue;
        }
        if (b == -1)
            s->pendingError = Stream_takeError(p);
        s->cur = p->cur;
        s->end = p->end;
        return b;
    }
}

int concatControl(Stream *s, int request, void *out)
{
    auto *c = reinterpret_cast<ConcatStream *>(s);
    Stream *p = c->part[c->current];
    p->cur = s->cur;
    return Stream_control(p, request, out);
}

// ---- shared readers ----

} // namespace

// One underlying stream with a count of its users: the creator's reference plus one per open
// reader. When locked is false the mutex is not initialised and the users must not run at the same
// time.
struct StreamShared {
    Stream *stream;
    int refs;
    bool locked;
    Pal_Mutex mutex;
};

namespace {

struct SharedReader {
    Stream base;
    StreamShared *shared;
    uint64_t position; // of the byte after the buffered ones
    uint8_t buffer[256];
};

void lockShared(StreamShared *h)
{
    if (h->locked)
        Pal_Mutex_lock(&h->mutex);
}
void unlockShared(StreamShared *h)
{
    if (h->locked)
        Pal_Mutex_unlock(&h->mutex);
}

int readerFill(Stream *s)
{
    auto *r = reinterpret_cast<SharedReader *>(s);
    if (s->pendingError)
        return -1;
    StreamShared *h = r->shared;
    Stream *u = h->stream;
    // The lock covers positioning, filling and copying as one step; otherwise another reader could
    // move the stream in between.
    lockShared(h);
    int32_t pos = 0;
    // Another reader may have moved the stream, so it is sought unless it reports the expected
    // place. The reported position has 32 bits, so from 4 GiB on it never matches and every fill
    // seeks.
    if (Stream_control(u, STREAM_CTL_POSITION, &pos) != 0 || uint64_t(uint32_t(pos)) != r->position) {
        const int e = Stream_seek(u, r->position);
        if (e) {
            s->pendingError = e;
            unlockShared(h);
            s->cur = s->end = r->buffer;
            return -1;
        }
    }
    if (u->cur >= u->end && Stream_waitData(u, 0) <= 0) {
        // The error is taken while the lock is held, so it reaches the reader that caused it and
        // not the next one.
        s->pendingError = Stream_takeError(u);
        unlockShared(h);
        s->cur = s->end = r->buffer;
        return -1;
    }
    size_t n = size_t(u->end - u->cur);
    if (n > sizeof r->buffer)
        n = sizeof r->buffer;
    // Copied because the stream's window may change as soon as the lock is released.
    std::memcpy(r->buffer, u->cur, n);
    u->cur += n;
    unlockShared(h);
    r->position += n;
    s->cur = r->buffer + 1;
    s->end = r->buffer + n;
    return r->buffer[0];
}

int readerSeek(Stream *s, uint64_t offset)
{
    auto *r = reinterpret_cast<SharedReader *>(s);
    StreamShared *h = r->shared;
    lockShared(h);
    const uint64_t previous = r->position - uint64_t(s->end - s->cur);
    const int e = Stream_seek(h->stream, previous);
    unlockShared(h);
    if (e)
        return e;
    r->position = offset;
    // Emptying the window makes the next read call readerFill, which compares positions and moves
    // the shared stream there.
    s->cur = s->end = r->buffer;
    return 0;
}

int readerControl(Stream *s, int request, void *out)
{
    auto *r = reinterpret_cast<SharedReader *>(s);
    // Answered without the lock, from this reader's own state: position 512 with 100 bytes unread
    // gives 412.
    if (request == STREAM_CTL_POSITION) {
        *static_cast<int32_t *>(out) = int32_t(r->position - uint64_t(s->end - s->cur));
        return 0;
    }
    StreamShared *h = r->shared;
    lockShared(h);
    const int e = Stream_control(h->stream, request, out);
    unlockShared(h);
    // Kept so that later Stream_getLength calls need neither the lock nor the stream.
    if (e == 0 && request == STREAM_CTL_LENGTH)
        s->length = *static_cast<uint64_t *>(out);
    return e;
}

void readerClose(Stream *s)
{
    auto *r = reinterpret_cast<SharedReader *>(s);
    // This may be the last reference, in which case the underlying stream is closed too.
    Stream_releaseShared(r->shared);
    Pal_Mem_free(r);
}

// ---- peek ----

struct PeekStream {
    // While onSource is true the window is the source's and only base.cur is current. When it is
    // false the window lies in buffer, and source->cur already stands after the bytes copied
    // there.
    Stream base;
    Stream *source;
    int ownsSource;
    bool onSource; // the window is the source's
    uint8_t *buffer;
    size_t capacity;
};

// Call before any use of the source, or it would repeat bytes already read through the peek
// stream.
void syncSource(PeekStream *p)
{
    if (p->onSource)
        p->source->cur = p->base.cur;
}

void toSource(PeekStream *p)
{
    // Needed after every call that may have changed the source's window, since the old pointers
    // may no longer be valid.
    p->onSource = true;
    p->base.cur = p->source->cur;
    p->base.end = p->source->end;
}

int peekFill(Stream *s)
{
    auto *p = reinterpret_cast<PeekStream *>(s);
    if (s->pendingError)
        return -1;
    syncSource(p);
    if (!p->onSource) {
        // The own buffer is used up: go back to reading the source.
        toSource(p);
    }
    // The source can still hold unread bytes beyond those Stream_ensure copied, so this takes its
    // next byte and does not call its fill directly.
    const int b = Stream_getc(p->source);
    toSource(p);
    if (b == -1)
        s->pendingError = Stream_takeError(p->source);
    return b;
}

int peekSeek(Stream *s, uint64_t offset)
{
    auto *p = reinterpret_cast<PeekStream *>(s);
    syncSource(p);
    const int e = Stream_seek(p->source, offset);
    toSource(p);
    return e;
}

int peekControl(Stream *s, int request, void *out)
{
    auto *p = reinterpret_cast<PeekStream *>(s);
    syncSource(p);
    const int e = Stream_control(p->source, request, out);
    // The source is ahead by the bytes still unread in the buffer: at 100 with 3 unread, the
    // answer is 97.
    if (e == 0 && request == STREAM_CTL_POSITION && !p->onSource)
        *static_cast<int32_t *>(out) -= int32_t(s->end - s->cur);
    return e;
}

void peekClose(Stream *s)
{
    auto *p = reinterpret_cast<PeekStream *>(s);
    // A source that is not owned can be read on from where this stream stopped. Unread bytes in
    // the private buffer are not given back to it.
    syncSource(p);
    if (p->ownsSource)
        Stream_close(p->source);
    Pal_Mem_free(p->buffer);
    Pal_Mem_free(p);
}

} // namespace

Stream *Stream_openMemory(const void *data, size_t size)
{
    auto *m = static_cast<MemStream *>(Pal_Mem_calloc(1, sizeof(MemStream)));
    if (!m)
        return nullptr;
    // The data is not copied, so it must outlive the stream.
    m->data = static_cast<const uint8_t *>(data);
    m->size = size;
    m->base.fill = memFill;
    m->base.seek = memSeek;
    m->base.length = size;
    m->base.close = freeRecord;
    m->base.control = memControl;
    m->base.cur = m->data;
    m->base.end = m->data + size;
    return &m->base;
}

Stream *Stream_openConcat(Stream *first, Stream *second)
{
    auto *c = static_cast<ConcatStream *>(Pal_Mem_calloc(1, sizeof(ConcatStream)));
    if (!c)
        return nullptr;
    c->part[0] = first;
    c->part[1] = second;
    c->base.fill = concatFill;
    // Closing frees only this record; both parts remain the caller's to close.
    c->base.close = freeRecord;
    c->base.control = concatControl;
    c->base.cur = first->cur;
    c->base.end = first->end;
    return &c->base;
}

int Stream_share(Engine_Context *ctx, Stream *s, int locked, StreamShared **out)
{
    *out = nullptr;
    auto *h = static_cast<StreamShared *>(Pal_Mem_calloc(1, sizeof(StreamShared)));
    if (!h) {
        // Ownership of s passes to this function at once: it is closed on failure too, so the
        // caller must not close it again.
        Stream_close(s);
        return 1;
    }
    if (locked) {
        const int e = Pal_Mutex_init(ctx, &h->mutex);
        if (e) {
            Pal_Mem_free(h);
            Stream_close(s);
            return e;
        }
    }
    h->stream = s;
    h->refs = 1;
    h->locked = locked != 0;
    *out = h;
    return 0;
}

void Stream_releaseShared(StreamShared *h)
{
    if (!h)
        return;
    lockShared(h);
    // The count is kept in a local because another thread may free h once the lock is released.
    // Only the caller that brings it to zero goes on to close the stream.
    const int left = --h->refs;
    unlockShared(h);
    if (left > 0)
        return;
    Stream_close(h->stream);
    if (h->locked)
        Pal_Mutex_destroy(&h->mutex);
    Pal_Mem_free(h);
}

int Stream_openSharedReader(StreamShared *h, Stream **out)
{
    *out = nullptr;
    auto *r = static_cast<SharedReader *>(Pal_Mem_calloc(1, sizeof(SharedReader)));
    if (!r)
        return 1;
    lockShared(h);
    // The caller must hold a reference during this call. The reader's own one keeps the stream
    // open after the caller releases its reference.
    h->refs++;
    unlockShared(h);
    r->shared = h;
    r->base.fill = readerFill;
    r->base.seek = readerSeek;
    r->base.length = h->stream->length;
    r->base.close = readerClose;
    r->base.control = readerControl;
    r->base.cur = r->base.end = r->buffer;
    *out = &r->base;
    return 0;
}

Stream *Stream_openPeek(Stream *source, int ownsSource)
{
    auto *p = static_cast<PeekStream *>(Pal_Mem_calloc(1, sizeof(PeekStream)));
    if (!p) {
        if (ownsSource)
            Stream_close(source);
        return nullptr;
    }
    p->source = source;
    p->ownsSource = ownsSource;
    p->base.fill = peekFill;
    // Left null when the source cannot seek, so Stream_seek gives STREAM_ERR_NO_SEEK for this
    // stream as well.
    p->base.seek = source->seek ? peekSeek : nullptr;
    p->base.length = source->length;
    p->base.close = peekClose;
    p->base.control = peekControl;
    toSource(p);
    return &p->base;
}

// Makes count bytes readable in one piece without consuming them. s must come from
// Stream_openPeek, as the cast is unchecked. Returns fewer than count when the data ends early,
// and 0 on an error.
size_t Stream_ensure(Stream *s, size_t count)
{
    auto *p = reinterpret_cast<PeekStream *>(s);
    if (s->pendingError)
        return 0;
    const size_t have = size_t(s->end - s->cur);
    if (have >= count)
        return have;
    if (count > p->capacity) {
        // Grown to exactly count bytes; what is still waiting in the old buffer moves along.
        auto *nb = static_cast<uint8_t *>(Pal_Mem_malloc(count));
        if (!nb) {
            s->pendingError = 1;
            return 0;
        }
        // Must precede the free below, since s->cur may point into the old buffer.
        if (have)
            std::memcpy(nb, s->cur, have);
        // These bytes now live in the buffer, so the source is moved past them; the loop below
        // would otherwise copy them twice.
        if (p->onSource)
            p->source->cur = s->end;
        Pal_Mem_free(p->buffer);
        p->buffer = nb;
        p->capacity = count;
    } else if (have) {
        // The regions can overlap when the window already lies in this buffer, hence memmove.
        std::memmove(p->buffer, s->cur, have);
        if (p->onSource)
            p->source->cur = s->end;
    } else {
        if (p->onSource)
            p->source->cur = s->end;
    }
    p->onSource = false;
    size_t held = have;
    // Gathers across as many source windows as needed. With 3 bytes held and count 10, windows of
    // 4 and 20 bytes supply 4 and then 3, and 17 stay in the source.
    while (held < count) {
        Stream *src = p->source;
        if (src->cur >= src->end) {
            const int n = Stream_waitData(src, 0);
            if (n <= 0) {
                const int e = Stream_takeError(src);
                if (e) {
                    s->pendingError = e;
                    // An error also drops the bytes gathered so far.
                    s->cur = s->end = p->buffer;
                    return 0;
                }
                break;
            }
        }
        size_t n = size_t(src->end - src->cur);
        if (n > count - held)
            n = count - held;
        std::memcpy(p->buffer + held, src->cur, n);
        src->cur += n;
        held += n;
    }
    s->cur = p->buffer;
    s->end = p->buffer + held;
    return held;
}
