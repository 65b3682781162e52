#pragma once
// Runs one of the suite's programs the way a user would, for tests of its command line and its
// answers to bad files: waits until it ends or its standard error holds an expected text.
#include "wait.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ProgramAnswer {
    bool started = false;
    bool finished = false;   // ended by itself (else it was still running and was stopped)
    bool crashed = false;    // a signal, or a sanitizer's report
    int status = -1;         // exit status when finished
    QByteArray out, err;
};

// Starts program with args and waits (up to timeoutMs) until it ends or errText appears on its
// standard error; a program still running then is stopped. An empty errText waits for the end:
// pass one only for a program that is meant to stay.
ProgramAnswer runProgram(const QString &program, const QStringList &args, const QByteArray &errText,
                         int timeoutMs = SUITE_WAIT_MS);
