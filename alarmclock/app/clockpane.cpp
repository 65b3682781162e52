#include "clockpane.h"

#include "alarmclockrow.h"
#include "alarmids.h"
#include "alarmresources.h"
#include "res_icon_reader.h"
#include "alarmsettings.h"
#include "am_alarmserver.h"
#include "util_datetime.h"
#include "utilcst.h"
#include "zmessagebox.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

static const char kContext[] = "ALARMCLOCK_ClockPane";
static const uint32_t kSnoozeMinutes[] = {1, 5, 10, 15};

namespace {

// Closes the pane from its own event loop, so a close started inside one of its slots never
// destroys it under that slot.
class ALARMCLOCK_CloseFilter : public QObject {
public:
    ALARMCLOCK_CloseFilter() : QObject(nullptr) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        watched->removeEventFilter(this);
        watched->deleteLater();
        deleteLater();
        return true;
    }
};

} // namespace

ALARMCLOCK_ClockPane::ALARMCLOCK_ClockPane() : ZMainWidget(false, nullptr, nullptr)
{
    // Point size 18 on the phone's 72-dpi screen: 18 pixels here too, whatever this screen's dpi.
    QFont f = QApplication::font();
    f.setPixelSize(18);
    setFont(f);

    m_view = static_cast<ZScrollView *>(getContentWidget(true));
    m_view->enableClipper(true);
    // The rows are the screen's width and stand 5 pixels in, so the content is 5 pixels wider than
    // the screen; what they show ends before the edge, and a sideways scroll bar would only take
    // a line of the screen.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget *viewport = m_view->clipper();

    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    if (settings->count() == 0)
        createDefaultAlarms();
    else if (settings->count() == 1)
        completeAlarms();  // the second record was damaged: the first stays as it was
    connect(settings, &ALARMCLOCK_SettingInfo::sigAlarmListReloaded, this, &ALARMCLOCK_ClockPane::slotRebindRows);

    m_row0 = new ALARMCLOCK_Clock(viewport, nullptr);
    m_view->addChild(m_row0, 5, 0);
    m_row0->bind(settings->alarmAt(0));
    m_row1 = new ALARMCLOCK_Clock(viewport, nullptr);
    m_view->addChild(m_row1, 5, 70);
    m_row1->bind(settings->alarmAt(1));

    m_snoozeLabel = new QLabel(ALARMCLOCK_text(kContext, "TXT_RID_LABEL1_SNOOZE_COLON", "Snooze:"), viewport);
    // Sized before it is placed: the scroll view's contents grow to what they are given.
    m_snoozeLabel->setGeometry(5, 145, 70, 24);
    m_view->addChild(m_snoozeLabel, 5, 145);

    m_snooze = new QComboBox(viewport);
    m_snooze->addItem(ALARMCLOCK_text(kContext, "TXT_RID_LABEL1_1_MIN", "1 min"));
    m_snooze->addItem(ALARMCLOCK_text(kContext, "TXT_RID_LABEL1_5_MIN", "5 min"));
    m_snooze->addItem(ALARMCLOCK_text(kContext, "TXT_RID_LABEL1_10_MIN", "10 min"));
    m_snooze->addItem(ALARMCLOCK_text(kContext, "TXT_RID_LABEL1_15_MIN", "15 min"));
    m_snooze->resize(160, 24);
    m_view->addChild(m_snooze, m_snoozeLabel->width() + 5, 145);
    connect(m_snooze, QOverload<int>::of(&QComboBox::activated), this, &ALARMCLOCK_ClockPane::setSnoozeTime);

    m_powerOff = new QCheckBox(ALARMCLOCK_text(kContext, "TXT_RID_LABEL1_ALARM_WHEN_POWER_OFF", "Alarm when power off"),
                               viewport);
    m_powerOff->setGeometry(5, 174, 230, 50);
    m_view->addChild(m_powerOff, 5, 174);
    connect(m_powerOff, &QCheckBox::toggled, this, &ALARMCLOCK_ClockPane::setPoweroffAlarm);

    m_cst = new UTIL_CST(this, ALARMCLOCK_text(kContext, "TXT_RID_CBUTTON_SAVE", "Save"), QStringLiteral("CST_Menu"),
                         QStringLiteral("CST_Back"));
    setCSTWidget(m_cst);
    m_cst->getLeftBtn()->setEnabled(false);
    m_cst->setRightKey(QStringLiteral("CST_Exit"));
    connect(m_cst->getRightBtn(), &QPushButton::clicked, this, &ALARMCLOCK_ClockPane::exitSlot);
    connect(m_cst->getMidBtn(), &QPushButton::clicked, this, &ALARMCLOCK_ClockPane::doneSlot);

    updateUI();
    if (!settings->alarmListError().isEmpty())
        QTimer::singleShot(0, this, &ALARMCLOCK_ClockPane::showUnreadableList);
}

QString ALARMCLOCK_ClockPane::unreadableListText()
{
    return ALARMCLOCK_text(kContext, "TXT_RID_CONTENT_ICON_ALARM_LIST_UNREADABLE",
                           "The alarm list %1 cannot be read (%2). It is kept as it is, and changes cannot be saved.")
        .arg(ALARMCLOCK_SettingInfo::alarmListPath().section(QLatin1Char('/'), -1),
             ALARMCLOCK_SettingInfo::instance()->alarmListError());
}

void ALARMCLOCK_ClockPane::showUnreadableList()
{
    // Stays until the user has read it; the screen behind it still works.
    auto *box = new ZMessageBox(this, RES_ICON_Reader::getIcon(QStringLiteral("Dialog_Error.gif"), true),
                                unreadableListText(), ALARMCLOCK_text(kContext, "TXT_RID_D1BUTTON_OK", "OK"));
    box->setModal(false);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->show();
    box->raise();
}

ALARMCLOCK_ClockPane::~ALARMCLOCK_ClockPane()
{
    delete m_row0;
    delete m_row1;
    ALARMCLOCK_SettingInfo::destroyInstance();
}

uint32_t ALARMCLOCK_ClockPane::snoozeMinutes(int index)
{
    return index >= 0 && index < 4 ? kSnoozeMinutes[index] : 5;
}

int ALARMCLOCK_ClockPane::snoozeIndex(uint32_t minutes)
{
    for (int i = 0; i < 4; ++i)
        if (kSnoozeMinutes[i] == minutes)
            return i;
    return 0;
}

namespace {
ALARMCLOCK_AlarmRecord *defaultAlarm(int number)
{
    const QDateTime t(UTIL_DateTime::currentDateTime().date(), QTime(8, 0));
    auto *r = new ALARMCLOCK_AlarmRecord(number);
    r->alarmTime = QTime(8, 0);
    r->repeatMode = ALARMCLOCK_AlarmRecord::REPEAT_DAILY;
    r->setNextAlarm(r->nextOccurrence(t));
    r->enabled = 0;
    return r;
}
}  // namespace

void ALARMCLOCK_ClockPane::completeAlarms()
{
    // The missing alarm goes behind the one that was read, whatever their times, so alarm 0 keeps
    // position 0 when it is the one read.
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    settings->appendAlarm(defaultAlarm(settings->alarmAt(0)->alarmId == 1 ? 0 : 1));
}

void ALARMCLOCK_ClockPane::createDefaultAlarms()
{
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    ALARMCLOCK_AlarmRecord *alarms[2];
    for (int n = 0; n < 2; ++n)
        alarms[n] = defaultAlarm(n);
    // Equal times: the later insertion goes in front, so alarm 0 ends at position 0.
    settings->insertAlarm(alarms[1]);
    settings->insertAlarm(alarms[0]);
}

void ALARMCLOCK_ClockPane::slotRebindRows()
{
    // The records were read again; the old ones are gone.
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    if (settings->count() == 0)
        createDefaultAlarms();
    else if (settings->count() == 1)
        completeAlarms();
    m_row0->bind(settings->alarmAt(0));
    m_row1->bind(settings->alarmAt(1));
    updateUI();
}

void ALARMCLOCK_ClockPane::setSnoozeTime(int index)
{
    ALARMCLOCK_SettingInfo::instance()->snoozeTime = snoozeMinutes(index);
}

void ALARMCLOCK_ClockPane::setPoweroffAlarm(bool on)
{
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    settings->powerOffAlarm = on;
    settings->alarmKind = on ? 11 : 10;
}

void ALARMCLOCK_ClockPane::updateUI()
{
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    m_row0->updateUI();
    m_row1->updateUI();
    m_snooze->setCurrentIndex(snoozeIndex(settings->snoozeTime));
    // Showing the stored state is no user's choice: the kind stays as loaded.
    QSignalBlocker block(m_powerOff);
    m_powerOff->setChecked(settings->powerOffAlarm);
}

void ALARMCLOCK_ClockPane::exitSlot()
{
    closePane();
}

void ALARMCLOCK_ClockPane::doneSlot()
{
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    const QDateTime now = UTIL_DateTime::currentDateTime();
    for (uint32_t pos = 0; pos < 2; ++pos)
        if (ALARMCLOCK_AlarmRecord *r = settings->alarmAt(pos))
            r->setNextAlarm(r->nextOccurrence(now));

    const int a = settings->saveSettings();
    const int b = settings->saveAlarmList();
    if (a != ALARMCLOCK_SAVE_OK || b != ALARMCLOCK_SAVE_OK) {
        const QPixmap icon = RES_ICON_Reader::getIcon(QStringLiteral("Dialog_Error.gif"), true);
        QString text = a == ALARMCLOCK_SAVE_FULL || b == ALARMCLOCK_SAVE_FULL
                           ? ALARMCLOCK_text(kContext, "TXT_RID_CONTENT_ICON_MEMORY_FULL", "Memory Full")
                           : ALARMCLOCK_text(kContext, "TXT_RID_CONTENT_ICON_OPERATION_FAILED", "Operation Failed");
        if (!settings->alarmListError().isEmpty())
            text = unreadableListText();
        // Over the pane, which stays: a box of its own would open wherever the window system puts it.
        ZMessageBox::timerMessage(this, icon, text, 2, 1);
        return;
    }
    AM_AlarmServer::removeAlarm(ALARMCLOCK_OWNER_UUID);
    settings->registerNextAlarm();
    closePane();
}

void ALARMCLOCK_ClockPane::closePane()
{
    installEventFilter(new ALARMCLOCK_CloseFilter);
    QApplication::postEvent(this, new QCloseEvent);
    if (QAbstractEventDispatcher *d = QCoreApplication::eventDispatcher())
        d->wakeUp();
}
