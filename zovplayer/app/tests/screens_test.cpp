// The play widget, the play screen and the main widget, headless on the offscreen platform, with
// packages and descriptors made in the test. The program itself is run for its one-argument
// hand-over, which never opens a window.
#include "am_global.h"
#include "atomicfile.h"
#include "am_servicelog.h"
#include "napi.h"
#include "fixtures.h"
#include "programrun.h"
#include "qcopchannel.h"
#include "qpopupmenu.h"
#include "programdriver.h"
#include "sandbox.h"
#include "setup_api.h"
#include "screenshot.h"
#include "uiscript.h"
#include "wait.h"
#include "zovhost.h"
#include "zovdownloadscreen.h"
#include "zovlistscreen.h"
#include "zovmainwidget.h"
#include "zovnavigation.h"
#include "zovplaymainwidget.h"
#include "zovplaywidget.h"
#include "zovsound.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using zovw::Bytes;

namespace {

// Drives the player's screens without a visible window: files are written into a sandbox, a screen
// or the main widget is started on them, and results are read from the shared state, the recorded
// messages and the screens' single instances. Events are sent or posted by hand and the event loop
// is run until they have taken effect, because nothing else turns it between steps. Some tests
// start the real program as a process on files from the same sandbox. State, messages and single
// instances outlive a test, so they are reset before it and removed after it.
class ZovScreens : public SandboxedTest {
protected:
    // Clears what lives outside the fixture object, including the wallpaper answer that one test
    // turns to failure. NAPI is reset after the ini file is written, so settings read from then on
    // are the ones given here.
    void SetUp() override
    {
        ZovResetState();
        ZovStorageReset();
        UiScript::clear();
        AM_ServiceLog::clear();
        AM_Global::setWallPaperResult(true);
        // A data link that opens and never answers: a started download stays on its screen.
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\napn=qrtnwap\nresult=pending\n");
        NAPI_Reset();
    }
    // The main widget goes first because it deletes its own screens; the instances asked for
    // afterwards are then null, and deleting null does nothing. Screens made without a main widget
    // are removed by those same lines.
    void TearDown() override
    {
        delete m_main;
        delete ZovPlayMainWidget::existingInstance();
        delete ZovListMainWidget::existingInstance();
        delete ZovDownLWidget::existingInstance();
        QApplication::processEvents();
        // processEvents does not carry out deleteLater requests by itself, so they are flushed
        // here, before the next test makes new instances.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UiScript::clear();
    }
    QString writePackage(const QString &name, const QByteArray &bytes)
    {
        return sandbox.writeFile("/kelvolocal/download/qarnel/MyTavro/" + name, bytes);
    }
    // A null title leaves the element out altogether, while an empty but non-null one would write
    // an empty element. The path is fixed, so a second call overwrites the first descriptor.
    QString writeDescriptor(const QString &title)
    {
        const QString titleElement = title.isNull() ? QString() : "<title>" + title + "</title>";
        return sandbox.writeFile("/tmp/descriptor.dd",
                                 ("<?xml version=\"1.0\" encoding=\"utf-8\"?><animation>" + titleElement +
                                  "<zovurl>http://127.0.0.1/a.zov</zovurl><apn>wap</apn><size>100</size></animation>")
                                     .toUtf8());
    }
    // Overwrites m_main without deleting it. A test that starts a second main widget must first
    // delete the old one and set the member to null, or TearDown would delete it twice.
    ZovMainWidget *startMain(const QString &mode, const QString &path)
    {
        m_main = new ZovMainWidget(nullptr, nullptr, mode, path);
        QApplication::processEvents();
        return m_main;
    }
    // Looks for a part of any message recorded since the last clear. Clear the record before
    // checking for a text that an earlier step may already have shown.
    static bool shownContains(const QString &text)
    {
        for (const QString &line : UiScript::shown())
            if (line.contains(text))
                return true;
        return false;
    }
    ZovMainWidget *m_main = nullptr;
};

// Red pixels of the moving square in a 16-bit picture.
int redPixels(const QImage &image)
{
    int n = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            // The limits are wide because 16-bit colour keeps only five or six bits of each
            // channel, so a pure red may not come back exactly.
            const QColor c = rgb.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    return n;
}

TEST(ZovPlayWidgetKeys, TableLookup)
{
    // Digits map to their character codes (5 to 53, 0 to 48), and 0 means the key is not for the
    // engine. Return is mapped but the keypad's Enter is not.
    const struct {
        int qt, engine;
    } cases[] = {{Qt::Key_Up, 14},   {Qt::Key_Down, 15},  {Qt::Key_Left, 1}, {Qt::Key_Right, 2},
                 {Qt::Key_Return, 13}, {Qt::Key_F3, 8},   {Qt::Key_5, 53},   {Qt::Key_0, 48},
                 {Qt::Key_A, 0},     {Qt::Key_Enter, 0},  {0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ZovPlayWidget::keyCode(c.qt), c.engine) << std::hex << c.qt;
}

TEST_F(ZovScreens, PlayWidgetRefusesWhatIsNoPlayablePackage)
{
    const QByteArray good = playablePackage();
    QByteArray badDigest = packageFile(metadataFor("x", movingSquareMovie(), QString(40, QChar('0'))),
                                       movingSquareMovie());
    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"empty path", QString()},
        {"missing file", sandbox.path("/nothing.zov")},
        {"not a package", sandbox.writeFile("/junk.zov", "hello")},
        {"digest mismatch", writePackage("bad.zov", badDigest)},
        {"download in progress", writePackage("part.zov", good.left(good.size() - 10))},
    };
    for (const auto &c : cases) {
        // A new widget for each case, so a null instance cannot be left over from the case before.
        // It is given an area because a widget without one is refused whatever the file.
        ZovPlayWidget widget;
        widget.resize(240, 266);
        EXPECT_EQ(widget.openFile(c.path), -1) << c.name;
        EXPECT_EQ(widget.instance(), nullptr) << c.name;
        EXPECT_EQ(widget.frameImage(), nullptr) << c.name;
    }
}

TEST_F(ZovScreens, AFrameBufferTheEngineRefusesIsAFailure)
{
    // A widget without area lends no pixel memory: the engine refuses it, and so must openFile.
    ZovPlayWidget widget;
    widget.resize(0, 0);
    EXPECT_EQ(widget.openFile(writePackage("square.zov", playablePackage())), -1);
    EXPECT_EQ(widget.instance(), nullptr);
    // -1 means no timer runs: a failed open must not leave one ticking without an engine.
    EXPECT_EQ(widget.paintTimerPeriod(), -1);
}

TEST_F(ZovScreens, PlayWidgetPaintTimerAndKeys)
{
    ZovPlayWidget widget;
    // 1 reports a timer that was started, 0 one that was already running. The period read below is
    // therefore still 8 and not 50.
    EXPECT_EQ(widget.startPaintTimer(8), 1);
    EXPECT_EQ(widget.startPaintTimer(50), 0) << "a second start keeps the first timer";
    EXPECT_EQ(widget.paintTimerPeriod(), 8);
    widget.stopPaintTimer();
    EXPECT_EQ(widget.paintTimerPeriod(), -1);

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // Accepted beforehand, so that finding it unaccepted afterwards shows that the widget itself
    // passed it on.
    letter.accept();
    QApplication::sendEvent(&widget, &letter);
    EXPECT_FALSE(letter.isAccepted()) << "unmapped keys go on to the parent";
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    up.accept();
    QApplication::sendEvent(&widget, &up);
    EXPECT_TRUE(up.isAccepted());
    // Without a loaded sound the volume keys change nothing and stay with the widget.
    const int level = widget.sound()->level();
    // Page Up is a volume key; it must be taken by the widget even though the level cannot move.
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    pageUp.accept();
    QApplication::sendEvent(&widget, &pageUp);
    EXPECT_TRUE(pageUp.isAccepted());
    EXPECT_EQ(widget.sound()->level(), level);
}

TEST_F(ZovScreens, PlayScreenPlaysAPackageAndKeepsAScreenshot)
{
    const QString path = writePackage("square.zov", playablePackage());
    ZovPlayMainWidget *screen = ZovPlayMainWidget::instance(nullptr);
    screen->openFile(path);
    ZovPlayWidget *play = screen->playWidget();
    ASSERT_TRUE(play);
    ASSERT_TRUE(play->instance()) << "the engine took the package";
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Playing));
    EXPECT_EQ(play->geometry().size(), QSize(240, 266));
    EXPECT_FALSE(screen->menu()->isItemEnabled(ZovPlayMainWidget::ItemMute)) << "no sound loaded";

    // Let the animation run for a while: the square moves right, frame by frame.
    std::unique_ptr<QImage> frame;
    // Frames come from timers, so the picture is polled while the event loop runs. Waiting for
    // lastBlit as well makes sure that a tick has shown a changed area, not just that the first
    // frame exists.
    EXPECT_TRUE(waitUntil([&] {
        // frameImage returns a new image that the caller owns; reset frees the one from the
        // previous poll.
        frame.reset(play->frameImage());
        return frame && redPixels(*frame) > 60 * 60 / 2 && !play->lastBlit().isEmpty();
    }));
    ASSERT_TRUE(frame);
    // Half of a 60 by 60 square is 1800 pixels, which leaves room for edges and for a square
    // partly out of the picture.
    EXPECT_GT(redPixels(*frame), 60 * 60 / 2) << "the red square is drawn";
    EXPECT_FALSE(play->lastBlit().isEmpty()) << "ticks showed changed areas";
    EXPECT_FALSE(saveScreenshot(screen, "zovplayer_play_screen").isEmpty());
    EXPECT_FALSE(saveScreenshot(*frame, "zovplayer_played_frame").isEmpty());

    // Menu: Stop, then Play from the start; the middle key follows.
    screen->slotSelectMenu(ZovPlayMainWidget::ItemStop);
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Stopped));
    EXPECT_FALSE(screen->menu()->isItemEnabled(ZovPlayMainWidget::ItemStop));
    EXPECT_EQ(screen->middleKey()->text(), "Play");
    EXPECT_EQ(screen->menu()->text(ZovPlayMainWidget::ItemPlayPause), "Play");
    // The same menu item plays or pauses according to the state: from Stopped it plays, and chosen
    // again below it pauses.
    screen->slotSelectMenu(ZovPlayMainWidget::ItemPlayPause);
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Playing));
    EXPECT_TRUE(screen->menu()->isItemEnabled(ZovPlayMainWidget::ItemStop));
    EXPECT_EQ(screen->middleKey()->text(), "Pause");
    screen->slotSelectMenu(ZovPlayMainWidget::ItemPlayPause);
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Paused));
    // From Paused, restart goes to Playing; the second call finds it playing and leaves it alone.
    play->restart();
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Playing));
    play->restart();
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Playing)) << "restart while playing does nothing";

    // A focus loss into a popup does not pause; any other does, and focus coming back resumes.
    QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(play, &popupOut);
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Playing));
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(play, &out);
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Paused));
    // Playback resumes because the pause came from losing focus.
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(play, &in);
    EXPECT_EQ(play->state(), int(ZovPlayWidget::Playing));
}

TEST_F(ZovScreens, SetAsWallPaper)
{
    const QString path = writePackage("square.zov", playablePackage());
    QDir().mkpath(sandbox.path("/kelvolocal/download/qarnel/MyImages"));
    // Occupies the name the picture would get, so the save has to go on to "square(1).png" and
    // leave this file alone.
    sandbox.writeFile("/kelvolocal/download/qarnel/MyImages/square.png", "taken");
    ZovPlayMainWidget *screen = ZovPlayMainWidget::instance(nullptr);
    screen->openFile(path);
    ASSERT_TRUE(screen->playWidget()->instance());
    // The wallpaper is made from the picture on show, so a frame must have been drawn first.
    ASSERT_TRUE(waitUntil([&] { return !screen->playWidget()->lastBlit().isEmpty(); })) << "a frame was shown";

    screen->slotSelectMenu(ZovPlayMainWidget::ItemWallPaper);
    const QString saved = sandbox.path("/kelvolocal/download/qarnel/MyImages/square(1).png");
    EXPECT_TRUE(QFileInfo(saved).isFile()) << "the next free name";
    EXPECT_EQ(AM_Global::currentWallPaper(), saved);
    EXPECT_TRUE(shownContains("Operation was successful!"));
    EXPECT_EQ(screen->playWidget()->state(), int(ZovPlayWidget::Paused))
        << "playback waits for the focus to come back";
    EXPECT_TRUE(screen->playWidget()->pausedByFocusLoss());
    QImage png(saved);
    // The saved file is decoded again, which shows that it is a real picture with the size of the
    // play area.
    EXPECT_EQ(png.size(), QSize(240, 266));

    // Old messages are dropped so that the failure text below can only come from the attempt that
    // follows.
    UiScript::clear();
    // From here setting the wallpaper reports failure, although the picture itself can still be
    // saved.
    AM_Global::setWallPaperResult(false);
    screen->slotSelectMenu(ZovPlayMainWidget::ItemWallPaper);
    EXPECT_TRUE(shownContains("Operation failed!"));
    screen->slotSelectMenu(ZovPlayMainWidget::ItemRingTone);
    EXPECT_TRUE(shownContains("Operation failed!")) << "no sound to save";
}

// A movie whose background sound is a MIDI clip: the clip plays into the audio device, and
// saving it as a ring tone keeps a tone saved before under the same name.
TEST_F(ZovScreens, SoundPlaysAndSavesAsARingToneUnderAFreeName)
{
    const Bytes midi = midiFile({{69, 0, 24}, {72, 24, 48}});
    const Bytes movie = soundingMovie(midi, false);
    const QString path = writePackage("tune.zov", packageFile(metadataFor("tune", movie), movie));
    sandbox.writeFile("/kelvolocal/download/qarnel/MyRingTone/tune.mid", "taken");
    ZovPlayMainWidget *screen = ZovPlayMainWidget::instance(nullptr);
    screen->openFile(path);
    ASSERT_TRUE(screen->playWidget()->instance());
    ZovSound *sound = screen->playWidget()->sound();
    // The sound is loaded while the movie runs, not by openFile itself, so the test waits until it
    // is no longer closed.
    ASSERT_TRUE(waitUntil([&] { return !sound->isClosed(); })) << "the clip loaded";
    const QString device = sandbox.path("/dev/dsp16");
    // The device is a plain file in the sandbox, and its size shows how much sound has been
    // written.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(device).size() > 22050; })) << "the notes reached the device";

    screen->slotSelectMenu(ZovPlayMainWidget::ItemRingTone);
    EXPECT_TRUE(shownContains("Operation was successful!"));
    const QString saved = sandbox.path("/kelvolocal/download/qarnel/MyRingTone/tune(1).mid");
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the next free name";
    // The tone must be the clip byte for byte, taken out of the movie as it was put in.
    EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char *>(midi.data()), int(midi.size())));
    QFile old(sandbox.path("/kelvolocal/download/qarnel/MyRingTone/tune.mid"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("taken"));
    // Takes the last request, since the list may hold earlier ones.
    EXPECT_EQ(SETUP_THEME_Dialog::ringToneRequests().value(SETUP_THEME_Dialog::ringToneRequests().size() - 1), saved);
}

TEST_F(ZovScreens, PlayScreenReportsABadFileAndGoesToTheList)
{
    ZovPlayMainWidget *screen = ZovPlayMainWidget::instance(nullptr);
    // The event must come from new, because postEvent takes ownership and Qt deletes it after
    // delivery.
    QApplication::postEvent(screen, new ZovPathEvent(ZovEventPlayFile, sandbox.writeFile("/x.zov", "junk")));
    QApplication::processEvents();
    // The second round lets events that were posted while handling the first be delivered before
    // anything is checked.
    QApplication::processEvents();
    EXPECT_TRUE(shownContains("File format can't be identified!"));
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    ASSERT_TRUE(ZovListMainWidget::existingInstance());
    EXPECT_TRUE(ZovListMainWidget::existingInstance()->isVisible());
    // The failed play widget is gone, while the screen itself still exists.
    EXPECT_EQ(screen->playWidget(), nullptr);
}

// What the package file holds at the moment the new contents are on the disk and not yet in
// its place: where a player killed there would leave it.
static QString g_savedPath;
// File-level because the hook is a plain function and hands over only a name, which is ignored;
// the test sets the path and reads the result here.
static QByteArray g_beforeRename;
static int g_renames = 0;
static void seeFileBeforeRename(const char *)
{
    ++g_renames;
    QFile f(g_savedPath);
    g_beforeRename = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// A resumed download saves its package over the file it started from; a player killed half way
// must leave the old package whole, never a file cut short.
TEST_F(ZovScreens, SavingOverAPackageLeavesTheOldOneWholeUntilTheNewOneIsComplete)
{
    const QByteArray before = playablePackage("before");
    g_savedPath = writePackage("resumed.zov", before);
    const QByteArray after = playablePackage("after with a longer title");
    ZovPackage *pkg = ZovPackageOpen(reinterpret_cast<const uint8_t *>(after.constData()), after.size());
    ASSERT_TRUE(pkg);
    // Set to zero just before the hook goes in, so the count covers this one write.
    g_renames = 0;
    Plat_setAtomicWriteHook(seeFileBeforeRename);
    // A separate variable is passed so that it can be compared with g_savedPath afterwards: saving
    // over an existing package must keep its name and not move on to a free one.
    QString path = g_savedPath;
    const int written = ZovPackageWriteFile(pkg, path);
    // Taken out straight after the write and before any check can end the test, so that writes in
    // later tests do not call it.
    Plat_setAtomicWriteHook(nullptr);
    ZovPackageFree(pkg);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(path, g_savedPath);
    ASSERT_EQ(g_renames, 1) << "the package is written beside the old one and renamed over it";
    // At the moment of the rename the old name must still hold the old bytes, all of them.
    EXPECT_EQ(g_beforeRename, before);
    ZovPackage *back = ZovLoadPackageFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(ZovPackageText(back, "title"), "after with a longer title");
    ZovPackageFree(back);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{"resumed.zov"}) << "no temporary left";
}

// Movies damaged in their framing, each inside a package whose digest holds: each is refused
// with the file named in a message that stays until dismissed, never played as a blank screen.
TEST_F(ZovScreens, APackageWhoseMovieCannotBeReadIsReportedByName)
{
    const Bytes good = movingSquareMovie();
    // Writes the actual size into bytes 4 to 7, low byte first. Damage that changes the size is
    // then not caught by the length field but has to be found in the tags.
    auto withLength = [](Bytes b) {
        const uint32_t n = uint32_t(b.size());
        for (int i = 0; i < 4; ++i)
            b.at(size_t(4 + i)) = uint8_t(n >> (8 * i));
        return b;
    };
    // Loses 100 bytes but keeps the old length field, so the movie declares more than it has.
    const Bytes cutShort(good.begin(), good.end() - 100);
    // The end tag is the last two bytes; with the length put right, its absence is the only
    // damage.
    const Bytes noEndTag = withLength(Bytes(good.begin(), good.end() - 2));
    Bytes pastTheEnd = good;
    // The bytes 3F 00 read as 0x003F: code 0 in the upper ten bits and 63 in the lower six, which
    // says that a four-byte length follows. FF FF 00 00 is then 65535, far past the end.
    pastTheEnd.at(pastTheEnd.size() - 2) = 0x3F;   // a tag of code 0 whose long length runs on
    pastTheEnd.insert(pastTheEnd.end(), {0xFF, 0xFF, 0, 0});
    // The length is set after the extra bytes are added, otherwise the field would give the damage
    // away first.
    pastTheEnd = withLength(pastTheEnd);
    // A movie with a valid frame around it but nothing that shows a picture.
    const Bytes noFrame = zovw::Movie(240, 266).image();
    Bytes lengthTooLong = good;
    // Byte 5 is the second lowest of the length, so one more there declares 256 bytes that do not
    // exist.
    lengthTooLong.at(5) = uint8_t(lengthTooLong.at(5) + 1);
    const struct {
        const char *file;
        Bytes movie;
    } cases[] = {{"cut.zov", cutShort},
                 {"noend.zov", noEndTag},
                 {"past.zov", pastTheEnd},
                 {"empty.zov", noFrame},
                 {"long.zov", lengthTooLong}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        UiScript::clear();
        // The digest is taken from the damaged movie, so the package check passes and the refusal
        // has to come from reading the movie.
        const QString path = writePackage(c.file, packageFile(metadataFor("bad", c.movie), c.movie));
        ZovPlayMainWidget *screen = ZovPlayMainWidget::instance(nullptr);
        QApplication::postEvent(screen, new ZovPathEvent(ZovEventPlayFile, path));
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_TRUE(shownContains(QStringLiteral("File format can't be identified!\n") + c.file))
            << qPrintable(UiScript::shown().join(" | "));
        EXPECT_EQ(screen->playWidget(), nullptr);
        EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    }
    // The undamaged movie in the same kind of package plays.
    ZovPlayMainWidget *screen = ZovPlayMainWidget::instance(nullptr);
    QApplication::postEvent(screen, new ZovPathEvent(ZovEventPlayFile, writePackage("good.zov", playablePackage())));
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(screen->playWidget());
    EXPECT_TRUE(screen->playWidget()->instance());
}

// Declared ahead because the next test uses it before its definition further down.
QString programPath();

// The program run as a user runs it: the message about a file it cannot play names the file in a
// box that waits for Ok (not a notice that closes by itself), then the list is shown.
TEST_F(ZovScreens, TheProgramNamesAFileItCannotPlayUntilDismissed)
{
    const QString junk = writePackage("junk.zov", "junk");
    ProgramDriver drv("zovplayer", programPath(), sandbox.root());
    ASSERT_TRUE(drv.start({"-d", junk})) << drv.log().toStdString();
    // Each poll takes a new shot under the same label before reading its text, so the wait ends as
    // soon as the box is up.
    ASSERT_TRUE(waitUntil([&] {
        drv.shot("error");
        return drv.shown("error").contains("ZMessageBox: File can't be identified!\njunk.zov");
    }, SUITE_WAIT_MS, 200)) << drv.shown("error").toStdString() << drv.log().toStdString();
    EXPECT_FALSE(drv.shown("error").contains("ZMessageBox timer:"));
    EXPECT_TRUE(drv.waitForText("list", "Mobile Animation")) << drv.log().toStdString();
}

TEST_F(ZovScreens, StartWithAPackage)
{
    const QByteArray good = playablePackage();
    const Bytes movie = movingSquareMovie();
    // A partial package: "curlen" below "size", payload held so far.
    QString partialMeta = metadataFor("part", movie);
    // Works only while metadataFor writes curlen as the full movie size in exactly this form;
    // otherwise nothing is replaced and the package would not count as partial.
    partialMeta.replace(QStringLiteral("<curlen>%1</curlen>").arg(movie.size()), "<curlen>10</curlen>");
    // Holds the first 10 bytes of the movie, agreeing with curlen, while size and digest still
    // describe the whole movie.
    const QString partial = writePackage("part.zov", packageFile(partialMeta, Bytes(movie.begin(), movie.begin() + 10)));

    startMain("-d", writePackage("square.zov", good));
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenPlay));
    QApplication::processEvents();
    ASSERT_TRUE(ZovPlayMainWidget::existingInstance());
    EXPECT_TRUE(ZovPlayMainWidget::existingInstance()->playWidget()->instance());
    delete m_main;
    // Set to null because the test deleted the widget itself and TearDown deletes whatever the
    // member still points to.
    m_main = nullptr;
    EXPECT_EQ(ZovPlayMainWidget::existingInstance(), nullptr) << "the main widget deletes its screens";

    // The answer is queued before the start, since the question is asked and answered inside
    // startMain.
    UiScript::push(0);   // "Keep download?" -> Ok
    startMain("-d", partial);
    EXPECT_TRUE(shownContains("Keep download?"));
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenDownload));
    // The download screen learns its path from an event, so that has to be delivered before
    // requestedPath is read.
    QApplication::processEvents();
    EXPECT_EQ(ZovDownLWidget::existingInstance()->requestedPath(), partial);
    delete m_main;
    m_main = nullptr;

    UiScript::push(1);   // Cancel
    startMain("-d", partial);
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    delete m_main;
    m_main = nullptr;

    startMain("-d", sandbox.writeFile("/junk.zov", "junk"));
    EXPECT_TRUE(shownContains("File can't be identified!"));
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
}

TEST_F(ZovScreens, DescriptorsBecomePartialPackages)
{
    QDir().mkpath(sandbox.path("/kelvolocal"));
    const QString folder = sandbox.path("/kelvolocal/download/qarnel/MyTavro/");
    startMain("-w", writeDescriptor("dance"));
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenDownload));
    QApplication::processEvents();
    EXPECT_EQ(ZovDownLWidget::existingInstance()->requestedPath(), folder + "dance.zov");
    ZovPackage *pkg = ZovLoadPackageFile(folder + "dance.zov");
    ASSERT_TRUE(pkg);
    // 2 is the state of a package with a descriptor of size 100 and nothing held yet: a download
    // still to be done.
    EXPECT_EQ(ZovPackageDownloadState(pkg), 2);
    ZovPackageFree(pkg);
    delete m_main;
    m_main = nullptr;

    // The same title again must not touch the package already saved, so it gets the next free
    // name.
    EXPECT_EQ(ZovSaveDescriptor(writeDescriptor("dance")), folder + "dance(1).zov");
    EXPECT_EQ(ZovSaveDescriptor(writeDescriptor(QString())), QString()) << "no title, no file";
    EXPECT_EQ(ZovSaveDescriptor(sandbox.path("/missing.dd")), QString());

    // Titles come from servers: they never lead out of the save folder.
    const struct {
        const char *title;
        const char *file;
    } titles[] = {{"../../../etc/passwd", ".._.._.._etc_passwd.zov"},
                  {"..", "__.zov"},
                  {"a\\b", "a_b.zov"}};
    for (const auto &t : titles) {
        const QString saved = ZovSaveDescriptor(writeDescriptor(QString::fromLatin1(t.title)));
        EXPECT_EQ(saved, folder + t.file) << t.title;
        EXPECT_TRUE(QFileInfo(saved).isFile()) << t.title;
    }
    // 300 letters are more than a title may have. The cut is made before ".zov" is added, so the
    // ending is kept.
    const QString longTitle(300, QChar('x'));
    EXPECT_EQ(ZovSaveDescriptor(writeDescriptor(longTitle)), folder + QString(ZovTitleMax, QChar('x')) + ".zov");
}

TEST_F(ZovScreens, ChannelMessagesAndCardNotices)
{
    QDir().mkpath(sandbox.path("/kelvolocal"));
    startMain(QString(), QString());
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    // The message is the path in the local 8-bit encoding with a closing zero byte, the same form
    // the program sends when it hands a descriptor over.
    QByteArray data = writeDescriptor("song").toLocal8Bit();
    data.append('\0');
    m_main->slotChannel("down", data);
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenDownload));
    QApplication::processEvents();
    EXPECT_TRUE(ZovDownLWidget::existingInstance()->requestedPath().endsWith("/song.zov"));

    // A second descriptor while downloading: saved, but the running download goes on.
    m_main->slotChannel("down", data);
    // The first download is still running here because the link set up in SetUp never answers.
    EXPECT_TRUE(shownContains("Downloading data now!"));
    EXPECT_TRUE(QFileInfo(sandbox.path("/kelvolocal/download/qarnel/MyTavro/song(1).zov")).isFile());
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenDownload));

    // The order matters: 2 sets the flag and 1 clears it, while 4 leaves it as it is. That is why
    // 4 appears twice, once after each, with different expectations.
    const struct {
        qint32 value;
        bool pulledOut;
    } cards[] = {{2, true}, {4, true}, {1, false}, {4, false}};
    for (const auto &c : cards) {
        QByteArray msg;
        // Writes the number as four bytes in QDataStream's own order, matching the "(int)" in the
        // message name.
        QDataStream(&msg, QIODevice::WriteOnly) << c.value;
        m_main->slotHandleSystemMsg("MmcsdShmUpdate(int)", msg);
        EXPECT_EQ(ZovState().cardPulledOut, c.pulledOut) << c.value;
    }
    // Any message but "down" is not taken as a descriptor; this one leads from the download screen
    // to the list.
    m_main->slotChannel("other", data);
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
}

TEST_F(ZovScreens, FullStorageRefusesTheSave)
{
    // A descriptor larger than the slack the check allows, on stores with nothing free.
    ZovStorageSetStatfs([](const char *) -> int64_t { return 0; });
    QDir().mkpath(sandbox.path("/mmc/mmca1"));
    // The padding sits in an XML comment, so the descriptor is large but still well formed, and
    // only its size can be the reason for the refusal.
    const QString big = sandbox.writeFile(
        "/tmp/big.dd", "<animation><title>dance</title><!--" + QByteArray(300000, ' ') + "--></animation>");
    startMain("-w", big);
    // The replacement is global. It can go as soon as startMain returns, because the save was
    // tried in there.
    ZovStorageSetStatfs(nullptr);
    EXPECT_TRUE(shownContains("Memory full!"));
    EXPECT_TRUE(shownContains("File save failed!"));
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    // A refused save must not leave a package behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(sandbox.path("/kelvolocal/download/qarnel/MyTavro/dance.zov")));
}

QString programPath()
{
    // The program is expected beside the test binary, so both have to be built into the same
    // folder.
    return QCoreApplication::applicationDirPath() + "/zovplayer";
}

// The program as a user starts it with a package: the animation plays on its screen.
TEST_F(ZovScreens, ProgramPlaysAPackageOnItsScreen)
{
    const QString path = writePackage("square.zov", playablePackage());
    ProgramDriver drv("zovplayer", programPath(), sandbox.root());
    ASSERT_TRUE(drv.start({"-d", path})) << drv.log().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        drv.shot("play");
        // Until the first shot succeeds there is no picture, so the null check comes before the
        // pixels are counted.
        return !drv.lastShot().isNull() && redPixels(drv.lastShot()) > 60 * 60 / 2;
    }, SUITE_WAIT_MS, 200)) << "the red square is not on the screen\n" << drv.log().toStdString();
    EXPECT_TRUE(drv.running());
}

TEST_F(ZovScreens, OneArgumentHandsTheDescriptorOver)
{
    const QString descriptor = writeDescriptor("dance");
    AM_ServiceLog::clear();
    QProcess run;
    run.start(programPath(), {descriptor});
    ASSERT_TRUE(run.waitForFinished(SUITE_WAIT_MS));
    EXPECT_EQ(run.exitCode(), 0);
    // Both parts must stand in the same entry; found in separate lines they would not show that
    // this descriptor was passed on.
    bool launched = false;
    for (const QString &line : AM_ServiceLog::sharedEntries())
        launched = launched || (line.contains("launchApp {1c280c0d-bbb4-4947-b1c9-afe6c6a62139}") &&
                                   line.contains("args=-w " + descriptor));
    EXPECT_TRUE(launched) << qPrintable(AM_ServiceLog::sharedEntries().join("\n"));

    // With a player listening on the channel, the path goes to it as "down".
    QCopChannel channel("ZovPlayer");
    QSignalSpy spy(&channel, &QCopChannel::received);
    QProcess forward;
    forward.start(programPath(), {descriptor});
    ASSERT_TRUE(forward.waitForFinished(SUITE_WAIT_MS));
    EXPECT_EQ(forward.exitCode(), 0);
    // The program may have ended before its message arrives here, so the event loop is run until
    // the spy has it.
    ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<QCString>(), QCString("down"));
    EXPECT_EQ(spy[0][1].toByteArray(), descriptor.toLocal8Bit() + QByteArray(1, '\0'));
}

TEST_F(ZovScreens, CommandLineAndBadFilesAnswerOnStandardError)
{
    const QString missing = sandbox.path("/kelvolocal/nothing-here.zov");
    const QString empty = sandbox.writeFile("/kelvolocal/empty.zov", QByteArray());
    QByteArray noise;
    // A fixed start value gives the same bytes on each run, so a failure can be repeated. The
    // product wraps at 32 bits, and the top byte is taken because the low bits of such a generator
    // repeat after short cycles.
    quint32 rng = 12345;
    for (int i = 0; i < 4096; ++i) {
        rng = rng * 1664525u + 1013904223u;
        noise.append(char(rng >> 24));
    }
    const QString random = sandbox.writeFile("/kelvolocal/random.zov", noise);
    // Thirty bytes are the 24-byte header and 6 bytes of metadata: the magic is right, but the
    // metadata ends early.
    const QString zvpHeaded = sandbox.writeFile("/kelvolocal/cut.zov", playablePackage().left(30));
    // A status of 0 or more is the exit code expected; -1 means the program must report the error
    // and keep running.
    struct Case { QStringList args; QByteArray err; int status; const char *why; } cases[] = {
        {{"--bogus"}, "unknown option --bogus", 2, "unknown option"},
        {{"-x", empty}, "unknown option -x", 2, "unknown option with a file"},
        {{"-d"}, "option -d needs a FILE", 2, "option without its file"},
        {{"-d", empty, "more"}, "too many arguments", 2, "too many arguments"},
        {{missing}, "no such file", 1, "a descriptor that does not exist"},
        {{"-d", missing}, "File can't be identified!", -1, "missing package"},
        {{"-d", empty}, "File can't be identified!", -1, "empty package"},
        {{"-d", random}, "File can't be identified!", -1, "random bytes"},
        {{"-d", zvpHeaded}, "File can't be identified!", -1, "a package cut short"},
        {{"-w", random}, "The download descriptor can't be read!", -1, "random bytes as a descriptor"},
    };
    for (const Case &c : cases) {
        // For a player that stays, the expected text is passed along, as there is no exit to wait
        // for; for the others it is left empty.
        const ProgramAnswer a = runProgram(programPath(), c.args, c.status >= 0 ? QByteArray() : c.err);
        ASSERT_TRUE(a.started) << c.why;
        EXPECT_FALSE(a.crashed) << c.why << ": " << a.err.toStdString();
        EXPECT_TRUE(a.err.contains(c.err)) << c.why << ": " << a.err.toStdString();
        if (c.status >= 0) {
            EXPECT_TRUE(a.finished) << c.why;
            EXPECT_EQ(a.status, c.status) << c.why;
        } else {
            // The error names the file and the player stays, showing its list.
            EXPECT_FALSE(a.finished) << c.why << ": " << a.err.toStdString();
            EXPECT_TRUE(a.err.contains(QFile::encodeName(c.args.last()))) << c.why;
        }
        // Status 2 marks a wrong command line, which is answered with the usage text as well; a
        // missing file with status 1 is not held to that.
        if (c.status == 2) {
            EXPECT_TRUE(a.err.contains("usage: zovplayer")) << c.why;
        }
    }
    const ProgramAnswer help = runProgram(programPath(), {"--help"}, QByteArray());
    EXPECT_TRUE(help.finished);
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to standard output with status 0, unlike the usage text after
    // an error.
    EXPECT_TRUE(help.out.contains("-d FILE")) << help.out.toStdString();
}

TEST_F(ZovScreens, TheSamplePackagePlays)
{
    const QString sample = QString::fromUtf8(ZOVPLAYER_SAMPLES) + "/kelvolocal/download/qarnel/MyTavro/sample.zov";
    ASSERT_TRUE(QFileInfo(sample).isFile()) << "made by the zovplayer-data target";
    ZovPlayMainWidget *screen = ZovPlayMainWidget::instance(nullptr);
    screen->openFile(sample);
    ZovPlayWidget *play = screen->playWidget();
    ASSERT_TRUE(play && play->instance()) << "the engine took the sample";
    std::unique_ptr<QImage> frame;
    EXPECT_TRUE(waitUntil([&] {
        frame.reset(play->frameImage());
        return frame && redPixels(*frame) > 60 * 60 / 2;
    })) << "the sample's red square is drawn";
    // Here the text is one that must not appear: its absence after the 3000 limit, with the
    // program still running, shows that the sample plays without a complaint.
    const ProgramAnswer run = runProgram(programPath(), {"-d", sample}, "zovplayer:", 3000);
    EXPECT_FALSE(run.finished) << "the player keeps playing: " << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("zovplayer:")) << run.err.toStdString();
}

} // namespace
