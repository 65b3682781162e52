#include "launcherlog.h"

#include "rondelutil.h"

#include <stdarg.h>

// Each module's log lines carry its prefix.
#define LAUNCHER_LOG_FUNCTION(name, prefix)                 \
    void name(int level, const char *format, ...)           \
    {                                                       \
        va_list ap;                                         \
        va_start(ap, format);                               \
        Rondel_LogV(level, prefix, true, format, ap);       \
        va_end(ap);                                         \
    }

LAUNCHER_LOG_FUNCTION(Launcher_log, "launcher: ")
LAUNCHER_LOG_FUNCTION(IpcBp_log, "IpcBpServer: ")
LAUNCHER_LOG_FUNCTION(KelvoBp_log, "KelvoBpManager (DMT): ")
LAUNCHER_LOG_FUNCTION(SwpManager_log, "SWPManager: ")
LAUNCHER_LOG_FUNCTION(WmlPush_log, "WmlPushApplication: ")
LAUNCHER_LOG_FUNCTION(PushDaemon_log, "wappushdaemon: ")
LAUNCHER_LOG_FUNCTION(PushRondel_log, "PushRondelServer: ")
