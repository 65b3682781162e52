#include "qsocket.h"

#include <QTcpSocket>

#include <unistd.h>

QSocket::QSocket(QObject *parent, const char *name) : QObject(parent), m_socket(new QTcpSocket(this))
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    connect(m_socket, &QTcpSocket::hostFound, this, &QSocket::hostFound);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_established = true;
        emit connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &QSocket::readyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { emit bytesWritten(int(n)); });
    connect(m_socket, &QTcpSocket::disconnected, this, &QSocket::onDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onError(int(e)); });
}

QSocket::~QSocket()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

QSocket::State QSocket::state() const
{
    switch (m_socket->state()) {
    case QAbstractSocket::HostLookupState:
        return HostLookup;
    case QAbstractSocket::ConnectingState:
        return Connecting;
    case QAbstractSocket::ConnectedState:
        return Connected;
    case QAbstractSocket::ClosingState:
        return Closing;
    default:
        return Idle;
    }
}

int QSocket::socket() const { return int(m_socket->socketDescriptor()); }

void QSocket::setSocket(int socket)
{
    dropConnection();
    m_closing = m_delayedClose = m_failed = false;
    m_peerName.clear();
    // The descriptor is ours from here on, even when Qt cannot use it.
    m_established = m_socket->setSocketDescriptor(socket, QAbstractSocket::ConnectedState);
    if (!m_established && socket >= 0)
        ::close(socket);
}

void QSocket::connectToHost(const QString &host, quint16 port)
{
    dropConnection();
    m_closing = m_delayedClose = m_failed = m_established = false;
    m_peerName = host;
    m_socket->connectToHost(host, port);
}

void QSocket::dropConnection()
{
    // Ending a connection to start another is not the other side closing: no signal, and a
    // delayed close cut short here did not finish.
    m_closing = true;
    m_delayedClose = false;
    m_socket->abort();
}

QHostAddress QSocket::peerAddress() const { return m_socket->peerAddress(); }
quint16 QSocket::peerPort() const { return m_socket->peerPort(); }
QHostAddress QSocket::address() const { return m_socket->localAddress(); }
quint16 QSocket::port() const { return m_socket->localPort(); }

void QSocket::close()
{
    m_closing = true;
    // Qt 5 keeps the connection until the unwritten bytes went out (Qt 2's Closing state).
    m_delayedClose = m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() > 0;
    m_socket->close();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        m_closing = m_delayedClose = false;
}

void QSocket::flush() { m_socket->flush(); }

bool QSocket::isOpen() const { return m_socket->isOpen(); }

unsigned long QSocket::bytesAvailable() const
{
    return m_socket->isOpen() ? (unsigned long)m_socket->bytesAvailable() : 0;
}

int QSocket::bytesToWrite() const { return int(m_socket->bytesToWrite()); }

int QSocket::readBlock(char *data, uint maxlen)
{
    if (!data || !m_socket->isOpen())
        return -1;
    return int(m_socket->read(data, qint64(maxlen)));
}

int QSocket::writeBlock(const char *data, uint len)
{
    if (!data || m_socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    return int(m_socket->write(data, qint64(len)));
}

bool QSocket::canReadLine() const { return m_socket->isOpen() && m_socket->canReadLine(); }

QString QSocket::readLine()
{
    if (!canReadLine())
        return QString();
    return QString::fromLatin1(m_socket->readLine());
}

void QSocket::onDisconnected()
{
    if (m_closing) {
        // Our own close: only the end of a delayed close is announced.
        const bool delayed = m_delayedClose;
        m_closing = m_delayedClose = false;
        if (delayed)
            emit delayedCloseFinished();
        return;
    }
    // A failure was reported as error() already.
    if (!m_failed)
        emit connectionClosed();
}

void QSocket::onError(int socketError)
{
    // Whatever ends a delayed close early (the peer's reset included) left bytes unsent.
    if (m_closing)
        m_delayedClose = false;
    // The other side closing is no error here: connectionClosed() reports it.
    if (socketError == QAbstractSocket::RemoteHostClosedError)
        return;
    m_failed = true;
    if (socketError == QAbstractSocket::HostNotFoundError)
        emit error(ErrHostNotFound);
    else if (socketError == QAbstractSocket::ConnectionRefusedError || !m_established)
        emit error(ErrConnectionRefused);
    else
        emit error(ErrSocketRead);
}
