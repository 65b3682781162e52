#include "am_global.h"

#include "am_servicelog.h"
#include "phonepath.h"
#include "setup_utility.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <climits>
#include <sys/stat.h>

namespace {
QMutex g_lock;
bool g_wallPaperOk = true;
QString g_wallPaper;
QByteArray g_wapPush;

// A phone variable, or the place it has on the phone when it is unset.
QString envDir(const char *name, const char *phoneDefault)
{
    QString v = Plat_env(name);
    if (v.isEmpty())
        v = Plat_fixedPath(phoneDefault);
    while (v.size() > 1 && v.endsWith(QLatin1Char('/')))
        v.chop(1);
    return v;
}
}  // namespace

QString AM_Global::getPreloadDir()
{
    return Plat_fixedPath("/usr/data_resource/preloadapps");
}

QString AM_Global::getNativeDir()
{
    return Plat_fixedPath("/usr/SYSqtapp");
}

QString AM_Global::getAppWriteAmDir()
{
    return envDir("KELVO_APP_WRITE_PATH", "/kelvo/appwrite") + QStringLiteral("/am");
}

QString AM_Global::getInstCardDir()
{
    return envDir("CARD1_MOUNT_PATH", "/mmc/mmca1") + QStringLiteral("/.system/am");
}

QString AM_Global::getInstalledQtDir(Device device)
{
    switch (device) {
    case DEVICE_PHONE:
        return envDir("KELVO_APP_WRITE_PATH", "/kelvo/appwrite") + QStringLiteral("/QTDownLoad");
    case DEVICE_CARD:
        return envDir("CARD1_MOUNT_PATH", "/mmc/mmca1") + QStringLiteral("/.system/QTDownLoad");
    default:
        return QString();
    }
}

quint64 AM_Global::getBlockSize(const QString &path)
{
    quint64 total = 0;
    // Links are not followed: an application cannot make its size include someone else's files.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(p).constData(), &st) == 0)
            total += quint64(st.st_blocks) * 512u;
    }
    return total;
}

int AM_Global::getDirSize(const QString &path)
{
    quint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += quint64(it.fileInfo().size());
    }
    return total > quint64(INT_MAX) ? INT_MAX : int(total);
}

bool AM_Global::QRTNFlexBitEnable()
{
    bool on = false;
    SETUP_Utility::getFlexBit(174, on);
    return on;
}

bool AM_Global::setWallPaper(const QString &path)
{
    AM_ServiceLog::record(QStringLiteral("setWallPaper %1").arg(path));
    QMutexLocker lock(&g_lock);
    if (!g_wallPaperOk || !QFileInfo(path).isFile())
        return false;
    g_wallPaper = path;
    return true;
}

QString AM_Global::currentWallPaper()
{
    QMutexLocker lock(&g_lock);
    return g_wallPaper;
}

void AM_Global::setWallPaperResult(bool ok)
{
    QMutexLocker lock(&g_lock);
    g_wallPaperOk = ok;
}

bool AM_Global::sendMms(const QString &recipients, const QString &attachment, bool flag, int app)
{
    AM_ServiceLog::record(QStringLiteral("sendMms %1|%2|%3|%4")
                              .arg(recipients, attachment, flag ? QStringLiteral("true") : QStringLiteral("false"))
                              .arg(app));
    return true;
}

bool AM_Global::sendWapPushMsgToMessagingCenter(const void *record, int length)
{
    AM_ServiceLog::record(QStringLiteral("sendWapPushMsgToMessagingCenter %1").arg(length));
    if (!record || length <= 0)
        return false;
    QMutexLocker lock(&g_lock);
    g_wapPush = QByteArray(static_cast<const char *>(record), length);
    const quint32 n = quint32(length);
    const uchar head[4] = {uchar(n), uchar(n >> 8), uchar(n >> 16), uchar(n >> 24)};
    AM_ServiceLog::appendShared(wapPushRecordPath(), QByteArray(reinterpret_cast<const char *>(head), 4) + g_wapPush);
    return true;
}

QString AM_Global::wapPushRecordPath()
{
    return AM_ServiceLog::sharedFolder() + QStringLiteral("/am_wappush.dat");
}

QList<QByteArray> AM_Global::sharedWapPushRecords()
{
    QList<QByteArray> out;
    const QByteArray all = AM_ServiceLog::readShared(wapPushRecordPath());
    int at = 0;
    while (all.size() - at >= 4) {
        const uchar *h = reinterpret_cast<const uchar *>(all.constData() + at);
        const qint64 n = qint64(h[0]) | qint64(h[1]) << 8 | qint64(h[2]) << 16 | qint64(h[3]) << 24;
        if (n > all.size() - at - 4)
            break;
        out.append(all.mid(at + 4, int(n)));
        at += 4 + int(n);
    }
    return out;
}

QByteArray AM_Global::lastWapPushRecord()
{
    QMutexLocker lock(&g_lock);
    return g_wapPush;
}
