#pragma once
// The alarm server's plug-in interface. The server loads a plug-in library, calls its exported
// "ucm_instantiate", asks the component for IID_AlarmServerPlugin and calls it back when one of
// the alarms registered for that plug-in is due, and when the clock, the time zone or the
// daylight-saving state changed.
#include "qcom.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

// {1d8518cd-e8f5-4366-99e8-879fd7e41010}
#define IID_AlarmServerPlugin QUuid(0x1d8518cd, 0xe8f5, 0x4366, 0x99, 0xe8, 0x87, 0x9f, 0xd7, 0xe4, 0x10, 0x10)

// Why the server reports an alarm as out of date.
typedef int ALARM_DATED_REASON_T;
enum {
    ALARM_DATED_MISSED = 0,      // the phone was off when the alarm fell due
    ALARM_DATED_TIME_CHANGE = 1, // the clock was set past it
    ALARM_DATED_REMOVED = 2      // the owner removed it
};

class AlarmServerPluginInterface;

// The server's side of a ringing: told when the plug-in has finished with an alarm it rang.
class AlarmServerCompletionListener {
public:
    virtual void alarmFinished(int32_t cookie, AlarmServerPluginInterface *plugin) = 0;

protected:
    ~AlarmServerCompletionListener() = default;
};

class AlarmServerPluginInterface : public QUnknownInterface {
public:
    virtual void onTimeOut(const QUuid &owner, const QDateTime &when, int32_t alarmId, int32_t kind,
                           const QByteArray &data, bool flag) = 0;
    virtual void onAlarmDated(const QUuid &owner, const QDateTime &when, int32_t alarmId, int32_t kind,
                              const QByteArray &data, bool flag, ALARM_DATED_REASON_T reason) = 0;
    virtual void onTimeChanged() = 0;
    virtual void onTZChanged() = 0;
    virtual void onDSTChanged() = 0;

    // Filled by the server, never by the plug-in: who hears the end of a ringing, and what it is
    // told with it.
    AlarmServerCompletionListener *completionListener = nullptr;
    int32_t completionCookie = 0;

protected:
    ~AlarmServerPluginInterface() = default;
};
