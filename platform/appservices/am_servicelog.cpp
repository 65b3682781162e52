#include "am_servicelog.h"

#include "phonepath.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_lock;
QStringList &lines()
{
    static QStringList l;
    return l;
}
}  // namespace

QString AM_ServiceLog::sharedLogPath()
{
    return Plat_fixedPath("/tmp/am_services.log");
}

void AM_ServiceLog::record(const QString &line)
{
    QMutexLocker lock(&g_lock);
    lines().append(line);
    QFile f(sharedLogPath());
    // One line per request: a newline inside a value would split it, so it is written escaped.
    QString safe = line;
    safe.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    if (f.open(QIODevice::Append | QIODevice::WriteOnly))
        f.write(safe.toUtf8() + '\n');
}

QStringList AM_ServiceLog::entries()
{
    QMutexLocker lock(&g_lock);
    return lines();
}

QStringList AM_ServiceLog::sharedEntries()
{
    QFile f(sharedLogPath());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &l : f.readAll().split('\n')) {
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
