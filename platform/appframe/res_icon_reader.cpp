#include "res_icon_reader.h"

#include "phonepath.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_lock;
QStringList g_requests;
}  // namespace

RES_ICON_Reader::RES_ICON_Reader() = default;

QString RES_ICON_Reader::iconDir()
{
    return Plat_fixedPath("/usr/res/icons");
}

QPixmap RES_ICON_Reader::getIcon(const QString &name, bool)
{
    {
        QMutexLocker l(&g_lock);
        g_requests.append(name);
    }
    // Only plain file names: a name from a registry file must not reach outside the icon folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return QPixmap();
    const QString path = iconDir() + QLatin1Char('/') + name;
    if (!QFileInfo(path).isFile())
        return QPixmap();
    return QPixmap(path);
}

QStringList RES_ICON_Reader::requestedNames()
{
    QMutexLocker l(&g_lock);
    return g_requests;
}

void RES_ICON_Reader::clearRequests()
{
    QMutexLocker l(&g_lock);
    g_requests.clear();
}
