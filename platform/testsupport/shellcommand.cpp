/*
 * Runs a command and collects its output, through popen() for a shell line or QProcess for a bare
 * program. programOutput() reduces programResult()'s answer to standard output, so its empty
 * result can also mean a successful run that printed nothing.
 */
#include "shellcommand.h"

#include <QProcess>

#include <cstdio>

std::string shellOutput(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    // A wait status, not an exit code: exit 3 arrives as 768 on Linux.
    if (status)
        *status = rc;
    return out;
}

QByteArray programOutput(const QString &program, const QStringList &args, int timeoutMs, const QByteArray &input)
{
    const ProgramAnswer a = programResult(program, args, timeoutMs, input);
    return a.finished && !a.crashed && a.status == 0 ? a.out : QByteArray();
}

ProgramAnswer programResult(const QString &program, const QStringList &args, int timeoutMs, const QByteArray &input)
{
    ProgramAnswer a;
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    a.finished = p.waitForFinished(timeoutMs);
    // waitForFinished() is also false on a timeout; FailedToStart tells a program that never ran
    // from a slow one.
    a.started = a.finished || p.error() != QProcess::FailedToStart;
    if (a.finished) {
        a.status = p.exitCode();
        a.crashed = p.exitStatus() == QProcess::CrashExit;
    } else if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(timeoutMs);
    }
    a.out = p.readAllStandardOutput();
    a.err = p.readAllStandardError();
    return a;
}
