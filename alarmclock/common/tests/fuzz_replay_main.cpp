// Runs the alarm list fuzz target over seeds made here and a few hundred fixed mutations of them.
#include "alarmrecord.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static void run(const QByteArray &b)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()));
}

int main()
{
    ALARMCLOCK_AlarmRecord a(0), b(1);
    a.spareText1 = QStringLiteral("note");
    b.repeatMode = 3;
    b.setNextAlarm(QDateTime(QDate(2026, 3, 7), QTime(8, 0)));
    const std::vector<QByteArray> seeds = {QByteArray(), a.toBytes(), a.toBytes() + b.toBytes(),
                                           QByteArray::fromHex("00000000ffffffff7fffffff")};
    // The fixed seed makes a run repeatable, so an input that fails turns up again at the next
    // start.
    std::mt19937 rng(13);
    int runs = 0;
    for (const QByteArray &seed : seeds) {
        run(seed);
        ++runs;
        // Each seed runs once unchanged and 100 times edited, so the 4 seeds give 4 * 101 = 404
        // inputs.
        for (int i = 0; i < 100; ++i) {
            QByteArray m = seed;
            // One to four edits, applied one after the other to the same copy.
            const int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 3) {
                case 0:
                    // An empty input has no byte to change, and its size would make the modulo
                    // divide by zero.
                    if (!m.isEmpty())
                        m[int(rng() % uint32_t(m.size()))] = char(rng());
                    break;
                case 1:
                    // The position is below the size, so a byte goes in front of an existing one;
                    // an empty input takes it at 0.
                    m.insert(m.isEmpty() ? 0 : int(rng() % uint32_t(m.size())), char(rng()));
                    break;
                default:
                    // The new length is below the old one, so at least one byte is cut off.
                    if (!m.isEmpty())
                        m.truncate(int(rng() % uint32_t(m.size())));
                }
            }
            run(m);
            ++runs;
        }
    }
    std::printf("%d inputs\n", runs);
    return 0;
}
