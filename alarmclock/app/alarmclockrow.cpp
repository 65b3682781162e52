/*
 * Shows one alarm as a check box, an underlined time and a picker button, and writes the user's
 * edits straight into the bound record. Each edit ends in updateUI(), which sets the controls
 * again from the record, so the row keeps no copy of the alarm's state. bind() only stores the
 * pointer: updateUI() must follow before the new record shows.
 */
#include "alarmclockrow.h"

#include "alarmrecord.h"
#include "alarmresources.h"
#include "res_icon_reader.h"
#include "util_datetime.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "ztimepickerdialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QTextDocument>
#include <QSignalBlocker>

ALARMCLOCK_Clock::ALARMCLOCK_Clock(QWidget *parent, const char *name) : QWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_check = new QCheckBox(this);
    m_check->setGeometry(0, 5, 220, 24);
    connect(m_check, &QCheckBox::toggled, this, &ALARMCLOCK_Clock::setEnabled);

    m_time = new ZMultiLineEdit(this, true, 1, nullptr);
    m_time->setReadOnly(true);
    QFont underlined = m_time->font();
    underlined.setUnderline(true);
    m_time->setFont(underlined);
    m_time->setGeometry(24, 29, 174, 24);
    // One line in a 24-pixel field: no room for margins or scroll bars.
    m_time->document()->setDocumentMargin(0);
    m_time->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_time->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The field has no click of its own: a press on it opens the picker.
    m_time->viewport()->installEventFilter(this);

    m_picker = new ZPushButton(this, "InSet_Picker_Time");
    m_picker->setIcon(RES_ICON_Reader::getIcon(QStringLiteral("InSet_Picker_Time.gif"), true));
    m_picker->setGeometry(198, 32, 32, 24);
    connect(m_picker, &QPushButton::clicked, this, &ALARMCLOCK_Clock::setTime);

    resize(240, 70);
}

void ALARMCLOCK_Clock::bind(ALARMCLOCK_AlarmRecord *record)
{
    m_record = record;
}

bool ALARMCLOCK_Clock::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees a press even while the field is disabled, so the state is tested here;
    // otherwise the time of an alarm that is off could be edited.
    if (watched == m_time->viewport() && event->type() == QEvent::MouseButtonPress && m_time->isEnabled()) {
        setTime();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ALARMCLOCK_Clock::updateUI()
{
    if (!m_record)
        return;
    const bool on = m_record->enabled != 0;
    {
        // Showing the state is no user's toggle: it must not clear a pending snooze.
        QSignalBlocker block(m_check);
        m_check->setChecked(on);
    }
    // The box itself stays enabled, or an alarm that is off could not be switched on again.
    m_time->setEnabled(on);
    m_picker->setEnabled(on);
    m_time->setText(UTIL_DateTime::timeToString(m_record->alarmTime, UTIL_DateTime::getTimeFormat(), 0));
    // Ids count from 0 and titles from 1: id 0 shows as "Alarm1".
    m_check->setText(ALARMCLOCK_text("ALARMCLOCK_Clock", "TXT_RID_LABEL1_ALARM", "Alarm") +
                     QString::number(m_record->alarmId + 1));
}

void ALARMCLOCK_Clock::setEnabled(bool on)
{
    if (!m_record)
        return;
    m_record->enabled = on ? 1 : 0;
    m_record->snoozed = 0;
    updateUI();
}

void ALARMCLOCK_Clock::setTime()
{
    if (!m_record)
        return;
    ZTimePickerDialog picker(m_record->alarmTime, 0, 0, nullptr, nullptr);
    // exec() runs its own event loop, in which a reload can call bind(), so the pointer is tested
    // again before the write.
    if (picker.exec() != QDialog::Accepted || !m_record)
        return;
    m_record->alarmTime = picker.getTime();
    updateUI();
}
