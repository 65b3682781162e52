#pragma once
// AM_RegistryManager: the application registry of the main menu. It reads the registry files when
// it is made (system, user, installed and memory-card entries merged into one map by uuid, and the
// folder tree of the menu), owns every entry, changes the files and then its entries, and keeps in
// step with the managers of other processes over the QCop channel "AM/RegistryiMgr/Channel".
#include "am_appobject.h"
#include "am_global.h"
#include "q3ptrlist.h"
#include "qcstring.h"

#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <QUuid>

class QCopChannel;
class ZConfig;

class AM_RegistryManager : public QObject {
    Q_OBJECT
public:
    enum RegFileType {
        SysMenuTree = 0, SysRegistry, UserMenuTree, UserRegistry, CardRegistry, UserConfig, AppLockConfig,
        InstalledDB, SysMime, UserMime, PlugCardDB, PlugCardRegistry
    };
    enum SystemFolder {
        RootFolder = 0, OfficeFolder, MultimediaFolder, GamesFolder, SettingsFolder, DialingServicesFolder,
        ExtraFolder, AllFolder
    };

    // The install record handed over by the installer.
    struct AM_AppRecord {
        QString type;
        QString attribute;
        bool daemon = false;
        bool massStorageStatus = false;
        QString bigIcon;
        QString icon;
        QString aniIcon;
        QUuid appId;
        bool lockEnabled = false;
        bool fixedPosition = false;
        bool fixedAllPosition = false;
        QString directory;
        QString exec;
        QString args;
        QString userId;
        QString groupId;
        bool visible = false;
        bool eraseable = false;
        QString name;
    };

    // One application that can open a file type.
    struct OpenWithApp {
        QUuid appId;
        QString name;
        QPixmap icon;
        bool isDefault = false;
    };

    explicit AM_RegistryManager(QObject *parent = nullptr, const char *name = nullptr);
    ~AM_RegistryManager() override;

    // ---- files
    static QString getConfigFileName(RegFileType file);
    static bool initRegistryFiles();
    static bool createConfigFile(RegFileType file);
    static bool copyTextFile(const QString &source, const QString &destination);
    static bool changeFileAttr(const QString &path);

    // ---- loading
    bool initRegistry();
    void clearAppMap();
    bool loadMenuTree();
    bool loadRegistry();
    void createObject(RegFileType file, ZConfig &userConfig, ZConfig &lockConfig);
    bool getAppAutoStartStatusFromDmt(const QString &nodePath) const;
    void checkAndUpdateCardApp(AM_AppObject &entry);
    static void getSystemFolderName(const QString &uuid, QString &name);
    static void getSystemFolderUid(SystemFolder folder, QString &uuid);

    // ---- editing
    bool createFolder(const QString &parent, const QString &name, const QString &bigIcon, const QString &aniIcon);
    bool deleteFolder(const QString &uuid);
    bool changeOrder(const QString &folder, const QList<QString> &order);
    bool modifyApp(const QString &uuid, const QString &name, const QString &bigIcon, const QString &aniIcon);
    bool changeFolder(const QString &uuid, const QString &source, const QString &destination, int position);
    // A new random uuid; this manager's createNewUuidText also avoids every uuid in use.
    static QUuid createUuid();

    // ---- install, uninstall, autorun
    bool addAppToRegistry(const AM_AppRecord &record, QString &newUuid, const QString &folder,
                          AM_Global::Device device, int position);
    bool addAppToMainMenu(const QString &uuid, const QString &folder, int position);
    bool removeAppFromMainMenu(const QString &uuid, bool uninstall);
    void getAutoRunApps(Q3PtrList<AM_AppLnk> &out) const;
    bool addAppToAutoRun(const QString &uuid);
    bool addAppToAutoRun(const QUuid &appId);
    bool removeAppFromAutoRun(const QString &uuid);
    bool removeAppFromAutoRun(const QUuid &appId);
    void getInstalledAppList(Q3PtrList<AM_AppLnk> &out, bool all) const;
    virtual void notifyAddAppToFolder(const QString &uuid, const QString &folder, int position);
    virtual void notifyRemoveAppFromFolder(const QString &uuid, const QString &folder);

    // ---- lock values and the memory card
    void getLockEnabledAppList(Q3PtrList<AM_AppObject> &out) const;
    int getAppLockValue(const QUuid &appId) const;
    bool setAppLockValue(const QUuid &appId, int value);
    void handleCardPlugIn(RegFileType file);
    void handleCardPlugOut();

    // ---- queries
    AM_AppObject *getAppObject(const QString &uuid) const;
    AM_Folder *getRootFolder() const;
    AM_AppLnk *getAppObjById(const QUuid &appId) const;
    AM_AppLnk *getJavaObj(const int &javaId) const;
    void getAllAppList(Q3PtrList<AM_AppObject> &out) const;
    void getAppParentFolderUid(const QString &uuid, QString &out);
    bool getAppNameByFullPath(const QString &path, QString &name) const;
    void getOpenWithApps(const QString &extension, QList<OpenWithApp> &out) const;

    // Every loaded entry by uuid text.
    const QMap<QString, AM_AppObject *> &entries() const { return appMap; }
    QStringList autoRunUuids() const { return autoRunList; }

    static const char *channelName() { return "AM/RegistryiMgr/Channel"; }

signals:
    void folderChanged(const AM_Folder *folder);
    void appLockValueChanged();
    void appInstalled(AM_Global::Device device, const QString &uuid, const QString &folder, int position);
    void appUnInstalled(const QString &uuid, const QString &folder);
    void addAppToFolder(const QString &uuid, const QString &folder, int position);

public slots:
    void slotReloadAppLockValue();
    void slotAppInstalled(AM_Global::Device device, const QString &uuid, const QString &folder, int position);
    void slotAppUnInstalled(const QString &uuid, const QString &folder);
    void slotAddAppToFolder(const QString &uuid, const QString &folder, int position);
    void slotHotPlugForceUpdate(const QCString &msg, const QByteArray &data);

private slots:
    void slotChannelMessage(const QCString &msg, const QByteArray &data);

private:
    AM_Folder *folderOf(const QString &uuid) const;
    // A uuid text for a new group that names nothing loaded or stored yet.
    QString createNewUuidText() const;
    // Completes an entry read from an install or card file; false when it must not be loaded.
    bool admitInstalledEntry(AM_AppObject *entry, RegFileType file) const;
    void insertEntry(const QString &uuid, AM_AppObject *entry);
    // A new entry of the group's kind, filled from it; null for an unknown kind or a refused group.
    AM_AppObject *newEntryFromGroup(const QMap<QString, QString> &group);
    // The entry's stored lock value and the user's own name and icons for it.
    void applyStoredSettings(AM_AppObject *entry, const QMap<QString, QString> &lockValues, bool lockUnreadable,
                             ZConfig &user, const QStringList &userGroups);
    bool placeInMenuTree(const QString &uuid, const QString &folderText, int position, bool fromUserConfig,
                         ZConfig *userConfig);

    QMap<QString, AM_AppObject *> appMap;
    QStringList autoRunList;
    AM_AppFactory *factory;
    QCopChannel *channel;
    QCopChannel *systemChannel = nullptr;  // when the host is not the platform's application object
};

extern "C" {
bool AM_RegistryManager_removeAppFromMainMenu(const char *uuid, bool uninstall);
// Copies the parent folder's uuid text with its NUL into buffer (at most 37 bytes are written).
void AM_RegistryManager_getAppParentFolderUid(const char *uuid, char *buffer);
bool AM_RegistryManager_changeFolder(const char *uuid, const char *source, const char *destination, int position);
}

Q_DECLARE_METATYPE(AM_Global::Device)
Q_DECLARE_METATYPE(const AM_Folder *)
