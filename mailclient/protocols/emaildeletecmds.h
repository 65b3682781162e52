#pragma once
// Deleting lists of messages of one folder on the phone, with a progress dialog.
#include "emailcommand.h"

class EMAIL_DeleteMsgListCmd : public EMAIL_Command {
public:
    EMAIL_DeleteMsgListCmd(UINT32 accountId, UINT32 folderId, const QValueList<UINT32> &ids)
        : EMAIL_Command(accountId, folderId), m_ids(ids)
    {
    }
    void setNoCancel(bool on) { m_noCancel = on; }
    void setDeleteCompletely(bool on) { m_completely = on; }
    void updateNewMailNotice();

protected:
    void start() override;

private:
    bool m_noCancel = false;
    bool m_completely = false;
    QValueList<UINT32> m_ids;
};

class EMAIL_RemoveMsgListCmd : public EMAIL_Command {
public:
    EMAIL_RemoveMsgListCmd(UINT32 accountId, UINT32 folderId, const QValueList<UINT32> &ids)
        : EMAIL_Command(accountId, folderId), m_ids(ids)
    {
    }

protected:
    void start() override;

private:
    QValueList<UINT32> m_ids;
};

// The progress dialog both commands show: modal, fixed width, one step per message.
class UTIL_ProgressDialog;
UTIL_ProgressDialog *EMAIL_makeDeleteDialog(int count);
QString EMAIL_deletingText(int i, int n);
