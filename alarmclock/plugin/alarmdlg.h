#pragma once
// ALARMCLOCK_AlarmDlg: the window of a ringing alarm. It plays the alarm alert, shows the time
// and offers Dismiss and Snooze; while it is up it keeps the phone awake for one display-sleep
// period. The choice goes out as a signal with the alarm number; the owner destroys the dialog.
#include "zbasedialog.h"

#include <cstdint>

class QLabel;
class QPixmap;
class QTimer;
class SETUP_PlayAlert;
class UTIL_PushButton;

class ALARMCLOCK_AlarmDlg : public UTIL_Dialog {
    Q_OBJECT
public:
    ALARMCLOCK_AlarmDlg(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false);
    ~ALARMCLOCK_AlarmDlg() override;

    void setAlarm(uint alarm);
    uint alarm() const { return m_alarm; }
    bool powerHeld() const { return m_powerHold; }

public slots:
    void slotAlertFinished();
    void slotTimeout();
    void onFlipStatusChanged(int status);
    void snooze();
    void dismiss();

signals:
    void sigSnooze(uint alarm);
    void sigDismiss(uint alarm);

private:
    void holdPower();
    void releasePower();

    uint32_t m_alarm = 0;
    SETUP_PlayAlert *m_alert = nullptr;
    QTimer *m_powerTimer = nullptr;
    QLabel *m_title = nullptr;
    QPixmap *m_icon = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    UTIL_PushButton *m_dismiss = nullptr;
    UTIL_PushButton *m_snooze = nullptr;
    int32_t m_powerHandle = -1;
    bool m_powerHold = false;
    bool m_modal = false;
};
