// Push e-mail with the real program: a carrier setting message creates a push account that the
// password screen completes over TLS against Dovecot; an e-mail notification made by xml2wbxml,
// announced over QCop by this (second) process, receives the new mail, writes the private notice
// file and posts the notice, whose opening shows the Inbox; removal messages with a digest
// Python's hashlib computed delete the account only after the user agreed, once.
#include "emailfilelock.h"
#include "emailnoticonfig.h"
#include "mailclientfixture.h"
#include "pushfixtures.h"
#include "qcopchannel.h"
#include "shellcommand.h"
#include "telephonyscript.h"
#include "testfiles.h"
#include "uns.h"
#include "zapplication.h"
#include "zconfig.h"

namespace {

const QString kCarol = QStringLiteral("carol@example.org");

QByteArray hashlibMd5(const QByteArray &text)
{
    return programOutput("python3", {"-c", "import hashlib,sys;sys.stdout.buffer.write(hashlib.md5(sys.stdin.buffer.read()).digest())"},
                         60000, text);
}

int countOf(const QString &text, const QString &part) { return text.count(part); }

class PushE2E : public MailClientE2E {
protected:
    // Dovecot takes the carrier's logins with or without the domain.
    QList<DovecotPeer::User> users() const override { return {{"carol", "pushpw"}}; }
    QString dovecotConfig() const override { return QStringLiteral("auth_username_format = %Ln\n"); }

    bool send(const char *message, const QByteArray &data, bool withoutRaise = false)
    {
        return QCopChannel::send(withoutRaise ? ZApplication::bridgeChannelNameFor("mailclient")
                                              : ZApplication::appChannelNameFor("mailclient"),
                                 message, data);
    }
    // Stores the push file where the phone's receiver puts it and announces it (as a bridge request
    // that does not raise the program when withoutRaise).
    bool announce(const QByteArray &bytes, bool withoutRaise = false)
    {
        const QString path = sandbox.writeFile("/tmp/vpe_emn.wbx", bytes);
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out << path;
        return send("emailNoti(QString)", data, withoutRaise);
    }
    bool noticeOpened(qint32 value)
    {
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out << value;
        return send("UNSCallback", data);
    }
    QByteArray setting(quint16 smtpPort = 465) const
    {
        return pdu(kSetting, settingBody(QByteArray("\x7f\x00\x00\x01", 4), smtpPort, QByteArray("\x7f\x00\x00\x01", 4),
                                         quint16(dovecot->pop3sPort), kCarol.toLatin1()));
    }
    QByteArray removal(const QByteArray &check, const QByteArray &password) const
    {
        const QByteArray digest = hashlibMd5(kCarol.toLatin1() + password + QByteArray::number(dovecot->pop3sPort) +
                                             QByteArray::number(smtpPort) + check);
        EXPECT_EQ(digest.size(), 16);
        return pdu(kRemoval, removalBody(digest, check, kCarol.toLatin1()));
    }
    int smtpPort = 465;
    // A setting message answered with OK, then the password screen.
    void provision()
    {
        ASSERT_EQ("ok", answer(0).toStdString());
        ASSERT_TRUE(announce(setting()));
        ASSERT_TRUE(waitForText("push-password", QString("127.0.0.1:%1").arg(dovecot->pop3sPort)))
            << shown("push-password").toStdString() << log().toStdString();
        EXPECT_TRUE(shown("push-password").contains("A new Push Email account has been created from 127.0.0.1"));
        const QString screen = shot("push-password");
        EXPECT_TRUE(screen.contains(kCarol)) << screen.toStdString();
        EXPECT_TRUE(screen.contains("127.0.0.1:465"));
        EXPECT_TRUE(notBlank(drv->lastShot()));

        // A refused password is not stored: the server's refusal is shown and the screen stays.
        EXPECT_EQ("ok", set("password", "wrong").toStdString());
        ASSERT_EQ("ok", click("Ok").toStdString());
        EXPECT_TRUE(waitFor([&] {
            return shot("push-wrong").contains("Password error") || shown("push-wrong").contains("Password error");
        }, 120000)) << shot("push-wrong").toStdString() << shown("push-wrong").toStdString();
        click("Cancel");
        click("OK");
        ASSERT_TRUE(waitForText("push-password-again", "Password:")) << shown("push-password-again").toStdString();
        EXPECT_TRUE(shot("push-password-again").contains(QString("127.0.0.1:%1").arg(dovecot->pop3sPort)));
        EXPECT_EQ("ok", set("password", "pushpw").toStdString());
        ASSERT_EQ("ok", click("Ok").toStdString());
        ASSERT_TRUE(waitForText("push-main", "Inbox", 120000)) << shown("push-main").toStdString() << log().toStdString();
        EXPECT_TRUE(shot("push-main").contains("MailBox"));
    }
};

TEST_F(PushE2E, SettingNotificationAndRemoval)
{
    // The carrier's push defaults name the connection profile of its push accounts.
    {
        ZConfig defaults(ZConfig::getSettingDirectory() + "kelvo_vpushemail.cfg", true);
        defaults.writeEntry("Vpush Email Setting", "VPUSHEMAIL_CONNECTION_PROFILE", "internet");
        defaults.writeEntry("Vpush Email Setting", "VPUSHEMAIL_MAX_MAIL_SIZE", 3);
        ASSERT_TRUE(defaults.flush());
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitForText("welcome", kWelcome)) << log().toStdString();
    provision();
    // The push account notice is withdrawn and the kept setting message removed.
    for (const UNS_Item &item : UNS_ListItems())
        EXPECT_NE(item.text, "New PushEmail account");
    EXPECT_FALSE(QFile::exists(sandbox.path("/kelvolocal/.system/vpe_email/vpe_prov.wbx")));

    // A setting message for the existing account shows old and new servers; they change only
    // when the user agrees.
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_TRUE(announce(setting(587)));
    ASSERT_TRUE(waitForText("repoint", "Old servers:")) << shot("repoint").toStdString();
    const QString repoint = shot("repoint");
    EXPECT_TRUE(repoint.contains("127.0.0.1:587")) << repoint.toStdString();
    EXPECT_TRUE(repoint.contains("127.0.0.1:465"));
    EXPECT_EQ("ok", set("password", "pushpw").toStdString());
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_EQ("ok", click("Ok").toStdString());
    ASSERT_TRUE(waitFor([&] { shot("repoint-declined"); return shown("repoint-declined").contains("Change the servers of " + kCarol); }, 60000));
    EXPECT_TRUE(shot("repoint-declined").contains("Old servers:"));
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_EQ("ok", click("Ok").toStdString());
    ASSERT_TRUE(waitForText("repoint-main", "Inbox", 120000)) << shown("repoint-main").toStdString();
    smtpPort = 587;
    // The same servers again: nothing old to show.
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_TRUE(announce(setting(587)));
    ASSERT_TRUE(waitForText("repoint-same", "Password:"));
    EXPECT_FALSE(shot("repoint-same").contains("Old servers:"));
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("repoint-back", "Inbox"));

    // New mail announced by an e-mail notification arrives without the user asking.
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE(dovecot->deliver("carol", QString("From: bob@example.net\r\nTo: carol@example.org\r\nSubject: pushed "
                                                      "%1\r\n\r\nbody %1\r\n").arg(i).toUtf8()));
    // Damaged files announced first change nothing.
    ASSERT_TRUE(announce(pdu(kEmn, emnBody(sandbox.root(), "pop://carol@example.org"))));
    ASSERT_TRUE(announce(QByteArray(1024, '\x01')));
    ASSERT_TRUE(announce(pdu(kEmn, emnBody(sandbox.root(), "mailat:carol@example.org"))));
    const QString noticeFile = EMAIL_NotiConfig::noticeFilePath();
    QByteArray notice;
    ASSERT_TRUE(waitFor([&] {
        notice = readFileBytes(noticeFile);
        return notice.endsWith("," + kCarol.toLatin1());
    }, 120000)) << notice.constData() << log().toStdString();
    QFileInfo info(noticeFile);
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_TRUE(info.absolutePath().endsWith(QString("/tmp/vpe-%1").arg(::getuid())));
    const QList<QByteArray> fields = notice.split(',');
    ASSERT_EQ(fields.size(), 3);
    bool posted = false;
    for (const UNS_Item &item : UNS_ListItems())
        posted = posted || (item.text == kCarol + " new email" && item.eventKind == 5 &&
                            item.appUuid == "{f53c67ce-f808-4f98-9e33-361ec651bd43}");
    EXPECT_TRUE(posted);
    ASSERT_TRUE(waitForText("push-received", "Inbox 2 (2)", 60000)) << shot("push-received").toStdString();

    // Opening the notice shows the account's Inbox and withdraws the client's notices.
    ASSERT_TRUE(noticeOpened(fields[1].toInt()));
    ASSERT_TRUE(waitForText("push-inbox", "pushed 2")) << shot("push-inbox").toStdString();
    EXPECT_TRUE(UNS_ListItems().isEmpty());
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(waitForText("push-main-back", "Inbox"));

    // A wrong digest deletes nothing; a right one asks first, and a refusal keeps the account.
    ASSERT_TRUE(announce(removal("nonce-1", "not-the-password")));
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_TRUE(announce(removal("nonce-1", "pushpw")));
    const QString question = "Your provider asks to delete the mailbox " + kCarol;
    ASSERT_TRUE(waitFor([&] { shot("removal-asked"); return shown("removal-asked").contains(question); }, 60000));
    EXPECT_EQ(1, countOf(shown("removal-asked"), question)) << "the wrong digest asked nothing";
    EXPECT_TRUE(drv->running());
    EXPECT_TRUE(shot("removal-kept").contains("Inbox 2 (2)"));

    // Agreed: the account goes and the program ends.
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_TRUE(announce(removal("nonce-1", "pushpw")));
    ASSERT_TRUE(drv->waitForExit()) << log().toStdString();
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(waitForText("welcome-again", kWelcome)) << log().toStdString();

    // The same removal again, after the account came back, is a replay and is refused.
    provision();
    smtpPort = 465;
    ASSERT_TRUE(announce(removal("nonce-1", "pushpw")));
    ASSERT_EQ("ok", answer(1).toStdString());
    ASSERT_TRUE(announce(removal("nonce-2", "pushpw")));
    ASSERT_TRUE(waitFor([&] { shot("replay"); return shown("replay").contains(question); }, 60000));
    EXPECT_EQ(1, countOf(shown("replay"), question)) << shown("replay").toStdString();
    EXPECT_TRUE(shot("replay-kept").contains("MailBox"));
}

// The bridge's request without raise carries the same notice; a raise request on the application
// channel, and the bridge's other messages, leave the program running where it was.
TEST_F(PushE2E, SettingArrivesThroughTheBridgeWithoutRaise)
{
    {
        ZConfig defaults(ZConfig::getSettingDirectory() + "kelvo_vpushemail.cfg", true);
        defaults.writeEntry("Vpush Email Setting", "VPUSHEMAIL_CONNECTION_PROFILE", "internet");
        ASSERT_TRUE(defaults.flush());
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitForText("bridge-welcome", kWelcome)) << log().toStdString();
    ASSERT_TRUE(send("raise()", QByteArray()));
    ASSERT_TRUE(send("unknownRequest()", QByteArray(), true));
    ASSERT_EQ("ok", answer(0).toStdString());
    ASSERT_TRUE(announce(setting(), true));
    ASSERT_TRUE(waitForText("bridge-push-password", QString("127.0.0.1:%1").arg(dovecot->pop3sPort)))
        << shown("bridge-push-password").toStdString() << log().toStdString();
    EXPECT_TRUE(shown("bridge-push-password").contains("A new Push Email account has been created from 127.0.0.1"));
    EXPECT_TRUE(notBlank(drv->lastShot()));
}

} // namespace
