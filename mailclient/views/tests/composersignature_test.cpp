// The account's signature in the composer: a new message starts with it in its text when the
// account adds it (once: a stored message is not given it again on assembly), and the menu's
// "Insert signature" appends it after a blank line, enabled only when there is a signature.
#include "accountfile.h"
#include "emailcomposer.h"
#include "emailfolder.h"
#include "emailmimemsg.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "zmultilineedit.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class ComposerSignatureTest : public MailViewTest {
protected:
    // A POP3 account with this signature, added to outgoing messages or not.
    u32 account(const QString &signature, bool added)
    {
        const u32 id = addAccount(QString("Pop%1").arg(m_n++), EMAIL_SERVER_POP3, "me@example.org");
        EMAIL_AccountInfoFileAccess file;
        EMAIL_STRUCT_ACCOUNT_COMPOSING_S c = file.getAccountComposing(id);
        c.IsSignatureAdded = added ? 1 : 0;
        EXPECT_TRUE(file.addAccountComposing(id, c));
        EMAIL_STRUCT_ACCOUNT_SIGNATURES_S s;
        s.Signature = signature;
        EXPECT_TRUE(file.addAccountSignatures(id, s));
        return id;
    }
    EMAIL_Composer *open(u32 account, u32 messageId, EMAIL_MIME *message)
    {
        auto *view = new EMAIL_ComposerView();
        view->setMessage(account, folderOf(account, EMAIL_FOLDER_DRAFTS)->getFolderID(), messageId, message);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    }
    // The text of the message the composer assembles.
    QString assembled(EMAIL_Composer *c)
    {
        const QString path = sandbox.writeFile("/tmp/assembled.eml", QByteArray());
        EXPECT_EQ(0, c->assemble(path));
        EMAIL_MIME m;
        EXPECT_EQ(0, m.parse(path));
        QString body;
        m.getBody(body, 0);
        return body;
    }
    static QString body(EMAIL_Composer *c) { return c->findChild<ZMultiLineEdit *>("body")->toPlainText(); }
    int m_n = 0;
};

TEST_F(ComposerSignatureTest, NewMessageStartsWithItOnceAndTheMenuInsertsIt)
{
    const u32 added = account("Ann\r\nExample Ltd", true);
    EMAIL_Composer *c = open(added, 0, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(body(c), "\nAnn\nExample Ltd");
    EXPECT_FALSE(c->isModified());
    const QString sent = assembled(c);
    EXPECT_EQ(sent.count("Example Ltd"), 1) << sent.toStdString();

    // A stored message already carries it: assembling adds no second one.
    auto *stored = new EMAIL_MIME(QByteArray("From: me@example.org\r\nTo: b@example.org\r\nSubject: s\r\n\r\n"
                                             "Hello\r\nAnn\r\nExample Ltd\r\n"));
    EMAIL_Composer *draft = open(added, 7, stored);
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(body(draft).count("Example Ltd"), 1) << body(draft).toStdString();
    EXPECT_EQ(assembled(draft).count("Example Ltd"), 1) << assembled(draft).toStdString();

    // The menu item: enabled with a signature, appends it after a blank line.
    draft->findChild<ZMultiLineEdit *>("body")->setPlainText("Hi");
    emit draft->menu()->aboutToShow();
    EXPECT_EQ(draft->menu()->text(8208), "Insert signature");
    EXPECT_TRUE(draft->menu()->isItemEnabled(8208));
    emit draft->menu()->activated(8208);
    EXPECT_EQ(body(draft), "Hi\n\nAnn\nExample Ltd");
    EXPECT_TRUE(draft->isModified());
    const QString withSig = assembled(draft);
    EXPECT_TRUE(withSig.startsWith("Hi\r\n\r\nAnn\r\nExample Ltd")) << withSig.toStdString();

    // Not added to outgoing messages: a new message starts empty, the item still inserts it.
    EMAIL_Composer *plain = open(account("Bob", false), 0, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(body(plain), "");
    emit plain->menu()->activated(8208);
    EXPECT_EQ(body(plain), "\n\nBob");

    // Without a signature the item is disabled.
    EMAIL_Composer *none = open(account("", true), 0, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(body(none), "");
    emit none->menu()->aboutToShow();
    EXPECT_FALSE(none->menu()->isItemEnabled(8208));
}

} // namespace
