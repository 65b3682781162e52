// A folder's message list: the row menu of a press-and-hold (POP3: "Mark Unseen" for a read
// message; IMAP: "Undelete" for a message marked deleted on the server), a row whose message went
// away, the "View By" order, and purging an IMAP folder against Dovecot.
#include "emailaccountmanager.h"
#include "emailcommand.h"
#include "emailfolderview.h"
#include "emailimapcmds.h"
#include "qpopupmenu.h"
#include "res_icon_reader.h"
#include "sandbox.h"
#include "screenshot.h"
#include "uiscript.h"
#include "utillistboxclipper.h"
#include "viewsfixture.h"
#include "wait.h"
#include "zpushbutton.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QByteArray mail(const QString &subject)
{
    return QStringLiteral("From: Carol <carol@example.org>\r\nTo: alice@example.org\r\nSubject: %1\r\n"
                          "Date: Sun, 13 Dec 2026 09:00:00 +0000\r\nMessage-ID: <%1@example.org>\r\n"
                          "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nThe text of %1.\r\n")
        .arg(subject)
        .toLatin1();
}

// Boxes and menus shown since the last call, one line each; the record is emptied.
QStringList takeShown()
{
    const QStringList s = UiScript::shown();
    UiScript::clear();
    return s;
}

QStringList menuTexts(QPopupMenu *m)
{
    QStringList out;
    for (QAction *a : m->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

bool enabled(QPopupMenu *m, const QString &text)
{
    for (QAction *a : m->actions())
        if (a->text() == text)
            return a->isEnabled();
    return false;
}

// Runs a command until it ends; "finished" or "canceled".
QString runCommand(EMAIL_Command *cmd)
{
    QString outcome;
    QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { outcome = "finished"; });
    QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { outcome = "canceled"; });
    cmd->exec();
    waitFor([&] { return !outcome.isEmpty(); }, 60000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return outcome;
}

class FolderListTest : public DovecotViewTest {
protected:
    EMAIL_FolderWidget *openList(u32 account, u32 folder)
    {
        EMAIL_FolderView *view = EMAIL_newFolderView(account);
        view->setFolder(account, folder);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        auto *w = qobject_cast<EMAIL_FolderWidget *>(view->getMyWidget());
        if (w) {
            w->resize(240, 320);
            w->show();
            QCoreApplication::processEvents();
        }
        return w;
    }
    // A press-and-hold (the right button) on a row; the row menu answers with the queued item.
    static void holdRow(EMAIL_FolderWidget *w, int row, int answer)
    {
        QWidget *vp = w->list()->viewport();
        const QPoint p = w->list()->visualItemRect(w->list()->item(row)).center();
        UiScript::push(answer);
        QMouseEvent e(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    static u32 idAt(EMAIL_Folder *f, int row)
    {
        u32 id = 0;
        f->getMessageIDAt(row, id);
        return id;
    }
};

// POP3: a read message's row menu ends with "Mark Unseen", which takes the read mark off (the
// row turns bold); an unread one has two items. A row whose message left the folder underneath
// says "Message not found." and opens nothing. "View By" stores a new order and reloads; the same
// order changes nothing.
TEST_F(FolderListTest, Pop3RowMenuMarkUnseenMissingRowAndViewBy)
{
    const u32 pop = addAccount("Pop", EMAIL_SERVER_POP3, "alice@example.org");
    EMAIL_Folder *inbox = folderOf(pop, EMAIL_FOLDER_INBOX);
    u32 a = 0, b = 0;
    ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/a.eml", mail("alpha")), a, 0));
    ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/b.eml", mail("beta")), b, 0));
    ASSERT_EQ(0, inbox->setMessageStatus(b, inbox->getMessageStatus(b) & ~u32(EMAIL_STATUS_READ)));
    EMAIL_FolderWidget *w = openList(pop, inbox->getFolderID());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->list()->rowCount(), 2);
    const int rowA = idAt(inbox, 0) == a ? 0 : 1, rowB = 1 - rowA;

    UiScript::clear();
    holdRow(w, rowB, -1);
    EXPECT_EQ(takeShown(), QStringList{"QPopupMenu: Move to Folder;Delete"});
    holdRow(w, rowA, 2);
    EXPECT_EQ(takeShown(), QStringList{"QPopupMenu: Move to Folder;Delete;Mark Unseen"});
    EXPECT_FALSE(inbox->getMessageStatus(a) & EMAIL_STATUS_READ);
    ASSERT_TRUE(waitFor([&] { return w->list()->isRowFilled(rowA); }, 10000));
    EXPECT_TRUE(w->list()->item(rowA)->font().bold());
    EXPECT_TRUE(w->title().contains("(2/2)")) << w->title().toStdString();
    EXPECT_FALSE(saveScreenshot(w, "folder-list-unseen").isEmpty());
    holdRow(w, rowA, -1);
    EXPECT_EQ(takeShown(), QStringList{"QPopupMenu: Move to Folder;Delete"});

    // The second message leaves the folder's list; its row is still shown until the next reload.
    const u32 last = idAt(inbox, 1);
    inbox->removeMessageFromList(last);
    emit w->list()->clicked(w->list()->rowAt(1));
    EXPECT_EQ(takeShown(), QStringList{"ZMessageBox: Message not found."});
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top()->getMyWidget(), w);
    ASSERT_EQ(0, inbox->refreshMessageList());
    w->slotRefresh();

    // "Sort By" > Subject: stored and the list follows; the same choice again changes nothing.
    int asked = 0;
    QObject::connect(w->list(), &UTIL_ListBoxClipper::requestRows, [&] { ++asked; });
    UiScript::push(1);
    emit w->menu()->activated(4);
    EXPECT_EQ(takeShown(), QStringList{"UTIL_ListBoxDlg: View By: Name;Subject;Time"});
    EXPECT_TRUE(inbox->isFolderSortType(2));
    EXPECT_GT(asked, 0);
    asked = 0;
    UiScript::push(1);
    emit w->menu()->activated(4);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(w->list()->isRowFilled(0));
}

// IMAP against Dovecot: the list's menu reads "View By" and offers "Purge messages" only while a
// message is marked deleted. A row's menu marks a message deleted on the server, then offers
// "Undelete", which takes the mark off again; in the Outbox it has no "Move to Folder". "Cancel"
// to "Clear All the Deleted Messages?" keeps everything; "OK" expunges the marked message on the
// server and in the list. Without a data link purging only says so.
TEST_F(FolderListTest, ImapRowMenuUndeleteAndPurge)
{
    ASSERT_NO_FATAL_FAILURE(startDovecot({{"alice", "secret"}}));
    ASSERT_TRUE(dovecot->deliver("alice", mail("one")));
    ASSERT_TRUE(dovecot->deliver("alice", mail("two")));
    EMAIL_STRUCT_ACCOUNTINFO_S acc = dovecot->imapAccount("Imap");
    ASSERT_EQ(0, mgr()->addAccountRecord(acc));
    ASSERT_EQ(0, mgr()->addAccount(acc));
    const u32 imap = acc.head.id;
    EMAIL_Folder *inbox = folderOf(imap, EMAIL_FOLDER_INBOX);
    ASSERT_EQ(runCommand(new EMAIL_IMAPSyncMsgCmd(imap, inbox->getFolderID())), "finished")
        << UiScript::shown().join(" | ").toStdString();
    ASSERT_EQ(inbox->getMessageStatus(idAt(inbox, 1)) & EMAIL_STATUS_DELETED, 0u);
    EMAIL_ConCtlManager::getConCtl()->open("internet");
    ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 10000));

    EMAIL_FolderWidget *w = openList(imap, inbox->getFolderID());
    ASSERT_NE(w, nullptr);
    // Opening synchronises behind a modal progress; the row menu is the user's only after it.
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }, 60000));
    ASSERT_EQ(w->list()->rowCount(), 2);
    const QStringList items = menuTexts(w->menu());
    EXPECT_EQ(items.mid(0, 5), (QStringList{"View By", "New email", "New meeting request", "Purge messages",
                                            "Delete messages"}))
        << items.join(" | ").toStdString();
    EXPECT_FALSE(enabled(w->menu(), "Purge messages"));
    EXPECT_TRUE(enabled(w->menu(), "Delete messages"));

    const u32 id = idAt(inbox, 0);
    UiScript::clear();
    holdRow(w, 0, 1);
    EXPECT_EQ(takeShown().value(0), "QPopupMenu: Move to Folder;Delete");
    ASSERT_TRUE(waitFor([&] { return (inbox->getMessageStatus(id) & EMAIL_STATUS_DELETED) != 0; }, 60000))
        << UiScript::shown().join(" | ").toStdString();
    ASSERT_TRUE(waitFor([&] { return enabled(w->menu(), "Purge messages"); }, 10000));
    EXPECT_EQ(w->list()->rowCount(), 2);

    holdRow(w, 0, 1);
    EXPECT_EQ(takeShown().value(0), "QPopupMenu: Move to Folder;Undelete");
    ASSERT_TRUE(waitFor([&] { return !(inbox->getMessageStatus(id) & EMAIL_STATUS_DELETED); }, 60000))
        << UiScript::shown().join(" | ").toStdString();
    ASSERT_TRUE(waitFor([&] { return !enabled(w->menu(), "Purge messages"); }, 10000));

    holdRow(w, 0, 1);
    ASSERT_TRUE(waitFor([&] { return (inbox->getMessageStatus(id) & EMAIL_STATUS_DELETED) != 0; }, 60000));
    ASSERT_TRUE(waitFor([&] { return enabled(w->menu(), "Purge messages"); }, 10000));
    EXPECT_FALSE(saveScreenshot(w, "folder-list-imap-marked").isEmpty());
    takeShown();

    // Cancel keeps both on the server.
    UiScript::push(1);
    emit w->menu()->activated(10);
    EXPECT_EQ(takeShown(), QStringList{"ZMessageBox: Clear All the Deleted Messages?"});
    QCoreApplication::processEvents();
    EXPECT_EQ(dovecot->messages("alice").size(), 2);

    // No link: the notice and nothing more.
    EMAIL_ConCtlManager::releaseConnection();
    emit w->menu()->activated(10);
    EXPECT_EQ(takeShown(), QStringList{"ZMessageBox: No connection to the internet is currently available."});
    EMAIL_ConCtlManager::getConCtl()->open("internet");
    ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 10000));

    UiScript::push(0);
    emit w->menu()->activated(10);
    ASSERT_TRUE(waitFor([&] { return w->list()->rowCount() == 1; }, 60000)) << UiScript::shown().join(" | ").toStdString();
    EXPECT_EQ(dovecot->messages("alice").size(), 1);
    EXPECT_FALSE(inbox->isListed(id));
    EXPECT_FALSE(enabled(w->menu(), "Purge messages"));

    // The Outbox's row menu has only the delete item; its list menu only "View By".
    EMAIL_Folder *outbox = folderOf(imap, EMAIL_FOLDER_OUTBOX);
    u32 queued = 0;
    ASSERT_EQ(0, outbox->addMessageFromFile(sandbox.writeFile("/tmp/o.eml", mail("queued")), queued, 0));
    EMAIL_FolderWidget *ow = openList(imap, outbox->getFolderID());
    ASSERT_NE(ow, nullptr);
    EXPECT_EQ(menuTexts(ow->menu()), QStringList{"View By"});
    takeShown();
    holdRow(ow, 0, -1);
    EXPECT_EQ(takeShown(), QStringList{"QPopupMenu: Delete"});
}

// IMAP against Dovecot: opening a folder with a usable link synchronises it by itself and the
// middle key reads "Synchronize"; without a link opening changes nothing and the key only says so.
// The Outbox never synchronises; its middle key "Delete" is enabled only while it holds messages.
TEST_F(FolderListTest, ImapFolderSynchronisesOnOpening)
{
    ASSERT_NO_FATAL_FAILURE(startDovecot({{"alice", "secret"}}));
    ASSERT_TRUE(dovecot->deliver("alice", mail("first")));
    EMAIL_STRUCT_ACCOUNTINFO_S acc = dovecot->imapAccount("Imap");
    ASSERT_EQ(0, mgr()->addAccountRecord(acc));
    ASSERT_EQ(0, mgr()->addAccount(acc));
    const u32 imap = acc.head.id;
    EMAIL_Folder *inbox = folderOf(imap, EMAIL_FOLDER_INBOX);

    // No link: opening leaves the list as stored; the key tells that no connection is there.
    RES_ICON_Reader::clearRequests();
    EMAIL_FolderWidget *w = openList(imap, inbox->getFolderID());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->middleKey()->text(), "Synchronize");
    QCoreApplication::processEvents();
    EXPECT_EQ(w->list()->rowCount(), 0);
    takeShown();
    w->middleKey()->click();
    EXPECT_EQ(takeShown(), QStringList{"ZMessageBox: No connection to the internet is currently available."});
    EXPECT_EQ(w->list()->rowCount(), 0);
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(w);

    EMAIL_ConCtlManager::getConCtl()->open("internet");
    ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 10000));
    w = openList(imap, inbox->getFolderID());
    ASSERT_TRUE(waitFor([&] { return w->list()->rowCount() == 1; }, 60000)) << UiScript::shown().join(" | ").toStdString();
    EXPECT_FALSE(saveScreenshot(w, "folder-list-imap-synchronised").isEmpty());
    // The unread row asked for its status picture; normal priority has none.
    EXPECT_TRUE(RES_ICON_Reader::requestedNames().contains("Email_Message.gif"));
    EXPECT_FALSE(RES_ICON_Reader::requestedNames().contains("Email_High_Priority.gif"));

    // New mail on the server comes in with the key.
    ASSERT_TRUE(dovecot->deliver("alice", mail("second")));
    w->middleKey()->click();
    ASSERT_TRUE(waitFor([&] { return w->list()->rowCount() == 2; }, 60000)) << UiScript::shown().join(" | ").toStdString();
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(w);

    EMAIL_Folder *outbox = folderOf(imap, EMAIL_FOLDER_OUTBOX);
    EMAIL_FolderWidget *ow = openList(imap, outbox->getFolderID());
    ASSERT_NE(ow, nullptr);
    EXPECT_EQ(ow->middleKey()->text(), "Delete");
    EXPECT_FALSE(ow->middleKey()->isEnabled());
    u32 queued = 0;
    ASSERT_EQ(0, outbox->addMessageFromFile(sandbox.writeFile("/tmp/o.eml", mail("queued")), queued, 0));
    ow->slotRefresh();
    EXPECT_TRUE(ow->middleKey()->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_EQ(ow->list()->rowCount(), 1);
}

// The row pictures: status by message class and read mark, the IMAP deleted mark over any class,
// and priority.
TEST(FolderRowIcons, StatusAndPriority)
{
    const u32 read = EMAIL_STATUS_READ, del = EMAIL_STATUS_DELETED;
    const struct {
        u32 status, cls;
        bool imap;
        const char *icon;
    } cases[] = {
        {0, 0, false, "Email_Message.gif"},
        {read, 0, false, "Email_Message_Read.gif"},
        {0, 3, false, "Email_Meeting_Request.gif"},
        {read, 4, false, "Email_Meeting_Cancel_Open.gif"},
        {0, 5, false, "Email_Response_Accept.gif"},
        {read, 6, false, "Email_Response_Tentative_Read.gif"},
        {0, 7, false, "Email_Response_Decline.gif"},
        {0, 8, false, "Email_Message.gif"},
        {del, 5, true, "Email_Deleted_Msg_Unread.gif"},
        {del | read, 0, true, "Email_Deleted_Msg_Read.gif"},
        {del, 0, false, "Email_Message.gif"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(c.icon, EMAIL_rowStatusIcon(c.status, c.cls, c.imap)) << c.status << " " << c.cls;
    EXPECT_STREQ("Email_High_Priority.gif", EMAIL_rowPriorityIcon(1));
    EXPECT_STREQ("Email_Low_Priority.gif", EMAIL_rowPriorityIcon(5));
    EXPECT_EQ(nullptr, EMAIL_rowPriorityIcon(3));
    EXPECT_EQ(nullptr, EMAIL_rowPriorityIcon(0));
}

// A link already up on another profile: opening an IMAP folder asks once whether to use it. Yes
// synchronises the folder; No leaves it as stored.
TEST_F(FolderListTest, ImapFolderOpeningAsksOnceAboutAnotherProfilesLink)
{
    ASSERT_NO_FATAL_FAILURE(startDovecot({{"alice", "secret"}}));
    ASSERT_TRUE(dovecot->deliver("alice", mail("first")));
    EMAIL_STRUCT_ACCOUNTINFO_S acc = dovecot->imapAccount("Imap");
    ASSERT_EQ(0, mgr()->addAccountRecord(acc));
    ASSERT_EQ(0, mgr()->addAccount(acc));
    const u32 imap = acc.head.id;
    const u32 inbox = folderOf(imap, EMAIL_FOLDER_INBOX)->getFolderID();
    EMAIL_ConCtlManager::getConCtl()->open("work");
    ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 10000));
    const QString question =
        QStringLiteral("ZMessageBox: Network connection Exist. Use the old Network connection profile?");
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer == 0 ? "Yes" : "No");
        takeShown();
        UiScript::push(answer);
        UiScript::push(answer);
        EMAIL_FolderWidget *w = openList(imap, inbox);
        ASSERT_NE(w, nullptr);
        if (answer == 0) {
            ASSERT_TRUE(waitFor([&] { return w->list()->rowCount() == 1; }, 60000))
                << UiScript::shown().join(" | ").toStdString();
            EXPECT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }, 60000));
        } else {
            EXPECT_TRUE(waitFor([] { return UiScript::pending() < 2; }, 10000));
            QCoreApplication::processEvents();
            EXPECT_EQ(w->list()->rowCount(), 0);
        }
        EXPECT_EQ(takeShown().count(question), 1);
        UiScript::clear();
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(w);
    }
}

} // namespace

// A sender or subject whose encoded words decode to line breaks still takes its one line of the
// row: the row stays two lines tall like its neighbours and the text keeps its two lines.
TEST_F(FolderListTest, LineBreaksInSenderOrSubjectKeepTheRowTwoLines)
{
    const u32 pop = addAccount("Pop", EMAIL_SERVER_POP3, "alice@example.org");
    EMAIL_Folder *inbox = folderOf(pop, EMAIL_FOLDER_INBOX);
    u32 a = 0, b = 0;
    ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/a.eml", mail("plain")), a, 0));
    QByteArray broken = mail("=?utf-8?b?b25lCnR3bwp0aHJlZQpmb3Vy?=");
    broken.replace("From: Carol", "From: =?utf-8?b?b25lCnR3bwp0aHJlZQpmb3Vy?=");
    ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/b.eml", broken), b, 0));
    EMAIL_FolderWidget *w = openList(pop, inbox->getFolderID());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->list()->rowCount(), 2);
    ASSERT_TRUE(waitFor([&] { return w->list()->isRowFilled(0) && w->list()->isRowFilled(1); }, 10000));
    const int rowB = idAt(inbox, 0) == b ? 0 : 1;
    const QString text = w->list()->rowAt(rowB)->columnText(3);
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("four")) << text.toStdString();
    const int plainH = w->list()->visualItemRect(w->list()->item(1 - rowB)).height();
    EXPECT_EQ(w->list()->visualItemRect(w->list()->item(rowB)).height(), plainH);
}

namespace {

// A message dated on day `day` of December 2026: the Inbox lists the newest first.
QByteArray datedMail(const QString &subject, int day, const char *month = "Dec")
{
    QByteArray m = mail(subject);
    m.replace("Sun, 13 Dec 2026 09:00:00", QStringLiteral("%1 %2 2026 09:00:00").arg(day).arg(month).toLatin1());
    return m;
}

int listed(EMAIL_Folder *f)
{
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> l;
    f->getMessageList(l);
    return l.size();
}

u32 highlighted(EMAIL_FolderWidget *w) { return w->list()->rowAt(w->list()->currentRow())->getReservedData(); }

// The highlighted message stays highlighted while the list changes under it, against Dovecot: a
// message above it deleted with "Delete messages", then new mail received from the server (listed
// above it, as the newest) and announced as a background receive announces it. The list scrolled
// to its start stays there so the new mail is seen. Scrolled down a long list, the first message
// in view stays first in view when mail arrives.
TEST_F(FolderListTest, HighlightFollowsItsMessageWhenMailLeavesAndArrivesAbove)
{
    ASSERT_NO_FATAL_FAILURE(startDovecot({{"alice", "secret"}}));
    for (int day = 1; day <= 5; ++day)
        ASSERT_TRUE(dovecot->deliver("alice", datedMail(QStringLiteral("day%1").arg(day), day)));
    EMAIL_STRUCT_ACCOUNTINFO_S acc = pop3Account("Pop", "alice");
    ASSERT_EQ(0, mgr()->addAccountRecord(acc));
    ASSERT_EQ(0, mgr()->addAccount(acc));
    const u32 pop = acc.head.id;
    EMAIL_Folder *inbox = folderOf(pop, EMAIL_FOLDER_INBOX);
    auto receive = [&] {
        const int before = listed(inbox);
        QPointer<EMAIL_POPRcvMsgCmd> cmd(new EMAIL_POPRcvMsgCmd(pop, 0, true));
        cmd->exec();
        if (!waitFor([&] { return cmd.isNull(); }, 120000))
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return listed(inbox) > before;
    };
    ASSERT_TRUE(receive()) << UiScript::shown().join(" | ").toStdString();
    ASSERT_TRUE(waitFor([&] { return listed(inbox) == 5; }, 60000));

    EMAIL_FolderWidget *w = openList(pop, inbox->getFolderID());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->list()->rowCount(), 5);
    w->list()->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(w->list(), Qt::Key_Down);
    ASSERT_EQ(w->list()->currentRow(), 3);
    ASSERT_TRUE(waitFor([&] { return w->list()->isRowFilled(3); }, 10000));
    const u32 kept = highlighted(w);
    ASSERT_EQ(kept, idAt(inbox, 3));

    // "Delete messages", the second row ticked, "Ok".
    UiScript::push(1 << 1);
    UiScript::push(0);
    emit w->menu()->activated(8);
    ASSERT_TRUE(waitFor([&] { return w->list()->rowCount() == 4; }, 60000)) << UiScript::shown().join(" | ").toStdString();
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }, 60000));
    EXPECT_EQ(w->list()->currentRow(), 2);
    EXPECT_EQ(highlighted(w), kept) << "the highlight moved to another message after a deletion above it";

    // New mail, the newest of all, comes in behind the list's back.
    ASSERT_TRUE(dovecot->deliver("alice", datedMail("day9", 9)));
    ASSERT_TRUE(receive()) << UiScript::shown().join(" | ").toStdString();
    mgr()->getAccountByID(pop)->emitRefresh();
    ASSERT_TRUE(waitFor([&] { return w->list()->rowCount() == 5; }, 60000));
    EXPECT_EQ(w->list()->currentRow(), 3);
    EXPECT_EQ(highlighted(w), kept) << "the highlight moved to another message after mail arrived";
    EXPECT_EQ(w->list()->indexAt(QPoint(1, 1)).row(), 0) << "the list at its start shows the new mail";
    EXPECT_FALSE(saveScreenshot(w, "folder-list-kept-highlight").isEmpty());
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(w);

    // A long list scrolled down: its first message in view stays first when mail arrives above.
    for (int day = 10; day < 40; ++day) {
        u32 id = 0;
        ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/d.eml", datedMail("old", day - 9, "Nov")), id, 0));
    }
    w = openList(pop, inbox->getFolderID());
    ASSERT_EQ(w->list()->rowCount(), 35);
    w->list()->scrollToItem(w->list()->item(10), QAbstractItemView::PositionAtTop);
    w->list()->setCurrentRow(12);
    ASSERT_EQ(w->list()->indexAt(QPoint(1, 1)).row(), 10);
    const u32 top = idAt(inbox, 10), current = idAt(inbox, 12);
    u32 fresh = 0;
    ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/n.eml", datedMail("newest", 28)), fresh, 0));
    ASSERT_EQ(idAt(inbox, 0), fresh);
    mgr()->getAccountByID(pop)->emitRefresh();
    ASSERT_TRUE(waitFor([&] { return w->list()->rowCount() == 36; }, 10000));
    EXPECT_EQ(w->list()->indexAt(QPoint(1, 1)).row(), 11);
    EXPECT_EQ(idAt(inbox, w->list()->indexAt(QPoint(1, 1)).row()), top);
    EXPECT_EQ(idAt(inbox, w->list()->currentRow()), current);
}

} // namespace

namespace {

// The middle key of a POP3 account's lists: "Receive" in the Inbox, which brings new mail from
// Dovecot into the list and keeps the highlighted message; "Delete" elsewhere, the multi-select
// delete, enabled only while the folder holds messages.
TEST_F(FolderListTest, Pop3InboxReceivesAndOtherFoldersDeleteWithTheMiddleKey)
{
    ASSERT_NO_FATAL_FAILURE(startDovecot({{"alice", "secret"}}));
    EMAIL_STRUCT_ACCOUNTINFO_S acc = pop3Account("Pop", "alice");
    ASSERT_EQ(0, mgr()->addAccountRecord(acc));
    ASSERT_EQ(0, mgr()->addAccount(acc));
    const u32 pop = acc.head.id;
    EMAIL_Folder *inbox = folderOf(pop, EMAIL_FOLDER_INBOX);
    u32 old = 0;
    ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/o.eml", datedMail("old", 1)), old, 0));

    EMAIL_FolderWidget *w = openList(pop, inbox->getFolderID());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->middleKey()->text(), "Receive");
    ASSERT_EQ(w->list()->rowCount(), 1);
    ASSERT_TRUE(dovecot->deliver("alice", datedMail("new", 20)));
    w->middleKey()->click();
    ASSERT_TRUE(waitFor([&] { return w->list()->rowCount() == 2; }, 60000)) << UiScript::shown().join(" | ").toStdString();
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }, 60000));
    EXPECT_EQ(w->list()->currentRow(), 1);
    EXPECT_EQ(idAt(inbox, 1), old) << "the new mail is listed first, the highlight stays on the old message";
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(w);

    EMAIL_Folder *drafts = folderOf(pop, EMAIL_FOLDER_DRAFTS);
    EMAIL_FolderWidget *dw = openList(pop, drafts->getFolderID());
    ASSERT_NE(dw, nullptr);
    EXPECT_EQ(dw->middleKey()->text(), "Delete");
    EXPECT_FALSE(dw->middleKey()->isEnabled());
    u32 draft = 0;
    ASSERT_EQ(0, drafts->addMessageFromFile(sandbox.writeFile("/tmp/d.eml", mail("draft")), draft, 0));
    dw->slotRefresh();
    EXPECT_TRUE(dw->middleKey()->isEnabled());
    // The key ticks messages in the list dialog, then asks before they go to the Trash.
    UiScript::clear();
    UiScript::push(1);
    UiScript::push(0);
    dw->middleKey()->click();
    ASSERT_TRUE(waitFor([&] { return dw->list()->rowCount() == 0; }, 60000)) << UiScript::shown().join(" | ").toStdString();
    EXPECT_EQ(UiScript::shown().value(1), "ZMessageBox: Delete selected messages?");
    EXPECT_FALSE(dw->middleKey()->isEnabled());
}

} // namespace
