#pragma once
// The alarm clock's texts and pictures.
#include <QPixmap>
#include <QString>

// The text of a resource id in the showing class's context, or its English default. Works in the
// alarm server's process too, where no text look-up may be installed on the application.
QString ALARMCLOCK_text(const char *context, const char *id, const char *def);

// A picture of the phone's icon folder by file name; a null pixmap when it is missing, and the
// screens then show no picture.
QPixmap ALARMCLOCK_icon(const QString &name);
