#include "alarmclockrow.h"
#include "alarmids.h"
#include "alarmsettings.h"
#include "alarmtestsupport.h"
#include "am_alarmserver.h"
#include "clockpane.h"
#include "presslabel.h"
#include "res_icon_reader.h"
#include "sandbox.h"
#include "screenshot.h"
#include "serverprocess.h"
#include "setupsetmanager.h"
#include "sysutil_record.h"
#include "uiscript.h"
#include "utilcst.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "ztimepickerdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>


namespace {

QDateTime at(int day, int h, int m = 0) { return QDateTime(QDate(2026, 3, day), QTime(h, m)); }

class ClockPaneTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:00", 1); // a Tuesday
        UiScript::clear();
    }
    void TearDown() override
    {
        ALARMTEST_failDiskSync(0);
        delete pane.data();
        pump(20);
        unsetenv("PHONE_FAKE_TIME");
        UiScript::clear();
        ALARMCLOCK_SettingInfo::destroyInstance();
    }
    ALARMCLOCK_ClockPane *open()
    {
        pane = new ALARMCLOCK_ClockPane;
        pane->show();
        return pane;
    }
    static void pump(int ms) { ALARMTEST_pump(ms); }
    void save()
    {
        pane->softKeys()->getMidBtn()->click();
        pump(30);
    }
    static void pickTime(ALARMCLOCK_Clock *row, QTime t)
    {
        UiScript::push(ZTimePickerDialog::scriptedAnswer(t));
        row->pickerButton()->click();
    }
    std::vector<ALARMCLOCK_AlarmRecord> stored() { return ALARMTEST_storedAlarms(); }
    QStringList serverCalls() { return UTIL_recordedCalls("alarmserver"); }

    QPointer<ALARMCLOCK_ClockPane> pane;
};

} // namespace

TEST_F(ClockPaneTest, FirstStartShowsTwoOffAlarmsAndSavesThem)
{
    open();
    struct Row { int index; const char *title; } rows[] = {{0, "Alarm1"}, {1, "Alarm2"}};
    for (const Row &r : rows) {
        ALARMCLOCK_Clock *row = pane->row(r.index);
        EXPECT_EQ(row->checkBox()->text(), r.title);
        EXPECT_FALSE(row->checkBox()->isChecked());
        EXPECT_EQ(row->timeField()->text(), "08:00");
        EXPECT_FALSE(row->timeField()->isEnabled());
        EXPECT_FALSE(row->pickerButton()->isEnabled());
    }
    EXPECT_EQ(pane->snoozeBox()->currentText(), "5 min");
    EXPECT_TRUE(pane->powerOffBox()->isChecked());
    EXPECT_EQ(pane->softKeys()->getMidBtn()->text(), "Save");
    EXPECT_EQ(pane->softKeys()->getRightBtn()->text(), "Exit");
    EXPECT_FALSE(pane->softKeys()->getLeftBtn()->isEnabled());
    EXPECT_TRUE(QFile::exists(ALARMCLOCK_SettingInfo::alarmListPath()) == false) << "nothing saved before Save";

    save();
    EXPECT_TRUE(pane.isNull()) << "Save closes the program";
    QFile f(ALARMCLOCK_SettingInfo::alarmListPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), 68);
    EXPECT_EQ(serverCalls(), QStringList{"removeAlarm " + ALARMCLOCK_OWNER_UUID.toString()});
    const auto recs = stored();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].alarmId, 0);
    EXPECT_EQ(recs[1].alarmId, 1);
    EXPECT_EQ(recs[0].nextAlarm, at(3, 8, 0)) << "Save moves every alarm to its next occurrence";
    EXPECT_EQ(recs[0].repeatMode, 1);
}

TEST_F(ClockPaneTest, EditsBothAlarmsSavesAndRegistersTheEarliest)
{
    struct Case { int powerToggles; int wantKind; } cases[] = {{0, 9}, {1, 10}, {2, 11}};
    for (const Case &c : cases) {
        UTIL_clearRecordedCalls("alarmserver");
        AM_AlarmServer::clearAll();
        QFile::remove(ALARMCLOCK_SettingInfo::alarmListPath());
        QFile::remove(SETUP_SET_Manager::pathForApp(77));
        ALARMCLOCK_SettingInfo::destroyInstance();
        open();
        pane->row(1)->checkBox()->click();
        pickTime(pane->row(1), QTime(6, 30));
        pane->row(0)->checkBox()->click();
        pickTime(pane->row(0), QTime(21, 15));
        EXPECT_EQ(pane->row(1)->timeField()->text(), "06:30");
        EXPECT_EQ(pane->row(0)->timeField()->text(), "21:15");
        for (int i = 0; i < c.powerToggles; ++i)
            pane->powerOffBox()->click();
        if (c.powerToggles == 0)
            saveScreenshot(pane, QStringLiteral("alarmapp_main"));
        save();
        ASSERT_TRUE(pane.isNull());

        const QList<AM_AlarmEntry> regs = AM_AlarmServer::registeredAlarms();
        ASSERT_EQ(regs.size(), 1);
        // 21:15 today comes before 06:30 tomorrow.
        EXPECT_EQ(regs[0].alarmId, 0);
        EXPECT_EQ(regs[0].when, at(3, 21, 15));
        EXPECT_EQ(regs[0].kind, c.wantKind);
        const auto recs = stored();
        EXPECT_EQ(recs[1].alarmTime, QTime(6, 30));
        EXPECT_EQ(recs[1].nextAlarm, at(4, 6, 30));
        EXPECT_EQ(recs[1].enabled, 1);
    }
}

TEST_F(ClockPaneTest, SecondAlarmAloneIsRegisteredForTomorrow)
{
    open();
    pane->row(1)->checkBox()->click();
    pickTime(pane->row(1), QTime(6, 30));
    save();
    const QList<AM_AlarmEntry> regs = AM_AlarmServer::registeredAlarms();
    ASSERT_EQ(regs.size(), 1);
    EXPECT_EQ(regs[0].alarmId, 1);
    EXPECT_EQ(regs[0].when, at(4, 6, 30));
    EXPECT_EQ(regs[0].kind, 9);
}

TEST_F(ClockPaneTest, SnoozeChoiceAndStoredValues)
{
    {
        SETUP_SET_Manager store(77, false);
        store.setSettingInfo("ALARMCLOCK", "snoozeTime", 7u);
        store.setSettingInfo("ALARMCLOCK", "powerOffAlarm", false);
        ASSERT_TRUE(store.flush());
    }
    open();
    EXPECT_EQ(pane->snoozeBox()->currentText(), "1 min") << "an unknown stored value shows the first choice";
    EXPECT_FALSE(pane->powerOffBox()->isChecked());
    save();
    SETUP_SET_Manager after(77, false);
    unsigned minutes = 0;
    after.getSettingInfo("ALARMCLOCK", "snoozeTime", minutes, 0u);
    EXPECT_EQ(minutes, 7u) << "written back unchanged unless the user picks";

    struct Case { int index; uint32_t minutes; } cases[] = {{0, 1}, {1, 5}, {2, 10}, {3, 15}, {7, 5}, {-1, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(ALARMCLOCK_ClockPane::snoozeMinutes(c.index), c.minutes) << c.index;
    ALARMCLOCK_SettingInfo::destroyInstance();
    open();
    pane->setSnoozeTime(3);
    save();
    ALARMCLOCK_SettingInfo::destroyInstance();
    EXPECT_EQ(ALARMCLOCK_SettingInfo::instance()->snoozeTime, 15u);
}

TEST_F(ClockPaneTest, OpeningKeepsASnoozeAndToggledRowClearsIt)
{
    ALARMCLOCK_SettingInfo *s = ALARMCLOCK_SettingInfo::instance();
    for (int n : {1, 0}) {
        auto *r = new ALARMCLOCK_AlarmRecord(n);
        r->alarmTime = QTime(6, 0);
        r->snoozed = 1;
        r->setNextAlarm(at(3, 7, 10));
        s->insertAlarm(r);
    }
    open();
    EXPECT_EQ(s->alarmAt(0)->snoozed, 1) << "showing the screen is no toggle";
    EXPECT_TRUE(pane->row(0)->checkBox()->isChecked());
    pane->row(0)->checkBox()->click();
    pane->row(0)->checkBox()->click();
    EXPECT_EQ(s->alarmAt(0)->enabled, 1);
    EXPECT_EQ(s->alarmAt(0)->snoozed, 0);
    EXPECT_EQ(s->alarmAt(1)->snoozed, 1);
}

TEST_F(ClockPaneTest, CancelledPickerAndExitChangeNothing)
{
    open();
    pane->row(0)->checkBox()->click();
    UiScript::push(QDialog::Rejected);
    pane->row(0)->pickerButton()->click();
    EXPECT_EQ(pane->row(0)->timeField()->text(), "08:00");
    pane->softKeys()->getRightBtn()->click();
    pump(30);
    EXPECT_TRUE(pane.isNull());
    EXPECT_FALSE(QFile::exists(ALARMCLOCK_SettingInfo::alarmListPath()));
    EXPECT_TRUE(serverCalls().isEmpty());
}

TEST_F(ClockPaneTest, FailedSaveKeepsTheScreenAndTheServerUntouched)
{
    struct Case { int err; const char *message; } cases[] = {
        {ENOSPC, "ZMessageBox timer: Memory Full"},
        {EIO, "ZMessageBox timer: Operation Failed"},
    };
    for (const Case &c : cases) {
        UiScript::clear();
        open();
        ALARMTEST_failDiskSync(c.err);
        save();
        ALARMTEST_failDiskSync(0);
        ASSERT_FALSE(pane.isNull()) << c.message;
        EXPECT_EQ(UiScript::shown(), QStringList{c.message});
        EXPECT_TRUE(RES_ICON_Reader::requestedNames().contains("Dialog_Error.gif"));
        EXPECT_TRUE(serverCalls().isEmpty());
        delete pane.data();
    }
    // The user presses Save again once there is room.
    open();
    save();
    EXPECT_TRUE(pane.isNull());
}

TEST_F(ClockPaneTest, ReloadFromAnotherProcessRebindsTheRows)
{
    open();
    // Another program rewrites the list and tells the alarm clock.
    ALARMCLOCK_AlarmRecord other0(0), other1(1);
    other0.alarmTime = QTime(5, 5);
    other0.enabled = 1;
    other1.alarmTime = QTime(9, 9);
    other1.enabled = 0;
    QFile f(ALARMCLOCK_SettingInfo::alarmListPath());
    QDir().mkpath(ALARMCLOCK_SettingInfo::alarmDirectory());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(other0.toBytes() + other1.toBytes());
    f.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral(ALARMCLOCK_NOTIFY), QStringList()), 0);
    QElapsedTimer t;
    t.start();
    while (pane->row(0)->timeField()->text() != "05:05" && t.elapsed() < 5000)
        pump(20);
    EXPECT_EQ(pane->row(0)->timeField()->text(), "05:05");
    EXPECT_TRUE(pane->row(0)->checkBox()->isChecked());
    // The rows work on the new records (the sanitizer catches any use of the old ones).
    pane->row(1)->checkBox()->click();
    pickTime(pane->row(1), QTime(10, 10));
    EXPECT_EQ(ALARMCLOCK_SettingInfo::instance()->alarmAt(1)->alarmTime, QTime(10, 10));
    EXPECT_EQ(ALARMCLOCK_SettingInfo::instance()->alarmAt(1)->enabled, 1);
}

TEST_F(ClockPaneTest, ProgramStartsHeadless)
{
    ServerProcess app;
    ASSERT_TRUE(app.start(ALARMAPP, {}));
    QTest::qWait(1500);
    EXPECT_TRUE(app.running()) << "the program shows its screen and waits for the user";
    app.stop();
}

TEST(PressLabelTest, EveryPressIsAClick)
{
    ALARMCLOCK_PressLabel label;
    QSignalSpy clicked(&label, &ALARMCLOCK_PressLabel::clicked);
    QTest::mousePress(&label, Qt::LeftButton);
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 2);
}
