#pragma once
// The SMTP job: gives the SMTP client an account's settings and a batch of Outbox messages,
// answers its requests for recipients, smart-forward identifiers and message text, and moves
// each sent message to Sent Items.
#include "emailaccount.h"
#include "emailcommand.h"
#include "qcstring.h"

#include <QObject>
#include <QPointer>

class EMAIL_TempFile;

class EMAIL_SMTPTask : public QObject {
    Q_OBJECT
public:
    enum : unsigned { ReceiptId = 0xFFFFFFFFu };
    enum { ChunkSize = 8192 };

    EMAIL_SMTPTask();
    ~EMAIL_SMTPTask() override;

    virtual bool sendMessage(int *unused, const EMAIL_STRUCT_OUTBOX_ITEM_T &item, bool flag);
    bool sendOutbox();
    void cancel();
    void setAccount(EMAIL_Account *account) { m_account = account; }
    // The read-receipt message sent for id ReceiptId: in the private runtime folder (empty path
    // when that folder cannot be made), written owner-only without following links.
    static QString receiptPath();
    static bool writeReceipt(const QByteArray &message);
    static void removeReceipt();

signals:
    void progress(EMAIL_STRUCT_PROGRESS_DATA_T &);

public slots:
    void slotStartToSMTPConnect(QString server);
    void slotSMTPAuthenticating();
    void slotSMTPConnected();
    void slotSending(int index);
    void slotMailSent(int index, unsigned int id, int status);
    void slotSMTPDisconnected();
    void slotSMTPDisconnecting();
    void slotSendFail(int code);
    void slotSSLError(int code);
    void slotGetRecip(int &status, UINT32 id, QValueList<QCString> &recipients);
    void slotGetSmartForwardUID(int &status, QCString &uid);
    void slotDataReq(int &status, QByteArray &buffer);

private:
    void sendBatch(QValueList<unsigned int> &ids);
    int messagePath(UINT32 id, QString &path);
    bool prepareData();
    int giveMessageId(EMAIL_MIME &mime, bool &rewritten);
    void reportFileError(int code);
    void dropDataFile();
    void report() { emit progress(m_progress); }

    QPointer<EMAIL_Account> m_account;
    EMAIL_STRUCT_PROGRESS_DATA_T m_progress;
    EMAIL_TempFile *m_dataFile = nullptr;
    qint64 m_dataSize = 0;
    qint64 m_dataSent = 0;
    QString m_messagePath;
    QString m_domain;   // of the account's address: the right side of new Message-IDs
    UINT32 m_count = 0;
    bool m_stopped = false;
    bool m_noRecipients = false;
    bool m_failed = false;   // a failure was reported: its text stays until the user cancels
};
