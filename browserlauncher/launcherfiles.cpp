#include "launcherfiles.h"

#include "phonepath.h"
#include "privatedir.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

QByteArray Launcher_privateDir()
{
    QByteArray dir = QFile::encodeName(Plat_fixedPath("/tmp/.tamsa"));
    // The phone root's "/tmp" is an ordinary folder; only ours below it is closed.
    QDir().mkpath(QFile::decodeName(dir.left(dir.lastIndexOf('/'))));
    if (!Plat_ensurePrivateDir(dir.constData()))
        return QByteArray();
    return dir;
}

QByteArray Launcher_pidFilePath()
{
    return QFile::encodeName(Plat_fixedPath("/tmp/.tamsa/tamsa_pid"));
}

QByteArray Launcher_profileSocketPath()
{
    return QFile::encodeName(Plat_fixedPath("/tmp/.tamsa/brwconfig"));
}

bool Launcher_writeNewFile(const QByteArray &path, const QByteArray &data)
{
    ::unlink(path.constData());
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    return ::close(fd) == 0;
}

void Launcher_writePidFile(int pid)
{
    if (Launcher_privateDir().isEmpty())
        return;
    Launcher_writeNewFile(Launcher_pidFilePath(), QByteArray::number(pid));
}

void Launcher_deletePidFile()
{
    ::unlink(Launcher_pidFilePath().constData());
}
