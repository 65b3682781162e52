/*
 * Drives an IMAP session over one socket, with a single request under way at a time. A public
 * command builds a request with a fresh tag, queues its arguments and submits it; sendRequest
 * writes it, pausing at a literal until the server's "+" reaches handleResponse. Incoming text is
 * read line by line into m_line, which the parsers walk with m_cursor, while literal bytes are
 * passed on as they arrive. Commands given before connected() are dropped, and the next one has to
 * wait for resultOfIMAPRequest, because submit replaces the request under way.
 */
#include "emailimapclient.h"

#include "emaildatalink.h"

#include <QTimer>

EMAIL_IMAPClient::EMAIL_IMAPClient() : m_socket(new EMAIL_SSLSocket_Cal(this))
{
    // These connections are matched by signature text at run time: after a signal or slot changes
    // its parameters the code still compiles, but the connection fails with just a warning.
    QObject::connect(m_socket, SIGNAL(readyRead()), this, SLOT(handleResponse()));
    QObject::connect(m_socket, SIGNAL(error(int)), this, SIGNAL(errorOfSocket(int)));
    QObject::connect(m_socket, SIGNAL(bytesWritten(int)), this, SLOT(slotbytesWritten(int)));
    QObject::connect(m_socket, SIGNAL(hostFound()), this, SLOT(slotHostFound()));
    QObject::connect(m_socket, SIGNAL(connectionClosed()), this, SLOT(slotConnectionClosed()));
    QObject::connect(m_socket, SIGNAL(connected()), this, SLOT(slotPlainConnected()));
    QObject::connect(m_socket, SIGNAL(SSLConnected()), this, SLOT(slotConnectionEstablished()));
    QObject::connect(m_socket, SIGNAL(SSLOpenFailed(int)), this, SLOT(slotSSLFailed(int)));
}

// The socket is closed first and then cut off from this object, so that a late socket signal
// cannot reach a slot of a client that is being destroyed.
EMAIL_IMAPClient::~EMAIL_IMAPClient()
{
    closeConnection();
    m_socket->disconnect(this);
    delete m_current;
}

// Number 12 gives "A0000012". Answers are matched against this whole text, so the same function
// has to make the tag for sending and for comparing.
QByteArray EMAIL_IMAPClient::tagText(UINT32 tag) { return QString::asprintf("A%07u", tag).toLatin1(); }

// ---- connection -------------------------------------------------------------------------------

void EMAIL_IMAPClient::connectToServer(const QString &host, UINT16 port, bool ssl)
{
    // What an earlier connection left behind is cleared first: a literal still marked as open
    // would swallow the new greeting as its data. The tag counter runs on across connections.
    m_inLiteral = false;
    m_state = StateClosed;
    dropRequests();
    m_sslWanted = ssl;
    m_awaitGreeting = true;
    // The account record cannot say the user chose a plain login: away from the loopback a
    // plain account switches to TLS before LOGIN or does not log in.
    m_needStarttls = !ssl && !EMAIL_SSLSocket_Cal::isLoopbackHost(host);
    m_starttlsPending = false;
    m_upgrading = false;
    m_socket->enableSSL(ssl);
    m_socket->allowStartTLS(m_needStarttls);
    m_socket->connect(host.toLatin1().constData(), port, ssl);
}

void EMAIL_IMAPClient::closeConnection()
{
    if (m_socket->isOpen())
        m_socket->close();
    // Set even if the socket was already closed, so that submit drops whatever is asked for from
    // here on.
    m_state = StateClosed;
}

void EMAIL_IMAPClient::slotHostFound() { EMAIL_ConCtlManager::getConCtl()->bindSocket2Link(m_socket->socketID()); }

// With SSL from the start, the handshake begins once the plain connection stands. Otherwise
// nothing is sent here, because the server speaks first and handleResponse waits for its greeting.
void EMAIL_IMAPClient::slotPlainConnected()
{
    if (m_sslWanted)
        m_socket->openSSL();
}

void EMAIL_IMAPClient::slotConnectionEstablished()
{
    // With SSL from the start the greeting is still to come and handleResponse will emit
    // connected(). After STARTTLS the server sends no second greeting, so that has to happen
    // below.
    if (!m_upgrading)
        return;
    // TLS is up on the connection that greeted us: the session starts now.
    m_upgrading = false;
    m_state = StateConnected;
    emit connected();
}

void EMAIL_IMAPClient::slotSSLFailed(int code)
{
    // Listeners get the code before the connection is closed. They must not delete the client
    // directly from this signal, since closeConnection still runs on it.
    emit errorOfSSL(code);
    closeConnection();
}

void EMAIL_IMAPClient::slotConnectionClosed()
{
    m_state = StateClosed;
    emit disconnected();
}

void EMAIL_IMAPClient::dropRequests()
{
    delete m_current;
    m_current = nullptr;
    // Ends an upload in progress as well: a slotAppend call already waiting in the event loop
    // finds this set and returns.
    m_appendDone = 1;
}

// ---- building and writing requests ------------------------------------------------------------

EMAIL_IMAPRequest *EMAIL_IMAPClient::build(UINT16 kind)
{
    auto *r = new EMAIL_IMAPRequest();
    // Every request built uses up a number, even one that submit then drops.
    r->tag = ++m_tagCounter;
    r->kind = kind;
    return r;
}

void EMAIL_IMAPClient::addArg(EMAIL_IMAPRequest *r, qint16 form, const QString &value)
{
    EMAIL_IMAPArgument a;
    a.form = form;
    a.value = value;
    r->args.append(a);
}

// Takes ownership of the request. In StateClosed it is deleted without a result signal. Otherwise
// it replaces m_current, and an answer to the replaced request would no longer match the tag and
// be reported through errorOfIMAPServer.
void EMAIL_IMAPClient::submit(EMAIL_IMAPRequest *r)
{
    if (m_state == StateClosed) {
        delete r;
        return;
    }
    delete m_current;
    m_current = r;
    sendRequest();
}

void EMAIL_IMAPClient::writeText(const QByteArray &text)
{
    if (!m_socket->isOpen())
        return;
    m_socket->writeBlock(text.constData(), unsigned(text.size()));
    m_socket->flush();
}

// Writes the request up to its end or its next literal. It is called again from handleResponse
// after a "+", and goes on with the arguments still left in the list, since each is removed as it
// is used.
void EMAIL_IMAPClient::sendRequest()
{
    if (!m_current)
        return;
    // Indexed by request kind, so the order has to follow the IMAP_REQ_ enum. The three fetch
    // kinds share one command and differ in their arguments and in how the answer is parsed.
    static const char *const keywords[] = {"",       "LOGIN",    "LOGOUT",    "APPEND",     "CREATE",      "DELETE",
                                           "LIST",   "LSUB",     "RENAME",    "SELECT",     "STATUS",      "SUBSCRIBE",
                                           "UNSUBSCRIBE", "EXPUNGE", "COPY",  "UID COPY",   "STORE",       "UID STORE",
                                           "UID FETCH", "UID FETCH", "UID FETCH"};
    EMAIL_IMAPRequest *r = m_current;
    // Empty text marks a request that has not been started. On a continuation it holds the
    // literal's bytes, so the tag and keyword are not written twice.
    if (r->text.isEmpty()) {
        emit beginSendImapRequest(r->kind);
        // A receiver of the signal may have submitted another request or dropped this one, in
        // which case r is already deleted and must not be touched.
        if (m_current != r)
            return;
        r->text = tagText(r->tag) + " " + keywords[r->kind < 21 ? r->kind : 0];
        if (r->kind >= IMAP_REQ_FETCH_FLAGS)
            m_stringTarget = nullptr;
    }
    while (!r->args.isEmpty()) {
        EMAIL_IMAPArgument a = r->args.takeFirst();
        if (a.form == EMAIL_IMAPArgument::Raw) {
            r->text += " " + a.value.toLatin1();
        } else if (a.form == EMAIL_IMAPArgument::String) {
            if (addString(a.value))
                return;
        } else {
            // Just the size is announced here. The message itself is fetched piece by piece in
            // slotAppend once the server agrees.
            sendLiteralHeader(QByteArray(), m_appendSize);
            return;
        }
    }
    r->text += "\r\n";
    writeText(r->text);
}

// An argument goes out as an atom when it can, quoted when it must, and as a literal when it
// holds bytes a quoted string cannot carry (line ends, quotes, backslashes, 8-bit text).
bool EMAIL_IMAPClient::addString(const QString &value)
{
    // Checked and counted as UTF-8 bytes, because a literal's size is in bytes: "pä" has two
    // characters but goes out as {3}. An empty value becomes "", as it would otherwise vanish from
    // the command.
    const QByteArray bytes = value.toUtf8();
    bool literal = false, quote = bytes.isEmpty();
    for (char ch : bytes) {
        unsigned char c = (unsigned char)ch;
        if (c == '\r' || c == '\n' || c == '"' || c == '\\' || c >= 0x80)
            literal = true;
        else if (c <= 0x20 || c == '(' || c == ')' || c == 0x7F || c == '{')
            quote = true;
    }
    // A literal wins over quoting when the value calls for both. The true result tells sendRequest
    // to stop until the server's "+".
    if (literal) {
        sendLiteralHeader(bytes, bytes.size());
        return true;
    }
    if (quote)
        m_current->text += " \"" + bytes + "\"";
    else
        m_current->text += " " + bytes;
    return false;
}

// Writes what has been collected and keeps the value for the next round. For user a"b and password
// pw, the first write ends in "LOGIN {3}" and a line end; after the "+", a"b starts the new text
// and " pw" is added behind it.
void EMAIL_IMAPClient::sendLiteralHeader(const QByteArray &value, int size)
{
    m_current->text += " {" + QByteArray::number(size) + "}\r\n";
    writeText(m_current->text);
    m_current->text = value;
}

void EMAIL_IMAPClient::login(const QString &user, const QString &password)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_LOGIN);
    addArg(r, EMAIL_IMAPArgument::String, user);
    addArg(r, EMAIL_IMAPArgument::String, password);
    submit(r);
}

void EMAIL_IMAPClient::logout() { submit(build(IMAP_REQ_LOGOUT)); }

void EMAIL_IMAPClient::append(const QString &mailbox, int size) { append(mailbox, QString(), size); }

// The flags go out unchanged, so the caller supplies the parentheses. The size has to equal the
// number of bytes later delivered through dataReq, as the server counts them.
void EMAIL_IMAPClient::append(const QString &mailbox, const QString &flags, int size)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_APPEND);
    addArg(r, EMAIL_IMAPArgument::String, mailbox);
    if (!flags.isEmpty())
        addArg(r, EMAIL_IMAPArgument::Raw, flags);
    addArg(r, EMAIL_IMAPArgument::AppendLiteral, QString());
    // Set before submit, which may write the size header at once.
    m_appendSize = size;
    submit(r);
}

// Generates the commands whose sole argument is a mailbox name; they differ in the request kind,
// which selects the keyword.
#define ONE_STRING(fn, kind)                                                                                         \
    void EMAIL_IMAPClient::fn(const QString &name)                                                                   \
    {                                                                                                                \
        EMAIL_IMAPRequest *r = build(kind);                                                                          \
        addArg(r, EMAIL_IMAPArgument::String, name);                                                                 \
        submit(r);                                                                                                   \
    }
ONE_STRING(createMailbox, IMAP_REQ_CREATE)
ONE_STRING(deleteMailbox, IMAP_REQ_DELETE)
ONE_STRING(selectMailbox, IMAP_REQ_SELECT)
ONE_STRING(subscribe, IMAP_REQ_SUBSCRIBE)
ONE_STRING(unsubscribe, IMAP_REQ_UNSUBSCRIBE)
#undef ONE_STRING

void EMAIL_IMAPClient::listAll()
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_LIST);
    addArg(r, EMAIL_IMAPArgument::Raw, "\"\" *");
    submit(r);
}

// The pattern may hold the wildcards * and %, which addString lets through unquoted.
void EMAIL_IMAPClient::list(const QString &pattern)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_LIST);
    addArg(r, EMAIL_IMAPArgument::Raw, "\"\"");
    addArg(r, EMAIL_IMAPArgument::String, pattern);
    submit(r);
}

void EMAIL_IMAPClient::lsubAll()
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_LSUB);
    addArg(r, EMAIL_IMAPArgument::Raw, "\"\" *");
    submit(r);
}

void EMAIL_IMAPClient::lsub(const QString &pattern)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_LSUB);
    addArg(r, EMAIL_IMAPArgument::Raw, "\"\"");
    addArg(r, EMAIL_IMAPArgument::String, pattern);
    submit(r);
}

void EMAIL_IMAPClient::renameMailbox(const QString &oldName, const QString &newName)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_RENAME);
    addArg(r, EMAIL_IMAPArgument::String, oldName);
    addArg(r, EMAIL_IMAPArgument::String, newName);
    submit(r);
}

// The items asked for are the ones processUntagged knows how to store.
void EMAIL_IMAPClient::status(const QString &name)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_STATUS);
    addArg(r, EMAIL_IMAPArgument::String, name);
    addArg(r, EMAIL_IMAPArgument::Raw, "(MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)");
    submit(r);
}

void EMAIL_IMAPClient::expunge() { submit(build(IMAP_REQ_EXPUNGE)); }

void EMAIL_IMAPClient::copy(const QString &set, const QString &mailbox, bool byUid)
{
    EMAIL_IMAPRequest *r = build(byUid ? IMAP_REQ_UID_COPY : IMAP_REQ_COPY);
    addArg(r, EMAIL_IMAPArgument::Raw, set);
    addArg(r, EMAIL_IMAPArgument::String, mailbox);
    submit(r);
}

// The silent forms ask the server not to send the changed flags back. FETCH lines that arrive
// during a store are skipped by processUntagged anyway. The set and the flag list go out as given,
// the list with its parentheses.
void EMAIL_IMAPClient::store(const QString &set, const QString &flagList, bool byUid, bool add)
{
    EMAIL_IMAPRequest *r = build(byUid ? IMAP_REQ_UID_STORE : IMAP_REQ_STORE);
    addArg(r, EMAIL_IMAPArgument::Raw, set);
    addArg(r, EMAIL_IMAPArgument::Raw, add ? "+FLAGS.SILENT" : "-FLAGS.SIlENT");
    addArg(r, EMAIL_IMAPArgument::Raw, flagList);
    submit(r);
}

void EMAIL_IMAPClient::fetchFlags(const QString &uidSet)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_FETCH_FLAGS);
    addArg(r, EMAIL_IMAPArgument::Raw, uidSet);
    addArg(r, EMAIL_IMAPArgument::Raw, "(UID FLAGS)");
    submit(r);
}

// BODY.PEEK[] reads the message without marking it as seen, and the server answers it under the
// name BODY[], which parseBodyFetch looks for. The UID need not be requested, because a UID FETCH
// answer includes it.
void EMAIL_IMAPClient::fetchBody(const QString &uidSet, bool headerOnly)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_FETCH_MESSAGE);
    addArg(r, EMAIL_IMAPArgument::Raw, uidSet);
    addArg(r, EMAIL_IMAPArgument::Raw, headerOnly ? "(FLAGS RFC822.HEADER)" : "(FLAGS BODY.PEEK[])");
    submit(r);
}

void EMAIL_IMAPClient::fetchSize(const QString &uidSet)
{
    EMAIL_IMAPRequest *r = build(IMAP_REQ_FETCH_SIZE);
    addArg(r, EMAIL_IMAPArgument::Raw, uidSet);
    addArg(r, EMAIL_IMAPArgument::Raw, "(RFC822.SIZE)");
    submit(r);
}

// ---- reading ----------------------------------------------------------------------------------

void EMAIL_IMAPClient::readNextLine()
{
    // Latin-1 keeps one character per byte. Simplifying removes the line end and turns runs of
    // white space into one space, so the parsers have just single spaces to deal with.
    m_line = m_socket->readLine().toLatin1().simplified();
    m_cursor = 0;
}

// Returns the next piece between spaces and closing parentheses, or an empty one at the end of the
// line, which ends the parsers' loops. An opening parenthesis is not a separator: "(UID 7)" would
// give "(UID" and "7", so the fetch parsers step over it first.
QByteArray EMAIL_IMAPClient::nextToken()
{
    auto delim = [](char c) { return c == ' ' || c == ')'; };
    while (m_cursor < m_line.size() && delim(m_line[m_cursor]))
        ++m_cursor;
    int start = m_cursor;
    while (m_cursor < m_line.size() && !delim(m_line[m_cursor]))
        ++m_cursor;
    return m_line.mid(start, m_cursor - start);
}

void EMAIL_IMAPClient::skipSpaces()
{
    while (m_cursor < m_line.size() && m_line[m_cursor] == ' ')
        ++m_cursor;
}

// Runs until no complete line is left, since one readyRead can stand for several lines. The
// signals sent from here reach receivers while the loop is still active, so they must not delete
// the client directly.
void EMAIL_IMAPClient::handleResponse()
{
    for (;;) {
        // An open literal comes before any line reading, because its bytes may contain line ends
        // that do not end a response.
        if (m_inLiteral && !continueLiteral())
            return;
        if (!m_socket->canReadLine())
            return;
        readNextLine();
        // Only the first line of a connection is its greeting; a "BYE" also closes the session
        // and the tagged answer after it must not be taken for a greeting.
        if (m_awaitGreeting) {
            m_awaitGreeting = false;
            m_line.clear();
            if (m_needStarttls) {
                m_starttlsPending = true;
                // This command bypasses submit, which would drop it: the state stays closed until
                // TLS is up. It still takes a tag number, so LOGIN then goes out with a later one.
                writeText(tagText(++m_tagCounter) + " STARTTLS\r\n");
                continue;
            }
            m_state = StateConnected;
            emit connected();
            continue;
        }
        if (m_starttlsPending) {
            const QByteArray tag = nextToken();
            // Untagged lines may come before the answer and are passed over.
            if (tag == "*")
                continue;
            m_starttlsPending = false;
            const QByteArray word = nextToken().trimmed().toUpper();
            // The counter still holds the number of STARTTLS provided no request was built
            // meanwhile, which is so when callers wait for connected().
            if (tag == tagText(m_tagCounter) && word == "OK" && m_socket->startTLS()) {
                m_upgrading = true;
                // Reading stops because what follows belongs to the handshake;
                // slotConnectionEstablished takes over when it is done.
                return;
            }
            // No STARTTLS here: the password is not sent in clear.
            emit errorOfSSL(EMAIL_SSLSocket_Cal::ErrorTlsNotOffered);
            closeConnection();
            return;
        }
        QByteArray tok = nextToken();
        if (tok == "*") {
            if (!processUntagged())
                return;
        } else if (tok == "+") {
            if (!m_current)
                continue;
            if (m_current->kind == IMAP_REQ_APPEND) {
                // The upload is opened first, as slotAppend returns at once while this is 1. The
                // timer lets it run after this loop instead of inside it.
                m_appendDone = 0;
                QTimer::singleShot(0, this, SLOT(slotAppend()));
            } else {
                sendRequest();
            }
        } else {
            processTagged();
        }
    }
}

// Reports the outcome as 0 for OK, 1 for BAD and 2 for NO. The request stays in m_current after
// its answer until the next submit replaces it, except for LOGOUT, which drops it.
void EMAIL_IMAPClient::processTagged()
{
    m_cursor = 0;
    QByteArray tag = nextToken();
    QByteArray word = nextToken().toUpper();
    nextToken();
    if (!m_current || tag != tagText(m_current->tag)) {
        emit errorOfIMAPServer();
        return;
    }
    // Copied because dropRequests below deletes the request, and so does a receiver that submits
    // the next command from the result signal.
    UINT16 kind = m_current->kind;
    if (word == "NO") {
        emit resultOfIMAPRequest(kind, 2);
    } else if (word == "BAD") {
        emit resultOfIMAPRequest(kind, 1);
    } else if (word == "OK") {
        // The state changes before the signal, so a receiver already sees the new one.
        if (kind == IMAP_REQ_LOGIN)
            m_state = StateAuthenticated;
        else if (kind == IMAP_REQ_SELECT)
            m_state = StateSelected;
        else if (kind == IMAP_REQ_LOGOUT)
            dropRequests();
        emit resultOfIMAPRequest(kind, 0);
    } else {
        emit errorOfIMAPServer();
    }
}

// True for text that fits an unsigned 32-bit number; empty text and "-1" fail. It tells "* 12
// FETCH" from "* STATUS".
static bool isNumber(const QByteArray &t)
{
    bool ok = false;
    t.toUInt(&ok);
    return ok;
}

// Handles a line that began with "*". False makes handleResponse stop reading, mostly because a
// literal has not fully arrived; lines of no interest give true.
bool EMAIL_IMAPClient::processUntagged()
{
    QByteArray second = nextToken();
    if (isNumber(second)) {
        QByteArray third = nextToken().toUpper();
        // The kind of the current request decides how a FETCH is read, so one sent by the server
        // during another command is ignored.
        if (third == "FETCH" && m_current) {
            switch (m_current->kind) {
            case IMAP_REQ_FETCH_FLAGS: parseFlagsFetch(); break;
            case IMAP_REQ_FETCH_MESSAGE:
                emit beginReceiveMessage();
                return parseBodyFetch();
            case IMAP_REQ_FETCH_SIZE: parseSizeFetch(); break;
            default: break;
            }
        }
        return true;
    }
    second = second.toUpper();
    if (second == "STATUS") {
        // Starts from an empty record, so no count from another mailbox remains. For "a (b)"
        // (MESSAGES 3 UNSEEN 1) the last parenthesis starts the items, giving 3 messages, 1 unseen
        // and mask 1 + 4 = 5.
        m_statusRecord = EMAIL_STRUCT_FOLDER_STATUS_T();
        // The mailbox name may itself be quoted and hold "(": the item list is the last one.
        int open = m_line.lastIndexOf('(');
        // Also covers a line without any parenthesis, where the index is -1.
        if (open < m_cursor)
            return true;
        m_cursor = open + 1;
        for (;;) {
            QByteArray name = nextToken().toUpper();
            if (name.isEmpty())
                break;
            QByteArray value = nextToken();
            bool ok = false;
            UINT32 v = value.toUInt(&ok);
            // A value that is no number leaves its mask bit clear, and parsing goes on with the
            // next pair.
            if (!ok)
                continue;
            if (name == "MESSAGES") { m_statusRecord.messages = v; m_statusRecord.mask |= 1; }
            else if (name == "RECENT") { m_statusRecord.recent = v; m_statusRecord.mask |= 2; }
            else if (name == "UNSEEN") { m_statusRecord.unseen = v; m_statusRecord.mask |= 4; }
            else if (name == "UIDNEXT") { m_statusRecord.uidNext = v; m_statusRecord.mask |= 8; }
            else if (name == "UIDVALIDITY") { m_statusRecord.uidValidity = v; m_statusRecord.mask |= 16; }
        }
        emit folderStatus(m_statusRecord);
    } else if (second == "LIST" || second == "LSUB") {
        m_attrRecord = EMAIL_STRUCT_FOLDER_ATTR_T();
        int open = m_line.indexOf('(', m_cursor);
        int close = open < 0 ? -1 : m_line.indexOf(')', open);
        if (open < 0 || close < 0)
            return true;
        for (const QByteArray &a : m_line.mid(open + 1, close - open - 1).split(' ')) {
            QByteArray u = a.toUpper();
            if (u == "\\NOINFERIORS") m_attrRecord.attributes |= 1;
            else if (u == "\\NOSELECT") m_attrRecord.attributes |= 2;
            else if (u == "\\MARKED") m_attrRecord.attributes |= 4;
            else if (u == "\\UNMARKED") m_attrRecord.attributes |= 8;
        }
        // The attributes are cut off so that the delimiter is the next token. For (\Marked) "/"
        // INBOX, the attributes are 4, the delimiter is / and the name is INBOX.
        m_line = m_line.mid(close + 1);
        m_cursor = 0;
        QByteArray delim = nextToken();
        // A backslash delimiter arrives escaped, so the character after the first backslash is
        // taken. NIL has no quote and leaves the delimiter empty.
        if (delim.startsWith('"') && delim.size() > 1)
            m_attrRecord.delimiter = QString(QLatin1Char(delim[1] == '\\' && delim.size() > 2 ? delim[2] : delim[1]));
        m_stringTarget = &m_attrRecord.name;
        // On false the target stays set, because continueLiteral still has to add the rest of the
        // name to it.
        if (!readString())
            return false;
        if (!m_inLiteral)
            emit listFolder(m_attrRecord);
        m_stringTarget = nullptr;
    } else if (second == "BYE") {
        // The server is about to close: new requests are dropped from here on, while the current
        // one can still get its tagged answer.
        m_state = StateClosed;
    }
    return true;
}

// Returns false when a literal was started that is not complete yet.
bool EMAIL_IMAPClient::readString()
{
    skipSpaces();
    if (m_cursor >= m_line.size())
        return true;
    char c = m_line[m_cursor];
    if (c == '"') {
        QByteArray out;
        int i = m_cursor + 1;
        bool closed = false;
        for (; i < m_line.size(); ++i) {
            char ch = m_line[i];
            // A backslash makes the next character plain text, so "a\"b" yields a"b and the inner
            // quote does not end the string.
            if (ch == '\\' && i + 1 < m_line.size()) {
                out += m_line[++i];
            } else if (ch == '"') {
                closed = true;
                break;
            } else {
                out += ch;
            }
        }
        m_cursor = closed ? i + 1 : m_line.size();
        // An unclosed or empty string passes nothing on, yet counts as read.
        if (!closed || out.isEmpty())
            return true;
        if (m_stringTarget) {
            *m_stringTarget += QString::fromLatin1(out);
        } else {
            int result = 0;
            emit data(result, out);
        }
        return true;
    }
    if (c == '{')
        return beginLiteral();
    int start = m_cursor;
    while (m_cursor < m_line.size()) {
        unsigned char ch = (unsigned char)m_line[m_cursor];
        if (ch <= 0x20 || ch == '*' || ch == '%' || ch == '"' || ch == '{' || ch == '(' || ch == ')' || ch == '\\' ||
            ch > 0x7F)
            break;
        ++m_cursor;
    }
    if (m_stringTarget)
        *m_stringTarget = QString::fromLatin1(m_line.mid(start, m_cursor - start));
    return true;
}

bool EMAIL_IMAPClient::readBodyString()
{
    skipSpaces();
    if (m_cursor >= m_line.size())
        return true;
    char c = m_line[m_cursor];
    if (c == '{')
        return beginLiteral();
    if (c == '"') {
        m_stringTarget = nullptr;
        return readString();
    }
    nextToken(); // NIL
    return true;
}

// Parses a size such as {310} and starts reading that many bytes. With a malformed size it returns
// true and leaves m_inLiteral off, so nothing is awaited.
bool EMAIL_IMAPClient::beginLiteral()
{
    int close = m_line.indexOf('}', m_cursor);
    if (close < 0)
        return true;
    bool ok = false;
    int size = m_line.mid(m_cursor + 1, close - m_cursor - 1).toInt(&ok);
    if (!ok || size < 0)
        return true;
    m_cursor = close + 1;
    m_literalSize = size;
    m_literalRead = 0;
    // Set before the first read, so that handleResponse resumes here if the bytes come in several
    // parts.
    m_inLiteral = true;
    return continueLiteral();
}

// Takes what the socket has and remembers its progress in m_literalRead. A literal of 10000 bytes
// is asked for as 4095, 4095 and 1810 if the socket fills each request; shorter reads just need
// more rounds.
bool EMAIL_IMAPClient::continueLiteral()
{
    char buf[4095];
    while (m_literalRead < m_literalSize) {
        int want = qMin(int(sizeof buf), m_literalSize - m_literalRead);
        int n = m_socket->readBlock(buf, unsigned(want));
        // Nothing more has arrived; the next readyRead continues from the same position.
        if (n <= 0)
            return false;
        m_literalRead += n;
        if (m_stringTarget) {
            *m_stringTarget += QString::fromLatin1(buf, n);
        } else {
            int result = 0;
            emit data(result, QByteArray(buf, n));
            if (result != 0)
                return false;
        }
    }
    // The response line goes on behind the literal, at least with its end. If that part is not
    // complete yet, the next call skips the loop above and comes straight back here.
    if (!m_socket->canReadLine())
        return false;
    readNextLine();
    // Cleared before the rest is parsed, as that may start another literal and set it again.
    m_inLiteral = false;
    const UINT16 kind = m_current ? m_current->kind : 0;
    if (kind == IMAP_REQ_LIST || kind == IMAP_REQ_LSUB) {
        emit listFolder(m_attrRecord);
        m_stringTarget = nullptr;
    } else if (kind == IMAP_REQ_FETCH_MESSAGE) {
        m_bodyPending = false;
        // Goes on with the items behind the text, such as " UID 7)", and then emits finish.
        if (!parseBodyFetch())
            return false;
        m_stringTarget = nullptr;
    }
    return true;
}

// Leaves the value alone when there is no list, and otherwise rebuilds it from zero: (\Seen
// \Flagged) gives 0x02 + 0x08 = 0x0A. Flags not named here are ignored. The list is then cut from
// m_line, so the caller's next token is the one behind it.
void EMAIL_IMAPClient::parseFlagList(UINT32 &value)
{
    int open = m_line.indexOf('(', m_cursor);
    int close = open < 0 ? -1 : m_line.indexOf(')', open);
    if (open < 0 || close < 0)
        return;
    value = 0;
    for (const QByteArray &f : m_line.mid(open + 1, close - open - 1).split(' ')) {
        QByteArray u = f.toUpper();
        if (u == "\\SEEN") value |= 0x02;
        else if (u == "\\DELETED") value |= 0x10;
        else if (u == "\\FLAGGED") value |= 0x08;
        else if (u == "\\ANSWERED") value |= 0x04;
        else if (u == "\\DRAFT") value |= 0x20;
    }
    m_line = m_line.mid(close + 1);
    m_cursor = 0;
}

void EMAIL_IMAPClient::parseFlagsFetch()
{
    skipSpaces();
    // Steps over the opening parenthesis, which would otherwise stick to the first item name.
    if (m_cursor < m_line.size())
        ++m_cursor;
    QString uid;
    UINT32 flags = 0;
    // Items are recognised by name, so UID and FLAGS may come in either order.
    for (;;) {
        QByteArray item = nextToken().toUpper();
        if (item.isEmpty())
            break;
        if (item == "UID")
            uid = QString::fromLatin1(nextToken());
        else if (item == "FLAGS")
            parseFlagList(flags);
    }
    emit messageInfo(uid, flags);
}

void EMAIL_IMAPClient::parseSizeFetch()
{
    skipSpaces();
    if (m_cursor < m_line.size() && m_line[m_cursor] == '(')
        ++m_cursor;
    QString uid;
    bool sizeOk = false;
    UINT32 size = 0;
    for (;;) {
        QByteArray item = nextToken().toUpper();
        if (item.isEmpty())
            break;
        if (item == "RFC822.SIZE")
            size = nextToken().toUInt(&sizeOk);
        else if (item == "UID")
            uid = QString::fromLatin1(nextToken());
    }
    // Without a readable size nothing is reported, so a receiver cannot mistake a missing size for
    // 0.
    if (sizeOk)
        emit messageSize(uid, size);
}

// Returns false when the item's text started a literal that has not fully arrived.
bool EMAIL_IMAPClient::parseBodyFetch()
{
    skipSpaces();
    if (m_cursor < m_line.size() && m_line[m_cursor] == '(')
        ++m_cursor;
    for (;;) {
        QByteArray item = nextToken().toUpper();
        if (item.isEmpty())
            break;
        if (item == "FLAGS") {
            parseFlagList(m_fetchFlags);
        } else if (item == "UID") {
            QByteArray t = nextToken();
            bool ok = false;
            UINT32 v = t.toUInt(&ok);
            if (ok)
                m_fetchUid = v;
        } else if (item == "BODY[]" || item == "RFC822.HEADER") {
            // Without a target the text goes to the data signal in pieces instead of being
            // collected here.
            m_stringTarget = nullptr;
            skipSpaces();
            if (m_cursor < m_line.size() && m_line[m_cursor] == '{') {
                m_bodyPending = true;
                // Must return here: once the literal is complete, continueLiteral has already
                // parsed the rest and emitted finish, and going on would emit it twice.
                return beginLiteral() && !m_inLiteral;
            }
            readBodyString();
        }
    }
    emit finish(m_fetchUid, m_fetchFlags);
    return true;
}

// ---- APPEND upload ----------------------------------------------------------------------------

void EMAIL_IMAPClient::slotAppend()
{
    if (m_appendDone)
        return;
    m_bytesSent = 0;
    m_appendData.clear();
    int result = 0;
    emit dataReq(result, m_appendData);
    if (result != 0)
        return;
    if (!m_appendData.isEmpty()) {
        writeText(m_appendData);
        return;
    }
    // Set before the closing line end is written, so the report of those two bytes does not ask
    // for more data.
    m_appendDone = 1;
    writeText("\r\n");
}

// Keeps one piece under way at a time. For a piece of 8000 bytes reported as 5000 and 3000, the
// first call just counts, and the second reaches 8000 and schedules slotAppend.
void EMAIL_IMAPClient::slotbytesWritten(int n)
{
    if (m_appendDone)
        return;
    if (m_bytesSent + n >= m_appendData.size()) {
        m_bytesSent = m_appendData.size();
        QTimer::singleShot(0, this, SLOT(slotAppend()));
    } else {
        m_bytesSent += n;
    }
}
