#pragma once
// Running a shell command line in a test (a reference tool, a Python peer that prints its answer)
// and reading all it writes on standard output.
#include "programrun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

// What the command wrote on standard output, bytes as they came; *status (may be null) is its
// wait status, 0 for a clean exit with 0, or -1 when no shell could be started.
std::string shellOutput(const std::string &command, int *status = nullptr);

// The same for a program started without a shell (a converter such as sox, handed file names as they
// are): what it wrote on standard output when it ended by itself with status 0 within timeoutMs;
// empty when it could not start, failed, crashed or was still running (it is then killed). input is
// written to its standard input, which is then closed.
QByteArray programOutput(const QString &program, const QStringList &args, int timeoutMs,
                         const QByteArray &input = QByteArray());

// The whole answer of that run, for a test that shows what a reference tool said when it failed:
// its status and both outputs (crashed only for a signal). Unlike runProgram, the caller's events
// wait meanwhile, so the objects under test stay as the run found them.
ProgramAnswer programResult(const QString &program, const QStringList &args, int timeoutMs,
                            const QByteArray &input = QByteArray());
