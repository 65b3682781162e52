#pragma once
// The SMTP client: one session over one connection sends every message of a list, asking its
// job for recipients, smart-forward identifiers and the message text through request signals.
#include "emailprototypes.h"
#include "emailsslsocket.h"

#include "qcstring.h"

#include <QObject>
#include <QString>
#include <QTimer>

class EMAIL_SMTPClient : public QObject {
    Q_OBJECT
public:
    enum {
        StateIdle = -2, StateQuit = -1, StateGreeting = 0, StateTlsPending = 1, StateHandshake = 3, StateHelo = 4,
        StateEhlo = 5, StateAuth = 6, StateUser = 7, StatePassword = 8, StateMailFrom = 9, StateRcptTo = 10,
        StateData = 11, StateText = 12, StateEndOfData = 13, StateRset = 14, StateStarttls = 15
    };
    enum { ReplyTimeout = 180000 };
    // sendFail code beyond the protocol's own: the connection closed, failed or timed out after
    // the end of a message's data went out and before the server answered it. The server may
    // have taken the message: whether it was sent is not known.
    enum { CodeOutcomeUnknown = 16 };

    EMAIL_SMTPClient();
    ~EMAIL_SMTPClient() override;

    void setAcc(const QString &server, const QString &sender, const QString &nickName, const QString &signature,
                const QString &userName, const QString &password, bool authenticate, unsigned int port, bool tls);
    void setSSL(bool tls);
    bool useSSL() const { return m_tls; }
    void setMailList(QValueList<unsigned int> &ids, bool start);
    virtual int connect();
    void stop();

    int state() const { return m_state; }
    EMAIL_SSLSocket_Cal *socket() const { return m_socket; }

signals:
    void startToconnect(QString);
    void authenticating();
    void sending(int);
    void connected();
    void mailSent(int, unsigned int, int);
    void disConnected();
    void disconnecting();
    void sendFail(int);
    void sslError(int);
    void dataReq(int &, QByteArray &);
    void getRecip(int &, UINT32, QValueList<QCString> &);
    void getSmartForwardUID(int &, QCString &);

public slots:
    void slotHostFound();
    void responseHandler();
    void timeoutHandler();

protected slots:
    void quit();
    void slotBytesWritten(int);
    void slotConnectionClosed();
    void slotConnected();
    void slotSocketError(int);
    void data();
    void slotSSLConnected();
    void slotSSLFailed(int);

private:
    int sendCommand(const QByteArray &bytes);
    void sendMailFrom();
    void sendRcpt();
    void positive();
    void negative();
    void fail(int code);
    void closeSocket();
    void refuseClearLogin();

    int m_authMethod = 0;
    unsigned short m_port = 25;
    QString m_server;
    QString m_sender;
    QString m_nickName;
    QString m_signature;
    QString m_user;
    QString m_password;
    bool m_authenticate = false;
    bool m_tls = false;
    // A login to a server away from the loopback on a plain account: STARTTLS after EHLO first.
    bool m_needStarttls = false;
    bool m_upgrading = false;
    int m_state = StateIdle;
    bool m_allSent = false;
    EMAIL_SSLSocket_Cal *mSocket;
    QString m_reply;
    QTimer *mTimer;
    QValueList<QCString> m_recipients;
    int m_recipientIndex = 0;
    QValueList<unsigned int> m_ids;
    int m_messageIndex = 0;
    bool m_lineStart = true;
    bool m_efwdSent = false; // the open transaction asked for a smart forward
    QByteArray m_sendBuffer;
    int m_bytesWritten = 0;
    bool m_replyPending = false;
    QString m_firstLine;
    EMAIL_SSLSocket_Cal *&m_socket = mSocket;
};
