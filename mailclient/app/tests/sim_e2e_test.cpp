// The SIM check with the real program: an account set up through the form belongs to the SIM in
// the phone; after the telephony stand-in changed the SIM, the next start asks the default
// account's password (checked with that account's own protocol credentials, POP3 and IMAP alike):
// a wrong one keeps the screen, the right one opens the main screen and ties the account to the
// new SIM.
#include "mailclientfixture.h"
#include "telephonyscript.h"

namespace {

class SimE2E : public MailClientE2E {
protected:
    void checkSimGate(const QString &kind)
    {
        // Same SIM: straight to the main screen.
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_TRUE(waitForText(kind + "-same-sim", "Inbox")) << log().toStdString();

        TelephonyScript::setImsi("262", "02", "5550001234");
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_TRUE(waitForText(kind + "-sim-password", "Password:")) << log().toStdString();
        const QString screen = shot(kind + "-sim-password");
        EXPECT_TRUE(screen.contains(kUser)) << screen.toStdString();
        EXPECT_TRUE(screen.contains("Alice"));
        EXPECT_TRUE(notBlank(drv->lastShot()));

        EXPECT_EQ("ok", set("password", "secre").toStdString());
        ASSERT_EQ("ok", click("Ok").toStdString());
        EXPECT_TRUE(waitFor([&] {
            shot(kind + "-sim-wrong");
            return shown(kind + "-sim-wrong").contains("The account or password error!");
        }, 60000));
        EXPECT_TRUE(shot(kind + "-sim-wrong").contains("Password:"));

        EXPECT_EQ("ok", set("password", "secret").toStdString());
        ASSERT_EQ("ok", click("Ok").toStdString());
        ASSERT_TRUE(waitForText(kind + "-sim-main", "Inbox")) << log().toStdString();

        // The account now belongs to this SIM.
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_TRUE(waitForText(kind + "-sim-kept", "Inbox")) << log().toStdString();
    }
};

TEST_F(SimE2E, ChangedSimAsksPop3AccountPassword)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount());
    checkSimGate("pop3");
}

TEST_F(SimE2E, ChangedSimAsksImapAccountPassword)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount(25, true));
    checkSimGate("imap");
}

TEST_F(SimE2E, ExitOnTheSimScreenEndsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount());
    TelephonyScript::setImsi("262", "02", "5550001234");
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(waitForText("exit-sim-password", "Password:")) << log().toStdString();
    ASSERT_EQ("ok", click("Exit").toStdString());
    ASSERT_TRUE(drv->waitForExit());
    // Nothing was deleted: the screen comes back at the next start.
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(waitForText("exit-sim-again", "Password:")) << log().toStdString();
}

// Two mailboxes set up under the old SIM; after the SIM changed and the default one was let
// through, picking the other asks its password: a wrong or empty one keeps the switch screen,
// Back shows the account shown before, the right one switches.
TEST_F(SimE2E, AccountSwitchAsksThePickedAccountsPassword)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount());
    ASSERT_NO_FATAL_FAILURE(addSecondMailbox());

    TelephonyScript::setImsi("262", "02", "5550001234");
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(waitForText("switch-sim-password", "Password:")) << log().toStdString();
    EXPECT_EQ("ok", set("password", "secret").toStdString());
    ASSERT_EQ("ok", click("Ok").toStdString());
    ASSERT_TRUE(waitForText("switch-main", "Inbox")) << log().toStdString();

    for (const char *wrong : {"wrong", ""}) {
        ASSERT_EQ("ok", click("Robert").toStdString());
        ASSERT_TRUE(waitForText("switch-screen", "robert@example.org")) << shot("switch-screen").toStdString();
        EXPECT_TRUE(notBlank(drv->lastShot()));
        EXPECT_EQ("ok", set("password", wrong).toStdString());
        ASSERT_EQ("ok", click("Ok").toStdString());
        EXPECT_TRUE(waitFor([&] {
            shot("switch-wrong");
            return shown("switch-wrong").count("The account or password error!") >= 1;
        }, 60000));
        EXPECT_TRUE(shot("switch-wrong").contains("robert@example.org"));
        ASSERT_EQ("ok", click("Back").toStdString());
        ASSERT_TRUE(waitForText("switch-back", "Inbox"));
        const QString back = shot("switch-back");
        EXPECT_TRUE(back.contains("Alice")) << back.toStdString();
    }

    ASSERT_EQ("ok", click("Robert").toStdString());
    ASSERT_TRUE(waitForText("switch-again", "robert@example.org"));
    EXPECT_EQ("ok", set("password", "secret").toStdString());
    ASSERT_EQ("ok", click("Ok").toStdString()) << log().toStdString() << " exit " << drv->process().exitCode() << " status " << int(drv->process().exitStatus());
    ASSERT_TRUE(waitForText("switched", "Inbox"));
    const QString switched = shot("switched");
    EXPECT_TRUE(switched.contains("Robert")) << switched.toStdString();
    EXPECT_FALSE(switched.contains("robert@example.org")) << "the switch screen is gone";
}

} // namespace
