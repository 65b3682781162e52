/*
 * Builds image fixtures for tests and reads pictures back as raw RGB so their pixels can be
 * checked. Fixtures start as a binary PPM written by hand, which cjpeg or convert turns into the
 * target format; decoding runs the other way, through djpeg or convert into the PPM parser. Those
 * command-line tools must be on the PATH. Failure is reported by an empty QString, a default Rgb
 * or false.
 */
#include "editortest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>

namespace {

void writePpm(const QString &path, int w, int h)
{
    QByteArray data = QByteArray("P6\n") + QByteArray::number(w) + ' ' + QByteArray::number(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Odd sizes give the extra column or row to the right and bottom: w = 5 puts x 0-1
            // left and 2-4 right.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const QColor c = !bottom ? (right ? Qt::green : Qt::red) : (right ? Qt::white : Qt::blue);
            data += char(c.red());
            data += char(c.green());
            data += char(c.blue());
        }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

Rgb parsePpm(const QByteArray &d)
{
    Rgb r;
    QList<QByteArray> head;
    int pos = 0;
    while (head.size() < 4 && pos < d.size()) {
        while (pos < d.size() && isspace((unsigned char)d[pos]))
            ++pos;
        int start = pos;
        while (pos < d.size() && !isspace((unsigned char)d[pos]))
            ++pos;
        head << d.mid(start, pos - start);
    }
    if (head.size() < 4 || head[0] != "P6")
        return r;
    // Skip exactly one whitespace byte after the maximum value; skipping more could swallow pixel
    // bytes that happen to equal whitespace.
    ++pos;
    r.w = head[1].toInt();
    r.h = head[2].toInt();
    if ((qsizetype)r.w * r.h * 3 > d.size() - pos)
        return Rgb();
    r.px.assign(d.begin() + pos, d.begin() + pos + (size_t)r.w * r.h * 3);
    return r;
}

} // namespace

bool runTool(const QString &program, const QStringList &args, QByteArray *out)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return false;
    // Output is handed over even when the exit code is nonzero, so callers must check the result
    // first.
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString makeQuadrants(const QString &path, int w, int h)
{
    const QString ppm = path + ".ppm";
    writePpm(ppm, w, h);
    if (path.endsWith(".jpg")) {
        if (!runTool("cjpeg", {"-quality", "95", "-outfile", path, ppm}))
            return QString();
    } else if (!runTool("convert", {ppm, path})) {
        return QString();
    }
    QFile::remove(ppm);
    return path;
}

Rgb decodePicture(const QString &path)
{
    QByteArray out;
    if (path.endsWith(".jpg") ? !runTool("djpeg", {"-ppm", path}, &out) : !runTool("convert", {path, "ppm:-"}, &out))
        return Rgb();
    return parsePpm(out);
}

bool near(const QColor &a, const QColor &b, int tol)
{
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

QString makeBorder(const QString &path, int w, int h)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage b(w, h, QImage::Format_ARGB32);
    b.fill(Qt::transparent);
    QPainter p(&b);
    // The band comes from the height alone and serves all four sides: h = 40 gives 10 pixels,
    // whatever the width.
    const int band = h / 4;
    p.fillRect(0, 0, w, band, Qt::black);
    p.fillRect(0, h - band, w, band, Qt::black);
    p.fillRect(0, 0, band, h, Qt::black);
    p.fillRect(w - band, 0, band, h, Qt::black);
    p.end();
    return b.save(path, "PNG") ? path : QString();
}

QString claimJpegSize(const QString &path, int w, int h)
{
    if (makeQuadrants(path, 64, 64).isEmpty())
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray d = f.readAll();
    f.close();
    const int sof = d.indexOf("\xff\xc0");
    if (sof < 0 || sof + 9 > d.size())
        return QString();
    // After the two marker bytes come a two-byte length and one precision byte, so height sits at
    // offset 5 and width at 7, both big-endian; 300 is stored as 1, 44. The compressed data still
    // holds 64x64 pixels.
    d[sof + 5] = char(h >> 8);
    d[sof + 6] = char(h);
    d[sof + 7] = char(w >> 8);
    d[sof + 8] = char(w);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(d) != d.size())
        return QString();
    return path;
}
