#include "launcherlog.h"

#include "rondelutil.h"

#include <stdarg.h>

void Launcher_log(int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    Rondel_LogV(level, "launcher: ", true, format, ap);
    va_end(ap);
}

void IpcBp_log(int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    Rondel_LogV(level, "IpcBpServer: ", true, format, ap);
    va_end(ap);
}
