/*
 * Recolours a pixmap in place by way of a QImage, leaving a null pixmap alone. RGB32 has no alpha,
 * so both results come out opaque.
 */
#include "util_graph.h"

#include <QImage>

void UTIL_Graph::drawNegativeColorPixmap(QPixmap &pixmap)
{
    if (pixmap.isNull())
        return;
    QImage img = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    img.invertPixels();
    pixmap = QPixmap::fromImage(img);
}

void UTIL_Graph::createDisabledPixmap(QPixmap &pixmap)
{
    if (pixmap.isNull())
        return;
    QImage img = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Grey, then halfway to white: the control's outline stays readable but faint.
            const int g = qGray(line[x]);
            // Black (0) becomes 127 and grey 128 becomes 191, so nothing ends up darker than 127.
            const int v = (g + 255) / 2;
            line[x] = qRgb(v, v, v);
        }
    }
    pixmap = QPixmap::fromImage(img);
}
