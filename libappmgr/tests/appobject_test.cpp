// Registry entries filling themselves from their groups, folders' item lists, launching, and the
// names, icons and paths the menu shows.
#include "am_appobject.h"
#include "am_launcherinterface.h"
#include "am_servicelog.h"
#include "dmtree.h"
#include "idle_setup.h"
#include "registry_fixture.h"
#include "res_icon_reader.h"
#include "setup_utility.h"
#include "setupsetmanager.h"

#include <QDir>
#include <QImage>

using Map = QMap<QString, QString>;

class AppObjectTest : public RegistryTest {};

TEST_F(AppObjectTest, AppLinkReadsItsGroup)
{
    AM_AppLnk l;
    EXPECT_FALSE(l.createObject(Map()));
    EXPECT_FALSE(l.createObject(Map{{"Name", "x"}}));

    ASSERT_TRUE(l.createObject(Map{{"Exec", " run "}}));
    EXPECT_EQ(l.exec, "run");
    EXPECT_EQ(l.attribute, 0);
    EXPECT_FALSE(l.daemon || l.lockEnabled || l.visible || l.eraseable);
    EXPECT_EQ(l.uid, 2000);
    EXPECT_EQ(l.gid, 233);
    EXPECT_EQ(l.vendor, "Dantrell");
    EXPECT_EQ(l.javaId, -1);

    struct {
        const char *args, *first, *last;
    } argCases[] = {{"-a;-b;-c", "-a", "-c"}, {"x", "x", "x"}, {";y", "", "y"}, {"", "", ""}};
    for (const auto &c : argCases) {
        AM_AppLnk a;
        a.createObject(Map{{"Exec", "e"}, {"Args", c.args}});
        EXPECT_EQ(a.firstArg, c.first) << c.args;
        EXPECT_EQ(a.args, c.last) << c.args;
    }

    AM_AppLnk r;
    r.createObject(Map{{"Exec", "e"}, {"UserID", "ROOT"}, {"GroupID", "staff"}, {"JavaId", "0"},
                       {"InstalledDate", "2007"}, {"vender", ""}, {"Attribute", "x4"}, {"Visible", "2"}});
    EXPECT_EQ(r.uid, 0);
    EXPECT_EQ(r.gid, 233);
    EXPECT_TRUE(r.installedDate.isNull());  // Java keys only for a Java application
    EXPECT_EQ(r.vendor, "");                // present but empty is not missing
    EXPECT_EQ(r.attribute, 0);              // not a number
    EXPECT_TRUE(r.visible);

    AM_AppLnk j;
    j.createObject(Map{{"Exec", "e"}, {"JavaId", "7"}, {"InstalledDate", "2007"}, {"Shared", "3"}});
    EXPECT_EQ(j.javaId, 7);
    EXPECT_EQ(j.installedDate, "2007");
    EXPECT_EQ(j.shared, 3);
}

TEST_F(AppObjectTest, FolderItemListKeepsOrderAndNeverOwns)
{
    AM_Folder f;
    EXPECT_TRUE(f.visible);
    AM_AppLnk a, b, c, d;
    f.add(&a, 0);
    f.add(&b, -1);
    f.add(&c, 5);
    f.add(&a, 1);  // already there
    EXPECT_EQ(f.items->count(), 3u);
    f.add(&d, 1);
    EXPECT_EQ(f.getAppPosition(&d), 1);
    AM_Folder other;
    EXPECT_EQ(other.getAppPosition(&a), -1);
    f.add(nullptr, 0);
    f.remove(&d);
    f.remove(nullptr);
    Q3PtrList<AM_AppObject> out;
    out.append(&d);
    f.getAppList(out);
    ASSERT_EQ(out.count(), 3u);
    EXPECT_EQ(out.at(0), &a);
    EXPECT_EQ(out.at(2), &c);
    f.clear();
    EXPECT_TRUE(f.isEmpty());

    Map rec{{"junk", "1"}};
    AM_Folder::makeNewRecord(rec);
    EXPECT_EQ(rec.size(), 8);
    EXPECT_EQ(rec.value("Attribute"), "8");
    EXPECT_FALSE(rec.value("Name").isNull());
}

TEST_F(AppObjectTest, EmbeddedLinkTakesThePortalFromTheDeviceTree)
{
    const Map group{{"Url", "http://group/"}, {"Name", "Group"}};
    AM_EmbeddedLink plain;
    plain.createObject(group);
    EXPECT_EQ(plain.url, "http://group/");

    ASSERT_TRUE(DmtTreeFactory::Initialize());
    {
        PDmtTree t;
        DmtTreeFactory::GetTree(DmtPrincipal("localhost"), t);
        PDmtNode n;
        t->CreateLeafNode("./DevDetail/Ext/Conf/DynamicURL/InvNet/MainMenu/y_portal/Name", n, DmtData("Portal X"));
        t->Flush();
    }
    AM_EmbeddedLink fromTree;
    fromTree.createObject(group);
    EXPECT_EQ(fromTree.name, "Portal X");
    EXPECT_TRUE(fromTree.url.isEmpty());  // the subtree has no URL node

    {
        PDmtTree t;
        DmtTreeFactory::GetTree(DmtPrincipal("localhost"), t);
        PDmtNode n;
        t->CreateLeafNode("./DevDetail/Ext/Conf/DynamicURL/InvNet/MainMenu/y_portal/URL", n, DmtData("http://x/"));
        t->Flush();
    }
    AM_EmbeddedLink withUrl;
    withUrl.createObject(group);
    EXPECT_EQ(withUrl.url, "http://x/");
    DmtTreeFactory::Uninitialize();
    EXPECT_EQ(DmtTreeFactory::initializeDepth(), 0);  // every open was closed

    DmtTreeFactory::setInitializeFailsForTest(true);
    AM_EmbeddedLink noTree;
    noTree.createObject(group);
    EXPECT_EQ(noTree.name, "Group");
}

TEST_F(AppObjectTest, InvokeHandsTheRightRequestToTheLauncher)
{
    AM_AppLnk l;
    l.createObject(Map{{"Exec", "calc"}, {"Directory", "/opt/calc"}, {"Args", "-x;-y"}, {"Attribute", "2"}});
    l.uuid = "u-1";
    AM_LauncherInterface launcher;
    l.invoke(launcher);

    const QString marker = sandbox.writeFile("/tmp/.javacheckupdate.dat", "x");
    AM_EmbeddedLink e;
    e.url = "http://portal/";
    e.invoke(launcher);
    EXPECT_FALSE(QFile::exists(marker));

    AM_Shortcut s;
    s.action = "camcorder";
    s.appId = QUuid("{c1e0df66-11ef-4b33-bddb-0cbd13827312}");
    s.invoke(launcher);

    const QStringList log = AM_ServiceLog::entries();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].contains("action=launch object=u-1 system=true")) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains("path=/opt/calc/calc"));
    EXPECT_TRUE(log[0].contains("args=-y"));
    EXPECT_TRUE(log[0].contains("gid=233"));
    EXPECT_EQ(log[1], "autoOpenWithAnotherApp {95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40} http://portal/ true");
    EXPECT_TRUE(log[2].contains("openApp={c1e0df66-11ef-4b33-bddb-0cbd13827312}"));
    EXPECT_TRUE(log[2].contains("encoded=camcorder"));
}

namespace {
AM_AppObject *make(AM_AppObject::Type type, int attribute, const char *appId, const char *name)
{
    AM_AppFactory f;
    AM_AppObject *o = f.createAppObject(type);
    o->attribute = attribute;
    o->appId = QUuid(QString::fromLatin1(appId));
    o->name = QString::fromLatin1(name);
    return o;
}
}  // namespace

TEST_F(AppObjectTest, BuiltInNamesByKindAttributeAndFlexBit)
{
    const char *camera = "{c1e0df66-11ef-4b33-bddb-0cbd13827312}";
    const char *browser = "{95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40}";
    const char *user2 = "{3bb7f1b5-12bb-4b79-985b-96436e094256}";
    const char *games = "{67dc1191-2928-4938-abce-1a73cb5ce490}";
    struct Case {
        AM_AppObject::Type type;
        int attribute;
        const char *id;
        const char *plain;
        const char *flex174;
    } cases[] = {
        {AM_AppObject::TypeAppLnk, 1, camera, "Camera", "Camera"},
        {AM_AppObject::TypeAppLnk, 2, camera, "Camera", "Camera"},
        {AM_AppObject::TypeShortcut, 7, camera, "Camcord", "Camcord"},
        {AM_AppObject::TypeAppLnk, 4, camera, "stored", "stored"},
        {AM_AppObject::TypeAppLnk, 3, camera, "stored", "stored"},
        {AM_AppObject::TypeShortcut, 5, camera, "stored", "stored"},
        {AM_AppObject::TypeAppLnk, 1, browser, "Browser", "Quaderlin"},
        {AM_AppObject::TypeFolder, 8, user2, "User2", "QRTN"},
        {AM_AppObject::TypeFolder, 1, games, "Games", "Application"},
        {AM_AppObject::TypeAppLnk, 1, "{00000000-0000-0000-0000-0000000000aa}", "stored", "stored"},
    };
    for (bool flex : {false, true}) {
        SETUP_Utility::configureFlexBit(174, flex);
        for (const Case &c : cases) {
            std::unique_ptr<AM_AppObject> o(make(c.type, c.attribute, c.id, "stored"));
            EXPECT_EQ(o->getName(), flex ? c.flex174 : c.plain) << c.id << " attr " << c.attribute;
        }
    }
    SETUP_Utility::configureFlexBit(307, true);
    std::unique_ptr<AM_AppObject> media(
        make(AM_AppObject::TypeAppLnk, 2, "{ba63e2ca-089c-4a95-8e13-81522eed47a0}", "m"));
    EXPECT_EQ(media->getName(), "Music Channel");

    std::unique_ptr<AM_AppObject> settings(
        make(AM_AppObject::TypeFolder, 1, "{c34463b7-800f-483b-8e01-5ea39730d7d5}", "My Setup"));
    EXPECT_EQ(settings->getName(), "Settings");
    settings->nameModified = true;
    EXPECT_EQ(settings->getName(), "My Setup");
    EXPECT_EQ(settings->getDefaultName(), "Settings");
    std::unique_ptr<AM_AppObject> other(make(AM_AppObject::TypeFolder, 8, "{00000000-0000-0000-0000-0000000000bb}", "Mine"));
    EXPECT_EQ(other->getDefaultName(), "Mine");
}

TEST_F(AppObjectTest, ContentTickerNameFollowsProfileAndLanguage)
{
    std::unique_ptr<AM_AppObject> vx(make(AM_AppObject::TypeAppLnk, 1, "{5715eb5a-e6e0-4538-bd86-a0e6379ea78c}", "s"));
    EXPECT_EQ(vx->getName(), "VX");  // no settings file
    {
        SETUP_SET_Manager m(Idle_Setup::tickerFilePath(), true);
        m.setSettingInfo("ConnectPublicInfo", "CurrentConnectProfileName", QString("P1"), false);
        m.setSettingInfo("P1", "ServerNameForSetupInEnglish", QString("Ticker"), false);
        m.setSettingInfo("P1", "ServerNameForSetupInTraditionalChinese", QString::fromUtf8("\xe8\xb3\x87\xe8\xa8\x8a"), false);
        ASSERT_TRUE(m.flush());
    }
    qputenv("PHONE_LANGUAGE", "en-us");
    EXPECT_EQ(vx->getName(), "Ticker");
    qputenv("PHONE_LANGUAGE", "zh-tw");
    EXPECT_EQ(vx->getName(), QString::fromUtf8("\xe8\xb3\x87\xe8\xa8\x8a"));
    qputenv("PHONE_LANGUAGE", "zh-cn");
    EXPECT_EQ(vx->getName(), "VX");  // no Simplified Chinese key
    qunsetenv("PHONE_LANGUAGE");
}

TEST_F(AppObjectTest, PathsBySourceOfTheApplication)
{
    AM_AppLnk l;
    l.exec = "run";
    l.directory = "/opt/app";
    for (int attr : {1, 2, 4, 9}) {
        l.attribute = attr;
        EXPECT_EQ(l.getPath(), "/opt/app/");
        EXPECT_EQ(l.getExecFullPath(), "/opt/app/run");
    }
    l.directory = "calc";
    l.exec = "calc";
    l.attribute = 2;
    EXPECT_EQ(l.getExecFullPath(), AM_Global::getPreloadDir() + "/qtapps/calc/calc");
    l.attribute = 3;
    EXPECT_EQ(l.getPath(), AM_Global::getPreloadDir() + "/javaapps/calc/");
    l.attribute = 4;
    l.device = AM_Global::DEVICE_CARD;
    EXPECT_EQ(l.getPath(), AM_Global::getInstalledQtDir(AM_Global::DEVICE_CARD) + "/calc/");
    l.attribute = 1;
    EXPECT_EQ(l.getPath(), AM_Global::getNativeDir() + "/calc/");
    l.attribute = 9;
    EXPECT_EQ(l.getPath(), "/calc/");

    AM_Shortcut s;
    EXPECT_TRUE(s.getPath().isNull());
    EXPECT_EQ(s.getSize(), 0u);
    AM_Folder f;
    EXPECT_EQ(f.getSize(), 0u);

    l.attribute = 4;
    l.device = AM_Global::DEVICE_PHONE;
    EXPECT_EQ(l.getSize(), 0u);  // no directory yet
    makeInstalledApp("calc", "calc", QByteArray(5000, 'x'));
    EXPECT_GE(l.getSize(), 4u);
}

TEST_F(AppObjectTest, IconsFromFilesWithDefaults)
{
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QDir().mkpath(sandbox.path("/abs"));
    red.save(sandbox.path("/abs/big.png"));
    QDir().mkpath(RES_ICON_Reader::iconDir());
    QImage blue(6, 6, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    blue.save(RES_ICON_Reader::iconDir() + "/Home_QT_S.png");

    AM_AppLnk l;
    l.attribute = 2;
    l.directory = sandbox.path("/abs");
    l.bigIcon = "big.png";
    l.icon = "missing.png";
    QPixmap p;
    l.getBigIcon(p);
    EXPECT_EQ(p.size(), QSize(4, 4));  // an absolute directory for getIcon
    l.getSmallIcon(p);
    EXPECT_EQ(p.size(), QSize(6, 6));  // the default small icon of a Qt application
    EXPECT_EQ(l.getBigIcon(), "Home_QtApp_B.gif");  // the path form always looks under the preload folder

    l.attribute = 5;
    l.aniIcon = "none.gif";
    l.getAnimationIcon(p);
    EXPECT_TRUE(RES_ICON_Reader::requestedNames().contains("Home_JavaApp_B.gif"));

    AM_Folder f;
    f.attribute = 8;
    f.bigIcon = "Folder.gif";
    f.getBigIcon(p);
    EXPECT_EQ(RES_ICON_Reader::requestedNames().last(), "Folder.gif");
    EXPECT_EQ(f.getBigIcon(), "Folder.gif");
    f.attribute = 0;
    const QPixmap before = p;
    f.getBigIcon(p);
    EXPECT_EQ(p.cacheKey(), before.cacheKey());  // unknown attribute: left as it was
    EXPECT_TRUE(f.getBigIcon().isNull());
}

TEST_F(AppObjectTest, InstalledProgramsMustStayInTheirFolder)
{
    const QString base = AM_Global::getInstalledQtDir(AM_Global::DEVICE_PHONE);
    makeInstalledApp("good", "run");
    sandbox.writeFile("/elsewhere/evil", "x");
    QDir().mkpath(base + "/linked");
    QFile::link(sandbox.path("/elsewhere/evil"), base + "/linked/run");
    QFile::link(sandbox.path("/elsewhere"), base + "/dirlink");
    struct Case {
        const char *dir, *exec;
        bool ok;
    } cases[] = {
        {"good", "run", true},       {"good/sub", "run", true},  // not there yet: nothing to lead out
        {"../good", "run", false},   {"good/../../x", "run", false},
        {"/abs", "run", false},      {"good", "../run", false},
        {"good", "sub/run", false},  {"good", "", false},
        {"linked", "run", false},    {"dirlink", "evil", false},
    };
    for (const Case &c : cases) {
        AM_AppLnk l;
        l.attribute = 4;
        l.device = AM_Global::DEVICE_PHONE;
        l.directory = c.dir;
        l.exec = c.exec;
        EXPECT_EQ(l.isExecInsideBase(), c.ok) << c.dir << " / " << c.exec;
    }
}
