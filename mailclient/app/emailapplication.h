#pragma once
// The mail client's application object: what the messages that started the program asked for
// (start reason and action, the requested account), the messages of the application channel
// (account added, deleted, updated, folders to refresh, receive requests), and the end of the
// background receives.
#include "accountinfo.h"
#include "emailprototypes.h"
#include "emailpushfile.h"
#include "zapplication.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class AM_ActionData;
class EMAIL_MIME;
class EMAIL_POPRcvMsgCmd;
class SETUP_PlayAlert;

// One file or text block another program asks the client to send.
struct EMAIL_SendAttachment {
    QString path;            // file to attach; empty when data carries the content
    QString name;            // the attachment's name
    QByteArray data;
    bool autoDelete = false; // the asker gives the file up once a copy exists
};
using EMAIL_SendAttachmentList = QList<EMAIL_SendAttachment>;

// The folder other programs put files into that they give to the client for sending. Only files
// there are ever taken over or deleted by a send request; any other file is copied and left alone.
QString EMAIL_handOffDir();
// True for a regular file of this user (not a link) lying directly in the hand-off folder, its
// folder resolved.
bool EMAIL_isHandOffFile(const QString &path);
// The most a launcher send request may attach in all.
enum { EMAIL_SEND_REQUEST_LIMIT = 1048576 };

// The identifier under which the client posts its missed-event notices.
extern const char EMAIL_NOTICE_APP_ID[];
// The file that carries the last new-mail notice for readers outside the client ("%d,%d,%s":
// notice number, account id, address); kept in the user's private runtime folder.
QString EMAIL_newMailNoticePath();
// Writes the notice file anew (an empty text leaves it empty); false when it could not be made.
bool EMAIL_writeNewMailNotice(const QByteArray &text);

// What a new-mail notification does for an account: the cases of the push handling in order.
enum EMAIL_NotiDecision {
    EMAIL_NOTI_NO_ACCOUNT,     // no POP3 account of that mailbox
    EMAIL_NOTI_DISABLED,       // the user switched the account off: the notice is ignored
    EMAIL_NOTI_NO_AUTO,        // the account does not receive automatically
    EMAIL_NOTI_QUEUED,         // a receive of the account is already queued
    EMAIL_NOTI_RECEIVE         // receive now (or queue behind the running one)
};
EMAIL_NotiDecision EMAIL_decideNotification(bool found, bool enabled, bool autoRetrieve, bool queued);

class EMAIL_Application : public ZApplication {
    Q_OBJECT
public:
    // Start reasons (main reads the value once the starting messages were handled).
    enum StartReason {
        ReasonNone = 0, ReasonHiddenReceive = 1, ReasonUnknownAccount = 2, ReasonNotServed = 4,
        ReasonNoAutoRetrieve = 8, ReasonQueued = 16, ReasonPushAccount = 32, ReasonRemoved = 64
    };
    // Start actions.
    enum StartAction { ActionNone = 0, ActionComposer = 1, ActionInbox = 2, ActionWelcome = 4 };

    EMAIL_Application(int &argc, char **argv);
    ~EMAIL_Application() override;

    int exec();
    bool isRunning() const { return m_running; }
    UINT32 startReason() const { return m_startReason; }
    int startAction() const { return m_startAction; }
    void setStartAction(int a) { m_startAction = a; }
    UINT32 requestedAccount() const { return m_requestedAccount; }
    // Pushes the Inbox of the account; 0 when it was shown.
    int openInbox(UINT32 account, int value, int ignored, bool useDefault);
    int openRequestedInbox(bool ignored, bool useDefault)
    {
        return openInbox(m_requestedAccount, m_requestedValue, ignored ? 1 : 0, useDefault);
    }
    bool isModalActive();
    // Handles the messages that are waiting for the program (none in this frame: they arrive
    // through the event loop) and those given on the command line.
    void flushMsgs();
    // Removes a file two minutes from now (a copy handed to another program to open).
    Q_INVOKABLE void removeFileLater(const QString &path);

    // Push e-mail.
    const EMAIL_STRUCT_ACCOUNTINFO_S &pushRecord() const { return m_pushRecord; }
    const QString &simIdentity() const { return m_simIdentity; }
    // True when the default account carries a SIM identity and the SIM now in the phone differs.
    bool isSimChanged();
    // Runs the push file handling on the file (as "emailNoti(QString)" does).
    void handlePushFile(const QString &path);
    void setReceiving();
    void receiveFinished(QObject *command);
    void notifyReceiveResult(QObject *command, unsigned flags);
    bool isReceiveQueued(UINT32 account) const;
    void queueReceive(EMAIL_POPRcvMsgCmd *command);
    void sendPowerManagerNotice();

    // Send requests of other programs.
    // Pushes a composer of the default account's Drafts on the message (the pending one when
    // null); true when one was pushed, or when the account list could not be read.
    bool newComposer(int quitOnClose, EMAIL_MIME *message);
    static void buildMessage(const QString &to, const QString &subject, const QString &cc, const QString &bcc,
                             const QString &body, const EMAIL_SendAttachmentList &attachments, EMAIL_MIME *message);
    // Copies every attachment into the temporary folder (the copies go to the next composer);
    // 0, or -1 after telling the user and undoing the copies.
    int prepareAttachments(EMAIL_SendAttachmentList &attachments);
    bool hasPendingMessage() const { return m_pendingMessage != nullptr; }
    void handleLauncherAction(const AM_ActionData &action);

signals:
    void emailQuit();

public slots:
    void slotQuickQuit();
    // Called by a screen that heard emailQuit() and must finish a job first (a draft saved over
    // the network): the program then ends when that screen quits, not at once.
    void holdQuit() { m_quitHeld = true; }
    void slotAppMessage(const QCString &msg, const QByteArray &data);
    void bridgeMessageSlot(const QCString &msg, const QByteArray &data);
    void slotRemoveFile();
    void slotRcvEnd();
    void slotGoToView();
    void slotReceiveActionFromAm(const AM_ActionData &action);
    // A bridge request that leaves the program where it is: a push notice is handled as one that
    // came with a message; the others as bridge messages.
    void slotBridgeMessageWithoutRaise(const QCString &msg, const QByteArray &data);
    // To the front a moment later, with a queued receive's progress made visible.
    void slotRaise() override;
    // The platform's "quit()" ends the program the way a quick quit does: never under an open
    // modal dialog, and only after the open screens were told (emailQuit) so drafts are kept.
    void tryQuit() override { slotQuickQuit(); }
    void slotRemoveDlg() {}

private slots:
    void slotToIdle() {}

private:
    void sendWithAddress(QDataStream &in);
    void sendWithRequestFile(QDataStream &in);
    void sendMultiFile(QDataStream &in);
    void bridgeHandOff(EMAIL_MIME *message);
    void setPendingMessage(EMAIL_MIME *message);
    void pushNotification();
    void pushSetting();
    void pushRemoval();
    void noticeOpened(int value);
    void showPushPasswordScreen();
    SETUP_PlayAlert *alert();

    bool m_running = false;
    int m_startAction = ActionNone;
    UINT32 m_startReason = ReasonNone;
    UINT32 m_requestedAccount = 0;
    int m_requestedValue = 0;
    QStringList m_delayedRemoval;
    EMAIL_STRUCT_ACCOUNTINFO_S m_pushRecord;
    EMAIL_PushRemoval m_removal;
    bool m_fromMessage = true;
    QString m_simIdentity;
    QList<QPointer<EMAIL_POPRcvMsgCmd>> m_receiveList;
    bool m_receiving = false;
    SETUP_PlayAlert *m_alert = nullptr;
    EMAIL_MIME *m_pendingMessage = nullptr;   // owned until a composer takes it
    bool m_composeRequest = false;
    QStringList m_fileRemoveByMsgView;
    bool m_quitHeld = false;
};

#define emailApp (static_cast<EMAIL_Application *>(qApp))
