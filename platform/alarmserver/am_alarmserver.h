#pragma once
// AM_AlarmServer: the platform alarm server's registration calls.
//
// The stand-in keeps the registered alarms in "/tmp/alarmserver/alarms.reg" (below PHONE_ROOT),
// one line each, so the registering program, the server host and a test all see the same set.
// An alarm is known by its owner and alarm id: registering the same pair again replaces it.
// Every call is also recorded in the "alarmserver" log (sysutil_record.h).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUuid>
#include <cstdint>

struct AM_AlarmEntry {
    QUuid owner;
    QDateTime when;     // local date-time as registered
    int64_t utc = 0;    // when, in seconds since the epoch at registration
    int32_t alarmId = 0;
    int32_t kind = 0;
    QByteArray data;
    QUuid plugin;       // the plug-in to call back
};

class AM_AlarmServer {
public:
    // 0 on success, -1 when the registration could not be stored.
    static int addAlarm(const QUuid &owner, const QDateTime &when, int32_t alarmId, int32_t kind,
                        const QByteArray &data, const QUuid &plugin);
    // Drops every alarm of the owner; 0 on success, -1 when the registry could not be stored.
    static int removeAlarm(const QUuid &owner);

    // The server's side.
    static QList<AM_AlarmEntry> registeredAlarms();
    // Removes and returns the alarms of the plug-in due at or before nowUtc, earliest first.
    static QList<AM_AlarmEntry> takeDueAlarms(const QUuid &plugin, int64_t nowUtc);
    static void clearAll();
    static QString registryPath();
};
