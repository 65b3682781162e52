#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

namespace {
enum { kTempSuffixLength = 6 }; // the XXXXXX that mkstemp fills in

// A writer holds a lock on its temporary file from creation to rename, so a temporary file that
// can be locked was left by a writer that died (a kill or a power cut) and will never be renamed.
int removeLeftTemps(const QByteArray &target)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray prefix = target.mid(slash + 1) + ".tmp.";
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return 0;
    int removed = 0;
    while (const dirent *e = ::readdir(d)) {
        const size_t len = std::strlen(e->d_name);
        if (len != size_t(prefix.size()) + kTempSuffixLength ||
            std::memcmp(e->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        const QByteArray left = dir + '/' + e->d_name;
        const int fd = ::open(left.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(left.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

// A temporary file beside the target, created and locked. A cleaner could remove the file in the
// moment between its creation and the lock: then it is no longer at its name, and another is made.
int createLockedTemp(QByteArray &tmp, const QByteArray &target)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        tmp = target + ".tmp.XXXXXX";
        const int fd = ::mkstemp(tmp.data());
        if (fd < 0)
            return -1;
        struct stat byFd, byName;
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &byFd) == 0 && ::stat(tmp.constData(), &byName) == 0 &&
            byFd.st_ino == byName.st_ino && byFd.st_dev == byName.st_dev)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}
} // namespace

int Plat_removeLeftAtomicTemps(const QString &path) { return removeLeftTemps(QFile::encodeName(path)); }

bool Plat_writeFileAtomically(const QString &path, const QByteArray &data)
{
    const QByteArray target = QFile::encodeName(path);
    removeLeftTemps(target);
    QByteArray tmp;
    int fd = createLockedTemp(tmp, target);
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
    // The file stays open, and so locked, until it has its final name.
    if (ok) {
        if (auto hook = g_hook.load())
            hook(tmp.constData());
        ok = ::rename(tmp.constData(), target.constData()) == 0;
        saved = errno;
    }
    ::close(fd); // the data was synced before the rename: a failing close loses nothing of it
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
