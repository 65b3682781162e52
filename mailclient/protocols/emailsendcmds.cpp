/*
 * Runs one send on the shared SMTP job. start() opens the link, finds the account and hands the
 * job a single id; once the job is done, onJobDone() announces the end and has the command delete
 * itself.
 */
#include "emailsendcmds.h"

#include "emailaccountmanager.h"
#include "emailregistry.h"
#include "emailsmtptask.h"
#include "emailstrerror.h"

#include <QTimer>

namespace {
// Starts the SMTP job for one id; false when the account is unknown (the command then ends).
bool startSend(EMAIL_NetworkCmd *cmd, UINT32 accountId, UINT32 id, bool flag, int *word, bool *result)
{
    EMAIL_Account *account = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        // The command's own start() is still running, so the deletion waits for the event loop.
        cmd->deleteLater();
        return false;
    }
    EMAIL_SMTPTask *job = getSMTPTask();
    // Attached before sendMessage(), which already reports its connecting text before it returns.
    cmd->attachJob(job);
    EMAIL_STRUCT_OUTBOX_ITEM_T item;
    item.messageId = id;
    job->setAccount(account);
    bool r = job->sendMessage(word, item, flag);
    if (result)
        *result = r;
    if (r)
        QObject::disconnect(job, SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)), cmd,
                            SLOT(slotProgress(EMAIL_STRUCT_PROGRESS_DATA_T &)));
    return true;
}
} // namespace

EMAIL_SendMessageCmd::EMAIL_SendMessageCmd(UINT32 accountId, UINT32 messageId, bool sendFlag)
    : EMAIL_NetworkCmd(accountId, 0, false), m_messageId(messageId), m_sendFlag(sendFlag)
{
    // The class declares jobFinished() again; whoever connected to either declaration hears the
    // end, whichever part of the command announces it.
    connect(this, &EMAIL_Command::jobFinished, this, &EMAIL_SendMessageCmd::jobFinished);
}

void EMAIL_SendMessageCmd::start()
{
    if (!openLink())
        return;
    startSend(this, m_accountId, m_messageId, m_sendFlag, &m_word, &m_result);
}

void EMAIL_SendMessageCmd::onJobDone()
{
    // Emitting the base signal reaches both kinds of listener, since the constructor forwards it
    // to the signal declared again in this class.
    emit EMAIL_Command::jobFinished();
    QTimer::singleShot(0, this, SLOT(slotSuicide()));
}

void EMAIL_SendMessageCmd::stopJob() { getSMTPTask()->cancel(); }

EMAIL_SendReceiptCmd::~EMAIL_SendReceiptCmd() { EMAIL_SMTPTask::removeReceipt(); }

void EMAIL_SendReceiptCmd::start()
{
    if (!openLink())
        return;
    // ReceiptId makes the job read the receipt file instead of an Outbox message.
    startSend(this, m_accountId, EMAIL_SMTPTask::ReceiptId, true, &m_word, nullptr);
}

void EMAIL_SendReceiptCmd::onJobDone()
{
    emit jobReceiptFinished();
    QTimer::singleShot(0, this, SLOT(slotSuicide()));
}

void EMAIL_SendReceiptCmd::stopJob()
{
    // A cancelled client goes idle without emitting sendFail or disConnected, so the end is
    // announced here.
    getSMTPTask()->cancel();
    emit jobReceiptFinished();
}
