#pragma once
// ALARMCLOCK_ClockPane: the alarm clock's settings screen: both alarms, the snooze length and the
// power-off alarm. Save stores everything and registers the next alarm; Exit drops the changes.
#include "zmainwidget.h"

class ALARMCLOCK_Clock;
class QCheckBox;
class QComboBox;
class QLabel;
class UTIL_CST;
class ZScrollView;

class ALARMCLOCK_ClockPane : public ZMainWidget {
    Q_OBJECT
public:
    explicit ALARMCLOCK_ClockPane();
    ~ALARMCLOCK_ClockPane() override;

    ALARMCLOCK_Clock *row(int index) const { return index == 0 ? m_row0 : m_row1; }
    QComboBox *snoozeBox() const { return m_snooze; }
    QCheckBox *powerOffBox() const { return m_powerOff; }
    UTIL_CST *softKeys() const { return m_cst; }

    // The snooze minutes of a combo index, and back.
    static uint32_t snoozeMinutes(int index);
    static int snoozeIndex(uint32_t minutes);

public slots:
    void setSnoozeTime(int index);
    void setPoweroffAlarm(bool on);
    void updateUI();
    void exitSlot();
    void doneSlot();

private slots:
    void slotRebindRows();
    void showUnreadableList();

private:
    static QString unreadableListText();
    void createDefaultAlarms();
    void completeAlarms();
    void closePane();

    ZScrollView *m_view;
    UTIL_CST *m_cst;
    ALARMCLOCK_Clock *m_row0;
    ALARMCLOCK_Clock *m_row1;
    QLabel *m_snoozeLabel;
    QComboBox *m_snooze;
    QCheckBox *m_powerOff;
};
