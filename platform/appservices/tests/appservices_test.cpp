// The application-manager services: directories inside the sandbox, sizes, recorded launcher
// requests, the MIME table with its overlays, and the configurable switches.
#include "am_global.h"
#include "am_launcherinterface.h"
#include "am_mimetype.h"
#include "am_servicelog.h"
#include "sandbox.h"
#include "setup_utility.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

// The log, the MIME registrations and the launcher's answer belong to the process and would leak
// from one test into the next, so each test starts by resetting them. Tests that compare whole
// logs rely on this.
class AppServicesTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        AM_ServiceLog::clear();
        AM_MimeType::instance()->resetRegistrations();
        AM_LauncherInterface::setResult(true);
    }
};

TEST_F(AppServicesTest, DirectoriesLieInsideThePhoneRoot)
{
    const QString root = sandbox.root();
    for (const QString &d : {AM_Global::getPreloadDir(), AM_Global::getNativeDir(), AM_Global::getAppWriteAmDir(),
                             AM_Global::getInstCardDir(), AM_Global::getInstalledQtDir(AM_Global::DEVICE_PHONE),
                             AM_Global::getInstalledQtDir(AM_Global::DEVICE_CARD)})
        EXPECT_TRUE(d.startsWith(root)) << d.toStdString();
    // Phone and card must not share a folder, and a device number of 3 must give the null string
    // instead of some default path.
    EXPECT_NE(AM_Global::getInstalledQtDir(AM_Global::DEVICE_PHONE),
              AM_Global::getInstalledQtDir(AM_Global::DEVICE_CARD));
    EXPECT_TRUE(AM_Global::getInstalledQtDir(AM_Global::Device(3)).isNull());
}

TEST_F(AppServicesTest, SizesCountFilesRecursivelyAndMissingDirsAreEmpty)
{
    sandbox.writeFile("/apps/a/one", QByteArray(3000, 'x'));
    sandbox.writeFile("/apps/a/sub/two", QByteArray(5000, 'y'));
    // 3000 bytes in one plus 5000 in sub/two make 8000, which proves the walk enters subfolders.
    // The block size is only bounded from below, because the space a file takes up depends on the
    // file system.
    EXPECT_EQ(AM_Global::getDirSize(sandbox.path("/apps/a")), 8000);
    EXPECT_GE(AM_Global::getBlockSize(sandbox.path("/apps/a")), 8000u);
    EXPECT_EQ(AM_Global::getDirSize(sandbox.path("/apps/none")), 0);
    EXPECT_EQ(AM_Global::getBlockSize(sandbox.path("/apps/none")), 0u);
}

TEST_F(AppServicesTest, LauncherRequestsAreRecordedInOrder)
{
    AM_ActionData a;
    a.setOpenWithSystemApp();
    a.setAction("launch");
    a.setObject("u1");
    a.setValue("path", "/x/run");
    a.setValue("uid", 2000);
    EXPECT_TRUE(a.invoke());
    EXPECT_TRUE(AM_LauncherInterface::launchApp(QUuid("{067a149d-00b4-4ba3-b839-11ab2dbd88c0}"), true));
    // From here the launcher refuses, yet the request must still be logged: the log has three
    // entries although the third call returned false.
    AM_LauncherInterface::setResult(false);
    EXPECT_FALSE(AM_LauncherInterface::autoOpenWithAnotherApp(QUuid("{95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40}"),
                                                              "http://a/", true));
    const QStringList log = AM_ServiceLog::entries();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].contains("action=launch object=u1 system=true"));
    EXPECT_TRUE(log[0].contains("path=/x/run"));
    EXPECT_TRUE(log[0].contains("uid=2000"));
    EXPECT_EQ(log[1], "launchApp {067a149d-00b4-4ba3-b839-11ab2dbd88c0} true");
    EXPECT_EQ(log[2], "autoOpenWithAnotherApp {95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40} http://a/ true");
    // Only this process has written to the shared file since SetUp cleared it, so both views must
    // hold the same lines in the same order.
    EXPECT_EQ(AM_ServiceLog::sharedEntries(), log);
}

TEST_F(AppServicesTest, ActionRecordsSurviveTheirTextFormAndRejectGarbage)
{
    AM_ActionData a;
    // The line break is the hard part for a text form: written raw, it would split the value into
    // two lines.
    a.setAction("SendEmail");
    a.setValue("Body", "line1\nline2");
    a.setOpenApp(QUuid::createUuid());
    a.setEncodedString("x=1");
    AM_ActionData b;
    ASSERT_TRUE(AM_ActionData::deserialize(a.serialize(), b));
    // The records are compared through describe(), so a field counts here only as far as that text
    // shows it.
    EXPECT_EQ(b.describe(), a.describe());
    EXPECT_FALSE(AM_ActionData::deserialize("not a record", b));
}

TEST_F(AppServicesTest, ActionReceiverGetsRequestsSentToThisProgram)
{
    AM_ActionReceiver *r = AM_ActionReceiver::instance();
    // The spy has to exist before the request is sent, or it could miss the signal. wait() returns
    // true only for a signal that arrives while it waits, so the test also expects delivery
    // through the event loop and not inside sendTo().
    QSignalSpy spy(r, &AM_ActionReceiver::receiveAction);
    AM_ActionData a;
    a.setAction("SendEmail");
    a.setValue("To", "a@b");
    ASSERT_TRUE(AM_ActionReceiver::sendTo(QCoreApplication::applicationName(), a));
    ASSERT_TRUE(spy.wait(SUITE_WAIT_MS));
    EXPECT_EQ(spy.at(0).at(0).value<AM_ActionData>().getValue("To"), "a@b");
}

TEST_F(AppServicesTest, MimeTableLayers)
{
    AM_MimeType *m = AM_MimeType::instance();
    // These three checks run before a settings file is written, so the built-in table answers
    // them; "zzz" is unknown to it and serves as the probe for the upper layers.
    EXPECT_EQ(m->getMimeIdByExt("MP3"), "audio/mpeg");
    EXPECT_TRUE(m->getMimeIdByExt("zzz").isNull());
    EXPECT_EQ(m->getAppByExtEx("jpg"), QUuid("{9faafa35-0688-4529-8310-04f215cb2d0c}"));

    QDir().mkpath(AM_Global::getAppWriteAmDir());
    // writeFile() takes a path as the phone sees it, while configPath() already starts with the
    // sandbox root, so mid() cuts that prefix off.
    sandbox.writeFile(AM_MimeType::configPath().mid(sandbox.root().size()),
                      "[Extensions]\nzzz = application/x-zzz\n[application/x-zzz]\nApps = {a};{b}\nDefault = {b}\n");
    // The same table object answered null for "zzz" above. It finds the new entry without a reset
    // because the file is consulted again on each lookup.
    EXPECT_EQ(m->getMimeIdByExt("zzz"), "application/x-zzz");
    AM_MimeTypeData d;
    ASSERT_TRUE(m->getMimeTypeDataEx("application/x-zzz", d));
    EXPECT_EQ(d.apps, QStringList({"{a}", "{b}"}));
    EXPECT_EQ(d.defaultApp, "{b}");

    // The file still says application/x-zzz, so the next check shows that a registration wins over
    // it.
    m->registerExtension("zzz", "application/other");
    EXPECT_EQ(m->getMimeIdByExt("zzz"), "application/other");
    // This id has no registration, no group in the file, no known prefix and no row in the
    // built-in table, so it falls through every layer.
    EXPECT_FALSE(m->getMimeTypeDataEx("application/unknown", d));
    // The log keeps the extension as the caller spelled it, not the lower-case form used for the
    // search.
    EXPECT_TRUE(AM_ServiceLog::entries().contains("getMimeIdByExt MP3"));
}

TEST_F(AppServicesTest, SwitchesAreConfigurable)
{
    // Starts as true so that the check after the call proves getFlexBit() writes false for an
    // unknown switch and does not just leave the variable alone.
    bool v = true;
    EXPECT_FALSE(SETUP_Utility::getFlexBit(174, v));
    EXPECT_FALSE(v);
    EXPECT_FALSE(AM_Global::QRTNFlexBitEnable());
    ASSERT_TRUE(SETUP_Utility::configureFlexBit(174, true));
    SETUP_Utility u;
    EXPECT_TRUE(u.getFlexBit(174, v));
    EXPECT_TRUE(v);
    // The helper in AM_Global follows switch 174: it was false above while the switch was unset
    // and turns true once it is configured.
    EXPECT_TRUE(AM_Global::QRTNFlexBitEnable());

    EXPECT_FALSE(SETUP_Utility::getImsiChangedFlag());
    SETUP_Utility::configureImsiChanged(true);
    EXPECT_TRUE(SETUP_Utility::getImsiChangedFlag());

    // 60 stands for a caller's own default: it must survive the failed read and be replaced by 15
    // only after a time is configured.
    int secs = 60;
    EXPECT_FALSE(SETUP_Utility::getLcdSleepTime(secs));
    EXPECT_EQ(secs, 60);
    SETUP_Utility::configureLcdSleepTime(15);
    EXPECT_TRUE(SETUP_Utility::getLcdSleepTime(secs));
    EXPECT_EQ(secs, 15);
}

TEST_F(AppServicesTest, WallpaperNeedsAnExistingFileAndFollowsTheScriptedAnswer)
{
    const QString img = sandbox.writeFile("/tmp/w.png", "png");
    EXPECT_FALSE(AM_Global::setWallPaper(sandbox.path("/tmp/none.png")));
    EXPECT_TRUE(AM_Global::setWallPaper(img));
    EXPECT_EQ(AM_Global::currentWallPaper(), img);
    // The file exists and was accepted a moment ago, so this refusal can come only from the
    // scripted answer.
    AM_Global::setWallPaperResult(false);
    EXPECT_FALSE(AM_Global::setWallPaper(img));
    // SetUp does not restore this answer, so the test puts it back to true itself.
    AM_Global::setWallPaperResult(true);
    const char rec[4] = {1, 2, 3, 4};
    EXPECT_TRUE(AM_Global::sendWapPushMsgToMessagingCenter(rec, 4));
    EXPECT_EQ(AM_Global::lastWapPushRecord(), QByteArray(rec, 4));
}

// The shared record files sit in a folder of this user's alone and are never opened through a
// link: a link planted where the log or the push records go is neither appended to nor read, and
// the file it points at keeps its contents. A folder left open to others is closed first.
TEST_F(AppServicesTest, SharedFilesAreKeptPrivateAndNeverFollowLinks)
{
    const QString folder = AM_ServiceLog::sharedFolder();
    EXPECT_EQ(folder, sandbox.path("/tmp/.am"));
    const QString victim = sandbox.writeFile("/home/victim/notes.txt", "mine\n");
    QDir().mkpath(folder);
    // Opens the folder to other users on purpose; the permission check near the end passes only if
    // using the log or the push records has closed it again.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    // Each case pairs a writer with a reader of the same shared file, so both directions are tried
    // against one planted link.
    struct Case {
        const char *what;
        QString path;
        std::function<void()> write;
        std::function<bool()> readNothing;
    } cases[] = {
        {"service log", AM_ServiceLog::sharedLogPath(), [] { AM_ServiceLog::record("launchApp x"); },
         [] { return AM_ServiceLog::sharedEntries().isEmpty(); }},
        {"push records", AM_Global::wapPushRecordPath(),
         [] { AM_Global::sendWapPushMsgToMessagingCenter("abcd", 4); },
         [] { return AM_Global::sharedWapPushRecords().isEmpty(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.path.startsWith(folder + "/")) << c.path.toStdString();
        // QFile::link() fails when the name is already taken, so a file left there has to go
        // first.
        QFile::remove(c.path);
        ASSERT_TRUE(QFile::link(victim, c.path));
        c.write();
        // The link is still in place here. Had the reader followed it, the line "mine" from the
        // target would come back and the result would not be empty.
        EXPECT_TRUE(c.readNothing());
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::ReadOnly));
        EXPECT_EQ(v.readAll(), QByteArray("mine\n"));
        // Removes the link itself, not its target, so that the plain records below can create a
        // real file under this name.
        QFile::remove(c.path);
    }
    // The mask keeps just the group and other bits, and all six must be off; the owner's bits are
    // not compared.
    EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup),
              QFileDevice::Permissions());
    // Without a link in the way the records go through as before.
    AM_ServiceLog::clear();
    AM_ServiceLog::record("launchApp y");
    // Exactly one entry: "launchApp x", sent while the link was in the way, must not turn up
    // later. The push records below are held to the same rule.
    EXPECT_EQ(AM_ServiceLog::sharedEntries(), QStringList{"launchApp y"});
    AM_Global::sendWapPushMsgToMessagingCenter("abcd", 4);
    EXPECT_EQ(AM_Global::sharedWapPushRecords(), QList<QByteArray>{"abcd"});
}
