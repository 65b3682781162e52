/*
 * Gives one set of read, write, seek and size calls over either a stdio file or memory, choosing
 * the path by the stream's kind. Memory is a caller's fixed buffer or a list of chunks that writes
 * extend; handle, size and pos then describe only the current chunk and have to change together.
 * Read and Write step across chunk boundaries, while GetSize, Tell and Seek walk the list to
 * translate between the local position and an offset in the whole stream. Around this sit
 * path-based file helpers, a path splitter and conversions between bytes, 16-bit units and UTF-8;
 * the wide-path calls narrow their argument and pass it on.
 */
#include "imgstream.h"

#include <stdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <string.h>

/* A growing memory stream keeps its bytes in a list of chunks; sizes are capacities, so the
 * stream's size is the sum of them and writers take the written length from the position. */
struct ImgStreamChunk {
    int32_t size;
    ImgStreamChunk *next;
    // Start of a trailing array: chunk_new allocates size more bytes behind the struct, so indexes
    // up to size - 1 are usable despite the declared bound.
    uint8_t data[1];
};

// Exists only for growing streams; a null chunks pointer in an ImgStream marks a fixed buffer that
// cannot grow.
struct ImgStreamChunkList {
    ImgStreamChunk *first;
    ImgStreamChunk *current;
};

// Zeroed memory matters twice: next must start null to end the list, and a reader can reach
// capacity that no write has filled.
static ImgStreamChunk *chunk_new(int32_t size)
{
    ImgStreamChunk *c = (ImgStreamChunk *)calloc(1, sizeof(ImgStreamChunk) + (size_t)size);
    if (c)
        c->size = size;
    return c;
}

// Modes 1 to 6 pick from the table and any other value opens for reading: 2 gives "wb", while 0
// and 7 both give "rb".
ImgStream *ImgStream_Open(const char *path, uint16_t mode)
{
    static const char *const modes[] = {"rb", "wb", "ab", "rb+", "wb+", "ab+"};
    if (!path)
        return NULL;
    const char *m = (mode >= 1 && mode <= 6) ? modes[mode - 1] : "rb";
    // Allocated before fopen, so running out of memory cannot leave a file created or truncated by
    // a "wb" mode.
    ImgStream *s = (ImgStream *)calloc(1, sizeof(ImgStream));
    if (!s)
        return NULL;
    FILE *f = fopen(path, m);
    if (!f) {
        free(s);
        return NULL;
    }
    s->handle = f;
    s->kind = IMG_STREAM_FILE;
    return s;
}

ImgStream *ImgStream_CreateExclusive(const char *path)
{
    if (!path)
        return NULL;
    // O_CREAT with O_EXCL makes the existence test and the creation one atomic step. O_CLOEXEC
    // keeps the descriptor out of programs started by exec.
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return NULL;
    FILE *f = fdopen(fd, "wb+");
    ImgStream *s = f ? (ImgStream *)calloc(1, sizeof(ImgStream)) : NULL;
    // fclose also closes fd, so close is needed only when fdopen failed. The unlink removes the
    // file made just above, leaving the name free for another try.
    if (!s) {
        if (f)
            fclose(f);
        else
            close(fd);
        unlink(path);
        return NULL;
    }
    s->handle = f;
    s->kind = IMG_STREAM_FILE;
    return s;
}

int ImgStream_Sync(ImgStream *s)
{
    if (!s || s->kind != IMG_STREAM_FILE)
        return 0;
    FILE *f = (FILE *)s->handle;
    // The order matters: fsync covers only what the kernel already holds, so stdio's buffer must
    // be flushed first.
    return fflush(f) == 0 && fsync(fileno(f)) == 0;
}

// The path must fit in 255 characters and use code units up to 0xFF, because ImgStr_FromWide keeps
// the low byte and stops at the buffer's end.
ImgStream *ImgStream_OpenWide(const uint16_t *path, uint16_t mode)
{
    char narrow[256];
    if (!path)
        return NULL;
    ImgStr_FromWide(path, narrow, sizeof narrow);
    return ImgStream_Open(narrow, mode);
}

// A given buffer is used in place and stays the caller's to free. With a null buffer the stream
// grows: size only sets the first chunk, capped at 16384, so asking for 40000 starts with 16384
// and lets writes add the rest.
ImgStream *ImgStream_OpenMemory(void *buffer, int32_t size)
{
    ImgStream *s = (ImgStream *)calloc(1, sizeof(ImgStream));
    if (!s)
        return NULL;
    s->kind = IMG_STREAM_MEMORY;
    if (buffer) {
        s->handle = buffer;
        s->size = size < 0 ? 0 : size;
        return s;
    }
    int32_t first = size < 0 ? 0 : (size > IMG_STREAM_CHUNK ? IMG_STREAM_CHUNK : size);
    s->chunks = (ImgStreamChunkList *)calloc(1, sizeof(ImgStreamChunkList));
    ImgStreamChunk *c = chunk_new(first);
    // Both allocations are tested together; free accepts null, so one path cleans up whichever of
    // them succeeded.
    if (!s->chunks || !c) {
        free(c);
        free(s->chunks);
        free(s);
        return NULL;
    }
    s->chunks->first = s->chunks->current = c;
    s->handle = c->data;
    s->size = c->size;
    return s;
}

// Returns 1 on success. The stream is freed even when fclose fails, so the pointer must not be
// used again after a 0 from a file stream.
int ImgStream_Close(ImgStream *s)
{
    if (!s)
        return 0;
    if (s->kind == IMG_STREAM_FILE) {
        // fclose writes out buffered data, so a full disk may show up only here; ImgFile_Copy
        // depends on this result.
        int ok = fclose((FILE *)s->handle) == 0;
        free(s);
        return ok;
    }
    if (s->kind == IMG_STREAM_MEMORY) {
        if (s->chunks) {
            ImgStreamChunk *c = s->chunks->first;
            while (c) {
                ImgStreamChunk *n = c->next;
                free(c);
                c = n;
            }
            free(s->chunks);
        }
        free(s);
        return 1;
    }
    return 0;
}

// Read and Write compute the room left from size and pos and the address from handle, so a chunk
// switch that missed one of them would copy from or to the wrong place.
static void mem_setCurrent(ImgStream *s, ImgStreamChunk *c, int32_t pos)
{
    s->chunks->current = c;
    s->handle = c->data;
    s->size = c->size;
    s->pos = pos;
}

int32_t ImgStream_GetSize(ImgStream *s)
{
    if (!s)
        return 0;
    if (s->kind == IMG_STREAM_FILE) {
        FILE *f = (FILE *)s->handle;
        // The size is found by seeking to the end, so the old position is saved and restored. A
        // failure gives 0, the same as an empty file.
        long here = ftell(f);
        if (here < 0 || fseek(f, 0, SEEK_END) != 0)
            return 0;
        long end = ftell(f);
        fseek(f, here, SEEK_SET);
        return end < 0 ? 0 : (int32_t)end;
    }
    if (s->kind == IMG_STREAM_MEMORY) {
        if (!s->chunks)
            return s->size;
        // Adds capacities, not written bytes: a stream opened with size 0 reports 16384 after a
        // 10-byte write.
        int32_t total = 0;
        for (ImgStreamChunk *c = s->chunks->first; c; c = c->next)
            total += c->size;
        return total;
    }
    return 0;
}

// Returns the bytes copied, which is short at the end of the data. A growing stream ends at its
// last chunk's capacity, so the caller must know how much was written.
int32_t ImgStream_Read(ImgStream *s, void *buffer, int32_t count)
{
    if (!s || !buffer || count <= 0)
        return 0;
    if (s->kind == IMG_STREAM_FILE)
        return (int32_t)fread(buffer, 1, (size_t)count, (FILE *)s->handle);
    if (s->kind != IMG_STREAM_MEMORY)
        return 0;
    uint8_t *out = (uint8_t *)buffer;
    int32_t done = 0;
    while (count > 0) {
        // With 6 bytes left in the chunk and 10 asked for, this pass copies 6 and the next chunk
        // supplies 4.
        int32_t left = s->size - s->pos;
        if (left > 0) {
            int32_t n = left < count ? left : count;
            memcpy(out + done, (uint8_t *)s->handle + s->pos, (size_t)n);
            s->pos += n;
            done += n;
            count -= n;
            continue;
        }
        // Without a next chunk the position stays at the end of the last one, where a later write
        // can carry on.
        if (!s->chunks || !s->chunks->current->next)
            break;
        mem_setCurrent(s, s->chunks->current->next, 0);
    }
    return done;
}

// Overwrites from the current position and grows only past the last chunk. A fixed buffer stops at
// its end with a short count, as does a failed chunk allocation.
int32_t ImgStream_Write(ImgStream *s, const void *buffer, int32_t count)
{
    if (!s || !buffer || count <= 0)
        return 0;
    if (s->kind == IMG_STREAM_FILE)
        return (int32_t)fwrite(buffer, 1, (size_t)count, (FILE *)s->handle);
    if (s->kind != IMG_STREAM_MEMORY)
        return 0;
    const uint8_t *in = (const uint8_t *)buffer;
    int32_t done = 0;
    while (count > 0) {
        int32_t left = s->size - s->pos;
        if (left > 0) {
            int32_t n = left < count ? left : count;
            memcpy((uint8_t *)s->handle + s->pos, in + done, (size_t)n);
            s->pos += n;
            done += n;
            count -= n;
            continue;
        }
        if (!s->chunks)
            break;
        // After a seek backwards the following chunks already exist and are reused; allocating
        // here regardless would cut them off the list.
        ImgStreamChunk *next = s->chunks->current->next;
        if (!next) {
            next = chunk_new(IMG_STREAM_CHUNK);
            if (!next)
                break;
            s->chunks->current->next = next;
        }
        mem_setCurrent(s, next, 0);
    }
    return done;
}

int ImgStream_Flush(ImgStream *s)
{
    if (!s)
        return 0;
    if (s->kind == IMG_STREAM_FILE)
        return fflush((FILE *)s->handle) == 0;
    return s->kind == IMG_STREAM_MEMORY;
}

// Adds the chunks before the current one: with two chunks of 16384 and pos 100 in the second, the
// result is 16484.
int32_t ImgStream_Tell(ImgStream *s)
{
    if (!s)
        return 0;
    if (s->kind == IMG_STREAM_FILE) {
        long p = ftell((FILE *)s->handle);
        return p < 0 ? 0 : (int32_t)p;
    }
    if (s->kind != IMG_STREAM_MEMORY)
        return 0;
    if (!s->chunks)
        return s->pos;
    int32_t before = 0;
    for (ImgStreamChunk *c = s->chunks->first; c && c != s->chunks->current; c = c->next)
        before += c->size;
    return before + s->pos;
}

// Origin is 0 for start, 1 for end and 2 for current, which is not stdio's numbering. Success is
// 0; a failed fseek gives -1 and an unknown origin on a memory stream gives 1.
int ImgStream_Seek(ImgStream *s, int origin, int32_t offset)
{
    if (!s)
        return 0;
    if (s->kind == IMG_STREAM_FILE) {
        int whence = origin == 1 ? SEEK_END : origin == 2 ? SEEK_CUR : SEEK_SET;
        return fseek((FILE *)s->handle, offset, whence) == 0 ? 0 : -1;
    }
    if (s->kind != IMG_STREAM_MEMORY)
        return 0;
    // 64 bits keep size + offset from overflowing before the clamp below. That clamp means a seek
    // never grows a memory stream.
    int64_t size = ImgStream_GetSize(s), target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = size + offset; break;
    case 2: target = (int64_t)ImgStream_Tell(s) + offset; break;
    default: return 1;
    }
    if (target < 0)
        target = 0;
    if (target > size)
        target = size;
    if (!s->chunks) {
        s->pos = (int32_t)target;
        return 0;
    }
    /* A target on a chunk boundary stays at the end of the earlier chunk. */
    ImgStreamChunk *c = s->chunks->first;
    // With two chunks of 16384, target 16384 stays in the first at its end, and 16385 becomes
    // position 1 in the second.
    while (c->next && c->size < target) {
        target -= c->size;
        c = c->next;
    }
    mem_setCurrent(s, c, (int32_t)target);
    return 0;
}

int32_t ImgStream_Copy(ImgStream *src, ImgStream *dst, int32_t count)
{
    enum { COPY_BUF = 4096 };
    uint8_t *buf = (uint8_t *)malloc(COPY_BUF);
    if (!buf)
        return 0;
    int32_t total = 0, ask = COPY_BUF;
    while (total < count) {
        int32_t want = count - total;
        if (want > ask)
            want = ask;
        int32_t got = ImgStream_Read(src, buf, want);
        if (got <= 0)
            break;
        int32_t put = ImgStream_Write(dst, buf, got);
        // Counts what reached dst; after a short write the source has already moved past the bytes
        // that were not stored.
        total += put;
        if (put < got || put == 0)
            break;
        ask = got;
    }
    free(buf);
    return total;
}

// Tests by opening for reading, so a file the process may not read counts as absent.
int ImgFile_Exists(const char *path)
{
    if (!path)
        return 0;
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    fclose(f);
    return 1;
}

int ImgFile_ExistsWide(const uint16_t *path)
{
    char narrow[256];
    if (!path)
        return 0;
    ImgStr_FromWide(path, narrow, sizeof narrow);
    return ImgFile_Exists(narrow);
}

int ImgFile_Copy(const char *dstPath, const char *srcPath)
{
    // The source is opened first, so a missing source does not create or truncate the destination.
    ImgStream *in = ImgStream_Open(srcPath, 1);
    if (!in)
        return 0;
    ImgStream *out = ImgStream_Open(dstPath, 2);
    if (!out) {
        ImgStream_Close(in);
        return 0;
    }
    uint8_t buf[1024];
    int ok = 1;
    for (;;) {
        int32_t got = ImgStream_Read(in, buf, sizeof buf);
        if (got == 0)
            break;
        if (ImgStream_Write(out, buf, got) < got) {
            ok = 0;
            break;
        }
    }
    ImgStream_Close(in);
    /* A copy whose last bytes could not reach the disk is not a copy. */
    if (!ImgStream_Close(out))
        ok = 0;
    return ok;
}

int ImgFile_Rename(const char *oldPath, const char *newPath)
{
    return oldPath && newPath && rename(oldPath, newPath) == 0;
}

// Takes the destination first, the same order as ImgFile_Copy.
int ImgFile_RenameSwapped(const char *newPath, const char *oldPath)
{
    return ImgFile_Rename(oldPath, newPath);
}

int ImgFile_Remove(const char *path)
{
    return path && remove(path) == 0;
}

// Returns a pointer into path at the last dot, or null if a slash comes first: "a.tar.gz" gives
// ".gz", "dir.d/file" gives null.
const char *ImgPath_FindExtension(const char *path)
{
    if (!path)
        return NULL;
    for (const char *p = path + strlen(path); p > path;) {
        --p;
        if (*p == '/')
            return NULL;
        if (*p == '.')
            return p;
    }
    return NULL;
}

// Splits "/a/b.jpg" into "/a/", "b" and ".jpg". Each output may be null, otherwise it should hold
// 256 bytes. Returns 2 for an empty path or one of 256 characters or more, and 4 when out of
// memory.
int ImgPath_Split(int unused, const char *path, char *dir, char *name, char *ext)
{
    (void)unused;
    if (dir) *dir = 0;
    if (name) *name = 0;
    if (ext) *ext = 0;
    if (!path || !*path)
        return 2;
    size_t len = strlen(path);
    if (len >= 256)
        return 2;
    char *buf = (char *)malloc(256);
    if (!buf)
        return 4;
    memcpy(buf, path, len + 1);
    int extDone = 0, slash = 0;
    for (size_t i = len; i > 0; --i) {
        char *p = buf + i - 1;
        // Only the last dot starts the extension. The cut made here ends the name that is copied
        // once the slash is found.
        if (*p == '.' && !extDone) {
            extDone = 1;
            if (ext) strcpy(ext, p);
            *p = 0;
        } else if (*p == '/') {
            extDone = 1;
            // The name must be copied before p[1] is cleared, since that cut leaves only the
            // directory with its slash in buf.
            if (name && p[1]) strcpy(name, p + 1);
            p[1] = 0;
            if (dir) strcpy(dir, buf);
            slash = 1;
            break;
        }
    }
    if (!slash && name && !*name)
        strcpy(name, buf);
    free(buf);
    return 0;
}

int ImgStr_ToWide(const char *src, uint16_t *dst, int32_t size)
{
    if (!src || !dst || size <= 0)
        return 0;
    int32_t n = 0;
    while (src[n] && n < size - 1) {
        // The cast stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
        dst[n] = (uint8_t)src[n];
        ++n;
    }
    dst[n] = 0;
    // The count includes the terminator: "abcdef" with size 4 stores "abc" and returns 4.
    return n + 1;
}

int ImgStr_FromWide(const uint16_t *src, char *dst, int32_t size)
{
    if (!src || !dst || size <= 0)
        return 0;
    int32_t n = 0;
    while (src[n] && n < size - 1) {
        dst[n] = (char)(src[n] & 0xFF);
        ++n;
    }
    dst[n] = 0;
    return n + 1;
}

// Encodes each unit by itself, without joining surrogate pairs: 0xE9 becomes C3 A9. Returns the
// length without the terminator, or 0 when the result does not fit, in which case dst may be left
// unterminated.
int ImgStr_WideToUtf8(const uint16_t *src, char *dst, int32_t size)
{
    if (!src || !dst)
        return 0;
    int32_t n = 0;
    for (; *src; ++src) {
        unsigned u = *src;
        int need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // Using >= keeps one byte free for the terminator.
        if (n + need >= size)
            return 0;
        if (need == 1) {
            dst[n++] = (char)u;
        } else if (need == 2) {
            dst[n++] = (char)(0xC0 | (u >> 6));
            dst[n++] = (char)(0x80 | (u & 0x3F));
        } else {
            dst[n++] = (char)(0xE0 | (u >> 12));
            dst[n++] = (char)(0x80 | ((u >> 6) & 0x3F));
            dst[n++] = (char)(0x80 | (u & 0x3F));
        }
    }
    if (n >= size)
        return 0;
    dst[n] = 0;
    return n;
}

// Returns the unit count without the terminator, 0 when dst is too small and -1 for a lead byte
// outside the one- to three-byte forms. Four-byte sequences are refused because their values do
// not fit one unit.
int ImgStr_Utf8ToWide(const char *src, uint16_t *dst, int32_t count)
{
    if (!src || !dst)
        return 0;
    const uint8_t *p = (const uint8_t *)src;
    int32_t n = 0;
    while (*p) {
        unsigned lead = *p, v;
        int more;
        if (lead < 0x80) { v = lead & 0x7F; more = 0; }
        else if ((lead & 0xE0) == 0xC0) { v = lead & 0x1F; more = 1; }
        else if ((lead & 0xF0) == 0xE0) { v = lead & 0x0F; more = 2; }
        else return -1;
        ++p;
        for (int i = 0; i < more; ++i) {
            if (!*p)
                return -1;  /* a sequence cut by the terminator would read past it */
            // Each following byte adds six bits: C3 A9 starts with v = 3 and ends as 0xE9.
            v = (v << 6) | (*p++ & 0x3F);
        }
        if (n + 1 >= count)
            return 0;
        dst[n++] = (uint16_t)v;
    }
    if (n >= count)
        return 0;
    dst[n] = 0;
    return n;
}

// Changes ASCII letters only and in place, so the length stays the same and bytes of other
// characters are untouched. Returns 2 for null.
static int str_case(char *t, int up)
{
    if (!t)
        return 2;
    for (; *t; ++t) {
        if (up && *t >= 'a' && *t <= 'z') *t = (char)(*t - 32);
        if (!up && *t >= 'A' && *t <= 'Z') *t = (char)(*t + 32);
    }
    return 0;
}

static int wide_case(uint16_t *t, int up)
{
    if (!t)
        return 2;
    for (; *t; ++t) {
        if (up && *t >= 'a' && *t <= 'z') *t = (uint16_t)(*t - 32);
        if (!up && *t >= 'A' && *t <= 'Z') *t = (uint16_t)(*t + 32);
    }
    return 0;
}

int ImgStr_ToLower(char *text) { return str_case(text, 0); }
int ImgStr_ToUpper(char *text) { return str_case(text, 1); }
int ImgStr_ToLowerWide(uint16_t *text) { return wide_case(text, 0); }
int ImgStr_ToUpperWide(uint16_t *text) { return wide_case(text, 1); }
