#include "zmsg.h"

#include "qcopchannel.h"

ZMsg::ZMsg(const QCString &channel, const QCString &message)
    : m_channel(channel), m_message(message), m_stream(&m_data, QIODevice::WriteOnly)
{
}

bool ZMsg::send() { return QCopChannel::send(m_channel, m_message, m_data); }
