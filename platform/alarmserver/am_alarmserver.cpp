#include "am_alarmserver.h"

#include "atomicfile.h"
#include "phonepath.h"
#include "sysutil_record.h"
#include "util_timeconversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds the registry's lock file for one read-modify-write, so two processes do not lose each
// other's registrations.
class RegistryLock {
public:
    RegistryLock()
    {
        const QString path = AM_AlarmServer::registryPath() + QStringLiteral(".lock");
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~RegistryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

QList<AM_AlarmEntry> readRegistry()
{
    QList<AM_AlarmEntry> out;
    QFile f(AM_AlarmServer::registryPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> p = line.split(' ');
        if (p.size() != 7)
            continue;
        AM_AlarmEntry e;
        e.owner = QUuid(p[0]);
        e.alarmId = p[1].toInt();
        e.kind = p[2].toInt();
        e.when = QDateTime::fromString(QString::fromLatin1(p[3]), Qt::ISODate);
        e.utc = p[4].toLongLong();
        e.plugin = QUuid(p[5]);
        e.data = QByteArray::fromHex(p[6] == "-" ? QByteArray() : p[6]);
        out << e;
    }
    return out;
}

bool writeRegistry(const QList<AM_AlarmEntry> &entries)
{
    QByteArray bytes;
    for (const AM_AlarmEntry &e : entries) {
        bytes += e.owner.toByteArray() + ' ' + QByteArray::number(e.alarmId) + ' ' + QByteArray::number(e.kind) +
                 ' ' + e.when.toString(Qt::ISODate).toLatin1() + ' ' + QByteArray::number(qlonglong(e.utc)) + ' ' +
                 e.plugin.toByteArray() + ' ' + (e.data.isEmpty() ? QByteArray("-") : e.data.toHex()) + '\n';
    }
    QDir().mkpath(QFileInfo(AM_AlarmServer::registryPath()).absolutePath());
    return Plat_writeFileAtomically(AM_AlarmServer::registryPath(), bytes);
}

} // namespace

QString AM_AlarmServer::registryPath()
{
    return Plat_fixedPath("/tmp/alarmserver/alarms.reg");
}

int AM_AlarmServer::addAlarm(const QUuid &owner, const QDateTime &when, int32_t alarmId, int32_t kind,
                             const QByteArray &data, const QUuid &plugin)
{
    UTIL_recordCall(QStringLiteral("alarmserver"),
                    QStringLiteral("addAlarm %1 %2 %3 %4 %5 %6")
                        .arg(owner.toString(), when.toString(Qt::ISODate))
                        .arg(alarmId)
                        .arg(kind)
                        .arg(data.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(data.toHex()),
                             plugin.toString()));
    RegistryLock lock;
    QList<AM_AlarmEntry> entries = readRegistry();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const AM_AlarmEntry &e) { return e.owner == owner && e.alarmId == alarmId; }),
                  entries.end());
    AM_AlarmEntry e;
    e.owner = owner;
    e.when = when;
    e.utc = UTIL_TimeConversion::toUTC(when);
    e.alarmId = alarmId;
    e.kind = kind;
    e.data = data;
    e.plugin = plugin;
    entries << e;
    return writeRegistry(entries) ? 0 : -1;
}

int AM_AlarmServer::removeAlarm(const QUuid &owner)
{
    UTIL_recordCall(QStringLiteral("alarmserver"), QStringLiteral("removeAlarm %1").arg(owner.toString()));
    RegistryLock lock;
    QList<AM_AlarmEntry> entries = readRegistry();
    const int before = entries.size();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const AM_AlarmEntry &e) { return e.owner == owner; }),
                  entries.end());
    if (entries.size() == before)
        return 0;
    return writeRegistry(entries) ? 0 : -1;
}

QList<AM_AlarmEntry> AM_AlarmServer::registeredAlarms()
{
    RegistryLock lock;
    return readRegistry();
}

QList<AM_AlarmEntry> AM_AlarmServer::takeDueAlarms(const QUuid &plugin, int64_t nowUtc)
{
    RegistryLock lock;
    QList<AM_AlarmEntry> keep, due;
    for (const AM_AlarmEntry &e : readRegistry())
        (e.plugin == plugin && e.utc <= nowUtc ? due : keep) << e;
    if (!due.isEmpty())
        writeRegistry(keep);
    std::stable_sort(due.begin(), due.end(), [](const AM_AlarmEntry &a, const AM_AlarmEntry &b) { return a.utc < b.utc; });
    return due;
}

void AM_AlarmServer::clearAll()
{
    RegistryLock lock;
    QFile::remove(registryPath());
}
