#include "tapi.h"

#include "tapi_sms.h"
#include "telephonyscript.h"

#include <cstring>

namespace {
// Copies a NUL-terminated text into a buffer of size bytes, cut on a UTF-8 character boundary.
int copyName(const QByteArray &name, char *buf, int size)
{
    if (!buf || size <= 0)
        return TAPI_ERR_ARGUMENT;
    int n = qMin(name.size(), size - 1);
    while (n > 0 && n < name.size() && (uchar(name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buf, name.constData(), size_t(n));
    buf[n] = '\0';
    return TAPI_OK;
}

void copyDigits(const QByteArray &digits, char *out, size_t room)
{
    const size_t n = qMin(size_t(digits.size()), room - 1);
    std::memcpy(out, digits.constData(), n);
    out[n] = '\0';
}
}  // namespace

int TAPI_CLIENT_Init(const int *msgTypes, int count)
{
    QString call = QStringLiteral("Init %1").arg(count);
    for (int i = 0; msgTypes && i < count; ++i)
        call += QStringLiteral(" %1").arg(msgTypes[i]);
    TelephonyScript::recordClientCall(call);
    const int scripted = TelephonyScript::number("ClientInitResult", 1);
    // A client of push SMS reads them from the feed's descriptor.
    for (int i = 0; scripted > 0 && msgTypes && i < count; ++i) {
        if (msgTypes[i] == TAPI_MSG_PUSH_SMS)
            return TapiSms_open();
    }
    return scripted;
}

void TAPI_CLIENT_Fini(void)
{
    TelephonyScript::recordClientCall(QStringLiteral("Fini"));
    TapiSms_close();
}

int TAPI_VOICE_StartRecordAudio(void)
{
    TelephonyScript::recordClientCall(QStringLiteral("VoiceStartRecordAudio"));
    TelephonyScript::setVoiceRecording(true);
    return TAPI_OK;
}

int TAPI_VOICE_StopRecordAudio(void)
{
    TelephonyScript::recordClientCall(QStringLiteral("VoiceStopRecordAudio"));
    TelephonyScript::setVoiceRecording(false);
    return TAPI_OK;
}

int TAPI_SIM_GetImsiExt(TAPI_IMSI_EXT_S *imsi)
{
    if (!imsi)
        return TAPI_ERR_ARGUMENT;
    std::memset(imsi, 0, sizeof *imsi);
    if (TelephonyScript::number("SimPresent", 1) == 0)
        return TAPI_ERR_NO_SIM;
    copyDigits(TelephonyScript::text("MCC", "001"), imsi->mcc, sizeof imsi->mcc);
    copyDigits(TelephonyScript::text("MNC", "01"), imsi->mnc, sizeof imsi->mnc);
    copyDigits(TelephonyScript::text("MSIN", "0123456789"), imsi->msin, sizeof imsi->msin);
    return TAPI_OK;
}

int TAPI_ACCE_GetImei(char *imei)
{
    if (!imei)
        return TAPI_ERR_ARGUMENT;
    copyDigits(TelephonyScript::text("IMEI", "354000000000001"), imei, TAPI_IMEI_SIZE);
    return TAPI_OK;
}

int UTIL_GetRFMode()
{
    return TelephonyScript::number("RFMode", TAPI_RF_MODE_ON);
}

int UTIL_GetNetworkStatus()
{
    return TelephonyScript::number("NetworkStatus", TAPI_NETWORK_STATUS_REGISTERED);
}

bool UTIL_GetSpnDisplayedStatus()
{
    return TelephonyScript::number("SpnDisplayed", 1) != 0;
}

int UTIL_GetServiceName(char *buf, int size)
{
    return copyName(TelephonyScript::text("ServiceName", "Kelvonet"), buf, size);
}

int UTIL_GetOrgSpnName(char *buf, int size)
{
    return copyName(TelephonyScript::text("OrgSpnName", "Kelvonet"), buf, size);
}

int UTIL_GetPhoneSystemStatus()
{
    return TelephonyScript::number("PhoneSystemStatus", 0);
}
