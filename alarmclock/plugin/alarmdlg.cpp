/*
 * Shows a ringing alarm from the first sound to the user's answer. The constructor starts the
 * alert, lays out labels and buttons and asks the power manager to stay awake; a button then sends
 * the number given to setAlarm, which is 0 until that is called. The power hold can end through
 * the timer, the closing of the flip or the destructor. m_powerHold makes the first of them count
 * and turns the others into calls without effect.
 */
#include "alarmdlg.h"

#include "alarmresources.h"
#include "res_icon_reader.h"
#include "pm_app.h"
#include "setup_playalert.h"
#include "setup_utility.h"
#include "util_datetime.h"
#include "util_flipstatus.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

enum {
    ALERT_TYPE_ALARM = 5,
    ALERT_VOLUME = 60,
    PM_MSG_STAY_AWAKE = 0x8002,
    PM_VALUE_HOLD = 2,
    PM_VALUE_RELEASE = 0,
    FLIP_CLOSED = 1
};

static const char kContext[] = "ALARMCLOCK_AlarmDlg";

// The large dialog fills the content area; its two buttons share the bottom row, Snooze on the
// left and Dismiss on the right (screen coordinates).
static QRect dlgLargeR() { return ZGlobal::getContentR(); }
// With a content width of 320 each button is (320 - 15) / 2 = 152 wide; they start 5 and 162 from
// the left edge, which leaves 6 on the right.
static QRect dlgButtonR(int index)
{
    const QRect c = ZGlobal::getContentR();
    const int w = (c.width() - 15) / 2;
    return QRect(c.left() + 5 + index * (w + 5), c.bottom() - 35, w, 30);
}

ALARMCLOCK_AlarmDlg::ALARMCLOCK_AlarmDlg(QWidget *parent, const char *name, bool modal)
    : UTIL_Dialog(0, modal, parent, name), m_modal(modal)
{
    // The start value stands if the call leaves the variable untouched.
    int sleepSeconds = 60;
    SETUP_Utility::getLcdSleepTime(sleepSeconds);

    m_alert = new SETUP_PlayAlert(ALERT_TYPE_ALARM, QString(), ALERT_VOLUME, nullptr, nullptr);
    m_alert->PlayAlert();
    connect(m_alert, &SETUP_PlayAlert::AlertFinished, this, &ALARMCLOCK_AlarmDlg::slotAlertFinished);

    m_powerTimer = new QTimer(this);
    connect(m_powerTimer, &QTimer::timeout, this, &ALARMCLOCK_AlarmDlg::slotTimeout);
    // The timer repeats, but after the first timeout the hold is gone and slotTimeout finds
    // nothing to do.
    m_powerTimer->start(sleepSeconds * 1000);

    setGeometry(dlgLargeR());

    m_title = new QLabel(ALARMCLOCK_text(kContext, "TXT_RID_LABEL1_ALARM", "Alarm"), this);
    m_title->setGeometry(20, 50, 150, 30);

    m_icon = new QPixmap(RES_ICON_Reader::getIcon(QStringLiteral("InSet_Picker_Time.gif"), true));
    m_iconLabel = new QLabel(this);
    m_iconLabel->setPixmap(*m_icon);
    m_iconLabel->setGeometry(10, 90, 30, 30);

    m_timeLabel = new QLabel(this);
    m_timeLabel->setGeometry(60, 90, 100, 30);

    m_dismiss = new UTIL_PushButton(ALARMCLOCK_text(kContext, "TXT_RID_CBUTTON_DISMISS", "Dismiss"), this);
    // The button area is in screen coordinates and has to be mapped into the dialog, so the
    // dialog's own geometry must be set before this.
    m_dismiss->setGeometry(ZGlobal::mapFromGlobalR(this, dlgButtonR(1)));
    connect(m_dismiss, &QPushButton::clicked, this, &ALARMCLOCK_AlarmDlg::dismiss);

    m_snooze = new UTIL_PushButton(ALARMCLOCK_text(kContext, "TXT_RID_D2BUTTON_SNOOZE", "Snooze"), this);
    m_snooze->setGeometry(ZGlobal::mapFromGlobalR(this, dlgButtonR(0)));
    connect(m_snooze, &QPushButton::clicked, this, &ALARMCLOCK_AlarmDlg::snooze);

    setFocusPolicy(Qt::NoFocus);
    clearFocus();

    m_powerHold = false;
    // A dialog that comes up with the flip closed takes no hold, and opening the flip later does
    // not start one.
    if (UTIL_GetFlipStatus() == 0)
        holdPower();

    // The application tells flip changes when it knows them; the platform's notifier always does.
    if (qApp && qApp->metaObject()->indexOfSignal("flipStatusChanged(int)") >= 0)
        connect(qApp, SIGNAL(flipStatusChanged(int)), this, SLOT(onFlipStatusChanged(int)));
    // If both sources report the same closing, the second releasePower returns at once.
    connect(UTIL_FlipStatusNotifier::instance(), &UTIL_FlipStatusNotifier::flipStatusChanged, this,
            &ALARMCLOCK_AlarmDlg::onFlipStatusChanged);
}

ALARMCLOCK_AlarmDlg::~ALARMCLOCK_AlarmDlg()
{
    m_alert->StopAlert();
    delete m_alert;
    // Needed when the dialog goes before its timer fires; the phone would otherwise be kept awake
    // with no alarm showing.
    releasePower();
    delete m_icon;
}

void ALARMCLOCK_AlarmDlg::setAlarm(uint alarm)
{
    m_alarm = alarm;
    // The added second makes an alarm delivered at 07:59:59 show 08:00.
    const QTime shown = UTIL_DateTime::currentDateTime().addSecs(1).time();
    m_timeLabel->setText(UTIL_DateTime::timeToString(shown, UTIL_DateTime::getTimeFormat(), 0));
}

// The end of the sound is no answer: the dialog stays up and waits for a button.
void ALARMCLOCK_AlarmDlg::slotAlertFinished() {}

void ALARMCLOCK_AlarmDlg::slotTimeout()
{
    if (m_powerHold)
        releasePower();
}

void ALARMCLOCK_AlarmDlg::onFlipStatusChanged(int status)
{
    if (status == FLIP_CLOSED)
        releasePower();
}

void ALARMCLOCK_AlarmDlg::snooze()
{
    if (m_modal)
        accept();
    // Comes last because the receiver may give up the dialog; nothing here touches a member
    // afterwards.
    emit sigSnooze(m_alarm);
}

void ALARMCLOCK_AlarmDlg::dismiss()
{
    if (m_modal)
        accept();
    emit sigDismiss(m_alarm);
}

void ALARMCLOCK_AlarmDlg::holdPower()
{
    if (m_powerHold)
        return;
    m_powerHandle = PM_app_connect();
    // Without a connection m_powerHold stays false: the alarm rings all the same and there is
    // nothing to release.
    if (m_powerHandle < 0)
        return;
    const int32_t value = PM_VALUE_HOLD;
    m_powerHold = PM_app_sendMsg(m_powerHandle, PM_MSG_STAY_AWAKE, &value, sizeof value) > 0;
}

void ALARMCLOCK_AlarmDlg::releasePower()
{
    if (!m_powerHold)
        return;
    const int32_t value = PM_VALUE_RELEASE;
    if (PM_app_sendMsg(m_powerHandle, PM_MSG_STAY_AWAKE, &value, sizeof value) > 0)
        PM_app_disconnect(m_powerHandle);
    m_powerHold = false;
}
