/*
 * Drives a non-blocking TLS session by hand over an inner socket and gives the result the
 * interface of a plain QSocket. Incoming bytes go from the inner socket through the read callback
 * into the TLS context, and readMore() stores the decrypted data in a ring buffer that the line
 * and block readers drain. connect() must come first; the handshake waits for openSSL() or
 * startTLS(), then advances on timer ticks and on arriving data until one of the two outcome
 * signals is emitted. m_tlsState decides the source for each read and the path for each write, so
 * the order in which it is set around SSLClose() matters. With neither TLS nor a later switch
 * enabled, calls go straight to the QSocket base.
 */
#include "emailsslsocket.h"

#include <QHostAddress>
#include <QTimer>

#include <cstring>
#include <vector>

// ---- EMAIL_RingBuffer -------------------------------------------------------------------------

EMAIL_RingBuffer::EMAIL_RingBuffer(int capacity) : m_data(capacity > 0 ? capacity : 1, '\0') {}

// Equal positions mean either empty or full, and m_full tells the two apart. Otherwise the
// capacity is added before the modulo to keep a wrapped difference positive: with capacity 8, read
// at 6 and write at 2, (2 - 6 + 8) % 8 gives 4 used bytes.
int EMAIL_RingBuffer::usedSpace() const
{
    if (m_full)
        return m_data.size();
    return (m_write - m_read + m_data.size()) % m_data.size();
}

int EMAIL_RingBuffer::freeSpace() const { return m_data.size() - usedSpace(); }

// Stores as much as fits and returns that count, which may be less than len; unread data is not
// overwritten. With capacity 8, read at 3 and write at 6, five bytes go in as 2 up to the end and
// 3 from the start. The write position then meets the read position and the buffer is full.
int EMAIL_RingBuffer::writeBlock(const char *data, int len)
{
    if (!data)
        return -1;
    int n = 0;
    const int cap = m_data.size();
    char *buf = m_data.data();
    while (n < len && !m_full) {
        int chunk = qMin(len - n, (m_read > m_write) ? m_read - m_write : cap - m_write);
        std::memcpy(buf + m_write, data + n, size_t(chunk));
        n += chunk;
        m_write = (m_write + chunk) % cap;
        // A chunk is at least one byte here, so meeting the read position after a write can only
        // mean full, not empty.
        if (m_write == m_read)
            m_full = true;
    }
    return n;
}

// Mirror of writeBlock(): at most two copies, one up to the physical end and one from the start. A
// full buffer of 8 with both positions at 3 yields 5 bytes, then 3. It returns 0 when empty and -1
// for a null target.
int EMAIL_RingBuffer::readBlock(char *data, int len)
{
    if (!data)
        return -1;
    int n = 0;
    const int cap = m_data.size();
    const char *buf = m_data.constData();
    while (n < len && usedSpace() > 0) {
        int chunk = qMin(len - n, (m_write > m_read) ? m_write - m_read : cap - m_read);
        std::memcpy(data + n, buf + m_read, size_t(chunk));
        n += chunk;
        m_read = (m_read + chunk) % cap;
        m_full = false;
    }
    return n;
}

// Gives the offset from the read position, not an index into the storage, so readLine() can use it
// as a length. With capacity 8, read at 6 and 4 bytes used, the first stretch holds 2 bytes; a
// match at storage index 1 is offset 2 + 1 = 3.
int EMAIL_RingBuffer::find(char c) const
{
    const int used = usedSpace();
    const int cap = m_data.size();
    const char *buf = m_data.constData();
    int first = qMin(used, cap - m_read);
    if (const void *p = std::memchr(buf + m_read, c, size_t(first)))
        return int(static_cast<const char *>(p) - (buf + m_read));
    if (used > first) {
        if (const void *p = std::memchr(buf, c, size_t(used - first)))
            return first + int(static_cast<const char *>(p) - buf);
    }
    return -1;
}

bool EMAIL_RingBuffer::canReadLine() const { return find('\n') != -1; }

// Consumes nothing until a whole line is present, and returns a null string in that case. The
// newline stays at the end of the returned line, so an empty line is still distinguishable from no
// line.
QString EMAIL_RingBuffer::readLine()
{
    int k = find('\n');
    if (k < 0)
        return QString();
    QByteArray line(k + 1, '\0');
    readBlock(line.data(), k + 1);
    return QString::fromLatin1(line);
}

void EMAIL_RingBuffer::clear()
{
    m_read = m_write = 0;
    m_full = false;
}

// ---- callbacks handed to the TLS context ------------------------------------------------------

namespace {

unsigned short SocketReadCallback(_TLSBuffer buffer, unsigned long *count, void *ref)
{
    *count = 0;
    int n = static_cast<EMAIL_SSLSocket_Cal *>(ref)->socketRead((char *)buffer.data, (unsigned int)buffer.length);
    if (n < 0)
        return TLS_ERR_IO;
    // Zero bytes means nothing has arrived yet, not the end of the connection. The library must be
    // told to try again later, which is what leaves the handshake pending.
    if (n == 0)
        return TLS_WOULD_BLOCK;
    *count = (unsigned long)n;
    return TLS_OK;
}

unsigned short SocketWriteCallback(_TLSBuffer buffer, unsigned long *count, void *ref)
{
    *count = 0;
    int n = static_cast<EMAIL_SSLSocket_Cal *>(ref)->socketWrite((const char *)buffer.data,
                                                                 (unsigned int)buffer.length);
    if (n < 0)
        return TLS_ERR_IO;
    *count = (unsigned long)n;
    return TLS_OK;
}

unsigned short TLSRandomCallback(_TLSBuffer buffer, void *) { return TLSGenerateRandom(buffer); }

unsigned short CallAlertCallback(TLSContext *, _TLSAlertLevel level, _TLSAlertCode code, void *ref)
{
    // The code is kept whatever the level, so a later alert replaces an earlier one in
    // getLastAlert().
    static_cast<EMAIL_SSLSocket_Cal *>(ref)->setLastAlert(code);
    return level == TLS_ALERT_LEVEL_WARNING ? 0 : 17;
}

// The library has checked the chain against the roots and the certificate's names against the
// host (subject alternative names included); its verdict arrives here. Nothing is accepted
// unless it is trusted, error-free and names this host.
unsigned short CallCheckCertChainCallback(TLSContext *, _TLSBuffer *, unsigned long, unsigned short errorCode,
                                          unsigned char trusted, void *ref)
{
    auto *s = static_cast<EMAIL_SSLSocket_Cal *>(ref);
    if (!trusted)
        s->setLastAlert(46);
    if (errorCode == TLS_CERT_NAME_MISMATCH)
        s->setLastAlert(200);
    if (trusted && errorCode == 0)
        return 0;
    // The specific reason is saved here because the library sees just the one return value below.
    // handshake() keeps a non-zero m_lastError, so this code is the one SSLOpenFailed carries.
    s->setLastError(errorCode ? errorCode : (unsigned short)TLS_CERT_NAME_MISMATCH);
    return TLS_CERT_NAME_MISMATCH;
}

const uint16_t kSuites[] = {0x0048, 0xFF85, 0x0004, 0x0003, 0x0047, 0x0001};

} // namespace

// ---- EMAIL_SSLSocket_Cal ----------------------------------------------------------------------

EMAIL_SSLSocket_Cal::EMAIL_SSLSocket_Cal(QObject *parent) : QSocket(parent, nullptr) {}

// close() has to run while m_inner still exists, because ending the TLS session may use the write
// callback, which goes through that socket.
EMAIL_SSLSocket_Cal::~EMAIL_SSLSocket_Cal()
{
    close();
    delete m_inner;
    delete m_buffer;
}

// A return of 0 means the attempt was started; the outcome comes later through connected() or
// error(). No handshake begins here, even with TLS enabled. The previous session, socket and ring
// are discarded first, so nothing from an earlier server can be read on the new connection.
int EMAIL_SSLSocket_Cal::connect(const char *host, unsigned short port, bool)
{
    m_tlsState = TlsNone;
    m_stalled = false;
    if (!layered()) {
        QSocket::connectToHost(QString::fromLatin1(host), port);
        return 0;
    }
    dropHandshakeTimer();
    SSLClose();
    m_tlsState = TlsNone;
    m_host = QString::fromLatin1(host);
    m_hostLatin1 = m_host.toLatin1();
    if (m_inner) {
        // Signals still due from the old socket must not reach this object and be taken for the
        // new one's. Deletion is deferred because connect() may be running inside a slot called by
        // that very socket.
        m_inner->disconnect(this);
        m_inner->deleteLater();
    }
    delete m_buffer;
    m_inner = new QSocket(nullptr, nullptr);
    m_buffer = new EMAIL_RingBuffer(ReceiveBufferSize);
    if (!m_inner)
        return -1;
    QObject::connect(m_inner, SIGNAL(readyRead()), this, SLOT(slotDataReady()));
    QObject::connect(m_inner, SIGNAL(hostFound()), this, SLOT(slotHostFound()));
    QObject::connect(m_inner, SIGNAL(connectionClosed()), this, SLOT(slotConnectionClosed()));
    QObject::connect(m_inner, SIGNAL(connected()), this, SLOT(slotConnected()));
    QObject::connect(m_inner, SIGNAL(error(int)), this, SLOT(slotSocketError(int)));
    QObject::connect(m_inner, SIGNAL(bytesWritten(int)), this, SLOT(slotBytesWritten(int)));
    m_inner->connectToHost(m_host, port);
    return 0;
}

void EMAIL_SSLSocket_Cal::slotHostFound() { emit hostFound(); }
void EMAIL_SSLSocket_Cal::slotConnected() { emit connected(); }
void EMAIL_SSLSocket_Cal::slotSocketError(int e) { emit error(e); }
void EMAIL_SSLSocket_Cal::slotBytesWritten(int) {}

void EMAIL_SSLSocket_Cal::slotConnectionClosed()
{
    // Decrypt whatever the server sent before it closed, so its last reply is not lost.
    if (m_tlsState == TlsEstablished)
        readMore();
    // The signal goes out before close(), which empties the ring buffer: a listener can still read
    // the last decrypted lines while handling it.
    emit connectionClosed();
    close();
}

void EMAIL_SSLSocket_Cal::slotDataReady()
{
    if (!layered() || m_tlsState == TlsNone) {
        emit readyRead();
        return;
    }
    // During the handshake the arriving bytes belong to the TLS library, so nothing is announced;
    // slotTimeout(), connected to the same signal, consumes them.
    if (m_tlsState == TlsEstablished)
        readMore();
}

// True means that the switch was attempted, not that TLS is up. The first handshake step and any
// setup failure are handled inside this call, so SSLConnected or SSLOpenFailed can be emitted
// before it returns; connect to them beforehand.
bool EMAIL_SSLSocket_Cal::startTLS()
{
    if (m_useTls || !m_upgradeable || m_tlsState != TlsNone || !m_inner || !m_inner->isOpen())
        return false;
    // Anything the server sent ahead of the handshake would be read as plain text after it:
    // a peer that does so is not trusted with the switch.
    if (m_inner->bytesAvailable() > 0)
        return false;
    openSSL();
    return true;
}

namespace {
// Decides from the text alone, without a name lookup: a host name other than "localhost" is
// treated as remote even if it resolves to 127.0.0.1.
bool realLoopbackRule(const QString &host)
{
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}
EMAIL_SSLSocket_Cal::LoopbackRule g_loopbackRule = realLoopbackRule;
} // namespace

bool EMAIL_SSLSocket_Cal::isLoopbackHost(const QString &host) { return g_loopbackRule(host); }

// The rule is shared by the whole process, and passing null restores the built-in one.
void EMAIL_SSLSocket_Cal::setLoopbackRule(LoopbackRule rule) { g_loopbackRule = rule ? rule : realLoopbackRule; }

bool EMAIL_SSLSocket_Cal::openSSL()
{
    return SSLOpen(m_inner ? m_inner->socket() : -1, TLS_PROTOCOL_TLS12_OR_LATER) != 0;
}

// Prepares a context and takes the first handshake step. Status 0 or 3 is reported through
// onHandshakeOver() before returning; status 1 from the handshake leaves a timer and the inner
// socket's readyRead to carry on in slotTimeout().
EMAIL_SSL_STATUS_T EMAIL_SSLSocket_Cal::SSLOpen(int fd, _TLSProtocolVersion version)
{
    resetTPStatus();
    if (fd == -1)
        return 1;
    m_fd = fd;
    // Set before any handshake step, since slotTimeout() ignores calls in any other state.
    m_tlsState = TlsHandshaking;
    EMAIL_SSL_STATUS_T status = 0;
    unsigned long size = TLSContextSize(20480);
    m_ctx = static_cast<TLSContext *>(CD_malloc(size));
    if (!m_ctx) {
        status = 3;
    } else {
        // The chain stops at the first call that fails, and a context that is only partly set up
        // is never used for a handshake. The callbacks receive this object as their reference, so
        // the context must not outlive it.
        bool ok = TLSInitContext(m_ctx, 20480, 0) == 0 && TLSInitCMContext(&m_cm) == 0 &&
                  TLSEnableNonBlocking(m_ctx) == 0 && TLSSetRandomFunc(m_ctx, TLSRandomCallback) == 0 &&
                  TLSSetRandomRef(m_ctx, this) == 0 && TLSSetReadFunc(m_ctx, SocketReadCallback) == 0 &&
                  TLSSetIORef(m_ctx, this) == 0 && TLSSetWriteFunc(m_ctx, SocketWriteCallback) == 0 &&
                  TLSSetAlertFunc(m_ctx, CallAlertCallback) == 0 && TLSSetAlertRef(m_ctx, this) == 0 &&
                  TLSSetCipherSuites(m_ctx, kSuites, 6) == 0 &&
                  TLSSetCheckCertificateChainFunc(m_ctx, CallCheckCertChainCallback) == 0 &&
                  TLSSetCheckCertificateChainRef(m_ctx, this) == 0 &&
                  TLSSetProtocolVersion(m_ctx, version) == 0 &&
                  TLSSetServerName(m_ctx, m_hostLatin1.constData()) == 0 &&
                  TLSAddRootCertificates(m_ctx, &m_cm) == 0;
        if (!ok) {
            SSLClose();
            status = 3;
        }
    }
    if (status != 0) {
        m_tlsState = TlsFailed;
        onHandshakeOver(status);
        return status;
    }
    handshake(status);
    if (status != 1) {
        onHandshakeOver(status);
        return status;
    }
    dropHandshakeTimer();
    m_countdown = HandshakePolls;
    m_handshakeTimer = new QTimer(this);
    QObject::connect(m_handshakeTimer, SIGNAL(timeout()), this, SLOT(slotTimeout()));
    m_handshakeTimer->start(1000);
    // The server's reply usually arrives long before the next poll: advance on every read too.
    QObject::connect(m_inner, SIGNAL(readyRead()), this, SLOT(slotTimeout()));
    return status;
}

// Takes one non-blocking step. The result appears both in status and in the return value: 1 and 1
// while pending, 0 and 0 when established, 3 and -1 when failed.
int EMAIL_SSLSocket_Cal::handshake(EMAIL_SSL_STATUS_T &status)
{
    unsigned short r = TLSHandshake(m_ctx);
    if (r == TLS_WOULD_BLOCK) {
        status = 1;
        return 1;
    }
    if (r == TLS_OK || r == TLS_OK_RESUMED) {
        m_tlsState = TlsEstablished;
        status = 0;
        uint16_t cipher = 0;
        TLSGetNegotiatedCipher(m_ctx, &cipher);
        m_cipher = cipher;
        _TLSProtocolVersion v = 0;
        TLSGetProtocolVersion(m_ctx, &v);
        m_version = v;
        if (v == 2)
            m_lastAlert = 201;
        return 0;
    }
    // A certificate callback may already have stored a more precise code during the step above;
    // the general result fills in only when there is none.
    if (m_lastError == 0)
        m_lastError = r;
    SSLClose();
    // Must follow SSLClose(), which would otherwise set the state back to TlsNone and make the
    // read and write methods treat the connection as a plain one.
    m_tlsState = TlsFailed;
    status = 3;
    return -1;
}

// Called by the one-second timer and by arriving data. Both advance the handshake, but only timer
// ticks use up the countdown, so a server that sends many small pieces does not shorten the limit.
// Starting from 60, ticks 1 to 59 leave a positive count and the 60th ends the attempt, after
// about a minute.
void EMAIL_SSLSocket_Cal::slotTimeout()
{
    if (m_tlsState != TlsHandshaking || !m_ctx)
        return;
    bool fromTimer = sender() == m_handshakeTimer;
    EMAIL_SSL_STATUS_T status = 3;
    handshake(status);
    if (status == 1) {
        if (!fromTimer || --m_countdown > 0)
            return;
        status = 3;
        SSLClose();
        m_tlsState = TlsFailed;
    }
    dropHandshakeTimer();
    onHandshakeOver(status);
}

// Removes only the slotTimeout() connection; slotDataReady() stays attached to the same signal for
// the data phase. The timer is deleted later rather than at once because this can run inside its
// own timeout signal.
void EMAIL_SSLSocket_Cal::dropHandshakeTimer()
{
    if (m_inner)
        QObject::disconnect(m_inner, SIGNAL(readyRead()), this, SLOT(slotTimeout()));
    if (m_handshakeTimer) {
        m_handshakeTimer->stop();
        m_handshakeTimer->deleteLater();
        m_handshakeTimer = nullptr;
    }
}

void EMAIL_SSLSocket_Cal::onHandshakeOver(EMAIL_SSL_STATUS_T status)
{
    if (status != 0) {
        emit SSLOpenFailed(m_lastError);
        return;
    }
    emit SSLConnected();
    // Application data may have arrived together with the last handshake bytes. No further
    // readyRead is certain for it, so it is fetched now, after the client has been told that TLS
    // is up.
    if (m_inner && m_inner->bytesAvailable() > 0)
        readMore();
}

// Moves decrypted data into the ring and returns the number of bytes added, or -1 when the session
// failed. The m_readingMore guard turns a nested call into a no-op, since both would share m_work.
int EMAIL_SSLSocket_Cal::readMore(bool announce)
{
    if (m_tlsState != TlsEstablished || !m_buffer || m_readingMore)
        return 0;
    m_readingMore = true;
    if (m_work.size() != ReceiveBufferSize)
        m_work.resize(ReceiveBufferSize);
    char *work = m_work.data();
    int total = 0;
    for (;;) {
        int n = m_buffer->freeSpace();
        if (n <= 0) {
            // Remembered so that refillIfStalled() resumes once a reader has made room.
            m_stalled = true;
            break;
        }
        // Never asks for more than the ring can take, so the writeBlock() below stores everything
        // and its result needs no check.
        unsigned int count = unsigned(qMin(n, int(ReceiveBufferSize)));
        int r = SSLRead(work, &count);
        if (r == TLS_WOULD_BLOCK)
            break;
        if (r != 0) {
            m_readingMore = false;
            return -1;
        }
        if (count == 0)
            break;
        m_buffer->writeBlock(work, int(count));
        total += int(count);
    }
    // Released before readyRead is emitted, so that a handler which leads back into this method
    // can fetch more.
    m_readingMore = false;
    if (total > 0 && announce)
        emit readyRead();
    return total;
}

int EMAIL_SSLSocket_Cal::SSLRead(void *buffer, unsigned int *count)
{
    if (m_tlsState != TlsEstablished || !m_ctx) {
        *count = 0;
        return 16;
    }
    unsigned long n = *count;
    unsigned short r = TLSRead(buffer, &n, m_ctx, 0);
    // The server's orderly close of the TLS session ends the data, not the connection: what
    // was decrypted before it (its last reply) must still be read.
    if (r == TLS_ERR_CLOSED) {
        *count = 0;
        return TLS_WOULD_BLOCK;
    }
    if (r == 0 || r == TLS_WOULD_BLOCK) {
        *count = (unsigned int)n;
        return r;
    }
    *count = 0;
    SSLClose();
    m_tlsState = TlsFailed;
    return r;
}

// Loops until the whole block is accepted or the session fails. If a pass takes 6 of 10 bytes, the
// next one offers the remaining 4. A would-block result is not an error here, and only passes that
// take nothing count as stalls. bytesWritten reports the plain bytes, not their encrypted size.
int EMAIL_SSLSocket_Cal::SSLWrite(const void *buffer, unsigned int *count)
{
    if (m_tlsState != TlsEstablished || !m_ctx)
        return 1;
    const char *p = static_cast<const char *>(buffer);
    unsigned int sent = 0;
    int stalls = 0;
    while (sent < *count) {
        unsigned long n = *count - sent;
        unsigned short r = TLSWrite(p + sent, &n, m_ctx);
        if (r != 0 && r != TLS_WOULD_BLOCK) {
            SSLClose();
            m_tlsState = TlsFailed;
            return 3;
        }
        if (n == 0) {
            // The transport queues everything it is given; a pass that takes nothing twice in a
            // row is a dead connection, not a reason to spin.
            if (++stalls > 1) {
                SSLClose();
                m_tlsState = TlsFailed;
                return 3;
            }
            continue;
        }
        stalls = 0;
        sent += (unsigned int)n;
    }
    if (sent > 0)
        emit bytesWritten(int(sent));
    return 0;
}

// Does nothing without a context, so repeated calls do not free twice. The library must finish
// with the context before its memory is released.
int EMAIL_SSLSocket_Cal::SSLClose()
{
    if (!m_ctx)
        return 1;
    TLSClose(m_ctx);
    TLSDeleteCMContext(&m_cm);
    TLSDeleteContext(m_ctx);
    CD_free(m_ctx);
    m_ctx = nullptr;
    m_fd = -1;
    // A failed state is kept until the next connect(), so isOpen() stays false and reads do not
    // fall back to the inner socket.
    if (m_tlsState != TlsFailed)
        m_tlsState = TlsNone;
    return 0;
}

void EMAIL_SSLSocket_Cal::close()
{
    if (!layered()) {
        if (QSocket::isOpen())
            QSocket::close();
        return;
    }
    // The order matters: first the handshake polling stops, then the session ends while its socket
    // is still open, and the socket closes last.
    dropHandshakeTimer();
    SSLClose();
    if (m_inner && m_inner->isOpen())
        m_inner->close();
    if (m_buffer)
        m_buffer->clear();
}

bool EMAIL_SSLSocket_Cal::isOpen() const
{
    if (!layered())
        return QSocket::isOpen();
    return m_inner && m_inner->isOpen() && m_tlsState != TlsFailed;
}

// Clearing m_lastError for every new attempt is what lets handshake() recognise a code stored
// during that attempt.
void EMAIL_SSLSocket_Cal::resetTPStatus()
{
    m_lastAlert = 0xFFFF;
    m_lastError = 0;
}

int EMAIL_SSLSocket_Cal::socketID() const { return (layered() && m_inner) ? m_inner->socket() : socket(); }

// Raw transport access for the TLS callbacks. They cannot use readBlock() and writeBlock(), which
// in an established session work on decrypted data and would lead back into the TLS layer.
int EMAIL_SSLSocket_Cal::socketRead(char *data, unsigned int len)
{
    if (layered())
        return m_inner ? m_inner->readBlock(data, len) : -1;
    return QSocket::readBlock(data, len);
}

int EMAIL_SSLSocket_Cal::socketWrite(const char *data, unsigned int len)
{
    if (layered())
        return m_inner ? m_inner->writeBlock(data, len) : -1;
    return QSocket::writeBlock(data, len);
}

// A pass that stopped at a full buffer left records waiting inside the TLS layer; once the
// reader has made room they are fetched from the event loop, without waiting for the server to
// send more and without re-entering the reader.
void EMAIL_SSLSocket_Cal::refillIfStalled()
{
    if (!m_stalled || !m_buffer || m_buffer->freeSpace() <= 0)
        return;
    // Cleared before the call is queued, so several reads in a row schedule one refill; readMore()
    // sets it again if the ring fills up once more. With this object as context, the queued call
    // is dropped if the socket is destroyed first.
    m_stalled = false;
    QTimer::singleShot(0, this, [this] { readMore(true); });
}

bool EMAIL_SSLSocket_Cal::canReadLine() const
{
    if (!layered())
        return QSocket::canReadLine();
    switch (m_tlsState) {
    case TlsEstablished: return m_buffer && m_buffer->canReadLine();
    case TlsFailed: return false;
    default: return m_inner && m_inner->canReadLine();
    }
}

QString EMAIL_SSLSocket_Cal::readLine()
{
    if (!layered())
        return QSocket::readLine();
    switch (m_tlsState) {
    case TlsEstablished: {
        QString line = m_buffer ? m_buffer->readLine() : QString();
        refillIfStalled();
        return line;
    }
    case TlsFailed: return QString();
    default: return m_inner ? m_inner->readLine() : QString();
    }
}

int EMAIL_SSLSocket_Cal::readBlock(char *data, unsigned int maxlen)
{
    if (!layered())
        return QSocket::readBlock(data, maxlen);
    switch (m_tlsState) {
    case TlsEstablished: {
        if (!m_buffer)
            return 0;
        int n = m_buffer->readBlock(data, int(maxlen));
        refillIfStalled();
        return n;
    }
    case TlsFailed: return 0;
    default: return m_inner ? m_inner->readBlock(data, maxlen) : -1;
    }
}

// In an established session the result is all or nothing: len once everything was accepted,
// otherwise -1. A failed session refuses the data rather than passing it to the inner socket
// unencrypted.
int EMAIL_SSLSocket_Cal::writeBlock(const char *data, unsigned int len)
{
    if (!layered())
        return QSocket::writeBlock(data, len);
    switch (m_tlsState) {
    case TlsEstablished: {
        if (len == 0)
            return 0;
        unsigned int n = len;
        return SSLWrite(data, &n) == 0 ? int(len) : -1;
    }
    case TlsFailed: return -1;
    default: return m_inner ? m_inner->writeBlock(data, len) : -1;
    }
}

unsigned long EMAIL_SSLSocket_Cal::bytesAvailable() const
{
    if (!layered())
        return QSocket::bytesAvailable();
    // Encrypted bytes still waiting in the inner socket are left out, because readBlock() could
    // not return them yet.
    if (m_tlsState == TlsEstablished)
        return m_buffer ? (unsigned long)m_buffer->usedSpace() : 0;
    return m_inner ? m_inner->bytesAvailable() : 0;
}

void EMAIL_SSLSocket_Cal::flush()
{
    if (!layered())
        QSocket::flush();
    else if (m_inner)
        m_inner->flush();
}
