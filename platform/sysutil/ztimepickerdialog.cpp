#include "ztimepickerdialog.h"

#include <QTimeEdit>
#include <QVBoxLayout>

// Scripted answers at and above this value carry a time: the base plus seconds since midnight.
static const int kTimeAnswerBase = 0x10000;

ZTimePickerDialog::ZTimePickerDialog(const QTime &time, int accuracy, int format, QWidget *parent,
                                     const char *name, Qt::WindowFlags f)
    : ZBaseDialog(parent, name, true, f), m_accuracy(accuracy)
{
    auto *layout = new QVBoxLayout(this);
    m_edit = new QTimeEdit(this);
    QString pattern = format == 1 ? QStringLiteral("h:mm") : QStringLiteral("hh:mm");
    if (accuracy != 0)
        pattern += QStringLiteral(":ss");
    if (format == 1)
        pattern += QStringLiteral(" AP");
    m_edit->setDisplayFormat(pattern);
    m_edit->setTime(time.isValid() ? time : QTime(0, 0));
    layout->addWidget(m_edit);
}

QTime ZTimePickerDialog::getTime() const
{
    QTime t = m_edit->time();
    // The picker does not offer what its accuracy hides.
    return m_accuracy == 0 ? QTime(t.hour(), t.minute()) : QTime(t.hour(), t.minute(), t.second());
}

int ZTimePickerDialog::scriptedAnswer(const QTime &time)
{
    return kTimeAnswerBase + QTime(0, 0).secsTo(time);
}

int ZTimePickerDialog::exec()
{
    int r = ZBaseDialog::exec();
    if (r >= kTimeAnswerBase && r < kTimeAnswerBase + 86400) {
        m_edit->setTime(QTime(0, 0).addSecs(r - kTimeAnswerBase));
        setResult(QDialog::Accepted);
        return QDialog::Accepted;
    }
    return r;
}

QString ZTimePickerDialog::describe() const
{
    return QStringLiteral("ZTimePickerDialog: ") + m_edit->time().toString(QStringLiteral("hh:mm:ss"));
}
