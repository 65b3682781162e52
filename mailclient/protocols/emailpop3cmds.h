#pragma once
// The POP3 commands of the screens: password check, account suspension, part download and
// receiving (visible, or hidden for a push-started background receive).
#include "emailcommand.h"
#include "emailpop3client.h"

class EMAIL_POPSyncPwdCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    EMAIL_POPSyncPwdCmd(UINT32 accountId) : EMAIL_NetworkCmd(accountId, 0, false) {}
    void setAccountData(const QString &login, const QString &password, const QString &server, int port, int tls);

signals:
    // The check's progress reports, after the command's own dialog has shown them: the asker
    // learns from them whether the server refused (the job itself ends only on success).
    void progress(EMAIL_STRUCT_PROGRESS_DATA_T &data);

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;

private:
    QString m_login, m_password, m_server;
    int m_port = 110;
    int m_tls = 0;
};

class EMAIL_POPChgAccountCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    EMAIL_POPChgAccountCmd(UINT32 accountId, UINT32 folderId) : EMAIL_NetworkCmd(accountId, folderId, false) {}
    void setAccountData(const QString &login, const QString &password, const QString &server, int port, int state,
                        bool tls);

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;

private:
    QString m_login, m_password, m_server;
    int m_port = 110;
    int m_state = 1;
    bool m_tls = false;
};

class EMAIL_POPRcvAttCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    EMAIL_POPRcvAttCmd(UINT32 accountId, UINT32 folderId) : EMAIL_NetworkCmd(accountId, folderId, false) {}
    QValueList<EMAIL_STRUCT_POP3_FETCH_T> &parts() { return m_parts; }

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;

private:
    QValueList<EMAIL_STRUCT_POP3_FETCH_T> m_parts;
};

class EMAIL_POPRcvMsgCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    enum { FlagStored = 1, FlagNetwork = 2, FlagMissingCommand = 4, FlagUserName = 8, FlagPassword = 32 };
    EMAIL_POPRcvMsgCmd(UINT32 accountId, UINT32 folderId, bool background)
        : EMAIL_NetworkCmd(accountId, folderId, background), m_hidden(background)
    {
    }
    void showProgress();
    quint16 resultFlags() const { return m_flags; }

public slots:
    void slotHideProgress(EMAIL_STRUCT_PROGRESS_DATA_T &data);
    void slotHideRcvEnd();

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;

private:
    void endHidden();
    bool m_hidden;
    quint16 m_flags = 0;
};
