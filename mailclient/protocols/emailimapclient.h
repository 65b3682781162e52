/*
 * Offers an IMAP session as asynchronous calls: a command returns at once and its outcome arrives
 * by signal. A caller connects, waits for connected(), logs in, selects a mailbox and then works
 * on messages, waiting for each resultOfIMAPRequest before the next command. The private members
 * hold the request being written and the parse position, so a response can arrive in several
 * parts.
 */
#pragma once
// The IMAP4 client: builds tagged requests ("A%07u"), writes their arguments as atoms, quoted
// strings or literals, parses the responses the IMAP job needs and reports them as signals. It
// keeps no mail: folder names, message flags and message text go straight to the job.
#include "emailprototypes.h"
#include "emailsslsocket.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

struct EMAIL_STRUCT_FOLDER_STATUS_T {
    // Tells which counts the server sent: 1 messages, 2 recent, 4 unseen, 8 uidNext, 16
    // uidValidity. A 0 whose bit is clear means not reported.
    UINT32 mask = 0;
    UINT32 messages = 0;
    UINT32 recent = 0;
    UINT32 unseen = 0;
    UINT32 uidNext = 0;
    UINT32 uidValidity = 0;
};

struct EMAIL_STRUCT_FOLDER_ATTR_T {
    // Bits: 1 no inferiors, 2 not selectable, 4 marked, 8 unmarked.
    UINT32 attributes = 0;
    QString delimiter;
    QString name;
};

// The values index the keyword table in sendRequest, so a new kind needs an entry at the same
// place. The fetch kinds stay last because sendRequest tests for them with >=.
enum {
    IMAP_REQ_LOGIN = 1, IMAP_REQ_LOGOUT, IMAP_REQ_APPEND, IMAP_REQ_CREATE, IMAP_REQ_DELETE, IMAP_REQ_LIST,
    IMAP_REQ_LSUB, IMAP_REQ_RENAME, IMAP_REQ_SELECT, IMAP_REQ_STATUS, IMAP_REQ_SUBSCRIBE, IMAP_REQ_UNSUBSCRIBE,
    IMAP_REQ_EXPUNGE, IMAP_REQ_COPY, IMAP_REQ_UID_COPY, IMAP_REQ_STORE, IMAP_REQ_UID_STORE, IMAP_REQ_FETCH_FLAGS,
    IMAP_REQ_FETCH_MESSAGE, IMAP_REQ_FETCH_SIZE
};

struct EMAIL_IMAPArgument {
    // Raw text is sent unchanged, a String is quoted or made a literal as needed, and
    // AppendLiteral sends just the announced size.
    enum Form { Raw = 0, String = 3, AppendLiteral = 4 };
    qint16 form = Raw;
    QString value;
};

struct EMAIL_IMAPRequest {
    UINT32 tag = 0;
    UINT16 kind = 0;
    QList<EMAIL_IMAPArgument> args;
    // What is written next: empty before the start, the literal's own bytes while waiting for a
    // "+".
    QByteArray text;
};

class EMAIL_IMAPClient : public QObject {
    Q_OBJECT
public:
    enum { StateClosed = 0, StateConnected = 1, StateAuthenticated = 3, StateSelected = 4 };

    EMAIL_IMAPClient();
    ~EMAIL_IMAPClient() override;

    void connectToServer(const QString &host, UINT16 port, bool ssl);
    void closeConnection();
    UINT32 sessionState() const { return m_state; }
    EMAIL_SSLSocket_Cal *socket() const { return m_socket; }
    UINT32 lastTag() const { return m_tagCounter; }

    void login(const QString &user, const QString &password);
    void logout();
    void append(const QString &mailbox, int size);
    void append(const QString &mailbox, const QString &flags, int size);
    void createMailbox(const QString &name);
    void deleteMailbox(const QString &name);
    void listAll();
    void list(const QString &pattern);
    void lsubAll();
    void lsub(const QString &pattern);
    void renameMailbox(const QString &oldName, const QString &newName);
    void selectMailbox(const QString &name);
    void status(const QString &name);
    void subscribe(const QString &name);
    void unsubscribe(const QString &name);
    void expunge();
    void copy(const QString &set, const QString &mailbox, bool byUid);
    void store(const QString &set, const QString &flagList, bool byUid, bool add);
    void fetchFlags(const QString &uidSet);
    void fetchBody(const QString &uidSet, bool headerOnly);
    void fetchSize(const QString &uidSet);

signals:
    void errorOfSocket(int);
    void errorOfSSL(int);
    void errorOfIMAPServer();
    // The record is reused for the next answer, so a receiver copies what it wants to keep.
    void folderStatus(EMAIL_STRUCT_FOLDER_STATUS_T &);
    void connected();
    void disconnected();
    void listFolder(EMAIL_STRUCT_FOLDER_ATTR_T &);
    // The UID as text, then flag bits: 0x02 seen, 0x04 answered, 0x08 flagged, 0x10 deleted, 0x20
    // draft.
    void messageInfo(QString &, UINT32);
    void messageSize(QString &, UINT32);
    void beginSendImapRequest(UINT16);
    // The request kind, then 0 for OK, 1 for BAD or 2 for NO.
    void resultOfIMAPRequest(UINT16, UINT16);
    void beginReceiveMessage();
    // One piece of message text; finish follows after the last.
    void data(int &, const QByteArray &);
    // The receiver fills the array with the next piece, or leaves it empty to end the upload.
    void dataReq(int &, QByteArray &);
    void finish(UINT32, UINT32);

public slots:
    void slotHostFound();

private slots:
    void slotConnectionEstablished();
    void slotConnectionClosed();
    void handleResponse();
    void slotAppend();
    void slotbytesWritten(int);
    void slotPlainConnected();
    void slotSSLFailed(int);

private:
    EMAIL_IMAPRequest *build(UINT16 kind);
    void addArg(EMAIL_IMAPRequest *r, qint16 form, const QString &value);
    void submit(EMAIL_IMAPRequest *r);
    void sendRequest();
    bool addString(const QString &value);
    void sendLiteralHeader(const QByteArray &value, int size);
    void writeText(const QByteArray &text);
    QByteArray nextToken();
    void skipSpaces();
    void readNextLine();
    bool processUntagged();
    void processTagged();
    bool readString();
    bool readBodyString();
    bool beginLiteral();
    bool continueLiteral();
    void parseFlagsFetch();
    void parseSizeFetch();
    bool parseBodyFetch();
    void parseFlagList(UINT32 &value);
    void dropRequests();
    static QByteArray tagText(UINT32 tag);

    EMAIL_SSLSocket_Cal *m_socket;
    int m_bytesSent = 0;
    UINT32 m_tagCounter = 0;
    UINT32 m_state = StateClosed;
    // Where string parts are collected; null sends them to the data signal instead.
    QString *m_stringTarget = nullptr;
    QByteArray m_line;
    int m_cursor = 0;
    // Owned here; replaced by submit and freed by dropRequests or the destructor.
    EMAIL_IMAPRequest *m_current = nullptr;
    bool m_inLiteral = false;
    int m_literalSize = 0;
    int m_literalRead = 0;
    UINT32 m_fetchUid = 0;
    UINT32 m_fetchFlags = 0;
    int m_appendSize = 0;
    EMAIL_STRUCT_FOLDER_STATUS_T m_statusRecord;
    EMAIL_STRUCT_FOLDER_ATTR_T m_attrRecord;
    QByteArray m_appendData;
    // 1 while no upload runs, which makes slotAppend and slotbytesWritten return at once.
    int m_appendDone = 1;
    bool m_sslWanted = false;
    // Away from the loopback on a plain account: STARTTLS after the greeting, before LOGIN.
    bool m_needStarttls = false;
    bool m_starttlsPending = false;
    bool m_upgrading = false;
    bool m_bodyPending = false;
    bool m_awaitGreeting = false;
};
