// The composer's Back: an untouched composer closes at once; a changed one asks whether to leave
// the changes behind, where Cancel keeps it open with its text and Ok closes it without storing
// anything.
#include "emailcomposer.h"
#include "emailfolder.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class ComposerBackTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
    }
    EMAIL_Composer *open()
    {
        auto *view = new EMAIL_ComposerView();
        view->setMessage(m_account, folderOf(m_account, EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, nullptr);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    }
    static QStringList boxes()
    {
        QStringList out;
        for (const QString &line : UiScript::shown())
            if (line.startsWith("ZMessageBox"))
                out << line;
        return out;
    }
    u32 m_account = 0;
};

TEST_F(ComposerBackTest, UntouchedClosesAtOnceChangedAsksAndSavesNothing)
{
    EMAIL_Composer *c = open();
    ASSERT_NE(c, nullptr);
    c->rightKey()->click();
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), nullptr);
    EXPECT_TRUE(boxes().isEmpty()) << UiScript::shown().join(" | ").toStdString();

    // Each kind of change asks; Cancel keeps the composer and its text.
    const struct { const char *field; } cases[] = {{"to"}, {"cc"}, {"bcc"}, {"subject"}, {"body"}};
    for (const auto &k : cases) {
        UiScript::clear();
        c = open();
        ASSERT_NE(c, nullptr);
        if (QLineEdit *e = c->findChild<QLineEdit *>(k.field))
            e->setText("x@example.org");
        else
            c->findChild<ZMultiLineEdit *>(k.field)->setPlainText("Some words");
        BoxButtonLabels labels;
        UiScript::push(1);   // Cancel
        c->rightKey()->click();
        ASSERT_EQ(boxes().size(), 1) << k.field;
        EXPECT_TRUE(boxes()[0].contains("Exit without saving changes?")) << boxes()[0].toStdString();
        ASSERT_FALSE(labels.boxes.isEmpty());
        EXPECT_EQ(labels.boxes[0].value(0), "Ok");
        ASSERT_NE(MSGCTR_UI_ViewMngr::obj()->top(), nullptr) << k.field;
        EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top()->getMyWidget(), c);
        EXPECT_FALSE(c->findChild<ZMultiLineEdit *>("body")->isReadOnly());
        EXPECT_TRUE(c->isModified());

        // A second Back asks again (Cancel let go of the closing); Ok leaves.
        UiScript::push(0);
        c->rightKey()->click();
        EXPECT_EQ(boxes().size(), 2) << k.field;
        EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), nullptr) << k.field;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QList<u32> drafts;
    folderOf(m_account, EMAIL_FOLDER_DRAFTS)->getMessageIDList(drafts);
    EXPECT_TRUE(drafts.isEmpty());
}

// An IMAP account's draft saved without a link is stored on the phone (in the Inbox of an account
// that keeps no special folders), and the command ends with
// the stored ids only: the composer must take that as the save's end, or it stays busy and Back,
// Send and the menu do nothing.
TEST_F(ComposerBackTest, ImapDraftSavedWithoutLinkLeavesTheComposerUsable)
{
    const u32 imap = addAccount("Imap", EMAIL_SERVER_IMAP, "me@example.org");
    auto *view = new EMAIL_ComposerView();
    view->setMessage(imap, folderOf(imap, EMAIL_FOLDER_INBOX)->getFolderID(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *c = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    ASSERT_NE(c, nullptr);
    c->findChild<ZMultiLineEdit *>("subject")->setText("Kept offline");
    c->saveDraft();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<u32> drafts;
    folderOf(imap, EMAIL_FOLDER_INBOX)->getMessageIDList(drafts);
    EXPECT_EQ(drafts.size(), 1);
    EXPECT_FALSE(c->isModified());

    c->rightKey()->click();
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), nullptr) << "Back did nothing after the save";
    EXPECT_TRUE(boxes().isEmpty()) << UiScript::shown().join(" | ").toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
