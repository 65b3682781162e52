// Seeds of the alarm list fuzz target for the shared replay driver.
#include "alarmrecord.h"
#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    ALARMCLOCK_AlarmRecord a(0), b(1);
    // One record gets a text, the other a repeat mode and a next time, so the seeds hold more than
    // default values.
    a.spareText1 = QStringLiteral("note");
    b.repeatMode = 3;
    b.setNextAlarm(QDateTime(QDate(2026, 3, 7), QTime(8, 0)));
    // The last seed has 12 bytes, fewer than the 34 of a default record.
    const std::vector<QByteArray> seeds = {QByteArray(), a.toBytes(), a.toBytes() + b.toBytes(),
                                           QByteArray::fromHex("00000000ffffffff7fffffff")};
    FuzzReplay r;
    for (const QByteArray &seed : seeds)
        r.seeds.push_back(seed.toStdString());
    r.mutationsPerSeed = 100;
    r.maxEdits = 4;
    r.rngSeed = 13;
    return r;
}
