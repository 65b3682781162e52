#pragma once
// PSNR over the RGB channels of the area two pictures share, the reference quantised to RGB565
// as the phone draws and widened back; pictures whose sizes differ by more than a pixel score 0
// (a page's fractional size may be rounded either way by a peer). Masked areas, where the engine
// draws on purpose what the peers do not, are left out of the score.
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

inline double psnr565(const QImage &ours, const QImage &ref, const std::vector<QRect> &masks = {})
{
    if (ours.isNull() || ref.isNull() || std::abs(ours.width() - ref.width()) > 1 || std::abs(ours.height() - ref.height()) > 1)
        return 0;
    const int w = std::min(ours.width(), ref.width()), h = std::min(ours.height(), ref.height());
    double sum = 0;
    int64_t n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (std::any_of(masks.begin(), masks.end(), [&](const QRect &m) { return m.contains(x, y); }))
                continue;
            const QRgb a = ours.pixel(x, y), b = ref.pixel(x, y);
            const int q[3] = {qRed(b) >> 3, qGreen(b) >> 2, qBlue(b) >> 3};
            const int wide[3] = {q[0] << 3 | q[0] >> 2, q[1] << 2 | q[1] >> 4, q[2] << 3 | q[2] >> 2};
            const int mine[3] = {qRed(a), qGreen(a), qBlue(a)};
            for (int c = 0; c < 3; c++)
                sum += double(mine[c] - wide[c]) * (mine[c] - wide[c]);
            n += 3;
        }
    if (n == 0)
        return 0;
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}
