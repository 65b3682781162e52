#include "alarmresources.h"

#include "ztextlookup.h"

#include <QCoreApplication>

QString ALARMCLOCK_text(const char *context, const char *id, const char *def)
{
    const QString t = QCoreApplication::translate(context, id, def);
    // Without a look-up on the application, Qt answers with the bare id.
    return t == QLatin1String(id) ? Z_text(id, def) : t;
}
