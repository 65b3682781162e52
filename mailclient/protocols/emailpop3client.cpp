#include "emailpop3client.h"

#include "emaildatalink.h"

#include <QSet>

#include <algorithm>

EMAIL_POP3Client::EMAIL_POP3Client() : m_socket(new EMAIL_SSLSocket_Cal(this))
{
    m_timer.setParent(this);
    QObject::connect(&m_timer, SIGNAL(timeout()), this, SLOT(slotTimeOut()));
    m_silence.setParent(this);
    m_silence.setSingleShot(true);
    QObject::connect(&m_silence, SIGNAL(timeout()), this, SLOT(slotTimeOut()));
    QObject::connect(m_socket, SIGNAL(readyRead()), this, SLOT(handleResponse()));
    QObject::connect(m_socket, SIGNAL(error(int)), this, SIGNAL(errorOfSocket(int)));
    QObject::connect(m_socket, SIGNAL(hostFound()), this, SLOT(slotHostFound()));
    QObject::connect(m_socket, SIGNAL(connected()), this, SLOT(slotPlainConnected()));
    QObject::connect(m_socket, SIGNAL(connectionClosed()), this, SLOT(slotConnectionClosed()));
    QObject::connect(m_socket, SIGNAL(SSLConnected()), this, SLOT(slotConnectionEstablished()));
    QObject::connect(m_socket, SIGNAL(SSLOpenFailed(int)), this, SLOT(slotSSLFailed(int)));
}

EMAIL_POP3Client::~EMAIL_POP3Client()
{
    // The socket goes with its parent; closed here, while nothing it says reaches this client.
    m_socket->disconnect(this);
    if (m_socket->isOpen())
        m_socket->close();
}

void EMAIL_POP3Client::setLogin(const QString &name, const QString &password)
{
    m_login = name;
    m_password = password;
}

bool EMAIL_POP3Client::leavesAttachmentsOnServer() const
{
    return !m_partMode && m_index < m_messages.size() && m_messages.at(m_index).action == EMAIL_STRUCT_POP3_MSG_T::FetchByRetrForEret;
}

bool EMAIL_POP3Client::isSendableUid(const QString &uid)
{
    if (uid.isEmpty() || uid.size() > 70)
        return false;
    for (QChar ch : uid) {
        ushort u = ch.unicode();
        if (u < 0x21 || u > 0x7E)
            return false;
    }
    return true;
}

void EMAIL_POP3Client::setFetchList(const QValueList<EMAIL_STRUCT_POP3_FETCH_T> &list)
{
    if (list.isEmpty())
        return;
    m_parts.clear();
    for (const EMAIL_STRUCT_POP3_FETCH_T &f : list) {
        if (!f.uid.isEmpty() && f.partId != 0)
            m_parts.append(f);
    }
    if (!m_parts.isEmpty()) {
        m_partMode = true;
        m_index = 0;
    }
}

void EMAIL_POP3Client::connectServer(const QString &host, unsigned short port, bool useTls, bool plainRetrieve)
{
    m_expectStatus = true;
    m_state = StateIdle;
    m_listedCount = 0;
    m_skipped = 0;
    m_eretRefused = false;
    m_wholeUid.clear();
    m_inData = false;
    m_messages.clear();
    m_storedEarlier.clear();
    m_plainRetrieve = plainRetrieve;
    m_useTls = useTls;
    // The account record has no way to say the user chose a plain login: away from the
    // loopback, a plain account always switches to TLS before the login or does not log in.
    m_needStls = !useTls && !EMAIL_SSLSocket_Cal::isLoopbackHost(host);
    m_upgrading = false;
    m_socket->enableSSL(useTls);
    m_socket->allowStartTLS(m_needStls);
    // A server that never answers the connection attempt is reported by the time-out.
    armTimeout(s_commandTimeout);
    m_socket->connect(host.toLatin1().constData(), port, useTls);
}

void EMAIL_POP3Client::quitAndClose()
{
    if (m_state != StateIdle && m_socket->isOpen())
        sendRaw("QUIT\r\n");
    closeSession();
}

void EMAIL_POP3Client::closeSession()
{
    stopTimers();
    if (m_socket->isOpen())
        m_socket->close();
    m_state = StateIdle;
    m_parts.clear();
    m_accountRequest = -1;
    m_passwordCheckOnly = false;
    m_partMode = false;
}

// ---- sending ----------------------------------------------------------------------------------

int EMAIL_POP3Client::s_commandTimeout = EMAIL_POP3Client::CommandTimeout;

void EMAIL_POP3Client::setCommandTimeout(int ms) { s_commandTimeout = ms > 0 ? ms : int(CommandTimeout); }

void EMAIL_POP3Client::armTimeout(int ms)
{
    m_silence.stop();
    m_timer.start(ms);
}

void EMAIL_POP3Client::armDataTimeout(UINT32 size)
{
    m_timer.start(dataTimeout(size));
    // The size-based time is for the whole transfer and may run to hours for a large message; a
    // server that sends nothing for as long as a reply may take has gone, whatever the size.
    m_silence.start(s_commandTimeout);
}

void EMAIL_POP3Client::stopTimers()
{
    m_timer.stop();
    m_silence.stop();
}

void EMAIL_POP3Client::sendRaw(const QByteArray &bytes)
{
    m_socket->writeBlock(bytes.constData(), unsigned(bytes.size()));
    m_socket->flush();
}

void EMAIL_POP3Client::sendLine(const QString &text)
{
    sendRaw(text.toLatin1() + "\r\n");
    armTimeout(s_commandTimeout);
}

void EMAIL_POP3Client::sendCommand(const QString &verb, const QString &arg)
{
    QString line = verb + " " + arg;
    sendRaw(line.toLatin1() + "\r\n");
    if (!line.startsWith("ERET"))
        armTimeout(s_commandTimeout);
}

void EMAIL_POP3Client::sendCommandNumber(const QString &verb, UINT32 n)
{
    sendRaw((verb + " " + QString::number(n)).toLatin1() + "\r\n");
}

void EMAIL_POP3Client::sendQuit()
{
    rp(28);
    m_state = StateQuit;
    sendLine("QUIT");
}

// ---- replies ----------------------------------------------------------------------------------

QString EMAIL_POP3Client::nextToken(const QString &line, int &pos)
{
    auto sep = [](QChar c) { return c == ' ' || c == '\r' || c == '\n'; };
    while (pos < line.size() && sep(line[pos]))
        ++pos;
    int start = pos;
    while (pos < line.size() && !sep(line[pos]))
        ++pos;
    return line.mid(start, pos - start);
}

void EMAIL_POP3Client::handleResponse()
{
    if ((m_state == StatePart || m_state == StateRetr || m_state == StateTop) && !m_expectStatus) {
        readMessageData();
        return;
    }
    QString line;
    while (m_socket->canReadLine()) {
        line = m_socket->readLine().trimmed();
        if (!line.isEmpty())
            break;
    }
    if (line.isEmpty())
        return;
    int pos = 0;
    const QString status = nextToken(line, pos);
    const bool ok = status == "+OK";
    const bool err = status == "-ERR";

    switch (m_state) {
    case StateGreeting:
        rp(0);
        if (m_needStls) {
            m_state = StateStls;
            sendLine("STLS");
            break;
        }
        m_state = StateUser;
        sendCommand("USER", m_login);
        break;
    case StateStls:
        stopTimers();
        if (ok) {
            m_upgrading = true;
            armTimeout(s_commandTimeout);
            if (!m_socket->startTLS()) {
                m_upgrading = false;
                emit errorOfSSL(EMAIL_SSLSocket_Cal::ErrorTlsNotOffered);
                closeSession();
            }
        } else if (err) {
            // No STLS here: the password is not sent in clear.
            emit errorOfSSL(EMAIL_SSLSocket_Cal::ErrorTlsNotOffered);
            quitAndClose();
        }
        break;
    case StateUser:
        stopTimers();
        if (!ok && !err) {
            endOnBadReply();
        } else if (ok) {
            m_state = StateFilter;
            sendLine("set filter new");
        } else if (err) {
            rp(2);
            m_state = StateStopped;
        }
        break;
    case StateFilter:
        stopTimers();
        if (!ok && !err) {
            endOnBadReply();
            break;
        }
        // The filter is the carrier's extension; a standard server refuses it and is still
        // logged in with PASS.
        if (ok)
            rp(1);
        if (ok || err) {
            rp(3);
            m_state = StatePass;
            sendCommand("PASS", m_password);
        }
        break;
    case StateSetAccount:
        stopTimers();
        rp(ok ? 7 : 8);
        if (ok)
            emit accChanged(m_accountRequest);
        m_accountRequest = -1;
        sendQuit();
        break;
    case StatePass:
        stopTimers();
        if (!ok) {
            rp(5);
            m_state = StateStopped;
            break;
        }
        rp(4);
        if (m_passwordCheckOnly) {
            m_passwordCheckOnly = false;
            sendQuit();
        } else if (m_partMode) {
            m_expectStatus = true;
            m_index = 0;
            requestNextPart();
        } else if (m_accountRequest != -1) {
            rp(6);
            m_state = StateSetAccount;
            sendCommand("SET ACCOUNT", m_accountRequest == 0 ? "DISABLE" : "ENABLE");
        } else {
            rp(16);
            m_state = StateUidl;
            sendLine("UIDL");
        }
        break;
    case StatePart:
        if (!m_expectStatus)
            break;
        if (err && m_eretRefused) {
            // The whole message is not there (any more): this part cannot be had.
            stopTimers();
            ++m_skipped;
            ++m_index;
            requestNextPart();
        } else if (err) {
            stopTimers();
            listForParts();
        } else if (ok) {
            m_expectStatus = false;
            m_dot.reset();
            readMessageData();
        } else {
            endOnBadReply();
        }
        break;
    case StateList:
    case StateUidl: {
        const bool uidl = m_state == StateUidl;
        if (m_expectStatus) {
            if (err) {
                stopTimers();
                rp(uidl ? 18 : 15);
                m_state = StateStopped;
                break;
            }
            if (!ok) {
                endOnBadReply();
                break;
            }
            m_expectStatus = false;
        } else if (uidl ? !onUidlLine(line) : !onListLine(line)) {
            break;
        }
        while (m_socket->canReadLine()) {
            QString l = m_socket->readLine().trimmed();
            if (l.isEmpty())
                continue;
            if (uidl ? !onUidlLine(l) : !onListLine(l))
                break;
        }
        break;
    }
    case StateRetr:
    case StateTop:
        if (!m_expectStatus)
            break;
        if (err) {
            stopTimers();
            const EMAIL_STRUCT_POP3_MSG_T &m = m_messages.at(m_index);
            if (m.action == EMAIL_STRUCT_POP3_MSG_T::FetchByEret) {
                // No ERET here: fetch this and every later message with the standard RETR. The
                // attachments are left on the server (as ERET would) only while the messages stay
                // there; messages deleted after fetching are kept whole.
                m_eretRefused = true;
                m_plainRetrieve = true;
                for (int i = m_index; i < m_messages.size(); ++i)
                    if (m_messages[i].action == EMAIL_STRUCT_POP3_MSG_T::FetchByEret)
                        m_messages[i].action = m_keep ? EMAIL_STRUCT_POP3_MSG_T::FetchByRetrForEret
                                                      : EMAIL_STRUCT_POP3_MSG_T::FetchByRetr;
                fetchNext();
                break;
            }
            skipCurrent();
        } else if (ok) {
            m_expectStatus = false;
            m_dot.reset();
            m_arrived = m_arrivedLines = 0;
            m_tail[0] = m_tail[1] = 0;
            readMessageData();
        } else {
            endOnBadReply();
        }
        break;
    case StateDisc:
        stopTimers();
        fetchNext();
        break;
    case StateDele:
        if (ok) {
            stopTimers();
            rp(26);
            ++m_index;
            deleteNext();
        } else if (err) {
            stopTimers();
            rp(27);
            sendQuit();
        } else {
            endOnBadReply();
        }
        break;
    case StateQuit:
        // The session is over whatever the answer: the server closing the connection next is
        // no loss.
        stopTimers();
        m_state = StateStopped;
        rp(ok ? 29 : 30);
        break;
    default:
        break;
    }
}

bool EMAIL_POP3Client::arrivedDamaged() const
{
    if (m_partMode || m_index >= m_messages.size())
        return false;
    const EMAIL_STRUCT_POP3_MSG_T &m = m_messages.at(m_index);
    // ERET leaves parts out and TOP sends the headers only: only RETR is held to the listed size.
    if (m.action != EMAIL_STRUCT_POP3_MSG_T::FetchByRetr && m.action != EMAIL_STRUCT_POP3_MSG_T::FetchByRetrForEret)
        return false;
    if (m_arrived != 0 && (m_tail[0] != '\r' || m_tail[1] != '\n'))
        return true;
    // Some servers count their stored line ends (LF) in LIST, not the CR LF they send.
    return m.size != m_arrived && m.size != m_arrived - m_arrivedLines;
}

void EMAIL_POP3Client::endOnBadReply()
{
    closeSession();
    rp(CodeBadReply);
}

void EMAIL_POP3Client::skipCurrent()
{
    ++m_skipped;
    ++m_index;
    m_expectStatus = true;
    fetchNext();
}

bool EMAIL_POP3Client::onUidlLine(const QString &line)
{
    if (line != ".") {
        int pos = 0;
        bool okNum = false;
        UINT32 n = nextToken(line, pos).toUInt(&okNum);
        QString uid = nextToken(line, pos);
        // A UID goes back to the server in DISC and ERET: only what the protocol allows in one.
        if (okNum && !uid.isEmpty()) {
            if (m_partMode) {
                // Only the numbers of the messages whose parts are wanted matter here.
                EMAIL_STRUCT_POP3_MSG_T m;
                m.number = n;
                m.uid = uid;
                m_messages.append(m);
            } else if (isSendableUid(uid)) {
                EMAIL_STRUCT_POP3_MSG_T m;
                m.number = n;
                m.uid = uid;
                m_messages.append(m);
            } else {
                ++m_skipped;
            }
            ++m_listedCount;
        }
        return true;
    }
    stopTimers();
    if (m_partMode) {
        m_expectStatus = true;
        requestNextPart();
        return false;
    }
    rp(17);
    if (m_listedCount != 0 && !m_messages.isEmpty()) {
        m_expectStatus = true;
        m_index = 0;
        rp(13);
        m_state = StateList;
        sendLine("LIST");
    } else {
        if (m_skipped)
            emit receiveProgress(UINT16(CodeSkipped), m_skipped, m_listedCount);
        sendQuit();
    }
    return false;
}

bool EMAIL_POP3Client::onListLine(const QString &line)
{
    if (line != ".") {
        int pos = 0;
        bool ok1 = false, ok2 = false;
        nextToken(line, pos).toUInt(&ok1);
        UINT32 size = nextToken(line, pos).toUInt(&ok2);
        if (ok1 && ok2 && m_index < m_messages.size()) {
            m_messages[m_index].size = size;
            ++m_index;
        }
        return true;
    }
    stopTimers();
    rp(14);
    m_expectStatus = true;
    int status = 0;
    QStringList stored;
    emit getDownloadUidList(status, stored);
    if (status == 0)
        selectMessages(stored);
    return false;
}

void EMAIL_POP3Client::selectMessages(const QStringList &stored)
{
    m_storedEarlier.clear();
    // A limit of 0 is "no limit", not "headers of everything".
    auto fits = [this](const EMAIL_STRUCT_POP3_MSG_T &m) { return m_sizeLimit == 0 || m.size <= m_sizeLimit; };
    if (!stored.isEmpty()) {
        QSet<QString> have(stored.begin(), stored.end());
        QSet<QString> whole;
        if (!m_keep)
            whole = QSet<QString>(m_storedWhole.begin(), m_storedWhole.end());
        const QSet<QString> headersOnly(m_storedHeadersOnly.begin(), m_storedHeadersOnly.end());
        for (int i = 0; i < m_messages.size(); ++i)
            if (whole.contains(m_messages[i].uid) && have.contains(m_messages[i].uid))
                m_storedEarlier.append(m_messages[i]);
        // A message stored as its headers only is fetched whole once it fits the size limit (the
        // user raised the limit to have the rest); the job puts it in place of its headers.
        for (int i = m_messages.size() - 1; i >= 0; --i)
            if (have.contains(m_messages[i].uid) && !(headersOnly.contains(m_messages[i].uid) && fits(m_messages[i])))
                m_messages.removeAt(i);
    }
    for (EMAIL_STRUCT_POP3_MSG_T &m : m_messages) {
        if (!fits(m))
            m.action = EMAIL_STRUCT_POP3_MSG_T::FetchHeadersOnly;
        else
            m.action = m_plainRetrieve ? EMAIL_STRUCT_POP3_MSG_T::FetchByRetr : EMAIL_STRUCT_POP3_MSG_T::FetchByEret;
    }
    if (m_messages.isEmpty() && m_storedEarlier.isEmpty()) {
        stopTimers();
        if (m_skipped)
            emit receiveProgress(UINT16(CodeSkipped), m_skipped, m_listedCount);
        sendQuit();
        return;
    }
    m_index = 0;
    fetchNext();
}

void EMAIL_POP3Client::fetchNext()
{
    if (m_index >= m_messages.size()) {
        if (m_skipped)
            emit receiveProgress(UINT16(CodeSkipped), m_skipped, m_listedCount);
        if (!m_keep) {
            int status = 0;
            emit makeDurable(status);
            if (status != 0) {
                // The stored copies might not survive a power cut: the server keeps its own.
                if (m_state != StateIdle)
                    sendQuit();
                return;
            }
            m_index = 0;
            deleteNext();
        } else {
            sendQuit();
        }
        return;
    }
    EMAIL_STRUCT_POP3_MSG_T m = m_messages.at(m_index);
    m_dot.reset();
    if (m.action == EMAIL_STRUCT_POP3_MSG_T::FetchHeadersOnly) {
        emit messageInfo(m.uid, 0x10000);
        m_state = StateTop;
        sendRaw(QString("TOP %1 0\r\n").arg(m.number).toLatin1());
    } else {
        emit receiveProgress(UINT16(19), UINT32(m_index), UINT32(m_messages.size()));
        emit messageInfo(m.uid, 1);
        m_state = StateRetr;
        if (m.action == EMAIL_STRUCT_POP3_MSG_T::FetchByRetr || m.action == EMAIL_STRUCT_POP3_MSG_T::FetchByRetrForEret)
            sendCommandNumber("RETR", m.number);
        else
            sendCommand("ERET", m.uid);
    }
    armDataTimeout(m.size);
}

const EMAIL_STRUCT_POP3_MSG_T *EMAIL_POP3Client::deletable(int index) const
{
    if (index < m_messages.size()) {
        // Headers-only messages stay on the server, and so does every message that arrived damaged.
        const EMAIL_STRUCT_POP3_MSG_T &m = m_messages.at(index);
        return m.action == EMAIL_STRUCT_POP3_MSG_T::FetchHeadersOnly || m.failed ? nullptr : &m;
    }
    index -= m_messages.size();
    return index < m_storedEarlier.size() ? &m_storedEarlier.at(index) : nullptr;
}

void EMAIL_POP3Client::deleteNext()
{
    const int total = m_messages.size() + m_storedEarlier.size();
    while (m_index < total && !deletable(m_index))
        ++m_index;
    if (m_index >= total) {
        sendQuit();
        return;
    }
    rp(25);
    m_state = StateDele;
    sendCommandNumber("DELE", deletable(m_index)->number);
    armTimeout(s_commandTimeout);
}

void EMAIL_POP3Client::listForParts()
{
    m_eretRefused = true;
    m_messages.clear();
    m_expectStatus = true;
    m_state = StateUidl;
    sendLine("UIDL");
}

void EMAIL_POP3Client::requestNextPart()
{
    for (;;) {
        if (!requestPart())
            return;
        // The message came whole for an earlier part: the job takes this part from it too.
        const EMAIL_STRUCT_POP3_FETCH_T &f = m_parts.at(m_index);
        int status = 0;
        emit finishatt(status, f.messageId, f.partId, f.subPartId);
        if (status != 0)
            return;
        ++m_index;
    }
}

bool EMAIL_POP3Client::requestPart()
{
    UINT32 number = 0;
    for (; m_index < m_parts.size(); ++m_index) {
        const EMAIL_STRUCT_POP3_FETCH_T &f = m_parts.at(m_index);
        if (!isSendableUid(f.uid))
            continue;
        if (!m_eretRefused)
            break;
        auto it = std::find_if(m_messages.begin(), m_messages.end(),
                               [&](const EMAIL_STRUCT_POP3_MSG_T &m) { return m.uid == f.uid; });
        if (it != m_messages.end()) {
            number = it->number;
            break;
        }
        // The message left the server: its parts cannot be had any more.
        ++m_skipped;
    }
    if (m_index >= m_parts.size()) {
        if (m_skipped)
            emit receiveProgress(UINT16(CodeSkipped), m_skipped, UINT32(m_parts.size()));
        sendQuit();
        return false;
    }
    EMAIL_STRUCT_POP3_FETCH_T f = m_parts.at(m_index);
    emit receiveProgress(UINT16(9), UINT32(m_index), UINT32(m_parts.size()));
    emit messageInfo(f.uid, 1);
    if (m_eretRefused && f.uid == m_wholeUid)
        return true;
    m_state = StatePart;
    m_dot.reset();
    if (m_eretRefused) {
        sendCommandNumber("RETR", number);
        armDataTimeout(f.size);
        return false;
    }
    QString arg = f.uid + " " + QString::number(f.partId);
    if (f.subPartId != 0)
        arg += "." + QString::number(f.subPartId);
    if (!f.extra.isEmpty() && isSendableUid(f.extra))
        arg += " " + f.extra;
    sendCommand("ERET", arg);
    armDataTimeout(f.size);
    return false;
}

void EMAIL_POP3Client::readMessageData()
{
    if (m_inData)
        return;
    m_inData = true;
    static const int kBlock = 65536;
    QByteArray raw(kBlock, '\0');
    while (!m_dot.ended()) {
        int n = m_socket->readBlock(raw.data(), kBlock);
        if (n <= 0)
            break;
        if (m_silence.isActive())
            m_silence.start(s_commandTimeout);
        // A part fetched as its whole message may be far larger than the part: the time-out
        // waits for a silent server, not for the end of the message.
        if (partInWholeMessage())
            armDataTimeout(m_parts.at(m_index).size);
        QByteArray out;
        m_dot.feed(raw.constData(), n, out);
        if (!out.isEmpty()) {
            m_arrived += quint64(out.size());
            m_arrivedLines += quint64(out.count('\n'));
            if (out.size() >= 2) {
                m_tail[0] = out.at(out.size() - 2);
            } else {
                m_tail[0] = m_tail[1];
            }
            m_tail[1] = out.at(out.size() - 1);
            int status = 0;
            emit data(status, out);
            if (status != 0) {
                m_inData = false;
                return;
            }
        }
    }
    m_inData = false;
    if (!m_dot.ended())
        return;

    stopTimers();
    if (arrivedDamaged()) {
        // A cut or corrupted transfer: the job drops what it wrote, nothing is stored and the
        // server keeps its copy.
        m_messages[m_index].failed = true;
        ++m_skipped;
        rp(CodeDamaged);
        if (m_state == StateIdle)
            return;
        ++m_index;
        m_expectStatus = true;
        m_dot.reset();
        fetchNext();
        return;
    }
    int status = 0;
    if (m_partMode) {
        const EMAIL_STRUCT_POP3_FETCH_T &f = m_parts.at(m_index);
        emit finishatt(status, f.messageId, f.partId, f.subPartId);
        if (status == 0 && m_eretRefused)
            m_wholeUid = f.uid;
    } else {
        emit finish(status);
    }
    if (status != 0)
        return;
    m_expectStatus = true;
    m_dot.reset();
    if (m_partMode) {
        ++m_index;
        requestNextPart();
        return;
    }
    const EMAIL_STRUCT_POP3_MSG_T m = m_messages.at(m_index);
    ++m_index;
    if (m.action != EMAIL_STRUCT_POP3_MSG_T::FetchHeadersOnly) {
        m_state = StateDisc;
        sendCommand("DISC", m.uid);
    } else {
        fetchNext();
    }
}

// ---- connection -------------------------------------------------------------------------------

void EMAIL_POP3Client::slotHostFound() { EMAIL_ConCtlManager::getConCtl()->bindSocket2Link(m_socket->socketID()); }

void EMAIL_POP3Client::slotPlainConnected()
{
    if (m_useTls)
        m_socket->openSSL();
    else
        slotConnectionEstablished();
}

void EMAIL_POP3Client::slotConnectionEstablished()
{
    if (m_upgrading) {
        // TLS is up on the connection that greeted us: the login goes over it.
        m_upgrading = false;
        m_needStls = false;
        stopTimers();
        m_state = StateUser;
        sendCommand("USER", m_login);
        return;
    }
    m_state = StateGreeting;
    emit connected();
    // The greeting may already be waiting.
    if (m_socket->canReadLine())
        handleResponse();
}

void EMAIL_POP3Client::slotSSLFailed(int code)
{
    emit errorOfSSL(code);
    closeSession();
}

void EMAIL_POP3Client::slotConnectionClosed()
{
    // Replies that came with the close are read first: the server's last answer may be among them.
    for (int guard = 0; guard < 64 && m_state != StateIdle && m_state != StateStopped; ++guard) {
        const bool data = (m_state == StatePart || m_state == StateRetr || m_state == StateTop) && !m_expectStatus;
        if (!(data ? m_socket->bytesAvailable() > 0 : m_socket->canReadLine()))
            break;
        handleResponse();
    }
    // After QUIT the server ends the session by closing: that is its answer. Anywhere else a
    // reply was still due, and nothing more can come: the job ends now, not at the time-out.
    const bool quitting = m_state == StateQuit;
    const bool lost = !quitting && (m_timer.isActive() || (m_state != StateIdle && m_state != StateStopped));
    stopTimers();
    m_state = quitting ? StateStopped : StateIdle;
    m_parts.clear();
    m_accountRequest = -1;
    m_passwordCheckOnly = false;
    m_partMode = false;
    if (quitting)
        rp(29);
    else if (lost)
        rp(CodeConnectionLost);
}

void EMAIL_POP3Client::slotTimeOut()
{
    closeSession();
    rp(31);
}
