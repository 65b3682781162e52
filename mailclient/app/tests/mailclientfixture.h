#pragma once
// The real mailclient program, headless with a phone root of its own, driven over QCop against a
// Dovecot the fixture starts (OpenSMTPD where the test asks for it).
#include "mailpeers.h"
#include "programdriver.h"
#include "shellcommand.h"
#include "sandbox.h"
#include "zconfig.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>

#include <iostream>
#include <memory>

inline const QString kUser = QStringLiteral("alice@example.org");
inline const QString kWelcome = QStringLiteral("Welcome to use Push Email!");
inline const QString kTests = QString::fromUtf8(MAILCLIENT_TESTS_DIR);

class MailClientE2E : public SandboxedTest {
protected:
    static void SetUpTestSuite()
    {
        dir = new PeerDir();
        pki = new TestPki(*dir);
    }
    static void TearDownTestSuite()
    {
        delete pki;
        delete dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(pki->ok);
        dovecot.reset(new DovecotPeer(*dir, *pki, users(), dovecotConfig()));
        ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();
        drv.reset(new ProgramDriver("mailclient", QString::fromUtf8(MAILCLIENT_BIN), sandbox.root()));
        drv->environment().insert("KELVO_TLS_CA_FILE", pki->caFile);
    }
    void TearDown() override
    {
        drv.reset();
        dovecot.reset();
    }
    // The mailboxes of the fixture's Dovecot.
    // Robert is the second mailbox some tests add (its password is tried when it is set up).
    virtual QList<DovecotPeer::User> users() const { return {{kUser, "secret"}, {"robert@example.org", "secret"}}; }
    virtual QString dovecotConfig() const { return QString(); }
    // Ends the program and starts it again on the same phone.
    void restart()
    {
        drv.reset(new ProgramDriver("mailclient", QString::fromUtf8(MAILCLIENT_BIN), sandbox.root()));
        drv->environment().insert("KELVO_TLS_CA_FILE", pki->caFile);
        ASSERT_NO_FATAL_FAILURE(start());
    }
    void start() { ASSERT_TRUE(drv->start()) << log().toStdString(); }
    QString log() const { return drv->log(); }
    QString click(const QString &text) { return drv->click(text); }
    QString set(const QString &name, const QString &text) { return drv->set(name, text); }
    QString answer(int a) { return drv->answer(a); }
    QString check(const QString &name, bool on) { return drv->check(name, on); }
    QString shot(const QString &name) { return drv->shot(name); }
    QString shown(const QString &name) { return drv->shown(name); }
    bool waitForText(const QString &name, const QString &text, int ms = 60000) { return drv->waitForText(name, text, ms); }
    static bool notBlank(const QImage &img) { return ProgramDriver::notBlank(img); }
    static QString python(const QStringList &args)
    {
        const ProgramAnswer p = programResult("python3", args, 60000);
        return QString::fromUtf8(p.out) + QString::fromUtf8(p.err);
    }
    // Fills the send and receive screens of the account setup menu for a POP3 (or IMAP) account on
    // the loopback without TLS; ends on the menu.
    void fillAccount(int smtpPort, bool imap = false, const QString &name = "Alice", const QString &address = kUser,
                     const QString &password = "secret")
    {
        EXPECT_EQ("ok", set("name", name).toStdString());
        ASSERT_EQ("ok", click("Send setup").toStdString());
        ASSERT_TRUE(waitForText("send-setup", "Send Setup")) << log().toStdString();
        EXPECT_EQ("ok", set("server", "127.0.0.1").toStdString());
        EXPECT_EQ("ok", set("email", address).toStdString());
        EXPECT_EQ("ok", set("port", QString::number(smtpPort)).toStdString());
        EXPECT_EQ("ok", check("authOff", true).toStdString());
        EXPECT_EQ("ok", check("sslNo", true).toStdString());
        ASSERT_EQ("ok", click("Ok").toStdString());
        ASSERT_TRUE(waitForText("setup-menu", "Mailbox Name:")) << shot("send-setup-left").toStdString();
        ASSERT_EQ("ok", click("Receive setup").toStdString());
        ASSERT_TRUE(waitForText("receive-setup", "Receive Setup"));
        if (imap) {
            EXPECT_EQ("ok", set("type", "IMAP").toStdString());
        }
        EXPECT_EQ("ok", set("server", "127.0.0.1").toStdString());
        EXPECT_EQ("ok", set("port", QString::number(imap ? dovecot->imapPort : dovecot->pop3Port)).toStdString());
        EXPECT_EQ("ok", set("user", kUser).toStdString());
        EXPECT_EQ("ok", set("password", password).toStdString());
        EXPECT_EQ("ok", set("reenter", password).toStdString());
        EXPECT_EQ("ok", check("sslNo", true).toStdString());
        if (!imap) {
            EXPECT_EQ("ok", check("autoAttach", true).toStdString());
        }
        EXPECT_EQ("ok", set("sizeLimit", "1M").toStdString());
        ASSERT_EQ("ok", click("Ok").toStdString());
        ASSERT_TRUE(waitForText("setup-menu-filled", "Mailbox Name:")) << shot("receive-setup-left").toStdString();
    }
    // The menu's "Ok" for a filled account (it has the phone's connection profile).
    void confirmAccount() { ASSERT_EQ("ok", click("Ok").toStdString()); }
    // The carrier's push settings let the user edit the servers of an account.
    void allowAccountEditing()
    {
        ZConfig defaults(ZConfig::getSettingDirectory() + "kelvo_vpushemail.cfg", true);
        defaults.writeEntry("Vpush Email Setting", "VPUSHEMAIL_ACCOUNT_EDITABLE", 1);
        ASSERT_TRUE(defaults.flush());
    }
    // From the welcome screen to the setup menu of the first mailbox ("Setup Manually").
    void openFirstSetup()
    {
        ASSERT_TRUE(waitForText("welcome", kWelcome)) << log().toStdString();
        ASSERT_EQ("ok", click("Setup").toStdString());
        ASSERT_TRUE(waitForText("setup-type", "Setup Manually")) << log().toStdString();
        ASSERT_EQ("ok", click("Ok").toStdString());
        ASSERT_TRUE(waitForText("setup", "Mailbox Name:"));
    }
    // Starts the program without a mailbox and sets one up through the welcome and setup screens
    // (POP3, or IMAP on the plain port), ending on the main screen.
    void setUpAccount(int smtpPort = 25, bool imap = false)
    {
        ASSERT_NO_FATAL_FAILURE(allowAccountEditing());
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(openFirstSetup());
        ASSERT_NO_FATAL_FAILURE(fillAccount(smtpPort, imap));
        ASSERT_NO_FATAL_FAILURE(confirmAccount());
        ASSERT_TRUE(waitForText("main", "Inbox")) << log().toStdString();
    }
    // From the main screen: the mailbox list, then a second POP3 mailbox "Robert"
    // (robert@example.org); ends on the mailbox list.
    void addSecondMailbox()
    {
        ASSERT_EQ("ok", answer(3).toStdString());   // Menu > MailBox Setup
        ASSERT_EQ("ok", click("Menu").toStdString());
        ASSERT_TRUE(waitForText("mailboxes", "Alice")) << shot("mailboxes").toStdString();
        ASSERT_EQ("ok", answer(0).toStdString());   // Menu > New mailbox
        ASSERT_EQ("ok", click("Menu").toStdString());
        ASSERT_TRUE(waitForText("setup-second", "Mailbox Name:"));
        ASSERT_NO_FATAL_FAILURE(fillAccount(25, false, "Robert", "robert@example.org"));
        ASSERT_NO_FATAL_FAILURE(confirmAccount());
        ASSERT_TRUE(waitForText("mailboxes-two", "Robert")) << shot("mailboxes-two").toStdString();
    }

    static inline PeerDir *dir = nullptr;
    static inline TestPki *pki = nullptr;
    std::unique_ptr<DovecotPeer> dovecot;
    std::unique_ptr<ProgramDriver> drv;
};

