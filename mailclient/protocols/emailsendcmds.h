#pragma once
// Sending outside a send-and-receive run: one Outbox message from the composer, or the return
// receipt a folder view prepared.
#include "emailcommand.h"

class EMAIL_SendMessageCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    EMAIL_SendMessageCmd(UINT32 accountId, UINT32 messageId, bool sendFlag);

signals:
    void jobFinished();

public slots:
    void slotSuicide() { delete this; }

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;

private:
    UINT32 m_messageId;
    bool m_sendFlag;
    bool m_result = false;
    int m_word = 0;
};

class EMAIL_SendReceiptCmd : public EMAIL_NetworkCmd {
    Q_OBJECT
public:
    explicit EMAIL_SendReceiptCmd(UINT32 accountId) : EMAIL_NetworkCmd(accountId, 0, false) {}
    // However the command ends (sent, failed, cancelled, no link), the receipt file goes with it.
    ~EMAIL_SendReceiptCmd() override;

signals:
    void jobReceiptFinished();

public slots:
    void slotSuicide() { delete this; }

protected:
    void start() override;
    void onJobDone() override;
    void stopJob() override;

private:
    int m_word = 0;
};
