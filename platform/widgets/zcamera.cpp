/*
 * Answers a picture request without camera hardware. exec() forgets the last shot and runs the
 * dialog; on 1, takePicture() loads the fixture file or, with none set, draws a scene, saves it as
 * a JPEG and loads that. The file name is stored only after bytes were read, so a failed shot
 * leaves both results empty.
 */
#include "zcamera.h"

#include "phonepath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace {
// One path shared by all camera dialogs, built on first use.
QString &fixture()
{
    static QString path;
    return path;
}
} // namespace

ZCamera::ZCamera(int function, int, QWidget *parent, const char *name, bool modal, bool, const QString &text)
    : ZBaseDialog(parent, name, modal), m_function(function)
{
    setWindowTitle(text);
}

void ZCamera::setFixture(const QString &path) { fixture() = path; }

QString ZCamera::shotFolder() { return Plat_fixedPath("/kelvolocal/MyImages/Camera"); }

QString ZCamera::describe() const { return QStringLiteral("ZCamera: %1").arg(m_function); }

int ZCamera::exec()
{
    m_data.clear();
    m_fileName.clear();
    const int answer = ZBaseDialog::exec();
    if (answer != 1)
        return answer;
    // A shot that cannot be stored is no shot.
    return takePicture() ? 1 : 0;
}

bool ZCamera::takePicture()
{
    QString path = fixture();
    if (path.isEmpty()) {
        if (!QDir().mkpath(shotFolder()))
            return false;
        // A scene the eye can check: a sky-to-ground gradient under a red sun.
        QImage shot(320, 240, QImage::Format_RGB32);
        // Green rises from 120 at the top to 194 at y = 149, then falls from 140 at y = 150 to 96
        // at y = 239.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                shot.setPixel(x, y, y < 150 ? qRgb(60, 120 + y / 2, 230) : qRgb(40, 140 - (y - 150) / 2, 40));
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&shot);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(230, 40, 30));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(240, 60), 30, 30);
        }
        // The milliseconds keep apart the names of shots taken within one second.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmsszzz"));
        path = shotFolder() + QStringLiteral("/IMG_") + stamp + QStringLiteral(".jpg");
        if (!shot.save(path, "JPEG", 90))
            return false;
    }
    // A generated shot is read back too, so data() holds the file's JPEG bytes, not raw pixels.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    m_data = f.readAll();
    if (m_data.isEmpty())
        return false;
    m_fileName = path;
    return true;
}
