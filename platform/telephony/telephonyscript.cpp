/*
 * Keeps each scripted value as text in one group of the settings file and tells listeners by a
 * message name on the QCop channel. Most setters go through write(), which stores, flushes and
 * then announces; the readers open the file anew at each call, so nothing is cached here. The
 * messages carry no value, so a listener finds the new one only in the file. The list of client
 * calls is apart from this: it lives in this process's memory behind a mutex.
 */
#include "telephonyscript.h"

#include "phonepath.h"
#include "qcopchannel.h"
#include "zconfig.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
const char kGroup[] = "Telephony";
QMutex g_lock;
// A function-local static, so the list is built at first use whatever the order of start-up. It
// does not lock: callers hold g_lock for as long as they use the reference.
QStringList &calls()
{
    static QStringList c;
    return c;
}

// The flush comes before the send, so that a listener reading the file on the message finds the
// new value. A null message stores the value silently, as for the IMEI.
void write(const char *key, const QString &value, const char *message)
{
    ZConfig cfg(TelephonyScript::configPath());
    cfg.writeEntry(QString::fromLatin1(kGroup), QString::fromLatin1(key), value);
    cfg.flush();
    if (message)
        QCopChannel::send(TelephonyScript::channel(), QCString(message));
}
}  // namespace

QString TelephonyScript::configPath()
{
    return Plat_fixedPath("/usr/setup/telephony.cfg");
}

void TelephonyScript::setRFMode(int mode)
{
    write("RFMode", QString::number(mode), "signalSetRFModResult(bool)");
}

void TelephonyScript::setNetworkStatus(int status)
{
    write("NetworkStatus", QString::number(status), "signalNetworkStatus(TAPI_NETWORK_STATUS_E)");
}

void TelephonyScript::setSpnDisplayed(bool displayed)
{
    write("SpnDisplayed", displayed ? QStringLiteral("1") : QStringLiteral("0"),
          "signalSpnNameExtend(SERVICE_PROVIDER_DATA_S)");
}

void TelephonyScript::setServiceName(const QByteArray &utf8)
{
    write("ServiceName", QString::fromUtf8(utf8), "signalServiceName(QString)");
}

void TelephonyScript::setOrgSpnName(const QByteArray &utf8)
{
    write("OrgSpnName", QString::fromUtf8(utf8), "signalSpnNameExtend(SERVICE_PROVIDER_DATA_S)");
}

void TelephonyScript::setImsi(const QByteArray &mcc, const QByteArray &mnc, const QByteArray &msin)
{
    ZConfig cfg(configPath());
    cfg.writeEntry(QString::fromLatin1(kGroup), QStringLiteral("MCC"), QString::fromLatin1(mcc));
    cfg.writeEntry(QString::fromLatin1(kGroup), QStringLiteral("MNC"), QString::fromLatin1(mnc));
    cfg.writeEntry(QString::fromLatin1(kGroup), QStringLiteral("MSIN"), QString::fromLatin1(msin));
    // Follows mcc alone: "460" gives 1, and "" gives 0 even when mnc or msin is filled.
    cfg.writeEntry(QString::fromLatin1(kGroup), QStringLiteral("SimPresent"), mcc.isEmpty() ? 0 : 1);
    cfg.flush();
}

void TelephonyScript::setImei(const QByteArray &digits)
{
    write("IMEI", QString::fromLatin1(digits), nullptr);
}

void TelephonyScript::setClientInitResult(int result)
{
    write("ClientInitResult", QString::number(result), nullptr);
}

void TelephonyScript::setPhoneSystemStatus(int status)
{
    write("PhoneSystemStatus", QString::number(status), "signalServiceAvailability(TAPI_BOOL_STATUS_E)");
}

void TelephonyScript::setVoiceRecording(bool on)
{
    write("VoiceRecording", QString::number(on ? 1 : 0), nullptr);
}

void TelephonyScript::announceSpnName()
{
    QCopChannel::send(channel(), QCString("signalSpnNameExtend(SERVICE_PROVIDER_DATA_S)"));
}

int TelephonyScript::number(const char *key, int def)
{
    ZConfig cfg(configPath());
    bool ok = false;
    // Text that is empty, not a whole decimal number or beyond the range of int gives def: " 6 "
    // gives 6, "6x" gives def.
    const int v = cfg.readEntry(QString::fromLatin1(kGroup), QString::fromLatin1(key)).trimmed().toInt(&ok, 10);
    return ok ? v : def;
}

QByteArray TelephonyScript::text(const char *key, const QByteArray &def)
{
    ZConfig cfg(configPath());
    // Asks whether the entry exists, not whether it is empty, so def stands in only for a missing
    // one.
    if (!cfg.hasEntry(QString::fromLatin1(kGroup), QString::fromLatin1(key)))
        return def;
    return cfg.readEntry(QString::fromLatin1(kGroup), QString::fromLatin1(key)).toUtf8();
}

QStringList TelephonyScript::clientCalls()
{
    QMutexLocker l(&g_lock);
    // The copy is made before the lock is released, so later recording does not touch the caller's
    // list.
    return calls();
}

void TelephonyScript::recordClientCall(const QString &call)
{
    QMutexLocker l(&g_lock);
    calls().append(call);
}

void TelephonyScript::clearClientCalls()
{
    QMutexLocker l(&g_lock);
    calls().clear();
}
