#pragma once
// ALARMCLOCK_Plugin: the alarm clock's plug-in of the alarm server. The server calls it when one
// of the alarm clock's alarms is due (it rings it) and when the clock, the time zone or
// daylight saving changed (it works out the next alarms again). Snooze and Dismiss update the
// alarm list file and register the next alarm.
#include "alarmclient.h"
#include "alarmdlg.h"
#include "alarmserverplugin.h"

#include <QObject>
#include <QPointer>

// {b5feb5de-e0cd-4e37-b0eb-8a812499a0c1}: answered with the plug-in's QObject.
#define IID_AlarmPluginObject QUuid(0xb5feb5de, 0xe0cd, 0x4e37, 0xb0, 0xeb, 0x8a, 0x81, 0x24, 0x99, 0xa0, 0xc1)

enum { ALARMCLOCK_E_NOINTERFACE = int32_t(0x80000004u) };

class ALARMCLOCK_Plugin : public QObject, public AlarmServerPluginInterface {
    Q_OBJECT
public:
    ALARMCLOCK_Plugin();
    ~ALARMCLOCK_Plugin() override;

    int32_t queryInterface(const QUuid &id, QUnknownInterface **out) override;
    int32_t addRef() override;
    int32_t release() override;

    void onTimeOut(const QUuid &owner, const QDateTime &when, int32_t alarmId, int32_t kind, const QByteArray &data,
                   bool flag) override;
    void onAlarmDated(const QUuid &owner, const QDateTime &when, int32_t alarmId, int32_t kind, const QByteArray &data,
                      bool flag, ALARM_DATED_REASON_T reason) override;
    void onTimeChanged() override;
    void onTZChanged() override;
    void onDSTChanged() override;

    bool isIdle() const { return m_idle; }
    bool isRinging() const { return m_ringing; }
    ALARMCLOCK_AlarmDlg *ringingDialog() const { return m_dialog; }
    CLI::AlarmClient *alarmClient() const { return m_client; }

public slots:
    void slotSnooze(uint alarmId);
    void slotDismiss(uint alarmId);

private:
    void finishRinging();
    // The next regular occurrence for the enabled records (and the snoozed ones unless
    // keepSnoozed), then a fresh registration.
    void recomputeAndRegister(bool keepSnoozed);

    bool m_idle = true;
    bool m_ringing = false;
    int32_t m_refs = 0;
    QPointer<ALARMCLOCK_AlarmDlg> m_dialog;
    QPointer<CLI::AlarmClient> m_client;
};

// What the library's ucm_instantiate returns: the plug-in's QUnknownInterface with one reference.
QUnknownInterface *ALARMCLOCK_instantiate();
