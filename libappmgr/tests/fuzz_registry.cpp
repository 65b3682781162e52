// Registry files are outside input: whatever bytes the factory registry and menu tree hold, a
// manager loads them, answers its queries and edits without crashing or leaking.
#include "am_registrymanager.h"
#include "am_securitymanager.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

// Turns one input into a factory registry and a menu tree, loads them into a manager, then queries
// every application and adds a folder to existing ones. The same bytes are then parsed as a
// desktop file. Results are ignored: a run passes if it gets to the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), int(size));
    // The first 0x01 byte divides the input, so "ab", 0x01, "cd" gives registry "ab" and tree
    // "cd". Without one, everything is registry and the tree is empty.
    const int cut = all.indexOf('\x01');
    const QByteArray registry = cut < 0 ? all : all.left(cut);
    const QByteArray tree = cut < 0 ? QByteArray() : all.mid(cut + 1);

    const QString preload = AM_Global::getPreloadDir();
    QDir().mkpath(preload);
    // Removes what the previous input's edits saved, so each run depends on its own bytes alone.
    QDir(AM_Global::getAppWriteAmDir()).removeRecursively();
    for (const auto &f : {qMakePair(QStringLiteral("/SysRegistry"), registry), qMakePair(QStringLiteral("/SysMenuTree"), tree)}) {
        QFile out(preload + f.first);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(f.second);
    }
    {
        AM_RegistryManager m;
        Q3PtrList<AM_AppObject> apps;
        m.getAllAppList(apps);
        for (AM_AppObject *o : apps) {
            o->getName();
            o->getPath();
            QString parent;
            m.getAppParentFolderUid(o->uuid, parent);
        }
        for (auto it = m.entries().cbegin(); it != m.entries().cend(); ++it)
            if (it.value()->type == AM_AppObject::TypeFolder && it.key() != QLatin1String("2a58c0d6-05c6-45aa-8938-63059d41a4e9"))
                m.createFolder(it.key(), QStringLiteral("f"), QStringLiteral("b"), QStringLiteral("a"));
        QString name;
        m.getAppNameByFullPath(QStringLiteral("/x"), name);
    }
    // The same bytes as an application's desktop file.
    QFile desktop(preload + "/app.desktop");
    if (desktop.open(QIODevice::WriteOnly | QIODevice::Truncate))
        desktop.write(all);
    // Closing flushes buffered bytes, so the parser reads the whole file.
    desktop.close();
    AM_SecurityManager sm;
    sm.parseSignedFile(preload + "/app.desktop");
    return 0;
}
