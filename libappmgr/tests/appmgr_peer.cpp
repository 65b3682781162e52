// A second process with its own registry manager, wired the way a host program wires it.
//   appmgr_peer watch   prints "ready", then "folder UUID ITEM,ITEM,..." for every folder change
//                       and "lock" for every lock-value change; the message "quit" on the
//                       registry channel ends it.
#include "am_registrymanager.h"
#include "qcopchannel.h"
#include "zapplication.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    if (argc != 2 || std::strcmp(argv[1], "watch") != 0) {
        std::fprintf(stderr, "usage: appmgr_peer watch\n");
        return 2;
    }
    AM_RegistryManager mgr;
    QObject::connect(&mgr, &AM_RegistryManager::appInstalled, &mgr, &AM_RegistryManager::slotAppInstalled);
    QObject::connect(&mgr, &AM_RegistryManager::appUnInstalled, &mgr, &AM_RegistryManager::slotAppUnInstalled);
    QObject::connect(&mgr, &AM_RegistryManager::addAppToFolder, &mgr, &AM_RegistryManager::slotAddAppToFolder);
    QObject::connect(&mgr, &AM_RegistryManager::appLockValueChanged, [] {
        std::printf("lock\n");
        std::fflush(stdout);
    });
    QObject::connect(&mgr, &AM_RegistryManager::folderChanged, [](const AM_Folder *f) {
        if (!f)
            return;
        QStringList items;
        for (AM_AppObject *o : *f->items)
            items << o->uuid;
        std::printf("folder %s %s\n", f->uuid.toLatin1().constData(), items.join(QLatin1Char(',')).toLatin1().constData());
        std::fflush(stdout);
    });
    QCopChannel control(QCString("AM/Test/PeerControl"));
    QObject::connect(&control, &QCopChannel::received, [&](const QCString &msg, const QByteArray &) {
        if (msg == "quit()")
            app.quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
