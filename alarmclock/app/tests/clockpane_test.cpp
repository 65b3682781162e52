/*
 * Drives the settings screen inside the test process, and the built program as a separate one,
 * against a sandboxed store. The pane tests run with the clock set to 07:00 on Tuesday 3 March
 * 2026: they open the pane, click its widgets, and compare the stored records, the recorded server
 * calls and the registered alarms. Answers to the time picker are queued before the click that
 * opens it. Pane and tests share one settings instance, which the pane's destructor destroys, so a
 * pointer to it or to its records must not outlive the pane.
 */
#include "alarmclockrow.h"
#include "alarmids.h"
#include "alarmsettings.h"
#include "alarmtestsupport.h"
#include "am_alarmserver.h"
#include "clockpane.h"
#include "presslabel.h"
#include "programrun.h"
#include "qcopchannel.h"
#include "res_icon_reader.h"
#include "sandbox.h"
#include "programdriver.h"
#include "screenshot.h"
#include "serverprocess.h"
#include "setupsetmanager.h"
#include "sysutil_record.h"
#include "testfiles.h"
#include "uiscript.h"
#include "utilcst.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "wait.h"
#include "ztimepickerdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>


namespace {

// Dates fall in the month of the fake clock: at(3, 21, 15) is 21:15 today and at(4, 6, 30) is
// 06:30 tomorrow.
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
        // Lifted first, so a test that stopped halfway through a simulated disk failure does not
        // pass it on to the next test.
        ALARMTEST_failDiskSync(0);
        // Null when the pane has already closed itself, and deleting null does nothing.
        delete pane.data();
        pump(20);
        unsetenv("PHONE_FAKE_TIME");
        UiScript::clear();
        // The pane's destructor drops the instance too, but a test may call instance() again
        // afterwards, as the snooze test does in its last line.
        ALARMCLOCK_SettingInfo::destroyInstance();
    }
    ALARMCLOCK_ClockPane *open()
    {
        // The constructor fills a short list up to two alarms, so both rows have a record from
        // here on. An instance that a test prepared beforehand is used as it stands.
        pane = new ALARMCLOCK_ClockPane;
        pane->show();
        return pane;
    }
    static void pump(int ms) { ALARMTEST_pump(ms); }
    // Save ends with the screen closed, or with a message when the file could not be written.
    void save()
    {
        // The middle button runs doneSlot(), which either posts a close event or shows a message
        // and keeps the pane. The close is finished by the event loop, so the wait has to pump it,
        // and it accepts either ending because a failed save never makes the pane null.
        pane->softKeys()->getMidBtn()->click();
        EXPECT_TRUE(waitUntil([&] {
            pump(0);
            return pane.isNull() || !UiScript::shown().isEmpty();
        }));
    }
    // The row's alarm must be on: updateUI() disables the button of an alarm that is off, and
    // click() on a disabled button does nothing.
    static void pickTime(ALARMCLOCK_Clock *row, QTime t)
    {
        // Queued before the click, because the click runs the picker's exec() and comes back only
        // when the dialog is over.
        UiScript::push(ZTimePickerDialog::scriptedAnswer(t));
        row->pickerButton()->click();
    }
    std::vector<ALARMCLOCK_AlarmRecord> stored() { return ALARMTEST_storedAlarms(); }
    QStringList serverCalls() { return UTIL_recordedCalls("alarmserver"); }

    // Save and Exit destroy the pane from the event loop. The QPointer then turns null, which is
    // how the tests see that the screen has closed.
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
    // Nothing is stored yet, so the snooze length and the power-off box show the defaults of the
    // settings object.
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
    // Two records of 34 bytes each.
    EXPECT_EQ(f.size(), 68);
    // Save first removes the alarms registered under this owner, then registers the next one. Both
    // alarms are off, so the removal is the only call recorded.
    EXPECT_EQ(serverCalls(), QStringList{"removeAlarm " + ALARMCLOCK_OWNER_UUID.toString()});
    const auto recs = stored();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].alarmId, 0);
    EXPECT_EQ(recs[1].alarmId, 1);
    // It is 07:00 now, so the next 08:00 is still today.
    EXPECT_EQ(recs[0].nextAlarm, at(3, 8, 0)) << "Save moves every alarm to its next occurrence";
    // The default alarms are made with REPEAT_DAILY, which is stored as 1.
    EXPECT_EQ(recs[0].repeatMode, 1);
}

// The rows are as wide as the screen and stand 5 pixels in, but nothing in them reaches past the
// screen's edge: the screen shows no sideways scroll bar.
TEST_F(ClockPaneTest, TheScreenHasNoSidewaysScrollBar)
{
    open();
    pump(50);
    // The pane's content widget is its scroll view; the cast gives access to the scroll bar and
    // the viewport.
    auto *view = qobject_cast<QScrollArea *>(pane->getContentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    for (QWidget *w : {static_cast<QWidget *>(pane->row(0)->pickerButton()), static_cast<QWidget *>(pane->snoozeBox()),
                       static_cast<QWidget *>(pane->powerOffBox())}) {
        // Positions are taken in the viewport, so the row's 5-pixel offset counts. The picker
        // button starts at 5 + 198 = 203 and is 32 wide, so its right() is 203 + 32 - 1 = 234.
        const QRect r(w->mapTo(view->viewport(), QPoint(0, 0)), w->size());
        EXPECT_LE(r.right(), view->viewport()->width() - 1) << w->metaObject()->className();
    }
}

TEST_F(ClockPaneTest, EditsBothAlarmsSavesAndRegistersTheEarliest)
{
    // The kind changes only when the power-off box is toggled. Untouched it stays at the loaded 9;
    // one click switches the box off and gives 10; a second switches it on again and gives 11, not
    // 9.
    struct Case { int powerToggles; int wantKind; } cases[] = {{0, 9}, {1, 10}, {2, 11}};
    for (const Case &c : cases) {
        UTIL_clearRecordedCalls("alarmserver");
        // Each case starts from nothing: no registrations, no alarm list and no stored settings. A
        // kind saved by the case before would otherwise be loaded in place of the default 9.
        AM_AlarmServer::clearAll();
        QFile::remove(ALARMCLOCK_SettingInfo::alarmListPath());
        QFile::remove(SETUP_SET_Manager::pathForApp(77));
        // Dropped after the files are removed, so that open() builds its settings from the empty
        // store.
        ALARMCLOCK_SettingInfo::destroyInstance();
        open();
        // The alarm is switched on before its time is picked, since the picker button is disabled
        // until then.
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
        // Both alarms are on, yet one entry is registered: the earliest.
        ASSERT_EQ(regs.size(), 1);
        // 21:15 today comes before 06:30 tomorrow.
        EXPECT_EQ(regs[0].alarmId, 0);
        EXPECT_EQ(regs[0].when, at(3, 21, 15));
        EXPECT_EQ(regs[0].kind, c.wantKind);
        const auto recs = stored();
        EXPECT_EQ(recs[1].alarmTime, QTime(6, 30));
        // 06:30 has already passed at 07:00, so the next occurrence is tomorrow's.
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
    // Alarm 0 would come sooner, at 08:00 today, but it is off and so is passed over.
    ASSERT_EQ(regs.size(), 1);
    EXPECT_EQ(regs[0].alarmId, 1);
    EXPECT_EQ(regs[0].when, at(4, 6, 30));
    EXPECT_EQ(regs[0].kind, 9);
}

TEST_F(ClockPaneTest, SnoozeChoiceAndStoredValues)
{
    {
        // The block ends before the pane opens, so this store object is gone when the settings are
        // read.
        SETUP_SET_Manager store(77, false);
        // 7 is none of the offered 1, 5, 10 and 15 minutes, so snoozeIndex() falls back to index
        // 0.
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
    // The fallback of 0 differs from the 7 expected, so a missing value cannot pass for a kept
    // one. The 7 survives because setCurrentIndex() does not emit activated(), and setSnoozeTime()
    // therefore never runs.
    after.getSettingInfo("ALARMCLOCK", "snoozeTime", minutes, 0u);
    EXPECT_EQ(minutes, 7u) << "written back unchanged unless the user picks";

    // The last two rows are outside the table's indexes 0 to 3 and give 5 minutes.
    struct Case { int index; uint32_t minutes; } cases[] = {{0, 1}, {1, 5}, {2, 10}, {3, 15}, {7, 5}, {-1, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(ALARMCLOCK_ClockPane::snoozeMinutes(c.index), c.minutes) << c.index;
    ALARMCLOCK_SettingInfo::destroyInstance();
    open();
    // Called directly, because changing the combo box from code would not emit the activated()
    // signal that leads here.
    pane->setSnoozeTime(3);
    save();
    // The value must come from the file: a new instance has to load the 15.
    ALARMCLOCK_SettingInfo::destroyInstance();
    EXPECT_EQ(ALARMCLOCK_SettingInfo::instance()->snoozeTime, 15u);
}

TEST_F(ClockPaneTest, OpeningKeepsASnoozeAndToggledRowClearsIt)
{
    // Creating the instance before open() lets the test put in its own records. The pane then
    // finds two alarms and adds no defaults.
    ALARMCLOCK_SettingInfo *s = ALARMCLOCK_SettingInfo::instance();
    // Alarm 1 goes in first because, of two equal times, the later insertion lands in front. Alarm
    // 0 thus ends at position 0 and is shown by row 0.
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
    // Off and on again: enabled is back at 1, but each toggle sets snoozed to 0, so the snooze is
    // gone. Alarm 1 was not touched and keeps its own.
    pane->row(0)->checkBox()->click();
    pane->row(0)->checkBox()->click();
    EXPECT_EQ(s->alarmAt(0)->enabled, 1);
    EXPECT_EQ(s->alarmAt(0)->snoozed, 0);
    EXPECT_EQ(s->alarmAt(1)->snoozed, 1);
}

TEST_F(ClockPaneTest, CancelledPickerAndExitChangeNothing)
{
    open();
    // This changes the record in memory only. Exit drops it, because nothing is written before
    // Save.
    pane->row(0)->checkBox()->click();
    // setTime() returns on any result other than Accepted, before it writes to the record.
    UiScript::push(QDialog::Rejected);
    pane->row(0)->pickerButton()->click();
    EXPECT_EQ(pane->row(0)->timeField()->text(), "08:00");
    pane->softKeys()->getRightBtn()->click();
    // Exit posts a close event and the pane is deleted later, so the event loop has to run before
    // the pointer turns null.
    EXPECT_TRUE(waitUntil([&] {
        pump(0);
        return pane.isNull();
    }));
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
        // Messages of the case before are dropped, so that save() waits for this case's own and
        // the comparison below finds exactly one.
        UiScript::clear();
        open();
        // Set after open(), so that it is the save that meets the error. ENOSPC gives the "Memory
        // Full" text, EIO the general one.
        ALARMTEST_failDiskSync(c.err);
        save();
        ALARMTEST_failDiskSync(0);
        ASSERT_FALSE(pane.isNull()) << c.message;
        EXPECT_EQ(UiScript::shown(), QStringList{c.message});
        EXPECT_TRUE(RES_ICON_Reader::requestedNames().contains("Dialog_Error.gif"));
        // doneSlot() returns on a failed save before it calls removeAlarm, so the alarms
        // registered earlier remain in force.
        EXPECT_TRUE(serverCalls().isEmpty());
        // The pane's destructor drops the settings as well, so the next case reads the store
        // again.
        delete pane.data();
    }
    // The user presses Save again once there is room.
    open();
    save();
    EXPECT_TRUE(pane.isNull());
}

TEST_F(ClockPaneTest, DamagedAlarmListShowsTheIntactRecordOrTheDefaults)
{
    ALARMCLOCK_AlarmRecord first(0), second(1);
    first.alarmTime = QTime(5, 5);
    first.enabled = 1;
    QByteArray garbage = second.toBytes();
    // The number is stored with its highest byte first: 00 00 00 01 becomes 0x55000001, which is
    // 1426063361.
    garbage[0] = char(0x55);  // the record's number: 1426... instead of 1
    struct Case { QByteArray bytes; const char *row0; bool row0On; const char *why; } cases[] = {
        {first.toBytes() + garbage, "05:05", true, "second record damaged: the first stays"},
        {first.toBytes() + second.toBytes().left(9), "05:05", true, "second record cut short"},
        {QByteArray("\x7f\x13garbage that is no alarm list at all", 38), "08:00", false, "random bytes: the defaults"},
    };
    for (const Case &c : cases) {
        QDir().mkpath(ALARMCLOCK_SettingInfo::alarmDirectory());
        QFile f(ALARMCLOCK_SettingInfo::alarmListPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // open() must read the file just written, not records already in memory.
        ALARMCLOCK_SettingInfo::destroyInstance();
        open();
        EXPECT_EQ(pane->row(0)->checkBox()->text(), "Alarm1") << c.why;
        EXPECT_EQ(pane->row(0)->timeField()->text(), c.row0) << c.why;
        EXPECT_EQ(pane->row(0)->checkBox()->isChecked(), c.row0On) << c.why;
        // One intact record leads to completeAlarms(), which appends the missing alarm; none leads
        // to createDefaultAlarms(). Either way row 1 is a default alarm: 08:00 and off.
        EXPECT_EQ(pane->row(1)->checkBox()->text(), "Alarm2") << c.why;
        EXPECT_EQ(pane->row(1)->timeField()->text(), "08:00") << c.why;
        EXPECT_FALSE(pane->row(1)->checkBox()->isChecked()) << c.why;
        delete pane.data();
        pump(0);
    }
}

TEST_F(ClockPaneTest, ReloadFromAnotherProcessRebindsTheRows)
{
    open();
    // Another program rewrites the list and tells the alarm clock.
    ALARMCLOCK_AlarmRecord other0(0), other1(1);
    // 05:05 and 09:09 both differ from the default 08:00, so the row's text shows whether the new
    // records have arrived.
    other0.alarmTime = QTime(5, 5);
    other0.enabled = 1;
    other1.alarmTime = QTime(9, 9);
    other1.enabled = 0;
    QFile f(ALARMCLOCK_SettingInfo::alarmListPath());
    QDir().mkpath(ALARMCLOCK_SettingInfo::alarmDirectory());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(other0.toBytes() + other1.toBytes());
    f.close();
    // The notice comes from a process of its own. The settings object reads the list again and
    // emits sigAlarmListReloaded, on which the pane binds its rows to the new records.
    ASSERT_EQ(QProcess::execute(QString::fromUtf8(ALARMCLOCK_NOTIFY), QStringList()), 0);
    // The notice is handled in this process's event loop, so the row changes only while events are
    // pumped.
    EXPECT_TRUE(waitUntil([&] {
        pump(0);
        return pane->row(0)->timeField()->text() == "05:05";
    }));
    EXPECT_TRUE(pane->row(0)->checkBox()->isChecked());
    // The rows work on the new records (the sanitizer catches any use of the old ones).
    pane->row(1)->checkBox()->click();
    pickTime(pane->row(1), QTime(10, 10));
    EXPECT_EQ(ALARMCLOCK_SettingInfo::instance()->alarmAt(1)->alarmTime, QTime(10, 10));
    EXPECT_EQ(ALARMCLOCK_SettingInfo::instance()->alarmAt(1)->enabled, 1);
}

// The program as a user starts it: its screen shows the two alarms, Save stores them and ends it.
TEST_F(ClockPaneTest, ProgramShowsItsScreenAndSaveEndsIt)
{
    ProgramDriver drv("alarmapp", ALARMAPP, sandbox.root());
    ASSERT_TRUE(drv.start()) << drv.log().toStdString();
    ASSERT_TRUE(drv.waitForText("main", "Save")) << drv.log().toStdString();
    EXPECT_TRUE(ProgramDriver::notBlank(drv.lastShot()));
    EXPECT_TRUE(QCopChannel::isRegistered(QCString(ALARMCLOCK_CHANNEL)));
    // Removed before Save, so the file found at the end can only come from this run's Save.
    QFile::remove(ALARMCLOCK_SettingInfo::alarmListPath());
    drv.click("Save");
    ASSERT_TRUE(waitUntil([&] { return !drv.running(); })) << "Save ends the program";
    EXPECT_EQ(drv.process().exitStatus(), QProcess::NormalExit) << drv.log().toStdString();
    EXPECT_EQ(drv.process().exitCode(), 0);
    EXPECT_TRUE(QFile::exists(ALARMCLOCK_SettingInfo::alarmListPath())) << "the alarms are stored";
}

TEST_F(ClockPaneTest, CommandLineAndBadAlarmListsAnswerOnStandardError)
{
    struct ArgCase { QStringList args; QByteArray err; const char *why; } argCases[] = {
        {{"--bogus"}, "unknown option --bogus", "unknown option"},
        {{"ac_timer.dat"}, "unexpected argument ac_timer.dat", "a file name"},
        {{"-d", "x"}, "unknown option -d", "another program's option"},
    };
    for (const ArgCase &c : argCases) {
        const ProgramAnswer a = runProgram(ALARMAPP, c.args, QByteArray());
        EXPECT_TRUE(a.finished) << c.why;
        EXPECT_FALSE(a.crashed) << c.why << ": " << a.err.toStdString();
        // Wrong usage ends with status 2 and prints the usage text on standard error, while --help
        // prints it on standard output and ends with 0.
        EXPECT_EQ(a.status, 2) << c.why;
        EXPECT_TRUE(a.err.contains(c.err)) << c.why << ": " << a.err.toStdString();
        EXPECT_TRUE(a.err.contains("usage: alarmapp")) << c.why;
    }
    const ProgramAnswer help = runProgram(ALARMAPP, {"--help"}, QByteArray());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("usage: alarmapp"));

    // The alarm list missing, empty, random or cut short: the program shows its screen and stays.
    QByteArray noise;
    // A fixed seed makes the same 300 bytes on every run, so a failure can be repeated. The
    // arithmetic wraps at 32 bits, and each byte is the top 8 bits of the state.
    quint32 rng = 777;
    for (int i = 0; i < 300; ++i) {
        rng = rng * 1664525u + 1013904223u;
        noise.append(char(rng >> 24));
    }
    // An empty log entry means that no message is looked for. The last case keeps 21 of a record's
    // 34 bytes, so the list ends inside its first record.
    struct FileCase { bool write; QByteArray bytes; QByteArray log; const char *why; } fileCases[] = {
        {false, QByteArray(), QByteArray(), "missing file"},
        {true, QByteArray(), QByteArray(), "empty file"},
        {true, noise, "is damaged", "random bytes"},
        {true, ALARMCLOCK_AlarmRecord(0).toBytes().left(21), "the file ends inside it", "cut short"},
    };
    for (const FileCase &c : fileCases) {
        QFile::remove(ALARMCLOCK_SettingInfo::alarmListPath());
        if (c.write) {
            QDir().mkpath(ALARMCLOCK_SettingInfo::alarmDirectory());
            QFile f(ALARMCLOCK_SettingInfo::alarmListPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        const std::string log = sandbox.path("/alarmapp.log").toStdString();
        ServerProcess app;
        ASSERT_TRUE(app.start(ALARMAPP, {}, 0, SUITE_WAIT_MS, log)) << c.why;
        // The channel shows up once the program has come far enough to register it; only then does
        // the check that it is still running mean something.
        EXPECT_TRUE(waitUntil([] { return QCopChannel::isRegistered(QCString(ALARMCLOCK_CHANNEL)); })) << c.why;
        EXPECT_TRUE(app.running()) << c.why;
        // Stopped before the log is read, so that the log holds the whole run.
        app.stop();
        const std::string err = readFileString(log);
        EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << c.why << ": " << err;
        if (!c.log.isEmpty()) {
            EXPECT_NE(err.find(c.log.toStdString()), std::string::npos) << c.why << ": " << err;
        }
    }
}

TEST_F(ClockPaneTest, EveryIconTheScreensNameIsMadeAtBuildTime)
{
    // These are the names that the alarm row and the pane ask for. A new icon in either of them
    // needs an entry here.
    for (const char *name : {"InSet_Picker_Time.gif", "Dialog_Error.gif"}) {
        const QImage icon(QString::fromUtf8(ALARM_ICON_DIR) + QLatin1Char('/') + QLatin1String(name));
        EXPECT_FALSE(icon.isNull()) << name;
        EXPECT_GE(icon.width(), 16) << name;
        // Not one flat colour: something is drawn.
        QSet<QRgb> colours;
        // Every pixel goes into a set, which keeps each colour once, so its size is the number of
        // different colours.
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                colours.insert(icon.pixel(x, y));
        EXPECT_GE(colours.size(), 3) << name;
    }
}

TEST(PressLabelTest, EveryPressIsAClick)
{
    ALARMCLOCK_PressLabel label;
    // The spy counts only signals emitted after it is connected, so it comes before the presses.
    QSignalSpy clicked(&label, &ALARMCLOCK_PressLabel::clicked);
    QTest::mousePress(&label, Qt::LeftButton);
    // The label does not look at which button was pressed, so the right one counts too. No release
    // is sent: the press alone emits clicked().
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 2);
}
