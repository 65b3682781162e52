#include "emailpop3cmds.h"

#include "emailaccountmanager.h"
#include "emailappservices.h"
#include "emailpop3task.h"
#include "emailregistry.h"
#include "emailstrerror.h"

#include <QTimer>

namespace {
EMAIL_Account *lookUp(UINT32 id)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(id);
    if (!a)
        EMAIL_StrError::showDBErrorDialog(201, 2);
    return a;
}
} // namespace

// ---- password check ---------------------------------------------------------------------------

void EMAIL_POPSyncPwdCmd::setAccountData(const QString &login, const QString &password, const QString &server,
                                         int port, int tls)
{
    m_login = login;
    m_password = password;
    m_server = server;
    m_port = port;
    m_tls = tls;
}

void EMAIL_POPSyncPwdCmd::start()
{
    if (!openLink())
        return;
    EMAIL_POP3Task *job = getPOP3Task();
    // attachJob takes every earlier listener off the job, so the relay is connected after it.
    attachJob(job);
    QObject::connect(job, SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)), this,
                     SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)));
    job->checkPassword(m_login, m_password, m_server, m_port, m_tls != 0);
}

void EMAIL_POPSyncPwdCmd::onJobDone()
{
    emit jobFinished();
    deleteLater();
}

void EMAIL_POPSyncPwdCmd::stopJob() { getPOP3Task()->cancel(); }

// ---- suspension -------------------------------------------------------------------------------

void EMAIL_POPChgAccountCmd::setAccountData(const QString &login, const QString &password, const QString &server,
                                            int port, int state, bool tls)
{
    m_login = login;
    m_password = password;
    m_server = server;
    m_port = port;
    m_state = state;
    m_tls = tls;
}

void EMAIL_POPChgAccountCmd::start()
{
    if (!openLink())
        return;
    EMAIL_Account *account = lookUp(m_accountId);
    if (!account)
        return;
    EMAIL_POP3Task *job = getPOP3Task();
    job->setAccount(account);
    attachJob(job);
    job->changeAccountState(m_login, m_password, m_server, m_port, m_state, m_tls);
}

void EMAIL_POPChgAccountCmd::onJobDone()
{
    emit jobFinished();
    deleteLater();
}

void EMAIL_POPChgAccountCmd::stopJob() { getPOP3Task()->cancel(); }

// ---- part download ----------------------------------------------------------------------------

void EMAIL_POPRcvAttCmd::start()
{
    if (!openLink())
        return;
    EMAIL_Account *account = lookUp(m_accountId);
    if (!account)
        return;
    EMAIL_AppServices::setReceiving();
    EMAIL_POP3Task *job = getPOP3Task();
    job->setAccount(account);
    attachJob(job);
    job->fetchParts(m_parts);
}

void EMAIL_POPRcvAttCmd::onJobDone()
{
    emit jobFinished();
    EMAIL_AppServices::receiveFinished(this);
    deleteLater();
}

void EMAIL_POPRcvAttCmd::stopJob()
{
    getPOP3Task()->cancel();
    EMAIL_AppServices::receiveFinished(this);
}

// ---- receive ----------------------------------------------------------------------------------

void EMAIL_POPRcvMsgCmd::start()
{
    if (!openLink())
        return;
    EMAIL_Account *account = lookUp(m_accountId);
    if (!account)
        return;
    EMAIL_POP3Task *job = getPOP3Task();
    job->setAccount(account);
    if (m_hidden) {
        m_job = job;
        QObject::disconnect(job, SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)), nullptr, nullptr);
        QObject::connect(job, SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)), this,
                         SLOT(slotHideProgress(EMAIL_STRUCT_PROGRESS_DATA_T &)));
    } else {
        EMAIL_AppServices::setReceiving();
        attachJob(job);
    }
    job->receive(EMAIL_AccountManager::getAccountManager()->isAutoRetrieveAttach(m_accountId));
}

void EMAIL_POPRcvMsgCmd::onJobDone()
{
    // A run that left messages on the server unreceived is not a silent success.
    UINT32 skipped = getPOP3Task()->skippedCount();
    if (skipped != 0 && !m_background)
        EMAIL_StrError::showWarningDialog(getPOP3Task()->skippedText());
    emit jobFinished();
    EMAIL_AppServices::receiveFinished(this);
    deleteLater();
}

void EMAIL_POPRcvMsgCmd::stopJob()
{
    getPOP3Task()->cancel();
    EMAIL_AppServices::receiveFinished(this);
}

void EMAIL_POPRcvMsgCmd::endHidden()
{
    if (m_job)
        QObject::disconnect(m_job, SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)), this,
                            SLOT(slotHideProgress(EMAIL_STRUCT_PROGRESS_DATA_T &)));
    EMAIL_AppServices::notifyReceiveResult(this, m_flags);
    deleteLater();
}

void EMAIL_POPRcvMsgCmd::slotHideProgress(EMAIL_STRUCT_PROGRESS_DATA_T &data)
{
    if (data.total == -1) {
        endHidden();
        return;
    }
    switch (data.code) {
    case 2: m_flags |= FlagUserName; break;
    case 5: m_flags = FlagPassword; break;
    case 18: m_flags |= FlagMissingCommand; break;
    case 31:
    case 32: m_flags |= FlagNetwork; break;
    case 34: m_flags |= FlagStored; return;
    case EMAIL_POP3Task::CodeSkipped: m_flags |= FlagMissingCommand; return; // reported at the end
    default: return;
    }
    endHidden();
}

void EMAIL_POPRcvMsgCmd::showProgress()
{
    m_hidden = false;
    attachJob(getPOP3Task());
    QObject::connect(this, SIGNAL(jobFinished()), this, SLOT(slotHideRcvEnd()));
}

void EMAIL_POPRcvMsgCmd::slotHideRcvEnd()
{
    m_flags |= FlagStored;
    EMAIL_AppServices::notifyReceiveResult(this, m_flags);
}
