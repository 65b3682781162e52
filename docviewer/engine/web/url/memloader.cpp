// The Mem loader (a caller's buffer) and the two loaders that serve their data as one: About
// (built-in pages) and Mime (a part of a multipart document held by the URL's container).
#include <cstring>

#include "engine.h"
#include "mime.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "urlstream.h"
#include "ustring.h"

namespace {

enum { MEM_ALLOWED_MODES = 0x7C31 };

// One record per opened buffer, shared by a stream and its clones. refs counts the MemStates that
// point here; the mutex guards refs and the swap of the two texts.
typedef struct MemShared {
    const uint8_t *buffer;
    size_t length;
    // A field of its own because memQuery hands out its address, which has to outlive the call.
    uint64_t size;     /* the size record */
    char16_t *mime;    /* owned */
    char16_t *charset; /* owned */
    int owns;
    Pal_Mutex mutex;
    int32_t refs;
} MemShared;

typedef struct MemState {
    MemShared *shared;
    size_t position; /* may lie beyond the end after a seek; reads then find nothing */
} MemState;

MemState *stateOf(UrlStream *s) { return (MemState *)s->state; }

int outstanding(UrlStream *s) { return (s->flags & URLSTREAM_OUTSTANDING) != 0; }

// Ignores the requested size and lends the whole remainder without copying: with 10 bytes and
// position 4, the caller gets a pointer to byte 4 and a length of 6. Until memConsume ends the
// loan, another read, a tell or a seek is refused.
int memRead(UrlStream *s, size_t, const uint8_t **data, size_t *length)
{
    *data = nullptr;
    *length = 0;
    int stop = Pal_Thread_isStopRequested();
    if (stop)
        return stop;
    if (outstanding(s))
        return URLSTREAM_ERR_OUTSTANDING;
    MemState *st = stateOf(s);
    size_t len = st->shared->length;
    // Clamping makes position 50 in 10 bytes give a length of 0; the subtraction below would wrap
    // otherwise.
    size_t pos = st->position < len ? st->position : len;
    *data = st->shared->buffer ? st->shared->buffer + pos : nullptr;
    *length = len - pos;
    // Set for an empty read too, so even a result of 0 bytes has to be consumed.
    s->flags |= URLSTREAM_OUTSTANDING;
    return 0;
}

// Ends the read and moves on by what the caller used; a count of 0 leaves the data to be offered
// again.
int memConsume(UrlStream *s, size_t count)
{
    if (!outstanding(s))
        return URLSTREAM_ERR_NOT_OUTSTANDING;
    MemState *st = stateOf(s);
    size_t len = st->shared->length;
    size_t pos = st->position < len ? st->position : len;
    // Comparing with the remainder avoids a sum that could overflow: at 4 of 10, a count of 100
    // ends at 10.
    st->position = count > len - pos ? len : pos + count;
    s->flags &= ~URLSTREAM_OUTSTANDING;
    return 0;
}

int memTell(UrlStream *s, uint64_t *position)
{
    if (outstanding(s))
        return URLSTREAM_ERR_OUTSTANDING;
    *position = stateOf(s)->position;
    return 0;
}

int memSeek(UrlStream *s, uint64_t position)
{
    // Refusing positions of 4 GiB and up keeps the cast to size_t lossless where that type has 32
    // bits. The length is not checked, so a seek past the end succeeds.
    if (position >> 32)
        return URLSTREAM_ERR_SEEK;
    if (outstanding(s))
        return URLSTREAM_ERR_OUTSTANDING;
    stateOf(s)->position = (size_t)position;
    return 0;
}

// Answers with pointers into the shared record, not copies: the caller must not free them, and a
// text lasts only until memControl replaces it or the last sharing stream closes. A text that was
// not set comes back as null with result 0.
int memQuery(UrlStream *s, int code, void *out)
{
    MemShared *sh = stateOf(s)->shared;
    switch (code) {
    case URLSTREAM_QUERY_SIZE: *(const uint64_t **)out = &sh->size; return 0;
    case URLSTREAM_QUERY_MIME: *(const char16_t **)out = sh->mime; return 0;
    case URLSTREAM_QUERY_CHARSET: *(const char16_t **)out = sh->charset; return 0;
    default: return URLSTREAM_ERR_QUERY;
    }
}

// For a known code the record takes over value, a Pal_Mem text, and clones see it in their queries
// too. For an unknown code nothing is taken and the caller still owns value.
int memControl(UrlStream *s, int code, intptr_t value)
{
    MemShared *sh = stateOf(s)->shared;
    char16_t **slot;
    if (code == URLSTREAM_CONTROL_MIME)
        slot = &sh->mime;
    else if (code == URLSTREAM_CONTROL_CHARSET)
        slot = &sh->charset;
    else
        return URLSTREAM_ERR_CONTROL;
    Pal_Mutex_lock(&sh->mutex);
    Pal_Mem_free(*slot);
    *slot = (char16_t *)value;
    Pal_Mutex_unlock(&sh->mutex);
    if (code == URLSTREAM_CONTROL_MIME && sh->mime)
        s->mimeType = sh->mime;
    return 0;
}

// The count is judged under the lock, but freeing waits until after the unlock, since the mutex
// lives inside the record and must not be destroyed while held.
void releaseShared(MemShared *sh)
{
    Pal_Mutex_lock(&sh->mutex);
    int last = --sh->refs == 0;
    Pal_Mutex_unlock(&sh->mutex);
    if (!last)
        return;
    if (sh->owns)
        Pal_Mem_free(const_cast<uint8_t *>(sh->buffer));
    Pal_Mem_free(sh->mime);
    Pal_Mem_free(sh->charset);
    Pal_Mutex_destroy(&sh->mutex);
    Pal_Mem_free(sh);
}

// Releases the state even during an outstanding read, which is only reported. Clearing s->state
// lets a second close return 0 without dropping another reference.
int memClose(UrlStream *s)
{
    MemState *st = stateOf(s);
    if (!st)
        return 0;
    int rc = outstanding(s) ? URLSTREAM_ERR_OUTSTANDING : 0;
    releaseShared(st->shared);
    Pal_Mem_free(st);
    s->state = nullptr;
    return rc;
}

// Copies no data, only adds a reference. The zeroed state starts the clone at position 0, wherever
// the original stands.
int memClone(UrlStream *s, UrlStream *copy)
{
    MemState *st = (MemState *)Pal_Mem_calloc(1, sizeof(MemState));
    if (!st)
        return 1;
    MemShared *sh = stateOf(s)->shared;
    Pal_Mutex_lock(&sh->mutex);
    sh->refs++;
    Pal_Mutex_unlock(&sh->mutex);
    st->shared = sh;
    copy->state = st;
    return 0;
}

int aboutOpen(UrlStream *s, const Url *url, int, uint32_t *flags, Engine_Context *)
{
    const char16_t *page = url->path ? url->path : u"";
    if (Ustring_strcmpAscii(page, "blank"))
        return URLSTREAM_ERR_OPEN;
    const char16_t *type = nullptr;
    Mime_typeOfKind(MIME_KIND_HTML, &type);
    // The table's text is constant, while releaseShared frees the mime it holds, so the record
    // needs its own copy.
    char16_t *mime = Ustring_strdup(type);
    if (!mime)
        return 1;
    int rc = MemLoader_openState(s, nullptr, 0, 0, mime, nullptr);
    if (rc)
        return rc;
    *flags = URLSTREAM_READ | URLSTREAM_MEMORY | URLSTREAM_RANDOM_ACCESS;
    return 0;
}

// Once openPart succeeds, the data and texts in part belong to this function until
// MemLoader_openState takes them over.
int mimeOpen(UrlStream *s, const Url *url, int mode, uint32_t *flags, Engine_Context *ctx)
{
    UrlContainer *c = url->container;
    if (!c || c->kind != URLLOADER_MIME)
        return URLSTREAM_ERR_OPEN;
    UrlPartContainer *pc = (UrlPartContainer *)c;
    UrlPartData part = {nullptr, 0, 0, nullptr, nullptr};
    int rc = pc->openPart(pc, url, &part, ctx);
    if (rc)
        return rc;
    // An empty part counts as a failed open; nothing has taken over its data and texts yet, so
    // they are freed here.
    if (!part.length) {
        if (part.owned)
            Pal_Mem_free(const_cast<uint8_t *>(part.data));
        Pal_Mem_free(part.mimeType);
        Pal_Mem_free(part.charset);
        return URLSTREAM_ERR_OPEN;
    }
    rc = MemLoader_openState(s, part.data, part.length, part.owned, part.mimeType, part.charset);
    if (rc)
        return rc;
    *flags = (uint32_t)(mode & 0xF) | URLSTREAM_MEMORY | URLSTREAM_RANDOM_ACCESS;
    return 0;
}

int mimeContainerInfo(const Url *url, void *out, Engine_Context *)
{
    UrlPartContainer *pc = (UrlPartContainer *)url->container;
    *(Url **)out = nullptr;
    return pc->sourceUrl ? pc->sourceUrl(pc, (Url **)out) : URLSTREAM_ERR_UNSUPPORTED;
}

int mimeReleaseSource(const Url *url, Engine_Context *)
{
    UrlPartContainer *pc = (UrlPartContainer *)url->container;
    return pc->releaseSource ? pc->releaseSource(pc) : URLSTREAM_ERR_UNSUPPORTED;
}

} // namespace

// Takes over mimeType, charset and, with owns set, the buffer, whether it succeeds or fails. A
// caller that freed them after an error would free them twice.
int MemLoader_openState(UrlStream *s, const uint8_t *buffer, size_t length, int owns, char16_t *mimeType,
                        char16_t *charset)
{
    MemShared *sh = (MemShared *)Pal_Mem_calloc(1, sizeof(MemShared));
    MemState *st = (MemState *)Pal_Mem_calloc(1, sizeof(MemState));
    // The mutex comes last in the chain, so it is set up only when both blocks exist and the error
    // path has none to destroy.
    if (!sh || !st || Pal_Mutex_init(s->ctx, &sh->mutex) != 0) {
        Pal_Mem_free(sh);
        Pal_Mem_free(st);
        if (owns)
            Pal_Mem_free(const_cast<uint8_t *>(buffer));
        Pal_Mem_free(mimeType);
        Pal_Mem_free(charset);
        return 1;
    }
    sh->buffer = buffer;
    sh->length = length;
    sh->size = length;
    sh->owns = owns;
    sh->mime = mimeType;
    sh->charset = charset;
    sh->refs = 1;
    st->shared = sh;
    s->state = st;
    if (mimeType)
        s->mimeType = mimeType;
    return 0;
}

// With ownsBuffer set the buffer is gone after a failure too, so the early returns free it before
// leaving.
int UrlStream_openMemory(const void *buffer, size_t length, int ownsBuffer, int mode, UrlStream **out,
                         uint32_t *flags, Engine_Context *ctx)
{
    *out = nullptr;
    // Mode 1 passes; mode 2 fails because the mask lacks that bit, and 0x10 fails because its low
    // four bits are empty.
    if ((mode & ~MEM_ALLOWED_MODES) || !(mode & 0xF)) {
        if (ownsBuffer)
            Pal_Mem_free(const_cast<void *>(buffer));
        return URLSTREAM_ERR_UNSUPPORTED;
    }
    UrlStream *s = (UrlStream *)Pal_Mem_calloc(1, sizeof(UrlStream));
    if (!s) {
        if (ownsBuffer)
            Pal_Mem_free(const_cast<void *>(buffer));
        return 1;
    }
    s->ctx = ctx;
    s->kind = URLLOADER_MEM;
    // Set only on the stream: the shared record gets no type, so a MIME query finds null until
    // memControl supplies one.
    s->mimeType = u"application/octet-stream";
    int rc = MemLoader_openState(s, (const uint8_t *)buffer, length, ownsBuffer, nullptr, nullptr);
    if (rc) {
        Pal_Mem_free(s);
        return rc;
    }
    s->flags = (uint32_t)mode | URLSTREAM_MEMORY | URLSTREAM_RANDOM_ACCESS;
    if (flags)
        *flags = s->flags;
    *out = s;
    return 0;
}

extern int FileLoader_makeDirectory(const Url *, Engine_Context *);
extern int FileLoader_open(UrlStream *, const Url *, int, uint32_t *, Engine_Context *);
extern int FileLoader_close(UrlStream *);
extern int FileLoader_read(UrlStream *, size_t, const uint8_t **, size_t *);
extern int FileLoader_consume(UrlStream *, size_t);
extern int FileLoader_mapWhole(UrlStream *, const void **, uint64_t *);
extern int FileLoader_getWriteBuffer(UrlStream *, size_t, uint8_t **, size_t *);
extern int FileLoader_commitWrite(UrlStream *, size_t);
extern int FileLoader_nextEntry(UrlStream *, const char16_t **);
extern int FileLoader_tell(UrlStream *, uint64_t *);
extern int FileLoader_seek(UrlStream *, uint64_t);
extern int FileLoader_query(UrlStream *, int, void *);
extern int FileLoader_control(UrlStream *, int, intptr_t);
extern int FileLoader_remove(Engine_Context *, const Url *);
extern int FileLoader_rename(Engine_Context *, const Url *, const Url *);
extern int FileLoader_urlQuery(Engine_Context *, const Url *, int, void *);
extern int FileLoader_copy(Engine_Context *, const Url *, const Url *);

// Entries are matched by position, so a missing operation needs its null. Mem has no open function
// because UrlStream_openMemory builds its streams, About has no seek, and of the three
// memory-backed loaders only Mem offers memControl and memClone.
const UrlLoader UrlLoader_table[4] = {
    {"About", 0, nullptr, aboutOpen, memClose, memRead, memConsume, nullptr, nullptr, nullptr, nullptr, memTell,
     nullptr, memQuery, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, {}},
    {"File", 0, FileLoader_makeDirectory, FileLoader_open, FileLoader_close, FileLoader_read, FileLoader_consume,
     FileLoader_mapWhole, FileLoader_getWriteBuffer, FileLoader_commitWrite, FileLoader_nextEntry, FileLoader_tell,
     FileLoader_seek, FileLoader_query, FileLoader_control, FileLoader_remove, FileLoader_rename, nullptr, nullptr,
     nullptr, FileLoader_urlQuery, nullptr, nullptr, nullptr, FileLoader_copy, {}},
    {"Mem", 0, nullptr, nullptr, memClose, memRead, memConsume, nullptr, nullptr, nullptr, nullptr, memTell, memSeek,
     memQuery, memControl, nullptr, nullptr, memClone, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     {}},
    {"Mime", 0, nullptr, mimeOpen, memClose, memRead, memConsume, nullptr, nullptr, nullptr, nullptr, memTell, memSeek,
     memQuery, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, mimeContainerInfo, mimeReleaseSource,
     nullptr, nullptr, {}},
};
