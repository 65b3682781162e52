// Any bytes in "ac_timer.dat" must load without harm: records are read until the damage.
#include "alarmrecord.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QList<ALARMCLOCK_AlarmRecord *> records;
    ALARMCLOCK_readAlarmList(&buffer, records);
    for (ALARMCLOCK_AlarmRecord *r : records) {
        // Whatever was read must be usable by the code that works on the records.
        (void)r->nextOccurrence(QDateTime(QDate(2026, 3, 3), QTime(7, 0)));
        (void)r->toBytes();
    }
    qDeleteAll(records);
    return 0;
}
