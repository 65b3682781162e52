// The "Personal Folder" screen and the folder commands behind it, on a real store: a POP3 account
// changes only the store; an IMAP account changes Dovecot first and the store follows. Name limits
// of the edit, the folder limit, duplicate names, rename and delete, and the menu entries that lead
// there (with the data-link check of IMAP accounts).
#include "accountfile.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emaildatalink.h"
#include "emailfoldercmds.h"
#include "emailfoldersetup.h"
#include "emailfolderview.h"
#include "qpopupmenu.h"
#include "screenshot.h"
#include "emailregistry.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "sandbox.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QDir>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>

namespace {

// The texts of the message boxes shown since the last call (headless, each answered at once).
std::string takeBoxes()
{
    QStringList texts;
    for (const QString &line : UiScript::shown())
        if (line.startsWith(QLatin1String("ZMessageBox: ")))
            texts << line.mid(13);
    UiScript::clear();
    return texts.join(" | ").toStdString();
}

class FolderSetupTest : public DovecotViewTest {
protected:
    u32 addPop3()
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a = account("Pop", EMAIL_SERVER_POP3);
        a.body.composing.EmailAddress = "alice@example.org";
        a.body.pop3.ReceiveServerName = "localhost";
        EXPECT_EQ(0, mgr()->addAccountRecord(a));
        EXPECT_EQ(0, mgr()->addAccount(a));
        return a.head.id;
    }
    u32 addImap()
    {
        EXPECT_TRUE(pki->ok);
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
        dovecot.reset(new DovecotPeer(*dir, *pki, {{"alice", "secret"}}));
        if (!dovecot->start()) {
            ADD_FAILURE() << "Dovecot did not start: " << dovecot->log().toStdString();
            return 0;   // the caller stops at once
        }
        EMAIL_STRUCT_ACCOUNTINFO_S a = dovecot->imapAccount("Imap");
        EXPECT_EQ(0, mgr()->addAccountRecord(a));
        EXPECT_EQ(0, mgr()->addAccount(a));
        return a.head.id;
    }
    EMAIL_Folder *folderNamed(u32 account, const QString &name)
    {
        for (EMAIL_Folder *f : mgr()->getAccountByID(account)->folders())
            if (f->getDisplayName() == name)
                return f;
        return nullptr;
    }
    QStringList personalFolders(u32 account)
    {
        QStringList names;
        for (EMAIL_Folder *f : mgr()->getAccountByID(account)->folders())
            if (f->getFolderType() == EMAIL_FOLDER_PERSONAL)
                names << f->storedName();
        names.sort();
        return names;
    }
    // What the store holds after a reload, not only the account's list in memory.
    QStringList storedPersonalFolders(u32 account)
    {
        QList<EMAIL_STRUCT_FOLDERINFO_S> rows;
        EXPECT_EQ(0, EMAIL_DB_getFolderListByAccountID(rows, account, EMAIL_FOLDER_PERSONAL, true, true));
        QStringList names;
        for (const auto &row : rows) {
            QString n;
            EMAIL_UnicodeUtility::toString(n, row.FolderName);
            names << n;
            EXPECT_EQ(row.FolderViewType, 2);
            EXPECT_EQ(row.FolderSortType, 3);
        }
        names.sort();
        return names;
    }
    // Opens the screen as the main screen (new) or a message list (rename) does, types the name
    // and presses "Ok"; returns whether the screen closed. A refusal is shown at once (the headless
    // box answers by itself), so a screen expected to stay is not waited for.
    bool runScreen(u32 account, u32 folderId, const QString &typed, bool expectClose = true)
    {
        auto *view = new EMAIL_FolderSetupView();
        view->setFolder(account, folderId);
        if (folderId != 0) {
            EXPECT_EQ(0, view->loadFolderName());
        }
        view->setMode(folderId ? EMAIL_FolderSetupView::ModeRename : EMAIL_FolderSetupView::ModeNew);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        QPointer<EMAIL_FolderSetupWidget> w = view->createWidget();
        w->nameEdit()->setPlainText(typed);
        w->middleKey()->click();
        QCoreApplication::processEvents();
        bool closed = MSGCTR_UI_ViewMngr::obj()->top() != view;
        if (expectClose && !closed)
            closed = waitFor([&] { return MSGCTR_UI_ViewMngr::obj()->top() != view; }, 30000);
        if (!closed)
            MSGCTR_UI_ViewMngr::obj()->remove(view);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed;
    }
};

TEST_F(FolderSetupTest, NameEditLimitsAndLineBreaks)
{
    const u32 pop = addPop3();
    EMAIL_FolderSetupView view;
    view.setFolder(pop, 0);
    view.setMode(EMAIL_FolderSetupView::ModeNew);
    ZMultiLineEdit *edit = view.createWidget()->nameEdit();
    edit->setPlainText(QString(33, QLatin1Char('p')));
    EXPECT_EQ(edit->text(), QString(32, QLatin1Char('p')));
    edit->setPlainText(QStringLiteral("Work\nMail\r\nOld"));
    EXPECT_EQ(edit->text(), QStringLiteral("WorkMailOld"));

    // Any other account: ten characters; a pasted break does not count against them, Enter types none.
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    EMAIL_ACCOUNT_initAccountInfo(a);
    a.head.ReceiveServerType = EMAIL_SERVER_AIRSYNC;
    ASSERT_EQ(0, mgr()->addAccountRecord(a));
    ASSERT_EQ(0, mgr()->addAccount(a));
    EMAIL_FolderSetupView other;
    other.setFolder(a.head.id, 0);
    EMAIL_FolderNameEdit *short10 = other.createWidget()->nameEdit();
    short10->setPlainText(QStringLiteral("0123456789A"));
    EXPECT_EQ(short10->text(), QStringLiteral("0123456789"));
    short10->clear();
    QApplication::clipboard()->setText(QStringLiteral("01234\r\n56789"));
    short10->paste();
    EXPECT_EQ(short10->text(), QStringLiteral("0123456789"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(short10, &enter);
    EXPECT_EQ(short10->text(), QStringLiteral("0123456789"));
    EXPECT_EQ(short10->numLines(), 1);

    // Lookups of an account that is gone.
    EMAIL_FolderSetupView gone;
    gone.setFolder(9999, 1);
    bool b = false;
    EXPECT_EQ(201, gone.loadFolderName());
    EXPECT_EQ(201, gone.hasRoomForFolder(b));
    EXPECT_EQ(201, gone.isPOP3Account(b));
    gone.setFolder(pop, 9999);
    EXPECT_EQ(202, gone.loadFolderName());
}

TEST_F(FolderSetupTest, Pop3CreateRenameDuplicatesLimitAndDelete)
{
    takeBoxes();
    const u32 pop = addPop3();

    // Empty names and the standard folders' display names are refused; the screen stays.
    EXPECT_FALSE(runScreen(pop, 0, QString(), false));
    EXPECT_FALSE(runScreen(pop, 0, QStringLiteral("Inbox"), false));
    EXPECT_EQ(takeBoxes(), "The folder's name can not be empty | The same name folder exists");
    takeBoxes();

    EXPECT_TRUE(runScreen(pop, 0, QStringLiteral("Projects")));
    EXPECT_EQ(personalFolders(pop), QStringList{"Projects"});
    EXPECT_EQ(storedPersonalFolders(pop), QStringList{"Projects"});
    EXPECT_FALSE(runScreen(pop, 0, QStringLiteral("Projects"), false));

    // Renaming to its own name is a duplicate too; a new name is stored.
    EMAIL_Folder *projects = folderNamed(pop, "Projects");
    ASSERT_NE(projects, nullptr);
    const u32 id = projects->getFolderID();
    EXPECT_FALSE(runScreen(pop, id, QStringLiteral("Projects"), false));
    EXPECT_EQ(takeBoxes(), "The same name folder exists | The same name folder exists");
    takeBoxes();
    EXPECT_TRUE(runScreen(pop, id, QStringLiteral("Archive 2026")));
    EXPECT_EQ(personalFolders(pop), QStringList{"Archive 2026"});
    EXPECT_EQ(storedPersonalFolders(pop), QStringList{"Archive 2026"});

    // Twenty folders in all: no new one, but renaming is still allowed.
    EMAIL_Account *account = mgr()->getAccountByID(pop);
    for (int i = account->getCountOfFolders(); i < EMAIL_FolderSetupView::MaxFolders; ++i)
        ASSERT_TRUE(runScreen(pop, 0, QStringLiteral("F%1").arg(i)));
    ASSERT_EQ(account->getCountOfFolders(), 20);
    EXPECT_FALSE(runScreen(pop, 0, QStringLiteral("One more"), false));
    EXPECT_EQ(takeBoxes(), "The count of folders exceeds the limition of folders.");
    EXPECT_TRUE(runScreen(pop, id, QStringLiteral("Archive")));
    EXPECT_TRUE(personalFolders(pop).contains("Archive"));

    // A command takes the name as given, cut to what a folder row holds.
    bool finished = false;
    auto *longName = new EMAIL_UpdateFolderCmd(pop, id, QString(40, QLatin1Char('x')));
    QObject::connect(longName, &EMAIL_FolderCmdBase::jobFinished, [&] { finished = true; });
    longName->start();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(storedPersonalFolders(pop).contains(QString(32, QLatin1Char('x'))));

    // Delete; a second delete of the same folder finds nothing, says so once and emits nothing.
    finished = false;
    auto *del = new EMAIL_DeleteFolderCmd(pop, id);
    QObject::connect(del, &EMAIL_FolderCmdBase::jobFinished, [&] { finished = true; });
    del->start();
    EXPECT_TRUE(finished);
    EXPECT_EQ(mgr()->getAccountByID(pop)->getFolderByID(id), nullptr);
    EXPECT_FALSE(storedPersonalFolders(pop).contains(QString(32, QLatin1Char('x'))));
    takeBoxes();
    finished = false;
    auto *again = new EMAIL_DeleteFolderCmd(pop, id);
    QObject::connect(again, &EMAIL_FolderCmdBase::jobFinished, [&] { finished = true; });
    again->start();
    EXPECT_EQ(takeBoxes(), "The folder can't be found.");
    EXPECT_FALSE(finished);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FolderSetupTest, ImapFoldersChangeOnTheServerFirst)
{
    takeBoxes();
    const u32 imap = addImap();
    ASSERT_NE(imap, 0u);
    ASSERT_NE(dovecot, nullptr);
    const QString maildir = dovecot->maildir("alice");

    EXPECT_TRUE(runScreen(imap, 0, QStringLiteral("Work")));
    EXPECT_TRUE(QDir(maildir + "/.Work").exists());
    EXPECT_EQ(personalFolders(imap), QStringList{"Work"});
    EXPECT_EQ(storedPersonalFolders(imap), QStringList{"Work"});
    EXPECT_FALSE(runScreen(imap, 0, QStringLiteral("Work"), false));
    EXPECT_EQ(takeBoxes(), "The same name folder exists");

    EMAIL_Folder *work = folderNamed(imap, "Work");
    ASSERT_NE(work, nullptr);
    const u32 id = work->getFolderID();
    EXPECT_TRUE(runScreen(imap, id, QStringLiteral("Projects")));
    EXPECT_TRUE(QDir(maildir + "/.Projects").exists());
    EXPECT_FALSE(QDir(maildir + "/.Work").exists());
    EXPECT_EQ(storedPersonalFolders(imap), QStringList{"Projects"});

    bool finished = false;
    auto *del = new EMAIL_DeleteFolderCmd(imap, id);
    QObject::connect(del, &EMAIL_FolderCmdBase::jobFinished, [&] { finished = true; });
    del->start();
    ASSERT_TRUE(waitFor([&] { return finished; }, 20000));
    EXPECT_FALSE(QDir(maildir + "/.Projects").exists());
    EXPECT_TRUE(storedPersonalFolders(imap).isEmpty());
    EXPECT_EQ(mgr()->getAccountByID(imap)->getFolderByID(id), nullptr);
}

QStringList menuTexts(EMAIL_Screen *screen)
{
    QStringList texts;
    for (QAction *a : screen->menu()->actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

// Enough distinct colours that the screen is not blank.
bool drawsSomething(QWidget *w)
{
    QImage image = w->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size() > 3;
}

// The entries that lead to the screen: a personal folder's list offers "Folder setup" (the screen
// shows the folder's name) and "Delete folder" (only an empty folder, only after the user agreed);
// on an IMAP account without a data link neither the screen nor a deletion starts.
TEST_F(FolderSetupTest, MenuEntriesOpenTheScreenAndDeleteOnlyEmptyFolders)
{
    const u32 pop = addPop3();
    ASSERT_TRUE(runScreen(pop, 0, QStringLiteral("Receipts")));
    EMAIL_Folder *receipts = folderNamed(pop, "Receipts");
    ASSERT_NE(receipts, nullptr);
    const u32 id = receipts->getFolderID();

    auto *list = new EMAIL_POP3FolderView();
    list->setFolder(pop, id);
    MSGCTR_UI_ViewMngrFn_GoToView(list);
    auto *listWidget = qobject_cast<EMAIL_FolderWidget *>(list->getMyWidget());
    ASSERT_NE(listWidget, nullptr);
    const QStringList entries = menuTexts(listWidget);
    EXPECT_TRUE(entries.contains("Folder setup")) << entries.join(" | ").toStdString();
    EXPECT_TRUE(entries.contains("Delete folder")) << entries.join(" | ").toStdString();

    emit listWidget->menu()->activated(5);
    auto *setup = qobject_cast<EMAIL_FolderSetupView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_NE(setup, nullptr);
    EMAIL_FolderSetupWidget *screen = setup->createWidget();
    EXPECT_EQ(screen->nameEdit()->text(), QStringLiteral("Receipts"));
    EXPECT_EQ(setup->getMode(), EMAIL_FolderSetupView::ModeRename);
    screen->resize(240, 320);
    EXPECT_TRUE(drawsSomething(screen));
    EXPECT_FALSE(saveScreenshot(screen, "folder-setup-rename").isEmpty());
    screen->rightKey()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), list);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A folder with messages stays; "Cancel" keeps an empty one; "OK" deletes it and leaves its list.
    EMAIL_Folder *outbox = mgr()->getAccountByID(pop)->getFolderByType(EMAIL_FOLDER_OUTBOX);
    EMAIL_TempFile t;
    ASSERT_TRUE(t.create());
    t.open()->write("From: a@example.org\r\nTo: b@example.org\r\nSubject: s\r\n\r\nbody\r\n");
    t.close();
    EMAIL_STRUCT_OUTBOX_ITEM_T item;
    item.file = t.getName();
    ASSERT_EQ(0, mgr()->getAccountByID(pop)->saveToOutbox(item));
    takeBoxes();
    bool done = false;
    EXPECT_FALSE(EMAIL_FolderSetupView::deleteFolder(pop, outbox->getFolderID(), list, [&] { done = true; }));
    EXPECT_EQ(takeBoxes(), "The folder isn't empty.");
    UiScript::push(1);
    {
        // The POP3 folder screens label the question's first button "Ok".
        BoxButtonLabels labels;
        EXPECT_FALSE(EMAIL_FolderSetupView::deleteFolder(pop, id, list, [&] { done = true; }));
        ASSERT_EQ(labels.boxes.size(), 1);
        EXPECT_EQ(labels.boxes[0], QStringList{"Ok"});
    }
    EXPECT_EQ(takeBoxes(), "Delete This Folder?");
    EXPECT_NE(folderNamed(pop, "Receipts"), nullptr);
    UiScript::push(0);
    emit listWidget->menu()->activated(6);
    EXPECT_EQ(takeBoxes(), "Delete This Folder?");
    EXPECT_EQ(folderNamed(pop, "Receipts"), nullptr);
    EXPECT_TRUE(storedPersonalFolders(pop).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_NE(MSGCTR_UI_ViewMngr::obj()->top(), list);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // IMAP without a link: the no-connection box and nothing else; with one the screen opens.
    const u32 imap = addImap();
    ASSERT_NE(imap, 0u);
    EMAIL_ConCtlManager::releaseConnection();
    EXPECT_FALSE(EMAIL_FolderSetupView::openNew(imap, nullptr));
    EXPECT_EQ(takeBoxes(), "No connection to the internet is currently available.");
    EMAIL_ConCtlManager::getConCtl()->open("internet");
    ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 10000));
    ASSERT_TRUE(EMAIL_FolderSetupView::openNew(imap, nullptr));
    auto *fresh = qobject_cast<EMAIL_FolderSetupView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getMode(), EMAIL_FolderSetupView::ModeNew);
    EXPECT_TRUE(fresh->createWidget()->nameEdit()->text().isEmpty());
    MSGCTR_UI_ViewMngr::obj()->remove(fresh);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each account kind has its own list: an IMAP folder's list is the IMAP list, whose "Folder setup"
// opens the rename screen (it used to open the AirSync folder sync setting, whose middle key the
// IMAP list shares); a POP3 folder's list is the POP3 list.
TEST_F(FolderSetupTest, EachAccountKindHasItsOwnListAndImapFolderSetupRenames)
{
    takeBoxes();
    const u32 imap = addImap();
    ASSERT_NE(imap, 0u);
    ASSERT_TRUE(runScreen(imap, 0, QStringLiteral("Work")));
    EMAIL_Folder *work = folderNamed(imap, "Work");
    ASSERT_NE(work, nullptr);
    EMAIL_FolderView *list = EMAIL_newFolderView(imap);
    ASSERT_NE(qobject_cast<EMAIL_IMAPFolderView *>(list), nullptr);
    list->setFolder(imap, work->getFolderID());
    MSGCTR_UI_ViewMngrFn_GoToView(list);
    auto *w = qobject_cast<EMAIL_IMAPFolderWidget *>(list->getMyWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(menuTexts(w).contains("Folder setup")) << menuTexts(w).join(" | ").toStdString();
    EXPECT_TRUE(menuTexts(w).contains("Purge messages"));
    EMAIL_ConCtlManager::getConCtl()->open("internet");
    ASSERT_TRUE(waitFor([] { return EMAIL_ConCtlManager::getConCtl()->getStatus(); }, 10000));
    emit w->menu()->activated(5);
    MSGCTR_UI_View *top = MSGCTR_UI_ViewMngr::obj()->top();
    auto *setup = qobject_cast<EMAIL_FolderSetupView *>(top);
    ASSERT_NE(setup, nullptr) << (top ? top->metaObject()->className() : "nothing");
    EXPECT_EQ(setup->getMode(), EMAIL_FolderSetupView::ModeRename);
    EXPECT_EQ(setup->createWidget()->nameEdit()->text(), QStringLiteral("Work"));
    MSGCTR_UI_ViewMngr::obj()->remove(setup);
    MSGCTR_UI_ViewMngr::obj()->remove(list);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const u32 pop = addPop3();
    std::unique_ptr<EMAIL_FolderView> popList(EMAIL_newFolderView(pop));
    EXPECT_NE(qobject_cast<EMAIL_POP3FolderView *>(popList.get()), nullptr);
    popList->setFolder(pop, mgr()->getAccountByID(pop)->getFolderByType(EMAIL_FOLDER_INBOX)->getFolderID());
    auto *pw = qobject_cast<EMAIL_POP3FolderWidget *>(popList->getMyWidget());
    ASSERT_NE(pw, nullptr);
    EXPECT_TRUE(menuTexts(pw).contains("Mark Unseen") || menuTexts(pw).contains("Move to"));
    EXPECT_FALSE(menuTexts(pw).contains("Purge messages"));
}

} // namespace
