/*
 * Ties a channel object's lifetime to the process-wide listener: construction takes a reference
 * and attaches, destruction detaches and gives the reference back. Sending and lookup are static
 * and go straight to the transport, so they need no channel object. Arriving messages enter
 * through receive, which emits the signal.
 */
#include "qcopchannel.h"

#include "qcoptransport.h"

QCopChannel::QCopChannel(const QCString &channel, QObject *parent, const char *name)
    : QObject(parent), m_channel(channel)
{
    // Signals name the Qt 2 type; queued connections and spies need to know it is a QByteArray.
    static const int registered = qRegisterMetaType<QCString>("QCString");
    Q_UNUSED(registered);
    if (name)
        setObjectName(QString::fromLatin1(name));
    qcop::Listener::acquire()->attach(this);
}

QCopChannel::~QCopChannel()
{
    // Detaching comes first, because the last release deletes the listener.
    if (auto *l = qcop::Listener::current())
        l->detach(this);
    qcop::Listener::release();
}

bool QCopChannel::isRegistered(const QCString &channel) { return qcop::isRegistered(channel); }

bool QCopChannel::send(const QCString &channel, const QCString &msg)
{
    return qcop::sendMessage(channel, msg, QByteArray());
}

bool QCopChannel::send(const QCString &channel, const QCString &msg, const QByteArray &data)
{
    return qcop::sendMessage(channel, msg, data);
}

void QCopChannel::receive(const QCString &msg, const QByteArray &data) { emit received(msg, data); }
