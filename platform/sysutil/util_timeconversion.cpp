#include "util_timeconversion.h"

int64_t UTIL_TimeConversion::toUTC(const QDateTime &local)
{
    if (!local.isValid())
        return 0;
    if (local.timeSpec() != Qt::LocalTime)
        return local.toSecsSinceEpoch();
    // A local date-time remembers the zone offset of when it was made; the rules in force now
    // (the zone may have changed since) decide, so the wall-clock time is converted afresh.
    return QDateTime(local.date(), local.time(), Qt::LocalTime).toSecsSinceEpoch();
}
