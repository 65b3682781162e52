// The File loader: local files read through a buffer that keeps the read position's offset within
// a 4-byte word, and written through 4-byte-aligned write buffers.
#include <cstring>

#include "localfile.h"
#include "mime.h"
#include "pal_mem.h"
#include "urlstream.h"
#include "ustring.h"

namespace {

enum { WRITE_BUFFER = 4096, READ_AHEAD = 4096 };

typedef struct FileState {
    LocalFile *file;
    uint8_t *buffer;
    size_t capacity;
    size_t end;       /* end of valid data */
    size_t position;  /* read position; in write mode the count of pending bytes */
    size_t validFrom; /* first index holding file data (compaction leaves a gap before it) */
    uint64_t size;    /* the size record */
    const char16_t *mime;
    int readAhead;
    int dirty;
    int64_t mtime;
    int kindDone;
    int kind;
} FileState;

FileState *stateOf(UrlStream *s) { return (FileState *)s->state; }
int outstanding(UrlStream *s) { return (s->flags & URLSTREAM_OUTSTANDING) != 0; }

int flushPending(FileState *st)
{
    if (!st->dirty || !st->position)
        return 0;
    int rc = LocalFile_write(st->file, st->buffer, st->position);
    st->position = 0;
    st->dirty = 0;
    return rc;
}

int mapUrl(const Url *url, char16_t **path, Engine_Context *ctx)
{
    int mask = Url_componentMask(url);
    if ((mask & (URL_SCHEME | URL_HOST | URL_PATH)) != (URL_SCHEME | URL_HOST | URL_PATH) && !url->host)
        return URLSTREAM_ERR_INCOMPLETE;
    return Url_toLocalPath(url, path, ctx);
}

void typeOf(UrlStream *s, FileState *st)
{
    if (st->kindDone)
        return;
    char16_t *path = nullptr;
    const char16_t *type = nullptr;
    Url_getComponent(s->url, URL_PATH, &path);
    st->kind = Mime_fromFileName(path, &type);
    st->mime = type;
    st->kindDone = 1;
    Pal_Mem_free(path);
}

// Moves the unread bytes to a buffer of at least need bytes (plus the word offset), keeping the
// read position's offset within its 4-byte word.
int makeRoom(FileState *st, size_t need)
{
    size_t unread = st->end - st->position;
    size_t offset = st->position & 3;
    if (!st->buffer) {
        if (!(st->buffer = (uint8_t *)Pal_Mem_malloc(need + 3)))
            return 1;
        st->capacity = need + 3;
        st->position = st->end = st->validFrom = 0;
        return 0;
    }
    if (st->capacity < need + offset) {
        uint8_t *b = (uint8_t *)Pal_Mem_malloc(need + offset);
        if (!b)
            return 1;
        memcpy(b + offset, st->buffer + st->position, unread);
        Pal_Mem_free(st->buffer);
        st->buffer = b;
        st->capacity = need + offset;
    } else if (st->capacity - st->end < need - unread) {
        memmove(st->buffer + offset, st->buffer + st->position, unread);
    } else {
        return 0;
    }
    st->position = st->validFrom = offset;
    st->end = offset + unread;
    return 0;
}

} // namespace

int FileLoader_makeDirectory(const Url *url, Engine_Context *ctx)
{
    char16_t *path = nullptr;
    int rc = mapUrl(url, &path, ctx);
    if (rc)
        return rc;
    rc = LocalFile_makeDirectories(ctx, path);
    Pal_Mem_free(path);
    return rc;
}

int FileLoader_open(UrlStream *s, const Url *url, int mode, uint32_t *flags, Engine_Context *ctx)
{
    char16_t *path = nullptr;
    int rc = mapUrl(url, &path, ctx);
    if (rc)
        return rc;
    FileState *st = (FileState *)Pal_Mem_calloc(1, sizeof(FileState));
    if (!st) {
        Pal_Mem_free(path);
        return 1;
    }
    int access = mode & 0xF;
    if (access == 3 || access == 5)
        access = URLSTREAM_READ;
    rc = LocalFile_open(ctx, &st->file, path, access);
    Pal_Mem_free(path);
    if (rc) {
        Pal_Mem_free(st);
        return rc;
    }
    st->readAhead = (mode & URLSTREAM_READ_AHEAD) != 0;
    s->state = st;
    *flags = (uint32_t)mode | (Url_isMarked(url) ? URLSTREAM_MARKED : 0);
    return 0;
}

int FileLoader_close(UrlStream *s)
{
    FileState *st = stateOf(s);
    if (!st)
        return 0;
    int rc = outstanding(s) ? URLSTREAM_ERR_OUTSTANDING : 0;
    int w = flushPending(st);
    if (!rc)
        rc = w;
    Pal_Mem_free(st->buffer);
    LocalFile_close(st->file);
    Pal_Mem_free(st);
    s->state = nullptr;
    return rc;
}

int FileLoader_read(UrlStream *s, size_t max, const uint8_t **data, size_t *length)
{
    FileState *st = stateOf(s);
    *data = nullptr;
    *length = 0;
    if (outstanding(s))
        return URLSTREAM_ERR_OUTSTANDING;
    if (st->dirty)
        return URLSTREAM_ERR_UNSUPPORTED;
    size_t avail = st->end - st->position;
    size_t want = max;
    if (st->readAhead && avail < max)
        want = avail + READ_AHEAD;
    if (avail < want) {
        int rc = makeRoom(st, want);
        if (rc)
            return rc;
        size_t got = want - (st->end - st->position);
        rc = LocalFile_read(st->file, st->buffer + st->end, &got);
        if (rc)
            return rc;
        st->end += got;
    }
    *data = st->buffer ? st->buffer + st->position : nullptr;
    *length = st->end - st->position;
    s->flags |= URLSTREAM_OUTSTANDING;
    return 0;
}

int FileLoader_consume(UrlStream *s, size_t count)
{
    FileState *st = stateOf(s);
    if (!outstanding(s))
        return URLSTREAM_ERR_NOT_OUTSTANDING;
    size_t unread = st->end - st->position;
    st->position += count < unread ? count : unread;
    s->flags &= ~URLSTREAM_OUTSTANDING;
    return 0;
}

int FileLoader_mapWhole(UrlStream *s, const void **data, uint64_t *size)
{
    return LocalFile_mapWhole(stateOf(s)->file, data, size);
}

int FileLoader_getWriteBuffer(UrlStream *s, size_t max, uint8_t **data, size_t *room)
{
    FileState *st = stateOf(s);
    if (outstanding(s))
        return URLSTREAM_ERR_OUTSTANDING;
    if (!st->dirty && st->end > st->position)
        return URLSTREAM_ERR_UNSUPPORTED;
    size_t aligned = (st->position + 3) & ~(size_t)3;
    if (st->position && st->capacity - aligned < max) {
        int rc = flushPending(st);
        if (rc)
            return rc;
        aligned = 0;
    }
    if (!st->buffer || st->capacity < WRITE_BUFFER) {
        uint8_t *b = (uint8_t *)Pal_Mem_malloc(WRITE_BUFFER);
        if (!b)
            return 1;
        if (st->position)
            memcpy(b, st->buffer, st->position);
        Pal_Mem_free(st->buffer);
        st->buffer = b;
        st->capacity = WRITE_BUFFER;
        st->end = st->validFrom = 0;
    }
    *data = st->buffer + aligned;
    *room = st->capacity - aligned;
    s->flags |= URLSTREAM_OUTSTANDING;
    return 0;
}

int FileLoader_commitWrite(UrlStream *s, size_t count)
{
    FileState *st = stateOf(s);
    if (!outstanding(s))
        return URLSTREAM_ERR_NOT_OUTSTANDING;
    size_t aligned = (st->position + 3) & ~(size_t)3;
    if (count > st->capacity - aligned)
        count = st->capacity - aligned;
    memmove(st->buffer + st->position, st->buffer + aligned, count);
    st->position += count;
    st->dirty = 1;
    s->flags &= ~URLSTREAM_OUTSTANDING;
    return 0;
}

int FileLoader_nextEntry(UrlStream *s, const char16_t **name)
{
    return LocalFile_nextEntry(stateOf(s)->file, name, s->ctx);
}

int FileLoader_tell(UrlStream *s, uint64_t *position)
{
    FileState *st = stateOf(s);
    if (outstanding(s))
        return URLSTREAM_ERR_OUTSTANDING;
    int rc = flushPending(st);
    if (rc)
        return rc;
    int64_t filePos = 0;
    LocalFile_tell(st->file, &filePos);
    *position = (uint64_t)(filePos - (int64_t)(st->end - st->position));
    return 0;
}

int FileLoader_seek(UrlStream *s, uint64_t position)
{
    FileState *st = stateOf(s);
    if (outstanding(s))
        return URLSTREAM_ERR_OUTSTANDING;
    int rc = flushPending(st);
    if (rc)
        return rc;
    int64_t filePos = 0;
    LocalFile_tell(st->file, &filePos);
    int64_t base = filePos - (int64_t)st->end; // file offset of buffer index 0
    if (st->buffer && (int64_t)position >= base + (int64_t)st->validFrom && (int64_t)position < filePos) {
        st->position = (size_t)((int64_t)position - base);
        return 0;
    }
    if (position > 0x7FFFFFFF)
        return URLSTREAM_ERR_SEEK;
    st->position = st->end = st->validFrom = 0;
    return LocalFile_seek(st->file, (int64_t)position);
}

int FileLoader_query(UrlStream *s, int code, void *out)
{
    FileState *st = stateOf(s);
    switch (code) {
    case URLSTREAM_QUERY_SIZE: {
        int rc = LocalFile_size(st->file, &st->size);
        if (rc)
            return rc;
        *(const uint64_t **)out = &st->size;
        return 0;
    }
    case URLSTREAM_QUERY_MIME:
        typeOf(s, st);
        *(const char16_t **)out = st->mime;
        return 0;
    case URLSTREAM_QUERY_CHARSET: *(const char16_t **)out = nullptr; return 0;
    case URLSTREAM_QUERY_MTIME: {
        int rc = LocalFile_modificationTime(st->file, &st->mtime);
        if (rc)
            return rc;
        *(const int64_t **)out = &st->mtime;
        return 0;
    }
    case URLSTREAM_QUERY_FREE_SPACE: return LocalFile_freeSpace(st->file, (uint64_t *)out);
    case URLSTREAM_QUERY_KIND:
        typeOf(s, st);
        *(int32_t *)out = st->kind;
        return 0;
    case URLSTREAM_QUERY_NOTHING: return 0;
    default: return URLSTREAM_ERR_QUERY;
    }
}

int FileLoader_control(UrlStream *, int, intptr_t) { return URLSTREAM_ERR_CONTROL; }

namespace {

int withPath(Engine_Context *ctx, const Url *url, char16_t **path) { return mapUrl(url, path, ctx); }

} // namespace

int FileLoader_remove(Engine_Context *ctx, const Url *url)
{
    char16_t *path = nullptr;
    int rc = withPath(ctx, url, &path);
    if (!rc)
        rc = LocalFile_remove(ctx, path);
    Pal_Mem_free(path);
    return rc;
}

int FileLoader_rename(Engine_Context *ctx, const Url *from, const Url *to)
{
    char16_t *a = nullptr, *b = nullptr;
    int rc = withPath(ctx, from, &a);
    if (!rc)
        rc = withPath(ctx, to, &b);
    if (!rc)
        rc = LocalFile_rename(ctx, a, b);
    Pal_Mem_free(a);
    Pal_Mem_free(b);
    return rc;
}

int FileLoader_copy(Engine_Context *ctx, const Url *from, const Url *to)
{
    char16_t *a = nullptr, *b = nullptr;
    int rc = withPath(ctx, from, &a);
    if (!rc)
        rc = withPath(ctx, to, &b);
    if (!rc)
        rc = LocalFile_copy(ctx, a, b);
    Pal_Mem_free(a);
    Pal_Mem_free(b);
    return rc;
}

int FileLoader_urlQuery(Engine_Context *ctx, const Url *url, int, void *)
{
    char16_t *path = nullptr;
    int rc = withPath(ctx, url, &path);
    Pal_Mem_free(path);
    return rc ? rc : URLSTREAM_ERR_QUERY;
}
