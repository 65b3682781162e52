#include "qarn_global.h"

#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
QString cardPath()
{
    return Plat_env("CARD1_MOUNT_PATH", Plat_fixedPath("/mmc/mmca1"));
}
bool cardInserted()
{
    QString p = cardPath();
    return !p.isEmpty() && QFileInfo(p).isDir();
}
} // namespace

int QARN_Global::getPartiActNumber() { return cardInserted() ? 2 : 1; }

QString QARN_Global::getPartiName(int i)
{
    if (i == 1)
        return Plat_fixedPath("/kelvolocal");
    if (i == 2 && cardInserted())
        return cardPath();
    return QString();
}

bool QARN_Global::isPhone(int i) { return i == 1; }

QARN_Global *QARN_Global::instance()
{
    static QARN_Global service;
    return &service;
}

QString QARN_Global::cardRoot() { return cardPath(); }

bool QARN_Global::isPartiSubFolder(const QString &path) const
{
    const QString root = QDir::cleanPath(cardRoot());
    const QString p = QDir::cleanPath(path);
    return p == root || p.startsWith(root + QLatin1Char('/'));
}

bool QARN_Global::writeProtected() const
{
    struct stat st;
    const QByteArray root = QFile::encodeName(cardRoot());
    if (stat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    // Permission bits, not access(): a program may run as root, which access() would let through.
    return (st.st_mode & S_IWUSR) == 0;
}
