/*
 * Drives the alarm dialog alone, without the plug-in, and checks its outward effects through
 * recorded calls: power manager requests under "pm" and the ring tone under "alert". Environment
 * variables set the clock, the flip and power manager failures before a dialog is built, because
 * the constructor already acts on them. Several tests put the dialog in an inner block, so its
 * destructor runs before the recorded calls are compared.
 */
#include "alarmdlg.h"
#include "res_icon_reader.h"
#include "sandbox.h"
#include "setup_utility.h"
#include "sysutil_record.h"
#include "util_flipstatus.h"
#include "wait.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdlib>

namespace {

class AlarmDlgTest : public SandboxedTest {
protected:
    // With one second added, 07:00:59 becomes 07:01:00, so the dialog shows "07:01". A time in
    // mid-minute would not tell whether the second was added.
    void SetUp() override { setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:59", 1); }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a closed flip or a forced failure left
        // here would change the tests that follow.
        for (const char *v : {"PHONE_FAKE_TIME", "PHONE_FLIP_STATUS", "PM_APP_FAIL"})
            unsetenv(v);
    }
    // Power calls with the handle written as H: handles count on within the process.
    QStringList pm()
    {
        QStringList out = UTIL_recordedCalls("pm");
        // The pattern takes digits only, so the "connect -1" of a failed connection stays as it is
        // and can be told from a handle.
        for (QString &l : out)
            l.replace(QRegularExpression("^(connect|send|disconnect) [0-9]+"), "\\1 H");
        return out;
    }
};

QPushButton *button(QWidget *w, const QString &text)
{
    // Compares the whole text and takes the first match; callers that click the result at once
    // rely on the button being there.
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

TEST_F(AlarmDlgTest, PlaysShowsAndHoldsPowerUntilDestroyed)
{
    {
        ALARMCLOCK_AlarmDlg dlg(nullptr, "Alarm Dialog", false);
        dlg.setAlarm(1);
        EXPECT_TRUE(dlg.powerHeld());
        EXPECT_EQ(pm(), (QStringList{"connect H", "send H 32770 2"}));
        EXPECT_EQ(UTIL_recordedCalls("alert"), QStringList{"play 5 - 60"});
        QStringList texts;
        for (QLabel *l : dlg.findChildren<QLabel *>())
            texts << l->text();
        EXPECT_TRUE(texts.contains("Alarm"));
        EXPECT_TRUE(texts.contains("07:01")) << "the current time plus one second";
        EXPECT_NE(button(&dlg, "Dismiss"), nullptr);
        EXPECT_NE(button(&dlg, "Snooze"), nullptr);
        EXPECT_EQ(dlg.focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(RES_ICON_Reader::requestedNames().contains("InSet_Picker_Time.gif"));
    }
    // The list is cumulative: the last two entries came from the destructor at the end of the
    // block.
    EXPECT_EQ(pm(), (QStringList{"connect H", "send H 32770 2", "send H 32770 0", "disconnect H"}));
    EXPECT_EQ(UTIL_recordedCalls("alert"), (QStringList{"play 5 - 60", "stop 5"}));
}

TEST_F(AlarmDlgTest, ClosedFlipTakesNoHoldAtAll)
{
    setenv("PHONE_FLIP_STATUS", "1", 1);
    {
        ALARMCLOCK_AlarmDlg dlg;
        // The hold is decided while the dialog is built. The flip is then opened, the timeout slot
        // run and the flip closed, and none of these may reach the power manager.
        UTIL_FlipStatusNotifier::setFlipStatus(0); // opening later does not take the hold
        dlg.slotTimeout();
        UTIL_FlipStatusNotifier::setFlipStatus(1);
        EXPECT_FALSE(dlg.powerHeld());
    }
    EXPECT_TRUE(pm().isEmpty());
}

TEST_F(AlarmDlgTest, ClosingTheFlipReleasesOnce)
{
    ALARMCLOCK_AlarmDlg dlg;
    // The first closing gives the hold back. The second closing and the timeout find nothing held,
    // so one release and one disconnect stand in the list.
    UTIL_FlipStatusNotifier::setFlipStatus(1);
    EXPECT_FALSE(dlg.powerHeld());
    UTIL_FlipStatusNotifier::setFlipStatus(0);
    UTIL_FlipStatusNotifier::setFlipStatus(1);
    dlg.slotTimeout();
    EXPECT_EQ(pm(), (QStringList{"connect H", "send H 32770 2", "send H 32770 0", "disconnect H"}));
}

TEST_F(AlarmDlgTest, HoldEndsAfterOneDisplaySleepPeriod)
{
    ASSERT_TRUE(SETUP_Utility::configureLcdSleepTime(30));
    {
        ALARMCLOCK_AlarmDlg dlg;
        QTimer *timer = dlg.findChild<QTimer *>();
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->interval(), 30000);
        EXPECT_FALSE(timer->isSingleShot());
    }
    // One second is short enough to wait for the real timer to fire.
    ASSERT_TRUE(SETUP_Utility::configureLcdSleepTime(1));
    ALARMCLOCK_AlarmDlg dlg;
    EXPECT_TRUE(dlg.powerHeld());
    EXPECT_TRUE(waitUntil([&] { return !dlg.powerHeld(); }));
    // The first dialog released its hold when its block ended, the second by its timer, which
    // makes two.
    EXPECT_EQ(pm().filter("32770 0").size(), 2) << "one release per dialog: " << pm().join(", ").toStdString();
}

TEST_F(AlarmDlgTest, PowerManagerFailuresLeaveTheHoldOff)
{
    // Each list covers the dialog's whole life, destructor included: a failed connect is followed
    // by no send, and a failed send by neither a release nor a disconnect.
    struct Case { const char *fail; QStringList want; } cases[] = {
        {"connect", {"connect -1"}},
        {"send", {"connect H", "send H 32770 2"}},
    };
    for (const Case &c : cases) {
        UTIL_clearRecordedCalls("pm");
        setenv("PM_APP_FAIL", c.fail, 1);
        {
            ALARMCLOCK_AlarmDlg dlg;
            EXPECT_FALSE(dlg.powerHeld()) << c.fail;
            UTIL_FlipStatusNotifier::setFlipStatus(1);
            UTIL_FlipStatusNotifier::setFlipStatus(0);
        }
        EXPECT_EQ(pm(), c.want) << c.fail;
    }
}

TEST_F(AlarmDlgTest, ButtonsReportTheAlarmNumber)
{
    for (bool modal : {false, true}) {
        ALARMCLOCK_AlarmDlg dlg(nullptr, "Alarm Dialog", modal);
        dlg.setAlarm(1);
        dlg.show();
        QSignalSpy snoozed(&dlg, &ALARMCLOCK_AlarmDlg::sigSnooze);
        QSignalSpy dismissed(&dlg, &ALARMCLOCK_AlarmDlg::sigDismiss);
        button(&dlg, "Snooze")->click();
        ASSERT_EQ(snoozed.count(), 1);
        EXPECT_EQ(snoozed.at(0).at(0).toUInt(), 1u);
        // A dialog that is not modal stays up until its owner destroys it.
        EXPECT_EQ(dlg.isVisible(), !modal);
        // Accepted is 1 and comes only from the modal dialog closing itself; the other one keeps
        // its initial result 0.
        EXPECT_EQ(dlg.result(), modal ? int(QDialog::Accepted) : 0);
        // click() works on a hidden button too, so this also runs for the modal dialog that Snooze
        // has just closed.
        button(&dlg, "Dismiss")->click();
        ASSERT_EQ(dismissed.count(), 1);
        EXPECT_EQ(dismissed.at(0).at(0).toUInt(), 1u);
    }
}
