/*
 * Computes when an alarm is next due and converts alarm records to bytes and back. The stream
 * operators define one field order for both directions, and toBytes uses the same form as the list
 * file. The UTC seconds are not stored, so the list reader passes the date it read through
 * setNextAlarm to rebuild them.
 */
#include "alarmrecord.h"

#include "util_datetime.h"
#include "util_timeconversion.h"

#include <QFile>

ALARMCLOCK_AlarmRecord::ALARMCLOCK_AlarmRecord(int32_t number)
    : alarmId(number), repeatMode(REPEAT_ONCE), enabled(0), snoozed(0), spareCount(0), nextAlarmUtc(0)
{
    if (number < 0) {
        alarmTime = QTime(0, 0);
        nextAlarmUtc = UTIL_TimeConversion::toUTC(nextAlarm);
        return;
    }
    // QTime wraps at midnight: at 23:45 the new alarm gets 00:15.
    alarmTime = UTIL_DateTime::currentDateTime().time().addSecs(1800);
    // Empty, not null: the stream writes length 0 for it instead of the null marker 0xFFFFFFFF.
    spareText2 = QLatin1String("");
    enabled = 1;
    // A placeholder in the past, which registerNextAlarm skips until a real date is set.
    setNextAlarm(QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
}

ALARMCLOCK_AlarmRecord::ALARMCLOCK_AlarmRecord(const QDateTime &when)
    : alarmId(0), alarmTime(0, 0), repeatMode(REPEAT_ONCE), enabled(0), snoozed(0), spareCount(0), nextAlarmUtc(0)
{
    setNextAlarm(when);
}

QDateTime ALARMCLOCK_AlarmRecord::nextOccurrence(const QDateTime &now) const
{
    const int d = now.date().dayOfWeek();
    QDateTime candidate(now.date(), alarmTime);
    // The cast turns a negative mode into a huge number, so one test catches both ends; such a
    // mode gets today's date even if the time has passed.
    if (uint32_t(repeatMode) > REPEAT_WEEKEND)
        return candidate;
    // An alarm time equal to the current moment has passed: it is not rung twice.
    const bool passed = candidate <= now;
    // Days run from Monday 1 to Sunday 7. A weekday alarm that has passed on Friday moves 3 days
    // to Monday; on Saturday 8 - 6 gives 2. A weekend alarm asked for on Wednesday moves 6 - 3 = 3
    // days to Saturday.
    int days = 0;
    switch (repeatMode) {
    case REPEAT_ONCE:
    case REPEAT_DAILY:
        days = passed ? 1 : 0;
        break;
    case REPEAT_WEEKDAYS:
        if (d <= 4)
            days = passed ? 1 : 0;
        else if (d == 5)
            days = passed ? 3 : 0;
        else
            days = 8 - d;
        break;
    case REPEAT_WEEKEND:
        if (d <= 5)
            days = 6 - d;
        else if (d == 6)
            days = passed ? 1 : 0;
        else
            days = passed ? 6 : 0;
        break;
    }
    // addDays keeps the wall-clock time, even when a clock change makes the day shorter or longer.
    return days ? candidate.addDays(days) : candidate;
}

void ALARMCLOCK_AlarmRecord::setNextAlarm(const QDateTime &when)
{
    nextAlarm = when;
    nextAlarmUtc = UTIL_TimeConversion::toUTC(when);
}

QByteArray ALARMCLOCK_AlarmRecord::toBytes() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(ALARMCLOCK_STREAM_VERSION);
    s << *this;
    return out;
}

static quint32 timeMs(const QTime &t)
{
    return t.isValid() ? quint32(t.msecsSinceStartOfDay()) : 0;
}

QDataStream &operator<<(QDataStream &s, const ALARMCLOCK_AlarmRecord &r)
{
    const QDate date = r.nextAlarm.date();
    // The casts fix the width of each stored field; changing one, or the order, breaks existing
    // files and the reader below.
    s << qint32(r.alarmId) << r.spareText1 << timeMs(r.alarmTime) << r.spareText2 << qint32(r.repeatMode)
      << qint8(r.enabled) << qint8(r.snoozed) << qint32(r.spareCount)
      << quint32(date.isValid() ? date.toJulianDay() : 0) << timeMs(r.nextAlarm.time());
    return s;
}

QDataStream &operator>>(QDataStream &s, ALARMCLOCK_AlarmRecord &r)
{
    qint32 id = r.alarmId, repeat = r.repeatMode, spare = r.spareCount;
    qint8 enabled = r.enabled, snoozed = r.snoozed;
    quint32 alarmMs = timeMs(r.alarmTime), jd = 0, nextMs = 0;
    s >> id >> r.spareText1 >> alarmMs >> r.spareText2 >> repeat >> enabled >> snoozed >> spare >> jd >> nextMs;
    // A time of day at or past midnight is no time this file ever holds.
    const quint32 dayMs = 24u * 60u * 60u * 1000u;
    // The largest accepted value is 86399999. The fields are still assigned after a bad read, so
    // the caller must check the stream's status before using the record.
    if (alarmMs >= dayMs || nextMs >= dayMs)
        s.setStatus(QDataStream::ReadCorruptData);
    r.alarmId = id;
    // Read as plain milliseconds: Qt's old-form reader would take midnight for "no time".
    r.alarmTime = QTime::fromMSecsSinceStartOfDay(int(alarmMs));
    r.repeatMode = repeat;
    r.enabled = enabled;
    r.snoozed = snoozed;
    r.spareCount = spare;
    // Julian day 0 is how the old form stores "no date".
    const QDate date = jd ? QDate::fromJulianDay(jd) : QDate();
    r.nextAlarm = QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(nextMs)));
    return s;
}

void ALARMCLOCK_readAlarmList(QIODevice *device, QList<ALARMCLOCK_AlarmRecord *> &out)
{
    QDataStream s(device);
    s.setVersion(ALARMCLOCK_STREAM_VERSION);
    for (int position = 0; !s.atEnd(); ++position) {
        const qint64 start = device->pos();
        auto *r = new ALARMCLOCK_AlarmRecord(-1);
        s >> *r;
        // The alarm clock has two alarms, numbered 0 and 1.
        const char *why = s.status() == QDataStream::ReadPastEnd ? "the file ends inside it"
                          : s.status() != QDataStream::Ok        ? "it holds no valid record"
                          : r->alarmId < 0 || r->alarmId > 1     ? "its number is no alarm's"
                                                                 : nullptr;
        // Records vary in length and carry no separator, so after a bad one the start of the next
        // cannot be found.
        if (why) {
            auto *file = qobject_cast<QFile *>(device);
            qWarning("%s: alarm record %d (at byte %lld) is damaged, %s: it and what follows are ignored",
                     qPrintable(file ? file->fileName() : QStringLiteral("alarm list")), position,
                     static_cast<long long>(start), why);
            delete r;
            return;
        }
        r->setNextAlarm(r->nextAlarm);
        out.append(r);
    }
}
