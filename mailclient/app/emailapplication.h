#pragma once
// The mail client's application object: what the messages that started the program asked for
// (start reason and action, the requested account), the messages of the application channel
// (account added, deleted, updated, folders to refresh, receive requests), and the end of the
// background receives.
#include "emailprototypes.h"
#include "zapplication.h"

#include <QStringList>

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

signals:
    void emailQuit();

public slots:
    void slotQuickQuit();
    void slotAppMessage(const QCString &msg, const QByteArray &data);
    void bridgeMessageSlot(const QCString &msg, const QByteArray &data);
    void slotRemoveFile();

private:
    bool m_running = false;
    int m_startAction = ActionNone;
    UINT32 m_startReason = ReasonNone;
    UINT32 m_requestedAccount = 0;
    int m_requestedValue = 0;
    QStringList m_delayedRemoval;
};

#define emailApp (static_cast<EMAIL_Application *>(qApp))
