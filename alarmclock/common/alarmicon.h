#pragma once
// The alarm clock's pictures, read from the phone's icon folder by file name.
#include <QPixmap>
#include <QString>

// A null pixmap when the picture is missing: the screens then show no picture.
QPixmap ALARMCLOCK_icon(const QString &name);
