#pragma once
// A folder only this user can enter: made 0700 when missing, accepted only when it is a real folder
// (not a link) owned by this user, and closed to others when it was left open.
bool Plat_ensurePrivateDir(const char *path);
