#pragma once
// Names and helpers the registry manager's parts share.
#include <QString>

class AM_AppObject;

namespace AM_Reg {
extern const char ROOT_FOLDER[];
extern const char ALL_FOLDER[];
extern const char GAMES_FOLDER[];
// The lock value answered while the lock file exists but cannot be read: locked.
enum { LOCK_VALUE_UNREADABLE = 1 };

// A braces-free uuid text ("8-4-4-4-12").
QString uuidText(const QString &bracesText);
// The file exists but cannot be read (which is not the same as an empty file).
bool fileUnreadable(const QString &path);
}  // namespace AM_Reg
