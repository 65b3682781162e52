// Install records, taking applications out of the menu and back in, and the autorun lists.
#include "am_registrymanager.h"

#include "am_regconfig.h"
#include "am_registry_internal.h"
#include "qcopchannel.h"

#include <QDataStream>
#include <QIODevice>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {
QString flagText(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

bool isRoot(const QString &account)
{
    return account.trimmed().toLower() == QLatin1String("root");
}
}  // namespace

// Checks first, without writing anything, then stores the record, places it in the menu tree,
// syncs and announces it. The loaded map is not changed here; slotAppInstalled builds the entry
// from the stored record once it is told of the message.
bool AM_RegistryManager::addAppToRegistry(const AM_AppRecord &r, QString &newUuid, const QString &folder,
                                          AM_Global::Device device, int position)
{
    if (device != AM_Global::DEVICE_PHONE && device != AM_Global::DEVICE_CARD)
        return false;
    const RegFileType file = device == AM_Global::DEVICE_PHONE ? InstalledDB : CardRegistry;
    // Installed programs run as the ordinary application user, and only from their install folder.
    if (isRoot(r.userId) || isRoot(r.groupId))
        return false;
    {
        // A throwaway entry carries the values that isExecInsideBase judges, so the path is tested
        // before anything is written.
        AM_AppLnk probe;
        probe.attribute = AM_regNumber(r.attribute);
        if (file == CardRegistry)
            checkAndUpdateCardApp(probe);
        probe.device = device;
        probe.directory = r.directory.trimmed();
        probe.exec = r.exec.trimmed();
        if (!probe.isExecInsideBase())
            return false;
    }
    for (AM_AppObject *o : qAsConst(appMap)) {
        if (o->type != AM_AppObject::TypeAppLnk)
            continue;
        auto *l = static_cast<AM_AppLnk *>(o);
        // All four values must match for a refusal. The same program with other arguments counts
        // as a new application.
        if (l->appId.toString() == r.appId.toString() && l->directory == r.directory && l->exec == r.exec &&
            l->args == r.args)
            return false;
    }

    // The uuid is not among the keys because it is the name of the group. That is why the code
    // that loads a record sets the entry's uuid separately after newEntryFromGroup.
    const QList<QPair<const char *, QString>> record = {
        {"Type", r.type},
        {"Attribute", r.attribute},
        {"Daemon", flagText(r.daemon)},
        {"MassStorageStatus", flagText(r.massStorageStatus)},
        {"BigIcon", r.bigIcon},
        {"Icon", r.icon},
        {"AniIcon", r.aniIcon},
        {"AppID", r.appId.toString()},
        {"LockEnabled", flagText(r.lockEnabled)},
        {"FixedPosition", flagText(r.fixedPosition)},
        {"FixedAllPosition", flagText(r.fixedAllPosition)},
        {"Directory", r.directory},
        {"Exec", r.exec},
        {"Args", r.args},
        {"UserID", r.userId},
        {"GroupID", r.groupId},
        {"Visible", flagText(r.visible)},
        {"Eraseable", flagText(r.eraseable)},
        {"Name", r.name},
    };
    // The output is set before the writes, so callers may rely on it only when the result is true.
    newUuid = createNewUuidText();
    AM_RegConfig cfg(getConfigFileName(file));
    for (const auto &kv : record)
        cfg.writeEntry(newUuid, QString::fromLatin1(kv.first), kv.second);
    if (!cfg.flush())
        return false;
    // An empty folder is allowed: the program is recorded and announced but gets no place in the
    // menu tree.
    if (!folder.isEmpty() && !placeInMenuTree(newUuid, folder, position, false, nullptr))
        return false;
    // The record and the menu place must be on the disk before anyone is told of them.
    const int fd = ::open(QFile::encodeName(cfg.path()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }

    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    // slotChannelMessage reads these in the same order: number, text, text, number. A change here
    // needs the same change there.
    s << int(device) << newUuid << folder << position;
    QCopChannel::send(QCString(channelName()), QCString("InstallApp(int, QString, QString, int)"), data);
    return true;
}

// Puts an entry that is loaded but in no folder back into the menu tree. An entry with a
// parentFolder is refused, so callers must not set it beforehand.
bool AM_RegistryManager::addAppToMainMenu(const QString &uuidIn, const QString &folderIn, int position)
{
    const QString uuid = uuidIn.trimmed();
    QString folder = folderIn.trimmed();
    AM_AppObject *e = uuid.isEmpty() ? nullptr : appMap.value(uuid);
    if (!e || e->parentFolder)
        return false;
    if (!folder.isEmpty())
        return placeInMenuTree(uuid, folder, position, false, nullptr);
    // With no folder given, the place comes from what removeAppFromMainMenu stored. An entry
    // removed from position 2 of a folder is asked back to position 2 of that folder.
    AM_RegConfig user(getConfigFileName(UserConfig));
    folder = user.readEntry(uuid, QStringLiteral("Folder"));
    position = AM_regNumber(user.readEntry(uuid, QStringLiteral("Pos")));
    return placeInMenuTree(uuid, folder, position, true, &user);
}

bool AM_RegistryManager::placeInMenuTree(const QString &uuid, const QString &folderText, int position,
                                         bool fromUserConfig, ZConfig *user)
{
    QString folder = folderText;
    // A folder that is not loaded is replaced by the games folder, and the position is dropped
    // with it, since it was counted in another list.
    if (!folderOf(folder)) {
        folder = QString::fromLatin1(AM_Reg::GAMES_FOLDER);
        position = -1;
    }
    const QString treePath = getConfigFileName(UserMenuTree);
    const bool existed = QFileInfo::exists(treePath);
    AM_RegConfig tree(treePath);
    const QString text = tree.readEntry(folder, QStringLiteral("Items"), QLatin1String(""));
    // A missing tree file is an error here and not a reason to start one. The search runs over the
    // whole text, so an entry already listed in the folder is refused and not listed twice.
    if (!existed || text.contains(uuid))
        return false;
    // Position -1 just extends the text. Other values count items: inserting X into "A;B;C" at 1
    // gives "A;X;B;C", and at 3 or beyond it goes last. Empty parts are skipped, so "A;;B" has two
    // items.
    if (position == -1) {
        tree.writeEntry(folder, QStringLiteral("Items"), text.isEmpty() ? uuid : text + QLatin1Char(';') + uuid);
    } else {
        QStringList items = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (position < 0 || position >= items.size())
            items.append(uuid);
        else
            items.insert(position, uuid);
        tree.writeEntry(folder, QStringLiteral("Items"), items, QLatin1Char(';'));
    }
    const QString all = QString::fromLatin1(AM_Reg::ALL_FOLDER);
    const QString allText = tree.readEntry(all, QStringLiteral("Items"), QLatin1String(""));
    // The folder of all entries lists the uuid too, at the end whatever position was asked for,
    // unless it is there already.
    if (!allText.contains(uuid))
        tree.writeEntry(all, QStringLiteral("Items"), allText.isEmpty() ? uuid : allText + QLatin1Char(';') + uuid);
    const bool ok = tree.flush();
    // The remembered place is cleared only after the tree has been written, so a failed flush
    // keeps it for another try.
    if (ok && fromUserConfig && user) {
        user->clearGroup(uuid);
        user->flush();
    }
    // Announces the folder and position as settled above, which may be the games folder and -1
    // rather than what the caller asked for.
    if (ok)
        notifyAddAppToFolder(uuid, folder, position);
    return ok;
}

// With uninstall the install record is deleted before the menu is touched; without it the record
// stays and the place is remembered for addAppToMainMenu. The loaded objects are left alone here:
// slotAppUnInstalled removes them after checking that the tree file no longer lists the entry.
bool AM_RegistryManager::removeAppFromMainMenu(const QString &uuid, bool uninstall)
{
    AM_AppObject *e = uuid.isEmpty() ? nullptr : appMap.value(uuid);
    if (!e)
        return false;
    if (uninstall) {
        if (e->device != AM_Global::DEVICE_PHONE && e->device != AM_Global::DEVICE_CARD)
            return false;
        AM_RegConfig cfg(getConfigFileName(e->device == AM_Global::DEVICE_PHONE ? InstalledDB : CardRegistry));
        if (!cfg.clearGroup(uuid) || !cfg.flush())
            return false;
    }
    AM_RegConfig tree(getConfigFileName(UserMenuTree));
    AM_Folder *parent = e->parentFolder;
    if (!parent)
        return false;
    QStringList items = tree.readListEntry(parent->uuid, QStringLiteral("Items"), QLatin1Char(';'));
    // If the stored list does not name the entry, nothing is written and no place is remembered,
    // but the removal is still announced below.
    if (items.contains(uuid)) {
        items.removeOne(uuid);
        tree.writeEntry(parent->uuid, QStringLiteral("Items"), items, QLatin1Char(';'));
        // The root folder's list is cleaned in the same flush, in case the entry is listed there
        // as well.
        const QString root = QString::fromLatin1(AM_Reg::ROOT_FOLDER);
        QStringList rootItems = tree.readListEntry(root, QStringLiteral("Items"), QLatin1Char(';'));
        if (rootItems.removeOne(uuid))
            tree.writeEntry(root, QStringLiteral("Items"), rootItems, QLatin1Char(';'));
        if (!tree.flush())
            return false;
        if (!uninstall) {
            AM_RegConfig user(getConfigFileName(UserConfig));
            user.writeEntry(uuid, QStringLiteral("Folder"), parent->uuid);
            // The position can still be asked for at this point because only the file has changed
            // so far; the loaded folder still holds the entry.
            user.writeEntry(uuid, QStringLiteral("Pos"), parent->getAppPosition(e));
            user.flush();
        }
    }
    notifyRemoveAppFromFolder(uuid, parent->uuid);
    return true;
}

void AM_RegistryManager::notifyAddAppToFolder(const QString &uuid, const QString &folder, int position)
{
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    // The order must match what slotChannelMessage reads: uuid, folder, position. The tree has to
    // be flushed before this is sent, because slotAddAppToFolder ignores an entry that the file
    // does not list.
    s << uuid << folder << position;
    QCopChannel::send(QCString(channelName()), QCString("AddAppToFolder(QString, QString, int)"), data);
}

void AM_RegistryManager::notifyRemoveAppFromFolder(const QString &uuid, const QString &folder)
{
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    s << uuid << folder;
    QCopChannel::send(QCString(channelName()), QCString("UninstallApp(QString)"), data);
}

void AM_RegistryManager::slotAppInstalled(AM_Global::Device device, const QString &uuid, const QString &folder,
                                          int position)
{
    if (uuid.isEmpty() || (device != AM_Global::DEVICE_PHONE && device != AM_Global::DEVICE_CARD))
        return;
    const RegFileType file = device == AM_Global::DEVICE_PHONE ? InstalledDB : CardRegistry;
    // The message only says where to look: the entry itself comes from the install file.
    AM_RegConfig cfg(getConfigFileName(file));
    if (!cfg.groupExists(uuid))
        return;
    AM_AppObject *e = newEntryFromGroup(cfg.getGroupEntriesKeyList(uuid));
    if (!e)
        return;
    e->uuid = uuid;
    e->device = device;
    // A refused entry is not in the map yet, so nothing else would free it. After insertEntry
    // below it must no longer be deleted here.
    if (!admitInstalledEntry(e, file)) {
        delete e;
        return;
    }
    insertEntry(uuid, e);
    // If the folder is not loaded, the entry still stays in the map; it is just not placed, and no
    // folder signal is sent.
    if (AM_Folder *f = folderOf(folder)) {
        f->add(e, position);
        e->visible = true;
        e->parentFolder = f;
        emit folderChanged(f);
        if (AM_Folder *all = folderOf(QString::fromLatin1(AM_Reg::ALL_FOLDER))) {
            all->add(e, -1);
            emit folderChanged(all);
        }
    }
}

void AM_RegistryManager::slotAppUnInstalled(const QString &uuid, const QString &folder)
{
    if (uuid.isEmpty() && folder.isEmpty())
        return;
    AM_AppObject *e = appMap.value(uuid);
    AM_Folder *f = folderOf(folder);
    if (!e || !f)
        return;
    // Believe the files, not the message: the folder must no longer list the entry.
    AM_RegConfig tree(getConfigFileName(UserMenuTree));
    if (tree.readListEntry(folder, QStringLiteral("Items"), QLatin1Char(';')).contains(uuid))
        return;
    // Before the delete, the pointer is taken out of every loaded folder, not only the one named,
    // and entries that have this one as parent lose that link. Skipping either step would leave
    // pointers to freed memory.
    for (AM_AppObject *o : qAsConst(appMap)) {
        if (o->type == AM_AppObject::TypeFolder)
            static_cast<AM_Folder *>(o)->remove(e);
        if (o->parentFolder == e)
            o->parentFolder = nullptr;
    }
    appMap.remove(uuid);
    delete e;
    emit folderChanged(f);
    if (AM_Folder *all = folderOf(QString::fromLatin1(AM_Reg::ALL_FOLDER)))
        emit folderChanged(all);
}

void AM_RegistryManager::slotAddAppToFolder(const QString &uuid, const QString &folder, int position)
{
    if (uuid.isEmpty() || folder.isEmpty())
        return;
    AM_AppObject *e = appMap.value(uuid);
    AM_Folder *f = folderOf(folder);
    if (!e || !f)
        return;
    AM_RegConfig tree(getConfigFileName(UserMenuTree));
    // The counterpart of the check in slotAppUnInstalled: here the file must already list the
    // entry, otherwise the message is ignored.
    if (!tree.readListEntry(folder, QStringLiteral("Items"), QLatin1Char(';')).contains(uuid))
        return;
    f->add(e, position);
    e->visible = true;
    e->parentFolder = f;
    emit folderChanged(f);
}

void AM_RegistryManager::getAutoRunApps(Q3PtrList<AM_AppLnk> &out) const
{
    out.clear();
    // The result follows the order of autoRunList, and uuids that are not loaded are passed over.
    for (const QString &u : autoRunList) {
        AM_AppObject *e = appMap.value(u);
        // Only application links can be started; other kinds named in the list are passed over.
        if (e && e->type == AM_AppObject::TypeAppLnk)
            out.append(static_cast<AM_AppLnk *>(e));
    }
}

// Changes only the stored list; autoRunList, which getAutoRunApps reads, is not touched here. An
// application that is already listed gives false.
bool AM_RegistryManager::addAppToAutoRun(const QString &uuid)
{
    if (uuid.isEmpty())
        return false;
    AM_RegConfig user(getConfigFileName(UserConfig));
    const QString text = user.readEntry(QStringLiteral("AutoRun"), QStringLiteral("Apps"));
    if (!text.isEmpty() && text.contains(uuid))
        return false;
    if (!user.writeEntry(QStringLiteral("AutoRun"), QStringLiteral("Apps"),
                         text.isEmpty() ? uuid : text + QLatin1Char(';') + uuid))
        return false;
    return user.flush();
}

bool AM_RegistryManager::removeAppFromAutoRun(const QString &uuid)
{
    if (uuid.isEmpty())
        return false;
    AM_RegConfig user(getConfigFileName(UserConfig));
    const QString text = user.readEntry(QStringLiteral("AutoRun"), QStringLiteral("Apps"));
    // Removing something that is not listed counts as done, unlike adding something that is.
    if (text.isEmpty() || !text.contains(uuid))
        return true;
    QStringList items = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The text search above also matches part of an item. If no whole item equals the uuid,
    // nothing is written.
    if (!items.removeOne(uuid))
        return false;
    if (!user.writeEntry(QStringLiteral("AutoRun"), QStringLiteral("Apps"), items, QLatin1Char(';')))
        return false;
    return user.flush();
}

// The stored list holds uuids, so the application id is first turned into its loaded link. A null
// or unknown id gives false.
bool AM_RegistryManager::addAppToAutoRun(const QUuid &appId)
{
    AM_AppLnk *l = appId.isNull() ? nullptr : getAppObjById(appId);
    return l && addAppToAutoRun(l->uuid);
}

bool AM_RegistryManager::removeAppFromAutoRun(const QUuid &appId)
{
    AM_AppLnk *l = appId.isNull() ? nullptr : getAppObjById(appId);
    return l && removeAppFromAutoRun(l->uuid);
}

// Lists only applications with one of the two installed attributes. Setting all also lets in those
// that are not eraseable; it does not widen the choice to other attributes.
void AM_RegistryManager::getInstalledAppList(Q3PtrList<AM_AppLnk> &out, bool all) const
{
    out.clear();
    for (AM_AppObject *o : appMap) {
        if (o->type != AM_AppObject::TypeAppLnk)
            continue;
        auto *l = static_cast<AM_AppLnk *>(o);
        if ((l->attribute == AM_AppObject::AttrInstalledQt || l->attribute == AM_AppObject::AttrInstalledJava) &&
            (l->eraseable || all))
            out.append(l);
    }
}

// The manager built here is gone when the call returns, so other managers learn of the removal
// through the UninstallApp message that the method sends.
bool AM_RegistryManager_removeAppFromMainMenu(const char *uuid, bool uninstall)
{
    if (!uuid)
        return false;
    AM_RegistryManager mgr;
    return mgr.removeAppFromMainMenu(QString::fromLatin1(uuid), uninstall);
}
