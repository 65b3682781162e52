#pragma once
// PHONE_MsgClient: the telephony status client. Emits a signal whenever the telephony state
// changes (announced on the QCop channel "Platform/Telephony" by TelephonyScript, from any process).
#include "qcstring.h"
#include "tapi.h"

#include <QObject>
#include <QString>

class QCopChannel;

class PHONE_MsgClient : public QObject {
    Q_OBJECT
public:
    explicit PHONE_MsgClient(QObject *parent = nullptr, const char *name = nullptr);
    ~PHONE_MsgClient() override;

signals:
    void signalServiceName(QString name);
    void signalSpnNameExtend(SERVICE_PROVIDER_DATA_S data);
    void signalNetworkStatus(TAPI_NETWORK_STATUS_E status);
    void signalServiceAvailability(TAPI_BOOL_STATUS_E available);
    void signalSetRFModResult(bool ok);

private slots:
    void slotTelephonyMessage(const QCString &msg, const QByteArray &data);

private:
    QCopChannel *m_channel;
};

Q_DECLARE_METATYPE(SERVICE_PROVIDER_DATA_S)
Q_DECLARE_METATYPE(TAPI_NETWORK_STATUS_E)
Q_DECLARE_METATYPE(TAPI_BOOL_STATUS_E)
