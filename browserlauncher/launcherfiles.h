#pragma once
// Where the launcher keeps its working folder, the browser's pid file and the profile socket.
// They live in one folder only this user can enter (under the phone root), so another local user
// can neither plant a link at the pid file nor reach the sockets.
#include <QByteArray>

// "/tmp/.tamsa" under the phone root, made 0700 and owned by this user; empty when it cannot be.
QByteArray Launcher_privateDir();
// The browser's pid file inside the private folder.
QByteArray Launcher_pidFilePath();
// The profile server's socket inside the private folder.
QByteArray Launcher_profileSocketPath();

// Replaces path with data: the old file is removed and a new one made 0600 with O_EXCL and
// O_NOFOLLOW, so a link put in its place is never followed. False when it cannot be written.
bool Launcher_writeNewFile(const QByteArray &path, const QByteArray &data);

void Launcher_writePidFile(int pid);
void Launcher_deletePidFile();
