// Setup screens with the real program: the signature screen opened from the setup menu keeps a
// signature of at most 256 characters and whether it is added; Back changes nothing; the stored
// account carries the signature.
#include "mailclientfixture.h"

#include <QBuffer>
#include <QColor>

namespace {

using ScreensE2E = MailClientE2E;

TEST_F(ScreensE2E, SignatureIsStoredWithTheAccount)
{
    ASSERT_NO_FATAL_FAILURE(allowAccountEditing());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openFirstSetup());
    ASSERT_NO_FATAL_FAILURE(fillAccount(25));

    // Back leaves the record as it was.
    ASSERT_EQ("ok", click("Compose setup").toStdString());
    ASSERT_TRUE(waitForText("signature", "Add signature to all outgoing messages")) << shot("signature").toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    EXPECT_EQ("ok", set("signature", "Dropped text").toStdString());
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("setup-back", "Mailbox Name:"));
    EXPECT_TRUE(shot("setup-back").contains("Alice")) << "the menu kept its name";

    ASSERT_EQ("ok", click("Compose setup").toStdString());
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
    ASSERT_TRUE(waitForText("setup-signed", "Mailbox Name:"));
    ASSERT_NO_FATAL_FAILURE(confirmAccount());
    ASSERT_TRUE(waitForText("main", "Inbox")) << log().toStdString();

    // The stored account carries the signature: the form of the account shows it again.
    ASSERT_EQ("ok", answer(3).toStdString());   // Menu > MailBox Setup
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("mailboxes", "Alice"));
    ASSERT_EQ("ok", click("Alice").toStdString());
    ASSERT_TRUE(waitForText("setup-edit", "Mailbox Name:")) << shot("setup-edit").toStdString();
    ASSERT_EQ("ok", click("Compose setup").toStdString());
    ASSERT_TRUE(waitForText("signature-stored", "Cheers, Alice")) << shot("signature-stored").toStdString();
}

// Pixels of exactly that colour in a screenshot.
int countColour(const QImage &img, QRgb colour)
{
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            n += (rgb.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// The connection profile screen shows the account's profile; a cancelled chooser keeps it, and
// OK keeps it in the stored account. The selector shows its normal picture, and its active one
// while it has the focus.
TEST_F(ScreensE2E, ConnectionProfileOfTheAccount)
{
    const QRgb normal = qRgb(255, 0, 0), active = qRgb(0, 255, 0);
    for (const auto &icon : {qMakePair(QStringLiteral("PersonalSetup_File_Selector.gif"), normal),
                             qMakePair(QStringLiteral("PersonalSetup_File_Selector_A.gif"), active)}) {
        QImage img(12, 12, QImage::Format_RGB32);
        img.fill(icon.second);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        sandbox.writeFile(QStringLiteral("/usr/res/icons/") + icon.first, png);
    }
    ASSERT_NO_FATAL_FAILURE(allowAccountEditing());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openFirstSetup());
    ASSERT_NO_FATAL_FAILURE(fillAccount(25));
    ASSERT_EQ("ok", click("Connection setup").toStdString());
    ASSERT_TRUE(waitForText("profile", "Profile:")) << shot("profile").toStdString();
    EXPECT_TRUE(shot("profile").split(QLatin1Char('\n')).contains("internet")) << shot("profile").toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    EXPECT_EQ(144, countColour(drv->lastShot(), normal));
    EXPECT_EQ(0, countColour(drv->lastShot(), active));
    // Moving the focus along the screen reaches the selector: then it shows the active picture.
    bool seenActive = false;
    for (int i = 0; i < 8 && !seenActive; ++i) {
        ASSERT_EQ("ok", drv->key(Qt::Key_Tab).toStdString());
        shot(QStringLiteral("profile-focus%1").arg(i));
        seenActive = countColour(drv->lastShot(), active) == 144;
    }
    EXPECT_TRUE(seenActive);
    EXPECT_EQ(0, countColour(drv->lastShot(), normal));
    // The selector is a picture without text: press it by name.
    ASSERT_EQ("ok", check("selector", true).toStdString());
    EXPECT_TRUE(shot("profile-cancelled").split(QLatin1Char('\n')).contains("internet"));
    ASSERT_EQ("ok", click("OK").toStdString());
    ASSERT_TRUE(waitForText("setup-profile", "Mailbox Name:"));
    ASSERT_EQ("ok", click("Ok").toStdString());
    ASSERT_TRUE(waitForText("main", "Inbox")) << log().toStdString();

    ASSERT_EQ("ok", answer(3).toStdString());   // Menu > MailBox Setup
    ASSERT_EQ("ok", click("Menu").toStdString());
    ASSERT_TRUE(waitForText("mailboxes", "Alice"));
    ASSERT_EQ("ok", click("Alice").toStdString());
    ASSERT_TRUE(waitForText("setup-edit", "Mailbox Name:"));
    ASSERT_EQ("ok", click("Connection setup").toStdString());
    ASSERT_TRUE(waitForText("profile-stored", "Profile:"));
    EXPECT_TRUE(shot("profile-stored").split(QLatin1Char('\n')).contains("internet"));
}

} // namespace
