/*
 * Keeps the process's alarm list and settings in memory and moves them to and from their stores.
 * Construction loads the settings, then the list, and then listens on the alarm clock's channel; a
 * change message there discards the records, reads the file again and emits a signal. The list
 * owns its records until removeAt or clearAlarms hands them back. A load that finds the file
 * unreadable leaves an error text behind, and saving is refused while that text is set.
 */
#include "alarmsettings.h"

#include "alarmids.h"
#include "am_alarmserver.h"
#include "am_global.h"
#include "atomicfile.h"
#include "phonepath.h"
#include "qcopchannel.h"
#include "setupsetmanager.h"
#include "util_datetime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <sys/stat.h>

static const char kGroup[] = "ALARMCLOCK";
static ALARMCLOCK_SettingInfo *g_instance = nullptr;

// Takes errno as a value, so it must be read before another call can overwrite it.
static int saveResult(int err)
{
    return err == ENOSPC ? ALARMCLOCK_SAVE_FULL : ALARMCLOCK_SAVE_FAILED;
}

// After destroyInstance the next call builds a new object, which reads the stores afresh.
ALARMCLOCK_SettingInfo *ALARMCLOCK_SettingInfo::instance()
{
    if (!g_instance)
        g_instance = new ALARMCLOCK_SettingInfo;
    return g_instance;
}

bool ALARMCLOCK_SettingInfo::hasInstance()
{
    return g_instance != nullptr;
}

void ALARMCLOCK_SettingInfo::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

ALARMCLOCK_SettingInfo::ALARMCLOCK_SettingInfo() : QObject(nullptr)
{
    loadSettings();
    loadAlarmList();
    m_channel = new QCopChannel(QCString(ALARMCLOCK_CHANNEL), this);
    connect(m_channel, &QCopChannel::received, this, &ALARMCLOCK_SettingInfo::onAlarmClockMessage);
}

ALARMCLOCK_SettingInfo::~ALARMCLOCK_SettingInfo()
{
    destroyAlarms();
    // Covers a direct delete as well as destroyInstance, so instance() does not return a dangling
    // pointer.
    if (g_instance == this)
        g_instance = nullptr;
}

void ALARMCLOCK_SettingInfo::destroyAlarms()
{
    qDeleteAll(m_alarms);
    m_alarms.clear();
}

void ALARMCLOCK_SettingInfo::loadSettings()
{
    SETUP_SET_Manager store(AM_Global::APP_ALARMCLOCK, false);
    store.getSettingInfo(QLatin1String(kGroup), QStringLiteral("snoozeTime"), snoozeTime, 5u);
    store.getSettingInfo(QLatin1String(kGroup), QStringLiteral("powerOffAlarm"), powerOffAlarm, true);
    // The kind handed to the alarm server follows the power-off setting; saveSettings does not
    // recompute it.
    alarmKind = powerOffAlarm ? 9 : 8;
}

int ALARMCLOCK_SettingInfo::saveSettings()
{
    SETUP_SET_Manager store(AM_Global::APP_ALARMCLOCK, false);
    store.setSettingInfo(QLatin1String(kGroup), QStringLiteral("snoozeTime"), unsigned(snoozeTime));
    store.setSettingInfo(QLatin1String(kGroup), QStringLiteral("powerOffAlarm"), powerOffAlarm);
    // Without this, a stale ENOSPC from an earlier call could make an unrelated flush failure look
    // like a full store.
    errno = 0;
    if (store.flush())
        return ALARMCLOCK_SAVE_OK;
    return saveResult(errno);
}

void ALARMCLOCK_SettingInfo::registerNextAlarm()
{
    if (m_alarms.isEmpty())
        return;
    // The upper bound for the search: an alarm due at or after this moment is not chosen.
    QDateTime earliest(QDate(3000, 12, 31), QTime(0, 0));
    const ALARMCLOCK_AlarmRecord *candidate = nullptr;
    const int64_t now = UTIL_DateTime::currentTimeT();
    for (const ALARMCLOCK_AlarmRecord *r : m_alarms) {
        // The strict comparison keeps the first record in the list when two are due together. The
        // UTC test drops past dates, including the 1900 placeholder of a new record.
        if (r->isActive() && r->nextAlarm < earliest && r->nextAlarmUtc > now) {
            earliest = r->nextAlarm;
            candidate = r;
        }
    }
    if (!candidate)
        return;
    AM_AlarmServer::addAlarm(ALARMCLOCK_OWNER_UUID, earliest, candidate->alarmId, alarmKind, candidate->toBytes(),
                             ALARMCLOCK_PLUGIN_UUID);
}

uint32_t ALARMCLOCK_SettingInfo::insertAlarm(ALARMCLOCK_AlarmRecord *record)
{
    auto key = [](const ALARMCLOCK_AlarmRecord *r) { return uint32_t(r->alarmTime.msecsSinceStartOfDay()); };
    int pos = 0;
    // Stops at the first record that is not earlier. With 06:30 and 07:30 in the list, another
    // 07:30 gets position 1.
    while (pos < m_alarms.size() && key(m_alarms[pos]) < key(record))
        ++pos;
    m_alarms.insert(pos, record);
    return uint32_t(pos);
}

int32_t ALARMCLOCK_SettingInfo::removeAt(uint32_t position)
{
    if (position >= count())
        return -1;
    m_alarms.removeAt(int(position));
    return 1;
}

int32_t ALARMCLOCK_SettingInfo::clearAlarms()
{
    // Unlike destroyAlarms this deletes nothing, so pointers the caller holds stay valid.
    m_alarms.clear();
    return 0;
}

ALARMCLOCK_AlarmRecord *ALARMCLOCK_SettingInfo::alarmAt(uint32_t position) const
{
    return position < count() ? m_alarms[int(position)] : nullptr;
}

uint32_t ALARMCLOCK_SettingInfo::maxAlarmId() const
{
    if (m_alarms.isEmpty())
        return 0xFFFFFFFFu;
    // Compared as unsigned, so a negative number would rank above the positive ones.
    uint32_t best = 0;
    for (const ALARMCLOCK_AlarmRecord *r : m_alarms)
        best = std::max(best, uint32_t(r->alarmId));
    return best;
}

bool ALARMCLOCK_SettingInfo::hasActiveAlarm() const
{
    // Looks at the switch alone, whereas isActive also counts a snoozed alarm that is switched
    // off.
    for (const ALARMCLOCK_AlarmRecord *r : m_alarms)
        if (r->enabled)
            return true;
    return false;
}

QString ALARMCLOCK_SettingInfo::alarmDirectory()
{
    QString base = Plat_env("KELVO_APP_WRITE_PATH");
    if (base.isEmpty())
        base = Plat_fixedPath("/kelvo/appwrite");
    return base + QStringLiteral("/alarmclock");
}

QString ALARMCLOCK_SettingInfo::alarmListPath()
{
    return alarmDirectory() + QStringLiteral("/ac_timer.dat");
}

void ALARMCLOCK_SettingInfo::loadAlarmList()
{
    const QString path = alarmListPath();
    QFile f(path);
    // Cleared at the start of each load, so a successful read allows saving again.
    m_listError.clear();
    if (QFileInfo(path).isDir()) {
        m_listError = QStringLiteral("it is a folder");
    } else if (!f.open(QIODevice::ReadOnly)) {
        // A missing file is no error: the text stays empty, and a later save may create the file.
        if (!QFileInfo::exists(path))
            return;
        m_listError = f.errorString();
    }
    if (!m_listError.isEmpty()) {
        fprintf(stderr, "alarm clock: %s cannot be read (%s); it is left as it is and not saved over\n",
                qPrintable(path), qPrintable(m_listError));
        return;
    }
    // The old records go only once the file is open, so a failed open leaves them alone.
    destroyAlarms();
    ALARMCLOCK_readAlarmList(&f, m_alarms);
}

int32_t ALARMCLOCK_SettingInfo::saveAlarmList()
{
    if (!m_listError.isEmpty())
        return ALARMCLOCK_SAVE_FAILED;
    const QString dir = alarmDirectory();
    if (!QDir(dir).exists()) {
        const QByteArray path = QFile::encodeName(dir);
        // Creates the last folder of the path, so its parent must exist. EEXIST is accepted
        // because another process may have made the folder since the check.
        if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST)
            return saveResult(errno);
    }
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(ALARMCLOCK_STREAM_VERSION);
    for (const ALARMCLOCK_AlarmRecord *r : m_alarms)
        s << *r;
    // Written beside the old file, synced and renamed over it: a failure at any step leaves the
    // old list whole, and is reported.
    if (!Plat_writeFileAtomically(alarmListPath(), bytes))
        return saveResult(errno);
    return ALARMCLOCK_SAVE_OK;
}

void ALARMCLOCK_SettingInfo::onAlarmClockMessage(const QCString &msg, const QByteArray &)
{
    if (msg != ALARMCLOCK_EVENTS_CHANGED)
        return;
    // Emptied before loading, because loadAlarmList keeps the old records when the file is missing
    // or unreadable. The signal is emitted in those cases too.
    destroyAlarms();
    loadAlarmList();
    emit sigAlarmListReloaded();
}
