#pragma once
// Entries of the application registry: menu folders, application links, embedded network links
// and shortcuts into other applications. The registry manager creates them from their registry
// groups, completes them and owns them; an entry knows its shown name, icons and paths and how to
// start what it stands for.
#include "am_global.h"
#include "q3ptrlist.h"

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QUuid>

class AM_Folder;
class AM_LauncherInterface;

class AM_AppObject {
public:
    enum Type { TypeNone = 0, TypeFolder = 1, TypeAppLnk = 2, TypeEmbeddedLink = 3, TypeShortcut = 4 };
    enum IconType { BigIcon = 0, SmallIcon = 1, AnimationIcon = 2 };
    // The attribute values the library tells apart.
    enum Attribute {
        AttrNative = 1, AttrPreloadQt = 2, AttrPreloadJava = 3, AttrInstalledQt = 4, AttrInstalledJava = 5,
        AttrShortcut6 = 6, AttrShortcut7 = 7, AttrUserFolder = 8
    };

    AM_AppObject();
    explicit AM_AppObject(Type type);
    virtual ~AM_AppObject();

    virtual void invoke(const AM_LauncherInterface &launcher);
    // Fills the entry from its registry group; true when the entry is usable.
    virtual bool createObject(const QMap<QString, QString> &group);
    virtual bool getAppLockEnabled() const;
    virtual void setAppLockEnabled(bool on);
    virtual int getAppLockValue() const;
    virtual void setAppLockValue(int value);
    virtual void dump();

    void setName(const QString &n) { name = n; }

    // Names, icons and paths.
    QString getName() const;
    QString getDefaultName() const;
    void getIcon(QPixmap &pixmap, IconType type) const;
    void getBigIcon(QPixmap &pixmap) const { getIcon(pixmap, BigIcon); }
    void getSmallIcon(QPixmap &pixmap) const { getIcon(pixmap, SmallIcon); }
    void getAnimationIcon(QPixmap &pixmap) const { getIcon(pixmap, AnimationIcon); }
    QString getBigIcon() const;
    QString getVender() const { return vendor; }
    QString getPath() const;
    unsigned int getSize() const;

    AM_Folder *parentFolder;
    Type type;
    int attribute;
    QString bigIcon;
    QString icon;
    QString aniIcon;
    QString uuid;
    QUuid appId;
    bool fixedPosition;
    bool fixedAllPosition;
    QString directory;
    QString name;
    QString vendor;
    bool visible;
    bool nameChanged;
    bool iconChanged;
    AM_Global::Device device;
    QString firstArg;
    QString args;
    bool nameModified;

protected:
    // "Attribute", the three icons and the two position flags, which every kind reads alike.
    void readIconsAndPlace(const QMap<QString, QString> &group);
    // The base directory of the entry's attribute (the empty text for an attribute without one).
    QString attributeBaseDir() const;

private:
    void init();
};

class AM_AppLnk : public AM_AppObject {
public:
    AM_AppLnk();
    ~AM_AppLnk() override;

    void invoke(const AM_LauncherInterface &launcher) override;
    bool createObject(const QMap<QString, QString> &group) override;
    bool getAppLockEnabled() const override { return lockEnabled; }
    void setAppLockEnabled(bool on) override { lockEnabled = on; }
    int getAppLockValue() const override { return appLockValue; }
    void setAppLockValue(int value) override { appLockValue = value; }
    void dump() override;

    QString getExecFullPath() const;
    // The program of an installed or card application must stay inside its base directory: a
    // relative directory without "..", a bare "Exec" name, and no link leading out of the base.
    bool isExecInsideBase() const;

    static int getUidByString(const QString &s);
    static int getGidByString(const QString &s);

    QString exec;
    bool daemon;
    bool massStorageStatus;
    bool mtpStatus;
    bool lockEnabled;
    int appLockValue;
    int uid;
    int gid;
    QString installedDate;
    int javaId;
    QString mpkgFile;
    QString rotation;
    int shared;
    QString size;
    bool eraseable;
};

class AM_Folder : public AM_AppObject {
public:
    AM_Folder();
    ~AM_Folder() override;

    bool createObject(const QMap<QString, QString> &group) override;
    void dump() override;

    void add(const AM_AppObject *entry, int position);
    void remove(const AM_AppObject *entry);
    void clear();
    bool isEmpty() const;
    void getAppList(Q3PtrList<AM_AppObject> &out) const;
    int getAppPosition(const AM_AppObject *entry) const;

    static void makeNewRecord(QMap<QString, QString> &record);

    Q3PtrList<AM_AppObject> *items;  // the children in menu order; the entries are not owned
};

class AM_EmbeddedLink : public AM_AppObject {
public:
    AM_EmbeddedLink();
    ~AM_EmbeddedLink() override;

    void invoke(const AM_LauncherInterface &launcher) override;
    bool createObject(const QMap<QString, QString> &group) override;
    void dump() override;

    // The hidden portal link of the device-management tree.
    bool getInvisiblNetLinkFromDmt(QString *url, QString *name);

    QString url;
};

class AM_Shortcut : public AM_AppObject {
public:
    AM_Shortcut();
    ~AM_Shortcut() override;

    void invoke(const AM_LauncherInterface &launcher) override;
    bool createObject(const QMap<QString, QString> &group) override;
    int getAppLockValue() const override { return appLockValue; }
    void setAppLockValue(int value) override { appLockValue = value; }

    QString action;
    int appLockValue;
};

class AM_SystemConfig {
public:
    AM_SystemConfig();
    ~AM_SystemConfig();
    int kelvoUid() const { return 2000; }
    int kelvoGid() const { return 233; }
};

class AM_AppFactory {
public:
    AM_AppFactory();
    ~AM_AppFactory();
    // A new entry of the kind, or null for any other value; the caller owns it.
    AM_AppObject *createAppObject(AM_AppObject::Type type);
};

// Reading registry values: base-10 numbers (other text reads as 0) and flags (numbers other than 0).
int AM_regNumber(const QString &text);
bool AM_regFlag(const QString &text);
// The browser, which opens embedded links.
extern const char AM_BROWSER_UUID[];
