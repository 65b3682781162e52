#pragma once
// The data-session manager's question about an open link's network interface
// (ZDataSessionManager::getDeviceInfo on the phone), kept beside the manager's stand-in.
#include <QString>

class ZDataSessionManager;

// 0 with the interface name of the link, non-zero when the platform cannot name it. extra, when
// given, receives a platform value nobody here uses (0).
int ZDataSession_getDeviceInfo(ZDataSessionManager *manager, int linkId, QString &interfaceName,
                               unsigned long *extra);

// Tests: the interface name the next questions answer ("ppp0" at start); a null name makes them fail.
void ZDataSession_scriptDeviceName(const QString &name);
