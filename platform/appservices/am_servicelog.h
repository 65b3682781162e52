#pragma once
// What programs asked of the application-manager services, one line per request, for tests to read.
// Lines are kept in this process and also appended to "/tmp/.am/am_services.log" so that a request
// made by a helper process can be read by the test that started it. "/tmp/.am" is a folder of this
// user's alone, and its files are never opened through a link.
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

    // The private folder of the services' shared files, and its files opened without following a
    // link (a descriptor, or -1 when the folder is not this user's or the open fails).
    static QString sharedFolder();
    static int openShared(const QString &path, int flags);
    static bool appendShared(const QString &path, const QByteArray &bytes);
    // The whole file; empty when it is missing or cannot be opened safely.
    static QByteArray readShared(const QString &path);
};
