/*
 * Answers which network interface a link uses from one mutex-guarded name; the manager and link id
 * are checked, but neither selects the name.
 */
#include "datalinkdevice.h"

#include <QMutex>

namespace {
QMutex g_lock;
QString g_name = QStringLiteral("ppp0");
} // namespace

int ZDataSession_getDeviceInfo(ZDataSessionManager *manager, int linkId, QString &interfaceName, unsigned long *extra)
{
    if (extra)
        *extra = 0;
    QMutexLocker lock(&g_lock);
    if (!manager || linkId <= 0 || g_name.isNull())
        return -1;
    interfaceName = g_name;
    return 0;
}

void ZDataSession_scriptDeviceName(const QString &name)
{
    QMutexLocker lock(&g_lock);
    g_name = name;
}
