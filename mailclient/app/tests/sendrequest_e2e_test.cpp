// Send requests of other programs with the real program: the launcher's "SendEmail" action, the
// three bridge messages and a request that arrives before any mailbox exists or before the
// program runs. Each opens the composer with what was asked for; a message goes out through
// OpenSMTPD and is read back with Python's email. Only files in the client's hand-off folder are
// ever taken over or deleted; files elsewhere are copied and survive.
#include "am_launcherinterface.h"
#include "mailclientfixture.h"
#include "qcopchannel.h"
#include "zapplication.h"

namespace {

class SendRequestE2E : public MailClientE2E {
protected:
    void SetUp() override
    {
        MailClientE2E::SetUp();
        if (SmtpPeer::canRun()) {
            smtp.reset(new SmtpPeer(*dir, *pki));
            ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
        }
        QDir().mkpath(handOff());
        QDir().mkpath(docs());
    }
    void TearDown() override
    {
        MailClientE2E::TearDown();
        smtp.reset();
    }
    QString handOff() const { return sandbox.root() + "/kelvo/sysdata/vpe_email/handoff"; }
    QString docs() const { return sandbox.root() + "/kelvo/user/Documents"; }
    static QString write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
        return path;
    }
    bool bridge(const char *message, const std::function<void(QDataStream &)> &args)
    {
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        args(out);
        return QCopChannel::send(ZApplication::appChannelNameFor("mailclient"), message, data);
    }
    // Leaves an unchanged composer and waits for the main screen.
    void backToMain(const QString &name)
    {
        ASSERT_EQ("ok", click("Back").toStdString());
        ASSERT_TRUE(waitForText(name, "Inbox")) << shot(name).toStdString();
    }
    // Sends the composer's message and describes what OpenSMTPD received with Python's email.
    QString sendAndDescribe(int count)
    {
        EXPECT_EQ("ok", click("Send").toStdString());
        if (!smtp->waitDelivered(count, 120000))
            return "not delivered: " + smtp->log() + log();
        const QString got = sandbox.root() + "/got.eml";
        write(got, smtp->delivered().value(count - 1));
        return python({kTests + "/readsent.py", got});
    }
    static AM_ActionData sendAction(const QString &files, const QString &autoDelete)
    {
        AM_ActionData a;
        a.setAction("sendemail");   // the name is compared without regard to case
        a.setValue("To", "bob@example.net");
        a.setValue("Cc", "carol@example.net");
        a.setValue("Subject", "From the gallery");
        a.setValue("Body", QString::fromUtf8("Two files 中文"));
        a.setValue("Files", files);
        a.setValue("AutoDelete", autoDelete);
        return a;
    }
    std::unique_ptr<SmtpPeer> smtp;
};

QByteArray bytesOf(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

// "SendEmail" with a file elsewhere and one in the hand-off folder, "AutoDelete" "Yes " (a blank
// after it still counts): both attached, only the given one deleted; the message goes out whole.
TEST_F(SendRequestE2E, LauncherActionOpensComposerAndSends)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount(smtp ? smtp->plainPort : 25));
    const QByteArray reportBytes = bytesOf(3000, 1), photoBytes = bytesOf(5000, 9);
    const QString report = write(docs() + "/report.bin", reportBytes);
    const QString photo = write(handOff() + "/photo.png", photoBytes);
    ASSERT_TRUE(AM_ActionReceiver::sendTo("mailclient", sendAction(report + "\n\n" + photo, "Yes ")));
    ASSERT_TRUE(waitForText("action-composer", "From the gallery")) << log().toStdString();
    const QString screen = shot("action-composer");
    EXPECT_TRUE(notBlank(drv->lastShot()));
    // The text keeps characters outside Latin-1.
    for (const char *text : {"bob@example.net", "carol@example.net", "Two files 中文", "report.bin", "photo.png"})
        EXPECT_TRUE(screen.contains(QString::fromUtf8(text))) << text << "\n" << screen.toStdString();
    EXPECT_TRUE(QFile::exists(report)) << "a file outside the hand-off folder is never deleted";
    EXPECT_FALSE(QFile::exists(photo)) << "a given file is deleted once copied";

    if (!smtp) {
        std::cout << SMTP_PEER_SKIP_LINE << std::endl;
        return;
    }
    const QString described = sendAndDescribe(1);
    EXPECT_TRUE(described.contains("subject:From the gallery")) << described.toStdString();
    EXPECT_TRUE(described.contains(QString::fromUtf8("text:Two files 中文"))) << described.toStdString();
    EXPECT_TRUE(described.contains("att:report.bin:" + reportBytes.toHex())) << described.toStdString();
    EXPECT_TRUE(described.contains("att:photo.png:" + photoBytes.toHex())) << described.toStdString();
    ASSERT_TRUE(waitForText("action-sent", "Sent Items 1")) << shot("action-sent").toStdString();
}

// The 1 MiB limit counts every file: exactly 1048576 bytes are taken, one byte more drops the
// request whole (its files stay); an "AutoDelete" of 1 is not a yes; a missing file drops it.
TEST_F(SendRequestE2E, LauncherActionLimitsAndFlags)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount(smtp ? smtp->plainPort : 25));
    const QString half = write(handOff() + "/half.bin", bytesOf(524288, 3));
    const QString rest = write(handOff() + "/rest.bin", bytesOf(524288, 5));
    const QString extra = write(handOff() + "/extra.bin", "x");
    AM_ActionData over = sendAction(half + "\n" + rest + "\n" + extra, "yes");
    over.setValue("Subject", "Over the limit");
    ASSERT_TRUE(AM_ActionReceiver::sendTo("mailclient", over));
    AM_ActionData missing = sendAction(half + "\n" + handOff() + "/gone.bin", "yes");
    missing.setValue("Subject", "Missing file");
    ASSERT_TRUE(AM_ActionReceiver::sendTo("mailclient", missing));
    AM_ActionData exact = sendAction(half + "\n" + rest, "1");
    exact.setValue("Subject", "Exactly the limit");
    ASSERT_TRUE(AM_ActionReceiver::sendTo("mailclient", exact));
    ASSERT_TRUE(waitForText("limit-composer", "Exactly the limit")) << log().toStdString();
    const QString screen = shot("limit-composer");
    EXPECT_TRUE(screen.contains("half.bin") && screen.contains("rest.bin")) << screen.toStdString();
    for (const QString &f : {half, rest, extra})
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    // The refused requests opened nothing: Back leads to the main screen.
    backToMain("limit-main");
}

// The three bridge messages: a recipient with a file (copied unless it was given to the client,
// which is then attached as it is and removed with the composer), an empty path, several files
// without recipients, and a request file (removed only when it lies in the hand-off folder).
TEST_F(SendRequestE2E, BridgeMessagesOpenComposer)
{
    ASSERT_NO_FATAL_FAILURE(setUpAccount(smtp ? smtp->plainPort : 25));
    const QString outside = write(docs() + "/outside.txt", "outside bytes");
    ASSERT_TRUE(bridge("sendEmailWithAddress(QString,QString,int,int)", [&](QDataStream &o) {
        o << QString("dave@example.net") << outside << qint32(0) << qint32(1);
    }));
    ASSERT_TRUE(waitForText("address-outside", "outside.txt")) << log().toStdString();
    EXPECT_TRUE(shot("address-outside").contains("dave@example.net"));
    backToMain("address-outside-main");
    EXPECT_TRUE(QFile::exists(outside)) << "a handed-over file outside the hand-off folder stays";

    const QString given = write(handOff() + "/given.txt", "given bytes");
    ASSERT_TRUE(bridge("sendEmailWithAddress(QString,QString,int,int)", [&](QDataStream &o) {
        o << QString("erin@example.net") << given << qint32(0) << qint32(1);
    }));
    ASSERT_TRUE(waitForText("address-given", "given.txt")) << log().toStdString();
    EXPECT_TRUE(QFile::exists(given)) << "the composer's attachment is the given file itself";
    backToMain("address-given-main");
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(given); }, 30000)) << "removed with the composer";

    ASSERT_TRUE(bridge("sendEmailWithAddress(QString,QString,int,int)", [&](QDataStream &o) {
        o << QString("frank@example.net") << QString() << qint32(0) << qint32(0);
    }));
    ASSERT_TRUE(waitForText("address-only", "frank@example.net")) << log().toStdString();
    EXPECT_FALSE(shot("address-only").contains("(")) << "no attachment row";
    backToMain("address-only-main");

    const QString kept = write(docs() + "/kept.txt", "kept");
    const QString dropped = write(handOff() + "/dropped.txt", "dropped");
    ASSERT_TRUE(bridge("sendEmailMultiFile()", [&](QDataStream &o) {
        o << qint32(2) << kept << QString("kept.txt") << qint32(1) << dropped << QString("dropped.txt") << qint32(1);
    }));
    ASSERT_TRUE(waitForText("multi", "dropped.txt")) << log().toStdString();
    const QString multi = shot("multi");
    EXPECT_TRUE(multi.contains("kept.txt"));
    EXPECT_FALSE(multi.contains("@")) << "no recipients: " << multi.toStdString();
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(dropped));
    backToMain("multi-main");

    for (const QString &requestFile : {docs() + "/request.dat", handOff() + "/request.dat"}) {
        QByteArray bytes;
        QDataStream r(&bytes, QIODevice::WriteOnly);
        r << QString("gina@example.net") << QString() << QString() << QString::fromUtf8("Grüße per request")
          << QString("prepared text") << qint32(1) << QString("../notes.txt") << QByteArray("note\0bytes", 10);
        write(requestFile, bytes);
        ASSERT_TRUE(bridge("sendEmailWithAddress(QString)", [&](QDataStream &o) { o << requestFile; }));
        ASSERT_TRUE(waitForText("request", QString::fromUtf8("Grüße per request"))) << log().toStdString();
        const QString request = shot("request");
        EXPECT_TRUE(request.contains("gina@example.net") && request.contains("prepared text")) << request.toStdString();
        EXPECT_TRUE(request.contains("notes.txt") && !request.contains("../")) << request.toStdString();
        EXPECT_EQ(QFile::exists(requestFile), !requestFile.startsWith(handOff())) << requestFile.toStdString();
        if (smtp && requestFile.startsWith(handOff())) {
            const QString described = sendAndDescribe(1);
            EXPECT_TRUE(described.contains("att:notes.txt:" + QByteArray("note\0bytes", 10).toHex()))
                << described.toStdString();
            EXPECT_TRUE(described.contains("text:prepared text")) << described.toStdString();
            ASSERT_TRUE(waitForText("request-sent", "Sent Items 1")) << shot("request-sent").toStdString();
        } else {
            backToMain("request-main");
        }
    }
}

// A request before any mailbox: the setup opens and, once the mailbox is stored, the composer
// with the request (closing it ends the program). A launcher action that starts the program opens
// the composer at once.
TEST_F(SendRequestE2E, RequestBeforeMailboxAndAtStart)
{
    ASSERT_NO_FATAL_FAILURE(allowAccountEditing());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitForText("welcome", kWelcome)) << log().toStdString();
    ASSERT_TRUE(bridge("sendEmailWithAddress(QString,QString,int,int)", [&](QDataStream &o) {
        o << QString("henry@example.net") << QString() << qint32(0) << qint32(0);
    }));
    ASSERT_TRUE(waitForText("first-setup", "Setup Manually")) << log().toStdString();
    ASSERT_EQ("ok", click("Ok").toStdString());
    ASSERT_TRUE(waitForText("first-setup-menu", "Mailbox Name:")) << log().toStdString();
    ASSERT_NO_FATAL_FAILURE(fillAccount(25));
    ASSERT_NO_FATAL_FAILURE(confirmAccount());
    ASSERT_TRUE(waitForText("first-composer", "henry@example.net")) << shot("first-composer").toStdString();
    EXPECT_TRUE(shot("first-composer").contains("Subject:"));
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(drv->waitForExit()) << log().toStdString();
    EXPECT_EQ(drv->process().exitCode(), 0) << log().toStdString();

    AM_ActionData a = sendAction(QString(), QString());
    a.setValue("Subject", "Started for this");
    drv.reset(new ProgramDriver("mailclient", QString::fromUtf8(MAILCLIENT_BIN), sandbox.root()));
    drv->environment().insert(AM_ActionParser::environmentName(), QString::fromUtf8(a.serialize()));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitForText("start-composer", "Started for this")) << log().toStdString();
    EXPECT_TRUE(notBlank(drv->lastShot()));
    ASSERT_EQ("ok", click("Back").toStdString());
    ASSERT_TRUE(drv->waitForExit()) << log().toStdString();
    EXPECT_EQ(drv->process().exitCode(), 0) << log().toStdString();
}

} // namespace
