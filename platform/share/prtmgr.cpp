#include "prtmgr.h"

#include <QFile>

namespace {
QValueList<PrtMgr_Record> g_records;
}

extern "C" __attribute__((visibility("default"))) int PrtMgr_Print(int, const QValueList<PrtMgr_Job> &jobs)
{
    for (const PrtMgr_Job &j : jobs) {
        QFile f(j.path);
        g_records.append({j, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()});
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) const QValueList<PrtMgr_Record> *PrtMgr_RecordedJobs()
{
    return &g_records;
}
