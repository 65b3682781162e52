// The pixedit host as a user runs it: the editor window on a cjpeg-made picture, turned in the
// rotate mode the option menu opens, applied and saved with the middle soft key; the saved file
// checked with djpeg.
#include "editortest.h"
#include "programdriver.h"
#include "programrun.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

enum { MenuRotate = 10 };

class PixeditTest : public SandboxedTest {};

TEST_F(PixeditTest, ShowsTurnsAndSavesAPicture)
{
    const QString pic = makeQuadrants(sandbox.path("/photo.jpg"), 480, 640);
    ASSERT_FALSE(pic.isEmpty());
    ProgramDriver drv("pixedit", PIXEDIT_BINARY, sandbox.root());
    ASSERT_TRUE(drv.start({pic})) << drv.log().toStdString();
    ASSERT_TRUE(drv.waitForText("opened", "photo.jpg")) << drv.log().toStdString();
    QImage shot = drv.lastShot();
    ASSERT_EQ(shot.size(), QSize(240, 320));
    // Find the rows that show the picture: the first red row and the last white one.
    int top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        if (top < 0 && near(shot.pixelColor(60, y), Qt::red))
            top = y;
        if (near(shot.pixelColor(180, y), Qt::white))
            bottom = y;
    }
    ASSERT_GE(top, 0) << "the picture is shown";
    ASSERT_GT(bottom, top + 40);
    EXPECT_TRUE(near(shot.pixelColor(180, top + (bottom - top) / 4), Qt::green));
    EXPECT_TRUE(near(shot.pixelColor(60, bottom - (bottom - top) / 4), Qt::blue));

    // Rotate from the option menu, a quarter turn right from the row of tools, then Apply: blue
    // comes to the top left and red to the top right.
    drv.answer(MenuRotate);
    ASSERT_EQ(drv.click("Menu").toStdString(), "ok");
    ASSERT_TRUE(drv.waitForText("rotate-mode", "Image Rotate/Mirror")) << drv.log().toStdString();
    ASSERT_EQ(drv.click("Dialog_CW_90").toStdString(), "ok");
    ASSERT_EQ(drv.click("Apply").toStdString(), "ok");
    ASSERT_TRUE(drv.waitForText("turned", "photo.jpg ")) << drv.log().toStdString();
    shot = drv.lastShot();
    int ptop = -1, pbottom = -1, pleft = -1, pright = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (near(c, Qt::blue) || near(c, Qt::red) || near(c, Qt::green)) {
                if (ptop < 0)
                    ptop = y;
                pbottom = y;
                pleft = pleft < 0 ? x : std::min(pleft, x);
                pright = std::max(pright, x);
            }
        }
    ASSERT_GE(ptop, 0);
    EXPECT_GT(pright - pleft, pbottom - ptop) << "the picture is wider than high once turned";
    const int midY = ptop + (pbottom - ptop) / 4, l = pleft + (pright - pleft) / 4, r = pright - (pright - pleft) / 4;
    EXPECT_TRUE(near(shot.pixelColor(l, midY), Qt::blue));
    EXPECT_TRUE(near(shot.pixelColor(r, midY), Qt::red));

    // Saved over the file with the middle soft key.
    ASSERT_EQ(drv.click("Save").toStdString(), "ok");
    ASSERT_TRUE(waitUntil([&] { return decodePicture(pic).w == 640; }, 60000, 200)) << drv.log().toStdString();
    const Rgb saved = decodePicture(pic);
    ASSERT_EQ(saved.w, 640);
    ASSERT_EQ(saved.h, 480);
    EXPECT_TRUE(near(saved.at(160, 120), Qt::blue));
    EXPECT_TRUE(near(saved.at(480, 120), Qt::red));
}

// The editor is the shared library libpixwright.so: the host program loads it rather than carrying
// its own copy, and the library exports the main frame a host creates, its save and file-name calls
// and the two slots a host overrides.
TEST(PixwrightLibrary, TheHostLoadsItAndItExportsTheMainFrame)
{
    auto output = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    };
    const QString needed = output("readelf", {"-d", PIXEDIT_BINARY});
    EXPECT_TRUE(needed.contains("[libpixwright.so]")) << needed.toStdString();
    const QStringList exported =
        output("nm", {"-D", "--defined-only", PIXWRIGHT_LIB}).split('\n');
    for (const char *name : {"_ZN24BZ_ImageEditor_MainFrameC1E7QStringiii", "_ZN24BZ_ImageEditor_MainFrame8saveFileE7QString",
                             "_ZNK24BZ_ImageEditor_MainFrame15getFullFileNameEv",
                             "_ZN24BZ_ImageEditor_MainFrame19slotRightBtnClickedEv",
                             "_ZN24BZ_ImageEditor_MainFrame17slotMidBtnClickedEv"}) {
        bool found = false;
        for (const QString &line : exported)
            found = found || line.endsWith(QString(" ") + name);
        EXPECT_TRUE(found) << name;
    }
}

TEST_F(PixeditTest, WithoutAFileANewWhitePictureIsShown)
{
    ProgramDriver drv("pixedit", PIXEDIT_BINARY, sandbox.root());
    ASSERT_TRUE(drv.start()) << drv.log().toStdString();
    ASSERT_TRUE(drv.waitForText("new", "untitled.jpg")) << drv.log().toStdString();
    const QImage shot = drv.lastShot();
    EXPECT_TRUE(near(shot.pixelColor(120, 160), Qt::white, 8));
    // The new picture lives in the editor's private folder, not in the shared /tmp.
    EXPECT_TRUE(QFile::exists(sandbox.path("/tmp/brunzel/untitled.jpg")));
}

// A picture that cannot be opened (noise, an empty file, a JPEG cut short, no file at all, one
// larger than the editor can hold): the user is told in a message box, standard error names the
// file, and the editor stays up on a new white picture instead.
TEST_F(PixeditTest, APictureThatCannotBeOpenedIsReported)
{
    QByteArray noise(4096, 0);
    QRandomGenerator rng(35);
    for (char &c : noise)
        c = char(rng.bounded(256));
    const QString whole = makeQuadrants(sandbox.path("/whole.jpg"), 64, 64);
    ASSERT_FALSE(whole.isEmpty());
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray cut = wholeFile.read(200);
    struct Case {
        const char *name;
        QString file;
        const char *why;
    } cases[] = {
        // In a folder of their own: the driver's screenshots are named after the cases in the
        // sandbox's root, and a shot replaces a file of its name there.
        {"noise", sandbox.writeFile("/pictures/noise.jpg", noise), "not a picture"},
        {"empty", sandbox.writeFile("/pictures/empty.png", QByteArray()), "not a picture"},
        {"cut", sandbox.writeFile("/pictures/cut.jpg", cut), "not a picture"},
        {"missing", sandbox.path("/pictures/missing.gif"), "no such file"},
        // a header claiming 65535 x 65535 over 64 x 64 of data: refused at once, not decoded in
        // full on the GUI thread at the first display
        {"claims", claimJpegSize(sandbox.path("/pictures/claims.jpg"), 65535, 65535), "not a picture"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDriver drv("pixedit", PIXEDIT_BINARY, sandbox.root());
        ASSERT_TRUE(drv.start({c.file})) << drv.log().toStdString();
        // Each run leaves its new picture behind, so the next one is "untitled" with a number.
        ASSERT_TRUE(drv.waitForText(c.name, "untitled")) << drv.log().toStdString();
        // The message names the file on screen.
        const QString named = "ZMessageBox: Can not open this file.\n" + QFileInfo(c.file).fileName();
        ASSERT_TRUE(waitUntil([&] {
            drv.shot(c.name);
            return drv.shown(c.name).contains(named);
        }, 60000, 200)) << drv.shown(c.name).toStdString() << drv.log().toStdString();
        EXPECT_TRUE(near(drv.lastShot().pixelColor(120, 160), Qt::white, 8));
        EXPECT_TRUE(drv.running()) << "the editor stays up";
        ASSERT_TRUE(waitUntil([&] { return drv.log().contains("pixedit: " + c.file + ": " + c.why); }, 60000, 200))
            << drv.log().toStdString();
    }
}

// The command line: wrong arguments end at once with status 2 and say why on standard error,
// before any window; --help prints the usage and ends 0.
TEST_F(PixeditTest, CommandLineUsage)
{
    struct Case { QStringList args; int status; QByteArray err; const char *why; } cases[] = {
        {{"--help"}, 0, "", "help"},
        {{"--bogus"}, 2, "unknown option --bogus", "unknown option"},
        {{"--mode", "x"}, 2, "the mode is a number", "a mode that is no number"},
        {{"a.jpg", "b.jpg"}, 2, "one picture at a time", "two pictures"},
    };
    for (const Case &c : cases) {
        const ProgramAnswer a = runProgram(PIXEDIT_BINARY, c.args, QByteArray());
        ASSERT_TRUE(a.started) << c.why;
        EXPECT_TRUE(a.finished) << c.why;
        EXPECT_FALSE(a.crashed) << c.why << ": " << a.err.toStdString();
        EXPECT_EQ(a.status, c.status) << c.why << ": " << a.err.toStdString();
        EXPECT_TRUE(a.err.contains(c.err)) << c.why << ": " << a.err.toStdString();
        EXPECT_TRUE((c.status == 0 ? a.out : a.err).contains("usage: pixedit")) << c.why;
    }
}

// On the phone's application object the window follows the keyboard signal only in the text mode,
// once per signal: the first change while typing sets a picture shown at 50 % to 100 % and leaves
// it the room above the keyboard, the next gives the room back; before and after, the signal
// changes nothing.
TEST_F(PixeditTest, TheWindowFollowsTheKeyboardOnlyWhileTextIsTyped)
{
    const QString pic = makeQuadrants(sandbox.path("/photo.jpg"), 480, 360);
    ASSERT_FALSE(pic.isEmpty());
    ServerProcess peer;
    ASSERT_TRUE(peer.startUntilLine(KBFRAME_PEER, {"-platform", "offscreen", pic.toStdString()}, "ready", 120000));
    struct Step {
        int height, zooms, zoom;
    };
    auto next = [&peer](const char *step) {
        const QString line = QString::fromStdString(peer.readLine(120000));
        Step s{-1, -1, -1};
        const QStringList words = line.split(QLatin1Char(' '));
        EXPECT_EQ(words.value(0), QLatin1String(step)) << line.toStdString();
        for (const QString &w : words) {
            if (w.startsWith("height="))
                s.height = w.mid(7).toInt();
            else if (w.startsWith("zooms="))
                s.zooms = w.mid(6).toInt();
            else if (w.startsWith("zoom="))
                s.zoom = w.mid(5).toInt();
        }
        return s;
    };
    const Step viewing = next("viewing");
    EXPECT_EQ(viewing.zooms, 0);
    EXPECT_EQ(viewing.zoom, 50);
    const Step shown = next("text-shown");
    EXPECT_EQ(shown.zooms, 1) << "connected once";
    EXPECT_EQ(shown.zoom, 100);
    EXPECT_LT(shown.height, viewing.height);
    const Step hidden = next("text-hidden");
    EXPECT_EQ(hidden.zooms, 2);
    EXPECT_EQ(hidden.zoom, 100);
    EXPECT_GT(hidden.height, shown.height);
    const Step after = next("after");
    EXPECT_EQ(after.zooms, 0) << "disconnected on leaving the text mode";
    EXPECT_EQ(after.zoom, 50);
    EXPECT_EQ(after.height, viewing.height);
    EXPECT_TRUE(waitUntil([&] { return !peer.running(); }, 120000));
}

} // namespace
