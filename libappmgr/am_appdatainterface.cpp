#include "am_appdatainterface.h"

AM_AppDataInterface::AM_AppDataInterface(AM_RegistryManager *manager, QObject *parent, const char *name)
    : QObject(parent), d(new Private{manager})
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    if (manager)
        connect(manager, &AM_RegistryManager::folderChanged, this, &AM_AppDataInterface::folderChanged);
}

AM_AppDataInterface::~AM_AppDataInterface()
{
    delete d;
}

AM_AppLnk *AM_AppDataInterface::getAppLnkById(const QUuid &appId) const
{
    AM_AppLnk *l = getAppObjById(appId);
    return l && l->type == AM_AppObject::TypeAppLnk ? l : nullptr;
}

AM_AppLnk *AM_AppDataInterface::getAppLnkBySerialId(const QString &uuid)
{
    AM_AppObject *o = getAppObject(uuid);
    return o && o->type == AM_AppObject::TypeAppLnk ? static_cast<AM_AppLnk *>(o) : nullptr;
}
