#include "emailfoldercmds.h"

#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailimapcmds.h"
#include "emailstrerror.h"

namespace {
EMAIL_Account *accountOf(UINT32 id) { return EMAIL_AccountManager::getAccountManager()->getAccountByID(id); }

int shownError(int code, bool &shown)
{
    EMAIL_StrError::showDBErrorDialog(code, 2);
    shown = true;
    return code;
}
} // namespace

void EMAIL_FolderCmdBase::start()
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        deleteLater();
        return;
    }
    if (account->getReceiveServerType() == EMAIL_SERVER_IMAP) {
        EMAIL_Command *cmd = makeIMAPCmd();
        connect(cmd, &EMAIL_Command::jobFinished, this, &EMAIL_FolderCmdBase::slotJobFinished);
        connect(cmd, &EMAIL_Command::jobCanceled, this, &EMAIL_FolderCmdBase::slotJobCanceled);
        cmd->exec();
        return;
    }
    bool shown = false;
    int r = localStep(account, shown);
    if (r != 0) {
        if (!shown)
            EMAIL_StrError::showDBErrorDialog(r, 2);
        deleteLater();
        return;
    }
    emit jobFinished();
    deleteLater();
}

void EMAIL_FolderCmdBase::slotJobFinished()
{
    // The server has the change; the local store follows as far as it can, and the screen moves on.
    if (EMAIL_Account *account = accountOf(m_accountId)) {
        bool shown = false;
        localStep(account, shown);
    }
    emit jobFinished();
    deleteLater();
}

void EMAIL_FolderCmdBase::slotJobCanceled()
{
    emit jobCanceled();
    deleteLater();
}

EMAIL_Command *EMAIL_AddFolderCmd::makeIMAPCmd() { return new EMAIL_AddIMAPFolderCmd(m_accountId, 0, m_name); }

int EMAIL_AddFolderCmd::localStep(EMAIL_Account *account, bool &shown)
{
    EMAIL_STRUCT_FOLDERINFO_S row{};
    row.AccountID = m_accountId;
    EMAIL_UnicodeUtility::toUnicode(row.FolderName, EMAIL_FOLDER_NAME_LEN, m_name);
    row.FolderType = EMAIL_FOLDER_PERSONAL;
    row.FolderViewType = 2;
    row.FolderSortType = 3;
    if (int r = account->insertFolderData(row))
        return shownError(r, shown);
    return account->addFolder(row);
}

EMAIL_Command *EMAIL_UpdateFolderCmd::makeIMAPCmd()
{
    return new EMAIL_UpdateIMAPFolderCmd(m_accountId, m_folderId, m_name);
}

int EMAIL_UpdateFolderCmd::localStep(EMAIL_Account *account, bool &shown)
{
    EMAIL_Folder *folder = account->getFolderByID(m_folderId);
    if (!folder)
        return shownError(EMAIL_DB_NO_FOLDER, shown);
    u16 name[EMAIL_FOLDER_NAME_LEN];
    EMAIL_UnicodeUtility::toUnicode(name, EMAIL_FOLDER_NAME_LEN, m_name);
    if (int r = EMAIL_DB_updateFolderName(m_folderId, name, true))
        return shownError(r, shown);
    std::copy(name, name + EMAIL_FOLDER_NAME_LEN, folder->getFolderInfo()->FolderName);
    return account->resortFolder(m_folderId);
}

EMAIL_Command *EMAIL_DeleteFolderCmd::makeIMAPCmd() { return new EMAIL_IMAPDelFolderCmd(m_accountId, m_folderId); }

int EMAIL_DeleteFolderCmd::localStep(EMAIL_Account *account, bool &shown)
{
    EMAIL_Folder *folder = account->getFolderByID(m_folderId);
    if (!folder)
        return EMAIL_DB_NO_FOLDER;
    if (int r = account->removeFolder(folder))
        return shownError(r, shown);
    return 0;
}
