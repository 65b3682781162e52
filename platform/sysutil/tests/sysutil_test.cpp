/*
 * Checks the clock, time texts, UTC conversion, the alert record, the flip status and the time
 * picker. Settings reach the code through environment variables and dialog answers through the
 * UiScript queue. Both outlive a single test in the process, so TearDown resets them.
 */
#include "sandbox.h"
#include "setup_playalert.h"
#include "sysutil_record.h"
#include "uiscript.h"
#include "util_datetime.h"
#include "util_flipstatus.h"
#include "util_timeconversion.h"
#include "ztimepickerdialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

class SysUtilTest : public SandboxedTest {
protected:
    void TearDown() override
    {
        unsetenv("PHONE_FAKE_TIME");
        unsetenv("PHONE_TIME_FORMAT");
        unsetenv("PHONE_FLIP_STATUS");
        UiScript::clear();
    }
};

TEST_F(SysUtilTest, TimeToStringFollowsFormatAndAccuracy)
{
    // Format 1 is the 12-hour clock, where half past midnight reads 12:30 AM; accuracy 1 adds the
    // seconds.
    struct Case { QTime t; int format; int accuracy; const char *want; } cases[] = {
        {QTime(8, 0), 0, 0, "08:00"},
        {QTime(18, 5, 9), 0, 1, "18:05:09"},
        {QTime(18, 5), 1, 0, "6:05 PM"},
        {QTime(0, 30, 1), 1, 1, "12:30:01 AM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UTIL_DateTime::timeToString(c.t, c.format, c.accuracy), QString::fromLatin1(c.want));
    // Holds only while PHONE_TIME_FORMAT is unset, so it has to come before the setenv.
    EXPECT_EQ(UTIL_DateTime::getTimeFormat(), 0);
    setenv("PHONE_TIME_FORMAT", "12", 1);
    EXPECT_EQ(UTIL_DateTime::getTimeFormat(), 1);
}

TEST_F(SysUtilTest, FakeClockStandsStillAndRealClockMoves)
{
    setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:00", 1);
    EXPECT_EQ(UTIL_DateTime::currentDateTime(), QDateTime(QDate(2026, 3, 3), QTime(7, 0)));
    EXPECT_EQ(UTIL_DateTime::currentTimeT(), QDateTime(QDate(2026, 3, 3), QTime(7, 0)).toSecsSinceEpoch());
    // A value that is no date falls back to the system clock. Two seconds are allowed because the
    // two clock readings are taken one after the other.
    setenv("PHONE_FAKE_TIME", "garbage", 1);
    EXPECT_LE(std::llabs(UTIL_DateTime::currentTimeT() - int64_t(std::time(nullptr))), 2);
}

TEST_F(SysUtilTest, ToUtcFollowsTheTimeZoneInForce)
{
    // The zone belongs to the whole process, so the old value is kept and put back at the end.
    const QByteArray oldTz = qgetenv("TZ");
    // The same wall-clock noon is converted under both zones: 12:00 in Berlin is 10:00 UTC, hence
    // the difference of 7200 seconds.
    const QDateTime local(QDate(2026, 7, 1), QTime(12, 0));
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ; needed after each change.
    tzset();
    const int64_t inUtc = UTIL_TimeConversion::toUTC(local);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Summer time in Berlin is two hours ahead of UTC.
    EXPECT_EQ(inUtc - UTIL_TimeConversion::toUTC(local), 7200);
    // An invalid date-time converts to 0.
    EXPECT_EQ(UTIL_TimeConversion::toUTC(QDateTime()), 0);
    // A null value means that TZ was not set at all, which differs from being set to an empty
    // string.
    if (oldTz.isNull())
        unsetenv("TZ");
    else
        setenv("TZ", oldTz.constData(), 1);
    tzset();
}

TEST_F(SysUtilTest, AlertRequestsAreRecorded)
{
    {
        SETUP_PlayAlert alert(5, QString(), 60);
        alert.PlayAlert();
        EXPECT_TRUE(alert.isPlaying());
        alert.StopAlert();
    }
    // Read after the alert object is gone: the record is in a file and does not depend on it.
    EXPECT_EQ(UTIL_recordedCalls("alert"), (QStringList{"play 5 - 60", "stop 5"}));
}

TEST_F(SysUtilTest, FlipStatusStartsFromEnvironmentAndNotifies)
{
    EXPECT_EQ(UTIL_GetFlipStatus(), 0);
    // The spy has to exist before the change, because the signal is emitted within
    // setFlipStatus().
    QSignalSpy spy(UTIL_FlipStatusNotifier::instance(), &UTIL_FlipStatusNotifier::flipStatusChanged);
    UTIL_FlipStatusNotifier::setFlipStatus(1);
    EXPECT_EQ(UTIL_GetFlipStatus(), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
}

TEST_F(SysUtilTest, TimePickerTakesScriptedAnswers)
{
    // A plain Accepted keeps the time the dialog was opened with, while scriptedAnswer() carries a
    // time of its own and counts as accepted.
    struct Case { int answer; int result; QTime time; } cases[] = {
        {QDialog::Rejected, QDialog::Rejected, QTime(8, 0)},
        {QDialog::Accepted, QDialog::Accepted, QTime(8, 0)},
        {ZTimePickerDialog::scriptedAnswer(QTime(6, 30)), QDialog::Accepted, QTime(6, 30)},
    };
    for (const Case &c : cases) {
        ZTimePickerDialog dlg(QTime(8, 0), 0, 0);
        // Queued before exec(), which takes its answer from the queue.
        UiScript::push(c.answer);
        EXPECT_EQ(dlg.exec(), c.result);
        if (c.result == QDialog::Accepted) {
            EXPECT_EQ(dlg.getTime(), c.time);
        }
    }
    // Nothing queued on the offscreen platform: the picker answers at once, as cancelled.
    ZTimePickerDialog dlg(QTime(8, 0));
    EXPECT_EQ(dlg.exec(), int(QDialog::Rejected));
    EXPECT_TRUE(UiScript::shown().contains("ZTimePickerDialog: 08:00:00"));
}

// The picker as a user works it, shown without its own loop: wholly on the phone's screen, each
// field stepped by its arrows or the Up and Down keys (turning over on its own), chosen by a tap or
// Left and Right, typed with two digits; OK keys accept and Cancel keys reject.
TEST_F(SysUtilTest, TimePickerIsOnScreenAndWorkedByKeysAndTaps)
{
    // sendEvent() delivers the key before it returns, so the dialog's state can be checked right
    // after, without an event loop.
    auto key = [](QWidget *w, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    };
    auto press = [](QWidget *w) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // Taps are applied before keys. In "arrow keys", two Downs take the hour from 8 to 6, Right
    // moves to the minutes, and Down turns 0 into 59 without touching the hour: 6:59. In
    // "12-hour", two Rights pass the minutes and reach the AM/PM field, where Up makes 8:00 into
    // 20:00.
    struct Case {
        const char *what;
        int accuracy, format;
        std::vector<int> keys;
        std::vector<const char *> taps;   // object names: arrows are clicked, fields pressed
        QTime want;
        int result;   // the dialog's result after the last key
    } cases[] = {
        {"arrow keys", 0, 0, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}, {},
         QTime(6, 59), QDialog::Accepted},
        {"typed digits", 0, 0, {Qt::Key_0, Qt::Key_6, Qt::Key_4, Qt::Key_5, Qt::Key_Select}, {}, QTime(6, 45),
         QDialog::Accepted},
        {"taps", 0, 0, {Qt::Key_Context1}, {"hourDown", "hourDown", "minuteUp", "minuteUp"}, QTime(6, 2),
         QDialog::Accepted},
        {"a tap chooses the field", 0, 0, {Qt::Key_Up, Qt::Key_Return}, {"minute"}, QTime(8, 1), QDialog::Accepted},
        {"cancelled", 0, 0, {Qt::Key_Up, Qt::Key_Escape}, {}, QTime(9, 0), QDialog::Rejected},
        {"soft key cancels", 0, 0, {Qt::Key_Context2}, {}, QTime(8, 0), QDialog::Rejected},
        {"seconds", 1, 0, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}, {}, QTime(8, 0, 59),
         QDialog::Accepted},
        {"12-hour", 0, 1, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Up, Qt::Key_Return}, {}, QTime(20, 0),
         QDialog::Accepted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZTimePickerDialog dlg(QTime(8, 0), c.accuracy, c.format);
        // A new dialog's result is 0, the same as Rejected. With -1, a case that expects Rejected
        // passes only if a key really closed the dialog.
        dlg.setResult(-1);
        dlg.show();
        const QRect g = dlg.geometry();
        EXPECT_TRUE(QRect(0, 0, 240, 320).contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        EXPECT_GE(g.width(), 160);
        // The name decides the kind of tap: a tool button is clicked, a label gets a mouse press,
        // and a name that fits neither fails the test.
        for (const char *name : c.taps) {
            if (auto *b = dlg.findChild<QToolButton *>(name))
                b->click();
            else if (auto *l = dlg.findChild<QLabel *>(name))
                press(l);
            else
                ADD_FAILURE() << "no " << name;
        }
        for (int k : c.keys)
            key(&dlg, k);
        EXPECT_EQ(dlg.result(), c.result);
        // After a rejection the time is not compared, so the wanted time in those cases has no
        // effect.
        if (c.result == QDialog::Accepted) {
            EXPECT_EQ(dlg.getTime(), c.want) << dlg.getTime().toString().toStdString();
        }
    }
}
