#pragma once
// What the alarm clock's two programs share with the alarm server and with each other.
#include <QUuid>

// Owner under which the alarm clock registers and removes its alarms.
#define ALARMCLOCK_OWNER_UUID QUuid(0x6aff7618, 0xc940, 0x48d9, 0xad, 0x3b, 0x31, 0x06, 0xd9, 0xa8, 0x84, 0xc2)
// The plug-in the alarm server calls back for them.
#define ALARMCLOCK_PLUGIN_UUID QUuid(0x344e2e7a, 0x9a6f, 0x466d, 0x92, 0x18, 0xa4, 0x1f, 0xbf, 0x8c, 0x31, 0x08)

#define ALARMCLOCK_CHANNEL "KELVO/AlarmClock"
#define ALARMCLOCK_EVENTS_CHANGED "AlarmClockEventsChanged"

// Results of the save operations.
enum { ALARMCLOCK_SAVE_OK = 0, ALARMCLOCK_SAVE_FULL = 1, ALARMCLOCK_SAVE_FAILED = 2 };
