// Managers keeping in step: channel messages, lock values, the memory card coming and going, and
// a second process seeing an install and the card's applications leave and return.
#include "qcopchannel.h"
#include "registry_fixture.h"
#include "serverprocess.h"
#include "wait.h"
#include "zapplication.h"

#include <QDataStream>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString CARD_APP = "55555555-0000-0000-0000-000000000001";

// Serialises arguments in the order the callback streams them. The bytes carry neither names nor
// types, so the order and the C++ types must match what the receiver reads; an int, for example,
// takes four bytes.
QByteArray pack(std::function<void(QDataStream &)> write)
{
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    write(s);
    return data;
}

// Sending does not wait for the receivers to act, so a test must wait for a signal or a peer's
// output before it checks the result.
void sendCardState(int state)
{
    QCopChannel::send(ZApplication::systemChannelName(), QCString("MmcsdShmUpdate(int)"),
                      pack([&](QDataStream &s) { s << state; }));
}

// Messages to one channel arrive in the order they were sent: once a marker sent after them has
// arrived, every message before it has been handled.
void flushChannel(const QCString &channel)
{
    // The marker has to listen before the message is sent, or its own message could pass it by.
    QCopChannel marker(channel);
    bool arrived = false;
    QObject::connect(&marker, &QCopChannel::received, [&](const QCString &msg, const QByteArray &) {
        if (msg == "TestMarker()")
            arrived = true;
    });
    QCopChannel::send(channel, QCString("TestMarker()"));
    // ASSERT_TRUE leaves this helper only: on a timeout the failure is recorded and the calling
    // test goes on.
    ASSERT_TRUE(waitUntil([&] { return arrived; }));
}

// Joins a manager's signals to its own slots, so that an announcement also changes the loaded
// menu. MessagesBecomeSignals leaves this out and sees the bare signals.
void wire(AM_RegistryManager &m)
{
    QObject::connect(&m, &AM_RegistryManager::appInstalled, &m, &AM_RegistryManager::slotAppInstalled);
    QObject::connect(&m, &AM_RegistryManager::appUnInstalled, &m, &AM_RegistryManager::slotAppUnInstalled);
    QObject::connect(&m, &AM_RegistryManager::addAppToFolder, &m, &AM_RegistryManager::slotAddAppToFolder);
}
}  // namespace

class ChannelTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        writeFactory();
    }
    // Must run before the manager that should load the application is built. Attribute 2 and user
    // root are there to be overridden: the loaded entry has attribute 4 and uid 2000.
    void writeCardApp()
    {
        const QString base = AM_Global::getInstalledQtDir(AM_Global::DEVICE_CARD);
        // writeFile is given a path below the sandbox root, so the root prefix is cut off. With a
        // root of /tmp/s, the path /tmp/s/x/cardgame/cg becomes /x/cardgame/cg.
        sandbox.writeFile((base + "/cardgame/cg").mid(sandbox.root().size()), "x");
        writeReg(AM_RegistryManager::CardRegistry, "[" + CARD_APP.toLatin1() +
                                                       "]\nType = 2\nAttribute = 2\nDirectory = cardgame\n"
                                                       "Exec = cg\nName = Card Game\nUserID = root\n");
    }
};

TEST_F(ChannelTest, LockValuesInFilesEntriesAndMessages)
{
    AM_RegistryManager m;
    QSignalSpy changed(&m, &AM_RegistryManager::appLockValueChanged);
    const QUuid camera("{c1e0df66-11ef-4b33-bddb-0cbd13827312}");
    // A null id names no application and is refused.
    EXPECT_FALSE(m.setAppLockValue(QUuid(), 1));
    ASSERT_TRUE(m.setAppLockValue(camera, 3));
    EXPECT_EQ(m.getAppLockValue(camera), 3);
    EXPECT_EQ(m.getAppObject(Fx::CAMCORDER)->getAppLockValue(), 3);  // the shortcut with that id too
    EXPECT_EQ(readEntry(AM_RegistryManager::AppLockConfig, "AppLockValue", camera.toString()), "3");
    // The wait returns at the first signal. Flushing the channel afterwards gives a second one
    // time to arrive, so the count of 1 means exactly one.
    ASSERT_TRUE(changed.wait(SUITE_WAIT_MS));
    flushChannel(QCString(AM_RegistryManager::channelName()));
    EXPECT_EQ(changed.count(), 1);

    // The camcorder shortcut shares the camera's id and lock value, yet only the camera itself is
    // listed.
    Q3PtrList<AM_AppObject> lockable;
    m.getLockEnabledAppList(lockable);
    ASSERT_EQ(lockable.count(), 1u);
    EXPECT_EQ(lockable.at(0)->uuid, Fx::CAMERA);

    // The entry's own uuid ends in 0001 and its application id in 00aa. Looking up by id therefore
    // differs from looking up the entry: the first gives -1, the second finds the shortcut with
    // value 5.
    writeReg(AM_RegistryManager::UserRegistry, "[66666666-0000-0000-0000-000000000001]\nType = 4\nAttribute = 7\n"
                                               "AppID = {66666666-0000-0000-0000-0000000000aa}\n");
    writeReg(AM_RegistryManager::AppLockConfig, "[AppLockValue]\n{66666666-0000-0000-0000-0000000000aa} = 5\n"
                                                "{c1e0df66-11ef-4b33-bddb-0cbd13827312} = 7\n");
    // Built after both files are written, because m loaded its entries before they existed in this
    // form.
    AM_RegistryManager fresh;
    EXPECT_EQ(fresh.getAppLockValue(QUuid("{66666666-0000-0000-0000-0000000000aa}")), -1);  // only a shortcut has it
    EXPECT_EQ(fresh.getAppObject("66666666-0000-0000-0000-000000000001")->getAppLockValue(), 5);
    // Another process changed the file: the reload picks it up.
    writeReg(AM_RegistryManager::AppLockConfig, "[AppLockValue]\n{c1e0df66-11ef-4b33-bddb-0cbd13827312} = 9\n");
    fresh.slotReloadAppLockValue();
    EXPECT_EQ(fresh.getAppLockValue(camera), 9);
    // The new file no longer names the id ending in 00aa. A reload changes only the values it
    // finds, so that entry keeps 5.
    EXPECT_EQ(fresh.getAppObject("66666666-0000-0000-0000-000000000001")->getAppLockValue(), 5);
}

TEST_F(ChannelTest, AnUnreadableLockFileLocks)
{
    const QString lockPath = AM_RegistryManager::getConfigFileName(AM_RegistryManager::AppLockConfig);
    QDir().mkpath(lockPath);  // something that cannot be read as the lock file
    AM_RegistryManager m;
    const QUuid camera("{c1e0df66-11ef-4b33-bddb-0cbd13827312}");
    EXPECT_NE(m.getAppLockValue(camera), 0);
    // Clears the value in memory first, so a nonzero result below must come from the reload and
    // not from the first load.
    m.getAppObject(Fx::CAMERA)->setAppLockValue(0);
    m.slotReloadAppLockValue();
    EXPECT_NE(m.getAppLockValue(camera), 0);
}

TEST_F(ChannelTest, MessagesBecomeSignals)
{
    AM_RegistryManager m;
    AM_RegistryManager second;  // made while another listens: it hears the channel too
    QSignalSpy installed(&m, &AM_RegistryManager::appInstalled);
    QSignalSpy installedSecond(&second, &AM_RegistryManager::appInstalled);
    QSignalSpy added(&m, &AM_RegistryManager::addAppToFolder);
    QSignalSpy removed(&m, &AM_RegistryManager::appUnInstalled);
    const QCString ch(AM_RegistryManager::channelName());
    // Only two of the four arguments are packed. The missing folder is reported as a null string
    // and the missing position as -1, while the leading 2 arrives as DEVICE_CARD.
    QCopChannel::send(ch, "InstallApp(int, QString, QString, int)",
                      pack([](QDataStream &s) { s << 2 << QString("u1"); }));
    QCopChannel::send(ch, "AddAppToFolder(QString, QString, int)",
                      pack([](QDataStream &s) { s << QString("u1") << QString() << 3; }));
    QCopChannel::send(ch, "AddAppToFolder(QString, QString, int)",
                      pack([](QDataStream &s) { s << QString("u1") << QString("f1") << 3; }));
    QCopChannel::send(ch, "UninstallApp(QString)", pack([](QDataStream &s) { s << QString("u1") << QString("f1"); }));
    QCopChannel::send(ch, "SomethingElse()");
    // The removal was sent after the install and both folder messages, so once it is heard their
    // counts are final.
    ASSERT_TRUE(removed.wait(SUITE_WAIT_MS));
    ASSERT_EQ(installed.count(), 1);
    EXPECT_EQ(installedSecond.count(), 1);
    EXPECT_EQ(installed.at(0).at(0).value<AM_Global::Device>(), AM_Global::DEVICE_CARD);
    EXPECT_TRUE(installed.at(0).at(2).toString().isNull());
    EXPECT_EQ(installed.at(0).at(3).toInt(), -1);
    ASSERT_EQ(added.count(), 1);  // none for the empty folder text
    EXPECT_EQ(added.at(0).at(1).toString(), "f1");
}

TEST_F(ChannelTest, ReceiversBelieveTheFilesNotTheMessage)
{
    AM_RegistryManager m;
    wire(m);
    QSignalSpy removed(&m, &AM_RegistryManager::appUnInstalled);
    // A forged removal of an application the menu still lists.
    QCopChannel::send(QCString(AM_RegistryManager::channelName()), "UninstallApp(QString)",
                      pack([](QDataStream &s) { s << Fx::CALC << Fx::GAMES; }));
    // A forged install of a record no install file holds.
    QCopChannel::send(QCString(AM_RegistryManager::channelName()), "InstallApp(int, QString, QString, int)",
                      pack([](QDataStream &s) { s << 1 << QString("77777777-0000-0000-0000-000000000001") << Fx::GAMES << 0; }));
    // The removal signal is still emitted for such a message; it is the connected slot that checks
    // the files and keeps the entry. The install was sent later, so the flush is needed before its
    // absence means anything.
    ASSERT_TRUE(removed.wait(SUITE_WAIT_MS));
    flushChannel(QCString(AM_RegistryManager::channelName()));
    EXPECT_TRUE(m.getAppObject(Fx::CALC));
    EXPECT_EQ(uuidsOf(static_cast<AM_Folder *>(m.getAppObject(Fx::GAMES))), QStringList({Fx::CAMERA, Fx::CALC}));
    EXPECT_FALSE(m.getAppObject("77777777-0000-0000-0000-000000000001"));
}

TEST_F(ChannelTest, CardApplicationsLeaveAndReturnToTheirPlace)
{
    writeCardApp();
    AM_RegistryManager m;
    wire(m);
    AM_AppObject *app = m.getAppObject(CARD_APP);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->attribute, 4);           // a card application counts as installed
    EXPECT_EQ(static_cast<AM_AppLnk *>(app)->uid, 2000);  // and never runs as root
    EXPECT_EQ(app->device, AM_Global::DEVICE_CARD);
    // This pointer is used again after the card has left, so the folder object has to outlive the
    // change. The card application is looked up by uuid each time instead, because its entry goes
    // away.
    auto *games = static_cast<AM_Folder *>(m.getAppObject(Fx::GAMES));
    EXPECT_EQ(uuidsOf(games), QStringList({Fx::CAMERA, Fx::CALC, CARD_APP}));
    // Moves the card application from the end to index 1. If it stayed last, returning to its
    // place could not be told from being appended.
    ASSERT_TRUE(m.changeOrder(Fx::GAMES, {Fx::CAMERA, CARD_APP, Fx::CALC}));

    QSignalSpy removed(&m, &AM_RegistryManager::appUnInstalled);
    // Called directly rather than sent, so the handling is over when the call returns and no wait
    // is needed.
    m.slotHotPlugForceUpdate("MmcsdShmUpdate(int)", pack([](QDataStream &s) { s << 5; }));
    EXPECT_TRUE(m.getAppObject(CARD_APP)->parentFolder);  // state 5 means nothing
    sendCardState(2);
    ASSERT_TRUE(removed.wait(SUITE_WAIT_MS));
    // The removal signal can come before the rest of the handling is done, so the checks wait
    // until the channel is drained.
    flushChannel(ZApplication::systemChannelName());
    EXPECT_FALSE(m.getAppObject(CARD_APP));
    EXPECT_EQ(uuidsOf(games), QStringList({Fx::CAMERA, Fx::CALC}));
    // The order was camera at 0, the card application at 1 and the calculator at 2, so position 1
    // is remembered while the card is out.
    EXPECT_EQ(readEntry(AM_RegistryManager::PlugCardRegistry, CARD_APP, "Pos"), "1");
    EXPECT_FALSE(items(AM_RegistryManager::UserMenuTree, Fx::GAMES).contains(CARD_APP));

    QSignalSpy folders(&m, &AM_RegistryManager::folderChanged);
    sendCardState(1);
    ASSERT_TRUE(folders.wait(SUITE_WAIT_MS));
    flushChannel(ZApplication::systemChannelName());
    // Back between the other two, in the loaded folder and in the menu file alike, thanks to the
    // remembered position.
    EXPECT_EQ(uuidsOf(games), QStringList({Fx::CAMERA, CARD_APP, Fx::CALC}));
    EXPECT_EQ(items(AM_RegistryManager::UserMenuTree, Fx::GAMES), QStringList({Fx::CAMERA, CARD_APP, Fx::CALC}));

    // Plugged in again while already placed: nothing changes.
    m.handleCardPlugIn(AM_RegistryManager::CardRegistry);
    EXPECT_EQ(uuidsOf(games).count(CARD_APP), 1);
}

TEST_F(ChannelTest, AnotherProcessSeesInstallsAndTheCard)
{
    writeCardApp();
    ServerProcess peer;
    // The peer must be listening before anything is sent, since a message sent earlier would not
    // reach it.
    ASSERT_TRUE(peer.startUntilLine(APPMGR_PEER, {"watch"}, "ready"));
    // Reads on past unrelated lines, at most 40 of them, and gives up on an empty read. Lines read
    // are gone, so calls must follow the order in which the peer prints.
    auto waitFor = [&](const std::string &needle) {
        for (int i = 0; i < 40; ++i) {
            const std::string line = peer.readLine(SUITE_WAIT_MS);
            if (line.empty())
                return false;
            if (line.find(needle) != std::string::npos)
                return true;
        }
        return false;
    };

    // Declared outside the block because the expected line needs it after the manager is gone.
    // With that manager destroyed, the card messages below are not handled by any manager in this
    // process.
    QString uuid;
    {
        const QString base = AM_Global::getInstalledQtDir(AM_Global::DEVICE_PHONE);
        sandbox.writeFile((base + "/chess/chess").mid(sandbox.root().size()), "x");
        AM_RegistryManager m;
        AM_RegistryManager::AM_AppRecord r;
        r.type = "2";
        r.attribute = "4";
        r.directory = "chess";
        r.exec = "chess";
        r.visible = true;
        ASSERT_TRUE(m.addAppToRegistry(r, uuid, Fx::OFFICE, AM_Global::DEVICE_PHONE, -1));
    }
    // Position -1 appends, so the new uuid is expected behind the portal entry.
    EXPECT_TRUE(waitFor("folder " + Fx::OFFICE.toStdString() + " " + Fx::PORTAL.toStdString() + "," +
                        uuid.toStdString()));

    // State 3 takes the card's applications away here and state 8 brings them back, as 2 and 1 do
    // in the test above.
    sendCardState(3);
    EXPECT_TRUE(waitFor("folder " + Fx::GAMES.toStdString() + " " + Fx::CAMERA.toStdString() + "," +
                        Fx::CALC.toStdString()));
    sendCardState(8);
    EXPECT_TRUE(waitFor("folder " + Fx::GAMES.toStdString() + " " + Fx::CAMERA.toStdString() + "," +
                        Fx::CALC.toStdString() + "," + CARD_APP.toStdString()));
    // Asks the peer to end by itself before stop is called.
    QCopChannel::send(QCString("AM/Test/PeerControl"), QCString("quit()"));
    peer.stop();
}
