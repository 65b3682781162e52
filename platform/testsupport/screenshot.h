#pragma once
// Saves what a widget shows (run under the offscreen platform) as a PNG test artifact, in
// SUITE_ARTIFACT_DIR (or the working folder). Returns the file's path, or an empty string.
#include <QImage>
#include <QString>

class QWidget;

QString saveScreenshot(QWidget *widget, const QString &name);
QString saveScreenshot(const QImage &image, const QString &name);
