// The composer's attachment buttons: one per attachment under the text. A click opens the
// attachment from a private copy; the button's menu saves it under a chosen name or takes it out
// of the message (only one attached on the phone: a forwarded attachment can be opened and saved,
// not taken out).
#include "am_servicelog.h"
#include "emailattbtn.h"
#include "emailcomposer.h"
#include "emailfolder.h"
#include "emailmimemsg.h"
#include "sandbox.h"
#include "viewsfixture.h"

#include <QCoreApplication>
#include <QFile>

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
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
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

} // namespace
