#pragma once
// The AirSync commands: an AirSync account's send, send-and-receive, folder sync, body and
// attachment fetch go to the platform's sync manager. A command makes sure the sync application
// runs, hands over one request, shows the manager's progress and result in a progress dialog and
// deletes itself when the job ends (result 6) or the user cancels.
#include "emailasmgrclient.h"
#include "emailprototypes.h"
#include "qcstring.h"

#include <QObject>

class QCopChannel;
class UTIL_ProgressDialog;

class EMAIL_ASCmd : public QObject {
    Q_OBJECT
public:
    EMAIL_ASCmd();
    ~EMAIL_ASCmd() override;

    void start();
    void connectToLocalFile();
    void createProgressDialog();
    void closeConnection() {}
    UTIL_ProgressDialog *progressDialog() const { return m_dialog; }
    AS_MGR_IPC_Client *client() const { return m_client; }

    // How long a command waits for the sync application to announce itself on "email_as" before
    // it gives up with "Can not reach AirSync Manager" (milliseconds).
    static void setSyncAppTimeout(int ms);
    // The sync application's id and the texts of the progress kinds and results.
    static const char *syncAppId();
    static QString progressText(int kind);
    static QString resultText(int result);

signals:
    void jobFinished();
    void jobCanceled();
    void emailRefreshFolder();
    void emailRefreshMessage();

public slots:
    void socketConnected();
    void updateProgress(AS_MGR_IPC_PROGRESS_T kind, UINT32 done, UINT32 total);
    void slotCancelled();
    void slotChannelReceived(const QCString &msg, const QByteArray &data);
    void slotSyncResult(AS_MGR_IPC_RESP_T result);
    void slotSyncStarted();
    void slotSuicide();
    void slotJobCanceled();
    void slotSentMailLUID(UINT32 luid);

protected slots:
    virtual void handleSentMailLUID(unsigned int luid) { Q_UNUSED(luid); }
    virtual int sendCmd() { return 0; }
    virtual void abortCmd();
    virtual void finishCmd() {}

private slots:
    void slotWaitTimedOut();

private:
    void showError(const QString &text);
    void stopWaiting();
    AS_MGR_IPC_Client *m_client = nullptr;
    QCopChannel *m_channel = nullptr;   // the shared "email_as" listener, while this command waits
    UTIL_ProgressDialog *m_dialog = nullptr;
    int m_busy = 0;
    bool m_waiting = false;
    bool m_ending = false;
};

class EMAIL_AS_SendCmd : public EMAIL_ASCmd {
    Q_OBJECT
public:
    EMAIL_AS_SendCmd(unsigned int messageId, bool emitLuid) : m_messageId(messageId), m_emitLuid(emitLuid) {}

signals:
    void sentMailLUID(UINT32 luid);

protected:
    void handleSentMailLUID(unsigned int luid) override;
    int sendCmd() override;
    UINT32 m_messageId;
    bool m_emitLuid;
};

class EMAIL_AS_SendRcvCmd : public EMAIL_AS_SendCmd {
public:
    EMAIL_AS_SendRcvCmd(unsigned int sentFolderId, bool syncable) : EMAIL_AS_SendCmd(sentFolderId, syncable) {}

protected:
    int sendCmd() override;
};

class EMAIL_AS_RcvFolderCmd : public EMAIL_ASCmd {
public:
    explicit EMAIL_AS_RcvFolderCmd(unsigned int folderId) : m_folderId(folderId) {}

protected:
    int sendCmd() override;

private:
    UINT32 m_folderId;
};

class EMAIL_AS_FetchBodyCmd : public EMAIL_ASCmd {
public:
    EMAIL_AS_FetchBodyCmd(unsigned int folderId, unsigned int messageId) : m_folderId(folderId), m_messageId(messageId) {}

protected:
    int sendCmd() override;

private:
    UINT32 m_folderId;
    UINT32 m_messageId;
};

class EMAIL_AS_GetAttCmd : public EMAIL_ASCmd {
public:
    EMAIL_AS_GetAttCmd(unsigned int folderId, unsigned int messageId, QCString name)
        : m_folderId(folderId), m_messageId(messageId), m_name(name)
    {
    }

protected:
    int sendCmd() override;

private:
    UINT32 m_folderId;
    UINT32 m_messageId;
    QCString m_name;
};
