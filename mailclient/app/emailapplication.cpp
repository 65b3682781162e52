#include "emailapplication.h"

#include "emailaccountmanager.h"
#include "emailappservices.h"
#include "emailfolderview.h"
#include "emailstrerror.h"
#include "msgctrview.h"
#include "uidriver.h"

#include <QDataStream>
#include <QFile>
#include <QTimer>

EMAIL_Application::EMAIL_Application(int &argc, char **argv) : ZApplication(argc, argv)
{
    connect(this, &ZApplication::appMessage, this, &EMAIL_Application::slotAppMessage);
    connect(this, &ZApplication::quickQuit, this, &EMAIL_Application::slotQuickQuit);
    EMAIL_AppServices::Handlers h;
    h.setReceiving = [] {};
    h.receiveFinished = [](QObject *) {};
    h.notifyReceiveResult = [](QObject *, unsigned) {};
    EMAIL_AppServices::install(h);
    UiDriver::install("mailclient");
}

EMAIL_Application::~EMAIL_Application() = default;

int EMAIL_Application::exec()
{
    m_running = true;
    return ZApplication::exec();
}

void EMAIL_Application::flushMsgs() {}

bool EMAIL_Application::isModalActive()
{
    if (m_running && activeModalWidget()) {
        MSGCTR_UI_ViewMngr::obj()->raiseAppWindows();
        return true;
    }
    return false;
}

void EMAIL_Application::slotQuickQuit()
{
    if (activeModalWidget())
        return;
    emit emailQuit();
    quit();
}

void EMAIL_Application::removeFileLater(const QString &path)
{
    m_delayedRemoval.append(path);
    QTimer::singleShot(120000, this, &EMAIL_Application::slotRemoveFile);
}

void EMAIL_Application::slotRemoveFile()
{
    if (m_delayedRemoval.isEmpty())
        return;
    const QString p = m_delayedRemoval.takeFirst();
    if (QFile::exists(p))
        QFile::remove(p);
}

void EMAIL_Application::slotAppMessage(const QCString &msg, const QByteArray &data)
{
    QDataStream in(data);
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (msg == "email_add_account(UINT32)") {
        quint32 id = 0;
        in >> id;
        if (m->addAccountByID(id) == 0)
            emit m->signalRefresh();
    } else if (msg == "email_delete_account(UINT32)") {
        quint32 id = 0;
        in >> id;
        if (m->removeAccountFromList(id))
            emit m->signalRefresh();
    } else if (msg == "email_update_account(UINT32, UINT32)") {
        quint32 oldId = 0, newId = 0;
        in >> oldId >> newId;
        m->removeAccountFromList(oldId);
        if (m->addAccountByID(newId) == 0)
            emit m->signalRefresh();
    } else if (msg == "email_refresh_folder()" || msg == "email_refresh_email()") {
        quint32 id = 0;
        in >> id;
        EMAIL_Account *a = m->getAccountByID(id);
        if (!a) {
            EMAIL_StrError::showDBErrorDialog(201, 2);
            return;
        }
        if (msg == "email_refresh_folder()" && a->reloadFolderList() != 0)
            return;
        if (a->loadFolders() == 0)
            a->emitRefresh();
    } else {
        bridgeMessageSlot(msg, data);
    }
}

void EMAIL_Application::bridgeMessageSlot(const QCString &msg, const QByteArray &data)
{
    if (msg == "receiveNewEmail(QString,int)") {
        if (isModalActive())
            return;
        QDataStream in(data);
        QString account;
        qint32 value = 0;
        in >> account >> value;
        m_requestedValue = value;
        bool ok = false;
        m_requestedAccount = account.toUInt(&ok, 10);
        if (!ok)
            m_startAction = ActionWelcome;
        else if (m_running)
            openInbox(m_requestedAccount, m_requestedValue, 0, false);
        else
            m_startAction = ActionInbox;
    }
}

int EMAIL_Application::openInbox(UINT32 account, int, int, bool useDefault)
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (int rc = m->createAccountList())
        return rc;
    if (useDefault) {
        u32 def = 0;
        if (m->getDefaultAccountID(def) != 0)
            return -1;
        account = def;
    }
    EMAIL_Account *a = m->getAccountByID(account);
    if (!a) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return -1;
    }
    if (int rc = a->loadFolders())
        return rc;
    EMAIL_Folder *inbox = a->getFolderByType(EMAIL_FOLDER_INBOX);
    if (!inbox) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return -1;
    }
    auto *view = new EMAIL_FolderView();
    if (!m_running)
        view->setQuitOnBack(true);
    view->setFolder(account, inbox->getFolderID());
    MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
    return 0;
}
