#include "pm_app.h"

#include "phonepath.h"
#include "sysutil_record.h"

#include <cstring>

static int g_nextHandle = 1;

int PM_app_connect()
{
    if (Plat_env("PM_APP_FAIL") == QLatin1String("connect")) {
        UTIL_recordCall(QStringLiteral("pm"), QStringLiteral("connect -1"));
        return -1;
    }
    const int h = g_nextHandle++;
    UTIL_recordCall(QStringLiteral("pm"), QStringLiteral("connect %1").arg(h));
    return h;
}

int PM_app_sendMsg(int handle, int msg, const void *data, int length)
{
    int32_t value = 0;
    if (data && length == int(sizeof value))
        std::memcpy(&value, data, sizeof value);
    UTIL_recordCall(QStringLiteral("pm"), QStringLiteral("send %1 %2 %3").arg(handle).arg(msg).arg(value));
    if (handle < 0 || !data || length <= 0 || Plat_env("PM_APP_FAIL") == QLatin1String("send"))
        return 0;
    return length;
}

int PM_app_disconnect(int handle)
{
    UTIL_recordCall(QStringLiteral("pm"), QStringLiteral("disconnect %1").arg(handle));
    return handle >= 0 ? 0 : -1;
}
