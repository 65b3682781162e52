/*
 * Reads the environment on each call, so a changed variable takes effect at once. currentTimeT()
 * is derived from currentDateTime(), so both follow the fake clock.
 */
#include "util_datetime.h"

#include "phonepath.h"

QDateTime UTIL_DateTime::currentDateTime()
{
    const QString fake = Plat_env("PHONE_FAKE_TIME");
    if (!fake.isEmpty()) {
        QDateTime t = QDateTime::fromString(fake, Qt::ISODate);
        // A value that does not parse falls through to the system clock.
        if (t.isValid())
            return t.toLocalTime();
    }
    return QDateTime::currentDateTime();
}

int64_t UTIL_DateTime::currentTimeT()
{
    return currentDateTime().toSecsSinceEpoch();
}

int UTIL_DateTime::getTimeFormat()
{
    return Plat_env("PHONE_TIME_FORMAT") == QLatin1String("12") ? FORMAT_12H : FORMAT_24H;
}

QString UTIL_DateTime::timeToString(const QTime &time, int format, int accuracy)
{
    QString pattern = format == FORMAT_12H ? QStringLiteral("h:mm") : QStringLiteral("hh:mm");
    if (accuracy != 0)
        pattern += QStringLiteral(":ss");
    // The AP part also makes Qt count h from 1 to 12; without it 18:05 would stay 18:05.
    if (format == FORMAT_12H)
        pattern += QStringLiteral(" AP");
    return time.toString(pattern);
}
