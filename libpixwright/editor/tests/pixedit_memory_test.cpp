// The editor within the phone's memory, measured on the whole program under Xvfb: the peak
// resident memory of the empty editor, and what opening, viewing, turning and saving a
// 12-megapixel photo adds to it. The bounds hold for the program as shipped; a sanitizer build
// shadows every byte, so there only the figures are printed.
#include "editortest.h"
#include "programdriver.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "wait.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

enum { MenuRotate = 10 };

// The peak resident memory of a running process in KB, from the kernel's high-water mark.
long peakKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

class PixeditMemoryTest : public SandboxedTest {
protected:
    ServerProcess xvfb;
    QString display;

    void SetUp() override
    {
        if (!ServerProcess::available("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        // A display number of this process's own, its socket waited for.
        for (int n = 200 + getpid() % 500, tries = 0; tries < 20; ++n, ++tries) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            if (!xvfb.start("Xvfb", {":" + std::to_string(n), "-screen", "0", "320x320x24", "-nolisten", "tcp"}))
                continue;
            if (waitUntil([&] { return QFile::exists(socket) || !xvfb.running(); }, 30000, 20) && xvfb.running()) {
                display = QStringLiteral(":%1").arg(n);
                break;
            }
            xvfb.stop();
        }
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    }

    void onXvfb(ProgramDriver &drv)
    {
        drv.environment().insert("QT_QPA_PLATFORM", "xcb");
        drv.environment().insert("DISPLAY", display);
    }
};

TEST_F(PixeditMemoryTest, A12MegapixelPhotoOpensTurnsAndSavesWithinTheBudget)
{
    long empty = -1;
    {
        ProgramDriver drv("pixedit", PIXEDIT_BINARY, sandbox.root());
        onXvfb(drv);
        ASSERT_TRUE(drv.start()) << drv.log().toStdString();
        ASSERT_TRUE(drv.waitForText("empty", "untitled")) << drv.log().toStdString();
        empty = peakKb(drv.process().processId());
    }
    const QString pic = makeQuadrants(sandbox.path("/photo.jpg"), 4000, 3000);
    ASSERT_FALSE(pic.isEmpty());
    long photo = -1;
    {
        ProgramDriver drv("pixedit", PIXEDIT_BINARY, sandbox.root());
        onXvfb(drv);
        ASSERT_TRUE(drv.start({pic})) << drv.log().toStdString();
        ASSERT_TRUE(drv.waitForText("opened", "photo.jpg")) << drv.log().toStdString();
        // Shown: red at the top left, white at the bottom right of the fitted picture.
        const QImage shown = drv.lastShot();
        const long opened = peakKb(drv.process().processId());
        drv.answer(MenuRotate);
        ASSERT_EQ(drv.click("Menu").toStdString(), "ok");
        ASSERT_TRUE(drv.waitForText("rotate-mode", "Image Rotate/Mirror")) << drv.log().toStdString();
        ASSERT_EQ(drv.click("Dialog_CW_90").toStdString(), "ok");
        ASSERT_EQ(drv.click("Apply").toStdString(), "ok");
        ASSERT_TRUE(drv.waitForText("turned", "photo.jpg ")) << drv.log().toStdString();
        const long turned = peakKb(drv.process().processId());
        ASSERT_EQ(drv.click("Save").toStdString(), "ok");
        ASSERT_TRUE(waitUntil([&] {
            QByteArray dims;
            return runTool("identify", {"-format", "%w %h", pic}, &dims) && dims == "3000 4000";
        }, 120000, 250)) << drv.log().toStdString();
        photo = peakKb(drv.process().processId());
        std::printf("pixedit peak resident memory: opened and shown %ld KB, turned %ld KB, saved %ld KB\n", opened,
                    turned, photo);
        EXPECT_FALSE(shown.isNull());
    }
    // Turned a quarter right: blue (bottom left) came to the top left, red to the top right.
    const Rgb saved = decodePicture(pic);
    ASSERT_EQ(saved.w, 3000);
    EXPECT_TRUE(near(saved.at(750, 1000), Qt::blue));
    EXPECT_TRUE(near(saved.at(2250, 1000), Qt::red));
    EXPECT_TRUE(near(saved.at(2250, 3000), Qt::green));

    ASSERT_GT(empty, 0);
    ASSERT_GT(photo, 0);
    const long screenKb = 240 * 320 * 4 / 1024;
    std::printf("pixedit peak resident memory: empty editor %ld KB; with the 12 MP photo opened, turned and "
                "saved %ld KB (+%ld KB; budget +%ld KB)\n",
                empty, photo, photo - empty, 10 * 1024 + screenKb);
    if (!kMeasured)
        return;
    EXPECT_LE(empty, 40 * 1024) << "the empty editor";
    EXPECT_LE(photo - empty, 10 * 1024 + screenKb) << "what the photo adds";
}

} // namespace
