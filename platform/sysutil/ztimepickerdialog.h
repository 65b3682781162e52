#pragma once
// ZTimePickerDialog: the frame's dialog for picking a time of day.
//
// In headless runs it takes a scripted answer (UiScript): QDialog::Rejected cancels,
// QDialog::Accepted keeps the time shown, and scriptedAnswer(t) accepts with the time t.
#include "zbasedialog.h"

#include <QTime>

class QTimeEdit;

class ZTimePickerDialog : public ZBaseDialog {
    Q_OBJECT
public:
    // accuracy 0: hours and minutes, otherwise with seconds; format as UTIL_DateTime's.
    ZTimePickerDialog(const QTime &time, int accuracy = 0, int format = 0, QWidget *parent = nullptr,
                      const char *name = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    QTime getTime() const;
    int exec() override;

    static int scriptedAnswer(const QTime &time);

protected:
    QString describe() const override;

private:
    QTimeEdit *m_edit;
    int m_accuracy;
};
