/*
 * Holds one message's identity (account, folder and message id) together with its parsed form, and
 * builds the operations shared by message views on top of them. Accounts and folders are looked up
 * by id through the account manager at each use, so one that cannot be found gives an empty result
 * or an error code. Sending and draft saving hand a message file to command objects whose signals
 * report the end. Opening an attachment either shows it in a viewer here or passes it to another
 * program, and that choice decides when a temporary copy is removed.
 */
#include "emailmessageview.h"

#include "dirutility.h"
#include "addrbkengine.h"
#include "am_launcherinterface.h"
#include "am_mimetype.h"
#include "emailaccountmanager.h"
#include "emailutil.h"
#include "orgviewers.h"
#include "emailascmds.h"
#include "emailsendcmds.h"
#include "emailstrerror.h"
#include "emailmimemsg.h"
#include "emailmsgcmds.h"
#include "emailreader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QPointer>

#include <memory>

EMAIL_MessageView::~EMAIL_MessageView()
{
    // The message goes before the files it refers to.
    delete m_message;
    for (const QString &path : m_tempFiles)
        QFile::remove(path);
}

void EMAIL_MessageView::setMessage(UINT32 account, UINT32 folder, UINT32 messageId, EMAIL_MIME *message)
{
    m_account = account;
    m_folder = folder;
    m_messageId = messageId;
    // Setting the same pointer again only changes the ids; a different one, null included, deletes
    // the old message, so pointers got earlier from message() end here. The meeting fields stay as
    // they are until readMeeting() runs again.
    if (message != m_message)
        delete m_message;
    m_message = message;
}

QString EMAIL_MessageView::messagePath() const
{
    // Id 0 means a message without a place in the store, such as an attached e-mail opened by
    // openAttachmentFile().
    if (!m_messageId)
        return QString();
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    EMAIL_Folder *f = a ? a->getFolderByID(m_folder) : nullptr;
    QString dir;
    if (!f || f->getMessagePath(m_messageId, dir) != 0)
        return QString();
    // The file is named after the message id: directory "/m/7" and id 42 give "/m/7/42.eml".
    return dir + QLatin1Char('/') + QString::number(m_messageId) + QStringLiteral(".eml");
}

QString EMAIL_MessageView::getSenderAddress() const
{
    QString own;
    if (EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account))
        a->getEmailAddress(own);
    return own;
}

QString EMAIL_MessageView::getSenderName() const
{
    QString name;
    if (EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account))
        a->getNickName(name);
    return name;
}

int EMAIL_MessageView::getServerType() const
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    // -1 stands for an account that cannot be found.
    return a ? a->getReceiveServerType() : -1;
}

int EMAIL_MessageView::readMeeting()
{
    // Cleared first, so that each early return leaves "no meeting" and not the result of the
    // message read before.
    m_event = ZCalendarEvent();
    m_meetingKind = 0;
    if (!m_message)
        return 0;
    // readICalendar() takes a file name, so the calendar part has to pass through a temporary
    // file.
    EMAIL_TempFile tmp;
    tmp.setAutoDelete(true);
    // A failure whose status is 0 would look like success to the caller, so EIO replaces it.
    if (!tmp.create())
        return tmp.getStatus() ? tmp.getStatus() : EIO;
    QFile *f = tmp.open();
    if (!f)
        return tmp.getStatus() ? tmp.getStatus() : EIO;
    if (m_message->getICalendar(f) != 0) {
        tmp.close();
        return EIO;
    }
    // Closed before it is read by name; an error here is passed on because the file may be
    // incomplete.
    if (int e = tmp.close())
        return e;
    ZCalendarEvent event;
    int method = 0;
    // A part that does not parse, is no meeting request or has a method out of range is no error:
    // the result is 0 with kind 0. Event and kind are set together, so a kind other than 0 means
    // the event belongs to it.
    if (CAL_ENG_ICalendar::readICalendar(tmp.getName(), getSenderAddress(), event, method) == 0 &&
        event.isMeetingRequest() && method >= CAL_ENG_ICalendar::METHOD_REQUEST &&
        method <= CAL_ENG_ICalendar::METHOD_CANCEL) {
        m_event = event;
        m_meetingKind = method;
    }
    return 0;
}

int EMAIL_MessageView::sendMessageFile(QObject *receiver, const QString &file, int messageClass)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    EMAIL_STRUCT_OUTBOX_ITEM_T item;
    item.file = file;
    // Starts at 0; the send commands below use the id found here after saveToOutbox() has run.
    item.messageId = 0;
    item.isNew = 1;
    item.messageClass = u32(messageClass);
    // A missing account becomes an error code too, so past the check of rc the pointer a is not
    // null.
    const int rc = a ? a->saveToOutbox(item) : EMAIL_DB_NO_ACCOUNT;
    if (rc != 0) {
        EMAIL_StrError::showDBErrorDialog(rc, 2);
        return rc;
    }
    if (a->getReceiveServerType() == EMAIL_SERVER_AIRSYNC) {
        // The signals are connected before start(), so that none sent early is lost. The 0
        // returned afterwards means only that the send was started; its outcome arrives in the
        // receiver's slots.
        auto *as = new EMAIL_AS_SendCmd(item.messageId, true);
        EMAIL_followAirSyncSend(as, m_account);
        connect(as, SIGNAL(jobFinished()), receiver, SLOT(slotJobFinished()));
        connect(as, SIGNAL(jobCanceled()), receiver, SLOT(slotJobCanceled()));
        as->start();
        return 0;
    }
    auto *cmd = new EMAIL_SendMessageCmd(m_account, item.messageId, true);
    // These connections go by name and are checked at run time only: receiver's class must declare
    // both slots.
    connect(cmd, SIGNAL(jobFinished()), receiver, SLOT(slotJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), receiver, SLOT(slotJobCanceled()));
    cmd->exec();
    return 0;
}

void EMAIL_MessageView::saveDraftFile(const QString &file, int existing, int messageClass, QObject *context,
                                      const std::function<void(UINT32, UINT32)> &stored,
                                      const std::function<void(bool)> &ended)
{
    auto *cmd = new EMAIL_SaveMsgCmd(m_account, m_folder, m_messageId, file, existing);
    if (messageClass)
        cmd->setMessageClass(messageClass);
    // A save ends with jobFinished() or jobCanceled(); an IMAP account's save done on the phone
    // alone ends with the stored ids only, and one that found no connection with no signal at
    // all: the command's end is then the save's end.
    struct State {
        bool stored = false;
        bool ended = false;
    };
    // The handlers run after this method has returned, so they share the state through a counted
    // pointer and not through locals.
    auto state = std::make_shared<State>();
    // The context may outlive the view; the flag is then left alone while the ended callback still
    // runs.
    QPointer<EMAIL_MessageView> self(this);
    const auto end = [self, state, ended](bool ok) {
        // Only the first end counts. After jobFinished() has ended the save, the command's
        // destruction calls this again and is ignored.
        if (state->ended)
            return;
        state->ended = true;
        if (self)
            self->m_savingDraft = false;
        if (ended)
            ended(ok);
    };
    connect(cmd, QOverload<UINT32, UINT32>::of(&EMAIL_SaveMsgCmd::jobFinished), context,
            [state, stored](UINT32 id, UINT32 folder) {
                // This overload only records that the message was stored; it does not end the
                // save.
                state->stored = true;
                if (stored)
                    stored(id, folder);
            });
    connect(cmd, QOverload<>::of(&EMAIL_SaveMsgCmd::jobFinished), context, [end] { end(true); });
    connect(cmd, &EMAIL_SaveMsgCmd::jobCanceled, context, [end] { end(false); });
    // Catches a command that goes away without a closing signal: with ids reported before, it ends
    // as true, with nothing reported, as false.
    connect(cmd, &QObject::destroyed, context, [end, state] { end(state->stored); });
    // Set before start(), so a save that ends inside start() leaves the flag false.
    m_savingDraft = true;
    cmd->start();
}

void EMAIL_MessageView::openAttachmentFile(const QString &path, int type, int subtype, bool tempCopy, QWidget *parent)
{
    int extType = 0;
    // The file name gives a second opinion on the type, for attachments whose declared type says
    // too little.
    const int extSubtype = EMAIL_Util::getSubtypeByExtion(QFileInfo(path).fileName(), extType);
    // The removal is called by name on the application object, and only when its class has such a
    // method; otherwise the copy stays.
    const auto handOver = [&] {
        AM_LauncherInterface::autoOpen(path, true);
        // The other program reads the copy in its own time.
        if (tempCopy && qApp && qApp->metaObject()->indexOfMethod("removeFileLater(QString)") >= 0)
            QMetaObject::invokeMethod(qApp, "removeFileLater", Qt::DirectConnection, Q_ARG(QString, path));
    };
    // An attached e-mail, by its type or only by its ".eml" name, is shown by the mail client
    // itself in a reader of its own; nothing else runs.
    if ((type == EMAIL_TYPE_MESSAGE && subtype == EMAIL_SUBTYPE_RFC822) || extSubtype == EMAIL_SUBTYPE_RFC822) {
        // Owned here until setMessage() gives it to the view, so only the parse failure has to
        // delete it.
        auto *mime = new EMAIL_MIME();
        if (mime->parse(path) != 0) {
            delete mime;
            if (tempCopy)
                QFile::remove(path);
            return;
        }
        auto *view = new EMAIL_ReaderView();
        view->setEmbedded(true);
        // Message id 0 keeps messagePath() empty for the new reader, while account and folder are
        // those of the enclosing message.
        view->setMessage(accountId(), folderId(), 0, mime);
        // The reader reads the copy: it goes with that reader.
        if (tempCopy)
            view->addTempFile(path);
        MSGCTR_UI_ViewMngrFn_GoToView(view, parent);
        return;
    }
    if (extSubtype == EMAIL_SUBTYPE_X_VCARD || subtype == EMAIL_SUBTYPE_X_VCARD) {
        ADDRBK_ENGINE_Interface::viewVCard(path, m_mode == 2 ? 3 : 1, 1);
    } else if (type == EMAIL_TYPE_AUDIO || type == EMAIL_TYPE_VIDEO || extType == EMAIL_TYPE_AUDIO ||
               extType == EMAIL_TYPE_VIDEO) {
        // Returning at once skips the removal at the end of the method, which would take the file
        // from the program just started.
        handOver();
        return;
    } else if (type == EMAIL_TYPE_IMAGE || extType == EMAIL_TYPE_IMAGE) {
        // The built-in viewer is used only when it is the application registered for the
        // extension; otherwise the registered one gets the file.
        if (AM_MimeType::instance()->getAppByExtEx(QFileInfo(path).suffix()) !=
            QUuid(QLatin1String(IMV_UI_ImageDlg::applicationId()))) {
            handOver();
            return;
        }
        IMV_UI_ImageDlg dlg(path, nullptr, true);
        if (dlg.isLoaded())
            dlg.exec();
    } else if (extSubtype == EMAIL_SUBTYPE_X_VCALENDAR || subtype == EMAIL_SUBTYPE_X_VCALENDAR) {
        QFile f(path);
        // A file that cannot be opened is passed on as empty data.
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        if (ZVtodoParser::isVtodo(path)) {
            TASK_UI_VTodo::getInstance()->addVTodo(bytes);
        } else {
            CAL_UI_VCalendar dlg(true, nullptr);
            // The calendar gets the data with one zero byte added; the task list gets the bytes as
            // read.
            dlg.addVCalendar(bytes + QByteArray(1, '\0'), 1, true);
            dlg.exec();
        }
    } else {
        handOver();
        return;
    }
    // Shown here and done with: the copy goes now.
    if (tempCopy)
        QFile::remove(path);
}

void EMAIL_holdApplicationQuit()
{
    // The lookup needs the full signature, the call only the bare name. Without such a method
    // nothing happens.
    if (qApp && qApp->metaObject()->indexOfMethod("holdQuit()") >= 0)
        QMetaObject::invokeMethod(qApp, "holdQuit", Qt::DirectConnection);
}

// Call it before the command is started, as sendMessageFile() does, so that no notice is missed.
// The connections end with the command.
void EMAIL_followAirSyncSend(EMAIL_AS_SendCmd *cmd, UINT32 account)
{
    // The command is the context: the notices are handled even when the view has gone.
    QObject::connect(cmd, &EMAIL_AS_SendCmd::sentMailLUID, cmd, [account](UINT32 id) {
        // The account is captured by id and looked up when the notice arrives, since it may have
        // been removed during the send.
        EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(account);
        if (!a) {
            EMAIL_StrError::showDBErrorDialog(EMAIL_DB_NO_ACCOUNT, 2);
            return;
        }
        a->moveToSentItems(0, int(id), 0);
    });
    QObject::connect(cmd, &EMAIL_ASCmd::emailRefreshFolder, cmd,
                     [account] { EMAIL_AccountManager::getAccountManager()->refreshAccount(account); });
    QObject::connect(cmd, &EMAIL_ASCmd::emailRefreshMessage, cmd, [account] {
        EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(account);
        EMAIL_Folder *sent = a ? a->getSentItemsFolder() : nullptr;
        // A missing account and a missing folder both end here; the error code tells them apart.
        if (!sent) {
            EMAIL_StrError::showDBErrorDialog(a ? EMAIL_DB_NO_FOLDER : EMAIL_DB_NO_ACCOUNT, 2);
            return;
        }
        sent->refreshMessageList();
    });
}
