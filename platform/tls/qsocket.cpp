/*
 * Wraps a QTcpSocket and turns its state changes, errors and byte counts into this class's own
 * signals, so control runs from the event loop through the connections made in the constructor.
 * Two flags decide what gets out: m_closing mutes state and error reports while the object itself
 * aborts the socket, and m_connectedSeen ties connectionClosed() to a connection that was really
 * made. Reads and writes work on the inner socket's buffers and do not wait.
 */
#include "qsocket.h"

#include <QTcpSocket>

QSocket::QSocket(QObject *parent, const char *name) : QObject(parent), m_socket(new QTcpSocket(this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    QObject::connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        onStateChanged(int(s));
    });
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, &QSocket::readyRead);
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { emit bytesWritten(int(n)); });
    QObject::connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::errorOccurred), this,
                     [this](QAbstractSocket::SocketError e) { onError(int(e)); });
}

QSocket::~QSocket()
{
    // Stays set for good: abort() can change the state at once, and no state or error signal
    // should leave an object whose derived part is already gone.
    m_closing = true;
    m_socket->abort();
}

void QSocket::connectToHost(const QString &host, unsigned short port)
{
    // Dropping an earlier connection is muted, so a reconnect does not report connectionClosed()
    // for it. The flag has to be down again before the new attempt, or its hostFound() and
    // connected() would be lost.
    m_closing = true;
    m_socket->abort();
    m_closing = false;
    m_connectedSeen = false;
    m_socket->connectToHost(host, port);
}

void QSocket::onStateChanged(int s)
{
    if (m_closing)
        return;
    switch (QAbstractSocket::SocketState(s)) {
    // Connecting starts once the name lookup is done, which makes this the moment for hostFound().
    case QAbstractSocket::ConnectingState:
        emit hostFound();
        break;
    case QAbstractSocket::ConnectedState:
        m_connectedSeen = true;
        emit connected();
        break;
    case QAbstractSocket::UnconnectedState:
        // A failed attempt ends in this state too, but never set the flag, so it yields error()
        // without connectionClosed().
        if (m_connectedSeen) {
            m_connectedSeen = false;
            emit connectionClosed();
        }
        break;
    default:
        break;
    }
}

void QSocket::onError(int e)
{
    if (m_closing)
        return;
    switch (QAbstractSocket::SocketError(e)) {
    case QAbstractSocket::RemoteHostClosedError:
        return; // reported as connectionClosed()
    case QAbstractSocket::ConnectionRefusedError:
        emit error(ErrConnectionRefused);
        break;
    case QAbstractSocket::HostNotFoundError:
        emit error(ErrHostNotFound);
        break;
    default:
        emit error(ErrSocketRead);
        break;
    }
}

QSocket::State QSocket::state() const
{
    switch (m_socket->state()) {
    case QAbstractSocket::HostLookupState: return HostLookup;
    case QAbstractSocket::ConnectingState: return Connecting;
    case QAbstractSocket::ConnectedState: return Connected;
    case QAbstractSocket::ClosingState: return Closing;
    default: return Idle;
    }
}

int QSocket::socket() const { return int(m_socket->socketDescriptor()); }
bool QSocket::isOpen() const { return m_socket->isOpen(); }
bool QSocket::canReadLine() const { return m_socket->canReadLine(); }

QString QSocket::readLine()
{
    // A partial line stays buffered. An empty result means no whole line yet; a blank line still
    // arrives with its newline.
    if (!m_socket->canReadLine())
        return QString();
    return QString::fromLatin1(m_socket->readLine());
}

int QSocket::readBlock(char *data, unsigned int maxlen)
{
    if (!m_socket->isOpen())
        return -1;
    return int(m_socket->read(data, maxlen));
}

int QSocket::writeBlock(const char *data, unsigned int len)
{
    if (!m_socket->isOpen())
        return -1;
    return int(m_socket->write(data, len));
}

void QSocket::flush() { m_socket->flush(); }
unsigned long QSocket::bytesAvailable() const { return (unsigned long)m_socket->bytesAvailable(); }

void QSocket::close()
{
    // abort() discards queued bytes that have not gone out, and the flag keeps this local close
    // from being reported as connectionClosed().
    m_closing = true;
    m_connectedSeen = false;
    m_socket->abort();
    m_closing = false;
}
