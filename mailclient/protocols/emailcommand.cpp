#include "emailcommand.h"

#include "emailaccount.h"
#include "emailaccountmanager.h"
#include "emailappservices.h"
#include "emaildatalink.h"
#include "emailstrerror.h"
#include "res_icon_reader.h"
#include "utilprogressdialog.h"
#include "zmessagebox.h"

#include <QTimer>

EMAIL_Command::EMAIL_Command(UINT32 accountId, UINT32 folderId) : m_accountId(accountId), m_folderId(folderId) {}

EMAIL_Command::~EMAIL_Command() { delete m_dialog; }

int EMAIL_Command::getFolder(EMAIL_Folder *&folder)
{
    folder = nullptr;
    EMAIL_Account *account = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_accountId);
    if (!account)
        return 201;
    folder = account->getFolderByID(m_folderId);
    return folder ? 0 : 202;
}

void EMAIL_Command::slotProgressDialogCancelled()
{
    if (m_dialog)
        QObject::disconnect(m_dialog, SIGNAL(cancelled()), nullptr, nullptr);
    QTimer::singleShot(0, this, SLOT(slotCancelled()));
}

void EMAIL_Command::slotCancelled()
{
    emit jobCanceled();
    delete this;
}

// ---- EMAIL_NetworkCmd -------------------------------------------------------------------------

EMAIL_NetworkCmd::EMAIL_NetworkCmd(UINT32 accountId, UINT32 folderId, bool background)
    : EMAIL_Command(accountId, folderId), m_background(background)
{
}

static bool askUseOldProfile()
{
    QPixmap icon = RES_ICON_Reader::getIcon("Dialog_Question_Mark.gif");
    ZMessageBox box(nullptr, icon,
                    EMAIL_StrError::text("TXT_RID_CONTENT_ICON_NETWORK_CONNECTION_EXIST_USE_THE_OLD_NETWORK_"
                                         "CONNECTION_PROFILE",
                                         "Network connection Exist. Use the old Network connection profile?"),
                    EMAIL_StrError::text("TXT_RID_D2BUTTON_YES", "Yes"), EMAIL_StrError::text("TXT_RID_D2BUTTON_NO", "No"),
                    QString());
    return box.exec() == 0;
}

bool EMAIL_NetworkCmd::openLink()
{
    if (m_linkReady)
        return true;
    EMAIL_ConCtl *ctl = EMAIL_ConCtlManager::getConCtl();
    EMAIL_Account *account =
        m_unsaved ? nullptr : EMAIL_AccountManager::getAccountManager()->getAccountByID(m_accountId);
    if (!account && !m_unsaved) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return false;
    }
    // A mailbox not stored yet keeps the profile in the command.
    const auto keepProfile = [this, account](const QString &name) {
        if (account)
            account->setDefaultNetworkProfile(name);
        else
            m_profile = name;
    };
    QString profile = m_profile;
    if (account)
        account->getNetworkProfile(profile);
    if (ctl->getStatus()) {
        if (ctl->getProfileName() == profile) {
            m_linkReady = true;
            return true;
        }
        if (askUseOldProfile()) {
            keepProfile(ctl->getProfileName());
            m_linkReady = true;
            return true;
        }
        ctl->close();
        QObject::disconnect(ctl, SIGNAL(connected()), nullptr, nullptr);
        QObject::connect(ctl, SIGNAL(connected()), this, SLOT(slotDataCallConnected()));
        ctl->open(profile);
        return false;
    }
    QObject::disconnect(ctl, SIGNAL(connected()), nullptr, nullptr);
    QObject::connect(ctl, SIGNAL(connected()), this, SLOT(slotDataCallConnected()));
    QObject::connect(ctl, SIGNAL(openFailed(bool)), this, SLOT(slotLinkFailed(bool)), Qt::UniqueConnection);
    QObject::connect(ctl, SIGNAL(connectionBroken()), this, SLOT(slotConnectionBroken()), Qt::UniqueConnection);
    if (profile.isEmpty()) {
        if (getProfileNamebySelect(profile) != 0) {
            emit jobCanceled();
            deleteLater();
            return false;
        }
        keepProfile(profile);
    }
    if (m_background)
        ctl->openWithNoDialog(profile);
    else
        ctl->open(profile);
    return false;
}

bool EMAIL_NetworkCmd::isLinkUsable(UINT32 accountId)
{
    EMAIL_Account *account = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return false;
    }
    EMAIL_ConCtl *ctl = EMAIL_ConCtlManager::getConCtl();
    if (!ctl->getStatus())
        return false;
    QString profile;
    account->getNetworkProfile(profile);
    if (ctl->getProfileName() != profile && !askUseOldProfile())
        return false;
    return ctl->getStatus();
}

void EMAIL_NetworkCmd::attachJob(QObject *job)
{
    m_job = job;
    QObject::disconnect(job, SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)), nullptr, nullptr);
    QObject::connect(job, SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)), this,
                     SLOT(slotProgress(EMAIL_STRUCT_PROGRESS_DATA_T &)));
}

void EMAIL_NetworkCmd::slotDataCallConnected()
{
    m_linkReady = true;
    start();
}

void EMAIL_NetworkCmd::slotProgress(EMAIL_STRUCT_PROGRESS_DATA_T &data)
{
    ++m_progressDepth;
    if (!m_dialog) {
        m_dialog = new UTIL_ProgressDialog(nullptr, nullptr, true);
        m_dialog->setFixedWidth(m_dialog->width());
        QObject::connect(m_dialog, SIGNAL(cancelled()), this, SLOT(slotProgressDialogCancelled()));
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(true);
    }
    m_dialog->show();
    if (data.total == -1) {
        --m_progressDepth;
        m_dialog->reset();
        // The job has ended: the modal dialog goes before anyone hears of the end, or it would sit
        // over the next screen until this command is deleted and swallow its first key (a composer
        // opened and sent from jobFinished() would drop the Send). A command with a further phase
        // shows it again with that phase's first progress.
        m_dialog->hide();
        onJobDone();
        return;
    }
    if (!data.text.isEmpty())
        m_dialog->setLabelText(data.text);
    m_dialog->setTotalSteps(data.total);
    m_dialog->setProgress(data.current);
    if (m_dialog->wasCancelled()) {
        --m_progressDepth;
        slotProgressDialogCancelled();
        return;
    }
    --m_progressDepth;
}

void EMAIL_NetworkCmd::detachJob()
{
    if (m_job)
        QObject::disconnect(m_job, SIGNAL(progress(EMAIL_STRUCT_PROGRESS_DATA_T &)), this,
                            SLOT(slotProgress(EMAIL_STRUCT_PROGRESS_DATA_T &)));
    if (m_dialog)
        QObject::disconnect(m_dialog, SIGNAL(cancelled()), nullptr, nullptr);
}

void EMAIL_NetworkCmd::slotProgressDialogCancelled()
{
    detachJob();
    stopJob();
    if (m_progressDepth != 0)
        return;
    if (!continuesAfterCancel()) {
        QTimer::singleShot(0, this, SLOT(slotCancelled()));
        return;
    }
    delete m_dialog;
    m_dialog = nullptr;
    resumeAfterCancel();
}

void EMAIL_NetworkCmd::slotConnectionBroken()
{
    detachJob();
    if (m_background)
        EMAIL_AppServices::notifyReceiveResult(this, 2);
    else
        EMAIL_AppServices::receiveFinished(this);
    deleteLater();
}

void EMAIL_NetworkCmd::slotLinkFailed(bool silent)
{
    if (!silent)
        ZMessageBox::timerMessage(nullptr, QPixmap(),
                                  EMAIL_StrError::text("TXT_RID_LABEL_MLINE_NETWORK_ERROR", "Network Error."), 2, 1);
    emit jobCanceled();
    deleteLater();
}
