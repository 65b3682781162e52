// The library's one entry point, looked up by the alarm server under its plain name.
#include "alarmplugin.h"

extern "C" Q_DECL_EXPORT QUnknownInterface *ucm_instantiate()
{
    return ALARMCLOCK_instantiate();
}
