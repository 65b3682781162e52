#pragma once
// ZTimePickerDialog: the frame's dialog for picking a time of day.
//
// It fits the 240x320 screen and is worked with keys or taps: each field (hours, minutes, seconds
// with accuracy, AM/PM with the 12-hour format) has an up and a down arrow and is chosen by a tap;
// Up and Down step the chosen field, Left and Right choose another, two digits type it; OK (also
// Return, Select, Yes and the left soft key) accepts, Cancel (also Escape, Back, No and the right
// soft key) rejects.
//
// In headless runs it takes a scripted answer (UiScript): QDialog::Rejected cancels,
// QDialog::Accepted keeps the time shown, and scriptedAnswer(t) accepts with the time t.
#include "zbasedialog.h"

#include <QTime>

class QLabel;
class QToolButton;

class ZTimePickerDialog : public ZBaseDialog {
    Q_OBJECT
public:
    // accuracy 0: hours and minutes, otherwise with seconds; format as UTIL_DateTime's.
    ZTimePickerDialog(const QTime &time, int accuracy = 0, int format = 0, QWidget *parent = nullptr,
                      const char *name = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    QTime getTime() const;
    int exec() override;

    static int scriptedAnswer(const QTime &time);

    // The fields, left to right.
    enum Field { Hour, Minute, Second, AmPm, FieldCount };
    // The field Up and Down change.
    int currentField() const { return m_field; }

protected:
    QString describe() const override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void step(int field, int delta);
    void choose(int field);
    void typeDigit(int digit);
    void showTime();

    QTime m_time;
    int m_accuracy;
    int m_format;
    int m_field = Hour;
    int m_typed = -1;   // the first digit typed into the current field, or -1
    QLabel *m_value[FieldCount] = {};
    QToolButton *m_up[FieldCount] = {};
    QToolButton *m_down[FieldCount] = {};
};
