// Keeping in step: the registry channel's messages, lock values, and the memory card coming and
// going.
#include "am_registrymanager.h"

#include "am_regconfig.h"
#include "am_registry_internal.h"
#include "qcopchannel.h"

#include <QDataStream>
#include <cstdio>

namespace {
// Reads the values a message carries; values missing at the end read as null texts and -1.
struct Reader {
    explicit Reader(const QByteArray &d) : s(d) {}
    // The stream carries no field names, so the calls must follow the order in which the sender
    // wrote the values. A read that fails leaves the stream's status bad, so a cut-off value and
    // those asked for after it come back as the defaults, not as half-read data.
    QString text()
    {
        QString v;
        if (!s.atEnd())
            s >> v;
        return s.status() == QDataStream::Ok ? v : QString();
    }
    int number()
    {
        qint32 v = -1;
        if (!s.atEnd())
            s >> v;
        return s.status() == QDataStream::Ok ? int(v) : -1;
    }
    QDataStream s;
};
}  // namespace

void AM_RegistryManager::slotChannelMessage(const QCString &msg, const QByteArray &data)
{
    Reader r(data);
    if (msg == "AppLockValueChanged()") {
        emit appLockValueChanged();
    } else if (msg == "InstallApp(int, QString, QString, int)") {
        // The values are read into locals first because C++ does not fix the order in which call
        // arguments are evaluated; reading them inside the emit could mix up the fields.
        const int device = r.number();
        const QString uuid = r.text();
        const QString folder = r.text();
        const int position = r.number();
        emit appInstalled(AM_Global::Device(device), uuid, folder, position);
    } else if (msg == "UninstallApp(QString)") {
        // The message name lists one text, but notifyRemoveAppFromFolder writes two: the entry's
        // uuid, then the folder it left.
        const QString uuid = r.text();
        const QString folder = r.text();
        emit appUnInstalled(uuid, folder);
    } else if (msg == "AddAppToFolder(QString, QString, int)") {
        const QString uuid = r.text();
        const QString folder = r.text();
        const int position = r.number();
        if (!folder.isEmpty())
            emit addAppToFolder(uuid, folder, position);
    }
}

// The list receives the map's own pointers, so it must not be used after an entry is removed from
// appMap and deleted, as slotAppUnInstalled does.
void AM_RegistryManager::getLockEnabledAppList(Q3PtrList<AM_AppObject> &out) const
{
    out.clear();
    for (AM_AppObject *o : appMap)
        if ((o->type == AM_AppObject::TypeAppLnk || o->type == AM_AppObject::TypeShortcut) &&
            (o->attribute == AM_AppObject::AttrNative || o->attribute == AM_AppObject::AttrShortcut7) &&
            o->getAppLockEnabled() && o->visible)
            out.append(o);
}

// Shortcuts are not consulted, only application links. The answer is -1 for a null id and for an
// id that no loaded link has.
int AM_RegistryManager::getAppLockValue(const QUuid &appId) const
{
    if (appId.isNull())
        return -1;
    for (AM_AppObject *o : appMap)
        if (o->type == AM_AppObject::TypeAppLnk && o->appId == appId)
            return o->getAppLockValue();
    return -1;
}

bool AM_RegistryManager::setAppLockValue(const QUuid &appId, int value)
{
    if (appId.isNull())
        return false;
    AM_RegConfig lock(getConfigFileName(AppLockConfig));
    // The file is flushed before the loaded entries change, so a failed write leaves their values
    // as they were.
    if (!lock.writeEntry(QStringLiteral("AppLockValue"), appId.toString(), value) || !lock.flush())
        return false;
    for (AM_AppObject *o : qAsConst(appMap))
        if (o->type != AM_AppObject::TypeFolder && o->appId == appId)
            o->setAppLockValue(value);
    // The message carries neither id nor value; it just announces that the stored values have
    // changed.
    QCopChannel::send(QCString(channelName()), QCString("AppLockValueChanged()"));
    return true;
}

void AM_RegistryManager::slotReloadAppLockValue()
{
    const QString path = getConfigFileName(AppLockConfig);
    if (AM_Reg::fileUnreadable(path)) {
        // An unreadable lock file locks, it does not unlock.
        for (AM_AppObject *o : qAsConst(appMap))
            if (o->type == AM_AppObject::TypeAppLnk || o->type == AM_AppObject::TypeShortcut)
                o->setAppLockValue(AM_Reg::LOCK_VALUE_UNREADABLE);
        return;
    }
    AM_RegConfig lock(path);
    const QMap<QString, QString> values = lock.getGroupEntriesKeyList(QStringLiteral("AppLockValue"));
    if (values.isEmpty())
        return;
    // An entry whose id is not in the file keeps the value it has, just as an empty group above
    // leaves the loaded values alone.
    for (AM_AppObject *o : qAsConst(appMap)) {
        if (o->type != AM_AppObject::TypeAppLnk && o->type != AM_AppObject::TypeShortcut)
            continue;
        const QString key = o->appId.toString();
        if (values.contains(key))
            o->setAppLockValue(AM_regNumber(values.value(key)));
    }
}

void AM_RegistryManager::slotHotPlugForceUpdate(const QCString &msg, const QByteArray &data)
{
    if (msg != "MmcsdShmUpdate(int)")
        return;
    Reader r(data);
    const int state = r.number();
    // Codes outside the two groups do nothing. That includes the -1 that number() gives for a
    // message without data.
    if (state == 1 || state == 4 || state == 8) {
        std::printf("%s,%s,%d\n", __FILE__, __func__, __LINE__);
        std::fflush(stdout);
        handleCardPlugIn(CardRegistry);
    } else if (state == 2 || state == 3 || state == 6) {
        std::printf("%s,%s,%d\n", __FILE__, __func__, __LINE__);
        std::fflush(stdout);
        handleCardPlugOut();
    }
}

// Walks the card registry and puts its applications back in the menu, undoing handleCardPlugOut.
// An entry not yet loaded is built from its group; one that is loaded but out of the menu is
// reused; one already visible in a folder is skipped, so a repeated plug-in message does not place
// it twice.
void AM_RegistryManager::handleCardPlugIn(RegFileType file)
{
    if (file != CardRegistry)
        return;
    AM_RegConfig card(getConfigFileName(CardRegistry));
    AM_RegConfig lock(getConfigFileName(AppLockConfig));
    AM_RegConfig user(getConfigFileName(UserConfig));
    AM_RegConfig plug(getConfigFileName(PlugCardRegistry));
    const QMap<QString, QString> lockValues = lock.getGroupEntriesKeyList(QStringLiteral("AppLockValue"));
    const bool lockUnreadable = AM_Reg::fileUnreadable(lock.path());
    QStringList userGroups, groups;
    user.getGroupsKeyList(userGroups);
    card.getGroupsKeyList(groups);
    const QString gamesUuid = QString::fromLatin1(AM_Reg::GAMES_FOLDER);

    for (const QString &g : qAsConst(groups)) {
        if (!card.groupExists(g))
            break;
        AM_AppObject *e = appMap.value(g);
        if (!e) {
            e = newEntryFromGroup(card.getGroupEntriesKeyList(g));
            if (!e)
                continue;
            checkAndUpdateCardApp(*e);
            e->uuid = g;
            e->device = AM_Global::DEVICE_CARD;
            applyStoredSettings(e, lockValues, lockUnreadable, user, userGroups);
            // Until insertEntry the new entry belongs to this loop, so a refused one has to be
            // deleted here.
            if (!admitInstalledEntry(e, CardRegistry)) {
                delete e;
                continue;
            }
            insertEntry(g, e);
        } else if (e->visible && e->parentFolder) {
            continue;  // in the menu already
        }

        // The place comes from what handleCardPlugOut stored. An application recorded at position
        // 2 of a folder goes back to position 2 there; one with no record, or whose folder is
        // gone, goes to the end of the games folder.
        QString folderText = plug.readEntry(g, QStringLiteral("Folder"));
        int position = AM_regNumber(plug.readEntry(g, QStringLiteral("Pos")));
        AM_Folder *folder = folderOf(folderText);
        if (!folder) {
            folderText = gamesUuid;
            position = -1;
        }
        // This must come after insertEntry, because addAppToMainMenu looks the uuid up in appMap,
        // and before parentFolder is set below, because it refuses an entry that already has a
        // folder.
        const bool placed = addAppToMainMenu(g, folderText, position);
        if (!folder)
            folder = folderOf(gamesUuid);
        if (!folder)
            continue;
        folder->add(e, position);
        e->visible = true;
        e->parentFolder = folder;
        if (AM_Folder *all = folderOf(QString::fromLatin1(AM_Reg::ALL_FOLDER))) {
            all->add(e, -1);
            emit folderChanged(all);
        }
        // A false result, for example when the tree file already lists the entry, does not stop
        // the loaded folder from being filled; it only holds back this signal.
        if (placed)
            emit folderChanged(folder);
    }
}

// Takes the card's applications out of the menu but keeps their install records, and notes each
// folder and position in PlugCardRegistry for handleCardPlugIn.
void AM_RegistryManager::handleCardPlugOut()
{
    AM_RegConfig plug(getConfigFileName(PlugCardRegistry));
    bool written = false;
    const QList<AM_AppObject *> entries = appMap.values();
    for (AM_AppObject *o : entries) {
        if (o->type != AM_AppObject::TypeAppLnk || o->device != AM_Global::DEVICE_CARD || !o->parentFolder)
            continue;
        // Folder, position and uuid are copied before the removal, since that announces the entry
        // as gone and slotAppUnInstalled deletes it. The entry is not touched after that call.
        const QString parent = o->parentFolder->uuid;
        const int position = o->parentFolder->getAppPosition(o);
        const QString uuid = o->uuid;
        removeAppFromMainMenu(uuid, false);
        plug.writeEntry(uuid, QStringLiteral("Folder"), parent);
        plug.writeEntry(uuid, QStringLiteral("Pos"), position);
        written = true;
    }
    // One flush covers the whole loop, and the file is left alone when no card application was in
    // a folder.
    if (written)
        plug.flush();
}
