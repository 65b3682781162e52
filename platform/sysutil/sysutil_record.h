#pragma once
// What a stand-in was asked, one line per call, kept in "/tmp/standin/<log>.log" (below PHONE_ROOT)
// so the process that asked and any other process of the run read the same record.
#include <QString>
#include <QStringList>

void UTIL_recordCall(const QString &log, const QString &line);
QStringList UTIL_recordedCalls(const QString &log);
void UTIL_clearRecordedCalls(const QString &log);
QString UTIL_recordPath(const QString &log);
