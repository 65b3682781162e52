/*
 * Keeps one text file per log name, which writers extend line by line and readers load whole. A
 * failure is not reported: a line whose file cannot be opened is dropped, and a missing file reads
 * as an empty list.
 */
#include "sysutil_record.h"

#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

QString UTIL_recordPath(const QString &log)
{
    return Plat_fixedPath(QStringLiteral("/tmp/standin/") + log + QStringLiteral(".log"));
}

void UTIL_recordCall(const QString &log, const QString &line)
{
    const QString path = UTIL_recordPath(log);
    // open() can create the file but not the directories above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // One write of a whole line with O_APPEND: lines of several processes never interleave.
    const QByteArray bytes = line.toUtf8() + '\n';
    int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t w = ::write(fd, bytes.constData(), size_t(bytes.size()));
    (void)w;
    ::close(fd);
}

QStringList UTIL_recordedCalls(const QString &log)
{
    QFile f(UTIL_recordPath(log));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // The newline after the last line leaves an empty piece at the end, which is skipped.
    for (const QByteArray &l : f.readAll().split('\n'))
        if (!l.isEmpty())
            out << QString::fromUtf8(l);
    return out;
}

void UTIL_clearRecordedCalls(const QString &log)
{
    QFile::remove(UTIL_recordPath(log));
}
