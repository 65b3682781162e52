#pragma once
// The alarm clock's texts.
#include <QString>

// The text of a resource id in the showing class's context, or its English default. Works in the
// alarm server's process too, where no text look-up may be installed on the application.
QString ALARMCLOCK_text(const char *context, const char *id, const char *def);
