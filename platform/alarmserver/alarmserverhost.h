#pragma once
// AlarmServerHost: the alarm server's handling of one plug-in, as the platform does it: the
// library is opened with dlopen, the component made with its "ucm_instantiate", asked for
// IID_AlarmServerPlugin, and called back for the alarms registered under the plug-in's uuid.
#include "alarmserverplugin.h"

#include <QObject>
#include <QString>
#include <QUuid>

class AlarmServerHost : public QObject, public AlarmServerCompletionListener {
    Q_OBJECT
public:
    explicit AlarmServerHost(const QUuid &pluginUuid, QObject *parent = nullptr);
    ~AlarmServerHost() override;

    // False with a reason when the library, its entry point or the interface is missing.
    bool load(const QString &libraryPath, QString *error = nullptr);
    // Gives the plug-in back; the library stays mapped, as the server never unloads a plug-in.
    void unload();
    AlarmServerPluginInterface *plugin() const { return m_plugin; }

    // Calls onTimeOut for every registered alarm of the plug-in due at the clock's current time
    // (UTIL_DateTime); returns how many rang.
    int deliverDueAlarms();
    void deliverTimeChanged();
    void deliverTZChanged();
    void deliverDSTChanged();
    void deliverAlarmDated(const QUuid &owner, int32_t alarmId, int32_t kind, ALARM_DATED_REASON_T reason);

    int finishedCount() const { return m_finished; }

    void alarmFinished(int32_t cookie, AlarmServerPluginInterface *plugin) override;

signals:
    // After the plug-in's onTimeOut has returned.
    void sigAlarmDelivered(int alarmId, int kind);
    void sigRingingFinished(int cookie);

private:
    QUuid m_uuid;
    void *m_library = nullptr;
    AlarmServerPluginInterface *m_plugin = nullptr;
    int32_t m_nextCookie = 1;
    int m_finished = 0;
};
