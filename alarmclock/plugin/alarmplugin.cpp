/*
 * Handles the alarm server's calls for the alarm clock. onTimeOut opens two displays, the dialog
 * and the server's client, and registers the next occurrence; the answer arrives in slotSnooze or
 * slotDismiss, which change the record, save the list and end in finishRinging. m_ringing is true
 * from the ringing to the first answer. Changes of time, zone or daylight saving recompute the
 * next times and register again. The settings object is shared by the whole process and destroyed
 * when a ringing or change is done, so the next one starts from the saved file.
 */
#include "alarmplugin.h"

#include "alarmclient.h"
#include "alarmdlg.h"
#include "alarmids.h"
#include "alarmsettings.h"
#include "am_alarmserver.h"
#include "util_datetime.h"

ALARMCLOCK_Plugin::ALARMCLOCK_Plugin() : QObject(nullptr) {}

ALARMCLOCK_Plugin::~ALARMCLOCK_Plugin()
{
    delete m_dialog.data();
    delete m_client.data();
    // A ringing cut short keeps no settings object behind: the next plug-in reads the file afresh.
    if (m_ringing)
        ALARMCLOCK_SettingInfo::destroyInstance();
}

// Success takes a reference, which the caller gives back with release. For an unknown id the
// caller gets a null pointer and no reference is taken.
int32_t ALARMCLOCK_Plugin::queryInterface(const QUuid &id, QUnknownInterface **out)
{
    if (!out)
        return ALARMCLOCK_E_NOINTERFACE;
    *out = nullptr;
    if (id == IID_QUnknown || id == IID_AlarmServerPlugin) {
        *out = static_cast<AlarmServerPluginInterface *>(this);
    } else if (id == IID_AlarmPluginObject) {
        // The server's convention for this id: the QObject travels in the interface slot.
        *out = reinterpret_cast<QUnknownInterface *>(static_cast<QObject *>(this));
    } else {
        return ALARMCLOCK_E_NOINTERFACE;
    }
    addRef();
    return QS_OK;
}

// Returns the count before the increase, whereas release returns the count after the decrease.
int32_t ALARMCLOCK_Plugin::addRef()
{
    return m_refs++;
}

int32_t ALARMCLOCK_Plugin::release()
{
    // Kept in a local variable because the member is gone once the object has deleted itself.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void ALARMCLOCK_Plugin::onTimeOut(const QUuid &owner, const QDateTime &when, int32_t alarmId, int32_t kind,
                                  const QByteArray &, bool)
{
    // An alarm switched off since it was registered does not ring. A settings object kept by a
    // ringing still in progress is left alone.
    {
        // Asked before instance(), which creates an object if there is none; only one created for
        // this check is destroyed again.
        const bool existed = ALARMCLOCK_SettingInfo::hasInstance();
        ALARMCLOCK_AlarmRecord *r = ALARMCLOCK_SettingInfo::instance()->alarmAt(uint32_t(alarmId));
        // Only a record that is found and inactive stops the ringing. With no record at that
        // position the alarm still rings.
        if (r && !r->isActive()) {
            if (!existed)
                ALARMCLOCK_SettingInfo::destroyInstance();
            return;
        }
    }

    m_idle = false;
    m_ringing = true;

    // A new ringing replaces the display of an unanswered earlier one.
    if (m_client) {
        // Disconnected first, so that a late answer from the old display is not taken for the new
        // ringing.
        m_client->disconnect(this);
        m_client->deleteLater();
    }
    m_client = new CLI::AlarmClient(nullptr, nullptr);
    m_client->setID(uint(alarmId));
    connect(m_client, &CLI::AlarmClient::snooze, this, &ALARMCLOCK_Plugin::slotSnooze);
    connect(m_client, &CLI::AlarmClient::dismiss, this, &ALARMCLOCK_Plugin::slotDismiss);
    connect(m_client, &CLI::AlarmClient::closeDisplay, this, &ALARMCLOCK_Plugin::slotDismiss);
    m_client->displayInfo(UTIL_DateTime::currentDateTime().addSecs(1));

    if (m_dialog) {
        m_dialog->disconnect(this);
        m_dialog->deleteLater();
    }
    m_dialog = new ALARMCLOCK_AlarmDlg(nullptr, "Alarm Dialog", false);
    m_dialog->setAlarm(uint(alarmId));
    connect(m_dialog, &ALARMCLOCK_AlarmDlg::sigSnooze, this, &ALARMCLOCK_Plugin::slotSnooze);
    connect(m_dialog, &ALARMCLOCK_AlarmDlg::sigDismiss, this, &ALARMCLOCK_Plugin::slotDismiss);
    m_dialog->show();

    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    if (ALARMCLOCK_AlarmRecord *r = settings->alarmAt(uint32_t(alarmId))) {
        // Searching from ten seconds ahead skips the occurrence that is ringing now: for a daily
        // 08:00 alarm delivered at 07:59:58 the search starts at 08:00:08 and finds the next day.
        const QDateTime t = UTIL_DateTime::currentDateTime().addSecs(10);
        r->setNextAlarm(r->nextOccurrence(t));
        // Registered before any answer, so an alarm that nobody answers still has its next
        // occurrence with the server.
        AM_AlarmServer::addAlarm(owner, r->nextAlarm, r->alarmId, kind, QByteArray(), ALARMCLOCK_PLUGIN_UUID);
    }
    // Looks at the other one of the first two positions: 1 when alarm 0 rings, otherwise 0.
    if (ALARMCLOCK_AlarmRecord *other = settings->alarmAt(alarmId == 0 ? 1 : 0)) {
        if (other->nextAlarm > when && other->isActive())
            AM_AlarmServer::addAlarm(owner, other->nextAlarm, other->alarmId, kind, QByteArray(),
                                     ALARMCLOCK_PLUGIN_UUID);
    }
}

void ALARMCLOCK_Plugin::slotSnooze(uint alarmId)
{
    // The dialog and the server's display both answer; only the first answer counts.
    if (!m_ringing)
        return;
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    if (ALARMCLOCK_AlarmRecord *r = settings->alarmAt(alarmId)) {
        r->snoozed = 1;
        // The snooze counts from the answer and not from the alarm time: with a snoozeTime of 5,
        // an answer at 08:01 rings again at 08:06.
        r->setNextAlarm(UTIL_DateTime::currentDateTime().addSecs(qint64(settings->snoozeTime) * 60));
    }
    settings->saveAlarmList();
    finishRinging();
}

void ALARMCLOCK_Plugin::slotDismiss(uint alarmId)
{
    if (!m_ringing)
        return;
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    if (ALARMCLOCK_AlarmRecord *r = settings->alarmAt(alarmId)) {
        r->spareCount = 0;
        // Cleared whatever the repeat mode, because a record still marked as snoozed would count
        // as active even when switched off.
        r->snoozed = 0;
        if (r->repeatMode == ALARMCLOCK_AlarmRecord::REPEAT_ONCE)
            r->enabled = 0;
        else
            r->setNextAlarm(r->nextOccurrence(UTIL_DateTime::currentDateTime()));
    }
    // The save has to come before finishRinging, which destroys the settings object and the
    // changed record with it.
    settings->saveAlarmList();
    finishRinging();
}

void ALARMCLOCK_Plugin::finishRinging()
{
    // Cleared first, so that a second answer arriving from now on returns at once.
    m_ringing = false;
    // Both may be in the middle of emitting the signal that brought us here.
    if (m_dialog) {
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
    if (m_client) {
        m_client->deleteLater();
        m_client = nullptr;
    }
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    // The ringing re-registered the alarm at its next occurrence; a once alarm just dismissed must
    // not keep that registration, so the server is given the records' state afresh.
    AM_AlarmServer::removeAlarm(ALARMCLOCK_OWNER_UUID);
    // Puts back at most one alarm, the earliest active one still ahead, which after a snooze can
    // be the snoozed alarm itself.
    settings->registerNextAlarm();
    ALARMCLOCK_SettingInfo::destroyInstance();
    // The last step, since the listener is handed this object and may release it; no member is
    // used after the call.
    if (!m_idle && completionListener)
        completionListener->alarmFinished(completionCookie, this);
}

void ALARMCLOCK_Plugin::onAlarmDated(const QUuid &, const QDateTime &, int32_t, int32_t, const QByteArray &, bool,
                                     ALARM_DATED_REASON_T reason)
{
    // A removed alarm is left alone; going on would register alarms again right after the removal.
    if (reason == ALARM_DATED_REMOVED)
        return;
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    const QDateTime now = UTIL_DateTime::currentDateTime();
    for (uint32_t pos = 0; pos < 2; ++pos) {
        ALARMCLOCK_AlarmRecord *r = settings->alarmAt(pos);
        // A snoozed alarm keeps its time, as nextOccurrence would replace the end of the snooze
        // with the regular alarm time.
        if (r && r->enabled && !r->snoozed)
            r->setNextAlarm(r->nextOccurrence(now));
    }
    settings->registerNextAlarm();
    settings->saveAlarmList();
    ALARMCLOCK_SettingInfo::destroyInstance();
}

// Say a daily 08:00 alarm is snoozed until 08:05 and the change comes at 08:02. With keepSnoozed,
// as for daylight saving, it stays at 08:05; without it, as for a new time or zone, an enabled
// alarm moves on to its next regular 08:00.
void ALARMCLOCK_Plugin::recomputeAndRegister(bool keepSnoozed)
{
    ALARMCLOCK_SettingInfo *settings = ALARMCLOCK_SettingInfo::instance();
    const QDateTime now = UTIL_DateTime::currentDateTime();
    for (uint32_t pos = 0; pos < 2; ++pos) {
        ALARMCLOCK_AlarmRecord *r = settings->alarmAt(pos);
        if (r && r->enabled && !(keepSnoozed && r->snoozed))
            r->setNextAlarm(r->nextOccurrence(now));
    }
    // The old registration goes first, since it may hold a time worked out before the change.
    AM_AlarmServer::removeAlarm(ALARMCLOCK_OWNER_UUID);
    settings->registerNextAlarm();
    settings->saveAlarmList();
    ALARMCLOCK_SettingInfo::destroyInstance();
}

void ALARMCLOCK_Plugin::onTimeChanged() { recomputeAndRegister(false); }

void ALARMCLOCK_Plugin::onTZChanged() { recomputeAndRegister(false); }

void ALARMCLOCK_Plugin::onDSTChanged() { recomputeAndRegister(true); }

// The object comes back with the reference taken by queryInterface, so the caller ends its use
// with release and not with delete.
QUnknownInterface *ALARMCLOCK_instantiate()
{
    auto *plugin = new ALARMCLOCK_Plugin;
    QUnknownInterface *iface = nullptr;
    if (plugin->queryInterface(IID_QUnknown, &iface) != QS_OK) {
        delete plugin;
        return nullptr;
    }
    return iface;
}
