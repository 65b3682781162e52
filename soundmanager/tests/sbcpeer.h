#pragma once
// Test helpers for SBC output: sbcdec's decoding of a frame stream back to raw PCM, and the SNR of
// decoded PCM against its source at the best delay.
#include "shellcommand.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Raw 16-bit little-endian stereo at rate, decoded by sbcdec from frames written to dir.
inline QByteArray decodeSbc(const QByteArray &frames, const QString &dir, int rate)
{
    const QString sbc = dir + "/out.sbc", au = dir + "/out.au";
    QFile f(sbc);
    if (!f.open(QIODevice::WriteOnly) || f.write(frames) != frames.size())
        return QByteArray();
    f.close();
    if (QProcess::execute("sbcdec", {"-f", au, sbc}) != 0)
        return QByteArray();
    return programOutput("sox", {au, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-c", "2", "-r", QString::number(rate), "-"},
                         60000);
}

// dB of source against decoded at the delay (whole stereo frames up to maxLag samples) that fits
// best; the first samples, where the codec settles, are left out.
inline double bestSnr(const QByteArray &source, const QByteArray &decoded, int maxLag = 600)
{
    auto at16 = [](const QByteArray &b, int i) { int16_t v; std::memcpy(&v, b.constData() + 2 * i, 2); return double(v); };
    const int n = std::min(source.size(), decoded.size()) / 2;
    double best = -1e9;
    for (int lag = 0; lag <= maxLag; lag += 2) {
        double signal = 0, noise = 0;
        for (int i = 4000; i + lag < n; ++i) {
            double s = at16(source, i), d = at16(decoded, i + lag);
            signal += s * s;
            noise += (s - d) * (s - d);
        }
        best = std::max(best, 10 * std::log10(signal / std::max(noise, 1.0)));
    }
    return best;
}
