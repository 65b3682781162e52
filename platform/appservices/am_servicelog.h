#pragma once
// What programs asked of the application-manager services, one line per request, for tests to read.
// Lines are kept in this process and also appended to "/tmp/am_services.log" so that a request made
// by a helper process can be read by the test that started it.
#include <QString>
#include <QStringList>

class AM_ServiceLog {
public:
    static void record(const QString &line);
    // This process's requests, oldest first.
    static QStringList entries();
    // Every process's requests, from the shared log file.
    static QStringList sharedEntries();
    static void clear();
    static QString sharedLogPath();
};
