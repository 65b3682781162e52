#pragma once
// ALARMCLOCK_SettingInfo: the one object per process through which the settings program and the
// alarm-server plug-in reach the alarms: the two alarm records and their file, the snooze time
// and power-off setting in the settings store, and the registration of the next alarm.
#include "alarmrecord.h"
#include "qcstring.h"

#include <QList>
#include <QObject>
#include <cstdint>

class QCopChannel;

class ALARMCLOCK_SettingInfo : public QObject {
    Q_OBJECT
public:
    // The process's object, made (and loaded from the stores) on first use.
    static ALARMCLOCK_SettingInfo *instance();
    static void destroyInstance();
    static bool hasInstance();
    ~ALARMCLOCK_SettingInfo() override;

    void loadSettings();
    // 0 saved, 1 the store is full, 2 any other failure.
    int saveSettings();
    // Registers the earliest active alarm still ahead with the alarm server; removes nothing.
    void registerNextAlarm();

    // Inserts in time-of-day order, ahead of records with the same time; the list takes the record.
    // Returns its position.
    uint32_t insertAlarm(ALARMCLOCK_AlarmRecord *record);
    // Puts the record at the tail, as loading does; the list takes it.
    void appendAlarm(ALARMCLOCK_AlarmRecord *record) { m_alarms.append(record); }
    // -1 for a position beyond the list; otherwise unlinks the record (now the caller's) and gives 1.
    int32_t removeAt(uint32_t position);
    // Forgets every record without destroying it; the caller keeps them.
    int32_t clearAlarms();
    ALARMCLOCK_AlarmRecord *alarmAt(uint32_t position) const;
    uint32_t count() const { return uint32_t(m_alarms.size()); }
    // The largest alarm number as unsigned; 0xFFFFFFFF for an empty list.
    uint32_t maxAlarmId() const;
    bool hasActiveAlarm() const;

    // Replaces the list by the file's records; a missing file leaves the list as it is. A file that
    // is there but cannot be read leaves the list as it is too, and is marked unreadable.
    void loadAlarmList();
    // 0 saved, 1 the store is full, 2 any other failure (the previous file is then intact). A list
    // file found unreadable is never written over: the user's alarms in it would be lost.
    int32_t saveAlarmList();
    // Why the list file could not be read at the last load ("Permission denied", ...); empty when
    // it was read or was missing.
    QString alarmListError() const { return m_listError; }
    static QString alarmDirectory();
    static QString alarmListPath();

    int32_t alarmKind = 8;
    uint32_t snoozeTime = 10;
    bool powerOffAlarm = false;

public slots:
    void onAlarmClockMessage(const QCString &msg, const QByteArray &data);

signals:
    // The records were destroyed and read again: pointers taken from alarmAt before are stale.
    void sigAlarmListReloaded();

private:
    ALARMCLOCK_SettingInfo();
    void destroyAlarms();

    QList<ALARMCLOCK_AlarmRecord *> m_alarms;
    QCopChannel *m_channel = nullptr;
    QString m_listError;
};
