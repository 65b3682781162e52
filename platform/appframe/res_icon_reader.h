#pragma once
// RES_ICON_Reader: the platform's icons by file name, read from the resource folder
// "/usr/res/icons". A missing icon gives a null pixmap. The names asked for are kept for tests.
#include <QPixmap>
#include <QString>
#include <QStringList>

class RES_ICON_Reader {
public:
    RES_ICON_Reader();
    // The icon of that file name; fromCache lets the reader answer from icons already read.
    static QPixmap getIcon(const QString &name, bool fromCache = true);
    static QString iconDir();
    static QStringList requestedNames();
    static void clearRequests();
};
