#pragma once
// UTIL_Skin: the platform's pictures by name. The phone reads them from its theme: here a picture a
// program drew at build time is read from the skin folder ("/usr/res/skin/<name>.gif" under the
// phone's root), and any other is drawn from its name, so every program gets a stable picture
// without shipped art. A pressed picture is asked for by the same name with "_A" appended.
#include <QPixmap>
#include <QString>

class UTIL_Skin {
public:
    // The picture named; a null pixmap for an empty name. The same name always gives the same picture.
    static QPixmap get(const QString &name);
    // How a picture was made, for the platform's own tests: its size for the name.
    static QSize sizeOf(const QString &name);
};
