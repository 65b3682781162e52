#pragma once
// AM_AppDataInterface: the registry seen through a manager the program already has. Everything is
// passed on to the manager; the manager's folder changes are announced again here.
#include "am_registrymanager.h"

#include <QObject>

class AM_AppDataInterface : public QObject {
    Q_OBJECT
public:
    AM_AppDataInterface(AM_RegistryManager *manager, QObject *parent = nullptr, const char *name = nullptr);
    ~AM_AppDataInterface() override;

    void getAllAppList(Q3PtrList<AM_AppObject> &out) { d->manager->getAllAppList(out); }
    AM_AppLnk *getAppObjById(const QUuid &appId) const { return d->manager->getAppObjById(appId); }
    AM_AppLnk *getJavaObj(const int &javaId) const { return d->manager->getJavaObj(javaId); }
    AM_Folder *getRootFolder() { return d->manager->getRootFolder(); }
    AM_AppObject *getAppObject(const QString &uuid) { return d->manager->getAppObject(uuid); }
    bool createFolder(const QString &parent, const QString &name, const QString &bigIcon, const QString &aniIcon)
    {
        return d->manager->createFolder(parent, name, bigIcon, aniIcon);
    }
    bool deleteFolder(const QString &uuid) { return d->manager->deleteFolder(uuid); }
    bool changeOrder(const QString &folder, const QList<QString> &order) { return d->manager->changeOrder(folder, order); }
    bool modifyApp(const QString &uuid, const QString &name, const QString &bigIcon, const QString &aniIcon)
    {
        return d->manager->modifyApp(uuid, name, bigIcon, aniIcon);
    }
    bool changeFolder(const QString &uuid, const QString &source, const QString &destination, int position)
    {
        return d->manager->changeFolder(uuid, source, destination, position);
    }
    void getAutoRunApps(Q3PtrList<AM_AppLnk> &out) const { d->manager->getAutoRunApps(out); }

    // Only application links.
    AM_AppLnk *getAppLnkById(const QUuid &appId) const;
    AM_AppLnk *getAppLnkBySerialId(const QString &uuid);

    AM_RegistryManager *getRegistryManager() { return d->manager; }

signals:
    void folderChanged(const AM_Folder *folder);

private:
    struct Private {
        AM_RegistryManager *manager;  // not owned
    };
    Private *d;
};
