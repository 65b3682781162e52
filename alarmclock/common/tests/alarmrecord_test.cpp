/*
 * Checks the alarm records and their list file: default fields, the next due time, the exact byte
 * layout, loading, and the handling of damaged files. Expected bytes are built by a small helper
 * that does not use the stream operators, so a mistake shared by writer and reader would still
 * show. The fixture fixes the clock at Tuesday 2026-03-03 07:00 and destroys the settings object
 * after each test. Tests that need a certain file write it before asking for the object, because
 * construction is what loads it.
 */
#include "alarmrecord.h"
#include "alarmsettings.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

namespace {

// 2026-03-02 is a Monday.
QDateTime at(int day, int h, int m = 0, int s = 0) { return QDateTime(QDate(2026, 3, day), QTime(h, m, s)); }

// The file form written out by hand, field by field, from the layout the file must keep.
struct Bytes {
    // The bytes so far; the methods append to it and return the object, so calls chain in field
    // order.
    QByteArray b;
    Bytes &u32(quint32 v)
    {
        char x[4];
        // Big-endian is QDataStream's default byte order. Signed fields go through here as their
        // bit pattern: -2 is 0xFFFFFFFE.
        qToBigEndian(v, x);
        b.append(x, 4);
        return *this;
    }
    Bytes &i8(qint8 v)
    {
        b.append(char(v));
        return *this;
    }
    Bytes &str(const QString &s)
    {
        // Null and empty text differ in the file: the marker 0xFFFFFFFF against a length of 0.
        if (s.isNull())
            return u32(0xFFFFFFFFu);
        u32(quint32(s.size() * 2));
        for (QChar c : s) {
            b.append(char(c.unicode() >> 8));
            b.append(char(c.unicode() & 0xFF));
        }
        return *this;
    }
};

// Switches the process's time zone for one scope. The destructor also runs when a failed ASSERT
// leaves the test early, so later tests keep the old zone.
class ScopedTz {
public:
    explicit ScopedTz(const char *tz) : m_old(qgetenv("TZ"))
    {
        setenv("TZ", tz, 1);
        // Makes the C library take up the changed variable.
        tzset();
    }
    ~ScopedTz()
    {
        // A null value means the variable was not set at all, so it is removed again instead of
        // being set to an empty text.
        if (m_old.isNull())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.constData(), 1);
        tzset();
    }

private:
    QByteArray m_old;
};

class AlarmRecordTest : public SandboxedTest {
protected:
    // A fixed clock makes the default alarm time of a new record predictable: 07:00 plus 1800
    // seconds is 07:30.
    void SetUp() override { setenv("PHONE_FAKE_TIME", "2026-03-03T07:00:00", 1); }
    void TearDown() override
    {
        unsetenv("PHONE_FAKE_TIME");
        // The object outlives a test otherwise, and the next one would see these records instead
        // of loading its own file.
        ALARMCLOCK_SettingInfo::destroyInstance();
    }
};

} // namespace

TEST_F(AlarmRecordTest, ConstructorsFillTheDocumentedFields)
{
    ALARMCLOCK_AlarmRecord fresh(1);
    EXPECT_EQ(fresh.alarmId, 1);
    EXPECT_TRUE(fresh.spareText1.isNull());
    // The two spare texts start differently, the first null and the second empty, and the file
    // form keeps that difference.
    EXPECT_TRUE(!fresh.spareText2.isNull() && fresh.spareText2.isEmpty());
    EXPECT_EQ(fresh.alarmTime, QTime(7, 30));
    EXPECT_EQ(fresh.repeatMode, 0);
    EXPECT_EQ(fresh.enabled, 1);
    EXPECT_EQ(fresh.snoozed, 0);
    EXPECT_EQ(fresh.nextAlarm, QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    EXPECT_EQ(fresh.nextAlarmUtc, QDateTime(QDate(1900, 1, 1), QTime(0, 0)).toSecsSinceEpoch());

    // The constructor reads the clock at each call, so changing the variable here is enough.
    setenv("PHONE_FAKE_TIME", "2026-03-03T23:45:00", 1);
    EXPECT_EQ(ALARMCLOCK_AlarmRecord(0).alarmTime, QTime(0, 15)) << "half an hour past 23:45 wraps";

    ALARMCLOCK_AlarmRecord blank(-1);
    EXPECT_TRUE(blank.spareText1.isNull() && blank.spareText2.isNull());
    EXPECT_TRUE(blank.nextAlarm.isNull());

    ALARMCLOCK_AlarmRecord when(at(4, 6, 30));
    EXPECT_EQ(when.alarmId, 0);
    // A record made from a date starts switched off, unlike one made from a number.
    EXPECT_EQ(when.enabled, 0);
    EXPECT_EQ(when.nextAlarmUtc, at(4, 6, 30).toSecsSinceEpoch());

    ALARMCLOCK_AlarmRecord copy(when);
    EXPECT_EQ(copy.nextAlarmUtc, when.nextAlarmUtc);
}

TEST_F(AlarmRecordTest, NextOccurrenceForEveryRepeatMode)
{
    // Each row gives the mode, alarm time, current moment and expected result. In this month the
    // 2nd is a Monday, so the 6th is a Friday, the 7th a Saturday and the 14th the Saturday after.
    // For the Friday row at 09:00 with an 08:00 alarm, the time has passed, 3 days are added and
    // the 9th results.
    struct Case { int mode; QTime alarm; QDateTime now; QDateTime want; const char *why; } cases[] = {
        {1, QTime(7, 0), at(3, 7, 0), at(4, 7, 0), "daily: equal time counts as passed"},
        {1, QTime(7, 0), at(3, 6, 59, 59), at(3, 7, 0), "daily: still ahead today"},
        {0, QTime(0, 0), at(3, 23, 59), at(4, 0, 0), "once: across midnight"},
        {0, QTime(23, 59), at(3, 23, 0), at(3, 23, 59), "once: later today"},
        {1, QTime(8, 0), at(31, 9, 0), QDateTime(QDate(2026, 4, 1), QTime(8, 0)), "daily: across month end"},
        {2, QTime(8, 0), at(6, 9, 0), at(9, 8, 0), "weekdays: Friday passed -> Monday"},
        {2, QTime(8, 0), at(6, 7, 0), at(6, 8, 0), "weekdays: Friday ahead -> Friday"},
        {2, QTime(8, 0), at(7, 6, 0), at(9, 8, 0), "weekdays: Saturday not passed -> Monday"},
        {2, QTime(8, 0), at(8, 9, 0), at(9, 8, 0), "weekdays: Sunday -> Monday"},
        {2, QTime(8, 0), at(5, 9, 0), at(6, 8, 0), "weekdays: Thursday passed -> Friday"},
        {3, QTime(8, 0), at(4, 9, 0), at(7, 8, 0), "weekend: Wednesday -> Saturday"},
        {3, QTime(8, 0), at(2, 7, 0), at(7, 8, 0), "weekend: Monday -> Saturday"},
        {3, QTime(8, 0), at(6, 7, 0), at(7, 8, 0), "weekend: Friday ahead -> Saturday"},
        {3, QTime(8, 0), at(7, 9, 0), at(8, 8, 0), "weekend: Saturday passed -> Sunday"},
        {3, QTime(8, 0), at(8, 7, 0), at(8, 8, 0), "weekend: Sunday ahead -> Sunday"},
        {3, QTime(8, 0), at(8, 9, 0), at(14, 8, 0), "weekend: Sunday passed -> next Saturday"},
        {4, QTime(8, 0), at(3, 9, 0), at(3, 8, 0), "unknown mode: today, even in the past"},
        {-1, QTime(8, 0), at(3, 9, 0), at(3, 8, 0), "negative mode: today, even in the past"},
    };
    for (const Case &c : cases) {
        // The number matters little here: the constructor's time and mode are both replaced before
        // the call.
        ALARMCLOCK_AlarmRecord r(0);
        r.repeatMode = c.mode;
        r.alarmTime = c.alarm;
        EXPECT_EQ(r.nextOccurrence(c.now), c.want) << c.why;
    }
}

TEST_F(AlarmRecordTest, NextOccurrenceKeepsWallClockTimeOverDaylightSavingChange)
{
    // Must come before the dates below, which are local times and get their UTC value from the
    // current zone.
    ScopedTz tz("Europe/Berlin");
    // Summer time starts in Berlin on 2026-03-29 at 02:00.
    ALARMCLOCK_AlarmRecord r(0);
    r.repeatMode = 1;
    r.alarmTime = QTime(7, 0);
    // At 08:00 the 07:00 alarm has passed, so one day is added.
    const QDateTime next = r.nextOccurrence(at(28, 8, 0));
    EXPECT_EQ(next, at(29, 7, 0));
    // nextOccurrence only returns a date; this call is what updates the UTC seconds compared
    // below.
    r.setNextAlarm(next);
    // The night is an hour short: 23 hours between the two 07:00s.
    EXPECT_EQ(r.nextAlarmUtc - at(28, 7, 0).toSecsSinceEpoch(), 23 * 3600);
}

TEST_F(AlarmRecordTest, FileFormMatchesTheLayoutByteForByte)
{
    ALARMCLOCK_AlarmRecord r0(0);
    r0.repeatMode = 1;
    r0.enabled = 0;
    r0.setNextAlarm(at(4, 7, 30));
    ALARMCLOCK_AlarmRecord r1(1);
    r1.spareText1 = QStringLiteral("a\u00e9");
    r1.snoozed = 1;
    // A negative count checks that the sign survives in the 32-bit field.
    r1.spareCount = -2;

    // 7.5 hours of 3600000 milliseconds each.
    const quint32 ms0730 = 27000000;
    // The order is number, first text, alarm time, second text, repeat mode, the two one-byte
    // flags, spare count, Julian day and time of the next alarm.
    const QByteArray want0 = Bytes()
                                 .u32(0).str(QString()).u32(ms0730).str(QLatin1String(""))
                                 .u32(1).i8(0).i8(0).u32(0)
                                 .u32(quint32(QDate(2026, 3, 4).toJulianDay())).u32(ms0730)
                                 .b;
    // r1 keeps the constructor's placeholder date, 1900-01-01, whose Julian day is 2415021, at
    // midnight. Its switch is 1 because a numbered record starts switched on.
    const QByteArray want1 = Bytes()
                                 .u32(1).str(QStringLiteral("a\u00e9")).u32(ms0730).str(QLatin1String(""))
                                 .u32(0).i8(1).i8(1).u32(0xFFFFFFFEu)
                                 .u32(2415021).u32(0)
                                 .b;
    // Eight fields of 4 bytes, counting the two text lengths, and two flags of 1 byte. The text in
    // r1 adds 4 bytes.
    EXPECT_EQ(want0.size(), 34);
    EXPECT_EQ(r0.toBytes().toHex(), want0.toHex());
    EXPECT_EQ(r1.toBytes().toHex(), want1.toHex());

    // The file is the records one after another, nothing else.
    ALARMCLOCK_SettingInfo *s = ALARMCLOCK_SettingInfo::instance();
    // The list takes ownership, so it gets heap copies instead of the local records. Both alarms
    // are at 07:30, and a new record goes ahead of an equal one; inserting r1 first therefore puts
    // r0 first in the file.
    s->insertAlarm(new ALARMCLOCK_AlarmRecord(r1));
    s->insertAlarm(new ALARMCLOCK_AlarmRecord(r0));
    ASSERT_EQ(s->saveAlarmList(), 0);
    QFile f(ALARMCLOCK_SettingInfo::alarmListPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toHex(), (want0 + want1).toHex());
    EXPECT_EQ(ALARMCLOCK_SettingInfo::alarmListPath(),
              QString::fromLocal8Bit(getenv("KELVO_APP_WRITE_PATH")) + "/alarmclock/ac_timer.dat");
}

TEST_F(AlarmRecordTest, LoadingGivesBackEveryFieldInFileOrder)
{
    ALARMCLOCK_AlarmRecord a(0), b(1);
    a.alarmTime = QTime(0, 0); // midnight must not come back as "no time"
    a.repeatMode = 3;
    a.setNextAlarm(at(7, 0, 0));
    b.alarmTime = QTime(6, 15);
    b.spareCount = 4;
    b.spareText2 = QStringLiteral("x");
    // The later alarm is written first on purpose: loading must keep file order and not sort by
    // time as insertAlarm does. writeFile is given the path with the sandbox root cut off.
    sandbox.writeFile(ALARMCLOCK_SettingInfo::alarmListPath().mid(sandbox.root().size()), b.toBytes() + a.toBytes());

    ALARMCLOCK_SettingInfo *s = ALARMCLOCK_SettingInfo::instance();
    ASSERT_EQ(s->count(), 2u);
    struct Pair { const ALARMCLOCK_AlarmRecord *loaded; const ALARMCLOCK_AlarmRecord *orig; } pairs[] = {
        {s->alarmAt(0), &b}, {s->alarmAt(1), &a}};
    for (const Pair &p : pairs) {
        EXPECT_EQ(p.loaded->alarmId, p.orig->alarmId);
        // Comparing the text alone would not do, since QString treats null and empty as equal.
        EXPECT_EQ(p.loaded->spareText1.isNull(), p.orig->spareText1.isNull());
        EXPECT_EQ(p.loaded->spareText2, p.orig->spareText2);
        EXPECT_EQ(p.loaded->alarmTime, p.orig->alarmTime);
        EXPECT_TRUE(p.loaded->alarmTime.isValid());
        EXPECT_EQ(p.loaded->repeatMode, p.orig->repeatMode);
        EXPECT_EQ(p.loaded->enabled, p.orig->enabled);
        EXPECT_EQ(p.loaded->spareCount, p.orig->spareCount);
        EXPECT_EQ(p.loaded->nextAlarm, p.orig->nextAlarm);
        // The file does not hold this value, so equality shows that the loader worked it out again
        // from the date.
        EXPECT_EQ(p.loaded->nextAlarmUtc, p.orig->nextAlarmUtc);
    }
}

TEST_F(AlarmRecordTest, DamagedRecordsAreDroppedWholeAndTheIntactOnesKept)
{
    ALARMCLOCK_AlarmRecord a(0), b(1);
    // The two records differ in time and repeat mode, so a mix-up between them would be noticed.
    a.alarmTime = QTime(6, 30);
    a.repeatMode = 2;
    b.alarmTime = QTime(21, 5);
    const QByteArray first = a.toBytes(), second = b.toBytes();
    // Random bytes of a fixed seed, long enough to hold several records.
    QByteArray noise;
    // The generator has no outside input, so the bytes are the same on each run. The top byte is
    // used because the low bits of such a generator repeat after short cycles.
    quint32 rng = 0x9e3779b9u;
    for (int i = 0; i < 200; ++i) {
        rng = rng * 1664525u + 1013904223u;
        noise.append(char(rng >> 24));
    }
    // Overwrites the first four bytes, where the number is stored, in a copy; the record passed in
    // stays as it was.
    auto withId = [](qint32 id, const QByteArray &record) {
        QByteArray out = record;
        qToBigEndian(id, out.data());
        return out;
    };
    // Builds a record that is well formed except for the alarm time passed in, so a rejection can
    // be put down to that field. Day 2461103 is 2026-03-03.
    auto withAlarmMs = [](quint32 ms) {
        // id 1, null text, then the alarm time.
        return Bytes().u32(1).u32(0xFFFFFFFFu).u32(ms).str("").u32(1).i8(1).i8(0).u32(0).u32(2461103).u32(0).b;
    };
    const QString rel = ALARMCLOCK_SettingInfo::alarmListPath().mid(sandbox.root().size());
    // Each row gives the file's bytes and how many records must survive. A plain record here is 34
    // bytes: 20 bytes of the second end just before its switch flag, and 33 leave it one byte
    // short. 86400000 is exactly 24 hours, the first alarm time that is refused.
    struct Case { QByteArray bytes; uint count; const char *why; } cases[] = {
        {QByteArray(), 0, "empty file: no records"},
        {first + second.left(20), 1, "cut inside the second record"},
        {first.left(2), 0, "cut inside the first field"},
        {first + second + withId(2, second).left(33), 2, "cut one byte before the end of a third record"},
        {noise, 0, "random bytes"},
        {first + noise, 1, "random bytes after an intact record"},
        {first + Bytes().u32(1).u32(0x7ffffffe).b + QByteArray(64, 'x'), 1, "a huge text length"},
        {first + Bytes().u32(1).u32(0xfffffffd).b, 1, "an odd text length"},
        {first + withId(-1426570397, second), 1, "a record whose number is garbage"},
        {first + withId(2, second), 1, "a number past the two alarms"},
        {first + withAlarmMs(86400000u), 1, "an alarm time past midnight"},
        {first + withAlarmMs(0xffffffffu), 1, "an alarm time of all ones"},
        {first + second, 2, "both intact"},
    };
    for (const Case &c : cases) {
        sandbox.writeFile(rel, c.bytes);
        // Without this, instance() would return the object that loaded the previous row's file.
        ALARMCLOCK_SettingInfo::destroyInstance();
        ALARMCLOCK_SettingInfo *s = ALARMCLOCK_SettingInfo::instance();
        // Ends the test on a wrong count, because alarmAt gives null beyond the list and the loop
        // below would dereference it.
        ASSERT_EQ(s->count(), c.count) << c.why;
        for (uint i = 0; i < c.count; ++i) {
            // Reading stops at the first bad record, so the survivors are the leading ones: a,
            // then b.
            const ALARMCLOCK_AlarmRecord *want = i == 0 ? &a : &b;
            const ALARMCLOCK_AlarmRecord *got = s->alarmAt(i);
            EXPECT_EQ(got->alarmId, want->alarmId) << c.why;
            EXPECT_EQ(got->alarmTime, want->alarmTime) << c.why;
            EXPECT_EQ(got->repeatMode, want->repeatMode) << c.why;
            EXPECT_EQ(got->spareText2, want->spareText2) << c.why;
            EXPECT_EQ(got->nextAlarm, want->nextAlarm) << c.why;
        }
    }
}
