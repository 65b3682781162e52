#pragma once
// What the alarm clock's tests share: the records as the file holds them, an event pump that also
// runs deferred deletions, and a disk that can be made to fail.
#include "alarmrecord.h"

#include <vector>

// The records of "ac_timer.dat" as a fresh settings object reads them (any process-wide object
// of this copy of the code is dropped first and afterwards).
std::vector<ALARMCLOCK_AlarmRecord> ALARMTEST_storedAlarms();

// Runs the event loop for ms, deleting what was given up with deleteLater as a running loop would.
void ALARMTEST_pump(int ms);

// From now on, forcing written data to the disk fails with this errno (0: works again). A full
// disk shows itself at the latest there.
void ALARMTEST_failDiskSync(int err);
