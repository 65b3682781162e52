// Seeds: small pictures of every kind the viewer decodes, made here (Qt writes PNG, JPEG and BMP;
// the GIF and WBMP are written byte by byte).
#include "fuzzreplay.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

std::string encoded(const QImage &img, const char *format, int quality = -1)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, quality);
    return std::string(b.constData(), size_t(b.size()));
}

}  // namespace

FuzzReplay FuzzReplay_config()
{
    FuzzReplay config;
    QImage rgb(19, 13, QImage::Format_RGB32);
    QPainter p(&rgb);
    p.fillRect(rgb.rect(), Qt::white);
    p.fillRect(3, 2, 9, 7, Qt::red);
    p.end();
    QImage alpha = rgb.convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(0, 0, 255, 40));
    const std::string seeds[] = {
        encoded(rgb, "PNG"),
        encoded(alpha, "PNG"),
        encoded(rgb.convertToFormat(QImage::Format_Indexed8), "PNG"),
        encoded(rgb, "JPEG", 80),
        encoded(rgb.convertToFormat(QImage::Format_Grayscale8), "JPEG", 50),
        encoded(rgb, "BMP"),
        encoded(rgb.convertToFormat(QImage::Format_Indexed8), "BMP"),
        // A 2x2 GIF89a with a global palette of two colours and a transparent index.
        std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                    "!\xf9\x04\x01\x00\x00\x01\x00,\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x03\x84\x1d\x05\x00;",
                    44),
        // A WBMP: type 0, fixed header, 8x2 pixels, one byte a row.
        std::string("\x00\x00\x08\x02\xa5\x5a", 6),
    };
    for (const std::string &s : seeds) {
        if (s.empty()) {
            config.failure = "a seed picture could not be encoded";
            return config;
        }
        config.seeds.push_back(s);
    }
    return config;
}
