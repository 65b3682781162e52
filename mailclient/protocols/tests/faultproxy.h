#pragma once
// A TCP proxy on loopback between a mail client and a real server that breaks the server's side
// of one connection the way a bad network or a broken server does: it cuts the connection after
// N bytes, cuts it N bytes into the reply of a command, swallows the reply of a command, sends
// junk in place of it, or passes N bytes of a reply and then falls silent with the connection left
// open. Connections after the broken one pass through untouched.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

class FaultProxy : public QObject {
public:
    enum Kind { PassThrough, CutAtByte, CutInsideReply, SwallowReply, JunkReply, StallInsideReply };
    struct Fault {
        Kind kind = PassThrough;
        qint64 bytes = 0;          // CutAtByte: of the whole stream; CutInsideReply and
                                   // StallInsideReply: of the reply
        QByteArray command;        // the command whose reply is broken ("RETR", "QUIT", or after an
                                   // IMAP tag "FETCH", ...)
        int occurrence = 1;        // which sending of that command (1 = the first)
        QByteArray junk;           // JunkReply: sent in place of the reply
    };

    explicit FaultProxy(quint16 targetPort) : m_target(targetPort)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Breaks the next connection; later ones pass through.
    void arm(const Fault &f) { m_next = f; }
    int connections() const { return m_connections; }
    // The fault has happened (the cut was made, the reply swallowed or replaced).
    bool fired() const { return m_fired; }

private:
    struct Link {
        QPointer<QTcpSocket> client, server;
        Fault fault;
        qint64 sent = 0;         // bytes of the server's stream passed on
        qint64 replySent = 0;    // bytes of the broken reply passed on
        int seen = 0;            // sendings of the fault's command so far
        bool inReply = false;    // the server's bytes now are the reply to the fault's command
        QByteArray lineBuf;      // the client's partial line
        bool stalled = false;    // StallInsideReply has fallen silent
    };

    void accept()
    {
        while (QTcpSocket *c = m_server.nextPendingConnection()) {
            ++m_connections;
            m_links.emplace_back(new Link);
            Link *l = m_links.back().get();
            l->client = c;
            l->server = new QTcpSocket(this);
            l->fault = m_next;
            m_next = Fault();
            QObject::connect(c, &QTcpSocket::readyRead, this, [this, l] { fromClient(l); });
            QObject::connect(l->server.data(), &QTcpSocket::readyRead, this, [this, l] { fromServer(l); });
            QObject::connect(l->server.data(), &QTcpSocket::disconnected, this, [this, l] {
                // What the server said before it closed still goes to the client.
                if (l->server && l->server->bytesAvailable())
                    fromServer(l);
                finish(l);
            });
            QObject::connect(c, &QTcpSocket::disconnected, this, [this, l] { finish(l); });
            l->server->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    // Both sides closed and let go; the link's pointers go null as the sockets are deleted.
    void finish(Link *l)
    {
        for (QTcpSocket *s : {l->client.data(), l->server.data()}) {
            if (!s)
                continue;
            QObject::disconnect(s, nullptr, this, nullptr);
            s->disconnectFromHost();
            s->deleteLater();
        }
    }

public:
    ~FaultProxy() override
    {
        for (auto &l : m_links)
            for (QTcpSocket *s : {l->client.data(), l->server.data()})
                if (s) {
                    QObject::disconnect(s, nullptr, this, nullptr);
                    s->abort();
                    delete s;
                }
    }

private:
    void cut(Link *l)
    {
        m_fired = true;
        l->client->flush();
        l->client->disconnectFromHost();
        if (l->server)
            l->server->abort();
    }

    void fromClient(Link *l)
    {
        l->lineBuf += l->client->readAll();
        if (l->server->state() != QAbstractSocket::ConnectedState && !l->server->waitForConnected(5000))
            return;
        int nl;
        while ((nl = l->lineBuf.indexOf('\n')) >= 0) {
            const QByteArray raw = l->lineBuf.left(nl + 1);
            const QByteArray line = raw.trimmed();
            l->lineBuf.remove(0, nl + 1);
            // A new command ends the reply to the one before.
            l->inReply = false;
            const Fault &f = l->fault;
            if (f.kind != PassThrough && f.kind != CutAtByte && !m_firedOn(l) && (line.toUpper().startsWith(f.command) || line.toUpper().contains(" " + f.command + " ")) &&
                ++l->seen == f.occurrence) {
                l->inReply = true;
                if (f.kind == JunkReply) {
                    // The server never hears this command: the junk is the only answer.
                    m_fired = true;
                    l->client->write(f.junk);
                    continue;
                }
                if (f.kind == SwallowReply)
                    m_fired = true;
            }
            l->server->write(raw);
        }
    }
    bool m_firedOn(const Link *l) const { return l->seen >= l->fault.occurrence && !l->inReply; }

    void fromServer(Link *l)
    {
        if (!l->client)
            return;
        QByteArray bytes = l->server->readAll();
        if (l->stalled)
            return;
        const Fault &f = l->fault;
        if (f.kind == CutAtByte && !m_fired) {
            const qint64 room = f.bytes - l->sent;
            if (bytes.size() >= room) {
                l->client->write(bytes.left(int(room)));
                cut(l);
                return;
            }
        }
        if (l->inReply) {
            if (f.kind == SwallowReply || f.kind == JunkReply)
                return;
            if (f.kind == CutInsideReply || f.kind == StallInsideReply) {
                const qint64 room = f.bytes - l->replySent;
                if (bytes.size() >= room) {
                    l->client->write(bytes.left(int(qMax<qint64>(0, room))));
                    l->replySent = f.bytes;
                    if (f.kind == CutInsideReply) {
                        cut(l);
                    } else {
                        // Silent from here on: nothing more reaches the client, nothing is closed.
                        m_fired = true;
                        l->stalled = true;
                    }
                    return;
                }
                l->replySent += bytes.size();
            }
        }
        l->sent += bytes.size();
        l->client->write(bytes);
    }

    QTcpServer m_server;
    std::vector<std::unique_ptr<Link>> m_links;
    quint16 m_target;
    Fault m_next;
    int m_connections = 0;
    bool m_fired = false;
};
