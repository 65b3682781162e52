#pragma once
// Writing a file so that a crash or power cut leaves either the old or the new contents, never half.
#include <QByteArray>
#include <QString>

// Writes data to a temporary file beside path, flushes it to the disk and renames it over path.
// Returns false (errno set, old file untouched) on any failure. Temporary files of path that a
// killed writer left behind are removed first.
bool Plat_writeFileAtomically(const QString &path, const QByteArray &data);

// Removes the temporary files of path that writers killed before their rename left behind, and
// none that a running writer still holds; answers how many went. For a store to call when it
// starts.
int Plat_removeLeftAtomicTemps(const QString &path);

// Tests only: called with the temporary file's path after it is written and synced, before the
// rename. Lets a test stop a writer at the worst moment. Null to clear.
void Plat_setAtomicWriteHook(void (*hook)(const char *tmpPath));
