#pragma once
// The POP3 client: one connection at a time to the account's server, for receiving, fetching
// single parts with the carrier's "ERET", checking a password, or suspending the account with
// "SET ACCOUNT". It keeps nothing: every message or part goes to its job through signals.
// A standard server has no ERET: messages then come whole by RETR, and a part is fetched as the
// whole message it belongs to (found by its UID with UIDL), out of which the job takes the part.
#include "emaildotstream.h"
#include "emailprototypes.h"
#include "emailsslsocket.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

struct EMAIL_STRUCT_POP3_MSG_T {
    // How a message is fetched: its headers alone with TOP (it is over the size limit), whole with
    // RETR, whole with the carrier's ERET by UID, or with RETR standing in for ERET on a standard
    // server (the job then leaves the attachments on the server, as ERET would have).
    enum Action : UINT32 { FetchHeadersOnly = 0, FetchByRetr = 1, FetchByEret = 2, FetchByRetrForEret = 3 };
    UINT32 number = 0;
    UINT32 size = 0;
    QString uid;
    UINT32 action = FetchHeadersOnly;
    // What arrived did not match the listed size or ended malformed: nothing was kept, and the
    // server's copy stays.
    bool failed = false;
};

struct EMAIL_STRUCT_POP3_FETCH_T {
    UINT32 messageId = 0;
    QString uid;
    UINT32 partId = 0;
    UINT32 subPartId = 0;
    UINT32 size = 0;
    QString extra;
};

class EMAIL_POP3Client : public QObject {
    Q_OBJECT
public:
    enum {
        StateStopped = 0, StateGreeting = 1, StateUser = 2, StateFilter = 3, StateSetAccount = 4, StatePass = 5,
        StatePart = 6, StateList = 7, StateUidl = 8, StateRetr = 9, StateTop = 10, StateDisc = 12, StateDele = 13,
        StateQuit = 14, StateIdle = 15, StateStls = 16
    };
    enum { CommandTimeout = 180000 };
    // Sent with receiveProgress(UINT16,UINT32,UINT32) before QUIT when messages could not be
    // received: skipped count, listed count.
    enum { CodeSkipped = 20 };
    // receiveProgress(UINT16) codes beyond the protocol's own: the server closed the connection
    // while a reply was still due; a reply that is neither "+OK" nor "-ERR" came where a status
    // was due (the session is closed in both cases); the message now arriving is damaged and is
    // dropped, the session going on with the next one.
    enum { CodeConnectionLost = 40, CodeBadReply = 41, CodeDamaged = 42 };

    EMAIL_POP3Client();
    ~EMAIL_POP3Client() override;

    void setLogin(const QString &name, const QString &password);
    void setSizeLimit(UINT32 bytes) { m_sizeLimit = bytes; }
    void keepMessagesOnServer() { m_keep = true; }
    void deleteMessagesAfterFetch() { m_keep = false; }
    // UIDs of messages stored whole on the phone. Without keep on server, those still on the
    // server (their deletion was interrupted) are deleted with this session's messages.
    void setStoredWholeUids(const QStringList &uids) { m_storedWhole = uids; }
    // UIDs of messages stored as their headers only: fetched whole once they fit the size limit.
    void setStoredHeadersOnlyUids(const QStringList &uids) { m_storedHeadersOnly = uids; }
    void setPasswordCheckOnly() { m_passwordCheckOnly = true; }
    void setAccountStateRequest(int state) { m_accountRequest = state; }
    void setFetchList(const QValueList<EMAIL_STRUCT_POP3_FETCH_T> &list);
    void connectServer(const QString &host, unsigned short port, bool useTls, bool plainRetrieve);
    void quitAndClose();
    void closeSession();

    UINT32 state() const { return m_state; }
    EMAIL_SSLSocket_Cal *socket() const { return m_socket; }
    static int dataTimeout(UINT32 size) { return int(size / 512) * 1000 + 15000; }
    // The time a reply may take (CommandTimeout unless a test shortens it; 0 restores it). A
    // message or part that stops arriving for that long ends the session too.
    static void setCommandTimeout(int ms);
    // A UID or argument the protocol lets us send back: printable ASCII without space.
    static bool isSendableUid(const QString &uid);
    // The message now arriving came by RETR in place of ERET: its attachments stay on the server.
    bool leavesAttachmentsOnServer() const;
    // The part now arriving comes as the whole message it belongs to (the server has no ERET).
    bool partInWholeMessage() const { return m_partMode && m_eretRefused; }

signals:
    void errorOfSocket(int);
    void errorOfSSL(int);
    void connected();
    void receiveProgress(UINT16);
    void receiveProgress(UINT16, UINT32, UINT32);
    void mailTransferProgress(unsigned long, unsigned long);
    void messageInfo(QString &, UINT32);
    void data(int &, const QByteArray &);
    void finishatt(int &, unsigned int, unsigned int, unsigned int);
    void accChanged(int);
    void finish(int &);
    void getDownloadUidList(int &, QStringList &);
    // Before the first deletion on the server: what was stored must be on the disk for good.
    // A nonzero status keeps every message on the server.
    void makeDurable(int &);

public slots:
    void slotHostFound();

private slots:
    void slotConnectionClosed();
    void slotConnectionEstablished();
    void handleResponse();
    void slotTimeOut();
    void slotPlainConnected();
    void slotSSLFailed(int);

private:
    void sendLine(const QString &text);
    void sendCommand(const QString &verb, const QString &arg);
    void sendCommandNumber(const QString &verb, UINT32 n);
    void sendRaw(const QByteArray &bytes);
    void armTimeout(int ms);
    void armDataTimeout(UINT32 size);
    void stopTimers();
    void rp(UINT16 code) { emit receiveProgress(code); }
    static QString nextToken(const QString &line, int &pos);
    bool onUidlLine(const QString &line);
    bool onListLine(const QString &line);
    void selectMessages(const QStringList &stored);
    void fetchNext();
    void deleteNext();
    void requestNextPart();
    // Asks for the part at index (or the next one that can be had); true when it is in the message
    // already fetched whole, so nothing was asked.
    bool requestPart();
    // ERET for a part was refused: the message numbers are listed so parts can come by RETR.
    void listForParts();
    void readMessageData();
    void sendQuit();
    void skipCurrent();
    // The message just read is not what the server listed: size against LIST, body end.
    bool arrivedDamaged() const;
    void endOnBadReply();
    const EMAIL_STRUCT_POP3_MSG_T *deletable(int index) const;

    EMAIL_SSLSocket_Cal *m_socket;
    bool m_useTls = false;
    bool m_plainRetrieve = true;
    // The server is away from the loopback and the account is not on TLS: STLS before USER.
    bool m_needStls = false;
    bool m_upgrading = false;
    UINT32 m_state = StateIdle;
    QValueList<EMAIL_STRUCT_POP3_MSG_T> m_messages;
    int m_index = 0;
    bool m_keep = true;
    UINT32 m_sizeLimit = 0;
    UINT32 m_listedCount = 0;
    QString m_login;
    QString m_password;
    bool m_expectStatus = true;
    EMAIL_DotStream m_dot;
    QTimer m_timer;
    QTimer m_silence;   // restarted by every block of a message or part that arrives
    bool m_passwordCheckOnly = false;
    int m_accountRequest = -1;
    bool m_partMode = false;
    QValueList<EMAIL_STRUCT_POP3_FETCH_T> m_parts;
    UINT32 m_skipped = 0;
    bool m_eretRefused = false;
    QString m_wholeUid;   // the message last fetched whole for its parts
    bool m_inData = false;
    QStringList m_storedWhole;
    QStringList m_storedHeadersOnly;
    // On the server and stored whole by an earlier, interrupted session: deleted, not fetched.
    QValueList<EMAIL_STRUCT_POP3_MSG_T> m_storedEarlier;
    quint64 m_arrived = 0;      // bytes of the current message after unstuffing
    quint64 m_arrivedLines = 0; // its line ends
    char m_tail[2] = {0, 0};    // its last two bytes
    static int s_commandTimeout;
};
