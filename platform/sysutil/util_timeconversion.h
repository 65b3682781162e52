#pragma once
// UTIL_TimeConversion: local date-times to seconds since the epoch (UTC), under the time zone and
// daylight-saving rules in force in this process.
#include <QDateTime>
#include <cstdint>

class UTIL_TimeConversion {
public:
    // A local date-time as seconds since 1970-01-01 00:00 UTC; 0 for an invalid date-time.
    static int64_t toUTC(const QDateTime &local);
};
