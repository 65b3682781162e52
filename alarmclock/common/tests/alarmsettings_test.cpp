/*
 * Checks the process-wide settings object: the stored settings, the alarm list kept in time order,
 * the alarm picked for the server, and saving and reloading the list file. The tests run in a
 * sandbox with the clock fixed at 07:00 on 3 March 2026, so at(3, 7) is exactly now. settings()
 * creates the object on demand, and after destroyInstance the next call builds a new one from what
 * is stored; that is how a test tells saved state from state in memory. What reached the alarm
 * server is read back from its registrations or from the recorded calls.
 */
#include "alarmids.h"
#include "alarmsettings.h"
#include "alarmtestsupport.h"
#include "am_alarmserver.h"
#include "atomicfile.h"
#include "sandbox.h"
#include "setupsetmanager.h"
#include "sysutil_record.h"
#include "testfiles.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include <cstdio>
#include <functional>


namespace {

// Days are days of March 2026, the month of the fixed clock: at(3, 7, 10) is ten minutes ahead.
QDateTime at(int day, int h, int m = 0) { return QDateTime(QDate(2026, 3, day), QTime(h, m)); }

// The new record belongs to whoever calls this until insertAlarm hands it to the list.
ALARMCLOCK_AlarmRecord *record(int id, QTime time, bool enabled = true)
{
    auto *r = new ALARMCLOCK_AlarmRecord(id);
    r->alarmTime = time;
    r->enabled = enabled ? 1 : 0;
    return r;
}

class AlarmSettingsTest : public SandboxedTest {
protected:
    void SetUp() override { setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:00", 1); }
    // The sync error, the write hook, the variable and the settings object all live longer than
    // one test. They are put back here because a test left early by a failed ASSERT would
    // otherwise pass a failing disk on to the next one.
    void TearDown() override
    {
        ALARMTEST_failDiskSync(0);
        Plat_setAtomicWriteHook(nullptr);
        unsetenv("PHONE_FAKE_TIME");
        ALARMCLOCK_SettingInfo::destroyInstance();
    }
    ALARMCLOCK_SettingInfo *settings() { return ALARMCLOCK_SettingInfo::instance(); }
    // Filters the recorded server calls down to the registrations, so an empty result means none
    // was attempted, whatever other calls were made.
    QStringList addCalls()
    {
        QStringList out;
        for (const QString &l : UTIL_recordedCalls("alarmserver"))
            if (l.startsWith("addAlarm"))
                out << l;
        return out;
    }
};

} // namespace

TEST_F(AlarmSettingsTest, SettingsComeFromTheStoreWithDefaults)
{
    EXPECT_EQ(settings()->snoozeTime, 5u);
    EXPECT_TRUE(settings()->powerOffAlarm);
    EXPECT_EQ(settings()->alarmKind, 9);
    ALARMCLOCK_SettingInfo::destroyInstance();

    {
        // The block ends this store object before settings() reads the values back.
        SETUP_SET_Manager store(77, false);
        store.setSettingInfo("ALARMCLOCK", "snoozeTime", 7u);
        store.setSettingInfo("ALARMCLOCK", "powerOffAlarm", false);
        ASSERT_TRUE(store.flush());
    }
    EXPECT_EQ(settings()->snoozeTime, 7u);
    EXPECT_FALSE(settings()->powerOffAlarm);
    // alarmKind was not written above: it follows powerOffAlarm, 9 when that is true and 8 when it
    // is false.
    EXPECT_EQ(settings()->alarmKind, 8);

    // 15 is neither the default 5 nor the stored 7, so reading it back from a new object proves
    // the save.
    settings()->snoozeTime = 15;
    settings()->powerOffAlarm = true;
    ASSERT_EQ(settings()->saveSettings(), 0);
    ALARMCLOCK_SettingInfo::destroyInstance();
    EXPECT_EQ(settings()->snoozeTime, 15u);
    EXPECT_EQ(settings()->alarmKind, 9);
}

TEST_F(AlarmSettingsTest, ListKeepsTimeOrderAndAnswersBeyondItsEnd)
{
    ALARMCLOCK_SettingInfo *s = settings();
    // An empty list answers with the unsigned form of -1; adding 1 to it wraps to 0.
    EXPECT_EQ(s->maxAlarmId(), 0xFFFFFFFFu);
    EXPECT_EQ(s->alarmAt(0), nullptr);
    EXPECT_EQ(s->removeAt(0), -1);

    // Equal times: the later insertion goes in front, which puts alarm 0 at position 0.
    EXPECT_EQ(s->insertAlarm(record(1, QTime(8, 0), false)), 0u);
    EXPECT_EQ(s->insertAlarm(record(0, QTime(8, 0), false)), 0u);
    EXPECT_EQ(s->insertAlarm(record(5, QTime(23, 0), false)), 2u);
    // 06:00 goes to the front and moves the others back by one, so the ids now stand as 2, 0, 1,
    // 5.
    EXPECT_EQ(s->insertAlarm(record(2, QTime(6, 0), false)), 0u);
    EXPECT_EQ(s->alarmAt(1)->alarmId, 0);
    EXPECT_EQ(s->alarmAt(2)->alarmId, 1);
    EXPECT_EQ(s->maxAlarmId(), 5u);
    EXPECT_FALSE(s->hasActiveAlarm());
    // Registration judges differently: a record that is snoozed while off does get registered, as
    // the table in the next test shows.
    s->alarmAt(0)->snoozed = 1;
    EXPECT_FALSE(s->hasActiveAlarm()) << "only the on/off switch counts";
    s->alarmAt(3)->enabled = 1;
    EXPECT_TRUE(s->hasActiveAlarm());

    // 09:00 falls between 08:00 and 23:00, giving the ids 2, 0, 1, -1, 5. As an unsigned number -1
    // is larger than 5.
    s->insertAlarm(record(-1, QTime(9, 0), false));
    EXPECT_EQ(s->maxAlarmId(), 0xFFFFFFFFu) << "ids compare unsigned";

    // Position 4 is the 23:00 record. The pointer is fetched first because removeAt takes the
    // record out without deleting it, which leaves the deletion to the caller.
    ALARMCLOCK_AlarmRecord *r = s->alarmAt(4);
    EXPECT_EQ(s->removeAt(4), 1);
    delete r;
    EXPECT_EQ(s->removeAt(4), -1);
    EXPECT_EQ(s->count(), 4u);
}

// Each row builds a list and checks the one alarm that registerNextAlarm gives to the server. The
// next alarm time decides, and the position only breaks a tie: in the second row id 1, due on the
// 4th at 06:00, beats id 0, due on the 5th at 08:00.
TEST_F(AlarmSettingsTest, RegistersTheEarliestActiveAlarmStillAhead)
{
    struct Rec { int id; bool enabled; bool snoozed; QDateTime next; };
    // A wantId of -1 means that no registration may be made; wantWhen is not looked at then.
    struct Case { std::vector<Rec> recs; int wantId; QDateTime wantWhen; const char *why; } cases[] = {
        {{{0, true, false, at(4, 8)}, {1, true, false, at(4, 8)}}, 0, at(4, 8), "tie: position 0 wins"},
        {{{0, true, false, at(5, 8)}, {1, true, false, at(4, 6)}}, 1, at(4, 6), "earlier of two"},
        {{{0, true, false, at(3, 6)}, {1, false, false, at(4, 6)}}, -1, QDateTime(), "past and off: nothing"},
        {{{0, true, false, at(3, 7)}}, -1, QDateTime(), "due this very second: not ahead"},
        {{{0, false, true, at(3, 7, 10)}, {1, true, false, at(4, 7)}}, 0, at(3, 7, 10), "snoozed while off"},
        {{}, -1, QDateTime(), "empty list"},
    };
    for (const Case &c : cases) {
        // Recorded calls, registrations and the settings object would all carry over from the row
        // before.
        UTIL_clearRecordedCalls("alarmserver");
        AM_AlarmServer::clearAll();
        ALARMCLOCK_SettingInfo::destroyInstance();
        // Same time of day for all: inserted last to first, they end up in the order listed.
        for (auto it = c.recs.rbegin(); it != c.recs.rend(); ++it) {
            const Rec &rr = *it;
            ALARMCLOCK_AlarmRecord *r = record(rr.id, QTime(8, 0), rr.enabled);
            r->snoozed = rr.snoozed;
            r->setNextAlarm(rr.next);
            settings()->insertAlarm(r);
        }
        settings()->registerNextAlarm();
        const QList<AM_AlarmEntry> regs = AM_AlarmServer::registeredAlarms();
        // The calls are checked here and not the registrations, so an alarm added and removed
        // again would be noticed too.
        if (c.wantId < 0) {
            EXPECT_TRUE(addCalls().isEmpty()) << c.why;
            continue;
        }
        ASSERT_EQ(regs.size(), 1) << c.why;
        EXPECT_EQ(regs[0].alarmId, c.wantId) << c.why;
        EXPECT_EQ(regs[0].when, c.wantWhen) << c.why;
        EXPECT_EQ(regs[0].kind, 9) << c.why;
        EXPECT_EQ(regs[0].owner, ALARMCLOCK_OWNER_UUID);
        EXPECT_EQ(regs[0].plugin, ALARMCLOCK_PLUGIN_UUID);
        // alarmAt wants a position, not an id; the rows are written so that both are the same
        // number.
        EXPECT_EQ(regs[0].data, settings()->alarmAt(uint32_t(c.wantId))->toBytes()) << c.why;
    }
}

TEST_F(AlarmSettingsTest, RegistrationDataOfADefaultRecordIsItsRecordForm)
{
    ALARMCLOCK_AlarmRecord *r = record(0, QTime(8, 0));
    r->setNextAlarm(at(4, 8));
    settings()->insertAlarm(r);
    settings()->registerNextAlarm();
    const QList<AM_AlarmEntry> regs = AM_AlarmServer::registeredAlarms();
    ASSERT_EQ(regs.size(), 1);
    // One default record takes 34 bytes, which is why the file with two of them in the next test
    // has 68.
    EXPECT_EQ(regs[0].data.size(), 34);
}

TEST_F(AlarmSettingsTest, FailedSavesReportAndLeaveTheOldFileWhole)
{
    settings()->insertAlarm(record(0, QTime(8, 0)));
    settings()->insertAlarm(record(1, QTime(9, 0)));
    ASSERT_EQ(settings()->saveAlarmList(), 0);
    const QString path = ALARMCLOCK_SettingInfo::alarmListPath();
    const QByteArray before = readFileBytes(path);
    ASSERT_EQ(before.size(), 68);
    // Changed in memory only, so a save that got through in spite of the error would show up as
    // different bytes.
    settings()->alarmAt(0)->alarmTime = QTime(5, 0);

    // saveAlarmList returns 0 for success, 1 for a full disk and 2 for other failures. The error
    // is raised in fsync, when the new data has been written but must not yet have replaced the
    // old file.
    ALARMTEST_failDiskSync(ENOSPC);
    EXPECT_EQ(settings()->saveAlarmList(), 1) << "full disk";
    EXPECT_EQ(readFileBytes(path), before);
    ALARMTEST_failDiskSync(EIO);
    EXPECT_EQ(settings()->saveAlarmList(), 2) << "failing disk";
    EXPECT_EQ(readFileBytes(path), before);
    ALARMTEST_failDiskSync(0);
    EXPECT_EQ(QDir(ALARMCLOCK_SettingInfo::alarmDirectory()).entryList(QDir::Files), QStringList{"ac_timer.dat"})
        << "no temporary file is left behind";

    // The temporary file vanishing before the rename: reported, old file kept.
    Plat_setAtomicWriteHook([](const char *tmp) { ::unlink(tmp); });
    // A vanished file is not a full disk, hence 2 and not 1.
    EXPECT_EQ(settings()->saveAlarmList(), 2);
    Plat_setAtomicWriteHook(nullptr);
    EXPECT_EQ(readFileBytes(path), before);

    ALARMTEST_failDiskSync(ENOSPC);
    EXPECT_EQ(settings()->saveSettings(), 1) << "settings store on a full disk";
    ALARMTEST_failDiskSync(0);
}

TEST_F(AlarmSettingsTest, SaveCreatesTheFolderAndFailsWhenItCannotBeMade)
{
    const QString dir = ALARMCLOCK_SettingInfo::alarmDirectory();
    // Without this the save below would not prove that it creates the folder itself.
    ASSERT_FALSE(QDir(dir).exists());
    settings()->insertAlarm(record(0, QTime(8, 0)));
    EXPECT_EQ(settings()->saveAlarmList(), 0);
    EXPECT_TRUE(QFile::exists(ALARMCLOCK_SettingInfo::alarmListPath()));

    ASSERT_TRUE(QDir(dir).removeRecursively());
    // A file where the folder belongs.
    sandbox.writeFile(dir.mid(sandbox.root().size()), "x");
    EXPECT_EQ(settings()->saveAlarmList(), 2);
}

TEST_F(AlarmSettingsTest, SecondProcessMessageMakesARunningObjectReload)
{
    settings()->insertAlarm(record(0, QTime(8, 0)));
    settings()->insertAlarm(record(1, QTime(9, 0)));
    ASSERT_EQ(settings()->saveAlarmList(), 0);
    // The new object takes its two alarms from the file, like a program that was started before
    // the other writer came along.
    ALARMCLOCK_SettingInfo::destroyInstance();
    ALARMCLOCK_SettingInfo *s = settings();
    ASSERT_EQ(s->count(), 2u);
    EXPECT_EQ(s->alarmAt(0)->alarmTime, QTime(8, 0));

    // Another writer changes the file under the running object.
    ALARMCLOCK_AlarmRecord changed(0);
    changed.alarmTime = QTime(5, 45);
    QFile f(ALARMCLOCK_SettingInfo::alarmListPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One record replaces two and its time differs, so both the count and the time show whether
    // the reload happened.
    f.write(changed.toBytes());
    f.close();

    // Attached before the other program starts, so that the signal cannot slip by unseen.
    QSignalSpy reloaded(s, &ALARMCLOCK_SettingInfo::sigAlarmListReloaded);
    QProcess other;
    other.start(QString::fromUtf8(ALARMCLOCK_NOTIFY), QStringList());
    ASSERT_TRUE(other.waitForFinished(SUITE_WAIT_MS));
    ASSERT_EQ(other.exitCode(), 0);
    // The end of the other program does not mean that its message has been handled here, so the
    // signal is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !reloaded.isEmpty(); }));
    ASSERT_EQ(reloaded.count(), 1);
    ASSERT_EQ(s->count(), 1u);
    EXPECT_EQ(s->alarmAt(0)->alarmTime, QTime(5, 45));

    // Other messages on the channel change nothing.
    s->onAlarmClockMessage("SomethingElse", QByteArray());
    EXPECT_EQ(s->count(), 1u);
    EXPECT_EQ(reloaded.count(), 1);
}

TEST_F(AlarmSettingsTest, AlarmsBeyond2038AreStillAhead)
{
    // Seconds past 2038 no longer fit 32 bits; kept in 32 they would look long past.
    ALARMCLOCK_AlarmRecord *r = record(0, QTime(8, 0));
    const QDateTime when(QDate(2040, 1, 1), QTime(8, 0));
    // This is about 2,209,000,000 seconds after 1970, while INT32_MAX is 2,147,483,647. Cut to 32
    // bits it would turn negative and mean a day in 1903.
    r->setNextAlarm(when);
    EXPECT_GT(r->nextAlarmUtc, int64_t(INT32_MAX));
    settings()->insertAlarm(r);
    settings()->registerNextAlarm();
    const QList<AM_AlarmEntry> regs = AM_AlarmServer::registeredAlarms();
    ASSERT_EQ(regs.size(), 1);
    EXPECT_EQ(regs[0].when, when);
    EXPECT_EQ(regs[0].utc, when.toSecsSinceEpoch());
}

// A list file that is there but cannot be read is told apart from a missing one, and no save
// replaces it: the user's alarms in it would be lost. Root reads any file whatever its mode, so the
// mode case runs for other users only; a folder in the file's place stands for it under root.
TEST_F(AlarmSettingsTest, AnUnreadableListIsReportedAndNeverSavedOver)
{
    const QString path = ALARMCLOCK_SettingInfo::alarmListPath();
    // Missing: nothing to report, and a save makes the file.
    EXPECT_EQ(settings()->alarmListError(), QString());
    // The object must go before the loop, because the rows need one that first meets the list in
    // its unreadable state.
    ALARMCLOCK_SettingInfo::destroyInstance();

    struct Case {
        const char *what;
        bool needsNonRoot;
        std::function<void()> make;
        std::function<void()> undo;
    } cases[] = {
        {"a folder in its place", false, [&] { QDir().mkpath(path); }, [&] { QDir(path).removeRecursively(); }},
        {"no read permission", true,
         [&] {
             sandbox.writeFile(path.mid(sandbox.root().size()), QByteArray(34, 'k'));
             // Only reading is taken away. The owner may still write, so a refused save comes from
             // the unread list and not from a write-protected file.
             QFile::setPermissions(path, QFileDevice::WriteOwner);
         },
         [&] {
             QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             // Checked after the read permission is back: the failed save must have left the bytes
             // alone.
             EXPECT_EQ(readFileBytes(path), QByteArray(34, 'k'));
             QFile::remove(path);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && geteuid() == 0) {
            std::printf("skipped \"%s\": root reads a file whatever its mode\n", c.what);
            continue;
        }
        c.make();
        // The count is 0 just as with no file at all; alarmListError is what tells the two apart.
        EXPECT_EQ(settings()->count(), 0u);
        EXPECT_NE(settings()->alarmListError(), QString());
        settings()->insertAlarm(record(0, QTime(6, 45)));
        EXPECT_EQ(settings()->saveAlarmList(), 2);
        c.undo();
        // The object that met the error is dropped, so the next row, or the check after the loop,
        // reads the path anew.
        ALARMCLOCK_SettingInfo::destroyInstance();
    }
    // Readable again: read and saved as before.
    settings()->insertAlarm(record(0, QTime(6, 45)));
    EXPECT_EQ(settings()->saveAlarmList(), 0);
    EXPECT_EQ(readFileBytes(path).size(), 34);
}
