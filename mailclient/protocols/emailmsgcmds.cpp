/*
 * Runs one user action on one message (save, delete, move or open) as a self-deleting command
 * object. start() looks up the account and picks a route by server type: POP3 and AirSync work on
 * the local store, while IMAP with a usable link hands over to a separate network command whose
 * signals come back through the slots here. IMAP without a link is limited to what can be done
 * locally. Every object must be created on the heap and left alone after start(), since each route
 * ends in deleteLater(). Store calls return 0 for success; 201 stands for a missing account and
 * 202 for a missing folder.
 */
#include "emailmsgcmds.h"

#include "emailascmds.h"

#include "dbstore.h"
#include "emailaccountmanager.h"
#include "emailcommand.h"
#include "emailfilelock.h"
#include "emailhelpers.h"
#include "emailimapcmds.h"
#include "emailmimemsg.h"
#include "emailnoticonfig.h"
#include "emailstrerror.h"
#include "emailviewservices.h"
#include "phonepath.h"
#include "res_icon_reader.h"
#include "zmessagebox.h"

#include <QFile>
#include <QTimer>

#include <cerrno>

namespace {
EMAIL_Account *accountOf(UINT32 id) { return EMAIL_AccountManager::getAccountManager()->getAccountByID(id); }
QString tx(const char *id, const char *en) { return EMAIL_StrError::text(id, en); }

void noConnection()
{
    EMAIL_StrError::showWarningDialog(tx("TXT_RID_LABEL_MLINE_NO_CONNECTION_TO_THE_INTERNET_IS_CURRENTLY_AVAILABLE",
                                         "No connection to the internet is currently available."));
}

bool askDelete()
{
    ZMessageBox box(nullptr, RES_ICON_Reader::getIcon("Dialog_Question_Mark.gif"),
                    tx("TXT_RID_CONTENT_ICON_DELETE_THIS_MESSAGE", "Delete this message?"),
                    tx("TXT_RID_D2BUTTON_OK", "OK"), tx("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
    // Result 0 counts as the first button, OK; any other result leaves the message alone.
    return box.exec() == 0;
}

// The notice covers the whole account, so it stays until the last unseen message is gone. withFile
// is passed on and decides whether the notice file goes too.
void withdrawIfNothingUnseen(EMAIL_Account *account, bool withFile)
{
    if (account->getUnseenCount() == 0)
        EMAIL_withdrawNewMailNotice(account->getAccountID(), withFile);
}

// Runs cmd's slotTimeOut() from the event loop, after start() has returned to its caller. The
// timer is a child of cmd and dies with it. The slot is looked up by name at run time, so a class
// passed here must declare slotTimeOut() as a slot, or nothing happens.
void later(QObject *cmd)
{
    auto *t = new QTimer(cmd);
    t->setSingleShot(true);
    QObject::connect(t, SIGNAL(timeout()), cmd, SLOT(slotTimeOut()));
    t->start(0);
}
} // namespace

bool EMAIL_linkUsable(UINT32 accountId, UINT32 folderId)
{
    // The probe lives on the stack just long enough to put the question; it is never executed as a
    // command.
    class Probe : public EMAIL_NetworkCmd {
    public:
        using EMAIL_NetworkCmd::EMAIL_NetworkCmd;
    } probe(accountId, folderId, false);
    return probe.isLinkUsable(accountId);
}

// ---- save -------------------------------------------------------------------------------------

int EMAIL_SaveMsgCmd::storeSave(bool imap)
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account)
        return 201;
    EMAIL_Folder *drafts = account->getDraftsFolder();
    // Mode 0 adds the file to the drafts folder as a new message, mode 1 replaces the content of
    // an existing one, and any other mode succeeds without touching the store. The message and
    // folder ids change only after success, so the signals sent after a failure still carry the
    // old ones.
    if (m_mode == 0) {
        if (!drafts)
            return 202;
        u32 id = 0;
        int r = drafts->addMessageFromFile(m_file, id, u32(m_messageClass));
        if (r == 0) {
            m_messageId = id;
            m_folderId = drafts->getFolderID();
        }
        return r;
    }
    if (m_mode != 1)
        return 0;
    EMAIL_Folder *folder = account->getFolderByID(m_folderId);
    if (!folder)
        return 202;
    int r = folder->replaceMessageFromFile(m_messageId, m_file);
    // For IMAP the replaced message stays in its own folder. For the other account types it must
    // end up in drafts, so a missing drafts folder matters only from here on.
    if (r != 0 || imap)
        return r;
    if (!drafts)
        return 202;
    if (drafts != folder) {
        r = folder->moveMessage(m_messageId, drafts);
        if (r == 0)
            m_folderId = drafts->getFolderID();
    }
    return r;
}

void EMAIL_SaveMsgCmd::start()
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        deleteLater();
        return;
    }
    // Without IMAP there is no server copy to update, so the save is complete once the store has
    // answered.
    if (account->getReceiveServerType() != EMAIL_SERVER_IMAP) {
        int r = storeSave(false);
        if (r != 0)
            EMAIL_StrError::showDBErrorDialog(r, 2);
        endSaved();
        return;
    }
    EMAIL_Folder *folder = account->getFolderByID(m_folderId);
    // An unknown folder counts as not local-only, so an edit then takes the server route or ends
    // in the connection warning.
    const bool localOnly = folder && (folder->getMessageStatus(m_messageId) & EMAIL_STATUS_LOCAL_ONLY);
    if (EMAIL_linkUsable(m_accountId, m_folderId)) {
        // An edited message that exists only on the phone is replaced in the store even with a
        // link; other saves go to the server command. That command is started by the timer, and
        // this object must stay alive until one of its slots is called.
        if (m_mode == 1 && localOnly) {
            int r = storeSave(true);
            if (r != 0)
                EMAIL_StrError::showDBErrorDialog(r, 2);
            emit jobFinished(m_messageId, m_folderId);
            deleteLater();
            return;
        }
        later(this);
        return;
    }
    // Offline, a new message or one that was never on the server can still be stored. Changing a
    // message the server knows would need the link, so that case ends with the warning and no
    // signal.
    if (m_mode == 0 || localOnly) {
        int r = storeSave(true);
        if (r != 0)
            EMAIL_StrError::showDBErrorDialog(r, 2);
        emit jobFinished(m_messageId, m_folderId);
        deleteLater();
        return;
    }
    noConnection();
    deleteLater();
}

// Sends both forms of jobFinished, for receivers that need the ids and those that don't.
// deleteLater() waits for the event loop, so the object is still valid while the connected slots
// run.
void EMAIL_SaveMsgCmd::endSaved()
{
    emit jobFinished(m_messageId, m_folderId);
    emit jobFinished();
    deleteLater();
}

void EMAIL_SaveMsgCmd::slotTimeOut()
{
    // The mode goes along because the server command, not storeSave(), does the saving on this
    // route.
    auto *cmd = new EMAIL_SaveIMAPMessageCmd(m_accountId, m_folderId, m_messageId, m_file, m_mode);
    QObject::connect(cmd, SIGNAL(jobFinished(UINT32)), this, SLOT(slotJobFinished(UINT32)));
    QObject::connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotJobCanceled()));
    cmd->exec();
}

void EMAIL_SaveMsgCmd::slotJobFinished(UINT32 messageId)
{
    // Takes over the id reported by the server command before endSaved() sends it on; the folder
    // id stays as it was.
    m_messageId = messageId;
    endSaved();
}

void EMAIL_SaveMsgCmd::slotJobCanceled()
{
    emit jobCanceled();
    deleteLater();
}

// ---- delete -----------------------------------------------------------------------------------

void EMAIL_DeleteMsgCmd::start()
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        deleteLater();
        return;
    }
    EMAIL_Folder *folder = account->getFolderByID(m_folderId);
    if (!folder) {
        EMAIL_StrError::showDBErrorDialog(202, 2);
        deleteLater();
        return;
    }
    // For IMAP the outbox is handled first and without looking at the link: its messages are
    // deleted from the store for good once the user agrees. Other folders use the server command
    // if there is a link.
    if (account->getReceiveServerType() == EMAIL_SERVER_IMAP) {
        if (folder->getFolderType() == EMAIL_FOLDER_OUTBOX) {
            if (askDelete()) {
                int r = folder->deleteMessage(m_messageId, true);
                if (r != 0)
                    EMAIL_StrError::showDBErrorDialog(r, 2);
                emit jobFinished();
            }
            deleteLater();
            return;
        }
        if (EMAIL_linkUsable(m_accountId, m_folderId)) {
            later(this);
            return;
        }
        u32 status = folder->getMessageStatus(m_messageId);
        auto *imap = dynamic_cast<EMAIL_IMAPFolder *>(folder);
        // Offline only a local-only message can be deleted, and only by a mark that toggles: a
        // message already marked deleted is unmarked, so deleting it twice brings it back. m_mark
        // plays no part here; it is only handed to the server command.
        if ((status & EMAIL_STATUS_LOCAL_ONLY) && imap) {
            int r = (status & EMAIL_STATUS_DELETED) ? imap->unmarkLocalMessageDeleted(m_messageId)
                                                     : imap->markLocalMessageDeleted(m_messageId);
            if (r != 0)
                EMAIL_StrError::showDBErrorDialog(r, 2);
            emit jobFinished();
        } else {
            noConnection();
        }
        deleteLater();
        return;
    }
    // For the other account types, deleting outside the trash just moves the message there without
    // a question. Deleting inside the trash is final, so it asks first, and a refusal ends the
    // command without a signal.
    const bool inTrash = folder->getFolderType() == EMAIL_FOLDER_TRASH;
    if (inTrash && !askDelete()) {
        deleteLater();
        return;
    }
    int r;
    if (inTrash) {
        r = folder->deleteMessage(m_messageId, true);
    } else {
        EMAIL_Folder *trash = account->getFolderByType(EMAIL_FOLDER_TRASH);
        // An account without a trash folder gives 202 and the message stays where it is.
        r = trash ? folder->moveMessage(m_messageId, trash) : 202;
    }
    // After result 1 the entry is also taken out of the folder's list, and the error is still
    // shown below.
    if (r == 1)
        folder->removeMessageFromList(m_messageId);
    if (r != 0)
        EMAIL_StrError::showDBErrorDialog(r, 2);
    // The removed message may have been the last unseen one, so the account's notice is checked
    // before the views are told.
    withdrawIfNothingUnseen(account, true);
    emit jobFinished();
    deleteLater();
}

void EMAIL_DeleteMsgCmd::slotTimeOut()
{
    auto *cmd = new EMAIL_DeleteIMAPMessageCmd(m_accountId, m_folderId, m_messageId, m_mark);
    QObject::connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotJobFinished()));
    QObject::connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotJobCanceled()));
    cmd->exec();
}

void EMAIL_DeleteMsgCmd::slotJobFinished()
{
    emit jobFinished();
    deleteLater();
}

void EMAIL_DeleteMsgCmd::slotJobCanceled()
{
    emit jobCanceled();
    deleteLater();
}

// ---- move -------------------------------------------------------------------------------------

void EMAIL_MoveMsgCmd::start()
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        deleteLater();
        return;
    }
    const u16 type = account->getReceiveServerType();
    // Checked before the folder list appears, so the user isn't asked to choose a target for a
    // move that can't be made.
    if (type == EMAIL_SERVER_IMAP && !EMAIL_linkUsable(m_accountId, m_folderId)) {
        noConnection();
        deleteLater();
        return;
    }
    // The dialog writes the chosen folder into m_targetId. Any result but 1 means no choice was
    // made, and the command ends with no signal.
    if (EMAIL_ViewServices::folderList(m_accountId, m_folderId, m_messageId, m_targetId) != 1) {
        deleteLater();
        return;
    }
    if (type == EMAIL_SERVER_IMAP) {
        later(this);
        return;
    }
    // An AirSync target is tested before anything is moved. If the folder is locked, the user is
    // told so and the message stays in its source folder.
    if (type == EMAIL_SERVER_AIRSYNC) {
        EMAIL_FileLock lock(false);
        if (lock.isFolderLocked(EMAIL_PROC_AIRSYNC, m_targetId)) {
            ZMessageBox box(nullptr, RES_ICON_Reader::getIcon("Dialog_Exclamatory_Mark.gif"),
                            tx("TXT_RID_CONTENT_ICON_CAN_NOT_MOVE_TO_SELECTED_FOLDER", "Can not move to selected folder."),
                            tx("TXT_RID_D1BUTTON_OK", "OK"));
            box.exec();
            deleteLater();
            return;
        }
    }
    EMAIL_Folder *source = account->getFolderByID(m_folderId);
    EMAIL_Folder *target = account->getFolderByID(m_targetId);
    // Both folders must exist; if either is missing the result is 202 and no move is tried.
    int r = (source && target) ? source->moveMessage(m_messageId, target) : 202;
    // The notice is looked at only after a successful move. For AirSync accounts withFile is
    // false, so the notice file is left in place.
    if (r != 0)
        EMAIL_StrError::showDBErrorDialog(r, 2);
    else
        withdrawIfNothingUnseen(account, type != EMAIL_SERVER_AIRSYNC);
    emit jobFinished();
    deleteLater();
}

void EMAIL_MoveMsgCmd::slotTimeOut()
{
    auto *cmd = new EMAIL_MoveIMAPMessageCmd(m_accountId, m_folderId, m_messageId, m_targetId);
    QObject::connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotJobFinished()));
    QObject::connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotJobCanceled()));
    cmd->exec();
}

void EMAIL_MoveMsgCmd::slotJobFinished()
{
    emit jobFinished();
    deleteLater();
}

void EMAIL_MoveMsgCmd::slotJobCanceled()
{
    emit jobCanceled();
    deleteLater();
}

// ---- open -------------------------------------------------------------------------------------

EMAIL_Folder *EMAIL_OpenMsgCmd::folder(int &error)
{
    // Looks up the account and folder anew on each call, so no folder pointer is kept while a
    // fetch or server command runs. The error is written on every path: 201, 202 or 0.
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account) {
        error = 201;
        return nullptr;
    }
    EMAIL_Folder *f = account->getFolderByID(m_folderId);
    error = f ? 0 : 202;
    return f;
}

void EMAIL_OpenMsgCmd::refreshWidget()
{
    if (m_refresh)
        EMAIL_ViewServices::refreshFolderWidget(m_folderWidget);
}

// May run twice for one AirSync message: first to ask for the whole body, then again after the
// fetch to open what is stored. It therefore reads account, folder and status from scratch each
// time.
void EMAIL_OpenMsgCmd::start()
{
    EMAIL_Account *account = accountOf(m_accountId);
    int err = 0;
    EMAIL_Folder *f = folder(err);
    if (!account || !f) {
        EMAIL_StrError::showDBErrorDialog(account ? err : 201, 2);
        emit jobCanceled();
        deleteLater();
        return;
    }
    if (account->getReceiveServerType() == EMAIL_SERVER_IMAP) {
        // Outbox messages open from the store even when there is a link.
        if (f->getFolderType() != EMAIL_FOLDER_OUTBOX && EMAIL_linkUsable(m_accountId, m_folderId)) {
            auto *cmd = new EMAIL_IMAPOpenMsgCmd(m_accountId, m_folderId, m_messageId);
            // displayMessage and the ending signals are separate: the first shows the message,
            // while jobFinished or jobCanceled later ends this object. That is why this branch
            // returns without deleteLater().
            QObject::connect(cmd, SIGNAL(displayMessage(UINT32)), this, SLOT(slotDisplayMessage(UINT32)));
            QObject::connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotJobFinished()));
            QObject::connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotJobCancelled()));
            cmd->exec();
            return;
        }
        int r = openOffline();
        if (r != 0)
            emit jobCanceled();
        else
            emit jobFinished();
        deleteLater();
        return;
    }
    // m_bodyAsked lets this branch run once. Without it, a message still marked header-only after
    // the fetch would be asked for again each time start() is called.
    if (account->getReceiveServerType() == EMAIL_SERVER_AIRSYNC && !m_bodyAsked &&
        (f->getMessageStatus(m_messageId) & EMAIL_STATUS_HEADER_ONLY)) {
        // The sync manager brought the message cut: ask it for the whole of it first. Whatever
        // the fetch's end, the message then opens as it is stored.
        m_bodyAsked = true;
        auto *fetch = new EMAIL_AS_FetchBodyCmd(m_folderId, m_messageId);
        // Passing this as the context drops the connection if the command is destroyed first. The
        // list is refreshed before start() reads the status again; a cancelled fetch goes straight
        // to start().
        connect(fetch, &EMAIL_ASCmd::jobFinished, this, [this] {
            int e = 0;
            if (EMAIL_Folder *now = folder(e))
                now->refreshMessageList();
            start();
        });
        connect(fetch, &EMAIL_ASCmd::jobCanceled, this, &EMAIL_OpenMsgCmd::start);
        fetch->start();
        return;
    }
    u32 status = f->getMessageStatus(m_messageId);
    int r = 0;
    if (!(status & EMAIL_STATUS_READ))
        r = f->setMessageStatus(m_messageId, status | EMAIL_STATUS_READ);
    // Comes after the read flag is set, since this message may have been the account's last unseen
    // one.
    withdrawIfNothingUnseen(account, true);
    // Result 11, memory full, only means the read flag wasn't saved, so the user is warned and the
    // message still opens. Any other error cancels, and result 1 also removes the message from the
    // list.
    if (r == 0 || r == 11) {
        if (r == 11)
            EMAIL_StrError::showWarningDialog(tx("TXT_RID_LABEL_MLINE_MEMORY_IS_FULL", "Memory is full"));
        if (openAfterFetch() != 0)
            emit jobCanceled();
        else
            emit jobFinished();
    } else {
        EMAIL_StrError::showDBErrorDialog(r, 2);
        if (r == 1) {
            f->removeMessageFromList(m_messageId);
            refreshWidget();
        }
        emit jobCanceled();
    }
    deleteLater();
}

int EMAIL_OpenMsgCmd::openOffline()
{
    int err = 0;
    EMAIL_Folder *f = folder(err);
    if (!f)
        return err;
    u32 status = f->getMessageStatus(m_messageId);
    // Either flag means there is a stored message to show. Without both, a placeholder explains
    // why: header-only gives the size limit text, anything else the missing connection.
    if (status & (EMAIL_STATUS_LOCAL_ONLY | EMAIL_STATUS_FETCHED)) {
        if (!(status & EMAIL_STATUS_READ)) {
            auto *imap = dynamic_cast<EMAIL_IMAPFolder *>(f);
            // A folder that isn't an EMAIL_IMAPFolder skips the seen mark and counts as success.
            int r = imap ? imap->markListedMessageSeen(m_messageId) : 0;
            if (r == 11)
                EMAIL_StrError::showWarningDialog(tx("TXT_RID_LABEL_MLINE_MEMORY_IS_FULL", "Memory is full"));
            else if (r != 0)
                return r;
        }
        // The status is read again because marking the message seen may have changed it.
        return openStored(f->getMessageStatus(m_messageId));
    }
    return openPlaceholder(!(status & EMAIL_STATUS_HEADER_ONLY)
                               ? tx("TXT_RID_LABEL_MLINE_THE_MESSAGE_INFORMATION_CANT_BE_READ_BECAUSE_OF_NO_CONNECTION",
                                    "The message information can't be read, because of no connection")
                               : tx("TXT_RID_LABEL_MLINE_THE_MESSAGE_SIZE_IS_GREATER_THAT_THE_LIMIT",
                                    "The message size is greater that the limit."));
}

int EMAIL_OpenMsgCmd::openAfterFetch()
{
    int err = 0;
    EMAIL_Folder *f = folder(err);
    if (!f)
        return err;
    // Stored content wins over the header-only flag, so the placeholder appears only when there is
    // nothing fuller. With none of the three flags set nothing is shown and the result is 0.
    u32 status = f->getMessageStatus(m_messageId);
    if (status & (EMAIL_STATUS_FETCHED | EMAIL_STATUS_LOCAL_ONLY))
        return openStored(status);
    if (status & EMAIL_STATUS_HEADER_ONLY)
        return openPlaceholder(
            tx("TXT_RID_LABEL_MLINE_THE_MESSAGE_SIZE_IS_GREATER_THAT_THE_LIMIT", "The message size is greater that the limit."));
    return 0;
}

int EMAIL_OpenMsgCmd::openStored(UINT32 status)
{
    int err = 0;
    EMAIL_Folder *f = folder(err);
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(err, 2);
        return err;
    }
    QString dir;
    int r = f->getMessagePath(m_messageId, dir);
    if (r != 0) {
        EMAIL_StrError::showDBErrorDialog(r, 2);
        f->removeMessageFromList(m_messageId);
        refreshWidget();
        return r;
    }
    // The file is named after the message id, so message 42 is read from "42.eml" in its
    // directory.
    const QString path = dir + "/" + QString::number(m_messageId) + ".eml";
    auto *mime = new EMAIL_MIME();
    if (mime->parse(path) != 0) {
        // errno must be saved first, because the delete and the dialog calls may overwrite it.
        int e = errno;
        delete mime;
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
        // A message on the memory card is kept: the card may only be missing for now.
        if (!path.startsWith(Plat_fixedPath("/mmc/mmca1/vpe_email"))) {
            // With its file unreadable, the database record goes first and the list entry only
            // after that worked, so the list doesn't lose a message the database still holds. The
            // result is 7 either way, which makes the caller cancel.
            r = f->deleteMessageRecord(m_messageId, true);
            if (r != 0) {
                EMAIL_StrError::showDBErrorDialog(r, 2);
                return r;
            }
            f->removeMessageFromList(m_messageId);
            refreshWidget();
        }
        return 7;
    }
    u32 index = 0;
    // The condition is evaluated first, so index is already filled when it is read; a message not
    // in the list falls back to position 0.
    EMAIL_ViewServices::setCurrentMessage(m_view, f->getMessageIndex(m_messageId, index) ? int(index) : 0);
    if (status & EMAIL_STATUS_DRAFT) {
        int messageClass = 0;
        EMAIL_DB_getMessageClass(m_messageId, messageClass);
        // The meeting composer gets no parsed message, so mime must be freed here. In the other
        // two cases the pointer is handed to showMessage() and must not be deleted afterwards.
        if (messageClass == 3) {
            delete mime;
            EMAIL_ViewServices::showMessage(EMAIL_ViewServices::MeetingRequestComposer, m_view, m_folderWidget,
                                            m_accountId, m_folderId, m_messageId, nullptr, true);
        } else {
            EMAIL_ViewServices::showMessage(EMAIL_ViewServices::Composer, m_view, m_folderWidget, m_accountId,
                                            m_folderId, m_messageId, mime, true);
        }
    } else {
        EMAIL_ViewServices::showMessage(EMAIL_ViewServices::Reader, m_view, m_folderWidget, m_accountId, m_folderId,
                                        m_messageId, mime, false);
    }
    return 0;
}

int EMAIL_OpenMsgCmd::openPlaceholder(const QString &text)
{
    int err = 0;
    EMAIL_Folder *f = folder(err);
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(err, 2);
        return err;
    }
    QString dir;
    int r = f->getMessagePath(m_messageId, dir);
    if (r != 0) {
        EMAIL_StrError::showDBErrorDialog(r, 2);
        return r;
    }
    u32 index = 0;
    EMAIL_ViewServices::setCurrentMessage(m_view, f->getMessageIndex(m_messageId, index) ? int(index) : 0);
    EMAIL_MIME stored;
    // A failed read here only reports the error and returns 7; unlike openStored(), it keeps the
    // record and the list entry.
    if (stored.parse(dir + "/" + QString::number(m_messageId) + ".eml") != 0) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(errno));
        return 7;
    }
    // Joins the stored header to the explanatory text as body. The result exists only in memory,
    // and the .eml file is left unchanged.
    QCString built = EMAIL_BasicMsg::newMessage(stored.headerAsString().toLatin1().constData(), text,
                                                EMAIL_getCharsetByLanguage());
    auto *mime = new EMAIL_MIME(QByteArray(built));
    const bool draft = f->getMessageStatus(m_messageId) & EMAIL_STATUS_DRAFT;
    EMAIL_ViewServices::showMessage(draft ? EMAIL_ViewServices::Composer : EMAIL_ViewServices::Reader, m_view,
                                    m_folderWidget, m_accountId, m_folderId, m_messageId, mime, draft);
    return 0;
}

void EMAIL_OpenMsgCmd::slotDisplayMessage(UINT32)
{
    // Doesn't delete this object: the server command is still running and will end it through
    // slotJobFinished() or slotJobCancelled().
    if (openAfterFetch() != 0)
        emit jobCanceled();
}

void EMAIL_OpenMsgCmd::slotJobFinished()
{
    emit jobFinished();
    deleteLater();
}

void EMAIL_OpenMsgCmd::slotJobCancelled()
{
    // Refreshes the folder view before reporting the cancel, provided the command was created with
    // refresh set.
    refreshWidget();
    emit jobCanceled();
    deleteLater();
}
