#pragma once
// QSocket: Qt 2's buffered TCP socket over Qt 5's QTcpSocket. Everything is driven by the event
// loop; a host name is resolved by Qt's own look-up (thread-safe, off the GUI thread).
//
// As in Qt 2, connectionClosed() means the other side closed: closing the socket oneself emits
// nothing (delayedCloseFinished() once the last buffered bytes went out, if any were waiting).
// Bytes that arrived before the other side closed stay readable after connectionClosed().
// The reads, writes and connect are virtual, as in Qt 2, so a secure socket can stand in for the
// plain one behind the same calls.
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpSocket;

class QSocket : public QObject {
    Q_OBJECT
public:
    enum Error { ErrConnectionRefused = 0, ErrHostNotFound = 1, ErrSocketRead = 2 };
    enum State { Idle, HostLookup, Connecting, Connected, Closing, Connection = Connected };

    explicit QSocket(QObject *parent = nullptr, const char *name = nullptr);
    ~QSocket() override;

    State state() const;
    // The descriptor, -1 when there is none.
    int socket() const;
    // Takes over a connected (or connecting) stream socket; the QSocket closes it from then on.
    virtual void setSocket(int socket);
    virtual void connectToHost(const QString &host, quint16 port);
    QString peerName() const { return m_peerName; }
    QHostAddress peerAddress() const;
    quint16 peerPort() const;
    QHostAddress address() const;
    quint16 port() const;

    // Closes the socket: unread bytes are dropped, unwritten ones still go out.
    virtual void close();
    bool isOpen() const;
    virtual void flush();
    virtual unsigned long bytesAvailable() const;
    int bytesToWrite() const;
    // -1 when the socket is not open (Qt 2's answer for a failed read or write).
    virtual int readBlock(char *data, uint maxlen);
    virtual int writeBlock(const char *data, uint len);
    virtual bool canReadLine() const;
    virtual QString readLine();

signals:
    void hostFound();
    void connected();
    void connectionClosed();
    void delayedCloseFinished();
    void readyRead();
    void bytesWritten(int nbytes);
    void error(int);

private:
    void dropConnection();
    void onDisconnected();
    void onError(int socketError);

    QTcpSocket *m_socket;
    QString m_peerName;
    bool m_closing = false;        // close() was called: the disconnect that follows is ours
    bool m_delayedClose = false;   // ... and it waited for unwritten bytes
    bool m_failed = false;         // an error ended the connection
    bool m_established = false;    // connected at least once (a failure before is a refusal)
};
