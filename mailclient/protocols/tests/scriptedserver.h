#pragma once
// A small line-based server on loopback for the cases real servers do not produce: it greets,
// records every line it receives and answers each with what the test's handler returns.
#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class ScriptedServer : public QObject {
public:
    // Returns the bytes to send for a received line (without its CR LF); data mode lines are
    // handed over too. An empty answer sends nothing.
    using Handler = std::function<QByteArray(const QByteArray &line)>;

    ScriptedServer(const QByteArray &greeting, Handler handler) : m_greeting(greeting), m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            m_socket = s;
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                while (s->canReadLine()) {
                    QByteArray line = s->readLine();
                    if (line.endsWith("\r\n"))
                        line.chop(2);
                    else if (line.endsWith('\n'))
                        line.chop(1);
                    lines << line;
                    QByteArray answer = m_handler(line);
                    if (answer == "<close>") {
                        s->disconnectFromHost();
                        return;
                    }
                    if (!answer.isEmpty())
                        s->write(answer);
                }
            });
            if (!m_greeting.isEmpty())
                s->write(m_greeting);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> lines;

private:
    QTcpServer m_server;
    QByteArray m_greeting;
    Handler m_handler;
    QTcpSocket *m_socket = nullptr;
};
