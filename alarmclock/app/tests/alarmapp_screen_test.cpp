// alarmapp as a user meets it on a 240x320 X screen: the alarm time set through the picker with
// taps and keys, and every dialog the program opens kept wholly on the screen.
#include "peerskip.h"
#include "alarmrecord.h"
#include "alarmsettings.h"
#include "programdriver.h"
#include "sandbox.h"
#include "wait.h"
#include "xvfbscreen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class AlarmAppScreenTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!XvfbScreen::available())
            SUITE_SKIP_MISSING_PEER(XvfbScreen::missingTools().toStdString());
        ASSERT_TRUE(screen.start(sandbox.root())) << screen.error().toStdString();
        setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:00", 1);
    }
    void TearDown() override { unsetenv("PHONE_FAKE_TIME"); }
    std::unique_ptr<ProgramDriver> startApp()
    {
        auto drv = std::make_unique<ProgramDriver>("alarmapp", ALARMAPP, sandbox.root());
        drv->environment().insert("QT_QPA_PLATFORM", "xcb");
        drv->environment().insert("DISPLAY", screen.display());
        drv->environment().insert("PHONE_FAKE_TIME", "2026-03-03T07:00:00");
        EXPECT_TRUE(drv->start()) << drv->log().toStdString();
        return drv;
    }
    // Every window the program shows lies inside the screen.
    void expectOnScreen(ProgramDriver &drv, const char *what)
    {
        EXPECT_FALSE(screen.windowsOf(drv.process().processId()).empty()) << what;
        EXPECT_EQ(screen.offScreen(drv.process().processId()), QStringList()) << what;
    }
    QList<ALARMCLOCK_AlarmRecord *> storedAlarms()
    {
        QList<ALARMCLOCK_AlarmRecord *> out;
        QFile f(ALARMCLOCK_SettingInfo::alarmListPath());
        if (f.open(QIODevice::ReadOnly))
            ALARMCLOCK_readAlarmList(&f, out);
        return out;
    }

    XvfbScreen screen;
};

// The first alarm switched on, its time field tapped: the picker opens on the screen at 08:00; two
// taps on the hour's down arrow and the digits 4 and 5 in the minutes make 06:45, Return accepts
// it, and Save stores it.
TEST_F(AlarmAppScreenTest, TheAlarmTimeIsSetThroughThePicker)
{
    auto drv = startApp();
    ASSERT_TRUE(drv->waitForText("main", "Alarm1")) << drv->log().toStdString();
    ASSERT_EQ(drv->click("Alarm1").toStdString(), "ok");
    ASSERT_TRUE(drv->waitForText("main-on", "08:00"));
    // The row's time field: a tap there opens the picker.
    ASSERT_TRUE(screen.tap(116, 41));
    ASSERT_TRUE(drv->waitForText("picker", "Cancel")) << drv->log().toStdString();
    const QStringList shown = drv->shot("picker").split('\n');
    EXPECT_TRUE(shown.contains("08") && shown.contains("00") && shown.contains("OK")) << shown.join('|').toStdString();
    expectOnScreen(*drv, "the picker");

    ASSERT_EQ(drv->click("hourDown").toStdString(), "ok");
    ASSERT_EQ(drv->click("hourDown").toStdString(), "ok");
    ASSERT_EQ(drv->key(Qt::Key_Right).toStdString(), "ok");
    ASSERT_EQ(drv->key(Qt::Key_4).toStdString(), "ok");
    ASSERT_EQ(drv->key(Qt::Key_5).toStdString(), "ok");
    const QStringList set = drv->shot("picker-set").split('\n');
    EXPECT_TRUE(set.contains("06") && set.contains("45")) << set.join('|').toStdString();
    ASSERT_EQ(drv->key(Qt::Key_Return).toStdString(), "ok");
    ASSERT_TRUE(drv->waitForText("main-set", "06:45")) << drv->shot("main-set").toStdString();

    ASSERT_EQ(drv->click("Save").toStdString(), "ok");
    ASSERT_TRUE(drv->waitForExit()) << "Save ends the program";
    QList<ALARMCLOCK_AlarmRecord *> alarms = storedAlarms();
    ASSERT_EQ(alarms.size(), 2);
    const auto first = std::find_if(alarms.begin(), alarms.end(), [](auto *r) { return r->alarmId == 0; });
    ASSERT_NE(first, alarms.end());
    EXPECT_EQ((*first)->alarmTime, QTime(6, 45));
    EXPECT_EQ((*first)->enabled, 1);
    qDeleteAll(alarms);
}

// An alarm list that is there but cannot be read is reported at start and never saved over; a save
// that fails says so. Each message box stays on the screen.
TEST_F(AlarmAppScreenTest, MessagesAreOnScreenAndAnUnreadableListIsKept)
{
    const QString list = ALARMCLOCK_SettingInfo::alarmListPath();
    struct Case {
        const char *what;
        std::function<void()> make;        // damages the store before the start
        const char *atStart;               // a message shown at start, or null
        const char *onSave;                // the message Save shows
        std::function<void()> check;       // the store afterwards
    } cases[] = {
        {"a folder where the list goes", [&] { QDir().mkpath(list); }, "cannot be read", "cannot be read",
         [&] { EXPECT_TRUE(QFileInfo(list).isDir()); }},
        {"a list without read permission",
         [&] {
             sandbox.writeFile(list.mid(sandbox.root().size()), QByteArray(34, 'k'));
             QFile::setPermissions(list, QFileDevice::WriteOwner);
         },
         "cannot be read", "cannot be read",
         [&] {
             QFile::setPermissions(list, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             QFile f(list);
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             EXPECT_EQ(f.readAll(), QByteArray(34, 'k'));
         }},
        {"a file where the alarm folder goes",
         [&] { sandbox.writeFile(ALARMCLOCK_SettingInfo::alarmDirectory().mid(sandbox.root().size()), "x"); },
         nullptr, "Operation Failed", [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(ALARMCLOCK_SettingInfo::alarmDirectory()).removeRecursively();
        QFile::remove(ALARMCLOCK_SettingInfo::alarmDirectory());
        c.make();
        if (geteuid() == 0 && std::string(c.what) == "a list without read permission") {
            // Root reads a file whatever its mode: the folder case stands for it.
            QFile::setPermissions(list, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            continue;
        }
        auto drv = startApp();
        // The message at start comes over the main screen as soon as that is up.
        if (!c.atStart) {
            ASSERT_TRUE(drv->waitForText("main", "Alarm1")) << drv->log().toStdString();
        }
        if (c.atStart) {
            ASSERT_TRUE(drv->waitForText("start-message", c.atStart)) << drv->log().toStdString();
            EXPECT_TRUE(drv->shot("start-message").contains("ac_timer.dat"));
            EXPECT_TRUE(drv->log().contains("cannot be read")) << drv->log().toStdString();
            expectOnScreen(*drv, "the message at start");
            ASSERT_EQ(drv->click("OK").toStdString(), "ok");
            ASSERT_TRUE(drv->waitForText("main", "Alarm1")) << drv->log().toStdString();
        }
        ASSERT_EQ(drv->click("Alarm1").toStdString(), "ok");
        ASSERT_EQ(drv->click("Save").toStdString(), "ok");
        ASSERT_TRUE(drv->waitForText("save-message", c.onSave)) << drv->log().toStdString();
        expectOnScreen(*drv, "the message on Save");
        EXPECT_TRUE(drv->running()) << "a failed save keeps the screen";
        c.check();
    }
}

} // namespace
