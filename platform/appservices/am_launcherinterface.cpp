#include "am_launcherinterface.h"

#include "am_servicelog.h"
#include "qcopchannel.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <atomic>

namespace {
std::atomic<bool> g_result{true};
const char kMagic[] = "AMACTION1";

QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
}  // namespace

AM_ActionData::AM_ActionData() = default;

bool AM_ActionData::invoke() const
{
    AM_LauncherInterface launcher;
    return launcher.doAction(*this);
}

QByteArray AM_ActionData::serialize() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << QByteArray(kMagic) << m_systemApp << m_action << m_object << m_openApp << m_encoded << m_values;
    return out.toBase64();
}

bool AM_ActionData::deserialize(const QByteArray &data, AM_ActionData &out)
{
    const QByteArray raw = QByteArray::fromBase64(data);
    QDataStream s(raw);
    QByteArray magic;
    AM_ActionData a;
    s >> magic >> a.m_systemApp >> a.m_action >> a.m_object >> a.m_openApp >> a.m_encoded >> a.m_values;
    if (s.status() != QDataStream::Ok || magic != kMagic)
        return false;
    out = a;
    return true;
}

QString AM_ActionData::describe() const
{
    QString d = QStringLiteral("action=%1 object=%2 system=%3").arg(m_action, m_object, flag(m_systemApp));
    if (!m_openApp.isNull())
        d += QStringLiteral(" openApp=") + m_openApp.toString();
    if (!m_encoded.isEmpty())
        d += QStringLiteral(" encoded=") + QString::fromUtf8(m_encoded);
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        d += QStringLiteral(" %1=%2").arg(it.key(), it.value());
    return d;
}

AM_LauncherInterface::AM_LauncherInterface() = default;
AM_LauncherInterface::~AM_LauncherInterface() = default;

bool AM_LauncherInterface::doAction(const AM_ActionData &action) const
{
    AM_ServiceLog::record(QStringLiteral("doAction ") + action.describe());
    return g_result;
}

bool AM_LauncherInterface::launchApp(const QUuid &app, bool raise)
{
    AM_ServiceLog::record(QStringLiteral("launchApp %1 %2").arg(app.toString(), flag(raise)));
    return g_result;
}

bool AM_LauncherInterface::launchApp(const QUuid &app, const QString &args, bool raise)
{
    AM_ServiceLog::record(QStringLiteral("launchApp %1 %2 args=%3").arg(app.toString(), flag(raise), args));
    return g_result;
}

bool AM_LauncherInterface::autoOpen(const QString &path, bool raise)
{
    AM_ServiceLog::record(QStringLiteral("autoOpen %1 %2").arg(path, flag(raise)));
    return g_result;
}

bool AM_LauncherInterface::autoOpenWithAnotherApp(const QUuid &app, const QString &target, bool raise)
{
    AM_ServiceLog::record(
        QStringLiteral("autoOpenWithAnotherApp %1 %2 %3").arg(app.toString(), target, flag(raise)));
    return g_result;
}

void AM_LauncherInterface::setResult(bool ok)
{
    g_result = ok;
}

AM_ActionReceiver *AM_ActionReceiver::instance()
{
    static AM_ActionReceiver *receiver = new AM_ActionReceiver;
    return receiver;
}

AM_ActionReceiver::AM_ActionReceiver()
{
    qRegisterMetaType<AM_ActionData>("AM_ActionData");
    m_channel = new QCopChannel(channelFor(QCoreApplication::applicationName()), this);
    connect(m_channel, &QCopChannel::received, this, &AM_ActionReceiver::slotMessage);
}

QCString AM_ActionReceiver::channelFor(const QString &appName)
{
    return QCString("AM/Action/") + appName.toUtf8();
}

bool AM_ActionReceiver::sendTo(const QString &appName, const AM_ActionData &action)
{
    return QCopChannel::send(channelFor(appName), QCString("receiveAction(QByteArray)"), action.serialize());
}

void AM_ActionReceiver::slotMessage(const QCString &msg, const QByteArray &data)
{
    if (msg != "receiveAction(QByteArray)")
        return;
    AM_ActionData a;
    if (AM_ActionData::deserialize(data, a))
        emit receiveAction(a);
}

AM_ActionParser::AM_ActionParser()
{
    const QByteArray env = qgetenv(environmentName());
    if (!env.isEmpty())
        m_has = AM_ActionData::deserialize(env, m_action);
}

bool AM_ActionParser::getAction(AM_ActionData &out) const
{
    if (!m_has)
        return false;
    out = m_action;
    return true;
}
