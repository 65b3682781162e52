#include "emaildeletecmds.h"

#include "emailaccountmanager.h"
#include "emailnoticonfig.h"
#include "emailstrerror.h"
#include "utilprogressdialog.h"

#include <QPushButton>

UTIL_ProgressDialog *EMAIL_makeDeleteDialog(int count)
{
    auto *d = new UTIL_ProgressDialog(nullptr, nullptr, true);
    d->setFixedWidth(d->width());
    d->setTotalSteps(count);
    d->show();
    return d;
}

QString EMAIL_deletingText(int i, int n)
{
    return EMAIL_StrError::text("FMT_RID_LABEL_MLINE_DELETING_MESSAGE_1_SLASH_2", "Deleting Message %1/%2").arg(i).arg(n);
}

void EMAIL_DeleteMsgListCmd::start()
{
    EMAIL_Account *account = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_accountId);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return;
    }
    EMAIL_Folder *trash = account->getFolderByType(EMAIL_FOLDER_TRASH);
    EMAIL_Folder *folder = account->getFolderByID(m_folderId);
    if (!folder || (!trash && !m_completely)) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        return;
    }
    m_dialog = EMAIL_makeDeleteDialog(m_ids.size());
    if (m_noCancel)
        for (QPushButton *b : m_dialog->findChildren<QPushButton *>())
            b->hide();
    const int n = m_ids.size();
    for (int i = 1; i <= n; ++i) {
        m_dialog->setLabelText(EMAIL_deletingText(i, n));
        int r = m_completely ? folder->deleteMessage(m_ids[i - 1], true) : folder->moveMessage(m_ids[i - 1], trash);
        if (r > 1) {
            updateNewMailNotice();
            m_dialog->setLabelText(EMAIL_StrError::getDBErrorString(r, 2));
            QObject::connect(m_dialog, SIGNAL(cancelled()), this, SLOT(slotProgressDialogCancelled()));
            return;
        }
        m_dialog->setProgress(i);
        if (!m_noCancel && m_dialog->wasCancelled()) {
            updateNewMailNotice();
            emit jobCanceled();
            deleteLater();
            return;
        }
    }
    updateNewMailNotice();
    emit jobFinished();
    deleteLater();
}

void EMAIL_DeleteMsgListCmd::updateNewMailNotice()
{
    EMAIL_Account *account = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_accountId);
    if (!account)
        return;
    u16 type = account->getReceiveServerType();
    if (type != EMAIL_SERVER_POP3 && type != EMAIL_SERVER_AIRSYNC)
        return;
    if (account->getUnseenCount() != 0)
        return;
    EMAIL_withdrawNewMailNotice(m_accountId, true);
}

void EMAIL_RemoveMsgListCmd::start()
{
    m_dialog = EMAIL_makeDeleteDialog(m_ids.size());
    const int n = m_ids.size();
    for (int i = 1; i <= n; ++i) {
        m_dialog->setLabelText(EMAIL_deletingText(i, n));
        EMAIL_Folder *folder = nullptr;
        int r = getFolder(folder);
        if (r != 0) {
            EMAIL_StrError::showDBErrorDialog(r, 2);
            break;
        }
        folder->deleteMessage(m_ids[i - 1], true);
        m_dialog->setProgress(i);
        if (m_dialog->wasCancelled()) {
            emit jobCanceled();
            deleteLater();
            return;
        }
    }
    emit jobFinished();
    deleteLater();
}
