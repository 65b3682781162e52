// Idle-screen settings and the content ticker's profile choice for the SIM.
#include "idle_setup.h"
#include "phonepath.h"
#include "sandbox.h"
#include "setup_utility.h"
#include "setupsetmanager.h"
#include "telephonyscript.h"
#include "zconfig.h"

#include <QFile>
#include <QFileInfo>

class IdleSetupTest : public SandboxedTest {
protected:
    void writeTicker(const QByteArray &text)
    {
        sandbox.writeFile(Idle_Setup::tickerFilePath().mid(sandbox.root().size()), text);
    }
    QString ticker(const QString &group, const QString &key)
    {
        return ZConfig(Idle_Setup::tickerFilePath()).readEntry(group, key);
    }
    bool flag(const QString &group, const QString &key)
    {
        return ZConfig(Idle_Setup::tickerFilePath()).readBoolEntry(group, key);
    }
};

TEST_F(IdleSetupTest, ItemsShortcutsAndFreezeFlags)
{
    {
        Idle_Setup s;
        for (set_item_t i : {SET_ITEM_DYNAMIC_IDLE, SET_ITEM_NEXT_EVENT, SET_ITEM_SHORTCUTS})
            EXPECT_TRUE(s.isItemAvailable(i));
        EXPECT_FALSE(s.isItemAvailable(set_item_t(3)));
        EXPECT_FALSE(s.setItemAvailable(set_item_t(3), true));
        EXPECT_EQ(s.getShortcut(0), "{af8770bf-b66d-4b29-a70b-9de205add992}");
        EXPECT_EQ(s.getShortcut(3), "{ce59717d-fb23-4b7c-8800-25ce613f4042}");
        EXPECT_TRUE(s.getShortcut(4).isNull());
        EXPECT_FALSE(s.setShortcut(4, "{x}"));
        EXPECT_FALSE(s.isShortcutFreeze(0));
        EXPECT_FALSE(s.setShortcutFreeze(0, true));
        ASSERT_TRUE(s.setShortcutFreeze(4, true));
        ASSERT_TRUE(s.setItemAvailable(SET_ITEM_DYNAMIC_IDLE, false));
        ASSERT_TRUE(s.setShortcut(1, "{11111111-2222-3333-4444-555555555555}"));
        ASSERT_TRUE(s.flush());
    }
    sandbox.writeFile("/usr/setup/kelvo_idle.cfg", "[static]\nshortcut_2 = {factory}\n");
    Idle_Setup s;
    EXPECT_FALSE(s.isItemAvailable(SET_ITEM_DYNAMIC_IDLE));
    EXPECT_TRUE(s.isShortcutFreeze(4));
    EXPECT_EQ(s.getShortcut(1), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(s.getDefaultShortcut(1), "{factory}");  // the factory file, never the user's
    EXPECT_EQ(s.getDefaultShortcut(0), "{af8770bf-b66d-4b29-a70b-9de205add992}");
    // The variable here has no final "/": the idle file still lands in its setup folder.
    EXPECT_EQ(Idle_Setup::idleFilePath(), Plat_env("KELVO_APP_WRITE_PATH") + "/setup/kelvo_idle.cfg");
}

TEST_F(IdleSetupTest, ProfileChosenForTheSim)
{
    TelephonyScript::setImsi("001", "01", "123");
    const QByteArray base = "[VXConnectionItem]\nZeta = 001-01\nAlpha = 001-01\nBeta = 002-02\n"
                            "[Alpha]\nMGURL = http://a/\n";
    writeTicker(base);
    Idle_Setup s;
    bool autoSel = false, found = false;
    s.doAutoSelection(autoSel, found, false);
    EXPECT_TRUE(autoSel);
    EXPECT_TRUE(found);
    EXPECT_EQ(ticker("ConnectPublicInfo", "CurrentConnectProfileName"), "Alpha");  // first key in order
    EXPECT_TRUE(flag("ConnectPublicInfo", "AutoSelectResult"));

    // Next start, same SIM, no force: nothing written, found untouched.
    const QByteArray before = QFile(Idle_Setup::tickerFilePath()).exists()
                                  ? [&] { QFile f(Idle_Setup::tickerFilePath()); f.open(QIODevice::ReadOnly); return f.readAll(); }()
                                  : QByteArray();
    found = false;
    s.doAutoSelection(autoSel, found, false);
    EXPECT_FALSE(found);
    QFile f(Idle_Setup::tickerFilePath());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);

    bool mode = true, enabled = false;
    ASSERT_TRUE(s.getVXInfo(mode, enabled));
    EXPECT_FALSE(mode);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(s.setVXBaseURL("http://b/"));
    EXPECT_EQ(ticker("Alpha", "MGURL"), "http://b/");
    EXPECT_FALSE(s.getOTAEnabled());
    EXPECT_TRUE(s.getIgnoreOTAUrlUpdate());
}

TEST_F(IdleSetupTest, NoMatchingProfileAndANewSim)
{
    TelephonyScript::setImsi("999", "99", "1");
    writeTicker("[ConnectPublicInfo]\nHideVXWhenAutoSelectFail = 1\nAutoSelectResult = 1\n"
                "[VXConnectionItem]\nAlpha = 001-01\n");
    Idle_Setup s;
    bool autoSel = false, found = true;
    s.doAutoSelection(autoSel, found, true);
    EXPECT_FALSE(found);
    EXPECT_EQ(ticker("ConnectPublicInfo", "CurrentConnectProfileName"), "GroupNameAutoSelectionFailed");
    EXPECT_TRUE(flag("GroupNameAutoSelectionFailed", "VXDefaultMode"));
    EXPECT_EQ(ticker("GroupNameAutoSelectionFailed", "EnableVXFeatureByDefault"), "0");
    EXPECT_EQ(ticker("ConnectPublicInfo", "AutoSelectResult"), "0");

    // A new SIM starts again from the factory file.
    sandbox.writeFile("/usr/setup/kelvo_vexilo.cfg", "[VXConnectionItem]\nHome = 999-99\n");
    SETUP_Utility::configureImsiChanged(true);
    s.doAutoSelection(autoSel, found, false);
    EXPECT_TRUE(found);
    EXPECT_EQ(ticker("ConnectPublicInfo", "CurrentConnectProfileName"), "Home");
    EXPECT_TRUE(ticker("ConnectPublicInfo", "HideVXWhenAutoSelectFail").isNull());
}

TEST_F(IdleSetupTest, AutoSelectionOffUsesTheDefaultProfile)
{
    writeTicker("[ConnectPublicInfo]\nAutoSelection = 0\n");
    Idle_Setup s;
    bool mode = true, enabled = true;
    EXPECT_FALSE(s.getVXInfo(mode, enabled));  // no profile chosen yet: outputs untouched
    EXPECT_TRUE(mode && enabled);
    EXPECT_FALSE(s.setVXInfo(false, false));
    EXPECT_FALSE(s.setVXAddNewURL("http://x/"));
    bool autoSel = true, found = true;
    s.doAutoSelection(autoSel, found, false);
    EXPECT_FALSE(autoSel);
    EXPECT_TRUE(found);  // only an automatic choice writes it
    EXPECT_EQ(ticker("ConnectPublicInfo", "CurrentConnectProfileName"), "GroupNameAutoSelectionFailed");

    writeTicker("[ConnectPublicInfo]\nAutoSelection = 0\nDefaultProfile = Mine\n");
    s.doAutoSelection(autoSel, found, false);
    EXPECT_EQ(ticker("ConnectPublicInfo", "CurrentConnectProfileName"), "Mine");
    EXPECT_TRUE(s.setVXInfo(true, false));
    EXPECT_TRUE(s.getVXInfo(mode, enabled));
    EXPECT_TRUE(mode);
    EXPECT_FALSE(enabled);

    EXPECT_FALSE(s.getVXKillStatus());
    s.setVXKillStatus(true);
    EXPECT_TRUE(s.getVXKillStatus());
    s.setDisableEnableStatus(true);
    EXPECT_TRUE(ZConfig(Idle_Setup::newsReaderFilePath()).readBoolEntry("MCMRGroup", "DisableEnableValue"));
}
