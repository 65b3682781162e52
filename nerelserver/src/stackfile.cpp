/* Files of the stack live under one root that only this user can read; the log is one stdio stream
 * that writes whole lines, so the stack's threads never interleave inside a line. */
#include "stackfile.h"

#include "phonepath.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "privatedir.h"

#include <mutex>

namespace {
FILE *g_log = nullptr;
std::mutex g_logOpenLock;

bool ensurePrivateDir(const std::string &dir) { return Plat_ensurePrivateDir(dir.c_str()); }

int modeFlags(const char *mode, bool *creates)
{
    static const struct {
        const char *text;
        int flags;
        bool creates;
    } modes[] = {
        {"rb", O_RDONLY, false},
        {"wb", O_WRONLY | O_TRUNC, true},
        {"ab", O_WRONLY | O_APPEND, true},
        {"rb+", O_RDWR, false},
        {"wb+", O_RDWR | O_TRUNC, true},
        {"ab+", O_RDWR | O_APPEND, true},
    };
    for (const auto &m : modes)
        if (mode && strcmp(mode, m.text) == 0) {
            *creates = m.creates;
            return m.flags;
        }
    return -1;
}

/* A new file is made exclusively and private; an existing one is opened without following links. */
int openPrivate(const std::string &path, int flags, bool creates)
{
    if (creates) {
        int fd = open(path.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}
} // namespace

std::string device_privateRuntimeDir()
{
    std::string dir = Plat_fixedPath(std::string("/tmp")) + "/nerelserver-" + std::to_string(geteuid());
    return ensurePrivateDir(dir) ? dir : std::string();
}

std::string device_File_root()
{
    const char *r = getenv("BROWSER_FS_ROOT");
    if (!r || !*r)
        r = getenv("KELVO_APP_WRITE_PATH");
    if (r && *r)
        return r;
    return device_privateRuntimeDir();
}

int device_File_open(const char *name, const char *mode, uint16_t *fd)
{
    errno = 0;
    if (fd)
        *fd = DEVICE_FD_NONE;
    if (!name || !fd)
        return 0;
    std::string root = device_File_root();
    size_t len = root.size() + strlen(name) + 1;
    if (len >= DEVICE_PATH_MAX) {
        device_Log_message(0, "device_File_open: Memory Failure - error len = %d \n", (int)len);
        return 0;
    }
    bool creates = false;
    int flags = modeFlags(mode, &creates);
    if (flags < 0)
        return 0;
    std::string path = root + (name[0] == '/' ? "" : "/") + name;
    int d = root.empty() ? -1 : openPrivate(path, flags, creates);
    /* A link planted in the root is refused outright, never worked around. */
    if (d < 0 && !root.empty() && errno == ELOOP) {
        device_Log_message(0, "device_File_open: Open failed for %s\n", path.c_str());
        return 0;
    }
    if (d < 0) {
        /* The name may be a full phone path of its own. */
        std::string alt = Plat_fixedPath(std::string(name[0] == '/' ? "" : "/") + name);
        if (alt.size() >= DEVICE_PATH_MAX) {
            device_Log_message(0, "device_File_open: Memory Failure - error len = %d \n", (int)alt.size());
            return 0;
        }
        d = openPrivate(alt, flags, creates);
        if (d < 0) {
            device_Log_message(0, "device_File_open: Open failed for %s\n", path.c_str());
            return 0;
        }
        path = alt;
    }
    if (d >= DEVICE_FD_NONE) {
        close(d);
        return 0;
    }
    device_Log_message(0, "device_File_open: Open successful for %s\n", path.c_str());
    *fd = (uint16_t)d;
    return 1;
}

int device_File_close(uint16_t fd)
{
    device_Log_message(0, "device_File_close: close fd %d\n", fd);
    return close(fd) == 0 ? 1 : 0;
}

int device_File_read(void *buf, size_t itemSize, size_t count, uint16_t fd, size_t *items)
{
    if (items)
        *items = 0;
    if (itemSize == 0)
        return 1;
    ssize_t n = read(fd, buf, itemSize * count);
    if (n < 0)
        return 0;
    if (items)
        *items = (size_t)n / itemSize;
    device_Log_message(0, "device_File_read: Read successful for %d\n", (int)n);
    return 1;
}

int device_File_write(const void *data, size_t itemSize, size_t count, uint16_t fd, size_t *items)
{
    size_t total = itemSize * count;
    if (items)
        *items = 0;
    if (total == 0)
        return 1;
    if (!data) {
        device_Log_message(0, "device_File_write: Write failed because the buffer is NULL.\n");
        return 0;
    }
    size_t done = 0;
    while (done < total) {
        ssize_t n = write(fd, static_cast<const char *>(data) + done, total - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            device_Log_message(0, "device_File_write: Write failed for %d\n", fd);
            return 0;
        }
        done += (size_t)n;
    }
    if (items)
        *items = count;
    device_Log_message(0, "device_File_write: Write successful for %d bytes %d\n", (int)total, fd);
    return 1;
}

int device_File_seek(uint16_t fd, long offset, int whence)
{
    static const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2)
        return 0;
    return lseek(fd, offset, whences[whence]) == (off_t)-1 ? 0 : 1;
}

int device_File_exist(const char *name)
{
    if (!name)
        return 0;
    /* An existence test needs no file creation: stat answers without leaving anything behind. */
    struct stat st;
    std::string path = device_File_root() + "/" + name;
    if (lstat(path.c_str(), &st) == 0 || lstat(Plat_fixedPath(std::string(name)).c_str(), &st) == 0) {
        device_Log_message(0, "device_File_exist: Success for %s\n", name);
        return 1;
    }
    device_Log_message(0, "device_File_exist: Failed for %s\n", name);
    return 0;
}

int device_File_size(uint16_t fd, long *size)
{
    struct stat st;
    if (!size || fstat(fd, &st) != 0)
        return 0;
    *size = (long)st.st_size;
    return 1;
}

int device_File_init(void)
{
    return 1;
}

/* ---- stack log ---- */

std::string device_Log_path()
{
    std::string dir = device_privateRuntimeDir();
    return dir.empty() ? std::string() : dir + "/wyvo_datalogger.log";
}

int device_Log_open(void)
{
    std::lock_guard<std::mutex> g(g_logOpenLock);
    if (g_log)
        return 0;
    const char *on = getenv("WYVO_LOGFILE_ENABLED");
    int fd;
    if (!on || atoi(on) != 1) {
        fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else {
        std::string path = device_Log_path();
        if (path.empty())
            return -1;
        /* In the private folder, never through a link, truncated like a fresh log. */
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return -1;
    g_log = fdopen(fd, "w");
    if (!g_log) {
        close(fd);
        return -1;
    }
    /* A log written for reading holds every line as soon as it is written: one read while the
     * program still runs, or after it was killed, would otherwise end at the last full buffer. */
    if (on && atoi(on) == 1)
        setvbuf(g_log, nullptr, _IOLBF, 0);
    return 0;
}

void device_Log_close(void)
{
    std::lock_guard<std::mutex> g(g_logOpenLock);
    if (g_log)
        fclose(g_log);
    g_log = nullptr;
}

void device_Log_flush(void)
{
    if (g_log)
        fflush(g_log);
}

void device_Log_message(int level, const char *format, ...)
{
    (void)level;
    FILE *f = g_log;
    if (!f)
        return;
    char line[1000];
    if (!format) {
        snprintf(line, sizeof line, "The log format is invalid..\n ");
    } else {
        va_list ap;
        va_start(ap, format);
        int n = vsnprintf(line, sizeof line, format, ap);
        va_end(ap);
        if (n < 0)
            return;
    }
    fputs(line, f);
}

std::string device_Log_redactHeaders(const std::string &text)
{
    static const char *secret[] = {"authorization", "proxy-authorization", "cookie", "set-cookie", "cookie2",
                                   "set-cookie2"};
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                name.pop_back();
            for (const char *s : secret)
                if (strcasecmp(name.c_str(), s) == 0) {
                    line = line.substr(0, colon + 1) + " <redacted>" + (line.back() == '\r' ? "\r" : "");
                    break;
                }
        }
        out += line;
        if (eol == std::string::npos)
            break;
        out += '\n';
        pos = eol + 1;
    }
    return out;
}

std::string device_Log_redactUrl(const std::string &url)
{
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    if (at == std::string::npos)
        return url;
    return url.substr(0, start) + "<redacted>@" + url.substr(start + at + 1);
}
