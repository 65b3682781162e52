// The real program under Xvfb showing an HTML page with pictures: a PNG and a JPEG made by the
// test, addressed relative to the page, land on the screen in their colours at their own and at
// their given size, and a missing picture leaves the rest of the page in place.
#include "app_internal.h"
#include "programrun.h"
#include "sandbox.h"
#include "screenshot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

namespace {

bool haveTools()
{
    for (const char *t : {"Xvfb", "import"})
        if (QStandardPaths::findExecutable(t).isEmpty())
            return false;
    return true;
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTools())
            GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
        // Xvfb picks a free display itself and names it once it accepts clients, so tests running
        // side by side never share one.
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "240x320x24", "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted(10000));
        for (int waited = 0; waited < 60000 && !xvfb.canReadLine() && xvfb.state() == QProcess::Running;
             waited += 100)
            xvfb.waitForReadyRead(100);
        const QByteArray number = xvfb.readLine().trimmed();
        if (!number.isEmpty())
            display = ":" + QString::fromLatin1(number);
        ASSERT_FALSE(display.isEmpty());
        QProcess env;
        env.start(DV_PHONE_ENV, {sandbox.root() + "/run"});
        ASSERT_TRUE(env.waitForFinished(10000));
        for (const QString &line : QString::fromLocal8Bit(env.readAllStandardOutput()).split('\n')) {
            if (!line.startsWith("export "))
                continue;
            const QString kv = line.mid(7);
            const int eq = kv.indexOf('=');
            QString v = kv.mid(eq + 1);
            if (v.startsWith('\'') && v.endsWith('\''))
                v = v.mid(1, v.size() - 2);
            penv.insert(kv.left(eq), v);
        }
        penv.insert("DISPLAY", display);
        penv.remove("QT_QPA_PLATFORM");
        penv.insert("LSAN_OPTIONS", QString("suppressions=%1:print_suppressions=0").arg(DV_SUPP));
    }
    void TearDown() override
    {
        // A failed look at the screen is explained by what the program said and how it ended.
        if (HasFailure())
            std::cerr << "viewer state " << viewer.state() << ", exit code " << viewer.exitCode() << ", stderr:\n"
                      << viewer.readAllStandardError().toStdString() << std::endl;
        if (viewer.state() != QProcess::NotRunning) {
            viewer.kill();
            viewer.waitForFinished(5000);
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }
    void start(const QStringList &args)
    {
        viewer.setProcessEnvironment(penv);
        viewer.setWorkingDirectory(sandbox.root());
        viewer.start(DV_BIN, args);
        ASSERT_TRUE(viewer.waitForStarted(10000));
    }
    QImage screenshot(const QString &name)
    {
        const QString path = sandbox.root() + "/" + name + ".png";
        QProcess p;
        p.start("import", {"-display", display, "-window", "root", path});
        p.waitForFinished(20000);
        QImage img(path);
        if (!img.isNull())
            saveScreenshot(img, "docviewer-" + name);
        return img;
    }

    TestSandbox sandbox;
    QProcess xvfb, viewer;
    QString display;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
};

// Shots until the check holds (the pictures decode after the page shows), or a null image after
// a deadline generous enough for a loaded machine.
QImage waitForScreen(const std::function<QImage()> &shoot, const std::function<bool(const QImage &)> &check)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (std::chrono::steady_clock::now() < deadline) {
        QImage img = shoot();
        if (!img.isNull() && check(img))
            return img;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return QImage();
}

bool isBlue(const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
bool isGreen(const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; }
bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

} // namespace

// The page: a 100x60 PNG (left half blue, right half green) at its own size, a missing picture
// with alternative text, then a red 20x10 JPEG drawn at 80x40 on the next line.
TEST_F(Viewer, PagePicturesShowInTheirColoursAndSizes)
{
    if (!App_canDisplayDocuments() || strstr(App_missingModules(), "HTML") || strstr(App_missingModules(), "images"))
        GTEST_SKIP() << "missing engine modules: " << App_missingModules();
    QImage png(100, 60, QImage::Format_RGB32);
    png.fill(QColor(0, 0, 255));
    for (int y = 0; y < 60; y++)
        for (int x = 50; x < 100; x++)
            png.setPixelColor(x, y, QColor(0, 200, 0));
    ASSERT_TRUE(png.save(sandbox.root() + "/two.png", "PNG"));
    QImage jpeg(20, 10, QImage::Format_RGB32);
    jpeg.fill(QColor(255, 0, 0));
    ASSERT_TRUE(QDir().mkpath(sandbox.root() + "/pics"));
    ASSERT_TRUE(jpeg.save(sandbox.root() + "/pics/red.jpg", "JPEG", 95));
    sandbox.writeFile("page.html", "<html><body style='margin:0'><div><img src='two.png'><img src='gone.png' "
                                   "alt='Gone'></div><div><img src='pics/red.jpg' width=80 height=40></div>"
                                   "</body></html>");
    start({"page.html"});
    // Below the 24-pixel status bar, in the page's frame: the PNG from the left edge, the missing
    // picture's frame beside it, the JPEG on the next line. The page is fitted to the window, so
    // sizes are compared with the PNG's.
    auto count = [](const QImage &i, bool columns, const std::function<bool(const QColor &)> &is) {
        int n = 0;
        for (int a = 0; a < (columns ? i.width() : i.height()); a++) {
            bool hit = false;
            for (int b = 0; b < (columns ? i.height() : i.width()) && !hit; b++)
                hit = is(columns ? i.pixelColor(a, b) : i.pixelColor(b, a));
            n += hit;
        }
        return n;
    };
    auto framed = [](const QImage &i) {
        int n = 0;
        for (int y = 26; y < 80; y++)
            for (int x = 102; x < 230; x++)
                n += qGray(i.pixel(x, y)) < 240;
        return n;
    };
    const QImage img = waitForScreen([&] { return screenshot("pictures-page"); }, [&](const QImage &i) {
        return isBlue(i.pixelColor(25, 54)) && isGreen(i.pixelColor(75, 54)) && count(i, false, isRed) > 0 &&
               framed(i) > 20;
    });
    ASSERT_FALSE(img.isNull()) << "the pictures and the missing one's frame are not on the screen";
    const int pngWidth = count(img, true, isBlue) + count(img, true, isGreen);
    const int pngHeight = count(img, false, isBlue);
    EXPECT_NEAR(pngWidth, 100, 3);
    EXPECT_NEAR(double(pngHeight) / pngWidth, 0.6, 0.03) << "the PNG is cut or stretched";
    EXPECT_NEAR(double(count(img, true, isRed)) / pngWidth, 0.8, 0.03) << "the JPEG is not at its given width";
    EXPECT_NEAR(double(count(img, false, isRed)) / pngWidth, 0.4, 0.03) << "the JPEG is not at its given height";
    // The JPEG's line comes below the PNG's.
    int firstRed = -1;
    for (int y = 0; y < img.height() && firstRed < 0; y++)
        if (isRed(img.pixelColor(40, y)))
            firstRed = y;
    EXPECT_GT(firstRed, 24 + pngHeight);
}
