#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static std::atomic<void (*)(const char *)> g_hook{nullptr};

void Plat_setAtomicWriteHook(void (*hook)(const char *)) { g_hook = hook; }

static bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool Plat_writeFileAtomically(const QString &path, const QByteArray &data)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray tmp = target + ".tmp.XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // Keep the permissions of the file being replaced, so a private file stays private.
    struct stat st;
    if (::stat(target.constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    bool ok = writeAll(fd, data.constData(), size_t(data.size())) && ::fsync(fd) == 0;
    int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        if (auto hook = g_hook.load())
            hook(tmp.constData());
        ok = ::rename(tmp.constData(), target.constData()) == 0;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.constData());
        errno = saved;
        return false;
    }
    // The rename is durable only once the folder itself is on the disk.
    QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
