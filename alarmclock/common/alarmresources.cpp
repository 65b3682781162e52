#include "alarmresources.h"

#include "phonepath.h"
#include "ztextlookup.h"

#include <QCoreApplication>

QString ALARMCLOCK_text(const char *context, const char *id, const char *def)
{
    const QString t = QCoreApplication::translate(context, id, def);
    // Without a look-up on the application, Qt answers with the bare id.
    return t == QLatin1String(id) ? Z_text(id, def) : t;
}

QPixmap ALARMCLOCK_icon(const QString &name)
{
    // Only a plain file name may pick a picture; anything else could leave the icon folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QPixmap();
    return QPixmap(Plat_fixedPath("/usr/res/icons/") + name);
}
