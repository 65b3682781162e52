#pragma once
// QCopChannel: named channels carrying short messages with a byte-array payload between processes.
//
// Every process that listens on a channel owns one private UNIX socket; a channel is registered by
// a file naming that socket. A sender connects to each registered listener and writes the message.
// No daemon: the first listener makes the shared folder, a dead listener is found by its refused
// socket and its registrations are removed by whoever finds it.
#include "qcstring.h"

#include <QObject>

class QCopChannel : public QObject {
    Q_OBJECT
public:
    explicit QCopChannel(const QCString &channel, QObject *parent = nullptr, const char *name = nullptr);
    ~QCopChannel() override;

    QCString channel() const { return m_channel; }

    // True while some live process (this one included) listens on channel.
    static bool isRegistered(const QCString &channel);

    // Delivers to every listener of channel, this process included (queued, from its event loop).
    // False when a live listener could not be given the message, or the message is too large.
    static bool send(const QCString &channel, const QCString &msg);
    static bool send(const QCString &channel, const QCString &msg, const QByteArray &data);

    // Called for each message arriving on this channel; emits received.
    virtual void receive(const QCString &msg, const QByteArray &data);

signals:
    void received(const QCString &msg, const QByteArray &data);

private:
    QCString m_channel;
};
