/*
 * Runs the alarm plug-in inside an alarm server host and checks what it leaves behind: the stored
 * alarm records, the registrations at the server and the recorded calls. A typical test writes the
 * alarm list, registers a due alarm, loads the plug-in and delivers the event, then presses a
 * button or sends a user action. The fake clock stands still at the time a test sets, so expected
 * times are exact. Answers are handled through the event loop, so tests wait or pump before they
 * look at the results. The last test does the same against a host in a process of its own.
 */
#include "alarmclient.h"
#include "alarmids.h"
#include "alarmplugin.h"
#include "alarmserverhost.h"
#include "alarmsettings.h"
#include "alarmtestsupport.h"
#include "am_alarmserver.h"
#include "qcopchannel.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "setupsetmanager.h"
#include "sysutil_record.h"
#include "wait.h"

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// 2026-03-03 is a Tuesday.
QDateTime at(int day, int h, int m = 0, int s = 0) { return QDateTime(QDate(2026, 3, day), QTime(h, m, s)); }

// One row of the alarm list as a test writes it; writeAlarms turns it into a record. The tests
// give ids that match the row's position, so stored()[0] is alarm 0.
struct Alarm {
    int id;
    QTime time;
    int mode;
    bool enabled;
    bool snoozed;
    QDateTime next;
};

class AlarmPluginTest : public SandboxedTest {
protected:
    // The snooze time of 10 is in minutes: a snooze pressed at 07:00:30 is expected at 07:10:30.
    // The settings are flushed here, before a test loads the plug-in.
    void SetUp() override
    {
        setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:00", 1);
        SETUP_SET_Manager store(77, false);
        store.setSettingInfo("ALARMCLOCK", "snoozeTime", 10u);
        store.setSettingInfo("ALARMCLOCK", "powerOffAlarm", true);
        ASSERT_TRUE(store.flush());
    }
    void TearDown() override
    {
        // The host goes first, and the pump then handles events still queued while the fake clock
        // is in place. The settings instance is shared by the process, so it is destroyed to keep
        // one test's state out of the next.
        host.reset();
        pump(50);
        unsetenv("PHONE_FAKE_TIME");
        ALARMCLOCK_SettingInfo::destroyInstance();
    }

    // Joins the records without a separator, in the order given, into one file.
    void writeAlarms(const std::vector<Alarm> &alarms)
    {
        QByteArray bytes;
        for (const Alarm &a : alarms) {
            ALARMCLOCK_AlarmRecord r(a.id);
            r.alarmTime = a.time;
            r.repeatMode = a.mode;
            r.enabled = a.enabled;
            r.snoozed = a.snoozed;
            r.setNextAlarm(a.next);
            bytes += r.toBytes();
        }
        // The list's path includes the sandbox root, while writeFile wants the path within the
        // sandbox, so the root's length is cut off the front.
        sandbox.writeFile(ALARMCLOCK_SettingInfo::alarmListPath().mid(sandbox.root().size()), bytes);
    }
    std::vector<ALARMCLOCK_AlarmRecord> stored() { return ALARMTEST_storedAlarms(); }
    // Registered alarms as "id@date-time/kind", by id.
    QStringList registered()
    {
        QList<AM_AlarmEntry> regs = AM_AlarmServer::registeredAlarms();
        // Sorting by id makes the result independent of the order of registration, so tests can
        // compare whole lists.
        std::sort(regs.begin(), regs.end(), [](const AM_AlarmEntry &a, const AM_AlarmEntry &b) { return a.alarmId < b.alarmId; });
        QStringList out;
        for (const AM_AlarmEntry &e : regs) {
            // Owner and plug-in are not part of the text, so they are checked here for each entry.
            EXPECT_EQ(e.owner, ALARMCLOCK_OWNER_UUID);
            EXPECT_EQ(e.plugin, ALARMCLOCK_PLUGIN_UUID);
            out << QStringLiteral("%1@%2/%3").arg(e.alarmId).arg(e.when.toString(Qt::ISODate)).arg(e.kind);
        }
        return out;
    }
    // Registers under the same owner and plug-in ids that registered() expects. The list file is
    // not touched, which lets a test make the registration and the record disagree.
    void registerDue(int id, const QDateTime &when, int kind = 9)
    {
        AM_AlarmServer::addAlarm(ALARMCLOCK_OWNER_UUID, when, id, kind, QByteArray(), ALARMCLOCK_PLUGIN_UUID);
    }
    static void pump(int ms) { ALARMTEST_pump(ms); }
    // A dialog that was closed but not yet destroyed is still among the top-level widgets, hence
    // the test for visibility.
    static QWidget *ringingDialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Alarm Dialog") && w->isVisible())
                return w;
        return nullptr;
    }
    // Returns nothing because ASSERT_NE and FAIL leave by a plain return. They end this helper
    // only: the calling test goes on and fails at its next wait.
    static void press(const QString &text)
    {
        QWidget *dlg = ringingDialog();
        ASSERT_NE(dlg, nullptr);
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            if (b->text() == text) {
                b->click();
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }
    // Replaces the fixture's host, so a reference from an earlier call is invalid afterwards. A
    // failed load is reported but does not stop the test.
    AlarmServerHost &loadedHost()
    {
        host.reset(new AlarmServerHost(ALARMCLOCK_PLUGIN_UUID));
        QString error;
        EXPECT_TRUE(host->load(QString::fromUtf8(ALARMPLUGIN_LIBRARY), &error)) << error.toStdString();
        return *host;
    }

    std::unique_ptr<AlarmServerHost> host;
};

} // namespace

// addRef answers the count before the call and release the count after it. Starting from one
// reference, two addRef calls and two successful queries make five, so the releases answer 4, 3,
// 2, 1 and 0.
TEST_F(AlarmPluginTest, ComponentAnswersItsInterfacesAndCountsReferences)
{
    QUnknownInterface *unknown = ALARMCLOCK_instantiate();
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->addRef(), 1) << "handed out with one reference";

    // Starts as a pointer that is not null, so the check below proves that a failed query clears
    // it.
    QUnknownInterface *out = reinterpret_cast<QUnknownInterface *>(0x1);
    EXPECT_EQ(unknown->queryInterface(QUuid("{00000000-0000-0000-0000-000000000001}"), &out),
              int32_t(0x80000004u));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(unknown->addRef(), 2) << "a failed query takes no reference";

    ASSERT_EQ(unknown->queryInterface(IID_AlarmPluginObject, &out), 0);
    // For this id the answer is a QObject pointer passed through the interface type; it has to be
    // cast back and not called as an interface.
    auto *object = reinterpret_cast<QObject *>(out);
    EXPECT_STREQ(object->metaObject()->className(), "ALARMCLOCK_Plugin");
    EXPECT_STREQ(object->metaObject()->superClass()->className(), "QObject");
    ASSERT_EQ(unknown->queryInterface(IID_AlarmServerPlugin, &out), 0);
    EXPECT_EQ(out, unknown);
    EXPECT_EQ(unknown->release(), 4);
    EXPECT_EQ(unknown->release(), 3);
    EXPECT_EQ(unknown->release(), 2);
    EXPECT_EQ(unknown->release(), 1);
    EXPECT_EQ(unknown->release(), 0); // destroys it; the sanitizer watches for leaks and reuse
}

TEST_F(AlarmPluginTest, LoadedThroughItsEntryPointByTheHost)
{
    AlarmServerHost &h = loadedHost();
    ASSERT_NE(h.plugin(), nullptr);
    // The answer 1 is the count before this call; the release that follows answers 1 again, the
    // count after it.
    EXPECT_EQ(h.plugin()->addRef(), 1) << "the host keeps exactly one reference";
    EXPECT_EQ(h.plugin()->release(), 1);

    AlarmServerHost missing(ALARMCLOCK_PLUGIN_UUID);
    QString error;
    EXPECT_FALSE(missing.load(sandbox.path("/nothing.so"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Both alarms are registered while the first is still ringing, so they stand at the server even if
// no one answers the dialog.
TEST_F(AlarmPluginTest, DueAlarmRingsAndRegistersBothAlarmsAgain)
{
    writeAlarms({{0, QTime(7, 0), 1, true, false, at(3, 7, 0)}, {1, QTime(9, 0), 2, true, false, at(3, 9, 0)}});
    registerDue(0, at(3, 7, 0), 9);
    AlarmServerHost &h = loadedHost();
    ASSERT_EQ(h.deliverDueAlarms(), 1);

    ASSERT_NE(ringingDialog(), nullptr);
    EXPECT_EQ(UTIL_recordedCalls("alert"), QStringList{"play 5 - 60"});
    // The display time is the fake clock plus one second.
    EXPECT_EQ(UTIL_recordedCalls("alarmclient"), (QStringList{"setID 0", "displayInfo 0 2026-03-03T07:00:01"}));
    // The ringing alarm at its next occurrence, the other one as it stands; the kind passes on.
    EXPECT_EQ(registered(), (QStringList{"0@2026-03-04T07:00:00/9", "1@2026-03-03T09:00:00/9"}));
    // Ringing is not finished until the user answers, so the host has not been told yet.
    EXPECT_EQ(h.finishedCount(), 0);
    EXPECT_EQ(stored()[0].nextAlarm, at(3, 7, 0)) << "nothing is saved while it rings";
}

TEST_F(AlarmPluginTest, SnoozeRegistersTheSnoozeTime)
{
    writeAlarms({{0, QTime(7, 0), 1, true, false, at(3, 7, 0)}, {1, QTime(9, 0), 1, false, false, at(3, 9, 0)}});
    setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:30", 1);
    registerDue(0, at(3, 7, 0));
    AlarmServerHost &h = loadedHost();
    ASSERT_EQ(h.deliverDueAlarms(), 1);
    press("Snooze");
    // Waits for both effects, as the dialog may outlive the finished report; the pump inside the
    // condition keeps events moving between tries.
    ASSERT_TRUE(waitUntil([&] {
        pump(0);
        return h.finishedCount() == 1 && ringingDialog() == nullptr;
    }));

    EXPECT_EQ(ringingDialog(), nullptr) << "the dialog is gone";
    EXPECT_EQ(UTIL_recordedCalls("alert").last(), "stop 5");
    const auto recs = stored();
    EXPECT_EQ(recs[0].snoozed, 1);
    // Ten minutes are counted from the press at 07:00:30, not from the alarm's own 07:00.
    EXPECT_EQ(recs[0].nextAlarm, at(3, 7, 10, 30));
    // The registration for tomorrow made when ringing began is replaced, and alarm 1 is switched
    // off, so one entry remains.
    EXPECT_EQ(registered(), QStringList{"0@2026-03-03T07:10:30/9"});
    EXPECT_EQ(h.finishedCount(), 1);
    EXPECT_EQ(UTIL_recordedCalls("pm").filter("32770 0").size(), 1) << "the power hold is given back";
}

TEST_F(AlarmPluginTest, DismissRegistersTheNextAlarm)
{
    // A one-time alarm, mode 0, also gets tomorrow's date in its record, but it is switched off,
    // and the registration made while it rang has to go.
    struct Case { int mode; QDateTime wantNext; int wantEnabled; QStringList wantRegs; const char *why; } cases[] = {
        {1, at(4, 7, 0), 1, {"0@2026-03-04T07:00:00/9", }, "daily: tomorrow"},
        {0, at(4, 7, 0), 0, {}, "once: off, date kept, its tomorrow registration dropped"},
    };
    for (const Case &c : cases) {
        // Registrations outlast the host, so those of the previous case are cleared.
        AM_AlarmServer::clearAll();
        writeAlarms({{0, QTime(7, 0), c.mode, true, false, at(3, 7, 0)}, {1, QTime(9, 0), 1, false, false, at(3, 9, 0)}});
        registerDue(0, at(3, 7, 0));
        AlarmServerHost &h = loadedHost();
        ASSERT_EQ(h.deliverDueAlarms(), 1) << c.why;
        press("Dismiss");
        ASSERT_TRUE(waitUntil([&] {
            pump(0);
            return h.finishedCount() == 1;
        })) << c.why;
        const auto recs = stored();
        EXPECT_EQ(recs[0].nextAlarm, c.wantNext) << c.why;
        EXPECT_EQ(recs[0].enabled, c.wantEnabled) << c.why;
        EXPECT_EQ(recs[0].snoozed, 0) << c.why;
        EXPECT_EQ(registered(), c.wantRegs) << c.why;
        EXPECT_EQ(h.finishedCount(), 1) << c.why;
    }
    // Next morning the dismissed one-time alarm stays quiet.
    setenv("PHONE_FAKE_TIME", "2026-03-04T07:00:00", 1);
    // host is still that of the last case, the one-time alarm, so that case has to stay last in
    // the table.
    EXPECT_EQ(host->deliverDueAlarms(), 0);
}

TEST_F(AlarmPluginTest, AlarmSwitchedOffSinceRegistrationDoesNotRing)
{
    writeAlarms({{0, QTime(7, 0), 1, false, false, at(3, 7, 0)}});
    registerDue(0, at(3, 7, 0));
    AlarmServerHost &h = loadedHost();
    // The server still delivers the registration and counts it; it is the plug-in that finds the
    // record switched off and stays silent.
    ASSERT_EQ(h.deliverDueAlarms(), 1);
    EXPECT_EQ(ringingDialog(), nullptr);
    EXPECT_TRUE(UTIL_recordedCalls("alert").isEmpty());
    EXPECT_TRUE(registered().isEmpty());
}

TEST_F(AlarmPluginTest, OtherAlarmIsRegisteredAgainOnlyWhenActiveAndLater)
{
    // Active means enabled or snoozed, and later means after the current 07:00: a snoozed alarm at
    // 08:00 counts, an enabled one at 06:00 does not.
    struct Case { bool enabled; bool snoozed; QDateTime next; bool registered; } cases[] = {
        {true, false, at(3, 8, 0), true},
        {false, true, at(3, 8, 0), true},
        {false, false, at(3, 8, 0), false},
        {true, false, at(3, 6, 0), false},
    };
    for (const Case &c : cases) {
        AM_AlarmServer::clearAll();
        writeAlarms({{0, QTime(7, 0), 1, true, false, at(3, 7, 0)}, {1, QTime(8, 0), 1, c.enabled, c.snoozed, c.next}});
        registerDue(0, at(3, 7, 0));
        AlarmServerHost &h = loadedHost();
        ASSERT_EQ(h.deliverDueAlarms(), 1);
        // Alarm 0 gets a registration of its own as it rings, so only entries that begin with "1@"
        // are counted.
        EXPECT_EQ(registered().filter(QRegularExpression("^1@")).size(), c.registered ? 1 : 0);
        // Nobody answers the dialog here, so the host is dropped while it rings and the pump
        // clears up before the next case.
        host.reset();
        pump(20);
    }
}

TEST_F(AlarmPluginTest, ClockChangesRecomputeTheNextAlarms)
{
    // Alarm 0 snoozed until 07:10:30, alarm 1 daily at 06:00 already rung today.
    struct Case { const char *change; QDateTime want0; int wantSnoozed; } cases[] = {
        {"time", at(4, 7, 0), 1},
        {"tz", at(4, 7, 0), 1},
        {"dst", at(3, 7, 10, 30), 1},
    };
    for (const Case &c : cases) {
        AM_AlarmServer::clearAll();
        registerDue(1, at(9, 6, 0)); // a stale registration that a clock change must drop
        writeAlarms({{0, QTime(7, 0), 1, true, true, at(3, 7, 10, 30)}, {1, QTime(6, 0), 1, true, false, at(3, 6, 0)}});
        AlarmServerHost &h = loadedHost();
        const QString change = QString::fromLatin1(c.change);
        if (change == "time")
            h.deliverTimeChanged();
        else if (change == "tz")
            h.deliverTZChanged();
        else
            h.deliverDSTChanged();
        const auto recs = stored();
        EXPECT_EQ(recs[0].nextAlarm, c.want0) << c.change;
        EXPECT_EQ(recs[0].snoozed, c.wantSnoozed) << c.change;
        EXPECT_EQ(recs[1].nextAlarm, at(4, 6, 0)) << c.change;
        // After a clock change only the earliest alarm is registered. For "time" and "tz" that is
        // alarm 1 at 06:00 tomorrow, ahead of alarm 0 at 07:00; for "dst" the snooze at 07:10:30
        // today comes first.
        const QString earliest = change == "dst" ? "0@2026-03-03T07:10:30/9" : "1@2026-03-04T06:00:00/9";
        EXPECT_EQ(registered(), QStringList{earliest}) << c.change;
    }
}

TEST_F(AlarmPluginTest, TimeZoneChangeRegistersTheNewInstant)
{
    const QByteArray oldTz = qgetenv("TZ");
    setenv("TZ", "UTC", 1);
    // The C library keeps the zone it read before, so tzset has to follow each change of TZ.
    tzset();
    writeAlarms({{0, QTime(8, 0), 1, true, false, at(3, 8, 0)}});
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:00", 1);
    loadedHost().deliverTZChanged();
    const QList<AM_AlarmEntry> regs = AM_AlarmServer::registeredAlarms();
    ASSERT_EQ(regs.size(), 1);
    // 08:00 on the wall clock in Tokyo is 23:00 UTC the day before.
    EXPECT_EQ(regs[0].utc, QDateTime(QDate(2026, 3, 2), QTime(23, 0), Qt::UTC).toSecsSinceEpoch());
    // A null value means TZ was not set at all, which differs from set but empty, so the two are
    // restored differently.
    if (oldTz.isNull())
        unsetenv("TZ");
    else
        setenv("TZ", oldTz.constData(), 1);
    tzset();
}

TEST_F(AlarmPluginTest, OutOfDateReportsUpdateUnlessRemoved)
{
    // Both times lie on the day before the fake clock, so both alarms are overdue.
    writeAlarms({{0, QTime(7, 0), 1, true, false, at(2, 7, 0)}, {1, QTime(6, 0), 1, true, true, at(2, 6, 10)}});
    const QString path = ALARMCLOCK_SettingInfo::alarmListPath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw bytes are kept, so that even a rewrite with a changed byte would show.
    const QByteArray before = f.readAll();
    f.close();
    AlarmServerHost &h = loadedHost();
    h.deliverAlarmDated(ALARMCLOCK_OWNER_UUID, 0, 9, ALARM_DATED_REMOVED);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "reason 2 writes nothing";
    f.close();
    EXPECT_TRUE(UTIL_recordedCalls("alarmserver").filter("addAlarm").isEmpty());

    h.deliverAlarmDated(ALARMCLOCK_OWNER_UUID, 0, 9, ALARM_DATED_MISSED);
    const auto recs = stored();
    EXPECT_EQ(recs[0].nextAlarm, at(4, 7, 0));
    EXPECT_EQ(recs[1].nextAlarm, at(2, 6, 10)) << "a snoozed alarm keeps its time";
    // Alarm 1 keeps a time that has passed, so it is not registered; alarm 0 moves on to tomorrow
    // because today's 07:00 is not ahead of the clock.
    EXPECT_EQ(registered(), QStringList{"0@2026-03-04T07:00:00/9"});
}

TEST_F(AlarmPluginTest, ServerDisplayAnswersOnceAndLaterAnswersAreIgnored)
{
    writeAlarms({{0, QTime(7, 0), 1, true, false, at(3, 7, 0)}});
    registerDue(0, at(3, 7, 0));
    AlarmServerHost &h = loadedHost();
    ASSERT_EQ(h.deliverDueAlarms(), 1);
    // Answers over the channel as the server's display does, without touching the dialog's
    // buttons.
    ASSERT_TRUE(CLI::AlarmClient::sendUserAction("dismiss(uint)", 0));
    ASSERT_TRUE(waitUntil([&] { return h.finishedCount() > 0; }));
    ASSERT_EQ(h.finishedCount(), 1);
    EXPECT_EQ(stored()[0].nextAlarm, at(4, 7, 0));
    // A snooze that arrives after the dismiss must not bring the alarm back.
    CLI::AlarmClient::sendUserAction("snooze(uint)", 0);
    // Nothing is expected to happen, so there is no condition to wait for; the pump gives the late
    // snooze time to arrive.
    pump(300);
    EXPECT_EQ(stored()[0].snoozed, 0);
    EXPECT_EQ(h.finishedCount(), 1);
}

TEST_F(AlarmPluginTest, HostProcessRingsAndHearsTheDisplay)
{
    writeAlarms({{0, QTime(7, 0), 1, true, false, at(3, 7, 0)}});
    registerDue(0, at(3, 7, 0), 11);
    ServerProcess server;
    // The list and the registration are in place before the process starts, and waiting for
    // "ready" keeps messages from being sent before it can hear them.
    ASSERT_TRUE(server.startUntilLine(ALARMSERVER_HOST,
                                      {ALARMCLOCK_PLUGIN_UUID.toString().toStdString(), ALARMPLUGIN_LIBRARY}, "ready"));
    EXPECT_EQ(server.readLine(), "timeout 0 11");
    ASSERT_TRUE(CLI::AlarmClient::sendUserAction("snooze(uint)", 0));
    EXPECT_EQ(server.readLine(), "finished 1");
    // The alarm came in with kind 11, yet the snooze is registered with kind 9. The clock stands
    // at 07:00:00, which gives 07:10:00.
    EXPECT_EQ(registered(), QStringList{"0@2026-03-03T07:10:00/9"});

    QByteArray data;
    QDataStream(&data, QIODevice::WriteOnly) << qint32(0) << qint32(0);
    ASSERT_TRUE(QCopChannel::send("QPE/AlarmServer", "timeChanged()"));
    // Reading this line first matters: the other process writes the list, and its "done" tells
    // that the change has been handled.
    EXPECT_EQ(server.readLine(), "done timeChanged()");
    EXPECT_EQ(stored()[0].nextAlarm, at(4, 7, 0));
    ASSERT_TRUE(QCopChannel::send("QPE/AlarmServer", "alarmDated(int,int)", data));
    EXPECT_EQ(server.readLine(), "done alarmDated(int,int)");
    ASSERT_TRUE(QCopChannel::send("QPE/AlarmServer", "quit()"));
    EXPECT_EQ(server.readLine(), "done quit()");
}
