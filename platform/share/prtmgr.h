#pragma once
// The printing library's entry point, as a program finds it with dlsym after loading
// "libkelvoprintmgr.so" by name. A job is a MIME type, an option text and the file to print.
#include "qvaluelist.h"

#include <QByteArray>
#include <QString>

struct PrtMgr_Job {
    QString mimeType;
    QString options;
    QString path;
};

extern "C" {
typedef int (*PrtMgr_PrintFunc)(int printer, const QValueList<PrtMgr_Job> &jobs);
// What the stand-in was given: each job, and the file's bytes as they were when it was printed.
struct PrtMgr_Record {
    PrtMgr_Job job;
    QByteArray data;
};
typedef const QValueList<PrtMgr_Record> *(*PrtMgr_RecordedFunc)();
}
