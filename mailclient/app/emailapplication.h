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

class EMAIL_POPRcvMsgCmd;
class SETUP_PlayAlert;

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
    void removeFileLater(const QString &path);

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

signals:
    void emailQuit();

public slots:
    void slotQuickQuit();
    void slotAppMessage(const QCString &msg, const QByteArray &data);
    void bridgeMessageSlot(const QCString &msg, const QByteArray &data);
    void slotRemoveFile();
    void slotRcvEnd();
    void slotGoToView();

private:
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
};

#define emailApp (static_cast<EMAIL_Application *>(qApp))
