// Editing the menu: folders made and deleted, folders reordered, entries moved and renamed.
// Files change first; the loaded entries follow only after a successful flush.
#include "am_registrymanager.h"

#include "am_regconfig.h"
#include "am_registry_internal.h"
#include "qcopchannel.h"

#include <QDataStream>
#include <QIODevice>

QUuid AM_RegistryManager::createUuid()
{
    return QUuid::createUuid();
}

QString AM_RegistryManager::createNewUuidText() const
{
    QStringList stored;
    // A uuid serves as group name in these files, so reusing one would merge two records. The
    // loaded map alone is not enough, as a file may hold groups that are not loaded.
    for (RegFileType f : {UserRegistry, InstalledDB, CardRegistry, UserMenuTree}) {
        QStringList groups;
        AM_RegConfig(getConfigFileName(f)).getGroupsKeyList(groups);
        stored += groups;
    }
    for (;;) {
        const QString t = AM_Reg::uuidText(createUuid().toString());
        if (!appMap.contains(t) && !stored.contains(t))
            return t;
    }
}

// Writes the folder's record first, then its place in the menu tree, then the loaded objects. A
// failure between the two files therefore leaves a record that no menu lists, not a menu item
// without a record. The parent must already be loaded.
bool AM_RegistryManager::createFolder(const QString &parent, const QString &name, const QString &bigIcon,
                                      const QString &aniIcon)
{
    if (parent.isEmpty() || name.isEmpty())
        return false;
    AM_Folder *parentFolder = folderOf(parent);
    if (!parentFolder)
        return false;
    const QString uuid = createNewUuidText();

    QMap<QString, QString> record;
    // Has to run before the inserts below, which replace whatever it set under the same three
    // keys.
    AM_Folder::makeNewRecord(record);
    record.insert(QStringLiteral("BigIcon"), bigIcon.trimmed());
    record.insert(QStringLiteral("AniIcon"), aniIcon.trimmed());
    record.insert(QStringLiteral("Name"), name.trimmed());

    AM_RegConfig reg(getConfigFileName(UserRegistry));
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        reg.writeEntry(uuid, it.key(), it.value());
    if (!reg.flush())
        return false;

    AM_RegConfig tree(getConfigFileName(UserMenuTree));
    const QString items = tree.readEntry(parent, QStringLiteral("Items"), QLatin1String(""));
    // Items is a list of uuids parted by semicolons: "A;B" becomes "A;B;C", and an empty list
    // becomes just "C", with no leading semicolon.
    tree.writeEntry(parent, QStringLiteral("Items"), items.isEmpty() ? uuid : items + QLatin1Char(';') + uuid);
    tree.writeEntry(uuid, QStringLiteral("Items"), QLatin1String(""));
    if (!tree.flush())
        return false;

    AM_AppObject *folder = factory->createAppObject(AM_AppObject::TypeFolder);
    if (!folder)
        return false;
    folder->uuid = uuid;
    folder->createObject(record);
    folder->parentFolder = parentFolder;
    // From here the folder is reachable through appMap; deleteFolder is where it is taken out and
    // deleted again.
    insertEntry(uuid, folder);
    parentFolder->add(folder, -1);
    emit folderChanged(parentFolder);
    return true;
}

bool AM_RegistryManager::deleteFolder(const QString &uuid)
{
    if (uuid.isEmpty())
        return false;
    AM_Folder *folder = folderOf(uuid);
    // Only an empty folder made by the user may go. Demanding emptiness means no entry is left
    // with a parentFolder that no longer exists, and the parent is needed for the list edited
    // below.
    if (!folder || folder->attribute != AM_AppObject::AttrUserFolder || !folder->isEmpty() || !folder->parentFolder)
        return false;
    AM_Folder *parent = folder->parentFolder;

    AM_RegConfig tree(getConfigFileName(UserMenuTree));
    QStringList items = tree.readListEntry(parent->uuid, QStringLiteral("Items"), QLatin1Char(';'));
    // When the parent's stored list does not name the folder, the tree file is left as it is and
    // only the record is removed.
    if (items.contains(uuid)) {
        items.removeOne(uuid);
        tree.writeEntry(parent->uuid, QStringLiteral("Items"), items, QLatin1Char(';'));
        tree.clearGroup(uuid);
        if (!tree.flush())
            return false;
    }

    AM_RegConfig reg(getConfigFileName(UserRegistry));
    reg.clearGroup(uuid);
    const bool ok = reg.flush();
    if (ok) {
        // The parent's list and the map must both let go of the pointer before the delete. The
        // parent was fetched earlier because the folder can no longer be asked for it afterwards.
        parent->remove(folder);
        appMap.remove(uuid);
        delete folder;
        emit folderChanged(parent);
    }
    return ok;
}

// The order given is the folder's complete new content, not a partial change: a uuid left out of
// it disappears from both the loaded folder and the stored list.
bool AM_RegistryManager::changeOrder(const QString &folderUuid, const QList<QString> &order)
{
    if (folderUuid.isEmpty() || order.isEmpty())
        return false;
    AM_Folder *folder = folderOf(folderUuid);
    if (!folder)
        return false;
    folder->clear();
    for (const QString &u : order)
        folder->add(appMap.value(u), -1);

    AM_RegConfig tree(getConfigFileName(UserMenuTree));
    tree.writeEntry(folderUuid, QStringLiteral("Items"), QStringList(order), QLatin1Char(';'));
    const bool ok = tree.flush();
    if (ok)
        emit folderChanged(folder);
    return ok;
}

bool AM_RegistryManager::modifyApp(const QString &uuid, const QString &nameIn, const QString &bigIn,
                                   const QString &aniIn)
{
    const QString newName = nameIn.trimmed(), big = bigIn.trimmed(), ani = aniIn.trimmed();
    if (uuid.isEmpty() || newName.isEmpty() || big.isEmpty() || ani.isEmpty())
        return false;
    AM_AppObject *e = appMap.value(uuid);
    // Entries with these attributes cannot be renamed or given new icons, nor can one whose
    // attribute is 0.
    if (!e || e->attribute == 0 || e->attribute == AM_AppObject::AttrNative ||
        e->attribute == AM_AppObject::AttrPreloadQt || e->attribute == AM_AppObject::AttrShortcut6)
        return false;

    AM_RegConfig user(getConfigFileName(UserConfig));
    const QString group = e->uuid;
    if (newName != e->getName()) {
        // The mark compares with the default name, not the previous one. With the default "Mail",
        // renaming to "Post" stores YES, and renaming back to "Mail" stores NO.
        e->nameModified = newName != e->getDefaultName();
        user.writeEntry(group, QStringLiteral("modification"),
                        e->nameModified ? QStringLiteral("YES") : QStringLiteral("NO"));
        if (!user.writeEntry(group, QStringLiteral("Name"), newName))
            return false;
        e->setName(newName);
        e->nameChanged = true;
        // Only application links are announced by name, and the message identifies them by
        // application id, not by uuid.
        if (e->type == AM_AppObject::TypeAppLnk) {
            QByteArray data;
            QDataStream s(&data, QIODevice::WriteOnly);
            s << e->appId.toString();
            QCopChannel::send(QCString(channelName()), QCString("AppNameChanged(QString)"), data);
        }
    }
    // The two icons are stored as a pair, so a change to either one writes both.
    if (big != e->getBigIcon() || ani != e->aniIcon) {
        user.writeEntry(group, QStringLiteral("BigIcon"), big);
        if (!user.writeEntry(group, QStringLiteral("AniIcon"), ani))
            return false;
        e->bigIcon = big;
        e->aniIcon = ani;
        e->iconChanged = true;
    }
    const bool ok = user.flush();
    if (ok)
        emit folderChanged(e->parentFolder);
    return ok;
}

bool AM_RegistryManager::changeFolder(const QString &uuid, const QString &source, const QString &destination,
                                      int position)
{
    // The last test keeps a folder from being moved into itself.
    if (uuid.isEmpty() || source.isEmpty() || destination.isEmpty() || source == destination || uuid == destination)
        return false;
    AM_AppObject *e = appMap.value(uuid);
    AM_Folder *from = folderOf(source);
    AM_Folder *to = folderOf(destination);
    if (!e || !from || !to)
        return false;

    AM_RegConfig tree(getConfigFileName(UserMenuTree));
    QStringList fromItems = tree.readListEntry(source, QStringLiteral("Items"), QLatin1Char(';'));
    // The stored tree decides, not the loaded folders: the entry must be listed in the source and
    // must not be listed in the destination yet.
    if (!fromItems.contains(uuid))
        return false;
    fromItems.removeOne(uuid);
    QStringList toItems = tree.readListEntry(destination, QStringLiteral("Items"), QLatin1Char(';'));
    if (toItems.contains(uuid))
        return false;
    // With three items in the destination, position 1 puts the entry between the first and the
    // second, while -1, 3 or more puts it at the end.
    if (position < 0 || position >= toItems.size()) {
        const QString text = tree.readEntry(destination, QStringLiteral("Items"), QLatin1String(""));
        tree.writeEntry(destination, QStringLiteral("Items"), text.isEmpty() ? uuid : text + QLatin1Char(';') + uuid);
    } else {
        toItems.insert(position, uuid);
        tree.writeEntry(destination, QStringLiteral("Items"), toItems, QLatin1Char(';'));
    }
    // Both lists are changed in the same object and go out in one flush, so no flush holds just
    // half of the move.
    tree.writeEntry(source, QStringLiteral("Items"), fromItems, QLatin1Char(';'));
    const bool ok = tree.flush();
    if (ok) {
        from->remove(e);
        to->add(e, position);
        e->parentFolder = to;
        emit folderChanged(from);
        emit folderChanged(to);
    }
    return ok;
}

// Entry for callers without a manager of their own: one is built for this call and destroyed on
// return. Null texts are refused before that.
bool AM_RegistryManager_changeFolder(const char *uuid, const char *source, const char *destination, int position)
{
    if (!uuid || !source || !destination)
        return false;
    AM_RegistryManager mgr;
    return mgr.changeFolder(QString::fromLatin1(uuid), QString::fromLatin1(source), QString::fromLatin1(destination),
                            position);
}
