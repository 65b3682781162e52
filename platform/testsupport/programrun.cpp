/*
 * Polls a child process through waitUntil(), gathering both outputs as they come, and turns the
 * way it ended into a ProgramAnswer. A sanitizer report counts as a crash whatever the exit
 * status.
 */
#include "programrun.h"

#include <QProcess>

ProgramAnswer runProgram(const QString &program, const QStringList &args, const QByteArray &errText, int timeoutMs)
{
    ProgramAnswer a;
    QProcess p;
    p.start(program, args);
    a.started = p.waitForStarted(timeoutMs);
    if (!a.started)
        return a;
    waitUntil([&] {
        p.waitForReadyRead(10);
        a.out += p.readAllStandardOutput();
        a.err += p.readAllStandardError();
        return p.state() == QProcess::NotRunning || (!errText.isEmpty() && a.err.contains(errText));
    }, timeoutMs, 0);
    // Taken before terminate(), so a program stopped here keeps finished false and status -1.
    a.finished = p.state() == QProcess::NotRunning;
    if (!a.finished) {
        p.terminate();
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(timeoutMs);
        }
    } else {
        a.status = p.exitCode();
        a.crashed = p.exitStatus() == QProcess::CrashExit;
    }
    // Output written while the program was ending must be in before the sanitizer search.
    a.out += p.readAllStandardOutput();
    a.err += p.readAllStandardError();
    if (a.err.contains("ERROR: AddressSanitizer") || a.err.contains("ERROR: LeakSanitizer") ||
        a.err.contains("runtime error:"))
        a.crashed = true;
    return a;
}
