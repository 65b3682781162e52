/*
 * Both overloads end in one PNG writer: a widget is first rendered to an image, and a null widget
 * gives an empty path.
 */
#include "screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

QString saveScreenshot(const QImage &image, const QString &name)
{
    QString dir = qEnvironmentVariable("SUITE_ARTIFACT_DIR", QDir::currentPath());
    // QImage::save() does not create missing folders.
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}

QString saveScreenshot(QWidget *widget, const QString &name)
{
    if (!widget)
        return QString();
    return saveScreenshot(widget->grab().toImage(), name);
}
