// Setup screens with the real program: the signature screen opened from the mailbox form keeps a
// signature of at most 256 characters and whether it is added; Back changes nothing; the stored
// account carries the signature.
#include "mailclientfixture.h"

namespace {

using ScreensE2E = MailClientE2E;

TEST_F(ScreensE2E, SignatureIsStoredWithTheAccount)
{
    start();
    ASSERT_TRUE(waitForText("welcome", "No mailbox has been set up")) << log().toStdString();
    ASSERT_EQ("ok", click("Setup").toStdString());
    ASSERT_TRUE(waitForText("setup", "Mailbox name:"));
    fillAccount(25);

    // Back leaves the record as it was.
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("signature", "Add signature to all outgoing messages")) << shot("signature").toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    EXPECT_EQ("ok", set("signature", "Dropped text").toStdString());
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("setup-back", "Mailbox name:"));
    EXPECT_TRUE(shot("setup-back").contains(kUser)) << "the form kept its entries";

    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("signature-again", "Signature Editing:"));
    EXPECT_FALSE(shot("signature-again").contains("Dropped text"));
    // Longer than the limit: only the first 256 characters stay.
    EXPECT_EQ("ok", set("signature", QString(300, QLatin1Char('x'))).toStdString());
    const QString limited = shot("signature-limited");
    EXPECT_TRUE(limited.contains(QString(256, QLatin1Char('x'))));
    EXPECT_FALSE(limited.contains(QString(257, QLatin1Char('x'))));
    EXPECT_EQ("ok", set("signature", "Cheers, Alice").toStdString());
    EXPECT_EQ("ok", check("addSignature", true).toStdString());
    ASSERT_EQ("ok", click("Ok").toStdString());
    ASSERT_TRUE(waitForText("setup-signed", "Mailbox name:"));
    ASSERT_EQ("ok", click("Save").toStdString());
    ASSERT_TRUE(waitForText("main", "Inbox")) << log().toStdString();

    // The stored account carries the signature: the form of the account shows it again.
    ASSERT_EQ("ok", answer(3).toStdString());   // Menu > MailBox Setup
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("mailboxes", "Alice"));
    ASSERT_EQ("ok", click("Alice").toStdString());
    ASSERT_TRUE(waitForText("setup-edit", "Mailbox name:")) << shot("setup-edit").toStdString();
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("signature-stored", "Cheers, Alice")) << shot("signature-stored").toStdString();
}

// The connection profile screen shows the account's profile; a cancelled chooser keeps it, and
// OK keeps it in the stored account.
TEST_F(ScreensE2E, ConnectionProfileOfTheAccount)
{
    start();
    ASSERT_TRUE(waitForText("welcome", "No mailbox has been set up")) << log().toStdString();
    ASSERT_EQ("ok", click("Setup").toStdString());
    ASSERT_TRUE(waitForText("setup", "Mailbox name:"));
    fillAccount(25);
    ASSERT_EQ("ok", answer(2).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("profile", "Profile:")) << shot("profile").toStdString();
    EXPECT_TRUE(shot("profile").contains("\ninternet\n")) << shot("profile").toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    ASSERT_EQ("ok", click("...").toStdString());
    EXPECT_TRUE(shot("profile-cancelled").contains("\ninternet\n"));
    ASSERT_EQ("ok", click("OK").toStdString());
    ASSERT_TRUE(waitForText("setup-profile", "Mailbox name:"));
    ASSERT_EQ("ok", click("Save").toStdString());
    ASSERT_TRUE(waitForText("main", "Inbox")) << log().toStdString();

    ASSERT_EQ("ok", answer(3).toStdString());   // Menu > MailBox Setup
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("mailboxes", "Alice"));
    ASSERT_EQ("ok", click("Alice").toStdString());
    ASSERT_TRUE(waitForText("setup-edit", "Mailbox name:"));
    ASSERT_EQ("ok", answer(2).toStdString());
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("profile-stored", "Profile:"));
    EXPECT_TRUE(shot("profile-stored").contains("\ninternet\n"));
}

} // namespace
