// The Inbox's message list with 10,000 messages, offscreen at the phone's 240x320: the time from
// opening the folder list view to its first page filled and painted, and the time of each Page
// Down from there to the next page filled and painted. MAILVIEWS_BENCH_MESSAGES sets the count.
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailfolder.h"
#include "emailfolderview.h"
#include "kelvodb.h"
#include "msgctrview.h"
#include "sandbox.h"
#include "utillistboxclipper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

int messageCount()
{
    return qEnvironmentVariableIsSet("MAILVIEWS_BENCH_MESSAGES") ? qEnvironmentVariableIntValue("MAILVIEWS_BENCH_MESSAGES") : 10000;
}

double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[qBound(0, int(p * (v.size() - 1) + 0.5), v.size() - 1)];
}

// The rows in view hold their messages.
bool pageFilled(UTIL_ListBoxClipper *list)
{
    int first = list->indexAt(QPoint(1, 1)).row();
    int last = list->indexAt(QPoint(1, list->viewport()->height() - 2)).row();
    if (first < 0)
        return false;
    if (last < 0)
        last = list->rowCount() - 1;
    for (int r = first; r <= last; ++r)
        if (!list->isRowFilled(r))
            return false;
    return true;
}

void waitFilled(UTIL_ListBoxClipper *list)
{
    while (!pageFilled(list))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestSandbox sandbox;
    DB_Open(nullptr, DB_FLAG_MT);
    EMAIL_DirUtility::checkPath();
    EMAIL_DB_createTables();
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    EMAIL_ACCOUNT_initAccountInfo(a);
    EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Bench");
    a.head.ReceiveServerType = EMAIL_SERVER_POP3;
    auto *mgr = EMAIL_AccountManager::getAccountManager();
    mgr->addAccountRecord(a);
    mgr->addAccount(a);
    u32 inbox = 0;
    EMAIL_DB_getFoderIDByType(a.head.id, EMAIL_FOLDER_INBOX, inbox);

    // Rows as a receive stores them: sender, subject, date, size, some read, some with attachments.
    {
        std::mt19937 rng(7);
        DB_BeginTransaction(0);
        QString folder;
        EMAIL_DB_findMsgSaveFolder(a.head.id, folder, true);
        const QByteArray path = QFile::encodeName(folder);
        for (int i = 0; i < messageCount(); ++i) {
            EMAIL_STRUCT_MESSAGE_S m;
            std::memset(&m, 0, sizeof m);
            m.FolderID = inbox;
            m.Date = 1600000000 + rng() % 100000000;
            m.Size = 1000 + rng() % 100000;
            m.Priority = 3;
            m.Status = (i % 3 ? EMAIL_STATUS_READ : 0) | (i % 7 ? 0 : EMAIL_STATUS_ATTACHMENT);
            m.Path = path.constData();
            EMAIL_UnicodeUtility::toUnicode(m.From, EMAIL_MSG_TEXT_LEN, QString("Sender %1 <s%1@example.org>").arg(rng() % 5000));
            EMAIL_UnicodeUtility::toUnicode(m.To, EMAIL_MSG_TEXT_LEN, "me@example.org");
            EMAIL_UnicodeUtility::toUnicode(m.Subject, EMAIL_MSG_TEXT_LEN, QString("Report on item %1 of the plan").arg(rng() % 100000));
            EMAIL_DB_insertMailData(folder, QString(), m, false);
        }
        DB_CommitTransaction();
    }
    mgr->getAccountByID(a.head.id)->getFolderByType(EMAIL_FOLDER_INBOX)->refreshMessageList();

    // First page: the view opened on the view stack, shown at the phone's size, its rows in view
    // filled and the window painted.
    QElapsedTimer t;
    t.start();
    EMAIL_FolderView *view = EMAIL_newFolderView(a.head.id);
    view->setFolder(a.head.id, inbox);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *w = qobject_cast<EMAIL_FolderWidget *>(view->getMyWidget());
    QWidget *top = w->window();
    top->resize(240, 320);
    top->show();
    UTIL_ListBoxClipper *list = w->list();
    waitFilled(list);
    top->repaint();
    const double firstPage = double(t.nsecsElapsed()) / 1e6;
    std::printf("%d messages in the Inbox (%d rows listed)\n", messageCount(), list->rowCount());
    std::printf("first page: %.2f ms\n", firstPage);

    // Page Down from the top to the end (at most 2000 pages).
    list->setFocus();
    QList<double> pages;
    int lastTop = -1;
    for (int p = 0; p < 2000; ++p) {
        const int before = list->currentRow();
        t.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
        QApplication::sendEvent(list, &release);
        waitFilled(list);
        top->repaint();
        pages << double(t.nsecsElapsed()) / 1e6;
        lastTop = list->indexAt(QPoint(1, 1)).row();
        if (list->currentRow() == before)
            break;
    }
    std::printf("page down: %d pages, median %.3f ms, 90th percentile %.3f ms, max %.3f ms (last page starts at row %d)\n",
                int(pages.size()), percentile(pages, 0.5), percentile(pages, 0.9), percentile(pages, 1.0), lastTop);

    MSGCTR_UI_ViewMngr::obj()->remove(view);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EMAIL_AccountManager::deleteAccountManager();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DB_Close();
    return 0;
}
