#include "phonemsgclient.h"

#include "qcopchannel.h"
#include "telephonyscript.h"

PHONE_MsgClient::PHONE_MsgClient(QObject *parent, const char *name) : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    qRegisterMetaType<SERVICE_PROVIDER_DATA_S>("SERVICE_PROVIDER_DATA_S");
    qRegisterMetaType<TAPI_NETWORK_STATUS_E>("TAPI_NETWORK_STATUS_E");
    qRegisterMetaType<TAPI_BOOL_STATUS_E>("TAPI_BOOL_STATUS_E");
    m_channel = new QCopChannel(TelephonyScript::channel(), this);
    connect(m_channel, &QCopChannel::received, this, &PHONE_MsgClient::slotTelephonyMessage);
}

PHONE_MsgClient::~PHONE_MsgClient() = default;

void PHONE_MsgClient::slotTelephonyMessage(const QCString &msg, const QByteArray &)
{
    if (msg == "signalServiceName(QString)") {
        char buf[TAPI_SERVICE_NAME_SIZE];
        UTIL_GetServiceName(buf, sizeof buf);
        emit signalServiceName(QString::fromUtf8(buf));
    } else if (msg == "signalSpnNameExtend(SERVICE_PROVIDER_DATA_S)") {
        SERVICE_PROVIDER_DATA_S d{};
        UTIL_GetOrgSpnName(d.spnName, sizeof d.spnName);
        d.displayCondition = UTIL_GetSpnDisplayedStatus() ? 1 : 0;
        emit signalSpnNameExtend(d);
    } else if (msg == "signalNetworkStatus(TAPI_NETWORK_STATUS_E)") {
        emit signalNetworkStatus(TAPI_NETWORK_STATUS_E(UTIL_GetNetworkStatus()));
    } else if (msg == "signalServiceAvailability(TAPI_BOOL_STATUS_E)") {
        emit signalServiceAvailability(UTIL_GetPhoneSystemStatus() == 0 ? TAPI_TRUE : TAPI_FALSE);
    } else if (msg == "signalSetRFModResult(bool)") {
        emit signalSetRFModResult(true);
    }
}
