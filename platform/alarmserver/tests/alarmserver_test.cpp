#include "alarmclient.h"
#include "am_alarmserver.h"
#include "pm_app.h"
#include "sandbox.h"
#include "sysutil_record.h"
#include "wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cstdlib>

static const QUuid kOwnerA("{6aff7618-c940-48d9-ad3b-3106d9a884c2}");
static const QUuid kOwnerB("{00000000-0000-0000-0000-0000000000b0}");
static const QUuid kPlugin("{344e2e7a-9a6f-466d-9218-a41fbf8c3108}");

class AlarmServerTest : public SandboxedTest {
protected:
    void TearDown() override { unsetenv("PM_APP_FAIL"); }
};

TEST_F(AlarmServerTest, RegistrationsAreKeptByOwnerAndIdAndRemovedByOwner)
{
    const QDateTime t1(QDate(2026, 3, 4), QTime(7, 0));
    const QDateTime t2(QDate(2026, 3, 5), QTime(6, 30));
    ASSERT_EQ(AM_AlarmServer::addAlarm(kOwnerA, t1, 0, 9, QByteArray("\x01\x02", 2), kPlugin), 0);
    ASSERT_EQ(AM_AlarmServer::addAlarm(kOwnerA, t2, 1, 9, QByteArray(), kPlugin), 0);
    ASSERT_EQ(AM_AlarmServer::addAlarm(kOwnerB, t1, 0, 3, QByteArray(), kPlugin), 0);
    // The same owner and id again replaces the earlier registration.
    ASSERT_EQ(AM_AlarmServer::addAlarm(kOwnerA, t2, 0, 8, QByteArray(), kPlugin), 0);

    QList<AM_AlarmEntry> all = AM_AlarmServer::registeredAlarms();
    ASSERT_EQ(all.size(), 3);
    int ownerAId0 = 0;
    for (const AM_AlarmEntry &e : all)
        if (e.owner == kOwnerA && e.alarmId == 0) {
            ++ownerAId0;
            EXPECT_EQ(e.when, t2);
            EXPECT_EQ(e.kind, 8);
            EXPECT_EQ(e.utc, t2.toSecsSinceEpoch());
        }
    EXPECT_EQ(ownerAId0, 1);

    ASSERT_EQ(AM_AlarmServer::removeAlarm(kOwnerA), 0);
    all = AM_AlarmServer::registeredAlarms();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].owner, kOwnerB);

    const QStringList calls = UTIL_recordedCalls("alarmserver");
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[0], "addAlarm {6aff7618-c940-48d9-ad3b-3106d9a884c2} 2026-03-04T07:00:00 0 9 0102 "
                        "{344e2e7a-9a6f-466d-9218-a41fbf8c3108}");
    EXPECT_EQ(calls[4], "removeAlarm {6aff7618-c940-48d9-ad3b-3106d9a884c2}");
}

TEST_F(AlarmServerTest, DueAlarmsAreTakenOnceEarliestFirst)
{
    const QDateTime base(QDate(2026, 3, 4), QTime(7, 0));
    AM_AlarmServer::addAlarm(kOwnerA, base.addSecs(60), 1, 9, QByteArray(), kPlugin);
    AM_AlarmServer::addAlarm(kOwnerA, base, 0, 9, QByteArray(), kPlugin);
    AM_AlarmServer::addAlarm(kOwnerB, base, 0, 9, QByteArray(), QUuid("{00000000-0000-0000-0000-0000000000c0}"));
    AM_AlarmServer::addAlarm(kOwnerB, base.addDays(1), 5, 9, QByteArray(), kPlugin);

    QList<AM_AlarmEntry> due = AM_AlarmServer::takeDueAlarms(kPlugin, base.addSecs(60).toSecsSinceEpoch());
    ASSERT_EQ(due.size(), 2);
    EXPECT_EQ(due[0].alarmId, 0);
    EXPECT_EQ(due[1].alarmId, 1);
    EXPECT_TRUE(AM_AlarmServer::takeDueAlarms(kPlugin, base.addSecs(60).toSecsSinceEpoch()).isEmpty());
    EXPECT_EQ(AM_AlarmServer::registeredAlarms().size(), 2);
}

TEST_F(AlarmServerTest, PowerManagementCallsAndScriptedFailures)
{
    const int32_t hold = 2;
    int h = PM_app_connect();
    ASSERT_GE(h, 0);
    EXPECT_EQ(PM_app_sendMsg(h, 0x8002, &hold, 4), 4);
    EXPECT_EQ(PM_app_disconnect(h), 0);
    setenv("PM_APP_FAIL", "send", 1);
    EXPECT_LE(PM_app_sendMsg(h, 0x8002, &hold, 4), 0);
    setenv("PM_APP_FAIL", "connect", 1);
    EXPECT_LT(PM_app_connect(), 0);
    const QStringList calls = UTIL_recordedCalls("pm");
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[1], QStringLiteral("send %1 32770 2").arg(h));
    EXPECT_EQ(calls[4], "connect -1");
}

TEST_F(AlarmServerTest, AlarmClientAnswersOnlyForItsOwnAlarm)
{
    CLI::AlarmClient client;
    client.setID(1);
    client.displayInfo(QDateTime(QDate(2026, 3, 4), QTime(7, 0, 1)));
    QSignalSpy snooze(&client, &CLI::AlarmClient::snooze);
    QSignalSpy dismiss(&client, &CLI::AlarmClient::dismiss);
    ASSERT_TRUE(CLI::AlarmClient::sendUserAction("dismiss(uint)", 0));
    ASSERT_TRUE(CLI::AlarmClient::sendUserAction("snooze(uint)", 1));
    ASSERT_TRUE(waitUntil([&] { return !snooze.isEmpty(); }));
    ASSERT_EQ(snooze.count(), 1);
    EXPECT_EQ(snooze.at(0).at(0).toUInt(), 1u);
    EXPECT_TRUE(dismiss.isEmpty());
    EXPECT_EQ(UTIL_recordedCalls("alarmclient"), (QStringList{"setID 1", "displayInfo 1 2026-03-04T07:00:01"}));
}
