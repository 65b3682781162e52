// Pictures for the editor's tests: a four-colour picture written as PPM and turned into JPEG or
// PNG by the reference tools (cjpeg, ImageMagick), and pictures read back through djpeg.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

struct Rgb {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    QColor at(int x, int y) const
    {
        const unsigned char *p = &px[((size_t)y * w + x) * 3];
        return QColor(p[0], p[1], p[2]);
    }
};

// Quadrants red (top left), green (top right), blue (bottom left), white (bottom right).
QString makeQuadrants(const QString &path, int w, int h);
// A small baseline JPEG made as above whose frame header then claims w x h (its data covers 64 x 64);
// the path, or empty on failure.
QString claimJpegSize(const QString &path, int w, int h);
// Runs a tool; true when it ended with status 0.
bool runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr);
// The picture decoded by djpeg (JPEG) or ImageMagick (others); empty on failure.
Rgb decodePicture(const QString &path);
// A border PNG of w x h: an opaque black band of a quarter of the height round a transparent
// middle; the path, or empty on failure.
QString makeBorder(const QString &path, int w, int h);
// Within tol on each channel.
bool near(const QColor &a, const QColor &b, int tol = 40);
