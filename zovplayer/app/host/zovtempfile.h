#pragma once
// Temporary files of the player (a sound clip handed to the ring-tone player, ...). They go into
// a folder private to this process (mode 0700, unpredictable name under the phone's "/tmp"),
// each with an unpredictable name, so no other program can guess, replace or read them.
#include <QString>

class QTemporaryFile;

// The private folder, made on first use; empty when it cannot be made.
QString ZovPrivateTempDir();
// A new open temporary file in that folder whose name ends with suffix (".mid"); null on failure.
// The caller owns it; the file is removed when the object is deleted.
QTemporaryFile *ZovCreateTempFile(const QString &suffix);
// Removes the private folder and what is left in it (at exit, and by tests).
void ZovRemovePrivateTempDir();
