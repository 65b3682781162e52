#include "alarmclient.h"

#include "qcopchannel.h"
#include "sysutil_record.h"

#include <QDataStream>

namespace CLI {

AlarmClient::AlarmClient(QObject *parent, const char *name) : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_channel = new QCopChannel(channelName(), this);
    connect(m_channel, &QCopChannel::received, this, &AlarmClient::slotReceived);
}

AlarmClient::~AlarmClient() = default;

void AlarmClient::setID(uint id)
{
    m_id = id;
    UTIL_recordCall(QStringLiteral("alarmclient"), QStringLiteral("setID %1").arg(id));
}

void AlarmClient::displayInfo(const QDateTime &when)
{
    UTIL_recordCall(QStringLiteral("alarmclient"),
                    QStringLiteral("displayInfo %1 %2").arg(m_id).arg(when.toString(Qt::ISODate)));
}

bool AlarmClient::sendUserAction(const QCString &msg, uint id)
{
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    s << quint32(id);
    return QCopChannel::send(channelName(), msg, data);
}

void AlarmClient::slotReceived(const QCString &msg, const QByteArray &data)
{
    if (data.size() != 4)
        return;
    QDataStream s(data);
    quint32 id = 0;
    s >> id;
    // Every display hears the channel; only the one showing this alarm answers.
    if (id != m_id)
        return;
    if (msg == "snooze(uint)")
        emit snooze(id);
    else if (msg == "dismiss(uint)")
        emit dismiss(id);
    else if (msg == "closeDisplay(uint)")
        emit closeDisplay(id);
}

} // namespace CLI
