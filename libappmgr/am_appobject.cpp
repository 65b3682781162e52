#include "am_appobject.h"

#include "am_dmt.h"
#include "am_launcherinterface.h"
#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const char AM_BROWSER_UUID[] = "{95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40}";

int AM_regNumber(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

bool AM_regFlag(const QString &text)
{
    return AM_regNumber(text) != 0;
}

namespace {
QString value(const QMap<QString, QString> &g, const char *key)
{
    return g.value(QString::fromLatin1(key));  // an absent key reads as the null text
}
}  // namespace

// ---- AM_AppObject

AM_AppObject::AM_AppObject() : type(TypeNone)
{
    init();
}

AM_AppObject::AM_AppObject(Type t) : type(t)
{
    init();
}

void AM_AppObject::init()
{
    parentFolder = nullptr;
    attribute = 0;
    fixedPosition = false;
    fixedAllPosition = false;
    visible = false;
    nameChanged = false;
    iconChanged = false;
    device = AM_Global::DEVICE_PHONE;
    nameModified = false;
}

AM_AppObject::~AM_AppObject() = default;

void AM_AppObject::invoke(const AM_LauncherInterface &) {}
bool AM_AppObject::createObject(const QMap<QString, QString> &) { return true; }
bool AM_AppObject::getAppLockEnabled() const { return false; }
void AM_AppObject::setAppLockEnabled(bool) {}
int AM_AppObject::getAppLockValue() const { return 0; }
void AM_AppObject::setAppLockValue(int) {}
void AM_AppObject::dump() {}

void AM_AppObject::readIconsAndPlace(const QMap<QString, QString> &g)
{
    attribute = AM_regNumber(value(g, "Attribute"));
    bigIcon = value(g, "BigIcon");
    icon = value(g, "Icon");
    aniIcon = value(g, "AniIcon");
    fixedPosition = AM_regFlag(value(g, "FixedPosition"));
    fixedAllPosition = AM_regFlag(value(g, "FixedAllPosition"));
}

// ---- AM_AppLnk

AM_AppLnk::AM_AppLnk()
    : AM_AppObject(TypeAppLnk), daemon(false), massStorageStatus(false), mtpStatus(false), lockEnabled(false),
      appLockValue(0), uid(-1), gid(-1), javaId(-1), shared(0), eraseable(true)
{
}

AM_AppLnk::~AM_AppLnk() = default;
void AM_AppLnk::dump() {}

bool AM_AppLnk::createObject(const QMap<QString, QString> &g)
{
    if (g.isEmpty() || !g.contains(QStringLiteral("Exec")))
        return false;
    attribute = AM_regNumber(value(g, "Attribute"));
    daemon = AM_regFlag(value(g, "Daemon"));
    massStorageStatus = AM_regFlag(value(g, "MassStorageStatus"));
    mtpStatus = AM_regFlag(value(g, "MTPStatus"));
    bigIcon = value(g, "BigIcon");
    icon = value(g, "Icon");
    aniIcon = value(g, "AniIcon");
    appId = QUuid(value(g, "AppID"));
    lockEnabled = AM_regFlag(value(g, "LockEnabled"));
    fixedPosition = AM_regFlag(value(g, "FixedPosition"));
    fixedAllPosition = AM_regFlag(value(g, "FixedAllPosition"));
    directory = value(g, "Directory").trimmed();
    exec = value(g, "Exec").trimmed();

    const QStringList parts = value(g, "Args").trimmed().split(QLatin1Char(';'), Qt::KeepEmptyParts);
    firstArg = parts.first();
    args = parts.last();

    uid = getUidByString(value(g, "UserID"));
    gid = getGidByString(value(g, "GroupID"));
    visible = AM_regFlag(value(g, "Visible"));
    eraseable = AM_regFlag(value(g, "Eraseable"));
    name = value(g, "Name");

    if (AM_regNumber(value(g, "JavaId")) != 0) {
        installedDate = value(g, "InstalledDate");
        javaId = AM_regNumber(value(g, "JavaId"));
        mpkgFile = value(g, "MpkgFile");
        rotation = value(g, "Rotation");
        shared = AM_regNumber(value(g, "Shared"));
        size = value(g, "Size");
    }
    const QString v = value(g, "vender");
    vendor = v.isNull() ? QStringLiteral("Dantrell") : v;
    return true;
}

int AM_AppLnk::getUidByString(const QString &s)
{
    const QString l = s.toLower();
    if (l == QLatin1String("root"))
        return 0;
    return AM_SystemConfig().kelvoUid();
}

int AM_AppLnk::getGidByString(const QString &s)
{
    const QString l = s.toLower();
    if (l == QLatin1String("root"))
        return 0;
    return AM_SystemConfig().kelvoGid();
}

void AM_AppLnk::invoke(const AM_LauncherInterface &launcher)
{
    AM_ActionData a;
    a.setOpenWithSystemApp();
    a.setAction(QStringLiteral("launch"));
    a.setObject(uuid);
    a.setValue(QStringLiteral("path"), getExecFullPath());
    a.setValue(QStringLiteral("args"), args);
    a.setValue(QStringLiteral("uid"), uid);
    a.setValue(QStringLiteral("gid"), gid);
    launcher.doAction(a);
}

// ---- AM_Folder

AM_Folder::AM_Folder() : AM_AppObject(TypeFolder), items(new Q3PtrList<AM_AppObject>)
{
    visible = true;
}

AM_Folder::~AM_Folder()
{
    items->clear();
    delete items;
}

void AM_Folder::dump() {}

bool AM_Folder::createObject(const QMap<QString, QString> &g)
{
    readIconsAndPlace(g);
    name = value(g, "Name");
    return true;
}

void AM_Folder::add(const AM_AppObject *entry, int position)
{
    if (!entry || items->containsRef(entry))
        return;
    if (position > 0 && position < int(items->count()))
        items->insert(unsigned(position), entry);
    else
        items->append(entry);
}

void AM_Folder::remove(const AM_AppObject *entry)
{
    if (entry)
        items->removeRef(entry);
}

void AM_Folder::clear()
{
    items->clear();
}

bool AM_Folder::isEmpty() const
{
    return items->isEmpty();
}

void AM_Folder::getAppList(Q3PtrList<AM_AppObject> &out) const
{
    out.clear();
    for (AM_AppObject *o : *items)
        out.append(o);
}

int AM_Folder::getAppPosition(const AM_AppObject *entry) const
{
    return items->findRef(entry);
}

void AM_Folder::makeNewRecord(QMap<QString, QString> &r)
{
    r.clear();
    const QString empty = QLatin1String("");
    r.insert(QStringLiteral("Type"), QStringLiteral("1"));
    r.insert(QStringLiteral("Attribute"), QStringLiteral("8"));
    r.insert(QStringLiteral("BigIcon"), empty);
    r.insert(QStringLiteral("Icon"), empty);
    r.insert(QStringLiteral("AniIcon"), empty);
    r.insert(QStringLiteral("FixedPosition"), QStringLiteral("0"));
    r.insert(QStringLiteral("FixedAllPosition"), QStringLiteral("0"));
    r.insert(QStringLiteral("Name"), empty);
}

// ---- AM_EmbeddedLink

AM_EmbeddedLink::AM_EmbeddedLink() : AM_AppObject(TypeEmbeddedLink) {}
AM_EmbeddedLink::~AM_EmbeddedLink() = default;
void AM_EmbeddedLink::dump() {}

bool AM_EmbeddedLink::createObject(const QMap<QString, QString> &g)
{
    readIconsAndPlace(g);
    appId = QUuid(value(g, "AppID"));
    directory = value(g, "Directory");
    QString dmtUrl, dmtName;
    if (getInvisiblNetLinkFromDmt(&dmtUrl, &dmtName)) {
        url = dmtUrl;
        name = dmtName;
    } else {
        url = value(g, "Url");
        name = value(g, "Name");
    }
    return true;
}

bool AM_EmbeddedLink::getInvisiblNetLinkFromDmt(QString *u, QString *n)
{
    return AM_Dmt_getPortalLink(u, n);
}

void AM_EmbeddedLink::invoke(const AM_LauncherInterface &)
{
    QFile::remove(Plat_fixedPath("/tmp/.javacheckupdate.dat"));
    AM_LauncherInterface::autoOpenWithAnotherApp(QUuid(QString::fromLatin1(AM_BROWSER_UUID)), url, true);
}

// ---- AM_Shortcut

AM_Shortcut::AM_Shortcut() : AM_AppObject(TypeShortcut), appLockValue(0) {}
AM_Shortcut::~AM_Shortcut() = default;

bool AM_Shortcut::createObject(const QMap<QString, QString> &g)
{
    readIconsAndPlace(g);
    appId = QUuid(value(g, "AppID"));
    action = value(g, "Action");
    name = value(g, "Name");
    return true;
}

void AM_Shortcut::invoke(const AM_LauncherInterface &)
{
    AM_ActionData a;
    a.setOpenWithSystemApp();
    a.setEncodedString(action.toUtf8());
    a.setOpenApp(appId);
    a.invoke();
}

// ---- small classes

AM_SystemConfig::AM_SystemConfig() = default;
AM_SystemConfig::~AM_SystemConfig() = default;

AM_AppFactory::AM_AppFactory() = default;
AM_AppFactory::~AM_AppFactory() = default;

AM_AppObject *AM_AppFactory::createAppObject(AM_AppObject::Type type)
{
    switch (type) {
    case AM_AppObject::TypeFolder:
        return new AM_Folder;
    case AM_AppObject::TypeAppLnk:
        return new AM_AppLnk;
    case AM_AppObject::TypeEmbeddedLink:
        return new AM_EmbeddedLink;
    case AM_AppObject::TypeShortcut:
        return new AM_Shortcut;
    default:
        return nullptr;
    }
}
