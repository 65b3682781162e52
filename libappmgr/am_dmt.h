#pragma once
// What the registry reads from the device-management tree: the hidden portal link of the main
// menu and the automatic-start switches of applications. Both open the tree as the local device.
#include <QString>

// The principal the library opens the tree as.
extern const char AM_DMT_PRINCIPAL[];

// Name and URL of "./DevDetail/Ext/Conf/DynamicURL/InvNet/MainMenu/y_portal". False when the tree
// or the subtree cannot be opened or a present node cannot be read; a missing node leaves its
// output unchanged.
bool AM_Dmt_getPortalLink(QString *url, QString *name);
// The "AutoStart" flag below the node path; false on any failure.
bool AM_Dmt_getAutoStart(const QString &nodePath);
