#include "tapi_callservices.h"

#include "setup_utility.h"
#include "telephonyscript.h"
#include "zconfig.h"

#include <cstring>

namespace {
QStringList &log()
{
    static QStringList l;
    return l;
}

QString key(const char *what, int reason) { return QStringLiteral("%1%2").arg(QLatin1String(what)).arg(reason); }
}  // namespace

int TAPI_CS_GetDivertStatus(int, int reason, unsigned char *status)
{
    if (!status)
        return 0x8000;
    ZConfig cfg(TelephonyScript::configPath());
    const QString group = QStringLiteral("Divert");
    const int result = cfg.readNumEntry(group, key("Result", reason), 0);
    if (result != 0)
        return result;
    std::memset(status, 0, TAPI_DIVERT_STATUS_SIZE);
    status[0] = cfg.readNumEntry(group, key("Active", reason), 0) ? 1 : 0;
    const QByteArray number = cfg.readEntry(group, key("Number", reason)).toLatin1();
    const size_t n = qMin(size_t(number.size()), size_t(TAPI_DIVERT_STATUS_SIZE - 3));
    std::memcpy(status + 2, number.constData(), n);
    return 0;
}

int TAPI_CS_DivertCallToNumber(int mode, int type, int reason, const char *number)
{
    log() << QStringLiteral("Divert %1 %2 %3 %4").arg(mode).arg(type).arg(reason).arg(QLatin1String(number ? number : ""));
    return ZConfig(TelephonyScript::configPath()).readNumEntry(QStringLiteral("Divert"), QStringLiteral("RequestResult"), 0);
}

int PHONE_MakeVoiceCall(const char *number, const QString &, bool)
{
    log() << QStringLiteral("Call %1").arg(QLatin1String(number ? number : ""));
    return 0;
}

void getFlexBit(int id, unsigned char *value)
{
    bool on = false;
    if (SETUP_Utility::getFlexBit(id, on) && on && value)
        *value = 1;
}

void CallServicesScript::setDivertStatus(int reason, bool active, const QByteArray &number, int result)
{
    ZConfig cfg(TelephonyScript::configPath(), true);
    const QString group = QStringLiteral("Divert");
    cfg.writeEntry(group, key("Active", reason), active ? 1 : 0);
    cfg.writeEntry(group, key("Number", reason), QString::fromLatin1(number));
    cfg.writeEntry(group, key("Result", reason), result);
    cfg.flush();
}

void CallServicesScript::setDivertResult(int result)
{
    ZConfig cfg(TelephonyScript::configPath(), true);
    cfg.writeEntry(QStringLiteral("Divert"), QStringLiteral("RequestResult"), result);
    cfg.flush();
}

QStringList CallServicesScript::requests() { return log(); }
void CallServicesScript::clear() { log().clear(); }
