#pragma once
// Commands that run the IMAP job for one piece of server work each (logging in and selecting the
// folder first when needed), the command that empties an IMAP account's local Outbox, and the
// send-and-receive command with its receive-only variant.
#include "emailcommand.h"
#include "emailimaptask.h"

class EMAIL_IMAPCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    EMAIL_IMAPCmd(UINT32 accountId, UINT32 folderId) : EMAIL_NetworkCmd(accountId, folderId, false) {}

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;
    // What each member does once logged in (and selected); returns a store error code, or sets
    // nothingStarted when the job had nothing to do.
    virtual int action(bool &nothingStarted) = 0;
    virtual bool needsSelect() const { return true; }
    virtual bool forcedSelect() const { return false; }
    virtual bool quietStartErrors() const { return false; }
    virtual void finish();
    void selectStep();
    void runAction();
    void fail(int code, bool quiet = false);

    int m_state = 0;
};

class EMAIL_IMAPSyncMsgCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    using EMAIL_IMAPCmd::EMAIL_IMAPCmd;

protected:
    bool forcedSelect() const override { return true; }
    int action(bool &) override;
};

class EMAIL_IMAPPurgeMsgCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    using EMAIL_IMAPCmd::EMAIL_IMAPCmd;

protected:
    int action(bool &nothing) override;
};

class EMAIL_IMAPDelAllMsgCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    EMAIL_IMAPDelAllMsgCmd(UINT32 accountId, UINT32 folderId, const QValueList<UINT32> &ids)
        : EMAIL_IMAPCmd(accountId, folderId), m_ids(ids)
    {
    }

protected:
    int action(bool &nothing) override;

private:
    QValueList<UINT32> m_ids;
};

class EMAIL_DeleteIMAPMessageCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    EMAIL_DeleteIMAPMessageCmd(UINT32 accountId, UINT32 folderId, UINT32 messageId, bool markDeleted)
        : EMAIL_IMAPCmd(accountId, folderId), m_messageId(messageId), m_mark(markDeleted)
    {
    }

protected:
    int action(bool &) override;

private:
    UINT32 m_messageId;
    bool m_mark;
};

class EMAIL_MoveIMAPMessageCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    EMAIL_MoveIMAPMessageCmd(UINT32 accountId, UINT32 folderId, UINT32 messageId, UINT32 targetId)
        : EMAIL_IMAPCmd(accountId, folderId), m_messageId(messageId), m_targetId(targetId)
    {
    }

protected:
    bool quietStartErrors() const override { return true; }
    int action(bool &) override;

private:
    UINT32 m_messageId, m_targetId;
};

class EMAIL_SaveIMAPMessageCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    EMAIL_SaveIMAPMessageCmd(UINT32 accountId, UINT32 folderId, UINT32 messageId, const QString &file, int mode)
        : EMAIL_IMAPCmd(accountId, folderId), m_messageId(messageId), m_file(file), m_mode(mode)
    {
    }

signals:
    void jobFinished(UINT32);

protected:
    bool quietStartErrors() const override { return true; }
    int action(bool &nothing) override;
    void finish() override;

private:
    UINT32 m_messageId;
    QString m_file;
    int m_mode;
};

class EMAIL_IMAPOpenMsgCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    EMAIL_IMAPOpenMsgCmd(UINT32 accountId, UINT32 folderId, UINT32 messageId)
        : EMAIL_IMAPCmd(accountId, folderId), m_messageId(messageId)
    {
    }

signals:
    void displayMessage(UINT32);

public slots:
    void slotRefresh() { emit jobFinished(); }

protected:
    void start() override;
    void onJobDone() override;
    int action(bool &nothing) override;
    void finish() override;

private:
    UINT32 m_messageId;
};

class EMAIL_IMAPDelFolderCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    using EMAIL_IMAPCmd::EMAIL_IMAPCmd;

protected:
    bool needsSelect() const override { return false; }
    int action(bool &) override;
};

class EMAIL_AddIMAPFolderCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    EMAIL_AddIMAPFolderCmd(UINT32 accountId, UINT32 folderId, const QString &name)
        : EMAIL_IMAPCmd(accountId, folderId), m_name(name)
    {
    }

protected:
    bool needsSelect() const override { return false; }
    int action(bool &) override;

private:
    QString m_name;
};

class EMAIL_UpdateIMAPFolderCmd : public EMAIL_IMAPCmd {
    Q_OBJECT
public:
    EMAIL_UpdateIMAPFolderCmd(UINT32 accountId, UINT32 folderId, const QString &name)
        : EMAIL_IMAPCmd(accountId, folderId), m_name(name)
    {
    }

protected:
    bool needsSelect() const override { return false; }
    int action(bool &) override;

private:
    QString m_name;
};

class EMAIL_IMAPDelAllInOBCmd : public EMAIL_Command {
    Q_OBJECT
public:
    EMAIL_IMAPDelAllInOBCmd(UINT32 accountId, UINT32 folderId, const QValueList<UINT32> &ids)
        : EMAIL_Command(accountId, folderId), m_ids(ids)
    {
    }

protected:
    void start() override;

private:
    QValueList<UINT32> m_ids;
};

class EMAIL_SendRcvCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    enum { StateImapLogin = 0, StateSending = 1, StatePop3 = 2, StateCheckNew = 3, StateSyncFolders = 4 };
    explicit EMAIL_SendRcvCmd(UINT32 accountId) : EMAIL_NetworkCmd(accountId, 0, false) {}

signals:
    void unseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T &);

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;
    bool continuesAfterCancel() override { return m_state == StateSending; }
    void resumeAfterCancel() override { receivePhase(); }
    void receivePhase();
    void fail(int code);

    int m_state = StateSending;
};

class EMAIL_LoginCheckCmd : public EMAIL_SendRcvCmd {
    Q_OBJECT
public:
    explicit EMAIL_LoginCheckCmd(UINT32 accountId) : EMAIL_SendRcvCmd(accountId) {}

protected:
    void start() override { receivePhase(); }
};

// The password check of an IMAP mailbox on Receive Setup: logs in to the server being set up with
// the user name and the new password on a connection of its own (a running session of the IMAP
// job is left alone), logs out and ends. A refusal stays in the progress until the user closes
// it, as the POP3 check's does; the same codes go out with progress().
class EMAIL_IMAPSyncPwdCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    // The server's answers are awaited as long as any reply; once the password was taken the
    // LOGOUT is a courtesy, and a server that leaves it unanswered holds the screen only briefly.
    enum { ResponseTimeout = 180000, LogoutGrace = 5000 };
    explicit EMAIL_IMAPSyncPwdCmd(UINT32 accountId) : EMAIL_NetworkCmd(accountId, 0, false) {}
    ~EMAIL_IMAPSyncPwdCmd() override;
    void setAccountData(const QString &user, const QString &password, const QString &server, int port, int tls);

signals:
    void progress(EMAIL_STRUCT_PROGRESS_DATA_T &data);

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;

private slots:
    void slotConnected();
    void slotResult(UINT16 kind, UINT16 result);
    void slotSocketError(int code);
    void slotSSLError(int code);
    void slotServerError();
    void slotClosed();
    void slotTimeOut();

private:
    void report(const QString &text, int total, UINT16 code);
    void fail(const QString &text, UINT16 code);
    void dropClient();

    QString m_user, m_password, m_server;
    int m_port = 143;
    int m_tls = 0;
    EMAIL_IMAPClient *m_client = nullptr;
    QTimer *m_timer = nullptr;
    bool m_loggedIn = false;
    bool m_ended = false;
};
