#pragma once
// AM_Carrier_Info: the one line shown for the mobile network: the provider's name while the
// phone is registered, otherwise the radio state. Recomputed on every telephony change.
#include <QObject>
#include <QString>

class PHONE_MsgClient;

class AM_Carrier_Info : public QObject {
    Q_OBJECT
public:
    explicit AM_Carrier_Info(QObject *parent = nullptr);
    ~AM_Carrier_Info() override;

    QString getInfoString() const { return m_text; }
    void updateInfoString(const QString &text);
    virtual bool setIcons();

signals:
    void signalStrUpdate(QString text);

public slots:
    void slotUpdateInfoString();

private:
    PHONE_MsgClient *m_client;
    QString m_text;
};
