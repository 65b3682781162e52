// Editing folders and entries, install records, taking applications out of the menu and back,
// and autorun lists: each change lands in the files and survives a fresh load.
#include "qcopchannel.h"
#include "registry_fixture.h"

#include <QSignalSpy>
#include <QDataStream>
#include <QFileInfo>
#include "zconfig.h"
#include "wait.h"

// Edits the menu through one AM_RegistryManager and compares the call's result, the loaded objects
// and the files on disk. Several tests then let that manager go out of scope and build a second
// one over the same files, so what the second shows can only have been saved. Files meant for a
// manager must be written before it is built. InstallTest shares this setup and adds a sample
// install record, which its tests alter one field at a time.
class EditTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        writeFactory();
    }
};

TEST_F(EditTest, FoldersAreMadeAndDeletedThroughTheFiles)
{
    // Kept outside the block, so the second manager can look the folder up by the uuid the first
    // one gave it.
    QString made;
    {
        AM_RegistryManager m;
        // The spy is in place before the two refused calls, so the count of 1 further down also
        // shows that a refusal announces nothing.
        QSignalSpy spy(&m, &AM_RegistryManager::folderChanged);
        EXPECT_FALSE(m.createFolder("", "x", "b", "a"));
        EXPECT_FALSE(m.createFolder(Fx::CALC, "x", "b", "a"));  // not a folder
        ASSERT_TRUE(m.createFolder(Fx::OFFICE, "  Work  ", " big.gif ", "ani.gif"));
        auto *office = static_cast<AM_Folder *>(m.getAppObject(Fx::OFFICE));
        ASSERT_EQ(office->items->count(), 2u);
        AM_AppObject *f = office->items->at(1);
        made = f->uuid;
        // A uuid text without braces has 36 characters; with them it would have 38. The bare form
        // serves as file group and lookup key, and the application id is the same value with
        // braces.
        EXPECT_EQ(made.size(), 36);
        EXPECT_EQ(f->name, "Work");
        EXPECT_EQ(f->bigIcon, "big.gif");
        EXPECT_EQ(f->parentFolder, office);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::OFFICE), QStringList({Fx::PORTAL, made}));
        EXPECT_EQ(readEntry(AM_RegistryManager::UserRegistry, made, "Attribute"), "8");

        ASSERT_TRUE(m.createFolder(made, "   ", "b", "a"));  // blanks only: made, with an empty name
        EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, made).size(), 1);
        // Refused because of the folder made inside it just above. A folder has to be emptied
        // before it can go.
        EXPECT_FALSE(m.deleteFolder(made));  // not empty
    }
    AM_RegistryManager m;
    AM_AppObject *f = m.getAppObject(made);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->appId, QUuid("{" + made + "}"));
    EXPECT_EQ(f->getName(), "Work");
    // Copied as text before the delete, since the folder object cannot be reached through the
    // manager afterwards.
    const QString inner = static_cast<AM_Folder *>(f)->items->at(0)->uuid;
    EXPECT_FALSE(m.deleteFolder(Fx::GAMES));  // a factory folder
    ASSERT_TRUE(m.deleteFolder(inner));
    EXPECT_FALSE(m.getAppObject(inner));
    EXPECT_TRUE(items(AM_RegistryManager::UserMenuTree, made).isEmpty());
    // Deleting removes the record itself as well as the line in the parent's list.
    EXPECT_TRUE(readEntry(AM_RegistryManager::UserRegistry, inner, "Type").isNull());
}

TEST_F(EditTest, ReorderRenameAndMove)
{
    writeReg(AM_RegistryManager::UserRegistry, "[c34463b7-800f-483b-8e01-5ea39730d7d5]\nType = 1\nAttribute = 8\n");
    {
        AM_RegistryManager m;
        // The unknown id is written to the file but skipped in the loaded folder, so the file
        // lists three items and the folder holds two.
        ASSERT_TRUE(m.changeOrder(Fx::GAMES, {Fx::CALC, "unknown", Fx::CAMERA}));
        EXPECT_EQ(uuidsOf(static_cast<AM_Folder *>(m.getAppObject(Fx::GAMES))), QStringList({Fx::CALC, Fx::CAMERA}));
        EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::GAMES), QStringList({Fx::CALC, "unknown", Fx::CAMERA}));
        // An empty order is refused, so it cannot be used to clear a folder.
        EXPECT_FALSE(m.changeOrder(Fx::GAMES, {}));

        EXPECT_FALSE(m.modifyApp(Fx::CALC, "New", "b", "a"));     // preloaded Qt application
        EXPECT_FALSE(m.modifyApp(Fx::CAMERA, "New", "b", "a"));   // native
        EXPECT_FALSE(m.modifyApp(Fx::OFFICE, "New", " ", "a"));   // blank icon name
        QSignalSpy spy(&m, &AM_RegistryManager::folderChanged);
        ASSERT_TRUE(m.modifyApp(Fx::CAMCORDER, "Clips", "b.gif", "a.gif"));
        EXPECT_EQ(readEntry(AM_RegistryManager::UserConfig, Fx::CAMCORDER, "Name"), "Clips");
        EXPECT_EQ(readEntry(AM_RegistryManager::UserConfig, Fx::CAMCORDER, "modification"), "YES");
        EXPECT_EQ(spy.count(), 1);
        ASSERT_TRUE(m.modifyApp(Fx::SETTINGS, "Setup", "b.gif", "a.gif"));
        EXPECT_EQ(readEntry(AM_RegistryManager::UserConfig, Fx::SETTINGS, "modification"), "YES");
        EXPECT_EQ(m.getAppObject(Fx::SETTINGS)->getName(), "Setup");
        // The modification flag follows the comparison with the default name, not the fact that an
        // edit took place. Setting the default again writes NO and clears nameModified.
        ASSERT_TRUE(m.modifyApp(Fx::SETTINGS, "Settings", "b.gif", "a.gif"));  // back to its default name
        EXPECT_EQ(readEntry(AM_RegistryManager::UserConfig, Fx::SETTINGS, "modification"), "NO");
        EXPECT_FALSE(m.getAppObject(Fx::SETTINGS)->nameModified);

        EXPECT_FALSE(m.changeFolder(Fx::CALC, Fx::GAMES, Fx::GAMES, 0));
        EXPECT_FALSE(m.changeFolder(Fx::PORTAL, Fx::GAMES, Fx::OFFICE, 0));  // not listed in the source
        ASSERT_TRUE(m.changeFolder(Fx::CALC, Fx::GAMES, Fx::OFFICE, 0));
        EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::OFFICE), QStringList({Fx::CALC, Fx::PORTAL}));
        // Position 0 appends in the loaded folder until the next load shows the file's order.
        EXPECT_EQ(uuidsOf(static_cast<AM_Folder *>(m.getAppObject(Fx::OFFICE))), QStringList({Fx::PORTAL, Fx::CALC}));
        EXPECT_EQ(m.getAppObject(Fx::CALC)->parentFolder, m.getAppObject(Fx::OFFICE));
    }
    AM_RegistryManager m;
    EXPECT_EQ(uuidsOf(static_cast<AM_Folder *>(m.getAppObject(Fx::OFFICE))), QStringList({Fx::CALC, Fx::PORTAL}));
    // For this entry getName answers with the built-in name, although the saved name was loaded
    // into the field.
    EXPECT_EQ(m.getAppObject(Fx::CAMCORDER)->getName(), "Camcord");  // built-in name of a shortcut kind 7
    EXPECT_EQ(m.getAppObject(Fx::CAMCORDER)->name, "Clips");
    // Takes plain C strings and no manager, so the outcome is read from the file. The temporary
    // byte arrays live until the whole expression ends, which keeps the three pointers valid
    // during the call.
    EXPECT_TRUE(AM_RegistryManager_changeFolder(Fx::CALC.toLatin1().constData(), Fx::OFFICE.toLatin1().constData(),
                                                Fx::GAMES.toLatin1().constData(), -1));
    EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::GAMES).last(), Fx::CALC);
}

class InstallTest : public EditTest {
protected:
    // Gives a record that is accepted as it stands, provided the program exists. A test that
    // changes one field can then put a refusal down to that field.
    AM_RegistryManager::AM_AppRecord record(const QString &dir = "game", const QString &exec = "game")
    {
        AM_RegistryManager::AM_AppRecord r;
        r.type = "2";
        r.attribute = "4";
        r.appId = QUuid("{44444444-0000-0000-0000-000000000001}");
        r.directory = dir;
        r.exec = exec;
        r.args = "-x";
        r.visible = true;
        r.eraseable = true;
        r.name = "Game";
        return r;
    }
};

TEST_F(InstallTest, RecordsAreWrittenPlacedAndAnnounced)
{
    makeInstalledApp("game", "game");
    AM_RegistryManager m;
    // Lets the manager act on its own announcements. The files are complete when addAppToRegistry
    // returns, but the loaded entry is checked only after the signal has been waited for.
    QObject::connect(&m, &AM_RegistryManager::appInstalled, &m, &AM_RegistryManager::slotAppInstalled);
    QObject::connect(&m, &AM_RegistryManager::addAppToFolder, &m, &AM_RegistryManager::slotAddAppToFolder);
    QSignalSpy installed(&m, &AM_RegistryManager::appInstalled);
    QString uuid;
    // The record is a good one, so the refusal is due to the device value alone.
    EXPECT_FALSE(m.addAppToRegistry(record(), uuid, Fx::OFFICE, AM_Global::Device(3), -1));
    ASSERT_TRUE(m.addAppToRegistry(record(), uuid, Fx::OFFICE, AM_Global::DEVICE_PHONE, -1));
    EXPECT_EQ(readEntry(AM_RegistryManager::InstalledDB, uuid, "AppID"), "{44444444-0000-0000-0000-000000000001}");
    EXPECT_EQ(readEntry(AM_RegistryManager::InstalledDB, uuid, "Eraseable"), "1");
    // record() fills in nine fields, yet the group has 19 keys: fields left at their defaults are
    // written too.
    EXPECT_EQ(ZConfig(AM_RegistryManager::getConfigFileName(AM_RegistryManager::InstalledDB))
                  .getGroupEntriesKeyList(uuid).size(), 19);
    EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::OFFICE).last(), uuid);
    EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::ALL).last(), uuid);
    ASSERT_TRUE(installed.wait(SUITE_WAIT_MS));
    EXPECT_EQ(installed.at(0).at(1).toString(), uuid);
    AM_AppObject *e = m.getAppObject(uuid);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->parentFolder, m.getAppObject(Fx::OFFICE));
    // The same object sits in two folders. Its parentFolder names the chosen one, not the folder
    // that lists everything.
    EXPECT_TRUE(static_cast<AM_Folder *>(m.getAppObject(Fx::ALL))->items->containsRef(e));

    // The same program again is a duplicate.
    QString again;
    EXPECT_FALSE(m.addAppToRegistry(record(), again, Fx::OFFICE, AM_Global::DEVICE_PHONE, -1));
    Q3PtrList<AM_AppLnk> list;
    m.getInstalledAppList(list, false);
    EXPECT_EQ(list.count(), 1u);
}

TEST_F(InstallTest, RecordsThatWouldRunAsRootOrOutsideTheirFolderAreRefused)
{
    makeInstalledApp("game", "game");
    AM_RegistryManager m;
    QString uuid;
    auto r = record();
    // Written with a capital on purpose: the check for root ignores case.
    r.userId = "Root";
    EXPECT_FALSE(m.addAppToRegistry(r, uuid, Fx::OFFICE, AM_Global::DEVICE_PHONE, -1));
    r = record();
    r.groupId = "root";
    EXPECT_FALSE(m.addAppToRegistry(r, uuid, Fx::OFFICE, AM_Global::DEVICE_PHONE, -1));
    // Three ways to miss the install folder: a relative path that climbs out, an absolute path and
    // an empty program name.
    EXPECT_FALSE(m.addAppToRegistry(record("../../../bin", "sh"), uuid, "", AM_Global::DEVICE_PHONE, -1));
    EXPECT_FALSE(m.addAppToRegistry(record("/bin", "sh"), uuid, "", AM_Global::DEVICE_PHONE, -1));
    EXPECT_FALSE(m.addAppToRegistry(record("game", ""), uuid, "", AM_Global::DEVICE_PHONE, -1));
    // No refused call may leave a trace, so the install file must not even exist yet.
    EXPECT_FALSE(QFileInfo::exists(AM_RegistryManager::getConfigFileName(AM_RegistryManager::InstalledDB)));
    r = record();
    // The same record with an ordinary user passes, which shows the refusals above came from the
    // root names. An empty folder is allowed as well.
    r.userId = "kelvo";
    EXPECT_TRUE(m.addAppToRegistry(r, uuid, "", AM_Global::DEVICE_PHONE, -1));
}

TEST_F(InstallTest, TakenOutOfTheMenuAndBackToItsPlace)
{
    {
        AM_RegistryManager m;
        auto *games = static_cast<AM_Folder *>(m.getAppObject(Fx::GAMES));
        // Puts the calculator at index 2 of three, a place that differs from the position 0 passed
        // when it is added back.
        ASSERT_TRUE(m.changeOrder(Fx::GAMES, {Fx::PORTAL, Fx::CAMERA, Fx::CALC}));
        EXPECT_EQ(games->getAppPosition(m.getAppObject(Fx::CALC)), 2);
        m.getAppObject(Fx::CALC)->parentFolder = games;
        ASSERT_TRUE(m.removeAppFromMainMenu(Fx::CALC, false));
        EXPECT_FALSE(items(AM_RegistryManager::UserMenuTree, Fx::GAMES).contains(Fx::CALC));
        EXPECT_EQ(readEntry(AM_RegistryManager::UserConfig, Fx::CALC, "Folder"), Fx::GAMES);
        EXPECT_EQ(readEntry(AM_RegistryManager::UserConfig, Fx::CALC, "Pos"), "2");
        EXPECT_FALSE(m.addAppToMainMenu(Fx::CALC, "", 0));  // this manager still has it in a folder
        EXPECT_FALSE(m.removeAppFromMainMenu("", false));
        EXPECT_FALSE(m.removeAppFromMainMenu(Fx::CALC, true));  // device 1 but no install record group
    }
    // A new load finds the calculator in no folder, whereas the first manager still had it in one
    // and refused to add it.
    AM_RegistryManager m;
    EXPECT_EQ(m.getAppObject(Fx::CALC)->parentFolder, nullptr);
    QSignalSpy added(&m, &AM_RegistryManager::addAppToFolder);
    // With no folder named, the remembered folder and position decide: it returns to index 2 of
    // the games folder, not to the 0 given here. The remembered folder is erased once used.
    ASSERT_TRUE(m.addAppToMainMenu(Fx::CALC, "", 0));
    EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::GAMES), QStringList({Fx::PORTAL, Fx::CAMERA, Fx::CALC}));
    EXPECT_TRUE(readEntry(AM_RegistryManager::UserConfig, Fx::CALC, "Folder").isNull());
    ASSERT_TRUE(added.wait(SUITE_WAIT_MS));
    EXPECT_EQ(added.at(0).at(2).toInt(), 2);

    // No remembered place: the end of the games folder.
    ASSERT_TRUE(m.addAppToMainMenu(Fx::CAMCORDER, "", 0));
    EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::GAMES).last(), Fx::CAMCORDER);
    // Already listed (as part of a text) is a refusal.
    EXPECT_FALSE(m.addAppToMainMenu(Fx::CAMCORDER, Fx::GAMES, -1));
}

TEST_F(InstallTest, AutorunListsOfTheUser)
{
    AM_RegistryManager m;
    EXPECT_FALSE(m.addAppToAutoRun(QString()));
    ASSERT_TRUE(m.addAppToAutoRun(Fx::CALC));
    // A second entry for the same application is refused, so the list holds it once.
    EXPECT_FALSE(m.addAppToAutoRun(Fx::CALC));
    // Given an application id, the list still stores the uuid of the matching entry. Members are
    // joined by semicolons.
    ASSERT_TRUE(m.addAppToAutoRun(QUuid("{c1e0df66-11ef-4b33-bddb-0cbd13827312}")));
    EXPECT_EQ(readEntry(AM_RegistryManager::UserConfig, "AutoRun", "Apps"), Fx::CALC + ";" + Fx::CAMERA);
    EXPECT_FALSE(m.addAppToAutoRun(QUuid("{" + Fx::GAMES + "}")));  // not an application link
    // Removing something that is not in the list counts as success, since nothing is left to do.
    EXPECT_TRUE(m.removeAppFromAutoRun(QString("nothing-listed")));
    ASSERT_TRUE(m.removeAppFromAutoRun(Fx::CALC));
    EXPECT_EQ(readEntry(AM_RegistryManager::UserConfig, "AutoRun", "Apps"), Fx::CAMERA);
    EXPECT_FALSE(m.removeAppFromAutoRun(Fx::CAMERA.left(10)));  // a substring, not a member

    writeReg(AM_RegistryManager::SysRegistry,
             QByteArray(Fx::SYS_REGISTRY).replace("Apps = 11111111-0000-0000-0000-000000000001",
                                                  "Apps = 11111111-0000-0000-0000-000000000001;"
                                                  "e8c83dac-db4e-4fb5-98a6-61de1998b277"));
    // Built after the system registry has been rewritten with a folder as the second autorun
    // member.
    AM_RegistryManager fresh;
    Q3PtrList<AM_AppLnk> runs;
    fresh.getAutoRunApps(runs);
    ASSERT_EQ(runs.count(), 1u);  // the folder in the list is not started
    EXPECT_EQ(runs.at(0)->uuid, Fx::CAMERA);
}
