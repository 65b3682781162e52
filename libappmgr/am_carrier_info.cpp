#include "am_carrier_info.h"

#include "phonemsgclient.h"
#include "tapi.h"

AM_Carrier_Info::AM_Carrier_Info(QObject *parent) : QObject(parent), m_client(new PHONE_MsgClient(this))
{
    connect(m_client, &PHONE_MsgClient::signalServiceName, this, &AM_Carrier_Info::slotUpdateInfoString);
    connect(m_client, &PHONE_MsgClient::signalSpnNameExtend, this, &AM_Carrier_Info::slotUpdateInfoString);
    connect(m_client, &PHONE_MsgClient::signalNetworkStatus, this, &AM_Carrier_Info::slotUpdateInfoString);
    connect(m_client, &PHONE_MsgClient::signalServiceAvailability, this, &AM_Carrier_Info::slotUpdateInfoString);
    connect(m_client, &PHONE_MsgClient::signalSetRFModResult, this, &AM_Carrier_Info::slotUpdateInfoString);
    slotUpdateInfoString();
}

AM_Carrier_Info::~AM_Carrier_Info() = default;

bool AM_Carrier_Info::setIcons()
{
    return true;
}

void AM_Carrier_Info::updateInfoString(const QString &text)
{
    m_text = text;
    emit signalStrUpdate(text);
}

void AM_Carrier_Info::slotUpdateInfoString()
{
    if (UTIL_GetRFMode() == TAPI_RF_MODE_OFF) {
        updateInfoString(tr("TXT_RID_CONTENT_SLINE_ANTENNA_OFF", "Antenna Off"));
        return;
    }
    switch (UTIL_GetNetworkStatus()) {
    case 1:
        updateInfoString(tr("TXT_RID_CONTENT_SLINE_SEARCHING", "Searching..."));
        break;
    case 2:
        updateInfoString(tr("TXT_RID_CONTENT_SLINE_REGISTERING", "Registering..."));
        break;
    case 3: {
        char buf[64] = {0};
        if (UTIL_GetSpnDisplayedStatus())
            UTIL_GetServiceName(buf, sizeof buf);
        else
            UTIL_GetOrgSpnName(buf, sizeof buf);
        buf[sizeof buf - 1] = '\0';
        updateInfoString(QString::fromUtf8(buf));
        break;
    }
    case 4:
        updateInfoString(tr("TXT_RID_LABEL_NO_SERVICE", "No Service"));
        break;
    case 5:
        updateInfoString(tr("TXT_RID_CBUTTON_NETWORKBUSY", "NetworkBusy"));
        break;
    case 6:
        updateInfoString(tr("TXT_RID_LABEL_EMERGENCY_ONLY", "Emergency Only"));
        break;
    case 7:
        updateInfoString(QStringLiteral(" "));
        break;
    default:
        break;  // the last text stays
    }
}
