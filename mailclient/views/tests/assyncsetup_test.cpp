// The "Sync folder" screen of an AirSync folder and the folder list's AirSync branch, on a real
// store: leaving the box, switching off with Cancel and with Ok (the messages go for good),
// switching on without a question, a vanished folder; "Folder setup" of a personal folder opens
// the screen and "Synchronize" hands the folder to the sync manager (the stand-in library).
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailasmgrclient.h"
#include "emailassyncsetup.h"
#include "emailfolderview.h"
#include "kelvodb.h"
#include "qcopchannel.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "screenshot.h"
#include "uiscript.h"
#include "wait.h"
#include "viewsfixture.h"
#include "utilcst.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

class ASSyncSetupTest : public MailViewTest {
protected:
    void TearDown() override
    {
        // The base class tears down first, and only then does the wait begin for the sync
        // manager's library handle to become null, so that a handle still open does not reach into
        // the next test.
        MailViewTest::TearDown();
        waitUntil([] { return !DLCloseHandle::instance()->handle(); });
    }
    u32 addAirSync() { return addAccount("Exchange", EMAIL_SERVER_AIRSYNC); }
    // Writes the folder row to the store, then adds the same row to the account's in-memory list.
    // FolderID starts at zero and is read from row afterwards for the lookup, so one row object
    // has to pass through both calls.
    EMAIL_Folder *addPersonal(u32 account, const char *name, u16 syncable)
    {
        EMAIL_STRUCT_FOLDERINFO_S row;
        std::memset(&row, 0, sizeof row);
        row.AccountID = account;
        EMAIL_UnicodeUtility::toUnicode(row.FolderName, EMAIL_FOLDER_NAME_LEN, name);
        row.FolderType = EMAIL_FOLDER_PERSONAL;
        row.FolderViewType = 2;
        row.FolderSortType = 3;
        row.FolderSyncable = syncable;
        EMAIL_Account *a = mgr()->getAccountByID(account);
        EXPECT_EQ(0, a->insertFolderData(row));
        EXPECT_EQ(0, a->addFolder(row));
        return a->getFolderByID(row.FolderID);
    }
    // Puts one fetched message into the folder and returns its id, which is read from m after the
    // insert. The refresh at the end makes the folder object's own list include the new row.
    u32 store(u32 account, EMAIL_Folder *folder)
    {
        QString saveFolder;
        EXPECT_EQ(0, EMAIL_DB_findMsgSaveFolder(account, saveFolder, true));
        EMAIL_STRUCT_MESSAGE_S m;
        std::memset(&m, 0, sizeof m);
        m.FolderID = folder->getFolderID();
        m.Status = EMAIL_STATUS_FETCHED;
        // m.Path only points into this array, so the array has to stay alive until the insert has
        // returned.
        const QByteArray path = saveFolder.toLocal8Bit();
        m.Path = path.constData();
        EXPECT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), m, true));
        EXPECT_EQ(0, folder->refreshMessageList());
        return m.id;
    }
    static QList<u32> ids(EMAIL_Folder *f)
    {
        QList<u32> out;
        f->getMessageIDList(out);
        return out;
    }
    // Reads the flag from the database rather than from the folder object, so a change made only
    // in memory, or only in the store, shows up as a difference from isSyncable().
    static bool storedSyncable(u32 folderId)
    {
        EMAIL_STRUCT_FOLDERINFO_S row;
        std::memset(&row, 0, sizeof row);
        row.FolderID = folderId;
        EXPECT_EQ(0, EMAIL_DB_getFolderDataByID(row));
        return row.FolderSyncable != 0;
    }
};

TEST_F(ASSyncSetupTest, SwitchingSynchronisationOffAndOn)
{
    const u32 id = addAirSync();
    EMAIL_Folder *inbox = mgr()->getAccountByID(id)->getFolderByType(EMAIL_FOLDER_INBOX);
    const u32 inboxId = inbox->getFolderID();
    for (int i = 0; i < 3; ++i)
        store(id, inbox);

    // The cases share one Inbox and depend on their order: each starts from the state the one
    // before left. The three messages survive "left as it was" and Cancel, go with Ok, and
    // switching on again does not bring them back, hence the final 0.
    struct Case {
        const char *what;
        bool check;      // the box as the user leaves it
        // When a question is expected, 1 is Cancel and 0 is Ok.
        int answer;      // the question's button, -1: no question expected
        bool syncable;   // FolderSyncable afterwards
        int messages;
    } cases[] = {
        {"left as it was", true, -1, true, 3},
        {"off, Cancel", false, 1, true, 3},
        {"off, Ok", false, 0, false, 0},
        {"on again", true, -1, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *view = new EMAIL_ASSyncSetupView();
        view->setFolder(id, inboxId);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        auto *w = qobject_cast<EMAIL_ASSyncSetupWidget *>(view->getMyWidget());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->checkBox()->isChecked(), view->isFolderSyncable());
        EXPECT_FALSE(w->leftKey()->isEnabled());
        EXPECT_EQ(w->middleKey()->text(), QStringLiteral("Done"));
        w->checkBox()->setChecked(c.check);
        if (c.answer >= 0)
            UiScript::push(c.answer);
        // UiScript::shown() keeps growing over the cases, so the size before the click marks where
        // this case's texts begin.
        const int shownBefore = UiScript::shown().size();
        w->middleKey()->click();
        // Qt holds deleteLater() objects back until control returns to an event loop; this
        // delivers those deletions now, so each case ends with its closed view gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList shown = UiScript::shown().mid(shownBefore);
        EXPECT_EQ(shown.filter("The operation will delete all messages in this folder, confirm?").size(),
                  c.answer >= 0 ? 1 : 0)
            << shown.join(" | ").toStdString();
        // A queued answer that no question took would remain here and be used by a later case.
        EXPECT_EQ(UiScript::pending(), 0);
        // The view may already be destroyed, so its pointer is only compared, not followed.
        EXPECT_NE(MSGCTR_UI_ViewMngr::obj()->top(), view);   // Done always leaves
        EXPECT_EQ(storedSyncable(inboxId), c.syncable);
        EXPECT_EQ(inbox->isSyncable(), c.syncable);
        EXPECT_EQ(ids(inbox).size(), c.messages);
    }
    // Gone for good: nothing went to the Trash.
    EXPECT_TRUE(ids(mgr()->getAccountByID(id)->getFolderByType(EMAIL_FOLDER_TRASH)).isEmpty());

    // Back leaves without a change.
    auto *view = new EMAIL_ASSyncSetupView();
    view->setFolder(id, inboxId);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *w = qobject_cast<EMAIL_ASSyncSetupWidget *>(view->getMyWidget());
    w->checkBox()->setChecked(false);
    w->rightKey()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The last case left the folder syncable, so true here shows that the unchecked box was
    // dropped.
    EXPECT_TRUE(storedSyncable(inboxId));

    // A folder that went away: the box with the folder's error, the screen leaves.
    auto *gone = new EMAIL_ASSyncSetupView();
    // No folder has this id. setFolder() takes it without complaint, and the failure appears only
    // when the setting is read (false) or written (an error code).
    gone->setFolder(id, 999999);
    EXPECT_FALSE(gone->isFolderSyncable());
    EXPECT_EQ(gone->setFolderSyncable(true), EMAIL_DB_NO_FOLDER);
    auto *noAccount = new EMAIL_ASSyncSetupView();
    noAccount->setFolder(id + 100, inboxId);
    EXPECT_EQ(noAccount->setFolderSyncable(true), EMAIL_DB_NO_ACCOUNT);
    // This view was not handed to the view manager, so the test deletes it itself.
    delete noAccount;
    MSGCTR_UI_ViewMngrFn_GoToView(gone);
    auto *gw = qobject_cast<EMAIL_ASSyncSetupWidget *>(gone->getMyWidget());
    EXPECT_FALSE(gw->checkBox()->isChecked());
    // The box starts unchecked, so checking it gives Done a change to store. Switching on asks no
    // question, so no answer is queued.
    gw->checkBox()->setChecked(true);
    const int shownBefore = UiScript::shown().size();
    gw->middleKey()->click();
    EXPECT_EQ(UiScript::shown().mid(shownBefore).filter("The folder can't be found.").size(), 1)
        << UiScript::shown().join(" | ").toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ASSyncSetupTest, ScreenShowsTitleBoxAndKeys)
{
    const u32 id = addAirSync();
    EMAIL_Folder *projects = addPersonal(id, "Projects", 1);
    ASSERT_NE(projects, nullptr);
    auto *view = new EMAIL_ASSyncSetupView();
    view->setFolder(id, projects->getFolderID());
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *w = qobject_cast<EMAIL_ASSyncSetupWidget *>(view->getMyWidget());
    ASSERT_NE(w, nullptr);
    w->resize(240, 320);
    w->show();
    // Lets the layout run at the 240x320 size before positions and sizes are measured.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->checkBox()->isChecked());
    auto *heading = w->findChild<QLabel *>("heading");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Airsync"));
    EXPECT_EQ(w->checkBox()->text(), QStringLiteral("Sync folder"));
    // The box sits under the heading and spans the row.
    EXPECT_EQ(w->checkBox()->height(), 21);
    EXPECT_GT(w->checkBox()->width(), 200);
    // Both points are mapped to the screen widget, because positions relative to different parents
    // could not be compared.
    EXPECT_GT(w->checkBox()->mapTo(w, QPoint(0, 0)).y(), heading->mapTo(w, QPoint(0, heading->height())).y());

    QImage shot = w->grab().toImage();
    EXPECT_FALSE(saveScreenshot(shot, "airsync-folder-sync").isEmpty());
    // The check mark's box is drawn: dark pixels inside the box's left end.
    const QRect box(w->checkBox()->mapTo(w, QPoint(0, 0)), QSize(21, 21));
    int dark = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10);
}

TEST_F(ASSyncSetupTest, FolderListSynchronizesAndOpensTheSetting)
{
    // QFile::copy() does not create folders, so writing a file there first makes the library
    // folder exist.
    sandbox.writeFile("/usr/lib/.keep", QByteArray());
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(ASMANAGER_LIB), AS_MGR_IPC_Client::libraryPath()));
    // Opening a path that is already loaded gives the same library instance, so the functions
    // looked up here share their state with the copy the program uses.
    void *lib = dlopen(QFile::encodeName(AS_MGR_IPC_Client::libraryPath()).constData(), RTLD_NOW);
    ASSERT_TRUE(lib);
    auto calls = reinterpret_cast<QStringList (*)()>(dlsym(lib, "AS_StandIn_takeCalls"));
    auto report = reinterpret_cast<void (*)(int, int, int, int)>(dlsym(lib, "AS_StandIn_report"));
    // Throws away calls recorded so far, so that the checks below see only their own.
    calls();

    const u32 id = addAirSync();
    EMAIL_Folder *kept = addPersonal(id, "Projects", 1);
    EMAIL_Folder *notKept = addPersonal(id, "Archive", 0);
    EMAIL_Folder *sent = mgr()->getAccountByID(id)->getFolderByType(EMAIL_FOLDER_SENT);
    sent->setSyncable(false);
    // The in-memory info is set along with the folder's setting, before the list view is built.
    sent->getFolderInfo()->FolderSyncable = 0;
    QCopChannel brix("BRIXSYNC");

    struct Case {
        EMAIL_Folder *folder;
        bool enabled;
    } cases[] = {{mgr()->getAccountByID(id)->getFolderByType(EMAIL_FOLDER_INBOX), true},
                 {kept, true}, {notKept, false}, {sent, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder->getDisplayName().toStdString());
        auto *list = new EMAIL_POP3FolderView();
        list->setFolder(id, c.folder->getFolderID());
        MSGCTR_UI_ViewMngrFn_GoToView(list);
        auto *w = qobject_cast<EMAIL_FolderWidget *>(list->getMyWidget());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->middleKey()->text(), QStringLiteral("Synchronize"));
        EXPECT_EQ(w->middleKey()->isEnabled(), c.enabled);
        if (c.enabled) {
            w->middleKey()->click();
            // The comparison is with the whole filtered list, so a second request or another
            // folder's id fails too. For a folder with id 7 the only entry must be
            // "AS_IpcSyncFolder 7".
            EXPECT_EQ(calls().filter("AS_Ipc"), QStringList{QStringLiteral("AS_IpcSyncFolder %1").arg(c.folder->getFolderID())});
            // Ends the job before its view is removed and the next folder's synchronization is
            // started.
            report(6, 0, 1, 0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        MSGCTR_UI_ViewMngr::obj()->remove(list);
    }

    // A personal folder's "Folder setup" opens the sync setting, not the rename screen.
    auto *list = new EMAIL_POP3FolderView();
    list->setFolder(id, kept->getFolderID());
    MSGCTR_UI_ViewMngrFn_GoToView(list);
    auto *w = qobject_cast<EMAIL_FolderWidget *>(list->getMyWidget());
    QStringList entries;
    for (QAction *a : w->menu()->actions())
        if (!a->isSeparator())
            entries << a->text();
    EXPECT_TRUE(entries.contains("Folder setup"));
    EXPECT_FALSE(entries.contains("Delete folder"));
    // Emits the menu's signal with the entry's id directly, so no popup has to be opened.
    emit w->menu()->activated(5);
    auto *setup = qobject_cast<EMAIL_ASSyncSetupView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->folderId(), kept->getFolderID());
    EXPECT_EQ(setup->accountId(), id);

    // Clean-up goes from the outside in: the views leave the manager, their deferred deletes run,
    // the program's library handle closes, and the test's own reference is released last.
    while (MSGCTR_UI_ViewMngr::obj()->top())
        MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitUntil([] { return !DLCloseHandle::instance()->handle(); });
    dlclose(lib);
}

} // namespace
