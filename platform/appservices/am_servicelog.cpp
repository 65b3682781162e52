#include "am_servicelog.h"

#include "phonepath.h"
#include "privatedir.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

namespace {
QMutex g_lock;
QStringList &lines()
{
    static QStringList l;
    return l;
}
}  // namespace

QString AM_ServiceLog::sharedFolder()
{
    return Plat_fixedPath("/tmp/.am");
}

QString AM_ServiceLog::sharedLogPath()
{
    return sharedFolder() + QStringLiteral("/am_services.log");
}

int AM_ServiceLog::openShared(const QString &path, int flags)
{
    // Another user of a shared /tmp cannot make the folder, nor put a link in it that this
    // process would follow into one of its user's own files.
    if (!Plat_ensurePrivateDir(QFile::encodeName(sharedFolder()).constData()))
        return -1;
    return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool AM_ServiceLog::appendShared(const QString &path, const QByteArray &bytes)
{
    const int fd = openShared(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0)
        return false;
    // One write with O_APPEND: records of several processes never interleave.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

QByteArray AM_ServiceLog::readShared(const QString &path)
{
    const int fd = openShared(path, O_RDONLY);
    if (fd < 0)
        return QByteArray();
    QFile f;
    QByteArray all;
    if (f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        all = f.readAll();
    else
        ::close(fd);
    return all;
}

void AM_ServiceLog::record(const QString &line)
{
    QMutexLocker lock(&g_lock);
    lines().append(line);
    // One line per request: a newline inside a value would split it, so it is written escaped.
    QString safe = line;
    safe.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    appendShared(sharedLogPath(), safe.toUtf8() + '\n');
}

QStringList AM_ServiceLog::entries()
{
    QMutexLocker lock(&g_lock);
    return lines();
}

QStringList AM_ServiceLog::sharedEntries()
{
    QStringList out;
    for (const QByteArray &l : readShared(sharedLogPath()).split('\n')) {
        if (l.isEmpty())
            continue;
        const QString s = QString::fromUtf8(l);
        QString plain;
        for (int i = 0; i < s.size(); ++i) {
            if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
                ++i;
                plain += s[i] == QLatin1Char('n') ? QLatin1Char('\n') : s[i];
            } else {
                plain += s[i];
            }
        }
        out.append(plain);
    }
    return out;
}

void AM_ServiceLog::clear()
{
    QMutexLocker lock(&g_lock);
    lines().clear();
    QFile::remove(sharedLogPath());
}
