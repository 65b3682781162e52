// The carrier programs as a user meets them on a 240x320 X screen: every window and dialog they
// open lies wholly on the screen, and a note about a request shows over the view the user is on.
#include "peerskip.h"
#include "programdriver.h"
#include "sandbox.h"
#include "xvfbscreen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>

namespace {

class CarrierScreenTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!XvfbScreen::available())
            SUITE_SKIP_MISSING_PEER(XvfbScreen::missingTools().toStdString());
        ASSERT_TRUE(screen.start(sandbox.root())) << screen.error().toStdString();
    }
    std::unique_ptr<ProgramDriver> start(const char *program)
    {
        auto drv = std::make_unique<ProgramDriver>(program, QString(CARRIER_BIN_DIR) + "/" + program, sandbox.root());
        drv->environment().insert("QT_QPA_PLATFORM", "xcb");
        drv->environment().insert("DISPLAY", screen.display());
        EXPECT_TRUE(drv->start()) << drv->log().toStdString();
        return drv;
    }
    void expectOnScreen(ProgramDriver &drv, const char *what)
    {
        EXPECT_FALSE(screen.windowsOf(drv.process().processId()).empty()) << what;
        EXPECT_EQ(screen.offScreen(drv.process().processId()), QStringList()) << what;
    }
    QString settingsPath() const { return sandbox.path("/kelvo/appwrite/~!@@QRTNservice.conf"); }

    XvfbScreen screen;
};

// servicedesk: the box about an unreadable settings file, the menus, and the answer to a divert,
// which stands over the view the user returns to (the topmost window, smaller than the screen).
TEST_F(CarrierScreenTest, ServiceDeskDialogsAreOnScreen)
{
    QDir().mkpath(settingsPath());
    {
        auto drv = start("servicedesk");
        ASSERT_TRUE(drv->waitForText("unreadable", "cannot be read")) << drv->log().toStdString();
        expectOnScreen(*drv, "the unreadable settings box");
        ASSERT_EQ(drv->click("OK").toStdString(), "ok");
        ASSERT_TRUE(drv->waitForText("main", "Customer Services")) << drv->log().toStdString();
        EXPECT_TRUE(QFileInfo(settingsPath()).isDir());
    }
    QDir(settingsPath()).removeRecursively();
    sandbox.writeFile("/kelvo/appwrite/~!@@QRTNservice.conf", "10050\n\n\n12590\n021\n");

    auto drv = start("servicedesk");
    ASSERT_TRUE(drv->waitForText("main", "Customer Services")) << drv->log().toStdString();
    expectOnScreen(*drv, "the main menu");
    for (const char *step : {"Mobile Secretary", "Call To Message", "Call Divert Setup", "All Voice Calls"}) {
        ASSERT_EQ(drv->click(step).toStdString(), "ok") << step << ": " << drv->shot("step").toStdString();
        expectOnScreen(*drv, step);
    }
    ASSERT_TRUE(drv->waitForText("divert", "Enabled")) << drv->log().toStdString();
    ASSERT_EQ(drv->click("Enabled").toStdString(), "ok");
    ASSERT_EQ(drv->click("OK").toStdString(), "ok");
    ASSERT_TRUE(drv->waitForText("answer", "Divert successfully")) << drv->shot("answer").toStdString();
    expectOnScreen(*drv, "the divert answer");
    const std::vector<QRect> windows = screen.windowsOf(drv->process().processId());
    ASSERT_GE(windows.size(), 2u);
    EXPECT_LT(windows.back().width() * windows.back().height(), 240 * 320) << "the answer is on top";
}

// carrierportal: its menu and a screen opened from it.
TEST_F(CarrierScreenTest, PortalScreensAreOnScreen)
{
    auto drv = start("carrierportal");
    ASSERT_TRUE(drv->waitForText("main", "Finance Online")) << drv->log().toStdString();
    expectOnScreen(*drv, "the main menu");
    ASSERT_EQ(drv->click("Finance Online").toStdString(), "ok");
    ASSERT_TRUE(drv->waitForText("finance", "Mobile Stock")) << drv->log().toStdString();
    expectOnScreen(*drv, "the finance screen");
}

} // namespace
