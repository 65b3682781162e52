// The registry files, loading and merging them into the menu tree, queries, and the facade.
#include "am_appdatainterface.h"
#include "am_mimetype.h"
#include "dmtree.h"
#include "phonepath.h"
#include "registry_fixture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

class RegistryFilesTest : public RegistryTest {};

TEST_F(RegistryFilesTest, PathsFallBackToTheSystemCopyOfFactoryFiles)
{
    using M = AM_RegistryManager;
    EXPECT_EQ(M::getConfigFileName(M::SysRegistry), Plat_fixedPath("/usr/SYSqtapp/am/SysRegistry"));
    writeReg(M::SysRegistry, "[x]\n");
    EXPECT_EQ(M::getConfigFileName(M::SysRegistry), AM_Global::getPreloadDir() + "/SysRegistry");
    EXPECT_EQ(M::getConfigFileName(M::UserConfig), AM_Global::getAppWriteAmDir() + "/UserConfig");
    EXPECT_EQ(M::getConfigFileName(M::CardRegistry), AM_Global::getInstCardDir() + "/CardRegistry");
    EXPECT_TRUE(M::getConfigFileName(M::RegFileType(12)).isNull());
    EXPECT_TRUE(M::getConfigFileName(M::RegFileType(-1)).isNull());
}

TEST_F(RegistryFilesTest, WorkingCopiesAreMadeOncePrivatelyAndNeverOverwritten)
{
    using M = AM_RegistryManager;
    writeReg(M::SysMenuTree, "[a]\nItems = x\n");
    writeReg(M::SysMime, "mime table\n");
    ASSERT_TRUE(M::initRegistryFiles());
    const QString user = M::getConfigFileName(M::UserMenuTree);
    EXPECT_EQ(readEntry(M::UserMenuTree, "a", "Items"), "x");
    for (M::RegFileType f : {M::UserMenuTree, M::UserMime, M::UserConfig, M::AppLockConfig}) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(M::getConfigFileName(f)).constData(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << f;
        if (::geteuid() == 0) {
            EXPECT_EQ(st.st_uid, 2000u);
            EXPECT_EQ(st.st_gid, 233u);
        }
    }
    writeReg(M::SysMenuTree, "[a]\nItems = changed\n");
    M::initRegistryFiles();
    EXPECT_EQ(readEntry(M::UserMenuTree, "a", "Items"), "x");

    // A mode set narrower by the owner is never widened again.
    ::chmod(QFile::encodeName(user).constData(), 0600);
    EXPECT_EQ(M::changeFileAttr(user), ::geteuid() == 0);
    struct stat st;
    ::stat(QFile::encodeName(user).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A link in a registry file's place is not followed.
    const QString target = sandbox.writeFile("/elsewhere/file", "x");
    ::chmod(QFile::encodeName(target).constData(), 0666);
    const QString link = sandbox.path("/kelvo/appwrite/am/linked");
    QFile::link(target, link);
    EXPECT_FALSE(M::changeFileAttr(link));
    ::stat(QFile::encodeName(target).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(RegistryFilesTest, CopyOfEmptyOrMissingFactoryFile)
{
    using M = AM_RegistryManager;
    const QString src = sandbox.writeFile("/f/empty", "");
    const QString dst = sandbox.path("/f/copy");
    EXPECT_FALSE(M::copyTextFile(src, dst));  // copied, but empty
    EXPECT_TRUE(M::copyTextFile(src, dst));   // there now
    EXPECT_FALSE(M::copyTextFile(sandbox.path("/f/none"), sandbox.path("/f/copy2")));
    EXPECT_FALSE(QFileInfo::exists(sandbox.path("/f/copy2")));
    EXPECT_FALSE(M::copyTextFile(QString(), dst));
    M::initRegistryFiles();  // no factory tree at all: no user copy, no complaint
    EXPECT_FALSE(QFileInfo::exists(M::getConfigFileName(M::UserMenuTree)));
}

class LoadTest : public RegistryTest {};

TEST_F(LoadTest, FactoryFilesBuildTheMenuTree)
{
    writeFactory();
    AM_RegistryManager m;
    AM_Folder *root = m.getRootFolder();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "AM_ROOT_FOLDER");
    EXPECT_EQ(uuidsOf(root), QStringList({Fx::GAMES, Fx::OFFICE, Fx::ALL}));
    auto *games = static_cast<AM_Folder *>(m.getAppObject(Fx::GAMES));
    EXPECT_EQ(uuidsOf(games), QStringList({Fx::CAMERA, Fx::CALC}));
    EXPECT_EQ(games->appId, QUuid("{" + Fx::GAMES + "}"));
    AM_AppObject *camera = m.getAppObject(Fx::CAMERA);
    EXPECT_EQ(camera->parentFolder, games);  // listed in All too, but All is never a parent
    EXPECT_EQ(m.getAppObject(Fx::CAMCORDER)->parentFolder, nullptr);
    EXPECT_TRUE(m.getAppObject(Fx::CAMCORDER)->visible);
    EXPECT_EQ(static_cast<AM_AppLnk *>(camera)->uid, 0);  // the factory registry may name root
    EXPECT_EQ(m.autoRunUuids(), QStringList({Fx::CAMERA}));
    EXPECT_EQ(m.getAppObject(Fx::PORTAL)->type, AM_AppObject::TypeEmbeddedLink);
}

TEST_F(LoadTest, LaterFilesOverrideEarlierOnesAndUserNamesApply)
{
    writeFactory();
    writeReg(AM_RegistryManager::UserRegistry,
             "[11111111-0000-0000-0000-000000000002]\nType = 2\nAttribute = 2\nExec = calc2\nName = User Calc\n"
             "[2a58c0d6-05c6-45aa-8938-63059d41a4e9]\nType = 1\nAttribute = 1\nName = My Root\n"
             "[99999999-0000-0000-0000-000000000001]\nName = no type\n"
             "[99999999-0000-0000-0000-000000000002]\nType = 2\nName = no exec\n");
    makeInstalledApp("calc3", "calc3");
    writeReg(AM_RegistryManager::InstalledDB,
             "[11111111-0000-0000-0000-000000000002]\nType = 2\nAttribute = 4\nDirectory = calc3\nExec = calc3\n"
             "UserID = root\nGroupID = root\n");
    writeReg(AM_RegistryManager::UserConfig,
             "[11111111-0000-0000-0000-000000000001]\nName = Snap\nBigIcon = b.png\n"
             "[11111111-0000-0000-0000-000000000004]\nBigIcon = b.png\nAniIcon = a.gif\n");
    AM_RegistryManager m;
    auto *calc = static_cast<AM_AppLnk *>(m.getAppObject(Fx::CALC));
    EXPECT_EQ(calc->exec, "calc3");
    EXPECT_EQ(calc->uid, 2000);  // installed entries never run as root
    EXPECT_EQ(calc->gid, 233);
    EXPECT_EQ(m.getRootFolder()->name, "My Root");
    EXPECT_FALSE(m.getAppObject("99999999-0000-0000-0000-000000000001"));
    EXPECT_FALSE(m.getAppObject("99999999-0000-0000-0000-000000000002"));
    AM_AppObject *camera = m.getAppObject(Fx::CAMERA);
    EXPECT_EQ(camera->name, "Snap");
    EXPECT_TRUE(camera->nameChanged);
    EXPECT_FALSE(camera->iconChanged);
    AM_AppObject *portal = m.getAppObject(Fx::PORTAL);
    EXPECT_TRUE(portal->iconChanged);
    EXPECT_EQ(portal->aniIcon, "a.gif");
    // The replaced root's children were placed into the new root from the menu tree.
    EXPECT_EQ(uuidsOf(m.getRootFolder()).size(), 3);
}

TEST_F(LoadTest, InstalledEntriesLeadingOutOfTheirFolderAreNotLoaded)
{
    writeFactory();
    sandbox.writeFile("/bin/sh2", "x");
    writeReg(AM_RegistryManager::InstalledDB,
             "[22222222-0000-0000-0000-000000000001]\nType = 2\nAttribute = 4\nDirectory = ../../../../bin\nExec = sh2\n"
             "[22222222-0000-0000-0000-000000000002]\nType = 2\nAttribute = 4\nDirectory = /bin\nExec = sh2\n");
    AM_RegistryManager m;
    EXPECT_FALSE(m.getAppObject("22222222-0000-0000-0000-000000000001"));
    EXPECT_FALSE(m.getAppObject("22222222-0000-0000-0000-000000000002"));
}

TEST_F(LoadTest, AutorunListsAndTheDeviceTreeSwitch)
{
    writeReg(AM_RegistryManager::SysRegistry, "[x]\nType = 1\n");
    writeReg(AM_RegistryManager::UserConfig, "[AutoRun]\nApps = a;b\n");
    {
        AM_RegistryManager m;
        EXPECT_TRUE(m.autoRunUuids().isEmpty());  // the user's list joins only the factory one
    }
    writeReg(AM_RegistryManager::SysRegistry, "[AutoRun]\nApps = b;;c\n");
    ASSERT_TRUE(DmtTreeFactory::Initialize());
    {
        PDmtTree t;
        DmtTreeFactory::GetTree(DmtPrincipal("localhost"), t);
        PDmtNode n;
        t->CreateLeafNode("./DevDetail/Ext/Conf/IM/AutoStart", n, DmtData(true));
        t->Flush();
    }
    DmtTreeFactory::Uninitialize();
    AM_RegistryManager m;
    EXPECT_EQ(m.autoRunUuids(), QStringList({"b", "c", "a", "949dc9d2-8ca6-44d9-9f21-67fac1177a22"}));
}

TEST_F(LoadTest, SystemFolderNamesAndUuids)
{
    QString s;
    AM_RegistryManager::getSystemFolderUid(AM_RegistryManager::SystemFolder(9), s);
    EXPECT_EQ(s, Fx::ROOT);
    AM_RegistryManager::getSystemFolderUid(AM_RegistryManager::AllFolder, s);
    EXPECT_EQ(s, Fx::ALL);
    AM_RegistryManager::getSystemFolderName(Fx::ALL, s);
    EXPECT_EQ(s, "All");
    AM_RegistryManager::getSystemFolderName(Fx::SETTINGS, s);
    EXPECT_TRUE(s.isNull());
    AM_RegistryManager::getSystemFolderName("3bb7f1b5-12bb-4b79-985b-96436e094256", s);
    EXPECT_EQ(s, "User2");
}

class QueryTest : public RegistryTest {};

TEST_F(QueryTest, LookupsByIdsAndPaths)
{
    writeFactory();
    writeReg(AM_RegistryManager::UserRegistry,
             "[33333333-0000-0000-0000-000000000001]\nType = 2\nAttribute = 3\nDirectory = /j/\nExec = midlet\n"
             "JavaId = 12\nVisible = 1\n"
             "[33333333-0000-0000-0000-000000000002]\nType = 2\nAttribute = 1\nAppID = "
             "{9667de53-e43e-47bd-96ff-89c06dc3cdbd}\nExec = bt\n"
             "[33333333-0000-0000-0000-000000000003]\nType = 2\nAttribute = 2\nAppID = "
             "{b92adf27-d073-451d-a990-4ac5e0c87596}\nExec = player\n");
    AM_RegistryManager m;
    const QUuid cameraId("{c1e0df66-11ef-4b33-bddb-0cbd13827312}");
    EXPECT_EQ(m.getAppObjById(cameraId), m.getAppObject(Fx::CAMERA));  // the shortcut with that id is passed over
    EXPECT_FALSE(m.getAppObjById(QUuid("{" + Fx::GAMES + "}")));
    EXPECT_FALSE(m.getAppObjById(QUuid()));
    EXPECT_EQ(m.getJavaObj(12), m.getAppObject("33333333-0000-0000-0000-000000000001"));
    EXPECT_EQ(m.getJavaObj(-1), m.getAppObject(Fx::CAMERA));  // first link that is not a Java application

    Q3PtrList<AM_AppObject> all;
    m.getAllAppList(all);
    QStringList listed;
    for (AM_AppObject *o : all)
        listed << o->uuid;
    EXPECT_TRUE(listed.contains("33333333-0000-0000-0000-000000000002"));   // Bluetooth, though hidden
    EXPECT_FALSE(listed.contains("33333333-0000-0000-0000-000000000003"));  // player without its program
    EXPECT_FALSE(listed.contains(Fx::GAMES));
    sandbox.writeFile("/usr/data_resource/preloadapps/qtapps/mediaplayer/mediaplayer", "x");
    m.getAllAppList(all);
    EXPECT_EQ(all.count(), unsigned(listed.size() + 1));

    QString name = "unchanged";
    EXPECT_TRUE(m.getAppNameByFullPath("/j/midlet", name));  // "/j//midlet" cleaned of its doubled slash
    EXPECT_FALSE(m.getAppNameByFullPath("/j//midlet", name));
    EXPECT_FALSE(m.getAppNameByFullPath("j/midlet", name));
    EXPECT_TRUE(m.getAppNameByFullPath(AM_Global::getNativeDir() + "/camera/camera", name));
    EXPECT_EQ(name, "Camera");

    QString parent = "x";
    m.getAppParentFolderUid(Fx::CAMCORDER, parent);  // only in the All folder
    EXPECT_TRUE(parent.isNull());
    m.getAppParentFolderUid(Fx::CALC, parent);
    EXPECT_EQ(parent, Fx::GAMES);
}

TEST_F(QueryTest, PlainFunctionCopiesAtMostAUuidText)
{
    writeFactory();
    QByteArray longName(60, 'f');
    writeReg(AM_RegistryManager::UserRegistry, "[" + longName + "]\nType = 1\nAttribute = 8\n");
    writeReg(AM_RegistryManager::UserMenuTree, QByteArray(Fx::SYS_MENU_TREE) + "[" + longName +
                                                   "]\nItems = 11111111-0000-0000-0000-000000000003\n");
    char buf[64];
    std::memset(buf, 'z', sizeof buf);
    AM_RegistryManager_getAppParentFolderUid(Fx::CAMERA.toLatin1().constData(), buf);
    EXPECT_STREQ(buf, Fx::GAMES.toLatin1().constData());
    std::memset(buf, 'z', sizeof buf);
    AM_RegistryManager_getAppParentFolderUid(Fx::CAMCORDER.toLatin1().constData(), buf);
    EXPECT_EQ(buf[0], 'z');  // a 60-character group name is not copied
}

TEST_F(QueryTest, ApplicationsThatOpenAFileType)
{
    writeFactory();
    AM_RegistryManager m;
    AM_MimeType::instance()->registerExtension("zz", "application/zz");
    const QString calc = "{0b6c1459-2fbe-4b2e-95c9-a4f93762fa11}", cam = "{c1e0df66-11ef-4b33-bddb-0cbd13827312}";
    QList<AM_RegistryManager::OpenWithApp> out;
    AM_MimeType::instance()->registerType("application/zz", {calc, "{00000000-0000-0000-0000-00000000dead}"}, cam);
    m.getOpenWithApps("ZZ", out);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].appId, QUuid(cam));  // the default, not registered but installed, comes first
    EXPECT_TRUE(out[0].isDefault);
    EXPECT_EQ(out[1].name, "Calculator");
    EXPECT_FALSE(out[1].isDefault);

    AM_MimeType::instance()->registerType("application/zz", {cam, calc}, calc);
    m.getOpenWithApps("zz", out);
    ASSERT_EQ(out.size(), 2);
    EXPECT_FALSE(out[0].isDefault);
    EXPECT_TRUE(out[1].isDefault);
    m.getOpenWithApps("unknownext", out);
    EXPECT_TRUE(out.isEmpty());
    m.getOpenWithApps("", out);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(QueryTest, DataInterfaceForwardsAndFilters)
{
    writeFactory();
    auto *m = new AM_RegistryManager;
    {
        AM_AppDataInterface i(m);
        EXPECT_EQ(i.getRegistryManager(), m);
        EXPECT_FALSE(i.getAppLnkBySerialId(Fx::GAMES));
        EXPECT_EQ(i.getAppObject(Fx::GAMES)->type, AM_AppObject::TypeFolder);
        EXPECT_FALSE(i.getAppLnkBySerialId("nothing"));
        EXPECT_FALSE(i.getAppLnkById(QUuid()));
        EXPECT_EQ(i.getAppLnkBySerialId(Fx::CALC), m->getAppObject(Fx::CALC));
        QSignalSpy spy(&i, &AM_AppDataInterface::folderChanged);
        ASSERT_TRUE(m->changeOrder(Fx::GAMES, {Fx::CALC, Fx::CAMERA}));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).value<const AM_Folder *>(), m->getAppObject(Fx::GAMES));
    }
    EXPECT_TRUE(m->getAppObject(Fx::CALC));  // the interface leaves the manager alone
    delete m;
}
