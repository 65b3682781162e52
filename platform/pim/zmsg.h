#pragma once
// ZMsg: a platform message to a named channel; the arguments are written with QDataStream into
// the message's data before send(). Messages travel as QCop messages, so a QCopChannel listening
// on the channel (in any process) receives them.
#include "qcstring.h"

#include <QByteArray>
#include <QDataStream>

class ZMsg {
public:
    ZMsg(const QCString &channel, const QCString &message);
    QDataStream &dataStream() { return m_stream; }
    // True when every listener got the message (also when none listens).
    bool send();

private:
    QCString m_channel, m_message;
    QByteArray m_data;
    QDataStream m_stream;
};
