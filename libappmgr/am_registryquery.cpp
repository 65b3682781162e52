// Questions to the loaded registry: entries by uuid, application id, Java id and program path,
// the list of all applications, and the applications that open a file type.
#include "am_registrymanager.h"

#include "am_mimetype.h"
#include "am_registry_internal.h"
#include "phonepath.h"

#include <QFile>
#include <cstring>

namespace {
// These are application ids, compared with appId and not with the uuids that key the map. Both get
// special treatment in getAllAppList.
const char kBluetoothApp[] = "{9667de53-e43e-47bd-96ff-89c06dc3cdbd}";
const char kPlayerApp[] = "{b92adf27-d073-451d-a990-4ac5e0c87596}";
const char kPlayerExec[] = "/usr/data_resource/preloadapps/qtapps/mediaplayer/mediaplayer";
}  // namespace

// Null for an unknown uuid. The map keeps ownership, so the pointer lasts only until the entry is
// replaced or the registry reloaded.
AM_AppObject *AM_RegistryManager::getAppObject(const QString &uuid) const
{
    return appMap.value(uuid);
}

AM_Folder *AM_RegistryManager::getRootFolder() const
{
    AM_AppObject *e = getAppObject(QString::fromLatin1(AM_Reg::ROOT_FOLDER));
    return e && e->type == AM_AppObject::TypeFolder ? static_cast<AM_Folder *>(e) : nullptr;
}

AM_AppLnk *AM_RegistryManager::getAppObjById(const QUuid &appId) const
{
    // A null id is turned away first, as it would otherwise match any program link whose own appId
    // is null.
    if (appId.isNull())
        return nullptr;
    for (AM_AppObject *o : appMap)
        if (o->type == AM_AppObject::TypeAppLnk && o->appId == appId)
            return static_cast<AM_AppLnk *>(o);
    return nullptr;
}

AM_AppLnk *AM_RegistryManager::getJavaObj(const int &javaId) const
{
    for (AM_AppObject *o : appMap)
        if (o->type == AM_AppObject::TypeAppLnk && static_cast<AM_AppLnk *>(o)->javaId == javaId)
            return static_cast<AM_AppLnk *>(o);
    return nullptr;
}

// Lists entries in uuid order, without folders. Hidden entries are left out, apart from the two
// exceptions below.
void AM_RegistryManager::getAllAppList(Q3PtrList<AM_AppObject> &out) const
{
    out.clear();
    const QUuid bluetooth(QString::fromLatin1(kBluetoothApp));
    const QUuid player(QString::fromLatin1(kPlayerApp));
    for (AM_AppObject *o : appMap) {
        if (o->type == AM_AppObject::TypeFolder)
            continue;
        if (o->visible || o->appId == bluetooth) {
            out.append(o);
        } else if (o->appId == player) {
            // A hidden player is listed only if its program file can be opened for reading.
            QFile exe(Plat_fixedPath(kPlayerExec));
            if (exe.open(QIODevice::ReadOnly))
                out.append(o);
        }
    }
}

// Leaves out null when the uuid is unknown or the entry has no parent; the C function below relies
// on that.
void AM_RegistryManager::getAppParentFolderUid(const QString &uuid, QString &out)
{
    out = QString();
    AM_AppObject *e = uuid.isEmpty() ? nullptr : appMap.value(uuid);
    if (e && e->parentFolder)
        out = e->parentFolder->uuid;
}

// Only the stored path is normalised, so the caller must pass one without doubled slashes. On
// failure, name is left untouched.
bool AM_RegistryManager::getAppNameByFullPath(const QString &path, QString &name) const
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    for (AM_AppObject *o : appMap) {
        if (o->type != AM_AppObject::TypeAppLnk)
            continue;
        QString p = static_cast<AM_AppLnk *>(o)->getExecFullPath();
        // One pass is not enough: "/a///b" first becomes "/a//b" and only then "/a/b".
        while (p.contains(QLatin1String("//")))
            p.replace(QLatin1String("//"), QLatin1String("/"));
        if (p == path) {
            name = o->getName();
            return true;
        }
    }
    return false;
}

void AM_RegistryManager::getOpenWithApps(const QString &extension, QList<OpenWithApp> &out) const
{
    out.clear();
    if (extension.isEmpty())
        return;
    AM_MimeType *mime = AM_MimeType::instance();
    const QString id = mime->getMimeIdByExt(extension.toLower());
    if (id.isNull())
        return;
    AM_MimeTypeData data;
    if (!mime->getMimeTypeDataEx(id, data))
        return;
    Q3PtrList<AM_AppObject> apps;
    getAllAppList(apps);
    // Searches only the list from getAllAppList, so hidden programs are not offered even if the
    // file type names them.
    auto find = [&](const QUuid &appId) -> AM_AppObject * {
        for (AM_AppObject *o : apps)
            if (o->appId == appId)
                return o;
        return nullptr;
    };
    auto record = [](AM_AppObject *o, bool isDefault) {
        OpenWithApp r;
        r.appId = o->appId;
        r.name = o->getName();
        o->getSmallIcon(r.icon);
        r.isDefault = isDefault;
        return r;
    };
    const QUuid def(data.defaultApp);
    // A default missing from the type's list goes first: default D with list A, B gives D, A, B.
    // With list A, D it keeps its place and is just marked.
    if (!def.isNull() && !data.apps.contains(def.toString()))
        if (AM_AppObject *o = find(def))
            out.append(record(o, true));
    for (const QString &text : qAsConst(data.apps)) {
        const QUuid id(text);
        if (AM_AppObject *o = find(id))
            out.append(record(o, id == def));
    }
}

// Each call builds a complete manager, which reads the registry files again. The buffer is left
// unwritten when there is no parent, so the caller should preset it.
void AM_RegistryManager_getAppParentFolderUid(const char *uuid, char *buffer)
{
    if (!uuid || !buffer)
        return;
    AM_RegistryManager mgr;
    QString parent;
    mgr.getAppParentFolderUid(QString::fromLatin1(uuid), parent);
    if (parent.isNull())
        return;
    // The caller's buffer is sized for a uuid text; a longer group name is not copied.
    const QByteArray t = parent.toLatin1();
    if (t.size() > 36)
        return;
    // The extra byte copies the terminating NUL that QByteArray keeps after its data: 36
    // characters make 37 bytes.
    std::memcpy(buffer, t.constData(), size_t(t.size()) + 1);
}
