// The splash screen of a real launcher, as the user sees it: shot through the frame's driver while
// the browser it started has not reported yet.
#include "phonepath.h"
#include "programdriver.h"
#include "sandbox.h"
#include "screenshot.h"
#include "setup_utility.h"
#include "setupsetmanager.h"
#include "qcopchannel.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// A GIF animation of solid frames (one colour each, delays in hundredths of a second), encoded with
// a clear code after every second pixel so every code stays three bits wide.
QByteArray solidGif(int w, int h, const QList<QRgb> &colours, int delay)
{
    QByteArray g("GIF89a");
    auto u16 = [&](int v) { g += char(v & 0xff); g += char((v >> 8) & 0xff); };
    u16(w);
    u16(h);
    g += char(0x81); // global table of 4 colours
    g += char(0);
    g += char(0);
    for (int i = 0; i < 4; ++i) {
        QRgb c = i < colours.size() ? colours[i] : 0;
        g += char(qRed(c));
        g += char(qGreen(c));
        g += char(qBlue(c));
    }
    for (int f = 0; f < colours.size(); ++f) {
        g += QByteArray("\x21\xf9\x04\x00", 4);
        u16(delay);
        g += QByteArray("\x00\x00", 2);
        g += char(0x2c);
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        g += char(0);
        g += char(2); // minimum code size
        QByteArray codes;
        quint32 acc = 0;
        int bits = 0;
        auto put = [&](int code) {
            acc |= quint32(code) << bits;
            bits += 3;
            while (bits >= 8) {
                codes += char(acc & 0xff);
                acc >>= 8;
                bits -= 8;
            }
        };
        for (int p = 0; p < w * h; ++p) {
            if (p % 2 == 0)
                put(4);
            put(f);
        }
        put(5);
        if (bits > 0)
            codes += char(acc & 0xff);
        for (int at = 0; at < codes.size(); at += 255) {
            QByteArray block = codes.mid(at, 255);
            g += char(block.size());
            g += block;
        }
        g += char(0);
    }
    g += char(0x3b);
    return g;
}

class SplashTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        bin = sandbox.path("/opt/launcher");
        QDir().mkpath(bin);
        ASSERT_TRUE(QFile::link(LAUNCHER_BIN, bin + "/browserlauncher"));
        ASSERT_TRUE(QFile::link(TAMSA_BIN, bin + "/tamsa"));
        QDir().mkpath(sandbox.path("/shots"));
        driver.reset(new ProgramDriver("browserlauncher", bin + "/browserlauncher", sandbox.path("/shots")));
        // A browser stuck in its start-up: the splash stays until the test says the browser runs.
        driver->environment().insert("TAMSA_SILENT", "1");
        driver->environment().insert("TAMSA_RECORD_FILE", sandbox.path("/tamsa-record.txt"));
    }
    void TearDown() override
    {
        if (driver->running()) {
            driver->process().terminate();
            driver->process().waitForFinished(SUITE_WAIT_MS);
        }
    }
    void setImage(const QString &path)
    {
        QDir().mkpath(Plat_fixedPath("/usr/setup"));
        SETUP_SET_Manager cfg(Plat_fixedPath("/usr/setup/kelvo_tamsa.cfg"), true);
        cfg.setSettingInfo("BROWSER", "Splash Image", path, false);
        ASSERT_TRUE(cfg.flush());
    }
    // "ok" with the front window's picture in shot, or the driver's answer ("no window").
    QString takeShot(const QString &name)
    {
        const QString path = sandbox.path("/shots/" + name + ".png");
        QFile::remove(path);
        QString status = driver->drive("shot(int,QString)", [&](QDataStream &s) { s << path; });
        shot = QImage(path);
        return status;
    }
    bool logHas(const char *text)
    {
        return waitUntil([&] { return driver->log().contains(text); });
    }

    QString bin;
    std::unique_ptr<ProgramDriver> driver;
    QImage shot;
};

TEST_F(SplashTest, CoversTheScreenWhileTheBrowserStartsAndGoesAfterItsLoop)
{
    ASSERT_TRUE(SETUP_Utility::configureFlexBit(165, true));
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
    QString gif = sandbox.path("/anim.gif");
    {
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(solidGif(60, 40, {red, green}, 30));
    }
    setImage(gif);
    ASSERT_TRUE(driver->start({"-d", "http://example.test/"})) << driver->log().toStdString();
    ASSERT_TRUE(logHas("Show splash screen")) << driver->log().toStdString();

    // The animation at the top left over the blue of the window, full screen.
    QRgb corner = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (takeShot("splash") != "ok")
            return false;
        const QImage &img = shot;
        if (img.width() < 120 || img.height() < 80)
            return false;
        corner = img.pixel(5, 5);
        return (corner == red || corner == green) && img.pixel(img.width() - 5, img.height() - 5) == qRgb(0, 0, 255);
    })) << driver->log().toStdString();
    saveScreenshot(shot, "launcher_splash");

    // The browser reports running: the splash plays its loop out and goes.
    QCopChannel::send("tamsa/daemon", "TAMSA_RUNNING");
    QString status;
    EXPECT_TRUE(waitUntil([&] { return (status = takeShot("after")) == "no window"; }))
        << status.toStdString() << "\n" << driver->log().toStdString();
    // The resident launcher outlives its only window.
    EXPECT_TRUE(driver->running());
    EXPECT_EQ(takeShot("still"), "no window");
}

TEST_F(SplashTest, NoSplashWithoutTheFeatureSwitch)
{
    struct Case {
        bool flexSet;
        bool flexOn;
    } cases[] = {{false, false}, {true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flexSet);
        QFile::remove(SETUP_Utility::configPath());
        if (c.flexSet) {
            ASSERT_TRUE(SETUP_Utility::configureFlexBit(165, c.flexOn));
        }
        setImage(sandbox.path("/anim.gif"));
        ASSERT_TRUE(driver->start({"-d", "http://example.test/"})) << driver->log().toStdString();
        ASSERT_TRUE(logHas("Launch Tamsa as")) << driver->log().toStdString();
        EXPECT_EQ(takeShot("none"), "no window");
        EXPECT_FALSE(driver->log().contains("Show splash screen"));
        driver->process().terminate();
        ASSERT_TRUE(driver->process().waitForFinished(SUITE_WAIT_MS));
    }
}

} // namespace
