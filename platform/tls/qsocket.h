#pragma once
// The Qt 2 buffered TCP socket: connectToHost with hostFound/connected/readyRead/bytesWritten/
// connectionClosed/error(int) signals, line and block reads, queued writes. Runs on the event
// loop of the thread that made it; never blocks.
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

    virtual void connectToHost(const QString &host, unsigned short port);
    State state() const;
    // The descriptor of the connection, -1 when there is none.
    int socket() const;
    bool isOpen() const;

    virtual bool canReadLine() const;
    virtual QString readLine();
    virtual int readBlock(char *data, unsigned int maxlen);
    virtual int writeBlock(const char *data, unsigned int len);
    virtual void flush();
    virtual unsigned long bytesAvailable() const;
    virtual void close();

signals:
    void hostFound();
    void connected();
    void connectionClosed();
    void delayedCloseFinished();
    void readyRead();
    void bytesWritten(int nbytes);
    void error(int);

private:
    void onStateChanged(int state);
    void onError(int error);

    QTcpSocket *m_socket;
    bool m_connectedSeen = false;
    bool m_closing = false;
};
