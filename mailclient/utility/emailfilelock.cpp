#include "emailfilelock.h"

#include "phonepath.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include "privatedir.h"

#include <sys/stat.h>
#include <unistd.h>

// Made 0700 and accepted only when it is a real folder of this user, so no other user can plant
// the lock file or a link in its place.
QString EMAIL_privateRuntimeDir()
{
    QString dir = Plat_fixedPath(QString("/tmp/vpe-%1").arg(::getuid()));
    return Plat_ensurePrivateDir(QFile::encodeName(dir).constData()) ? dir : QString();
}

QString EMAIL_FileLock::lockFilePath()
{
    QString dir = EMAIL_privateRuntimeDir();
    return dir.isEmpty() ? QString() : dir + "/vpelockfile";
}

EMAIL_FileLockGuard::EMAIL_FileLockGuard()
{
    QString path = EMAIL_FileLock::lockFilePath();
    if (path.isEmpty())
        return;
    QByteArray guard = QFile::encodeName(path + ".guard");
    m_guardFd = ::open(guard.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_guardFd >= 0)
        while (::flock(m_guardFd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

EMAIL_FileLockGuard::~EMAIL_FileLockGuard()
{
    if (m_guardFd >= 0)
        ::close(m_guardFd);   // releases the flock
}

EMAIL_FileLock::EMAIL_FileLock(bool create) : ZConfig(lockFilePath(), create) {}

// Every change reaches the file before the guard is released.
EMAIL_FileLock::~EMAIL_FileLock() { flush(); }

namespace {
QString item(const QString &kind, unsigned id) { return kind + "_" + QString::number(id); }
} // namespace

int EMAIL_FileLock::lockID(const QString &prog, const QString &kind, unsigned id)
{
    QString idText = QString::number(id);
    int count = readNumEntry(item(kind, id), prog, -1);
    if (count == -1) {
        QStringList list = readListEntry(kind, "ID", ',');
        if (list.contains(idText))
            return 200;
        if (!writeEntry(item(kind, id), prog, 1))
            return -1;
        list << idText;
        if (!writeEntry(kind, "ID", list, ','))
            return -1;
        return flush() ? 0 : -1;
    }
    if (!writeEntry(item(kind, id), prog, count + 1))
        return -1;
    return flush() ? 0 : -1;
}

int EMAIL_FileLock::unlockID(const QString &prog, const QString &kind, unsigned id)
{
    int count = readNumEntry(item(kind, id), prog, -1);
    if (count > 1)
        return (writeEntry(item(kind, id), prog, count - 1) && flush()) ? 0 : -1;
    if (count != 1)
        return 0;
    QMap<QString, QString> keys = getGroupEntriesKeyList(item(kind, id));
    keys.remove(prog);
    if (!keys.isEmpty())
        return 0;
    clearGroup(item(kind, id));
    QStringList list = readListEntry(kind, "ID", ',');
    list.removeAll(QString::number(id));
    bool ok = list.isEmpty() ? removeEntry(kind, "ID") : writeEntry(kind, "ID", list, ',');
    return (ok && flush()) ? 0 : -1;
}

int EMAIL_FileLock::unlockAllID(const QString &prog, const QString &kind)
{
    QStringList list = readListEntry(kind, "ID", ',');
    QStringList noted;
    for (const QString &idText : list) {
        QString group = kind + "_" + idText;
        if (readNumEntry(group, prog, -1) != -1) {
            clearGroup(group);
            noted << idText;
        }
    }
    for (const QString &n : noted)
        list.removeAll(n);
    bool ok = list.isEmpty() ? removeEntry(kind, "ID") : writeEntry(kind, "ID", list, ',');
    return (ok && flush()) ? 0 : -1;
}

bool EMAIL_FileLock::checkContains(const QString &prog, const QString &kind, unsigned id)
{
    return readNumEntry(item(kind, id), prog, -1) >= 1;
}

int EMAIL_FileLock::lockedNumber(const QString &prog, const QString &kind)
{
    int n = 0;
    for (const QString &idText : readListEntry(kind, "ID", ','))
        if (readNumEntry(kind + "_" + idText, prog, -1) >= 1)
            ++n;
    return n;
}
