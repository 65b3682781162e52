#include "util_flipstatus.h"

#include "phonepath.h"

int UTIL_GetFlipStatus()
{
    return Plat_env("PHONE_FLIP_STATUS", QStringLiteral("0")).toInt();
}

UTIL_FlipStatusNotifier *UTIL_FlipStatusNotifier::instance()
{
    static UTIL_FlipStatusNotifier *s = new UTIL_FlipStatusNotifier;
    return s;
}

void UTIL_FlipStatusNotifier::setFlipStatus(int status)
{
    // Kept in the environment, so every copy of this code in the process sees the same flip.
    qputenv("PHONE_FLIP_STATUS", QByteArray::number(status));
    emit instance()->flipStatusChanged(status);
}
