#pragma once
// What the stand-in sound devices kept: a device's request log (one line a request, since the last
// time the logs were cleared) and the bytes written to it. Missing reads as empty.
#include "sounddev.h"
#include "testfiles.h"

inline QByteArray logOf(const char *device) { return readFileBytes(QString::fromStdString(SoundDev_logPath(device))); }
inline QByteArray dataOf(const char *device) { return readFileBytes(QString::fromStdString(SoundDev_dataPath(device))); }
