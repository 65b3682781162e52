// Local files: the folder of each "file" URL host, and the system calls of the File loader.
#include "localfile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "charset.h"
#include "config.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "ustring.h"
#include "urlstream.h"

namespace {

enum { MAX_TRANSFER = 0x7FFFFFFF, COPY_BLOCK = 4096, TEMP_TRIES = 255 };

// Lets a stop request (SIGUSR1) interrupt the blocking call, then restores the thread's mask.
struct StopWindow {
    sigset_t old;
    StopWindow()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        pthread_sigmask(SIG_UNBLOCK, &set, &old);
    }
    ~StopWindow() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

char *toUtf8(const char16_t *path)
{
    char *out = nullptr;
    if (!path || Charset_fromUtf16(path, &out, CHARSET_UTF8, nullptr) != 0)
        return nullptr;
    return out;
}

// Lexically canonical form of a decoded URL path: "." segments and repeated separators go; a ".."
// segment or a NUL character refuses the path, so the result cannot leave its root.
char16_t *confinePath(const char16_t *path, size_t length)
{
    char16_t *out = (char16_t *)Pal_Mem_malloc((length + 2) * sizeof(char16_t));
    if (!out)
        return nullptr;
    size_t w = 0, i = 0;
    while (i < length) {
        while (i < length && (path[i] == '/' || path[i] == '\\'))
            i++;
        size_t start = i;
        while (i < length && path[i] != '/' && path[i] != '\\')
            i++;
        size_t n = i - start;
        if (n == 0 || (n == 1 && path[start] == '.'))
            continue;
        if (n == 2 && path[start] == '.' && path[start + 1] == '.') {
            Pal_Mem_free(out);
            return (char16_t *)-1;
        }
        out[w++] = '/';
        memcpy(out + w, path + start, n * sizeof(char16_t));
        w += n;
    }
    if (w == 0 || (length && (path[length - 1] == '/' || path[length - 1] == '\\')))
        out[w++] = '/';
    out[w] = 0;
    return out;
}

const char *prefixVariable(const char16_t *host, int *rc)
{
    *rc = 0;
    if (!host) {
        *rc = LOCALFILE_ERR_INCOMPLETE;
        return nullptr;
    }
    if (!host[0] || !Ustring_strcmpAscii(host, "localhost"))
        return "HOLLO_DIRECTORY";
    if (!Ustring_strcmpAscii(host, "resource"))
        return "HOLLO_DIRECTORY_RO";
    if (!Ustring_strcmpAscii(host, "home"))
        return "HOLLO_FSROOT";
    if (!Ustring_strcmpAscii(host, "root"))
        return "";
    *rc = LOCALFILE_ERR_BAD_HOST;
    return nullptr;
}

LocalFile *newHandle()
{
    LocalFile *f = (LocalFile *)Pal_Mem_calloc(1, sizeof(LocalFile));
    if (f)
        f->fd = -1;
    return f;
}

int transferAll(int fd, uint8_t *buf, size_t want, size_t *done, int writing)
{
    *done = 0;
    while (*done < want) {
        int stop = Pal_Thread_isStopRequested();
        if (stop)
            return stop;
        size_t chunk = want - *done;
        if (chunk > MAX_TRANSFER)
            chunk = MAX_TRANSFER;
        ssize_t n;
        {
            StopWindow w;
            n = writing ? ::write(fd, buf + *done, chunk) : ::read(fd, buf + *done, chunk);
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return writing ? LOCALFILE_ERR_WRITE : LOCALFILE_ERR_READ;
        }
        if (n == 0)
            break;
        *done += (size_t)n;
    }
    return 0;
}

} // namespace

int Pal_strnicmpLower(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        int ca = Pal_toLower((unsigned char)a[i]), cb = Pal_toLower((unsigned char)b[i]);
        if (ca != cb)
            return ca - cb;
        if (!a[i])
            break;
    }
    return 0;
}

int Url_joinLocalPath(const Url *url, const char *prefix, char16_t **out, Engine_Context *ctx)
{
    *out = nullptr;
    char16_t *decoded = nullptr;
    if (!Url_getComponent(url, URL_PATH, &decoded))
        return 1;
    if (!decoded && !(decoded = Ustring_fromAscii("")))
        return 1;
    if (url->scheme != URL_SCHEME_FILE)
        Ustring_unescapePercent(decoded);
    // "%00" is left undecoded by the percent decoder; a literal NUL cannot reach the file system
    // because the path is NUL-terminated, but a decoded one would cut it short, so refuse both.
    size_t len = Ustring_strlen(decoded);
    if (Ustring_strstrAscii(decoded, "%00")) {
        Pal_Mem_free(decoded);
        return LOCALFILE_ERR_OPEN;
    }
    char16_t *confined = confinePath(decoded, len);
    Pal_Mem_free(decoded);
    if (confined == (char16_t *)-1)
        return LOCALFILE_ERR_OPEN;
    if (!confined)
        return 1;
    char16_t *root = nullptr;
    int rc = Charset_cstrToUtf16(prefix ? prefix : "", &root, CHARSET_LATIN1, ctx);
    if (rc) {
        Pal_Mem_free(confined);
        return rc;
    }
    size_t rootLen = Ustring_strlen(root);
    while (rootLen > 0 && root[rootLen - 1] == '/')
        root[--rootLen] = 0;
    char16_t *joined = Ustring_append(root, confined);
    Pal_Mem_free(confined);
    if (!joined) {
        Pal_Mem_free(root);
        return 1;
    }
    *out = joined;
    return 0;
}

int Url_toLocalPath(const Url *url, char16_t **out, Engine_Context *ctx)
{
    *out = nullptr;
    int rc;
    const char *var = prefixVariable(url->host, &rc);
    if (rc)
        return rc;
    const char *prefix = var[0] ? Pal_getDirectoryEnv(var) : "";
    return Url_joinLocalPath(url, prefix ? prefix : "", out, ctx);
}

int LocalFile_open(Engine_Context *, LocalFile **out, const char16_t *path, int mode)
{
    *out = nullptr;
    char *p = toUtf8(path);
    if (!p)
        return 1;
    int access = mode & 0xF;
    struct stat st;
    if (stat(p, &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            Pal_Mem_free(p);
            return LOCALFILE_ERR_OPEN;
        }
    } else if (access != LOCALFILE_APPEND && access != LOCALFILE_CREATE) {
        Pal_Mem_free(p);
        return LOCALFILE_ERR_OPEN;
    }
    LocalFile *f = newHandle();
    if (!f) {
        Pal_Mem_free(p);
        return 1;
    }
    mode_t perms = (mode & LOCALFILE_PRIVATE) ? 0600 : 0644;
    int flags = O_RDONLY;
    if (access == LOCALFILE_APPEND)
        flags = O_WRONLY | O_CREAT;
    else if (access == LOCALFILE_CREATE)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    int rc = 0;
    f->fd = open(p, flags | O_CLOEXEC, perms);
    if (f->fd < 0) {
        rc = LOCALFILE_ERR_OPEN;
    } else if (fstat(f->fd, &st) != 0) {
        rc = LOCALFILE_ERR_OPEN_STAT;
    } else if (access == LOCALFILE_DIRECTORY) {
        if (!S_ISDIR(st.st_mode)) {
            rc = LOCALFILE_ERR_NOT_DIR;
        } else {
            close(f->fd);
            f->fd = -1;
            if (!(f->dir = opendir(p)))
                rc = LOCALFILE_ERR_OPEN;
        }
    } else if (S_ISDIR(st.st_mode)) {
        rc = LOCALFILE_ERR_IS_DIR;
    } else if (access == LOCALFILE_APPEND) {
        off_t end = lseek(f->fd, 0, SEEK_END);
        if (end < 0)
            rc = LOCALFILE_ERR_OPEN;
        else
            f->position = end;
    }
    Pal_Mem_free(p);
    if (rc) {
        LocalFile_close(f);
        return rc;
    }
    *out = f;
    return 0;
}

int LocalFile_close(LocalFile *f)
{
    if (!f)
        return 0;
    if (f->fd >= 0)
        close(f->fd);
    if (f->dir)
        closedir((DIR *)f->dir);
    if (f->map)
        munmap(f->map, f->mapLength);
    Pal_Mem_free(f->entryName);
    Pal_Mem_free(f);
    return 0;
}

int LocalFile_read(LocalFile *f, void *buffer, size_t *length)
{
    size_t done = 0;
    int rc = transferAll(f->fd, (uint8_t *)buffer, *length, &done, 0);
    f->position += done;
    *length = rc ? 0 : done;
    return rc;
}

int LocalFile_write(LocalFile *f, const void *data, size_t length)
{
    size_t done = 0;
    int rc = transferAll(f->fd, (uint8_t *)const_cast<void *>(data), length, &done, 1);
    f->position += done;
    if (!rc && done < length)
        rc = LOCALFILE_ERR_WRITE;
    return rc;
}

int LocalFile_mapWhole(LocalFile *f, const void **address, uint64_t *length)
{
    if (!f->map) {
        struct stat st;
        if (fstat(f->fd, &st) != 0)
            return LOCALFILE_ERR_STAT;
        if (st.st_size == 0) {
            *address = nullptr;
            *length = 0;
            return 0;
        }
        void *m = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_SHARED, f->fd, 0);
        if (m == MAP_FAILED)
            return LOCALFILE_ERR_MAP;
        f->map = m;
        f->mapLength = (size_t)st.st_size;
    }
    *address = f->map;
    *length = f->mapLength;
    return 0;
}

int LocalFile_unmap(LocalFile *f)
{
    if (!f->map)
        return 0;
    int rc = munmap(f->map, f->mapLength) == 0 ? 0 : LOCALFILE_ERR_UNMAP;
    f->map = nullptr;
    f->mapLength = 0;
    return rc;
}

int LocalFile_nextEntry(LocalFile *f, const char16_t **name, Engine_Context *ctx)
{
    *name = nullptr;
    Pal_Mem_free(f->entryName);
    f->entryName = nullptr;
    if (!f->dir)
        return 0;
    for (;;) {
        struct dirent *e = readdir((DIR *)f->dir);
        if (!e)
            return 0;
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        int rc = Charset_cstrToUtf16(e->d_name, &f->entryName, CHARSET_UTF8, ctx);
        if (rc)
            return rc;
        *name = f->entryName;
        return 0;
    }
}

int LocalFile_tell(LocalFile *f, int64_t *position)
{
    *position = f->position;
    return 0;
}

int LocalFile_seek(LocalFile *f, int64_t position)
{
    int32_t low = (int32_t)(uint32_t)position;
    if ((position >> 32) != (low < 0 ? -1 : 0) || low < 0)
        return LOCALFILE_ERR_SEEK;
    if (lseek(f->fd, (off_t)low, SEEK_SET) < 0)
        return LOCALFILE_ERR_SEEK;
    f->position = low;
    return 0;
}

int LocalFile_size(LocalFile *f, uint64_t *size)
{
    struct stat st;
    if (fstat(f->fd, &st) != 0)
        return LOCALFILE_ERR_STAT;
    *size = (uint64_t)st.st_size;
    return 0;
}

int LocalFile_modificationTime(LocalFile *f, int64_t *seconds)
{
    struct stat st;
    int fd = f->dir ? dirfd((DIR *)f->dir) : f->fd;
    if (fstat(fd, &st) != 0) {
        *seconds = 0;
        return LOCALFILE_ERR_OPEN_STAT;
    }
    *seconds = (int64_t)st.st_mtime;
    return 0;
}

int LocalFile_freeSpace(LocalFile *f, uint64_t *bytes)
{
    struct statvfs vs;
    int fd = f->dir ? dirfd((DIR *)f->dir) : f->fd;
    if (fstatvfs(fd, &vs) != 0)
        return LOCALFILE_ERR_FREE_SPACE;
    *bytes = (uint64_t)vs.f_bavail * (uint64_t)vs.f_bsize;
    return 0;
}

int LocalFile_makeDirectories(Engine_Context *, const char16_t *path)
{
    // Directory names take the same encoding as file names, so a folder made here is the one a
    // later open finds.
    char *p = toUtf8(path);
    if (!p)
        return 1;
    int rc = 0;
    for (size_t i = 1; p[i]; i++) {
        if (p[i] != '/' && p[i] != '\\')
            continue;
        char keep = p[i];
        p[i] = 0;
        if (mkdir(p, 0700) != 0) {
            struct stat st;
            if (stat(p, &st) != 0 || !S_ISDIR(st.st_mode))
                rc = LOCALFILE_ERR_NOT_DIR;
        }
        p[i] = keep;
        if (rc)
            break;
    }
    Pal_Mem_free(p);
    return rc;
}

int LocalFile_remove(Engine_Context *, const char16_t *path)
{
    char *p = toUtf8(path);
    if (!p)
        return 1;
    int rc = unlink(p) == 0 ? 0 : LOCALFILE_ERR_REMOVE;
    Pal_Mem_free(p);
    return rc;
}

int LocalFile_rename(Engine_Context *, const char16_t *from, const char16_t *to)
{
    char *a = toUtf8(from), *b = toUtf8(to);
    int rc = 1;
    if (a && b) {
        rc = 0;
        if (::rename(a, b) != 0) {
            fprintf(stderr, "Error renaming %s to %s: %s\n", a, b, strerror(errno));
            rc = LOCALFILE_ERR_RENAME;
        }
    }
    Pal_Mem_free(a);
    Pal_Mem_free(b);
    return rc;
}

int LocalFile_copy(Engine_Context *, const char16_t *from, const char16_t *to)
{
    char *a = toUtf8(from), *b = toUtf8(to);
    if (!a || !b) {
        Pal_Mem_free(a);
        Pal_Mem_free(b);
        return 1;
    }
    int in = open(a, O_RDONLY | O_CLOEXEC);
    int out = in < 0 ? -1 : open(b, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Pal_Mem_free(a);
    Pal_Mem_free(b);
    int rc = (in < 0 || out < 0) ? LOCALFILE_ERR_COPY : 0;
    uint8_t block[COPY_BLOCK];
    while (!rc) {
        if ((rc = Pal_Thread_isStopRequested()) != 0)
            break;
        size_t got = 0;
        if (transferAll(in, block, sizeof block, &got, 0)) {
            rc = LOCALFILE_ERR_COPY;
            break;
        }
        if (got == 0)
            break;
        size_t put = 0;
        if (transferAll(out, block, got, &put, 1) || put != got)
            rc = LOCALFILE_ERR_COPY;
        if (got < sizeof block)
            break;
    }
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return rc;
}

int UrlLayer_createTempFile(Engine_Context *ctx, const char16_t *directory, const char16_t *prefix, Url **out)
{
    *out = nullptr;
    char *dir = toUtf8(directory);
    char *pre = prefix ? toUtf8(prefix) : Pal_strdup("");
    if (!dir || !pre) {
        Pal_Mem_free(dir);
        Pal_Mem_free(pre);
        return 1;
    }
    UrlLayer_lock(ctx);
    int rc = LOCALFILE_ERR_OPEN;
    for (int attempt = 0; attempt < TEMP_TRIES; attempt++) {
        // Names come from the kernel's random source and the file is created exclusively, so no
        // other process can guess the name or plant a file under it first.
        uint32_t r = 0;
        if (getrandom(&r, sizeof r, 0) != sizeof r)
            break;
        char name[4096];
        int n = snprintf(name, sizeof name, "%s/%s%x", dir, pre, r);
        if (n < 0 || (size_t)n >= sizeof name)
            break;
        Url *url = nullptr;
        char16_t *local = nullptr;
        if ((rc = Url_fromFilePath(name, &url, 1)) != 0 || (rc = Url_toLocalPath(url, &local, ctx)) != 0) {
            Url_destroy(url);
            break;
        }
        char *path = toUtf8(local);
        Pal_Mem_free(local);
        int fd = path ? open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
        int err = errno;
        Pal_Mem_free(path);
        if (fd >= 0) {
            close(fd);
            *out = url;
            rc = 0;
            break;
        }
        Url_destroy(url);
        rc = LOCALFILE_ERR_OPEN;
        if (err != EEXIST)
            break;
    }
    UrlLayer_unlock(ctx);
    Pal_Mem_free(dir);
    Pal_Mem_free(pre);
    return rc;
}
