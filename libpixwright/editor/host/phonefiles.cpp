// Writes the editor's own files of the phone under a folder given as the phone's root: the blank
// 240 x 320 picture a new picture starts from, and the border mode's frames (PNG pictures whose
// middle is clear). Everything is drawn here; no picture is shipped.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

bool save(const QImage &image, const QString &path, const char *format)
{
    // The folder is made first because QImage::save does not create one. JPEG is written at
    // quality 90; -1 leaves other formats at their default.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !image.save(path, format, qstrcmp(format, "JPEG") ? -1 : 90)) {
        std::fprintf(stderr, "pixedit_phonefiles: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The band is the full rectangle minus a rounded one inset by width, so the middle is never
// painted and keeps the transparent fill. For a width of 20 the clear part is 200 x 280.
QImage frame(const QColor &band, const QColor &inner, int width, bool dotted)
{
    QImage b(240, 320, QImage::Format_ARGB32);
    b.fill(Qt::transparent);
    QPainter p(&b);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    outside.addRect(b.rect());
    QPainterPath middle;
    middle.addRoundedRect(QRectF(b.rect()).adjusted(width, width, -width, -width), 12, 12);
    p.fillPath(outside.subtracted(middle), band);
    p.setPen(QPen(inner, 2));
    p.drawRoundedRect(QRectF(b.rect()).adjusted(width, width, -width, -width), 12, 12);
    if (dotted) {
        p.setPen(Qt::NoPen);
        p.setBrush(inner);
        // A width of 20 gives dots of radius 5, centred in the band at x 10, 30 up to 230 along
        // the top and bottom; the second loop does the same down both sides.
        for (int x = width / 2; x < 240; x += width)
            for (int y : {width / 2, 320 - width / 2})
                p.drawEllipse(QPointF(x, y), width / 4.0, width / 4.0);
        for (int y = width / 2; y < 320; y += width)
            for (int x : {width / 2, 240 - width / 2})
                p.drawEllipse(QPointF(x, y), width / 4.0, width / 4.0);
    }
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when the application object is built, so this must come before it;
    // the program then runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pixedit_phonefiles PHONE_ROOT\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    QImage blank(240, 320, QImage::Format_RGB32);
    blank.fill(Qt::white);
    bool ok = save(blank, root + QStringLiteral("/usr/SYSqtapp/brunzel/blank240x320.jpg"), "JPEG");
    const QString borders = root + QStringLiteral("/usr/data_resource/brunzel/border/");
    // The call to save stands before "&& ok" so that every picture is still tried after one has
    // failed, while a single failure is enough for exit code 1.
    ok = save(frame(QColor(20, 20, 20), QColor(200, 200, 200), 16, false), borders + "Border_Black.png", "PNG") && ok;
    ok = save(frame(QColor(120, 72, 30), QColor(230, 190, 120), 22, false), borders + "Border_Wood.png", "PNG") && ok;
    ok = save(frame(QColor(30, 90, 170), QColor(250, 220, 60), 20, true), borders + "Border_Dots.png", "PNG") && ok;
    return ok ? 0 : 1;
}
