// Making the registry manager: loading the registry files into entries and the menu tree.
#include "am_registrymanager.h"

#include "am_dmt.h"
#include "am_regconfig.h"
#include "am_registry_internal.h"
#include "qcopchannel.h"
#include "setup_utility.h"
#include "zapplication.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

// Builds a map from uuid text to entry object, then links those entries into menu folders. The
// constructor opens the message channels and calls initRegistry, which empties the map and has
// loadMenuTree fill it. The registry files are read before the menu tree, because a folder can
// take in only entries already in the map. For each group, createObject makes an entry, applies
// the stored settings, checks it and hands it to insertEntry. The map owns the entries, while
// folders and parentFolder hold plain pointers that must be cleared before an entry is deleted.
const char AM_Reg::ROOT_FOLDER[] = "2a58c0d6-05c6-45aa-8938-63059d41a4e9";
const char AM_Reg::ALL_FOLDER[] = "cb839c8f-72c3-42ac-bf17-b01080cb5705";
const char AM_Reg::GAMES_FOLDER[] = "67dc1191-2928-4938-abce-1a73cb5ce490";

// Strips one outer pair, and only when both braces are there: "{ab}" has size 4, so mid(1, 2)
// gives "ab", while "{ab" comes back unchanged.
QString AM_Reg::uuidText(const QString &bracesText)
{
    QString t = bracesText;
    if (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')))
        t = t.mid(1, t.size() - 2);
    return t;
}

// A missing file counts as readable here, so createObject can tell "no lock values stored" from
// "lock values exist but cannot be read".
bool AM_Reg::fileUnreadable(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    QFile f(path);
    return !f.open(QIODevice::ReadOnly);
}

namespace {
const char kImApp[] = "949dc9d2-8ca6-44d9-9f21-67fac1177a22";

struct SystemFolderRow {
    const char *uuid;
    const char *id;  // null: no built-in name
    const char *text;
    const char *flexId;
    const char *flexText;
};
// The first eight rows stand in the order of the SystemFolder enum, because getSystemFolderUid
// uses the enum value as an index. The last two rows are reached only by uuid, through
// getSystemFolderName.
const SystemFolderRow kSystemFolders[] = {
    {AM_Reg::ROOT_FOLDER, nullptr, nullptr, nullptr, nullptr},
    {"e8c83dac-db4e-4fb5-98a6-61de1998b277", "TXT_RID_CBUTTON_OFFICE", "Office", nullptr, nullptr},
    {"b18dbbd2-503a-4442-9308-5575ee38c210", "TXT_RID_CBUTTON_MULTIMEDIA", "Multimedia", nullptr, nullptr},
    {AM_Reg::GAMES_FOLDER, "TXT_RID_CBUTTON_GAMES", "Games", "TXT_RID_CBUTTON_APPLICATION", "Application"},
    {"c34463b7-800f-483b-8e01-5ea39730d7d5", nullptr, nullptr, nullptr, nullptr},
    {"fe948c2a-b7a6-4dac-a1d1-915b3ba57168", nullptr, nullptr, nullptr, nullptr},
    {"51f2cb88-3040-4f00-b66c-c4bb974e4d18", "TXT_RID_CBUTTON_EXTRA", "Extra", nullptr, nullptr},
    {AM_Reg::ALL_FOLDER, "TXT_RID_CBUTTON_ALL", "All", nullptr, nullptr},
    {"48973844-3955-4323-b5a0-f69435a1dba0", "TXT_RID_CBUTTON_USER1", "User1", nullptr, nullptr},
    {"3bb7f1b5-12bb-4b79-985b-96436e094256", "TXT_RID_CBUTTON_USER2", "User2", "TXT_RID_CBUTTON_QRTN", "QRTN"},
};
}  // namespace

AM_RegistryManager::AM_RegistryManager(QObject *parent, const char *name)
    : QObject(parent), factory(new AM_AppFactory), channel(nullptr)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // Qt needs these types registered by name before queued signals can carry them as arguments.
    qRegisterMetaType<AM_Global::Device>("AM_Global::Device");
    qRegisterMetaType<const AM_Folder *>("const AM_Folder*");
    // Every manager listens, so that managers made while another process listens stay in step too.
    channel = new QCopChannel(QCString(channelName()));
    connect(channel, &QCopChannel::received, this, &AM_RegistryManager::slotChannelMessage);
    // The cast also gives null when no application object exists; the manager then opens the
    // system channel itself.
    if (auto *app = qobject_cast<ZApplication *>(QCoreApplication::instance())) {
        connect(app, &ZApplication::systemMessage, this, &AM_RegistryManager::slotHotPlugForceUpdate);
    } else {
        systemChannel = new QCopChannel(ZApplication::systemChannelName());
        connect(systemChannel, &QCopChannel::received, this, &AM_RegistryManager::slotHotPlugForceUpdate);
    }
    initRegistry();
}

AM_RegistryManager::~AM_RegistryManager()
{
    clearAppMap();
    delete factory;
    delete channel;
    delete systemChannel;
}

// Can be called again to reload. Entry pointers fetched before the call are dangling afterwards.
bool AM_RegistryManager::initRegistry()
{
    clearAppMap();
    loadMenuTree();
    return true;
}

// The member is emptied before the entries are deleted, so nothing that looks at appMap meanwhile
// can find a half-deleted entry.
void AM_RegistryManager::clearAppMap()
{
    const QMap<QString, AM_AppObject *> old = appMap;
    appMap.clear();
    qDeleteAll(old);
}

// Takes ownership of the entry. A uuid already in the map gets the new entry, so a group in a
// later file replaces the same group from an earlier one.
void AM_RegistryManager::insertEntry(const QString &uuid, AM_AppObject *entry)
{
    AM_AppObject *old = appMap.value(uuid);
    // Inserting the same object again must not delete it, hence the pointer comparison.
    if (old && old != entry) {
        // Nothing may keep pointing at the entry being replaced.
        for (AM_AppObject *o : qAsConst(appMap)) {
            if (o->type == AM_AppObject::TypeFolder)
                static_cast<AM_Folder *>(o)->remove(old);
            if (o->parentFolder == old)
                o->parentFolder = nullptr;
        }
        delete old;
    }
    appMap.insert(uuid, entry);
}

// The root folder is put in before any file is read. The tree file is applied last, since each
// uuid in it is looked up among the loaded entries.
bool AM_RegistryManager::loadMenuTree()
{
    initRegistryFiles();
    AM_AppObject *root = factory->createAppObject(AM_AppObject::TypeFolder);
    if (!root)
        return false;
    root->uuid = QString::fromLatin1(AM_Reg::ROOT_FOLDER);
    root->setName(QStringLiteral("AM_ROOT_FOLDER"));
    insertEntry(root->uuid, root);

    loadRegistry();

    // The folder with this uuid comes from a registry file, so the lookup works only after
    // loadRegistry. It is null if no file defines it.
    AM_Folder *all = folderOf(QString::fromLatin1(AM_Reg::ALL_FOLDER));
    AM_RegConfig tree(getConfigFileName(UserMenuTree));
    QStringList groups;
    tree.getGroupsKeyList(groups);
    for (const QString &g : qAsConst(groups)) {
        AM_Folder *folder = folderOf(g);
        if (!folder)
            continue;
        // Empty parts are dropped, so "a;b;" gives two items and a missing key gives none.
        const QStringList items =
            tree.readEntry(g, QStringLiteral("Items"), QLatin1String("")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &u : items) {
            AM_AppObject *e = appMap.value(u);
            if (!e)
                continue;
            folder->add(e, -1);
            e->visible = true;
            // An entry may be listed both in the ALL_FOLDER group and in a folder of its own. Its
            // parent is the latter, whichever group comes first. With several such folders, the
            // last one read wins.
            if (folder != all)
                e->parentFolder = folder;
        }
    }
    handleCardPlugIn(CardRegistry);
    return true;
}

bool AM_RegistryManager::loadRegistry()
{
    AM_RegConfig user(getConfigFileName(UserConfig));
    AM_RegConfig lock(getConfigFileName(AppLockConfig));
    // The order sets precedence: an entry from a later file replaces one with the same uuid from
    // an earlier file.
    for (RegFileType f : {SysRegistry, UserRegistry, CardRegistry, InstalledDB})
        createObject(f, user, lock);
    // Must follow the loop, because reading the system file's AutoRun group assigns the whole list
    // and would drop an uuid appended earlier.
    if (getAppAutoStartStatusFromDmt(QStringLiteral("./DevDetail/Ext/Conf/IM")))
        autoRunList.append(QString::fromLatin1(kImApp));
    return true;
}

void AM_RegistryManager::createObject(RegFileType file, ZConfig &user, ZConfig &lock)
{
    AM_RegConfig reader(getConfigFileName(file));
    QStringList groups;
    reader.getGroupsKeyList(groups);
    QStringList userGroups;
    user.getGroupsKeyList(userGroups);
    const QMap<QString, QString> lockValues = lock.getGroupEntriesKeyList(QStringLiteral("AppLockValue"));
    const bool lockUnreadable = AM_Reg::fileUnreadable(lock.path());
    const AM_Global::Device device = file == CardRegistry ? AM_Global::DEVICE_CARD
                                     : (file == SysRegistry || file == UserRegistry || file == InstalledDB)
                                         ? AM_Global::DEVICE_PHONE
                                         : AM_Global::Device(-1);

    for (const QString &g : qAsConst(groups)) {
        if (!reader.groupExists(g))
            break;
        const QMap<QString, QString> map = reader.getGroupEntriesKeyList(g);
        // In the system file this group is a list of uuids and not an entry. The user's own list
        // is merged in without duplicates: "a;b" and "b;c" give a, b, c.
        if (file == SysRegistry && g == QLatin1String("AutoRun")) {
            autoRunList = map.value(QStringLiteral("Apps")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            const QStringList mine = user.readEntry(QStringLiteral("AutoRun"), QStringLiteral("Apps"))
                                         .split(QLatin1Char(';'), Qt::SkipEmptyParts);
            for (const QString &u : mine)
                if (!autoRunList.contains(u))
                    autoRunList.append(u);
            continue;
        }
        AM_AppObject *e = newEntryFromGroup(map);
        if (!e)
            continue;
        if (file == CardRegistry)
            checkAndUpdateCardApp(*e);
        // The uuid, and for folders the appId, must be set before applyStoredSettings, which finds
        // the user's group by the one and the lock value by the other.
        e->uuid = g;
        if (e->type == AM_AppObject::TypeFolder)
            e->appId = QUuid(QLatin1Char('{') + g + QLatin1Char('}'));
        e->device = device;
        applyStoredSettings(e, lockValues, lockUnreadable, user, userGroups);
        // A refused entry has not reached the map yet, so it is deleted here, and an entry loaded
        // earlier under the same uuid stays.
        if (!admitInstalledEntry(e, file)) {
            delete e;
            continue;
        }
        insertEntry(g, e);
    }
}

// The caller owns the result. An entry that cannot fill itself from the group is deleted here, so
// a half-filled one never gets out.
AM_AppObject *AM_RegistryManager::newEntryFromGroup(const QMap<QString, QString> &map)
{
    // A registry file's number is checked before it becomes a Type: a value outside the enumeration
    // is no type at all.
    const int type = AM_regNumber(map.value(QStringLiteral("Type")));
    if (type < AM_AppObject::TypeFolder || type > AM_AppObject::TypeShortcut)
        return nullptr;
    AM_AppObject *e = factory->createAppObject(AM_AppObject::Type(type));
    if (e && !e->createObject(map)) {
        delete e;
        return nullptr;
    }
    return e;
}

void AM_RegistryManager::applyStoredSettings(AM_AppObject *e, const QMap<QString, QString> &lockValues,
                                             bool lockUnreadable, ZConfig &user, const QStringList &userGroups)
{
    // The text form of a QUuid has braces, so the keys in the lock file are matched in that form,
    // unlike the group names.
    const QString lockKey = e->appId.toString();
    // An unreadable lock file marks every entry with the special value instead of leaving it
    // looking unlocked.
    if (lockUnreadable)
        e->setAppLockValue(AM_Reg::LOCK_VALUE_UNREADABLE);
    else if (lockValues.contains(lockKey))
        e->setAppLockValue(AM_regNumber(lockValues.value(lockKey)));
    if (!userGroups.contains(e->uuid))
        return;
    // The reader has decoded the file's UTF-8 text already.
    const QString n = user.readEntry(e->uuid, QStringLiteral("Name"));
    if (!n.isEmpty()) {
        e->setName(n);
        e->nameChanged = true;
    }
    const QString big = user.readEntry(e->uuid, QStringLiteral("BigIcon"));
    const QString ani = user.readEntry(e->uuid, QStringLiteral("AniIcon"));
    // The icons are replaced only as a pair; with just one of them stored, the entry keeps both of
    // its own.
    if (!big.isEmpty() && !ani.isEmpty()) {
        e->bigIcon = big;
        e->aniIcon = ani;
        e->iconChanged = true;
    }
}

// Changes the entry as well as judging it: for program links outside the system file, the uid and
// gid read from the group are overwritten.
bool AM_RegistryManager::admitInstalledEntry(AM_AppObject *e, RegFileType file) const
{
    if (file == SysRegistry || e->type != AM_AppObject::TypeAppLnk)
        return true;
    auto *lnk = static_cast<AM_AppLnk *>(e);
    // Only the read-only factory registry may name the account a program runs as.
    lnk->uid = AM_SystemConfig().kelvoUid();
    lnk->gid = AM_SystemConfig().kelvoGid();
    // Entries of the install files run what lies in their install folder, nothing else.
    if (file == InstalledDB || file == CardRegistry)
        return lnk->isExecInsideBase();
    return true;
}

bool AM_RegistryManager::getAppAutoStartStatusFromDmt(const QString &nodePath) const
{
    return AM_Dmt_getAutoStart(nodePath);
}

// A card program keeps its attribute only if it is one of the two Java kinds; every other value
// becomes AttrInstalledQt. Entries that are not program links are left alone.
void AM_RegistryManager::checkAndUpdateCardApp(AM_AppObject &e)
{
    if (e.type == AM_AppObject::TypeAppLnk && e.attribute != AM_AppObject::AttrPreloadJava &&
        e.attribute != AM_AppObject::AttrInstalledJava)
        e.attribute = AM_AppObject::AttrInstalledQt;
}

// The name stays null for an unknown uuid and for rows without a built-in name, such as the root
// folder.
void AM_RegistryManager::getSystemFolderName(const QString &uuid, QString &name)
{
    name = QString();
    for (const SystemFolderRow &r : kSystemFolders) {
        if (uuid != QLatin1String(r.uuid))
            continue;
        if (!r.id)
            return;
        // Only rows with a second name query the flex bit. With bit 174 set, the "Games" row
        // yields its "Application" text instead.
        bool flex = false;
        if (r.flexId) {
            SETUP_Utility u;
            u.getFlexBit(174, flex);
        }
        name = flex ? QObject::tr(r.flexId, r.flexText) : QObject::tr(r.id, r.text);
        return;
    }
}

void AM_RegistryManager::getSystemFolderUid(SystemFolder folder, QString &uuid)
{
    // Values outside 1 to 7 fall back to row 0, the root folder, so 8 does not reach the "User1"
    // row.
    const int i = int(folder) >= 1 && int(folder) <= 7 ? int(folder) : 0;
    uuid = QString::fromLatin1(kSystemFolders[i].uuid);
}

// Null for an unknown uuid and for an entry of another type; the type check is what makes the cast
// valid.
AM_Folder *AM_RegistryManager::folderOf(const QString &uuid) const
{
    AM_AppObject *e = appMap.value(uuid);
    return e && e->type == AM_AppObject::TypeFolder ? static_cast<AM_Folder *>(e) : nullptr;
}
