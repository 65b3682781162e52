#pragma once
// UTIL_DateTime: the phone's clock and its way of writing times.
//
// The clock is the system clock, unless PHONE_FAKE_TIME holds a local date-time
// ("yyyy-MM-ddTHH:mm:ss"): then the clock stands still at that moment, for every process of a run
// that sees the variable, so a test decides what "now" is.
#include <QDateTime>
#include <QString>
#include <cstdint>

class UTIL_DateTime {
public:
    enum TimeFormat { FORMAT_24H = 0, FORMAT_12H = 1 };

    static QDateTime currentDateTime();
    // Seconds since the epoch of currentDateTime().
    static int64_t currentTimeT();

    // The user's time format: PHONE_TIME_FORMAT ("12" for 12-hour), 24-hour otherwise.
    static int getTimeFormat();
    // accuracy 0: hours and minutes; any other value adds the seconds.
    static QString timeToString(const QTime &time, int format, int accuracy);
};
