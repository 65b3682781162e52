#include "alarmicon.h"

#include "phonepath.h"

QPixmap ALARMCLOCK_icon(const QString &name)
{
    // Only a plain file name may pick a picture; anything else could leave the icon folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QPixmap();
    return QPixmap(Plat_fixedPath("/usr/res/icons/") + name);
}
