#pragma once
// ALARMCLOCK_Clock: one alarm's row on the settings screen: its on/off box, its time and the
// button that opens the time picker. It edits the record it is bound to, which belongs to the
// settings object.
#include <QWidget>

class ALARMCLOCK_AlarmRecord;
class QCheckBox;
class ZMultiLineEdit;
class ZPushButton;

class ALARMCLOCK_Clock : public QWidget {
    Q_OBJECT
public:
    explicit ALARMCLOCK_Clock(QWidget *parent = nullptr, const char *name = nullptr);

    // None unbinds: the row then ignores its controls.
    void bind(ALARMCLOCK_AlarmRecord *record);
    ALARMCLOCK_AlarmRecord *record() const { return m_record; }

    QCheckBox *checkBox() const { return m_check; }
    ZMultiLineEdit *timeField() const { return m_time; }
    ZPushButton *pickerButton() const { return m_picker; }

public slots:
    void updateUI();
    // Switches the bound alarm on or off (and drops a pending snooze); hides QWidget::setEnabled.
    void setEnabled(bool on);
    void setTime();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCheckBox *m_check;
    ZMultiLineEdit *m_time;
    ZPushButton *m_picker;
    ALARMCLOCK_AlarmRecord *m_record = nullptr;
};
