/*
 * Drives an SMTP session as a state machine in which m_state mostly names the step whose reply is
 * awaited. responseHandler() gathers a complete reply and passes it to positive() or negative(),
 * which send the next command and move the state on. Message text is pulled rather than pushed:
 * data() asks the job for a chunk, and slotBytesWritten() asks for the next once that chunk is
 * written. setAcc() has to run before setMailList(), which opens the connection with the stored
 * settings.
 */
#include "emailsmtpclient.h"

#include "emaildatalink.h"
#include "emaildotstream.h"
#include "emailutil.h"

namespace {
const char kGreetingName[] = "Brix-Z7T1";
}

EMAIL_SMTPClient::EMAIL_SMTPClient() : mSocket(new EMAIL_SSLSocket_Cal(this)), mTimer(new QTimer(this))
{
    mTimer->setSingleShot(true);
    // QObject:: is needed here because the class's own connect(), which takes no arguments, hides
    // the inherited one.
    QObject::connect(mTimer, SIGNAL(timeout()), this, SLOT(timeoutHandler()));
    QObject::connect(mSocket, SIGNAL(readyRead()), this, SLOT(responseHandler()));
    QObject::connect(mSocket, SIGNAL(hostFound()), this, SLOT(slotHostFound()));
    QObject::connect(mSocket, SIGNAL(connectionClosed()), this, SLOT(slotConnectionClosed()));
    QObject::connect(mSocket, SIGNAL(connected()), this, SLOT(slotConnected()));
    QObject::connect(mSocket, SIGNAL(error(int)), this, SLOT(slotSocketError(int)));
    QObject::connect(mSocket, SIGNAL(bytesWritten(int)), this, SLOT(slotBytesWritten(int)));
    QObject::connect(mSocket, SIGNAL(SSLConnected()), this, SLOT(slotSSLConnected()));
    QObject::connect(mSocket, SIGNAL(SSLOpenFailed(int)), this, SLOT(slotSSLFailed(int)));
}

EMAIL_SMTPClient::~EMAIL_SMTPClient()
{
    // Detached first, so a signal raised by close() cannot reach the slots of an object being
    // destroyed.
    mSocket->disconnect(this);
    mSocket->close();
}

// Not for use during a session: setSSL() at the end resets m_state. The port keeps its low 16
// bits, so 65561 would become 25.
void EMAIL_SMTPClient::setAcc(const QString &server, const QString &sender, const QString &nickName,
                              const QString &signature, const QString &userName, const QString &password,
                              bool authenticate, unsigned int port, bool tls)
{
    m_server = server;
    m_sender = sender;
    m_nickName = nickName;
    m_signature = signature;
    m_user = userName;
    m_password = password;
    m_authenticate = authenticate;
    m_port = (unsigned short)port;
    setSSL(tls);
}

void EMAIL_SMTPClient::setSSL(bool tls)
{
    m_tls = tls;
    mSocket->enableSSL(tls);
    m_state = tls ? StateTlsPending : StateGreeting;
}

// Starts a fresh run. With an empty list, or with start false, only the list and positions are
// set: no connection is opened and no signal is emitted.
void EMAIL_SMTPClient::setMailList(QValueList<unsigned int> &ids, bool start)
{
    m_ids.clear();
    m_recipients.clear();
    m_messageIndex = 0;
    m_recipientIndex = 0;
    m_allSent = false;
    m_ids = ids;
    if (start && !m_ids.isEmpty() && connect() == 6) {
        // No server name: nothing will ever answer. The job hears it as a host that cannot be
        // found instead of waiting at "Connecting to" for good.
        m_state = StateIdle;
        emit sendFail(3);
    }
}

// Returns 6 when no server is set, otherwise 0, which only means that the attempt has begun; its
// outcome arrives through signals.
int EMAIL_SMTPClient::connect()
{
    if (m_server.isEmpty())
        return 6;
    m_reply.clear();
    m_replyPending = false;
    m_state = m_tls ? StateTlsPending : StateGreeting;
    // The account record cannot say the user chose a plain login: away from the loopback a
    // plain account that logs in switches to TLS first or does not log in.
    m_needStarttls = !m_tls && m_authenticate && !EMAIL_SSLSocket_Cal::isLoopbackHost(m_server);
    m_upgrading = false;
    mSocket->allowStartTLS(m_needStarttls);
    emit startToconnect(m_server);
    // Started before the socket connects, so a host that never answers ends in timeoutHandler()
    // after 180000 ms, three minutes.
    mTimer->start(ReplyTimeout);
    mSocket->connect(m_server.toLatin1().constData(), m_port, m_tls);
    return 0;
}

// Clears what is left of the previous reply, so lines gathered for one EHLO never mix with the
// next. The timer starts even when the write fails, so a caller that ignores the result still gets
// a timeout.
int EMAIL_SMTPClient::sendCommand(const QByteArray &bytes)
{
    if (!mSocket)
        return 1;
    m_reply.clear();
    m_replyPending = false;
    int r = mSocket->writeBlock(bytes.constData(), unsigned(bytes.size()));
    mSocket->flush();
    mTimer->start(ReplyTimeout);
    return r == -1 ? 1 : 0;
}

void EMAIL_SMTPClient::slotHostFound() { EMAIL_ConCtlManager::getConCtl()->bindSocket2Link(mSocket->socketID()); }

void EMAIL_SMTPClient::slotConnected()
{
    // On a plain connection the server speaks first, so the timer from connect() simply runs on
    // until the greeting.
    if (!m_tls)
        return;
    mTimer->stop();
    m_state = StateHandshake;
    mSocket->openSSL();
}

void EMAIL_SMTPClient::slotSSLConnected()
{
    // m_upgrading tells a handshake after STARTTLS from one made right after connecting. Only the
    // latter is followed by a server greeting, which the code below waits for.
    if (m_upgrading) {
        // TLS is up on the same connection: greet again, the capabilities may have changed.
        m_upgrading = false;
        // Cleared so that the reply to the second EHLO leads on to the login instead of another
        // STARTTLS.
        m_needStarttls = false;
        m_state = StateEhlo;
        sendCommand(QByteArray("EHLO ") + kGreetingName + "\r\n");
        return;
    }
    m_state = StateGreeting;
    mTimer->start(ReplyTimeout);
}

void EMAIL_SMTPClient::slotSSLFailed(int code)
{
    mTimer->stop();
    emit sslError(code);
    closeSocket();
}

void EMAIL_SMTPClient::closeSocket()
{
    mSocket->close();
    m_state = StateIdle;
}

void EMAIL_SMTPClient::refuseClearLogin()
{
    mTimer->stop();
    emit sslError(EMAIL_SSLSocket_Cal::ErrorTlsNotOffered);
    if (mSocket->isOpen())
        sendCommand("QUIT\r\n");
    // sendCommand() has started the timer again; left running, it would report a timeout for a
    // session that is already over.
    mTimer->stop();
    closeSocket();
}

// The signal comes last, when the socket is closed and the state idle, so a receiver may start
// another session from its slot.
void EMAIL_SMTPClient::fail(int code)
{
    mTimer->stop();
    closeSocket();
    emit sendFail(code);
}

void EMAIL_SMTPClient::responseHandler()
{
    // One readyRead can bring several lines or only part of one. An incomplete line stays in the
    // socket, and the reply fields are members so that a reply can span calls.
    while (mSocket->canReadLine()) {
        QString line = mSocket->readLine().trimmed();
        if (line.isEmpty())
            continue;
        // "250-AUTH LOGIN" has a hyphen at index 3, so more lines follow; "250 OK" or a bare "250"
        // ends the reply.
        const bool continuation = line.size() > 3 && line.at(3) == '-';
        const QString code = line.left(3);
        if (!m_replyPending) {
            m_firstLine = line;
            m_replyPending = true;
        }
        if (m_state == StateEhlo && code == "250")
            m_reply += line;
        if (continuation)
            continue;
        // A complete reply.
        m_replyPending = false;
        mTimer->stop();
        bool ok;
        if (m_state == StateEhlo) {
            ok = code == "250";
            if (ok)
                m_authMethod = m_reply.contains("AUTH") ? 1 : 0;
        } else {
            // Outside EHLO the first line decides, and a listed code counts as success whatever
            // the state; positive() works out from m_state what it means.
            static const char *const good[] = {"220", "221", "250", "354", "235", "334"};
            ok = false;
            for (const char *g : good)
                ok = ok || m_firstLine.startsWith(g);
            if (m_firstLine.startsWith("452"))
                quit();
            m_reply.clear();
        }
        if (m_state == StateStarttls) {
            // The code is checked again because the list above would also let a 250 through. After
            // startTLS() the handshake comes next rather than reply lines, so the loop is left.
            if (ok && m_firstLine.startsWith("220") && mSocket->startTLS()) {
                m_upgrading = true;
                mTimer->start(ReplyTimeout);
            } else {
                refuseClearLogin();
            }
            return;
        }
        if (ok)
            positive();
        else if (m_needStarttls && m_state == StateEhlo)
            refuseClearLogin(); // falling back to HELO would not switch to TLS either
        else
            negative();
        // The step just taken may have ended the session; lines still buffered would then answer
        // no command.
        if (m_state == StateIdle)
            return;
    }
}

void EMAIL_SMTPClient::sendMailFrom()
{
    m_state = StateMailFrom;
    sendCommand("MAIL FROM:<" + m_sender.toLatin1() + ">\r\n");
}

void EMAIL_SMTPClient::sendRcpt()
{
    sendCommand("RCPT TO:<" + QByteArray(m_recipients.at(m_recipientIndex)) + ">\r\n");
}

// Takes the step after an accepted reply. sendCommand() does not touch m_state, so a case that
// moves on has to set the state itself or through a helper such as sendMailFrom().
void EMAIL_SMTPClient::positive()
{
    switch (m_state) {
    case StateGreeting:
        if (m_authenticate) {
            emit authenticating();
            m_state = StateEhlo;
            sendCommand(QByteArray("EHLO ") + kGreetingName + "\r\n");
        } else {
            m_state = StateHelo;
            sendCommand(QByteArray("HELO ") + kGreetingName + "\r\n");
        }
        break;
    case StateHelo:
        emit connected();
        sendMailFrom();
        break;
    case StateEhlo:
        if (m_needStarttls) {
            // m_reply still holds the capability lines here, because it is emptied only by the
            // next sendCommand().
            if (!m_reply.contains("STARTTLS")) {
                refuseClearLogin();
                break;
            }
            m_state = StateStarttls;
            sendCommand("STARTTLS\r\n");
            break;
        }
        // When the server lists no AUTH, sendMailFrom() replaces this state and the session goes
        // on without a login.
        m_state = StateAuth;
        if (m_authMethod == 1)
            sendCommand("AUTH LOGIN\r\n");
        else
            sendMailFrom();
        break;
    case StateAuth:
        m_state = StateUser;
        // The length counts UTF-8 bytes, not characters: a five-letter name with one "é" gives 6.
        // The temporary arrays live until the whole expression ends, so the pointer stays valid
        // during the call.
        sendCommand(EMAIL_Util::encB64(m_user.toUtf8().constData(), (unsigned long)m_user.toUtf8().size(), 0) +
                    "\r\n");
        break;
    case StateUser:
        m_state = StatePassword;
        sendCommand(EMAIL_Util::encB64(m_password.toUtf8().constData(), (unsigned long)m_password.toUtf8().size(),
                                       0) +
                    "\r\n");
        break;
    case StatePassword:
        emit connected();
        sendMailFrom();
        break;
    case StateMailFrom: {
        m_recipients.clear();
        int result = 0;
        // The job fills both references before emit returns. An error or an empty list ends the
        // whole run, since quit() also clears the ids still waiting.
        emit getRecip(result, m_ids.value(m_messageIndex), m_recipients);
        if (result == 0 && !m_recipients.isEmpty()) {
            m_recipientIndex = 0;
            m_state = StateRcptTo;
            sendRcpt();
        } else {
            quit();
        }
        break;
    }
    case StateRcptTo:
        // With three recipients the index goes 0, 1, 2, one accepted reply at a time; at 2 the
        // test 3 < 3 fails and the text is requested.
        if (m_recipientIndex + 1 < m_recipients.size()) {
            ++m_recipientIndex;
            sendRcpt();
        } else {
            int result = 0;
            QCString uid;
            emit getSmartForwardUID(result, uid);
            m_efwdSent = result == 1 && !uid.isEmpty();
            if (m_efwdSent)
                sendCommand("EFWD " + QByteArray(uid) + "\r\n");
            else
                sendCommand("DATA\r\n");
            m_state = StateData;
            m_reply.clear();
            // The text begins at the start of a line, so a dot as its very first byte has to be
            // doubled too.
            m_lineStart = true;
        }
        break;
    case StateData:
        emit sending(m_messageIndex);
        // Set before the call, because data() returns at once in other states.
        m_state = StateText;
        data();
        break;
    case StateText:
        break;
    case StateEndOfData:
        // Emitted only after the server has accepted the text, since the job moves the message to
        // Sent Items on this signal. With two ids, index 0 leads to RSET and a new MAIL FROM on
        // the same connection, and index 1 leads to QUIT.
        emit mailSent(m_messageIndex, m_ids.value(m_messageIndex), 0);
        ++m_messageIndex;
        if (m_messageIndex < m_ids.size()) {
            m_recipients.clear();
            m_recipientIndex = 0;
            m_state = StateRset;
            sendCommand("RSET\r\n");
        } else {
            // Tells slotConnectionClosed() that a server hanging up without answering QUIT is no
            // failure.
            m_allSent = true;
            quit();
        }
        break;
    case StateRset:
        sendMailFrom();
        break;
    case StateQuit:
        m_state = StateIdle;
        emit disConnected();
        closeSocket();
        break;
    default:
        break;
    }
}

// The fail code tells the job which stage was refused, such as 8 for the password and 9 for a
// recipient. fail() closes the connection, so one refused recipient also ends the run for the
// messages after it.
void EMAIL_SMTPClient::negative()
{
    switch (m_state) {
    case StateGreeting:
    case StateHelo:
    case StateUser:
        fail(7);
        break;
    case StateEhlo:
        // Reached only when no STARTTLS is needed, as responseHandler() handles that case first.
        // After HELO the session goes straight to MAIL FROM without a login.
        m_state = StateHelo;
        sendCommand(QByteArray("HELO ") + kGreetingName + "\r\n");
        break;
    case StateAuth:
        sendMailFrom();
        break;
    case StatePassword:
        fail(8);
        break;
    case StateRcptTo:
        fail(9);
        break;
    case StateData:
        // Only the carrier's own server knows EFWD. The text sent after it holds every attachment
        // the forward has, so a server that does not know the command gets it with DATA in the same
        // transaction; any other refusal is a refusal of the message.
        if (m_efwdSent && (m_firstLine.startsWith("500") || m_firstLine.startsWith("502") ||
                           m_firstLine.startsWith("504"))) {
            m_efwdSent = false;
            sendCommand("DATA\r\n");
            m_lineStart = true;
            break;
        }
        fail(13);
        break;
    case StateMailFrom:
    case StateText:
    case StateEndOfData:
    case StateRset:
    case StateQuit:
        fail(13);
        break;
    default:
        break;
    }
}

void EMAIL_SMTPClient::data()
{
    if (m_state != StateText)
        return;
    int result = 0;
    QByteArray chunk;
    emit dataReq(result, chunk);
    // Returning without the end line keeps the server from taking a cut-off text as a whole
    // message.
    if (result == -1)
        return;
    m_bytesWritten = 0;
    m_sendBuffer.clear();
    if (chunk.isEmpty()) {
        // Set before the end line is written, so that a failure from here on is reported as an
        // unknown outcome.
        m_state = StateEndOfData;
        // The end line follows the text's last line end; text without one gets it first.
        const QByteArray end = m_lineStart ? QByteArray(".\r\n") : QByteArray("\r\n.\r\n");
        mSocket->writeBlock(end.constData(), unsigned(end.size()));
        mSocket->flush();
        mTimer->start(ReplyTimeout);
        return;
    }
    m_sendBuffer = EMAIL_DotStream::stuff(chunk.constData(), chunk.size(), m_lineStart);
    if (mSocket->writeBlock(m_sendBuffer.constData(), unsigned(m_sendBuffer.size())) == -1) {
        fail(4);
        return;
    }
    mSocket->flush();
}

void EMAIL_SMTPClient::slotBytesWritten(int n)
{
    if (m_state != StateText)
        return;
    // The socket may report a chunk in pieces: for 1002 stuffed bytes, 600 asks for nothing yet
    // and a further 402 does. Clearing the buffer prevents a second request for the same chunk,
    // and the zero timer keeps data() from running inside the socket's signal.
    m_bytesWritten += n;
    if (m_bytesWritten >= m_sendBuffer.size() && !m_sendBuffer.isEmpty()) {
        m_sendBuffer.clear();
        QTimer::singleShot(0, this, SLOT(data()));
    }
}

void EMAIL_SMTPClient::quit()
{
    emit disconnecting();
    sendCommand("QUIT\r\n");
    m_state = StateQuit;
    m_ids.clear();
    m_recipients.clear();
    m_messageIndex = 0;
    m_recipientIndex = 0;
}

void EMAIL_SMTPClient::stop()
{
    // Only states above 3 get a QUIT; before that the greeting or the handshake is still pending.
    if (m_state > StateHandshake)
        quit();
    m_ids.clear();
    m_recipients.clear();
    m_messageIndex = 0;
    m_recipientIndex = 0;
    // Idle before close(), so slotConnectionClosed() stays silent and the job gets no failure for
    // its own cancel.
    m_state = StateIdle;
    mTimer->stop();
    mSocket->close();
}

void EMAIL_SMTPClient::timeoutHandler()
{
    fail(m_state == StateEndOfData ? int(CodeOutcomeUnknown) : 14);
}

void EMAIL_SMTPClient::slotSocketError(int e)
{
    mTimer->stop();
    // Read before the state is reset, or the unknown outcome would be lost. Otherwise socket error
    // 0 becomes code 2, 1 becomes 3, and other values become 4.
    const bool unknown = m_state == StateEndOfData;
    m_state = StateIdle;
    emit sendFail(unknown ? int(CodeOutcomeUnknown) : e == 0 ? 2 : e == 1 ? 3 : 4);
}

void EMAIL_SMTPClient::slotConnectionClosed()
{
    // An idle state means that the session has already ended and been dealt with.
    if (m_state == StateIdle)
        return;
    mTimer->stop();
    if (!m_allSent)
        emit sendFail(m_state == StateEndOfData ? int(CodeOutcomeUnknown) : 4);
    emit disConnected();
    m_state = StateIdle;
}
