#pragma once
// ALARMCLOCK_AlarmRecord: one of the two alarms, and its form in the alarm list file
// "ac_timer.dat" and in the alarm server's registration data.
#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

// The file keeps Qt 2's stream form: null strings as 0xFFFFFFFF, dates as bare Julian day numbers
// and times as bare milliseconds.
enum { ALARMCLOCK_STREAM_VERSION = QDataStream::Qt_2_1 };

class ALARMCLOCK_AlarmRecord {
public:
    enum RepeatMode { REPEAT_ONCE = 0, REPEAT_DAILY = 1, REPEAT_WEEKDAYS = 2, REPEAT_WEEKEND = 3 };

    // number >= 0: a new alarm, due in half an hour, switched on. A negative number: a blank record
    // for the loader to fill.
    explicit ALARMCLOCK_AlarmRecord(int32_t number);
    explicit ALARMCLOCK_AlarmRecord(const QDateTime &when);
    ALARMCLOCK_AlarmRecord(const ALARMCLOCK_AlarmRecord &other) = default;
    ALARMCLOCK_AlarmRecord &operator=(const ALARMCLOCK_AlarmRecord &other) = default;

    // The next date-time after now at which this alarm is due, by its repeat mode.
    QDateTime nextOccurrence(const QDateTime &now) const;
    // Sets nextAlarm and keeps nextAlarmUtc in step with it.
    void setNextAlarm(const QDateTime &when);
    // Switched on, or snoozed and waiting to ring again.
    bool isActive() const { return enabled != 0 || snoozed != 0; }

    // The record's bytes as stored in the file.
    QByteArray toBytes() const;

    int32_t alarmId;
    QString spareText1;
    QTime alarmTime;
    QString spareText2;
    int32_t repeatMode;
    int8_t enabled;
    int8_t snoozed;
    int32_t spareCount;
    QDateTime nextAlarm;
    // nextAlarm in seconds since the epoch; in memory only, so 64 bits outlive 2038.
    int64_t nextAlarmUtc;
};

QDataStream &operator<<(QDataStream &s, const ALARMCLOCK_AlarmRecord &r);
QDataStream &operator>>(QDataStream &s, ALARMCLOCK_AlarmRecord &r);

// Appends the records stored in the device, in file order, until its end. A damaged record (cut
// short, a string longer than the file, a number other than the two alarms' 0 and 1, a time of
// day past midnight) ends the list and is dropped whole: the intact records before it are kept, and the
// damage is logged with the record's number. The caller owns the records.
void ALARMCLOCK_readAlarmList(QIODevice *device, QList<ALARMCLOCK_AlarmRecord *> &out);
