#include "zovcardservice.h"

#include "phonepath.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

QString ZovCardService::cardRoot() { return Plat_fixedPath("/mmc/mmca1"); }

bool ZovCardService::isOnCard(const QString &path)
{
    const QString root = QDir::cleanPath(cardRoot());
    const QString p = QDir::cleanPath(path);
    return p == root || p.startsWith(root + QLatin1Char('/'));
}

bool ZovCardService::writeProtected()
{
    struct stat st;
    const QByteArray root = QFile::encodeName(cardRoot());
    if (stat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    // Permission bits, not access(): the player may run as root, which access() would let through.
    return (st.st_mode & S_IWUSR) == 0;
}
