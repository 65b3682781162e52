/*
 * Checks the text look-up, the screen geometry and screenshots inside the test process, and the
 * application frame from outside by running the ZAPP_PEER program. The channel tests wait for the
 * peer's ready line, send it QCop messages and compare what it prints line by line. Each printed
 * line has to be read in turn, since one left unread would be taken as the answer to the next
 * message. The display test starts the same program through QProcess and judges it by its exit
 * code and error text.
 */
#include "qcopchannel.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"
#include "screenshot.h"
#include "zapplication.h"
#include "zglobal.h"
#include "ztextlookup.h"

#include <QDataStream>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QLabel>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(TextLookup, GivesTranslationThenDefaultNeverTheIdentifier)
{
    TestSandbox sandbox;
    ZTextLookup t;
    sandbox.writeFile("/usr/language/fr.lng", "[TEXT]\nTXT_RID_D1BUTTON_OK = D'accord\n");
    // Without the table the first case would have nothing to find, so the test stops here.
    ASSERT_TRUE(t.loadTable(sandbox.path("/usr/language/fr.lng")));
    struct Case {
        const char *id;
        const char *def;
        const char *want;
    } cases[] = {
        {"TXT_RID_D1BUTTON_OK", "OK", "D'accord"},
        {"TXT_RID_UNKNOWN", "Cancel", "Cancel"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(t.translate("QObject", c.id, c.def), QString::fromUtf8(c.want)) << c.id;
    // Ordinary texts are left to Qt's own translation.
    EXPECT_TRUE(t.translate("QObject", "Plain text", "comment").isNull());
    // The test main installed the look-up: the programs' own call gives the default.
    EXPECT_EQ(QObject::tr("TXT_RID_SOMETHING_NEW", "Something"), "Something");
    EXPECT_EQ(Z_text("TXT_RID_SOMETHING_NEW", "Something"), "Something");
}

TEST(ZGlobalGeometry, SoftKeysTileTheBottomBar)
{
    EXPECT_EQ(ZGlobal::getScreenR(), QRect(0, 0, 240, 320));
    const QRect cst = ZGlobal::getCstR();
    // QRect::bottom() is top + height - 1, so the last of 320 rows is 319.
    EXPECT_EQ(cst.bottom(), 319);
    // x is where the next key must start. Each key begins where the one before ended, and the
    // three widths must add up to 240, the screen's width, so the keys leave no gap and do not
    // overlap.
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        QRect k = ZGlobal::getSoftKeyR(i);
        EXPECT_EQ(k.x(), x);
        EXPECT_EQ(k.y(), cst.y());
        x += k.width();
    }
    EXPECT_EQ(x, 240);
    EXPECT_FALSE(ZGlobal::getSoftKeyR(3).isValid());
    // Status bar, content and soft-key bar stack without a gap; the + 1 turns the last row of one
    // area into the first row of the next.
    EXPECT_EQ(ZGlobal::getContentR().top(), ZGlobal::getStatusBarR().bottom() + 1);
    EXPECT_EQ(ZGlobal::getContentR().bottom() + 1, cst.top());
}

TEST(ZApplicationChannels, NameFollowsTheProgram)
{
    EXPECT_EQ(ZApplication::appChannelNameFor("mailclient"), QCString("QPE/Application/mailclient"));
}

TEST(ZApplicationChannels, ProgramHearsItsOwnAndTheSystemChannel)
{
    // Declared before the program, so it is destroyed after it and outlives the running peer.
    TestSandbox sandbox;
    ServerProcess program;
    // The ready line must come first: sending to a channel without a listener is no error, so a
    // message sent too early would be lost and the read below would fail instead.
    ASSERT_TRUE(program.startUntilLine(ZAPP_PEER, {"-platform", "offscreen"}, "ready QPE/Application/zapp_peer"));
    EXPECT_TRUE(QCopChannel::isRegistered("QPE/Application/zapp_peer"));
    ASSERT_TRUE(QCopChannel::send("QPE/System", "shutDown()", "now"));
    EXPECT_EQ(program.readLine(), "sys shutDown() now");
    ASSERT_TRUE(QCopChannel::send("QPE/Application/zapp_peer", "setDocument(QString)", "/a.txt"));
    EXPECT_EQ(program.readLine(), "app setDocument(QString) /a.txt");
    ASSERT_TRUE(QCopChannel::send("QPE/Application/zapp_peer", "quit"));
    // The peer prints the kind of channel, the message and the data; without data the line ends in
    // a space.
    EXPECT_EQ(program.readLine(), "app quit ");
    // The peer ends by itself some time after the message, so its registration is looked at only
    // once the process is gone.
    EXPECT_TRUE(waitUntil([&] { return !program.running(); }));
    EXPECT_FALSE(QCopChannel::isRegistered("QPE/Application/zapp_peer"));
}

// The frame's own messages reach the program's signals and hooks; a bridge request cut short
// reaches nothing, and "quit()" ends the program through its tryQuit hook.
TEST(ZApplicationChannels, FrameMessagesReachSignalsAndHooks)
{
    TestSandbox sandbox;
    ServerProcess program;
    ASSERT_TRUE(program.startUntilLine(ZAPP_PEER, {"-platform", "offscreen"}, "ready QPE/Application/zapp_peer"));
    const QCString app("QPE/Application/zapp_peer");
    ASSERT_TRUE(QCopChannel::send(app, "raise()"));
    EXPECT_EQ(program.readLine(), "app raise() ");
    EXPECT_EQ(program.readLine(), "signal signalRaise");
    ASSERT_TRUE(QCopChannel::send(app, "clickAppIcon()"));
    EXPECT_EQ(program.readLine(), "app clickAppIcon() ");
    EXPECT_EQ(program.readLine(), "signal clickAppIcon");

    // QDataStream writes each byte array as a 4-byte length and its bytes, so the request is 4 +
    // 13 + 4 + 3 = 24 bytes long. Its first 6 bytes hold the length 13 and only "op" of the name.
    QByteArray request;
    {
        QDataStream out(&request, QIODevice::WriteOnly);
        out << QByteArray("open(QString)") << QByteArray("doc");
    }
    // Cut short: only the plain application message is seen.
    ASSERT_TRUE(QCopChannel::send(app, "bridge(QCString,QByteArray)", request.left(6)));
    // The first 32 characters are the text up to and including the space after the message; the
    // raw request bytes behind it are not compared.
    EXPECT_EQ(program.readLine().substr(0, 32), "app bridge(QCString,QByteArray) ");
    ASSERT_TRUE(QCopChannel::send(app, "bridge(QCString,QByteArray)", request));
    // This also proves that the short request raised no signal, because its signal line would have
    // been read here first.
    EXPECT_EQ(program.readLine().substr(0, 32), "app bridge(QCString,QByteArray) ");
    EXPECT_EQ(program.readLine(), "signal signalBridgeMessage open(QString) doc");
    EXPECT_EQ(program.readLine(), "signal signalBridgeMessage(data) doc");

    ASSERT_TRUE(QCopChannel::send("QPE/System", "languageChanged()"));
    EXPECT_EQ(program.readLine(), "sys languageChanged() ");
    EXPECT_EQ(program.readLine(), "hook slotLanguageChange");

    ASSERT_TRUE(QCopChannel::send(app, "quit()"));
    EXPECT_EQ(program.readLine(), "app quit() ");
    EXPECT_EQ(program.readLine(), "hook tryQuit");
    EXPECT_TRUE(waitUntil([&] { return !program.running(); }));
}

// Without a screen Qt would abort with a core dump; the program says why and ends with status 1.
TEST(ZApplicationStart, WithoutAReachableDisplayEndsWithAPlainError)
{
    TestSandbox sandbox;
    struct Case {
        const char *display; // nullptr: unset
        const char *said;
    } cases[] = {
        {nullptr, "DISPLAY is not set"},
        {"", "DISPLAY is not set"},
        {":60999", "no X server answers on display :60999"},
        {"unix:60999.0", "no X server answers on display unix:60999.0"},
    };
    for (const auto &c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Either of these two variables could let Qt start without an X server, and the case would
        // then test nothing.
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        // Removed first, so that the null case leaves it unset while the "" case sets it to an
        // empty value.
        env.remove("DISPLAY");
        if (c.display)
            env.insert("DISPLAY", c.display);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ZAPP_PEER, QStringList());
        // Also false when the program could not be started, so the checks below only see a process
        // that ran and ended.
        ASSERT_TRUE(p.waitForFinished(60000)) << (c.display ? c.display : "(unset)");
        // The exit code means something only after a normal exit; an abort would show up here as
        // CrashExit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        EXPECT_TRUE(err.contains("QT_QPA_PLATFORM=offscreen")) << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

TEST(Screenshot, WidgetIsSavedAsPng)
{
    QLabel label("screen");
    label.resize(ZGlobal::getScreenR().size());
    const QString path = saveScreenshot(&label, "platform_label");
    ASSERT_FALSE(path.isEmpty());
    // Read back from the disk, so the file itself is tested; an unreadable one would give a null
    // image of size 0x0.
    QImage back(path);
    EXPECT_EQ(back.size(), QSize(240, 320));
}

} // namespace
