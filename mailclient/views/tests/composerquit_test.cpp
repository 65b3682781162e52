// The program quitting while a composer's save to Drafts is still running over IMAP: the quit
// waits for that save (ending at once would lose the draft on the server), and what was typed
// after the save began is saved too before the program ends. The meeting request composer also
// starts no second save while one runs (a second draft would be stored).
#include "emailcomposer.h"
#include "emailfolder.h"
#include "emailmeetingcomposer.h"
#include "eventform.h"
#include "qpopupmenu.h"
#include "viewsfixture.h"
#include "wait.h"
#include "zmultilineedit.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ComposerQuitTest : public DovecotViewTest {
protected:
    void SetUp() override
    {
        DovecotViewTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startDovecot({{"alice", "secret"}}));
        EMAIL_STRUCT_ACCOUNTINFO_S a = dovecot->imapAccount("Imap");
        ASSERT_EQ(0, mgr()->addAccountRecord(a));
        ASSERT_EQ(0, mgr()->addAccount(a));
        m_account = a.head.id;
        // With the link up an IMAP draft is stored on the server, which takes a while.
        EMAIL_ConCtlManager::getConCtl()->open("internet");
        ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 10000));
    }
    u32 draftsFolder()
    {
        EMAIL_Folder *f = folderOf(m_account, EMAIL_FOLDER_DRAFTS);
        return (f ? f : folderOf(m_account, EMAIL_FOLDER_INBOX))->getFolderID();
    }
    // Files of the mailbox on the server (every folder, not marked deleted) holding the text.
    int serverFilesWith(const QByteArray &text)
    {
        int n = 0;
        for (QDirIterator it(dovecot->maildir("alice"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            // Maildir keeps flags after ":2,"; T is a message marked deleted.
            if (path.section(QStringLiteral(":2,"), 1).contains(QLatin1Char('T')))
                continue;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                ++n;
        }
        return n;
    }
    // Runs the application's event loop until something asks the application to quit: 0 then,
    // or 7 when nothing did within the deadline.
    static int runUntilQuit(int ms = 60000)
    {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        deadline.start(ms);
        return QCoreApplication::exec();
    }
    u32 m_account = 0;
};

TEST_F(ComposerQuitTest, MailComposerQuitDuringARunningSaveWaitsAndKeepsLaterText)
{
    auto *view = new EMAIL_ComposerView();
    view->setMessage(m_account, draftsFolder(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *c = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    ASSERT_NE(c, nullptr);
    c->findChild<ZMultiLineEdit *>("to")->setText("bob@example.net");
    c->findChild<ZMultiLineEdit *>("subject")->setText("First words");
    c->saveDraft();
    ASSERT_TRUE(view->isSavingDraft()) << "the save ended before the quit could reach it";
    // Typed while the save runs, then the program quits.
    c->findChild<ZMultiLineEdit *>("subject")->setText("Later words");
    c->saveToDraftAndQuit();
    EXPECT_TRUE(view->isSavingDraft());
    ASSERT_EQ(0, runUntilQuit()) << "the program was never ended";
    EXPECT_FALSE(view->isSavingDraft());
    EXPECT_EQ(1, serverFilesWith("Later words"));
    EXPECT_FALSE(c->isModified());
}

TEST_F(ComposerQuitTest, MeetingComposerSavesOnceAtATimeAndQuitWaitsForTheRunningSave)
{
    auto *view = new EMAIL_MeetingRequestComposerView();
    view->setMessage(m_account, draftsFolder(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *c = qobject_cast<EMAIL_MeetingRequestComposer *>(view->getMyWidget());
    ASSERT_NE(c, nullptr);
    auto *title = c->findChild<QLineEdit *>("title");
    title->setText("First title");
    c->findChild<QLineEdit *>("attendees")->setText("bob@example.net");

    // Save twice in a row: the second does nothing while the first runs; one draft on the server.
    emit c->menu()->activated(EMAIL_MeetingRequestComposer::MenuSave);
    ASSERT_TRUE(view->isSavingDraft());
    emit c->menu()->activated(EMAIL_MeetingRequestComposer::MenuSave);
    ASSERT_TRUE(waitFor([&] { return !view->isSavingDraft(); }, 60000));
    EXPECT_EQ(1, serverFilesWith("First title"));

    // A quit while a save runs waits for it, then saves what was typed since.
    title->setText("Second title");
    emit c->menu()->activated(EMAIL_MeetingRequestComposer::MenuSave);
    ASSERT_TRUE(view->isSavingDraft());
    title->setText("Later title");
    c->saveToDraftAndQuit();
    ASSERT_EQ(0, runUntilQuit()) << "the program was never ended";
    EXPECT_FALSE(view->isSavingDraft());
    EXPECT_EQ(1, serverFilesWith("Later title"));
}

} // namespace
