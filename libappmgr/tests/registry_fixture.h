#pragma once
// Registry files as fixtures: a small factory registry and menu tree, and helpers to write any
// registry file and to read one back.
#include "am_registrymanager.h"
#include "sandbox.h"

#include <QString>

namespace Fx {
extern const QString ROOT, ALL, GAMES, OFFICE, SETTINGS;
// Factory entries: a native camera (locked, runs as root), a preloaded calculator, a camcorder
// shortcut of attribute 7, an embedded portal link.
extern const QString CAMERA, CALC, CAMCORDER, PORTAL;
extern const char SYS_REGISTRY[];
extern const char SYS_MENU_TREE[];
}  // namespace Fx

class RegistryTest : public SandboxedTest {
protected:
    void SetUp() override;
    // Writes a registry file where the manager looks for it.
    void writeReg(AM_RegistryManager::RegFileType file, const QByteArray &text);
    void writeFactory();
    QString readEntry(AM_RegistryManager::RegFileType file, const QString &group, const QString &key);
    QStringList items(AM_RegistryManager::RegFileType file, const QString &folder);
    static QStringList uuidsOf(const AM_Folder *f);
    // An installed application's files, under the phone's install folder.
    QString makeInstalledApp(const QString &dir, const QString &exec, const QByteArray &content = "#!/bin/sh\n");
};
