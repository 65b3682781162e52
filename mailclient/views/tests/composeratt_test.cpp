// The composer's attachment buttons: one per attachment under the text. A click opens the
// attachment from a private copy; the button's menu saves it under a chosen name or takes it out
// of the message (only one attached on the phone: a forwarded attachment can be opened and saved,
// not taken out).
#include "am_servicelog.h"
#include "emailattbtn.h"
#include "emailcomposer.h"
#include "emailfolder.h"
#include "emailmimemsg.h"
#include "mmscomptowidget.h"
#include "shellcommand.h"
#include "uiscript.h"
#include "zpushbutton.h"
#include "sandbox.h"
#include "testfiles.h"
#include "viewsfixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class ComposerAttTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
        AM_ServiceLog::clear();
    }
    EMAIL_Composer *open(EMAIL_MIME *message)
    {
        auto *view = new EMAIL_ComposerView();
        view->setMessage(m_account, folderOf(m_account, EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, message);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    }
    static QStringList buttonNames(EMAIL_Composer *c)
    {
        QStringList out;
        for (int i = 0;; ++i) {
            auto *b = c->findChild<EMAIL_AttBtn *>(QStringLiteral("att%1").arg(i));
            if (!b)
                return out;
            out << b->attachmentName();
        }
    }
    // The file the launcher was last asked to open.
    static QString opened()
    {
        const QStringList requests = AM_ServiceLog::entries().filter("autoOpen ");
        return requests.isEmpty() ? QString() : requests.last().section(' ', 1, 1);
    }
    static QByteArray contents(const QString &path) { return readFileBytes(path, "<unreadable>"); }
    u32 m_account = 0;
};

TEST_F(ComposerAttTest, ButtonsOpenSaveAndTakeOutAttachments)
{
    EMAIL_Composer *c = open(nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->addAttachment(sandbox.writeFile("/tmp/one.txt", "first file\n")));
    ASSERT_TRUE(c->addAttachment(sandbox.writeFile("/tmp/two.txt", "second file\n")));
    EXPECT_EQ(buttonNames(c), (QStringList{"one.txt", "two.txt"}));
    auto *one = c->findChild<EMAIL_AttBtn *>("att0");
    auto *two = c->findChild<EMAIL_AttBtn *>("att1");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->menuMode, EMAIL_AttBtn::MenuOpenDeleteSave);
    EXPECT_TRUE(one->isEnabled());

    // A click hands a copy of the bytes to the launcher.
    two->click();
    EXPECT_EQ(contents(opened()), "second file\n") << AM_ServiceLog::entries().join(" | ").toStdString();

    // Save as writes the attachment where the user chose (over an older file there).
    const QString target = sandbox.writeFile("/tmp/saved.txt", "older and longer content\n");
    emit one->sigAttOperation(EMAIL_AttBtn::OpSave, target);
    EXPECT_EQ(contents(target), "first file\n");

    // Delete takes the first one out; the second moves up and still opens its own bytes.
    emit one->sigAttOperation(EMAIL_AttBtn::OpDelete, QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c->attachmentCount(), 1);
    EXPECT_EQ(buttonNames(c), QStringList{"two.txt"});
    EXPECT_TRUE(c->isModified());
    AM_ServiceLog::clear();
    c->findChild<EMAIL_AttBtn *>("att0")->click();
    EXPECT_EQ(contents(opened()), "second file\n");
    const QString path = sandbox.root() + "/assembled.eml";
    ASSERT_EQ(0, c->assemble(path));
    EXPECT_FALSE(contents(path).contains("one.txt"));
    EXPECT_TRUE(contents(path).contains("two.txt"));
}

TEST_F(ComposerAttTest, ForwardedAttachmentOpensAndSavesButStays)
{
    auto *fwd = new EMAIL_MIME(QByteArray(
        "From: a@example.org\r\nTo: me@example.org\r\nSubject: Fw\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
        "--b\r\nContent-Type: text/plain; name=\"old.txt\"\r\nContent-Disposition: attachment; filename=\"old.txt\"\r\n\r\n"
        "old words\r\n--b--\r\n"));
    EMAIL_Composer *c = open(fwd);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(buttonNames(c), QStringList{"old.txt"});
    auto *b = c->findChild<EMAIL_AttBtn *>("att0");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->menuMode, EMAIL_AttBtn::MenuOpenSave);
    b->click();
    EXPECT_TRUE(contents(opened()).startsWith("old words")) << AM_ServiceLog::entries().join(" | ").toStdString();
    emit b->sigAttOperation(EMAIL_AttBtn::OpDelete, QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c->attachmentCount(), 1);
    EXPECT_FALSE(c->isModified());
}

// A forwarded attachment of a kind that could install or run something opens only when the user
// agrees, as in the reader; one attached on the phone opens at once.
TEST_F(ComposerAttTest, ForwardedRiskyAttachmentAsksBeforeOpening)
{
    auto *fwd = new EMAIL_MIME(QByteArray(
        "From: a@example.org\r\nTo: me@example.org\r\nSubject: Fw\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
        "--b\r\nContent-Type: application/x-sh; name=\"run.sh\"\r\n\r\necho hi\r\n--b--\r\n"));
    EMAIL_Composer *c = open(fwd);
    ASSERT_NE(c, nullptr);
    auto *b = c->findChild<EMAIL_AttBtn *>("att0");
    ASSERT_NE(b, nullptr);
    UiScript::clear();
    UiScript::push(1);   // Cancel
    b->click();
    EXPECT_EQ(opened(), QString());
    EXPECT_FALSE(UiScript::shown().filter("install or run").isEmpty()) << UiScript::shown().join(" | ").toStdString();
    UiScript::push(0);   // OK
    b->click();
    EXPECT_TRUE(contents(opened()).startsWith("echo hi")) << AM_ServiceLog::entries().join(" | ").toStdString();

    UiScript::clear();
    ASSERT_TRUE(c->addAttachment(sandbox.writeFile("/tmp/mine.sh", "echo mine\n")));
    c->findChild<EMAIL_AttBtn *>("att1")->click();
    EXPECT_EQ(contents(opened()), "echo mine\n");
    EXPECT_TRUE(UiScript::shown().filter("install or run").isEmpty());
}

// A forwarded attachment's name comes from its sender and is the name offered by Save as: it
// never leads out of the folder the user saves into.
TEST_F(ComposerAttTest, ForwardedAttachmentNamesCarryNoDirectories)
{
    const struct {
        const char *headers;   // the part's headers as sent
        const char *shown;
    } cases[] = {
        {"Content-Type: text/plain; name=\"../../evil.txt\"", "evil.txt"},
        {"Content-Type: text/plain; name=\"..\\\\..\\\\win.txt\"", "win.txt"},
        {"Content-Type: text/plain; name=\"/etc/passwd\"", "passwd"},
        {"Content-Type: text/plain; name=\"..\"", "attachment1.txt"},
        {"Content-Type: image/gif; name=\"..\"", "attachment1.gif"},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"../up.txt\"", "up.txt"},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"..\\\\up.txt\"", "up.txt"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.headers);
        auto *fwd = new EMAIL_MIME(QByteArray(
            "From: a@example.org\r\nTo: me@example.org\r\nSubject: Fw\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
            "--b\r\n") + k.headers + "\r\n\r\nwords\r\n--b--\r\n");
        EMAIL_Composer *c = open(fwd);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(buttonNames(c), QStringList{k.shown});
    }
}

// The recipient entries are the platform's recipient editor: a display name holding a comma
// is one entry (it was split into two, one of them "invalid"), ";" separates like ",", and the
// headers carry the entries joined with ",". Picked contacts go after the typed ones.
TEST_F(ComposerAttTest, RecipientEntriesKeepQuotedNamesWhole)
{
    EMAIL_Composer *c = open(nullptr);
    ASSERT_NE(c, nullptr);
    auto *to = c->findChild<MMS_COMP_ToWidget *>("to");
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->widgetType(), 1);
    to->setText("\"Smith, John\" <john@example.org>; bob@example.net,, ");
    const QList<ADDRBK_CheckedData> entries = to->getEntryList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, "Smith, John");
    EXPECT_EQ(entries[0].address, "john@example.org");
    EXPECT_EQ(entries[1].address, "bob@example.net");
    // A quote never closed keeps no later entry to itself: "Smith has no address and is asked
    // about, bob is an entry of his own.
    QStringList unclosed;
    for (const ADDRBK_CheckedData &d : MMS_COMP_ToWidget::parseEntries("a@x, \"Smith, John <john@x>, bob@y"))
        unclosed << d.text;
    EXPECT_EQ(unclosed, (QStringList{"a@x", "\"Smith", "John <john@x>", "bob@y"}));
    to->insertEntry({"Carol <carol@example.com>"});
    EXPECT_EQ(to->getEntryList().size(), 3);

    c->findChild<MMS_COMP_ToWidget *>("cc")->setText("dave@example.org");
    UiScript::clear();
    const QString path = sandbox.root() + "/recipients.eml";
    ASSERT_EQ(0, c->assemble(path));
    const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
        "import sys, email\nfrom email.utils import getaddresses\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "for h in ('To', 'Cc'):\n"
        "    print(h, getaddresses([m[h]]))\n",
        path}, 60000);
    ASSERT_TRUE(py.finished);
    EXPECT_EQ("To [('Smith, John', 'john@example.org'), ('', 'bob@example.net'), ('Carol', 'carol@example.com')]\n"
              "Cc [('', 'dave@example.org')]\n",
              py.out.toStdString())
        << py.err.toStdString();

    // Every entry has an address: Send asks nothing about invalid ones.
    c->middleKey()->click();
    EXPECT_TRUE(UiScript::shown().filter("Invalid address").isEmpty()) << UiScript::shown().join(" | ").toStdString();
}

} // namespace
